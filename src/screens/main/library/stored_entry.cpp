/*
 * Converts between the JSON text of a stored entry, its fields in memory and the content record
 * shown in a list. Reading goes from fromText through fromJson and is lenient about most fields,
 * since a missing one stays unset and gets its default only when a record is built. New entries
 * come from favorite, movieStart and episodeStart, and toText writes them through toJson. Both
 * record builders and favoriteKey depend on episode(), or on fields it governs, to tell an episode
 * from content that stands alone. The conversions keep no shared state, so they can be called in
 * any order.
 */
#include "library/stored_entry.h"

#include "core/failure.h"
#include "services/xtream_json.h"

using namespace content;

namespace {

using Json = StoredEntry::Json;

// A value that is not a boolean, such as "true" as text or 1, counts as unset and does not make
// the entry fail.
std::optional<bool> flagOf(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Integers are tested first so that they never pass through a double, which is exact only up to
// 2^53. A fractional number is cut to its whole part, and a missing or non-numeric value gives 0.
qint64 timestampOf(const Json &entry)
{
    const auto it = entry.find("timestamp");
    if (it == entry.end())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number())
        return qint64(it->get<double>());
    return 0;
}

// An unset value leaves the key out altogether and does not write null, so entries carry only the
// keys that apply to them.
void put(Json &out, const char *key, const std::optional<QString> &value)
{
    if (value)
        out[key] = value->toStdString();
}

void put(Json &out, const char *key, const std::optional<bool> &value)
{
    if (value)
        out[key] = *value;
}

} // namespace

// Throws only when entry is not an object or a reader called here throws; the caller decides
// whether to skip the entry.
StoredEntry StoredEntry::fromJson(const Json &entry)
{
    if (!entry.is_object())
        throw JsonTypeError(QStringLiteral("not a JSON object: %1").arg(QString::fromStdString(entry.dump())));
    const auto text = [&](const char *key) { return recordText(entry, key); };
    StoredEntry e;
    e.contentId = text("contentId");
    e.contentType = text("contentType");
    e.contentName = text("contentName");
    e.contentDescription = text("contentDescription");
    e.cover = text("cover");
    e.timestamp = timestampOf(entry);
    e.hasProgress = flagOf(entry, "hasProgress");
    e.progressText = text("progressText");
    e.isEpisode = flagOf(entry, "isEpisode");
    e.seriesId = text("seriesId");
    e.seriesName = text("seriesName");
    e.episodeId = text("episodeId");
    e.episodeTitle = text("episodeTitle");
    e.season = text("season");
    e.episodeNumber = text("episodeNumber");
    e.seasonNumber = text("seasonNumber");
    // Kept as the JSON value itself, so a stored integer stays an integer and a fraction stays a
    // fraction. Anything but a number leaves the field null.
    const auto saved = entry.find("savedPosition");
    if (saved != entry.end() && saved->is_number())
        e.savedPosition = *saved;
    return e;
}

StoredEntry StoredEntry::fromText(const QString &text)
{
    const Json entry = xtream::parseStrict(text);
    // Checked here as well as in fromJson so that the message quotes the text exactly as stored,
    // not a re-serialised form.
    if (!entry.is_object())
        throw JsonTypeError(QStringLiteral("not a JSON object: %1").arg(text));
    return fromJson(entry);
}

std::optional<QString> StoredEntry::matchId(const QString &text)
{
    try {
        const Json entry = xtream::parseStrict(text);
        // For a value that is not an object, end() stands in for "not found", so one test below
        // handles both cases.
        const auto it = entry.is_object() ? entry.find("contentId") : entry.end();
        if (it == entry.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get_ref<const std::string &>());
    } catch (const std::exception &) {
        return std::nullopt; // a damaged text matches nothing
    }
}

// Progress and episode fields stay unset, so toJson writes none of their keys. movieStart builds
// on this and adds its own.
StoredEntry StoredEntry::favorite(const ContentItem &item, qint64 now)
{
    StoredEntry e;
    e.contentId = getContentId(item);
    e.contentType = getContentType(item);
    e.contentName = getContentName(item);
    e.contentDescription = getContentDescription(item);
    e.cover = getContentCover(item);
    e.timestamp = now;
    return e;
}

StoredEntry StoredEntry::movieStart(const ContentItem &item, const QString &progressText, qint64 now)
{
    StoredEntry e = favorite(item, now);
    // Replaces the type taken from the item, so the entry is a movie whatever getContentType
    // returned. The position is present only inside progressText; savedPosition stays null.
    e.contentType = kMovie;
    e.hasProgress = true;
    e.progressText = progressText;
    return e;
}

// The entry is identified by episodeUniqueId, while the episode's own id and the series id are
// kept beside it. The series id is what favoriteKey later uses to tie the episode to its series.
StoredEntry StoredEntry::episodeStart(const SeriesItem &series, const Episode &episode, const QString &episodeUniqueId,
                                      const QString &progressText, qint64 startMs, qint64 now)
{
    // A missing season becomes "1" once, so the description, season and seasonNumber agree.
    const QString season = episode.season.value_or(QStringLiteral("1"));
    StoredEntry e;
    e.contentId = episodeUniqueId;
    e.contentType = kSeries;
    e.contentName = series.name;
    e.contentDescription = episode.title + QStringLiteral(" • Temp ") + season;
    e.cover = series.cover.value_or(QString());
    e.timestamp = now;
    e.hasProgress = true;
    e.progressText = progressText;
    e.isEpisode = true;
    e.seriesId = series.seriesId;
    e.seriesName = series.name;
    e.episodeId = episode.id;
    e.episodeTitle = episode.title;
    e.season = season;
    e.episodeNumber = episode.episode.value_or(QStringLiteral("1"));
    e.seasonNumber = season;
    // Whole seconds, rounded down: a start at 125500 ms is stored as 125.
    e.savedPosition = startMs / 1000;
    return e;
}

// ordered_json keeps insertion order, so the order of these calls is the order of keys in the
// text. Moving a line changes the stored form. The timestamp is written even when it is 0.
Json StoredEntry::toJson() const
{
    Json out = Json::object();
    put(out, "contentId", contentId);
    put(out, "contentType", contentType);
    put(out, "contentName", contentName);
    put(out, "contentDescription", contentDescription);
    put(out, "cover", cover);
    out["timestamp"] = timestamp;
    put(out, "hasProgress", hasProgress);
    put(out, "progressText", progressText);
    put(out, "isEpisode", isEpisode);
    put(out, "seriesId", seriesId);
    put(out, "seriesName", seriesName);
    put(out, "episodeId", episodeId);
    put(out, "episodeTitle", episodeTitle);
    put(out, "season", season);
    put(out, "episodeNumber", episodeNumber);
    put(out, "seasonNumber", seasonNumber);
    if (!savedPosition.is_null())
        out["savedPosition"] = savedPosition;
    return out;
}

QString StoredEntry::toText() const { return QString::fromStdString(toJson().dump()); }

// An episode without a seriesId gives an empty id, not the id of the episode.
std::pair<QString, QString> StoredEntry::favoriteKey() const
{
    if (episode())
        return {kSeries, seriesId.value_or(QString())};
    return {contentType.value_or(QString()), contentId.value_or(QString())};
}

ContentRecord StoredEntry::toFavoriteRecord() const
{
    // The last argument marks the record as a favourite, which holds for whatever is in that list.
    return createGenericContent(contentId.value_or(QString()), contentName.value_or(QString()),
                                contentDescription.value_or(QString()), cover.value_or(QString()),
                                contentType.value_or(QString()), true);
}

// Unset fields get their defaults here, at display time, so the entry itself still shows what was
// stored.
ContentRecord StoredEntry::toContinueRecord(bool isFavorite) const
{
    const QString id = contentId.value_or(QString());
    const QString shownCover = cover.value_or(QString());
    const QString type = contentType.value_or(QString());
    const QString progress = progressText.value_or(QStringLiteral("Novo"));
    const QString description = contentDescription.value_or(QString());
    const bool withProgress = hasProgress.value_or(false);

    if (!episode()) {
        // Both texts go into one arg call, which replaces the markers in a single pass; a "%1"
        // inside a description is left alone. Progress "12m 5s" with description "Drama" shows "⏱️
        // 12m 5s • Drama".
        const QString shown = withProgress ? QStringLiteral("⏱️ %1 • %2").arg(progress, description)
                                           : QStringLiteral("▶️ Novo • %1").arg(description);
        return createGenericContent(id, contentName.value_or(QString()), shown, shownCover, type, isFavorite);
    }

    // The series name is the heading, and contentName stands in when it is unset.
    const QString name = seriesName.value_or(contentName.value_or(QString()));
    const QString title = episodeTitle.value_or(QStringLiteral("Episódio"));
    const QString seasonText = season.value_or(QStringLiteral("1"));
    const QString number = episodeNumber.value_or(QStringLiteral("1"));
    // With progress the episode number gives way to the progress text: title "Piloto", season "2"
    // and number "4" show "Temp 2 • 5m 3s" with progress "5m 3s", and "Temp 2 • Ep 4" without.
    const QString shown = withProgress ? QStringLiteral("▶️ %1 • Temp %2 • %3").arg(title, seasonText, progress)
                                       : QStringLiteral("▶️ %1 • Temp %2 • Ep %3").arg(title, seasonText, number);
    Json info = Json::object();
    info["episodeTitle"] = title.toStdString();
    info["season"] = seasonText.toStdString();
    info["episodeNumber"] = number.toStdString();
    // A null position is passed on as 0, so the record's info has a number here.
    info["savedPosition"] = savedPosition.is_null() ? Json(0) : savedPosition;
    return createGenericContent(id, name, shown, shownCover, type, isFavorite,
                                EpisodeOptions(true, seriesId, std::move(info)));
}
