/*
 * Sends JSON requests to the management server and turns each outcome into a decoded object, a yes
 * or no, or a log line. registerDevice and checkApproval follow one path: take the base URL, build
 * a body, await the POST, insist on status 200 and a JSON object, then hand that object back.
 * Their handlers translate transport errors, timeouts and the rest into different messages.
 * testConnection and debugEndpoints use GET and report a failed request without throwing it on.
 * Nothing is remembered here between calls.
 */
#include "api_service.h"

#include "core/clock.h"
#include "core/env_config.h"
#include "core/failure.h"
#include "core/log.h"
#include "services/device_service.h"

namespace {

// Milliseconds: 30 s for the two calls whose answer is used, 10 s for the health check, 5 s for
// each probe in debugEndpoints.
constexpr qint64 kRequestTimeoutMs = 30'000;
constexpr qint64 kHealthTimeoutMs = 10'000;
constexpr qint64 kProbeTimeoutMs = 5'000;

QString bodyText(const HttpResponse &r) { return r.body(); }

// Raised as it is, never wrapped in "Falha na verificação".
class InvalidFormat : public AppException {
public:
    InvalidFormat() : AppException(QStringLiteral("Resposta do servidor em formato inválido")) {}
};

} // namespace

// Callers append paths that begin with a slash, so the configured value should not end in one: a
// base ending in "/" would give "//health".
QString ApiService::baseUrl()
{
    QString url;
    try {
        url = EnvConfig::value(QStringLiteral("API_BASE_URL")).value_or(QString::fromLatin1(kDefaultBaseUrl));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("⚠️ Erro ao ler configuração: %1").arg(failureText(e)));
        url = QString::fromLatin1(kDefaultBaseUrl);
    }
    zlog(QStringLiteral("🌐 URL da API carregada: %1").arg(url));
    return url;
}

HttpHeaders ApiService::getHeaders()
{
    return {
        {"Content-Type", "application/json"},
        {"User-Agent", "IPTV-App/1.0.0"},
        {"Accept", "application/json"},
        {"Connection", "keep-alive"},
    };
}

QString ApiService::describeForLog(const Json &answer)
{
    // Masking is done on a copy, because the caller's answer must keep the real password.
    Json copy = answer;
    if (copy.is_object() && copy.contains("xtream_config") && copy["xtream_config"].is_object()
        && copy["xtream_config"].contains("password")) {
        // Going through the text form lets a password sent as a number be masked too: 1234 becomes
        // the text "1234".
        const QString pw = jsonTextForm(copy["xtream_config"]["password"]);
        copy["xtream_config"]["password"] = maskPassword(pw).toStdString();
    }
    // With the replace handler, invalid UTF-8 is substituted; the default strict handler would
    // throw and the log line would be lost.
    return QString::fromStdString(copy.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The strings are taken by value so that the coroutine owns them while it is suspended; a
// reference could dangle once the caller's strings are gone.
QCoro::Task<ApiService::Json> ApiService::registerDevice(QString macAddress, QString deviceName, QString deviceModel)
{
    try {
        const QString url = baseUrl() + QStringLiteral("/api/device/register");
        zlog(QStringLiteral("📡 Registrando dispositivo em: %1").arg(url));
        zlog(QStringLiteral("📱 MAC: %1").arg(macAddress));
        Json body = Json::object();
        body["mac_address"] = macAddress.toStdString();
        body["device_name"] = deviceName.toStdString();
        body["device_model"] = deviceModel.toStdString();
        body["timestamp"] = Clock::instance().nowMs();
        body["device_info"] = DeviceService::getDetailedDeviceInfo();

        const HttpResponse r = co_await HttpClient::shared().post(
            QUrl(url), {getHeaders(), QByteArray::fromStdString(body.dump()), kRequestTimeoutMs});
        zlog(QStringLiteral("📡 Status: %1").arg(r.status));
        zlog(QStringLiteral("📡 Resposta: %1").arg(bodyText(r)));
        // The body is inserted last, so a "%1" inside the server's text is not taken for a
        // placeholder.
        if (r.status != 200)
            throw AppException(QStringLiteral("Erro HTTP %1: %2").arg(r.status).arg(bodyText(r)));
        // Malformed JSON throws here and ends in the general handler, as does the exception below
        // for valid JSON that is no object, such as []. Both reach the user with the "Falha no
        // registro: " prefix.
        Json answer = Json::parse(r.utf8Body().constData(), r.utf8Body().constData() + r.utf8Body().size());
        if (!answer.is_object())
            throw AppException(QStringLiteral("Resposta do servidor em formato inválido"));
        co_return answer;
    } catch (const HttpError &e) {
        zlog(QStringLiteral("❌ Erro no registro: %1").arg(failureText(e)));
        // Transport errors and timeouts get fixed wording, while the technical text goes only to
        // the log line above. Other kinds keep their detail behind the prefix.
        if (e.kind() == HttpError::Kind::Transport)
            throw AppException(QStringLiteral("Erro de conexão. Verifique sua internet."));
        if (e.kind() == HttpError::Kind::Timeout)
            throw AppException(QStringLiteral("Servidor não respondeu. Tente novamente."));
        throw AppException(QStringLiteral("Falha no registro: ") + failureText(e));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro no registro: %1").arg(failureText(e)));
        throw AppException(QStringLiteral("Falha no registro: ") + failureText(e));
    }
}

// An answer that does not approve the device is still a normal result: the object is returned and
// the caller has to look at is_approved. Exceptions are kept for failed requests, other statuses
// and unusable bodies.
QCoro::Task<ApiService::Json> ApiService::checkApproval(QString macAddress, QString securityCode)
{
    try {
        const QString url = baseUrl() + QStringLiteral("/api/device/check_approval");
        zlog(QStringLiteral("🔍 Verificando aprovação em: %1").arg(url));
        zlog(QStringLiteral("📱 MAC: %1").arg(macAddress));
        Json body = Json::object();
        body["mac_address"] = macAddress.toStdString();
        body["security_code"] = securityCode.toStdString();

        const HttpResponse r = co_await HttpClient::shared().post(
            QUrl(url), {getHeaders(), QByteArray::fromStdString(body.dump()), kRequestTimeoutMs});
        zlog(QStringLiteral("📡 Status: %1").arg(r.status));
        if (r.status != 200)
            throw AppException(QStringLiteral("Erro %1: %2").arg(r.status).arg(bodyText(r)));

        Json answer;
        // A parse error is turned into null, so that malformed text and valid JSON of the wrong
        // shape, such as [] or "ok", both fail the one object test below.
        try {
            answer = Json::parse(r.utf8Body().constData(), r.utf8Body().constData() + r.utf8Body().size());
        } catch (const Json::exception &) {
            answer = Json();
        }
        if (!answer.is_object())
            throw InvalidFormat();

        // Only the JSON boolean true matches; 1 or the string "true" does not. This decides what
        // is logged, not what is returned.
        if (answer.contains("is_approved") && answer["is_approved"] == true) {
            zlog(QStringLiteral("✅ Dispositivo aprovado!"));
            // The conditional yields a temporary, which the const reference keeps alive to the end
            // of the block. An absent key gives null, so its is_object test below fails.
            const Json &x = answer.contains("xtream_config") ? answer["xtream_config"] : Json();
            const Json &m = answer.contains("m3u_config") ? answer["m3u_config"] : Json();
            const Json &a = answer.contains("assigned_config") ? answer["assigned_config"] : Json();
            // The first object found is logged, in the order Xtream, M3U, assigned; with both of
            // the first two present, only Xtream is shown. The Xtream password is left out of the
            // line.
            if (x.is_object()) {
                zlog(QStringLiteral("📺 Configuração Xtream: servidor=%1, usuário=%2, tipo=%3")
                         .arg(jsonTextOf(x, "server"), jsonTextOf(x, "username"), jsonTextOf(x, "playlist_type")));
            } else if (m.is_object()) {
                zlog(QStringLiteral("📺 Configuração M3U: url=%1").arg(jsonTextOf(m, "url")));
            } else if (a.is_object()) {
                zlog(QStringLiteral("📺 Configuração atribuída: servidor=%1, usuário=%2")
                         .arg(jsonTextOf(a, "server"), jsonTextOf(a, "username")));
            }
        }
        co_return answer;
    } catch (const HttpError &e) {
        zlog(QStringLiteral("❌ Erro na verificação: %1").arg(failureText(e)));
        if (e.kind() == HttpError::Kind::Transport)
            throw AppException(QStringLiteral("Erro de conexão: ") + e.message());
        if (e.kind() == HttpError::Kind::Timeout)
            throw AppException(QStringLiteral("Timeout - Servidor não respondeu"));
        throw AppException(QStringLiteral("Falha na verificação: ") + failureText(e));
    } catch (const InvalidFormat &e) {
        // This handler must stay ahead of the general one, since handlers are tried in order and
        // that one would add the prefix. Callers get a plain AppException with the same message.
        zlog(QStringLiteral("❌ Erro na verificação: %1").arg(e.text()));
        throw AppException(e.message());
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro na verificação: %1").arg(failureText(e)));
        throw AppException(QStringLiteral("Falha na verificação: ") + failureText(e));
    }
}

QCoro::Task<bool> ApiService::testConnection()
{
    QString url;
    try {
        url = baseUrl() + QStringLiteral("/health");
        zlog(QStringLiteral("🔍 Testando conexão: %1").arg(url));
        const HttpResponse r = co_await HttpClient::shared().get(QUrl(url), {getHeaders(), {}, kHealthTimeoutMs});
        zlog(QStringLiteral("📡 Teste de conexão - Status: %1").arg(r.status));
        // Any other status counts as a failed test, even a successful one such as 204.
        co_return r.status == 200;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Teste de conexão falhou: %1").arg(failureText(e)));
        co_return false;
    }
}

QCoro::Task<void> ApiService::debugEndpoints()
{
    const QString base = baseUrl();
    const QStringList urls{base + QStringLiteral("/"), base + QStringLiteral("/health"), base + QStringLiteral("/api/health"),
                           base + QStringLiteral("/api/device/register"),
                           base + QStringLiteral("/api/device/check_approval")};
    // The probes run one after another, and the try sits inside the loop so that one failing
    // address does not stop the rest.
    for (const QString &url : urls) {
        try {
            // A plain GET without headers goes even to the two paths used with POST elsewhere. A
            // status such as 405 still shows that the server answered.
            const HttpResponse r = co_await HttpClient::shared().get(QUrl(url), {{}, {}, kProbeTimeoutMs});
            zlog(QStringLiteral("🔍 %1 → %2").arg(url).arg(r.status));
        } catch (const std::exception &e) {
            zlog(QStringLiteral("🔍 %1 → ERRO: %2").arg(url, failureText(e)));
        }
    }
}
