// Favourites: one list of JSON texts per type under "favorites_{type}", in the
// order they were added.

#include "library/favorites.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

using namespace content;

FavoritesUnit::FavoritesUnit(StoreAccess store)
    : m_store(std::move(store)),
      m_stored({QStringLiteral("favorites_"), QStringLiteral("❌ Erro ao carregar favoritos (%1): %2"),
                QStringLiteral("❌ Erro ao decodificar favorito: %1")})
{
}

void FavoritesUnit::loadAllFavorites()
{
    for (const QString &type : typeKeys())
        loadFavoritesForType(type);
}

void FavoritesUnit::loadFavoritesForType(const QString &type)
{
    // When read returns false, the id set stays as it was and no signal goes out.
    if (!m_stored.read(m_store(), type))
        return;
    // The first load of a type creates its set here; clearing it before the refill lets removed
    // favourites disappear from the lookup.
    std::unordered_set<QString> &ids = m_ids[type];
    ids.clear();
    for (const StoredEntry &entry : m_stored.entries(type)) {
        // An entry without an id still counts in the list but can never be matched by isFavorite.
        if (entry.contentId)
            ids.insert(*entry.contentId);
    }
    zlog(QStringLiteral("❤️ %1 favoritos carregados (%2)").arg(m_stored.count(type)).arg(type));
    // Emitted after the set is refilled, so a slot that calls isFavorite sees the new state.
    emit favoritesChanged(type);
}

bool FavoritesUnit::isFavorite(const ContentItem *item) const
{
    if (!item)
        return false;
    return isFavorite(getContentType(*item), getContentId(*item));
}

bool FavoritesUnit::isFavorite(const QString &type, const QString &id) const
{
    // Uses find because a const method cannot insert; a type that was never loaded has no
    // favourites.
    const auto it = m_ids.find(type);
    return it != m_ids.end() && it->second.count(id) > 0;
}

void FavoritesUnit::toggleFavorite(const ContentItem &item)
{
    try {
        // The three dereferences below rely on favorite having filled type, id and name. name
        // refers into entry, so entry must live until the last log line.
        const StoredEntry entry = StoredEntry::favorite(item, Clock::instance().nowMs());
        const QString type = *entry.contentType;
        const QString id = *entry.contentId;
        const QString &name = *entry.contentName;

        const QString key = m_stored.storeKey(type);
        const QStringList stored = readStoredTextList(m_store(), key);
        // Texts that are not entries stay where they are and match nothing.
        QStringList kept;
        bool removed = false;
        // The whole list is scanned, so one toggle clears duplicates too: toggling A in A, B, A
        // leaves B. With no match, the new entry goes to the end, which keeps the order of adding.
        for (const QString &text : stored) {
            if (StoredEntry::matchId(text) == id)
                removed = true;
            else
                kept.append(text);
        }
        if (removed) {
            emit notice(QStringLiteral("Removido dos favoritos! 💔"), false);
        } else {
            kept.append(entry.toText());
            emit notice(QStringLiteral("Adicionado aos favoritos! 💖"), false);
        }
        // The write must come before the reload, since the reload rebuilds the entries and the id
        // lookup from the store.
        m_store()->setStringList(key, kept);
        loadFavoritesForType(type);
        zlog(removed ? QStringLiteral("💔 Favorito removido (%1): %2").arg(type, name)
                     : QStringLiteral("💖 Favorito adicionado (%1): %2").arg(type, name));
    } catch (const std::exception &e) {
        // Exceptions end here: the details go to the log, and the user gets a general error
        // message.
        zlog(QStringLiteral("❌ Erro ao alternar favorito: %1").arg(failureText(e)));
        emit notice(QStringLiteral("Erro ao gerenciar favoritos"), true);
    }
}

ContentListPtr FavoritesUnit::listFor(const QString &type) const
{
    return m_stored.shown(type, [](const StoredEntry &e) { return e.toFavoriteRecord(); });
}
