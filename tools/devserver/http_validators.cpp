/*
 * Writes and reads HTTP dates, makes entity tags, and decides from request headers whether a
 * client's copy is still current and whether it takes gzip. notModified and acceptsGzip split
 * their headers with listItems, whose pieces are views into the caller's text and live only as
 * long as it does. Empty headers make both return false.
 */
#include "http_validators.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace devserver {

namespace {

// Indexed by tm_wday and tm_mon, both counted from 0. Fixed English names keep the dates
// independent of the locale.
constexpr std::array<const char *, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char other than EOF.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The pieces of a comma-separated header value, trimmed.
std::vector<std::string_view> listItems(std::string_view text)
{
    std::vector<std::string_view> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        items.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        // A trailing comma adds no item, but "a,,b" gives an empty one in the middle.
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::optional<int> number(std::string_view digits)
{
    // Four digits are enough for a year and keep value from overflowing.
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string httpDate(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    // UTC, to agree with the GMT suffix: 784111777 gives "Sun, 06 Nov 1994 08:49:37 GMT".
    gmtime_r(&t, &tm);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[std::size_t(tm.tm_wday)],
                  tm.tm_mday, kMonths[std::size_t(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text)
{
    // IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850 "Sunday,
    // 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994" all name
    // the day before the year, whatever the month's place.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // Runs one step past the last character to close the last token; the i > start test drops
    // empty gaps, as after the comma in "Sun, 06".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '-') {
            if (i > start)
                tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> year;
    std::optional<std::array<int, 3>> clock;
    bool zone = false;
    for (const std::string_view token : tokens) {
        if (token.find(':') != std::string_view::npos) {
            if (token.size() != 8 || token[2] != ':' || token[5] != ':')
                return std::nullopt;
            const auto h = number(token.substr(0, 2));
            const auto m = number(token.substr(3, 2));
            const auto s = number(token.substr(6, 2));
            // 60 allows a leap second, which timegm carries into the next minute.
            if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60)
                return std::nullopt;
            clock = std::array<int, 3>{*h, *m, *s};
        } else if (const auto n = number(token)) {
            // The first number is the day, the second the year, and a third is refused. Two-digit
            // years pivot at 70: 94 is 1994, 69 is 2069.
            if (!day)
                day = *n;
            else if (!year)
                year = token.size() == 2 ? (*n < 70 ? 2000 + *n : 1900 + *n) : *n;
            else
                return std::nullopt;
        } else if (token == "GMT") {
            zone = true;
        } else if (const auto it = std::find_if(kMonths.begin(), kMonths.end(),
                                                [&](const char *name) { return token == name; });
                   it != kMonths.end()) {
            month = int(it - kMonths.begin());
        }
        // Anything else is the week day's name, not checked.
    }
    // asctime carries no zone and is recognised by its five tokens: day name, month, day, clock,
    // year. The other forms must say GMT.
    const bool asctime = !zone && tokens.size() == 5;
    if (!month || !day || !year || !clock || !(zone || asctime) || *day < 1 || *day > 31 || *year < 1970)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month;
    tm.tm_mday = *day;
    tm.tm_hour = (*clock)[0];
    tm.tm_min = (*clock)[1];
    tm.tm_sec = (*clock)[2];
    // timegm reads the fields as UTC; mktime would shift them by the local zone.
    return std::int64_t(timegm(&tm));
}

std::string strongEntityTag(std::string_view bytes)
{
    // Two checksums and the length: a dev server's documents never collide.
    uLong crc = crc32_z(0, nullptr, 0);
    uLong adler = adler32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size());
    adler = adler32_z(adler, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size());
    char buffer[64];
    // The quotes belong to the tag. Eight digits per checksum keep the parts apart: empty input
    // has CRC 0, Adler 1 and length 0, giving "0000000000000001-0".
    std::snprintf(buffer, sizeof buffer, "\"%08lx%08lx-%zx\"", crc & 0xffffffffUL, adler & 0xffffffffUL, bytes.size());
    return buffer;
}

bool notModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
                 std::int64_t lastModified)
{
    // A non-blank If-None-Match decides alone; the date is not looked at even when no tag matches.
    if (!trimmed(ifNoneMatch).empty()) {
        // Weak comparison, as If-None-Match asks.
        for (std::string_view tag : listItems(ifNoneMatch)) {
            if (tag == "*")
                return true;
            // Only the client's tag loses its W/, so etag must be passed without one.
            if (tag.starts_with("W/"))
                tag.remove_prefix(2);
            if (tag == etag)
                return true;
        }
        return false;
    }
    const auto since = parseHttpDate(trimmed(ifModifiedSince));
    // Equal times count as unmodified: with lastModified 7200, a date of 7200 gives true and 7199
    // false. An unreadable date gives false.
    return since && *since >= lastModified;
}

bool acceptsGzip(std::string_view acceptEncoding)
{
    for (const std::string_view item : listItems(acceptEncoding)) {
        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        // The first gzip item decides; "*" is not taken as gzip.
        if (!equalsIgnoringCase(coding, "gzip") && !equalsIgnoringCase(coding, "x-gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        // "q=0", "q=0.0", "q=0.000" refuse it; any other weight accepts it.
        std::string_view weight = trimmed(item.substr(semicolon + 1));
        if (!weight.starts_with("q=") && !weight.starts_with("Q="))
            return true;
        weight.remove_prefix(2);
        // "0.5" holds a 5 and accepts, "0.000" holds only zeros and dots and refuses, and an empty
        // weight accepts.
        return weight.find_first_not_of("0.") != std::string_view::npos || weight.empty();
    }
    return false;
}

} // namespace devserver
