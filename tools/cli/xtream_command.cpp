/*
 * Turns the words after "xtream" into a checked command line and runs the action it names against
 * a provider's server. A table of actions drives the whole command: help() lists it, parse() takes
 * the argument rules from it, and run() calls the function stored in it. The action functions do
 * not check their arguments again, so a line must go through parse() before run(). run() creates
 * the service and the output object, lends both to the action by reference, and the action prints
 * what the service returns.
 */
#include "xtream_command.h"

#include "cli_epg.h"

#include "cli_output.h"
#include "core/failure.h"
#include "core/log.h"
#include "services/playlist_factory.h"

#include <functional>
#include <vector>

namespace {

using Run = std::function<QCoro::Task<void>(XtreamService &, const XtreamCommandLine &, CliOutput &)>;

// One action of the command. New actions are one more entry in kActions.
struct ActionSpec {
    QString name;
    QString usage;   // the action's arguments, for the help
    QString summary; // what it prints
    // Both bounds are inclusive and count the words after the action's name; options and their
    // values are not counted.
    int minArgs;
    int maxArgs;
    // When false, parse() rejects a line that has --category instead of ignoring the option.
    bool takesCategory;
    // Makes parse() check the first argument against live, movie and series. An entry that sets it
    // needs minArgs of at least 1, because that argument is read without a further check.
    bool firstArgIsContentType;
    Run run;
};

// Works for a container whose elements have toJson(). An empty one prints nothing, which is how an
// empty answer looks to the reader.
template <typename List>
void printRecords(CliOutput &out, const List &records)
{
    for (const auto &record : records)
        out.json(record.toJson());
}

QCoro::Task<void> runTest(XtreamService &service, const XtreamCommandLine &, CliOutput &out)
{
    const bool ok = co_await service.testConnection();
    out.text(ok ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> runUserInfo(XtreamService &service, const XtreamCommandLine &, CliOutput &out)
{
    const auto info = co_await service.getUserInfo();
    if (!info) {
        out.text(QStringLiteral("null"));
        co_return;
    }
    nlohmann::ordered_json json = info->toJson();
    // json() masks just the strings that contain "://", so the bare password field has to be
    // masked here. An empty password is left empty, which shows that the server sent none.
    if (!out.revealsPassword() && !info->password.isEmpty())
        json["password"] = maskPassword(info->password).toStdString();
    out.json(std::move(json));
}

// parse() has already limited the type to three words, so the last branch can take series without
// comparing.
QCoro::Task<void> runCategories(XtreamService &service, const XtreamCommandLine &line, CliOutput &out)
{
    const QString &type = line.arguments.at(0);
    if (type == QLatin1String("live"))
        printRecords(out, co_await service.getLiveCategories());
    else if (type == QLatin1String("movie"))
        printRecords(out, co_await service.getMovieCategories());
    else
        printRecords(out, co_await service.getSeriesCategories());
}

// line.category is passed on as an optional, so that "no --category" stays distinct from a
// category given with an empty value.
QCoro::Task<void> runStreams(XtreamService &service, const XtreamCommandLine &line, CliOutput &out)
{
    const QString &type = line.arguments.at(0);
    if (type == QLatin1String("live"))
        printRecords(out, co_await service.getLiveStreams(line.category));
    else if (type == QLatin1String("movie"))
        printRecords(out, co_await service.getMovies(line.category));
    else
        printRecords(out, co_await service.getSeries(line.category));
}

QCoro::Task<void> runEpisodes(XtreamService &service, const XtreamCommandLine &line, CliOutput &out)
{
    printRecords(out, co_await service.getSeriesEpisodes(line.arguments.at(0)));
}

QCoro::Task<void> runUrl(XtreamService &service, const XtreamCommandLine &line, CliOutput &out)
{
    const QString &type = line.arguments.at(0);
    const QString &id = line.arguments.at(1);
    QString url;
    if (type == QLatin1String("live"))
        url = service.generateLiveStreamUrl(id);
    else if (type == QLatin1String("movie"))
        url = service.generateMovieStreamUrl(id);
    else
        url = service.generateSeriesStreamUrl(id);
    // text() does not mask what it prints, and a stream address can carry the password, so the
    // masking is done here.
    out.text(out.masked(url));
    // Nothing is awaited above; this statement is what makes the function a coroutine, as the Run
    // type needs.
    co_return;
}

QCoro::Task<void> runEpg(XtreamService &service, const XtreamCommandLine &line, CliOutput &out)
{
    // Replaces the default writer of runEpgAction, so that guide lines pass through the same
    // masking as other records. Capturing out by reference works because run() owns it and waits
    // for this action.
    EpgLineWriter write = [&out](const nlohmann::ordered_json &program) { out.json(program); };
    // The returned status is dropped: parse() lets exactly one argument through for epg, so the
    // argument error in runEpgAction cannot occur on this path.
    co_await runEpgAction(service, line.arguments, write);
}

const std::vector<ActionSpec> &actions()
{
    // Built on the first call and kept until the program ends, so the pointers from findAction()
    // stay valid. help() lists the entries in this order.
    static const std::vector<ActionSpec> list = {
        {QStringLiteral("test"), {}, QStringLiteral("connection test: prints true or false"), 0, 0, false, false, runTest},
        {QStringLiteral("user-info"), {}, QStringLiteral("the account information: one JSON line, or null"), 0, 0,
         false, false, runUserInfo},
        {QStringLiteral("categories"), QStringLiteral("live|movie|series"),
         QStringLiteral("one JSON line per category"), 1, 1, false, true, runCategories},
        {QStringLiteral("streams"), QStringLiteral("live|movie|series [--category ID]"),
         QStringLiteral("one JSON line per channel, movie or series"), 1, 1, true, true, runStreams},
        {QStringLiteral("episodes"), QStringLiteral("SERIES_ID"),
         QStringLiteral("one JSON line per playable episode of the series, sorted"), 1, 1, false, false, runEpisodes},
        {QStringLiteral("url"), QStringLiteral("live|movie|series ID"),
         QStringLiteral("the stream address of a channel, a movie or an episode"), 2, 2, false, true, runUrl},
        {QStringLiteral("epg"), epgActionUsage(), epgActionSummary(), 1, 1, false, false, runEpg},
    };
    return list;
}

// The match is exact and case-sensitive; an unknown name gives nullptr, which callers must test.
const ActionSpec *findAction(const QString &name)
{
    for (const auto &a : actions()) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

// Being noreturn, it lets parse() go on after a failed check without an else branch, for instance
// with target known to be set.
[[noreturn]] void bad(const QString &message)
{
    throw AppException(message + QStringLiteral(" (zelmora-cli xtream --help)"));
}

} // namespace

QString XtreamCommand::help()
{
    QString text = QStringLiteral(
        "Usage: zelmora-cli xtream --server URL --username USER --password PASS [--reveal-password] ACTION [ARGS]\n"
        "\n"
        "Asks a provider's Xtream server through the player's own client code and shows what\n"
        "comes back: the same requests, time limits, tolerant decoding and records as the player.\n"
        "\n"
        "Actions:\n");
    for (const auto &a : actions()) {
        const QString head = QStringLiteral("  ") + a.name + (a.usage.isEmpty() ? QString() : QLatin1Char(' ') + a.usage);
        // Summaries start at column 52. A shorter head is padded to that width; one of 52
        // characters or more would leave no gap, so its summary moves to the next line behind 52
        // spaces.
        text += head.leftJustified(52) + (head.size() >= 52 ? QStringLiteral("\n") + QString(52, QLatin1Char(' ')) : QString())
              + a.summary + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Options:\n"
        "  --server URL          the server address, such as http://host:port\n"
        "  --username USER       the account's user name\n"
        "  --password PASS       the account's password\n"
        "  --category ID         streams only: the category to list\n"
        "  --reveal-password     print the password in clear on standard output\n"
        "  --help                this text\n"
        "\n"
        "Standard output carries one line per record, each its JSON form with the keys in order.\n"
        "A server that fails or answers nonsense gives what the player would get: false, null\n"
        "or no lines. Standard error carries the client's log. Every address that holds the\n"
        "password shows it masked, as does the password of user-info, unless --reveal-password\n"
        "is given; the log always masks it.\n"
        "\n"
        "Exit status: 0 once the server was asked, whatever it answered; 2 for bad arguments or a\n"
        "server address the player would reject (the failure is printed on standard error).\n");
    return text;
}

// Works in two passes: the loop sorts words into options and positional arguments, in whatever
// order they come, and the checks after it compare the result with the action's table entry. The
// first rule broken is the one reported.
XtreamCommandLine XtreamCommand::parse(const QStringList &arguments)
{
    XtreamCommandLine line;
    QStringList positional;
    bool serverGiven = false, userGiven = false, passwordGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Whatever follows a bare "--" is positional, so an id that itself starts with "--" can
        // still be given.
        if (arg == QLatin1String("--")) {
            positional += arguments.mid(i + 1);
            break;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            if (arg == QLatin1String("-h")) {
                line.help = true;
                continue;
            }
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        std::optional<QString> inlineValue;
        // Splits at the first '=', so the value may contain more of them: --password=a=b gives the
        // name "password" and the value "a=b".
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        if (name == QLatin1String("help") || name == QLatin1String("reveal-password")) {
            if (inlineValue)
                bad(QStringLiteral("A opção --%1 não leva valor").arg(name));
            (name == QLatin1String("help") ? line.help : line.revealPassword) = true;
            continue;
        }
        QString *target = nullptr;
        if (name == QLatin1String("server")) {
            // The three given flags record that an option was present, apart from its value, so an
            // explicitly empty one such as --password= is not reported as missing.
            target = &line.server;
            serverGiven = true;
        } else if (name == QLatin1String("username")) {
            target = &line.username;
            userGiven = true;
        } else if (name == QLatin1String("password")) {
            target = &line.password;
            passwordGiven = true;
        } else if (name == QLatin1String("category")) {
            // The optional must hold a string before target can point into it. Giving the option
            // twice starts again from empty, so the last value wins.
            line.category = QString();
            target = &*line.category;
        } else {
            bad(QStringLiteral("Opção desconhecida: --%1").arg(name));
        }
        if (inlineValue) {
            *target = *inlineValue;
        } else {
            // The next word becomes the value even if it starts with "--", so a password may look
            // like an option. Advancing i keeps the loop from reading that word again.
            if (i + 1 >= arguments.size())
                bad(QStringLiteral("A opção --%1 precisa de um valor").arg(name));
            *target = arguments.at(++i);
        }
    }
    // Help needs no action or account, so it returns before those checks. A bad option still
    // throws, since the loop reads the whole line first.
    if (line.help)
        return line;

    if (positional.isEmpty())
        bad(QStringLiteral("Falta a ação"));
    line.action = positional.takeFirst();
    line.arguments = positional;
    const ActionSpec *action = findAction(line.action);
    if (!action)
        bad(QStringLiteral("Ação desconhecida: %1").arg(line.action));
    if (!serverGiven)
        bad(QStringLiteral("Falta a opção --server"));
    if (!userGiven)
        bad(QStringLiteral("Falta a opção --username"));
    if (!passwordGiven)
        bad(QStringLiteral("Falta a opção --password"));
    const QString usage = action->name + (action->usage.isEmpty() ? QString() : QLatin1Char(' ') + action->usage);
    if (line.arguments.size() < action->minArgs || line.arguments.size() > action->maxArgs)
        bad(QStringLiteral("Argumentos errados para %1; uso: %2").arg(action->name, usage));
    // at(0) is within range because the count check has passed and the entries with this flag need
    // at least one argument.
    if (action->firstArgIsContentType) {
        const QString &type = line.arguments.at(0);
        if (type != QLatin1String("live") && type != QLatin1String("movie") && type != QLatin1String("series"))
            bad(QStringLiteral("Tipo de conteúdo inválido: %1 (live, movie ou series)").arg(type));
    }
    if (line.category && !action->takesCategory)
        bad(QStringLiteral("A opção --category só vale para streams"));
    return line;
}

QCoro::Task<int> XtreamCommand::run(XtreamCommandLine line)
{
    // The line carries the action's name and not its table entry, so it is looked up again; this
    // also covers a line that was filled in without parse().
    const ActionSpec *action = findAction(line.action);
    if (!action)
        throw AppException(QStringLiteral("Ação desconhecida: %1").arg(line.action));
    // service and out live in this coroutine's frame, so the references given to the action stay
    // valid until the co_await below has finished.
    std::unique_ptr<XtreamService> service = PlaylistFactory::createService(
        {QStringLiteral("xtream"), line.server, line.username, line.password});
    CliOutput out(line.password, line.revealPassword, stdout, line.username);
    co_await action->run(*service, line, out);
    co_return 0;
}
