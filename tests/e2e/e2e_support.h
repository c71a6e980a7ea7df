#pragma once

// Helpers of the end-to-end tests: child processes that are always stopped,
// reading a process's output as it comes, and running a short command.

#include "await.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <vector>

namespace e2e {

// Stops every process it started, also when the test fails half-way.
struct Processes {
    std::vector<std::unique_ptr<QProcess>> list;
    QProcess &start(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program, args);
        list.push_back(std::move(p));
        return *list.back();
    }
    ~Processes()
    {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished(3000);
            }
        }
    }
};

// Reads a process's output as it comes and waits for a pattern; the guard
// only stops a hang.
struct Output {
    QProcess &process;
    QString text;
    QString waitFor(const QRegularExpression &rx, int guardMs = test::kHangGuardMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < guardMs) {
            text += QString::fromUtf8(process.readAll());
            const auto m = rx.match(text);
            if (m.hasMatch())
                return m.captured(m.lastCapturedIndex());
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(200);
        }
        text += QString::fromUtf8(process.readAll());
        return {};
    }
    // Waits until the pattern occurs count times in all output so far.
    bool waitForCount(const QRegularExpression &rx, int count, int guardMs = test::kHangGuardMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < guardMs) {
            text += QString::fromUtf8(process.readAll());
            int n = 0;
            for (auto it = rx.globalMatch(text); it.hasNext(); it.next())
                ++n;
            if (n >= count)
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(200);
        }
        return false;
    }
};

inline bool run(const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(test::kHangGuardMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return ok;
}

// A private X display of the given size; its name, empty when it did not come up.
// Without a display number Xvfb takes the first free one and writes it on a
// line of its own once it accepts clients, so tests running side by side
// never ask for the same display.
inline QString startXvfb(Processes &procs, const QProcessEnvironment &env, const QString &geometry)
{
    QProcess &xvfb = procs.start(QStringLiteral("Xvfb"),
                                 {QStringLiteral("-screen"), QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-displayfd"), QStringLiteral("1")},
                                 env);
    Output out{xvfb, {}};
    const QString ready = out.waitFor(QRegularExpression(QStringLiteral("(?m)^(\\d+)$")));
    return ready.isEmpty() ? QString() : QStringLiteral(":") + ready;
}

// The development server on a free port with its data under dir.
// Clips last clipSeconds (1 s keeps start-up short; playback tests want longer).
inline QProcess &startDevServer(Processes &procs, const QString &dir, const QProcessEnvironment &env,
                                bool autoApprove, int clipSeconds = 1, const QStringList &extraArgs = {})
{
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                     dir + QStringLiteral("/server"), QStringLiteral("--media-dir"),
                     QStringLiteral(ZELMORA_BINARY_DIR "/test-media/devserver"), QStringLiteral("--clip-seconds"),
                     QString::number(clipSeconds)};
    if (autoApprove)
        args << QStringLiteral("--auto-approve");
    args << extraArgs;
    return procs.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), args, env);
}

// The player on the X display of env, with a fresh home and data folder under
// dir and a .env pointing at the management server base, with more options
// of its command line when given.
inline QProcess &startPlayer(Processes &procs, const QString &dir, const QString &base, QProcessEnvironment env,
                             const QStringList &extraArgs = {})
{
    QFile envFile(dir + QStringLiteral("/.env"));
    if (envFile.open(QIODevice::WriteOnly))
        envFile.write("API_BASE_URL=" + base.toUtf8() + "\n");
    envFile.close();
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/home/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
    QDir().mkpath(dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The test process draws its own QML in software; the player draws as it
    // does for a viewer (OpenGL, which the video needs).
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    return procs.start(QStringLiteral(ZELMORA_PLAYER_BIN),
                       QStringList{QStringLiteral("--env"), envFile.fileName(), QStringLiteral("--data-dir"),
                                   dir + QStringLiteral("/player")}
                           + extraArgs,
                       env);
}

// The real player in a window of its own on a private X display, against a
// development server that approves at once, up to its registration screen:
// the set-up the keyboard-driven tests share.
struct Desktop {
    QTemporaryDir dir;
    Processes procs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString shots = QStringLiteral(ZELMORA_BINARY_DIR "/screenshots");
    QString base;   // the server's address
    QString window; // the player's X window
    QStringList serverArgs; // more options of the development server
    QStringList playerArgs; // more options of the player
    std::unique_ptr<Output> server;
    std::unique_ptr<Output> player;

    static bool toolsPresent()
    {
        for (const char *tool : {"Xvfb", "xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        }
        return true;
    }

    // Empty when everything came up; otherwise what did not.
    QString start(const QString &geometry, int clipSeconds = 1)
    {
        QDir().mkpath(shots);
        const QString displayName = startXvfb(procs, env, geometry);
        if (displayName.isEmpty())
            return QStringLiteral("Xvfb did not start");
        env.insert(QStringLiteral("DISPLAY"), displayName);
        server = std::make_unique<Output>(Output{startDevServer(procs, dir.path(), env, true, clipSeconds, serverArgs), {}});
        base = server->waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")), 180000);
        if (base.isEmpty())
            return QStringLiteral("no server: ") + server->text;
        player = std::make_unique<Output>(Output{startPlayer(procs, dir.path(), base, env, playerArgs), {}});
        if (player->waitFor(QRegularExpression(QStringLiteral("(Dispositivo registrado - código)"))).isEmpty())
            return QStringLiteral("no registration: ") + player->text;
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("Zelmora Player")},
                 env, &window))
            return QStringLiteral("no window");
        window = window.split(QLatin1Char('\n')).last();
        return {};
    }

    // "Verificar Aprovação" (the device is approved at once) opens the main screen.
    // The button takes the keyboard once the registration screen has settled
    // (its focus follows the state's change on a later turn of its loop) and
    // the window has the X focus; a Return that came before either is lost,
    // so it is sent again while the approval has not been logged. The answer
    // is a loopback round trip: a second Return never overtakes a first one
    // that worked.
    bool openMainScreen()
    {
        const QRegularExpression opened(QStringLiteral("(✅ Dispositivo aprovado - abrindo o player)"));
        for (int attempt = 0; attempt < 6; ++attempt) {
            xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            xdo({QStringLiteral("key"), QStringLiteral("Return")});
            if (!player->waitFor(opened, test::scaledGuard(10'000)).isEmpty())
                return true;
            if (player->process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    // The main screen open on its live list, loaded and settled; empty when
    // it got there, else what went wrong with the player's output.
    QString openLiveList()
    {
        if (!openMainScreen())
            return QStringLiteral("no main screen\n") + player->text;
        if (player->waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty())
            return QStringLiteral("no live list\n") + player->text;
        test::processEvents(800);
        return {};
    }
    // The player logged pattern count times (90 s at most).
    bool waitLog(const QString &pattern, int count = 1)
    {
        return player->waitForCount(QRegularExpression(pattern), count, 90000);
    }

    // Presses key until the player logs pattern (count times in all): for a
    // key whose target may not have the keyboard yet (a dialog still being
    // shown), where a press too early does nothing or the same again.
    bool keyUntilLogged(const QString &key, const QString &pattern, int count = 1, int tries = 6)
    {
        for (int attempt = 0; attempt < tries; ++attempt) {
            keys({key});
            if (player->waitForCount(QRegularExpression(pattern), count, test::scaledGuard(5'000)))
                return true;
            if (player->process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    bool xdo(const QStringList &args) const { return run(QStringLiteral("xdotool"), args, env); }
    void keys(const QStringList &names, int pauseMs = 150) const
    {
        for (const QString &k : names) {
            xdo({QStringLiteral("key"), QStringLiteral("--window"), window, k});
            test::processEvents(pauseMs);
        }
    }
    // A picture of the window, saved under shots; a failure to take it fails
    // the test (not fatally) and gives a null image.
    QImage expectShot(const QString &name) const
    {
        const QImage image = shot(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        return image;
    }
    // A picture of the window (or of the whole screen: "root"), saved under
    // shots; null when it failed.
    QImage shot(const QString &name, const QString &of = {}) const
    {
        const QString path = shots + QLatin1Char('/') + name;
        if (!run(QStringLiteral("import"), {QStringLiteral("-window"), of.isEmpty() ? window : of, path}, env))
            return {};
        return QImage(path);
    }
};

} // namespace e2e
