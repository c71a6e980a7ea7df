#include "catalogue/content_item.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace content {

namespace {

using Json = nlohmann::ordered_json;

std::string toStd(const QString &s) { return s.toStdString(); }

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The text form a record value has when it is read as a name or description.
std::optional<QString> anyText(const ContentRecord &record, std::string_view key)
{
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return std::nullopt;
    return jsonValueText(*it);
}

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
    r["isSpecial"] = true;
    r["isEpisode"] = episode.isEpisode;
    r["seriesId"] = episode.seriesId ? Json(toStd(*episode.seriesId)) : Json(nullptr);
    r["episodeInfo"] = episode.episodeInfo ? *episode.episodeInfo : Json(nullptr);
    return r;
}

std::optional<QString> recordText(const ContentRecord &record, std::string_view key)
{
    return anyText(record, key);
}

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
    const std::string_view name = all.substr(0, split);
    const std::string_view description = all.substr(split);
    return name.find(needle) != std::string_view::npos || description.find(needle) != std::string_view::npos;
}

SearchKey searchKeyOf(const ContentItem &item)
{
    SearchKey key;
    key.text = getContentName(item).toLower().toStdString();
    key.split = uint32_t(key.text.size());
    key.text += getContentDescription(item).toLower().toStdString();
    return key;
}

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
    list->starts.push_back(uint32_t(list->keys.size()));
    list->keys.shrink_to_fit();
    list->items = std::move(items);
    return list;
}

namespace {

constexpr size_t kNone = size_t(-1);

// How many of a needle's bytes the vector compares cover: shorter needles need
// no further check.
constexpr size_t kComparedBytes = 4;

// Whether n bytes agree. Inline: a search compares few bytes at a time, and a
// call in the middle of a vector loop costs more than the comparison.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A query's bytes as the scans compare them (no NUL among them, so a match
// never spans two fields or two items).
//
// The vector scans look at sixteen positions at a time: one load compared
// with the needle's first byte and one, length - 1 bytes further on, with its
// last byte; for a needle of three bytes or more, one a byte further on with
// its second byte, and of four or more, one two bytes on with its third
// (first and last bytes alone, common letters in names, leave too many
// positions to check one by one). A needle of up to four bytes is then wholly
// compared; for a longer one, the positions where all agree are compared in
// full.
struct Needle {
    std::string_view bytes;
#if defined(__SSE2__)
    __m128i first, second, third, last;
#endif

    explicit Needle(std::string_view text) : bytes(text)
    {
#if defined(__SSE2__)
        first = _mm_set1_epi8(text.front());
        second = _mm_set1_epi8(text[text.size() > 2 ? 1 : 0]);
        third = _mm_set1_epi8(text[text.size() > 3 ? 2 : 0]);
        last = _mm_set1_epi8(text.back());
#endif
    }

    // Whether the needle occurs at at, given that its first byte does.
    bool restAt(const char *at) const { return sameBytes(at + 1, bytes.data() + 1, bytes.size() - 1); }

#if defined(__SSE2__)
    // Whether the vector compares cover the whole needle.
    bool wholly() const { return bytes.size() <= kComparedBytes; }
    // Bit i: whether the compared bytes agree at at + i. Reads at[0] to
    // at[length + 14] (at[15] for a one-byte needle).
    uint32_t candidates(const char *at) const
    {
        const size_t length = bytes.size();
        __m128i agree = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), first);
        if (length > 1) {
            const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + length - 1));
            agree = _mm_and_si128(agree, _mm_cmpeq_epi8(end, last));
        }
        if (length > 2) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
            agree = _mm_and_si128(agree, _mm_cmpeq_epi8(next, second));
        }
        if (length > 3) {
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 2));
            agree = _mm_and_si128(agree, _mm_cmpeq_epi8(after, third));
        }
        return uint32_t(_mm_movemask_epi8(agree));
    }
    // Whether the needle occurs at a position candidates reported.
    bool confirmed(const char *at) const
    {
        return wholly()
               || sameBytes(at + kComparedBytes - 1, bytes.data() + kComparedBytes - 1,
                            bytes.size() - kComparedBytes);
    }
#endif
};

// The first position p, from <= p <= last, where the needle occurs in base.
size_t findScalar(const char *base, size_t from, size_t last, const Needle &needle)
{
    for (size_t p = from; p <= last; ++p) {
        const void *hit = std::memchr(base + p, needle.bytes.front(), last - p + 1);
        if (!hit)
            return kNone;
        p = size_t(static_cast<const char *>(hit) - base);
        if (needle.restAt(base + p))
            return p;
    }
    return kNone;
}

// The first position p, from <= p and p + length <= to, where the needle
// occurs in base; no read reaches size (to <= size). Thirty-two positions at a
// time: the loads may run past to, into the following items' keys, but stop
// short of size; the last bytes of the buffer, too few for the loads, are
// searched one position at a time.
size_t findNeedle(const char *base, size_t from, size_t to, size_t size, const Needle &needle)
{
    const size_t length = needle.bytes.size();
    if (to < from + length)
        return kNone;
    const size_t last = to - length; // the last position an occurrence may start at
    size_t p = from;
#if defined(__SSE2__)
    for (; p <= last && p + length + 31 <= size; p += 32) {
        uint32_t mask = needle.candidates(base + p) | needle.candidates(base + p + 16) << 16;
        if (last - p < 31)
            mask &= uint32_t((uint64_t(2) << (last - p)) - 1); // no occurrence starts past last
        for (; mask; mask &= mask - 1) {
            const size_t at = p + size_t(std::countr_zero(mask));
            if (needle.confirmed(base + at))
                return at;
        }
    }
#endif
    return findScalar(base, p, last, needle);
}

// Whether the needle occurs in base[from, to), to <= size: sixty-four
// positions at a time, so that most items take one step, with no branch on
// whether or where the needle lies in them when the compares cover it.
bool holds(const char *base, size_t from, size_t to, size_t size, const Needle &needle)
{
    const size_t length = needle.bytes.size();
    if (to < from + length)
        return false;
    const size_t last = to - length;
    size_t p = from;
#if defined(__SSE2__)
    for (; p + length + 63 <= size; p += 64) {
        uint64_t mask = uint64_t(needle.candidates(base + p)) | uint64_t(needle.candidates(base + p + 16)) << 16
                        | uint64_t(needle.candidates(base + p + 32)) << 32
                        | uint64_t(needle.candidates(base + p + 48)) << 48;
        if (last - p < 63)
            mask &= (uint64_t(2) << (last - p)) - 1;
        if (needle.wholly()) { // every candidate is a match: the answer is the mask, not a branch
            if ((mask != 0) | (last - p < 64))
                return mask != 0;
            continue;
        }
        for (; mask; mask &= mask - 1) {
            if (needle.confirmed(base + p + size_t(std::countr_zero(mask))))
                return true;
        }
        if (last - p < 64)
            return false;
    }
#endif
    return findScalar(base, p, last, needle) != kNone;
}

// Appends the items in [firstItem, endItem) whose keys hold the needle: one
// scan over their keys, which moves on to the next item after each match.
// Quick while matches are few: each costs a mispredicted branch or two.
void scanItems(const ContentList &list, size_t firstItem, size_t endItem, const Needle &needle,
               std::vector<int> &rows)
{
    const char *base = list.keys.data();
    const size_t size = list.keys.size();
    const size_t to = list.starts[endItem];
    size_t from = list.starts[firstItem];
    size_t item = firstItem;
    while (from < to) {
        const size_t pos = findNeedle(base, from, to, size, needle);
        if (pos == kNone)
            break;
        while (list.starts[item + 1] <= pos) // positions only grow: walk, don't search
            ++item;
        rows.push_back(int(item));
        from = list.starts[++item]; // on to the next item
    }
}

// Appends the items among count candidates, within[0, count) or else the
// items from first on, whose keys hold the needle, item by item: every
// candidate is written and the count moves on by the answer, so that matches
// in no predictable order cost no branch each.
void keepHolding(const ContentList &list, const int *within, size_t first, size_t count, const Needle &needle,
                 std::vector<int> &rows)
{
    const char *base = list.keys.data();
    const size_t size = list.keys.size();
    size_t kept = rows.size();
    rows.resize(kept + count);
    for (size_t k = 0; k < count; ++k) {
        const size_t item = within ? size_t(within[k]) : first + k;
        rows[kept] = int(item);
        kept += holds(base, list.starts[item], list.starts[item + 1], size, needle);
    }
    rows.resize(kept);
}

} // namespace

std::vector<int> ContentList::filter(const QString &lowerQuery, const std::vector<int> *within) const
{
    const std::string query = lowerQuery.toStdString();
    std::vector<int> rows;
    if (items.empty()) // also a list made empty, without starts
        return rows;
    if (query.empty()) {
        if (within)
            return *within;
        rows.resize(items.size());
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    if (query.find('\0') != std::string::npos) { // a query that could span the separators
        const auto test = [&](size_t i) {
            if (searchKeyOf(items[i]).matches(query))
                rows.push_back(int(i));
        };
        if (within) {
            for (int i : *within)
                test(size_t(i));
        } else {
            for (size_t i = 0; i < items.size(); ++i)
                test(i);
        }
        return rows;
    }
    const Needle needle(query);
    if (within) {
        keepHolding(*this, within->data(), 0, within->size(), needle, rows);
        return rows;
    }
    if (query.size() > kComparedBytes) { // few items match, and few positions need checking
        scanItems(*this, 0, items.size(), needle, rows);
        return rows;
    }
    // A short query may match anything from no item to all of them: a block of
    // items at a time, one scan while matches are few and item by item once
    // they are many (a quarter of the block before).
    constexpr size_t kBlock = 1024;
    bool many = false;
    for (size_t first = 0; first < items.size(); first += kBlock) {
        const size_t end = std::min(items.size(), first + kBlock);
        const size_t before = rows.size();
        if (many)
            keepHolding(*this, nullptr, first, end - first, needle, rows);
        else
            scanItems(*this, first, end, needle, rows);
        many = (rows.size() - before) * 4 > end - first;
    }
    return rows;
}

std::vector<int> ContentList::filterAfter(const QString &lowerQuery, const QString &previousQuery,
                                          const std::vector<int> &previousRows, const std::vector<int> *within) const
{
    // Matching is on UTF-8 bytes, so the containment that counts is that of
    // the bytes (a lone surrogate converts differently on its own).
    const QByteArray query = lowerQuery.toUtf8();
    const QByteArray previous = previousQuery.toUtf8();
    if (query.contains(previous)) // every key holding the new query holds the old one
        return filter(lowerQuery, &previousRows);
    return filter(lowerQuery, within);
}

} // namespace content
