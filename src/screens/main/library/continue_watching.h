#pragma once

#include "library/stored_entry_lists.h"

#include <QObject>
#include <QString>

class FavoritesUnit;

// Continue-watching lists, stored per type under "continue_watching_{type}".
// A tile shows whether its item is a favourite: the list is built again
// when the favourites of its type change.
class ContinueWatchingUnit : public QObject {
    Q_OBJECT
public:
    // A tile shows whether its item is among favorites.
    ContinueWatchingUnit(const FavoritesUnit &favorites, StoreAccess store);

    void loadAllContinueWatching();
    void loadContinueWatchingForType(const QString &type);
    ContentRecord createContentFromContinue(const StoredEntry &entry) const;

    content::ContentListPtr listFor(const QString &type) const;
    size_t count(const QString &type) const { return m_stored.count(type); }
    // The entries of a type, newest first.
    const std::vector<StoredEntry> &entries(const QString &type) const { return m_stored.entries(type); }
    // Records a start of a movie or an episode of series (live is never
    // recorded): the entry replaces one of the same id, the list keeps the last 10.
    void saveToContinueWatching(const ContentItem &item, qint64 startMs,
                                const std::optional<SeriesItem> &series = std::nullopt);
    void favoritesChanged(const QString &type) { m_stored.changed(type); }

signals:
    // The entries of type were read again (after a change).
    void listChanged(const QString &type);

private:
    const FavoritesUnit &m_favorites;
    StoreAccess m_store;
    StoredEntryLists m_stored;
};
