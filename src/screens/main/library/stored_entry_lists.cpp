// Lists of JSON entries kept per type in the store, read into records and
// shown as content lists.

#include "library/stored_entry_lists.h"

#include "core/failure.h"
#include "core/preferences_store.h"
#include "core/log.h"

using namespace content;

StoredEntryLists::StoredEntryLists(Texts texts) : m_texts(std::move(texts))
{
    // Indexing creates an empty vector, so each known type has an entry before its first read.
    for (const QString &type : typeKeys())
        m_entries[type];
}

bool StoredEntryLists::read(PreferencesStore *prefs, const QString &type)
{
    QStringList texts;
    try {
        texts = readStoredTextList(prefs, storeKey(type));
    } catch (const std::exception &e) {
        zlog(m_texts.readError.arg(type, failureText(e)));
        return false;
    }
    // Built aside and moved in only at the end, so a list that cannot be read leaves the previous
    // entries in place. One damaged text costs just that entry.
    std::vector<StoredEntry> read;
    for (const QString &text : texts) {
        try {
            read.push_back(StoredEntry::fromText(text));
        } catch (const std::exception &e) {
            zlog(m_texts.entryError.arg(failureText(e)));
        }
    }
    m_entries[type] = std::move(read);
    changed(type);
    return true;
}

const std::vector<StoredEntry> &StoredEntryLists::entries(const QString &type) const
{
    // An unknown type returns this shared empty vector, since a const lookup must not insert.
    static const std::vector<StoredEntry> none;
    const auto it = m_entries.find(type);
    return it == m_entries.end() ? none : it->second;
}

// Creates the type when missing. Whoever edits through this reference must call changed(type)
// afterwards, or shown keeps returning the old list.
std::vector<StoredEntry> &StoredEntryLists::entries(const QString &type) { return m_entries[type]; }

ContentListPtr StoredEntryLists::shown(const QString &type,
                                      const std::function<ContentRecord(const StoredEntry &)> &convert) const
{
    // A new key starts as a null pointer, which means "not built". Once built, convert is not
    // called again until changed erases the list, even if a different convert is passed.
    ContentListPtr &cached = m_lists[type];
    if (!cached) {
        std::vector<ContentItem> items;
        for (const StoredEntry &entry : entries(type))
            items.emplace_back(convert(entry));
        cached = ContentList::build(std::move(items));
    }
    return cached;
}

QStringList readStoredTextList(PreferencesStore *prefs, const QString &key)
{
    if (!prefs)
        throw StoreError(QStringLiteral("store not ready"));
    const StoreValue<QStringList> stored = prefs->getStringList(key);
    if (stored.wrongType())
        throw StoreError(QStringLiteral("'%1' holds a %2, not a list of texts").arg(key, prefs->typeOf(key)));
    return stored.valueOr({});
}
