/*
 * Decodes catalogue and account JSON into Channel, VodItem, SeriesItem, Category and UserInfo, and
 * writes these and Episode back with a fixed key order. Each fromJson reads by key through a
 * JsonObjectView; the overload taking a JSON value first wraps it in an OrderedJsonView. Text
 * reads accept any JSON type, so 42 and "42" decode alike, and alternative key names are tried in
 * order. Boolean and string-list reads are strict: a value of another type throws JsonTypeError
 * out of fromJson. A null value counts the same as a missing key.
 */
#include "playlist_models.h"

#include "core/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

using Json = nlohmann::ordered_json;

QString fromStd(const std::string &s) { return utf8Text(s); }

std::string toStd(const QString &s)
{
    // Built with the explicit length, so a NUL character inside the text does not cut it short.
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// An absent value is written as null rather than skipped, so the set of keys in the output does
// not depend on the data.
Json optJson(const OptText &value) { return value ? Json(toStd(*value)) : Json(nullptr); }
Json optJson(const CompactText &value) { return value ? Json(toStd(*value)) : Json(nullptr); }

QString orNull(const OptText &value) { return value ? *value : QStringLiteral("null"); }

// Type names for the text of a JsonTypeError. The switch has no default, so the compiler can warn
// when a JsonKind is added without a name.
QString kindName(JsonKind kind)
{
    switch (kind) {
    case JsonKind::Absent:
    case JsonKind::Null:
        return QStringLiteral("null");
    case JsonKind::Boolean:
        return QStringLiteral("bool");
    case JsonKind::Integer:
        return QStringLiteral("int");
    case JsonKind::Real:
        return QStringLiteral("double");
    case JsonKind::String:
        return QStringLiteral("String");
    case JsonKind::List:
        return QStringLiteral("List");
    case JsonKind::Object:
        return QStringLiteral("Map");
    }
    return {};
}

// Signed and unsigned integers are one kind: the parser stores non-negative numbers as unsigned,
// while a value built from an int is signed. Binary and discarded values fall to the default and
// count as Null.
JsonKind kindOf(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return JsonKind::Null;
    case Json::value_t::boolean:
        return JsonKind::Boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return JsonKind::Integer;
    case Json::value_t::number_float:
        return JsonKind::Real;
    case Json::value_t::string:
        return JsonKind::String;
    case Json::value_t::array:
        return JsonKind::List;
    case Json::value_t::object:
        return JsonKind::Object;
    default:
        return JsonKind::Null;
    }
}

// Reading 1 as a boolean under "isLive" gives: type 'int' is not a subtype of type 'bool?' (key
// "isLive"). The three arguments are filled in one pass, so a key containing "%1" stays as it is.
[[noreturn]] void typeFailure(std::string_view key, JsonKind actual, const char *expected)
{
    throw JsonTypeError(QStringLiteral("type '%1' is not a subtype of type '%2' (key \"%3\")")
                            .arg(kindName(actual), QLatin1String(expected),
                                 utf8Text(key)));
}

// Moves the text out of the optional, so callers hand over a temporary or a value they no longer
// need. The fallback replaces an absent text only; an empty one is kept.
QString textOr(OptText &&value, const QString &fallback = {}) { return value ? std::move(*value) : fallback; }

} // namespace

JsonTypeError::JsonTypeError(const QString &message) : PlatformFailure(QStringLiteral("TypeError: ") + message) {}

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // -0.0 compares equal to 0, so only the sign bit tells the two apart.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out as decimal for exponents in
    // [-7, 21) and in exponent form otherwise, like the common number printers.
    char buf[64];
    // Scientific format gives one shape to take apart: 1234.5 becomes "1.2345e+03", hence digits
    // "12345", exp 3, k = 5 and n = 4. The sign is removed first so that the digits start at index
    // 0.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    const int exp = std::atoi(sci.c_str() + ePos + 1);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int k = int(digits.size());
    const int n = exp + 1; // position of the decimal point relative to the digits

    std::string out;
    // All digits lie before the point: 100 has digits "1" and n = 3, so two zeros are appended,
    // giving "100.0". The ".0" keeps a whole real distinct from an integer's text.
    if (k <= n && n <= 21) {
        out = digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: "12345" with n = 4 gives "1234.5". Here k > n, so at
        // least one digit follows the point.
        out = digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        // Small values get -n zeros after the point: 0.00123 has digits "123" and n = -2, giving
        // "0.00123". The smallest exponent laid out this way is -6.
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        // Everything else keeps one digit before the point and an explicitly signed exponent
        // without padding: 1e21 gives "1e+21" and 1e-7 gives "1e-7". A single digit gets no point.
        const int e = n - 1;
        out = digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += e < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(e));
    }
    if (negative)
        out.insert(0, 1, '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// The text form of any JSON value, nothing for null. An integer 5 gives "5" but a real 5.0 gives
// "5.0", so comparisons against "1" do not match 1.0.
OptText jsonValueText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return std::nullopt;
    case Json::value_t::string:
        return fromStd(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    // Kept apart from the signed case so that values above the signed 64-bit maximum do not turn
    // negative.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    default:
        // Lists and objects become compact JSON, such as [1,2]. Invalid UTF-8 inside them is
        // replaced, because the default handler of dump() would throw.
        return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

OptText JsonObjectView::firstText(std::initializer_list<std::string_view> keys) const
{
    // Presence decides, not content: an empty text under an earlier key ends the search, while a
    // missing or null one lets the next key be tried.
    for (auto key : keys) {
        if (auto t = text(key))
            return t;
    }
    return std::nullopt;
}

CompactText JsonObjectView::firstCompactText(std::initializer_list<std::string_view> keys) const
{
    for (auto key : keys) {
        if (auto t = compactText(key))
            return t;
    }
    return std::nullopt;
}

OrderedJsonView::OrderedJsonView(const Json &object) : m_object(object) {}

const Json *OrderedJsonView::find(std::string_view key) const
{
    // For anything but an object every key is absent, so a fromJson given a list or a number
    // yields an item of defaults instead of failing.
    if (!m_object.is_object())
        return nullptr;
    // The decoder keeps one entry per key; objects built by hand may repeat
    // one, and then the last counts.
    const auto &obj = m_object.get_ref<const Json::object_t &>();
    // Searched from the back so that the last duplicate wins. The object is a plain sequence of
    // pairs, so each lookup is linear in its keys.
    for (auto it = obj.rbegin(); it != obj.rend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

JsonKind OrderedJsonView::kind(std::string_view key) const
{
    const Json *v = find(key);
    return v ? kindOf(*v) : JsonKind::Absent;
}

OptText OrderedJsonView::text(std::string_view key) const
{
    const Json *v = find(key);
    return v ? jsonValueText(*v) : std::nullopt;
}

// No conversion here: 1 and "true" both throw. Fields that servers write in several forms are
// therefore read through text() or kind() first, as adultFlag and readTrial do.
std::optional<bool> OrderedJsonView::boolean(std::string_view key) const
{
    const Json *v = find(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        typeFailure(key, kindOf(*v), "bool?");
    return v->get<bool>();
}

std::optional<QStringList> OrderedJsonView::stringList(std::string_view key) const
{
    const Json *v = find(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_array())
        typeFailure(key, kindOf(*v), "List<dynamic>?");
    QStringList out;
    out.reserve(qsizetype(v->size()));
    // One bad element, null included, fails the whole list; nothing is skipped or converted to
    // text.
    for (const auto &element : *v) {
        if (!element.is_string())
            typeFailure(key, kindOf(element), "String");
        out.append(fromStd(element.get_ref<const std::string &>()));
    }
    return out;
}

namespace {
// is_adult as panels write it: 1, "1", true or "true" marks adult content.
bool adultFlag(const JsonObjectView &json)
{
    // text() turns the number 1 and the boolean true into the same strings as their quoted forms,
    // so two comparisons cover all four. A missing flag means not adult.
    const OptText flag = json.text("is_adult");
    return flag && (flag->trimmed() == QLatin1String("1") || flag->trimmed() == QLatin1String("true"));
}
} // namespace

// ---- Channel

Channel Channel::fromJson(const JsonObjectView &json)
{
    Channel c;
    // With only stream_id in the data, both id and streamId take its value.
    c.id = textOr(json.firstText({"id", "stream_id"}));
    c.name = textOr(json.text("name"));
    c.url = textOr(json.text("url"));
    c.logo = json.firstCompactText({"logo", "stream_icon"});
    c.group = json.text("group");
    c.category = json.firstText({"category", "category_name"});
    c.categoryId = json.text("category_id");
    // A missing isLive means live, but a value that is not a boolean throws and the channel is not
    // decoded.
    c.isLive = json.boolean("isLive").value_or(true);
    c.streamType = textOr(json.text("streamType"), QStringLiteral("live"));
    c.streamId = json.firstText({"streamId", "stream_id"});
    c.epgChannelId = json.text("epg_channel_id");
    c.num = json.text("num");
    c.isAdult = adultFlag(json);
    const OptText archive = json.text("tv_archive");
    // The duration counts only when the archive flag is set. "7" gives 7 days, "365" is cut to 60,
    // and a negative, missing or unreadable number gives 0.
    if (archive && (*archive == QLatin1String("1") || *archive == QLatin1String("true"))) {
        // Panels keep at most a few weeks; a larger number is a mistake.
        c.archiveDays = std::clamp(textOr(json.text("tv_archive_duration")).trimmed().toInt(), 0, 60);
    }
    return c;
}

Channel Channel::fromJson(const Json &json) { return fromJson(OrderedJsonView(json)); }

// The keys written are the first choices of fromJson, so they read back unchanged. The category
// id, guide id, number, adult flag and archive days are not written and do not survive a round
// trip.
Json Channel::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["url"] = toStd(url);
    j["logo"] = optJson(logo);
    j["group"] = optJson(group);
    j["category"] = optJson(category);
    j["isLive"] = isLive;
    j["streamType"] = toStd(streamType);
    j["streamId"] = optJson(streamId);
    return j;
}

QString Channel::toString() const
{
    return QStringLiteral("Channel{id: %1, name: %2, category: %3}").arg(id, name, orNull(category));
}

// ---- VodItem

VodItem VodItem::fromJson(const JsonObjectView &json)
{
    VodItem v;
    // Most servers send only stream_id: id then shares its text.
    OptText ownId = json.text("id");
    OptText streamId = json.text("stream_id");
    // Works on a copy of streamId because the text is still needed for v.streamId below; ownId may
    // be moved there, as that is its last use. With only "id" present, streamId takes its value in
    // turn.
    v.id = ownId ? *ownId : textOr(OptText(streamId));
    v.name = textOr(json.text("name"));
    v.streamId = streamId ? std::move(*streamId) : textOr(std::move(ownId));
    v.streamIcon = json.firstCompactText({"stream_icon", "cover", "image"});
    v.rating = json.firstText({"rating", "rating_5based"});
    v.year = json.text("year");
    v.duration = json.firstText({"duration", "runtime"});
    v.plot = json.firstCompactText({"plot", "description"});
    v.categoryId = json.text("category_id");
    v.categoryName = json.text("category_name");
    v.isAdult = adultFlag(json);
    return v;
}

VodItem VodItem::fromJson(const Json &json) { return fromJson(OrderedJsonView(json)); }

Json VodItem::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["stream_id"] = toStd(streamId);
    j["stream_icon"] = optJson(streamIcon);
    j["rating"] = optJson(rating);
    j["year"] = optJson(year);
    j["duration"] = optJson(duration);
    j["plot"] = optJson(plot);
    j["category_id"] = optJson(categoryId);
    j["category_name"] = optJson(categoryName);
    return j;
}

QString VodItem::toString() const
{
    return QStringLiteral("VodItem{id: %1, name: %2, year: %3}").arg(id, name, orNull(year));
}

// ---- Episode

Json Episode::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["title"] = toStd(title);
    j["stream_id"] = toStd(streamId);
    j["plot"] = optJson(plot);
    j["duration"] = optJson(duration);
    j["season"] = optJson(season);
    j["episode"] = optJson(episode);
    return j;
}

QString Episode::toString() const
{
    return QStringLiteral("Episode{id: %1, title: %2, season: %3, episode: %4}")
        .arg(id, title, orNull(season), orNull(episode));
}

// ---- SeriesItem

SeriesItem SeriesItem::fromJson(const JsonObjectView &json)
{
    SeriesItem s;
    s.id = textOr(json.firstText({"id", "series_id"}));
    s.name = textOr(json.text("name"));
    // The same two keys as for id in the opposite order: when both are sent each field gets its
    // own, and when one is sent it fills both.
    s.seriesId = textOr(json.firstText({"series_id", "id"}));
    s.cover = json.firstCompactText({"cover", "stream_icon"});
    s.plot = json.firstCompactText({"plot", "description"});
    s.year = json.text("year");
    s.rating = json.firstText({"rating", "rating_5based"});
    s.categoryId = json.text("category_id");
    return s;
}

SeriesItem SeriesItem::fromJson(const Json &json) { return fromJson(OrderedJsonView(json)); }

Json SeriesItem::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["series_id"] = toStd(seriesId);
    j["cover"] = optJson(cover);
    j["plot"] = optJson(plot);
    j["year"] = optJson(year);
    j["rating"] = optJson(rating);
    // An empty series still writes "episodes" as an empty list, not null. fromJson does not read
    // this key, so episodes have to be filled in separately.
    Json list = Json::array();
    for (const auto &e : episodes)
        list.push_back(e.toJson());
    j["episodes"] = std::move(list);
    return j;
}

QString SeriesItem::toString() const
{
    return QStringLiteral("SeriesItem{id: %1, name: %2, episodes: %3}").arg(id, name).arg(episodes.size());
}

// ---- Category

Category Category::fromJson(const JsonObjectView &json)
{
    Category c;
    // Prefers the category_ names a server sends; the plain names are those toJson writes, so its
    // output can be read back.
    c.id = textOr(json.firstText({"category_id", "id"}));
    c.name = textOr(json.firstText({"category_name", "name"}));
    c.type = textOr(json.text("type"), QStringLiteral("live"));
    return c;
}

Category Category::fromJson(const Json &json) { return fromJson(OrderedJsonView(json)); }

Json Category::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["type"] = toStd(type);
    return j;
}

QString Category::toString() const
{
    return QStringLiteral("Category{id: %1, name: %2, type: %3}").arg(id, name, type);
}

// ---- UserInfo

namespace {

// Accepts a boolean, or 0, 1, "0", "1", "true" and "false". Any other value, such as 2, "yes" or a
// list, throws instead of being guessed.
bool readTrial(const JsonObjectView &json)
{
    switch (json.kind("is_trial")) {
    case JsonKind::Absent:
    case JsonKind::Null:
        return false;
    case JsonKind::Boolean:
        return *json.boolean("is_trial");
    case JsonKind::Integer:
    case JsonKind::String: {
        // The dereference relies on the kind just checked: an integer or string always has a text.
        const QString t = *json.text("is_trial");
        if (t == QLatin1String("0") || t == QLatin1String("false"))
            return false;
        if (t == QLatin1String("1") || t == QLatin1String("true"))
            return true;
        break;
    }
    default:
        break;
    }
    typeFailure("is_trial", json.kind("is_trial"), "bool?");
}

} // namespace

UserInfo UserInfo::fromJson(const JsonObjectView &json)
{
    UserInfo u;
    u.username = textOr(json.text("username"));
    u.password = textOr(json.text("password"));
    u.message = textOr(json.text("message"));
    // These defaults apply to missing or null fields, so a reply without account data decodes as
    // auth "0", status "Disabled" and one allowed connection.
    u.auth = textOr(json.text("auth"), QStringLiteral("0"));
    u.status = textOr(json.text("status"), QStringLiteral("Disabled"));
    u.expDate = textOr(json.text("exp_date"));
    u.isTrial = readTrial(json);
    u.activeCons = textOr(json.text("active_cons"), QStringLiteral("0"));
    u.createdAt = textOr(json.text("created_at"));
    u.maxConnections = textOr(json.text("max_connections"), QStringLiteral("1"));
    // A missing list becomes an empty one, but a single string in place of the list throws.
    u.allowedOutputFormats = json.stringList("allowed_output_formats").value_or(QStringList{});
    return u;
}

UserInfo UserInfo::fromJson(const Json &json) { return fromJson(OrderedJsonView(json)); }

Json UserInfo::toJson() const
{
    Json j = Json::object();
    j["username"] = toStd(username);
    j["password"] = toStd(password);
    j["message"] = toStd(message);
    j["auth"] = toStd(auth);
    j["status"] = toStd(status);
    j["exp_date"] = toStd(expDate);
    // Written as a real boolean whatever form it was read from; readTrial accepts it back.
    j["is_trial"] = isTrial;
    j["active_cons"] = toStd(activeCons);
    j["created_at"] = toStd(createdAt);
    j["max_connections"] = toStd(maxConnections);
    Json formats = Json::array();
    for (const auto &f : allowedOutputFormats)
        formats.push_back(toStd(f));
    j["allowed_output_formats"] = std::move(formats);
    return j;
}
