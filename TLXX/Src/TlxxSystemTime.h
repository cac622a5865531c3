// Calendar dates and times. The system keeps moments as milliseconds since 1970-01-01 00:00:00
// UTC; these classes turn them into local calendar dates of the current time zone and back, find
// the n-th or last weekday of a month for monthly task schedules, and tell how long the machine
// has been running.
#pragma once

#include <cstdint>

namespace TLXX {

// A calendar date and time of day, to the second. m_DayOfWeek counts from Sunday (0);
// m_Week only matters to GetDateByWeek: 1 to 4 name the n-th weekday of the month, 5 and above
// the last one.
class CSystemDate_Win {
public:
    uint32_t m_Year = 0;
    uint32_t m_Month = 0;
    uint32_t m_Day = 0;
    uint32_t m_DayOfWeek = 0;
    uint32_t m_Week = 0;
    uint32_t m_Hour = 0;
    uint32_t m_Minute = 0;
    uint32_t m_Second = 0;

    // Dates compare by year, month, day, hour, minute and second; the day of the week and the
    // week do not take part.
    bool operator==(const CSystemDate_Win& other) const;
    bool operator!=(const CSystemDate_Win& other) const;
    bool operator<(const CSystemDate_Win& other) const;
    bool operator<=(const CSystemDate_Win& other) const;
    bool operator>(const CSystemDate_Win& other) const;
    bool operator>=(const CSystemDate_Win& other) const;
};

class CSystemTime_Win {
public:
    // The local date and time of a moment; m_Week is left as it is. A moment outside the
    // calendar's range (years 1601 to 30827) leaves the date unchanged.
    static void GetDate(uint64_t timeStamp, CSystemDate_Win& date);

    // The moment of a local date and time. A day past the end of its month means day 1 of the
    // next month (after December, January of the next year). A date that still names no valid
    // local time leaves the time stamp unchanged.
    static void GetTime(const CSystemDate_Win& date, uint64_t& timeStamp);

    // The m_Week-th (5 and above: the last) m_DayOfWeek of the rule's month, at the rule's time of
    // day; rule and result may be the same object. A rule without a valid month, weekday or week
    // leaves the result unchanged.
    static void GetDateByWeek(const CSystemDate_Win& rule, CSystemDate_Win& result);

    // Milliseconds since the machine started; 0 when that cannot be read.
    static uint64_t UpTime();
};

} // namespace TLXX
