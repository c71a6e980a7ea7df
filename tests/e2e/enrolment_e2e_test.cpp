// The real player under Xvfb against the real development server: enrol,
// approve through the admin API, "Verificar Aprovação" from the keyboard, and
// the main screen opens. Screenshots of each step go to the build folder.
#include "await.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "e2e_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;
using e2e::Processes;
using e2e::run;

TEST(EnrolmentEndToEnd, EnrolApproveAndOpenTheMainScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed";

    QTemporaryDir dir;
    const QString shots = QStringLiteral(ZELMORA_BINARY_DIR "/e2e-screenshots");
    QDir().mkpath(shots);
    Processes procs;
    auto env = QProcessEnvironment::systemEnvironment();

    // A private X display.
    const QString displayName = e2e::startXvfb(procs, env, QStringLiteral("1280x800x24"));
    ASSERT_FALSE(displayName.isEmpty());
    env.insert(QStringLiteral("DISPLAY"), displayName);
    auto screenshot = [&](const QString &name) {
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shots + QLatin1Char('/') + name}, env);
    };

    // The development server, not approving by itself.
    QProcess &server = e2e::startDevServer(procs, dir.path(), env, false);
    Output serverOut{server, {}};
    const QString token = serverOut.waitFor(QRegularExpression(QStringLiteral("admin\\?token=([A-Za-z0-9_-]+)")), 120000);
    const QString base = serverOut.waitFor(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    ASSERT_FALSE(base.isEmpty()) << serverOut.text.toStdString();
    ASSERT_FALSE(token.isEmpty()) << serverOut.text.toStdString();

    // The player, with a fresh home and data folder.
    QProcess &player = e2e::startPlayer(procs, dir.path(), base, env);
    Output playerOut{player, {}};
    const QString number = playerOut.waitFor(QRegularExpression(QStringLiteral("Dispositivo registrado - código: \\w+, número: (\\d+)")));
    ASSERT_FALSE(number.isEmpty()) << playerOut.text.toStdString();
    playerOut.waitFor(QRegularExpression(QStringLiteral("(🔍 \\S+/api/device/check_approval → \\d+)")));
    test::processEvents(1500); // the security code drawn after the first approval check
    screenshot(QStringLiteral("1-registered.png"));

    // The administrator approves the device.
    {
        ScaledClock clock(1.0);
        ClockOverride use(&clock);
        HttpClient client;
        HttpRequestOptions options({{"Content-Type", "application/x-www-form-urlencoded"}},
                                   "token=" + token.toUtf8() + "&device_id=" + number.toUtf8() + "&action=approve", 10000);
        const HttpResponse r = test::await(client.post(QUrl(base + QStringLiteral("/admin/devices")), options));
        ASSERT_TRUE(r.status == 200 || r.status == 302 || r.status == 303) << r.status;
    }

    // "Verificar Aprovação" has the keyboard focus: Enter.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                                QStringLiteral("Zelmora Player"), QStringLiteral("windowfocus"), QStringLiteral("--sync")},
                    env));
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}, env));
    const QString opened = playerOut.waitFor(QRegularExpression(QStringLiteral("(✅ Dispositivo aprovado - abrindo o player)")));
    EXPECT_FALSE(opened.isEmpty()) << playerOut.text.toStdString();
    test::processEvents(500);
    screenshot(QStringLiteral("2-main-screen.png"));
    EXPECT_EQ(player.state(), QProcess::Running);
}
