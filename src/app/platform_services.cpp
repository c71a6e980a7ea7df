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

#include <future>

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

namespace {

// Creating the store's file on a first start takes tens of ms of disk syncs
// (SQLite's switch to WAL). The opening starts on a thread of its own when the
// registrations are made, and the store is taken, or its failure rethrown, at
// its turn in the registrations.
using StoreOpening = std::shared_ptr<std::future<std::unique_ptr<PreferencesStore>>>;

StoreOpening openStoreAhead(const QString &path)
{
    return std::make_shared<std::future<std::unique_ptr<PreferencesStore>>>(
        std::async(std::launch::async,
                   [path] { return std::make_unique<PreferencesStore>(path, PreferencesStore::RecoveryLog::Deferred); }));
}

} // namespace

QString PlatformServices::mediaEngineVersion() const
{
    if (!isRegistered(QStringLiteral("media_player")))
        return {};
    const unsigned long v = mpv_client_api_version();
    return QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xffff);
}

std::vector<PlatformServices::Registration> PlatformServices::defaultRegistrations(const QString &storePath)
{
    return {
        {QStringLiteral("device_info"),
         [](PlatformServices &s) {
             s.m_operatingSystem = QSysInfo::prettyProductName();
         }},
        // Nothing to do up front: opening the engine's library before the
        // first window would cost about a hundred ms and 30 MB.
        {QStringLiteral("media_player"), [](PlatformServices &) {}},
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
         [opening = openStoreAhead(storePath)](PlatformServices &s) {
             try {
                 auto store = opening->get();
                 // Logged here, where the support log is open.
                 store->logRecovery();
                 s.setPreferences(std::move(store));
             } catch (const StoreUnavailableError &e) {
                 PreferencesStore::setUnavailableMessage(e.viewerMessage());
                 throw;
             }
         }},
        {QStringLiteral("url_launcher"), [](PlatformServices &) {}},
        {QStringLiteral("wake_lock"), [](PlatformServices &) {}},
    };
}
