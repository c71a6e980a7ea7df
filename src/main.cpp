#include "app/app_shell.h"
#include "app/image_cache.h"
#include "app/platform_services.h"
#include "app/startup_trace.h"
#include "core/env_config.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelmoraPlugin)

int main(int argc, char *argv[])
{
    AppShell::prepareProcess();

    QGuiApplication app(argc, argv);
    startup_trace::installIfAsked(zlog);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-player"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELMORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelmora Player"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelmora Player: the desktop player of a managed IPTV service."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption envOption(QStringLiteral("env"), QStringLiteral("Configuration file (default: .env next to the program)."),
                                 QStringLiteral("file"));
    QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                  QStringLiteral("Folder of the preferences store (default: the platform's app-data folder)."),
                                  QStringLiteral("dir"));
    parser.addOption(envOption);
    parser.addOption(dataOption);
    parser.process(app);

    const QString storePath = parser.isSet(dataOption)
        ? parser.value(dataOption) + QStringLiteral("/preferences.sqlite")
        : PreferencesStore::defaultPath();
    PlatformServices::instance().registerAll(PlatformServices::defaultRegistrations(storePath));

    AppShell::configureToolkit();

    const QString envPath = parser.isSet(envOption) ? parser.value(envOption) : AppShell::defaultEnvPath();
    try {
        EnvConfig::load(envPath);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zelmora-player: %s\n", e.what());
        return 1;
    }

    ImageCacheFactory imageCache; // outlives the engine
    QQmlApplicationEngine engine;
    imageCache.install(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Zelmora/app/Main.qml")));
    return app.exec();
}
