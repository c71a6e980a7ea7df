/*
 * Feeds .env text to EnvConfig::parse and compares single keys of the returned map, then takes
 * EnvConfig::load through failure and success on a real file. Load keeps its result in static
 * state that value and isLoaded read, so the second test resets it before and after.
 */
#include "core/env_config.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(EnvConfig, ParsesWhatCommonReadersAccept)
{
    struct Case {
        const char *text;
        const char *key;
        const char *expected; // nullptr: absent
    };
    // Quoting decides how a value is read: single quotes keep \n as two characters, double quotes
    // turn it into a line break and may span lines. Unquoted, # opens a comment after a space but
    // belongs to the value in "example#frag". When a key repeats, the last one wins, so A is 2.
    const Case cases[] = {
        {"API_BASE_URL=https://a.example", "API_BASE_URL", "https://a.example"},
        {"API_BASE_URL=https://a.example/", "API_BASE_URL", "https://a.example/"},
        {"  API_BASE_URL = https://a.example  ", "API_BASE_URL", "https://a.example"},
        {"export API_BASE_URL=https://a.example", "API_BASE_URL", "https://a.example"},
        {"API_BASE_URL=\"https://a.example # not a comment\"", "API_BASE_URL", "https://a.example # not a comment"},
        {"API_BASE_URL='lit\\n'", "API_BASE_URL", "lit\\n"},
        {"API_BASE_URL=\"esc\\\"aped\\n\"", "API_BASE_URL", "esc\"aped\n"},
        {"API_BASE_URL=https://a.example # trailing comment", "API_BASE_URL", "https://a.example"},
        {"API_BASE_URL=https://a.example#frag", "API_BASE_URL", "https://a.example#frag"},
        {"# comment\n\n  # another\nAPI_BASE_URL=x\r\n", "API_BASE_URL", "x"},
        {"API_BASE_URL=", "API_BASE_URL", ""},
        {"A=1\nA=2", "A", "2"},
        {"MULTI=\"one\ntwo\"\nNEXT=3", "MULTI", "one\ntwo"},
        {"MULTI=\"one\ntwo\"\nNEXT=3", "NEXT", "3"},
        {"not a pair\n=novalue\n1BAD=x", "1BAD", nullptr},
        {"# API_BASE_URL=commented", "API_BASE_URL", nullptr},
    };
    for (const auto &c : cases) {
        const auto values = EnvConfig::parse(QString::fromUtf8(c.text));
        const QString key = QString::fromUtf8(c.key);
        // nullptr means the key must be absent, which differs from "", where the key exists with
        // an empty value.
        if (!c.expected) {
            EXPECT_FALSE(values.contains(key)) << c.text;
        } else {
            ASSERT_TRUE(values.contains(key)) << c.text;
            EXPECT_EQ(values.value(key), QString::fromUtf8(c.expected)) << c.text;
        }
    }
}

TEST(EnvConfig, LoadFailsOnMissingOrEmptyFileAndNamesIt)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral(".env"));
    EnvConfig::reset();
    try {
        EnvConfig::load(missing);
        FAIL() << "expected failure";
    } catch (const EnvLoadError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing));
    }
    EXPECT_FALSE(EnvConfig::isLoaded());

    QFile f(missing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# only a comment\n\n");
    f.close();
    EXPECT_THROW(EnvConfig::load(missing), EnvLoadError);
    // While nothing is loaded, value throws; after a successful load, an unknown key gives an
    // empty optional instead.
    EXPECT_THROW(EnvConfig::value(QStringLiteral("API_BASE_URL")), EnvLoadError);

    // The same path is rewritten and loaded again, so a failed load must not block a later one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("API_BASE_URL=http://127.0.0.1:9/\n");
    f.close();
    EnvConfig::load(missing);
    EXPECT_EQ(EnvConfig::value(QStringLiteral("API_BASE_URL")), QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_FALSE(EnvConfig::value(QStringLiteral("OTHER")).has_value());
    EnvConfig::reset();
}
