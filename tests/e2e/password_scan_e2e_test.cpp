// The account password never reaches the console or the support log: a whole
// enrolment, browsing and playback against the development server with a known
// password, then every console line and every log file is searched for it.
#include "await.h"
#include "e2e_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

TEST(PasswordScanEndToEnd, EnrolmentBrowsingAndPlaybackLeaveThePasswordInNoLogLine)
{
    if (!e2e::Desktop::toolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool and import are needed";
    const QString password = QStringLiteral("Kx9@senha+Forte");
    e2e::Desktop desk;
    desk.serverArgs = {QStringLiteral("--xtream-password"), password};
    const QString failed = desk.start(QStringLiteral("1280x800x24"), 3);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    e2e::Output &playerOut = *desk.player;

    // Approval opens the main screen, which logs in to the Xtream account and
    // loads the live list; a channel plays; the movies tab loads.
    ASSERT_TRUE(desk.openMainScreen()) << playerOut.text.toStdString();
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(live\\))"))).isEmpty())
        << playerOut.text.toStdString();
    test::processEvents(800);
    desk.keys({QStringLiteral("Return")});
    ASSERT_TRUE(playerOut.waitForCount(QRegularExpression(QStringLiteral("✅ Reproduzindo: ")), 1, 90000))
        << playerOut.text.toStdString();
    desk.keys({QStringLiteral("Right"), QStringLiteral("BackSpace"), QStringLiteral("Left"), QStringLiteral("Up"),
               QStringLiteral("Right")});
    ASSERT_FALSE(playerOut.waitFor(QRegularExpression(QStringLiteral("(📦 \\d+ itens carregados \\(movie\\))"))).isEmpty())
        << playerOut.text.toStdString();
    playerOut.waitFor(QRegularExpression(QStringLiteral("(never printed)")), 1000); // the rest of the output

    // The password as it could be written: raw, percent-encoded, "+" for a blank.
    const QStringList forms{password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                            QStringLiteral("senha+Forte"), QStringLiteral("senha%2BForte")};
    const QString console = playerOut.text;
    ASSERT_TRUE(console.contains(QStringLiteral("Reproduzindo")));
    for (const QString &form : forms)
        EXPECT_FALSE(console.contains(form)) << "console: " << form.toStdString();

    // The support log holds the same lines, masked the same way.
    const QString logs = desk.dir.filePath(QStringLiteral("player/logs"));
    QStringList files;
    for (QDirIterator it(logs, QDir::Files); it.hasNext();)
        files << it.next();
    ASSERT_FALSE(files.isEmpty()) << "no log file in " << logs.toStdString();
    QString logged;
    for (const QString &path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (const QString &form : forms)
            EXPECT_FALSE(text.contains(form)) << path.toStdString() << ": " << form.toStdString();
        logged += text;
    }
    for (const char *line : {"✅ Dispositivo aprovado - abrindo o player", "✅ Reproduzindo: "})
        EXPECT_TRUE(logged.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(logged.contains(QStringLiteral("***") + QString(password.size(), QLatin1Char('*'))))
        << "the masked password shows where the password was";
}
