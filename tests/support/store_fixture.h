#pragma once

#include "core/preferences_store.h"

#include <QTemporaryDir>
#include <memory>

namespace test {

// A real store in a temporary folder, installed as the process's store.
class TempStore {
public:
    TempStore() : m_store(std::make_unique<PreferencesStore>(m_dir.filePath(QStringLiteral("preferences.sqlite"))))
    {
        PreferencesStore::setInstance(m_store.get());
    }
    ~TempStore() { PreferencesStore::setInstance(nullptr); }
    PreferencesStore &operator*() { return *m_store; }
    PreferencesStore *operator->() { return m_store.get(); }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PreferencesStore> m_store;
};

} // namespace test
