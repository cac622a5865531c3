// Calendar dates and times: comparisons, the conversions between moments and local dates, and
// the n-th weekday of a month.
//
// The weekday rule is pure calendar arithmetic: the result keeps the rule's time of day whatever
// daylight-saving offset holds on that day or today, so a monthly task set for 02:00 runs at
// 02:00 in summer and in winter.
#include "TlxxSystemTime.h"

#include "Linux/TlxxClock_Linux.h"

#include <chrono>
#include <tuple>

namespace TLXX {
namespace {

// The calendar's range, which is also the range of the operating system's own calendar records.
constexpr uint32_t FirstYear = 1601;
constexpr uint32_t LastYear = 30827;

constexpr bool InCalendarRange(uint32_t year) {
    return year >= FirstYear && year <= LastYear;
}

bool IsLeapYear(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static constexpr uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(const CSystemDate_Win& date) {
    return InCalendarRange(date.m_Year) && date.m_Month >= 1 && date.m_Month <= 12 &&
           date.m_Day >= 1 && date.m_Day <= DaysInMonth(date.m_Year, date.m_Month) &&
           date.m_Hour <= 23 && date.m_Minute <= 59 && date.m_Second <= 59;
}

auto Key(const CSystemDate_Win& date) {
    return std::tie(date.m_Year, date.m_Month, date.m_Day, date.m_Hour, date.m_Minute,
                    date.m_Second);
}

} // namespace

bool CSystemDate_Win::operator==(const CSystemDate_Win& other) const {
    return Key(*this) == Key(other);
}

bool CSystemDate_Win::operator!=(const CSystemDate_Win& other) const {
    return !(*this == other);
}

bool CSystemDate_Win::operator<(const CSystemDate_Win& other) const {
    return Key(*this) < Key(other);
}

bool CSystemDate_Win::operator<=(const CSystemDate_Win& other) const {
    return !(other < *this);
}

bool CSystemDate_Win::operator>(const CSystemDate_Win& other) const {
    return other < *this;
}

bool CSystemDate_Win::operator>=(const CSystemDate_Win& other) const {
    return !(*this < other);
}

void CSystemTime_Win::GetDate(uint64_t timeStamp, CSystemDate_Win& date) {
    // Moments before 1970 arrive as the unsigned image of a negative count.
    const int64_t milliseconds = static_cast<int64_t>(timeStamp);
    int64_t seconds = milliseconds / 1000;
    if (milliseconds % 1000 < 0) {
        --seconds;
    }
    CSystemDate_Win local = date;
    if (Platform::LocalDateOf(seconds, local) && InCalendarRange(local.m_Year)) {
        date = local;
    }
}

void CSystemTime_Win::GetTime(const CSystemDate_Win& date, uint64_t& timeStamp) {
    CSystemDate_Win local = date;
    // Monthly schedules ask for day 31 (or 29, 30) of every month: a day past the end of the
    // month means the first day of the next one.
    const bool shortMonth =
        local.m_Month == 4 || local.m_Month == 6 || local.m_Month == 9 || local.m_Month == 11;
    const bool validMonth = local.m_Month >= 1 && local.m_Month <= 12;
    if (validMonth && (local.m_Day > 31 || (shortMonth && local.m_Day > 30) ||
                       (local.m_Month == 2 && local.m_Day > 29))) {
        local.m_Day = 1;
        if (local.m_Month == 12) {
            local.m_Month = 1;
            ++local.m_Year;
        } else {
            ++local.m_Month;
        }
    }
    if (local.m_Month == 2 && local.m_Day == 29 && !IsLeapYear(local.m_Year)) {
        local.m_Month = 3;
        local.m_Day = 1;
    }
    int64_t seconds = 0;
    if (!IsValidDate(local) || !Platform::MomentOfLocalDate(local, seconds)) {
        return;
    }
    timeStamp = static_cast<uint64_t>(seconds * 1000);
}

void CSystemTime_Win::GetDateByWeek(const CSystemDate_Win& rule, CSystemDate_Win& result) {
    if (!InCalendarRange(rule.m_Year) || rule.m_Month < 1 || rule.m_Month > 12 ||
        rule.m_DayOfWeek > 6 || rule.m_Week < 1) {
        return;
    }
    using namespace std::chrono;
    const year_month month{year{static_cast<int>(rule.m_Year)}, std::chrono::month{rule.m_Month}};
    uint32_t day = 0;
    if (rule.m_Week <= 4) {
        const uint32_t firstWeekday = weekday{sys_days{month / 1}}.c_encoding();
        day = 1 + (rule.m_DayOfWeek + 7 - firstWeekday) % 7 + (rule.m_Week - 1) * 7;
    } else {
        const year_month_day_last last{month / std::chrono::last};
        const uint32_t lastWeekday = weekday{sys_days{last}}.c_encoding();
        day = static_cast<unsigned>(last.day()) - (lastWeekday + 7 - rule.m_DayOfWeek) % 7;
    }
    // Everything but the day comes from the rule, so rule and result may be one object.
    result = rule;
    result.m_Day = day;
}

uint64_t CSystemTime_Win::UpTime() {
    uint64_t milliseconds = 0;
    return Platform::MillisecondsSinceBoot(milliseconds) ? milliseconds : 0;
}

} // namespace TLXX
