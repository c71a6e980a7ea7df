// The real player under Xvfb against the development server, whose live list
// marks the channels of one category adult: that category shows locked, Enter
// on it asks for a new PIN (typed twice) and then opens it; H hides another,
// which "Categorias ocultas" lists. The store file keeps no PIN in the clear.
// The sleep timer is set from the player with Z. Pictures go to
// build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <QFile>
#include <gtest/gtest.h>

using e2e::Output;

TEST(CategoryLocksEndToEnd, AnAdultCategoryAsksForThePinAndAnotherHides)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    // Three categories; the panel marks the channels of the third adult.
    const QString liveFile = desk.dir.filePath(QStringLiteral("live.json"));
    {
        QFile f(liveFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([{"num":1,"name":"Canal Um","stream_type":"live","stream_id":1,"category_id":"1"},
                   {"num":2,"name":"Canal Dois","stream_type":"live","stream_id":2,"category_id":"2"},
                   {"num":3,"name":"Canal Três","stream_type":"live","stream_id":3,"category_id":"3","is_adult":"1"},
                   {"num":4,"name":"Canal Quatro","stream_type":"live","stream_id":4,"category_id":"3","is_adult":"1"}])");
    }
    desk.serverArgs = {QStringLiteral("--live-file"), liveFile};
    const QString failed = desk.start(QStringLiteral("1280x720x24"));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    auto shot = [&](const QString &name) { return desk.expectShot(name); };
    auto waitLog = [&](const QString &pattern, int count = 1) { return desk.waitLog(pattern, count); };

    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("📦 4 itens carregados \\(live\\)"))) << playerOut.text.toStdString();
    shot(QStringLiteral("locks-1-list.png"));

    // Left to the categories; Down to "Categoria 3" (after Todos, Favoritos, 1 and 2); Enter asks for a new PIN.
    desk.keys({QStringLiteral("Left"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
               QStringLiteral("Down"), QStringLiteral("Return")});
    test::processEvents(800);
    shot(QStringLiteral("locks-2-new-pin.png"));
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("Carregando categoria 3")));
    desk.keys({QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("1")});
    test::processEvents(500);
    desk.keys({QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("1")});
    ASSERT_TRUE(waitLog(QStringLiteral("🔐 PIN das categorias bloqueadas definido"))) << playerOut.text.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("📦 2 itens na categoria 3"))) << playerOut.text.toStdString();
    test::processEvents(800);
    shot(QStringLiteral("locks-3-open.png"));

    // Up to "Categoria 2", H hides it; "Categorias ocultas" closes the list.
    desk.keys({QStringLiteral("Up"), QStringLiteral("h")});
    ASSERT_TRUE(waitLog(QStringLiteral("🙈 Categoria oculta \\(live\\): Categoria 2"))) << playerOut.text.toStdString();
    test::processEvents(800);
    shot(QStringLiteral("locks-4-hidden.png"));

    // The store holds the PIN's salted hash only.
    QFile store(desk.dir.filePath(QStringLiteral("player/preferences.sqlite")));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << store.fileName().toStdString();
    QByteArray bytes = store.readAll();
    QFile wal(store.fileName() + QStringLiteral("-wal"));
    if (wal.open(QIODevice::ReadOnly))
        bytes += wal.readAll();
    EXPECT_TRUE(bytes.contains("pbkdf2-sha256$"));
    EXPECT_FALSE(bytes.contains("7391"));
    EXPECT_FALSE(playerOut.text.contains(QStringLiteral("7391")));
}

// The sleep timer in the real player: Z in the player sets 30 minutes, said
// on screen and beside the moon button; three more go through 60 and 90 to off.
TEST(SleepTimerEndToEnd, ZSetsTheTimerFromThePlayer)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1280x720x24"), 30);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &playerOut = *desk.player;
    const QString notOpen = desk.openLiveList();
    ASSERT_TRUE(notOpen.isEmpty()) << notOpen.toStdString();

    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(desk.waitLog(QStringLiteral("✅ Reproduzindo: "))) << playerOut.text.toStdString();
    desk.keys({QStringLiteral("Right"), QStringLiteral("z")});
    ASSERT_TRUE(desk.waitLog(QStringLiteral("😴 Timer de desligamento: 30 min"))) << playerOut.text.toStdString();
    test::processEvents(400);
    EXPECT_FALSE(desk.shot(QStringLiteral("sleep-1-set.png")).isNull());
    desk.keys({QStringLiteral("z"), QStringLiteral("z"), QStringLiteral("z")});
    ASSERT_TRUE(desk.waitLog(QStringLiteral("😴 Timer de desligamento: 90 min"))) << playerOut.text.toStdString();
    ASSERT_TRUE(desk.waitLog(QStringLiteral("😴 Timer de desligamento desligado"))) << playerOut.text.toStdString();
    test::processEvents(400);
    EXPECT_FALSE(desk.shot(QStringLiteral("sleep-2-off.png")).isNull());
}
