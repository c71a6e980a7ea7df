/*
 * Checks which screen the app opens at start, decided from the stored device record, the
 * management server's approval answer and the Xtream account. A test may store a record with
 * registerDevice() and set the approval route, then calls decide(), which runs the check on a new
 * MyApp; the screen, the record or the log is then compared. The approval answer carries the
 * fixture's own address as the Xtream server, so both stages of the check end at one loopback
 * server. The last test needs none of this and compares plain error texts.
 */
#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "core/http_client.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "my_app.h"
#include "services/device_service.h"
#include "store_fixture.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

// One loopback server playing both the management server and the Xtream server.
struct RootRoutingTest : ::testing::Test {
    ScaledClock clock{0.1}; // 15 s of product time is 1.5 s
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;
    // Read by the route's handler at each request, so a test changes later answers by assigning to
    // this member or to userInfo, without setting the route again.
    FixtureResponse liveCategories = FixtureResponse::json(R"([{"category_id":"1","category_name":"Esportes"}])");
    FixtureResponse userInfo = FixtureResponse::json(
        R"({"user_info":{"username":"joao","status":"Active","max_connections":"2","auth":1},"server_info":{}})");

    void SetUp() override
    {
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
        server.route(QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &r) {
            const QString action = r.queryValue(QStringLiteral("action"));
            if (action == QLatin1String("get_live_categories"))
                return liveCategories;
            if (action == QLatin1String("get_user_info"))
                return userInfo;
            return FixtureResponse::json("[]");
        });
    }
    // The settings are loaded through a static call and would outlast the fixture, leaving the
    // next test with the address of a server that is gone.
    void TearDown() override { EnvConfig::reset(); }

    // The id 42 differs from the 7 that registerDevice() stores, so a record shows whether the
    // server's id was written to it.
    QByteArray approval(bool approved, const QString &password = QStringLiteral("p@ss w0rd")) const
    {
        Json a{{"success", true},
               {"is_approved", approved},
               {"device_id", 42},
               {"xtream_config",
                {{"server", server.baseUrl().toStdString()}, {"username", "joao"}, {"password", password.toStdString()}}}};
        return QByteArray::fromStdString(a.dump());
    }
    void registerDevice(bool approved)
    {
        DeviceService::saveDeviceData(
            Json{{"device_id", "UNK-1"}, {"device_db_id", 7}, {"security_code", "AB12CD"}, {"approved", approved}});
    }
    // An await that ends without a value is read as the registration screen, so the tests that
    // expect registration also look at the log, the requests or the stored record.
    MyApp::Screen decide()
    {
        MyApp app;
        return test::await(app.checkDeviceStatus()).value_or(MyApp::Screen::registration());
    }
};

} // namespace

TEST_F(RootRoutingTest, FreshInstallationGoesToRegistrationWithoutNetwork)
{
    EXPECT_EQ(decide().kind, MyApp::Screen::Kind::Registration);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.hasLine(QStringLiteral("📝 Dispositivo não registrado - Redirecionando para registro")));
}

TEST_F(RootRoutingTest, PendingDeviceApprovedByServerOpensPlayerAndRecordsApproval)
{
    registerDevice(false);
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(approval(true)));
    const MyApp::Screen s = decide();
    ASSERT_EQ(s.kind, MyApp::Screen::Kind::Player);
    EXPECT_EQ(s.approvalData, Json::parse(approval(true).toStdString()));
    // The whole record is compared: device_db_id goes from 7 to 42 and approved from false to
    // true, while the other two fields stay as they were.
    EXPECT_EQ(DeviceService::loadDeviceData(),
              (Json{{"device_id", "UNK-1"}, {"device_db_id", 42}, {"security_code", "AB12CD"}, {"approved", true}}));
    EXPECT_TRUE(log.hasLine(QStringLiteral("⏳ Dispositivo registrado mas aguardando aprovação")));
    // The mask is longer than the nine characters of the password, so it does not follow the
    // password's length.
    EXPECT_TRUE(log.hasLine(QStringLiteral("🔑 Senha: ************")));
    EXPECT_FALSE(log.contains(QStringLiteral("p@ss w0rd")));
    EXPECT_TRUE(log.contains(QStringLiteral("joao | Status: Active | Conexões máximas: 2")));
}

TEST_F(RootRoutingTest, ApprovedRecordFollowsTheServer)
{
    struct Case {
        const char *name;
        std::optional<FixtureResponse> answer; // nullopt: server unreachable
        MyApp::Screen::Kind expected;
        bool recordApprovedAfter;
    };
    // A readable answer that does not grant approval with a boolean true clears the stored
    // approval; the text "true" does not count. A 500 or an unreachable server leads to
    // registration too but leaves the record approved, so a passing outage does not cost the
    // device its approval.
    const Case cases[] = {
        {"still approved", FixtureResponse::json(approval(true)), MyApp::Screen::Kind::Player, true},
        {"no longer approved", FixtureResponse::json(approval(false)), MyApp::Screen::Kind::Registration, false},
        {"approval as text", FixtureResponse::json(R"({"success":true,"is_approved":"true"})"),
         MyApp::Screen::Kind::Registration, false},
        {"server error", FixtureResponse::json("{}", 500), MyApp::Screen::Kind::Registration, true},
        {"unreachable", std::nullopt, MyApp::Screen::Kind::Registration, true},
    };
    for (const auto &c : cases) {
        // Each case starts from a new approved record, since the one before may have cleared the
        // approval.
        store->clear();
        registerDevice(true);
        if (c.answer) {
            EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
            server.route(QStringLiteral("/api/device/check_approval"), *c.answer);
        } else {
            // Port 0 lets the system pick a free port. The probe closes at the end of this block,
            // before decide() runs, so the address points at a port that has just been given up.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=http://127.0.0.1:%1").arg(probe.serverPort()));
        }
        EXPECT_EQ(decide().kind, c.expected) << c.name;
        EXPECT_EQ(DeviceService::isDeviceApproved(), c.recordApprovedAfter) << c.name;
        EXPECT_TRUE(DeviceService::isDeviceRegistered()) << c.name;
    }
}

TEST_F(RootRoutingTest, AccountGateRejectsIncompleteOrSilentAccounts)
{
    registerDevice(true);
    struct Case {
        QByteArray answer;
        QString logged;
    };
    // Both answers start from an approved one and change a single field, so the refusal follows
    // from the account settings and not from the approval.
    Json noPassword = Json::parse(approval(true).toStdString());
    noPassword["xtream_config"]["password"] = "";
    Json wrongType = Json::parse(approval(true).toStdString());
    wrongType["xtream_config"]["playlist_type"] = "m3u";
    const Case cases[] = {
        {QByteArray::fromStdString(noPassword.dump()),
         QStringLiteral("Exception: Falha na inicialização do serviço de playlist: Exception: Senha não fornecida")},
        {QByteArray::fromStdString(wrongType.dump()), QStringLiteral("Tipo de playlist não suportado: m3u")},
    };
    for (const auto &c : cases) {
        log.clear();
        server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(c.answer));
        EXPECT_EQ(decide().kind, MyApp::Screen::Kind::Registration);
        EXPECT_TRUE(log.contains(c.logged)) << log.text().toStdString();
    }

    // An Xtream server slower than 15 s counts as unreachable.
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(approval(true)));
    liveCategories = FixtureResponse::hang();
    log.clear();
    EXPECT_EQ(decide().kind, MyApp::Screen::Kind::Registration);
    EXPECT_TRUE(log.hasLine(QStringLiteral("⏰ Timeout na conexão com o servidor")) ||
                log.contains(QStringLiteral("Não foi possível estabelecer conexão com o servidor Xtream")));

    // Account information that never comes does not stop the main screen.
    liveCategories = FixtureResponse::json("[]");
    // An empty category list is enough for the account to count as reachable; only the account
    // query hangs now, and the player screen opens without its answer.
    userInfo = FixtureResponse::hang();
    EXPECT_EQ(decide().kind, MyApp::Screen::Kind::Player);
    // The query itself goes on until its own limit: the test ends once it
    // has, so that nothing of it is left waiting when the process exits.
    EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
}

TEST_F(RootRoutingTest, PlaylistTypeDefaultsToXtreamAndMasksKeepShortValues)
{
    registerDevice(true);
    Json a = Json::parse(approval(true).toStdString());
    a["xtream_config"].erase("playlist_type");
    // Three characters fit within the tail the mask keeps, so the name appears whole after the
    // asterisks.
    a["xtream_config"]["username"] = "ana";
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(QByteArray::fromStdString(a.dump())));
    EXPECT_EQ(decide().kind, MyApp::Screen::Kind::Player);
    EXPECT_TRUE(log.hasLine(QStringLiteral("📋 Tipo: xtream")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("👤 Usuário: ***ana")));
    // The last eight characters stay, here ple:8080, behind three asterisks that do not tell how
    // much was cut.
    EXPECT_EQ(MyApp::maskTail(QStringLiteral("http://server.example:8080"), 8), QStringLiteral("***ple:8080"));
    EXPECT_EQ(MyApp::maskTail(QString(), 8), QStringLiteral("N/A"));
}

TEST(FormatErrorMessage, FirstMatchingSubstringDecides)
{
    struct Case {
        QString text;
        QString expected;
    };
    const QString net = QStringLiteral("Problema de conexão com a internet. Verifique sua conexão e tente novamente.");
    const QString timeout = QStringLiteral("Tempo limite excedido. O servidor está demorando para responder.");
    const QString internal = QStringLiteral("Erro interno do servidor. Tente novamente mais tarde.");
    const QString playlist = QStringLiteral("Erro na configuração da playlist. Verifique as credenciais do servidor.");
    const QString unexpected = QStringLiteral("Ocorreu um erro inesperado: ");
    const QString hundred(100, QLatin1Char('a'));
    // Matching is by substring, in a fixed order and with regard to case. "Timeout and 404" is
    // decided by Timeout, 15001 counts as a server error because it contains 500, and xtream is
    // found while Xtream and timeout fall through to the unexpected text. That text keeps up to
    // 100 characters: 100 pass whole, 101 are cut to 100 and get three dots.
    const Case cases[] = {
        {QStringLiteral("SocketException: refused"), net},
        {QStringLiteral("Network is unreachable"), net},
        {QStringLiteral("Timeout and 404"), timeout},
        {QStringLiteral("code 401"), QStringLiteral("Erro de autenticação. Suas credenciais podem estar incorretas.")},
        {QStringLiteral("Not Found"), QStringLiteral("Servidor não encontrado. Verifique a URL do servidor.")},
        {QStringLiteral("id 15001"), internal},
        {QStringLiteral("xtream broke"), playlist},
        {QStringLiteral("Xtream broke"), unexpected + QStringLiteral("Xtream broke")},
        {QStringLiteral("timeout"), unexpected + QStringLiteral("timeout")},
        {QStringLiteral("bad device"), QStringLiteral("Erro no registro do dispositivo. Tente registrar novamente.")},
        {hundred, unexpected + hundred},
        {hundred + QLatin1Char('b'), unexpected + hundred + QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MyApp::formatErrorMessage(c.text), c.expected) << c.text.toStdString();
}
