#pragma once

// Helpers of the end-to-end tests: child processes that are always stopped,
// reading a process's output as it comes, and running a short command.

#include <QElapsedTimer>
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

// Reads a process's output as it comes and waits for a pattern.
struct Output {
    QProcess &process;
    QString text;
    QString waitFor(const QRegularExpression &rx, int guardMs = 30000)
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
    bool waitForCount(const QRegularExpression &rx, int count, int guardMs = 30000)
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
    const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return ok;
}

} // namespace e2e
