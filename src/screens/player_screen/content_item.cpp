/*
 * Reads display values such as name, id, type and cover out of a catalogue item, whichever kind
 * the variant holds, and searches lists of items by text. Each getter visits the variant with one
 * lambda per kind; JSON records are read through anyText and recordFlag, so a missing or null key
 * leads to a fallback value. The search builds on those getters: ContentList::build lower-cases
 * names and descriptions once into a single buffer, and filter scans that buffer for a query
 * already in lower case. searchKeyOf and SearchKey::matches do the same test for one item, and
 * filter turns to them for queries the buffer can't answer.
 */
#include "content_item.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace content {

namespace {

using Json = nlohmann::ordered_json;

std::string toStd(const QString &s) { return s.toStdString(); }

// Merges several lambdas into one callable by inheriting their call operators, so std::visit picks
// the lambda by the type held. The lambdas of one visit must all return the same type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its bases, since lambda types can't be spelled out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The text form a record value has when it is read as a name or description.
std::optional<QString> anyText(const ContentRecord &record, std::string_view key)
{
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find(key);
    // Null counts as absent, so a caller's single value_or covers a non-object, a missing key and
    // a null.
    if (it == record.end() || it->is_null())
        return std::nullopt;
    return jsonValueText(*it);
}

// Last-resort id, hashed from the serialized record. Key order is part of the text because
// ordered_json keeps insertion order, so the id holds only while the fields, their values and
// their order stay the same.
QString hashId(const ContentRecord &record)
{
    return QString::number(qHash(QByteArray::fromStdString(record.dump())));
}

} // namespace

const QStringList &typeKeys()
{
    static const QStringList keys{kLive, kMovie, kSeries};
    return keys;
}

ContentRecord createGenericContent(const QString &id, const QString &name, const QString &description,
                                   const QString &cover, const QString &type, bool isFavorite,
                                   const EpisodeOptions &episode)
{
    ContentRecord r = ContentRecord::object();
    r["id"] = toStd(id);
    r["name"] = toStd(name);
    r["description"] = toStd(description);
    r["cover"] = toStd(cover);
    r["type"] = toStd(type);
    r["isFavorite"] = isFavorite;
    // Makes getContentId skip streamId and getContentType look for contentType first. That key
    // isn't written here, so the type set above is the one found.
    r["isSpecial"] = true;
    r["isEpisode"] = episode.isEpisode;
    // Absent options are stored as null rather than left out: the key exists, yet anyText reports
    // no value.
    r["seriesId"] = episode.seriesId ? Json(toStd(*episode.seriesId)) : Json(nullptr);
    r["episodeInfo"] = episode.episodeInfo ? *episode.episodeInfo : Json(nullptr);
    return r;
}

std::optional<QString> recordText(const ContentRecord &record, std::string_view key)
{
    return anyText(record, key);
}

// Only a JSON true counts; a number 1 or the text "true" gives false.
bool recordFlag(const ContentRecord &record, std::string_view key)
{
    if (!record.is_object())
        return false;
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

bool isSpecialRecord(const ContentItem &item)
{
    const auto *record = std::get_if<ContentRecord>(&item);
    return record && recordFlag(*record, "isSpecial");
}

QString getContentName(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &c) { return c.name; },
                          [](const VodItem &v) { return v.name; },
                          [](const SeriesItem &s) { return s.name; },
                          [](const Episode &) { return QStringLiteral("Desconhecido"); },
                          [](const ContentRecord &r) {
                              return anyText(r, "name").value_or(QStringLiteral("Desconhecido"));
                          },
                      },
                      item);
}

QString getContentId(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &c) { return c.id; },
                          [](const VodItem &v) { return v.streamId; },
                          [](const SeriesItem &s) { return s.seriesId; },
                          [](const Episode &e) { return e.streamId; },
                          [](const ContentRecord &r) {
                              std::optional<QString> id = anyText(r, "id");
                              // A record with only a streamId takes it as its id; the same record
                              // flagged isSpecial goes straight to the hash.
                              if (!id && !recordFlag(r, "isSpecial"))
                                  id = anyText(r, "streamId");
                              return id ? *id : hashId(r);
                          },
                      },
                      item);
}

QString getContentType(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &) { return kLive; },
                          [](const VodItem &) { return kMovie; },
                          [](const SeriesItem &) { return kSeries; },
                          [](const Episode &) { return kSeries; },
                          [](const ContentRecord &r) {
                              std::optional<QString> type;
                              // A special record with contentType "movie" and type "series" is a
                              // movie; without the flag, contentType is ignored and it is a
                              // series.
                              if (recordFlag(r, "isSpecial"))
                                  type = anyText(r, "contentType");
                              if (!type)
                                  type = anyText(r, "type");
                              return type.value_or(kUnknown);
                          },
                      },
                      item);
}

namespace {

QString joinParts(const QStringList &parts, const QString &none)
{
    return parts.isEmpty() ? none : parts.join(QStringLiteral(" • "));
}

} // namespace

// Missing parts are skipped, so no separator is left dangling: year 2020 and rating 8.1 without a
// duration give "2020 • ⭐ 8.1". The fallback word appears only when no part is present. These
// texts are also searched, so changing one changes which queries find the item.
QString getContentDescription(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &c) { return c.group.value_or(QStringLiteral("Canal ao vivo")); },
                          [](const VodItem &v) {
                              QStringList parts;
                              if (v.year)
                                  parts << *v.year;
                              if (v.rating)
                                  parts << QStringLiteral("⭐ %1").arg(*v.rating);
                              if (v.duration)
                                  parts << QStringLiteral("%1min").arg(*v.duration);
                              return joinParts(parts, QStringLiteral("Filme"));
                          },
                          [](const SeriesItem &s) {
                              QStringList parts;
                              if (s.year)
                                  parts << *s.year;
                              if (s.rating)
                                  parts << QStringLiteral("⭐ %1").arg(*s.rating);
                              return joinParts(parts, QStringLiteral("Série"));
                          },
                          [](const Episode &) { return QStringLiteral("Clique para reproduzir"); },
                          [](const ContentRecord &r) {
                              return anyText(r, "description").value_or(QStringLiteral("Conteúdo especial"));
                          },
                      },
                      item);
}

QString getContentIcon(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &) { return QStringLiteral("live_tv"); },
                          [](const VodItem &) { return QStringLiteral("movie"); },
                          [](const SeriesItem &) { return QStringLiteral("tv"); },
                          [](const Episode &) { return QStringLiteral("play_arrow"); },
                          [](const ContentRecord &r) {
                              // Reads type directly instead of through getContentType, so a
                              // special record's contentType has no effect on the icon.
                              const QString type = anyText(r, "type").value_or(QString());
                              if (type == kLive)
                                  return QStringLiteral("live_tv");
                              if (type == kMovie)
                                  return QStringLiteral("movie");
                              if (type == kSeries)
                                  return QStringLiteral("tv");
                              return QStringLiteral("play_arrow");
                          },
                      },
                      item);
}

QString getContentCover(const ContentItem &item)
{
    return std::visit(Overloaded{
                          [](const Channel &c) { return c.logo.value_or(QString()); },
                          [](const VodItem &v) { return v.streamIcon.value_or(QString()); },
                          [](const SeriesItem &s) { return s.cover.value_or(QString()); },
                          [](const Episode &) { return QString(); },
                          [](const ContentRecord &r) { return anyText(r, "cover").value_or(QString()); },
                      },
                      item);
}

// ---- search

bool SearchKey::matches(std::string_view needle) const
{
    const std::string_view all(text);
    // The halves are searched apart so that a match can't straddle them: with name "ab" and
    // description "cd", "bc" isn't found.
    const std::string_view name = all.substr(0, split);
    const std::string_view description = all.substr(split);
    return name.find(needle) != std::string_view::npos || description.find(needle) != std::string_view::npos;
}

SearchKey searchKeyOf(const ContentItem &item)
{
    SearchKey key;
    key.text = getContentName(item).toLower().toStdString();
    // Must be taken before the description is appended. It counts UTF-8 bytes, not characters, as
    // matches() cuts the byte string there.
    key.split = uint32_t(key.text.size());
    key.text += getContentDescription(item).toLower().toStdString();
    return key;
}

// Lays out each item as name, NUL, description, NUL. An item "News" with description "X" becomes
// "news\0x\0", 7 bytes, so starts is {0, 7}. The separators keep a NUL-free query from matching
// across two fields or two items.
std::shared_ptr<const ContentList> ContentList::build(std::vector<ContentItem> items)
{
    auto list = std::make_shared<ContentList>();
    list->starts.reserve(items.size() + 1);
    for (const ContentItem &item : items) {
        list->starts.push_back(uint32_t(list->keys.size()));
        list->keys += getContentName(item).toLower().toStdString();
        list->keys += '\0';
        list->keys += getContentDescription(item).toLower().toStdString();
        list->keys += '\0';
    }
    // Closing entry: item i spans starts[i] to starts[i + 1], and this gives the last item its
    // end. filter relies on it to stop.
    list->starts.push_back(uint32_t(list->keys.size()));
    list->keys.shrink_to_fit();
    // Moved only now, because the loop above still reads the items.
    list->items = std::move(items);
    return list;
}

// Returns matching rows in ascending order, each once. The query must already be lower case, as
// the keys are; nothing is folded here.
std::vector<int> ContentList::filter(const QString &lowerQuery) const
{
    const std::string needle = lowerQuery.toStdString();
    std::vector<int> rows;
    // An empty query selects every row.
    if (needle.empty()) {
        rows.resize(items.size());
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    if (needle.find('\0') != std::string::npos) { // a query that could span the separators
        // Slower path: rebuilds each item's key and tests name and description separately, without
        // separators.
        for (size_t i = 0; i < items.size(); ++i) {
            if (searchKeyOf(items[i]).matches(needle))
                rows.push_back(int(i));
        }
        return rows;
    }
    const char *base = keys.data();
    const size_t size = keys.size();
    const size_t length = needle.size();
    size_t from = 0;
    size_t item = 0;
    while (from < size) {
        const void *hit = length == 1 ? std::memchr(base + from, needle[0], size - from)
                                      : memmem(base + from, size - from, needle.data(), length);
        if (!hit)
            break;
        const size_t pos = size_t(static_cast<const char *>(hit) - base);
        // With starts {0, 7, 12}, a hit at 8 moves item from 0 to 1, since 7 <= 8 but 12 > 8. The
        // closing entry equals size and so exceeds every hit, which keeps the walk in bounds.
        while (starts[item + 1] <= pos) // positions only grow: walk, don't search
            ++item;
        rows.push_back(int(item));
        // Skips the rest of the item, so one matching in both name and description is listed once.
        // After the last item, from equals size and the loop ends.
        from = starts[++item]; // on to the next item
    }
    return rows;
}

} // namespace content
