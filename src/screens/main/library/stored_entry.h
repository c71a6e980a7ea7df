#pragma once

// One favourite or continue-watching entry: the store keeps each as one JSON
// text in a list per type ("favorites_{type}", "continue_watching_{type}"),
// and the lists show each as a content record. This is the one place that
// reads and writes that text and builds that record.
//
// Texts are written only for new entries (a favourite added, a start saved);
// entries read from the store are never written back, so a text from an
// earlier version keeps its exact form.

#include "catalogue/content_item.h"

#include <QString>

#include <optional>

struct StoredEntry {
    using Json = nlohmann::ordered_json;

    // Every field as read: absent when the text has no such key (or null).
    std::optional<QString> contentId;
    std::optional<QString> contentType;
    std::optional<QString> contentName;
    std::optional<QString> contentDescription;
    std::optional<QString> cover;
    qint64 timestamp = 0;
    // Continue watching: where the start was made.
    std::optional<bool> hasProgress;
    std::optional<QString> progressText;
    // Continue watching, an episode: its series and its place in it.
    std::optional<bool> isEpisode;
    std::optional<QString> seriesId;
    std::optional<QString> seriesName;
    std::optional<QString> episodeId;
    std::optional<QString> episodeTitle;
    std::optional<QString> season;
    std::optional<QString> episodeNumber;
    std::optional<QString> seasonNumber;
    Json savedPosition; // whole seconds as stored; null when absent

    // An entry of the store; a text that is not a JSON object throws.
    static StoredEntry fromJson(const Json &entry);
    static StoredEntry fromText(const QString &text);
    // The id an entry is matched by when it is replaced or removed: only a
    // text contentId counts, so an entry without one matches nothing.
    static std::optional<QString> matchId(const QString &text);

    // New entries: a favourite of item; a start of a movie at startMs; a
    // start of an episode of series at startMs.
    static StoredEntry favorite(const ContentItem &item, qint64 now);
    static StoredEntry movieStart(const ContentItem &item, const QString &progressText, qint64 now);
    static StoredEntry episodeStart(const SeriesItem &series, const Episode &episode, const QString &episodeUniqueId,
                                    const QString &progressText, qint64 startMs, qint64 now);

    // The stored form: the keys set, in the order they have always been written.
    Json toJson() const;
    QString toText() const;

    bool episode() const { return isEpisode.value_or(false); }
    // The favourite that stands for the entry, as (type, id): for an episode
    // its series, otherwise the entry's own content.
    std::pair<QString, QString> favoriteKey() const;

    // The shown records: in the favourites list (always a favourite), and in
    // the continue-watching list, with the favourite test's answer.
    ContentRecord toFavoriteRecord() const;
    ContentRecord toContinueRecord(bool isFavorite) const;
};
