/*
 * Checks the JSON reader that turns a server's answers into records, from the strict decoder to
 * the repairs for broken text. A list is first parsed as a whole; when that or a conversion fails,
 * the body is split into objects that are read one by one, so a bad element costs only itself. The
 * tests follow that ladder: the decoders, the helpers that work on raw text, the list reader with
 * VodItem and Channel, and then the Base64 and display-text functions. Log lines are often
 * compared too, as they tell which path read a body.
 */
#include "log_capture.h"
#include "services/xtream_json.h"

#include <QFile>
#include <gtest/gtest.h>

using xtream::Json;

namespace {

Json strict(const char *text) { return xtream::parseStrict(QString::fromUtf8(text)); }

QString q(const char *text) { return QString::fromUtf8(text); }

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/xtream/") + QString::fromLatin1(name));
    // A missing file marks the test as failed but does not stop it: the unopened file then reads
    // as an empty body.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

std::vector<VodItem> movies(const QByteArray &body) { return xtream::parseLargeJsonResponse<VodItem>(body, q("movies"), &VodItem::fromJson); }

QStringList names(const std::vector<VodItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out.append(i.name);
    return out;
}

} // namespace

TEST(XtreamJson, StrictDecoderKeepsOrderKindsAndLastOfRepeatedKeys)
{
    // A repeated key keeps its first place and takes its last value, so b leads with 2. The 1.0
    // must stay a float, or it would be written back as 1.
    const Json j = strict(R"({"b":1,"a":1.0,"b":2,"c":"x"})");
    EXPECT_EQ(j.dump(), R"({"b":2,"a":1.0,"c":"x"})");
    EXPECT_TRUE(j["a"].is_number_float());
    EXPECT_THROW(strict("{'a':1}"), xtream::JsonFormatError);
    EXPECT_THROW(strict("[1,]"), xtream::JsonFormatError);
    EXPECT_THROW(strict(""), xtream::JsonFormatError);
}

TEST(XtreamJson, SafeJsonDecodeLadder)
{
    struct Case {
        const char *name;
        const char *input;
        const char *expected; // compact JSON
    };
    // Two objects side by side are still invalid after a comma is put between them, so a flat
    // reading merges them: a ends as the text 2 in its first place, and true becomes text. Input
    // that is neither an object nor a list gives an empty list, not a failure.
    const Case cases[] = {
        {"valid object unchanged", R"({"a":1,"b":[true,null]})", R"({"a":1,"b":[true,null]})"},
        {"valid list unchanged", R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])"},
        {"objects back to back in a list", R"([{"a":1}{"a":2}{"a":3}])", R"([{"a":1},{"a":2},{"a":3}])"},
        {"raw tab inside a string", "{\"a\":\"x\ty\"}", R"({"a":"xy"})"},
        {"trailing commas", R"({"a":[1,2,],"b":3,})", R"({"a":[1,2],"b":3})"},
        {"trailing comma before blanks", "[1,2,  \n]", "[1,2]"},
        {"blank between key and colon", R"({"a" : 1, "b"   :2})", R"({"a":1,"b":2})"},
        {"two objects at the top level", R"({"a":1,"s":"x"}{"b":true,"a":2})", R"({"a":"2","s":"x","b":"true"})"},
        {"neither shape", "Invalid Request", "[]"},
        {"empty body", "", "[]"},
    };
    for (const auto &c : cases) {
        test::LogCapture log;
        EXPECT_EQ(xtream::safeJsonDecode(q(c.input)).dump(), c.expected) << c.name;
    }

    test::LogCapture log;
    xtream::safeJsonDecode(q("{\"a\":1}{\"b\":2}"));
    ASSERT_GE(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith(q("⚠️ Erro no JSON parse: FormatException: "))) << log.text().toStdString();
    EXPECT_TRUE(log.lines()[1].startsWith(q("❌ Falha na limpeza do JSON: "))) << log.text().toStdString();
}

TEST(XtreamJson, CleanJsonStringSteps)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    // Control characters go, tab and 0x7f among them, but line feed and carriage return stay.
    // Blanks after a trailing comma go with it, while one before it stays. Blanks before a key's
    // colon are removed, those after it are kept.
    const Case cases[] = {
        {"a\x01\x08\tb\x0b\x0c\x0e\x1f\x7f\nc\r", "ab\nc\r"},
        {"}{", "},{"},
        {"[1,]", "[1]"},
        {"{\"a\":1,}", "{\"a\":1}"},
        {"[1, \n ]", "[1]"},
        {"{\"a\":1 ,  }", "{\"a\":1 }"},
        {"{ \"key\"  : 1, \"k2\"\t: 2}", "{ \"key\": 1, \"k2\": 2}"},
        {"{\"t\":\"x}{y\"}", "{\"t\":\"x},{y\"}"}, // plain text replacement, also inside strings
    };
    for (const auto &c : cases)
        EXPECT_EQ(xtream::cleanJsonString(q(c.input)), q(c.expected)) << c.input;
}

TEST(XtreamJson, ManualObjectParseIsFlatAndTextual)
{
    const Json m = xtream::manualObjectParse(
        q(R"({"i":12,"s":"str","t":true,"n":null,"r":4.5,"neg":-3,"o":{"inner":"v","i":13}})"));
    // Pairs are taken wherever they occur, so those of the nested object rise to the top and i
    // becomes 13 in its old place. Digits are read up to the point, giving 4 for 4.5, and a
    // negative number matches nothing, so neg is missing.
    EXPECT_EQ(m.dump(), R"({"i":"13","s":"str","t":"true","n":"null","r":"4","inner":"v"})");
    // The text ends at the first quote, escaped or not, which leaves the a and the backslash.
    EXPECT_EQ(xtream::manualObjectParse(q(R"({"e":"a\"b"})")).dump(), R"({"e":"a\\"})");
}

TEST(XtreamJson, ManualArrayParseSplitsOnlyAtExactSeparator)
{
    EXPECT_EQ(xtream::manualArrayParse(q(R"([{"a":1,"b":"x"},{"a":2}])")).dump(),
              R"([{"a":"1","b":"x"},{"a":"2"}])");
    // A blank after the comma hides the boundary, so the whole list is read as one object and the
    // second a overwrites the first.
    EXPECT_EQ(xtream::manualArrayParse(q(R"([{"a":1,"b":"x"}, {"a":2}])")).dump(), R"([{"a":"2","b":"x"}])");
    // An object without a readable pair, here just a negative number, is left out and not kept as
    // an empty one.
    EXPECT_EQ(xtream::manualArrayParse(q(R"([{"x":-1},{"a":2}])")).dump(), R"([{"a":"2"}])");
}

TEST(XtreamJson, SplitJsonObjectsCountsBracesOutsideStrings)
{
    EXPECT_EQ(xtream::splitJsonObjects(q(R"({"a":1}, {"b":{"c":2}} ,{"d":[1,2]})")),
              (QStringList{q(R"({"a":1})"), q(R"({"b":{"c":2}})"), q(R"({"d":[1,2]})")}));
    // A brace inside a title neither closes nor opens an object.
    EXPECT_EQ(xtream::splitJsonObjects(q(R"({"t":"a}b"},{"t":"c{"},{"t":"q\"}"})")),
              (QStringList{q(R"({"t":"a}b"})"), q(R"({"t":"c{"})"), q(R"({"t":"q\"}"})")}));
    // Elements that are lists split at their commas; blanks and empty pieces go.
    EXPECT_EQ(xtream::splitJsonObjects(q(" [1,2] , ,3 ")), (QStringList{"[1", "2]", "3"}));
    EXPECT_TRUE(xtream::splitJsonObjects(q("  ")).isEmpty());
}

TEST(XtreamJson, CleanJsonObjectQuotesKeysAndDropsDoubleCommas)
{
    EXPECT_EQ(xtream::cleanJsonObject(q(R"({"a" :1,,"b"  : 2})")), q(R"({"a":1,"b": 2})"));
}

TEST(XtreamJson, LargeResponseNormalPath)
{
    test::LogCapture log;
    const auto items = movies(R"([{"stream_id":1,"name":"A"},{"stream_id":2,"name":"B","rating":7.0}])");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].rating, QStringLiteral("7.0"));
    EXPECT_EQ(log.lines(), QStringList{q("✅ Parsing normal bem-sucedido para movies: 2 itens")});

    log.clear();
    EXPECT_TRUE(movies("[]").empty());
    EXPECT_EQ(log.lines(), QStringList{q("✅ Parsing normal bem-sucedido para movies: 0 itens")});

    log.clear();
    EXPECT_TRUE(movies(R"({"user_info":{}})").empty());
    EXPECT_TRUE(log.lines().isEmpty()); // valid JSON but not a list: no fallback, nothing logged
}

TEST(XtreamJson, FastAndTolerantPathsBuildEqualRecords)
{
    // The same objects through the simdjson view and the ordered_json view.
    const QByteArray body = fixture("catalogue_vod_mixed.json");
    test::LogCapture log;
    // The normal path builds fast, while list comes from the strict decoder. The records must be
    // equal in both, so a change to how one view reads a value has to be made in the other as
    // well.
    const auto fast = movies(body);
    const Json list = xtream::parseStrict(QString::fromUtf8(body));
    ASSERT_EQ(fast.size(), list.size());
    for (size_t i = 0; i < fast.size(); ++i)
        EXPECT_EQ(fast[i], VodItem::fromJson(list[i])) << i;
    const auto channels =
        xtream::parseLargeJsonResponse<Channel>(body, q("live streams"), &Channel::fromJson);
    for (size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(channels[i], Channel::fromJson(list[i])) << i;
}

TEST(XtreamJson, RobustPathKeepsReadableElements)
{
    test::LogCapture log;
    const auto items = movies(fixture("catalogue_vod_one_broken.json"));
    // Positions count from 0, so the broken object at 2 is the third of four. The braces in the
    // second title sit inside a text and must not disturb the splitting.
    EXPECT_EQ(names(items), (QStringList{"Primeiro", "Segundo {2}", "Quarto"}));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 5) << log.text().toStdString();
    EXPECT_TRUE(lines[0].startsWith(q("⚠️ Parsing normal falhou para movies: FormatException: ")));
    EXPECT_EQ(lines[1], q("🔧 Iniciando parsing robusto para movies..."));
    EXPECT_EQ(lines[2], q("🔄 Processando 4 objetos..."));
    EXPECT_TRUE(lines[3].startsWith(q("⚠️ Ignorando objeto inválido na posição 2: FormatException: ")));
    EXPECT_LE(lines[3].size(), q("⚠️ Ignorando objeto inválido na posição 2: ").size() + 100);
    EXPECT_EQ(lines[4], q("✅ Parsing robusto concluído: 3 sucessos, 1 erros"));
}

TEST(XtreamJson, RobustPathLogsOnlyTenErrorsButCountsAll)
{
    QByteArray body = "[";
    // The repairs do not mend the stray text after the value, so these 12 fail one by one. Ten of
    // them are logged, yet the closing count says 12.
    for (int i = 0; i < 12; ++i)
        body += "{\"name\":\"bad" + QByteArray::number(i) + "\" \"x\"},";
    body += "{\"name\":\"ok\"}]";
    test::LogCapture log;
    const auto items = movies(body);
    EXPECT_EQ(names(items), QStringList{"ok"});
    EXPECT_EQ(log.lines().filter(q("⚠️ Ignorando objeto inválido")).size(), 10);
    EXPECT_TRUE(log.hasLine(q("✅ Parsing robusto concluído: 1 sucessos, 12 erros")));
}

TEST(XtreamJson, RobustPathToleratesWhiteSpaceAroundTheList)
{
    // A malformed list whose body ends in a line feed still yields its items.
    test::LogCapture log;
    // Two faults are in one body: the missing comma between A and B is repaired, while C has a
    // stray text and is lost alone.
    const auto items = movies("\n [{\"name\":\"A\"}{\"name\":\"B\"},{\"name\":\"C\" \"bad\"}]\n");
    EXPECT_EQ(names(items), (QStringList{"A", "B"}));
    EXPECT_FALSE(log.contains(q("❌ JSON não é um array válido")));
}

TEST(XtreamJson, RobustPathRejectsNonLists)
{
    test::LogCapture log;
    EXPECT_TRUE(movies("{\"a\":1,}x").empty());
    EXPECT_TRUE(log.hasLine(q("❌ JSON não é um array válido")));
}

TEST(XtreamJson, NonObjectElementSendsWholeListToRobustPath)
{
    test::LogCapture log;
    // This is valid JSON, but an element that is no object makes the normal path fail. The second
    // pass keeps the two objects and drops the number and the inner list, so C does not appear.
    const auto items = movies(R"([{"name":"A"},5,{"name":"B"},[{"name":"C"}]])");
    EXPECT_EQ(names(items), (QStringList{"A", "B"}));
    EXPECT_TRUE(log.lines().first().startsWith(q("⚠️ Parsing normal falhou para movies: TypeError")));
}

TEST(XtreamJson, ConversionFailureDiscardsNormalResult)
{
    test::LogCapture log;
    // A is fine, but B fails on its isLive text. What was converted by then has to be thrown away,
    // since the second pass reads the whole list again and would otherwise give A twice.
    const auto channels = xtream::parseLargeJsonResponse<Channel>(
        R"([{"name":"A"},{"name":"B","isLive":"1"},{"name":"C"}])", q("live streams"), &Channel::fromJson);
    QStringList got;
    for (const auto &c : channels)
        got.append(c.name);
    EXPECT_EQ(got, (QStringList{"A", "C"}));
    EXPECT_TRUE(log.hasLine(q("✅ Parsing robusto concluído: 2 sucessos, 1 erros")));
}

TEST(XtreamJson, CollectedLinesReplayInOrder)
{
    QStringList buffer;
    {
        test::LogCapture log;
        movies(R"([{"name":"A"} {"name":"B"}])"); // logs directly
        const QStringList direct = log.lines();
        log.clear();
        // With a buffer the lines go there and the log stays silent until replayLog. The buffer is
        // passed by address, so it has to outlive the call.
        xtream::parseLargeJsonResponse<VodItem>(R"([{"name":"A"} {"name":"B"}])", q("movies"), &VodItem::fromJson,
                                                xtream::LineLog(&buffer));
        EXPECT_TRUE(log.lines().isEmpty());
        xtream::replayLog(buffer);
        EXPECT_EQ(log.lines(), direct);
    }
}

TEST(XtreamJson, Base64Detection)
{
    struct Case {
        const char *text;
        bool expected;
    };
    // Alphabet and length are not enough: News passes both, yet the expected answer is false, so
    // the decoded bytes are judged too. They have to be UTF-8, and of the control characters tab,
    // line feed and carriage return are accepted. Padding may stand only at the end, with at most
    // two signs.
    const Case cases[] = {
        {"", false},
        {"SGVsbG8=", true},           // "Hello"
        {"T2zDoSBtdW5kbw==", true},   // "Olá mundo"
        {"SGVsbG8", false},           // length not a multiple of 4
        {"SGVs bG8=", false},
        {"SGVsbG8h\n", false},
        {"AAECAw==", false},          // control characters
        {"CQoN", true},               // tab, line feed, carriage return
        {"//79", false},              // not UTF-8
        {"News", false},
        {"SGVsbG8=====", false},
        {"S===", false},
        {"YQ==YQ==", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xtream::isBase64Encoded(q(c.text)), c.expected) << c.text;
}

TEST(XtreamJson, DecodeBase64)
{
    test::LogCapture log;
    // Blanks and a line feed around the text are accepted here, though isBase64Encoded refuses a
    // trailing line feed.
    EXPECT_EQ(xtream::decodeBase64(q("  T2zDoSBtdW5kbw==\n")), q("Olá mundo"));
    try {
        xtream::decodeBase64(q("//79"));
        ADD_FAILURE() << "no failure";
    } catch (const AppException &e) {
        EXPECT_TRUE(e.message().startsWith(q("Falha na decodificação Base64: "))) << e.text().toStdString();
    }
    EXPECT_TRUE(log.lines().last().startsWith(q("❌ Erro ao decodificar Base64: ")));
}

TEST(XtreamJson, DecodeJsonString)
{
    const QString plain150(150, QLatin1Char('x'));
    const QString long300 = QString(300, QLatin1Char('y'));
    // 300 characters become 400 in Base64, well over the 100 at which plain text is cut. The
    // decoded text must come back whole, so the cut must not be applied before the decoding is
    // tried.
    const QString long300b64 = QString::fromLatin1(long300.toUtf8().toBase64());
    struct Case {
        const char *name;
        Json value;
        QString expected;
    };
    // Programa is the answer when parsed JSON holds no usable text. A string that contains JSON is
    // parsed again and its title or name taken, and that text is decoded in turn if it is Base64.
    const Case cases[] = {
        {"number", Json(42), q("42")},
        {"real", Json(2.0), q("2.0")},
        {"null", Json(nullptr), q("null")},
        {"plain trimmed", Json("  Jornal  "), q("Jornal")},
        {"plain cut to 100", Json(plain150.toStdString()), plain150.left(100) + q("...")},
        {"base64 in full", Json(long300b64.toStdString()), long300},
        {"object json", Json(R"({"title":"Filme"})"), q("Filme")},
        {"object json base64 title", Json(R"({"name":"Tm90w61jaWFz"})"), q("Notícias")},
        {"list json", Json(R"([{"name":"N"}])"), q("N")},
        {"list of strings", Json(R"(["SGVsbG8="])"), q("Hello")},
        {"broken json cut", Json("{not json}"), q("{not json}")},
        {"empty object", Json("{}"), q("Programa")},
        {"empty list", Json("[]"), q("Programa")},
        {"list with number", Json("[1]"), q("Programa")},
    };
    test::LogCapture log;
    for (const auto &c : cases)
        EXPECT_EQ(xtream::decodeJsonString(c.value), c.expected) << c.name;
}

TEST(XtreamJson, ExtractStringFromJson)
{
    test::LogCapture log;
    EXPECT_EQ(xtream::extractStringFromJson(Json::object()), q("Programa"));
    EXPECT_EQ(xtream::extractStringFromJson(Json::array()), q("Programa"));
    EXPECT_EQ(xtream::extractStringFromJson(Json(5)), q("Programa"));
    EXPECT_EQ(xtream::extractStringFromJson(strict(R"({"title":null,"label":"L"})")), q("L"));
    EXPECT_EQ(xtream::extractStringFromJson(strict(R"({"program_title":7})")), q("7"));
    EXPECT_EQ(xtream::extractStringFromJson(strict(R"([{"title":"SGVsbG8="}])")), q("SGVsbG8=")); // no Base64 test
    EXPECT_EQ(xtream::extractStringFromJson(strict(R"([{"x":1}])")), q("Programa"));
    EXPECT_EQ(xtream::extractStringFromJson(Json("SGVsbG8=")), q("Hello"));
    EXPECT_EQ(xtream::extractStringFromJson(Json("texto")), q("texto"));
}

TEST(XtreamJson, BodyWithSpaceBeforeItsDataDecodes)
{
    // The HTTP client drops a byte-order mark from the front of the body.
    QByteArray body("\xEF\xBB\xBF[{\"name\":\"A\"},{\"name\":\"B\"}]");
    // Removing from the front can move the start of the data instead of the data itself, so the
    // size of the block no longer tells how much room follows the last byte. The parser must not
    // count on it.
    body.remove(0, 3);
    test::LogCapture log;
    EXPECT_EQ(names(movies(body)), (QStringList{"A", "B"}));
    body.reserve(4096);
    EXPECT_EQ(names(movies(body)), (QStringList{"A", "B"}));
}

TEST(XtreamJson, StringValuesKeepALeadingFeff)
{
    // A U+FEFF at the start of a value is text, not a byte-order mark: every
    // decode path gives the value exactly as the server sent it.
    const QString mark(QChar(0xFEFF));
    const QString longTail(2000, QLatin1Char('x')); // past the shared text blocks
    struct Case {
        const char *name;
        QByteArray body;
        QString expected;
    };
    // The first five bodies are valid JSON; the last has trailing commas and goes through the
    // repairs, which must keep the mark too.
    const Case cases[] = {
        {"escaped", R"([{"name":"\ufeffhi"}])", mark + q("hi")},
        {"raw bytes", "[{\"name\":\"\xEF\xBB\xBFhi\"}]", mark + q("hi")},
        {"two marks", R"([{"name":"\ufeff\ufeffhi"}])", mark + mark + q("hi")},
        {"mark alone", R"([{"name":"\ufeff"}])", mark},
        {"long text", QByteArray(R"([{"name":"\ufeff)") + longTail.toUtf8() + R"("}])", mark + longTail},
        {"tolerant path", R"([{"name":"\ufeffhi",},])", mark + q("hi")},
    };
    test::LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(movies(c.body)), QStringList{c.expected});
    }

    // Records write it back unchanged, as the catalogue and the command line show them.
    const Json info = strict(R"({"message":"\ufeffhi","status":"\ufeff","username":"a\ufeffb"})");
    const Json written = UserInfo::fromJson(info).toJson();
    for (const char *key : {"message", "status", "username"})
        EXPECT_EQ(written.at(key), info.at(key)) << key;
    // decodeJsonString trims blanks around plain text, but U+FEFF does not count as one.
    EXPECT_EQ(xtream::decodeJsonString(Json("\xEF\xBB\xBFprograma")), mark + q("programa"));
}
