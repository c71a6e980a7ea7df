// Continue watching: the entries playback writes under
// "continue_watching_{type}", newest first, and their content records.

#include "player_screen_state.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_json.h"

#include <algorithm>

using namespace content;

namespace {

using Json = nlohmann::ordered_json;

// Applied when saving, separately for each type because each has its own store key. Loading
// doesn't trim, so a longer stored list is shown in full.
constexpr qsizetype kMaxEntries = 10;

// Gives the sort key for newest first. A missing or non-numeric timestamp counts as 0, which
// places the entry behind those with a positive time instead of failing the load.
qint64 timestampOf(const Json &entry)
{
    const auto it = entry.find("timestamp");
    if (it == entry.end())
        return 0;
    // Integers are read directly so they keep all 64 bits. Other numbers go through double and
    // lose their fraction: 1500.9 becomes 1500.
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number())
        return qint64(it->get<double>());
    return 0;
}

} // namespace

ContinueWatchingUnit::ContinueWatchingUnit(PlayerScreenState &owner)
    : m_owner(owner),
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
    if (!m_stored.read(m_owner.prefs(), type))
        return;
    std::vector<ContentRecord> &entries = m_stored.entries(type);
    // Timestamps 5, 9 and none come out as 9, 5, none, and equal ones keep their stored order.
    // Only the entries in memory are sorted. The store stays in the order of saving, which
    // saveToContinueWatching relies on when it trims from the front.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Json &a, const Json &b) { return timestampOf(a) > timestampOf(b); });
    zlog(QStringLiteral("⏱️ %1 itens para continuar (%2)").arg(entries.size()).arg(type));
    m_owner.update();
}

// Builds the entry, then rewrites the stored list of its type: read, drop the same contentId,
// append, trim, write, reload. startMs is in milliseconds. A std::exception at any step is logged
// and goes no further, so a failed save doesn't reach the caller.
void ContinueWatchingUnit::saveToContinueWatching(const ContentItem &item, qint64 startMs)
{
    try {
        const QString type = getContentType(item);
        if (type == kLive)
            return;
        const QString progressText = ResumeUnit::formatDuration(startMs);
        const qint64 now = Clock::instance().nowMs();
        Json entry = Json::object();
        if (const auto *episode = std::get_if<Episode>(&item)) {
            // An episode's id, name and cover come from the series it belongs to. With no current
            // series the entry could not be identified, so nothing is written.
            const std::optional<SeriesItem> &series = m_owner.series().currentSeries();
            if (!series)
                return;
            // An episode without a season is filed under "1". The same text goes into both season
            // and seasonNumber.
            const std::string season = episode->season.value_or(QStringLiteral("1")).toStdString();
            entry["contentId"] = SeriesUnit::getEpisodeUniqueId(*series, *episode).toStdString();
            entry["contentType"] = "series";
            entry["contentName"] = series->name.toStdString();
            entry["contentDescription"] = (episode->title + QStringLiteral(" • Temp ")).toStdString() + season;
            entry["cover"] = series->cover.value_or(QString()).toStdString();
            entry["timestamp"] = now;
            entry["hasProgress"] = true;
            entry["progressText"] = progressText.toStdString();
            entry["isEpisode"] = true;
            entry["seriesId"] = series->seriesId.toStdString();
            entry["seriesName"] = series->name.toStdString();
            entry["episodeId"] = episode->id.toStdString();
            entry["episodeTitle"] = episode->title.toStdString();
            entry["season"] = season;
            entry["episodeNumber"] = episode->episode.value_or(QStringLiteral("1")).toStdString();
            entry["seasonNumber"] = season;
            // Whole seconds, with the rest cut off: 95999 ms is stored as 95. Movie entries carry
            // no such field, only the formatted progressText.
            entry["savedPosition"] = startMs / 1000;
        } else {
            entry["contentId"] = getContentId(item).toStdString();
            entry["contentType"] = "movie";
            entry["contentName"] = getContentName(item).toStdString();
            entry["contentDescription"] = getContentDescription(item).toStdString();
            entry["cover"] = getContentCover(item).toStdString();
            entry["timestamp"] = now;
            entry["hasProgress"] = true;
            entry["progressText"] = progressText.toStdString();
        }

        const QString key = m_stored.storeKey(type);
        // The texts come from the store and not from the entries in memory, because those lack the
        // damaged texts and are sorted the other way round. A missing store or a value of another
        // kind throws here, before anything is written.
        QStringList stored = readStoredTextList(m_owner.prefs(), key);
        const std::string id = entry["contentId"].get<std::string>();
        // Taking out the old entry before appending moves a title watched again to the end, where
        // the trim reaches it last.
        stored.removeIf([&id](const QString &text) {
            // The catch sits inside the predicate so that one unreadable text doesn't abort the
            // whole save.
            try {
                const Json old = xtream::parseStrict(text);
                // A text may parse to something other than an object. It then gets end(), fails
                // the first test below and is kept.
                const auto it = old.is_object() ? old.find("contentId") : old.end();
                return it != old.end() && it->is_string() && it->get<std::string>() == id;
            } catch (const std::exception &) {
                return false; // a damaged entry stays
            }
        });
        stored.append(QString::fromStdString(entry.dump()));
        // Ten stored entries and a new id make eleven, so the first one goes. If the id was
        // already there once, nine plus one is ten and nothing is dropped. Damaged texts count
        // towards the limit too.
        while (stored.size() > kMaxEntries)
            stored.removeFirst();
        m_owner.prefs()->setStringList(key, stored);
        zlog(QStringLiteral("⏱️ Continuar assistindo salvo: %1 (%2)").arg(QString::fromStdString(id), type));
        // Reading the list back brings the sorted entries in memory into line with what was just
        // written.
        loadContinueWatchingForType(type);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao salvar continuar assistindo: %1").arg(failureText(e)));
    }
}

// Turns a stored entry into the record a tile shows, using only the entry's own fields and the
// favourites. Absent texts get a fallback, so an incomplete entry still yields a tile.
ContentRecord ContinueWatchingUnit::createContentFromContinue(const ContentRecord &entry) const
{
    const auto text = [&](const char *key) { return recordText(entry, key); };
    const QString id = text("contentId").value_or(QString());
    const QString cover = text("cover").value_or(QString());
    const QString type = text("contentType").value_or(QString());
    const QString progress = text("progressText").value_or(QStringLiteral("Novo"));
    const QString description = text("contentDescription").value_or(QString());
    const bool hasProgress = recordFlag(entry, "hasProgress");
    // isFavorite finds the type and id from an item, so the entry is wrapped as one first.
    const ContentItem asItem = entry;
    const bool isFavorite = m_owner.favorites().isFavorite(&asItem);

    if (!recordFlag(entry, "isEpisode")) {
        // Both values go into one arg() call, which replaces them in a single pass. With chained
        // calls, a "%2" inside the first text would be taken for a placeholder.
        const QString shown = hasProgress ? QStringLiteral("⏱️ %1 • %2").arg(progress, description)
                                          : QStringLiteral("▶️ Novo • %1").arg(description);
        return createGenericContent(id, text("contentName").value_or(QString()), shown, cover, type, isFavorite);
    }

    const QString name = text("seriesName").value_or(text("contentName").value_or(QString()));
    const QString title = text("episodeTitle").value_or(QStringLiteral("Episódio"));
    const QString season = text("season").value_or(QStringLiteral("1"));
    const QString number = text("episodeNumber").value_or(QStringLiteral("1"));
    // With progress the tile ends in the time reached, otherwise in the episode number: title "A",
    // season "2" and number "3" give "▶️ A • Temp 2 • Ep 3".
    const QString shown = hasProgress ? QStringLiteral("▶️ %1 • Temp %2 • %3").arg(title, season, progress)
                                      : QStringLiteral("▶️ %1 • Temp %2 • Ep %3").arg(title, season, number);
    Json info = Json::object();
    info["episodeTitle"] = title.toStdString();
    info["season"] = season.toStdString();
    info["episodeNumber"] = number.toStdString();
    const auto saved = entry.find("savedPosition");
    // The position stays in seconds, as it was saved. A missing or non-numeric value becomes 0,
    // the beginning.
    info["savedPosition"] = saved != entry.end() && saved->is_number() ? *saved : Json(0);
    return createGenericContent(id, name, shown, cover, type, isFavorite,
                                EpisodeOptions(true, text("seriesId"), std::move(info)));
}

ContentListPtr ContinueWatchingUnit::listFor(const QString &type) const
{
    return m_stored.shown(type, [this](const ContentRecord &e) { return createContentFromContinue(e); });
}
