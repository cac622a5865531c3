// The schedule of a task: the rule word and the first start.
#include "RuiTaskSchedule.h"

#include "TlxxSystemTime.h"

namespace RUI {

namespace {

using TLXX::CSystemDate_Win;
using TLXX::CSystemTime_Win;

CSystemDate_Win LocalDate(std::uint64_t moment) {
    CSystemDate_Win date;
    CSystemTime_Win::GetDate(moment, date);
    return date;
}

std::uint64_t MomentOf(const CSystemDate_Win& date) {
    std::uint64_t moment = 0;
    CSystemTime_Win::GetTime(date, moment);
    return moment;
}

// Monday 0 .. Sunday 6 from the calendar's Sunday 0 .. Saturday 6.
std::uint32_t MondayFirst(std::uint32_t dayOfWeek) {
    return (dayOfWeek + 6) % 7;
}

std::uint64_t ErrorBits(const TASK_FORM& form) {
    std::uint64_t bits = 0;
    if (!form.stopAfterErrors)
        bits |= RULE_NO_STOP_AFTER_ERRORS;
    if (form.skipOnError)
        bits |= RULE_SKIP_ON_ERROR;
    return bits;
}

// The day part of a monthly or yearly rule.
std::uint64_t DayPart(const TASK_FORM& form) {
    if (form.onDay)
        return static_cast<std::uint64_t>(form.day) << 32;
    return (static_cast<std::uint64_t>(form.week + 1) << 24) |
           (std::uint64_t{1} << (4 + form.weekday));
}

template <std::size_t N>
std::uint64_t Bits(const std::array<bool, N>& boxes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (boxes[i])
            bits |= std::uint64_t{1} << i;
    return bits;
}

void NextMonth(CSystemDate_Win& date) {
    if (++date.m_Month == 13) {
        date.m_Month = 1;
        ++date.m_Year;
    }
}

// The "on the" rule of the form applied to a date of its month.
void AsWeekRule(CSystemDate_Win& date, const TASK_FORM& form) {
    date.m_Week = static_cast<std::uint32_t>(form.week + 1);
    date.m_DayOfWeek = static_cast<std::uint32_t>((form.weekday + 1) % 7);
}

CSystemDate_Win ByWeek(const CSystemDate_Win& rule) {
    CSystemDate_Win result = rule;
    CSystemTime_Win::GetDateByWeek(rule, result);
    return result;
}

} // namespace

int FrequencyEntryOfRule(std::uint64_t rule) {
    switch (rule & 0xF) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 4;
    case 6:
        return 5;
    default:
        return 3;
    }
}

SCHEDULE ComputeSchedule(TASK_FORM& form, std::uint64_t now, bool hasOperation, StartCheck check,
                         std::uint64_t currentRule) {
    SCHEDULE schedule;
    const std::uint64_t errors = ErrorBits(form);
    if (form.startNow && hasOperation) {
        std::uint64_t start = now;
        if (check == StartCheck::GONE) {
            schedule.abandoned = true;
            return schedule;
        }
        if (check == StartCheck::LATER) {
            // The start moves on, shown in the form as a start later.
            start = now + DEFER_MS;
            const CSystemDate_Win later = LocalDate(start);
            form.hour = static_cast<int>(later.m_Hour);
            form.minute = static_cast<int>(later.m_Minute);
            form.hasDate = true;
            form.date = start;
            form.startNow = false;
            schedule.deferred = true;
        }
        switch (form.frequency) {
        case 0:
        case 1:
        case 2:
            schedule.rule = errors | static_cast<std::uint64_t>(form.frequency + 1);
            break;
        case 3: {
            std::uint64_t days = Bits(form.weekdays);
            if (days == 0) {
                const std::uint32_t day = MondayFirst(LocalDate(start).m_DayOfWeek);
                form.weekdays[day] = true;
                days = std::uint64_t{1} << day;
            }
            schedule.rule = days << 4 | errors | 4;
            break;
        }
        case 4:
            schedule.rule = errors | DayPart(form) | 5;
            break;
        case 5: {
            std::uint64_t months = Bits(form.months);
            if (months == 0) {
                const std::uint32_t month = LocalDate(start).m_Month - 1;
                form.months[month] = true;
                months = std::uint64_t{1} << month;
            }
            schedule.rule = months << 12 | DayPart(form) | errors | 6;
            break;
        }
        default:
            schedule.rule = currentRule;
            break;
        }
        schedule.start = start;
        return schedule;
    }

    // A start later: the chosen day (today when the chooser has no date or one in the past) at
    // the chosen time, moved to the first day the rule allows.
    CSystemDate_Win date;
    bool today = false;
    if (form.hasDate && form.date >= now) {
        date = LocalDate(form.date);
    } else {
        date = LocalDate(now);
        today = true;
    }
    const auto hour = static_cast<std::uint32_t>(form.hour);
    const auto minute = static_cast<std::uint32_t>(form.minute);
    if (today && hour < date.m_Hour) {
        ++date.m_Day;
    } else if (today && hour == date.m_Hour && minute < date.m_Minute) {
        ++date.m_Day;
    }
    date.m_Hour = hour;
    date.m_Minute = minute;
    date.m_Second = 0;
    std::uint64_t start = MomentOf(date);
    switch (form.frequency) {
    case 0:
    case 1:
    case 2:
        schedule.rule = errors | static_cast<std::uint64_t>(form.frequency + 1);
        break;
    case 3: {
        const std::uint32_t first = MondayFirst(LocalDate(start).m_DayOfWeek);
        std::uint64_t days = 0;
        bool found = false;
        for (std::uint32_t j = 0; j < 7; ++j) {
            const std::uint32_t day = (first + j) % 7;
            if (form.weekdays[day]) {
                days |= std::uint64_t{1} << day;
                found = true;
            } else if (!found) {
                start += DAY_MS;
            }
        }
        if (days == 0) {
            const std::uint32_t day = MondayFirst(LocalDate(start).m_DayOfWeek);
            form.weekdays[day] = true;
            days = std::uint64_t{1} << day;
        }
        schedule.rule = days << 4 | errors | 4;
        break;
    }
    case 4: {
        CSystemDate_Win month = LocalDate(start);
        if (!form.onDay) {
            AsWeekRule(month, form);
            CSystemDate_Win day = ByWeek(month);
            if (month.m_Day > day.m_Day) {
                NextMonth(month);
                day = ByWeek(month);
            }
            month.m_Day = day.m_Day;
        } else {
            if (month.m_Day > static_cast<std::uint32_t>(form.day))
                NextMonth(month);
            month.m_Day = static_cast<std::uint32_t>(form.day);
        }
        start = MomentOf(month);
        schedule.rule = errors | DayPart(form) | 5;
        break;
    }
    case 5: {
        const std::uint64_t bits = errors | DayPart(form);
        std::uint64_t months = Bits(form.months);
        CSystemDate_Win date5 = LocalDate(start);
        if (months == 0) {
            form.months[date5.m_Month - 1] = true;
            months = std::uint64_t{1} << (date5.m_Month - 1);
        }
        schedule.rule = months << 12 | bits | 6;
        const std::uint32_t startMonth = date5.m_Month - 1;
        if (!form.onDay)
            AsWeekRule(date5, form);
        bool found = false;
        for (std::uint32_t i = startMonth; i <= startMonth + 11 && !found; ++i) {
            const std::uint32_t j = i % 12;
            if (!form.months[j])
                continue;
            if (i == startMonth) {
                const bool passed = form.onDay ? date5.m_Day > static_cast<std::uint32_t>(form.day)
                                               : ByWeek(date5).m_Day < date5.m_Day;
                if (passed)
                    continue;
            }
            date5.m_Month = j + 1;
            if (i >= 12)
                ++date5.m_Year;
            found = true;
        }
        if (!form.onDay) {
            if (!found) {
                date5.m_Day = 1;
                ++date5.m_Year;
            }
            date5 = ByWeek(date5);
        } else {
            if (!found)
                ++date5.m_Year;
            date5.m_Day = static_cast<std::uint32_t>(form.day);
        }
        start = MomentOf(date5);
        break;
    }
    default:
        schedule.rule = currentRule;
        start = now;
        break;
    }
    schedule.start = start;
    return schedule;
}

} // namespace RUI
