/*
 * Turns argv into StartOptions through a QCommandLineParser, or prints help, the version or an
 * error and hands back an exit code. The checks run in a fixed order: parse errors, stray
 * arguments, help, version. The options are written only once all of them have passed, so a caller
 * that receives an exit code finds its struct untouched. Qt's own switches are declared merely so
 * that they are accepted; their values are not read here.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace CommandLine {

std::optional<int> parse(int argc, char *argv[], StartOptions &options)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Messages name the program without its folder: /usr/bin/zelmora-player shows as
    // zelmora-player.
    const QString program = args.isEmpty() ? QStringLiteral("zelmora-player") : QFileInfo(args.first()).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelmora Player: the desktop player of a managed IPTV service."));
    // Qt's own "-platform xcb" style options stay usable.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption env(QStringLiteral("env"),
                                 QStringLiteral("Configuration file (default: .env next to the program, else "
                                                "etc/zelmora-player/.env of its installation, else /etc/zelmora-player/.env)."),
                                 QStringLiteral("file"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Folder of the preferences store and the logs (default: the platform's "
                                                    "app-data folder)."),
                                     QStringLiteral("dir"));
    const QCommandLineOption fullScreen(QStringLiteral("fullscreen"), QStringLiteral("Start in full screen."));
    parser.addOptions({help, version, env, dataDir, fullScreen});
    // Each of these takes a value, so in "-platform xcb" the parser consumes xcb too. Declared
    // without one, xcb would be left as a positional argument and end the start with code 2.
    for (const char *name : {"platform", "platformtheme", "plugin", "display", "qwindowgeometry", "qwindowtitle"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);

    const auto usage = [&] {
        // With no application object, helpText() has no program name and prints this placeholder
        // instead.
        return parser.helpText().replace(QStringLiteral("<executable_name>"), program);
    };
    // parse() only reports a failure; process() would end the program itself and needs the
    // application object.
    if (!parser.parse(args)) {
        print(stderr, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') + usage());
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, program + QStringLiteral(": unexpected argument '") + parser.positionalArguments().first()
                          + QStringLiteral("'\n") + usage());
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, usage());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("zelmora-player " ZELMORA_VERSION "\n"));
        return 0;
    }
    // value() gives an empty string for an option that was not given, which is how StartOptions
    // marks a default.
    options.envPath = parser.value(env);
    options.dataDir = parser.value(dataDir);
    options.fullScreen = parser.isSet(fullScreen);
    return std::nullopt;
}

} // namespace CommandLine
