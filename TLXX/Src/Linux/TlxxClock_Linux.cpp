// Linux clocks and time zones: localtime_r and mktime with the zone of TZ or /etc/localtime, and
// CLOCK_BOOTTIME for the time since start-up.
#include "TlxxClock_Linux.h"

#include "TlxxSystemTime.h"

#include <ctime>

namespace TLXX::Platform {

bool LocalDateOf(int64_t secondsSinceEpoch, CSystemDate_Win& date) {
    // tzset makes a change of TZ count at once, as mktime does on its own.
    tzset();
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return false;
    }
    date.m_Year = static_cast<uint32_t>(local.tm_year + 1900);
    date.m_Month = static_cast<uint32_t>(local.tm_mon + 1);
    date.m_Day = static_cast<uint32_t>(local.tm_mday);
    date.m_DayOfWeek = static_cast<uint32_t>(local.tm_wday);
    date.m_Hour = static_cast<uint32_t>(local.tm_hour);
    date.m_Minute = static_cast<uint32_t>(local.tm_min);
    date.m_Second = static_cast<uint32_t>(local.tm_sec);
    return true;
}

bool MomentOfLocalDate(const CSystemDate_Win& date, int64_t& secondsSinceEpoch) {
    std::tm local{};
    local.tm_year = static_cast<int>(date.m_Year) - 1900;
    local.tm_mon = static_cast<int>(date.m_Month) - 1;
    local.tm_mday = static_cast<int>(date.m_Day);
    local.tm_hour = static_cast<int>(date.m_Hour);
    local.tm_min = static_cast<int>(date.m_Minute);
    local.tm_sec = static_cast<int>(date.m_Second);
    local.tm_isdst = -1;
    // mktime answers -1 both for failure and for the last second of 1969; only a success sets
    // the day of the week.
    local.tm_wday = -1;
    const time_t seconds = mktime(&local);
    if (local.tm_wday < 0) {
        return false;
    }
    secondsSinceEpoch = static_cast<int64_t>(seconds);
    return true;
}

bool MillisecondsSinceBoot(uint64_t& milliseconds) {
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return false;
    }
    milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return true;
}

} // namespace TLXX::Platform
