/*
 * Checks how guide times become Unix seconds or date-times. The first two tests wrap a value in a
 * small JSON object and call the static extractTimestamp, while the last calls parseXmltvTime on a
 * parser object under log capture. Each test walks a table of cases, with SCOPED_TRACE naming the
 * row that fails, and std::nullopt stands for input that cannot be read. Expected seconds for
 * texts without a zone are worked out in the machine's own zone, so the tables hold wherever the
 * tests run.
 */
#include "log_capture.h"
#include "services/xtream_epg.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <limits>

using xtream::Json;

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// A QDateTime built without a zone means local time, so the result moves with the machine's zone,
// as the parser's reading of a text without Z or offset must.
qint64 local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

// Fixed to UTC for texts that carry their own zone: 12:30:05+03:00 is expected as 9:30:05 here,
// three hours earlier.
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

} // namespace

TEST(EpgTimestampTest, ReadsIntegersIntegerTextsAndDates)
{
    struct Case {
        const char *name;
        Json value;
        std::optional<qint64> expected;
    };
    // Whole numbers pass through as seconds, but a real is refused even when its value is whole.
    // Fractions are cut, not rounded: 12:30:05.750 gives second 5. Lenient fields may overflow, so
    // 23:59:60 on 31 December becomes midnight of 1 January 2025. The span is 8640000000000
    // seconds either side of 1970, both ends included. The U+FEFF literal is split in two because
    // the \xBF escape would otherwise swallow the digits after it.
    const std::vector<Case> cases = {
        {"integer", Json(1704103200), 1704103200},
        {"negative integer", Json(-60), -60},
        {"integer text", Json("1741012393"), 1741012393},
        {"integer text with blanks and sign", Json(" +42 "), 42},
        {"ISO with T, local", Json("2024-01-01T12:30:05"), local(2024, 1, 1, 12, 30, 5)},
        {"ISO with a blank, local", Json("2024-01-01 12:30:05"), local(2024, 1, 1, 12, 30, 5)},
        {"ISO with Z", Json("2024-01-01T12:30:05Z"), utc(2024, 1, 1, 12, 30, 5)},
        {"ISO with an offset", Json("2024-01-01T12:30:05+03:00"), utc(2024, 1, 1, 9, 30, 5)},
        {"ISO with a fraction", Json("2024-01-01T12:30:05.750"), local(2024, 1, 1, 12, 30, 5)},
        {"ISO date only", Json("2024-01-01"), local(2024, 1, 1, 0, 0, 0)},
        {"lenient single digits", Json("2024-1-5 9:05:00"), local(2024, 1, 5, 9, 5, 0)},
        {"lenient overflow", Json("2024-12-31 23:59:60"), local(2025, 1, 1, 0, 0, 0)},
        {"real number", Json(1704103200.0), std::nullopt},
        {"boolean", Json(true), std::nullopt},
        {"object", Json{{"t", 1}}, std::nullopt},
        {"list", Json::array({1704103200}), std::nullopt},
        {"words", Json("ontem"), std::nullopt},
        {"empty text", Json(""), std::nullopt},
        {"integer text beyond 64 bits", Json("99999999999999999999999"), std::nullopt},
        {"unsigned beyond 64-bit signed", Json(std::numeric_limits<quint64>::max()), std::nullopt},
        {"date with trailing words", Json("2024-01-01 12:00:00 amanhã"), std::nullopt},
        // proleptic Gregorian: QDate numbers 1 BC as -1, astronomical year 0
        {"year zero, local", Json("0000-01-01 00:00:00"), QDateTime(QDate(-1, 1, 1), QTime(0, 0)).toSecsSinceEpoch()},
        {"year zero, UTC", Json("0000-01-01T00:00:00Z"), -62167219200},
        {"before year zero", Json("-0001-12-31T00:00:00Z"), -62167219200 - 86400},
        {"last second of the span", Json("+275760-09-13T00:00:00Z"), 8640000000000},
        {"past the span", Json("+275760-09-13T00:00:01Z"), std::nullopt},
        {"first second of the span", Json("-271821-04-20T00:00:00Z"), -8640000000000},
        {"before the span", Json("-271821-04-19T23:59:59Z"), std::nullopt},
        {"integer text after U+FEFF", Json("\xEF\xBB\xBF" "1740355884"), std::nullopt},
        {"huge lenient parts", Json("2024-01-01 99999999:00:00"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Optionals are compared whole, so an unreadable value reported as 0 would fail against
        // std::nullopt.
        EXPECT_EQ(XtreamEpgParser::extractTimestamp(Json{{"start", c.value}}, q("start")), c.expected);
    }
}

TEST(EpgTimestampTest, TakesTheFirstPresentKeyOfItsPrefix)
{
    struct Case {
        const char *name;
        Json item;
        std::optional<qint64> expected;
    };
    // The first row writes end_timestamp last, yet its 1 is expected, so the order in the object
    // does not decide. Null counts as absent and the search moves on to "end", but an unreadable
    // "x" ends it, although a readable 2 is there.
    const std::vector<Case> cases = {
        {"order of the keys",
         Json{{"end_timestamp_epoch", 4}, {"end_time", 3}, {"end", 2}, {"end_timestamp", 1}}, 1},
        {"null is skipped", Json{{"end_timestamp", nullptr}, {"end", 2}}, 2},
        {"the last key", Json{{"end_timestamp_epoch", 4}}, 4},
        {"the first present decides even when unreadable", Json{{"end_timestamp", "x"}, {"end", 2}}, std::nullopt},
        {"other prefixes are not read", Json{{"stop_timestamp", 9}, {"start", 1}}, std::nullopt},
        {"not an object", Json::array({1}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XtreamEpgParser::extractTimestamp(c.item, q("end")), c.expected);
    }
}

TEST(EpgTimestampTest, XmltvTimesIgnoreTheOffset)
{
    test::LogCapture log;
    const XtreamEpgParser parser;
    // Noon by the local clock. The first four rows expect this same value, so +0300 and -0800
    // shift nothing.
    const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0));
    struct Case {
        const char *text;
        std::optional<QDateTime> expected;
    };
    // A full time is 14 digits. "2024-1-01120000" has 15 characters, so its length alone would not
    // rule it out; it is refused because the two places for the month hold "-1". QDate has no year
    // 0, which is why 0000 is expected as year -1.
    const std::vector<Case> cases = {
        {"20240101120000 +0300", noon},
        {"20240101120000 -0800", noon},
        {"20240101120000", noon},
        {"20240101120000Z", noon},
        {"2024010112000", std::nullopt},  // 13 characters
        {"", std::nullopt},
        {"2024-1-01120000", std::nullopt}, // "-1" is no month
        {"00000101120000", QDateTime(QDate(-1, 1, 1), QTime(12, 0))}, // year 0 is 1 BC
        {"00000101000000 +0000", QDateTime(QDate(-1, 1, 1), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parser.parseXmltvTime(q(c.text)), c.expected);
    }
    // Looked for once after the loop, so it proves that at least one of the three unreadable rows
    // was logged, not which one.
    EXPECT_TRUE(log.contains(q("❌ Erro ao parsear tempo XMLTV: ")));
}
