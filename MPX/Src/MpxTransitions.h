// The status tables of the start-up comparison: which event a logical or physical drive's status
// change across a restart stands for, and which activities count as resumed. A row matches a pair
// of status texts when they are the English texts of its old and new value ids.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace MPX {

struct StatusTransition {
    std::int32_t m_Old;
    std::int32_t m_New;
    std::int32_t m_Event;
    std::int32_t m_Severity;
};

inline constexpr std::array<StatusTransition, 12> gLogicalDriveTransitions{{
    {40094, 40095, 10418, 4}, // degraded to failed
    {40094, 40093, 10415, 2}, // degraded to operational
    {40094, 40242, 10417, 3}, // degraded to partially degraded
    {40095, 40094, 10424, 3}, // failed to degraded
    {40095, 40093, 10423, 2}, // failed to operational
    {40095, 40242, 10425, 3}, // failed to partially degraded
    {40093, 40094, 10412, 4}, // operational to degraded
    {40093, 40095, 10414, 4}, // operational to failed
    {40093, 40242, 10413, 3}, // operational to partially degraded
    {40242, 40094, 10420, 3}, // partially degraded to degraded
    {40242, 40095, 10422, 4}, // partially degraded to failed
    {40242, 40093, 10419, 2}, // partially degraded to operational
}};

// The physical drives' statuses in twelve groups: a status and its SMART twin ("Failed
// (missing)" has none, 0).
struct StatusGroup {
    std::int32_t m_Plain;
    std::int32_t m_Smart;
};

enum PhysicalDriveGroup { AVAIL, FAIL, MISS, GHS, DHS, OP, RBLD, OFFL, JBOD, MIGR, HBA, ARHS };

inline constexpr std::array<StatusGroup, 12> gPhysicalDriveGroups{{
    {40099, 40180}, // available
    {40095, 40181}, // failed
    {40023, 0},     // failed (missing)
    {40097, 40178}, // global hot spare
    {40098, 40179}, // dedicated hot spare
    {40093, 40176}, // operational
    {40096, 40177}, // rebuilding
    {40261, 40034}, // offline
    {40307, 40308}, // system (JBOD)
    {40105, 40296}, // migrating
    {40559, 40560}, // HBA
    {40658, 40659}, // auto-replace hot spare
}};

// Event and severity of a change from the row's group to the column's group; 0: no rows.
struct GroupEvent {
    std::int32_t m_Event;
    std::int32_t m_Severity;
};

// clang-format off
inline constexpr std::array<std::array<GroupEvent, 12>, 12> gPhysicalDriveMatrix{{
    //  Avail       Fail        Miss        GHS         DHS         Op          Rbld        Offl        JBOD        Migr        HBA         ARHS
    {{{10277, 2}, {10451, 4}, {10476, 4}, {10452, 2}, {10452, 2}, {10454, 2}, {10453, 2}, {10485, 3}, {10745, 2}, {12103, 2}, {12102, 2}, {10452, 2}}},
    {{{10455, 2}, {10456, 4}, {10476, 4}, {10457, 2}, {10457, 2}, {10459, 2}, {10458, 2}, {10497, 3}, {10747, 2}, {12105, 2}, {12104, 2}, {10457, 2}}},
    {{{10478, 2}, {10478, 2}, {0, 0},     {10478, 2}, {10478, 2}, {10478, 2}, {10478, 2}, {10478, 2}, {10478, 2}, {0, 0},     {0, 0},     {0, 0}}},
    {{{10460, 2}, {10461, 4}, {10476, 4}, {10462, 2}, {10462, 2}, {10464, 2}, {10463, 2}, {10498, 3}, {10749, 2}, {0, 0},     {0, 0},     {0, 0}}},
    {{{10460, 2}, {10461, 4}, {10476, 4}, {10462, 2}, {10462, 2}, {10464, 2}, {10463, 2}, {10498, 3}, {10749, 2}, {12107, 2}, {12106, 2}, {10462, 2}}},
    {{{10470, 2}, {10471, 4}, {10476, 4}, {10472, 2}, {10472, 2}, {10474, 2}, {10473, 2}, {10505, 3}, {10753, 2}, {12109, 2}, {12108, 2}, {10472, 2}}},
    {{{10465, 2}, {10466, 4}, {10476, 4}, {10467, 2}, {10467, 2}, {10469, 2}, {10468, 2}, {10506, 3}, {10751, 2}, {12111, 2}, {12110, 2}, {10467, 2}}},
    {{{10499, 2}, {10500, 4}, {10476, 4}, {10501, 2}, {10501, 2}, {10503, 2}, {10504, 2}, {10502, 3}, {10798, 2}, {12113, 2}, {12112, 2}, {10501, 2}}},
    {{{10762, 2}, {10763, 4}, {10476, 4}, {10764, 2}, {10764, 2}, {10766, 2}, {10767, 2}, {10765, 3}, {10769, 2}, {0, 0},     {0, 0},     {0, 0}}},
    {{{12114, 2}, {12115, 4}, {0, 0},     {0, 0},     {12116, 2}, {12117, 2}, {12118, 2}, {12119, 3}, {0, 0},     {12121, 2}, {12120, 2}, {12116, 2}}},
    {{{12122, 2}, {12123, 4}, {0, 0},     {0, 0},     {12124, 2}, {12125, 2}, {12126, 2}, {12127, 3}, {0, 0},     {12129, 2}, {12128, 2}, {12124, 2}}},
    {{{10460, 2}, {10461, 4}, {0, 0},     {0, 0},     {10462, 2}, {10464, 2}, {10463, 2}, {10498, 3}, {0, 0},     {12107, 2}, {12106, 2}, {10462, 2}}},
}};
// clang-format on

// The rows of the physical drives: both members of the old group against both of the new one, for
// every filled cell of the matrix, row by row (468 rows).
const std::vector<StatusTransition>& gPhysicalDriveTransitions();

// Activities a drive resumes after a restart: the activity's value id and the event.
inline constexpr std::array<StatusTransition, 5> gLogicalDriveResumes{{
    {40103, 40103, 10848, 2}, // initializing
    {40104, 40104, 10845, 2}, // checking consistency
    {40164, 40164, 10594, 2}, // MDC running
    {40106, 40106, 10880, 2}, // background initialization
    {40096, 40096, 10513, 2}, // rebuilding
}};
inline constexpr std::array<StatusTransition, 1> gPhysicalDriveResumes{{
    {40096, 40096, 10509, 2}, // rebuilding
}};

// The unchanged-state events of the physical drives' table: a restart reports no change for them.
inline constexpr std::array<std::int32_t, 6> gUnchangedStateEvents{10277, 10456, 10462,
                                                                   10468, 10474, 10502};

} // namespace MPX
