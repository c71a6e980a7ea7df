// The real player under Xvfb against the development server, whose movie list
// starts failing while the player runs: "Filmes" from the keyboard shows the
// error view, and once the server answers again Enter alone loads the list.
// Pictures go to build/screenshots for review.
#include "await.h"
#include "core/http_client.h"
#include "e2e_support.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// POST /admin/faults with the admin token and the given form fields.
bool setFaults(const QString &base, const QString &token, const QList<QPair<QString, QString>> &fields)
{
    QByteArray form = "token=" + QUrl::toPercentEncoding(token);
    for (const auto &[key, value] : fields)
        form += '&' + key.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    const HttpRequestOptions options({{"Content-Type", "application/x-www-form-urlencoded"}}, form, 10'000);
    const HttpResponse response =
        test::await(HttpClient::shared().post(QUrl(base + QStringLiteral("/admin/faults")), options));
    return response.status == 200 && response.body().contains(QStringLiteral("\"success\":true"));
}

} // namespace

TEST(CatalogueFailureEndToEnd, FailedMovieListShowsTheErrorViewAndEnterRetries)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    e2e::Desktop desk;
    const QString failed = desk.start(QStringLiteral("1400x1100x24"));
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    e2e::Output &server = *desk.server;
    e2e::Output &player = *desk.player;
    const QString token = server.waitFor(QRegularExpression(QStringLiteral("🔑 Admin: \\S*[?&]token=([^\\s&]+)")));
    ASSERT_FALSE(token.isEmpty()) << server.text.toStdString();
    auto shot = [&](const QString &name) {
        test::processEvents(900); // the last frame reaches the screen
        ASSERT_FALSE(desk.shot(name).isNull()) << name.toStdString();
    };

    ASSERT_TRUE(desk.openMainScreen()) << player.text.toStdString();
    ASSERT_FALSE(player.waitFor(QRegularExpression(QStringLiteral("(📦 [1-9]\\d* itens carregados \\(live\\))"))).isEmpty())
        << player.text.toStdString();

    // The movie list fails from now on; "Filmes" from the keyboard (categories, tabs, the next tab).
    ASSERT_TRUE(setFaults(desk.base, token,
                          {{QStringLiteral("fault"), QStringLiteral("/player_api.php?action=get_vod_streams=status:500")}}));
    desk.keys({QStringLiteral("Left"), QStringLiteral("Up"), QStringLiteral("Right")});
    ASSERT_FALSE(player.waitFor(QRegularExpression(QStringLiteral("(❌ Erro ao carregar conteúdo \\(movie\\): .*)"))).isEmpty())
        << player.text.toStdString();
    EXPECT_TRUE(server.waitForCount(QRegularExpression(QStringLiteral("GET [^\\n]*get_vod_streams[^\\n]*→ 500")), 1))
        << server.text.toStdString();
    shot(QStringLiteral("catalogue-failure-1-error-view.png"));
    EXPECT_FALSE(player.text.contains(QStringLiteral("itens carregados (movie)")));

    // The server answers again: Enter alone retries and the movies load.
    ASSERT_TRUE(setFaults(desk.base, token, {{QStringLiteral("clear"), QStringLiteral("1")}}));
    desk.keys({QStringLiteral("Return")});
    const QString count = player.waitFor(QRegularExpression(QStringLiteral("📦 (\\d+) itens carregados \\(movie\\)")));
    ASSERT_FALSE(count.isEmpty()) << player.text.toStdString();
    EXPECT_GT(count.toInt(), 0);
    shot(QStringLiteral("catalogue-failure-2-movies.png"));

    EXPECT_EQ(player.process.state(), QProcess::Running) << player.text.toStdString();
    EXPECT_FALSE(player.text.contains(QStringLiteral("ReferenceError"))) << player.text.toStdString();
    EXPECT_FALSE(player.text.contains(QStringLiteral("TypeError"))) << player.text.toStdString();
}
