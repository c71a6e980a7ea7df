/*
 * Checks how an Xtream guide answer becomes a list of programmes, from the raw body through the
 * JSON layouts down to the fields of one entry, and what is logged on the way. The tests enter at
 * three levels: parseEpgResponse takes a body and an attempt number, parseEpgJson a parsed value,
 * and createEpgProgramFromMap a single entry, which may give nothing. Each test gets its own log
 * capture and parser, and the loops that look for log lines clear the log before each case.
 */
#include "log_capture.h"
#include "services/xtream_epg.h"

#include <QFile>
#include <limits>
#include <gtest/gtest.h>

using xtream::Json;

namespace {

// The literals hold accents and emoji as UTF-8 bytes, so they must be decoded as such; read as
// Latin-1 they would not match the parser's text.
QString q(const char *s) { return QString::fromUtf8(s); }

// An absent file throws with its name, so the test fails there instead of handing the parser an
// empty body.
QString fixture(const char *name)
{
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/epg/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return QString::fromUtf8(f.readAll());
}

// With no zone given, QDateTime takes the date and time as local, so the matching epoch seconds
// depend on the machine's time zone.
QDateTime at(int h, int m) { return QDateTime(QDate(2024, 1, 1), QTime(h, m)); }
qint64 secs(int h, int m) { return at(h, m).toSecsSinceEpoch(); }

// The Base64 and embedded-JSON field decoders are shared with the catalogue
// code; where a build carries only their placeholder, the cases that need
// them are skipped.
bool fieldDecodersAvailable() { return xtream::isBase64Encoded(QStringLiteral("UHJvZ3JhbWE=")); }

// Keep h below 23: the end is built from QTime(h + 1, 0), and hour 24 is not a valid time.
// entry(q("A"), 10) runs from 10:00 to 11:00.
Json entry(const QString &title, int h)
{
    return Json{{"title", title.toStdString()}, {"start_timestamp", secs(h, 0)}, {"end_timestamp", secs(h + 1, 0)}};
}

// Keeps the parser's order, so comparing with an expected list checks the sorting as well as which
// entries came through.
QStringList titles(const std::vector<EpgProgram> &programs)
{
    QStringList out;
    for (const auto &p : programs)
        out << p.title;
    return out;
}

// Members are built in order and destroyed in reverse, so log exists before the parser and
// outlives it.
struct EpgParseTest : ::testing::Test {
    test::LogCapture log;
    XtreamEpgParser parser;
};

} // namespace

TEST_F(EpgParseTest, ReadsEachJsonLayoutAndSortsByStart)
{
    const Json b = entry(q("B"), 11), a = entry(q("A"), 10), c = entry(q("C"), 12);
    struct Case {
        const char *name;
        Json data;
        QStringList expected;
    };
    // In the first case 7, "x" and null are passed over, and B (11:00), though listed before A
    // (10:00), comes out after it. A data value counts only when it is a list: the entry b
    // directly under data yields nothing, while b as the whole document yields one programme.
    const std::vector<Case> cases = {
        {"a list, objects only", Json::array({b, 7, "x", a, nullptr}), {q("A"), q("B")}},
        {"epg_listings as a list", Json{{"epg_listings", Json::array({c, a, b})}}, {q("A"), q("B"), q("C")}},
        {"epg_listings as an object", Json{{"epg_listings", Json{{"z", b}, {"y", 1}, {"a", a}}}}, {q("A"), q("B")}},
        {"epg_listings wins over data", Json{{"data", Json::array({c})}, {"epg_listings", Json::array({b})}},
         {q("B")}},
        {"epg_listings null", Json{{"epg_listings", nullptr}, {"title", "T"}}, {}},
        {"a data table", Json{{"data", Json::array({b, a})}}, {q("A"), q("B")}},
        {"data that is not a list", Json{{"data", b}}, {}},
        {"one bare entry", b, {q("B")}},
        {"a string", Json("texto"), {}},
        {"a number", Json(5), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(parser.parseEpgJson(c.data, q("9"))), c.expected);
    }
}

TEST_F(EpgParseTest, ListingsWithBase64FieldsStartTimestampAndEndText)
{
    if (!fieldDecodersAvailable())
        GTEST_SKIP() << "field decoders not in this build";
    const auto programs = parser.parseEpgResponse(fixture("listings_base64.json"), q("42"), 0);
    // An assertion, not an expectation, because the lines below index both elements.
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].title, q("Primeiro"));
    EXPECT_EQ(programs[0].description, q("Primeiro programa"));
    // 10:00 UTC on 1 January 2024, a fixed moment. at(10, 0) would equal it only where local time
    // is UTC.
    EXPECT_EQ(programs[0].start, QDateTime::fromSecsSinceEpoch(1704103200));
    EXPECT_EQ(programs[0].end, at(11, 30)); // from "end" as local time; stop_timestamp is not read
    EXPECT_EQ(programs[0].channelId, q("42"));
    EXPECT_EQ(programs[1].title, q("Segundo"));
    EXPECT_EQ(programs[1].end, at(12, 30));
    EXPECT_TRUE(log.hasLine(q("✅ Parse JSON concluído: 2 programas encontrados")));
}

TEST_F(EpgParseTest, EntryFieldsAndTheirFallbacks)
{
    const Json base = entry(q("x"), 10);
    // Builds an entry from base's two times alone, then lays extra over it, so a missing title in
    // extra is really missing. The times go in as integers under "start" and "end", not under the
    // "_timestamp" keys.
    auto with = [&](Json extra) {
        Json item = {{"start", base["start_timestamp"]}, {"end", base["end_timestamp"]}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            item[it.key()] = it.value();
        return parser.createEpgProgramFromMap(item, q("7"));
    };

    // Each field is given only under its second-choice key: name for the title, genre for the
    // category, image for the icon, plot for the description.
    auto p = with(Json{{"name", "Só nome"}, {"genre", "Esporte"}, {"image", "http://i/1.png"}, {"plot", "Resumo"}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, q("Só nome"));
    EXPECT_EQ(p->category, q("Esporte"));
    EXPECT_EQ(p->icon, q("http://i/1.png"));
    EXPECT_EQ(p->description, q("Resumo"));

    p = with(Json::object());
    ASSERT_TRUE(p);
    // Only the title has a default text; the other fields stay nullopt, which keeps "not given"
    // apart from an empty text.
    EXPECT_EQ(p->title, q("Programa"));
    EXPECT_EQ(p->description, std::nullopt);
    EXPECT_EQ(p->category, std::nullopt);
    EXPECT_EQ(p->icon, std::nullopt);

    // null is absent, the next key counts; an empty text is present
    p = with(Json{{"title", nullptr}, {"name", ""}, {"description", nullptr}, {"desc", "D"}});
    ASSERT_TRUE(p);
    // QString() equals any empty string, so this asks for an empty title, not for a null one. The
    // default "Programa" would fail it.
    EXPECT_EQ(p->title, QString());
    EXPECT_EQ(p->description, q("D"));

    // a number gives its decimal text
    p = with(Json{{"title", 2024}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, q("2024"));

    // has_archive as panels write it; absent or unreadable says nothing
    const std::pair<Json, std::optional<bool>> flags[] = {
        {Json{{"has_archive", 1}}, true},     {Json{{"has_archive", "1"}}, true},
        {Json{{"has_archive", 0}}, false},    {Json{{"has_archive", "0"}}, false},
        {Json{{"has_archive", true}}, true},  {Json{{"has_archive", "talvez"}}, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto &[extra, expected] : flags) {
        p = with(extra);
        ASSERT_TRUE(p);
        // hasArchive has three states, so false and nullopt must not be merged: "0" says there is
        // no archive, "talvez" says nothing.
        EXPECT_EQ(p->hasArchive, expected) << extra.dump();
    }
}

TEST_F(EpgParseTest, DescriptionsAreCutAfterDecoding)
{
    if (!fieldDecodersAvailable())
        GTEST_SKIP() << "field decoders not in this build";
    // 150 letters exceed the 100 limit for plain text. They all belong to the Base64 alphabet, but
    // 150 is not a multiple of four, so they are not complete Base64.
    const QString plain(150, QLatin1Char('p'));
    const QString long300 = QString(300, QLatin1Char('d'));
    // 300 bytes become 400 Base64 characters. Cutting before decoding would show: the first 200
    // characters hold only 150 of the d's, not the 200 expected below.
    const QString base64 = QString::fromLatin1(long300.toUtf8().toBase64());
    Json item = entry(q("T"), 10);

    item["description"] = plain.toStdString();
    EXPECT_EQ(parser.createEpgProgramFromMap(item, q("1"))->description, plain.left(100) + q("..."));
    item["description"] = base64.toStdString();
    EXPECT_EQ(parser.createEpgProgramFromMap(item, q("1"))->description, long300.left(200) + q("..."));
    // A Base64 title arrives whole, a plain one cut at 100.
    item["title"] = base64.toStdString();
    EXPECT_EQ(parser.createEpgProgramFromMap(item, q("1"))->title, long300);
    item["title"] = plain.toStdString();
    EXPECT_EQ(parser.createEpgProgramFromMap(item, q("1"))->title, plain.left(100) + q("..."));
    // An embedded JSON object gives its title.
    item["title"] = R"({"title":"Embutido","lang":"pt"})";
    EXPECT_EQ(parser.createEpgProgramFromMap(item, q("1"))->title, q("Embutido"));
}

TEST_F(EpgParseTest, EntriesWithoutUsableTimesGiveNothing)
{
    const qint64 s = secs(10, 0), e = secs(11, 0);
    struct Case {
        const char *name;
        Json item;
        // Null means that the entry must fail with the error line instead of the warning that
        // names its title.
        const char *logLine;
    };
    // 1.5e9 is refused for being a floating-point number, although its value is whole. Text made
    // of digits is read as a number: "-9000000000000" ends in the error, "amanhã às 10" in the
    // warning. The smallest 64-bit integer would overflow if multiplied by 1000 to get
    // milliseconds.
    const std::vector<Case> cases = {
        {"no start key", Json{{"title", "Sem início"}, {"end", e}}, "⚠️ Programa sem timestamps válidos: Sem início"},
        {"a real start", Json{{"title", "Real"}, {"start", 1.5e9}, {"end", e}}, "⚠️ Programa sem timestamps válidos: Real"},
        {"only stop_timestamp", Json{{"title", "Stop"}, {"start", s}, {"stop_timestamp", e}},
         "⚠️ Programa sem timestamps válidos: Stop"},
        {"a malformed date", Json{{"title", "Data"}, {"start", "amanhã às 10"}, {"end", e}},
         "⚠️ Programa sem timestamps válidos: Data"},
        {"beyond the date range", Json{{"title", "Longe"}, {"start", 9'000'000'000'000LL}, {"end", e}}, nullptr},
        {"far before the epoch", Json{{"title", "Antes"}, {"start", s}, {"end", "-9000000000000"}}, nullptr},
        {"the smallest integer", Json{{"title", "Min"}, {"start", std::numeric_limits<qint64>::min()}, {"end", e}},
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line left by an earlier case could satisfy the check of a later one.
        log.clear();
        EXPECT_FALSE(parser.createEpgProgramFromMap(c.item, q("1")));
        if (c.logLine) {
            EXPECT_TRUE(log.hasLine(q(c.logLine))) << log.text().toStdString();
        } else {
            EXPECT_TRUE(log.contains(q("❌ Erro ao criar programa EPG: "))) << log.text().toStdString();
        }
    }
}

TEST_F(EpgParseTest, ResponsesThatYieldNothing)
{
    struct Case {
        const char *name;
        QString body;
        const char *logLine;
    };
    // An empty epg_listings is a valid answer with 0 programmes, while "[]" and "{}" are reported
    // as an empty or invalid response.
    const std::vector<Case> cases = {
        {"empty", QString(), "⚠️ Resposta EPG vazia ou inválida"},
        {"an empty list", q("[]"), "⚠️ Resposta EPG vazia ou inválida"},
        {"an empty object", q("{}"), "⚠️ Resposta EPG vazia ou inválida"},
        {"an empty listing", q(R"({"epg_listings":[]})"), "✅ Parse JSON concluído: 0 programas encontrados"},
        {"plain text", q("Invalid Request"), "📋 Primeiros 500 caracteres: Invalid Request"},
        {"markup that is not XMLTV", q("<html><programme channel=\"1\"></programme></html>"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The attempt number counts from zero, so 2 is logged as "tentativa 3".
        EXPECT_TRUE(parser.parseEpgResponse(c.body, q("1"), 2).empty());
        EXPECT_TRUE(log.hasLine(q("🔍 Parseando resposta EPG (tentativa 3)")));
        if (c.logLine) {
            EXPECT_TRUE(log.hasLine(q(c.logLine))) << log.text().toStdString();
        }
        // Holds for the HTML case too: a programme tag somewhere in the markup is not enough to
        // have it tried as XMLTV.
        EXPECT_FALSE(log.hasLine(q("📋 Tentando parsear como XMLTV")));
    }
}

TEST_F(EpgParseTest, LogsAPreviewOfLongAnswersAndMasksThePassword)
{
    const XtreamEpgParser masking({}, q("s3cr&t"));
    // 18 characters and 600 x's make 618, so the preview has to be cut, and the password lies well
    // inside the first 500.
    const QString body = q("não é json s3cr&t ") + QString(600, QLatin1Char('x'));
    EXPECT_TRUE(masking.parseEpgResponse(body, q("1"), 0).empty());
    // The cut comes before the masking: 500 characters of the body are taken, then the password is
    // replaced by a longer mask. Masking first would leave fewer x's.
    const QString preview = body.left(500).replace(q("s3cr&t"), q("*********")) + q("...");
    EXPECT_TRUE(log.hasLine(q("📋 Primeiros 500 caracteres: ") + preview)) << log.text().toStdString();
    // Looks through the whole log, so the line with the JSON error must not quote the password
    // either.
    EXPECT_FALSE(log.contains(q("s3cr&t")));
    EXPECT_TRUE(log.contains(q("⚠️ Falha no parse JSON: FormatException: ")));
}
