/*
 * Runs XMLTV documents through the guide parser and checks which programmes come back, how their
 * text is decoded, and that huge or unclosed input is coped with. The documents come from a
 * fixture file, from programme() or from inline markup, and titles() reduces a result to a list
 * that shows selection and order together. Each test gets a fresh log capture and parser from the
 * fixture struct. Some tests also read the log, because the number of elements found is visible
 * only there.
 */
#include "log_capture.h"
#include "services/xtream_epg.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// Throws if the file cannot be opened, so the test fails with the file's name instead of going on
// with an empty guide.
QString fixture(const char *name)
{
    // ZELMORA_TEST_DATA_DIR has to be a string literal, because it is joined to "/epg/" at compile
    // time.
    QFile f(QStringLiteral(ZELMORA_TEST_DATA_DIR "/epg/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return QString::fromUtf8(f.readAll());
}

QDateTime at(int h, int m = 0) { return QDateTime(QDate(2024, 1, 1), QTime(h, m)); }

QStringList titles(const std::vector<EpgProgram> &programs)
{
    QStringList out;
    for (const auto &p : programs)
        out << p.title;
    return out;
}

// The texts go in unescaped, so callers must pass what is already valid inside XML. An empty desc
// leaves the element out altogether. Every programme gets the same hour, 12:00 to 13:00, so tests
// tell them apart by title.
QString programme(const QString &channel, const QString &title, const QString &desc = {})
{
    return q(R"(<programme start="20240101120000 +0000" stop="20240101130000 +0000" channel=")") + channel
        + q(R"("><title>)") + title + q("</title>") + (desc.isEmpty() ? QString() : q("<desc>") + desc + q("</desc>"))
        + q("</programme>\n");
}

struct EpgXmltvTest : ::testing::Test {
    // Declared before the parser, so capturing has begun by the time the parser is built.
    test::LogCapture log;
    XtreamEpgParser parser;
};

} // namespace

TEST_F(EpgXmltvTest, ReadsTheRequestedChannelInDocumentOrder)
{
    const auto programs = parser.parseEpgResponse(fixture("guide.xml"), q("canal.br"), 0);
    // The third programme starts at 10:00 and the first at 12:00, so a result sorted by start time
    // would fail here.
    EXPECT_EQ(titles(programs), (QStringList{q("Tom & Jerry"), q("Contem o id"), q("Mais cedo, depois no documento")}));
    ASSERT_EQ(programs.size(), 3u);

    const EpgProgram &first = programs[0];
    EXPECT_EQ(first.start, at(12)); // the offset +0300 is ignored
    EXPECT_EQ(first.end, at(13));
    EXPECT_EQ(first.description, q("<Ao vivo> \"Especial\" d'agua épico 📺"));
    EXPECT_EQ(first.category, q("Infantil & Família"));
    // What the document does not give is std::nullopt, not an empty string; the second programme's
    // description follows the same rule.
    EXPECT_EQ(first.icon, std::nullopt);
    EXPECT_EQ(first.channelId, q("canal.br"));
    EXPECT_EQ(programs[1].description, std::nullopt);
    EXPECT_EQ(programs[2].start, at(10));

    EXPECT_TRUE(log.hasLine(q("📋 Tentando parsear como XMLTV")));
    // Counted before filtering: 7 elements are found and 3 are kept for canal.br. The one without
    // a channel attribute is logged and skipped, and the rest are still read.
    EXPECT_TRUE(log.hasLine(q("📊 Encontrados 7 programas no XML")));
    EXPECT_TRUE(log.hasLine(q("⚠️ Erro ao parsear programa XMLTV: Exception: programa sem atributo channel")));
    EXPECT_TRUE(log.hasLine(q("✅ XMLTV parseado: 3 programas para canal canal.br")));
}

TEST_F(EpgXmltvTest, ChannelFilter)
{
    const QString doc = q("<tv>") + programme(q("a.br"), q("A")) + programme(q("xa.br2"), q("XA"))
        + programme(q("b.br"), q("B")) + q("</tv>");
    struct Case {
        const char *id;
        QStringList expected;
    };
    // "a.br" sits inside "xa.br2" with characters on both sides, so a match on the beginning or
    // the end alone would miss XA. An empty id lets all three through, and an id found nowhere
    // gives an empty list, not an error.
    const std::vector<Case> cases = {
        {"a.br", {q("A"), q("XA")}}, // equal, or containing the id
        {"b.br", {q("B")}},
        {"", {q("A"), q("XA"), q("B")}},
        {"c.br", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(titles(parser.parseXmltvEpg(doc, q(c.id))), c.expected);
    }
}

TEST_F(EpgXmltvTest, DecodesEntitiesOnceAndKeepsWhatIsNotOne)
{
    struct Case {
        const char *raw;
        const char *decoded;
    };
    // Decoding must not go over its own output: "&amp;lt;" becomes "&lt;" and stops there, where a
    // second pass would give "<". &#233; and &#xE9; are the same é, but the hex marker must be a
    // small x, so &#XE9; stays. References to 0, 1, the surrogate D800 and 110000, past the last
    // code point 10FFFF, also stay as written.
    const std::vector<Case> cases = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#233;&#xE9;&#XE9;&#x1F4FA;", "éé&#XE9;📺"},
        {"&amp;lt; stays one level", "&lt; stays one level"},
        {"&nbsp; &copy; unknown names", "&nbsp; &copy; unknown names"},
        {"lone & and &; and &#; and &#x;", "lone & and &; and &#; and &#x;"},
        {"&#0; &#xD800; &#x110000; &#1; not characters", "&#0; &#xD800; &#x110000; &#1; not characters"},
        {"&amp", "&amp"},
        {"newline\nkept &#10;", "newline\nkept \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(XtreamEpgParser::decodeXmlEntities(q(c.raw)), q(c.decoded));
    }
}

TEST_F(EpgXmltvTest, SkipsIncompleteProgrammes)
{
    // The first four programmes each lack one thing: a start, a stop, a title with text, a stop of
    // full length. The last one has all of them but is never closed.
    const QString doc = q("<?xml version=\"1.0\"?><tv>")
        + q(R"(<programme channel="1" stop="20240101130000"><title>Sem início</title></programme>)")
        + q(R"(<programme channel="1" start="20240101120000"><title>Sem fim</title></programme>)")
        + q(R"(<programme channel="1" start="20240101120000" stop="20240101130000"><title></title></programme>)")
        + q(R"(<programme channel="1" start="20240101120000" stop="2024"><title>Fim curto</title></programme>)")
        + q(R"(<programme channel="1" start="20240101120000" stop="20240101130000"><title>Completo</title></programme>)")
        + q(R"(<programme channel="1" start="20240101120000" stop="20240101130000"><title>Sem fechamento</title>)");
    EXPECT_EQ(titles(parser.parseXmltvEpg(doc, q("1"))), QStringList{q("Completo")});
    // Six openings but a count of 5: the unclosed one is not counted, while closed ones are, even
    // when they are skipped afterwards.
    EXPECT_TRUE(log.hasLine(q("📊 Encontrados 5 programas no XML")));
}

TEST_F(EpgXmltvTest, HugeDocumentsAndElementsAreReadWhole)
{
    // A 20 MB guide of many channels.
    QString doc = q("<?xml version=\"1.0\"?><tv>");
    const QString filler = QString(180, QLatin1Char('d'));
    int expected = 0;
    for (int i = 0; doc.size() < 20 * 1024 * 1024; ++i) {
        // One programme in ten is for the requested channel: P0, P10, P20 and so on. The bool adds
        // 1 or 0 to the expected count.
        const bool ours = i % 10 == 0;
        expected += ours;
        doc += programme(ours ? q("alvo") : q("outro"), q("P%1").arg(i), filler);
    }
    // One programme with a description far beyond a regular expression's match limit.
    const QString hugeDesc = QString(12 * 1024 * 1024, QLatin1Char('z'));
    doc += programme(q("alvo"), q("Enorme"), hugeDesc) + q("</tv>");

    const auto programs = parser.parseEpgResponse(doc, q("alvo"), 0);
    // The extra one is the huge programme added after the loop. The check must stop the test on
    // failure, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(int(programs.size()), expected + 1);
    EXPECT_EQ(programs.front().title, q("P0"));
    EXPECT_EQ(programs.back().title, q("Enorme"));
    EXPECT_EQ(programs.back().description->size(), hugeDesc.size());
}

TEST_F(EpgXmltvTest, UnclosedProgrammesDoNotStall)
{
    // Many openings and no closing tag: one pass, nothing found.
    QString doc = q("<tv>");
    for (int i = 0; i < 200'000; ++i)
        doc += q(R"(<programme channel="1" start="20240101120000" stop="20240101130000"><title>T</title>)");
    // Searching to the end of the text again for each of the 200,000 openings would take quadratic
    // time. No time is measured, so such a slowdown would show only as a test that hardly
    // finishes.
    EXPECT_TRUE(parser.parseXmltvEpg(doc, q("1")).empty());
    // Each of the two million characters grows into the 11 of "<programme ", which makes 22
    // million characters of openings without a single ">" among them.
    doc = q("<tv>") + QString(2'000'000, QLatin1Char('<')).replace(QLatin1Char('<'), q("<programme ")) + q("</tv>");
    EXPECT_TRUE(parser.parseXmltvEpg(doc, q("1")).empty());
}
