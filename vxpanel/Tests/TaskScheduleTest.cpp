// The rule word and the first start of a task under a fixed time zone (Central European time,
// with its summer time), one row per rule the task dialog's schedule has.
#include "RuiTaskSchedule.h"

#include "TlxxSystemTime.h"
#include "TzFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace RUI;

class TaskScheduleTest : public TzTest {
protected:
    void SetUp() override { UseZone(CentralEurope); }
    // The moment of a local date and time.
    static std::uint64_t At(unsigned year, unsigned month, unsigned day, unsigned hour,
                            unsigned minute) {
        TLXX::CSystemDate_Win date;
        date.m_Year = year;
        date.m_Month = month;
        date.m_Day = day;
        date.m_Hour = hour;
        date.m_Minute = minute;
        std::uint64_t moment = 0;
        TLXX::CSystemTime_Win::GetTime(date, moment);
        return moment;
    }
    static std::string Local(std::uint64_t moment) {
        TLXX::CSystemDate_Win date;
        TLXX::CSystemTime_Win::GetDate(moment, date);
        char text[32];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", date.m_Year, date.m_Month,
                      date.m_Day, date.m_Hour, date.m_Minute);
        return text;
    }
    static std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }
};

constexpr int EVERY_MINUTE = 0, DAILY = 2, WEEKLY = 3, MONTHLY = 4, YEARLY = 5;
constexpr int MONDAY = 0, WEDNESDAY = 2;

TEST_F(TaskScheduleTest, TheRuleWordsAndStartsOfTheLaterPath) {
    struct Case {
        const char* name;
        std::function<void(TASK_FORM&)> form;
        std::uint64_t now;
        std::uint64_t rule;
        const char* start;
    };
    // 2024-05-15 is a Wednesday, 2024-12-02 the first Monday of December.
    const Case cases[] = {
        {"weekly, a Wednesday start, only Monday: five days on",
         [](TASK_FORM& f) {
             f.frequency = WEEKLY;
             f.weekdays[MONDAY] = true;
             f.hasDate = true;
             f.date = At(2024, 5, 15, 0, 0);
             f.hour = 10;
         },
         At(2024, 5, 14, 9, 0), Bit(4) | 4, "2024-05-20 10:00"},
        {"weekly without a day: the start day's own, a week on",
         [](TASK_FORM& f) {
             f.frequency = WEEKLY;
             f.hasDate = true;
             f.date = At(2024, 5, 15, 0, 0);
             f.hour = 10;
         },
         At(2024, 5, 14, 9, 0), Bit(4 + WEDNESDAY) | 4, "2024-05-22 10:00"},
        {"today at an hour that has passed: tomorrow",
         [](TASK_FORM& f) {
             f.frequency = DAILY;
             f.hour = 8;
             f.minute = 30;
         },
         At(2024, 5, 15, 9, 10), 3, "2024-05-16 08:30"},
        {"today at the current hour, a minute that has passed: tomorrow",
         [](TASK_FORM& f) {
             f.frequency = DAILY;
             f.hour = 9;
             f.minute = 5;
         },
         At(2024, 5, 15, 9, 10), 3, "2024-05-16 09:05"},
        {"today at the current hour and minute: today",
         [](TASK_FORM& f) {
             f.frequency = DAILY;
             f.hour = 9;
             f.minute = 10;
         },
         At(2024, 5, 15, 9, 10), 3, "2024-05-15 09:10"},
        {"a chooser date in the past counts as today",
         [](TASK_FORM& f) {
             f.frequency = DAILY;
             f.hasDate = true;
             f.date = At(2024, 1, 1, 0, 0);
             f.hour = 22;
         },
         At(2024, 5, 15, 9, 10), 3, "2024-05-15 22:00"},
        {"monthly on day 15, a start on the 20th: the next month's 15th",
         [](TASK_FORM& f) {
             f.frequency = MONTHLY;
             f.day = 15;
             f.hasDate = true;
             f.date = At(2024, 5, 20, 0, 0);
             f.hour = 3;
         },
         At(2024, 5, 14, 9, 0), (std::uint64_t{15} << 32) | 5, "2024-06-15 03:00"},
        {"monthly on day 31 in a 30-day month: the first of the following one",
         [](TASK_FORM& f) {
             f.frequency = MONTHLY;
             f.day = 31;
             f.hasDate = true;
             f.date = At(2024, 4, 5, 0, 0);
             f.hour = 3;
         },
         At(2024, 4, 1, 9, 0), (std::uint64_t{31} << 32) | 5, "2024-05-01 03:00"},
        {"monthly on the first Monday after it passed: December rolls into January",
         [](TASK_FORM& f) {
             f.frequency = MONTHLY;
             f.onDay = false;
             f.week = 0;
             f.weekday = MONDAY;
             f.hasDate = true;
             f.date = At(2024, 12, 3, 0, 0);
             f.hour = 4;
         },
         At(2024, 12, 1, 9, 0), (std::uint64_t{1} << 24) | Bit(4) | 5, "2025-01-06 04:00"},
        {"yearly on day 10, only the start month, a start on the 12th: next year",
         [](TASK_FORM& f) {
             f.frequency = YEARLY;
             f.day = 10;
             f.months[4] = true;
             f.hasDate = true;
             f.date = At(2024, 5, 12, 0, 0);
             f.hour = 5;
         },
         At(2024, 5, 1, 9, 0), Bit(12 + 4) | (std::uint64_t{10} << 32) | 6, "2025-05-10 05:00"},
        {"yearly on the first Monday, a November start, only January: next January",
         [](TASK_FORM& f) {
             f.frequency = YEARLY;
             f.onDay = false;
             f.months[0] = true;
             f.hasDate = true;
             f.date = At(2024, 11, 4, 0, 0);
             f.hour = 5;
         },
         At(2024, 11, 1, 9, 0), Bit(12) | (std::uint64_t{1} << 24) | Bit(4) | 6,
         "2025-01-06 05:00"},
        {"yearly on the last Saturday after it passed in the start month: that month next year",
         [](TASK_FORM& f) {
             f.frequency = YEARLY;
             f.onDay = false;
             f.week = 4;
             f.weekday = 5;
             f.months[2] = true;
             f.hasDate = true;
             f.date = At(2024, 3, 31, 12, 0);
             f.hour = 5;
         },
         At(2024, 3, 30, 9, 0), Bit(12 + 2) | (std::uint64_t{5} << 24) | Bit(9) | 6,
         "2025-03-29 05:00"},
        {"every minute: the frequency and the start, no day or month bits",
         [](TASK_FORM& f) {
             f.frequency = EVERY_MINUTE;
             f.weekdays[MONDAY] = true;
             f.hour = 11;
         },
         At(2024, 5, 15, 9, 0), 1, "2024-05-15 11:00"},
        {"stop unchecked and skip checked: both error bits",
         [](TASK_FORM& f) {
             f.frequency = EVERY_MINUTE;
             f.stopAfterErrors = false;
             f.skipOnError = true;
             f.hour = 11;
         },
         At(2024, 5, 15, 9, 0), RULE_NO_STOP_AFTER_ERRORS | RULE_SKIP_ON_ERROR | 1,
         "2024-05-15 11:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TASK_FORM form;
        c.form(form);
        const SCHEDULE schedule = ComputeSchedule(form, c.now, true, StartCheck::RUNS, 0);
        EXPECT_FALSE(schedule.abandoned);
        EXPECT_EQ(schedule.rule, c.rule) << std::hex << schedule.rule;
        EXPECT_EQ(Local(schedule.start), c.start);
    }
}

TEST_F(TaskScheduleTest, AWeeklyRuleWithoutADayChecksTheStartDaysBox) {
    TASK_FORM form;
    form.frequency = WEEKLY;
    form.startNow = true;
    const std::uint64_t now = At(2024, 5, 15, 9, 0);
    const SCHEDULE schedule = ComputeSchedule(form, now, true, StartCheck::RUNS, 0);
    EXPECT_EQ(schedule.start, now) << "a start now stays now";
    EXPECT_EQ(schedule.rule, Bit(4 + WEDNESDAY) | 4);
    EXPECT_TRUE(form.weekdays[WEDNESDAY]);
}

TEST_F(TaskScheduleTest, AStartNowThatCannotRunMovesEightHoursAndShowsAsLater) {
    TASK_FORM form;
    form.frequency = MONTHLY;
    form.day = 7;
    form.startNow = true;
    const std::uint64_t now = At(2024, 5, 15, 20, 30);
    const SCHEDULE deferred = ComputeSchedule(form, now, true, StartCheck::LATER, 0);
    EXPECT_TRUE(deferred.deferred);
    EXPECT_EQ(deferred.start, now + DEFER_MS);
    EXPECT_EQ(Local(deferred.start), "2024-05-16 04:30");
    EXPECT_EQ(deferred.rule, (std::uint64_t{7} << 32) | 5);
    EXPECT_FALSE(form.startNow) << "the form shows a start later";
    EXPECT_EQ(form.hour, 4);
    EXPECT_EQ(form.minute, 30);
    EXPECT_TRUE(form.hasDate);

    TASK_FORM gone;
    gone.frequency = MONTHLY;
    gone.startNow = true;
    EXPECT_TRUE(ComputeSchedule(gone, now, true, StartCheck::GONE, 0).abandoned);
}

TEST_F(TaskScheduleTest, WithoutAFrequencyTheRuleStaysAndTheStartIsNow) {
    TASK_FORM form;
    form.hour = 23;
    const std::uint64_t now = At(2024, 5, 15, 9, 0);
    const SCHEDULE schedule = ComputeSchedule(form, now, true, StartCheck::RUNS, 0x1234);
    EXPECT_EQ(schedule.rule, 0x1234u);
    EXPECT_EQ(schedule.start, now);
    EXPECT_EQ(FrequencyEntryOfRule(1), 0);
    EXPECT_EQ(FrequencyEntryOfRule(0x106), 5);
    EXPECT_EQ(FrequencyEntryOfRule(0), 3) << "no frequency shows as weekly";
    EXPECT_EQ(FrequencyEntryOfRule(9), 3);
}

} // namespace
