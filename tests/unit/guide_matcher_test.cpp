// Which live channels the full guide feeds: by id, by id in another letter
// case, by name; one guide channel feeding an HD and an FHD variant.

#include "services/guide/guide_matcher.h"

#include <gtest/gtest.h>

#include <optional>

using namespace guide;
using How = GuideMatcher::How;

TEST(GuideNameKeyTest, WhatVariesBetweenAListAndAGuideIsLeftOut)
{
    struct Case {
        const char *name;
        const char *key;
    };
    // Bracketed parts and quality words are dropped, accents and letter case are levelled, and the
    // rest is joined: "[BR] Globo SP 4K" loses "[BR]" and "4K" and becomes "globosp". Digits stay,
    // so "SporTV 2" keeps its 2. A name made only of dropped parts gives an empty key.
    const Case cases[] = {
        {"Globo SP", "globosp"},
        {"GLOBO SP HD", "globosp"},
        {"Globo_SP FHD", "globosp"},
        {"[BR] Globo SP 4K", "globosp"},
        {"Globo SP [Alt] UHD", "globosp"},
        {"Telecine Ação", "telecineacao"},
        {"TELECINE AÇÃO SD", "telecineacao"},
        {"SporTV 2", "sportv2"},
        {"HDTV Brasil", "hdtvbrasil"}, // a tag only as a word of its own
        {"HD", ""},
        {"[sem nome]", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(guideNameKey(QString::fromUtf8(c.name)), QString::fromUtf8(c.key)) << c.name;
}

TEST(GuideMatcherTest, EachLiveChannelTakesItsBestMatch)
{
    const auto channel = [](const char *id, std::initializer_list<const char *> names) {
        GuideChannel c;
        c.id = QString::fromUtf8(id);
        for (const char *n : names)
            c.displayNames << QString::fromUtf8(n);
        return c;
    };
    // sbt.br has two names so that the match must come from the second: "SBT HD" has the key
    // "sbt", while "SBT Nacional" gives "sbtnacional".
    const std::vector<GuideChannel> declared = {
        channel("globo.br", {"Globo SP"}),
        channel("Band.br", {"Band"}),
        channel("sbt.br", {"SBT Nacional", "SBT"}),
        channel("espn.br", {"ESPN Brasil"}),
        channel("record.br", {"Record TV"}),
        channel("cultura.br", {"TV Cultura"}),
    };
    struct Case {
        const char *name;
        LiveChannelKey live;
        const char *guideId; // nullptr: none
        std::optional<How> how;
    };
    // An id is tried before a name. "espn.inexistente" is not declared, so that row falls back on
    // its name, whose key "espnbrasil" is also that of "ESPN Brasil". The two record.br rows share
    // one guide channel, and both must be fed by it.
    const Case cases[] = {
        {"exact id", {"1", "globo.br", "Qualquer"}, "globo.br", How::Exact},
        {"id in another letter case", {"2", "band.BR", "Outro nome"}, "Band.br", How::LetterCase},
        {"no id, its name", {"3", "", "SBT HD"}, "sbt.br", How::Name},
        {"an id the guide lacks, its name", {"4", "espn.inexistente", "[BR] ESPN Brasil FHD"}, "espn.br", How::Name},
        {"HD variant of one id", {"5", "record.br", "Record TV HD"}, "record.br", How::Exact},
        {"FHD variant of the same id", {"6", "record.br", "Record TV FHD"}, "record.br", How::Exact},
        {"nothing matches", {"7", "nada", "Canal Desconhecido"}, nullptr, std::nullopt},
        {"an exact id wins over a name of another channel", {"8", "cultura.br", "Globo SP"}, "cultura.br", How::Exact},
    };
    // Filled in table order, because the matcher speaks of live channels by their index here:
    // index i is row i of the table.
    std::vector<LiveChannelKey> live;
    for (const Case &c : cases)
        live.push_back(c.live);
    GuideMatcher matcher(live);
    for (const GuideChannel &c : declared)
        matcher.addGuideChannel(c);
    // Comes after the last declared channel and before any result is read. A later id can beat an
    // earlier name: the last row shares its name with globo.br, declared first, but its id belongs
    // to cultura.br, declared last.
    matcher.settle();

    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(matcher.howMatched(i), c.how) << c.name;
        // Compares all 6 guide channels with each of the 8 live ones, so a live channel fed by a
        // second, wrong guide channel fails too, not just one that is fed by none.
        for (const GuideChannel &g : declared) {
            const std::vector<int> &fed = matcher.liveFor(g.id);
            const bool feeds = std::find(fed.begin(), fed.end(), i) != fed.end();
            EXPECT_EQ(feeds, c.guideId && g.id == QString::fromUtf8(c.guideId)) << c.name << " / " << g.id.toStdString();
        }
    }
    EXPECT_TRUE(matcher.liveFor(QStringLiteral("não.declarado")).empty());
    EXPECT_TRUE(matcher.liveFor(QString()).empty());
}

TEST(GuideMatcherTest, ProgrammesOfUndeclaredChannelsMatchByIdOnly)
{
    // No guide channel is declared and settle() is not called, so liveFor() has to resolve the ids
    // by itself. Its answers are positions in this list counted from 0: "SBT.br" is 2, although
    // its own first field is "3".
    GuideMatcher matcher({{"1", "globo.br", "Globo"}, {"2", "", "Band"}, {"3", "SBT.br", "SBT"}, {"4", "", ""}});
    EXPECT_EQ(matcher.liveFor(QStringLiteral("globo.br")), std::vector<int>{0});
    EXPECT_EQ(matcher.liveFor(QStringLiteral("sbt.br")), std::vector<int>{2});
    // Asked after liveFor("sbt.br"), since with nothing declared that lookup is what brings the
    // two spellings together.
    EXPECT_EQ(matcher.howMatched(2), How::LetterCase);
    EXPECT_TRUE(matcher.liveFor(QStringLiteral("Band")).empty()); // names need a declared channel
    EXPECT_TRUE(matcher.liveFor(QString()).empty());              // an empty id matches nothing
    // Index 3 exists but has neither id nor name, and 9 is past the end of the four; both give an
    // empty result instead of an error.
    EXPECT_FALSE(matcher.howMatched(3).has_value());
    EXPECT_FALSE(matcher.howMatched(9).has_value());
}
