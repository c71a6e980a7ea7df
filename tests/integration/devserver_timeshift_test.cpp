// The development server's catch-up: archive channels in the live list, the
// panel's zone in server_info, guides that reach a week back at irregular
// minutes (the short guide, the table and xmltv.php agreeing), and the two
// timeshift addresses checking the start against the guide in the server's
// own zone.
#include "devserver_fixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace devserver_test;

namespace {

// One guide entry as the tests compare it, with start and end in epoch seconds so that no zone is
// involved until a request is written. archived mirrors the table's has_archive flag.
struct Programme {
    qint64 start = 0;
    qint64 end = 0;
    bool archived = false;
};

// A stream's first bytes and its status, then the connection is let go: an
// archive is paced like a live stream and would take its whole length.
struct Opened {
    // Stays 0 when no HTTP status came back, which matches none of the statuses the tests expect.
    int status = 0;
    QByteArray contentType;
    qsizetype bytes = 0;
};

// Sends a GET and gathers only enough of the answer to judge it. A refusal ends because the reply
// finishes, a stream because enough bytes have arrived.
Opened open(const DevServerProcess &server, const QByteArray &path)
{
    QNetworkAccessManager nam;
    // Declared after the manager so that it is destroyed first; the manager owns its replies as
    // children and would otherwise delete this one before the unique_ptr did.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(server.url(path))));
    Opened out;
    EXPECT_TRUE(test::waitUntil([&] {
        // readAll empties the reply's buffer on each poll, so the sizes add up without counting a
        // byte twice. The target is 50 transport stream packets of 188 bytes, 9400 in all.
        out.bytes += reply->readAll().size();
        return reply->isFinished() || out.bytes >= 188 * 50;
    }));
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply->abort();
    return out;
}

// Writes an instant as the clock on the wall in the named zone shows it. The result carries a zone
// only if the format asks for one, so the reader has to know which zone was meant.
QString wall(qint64 epoch, const char *zone, const char *format)
{
    return QDateTime::fromSecsSinceEpoch(epoch, QTimeZone(zone)).toString(QString::fromLatin1(format));
}

struct TimeshiftTest : DevServerTest {
    // Keeps the server's order, which the neighbour comparison in the first test relies on to
    // check that the guide has no gaps.
    std::vector<Programme> table(const DevServerProcess &s, qint64 streamId)
    {
        std::vector<Programme> out;
        const Json listings = api(s, "get_simple_data_table", "&stream_id=" + QByteArray::number(streamId))["epg_listings"];
        for (const Json &e : listings)
            out.push_back({e["start_timestamp"].get<qint64>(), e["stop_timestamp"].get<qint64>(), e["has_archive"] == 1});
        return out;
    }
    // The minutes come before the start in this form. The password can be replaced so that a test
    // can send a wrong one.
    static QByteArray pathForm(const QString &start, int minutes, qint64 streamId, const QString &password = kPassword)
    {
        return "/timeshift/" + enc(kUser) + "/" + enc(password) + "/" + QByteArray::number(minutes) + "/"
               + start.toLatin1() + "/" + QByteArray::number(streamId) + ".ts";
    }
    static QByteArray queryForm(const QString &start, int minutes, qint64 streamId)
    {
        return "/streaming/timeshift.php?username=" + enc(kUser) + "&password=" + enc(kPassword)
               + "&stream=" + QByteArray::number(streamId) + "&start=" + start.toLatin1()
               + "&duration=" + QByteArray::number(minutes);
    }
    // Whether the server takes a request starting at that instant for that
    // long: near a programme's start, or inside one up to its end.
    static bool accepted(const std::vector<Programme> &programmes, qint64 start, qint64 seconds)
    {
        // The second branch wants the start inside the programme and the requested end between 0
        // and 600 seconds past the programme's end, that is 300 give or take 300. For a 40-minute
        // programme, 35 minutes asked from minute 10 ends at minute 45 and passes; 45 minutes from
        // there ends at minute 55, 15 past the end, and fails.
        return std::any_of(programmes.begin(), programmes.end(), [&](const Programme &p) {
            return std::llabs(p.start - start) <= 300
                   || (p.start <= start && start < p.end && std::llabs(start + seconds - p.end - 300) <= 300);
        });
    }
    // A programme that ended yesterday on the channel, the first whose start
    // written in none of the wrong zones names another programme by chance.
    static Programme yesterday(const std::vector<Programme> &programmes, const char *server,
                               std::initializer_list<const char *> wrongZones)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const Programme &p : programmes) {
            // The whole programme must lie between 30 and 20 hours ago, so it is over and well
            // inside the week that is kept.
            if (p.start < now - 30 * 3600 || p.end > now - 20 * 3600)
                continue;
            // Replays the mistake each wrong zone would cause: the start is written in that zone
            // and read back in the server's. With New York four hours behind UTC, a start at 12:10
            // UTC is read as 12:10 in New York, four hours late. If that instant were acceptable
            // for another programme, a test expecting a refusal would get a stream. An empty list
            // rules nothing out.
            const bool clear = std::none_of(wrongZones.begin(), wrongZones.end(), [&](const char *zone) {
                const QDateTime written = QDateTime::fromSecsSinceEpoch(p.start, QTimeZone(zone));
                const qint64 read = QDateTime(written.date(), written.time(), QTimeZone(server)).toSecsSinceEpoch();
                // The same length the tests ask for, the programme plus 5 minutes, since
                // acceptance depends on it.
                return accepted(programmes, read, p.end - p.start + 300);
            });
            if (clear)
                return p;
        }
        // This failure doesn't stop the test: the caller goes on with a programme whose start and
        // end are 0.
        ADD_FAILURE() << "no programme yesterday";
        return {};
    }
};

} // namespace

TEST_F(TimeshiftTest, HalfTheChannelsKeepAWeekOfGuideAtIrregularMinutesInEveryGuideAnswer)
{
    START_SERVER(server);
    const Json info = api(server, "get_user_info")["server_info"];
    EXPECT_EQ(info["timezone"], "America/New_York");
    // The readable time must be the same instant as the timestamp, written in the announced zone.
    EXPECT_EQ(info["time_now"].get<std::string>(),
              wall(info["timestamp_now"].get<qint64>(), "America/New_York", "yyyy-MM-dd HH:mm:ss").toStdString());

    const Json channels = api(server, "get_live_streams");
    std::vector<qint64> archive;
    for (const Json &c : channels) {
        if (c["tv_archive"] == 1) {
            EXPECT_EQ(c["tv_archive_duration"], 7) << c.dump();
            archive.push_back(c["stream_id"].get<qint64>());
        } else {
            EXPECT_EQ(c["tv_archive"], 0);
            EXPECT_EQ(c["tv_archive_duration"], 0);
        }
    }
    // Exactly half, so an odd number of channels would fail too.
    EXPECT_EQ(archive.size() * 2, channels.size());

    // The full guide's programmes of an archive channel, by start.
    const QByteArray xml = get(server, "/xmltv.php?username=" + enc(kUser) + "&password=" + enc(kPassword)).utf8Body();
    // Taken once, before the tables are fetched, and used for every channel's limits below.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const qint64 id : archive) {
        SCOPED_TRACE(id);
        const auto programmes = table(server, id);
        ASSERT_FALSE(programmes.empty());
        // The guide must reach back a full week, with an hour's slack for where the first
        // programme falls.
        EXPECT_LE(programmes.front().start, now - 7 * 86400 + 3600);
        std::set<int> minutes;
        for (std::size_t i = 0; i < programmes.size(); ++i) {
            const Programme &p = programmes[i];
            if (i > 0) {
                EXPECT_EQ(p.start, programmes[i - 1].end);
            }
            // Both ends count, and the start alone decides, so the programme on air now is
            // expected to be flagged as archived.
            const bool kept = p.start <= now && p.start >= now - 7 * 86400;
            EXPECT_EQ(p.archived, kept) << p.start;
            // The minute is taken in UTC; zones offset by whole or half hours give the same result
            // for the check against 30.
            const int minute = int((p.start / 60) % 60);
            EXPECT_NE(minute % 30, 0) << "on the hour or the half hour: " << p.start;
            minutes.insert(minute);
        }
        EXPECT_GE(minutes.size(), 3u);

        std::string epgId;
        // xmltv.php names channels by their guide id, not by stream id, so the id is looked up
        // first.
        for (const Json &c : channels) {
            if (c["stream_id"] == id)
                epgId = c["epg_channel_id"].get<std::string>();
        }
        std::set<qint64> inXmltv;
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("programme")
                && reader.attributes().value(QLatin1String("channel")) == QString::fromStdString(epgId)) {
                // The first 14 characters are the date and time; the offset after them is cut off
                // and put back as UTC below. Without that, the text would be read in the zone of
                // the machine running the test.
                const QString start = reader.attributes().value(QLatin1String("start")).toString().left(14);
                QDateTime at = QDateTime::fromString(start, QStringLiteral("yyyyMMddHHmmss")); // "+0000"
                at.setTimeZone(QTimeZone::utc());
                inXmltv.insert(at.toSecsSinceEpoch());
            }
        }
        for (const Programme &p : programmes) {
            // The comparison leaves out the oldest hour of the week and whatever starts more than
            // 6 hours ahead.
            if (p.start >= now - 7 * 86400 + 3600 && p.start <= now + 6 * 3600) {
                EXPECT_TRUE(inXmltv.contains(p.start)) << p.start;
            }
        }
        const Json shortEpg = api(server, "get_short_epg", "&stream_id=" + QByteArray::number(id) + "&limit=2");
        ASSERT_EQ(shortEpg["epg_listings"].size(), 2u);
        const qint64 first = shortEpg["epg_listings"][0]["start_timestamp"].get<qint64>();
        EXPECT_TRUE(std::any_of(programmes.begin(), programmes.end(), [&](const Programme &p) { return p.start == first; }));
    }
}

TEST_F(TimeshiftTest, AStartIsReadInTheServersZoneAndMustBeAProgrammesStart)
{
    START_SERVER(server);
    const Json channels = api(server, "get_live_streams");
    qint64 archive = 0, plain = 0;
    // The conditional picks which variable is assigned, so each ends up with the last channel of
    // its kind.
    for (const Json &c : channels)
        (c["tv_archive"] == 1 ? archive : plain) = c["stream_id"].get<qint64>();
    const Programme p = yesterday(table(server, archive), "America/New_York", {"UTC", "America/Sao_Paulo"});
    // Five minutes beyond the programme's length: 45 for one of 40. The seek case takes off the 10
    // minutes it skips and so ends at the same instant, while the case past the margin keeps the
    // full length and ends 10 minutes later.
    const int minutes = int((p.end - p.start) / 60) + 5;
    auto at = [&](qint64 epoch, const char *zone) { return wall(epoch, zone, "yyyy-MM-dd:HH-mm"); };

    struct Case {
        const char *name;
        QByteArray path;
        int status;
    };
    const Case cases[] = {
        {"path form, the server's zone", pathForm(at(p.start, "America/New_York"), minutes, archive), 200},
        {"query form, the server's zone", queryForm(at(p.start, "America/New_York"), minutes, archive), 200},
        {"within the 5-minute margin", pathForm(at(p.start + 180, "America/New_York"), minutes, archive), 200},
        {"a seek inside it, asked up to its end", pathForm(at(p.start + 600, "America/New_York"), minutes - 10, archive), 200},
        {"written in UTC: whole hours off", pathForm(at(p.start, "UTC"), minutes, archive), 404},
        {"written in the viewer's zone", queryForm(at(p.start, "America/Sao_Paulo"), minutes, archive), 404},
        {"past the margin", pathForm(at(p.start + 600, "America/New_York"), minutes, archive), 404},
        {"a channel without archive", pathForm(at(p.start, "America/New_York"), minutes, plain), 404},
        {"a wrong password", pathForm(at(p.start, "America/New_York"), minutes, archive, QStringLiteral("x")), 401},
        {"an unreadable start", pathForm(QStringLiteral("ontem-as-oito"), minutes, archive), 400},
    };
    for (const Case &c : cases) {
        const Opened o = open(server, c.path);
        EXPECT_EQ(o.status, c.status) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(o.contentType, QByteArray("video/mp2t")) << c.name;
            EXPECT_GE(o.bytes, 188 * 50) << c.name;
        }
    }
    // The log arrives through the process's output, apart from the HTTP answers, so it is polled
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return server.output().contains(QStringLiteral("Timeshift aceito")); }));
    // A refused start is logged as it was given.
    const QString utcStart = at(p.start, "UTC");
    EXPECT_TRUE(server.output().contains(QStringLiteral("Timeshift recusado: início %1 (America/New_York)").arg(utcStart)))
        << server.output().toStdString();
    // Nearly all the requests above carried this password in their address, so a log line that
    // repeated an address whole would fail here.
    EXPECT_FALSE(server.output().contains(kPassword));
}

TEST_F(TimeshiftTest, TheZoneAndTheFormsAnsweringAreChosenAtStart)
{
    // Each form gets its own server, and the same programme is asked for both ways: the chosen
    // form streams it, the other answers 404.
    for (const char *form : {"path", "query"}) {
        SCOPED_TRACE(form);
        START_SERVER(server, {QStringLiteral("--timezone"), QStringLiteral("Asia/Tokyo"), QStringLiteral("--timeshift-form"),
                              QString::fromLatin1(form)});
        EXPECT_EQ(api(server, "get_user_info")["server_info"]["timezone"], "Asia/Tokyo");
        qint64 archive = 0;
        for (const Json &c : api(server, "get_live_streams")) {
            if (c["tv_archive"] == 1)
                archive = c["stream_id"].get<qint64>();
        }
        const Programme p = yesterday(table(server, archive), "Asia/Tokyo", {});
        const QString start = wall(p.start, "Asia/Tokyo", "yyyy-MM-dd:HH-mm");
        const int minutes = int((p.end - p.start) / 60) + 5;
        const bool path = QByteArray(form) == "path";
        EXPECT_EQ(open(server, pathForm(start, minutes, archive)).status, path ? 200 : 404);
        EXPECT_EQ(open(server, queryForm(start, minutes, archive)).status, path ? 404 : 200);
    }
    // A bad option value must end the process with code 2 within 10 seconds; a server that started
    // anyway would fail the wait.
    for (const QStringList &bad : {QStringList{QStringLiteral("--timezone"), QStringLiteral("Mars/Olympus")},
                                   QStringList{QStringLiteral("--timeshift-form"), QStringLiteral("sideways")}}) {
        QProcess p;
        p.start(QStringLiteral(ZELMORA_DEVSERVER_BIN), bad);
        ASSERT_TRUE(p.waitForFinished(10'000));
        EXPECT_EQ(p.exitCode(), 2) << bad.join(QLatin1Char(' ')).toStdString();
    }
}
