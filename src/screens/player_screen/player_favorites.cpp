// Favourites: one list of JSON texts per type under "favorites_{type}", in the
// order they were added.

#include "player_screen_state.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_json.h"

#include <QPointer>

using namespace content;

namespace {

using Json = nlohmann::ordered_json;

// The contentId of a stored entry, when it is a string.
std::optional<QString> entryId(const Json &entry)
{
    // A text can be valid JSON and still be an array or a number. Such a value has no id, and an
    // empty optional never equals the id being toggled, so toggleFavorite keeps the text.
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find("contentId");
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

} // namespace

FavoritesUnit::FavoritesUnit(PlayerScreenState &owner)
    : m_owner(owner),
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
    // When the list can't be read, the id set is left alone as well, so isFavorite still agrees
    // with the entries that were kept.
    if (!m_stored.read(m_owner.prefs(), type))
        return;
    std::unordered_set<QString> &ids = m_ids[type];
    // The set is rebuilt from nothing so that removed favourites drop out. An entry without a text
    // id stays in the list but can't mark any item as a favourite.
    ids.clear();
    for (const ContentRecord &entry : m_stored.entries(type)) {
        if (const std::optional<QString> id = entryId(entry))
            ids.insert(*id);
    }
    // The model's favourite test, installed by the state's constructor, looks in m_ids, so this
    // has to come after the set is complete.
    m_owner.contentModel()->refreshFavorites();
    zlog(QStringLiteral("❤️ %1 favoritos carregados (%2)").arg(m_stored.count(type)).arg(type));
    m_owner.update();
}

// Answers from the id sets in memory without touching the store. A null item, or a type that has
// not been loaded, is no favourite.
bool FavoritesUnit::isFavorite(const ContentItem *item) const
{
    if (!item)
        return false;
    const QString type = getContentType(*item);
    const auto it = m_ids.find(type);
    if (it == m_ids.end())
        return false;
    return it->second.count(getContentId(*item)) > 0;
}

// Whether this adds or removes is decided by the stored list, not by m_ids. The list is then
// written back and reloaded, which updates the set and the screen.
void FavoritesUnit::toggleFavorite(const ContentItem &item)
{
    try {
        const QString type = getContentType(item);
        const QString id = getContentId(item);
        const QString name = getContentName(item);
        // The entry copies all that createContentFromFavorite needs, so a favourite can be shown
        // without its catalogue being loaded.
        Json entry = Json::object();
        entry["contentId"] = id.toStdString();
        entry["contentType"] = type.toStdString();
        entry["contentName"] = name.toStdString();
        entry["contentDescription"] = getContentDescription(item).toStdString();
        entry["cover"] = getContentCover(item).toStdString();
        entry["timestamp"] = Clock::instance().nowMs();

        const QString key = m_stored.storeKey(type);
        const QStringList stored = readStoredTextList(m_owner.prefs(), key);
        // Texts that are not entries stay where they are and match nothing.
        QStringList kept;
        bool removed = false;
        // The loop doesn't stop at the first match: with ids A, B, A, toggling A leaves only B.
        for (const QString &text : stored) {
            // Stays empty when parsing throws, so an unreadable text counts as a different entry
            // and is kept.
            std::optional<QString> storedId;
            try {
                storedId = entryId(xtream::parseStrict(text));
            } catch (const std::exception &) {
            }
            if (storedId == id)
                removed = true;
            else
                kept.append(text);
        }
        if (removed) {
            m_owner.showSuccess(QStringLiteral("Removido dos favoritos! 💔"));
        } else {
            // New favourites go to the end, which keeps the list in the order of adding.
            kept.append(QString::fromStdString(entry.dump()));
            m_owner.showSuccess(QStringLiteral("Adicionado aos favoritos! 💖"));
        }
        m_owner.prefs()->setStringList(key, kept);
        loadFavoritesForType(type);
        zlog(removed ? QStringLiteral("💔 Favorito removido (%1): %2").arg(type, name)
                     : QStringLiteral("💖 Favorito adicionado (%1): %2").arg(type, name));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao alternar favorito: %1").arg(failureText(e)));
        m_owner.showError(QStringLiteral("Erro ao gerenciar favoritos"));
    }
}

// Absent fields become empty texts. The favourite mark is simply true, since these entries come
// from the favourites list itself.
ContentRecord FavoritesUnit::createContentFromFavorite(const ContentRecord &entry) const
{
    const auto text = [&](const char *key) { return recordText(entry, key).value_or(QString()); };
    return createGenericContent(text("contentId"), text("contentName"), text("contentDescription"), text("cover"),
                                text("contentType"), true);
}

ContentListPtr FavoritesUnit::listFor(const QString &type) const
{
    return m_stored.shown(type, [this](const ContentRecord &e) { return createContentFromFavorite(e); });
}
