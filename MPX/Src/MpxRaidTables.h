// The rule tables of the RAID-level rules, held once as data: units in blocks, groups of levels
// and statuses, the drive classes of the free-drive count, the free drives a migration needs and
// how a migration reshapes the containers. The rules in MpxRaid*.cpp only look them up.
#pragma once

#include "MpxRaidRules.h"

#include "TlxExceptions.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace MPX {

// Raises the core's internal failure with the message and its arguments.
template <class... A>
[[noreturn]] void Raise(const char* format, const A&... args) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, CORE_ERROR, format, args...);
}

template <class Table, class Value>
bool InTable(const Table& table, const Value& value) {
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

struct UnitBlocks {
    std::uint32_t units;
    std::uint64_t blocks;
};
inline constexpr UnitBlocks UNIT_BLOCKS[] = {
    {PI::UNITS_BLOCK, 1},          {1, 1}, {PI::UNITS_KILOBYTE, 2}, {PI::UNITS_MEGABYTE, 2048},
    {PI::UNITS_GIGABYTE, 2097152},
};

inline constexpr std::int32_t SPANNED_LEVELS[] = {PI::VAL_RAID10, PI::VAL_RAID50, PI::VAL_RAID60,
                                                  PI::VAL_RAID1E0};
inline constexpr std::int32_t CACHECADE_LEVELS[] = {PI::VAL_RAID0_SSC, PI::VAL_RAID1_SSC,
                                                    PI::VAL_RAID1E_SSC, PI::VAL_RAID5_SSC};
// The levels an adapter may publish.
inline constexpr std::int32_t KNOWN_LEVELS[] = {
    PI::VAL_RAID0,   PI::VAL_RAID01,    PI::VAL_RAID1,     PI::VAL_RAID1E,     PI::VAL_RAID3,
    PI::VAL_RAID4,   PI::VAL_RAID5,     PI::VAL_RAID5E,    PI::VAL_RAID5EE,    PI::VAL_RAID6,
    PI::VAL_RAID10,  PI::VAL_RAID50,    PI::VAL_RAID60,    PI::VAL_CONCAT,     PI::VAL_SINGLE,
    PI::VAL_RAID1E0, PI::VAL_RAID0_SSC, PI::VAL_RAID1_SSC, PI::VAL_RAID1E_SSC, PI::VAL_RAID5_SSC};
// The levels whose per-span member counts are the whole drive's, by the number of spans.
inline constexpr std::int32_t UNSPANNED_PARAMETER_LEVELS[] = {
    PI::VAL_RAID0,  PI::VAL_RAID1,     PI::VAL_RAID1E,    PI::VAL_RAID3,      PI::VAL_RAID4,
    PI::VAL_RAID5,  PI::VAL_RAID5E,    PI::VAL_RAID5EE,   PI::VAL_RAID6,      PI::VAL_CONCAT,
    PI::VAL_SINGLE, PI::VAL_RAID0_SSC, PI::VAL_RAID1_SSC, PI::VAL_RAID1E_SSC, PI::VAL_RAID5_SSC};
inline constexpr std::int32_t SPAN_PARAMETER_LEVELS[] = {
    PI::VAL_RAID01, PI::VAL_RAID10, PI::VAL_RAID50, PI::VAL_RAID60, PI::VAL_RAID1E0};
// The levels of which the no-level-mix rule keeps the room of an array.
inline constexpr std::int32_t MIX_RULE_LEVELS[] = {PI::VAL_RAID0, PI::VAL_RAID1,  PI::VAL_RAID5,
                                                   PI::VAL_RAID6, PI::VAL_RAID10, PI::VAL_RAID50,
                                                   PI::VAL_RAID60};
// Logical drives of these levels take no dedicated hot spare.
inline constexpr std::int32_t NO_DEDICATED_SPARE_LEVELS[] = {
    PI::VAL_RAID0,     PI::VAL_CONCAT,     PI::VAL_SINGLE,   PI::VAL_RAID0_SSC,
    PI::VAL_RAID1_SSC, PI::VAL_RAID1E_SSC, PI::VAL_RAID5_SSC};
// Logical drives of these levels may be joined in a volume.
inline constexpr std::int32_t VOLUME_LEVELS[] = {PI::VAL_RAID0, PI::VAL_RAID1, PI::VAL_RAID5};
inline constexpr std::int32_t HOTSPARE_STATUSES[] = {
    PI::VAL_GLOBAL_HOTSPARE,          PI::VAL_DEDICATED_HOTSPARE, PI::VAL_GLOBAL_HOTSPARE_SMART,
    PI::VAL_DEDICATED_HOTSPARE_SMART, PI::VAL_COPY_BACK_SMART,    PI::VAL_COPY_BACK};

// The classes of the free-drive count, in the order a segment is tried; a segment none admits
// counts in one more class after these.
struct DriveClass {
    std::int32_t type;
    std::int32_t media;
    bool sed;
};
inline constexpr DriveClass DRIVE_CLASSES[] = {
    {PI::VAL_SAS, PI::VAL_HDD, true},  {PI::VAL_SAS, PI::VAL_HDD, false},
    {PI::VAL_SAS, PI::VAL_SSD, true},  {PI::VAL_SAS, PI::VAL_SSD, false},
    {PI::VAL_SATA, PI::VAL_HDD, true}, {PI::VAL_SATA, PI::VAL_HDD, false},
    {PI::VAL_SATA, PI::VAL_SSD, true},
};

// The free drives a migration from source to target needs. u: the drives of the source's first
// container; a, b, c: the minimum members of RAID1E, RAID6 and RAID5 among the adapter's levels;
// n: the source's containers.
enum class FreeDrives {
    One,              // 1
    Two,              // 2
    Zero,             // 0
    OneWhenSingle,    // RAID0 -> RAID1: 1 when u is 1, else the entry is left out
    U,                // u
    RAID1EFromRAID0,  // a - 1 when u is 1, else u
    RAID5FromRAID0,   // c - u when u + 1 < c, else 1
    RAID6FromRAID0,   // b - u when u + 2 < b, else 2
    EvenRAID1E,       // 2 with an even RAID1E drive count, else 1
    OneWhenThree,     // 1 when u is 3, else 0
    UMinusOne,        // u - 1
    UMinusTwo,        // u - 2
    RAID10FromRAID50, // (u - 1) * n - u
};
struct MigrationRow {
    std::int32_t source;
    std::int32_t target;
    FreeDrives rule;
};
inline constexpr MigrationRow MIGRATION_TABLE[] = {
    {PI::VAL_RAID0, PI::VAL_RAID0, FreeDrives::One},
    {PI::VAL_RAID0, PI::VAL_CONCAT, FreeDrives::One},
    {PI::VAL_RAID0, PI::VAL_RAID1, FreeDrives::OneWhenSingle},
    {PI::VAL_RAID0, PI::VAL_RAID10, FreeDrives::U},
    {PI::VAL_RAID0, PI::VAL_RAID1E, FreeDrives::RAID1EFromRAID0},
    {PI::VAL_RAID0, PI::VAL_RAID5, FreeDrives::RAID5FromRAID0},
    {PI::VAL_RAID0, PI::VAL_RAID6, FreeDrives::RAID6FromRAID0},
    {PI::VAL_SINGLE, PI::VAL_RAID0, FreeDrives::One},
    {PI::VAL_SINGLE, PI::VAL_CONCAT, FreeDrives::One},
    {PI::VAL_SINGLE, PI::VAL_RAID1, FreeDrives::OneWhenSingle},
    {PI::VAL_SINGLE, PI::VAL_RAID10, FreeDrives::U},
    {PI::VAL_SINGLE, PI::VAL_RAID1E, FreeDrives::RAID1EFromRAID0},
    {PI::VAL_SINGLE, PI::VAL_RAID5, FreeDrives::RAID5FromRAID0},
    {PI::VAL_SINGLE, PI::VAL_RAID6, FreeDrives::RAID6FromRAID0},
    {PI::VAL_RAID1, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID1, PI::VAL_RAID1E, FreeDrives::EvenRAID1E},
    {PI::VAL_RAID1, PI::VAL_RAID5, FreeDrives::One},
    {PI::VAL_RAID1, PI::VAL_RAID6, FreeDrives::Two},
    {PI::VAL_RAID1, PI::VAL_RAID10, FreeDrives::Two},
    {PI::VAL_RAID1E, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID1E, PI::VAL_RAID5, FreeDrives::Zero},
    {PI::VAL_RAID1E, PI::VAL_RAID1E, FreeDrives::EvenRAID1E},
    {PI::VAL_RAID1E, PI::VAL_RAID6, FreeDrives::OneWhenThree},
    {PI::VAL_RAID5, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID5, PI::VAL_RAID1E, FreeDrives::UMinusOne},
    {PI::VAL_RAID5, PI::VAL_RAID5, FreeDrives::One},
    {PI::VAL_RAID5, PI::VAL_RAID6, FreeDrives::One},
    {PI::VAL_RAID5, PI::VAL_RAID10, FreeDrives::UMinusTwo},
    {PI::VAL_RAID6, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID6, PI::VAL_RAID5, FreeDrives::Zero},
    {PI::VAL_RAID6, PI::VAL_RAID1E, FreeDrives::UMinusTwo},
    {PI::VAL_RAID6, PI::VAL_RAID6, FreeDrives::One},
    {PI::VAL_RAID10, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID10, PI::VAL_RAID5, FreeDrives::Zero},
    {PI::VAL_RAID50, PI::VAL_RAID0, FreeDrives::Zero},
    {PI::VAL_RAID50, PI::VAL_RAID5, FreeDrives::Zero},
    {PI::VAL_RAID50, PI::VAL_RAID10, FreeDrives::RAID10FromRAID50},
    {PI::VAL_CONCAT, PI::VAL_CONCAT, FreeDrives::One},
};

// How a migration reshapes the selection's containers.
enum class Reshape {
    Keep,
    Merge,                // all containers into the first
    Split,                // spans of two drives
    KeepUpToTwoElseSplit, // keep while the first container has at most two drives
};
struct ReshapeRow {
    std::int32_t source;
    std::int32_t target;
    Reshape reshape;
};
inline constexpr ReshapeRow RESHAPE_TABLE[] = {
    {PI::VAL_RAID0, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_RAID1, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_CONCAT, Reshape::Keep},
    {PI::VAL_RAID0, PI::VAL_RAID10, Reshape::KeepUpToTwoElseSplit},
    {PI::VAL_CONCAT, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_RAID1, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_CONCAT, Reshape::Keep},
    {PI::VAL_CONCAT, PI::VAL_RAID10, Reshape::KeepUpToTwoElseSplit},
    {PI::VAL_SINGLE, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_RAID1, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_CONCAT, Reshape::Keep},
    {PI::VAL_SINGLE, PI::VAL_RAID10, Reshape::KeepUpToTwoElseSplit},
    {PI::VAL_RAID1, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_RAID1, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_RAID1, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_RAID1, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_RAID1, PI::VAL_RAID10, Reshape::Keep},
    {PI::VAL_RAID1E, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_RAID1E, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_RAID1E, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_RAID1E, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_RAID5, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_RAID5, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_RAID5, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_RAID5, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_RAID5, PI::VAL_RAID10, Reshape::Split},
    {PI::VAL_RAID6, PI::VAL_RAID0, Reshape::Keep},
    {PI::VAL_RAID6, PI::VAL_RAID1E, Reshape::Keep},
    {PI::VAL_RAID6, PI::VAL_RAID5, Reshape::Keep},
    {PI::VAL_RAID6, PI::VAL_RAID6, Reshape::Keep},
    {PI::VAL_RAID10, PI::VAL_RAID0, Reshape::Merge},
    {PI::VAL_RAID10, PI::VAL_RAID5, Reshape::Merge},
    {PI::VAL_RAID50, PI::VAL_RAID0, Reshape::Merge},
    {PI::VAL_RAID50, PI::VAL_RAID5, Reshape::Merge},
    {PI::VAL_RAID50, PI::VAL_RAID10, Reshape::Split},
};

// The row of a source and target, null when the table has none; knownSource tells whether the
// source has any row.
template <class Row, std::size_t N>
const Row* FindLevelPair(const Row (&table)[N], std::int32_t source, std::int32_t target,
                         bool& knownSource) {
    knownSource = false;
    for (const Row& row : table) {
        if (row.source == source) {
            knownSource = true;
            if (row.target == target) {
                return &row;
            }
        }
    }
    return nullptr;
}

// The largest stripe size a RAID6 of n drives takes when the adapter varies it: 0 for no limit.
inline std::int32_t MaxRaid6StripeSize(std::uint64_t drives) {
    if (drives < 4) {
        return 0;
    }
    if (drives == 4) {
        return PI::VAL_1M;
    }
    if (drives == 5) {
        return PI::VAL_512K;
    }
    if (drives <= 8) {
        return PI::VAL_256K;
    }
    if (drives <= 11) {
        return PI::VAL_128K;
    }
    return PI::VAL_64K;
}

} // namespace MPX
