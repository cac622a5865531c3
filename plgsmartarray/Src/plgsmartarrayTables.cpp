#include "plgsmartarrayTables.h"

#include "PiIds.h"

#include <algorithm>
#include <array>

namespace NAMESPACE_plgsmartarray {

const std::map<std::uint8_t, std::int32_t>& RaidLevelMap() {
    static const std::map<std::uint8_t, std::int32_t> map = {
        {1, PI::VAL_RAID0},  {2, PI::VAL_RAID1}, {3, PI::VAL_RAID10}, {4, PI::VAL_RAID5},
        {5, PI::VAL_RAID50}, {6, PI::VAL_RAID6}, {7, PI::VAL_RAID60},
    };
    return map;
}

const std::map<std::int32_t, std::uint8_t>& DriveWriteCacheMap() {
    static const std::map<std::int32_t, std::uint8_t> map = {
        {PI::VAL_DEFAULT, 0}, {PI::VAL_ENABLED, 1}, {PI::VAL_DISABLED, 2}, {PI::VAL_INVALID, 255}};
    return map;
}

const std::map<std::int32_t, std::uint8_t>& RebuildPriorityMap() {
    static const std::map<std::int32_t, std::uint8_t> map = {{PI::VAL_LOW, 0},
                                                             {PI::VAL_MEDIUM, 1},
                                                             {PI::VAL_MEDIUM_HIGH, 2},
                                                             {PI::VAL_HIGH, 3},
                                                             {PI::VAL_INVALID, 255}};
    return map;
}

const std::map<std::int32_t, std::uint16_t>& SurfaceAnalysisPriorityMap() {
    static const std::map<std::int32_t, std::uint16_t> map = {
        {PI::VAL_DISABLED, 0}, {PI::VAL_HIGH, 1}, {PI::VAL_IDLE, 2}, {PI::VAL_INVALID, 301}};
    return map;
}

const std::map<std::int32_t, std::int32_t>& PhysicalDriveUsageMap() {
    static const std::map<std::int32_t, std::int32_t> map = {{6, PI::VAL_TRANSIENT_DATA_DRIVE},
                                                             {9, PI::VAL_TRANSIENT_UNASSIGNED},
                                                             {10, PI::VAL_CANNOT_BE_CONFIGURED}};
    return map;
}

const std::map<ControllerEventKey, CEventEntry>& ControllerEventTable() {
    static const std::map<ControllerEventKey, CEventEntry> table = [] {
        std::map<ControllerEventKey, CEventEntry> rows;
#define SMARTARRAY_EVENT(c, s, d, severity, event)                                                 \
    rows.emplace(ControllerEventKey{c, s, d}, CEventEntry{event, severity});
#include "plgsmartarrayEventTable.inc"
#undef SMARTARRAY_EVENT
        return rows;
    }();
    return table;
}

namespace {

// The physical drive statuses in the groups whose changes raise events, in the order of the
// table's rows. A group's statuses come in pairs (plain and SMART); a change within one pair is no
// change of state.
struct CGroup {
    std::vector<std::array<std::int32_t, 2>> pairs;
};

enum Group { AVAIL, OFFL, FAIL, OP, HS, RBLD, HBA, MIGRATING, GROUPS };

const std::array<CGroup, GROUPS>& Groups() {
    static const std::array<CGroup, GROUPS> groups = {{
        {{{PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART}}},
        {{{PI::VAL_OFFLINE, PI::VAL_OFFLINE_SMART}}},
        {{{PI::VAL_FAILED, PI::VAL_FAILED_SMART}}},
        {{{PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL_SMART}}},
        {{{PI::VAL_DEDICATED_HOTSPARE_SMART, PI::VAL_DEDICATED_HOTSPARE},
          {PI::VAL_AUTO_REPLACE_HOTSPARE, PI::VAL_AUTO_REPLACE_HOTSPARE_SMART}}},
        {{{PI::VAL_REBUILDING_SMART, PI::VAL_REBUILDING}}},
        {{{PI::VAL_HBA_SMART, PI::VAL_HBA}}},
        {{{PI::VAL_MIGRATING_SMART, PI::VAL_MIGRATING}}},
    }};
    return groups;
}

// The event of a change from one group to another; 0 on the diagonal.
constexpr std::int32_t GROUP_EVENTS[GROUPS][GROUPS] = {
    {0, 10485, 10451, 10454, 10452, 10453, 12102, 12103},
    {10499, 0, 10500, 10503, 10501, 10504, 12112, 12113},
    {10455, 10497, 0, 10459, 10457, 10458, 12104, 12105},
    {10470, 10505, 10471, 0, 10472, 10473, 12108, 12109},
    {10460, 10498, 10461, 10464, 10462, 10463, 12106, 12107},
    {10465, 10506, 10466, 10469, 10467, 0, 12110, 12111},
    {12122, 12127, 12123, 12125, 12124, 12126, 0, 12129},
    {12114, 12119, 12115, 12117, 12116, 12118, 12120, 0},
};

// The rows' order of old statuses.
constexpr std::int32_t OLD_ORDER[] = {
    PI::VAL_AVAILABLE,
    PI::VAL_AVAILABLE_SMART,
    PI::VAL_OFFLINE,
    PI::VAL_OFFLINE_SMART,
    PI::VAL_FAILED,
    PI::VAL_FAILED_SMART,
    PI::VAL_OPERATIONAL,
    PI::VAL_OPERATIONAL_SMART,
    PI::VAL_DEDICATED_HOTSPARE,
    PI::VAL_DEDICATED_HOTSPARE_SMART,
    PI::VAL_AUTO_REPLACE_HOTSPARE,
    PI::VAL_AUTO_REPLACE_HOTSPARE_SMART,
    PI::VAL_REBUILDING_SMART,
    PI::VAL_REBUILDING,
    PI::VAL_HBA,
    PI::VAL_HBA_SMART,
    PI::VAL_MIGRATING,
    PI::VAL_MIGRATING_SMART,
};

struct CPlace {
    int group = -1;
    std::size_t pair = 0;
};

CPlace PlaceOf(std::int32_t status) {
    for (int g = 0; g < GROUPS; ++g) {
        const auto& pairs = Groups()[static_cast<std::size_t>(g)].pairs;
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            if (pairs[p][0] == status || pairs[p][1] == status) {
                return {g, p};
            }
        }
    }
    return {};
}

} // namespace

const std::vector<CStatusTransition>& StatusTransitionTable() {
    static const std::vector<CStatusTransition> table = [] {
        std::vector<CStatusTransition> rows;
        for (const std::int32_t from : OLD_ORDER) {
            const CPlace source = PlaceOf(from);
            for (int g = 0; g < GROUPS; ++g) {
                for (std::size_t p = 0; p < Groups()[static_cast<std::size_t>(g)].pairs.size();
                     ++p) {
                    if (g == source.group && p == source.pair) {
                        continue;
                    }
                    const std::int32_t event = GROUP_EVENTS[source.group][g];
                    const std::int32_t severity = g == FAIL ? 4 : g == OFFL ? 3 : 2;
                    for (const std::int32_t to : Groups()[static_cast<std::size_t>(g)].pairs[p]) {
                        rows.push_back({from, to, event, severity});
                    }
                }
            }
        }
        const CStatusTransition logical[] = {
            {PI::VAL_OPERATIONAL, PI::VAL_FAILED, PI::EVT_LD_STATE_CHANGE_OP_TO_FAIL, 3},
            {PI::VAL_OPERATIONAL, PI::VAL_PARTIALLY_DEGRADED, PI::EVT_LD_STATE_CHANGE_OP_TO_PAR_DEG,
             3},
            {PI::VAL_OPERATIONAL, PI::VAL_DEGRADED, PI::EVT_LD_STATE_CHANGE_OP_TO_DEG, 3},
            {PI::VAL_FAILED, PI::VAL_PARTIALLY_DEGRADED, PI::EVT_LD_STATE_CHANGE_FAIL_TO_PAR_DEG,
             3},
            {PI::VAL_FAILED, PI::VAL_DEGRADED, PI::EVT_LD_STATE_CHANGE_FAIL_TO_DEG, 3},
            {PI::VAL_FAILED, PI::VAL_OPERATIONAL, PI::EVT_LD_STATE_CHANGE_FAIL_TO_OP, 2},
            {PI::VAL_PARTIALLY_DEGRADED, PI::VAL_FAILED, PI::EVT_LD_STATE_CHANGE_PAR_DEG_TO_FAIL,
             3},
            {PI::VAL_PARTIALLY_DEGRADED, PI::VAL_DEGRADED, PI::EVT_LD_STATE_CHANGE_PAR_DEG_TO_DEG,
             3},
            {PI::VAL_PARTIALLY_DEGRADED, PI::VAL_OPERATIONAL, PI::EVT_LD_STATE_CHANGE_PAR_DEG_TO_OP,
             2},
            {PI::VAL_DEGRADED, PI::VAL_FAILED, PI::EVT_LD_STATE_CHANGE_DEG_TO_FAIL, 3},
            {PI::VAL_DEGRADED, PI::VAL_PARTIALLY_DEGRADED, PI::EVT_LD_STATE_CHANGE_DEG_TO_PAR_DEG,
             3},
            {PI::VAL_DEGRADED, PI::VAL_OPERATIONAL, PI::EVT_LD_STATE_CHANGE_DEG_TO_OP, 2},
        };
        rows.insert(rows.end(), std::begin(logical), std::end(logical));
        return rows;
    }();
    return table;
}

std::optional<CEventEntry> FindStatusTransition(std::int32_t from, std::int32_t to) {
    for (const CStatusTransition& row : StatusTransitionTable()) {
        if (row.from == from && row.to == to) {
            return CEventEntry{row.event, row.severity};
        }
    }
    return std::nullopt;
}

CLogicalDriveStatus LogicalDriveStatusOf(std::uint8_t code) {
    static constexpr CLogicalDriveStatus CODES[] = {
        {PI::VAL_OPERATIONAL, 0},
        {PI::VAL_FAILED, 0},
        {PI::VAL_FAILED, 0},
        {PI::VAL_DEGRADED, PI::VAL_INTERIM_RECOVERY},
        {PI::VAL_DEGRADED, PI::VAL_READY_FOR_RECOVERY},
        {PI::VAL_DEGRADED, PI::VAL_RECOVERING},
        {PI::VAL_FAILED, PI::VAL_WRONG_DRIVE_REPLACED},
        {PI::VAL_FAILED, PI::VAL_DRIVE_IMPROPERLY_CONNECTED},
        {PI::VAL_DEGRADED, PI::VAL_HARDWARE_IS_OVERHEATING},
        {PI::VAL_FAILED, PI::VAL_HARDWARE_HAS_OVERHEATING},
        {PI::VAL_OPERATIONAL, PI::VAL_EXPANDING},
        {PI::VAL_FAILED, PI::VAL_NOT_AVAILABLE},
        {PI::VAL_OPERATIONAL, PI::VAL_QUEUED_FOR_EXPANSION},
        {PI::VAL_FAILED, PI::VAL_DISABLED_FROM_SCSI_ID_CONFLICT},
        {PI::VAL_FAILED, PI::VAL_EJECTED},
        {PI::VAL_OPERATIONAL, PI::VAL_ERASING},
        {PI::VAL_OPERATIONAL, PI::VAL_NOT_USED},
        {PI::VAL_OPERATIONAL, PI::VAL_READY_TO_PERFORM_PREDICTIVE_SPARE_REBUILD},
        {PI::VAL_OPERATIONAL, PI::VAL_RPI_IN_PROGRESS},
        {PI::VAL_OPERATIONAL, PI::VAL_RPI_QUEUED},
        {PI::VAL_FAILED, PI::VAL_ENCRYPTION_VOLUME_WITHOUT_KEY},
        {PI::VAL_FAILED, PI::VAL_VOLUME_REJECTED_IN_ENCRYPTING_MODE},
        {PI::VAL_OPERATIONAL, PI::VAL_ENCRYPTION_MIGRATION},
        {PI::VAL_OPERATIONAL, PI::VAL_ENCRYPTED_VOLUME_REKEYING},
        {PI::VAL_FAILED, PI::VAL_ENCRYPTED_VOLUME_ENCRYPTION_OFF},
        {PI::VAL_FAILED, PI::VAL_VOLUME_ENCODE_REQUEST},
        {PI::VAL_FAILED, PI::VAL_ENCRYPTED_VOLUME_REKEY_REQUESTED},
        {PI::VAL_FAILED, PI::VAL_NOT_SUPPORTED},
    };
    if (code < std::size(CODES)) {
        return CODES[code];
    }
    if (code == 255) {
        return {PI::VAL_OPERATIONAL, PI::VAL_MASK};
    }
    return {};
}

CLogicalDriveStatus AdapterStatusOf(std::uint32_t word) {
    switch (word & 0xF) {
    case 2:
        return {PI::VAL_FAILED, 0};
    case 3:
        return {PI::VAL_WARNING, PI::VAL_BAD_ZMR_MODE};
    case 4:
        return {PI::VAL_FAILED, PI::VAL_CACHE_PROBLEM};
    case 5:
        return {PI::VAL_FAILED, PI::VAL_INCOMPATIBLE_CACHE_MODULE};
    case 6:
        return {PI::VAL_WARNING, PI::VAL_DISK_NEEDS_FIRMWARE_DOWNGRADE};
    default:
        return {PI::VAL_OK, 0};
    }
}

CLogicalDriveStatus ArrayStatusOf(std::uint32_t condition) {
    // By bit, from bit 0 up.
    static constexpr CLogicalDriveStatus BITS[] = {
        {PI::VAL_OPERATIONAL, 0},
        {PI::VAL_FAILED, PI::VAL_ARRAY_HAS_FAILED_LD},
        {PI::VAL_FAILED, PI::VAL_ARRAY_HAS_FAILED_DATA_DRIVE},
        {PI::VAL_FAILED, PI::VAL_ARRAY_HAS_FAILED_SPARE_DRIVE},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_ERASING_DATA_DRIVE},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_ERASING_LD},
        {PI::VAL_DEGRADED, PI::VAL_ARRAY_HAS_GAPS},
        {PI::VAL_DEGRADED, PI::VAL_ARRAY_HAS_INVALID_SPARE},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_ACTIVE_SPARE},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_INITIALIZING_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_RECOVERING_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_TRANSFORMING_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_REKEYING_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_QUEUED_LD_TRANSFORMATION_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_UNLOCKED_LD},
        {PI::VAL_DEGRADED, PI::VAL_ARRAY_HAS_UNSUPPORTED_BLOCK_SIZE_FOR_RAID_CONF},
        {PI::VAL_FAILED, PI::VAL_ARRAY_HAS_OFFLINE_LD},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_LD_WITH_VOLATILE_KEYOP},
        {PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_FLUSHING_LD},
        {PI::VAL_FAILED, PI::VAL_ARRAY_HAS_DEGRADED_LD},
    };
    for (std::size_t bit = 0; bit < std::size(BITS); ++bit) {
        if ((condition & (1u << bit)) != 0) {
            return BITS[bit];
        }
    }
    return {0, 0};
}

} // namespace NAMESPACE_plgsmartarray
