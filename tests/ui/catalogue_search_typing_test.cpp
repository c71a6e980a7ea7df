// Typing in the main screen's search field: each keystroke that adds to the
// query narrows the matches of the one before, on the list they were made on.

#include "await.h"
#include "fake_playlist_service.h"
#include "player_screen_state.h"
#include "services/playlist_factory.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace content;

namespace {

// Live channels whose list query answers by category.
class CategoryService : public test::FakePlaylistService {
public:
    // Stands in for the server's list query: no category id gives every channel, an id gives those
    // filed under it, in their original order. The lists the screen searches therefore have
    // different row numbers for the same channel.
    QCoro::Task<ListOutcome<Channel>> fetchLiveStreams(std::optional<QString> categoryId) override
    {
        std::vector<Channel> kept;
        for (const Channel &c : channels) {
            if (!categoryId || c.category == categoryId)
                kept.push_back(c);
        }
        co_return ListOutcome<Channel>{kept, std::nullopt};
    }
};

// The names and groups are UTF-8 literals with accents, so they go through fromUtf8; the searches
// below depend on "ç" and "ã" arriving whole.
Channel channel(const char *id, const char *name, const char *group, const char *category)
{
    Channel c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.group = QString::fromUtf8(group);
    c.category = QString::fromUtf8(category);
    return c;
}

struct PlayerSearchTypingTest : ::testing::Test {
    test::TempStore store;
    std::vector<Channel> channels;
    // The lambda reads `channels` when the screen asks for a service, not when the fixture is
    // built, so a test must fill `channels` before it calls open(). The service gets its own copy;
    // a later change to the vector would not reach it.
    PlaylistFactory::Override fake{[this](const PlaylistFactory::ServiceConfig &) {
        auto service = std::make_unique<CategoryService>();
        for (const char *id : {"1", "2"}) {
            Category category;
            category.id = QString::fromUtf8(id);
            category.name = QStringLiteral("Categoria %1").arg(category.id);
            service->liveCategories.push_back(category);
        }
        service->channels = channels;
        return service;
    }};

    // Opens the screen on the live tab with every channel shown.
    void open(PlayerScreenState &state)
    {
        state.setApprovalData(Json{{"xtream_config", {{"server", "http://fake"}, {"username", "u"}, {"password", "p"}}}});
        state.initState();
        // Both flags have to drop: one covers the opening of the screen, the other the loading of
        // a list.
        ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading() && !state.browsing().isLoadingContent(); }));
        // Starting from the full list matters, since a first search made on a partial list could
        // pass or fail for the wrong reason.
        ASSERT_EQ(state.contentModel()->rowCount(), int(channels.size()));
    }
    // Reads the names through the model's own rows and role, so it reports what a view would
    // display, in display order.
    static QStringList shown(const PlayerScreenState &state)
    {
        QStringList out;
        for (int i = 0; i < state.contentModel()->rowCount(); ++i)
            out << state.contentModel()->data(state.contentModel()->index(i), ContentListModel::NameRole).toString();
        return out;
    }
};

} // namespace

TEST_F(PlayerSearchTypingTest, EachKeystrokeShowsTheMatchesOfTheWholeQuery)
{
    channels = {channel("1", "Ação HD", "Filmes", "1"), channel("2", "Coração TV", "Novelas", "2"),
                channel("3", "Canal Acaso", "Variedades", "1"), channel("4", "Paixão", "Ação", "2"),
                channel("5", "Esporte", "Esportes", "1")};
    PlayerScreenState state;
    open(state);
    struct Step {
        QString text;
        QStringList names;
    };
    // The order of the steps is the test: every search starts from the result of the one before.
    // Matching ignores case, looks in name and group, and respects accents: "A" finds "Canal
    // Acaso", "Aç" drops it because "ac" is not "aç". Going from "Ação H" back to "Açã", or from
    // "Açã" to "ção", must bring in rows the previous result may not hold, so narrowing is right
    // only when the new text extends the old one.
    const std::vector<Step> steps = {
        {"A", {"Ação HD", "Coração TV", "Canal Acaso", "Paixão"}},
        {"Aç", {"Ação HD", "Coração TV", "Paixão"}}, // the group "Ação" of Paixão
        {"Açã", {"Ação HD", "Coração TV", "Paixão"}},
        {"Ação", {"Ação HD", "Coração TV", "Paixão"}},
        {"Ação H", {"Ação HD"}},
        {"Açã", {"Ação HD", "Coração TV", "Paixão"}}, // erased: the matches come back
        {"ção", {"Ação HD", "Coração TV", "Paixão"}},  // replaced
        {"ção t", {"Coração TV"}},
        {"o t", {"Coração TV"}},
        {"s", {"Ação HD", "Coração TV", "Canal Acaso", "Esporte"}}, // "filmes", "novelas", "variedades"
        {"es", {"Ação HD", "Canal Acaso", "Esporte"}}, // "filmes", "variedades"
        {"esp", {"Esporte"}},
        {"", {"Ação HD", "Coração TV", "Canal Acaso", "Paixão", "Esporte"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        state.browsing().search(step.text);
        EXPECT_EQ(shown(state), step.names);
        EXPECT_EQ(state.contentModel()->rowCount(), step.names.size());
    }
}

// Guards against carrying row numbers from one list to another. Rows 0 and 2 of category 1 are
// "Esporte" and "Arte", so reusing the old matches there would search the wrong channels and miss
// "Ação HD".
TEST_F(PlayerSearchTypingTest, AnotherListIsSearchedWhole)
{
    // The matches of "ação" among all channels are rows 0 and 2; in category
    // 1, only row 1 matches.
    channels = {channel("1", "Rio Ação", "Notícias", "2"), channel("2", "Esporte", "Esportes", "1"),
                channel("3", "Ação HD", "Filmes", "1"), channel("4", "Arte", "Cultura", "1")};
    PlayerScreenState state;
    open(state);
    state.browsing().search(QStringLiteral("Ação"));
    EXPECT_EQ(shown(state), (QStringList{"Rio Ação", "Ação HD"}));

    state.browsing().select(QStringLiteral("1"));
    // The row count is part of the condition because the whole list had two matches; one row means
    // the query has been applied to the category's list.
    ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoadingContent() && state.contentModel()->rowCount() == 1; }));
    EXPECT_EQ(shown(state), QStringList{"Ação HD"});
    state.browsing().search(QStringLiteral("Ação H"));
    EXPECT_EQ(shown(state), QStringList{"Ação HD"});
    // "Ar" does not extend "Ação H", so it has to be looked up in the whole category again; "Arte"
    // was not among the previous matches.
    state.browsing().search(QStringLiteral("Ar"));
    EXPECT_EQ(shown(state), QStringList{"Arte"});

    // The query stays in force when the list changes back. "Arte" is row 2 in category 1 but row 3
    // among all channels.
    state.browsing().select(QStringLiteral("all"));
    EXPECT_EQ(shown(state), QStringList{"Arte"});
    // A shorter query widens the result: "Rio Ação" and "Ação HD" return, while "Esporte" has no
    // "a" in its name or group.
    state.browsing().search(QStringLiteral("A"));
    EXPECT_EQ(shown(state), (QStringList{"Rio Ação", "Ação HD", "Arte"}));
}
