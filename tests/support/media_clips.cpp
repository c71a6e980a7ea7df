/*
 * Makes test clips by running ffmpeg on synthetic sources and keeps them in one folder, where a
 * non-empty file under the wanted name counts as finished. ensureClip() lists the inputs first,
 * then maps, tags and codecs, and the output last. It encodes into a file named after the process
 * and renames that into place.
 */
#include "media_clips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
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
    // The name is the whole cache key: a spec with the same name but another size or length gets
    // the clip already there. A missing file has size 0 and goes on to be encoded.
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
    const bool tagged = !spec.audioTracks.isEmpty() || !spec.subtitleTracks.isEmpty();
    // Track lists override the audio flag: with subtitle tracks alone the count is 0 and the clip
    // is silent, even though audio defaults to true.
    const int audioCount = tagged ? int(spec.audioTracks.size()) : spec.audio ? 1 : 0;
    for (int i = 0; i < audioCount; ++i)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:duration=%2").arg(440 + 110 * i).arg(spec.seconds);
    // Subtitles come from a cue file of this process, removed once the clip exists.
    const QString cues = tmp + QStringLiteral(".srt");
    if (!spec.subtitleTracks.isEmpty()) {
        QFile file(cues);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // Whole seconds, at least 1: 3.7 becomes 00:00:03,000. The number fills the seconds field
        // alone, which suits clips under a minute.
        const int end = std::max(1, int(spec.seconds));
        file.write(QStringLiteral("1\n00:00:00,000 --> 00:00:%1,000\nLegenda de teste\n\n").arg(end, 2, 10, QLatin1Char('0')).toUtf8());
    }
    for (int i = 0; i < spec.subtitleTracks.size(); ++i)
        args << QStringLiteral("-i") << cues;
    if (tagged) {
        // One explicit -map turns off ffmpeg's own stream choice, so the video must be mapped too.
        // It is input 0; audio inputs follow, then the cue file once per subtitle track. Two audio
        // tracks and one subtitle give 1:0, 2:0 and 3:0.
        args << QStringLiteral("-map") << QStringLiteral("0:v");
        for (int i = 0; i < audioCount + spec.subtitleTracks.size(); ++i)
            args << QStringLiteral("-map") << QStringLiteral("%1:0").arg(i + 1);
        const auto tag = [&args](const QString &stream, const ClipTrack &t) {
            if (!t.language.isEmpty())
                args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("language=") + t.language;
            if (!t.title.isEmpty())
                args << QStringLiteral("-metadata:s:%1").arg(stream) << QStringLiteral("title=") + t.title;
        };
        for (int i = 0; i < spec.audioTracks.size(); ++i)
            tag(QStringLiteral("a:%1").arg(i), spec.audioTracks[i]);
        for (int i = 0; i < spec.subtitleTracks.size(); ++i)
            tag(QStringLiteral("s:%1").arg(i), spec.subtitleTracks[i]);
        if (!spec.subtitleTracks.isEmpty())
            args << QStringLiteral("-c:s") << QStringLiteral("srt");
    }
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-g") << QStringLiteral("25");
    if (audioCount > 0)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("64k");
    if (spec.name.endsWith(QLatin1String(".mp4")))
        args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    // ffmpeg picks the container from the output's extension, which is why the temporary name ends
    // in the clip's own suffix.
    args << tmp;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool made = ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
    QFile::remove(cues);
    if (!made) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        QFile::remove(tmp);
        return {};
    }
    // QFile::rename() refuses an existing target, whereas POSIX rename() replaces it. If it fails,
    // a non-empty clip already at the path is still a good result.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return QFileInfo(path).size() > 0 ? path : QString();
    }
    return path;
}

} // namespace test
