/*
 * Checks how XtreamStreamUrls turns an account and a stream id, an address or a whole JSON item
 * into a playable address. The simple generators put escaped credentials and the id behind the
 * server origin. The series generator also accepts addresses: it keeps complete ones and rebuilds
 * others from their trailing id, and extractOrGenerateStreamUrl looks through an item for
 * something usable. Returned addresses carry the real password, while the log must not, so many
 * tests capture the log and search it.
 */
#include "log_capture.h"
#include "services/xtream_stream_urls.h"

#include <QUrl>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Shared by the tests that do not vary the account. It is const and is built outside the tests, so
// their captures hold only what the method calls log.
const XtreamStreamUrls kAccount(q("http://tv.example.test:8080"), q("alice"), q("s3cret"));

} // namespace

TEST(XtreamStreamUrls, BuildsLiveMovieAndSeriesAddressesFromTheServerOrigin)
{
    // Only the live address is spelled out; the movie and series ones are derived from it in the
    // loop.
    struct Case {
        const char *name;
        const char *baseUrl;
        const char *username;
        const char *password;
        const char *live;
    };
    // Credentials are path segments here, so a slash in the password must become %2F or it would
    // add a segment: p&s#s/w?rd is written as p%26s%23s%2Fw%3Frd. Letters, digits and the
    // characters . - _ ~ stay as they are.
    const Case cases[] = {
        {"http without port writes 80", "http://tv.example.test", "alice", "s3cret",
         "http://tv.example.test:80/live/alice/s3cret/42"},
        {"https without port writes 443", "https://tv.example.test", "alice", "s3cret",
         "https://tv.example.test:443/live/alice/s3cret/42"},
        {"explicit port kept", "http://tv.example.test:8080", "alice", "s3cret",
         "http://tv.example.test:8080/live/alice/s3cret/42"},
        {"port 0 counts as none", "http://tv.example.test:0", "alice", "s3cret",
         "http://tv.example.test:80/live/alice/s3cret/42"},
        {"scheme and host lower-cased, path and query dropped", "HTTP://TV.Example.TEST:25461/panel/?x=1#f", "alice",
         "s3cret", "http://tv.example.test:25461/live/alice/s3cret/42"},
        {"unreserved characters stay", "http://tv.example.test", "a.b-c_d~e", "P4ss.w-rd_~",
         "http://tv.example.test:80/live/a.b-c_d~e/P4ss.w-rd_~/42"},
        {"reserved characters and blanks are escaped", "http://tv.example.test", "al ice", "p&s#s/w?rd",
         "http://tv.example.test:80/live/al%20ice/p%26s%23s%2Fw%3Frd/42"},
        {"non-ASCII as UTF-8", "http://tv.example.test", "joão", "senha%",
         "http://tv.example.test:80/live/jo%C3%A3o/senha%25/42"},
        {"IPv6 host keeps its brackets", "http://[::1]:8000", "alice", "s3cret", "http://[::1]:8000/live/alice/s3cret/42"},
    };
    for (const auto &c : cases) {
        // Each row gets its own capture, since each may have its own password to search for.
        test::LogCapture log;
        const XtreamStreamUrls urls(q(c.baseUrl), q(c.username), q(c.password));
        const QString live = urls.generateLiveStreamUrl(q("42"));
        EXPECT_EQ(live, q(c.live)) << c.name;
        // The three kinds of address differ only in this segment, and "/live/" occurs once in each
        // expected text, so the replacement is exact.
        QString movie = q(c.live);
        movie.replace(q("/live/"), q("/movie/"));
        EXPECT_EQ(urls.generateMovieStreamUrl(q("42")), movie) << c.name;
        QString series = q(c.live);
        series.replace(q("/live/"), q("/series/"));
        EXPECT_EQ(urls.generateSeriesStreamUrl(q("42")), series) << c.name;

        // The path segments read back as the raw credentials.
        const QStringList segments = QUrl(live).path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        // "/live/alice/s3cret/42" splits into an empty part, live, the user, the password and the
        // id. The check must stop the test on failure, because the next lines index into the list.
        ASSERT_EQ(segments.size(), 5) << c.name;
        EXPECT_EQ(QUrl::fromPercentEncoding(segments[2].toLatin1()), q(c.username)) << c.name;
        EXPECT_EQ(QUrl::fromPercentEncoding(segments[3].toLatin1()), q(c.password)) << c.name;

        // No log line shows the password, raw or escaped.
        const QString pw = q(c.password);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(pw));
        EXPECT_FALSE(log.contains(pw)) << c.name << "\n" << log.text().toStdString();
        EXPECT_FALSE(log.contains(encoded)) << c.name;
    }
}

TEST(XtreamStreamUrls, StreamIdsAreEscapedAsPathSegments)
{
    test::LogCapture log;
    // The id is escaped like the credentials, so "a/b c" stays one segment.
    EXPECT_EQ(kAccount.generateLiveStreamUrl(q("a/b c")), q("http://tv.example.test:8080/live/alice/s3cret/a%2Fb%20c"));
    // An empty id is not refused; the address then just ends in a slash.
    EXPECT_EQ(kAccount.generateMovieStreamUrl(q("")), q("http://tv.example.test:8080/movie/alice/s3cret/"));
}

TEST(XtreamStreamUrls, LogsEachAddressWithThePasswordMasked)
{
    test::LogCapture log;
    // The returned addresses are ignored, as the calls are made for what they log.
    kAccount.generateLiveStreamUrl(q("7"));
    kAccount.generateMovieStreamUrl(q("8"));
    // The mask has more stars than the six characters of the password, so here its length does not
    // follow the password's.
    EXPECT_TRUE(log.hasLine(q("🔗 URL Live Stream: http://tv.example.test:8080/live/alice/*********/7"))) << log.text().toStdString();
    EXPECT_TRUE(log.hasLine(q("🔗 URL Movie Stream: http://tv.example.test:8080/movie/alice/*********/8")));
    EXPECT_FALSE(log.contains(q("s3cret")));
}

TEST(XtreamStreamUrls, IsValidCompleteUrl)
{
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"http://h:80/movie/u/p/1.mp4", true},
        {"https://h/x/ep.mkv?token=1", true},
        {"http://h/hls/index.m3u8", true},
        {"http://h/live/u/p/9.ts", true},
        {"http://h/clip.tsx", true}, // ".ts" anywhere counts
        {"http://h/series/123/456/789", true},
        {"https://h:8443/series/1/2/3", true},
        {"http://h/series/alice/456/789", false}, // user name not digits
        {"http://h/series/123/456/789\n", false},  // nothing may follow the id
        {"http://h/series/123/456/789/", false},
        {"http://h/page", false},
        {"ftp://h/x.mp4", false},
        {"rtmp://h/live.ts", false},
        {"/movie/1.mp4", false},
        {"HTTP://h/x.mp4", false},
        {"http://a/x.mp4http://b/y.mp4", false}, // two addresses in one
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XtreamStreamUrls::isValidCompleteUrl(q(c.text)), c.valid) << c.text;
}

TEST(XtreamStreamUrls, ExtractCleanUrlTakesTheLastAddress)
{
    struct Case {
        const char *text;
        const char *clean;
    };
    const Case cases[] = {
        {"http://old.test/a.mp4http://new.test/b.mp4", "http://new.test/b.mp4"},
        {"http://a.test/x https://b.test/y.mkv", "https://b.test/y.mkv"},
        {"https://a.test/xhttp://b.test/y", "http://b.test/y"},
        {"no address here", "no address here"},
    };
    test::LogCapture log;
    for (const auto &c : cases)
        EXPECT_EQ(kAccount.extractCleanUrl(q(c.text)), q(c.clean)) << c.text;
}

TEST(XtreamStreamUrls, GenerateSeriesStreamUrl)
{
    struct Case {
        const char *name;
        const char *argument;
        const char *result;
    };
    const Case cases[] = {
        {"digits", "1234", "http://tv.example.test:8080/series/alice/s3cret/1234"},
        {"media address unchanged", "http://cdn.test/series/x/y/5.mp4", "http://cdn.test/series/x/y/5.mp4"},
        {"numeric series address unchanged", "http://h.test/series/11/22/33", "http://h.test/series/11/22/33"},
        {"series address rebuilt with this account", "http://old.test:81/series/bob/pw/987",
         "http://tv.example.test:8080/series/alice/s3cret/987"},
        {"series address without trailing digits unchanged", "http://old.test/series/bob/pw/abc",
         "http://old.test/series/bob/pw/abc"},
        {"two addresses cut to the complete second", "http://a.test/x.mkvhttp://b.test/y.mkv", "http://b.test/y.mkv"},
        {"two addresses, second incomplete, rebuilt from its id", "http://a.test/series/u/p/1http://b.test/series/u/p/2",
         "http://tv.example.test:8080/series/alice/s3cret/2"},
        {"neither digits nor address", "episode-7", "episode-7"},
        {"blank", "", ""},
        {"non-ASCII digits are not digits", "١٢٣", "١٢٣"},
    };
    test::LogCapture log;
    for (const auto &c : cases)
        EXPECT_EQ(kAccount.generateSeriesStreamUrl(q(c.argument)), q(c.result)) << c.name;
    // Logged for the "episode-7" row, which is neither a number nor an address.
    EXPECT_TRUE(log.hasLine(q("   ❌ cleanEpisodeId não é um número válido: episode-7")));
    // Logged for the row ending in "abc", where there is an address but no number at its end.
    EXPECT_TRUE(log.hasLine(q("   ⚠️ Não foi possível extrair ID da URL, usando URL original")));
    EXPECT_FALSE(log.contains(q("s3cret")));
}

TEST(XtreamStreamUrls, ExtractOrGenerateStreamUrl)
{
    // Start of each address that is built from an id, with the account's own credentials.
    const QString series = q("http://tv.example.test:8080/series/alice/s3cret/");
    struct Case {
        const char *name;
        const char *item;
        std::optional<QString> url;
    };
    // A complete address under any key wins, in the order of the object's own keys; c.jpg is
    // passed over because it is not a media address. Paths and ids are looked up in a fixed key
    // order instead: link is used before source, and episode_id before stream_id, although the
    // object lists them the other way round. An unusable id such as "abc" or "null" does not end
    // the search. The number 7.0 keeps its fraction as text and so is not made of digits.
    const Case cases[] = {
        {"relative path with a media extension", R"({"direct_source":"/movie/a/b/55.mkv"})",
         q("http://tv.example.test:8080/movie/a/b/55.mkv")},
        {"numeric id with empty address", R"({"id":1234,"direct_source":""})", series + q("1234")},
        {"no address and no id", R"({"title":"Piloto","season":1})", std::nullopt},
        {"first complete address in key order",
         R"({"cover":"http://img.test/c.jpg","b":"http://h.test/2.mp4","a":"http://h.test/1.mp4"})",
         q("http://h.test/2.mp4")},
        {"complete address beats the id", R"({"id":5,"info":"x","direct_source":"https://h.test/e.mkv"})",
         q("https://h.test/e.mkv")},
        {"two addresses in one value are cut", R"({"direct_source":"http://old.test/x.mp4http://new.test/y.mkv"})",
         q("http://new.test/y.mkv")},
        {"id keys in their order", R"({"stream_id":"3","id":"abc","episode_id":"2"})", series + q("2")},
        {"the text null is skipped", R"({"id":"null","video_id":"9"})", series + q("9")},
        {"camel-case streamId", R"({"streamId":"31"})", series + q("31")},
        {"id holding a series address with other credentials", R"({"id":"http://old.test/series/bob/pw/77"})",
         series + q("77")},
        {"real number id is not digits", R"({"id":7.0})", std::nullopt},
        {"address key with a full address", R"({"url":"http://h.test/ep1.ts"})", q("http://h.test/ep1.ts")},
        {"path without a leading slash", R"({"file":"series/1.mp4"})", q("http://tv.example.test:8080/series/1.mp4")},
        {"m3u8 path alone does not count", R"({"url":"/hls/a.m3u8"})", std::nullopt},
        {"address keys in their order", R"({"source":"/b.mp4","link":"/a.mkv"})", q("http://tv.example.test:8080/a.mkv")},
        {"not an object", R"([1,2])", std::nullopt},
        {"booleans and nulls give nothing", R"({"id":true,"url":null,"file":false})", std::nullopt},
    };
    test::LogCapture log;
    // ordered_json keeps the keys as written, which the row about key order depends on; a sorted
    // object would put "a" before "b".
    for (const auto &c : cases)
        EXPECT_EQ(kAccount.extractOrGenerateStreamUrl(ordered_json::parse(c.item)), c.url) << c.name;
    // Comes from the rows that expect nullopt.
    EXPECT_TRUE(log.hasLine(q("❌ Nenhum URL válido encontrado ou gerado")));
    EXPECT_FALSE(log.contains(q("s3cret")));
}

TEST(XtreamStreamUrls, LogLinesNeverShowAPasswordCarriedByTheData)
{
    // The "&" makes the raw password differ from its escaped form p%26ss, and the item below
    // carries one form in each value.
    const XtreamStreamUrls urls(q("http://tv.example.test"), q("alice"), q("p&ss"));
    test::LogCapture log;
    const auto url = urls.extractOrGenerateStreamUrl(ordered_json::parse(
        R"({"id":"http://x.test/series/alice/p&ss/12","direct_source":"http://x.test/series/alice/p%26ss/12"})"));
    // Neither address in the item is complete, so the result is rebuilt from id 12 on this
    // account's server. It still holds the escaped password; only the log lines are masked.
    EXPECT_EQ(url, q("http://tv.example.test:80/series/alice/p%26ss/12"));
    EXPECT_FALSE(log.contains(q("p&ss")));
    EXPECT_FALSE(log.contains(q("p%26ss")));
}
