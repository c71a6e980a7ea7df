/*
 * Runs the API client against a local HTTP server and checks both directions: the request that
 * arrived, and the value, exception text or log lines that came back. The base URL travels through
 * the process-wide EnvConfig, so a test picks its target by loading new text before the call.
 * Failures are provoked with real answers, with a route that never answers and with a port nobody
 * listens on. Time limits run on a scaled clock, which keeps the hanging cases short.
 */
#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/api_service.h"
#include "store_fixture.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

// Members are built in this order and destroyed in reverse, so the clock exists before the
// override that is given its address and outlives it.
struct ApiServiceTest : ::testing::Test {
    ScaledClock clock{0.1}; // real I/O: 10 s of product time is 1 s
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;

    // SetUp runs after the members are built, so the server can already name its address.
    void SetUp() override { EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl()); }
    // EnvConfig is static state; without the reset, the next test would inherit this server's
    // address.
    void TearDown() override { EnvConfig::reset(); }

    // Runs the task to its end and turns its exception into text. A call that succeeds gives a
    // marker that starts with none of the expected "Exception: " prefixes, so an unexpected
    // success fails the comparison.
    template <typename T>
    QString failureOf(QCoro::Task<T> task)
    {
        try {
            test::await(std::move(task));
        } catch (const std::exception &e) {
            return failureText(e);
        }
        return QStringLiteral("<no failure>");
    }
};

// Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope on
// return, so a connection to the returned address is refused.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

} // namespace

TEST_F(ApiServiceTest, RegisterSendsTheBodyAndHeadersAndReturnsTheAnswer)
{
    server.route(QStringLiteral("/api/device/register"),
                 FixtureResponse::json(R"({"success":true,"device_id":7,"security_code":"K3Y9AB","is_approved":false})"));
    const Json answer = test::await(ApiService::registerDevice("UNK-1", "Unknown Device", "Unknown Model"));
    EXPECT_EQ(answer["device_id"], 7);
    EXPECT_EQ(answer["security_code"], "K3Y9AB");

    // value(0) gives an empty record if no request arrived, so the checks below fail instead of
    // reading past the end.
    const auto rec = server.requestsTo(QStringLiteral("/api/device/register")).value(0);
    EXPECT_EQ(rec.method, QByteArray("POST"));
    EXPECT_EQ(rec.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(rec.header("User-Agent"), QByteArray("IPTV-App/1.0.0"));
    EXPECT_EQ(rec.header("Accept"), QByteArray("application/json"));
    const Json body = Json::parse(rec.body.toStdString());
    // ordered_json keeps members as they were parsed, so this list also pins the order in which
    // the client wrote them.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"mac_address", "device_name", "device_model", "timestamp", "device_info"}));
    EXPECT_EQ(body["mac_address"], "UNK-1");
    EXPECT_TRUE(body["timestamp"].is_number_integer());
    EXPECT_TRUE(body["device_info"].is_object());
}

TEST_F(ApiServiceTest, RegisterFailuresMapToTheirMessages)
{
    server.route(QStringLiteral("/created"), FixtureResponse::json("{}", 201));
    server.route(QStringLiteral("/notjson"), FixtureResponse::text("<html>oops</html>", "text/html"));
    server.route(QStringLiteral("/hang"), FixtureResponse::hang());

    struct Case {
        QString base;
        QString route;
        // Only a prefix, because the text after "Falha no registro: " is left open for the answer
        // that is not JSON.
        QString expected; // prefix of the failure's text form
    };
    const QString b = server.baseUrl();
    const Case cases[] = {
        {b, QStringLiteral("/created"), QStringLiteral("Exception: Falha no registro: Exception: Erro HTTP 201: {}")},
        {b, QStringLiteral("/notjson"), QStringLiteral("Exception: Falha no registro: ")},
        {b, QStringLiteral("/hang"), QStringLiteral("Exception: Servidor não respondeu. Tente novamente.")},
        {closedPortUrl(), QStringLiteral("/x"), QStringLiteral("Exception: Erro de conexão. Verifique sua internet.")},
    };
    for (const auto &c : cases) {
        // The register path is appended to the base, so route the base's path.
        server.route(c.route + QStringLiteral("/api/device/register"), FixtureResponse::json("{}"));
        // The route becomes part of the base: "/created" makes the client post to
        // "/created/api/device/register".
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + c.base + c.route);
        // The last branch covers "/hang" and also "/x", whose base points at the closed port, so
        // this server is never asked for it.
        server.route(c.route + QStringLiteral("/api/device/register"),
                     c.route == QLatin1String("/created")   ? FixtureResponse::json("{}", 201)
                     : c.route == QLatin1String("/notjson") ? FixtureResponse::text("<html>oops</html>", "text/html")
                                                            : FixtureResponse::hang());
        const QString failure = failureOf(ApiService::registerDevice("UNK-1", "n", "m"));
        EXPECT_TRUE(failure.startsWith(c.expected)) << failure.toStdString();
    }
}

TEST_F(ApiServiceTest, ApprovalAnswerIsReturnedUnchangedAndLoggedWithoutPassword)
{
    const QByteArray approved =
        R"({"success":true,"is_approved":true,"device_id":7,"xtream_config":{"server":"http://x.example:8080","username":"joao","password":"s3gr3d0!","playlist_type":"xtream"},"provider":{"provider_name":"Zel","primary_color":"#FF0000"}})";
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(approved));
    const Json answer = test::await(ApiService::checkApproval("UNK-1", "K3Y9AB"));
    EXPECT_EQ(answer, Json::parse(approved.toStdString()));
    EXPECT_EQ(answer.begin().key(), "success"); // member order kept
    EXPECT_TRUE(log.hasLine(QStringLiteral("✅ Dispositivo aprovado!")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3gr3d0!")));
    EXPECT_FALSE(ApiService::describeForLog(answer).contains(QStringLiteral("s3gr3d0!")));
    // The mask must be present as well, so leaving the password out of the log text altogether
    // would not pass.
    EXPECT_TRUE(ApiService::describeForLog(answer).contains(QStringLiteral("***********")));

    const auto rec = server.requestsTo(QStringLiteral("/api/device/check_approval")).value(0);
    EXPECT_EQ(Json::parse(rec.body.toStdString()), (Json{{"mac_address", "UNK-1"}, {"security_code", "K3Y9AB"}}));

    // The approval flag as the string "true" must come back as a string; the client does not turn
    // it into a boolean.
    server.route(QStringLiteral("/api/device/check_approval"),
                 FixtureResponse::json(R"({"success":true,"is_approved":"true"})"));
    EXPECT_EQ(test::await(ApiService::checkApproval("UNK-1", "K3Y9AB"))["is_approved"], "true");
}

TEST_F(ApiServiceTest, ApprovalFailuresMapToTheirMessages)
{
    struct Case {
        FixtureResponse response;
        QString expected;
    };
    // An array is valid JSON but not an object, so "[1,2]" gets the same message as HTML. A 404
    // keeps its status and body in the text.
    const Case cases[] = {
        {FixtureResponse::text("bad", "text/plain", 404), QStringLiteral("Exception: Falha na verificação: Exception: Erro 404: bad")},
        {FixtureResponse::text("<html/>", "text/html"), QStringLiteral("Exception: Resposta do servidor em formato inválido")},
        {FixtureResponse::json("[1,2]"), QStringLiteral("Exception: Resposta do servidor em formato inválido")},
        {FixtureResponse::hang(), QStringLiteral("Exception: Timeout - Servidor não respondeu")},
    };
    for (const auto &c : cases) {
        server.route(QStringLiteral("/api/device/check_approval"), c.response);
        EXPECT_EQ(failureOf(ApiService::checkApproval("UNK-1", "C")), c.expected);
    }
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + closedPortUrl());
    const QString refused = failureOf(ApiService::checkApproval("UNK-1", "C"));
    // Only the start is fixed, since the rest describes the network error; the exception's class
    // name must not show in it.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Exception: Erro de conexão: "))) << refused.toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("SocketException")));
}

TEST_F(ApiServiceTest, BaseUrlIsTakenAsWrittenOrTheDefault)
{
    // The trailing slash is kept, so appending "/health" gives "//health" in the logged address.
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl() + QStringLiteral("/"));
    test::await(ApiService::testConnection());
    EXPECT_TRUE(log.hasLine(QStringLiteral("🔍 Testando conexão: %1//health").arg(server.baseUrl())));
    EXPECT_TRUE(log.hasLine(QStringLiteral("🌐 URL da API carregada: ") + server.baseUrl() + QStringLiteral("/")));

    // The default must hold in two states: settings loaded without the key, and, after the reset
    // below, no settings at all.
    EnvConfig::loadFromText(QStringLiteral("OTHER=1"));
    EXPECT_EQ(ApiService::baseUrl(), QString::fromLatin1(ApiService::kDefaultBaseUrl));
    EnvConfig::reset();
    EXPECT_EQ(ApiService::baseUrl(), QString::fromLatin1(ApiService::kDefaultBaseUrl));
}

TEST_F(ApiServiceTest, TestConnectionAndProbeNeverFail)
{
    EXPECT_FALSE(test::await(ApiService::testConnection())); // 404: no /health
    server.route(QStringLiteral("/health"), FixtureResponse::json(R"({"status":"ok"})"));
    EXPECT_TRUE(test::await(ApiService::testConnection()));

    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + closedPortUrl());
    EXPECT_FALSE(test::await(ApiService::testConnection()));
    // Drops the lines of the earlier calls, so the count below belongs to the probe alone.
    log.clear();
    test::await(ApiService::debugEndpoints());
    // Five lines show that the probe goes on to the remaining endpoints after one is refused.
    EXPECT_EQ(log.text().count(QStringLiteral("→ ERRO: SocketException")), 5);

    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
    // With "/" hanging, the probe must time out there and still report the others: "/health" is
    // routed above and gives 200, "/api/health" has no route and gives 404. The 5000 ms in the
    // message are product time, about half a second here.
    server.route(QStringLiteral("/"), FixtureResponse::hang());
    log.clear();
    test::await(ApiService::debugEndpoints());
    EXPECT_TRUE(log.hasLine(server.baseUrl().prepend(QStringLiteral("🔍 ")) + QStringLiteral("/ → ERRO: TimeoutException: No answer within 5000 ms")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("🔍 %1/health → 200").arg(server.baseUrl())));
    EXPECT_TRUE(log.hasLine(QStringLiteral("🔍 %1/api/health → 404").arg(server.baseUrl())));
}
