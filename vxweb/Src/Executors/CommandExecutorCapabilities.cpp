// What a new logical drive on an adapter may be: its RAID levels with their limits and settable
// properties, and the drive segments that could hold it, as one JSON text. Adapters of one vendor
// (0x9005) describe themselves through their own level operation; every other adapter through the
// core's level query. The capability read only looks: it never takes write access.
#include "CommandExecutor.h"

#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "PropertyValueNameMap.h"
#include "RuiTagNameMap.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>

namespace VXWEB {

namespace {

// The bit of a property's supported clients that offers it to this interface.
constexpr uint32_t CLIENT_REST = PI::CLIENT_GUI;
constexpr int64_t NO_ARRAY = 0xFFFF;

using Allocator = rapidjson::Document::AllocatorType;

rapidjson::Value text(const std::string_view& value, Allocator& allocator) {
    return rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()),
                            allocator);
}

rapidjson::Value valueName(int32_t id, Allocator& allocator) {
    return text(::PropertyValueNameMap[id], allocator);
}

rapidjson::Value levelProperties(const PI::CLevel& level, bool ownLevelOperation,
                                 Allocator& allocator) {
    rapidjson::Value properties(rapidjson::kArrayType);
    bool written = false;
    for (const PI::CProperty& property : level.GetProperties()) {
        if (ownLevelOperation && (property.GetSupportedClients() & CLIENT_REST) == 0)
            continue;
        rapidjson::Value entry;
        switch (property.GetType()) {
        case PI::TYPE_STRING:
            entry.SetObject();
            entry.AddMember("type", "logicalDriveName", allocator);
            entry.AddMember("name", text(::RuiTagNameMap[property.GetID()], allocator), allocator);
            entry.AddMember("minLength", 0, allocator);
            entry.AddMember("maxLength", 15, allocator);
            written = true;
            break;
        case PI::TYPE_CHOICE: {
            int value = 0;
            std::vector<int> choices;
            property.GetValue(value, choices);
            entry.SetObject();
            entry.AddMember("type", "choice", allocator);
            entry.AddMember("name", text(::RuiTagNameMap[property.GetID()], allocator), allocator);
            entry.AddMember("defaultValue", valueName(value, allocator), allocator);
            if (!choices.empty()) {
                rapidjson::Value possible(rapidjson::kArrayType);
                for (int choice : choices)
                    possible.PushBack(valueName(choice, allocator), allocator);
                entry.AddMember("possibleValues", possible, allocator);
            }
            written = true;
            break;
        }
        case PI::TYPE_LONG: {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            property.GetValueRange(value, minimum, maximum, step);
            entry.SetObject();
            entry.AddMember("type", "number", allocator);
            entry.AddMember("name", text(::RuiTagNameMap[property.GetID()], allocator), allocator);
            entry.AddMember("value", value, allocator);
            written = true;
            break;
        }
        default:
            break;
        }
        // A property of another type keeps its place, as null.
        properties.PushBack(entry, allocator);
    }
    // Trailing places that nothing follows are no places.
    while (!properties.Empty() && properties[properties.Size() - 1].IsNull())
        properties.PopBack();
    if (!written)
        properties.SetNull();
    return properties;
}

rapidjson::Value segment(const PI::CDrive& drive, Allocator& allocator) {
    // A drive without a row counts as an empty row: texts empty, the device number unset.
    RaidDataModels::PD row;
    row.device = NULL_INT_MARKER;
    bool found = false;
    rapidjson::Value raid;
    std::optional<int> number;
    try {
        row = getPD(drive.GetID());
        found = true;
        const std::vector<RaidDataModels::PD_LD> associations = getPdLdAssociations(row.uniqueId);
        const RaidDataModels::LD ld = getLD(associations.front().ldUniqueId);
        raid = text(ld.raidLevel, allocator);
        number = ld.logicalDriveNumber;
    } catch (const DBEXCEPTION::DatabaseException&) {
        raid.SetNull();
        number.reset();
    }
    rapidjson::Value entry(rapidjson::kObjectType);
    if (found) {
        entry.AddMember("arrayName",
                        row.arrayName == "NULL" ? rapidjson::Value()
                                                : text(row.arrayName, allocator),
                        allocator);
    }
    entry.AddMember("raid", raid, allocator);
    if (number)
        entry.AddMember("currentLogicalDriveNumber", *number, allocator);
    entry.AddMember("deviceNumber", row.device, allocator);
    entry.AddMember("type", text(found ? row.type : std::string(), allocator), allocator);
    entry.AddMember("mediaType", text(found ? row.mediaType : std::string(), allocator), allocator);
    entry.AddMember("allSegments", drive.GetUsedSize(), allocator);
    entry.AddMember("usedSegments", drive.GetStartAddress(), allocator);
    entry.AddMember("sed", found && row.sed == "YES", allocator);
    // The drive rows carry no foreign configuration of their own.
    entry.AddMember("foreignConfiguration", false, allocator);
    entry.AddMember("configurable",
                    found && row.configurability == "CAN_BE_CONFIGURED" &&
                        drive.GetIsConfigurable(),
                    allocator);
    return entry;
}

} // namespace

std::string CommandExecutor::buildCreateLogicalDriveCapabilities(
    uint64_t adapterId, std::optional<uint32_t> arrayNumber, const std::vector<uint64_t>& drives) {
    std::vector<PI::CObject> topology;
    m_mpx->GetTopology(topology, 0);
    MPX::CREATE_INFORMATION request;
    request.adapterId = adapterId;
    request.objects = &topology;

    const RaidDataModels::Adapter adapter = VXWEB::getAdapter(adapterId);
    const bool ownLevelOperation = getControllerVendor(adapterId) == MICROSEMI_VENDOR_ID;
    std::vector<PI::CLevel> levels;
    std::vector<PI::CDrive> segments;
    uint64_t driveCount = 0;
    if (ownLevelOperation) {
        PI::CProperty array(PI::PROP_SIGNED_LONG_PARAM, true);
        array.SetValue(static_cast<int64_t>(arrayNumber ? *arrayNumber : NO_ARRAY));
        PI::CProperty ids(PI::PROP_MULTI_LONG_PARAM, true);
        ids.SetValue(drives);
        PI::CProperty chosen(PI::PROP_BOOLEAN_PARAM, true);
        chosen.SetValue(!drives.empty());
        CommandExecutor second;
        const PI::COperation done = second.executeOperation(
            adapterId, PI::OP_GET_RAID_LEVEL_INFORMATION, {array, ids, chosen});
        levels = done.GetLevels();
        for (const PI::CLogicalDrive& layout : done.GetLogicalDrives()) {
            for (const PI::CContainer& container : layout.GetContainers())
                segments.insert(segments.end(), container.GetDrives().begin(),
                                container.GetDrives().end());
        }
        driveCount = segments.size();
    } else {
        m_mpx->GetRaidLevelInformation(request, true);
        m_mpx->CheckDriveCounts(request);
        levels = request.levels;
        segments = request.segments;
        driveCount = request.driveCount;
    }

    rapidjson::Document document(rapidjson::kObjectType);
    Allocator& allocator = document.GetAllocator();
    rapidjson::Value described(rapidjson::kObjectType);
    described.AddMember("globalAdapterNumber", adapter.globalAdapterNumber, allocator);
    described.AddMember("numberOfDisks", driveCount, allocator);
    described.AddMember("mixSsdHddInLd", adapter.mixSsdHddInLd, allocator);
    rapidjson::Value levelList(rapidjson::kArrayType);
    for (const PI::CLevel& level : levels) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("raid", valueName(level.GetID(), allocator), allocator);
        if (!level.GetConfigurable()) {
            entry.AddMember("configurable", false, allocator);
            levelList.PushBack(entry, allocator);
            continue;
        }
        if (!level.GetStripeSizes().empty()) {
            rapidjson::Value sizes(rapidjson::kArrayType);
            for (int size : level.GetStripeSizes())
                sizes.PushBack(valueName(size, allocator), allocator);
            entry.AddMember("stripeSizes", sizes, allocator);
        }
        entry.AddMember("defaultStripeSize", valueName(level.GetDefaultStripeSize(), allocator),
                        allocator);
        entry.AddMember("minimumMemberCount", static_cast<uint32_t>(level.GetMinMemberCount()),
                        allocator);
        entry.AddMember("maximumMemberCount", static_cast<uint32_t>(level.GetMaxMemberCount()),
                        allocator);
        entry.AddMember("minimumMemberCountPerContainer",
                        static_cast<uint32_t>(level.GetMinMemberPerContainer()), allocator);
        entry.AddMember("maximumMemberCountPerContainer",
                        static_cast<uint32_t>(level.GetMaxMemberPerContainer()), allocator);
        entry.AddMember("minimumLogicalSize", level.GetMinSize(), allocator);
        entry.AddMember("maximumLogicalSize", level.GetMaxSize(), allocator);
        entry.AddMember("units", "UNITS_BLOCK", allocator);
        entry.AddMember("minimumSecondaryCount", static_cast<uint32_t>(level.GetMinSecondary()),
                        allocator);
        entry.AddMember("maximumSecondaryCount", static_cast<uint32_t>(level.GetMaxSecondary()),
                        allocator);
        entry.AddMember("configurable", true, allocator);
        entry.AddMember("properties", levelProperties(level, ownLevelOperation, allocator),
                        allocator);
        levelList.PushBack(entry, allocator);
    }
    if (levelList.Empty())
        levelList.SetNull();
    described.AddMember("levels", levelList, allocator);
    rapidjson::Value segmentList(rapidjson::kArrayType);
    for (const PI::CDrive& drive : segments)
        segmentList.PushBack(segment(drive, allocator), allocator);
    if (segmentList.Empty())
        segmentList.SetNull();
    described.AddMember("segments", segmentList, allocator);
    document.AddMember("Adapter", described, allocator);

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

} // namespace VXWEB
