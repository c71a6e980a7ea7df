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

    const AppException outer(QStringLiteral("Falha na inicialização do serviço de playlist: ") + failureText(inner));
    EXPECT_EQ(failureText(outer),
              QStringLiteral("Exception: Falha na inicialização do serviço de playlist: Exception: Senha não fornecida"));
}

TEST(Failure, PlatformFailuresKeepTheirOwnText)
{
    const HttpError transport(HttpError::Kind::Transport, QStringLiteral("Connection refused"));
    EXPECT_EQ(transport.message(), QStringLiteral("Connection refused"));
    EXPECT_EQ(failureText(transport), QStringLiteral("SocketException: Connection refused"));
    EXPECT_EQ(failureText(std::make_exception_ptr(TimeoutException(15000))),
              QStringLiteral("TimeoutException after 15000 ms: Future not completed"));
    EXPECT_EQ(failureText(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
}

TEST(Log, MaskPasswordIsThreeStarsPlusOnePerCharacter)
{
    EXPECT_EQ(maskPassword(QString()), QStringLiteral("***"));
    EXPECT_EQ(maskPassword(QStringLiteral("abc")), QStringLiteral("******"));
    EXPECT_EQ(maskPassword(QStringLiteral("sênha")), QStringLiteral("********"));
}

TEST(Log, MaskSecretsReplacesRawAndPercentEncodedPassword)
{
    struct Case {
        const char *text;
        const char *password;
        const char *expected;
    };
    const Case cases[] = {
        {"http://h/player_api.php?username=u&password=s3cret&action=x", "s3cret",
         "http://h/player_api.php?username=u&password=*********&action=x"},
        {"http://h/live/u/p%26ss%23%2F/1.ts", "p&ss#/", "http://h/live/u/*********/1.ts"},
        {"a b p w and p%20w and p+w", "p w", "a b ****** and ****** and ******"},
        {"nothing to hide", "", "nothing to hide"},
        {"twice: pw pw", "pw", "twice: ***** *****"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text), QString::fromUtf8(c.password)), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(Log, SinkReceivesUtf8LinesInOrder)
{
    test::LogCapture log;
    zlog(QStringLiteral("🔍 primeiro"));
    zlog(QStringLiteral("✅ segundo"));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("🔍 primeiro"), QStringLiteral("✅ segundo")}));
}
