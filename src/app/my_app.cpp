/*
 * Decides at start-up whether the player or the registration screen opens, from the stored device
 * record, the approval server's answer and a trial connection to the playlist server. start()
 * launches run() once, and run() awaits checkDeviceStatus(), which takes the pending or the
 * approved path; on both, initializePlaylistService() must succeed before the player is chosen. An
 * empty result means that the object was destroyed during a wait. Failures inside the two paths
 * lead to registration, while an exception leaving checkDeviceStatus() sets Failed. The outcome is
 * stored first and changed() emitted after it.
 */
#include "my_app.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "services/api_service.h"
#include "services/device_service.h"
#include "services/playlist_factory.h"

#include <QPointer>

namespace {

// Running out of the first limit stops the playlist set-up; running out of the second is only
// logged.
constexpr qint64 kConnectionLimitMs = 15'000;
constexpr qint64 kUserInfoLimitMs = 10'000;



// The service's operations are awaited under a time limit that does not
// cancel them: each holds the service until it ends.
QCoro::Task<bool> testConnectionHolding(std::shared_ptr<IPlaylistService> service)
{
    // The by-value parameter lives in the coroutine frame. A reference would dangle once the
    // caller, having timed out, drops its own pointer.
    co_return co_await service->testConnection();
}

QCoro::Task<std::optional<UserInfo>> userInfoHolding(std::shared_ptr<IPlaylistService> service)
{
    co_return co_await service->getUserInfo();
}

} // namespace

MyApp::MyApp(QObject *parent) : QObject(parent) {}

QString MyApp::screen() const
{
    return m_screen == Screen::Kind::Player ? QStringLiteral("player") : QStringLiteral("registration");
}

void MyApp::start()
{
    // Nothing here resets m_started, so a call after a failure does nothing either.
    if (m_started)
        return;
    m_started = true;
    // The task is not awaited: run() goes on by itself and has to catch its own exceptions, since
    // nobody would receive them.
    run();
}

QCoro::Task<void> MyApp::run()
{
    // Becomes null when the object is destroyed. It is tested after the wait, on the normal path
    // and in the handler, before any member is touched.
    QPointer<MyApp> self(this);
    try {
        auto decided = co_await checkDeviceStatus();
        if (!self)
            co_return;
        const Screen screen = decided.value_or(Screen::registration());
        m_screen = screen.kind;
        // The approval answer is kept as JSON text for the player and is empty for registration.
        m_approvalJson = screen.kind == Screen::Kind::Player ? QString::fromStdString(screen.approvalData.dump()) : QString();
        m_status = Decided;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Only the text and the status change on failure; m_screen and m_approvalJson keep their
        // earlier values.
        m_errorText = failureText(e);
        m_status = Failed;
    }
    emit changed();
}

QCoro::Task<std::optional<MyApp::Screen>> MyApp::checkDeviceStatus()
{
    try {
        zlog(QStringLiteral("🔍 Verificando status do dispositivo..."));
        const bool registered = DeviceService::isDeviceRegistered();
        const bool approved = DeviceService::isDeviceApproved();
        // Tested before the approval, so a device that is approved but not registered still goes
        // to registration.
        if (!registered) {
            zlog(QStringLiteral("📝 Dispositivo não registrado - Redirecionando para registro"));
            co_return Screen::registration();
        }
        if (!approved) {
            zlog(QStringLiteral("⏳ Dispositivo registrado mas aguardando aprovação"));
            co_return co_await handlePendingApproval();
        }
        zlog(QStringLiteral("✅ Dispositivo registrado e aprovado - Processando..."));
        co_return co_await handleApprovedDevice();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro na verificação do dispositivo: %1").arg(failureText(e)));
        // Both handlers catch std::exception themselves, so what arrives here comes mainly from
        // reading the two flags above.
        throw AppException(QStringLiteral("Falha na verificação do dispositivo: ") + failureText(e));
    }
}

QCoro::Task<std::optional<MyApp::Screen>> MyApp::handlePendingApproval()
{
    try {
        Json record = DeviceService::loadDeviceData();
        const QString deviceId = jsonTextOf(record, "device_id");
        const QString code = jsonTextOf(record, "security_code");
        if (deviceId.isEmpty() || code.isEmpty()) {
            zlog(QStringLiteral("⚠️ Dados de registro incompletos"));
            co_return Screen::registration();
        }
        zlog(QStringLiteral("🔍 Verificando aprovação pendente..."));
        QPointer<MyApp> self(this);
        Json approval = co_await ApiService::checkApproval(deviceId, code);
        if (!self)
            co_return std::nullopt;
        // The record is left as it was, so the device stays pending.
        if (!jsonIsTrue(approval, "is_approved")) {
            zlog(QStringLiteral("⏳ Dispositivo ainda não aprovado"));
            co_return Screen::registration();
        }
        Json updated = record;
        updated["approved"] = true;
        // The server's device_id is stored under a key of its own, because the record's device_id
        // is the one sent to checkApproval(). A missing or null value leaves any earlier
        // device_db_id in place.
        if (approval.contains("device_id") && !approval["device_id"].is_null())
            updated["device_db_id"] = approval["device_id"];
        // Saved before the playlist set-up: if that fails, this start ends in registration but the
        // approval is kept.
        DeviceService::saveDeviceData(updated);
        zlog(QStringLiteral("✅ Aprovação confirmada pelo servidor"));
        co_await initializePlaylistService(approval);
        co_return Screen::player(std::move(approval));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao verificar aprovação pendente: %1").arg(failureText(e)));
        co_return Screen::registration();
    }
}

QCoro::Task<std::optional<MyApp::Screen>> MyApp::handleApprovedDevice()
{
    // Declared outside the try because the handler below needs it as well.
    QPointer<MyApp> self(this);
    try {
        Json record = DeviceService::loadDeviceData();
        const QString deviceId = jsonTextOf(record, "device_id");
        const QString code = jsonTextOf(record, "security_code");
        if (deviceId.isEmpty() || code.isEmpty()) {
            zlog(QStringLiteral("⚠️ Dados do dispositivo incompletos - Requer novo registro"));
            co_return Screen::registration();
        }
        zlog(QStringLiteral("🔍 Confirmando aprovação com o servidor..."));
        // The server is asked even though the record says approved, so a withdrawn approval takes
        // effect at the next start.
        Json approval = co_await ApiService::checkApproval(deviceId, code);
        if (!self)
            co_return std::nullopt;
        if (jsonIsTrue(approval, "is_approved")) {
            co_await initializePlaylistService(approval);
            co_return Screen::player(std::move(approval));
        }
        zlog(QStringLiteral("❌ Dispositivo não está mais aprovado no servidor"));
        // Reached only when the server has answered. A request that throws goes to the handler
        // instead, and the stored approval stays.
        Json updated = record;
        updated["approved"] = false;
        DeviceService::saveDeviceData(updated);
        co_return Screen::registration();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao processar dispositivo aprovado: %1").arg(failureText(e)));
        if (!self)
            co_return std::nullopt;
        co_return tryFallbackToCachedData();
    }
}

// The result is the registration screen whatever the record holds; its content decides only which
// line is logged. The exception for an empty record is caught in this same method, so it does not
// reach the caller.
std::optional<MyApp::Screen> MyApp::tryFallbackToCachedData()
{
    try {
        const Json record = DeviceService::loadDeviceData();
        if (record.empty())
            throw AppException(QStringLiteral("Registro do dispositivo indisponível"));
        if (!jsonTextOf(record, "device_id").isEmpty() && !jsonTextOf(record, "security_code").isEmpty())
            zlog(QStringLiteral("⚠️ Usando dados em cache - conexão pode estar instável"));
        else
            zlog(QStringLiteral("❌ Dados em cache incompletos"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao usar dados em cache: %1").arg(failureText(e)));
    }
    return Screen::registration();
}

// Keeps the last n characters for the log: "joana" with n = 4 becomes "***oana", and an empty
// value becomes "N/A".
QString MyApp::maskTail(const QString &value, int n)
{
    if (value.isEmpty())
        return QStringLiteral("N/A");
    return QStringLiteral("***") + (value.size() > n ? value.right(n) : value);
}

// Returning normally means that the connection test succeeded; any std::exception on the way is
// logged and rethrown as an AppException. The approval is taken by value, so the coroutine has its
// own copy during the waits and the callers can move theirs into the screen afterwards. It uses no
// data member, hence no check that the object still exists.
QCoro::Task<void> MyApp::initializePlaylistService(Json approval)
{
    try {
        zlog(QStringLiteral("🔧 Inicializando serviço de playlist..."));
        // Anything but an object counts as an empty configuration, so a malformed answer ends in
        // the missing-server message below rather than in a JSON type error.
        const Json config = approval.is_object() && approval.contains("xtream_config") && approval["xtream_config"].is_object()
            ? approval["xtream_config"]
            : Json::object();
        const QString server = jsonTextOf(config, "server");
        const QString username = jsonTextOf(config, "username");
        const QString password = jsonTextOf(config, "password");
        const QString type = jsonTextOf(config, "playlist_type", QStringLiteral("xtream"));

        zlog(QStringLiteral("📺 Servidor: %1").arg(maskTail(server, 8)));
        zlog(QStringLiteral("👤 Usuário: %1").arg(maskTail(username, 4)));
        zlog(QStringLiteral("🔑 Senha: %1").arg(password.isEmpty() ? QStringLiteral("N/A") : maskPassword(password)));
        zlog(QStringLiteral("📋 Tipo: %1").arg(type));

        // The first gap decides the message: with server and password both empty, only the server
        // is reported. All three are checked before a service is created.
        if (server.isEmpty())
            throw AppException(QStringLiteral("URL do servidor não fornecida"));
        if (username.isEmpty())
            throw AppException(QStringLiteral("Nome de usuário não fornecido"));
        if (password.isEmpty())
            throw AppException(QStringLiteral("Senha não fornecida"));

        std::shared_ptr<IPlaylistService> service =
            PlaylistFactory::createPlaylistService(PlaylistFactory::ServiceConfig{type, server, username, password});

        zlog(QStringLiteral("🔍 Testando conexão com o servidor Xtream..."));
        bool connected = false;
        try {
            // A timeout is turned into false and so shares the error below with a refused
            // connection. Other exceptions skip that and go to the outer handler.
            connected = co_await Clock::instance().timeout(testConnectionHolding(service), kConnectionLimitMs);
        } catch (const TimeoutException &) {
            zlog(QStringLiteral("⏰ Timeout na conexão com o servidor"));
            connected = false;
        }
        if (!connected)
            throw AppException(QStringLiteral("Não foi possível estabelecer conexão com o servidor Xtream"));
        zlog(QStringLiteral("✅ Conexão com o servidor Xtream estabelecida"));

        // The account details are only logged. This inner try keeps an error or a timeout here
        // from undoing a connection that has already been proved.
        try {
            const std::optional<UserInfo> info =
                co_await Clock::instance().timeout(userInfoHolding(service), kUserInfoLimitMs);
            if (info) {
                zlog(QStringLiteral("👤 Usuário: %1 | Status: %2 | Conexões máximas: %3")
                         .arg(info->username, info->status, info->maxConnections));
            } else {
                zlog(QStringLiteral("⚠️ Não foi possível obter informações do usuário"));
            }
        } catch (const std::exception &e) {
            zlog(QStringLiteral("⚠️ Erro ao obter informações do usuário: %1").arg(failureText(e)));
        }
        zlog(QStringLiteral("✅ Serviço de playlist inicializado"));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao inicializar serviço de playlist: %1").arg(failureText(e)));
        throw AppException(QStringLiteral("Falha na inicialização do serviço de playlist: ") + failureText(e));
    }
}

QString MyApp::formatErrorMessage(const QString &text)
{
    // Order matters, since the first needle found wins: "Timeout after 500 ms" gives the
    // time-limit message because that row stands before "500". Needles are plain, case-sensitive
    // substrings, so "timeout" in lower case does not match that row.
    static const struct {
        const char16_t *needle;
        const char16_t *message;
    } table[] = {
        {u"SocketException", u"Problema de conexão com a internet. Verifique sua conexão e tente novamente."},
        {u"Network is unreachable", u"Problema de conexão com a internet. Verifique sua conexão e tente novamente."},
        {u"Timeout", u"Tempo limite excedido. O servidor está demorando para responder."},
        {u"401", u"Erro de autenticação. Suas credenciais podem estar incorretas."},
        {u"Unauthorized", u"Erro de autenticação. Suas credenciais podem estar incorretas."},
        {u"404", u"Servidor não encontrado. Verifique a URL do servidor."},
        {u"Not Found", u"Servidor não encontrado. Verifique a URL do servidor."},
        {u"500", u"Erro interno do servidor. Tente novamente mais tarde."},
        {u"Internal Server Error", u"Erro interno do servidor. Tente novamente mais tarde."},
        {u"xtream", u"Erro na configuração da playlist. Verifique as credenciais do servidor."},
        {u"playlist", u"Erro na configuração da playlist. Verifique as credenciais do servidor."},
        {u"device", u"Erro no registro do dispositivo. Tente registrar novamente."},
        {u"registration", u"Erro no registro do dispositivo. Tente registrar novamente."},
    };
    for (const auto &row : table) {
        if (text.contains(QStringView(row.needle), Qt::CaseSensitive))
            return QString::fromUtf16(row.message);
    }
    // A text of 100 characters is shown whole; one of 101 is cut to 100 and gets the three dots.
    const QString shown = text.size() <= 100 ? text : text.left(100) + QStringLiteral("...");
    return QStringLiteral("Ocorreu um erro inesperado: ") + shown;
}
