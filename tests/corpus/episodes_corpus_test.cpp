#include "core/clock.h"
#include "log_capture.h"
#include "services/xtream_episodes.h"
#include "services/xtream_json.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <map>

using nlohmann::ordered_json;

namespace {

const QString kRealDir = QStringLiteral(ZELMORA_SHARED_DIR "/fixtures/xtream-real");

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

XtreamEpisodes makeEpisodes()
{
    return XtreamEpisodes(XtreamStreamUrls(QStringLiteral("http://tv.example.test:8080"), QStringLiteral("demo"),
                                           QStringLiteral("demo")));
}

} // namespace

// Every series answer collected from real servers goes through the tolerant
// decoder and the episode extraction without a failure, and every record it
// yields is playable.
TEST(EpisodesCorpus, EveryRealSeriesAnswerYieldsPlayableRecords)
{
    if (!QDir(kRealDir).exists())
        GTEST_SKIP() << "no real answers at " << kRealDir.toStdString();
    test::LogCapture log;
    const QStringList files = QDir(kRealDir).entryList({QStringLiteral("*get_series_info*")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        const xtream::Json data = xtream::safeJsonDecode(readText(kRealDir + QLatin1Char('/') + name));
        if (!data.is_object())
            continue; // the service answers an empty list ("Resposta não é um Map")
        const auto episodes = makeEpisodes().episodesFromAnswer(data, QStringLiteral("1"));
        for (const Episode &e : episodes) {
            EXPECT_FALSE(e.id.isEmpty()) << name.toStdString();
            EXPECT_FALSE(e.title.isEmpty()) << name.toStdString();
            EXPECT_TRUE(e.streamId.startsWith(QLatin1String("http://tv.example.test:8080/"))) << name.toStdString();
        }
    }
}

// The layout real panels send: "seasons" a list of descriptions, "episodes"
// an object of lists keyed by season, the synopsis in each episode's info.
TEST(EpisodesCorpus, RealPanelAnswersGiveEveryEpisodeWithItsSynopsis)
{
    if (!QDir(kRealDir).exists())
        GTEST_SKIP() << "no real answers at " << kRealDir.toStdString();
    test::LogCapture log;
    for (const char *file : {"panelr-iptvboss__get_series_info.json", "ektotv-xtream-api__get_series_info.json"}) {
        const QString text = readText(kRealDir + QLatin1Char('/') + QLatin1String(file));
        ASSERT_FALSE(text.isEmpty()) << file;
        const xtream::Json data = xtream::safeJsonDecode(text);
        ASSERT_TRUE(data.is_object()) << file;

        // What the file holds: each episode object's id and synopsis.
        std::map<QString, std::optional<QString>> expected;
        for (const auto &season : data["episodes"]) {
            for (const auto &item : season) {
                std::optional<QString> plot;
                if (item.contains("info") && item["info"].is_object() && item["info"].contains("plot")
                    && item["info"]["plot"].is_string() && !item["info"]["plot"].get<std::string>().empty())
                    plot = QString::fromStdString(item["info"]["plot"].get<std::string>());
                expected[*jsonValueText(item["id"])] = plot;
            }
        }
        ASSERT_FALSE(expected.empty()) << file;

        const auto episodes = makeEpisodes().episodesFromAnswer(data, QStringLiteral("1"));
        size_t found = 0;
        for (size_t i = 0; i < episodes.size(); ++i) {
            const Episode &e = episodes[i];
            const auto it = expected.find(e.id);
            if (it == expected.end() || !e.episode)
                continue; // a season description read as a record
            ++found;
            EXPECT_EQ(e.streamId, QStringLiteral("http://tv.example.test:8080/series/demo/demo/") + e.id) << file;
            EXPECT_EQ(e.plot, it->second) << file << " " << e.id.toStdString();
            if (i > 0) {
                const Episode &prev = episodes[i - 1];
                if (prev.season == e.season && prev.episode) {
                    EXPECT_LE(prev.episode->toInt(), e.episode->toInt()) << file;
                }
            }
        }
        EXPECT_EQ(found, expected.size()) << file;
    }
}
