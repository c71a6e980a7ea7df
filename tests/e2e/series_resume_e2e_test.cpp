// The real player under Xvfb against the development server, from the
// keyboard: a series opens its episode chooser (both forms), an episode
// plays, near its end the next episode is offered and taken; a movie left
// after 40 s offers to continue when started again. Pictures go to
// build/screenshots for review.
#include "await.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using e2e::Output;

TEST(SeriesResumeEndToEnd, ChooserNextEpisodeAndResumeFromTheKeyboard)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    // 90 s clips: room to seek into an episode's last 30 s and a movie's 40th second.
    const QString failed = desk.start(QStringLiteral("1280x1100x24"), 90);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    Output &log = *desk.player;
    auto keys = [&](const QStringList &names) { desk.keys(names); };
    auto shot = [&](const QString &name) { return desk.shot(name); };
    auto seen = [&](const QString &pattern, int count = 1) {
        return log.waitForCount(QRegularExpression(pattern), count, 90000);
    };
    auto landscape = [&] { desk.xdo({QStringLiteral("windowsize"), desk.window, QStringLiteral("1280"), QStringLiteral("800")}); };
    auto portrait = [&] { desk.xdo({QStringLiteral("windowsize"), desk.window, QStringLiteral("640"), QStringLiteral("1040")}); };

    landscape();
    ASSERT_TRUE(desk.openMainScreen()) << log.text.toStdString();
    ASSERT_TRUE(seen(QStringLiteral("📦 \\d+ itens carregados \\(live\\)"))) << log.text.toStdString();
    test::processEvents(800);

    // "Séries": categories, tabs, two tabs to the right; then the list, Enter on the first series.
    keys({QStringLiteral("Left"), QStringLiteral("Up"), QStringLiteral("Right"), QStringLiteral("Right")});
    ASSERT_TRUE(seen(QStringLiteral("📦 \\d+ itens carregados \\(series\\)"))) << log.text.toStdString();
    test::processEvents(500);
    keys({QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("📚 Temporadas"))) << log.text.toStdString();
    test::processEvents(800);
    shot(QStringLiteral("series-1-chooser-wide.png"));

    // Esc closes it without a choice; the same series in a tall window opens the narrow form.
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(seen(QStringLiteral("Seleção de episódio fechada sem escolha"))) << log.text.toStdString();
    portrait();
    test::processEvents(1200);
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("📚 Temporadas"), 2)) << log.text.toStdString();
    test::processEvents(800);
    shot(QStringLiteral("series-2-chooser-narrow.png"));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(seen(QStringLiteral("Seleção de episódio fechada sem escolha"), 2)) << log.text.toStdString();

    // Back in a wide window: the second season, its first episode.
    landscape();
    test::processEvents(1200);
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("📚 Temporadas"), 3)) << log.text.toStdString();
    test::processEvents(500);
    keys({QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("✅ Reproduzindo: "))) << log.text.toStdString();
    EXPECT_TRUE(log.text.contains(QStringLiteral("Temporada 2"))) << log.text.toStdString();
    test::processEvents(1000);
    shot(QStringLiteral("series-3-episode-playing.png"));

    // Into the player and 70 s on: inside the last 30 s the next episode is offered.
    keys({QStringLiteral("Right")});
    for (int i = 0; i < 7; ++i)
        keys({QStringLiteral("Right")});
    ASSERT_TRUE(seen(QStringLiteral("⏭️ Próximo episódio em breve"))) << log.text.toStdString();
    test::processEvents(2600);
    shot(QStringLiteral("series-4-next-episode.png"));
    keys({QStringLiteral("Return")}); // "Próximo Episódio" has the keyboard
    ASSERT_TRUE(seen(QStringLiteral("✅ Reproduzindo: "), 2)) << log.text.toStdString();
    EXPECT_TRUE(seen(QStringLiteral("✔️ Episódio concluído: series_"))) << log.text.toStdString();
    keys({QStringLiteral("BackSpace")});
    ASSERT_TRUE(seen(QStringLiteral("⏹️ Player fechado"))) << log.text.toStdString();
    test::processEvents(800);

    // A movie: "Filmes", the first one, 40 s in, a sample, stop.
    keys({QStringLiteral("Left"), QStringLiteral("Up"), QStringLiteral("Left")});
    ASSERT_TRUE(seen(QStringLiteral("📦 \\d+ itens carregados \\(movie\\)"))) << log.text.toStdString();
    test::processEvents(500);
    keys({QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("✅ Reproduzindo: "), 3)) << log.text.toStdString();
    keys({QStringLiteral("Right")});
    for (int i = 0; i < 4; ++i)
        keys({QStringLiteral("Right")});
    ASSERT_TRUE(seen(QStringLiteral("💾 Posição salva: \\d+ em [34]\\d s"))) << log.text.toStdString();
    keys({QStringLiteral("BackSpace")});
    ASSERT_TRUE(seen(QStringLiteral("⏹️ Player fechado"), 2)) << log.text.toStdString();
    test::processEvents(800);

    // Started again: "Continuar Assistindo?", and Enter continues from there.
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(seen(QStringLiteral("❓ Continuar assistindo"))) << log.text.toStdString();
    test::processEvents(800);
    shot(QStringLiteral("series-5-resume-dialog.png"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(seen(QStringLiteral("⏩ Indo para [34]\\d s"))) << log.text.toStdString();
    EXPECT_TRUE(seen(QStringLiteral("✅ Reproduzindo: "), 4)) << log.text.toStdString();

    EXPECT_EQ(log.process.state(), QProcess::Running) << log.text.toStdString();
    EXPECT_FALSE(log.text.contains(QStringLiteral("ReferenceError"))) << log.text.toStdString();
    EXPECT_FALSE(log.text.contains(QStringLiteral("TypeError"))) << log.text.toStdString();
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "%s\n", qPrintable(log.text));
}
