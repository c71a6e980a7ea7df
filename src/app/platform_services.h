#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class PreferencesStore;

// The platform facilities registered at start. Each registration is
// attempted by itself; one that fails is logged and the others go on.
class PlatformServices {
public:
    static PlatformServices &instance();

    struct Registration {
        QString name;
        std::function<void(PlatformServices &)> registerFn;
    };

    // Registers every service; returns the names of those that failed.
    QStringList registerAll(const std::vector<Registration> &registrations);
    // The preferences store starts opening here, on a thread of its own, so
    // make these before the application object and register them after it.
    static std::vector<Registration> defaultRegistrations(const QString &storePath);

    PreferencesStore *preferences() const { return m_preferences.get(); }
    void setPreferences(std::unique_ptr<PreferencesStore> store);

    bool isRegistered(const QString &name) const { return m_registered.contains(name); }
    QString operatingSystem() const { return m_operatingSystem; }
    // The media engine's client API version ("2.1"), read when asked: the
    // engine's library is only opened on first use.
    QString mediaEngineVersion() const;

private:
    QStringList m_registered;
    std::unique_ptr<PreferencesStore> m_preferences;
    QString m_operatingSystem;
};
