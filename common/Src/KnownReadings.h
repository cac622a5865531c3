// The readings that no device reports. A vendor layer gives all ones of a count, or a temperature
// at absolute zero, for "no value"; such a reading is unknown, never a number, on every path: the
// plug-in interface leaves it out of what the command line and REST show, and the object
// database's writer stores it as NULL. One rule for both, so that no path shows a number another
// calls unknown.
#pragma once

#include <cstdint>
#include <limits>

namespace KnownReadings {

// A temperature in degrees Celsius above absolute zero.
inline bool IsKnownTemperature(double celsius) {
    constexpr double absoluteZero = -273.0;
    return celsius > absoluteZero;
}

// A size in the binary unit of that power of 1024 (0 bytes, 1 KiB, 2 MiB, ...) that is not
// negative and stays below all ones of a 64-bit byte count shifted to the unit, the largest
// impossible size.
inline bool IsKnownSize(double value, unsigned power) {
    const double limit =
        static_cast<double>(std::numeric_limits<std::uint64_t>::max() >> (10 * power));
    return value >= 0 && value < limit;
}

// The power of a size in megabytes, the unit of the database's size columns.
inline constexpr unsigned MEGABYTES = 2;

} // namespace KnownReadings
