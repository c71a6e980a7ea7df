#pragma once

// Favourites and continue watching are stored the same way: per type, as
// lists of JSON texts, one StoredEntry each.

#include "catalogue/content_item.h"
#include "library/stored_entry.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class PreferencesStore;

// The store as the lists reach it: none until the screen has opened it.
using StoreAccess = std::function<PreferencesStore *()>;

// The list of texts stored under key: empty when absent. Throws StoreError
// when the store is missing or holds another kind of value there.
QStringList readStoredTextList(PreferencesStore *prefs, const QString &key);

// Entries stored per type as lists of JSON texts (favourites, continue
// watching): read into entries, and shown as content lists built once per
// change. Favourites and continue watching differ only in what an entry
// shows as and in their order.
class StoredEntryLists {
public:
    struct Texts {
        QString prefix;     // the store key is prefix + type
        QString readError;  // log line when the list cannot be read: %1 type, %2 failure
        QString entryError; // log line for an entry that is not a JSON object: %1 failure
    };
    explicit StoredEntryLists(Texts texts);

    // Reads the entries of type from the store, skipping (and logging) texts
    // that are not JSON objects. False, with a log line and the entries kept,
    // when the list cannot be read.
    bool read(PreferencesStore *prefs, const QString &type);
    QString storeKey(const QString &type) const { return m_texts.prefix + type; }

    const std::vector<StoredEntry> &entries(const QString &type) const;
    std::vector<StoredEntry> &entries(const QString &type);
    size_t count(const QString &type) const { return entries(type).size(); }
    // The entries of type as content, each through convert; built once per change.
    content::ContentListPtr shown(const QString &type,
                                  const std::function<ContentRecord(const StoredEntry &)> &convert) const;
    // Forgets the built list of type (after its entries, or what they show, changed).
    void changed(const QString &type) { m_lists.erase(type); }

private:
    Texts m_texts;
    std::map<QString, std::vector<StoredEntry>> m_entries;
    mutable std::map<QString, content::ContentListPtr> m_lists;
};
