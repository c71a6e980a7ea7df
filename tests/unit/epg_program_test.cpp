/*
 * Checks the values EpgProgram derives from its start and end: on-air state, progress, time range,
 * JSON and text form. The state and progress come from the replaceable clock at each call, so
 * every test that needs them installs a ManualClock first. Formatting uses local time, while JSON
 * carries epoch seconds.
 */
#include "core/clock.h"
#include "models/epg_program.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

namespace {

QDateTime local(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 10), QTime(h, m, s, ms));
}

// Description, category and icon stay unset, which the JSON test relies on for its nulls.
EpgProgram program(const QDateTime &start, const QDateTime &end)
{
    EpgProgram p;
    p.title = QStringLiteral("Jornal");
    p.start = start;
    p.end = end;
    p.channelId = QStringLiteral("42");
    return p;
}

struct NowCase {
    const char *name;
    QDateTime start, end, now;
    bool isNow, isFuture;
    double progress;
};

} // namespace

TEST(EpgProgramTest, DerivedValuesFollowTheClocksNow)
{
    const QDateTime ten = local(10, 0), eleven = local(11, 0);
    // On air means strictly between start and end, so at exactly 10:00 a program is neither on air
    // nor in the future. Progress is elapsed over total whole seconds: 10:15:00.999 gives 900 /
    // 3600 = 0.25. The 800 ms slot has a total of 0 seconds, and its expected 0.0 guards against a
    // division by zero.
    const std::vector<NowCase> cases = {
        {"before the start", ten, eleven, local(9, 59, 59), false, true, 0.0},
        {"exactly at the start", ten, eleven, ten, false, false, 0.0},
        {"a quarter in", ten, eleven, local(10, 15), true, false, 0.25},
        {"elapsed seconds are truncated", ten, eleven, local(10, 15, 0, 999), true, false, 0.25},
        {"one second before the end", ten, eleven, local(10, 59, 59), true, false, 3599.0 / 3600.0},
        {"exactly at the end", ten, eleven, eleven, false, false, 0.0},
        {"after the end", ten, eleven, local(12, 0), false, false, 0.0},
        {"on air for less than a whole second", ten, local(10, 0, 0, 800), local(10, 0, 0, 400), true, false, 0.0},
        {"end before start", eleven, ten, local(10, 30), false, true, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own clock, declared before the override so that it is destroyed after
        // it.
        ManualClock clock(c.now.toMSecsSinceEpoch());
        ClockOverride useClock(&clock);
        const EpgProgram p = program(c.start, c.end);
        EXPECT_EQ(p.isNow(), c.isNow);
        EXPECT_EQ(p.isFuture(), c.isFuture);
        EXPECT_DOUBLE_EQ(p.progress(), c.progress);
    }
}

TEST(EpgProgramTest, ValuesAreReadAtEachCallNotAtCreation)
{
    ManualClock clock(local(9, 0).toMSecsSinceEpoch());
    ClockOverride useClock(&clock);
    // The same object is asked before and after the clock moves; a state stored at creation would
    // still say future at 10:30.
    const EpgProgram p = program(local(10, 0), local(11, 0));
    EXPECT_TRUE(p.isFuture());
    clock.setNow(local(10, 30).toMSecsSinceEpoch());
    EXPECT_TRUE(p.isNow());
    EXPECT_DOUBLE_EQ(p.progress(), 0.5);
}

TEST(EpgProgramTest, TimeRangeIsZeroPaddedLocalHoursAndMinutes)
{
    EXPECT_EQ(program(local(9, 5), local(10, 30)).timeRange(), QStringLiteral("09:05 - 10:30"));
    // Seconds are dropped, not rounded, so 23:59:59 stays 23:59.
    EXPECT_EQ(program(local(0, 0, 59), local(23, 59, 59)).timeRange(), QStringLiteral("00:00 - 23:59"));
    // A UTC value is shown in local time.
    const QDateTime utc = local(21, 7).toUTC();
    EXPECT_EQ(program(utc, utc).timeRange(), QStringLiteral("21:07 - 21:07"));
}

TEST(EpgProgramTest, JsonHasTheKeysInOrderAndNullForAbsentValues)
{
    ManualClock clock(0);
    ClockOverride useClock(&clock);
    EpgProgram p = program(QDateTime::fromSecsSinceEpoch(1704103200), QDateTime::fromSecsSinceEpoch(1704106800));
    EXPECT_EQ(p.toJson().dump(),
              R"({"title":"Jornal","description":null,"start_timestamp":1704103200,"end_timestamp":1704106800,)"
              R"("category":null,"icon":null,"channel_id":"42"})");

    p.description = QStringLiteral("Notícias");
    p.category = QStringLiteral("News");
    p.icon = QStringLiteral("http://img/x.png");
    // Rounding would give 1704103201; the expected text keeps 1704103200.
    p.start = QDateTime::fromMSecsSinceEpoch(1704103200999); // whole seconds, truncated
    // The literal is split after \xAD because a hex escape takes in every hex digit that follows,
    // and the "c" of "cias" is one. dump() leaves UTF-8 unescaped by default, hence the raw bytes.
    EXPECT_EQ(p.toJson().dump(),
              "{\"title\":\"Jornal\",\"description\":\"Not\xC3\xAD" "cias\",\"start_timestamp\":1704103200,"
              "\"end_timestamp\":1704106800,\"category\":\"News\",\"icon\":\"http://img/x.png\",\"channel_id\":\"42\"}");
}

TEST(EpgProgramTest, ToStringNamesTitleTimeAndWhetherOnAir)
{
    // 10:15 lies inside the first program and before the second, so one clock covers both values
    // of isNow.
    ManualClock clock(local(10, 15).toMSecsSinceEpoch());
    ClockOverride useClock(&clock);
    EXPECT_EQ(program(local(10, 0), local(11, 0)).toString(),
              QStringLiteral("EpgProgram{title: Jornal, time: 10:00 - 11:00, isNow: true}"));
    EXPECT_EQ(program(local(11, 0), local(12, 0)).toString(),
              QStringLiteral("EpgProgram{title: Jornal, time: 11:00 - 12:00, isNow: false}"));
}
