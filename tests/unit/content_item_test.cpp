// The facts the main screen reads from every kind of list item.

#include "content_item.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace content;

namespace {

VodItem movie(Json j) { return VodItem::fromJson(j); }

struct Case {
    const char *name;
    ContentItem item;
    QString contentName, id, type, description, icon, cover;
};

} // namespace

TEST(ContentItemTest, AccessorsReadEveryForm)
{
    const Channel channel = Channel::fromJson(Json{{"stream_id", 7}, {"name", "Canal 7"}, {"stream_icon", "http://l/7.png"}});
    const Channel grouped = Channel::fromJson(Json{{"id", "c1"}, {"name", "C"}, {"group", ""}});
    const SeriesItem series = SeriesItem::fromJson(Json{{"series_id", 9}, {"name", "Série X"}, {"year", "2020"}});
    const SeriesItem bare = SeriesItem::fromJson(Json{{"series_id", "s"}, {"name", "S"}});
    Episode episode;
    episode.streamId = QStringLiteral("http://srv/series/u/p/1.mp4");
    const ContentRecord favourite =
        createGenericContent(QStringLiteral("501"), QStringLiteral("Filme"), QStringLiteral("2020"), QString(),
                             QStringLiteral("movie"), true);
    const ContentRecord untyped =
        createGenericContent(QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("D"), QString(), QString(), false);

    const std::vector<Case> cases = {
        {"channel", channel, "Canal 7", "7", "live", "Canal ao vivo", "live_tv", "http://l/7.png"},
        {"channel with empty group", grouped, "C", "c1", "live", "", "live_tv", ""},
        {"movie, all parts", movie({{"stream_id", 1}, {"name", "M"}, {"year", "2020"}, {"rating", 7.5}, {"duration", 120}}),
         "M", "1", "movie", "2020 • ⭐ 7.5 • 120min", "movie", ""},
        {"movie, none", movie({{"stream_id", 2}, {"name", "M"}}), "M", "2", "movie", "Filme", "movie", ""},
        {"movie, empty year", movie({{"stream_id", 3}, {"name", "M"}, {"year", ""}}), "M", "3", "movie", "", "movie", ""},
        {"series", series, "Série X", "9", "series", "2020", "tv", ""},
        {"series, none", bare, "S", "s", "series", "Série", "tv", ""},
        {"episode", episode, "Desconhecido", "http://srv/series/u/p/1.mp4", "series", "Clique para reproduzir",
         "play_arrow", ""},
        {"favourite record", favourite, "Filme", "501", "movie", "2020", "movie", ""},
        {"record, empty type", untyped, "N", "1", "", "D", "play_arrow", ""},
        {"plain record", ContentItem(Json{{"streamId", "44"}}), "Desconhecido", "44", "unknown", "Conteúdo especial",
         "play_arrow", ""},
        {"special record reads contentType", ContentItem(Json{{"id", "5"}, {"isSpecial", true}, {"contentType", "series"}, {"type", "movie"}}),
         "Desconhecido", "5", "series", "Conteúdo especial", "movie", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getContentName(c.item), c.contentName);
        EXPECT_EQ(getContentId(c.item), c.id);
        EXPECT_EQ(getContentType(c.item), c.type);
        EXPECT_EQ(getContentDescription(c.item), c.description);
        EXPECT_EQ(getContentIcon(c.item), c.icon);
        EXPECT_EQ(getContentCover(c.item), c.cover);
    }
}

TEST(ContentItemTest, ARecordWithoutIdGetsAStableHashId)
{
    const ContentItem special = Json{{"isSpecial", true}, {"streamId", "44"}, {"name", "x"}};
    const QString id = getContentId(special);
    bool numeric = false;
    id.toULongLong(&numeric);
    EXPECT_TRUE(numeric) << id.toStdString(); // a special record never falls back to streamId
    EXPECT_EQ(getContentId(ContentItem(Json{{"isSpecial", true}, {"streamId", "44"}, {"name", "x"}})), id);
}

TEST(ContentItemTest, GenericContentHoldsTheTenKeysInOrder)
{
    const ContentRecord r = createGenericContent(QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("d"),
                                                 QStringLiteral("c"), QStringLiteral("movie"), false);
    EXPECT_EQ(r.dump(), R"({"id":"1","name":"n","description":"d","cover":"c","type":"movie","isFavorite":false,)"
                        R"("isSpecial":true,"isEpisode":false,"seriesId":null,"episodeInfo":null})");
}

TEST(ContentItemTest, SearchKeysNeverMatchAcrossNameAndDescription)
{
    const ContentList list = *ContentList::from(std::vector<VodItem>{
        movie({{"stream_id", 1}, {"name", "Ação"}, {"year", "2020"}}),
        movie({{"stream_id", 2}, {"name", "Drama"}}),
    });
    EXPECT_EQ(list.filter(QStringLiteral("ação")), std::vector<int>{0});
    EXPECT_EQ(list.filter(QStringLiteral("ção2")), std::vector<int>{}); // name end + description start
    EXPECT_EQ(list.filter(QStringLiteral("2020")), std::vector<int>{0});
    EXPECT_EQ(list.filter(QStringLiteral("a")), (std::vector<int>{0, 1}));
}
