#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "qml_harness.h"
#include "services/device_service.h"
#include "store_fixture.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(ZelmoraPlugin)

using Json = nlohmann::ordered_json;
using test::FixtureResponse;

TEST(AppShell, LoadingScreenLineFadesInOnceOverTwoSeconds)
{
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadInline("import Zelmora\nStartupLoadingScreen {}")) << qml.errors().join('\n').toStdString();
    QQuickItem *line = qml.find(QStringLiteral("loadingFadingText"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Preparando sua experiência..."));
    EXPECT_LT(line->opacity(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return line->opacity() >= 1.0; }, 5000));
    test::processEvents(100);
    EXPECT_DOUBLE_EQ(line->opacity(), 1.0);
}

TEST(AppShell, ErrorWidgetWithoutMessageShowsOnlyIconTitleAndButtons)
{
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadInline("import Zelmora\nCustomErrorWidget { title: \"Erro de Conexão\"; showRetry: false }"));
    EXPECT_FALSE(qml.find(QStringLiteral("errorMessage"))->isVisible());
    EXPECT_FALSE(qml.find(QStringLiteral("errorRetryButton"))->isVisible());
    EXPECT_TRUE(qml.find(QStringLiteral("errorBackButton"))->isVisible());
}

namespace {

struct AppFlowTest : ::testing::Test {
    ScaledClock clock{0.02};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;

    void SetUp() override
    {
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
        server.route(QStringLiteral("/health"), FixtureResponse::json("{}"));
        server.route(QStringLiteral("/api/device/register"),
                     FixtureResponse::json(R"({"success":true,"device_id":9,"security_code":"ZX81QP","is_approved":false})"));
        server.route(QStringLiteral("/player_api.php"), FixtureResponse::json("[]"));
    }
    void TearDown() override { EnvConfig::reset(); }

    bool visible(test::QmlHarness &qml, const QString &name)
    {
        return test::waitUntil([&] {
            QQuickItem *item = qml.find(name);
            return item && item->isVisible();
        });
    }
};

} // namespace

TEST_F(AppFlowTest, EnrolAndApproveFromTheKeyboard)
{
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadModuleFile(QStringLiteral("app/Main.qml"))) << qml.errors().join('\n').toStdString();
    EXPECT_EQ(qml.window()->title(), QStringLiteral("Zelmora Player"));

    // A fresh installation registers and shows its code.
    ASSERT_TRUE(visible(qml, QStringLiteral("checkApprovalButton")));
    EXPECT_TRUE(qml.find(QStringLiteral("registrationStatus"))->property("text").toString().contains(QStringLiteral("ZX81QP")));
    EXPECT_TRUE(visible(qml, QStringLiteral("snackBar")));

    // "Ver Código" from the keyboard: the focus starts on "Verificar Aprovação"; Down moves on.
    ASSERT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("checkApprovalButton"))->hasActiveFocus(); }));
    qml.keyClick(Qt::Key_Down);
    EXPECT_TRUE(qml.find(QStringLiteral("showCodeButton"))->hasActiveFocus());
    qml.keyClick(Qt::Key_Return);
    ASSERT_TRUE(visible(qml, QStringLiteral("securityCodeText")));
    EXPECT_EQ(qml.find(QStringLiteral("securityCodeText"))->property("text").toString(), QStringLiteral("ZX81QP"));
    qml.keyClick(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !qml.find(QStringLiteral("securityCodeText"))->isVisible(); }));

    // Not approved yet.
    server.route(QStringLiteral("/api/device/check_approval"), FixtureResponse::json(R"({"success":true,"is_approved":false})"));
    ASSERT_TRUE(qml.click(QStringLiteral("checkApprovalButton")));
    ASSERT_TRUE(test::waitUntil([&] {
        return qml.find(QStringLiteral("snackBarText"))->property("text").toString()
            == QStringLiteral("Ainda não aprovado. Tente novamente em alguns segundos.");
    }));

    // Approved: the main screen replaces the registration screen.
    server.route(QStringLiteral("/api/device/check_approval"),
                 FixtureResponse::json(R"({"success":true,"is_approved":true,"device_id":9,"xtream_config":{"server":"http://127.0.0.1:1","username":"u","password":"p"}})"));
    ASSERT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("checkApprovalButton"))->isVisible(); }));
    qml.find(QStringLiteral("checkApprovalButton"))->forceActiveFocus();
    qml.keyClick(Qt::Key_Return);
    ASSERT_TRUE(visible(qml, QStringLiteral("playerScreen")));
    EXPECT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("deviceRegistrationScreen")) == nullptr; }));
    const QString approvalJson = qml.find(QStringLiteral("playerScreen"))->property("approvalJson").toString();
    EXPECT_EQ(Json::parse(approvalJson.toStdString())["device_id"], 9);
    EXPECT_TRUE(DeviceService::isDeviceApproved());
    qml.grab(QStringLiteral(ZELMORA_BINARY_DIR "/ui-enrol-approved.png"));
}

TEST_F(AppFlowTest, ErrorScreenTranslatesTheFailureAndConfigureOpensAPlainRegistrationView)
{
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadInline("import Zelmora\nStartupErrorScreen { message: formatter.formatErrorMessage(\"Exception: Timeout\") \n"
                               "MyApp { id: formatter } }"));
    EXPECT_EQ(qml.find(QStringLiteral("startupErrorMessage"))->property("text").toString(),
              QStringLiteral("Tempo limite excedido. O servidor está demorando para responder."));
    EXPECT_TRUE(qml.find(QStringLiteral("startupRetryButton"))->hasActiveFocus());

    test::QmlHarness app;
    ASSERT_TRUE(app.loadModuleFile(QStringLiteral("app/Main.qml")));
    ASSERT_TRUE(visible(app, QStringLiteral("checkApprovalButton")));
    QMetaObject::invokeMethod(app.root(), "configure");
    ASSERT_TRUE(visible(app, QStringLiteral("configureView")));
    EXPECT_TRUE(test::waitUntil([&] { return app.find(QStringLiteral("rootView")) == nullptr; }));
    ASSERT_TRUE(visible(app, QStringLiteral("checkApprovalButton"))); // same device, same record
    QMetaObject::invokeMethod(app.root(), "restartRoot");
    ASSERT_TRUE(visible(app, QStringLiteral("rootView")));
}
