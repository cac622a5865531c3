// The schedule of a task: the rule word the core runs a task by, and its first start, computed
// from the task dialog's form. Times are milliseconds since 1970 UTC; dates are local dates of the
// process's time zone.
//
// The rule word:
//   bits 0..3    frequency: 1 every minute, 2 hourly, 3 daily, 4 weekly, 5 monthly, 6 yearly
//   bits 4..10   week days, Monday first (weekly: the days; monthly and yearly "on the": the day)
//   bits 12..23  months, January first (yearly)
//   bits 24..27  the week of the month in "on the" mode (1 to 4, 5 the last); 0 "on day"
//   bits 32..39  the day of the month in "on day" mode
//   bit 40       skip on error;  bit 41  go on after 4 errors
#pragma once

#include <array>
#include <cstdint>

namespace RUI {

inline constexpr std::uint64_t RULE_SKIP_ON_ERROR = std::uint64_t{1} << 40;
inline constexpr std::uint64_t RULE_NO_STOP_AFTER_ERRORS = std::uint64_t{1} << 41;
inline constexpr std::uint64_t HOUR_MS = 3600000;
inline constexpr std::uint64_t DAY_MS = 86400000;
// A start that cannot be made now is tried this much later.
inline constexpr std::uint64_t DEFER_MS = 8 * HOUR_MS;

// The task dialog's form as the schedule reads it (and, in the stated cases, changes it).
struct TASK_FORM {
    // 0 every minute, 1 hourly, 2 daily, 3 weekly, 4 monthly, 5 yearly; -1 none selected.
    int frequency = -1;
    bool stopAfterErrors = true;
    bool skipOnError = false;
    // "now" is selected (else "later").
    bool startNow = false;
    std::array<bool, 7> weekdays{};
    std::array<bool, 12> months{};
    // "on day" (else "on the").
    bool onDay = true;
    int day = 1;
    // The week-of-month entry (0 first .. 4 last) and the weekday entry (0 Monday .. 6 Sunday).
    int week = 0;
    int weekday = 0;
    // The date chooser's date, when it has one.
    bool hasDate = false;
    std::uint64_t date = 0;
    int hour = 0;
    int minute = 0;
};

// What the core says of the task's operation for a start now.
enum class StartCheck { RUNS, LATER, GONE };

struct SCHEDULE {
    // The operation left the object: the button does nothing further.
    bool abandoned = false;
    // A start now was moved by DEFER_MS (the user is told).
    bool deferred = false;
    std::uint64_t rule = 0;
    std::uint64_t start = 0;
};

// The rule and the first start of the form at now. check matters only for a start now of a task
// with an operation; a task without one (operation 0) takes the path "later". currentRule is kept
// when no frequency is selected.
SCHEDULE ComputeSchedule(TASK_FORM& form, std::uint64_t now, bool hasOperation, StartCheck check,
                         std::uint64_t currentRule);

// The frequency entry of a rule (1 -> 0 ... 6 -> 5; anything else shows as weekly).
int FrequencyEntryOfRule(std::uint64_t rule);

} // namespace RUI
