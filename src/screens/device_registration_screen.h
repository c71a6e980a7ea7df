#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// State of the enrolment screen: registers the device, shows its security
// code and asks the management server whether the device is approved.
// Every change is one update: the fields change together, then changed().
class DeviceRegistrationScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY changed)
    Q_PROPERTY(bool isCheckingApproval READ isCheckingApproval NOTIFY changed)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY changed)
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(QString securityCode READ securityCode NOTIFY changed)
    Q_PROPERTY(qint64 deviceDbId READ deviceDbId NOTIFY changed)
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY changed)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(int currentAttempt READ currentAttempt NOTIFY changed)
    Q_PROPERTY(int maxAttempts READ maxAttempts CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool retryLimitReached READ retryLimitReached NOTIFY changed)
    Q_PROPERTY(QString dataNotice READ dataNotice NOTIFY changed)
    Q_PROPERTY(QString storeProblem READ storeProblem NOTIFY changed)
    Q_PROPERTY(bool lastErrorIsStoreProblem READ lastErrorIsStoreProblem NOTIFY changed)

public:
    explicit DeviceRegistrationScreenState(QObject *parent = nullptr);

    bool isInitializing() const { return m_isInitializing; }
    bool isCheckingApproval() const { return m_isCheckingApproval; }
    bool isTestingConnection() const { return m_isTestingConnection; }
    bool isRegistering() const { return m_isRegistering; }
    QString statusMessage() const { return m_statusMessage; }
    QString securityCode() const { return m_securityCode; }
    qint64 deviceDbId() const { return m_deviceDbId; }
    bool isRegistered() const { return m_isRegistered; }
    bool hasLastError() const { return m_lastError.has_value(); }
    QString lastError() const { return m_lastError.value_or(QString()); }
    int currentAttempt() const { return m_currentAttempt; }
    int maxAttempts() const { return m_maxAttempts; }
    bool busy() const { return m_isInitializing || m_isCheckingApproval || m_isTestingConnection || m_isRegistering; }
    // The whole screen gives way to the retry-limit panel.
    bool retryLimitReached() const { return m_lastError && !m_isRegistered && m_currentAttempt >= 3; }
    // Told once per run when the local data were damaged and the device's
    // identity could not be kept; stays on this screen.
    QString dataNotice() const { return m_dataNotice; }
    // Why no store could be opened this run ("Não foi possível gravar em
    // {folder}: {reason}"); empty while there is one. The enrolment cannot be
    // kept without it, so the server is not asked.
    QString storeProblem() const { return m_storeProblem; }
    // The error shown is the store's: the dialogs show it in place of the
    // connection hints.
    bool lastErrorIsStoreProblem() const { return m_lastError && !m_storeProblem.isEmpty() && *m_lastError == m_storeProblem; }

    // The screen opening: starts the initialisation.
    Q_INVOKABLE void initState();
    // After the first frame: the endpoint probe, which only logs.
    Q_INVOKABLE void debugServerEndpoints();
    // Buttons.
    Q_INVOKABLE void registerDevice();
    Q_INVOKABLE void checkApproval();
    Q_INVOKABLE void retryInitialization();
    Q_INVOKABLE void confirmReset();
    // The retry-limit dialog's "Tentar Novamente": the counter starts over.
    Q_INVOKABLE void restartRetries();
    // "Voltar" on the retry-limit panel when there is no screen to return to:
    // back to the registration card, the error cleared.
    Q_INVOKABLE void leaveRetryLimitPanel();
    // "Copiar" in the security-code dialog.
    Q_INVOKABLE void copySecurityCode();

    // The management server's address, for the registration error dialog.
    Q_INVOKABLE QString serverUrl() const;

    // The operations, awaitable in tests.
    QCoro::Task<void> initializeDevice();
    QCoro::Task<bool> testConnection();
    QCoro::Task<void> doRegisterDevice();
    QCoro::Task<void> checkApprovalForPlayer();
    QCoro::Task<void> doCheckApproval();

signals:
    void changed();
    // A message bar: colour is "green", "orange" or "" (the standard one).
    void snackBar(const QString &message, const QString &color, int durationMs);
    void errorDialogRequested(const QString &error);
    void maxRetriesDialogRequested();
    // Replace this screen's route by the main screen with the approval answer.
    void openPlayerScreen(const QString &approvalJson);

private:
    void failRegistration(const QString &text);

    bool m_isInitializing = true;
    bool m_isCheckingApproval = false;
    bool m_isTestingConnection = false;
    bool m_isRegistering = false;
    QString m_statusMessage = QStringLiteral("Inicializando...");
    QString m_securityCode;
    qint64 m_deviceDbId = 0;
    bool m_isRegistered = false;
    std::optional<QString> m_lastError;
    int m_currentAttempt = 0;
    const int m_maxAttempts = 3;
    QString m_dataNotice;
    QString m_storeProblem;
};
