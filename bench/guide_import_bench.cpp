// The full guide's import over HTTP, as the player runs it: GuideService's
// forced refresh downloads xmltv.php from zelmora-devserver on loopback
// (gzipped), inflates, reads, matches and stores it on the guide's thread,
// while the UI thread runs a 1 ms timer. bench/run-guide starts the server
// with --guide-file and --live-file and runs this once per round:
//
//   BUILD/bench/guide_import_bench --server http://127.0.0.1:PORT --user U --password P
//                                  --live LIVE.json [--now 2026-12-01T00:00:00Z] [--rounds N]
//
// --now: the time the service sees when the import starts (real time moves
// on from it), so that a guide made for another day is kept as it was on
// that day. --live: the live list the server answers, read from its file.
//
// Prints one line per round: wall time from refresh() to its outcome (cache
// reopened), programmes stored, bytes received, the peak resident memory
// above the process's resident memory before the first import, and the UI
// thread's longest gap between ticks. Every round imports into a new cache
// file with a new service, so none is answered 304.

#include "bench_data.h"
#include "bench_meters.h"
#include "core/clock.h"
#include "guide_live.h"
#include "services/guide/guide_service.h"
#include "services/xtream_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace guide;
using bench::PeakMeter;
using bench::ShiftedClock;
using bench::StallMeter;
using bench::statusKb;

namespace {

struct Outcome {
    std::optional<GuideRefresh> result;
    QString error;
    bool done = false;
    QEventLoop loop;
};

QCoro::Task<void> watch(QCoro::Task<GuideRefresh> refresh, Outcome *out)
{
    try {
        out->result = co_await std::move(refresh);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
    out->loop.quit();
}

double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

} // namespace

int main(int argc, char **argv)
{
    bench::prepareProcess();
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Xtream server address."), QStringLiteral("URL"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Account user name."), QStringLiteral("NAME"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Account password."), QStringLiteral("PW"));
    const QCommandLineOption liveFile(QStringLiteral("live"), QStringLiteral("The live list's JSON file."), QStringLiteral("FILE"));
    const QCommandLineOption now(QStringLiteral("now"), QStringLiteral("The time the import starts at (ISO 8601)."),
                                 QStringLiteral("TIME"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Imports to run."), QStringLiteral("N"),
                                    QStringLiteral("1"));
    options.addOptions({server, user, password, liveFile, now, rounds});
    options.process(app);
    if (!options.isSet(server) || !options.isSet(user) || !options.isSet(password) || !options.isSet(liveFile)) {
        std::fprintf(stderr, "--server, --user, --password and --live are needed (see --help)\n");
        return 2;
    }

    const bench::GuideLiveList live = bench::readGuideLiveList(options.value(liveFile));
    if (live.keys.empty()) {
        std::fprintf(stderr, "no live channels in %s\n", qPrintable(options.value(liveFile)));
        return 2;
    }
    std::optional<ShiftedClock> clock;
    std::optional<ClockOverride> useClock;
    if (options.isSet(now)) {
        const QDateTime start = QDateTime::fromString(options.value(now), Qt::ISODate);
        if (!start.isValid()) {
            std::fprintf(stderr, "--now: not an ISO 8601 time: %s\n", qPrintable(options.value(now)));
            return 2;
        }
        clock.emplace(start.toMSecsSinceEpoch());
        useClock.emplace(&*clock);
    }
    const auto account = XtreamService(options.value(server), options.value(user), options.value(password)).account();
    std::printf("live: %zu channels, archive %d days; import at %s\n", live.keys.size(), live.archiveDays,
                qPrintable(Clock::instance().now().toUTC().toString(Qt::ISODate)));

    QTemporaryDir dir;
    StallMeter stalls;
    PeakMeter peak;
    qint64 baselineKb = -1;
    const int count = std::max(1, options.value(rounds).toInt());
    for (int round = 1; round <= count; ++round) {
        const QString cache = dir.filePath(QStringLiteral("round-%1/guide.sqlite").arg(round));
        QDir().mkpath(QFileInfo(cache).path());
        GuideProgress last;
        {
            GuideService service(cache);
            QObject::connect(&service, &GuideService::progress, [&last](const GuideProgress &p) { last = p; });
            const qint64 beforeKb = statusKb("VmRSS");
            if (baselineKb < 0)
                baselineKb = beforeKb;

            Outcome outcome;
            peak.begin();
            stalls.begin();
            QElapsedTimer wall;
            wall.start();
            QCoro::Task<void> running = watch(service.refresh(account, live.keys, live.archiveDays, true), &outcome);
            if (!outcome.done)
                outcome.loop.exec();
            const double ms = double(wall.nsecsElapsed()) / 1e6;
            stalls.end();
            const qint64 peakKb = peak.end();

            if (!outcome.result || outcome.result->outcome != GuideRefresh::Outcome::Imported) {
                std::printf("round %d: failed: %s\n", round,
                            qPrintable(!outcome.error.isEmpty() ? outcome.error
                                       : outcome.result         ? outcome.result->reason
                                                                : QStringLiteral("no outcome")));
                return 1;
            }
            std::printf("round %d: %.1f ms, %lld programmes stored, %.1f MB received, peak added %.1f MB "
                        "(resident %.1f MB before the first import, %.1f MB before this one%s), "
                        "UI stall %lld ms (%d gaps over %lld ms)\n",
                        round, ms, static_cast<long long>(outcome.result->programmes), mb(last.receivedBytes),
                        double(peakKb - baselineKb) / 1024.0, double(baselineKb) / 1024.0, double(beforeKb) / 1024.0,
                        peak.sampled() ? ", sampled" : "", static_cast<long long>(stalls.longestMs()),
                        stalls.gapsOverFrame(), static_cast<long long>(StallMeter::kFrameMs));
            std::fflush(stdout);
        }
        QDir(QFileInfo(cache).path()).removeRecursively();
    }
    return 0;
}
