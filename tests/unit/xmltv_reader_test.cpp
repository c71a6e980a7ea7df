// The full guide's reader: small XMLTV documents, plain and gzip, fed whole
// and byte by byte, and what it makes of the ways real guides are written.

#include "gzip_bytes.h"
#include "services/guide/xmltv_reader.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace guide;

namespace {

// What one reading produced. Records handed over before a failure stay in the vectors beside the
// error, so a test must look at error before it trusts the counts.
struct Read {
    std::vector<GuideChannel> channels;
    std::vector<GuideProgramme> programmes;
    QString error; // empty when the document was read to its end
};

// Feeds the bytes in pieces of chunk (0: whole).
Read read(const QByteArray &bytes, qsizetype chunk = 0, qint64 maxBytes = XmltvReader::kDefaultMaxDocumentBytes)
{
    Read out;
    try {
        XmltvReader reader({[&](GuideChannel &&c) { out.channels.push_back(std::move(c)); },
                            [&](GuideProgramme &&p) { out.programmes.push_back(std::move(p)); }},
                           maxBytes);
        // Chunk 0 makes one step of the whole size. For an empty document that size is 0, and
        // max() raises the step to 1 so that the loop could never stand still; with nothing to
        // feed, only finish() runs.
        const qsizetype step = chunk > 0 ? chunk : std::max<qsizetype>(1, bytes.size());
        for (qsizetype at = 0; at < bytes.size(); at += step)
            reader.feed(bytes.constData() + at, std::size_t(std::min(step, bytes.size() - at)));
        // Tells the reader that no more bytes will come, which no feed() call can show. Without it
        // a document cut short could not be told from one still arriving.
        reader.finish();
    } catch (const GuideReadError &e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

// Wraps the body as a whole guide. The declaration has its own parameter because XML allows it
// only at the very start. An empty one leaves a line feed first, which is still well-formed.
QByteArray doc(const QByteArray &body, const QByteArray &declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)")
{
    return declaration + "\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv generator-info-name=\"panel\">\n" + body + "\n</tv>\n";
}

// Built in UTC, so the expected numbers do not depend on the time zone of the machine.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

TEST(XmltvTimeTest, TimesWithAndWithoutTheirParts)
{
    struct Case {
        const char *text;
        std::optional<qint64> ms;
    };
    // The offset is taken away from the local time to reach UTC: 20:00 at -0300 is 23:00, and
    // 20:00 at +0530 is 14:30. A text that breaks the form yields no value at all, such as hour
    // 25, missing minutes, an offset of two digits or one without its sign.
    const Case cases[] = {
        {"20261217200000 +0000", utcMs(2026, 12, 17, 20, 0)},
        {"20261217200000 -0300", utcMs(2026, 12, 17, 23, 0)},
        {"20261217200000 +0530", utcMs(2026, 12, 17, 14, 30)},
        {"20261217200000+0100", utcMs(2026, 12, 17, 19, 0)},
        {"20261217200000", utcMs(2026, 12, 17, 20, 0)}, // no offset: UTC
        {"202612172000 +0000", utcMs(2026, 12, 17, 20, 0)}, // no seconds
        {"20261231233000 -0300", utcMs(2027, 1, 1, 2, 30)},  // into the next year
        {"20240229120000 +0000", utcMs(2024, 2, 29, 12, 0)},
        {"20261317200000 +0000", std::nullopt}, // month 13
        {"20261217250000 +0000", std::nullopt},
        {"2026121720", std::nullopt},
        {"20261217200000 +03", std::nullopt},
        {"20261217200000 0300", std::nullopt},
        {"2026-12-17 20:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseXmltvTime(c.text, std::strlen(c.text)), c.ms) << c.text;
}

TEST(XmltvReaderTest, ChannelsAndProgrammesWithTheirTexts)
{
    const QByteArray body = doc(R"(
  <channel id="globo.br"><display-name lang="pt">Globo SP</display-name><display-name>Globo</display-name>
    <icon src="http://logos/globo.png"/><url>http://globo</url></channel>
  <channel id=""><display-name>Sem id</display-name></channel>
  <programme start="20261217200000 -0300" stop="20261217210000 -0300" channel="globo.br">
    <title lang="pt">Cozinha &amp; Sabor &#233; &#xE9; &lt;Ao&nbsp;Vivo&gt;</title><title lang="en">Kitchen</title>
    <sub-title>Episódio 3</sub-title>
    <desc><![CDATA[Receitas <b>fáceis</b> & rápidas]]> e mais</desc>
    <category lang="pt">Culinária</category><category>Variedades</category>
    <episode-num system="onscreen">T2 E3</episode-num><icon src="x"/><new/>
  </programme>
  <programme start="20261217210000 -0300" channel="sem.canal"><title>Sem canal no guia</title></programme>
  <programme start="não é hora" channel="globo.br"><title>Hora ruim</title></programme>
  <programme start="20261217220000 +0000"><title>Sem canal</title></programme>)");
    const Read r = read(body);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_EQ(r.channels.size(), 1u); // one without an id is no channel
    EXPECT_EQ(r.channels[0].id, QStringLiteral("globo.br"));
    // Both names are kept in document order, whatever their lang; the title and category further
    // down keep just the first one given.
    EXPECT_EQ(r.channels[0].displayNames, (QStringList{"Globo SP", "Globo"}));
    EXPECT_EQ(r.channels[0].icon, QStringLiteral("http://logos/globo.png"));

    ASSERT_EQ(r.programmes.size(), 2u); // the one with a bad time and the one without channel are left out
    const GuideProgramme &p = r.programmes[0];
    EXPECT_EQ(p.channelId, QStringLiteral("globo.br"));
    EXPECT_EQ(p.startMs, utcMs(2026, 12, 17, 23, 0));
    EXPECT_EQ(p.stopMs, utcMs(2026, 12, 18, 0, 0));
    // An entity the document never declares (its DTD is not fetched) is left out.
    EXPECT_EQ(p.title, QStringLiteral("Cozinha & Sabor é é <AoVivo>"));
    EXPECT_EQ(p.subTitle, QStringLiteral("Episódio 3"));
    // The CDATA part and the plain text after it become one text. Tags and the bare ampersand
    // inside CDATA are ordinary characters, so they come through unchanged.
    EXPECT_EQ(p.description, QStringLiteral("Receitas <b>fáceis</b> & rápidas e mais"));
    EXPECT_EQ(p.category, QStringLiteral("Culinária"));
    EXPECT_EQ(p.episode, QStringLiteral("T2 E3"));
    // A programme of a channel the guide does not describe is still read: the matching decides.
    EXPECT_EQ(r.programmes[1].channelId, QStringLiteral("sem.canal"));
    // A missing stop is given as 0 and does not cost the programme. settleSchedule, tested further
    // down, takes 0 to mean that no stop was given.
    EXPECT_EQ(r.programmes[1].stopMs, 0);
}

TEST(XmltvReaderTest, DeclaredEncodingsAreDecoded)
{
    struct Case {
        const char *name;
        QByteArray declaration;
        QByteArray title; // as the bytes go out
        QString expected;
    };
    // The bytes 0x80 and 0x96 are the euro sign and the dash in windows-1252 but control codes in
    // ISO-8859-1, so that case fails if the two encodings are treated as one. With no declaration
    // the bytes are read as UTF-8.
    const Case cases[] = {
        {"UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", "Ação", QStringLiteral("Ação")},
        {"Latin-1", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "A\xe7\xe3o", QStringLiteral("Ação")},
        {"windows-1252", R"(<?xml version="1.0" encoding="windows-1252"?>)", "\x80 5 \x96 A\xe7\xe3o",
         QStringLiteral("€ 5 – Ação")},
        {"no declaration", "", "Ação", QStringLiteral("Ação")},
    };
    for (const Case &c : cases) {
        const Read r = read(doc(R"(<programme start="20261217200000 +0000" channel="a"><title>)" + c.title
                                    + "</title></programme>",
                                c.declaration));
        ASSERT_TRUE(r.error.isEmpty()) << c.name << ": " << r.error.toStdString();
        ASSERT_EQ(r.programmes.size(), 1u) << c.name;
        EXPECT_EQ(r.programmes[0].title, c.expected) << c.name;
    }
}

TEST(XmltvReaderTest, PlainOrGzipWholeOrByteByByteReadTheSame)
{
    QByteArray body;
    // The days run from 10 to 29 and the channels from c0 to c6. Fed one byte at a time, the
    // accented letters are split inside a character and the ampersand inside its entity, so the
    // reader has to carry unfinished parts from one feed() to the next.
    for (int i = 0; i < 300; ++i)
        body += "<programme start=\"202612" + QByteArray::number(10 + i % 20) + "200000 +0000\" channel=\"c"
                + QByteArray::number(i % 7) + "\"><title>Título " + QByteArray::number(i) + " &amp; ç</title></programme>";
    const QByteArray plain = doc(body);
    const QByteArray compressed = test::gzipped(plain);
    const Read whole = read(plain);
    ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
    ASSERT_EQ(whole.programmes.size(), 300u);
    // The entries have to deduce one and the same tuple type, hence the spelled-out qsizetype. The
    // last one is two gzip streams set end to end, which the format allows; a reader that stopped
    // after the first member would see just 1000 bytes of the document.
    for (const auto &[name, bytes, chunk] : {std::tuple{"plain, byte by byte", plain, qsizetype(1)},
                                             std::tuple{"gzip whole", compressed, qsizetype(0)},
                                             std::tuple{"gzip, byte by byte", compressed, qsizetype(1)},
                                             std::tuple{"gzip, 7 bytes at a time", compressed, qsizetype(7)},
                                             std::tuple{"two gzip members", test::gzipped(plain.left(1000)) + test::gzipped(plain.mid(1000)),
                                                        qsizetype(4096)}}) {
        const Read r = read(bytes, chunk);
        ASSERT_TRUE(r.error.isEmpty()) << name << ": " << r.error.toStdString();
        ASSERT_EQ(r.programmes.size(), whole.programmes.size()) << name;
        for (std::size_t i = 0; i < r.programmes.size(); ++i) {
            EXPECT_EQ(r.programmes[i].title, whole.programmes[i].title) << name;
            EXPECT_EQ(r.programmes[i].startMs, whole.programmes[i].startMs) << name;
        }
    }
}

TEST(XmltvReaderTest, DocumentsThatCannotBeReadSayWhy)
{
    const QByteArray good = doc(R"(<programme start="20261217200000 +0000" channel="a"><title>A</title></programme>)");
    const QByteArray compressed = test::gzipped(good);
    QByteArray damaged = compressed;
    // Exclusive or with a non-zero value is sure to change the byte, so the damage does not depend
    // on what the compressor wrote. The length and the gzip header stay as they were.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0x55);
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *error;
        qint64 maxBytes = XmltvReader::kDefaultMaxDocumentBytes;
    };
    // Cutting 40 characters ends the document right after the word channel in the programme's tag.
    // A gzip stream closes with 8 bytes of checksum and size, so cutting 12 also takes the last 4
    // bytes of data. The limit of 100 bytes is printed in whole megabytes, hence the 0 in its
    // message.
    const Case cases[] = {
        {"cut inside an element", good.left(good.size() - 40), "o guia chegou incompleto"},
        {"gzip cut short", compressed.left(compressed.size() - 12), "o guia compactado chegou incompleto"},
        {"gzip damaged", damaged, "o guia compactado está corrompido"},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>", "o documento não é um guia XMLTV"},
        {"not XML", "{\"user_info\":{\"auth\":0}}", "o guia não é um XML válido"},
        {"empty", "", "o guia chegou vazio"},
        {"bigger than the limit", good, "o guia passa de 0 MB descompactado", 100},
        // (With a DOCTYPE naming an external DTD, one the reader does not
        // fetch, such an entity is skipped instead: see the texts test.)
        {"an undeclared entity", "<tv><programme start=\"20261217200000\" channel=\"a\"><title>&nbsp;</title></programme></tv>",
         "o guia não é um XML válido"},
    };
    for (const Case &c : cases) {
        const Read r = read(c.bytes, 0, c.maxBytes);
        // Only the start is compared, so a message may go on with details. An empty error begins
        // with none of these texts, so a document that reads without a failure fails its case.
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.error))) << c.name << ": " << r.error.toStdString();
    }
}

TEST(XmltvReaderTest, AHandlerThatFailsStopsTheReading)
{
    const QByteArray body = doc(R"(<programme start="20261217200000" channel="a"/><programme start="20261217210000" channel="a"/>)");
    int seen = 0;
    XmltvReader reader({{}, [&](GuideProgramme &&) {
                            ++seen;
                            throw GuideReadError(QStringLiteral("o guia não cabe no disco"));
                        }});
    // Both programmes arrive in one feed() call. The handler's exception must leave through that
    // call, and seen staying at 1 shows that the second programme was not handed over after the
    // failure.
    EXPECT_THROW(reader.feed(body.constData(), std::size_t(body.size())), GuideReadError);
    EXPECT_EQ(seen, 1);
}

TEST(XmltvScheduleTest, OneChannelsProgrammesAreOrderedAndCutToFit)
{
    const qint64 h = 3600'000;
    const auto p = [](qint64 start, qint64 stop, const char *title) {
        GuideProgramme g;
        g.startMs = start;
        g.stopMs = stop;
        g.title = QString::fromUtf8(title);
        return g;
    };
    struct Case {
        const char *name;
        std::vector<GuideProgramme> given;
        std::vector<std::tuple<qint64, qint64, const char *>> settled;
    };
    // With h as one hour, A from 1 to 3 and B from 2 to 4 leave A ending at 2, while a gap is not
    // filled. For equal starts A is kept and A2 goes, though A2 runs longer, so the sorting must
    // keep the given order among equal starts.
    const Case cases[] = {
        {"back to back, out of order", {p(2 * h, 3 * h, "B"), p(h, 2 * h, "A")}, {{h, 2 * h, "A"}, {2 * h, 3 * h, "B"}}},
        {"a gap stays", {p(h, 2 * h, "A"), p(3 * h, 4 * h, "B")}, {{h, 2 * h, "A"}, {3 * h, 4 * h, "B"}}},
        {"overlap cut at the next start", {p(h, 3 * h, "A"), p(2 * h, 4 * h, "B")}, {{h, 2 * h, "A"}, {2 * h, 4 * h, "B"}}},
        {"no stop: up to the next", {p(h, 0, "A"), p(2 * h, 3 * h, "B")}, {{h, 2 * h, "A"}, {2 * h, 3 * h, "B"}}},
        {"no stop, last: an hour", {p(h, 0, "A")}, {{h, 2 * h, "A"}}},
        {"same start: the first given", {p(h, 2 * h, "A"), p(h, 3 * h, "A2"), p(2 * h, 3 * h, "B")},
         {{h, 2 * h, "A"}, {2 * h, 3 * h, "B"}}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        std::vector<GuideProgramme> programmes = c.given;
        settleSchedule(programmes);
        ASSERT_EQ(programmes.size(), c.settled.size()) << c.name;
        for (std::size_t i = 0; i < programmes.size(); ++i) {
            EXPECT_EQ(programmes[i].startMs, std::get<0>(c.settled[i])) << c.name;
            EXPECT_EQ(programmes[i].stopMs, std::get<1>(c.settled[i])) << c.name;
            EXPECT_EQ(programmes[i].title, QString::fromUtf8(std::get<2>(c.settled[i]))) << c.name;
        }
    }
}
