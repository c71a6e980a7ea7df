/*
 * Turns a configured server address and credentials into one immutable account, then runs the
 * player API's connection test and account query over HTTP. The constructor must build the account
 * first, because the query addresses start from the base address computed there. Both operations
 * go through the same timed request and share the account by pointer. They turn exceptions into a
 * plain failure value and a log line, with the credentials masked first. The account query also
 * leaves the panel's time zone in the catch-up state shared with the service.
 */
#include "xtream_service.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/catchup/catchup_address.h"

#include <QUrl>

namespace {

constexpr qint64 kConnectionTestMs = 10'000;
constexpr qint64 kUserInfoMs = 10'000;
constexpr qint64 kAbortAfterLimitMs = 1'000; // see XtreamService::request

} // namespace

// ---- XtreamAccount

QString XtreamAccount::serverRoot() const
{
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

QString XtreamAccount::encode(const QString &value)
{
    // Percent-encoding works on the UTF-8 bytes and yields only ASCII, so reading it back as
    // Latin-1 loses nothing: "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString XtreamAccount::actionUrl(const QString &action, const QList<QPair<QString, QString>> &params) const
{
    // baseApiUrl already holds the "?" and the credentials, so everything added here starts with
    // "&".
    QString url = baseApiUrl + QStringLiteral("&action=") + encode(action);
    // Only values are encoded; a parameter name goes in as it stands and must already be fit for a
    // query.
    for (const auto &[name, value] : params)
        url += QLatin1Char('&') + name + QLatin1Char('=') + encode(value);
    return url;
}

QString XtreamAccount::mask(const QString &text) const { return maskSecrets(text, password, username); }

// ---- XtreamService

XtreamService::XtreamService(const QString &baseUrl, const QString &username, const QString &password)
    : m_account(buildAccount(baseUrl, username, password)), m_catchup(std::make_shared<CatchupAccountState>())
{
    // Reached only when buildAccount succeeded; an unusable address throws from the initializer
    // list, before any of these lines is logged.
    zlog(QStringLiteral("🔧 XtreamService criado:"));
    zlog(QStringLiteral("   - Base URL: %1").arg(baseUrl));
    zlog(QStringLiteral("   - Username: %1").arg(username));
    zlog(QStringLiteral("   - Password: %1").arg(maskPasswordStars(password)));
    zlog(QStringLiteral("   - API URL: %1").arg(m_account->mask(m_account->baseApiUrl)));
}

XtreamService::~XtreamService() = default;

std::shared_ptr<const XtreamAccount> XtreamService::buildAccount(const QString &baseUrl, const QString &username,
                                                                 const QString &password)
{
    auto account = std::make_shared<XtreamAccount>();
    account->baseUrl = baseUrl;
    account->username = username;
    account->password = password;
    // The checks below throw inside this try on purpose, so that each failure leaves with the same
    // prefix and as one exception type.
    try {
        if (baseUrl.isEmpty())
            throw AppException(QStringLiteral("URL base não pode estar vazia"));
        // Strict mode refuses a malformed address, such as one with a raw space in its path, where
        // the tolerant default would repair it.
        const QUrl uri(baseUrl, QUrl::StrictMode);
        if (!uri.isValid())
            throw PlatformFailure(QStringLiteral("FormatException: %1").arg(uri.errorString()));
        const QString scheme = uri.scheme().toLower();
        QString host = uri.host(QUrl::FullyEncoded).toLower();
        // An address without a scheme ends here: "localhost:8080" parses as scheme "localhost"
        // with path "8080", which leaves the host empty.
        if (scheme.isEmpty() || host.isEmpty())
            throw AppException(QStringLiteral("URL inválida: %1").arg(baseUrl));
        // QUrl gives an IPv6 host without its brackets. They must return before a port is
        // appended: "::1" with port 8080 has to read "[::1]:8080".
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        // QUrl reports -1 when no port is written. That, and a written 0, select the default: 443
        // for https, 80 for any other scheme.
        const int written = uri.port();
        account->scheme = scheme;
        account->host = host;
        account->port = written > 0 ? written : (scheme == QLatin1String("https") ? 443 : 80);
        account->baseApiUrl = account->serverRoot() + QStringLiteral("/player_api.php?username=")
            + XtreamAccount::encode(username) + QStringLiteral("&password=") + XtreamAccount::encode(password);
    } catch (const std::exception &e) {
        throw AppException(QStringLiteral("Erro ao construir URL: %1").arg(failureText(e)));
    }
    return account;
}

QString XtreamService::buildBaseApiUrl(const QString &baseUrl, const QString &username, const QString &password)
{
    return buildAccount(baseUrl, username, password)->baseApiUrl;
}

HttpHeaders XtreamService::userAgentHeaders() { return {{"User-Agent", "IPTV App"}}; }

// The arguments are taken by value so that the coroutine frame owns them; references could dangle
// once the caller moves on during the wait.
QCoro::Task<HttpResponse> XtreamService::request(QString url, HttpHeaders headers, qint64 timeoutMs,
                                                 std::shared_ptr<HttpBodyObserver> bodyObserver)
{
    HttpRequestOptions options;
    options.headers = std::move(headers);
    options.bodyObserver = std::move(bodyObserver);
    // The Clock's limit ends the wait; the client aborts the reply a moment
    // later. With the same limit for both, either could end the query first,
    // and its failure (and log line) would change from one run to the next.
    options.timeoutMs = timeoutMs + kAbortAfterLimitMs;
    // Tasks are built apart from the co_await (g++ 12 destroys temporaries of
    // a co_await expression twice).
    auto get = HttpClient::shared().get(QUrl(url), std::move(options));
    // With the 10,000 ms used in this file the client's own limit is 11,000, so this one expires
    // first.
    auto limited = Clock::instance().timeout(std::move(get), timeoutMs);
    co_return co_await std::move(limited);
}

namespace {

// A free function holding the account by shared pointer, not a member using the service: the
// service may be destroyed while the answer is pending.
QCoro::Task<bool> runTestConnection(std::shared_ptr<const XtreamAccount> account)
{
    zlog(QStringLiteral("🔗 Testando conexão Xtream..."));
    try {
        const QString url = account->actionUrl(QStringLiteral("get_live_categories"));
        zlog(QStringLiteral("   - URL: %1").arg(account->mask(url)));
        HttpHeaders headers = XtreamService::userAgentHeaders();
        headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
        // Kept as a named task outside the co_await, for the compiler reason given in request().
        auto request = XtreamService::request(url, std::move(headers), kConnectionTestMs);
        const HttpResponse response = co_await std::move(request);
        // The status alone decides; the body is not decoded.
        if (response.status == 200) {
            zlog(QStringLiteral("✅ Conexão Xtream estabelecida com sucesso!"));
            co_return true;
        }
        zlog(QStringLiteral("❌ Erro na resposta: %1").arg(response.status));
        co_return false;
    } catch (const std::exception &e) {
        // A failure text can quote the requested address, which carries the credentials, so it is
        // masked before logging.
        zlog(QStringLiteral("❌ Erro teste conexão Xtream: %1").arg(account->mask(failureText(e))));
        co_return false;
    }
}

QCoro::Task<std::optional<UserInfo>> runGetUserInfo(std::shared_ptr<const XtreamAccount> account,
                                                    std::shared_ptr<CatchupAccountState> catchup)
{
    zlog(QStringLiteral("👤 Buscando informações do usuário..."));
    try {
        const QString url = account->actionUrl(QStringLiteral("get_user_info"));
        auto request = XtreamService::request(url, XtreamService::userAgentHeaders(), kUserInfoMs);
        const HttpResponse response = co_await std::move(request);
        if (response.status != 200) {
            zlog(QStringLiteral("❌ Erro ao buscar user info: %1").arg(response.status));
            co_return std::nullopt;
        }
        const xtream::Json data = xtream::safeJsonDecode(response.body());
        if (!data.is_object()) {
            zlog(QStringLiteral("❌ Erro buscar user info: %1")
                     .arg(QStringLiteral("a resposta não é um objeto JSON")));
            co_return std::nullopt;
        }
        // Real servers nest the account under "user_info" next to "server_info".
        const auto nested = data.find("user_info");
        // Falls back to the whole answer when the account fields are not nested. The reference
        // points into data, which must stay alive while it is used.
        const xtream::Json &source = (nested != data.end() && nested->is_object()) ? *nested : data;
        // Read before the zone is touched, so an exception here leaves the earlier zone in place.
        // An answer without a "server_info" object does too.
        UserInfo info = UserInfo::fromJson(source);
        // The panel's clock, for catch-up addresses: read again at every answer.
        if (const auto server = data.find("server_info"); server != data.end() && server->is_object())
            catchup->zone = PanelTimeZone::fromServerInfo(*server);
        zlog(QStringLiteral("✅ User info obtido: %1 (%2)").arg(info.username, info.status));
        co_return info;
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro buscar user info: %1").arg(account->mask(failureText(e))));
        co_return std::nullopt;
    }
}

} // namespace

// Not a coroutine itself: it copies the shared pointer into the operation's frame and returns the
// task, so nothing in flight refers to this object.
QCoro::Task<bool> XtreamService::testConnection() { return runTestConnection(m_account); }

QCoro::Task<std::optional<UserInfo>> XtreamService::getUserInfo() { return runGetUserInfo(m_account, m_catchup); }
