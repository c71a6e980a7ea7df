/*
 * Drives the application's shell through real QML: screens are loaded into a QmlHarness, worked
 * with keys and clicks, and judged by the visibility, focus and properties of items found by
 * object name. Tests of one component write their QML inline; the flow tests share a fixture that
 * points the configured API address at a local server and then load app/Main.qml. The address must
 * be set before the window loads, and an answer must be routed before the key or click that asks
 * for it. Effects that arrive through the event loop are awaited with waitUntil, which returns
 * false when its guard time runs out.
 */
#include "await.h"
#include "core/clock.h"
#include "core/env_config.h"
#include "core/http_client.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "qml_harness.h"
#include "services/device_service.h"
#include "store_fixture.h"

#include <QQmlEngine>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML plugin needs this reference: without it the linker may drop the plugin,
// and "import Zelmora" would then fail in each test here.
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
    // Read before the test waits for anything: a line that started fully opaque would pass the
    // last check without any fade.
    EXPECT_LT(line->opacity(), 1.0);
    QObject *fadeIn = qml.findObject(QStringLiteral("loadingFadeIn"));
    ASSERT_NE(fadeIn, nullptr);
    EXPECT_EQ(fadeIn->property("loops").toInt(), 1);
    // An endless animation would keep "running" true and time this wait out. The opacity is read
    // only after the stop, so it must be exactly the end value.
    EXPECT_TRUE(test::waitUntil([&] { return !fadeIn->property("running").toBool(); }));
    EXPECT_DOUBLE_EQ(line->opacity(), 1.0);
}

TEST(AppShell, ErrorWidgetWithoutMessageShowsOnlyIconTitleAndButtons)
{
    test::QmlHarness qml;
    // No message is given and showRetry is false, so these two inputs alone decide what is hidden.
    ASSERT_TRUE(qml.loadInline("import Zelmora\nCustomErrorWidget { title: \"Erro de Conexão\"; showRetry: false }"));
    EXPECT_FALSE(qml.find(QStringLiteral("errorMessage"))->isVisible());
    EXPECT_FALSE(qml.find(QStringLiteral("errorRetryButton"))->isVisible());
    // isVisible() also counts hidden parents. The visible back button shows that the panel itself
    // is up, so the two items above are not hidden merely because the whole panel is.
    EXPECT_TRUE(qml.find(QStringLiteral("errorBackButton"))->isVisible());
}

namespace {

// Members are destroyed in reverse order, so the clock override goes before the clock it points
// to. A harness is a local of the test body and therefore goes before the server and the store.
struct AppFlowTest : ::testing::Test {
    ScaledClock clock{0.1};
    ClockOverride useClock{&clock};
    test::TempStore store;
    test::FixtureServer server;
    test::LogCapture log;

    void SetUp() override
    {
        EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=") + server.baseUrl());
        server.route(QStringLiteral("/health"), FixtureResponse::json("{}"));
        // The answer succeeds but leaves the device unapproved, which keeps the window on the
        // registration screen. The code ZX81QP is the text the enrolment test looks for there.
        server.route(QStringLiteral("/api/device/register"),
                     FixtureResponse::json(R"({"success":true,"device_id":9,"security_code":"ZX81QP","is_approved":false})"));
        server.route(QStringLiteral("/player_api.php"), FixtureResponse::json("[]"));
    }
    void TearDown() override
    {
        // A screen that went with the test may have left a request open
        // (the registration's diagnostics): it ends while the server is up.
        EXPECT_TRUE(test::waitUntil([] { return HttpClient::requestsInFlight() == 0; }));
        // The configuration is not a member and would outlive the fixture, so the next test would
        // inherit this server's address.
        EnvConfig::reset();
    }

    // Looks the item up again on each pass, because a screen may be created or replaced while the
    // test waits. A missing item counts as not visible.
    bool visible(test::QmlHarness &qml, const QString &name)
    {
        return test::waitUntil([&] {
            QQuickItem *item = qml.find(name);
            return item && item->isVisible();
        });
    }
};

} // namespace

// Takes one window from a new registration to the main screen: the code is shown, a first check is
// refused, a second one approves. Only the routed answer changes between the two checks.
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
    // The routed answer has success true with is_approved false: the request worked and the device
    // is still refused. This must give the "not yet approved" text, not an error.
    ASSERT_TRUE(qml.click(QStringLiteral("checkApprovalButton")));
    ASSERT_TRUE(test::waitUntil([&] {
        return qml.find(QStringLiteral("snackBarText"))->property("text").toString()
            == QStringLiteral("Ainda não aprovado. Tente novamente em alguns segundos.");
    }));

    // Approved: the main screen replaces the registration screen.
    server.route(QStringLiteral("/api/device/check_approval"),
                 FixtureResponse::json(R"({"success":true,"is_approved":true,"device_id":9,"xtream_config":{"server":"http://127.0.0.1:1","username":"u","password":"p"}})"));
    ASSERT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("checkApprovalButton"))->isVisible(); }));
    // The focus is set by hand, so Return reaches this button wherever the click and the message
    // left the focus.
    qml.find(QStringLiteral("checkApprovalButton"))->forceActiveFocus();
    qml.keyClick(Qt::Key_Return);
    ASSERT_TRUE(visible(qml, QStringLiteral("playerScreen")));
    // Waits for the item to be absent, not just invisible: the old screen must be unloaded, not
    // covered by the new one.
    EXPECT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("deviceRegistrationScreen")) == nullptr; }));
    const QString approvalJson = qml.find(QStringLiteral("playerScreen"))->property("approvalJson").toString();
    // The 9 comes from the approval answer routed above, so the main screen must have been handed
    // that answer as JSON text.
    EXPECT_EQ(Json::parse(approvalJson.toStdString())["device_id"], 9);
    // Asked of the service and not of the window: the approval must be recorded as well as shown.
    EXPECT_TRUE(DeviceService::isDeviceApproved());
    // Leaves a picture in the build directory for a person to look at; nothing in this test
    // compares it.
    qml.grab(QStringLiteral(ZELMORA_BINARY_DIR "/ui-enrol-approved.png"));
}

TEST_F(AppFlowTest, ErrorScreenTranslatesTheFailureAndConfigureOpensAPlainRegistrationView)
{
    test::QmlHarness qml;
    // The raw text "Exception: Timeout" goes through MyApp's formatErrorMessage, so the Portuguese
    // sentence expected below proves the translation as well as the display.
    ASSERT_TRUE(qml.loadInline("import Zelmora\nStartupErrorScreen { message: formatter.formatErrorMessage(\"Exception: Timeout\") \n"
                               "MyApp { id: formatter } }"));
    EXPECT_EQ(qml.find(QStringLiteral("startupErrorMessage"))->property("text").toString(),
              QStringLiteral("Tempo limite excedido. O servidor está demorando para responder."));
    EXPECT_TRUE(qml.find(QStringLiteral("startupRetryButton"))->hasActiveFocus());

    test::QmlHarness app;
    ASSERT_TRUE(app.loadModuleFile(QStringLiteral("app/Main.qml")));
    ASSERT_TRUE(visible(app, QStringLiteral("checkApprovalButton")));
    // The QML function is called by name and the result is not checked; if the call failed, the
    // wait for configureView would report it.
    QMetaObject::invokeMethod(app.root(), "configure");
    ASSERT_TRUE(visible(app, QStringLiteral("configureView")));
    EXPECT_TRUE(test::waitUntil([&] { return app.find(QStringLiteral("rootView")) == nullptr; }));
    ASSERT_TRUE(visible(app, QStringLiteral("checkApprovalButton"))); // same device, same record
    // The way back: restartRoot must bring up rootView again after the configure view had replaced
    // it.
    QMetaObject::invokeMethod(app.root(), "restartRoot");
    ASSERT_TRUE(visible(app, QStringLiteral("rootView")));
}

TEST(AppShell, StartupErrorScreenTakesTheKeyboardAndEnterAloneRetries)
{
    // As the root view shows it: in place of the loading screen, in a Loader
    // holding the keyboard, while something else had it before.
    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadInline(R"(
import QtQuick
import Zelmora
Item {
    id: host
    width: 1000; height: 700
    property bool failed: false
    property int retries: 0
    property int configures: 0
    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: host.failed ? failedView : loadingView
    }
    Component { id: loadingView; StartupLoadingScreen { TextInput { objectName: "elsewhere"; focus: true } } }
    Component {
        id: failedView
        StartupErrorScreen {
            message: "Tempo limite excedido."
            onRetry: host.retries++
            onConfigure: host.configures++
        }
    }
})")) << qml.errors().join('\n').toStdString();
    // The text field must really hold the keyboard first; otherwise the retry button's focus would
    // not show that the error screen took it over.
    ASSERT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("elsewhere")) && qml.find(QStringLiteral("elsewhere"))->hasActiveFocus(); }));
    // Switches the Loader's component, so the loading screen and its focused text field are
    // destroyed and the error screen is built in their place.
    qml.root()->setProperty("failed", true);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *retry = qml.find(QStringLiteral("startupRetryButton"));
        return retry && retry->hasActiveFocus();
    }));
    qml.keyClick(Qt::Key_Return);
    EXPECT_EQ(qml.root()->property("retries").toInt(), 1);
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter; both must retry.
    // The second press also shows that the button kept the focus after the first.
    qml.keyClick(Qt::Key_Enter);
    EXPECT_EQ(qml.root()->property("retries").toInt(), 2);
    EXPECT_EQ(qml.root()->property("configures").toInt(), 0);
}

TEST(AppShell, ErrorWidgetGivesItsFirstActionTheKeyboard)
{
    // One row per form of the panel. "signal" holds the name of the host's counter property that
    // the focused button must raise, not the name of a QML signal.
    struct Case {
        const char *name;
        bool showRetry;
        const char *focused;
        const char *signal;
    };
    const Case cases[] = {
        {"with retry", true, "errorRetryButton", "retries"},
        {"without retry", false, "errorBackButton", "backs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::QmlHarness qml;
        // The first piece is wrapped in QByteArray so that + can join the texts; the row's
        // showRetry value is spliced into the QML between the two raw strings.
        ASSERT_TRUE(qml.loadInline(QByteArray(R"(
import QtQuick
import Zelmora
Item {
    id: host
    width: 800; height: 600
    property int retries: 0
    property int backs: 0
    property bool shown: false
    TextInput { objectName: "elsewhere"; focus: true }
    CustomErrorWidget {
        anchors.fill: parent
        visible: host.shown
        title: "Erro de Conexão"
        showRetry: )") + (c.showRetry ? "true" : "false") + R"(
        onRetry: host.retries++
        onBack: host.backs++
    }
})")) << qml.errors().join('\n').toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return qml.find(QStringLiteral("elsewhere"))->hasActiveFocus(); }));
        qml.root()->setProperty("shown", true); // the panel appears over a screen
        ASSERT_TRUE(test::waitUntil([&] { return qml.find(QLatin1String(c.focused))->hasActiveFocus(); }));
        qml.keyClick(Qt::Key_Return);
        EXPECT_EQ(qml.root()->property(c.signal).toInt(), 1);
        // The sum catches a key press that also set off the other action: the expected counter is
        // 1, so the other must be 0.
        EXPECT_EQ(qml.root()->property("retries").toInt() + qml.root()->property("backs").toInt(), 1);
    }
}

TEST_F(AppFlowTest, UnreachableServerToTheRetryLimitAndBackWithEnterAlone)
{
    // Listening on port 0 lets the system pick a free port. Closing the socket again leaves a port
    // number on which connections are refused at once.
    QTcpServer probe; // a port where nothing answers
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Replaces the address given by SetUp; the window is loaded only afterwards, so its first
    // registration already fails.
    EnvConfig::loadFromText(QStringLiteral("API_BASE_URL=http://127.0.0.1:%1").arg(closedPort));

    test::QmlHarness qml;
    ASSERT_TRUE(qml.loadModuleFile(QStringLiteral("app/Main.qml"))) << qml.errors().join('\n').toStdString();
    // Visibility and focus must hold in the same pass, since a key sent next goes to whatever item
    // has the focus at that moment.
    auto focused = [&](const char *name) {
        return test::waitUntil([&] {
            QQuickItem *item = qml.find(QLatin1String(name));
            return item && item->isVisible() && item->hasActiveFocus();
        });
    };
    // Each failure opens the error dialog on "Fechar"; closed, the card's retry has the keyboard.
    for (int attempt = 0; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(focused("errorDialogCloseButton")) << log.text().toStdString();
        qml.keyClick(Qt::Key_Return);
        if (attempt == 3)
            break;
        ASSERT_TRUE(focused("registrationRetryButton"));
        qml.keyClick(Qt::Key_Return);
    }
    // After the last attempt, the retry-limit panel: "Voltar" has the keyboard and leads back to the card.
    ASSERT_TRUE(focused("errorBackButton"));
    EXPECT_FALSE(qml.find(QStringLiteral("errorRetryButton"))->isVisible());
    qml.keyClick(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !qml.find(QStringLiteral("retryLimitPanel"))->isVisible(); }));
    // Back on the card the keyboard must land on the register button, or a user without a mouse
    // would be stuck.
    EXPECT_TRUE(focused("registerButton"));
}
