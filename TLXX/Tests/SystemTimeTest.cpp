// Tests of the calendar classes under fixed time zones: moments to local dates and back, the
// day rollover of monthly schedules, the n-th weekday of a month across daylight-saving changes,
// date comparisons and the time since start-up.
#include "TlxxSystemTime.h"

#include "TzFixture.h"

#include <chrono>
#include <thread>
#include <vector>

using TLXX::CSystemDate_Win;
using TLXX::CSystemTime_Win;

namespace {

CSystemDate_Win Date(uint32_t year, uint32_t month, uint32_t day, uint32_t hour = 0,
                     uint32_t minute = 0, uint32_t second = 0) {
    CSystemDate_Win date;
    date.m_Year = year;
    date.m_Month = month;
    date.m_Day = day;
    date.m_Hour = hour;
    date.m_Minute = minute;
    date.m_Second = second;
    return date;
}

CSystemDate_Win Rule(uint32_t year, uint32_t month, uint32_t week, uint32_t dayOfWeek,
                     uint32_t hour = 12, uint32_t minute = 0) {
    CSystemDate_Win rule = Date(year, month, 17, hour, minute, 5);
    rule.m_Week = week;
    rule.m_DayOfWeek = dayOfWeek;
    return rule;
}

std::string Text(const CSystemDate_Win& d) {
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.m_Year, d.m_Month, d.m_Day,
             d.m_Hour, d.m_Minute, d.m_Second);
    return text;
}

// The date and time with the weekday and the week, which the weekday rule also fills.
std::string Full(const CSystemDate_Win& d) {
    return Text(d) + " dow " + std::to_string(d.m_DayOfWeek) + " week " + std::to_string(d.m_Week);
}

constexpr uint32_t Sunday = 0, Monday = 1, Tuesday = 2, Wednesday = 3, Thursday = 4, Saturday = 6;

} // namespace

using CalendarTime = TzTest;

TEST_F(CalendarTime, GetDateGivesTheLocalDateOfTheEpochAndKeepsTheWeek) {
    struct {
        const char* m_Zone;
        CSystemDate_Win m_Expected;
        uint32_t m_DayOfWeek;
    } cases[] = {
        {Utc, Date(1970, 1, 1, 0, 0, 0), 4},
        {OneHourEast, Date(1970, 1, 1, 1, 0, 0), 4},
        {UsEastern, Date(1969, 12, 31, 19, 0, 0), 3},
    };
    for (const auto& c : cases) {
        UseZone(c.m_Zone);
        CSystemDate_Win date;
        date.m_Week = 7;
        CSystemTime_Win::GetDate(0, date);
        EXPECT_EQ(Text(date), Text(c.m_Expected)) << c.m_Zone;
        EXPECT_EQ(date.m_DayOfWeek, c.m_DayOfWeek) << c.m_Zone;
        EXPECT_EQ(date.m_Week, 7u) << c.m_Zone;
    }
}

TEST_F(CalendarTime, GetDateFollowsDaylightSavingOfTheDate) {
    UseZone(CentralEurope);
    CSystemDate_Win date;
    CSystemTime_Win::GetDate(1719835200000ull, date); // 2024-07-01 12:00:00 UTC
    EXPECT_EQ(Text(date), Text(Date(2024, 7, 1, 14, 0, 0)));
    CSystemTime_Win::GetDate(1704110400000ull, date); // 2024-01-01 12:00:00 UTC
    EXPECT_EQ(Text(date), Text(Date(2024, 1, 1, 13, 0, 0)));
}

TEST_F(CalendarTime, GetTimeRollsADayPastTheEndOfItsMonthIntoTheNextMonth) {
    UseZone(CentralEurope);
    struct {
        CSystemDate_Win m_Given;
        CSystemDate_Win m_Meant;
    } cases[] = {
        {Date(2024, 4, 31, 9, 15, 30), Date(2024, 5, 1, 9, 15, 30)},
        {Date(2024, 2, 30, 6), Date(2024, 3, 1, 6)},
        {Date(2023, 2, 29, 6), Date(2023, 3, 1, 6)},
        {Date(2024, 2, 29, 6), Date(2024, 2, 29, 6)},
        {Date(2024, 1, 35, 23, 59, 59), Date(2024, 2, 1, 23, 59, 59)},
        {Date(2024, 12, 32, 8), Date(2025, 1, 1, 8)},
        {Date(2024, 11, 31, 8), Date(2024, 12, 1, 8)},
    };
    for (const auto& c : cases) {
        uint64_t stamp = 0;
        CSystemTime_Win::GetTime(c.m_Given, stamp);
        CSystemDate_Win back;
        CSystemTime_Win::GetDate(stamp, back);
        EXPECT_EQ(Text(back), Text(c.m_Meant)) << Text(c.m_Given);
    }
    uint64_t stamp = 0;
    CSystemTime_Win::GetTime(Date(2023, 2, 29), stamp);
    EXPECT_EQ(stamp, 1677625200000ull); // 2023-03-01 00:00 CET
    CSystemTime_Win::GetTime(Date(2024, 12, 32, 8), stamp);
    EXPECT_EQ(stamp, 1735714800000ull); // 2025-01-01 08:00 CET
}

TEST_F(CalendarTime, GetTimeAndGetDateRoundTripEveryHourOutsideTheSkippedOne) {
    struct {
        const char* m_Zone;
        CSystemDate_Win m_Skipped; // the hour the clocks jump over in 2024
    } zones[] = {{CentralEurope, Date(2024, 3, 31, 2)}, {UsEastern, Date(2024, 3, 10, 2)}};
    for (const auto& zone : zones) {
        UseZone(zone.m_Zone);
        for (uint32_t month = 1; month <= 12; ++month) {
            for (uint32_t day = 1; day <= 31; ++day) {
                for (uint32_t hour = 0; hour < 24; ++hour) {
                    const CSystemDate_Win local = Date(2024, month, day, hour, 30, 15);
                    const std::chrono::year_month_day calendarDay{
                        std::chrono::year{2024}, std::chrono::month{month}, std::chrono::day{day}};
                    const bool skipped = month == zone.m_Skipped.m_Month &&
                                         day == zone.m_Skipped.m_Day &&
                                         hour == zone.m_Skipped.m_Hour;
                    if (!calendarDay.ok() || skipped) {
                        continue;
                    }
                    uint64_t stamp = 0;
                    CSystemTime_Win::GetTime(local, stamp);
                    CSystemDate_Win back;
                    CSystemTime_Win::GetDate(stamp, back);
                    ASSERT_EQ(Text(back), Text(local)) << zone.m_Zone;
                }
            }
        }
    }
}

TEST_F(CalendarTime, GetTimeLeavesTheStampOfAnInvalidDate) {
    UseZone(CentralEurope);
    const CSystemDate_Win invalid[] = {Date(2024, 5, 0),        Date(2024, 0, 5),
                                       Date(2024, 13, 5),       Date(2024, 5, 5, 24),
                                       Date(2024, 5, 5, 0, 60), Date(2024, 5, 5, 0, 0, 60),
                                       Date(1600, 5, 5),        Date(2024, 0, 40)};
    for (const auto& date : invalid) {
        uint64_t stamp = 12345;
        CSystemTime_Win::GetTime(date, stamp);
        EXPECT_EQ(stamp, 12345u) << Text(date);
    }
}

TEST_F(CalendarTime, GetTimeReachesBackBefore1970) {
    UseZone(UsEastern);
    uint64_t stamp = 0;
    CSystemTime_Win::GetTime(Date(1969, 12, 31, 18), stamp);
    EXPECT_EQ(static_cast<int64_t>(stamp), -3600000);
    CSystemDate_Win back;
    CSystemTime_Win::GetDate(stamp, back);
    EXPECT_EQ(Text(back), Text(Date(1969, 12, 31, 18)));
    EXPECT_EQ(back.m_DayOfWeek, 3u);
}

TEST_F(CalendarTime, GetDateByWeekFindsTheNthWeekdayOfTheMonth) {
    UseZone(CentralEurope);
    struct {
        CSystemDate_Win m_Rule;
        uint32_t m_Day;
    } cases[] = {
        // May 2024 begins on a Wednesday.
        {Rule(2024, 5, 1, Tuesday), 7},
        {Rule(2024, 5, 1, Wednesday), 1},
        {Rule(2024, 5, 2, Wednesday), 8},
        {Rule(2024, 5, 4, Monday), 27},
        // March 2024 ends on a Sunday.
        {Rule(2024, 3, 5, Sunday), 31},
        {Rule(2024, 3, 9, Sunday), 31},
        {Rule(2024, 3, 5, Saturday), 30},
        {Rule(2024, 3, 9, Monday), 25},
        // December 2024 ends on a Tuesday; the last weekday stays in the same year.
        {Rule(2024, 12, 5, Tuesday), 31},
        {Rule(2024, 12, 5, Sunday), 29},
        {Rule(2024, 2, 5, Thursday), 29},
        {Rule(2023, 2, 5, Tuesday), 28},
    };
    for (const auto& c : cases) {
        CSystemDate_Win result;
        CSystemTime_Win::GetDateByWeek(c.m_Rule, result);
        CSystemDate_Win expected = c.m_Rule;
        expected.m_Day = c.m_Day;
        EXPECT_EQ(Full(result), Full(expected)) << Full(c.m_Rule);
    }
}

TEST_F(CalendarTime, GetDateByWeekKeepsTheRulesHourAcrossDaylightSaving) {
    // Summer and winter months, seen from zones far from UTC, at hours next to midnight: the
    // result keeps the rule's day and hour whatever offset holds then or now.
    const char* zones[] = {CentralEurope, UsEastern, "<+14>-14", "<-12>12"};
    for (const char* zone : zones) {
        UseZone(zone);
        const CSystemDate_Win rules[] = {
            Rule(2024, 1, 1, Monday, 0, 30), Rule(2024, 7, 1, Monday, 23, 30),
            Rule(2024, 3, 5, Sunday, 2, 30), Rule(2024, 10, 5, Sunday, 2, 30)};
        const uint32_t days[] = {1, 1, 31, 27};
        for (size_t i = 0; i < std::size(rules); ++i) {
            CSystemDate_Win result;
            CSystemTime_Win::GetDateByWeek(rules[i], result);
            CSystemDate_Win expected = rules[i];
            expected.m_Day = days[i];
            EXPECT_EQ(Full(result), Full(expected)) << zone;
        }
    }
}

TEST_F(CalendarTime, GetDateByWeekMayWriteIntoItsRule) {
    UseZone(CentralEurope);
    const CSystemDate_Win rule = Rule(2024, 5, 4, Monday);
    CSystemDate_Win separate;
    CSystemTime_Win::GetDateByWeek(rule, separate);
    CSystemDate_Win same = rule;
    CSystemTime_Win::GetDateByWeek(same, same);
    EXPECT_EQ(Full(same), Full(separate));
}

TEST_F(CalendarTime, GetDateByWeekLeavesTheResultOfAnInvalidRule) {
    UseZone(CentralEurope);
    const CSystemDate_Win invalid[] = {Rule(2024, 5, 0, Monday), Rule(2024, 13, 1, Monday),
                                       Rule(2024, 0, 1, Monday), Rule(2024, 5, 1, 7)};
    for (const auto& rule : invalid) {
        CSystemDate_Win result = Date(2000, 1, 2, 3, 4, 5);
        CSystemTime_Win::GetDateByWeek(rule, result);
        EXPECT_EQ(Full(result), Full(Date(2000, 1, 2, 3, 4, 5))) << Full(rule);
    }
}

TEST(CalendarDate, ComparesToTheSecondAndIgnoresWeekdayAndWeek) {
    CSystemDate_Win a = Date(2024, 5, 1);
    CSystemDate_Win b = a;
    b.m_DayOfWeek = 3;
    b.m_Week = 2;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a <= b && a >= b);
    EXPECT_FALSE(a < b || a > b);

    const CSystemDate_Win later = Date(2024, 5, 1, 0, 0, 1);
    const CSystemDate_Win earlier = Date(2024, 4, 30, 23, 59, 59);
    EXPECT_TRUE(a < later && a <= later && a != later);
    EXPECT_TRUE(later > a && later >= a);
    EXPECT_TRUE(a > earlier && a >= earlier && earlier < a);
    EXPECT_TRUE(Date(2023, 12, 31, 23, 59, 59) < Date(2024, 1, 1));
    EXPECT_TRUE(Date(2024, 1, 2) > Date(2024, 1, 1, 23, 59, 59));
}

TEST(SystemUpTime, GrowsWithTheClock) {
    const uint64_t first = CSystemTime_Win::UpTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t second = CSystemTime_Win::UpTime();
    EXPECT_GT(first, 0u);
    EXPECT_GE(second - first, 50u);
    EXPECT_LT(second - first, 5000u);
}
