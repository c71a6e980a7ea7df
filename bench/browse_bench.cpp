// Browsing a 100,000-movie catalogue (the get_vod_streams body of
// ../shared/bench/gen_catalog.py):
//  - one search keystroke over the loaded list (Google Benchmark): a whole
//    scan for a new query, and each keystroke of a query typed letter by
//    letter, narrowing the previous matches (and, to compare, scanning all);
//  - the same typed keystrokes through the main screen's state: filter and
//    list model update, as the search field drives them;
//  - the longest stall of the UI thread while the main screen's state loads the
//    movies tab from a loopback server (printed before the timed runs).
//
//   python3 ../shared/bench/gen_catalog.py --out BUILD/bench-data
//   ZELMORA_BENCH_DATA=BUILD/bench-data BUILD/bench/browse_bench

#include "app/app_shell.h"
#include "bench_data.h"
#include "catalogue/content_item.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "player_screen_state.h"
#include "services/xtream_json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <cstdio>
#include <malloc.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const content::ContentList &movies()
{
    static const content::ContentListPtr list = [] {
        const QByteArray body = bench::data("vod_100k.json");
        auto items = xtream::parseLargeJsonResponse<VodItem>(body, QStringLiteral("movies"), &VodItem::fromJson,
                                                             xtream::LineLog(nullptr));
        return content::ContentList::from(std::move(items));
    }();
    return *list;
}

void BM_SearchKeystroke(benchmark::State &state, const char *query)
{
    const content::ContentList &list = movies();
    const QString q = QString::fromUtf8(query);
    size_t hits = 0;
    for (auto _ : state) {
        const std::vector<int> rows = list.filter(q);
        hits = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["items"] = double(list.items.size());
    state.counters["matches"] = double(hits);
}

BENCHMARK_CAPTURE(BM_SearchKeystroke, one_letter, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, year, "2020")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, accented_word, "ação")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, no_match, "zzqx")->Unit(benchmark::kMillisecond);

// Queries typed letter by letter.
struct Typed {
    const char *name;
    std::vector<const char *> prefixes;
};
const std::vector<Typed> &typedQueries()
{
    static const std::vector<Typed> queries = {
        {"accented_word", {"a", "aç", "açã", "ação"}},
        {"year", {"2", "20", "202", "2020"}},
        {"no_match", {"z", "zz", "zzq", "zzqx"}},
    };
    return queries;
}

// The keystroke that turns prefixes[step - 1] into prefixes[step]: narrowing
// the previous matches as the main screen does, or a whole scan.
void BM_SearchTyping(benchmark::State &state, const Typed &typed, size_t step, bool narrow)
{
    const content::ContentList &list = movies();
    const QString before = QString::fromUtf8(typed.prefixes[step - 1]);
    const QString q = QString::fromUtf8(typed.prefixes[step]);
    const std::vector<int> previous = list.filter(before);
    size_t hits = 0;
    for (auto _ : state) {
        const std::vector<int> rows = narrow ? list.filterAfter(q, before, previous) : list.filter(q);
        hits = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["candidates"] = double(narrow ? previous.size() : list.items.size());
    state.counters["matches"] = double(hits);
}

// A blocking loopback server in a child process: the UI thread's stalls are
// then the player's own.
class CatalogueServer {
public:
    CatalogueServer() : m_movies(bench::data("vod_100k.json"))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_fd, 16) != 0) {
            std::perror("bind");
            std::exit(2);
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_child = ::fork();
        if (m_child == 0) {
            serve();
            ::_exit(0);
        }
        ::close(m_fd);
    }
    ~CatalogueServer()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::thread([this, c] { answer(c); }).detach();
        }
    }
    void answer(int c)
    {
        for (;;) {
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) {
                    ::close(c);
                    return;
                }
                request.append(buf, size_t(n));
            }
            QByteArray body = "[]";
            if (request.find("action=get_vod_streams") != std::string::npos)
                body = m_movies;
            else if (request.find("action=get_vod_categories") != std::string::npos)
                body = R"([{"category_id":"1","category_name":"Filmes"}])";
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                     + std::to_string(body.size()) + "\r\n\r\n";
            if (::write(c, head.data(), head.size()) < 0)
                break;
            for (qsizetype off = 0; off < body.size();) {
                const ssize_t n = ::write(c, body.constData() + off, size_t(body.size() - off));
                if (n <= 0)
                    break;
                off += n;
            }
        }
        ::close(c);
    }

    QByteArray m_movies;
    int m_fd = -1;
    int m_port = 0;
    pid_t m_child = -1;
};

// The main screen's state over the loopback server, kept for the keystrokes
// through the state once the movies tab is loaded.
struct Screen {
    CatalogueServer server;
    QTemporaryDir dir;
    PreferencesStore store{dir.filePath(QStringLiteral("preferences.sqlite"))};
    PlayerScreenState state;

    Screen() { PreferencesStore::setInstance(&store); }
    ~Screen() { PreferencesStore::setInstance(nullptr); }
};

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Opens the main screen's state, switches to the movies tab and records the
// longest gap between ticks of a 1 ms timer until the list is shown.
void longestStall(Screen &screen)
{
    CatalogueServer &server = screen.server;
    PlayerScreenState &state = screen.state;
    nlohmann::ordered_json approval{
        {"xtream_config",
         {{"server", "http://127.0.0.1:" + std::to_string(server.port())}, {"username", "u"}, {"password", "p"}}}};
    state.setApprovalData(approval);
    state.initState();
    while (state.browsing().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    QElapsedTimer total;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // Stalls over 50 ms are reported with the last log line before them.
    QString lastLine;
    setLogSink([&](const QString &line) { lastLine = line; }, true);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.elapsed();
        if (gap > 50)
            std::printf("stall: %lld ms at %lld ms, after \"%s\"\n", gap, qint64(total.elapsed()),
                        qPrintable(lastLine));
        longest = std::max(longest, gap);
        sinceTick.restart();
    });
    total.start();
    sinceTick.start();
    ticker.start();
    state.browsing().selectTab(1);
    while (state.contentModel()->rowCount() < 100'000 || state.browsing().isLoadingContent())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.browsing().search(QStringLiteral("a"));
    state.browsing().search(QStringLiteral("ac"));
    state.browsing().search(QString());
    QCoreApplication::processEvents();
    longest = std::max(longest, sinceTick.elapsed());
    std::printf("stall: movies tab of %d items loaded in %lld ms; longest UI-thread stall %lld ms\n",
                state.contentModel()->rowCount(), qint64(total.elapsed()), longest);
    // What the screen gives back once loads settle, and how long the
    // allocator's lock is held for it.
    const double before = residentMb();
    QElapsedTimer release;
    release.start();
    AppShell::releaseFreedHeap();
    const qint64 releaseMs = release.elapsed();
    std::printf("heap: resident %.1f MB with the tab shown, %.1f MB once freed blocks are given back (%lld ms)\n",
                before, residentMb(), releaseMs);
    std::fflush(stdout);
    setLogSink({});
}

// One keystroke through the state: prefixes[step - 1] (an empty field for the
// first letter) becomes prefixes[step], and the list model shows the new rows.
// Untimed before it, the field goes to an unrelated query and then to
// prefixes[step - 1], so that the state holds the matches typing would leave.
void BM_SearchTypingThroughState(benchmark::State &state, Screen &screen, const Typed &typed, size_t step)
{
    PlayerScreenState &s = screen.state;
    const QString before = step ? QString::fromUtf8(typed.prefixes[step - 1]) : QString();
    const QString q = QString::fromUtf8(typed.prefixes[step]);
    for (auto _ : state) {
        state.PauseTiming();
        s.browsing().search(QStringLiteral("#"));
        s.browsing().search(before);
        state.ResumeTiming();
        s.browsing().search(q);
    }
    state.counters["rows"] = double(s.contentModel()->rowCount());
    s.browsing().search(QString());
}

void registerTyping(Screen &screen)
{
    for (const Typed &typed : typedQueries()) {
        for (size_t step = 0; step < typed.prefixes.size(); ++step) {
            const std::string name = std::string(typed.name) + "/" + std::to_string(step + 1) + "of"
                                     + std::to_string(typed.prefixes.size());
            if (step > 0) {
                benchmark::RegisterBenchmark(("BM_SearchTyping/" + name + "/narrowed").c_str(), BM_SearchTyping,
                                             typed, step, true)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("BM_SearchTyping/" + name + "/whole_scan").c_str(), BM_SearchTyping,
                                             typed, step, false)
                    ->Unit(benchmark::kMillisecond);
            }
            // A fixed count: the untimed set-up of each keystroke outweighs the
            // keystroke once the query matches nothing.
            benchmark::RegisterBenchmark(("BM_SearchTypingThroughState/" + name).c_str(),
                                         BM_SearchTypingThroughState, std::ref(screen), typed, step)
                ->Iterations(300)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    bench::prepareProcess();
    QCoreApplication app(argc, argv);

    Screen screen;
    longestStall(screen);
    registerTyping(screen);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
