/*
 * Checks how a past programme becomes a catch-up request: which programmes can be played, how many
 * minutes to ask for, and the address in its path and query forms. A time zone is first read from
 * the panel's server info, by name or from its two clocks, and given with server and credentials
 * to the address builder, which then writes start and minutes into either form. Instants are built
 * in UTC and "now" is passed in, so expected results do not hang on the machine's clock. The log
 * is captured as well, since addresses are logged and must not show the password.
 */
#include "log_capture.h"
#include "services/catchup/catchup_address.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

QString q(const char *s)
{
    // Decoding as UTF-8 matters for texts with accents, such as the unreadable clock "ontem à
    // tarde" below.
    return QString::fromUtf8(s);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The panel's wall clock as server_info's time_now writes it, seconds after
// an instant, at an offset from UTC.
std::string wallClock(qint64 epoch, int offsetSeconds)
{
    // The offset is added to the instant and the result printed as UTC, which gives the digits a
    // clock at that offset shows: 12:00 UTC with -5 * 3600 reads 07:00:00.
    return QDateTime::fromSecsSinceEpoch(epoch + offsetSeconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

EpgProgram programme(QDateTime start, QDateTime end)
{
    EpgProgram p;
    p.title = q("Jornal");
    // Same instants, but expressed in the machine's local zone, so isPlayable must compare moments
    // and not the digits of the clock.
    p.start = start.toLocalTime();
    p.end = end.toLocalTime();
    return p;
}

} // namespace

TEST(CatchupAddress, WritesTheStartInThePanelsZoneInBothForms)
{
    const qint64 stamp = utc(2027, 1, 4, 12, 0).toSecsSinceEpoch();
    // The clocks here say -5 h, yet the summer row expects -4 h (14:23 UTC becomes 10-23). A valid
    // name must therefore win over the clocks, because a fixed offset knows no daylight saving.
    const ordered_json newYork = {{"timezone", "America/New_York"}, {"timestamp_now", stamp},
                                  {"time_now", wallClock(stamp, -5 * 3600)}};
    // An offset written as a name is no IANA zone: the two clocks tell the offset (+3 h, 41 s apart).
    const ordered_json offsetName = {{"timezone", "UTC+3"}, {"timestamp_now", std::to_string(stamp)},
                                     {"time_now", wallClock(stamp, 3 * 3600 + 41)}};
    // No zone at all: the clocks again, a half-hour zone, 2 minutes apart.
    const ordered_json noZone = {{"timestamp_now", stamp}, {"time_now", wallClock(stamp, 5 * 3600 + 1800 - 120)}};
    // The name looks like a zone but is none, so the clocks decide: 10:07 UTC is written as 07-07.
    const ordered_json unknownZone = {{"timezone", "Mars/Olympus"}, {"timestamp_now", stamp},
                                      {"time_now", wallClock(stamp, -3 * 3600)}};
    const ordered_json nothing = ordered_json::object();

    struct Case {
        const char *name;
        // A reference, so the server info must be a named object that outlives the table, as the
        // locals above do.
        const ordered_json &serverInfo;
        const char *username;
        const char *password;
        QDateTime start, end;
        const char *path;
        const char *query;
    };
    // Minutes are real elapsed time plus a margin of 5: 20:07 to 21:00 is 53, so 58. Wall clocks
    // would mislead at the changes: 01:23 to 04:23 in March looks like 180 minutes but is 120, so
    // 125; in November 01:41 to 01:41 looks like none but is 60, so 65.
    const Case cases[] = {
        {"winter in New York (UTC-5), an irregular start", newYork, "alice", "s3cret", utc(2027, 1, 3, 20, 7),
         utc(2027, 1, 3, 21, 0), "/timeshift/alice/s3cret/58/2027-01-03:15-07/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:15-07&duration=58"},
        {"summer in New York (UTC-4)", newYork, "alice", "s3cret", utc(2026, 7, 1, 14, 23), utc(2026, 7, 1, 15, 23),
         "/timeshift/alice/s3cret/65/2026-07-01:10-23/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2026-07-01:10-23&duration=65"},
        {"across the spring change: starts at 01:23 EST, ends at 04:23 EDT", newYork, "alice", "s3cret",
         utc(2026, 3, 8, 6, 23), utc(2026, 3, 8, 8, 23), "/timeshift/alice/s3cret/125/2026-03-08:01-23/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2026-03-08:01-23&duration=125"},
        {"just after the spring change", newYork, "alice", "s3cret", utc(2026, 3, 8, 7, 41), utc(2026, 3, 8, 8, 11),
         "/timeshift/alice/s3cret/35/2026-03-08:03-41/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2026-03-08:03-41&duration=35"},
        {"across the autumn change: 01:41 EDT is not 01:41 EST", newYork, "alice", "s3cret", utc(2026, 11, 1, 5, 41),
         utc(2026, 11, 1, 6, 41), "/timeshift/alice/s3cret/65/2026-11-01:01-41/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2026-11-01:01-41&duration=65"},
        {"\"UTC+3\": the offset of the panel's clocks", offsetName, "alice", "s3cret", utc(2027, 1, 3, 10, 0),
         utc(2027, 1, 3, 10, 30), "/timeshift/alice/s3cret/35/2027-01-03:13-00/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:13-00&duration=35"},
        {"no zone: UTC+05:30 from the clocks, rounded to 15 minutes", noZone, "alice", "s3cret",
         utc(2027, 1, 3, 10, 7), utc(2027, 1, 3, 11, 0), "/timeshift/alice/s3cret/58/2027-01-03:15-37/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:15-37&duration=58"},
        {"an unknown zone name: the clocks", unknownZone, "alice", "s3cret", utc(2027, 1, 3, 10, 7),
         utc(2027, 1, 3, 11, 0), "/timeshift/alice/s3cret/58/2027-01-03:07-07/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:07-07&duration=58"},
        {"nothing at all: UTC", nothing, "alice", "s3cret", utc(2027, 1, 3, 10, 7), utc(2027, 1, 3, 11, 0),
         "/timeshift/alice/s3cret/58/2027-01-03:10-07/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:10-07&duration=58"},
        {"credentials with @ / & + # and blanks", newYork, "jo@o / a&b", "p@ss w/rd&+#", utc(2027, 1, 3, 20, 7),
         utc(2027, 1, 3, 21, 0),
         "/timeshift/jo%40o%20%2F%20a%26b/p%40ss%20w%2Frd%26%2B%23/58/2027-01-03:15-07/42.ts",
         "/streaming/timeshift.php?username=jo%40o%20%2F%20a%26b&password=p%40ss%20w%2Frd%26%2B%23&stream=42"
         "&start=2027-01-03:15-07&duration=58"},
        {"seconds of the start dropped, the length rounded up", newYork, "alice", "s3cret",
         utc(2027, 1, 3, 20, 7, 30), utc(2027, 1, 3, 20, 40, 10), "/timeshift/alice/s3cret/38/2027-01-03:15-07/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-03:15-07&duration=38"},
        {"at most 8 hours", newYork, "alice", "s3cret", utc(2027, 1, 3, 0, 0), utc(2027, 1, 3, 12, 0),
         "/timeshift/alice/s3cret/480/2027-01-02:19-00/42.ts",
         "/streaming/timeshift.php?username=alice&password=s3cret&stream=42&start=2027-01-02:19-00&duration=480"},
    };
    for (const Case &c : cases) {
        // A new capture for each row, made before the addresses are built, so the log checks below
        // cannot be met by an earlier row.
        test::LogCapture log;
        // Offsets from the clocks are rounded to quarter hours, which absorbs the drift: 10,841 s
        // becomes 10,800 (+3 h), and 19,680 s becomes 19,800 (+5:30).
        const PanelTimeZone zone = PanelTimeZone::fromServerInfo(c.serverInfo);
        const CatchupAddresses addresses(q("http://tv.example.test:8080"), q(c.username), q(c.password), zone);
        // The length is taken from the exact start, though the address drops its seconds: 20:07:30
        // to 20:40:10 is 32 min 40 s, rounded up to 33, plus 5 is 38. The limit of 480 includes
        // the margin, so 12 hours give 480 and not 485.
        const int minutes = catchup::requestMinutes(c.start, c.end);
        const QString origin = q("http://tv.example.test:8080");
        const QString path = addresses.address(CatchupForm::Path, q("42"), c.start, minutes);
        const QString query = addresses.address(CatchupForm::Query, q("42"), c.start, minutes);
        EXPECT_EQ(path, origin + q(c.path)) << c.name;
        EXPECT_EQ(query, origin + q(c.query)) << c.name;

        // The credentials read back as they are.
        const QUrl queryUrl(query);
        // QUrlQuery does not read "+" as a blank, so this row's blanks must be written as %20 and
        // its plus sign as %2B to come back unchanged.
        EXPECT_EQ(QUrlQuery(queryUrl).queryItemValue(q("username"), QUrl::FullyDecoded), q(c.username)) << c.name;
        EXPECT_EQ(QUrlQuery(queryUrl).queryItemValue(q("password"), QUrl::FullyDecoded), q(c.password)) << c.name;
        // The path is split while still encoded, so a "/" inside a name or password stays %2F and
        // cuts nothing. The seven parts are the empty one before the first slash, "timeshift",
        // user, password, minutes, start and file; the password is number 3 counting from 0.
        const QStringList segments = QUrl(path).path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        ASSERT_EQ(segments.size(), 7) << c.name;
        EXPECT_EQ(QUrl::fromPercentEncoding(segments[3].toLatin1()), q(c.password)) << c.name;

        // The addresses went to the log, without the password.
        EXPECT_TRUE(log.contains(q("/timeshift/"))) << c.name;
        EXPECT_FALSE(log.contains(q(c.password))) << c.name;
        // The encoded form needs its own check: for a password with special characters it differs
        // from the plain one, and would slip past the line above.
        EXPECT_FALSE(log.contains(QString::fromLatin1(QUrl::toPercentEncoding(q(c.password))))) << c.name;
    }
}

TEST(CatchupAddress, TheZoneComesFromAnIanaNameOrTheClocks)
{
    EXPECT_TRUE(PanelTimeZone::namedZone(q("America/Sao_Paulo")));
    // A real IANA name, with its sign reversed by convention: Etc/GMT-3 is three hours ahead of
    // UTC. "UTC+3" and "GMT-03:00" are refused as names, which leaves them to the clocks.
    EXPECT_TRUE(PanelTimeZone::namedZone(q("Etc/GMT-3")));
    EXPECT_TRUE(PanelTimeZone::namedZone(q("UTC")));
    EXPECT_FALSE(PanelTimeZone::namedZone(q("UTC+3")));
    EXPECT_FALSE(PanelTimeZone::namedZone(q("GMT-03:00")));
    EXPECT_FALSE(PanelTimeZone::namedZone(q("")));
    EXPECT_FALSE(PanelTimeZone::namedZone(q("Not/AZone")));

    const qint64 stamp = 1'798'000'000;
    // -10,800 + 400 is -10,400 s, and the nearest quarter hour is -10,800 again; rounding must
    // work for negative offsets too.
    EXPECT_EQ(PanelTimeZone::offsetFromClocks(stamp, q(wallClock(stamp, -3 * 3600 + 400).c_str())), -3 * 3600);
    EXPECT_EQ(PanelTimeZone::offsetFromClocks(stamp, q(wallClock(stamp, 5 * 3600 + 2700 + 200).c_str())),
              5 * 3600 + 2700); // Nepal's +05:45
    EXPECT_EQ(PanelTimeZone::offsetFromClocks(stamp, q("ontem à tarde")), std::nullopt);
    // A zero timestamp gives no offset, even beside a clock text that reads well.
    EXPECT_EQ(PanelTimeZone::offsetFromClocks(0, q(wallClock(stamp, 0).c_str())), std::nullopt);
    // A clock a day off is not an offset.
    EXPECT_EQ(PanelTimeZone::offsetFromClocks(stamp, q(wallClock(stamp, 86400).c_str())), std::nullopt);
}

// requestMinutes gets only start and end, so the present moment cannot shorten the request. A
// start after the end counts as length 0, not -10, and leaves the margin of 5.
TEST(CatchupAddress, AProgrammeOnAirAsksForItsWholeScheduledLength)
{
    // Twenty minutes into an hour: the request runs to the scheduled end, not to now.
    const QDateTime start = utc(2027, 1, 4, 12, 0);
    EXPECT_EQ(catchup::requestMinutes(start, utc(2027, 1, 4, 13, 0)), 65);
    // A later start inside it (a seek) asks for what is left.
    EXPECT_EQ(catchup::requestMinutes(utc(2027, 1, 4, 12, 40), utc(2027, 1, 4, 13, 0)), 25);
    // Past the end: the margin alone.
    EXPECT_EQ(catchup::requestMinutes(utc(2027, 1, 4, 13, 10), utc(2027, 1, 4, 13, 0)), catchup::kMarginMinutes);
}

TEST(CatchupAddress, PlayableProgrammes)
{
    const QDateTime now = utc(2027, 1, 4, 12, 0).toLocalTime();
    Channel archive;
    archive.streamId = q("42");
    archive.archiveDays = 3;
    Channel live = archive;
    live.archiveDays = 0;

    // Offsets and lengths are in seconds from now, negative for the past. Without a flag
    // hasArchive stays unset, which is a different case from false: then the channel's days
    // decide.
    auto at = [&](qint64 startOffsetS, qint64 lengthS, std::optional<bool> flag = std::nullopt) {
        EpgProgram p = programme(now.addSecs(startOffsetS), now.addSecs(startOffsetS + lengthS));
        p.hasArchive = flag;
        return p;
    };
    struct Case {
        const char *name;
        const Channel &channel;
        EpgProgram programme;
        bool playable;
    };
    // The start decides whether a programme is within the 3 days kept. The one starting 60 s too
    // early ends 59 minutes inside them and is still refused. A flag of false overrules the days,
    // and one on air is playable before its end.
    const Case cases[] = {
        {"ended yesterday", archive, at(-86400, 3600), true},
        {"on air", archive, at(-1200, 3600), true},
        {"starts later", archive, at(600, 3600), false},
        {"within the days kept", archive, at(-3 * 86400 + 60, 3600), true},
        {"before the days kept", archive, at(-3 * 86400 - 60, 3600), false},
        {"a channel without archive", live, at(-86400, 3600), false},
        {"flagged has_archive 0", archive, at(-86400, 3600, false), false},
        {"flagged has_archive 1", archive, at(-86400, 3600, true), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(catchup::isPlayable(c.channel, c.programme, now), c.playable) << c.name;

    // Everything else matches the "ended yesterday" row that passes, so only the absent stream id
    // can cause the refusal.
    Channel noStream = archive;
    noStream.streamId.reset();
    EXPECT_FALSE(catchup::isPlayable(noStream, at(-86400, 3600), now));
}
