// The full guide's cache on a real SQLite file: what an import keeps, how the
// grid reads it back, and that only a finished import replaces the guide.

#include "services/guide/guide_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace guide;

namespace {

constexpr qint64 kHour = 3600'000;
constexpr qint64 kDay0 = 1'797'811'200'000; // 2026-12-21 00:00 UTC

GuideProgramme programme(const char *channel, qint64 start, qint64 stop, const char *title, const char *description = "")
{
    GuideProgramme p;
    p.channelId = QString::fromUtf8(channel);
    p.startMs = start;
    p.stopMs = stop;
    p.title = QString::fromUtf8(title);
    p.description = QString::fromUtf8(description);
    return p;
}

QStringList titles(const std::vector<StoredProgramme> &programmes)
{
    QStringList out;
    for (const StoredProgramme &p : programmes)
        out << p.title;
    return out;
}

struct GuideStoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("guide.sqlite")); }

    // One guide: "globo" feeds the HD and FHD live channels 10 and 11,
    // "band" feeds 20; globo's programmes come in two runs, out of order.
    void importGuide(const char *firstTitle = "Jornal")
    {
        GuideImport import(path(), kDay0 - kHour, kDay0 + 6 * kHour);
        import.addFeed(QStringLiteral("10"), QStringLiteral("globo"));
        import.addFeed(QStringLiteral("11"), QStringLiteral("globo"));
        import.addFeed(QStringLiteral("20"), QStringLiteral("band"));
        import.addProgramme(programme("globo", kDay0, 0, firstTitle, "Notícias do dia"));
        import.addProgramme(programme("globo", kDay0 + kHour, kDay0 + 3 * kHour, "Novela"));
        import.addProgramme(programme("globo", kDay0 - 5 * kHour, kDay0 - 2 * kHour, "Madrugada")); // before the window
        import.addProgramme(programme("band", kDay0, kDay0 + kHour, "Esporte"));
        import.addProgramme(programme("band", kDay0 + 9 * kHour, kDay0 + 10 * kHour, "Tarde")); // after it
        // globo again: overlaps the novela, which is cut where it starts
        import.addProgramme(programme("globo", kDay0 + 2 * kHour, kDay0 + 4 * kHour, "Filme"));
        import.commit({kDay0, QStringLiteral("\"v1\""), QStringLiteral("Mon, 21 Dec 2026 00:00:00 GMT")});
        EXPECT_EQ(import.storedProgrammes(), 4); // three of globo, one of band
    }
};

} // namespace

TEST_F(GuideStoreTest, AnImportIsReadBackByLiveChannelAndTime)
{
    importGuide();
    GuideStore store(path());
    ASSERT_FALSE(store.isEmpty());
    const auto globo = store.programmes(QStringLiteral("10"), kDay0 - kHour, kDay0 + 6 * kHour);
    EXPECT_EQ(titles(globo), (QStringList{"Jornal", "Novela", "Filme"}));
    ASSERT_EQ(globo.size(), 3u);
    EXPECT_EQ(globo[0].stopMs, kDay0 + kHour);     // no stop: up to the next
    EXPECT_EQ(globo[1].stopMs, kDay0 + 2 * kHour); // cut where the later run's film starts
    EXPECT_TRUE(globo[0].hasDescription);
    EXPECT_FALSE(globo[1].hasDescription);
    EXPECT_EQ(store.description(globo[0].id), QStringLiteral("Notícias do dia"));
    EXPECT_EQ(store.description(globo[1].id), QString());
    // The FHD variant reads the same programmes.
    EXPECT_EQ(titles(store.programmes(QStringLiteral("11"), kDay0 - kHour, kDay0 + 6 * kHour)), titles(globo));
    EXPECT_EQ(titles(store.programmes(QStringLiteral("20"), kDay0 - kHour, kDay0 + 12 * kHour)), QStringList{"Esporte"});

    struct Window {
        const char *name;
        qint64 from, to;
        QStringList titles;
    };
    const Window windows[] = {
        {"a programme on at the window's start", kDay0 + kHour / 2, kDay0 + kHour, {"Jornal"}},
        {"ending where the window starts is out", kDay0 + kHour, kDay0 + 90 * 60'000, {"Novela"}},
        {"two hours across", kDay0 + kHour / 2, kDay0 + 2 * kHour + 1, {"Jornal", "Novela", "Filme"}},
        {"nothing there", kDay0 + 5 * kHour, kDay0 + 6 * kHour, {}},
        {"an empty window", kDay0, kDay0, {}},
    };
    for (const Window &w : windows)
        EXPECT_EQ(titles(store.programmes(QStringLiteral("10"), w.from, w.to)), w.titles) << w.name;

    EXPECT_TRUE(store.covers(QStringLiteral("11")));
    EXPECT_FALSE(store.covers(QStringLiteral("99")));
    const auto source = store.source();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->fetchedAtMs, kDay0);
    EXPECT_EQ(source->etag, QStringLiteral("\"v1\""));
    EXPECT_EQ(source->lastModified, QStringLiteral("Mon, 21 Dec 2026 00:00:00 GMT"));
}

TEST_F(GuideStoreTest, OnlyAFinishedImportReplacesTheGuide)
{
    importGuide("Primeiro");
    GuideStore store(path());
    {
        GuideImport unfinished(path(), kDay0 - kHour, kDay0 + 6 * kHour);
        unfinished.addFeed(QStringLiteral("10"), QStringLiteral("globo"));
        unfinished.addProgramme(programme("globo", kDay0, kDay0 + kHour, "Nunca gravado"));
        // goes without commit: the player closed, or the download failed
    }
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".new")));
    store.reopen();
    EXPECT_EQ(store.programmes(QStringLiteral("10"), kDay0, kDay0 + kHour)[0].title, QStringLiteral("Primeiro"));

    // A file left by a killed import is cleared by the next one.
    {
        QFile left(path() + QStringLiteral(".new"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("metade de um guia");
    }
    importGuide("Segundo");
    // A reader keeps its guide until it opens the file again.
    EXPECT_EQ(store.programmes(QStringLiteral("10"), kDay0, kDay0 + kHour)[0].title, QStringLiteral("Primeiro"));
    store.reopen();
    EXPECT_EQ(store.programmes(QStringLiteral("10"), kDay0, kDay0 + kHour)[0].title, QStringLiteral("Segundo"));
}

TEST_F(GuideStoreTest, NoGuideOrAnUnreadableOneIsAnEmptyGuide)
{
    GuideStore none(path());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.source());
    EXPECT_TRUE(none.programmes(QStringLiteral("10"), 0, kDay0).empty());
    EXPECT_EQ(none.description(1), QString());

    QFile garbage(path());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    GuideStore unreadable(path());
    EXPECT_TRUE(unreadable.isEmpty());
    EXPECT_FALSE(unreadable.covers(QStringLiteral("10")));

    // A folder that is not there: the import says it cannot write.
    try {
        GuideImport nowhere(dir.filePath(QStringLiteral("sem/pasta/guide.sqlite")), 0, kDay0);
        ADD_FAILURE() << "an import without a folder";
    } catch (const GuideReadError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("o guia não pôde ser gravado (open: "))) << e.what();
    }
}
