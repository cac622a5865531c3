// The checks of a create or migrate request as a whole: the level choice, the size of the logical
// drive from the selected segments, the segments the adapter's layout rules keep out, and the
// final sizes of the segments before the operation is sent. A check answers 0 when the request
// holds, ERR_NOT_USABLE or ERR_LOGICALDRIVE_NOT_CREATEABLE when it does not, and leaves the reason
// in detailCode with its severity (2 error, 1 hint).
#include "MPX.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxRaidTables.h"

#include "TlxTrace.h"

#include <algorithm>
#include <limits>

namespace MPX {

namespace {

constexpr std::uint64_t ALL_ONES = std::numeric_limits<std::uint64_t>::max();

void Reset(CREATE_INFORMATION& request) {
    request.detailSeverity = 2;
    request.detailCode = 0;
}

std::uint64_t Count(std::int32_t value) {
    return static_cast<std::uint64_t>(std::max<std::int32_t>(value, 0));
}

const PI::CLevel& Selected(const CREATE_INFORMATION& request) {
    const PI::CLevel* level = CRaidRules::SelectedLevel(request);
    if (level == nullptr) {
        Raise("Unknown RAID level index %d", request.levelIndex);
    }
    return *level;
}

std::int32_t SelectedStripeSize(const CREATE_INFORMATION& request, const PI::CLevel& level) {
    const std::vector<int>& sizes = level.GetStripeSizes();
    if (request.stripeSizeIndex < 0 ||
        static_cast<std::uint64_t>(request.stripeSizeIndex) >= sizes.size()) {
        return 0;
    }
    return sizes[static_cast<std::size_t>(request.stripeSizeIndex)];
}

// The end of a drive: the end of its last segment in the list; 0 without one.
std::uint64_t DriveEnd(const CREATE_INFORMATION& request, std::uint64_t driveId) {
    std::size_t first = 0, end = 0;
    if (!CRaidRules::FindRun(request, driveId, first, end)) {
        return 0;
    }
    const PI::CDrive& last = request.segments[end - 1];
    return last.GetStartAddress() + last.GetUsedSize();
}

// Whether all drives of the containers end at the same address (per container with perContainer).
bool SameEnds(const CREATE_INFORMATION& request, const std::vector<PI::CContainer>& containers,
              bool perContainer) {
    // A drive without segments in the list ends at 0 and compares with nothing.
    std::uint64_t reference = 0;
    for (const PI::CContainer& container : containers) {
        if (perContainer) {
            reference = 0;
        }
        for (const PI::CDrive& member : container.GetDrives()) {
            const std::uint64_t end = DriveEnd(request, member.GetID());
            if (reference != 0 && end != reference) {
                return false;
            }
            reference = end;
        }
    }
    return true;
}

// Every logical drive of the request for which the test holds has its drives blocked.
void BlockLogicalDrivesIf(CREATE_INFORMATION& request, auto&& test) {
    for (PI::CObject& object : request.logicalDrives) {
        if (!test(object)) {
            continue;
        }
        for (PI::CLogicalDrive* configuration : CRaidRules::Configurations(object)) {
            CRaidRules::InvalidateMemberSegments(request, *configuration);
        }
    }
}

// On every drive holding a segment of logical drive L, that segment and all later ones of the
// drive are blocked; earlier ones keep their flag.
void BlockFromLogicalDrive(CREATE_INFORMATION& request, std::uint64_t logicalDrive) {
    std::vector<PI::CDrive>& segments = request.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].GetLogicalDrive() != logicalDrive) {
            continue;
        }
        const std::uint64_t id = segments[i].GetID();
        for (; i < segments.size() && segments[i].GetID() == id; ++i) {
            segments[i].SetIsConfigurable(false);
        }
        --i;
    }
}

} // namespace

PI::_ERROR_CODE CRaidRules::UpdateCreateInformation(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        Reset(request);
        if (request.requestedSize == 0 && request.sizeUnits != 1) {
            request.detailCode = PI::ERR_SPECIFIED_SIZE_TOO_SMALL;
            return PI::ERR_NOT_USABLE;
        }
        const std::uint64_t free = GetFreeDrives(request, request.segments);
        const PI::CLevel& selected = Selected(request);
        if (request.sourceLogicalDriveId != 0) {
            LookUp(request, request.sourceLogicalDriveId, "errCode = 0x%08X");
            const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
            // A migration without its source configuration in the selection has no width to
            // hand the levels; they keep theirs.
            if (!containers.empty()) {
                const auto width = static_cast<std::int32_t>(containers.front().GetDrives().size());
                for (PI::CLevel& level : request.levels) {
                    level.SetMinMemberPerContainer(width);
                    level.SetMaxMemberPerContainer(width);
                    level.SetProperties({});
                }
            }
            for (const PI::CMigration& migration : request.migrations) {
                if (migration.GetTarget() == selected.GetID()) {
                    if (free < static_cast<std::uint32_t>(migration.GetMinFreeDrives())) {
                        request.detailCode = PI::ERR_TOO_FEW_MIGRATION_DRIVES;
                        return PI::ERR_NOT_USABLE;
                    }
                    break;
                }
            }
        } else if (free < request.drivesPerContainer ||
                   free < Count(selected.GetMinMemberCount())) {
            request.detailCode = PI::ERR_TOO_FEW_DRIVES;
            return PI::ERR_NOT_USABLE;
        }
        request.logicalDrive.SetRAIDLevel(selected.GetID());
        request.logicalDrive.SetStripeSize(SelectedStripeSize(request, selected));
        request.logicalDrive.SetSize(0);
        request.logicalDrive.SetUnits(PI::UNITS_KILOBYTE);
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::checkCreateAllowed(CREATE_INFORMATION& request) {
    const PI::CLevel* level = SelectedLevel(request);
    const bool singleSpan = level != nullptr && level->GetMaxSecondary() == 1;
    if (request.bMultipleSegments && !request.bOptimizedDiskUtilization &&
        (singleSpan || request.hardwareType == PI::VAL_LSI_HANCERAPID ||
         request.hardwareType == PI::VAL_LSI_SAS_MEGARAID)) {
        return PI::ERR_SUCCESS;
    }
    return PI::ERR_NOT_USABLE;
}

PI::_ERROR_CODE CRaidRules::allowedSegmentsForRaidLevel(CREATE_INFORMATION& request) {
    TLX_TRACE(TRC_ENTRY, "ENTER allowedSegmentsForRaidLevel()");
    if (!request.bMultipleSegments || request.bOptimizedDiskUtilization || request.bFullArrays ||
        request.bFullArraysSingleLevel || request.bNoRaidLevelMix) {
        TLX_TRACE(TRC_ENTRY, "LEAVE allowedSegmentsForRaidLevel()");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_CREATE_CHECKS, "Before create Level");
    const PI::CLevel* level = SelectedLevel(request);
    if (level == nullptr || level->GetMinMemberCount() == 1) {
        TLX_TRACE(TRC_ENTRY, "LEAVE allowedSegmentsForRaidLevel() Level.m_MinMemberCount == 1");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_CREATE_CHECKS, "Before GetFreeDrives()");
    const std::uint64_t free = GetFreeDrives(request, request.segments);
    TLX_TRACE(TRC_CREATE_CHECKS, "Before GetUnusedDrives()");
    const std::uint64_t unused = GetUnusedDrives(request.segments);
    TLX_TRACE(TRC_CREATE_CHECKS, "After GetUnusedDrives()");
    if (free == unused) {
        TLX_TRACE(TRC_ENTRY, "LEAVE allowedSegmentsForRaidLevel() usedDrives == 0");
        return PI::ERR_SUCCESS;
    }
    std::vector<PI::CDrive>& segments = request.segments;
    if (unused == 1) {
        for (std::size_t i = 0; i < segments.size();) {
            std::size_t end = i;
            while (end < segments.size() && segments[end].GetID() == segments[i].GetID()) {
                ++end;
            }
            if (end - i == 1) {
                segments[i].SetIsConfigurable(false);
            }
            i = end;
        }
    }
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::COperation& operation : object.GetOperations()) {
            if (operation.GetID() != PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION ||
                operation.GetLogicalDrives().empty()) {
                continue;
            }
            const PI::CLogicalDrive& last = operation.GetLogicalDrives().back();
            std::uint64_t count = 0;
            for (const PI::CContainer& container : last.GetContainers()) {
                count += container.GetDrives().size();
            }
            if (count == 2 || last.GetContainers().empty() ||
                last.GetContainers().front().GetDrives().empty()) {
                continue;
            }
            BlockFromLogicalDrive(
                request, last.GetContainers().front().GetDrives().front().GetLogicalDrive());
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE allowedSegmentsForRaidLevel()");
    return PI::ERR_SUCCESS;
}

std::uint64_t CRaidRules::CalculateLogicalDriveSize(const CREATE_INFORMATION& request,
                                                    std::int32_t level, std::uint64_t granularity,
                                                    std::uint64_t requested,
                                                    std::uint64_t segmentSize,
                                                    std::uint64_t drives) {
    std::uint64_t g = std::max<std::uint64_t>(request.logicalDrive.GetContainers().size(), 1);
    if (InTable(SPAN_PARAMETER_LEVELS, level)) {
        if (const PI::CLevel* selected = SelectedLevel(request)) {
            g = std::max(g, Count(selected->GetMinSecondary()));
        }
    }
    if (!request.bMultipleSegments) {
        g = 1;
    }
    const std::uint64_t s = segmentSize;
    const std::uint64_t d = drives;
    // Fewer drives than the level's parity drives leave no capacity.
    auto dataDrives = [&](std::uint64_t parity) { return d > parity ? d - parity : 0; };
    std::uint64_t capacity = 0;
    switch (level) {
    case PI::VAL_RAID0:
    case PI::VAL_CONCAT:
    case PI::VAL_SINGLE:
    case PI::VAL_RAID0_SSC:
        capacity = s * d;
        break;
    case PI::VAL_RAID01:
    case PI::VAL_RAID1:
    case PI::VAL_RAID1E:
    case PI::VAL_RAID10:
    case PI::VAL_RAID1_SSC:
    case PI::VAL_RAID1E_SSC:
        capacity = (s * d) / 2;
        break;
    case PI::VAL_RAID3:
    case PI::VAL_RAID4:
    case PI::VAL_RAID5:
    case PI::VAL_RAID50:
    case PI::VAL_RAID5_SSC:
        capacity = s * dataDrives(g);
        break;
    case PI::VAL_RAID5E:
    case PI::VAL_RAID5EE:
    case PI::VAL_RAID6:
    case PI::VAL_RAID60:
        capacity = s * dataDrives(2 * g);
        break;
    case PI::VAL_RAID1E0:
        capacity = g * ((s * d) / 2);
        break;
    default:
        capacity = 0;
        break;
    }
    if (requested == 0 || requested >= capacity) {
        return capacity;
    }
    const std::uint64_t step = granularity * d;
    if (step == 0 || requested % step == 0) {
        return requested;
    }
    return requested - requested % step + step;
}

PI::_ERROR_CODE CRaidRules::IsLogicalDriveValid(CREATE_INFORMATION& request, bool& complete) {
    complete = false;
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    if (containers.empty() || containers.front().GetDrives().empty()) {
        return PI::ERR_INVALID_PARAMETER;
    }
    const std::uint64_t a = containers.front().GetDrives().size();
    for (const PI::CContainer& container : containers) {
        if (container.GetDrives().size() != a) {
            return PI::ERR_SUCCESS;
        }
    }
    const PI::CLevel& level = Selected(request);
    const std::uint64_t k = containers.size();
    const std::int32_t id = level.GetID();
    if (a < Count(level.GetMinMemberPerContainer()) || k < Count(level.GetMinSecondary()) ||
        (request.requiredDriveCount != 0 && k * a < request.requiredDriveCount)) {
        return PI::ERR_SUCCESS;
    }
    if ((id == PI::VAL_RAID1E || id == PI::VAL_RAID1E_SSC) && request.bEvenPdCountIn1E &&
        a % 2 != 0) {
        return PI::ERR_SUCCESS;
    }
    if (id == PI::VAL_RAID6 || id == PI::VAL_RAID60) {
        const std::int32_t stripe = SelectedStripeSize(request, level);
        if (request.b64kRaid6With3Hdd && request.stripeSizeIndex >= 0 && stripe != 0 &&
            stripe <= PI::VAL_8K && a == 3) {
            request.detailCode = PI::ERR_ONLY_GT_8K_STRIPESIZE_ALLOWED;
            return PI::ERR_SUCCESS;
        }
    }
    if (id == PI::VAL_RAID1E0) {
        complete = !(request.bEvenPdCountIn1E && (k * a) % 2 != 0);
        return PI::ERR_SUCCESS;
    }
    complete = true;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::GetLogicalDriveGeometry(CREATE_INFORMATION& request,
                                                    std::uint64_t& smallest, std::uint64_t& drives,
                                                    bool& complete) {
    smallest = ALL_ONES;
    drives = 0;
    complete = false;
    if (IsLogicalDriveValid(request, complete) == PI::ERR_INVALID_PARAMETER) {
        return PI::ERR_INVALID_PARAMETER;
    }
    const PI::CLevel& level = Selected(request);
    std::uint64_t a = 0, c = 0;
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    for (const PI::CContainer& container : containers) {
        a = std::max<std::uint64_t>(a, container.GetDrives().size());
        c += container.GetDrives().empty() ? 0 : 1;
        for (const PI::CDrive& segment : container.GetDrives()) {
            smallest = std::min(smallest, segment.GetUsedSize());
        }
    }
    if (smallest == ALL_ONES) {
        complete = false;
        return PI::ERR_INVALID_PARAMETER;
    }
    if (complete) {
        drives = containers.size() * a;
        const std::uint64_t requested =
            request.requestedSize * GetBlockMultiplier(request.sizeUnits);
        if (CalculateLogicalDriveSize(request, level.GetID(), request.minimalSegmentSize, requested,
                                      smallest, drives) >= requested) {
            if (a < request.drivesPerContainer) {
                complete = false;
                return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
            }
            request.detailCode = 0;
            return PI::ERR_SUCCESS;
        }
    }
    complete = false;
    if (request.drivesPerContainer == 0) {
        drives = std::max(a, Count(level.GetMinMemberPerContainer()));
    } else {
        drives =
            std::max(request.drivesPerContainer, a) * std::max(Count(level.GetMinSecondary()), c);
    }
    return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
}

PI::_ERROR_CODE CRaidRules::AdjustLogicalDriveSize(CREATE_INFORMATION& request) {
    std::uint64_t m = 0, n = 0;
    bool complete = false;
    const PI::_ERROR_CODE g = GetLogicalDriveGeometry(request, m, n, complete);
    if (g == PI::ERR_INVALID_PARAMETER) {
        request.logicalDrive.SetSize(0);
        return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
    }
    if (g != PI::ERR_SUCCESS && g != PI::ERR_LOGICALDRIVE_NOT_CREATEABLE) {
        return g;
    }
    const PI::CLevel& level = Selected(request);
    const std::uint64_t requested = request.requestedSize * GetBlockMultiplier(request.sizeUnits);
    const std::uint64_t size = CalculateLogicalDriveSize(
        request, level.GetID(), request.minimalSegmentSize, requested, m, n);
    request.logicalDrive.SetSize(
        size / GetBlockMultiplier(static_cast<std::uint32_t>(request.logicalDrive.GetUnits())));
    if (size != 0 && n != 0 && size / n < request.minimalSegmentSize) {
        request.detailCode = PI::ERR_LOGICALDRIVE_SEGMENT_TOO_SMALL;
        return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
    }
    if (size < requested) {
        const std::uint64_t free =
            level.GetID() == PI::VAL_RAID1 ? 2 : GetFreeDrives(request, request.segments);
        if (CalculateLogicalDriveSize(request, level.GetID(), request.minimalSegmentSize, requested,
                                      m, free) < requested) {
            request.detailCode = PI::ERR_PHYSICAL_DRIVES_TOO_SMALL;
        }
        return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
    }
    if (complete) {
        request.detailCode = 0;
        return PI::ERR_SUCCESS;
    }
    return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsOutside(CREATE_INFORMATION& request) {
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    if (containers.empty() || containers.front().GetDrives().empty()) {
        return PI::ERR_SUCCESS;
    }
    const std::uint64_t d = containers.front().GetDrives().front().GetID();
    std::uint64_t owner = 0;
    bool found = false;
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            for (const PI::CContainer& container : configuration->GetContainers()) {
                for (const PI::CDrive& member : container.GetDrives()) {
                    if (!found && member.GetID() == d) {
                        found = true;
                        owner = member.GetLogicalDrive();
                    }
                }
            }
        }
    }
    std::vector<PI::CDrive>& segments = request.segments;
    for (std::size_t i = 0; i < segments.size();) {
        std::size_t end = i;
        while (end < segments.size() && segments[end].GetID() == segments[i].GetID()) {
            ++end;
        }
        std::size_t mark = end;
        for (std::size_t j = i; j < end; ++j) {
            const bool hit =
                found ? segments[j].GetLogicalDrive() == owner : segments[j].GetLogicalDrive() != 0;
            if (hit) {
                mark = j;
                break;
            }
        }
        for (std::size_t j = i; j < end; ++j) {
            // With D in a logical drive, the segments before its segment (all, without one) are
            // blocked; without, that first used segment and the ones after it.
            const bool block = found ? (mark == end || j < mark) : j >= mark;
            if (block) {
                segments[j].SetIsConfigurable(false);
            }
        }
        i = end;
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsMixed(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        const std::int32_t selected = Selected(request).GetID();
        BlockLogicalDrivesIf(request, [&](const PI::CObject& object) {
            return FirstNumber(object, PI::PROP_RAID_LEVEL, 0) !=
                   static_cast<std::uint64_t>(selected);
        });
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsMixedSpans(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        if (request.levels.empty()) {
            return PI::ERR_SUCCESS;
        }
        const std::int32_t selected = Selected(request).GetID();
        const bool spanned = IsSpannedLevel(selected);
        BlockLogicalDrivesIf(request, [&](const PI::CObject& object) {
            const auto level =
                static_cast<std::int32_t>(FirstNumber(object, PI::PROP_RAID_LEVEL, 0));
            return spanned ? level != selected : IsSpannedLevel(level);
        });
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsDegradedArrays(CREATE_INFORMATION& request) {
    BlockLogicalDrivesIf(request, [&](const PI::CObject& object) {
        const PI::CProperty* status = object.FindProperty(PI::PROP_STATUS);
        std::uint64_t value = 0;
        return status != nullptr && NumberOf(*status, value) && value != PI::VAL_OPERATIONAL &&
               value != PI::VAL_OPERATIONAL_SMART;
    });
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::InvalidateSegmentsDifferentStartAddress(CREATE_INFORMATION& request) {
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    if (containers.empty() || containers.front().GetDrives().empty()) {
        return PI::ERR_SUCCESS;
    }
    const std::uint64_t start = containers.front().GetDrives().front().GetStartAddress();
    for (PI::CDrive& segment : request.segments) {
        if (segment.GetStartAddress() != start) {
            segment.SetIsConfigurable(false);
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::CheckCreateInformation(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        Reset(request);
        const PI::_ERROR_CODE r = AdjustLogicalDriveSize(request);
        if (r != PI::ERR_SUCCESS && r != PI::ERR_LOGICALDRIVE_NOT_CREATEABLE) {
            return r;
        }
        const bool create = request.sourceLogicalDriveId == 0;
        if (create && request.bMultipleSegments && !request.bFullArrays &&
            !request.bFullArraysSingleLevel && !request.bNoRaidLevelMix &&
            !request.bOptimizedDiskUtilization) {
            InvalidateSegmentsOutside(request);
            if (request.levelIndex < request.levels.size() &&
                GetFreeDrives(request, request.segments) <
                    Count(request.levels[request.levelIndex].GetMinMemberCount())) {
                request.detailSeverity = 2;
                request.detailCode = PI::ERR_TOO_FEW_DRIVES;
                return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
            }
        }
        PI::_ERROR_CODE step = PI::ERR_SUCCESS;
        if (request.bNoRaidLevelMix && (step = InvalidateSegmentsMixed(request)) != 0) {
            return step;
        }
        if (create && !request.bOptimizedDiskUtilization &&
            (step = InvalidateSegmentsMixedSpans(request)) != 0) {
            return step;
        }
        if (!request.bOptimizedDiskUtilization && request.bMultipleSegments) {
            if ((step = InvalidateSegmentsDegradedArrays(request)) != 0 ||
                (step = InvalidateSegmentsDifferentStartAddress(request)) != 0) {
                return step;
            }
        }
        bool toStep7 = false;
        if (request.detailCode == 0) {
            const bool full = request.bFullArrays || request.bFullArraysSingleLevel;
            if (request.bMultipleSegments && full) {
                std::uint64_t number = 0;
                std::size_t index = 0;
                bool several = false;
                if (GetLastLogicalDrive(request, number, index, several)) {
                    const std::vector<PI::CLogicalDrive*> configurations =
                        Configurations(request.logicalDrives[index]);
                    if (!configurations.empty() &&
                        !SameEnds(request, configurations.front()->GetContainers(),
                                  request.bLsiScsiMegaRaid)) {
                        request.detailSeverity = 1;
                        request.detailCode = PI::ERR_HINT_UNUSEABLE_SEGMENT;
                    }
                }
            } else if (request.bMultipleSegments && request.bOptimizedDiskUtilization) {
                toStep7 = true;
            }
            if (!toStep7 && r == PI::ERR_SUCCESS && request.detailCode == 0 &&
                !SameEnds(request, request.logicalDrive.GetContainers(),
                          request.bLsiScsiMegaRaid)) {
                request.detailSeverity = 1;
                request.detailCode = PI::ERR_HINT_UNUSEABLE_SEGMENT;
            }
        }
        if (create) {
            return r;
        }
        const PI::CLevel& level = Selected(request);
        const PI::CMigration* migration = nullptr;
        for (const PI::CMigration& candidate : request.migrations) {
            if (candidate.GetTarget() == level.GetID()) {
                migration = &candidate;
                break;
            }
        }
        if (migration == nullptr || migration->GetMinFreeDrives() == 0) {
            return r;
        }
        const PI::CObject& source = LookUp(request, request.sourceLogicalDriveId, "err = 0x%08X");
        std::uint64_t s = 0;
        const PI::COperation* operation =
            FindOperation(source, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        if (operation != nullptr && !operation->GetLogicalDrives().empty()) {
            for (const PI::CContainer& container :
                 operation->GetLogicalDrives().front().GetContainers()) {
                s += container.GetDrives().size();
            }
        }
        if (s == 0) {
            Raise("Invalid value");
        }
        const std::uint64_t t = SelectedSegmentCount(request);
        const bool evenOnly =
            (level.GetID() == PI::VAL_RAID1E || level.GetID() == PI::VAL_RAID1E_SSC) &&
            request.bEvenPdCountIn1E && t % 2 != 0;
        if (t < s + static_cast<std::uint32_t>(migration->GetMinFreeDrives()) || evenOnly ||
            t < Count(level.GetMinMemberCount())) {
            return PI::ERR_LOGICALDRIVE_NOT_CREATEABLE;
        }
        return r;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::PrepareLogicalDriveInformation(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        Reset(request);
        std::uint64_t smallest = ALL_ONES;
        for (const PI::CContainer& container : request.logicalDrive.GetContainers()) {
            for (const PI::CDrive& segment : container.GetDrives()) {
                smallest = std::min(smallest, segment.GetUsedSize());
            }
        }
        if (smallest == ALL_ONES) {
            Raise("No min. segments size found!");
        }
        for (PI::CContainer& container : request.logicalDrive.GetContainers()) {
            for (PI::CDrive& segment : container.GetDrives()) {
                segment.SetUsedSize(smallest);
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

} // namespace MPX
