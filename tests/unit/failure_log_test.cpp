/*
 * Checks the wording of failures and the masking of passwords in text meant for the log.
 * failureText() is tried on exception objects and on exception pointers, and maskSecrets() on
 * whole lines, first with a password alone and then with the user name too. These are plain calls
 * that compare texts; only the last test goes through zlog(), with a LogCapture receiving the
 * lines.
 */
#include "core/failure.h"
#include "core/http_client.h"
#include "core/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>

TEST(Failure, TextFormPrefixesAndWrappingRepeatsIt)
{
    const AppException inner(QStringLiteral("Senha não fornecida"));
    EXPECT_EQ(inner.text(), QStringLiteral("Exception: Senha não fornecida"));
    EXPECT_STREQ(inner.what(), "Exception: Senha não fornecida");

    // The inner text already starts with "Exception: " when it is joined on, and the outer
    // exception adds its own, so the prefix stands once for each layer.
    const AppException outer(QStringLiteral("Falha na inicialização do serviço de playlist: ") + failureText(inner));
    EXPECT_EQ(failureText(outer),
              QStringLiteral("Exception: Falha na inicialização do serviço de playlist: Exception: Senha não fornecida"));
}

TEST(Failure, PlatformFailuresKeepTheirOwnText)
{
    const HttpError transport(HttpError::Kind::Transport, QStringLiteral("Connection refused"));
    // message() gives the bare reason; the "SocketException: " prefix appears only in the
    // failureText() form.
    EXPECT_EQ(transport.message(), QStringLiteral("Connection refused"));
    EXPECT_EQ(failureText(transport), QStringLiteral("SocketException: Connection refused"));
    // A std::exception_ptr does not show its type until it is rethrown, so these two lines check
    // that the type is still told apart: a timeout gets its own wording with the 15000 ms, and a
    // plain runtime_error keeps its what() without a prefix.
    EXPECT_EQ(failureText(std::make_exception_ptr(TimeoutException(15000))),
              QStringLiteral("TimeoutException after 15000 ms: Future not completed"));
    EXPECT_EQ(failureText(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
}

TEST(Log, MaskPasswordIsThreeStarsPlusOnePerCharacter)
{
    EXPECT_EQ(maskPassword(QString()), QStringLiteral("***"));
    EXPECT_EQ(maskPassword(QStringLiteral("abc")), QStringLiteral("******"));
    // "sênha" is five characters but six bytes in UTF-8. Eight stars, 3 + 5, show that characters
    // are counted.
    EXPECT_EQ(maskPassword(QStringLiteral("sênha")), QStringLiteral("********"));
}

TEST(Log, MaskSecretsReplacesRawAndPercentEncodedPassword)
{
    struct Case {
        const char *text;
        const char *password;
        const char *expected;
    };
    // Stars are counted from the raw password, not from its form in the text: "p&ss#/" has 6
    // characters and gives 9 stars, although p%26ss%23%2F is twice as long. A blank is found as
    // itself, as %20 and as +. An empty password must leave the line alone, since an empty text
    // would match at every position.
    const Case cases[] = {
        {"http://h/player_api.php?username=u&password=s3cret&action=x", "s3cret",
         "http://h/player_api.php?username=u&password=*********&action=x"},
        {"http://h/live/u/p%26ss%23%2F/1.ts", "p&ss#/", "http://h/live/u/*********/1.ts"},
        {"a b p w1 and p%20w1 and p+w1", "p w1", "a b ******* and ******* and *******"},
        {"nothing to hide", "", "nothing to hide"},
        {"twice: s3nh4 s3nh4", "s3nh4", "twice: ******** ********"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text), QString::fromUtf8(c.password)), QString::fromUtf8(c.expected))
            << c.text;
}

// Short passwords, passwords with URL and JSON specials, and one equal to the
// user name: masked where they stand as values, and nothing else is touched.
TEST(Log, MaskSecretsNeverGarblesTheRestOfTheLine)
{
    struct Case {
        const char *password;
        const char *username;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"p", "joao", "GET http://h:8080/player_api.php?username=joao&password=p&action=get_live_streams",
         "GET http://h:8080/player_api.php?username=joao&password=****&action=get_live_streams"},
        {"p", "joao", "📡 http://h/live/joao/p/101.ts pronto", "📡 http://h/live/joao/****/101.ts pronto"},
        {"p", "joao", R"({"username":"joao","password":"p","status":"Active"})",
         R"({"username":"joao","password":"****","status":"Active"})"},
        {"p", "joao", "senha: p", "senha: ****"},
        {"p", "joao", "perfil pronto: p", "perfil pronto: p"},
        {"1234", "joao", "http://h/movie/joao/1234/77.mp4 e 1234", "http://h/movie/joao/*******/77.mp4 e *******"},
        {"a/b&c%é", "joao", "http://h/player_api.php?username=joao&password=a%2Fb%26c%25%C3%A9&action=x",
         "http://h/player_api.php?username=joao&password=**********&action=x"},
        {"a/b&c%é", "joao", "http://h/series/joao/a%2Fb%26c%25%C3%A9/9.mkv", "http://h/series/joao/**********/9.mkv"},
        {"a/b&c%é", "joao", R"({"password":"a\/b&c%\u00e9"} e a/b&c%é)", R"({"password":"**********"} e **********)"},
        {"joao", "joao", "http://h/live/joao/joao/1.ts?username=joao&password=joao",
         "http://h/live/joao/*******/1.ts?username=joao&password=*******"},
        {"joao", "joao", "👤 joao entrou", "👤 joao entrou"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text), QString::fromUtf8(c.password), QString::fromUtf8(c.username)),
                  QString::fromUtf8(c.expected))
            << c.password << " | " << c.text;
}

TEST(Log, SinkReceivesUtf8LinesInOrder)
{
    // Has to exist before the first zlog() call, or that line would be missing from the list.
    test::LogCapture log;
    zlog(QStringLiteral("🔍 primeiro"));
    zlog(QStringLiteral("✅ segundo"));
    // Compares the complete list, so an added time stamp, prefix or line break would fail, as
    // would a swapped order.
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("🔍 primeiro"), QStringLiteral("✅ segundo")}));
}
