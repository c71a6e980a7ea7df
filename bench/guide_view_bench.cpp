// The TV guide's view over a big cache, in a real window: the main screen as
// the player shows it (PlayerScreen in an ApplicationWindow, OpenGL, the
// player's process set-up) against zelmora-devserver serving a generated
// live list, with the guide's cache imported beforehand from the generated
// guide. bench/run-guide-view runs it under Xvfb:
//
//   BUILD/bench/guide_view_bench --import --server URL --user U --password P --data DIR --now TIME --live LIVE.json
//   BUILD/bench/guide_view_bench --server URL --user U --password P --data DIR --now TIME
//                                [--repeat-ms 33] [--reopen 4] [--settle 6]
//
// --import fills DIR/guide.sqlite through the guide service (download,
// inflate, read, match, store) and ends. Without it, the main screen opens
// on DIR (its preferences store, the guide's cache beside it) with product
// time at --now, waits for the live list and settles; then:
//  - open: G pressed, until the swap of the first frame with the grid in it;
//  - Down held (key repeats every --repeat-ms) from the first channel to the
//    last, then Right held until the focus reaches the guide's end: per step,
//    the time from the key to the swap of the first frame that shows it, the
//    steps no frame showed (a later step came first), and the UI thread's
//    longest gap between ticks of a 1 ms timer;
//  - memory: resident before G, and with the guide open after both sweeps,
//    settled; the peak in between;
//  - reopen: Esc and G again, --reopen times.
// Frames are told apart by the step the UI thread had handled when the frame
// was synchronised (beforeSynchronizing, the UI thread blocked), and timed at
// frameSwapped; both run on the render thread when there is one.

#include "app/app_shell.h"
#include "app/image_cache.h"
#include "bench_meters.h"
#include "bench_spin.h"
#include "catalogue/content_item.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "guide/guide_grid.h"
#include "guide_live.h"
#include "player_screen_state.h"
#include "services/guide/guide_service.h"
#include "services/xtream_service.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(ZelmoraPlugin)

// What QTest's key functions call: the key goes through the window system
// layer (shortcuts, focus) as one from the X server does.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text = QString(), bool autorep = false, ushort count = 1);

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double msBetween(qint64 fromNs, qint64 toNs) { return double(toNs - fromNs) / 1e6; }

// The frames' marks are set on the render thread: the loop looks every 5 ms.
bool spinUntil(const std::function<bool()> &pred, int limitMs) { return bench::spinUntil(pred, limitMs, 5); }
using bench::spinFor;

// The frames the window swapped, each with the last step the UI thread had
// handled when the frame was synchronised.
class FrameLog {
public:
    struct Frame {
        int step;
        qint64 swappedNs;
    };

    explicit FrameLog(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                         [this] { m_synced = m_applied.load(); }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const std::lock_guard lock(m_mutex);
            m_frames.push_back({m_synced, steadyNs()});
            m_renderThread = QThread::currentThread() != qApp->thread();
        }, Qt::DirectConnection);
    }
    // The UI thread has handled step (the frames synchronised from now on show it).
    void applied(int step) { m_applied = step; }
    std::vector<Frame> frames() const
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }
    bool swappedStep(int step) const
    {
        const std::lock_guard lock(m_mutex);
        return !m_frames.empty() && m_frames.back().step >= step;
    }
    bool renderThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_renderThread;
    }

private:
    std::atomic<int> m_applied{0};
    int m_synced = 0; // render thread
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    bool m_renderThread = false;
};

struct Sweep {
    const char *name = "";
    int steps = 0;
    int notDrawn = 0;     // steps no frame showed: a later one was drawn first
    int overFrame = 0;    // steps shown more than a frame (16.7 ms) after their key
    double medianMs = 0;  // key to the swap of the frame that showed it
    double p99Ms = 0;
    double maxMs = 0;
    qint64 stallMs = 0;   // the UI thread's longest gap during the sweep
    int stallsOverFrame = 0;
    int frames = 0;
    qint64 wallMs = 0;
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

Sweep analyse(const char *name, const std::vector<qint64> &keyNs, int firstStep, const std::vector<FrameLog::Frame> &frames)
{
    Sweep s;
    s.name = name;
    s.steps = int(keyNs.size());
    std::vector<double> latencies;
    size_t f = 0;
    for (int i = 0; i < s.steps; ++i) {
        const int step = firstStep + i;
        while (f < frames.size() && frames[f].step < step)
            ++f;
        if (f == frames.size()) {
            ++s.notDrawn;
            continue;
        }
        if (frames[f].step > step)
            ++s.notDrawn;
        const double ms = msBetween(keyNs[size_t(i)], frames[f].swappedNs);
        latencies.push_back(ms);
        if (ms > 1000.0 / 60.0)
            ++s.overFrame;
    }
    for (const FrameLog::Frame &fr : frames) {
        if (fr.step >= firstStep && fr.step < firstStep + s.steps)
            ++s.frames;
    }
    s.medianMs = percentile(latencies, 0.5);
    s.p99Ms = percentile(latencies, 0.99);
    s.maxMs = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    return s;
}

// One key as a viewer presses it; repeat as the keyboard's auto-repeat sends it.
void press(QWindow *window, Qt::Key key, const QString &text = {}, bool repeat = false)
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
}
void release(QWindow *window, Qt::Key key, const QString &text = {})
{
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text, false);
}

// Holds key down: a press every repeatMs until done() says the last one
// changed nothing (it is not counted) or maxSteps were pressed. Returns the
// time of each counted press; the steps are numbered from firstStep.
std::vector<qint64> hold(QQuickWindow *window, FrameLog &frames, Qt::Key key, int firstStep, int maxSteps, int repeatMs,
                         const std::function<bool()> &moved)
{
    std::vector<qint64> keys;
    keys.reserve(size_t(maxSteps));
    QTimer repeat;
    repeat.setTimerType(Qt::PreciseTimer);
    repeat.setInterval(repeatMs);
    bool done = false;
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        const qint64 at = steadyNs();
        press(window, key, {}, !keys.empty());
        if (!moved()) {
            done = true;
            return;
        }
        keys.push_back(at);
        frames.applied(firstStep + int(keys.size()) - 1);
        if (int(keys.size()) >= maxSteps)
            done = true;
    });
    repeat.start();
    spinUntil([&] { return done; }, maxSteps * repeatMs * 4 + 10'000);
    repeat.stop();
    release(window, key);
    return keys;
}

struct Outcome {
    std::optional<guide::GuideRefresh> result;
    QString error;
    bool done = false;
};

QCoro::Task<void> watch(QCoro::Task<guide::GuideRefresh> refresh, Outcome *out)
{
    try {
        out->result = co_await std::move(refresh);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

int importGuide(const QString &server, const QString &user, const QString &password, const QString &dataDir,
                const QString &liveFile)
{
    const bench::GuideLiveList live = bench::readGuideLiveList(liveFile);
    if (live.keys.empty()) {
        std::fprintf(stderr, "no live channels in %s\n", qPrintable(liveFile));
        return 2;
    }
    const auto account = XtreamService(server, user, password).account();
    guide::GuideService service(dataDir + QStringLiteral("/guide.sqlite"));
    Outcome outcome;
    QElapsedTimer wall;
    wall.start();
    QCoro::Task<void> running = watch(service.refresh(account, live.keys, live.archiveDays, true), &outcome);
    spinUntil([&] { return outcome.done; }, 600'000);
    if (!outcome.result || outcome.result->outcome != guide::GuideRefresh::Outcome::Imported) {
        std::printf("import failed: %s\n", qPrintable(!outcome.error.isEmpty() ? outcome.error
                                                      : outcome.result         ? outcome.result->reason
                                                                               : QStringLiteral("no outcome")));
        return 1;
    }
    std::printf("import: %lld programmes stored in %lld ms\n", static_cast<long long>(outcome.result->programmes),
                static_cast<long long>(wall.elapsed()));
    return 0;
}

const char *const kWindowQml = R"(
import QtQuick
import QtQuick.Controls
import Zelmora

ApplicationWindow {
    id: window
    required property string approvalJson
    readonly property alias screen: playerScreen
    width: 1280
    height: 720
    visible: true
    title: "Zelmora Player"
    PlayerScreen {
        id: playerScreen
        anchors.fill: parent
        approvalJson: window.approvalJson
    }
}
)";

QQuickItem *findItem(QObject *root, const QString &objectName)
{
    if (auto *item = qobject_cast<QQuickItem *>(root); item && item->objectName() == objectName)
        return item;
    for (QObject *child : root->children())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    if (auto *item = qobject_cast<QQuickItem *>(root))
        for (QQuickItem *child : item->childItems())
            if (child->parent() != item)
                if (QQuickItem *found = findItem(child, objectName))
                    return found;
    return nullptr;
}

double mb(qint64 kb) { return double(kb) / 1024.0; }

// Qt's own messages (the logos' unknown host, above all) are counted, not
// printed; with --gaps they are printed with their time (QSG_RENDER_TIMING,
// QV4_MM_STATS).
std::atomic<int> g_qtMessages{0};
std::atomic<bool> g_printMessages{false};
qint64 g_startNs = 0;
void countMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    ++g_qtMessages;
    if (g_printMessages)
        std::fprintf(stderr, "[%9.1f] %s\n", msBetween(g_startNs, steadyNs()), qPrintable(text));
}

// Where the UI thread's time went (--gaps): its top-level events that took
// 1 ms or more, and each gap over a frame between ticks of a 1 ms timer,
// printed with the events that fell in it.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    struct Event {
        qint64 startNs, ns;
        int type;
        QByteArray receiver;
    };
    bool tracing = false;
    std::vector<Event> events;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing || m_depth > 0 || QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        const int type = event->type();
        QByteArray name = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            name += '/' + receiver->objectName().toUtf8();
        ++m_depth;
        const qint64 at = steadyNs();
        const bool done = QGuiApplication::notify(receiver, event);
        const qint64 took = steadyNs() - at;
        --m_depth;
        if (took >= 1'000'000)
            events.push_back({at, took, type, std::move(name)});
        return done;
    }

private:
    int m_depth = 0;
};

class GapTrace {
public:
    explicit GapTrace(TimedApplication &app) : m_app(app)
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = steadyNs();
            if (now - m_lastNs > 16'000'000)
                m_gaps.push_back({m_lastNs, now, m_step});
            m_lastNs = now;
        });
    }
    void begin()
    {
        m_step = 0;
        m_gaps.clear();
        m_app.events.clear();
        m_app.tracing = true;
        m_lastNs = steadyNs();
        m_ticker.start();
    }
    void step() { ++m_step; }
    void end(const char *name)
    {
        m_ticker.stop();
        m_app.tracing = false;
        std::fprintf(stderr, "%s: %zu gaps over 16 ms\n", name, m_gaps.size());
        for (const Gap &g : m_gaps) {
            std::fprintf(stderr, "  gap %.1f ms at %.1f (step %d):", msBetween(g.fromNs, g.toNs),
                         msBetween(g_startNs, g.fromNs), g.step);
            for (const TimedApplication::Event &e : m_app.events) {
                if (e.startNs + e.ns > g.fromNs && e.startNs < g.toNs)
                    std::fprintf(stderr, " [+%.1f %s ev%d %.1f ms]", msBetween(g.fromNs, e.startNs), e.receiver.constData(),
                                 e.type, double(e.ns) / 1e6);
            }
            std::fprintf(stderr, "\n");
        }
        // The events' total by kind, over the sweep.
        QHash<QByteArray, std::pair<int, qint64>> kinds;
        for (const TimedApplication::Event &e : m_app.events) {
            auto &k = kinds[e.receiver + " ev" + QByteArray::number(e.type)];
            ++k.first;
            k.second += e.ns;
        }
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
            std::fprintf(stderr, "  %s: %d over 1 ms, %.1f ms in all\n", it.key().constData(), it->first,
                         double(it->second) / 1e6);
    }

private:
    struct Gap {
        qint64 fromNs, toNs;
        int step;
    };
    TimedApplication &m_app;
    QTimer m_ticker;
    qint64 m_lastNs = 0;
    int m_step = 0;
    std::vector<Gap> m_gaps;
};

} // namespace

int main(int argc, char **argv)
{
    AppShell::prepareProcess();
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-player"));
    g_startNs = steadyNs();
    TimedApplication app(argc, argv);
    AppShell::configureToolkit();
    setLogStream(nullptr);
    qInstallMessageHandler(countMessage);

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Xtream server address."), QStringLiteral("URL"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Account user name."), QStringLiteral("NAME"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Account password."), QStringLiteral("PW"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The data folder (store, guide cache)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption now(QStringLiteral("now"), QStringLiteral("Product time at the start (ISO 8601)."),
                                 QStringLiteral("TIME"));
    const QCommandLineOption import(QStringLiteral("import"), QStringLiteral("Only fill the guide's cache."));
    const QCommandLineOption liveFile(QStringLiteral("live"), QStringLiteral("The live list's JSON file (--import)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption repeatMs(QStringLiteral("repeat-ms"), QStringLiteral("Key repeat interval."),
                                      QStringLiteral("MS"), QStringLiteral("33"));
    const QCommandLineOption reopen(QStringLiteral("reopen"), QStringLiteral("Opens after the first."),
                                    QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption settle(QStringLiteral("settle"), QStringLiteral("Seconds before memory is read."),
                                    QStringLiteral("S"), QStringLiteral("6"));
    const QCommandLineOption gaps(QStringLiteral("gaps"),
                                  QStringLiteral("Print each UI-thread gap over 16 ms of the sweeps with its events."));
    options.addOptions({server, user, password, data, now, import, liveFile, repeatMs, reopen, settle, gaps});
    options.process(app);
    if (!options.isSet(server) || !options.isSet(user) || !options.isSet(password) || !options.isSet(data) ||
        !options.isSet(now) || (options.isSet(import) && !options.isSet(liveFile))) {
        std::fprintf(stderr, "--server, --user, --password, --data and --now are needed (see --help)\n");
        return 2;
    }
    const QDateTime start = QDateTime::fromString(options.value(now), Qt::ISODate);
    if (!start.isValid()) {
        std::fprintf(stderr, "--now: not an ISO 8601 time: %s\n", qPrintable(options.value(now)));
        return 2;
    }
    bench::ShiftedClock clock(start.toMSecsSinceEpoch());
    ClockOverride useClock(&clock);
    const QString dataDir = QDir(options.value(data)).absolutePath();
    QDir().mkpath(dataDir);
    if (options.isSet(import))
        return importGuide(options.value(server), options.value(user), options.value(password), dataDir,
                           options.value(liveFile));

    const int repeat = std::max(1, options.value(repeatMs).toInt());
    const bool traceGaps = options.isSet(gaps);
    g_printMessages = traceGaps;
    if (traceGaps) // the QML collector's runs, with QV4_MM_STATS=1
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.*=true"));
    GapTrace trace(app);
    const int settleMs = std::max(0, options.value(settle).toInt()) * 1000;

    PreferencesStore store(dataDir + QStringLiteral("/preferences.sqlite"));
    PreferencesStore::setInstance(&store);
    const QString approval =
        QStringLiteral(R"({"success":true,"is_approved":true,"xtream_config":{"server":"%1","username":"%2","password":"%3",)"
                       R"("playlist_type":"xtream"},"provider":{"provider_name":"Bench TV","primary_color":"#1E88E5"}})")
            .arg(options.value(server), options.value(user), options.value(password));

    int warnings = 0;
    {
        ImageCacheFactory images(dataDir + QStringLiteral("/images"));
        QQmlApplicationEngine engine;
        images.install(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError> &list) {
            warnings += int(list.size());
        });
        QQmlComponent component(&engine);
        component.setData(kWindowQml, QUrl(QStringLiteral("qrc:/Zelmora/bench/GuideViewBench.qml")));
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("approvalJson"), approval}}));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        if (!window) {
            for (const QQmlError &e : component.errors())
                std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            return 1;
        }
        auto *screen = root->property("screen").value<QObject *>();
        auto *state = screen ? qobject_cast<PlayerScreenState *>(screen->property("screenState").value<QObject *>()) : nullptr;
        if (!state) {
            std::fprintf(stderr, "no screen state\n");
            return 1;
        }
        GuideGridUnit *grid = state->guideGrid();
        FrameLog frames(window);
        // The keyboard goes to the active window (shortcuts need it).
        window->requestActivate();
        if (!spinUntil([&] { return window->isActive(); }, 10'000))
            std::fprintf(stderr, "the window did not become active\n");

        // The main screen with the live list read.
        const auto liveCount = [&] {
            const content::ContentListPtr live = state->browsing().allContent(content::kLive);
            return live ? int(live->items.size()) : 0;
        };
        if (!spinUntil([&] { return liveCount() > 0 && !state->browsing().isLoading() && !frames.frames().empty(); },
                       120'000)) {
            std::fprintf(stderr, "the main screen did not show the live list\n");
            return 1;
        }
        spinFor(settleMs);
        const int channels = liveCount();
        std::printf("screen: %d live channels, %s render loop, key repeat every %d ms\n", channels,
                    frames.renderThread() ? "threaded" : "basic (UI thread)", repeat);

        const qint64 beforeKb = bench::statusKb("VmRSS");
        bench::PeakMeter peak;
        peak.begin();
        bench::StallMeter stalls;
        int step = 0;

        // G: until the grid is in a swapped frame.
        const auto openGuide = [&](double *handledMs) -> double {
            ++step;
            stalls.begin();
            const qint64 at = steadyNs();
            press(window, Qt::Key_G, QStringLiteral("g"));
            release(window, Qt::Key_G, QStringLiteral("g"));
            QQuickItem *list = nullptr;
            spinUntil([&] {
                list = findItem(window->contentItem(), QStringLiteral("guideGrid"));
                return list && list->isVisible();
            }, 30'000);
            *handledMs = msBetween(at, steadyNs());
            frames.applied(step);
            window->update();
            spinUntil([&] { return frames.swappedStep(step); }, 30'000);
            const auto all = frames.frames();
            const auto it = std::find_if(all.begin(), all.end(), [&](const FrameLog::Frame &f) { return f.step >= step; });
            stalls.end();
            return it == all.end() ? -1 : msBetween(at, it->swappedNs);
        };
        double handled = 0;
        const double firstOpen = openGuide(&handled);
        const qint64 openStall = stalls.longestMs();
        std::printf("open: %.1f ms to the grid's first frame (key handled in %.1f ms), UI stall %lld ms, %d rows\n",
                    firstOpen, handled, static_cast<long long>(openStall), grid->channels()->rowCount());
        std::fflush(stdout);
        spinFor(1000);

        // Down from the first channel to the last.
        const auto report = [](const Sweep &s) {
            std::printf("%s: %d steps in %lld ms, key to frame median %.1f ms, p99 %.1f ms, max %.1f ms, "
                        "%d over 16.7 ms, %d not drawn, %d frames, UI stall %lld ms (%d gaps over 16 ms)\n",
                        s.name, s.steps, static_cast<long long>(s.wallMs), s.medianMs, s.p99Ms, s.maxMs, s.overFrame,
                        s.notDrawn, s.frames, static_cast<long long>(s.stallMs), s.stallsOverFrame);
            std::fflush(stdout);
        };
        const auto sweep = [&](const char *name, Qt::Key key, int maxSteps) {
            int lastRow = grid->focusedRow();
            double lastTime = grid->focusTimeMs();
            double lastId = grid->focusedIdValue();
            const int first = step + 1;
            QElapsedTimer wall;
            wall.start();
            stalls.begin();
            if (traceGaps)
                trace.begin();
            const std::vector<qint64> keys = hold(window, frames, key, first, maxSteps, repeat, [&] {
                trace.step();
                const bool moved = grid->focusedRow() != lastRow || grid->focusTimeMs() != lastTime ||
                                   grid->focusedIdValue() != lastId;
                lastRow = grid->focusedRow();
                lastTime = grid->focusTimeMs();
                lastId = grid->focusedIdValue();
                return moved;
            });
            step = first + int(keys.size()) - 1;
            spinUntil([&] { return frames.swappedStep(step); }, 5000);
            stalls.end();
            if (traceGaps)
                trace.end(name);
            Sweep s = analyse(name, keys, first, frames.frames());
            s.wallMs = wall.elapsed();
            s.stallMs = stalls.longestMs();
            s.stallsOverFrame = stalls.gapsOverFrame();
            report(s);
            return s;
        };
        grid->focusAt(0, grid->focusTimeMs());
        spinFor(500);
        sweep("down", Qt::Key_Down, std::max(1, grid->channels()->rowCount() - 1));
        const bool lastRow = grid->focusedRow() == grid->channels()->rowCount() - 1;
        sweep("right", Qt::Key_Right, 20'000);
        const QDateTime reached = QDateTime::fromMSecsSinceEpoch(qint64(grid->focusTimeMs())).toUTC();
        std::printf("reached: row %d of %d%s, %s (%.1f days after the start)\n", grid->focusedRow() + 1,
                    grid->channels()->rowCount(), lastRow ? "" : " (Down stopped early)",
                    qPrintable(reached.toString(Qt::ISODate)),
                    (grid->focusTimeMs() - double(start.toMSecsSinceEpoch())) / 86'400'000.0);

        spinFor(settleMs);
        const qint64 openKb = bench::statusKb("VmRSS");
        const qint64 peakKb = peak.end();
        std::printf("memory: resident %.1f MB before the guide, %.1f MB with it open and scrolled end to end "
                    "(%+.1f MB), peak %+.1f MB%s\n",
                    mb(beforeKb), mb(openKb), mb(openKb - beforeKb), mb(peakKb - beforeKb),
                    peak.sampled() ? " (sampled)" : "");

        // Esc, then G again.
        std::vector<double> reopens;
        for (int i = 0; i < options.value(reopen).toInt(); ++i) {
            press(window, Qt::Key_Escape);
            release(window, Qt::Key_Escape);
            if (!spinUntil([&] { return !grid->isOpen(); }, 5000)) {
                std::fprintf(stderr, "Esc did not close the guide\n");
                return 1;
            }
            spinFor(1000);
            double h = 0;
            reopens.push_back(openGuide(&h));
            std::printf("reopen %d: %.1f ms to the grid's first frame (key handled in %.1f ms), UI stall %lld ms\n",
                        i + 1, reopens.back(), h, static_cast<long long>(stalls.longestMs()));
            spinFor(500);
        }
        std::printf("QML warnings: %d, Qt messages: %d\n", warnings, g_qtMessages.load());
        std::fflush(stdout);
        state->dispose();
    }
    PreferencesStore::setInstance(nullptr);
    return 0;
}
