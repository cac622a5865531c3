// The constant tables that translate the controller library's codes into values of the plug-in
// interface: RAID levels, controller settings, drive usage, the controller's own events, and the
// status changes of drives that raise events. Built once when the library loads; read-only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace NAMESPACE_plgsmartarray {

// Controller RAID code (1 to 7) to PI RAID value.
const std::map<std::uint8_t, std::int32_t>& RaidLevelMap();
// PI value to the controller's code.
const std::map<std::int32_t, std::uint8_t>& DriveWriteCacheMap();
const std::map<std::int32_t, std::uint8_t>& RebuildPriorityMap();
const std::map<std::int32_t, std::uint16_t>& SurfaceAnalysisPriorityMap();
// Controller code to PI value.
const std::map<std::int32_t, std::int32_t>& PhysicalDriveUsageMap();

// A controller event's key: class, subclass, detail.
using ControllerEventKey = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;
struct CEventEntry {
    std::int32_t event = 0;
    std::int32_t severity = 0;
};
const std::map<ControllerEventKey, CEventEntry>& ControllerEventTable();

// One row of the status-change table.
struct CStatusTransition {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t event = 0;
    std::int32_t severity = 0;
};
// The physical drive rows (made by the group rule) followed by the logical drive rows.
const std::vector<CStatusTransition>& StatusTransitionTable();
// The first row for the pair, if any.
std::optional<CEventEntry> FindStatusTransition(std::int32_t from, std::int32_t to);

// A logical drive's status code (low byte of its status word) as status and additional status.
struct CLogicalDriveStatus {
    std::int32_t status = 0;
    std::int32_t additional = 0;
};
CLogicalDriveStatus LogicalDriveStatusOf(std::uint8_t code);

// A controller's status word (its low four bits) as status and additional status.
CLogicalDriveStatus AdapterStatusOf(std::uint32_t word);
// An array's condition word as status and additional status: its lowest set bit of bits 0 to 19
// decides; with none of them set, both are none (0).
CLogicalDriveStatus ArrayStatusOf(std::uint32_t condition);

} // namespace NAMESPACE_plgsmartarray
