// Continue watching: the entries playback writes under
// "continue_watching_{type}", newest first, and their content records.

#include "library/continue_watching.h"
#include "library/favorites.h"
#include "library/resume_positions.h"
#include "series/series_session.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <algorithm>

using namespace content;

namespace {
// Limit on the stored texts of one type; damaged texts that are kept count towards it too.
constexpr qsizetype kMaxEntries = 10;
} // namespace

// favorites is held by reference and must outlive this unit.
ContinueWatchingUnit::ContinueWatchingUnit(const FavoritesUnit &favorites, StoreAccess store)
    : m_favorites(favorites), m_store(std::move(store)),
      m_stored({QStringLiteral("continue_watching_"), QStringLiteral("❌ Erro ao carregar continuar assistindo (%1): %2"),
                QStringLiteral("❌ Erro ao decodificar item de continuar assistindo: %1")})
{
}

void ContinueWatchingUnit::loadAllContinueWatching()
{
    for (const QString &type : typeKeys())
        loadContinueWatchingForType(type);
}

void ContinueWatchingUnit::loadContinueWatchingForType(const QString &type)
{
    // When read returns false, the sort and the signal are skipped.
    if (!m_stored.read(m_store(), type))
        return;
    std::vector<StoredEntry> &entries = m_stored.entries(type);
    // Saves append at the end, so stored order runs from oldest to newest. Sorting in place turns
    // timestamps 100, 300, 200 into 300, 200, 100, and the stable sort keeps equal timestamps in
    // stored order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StoredEntry &a, const StoredEntry &b) { return a.timestamp > b.timestamp; });
    zlog(QStringLiteral("⏱️ %1 itens para continuar (%2)").arg(entries.size()).arg(type));
    emit listChanged(type);
}

void ContinueWatchingUnit::saveToContinueWatching(const ContentItem &item, qint64 startMs,
                                                  const std::optional<SeriesItem> &series)
{
    try {
        const QString type = getContentType(item);
        if (type == kLive)
            return;
        const QString progressText = ResumeUnit::formatDuration(startMs);
        const qint64 now = Clock::instance().nowMs();
        StoredEntry entry;
        if (const auto *episode = std::get_if<Episode>(&item)) {
            // An episode's entry and its unique id both need the series, so without one nothing is
            // stored.
            if (!series)
                return;
            entry = StoredEntry::episodeStart(*series, *episode, SeriesUnit::getEpisodeUniqueId(*series, *episode),
                                              progressText, startMs, now);
        } else {
            // Items other than an Episode come here; the start position reaches this entry only as
            // formatted text.
            entry = StoredEntry::movieStart(item, progressText, now);
        }

        const QString key = m_stored.storeKey(type);
        QStringList stored = readStoredTextList(m_store(), key);
        const QString id = *entry.contentId;
        // Dropping the old entry before appending moves a restarted item to the newest end and
        // keeps its id from appearing twice.
        stored.removeIf([&id](const QString &text) { return StoredEntry::matchId(text) == id; }); // a damaged entry stays
        stored.append(entry.toText());
        // The oldest text is at the front. Ten stored texts plus a new id make 11, so the first
        // goes; restarting one of the ten removes one and adds one, so none is dropped.
        while (stored.size() > kMaxEntries)
            stored.removeFirst();
        m_store()->setStringList(key, stored);
        zlog(QStringLiteral("⏱️ Continuar assistindo salvo: %1 (%2)").arg(id, type));
        // Reading back from the store runs the new entry through the same sort and emits
        // listChanged, so memory and store follow one path.
        loadContinueWatchingForType(type);
    } catch (const std::exception &e) {
        // The failure stops here and is only logged; the caller gets no sign of it.
        zlog(QStringLiteral("❌ Erro ao salvar continuar assistindo: %1").arg(failureText(e)));
    }
}

ContentRecord ContinueWatchingUnit::createContentFromContinue(const StoredEntry &entry) const
{
    // The favourite state is looked up while the record is built and stays fixed in it, which is
    // why favoritesChanged has to mark the type as changed.
    const auto [type, id] = entry.favoriteKey();
    return entry.toContinueRecord(m_favorites.isFavorite(type, id));
}

ContentListPtr ContinueWatchingUnit::listFor(const QString &type) const
{
    return m_stored.shown(type, [this](const StoredEntry &e) { return createContentFromContinue(e); });
}
