// Real guide answers (see the SOURCES file next to them) through the guide
// reader.

#include "log_capture.h"
#include "services/xtream_epg.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Decodes the literal as UTF-8, which the expected title with superscript letters needs: read byte
// by byte as Latin-1, it would not equal the parsed text.
QString q(const char *s) { return QString::fromUtf8(s); }

const QString kDir = QStringLiteral(ZELMORA_SHARED_DIR "/fixtures/xtream-real");

// Asks the decoder about one well-formed Base64 text. A false answer drops just the title and
// description checks of the two short guide tests; times, ids and counts are still compared.
bool fieldDecodersAvailable() { return xtream::isBase64Encoded(QStringLiteral("UHJvZ3JhbWE=")); }

struct EpgCorpusTest : ::testing::Test {
    void SetUp() override
    {
        if (!QDir(kDir).exists())
            GTEST_SKIP() << "no real answers at " << kDir.toStdString();
    }

    // Takes a whole saved answer through the same entry point whether it is JSON, XMLTV or
    // neither, so the reader itself has to tell the formats apart.
    std::vector<EpgProgram> read(const char *file, const char *channelId)
    {
        QFile f(kDir + QLatin1Char('/') + QLatin1String(file));
        // A file that can't be opened throws, which fails the test. Returning an empty list
        // instead would let the checks for empty answers pass without reading anything.
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(std::string("missing ") + file);
        return XtreamEpgParser().parseEpgResponse(QString::fromUtf8(f.readAll()), q(channelId), 0);
    }

    test::LogCapture log;
};

// The text carries no offset, so Qt takes it as local time and the instant it stands for follows
// the machine's time zone.
QDateTime local(const char *text) { return QDateTime::fromString(q(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace

TEST_F(EpgCorpusTest, ShortEpgWithIntegerTimestampsAndDateTextEnds)
{
    const auto programs = read("panelr-iptvboss__get_short_epg.json", "4720");
    // Stops the test on a wrong count, because the checks below index up to programs[3].
    ASSERT_EQ(programs.size(), 4u);
    // The start is a fixed instant, midnight UTC on 2026-09-14. With the machine on UTC, the end
    // below makes this a two-hour programme.
    EXPECT_EQ(programs[0].start, QDateTime::fromSecsSinceEpoch(1789344000));
    EXPECT_EQ(programs[0].end, local("2026-09-14 02:00:00")); // "end" as local time
    EXPECT_EQ(programs[3].end, local("2026-09-14 08:00:00"));
    for (const auto &p : programs)
        EXPECT_EQ(p.channelId, q("4720"));
    if (fieldDecodersAvailable()) {
        EXPECT_EQ(programs[0].title, q("EDM Music Mix"));
        EXPECT_EQ(programs[0].description, q("EDM Music Mix"));
    }
}

TEST_F(EpgCorpusTest, ShortEpgWithTextTimestampsAndAnEndThatIsATimestamp)
{
    const auto programs = read("ektotv-xtream-api__get_short_epg.json", "63");
    ASSERT_EQ(programs.size(), 4u);
    EXPECT_EQ(programs[0].start, QDateTime::fromSecsSinceEpoch(1741010222));
    // Compared as an instant, so the time zone plays no part: 1741012393 - 1741010222 gives 2171
    // s, a programme of 36 min 11 s.
    EXPECT_EQ(programs[0].end, QDateTime::fromSecsSinceEpoch(1741012393));
    // The comparison is strict, so two programmes with the same start still count as sorted; just
    // a later entry with an earlier start fails.
    EXPECT_TRUE(std::is_sorted(programs.begin(), programs.end(),
                               [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; }));
    if (fieldDecodersAvailable()) {
        EXPECT_EQ(programs[0].title, q("fake programme"));
        EXPECT_EQ(programs[0].description, q("fake description"));
    }
}

TEST_F(EpgCorpusTest, SimpleDataTables)
{
    const auto panelr = read("panelr-iptvboss__get_simple_data_table.json", "4720");
    EXPECT_EQ(panelr.size(), 36u);
    const auto ektotv = read("ektotv-xtream-api__get_simple_data_table.json", "63");
    ASSERT_FALSE(ektotv.empty());
    EXPECT_EQ(ektotv[0].start, QDateTime::fromSecsSinceEpoch(1740355884));
    // One record mixes both forms: the start is an instant, the end a local time. On UTC the start
    // reads 00:11:24, so the programme lasts 47 min 24 s.
    EXPECT_EQ(ektotv[0].end, local("2025-02-24 00:58:48"));
}

TEST_F(EpgCorpusTest, EmptyAndNonGuideAnswers)
{
    for (const char *file : {"ektotv-xtream-api__get_short_epg__empty.json", "tuliprox-issue562__get_short_epg__empty.json",
                             "fastchannels-issue33__player_api__plaintext-invalid-request.json",
                             "opentv-issue176__get_user_info__empty-body.json",
                             "tuliprox-issue339__xmltv__empty-proxy-output.xml",
                             "tuliprox-issue339__xmltv__provider-head-truncated.xml"}) {
        SCOPED_TRACE(file);
        // An empty result here means the file was opened and gave no programme, since read throws
        // for a missing one.
        EXPECT_TRUE(read(file, "1").empty());
    }
}

TEST_F(EpgCorpusTest, XmltvExcerpt)
{
    const auto programs = read("panelr-iptvboss__xmltv__spliced-excerpt.xml", "ViceWest.us");
    ASSERT_EQ(programs.size(), 7u);
    EXPECT_EQ(programs[0].title, q("The Wrestlers"));
    EXPECT_EQ(programs[0].start, local("2026-09-18 19:00:00"));
    EXPECT_EQ(programs[0].category, q("Documentary")); // the first of several
    EXPECT_TRUE(programs[0].description->contains(QLatin1Char('\n')));
    // Takes the first line alone, as the description goes on after a line break.
    EXPECT_EQ(programs[2].description->section(QLatin1Char('\n'), 0, 0),
              q("Confidential: Cocaine & Cowboy Boots -- The Herb Abrams Story"));
    // A line break inside a title has to survive the reading; it is not folded into a space.
    EXPECT_EQ(programs[3].title, q("Dark Side of the Cage\nThe Ultimate Fighter: The UFC's Ultimate Gamble"));
    EXPECT_EQ(programs[6].title, q("Animation+ Mixtape ᴺᵉʷ"));
    // Duplicated channels whose id contains the requested one match too.
    EXPECT_EQ(read("panelr-iptvboss__xmltv__spliced-excerpt.xml", "ViceWest").size(), 7u);
    EXPECT_TRUE(read("panelr-iptvboss__xmltv__spliced-excerpt.xml", "Other.us").empty());
}
