// The operating system's clocks and time-zone rules, behind the narrow interface the calendar
// classes need. Conversions use the process's current time zone (TZ, else the system's zone)
// with its daylight-saving rules.
#pragma once

#include <cstdint>

namespace TLXX {

class CSystemDate_Win;

namespace Platform {

// Fills year, month, day, day of week, hour, minute and second of the local date and time of a
// moment given in seconds since 1970-01-01 00:00:00 UTC. False when the zone cannot convert it.
bool LocalDateOf(int64_t secondsSinceEpoch, CSystemDate_Win& date);

// The moment of a valid local date and time, in seconds since 1970-01-01 00:00:00 UTC. A time
// that the clocks skip when daylight saving begins is taken as standard time.
bool MomentOfLocalDate(const CSystemDate_Win& date, int64_t& secondsSinceEpoch);

// Milliseconds since the machine started, suspended time included; false when not readable.
bool MillisecondsSinceBoot(uint64_t& milliseconds);

} // namespace Platform
} // namespace TLXX
