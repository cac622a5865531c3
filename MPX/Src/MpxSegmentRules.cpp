// The adapter-wide rules that block segments of a request (hot spares, disks in the operating
// system's use, whole drives only, full arrays, no mix of levels, the default rule, migration
// candidates) and the helpers over the member drives of one existing configuration.
//
// A configuration is "touched" when one of its member drives still has a usable segment, and has
// "room" when every member drive with segments in the list has one.
#include "MPX.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxRaidTables.h"

#include "TlxTrace.h"
#include "TlxxSystemRecords.h"

#include <algorithm>
#include <cstdio>

namespace MPX {

namespace {

void BlockRun(CREATE_INFORMATION& request, std::uint64_t driveId) {
    std::size_t first = 0, end = 0;
    if (CRaidRules::FindRun(request, driveId, first, end)) {
        for (std::size_t i = first; i < end; ++i) {
            request.segments[i].SetIsConfigurable(false);
        }
    }
}

bool RunHasUsable(const CREATE_INFORMATION& request, std::uint64_t driveId) {
    std::size_t first = 0, end = 0;
    if (!CRaidRules::FindRun(request, driveId, first, end)) {
        return false;
    }
    for (std::size_t i = first; i < end; ++i) {
        if (request.segments[i].GetIsConfigurable()) {
            return true;
        }
    }
    return false;
}

bool IsTouched(const CREATE_INFORMATION& request, const PI::CLogicalDrive& configuration) {
    std::size_t index = 0;
    return CRaidRules::FindFreeMemberSegment(request, configuration, index);
}

bool IsMemberOfAny(CREATE_INFORMATION& request, std::uint64_t driveId) {
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : CRaidRules::Configurations(object)) {
            for (const PI::CContainer& container : configuration->GetContainers()) {
                for (const PI::CDrive& member : container.GetDrives()) {
                    if (member.GetID() == driveId) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

void LevelsNotConfigurableIf(CREATE_INFORMATION& request, auto&& test) {
    for (PI::CLevel& level : request.levels) {
        if (level.GetConfigurable() && test(level)) {
            level.SetConfigurable(false);
        }
    }
}

std::uint64_t MinMembers(const PI::CLevel& level) {
    return static_cast<std::uint64_t>(std::max<std::int32_t>(level.GetMinMemberCount(), 0));
}

// The member count of the last container of the last configuration of an object's first
// configuration operation; 0 without one.
std::uint64_t LastContainerWidth(PI::CObject& object) {
    PI::COperation* operation =
        CRaidRules::FindOperation(object, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
    if (operation == nullptr || operation->GetLogicalDrives().empty() ||
        operation->GetLogicalDrives().back().GetContainers().empty()) {
        return 0;
    }
    return operation->GetLogicalDrives().back().GetContainers().back().GetDrives().size();
}

} // namespace

bool CRaidRules::InvalidateMemberSegments(CREATE_INFORMATION& request,
                                          const PI::CLogicalDrive& configuration) {
    const std::vector<PI::CContainer>& containers = configuration.GetContainers();
    if (!request.bLsiScsiMegaRaid || containers.size() < 2) {
        for (const PI::CContainer& container : containers) {
            for (const PI::CDrive& member : container.GetDrives()) {
                BlockRun(request, member.GetID());
            }
        }
        return !request.bLsiScsiMegaRaid;
    }
    bool room = false;
    for (const PI::CContainer& container : containers) {
        std::size_t usable = 0;
        for (const PI::CDrive& member : container.GetDrives()) {
            usable += RunHasUsable(request, member.GetID()) ? 1 : 0;
        }
        if (usable == container.GetDrives().size()) {
            room = true;
        } else if (usable > 0) {
            for (const PI::CDrive& member : container.GetDrives()) {
                BlockRun(request, member.GetID());
            }
        }
    }
    return room;
}

bool CRaidRules::HasFreeSegmentOnEveryMember(const CREATE_INFORMATION& request,
                                             const PI::CLogicalDrive& configuration) {
    for (const PI::CContainer& container : configuration.GetContainers()) {
        for (const PI::CDrive& member : container.GetDrives()) {
            std::size_t first = 0, end = 0;
            if (FindRun(request, member.GetID(), first, end) &&
                !RunHasUsable(request, member.GetID())) {
                return false;
            }
        }
    }
    return true;
}

bool CRaidRules::FindFreeMemberSegment(const CREATE_INFORMATION& request,
                                       const PI::CLogicalDrive& configuration, std::size_t& index) {
    for (const PI::CContainer& container : configuration.GetContainers()) {
        for (const PI::CDrive& member : container.GetDrives()) {
            for (std::size_t i = 0; i < request.segments.size(); ++i) {
                if (request.segments[i].GetID() == member.GetID() &&
                    request.segments[i].GetIsConfigurable()) {
                    index = i;
                    return true;
                }
            }
        }
    }
    return false;
}

bool CRaidRules::KeepFirstFreeSegmentPerMember(CREATE_INFORMATION& request,
                                               const PI::CLogicalDrive& configuration) {
    for (const PI::CContainer& container : configuration.GetContainers()) {
        for (const PI::CDrive& member : container.GetDrives()) {
            std::size_t first = 0, end = 0;
            if (!FindRun(request, member.GetID(), first, end)) {
                continue;
            }
            bool kept = false;
            for (std::size_t i = first; i < end; ++i) {
                if (request.segments[i].GetIsConfigurable()) {
                    if (kept) {
                        request.segments[i].SetIsConfigurable(false);
                    }
                    kept = true;
                }
            }
        }
    }
    return true;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsWithMountedPartitions(CREATE_INFORMATION& request) {
    if (request.objects == nullptr) {
        return PI::ERR_GENERAL;
    }
    for (PI::CDrive& segment : request.segments) {
        // The list is in ascending id: one search per segment, not a pass over the whole tree.
        const PI::CObject* found = nullptr;
        if (IMPX_IMPL::FindObject(segment.GetID(), *request.objects, found) != PI::ERR_SUCCESS ||
            found->GetType() != PI::OBJ_PHYSICAL_DRIVE) {
            continue;
        }
        const PI::CObject& object = *found;
        std::string device;
        const PI::CProperty* property = object.FindProperty(PI::PROP_OS_DEVICE);
        if (property == nullptr) {
            TLX_TRACE(TRC_SEGMENT_RULES, "InvalidateSegmentsWithMountedPartitions: Can't find "
                                         "property PI::PROP_OS_DEVICE");
        } else {
            property->GetValue(device);
        }
        if (device.empty()) {
            continue;
        }
        // The system services name in the mount point whatever uses a volume: a mount, swap,
        // or the LVM, md and device-mapper holders built on it.
        std::vector<TLXX::CSystemPartition> partitions;
        TLXX::CSystemPartitionTable(device).GetPartitions(partitions);
        for (const TLXX::CSystemPartition& partition : partitions) {
            if (!partition.m_PartitionLetter.empty() || !partition.m_MountPoint.empty()) {
                segment.SetIsConfigurable(false);
            }
        }
    }
    std::erase_if(request.segments,
                  [](const PI::CDrive& segment) { return !segment.GetIsConfigurable(); });
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsHotspare(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        if (request.objects == nullptr) {
            Raise("No objects");
        }
        for (PI::CDrive& segment : request.segments) {
            const PI::CObject* object = nullptr;
            if (IMPX_IMPL::FindObject(segment.GetID(), *request.objects, object) !=
                PI::ERR_SUCCESS) {
                continue;
            }
            const PI::CProperty* status = object->FindProperty(PI::PROP_STATUS);
            std::uint64_t value = 0;
            if (status != nullptr && NumberOf(*status, value) &&
                InTable(HOTSPARE_STATUSES, static_cast<std::int32_t>(value))) {
                segment.SetIsConfigurable(false);
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsOneSegment(CREATE_INFORMATION& request) {
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            if (IsTouched(request, *configuration)) {
                InvalidateMemberSegments(request, *configuration);
            }
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsFullArrays(CREATE_INFORMATION& request) {
    request.requiredDriveCount = 0;
    bool room = false;
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            if (!IsTouched(request, *configuration)) {
                continue;
            }
            if (HasFreeSegmentOnEveryMember(request, *configuration)) {
                room = true;
            } else {
                const bool result = InvalidateMemberSegments(request, *configuration);
                if (request.bLsiScsiMegaRaid) {
                    room = result;
                }
            }
        }
    }
    if (!room) {
        return PI::ERR_SUCCESS;
    }
    for (PI::CDrive& segment : request.segments) {
        if (segment.GetIsConfigurable() && segment.GetLogicalDrive() == 0 &&
            !IsMemberOfAny(request, segment.GetID())) {
            segment.SetIsConfigurable(false);
        }
    }
    std::uint64_t lastNumber = 0;
    std::size_t lastIndex = 0;
    bool several = false;
    const bool found = GetLastLogicalDrive(request, lastNumber, lastIndex, several);
    if (found) {
        request.requiredDriveCount =
            static_cast<std::uint32_t>(LastContainerWidth(request.logicalDrives[lastIndex]));
    }
    auto missingNumber = []() {
        TLX_TRACE(TRC_SEGMENT_RULES, "InvalidateSegmentsFullArrays: Can't find property "
                                     "PI::PROP_LOGICAL_DRIVE_NUMBER");
        return PI::ERR_GENERAL;
    };
    if (several) {
        std::vector<std::uint64_t> keep;
        std::size_t previousIndex = 0;
        std::uint64_t previousNumber = 0;
        for (PI::CObject& object : request.logicalDrives) {
            for (PI::CLogicalDrive* configuration : Configurations(object)) {
                std::size_t p = 0;
                if (!FindFreeMemberSegment(request, *configuration, p)) {
                    continue;
                }
                const PI::CProperty* number = object.FindProperty(PI::PROP_LOGICAL_DRIVE_NUMBER);
                std::uint64_t v = 0;
                if (number == nullptr || !NumberOf(*number, v)) {
                    return missingNumber();
                }
                if (p == previousIndex) {
                    keep.push_back(previousNumber);
                }
                previousIndex = p;
                previousNumber = v;
            }
        }
        for (PI::CObject& object : request.logicalDrives) {
            for (PI::CLogicalDrive* configuration : Configurations(object)) {
                if (!IsTouched(request, *configuration)) {
                    continue;
                }
                const PI::CProperty* number = object.FindProperty(PI::PROP_LOGICAL_DRIVE_NUMBER);
                std::uint64_t v = 0;
                if (number == nullptr || !NumberOf(*number, v)) {
                    return missingNumber();
                }
                if (!InTable(keep, v) && v != lastNumber) {
                    InvalidateMemberSegments(request, *configuration);
                }
            }
        }
    }
    const std::uint64_t width =
        request.logicalDrives.empty() ? 0 : LastContainerWidth(request.logicalDrives[lastIndex]);
    LevelsNotConfigurableIf(request, [&](const PI::CLevel& level) {
        return width < MinMembers(level) ||
               width > static_cast<std::uint64_t>(
                           std::max<std::int32_t>(level.GetMaxMemberCount(), 0)) ||
               level.GetMinSecondary() != 0;
    });
    if (request.bNoRaidLevelMix && !request.logicalDrives.empty()) {
        PI::CProperty* level = nullptr;
        std::uint64_t value = 0;
        if (IMPX_IMPL::FindProperty(request.logicalDrives[lastIndex], PI::PROP_RAID_LEVEL, level) !=
                PI::ERR_SUCCESS ||
            !NumberOf(*level, value)) {
            TLX_TRACE(TRC_SEGMENT_RULES,
                      "InvalidateSegmentsFullArrays: Can't find property PI::PROP_RAID_LEVEL");
            return PI::ERR_GENERAL;
        }
        for (PI::CLevel& candidate : request.levels) {
            if (static_cast<std::uint64_t>(candidate.GetID()) != value) {
                candidate.SetConfigurable(false);
            }
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsOptimized(CREATE_INFORMATION&) {
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsSecondary(CREATE_INFORMATION& request) {
    auto findLevel = [&](std::uint64_t id) -> const PI::CLevel* {
        for (const PI::CLevel& level : request.levels) {
            if (static_cast<std::uint64_t>(level.GetID()) == id) {
                return &level;
            }
        }
        return nullptr;
    };
    for (PI::CObject& object : request.logicalDrives) {
        const std::uint64_t v = FirstNumber(object, PI::PROP_RAID_LEVEL, 0);
        const PI::CLevel* level = findLevel(v);
        if (IsSpannedLevel(static_cast<std::int32_t>(v)) && level != nullptr &&
            level->GetMinSize() == 0 && level->GetMaxSize() == 0) {
            for (PI::CLogicalDrive* configuration : Configurations(object)) {
                InvalidateMemberSegments(request, *configuration);
            }
        }
    }
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            if (IsTouched(request, *configuration) &&
                !HasFreeSegmentOnEveryMember(request, *configuration)) {
                InvalidateMemberSegments(request, *configuration);
            }
        }
    }
    std::vector<std::int32_t> withRoom;
    bool sized = false;
    std::uint64_t v = 0;
    for (PI::CObject& object : request.logicalDrives) {
        // An object without a level keeps the level of the one before it.
        v = FirstNumber(object, PI::PROP_RAID_LEVEL, v);
        if (const PI::CLevel* level = findLevel(v)) {
            sized = level->GetMinSize() != 0 || level->GetMaxSize() != 0;
        }
        const auto id = static_cast<std::int32_t>(v);
        if (!InTable(MIX_RULE_LEVELS, id) || !sized) {
            continue;
        }
        PI::COperation* operation = FindOperation(object, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        if (operation == nullptr || operation->GetLogicalDrives().empty()) {
            continue;
        }
        const PI::CLogicalDrive& configuration = operation->GetLogicalDrives().front();
        KeepFirstFreeSegmentPerMember(request, configuration);
        if (IsTouched(request, configuration)) {
            if (HasFreeSegmentOnEveryMember(request, configuration)) {
                withRoom.push_back(id);
            } else {
                InvalidateMemberSegments(request, configuration);
            }
        }
    }
    const std::uint64_t unused = GetUnusedDrives(request.segments);
    LevelsNotConfigurableIf(request,
                            [&](const PI::CLevel& level) { return MinMembers(level) > unused; });
    for (PI::CLevel& level : request.levels) {
        if (InTable(withRoom, level.GetID())) {
            level.SetConfigurable(true);
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsICHxR(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        std::uint64_t widest = 0, spans = 0;
        for (PI::CObject& object : request.logicalDrives) {
            for (PI::CLogicalDrive* configuration : Configurations(object)) {
                if (configuration->GetContainers().empty() || !IsTouched(request, *configuration)) {
                    continue;
                }
                if (HasFreeSegmentOnEveryMember(request, *configuration)) {
                    std::uint64_t members = 0;
                    for (const PI::CContainer& container : configuration->GetContainers()) {
                        members += container.GetDrives().size();
                    }
                    widest = std::max(widest, members);
                    spans = configuration->GetContainers().size() == 1
                                ? 0
                                : configuration->GetContainers().size();
                } else {
                    InvalidateMemberSegments(request, *configuration);
                }
            }
        }
        const std::uint64_t unused = GetUnusedDrives(request.segments);
        const std::uint64_t free = GetFreeDrives(request, request.segments);
        const std::uint64_t k = std::min(free - unused, widest);
        LevelsNotConfigurableIf(request, [&](const PI::CLevel& level) {
            const auto toCount = [](std::int32_t n) {
                return static_cast<std::uint64_t>(std::max<std::int32_t>(n, 0));
            };
            return unused < MinMembers(level) &&
                   (k < MinMembers(level) || k > toCount(level.GetMaxMemberCount()) ||
                    spans < toCount(level.GetMinSecondary()) ||
                    spans > toCount(level.GetMaxSecondary()));
        });
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsForMigration(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        const PI::CObject& source = LookUp(request, request.sourceLogicalDriveId, "err = 0x%08X");
        std::uint64_t share = 0;
        bool reference = false;
        DriveClass kind{PI::VAL_SAS, PI::VAL_HDD, false};
        const PI::COperation* operation =
            FindOperation(source, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        if (operation != nullptr && !operation->GetLogicalDrives().empty()) {
            const PI::CLogicalDrive configuration = operation->GetLogicalDrives().front();
            const PI::CProperty* size = source.FindProperty(PI::PROP_PHYSICAL_SIZE);
            std::uint64_t physical = 0;
            if (size == nullptr || !NumberOf(*size, physical)) {
                Raise("InvalidateSegmentsForMigration: Can't find property PI::PROP_PHYSICAL_SIZE");
            }
            const std::vector<PI::CContainer>& containers = configuration.GetContainers();
            const std::uint64_t members =
                containers.empty() ? 0 : containers.size() * containers.front().GetDrives().size();
            // A first container without members leaves no share to compare with.
            share = members == 0 ? 0 : physical / members;
            for (const PI::CContainer& container : containers) {
                for (const PI::CDrive& member : container.GetDrives()) {
                    const PI::CObject& drive = LookUp(request, member.GetID(), "err = 0x%08X");
                    if (!reference) {
                        reference = true;
                        kind.type = static_cast<std::int32_t>(
                            FirstNumber(drive, PI::PROP_TYPE, PI::VAL_SAS));
                        kind.media = static_cast<std::int32_t>(
                            FirstNumber(drive, PI::PROP_MEDIA_TYPE, PI::VAL_HDD));
                        kind.sed = FirstNumber(drive, PI::PROP_SED, 0) != 0;
                    }
                }
            }
        }
        for (PI::CDrive& segment : request.segments) {
            const PI::CObject* drive = nullptr;
            if (IMPX_IMPL::FindObject(segment.GetID(), *request.objects, drive) !=
                PI::ERR_SUCCESS) {
                continue;
            }
            const PI::CProperty* status = drive->FindProperty(PI::PROP_STATUS);
            std::uint64_t value = 0;
            if (status == nullptr || !NumberOf(*status, value)) {
                Raise("InvalidateSegmentsForMigration: Can't find property PI::PROP_STATUS");
            }
            if (value != PI::VAL_AVAILABLE && value != PI::VAL_AVAILABLE_SMART) {
                segment.SetIsConfigurable(false);
            }
            if (segment.GetIsConfigurable()) {
                std::uint64_t configurable = 0;
                if (const PI::CProperty* size = drive->FindProperty(PI::PROP_CONFIGURABLE_SIZE)) {
                    NumberOf(*size, configurable);
                }
                if (configurable < share) {
                    segment.SetIsConfigurable(false);
                }
            }
            if (segment.GetIsConfigurable() && reference &&
                ValidatePDMix(request, segment.GetID(), kind.type, kind.media, kind.sed) !=
                    PI::ERR_SUCCESS) {
                segment.SetIsConfigurable(false);
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

} // namespace MPX
