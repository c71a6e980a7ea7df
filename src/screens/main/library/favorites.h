#pragma once

#include "library/stored_entry_lists.h"

#include <QObject>
#include <QString>

#include <map>
#include <unordered_set>

// Favourites, stored per type under "favorites_{type}".
class FavoritesUnit : public QObject {
    Q_OBJECT
public:
    explicit FavoritesUnit(StoreAccess store);

    void loadAllFavorites();
    void loadFavoritesForType(const QString &type);
    bool isFavorite(const ContentItem *item) const;
    bool isFavorite(const QString &type, const QString &id) const;
    void toggleFavorite(const ContentItem &item);

    // The favourites list of a type as content records, built once per change.
    content::ContentListPtr listFor(const QString &type) const;
    size_t count(const QString &type) const { return m_stored.count(type); }

signals:
    // The favourites of type were read again (after a change).
    void favoritesChanged(const QString &type);
    // A message bar: red for an error, green otherwise.
    void notice(const QString &message, bool error);

private:
    StoreAccess m_store;
    StoredEntryLists m_stored;
    std::map<QString, std::unordered_set<QString>> m_ids; // contentId lookup per type
};
