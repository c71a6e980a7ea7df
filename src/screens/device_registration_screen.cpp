/*
 * Runs device enrolment as a chain of coroutines: test the server, reuse a stored registration or
 * create a new one, then ask whether the device is approved. initializeDevice() drives the chain,
 * which ends on a waiting text, a freshly issued code, an error, or the signal that opens the
 * player. The buttons start the same coroutines directly, so all work on the same status fields,
 * written first and announced with changed() afterwards. The object can be destroyed while a
 * request is pending, so code that touches members after a co_await checks a QPointer first.
 */
#include "device_registration_screen.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "services/api_service.h"
#include "services/device_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace {

using Json = nlohmann::ordered_json;



constexpr qint64 kRetryDelayMs = 1'000;
constexpr int kSnackMs = 3'000;
constexpr int kStandardSnackMs = 4'000;

} // namespace

DeviceRegistrationScreenState::DeviceRegistrationScreenState(QObject *parent) : QObject(parent) {}

QString DeviceRegistrationScreenState::serverUrl() const { return ApiService::baseUrl(); }

// The returned task is dropped here: a QCoro task starts at once and runs on without its handle,
// and initializeDevice() turns a std::exception into screen state itself.
void DeviceRegistrationScreenState::initState() { initializeDevice(); }

void DeviceRegistrationScreenState::debugServerEndpoints()
{
    zlog(QStringLiteral("🛠️  Iniciando debug de endpoints do servidor..."));
    ApiService::debugEndpoints();
}

void DeviceRegistrationScreenState::registerDevice() { doRegisterDevice(); }

void DeviceRegistrationScreenState::checkApproval() { doCheckApproval(); }

QCoro::Task<void> DeviceRegistrationScreenState::initializeDevice()
{
    QPointer<DeviceRegistrationScreenState> self(this);
    try {
        zlog(QStringLiteral("🚀 Inicializando dispositivo - servidor: %1").arg(ApiService::baseUrl()));
        m_statusMessage = QStringLiteral("Obtendo informações do dispositivo...");
        // Retries and resets run this again, so a notice already held is kept instead of being
        // overwritten by another take.
        if (m_dataNotice.isEmpty())
            m_dataNotice = DeviceService::takeDataNotice();
        m_storeProblem = DeviceService::storeProblem();
        emit changed();

        const Json info = DeviceService::getDetailedDeviceInfo();
        for (auto it = info.begin(); it != info.end(); ++it)
            zlog(QStringLiteral("📱 %1: %2").arg(QString::fromStdString(it.key()), jsonTextForm(it.value())));

        m_statusMessage = QStringLiteral("Verificando conexão com o servidor...");
        m_isTestingConnection = true;
        emit changed();

        const bool connected = co_await testConnection();
        if (!self)
            co_return;
        if (!connected)
            throw AppException(QStringLiteral("Não foi possível conectar ao servidor"));

        m_statusMessage = QStringLiteral("Verificando registro do dispositivo...");
        m_isTestingConnection = false;
        emit changed();

        // Registered and approved goes back to the server for confirmation before the player
        // opens, registered alone stops at the waiting text, and anything else, including approved
        // without registered, starts a new registration.
        const bool registered = DeviceService::isDeviceRegistered();
        const bool approved = DeviceService::isDeviceApproved();
        if (registered && approved) {
            const Json record = DeviceService::loadDeviceData();
            m_isRegistered = true;
            m_securityCode = jsonTextOf(record, "security_code");
            m_deviceDbId = record.value("device_db_id", Json(0)).is_number_integer() ? record["device_db_id"].get<qint64>() : 0;
            emit changed();
            co_await checkApprovalForPlayer();
            co_return;
        }
        if (registered) {
            const Json record = DeviceService::loadDeviceData();
            m_isRegistered = true;
            m_securityCode = jsonTextOf(record, "security_code");
            m_deviceDbId = record.value("device_db_id", Json(0)).is_number_integer() ? record["device_db_id"].get<qint64>() : 0;
            m_statusMessage = QStringLiteral("Aguardando aprovação\nCódigo: %1").arg(m_securityCode);
            m_isInitializing = false;
            emit changed();
            co_return;
        }
        co_await doRegisterDevice();
    } catch (const std::exception &e) {
        // A failed request also resumes after a suspension, so the object may already be gone in
        // the catch block too.
        if (!self)
            co_return;
        zlog(QStringLiteral("❌ Erro na inicialização: %1").arg(failureText(e)));
        m_lastError = failureText(e);
        m_statusMessage = QStringLiteral("Erro na inicialização");
        m_isInitializing = false;
        m_isTestingConnection = false;
        m_isRegistering = false;
        emit changed();
    }
}

// Failure is reported by exception, not by false: a negative probe leads to the endpoint
// diagnosis, and the result is still true if that ends without throwing. A throw from the
// diagnosis becomes the connection error.
QCoro::Task<bool> DeviceRegistrationScreenState::testConnection()
{
    if (co_await ApiService::testConnection())
        co_return true;
    zlog(QStringLiteral("⚠️ Endpoint /health não respondeu - executando diagnóstico"));
    try {
        co_await ApiService::debugEndpoints();
    } catch (const std::exception &) {
        const AppException cause(QStringLiteral("Servidor não respondeu"));
        throw AppException(QStringLiteral("Não foi possível conectar ao servidor: ") + cause.text());
    }
    co_return true;
}

QCoro::Task<void> DeviceRegistrationScreenState::doRegisterDevice()
{
    QPointer<DeviceRegistrationScreenState> self(this);
    try {
        m_statusMessage = QStringLiteral("Registrando dispositivo...");
        m_lastError.reset();
        m_isRegistering = true;
        // Read again because the register button enters here without passing through
        // initializeDevice(). Handing the text on unchanged makes m_lastError equal
        // m_storeProblem, which is what lastErrorIsStoreProblem() tests.
        m_storeProblem = DeviceService::storeProblem();
        emit changed();
        if (!m_storeProblem.isEmpty()) {
            failRegistration(m_storeProblem);
            co_return;
        }

        const QString mac = DeviceService::getMacAddress();
        const QString name = DeviceService::getDeviceName();
        const QString model = DeviceService::getDeviceModel();
        zlog(QStringLiteral("📱 Registrando: %1 | %2 | %3").arg(mac, name, model));

        const Json answer = co_await ApiService::registerDevice(mac, name, model);
        if (!self)
            co_return;
        if (!jsonIsTrue(answer, "success")) {
            const QString message = jsonTextOf(answer, "message");
            throw AppException(message.isEmpty() ? QStringLiteral("Erro no registro") : message);
        }

        // An absent or null field counts as 0 or empty text and passes the type checks below; a
        // value of another type, such as a numeric code 1234, throws before anything is stored.
        const Json id = answer.contains("device_id") && !answer["device_id"].is_null() ? answer["device_id"] : Json(0);
        const Json code = answer.contains("security_code") && !answer["security_code"].is_null() ? answer["security_code"] : Json("");
        // This goes into the stored record only. Even when it is true, the run ends on the
        // security code, and the player is opened by a later approval check.
        const bool approved = jsonIsTrue(answer, "is_approved");
        if (!code.is_string())
            throw AppException(QStringLiteral("Código de segurança inválido na resposta"));
        if (!id.is_number_integer())
            throw AppException(QStringLiteral("Número do dispositivo inválido na resposta"));

        // The names shift here: the answer's device_id is the server's number and is stored as
        // device_db_id, while the record's device_id holds the MAC address.
        Json record = Json::object();
        record["device_id"] = mac.toStdString();
        record["device_db_id"] = id;
        record["security_code"] = code;
        record["approved"] = approved;
        // Saved before the fields change, so if saving throws, the catch block finds
        // m_isRegistered, the code and the number as they were.
        DeviceService::saveDeviceData(record);

        m_isRegistered = true;
        m_securityCode = QString::fromStdString(code.get<std::string>());
        m_deviceDbId = id.get<qint64>();
        m_statusMessage = QStringLiteral("✅ Registrado com sucesso!\n\nCódigo de segurança:\n%1\n\nInforme este código ao administrador")
                              .arg(m_securityCode);
        m_isInitializing = false;
        m_isRegistering = false;
        emit changed();

        zlog(QStringLiteral("✅ Dispositivo registrado - código: %1, número: %2, MAC: %3").arg(m_securityCode).arg(m_deviceDbId).arg(mac));
        emit snackBar(QStringLiteral("Dispositivo registrado com sucesso!"), QStringLiteral("green"), kSnackMs);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        failRegistration(failureText(e));
    }
}

// Common ending for a missing store and for a failed request. The fields are set and announced
// before the dialog is requested, so a dialog that reads lastError gets this text; the retry
// counter is left alone.
void DeviceRegistrationScreenState::failRegistration(const QString &text)
{
    zlog(QStringLiteral("❌ Erro no registro do dispositivo: %1").arg(text));
    m_lastError = text;
    m_statusMessage = QStringLiteral("Erro no registro do dispositivo");
    m_isInitializing = false;
    m_isRegistering = false;
    emit changed();
    emit errorDialogRequested(text);
}

// Start-up variant of the approval check: a refusal, an unsuccessful answer and an exception all
// fall through to the same waiting text, without a dialog or m_lastError, so the viewer can ask
// again with the button.
QCoro::Task<void> DeviceRegistrationScreenState::checkApprovalForPlayer()
{
    QPointer<DeviceRegistrationScreenState> self(this);
    try {
        const DeviceCredentials device = requireDeviceCredentials(QStringLiteral("Dados do dispositivo não encontrados"));
        const Json answer = co_await ApiService::checkApproval(device.deviceId, device.securityCode);
        if (!self)
            co_return;
        if (jsonIsTrue(answer, "success") && jsonIsTrue(answer, "is_approved")) {
            zlog(QStringLiteral("✅ Dispositivo aprovado - abrindo o player"));
            emit openPlayerScreen(QString::fromStdString(answer.dump()));
            co_return;
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        zlog(QStringLiteral("❌ Erro ao verificar aprovação: %1").arg(failureText(e)));
    }
    m_statusMessage = QStringLiteral("Aguardando aprovação\nCódigo: %1").arg(m_securityCode);
    m_isInitializing = false;
    emit changed();
}

QCoro::Task<void> DeviceRegistrationScreenState::doCheckApproval()
{
    if (!m_isRegistered)
        co_return;
    QPointer<DeviceRegistrationScreenState> self(this);
    m_isCheckingApproval = true;
    m_statusMessage = QStringLiteral("Verificando aprovação...");
    m_lastError.reset();
    emit changed();
    try {
        const DeviceCredentials device = requireDeviceCredentials(QStringLiteral("Dados do dispositivo não encontrados"));
        const QString code = device.securityCode;

        const Json answer = co_await ApiService::checkApproval(device.deviceId, code);
        if (!self)
            co_return;
        zlog(QStringLiteral("📋 Resposta da aprovação: %1").arg(ApiService::describeForLog(answer)));
        if (!jsonIsTrue(answer, "success")) {
            const QString message = jsonTextOf(answer, "message");
            throw AppException(message.isEmpty() ? QStringLiteral("Erro na verificação") : message);
        }
        if (jsonIsTrue(answer, "is_approved")) {
            // Recorded before the signal, because its receiver replaces this screen.
            // m_isCheckingApproval stays true, which keeps busy() true until then.
            DeviceService::updateApprovalStatus();
            zlog(QStringLiteral("✅ Dispositivo aprovado - abrindo o player"));
            emit openPlayerScreen(QString::fromStdString(answer.dump()));
            co_return;
        }
        m_statusMessage =
            QStringLiteral("⏳ Aguardando aprovação...\n\nCódigo: %1\n\nO administrador ainda não aprovou este dispositivo.").arg(code);
        m_isCheckingApproval = false;
        emit changed();
        emit snackBar(QStringLiteral("Ainda não aprovado. Tente novamente em alguns segundos."), QString(), kSnackMs);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        zlog(QStringLiteral("❌ Erro na verificação de aprovação: %1").arg(failureText(e)));
        m_isCheckingApproval = false;
        m_statusMessage = QStringLiteral("Erro na verificação. Tente novamente.");
        emit changed();
        emit snackBar(QStringLiteral("Erro na verificação, mas você pode configurar manualmente."), QStringLiteral("orange"),
                      kStandardSnackMs);
    }
}

void DeviceRegistrationScreenState::retryInitialization()
{
    // The opening run is not counted. With the limit of 3, three calls move the counter from 0 to
    // 1, 2 and 3, and the fourth only requests the dialog.
    if (m_currentAttempt >= m_maxAttempts) {
        emit maxRetriesDialogRequested();
        return;
    }
    m_currentAttempt += 1;
    // Raised before the delay so that busy() covers the pause. Clearing the error matters on the
    // third attempt: the counter is then already 3, and for an unregistered device a remaining
    // error would make retryLimitReached() true while the attempt still runs.
    m_isInitializing = true;
    m_lastError.reset();
    m_statusMessage = QStringLiteral("Tentativa %1 de %2...").arg(m_currentAttempt).arg(m_maxAttempts);
    emit changed();
    zlog(QStringLiteral("🔄 Tentativa %1 de %2").arg(m_currentAttempt).arg(m_maxAttempts));
    QPointer<DeviceRegistrationScreenState> self(this);
    Clock::instance().singleShot(kRetryDelayMs, this, [self] {
        if (self)
            self->initializeDevice();
    });
}

// Zeroing first gets the call past the limit test; the counter then reads 1, so the text is
// "Tentativa 1 de 3...".
void DeviceRegistrationScreenState::restartRetries()
{
    m_currentAttempt = 0;
    retryInitialization();
}

// retryLimitReached() needs an error, so dropping it is enough to hide the panel. The counter
// keeps its value: at 3, the next error while unregistered brings the panel back.
void DeviceRegistrationScreenState::leaveRetryLimitPanel()
{
    m_lastError.reset();
    emit changed();
}

void DeviceRegistrationScreenState::confirmReset()
{
    // The stored data go first: if that throws, the fields still describe the existing
    // registration and the screen stays as it is.
    try {
        DeviceService::clearSessionData();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao redefinir dispositivo: %1").arg(failureText(e)));
        return;
    }
    // The copies in memory must go too: a true m_isRegistered would still let checkApproval() run
    // and would hold retryLimitReached() at false.
    m_isRegistered = false;
    m_securityCode.clear();
    m_deviceDbId = 0;
    m_isInitializing = true;
    m_statusMessage = QStringLiteral("Reiniciando...");
    m_currentAttempt = 0;
    emit changed();
    initializeDevice();
}

void DeviceRegistrationScreenState::copySecurityCode()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_securityCode);
}
