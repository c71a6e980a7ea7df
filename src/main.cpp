/*
 * Starts the player: reads the options, prepares the process, sets up the application object, the
 * log and the services, loads the environment file, then shows the QML window and runs the event
 * loop. The options steer the later steps: the data folder, the environment file and full screen
 * all come from them.
 */
#include "app/app_shell.h"
#include "app/command_line.h"
#include "app/image_cache.h"
#include "app/platform_services.h"
#include "app/startup_trace.h"
#include "app/window_placement.h"
#include "core/env_config.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelmoraPlugin)

int main(int argc, char *argv[])
{
    // The command line first: --help, --version and a wrong option need no display.
    StartOptions options;
    // Tests whether there is an exit code, not its value, so a code of 0 ends the run too.
    if (const auto exitCode = CommandLine::parse(argc, argv, options))
        return *exitCode;

    AppShell::prepareProcess();

    // The names give the store's default folder; the store then opens beside
    // the application object's set-up.
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-player"));
    const QString storePath = options.dataDir.isEmpty() ? PreferencesStore::defaultPath()
                                                        : options.dataDir + QStringLiteral("/preferences.sqlite");
    const auto registrations = PlatformServices::defaultRegistrations(storePath);

    QGuiApplication app(argc, argv);
    startup_trace::installIfAsked(zlog);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELMORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelmora Player"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zelmora.Player"));
    // What the console shows also goes to the support log in the data folder.
    openLogFile(AppShell::supportLogPath(options.dataDir));

    PlatformServices::instance().registerAll(registrations);

    AppShell::configureToolkit();

    const QString envPath = options.envPath.isEmpty() ? AppShell::defaultEnvPath() : options.envPath;
    try {
        EnvConfig::load(envPath);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zelmora-player: %s\n", e.what());
        return 1;
    }

    ImageCacheFactory imageCache; // outlives the engine
    WindowPlacement placement(options.fullScreen);
    QQmlApplicationEngine engine;
    imageCache.install(engine);
    // Queued because load() can fail before app.exec() runs, and exit() has no effect until the
    // event loop has started.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Must come before load(), which applies these properties as it creates the root object.
    engine.setInitialProperties(placement.initialProperties());
    engine.load(QUrl(QStringLiteral("qrc:/Zelmora/app/Main.qml")));
    // The list is empty after a failed load; app.exec() then runs just long enough to deliver the
    // queued exit.
    if (!engine.rootObjects().isEmpty())
        placement.watch(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
    return app.exec();
}
