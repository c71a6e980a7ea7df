// zelmora-devserver as a real child process on loopback, talked to with the
// product's own HttpClient: management API, admin page, Xtream emulator,
// media with ranges, the endless live stream, the full guide and the fault
// modes.
#include "await.h"
#include "gzip_bytes.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "core/http_client.h"
#include "log_capture.h"
#include "services/api_service.h"
#include "store_fixture.h"
#include "devserver_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

using Json = nlohmann::ordered_json;
using namespace devserver_test;

namespace {

// Exactly six characters from A-Z and 0-9; a lower-case letter is refused.
bool isSecurityCode(const std::string &code)
{
    if (code.size() != 6)
        return false;
    for (const char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

// Another device registers between the two registrations of AA-BB-01. The repeat must therefore
// return 1, where a server that merely counted requests would return 3.
TEST_F(DevServerTest, RegistrationNumbersIncreaseAndARepeatedIdentityKeepsItsNumberWithANewCode)
{
    START_SERVER(server);
    const Json first = registerDevice(server, "AA-BB-01");
    const Json second = registerDevice(server, "AA-BB-02");
    const Json again = registerDevice(server, "AA-BB-01");

    for (const Json *answer : {&first, &second, &again}) {
        EXPECT_EQ((*answer)["success"], true);
        EXPECT_EQ((*answer)["is_approved"], false);
        EXPECT_TRUE(isSecurityCode((*answer)["security_code"].get<std::string>())) << answer->dump();
    }
    EXPECT_EQ(first["device_id"], 1);
    EXPECT_EQ(second["device_id"], 2);
    EXPECT_EQ(again["device_id"], 1);
    EXPECT_NE(again["security_code"], first["security_code"]);

    // Only the newest code is valid.
    EXPECT_EQ(checkApproval(server, "AA-BB-01", first["security_code"])["success"], false);
    // The same identity with the code it was given last; the older code on the line above must
    // already have been replaced.
    EXPECT_EQ(checkApproval(server, "AA-BB-01", again["security_code"])["success"], true);
}

// The bodies fail in different ways: no JSON at all, JSON that is not an object, a field left out,
// an empty one, and one of the wrong type. The approval check gets each of its two fields without
// the other.
TEST_F(DevServerTest, ManagementRequestsWithoutTheirFieldsAreRefusedWithAMessage)
{
    START_SERVER(server);
    struct Case {
        const char *path;
        QByteArray body;
    };
    const Case cases[] = {
        {"/api/device/register", "not json"},
        {"/api/device/register", "[1,2]"},
        {"/api/device/register", R"({"device_name":"x"})"},
        {"/api/device/register", R"({"mac_address":""})"},
        {"/api/device/register", R"({"mac_address":42})"},
        {"/api/device/check_approval", R"({"mac_address":"AA"})"},
        {"/api/device/check_approval", R"({"security_code":"ABCDEF"})"},
    };
    for (const Case &c : cases) {
        // The raw request is needed because HttpClient would turn the 400 into an exception and
        // the message could not be read.
        const RawAnswer r = rawPost(server, c.path, "application/json", c.body);
        EXPECT_EQ(r.status, 400) << c.path << " " << c.body.constData();
        const Json answer = Json::parse(r.body.toStdString(), nullptr, false);
        EXPECT_EQ(answer["success"], false);
        EXPECT_FALSE(answer["message"].get<std::string>().empty());
    }
    // The POST routes answer other methods with 405.
    EXPECT_EQ(get(server, "/api/device/register").status, 405);
    EXPECT_EQ(get(server, "/health").status, 200);
    EXPECT_EQ(json(get(server, "/health"))["status"], "ok");
}

// Runs one table of method and path against a single server. Three behaviours are told apart:
// management posts answer 405 and name POST in Allow, pages to read answer 404 to a method they do
// not take, and the panel API ignores the method.
TEST_F(DevServerTest, EachRouteAnswersTheMethodsItTakesAndOnlyThose)
{
    START_SERVER(server);
    // Wrong credentials make the panel API's answer short and fixed, so the same body can be
    // compared for the four methods.
    const QByteArray refused = "/player_api.php?username=nobody&password=wrong";
    struct Case {
        QByteArray method;
        QByteArray path;
        int status;
        // An empty value means that the answer must carry no Allow header, since rawHeader()
        // returns an empty array for an absent one.
        QByteArray allow;
    };
    const Case cases[] = {
        // Management posts: any other method is told which one to use.
        {"GET", "/api/device/register", 405, "POST"},
        {"HEAD", "/api/device/check_approval", 405, "POST"},
        {"PUT", "/admin/devices", 405, "POST"},
        {"DELETE", "/api/device/register", 405, "POST"},
        {"POST", "/api/device/register", 400, ""},
        {"POST", "/admin/devices", 401, ""},
        // The faults page reads and changes; nothing else is there.
        {"GET", "/admin/faults", 401, ""},
        {"HEAD", "/admin/faults", 401, ""},
        {"POST", "/admin/faults", 401, ""},
        {"PUT", "/admin/faults", 404, ""},
        {"DELETE", "/admin/faults", 404, ""},
        // Pages to read are not there for other methods.
        {"GET", "/health", 200, ""},
        {"HEAD", "/api/health", 200, ""},
        {"POST", "/health", 404, ""},
        {"DELETE", "/api/health", 404, ""},
        {"GET", "/admin", 401, ""},
        {"GET", "/admin/", 401, ""},
        {"POST", "/admin", 404, ""},
        {"GET", "/", 200, ""},
        {"PUT", "/", 404, ""},
        {"POST", "/media/sample.mp4", 404, ""},
        // The panel API takes whatever method a client uses.
        {"GET", refused, 200, ""},
        {"POST", refused, 200, ""},
        {"PUT", refused, 200, ""},
        {"DELETE", refused, 200, ""},
    };
    for (const Case &c : cases) {
        // "{}" is valid JSON without any field, so a POST that reaches registration gives 400. The
        // admin routes give 401 because the request brings no token.
        const RawAnswer r = rawRequest(server, c.method, c.path, "application/json", "{}");
        EXPECT_EQ(r.status, c.status) << c.method.constData() << " " << c.path.constData();
        EXPECT_EQ(r.allow, c.allow) << c.method.constData() << " " << c.path.constData();
        // An answer to HEAD has no body, so there is nothing to parse.
        if (c.status == 405 && c.method != "HEAD") {
            EXPECT_EQ(Json::parse(r.body.toStdString(), nullptr, false)["success"], false) << r.body.constData();
        }
        if (c.path == refused && c.method != "HEAD") {
            EXPECT_EQ(r.body, QByteArray(R"({"user_info":{"auth":0}})")) << c.method.constData();
        }
    }
}

// Walks one device through its whole life: waiting, approved, revoked, deleted. After each action
// the player's own question is asked again with the same code, so the account must appear and
// vanish with the approval.
TEST_F(DevServerTest, ApprovalFollowsTheAdministratorsActionsAndGivesTheAccount)
{
    START_SERVER(server);
    const Json reg = registerDevice(server, "mac-approve");
    const std::string code = reg["security_code"];
    const std::int64_t id = reg["device_id"];

    const Json wrong = checkApproval(server, "mac-approve", "ZZZZZZ");
    EXPECT_EQ(wrong["success"], false);
    EXPECT_FALSE(wrong["message"].get<std::string>().empty());
    // The right code under another identity is refused too: the two must belong together.
    EXPECT_EQ(checkApproval(server, "unknown-mac", code)["success"], false);

    Json pending = checkApproval(server, "mac-approve", code);
    EXPECT_EQ(pending["success"], true);
    EXPECT_EQ(pending["is_approved"], false);
    // A waiting device gets success with is_approved false and no account, so the player can tell
    // "not yet" from a refused code.
    EXPECT_EQ(pending["device_id"], id);
    EXPECT_FALSE(pending.contains("xtream_config"));

    // Without the token, or with a wrong one, nothing changes.
    EXPECT_EQ(adminAction(server, id, "approve", QString()).status, 401);
    // One character too many here and one too few on the next line: neither a longer nor a shorter
    // version of the token may pass. A wrong token gives 403, where an absent one gives 401.
    EXPECT_EQ(adminAction(server, id, "approve", server.token() + QLatin1Char('x')).status, 403);
    EXPECT_EQ(adminAction(server, id, "approve", server.token().left(server.token().size() - 1)).status, 403);
    EXPECT_EQ(checkApproval(server, "mac-approve", code)["is_approved"], false);

    // With it, the redirect leads back to the page that lists the device.
    const HttpResponse approved = adminAction(server, id, "approve", server.token());
    // 200 is the status of the page reached after the redirect; the code and the label below are
    // looked for in that page.
    EXPECT_EQ(approved.status, 200);
    EXPECT_TRUE(approved.body().contains(QString::fromStdString(code)));
    EXPECT_TRUE(approved.body().contains(QStringLiteral("Aprovado")));

    const Json ok = checkApproval(server, "mac-approve", code);
    EXPECT_EQ(ok["success"], true);
    EXPECT_EQ(ok["is_approved"], true);
    EXPECT_EQ(ok["device_id"], id);
    // A reference into ok, which therefore has to stay alive while the account is checked. Without
    // --xtream-url the account points at this server itself.
    const Json &account = ok["xtream_config"];
    EXPECT_EQ(account["server"], server.base().toStdString());
    EXPECT_EQ(account["username"], kUser.toStdString());
    EXPECT_EQ(account["password"], kPassword.toStdString());
    EXPECT_EQ(account["playlist_type"], "xtream");
    for (const char *key : {"provider_name", "primary_color", "secondary_color"})
        EXPECT_TRUE(ok["provider"][key].is_string()) << key;
    // The colour is expected in "#..." form; front() needs a non-empty string, which the loop
    // above does not check.
    EXPECT_EQ(ok["provider"]["primary_color"].get<std::string>().front(), '#');

    // Revoking keeps the device and its code: success stays true and only the account is withheld.
    EXPECT_EQ(adminAction(server, id, "revoke", server.token()).status, 200);
    const Json revoked = checkApproval(server, "mac-approve", code);
    EXPECT_EQ(revoked["success"], true);
    EXPECT_EQ(revoked["is_approved"], false);
    EXPECT_FALSE(revoked.contains("xtream_config"));

    // Deleting forgets the device, so its code is refused from then on and a later approval finds
    // nothing, which is 404.
    EXPECT_EQ(adminAction(server, id, "delete", server.token()).status, 200);
    EXPECT_EQ(checkApproval(server, "mac-approve", code)["success"], false);
    EXPECT_EQ(adminAction(server, id, "approve", server.token()).status, 404);
    // An unknown action is a bad request even with the right token. Device 1 is the one just
    // deleted, yet the answer is 400 and not 404, so the action is judged before the device.
    EXPECT_EQ(rawPost(server, "/admin/devices", "application/x-www-form-urlencoded",
                      "action=explode&device_id=1&token=" + enc(server.token()))
                  .status,
              400);
}

// The same enrolment as above, made with ApiService instead of hand-built requests. It shows that
// client and server agree on the fields, and that the client's log leaves the password out.
TEST_F(DevServerTest, ThePlayersManagementClientEnrolsAndReadsTheApproval)
{
    START_SERVER(server);
    test::TempStore store;
    test::LogCapture log;
    // The base address contains the port chosen at the start, so it can only be set once the
    // server is running.
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.base());
    // The configuration is shared by the whole process. Resetting it in a destructor also covers a
    // failed ASSERT or an exception, which would otherwise leave later tests pointing at a stopped
    // server.
    struct ResetEnv {
        ~ResetEnv() { EnvConfig::reset(); }
    } resetEnv;

    EXPECT_TRUE(test::await(ApiService::testConnection()));
    const Json reg = test::await(ApiService::registerDevice("ZEL-0001", "Desktop", "x86_64"));
    EXPECT_EQ(reg["success"], true);
    const std::int64_t id = reg["device_id"];
    const QString code = QString::fromStdString(reg["security_code"].get<std::string>());
    EXPECT_EQ(test::await(ApiService::checkApproval("ZEL-0001", code))["is_approved"], false);

    EXPECT_EQ(adminAction(server, id, "approve", server.token()).status, 200);
    const Json approved = test::await(ApiService::checkApproval("ZEL-0001", code));
    EXPECT_EQ(approved["is_approved"], true);
    EXPECT_EQ(approved["xtream_config"]["password"], kPassword.toStdString());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Dispositivo aprovado!")));
    // The password has just arrived in the approval answer, so a client that logged the whole
    // answer would be caught here.
    EXPECT_FALSE(log.contains(kPassword));

    // What the device sent about itself reaches the admin page.
    const HttpResponse page = get(server, "/admin?token=" + enc(server.token()));
    EXPECT_TRUE(page.body().contains(QStringLiteral("ZEL-0001")));
    EXPECT_TRUE(page.body().contains(QStringLiteral("platform")));
}

// Covers the ways to present the token: in the query, in X-Admin-Token and as a bearer token. None
// at all gives 401; a wrong one gives 403.
TEST_F(DevServerTest, AdminPageNeedsTheTokenAndListsDevices)
{
    START_SERVER(server);
    // The identity comes from the device and is shown on the page, so markup in it has to come out
    // escaped.
    const Json reg = registerDevice(server, "mac-<script>");
    EXPECT_EQ(get(server, "/admin").status, 401);
    EXPECT_EQ(get(server, "/admin?token=wrong").status, 403);
    EXPECT_EQ(get(server, "/admin", {{"X-Admin-Token", "wrong"}}).status, 403);

    const HttpResponse page = get(server, "/admin?token=" + enc(server.token()));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    // The page shows security codes, so it must not be kept in a cache.
    EXPECT_EQ(page.header("Cache-Control"), QByteArray("no-store"));
    EXPECT_TRUE(page.body().contains(QString::fromStdString(reg["security_code"].get<std::string>())));
    EXPECT_TRUE(page.body().contains(QStringLiteral("mac-&lt;script&gt;")));
    EXPECT_FALSE(page.body().contains(QStringLiteral("mac-<script>")));
    EXPECT_EQ(get(server, "/admin", {{"Authorization", "Bearer " + server.token().toUtf8()}}).status, 200);
}

// With automatic approval the registration answer itself says approved, and the first check
// already brings the account.
TEST_F(DevServerTest, AutoApproveApprovesNewDevicesAndProviderCanBeLeftOut)
{
    START_SERVER(server, {QStringLiteral("--auto-approve"), QStringLiteral("--no-provider"), QStringLiteral("--xtream-url"),
                          QStringLiteral("http://tv.example.test:8080")});
    const Json reg = registerDevice(server, "mac-auto");
    EXPECT_EQ(reg["is_approved"], true);
    const Json ok = checkApproval(server, "mac-auto", reg["security_code"]);
    EXPECT_EQ(ok["is_approved"], true);
    // The address given by --xtream-url replaces the server's own one in the account handed out.
    EXPECT_EQ(ok["xtream_config"]["server"], "http://tv.example.test:8080");
    // With --no-provider the key is absent, not null or empty.
    EXPECT_FALSE(ok.contains("provider"));
}

TEST_F(DevServerTest, DevicesAndAccountOutliveARestart)
{
    // Belongs to the test and not to a server, so the folder is still there after the first server
    // has gone.
    QTemporaryDir data;
    // The same items, apart from the port inside picture addresses.
    auto movies = [&](const DevServerProcess &s) { return get(s, apiPath("get_vod_streams")).body().replace(QString::number(s.port()), "PORT"); };
    QString moviesBefore;
    {
        // The inner scope ends this server before the next one opens the same folder.
        START_SERVER(server, {}, data.path());
        EXPECT_EQ(registerDevice(server, "mac-a")["device_id"], 1);
        moviesBefore = movies(server);
    }
    START_SERVER(server, {}, data.path());
    // The numbering continues from the stored devices: the new identity gets 2, and mac-a, asked
    // after it, still has 1.
    EXPECT_EQ(registerDevice(server, "mac-b")["device_id"], 2);
    EXPECT_EQ(registerDevice(server, "mac-a")["device_id"], 1);
    EXPECT_EQ(movies(server), moviesBefore);
}

// A refused login is not an HTTP error here: the status is 200 and the body says auth 0. The cases
// cover a wrong or lengthened password, a wrong user, no credentials, and a password whose special
// characters were not encoded.
TEST_F(DevServerTest, PlayerApiRefusesWrongCredentialsTheWayPanelsDo)
{
    START_SERVER(server);
    const QByteArray cases[] = {
        apiPath("get_user_info", {}, QStringLiteral("wrong")),
        apiPath("get_live_streams", {}, kPassword + QLatin1Char('x')),
        "/player_api.php?username=someone&password=" + enc(kPassword) + "&action=get_vod_streams",
        "/player_api.php?action=get_series",
        // The password unencoded: "&" cuts it short.
        "/player_api.php?username=" + enc(kUser) + "&password=p&s+s%20w/rd%231&action=get_user_info",
    };
    for (const QByteArray &path : cases) {
        const HttpResponse r = get(server, path);
        EXPECT_EQ(r.status, 200) << path.constData();
        // Compared as text, so an extra field or another spacing would fail as well.
        EXPECT_EQ(r.body(), QStringLiteral(R"({"user_info":{"auth":0}})")) << path.constData();
    }
}

TEST_F(DevServerTest, UserInfoIsNestedWithNumbersAsStringsLikeRealPanels)
{
    START_SERVER(server);
    // A request with an empty action is answered like get_user_info.
    for (const QByteArray &action : {QByteArray("get_user_info"), QByteArray()}) {
        const Json answer = api(server, action);
        const Json &user = answer["user_info"];
        EXPECT_EQ(user["auth"], 1);
        EXPECT_EQ(user["username"], kUser.toStdString());
        EXPECT_EQ(user["password"], kPassword.toStdString());
        EXPECT_EQ(user["status"], "Active");
        // These must be JSON strings even where they hold numbers, while auth above and
        // timestamp_now below are real numbers. A client has to accept both.
        for (const char *key : {"exp_date", "is_trial", "active_cons", "created_at", "max_connections"})
            EXPECT_TRUE(user[key].is_string()) << key;
        EXPECT_TRUE(user["allowed_output_formats"].is_array());
        const Json &info = answer["server_info"];
        EXPECT_EQ(info["url"], "127.0.0.1");
        // The port is a string as well, and it is the one the system picked at the start.
        EXPECT_EQ(info["port"], std::to_string(server.port()));
        EXPECT_TRUE(info["timestamp_now"].is_number_integer());
    }
}

// Runs the same checks over channels, movies and series, which differ only in action names, in the
// id key and in the picture key. Each list is read once whole and once per category, and the two
// readings must agree.
TEST_F(DevServerTest, CatalogueListsAllOrByCategoryWithServerShapedItems)
{
    START_SERVER(server);
    struct Kind {
        QByteArray categories;
        QByteArray items;
        const char *idKey;
        const char *pictureKey;
    };
    const Kind kinds[] = {
        {"get_live_categories", "get_live_streams", "stream_id", "stream_icon"},
        {"get_vod_categories", "get_vod_streams", "stream_id", "stream_icon"},
        {"get_series_categories", "get_series", "series_id", "cover"},
    };
    for (const Kind &k : kinds) {
        const Json categories = api(server, k.categories);
        ASSERT_TRUE(categories.is_array());
        ASSERT_GE(categories.size(), 2u) << k.categories.constData();
        const Json all = api(server, k.items);
        ASSERT_TRUE(all.is_array());
        // A repeated id would be swallowed by the set, leaving it smaller than the list.
        std::set<std::int64_t> ids;
        for (const Json &item : all) {
            EXPECT_TRUE(item[k.idKey].is_number_integer()) << item.dump();
            EXPECT_TRUE(item["category_id"].is_string()) << item.dump();
            EXPECT_FALSE(item["name"].get<std::string>().empty());
            ids.insert(item[k.idKey].get<std::int64_t>());
        }
        EXPECT_EQ(ids.size(), all.size()) << "ids are unique";

        // Items are counted category by category. As each part holds only its own category, a sum
        // equal to the whole list means that no item names a category the server does not list.
        std::size_t total = 0;
        for (const Json &category : categories) {
            const std::string id = category["category_id"];
            EXPECT_FALSE(category["category_name"].get<std::string>().empty());
            const Json some = api(server, k.items, "&category_id=" + QByteArray::fromStdString(id));
            for (const Json &item : some)
                EXPECT_EQ(item["category_id"], id) << k.items.constData();
            total += some.size();
        }
        EXPECT_EQ(total, all.size()) << k.items.constData();
        // A category that does not exist gives an empty array, not the full list and not an error.
        EXPECT_EQ(api(server, k.items, "&category_id=999999"), Json::array());

        // Pictures are absolute addresses on this server.
        const QString picture = QString::fromStdString(all.front()[k.pictureKey].get<std::string>());
        ASSERT_TRUE(picture.startsWith(server.base())) << picture.toStdString();
        // Cutting the base off gives back the path, so the picture is fetched from this server as
        // a client would fetch it.
        const HttpResponse image = get(server, picture.mid(server.base().size()).toUtf8());
        EXPECT_EQ(image.status, 200);
        EXPECT_EQ(image.header("Content-Type"), QByteArray("image/png"));
    }
    // Like PHP's json_encode: escaped slashes and non-ASCII.
    const HttpResponse raw = get(server, apiPath("get_live_categories"));
    EXPECT_TRUE(raw.body().contains(QStringLiteral("Not\\u00edcias"))) << raw.body().toStdString();
}

// Checks that the two halves of a series answer fit together, the list of seasons and the episodes
// stored under season numbers, and then fetches an episode by the id found there.
TEST_F(DevServerTest, SeriesInfoHasSeasonsInfoAndEpisodesKeyedBySeasonThatPlay)
{
    START_SERVER(server);
    const Json series = api(server, "get_series");
    ASSERT_FALSE(series.empty());
    int withSeveralSeasons = 0;
    for (const Json &item : series) {
        const Json info = api(server, "get_series_info", "&series_id=" + QByteArray::number(item["series_id"].get<qint64>()));
        ASSERT_TRUE(info["seasons"].is_array());
        ASSERT_TRUE(info["episodes"].is_object());
        EXPECT_EQ(info["info"]["name"], item["name"]);
        EXPECT_EQ(info["seasons"].size(), info["episodes"].size());
        // The comparison adds 1 for a series with more than one season and 0 otherwise; at least
        // two such series are required at the end.
        withSeveralSeasons += info["seasons"].size() > 1;
        for (const Json &season : info["seasons"]) {
            // JSON object keys are strings, so season 2 is found under "2".
            const std::string key = std::to_string(season["season_number"].get<int>());
            const Json &episodes = info["episodes"][key];
            ASSERT_TRUE(episodes.is_array()) << key;
            EXPECT_EQ(season["episode_count"], episodes.size());
            // Episodes count from 1 without gaps in each season, in the order they are listed.
            int expectedNumber = 1;
            for (const Json &episode : episodes) {
                EXPECT_EQ(std::to_string(episode["season"].get<int>()), key);
                EXPECT_EQ(episode["episode_num"], expectedNumber++);
                EXPECT_TRUE(episode["id"].is_string());
                EXPECT_EQ(episode["container_extension"], "mp4");
                EXPECT_FALSE(episode["title"].get<std::string>().empty());
            }
        }
    }
    EXPECT_GE(withSeveralSeasons, 2);

    const Json first = api(server, "get_series_info", "&series_id=" + QByteArray::number(series.front()["series_id"].get<qint64>()));
    const std::string episodeId = first["episodes"]["1"][0]["id"];
    // The address works with the extension and without it.
    for (const QByteArray &suffix : {QByteArray(".mp4"), QByteArray()}) {
        const HttpResponse media = get(server, streamPath("series", QByteArray::fromStdString(episodeId) + suffix));
        EXPECT_EQ(media.status, 200);
        EXPECT_EQ(media.header("Content-Type"), QByteArray("video/mp4"));
        // An MP4 file begins with a four-byte box size followed by the box type, so "ftyp" stands
        // at bytes 4 to 7.
        EXPECT_EQ(bytes(media).mid(4, 4), QByteArray("ftyp"));
    }

    // An unknown series is no error: seasons is an empty array and the episodes key is left out,
    // so a client must not rely on that key.
    const Json missing = api(server, "get_series_info", "&series_id=987654");
    EXPECT_EQ(missing["seasons"], Json::array());
    EXPECT_FALSE(missing.contains("episodes"));
}

// Reads both guide answers for each channel: the short one, which starts with the programme on
// air, and the whole table, which must mark exactly one programme as playing now.
TEST_F(DevServerTest, GuideCoversNowWithBase64TitlesAndDescriptions)
{
    START_SERVER(server);
    const Json channels = api(server, "get_live_streams");
    ASSERT_FALSE(channels.empty());
    // The strict option makes a character outside base64 an error, where the default would skip
    // it; the result then converts to false.
    auto decode = [](const Json &field) {
        const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(field.get<std::string>()),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_TRUE(bool(result)) << field.dump();
        return QString::fromUtf8(*result);
    };
    for (const Json &channel : channels) {
        const QByteArray id = QByteArray::number(channel["stream_id"].get<qint64>());
        const qint64 now = QDateTime::currentSecsSinceEpoch();

        const Json shortEpg = api(server, "get_short_epg", "&stream_id=" + id + "&limit=3");
        const Json &listings = shortEpg["epg_listings"];
        ASSERT_EQ(listings.size(), 3u) << channel.dump();
        // The time is read before the request, so the server may answer a moment later. Five
        // seconds either way keep a programme change in between from failing the test.
        EXPECT_LE(listings[0]["start_timestamp"].get<qint64>(), now + 5);
        EXPECT_GT(listings[0]["stop_timestamp"].get<qint64>(), now - 5);
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const Json &entry = listings[i];
            EXPECT_LT(entry["start_timestamp"].get<qint64>(), entry["stop_timestamp"].get<qint64>());
            if (i > 0) {
                // Each programme starts in the very second the one before it stops: no gap and no
                // overlap.
                EXPECT_EQ(entry["start_timestamp"], listings[i - 1]["stop_timestamp"]);
            }
            EXPECT_FALSE(decode(entry["title"]).isEmpty());
            EXPECT_TRUE(decode(entry["description"]).contains(decode(entry["title"])));
            EXPECT_EQ(entry["channel_id"], channel["epg_channel_id"]);
        }

        // The whole table reaches hours back and ahead, one programme on air.
        const Json table = api(server, "get_simple_data_table", "&stream_id=" + id)["epg_listings"];
        ASSERT_FALSE(table.empty());
        // Three hours is the least the table has to reach in each direction; it may reach further.
        EXPECT_LE(table.front()["start_timestamp"].get<qint64>(), now - 3 * 3600);
        EXPECT_GE(table.back()["stop_timestamp"].get<qint64>(), now + 3 * 3600);
        int onAir = 0;
        for (const Json &entry : table)
            onAir += entry["now_playing"].get<int>();
        EXPECT_EQ(onAir, 1);
    }
    // Like panels, the short guide is found by stream_id only.
    const QByteArray first = QByteArray::number(channels.front()["stream_id"].get<qint64>());
    // The same number under channel_id finds nothing, and neither does an unknown stream_id: both
    // give an empty list.
    EXPECT_EQ(api(server, "get_short_epg", "&channel_id=" + first + "&limit=20")["epg_listings"], Json::array());
    EXPECT_EQ(api(server, "get_short_epg", "&stream_id=424242")["epg_listings"], Json::array());
}

// Fetches a movie whole once and then checks each range against the matching slice of those bytes,
// so nothing about the file's content needs to be known in advance.
TEST_F(DevServerTest, MovieFilesAnswerRangeRequests)
{
    START_SERVER(server);
    const Json movies = api(server, "get_vod_streams");
    ASSERT_FALSE(movies.empty());
    const QByteArray id = QByteArray::number(movies.front()["stream_id"].get<qint64>());
    const QByteArray path = streamPath("movie", id + ".mp4");

    const HttpResponse whole = get(server, path);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Accept-Ranges"), QByteArray("bytes"));
    const QByteArray file = bytes(whole);
    const qsizetype size = file.size();
    // The cases below need a file well longer than 100 bytes, or "bytes=100-" would have nothing
    // to return.
    ASSERT_GT(size, 1000);
    EXPECT_EQ(bytes(get(server, streamPath("movie", id))), file) << "the extension is optional";

    struct Case {
        QByteArray range;
        int status;
        qsizetype first;
        qsizetype last;
    };
    const QByteArray n = QByteArray::number(size);
    // Both ends of a range are included. An open end runs to the last byte, "-16" means the last
    // 16 bytes, and an end past the file is cut to its last byte. A start equal to the size, a
    // reversed range, two ranges at once and another unit all give 416.
    const Case cases[] = {
        {"bytes=0-9", 206, 0, 9},
        {"bytes=100-", 206, 100, size - 1},
        {"bytes=-16", 206, size - 16, size - 1},
        {"bytes=10-" + QByteArray::number(size * 2), 206, 10, size - 1},
        {"bytes=" + n + "-", 416, 0, 0},
        {"bytes=9-3", 416, 0, 0},
        {"bytes=0-1,5-6", 416, 0, 0},
        {"items=0-1", 416, 0, 0},
    };
    for (const Case &c : cases) {
        const HttpResponse r = get(server, path, {{"Range", c.range}});
        EXPECT_EQ(r.status, c.status) << c.range.constData();
        if (c.status == 206) {
            // With both ends included the length is last - first + 1: "bytes=0-9" gives 10 bytes.
            EXPECT_EQ(bytes(r), file.mid(c.first, c.last - c.first + 1)) << c.range.constData();
            EXPECT_EQ(r.header("Content-Range"),
                      "bytes " + QByteArray::number(c.first) + "-" + QByteArray::number(c.last) + "/" + n);
        }
    }
    // A refused range still tells the client the size, with "*" in place of the positions.
    EXPECT_EQ(get(server, path, {{"Range", "bytes=" + n + "-"}}).header("Content-Range"), "bytes */" + n);

    // Media addresses carry the credentials in the path, and wrong ones give 401 here, unlike the
    // panel API with its 200.
    EXPECT_EQ(get(server, "/movie/" + enc(kUser) + "/wrong/" + id + ".mp4").status, 401);
    EXPECT_EQ(get(server, streamPath("movie", "999999.mp4")).status, 404);
    EXPECT_EQ(get(server, streamPath("series", id + ".mp4")).status, 404) << "a movie id is not an episode";
}

namespace {

// Video presentation times of an MPEG-TS byte stream, in order.
std::vector<qint64> videoPts(const QByteArray &ts, bool &synced)
{
    // Walks the stream in steps of 188 bytes, the fixed packet size. synced becomes false when
    // there is less than one packet or when a packet does not begin with 0x47; the times found up
    // to that point are still returned.
    std::vector<qint64> out;
    synced = ts.size() >= 188;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        const auto *p = reinterpret_cast<const unsigned char *>(ts.constData() + at);
        if (p[0] != 0x47) {
            synced = false;
            break;
        }
        // The adaptation field control bits: 1 means payload only, 2 adaptation field only, 3
        // both.
        const int afc = (p[3] >> 4) & 3;
        // Only a packet that starts a new payload unit (bit 0x40) and really has a payload can
        // hold the header with the time.
        if (!(p[1] & 0x40) || !(afc & 1))
            continue;
        // The payload follows the 4-byte header and, if there is an adaptation field, its length
        // byte and that many bytes: a length of 7 gives 4 + 1 + 7 = 12.
        const int o = 4 + ((afc & 2) ? 1 + p[4] : 0);
        // Wanted are the start code 00 00 01, a video stream id from E0 to EF and the flag for a
        // presentation time. The 14 bytes are the 9 of the header up to the time plus its 5, so
        // nothing beyond the packet is read.
        if (o + 14 > 188 || p[o] || p[o + 1] || p[o + 2] != 1 || (p[o + 3] & 0xF0) != 0xE0 || !(p[o + 7] & 0x80))
            continue;
        const unsigned char *q = p + o + 9;
        // The 33-bit time is spread over five bytes as 3 + 8 + 7 + 8 + 7 bits, with marker bits
        // between that are shifted out. It counts in 1/90000 s: the bytes 21 00 05 BF 21 give
        // 65536 + 24448 + 16 = 90000, one second.
        out.push_back((qint64((q[0] >> 1) & 7) << 30) | (qint64(q[1]) << 22) | (qint64(q[2] >> 1) << 15)
                      | (qint64(q[3]) << 7) | (q[4] >> 1));
    }
    return out;
}

} // namespace

// Collects the stream as it arrives and reads its frame times. The clip is one second long, so
// times that keep rising over more than two seconds show that the server shifts the clock on each
// loop instead of starting it again.
TEST_F(DevServerTest, LiveChannelIsAnEndlessStreamWhoseClockKeepsGoingAcrossLoops)
{
    START_SERVER(server);
    const Json channels = api(server, "get_live_streams");
    ASSERT_FALSE(channels.empty());
    const QByteArray id = QByteArray::number(channels.front()["stream_id"].get<qint64>());

    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(server.url(streamPath("live", id + ".ts")))));
    QByteArray received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    // The clip lasts one second: read until the stream has gone round twice
    // and more than 50 frames have come (the seams between loops may stretch
    // two seconds over fewer frames).
    const bool enough = test::waitUntil(
        [&] {
            bool synced = false;
            // Cuts the data to whole packets, as the last one may still be arriving: 1000 bytes
            // become 5 * 188 = 940.
            const auto pts = videoPts(received.left(received.size() / 188 * 188), synced);
            // Also stops when the reply has finished, so a broken connection is noticed by the
            // checks below without waiting for the full 20 seconds.
            return reply->isFinished() || (pts.size() > 50 && pts.back() - pts.front() > 2 * 90000);
        },
        20'000);
    // The stream has no end of its own, so the client has to close it.
    reply->abort();
    ASSERT_TRUE(enough);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("video/mp2t"));

    bool synced = false;
    const auto pts = videoPts(received.left(received.size() / 188 * 188), synced);
    EXPECT_TRUE(synced);
    ASSERT_GT(pts.size(), 50u);
    // Strictly rising, also across the seams, where the time would jump back if the clip were
    // simply repeated.
    for (std::size_t i = 1; i < pts.size(); ++i)
        ASSERT_GT(pts[i], pts[i - 1]) << "frame " << i;
    EXPECT_GT(pts.back() - pts.front(), 2 * 90000);

    EXPECT_EQ(get(server, streamPath("live", "999999.ts")).status, 404);
    // This channel is a plain transport stream, so there is no playlist under its id.
    EXPECT_EQ(get(server, streamPath("live", id + ".m3u8")).status, 404);
}

// Sets several faults at once and checks both sides: the named routes fail in the way asked for,
// and their neighbours on the same server answer normally.
TEST_F(DevServerTest, FaultModesFailTheirRouteOnlyAndAsAsked)
{
    // A route may contain "=" itself, as in "action=get_series", with the mode after the last one.
    // It may name a single action or, as "/movie" does, what lies below a path. The entry written
    // without the leading slash has to work too.
    START_SERVER(server, {QStringLiteral("--fault"), QStringLiteral("/player_api.php?action=get_short_epg=hang"),
                          QStringLiteral("--fault"), QStringLiteral("/player_api.php?action=get_series=reset"),
                          QStringLiteral("--fault"), QStringLiteral("/api/device/register=status:503"),
                          QStringLiteral("--fault"), QStringLiteral("player_api.php?action=get_series_categories=garbage"),
                          QStringLiteral("--fault"), QStringLiteral("/player_api.php?action=get_live_streams=truncate"),
                          QStringLiteral("--fault"), QStringLiteral("/movie=truncate"),
                          QStringLiteral("--fault"), QStringLiteral("/health=slow:0.05")});
    const Json movies = api(server, "get_vod_streams");
    ASSERT_FALSE(movies.empty());
    const QByteArray movie = streamPath("movie", QByteArray::number(movies.front()["stream_id"].get<qint64>()) + ".mp4");

    // Gives the kind of error a request ended with, or nothing when an answer came, whatever its
    // status.
    auto failure = [&](const QByteArray &path) -> std::optional<HttpError::Kind> {
        try {
            get(server, path);
        } catch (const HttpError &e) {
            return e.kind();
        }
        return std::nullopt;
    };
    struct Case {
        const char *name;
        QByteArray path;
        HttpError::Kind kind;
    };
    // Seen through the client, a reset and an answer cut short are the same kind: the transfer
    // failed and no partial body is handed over.
    const Case failing[] = {
        {"reset", apiPath("get_series"), HttpError::Kind::Transport},
        {"truncated JSON", apiPath("get_live_streams"), HttpError::Kind::Transport},
        {"truncated media", movie, HttpError::Kind::Transport},
    };
    for (const Case &c : failing)
        EXPECT_EQ(failure(c.path), c.kind) << c.name;
    {
        // A server that never answers: the client's time limit ends the wait.
        ScaledClock clock{0.001};
        // The block limits the scaled clock to the one request that is meant to time out; the
        // requests after it should run on ordinary time.
        ClockOverride useClock{&clock};
        EXPECT_EQ(failure(apiPath("get_short_epg", "&stream_id=1001")), HttpError::Kind::Timeout);
    }

    // Unlike 400, a 503 comes back from HttpClient as an ordinary response.
    EXPECT_EQ(post(server, "/api/device/register", jsonBody({{"mac_address", "m"}})).status, 503);
    const HttpResponse garbage = get(server, apiPath("get_series_categories"));
    EXPECT_EQ(garbage.status, 200);
    // The garbage arrives complete and with status 200, so only parsing shows it. With exceptions
    // off, the parser returns a discarded value.
    EXPECT_TRUE(Json::parse(garbage.utf8Body().toStdString(), nullptr, false).is_discarded());
    // The slow fault only delays: the answer after 0.05 s is the usual one.
    EXPECT_EQ(json(get(server, "/health"))["status"], "ok");

    // Routes and actions without a fault answer as usual.
    EXPECT_TRUE(api(server, "get_vod_categories").is_array());
    // Registration has a fault but the approval check beside it does not, and it still gives 200
    // for a device it does not know.
    EXPECT_EQ(post(server, "/api/device/check_approval", jsonBody({{"mac_address", "m"}, {"security_code", "x"}})).status, 200);
    EXPECT_EQ(get(server, streamPath("series", "999999")).status, 404);
}

// Changes faults through the admin route while the server runs. The status of /health shows after
// each step whether the change took effect.
TEST_F(DevServerTest, FaultsCanBeSetAndClearedWhileRunning)
{
    START_SERVER(server);
    // The form's values must already be encoded. A null token is left out, which gives 401.
    auto setFaults = [&](const QByteArray &form, const QString &token) {
        return rawPost(server, "/admin/faults", "application/x-www-form-urlencoded",
                       form + (token.isNull() ? QByteArray() : "&token=" + enc(token)));
    };
    const QString epgHang = QStringLiteral("/player_api.php?action=get_short_epg=hang");
    EXPECT_EQ(setFaults("fault=" + enc(QStringLiteral("/health=status:500")), QString()).status, 401);
    EXPECT_EQ(get(server, "/health").status, 200);

    const auto set = setFaults("fault=" + enc(QStringLiteral("/health=status:500")) + "&fault=" + enc(epgHang), server.token());
    EXPECT_EQ(set.status, 200);
    // The answer lists the faults now in force; repeating the field sets several at once.
    EXPECT_EQ(Json::parse(set.body.toStdString())["faults"].size(), 2u);
    EXPECT_EQ(get(server, "/health").status, 500);

    // A bad fault changes nothing.
    EXPECT_EQ(setFaults("clear=1&fault=" + enc(QStringLiteral("/health=explode")), server.token()).status, 400);
    // The refused form also asked for clear=1. Still getting 500 shows that a form is applied as a
    // whole or not at all.
    EXPECT_EQ(get(server, "/health").status, 500);

    EXPECT_EQ(setFaults("clear=1", server.token()).status, 200);
    EXPECT_EQ(get(server, "/health").status, 200);
    // The guide's hang was cleared along with the other fault; otherwise this request would get no
    // answer.
    EXPECT_EQ(api(server, "get_short_epg", "&stream_id=1001&limit=1")["epg_listings"].size(), 1u);
}

// Stops the server while two requests are open that would not end by themselves, one without an
// answer and one endless stream, and expects an orderly exit all the same.
TEST_F(DevServerTest, TerminationEndsHangingAnswersAndLiveStreamsAndExitsCleanly)
{
    START_SERVER(server, {QStringLiteral("--fault"), QStringLiteral("/player_api.php?action=get_short_epg=hang")});
    const Json channels = api(server, "get_live_streams");
    ASSERT_FALSE(channels.empty());
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> hanging(nam.get(QNetworkRequest(server.url(apiPath("get_short_epg", "&stream_id=1")))));
    std::unique_ptr<QNetworkReply> live(nam.get(QNetworkRequest(
        server.url(streamPath("live", QByteArray::number(channels.front()["stream_id"].get<qint64>()))))));
    // Waits until the log shows both requests in progress. Without this the signal could arrive
    // first, and the test would only stop an idle server.
    ASSERT_TRUE(test::waitUntil([&] {
        return server.output().contains(QStringLiteral("sem resposta"))
               && server.output().contains(QStringLiteral("ao vivo iniciada"));
    }));

    server.process().terminate();
    // The server is stopped here and not by its destructor, which then finds the process ended and
    // returns without checks of its own.
    ASSERT_TRUE(server.process().waitForFinished(10'000));
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process().exitCode(), 0);
}

// The size counts movies; channels are a third of it and series a tenth. 30 gives 30, 10 and 3,
// and 90 gives 90, 30 and 9. Both servers use one folder, so the second finds a stored catalogue
// of the other size and has to replace it.
TEST_F(DevServerTest, CatalogueSizeMakesThatManyItemsAndIsRegeneratedWhenChanged)
{
    QTemporaryDir data;
    for (const int size : {30, 90}) {
        START_SERVER(server, {QStringLiteral("--catalogue-size"), QString::number(size)}, data.path());
        EXPECT_EQ(api(server, "get_vod_streams").size(), std::size_t(size));
        EXPECT_EQ(api(server, "get_live_streams").size(), std::size_t(size / 3));
        EXPECT_EQ(api(server, "get_series").size(), std::size_t(size / 10));
    }
}

// A catalogue that cannot be parsed may be somebody's edited file, so the server must stop and not
// write a new one over it.
TEST(DevServerStart, AnUnreadableCatalogueStopsTheStartAndIsKept)
{
    QTemporaryDir data;
    QFile file(data.filePath(QStringLiteral("catalogue.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON broken off in the middle of an object, as after an interrupted write.
    file.write("{\"version\":1,\"size\":-1,\"movies\":[{\"name\":");
    file.close();
    QProcess p;
    // Started by hand, because START_SERVER would fail the test when the server stops at once,
    // which is the expected result here.
    p.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                                                   data.path(), QStringLiteral("--media-dir"),
                                                   QStringLiteral(ZELMORA_TEST_MEDIA_DIR "/devserver"),
                                                   QStringLiteral("--clip-seconds"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForFinished(30'000));
    // 1 is the exit code for data that cannot be used; wrong options give 2.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("catalogue.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must still end at the point where it was cut, which shows that it was not written
    // again.
    EXPECT_TRUE(file.readAll().endsWith("\"name\":"));
}

// Each entry is a complete command line that must be refused: values of the wrong kind or out of
// range, options without their value, switches given one, faults that do not parse, and an unknown
// option.
TEST(DevServerOptions, BadOptionsStopWithAMessageAndHelpListsThem)
{
    const QStringList bad[] = {
        {QStringLiteral("--port"), QStringLiteral("http")},
        {QStringLiteral("--fault"), QStringLiteral("/x=explode")},
        {QStringLiteral("--fault"), QStringLiteral("/x=status:99")},
        {QStringLiteral("--fault"), QStringLiteral("nothing")},
        {QStringLiteral("--catalogue-size"), QStringLiteral("0")},
        {QStringLiteral("--catalogue-size")},
        {QStringLiteral("--auto-approve=yes")},
        {QStringLiteral("--hls-channel=yes")},
        {QStringLiteral("--guide-file")},
        {QStringLiteral("--live-file"), QString()},
        {QStringLiteral("--max-connections"), QStringLiteral("0")},
        {QStringLiteral("--fault"), QStringLiteral("/live=drop:soon")},
        {QStringLiteral("--fault"), QStringLiteral("/live=down:-1")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList &args : bad) {
        QProcess p;
        p.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), args);
        // A server that accepted the options would keep running, so the wait running out is a
        // failure too.
        ASSERT_TRUE(p.waitForFinished(10'000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
        // Messages about options go to standard error and begin with the program's name; the help
        // below goes to standard output and exits with 0.
        EXPECT_TRUE(p.readAllStandardError().startsWith("zelmora-devserver: ")) << args.join(QLatin1Char(' ')).toStdString();
    }
    QProcess help;
    help.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10'000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char *option : {"--host", "--port", "--data-dir", "--auto-approve", "--catalogue-size", "--fault", "--max-connections",
                               "--hls-channel", "--guide-file", "--live-file", "stall:SECONDS", "freeze"})
        EXPECT_TRUE(text.contains(option)) << option;
}

namespace {

// A stream read as it comes, the way a player holds one open.
struct OpenStream {
    std::unique_ptr<QNetworkReply> reply;
    QByteArray received;
    // Started just before the request is sent, for checks on how long a stream has lasted.
    QElapsedTimer opened;

    // 0 until the answer's headers have arrived.
    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    bool flowing() const { return !received.isEmpty(); }
};

// Opens a stream and returns at once; the bytes gather in received while the event loop runs.
// Destroying the result also destroys the reply and so ends the request.
std::unique_ptr<OpenStream> openStream(QNetworkAccessManager &nam, const QUrl &url)
{
    auto s = std::make_unique<OpenStream>();
    s->opened.start();
    s->reply.reset(nam.get(QNetworkRequest(url)));
    // The handler keeps this plain pointer. The object is on the heap and stays at its address
    // when the unique_ptr is moved, so the pointer holds for as long as the stream exists.
    OpenStream *raw = s.get();
    QObject::connect(raw->reply.get(), &QNetworkReply::readyRead, [raw] { raw->received += raw->reply->readAll(); });
    return s;
}

// The value of one "#EXT-X-NAME:value" line of a playlist; -1 when absent.
qint64 playlistNumber(const QString &playlist, const QString &tag)
{
    for (const QString &line : playlist.split(QLatin1Char('\n'))) {
        // The colon is part of the comparison, so a tag that merely begins with the same letters
        // does not match. "#EXT-X-MEDIA-SEQUENCE:42" gives 42.
        if (line.startsWith(tag + QLatin1Char(':')))
            return line.mid(tag.size() + 1).trimmed().toLongLong();
    }
    return -1;
}

// In an HLS playlist a line that is neither empty nor begins with "#" is an address; the order of
// the segments is kept.
QStringList playlistUris(const QString &playlist)
{
    QStringList uris;
    for (const QString &line : playlist.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            uris << line.trimmed();
    }
    return uris;
}

} // namespace

// Fills the account's slots with live streams and then tries the ways a slot may or may not change
// hands: a further stream, the same stream again, a quick change of channel, and files that end.
// It runs with one slot and with two.
TEST_F(DevServerTest, StreamsOverTheAccountsLimitAreRefusedUntilOneCloses)
{
    for (const int limit : {1, 2}) {
        SCOPED_TRACE(limit);
        START_SERVER(server, {QStringLiteral("--max-connections"), QString::number(limit)});
        const Json channels = api(server, "get_live_streams");
        // Up to two channels are opened, and the third is the one asked for over the limit.
        ASSERT_GE(channels.size(), 3u);
        const Json movies = api(server, "get_vod_streams");
        const Json seriesList = api(server, "get_series");
        const Json info = api(server, "get_series_info", "&series_id=" + QByteArray::number(seriesList.front()["series_id"].get<qint64>()));
        // The first episode of the first season listed. The reference points into info, which
        // stays alive to the end of the loop.
        const Json &episode = info["episodes"].begin()->front();
        // The id is accepted as a string or as a number.
        const QByteArray episodeId = QByteArray::fromStdString(episode["id"].is_string() ? episode["id"].get<std::string>()
                                                                                        : std::to_string(episode["id"].get<qint64>()));
        auto live = [&](std::size_t i) {
            return server.url(streamPath("live", QByteArray::number(channels[i]["stream_id"].get<qint64>()) + ".ts"));
        };

        QNetworkAccessManager nam;
        std::vector<std::unique_ptr<OpenStream>> open;
        for (int i = 0; i < limit; ++i) {
            open.push_back(openStream(nam, live(std::size_t(i))));
            // Waiting for bytes makes sure that this stream is running before the next one is
            // asked for.
            ASSERT_TRUE(test::waitUntil([&] { return open.back()->flowing(); }));
        }
        const Json user = api(server, "get_user_info")["user_info"];
        // Both figures are strings, and the number of open connections has now reached the limit.
        EXPECT_EQ(user["max_connections"], std::to_string(limit));
        EXPECT_EQ(user["active_cons"], std::to_string(limit));

        // One more stream of any kind is refused, and its connection closed.
        const QByteArray over[] = {
            streamPath("live", QByteArray::number(channels[2]["stream_id"].get<qint64>())),
            streamPath("movie", QByteArray::number(movies.front()["stream_id"].get<qint64>()) + ".mp4"),
            streamPath("series", episodeId + ".mp4"),
        };
        for (const QByteArray &path : over) {
            const RawAnswer refused = rawRequest(server, "GET", path);
            EXPECT_EQ(refused.status, 403) << path.constData();
        }
        EXPECT_TRUE(server.output().contains(QStringLiteral("Limite de conexões atingido")));
        // Refusing a newcomer must not cost the running streams their connection.
        for (const auto &s : open)
            EXPECT_FALSE(s->reply->isFinished()) << "the open streams go on";

        // The same stream asked again from the same client (a player seeking or
        // reconnecting before it closes the old connection) takes its slot over.
        auto again = openStream(nam, live(0));
        // Waiting for bytes or for the end lets a refusal show up at once in the status check
        // instead of as a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return again->flowing() || again->reply->isFinished(); }));
        EXPECT_EQ(again->status(), 200);
        // The old connection is closed only after the new one was let in, so for a moment both
        // existed on a single slot.
        open.front()->reply->abort();
        open.front() = std::move(again);

        // A player that closes its stream and opens the next at once is let in.
        open.front()->reply->abort();
        // Nothing waits between closing the old stream and this request, so the server may get it
        // before it has noticed the close.
        auto next = openStream(nam, live(2));
        ASSERT_TRUE(test::waitUntil([&] { return next->flowing() || next->reply->isFinished(); }));
        EXPECT_EQ(next->status(), 200);
        EXPECT_TRUE(next->flowing());
        // One stream went and one came, so the count is at the limit again and not above it.
        EXPECT_EQ(api(server, "get_user_info")["user_info"]["active_cons"], std::to_string(limit));

        // Files end by themselves and give their slot back.
        next->reply->abort();
        for (const auto &s : open)
            s->reply->abort();
        const HttpResponse movie = get(server, over[1]);
        // With no live stream left, the movie refused above is served now, twice in a row.
        EXPECT_EQ(movie.status, 200);
        EXPECT_EQ(get(server, over[1]).status, 200);
        // The server learns of closed connections in its own time, so the count is asked for until
        // it has come down to zero.
        EXPECT_TRUE(test::waitUntil([&] { return api(server, "get_user_info")["user_info"]["active_cons"] == "0"; }));
    }
}

// Two ways for a live stream to fail after a good start: drop cuts the connection, stall keeps it
// open without sending. Both are tried on a named route and on "*", and both from the command line
// and through the admin route.
TEST_F(DevServerTest, DropAndStallBreakOffLiveStreamsThatAreAlreadyOpen)
{
    struct Case {
        const char *fault;
        bool setAtStart; // else through the admin route
    };
    const Case cases[] = {{"/live=drop:0.3", true}, {"*=drop:0.3", false}, {"/live=stall:0.3", true}, {"*=stall:0.3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const QString fault = QString::fromLatin1(c.fault);
        // Only the cases meant for the start pass the fault as an option; the others begin with a
        // healthy server.
        START_SERVER(server, c.setAtStart ? QStringList{QStringLiteral("--fault"), fault} : QStringList{});
        auto setFaults = [&](const QByteArray &form) {
            return rawPost(server, "/admin/faults", "application/x-www-form-urlencoded", form + "&token=" + enc(server.token())).status;
        };
        const Json channels = api(server, "get_live_streams");
        ASSERT_FALSE(channels.empty());
        if (!c.setAtStart) {
            // Set before the stream is opened, as the fault's time is measured against the stream
            // below.
            ASSERT_EQ(setFaults("fault=" + enc(fault)), 200);
        }
        QNetworkAccessManager nam;
        auto stream = openStream(nam, server.url(streamPath("live", QByteArray::number(channels.front()["stream_id"].get<qint64>()))));

        if (fault.contains(QStringLiteral("drop"))) {
            // Cut with a reset after the bytes sent until then.
            ASSERT_TRUE(test::waitUntil([&] { return stream->reply->isFinished(); }));
            // 0.3 s is 300 ms. The timer started before the request went out, so it cannot show
            // less than the server waited.
            EXPECT_GE(stream->opened.elapsed(), 300);
            // The headers had long been sent when the cut came, so the status is still 200; only
            // the reply's error tells the cut from a normal end.
            EXPECT_EQ(stream->status(), 200);
            EXPECT_GT(stream->received.size(), 0);
            EXPECT_NE(stream->reply->error(), QNetworkReply::NoError);
            EXPECT_TRUE(server.output().contains(QStringLiteral("conexão cortada após 0.3 s")));
            continue;
        }

        // Stalled: the connection stays, the bytes stop.
        ASSERT_TRUE(test::waitUntil([&] { return server.output().contains(QStringLiteral("transmissão parada")); }));
        EXPECT_GE(stream->opened.elapsed(), 300);
        test::processEvents(300); // what was under way arrives
        // Taken after the pause above, so that bytes already on their way are not mistaken for a
        // stream that goes on.
        const qsizetype stalledAt = stream->received.size();
        EXPECT_GT(stalledAt, 0);
        test::processEvents(700);
        // 700 ms without a single new byte, while the next check shows that the connection is
        // still open.
        EXPECT_EQ(stream->received.size(), stalledAt);
        EXPECT_FALSE(stream->reply->isFinished());

        // Cleared, the same connection goes on.
        ASSERT_EQ(setFaults("clear=1"), 200);
        // Growth on the same reply shows that the stream resumes without a new request. The other
        // condition ends the wait early if the connection is closed instead.
        ASSERT_TRUE(test::waitUntil([&] { return stream->received.size() > stalledAt || stream->reply->isFinished(); }));
        EXPECT_FALSE(stream->reply->isFinished());
        stream->reply->abort();

        // A stalled stream whose client goes ends at once.
        ASSERT_EQ(setFaults("fault=" + enc(fault)), 200);
        auto second = openStream(nam, server.url(streamPath("live", QByteArray::number(channels[1]["stream_id"].get<qint64>()))));
        // The output is kept from the start, so the first stream's message is still in it and the
        // second stream brings the count to 2.
        ASSERT_TRUE(test::waitUntil([&] { return server.output().count(QStringLiteral("transmissão parada após")) == 2; }));
        second->reply->abort();
        // While stalled, the server sends nothing that could fail, so it has to notice the
        // client's leaving in another way.
        EXPECT_TRUE(test::waitUntil([&] { return server.output().contains(QStringLiteral("Transmissão parada encerrada")); }));
    }
}

// Checks a timed outage on the whole server, on the panel API and on the media route. For each,
// one address must fail while it lasts and another must go on answering.
TEST_F(DevServerTest, DownResetsEveryRequestOnItsRouteForItsTimeThenServesAgain)
{
    START_SERVER(server, {QStringLiteral("--hls-channel")});
    // A segment and not a live stream, because it has an end: get() waits for the whole answer.
    const QByteArray segment = streamPath("live", "9001/0.ts");
    struct Case {
        const char *fault;
        QByteArray refused;
        QByteArray untouched;
    };
    // Even "*" leaves the faults page reachable, so that an outage can still be looked at and
    // lifted.
    const Case cases[] = {
        {"*=down:0.5", "/health", "/admin/faults?token=" + enc(server.token())},
        {"/player_api.php=down:0.5", apiPath("get_user_info"), "/health"},
        {"/live=down:0.5", segment, "/health"},
    };
    // Nothing means that an answer arrived; during the outage a transport error is expected.
    auto failure = [&](const QByteArray &path) -> std::optional<HttpError::Kind> {
        try {
            get(server, path);
        } catch (const HttpError &e) {
            return e.kind();
        }
        return std::nullopt;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Shows that the address works beforehand, so the failure that follows is due to the
        // fault.
        EXPECT_EQ(get(server, c.refused).status, 200);
        QElapsedTimer since;
        // Started before the fault is set, so the time measured at the end includes the full half
        // second of the outage.
        since.start();
        // clear=1 in the same form replaces the fault of the round before.
        ASSERT_EQ(rawPost(server, "/admin/faults", "application/x-www-form-urlencoded",
                          "clear=1&fault=" + enc(QString::fromLatin1(c.fault)) + "&token=" + enc(server.token()))
                      .status,
                  200);
        EXPECT_EQ(failure(c.refused), HttpError::Kind::Transport);
        EXPECT_EQ(get(server, c.untouched).status, 200);
        // Back once its time is over.
        ASSERT_TRUE(test::waitUntil([&] {
            // Asks again until an answer comes, with 50 ms of event processing between the
            // attempts.
            if (!failure(c.refused))
                return true;
            test::processEvents(50);
            return false;
        }));
        // An answer before 500 ms would mean that the outage ended too soon.
        EXPECT_GE(since.elapsed(), 500);
        EXPECT_EQ(get(server, c.refused).status, 200);
    }
    EXPECT_TRUE(server.output().contains(QStringLiteral("servidor fora do ar")));
}

// Follows the HLS channel as a player does: playlist, segment names, the segments themselves. Then
// one of its two addresses is frozen to show that its window stands still while the other moves
// on, and that clearing the fault lets it catch up.
TEST_F(DevServerTest, HlsChannelsPlaylistMovesWithTimeOverSegmentsThatFollowOneAnother)
{
    START_SERVER(server, {QStringLiteral("--hls-channel")});
    const Json channels = api(server, "get_live_streams");
    // The extra channel comes last in the list, after eight others.
    ASSERT_EQ(channels.size(), 9u);
    EXPECT_EQ(channels.back()["name"], "Zelmora HLS Ao Vivo");
    EXPECT_EQ(channels.back()["stream_id"], 9001);
    EXPECT_EQ(channels.front()["stream_id"], 1001) << "the other channels keep their ids";
    EXPECT_EQ(api(server, "get_short_epg", "&stream_id=9001&limit=2")["epg_listings"].size(), 2u);

    const QByteArray playlistPath = streamPath("live", "9001");
    auto playlist = [&](const QByteArray &path) {
        const HttpResponse r = get(server, path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), QByteArray("application/vnd.apple.mpegurl"));
        return r.body();
    };
    const QString first = playlist(playlistPath);
    EXPECT_TRUE(first.startsWith(QStringLiteral("#EXTM3U\n")));
    // Without an end tag a player treats the playlist as live and keeps loading it again.
    EXPECT_FALSE(first.contains(QStringLiteral("#EXT-X-ENDLIST")));
    EXPECT_EQ(playlistNumber(first, QStringLiteral("#EXT-X-TARGETDURATION")), 2);
    const qint64 sequence = playlistNumber(first, QStringLiteral("#EXT-X-MEDIA-SEQUENCE"));
    ASSERT_GE(sequence, 0);
    const QStringList uris = playlistUris(first);
    // Five segments of at most 2 s each: the window covers about ten seconds.
    ASSERT_EQ(uris.size(), 5);
    // The names continue from the media sequence: at 100 they run from 9001/100.ts to 9001/104.ts.
    // They are relative, so resolved against the playlist's address they keep the user and
    // password in the path.
    for (qsizetype i = 0; i < uris.size(); ++i)
        EXPECT_EQ(uris[i], QStringLiteral("9001/%1.ts").arg(sequence + i));
    // The playlist is also found with its extension, and both addresses follow the same clock.
    const qint64 again = playlistNumber(playlist(streamPath("live", "9001.m3u8")), QStringLiteral("#EXT-X-MEDIA-SEQUENCE"));
    EXPECT_TRUE(again == sequence || again == sequence + 1) << again; // a 2-second boundary may fall between

    // Neighbouring segments: transport streams whose clocks follow on.
    std::vector<qint64> previous;
    for (qsizetype i = 0; i < 2; ++i) {
        const HttpResponse r = get(server, streamPath("live", "9001/" + QByteArray::number(sequence + i) + ".ts"));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), QByteArray("video/mp2t"));
        bool synced = false;
        const auto pts = videoPts(bytes(r), synced);
        EXPECT_TRUE(synced);
        ASSERT_GE(pts.size(), 40u);
        if (!previous.empty()) {
            EXPECT_GT(pts.front(), previous.back());
            // The first frame of the next segment comes after the last one of this segment, by
            // less than 90000 / 5 = 18000 ticks, which is 0.2 s.
            EXPECT_LT(pts.front() - previous.back(), 90000 / 5);
        }
        previous = pts;
    }
    // A segment far ahead of the window does not exist yet.
    EXPECT_EQ(get(server, streamPath("live", "9001/" + QByteArray::number(sequence + 1000) + ".ts")).status, 404);

    // Frozen on one of its addresses: that one keeps its window while the
    // other moves on.
    const QString frozenRoute = QStringLiteral("/live/") + kUser + QLatin1Char('/') + kPassword + QStringLiteral("/9001.m3u8=freeze");
    // The route is written with the password in plain form, slash included, and is encoded once as
    // a form value.
    ASSERT_EQ(rawPost(server, "/admin/faults", "application/x-www-form-urlencoded",
                      "fault=" + enc(frozenRoute) + "&token=" + enc(server.token()))
                  .status,
              200);
    const QString frozen = playlist(streamPath("live", "9001.m3u8"));
    const qint64 frozenAt = playlistNumber(frozen, QStringLiteral("#EXT-X-MEDIA-SEQUENCE"));
    qint64 moving = -1;
    ASSERT_TRUE(test::waitUntil([&] {
        // Asks the address that is not frozen until its number has passed the frozen one; a
        // segment lasts 2 s, so this may need several tries.
        moving = playlistNumber(playlist(playlistPath), QStringLiteral("#EXT-X-MEDIA-SEQUENCE"));
        if (moving > frozenAt)
            return true;
        test::processEvents(100);
        return false;
    }));
    EXPECT_GT(moving, sequence);
    // The whole text must be equal, not only the sequence number.
    EXPECT_EQ(playlist(streamPath("live", "9001.m3u8")), frozen);
    EXPECT_TRUE(playlist(streamPath("live", "9001.m3u8")).startsWith(QStringLiteral("#EXTM3U")));

    ASSERT_EQ(rawPost(server, "/admin/faults", "application/x-www-form-urlencoded", "clear=1&token=" + enc(server.token())).status, 200);
    // After clearing, the number must have caught up with the other address, not go on from where
    // it was frozen.
    EXPECT_GE(playlistNumber(playlist(streamPath("live", "9001.m3u8")), QStringLiteral("#EXT-X-MEDIA-SEQUENCE")), moving);
}

namespace {

// The bytes of a whole gzip stream; nothing when it is damaged or cut short.
std::optional<QByteArray> gunzipped(const QByteArray &gz)
{
    z_stream z{};
    // 15 selects the largest window, 32 KB, and adding 16 makes zlib accept the gzip format only,
    // so a plain zlib stream is an error.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    // zlib's input pointer is not const by default, but inflate only reads through it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    z.avail_in = uInt(gz.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    // Goes on while there is progress. When the input runs out before the end, inflate returns an
    // error code instead of Z_OK, so a stream that was cut does not loop for ever.
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        // avail_out is what is left free: with 1000 left of 65536, 64536 bytes are appended.
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    // The stream must have reached its end, with no bytes left over behind it.
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    // Called before the result is built, so zlib's memory is released in the failing cases too.
    inflateEnd(&z);
    return whole ? std::optional<QByteArray>(out) : std::nullopt;
}

const char *const kHttpDateFormat = "ddd, dd MMM yyyy hh:mm:ss 'GMT'";

// Qt reads 'GMT' here as fixed text and takes the time as local. Date and time are therefore put
// together again as UTC; otherwise the result would depend on the machine's time zone. Text in
// another form gives -1.
qint64 httpDateSeconds(const QByteArray &text)
{
    const QDateTime read = QLocale::c().toDateTime(QString::fromLatin1(text), QLatin1String(kHttpDateFormat));
    return read.isValid() ? QDateTime(read.date(), read.time(), QTimeZone::utc()).toSecsSinceEpoch() : -1;
}

// The reverse of httpDateSeconds: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The C locale keeps day
// and month names in English.
QByteArray httpDate(qint64 seconds)
{
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()), QLatin1String(kHttpDateFormat)).toLatin1();
}

// "YYYYMMDDhhmmss +0000"; -1 for another form.
qint64 xmltvSeconds(const QString &text)
{
    // 14 digits and the 6 characters of " +0000" make 20. Other offsets are refused and not
    // converted, as the generated guide is expected in UTC.
    if (text.size() != 20 || !text.endsWith(QStringLiteral(" +0000")))
        return -1;
    // "20270103200700 +0000" is split into 20270103 and 200700, that is 20:07:00.
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8, 6), QStringLiteral("hhmmss"));
    return date.isValid() && time.isValid() ? QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch() : -1;
}

struct GuideProgramme {
    qint64 start = 0;
    qint64 stop = 0;
    QString title;
    QString description;
    QString category;
};
struct GuideChannel {
    QString name;
    QString icon;
    std::vector<GuideProgramme> programmes;
};
// An XMLTV document read with Qt's XML reader: its channels by id, each with
// its programmes in document order.
struct ParsedGuide {
    QString generator;
    std::map<QString, GuideChannel> channels;
    int strayProgrammes = 0; // for a channel the document does not list
    QString error;
};

// Goes through the document once and keeps track of where it is: channel points to the entry being
// filled, programme holds a value between the start and end tags of a programme. Finished
// programmes are attached to their channel by id.
ParsedGuide parseGuide(const QByteArray &xml)
{
    ParsedGuide guide;
    QXmlStreamReader reader(xml);
    // Points into the map. Entries of a std::map stay in place when others are added, so later
    // channels do not disturb it.
    GuideChannel *channel = nullptr;
    std::optional<GuideProgramme> programme;
    QString programmeChannel;
    while (!reader.atEnd()) {
        reader.readNext();
        // A programme is stored at its end tag, when its title and other texts have been read. The
        // channel must already have been listed by then; otherwise the programme counts as stray.
        if (reader.isEndElement() && reader.name() == QLatin1String("programme") && programme) {
            if (const auto it = guide.channels.find(programmeChannel); it != guide.channels.end())
                it->second.programmes.push_back(*programme);
            else
                ++guide.strayProgrammes;
            programme.reset();
        }
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("tv")) {
            guide.generator = attributes.value(QLatin1String("generator-info-name")).toString();
        } else if (name == QLatin1String("channel")) {
            // Creates the entry, so a channel without programmes is still counted. A second
            // element with the same id would fill the same entry.
            channel = &guide.channels[attributes.value(QLatin1String("id")).toString()];
        } else if (name == QLatin1String("display-name") && channel) {
            // Also moves the reader to the end tag of this element.
            channel->name = reader.readElementText();
        } else if (name == QLatin1String("icon") && channel && !programme) {
            channel->icon = attributes.value(QLatin1String("src")).toString();
        } else if (name == QLatin1String("programme")) {
            // Channels are over once a programme starts, so nothing inside a programme can change
            // a channel's name or icon.
            channel = nullptr;
            programme = GuideProgramme{xmltvSeconds(attributes.value(QLatin1String("start")).toString()),
                                       xmltvSeconds(attributes.value(QLatin1String("stop")).toString()),
                                       {}, {}, {}};
            programmeChannel = attributes.value(QLatin1String("channel")).toString();
        } else if (programme && attributes.value(QLatin1String("lang")) == QLatin1String("pt")) {
            // Only elements marked as Portuguese get this far. One with another name leaves the
            // pointer null and its text is skipped.
            QString *field = name == QLatin1String("title")      ? &programme->title
                             : name == QLatin1String("desc")     ? &programme->description
                             : name == QLatin1String("category") ? &programme->category
                                                                 : nullptr;
            if (field)
                *field = reader.readElementText();
        }
    }
    // What was read before the error is kept; a test has to look at error first.
    if (reader.hasError())
        guide.error = reader.errorString();
    return guide;
}

// One answer of /xmltv.php with its bytes as sent: the client names its own
// Accept-Encoding (identity unless told), so nothing is decoded on the way.
struct GuideAnswer {
    int status = 0;
    QByteArray body;
    QByteArray type;
    QByteArray encoding;
    QByteArray etag;
    QByteArray lastModified;
};

QByteArray guidePath(const QString &user = kUser, const QString &password = kPassword)
{
    return "/xmltv.php?username=" + enc(user) + "&password=" + enc(password);
}

GuideAnswer fetchGuide(const DevServerProcess &s, const HttpHeaders &headers = {}, const QByteArray &path = guidePath(),
                       const QByteArray &method = "GET")
{
    QNetworkAccessManager nam;
    QNetworkRequest request(s.url(path));
    // With this header set by hand, Qt leaves the body as it was sent. It is set before the
    // caller's headers, so a case can put its own value in its place.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(method == "HEAD" ? nam.head(request) : nam.get(request));
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Content-Type"), reply->rawHeader("Content-Encoding"), reply->rawHeader("ETag"),
            reply->rawHeader("Last-Modified")};
}

} // namespace

// Compares three views of the same programmes: the XML document, the channel list and the table
// for each channel. The stored catalogue is edited between two servers, to bring in a channel
// without a guide id and names that need escaping.
TEST_F(DevServerTest, FullGuideListsTheLiveChannelsWithTheProgrammesOfTheirTables)
{
    // The demo catalogue, with one channel left without a guide id and one
    // whose name and id need escaping.
    QTemporaryDir data;
    { START_SERVER(generated, {}, data.path()); }
    // Written by the server in the block above, which has stopped by now, so the file can be
    // changed without interference.
    QFile file(data.filePath(QStringLiteral("catalogue.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Json catalogue = Json::parse(file.readAll().toStdString());
    file.close();
    Json &stored = catalogue["channels"];
    ASSERT_GE(stored.size(), 3u);
    // Without an id a channel cannot be named in the guide, so it has to be left out of the
    // document.
    stored[1]["epg_channel_id"] = "";
    stored[2]["name"] = "Canal <A> & \"B\"";
    stored[2]["epg_channel_id"] = "canal&\"b\".br";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(catalogue.dump()));
    file.close();

    START_SERVER(server, {}, data.path());
    const GuideAnswer answer = fetchGuide(server);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.type, QByteArray("application/xml; charset=utf-8"));
    EXPECT_TRUE(answer.encoding.isEmpty());
    EXPECT_TRUE(answer.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                                       "<tv generator-info-name=\"zelmora-devserver\">"))
        << answer.body.left(200).constData();
    // Checked on the raw text, since the parser below undoes the escaping.
    EXPECT_TRUE(answer.body.contains("Canal &lt;A&gt; &amp; &quot;B&quot;</display-name>"));
    EXPECT_TRUE(answer.body.contains("channel=\"canal&amp;&quot;b&quot;.br\""));

    const ParsedGuide guide = parseGuide(answer.body);
    ASSERT_TRUE(guide.error.isEmpty()) << guide.error.toStdString();
    EXPECT_EQ(guide.generator, QStringLiteral("zelmora-devserver"));
    // No programme may refer to a channel that is not listed, including the one whose id was
    // emptied.
    EXPECT_EQ(guide.strayProgrammes, 0);

    std::map<std::string, std::string> categoryNames;
    for (const Json &category : api(server, "get_live_categories"))
        categoryNames[category["category_id"]] = category["category_name"];
    auto decode = [](const Json &field) {
        return QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(field.get<std::string>())));
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::size_t listed = 0;
    for (const Json &live : api(server, "get_live_streams")) {
        const QString id = QString::fromStdString(live["epg_channel_id"].get<std::string>());
        SCOPED_TRACE(id.toStdString());
        if (id.isEmpty()) {
            // Only the channel changed above may lack an id.
            EXPECT_EQ(live["stream_id"], stored[1]["stream_id"]);
            continue;
        }
        ++listed;
        const auto it = guide.channels.find(id);
        ASSERT_NE(it, guide.channels.end());
        const GuideChannel &channel = it->second;
        EXPECT_EQ(channel.name.toStdString(), live["name"].get<std::string>());
        EXPECT_EQ(channel.icon.toStdString(), live["stream_icon"].get<std::string>());
        EXPECT_TRUE(channel.icon.startsWith(server.base()));

        // Back to back from a day ago to a week ahead, in the channel's category.
        const auto &programmes = channel.programmes;
        ASSERT_FALSE(programmes.empty());
        // 86400 is one day in seconds, so the programmes must reach from at least a day back to at
        // least seven days ahead.
        EXPECT_LE(programmes.front().start, now - 86400);
        EXPECT_GE(programmes.back().stop, now + 7 * 86400);
        for (std::size_t i = 0; i < programmes.size(); ++i) {
            EXPECT_LT(programmes[i].start, programmes[i].stop);
            if (i > 0) {
                EXPECT_EQ(programmes[i].start, programmes[i - 1].stop);
            }
            EXPECT_FALSE(programmes[i].title.isEmpty());
            EXPECT_EQ(programmes[i].category.toStdString(), categoryNames[live["category_id"]]);
        }

        // The table's programmes, hours back and ahead, are the document's.
        const QByteArray streamId = QByteArray::number(live["stream_id"].get<qint64>());
        const Json table = api(server, "get_simple_data_table", "&stream_id=" + streamId)["epg_listings"];
        ASSERT_FALSE(table.empty());
        for (const Json &entry : table) {
            const qint64 start = entry["start_timestamp"];
            // Programmes are matched by their start, which is unique within a channel because they
            // follow one another. Then the stop time and the texts are compared, with the table's
            // base64 undone first.
            const auto same = std::find_if(programmes.begin(), programmes.end(),
                                           [&](const GuideProgramme &p) { return p.start == start; });
            ASSERT_NE(same, programmes.end()) << entry.dump();
            EXPECT_EQ(same->stop, entry["stop_timestamp"].get<qint64>());
            EXPECT_EQ(same->title, decode(entry["title"]));
            EXPECT_EQ(same->description, decode(entry["description"]));
        }
    }
    // Together the two counts show that the document lists the channels with an id and no others:
    // all the stored ones less the one that was emptied.
    EXPECT_EQ(guide.channels.size(), listed);
    EXPECT_EQ(listed, stored.size() - 1);

    // The icons are this server's pictures.
    const QString icon = guide.channels.begin()->second.icon;
    EXPECT_EQ(get(server, icon.mid(server.base().size()).toUtf8()).status, 200);
}

// Asks for the guide with various request headers and compares each answer with one plain answer
// taken first. The tag and date of that answer are what the conditional cases send back.
TEST_F(DevServerTest, FullGuideComesGzippedWhenAcceptedAndAnswersNotModifiedToItsValidators)
{
    START_SERVER(server);
    // None stands for answers that must have an empty body: 304, and anything asked with HEAD.
    enum class Body { Plain, Gzip, None };
    struct Case {
        const char *name;
        HttpHeaders headers;
        int status;
        Body body;
        QByteArray path = guidePath();
        QByteArray method = "GET";
    };
    // Filled in from the plain answer: its tag and its date.
    QByteArray etag;
    QByteArray lastModified;
    qint64 modified = 0;
    // A function and not a fixed table, because etag, lastModified and modified change when the
    // run is repeated. A refused gzip has q=0. Where both validators are sent the tag decides, so
    // a different tag gives 200 although the date alone would give 304.
    auto cases = [&] {
        return std::vector<Case>{
            {"plain", {}, 200, Body::Plain},
            {"gzip", {{"Accept-Encoding", "gzip"}}, 200, Body::Gzip},
            {"gzip among others", {{"Accept-Encoding", "deflate, gzip;q=0.8"}}, 200, Body::Gzip},
            {"gzip refused", {{"Accept-Encoding", "gzip;q=0, deflate"}}, 200, Body::Plain},
            {"head", {{"Accept-Encoding", "gzip"}}, 200, Body::None, guidePath(), "HEAD"},
            {"same tag", {{"If-None-Match", etag}}, 304, Body::None},
            {"same tag, gzip", {{"If-None-Match", etag}, {"Accept-Encoding", "gzip"}}, 304, Body::None},
            {"tag among others", {{"If-None-Match", "\"other\", " + etag}}, 304, Body::None},
            {"another tag, however recent the date",
             {{"If-None-Match", "\"other\""}, {"If-Modified-Since", lastModified}},
             200,
             Body::Plain},
            {"same date", {{"If-Modified-Since", lastModified}}, 304, Body::None},
            {"later date", {{"If-Modified-Since", httpDate(modified + 3600)}}, 304, Body::None},
            {"earlier date", {{"If-Modified-Since", httpDate(modified - 1)}}, 200, Body::Plain},
            {"not a date", {{"If-Modified-Since", "yesterday"}}, 200, Body::Plain},
            {"wrong password", {}, 401, Body::None, guidePath(kUser, QStringLiteral("wrong"))},
            {"wrong user", {}, 401, Body::None, guidePath(QStringLiteral("someone"), kPassword)},
            {"no credentials", {}, 401, Body::None, "/xmltv.php"},
        };
    };

    // The document changes when the hour does: a run that the hour cut in two
    // is run again.
    GuideAnswer plain;
    std::vector<GuideAnswer> answers;
    for (int run = 0; run < 2; ++run) {
        plain = fetchGuide(server);
        ASSERT_EQ(plain.status, 200);
        etag = plain.etag;
        lastModified = plain.lastModified;
        modified = httpDateSeconds(lastModified);
        // Drops the answers of a run that was cut in two, so that answers and cases keep the same
        // length and order.
        answers.clear();
        for (const Case &c : cases())
            answers.push_back(fetchGuide(server, c.headers, c.path, c.method));
        // The same tag before and after means that the document did not change while the cases
        // ran.
        if (fetchGuide(server).etag == etag)
            break;
    }

    // A strong tag; the date is the start of this hour.
    EXPECT_TRUE(etag.size() > 2 && etag.startsWith('"') && etag.endsWith('"')) << etag.constData();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Seconds since the epoch divide by 3600 exactly at a full hour in UTC.
    EXPECT_EQ(modified % 3600, 0) << lastModified.constData();
    // Two hours and not one, since a new hour may begin between the answer and the reading of the
    // clock.
    EXPECT_GT(modified, now - 2 * 3600);
    EXPECT_LE(modified, now);

    // Built again from the tag and date of the run that was kept, so each case stands beside its
    // own answer.
    const std::vector<Case> table = cases();
    ASSERT_EQ(answers.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Case &c = table[i];
        const GuideAnswer &a = answers[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a.status, c.status);
        // A refused login gives a short fixed text, and the tag and date are not checked for it.
        if (c.status == 401) {
            EXPECT_EQ(a.body, QByteArray("Acesso negado\n"));
            continue;
        }
        // Checked for 200, 304 and HEAD alike: the tag is the same whether the body goes out
        // plain, compressed or not at all.
        EXPECT_EQ(a.etag, etag);
        EXPECT_EQ(a.lastModified, lastModified);
        switch (c.body) {
        case Body::Plain:
            EXPECT_TRUE(a.encoding.isEmpty());
            // Compared inside EXPECT_TRUE, which keeps two whole guides out of the failure
            // message.
            EXPECT_TRUE(a.body == plain.body);
            break;
        case Body::Gzip:
            EXPECT_EQ(a.encoding, QByteArray("gzip"));
            // The guide repeats itself a lot, so compression has to bring it below a quarter of
            // its size.
            EXPECT_LT(a.body.size(), plain.body.size() / 4);
            EXPECT_TRUE(gunzipped(a.body) == plain.body);
            break;
        case Body::None:
            EXPECT_TRUE(a.body.isEmpty());
            break;
        }
    }
}

// Starts the server with a given guide and channel list in place of the generated ones, once with
// the guide as plain XML and once as a gzip file. Clients must see no difference between the two.
TEST_F(DevServerTest, GuideAndLiveFilesAreServedInsteadOfTheDemosAndTheirChannelsPlay)
{
    QTemporaryDir files;
    // Returns the full path, so a file can be written right where a case is listed.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Uses an offset of -0300, which xmltvSeconds would refuse. That does not matter here, because
    // the document is compared byte for byte and not parsed.
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n"
                                "  <channel id=\"a.br\"><display-name>Canal A &amp; Cia</display-name></channel>\n"
                                "  <programme start=\"20260101000000 -0300\" stop=\"20260101010000 -0300\" channel=\"a.br\">"
                                "<title lang=\"pt\">Sessão da Tarde</title></programme>\n</tv>\n";
    // Ids and categories as numbers and as strings, the slashes escaped the PHP way.
    const QByteArray live = R"([{"num":1,"name":"Canal A","stream_type":"live","stream_id":50001,)"
                            R"("stream_icon":"http:\/\/img.example\/a.png","epg_channel_id":"a.br","category_id":"7"},)"
                            R"({"num":2,"name":"Canal B","stream_type":"live","stream_id":"50002","epg_channel_id":null,"category_id":8},)"
                            R"({"num":3,"name":"Canal C","stream_type":"live","stream_id":50003,"epg_channel_id":"","category_id":"7"}])";
    const QString liveFile = write(QStringLiteral("live.json"), live);
    struct Case {
        QString file;
        bool stored; // the file is a gzip stream
    };
    const Case cases[] = {
        {write(QStringLiteral("guide.xml"), document), false},
        {write(QStringLiteral("guide.xml.gz"), test::gzipped(document)), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        START_SERVER(server, {QStringLiteral("--guide-file"), c.file, QStringLiteral("--live-file"), liveFile});
        QFile stored(c.file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The bytes on disk, for checking that a file which is already compressed is sent without
        // being compressed again.
        const QByteArray bytes = stored.readAll();

        const GuideAnswer plain = fetchGuide(server);
        EXPECT_EQ(plain.status, 200);
        EXPECT_TRUE(plain.encoding.isEmpty());
        EXPECT_EQ(plain.type, QByteArray("application/xml; charset=utf-8"));
        // For a client that did not ask for gzip, the server has to unpack the stored gzip file.
        EXPECT_EQ(plain.body, document);

        const GuideAnswer gzip = fetchGuide(server, {{"Accept-Encoding", "gzip, deflate"}});
        EXPECT_EQ(gzip.status, 200);
        EXPECT_EQ(gzip.encoding, QByteArray("gzip"));
        EXPECT_EQ(gunzipped(gzip.body), document);
        if (c.stored) {
            EXPECT_EQ(gzip.body, bytes) << "a gzip file goes out as it is";
        }

        // The file's own tag and date.
        ASSERT_FALSE(plain.etag.isEmpty());
        // Both forms carry one tag, so a client can check either copy with it.
        EXPECT_EQ(gzip.etag, plain.etag);
        // HTTP dates have whole seconds, so the file's time is compared in seconds.
        EXPECT_EQ(httpDateSeconds(plain.lastModified), QFileInfo(c.file).lastModified().toSecsSinceEpoch());
        EXPECT_EQ(fetchGuide(server, {{"If-None-Match", plain.etag}}).status, 304);
        EXPECT_EQ(fetchGuide(server, {{"If-Modified-Since", plain.lastModified}}).status, 304);
        EXPECT_EQ(fetchGuide(server, {}, guidePath(kUser, QStringLiteral("wrong"))).status, 401);

        // The live list: the file as it is, or its items of one category.
        EXPECT_EQ(get(server, apiPath("get_live_streams")).body().toUtf8(), live);
        // Uses dump() to keep the type visible: a number gives 50001, a string gives "50002" with
        // its quotes.
        auto ids = [&](const QByteArray &category) {
            std::vector<std::string> out;
            for (const Json &item : api(server, "get_live_streams", "&category_id=" + category))
                out.push_back(item["stream_id"].dump());
            return out;
        };
        EXPECT_EQ(ids("7"), (std::vector<std::string>{"50001", "50003"}));
        // The category is the number 8 in the file and the text 8 in the request; it has to match
        // all the same, and the item's own id stays a string.
        EXPECT_EQ(ids("8"), (std::vector<std::string>{"\"50002\""}));
        EXPECT_EQ(ids("1"), std::vector<std::string>{});
        // The file names no categories, so the list is made from the ids found in its items, each
        // with a name built from its number.
        EXPECT_EQ(api(server, "get_live_categories"),
                  Json::parse(R"([{"category_id":"7","category_name":"Categoria 7","parent_id":0},)"
                              R"({"category_id":"8","category_name":"Categoria 8","parent_id":0}])"));

        // Its channels play the live clip; an id it does not list is not there.
        EXPECT_EQ(get(server, streamPath("live", "50099.ts")).status, 404);
        QNetworkAccessManager nam;
        // This channel's id is a string in the file and must be found from the address as well.
        auto stream = openStream(nam, server.url(streamPath("live", "50002.ts")));
        ASSERT_TRUE(test::waitUntil([&] { return stream->received.size() >= 188 || stream->reply->isFinished(); }));
        EXPECT_EQ(stream->status(), 200);
        // 0x47 is the byte that starts a transport stream packet.
        EXPECT_EQ(stream->received.front(), '\x47');
        stream->reply->abort();
    }
}

// Faults in the given files must show at the start and not with the first request: the server ends
// with 1 and says which option and which file or problem it was.
TEST(DevServerStart, AGuideOrLiveFileThatCannotBeReadStopsTheStart)
{
    QTemporaryDir files;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    struct Case {
        QString option;
        QString file;
        // A part of the message that identifies the cause: the file's name where it does not
        // exist, otherwise what is wrong with it.
        QByteArray says;
    };
    // The inputs are a path that does not exist, a folder, a .gz name on plain text, valid JSON
    // that is not an array, and an array that breaks off.
    const Case cases[] = {
        {QStringLiteral("--guide-file"), files.filePath(QStringLiteral("missing.xml")), "missing.xml"},
        {QStringLiteral("--guide-file"), files.path(), "not a regular file"},
        {QStringLiteral("--guide-file"), write(QStringLiteral("plain.xml.gz"), "<tv/>"), "not a gzip file"},
        {QStringLiteral("--live-file"), files.filePath(QStringLiteral("missing.json")), "missing.json"},
        {QStringLiteral("--live-file"), write(QStringLiteral("object.json"), R"({"stream_id":1})"), "not a JSON array"},
        {QStringLiteral("--live-file"), write(QStringLiteral("cut.json"), R"([{"stream_id":)"), "not a JSON array"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A new data folder for each case, so nothing left by an earlier start can influence the
        // next.
        QTemporaryDir data;
        QProcess p;
        p.start(QStringLiteral(ZELMORA_DEVSERVER_BIN),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), data.path(),
                 QStringLiteral("--media-dir"), QStringLiteral(ZELMORA_TEST_MEDIA_DIR "/devserver"), c.option, c.file});
        // A server that started in spite of the file would still be running when the wait ends,
        // and the test would fail here.
        ASSERT_TRUE(p.waitForFinished(30'000));
        EXPECT_EQ(p.exitCode(), 1);
        const QByteArray error = p.readAllStandardError();
        // The option stands right after the program's name, which tells the user which of the two
        // files is meant.
        EXPECT_TRUE(error.startsWith("zelmora-devserver: " + c.option.toUtf8() + ": ")) << error.constData();
        EXPECT_TRUE(error.contains(c.says)) << error.constData();
    }
}
