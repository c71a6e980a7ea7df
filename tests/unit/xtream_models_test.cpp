/*
 * Checks how the playlist records are read from a server's JSON, written back and printed. Each
 * test feeds small JSON texts through the strict parser into a type's fromJson, then compares
 * fields, the output of toJson or toString, or the exception raised. The distinction between
 * absent, null and empty text runs through nearly all of it, since an empty text counts as a value
 * while null counts as missing. The last test covers CompactText by itself and then through a
 * movie's JSON output. The tests share no state, so they can run in any order.
 */
#include "models/playlist_models.h"
#include "qt_printers.h"
#include "services/xtream_json.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Going through QString::fromUtf8 lets the literals hold accented letters and other non-ASCII text
// directly.
Json parse(const char *text) { return xtream::parseStrict(QString::fromUtf8(text)); }

// dump() without an indent writes no spaces or line breaks, and ordered_json keeps keys in
// insertion order. Comparing this text therefore pins the order of the keys as well as their
// values.
std::string compact(const Json &j) { return j.dump(); }

} // namespace

TEST(XtreamModels, TextOfKeyConvertsEveryScalarKind)
{
    // nullopt in expected means the field must be absent, which is a different result from an
    // empty text.
    struct Case {
        const char *json;
        std::optional<QString> expected;
    };
    // Numbers become text without losing their kind: 2019 stays "2019" while 7.0 keeps its ".0".
    // 18446744073709551615 is the largest unsigned 64-bit value, so a detour through a signed
    // integer or a double would change it. Large doubles switch to exponent form between 1e20,
    // written out in full, and 1e21; small ones between 0.000001 and 1.5e-7. An array is kept as
    // its compact JSON text.
    const Case cases[] = {
        {R"({"year":"2019"})", QStringLiteral("2019")},
        {R"({"year":2019})", QStringLiteral("2019")},
        {R"({"year":-3})", QStringLiteral("-3")},
        {R"({"year":18446744073709551615})", QStringLiteral("18446744073709551615")},
        {R"({"year":7.0})", QStringLiteral("7.0")},
        {R"({"year":7.5})", QStringLiteral("7.5")},
        {R"({"year":4.5})", QStringLiteral("4.5")},
        {R"({"year":0.1})", QStringLiteral("0.1")},
        {R"({"year":1e21})", QStringLiteral("1e+21")},
        {R"({"year":1e20})", QStringLiteral("100000000000000000000.0")},
        {R"({"year":1.5e-7})", QStringLiteral("1.5e-7")},
        {R"({"year":0.000001})", QStringLiteral("0.000001")},
        {R"({"year":true})", QStringLiteral("true")},
        {R"({"year":false})", QStringLiteral("false")},
        {R"({"year":""})", QStringLiteral("")},
        {R"({"year":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"year":[1,"a"]})", QStringLiteral(R"([1,"a"])")},
    };
    for (const auto &c : cases) {
        const VodItem v = VodItem::fromJson(parse(c.json));
        EXPECT_EQ(v.year, c.expected) << c.json;
    }
}

TEST(XtreamModels, ChannelFromLiveStreamObject)
{
    // Without an "id" key, stream_id supplies both id and streamId, and the number 123 arrives as
    // text. The missing isLive and streamType take the values of a live channel.
    const Channel c = Channel::fromJson(parse(R"({"name":"RTP 1","stream_id":123,"stream_icon":"http://x/l.png"})"));
    EXPECT_EQ(c.id, "123");
    EXPECT_EQ(c.streamId, QStringLiteral("123"));
    EXPECT_EQ(c.name, "RTP 1");
    EXPECT_EQ(c.url, "");
    EXPECT_EQ(c.logo, QStringLiteral("http://x/l.png"));
    EXPECT_TRUE(c.isLive);
    EXPECT_EQ(c.streamType, "live");
    EXPECT_EQ(c.group, std::nullopt);
    EXPECT_EQ(c.category, std::nullopt);

    // The fallback runs one way: stream_id can fill id, but an "id" of "9" leaves streamId absent.
    // category_name fills category here, and an explicit false overrides the default of isLive.
    const Channel named = Channel::fromJson(parse(R"({"id":"9","name":"","category_name":"News","isLive":false})"));
    EXPECT_EQ(named.id, "9");
    EXPECT_EQ(named.name, "");
    EXPECT_EQ(named.category, QStringLiteral("News"));
    EXPECT_FALSE(named.isLive);
    EXPECT_EQ(named.streamId, std::nullopt);
    EXPECT_EQ(named.epgChannelId, std::nullopt);
    EXPECT_EQ(named.archiveDays, 0);
}

// The guide's id, the channel number and the catch-up days as panels write them.
TEST(XtreamModels, ChannelGuideAndArchiveKeys)
{
    struct Case {
        const char *json;
        std::optional<QString> epgChannelId;
        std::optional<QString> num;
        int archiveDays;
    };
    // archiveDays needs both keys: tv_archive must be on, so 0 with a duration of "7" gives 0
    // days. The duration may be a number or a text with spaces around it, as " 5 " gives 5. Text
    // that is no number and negative values give 0, and 9999 is cut to 60.
    const Case cases[] = {
        {R"({"epg_channel_id":"globo.br","num":7,"tv_archive":1,"tv_archive_duration":"3"})", QStringLiteral("globo.br"),
         QStringLiteral("7"), 3},
        {R"({"epg_channel_id":null,"num":"12","tv_archive":"1","tv_archive_duration":7})", std::nullopt, QStringLiteral("12"), 7},
        {R"({"epg_channel_id":"","tv_archive":0,"tv_archive_duration":"7"})", QStringLiteral(""), std::nullopt, 0},
        {R"({"tv_archive":true,"tv_archive_duration":" 5 "})", std::nullopt, std::nullopt, 5},
        {R"({"tv_archive":1,"tv_archive_duration":"muitos"})", std::nullopt, std::nullopt, 0},
        {R"({"tv_archive":1,"tv_archive_duration":9999})", std::nullopt, std::nullopt, 60},
        {R"({"tv_archive":1,"tv_archive_duration":-2})", std::nullopt, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        const Channel ch = Channel::fromJson(parse(c.json));
        EXPECT_EQ(ch.epgChannelId, c.epgChannelId) << c.json;
        EXPECT_EQ(ch.num, c.num) << c.json;
        EXPECT_EQ(ch.archiveDays, c.archiveDays) << c.json;
    }
}

// is_adult as panels write it marks a channel or a movie adult; the series
// keep their category. None of it changes what toJson writes.
TEST(XtreamModels, AdultFlagAndSeriesCategory)
{
    struct Case {
        const char *json;
        bool adult;
    };
    // Unlike is_trial in UserInfo, an unknown text such as "sim" is read as false here and raises
    // nothing.
    const Case cases[] = {
        {R"({"is_adult":1})", true},        {R"({"is_adult":"1"})", true},  {R"({"is_adult":true})", true},
        {R"({"is_adult":" 1 "})", true},    {R"({"is_adult":0})", false},   {R"({"is_adult":"0"})", false},
        {R"({"is_adult":null})", false},    {R"({})", false},               {R"({"is_adult":"sim"})", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Channel::fromJson(parse(c.json)).isAdult, c.adult) << c.json;
        EXPECT_EQ(VodItem::fromJson(parse(c.json)).isAdult, c.adult) << c.json;
    }
    // Neither the name nor the id contains "adult", so finding it in the dump could only mean that
    // the flag was written out. The category check on the series below works the same way.
    const Channel adult = Channel::fromJson(parse(R"({"name":"X","stream_id":9,"is_adult":"1"})"));
    EXPECT_EQ(adult.toJson().dump().find("adult"), std::string::npos);
    const VodItem movie = VodItem::fromJson(parse(R"({"name":"X","stream_id":9,"is_adult":1})"));
    EXPECT_EQ(movie.toJson().dump().find("adult"), std::string::npos);
    const SeriesItem series = SeriesItem::fromJson(parse(R"({"name":"S","series_id":4,"category_id":"33"})"));
    EXPECT_EQ(series.categoryId, QStringLiteral("33"));
    EXPECT_EQ(series.toJson().dump().find("category"), std::string::npos);
}

TEST(XtreamModels, FallbackKeysMoveOnOnlyOnAbsenceOrNull)
{
    // A null counts as missing, so id moves on to stream_id and both fields get "55".
    const VodItem nullId = VodItem::fromJson(parse(R"({"id":null,"stream_id":55})"));
    EXPECT_EQ(nullId.id, "55");
    EXPECT_EQ(nullId.streamId, "55");

    // With no key to read, these two become empty texts, not absent values.
    const VodItem none = VodItem::fromJson(parse(R"({"name":"x"})"));
    EXPECT_EQ(none.id, "");
    EXPECT_EQ(none.streamId, "");

    // An empty text ends the search: title "T" and rating_5based 4.5 are present but must not
    // replace it.
    const VodItem emptyName = VodItem::fromJson(parse(R"({"name":"","title":"T","rating":"","rating_5based":4.5})"));
    EXPECT_EQ(emptyName.name, "");
    EXPECT_EQ(emptyName.rating, QStringLiteral(""));

    // None of the preferred keys is present here, so each field has to come from its second
    // choice. categoryName has no source at all and stays absent.
    const VodItem fallbacks = VodItem::fromJson(
        parse(R"({"image":"i.png","rating_5based":4.5,"runtime":"120","description":"d","category_id":7})"));
    EXPECT_EQ(fallbacks.streamIcon, QStringLiteral("i.png"));
    EXPECT_EQ(fallbacks.rating, QStringLiteral("4.5"));
    EXPECT_EQ(fallbacks.duration, QStringLiteral("120"));
    EXPECT_EQ(fallbacks.plot, QStringLiteral("d"));
    EXPECT_EQ(fallbacks.categoryId, QStringLiteral("7"));
    EXPECT_EQ(fallbacks.categoryName, std::nullopt);
}

TEST(XtreamModels, SeriesAndCategory)
{
    // The episodes array in the input is deliberately not empty: fromJson leaves episodes empty
    // regardless. The integer 3 becomes "3", without a decimal part.
    const SeriesItem s = SeriesItem::fromJson(
        parse(R"({"series_id":42,"name":"S","stream_icon":"c.png","episodes":[{"id":1}],"rating_5based":3})"));
    EXPECT_EQ(s.id, "42");
    EXPECT_EQ(s.seriesId, "42");
    EXPECT_EQ(s.cover, QStringLiteral("c.png"));
    EXPECT_EQ(s.rating, QStringLiteral("3"));
    EXPECT_TRUE(s.episodes.empty());

    const Category c = Category::fromJson(parse(R"({"category_id":7,"category_name":"Filmes","parent_id":0})"));
    EXPECT_EQ(c.id, "7");
    EXPECT_EQ(c.name, "Filmes");
    EXPECT_EQ(c.type, "live");
    const Category typed = Category::fromJson(parse(R"({"id":"3","name":"N","type":"movie"})"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(typed, (Category{"3", "N", "movie"}));
}

TEST(XtreamModels, UserInfoDefaultsAndTrialForms)
{
    // An empty object must still give a usable record, with a status of "Disabled" and one
    // connection as defaults.
    const UserInfo empty = UserInfo::fromJson(Json::object());
    EXPECT_EQ(empty.status, "Disabled");
    EXPECT_EQ(empty.auth, "0");
    EXPECT_EQ(empty.maxConnections, "1");
    EXPECT_EQ(empty.activeCons, "0");
    EXPECT_FALSE(empty.isTrial);
    EXPECT_TRUE(empty.allowedOutputFormats.isEmpty());

    // Numbers and texts are mixed on purpose: auth 1 becomes "1", while a null exp_date ends up as
    // an empty text.
    const UserInfo full = UserInfo::fromJson(parse(
        R"({"username":"u","password":"p","auth":1,"status":"Active","exp_date":null,"is_trial":"0",
            "active_cons":0,"max_connections":"3","allowed_output_formats":["m3u8","ts"]})"));
    EXPECT_EQ(full.auth, "1");
    EXPECT_EQ(full.status, "Active");
    EXPECT_EQ(full.expDate, "");
    EXPECT_EQ(full.maxConnections, "3");
    EXPECT_EQ(full.allowedOutputFormats, (QStringList{"m3u8", "ts"}));

    struct Trial {
        const char *value;
        bool expected;
    };
    // The value is pasted unquoted into the JSON, so the escaped quotes decide whether it is read
    // as a text or as a bare literal.
    for (const Trial &t : {Trial{"true", true}, Trial{"false", false}, Trial{"1", true}, Trial{"0", false},
                           Trial{"\"1\"", true}, Trial{"\"0\"", false}, Trial{"\"true\"", true},
                           Trial{"\"false\"", false}, Trial{"null", false}}) {
        const std::string text = std::string(R"({"is_trial":)") + t.value + "}";
        EXPECT_EQ(UserInfo::fromJson(parse(text.c_str())).isTrial, t.expected) << t.value;
    }
}

TEST(XtreamModels, TypeFailuresAreRaised)
{
    // is_trial rejects what it can't read as a yes or no: another word, a number other than 0 or
    // 1, an array. The formats must be an array, and one element that isn't a text fails the whole
    // record.
    const char *bad[] = {
        R"({"is_trial":"yes"})",
        R"({"is_trial":2})",
        R"({"is_trial":[]})",
        R"({"allowed_output_formats":"ts"})",
        R"({"allowed_output_formats":["ts",1]})",
    };
    for (const char *json : bad)
        EXPECT_THROW(UserInfo::fromJson(parse(json)), JsonTypeError) << json;
    // isLive is stricter than is_trial: the text "1" raises here but is accepted there. Null
    // counts as missing and raises nothing.
    EXPECT_THROW(Channel::fromJson(parse(R"({"isLive":"1"})")), JsonTypeError);
    EXPECT_NO_THROW(Channel::fromJson(parse(R"({"isLive":null})")));
}

TEST(XtreamModels, ToJsonKeysInOrderAndRoundTrip)
{
    // The values are matched to fields by position, so reordering the fields of Channel would
    // silently shift them. Fields after streamId keep their defaults.
    const Channel c{"1", "A", "", QStringLiteral("l.png"), std::nullopt, QStringLiteral("News"), true,
                    QStringLiteral("live"), QStringLiteral("1")};
    EXPECT_EQ(compact(c.toJson()),
              R"({"id":"1","name":"A","url":"","logo":"l.png","group":null,"category":"News","isLive":true,)"
              R"("streamType":"live","streamId":"1"})");
    // Equality holds although toJson leaves out some fields, such as archiveDays, because both
    // sides have them at their defaults.
    EXPECT_EQ(Channel::fromJson(c.toJson()), c);

    const VodItem v{"5", "Filme", "5", QStringLiteral("p.jpg"), QStringLiteral("4.5"), QStringLiteral("2020"),
                    std::nullopt, QStringLiteral("Plot"), QStringLiteral("3"), QStringLiteral("Ação")};
    EXPECT_EQ(compact(v.toJson()),
              R"({"id":"5","name":"Filme","stream_id":"5","stream_icon":"p.jpg","rating":"4.5","year":"2020",)"
              R"("duration":null,"plot":"Plot","category_id":"3","category_name":"Ação"})");
    EXPECT_EQ(VodItem::fromJson(v.toJson()), v);

    const Episode e{"77", "Ep", "http://h:80/series/u/p/77", std::nullopt, QStringLiteral("45"),
                    QStringLiteral("1"), QStringLiteral("2")};
    EXPECT_EQ(compact(e.toJson()),
              R"({"id":"77","title":"Ep","stream_id":"http://h:80/series/u/p/77","plot":null,"duration":"45",)"
              R"("season":"1","episode":"2"})");
    // An episode is included to show that toJson nests the full episode objects inside the series.
    SeriesItem s{"9", "S", "9", std::nullopt, std::nullopt, QStringLiteral("2001"), std::nullopt, {e}};
    EXPECT_EQ(compact(s.toJson()),
              R"({"id":"9","name":"S","series_id":"9","cover":null,"plot":null,"year":"2001","rating":null,)"
              R"("episodes":[)" + compact(e.toJson()) + "]}");
    const SeriesItem back = SeriesItem::fromJson(s.toJson());
    EXPECT_TRUE(back.episodes.empty());
    // Episodes are written but not read back, so they must be cleared before the two records can
    // compare equal.
    s.episodes.clear();
    EXPECT_EQ(back, s);

    EXPECT_EQ(compact(Category{"1", "N"}.toJson()), R"({"id":"1","name":"N","type":"live"})");
    EXPECT_EQ(compact(UserInfo{}.toJson()),
              R"({"username":"","password":"","message":"","auth":"0","status":"Disabled","exp_date":"",)"
              R"("is_trial":false,"active_cons":"0","created_at":"","max_connections":"1","allowed_output_formats":[]})");
}

TEST(XtreamModels, ToStringPrintsAbsentAsNull)
{
    // A {} in these lists skips an optional field to reach a later one. Absent values print as the
    // word null, and a series prints the number of its episodes.
    EXPECT_EQ((Channel{"1", "A", ""}.toString()), "Channel{id: 1, name: A, category: null}");
    EXPECT_EQ((VodItem{"2", "B", "2", {}, {}, QStringLiteral("1999")}.toString()), "VodItem{id: 2, name: B, year: 1999}");
    EXPECT_EQ((SeriesItem{"3", "C", "3"}.toString()), "SeriesItem{id: 3, name: C, episodes: 0}");
    EXPECT_EQ((Episode{"4", "D", "u", {}, {}, QStringLiteral("1")}.toString()),
              "Episode{id: 4, title: D, season: 1, episode: null}");
    EXPECT_EQ((Category{"5", "E", "series"}.toString()), "Category{id: 5, name: E, type: series}");
}

TEST(XtreamModels, CompactTextReadsLikeAnOptionalText)
{
    // A default-constructed CompactText is absent, while one made from an empty text has a value;
    // the two must not compare equal.
    const CompactText absent;
    const CompactText empty(QStringLiteral(""));
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, CompactText(std::optional<QString>()));
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    EXPECT_EQ(absent.value_or(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(absent.toOptional(), std::nullopt);
    EXPECT_EQ(empty.toOptional(), QStringLiteral(""));

    // A text takes the same form whatever it was made from, so equal texts
    // compare equal.
    for (const QString &text : {QStringLiteral("Ação ÿ"), QStringLiteral("Fim — 🎬"), QStringLiteral("abc")}) {
        // The sample texts cover both forms: "Ação ÿ" fits Latin-1, whose last character is ÿ
        // (U+00FF), while the dash and the emoji of the second text lie beyond it. latin1()
        // returns null for a text that doesn't fit.
        const CompactText fromText(text);
        EXPECT_EQ(fromText.value(), text);
        EXPECT_EQ(fromText, CompactText(std::optional<QString>(text)));
        EXPECT_EQ(fromText.latin1() != nullptr, QtPrivate::isLatin1(QStringView(text))) << text.toStdString();
        if (fromText.latin1()) {
            // toLatin1() loses nothing here because the branch is entered only for texts that fit.
            EXPECT_EQ(fromText, CompactText::fromLatin1(text.toLatin1()));
        }
    }
    EXPECT_NE(CompactText(QStringLiteral("Ação")), CompactText(QStringLiteral("Acao")));

    // The é fits Latin-1 and the dash doesn't, so both forms must come out as proper UTF-8 in the
    // JSON.
    const VodItem movie = VodItem::fromJson(parse(R"({"stream_icon":"http://x/é.png","plot":"—"})"));
    EXPECT_EQ(movie.toJson()["stream_icon"], "http://x/é.png");
    EXPECT_EQ(movie.toJson()["plot"], "—");
    EXPECT_EQ(VodItem::fromJson(parse("{}")).toJson()["plot"], nullptr);
}
