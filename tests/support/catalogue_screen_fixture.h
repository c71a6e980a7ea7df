#pragma once

// The main screen's catalogue as its tests start from it: a loopback Xtream
// server answering the screen's small catalogue (tests/data/player_screen),
// product time on a ManualClock, a real store and the log captured.

#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "player_screen_state.h"
#include "store_fixture.h"
#include "test_data.h"

#include <gtest/gtest.h>

namespace test {

struct CatalogueScreen : ::testing::Test {
    using Json = nlohmann::ordered_json;

    // Product time moves only where a test moves it: the connection test's
    // 10 s and a list's 30 s never run out on a busy machine.
    ManualClock clock{1'700'000'000'000};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    int connectionStatus = 200;    // the first get_live_categories answers the connection test
    QHash<QString, qint64> delays; // category id -> delay of its items (product ms, see clock)
    QByteArray seriesCategories = "[]";

    void SetUp() override
    {
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            const QString category = r.queryValue(QStringLiteral("category_id"));
            if (action == QLatin1String("get_live_categories")) {
                if (connectionStatus != 200)
                    return FixtureResponse::json("[]", connectionStatus);
                return FixtureResponse::json(*test::screenCatalogueAnswer(action, {}));
            }
            if (action == QLatin1String("get_series_categories"))
                return FixtureResponse::json(seriesCategories);
            const std::optional<QByteArray> answer = test::screenCatalogueAnswer(action, category);
            if (!answer)
                return FixtureResponse::json("[]");
            FixtureResponse response = FixtureResponse::json(*answer);
            return response.delayed(delays.value(category, 0));
        });
    }

    Json approval(Json config = {}) const
    {
        Json xtream{{"server", server.baseUrl().toStdString()}, {"username", "joao"}, {"password", "s3nh@"}};
        for (auto it = config.begin(); it != config.end(); ++it)
            xtream[it.key()] = it.value();
        return Json{{"success", true}, {"is_approved", true}, {"xtream_config", xtream}};
    }

    // Opens the screen and waits until the start-up chain ended.
    void open(PlayerScreenState &state, Json approvalData)
    {
        state.setApprovalData(std::move(approvalData));
        state.initState();
        ASSERT_TRUE(test::waitUntil([&] { return !state.browsing().isLoading(); }));
    }
    // A delayed answer goes once its request (the nth of its kind) has
    // reached the server and its delay has passed.
    void answerLate(const QString &action, qint64 delayMs, int nth = 1)
    {
        ASSERT_TRUE(test::waitUntil([&] { return actions().count(action) >= nth; })) << actions().join(' ').toStdString();
        test::advanceInSteps(clock, delayMs);
    }
    QStringList actions() const
    {
        QStringList out;
        for (const auto &r : server.requestsTo(QStringLiteral("/player_api.php"))) {
            const QString category = r.queryValue(QStringLiteral("category_id"));
            out << r.queryValue(QStringLiteral("action")) + (category.isEmpty() ? QString() : QLatin1Char(':') + category);
        }
        return out;
    }
    static QStringList names(const std::vector<ContentItem> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out << content::getContentName(item);
        return out;
    }
    static QStringList modelNames(const PlayerScreenState &state)
    {
        QStringList out;
        for (int i = 0; i < state.contentModel()->rowCount(); ++i)
            out << state.contentModel()->data(state.contentModel()->index(i), ContentListModel::NameRole).toString();
        return out;
    }
};

} // namespace test
