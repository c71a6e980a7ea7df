/*
 * Drives the device registration screen's state through first registration, failed connections,
 * approval checks and a reset, with a loopback server answering and a temporary store keeping the
 * device record. The fixture points API_BASE_URL at that server before a test begins, and a test
 * changes a route or the address before the call that should meet it. Calls that can be awaited
 * are awaited; the others are followed until busy() falls. Results are read from the state, its
 * signals, the stored record and the recorded requests.
 */
#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "device_registration_screen.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "services/device_service.h"
#include "store_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

namespace {

// The clock is declared before the override that points to it, so it outlives it. The server's
// address has to be known before SetUp writes it to EnvConfig.
struct RegistrationTest : ::testing::Test {
    ScaledClock clock{0.1};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;

    void SetUp() override
    {
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
        // Default answers for a server that is up and accepts a new device as not yet approved. A
        // test that needs another answer sets the same path again.
        server.route(QStringLiteral("/health"), FixtureResponse::json(R"({"status":"ok"})"));
        server.route(QStringLiteral("/api/device/register"),
                     FixtureResponse::json(R"({"success":true,"device_id":12,"security_code":"K3Y9AB","is_approved":false})"));
    }
    // EnvConfig is shared by the whole process, so without the reset the next test would begin
    // with this server's address.
    void TearDown() override { EnvConfig::reset(); }

    void useUnreachableServer()
    {
        // Port 0 lets the system pick a free port. The probe closes when the function returns, so
        // the address left in EnvConfig has no listener and connections to it fail.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=http://127.0.0.1:%1").arg(probe.serverPort()));
    }
    static bool idle(DeviceRegistrationScreenState &s) { return !s.busy(); }
};

} // namespace

TEST_F(RegistrationTest, FreshInstallationRegistersAndWaits)
{
    DeviceRegistrationScreenState st;
    QSignalSpy snacks(&st, &DeviceRegistrationScreenState::snackBar);
    test::await(st.initializeDevice());
    EXPECT_FALSE(st.busy());
    EXPECT_TRUE(st.isRegistered());
    EXPECT_EQ(st.securityCode(), QStringLiteral("K3Y9AB"));
    EXPECT_EQ(st.deviceDbId(), 12);
    EXPECT_EQ(st.statusMessage(),
              QStringLiteral("✅ Registrado com sucesso!\n\nCódigo de segurança:\nK3Y9AB\n\nInforme este código ao administrador"));
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0][0].toString(), QStringLiteral("Dispositivo registrado com sucesso!"));
    EXPECT_EQ(snacks[0][1].toString(), QStringLiteral("green"));
    EXPECT_EQ(snacks[0][2].toInt(), 3000);
    const Json record = DeviceService::loadDeviceData();
    // Two ids are kept apart: device_id is the device's own, and device_db_id is the number 12
    // from the server's answer.
    EXPECT_EQ(record["device_id"], DeviceService::getDeviceId().toStdString());
    EXPECT_EQ(record["device_db_id"], 12);
    EXPECT_EQ(record["security_code"], "K3Y9AB");
}

TEST_F(RegistrationTest, RegistrationThatSaysApprovedStillWaitsForTheViewer)
{
    server.route(QStringLiteral("/api/device/register"),
                 FixtureResponse::json(R"({"success":true,"device_id":3,"security_code":"Q","is_approved":true})"));
    DeviceRegistrationScreenState st;
    QSignalSpy open(&st, &DeviceRegistrationScreenState::openPlayerScreen);
    test::await(st.initializeDevice());
    EXPECT_TRUE(st.isRegistered());
    EXPECT_FALSE(st.busy());
    // The approval in the registration answer is not acted on: the state stays registered and
    // idle, and no player is requested.
    EXPECT_TRUE(open.isEmpty());
}

TEST_F(RegistrationTest, UnreachableServerEndsAtTheRetryLimitPanel)
{
    useUnreachableServer();
    DeviceRegistrationScreenState st;
    QSignalSpy dialogs(&st, &DeviceRegistrationScreenState::errorDialogRequested);
    test::await(st.initializeDevice());
    EXPECT_EQ(st.lastError(), QStringLiteral("Exception: Erro de conexão. Verifique sua internet."));
    EXPECT_EQ(dialogs.size(), 1);
    // The failed initialization above does not count as a retry, so the three passes read 1, 2 and
    // 3. Text and busy flag are checked before the wait, as retryInitialization() sets them before
    // it returns.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        st.retryInitialization();
        EXPECT_EQ(st.statusMessage(), QStringLiteral("Tentativa %1 de 3...").arg(attempt));
        EXPECT_TRUE(st.busy());
        ASSERT_TRUE(test::waitUntil([&] { return idle(st); })) << attempt;
    }
    EXPECT_EQ(st.currentAttempt(), 3);
    EXPECT_TRUE(st.retryLimitReached());
    EXPECT_EQ(st.lastError(), QStringLiteral("Exception: Erro de conexão. Verifique sua internet."));

    // At the limit, a retry opens the retry-limit dialog instead.
    QSignalSpy maxDialog(&st, &DeviceRegistrationScreenState::maxRetriesDialogRequested);
    st.retryInitialization();
    EXPECT_EQ(maxDialog.size(), 1);
    EXPECT_EQ(st.currentAttempt(), 3);

    // Its "Tentar Novamente" starts the count over.
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
    st.restartRetries();
    // The restart is itself the first attempt of the new count, so the value is 1 and not 0.
    EXPECT_EQ(st.currentAttempt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return idle(st); }));
    EXPECT_TRUE(st.isRegistered());
    EXPECT_FALSE(st.retryLimitReached());
}

TEST_F(RegistrationTest, ApprovalCheckOutcomes)
{
    DeviceService::saveDeviceData(Json{{"device_id", "UNK-5"}, {"device_db_id", 5}, {"security_code", "CODE5"}});
    struct Case {
        const char *name;
        QByteArray answer;
        bool opensPlayer;
        QString status;
        QString snack;
    };
    // The player opens only when success and is_approved are both the JSON value true. The text
    // "true" is handled like a failed check, and so is an approval with success false. The first
    // case has no status or message because the screen is left.
    const Case cases[] = {
        {"approved", R"({"success":true,"is_approved":true,"xtream_config":{"password":"x"}})", true, {}, {}},
        {"pending", R"({"success":true,"is_approved":false})", false,
         QStringLiteral("⏳ Aguardando aprovação...\n\nCódigo: CODE5\n\nO administrador ainda não aprovou este dispositivo."),
         QStringLiteral("Ainda não aprovado. Tente novamente em alguns segundos.")},
        {"approved but no success", R"({"success":false,"is_approved":true,"message":"negado"})", false,
         QStringLiteral("Erro na verificação. Tente novamente."),
         QStringLiteral("Erro na verificação, mas você pode configurar manualmente.")},
        {"success as text", R"({"success":"true","is_approved":true})", false,
         QStringLiteral("Erro na verificação. Tente novamente."),
         QStringLiteral("Erro na verificação, mas você pode configurar manualmente.")},
    };
    for (const auto &c : cases) {
        DeviceRegistrationScreenState st;
        test::await(st.initializeDevice()); // registered, not approved: waits without a request
        EXPECT_EQ(st.statusMessage(), QStringLiteral("Aguardando aprovação\nCódigo: CODE5")) << c.name;
        server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(c.answer));
        QSignalSpy open(&st, &DeviceRegistrationScreenState::openPlayerScreen);
        QSignalSpy snacks(&st, &DeviceRegistrationScreenState::snackBar);
        test::await(st.doCheckApproval());
        EXPECT_EQ(open.size(), c.opensPlayer ? 1 : 0) << c.name;
        if (!c.opensPlayer) {
            EXPECT_FALSE(st.isCheckingApproval()) << c.name;
            EXPECT_EQ(st.statusMessage(), c.status) << c.name;
            ASSERT_EQ(snacks.size(), 1) << c.name;
            EXPECT_EQ(snacks[0][0].toString(), c.snack) << c.name;
            // A failed check is reported by status text and message only; it must not leave an
            // error behind.
            EXPECT_FALSE(st.hasLastError()) << c.name;
        } else {
            EXPECT_EQ(Json::parse(open[0][0].toString().toStdString())["is_approved"], true);
            EXPECT_TRUE(DeviceService::isDeviceApproved());
            // The approved case has stored its approval. Both flags go back to false, or the next
            // case would start as an approved device and ask the server during initialization.
            store->setBool(QStringLiteral("approved"), false);
            store->setBool(QStringLiteral("is_approved"), false);
        }
    }
    EXPECT_FALSE(log.contains(QStringLiteral("\"password\":\"x\"")));
}

TEST_F(RegistrationTest, ApprovedRecordOpensPlayerOnlyWhenTheServerAgrees)
{
    DeviceService::saveDeviceData(
        Json{{"device_id", "UNK-5"}, {"device_db_id", 5}, {"security_code", "CODE5"}, {"approved", true}});
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(R"({"success":true,"is_approved":true})"));
    {
        DeviceRegistrationScreenState st;
        QSignalSpy open(&st, &DeviceRegistrationScreenState::openPlayerScreen);
        test::await(st.initializeDevice());
        EXPECT_EQ(open.size(), 1);
    }
    // The stored approval alone is not enough: with a status 500 the screen falls back to waiting
    // with the code, without an error.
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json("oops", 500));
    DeviceRegistrationScreenState st;
    QSignalSpy open(&st, &DeviceRegistrationScreenState::openPlayerScreen);
    test::await(st.initializeDevice());
    EXPECT_TRUE(open.isEmpty());
    EXPECT_EQ(st.statusMessage(), QStringLiteral("Aguardando aprovação\nCódigo: CODE5"));
    EXPECT_FALSE(st.busy());
    EXPECT_FALSE(st.hasLastError());
}

TEST_F(RegistrationTest, ResetRegistersAgainUnderTheSameIdentity)
{
    DeviceRegistrationScreenState st;
    test::await(st.initializeDevice());
    // Read before the reset, to be compared with the address in the new registration.
    const QString mac = DeviceService::getMacAddress();
    store->setString(QStringLiteral("favorites_movie"), QStringLiteral("[]"));
    server.clearRequests();
    QStringList statuses;
    QObject::connect(&st, &DeviceRegistrationScreenState::changed, [&] { statuses << st.statusMessage(); });
    st.confirmReset();
    // The first change is announced before confirmReset() returns. value(0) gives an empty text if
    // there was none, so the check fails without reading past the list.
    EXPECT_EQ(statuses.value(0), QStringLiteral("Reiniciando..."));
    ASSERT_TRUE(test::waitUntil([&] { return idle(st); }));
    EXPECT_TRUE(st.isRegistered());
    // The favourites entry was stored to show that the reset empties more than the device record.
    EXPECT_FALSE(store->contains(QStringLiteral("favorites_movie")));
    const auto regs = server.requestsTo(QStringLiteral("/api/device/register"));
    ASSERT_EQ(regs.size(), 1);
    EXPECT_EQ(Json::parse(regs[0].body.toStdString())["mac_address"], mac.toStdString());
}
