#include "media_clips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace test {

QString mediaDir()
{
    const QString dir = QStringLiteral(ZELMORA_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString ensureClip(const ClipSpec &spec)
{
    const QString path = mediaDir() + QLatin1Char('/') + spec.name;
    if (QFileInfo(path).size() > 0)
        return path;
    // Test processes run in parallel and may make the same clip at once: each
    // writes a file of its own, and the finished one takes the name in one
    // rename (a rename replaces atomically; the clips come out the same).
    const QString tmp = QStringLiteral("%1.part-%2.%3")
                            .arg(path)
                            .arg(QCoreApplication::applicationPid())
                            .arg(QFileInfo(spec.name).suffix());
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=%3").arg(spec.width).arg(spec.height).arg(spec.seconds)};
    if (spec.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:duration=%1").arg(spec.seconds);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QStringLiteral("25");
    if (spec.audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("64k");
    if (spec.name.endsWith(QLatin1String(".mp4")))
        args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    args << tmp;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        QFile::remove(tmp);
        return {};
    }
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return QFileInfo(path).size() > 0 ? path : QString();
    }
    return path;
}

} // namespace test
