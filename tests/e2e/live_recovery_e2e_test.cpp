// The real player under Xvfb against the development server: a live channel
// plays, the server cuts its connection and then goes away for 20 s through
// the admin fault list. The overlay says what is happening and the picture
// moves again by itself, with no key pressed. Pictures go to
// build/screenshots for review.
#include "await.h"
#include "devserver_admin.h"
#include "e2e_support.h"

#include <QElapsedTimer>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

using e2e::Output;
using e2e::differingShare;


TEST(LiveRecoveryEndToEnd, ALiveChannelComesBackAfterADropAndAnOutage)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 12);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    Output &serverOut = *desk.server;
    // On a failure, also one that stops the test early, both sides' words.
    const std::shared_ptr<void> report(nullptr, [&](void *) {
        if (!::testing::Test::HasFailure())
            return;
        playerOut.waitFor(QRegularExpression(QStringLiteral("(?!)")), 0);
        serverOut.waitFor(QRegularExpression(QStringLiteral("(?!)")), 0);
        std::fprintf(stderr, "--- player\n%s\n--- server\n%s\n", qPrintable(playerOut.text), qPrintable(serverOut.text));
    });
    const QString token = serverOut.waitFor(QRegularExpression(QStringLiteral("admin\\?token=([0-9A-Za-z_-]+)")));
    ASSERT_FALSE(token.isEmpty()) << serverOut.text.toStdString();
    auto playerRegion = [](const QImage &image) {
        return image.copy(int(image.width() * 0.56), 70, int(image.width() * 0.43), int(image.height() * 0.7));
    };
    auto expectMovingVideo = [&](const QString &name) {
        test::processEvents(1500);
        const QImage first = desk.shot(name + QStringLiteral("-a.png"));
        test::processEvents(900);
        const QImage second = desk.shot(name + QStringLiteral("-b.png"));
        EXPECT_GT(differingShare(playerRegion(first), playerRegion(second)), 0.01)
            << name.toStdString() << ": the picture does not move";
    };

    ASSERT_TRUE(desk.openMainScreen());
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty());
    test::processEvents(800);
    desk.keys({QStringLiteral("Return")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(✅ Reproduzindo: )"))).isEmpty());
    expectMovingVideo(QStringLiteral("recovery-1-live"));

    // The connection is cut: the engine's own reconnect or the player's reopen
    // bridges it, and the video moves on.
    ASSERT_TRUE(e2e::setServerFaults(desk.base, token, {QStringLiteral("/live=drop:1")}));
    test::processEvents(2500);
    ASSERT_TRUE(e2e::setServerFaults(desk.base, token, {}));
    expectMovingVideo(QStringLiteral("recovery-2-after-drop"));

    // The server goes away for 20 s: the overlay over the last picture, then
    // the picture moves again once the server serves. The drop above may have
    // been reconnected already: only the lines that come after count. A drop
    // bridged a moment ago goes on the same ladder, at a later attempt.
    const QRegularExpression reconnecting(QStringLiteral("🔄 Reconectando \\(.*\\), tentativa \\d+: "));
    const QRegularExpression reconnected(QStringLiteral("✅ Reconectado após [0-9.]+ s"));
    playerOut.waitFor(QRegularExpression(QStringLiteral("(?!)")), 0); // takes in what the player said so far
    const int reconnectingBefore = int(playerOut.text.count(reconnecting));
    const int reconnectedBefore = int(playerOut.text.count(reconnected));
    ASSERT_TRUE(e2e::setServerFaults(desk.base, token, {QStringLiteral("*=down:20")}));
    QElapsedTimer outage;
    outage.start();
    ASSERT_TRUE(playerOut.waitForCount(reconnecting, reconnectingBefore + 1));
    test::processEvents(1500);
    desk.shot(QStringLiteral("recovery-3-reconnecting.png"));
    // A reopen already under way when the server went can still show a frame
    // of what was on its way; the one that counts comes once the server serves.
    int reconnects = reconnectedBefore;
    do {
        ASSERT_TRUE(playerOut.waitForCount(reconnected, ++reconnects));
    } while (outage.elapsed() < 19'500);
    expectMovingVideo(QStringLiteral("recovery-4-back"));

    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Erro ao carregar vídeo")));
    EXPECT_EQ(playerOut.process.state(), QProcess::Running);
}
