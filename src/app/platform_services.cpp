#include "platform_services.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInformation>
#include <QStandardPaths>
#include <QSysInfo>

#include <mpv/client.h>

PlatformServices &PlatformServices::instance()
{
    static PlatformServices services;
    return services;
}

void PlatformServices::setPreferences(std::unique_ptr<PreferencesStore> store)
{
    m_preferences = std::move(store);
    PreferencesStore::setInstance(m_preferences.get());
}

QStringList PlatformServices::registerAll(const std::vector<Registration> &registrations)
{
    QStringList failed;
    for (const auto &r : registrations) {
        try {
            r.registerFn(*this);
            m_registered.append(r.name);
        } catch (const std::exception &e) {
            zlog(QStringLiteral("⚠️ Serviço de plataforma indisponível: %1 (%2)").arg(r.name, failureText(e)));
            failed.append(r.name);
        }
    }
    return failed;
}

std::vector<PlatformServices::Registration> PlatformServices::defaultRegistrations(const QString &storePath)
{
    return {
        {QStringLiteral("device_info"),
         [](PlatformServices &s) {
             s.m_operatingSystem = QSysInfo::prettyProductName();
         }},
        {QStringLiteral("media_player"),
         [](PlatformServices &s) {
             const unsigned long v = mpv_client_api_version();
             s.m_mediaEngineVersion = QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xffff);
         }},
        {QStringLiteral("network_info"),
         [](PlatformServices &) {
             if (!QNetworkInformation::loadDefaultBackend())
                 throw PlatformFailure(QStringLiteral("no network information backend"));
         }},
        {QStringLiteral("package_info"),
         [](PlatformServices &) {
             if (QCoreApplication::applicationVersion().isEmpty())
                 throw PlatformFailure(QStringLiteral("no application version"));
         }},
        {QStringLiteral("app_paths"),
         [](PlatformServices &) {
             const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
             if (dir.isEmpty() || !QDir().mkpath(dir))
                 throw PlatformFailure(QStringLiteral("no writable app-data folder"));
         }},
        {QStringLiteral("preferences"),
         [storePath](PlatformServices &s) {
             s.setPreferences(std::make_unique<PreferencesStore>(storePath));
         }},
        {QStringLiteral("url_launcher"), [](PlatformServices &) {}},
        {QStringLiteral("wake_lock"), [](PlatformServices &) {}},
    };
}
