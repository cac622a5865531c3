// The logical-drive executor: parameters and RAID properties, the create and its checks, the array
// map and the drive usage, the migration and the possible migrations.
#include "CommandExecutorLD.h"
#include "MpxRaidRules.h"

#include "HTTPHandlers.h"
#include "VxWebModule.h"

#include "PiPluginHelper.h"
#include "PropertyValueNameMap.h"

#include "TlxTrace.h"
#include "TlxXml.h"

#include <boost/format.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>

namespace VXWEB {

namespace {

template <class... Args>
std::string format(const char* text, const Args&... args) {
    boost::format made(text);
    (made % ... % args);
    return made.str();
}

using Error = CommandExecutor::Error;

constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t BLOCK = 512;
// The value id of an enabled switch, whose display text names it in flags.
constexpr int32_t VALUE_ENABLED = PI::VAL_ENABLED;
// The bit of a property's supported clients that offers it to this interface.
constexpr uint32_t CLIENT_REST = PI::CLIENT_GUI;
constexpr int32_t NO_STATE = 1;

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}

bool boolProperty(const PI::CObject& object, int32_t id, bool absent) {
    const PI::CProperty* property = object.FindProperty(id);
    bool value = absent;
    if (property == nullptr || property->GetValue(value) != PI::ERR_SUCCESS)
        return absent;
    return value;
}

uint64_t numberProperty(const PI::CObject& object, int32_t id, uint64_t absent) {
    const PI::CProperty* property = object.FindProperty(id);
    if (property == nullptr)
        return absent;
    uint64_t value = 0;
    if (property->GetValue(value) == PI::ERR_SUCCESS)
        return value;
    int64_t signedValue = 0;
    if (property->GetValue(signedValue) == PI::ERR_SUCCESS)
        return static_cast<uint64_t>(signedValue);
    int range = 0, minimum = 0, maximum = 0, step = 0;
    if (property->GetValue(range, minimum, maximum, step) == PI::ERR_SUCCESS)
        return static_cast<uint64_t>(range);
    return absent;
}

// A drive's configurable size in MiB, whatever unit its property gives it in; none without it.
std::optional<uint64_t> configurableSizeMiB(const PI::CObject& drive) {
    const PI::CProperty* property = drive.FindProperty(PI::PROP_CONFIGURABLE_SIZE);
    if (property == nullptr)
        return std::nullopt;
    const uint64_t value = numberProperty(drive, PI::PROP_CONFIGURABLE_SIZE, 0);
    switch (property->GetUnits()) {
    case PI::UNITS_BLOCK:
        return value * BLOCK / MIB;
    case PI::UNITS_BYTE:
        return value / MIB;
    case PI::UNITS_KILOBYTE:
        return value / 1024;
    case PI::UNITS_GIGABYTE:
        return value * 1024;
    default:
        return value;
    }
}

// The layout a logical drive's configuration document holds; none without the document.
std::optional<PI::CLogicalDrive> configurationOf(const PI::CObject& logicalDrive) {
    const PI::CProperty* property = logicalDrive.FindProperty(PI::PROP_CONFIGURATION);
    if (property == nullptr)
        return std::nullopt;
    TLX::XML::xml_document document;
    if (property->GetValue(document) != PI::ERR_SUCCESS)
        return std::nullopt;
    return PI::CLogicalDrive(document);
}

std::string valueName(int32_t id) {
    return std::string(::PropertyValueNameMap[id]);
}

} // namespace

// ---- parameters and RAID properties ------------------------------------------------------------

int32_t CommandExecutorLD::checkCacheCadeFlag(int32_t raidLevel, const Flags& flags) {
    std::string cacheCade, cacheCadeCompact, enabled, enabledCompact;
    normalizeName(displayText(PI::PROP_CACHECADE), cacheCade, cacheCadeCompact);
    normalizeName(displayText(VALUE_ENABLED), enabled, enabledCompact);
    bool requested = false;
    for (const auto& [name, value] : flags) {
        if (name != cacheCade && name != cacheCadeCompact)
            continue;
        const std::string word = lower(value);
        requested = requested || word == enabled || word == enabledCompact;
    }
    if (!requested)
        return raidLevel;
    const int32_t cacheCadeLevel = MPX::CRaidRules::CacheCadeForm(raidLevel);
    return cacheCadeLevel != 0 ? cacheCadeLevel : 1;
}

const PI::CLevel& CommandExecutorLD::getRaidLevel(PI::CObject& adapter, int32_t raidLevel,
                                                  const Flags& flags) {
    const int32_t effective = checkCacheCadeFlag(raidLevel, flags);
    if (effective == 1) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid RAID level for adapter 0x%x with CacheCade, RAID level: %d",
                           adapter.GetID(), raidLevel));
    }
    if (effective != raidLevel) {
        TLX_TRACE(TRC_REST,
                  "CommandExecutorLD::createLogicalDrive(): RAID level with CacheCade is %d",
                  effective);
    }
    PI::COperation* information = findOperation(adapter, PI::OP_GET_RAID_LEVEL_INFORMATION);
    if (information == nullptr) {
        throw Error(
            Error::KIND_INTERNAL,
            format("Unable to get RAID level information for adapter: 0x%x", adapter.GetID()));
    }
    const PI::_ERROR_CODE result = mpx().ExecuteOperation(adapter.GetID(), *information);
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_INTERNAL, result,
                    format("Unable to get RAID level information for adapter: 0x%x, error %d",
                           adapter.GetID(), result));
    }
    for (const PI::CLevel& level : information->GetLevels()) {
        if (level.GetID() != effective)
            continue;
        if (!validateRaidLevelMixing(adapter, level)) {
            throw Error(Error::KIND_NOT_FOUND,
                        format("Mixing RAID levels for adapterID: 0x%x is not allowed: 'raid=%s' "
                               "collides with already defined level",
                               adapter.GetID(), displayText(level.GetID())));
        }
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): RAID level is %d", effective);
        return level;
    }
    throw Error(Error::KIND_INVALID_VALUE,
                format("Invalid RAID level for adapter 0x%x, RAID level: %s", adapter.GetID(),
                       displayText(effective)));
}

bool CommandExecutorLD::validateRaidLevelMixing(const PI::CObject& adapter,
                                                const PI::CLevel& level) {
    const bool mixAllowed = boolProperty(adapter, PI::PROP_NO_RAID_LEVEL_MIX, true);
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): PI::PROP_NO_RAID_LEVEL_MIX: %d",
              mixAllowed);
    if (mixAllowed)
        return true;
    for (uint64_t child : adapter.GetChildren()) {
        const PI::CObject* object = findObject(child);
        if (object == nullptr || object->GetType() != PI::OBJ_LOGICAL_DRIVE ||
            object->FindProperty(PI::PROP_RAID_LEVEL) == nullptr)
            continue;
        if (getIntProperty(*object, PI::PROP_RAID_LEVEL, 0) != level.GetID())
            return false;
    }
    return true;
}

int32_t CommandExecutorLD::getSpanCount(const PI::CLevel& level, std::optional<int32_t> span) {
    const int32_t minimum = level.GetMinSecondary();
    const int32_t maximum = level.GetMaxSecondary();
    int32_t result = 1;
    if (!span) {
        result = minimum > 1 ? minimum : 1;
    } else {
        result = *span;
        // The drives are divided by the span count: a count below 1 is never one.
        const bool accepted = minimum == 0 && maximum == 0
                                  ? result == 1
                                  : result >= 1 && result >= minimum && result <= maximum;
        if (!accepted) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid span count: %d for RAID level: %s", result,
                               displayText(level.GetID())));
        }
    }
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): spanCount is %d", result);
    return result;
}

int32_t CommandExecutorLD::getStripeSize(const PI::CLevel& level,
                                         std::optional<int32_t> stripeSize) {
    int32_t result = 0;
    if (!stripeSize) {
        result = level.GetDefaultStripeSize() != 0 ? level.GetDefaultStripeSize() : PI::VAL_64K;
    } else {
        const std::vector<int>& sizes = level.GetStripeSizes();
        if (std::find(sizes.begin(), sizes.end(), *stripeSize) == sizes.end() &&
            *stripeSize != level.GetDefaultStripeSize()) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid stripe size: %d for selected RAID level %s",
                               displayText(*stripeSize), displayText(level.GetID())));
        }
        result = *stripeSize;
    }
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): stripe size is %d", result);
    return result;
}

void CommandExecutorLD::mbToRaidUnits(const PI::CLevel& level, uint64_t& size, uint64_t& minimum,
                                      uint64_t& maximum) {
    switch (level.GetUnits()) {
    case PI::UNITS_MEGABYTE:
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): LD size is %d MB", size);
        break;
    case PI::UNITS_KILOBYTE:
        size *= 1024;
        minimum >>= 10;
        maximum >>= 10;
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): LD size is %d kB", size);
        break;
    case PI::UNITS_GIGABYTE:
        size /= 1024;
        minimum *= 1024;
        maximum *= 1024;
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): LD size is %d GB", size);
        break;
    default:
        size = size * MIB / BLOCK;
        minimum = minimum * BLOCK / MIB;
        maximum = maximum * BLOCK / MIB;
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): LD size is %d blocks", size);
    }
}

uint64_t CommandExecutorLD::getSize(const PI::CLevel& level, std::optional<uint64_t> sizeMiB) {
    if (!sizeMiB || *sizeMiB == 0) {
        TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): LD size is maximum");
        return 0;
    }
    const std::string levelName = displayText(level.GetID());
    if (level.GetMinSize() == 0 && level.GetMaxSize() == 0) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid size: %d MiB for RAID level: %s", *sizeMiB, levelName));
    }
    uint64_t size = *sizeMiB;
    uint64_t minimum = level.GetMinSize();
    uint64_t maximum = level.GetMaxSize();
    mbToRaidUnits(level, size, minimum, maximum);
    if (size == 0)
        return 0;
    if (level.GetMinSize() != 0 && size < level.GetMinSize()) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid size: %d MiB for RAID level: %s (must be >= %d MiB", *sizeMiB,
                           levelName, minimum));
    }
    if (level.GetMaxSize() != 0 && size > level.GetMaxSize()) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid size: %d MiB for RAID level: %s (must be <= %d MiB", *sizeMiB,
                           levelName, maximum));
    }
    return size;
}

const PI::CProperty* CommandExecutorLD::getRaidProperty(const PI::CLevel& level,
                                                        const std::string& name) {
    std::string underscored, compact;
    for (const PI::CProperty& property : level.GetProperties()) {
        normalizeName(displayText(property.GetID()), underscored, compact);
        if (name == underscored || name == compact)
            return &property;
    }
    TLX_TRACE(TRC_REST, "getRaidProperty(): Unsupported property: %s", name.c_str());
    return nullptr;
}

bool CommandExecutorLD::setRaidProperty(PI::CProperty& property, const std::string& value) {
    switch (property.GetType()) {
    case PI::TYPE_STRING:
        property.SetValue(value);
        return true;
    case PI::TYPE_CHOICE: {
        int current = 0;
        std::vector<int> choices;
        property.GetValue(current, choices);
        std::string underscored, compact;
        for (int choice : choices) {
            normalizeName(displayText(choice), underscored, compact);
            if (value == underscored || value == compact) {
                property.SetValue(choice, choices);
                return true;
            }
        }
        TLX_TRACE(TRC_REST, "setRaidProperty(): Unsupported value: %s for choice property: %d",
                  value.c_str(), property.GetID());
        return false;
    }
    case PI::TYPE_BOOLEAN:
        if (value == "true" || value == "false") {
            property.SetValue(value == "true");
            return true;
        }
        TLX_TRACE(TRC_REST, "setRaidProperty(): Unsupported value: %s of boolean property: %d",
                  value.c_str(), property.GetID());
        return false;
    default:
        TLX_TRACE(TRC_REST, "setRaidProperty(): Unsupported type: %d of property: (%d)",
                  property.GetType(), property.GetID());
        return false;
    }
}

std::vector<PI::CProperty> CommandExecutorLD::getRaidProperties(const PI::CLevel& level,
                                                                const Flags& flags) {
    const std::string cacheCade = displayText(PI::PROP_CACHECADE);
    const std::string nameText = displayText(PI::PROP_NAME);
    std::vector<PI::CProperty> result;
    for (const auto& [name, given] : flags) {
        if (equalNoCase(name, cacheCade))
            continue;
        const bool isName = equalNoCase(name, nameText);
        const std::string value = isName ? given : lower(given);
        const PI::CProperty* found = getRaidProperty(level, name);
        if (found == nullptr)
            throw Error(Error::KIND_INVALID_VALUE, format("Invalid property: %s", name));
        if ((found->GetSupportedClients() & CLIENT_REST) == 0)
            continue;
        if (found->GetID() == PI::PROP_NAME) {
            if (value.size() < found->GetMinStringLength()) {
                throw Error(Error::KIND_INVALID_VALUE,
                            format("Invalid property value: %s=%s (must be >= %d characters))",
                                   name, value, found->GetMinStringLength()));
            }
            if (value.size() > found->GetMaxStringLength()) {
                throw Error(Error::KIND_INVALID_VALUE,
                            format("Invalid property value: %s=%s (must be <= %d characters))",
                                   name, value, found->GetMaxStringLength()));
            }
        }
        PI::CProperty copy = *found;
        if (!setRaidProperty(copy, value)) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid property value: %s=%s)", name, value));
        }
        result.push_back(copy);
    }
    return result;
}

PI::CObject& CommandExecutorLD::getMpxLD(uint64_t objectId) {
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND, format("LD ID: 0x%x not found.", objectId));
    if (object->GetType() != PI::OBJ_LOGICAL_DRIVE)
        throw Error(Error::KIND_NOT_FOUND, format("Object ID: 0x%x is not an LD.", objectId));
    TLX_TRACE(TRC_REST, "CommandExecutorLD::getLD(): logical drive ID: 0x%x", objectId);
    return *object;
}

PI::CObject& CommandExecutorLD::getMpxPD(uint64_t objectId) {
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND, format("PD ID: 0x%x not found.", objectId));
    if (object->GetType() != PI::OBJ_PHYSICAL_DRIVE)
        throw Error(Error::KIND_NOT_FOUND, format("Object ID: 0x%x is not a PD.", objectId));
    TLX_TRACE(TRC_REST, "CommandExecutorLD::getLD(): logical drive ID: 0x%x", objectId);
    return *object;
}

int32_t CommandExecutorLD::getIntProperty(const PI::CObject& object, int32_t propertyId,
                                          int32_t defaultValue) {
    const PI::CProperty* property = object.FindProperty(propertyId);
    if (property == nullptr)
        return defaultValue;
    int value = 0;
    std::vector<int> choices;
    return property->GetValue(value, choices) == PI::ERR_SUCCESS ? value : defaultValue;
}

uint64_t CommandExecutorLD::stripeBlocks(int32_t stripeSize) {
    if (stripeSize < PI::VAL_512B || stripeSize > PI::VAL_16M)
        return 1;
    return uint64_t{1} << (stripeSize - PI::VAL_512B);
}

// ---- drives and their usage --------------------------------------------------------------------

std::vector<const PI::CObject*> CommandExecutorLD::getAdapterLDs(const PI::CObject& adapter) {
    std::vector<const PI::CObject*> result;
    for (uint64_t child : adapter.GetChildren()) {
        const PI::CObject* object = findObject(child);
        if (object != nullptr && object->GetType() == PI::OBJ_LOGICAL_DRIVE)
            result.push_back(object);
    }
    return result;
}

std::vector<const PI::CObject*> CommandExecutorLD::getAdapterPDs(const PI::CObject& adapter) {
    std::vector<const PI::CObject*> result;
    for (uint64_t child : adapter.GetChildren()) {
        const PI::CObject* object = findObject(child);
        if (object == nullptr)
            continue;
        if (object->GetType() == PI::OBJ_PHYSICAL_DRIVE) {
            // A drive in an enclosure is a child of both: it is listed once.
            if (std::find(result.begin(), result.end(), object) == result.end())
                result.push_back(object);
        }
        if (!object->GetChildren().empty()) {
            for (const PI::CObject* below : getAdapterPDs(*object)) {
                if (std::find(result.begin(), result.end(), below) == result.end())
                    result.push_back(below);
            }
        }
    }
    return result;
}

std::vector<const PI::CObject*> CommandExecutorLD::getLDPDs(const PI::CObject& logicalDrive) {
    std::vector<const PI::CObject*> result;
    const std::optional<PI::CLogicalDrive> layout = configurationOf(logicalDrive);
    if (!layout)
        return result;
    for (const PI::CContainer& container : layout->GetContainers()) {
        for (const PI::CDrive& segment : container.GetDrives()) {
            if (const PI::CObject* drive = findObject(segment.GetID()))
                result.push_back(drive);
        }
    }
    return result;
}

bool CommandExecutorLD::isConcatenation(const PI::CObject& logicalDrive) {
    return getIntProperty(logicalDrive, PI::PROP_RAID_LEVEL, 0) == PI::VAL_CONCAT;
}

int64_t CommandExecutorLD::getPDUsedSize(const PI::CObject& adapter, const PI::CObject& drive) {
    const bool firstOnly = getControllerVendor(adapter.GetID()) == MICROSEMI_VENDOR_ID;
    int64_t sum = 0;
    for (const PI::CObject* logicalDrive : getAdapterLDs(adapter)) {
        if (isConcatenation(*logicalDrive))
            continue;
        const std::optional<PI::CLogicalDrive> layout = configurationOf(*logicalDrive);
        if (!layout)
            continue;
        for (const PI::CContainer& container : layout->GetContainers()) {
            for (const PI::CDrive& segment : container.GetDrives()) {
                if (segment.GetID() != drive.GetID())
                    continue;
                if (segment.GetUsedSize() == 0)
                    return -1;
                const int64_t mib = static_cast<int64_t>(segment.GetUsedSize() * BLOCK / MIB);
                if (firstOnly)
                    return mib;
                sum += mib;
            }
        }
    }
    return sum;
}

uint64_t CommandExecutorLD::getPDSegmentCount(const PI::CObject& adapter,
                                              const PI::CObject& drive) {
    uint64_t count = 0;
    for (const PI::CObject* logicalDrive : getAdapterLDs(adapter)) {
        for (const PI::CObject* member : getLDPDs(*logicalDrive))
            count += member->GetID() == drive.GetID();
    }
    return count;
}

CommandExecutorLD::Arrays::Arrays(CommandExecutorLD& executor, const PI::CObject& adapter,
                                  const PI::CLevel& level) {
    fullArrays = boolProperty(adapter, PI::PROP_FULL_ARRAYS, false);
    fullArraysSingleLevel = boolProperty(adapter, PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, false);
    optimizedDiskUtilization = boolProperty(adapter, PI::PROP_OPTIMIZED_DISK_UTILIZATION, false);
    multiLUN = level.GetMinSize() != level.GetMaxSize();
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): PI::PROP_FULL_ARRAYS: %d, "
              "PI::PROP_FULL_ARRAYS_SINGLE_LEVEL: %d, PI::PROP_OPTIMIZED_DISK_UTILIZATIONS: %d, "
              "MultiLUN: %d",
              fullArrays, fullArraysSingleLevel, optimizedDiskUtilization, multiLUN);
    for (const PI::CObject* drive : executor.getAdapterPDs(adapter))
        entries.push_back({drive->GetID(), 0, -1});
    int counter = 0;
    for (const PI::CObject* logicalDrive : executor.getAdapterLDs(adapter)) {
        bool claimed = false;
        for (const PI::CObject* drive : executor.getLDPDs(*logicalDrive)) {
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
                return e.pdId == drive->GetID();
            });
            if (entry == entries.end())
                continue;
            if (entry->array == -1) {
                entry->ldId = logicalDrive->GetID();
                entry->array = counter;
                claimed = true;
            } else if (arrayOfLD(logicalDrive->GetID()) == -1) {
                const int array = entry->array;
                entries.push_back({drive->GetID(), logicalDrive->GetID(), array});
            }
        }
        counter += claimed;
    }
    const int32_t id = level.GetID();
    const bool multiLevel = (id >= PI::VAL_RAID10 && id <= PI::VAL_RAID60) || id == PI::VAL_RAID1E0;
    if (fullArrays || (fullArraysSingleLevel && !multiLevel))
        lastArrayFull = isLastArrayFull(executor, adapter);
}

int CommandExecutorLD::Arrays::arrayOfPD(uint64_t pdId) const {
    for (const Entry& entry : entries) {
        if (entry.pdId == pdId)
            return entry.array;
    }
    return -1;
}

int CommandExecutorLD::Arrays::arrayOfLD(uint64_t ldId) const {
    for (const Entry& entry : entries) {
        if (entry.ldId == ldId)
            return entry.array;
    }
    return -1;
}

int CommandExecutorLD::Arrays::getLastArray() const {
    const Entry* newest = nullptr;
    for (const Entry& entry : entries) {
        if (entry.ldId != 0 && (newest == nullptr || entry.ldId > newest->ldId))
            newest = &entry;
    }
    return newest != nullptr ? newest->array : -1;
}

bool CommandExecutorLD::Arrays::isLastArrayFull(CommandExecutorLD& executor,
                                                const PI::CObject& adapter) const {
    const int last = getLastArray();
    if (entries.empty() || last == -1)
        return true;
    for (const PI::CObject* logicalDrive : executor.getAdapterLDs(adapter)) {
        if (arrayOfLD(logicalDrive->GetID()) != last)
            continue;
        for (const PI::CObject* drive : executor.getLDPDs(*logicalDrive)) {
            const std::optional<uint64_t> size = configurableSizeMiB(*drive);
            if (!size)
                continue;
            if (static_cast<uint64_t>(executor.getPDUsedSize(adapter, *drive)) >= *size)
                return true;
        }
    }
    return false;
}

// ---- the create ---------------------------------------------------------------------------------

PI::COperation* CommandExecutorLD::prepareOperation(PI::CObject& object, int32_t operationId) {
    PI::COperation* operation = findOperation(object, operationId);
    if (operation == nullptr) {
        switch (operationId) {
        case PI::OP_CREATE_LOGICAL_DRIVE:
            throw Error(
                Error::KIND_NOT_SUPPORTED,
                format("Create LD operation not supported for adapter ID: 0x%x", object.GetID()));
        case PI::OP_MIGRATE_LOGICAL_DRIVE:
            throw Error(Error::KIND_NOT_SUPPORTED,
                        format("Migrate LD operation not supported for logical drive ID: 0x%x",
                               object.GetID()));
        case PI::OP_GET_RAID_MIGRATION_INFORMATION:
            throw Error(Error::KIND_NOT_SUPPORTED,
                        format("Logical drive ID: 0x%x cannot be migrated!", object.GetID()));
        default:
            return nullptr;
        }
    }
    const PI::CProperty* activity = object.FindProperty(PI::PROP_ACTIVITY);
    if (activity != nullptr) {
        bool busy = false;
        for (int32_t value :
             {PI::VAL_REBUILDING, PI::VAL_CHECKING, PI::VAL_INITIALIZING, PI::VAL_MIGRATING})
            busy = busy || hasPropertyValue(*activity, value);
        if (busy && operationId == PI::OP_CREATE_LOGICAL_DRIVE) {
            throw Error(Error::KIND_OPERATION_FAILED,
                        format("Create LD operation cannot be executed for adapter ID: 0x%x at "
                               "this time",
                               object.GetID()));
        }
        if (busy && operationId == PI::OP_MIGRATE_LOGICAL_DRIVE) {
            throw Error(Error::KIND_OPERATION_FAILED,
                        format("Migrate LD operation cannot be executed for logical drive ID: "
                               "0x%x at this time",
                               object.GetID()));
        }
    }
    return operation;
}

void CommandExecutorLD::validateNumOfLDLimit(const PI::CObject& adapter) {
    const uint64_t limit = numberProperty(adapter, PI::PROP_MAX_LOGICAL_DRIVES, 0);
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): max # of LDs: %d ", limit);
    if (limit == 0)
        return;
    const uint64_t count = getAdapterLDs(adapter).size();
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): current # of LDs: %d ", count);
    if (count >= limit) {
        throw Error(
            Error::KIND_INVALID_VALUE,
            format("Max # of LDs: %d for adapterID: 0x%x reached)", limit, adapter.GetID()));
    }
}

void CommandExecutorLD::validateNumOfPDs(const PI::CObject& adapter, const PI::CLevel& level,
                                         int32_t spanCount, size_t driveCount) {
    const int64_t n = static_cast<int64_t>(driveCount);
    const int64_t minimum = level.GetMinMemberCount();
    const int64_t maximum = level.GetMaxMemberCount();
    const auto refuse = [](const std::string& text) {
        throw Error(Error::KIND_INVALID_VALUE, text);
    };
    if (n == 0)
        refuse("No PDs specified");
    if (minimum == maximum && n != minimum)
        refuse(format("Invalid # of PDs specified (must be %d)", minimum));
    if (n < minimum)
        refuse(format("Invalid # of PDs specified (must be >= %d)", minimum));
    if (n > maximum)
        refuse(format("Invalid # of PDs specified (must be <= %d)", maximum));
    const int64_t s = spanCount;
    if (s > 1) {
        // A level that may be spanned without a minimum span count divides its members by one
        // span; and every span holds at least one drive.
        const int64_t minimumSpans = std::max<int64_t>(level.GetMinSecondary(), 1);
        const int64_t perSpan = std::max<int64_t>(minimum / minimumSpans, 1);
        if (level.GetID() == PI::VAL_RAID10 && (n % s != 0 || n / s != perSpan)) {
            refuse(format("Invalid # of PDs specified (must be %d with span=%d)", s * perSpan, s));
        }
        if (n / s < perSpan)
            refuse(
                format("Invalid # of PDs specified (must be >= %d with span=%d)", s * perSpan, s));
        if (n % s != 0) {
            refuse(format("Invalid # of PDs specified (must be %d..%d and divisible by %d)",
                          s * perSpan, maximum, s));
        }
    }
    const int32_t id = level.GetID();
    if (id == PI::VAL_RAID1E || id == PI::VAL_RAID1E0 || id == PI::VAL_RAID1E_SSC) {
        const bool even = boolProperty(adapter, PI::PROP_EVEN_PD_COUNT_IN_1E, false);
        TLX_TRACE(TRC_REST,
                  "CommandExecutorLD::createLogicalDrive(): PI::PROP_EVEN_PD_COUNT_IN_1E: %d",
                  even);
        if (even && n % 2 != 0)
            refuse("Invalid number of disks specified (must be even)");
    }
    TLX_TRACE(TRC_REST, "# of PDs for LD is: %d ", n);
}

void CommandExecutorLD::validateRaid6StripeSize(const PI::CObject& adapter, const PI::CLevel& level,
                                                int32_t spanCount, int32_t stripeSize,
                                                uint64_t /*size*/, size_t driveCount) {
    const bool variable = boolProperty(adapter, PI::PROP_VARIABLE_RAID6_STRIPESIZES, false);
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): PI::PROP_VARIABLE_RAID6_STRIPESIZES: %d",
              variable);
    if (variable) {
        const size_t perSpan = driveCount / static_cast<size_t>(spanCount > 0 ? spanCount : 1);
        // The largest stripe shrinks as the drives of a span grow: 1 MB up to 4 drives, then
        // 512 KB, 256 KB up to 8, 128 KB up to 11 and 64 KB beyond.
        const int32_t limit = perSpan <= 4    ? PI::VAL_64K + 4
                              : perSpan <= 5  ? PI::VAL_64K + 3
                              : perSpan <= 8  ? PI::VAL_64K + 2
                              : perSpan <= 11 ? PI::VAL_64K + 1
                                              : PI::VAL_64K;
        if (stripeSize > limit) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Unsupported stripe size: %d for RAID level: %s with %d disks "
                               "(supports max. stripe size of 1024K)",
                               displayText(stripeSize), displayText(level.GetID()), driveCount));
        }
    }
    const bool no8k3 = boolProperty(adapter, PI::PROP_64K_RAID6_3HDD, false);
    TLX_TRACE(TRC_REST, "CommandExecutorLD::createLogicalDrive(): PI::PROP_64K_RAID6_3HDD: %d",
              no8k3);
    if (no8k3 && driveCount == 3 && stripeSize <= PI::VAL_8K)
        throw Error(Error::KIND_INVALID_VALUE, "Invalid stripe size (must be > 8KB)");
}

void CommandExecutorLD::validatePD(const PI::CObject& adapter, const PI::CLevel& level,
                                   int32_t spanCount, uint64_t pdId, const Arrays& arrays,
                                   bool& first, int& firstArray, int& currentArray) {
    const PI::CObject& drive = getMpxPD(pdId);
    const auto refuse = [](const std::string& text) {
        throw Error(Error::KIND_INVALID_VALUE, text);
    };

    // The drive's adapter: the first adapter on the way up its first parents.
    const PI::CObject* walk = &drive;
    const PI::CObject* owner = nullptr;
    while (walk != nullptr && !walk->GetParents().empty()) {
        walk = findObject(walk->GetParents().front());
        if (walk == nullptr)
            break;
        if (walk->GetType() == PI::OBJ_MULTIPLEXER) {
            throw Error(Error::KIND_NOT_FOUND, format("Unable to find adapter for PD: 0x%x", pdId));
        }
        if (PI::CPluginHelper::IsAdapterType(walk->GetType())) {
            owner = walk;
            break;
        }
    }
    if (owner == nullptr || owner->GetID() != adapter.GetID()) {
        throw Error(Error::KIND_NOT_FOUND,
                    format("PD: 0x%x is not on specified adapter: 0x%x", pdId, adapter.GetID()));
    }
    TLX_TRACE(TRC_REST, "PD: 0x%x is on adapter: 0x%x", pdId, adapter.GetID());

    if (getIntProperty(drive, PI::PROP_CONFIGURABILITY, PI::VAL_CAN_BE_CONFIGURED) !=
        PI::VAL_CAN_BE_CONFIGURED)
        refuse(format("PD: 0x%x not configurable", pdId));
    if (MPX::CRaidRules::IsCacheCadeLevel(level.GetID())) {
        const int32_t media = getIntProperty(drive, PI::PROP_MEDIA_TYPE, PI::VAL_HDD);
        if (media != PI::VAL_SSD) {
            refuse(format("Inalid type: %s of PD: 0x%x for RAID level: %s", displayText(media),
                          pdId, displayText(level.GetID())));
        }
    }
    const int32_t state = getIntProperty(drive, PI::PROP_STATUS, NO_STATE);
    if (state == NO_STATE)
        throw Error(Error::KIND_INTERNAL, format("Unable to get state of PD: 0x%x", pdId));
    if (first) {
        firstArray = arrays.arrayOfPD(pdId);
        first = false;
    }
    const bool full = arrays.fullArrays || arrays.fullArraysSingleLevel;
    switch (state) {
    case PI::VAL_FAILED_MISSING:
        refuse(format("PD: 0x%x state is failed and missing", pdId));
        break;
    case PI::VAL_FAILED:
    case PI::VAL_FAILED_SMART:
        refuse(format("PD: 0x%x state is failed", pdId));
        break;
    case PI::VAL_GLOBAL_HOTSPARE:
    case PI::VAL_GLOBAL_HOTSPARE_SMART:
        refuse(format("PD: 0x%x is a global hot spare", pdId));
        break;
    case PI::VAL_DEDICATED_HOTSPARE:
    case PI::VAL_DEDICATED_HOTSPARE_SMART:
        refuse(format("PD: 0x%x is a dedicated hot spare", pdId));
        break;
    case PI::VAL_ASSIGNED:
        refuse(format("PD: 0x%x is already assigned", pdId));
        break;
    case PI::VAL_CLAIMED:
        refuse(format("PD: 0x%x is already claimed", pdId));
        break;
    case PI::VAL_COPY_BACK:
    case PI::VAL_COPY_BACK_SMART:
        refuse(format("PD: 0x%x used for copyback", pdId));
        break;
    case PI::VAL_AVAILABLE:
    case PI::VAL_AVAILABLE_SMART:
        if (full && !arrays.lastArrayFull) {
            refuse(format("AdapterID: 0x%x requires last array to be filled before starting a "
                          "new array",
                          adapter.GetID()));
        }
        if (currentArray != -1 && currentArray != -2 && !arrays.optimizedDiskUtilization) {
            refuse(format("AdapterID: 0x%x doesn't support LDs across arrays. PD 0x%x: belongs "
                          "to an array, another does not",
                          adapter.GetID(), pdId));
        }
        currentArray = -2;
        break;
    case PI::VAL_OPERATIONAL:
    case PI::VAL_OPERATIONAL_SMART:
    case PI::VAL_REBUILDING:
    case PI::VAL_REBUILDING_SMART: {
        const uint64_t maxSegments =
            numberProperty(adapter, PI::PROP_MAX_SEGMENTS_PER_PHYSICAL_DRIVE, 0);
        for (const PI::CObject* logicalDrive : getAdapterLDs(adapter)) {
            if (isConcatenation(*logicalDrive))
                continue;
            for (const PI::CObject* member : getLDPDs(*logicalDrive)) {
                if (member->GetID() != pdId)
                    continue;
                const int64_t used = getPDUsedSize(adapter, drive);
                const std::optional<uint64_t> size = configurableSizeMiB(drive);
                if (!size) {
                    throw Error(Error::KIND_INTERNAL,
                                format("Unable to get configurable size of PD: 0x%x", pdId));
                }
                if (used == -1 || static_cast<uint64_t>(used) >= *size)
                    refuse(format("PD: 0x%x is fully used", pdId));
                if (maxSegments != 0 && getPDSegmentCount(adapter, drive) >= maxSegments)
                    refuse(format("PD: 0x%x reached maximum number of allowed segments", pdId));
                currentArray = arrays.arrayOfPD(pdId);
                if (currentArray == firstArray) {
                    if (full && spanCount > 1) {
                        refuse(format("AdapterID: 0x%x doesn't support multi-level LDs on an "
                                      "array with LDs already configured",
                                      adapter.GetID()));
                    }
                    if (!arrays.multiLUN) {
                        refuse(format("AdapterID: 0x%x doesn't support more than one LD on an "
                                      "array",
                                      adapter.GetID()));
                    }
                    const int last = arrays.getLastArray();
                    if (last != -1 && last != firstArray && !arrays.lastArrayFull && full) {
                        refuse(format("AdapterID: 0x%x requires last array to be filled before "
                                      "starting a new array",
                                      adapter.GetID()));
                    }
                } else {
                    if (!arrays.optimizedDiskUtilization && firstArray == -1) {
                        refuse(format("AdapterID: 0x%x doesn't support LDs across arrays. PD "
                                      "0x%x: belongs to an array, another does not",
                                      adapter.GetID(), pdId));
                    }
                    if (full || !arrays.optimizedDiskUtilization) {
                        refuse(format("AdapterID: 0x%x doesn't support LDs across arrays",
                                      adapter.GetID()));
                    }
                }
            }
        }
        TLX_TRACE(TRC_REST,
                  "CommandExecutorLD::createLogicalDrive(): PD: 0x%x belongs to array: %d", pdId,
                  currentArray);
        break;
    }
    default:
        break;
    }
}

void CommandExecutorLD::validateExistingArray(const PI::CObject& adapter, const PI::CLevel& level,
                                              const std::vector<uint64_t>& drives,
                                              bool optimizedDiskUtilization) {
    if (optimizedDiskUtilization || drives.empty() || findObject(drives.front()) == nullptr)
        return;
    const uint64_t firstDrive = drives.front();
    for (const PI::CObject* logicalDrive : getAdapterLDs(adapter)) {
        const std::optional<PI::CLogicalDrive> layout = configurationOf(*logicalDrive);
        if (!layout)
            continue;
        uint64_t segments = 0;
        bool holdsFirst = false;
        for (const PI::CContainer& container : layout->GetContainers()) {
            for (const PI::CDrive& segment : container.GetDrives()) {
                ++segments;
                if (segment.GetID() != firstDrive)
                    continue;
                holdsFirst = true;
                if (getIntProperty(*logicalDrive, PI::PROP_RAID_LEVEL, 0) == PI::VAL_RAID10 &&
                    level.GetID() != PI::VAL_RAID10) {
                    throw Error(Error::KIND_INVALID_VALUE,
                                format("Invalid RAID level for adapter 0x%x. 'raid=%s' collides "
                                       "with already defined level '%s'",
                                       adapter.GetID(), displayText(level.GetID()),
                                       displayText(PI::VAL_RAID10)));
                }
            }
        }
        if (holdsFirst && drives.size() != segments) {
            throw Error(Error::KIND_INVALID_VALUE,
                        format("Invalid number of PDs specified for this existing array. (must "
                               "be %d)",
                               segments));
        }
    }
}

void CommandExecutorLD::validatePDsTypes(const PI::CObject& adapter,
                                         const PI::CLogicalDrive& request) {
    const bool hddMix = boolProperty(adapter, PI::PROP_TYPE_MIX_IN_LD, true);
    const bool ssdMix = boolProperty(adapter, PI::PROP_TYPE_SSD_MIX_IN_LD, true);
    const bool mediaMix = boolProperty(adapter, PI::PROP_TYPE_SSD_HDD_MIX_IN_LD, true);
    const bool sedMix = boolProperty(adapter, PI::PROP_TYPE_SED_NONSED_MIX_IN_LD, true);
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): bPDTypeHDDMixLD: %d, bPDTypeSSDMixLD: %d, "
              "bPDMediaTypeMixLD: %d, bPDSEDMixLD: %d",
              hddMix, ssdMix, mediaMix, sedMix);
    if (request.GetContainers().empty() || request.GetContainers().front().GetDrives().empty())
        return;
    struct Kind {
        int32_t type = PI::VAL_SAS;
        int32_t media = PI::VAL_HDD;
        bool sed = false;
    };
    const auto kindOf = [](const PI::CObject& drive) {
        return Kind{getIntProperty(drive, PI::PROP_TYPE, PI::VAL_SAS),
                    getIntProperty(drive, PI::PROP_MEDIA_TYPE, PI::VAL_HDD),
                    boolProperty(drive, PI::PROP_SED, false)};
    };
    const uint64_t referenceId = request.GetContainers().front().GetDrives().front().GetID();
    const PI::CObject* referenceDrive = findObject(referenceId);
    const Kind reference = referenceDrive != nullptr ? kindOf(*referenceDrive) : Kind{};
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): pdID: 0x%x: type: %d, mediaType: %d, "
              "sed: %d",
              referenceId, reference.type, reference.media, reference.sed);
    for (const PI::CContainer& container : request.GetContainers()) {
        for (const PI::CDrive& segment : container.GetDrives()) {
            const PI::CObject* drive = findObject(segment.GetID());
            if (drive == nullptr)
                continue;
            const Kind current = kindOf(*drive);
            if (PI::CPluginHelper::ValidatePhysicalDriveCombination(
                    hddMix, ssdMix, mediaMix, sedMix, reference.type, reference.media,
                    reference.sed, current.type, current.media, current.sed) != 0) {
                TLX_TRACE(TRC_REST,
                          "CommandExecutorLD::createLogicalDrive(): curPDID: 0x%x: curType: %d, "
                          "curMediaType: %d, curSed: %d",
                          segment.GetID(), current.type, current.media, current.sed);
                throw Error(Error::KIND_INVALID_VALUE, "Mix of different PD types is not allowed");
            }
        }
    }
}

void CommandExecutorLD::validateDiskSecurity(const PI::CLogicalDrive& request,
                                             const std::vector<PI::CProperty>& properties) {
    if (!request.GetContainers().empty() && !request.GetContainers().front().GetDrives().empty()) {
        const PI::CObject* first =
            findObject(request.GetContainers().front().GetDrives().front().GetID());
        if (first != nullptr && boolProperty(*first, PI::PROP_SED, false))
            return;
    }
    for (const PI::CProperty& property : properties) {
        if (property.GetID() != PI::PROP_DISK_SECURITY)
            continue;
        int value = 0;
        std::vector<int> choices;
        if (property.GetValue(value, choices) == PI::ERR_SUCCESS && value == VALUE_ENABLED)
            throw Error(Error::KIND_INVALID_VALUE, "Selected PD(s) do not support disk security");
    }
}

void CommandExecutorLD::roundSizeToStripe(const PI::CObject& adapter, PI::CLogicalDrive& request) {
    if (request.GetSize() == 0 || request.GetContainers().empty() ||
        request.GetContainers().front().GetDrives().empty())
        return;
    const int64_t d = static_cast<int64_t>(request.GetContainers().size() *
                                           request.GetContainers().front().GetDrives().size());
    const uint64_t stripe = stripeBlocks(request.GetStripeSize());
    // The size is in the level's units, the stripe in blocks: the rounding is done in blocks and
    // the result brought back to the level's units, rounded up so that no stripe is cut.
    uint64_t unitBlocks = 1;
    switch (request.GetUnits()) {
    case PI::UNITS_MEGABYTE:
        unitBlocks = MIB / BLOCK;
        break;
    case PI::UNITS_KILOBYTE:
        unitBlocks = 2;
        break;
    case PI::UNITS_GIGABYTE:
        unitBlocks = 1024 * MIB / BLOCK;
        break;
    default:
        unitBlocks = 1;
    }
    const auto roundUp = [](uint64_t value, uint64_t step) {
        return (value + step - 1) / step * step;
    };
    const uint64_t blocks = request.GetSize() * unitBlocks;
    uint64_t rounded = blocks;
    int64_t dataDrives = 0;
    switch (request.GetRAIDLevel()) {
    case PI::VAL_RAID0:
        dataDrives = d;
        break;
    case PI::VAL_RAID1E:
        dataDrives = boolProperty(adapter, PI::PROP_EVEN_PD_COUNT_IN_1E, false) ? d / 2 : d - 1;
        break;
    case PI::VAL_RAID5:
        dataDrives = d - 1;
        break;
    case PI::VAL_RAID6:
        dataDrives = d - 2;
        break;
    case PI::VAL_RAID1:
        rounded = roundUp(blocks, stripe);
        break;
    default:
        return;
    }
    if (request.GetRAIDLevel() != PI::VAL_RAID1) {
        // Too few drives for the level leave no data drive: the size is left to the core's checks.
        if (dataDrives <= 0)
            return;
        const uint64_t data = static_cast<uint64_t>(dataDrives);
        const uint64_t per = blocks / data;
        if (per % stripe != 0)
            rounded = data * roundUp(per, stripe);
    }
    request.SetSize(roundUp(rounded, unitBlocks) / unitBlocks);
}

void CommandExecutorLD::createLogicalDrive(uint64_t adapterId, int32_t raidLevel,
                                           std::optional<int32_t> span,
                                           std::optional<int32_t> stripeSize,
                                           std::optional<uint64_t> sizeMiB,
                                           const std::vector<uint64_t>& drives,
                                           const Flags& flags) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorLD::createLogicalDrive()");
    forceWriteAccess();
    PI::CObject& adapter = *getAdapter(adapterId);
    PI::COperation& operation = *prepareOperation(adapter, PI::OP_CREATE_LOGICAL_DRIVE);
    const PI::CLevel& level = getRaidLevel(adapter, raidLevel, flags);
    const int32_t spanCount = getSpanCount(level, span);
    const int32_t stripe = getStripeSize(level, stripeSize);
    const uint64_t size = getSize(level, sizeMiB);

    const bool fullArrays = boolProperty(adapter, PI::PROP_FULL_ARRAYS, false);
    const bool fullArraysSingleLevel =
        boolProperty(adapter, PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, false);
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): PROP_FULL_ARRAYS: %d, "
              "PROP_FULL_ARRAYS_SINGLE_LEVEL: %d",
              fullArrays, fullArraysSingleLevel);
    if ((fullArrays || fullArraysSingleLevel) && spanCount > 1 && size != 0) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Size option not allowed for adapterID: 0x%x with %d-level logical "
                           "drives.\n",
                           adapterId, spanCount));
    }
    const std::vector<PI::CProperty> properties = getRaidProperties(level, flags);
    validateNumOfLDLimit(adapter);
    validateNumOfPDs(adapter, level, spanCount, drives.size());
    // Fewer drives than spans would complete no container.
    if (drives.size() < static_cast<size_t>(spanCount)) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid # of PDs specified (must be >= %d with span=%d)", spanCount,
                           spanCount));
    }
    if (level.GetID() == PI::VAL_RAID6 || level.GetID() == PI::VAL_RAID60)
        validateRaid6StripeSize(adapter, level, spanCount, stripe, size, drives.size());

    PI::CLogicalDrive request;
    request.SetRAIDLevel(level.GetID());
    request.SetStripeSize(stripe);
    request.SetSize(size);
    request.SetUnits(level.GetUnits());

    const Arrays arrays(*this, adapter, level);
    bool first = true;
    int firstArray = -1;
    int currentArray = -1;
    const size_t perContainer = drives.size() / static_cast<size_t>(spanCount);
    PI::CContainer container;
    for (uint64_t drive : drives) {
        validatePD(adapter, level, spanCount, drive, arrays, first, firstArray, currentArray);
        container.AddDrive(PI::CDrive(drive));
        if (container.GetDrives().size() == perContainer) {
            request.GetContainers().push_back(container);
            container = PI::CContainer();
        }
    }
    validateExistingArray(adapter, level, drives, arrays.optimizedDiskUtilization);
    validatePDsTypes(adapter, request);
    validateDiskSecurity(request, properties);
    roundSizeToStripe(adapter, request);
    // The new drive's properties travel as the operation's parameters, beside its layout.
    for (const PI::CProperty& property : properties) {
        auto& parameters = operation.GetProperties();
        const auto same = std::find_if(parameters.begin(), parameters.end(), [&](const auto& p) {
            return p.GetID() == property.GetID();
        });
        if (same != parameters.end())
            *same = property;
        else
            parameters.push_back(property);
    }
    operation.GetLogicalDrives().push_back(request);

    PI::_ERROR_CODE result = checkOperation(adapterId, operation);
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Create LD operation cannot be executed for adapter ID: 0x%x at this "
                           "time, error: %d",
                           adapterId, result));
    }
    result = inWriteAccess([&] { return mpx().ExecuteOperation(adapterId, operation); });
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Create LD operation failed for adapter ID: 0x%x, error: %d", adapterId,
                           result) +
                        whyRefused());
    }
    dropLookedObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorLD::createLogicalDrive()");
}

// ---- migration ----------------------------------------------------------------------------------

PI::CMigration CommandExecutorLD::findMigration(PI::CObject& adapter, int32_t currentLevel,
                                                int32_t targetLevel) {
    PI::COperation* information = findOperation(adapter, PI::OP_GET_RAID_MIGRATION_INFORMATION);
    std::optional<PI::CMigration> found;
    if (information != nullptr) {
        mpx().ExecuteOperation(adapter.GetID(), *information);
        for (const PI::CMigration& migration : information->GetMigrations()) {
            if (migration.GetSource() == currentLevel && migration.GetTarget() == targetLevel)
                found = migration;
        }
    }
    if (!found) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("RAID '%s' cannot be migrated to '%s'.\n", displayText(currentLevel),
                           displayText(targetLevel)));
    }
    return *found;
}

void CommandExecutorLD::fillMigrateOperation(PI::COperation& operation,
                                             const PI::CObject& logicalDrive,
                                             const PI::CMigration& migration,
                                             const std::vector<uint64_t>& drives) {
    std::optional<PI::CLogicalDrive> layout = configurationOf(logicalDrive);
    if (!layout || layout->GetContainers().empty()) {
        throw Error(Error::KIND_INTERNAL,
                    format("Layout of %s unknown", userObjectName(logicalDrive.GetID())));
    }
    layout->SetRAIDLevel(migration.GetTarget());
    for (const PI::CProperty& property : migration.GetProperties()) {
        uint64_t stripe = 0;
        if (property.GetID() == PI::PROP_STRIPESIZE && property.GetValue(stripe) == PI::ERR_SUCCESS)
            layout->SetStripeSize(static_cast<int32_t>(stripe));
    }
    std::vector<PI::CDrive> segments;
    for (const PI::CContainer& container : layout->GetContainers())
        segments.insert(segments.end(), container.GetDrives().begin(), container.GetDrives().end());
    const size_t containers = layout->GetContainers().size();
    for (uint64_t drive : drives) {
        const bool known = std::any_of(segments.begin(), segments.end(),
                                       [&](const PI::CDrive& s) { return s.GetID() == drive; });
        if (!known)
            segments.push_back(PI::CDrive(drive));
    }
    const size_t n = segments.size();
    const size_t perContainer = n / containers;
    std::vector<PI::CContainer> rebuilt(containers);
    for (size_t i = 0; i < containers; ++i) {
        for (size_t j = 0; j < perContainer; ++j)
            rebuilt[i].AddDrive(segments[i * perContainer + j]);
    }
    layout->SetContainers(rebuilt);
    const int32_t target = migration.GetTarget();
    const size_t minimum = static_cast<size_t>(std::max(migration.GetMinFreeDrives(), 0));
    const bool badCount =
        n % containers != 0 || (target == PI::VAL_RAID1 && n != minimum) ||
        ((target == PI::VAL_RAID1E || target == PI::VAL_RAID5 || target == PI::VAL_RAID6) &&
         n < minimum);
    if (badCount)
        throw Error(Error::KIND_INVALID_VALUE, "Invalid number of disks specified.\n");
    operation.GetLogicalDrives().push_back(*layout);
}

void CommandExecutorLD::migrateLogicalDrive(uint64_t adapterId, uint64_t ldId, int32_t raidLevel,
                                            std::optional<int32_t> stripeSize,
                                            const std::vector<uint64_t>& drives) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorLD::migrateLogicalDrive()");
    forceWriteAccess();
    PI::CObject& adapter = *getAdapter(adapterId);
    prepareOperation(adapter, PI::OP_GET_RAID_LEVEL_INFORMATION);
    PI::COperation& information = *prepareOperation(adapter, PI::OP_GET_RAID_MIGRATION_INFORMATION);
    PI::CObject& logicalDrive = getMpxLD(ldId);
    PI::COperation& operation = *prepareOperation(logicalDrive, PI::OP_MIGRATE_LOGICAL_DRIVE);
    if (information.GetMigrations().empty())
        throw Error(Error::KIND_OPERATION_FAILED, "Migration is not possible for this adapter!");
    // The migrate operation is the logical drive's: it is checked on the logical drive, as it is
    // executed.
    if (checkOperation(ldId, operation) != PI::ERR_SUCCESS)
        throw Error(Error::KIND_OPERATION_FAILED, "Migration is not possible on logical drive!");
    const PI::CLevel& target = getRaidLevel(adapter, raidLevel, {});
    const int32_t targetId = target.GetID();
    const int32_t current = getIntProperty(logicalDrive, PI::PROP_RAID_LEVEL, 0);
    PI::CMigration migration = findMigration(adapter, current, targetId);
    const int32_t stripe = getStripeSize(target, stripeSize);
    PI::CProperty stripeProperty(PI::PROP_STRIPESIZE, true);
    stripeProperty.SetValue(static_cast<uint64_t>(stripe));
    std::vector<PI::CProperty> migrationProperties = migration.GetProperties();
    migrationProperties.push_back(stripeProperty);
    migration.SetProperties(migrationProperties);

    const bool fullArrays = boolProperty(adapter, PI::PROP_FULL_ARRAYS, false);
    const bool fullArraysSingleLevel =
        boolProperty(adapter, PI::PROP_FULL_ARRAYS_SINGLE_LEVEL, false);
    TLX_TRACE(TRC_REST,
              "CommandExecutorLD::createLogicalDrive(): PROP_FULL_ARRAYS: %d, "
              "PROP_FULL_ARRAYS_SINGLE_LEVEL: %d",
              fullArrays, fullArraysSingleLevel);
    if (fullArrays) {
        const auto multiLevel = [](int32_t level) {
            return level == PI::VAL_RAID01 || (level >= PI::VAL_RAID10 && level <= PI::VAL_RAID60);
        };
        bool decided = false;
        if (const std::optional<PI::CLogicalDrive> layout = configurationOf(logicalDrive)) {
            for (const PI::CContainer& container : layout->GetContainers()) {
                for (const PI::CDrive& segment : container.GetDrives()) {
                    const PI::CObject* drive = findObject(segment.GetID());
                    const std::optional<uint64_t> size =
                        drive != nullptr ? configurableSizeMiB(*drive) : std::nullopt;
                    if (decided || !size || segment.GetUsedSize() * BLOCK < *size * MIB)
                        continue;
                    decided = true;
                }
            }
        }
        if (decided && (multiLevel(current) || multiLevel(targetId))) {
            throw Error(Error::KIND_INVALID_VALUE,
                        "Migration is not allowed on multi-level logical drives.\n");
        }
        if (!decided) {
            throw Error(Error::KIND_INVALID_VALUE,
                        "Migration is not allowed on logical drives which do not constitute an "
                        "array.");
        }
    }
    const PI::COperation* levels = findOperation(adapter, PI::OP_GET_RAID_LEVEL_INFORMATION);
    const PI::CLevel* described = nullptr;
    for (const PI::CLevel& level : levels->GetLevels()) {
        if (level.GetID() == targetId) {
            described = &level;
            break;
        }
    }
    if (described == nullptr) {
        throw Error(Error::KIND_INVALID_VALUE,
                    format("Invalid RAID migration '%s' specified.\n", valueName(targetId)));
    }
    migration.SetMinFreeDrives(described->GetMinMemberCount());
    fillMigrateOperation(operation, logicalDrive, migration, drives);

    PI::_ERROR_CODE result = checkOperation(ldId, operation);
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Migrate LD operation cannot be executed for adapter ID: 0x%x at this "
                           "time, error: %d",
                           adapterId, result));
    }
    result = inWriteAccess([&] { return mpx().ExecuteOperation(ldId, operation); });
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    format("Migrate LD operation failed for adapter ID: 0x%x, error: %d", adapterId,
                           result) +
                        whyRefused());
    }
    dropLookedObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorLD::migrateLogicalDrive()");
}

void CommandExecutorLD::getLogicalDrivePossibleMigrations(std::string& output, uint64_t adapterId,
                                                          uint64_t ldId) {
    std::vector<PI::CObject> topology;
    mpx().GetTopology(topology, 0);
    MPX::CREATE_INFORMATION record;
    record.adapterId = adapterId;
    record.sourceLogicalDriveId = ldId;
    record.objects = &topology;
    mpx().GetRaidLevelInformation(record, true);

    rapidjson::Document answer;
    answer.SetNull();
    PI::CObject& logicalDrive = getMpxLD(ldId);
    std::string mediaType, type;
    uint64_t referenceId = 0;
    PI::COperation* configuration =
        findOperation(logicalDrive, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
    if (configuration != nullptr) {
        PI::COperation run = *configuration;
        mpx().ExecuteOperation(ldId, run);
        if (!run.GetLogicalDrives().empty()) {
            for (const PI::CContainer& container : run.GetLogicalDrives().front().GetContainers()) {
                for (const PI::CDrive& segment : container.GetDrives()) {
                    const RaidDataModels::PD row = getPD(segment.GetID());
                    mediaType = row.mediaType;
                    type = row.type;
                    referenceId = segment.GetID();
                }
            }
        }
    } else {
        TLX_TRACE(TRC_REST, "Cannot retreive PD type of LD in getLogicalDrivePossibleMigrations()");
    }
    const PI::CObject& reference = getMpxPD(referenceId);
    const int32_t referenceType = getIntProperty(reference, PI::PROP_TYPE, PI::VAL_SAS);
    const int32_t referenceMedia = getIntProperty(reference, PI::PROP_MEDIA_TYPE, PI::VAL_HDD);
    const bool referenceSed = boolProperty(reference, PI::PROP_SED, false);

    std::vector<int> compatible;
    uint64_t freeSegments = 0;
    for (const PI::CDrive& segment : record.segments) {
        if (!segment.GetIsConfigurable())
            continue;
        const PI::CObject& drive = getMpxPD(segment.GetID());
        if (PI::CPluginHelper::ValidatePhysicalDriveCombination(
                record.bTypeMixInLD, record.bTypeSsdMixInLD, record.bTypeSsdHddMixInLD,
                record.bTypeSedNonSedMixInLD, referenceType, referenceMedia, referenceSed,
                getIntProperty(drive, PI::PROP_TYPE, 0),
                getIntProperty(drive, PI::PROP_MEDIA_TYPE, 0),
                boolProperty(drive, PI::PROP_SED, false)) != 0)
            continue;
        ++freeSegments;
        compatible.push_back(getPD(segment.GetID()).device);
    }
    const bool anyWithoutDrives =
        std::any_of(record.migrations.begin(), record.migrations.end(),
                    [](const PI::CMigration& m) { return m.GetMinFreeDrives() == 0; });
    rapidjson::Value migrations(rapidjson::kArrayType);
    auto& allocator = answer.GetAllocator();
    if (freeSegments != 0 || anyWithoutDrives) {
        for (const PI::CMigration& migration : record.migrations) {
            if (static_cast<uint64_t>(std::max(migration.GetMinFreeDrives(), 0)) > freeSegments)
                continue;
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("from",
                            rapidjson::Value(valueName(migration.GetSource()).c_str(), allocator),
                            allocator);
            entry.AddMember("minFreeDrives", migration.GetMinFreeDrives(), allocator);
            entry.AddMember("to",
                            rapidjson::Value(valueName(migration.GetTarget()).c_str(), allocator),
                            allocator);
            migrations.PushBack(entry, allocator);
        }
    }
    if (!migrations.Empty()) {
        answer.SetObject();
        rapidjson::Value pds;
        if (!compatible.empty()) {
            pds.SetArray();
            for (int number : compatible)
                pds.PushBack(number, allocator);
        }
        answer.AddMember("compatiblePds", pds, allocator);
        answer.AddMember("ldDiskMediaType", rapidjson::Value(mediaType.c_str(), allocator),
                         allocator);
        answer.AddMember("ldDiskType", rapidjson::Value(type.c_str(), allocator), allocator);
        answer.AddMember("migrations", migrations, allocator);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    answer.Accept(writer);
    output = buffer.GetString();
}

} // namespace VXWEB
