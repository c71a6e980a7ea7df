#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// "zelmora-cli xtream": asks a provider's Xtream server through the player's
// own XtreamService and prints what comes back.
struct XtreamCommandLine {
    QString server;
    QString username;
    QString password;
    std::optional<QString> category;
    bool revealPassword = false;
    bool help = false;
    QString action;
    QStringList arguments; // the action's own arguments
};

class XtreamCommand {
public:
    static QString help();

    // Reads the arguments that follow "xtream". Throws AppException for
    // arguments that do not make a command.
    static XtreamCommandLine parse(const QStringList &arguments);

    // Runs a parsed command; completes with the exit status. Throws
    // AppException when the factory rejects the account.
    static QCoro::Task<int> run(XtreamCommandLine line);
};
