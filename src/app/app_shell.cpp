#include "app_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>

#include <clocale>
#include <malloc.h>

namespace AppShell {

void prepareProcess()
{
    // One heap for every thread: each of the engine's threads would otherwise
    // take an arena of its own and keep its freed blocks there, so every
    // channel change left tens of MB behind (measured by the playback soak).
    mallopt(M_ARENA_MAX, 1);
    // Until the main screen: glibc's starting thresholds, held fixed (its
    // dynamic ones rise with the first large blocks freed and keep a few MB
    // more for the rest of the start).
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Qt Quick sizes the texture atlas of small images by the window: 2048 x
    // 1024 at 1280 x 720 (8 MB, in the process's own memory under software
    // rendering), 2048 x 2048 full screen on a full HD screen, 64 MB on 4K.
    // What goes into it here is icons and a screen's logos and posters; an
    // image that finds no room gets a texture of its own. 1024 x 512 (2 MB)
    // holds the icons of any screen. The environment still overrides it.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "1024");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
}

void prepareForCatalogues()
{
    // glibc gives freed heap back to the kernel and faults it in again on the
    // next catalogue decode; keep a few hundred MB around instead.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
}

void releaseFreedHeap() { malloc_trim(0); }

void configureToolkit()
{
    // mpv refuses to create a handle under a non-C numeric locale, and the
    // application constructor has just set the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
}

QStringList envSearchPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QStringLiteral("/.env"),
            QDir::cleanPath(dir + QStringLiteral("/../etc/zelmora-player/.env")),
            QStringLiteral(ZELMORA_SYSTEM_ENV_FILE)};
}

QString defaultEnvPath()
{
    const QStringList candidates = envSearchPath();
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    // None: name the place a deployment writes its address.
    return candidates.last();
}

QString supportLogPath(const QString &dataDir)
{
    const QString dir = dataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dataDir;
    return dir + QStringLiteral("/logs/zelmora.log");
}

} // namespace AppShell
