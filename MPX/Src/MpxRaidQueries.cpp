// The drive, segment and stripe queries of the create checks and the helpers every RAID-level
// rule shares: units and stripe sizes in blocks, property values, look-ups in the client's copy
// of the object tree, the segment order and the runs of a drive's segments.
#include "MPX.h"
#include "MpxModule.h"
#include "MpxRaidRules.h"
#include "MpxRaidTables.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <array>
#include <limits>

namespace MPX {

std::uint64_t CRaidRules::GetBlockMultiplier(std::uint32_t units) {
    for (const UnitBlocks& row : UNIT_BLOCKS) {
        if (row.units == units) {
            return row.blocks;
        }
    }
    Raise("Unknown unit %08X!", units);
}

bool CRaidRules::StripeSizeBlocks(std::int32_t value, std::uint32_t& blocks) {
    if (value < PI::VAL_512B || value > PI::VAL_16M) {
        return false;
    }
    blocks = 1u << (value - PI::VAL_512B);
    return true;
}

PI::_ERROR_CODE CRaidRules::GetStripeSizeBlocks(std::int32_t value, std::uint32_t& blocks) {
    blocks = 1;
    TLX::Threading::CThrowState ts;
    try {
        if (!StripeSizeBlocks(value, blocks)) {
            Raise("Unknown stripe size %d", value);
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

bool CRaidRules::IsSpannedLevel(std::int32_t level) {
    return InTable(SPANNED_LEVELS, level);
}

bool CRaidRules::IsCacheCadeLevel(std::int32_t level) {
    return InTable(CACHECADE_LEVELS, level);
}

std::int32_t CRaidRules::CacheCadeForm(std::int32_t level) {
    // The levels with a CacheCade form, in the order of CACHECADE_LEVELS.
    static constexpr std::int32_t PLAIN[] = {PI::VAL_RAID0, PI::VAL_RAID1, PI::VAL_RAID1E,
                                             PI::VAL_RAID5};
    static_assert(std::size(PLAIN) == std::size(CACHECADE_LEVELS));
    for (std::size_t i = 0; i < std::size(PLAIN); ++i) {
        if (PLAIN[i] == level)
            return CACHECADE_LEVELS[i];
    }
    return 0;
}

bool CRaidRules::NumberOf(const PI::CProperty& property, std::uint64_t& value) {
    std::uint64_t number = 0;
    std::int64_t signedNumber = 0;
    int choice = 0;
    std::vector<int> choices;
    bool flag = false;
    int minimum = 0, maximum = 0, step = 0;
    if (property.GetValue(number) == PI::ERR_SUCCESS) {
        value = number;
    } else if (property.GetValue(choice, choices) == PI::ERR_SUCCESS) {
        value = static_cast<std::uint64_t>(choice);
    } else if (property.GetValue(signedNumber) == PI::ERR_SUCCESS) {
        value = static_cast<std::uint64_t>(signedNumber);
    } else if (property.GetValue(flag) == PI::ERR_SUCCESS) {
        value = flag ? 1 : 0;
    } else if (property.GetValue(choice, minimum, maximum, step) == PI::ERR_SUCCESS) {
        value = static_cast<std::uint64_t>(choice);
    } else {
        return false;
    }
    return true;
}

std::uint64_t CRaidRules::FirstNumber(const PI::CObject& object, std::int32_t id,
                                      std::uint64_t fallback) {
    const PI::CProperty* property = object.FindProperty(id);
    std::uint64_t value = fallback;
    if (property == nullptr || !NumberOf(*property, value)) {
        return fallback;
    }
    return value;
}

std::uint64_t CRaidRules::ConfigurableBlocks(const PI::CObject& drive) {
    const PI::CProperty* size = drive.FindProperty(PI::PROP_CONFIGURABLE_SIZE);
    std::uint64_t value = 0;
    if (size == nullptr || !NumberOf(*size, value) || value == 0) {
        return 0;
    }
    const std::uint64_t multiplier =
        GetBlockMultiplier(static_cast<std::uint32_t>(size->GetUnits()));
    // A size beyond what blocks can count is as unusable as none.
    if (value > std::numeric_limits<std::uint64_t>::max() / multiplier) {
        return 0;
    }
    return value * multiplier;
}

PI::COperation* CRaidRules::FindOperation(PI::CObject& object, std::int32_t id) {
    for (PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == id) {
            return &operation;
        }
    }
    return nullptr;
}

const PI::COperation* CRaidRules::FindOperation(const PI::CObject& object, std::int32_t id) {
    for (const PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == id) {
            return &operation;
        }
    }
    return nullptr;
}

const PI::CObject* CRaidRules::RequestObject(const CREATE_INFORMATION& request, std::uint64_t id) {
    const PI::CObject* object = nullptr;
    if (IMPX_IMPL::FindObject(id, request.adaptedObjects, object) == PI::ERR_SUCCESS) {
        return object;
    }
    if (request.objects != nullptr &&
        IMPX_IMPL::FindObject(id, *request.objects, object) == PI::ERR_SUCCESS) {
        return object;
    }
    return nullptr;
}

PI::CObject& CRaidRules::AdaptedObject(CREATE_INFORMATION& request, const PI::CObject& object) {
    std::vector<PI::CObject>& adapted = request.adaptedObjects;
    const auto at = std::lower_bound(
        adapted.begin(), adapted.end(), object.GetID(),
        [](const PI::CObject& candidate, std::uint64_t id) { return candidate.GetID() < id; });
    if (at != adapted.end() && at->GetID() == object.GetID()) {
        return *at;
    }
    return *adapted.insert(at, object);
}

const PI::CObject& CRaidRules::LookUp(const CREATE_INFORMATION& request, std::uint64_t id,
                                      const char* text) {
    if (request.objects == nullptr) {
        Raise(text, static_cast<unsigned>(PI::ERR_GENERAL));
    }
    const PI::CObject* object = RequestObject(request, id);
    if (object == nullptr) {
        Raise(text, static_cast<unsigned>(PI::ERR_GENERAL));
    }
    return *object;
}

const PI::CLevel* CRaidRules::SelectedLevel(const CREATE_INFORMATION& request) {
    if (request.levelIndex >= request.levels.size()) {
        return nullptr;
    }
    return &request.levels[request.levelIndex];
}

std::vector<PI::CLogicalDrive*> CRaidRules::Configurations(PI::CObject& logicalDrive) {
    std::vector<PI::CLogicalDrive*> configurations;
    for (PI::COperation& operation : logicalDrive.GetOperations()) {
        if (operation.GetID() == PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION) {
            for (PI::CLogicalDrive& configuration : operation.GetLogicalDrives()) {
                configurations.push_back(&configuration);
            }
        }
    }
    return configurations;
}

bool CRaidRules::FindRun(const CREATE_INFORMATION& request, std::uint64_t driveId,
                         std::size_t& first, std::size_t& end) {
    const std::vector<PI::CDrive>& segments = request.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].GetID() == driveId) {
            first = i;
            end = i;
            while (end < segments.size() && segments[end].GetID() == driveId) {
                ++end;
            }
            return true;
        }
    }
    return false;
}

bool CRaidRules::CompareSegments(const PI::CDrive& a, const PI::CDrive& b) {
    if (a.GetLogicalOwner() != b.GetLogicalOwner()) {
        return a.GetLogicalOwner() < b.GetLogicalOwner();
    }
    if (a.GetID() != b.GetID()) {
        return a.GetID() < b.GetID();
    }
    return a.GetStartAddress() < b.GetStartAddress();
}

void CRaidRules::SortSegments(std::vector<PI::CDrive>& segments) {
    std::sort(segments.begin(), segments.end(), CompareSegments);
}

std::uint64_t CRaidRules::SelectedSegmentCount(const CREATE_INFORMATION& request) {
    std::uint64_t count = 0;
    for (const PI::CContainer& container : request.logicalDrive.GetContainers()) {
        count += container.GetDrives().size();
    }
    return count;
}

PI::_ERROR_CODE CRaidRules::ValidatePDMix(CREATE_INFORMATION& request, std::uint64_t driveId,
                                          std::int32_t type, std::int32_t mediaType, bool sed) {
    TLX::Threading::CThrowState ts;
    try {
        const PI::CObject& drive = LookUp(request, driveId, "err = 0x%08X");
        const auto driveType = static_cast<std::int32_t>(FirstNumber(drive, PI::PROP_TYPE, 0));
        const auto driveMedia =
            static_cast<std::int32_t>(FirstNumber(drive, PI::PROP_MEDIA_TYPE, 0));
        const bool driveSed = FirstNumber(drive, PI::PROP_SED, 0) != 0;
        return PI::CPluginHelper::ValidatePhysicalDriveCombination(
            request.bTypeMixInLD, request.bTypeSsdMixInLD, request.bTypeSsdHddMixInLD,
            request.bTypeSedNonSedMixInLD, type, mediaType, sed, driveType, driveMedia, driveSed);
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

std::uint64_t CRaidRules::GetFreeDrives(CREATE_INFORMATION& request,
                                        const std::vector<PI::CDrive>& segments) {
    std::array<std::uint64_t, std::size(DRIVE_CLASSES) + 1> counts{};
    for (const PI::CDrive& segment : segments) {
        if (!segment.GetIsConfigurable()) {
            continue;
        }
        std::size_t found = std::size(DRIVE_CLASSES);
        for (std::size_t c = 0; c < std::size(DRIVE_CLASSES); ++c) {
            if (ValidatePDMix(request, segment.GetID(), DRIVE_CLASSES[c].type,
                              DRIVE_CLASSES[c].media, DRIVE_CLASSES[c].sed) == PI::ERR_SUCCESS) {
                found = c;
                break;
            }
        }
        ++counts[found];
    }
    return *std::max_element(counts.begin(), counts.end());
}

std::uint64_t CRaidRules::GetFreeDrivesOfType(CREATE_INFORMATION& request,
                                              const std::vector<PI::CDrive>& segments,
                                              std::uint64_t driveId) {
    std::int32_t type = 0, media = 0;
    bool sed = false;
    TLX::Threading::CThrowState ts;
    try {
        const PI::CObject& drive = LookUp(request, driveId, "err = 0x%08X");
        type = static_cast<std::int32_t>(FirstNumber(drive, PI::PROP_TYPE, PI::VAL_SAS));
        media = static_cast<std::int32_t>(FirstNumber(drive, PI::PROP_MEDIA_TYPE, PI::VAL_HDD));
        sed = FirstNumber(drive, PI::PROP_SED, 0) != 0;
    } catch (unsigned) {
        IMPX_IMPL::tryThrow(ts);
    }
    std::uint64_t count = 0;
    for (const PI::CDrive& segment : segments) {
        if (segment.GetIsConfigurable() &&
            ValidatePDMix(request, segment.GetID(), type, media, sed) == PI::ERR_SUCCESS) {
            ++count;
        }
    }
    return count;
}

std::uint64_t CRaidRules::GetFreeDriveCount(const std::vector<PI::CDrive>& segments,
                                            std::uint64_t logicalDrive) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < segments.size();) {
        const std::uint64_t id = segments[i].GetID();
        bool free = false, member = false;
        for (; i < segments.size() && segments[i].GetID() == id; ++i) {
            free = free || segments[i].GetIsConfigurable();
            member = member || segments[i].GetLogicalDrive() == logicalDrive;
        }
        if (free && !member) {
            ++count;
        }
    }
    return count;
}

std::uint64_t CRaidRules::GetUnusedDrives(const std::vector<PI::CDrive>& segments) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < segments.size();) {
        std::size_t end = i;
        while (end < segments.size() && segments[end].GetID() == segments[i].GetID()) {
            ++end;
        }
        if (end - i == 1 && segments[i].GetIsConfigurable()) {
            ++count;
        }
        i = end;
    }
    return count;
}

PI::_ERROR_CODE CRaidRules::GetMinimalSegmentSizeForRaidLevel(CREATE_INFORMATION& request,
                                                              std::uint64_t& size) {
    TLX::Threading::CThrowState ts;
    try {
        const PI::CLevel* level = SelectedLevel(request);
        if (level == nullptr) {
            Raise("Unexpected RAID level %d", -1);
        }
        const auto perContainer = static_cast<std::uint64_t>(
            std::max<std::int32_t>(level->GetMinMemberPerContainer(), 0));
        std::uint64_t drives = perContainer;
        if (request.drivesPerContainer != 0) {
            drives =
                std::max(request.drivesPerContainer, perContainer) *
                static_cast<std::uint64_t>(std::max<std::int32_t>(level->GetMinSecondary(), 0));
        }
        const std::uint64_t requested =
            request.requestedSize * GetBlockMultiplier(request.sizeUnits);
        // Divisors below the level's parity drives answer 0 rather than wrap or divide by zero.
        auto share = [&](std::uint64_t parity) -> std::uint64_t {
            return drives > parity ? requested / (drives - parity) : 0;
        };
        switch (level->GetID()) {
        case PI::VAL_RAID0:
        case PI::VAL_RAID3:
        case PI::VAL_RAID4:
        case PI::VAL_RAID5:
        case PI::VAL_RAID5E:
        case PI::VAL_RAID5EE:
        case PI::VAL_RAID6:
        case PI::VAL_CONCAT:
        case PI::VAL_RAID0_SSC:
        case PI::VAL_RAID5_SSC:
            size = request.minimalSegmentSize;
            break;
        case PI::VAL_RAID01:
        case PI::VAL_RAID1:
        case PI::VAL_RAID1E:
        case PI::VAL_RAID10:
        case PI::VAL_RAID1E0:
        case PI::VAL_RAID1_SSC:
        case PI::VAL_RAID1E_SSC:
            size = share(0) * 2;
            break;
        case PI::VAL_RAID50:
            size = share(1);
            break;
        case PI::VAL_RAID60:
            size = share(2);
            break;
        case PI::VAL_SINGLE:
            size = share(0);
            break;
        default:
            Raise("Unexpected RAID level %d", level->GetID());
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::GetContainerNumber(CREATE_INFORMATION& request, std::uint64_t& count) {
    count = 0;
    TLX::Threading::CThrowState ts;
    try {
        const PI::CObject& source = LookUp(request, request.sourceLogicalDriveId, "Err = 0x%08X");
        const PI::COperation* operation =
            FindOperation(source, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        if (operation != nullptr && !operation->GetLogicalDrives().empty()) {
            count = operation->GetLogicalDrives().front().GetContainers().size();
        }
        if (count == 0) {
            Raise("No containers found!");
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

bool CRaidRules::GetLastLogicalDrive(CREATE_INFORMATION& request, std::uint64_t& number,
                                     std::size_t& index, bool& several) {
    number = 0;
    index = 0;
    several = false;
    bool found = false;
    for (std::size_t i = 0; i < request.logicalDrives.size(); ++i) {
        PI::CObject& object = request.logicalDrives[i];
        for (PI::CLogicalDrive* configuration : Configurations(object)) {
            std::size_t free = 0;
            if (!FindFreeMemberSegment(request, *configuration, free)) {
                continue;
            }
            PI::CProperty* property = nullptr;
            std::uint64_t value = 0;
            if (IMPX_IMPL::FindProperty(object, PI::PROP_LOGICAL_DRIVE_NUMBER, property) !=
                    PI::ERR_SUCCESS ||
                !NumberOf(*property, value)) {
                return found;
            }
            if (!found) {
                found = true;
                number = value;
                index = i;
            } else {
                several = true;
                if (value > number) {
                    number = value;
                    index = i;
                }
            }
        }
    }
    return found;
}

PI::_ERROR_CODE CRaidRules::RoundSizeToStripe(PI::CLogicalDrive& logicalDrive) {
    std::vector<PI::CContainer>& containers = logicalDrive.GetContainers();
    if (logicalDrive.GetSize() == 0 || containers.empty() ||
        containers.front().GetDrives().empty()) {
        return PI::ERR_SUCCESS;
    }
    const std::uint64_t n = containers.size() * containers.front().GetDrives().size();
    std::uint32_t stripe = 1;
    if (!StripeSizeBlocks(logicalDrive.GetStripeSize(), stripe)) {
        stripe = 1;
    }
    const std::uint64_t size = logicalDrive.GetSize();
    auto roundData = [&](std::uint64_t parity) {
        // A drive count not above the parity drives has no data drives to round for.
        if (n <= parity) {
            return;
        }
        const std::uint64_t k = n - parity;
        const std::uint64_t q = size / k;
        if (q % stripe != 0) {
            logicalDrive.SetSize(k * (q - q % stripe + stripe));
        }
    };
    switch (logicalDrive.GetRAIDLevel()) {
    case PI::VAL_RAID0:
        roundData(0);
        break;
    case PI::VAL_RAID1E:
    case PI::VAL_RAID5:
        roundData(1);
        break;
    case PI::VAL_RAID6:
        roundData(2);
        break;
    case PI::VAL_RAID1:
        if (size % stripe != 0) {
            logicalDrive.SetSize(size - size % stripe + stripe);
        }
        break;
    default:
        break;
    }
    return PI::ERR_SUCCESS;
}

bool CRaidRules::MemberCompatible(bool typeMix, bool ssdTypeMix, bool ssdHddMix,
                                  std::int32_t memberType, std::int32_t memberMedia,
                                  std::int32_t type, std::int32_t media) {
    const bool sameType = memberType == type;
    const bool sameMedia = memberMedia == media;
    const bool bothHdd = memberMedia == PI::VAL_HDD && media == PI::VAL_HDD;
    const bool bothSsd = memberMedia == PI::VAL_SSD && media == PI::VAL_SSD;
    switch ((typeMix ? 4 : 0) | (ssdTypeMix ? 2 : 0) | (ssdHddMix ? 1 : 0)) {
    case 0:
        return sameType && sameMedia;
    case 1:
        return sameType;
    case 2:
        return media == PI::VAL_HDD ? memberMedia == PI::VAL_HDD && sameType : sameMedia;
    case 3:
        return bothHdd ? sameType : true;
    case 4:
        return media == PI::VAL_SSD ? memberMedia == PI::VAL_SSD && sameType : sameMedia;
    case 5:
        return bothSsd ? sameType : true;
    case 6:
        return sameMedia;
    default:
        return sameType && sameMedia;
    }
}

namespace {

struct DriveKind {
    std::int32_t type = PI::VAL_SAS;
    std::int32_t media = PI::VAL_HDD;
    bool sed = false;
};

DriveKind KindOf(const PI::CObject& drive) {
    DriveKind kind;
    kind.type =
        static_cast<std::int32_t>(CRaidRules::FirstNumber(drive, PI::PROP_TYPE, PI::VAL_SAS));
    kind.media =
        static_cast<std::int32_t>(CRaidRules::FirstNumber(drive, PI::PROP_MEDIA_TYPE, PI::VAL_HDD));
    kind.sed = CRaidRules::FirstNumber(drive, PI::PROP_SED, 0) != 0;
    return kind;
}

PI::CObject& LookUpIn(std::vector<PI::CObject>& objects, std::uint64_t id) {
    PI::CObject* object = nullptr;
    const PI::_ERROR_CODE result = IMPX_IMPL::FindObject(id, objects, object);
    if (result != PI::ERR_SUCCESS) {
        Raise("Err=0x%08X", static_cast<unsigned>(result));
    }
    return *object;
}

PI::CObject& AdapterOf(std::vector<PI::CObject>& objects, std::uint64_t id) {
    PI::CObject* adapter = nullptr;
    const PI::_ERROR_CODE result = IMPX_IMPL::FindParentAdapter(id, objects, adapter);
    if (result != PI::ERR_SUCCESS) {
        Raise("Err=0x%08X", static_cast<unsigned>(PI::ERR_GENERAL));
    }
    return *adapter;
}

} // namespace

PI::_ERROR_CODE CRaidRules::GetDriveList(std::vector<PI::CObject>& objects, std::uint64_t driveId,
                                         std::vector<std::uint64_t>& logicalDrives) {
    logicalDrives.clear();
    TLX::Threading::CThrowState ts;
    try {
        PI::CObject& adapter = AdapterOf(objects, driveId);
        const bool typeMix = FirstNumber(adapter, PI::PROP_TYPE_MIX_IN_LD, 1) != 0;
        const bool ssdTypeMix = FirstNumber(adapter, PI::PROP_TYPE_SSD_MIX_IN_LD, 1) != 0;
        const bool ssdHddMix = FirstNumber(adapter, PI::PROP_TYPE_SSD_HDD_MIX_IN_LD, 1) != 0;
        const bool sedMix = FirstNumber(adapter, PI::PROP_TYPE_SED_NONSED_MIX_IN_LD, 1) != 0;
        const std::vector<std::uint64_t> adapterDrives =
            IMPX_IMPL::LogicalDrivesBelow(adapter, objects);

        const PI::CObject& drive = LookUpIn(objects, driveId);
        const DriveKind kind = KindOf(drive);
        const std::uint64_t size = ConfigurableBlocks(drive);

        for (std::uint64_t childId : adapterDrives) {
            PI::CObject& child = LookUpIn(objects, childId);
            if (child.GetType() != PI::OBJ_LOGICAL_DRIVE) {
                continue;
            }
            if (InTable(NO_DEDICATED_SPARE_LEVELS,
                        static_cast<std::int32_t>(FirstNumber(child, PI::PROP_RAID_LEVEL, 0)))) {
                continue;
            }
            PI::CLogicalDrive configuration;
            TLX::XML::xml_document document;
            const PI::CProperty* layout = child.FindProperty(PI::PROP_CONFIGURATION);
            if (layout != nullptr && layout->GetValue(document) == PI::ERR_SUCCESS) {
                configuration.ReadXML(document);
            }
            bool incompatible = false;
            std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
            for (const PI::CContainer& container : configuration.GetContainers()) {
                for (const PI::CDrive& segment : container.GetDrives()) {
                    PI::CObject* member = nullptr;
                    if (IMPX_IMPL::FindObject(segment.GetID(), objects, member) !=
                            PI::ERR_SUCCESS ||
                        FirstNumber(*member, PI::PROP_STATUS, 0) == PI::VAL_FAILED_MISSING) {
                        continue;
                    }
                    const DriveKind memberKind = KindOf(*member);
                    if (!(typeMix && ssdTypeMix && ssdHddMix && sedMix)) {
                        if (!MemberCompatible(typeMix, ssdTypeMix, ssdHddMix, memberKind.type,
                                              memberKind.media, kind.type, kind.media)) {
                            incompatible = true;
                        } else if (!sedMix && !incompatible && memberKind.sed != kind.sed) {
                            incompatible = true;
                        }
                    }
                    if (member->FindProperty(PI::PROP_CONFIGURABLE_SIZE) != nullptr) {
                        smallest = std::min(smallest, ConfigurableBlocks(*member));
                    }
                }
            }
            if (!incompatible &&
                (smallest == std::numeric_limits<std::uint64_t>::max() || size >= smallest)) {
                logicalDrives.push_back(child.GetID());
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

PI::_ERROR_CODE CRaidRules::GetLogicalDriveDrives(std::vector<PI::CObject>& objects,
                                                  std::uint64_t logicalDriveId,
                                                  std::vector<std::uint64_t>& logicalDrives) {
    logicalDrives.clear();
    TLX::Threading::CThrowState ts;
    try {
        PI::CObject& adapter = AdapterOf(objects, logicalDriveId);
        const std::vector<std::uint64_t> adapterDrives =
            IMPX_IMPL::LogicalDrivesBelow(adapter, objects);
        const PI::CObject& drive = LookUpIn(objects, logicalDriveId);
        const PI::CProperty* levelProperty = drive.FindProperty(PI::PROP_RAID_LEVEL);
        std::uint64_t level = 0;
        if (levelProperty == nullptr || !NumberOf(*levelProperty, level)) {
            Raise("Can not find RAID level information for seleced Logical Drive Err=0x%08X",
                  static_cast<unsigned>(PI::ERR_GENERAL));
        }
        for (std::uint64_t childId : adapterDrives) {
            const PI::CObject& child = LookUpIn(objects, childId);
            if (child.GetType() == PI::OBJ_LOGICAL_DRIVE && child.GetID() != logicalDriveId &&
                FirstNumber(child, PI::PROP_STATUS, 0) == PI::VAL_OPERATIONAL &&
                FirstNumber(child, PI::PROP_RAID_LEVEL, 0) == level &&
                InTable(VOLUME_LEVELS, static_cast<std::int32_t>(level))) {
                logicalDrives.push_back(child.GetID());
            }
        }
        return PI::ERR_SUCCESS;
    } catch (unsigned) {
        return IMPX_IMPL::tryThrow(ts);
    }
}

} // namespace MPX
