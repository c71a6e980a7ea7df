/*
 * Fetches one live channel's programme guide through the given service and hands each programme,
 * as JSON, to a writer. runEpgAction checks the argument count first, so a wrong count ends with
 * status 2 before the service is asked; a caller that passes no writer gets writeEpgLine on
 * standard output.
 */
#include "cli_epg.h"

#include <cstdio>

QString epgActionUsage() { return QStringLiteral("CHANNEL_ID"); }

QString epgActionSummary()
{
    return QStringLiteral("one JSON line per programme of the live channel's guide, as the player reads it");
}

void writeEpgLine(std::FILE *stream, const nlohmann::ordered_json &program)
{
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
    const std::string line = program.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QCoro::Task<int> runEpgAction(XtreamService &service, QStringList arguments, EpgLineWriter write)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "epg: expected exactly one argument, the channel id (got %d)\n", int(arguments.size()));
        co_return 2;
    }
    if (!write)
        write = [](const nlohmann::ordered_json &program) { writeEpgLine(stdout, program); };
    const std::vector<EpgProgram> programs = co_await service.getEpgForChannel(arguments.first());
    for (const EpgProgram &program : programs)
        write(program.toJson());
    co_return 0;
}
