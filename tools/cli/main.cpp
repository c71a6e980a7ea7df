// zelmora-cli: diagnostics for support staff, through the player's own code.

#include "core/failure.h"
#include "core/log.h"
#include "xtream_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {

constexpr int kBadArguments = 2;

const char *const kHelp =
    "Usage: zelmora-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  xtream    ask a provider's Xtream server what it answers (zelmora-cli xtream --help)\n";

void printError(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

// line is taken by value so that it lives in the coroutine's frame: the lambda that starts this
// returns at the first suspension, while the command is still running.
QCoro::Task<void> runAndQuit(XtreamCommandLine line)
{
    int status = 0;
    try {
        status = co_await XtreamCommand::run(std::move(line));
    } catch (const AppException &e) {
        // The factory refused the account: the server address cannot be used.
        printError(e.text());
        status = kBadArguments;
    } catch (const std::exception &e) {
        // A failure other than AppException ends with 1, which keeps it apart from bad arguments.
        printError(failureText(e));
        status = 1;
    }
    std::fflush(stdout);
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must follow the QCoreApplication constructor, which on Unix applies the user's locale; under
    // a comma-decimal locale the C library would otherwise write 1.5 as 1,5.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELMORA_VERSION));
    // Standard output is kept for records, so that another program can read it line by line.
    setLogStream(stderr);

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kHelp, stdout);
        // Running without arguments prints the same help as --help but counts as bad usage, so the
        // status is 2 rather than 0.
        return args.isEmpty() ? kBadArguments : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("zelmora-cli %s\n", ZELMORA_VERSION);
        return 0;
    }
    const QString command = args.takeFirst();
    if (command != QLatin1String("xtream")) {
        // The exception is built just for its text() and is not thrown.
        printError(AppException(QStringLiteral("Comando desconhecido: %1 (zelmora-cli --help)").arg(command)).text());
        return kBadArguments;
    }

    XtreamCommandLine line;
    try {
        line = XtreamCommand::parse(args);
    } catch (const AppException &e) {
        printError(e.text());
        return kBadArguments;
    }
    if (line.help) {
        std::fputs(XtreamCommand::help().toUtf8().constData(), stdout);
        return 0;
    }

    // Start once the loop runs, so that a command that finishes at once can
    // still end it.
    QTimer::singleShot(0, &app, [line] { runAndQuit(line); });
    return app.exec();
}
