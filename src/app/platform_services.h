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
    static std::vector<Registration> defaultRegistrations(const QString &storePath);

    PreferencesStore *preferences() const { return m_preferences.get(); }
    void setPreferences(std::unique_ptr<PreferencesStore> store);

    bool isRegistered(const QString &name) const { return m_registered.contains(name); }
    QString operatingSystem() const { return m_operatingSystem; }
    QString mediaEngineVersion() const { return m_mediaEngineVersion; }

private:
    QStringList m_registered;
    std::unique_ptr<PreferencesStore> m_preferences;
    QString m_operatingSystem;
    QString m_mediaEngineVersion;
};
