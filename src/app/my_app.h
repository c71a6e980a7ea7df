#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include <optional>

// The root view: decides the first screen from the device record and a fresh
// answer of the management server, and gates the main screen on a working
// Xtream account.
class MyApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QString approvalJson READ approvalJson NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using Json = nlohmann::ordered_json;
    enum Status { Deciding, Decided, Failed };
    Q_ENUM(Status)

    // What the decision yields: the registration screen or the main screen
    // with the whole approval answer.
    struct Screen {
        enum class Kind { Registration, Player } kind = Kind::Registration;
        Json approvalData;
        static Screen registration() { return {}; }
        static Screen player(Json approval) { return {Kind::Player, std::move(approval)}; }
    };

    explicit MyApp(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString screen() const;
    QString approvalJson() const { return m_approvalJson; }
    QString errorText() const { return m_errorText; }

    // Runs the first-screen decision (once per root view).
    Q_INVOKABLE void start();

    // The viewer's message for a failure's text.
    Q_INVOKABLE static QString formatErrorMessage(const QString &text);

    // The decision and its steps, public for tests.
    QCoro::Task<std::optional<Screen>> checkDeviceStatus();
    QCoro::Task<std::optional<Screen>> handlePendingApproval();
    QCoro::Task<std::optional<Screen>> handleApprovedDevice();
    std::optional<Screen> tryFallbackToCachedData();
    static QCoro::Task<void> initializePlaylistService(Json approval);

    // "***" and the last n characters (the whole value when shorter); "N/A" when empty.
    static QString maskTail(const QString &value, int n);

signals:
    void changed();

private:
    QCoro::Task<void> run();

    Status m_status = Deciding;
    Screen::Kind m_screen = Screen::Kind::Registration;
    QString m_approvalJson;
    QString m_errorText;
    bool m_started = false;
};
