/*
 * Builds the administrator's HTML pages as strings: the device list with its action buttons, and
 * the page shown when access is denied. head() opens each document and the render functions close
 * it. Text that comes from devices, the account or the request goes through htmlEscape before it
 * enters the markup, while titles, action names and labels are inserted raw and must stay
 * literals. A button posts the token, the device id and the action, and adminNoticeText turns a
 * result code into the line shown on the next page.
 */
#include "admin_page.h"

#include "text_util.h"

#include <ctime>

namespace devserver {

namespace {

// Inserted unescaped into the style element. The three .state- rules must match the class names
// that renderAdminPage builds from DeviceRegistry::stateName.
constexpr const char *kStyle = R"(
body{font-family:system-ui,sans-serif;margin:2rem;background:#121212;color:#eee}
h1{font-size:1.4rem}table{border-collapse:collapse;width:100%;margin-top:1rem}
th,td{border-bottom:1px solid #333;padding:.5rem;text-align:left;vertical-align:top}
th{color:#aaa;font-weight:600}code{font-size:1.1rem;letter-spacing:.1rem}
.state-pending{color:#ffb300}.state-approved{color:#66bb6a}.state-revoked{color:#ef5350}
.notice{background:#263238;padding:.6rem 1rem;border-left:4px solid #1e88e5}
form{display:inline}button{margin-right:.3rem;padding:.3rem .7rem;cursor:pointer}
.muted{color:#999;font-size:.9rem}details pre{white-space:pre-wrap;max-width:40rem}
)";

// Takes milliseconds since the epoch and shows local time, dropping the fraction: 1999 ms counts
// as second 1. A four-digit year gives 19 characters, which fits the buffer with its terminator.
std::string when(std::int64_t ms)
{
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &tm);
    return buffer;
}

const char *stateLabel(DeviceRegistry::State state)
{
    // Without a default case, compilers can warn when a new state has no label here. The return
    // below covers a value outside the enumeration.
    switch (state) {
    case DeviceRegistry::State::Pending: return "Pendente";
    case DeviceRegistry::State::Approved: return "Aprovado";
    case DeviceRegistry::State::Revoked: return "Revogado";
    }
    return "";
}

// Makes one small form per button, so that pressing it sends this device's id and no other. The
// action travels as the button's own name and value. action and label are not escaped.
std::string actionButton(const std::string &token, std::int64_t id, const char *action, const char *label)
{
    return "<form method=\"post\" action=\"/admin/devices\">"
           "<input type=\"hidden\" name=\"token\" value=\""
           + htmlEscape(token) + "\"><input type=\"hidden\" name=\"device_id\" value=\"" + std::to_string(id)
           + "\"><button type=\"submit\" name=\"action\" value=\"" + action + "\">" + label + "</button></form>";
}

// title goes in unescaped, so pass a literal. The body element is left open for the caller to
// close.
std::string head(const char *title)
{
    return std::string("<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>")
           + title + "</title><style>" + kStyle + "</style></head><body>";
}

} // namespace

std::string renderAdminPage(const AdminView &view)
{
    std::string html = head("Zelmora — Dispositivos");
    html += "<h1>Servidor de desenvolvimento Zelmora — Dispositivos</h1>";
    html += "<p class=\"muted\">Conta Xtream atribuída aos dispositivos aprovados: servidor <b>" + htmlEscape(view.xtreamServer)
            + "</b>, usuário <b>" + htmlEscape(view.account.username) + "</b>, senha <b>"
            + htmlEscape(view.account.password) + "</b>.";
    if (view.autoApprove)
        html += " Aprovação automática ligada.";
    // The token is percent-encoded for its place in the query and then HTML-escaped for its place
    // in the attribute; the order follows how a browser undoes the two.
    html += " <a href=\"/admin?token=" + htmlEscape(percentEncode(view.token)) + "\" style=\"color:#90caf9\">Atualizar</a></p>";
    if (!view.notice.empty())
        html += "<p class=\"notice\">" + htmlEscape(view.notice) + "</p>";

    if (view.devices.empty()) {
        html += "<p>Nenhum dispositivo registrado ainda.</p>";
    } else {
        html += "<table><thead><tr><th>Nº</th><th>Código</th><th>Identidade</th><th>Estado</th>"
                "<th>Registrado em</th><th>Conta</th><th>Ações</th></tr></thead><tbody>";
        for (const auto &d : view.devices) {
            const std::string id = std::to_string(d.id);
            html += "<tr id=\"device-" + id + "\"><td>" + id + "</td><td><code>" + htmlEscape(d.securityCode)
                    + "</code></td><td>" + htmlEscape(d.macAddress);
            if (!d.deviceName.empty() || !d.deviceModel.empty())
                html += "<br><span class=\"muted\">" + htmlEscape(d.deviceName) + " · " + htmlEscape(d.deviceModel) + "</span>";
            // deviceInfo is text, so a JSON null arrives as the word "null"; it is skipped like an
            // empty one, to avoid an empty details block.
            if (!d.deviceInfo.empty() && d.deviceInfo != "null")
                html += "<details><summary class=\"muted\">Detalhes</summary><pre>" + htmlEscape(d.deviceInfo) + "</pre></details>";
            // The state appears twice: stateName gives the CSS class and stateLabel the Portuguese
            // word that is shown.
            html += "</td><td class=\"state-" + std::string(DeviceRegistry::stateName(d.state)) + "\">" + stateLabel(d.state)
                    + "</td><td>" + when(d.registeredAtMs) + "</td><td>";
            html += d.state == DeviceRegistry::State::Approved ? htmlEscape(view.account.username) : std::string("—");
            html += "</td><td>";
            // A pending or revoked device can be approved and an approved one can be revoked;
            // deletion is offered in each state.
            if (d.state != DeviceRegistry::State::Approved)
                html += actionButton(view.token, d.id, "approve", "Aprovar");
            if (d.state == DeviceRegistry::State::Approved)
                html += actionButton(view.token, d.id, "revoke", "Revogar");
            html += actionButton(view.token, d.id, "delete", "Excluir");
            html += "</td></tr>";
        }
        html += "</tbody></table>";
    }
    html += "</body></html>\n";
    return html;
}

std::string renderAdminDenied(bool tokenGiven)
{
    std::string html = head("Zelmora — Acesso negado");
    html += "<h1>Acesso negado</h1><p>";
    html += tokenGiven ? "O token de administrador não confere." : "Falta o token de administrador.";
    html += " Use o endereço de administração mostrado pelo servidor ao iniciar.</p></body></html>\n";
    return html;
}

// deviceId is copied in as received, so the result is plain text and not HTML; renderAdminPage
// escapes the notice when it shows it.
std::string adminNoticeText(const std::string &code, const std::string &deviceId)
{
    if (code == "approved")
        return "Dispositivo " + deviceId + " aprovado.";
    if (code == "revoked")
        return "Acesso do dispositivo " + deviceId + " revogado.";
    if (code == "deleted")
        return "Dispositivo " + deviceId + " excluído.";
    if (code == "unknown")
        return "Dispositivo " + deviceId + " não encontrado.";
    if (code == "invalid")
        return "Ação inválida.";
    // An unknown code gives an empty string, for which renderAdminPage leaves out the notice box.
    return {};
}

} // namespace devserver
