// The full guide's refresh against a loopback panel: a guide downloaded,
// read and stored; the cache's age and validators deciding whether to ask;
// every failure keeping the guide there was.

#include "await.h"
#include "core/clock.h"
#include "fixture_server.h"
#include "gzip_bytes.h"
#include "log_capture.h"
#include "services/guide/guide_service.h"
#include "services/xtream_service.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace guide;
using test::FixtureResponse;

namespace {

// "YYYYMMDDhhmmss +0000" of a time.
QByteArray stamp(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() + " +0000"; }

struct GuideServiceTest : ::testing::Test {
    ScaledClock clock{1.0}; // the worker's transfer runs on real time; no limit here is meant to run out
    ClockOverride useClock{&clock};
    // A new directory for each test, so the first refresh finds no cache.
    QTemporaryDir dir;
    test::FixtureServer server;
    test::LogCapture log;
    // The @ and the space make the percent-encoded form differ from the plain one, so a log check
    // for one does not cover the other.
    const QString password = QStringLiteral("s3nh@ forte");
    // The service is a temporary that ends with this statement; the shared pointer keeps the
    // account alive for the refreshes.
    std::shared_ptr<const XtreamAccount> account = XtreamService(server.baseUrl(), QStringLiteral("joao"), password).account();
    // Globo's guide feeds the live channels 10 (by id) and 11 (by name); 12 has none.
    const std::vector<LiveChannelKey> live{{"10", "globo.br", "Globo"}, {"11", "", "GLOBO HD"}, {"12", "", "Sem Guia"}};
    // The quotes are part of an entity tag's value. The route reads tag and title at each request,
    // so a test publishes a changed guide by assigning both.
    QByteArray etag = "\"v1\"";
    QString title = QStringLiteral("Jornal");
    std::function<FixtureResponse(const test::RecordedRequest &)> answer; // when set, instead of the document

    QString cachePath() const { return dir.filePath(QStringLiteral("guide.sqlite")); }

    // Half-hour programmes from one hour ago, on the fixture's clock. With the default three, the
    // first ended half an hour ago, the second ends now and the third starts now.
    QByteArray document(int programmes = 3) const
    {
        const qint64 now = clock.nowMs();
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                         "<channel id=\"globo.br\"><display-name>Globo</display-name></channel>\n";
        for (int i = 0; i < programmes; ++i) {
            const qint64 start = now - 3600'000 + qint64(i) * 1800'000;
            doc += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800'000)
                   + "\" channel=\"globo.br\"><title>" + title.toUtf8() + " " + QByteArray::number(i)
                   + "</title><desc>Notícias &amp; mais</desc></programme>\n";
        }
        return doc + "</tv>\n";
    }

    void SetUp() override
    {
        server.route(QStringLiteral("/xmltv.php"), [this](const test::RecordedRequest &r) {
            // Comes before the validators, so a test's own answer is sent even when the cached tag
            // still matches.
            if (answer)
                return answer(r);
            // Acts like a server with conditional requests: a matching tag gets a 304 without a
            // body. An empty tag turns this off, so the document is sent each time.
            if (!etag.isEmpty() && r.header("If-None-Match") == etag)
                return FixtureResponse{304, {}, {{"ETag", etag}}, {}};
            FixtureResponse ok = FixtureResponse::text(test::gzipped(document()), "application/xml; charset=utf-8");
            ok.headers = {{"Content-Encoding", "gzip"}, {"ETag", etag}, {"Last-Modified", "Fri, 18 Dec 2026 12:00:00 GMT"}};
            return ok;
        });
    }

    // Waits for the refresh to finish, at most a minute. Without force the age of the cache may
    // settle the matter before anything is asked.
    GuideRefresh refresh(GuideService &service, bool force = false)
    {
        return test::await(service.refresh(account, live, 0, force), 60'000);
    }
    // Reads one day either side of now, which takes in the three default programmes whole.
    QStringList titlesOf(const GuideService &service, const QString &streamId) const
    {
        QStringList out;
        for (const StoredProgramme &p : service.store().programmes(streamId, clock.nowMs() - 86'400'000, clock.nowMs() + 86'400'000))
            out << p.title;
        return out;
    }
    int guideRequests() const { return int(server.requestsTo(QStringLiteral("/xmltv.php")).size()); }
};

} // namespace

TEST_F(GuideServiceTest, AGuideIsDownloadedReadAndStoredThenKeptForTwelveHours)
{
    GuideService service(cachePath());
    QSignalSpy changed(&service, &GuideService::guideChanged);
    const GuideRefresh first = refresh(service);
    ASSERT_EQ(first.outcome, GuideRefresh::Outcome::Imported) << first.reason.toStdString();
    // Three, although channels 10 and 11 both show them: programmes are counted once, not per live
    // channel.
    EXPECT_EQ(first.programmes, 3);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(titlesOf(service, QStringLiteral("10")), (QStringList{"Jornal 0", "Jornal 1", "Jornal 2"}));
    // "GLOBO HD" has no guide id and still finds "Globo", so matching by name has to disregard
    // case and the HD suffix.
    EXPECT_EQ(titlesOf(service, QStringLiteral("11")), titlesOf(service, QStringLiteral("10")));
    EXPECT_TRUE(titlesOf(service, QStringLiteral("12")).isEmpty());

    // Asked gzip, with the account's credentials, which the log never shows.
    const auto request = server.requestsTo(QStringLiteral("/xmltv.php")).last();
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(request.queryValue(QStringLiteral("password")), password);
    EXPECT_FALSE(log.text().contains(password));
    EXPECT_FALSE(log.text().contains(QString::fromLatin1(QUrl::toPercentEncoding(password))));

    // Young enough: nothing is asked.
    EXPECT_EQ(refresh(service).outcome, GuideRefresh::Outcome::Fresh);
    EXPECT_EQ(guideRequests(), 1);

    // Forced, the validators make an unchanged guide a 304, and the cache stays.
    EXPECT_EQ(refresh(service, true).outcome, GuideRefresh::Outcome::NotModified);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/xmltv.php")).last().header("If-None-Match"), etag);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/xmltv.php")).last().header("If-Modified-Since"),
              "Fri, 18 Dec 2026 12:00:00 GMT");
    EXPECT_EQ(titlesOf(service, QStringLiteral("10")).size(), 3);
    // Still one: a 304 leaves the stored guide alone, so listeners are not told to reload it.
    EXPECT_EQ(changed.size(), 1);

    // A changed guide replaces it.
    etag = "\"v2\"";
    // The service still sends the "v1" tag, which no longer matches, so the route answers with the
    // whole document and the new titles.
    title = QStringLiteral("Novela");
    EXPECT_EQ(refresh(service, true).outcome, GuideRefresh::Outcome::Imported);
    EXPECT_EQ(titlesOf(service, QStringLiteral("10")).first(), QStringLiteral("Novela 0"));
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(GuideServiceTest, AFailedRefreshKeepsTheGuideThereWasAndSaysWhy)
{
    GuideService service(cachePath());
    // Each case below needs a stored guide to fall back on, so this import must succeed first.
    ASSERT_EQ(refresh(service).outcome, GuideRefresh::Outcome::Imported);
    QByteArray damaged = test::gzipped(document());
    // Flipping bits in the middle leaves the gzip header whole, so the data still looks compressed
    // and goes wrong only while being unpacked. XOR with a nonzero value is certain to change the
    // byte.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0x5a);
    // Half of this still opens as a proper guide but lacks the closing tv tag, which sets a cut
    // transfer apart from a page that was never a guide.
    const QByteArray plain = document();
    struct Case {
        const char *name;
        FixtureResponse response;
        const char *reason;
    };
    const Case cases[] = {
        {"a server error", FixtureResponse::text("falhou", "text/plain", 500), "o servidor respondeu 500"},
        {"an error page", FixtureResponse::text("<html><body>Bad Gateway</body></html>", "text/html"),
         "o documento não é um guia XMLTV"},
        {"damaged compression", FixtureResponse::text(damaged, "application/xml"), "o guia compactado está corrompido"},
        {"cut short", FixtureResponse::text(plain.left(plain.size() / 2), "application/xml"), "o guia chegou incompleto"},
        {"the connection reset", FixtureResponse::reset(), "sem conexão com o servidor do guia"},
    };
    for (const Case &c : cases) {
        answer = [&c](const test::RecordedRequest &) { return c.response; };
        // Forced, because the guide has just been imported and an ordinary refresh would return
        // Fresh without meeting the failure.
        const GuideRefresh r = refresh(service, true);
        EXPECT_EQ(r.outcome, GuideRefresh::Outcome::Failed) << c.name;
        // Only the beginning is compared, so a reason may go on with details.
        EXPECT_TRUE(r.reason.startsWith(QString::fromUtf8(c.reason))) << c.name << ": " << r.reason.toStdString();
        EXPECT_EQ(titlesOf(service, QStringLiteral("10")).size(), 3) << c.name;
        // The .new file beside the cache must be gone after a failure, as the old guide stays in
        // use.
        EXPECT_FALSE(QFile::exists(cachePath() + QStringLiteral(".new"))) << c.name;
    }
    EXPECT_FALSE(log.text().contains(password));
}

TEST_F(GuideServiceTest, ProgressIsHeardAndAServiceThatGoesLeavesTheGuide)
{
    {
        // The inner scope closes this service before another one opens the same cache file.
        GuideService service(cachePath());
        ASSERT_EQ(refresh(service).outcome, GuideRefresh::Outcome::Imported);
    }
    // A big guide, sent in pieces: progress comes as it arrives. Its
    // programmes run for months: only the next seven days are kept.
    const QByteArray big = test::gzipped(document(6000));
    // Kept outside the scopes, because the last check compares it with what is on disk after the
    // interrupted download.
    qint64 stored = 0;
    answer = [&big](const test::RecordedRequest &) {
        return FixtureResponse::stream(big, "application/xml", 64 * 1024, 0, false);
    };
    {
        GuideService service(cachePath());
        QSignalSpy progress(&service, &GuideService::progress);
        const GuideRefresh r = refresh(service, true);
        ASSERT_EQ(r.outcome, GuideRefresh::Outcome::Imported) << r.reason.toStdString();
        ASSERT_FALSE(progress.isEmpty());
        const auto last = progress.last()[0].value<GuideProgress>();
        EXPECT_EQ(last.stage, GuideProgress::Stage::Processing);
        // Progress counts bytes as transferred, so the total is the compressed size, not that of
        // the unpacked document.
        EXPECT_EQ(last.receivedBytes, big.size());
        // All programmes read are counted here, while the refresh result counts those stored.
        EXPECT_EQ(last.programmes, 6000);
        stored = r.programmes;
        // The 6000 half-hours span 125 days. Seven days hold 336 of them and two more lie before
        // now, so about 338 are stored; the bounds leave room for the edges.
        EXPECT_GT(stored, 300);
        EXPECT_LT(stored, 400);
    }
    // The player closes in the middle of a download (its first piece came,
    // the next would take ten minutes): the service goes at once and the
    // guide stays as it was.
    answer = [&big](const test::RecordedRequest &) {
        return FixtureResponse::stream(big, "application/xml", 16 * 1024, 600'000, false);
    };
    {
        GuideService service(cachePath());
        // The server has already counted the earlier refreshes, so only a rise above this number
        // means that the new request arrived.
        const int before = guideRequests();
        // Not awaited, since that would sit through the ten-minute pause. The wait below makes
        // sure the request has reached the server before the scope ends and destroys the service
        // in mid-transfer.
        auto refreshing = service.refresh(account, live, 0, true);
        ASSERT_TRUE(test::waitUntil([&] { return guideRequests() > before; }, 60'000));
    }
    // Opens the file anew, so the check sees what was really left on disk and not a state held in
    // memory.
    GuideStore after(cachePath());
    // Ten days ahead reaches past the seven that are kept, and one day back covers the programmes
    // already over, so a lost or added programme would change the count.
    EXPECT_EQ(qint64(after.programmes(QStringLiteral("10"), clock.nowMs() - 86'400'000, clock.nowMs() + 86'400'000 * 10).size()),
              stored);
    EXPECT_FALSE(QFile::exists(cachePath() + QStringLiteral(".new")));
}
