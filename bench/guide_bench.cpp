// The full guide's import from a file: read (inflate + XML), match to the
// live list, settle and store, as the guide service does with the bytes of
// the download. The guide and live list of ../shared/bench/gen_guide.py:
//
//   python3 ../shared/bench/gen_guide.py --out BUILD/bench-data
//   BUILD/bench/guide_bench BUILD/bench-data/guide_2000ch_7d.xml.gz BUILD/bench-data/guide_2000ch_live.json [ROUNDS]
//
// Prints one line per round (milliseconds, programmes read and stored, live
// channels matched) and the process's peak resident memory.

#include "guide_live.h"
#include "services/guide/guide_matcher.h"
#include "services/guide/guide_store.h"
#include "services/guide/xmltv_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <limits>
#include <cstdio>
#include <sys/resource.h>

using namespace guide;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GUIDE.xml[.gz] LIVE.json [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString guidePath = QString::fromLocal8Bit(argv[1]);
    const std::vector<LiveChannelKey> live = bench::readGuideLiveList(QString::fromLocal8Bit(argv[2])).keys;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir dir;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        GuideMatcher matcher(live);
        GuideImport import(dir.filePath(QStringLiteral("guide.sqlite")), 0, std::numeric_limits<qint64>::max());
        XmltvReader reader({[&](GuideChannel &&c) { matcher.addGuideChannel(c); },
                            [&](GuideProgramme &&p) {
                                if (!matcher.liveFor(p.channelId).empty())
                                    import.addProgramme(std::move(p));
                            }});
        QFile file(guidePath);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 n;
        while ((n = file.read(chunk.data(), chunk.size())) > 0)
            reader.feed(chunk.constData(), std::size_t(n));
        reader.finish();
        // The feeds go in last: the matcher knows every undeclared id by now.
        int matched = 0;
        for (auto it = matcher.feeds().cbegin(); it != matcher.feeds().cend(); ++it) {
            for (int i : it.value()) {
                import.addFeed(live[std::size_t(i)].streamId, it.key());
                ++matched;
            }
        }
        import.commit({});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("round %d: %.0f ms, %lld programmes read, %lld stored, %d of %zu live channels matched\n", round + 1, ms,
                    static_cast<long long>(reader.programmeCount()), static_cast<long long>(import.storedProgrammes()),
                    matched, live.size());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
