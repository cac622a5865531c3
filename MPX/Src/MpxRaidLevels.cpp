// GetRaidLevelInformation: what an adapter allows right now for a new logical drive, or for the
// migration of an existing one. From the client's topology copy it builds the segment list (every
// stretch of every physical drive, used or free, usable or blocked), completes the adapter's level
// list and, for a migration, the list of migrations with the free drives each needs.
#include "MPX.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxRaidTables.h"

#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>

namespace MPX {

namespace {

struct AdapterFlag {
    std::int32_t property;
    bool CREATE_INFORMATION::*field;
    // Reset to this before reading; no reset for the flags the client may preset.
    bool reset;
    bool fallback;
};
constexpr AdapterFlag ADAPTER_FLAGS[] = {
    {PI::PROP_OPTIMIZED_DISK_UTILIZATION, &CREATE_INFORMATION::bOptimizedDiskUtilization, true,
     false},
    {PI::PROP_FULL_ARRAYS, &CREATE_INFORMATION::bFullArrays, true, false},
    {PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, &CREATE_INFORMATION::bFullArraysSingleLevel, true, false},
    {PI::PROP_NO_RAID_LEVEL_MIX, &CREATE_INFORMATION::bNoRaidLevelMix, false, false},
    {PI::PROP_VARIABLE_RAID6_STRIPESIZES, &CREATE_INFORMATION::bVariableRaid6StripeSize, false,
     false},
    {PI::PROP_TYPE_MIX_IN_LD, &CREATE_INFORMATION::bTypeMixInLD, true, true},
    {PI::PROP_TYPE_SSD_MIX_IN_LD, &CREATE_INFORMATION::bTypeSsdMixInLD, true, true},
    {PI::PROP_TYPE_SSD_HDD_MIX_IN_LD, &CREATE_INFORMATION::bTypeSsdHddMixInLD, true, true},
    {PI::PROP_TYPE_MIX_IN_ENCLOSURE, &CREATE_INFORMATION::bTypeMixInEnclosure, true, true},
    {PI::PROP_TYPE_SED_NONSED_MIX_IN_LD, &CREATE_INFORMATION::bTypeSedNonSedMixInLD, true, true},
    {PI::PROP_EVEN_PD_COUNT_IN_1E, &CREATE_INFORMATION::bEvenPdCountIn1E, true, false},
    {PI::PROP_64K_RAID6_3HDD, &CREATE_INFORMATION::b64kRaid6With3Hdd, true, false},
};

void ReadAdapterProperties(CREATE_INFORMATION& request, const PI::CObject& adapter) {
    for (const AdapterFlag& flag : ADAPTER_FLAGS) {
        if (flag.reset) {
            request.*flag.field = flag.fallback;
        }
    }
    request.hardwareType = 0;
    request.bLsiScsiMegaRaid = false;
    request.firstLogicalDriveOffset = 0;
    request.maxSegmentsPerPhysicalDrive = 0;
    request.requiredDriveCount = 0;
    for (const PI::CProperty& property : adapter.GetProperties()) {
        std::uint64_t value = 0;
        if (!CRaidRules::NumberOf(property, value)) {
            continue;
        }
        for (const AdapterFlag& flag : ADAPTER_FLAGS) {
            if (flag.property == property.GetID()) {
                request.*flag.field = value != 0;
            }
        }
        switch (property.GetID()) {
        case PI::PROP_HARDWARE_TYPE:
            request.hardwareType = static_cast<std::uint32_t>(value);
            request.bLsiScsiMegaRaid = value == PI::VAL_LSI_SCSI_MEGARAID;
            break;
        case PI::PROP_RESERVED_IN_BEGINNING:
            request.firstLogicalDriveOffset = value;
            break;
        case PI::PROP_MAX_SEGMENTS_PER_PHYSICAL_DRIVE:
            request.maxSegmentsPerPhysicalDrive = value;
            break;
        default:
            break;
        }
    }
}

const PI::CObject* FindDriveIn(const std::vector<const PI::CObject*>& drives, std::uint64_t id) {
    for (const PI::CObject* drive : drives) {
        if (drive->GetID() == id) {
            return drive;
        }
    }
    return nullptr;
}

// Steps 9 to 12: the gaps between the used segments, the unused drives, the segment limit per
// drive and the reserved area at the start of each drive. Returns the number of unused SSDs.
std::uint64_t BuildSegments(CREATE_INFORMATION& request, std::vector<PI::CDrive>& used,
                            const std::vector<const PI::CObject*>& physicalDrives) {
    std::uint64_t drive = 0, cursor = 0, end = 0;
    const PI::CDrive* last = nullptr;
    auto closeDrive = [&]() {
        if (last != nullptr && cursor > 0 && cursor < end) {
            PI::CDrive gap = *last;
            gap.SetLogicalDrive(0);
            gap.SetLogicalOwner(request.adapterId);
            gap.SetStartAddress(cursor);
            gap.SetUsedSize(end - cursor);
            gap.SetIsConfigurable(request.bMultipleSegments);
            request.segments.push_back(gap);
        }
    };
    for (const PI::CDrive& segment : used) {
        if (segment.GetID() != drive) {
            closeDrive();
            drive = segment.GetID();
            cursor = 0;
            // A used segment on a drive the adapter does not list keeps the end of the drive
            // before it, so no gap is invented beyond the segments.
            if (const PI::CObject* physical = FindDriveIn(physicalDrives, drive)) {
                end = CRaidRules::ConfigurableBlocks(*physical);
            }
        }
        if (segment.GetStartAddress() > cursor) {
            PI::CDrive gap = segment;
            gap.SetLogicalDrive(0);
            gap.SetLogicalOwner(request.adapterId);
            gap.SetStartAddress(cursor);
            gap.SetUsedSize(segment.GetStartAddress() - cursor);
            gap.SetIsConfigurable(request.bMultipleSegments);
            request.segments.push_back(gap);
        } else if (segment.GetStartAddress() < cursor) {
            Raise("Illegal segment address %d - %d", cursor, segment.GetStartAddress());
        }
        cursor = segment.GetStartAddress() + segment.GetUsedSize();
        last = &segment;
    }
    closeDrive();
    request.segments.insert(request.segments.end(), used.begin(), used.end());
    CRaidRules::SortSegments(request.segments);

    used.clear();
    std::uint64_t unusedSsds = 0;
    for (const PI::CObject* listed : physicalDrives) {
        const PI::CObject& physical = *listed;
        const bool hasSegment =
            std::any_of(request.segments.begin(), request.segments.end(),
                        [&](const PI::CDrive& s) { return s.GetID() == physical.GetID(); });
        const std::uint64_t size = CRaidRules::ConfigurableBlocks(physical);
        if (hasSegment || size == 0) {
            continue;
        }
        PI::CDrive segment(physical.GetID());
        segment.SetStartAddress(0);
        segment.SetUsedSize(size);
        segment.SetLogicalDrive(0);
        segment.SetLogicalOwner(request.adapterId);
        segment.SetIsConfigurable(true);
        used.push_back(segment);
        if (CRaidRules::FirstNumber(physical, PI::PROP_MEDIA_TYPE, PI::VAL_HDD) == PI::VAL_SSD) {
            ++unusedSsds;
        }
    }
    request.segments.insert(request.segments.end(), used.begin(), used.end());
    CRaidRules::SortSegments(request.segments);

    std::vector<PI::CDrive>& segments = request.segments;
    if (request.maxSegmentsPerPhysicalDrive > 0) {
        const std::uint64_t m = request.maxSegmentsPerPhysicalDrive;
        auto counts = [&](const PI::CDrive& s) {
            return s.GetLogicalDrive() != 0 &&
                   s.GetStartAddress() >= request.firstLogicalDriveOffset;
        };
        std::uint64_t c = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i == 0 || segments[i].GetID() != segments[i - 1].GetID()) {
                c = counts(segments[i]) ? 1 : 0;
                continue;
            }
            c += counts(segments[i]) ? 1 : 0;
            if (c >= m) {
                const std::uint64_t id = segments[i].GetID();
                std::size_t j = i + 1 - std::min<std::size_t>(c, i + 1);
                for (; j < segments.size() && segments[j].GetID() == id; ++j) {
                    segments[j].SetIsConfigurable(false);
                }
                if (j >= segments.size()) {
                    break;
                }
                i = j;
                c = counts(segments[i]) ? 1 : 0;
            }
        }
    }

    const std::uint64_t offset = request.firstLogicalDriveOffset;
    if (offset > 0) {
        std::vector<PI::CDrive> reserved;
        for (PI::CDrive& s : segments) {
            if (!s.GetIsConfigurable() || s.GetStartAddress() >= offset) {
                continue;
            }
            if (offset >= s.GetStartAddress() + s.GetUsedSize() || offset >= s.GetUsedSize()) {
                s.SetIsConfigurable(false);
                continue;
            }
            const std::uint64_t segmentEnd = s.GetStartAddress() + s.GetUsedSize();
            PI::CDrive area = s;
            area.SetLogicalDrive(0);
            area.SetStartAddress(0);
            area.SetUsedSize(offset);
            area.SetIsConfigurable(false);
            reserved.push_back(area);
            s.SetStartAddress(offset);
            s.SetUsedSize(segmentEnd - offset);
        }
        if (!reserved.empty()) {
            segments.insert(segments.end(), reserved.begin(), reserved.end());
            CRaidRules::SortSegments(segments);
        }
    }
    return unusedSsds;
}

// Steps M4 to M14 of a migration request.
PI::_ERROR_CODE MigrationLevels(CREATE_INFORMATION& request, PI::CObject& adapter,
                                PI::CObject& source, std::uint64_t free, std::uint64_t used) {
    PI::COperation* migrationInfo =
        CRaidRules::FindOperation(adapter, PI::OP_GET_RAID_MIGRATION_INFORMATION);
    if (migrationInfo == nullptr) {
        Raise("OP_GET_RAID_MIGRATION_INFORMATION not found!");
    }
    PI::COperation* configuration =
        CRaidRules::FindOperation(source, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
    if (configuration != nullptr && !configuration->GetLogicalDrives().empty()) {
        for (PI::CLevel& level : request.levels) {
            level.SetMinMemberPerContainer(static_cast<std::int32_t>(used));
            level.SetMaxMemberPerContainer(static_cast<std::int32_t>(used));
            level.SetProperties({});
        }
    }
    PI::CProperty* levelProperty = nullptr;
    std::uint64_t sourceLevel = 0;
    if (IMPX_IMPL::FindProperty(source, PI::PROP_RAID_LEVEL, levelProperty) != PI::ERR_SUCCESS ||
        !CRaidRules::NumberOf(*levelProperty, sourceLevel)) {
        TLX_TRACE(TRC_CREATE_CHECKS,
                  "GetRaidLevelInformation() can't find property PI::PROP_RAID_LEVEL");
        return PI::ERR_GENERAL;
    }
    const PI::_ERROR_CODE parameters = CRaidRules::GetMigrationParameter(
        request, migrationInfo->GetMigrations(), static_cast<std::int32_t>(sourceLevel), used);
    if (parameters != PI::ERR_SUCCESS) {
        return parameters;
    }
    const auto stripe =
        static_cast<std::int32_t>(CRaidRules::FirstNumber(source, PI::PROP_STRIPESIZE, 0));
    for (PI::CLevel& level : request.levels) {
        level.SetConfigurable(true);
        bool match = false;
        for (const PI::CMigration& migration : request.migrations) {
            if (migration.GetTarget() != level.GetID()) {
                continue;
            }
            if (migration.GetSource() == PI::VAL_RAID0 && migration.GetTarget() == PI::VAL_RAID1 &&
                used != 1) {
                break;
            }
            if (static_cast<std::uint32_t>(migration.GetMinFreeDrives()) <= free) {
                match = true;
                break;
            }
        }
        if (match) {
            level.SetStripeSizes(stripe != 0 ? std::vector<int>{stripe} : std::vector<int>{});
        } else {
            level.SetConfigurable(false);
        }
    }
    PI::CProperty* sizeProperty = nullptr;
    std::uint64_t size = 0;
    if (IMPX_IMPL::FindProperty(source, PI::PROP_LOGICAL_SIZE, sizeProperty) == PI::ERR_SUCCESS &&
        CRaidRules::NumberOf(*sizeProperty, size)) {
        size *=
            CRaidRules::GetBlockMultiplier(static_cast<std::uint32_t>(sizeProperty->GetUnits()));
    } else {
        size = 0;
        TLX_TRACE(TRC_CREATE_CHECKS,
                  "GetRaidLevelInformation() can't find property PI::PROP_LOGICAL_SIZE");
    }
    for (PI::CLevel& level : request.levels) {
        const std::uint64_t perUnit =
            CRaidRules::GetBlockMultiplier(static_cast<std::uint32_t>(level.GetUnits()));
        level.SetMinSize(size / perUnit);
        level.SetMaxSize(size / perUnit);
    }
    const std::uint64_t sourceId = request.sourceLogicalDriveId;
    std::vector<std::uint64_t> members;
    for (const PI::CDrive& segment : request.segments) {
        if (segment.GetLogicalDrive() == sourceId) {
            members.push_back(segment.GetID());
        }
    }
    for (PI::CDrive& segment : request.segments) {
        if (InTable(members, segment.GetID())) {
            segment.SetIsConfigurable(false);
        }
    }
    bool shared = false;
    if (request.bMultipleSegments && (request.bFullArrays || request.bFullArraysSingleLevel)) {
        auto first =
            std::find_if(request.segments.begin(), request.segments.end(),
                         [&](const PI::CDrive& s) { return s.GetLogicalDrive() == sourceId; });
        if (first != request.segments.end()) {
            shared = std::any_of(
                request.segments.begin(), request.segments.end(), [&](const PI::CDrive& s) {
                    return s.GetID() == first->GetID() && s.GetLogicalDrive() != 0 &&
                           s.GetLogicalDrive() != sourceId;
                });
        }
    }
    if (request.requiredDriveCount != 0 || shared) {
        for (PI::CDrive& segment : request.segments) {
            segment.SetIsConfigurable(false);
        }
    }
    bool possible = false;
    for (PI::CLevel& level : request.levels) {
        if (!level.GetConfigurable()) {
            continue;
        }
        for (const PI::CMigration& migration : request.migrations) {
            if (migration.GetTarget() != level.GetID()) {
                continue;
            }
            const std::uint64_t total = free + used;
            if (total >= static_cast<std::uint32_t>(migration.GetMinFreeDrives()) &&
                total >= static_cast<std::uint64_t>(
                             std::max<std::int32_t>(level.GetMinMemberCount(), 0))) {
                possible = true;
            } else {
                level.SetConfigurable(false);
            }
        }
    }
    if (!possible) {
        for (PI::CLevel& level : request.levels) {
            level.SetConfigurable(false);
        }
        request.detailCode = PI::ERR_TOO_FEW_MIGRATION_DRIVES;
        return PI::ERR_NOT_USABLE;
    }
    return PI::ERR_SUCCESS;
}

} // namespace

PI::_ERROR_CODE CRaidRules::GetMigrationParameter(CREATE_INFORMATION& request,
                                                  const std::vector<PI::CMigration>& list,
                                                  std::int32_t sourceLevel, std::uint64_t used) {
    std::uint64_t a = 0, b = 0, c = 0;
    for (const PI::CLevel& level : request.levels) {
        const auto members =
            static_cast<std::uint64_t>(std::max<std::int32_t>(level.GetMinMemberCount(), 0));
        if (level.GetID() == PI::VAL_RAID1E) {
            a = members;
        } else if (level.GetID() == PI::VAL_RAID6) {
            b = members;
        } else if (level.GetID() == PI::VAL_RAID5) {
            c = members;
        }
    }
    const std::uint64_t u = used;
    for (const PI::CMigration& entry : list) {
        if (entry.GetSource() != sourceLevel) {
            continue;
        }
        bool knownSource = false;
        const MigrationRow* row =
            FindLevelPair(MIGRATION_TABLE, sourceLevel, entry.GetTarget(), knownSource);
        if (!knownSource) {
            Raise("Unsupported old Raid level %08X for Migration", sourceLevel);
        }
        if (row == nullptr) {
            Raise("Unsupported new Raid level %08X for Migration", entry.GetTarget());
        }
        // Sums and differences are unsigned: a negative need becomes a count no adapter has.
        std::uint64_t need = 0;
        switch (row->rule) {
        case FreeDrives::One:
            need = 1;
            break;
        case FreeDrives::Two:
            need = 2;
            break;
        case FreeDrives::Zero:
            need = 0;
            break;
        case FreeDrives::OneWhenSingle:
            if (u != 1) {
                continue;
            }
            need = 1;
            break;
        case FreeDrives::U:
            need = u;
            break;
        case FreeDrives::RAID1EFromRAID0:
            need = u == 1 ? a - 1 : u;
            break;
        case FreeDrives::RAID5FromRAID0:
            need = u + 1 < c ? c - u : 1;
            break;
        case FreeDrives::RAID6FromRAID0:
            need = u + 2 < b ? b - u : 2;
            break;
        case FreeDrives::EvenRAID1E:
            need = request.bEvenPdCountIn1E ? 2 : 1;
            break;
        case FreeDrives::OneWhenThree:
            need = u == 3 ? 1 : 0;
            break;
        case FreeDrives::UMinusOne:
            need = u - 1;
            break;
        case FreeDrives::UMinusTwo:
            need = u - 2;
            break;
        case FreeDrives::RAID10FromRAID50: {
            std::uint64_t n = 0;
            const PI::_ERROR_CODE result = GetContainerNumber(request, n);
            if (result != PI::ERR_SUCCESS) {
                return result;
            }
            need = (u - 1) * n - u;
            break;
        }
        }
        PI::CMigration copy = entry;
        copy.SetMinFreeDrives(static_cast<std::int32_t>(static_cast<std::uint32_t>(need)));
        request.migrations.push_back(copy);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::FindDrives(IMPX& client, CREATE_INFORMATION& request,
                                       const PI::CObject& start,
                                       std::vector<const PI::CObject*>& physicalDrives) {
    TLX::Threading::CThrowState ts;
    try {
        if (request.objects == nullptr) {
            Raise("Object not found!");
        }
        // Depth first in child order; the depth is bounded by the list, so links that loop end.
        struct Frame {
            std::uint64_t id;
            std::size_t depth;
        };
        std::vector<Frame> pending{{start.GetID(), 0}};
        while (!pending.empty()) {
            const Frame frame = pending.back();
            pending.pop_back();
            const PI::CObject* object = RequestObject(request, frame.id);
            if (object == nullptr) {
                Raise("Object not found!");
            }
            if (object->GetType() == PI::OBJ_LOGICAL_DRIVE) {
                const PI::COperation* listed =
                    FindOperation(*object, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
                if (listed != nullptr && listed->GetLogicalDrives().empty()) {
                    // The configuration is read into the request's copy: the client's tree may be
                    // shared, and stays as it was given.
                    PI::CObject& adapted = AdaptedObject(request, *object);
                    PI::COperation* operation =
                        FindOperation(adapted, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
                    if (client.ExecuteOperation(adapted.GetID(), *operation) != PI::ERR_SUCCESS) {
                        Raise("ExecuteOperation failed");
                    }
                    object = &adapted;
                }
                request.logicalDrives.push_back(*object);
            } else if (object->GetType() == PI::OBJ_PHYSICAL_DRIVE) {
                // The drives stay in the client's tree while the request is worked on: only
                // logical drives have copies of the request's own.
                physicalDrives.push_back(object);
            } else if (frame.depth < request.objects->size()) {
                const std::vector<std::uint64_t>& children = object->GetChildren();
                for (auto child = children.rbegin(); child != children.rend(); ++child) {
                    pending.push_back({*child, frame.depth + 1});
                }
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::GetMinimalSegmentSize(CREATE_INFORMATION& request) {
    std::uint64_t s = 128;
    request.minimalSegmentSize = 0;
    for (const PI::CLevel& level : request.levels) {
        if (!InTable(KNOWN_LEVELS, level.GetID())) {
            Raise("Unknown RAID level %d", level.GetID());
        }
        for (int stripe : level.GetStripeSizes()) {
            std::uint32_t blocks = 1;
            const PI::_ERROR_CODE result = GetStripeSizeBlocks(stripe, blocks);
            if (result != PI::ERR_SUCCESS) {
                return result;
            }
            s = blocks;
        }
        request.minimalSegmentSize = std::max(request.minimalSegmentSize, s);
    }
    for (PI::CDrive& segment : request.segments) {
        if (segment.GetUsedSize() < request.minimalSegmentSize) {
            segment.SetIsConfigurable(false);
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::SetRaidLevelParameter(CREATE_INFORMATION& request, PI::CLevel& level,
                                                  std::uint64_t totalDrives) {
    if (level.GetMinMemberPerContainer() > 0 && level.GetMaxMemberPerContainer() > 0) {
        return PI::ERR_SUCCESS;
    }
    const std::int32_t g = level.GetMinSecondary();
    const std::int32_t id = level.GetID();
    if (g == 0 && InTable(UNSPANNED_PARAMETER_LEVELS, id)) {
        level.SetMinMemberPerContainer(level.GetMinMemberCount());
        level.SetMaxMemberPerContainer(level.GetMaxMemberCount());
    } else if (g == 1 && InTable(SPAN_PARAMETER_LEVELS, id)) {
        level.SetMinMemberPerContainer(level.GetMinMemberCount());
        level.SetMaxMemberPerContainer(level.GetMaxMemberCount());
    } else if (g >= 2 && InTable(SPAN_PARAMETER_LEVELS, id)) {
        if (request.bFullArrays || request.bFullArraysSingleLevel) {
            level.SetMinSize(0);
            level.SetMaxSize(0);
        }
        if (id == PI::VAL_RAID10) {
            level.SetMinMemberPerContainer(2);
            level.SetMaxMemberPerContainer(2);
        } else {
            level.SetMinMemberPerContainer(level.GetMinMemberCount() / g);
            // Without a span maximum the whole drive's maximum is the most one span can take.
            const std::int32_t spans = level.GetMaxSecondary() > 0 ? level.GetMaxSecondary() : 1;
            level.SetMaxMemberPerContainer(level.GetMaxMemberCount() / spans);
        }
        const std::uint64_t h = totalDrives / 2;
        if (static_cast<std::uint64_t>(std::max(level.GetMinMemberPerContainer(), 0)) <= h &&
            h < static_cast<std::uint64_t>(std::max(level.GetMaxMemberPerContainer(), 0))) {
            level.SetMaxMemberPerContainer(static_cast<std::int32_t>(h));
        }
    } else {
        Raise("Unexpected value: m_MinSecondaryCount=%d, for RAID level %d", g, id);
    }
    if (level.GetMinSecondary() == 0) {
        level.SetMinSecondary(1);
    }
    if (level.GetMaxSecondary() == 0) {
        level.SetMaxSecondary(1);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::GetRaidLevelInformation(IMPX& client, CREATE_INFORMATION& request,
                                                    bool checkOsUse) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetRaidLevelInformation()");
    TLX::Threading::CThrowState ts;
    try {
        request.detailSeverity = 2;
        request.detailCode = 0;
        if (request.objects == nullptr) {
            Raise("Controller object %08X not found!", request.adapterId);
        }
        const std::vector<PI::CObject>& objects = *request.objects;
        auto adapterIt = std::find_if(objects.begin(), objects.end(), [&](const PI::CObject& o) {
            return o.GetID() == request.adapterId;
        });
        if (adapterIt == objects.end()) {
            Raise("Controller object %08X not found!", request.adapterId);
        }
        PI::CObject adapter = *adapterIt;

        ReadAdapterProperties(request, adapter);
        if (request.bOptimizedDiskUtilization &&
            (request.bFullArrays || request.bFullArraysSingleLevel)) {
            Raise("PROP_OPTIMIZED_DISK_UTILIZATION and PROP_FULL_ARRAYS are true!");
        }
        if (request.bOptimizedDiskUtilization || request.bFullArrays ||
            request.bFullArraysSingleLevel || request.bNoRaidLevelMix) {
            request.bLayoutRestricted = true;
        }

        PI::COperation* levelInfo = FindOperation(adapter, PI::OP_GET_RAID_LEVEL_INFORMATION);
        if (levelInfo == nullptr) {
            Raise("Operation %08X not found!",
                  static_cast<unsigned>(PI::OP_GET_RAID_LEVEL_INFORMATION));
        }
        request.levels = levelInfo->GetLevels();

        request.bMultipleSegments =
            !(!request.levels.empty() &&
              request.levels.front().GetMinSize() == request.levels.front().GetMaxSize());
        if (!request.bMultipleSegments && (request.bOptimizedDiskUtilization ||
                                           request.bFullArrays || request.bFullArraysSingleLevel)) {
            Raise("bMultipleSegments is false and PROP_OPTIMIZED_DISK_UTILIZATION or "
                  "PROP_FULL_ARRAYS are true!");
        }

        std::vector<const PI::CObject*> physicalDrives;
        FindDrives(client, request, adapter, physicalDrives);

        std::vector<PI::CDrive> used;
        used.reserve(100);
        for (PI::CObject& object : request.logicalDrives) {
            for (PI::CLogicalDrive* configuration : Configurations(object)) {
                for (PI::CContainer& container : configuration->GetContainers()) {
                    for (PI::CDrive& member : container.GetDrives()) {
                        member.SetLogicalDrive(object.GetID());
                        if (FindDriveIn(physicalDrives, member.GetID()) != nullptr) {
                            member.SetLogicalOwner(member.GetID());
                        }
                        if (member.GetID() == 0) {
                            continue;
                        }
                        PI::CDrive segment = member;
                        segment.SetLogicalDrive(object.GetID());
                        segment.SetLogicalOwner(request.adapterId);
                        segment.SetIsConfigurable(false);
                        used.push_back(segment);
                    }
                }
            }
        }
        SortSegments(used);
        const std::uint64_t unusedSsds = BuildSegments(request, used, physicalDrives);

        PI::_ERROR_CODE result = PI::ERR_SUCCESS;
        if (request.sourceLogicalDriveId == 0) {
            for (const PI::CProperty& property : adapter.GetProperties()) {
                std::uint64_t limit = 0;
                if (property.GetID() == PI::PROP_MAX_LOGICAL_DRIVES && NumberOf(property, limit) &&
                    request.logicalDrives.size() >= limit) {
                    for (PI::CLevel& level : request.levels) {
                        level.SetConfigurable(false);
                    }
                    request.detailCode = PI::ERR_MAX_PORT_DRIVE;
                    result = PI::ERR_NOT_USABLE;
                }
            }
        }

        PI::_ERROR_CODE step = GetMinimalSegmentSize(request);
        if (step != PI::ERR_SUCCESS) {
            return step;
        }
        if (checkOsUse) {
            step = InvalidateSegmentsWithMountedPartitions(request);
            if (step != PI::ERR_SUCCESS) {
                std::fputs("Error in: InvalidateSegmentsWithMountedPartitions(...)\n", stdout);
                TLX_TRACE(TRC_ENTRY, "LEAVE GetRaidLevelInformation() error=%d", step);
                return step;
            }
        }
        step = InvalidateSegmentsHotspare(request);
        if (step != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ENTRY, "LEAVE GetRaidLevelInformation() error=%d", step);
            return step;
        }
        const PI::CLevel* selected = SelectedLevel(request);
        const bool selectedSpanned = selected != nullptr && IsSpannedLevel(selected->GetID());
        bool fullArrays = false;
        if (!request.bMultipleSegments) {
            step = InvalidateSegmentsOneSegment(request);
        } else if (request.bFullArrays) {
            fullArrays = true;
            step = InvalidateSegmentsFullArrays(request);
        } else if (request.bFullArraysSingleLevel) {
            fullArrays = true;
            step = selectedSpanned ? PI::ERR_SUCCESS : InvalidateSegmentsFullArrays(request);
        } else if (request.bOptimizedDiskUtilization) {
            step = InvalidateSegmentsOptimized(request);
        } else if (request.bNoRaidLevelMix) {
            step = InvalidateSegmentsSecondary(request);
        } else {
            step = InvalidateSegmentsICHxR(request);
        }
        if (step != PI::ERR_SUCCESS) {
            if (!fullArrays) {
                TLX_TRACE(TRC_ENTRY, "LEAVE GetRaidLevelInformation() error=%d", step);
            }
            return step;
        }

        for (PI::CLevel& level : request.levels) {
            if (IsCacheCadeLevel(level.GetID()) &&
                static_cast<std::uint64_t>(std::max(level.GetMinMemberCount(), 0)) > unusedSsds) {
                level.SetConfigurable(false);
            }
        }

        std::uint64_t free = 0, usedDrives = 0;
        const PI::CObject* source = nullptr;
        if (request.sourceLogicalDriveId == 0) {
            free = GetFreeDrives(request, request.segments);
        } else {
            if (!request.bOptimizedDiskUtilization) {
                InvalidateSegmentsForMigration(request);
            }
            std::uint64_t smallest = 0;
            for (const PI::CDrive& segment : request.segments) {
                if (segment.GetLogicalDrive() == request.sourceLogicalDriveId &&
                    (smallest == 0 || segment.GetUsedSize() < smallest)) {
                    smallest = segment.GetUsedSize();
                }
            }
            for (PI::CDrive& segment : request.segments) {
                if (segment.GetUsedSize() < smallest) {
                    segment.SetIsConfigurable(false);
                }
            }
            source = RequestObject(request, request.sourceLogicalDriveId);
            if (source == nullptr) {
                Raise("errCode = 0x%08X", static_cast<unsigned>(PI::ERR_GENERAL));
            }
            free = GetFreeDriveCount(request.segments, request.sourceLogicalDriveId);
            const PI::COperation* configuration =
                FindOperation(*source, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
            if (configuration != nullptr && !configuration->GetLogicalDrives().empty() &&
                !configuration->GetLogicalDrives().front().GetContainers().empty()) {
                usedDrives = configuration->GetLogicalDrives()
                                 .front()
                                 .GetContainers()
                                 .front()
                                 .GetDrives()
                                 .size();
            }
            if (usedDrives < 1) {
                Raise("Used number of Physical Drives too small!");
            }
        }
        for (PI::CLevel& level : request.levels) {
            if (static_cast<std::uint64_t>(std::max(level.GetMinMemberCount(), 0)) >
                free + usedDrives) {
                level.SetConfigurable(false);
            }
        }
        for (PI::CLevel& level : request.levels) {
            if (level.GetConfigurable() &&
                SetRaidLevelParameter(request, level, free + usedDrives) != PI::ERR_SUCCESS) {
                return PI::ERR_GENERAL;
            }
        }
        if (request.sourceLogicalDriveId == 0) {
            if (request.bVariableRaid6StripeSize) {
                for (PI::CLevel& level : request.levels) {
                    if (level.GetConfigurable() &&
                        (level.GetID() == PI::VAL_RAID6 || level.GetID() == PI::VAL_RAID60)) {
                        level.SetHint(PI::ERR_HINT_STRIPE_SIZE_REDUCTION);
                    }
                }
            }
        } else {
            // A copy of the source: the configuration may be executed into the list again.
            PI::CObject sourceCopy = *source;
            const PI::_ERROR_CODE migration =
                MigrationLevels(request, adapter, sourceCopy, free, usedDrives);
            if (migration != PI::ERR_SUCCESS) {
                return migration;
            }
        }
        TLX_TRACE(TRC_RAID_PARAMETERS,
                  "GetRaidLevelInformation:\n\tminimalSegmentSize          = %d blocks\n"
                  "\tbOptimizedDiskUtilization   = %d\n\tbFullArrays                 = %d\n"
                  "\tbFullArraysSingleLevel      = %d\n\tbMultipleSegments           = %d\n"
                  "\tfirstLogicalDriveOffset     = %d\n\tbNoRaidLevelMix             = %s\n"
                  "\tbVariableRaid6StripeSize    = %s\n\tmaxSegmentsPerPhysicalDrive = %d\n",
                  request.minimalSegmentSize, request.bOptimizedDiskUtilization ? 1 : 0,
                  request.bFullArrays ? 1 : 0, request.bFullArraysSingleLevel ? 1 : 0,
                  request.bMultipleSegments ? 1 : 0, request.firstLogicalDriveOffset,
                  request.bNoRaidLevelMix ? "True" : "False",
                  request.bVariableRaid6StripeSize ? "True" : "False",
                  request.maxSegmentsPerPhysicalDrive);
        if (result == PI::ERR_NOT_USABLE) {
            // The logical-drive limit holds even where an adapter rule offered a level again.
            for (PI::CLevel& level : request.levels) {
                level.SetConfigurable(false);
            }
        }
        TLX_TRACE(TRC_ENTRY, "LEAVE GetRaidLevelInformation()");
        return result;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

} // namespace MPX
