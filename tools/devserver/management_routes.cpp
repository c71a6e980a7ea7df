// The management API the player enrols with, and the admin page.
#include "admin_page.h"
#include "log.h"
#include "server.h"
#include "text_util.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace devserver {

namespace {

using Json = nlohmann::ordered_json;
// Both limits count bytes, not characters: an accented letter takes two or more in UTF-8.
constexpr std::size_t kFieldLimit = 256;
constexpr std::size_t kInfoLimit = 16 * 1024;

void sendJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// The status is the caller's choice: checkApproval refuses with 200, so a client has to look at
// success and not only at the HTTP code.
void refuse(httplib::Response &res, int status, const std::string &message)
{
    sendJson(res, status, Json{{"success", false}, {"message", message}});
}

// A text member, or nothing when absent, not text or too long.
std::optional<std::string> textMember(const Json &body, const char *key, std::size_t limit = kFieldLimit)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    std::string value = it->get<std::string>();
    // An overlong value is dropped, not cut, so callers treat it as absent: 256 bytes pass, 257 do
    // not.
    if (value.size() > limit)
        return std::nullopt;
    return value;
}

// On nullopt the 400 answer is already written to res, so the caller only has to return.
std::optional<Json> jsonBody(const httplib::Request &req, httplib::Response &res)
{
    // Malformed text does not throw here; it gives a discarded value, which fails the object test
    // just as an array or a number does.
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
        refuse(res, 400, "Corpo da requisição inválido: esperado um objeto JSON");
        return std::nullopt;
    }
    return body;
}

// The admin token may be part of the page's URL: no-store keeps the answer out of caches and
// no-referrer keeps the URL out of the Referer header. The content policy allows inline styles and
// forms sent to this origin, but no scripts, so a script added to the page would not run.
void setPageHeaders(httplib::Response &res)
{
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
}

} // namespace

// A missing, empty or overlong mac_address ends in 400, while a missing name or model just becomes
// empty. The security code in the answer is what the device later sends to checkApproval together
// with the same address.
void DevServer::registerDevice(const httplib::Request &req, httplib::Response &res)
{
    const auto body = jsonBody(req, res);
    if (!body)
        return;
    const auto mac = textMember(*body, "mac_address");
    if (!mac || mac->empty()) {
        refuse(res, 400, "mac_address é obrigatório");
        return;
    }
    std::string info;
    if (const auto it = body->find("device_info"); it != body->end()) {
        // Any JSON value is accepted and kept as indented text; once cut to 16384 bytes it may no
        // longer parse as JSON.
        info = it->dump(2);
        if (info.size() > kInfoLimit)
            info = info.substr(0, kInfoLimit);
    }
    const auto registration = m_registry.registerDevice(*mac, textMember(*body, "device_name").value_or(""),
                                                        textMember(*body, "device_model").value_or(""), info,
                                                        m_options.autoApprove);
    const auto &device = registration.device;
    const bool approved = device.state == DeviceRegistry::State::Approved;
    logLine(std::string(registration.isNew ? "📝 Dispositivo registrado: nº " : "🔁 Dispositivo registrado de novo: nº ")
            + std::to_string(device.id) + " (" + device.macAddress + "), código " + device.securityCode
            + (approved ? ", aprovado" : ""));
    sendJson(res, 200,
             Json{{"success", true},
                  {"message", registration.isNew ? "Dispositivo registrado com sucesso"
                                                 : "Dispositivo já registrado: novo código de segurança gerado"},
                  {"device_id", device.id},
                  {"security_code", device.securityCode},
                  {"is_approved", approved},
                  {"status", DeviceRegistry::stateName(device.state)}});
}

// Pending and revoked devices also get success true, since the question itself was answered;
// is_approved and status carry the outcome. The Xtream account goes out only in the approved case.
void DevServer::checkApproval(const httplib::Request &req, httplib::Response &res)
{
    const auto body = jsonBody(req, res);
    if (!body)
        return;
    const auto mac = textMember(*body, "mac_address");
    const auto code = textMember(*body, "security_code");
    if (!mac || !code) {
        refuse(res, 400, "mac_address e security_code são obrigatórios");
        return;
    }
    const auto device = m_registry.find(*mac, *code);
    if (!device) {
        // An unknown address and a wrong code get the same answer, so the caller cannot tell which
        // of the two failed.
        refuse(res, 200, "Dispositivo não encontrado ou código de segurança inválido");
        return;
    }
    Json answer{{"success", true}};
    switch (device->state) {
    case DeviceRegistry::State::Pending:
        answer["message"] = "Aguardando aprovação do administrador";
        break;
    case DeviceRegistry::State::Revoked:
        answer["message"] = "Acesso revogado pelo administrador";
        break;
    case DeviceRegistry::State::Approved:
        answer["message"] = "Dispositivo aprovado";
        break;
    }
    const bool approved = device->state == DeviceRegistry::State::Approved;
    answer["is_approved"] = approved;
    answer["device_id"] = device->id;
    answer["status"] = DeviceRegistry::stateName(device->state);
    if (approved) {
        // The server address is worked out per request because, unless an option sets it, it is
        // the one the device used to get here.
        answer["xtream_config"] = Json{{"server", xtreamServer(req)},
                                       {"username", m_account.username},
                                       {"password", m_account.password},
                                       {"playlist_type", "xtream"}};
        if (m_options.provider)
            answer["provider"] = Json{{"provider_name", m_options.providerName},
                                      {"primary_color", m_options.primaryColor},
                                      {"secondary_color", m_options.secondaryColor}};
    }
    sendJson(res, 200, answer);
}

// The token is taken from the first place that has one: the token parameter, then X-Admin-Token,
// then a Bearer header. Only that one is compared, so a wrong parameter is not rescued by a
// correct header. On false the denial page is already in res and the caller must return at once.
bool DevServer::adminAllowed(const httplib::Request &req, httplib::Response &res) const
{
    std::string token = req.get_param_value("token");
    if (token.empty())
        token = req.get_header_value("X-Admin-Token");
    if (const std::string auth = req.get_header_value("Authorization"); token.empty() && auth.starts_with("Bearer "))
        token = auth.substr(7);
    // Set before the comparison so that the denial page carries these headers too.
    setPageHeaders(res);
    if (!token.empty() && constantTimeEquals(token, m_adminToken))
        return true;
    // 401 means no token came with the request, 403 that the one sent did not match.
    res.status = token.empty() ? 401 : 403;
    res.set_content(renderAdminDenied(!token.empty()), "text/html; charset=utf-8");
    return false;
}

void DevServer::adminPage(const httplib::Request &req, httplib::Response &res)
{
    if (!adminAllowed(req, res))
        return;
    AdminView view;
    view.devices = m_registry.list();
    view.account = m_account;
    view.xtreamServer = xtreamServer(req);
    view.token = m_adminToken;
    view.autoApprove = m_options.autoApprove;
    // The device comes from the URL, so anything but a number or an empty value shows no notice at
    // all.
    const std::string device = req.get_param_value("device");
    if (device.empty() || parseInt(device))
        view.notice = adminNoticeText(req.get_param_value("aviso"), device);
    res.set_content(renderAdminPage(view), "text/html; charset=utf-8");
}

// The notice decides both the status and the address to return to. It stays "invalid" (400)
// without a numeric id or a known action, becomes "unknown" (404) when the registry call returns
// false, and otherwise names what was done (303). Approving device 7 leads back to /admin with
// aviso=approved and device=7.
void DevServer::adminAction(const httplib::Request &req, httplib::Response &res)
{
    if (!adminAllowed(req, res))
        return;
    const std::string action = req.get_param_value("action");
    const auto id = parseInt(req.get_param_value("device_id"));
    std::string notice = "invalid";
    if (id) {
        bool found = false;
        if (action == "approve") {
            found = m_registry.setState(*id, DeviceRegistry::State::Approved);
            notice = "approved";
        } else if (action == "revoke") {
            found = m_registry.setState(*id, DeviceRegistry::State::Revoked);
            notice = "revoked";
        } else if (action == "delete") {
            found = m_registry.remove(*id);
            notice = "deleted";
        }
        if (notice != "invalid" && !found)
            notice = "unknown";
        if (found)
            logLine("🛡️ Administração: dispositivo nº " + std::to_string(*id) + " → " + action);
    }
    // A 303 makes the browser fetch Location with GET, so reloading the page does not repeat the
    // action. Browsers do not follow Location on 400 or 404; there the link in the body is the way
    // back.
    res.status = notice == "invalid" ? 400 : notice == "unknown" ? 404 : 303;
    const std::string back = "/admin?token=" + percentEncode(m_adminToken) + "&aviso=" + notice
                             + (id ? "&device=" + std::to_string(*id) : std::string());
    res.set_header("Location", back);
    // Already percent-encoded as a URL, the address still needs HTML escaping because its
    // ampersands land in an attribute.
    res.set_content("<!DOCTYPE html><p><a href=\"" + htmlEscape(back) + "\">Voltar</a></p>\n", "text/html; charset=utf-8");
}

// A POST changes the list first; then POST and other methods alike answer with the faults now
// active.
void DevServer::adminFaults(const httplib::Request &req, httplib::Response &res)
{
    if (!adminAllowed(req, res))
        return;
    // Held until the answer is built, so the list returned is the one this request left behind.
    std::lock_guard lock(m_faultsMutex);
    if (req.method == "POST") {
        // All or nothing: a bad fault leaves the list as it was.
        std::vector<Fault> added;
        for (std::size_t i = 0; i < req.get_param_value_count("fault"); ++i) {
            FaultParse parsed = parseFault(req.get_param_value("fault", i));
            if (!parsed.fault) {
                refuse(res, 400, parsed.error);
                return;
            }
            added.push_back(std::move(*parsed.fault));
        }
        for (Fault &fault : added)
            bringIntoForce(fault);
        // Clearing comes before adding, so one request with clear=1 and new faults replaces the
        // whole list.
        if (req.get_param_value("clear") == "1")
            m_faults.clear();
        m_faults.insert(m_faults.end(), added.begin(), added.end());
        logLine("🧪 Falhas simuladas: " + std::to_string(m_faults.size()) + " ativa(s)");
    }
    Json list = Json::array();
    for (const Fault &fault : m_faults)
        list.push_back(fault.describe());
    sendJson(res, 200, Json{{"success", true}, {"faults", std::move(list)}});
}

} // namespace devserver
