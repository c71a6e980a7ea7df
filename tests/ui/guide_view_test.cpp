// The TV guide's view on the main screen, against a loopback Xtream server
// that serves a small full guide (xmltv.php) and one channel's table
// (get_simple_data_table), with product time on a manual clock: the keys,
// the line at now, the info band, the groups, Enter on air and on a later
// programme, closing, and a guide that cannot be fetched.
#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "fake_media_player.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "playback/playback_session.h"
#include "qml_harness.h"
#include "qml_queries.h"
#include "services/catchup/catchup_address.h"
#include "services/i_playlist_service.h"
#include "services/guide/guide_service.h"
#include "store_fixture.h"
#include "test_data.h"

#include <QDateTime>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;
using test::itemHasFocus;
using test::itemText;
using test::itemVisible;

namespace {

constexpr qint64 kNow = 1'700'000'000'000; // 22:13:20 UTC
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kHour0 = kNow - kNow % kHour; // the hour on air

QString xmltvTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) + " +0000";
}

// "Esporte Total HD" by its guide id: hour-long programmes "Esporte N" (N
// counted from the hour on air). "Arena Futebol", which has no guide id, by
// its name: half-hour programmes "Arena N". "Jornal 24h" is not in it.
// The extra channels "Canal I" (guide id canal.I) have programmes "Canal I
// N" of 30, 60 or 90 minutes by I, so rows side by side differ.
QByteArray fullGuide(int extraChannels = 0)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                                 "<channel id=\"esporte.br\"><display-name>Esporte Total</display-name></channel>\n"
                                 "<channel id=\"arena\"><display-name>Arena Futebol</display-name></channel>\n");
    for (int n = -6; n < 30; ++n) {
        const qint64 start = kHour0 + n * kHour;
        xml += QStringLiteral("<programme start=\"%1\" stop=\"%2\" channel=\"esporte.br\"><title>Esporte %3</title>"
                              "<desc>Descrição %3</desc><category>Esportes</category></programme>\n")
                   .arg(xmltvTime(start), xmltvTime(start + kHour))
                   .arg(n);
    }
    for (int n = -12; n < 60; ++n) {
        const qint64 start = kHour0 + n * kHour / 2;
        xml += QStringLiteral("<programme start=\"%1\" stop=\"%2\" channel=\"arena\"><title>Arena %3</title></programme>\n")
                   .arg(xmltvTime(start), xmltvTime(start + kHour / 2))
                   .arg(n);
    }
    for (int i = 0; i < extraChannels; ++i) {
        xml += QStringLiteral("<channel id=\"canal.%1\"><display-name>Canal %1</display-name></channel>\n").arg(i);
        const qint64 length = (1 + i % 3) * kHour / 2;
        for (int n = -12; n < 24; ++n) {
            const qint64 start = kHour0 + n * length;
            xml += QStringLiteral("<programme start=\"%1\" stop=\"%2\" channel=\"canal.%3\"><title>Canal %3 %4</title></programme>\n")
                       .arg(xmltvTime(start), xmltvTime(start + length))
                       .arg(i)
                       .arg(n);
        }
    }
    return (xml + QStringLiteral("</tv>\n")).toUtf8();
}

// The panel's table of "Jornal 24h": titles and descriptions in base64.
QByteArray jornalTable()
{
    const auto entry = [](const char *title, qint64 start, int archived) {
        return Json{{"title", QByteArray(title).toBase64().toStdString()},
                    {"description", QByteArray("Notícias do dia").toBase64().toStdString()},
                    {"start_timestamp", std::to_string(start / 1000)},
                    {"end_timestamp", std::to_string((start + kHour) / 1000)},
                    {"has_archive", archived}};
    };
    // The panel's archive has the afternoon's, not the night's.
    Json listings = Json::array({entry("Jornal da Tarde", kHour0 - kHour, 1), entry("Jornal da Noite", kHour0, 0),
                                 entry("Jornal da Madrugada", kHour0 + kHour, 0)});
    return QByteArray::fromStdString(Json{{"epg_listings", listings}}.dump());
}

QString hhmm(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm")); }

struct GuideViewTest : ::testing::Test {
    ManualClock clock{kNow};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    int xmltvStatus = 200;
    // "Esporte Total HD" and "Jornal 24h" keep a 3-day archive, and the panel says its zone.
    bool archive = false;
    // Live channels after the three, in the guide too ("Canal I").
    int extraChannels = 0;

    void SetUp() override
    {
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            if (action.isEmpty() || action == QLatin1String("get_user_info"))
                return FixtureResponse::json(archive ? R"({"user_info":{"username":"demo","auth":1,"status":"Active"},)"
                                                       R"("server_info":{"timezone":"America/New_York"}})"
                                                     : R"({"user_info":{"username":"demo","auth":1,"status":"Active"},"server_info":{}})");
            if (action == QLatin1String("get_simple_data_table"))
                return r.queryValue(QStringLiteral("stream_id")) == QLatin1String("103") ? FixtureResponse::json(jornalTable())
                                                                                         : FixtureResponse::json("{\"epg_listings\":[]}");
            std::optional<QByteArray> body =
                test::screenCatalogueAnswer(action, r.queryValue(QStringLiteral("category_id")), server.baseUrl());
            if (body && archive && action == QLatin1String("get_live_streams")) {
                Json list = Json::parse(body->toStdString());
                for (Json &item : list) {
                    if (item["stream_id"] == 101 || item["stream_id"] == 103) {
                        item["tv_archive"] = 1;
                        item["tv_archive_duration"] = "3";
                    }
                }
                body = QByteArray::fromStdString(list.dump());
            }
            if (body && extraChannels > 0 && action == QLatin1String("get_live_streams")) {
                Json list = Json::parse(body->toStdString());
                for (int i = 0; i < extraChannels; ++i)
                    list.push_back({{"num", 10 + i}, {"name", "Canal " + std::to_string(i)}, {"stream_type", "live"},
                                    {"stream_id", 200 + i}, {"epg_channel_id", "canal." + std::to_string(i)},
                                    {"category_id", "2"}});
                body = QByteArray::fromStdString(list.dump());
            }
            return FixtureResponse::json(body ? *body : QByteArray("[]"));
        });
        server.route(QStringLiteral("/xmltv.php"), [this](const test::RecordedRequest &) {
            if (xmltvStatus != 200)
                return FixtureResponse::text("Internal Server Error", "text/html", xmltvStatus);
            return FixtureResponse::text(fullGuide(extraChannels), "application/xml");
        });
    }
    void TearDown() override { EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; })); }

    std::unique_ptr<test::QmlHarness> open()
    {
        Json approval{{"success", true},
                      {"is_approved", true},
                      {"xtream_config",
                       {{"server", server.baseUrl().toStdString()}, {"username", "demo"}, {"password", "s3cr3t-pw"}, {"playlist_type", "xtream"}}},
                      {"provider", {{"provider_name", "Demo TV"}, {"primary_color", "#1E88E5"}}}};
        auto h = std::make_unique<test::QmlHarness>();
        EXPECT_TRUE(h->loadInline("import Zelmora\nPlayerScreen {}", {{QStringLiteral("approvalJson"), QString::fromStdString(approval.dump())}}))
            << h->errors().join('\n').toStdString();
        h->window()->resize(1280, 720);
        qobject_cast<QQuickItem *>(h->root())->setSize({1280, 720});
        EXPECT_TRUE(test::waitUntil([&] {
            PlayerScreenState *st = test::screenStateOf(*h);
            return h->find(QStringLiteral("layoutLandscape")) && st && st->contentModel()->rowCount() == 3 + extraChannels;
        })) << log.text().toStdString();
        return h;
    }
    // G opens the guide; the refresh it starts has ended.
    ::testing::AssertionResult openGuide(test::QmlHarness &h)
    {
        h.keyClick(Qt::Key_G);
        GuideGridUnit *grid = test::screenStateOf(h)->guideGrid();
        if (!test::waitUntil([&] { return itemVisible(h, QStringLiteral("guideView")) && !grid->busy(); }))
            return ::testing::AssertionFailure() << "no guide view\n" << log.text().toStdString();
        return ::testing::AssertionSuccess();
    }
    int requestsFor(const QString &action, const QString &streamId)
    {
        int n = 0;
        for (const test::RecordedRequest &r : server.requestsTo(QStringLiteral("/player_api.php"))) {
            if (r.queryValue(QStringLiteral("action")) == action && r.queryValue(QStringLiteral("stream_id")) == streamId)
                ++n;
        }
        return n;
    }
};

} // namespace

TEST_F(GuideViewTest, FromTheKeyboard)
{
    auto h = open();
    PlayerScreenState *st = test::screenStateOf(*h);
    GuideGridUnit *grid = st->guideGrid();
    h->find(QStringLiteral("contentList"))->forceActiveFocus();
    ASSERT_TRUE(openGuide(*h));
    const auto title = [&] { return itemText(*h, QStringLiteral("guideInfoTitle")); };

    // Around now, on the first channel: the programme on air in the band.
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Esporte 0"); })) << title().toStdString();
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoWhen")),
              QStringLiteral("Hoje, %1 – %2").arg(hhmm(kHour0), hhmm(kHour0 + kHour)));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoChannel")), QStringLiteral("Esporte Total HD"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoCategory")), QStringLiteral("Esportes"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoDescription")), QStringLiteral("Descrição 0"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDayLabel")), QStringLiteral("Hoje"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideRulerMark_0")), hhmm(kNow - kNow % (kHour / 2)));

    // The line at now crosses the programme on air 13 min 20 s into its hour.
    const qint64 onAirId = grid->focusedId();
    QQuickItem *cell = h->find(QStringLiteral("guideCell_0_%1").arg(onAirId));
    QQuickItem *line = h->find(QStringLiteral("guideNowLine"));
    ASSERT_TRUE(cell && line);
    EXPECT_TRUE(line->isVisible());
    const double lineX = line->mapToScene({line->width() / 2, 0}).x();
    const double cellX = cell->mapToScene({0, 0}).x();
    EXPECT_NEAR((lineX - cellX) / (cell->width() + 2), 800.0 / 3600.0, 0.01);

    // Up/Down keep the time; Left/Right go by programme.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *title;
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, "Arena 0"},        {Qt::Key_Right, Qt::NoModifier, "Arena 1"},
        {Qt::Key_Right, Qt::NoModifier, "Arena 2"},       {Qt::Key_Left, Qt::NoModifier, "Arena 1"},
        {Qt::Key_Up, Qt::NoModifier, "Esporte 0"},        {Qt::Key_Right, Qt::ControlModifier, "Esporte 24"},
        {Qt::Key_Left, Qt::ControlModifier, "Esporte 0"}, {Qt::Key_Right, Qt::NoModifier, "Esporte 1"},
        {Qt::Key_Right, Qt::NoModifier, "Esporte 2"},     {Qt::Key_Right, Qt::NoModifier, "Esporte 3"},
    };
    for (const Step &s : steps) {
        h->keyClick(s.key, s.modifiers);
        EXPECT_EQ(title(), QString::fromUtf8(s.title)) << "after key " << s.key;
    }
    // The view moved on when the focus reached its last half hour ("Esporte 2" at +2 h).
    EXPECT_EQ(itemText(*h, QStringLiteral("guideRulerMark_0")), hhmm(kHour0 + 3 * kHour / 2));
    h->keyClick(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDayLabel")), QStringLiteral("Amanhã"));
    h->keyClick(Qt::Key_Home);
    EXPECT_EQ(title(), QStringLiteral("Esporte 0"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDayLabel")), QStringLiteral("Hoje"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideRulerMark_0")), hhmm(kNow - kNow % (kHour / 2)));

    // The channel the full guide lacks: its table is asked when its row shows, and only its own.
    h->keyClick(Qt::Key_PageDown);
    EXPECT_EQ(grid->focusedRow(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Jornal da Noite"); })) << title().toStdString();
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoDescription")), QStringLiteral("Notícias do dia"));
    EXPECT_EQ(requestsFor(QStringLiteral("get_simple_data_table"), QStringLiteral("103")), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("get_simple_data_table"), QStringLiteral("101")), 0);
    EXPECT_EQ(requestsFor(QStringLiteral("get_simple_data_table"), QStringLiteral("102")), 0);

    // Enter on a later programme: its details; Esc closes them, not the guide.
    h->keyClick(Qt::Key_Right);
    EXPECT_EQ(title(), QStringLiteral("Jornal da Madrugada"));
    h->keyClick(Qt::Key_Return);
    const auto detailsOpen = [&] { return h->findObject(QStringLiteral("guideDetailsDialog"))->property("opened").toBool(); };
    ASSERT_TRUE(test::waitUntil(detailsOpen));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDetailsTitle")), QStringLiteral("Jornal da Madrugada"));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDetailsState")), QStringLiteral("Ainda não começou"));
    h->keyClick(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !detailsOpen(); }));
    EXPECT_TRUE(itemVisible(*h, QStringLiteral("guideView")));
    ASSERT_TRUE(test::waitUntil([&] { return itemHasFocus(*h, QStringLiteral("guideGridArea")); }));

    // Up from the first channel reaches the groups; Right shows the next one.
    h->keyClick(Qt::Key_PageUp);
    EXPECT_EQ(grid->focusedRow(), 0);
    h->keyClick(Qt::Key_Up);
    EXPECT_TRUE(itemHasFocus(*h, QStringLiteral("guideGroups")));
    h->keyClick(Qt::Key_Right);
    EXPECT_EQ(grid->groupIndex(), 1);
    EXPECT_EQ(grid->channels()->rowCount(), 2); // "Esportes"
    h->keyClick(Qt::Key_Down);
    EXPECT_TRUE(itemHasFocus(*h, QStringLiteral("guideGridArea")));

    // Enter on air: the channel starts as a tap on it would, and the guide
    // closes back to the list.
    std::vector<QString> urls;
    st->playback().setPlayerFactory([&](const QString &url) {
        urls.push_back(url);
        return new test::FakeMediaPlayer(url, test::FakeScript::open());
    });
    h->keyClick(Qt::Key_Home);
    EXPECT_EQ(title(), QStringLiteral("Esporte 0"));
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !h->find(QStringLiteral("guideView")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("👆 Selecionado: Esporte Total HD")));
    ASSERT_TRUE(test::waitUntil([&] { return !urls.empty(); })) << log.text().toStdString();
    EXPECT_TRUE(urls.front().endsWith(QLatin1String("/101.ts")) || urls.front().contains(QLatin1String("/101")))
        << urls.front().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return itemHasFocus(*h, QStringLiteral("contentList")); }));
    // The start goes on to its first frame and its settling pause, as every start does.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("🎞️ Primeiro quadro")); })) << log.text().toStdString();
    test::advanceInSteps(clock, PlaybackUnit::kSettleMs);

    // Esc and Backspace close it.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Backspace}) {
        ASSERT_TRUE(openGuide(*h));
        h->keyClick(key);
        EXPECT_TRUE(test::waitUntil([&] { return !h->find(QStringLiteral("guideView")); })) << "key " << key;
    }
    st->playback().stop();
    // No pause of the screen is left waiting on the manual clock.
    test::advanceInSteps(clock, 60'000, 1'000);
}

// Right across several of the spans rows read at a time: every row shows a
// cell for each of its programmes in view, whichever row has the focus.
TEST_F(GuideViewTest, EveryRowShowsItsProgrammesInViewAsTheViewMovesOn)
{
    auto h = open();
    GuideGridUnit *grid = test::screenStateOf(*h)->guideGrid();
    ASSERT_TRUE(openGuide(*h));
    ASSERT_TRUE(test::waitUntil([&] { return grid->focusedId() > 0; }));
    const auto missingCells = [&] {
        QStringList missing;
        for (int row = 0; row < 2; ++row) {
            const QString streamId = grid->channels()->rowAt(row)->streamId;
            const qint64 from = qint64(grid->viewStartMs());
            for (const guide::StoredProgramme &p : grid->store()->programmes(streamId, from, from + qint64(grid->spanMs()))) {
                if (!h->find(QStringLiteral("guideCell_%1_%2").arg(row).arg(p.id)))
                    missing << QStringLiteral("%1 at %2").arg(p.title, hhmm(p.startMs));
            }
        }
        return missing;
    };
    const double firstView = grid->viewStartMs();
    for (int step = 0; step < 14; ++step) {
        h->keyClick(Qt::Key_Right);
        EXPECT_TRUE(test::waitUntil([&] { return missingCells().isEmpty(); }))
            << "step " << step << ": " << missingCells().join(QStringLiteral(", ")).toStdString();
    }
    // Down and back up on the way: the row below reads the span shown.
    h->keyClick(Qt::Key_Down);
    h->keyClick(Qt::Key_Right);
    h->keyClick(Qt::Key_Up);
    EXPECT_TRUE(test::waitUntil([&] { return missingCells().isEmpty(); })) << missingCells().join(QStringLiteral(", ")).toStdString();
    EXPECT_GE(grid->viewStartMs() - firstView, 12.0 * kHour);
}

TEST_F(GuideViewTest, AGuideThatCannotBeFetchedSaysWhyAndKeepsTheOneThereWas)
{
    xmltvStatus = 500;
    auto h = open();
    GuideGridUnit *grid = test::screenStateOf(*h)->guideGrid();
    ASSERT_TRUE(openGuide(*h));
    ASSERT_TRUE(test::waitUntil([&] { return itemVisible(*h, QStringLiteral("guideErrorText")); }));
    EXPECT_TRUE(itemText(*h, QStringLiteral("guideErrorText")).startsWith(QStringLiteral("Guia indisponível: ")))
        << itemText(*h, QStringLiteral("guideErrorText")).toStdString();
    EXPECT_TRUE(itemVisible(*h, QStringLiteral("guideRetryButton")));
    EXPECT_TRUE(itemVisible(*h, QStringLiteral("guideRowEmpty_0")));

    // "Tentar novamente" once the server has it.
    xmltvStatus = 200;
    ASSERT_TRUE(h->click(QStringLiteral("guideRetryButton")));
    ASSERT_TRUE(test::waitUntil([&] { return itemText(*h, QStringLiteral("guideInfoTitle")) == QLatin1String("Esporte 0"); }))
        << log.text().toStdString();
    EXPECT_FALSE(itemVisible(*h, QStringLiteral("guideErrorText")));
    EXPECT_FALSE(itemVisible(*h, QStringLiteral("guideRetryButton")));

    // "Atualizar guia" while the server fails again: the guide stays.
    xmltvStatus = 503;
    ASSERT_TRUE(h->click(QStringLiteral("guideRefreshButton")));
    ASSERT_TRUE(test::waitUntil([&] { return itemVisible(*h, QStringLiteral("guideErrorText")) && !grid->busy(); }));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoTitle")), QStringLiteral("Esporte 0"));
    EXPECT_TRUE(h->find(QStringLiteral("guideCell_0_%1").arg(grid->focusedId())));
    EXPECT_EQ(test::unnamedInteractive(h->find(QStringLiteral("guideView"))), QStringList());
}


// The mouse: a click on a cell focuses its programme, a double click acts
// as Enter.
TEST_F(GuideViewTest, AClickFocusesACellAndADoubleClickActs)
{
    auto h = open();
    GuideGridUnit *grid = test::screenStateOf(*h)->guideGrid();
    ASSERT_TRUE(openGuide(*h));
    ASSERT_TRUE(test::waitUntil([&] { return grid->focusedId() > 0; }));
    const auto title = [&] { return itemText(*h, QStringLiteral("guideInfoTitle")); };
    const auto idOf = [&](int row, qint64 at) {
        return grid->store()->programmes(grid->channels()->rowAt(row)->streamId, at, at + 1).front().id;
    };
    // A point in a cell's first 20 pixels: a later one goes on past the view.
    const auto pointIn = [&](const QString &name) {
        QQuickItem *item = h->find(name);
        return item ? item->mapToScene({20, item->height() / 2}).toPoint() : QPoint(-1, -1);
    };
    // "Arena 3", 23:30 to midnight, on the second row.
    const qint64 arena3 = idOf(1, kHour0 + 3 * kHour / 2);
    ASSERT_TRUE(h->click(QStringLiteral("guideCell_1_%1").arg(arena3)));
    EXPECT_EQ(grid->focusedRow(), 1);
    EXPECT_EQ(title(), QStringLiteral("Arena 3"));
    EXPECT_EQ(grid->focusTimeMs(), double(kHour0 + 3 * kHour / 2)); // its start, for Up and Down
    h->keyClick(Qt::Key_Up);
    EXPECT_EQ(title(), QStringLiteral("Esporte 1"));

    // A double click on a later programme: its details.
    const qint64 esporte2 = idOf(0, kHour0 + 2 * kHour);
    const QPoint later = pointIn(QStringLiteral("guideCell_0_%1").arg(esporte2));
    ASSERT_GE(later.x(), 0);
    QTest::mouseDClick(h->window(), Qt::LeftButton, Qt::NoModifier, later);
    EXPECT_EQ(title(), QStringLiteral("Esporte 2"));
    const auto detailsOpen = [&] { return h->findObject(QStringLiteral("guideDetailsDialog"))->property("opened").toBool(); };
    ASSERT_TRUE(test::waitUntil(detailsOpen));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideDetailsTitle")), QStringLiteral("Esporte 2"));
    h->keyClick(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !detailsOpen(); }));
}

// More channels than the list keeps items for: the rows it reuses while
// Down and Page Up move through them, and after a group switch, show their
// own channel's programmes, every one in view and no other.
TEST_F(GuideViewTest, RowsTheListReusesShowTheirOwnChannelsProgrammes)
{
    extraChannels = 30;
    auto h = open();
    GuideGridUnit *grid = test::screenStateOf(*h)->guideGrid();
    ASSERT_TRUE(openGuide(*h));
    ASSERT_TRUE(test::waitUntil([&] { return grid->focusedId() > 0; }));
    QQuickItem *list = h->find(QStringLiteral("guideGrid"));
    ASSERT_TRUE(list);
    // For each row item shown: what its cells in view show against the full guide.
    const auto wrongRows = [&] {
        QStringList wrong;
        int shown = 0;
        for (QQuickItem *rowItem : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (!rowItem->isVisible() || !rowItem->objectName().startsWith(QLatin1String("guideRow_")))
                continue;
            ++shown;
            const int row = rowItem->property("index").toInt();
            const QString streamId = grid->channels()->rowAt(row)->streamId;
            if (!grid->store()->covers(streamId))
                continue; // "Jornal 24h", from its table
            const qint64 from = qint64(grid->viewStartMs());
            QStringList expected, seen;
            for (const guide::StoredProgramme &p : grid->store()->programmes(streamId, from, from + qint64(grid->spanMs())))
                expected << QStringLiteral("%1 %2").arg(p.id).arg(p.title);
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                for (QQuickItem *child : item->childItems()) {
                    if (child->objectName().startsWith(QLatin1String("guideCell_")) && child->isVisible())
                        seen << QStringLiteral("%1 %2").arg(qint64(child->property("programmeId").toDouble()))
                                    .arg(child->property("title").toString());
                    else
                        walk(child);
                }
            };
            walk(rowItem);
            expected.sort();
            seen.sort();
            if (expected.isEmpty() || seen != expected)
                wrong << QStringLiteral("row %1: %2 against %3").arg(row).arg(seen.join(u','), expected.join(u','));
        }
        if (shown < 5)
            wrong << QStringLiteral("%1 rows shown").arg(shown);
        return wrong;
    };
    const auto check = [&](const char *where) {
        EXPECT_TRUE(test::waitUntil([&] { return wrongRows().isEmpty(); }))
            << where << ": " << wrongRows().join(QStringLiteral("; ")).toStdString();
    };
    check("opened");
    for (int step = 0; step < 32; ++step)
        h->keyClick(Qt::Key_Down);
    EXPECT_EQ(grid->focusedRow(), 32);
    check("after Down to the last row");
    EXPECT_EQ(itemText(*h, QStringLiteral("guideInfoChannel")), QStringLiteral("Canal 29"));
    h->keyClick(Qt::Key_Right);
    h->keyClick(Qt::Key_Right);
    check("after Right");
    for (int page = 0; page < 8; ++page)
        h->keyClick(Qt::Key_PageUp);
    EXPECT_EQ(grid->focusedRow(), 0);
    check("after Page Up to the first row");
    // The second group ("Jornal 24h" and the extra channels): the rows are set anew.
    grid->selectGroup(2);
    ASSERT_EQ(grid->channels()->rowCount(), 31);
    check("in another group");
}

TEST_F(GuideViewTest, CatchupFromTheGridInThePanelsZone)
{
    archive = true;
    auto h = open();
    PlayerScreenState *st = test::screenStateOf(*h);
    GuideGridUnit *grid = st->guideGrid();
    // The path form is known for the account: no check of it here.
    st->browsing().playlistService()->catchupState()->form = CatchupForm::Path;
    std::vector<QString> urls;
    st->playback().setPlayerFactory([&](const QString &url) {
        urls.push_back(url);
        return new test::FakeMediaPlayer(url, test::FakeScript::open());
    });
    h->find(QStringLiteral("contentList"))->forceActiveFocus();
    ASSERT_TRUE(openGuide(*h));
    const auto title = [&] { return itemText(*h, QStringLiteral("guideInfoTitle")); };
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Esporte 0"); })) << title().toStdString();
    // The archive channel's programmes carry the catch-up mark; the others do not.
    EXPECT_TRUE(itemVisible(*h, QStringLiteral("guideCatchupIcon_0_%1").arg(grid->focusedId())));
    h->keyClick(Qt::Key_Down);
    EXPECT_FALSE(itemVisible(*h, QStringLiteral("guideCatchupIcon_1_%1").arg(grid->focusedId())));
    h->keyClick(Qt::Key_Up);
    // A table's programmes count only when it flags them has_archive 1.
    h->keyClick(Qt::Key_PageDown);
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Jornal da Noite"); })) << title().toStdString();
    EXPECT_FALSE(itemVisible(*h, QStringLiteral("guideCatchupIcon_2_%1").arg(grid->focusedId())));
    h->keyClick(Qt::Key_Left);
    EXPECT_EQ(title(), QStringLiteral("Jornal da Tarde"));
    EXPECT_TRUE(itemVisible(*h, QStringLiteral("guideCatchupIcon_2_%1").arg(grid->focusedId())));
    h->keyClick(Qt::Key_PageUp);
    h->keyClick(Qt::Key_Home);
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Esporte 0"); })) << title().toStdString();

    // Enter on air asks: live, or from the start.
    h->keyClick(Qt::Key_Return);
    const auto choiceOpen = [&] { return h->findObject(QStringLiteral("guideStartDialog"))->property("opened").toBool(); };
    ASSERT_TRUE(test::waitUntil(choiceOpen));
    EXPECT_EQ(itemText(*h, QStringLiteral("guideStartTitle")), QStringLiteral("Esporte 0"));
    QMetaObject::invokeMethod(h->findObject(QStringLiteral("guideFromStart")), "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return !urls.empty(); })) << log.text().toStdString();
    // 22:00 UTC is 17:00 in New York; the whole hour plus the margin.
    EXPECT_EQ(urls.back(), server.baseUrl() + QStringLiteral("/timeshift/demo/s3cr3t-pw/65/2023-11-14:17-00/101.ts"));
    EXPECT_TRUE(test::waitUntil([&] { return !h->find(QStringLiteral("guideView")); }));
    EXPECT_EQ(st->playback().currentTitle(), QStringLiteral("Esporte Total HD – Esporte 0"));

    // Enter on a past programme plays it at once.
    ASSERT_TRUE(openGuide(*h));
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Esporte 0"); })) << title().toStdString();
    h->keyClick(Qt::Key_Left);
    EXPECT_EQ(title(), QStringLiteral("Esporte -1"));
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return urls.size() == 2; })) << log.text().toStdString();
    EXPECT_EQ(urls.back(), server.baseUrl() + QStringLiteral("/timeshift/demo/s3cr3t-pw/65/2023-11-14:16-00/101.ts"));
    EXPECT_TRUE(test::waitUntil([&] { return !h->find(QStringLiteral("guideView")); }));
    ASSERT_TRUE(test::waitUntil([&] { return st->catchup().isActive(); }));
    EXPECT_EQ(st->catchup().programmeTitle(), QStringLiteral("Esporte -1"));
    EXPECT_TRUE(log.contains(QStringLiteral("fuso America/New_York")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-pw")));

    // "Assistir ao vivo" from the same question: the channel live.
    ASSERT_TRUE(openGuide(*h));
    h->keyClick(Qt::Key_Home);
    ASSERT_TRUE(test::waitUntil([&] { return title() == QLatin1String("Esporte 0"); })) << title().toStdString();
    h->keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil(choiceOpen));
    QMetaObject::invokeMethod(h->findObject(QStringLiteral("guideWatchLive")), "clicked");
    ASSERT_TRUE(test::waitUntil([&] { return urls.size() == 3; })) << log.text().toStdString();
    EXPECT_TRUE(urls.back().contains(QLatin1String("/live/demo/s3cr3t-pw/101"))) << urls.back().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !st->catchup().isActive(); }));
    st->playback().stop();
    test::advanceInSteps(clock, 60'000, 1'000);
}

TEST(GuideTexts, DaysProgressAndGenreColours)
{
    const qint64 now = QDateTime(QDate(2026, 12, 18), QTime(12, 0)).toMSecsSinceEpoch(); // a Friday, local time
    const qint64 day = 24 * kHour;
    struct DayCase {
        qint64 at;
        const char *name;
    };
    for (const DayCase &c : {DayCase{now, "Hoje"}, DayCase{now + 11 * kHour, "Hoje"}, DayCase{now + day, "Amanhã"},
                             DayCase{now + 2 * day, "dom 20/12"}, DayCase{now - day, "qui 17/12"},
                             DayCase{now + 6 * day, "qui 24/12"}})
        EXPECT_EQ(GuideGridUnit::dayName(c.at, now), QString::fromUtf8(c.name)) << c.name;

    using guide::GuideProgress;
    const auto progress = [](GuideProgress::Stage stage, qint64 received, qint64 total, qint64 programmes) {
        GuideProgress p;
        p.stage = stage;
        p.receivedBytes = received;
        p.totalBytes = total;
        p.programmes = programmes;
        return GuideGridUnit::progressLine(p);
    };
    constexpr qint64 MB = 1024 * 1024;
    EXPECT_EQ(progress(GuideProgress::Stage::Downloading, 12 * MB, 33 * MB, 0), QStringLiteral("Baixando guia… 12 MB de 33 MB"));
    EXPECT_EQ(progress(GuideProgress::Stage::Downloading, 5 * MB, -1, 0), QStringLiteral("Baixando guia… 5 MB"));
    EXPECT_EQ(progress(GuideProgress::Stage::Processing, 20 * MB, 33 * MB, 180'000),
              QStringLiteral("Processando… 180.000 programas"));

    EXPECT_EQ(GuideGridUnit::genreColor(QString()), QString());
    EXPECT_EQ(GuideGridUnit::genreColor(QStringLiteral("Esportes")), GuideGridUnit::genreColor(QStringLiteral("Futebol")));
    EXPECT_NE(GuideGridUnit::genreColor(QStringLiteral("Esportes")), GuideGridUnit::genreColor(QStringLiteral("Notícias")));
    const QString other = GuideGridUnit::genreColor(QStringLiteral("Culinária"));
    EXPECT_FALSE(other.isEmpty());
    EXPECT_EQ(GuideGridUnit::genreColor(QStringLiteral("culinária")), other); // by name, whatever the case
}
