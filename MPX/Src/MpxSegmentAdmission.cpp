// Segment by segment admission into the selection of a request (CheckDriveSegment and the checks
// it runs), the test that selected spans are those of an existing array, and for a migration the
// reshaping of the source's containers for the target level and the configurations of a topology
// copy's logical drives.
#include "MPX.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxRaidTables.h"

#include <algorithm>
#include <limits>

namespace MPX {

namespace {

constexpr std::uint64_t ALL_ONES = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SmallestIn(const PI::CContainer& container) {
    std::uint64_t smallest = ALL_ONES;
    for (const PI::CDrive& segment : container.GetDrives()) {
        smallest = std::min(smallest, segment.GetUsedSize());
    }
    return smallest;
}

} // namespace

PI::_ERROR_CODE CRaidRules::CheckPDConfigurability(CREATE_INFORMATION& request,
                                                   const PI::CDrive& segment) {
    const PI::CObject& drive = LookUp(request, segment.GetID(), "err = 0x%08X");
    const std::uint64_t configurability = FirstNumber(drive, PI::PROP_CONFIGURABILITY, 0);
    std::uint32_t detail = 0;
    if (configurability == PI::VAL_CANNOT_BE_CONFIGURED) {
        detail = PI::ERR_NO_CONFIG_POSSIBLE;
    } else if (configurability == PI::VAL_TYPE_MIX_IN_ENCL) {
        detail = PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_ENCL;
    } else if (configurability == PI::VAL_USED_BY_LMD) {
        detail = PI::ERR_USED_BY_LMD;
    } else {
        const PI::CLevel* level = SelectedLevel(request);
        if (level != nullptr && IsCacheCadeLevel(level->GetID()) &&
            FirstNumber(drive, PI::PROP_MEDIA_TYPE, 0) == PI::VAL_HDD) {
            detail = PI::ERR_SSD_ONLY;
        }
    }
    if (detail == 0) {
        return PI::ERR_SUCCESS;
    }
    request.detailCode = detail;
    return PI::ERR_NOT_USABLE;
}

PI::_ERROR_CODE CRaidRules::CheckPDTypeMixLD(CREATE_INFORMATION& request,
                                             const PI::CDrive& segment) {
    const PI::CDrive& first = request.logicalDrive.GetContainers().front().GetDrives().front();
    const PI::CObject& reference = LookUp(request, first.GetID(), "err = 0x%08X");
    const auto type = static_cast<std::int32_t>(FirstNumber(reference, PI::PROP_TYPE, PI::VAL_SAS));
    const auto media =
        static_cast<std::int32_t>(FirstNumber(reference, PI::PROP_MEDIA_TYPE, PI::VAL_HDD));
    const bool sed = FirstNumber(reference, PI::PROP_SED, 0) != 0;
    const PI::_ERROR_CODE mix = ValidatePDMix(request, segment.GetID(), type, media, sed);
    if (mix == PI::ERR_SUCCESS) {
        return PI::ERR_SUCCESS;
    }
    request.detailCode = mix;
    return PI::ERR_NOT_USABLE;
}

PI::_ERROR_CODE CRaidRules::CheckFullArrays(CREATE_INFORMATION& request, const PI::CDrive& segment,
                                            std::int64_t container) {
    const PI::CLevel* level = SelectedLevel(request);
    if (level == nullptr || !IsSpannedLevel(level->GetID())) {
        return PI::ERR_SUCCESS;
    }
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    std::uint64_t smallest = ALL_ONES, widest = 0;
    for (const PI::CContainer& c : containers) {
        smallest = std::min(smallest, SmallestIn(c));
        widest = std::max<std::uint64_t>(widest, c.GetDrives().size());
    }
    const std::uint64_t k = containers.size();
    const std::uint64_t d = request.drivesPerContainer;
    const std::uint64_t size = segment.GetUsedSize();
    auto refuse = [&](std::uint32_t detail) {
        request.detailCode = detail;
        return PI::ERR_NOT_USABLE;
    };
    if (widest < d) {
        return size > smallest && k > 1 ? refuse(PI::ERR_CURRENT_SPAN_TOO_LARGE) : PI::ERR_SUCCESS;
    }
    if (size < smallest) {
        return refuse(PI::ERR_PHYSICALDRIVE_SEGMENT_TOO_SMALL);
    }
    const auto x = static_cast<std::uint64_t>(container);
    const bool xBeforeLast = k > 0 && x < k - 1;
    const bool xEmpty = x >= k || containers[x].GetDrives().empty();
    const std::uint64_t xSmallest = x < k ? SmallestIn(containers[x]) : ALL_ONES;
    for (const PI::CContainer& c : containers) {
        if (c.GetDrives().size() > d || c.GetDrives().empty() || SmallestIn(c) <= smallest) {
            continue;
        }
        if (x >= k) {
            return refuse(PI::ERR_PREVIOUS_SPAN_TOO_LARGE);
        }
        if (xBeforeLast && size > smallest && !xEmpty && xSmallest > smallest) {
            return refuse(PI::ERR_OTHER_SPAN_TOO_LARGE);
        }
    }
    if (xBeforeLast && xSmallest > smallest && size > smallest) {
        return refuse(PI::ERR_CURRENT_SPAN_TOO_LARGE);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::CheckForMaxStripeSize(CREATE_INFORMATION& request,
                                                  std::int64_t container, bool& tooLarge) {
    tooLarge = false;
    const PI::CLevel* level = SelectedLevel(request);
    const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
    if (!request.bVariableRaid6StripeSize || containers.empty() || level == nullptr ||
        (level->GetID() != PI::VAL_RAID6 && level->GetID() != PI::VAL_RAID60)) {
        return PI::ERR_SUCCESS;
    }
    const std::vector<int>& sizes = level->GetStripeSizes();
    if (request.stripeSizeIndex < 0 ||
        static_cast<std::uint64_t>(request.stripeSizeIndex) >= sizes.size()) {
        return PI::ERR_SUCCESS;
    }
    std::uint64_t n = 0;
    for (const PI::CContainer& c : containers) {
        n = std::max<std::uint64_t>(n, c.GetDrives().size());
    }
    if (container >= 0 && static_cast<std::uint64_t>(container) + 1 == containers.size() &&
        containers[static_cast<std::size_t>(container)].GetDrives().size() == n) {
        ++n;
    }
    const std::int32_t allowed = MaxRaid6StripeSize(n);
    if (allowed == 0) {
        return PI::ERR_SUCCESS;
    }
    std::uint32_t selectedBlocks = 1, allowedBlocks = 1;
    const PI::_ERROR_CODE result = GetStripeSizeBlocks(
        sizes[static_cast<std::size_t>(request.stripeSizeIndex)], selectedBlocks);
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    StripeSizeBlocks(allowed, allowedBlocks);
    tooLarge = allowedBlocks < selectedBlocks;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CRaidRules::CheckDriveSegment(CREATE_INFORMATION& request, std::int64_t index,
                                              std::int64_t container) {
    TLX::Threading::CThrowState ts;
    try {
        request.detailSeverity = 2;
        request.detailCode = 0;
        if (index < 0 || static_cast<std::uint64_t>(index) >= request.segments.size()) {
            request.detailCode = PI::ERR_NOT_USABLE;
            return PI::ERR_NOT_USABLE;
        }
        const PI::CDrive segment = request.segments[static_cast<std::size_t>(index)];
        if (!segment.GetIsConfigurable()) {
            request.detailCode = PI::ERR_NOT_USABLE;
            return PI::ERR_NOT_USABLE;
        }
        const PI::CLevel* level = SelectedLevel(request);
        if (level == nullptr) {
            Raise("Unknown RAID level index %d", request.levelIndex);
        }
        const std::int64_t maxSpans = level->GetMaxSecondary();
        if (maxSpans != 0) {
            if (container == maxSpans) {
                request.detailCode = PI::ERR_MAX_SPAN_EXHAUSTED;
                return PI::ERR_NOT_USABLE;
            }
            if (container != -1 && container > maxSpans) {
                Raise("Containers overrun");
            }
        }
        const std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
        if (container >= 0 && static_cast<std::uint64_t>(container) < containers.size() &&
            !containers[static_cast<std::size_t>(container)].GetDrives().empty()) {
            const std::uint64_t n =
                containers[static_cast<std::size_t>(container)].GetDrives().size();
            if (request.drivesPerContainer != 0) {
                if (n == request.drivesPerContainer) {
                    request.detailCode = PI::ERR_MAX_DRIVES_PER_SPAN;
                } else if (n > request.drivesPerContainer) {
                    Raise("Container %d: overrun", container);
                }
            } else if (n == static_cast<std::uint64_t>(std::max(level->GetMaxMemberCount(), 0))) {
                request.detailCode = PI::ERR_MAX_DRIVES_LOGICAL_DRIVE;
                return PI::ERR_NOT_USABLE;
            }
        }
        if (maxSpans > 0 && containers.size() > static_cast<std::uint64_t>(maxSpans)) {
            Raise("Maximum number of containers exceeded %d", maxSpans);
        }
        PI::_ERROR_CODE step = CheckPDConfigurability(request, segment);
        if (step != PI::ERR_SUCCESS) {
            return step;
        }
        if (request.bTypeMixInEnclosure &&
            !(request.bTypeMixInLD && request.bTypeSsdMixInLD && request.bTypeSsdHddMixInLD &&
              request.bTypeSedNonSedMixInLD) &&
            !containers.empty() && !containers.front().GetDrives().empty()) {
            step = CheckPDTypeMixLD(request, segment);
            if (step != PI::ERR_SUCCESS) {
                return step;
            }
        }
        if (request.bMultipleSegments && request.bFullArrays && request.drivesPerContainer > 0 &&
            container != -1 && !(container == 0 && containers.size() <= 1)) {
            step = CheckFullArrays(request, segment, container);
            if (step != PI::ERR_SUCCESS) {
                return step;
            }
        }
        std::uint64_t minimal = 0;
        step = GetMinimalSegmentSizeForRaidLevel(request, minimal);
        if (step != PI::ERR_SUCCESS) {
            return step;
        }
        if (segment.GetUsedSize() < minimal) {
            request.detailCode = PI::ERR_PHYSICALDRIVE_SEGMENT_TOO_SMALL;
            return PI::ERR_NOT_USABLE;
        }
        bool tooLarge = false;
        step = CheckForMaxStripeSize(request, container, tooLarge);
        if (step != PI::ERR_SUCCESS) {
            return step;
        }
        if (tooLarge) {
            request.detailCode = PI::ERR_STRIPE_SIZE_TOO_LARGE;
            return PI::ERR_NOT_USABLE;
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::CheckSelectedDrives(CREATE_INFORMATION& request) {
    const std::vector<PI::CContainer>& selection = request.logicalDrive.GetContainers();
    if (selection.size() < 2) {
        return PI::ERR_SUCCESS;
    }
    if (selection.front().GetDrives().empty()) {
        return PI::ERR_NOT_USABLE;
    }
    const std::uint64_t d = selection.front().GetDrives().front().GetID();
    for (PI::CObject& object : request.logicalDrives) {
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            const std::vector<PI::CContainer>& existing = configuration->GetContainers();
            if (existing.size() != selection.size()) {
                continue;
            }
            for (std::size_t i = 0; i < existing.size(); ++i) {
                const std::vector<PI::CDrive>& members = existing[i].GetDrives();
                if (members.size() != selection[i].GetDrives().size() ||
                    std::none_of(members.begin(), members.end(),
                                 [&](const PI::CDrive& m) { return m.GetID() == d; })) {
                    continue;
                }
                for (std::size_t c = 0; c < existing.size(); ++c) {
                    const std::vector<PI::CDrive>& ours = selection[c].GetDrives();
                    const std::vector<PI::CDrive>& theirs = existing[c].GetDrives();
                    if (ours.size() < theirs.size()) {
                        return PI::ERR_NOT_USABLE;
                    }
                    for (std::size_t s = 0; s < theirs.size(); ++s) {
                        if (ours[s].GetID() != theirs[s].GetID()) {
                            return PI::ERR_NOT_USABLE;
                        }
                    }
                }
                return PI::ERR_SUCCESS;
            }
        }
    }
    return PI::ERR_NOT_USABLE;
}

PI::_ERROR_CODE CRaidRules::AdaptContainer(CREATE_INFORMATION& request) {
    TLX::Threading::CThrowState ts;
    try {
        const PI::CLevel* level = SelectedLevel(request);
        const PI::CMigration* migration = nullptr;
        for (const PI::CMigration& candidate : request.migrations) {
            if (level != nullptr && candidate.GetTarget() == level->GetID()) {
                migration = &candidate;
                break;
            }
        }
        std::vector<PI::CContainer>& containers = request.logicalDrive.GetContainers();
        if (migration == nullptr) {
            return PI::ERR_SUCCESS;
        }
        bool knownSource = false;
        const ReshapeRow* row = FindLevelPair(RESHAPE_TABLE, migration->GetSource(),
                                              migration->GetTarget(), knownSource);
        if (!knownSource) {
            Raise("Unsupported old Raid level %x for Migration", migration->GetSource());
        }
        if (row == nullptr) {
            Raise("Unsupported new Raid level %x for Migration", migration->GetTarget());
        }
        if (containers.empty()) {
            return PI::ERR_SUCCESS;
        }
        const std::size_t n = containers.front().GetDrives().size();
        Reshape reshape = row->reshape;
        if (reshape == Reshape::KeepUpToTwoElseSplit) {
            reshape = n <= 2 ? Reshape::Keep : Reshape::Split;
        }
        if (reshape == Reshape::Merge) {
            request.drivesPerContainer = containers.size() * n;
            for (std::size_t c = 1; c < containers.size(); ++c) {
                for (const PI::CDrive& segment : containers[c].GetDrives()) {
                    containers.front().AddDrive(segment);
                }
            }
            containers.resize(1);
        } else if (reshape == Reshape::Split) {
            request.drivesPerContainer = 2;
            const std::size_t before = containers.size();
            for (std::size_t j = 0; j < before; ++j) {
                for (std::size_t position = 2; position < n; ++position) {
                    if (position >= containers[j].GetDrives().size()) {
                        break;
                    }
                    const PI::CDrive segment = containers[j].GetDrives()[position];
                    if (containers.back().GetDrives().size() >= 2) {
                        containers.emplace_back();
                    }
                    containers.back().AddDrive(segment);
                }
            }
            for (PI::CContainer& container : containers) {
                if (container.GetDrives().size() > 2) {
                    container.GetDrives().resize(2);
                }
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::AdaptContainerProperties(CREATE_INFORMATION& request) {
    if (request.objects == nullptr) {
        return PI::ERR_SUCCESS;
    }
    for (const PI::CObject& listed : *request.objects) {
        if (listed.GetType() != PI::OBJ_LOGICAL_DRIVE) {
            continue;
        }
        const PI::CObject& object = *RequestObject(request, listed.GetID());
        const PI::CProperty* layout = object.FindProperty(PI::PROP_CONFIGURATION);
        TLX::XML::xml_document document;
        if (layout == nullptr || layout->GetValue(document) != PI::ERR_SUCCESS) {
            continue;
        }
        PI::COperation operation;
        operation.SetID(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        operation.SetLogicalDrives({PI::CLogicalDrive(document)});
        // Into the request's copy of the object: the client's tree stays as it was given.
        AdaptedObject(request, object).GetOperations().push_back(operation);
    }
    return PI::ERR_SUCCESS;
}

} // namespace MPX
