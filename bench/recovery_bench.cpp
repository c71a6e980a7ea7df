// Recovery of streams after their first frame, with the real engine headless
// (vo=null, ao=null) driven by the main screen's state (PlaybackUnit), against
// zelmora-devserver in a child process (an HLS channel, one connection per
// account) whose faults are set through its admin address while it runs:
//  1. one cut connection (drop) with the server up, live MPEG-TS and live HLS:
//     from the cut (the server's "conexão cortada") until the video moves again;
//  2. the server away for 20 s (down:20) during live TS: from its return until
//     the video moves again;
//  3. a live TS stream that stops sending (stall:0): from the last byte until
//     the state is reconnecting, then from clearing the fault until moving video;
//  4. a movie whose connection is cut 30 s after its request (drop:30, 60 s clip):
//     where it plays again from;
//  5. many drops in one live session: crashes, resident memory, threads, fds;
//  6. zaps between two live channels on a one-connection account: streams the
//     server refused;
//  7. a live channel whose every answer stops after 64 KiB (truncate):
//     connections per second the server saw, and what the state showed;
//  8. closing during a start whose server never answers (hang): from
//     stopPlayer() until the player area is idle, and no attempt after it.
// Real time throughout; every wait has a limit.
//
//   BUILD/bench/recovery_bench [--runs=N] [--slow-runs=N] [--drops=N] [--zaps=N] [--only=1,2,...]
//
// ZELMORA_BENCH_ECHO_LOG=1 echoes the player's log lines (stamped in ms) to stderr.

#include "bench_data.h"
#include "bench_spin.h"
#include "core/log.h"
#include "media/mpv_player.h"
#include "player_screen_state.h"
#include "services/xtream_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Longer than the movie case's cut at 30 s.
constexpr int kClipSeconds = 60;
// The same pair goes to the server's command line in DevServer and to the XtreamService in
// makeState(), so the two ends agree on the account.
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pass");

QElapsedTimer g_clock; // every time below is on this clock, in ms

// g_clock must be started before the first call; main() does so before it builds DevServer, whose
// constructor already stamps log lines through poll().
qint64 now() { return g_clock.elapsed(); }

using bench::spinFor;
using bench::spinUntil;

// Takes the vector by value because it sorts it, so the caller's run order is kept. An empty
// vector gives -1.
template <typename T>
double medianOf(std::vector<T> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // With an even count the two middle items are averaged: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and
    // gives (2 + 3) / 2 = 2.5. With an odd count it is the middle item itself.
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

// One line of the table: median, min and max of the runs that gave a figure.
struct Figure {
    // Also the key by which figure() finds the row again, so two rows cannot share a name.
    QString name;
    QString goal;
    std::vector<double> values;
    // Runs that gave no figure; they add nothing to values, so they do not pull the median.
    int failed = 0;
    // Printed straight after the goal with no separator, which is why the texts put here start
    // with a space.
    QString note;
};
std::deque<Figure> g_table; // references to its items stay valid

// Finds the row by name or appends it, so the table keeps the order in which the cases first asked
// for their rows. For a row that exists already the goal passed in is ignored.
Figure &figure(const QString &name, const QString &goal)
{
    for (Figure &f : g_table)
        if (f.name == name)
            return f;
    // A deque's push_back leaves references to older items intact; the cases hold several Figure
    // references at once while later calls add rows, which a vector would break.
    g_table.push_back({name, goal, {}, 0, {}});
    return g_table.back();
}

// zelmora-devserver on a free port; its output goes to a file read every 10 ms,
// each line stamped when it was read.
class DevServer {
public:
    // Blocks until the server has printed its port and its catalogue is loaded; on a failed start
    // it ends the process through fail() instead of returning a half-built object.
    explicit DevServer(const QStringList &extraArgs)
    {
        // Port 0 leaves the choice of port to the system; the real number is read back from the
        // server's log below. The data directory is also where the logs and catalogue.json are
        // looked for.
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--data-dir"), m_dir.path(),
                         QStringLiteral("--media-dir"), QStringLiteral(ZELMORA_BENCH_MEDIA_DIR),
                         QStringLiteral("--clip-seconds"), QString::number(kClipSeconds),
                         QStringLiteral("--xtream-user"), kUser,
                         QStringLiteral("--xtream-password"), kPassword};
        args += extraArgs;
        m_logPath = m_dir.filePath(QStringLiteral("server.log"));
        m_process.setStandardOutputFile(m_logPath);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
        m_process.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), args);
        if (!m_process.waitForStarted(10'000))
            fail("could not start " ZELMORA_DEVSERVER_BIN);
        // The limit is ten minutes, and a server that exits early ends the wait at once through
        // the state check.
        QElapsedTimer waited;
        waited.start();
        while (m_port == 0) {
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > 600'000)
                fail("the server did not start");
            // m_poller is not running yet, so the log is read by calling poll() directly between
            // short sleeps.
            QThread::msleep(20);
            poll();
            for (const Line &l : m_lines) {
                const QString listening = QStringLiteral("listening on http://127.0.0.1:");
                const QString admin = QStringLiteral("admin?token=");
                // Keeps what follows the marker up to the end of the line, so a line ending in
                // "admin?token=abc" gives "abc".
                if (const qsizetype at = l.text.indexOf(admin); at >= 0)
                    m_token = l.text.mid(at + admin.size()).trimmed();
                // The port has to be the last thing on its line: toInt() gives 0 for text with
                // anything more in it, and 0 keeps the loop waiting.
                if (const qsizetype at = l.text.indexOf(listening); at >= 0)
                    m_port = l.text.mid(at + listening.size()).trimmed().toInt();
            }
        }
        QFile catalogue(m_dir.filePath(QStringLiteral("catalogue.json")));
        if (!catalogue.open(QIODevice::ReadOnly))
            fail("no catalogue.json");
        // A malformed file or a missing key throws here, and nothing in the program catches it, so
        // the bench ends at once.
        const auto json = nlohmann::json::parse(catalogue.readAll().toStdString());
        const auto &movie = json.at("movies").at(0);
        m_movie.id = m_movie.streamId = QString::number(movie.at("stream_id").get<qint64>());
        m_movie.name = QString::fromStdString(movie.at("name").get<std::string>());
        // Two channels are needed: zapCase() moves back and forth between them and hangCase()
        // alternates them by run number.
        for (int i = 0; i < 2; ++i) {
            const auto &c = json.at("channels").at(i);
            Channel channel;
            // emplace() returns the value it has just stored, so id and streamId get the same text
            // in one step.
            channel.id = channel.streamId.emplace(QString::number(c.at("stream_id").get<qint64>()));
            channel.name = QString::fromStdString(c.at("name").get<std::string>());
            m_channels.push_back(std::move(channel));
        }
        // The HLS channel is not looked up in the catalogue; its id and name are fixed here and
        // have to match what the server offers under --hls-channel, which main() passes.
        m_hls.id = m_hls.streamId.emplace(QStringLiteral("9001"));
        m_hls.name = QStringLiteral("Zelmora HLS Ao Vivo");
        m_poller.setInterval(10);
        // From here on new lines arrive only while the event loop runs, so code that waits for the
        // server has to spin the loop and not sleep.
        QObject::connect(&m_poller, &QTimer::timeout, [this] { poll(); });
        m_poller.start();
    }
    // Asks the server to end, then kills it if it is still there after 10 s. This runs before the
    // members are destroyed, so the process is gone before m_dir removes the directory it writes
    // to.
    ~DevServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    // The stamp is the time of reading, so it can lag the server's write by a poll interval, or by
    // longer when the event loop was busy.
    struct Line {
        qint64 at;
        QString text;
    };
    // Reads only what was added since the last call. The end of an unfinished line stays in
    // m_pending: "abc\nde" yields the line "abc" and keeps "de", and a later "f\n" completes it to
    // "def".
    void poll()
    {
        QFile f(m_logPath);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_read))
            return;
        m_pending += f.readAll();
        m_read = f.pos();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            // Decoding waits for the whole line, so a multi-byte UTF-8 character split between two
            // reads is not damaged; the accented texts the cases search for depend on that.
            m_lines.push_back({now(), QString::fromUtf8(m_pending.left(nl))});
            m_pending.remove(0, nl + 1);
        }
    }
    // Taken before a fault is set and passed on as `from`, so that lines of earlier runs are not
    // matched.
    int lineCount() const { return int(m_lines.size()); }
    // Lines from index `from` on holding `text`.
    std::vector<Line> find(const QString &text, int from = 0) const
    {
        // The line at index `from` is included; with `from` taken from lineCount() that is the
        // first line read afterwards.
        std::vector<Line> out;
        for (size_t i = size_t(std::max(0, from)); i < m_lines.size(); ++i)
            if (m_lines[i].text.contains(text))
                out.push_back(m_lines[i]);
        return out;
    }
    // Waits for a line holding text after index from; its time, or -1.
    qint64 waitFor(const QString &text, int from, int limitMs)
    {
        qint64 at = -1;
        // A matching line that was read before the wait began counts too, and the result is that
        // line's own stamp, not the moment the wait noticed it.
        spinUntil([&] {
            const auto found = find(text, from);
            if (!found.empty())
                at = found.front().at;
            return at >= 0;
        }, limitMs);
        return at;
    }

    // Every request carries clear=1, so the list given replaces the faults set before and an empty
    // list just ends them. It spins the event loop while waiting, so log lines and player events
    // go on arriving during the call.
    bool setFaults(const QStringList &faults)
    {
        QNetworkAccessManager net;
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), m_token);
        form.addQueryItem(QStringLiteral("clear"), QStringLiteral("1"));
        for (const QString &f : faults)
            form.addQueryItem(QStringLiteral("fault"), f);
        QNetworkRequest request(QUrl(baseUrl() + QStringLiteral("/admin/faults")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = net.post(request, form.query(QUrl::FullyEncoded).toUtf8());
        spinUntil([reply] { return reply->isFinished(); }, 10'000);
        // The body is checked as well as the network error, since a request can be answered
        // without the faults having been accepted.
        const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                        reply->readAll().contains("\"success\":true");
        reply->deleteLater();
        // The cases do not look at the result, so this line in the output is what tells that a run
        // went on without the faults it asked for.
        if (!ok)
            std::printf("server: faults [%s] not set\n", qPrintable(faults.join(QLatin1Char(' '))));
        return ok;
    }

    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    const std::vector<Channel> &channels() const { return m_channels; }
    const Channel &hls() const { return m_hls; }
    const VodItem &movie() const { return m_movie; }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    // Shows the server's stderr, which otherwise goes only to a file in the temporary directory,
    // then exits with code 2. Only the constructor calls it.
    [[noreturn]] void fail(const char *what)
    {
        std::fprintf(stderr, "devserver: %s\n", what);
        QFile err(m_dir.filePath(QStringLiteral("server.err")));
        if (err.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", err.readAll().constData());
        std::exit(2);
    }

    // Declared first and so destroyed last: the process and the poller that use files in it are
    // gone by then.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_logPath;
    // Byte offset in the log file up to which poll() has read.
    qint64 m_read = 0;
    QByteArray m_pending;
    // Only ever appended to, so an index from lineCount() stays valid for the whole run.
    std::vector<Line> m_lines;
    QTimer m_poller;
    // 0 means not known yet; the constructor loops on it.
    int m_port = 0;
    QString m_token;
    std::vector<Channel> m_channels;
    Channel m_hls;
    VodItem m_movie;
};

// Not an owner: it points at the DevServer in main(), which sets it before makeState() and the
// cases use it.
DevServer *g_server = nullptr;

// The product's own log lines of a recovery, stamped as they come.
struct Marks {
    std::vector<qint64> reconnecting; // "🔄 Reconectando"
    std::vector<qint64> reconnected;  // "✅ Reconectado após"
    std::vector<qint64> playing;      // "✅ Reproduzindo"
};
// Filled by the log sink in main() and never emptied. A case notes a vector's size before its
// fault, and the entry at that index is then the first mark the fault caused.
Marks g_marks;

// The local ports of this process's TCP connections to the server (an
// attempt opens a new one).
std::set<int> clientPorts()
{
    std::set<int> out;
    QFile f(QStringLiteral("/proc/self/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    for (const QByteArray &line : all.split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // Drops the heading, whose second column has no colon, and the empty piece after the last
        // newline.
        if (cols.size() < 4 || !cols[1].contains(':'))
            continue;
        // Addresses are written as hexadecimal address:port, so "0100007F:1F90" gives 0x1F90 =
        // 8080.
        const int local = cols[1].split(':').value(1).toInt(nullptr, 16);
        const int remote = cols[2].split(':').value(1).toInt(nullptr, 16);
        // On loopback each connection has a row for each end. Testing the remote port keeps the
        // client's row and leaves out the server's, where that port is the local one.
        if (remote == g_server->port())
            out.insert(local);
    }
    return out;
}

// Reads a field the kernel gives in kB and returns it in MB; -1 when the file cannot be read or
// has no such field.
double statusMb(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the match exact, so a name that is only the beginning of a longer one does
    // not match it.
    const QByteArray key = QByteArray(name) + ':';
    // "VmRSS:   20480 kB" leaves "20480 kB" after the key and the trim; the first word divided by
    // 1024 gives 20.0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Errors end the count instead of throwing, so a directory that cannot be opened gives 0. On
// /proc/self/fd the descriptor opened for the listing is counted too; it is there in every count
// and cancels out in a comparison.
int countEntries(const char *dir)
{
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// The main screen's state with the server's two TS channels and its HLS
// channel in the list on screen.
std::unique_ptr<PlayerScreenState> makeState()
{
    auto state = std::make_unique<PlayerScreenState>();
    state->browsing().setPlaylistService(std::make_shared<XtreamService>(g_server->baseUrl(), kUser, kPassword));
    // Only the two catalogue channels go into the list, so zap() moves between these two;
    // dropCase() plays the HLS channel directly, without the list.
    std::vector<Channel> channels = g_server->channels();
    state->browsing().setAllContent(content::kLive, content::ContentList::from(channels));
    return state;
}

void closeState(std::unique_ptr<PlayerScreenState> &state)
{
    // The order matters: stop, let the event loop handle what the stop set off, destroy the state,
    // and only then wait (at most 30 s) for the engine teardowns that this started. The caller's
    // pointer is null afterwards.
    state->playback().stopPlayer();
    spinFor(300);
    state.reset();
    media::MpvHandle::waitForTeardowns(30'000);
}

// Plays item from scratch and waits until its position moves past 1 s.
bool playFresh(PlayerScreenState &state, const ContentItem &item)
{
    // The old player has to be gone before the new start, or its position could satisfy the check
    // at the end; the account also allows only one connection at a time.
    state.playback().stopPlayer();
    spinUntil([&] { return !state.playback().videoController(); }, 5'000);
    spinFor(200);
    state.playback().playContent(item);
    // All of it must hold together: an active player, no recovery under way and more than 1 s
    // played, so a picture that only just opened does not count. False after 60 s.
    return spinUntil([&] {
        MediaPlayer *p = state.playback().videoController();
        return state.playback().hasActivePlayer() && p && !state.playback().isReconnecting() && p->positionMs() > 1'000;
    }, 60'000);
}

// After a loss: the first time the position moves on once the state's
// recovery had its first frame; -1 when not within limitMs. *reopens: the
// reconnect lines seen since reconnectingBefore.
qint64 waitMovingAfterRecovery(PlayerScreenState &state, size_t reconnectedBefore, int limitMs)
{
    // The two waits below share one limit: with 60000 ms and a recovery that took 2000, 58000 are
    // left for the position to move.
    const qint64 deadline = now() + limitMs;
    // The count of reconnected marks must have grown past the caller's, so a player that has not
    // yet noticed the loss is not taken for a recovered one.
    if (!spinUntil([&] {
            return g_marks.reconnected.size() > reconnectedBefore && !state.playback().isReconnecting() && state.playback().videoController();
        }, limitMs))
        return -1;
    // Fetched only after the recovery, since the controller may be another object than before the
    // loss.
    MediaPlayer *p = state.playback().videoController();
    const qint64 from = p->positionMs();
    qint64 moved = -1;
    spinUntil([&] {
        // The pointer is compared before it is used: a controller that was replaced may be deleted
        // already. This ends the wait with moved still -1, which the caller counts as a failure.
        if (state.playback().videoController() != p)
            return true;
        if (p->positionMs() > from)
            moved = now();
        // The first wait may have used up the whole limit; at least 1 ms keeps the argument
        // positive.
        return moved >= 0;
    }, int(std::max<qint64>(1, deadline - now())));
    return moved;
}

// The longest time the current player's position stood still, sampled
// every 10 ms from begin() on.
class StillMeter {
public:
    // Measuring starts at construction and goes on until the object is destroyed; the state has to
    // outlive it.
    explicit StillMeter(PlayerScreenState &state)
        : m_state(state)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            MediaPlayer *p = m_state.playback().videoController();
            // No player counts as position -1, so the time without one is a still stretch of its
            // own: 300 ms frozen at 5000 and then 900 ms with no player give 900, not 1200.
            const qint64 pos = p ? p->positionMs() : -1;
            if (pos != m_pos) {
                m_pos = pos;
                m_since = now();
            }
            // Updated on every tick, so a stretch that is still going on is included and longest()
            // can be read at any time.
            m_longest = std::max(m_longest, now() - m_since);
        });
        m_since = now();
        m_tick.start();
    }
    qint64 longest() const { return m_longest; }

private:
    PlayerScreenState &m_state;
    QTimer m_tick;
    // Neither a real position nor the -1 for no player, so the first tick always registers a
    // change and starts the count afresh.
    qint64 m_pos = -2;
    qint64 m_since = 0;
    qint64 m_longest = 0;
};

// ---------------------------------------------------------------------------

// 1. One drop with the server up.
void dropCase(PlayerScreenState &state, bool hls, int runs)
{
    Figure &total = figure(hls ? "1 drop, live HLS: cut -> moving (ms)" : "1 drop, live TS: cut -> moving (ms)",
                           QStringLiteral("<= 2000"));
    Figure &loss = figure(hls ? "1   HLS: cut -> reconnecting (ms)" : "1   TS: cut -> reconnecting (ms)", QString());
    Figure &back = figure(hls ? "1   HLS: reconnecting -> moving (ms)" : "1   TS: reconnecting -> moving (ms)", QString());
    Figure &still = figure(hls ? "1   HLS: longest still picture from the cut (ms)" : "1   TS: longest still picture from the cut (ms)",
                           QString());
    const ContentItem item = hls ? ContentItem(g_server->hls()) : ContentItem(g_server->channels()[0]);
    // Runs the engine got through without a reconnect; they are neither values nor failures and
    // show up only in the note, so n plus failed can be less than the number of runs.
    int bridged = 0;
    std::vector<double> bridgedGap;
    for (int r = 0; r < runs; ++r) {
        if (!playFresh(state, item)) {
            ++total.failed;
            continue;
        }
        spinFor(1'000);
        // These counts are taken before the fault is set, because setFaults() spins the event loop
        // and the cut or the first log marks may already arrive during that call.
        const int from = g_server->lineCount();
        const size_t reconnectingBefore = g_marks.reconnecting.size();
        const size_t reconnectedBefore = g_marks.reconnected.size();
        StillMeter meter(state);
        g_server->setFaults({QStringLiteral("/live=drop:0")});
        // The fault is taken off as soon as the cut is seen, or else the reconnect would be cut as
        // well. It is cleared before the check for a missing cut, so the next run starts without
        // it either way.
        const qint64 cut = g_server->waitFor(QStringLiteral("conexão cortada"), from, 15'000);
        g_server->setFaults({});
        if (cut < 0) {
            ++total.failed;
            total.note += QStringLiteral(" run %1: no cut;").arg(r);
            continue;
        }
        // A recovery, or (HLS) the engine bridging the cut by itself: then
        // the longest time the position stood still in the next 10 s.
        MediaPlayer *p = state.playback().videoController();
        qint64 lastPos = p ? p->positionMs() : 0, lastMove = now(), longest = 0;
        // Ends at the first new reconnecting mark; until then it records the longest gap between
        // two changes of position. Ten seconds without a mark mean that the cut was bridged.
        const bool recovering = spinUntil([&] {
            if (g_marks.reconnecting.size() > reconnectingBefore)
                return true;
            // p is used only while it is still the current controller.
            if (p && state.playback().videoController() == p && p->positionMs() != lastPos) {
                longest = std::max(longest, now() - lastMove);
                lastPos = p->positionMs();
                lastMove = now();
            }
            return false;
        }, 10'000);
        if (!recovering) {
            ++bridged;
            // The gap still open when the wait ended counts too: with a longest of 400 ms and the
            // last move 1200 ms ago the result is 1200.
            bridgedGap.push_back(double(std::max(longest, now() - lastMove)));
            continue;
        }
        // Uses the count from before the cut, so a recovery that is already complete by now is
        // still recognised.
        const qint64 moved = waitMovingAfterRecovery(state, reconnectedBefore, 60'000);
        if (moved < 0) {
            ++total.failed;
            total.note += QStringLiteral(" run %1: not moving within 60 s;").arg(r);
            continue;
        }
        // The total is the sum of the two parts below: cut at 10000, reconnecting at 10300 and
        // moving at 11500 give 1500 = 300 + 1200.
        total.values.push_back(double(moved - cut));
        still.values.push_back(double(meter.longest()));
        loss.values.push_back(double(g_marks.reconnecting[reconnectingBefore] - cut));
        back.values.push_back(double(moved - g_marks.reconnecting[reconnectingBefore]));
    }
    if (bridged > 0)
        total.note += QStringLiteral(" %1 of %2 runs bridged by the engine without a reconnect, longest still "
                                     "position %3 ms (median);")
                          .arg(bridged).arg(runs).arg(medianOf(bridgedGap));
}

// 2. The server away for 20 s.
void downCase(PlayerScreenState &state, int runs)
{
    Figure &f = figure("2 down:20, live TS: server back -> moving (ms)", QStringLiteral("<= 2000"));
    Figure &loss = figure("2   fault set -> reconnecting (ms)", QString());
    Figure &tries = figure("2   reconnect attempts until back", QString());
    for (int r = 0; r < runs; ++r) {
        if (!playFresh(state, g_server->channels()[0])) {
            ++f.failed;
            continue;
        }
        spinFor(1'000);
        const size_t reconnectingBefore = g_marks.reconnecting.size();
        const size_t reconnectedBefore = g_marks.reconnected.size();
        const qint64 set = now();
        g_server->setFaults({QStringLiteral("*=down:20")});
        // The server's return is reckoned, not observed: 20 s after the moment just before the
        // request was sent. The time the request took is therefore part of the figure.
        const qint64 up = set + 20'000;
        // The limit includes the 20 s of absence, which leaves about 70 s for the recovery itself.
        const qint64 moved = waitMovingAfterRecovery(state, reconnectedBefore, 90'000);
        g_server->setFaults({});
        // The second test guards the index into the reconnecting marks below.
        if (moved < 0 || g_marks.reconnecting.size() <= reconnectingBefore) {
            ++f.failed;
            continue;
        }
        f.values.push_back(double(moved - up));
        loss.values.push_back(double(g_marks.reconnecting[reconnectingBefore] - set));
        // One mark is logged per attempt, so 4 marks before and 9 after mean 5 attempts.
        tries.values.push_back(double(g_marks.reconnecting.size() - reconnectingBefore));
    }
}

// 3. A stall: no more bytes on an open connection.
void stallCase(PlayerScreenState &state, int runs)
{
    Figure &seen = figure("3 stall:0, live TS: last byte -> isReconnecting (ms)", QStringLiteral("<= 7000"));
    Figure &back = figure("3   fault cleared -> moving (ms)", QStringLiteral("<= 2000"));
    for (int r = 0; r < runs; ++r) {
        if (!playFresh(state, g_server->channels()[0])) {
            ++seen.failed;
            continue;
        }
        spinFor(1'000);
        const size_t reconnectedBefore = g_marks.reconnected.size();
        // Stands in for the time of the last byte; it is taken before the request, so the figure
        // includes the time the request took.
        const qint64 set = now();
        g_server->setFaults({QStringLiteral("/live=stall:0")});
        // Watches the state itself and not the log marks, since what is measured is when the state
        // turns to reconnecting.
        if (!spinUntil([&] { return state.playback().isReconnecting(); }, 30'000)) {
            ++seen.failed;
            g_server->setFaults({});
            continue;
        }
        seen.values.push_back(double(now() - set));
        const qint64 cleared = now();
        g_server->setFaults({});
        const qint64 moved = waitMovingAfterRecovery(state, reconnectedBefore, 60'000);
        // The detection time is already recorded, so a recovery that fails counts only against the
        // second row.
        if (moved < 0)
            ++back.failed;
        else
            back.values.push_back(double(moved - cleared));
    }
}

// 4. A movie whose connection is cut 30 s after its request (drop:30, set
// before it starts, taken off after the cut). On loopback the engine may have
// read the whole clip by then: the run says so.
void movieCase(PlayerScreenState &state, int runs)
{
    Figure &f = figure("4 movie, drop:30 at start: plays again from (s)", QStringLiteral("30 +- 2"));
    Figure &at = figure("4   position at the cut (s)", QString());
    for (int r = 0; r < runs; ++r) {
        // playFresh() does not fit here: the fault has to be set before the movie is requested,
        // and playFresh() would wait for playback.
        state.playback().stopPlayer();
        spinUntil([&] { return !state.playback().videoController(); }, 5'000);
        spinFor(300);
        const size_t reconnectingBefore = g_marks.reconnecting.size();
        const size_t reconnectedBefore = g_marks.reconnected.size();
        const int from = g_server->lineCount();
        g_server->setFaults({QStringLiteral("/movie=drop:30")});
        state.playback().playContent(g_server->movie());
        // 40 s leaves a margin over the 30 s after which the cut is due.
        const qint64 cut = g_server->waitFor(QStringLiteral("conexão cortada"), from, 40'000);
        g_server->setFaults({});
        MediaPlayer *p = state.playback().videoController();
        const double posAtCut = p ? double(p->positionMs()) / 1000.0 : -1;
        if (cut < 0) {
            ++f.failed;
            f.note += QStringLiteral(" run %1: no cut within 40 s (the clip was sent whole), at %2 s;").arg(r).arg(posAtCut);
            continue;
        }
        at.values.push_back(posAtCut);
        // The player can go on with what it has already read after the cut, so the loss may be
        // noticed much later than it happened.
        if (!spinUntil([&] { return g_marks.reconnecting.size() > reconnectingBefore; }, 40'000)) {
            ++f.failed;
            p = state.playback().videoController();
            f.note += QStringLiteral(" run %1: cut at %2 s, no loss reported, now at %3 s;")
                          .arg(r).arg(posAtCut).arg(p ? double(p->positionMs()) / 1000.0 : -1);
            continue;
        }
        if (!spinUntil([&] {
                return g_marks.reconnected.size() > reconnectedBefore && !state.playback().isReconnecting() &&
                       state.playback().videoController();
            }, 60'000)) {
            ++f.failed;
            continue;
        }
        p = state.playback().videoController();
        const qint64 again = p->positionMs();
        // Waits for the position to advance, so the figure comes from a playing picture; after 5 s
        // it takes the position as it stands.
        spinUntil([&] { return state.playback().videoController() != p || p->positionMs() > again; }, 5'000);
        // When the controller was replaced meanwhile, p is not touched and the position read
        // before is used. Milliseconds become seconds: 31200 gives 31.2.
        f.values.push_back(double(state.playback().videoController() == p ? p->positionMs() : again) / 1000.0);
    }
}

// 5. Many drops in one live session.
void soakCase(PlayerScreenState &state, int drops)
{
    Figure &f = figure(QStringLiteral("5 %1 drops in one live session: recovered").arg(drops), QStringLiteral("all"));
    Figure &rss = figure("5   VmRSS growth (MB)", QStringLiteral("<= 10"));
    Figure &thr = figure("5   threads before -> after", QStringLiteral("flat"));
    Figure &fds = figure("5   fds before -> after", QStringLiteral("flat"));
    Figure &each = figure("5   cut -> moving per drop (ms)", QString());
    if (!playFresh(state, g_server->channels()[0])) {
        ++f.failed;
        return;
    }
    // The baseline is taken after 2 s of steady play, so that what the start itself allocates does
    // not count as growth. The same pause comes before the final figures.
    spinFor(2'000);
    const double rss0 = statusMb("VmRSS");
    const int threads0 = countEntries("/proc/self/task");
    const int fds0 = countEntries("/proc/self/fd");
    int recovered = 0;
    for (int i = 0; i < drops; ++i) {
        const int from = g_server->lineCount();
        const size_t reconnectedBefore = g_marks.reconnected.size();
        g_server->setFaults({QStringLiteral("/live=drop:0.2")});
        const qint64 cut = g_server->waitFor(QStringLiteral("conexão cortada"), from, 15'000);
        g_server->setFaults({});
        const qint64 moved = waitMovingAfterRecovery(state, reconnectedBefore, 60'000);
        // A drop counts as recovered only when the cut was seen and the video moved afterwards;
        // otherwise the loop just goes on with the next one.
        if (cut >= 0 && moved >= 0) {
            ++recovered;
            each.values.push_back(double(moved - cut));
        }
        if ((i + 1) % 10 == 0) {
            std::printf("soak: %d drops, %d recovered, rss %.1f MB, threads %d, fds %d\n", i + 1, recovered,
                        statusMb("VmRSS"), countEntries("/proc/self/task"), countEntries("/proc/self/fd"));
            std::fflush(stdout);
        }
    }
    spinFor(2'000);
    // A single value, so median, min and max all show the number of recovered drops; the note
    // gives the total to compare it with.
    f.values.push_back(recovered);
    f.note = QStringLiteral(" of %1; process alive (no crash)").arg(drops);
    rss.values.push_back(statusMb("VmRSS") - rss0);
    // This row and the next have no values; printTable() prints dashes for them and the figures
    // stand in the note.
    thr.note = QStringLiteral(" %1 -> %2").arg(threads0).arg(countEntries("/proc/self/task"));
    fds.note = QStringLiteral(" %1 -> %2").arg(fds0).arg(countEntries("/proc/self/fd"));
}

// 6. Zaps on a one-connection account.
void zapCase(PlayerScreenState &state, int zaps)
{
    Figure &f = figure(QStringLiteral("6 %1 zaps, max-connections 1: refused streams").arg(zaps), QStringLiteral("0"));
    Figure &t = figure("6   release -> playing (ms)", QString());
    if (!playFresh(state, g_server->channels()[0])) {
        ++f.failed;
        return;
    }
    // The list on screen holds the two TS channels; zapping moves within it.
    const int from = g_server->lineCount();
    int stuck = 0;
    for (int k = 0; k < zaps; ++k) {
        const size_t playingBefore = g_marks.playing.size();
        const qint64 released = now();
        // Starts on the first channel and alternates: +1 to the second, -1 back to the first, and
        // so on, so every step asks for the other channel.
        state.zap(k % 2 == 0 ? 1 : -1);
        // On success the time comes from the log mark and not from the end of this wait, so the
        // polling adds nothing to it.
        if (!spinUntil([&] { return g_marks.playing.size() > playingBefore && state.playback().hasActivePlayer(); }, 60'000))
            ++stuck;
        else
            t.values.push_back(double(g_marks.playing.back() - released));
        spinFor(300);
    }
    // Counts refusals over the whole series, those of zaps that got stuck included.
    f.values.push_back(double(g_server->find(QStringLiteral("Limite de conexões atingido"), from).size()));
    if (stuck)
        f.note = QStringLiteral(" %1 zaps did not reach playing within 60 s;").arg(stuck);
}

// 7. Every live answer stops after 64 KiB.
void truncateCase(PlayerScreenState &state)
{
    Figure &first = figure("7 truncate, live TS: connections in the first second", QString());
    Figure &rate = figure("7   connections/s over the next 19 s", QStringLiteral("<= 1"));
    Figure &shown = figure("7   share of 0.25 s samples reconnecting/retrying (%)", QString());
    Figure &frozen = figure("7   share of samples 'playing' with the position still for >2 s (%)", QStringLiteral("0"));
    if (!playFresh(state, g_server->channels()[0])) {
        ++first.failed;
        return;
    }
    spinFor(1'000);
    const int from = g_server->lineCount();
    // Start of the 20 s window; the wait for the cut below falls inside it, so fewer than the 80
    // samples that 250 ms steps would allow are taken.
    const qint64 set = now();
    g_server->setFaults({QStringLiteral("/live=drop:0"), QStringLiteral("/live=truncate")});
    // The stream open now is cut once; every answer after it is truncated.
    g_server->waitFor(QStringLiteral("conexão cortada"), from, 10'000);
    // Replaces both faults with truncate alone, so later connections are no longer cut on top of
    // being truncated.
    g_server->setFaults({QStringLiteral("/live=truncate")});
    int samples = 0, busy = 0, still = 0;
    qint64 lastPos = -1, lastMove = now();
    while (now() - set < 20'000) {
        spinFor(250);
        ++samples;
        MediaPlayer *p = state.playback().videoController();
        const qint64 pos = p ? p->positionMs() : -1;
        if (pos != lastPos) {
            lastPos = pos;
            lastMove = now();
        }
        // A sample is counted once at most: a frozen picture while the state shows a retry is
        // busy, and only one the state presents as playing is still.
        if (state.playback().isReconnecting() || state.playback().isRetrying() || state.playback().isWaitingForRetry())
            ++busy;
        else if (state.playback().hasActivePlayer() && now() - lastMove > 2'000)
            ++still;
    }
    g_server->setFaults({});
    int inFirst = 0, after = 0;
    for (const auto &l : g_server->find(QStringLiteral("Transmissão ao vivo iniciada"), from)) {
        // Uses the stamps of the server's lines: one 800 ms after the start falls in the first
        // second, and those from 1000 to 19999 ms are spread over the other 19 s.
        if (l.at - set < 1'000)
            ++inFirst;
        else if (l.at - set < 20'000)
            ++after;
    }
    first.values.push_back(inFirst);
    rate.values.push_back(double(after) / 19.0);
    // The divisor is at least 1, so a window without a single sample gives 0 and not a division by
    // zero.
    shown.values.push_back(100.0 * busy / std::max(1, samples));
    frozen.values.push_back(100.0 * still / std::max(1, samples));
    // The count of reconnect lines runs from the start of the program, so it includes those of the
    // cases run earlier.
    shown.note = QStringLiteral(" reconnect lines %1, state at the end: reconnecting %2, attempt %3, error '%4'")
                     .arg(g_marks.reconnecting.size())
                     .arg(state.playback().isReconnecting())
                     .arg(state.playback().reconnectAttempt())
                     .arg(state.browsing().errorMessage());
}

// 8. Closing while the start hangs.
void hangCase(PlayerScreenState &state, int runs)
{
    Figure &f = figure("8 stopPlayer() during a hanging start -> idle (ms)", QStringLiteral("<= 100"));
    Figure &later = figure("8   new connections to the server after closing (10 s watch on the last run)",
                           QStringLiteral("0"));
    state.playback().stopPlayer();
    spinUntil([&] { return !state.playback().videoController(); }, 5'000);
    int newConnections = 0;
    for (int r = 0; r < runs; ++r) {
        // The fault must be in place before the start, so that the request meets it and the start
        // stays pending.
        g_server->setFaults({QStringLiteral("/live=hang")});
        spinFor(200);
        state.playback().playContent(g_server->channels()[r % 2]);
        spinFor(1'500);
        // Only recorded: the run goes on and its closing time is still measured.
        if (!state.playback().isVideoLoading()) {
            ++f.failed;
            f.note += QStringLiteral(" run %1: not loading;").arg(r);
        }
        // Taken just before the stop, so connections of the hanging start are known and only later
        // ones count as new attempts.
        const std::set<int> before = clientPorts();
        // A 1 ms timer so that the loop wakes for the check.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(1);
        QElapsedTimer t;
        t.start();
        // The clock is already running, so the time spent inside stopPlayer() itself is part of
        // the figure.
        state.playback().stopPlayer();
        const bool idle = spinUntil([&] { return !state.playback().isVideoLoading() && !state.playback().videoController(); }, 5'000);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        tick.stop();
        if (!idle)
            ++f.failed;
        else
            f.values.push_back(ms);
        // Attempts that come late would be missed by a short watch, so the last run watches for 10
        // s and the others for 1.5 s.
        const int watchMs = r == runs - 1 ? 10'000 : 1'500;
        // A set, because a connection that stays open appears in many of the 50 ms samples and has
        // to count once.
        std::set<int> seen;
        const qint64 until = now() + watchMs;
        while (now() < until) {
            spinFor(50);
            for (int port : clientPorts())
                if (!before.count(port))
                    seen.insert(port);
        }
        newConnections += int(seen.size());
        g_server->setFaults({}); // releases nothing already hanging; new requests answer
        spinFor(200);
    }
    later.values.push_back(newConnections);
}

// Removes the first argument that is `name` or `name=value` and hands out the value. When the flag
// is missing *value is untouched, which is how the defaults in main() survive; a bare `name` makes
// it empty, and toInt() then gives 0.
bool takeFlag(int &argc, char **argv, const char *name, QByteArray *value = nullptr)
{
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        // The character after the name must end the argument or be '=', so a longer flag that
        // begins with the same letters is not taken.
        if (std::strncmp(argv[i], name, n) != 0 || (argv[i][n] != '\0' && argv[i][n] != '='))
            continue;
        if (value)
            *value = argv[i][n] == '=' ? QByteArray(argv[i] + n + 1) : QByteArray();
        // Closes the gap by moving the later arguments down one place; copying forward is allowed
        // here because the target begins before the source.
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        return true;
    }
    return false;
}

void printTable()
{
    std::printf("\n%-78s %10s %10s %10s %4s %4s  %s\n", "case", "median", "min", "max", "n", "fail", "goal / notes");
    for (const Figure &f : g_table) {
        // Rows without values need their own branch: minmax_element() on an empty range returns
        // its end, which must not be dereferenced.
        if (f.values.empty()) {
            std::printf("%-78s %10s %10s %10s %4d %4d  %s%s\n", qPrintable(f.name), "-", "-", "-", 0, f.failed,
                        qPrintable(f.goal), qPrintable(f.note));
            continue;
        }
        const auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
        std::printf("%-78s %10.1f %10.1f %10.1f %4zu %4d  %s%s\n", qPrintable(f.name), medianOf(f.values), *lo, *hi,
                    f.values.size(), f.failed, qPrintable(f.goal), qPrintable(f.note));
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readAll().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray runs = "10", slowRuns = "3", drops = "100", zaps = "50", only;
    takeFlag(argc, argv, "--runs", &runs);
    takeFlag(argc, argv, "--slow-runs", &slowRuns);
    takeFlag(argc, argv, "--drops", &drops);
    takeFlag(argc, argv, "--zaps", &zaps);
    takeFlag(argc, argv, "--only", &only);
    const QList<QByteArray> chosen = only.split(',');
    // Compares whole items of the comma-separated list; without --only every case runs.
    auto wanted = [&](const char *c) { return only.isEmpty() || chosen.contains(QByteArray(c)); };

    bench::prepareProcess();
    QCoreApplication app(argc, argv);
    // Has to come after the QCoreApplication, whose constructor sets the locale from the
    // environment on Unix and would undo it.
    std::setlocale(LC_NUMERIC, "C"); // mpv refuses any other
    g_clock.start();

    // The limit of one connection holds for all cases, so a reconnect too needs the earlier
    // connection to be released. The server is created before the state and destroyed after it.
    DevServer server({QStringLiteral("--hls-channel"), QStringLiteral("--max-connections"), QStringLiteral("1")});
    g_server = &server;
    const bool echo = qEnvironmentVariableIsSet("ZELMORA_BENCH_ECHO_LOG");
    // Installed before the state exists, so no mark of the first start is missed. The marks depend
    // on the exact beginning of the player's log lines: if such a text changes, its vector stays
    // empty and the waits on it run into their limits.
    setLogSink([echo](const QString &line) {
        if (echo)
            std::fprintf(stderr, "%6lld %s\n", now(), qPrintable(line));
        if (line.startsWith(QStringLiteral("🔄 Reconectando")))
            g_marks.reconnecting.push_back(now());
        else if (line.startsWith(QStringLiteral("✅ Reconectado")))
            g_marks.reconnected.push_back(now());
        else if (line.startsWith(QStringLiteral("✅ Reproduzindo")))
            g_marks.playing.push_back(now());
    }, true);

    auto state = makeState();
    auto section = [](const char *what) {
        std::printf("%s (%lld s)\n", what, now() / 1000);
        std::fflush(stdout);
    };
    // The cases run in the order written here, whatever the order in --only, and share one state
    // and one server. Each therefore has to clear its faults before it returns.
    if (wanted("1")) {
        section("1: drop, TS");
        dropCase(*state, false, runs.toInt());
        section("1: drop, HLS");
        dropCase(*state, true, runs.toInt());
    }
    if (wanted("3")) {
        section("3: stall");
        stallCase(*state, runs.toInt());
    }
    if (wanted("4")) {
        section("4: movie");
        movieCase(*state, slowRuns.toInt());
    }
    if (wanted("6")) {
        section("6: zaps");
        zapCase(*state, zaps.toInt());
    }
    if (wanted("7")) {
        section("7: truncate");
        truncateCase(*state);
    }
    if (wanted("8")) {
        section("8: hang");
        hangCase(*state, runs.toInt());
    }
    if (wanted("2")) {
        section("2: down");
        downCase(*state, slowRuns.toInt());
    }
    if (wanted("5")) {
        section("5: drops in one session");
        soakCase(*state, drops.toInt());
    }
    // Closed while the sink and the server are still there, since the teardown can still log and
    // still holds its connection.
    closeState(state);
    setLogSink({});
    printTable();
    g_server = nullptr;
    return 0;
}
