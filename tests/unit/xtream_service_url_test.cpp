/*
 * Checks the addresses that XtreamService builds from a server URL and its credentials, the
 * messages it fails with, and what it writes to the log. Everything starts in the constructor,
 * which either fixes the server origin or throws. PlaylistFactory is covered last, as the way to
 * get a service from a type name. Where the log matters, the capture is created before the
 * service, because the constructor itself logs.
 */
#include "log_capture.h"
#include "services/playlist_factory.h"
#include "services/xtream_service.h"

#include <gtest/gtest.h>

namespace {

QString q(const char *text) { return QString::fromUtf8(text); }

// Runs the call and returns the text of the exception it throws. If nothing is thrown the result
// is empty, so a comparison with an expected message fails as it should.
QString failureOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return failureText(e);
    }
    return {};
}

} // namespace

TEST(XtreamServiceUrl, BaseApiUrlFromServerUrl)
{
    struct Case {
        const char *server;
        const char *user;
        const char *pass;
        const char *expected;
    };
    // The port is always written: 443 for https and 80 for http, for port 0 and even for another
    // scheme such as rtmp. Scheme and host are lower-cased, and the path, query and fragment of
    // the server URL are dropped.
    const Case cases[] = {
        {"http://host.test:8080", "u", "p", "http://host.test:8080/player_api.php?username=u&password=p"},
        {"http://host.test", "u", "p", "http://host.test:80/player_api.php?username=u&password=p"},
        {"https://host.test", "u", "p", "https://host.test:443/player_api.php?username=u&password=p"},
        {"http://host.test:0", "u", "p", "http://host.test:80/player_api.php?username=u&password=p"},
        {"HTTP://Host.TEST:25461/", "u", "p", "http://host.test:25461/player_api.php?username=u&password=p"},
        {"http://host.test:8080/some/path?x=1#frag", "u", "p",
         "http://host.test:8080/player_api.php?username=u&password=p"},
        {"rtmp://host.test", "u", "p", "rtmp://host.test:80/player_api.php?username=u&password=p"},
        {"http://[::1]:8080", "u", "p", "http://[::1]:8080/player_api.php?username=u&password=p"},
        // Credentials are query values: percent-encoded, unreserved characters kept.
        {"http://host.test", "user.name-1_~", "A&b c#d/e%", 
         "http://host.test:80/player_api.php?username=user.name-1_~&password=A%26b%20c%23d%2Fe%25"},
        {"http://host.test", "jo\xC3\xA3o", "p+q=", "http://host.test:80/player_api.php?username=jo%C3%A3o&password=p%2Bq%3D"},
    };
    test::LogCapture log;
    for (const auto &c : cases) {
        XtreamService s(q(c.server), q(c.user), q(c.pass));
        EXPECT_EQ(s.baseApiUrl(), q(c.expected)) << c.server;
        EXPECT_EQ(s.baseUrl(), q(c.server));
    }
}

TEST(XtreamServiceUrl, UnusableServerUrlsAreRejected)
{
    test::LogCapture log;
    // The message is nested: the reason comes with its own "Exception: " prefix inside the text
    // about building the URL.
    EXPECT_EQ(failureOf([] { XtreamService s(q(""), q("u"), q("p")); }),
              q("Exception: Erro ao construir URL: Exception: URL base não pode estar vazia"));
    // In URL syntax "host.test:" reads as a scheme, which leaves no host. A server address must
    // therefore start with its scheme.
    EXPECT_EQ(failureOf([] { XtreamService s(q("host.test:8080"), q("u"), q("p")); }),
              q("Exception: Erro ao construir URL: Exception: URL inválida: host.test:8080"));
    EXPECT_EQ(failureOf([] { XtreamService s(q("/just/a/path"), q("u"), q("p")); }),
              q("Exception: Erro ao construir URL: Exception: URL inválida: /just/a/path"));
    // Only the start is compared, which leaves the parser's own wording open.
    EXPECT_TRUE(failureOf([] { XtreamService s(q("http://ho st:99999"), q("u"), q("p")); })
                    .startsWith(q("Exception: Erro ao construir URL: FormatException: ")));
}

TEST(XtreamServiceUrl, ConstructorLogsMaskPassword)
{
    test::LogCapture log;
    XtreamService s(q("http://host.test"), q("user"), q("s3cr&t"));
    // The part before the "&" is searched for because it is the same in the raw password and in
    // its escaped form s3cr%26t, so one check catches both.
    EXPECT_FALSE(log.contains(q("s3cr"))) << log.text().toStdString();
    EXPECT_TRUE(log.contains(q("******"))); // the password alone: one "*" per character
    EXPECT_TRUE(log.contains(q("&password=") + maskPassword(q("s3cr&t"))));
}

TEST(XtreamServiceUrl, ActionUrlsEncodeParameters)
{
    test::LogCapture log;
    XtreamService s(q("http://host.test:8080"), q("u"), q("p"));
    EXPECT_EQ(s.account()->actionUrl(q("get_vod_streams")),
              q("http://host.test:8080/player_api.php?username=u&password=p&action=get_vod_streams"));
    // The value is escaped as a whole: "7&x=1" becomes 7%26x%3D1 and cannot add a parameter of its
    // own.
    EXPECT_EQ(s.account()->actionUrl(q("get_vod_streams"), {{q("category_id"), q("7&x=1")}}),
              q("http://host.test:8080/player_api.php?username=u&password=p&action=get_vod_streams&category_id=7%26x%3D1"));
    // The root has no trailing slash, so whatever is appended must bring one.
    EXPECT_EQ(s.account()->serverRoot(), q("http://host.test:8080"));
}

TEST(PlaylistFactory, AcceptsXtreamInAnyCaseOnly)
{
    test::LogCapture log;
    for (const char *type : {"xtream", "XTREAM", "Xtream"}) {
        auto service = PlaylistFactory::createService({q(type), q("http://h.test"), q("u"), q("pass")});
        // ASSERT ends the test here on a null service, before the next lines dereference it.
        ASSERT_TRUE(service) << type;
        EXPECT_EQ(service->username(), q("u"));
        EXPECT_EQ(service->password(), q("pass"));
    }
    // The line break is part of the search: a bare "pass" would also match the word "password",
    // while this finds a line that ends with the password.
    EXPECT_FALSE(log.contains(q("pass\n")));
    EXPECT_EQ(failureOf([] { PlaylistFactory::createService({q("M3U"), q("http://h.test"), q("u"), q("p")}); }),
              q("Exception: Tipo de playlist não suportado: M3U"));
    // Errors from the service's constructor reach the caller unchanged, with no extra prefix from
    // the factory.
    EXPECT_EQ(failureOf([] { PlaylistFactory::createService({q("xtream"), q(""), q("u"), q("p")}); }),
              q("Exception: Erro ao construir URL: Exception: URL base não pode estar vazia"));
}
