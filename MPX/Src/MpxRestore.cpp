// The check of a configuration text against the present objects and the restore of its RAID
// configuration through the core's ordinary operations (see MpxSnapshot.h).
#include "MpxSnapshot.h"

#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "PiObjectDispatch.h"
#include "TlxTrace.h"
#include "TlxXml.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace MPX {

namespace {

constexpr int COUNT_TRIES = 5;
std::atomic<unsigned> gRestorePauseMs{5000};

// The first text value of the object's property, empty when it has none.
std::string FirstText(const PI::CObject& object, std::int32_t id) {
    const PI::CProperty* property = object.FindProperty(id);
    std::string text;
    if (property != nullptr) {
        property->GetValue(text);
    }
    return text;
}

// The number in front of the first blank of a size text ("512 MB").
std::uint64_t LeadingNumber(const std::string& text) {
    const std::string number = text.substr(0, text.find(' '));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument(text);
    }
    return std::stoull(number);
}

std::int32_t DecimalOr(const std::string& text, std::int32_t fallback) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) {
        return fallback;
    }
    return std::atoi(text.c_str());
}

bool IsAdapterElement(std::int32_t type) {
    return PI::CPluginHelper::IsAdapterType(type);
}

bool Attribute(const TLX::XML::xml_node& element, std::int32_t property, std::string& value) {
    for (const TLX::XML::xml_attribute& attribute : element.attributes()) {
        if (PI::CPluginHelper::MatchNLS(attribute.name(), property, true)) {
            value = attribute.value();
            return true;
        }
    }
    return false;
}

// The first present object of an accepted type whose unique id is the text.
PI::CObject* FindByUniqueId(std::vector<PI::CObject>& objects, const std::string& uniqueId,
                            bool adapter) {
    for (PI::CObject& object : objects) {
        const bool accepted = adapter ? PI::CPluginHelper::IsAdapterType(object.GetType())
                                      : object.GetType() == PI::OBJ_PHYSICAL_DRIVE;
        if (accepted && FirstText(object, PI::PROP_UNIQUE_ID) == uniqueId) {
            return &object;
        }
    }
    return nullptr;
}

const PI::COperation* FindOperation(const PI::CObject& object, std::int32_t id) {
    for (const PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == id) {
            return &operation;
        }
    }
    return nullptr;
}

ConfLogicalDrive ReadLogicalDrive(const TLX::XML::xml_node& element, PI::_ERROR_CODE& result) {
    ConfLogicalDrive drive;
    std::string text;
    Attribute(element, PI::PROP_UNIQUE_ID, drive.m_UniqueID);
    if (Attribute(element, PI::PROP_RAID_LEVEL, text) &&
        ParseChoiceValue(PI::PROP_RAID_LEVEL, text, drive.m_RaidLevel) != PI::ERR_SUCCESS) {
        result = PI::ERR_PARSE_ERROR;
    }
    if (Attribute(element, PI::PROP_STRIPESIZE, text) &&
        ParseChoiceValue(PI::PROP_STRIPESIZE, text, drive.m_StripeSize) != PI::ERR_SUCCESS) {
        result = PI::ERR_PARSE_ERROR;
    }
    if (Attribute(element, PI::PROP_LOGICAL_SIZE, text)) {
        drive.m_Size = LeadingNumber(text) << 11;
    }
    if (Attribute(element, PI::PROP_LOGICAL_DRIVE_NUMBER, text)) {
        drive.m_Number = DecimalOr(text, -1);
    }
    Attribute(element, PI::PROP_NAME, drive.m_Name);
    // Another text leaves a mode at 0: the adapter's default is kept.
    const std::pair<std::int32_t, std::int32_t ConfLogicalDrive::*> modes[] = {
        {PI::PROP_READ_MODE, &ConfLogicalDrive::m_ReadMode},
        {PI::PROP_WRITE_MODE, &ConfLogicalDrive::m_WriteMode},
        {PI::PROP_CACHE_MODE, &ConfLogicalDrive::m_CacheMode}};
    for (const auto& [property, member] : modes) {
        if (Attribute(element, property, text)) {
            ParseChoiceValue(property, text, drive.*member);
        }
    }
    return drive;
}

ConfPhysicalDrive ReadPhysicalDrive(const TLX::XML::xml_node& element) {
    ConfPhysicalDrive drive;
    std::string text;
    Attribute(element, PI::PROP_UNIQUE_ID, drive.m_UniqueID);
    if (Attribute(element, PI::PROP_STATUS, text)) {
        if (PI::CPluginHelper::MatchNLS(text, PI::VAL_GLOBAL_HOTSPARE, false) ||
            PI::CPluginHelper::MatchNLS(text, PI::VAL_GLOBAL_HOTSPARE_SMART, false)) {
            drive.m_HotSpare = 1;
        } else if (PI::CPluginHelper::MatchNLS(text, PI::VAL_DEDICATED_HOTSPARE, false) ||
                   PI::CPluginHelper::MatchNLS(text, PI::VAL_DEDICATED_HOTSPARE_SMART, false)) {
            drive.m_HotSpare = 2;
        }
    }
    if (Attribute(element, PI::PROP_CONFIGURABLE_SIZE, text)) {
        drive.m_ConfigurableSize = LeadingNumber(text);
    }
    if (Attribute(element, PI::PROP_GUARDED_LOGICAL_DRIVES, text) && !text.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = text.find(',', start);
            drive.m_Guarded.push_back(LeadingNumber(text.substr(start, comma - start)));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return drive;
}

// The configurable size a present drive reports, when it reports one.
bool PresentConfigurableSize(const PI::CObject& drive, std::uint64_t& size) {
    const PI::CProperty* property = drive.FindProperty(PI::PROP_CONFIGURABLE_SIZE);
    if (property == nullptr) {
        return false;
    }
    if (property->GetValue(size) == PI::ERR_SUCCESS) {
        return true;
    }
    std::string text;
    if (property->GetValue(text) != PI::ERR_SUCCESS) {
        return false;
    }
    try {
        size = LeadingNumber(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Waits until the adapter's logical drive count is not the given one (or, with untilZero, is
// 0), at most COUNT_TRIES looks; the count last seen.
std::int32_t WaitForCount(IMPX& instance, std::uint64_t adapter, std::int32_t seen,
                          bool untilZero) {
    std::int32_t count = seen;
    for (int k = 0; k < COUNT_TRIES; ++k) {
        count = GetLDNumber(instance, adapter);
        if (untilZero ? count == 0 : count != seen) {
            break;
        }
        SystemClock().Sleep(gRestorePauseMs);
    }
    return count;
}

// Whether the physical drive is in the adapter's subtree of the topology.
bool IsBelow(const PI::CObject& adapter, std::uint64_t drive,
             const std::vector<PI::CObject>& objects) {
    std::vector<std::uint64_t> open = adapter.GetChildren();
    std::vector<std::uint64_t> seen;
    while (!open.empty()) {
        const std::uint64_t id = open.back();
        open.pop_back();
        if (id == drive) {
            return true;
        }
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            continue;
        }
        seen.push_back(id);
        const PI::CObject* child = nullptr;
        if (IMPX_IMPL::FindObject(id, objects, child) == PI::ERR_SUCCESS) {
            open.insert(open.end(), child->GetChildren().begin(), child->GetChildren().end());
        }
    }
    return false;
}

std::string DriveText(const ConfLogicalDrive& drive, const ConfAdapter& adapter) {
    std::string text = "Logical drive";
    if (drive.m_Number >= 0) {
        text += " " + std::to_string(drive.m_Number);
    }
    if (!drive.m_Name.empty()) {
        text += " '" + drive.m_Name + "'";
    }
    return text + " of adapter '" + adapter.m_UniqueID + "'";
}

// Everything the restore will ask of the adapters, checked before the first of them is cleared:
// a clearing is undone by nothing, so a drive that cannot be made again must stop the restore
// while the present drives still stand. reason names what cannot be restored. Sizes are left to
// the plugin: a level's size bounds tell the space free now, before the clearing frees more.
PI::_ERROR_CODE CheckPlan(const std::vector<ConfAdapter>& plan, std::vector<PI::CObject>& objects,
                          std::string& reason) {
    for (const ConfAdapter& adapter : plan) {
        const PI::CObject* object = nullptr;
        if (IMPX_IMPL::FindObject(adapter.m_ID, objects, object) != PI::ERR_SUCCESS) {
            reason = "Adapter '" + adapter.m_UniqueID + "' is not present.";
            return PI::ERR_CONFIGURATION_MISMATCH;
        }
        if (FindOperation(*object, PI::OP_CREATE_LOGICAL_DRIVE) == nullptr) {
            continue;
        }
        if (!IMPX_IMPL::LogicalDrivesBelow(*object, objects).empty() &&
            FindOperation(*object, PI::OP_CLEAR_CONFIGURATION) == nullptr &&
            FindOperation(*object, PI::OP_DELETE_ALL_LOGICAL_DRIVES) == nullptr) {
            reason = "Adapter '" + adapter.m_UniqueID + "' offers no way to remove its drives.";
            return PI::ERR_INVALID_OPERATION;
        }
        if (adapter.m_LogicalDrives.empty()) {
            continue;
        }
        const PI::COperation* levels = FindOperation(*object, PI::OP_GET_RAID_LEVEL_INFORMATION);
        if (levels == nullptr) {
            reason = "Adapter '" + adapter.m_UniqueID + "' does not tell its RAID levels.";
            return PI::ERR_INVALID_OPERATION;
        }
        std::vector<std::uint64_t> used;
        for (const ConfLogicalDrive& drive : adapter.m_LogicalDrives) {
            const std::string what = DriveText(drive, adapter) + " cannot be restored: ";
            auto level =
                std::find_if(levels->GetLevels().begin(), levels->GetLevels().end(),
                             [&](const PI::CLevel& l) { return l.GetID() == drive.m_RaidLevel; });
            if (level == levels->GetLevels().end()) {
                reason = what + "the adapter offers no RAID level " +
                         std::to_string(drive.m_RaidLevel) + ".";
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            const std::vector<int>& stripes = level->GetStripeSizes();
            if (drive.m_StripeSize > 0 && !stripes.empty() &&
                std::find(stripes.begin(), stripes.end(), drive.m_StripeSize) == stripes.end()) {
                reason = what + "the adapter offers no such stripe size at its RAID level.";
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            // A drive written without its members (a library that cannot tell which disk is in
            // which drive) would be cleared and then never made again.
            std::size_t members = 0;
            for (const std::vector<ConfDrive>& container : drive.m_Containers) {
                members += container.size();
                if (container.empty()) {
                    members = 0;
                    break;
                }
            }
            if (members == 0) {
                reason = what + "the configuration does not name its member drives.";
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            if (drive.m_Containers.size() == 1 &&
                ((level->GetMinMemberCount() > 0 &&
                  members < static_cast<std::size_t>(level->GetMinMemberCount())) ||
                 (level->GetMaxMemberCount() > 0 &&
                  members > static_cast<std::size_t>(level->GetMaxMemberCount())))) {
                reason = what + "the adapter's RAID level does not take " +
                         std::to_string(members) + " member drives.";
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            for (const std::vector<ConfDrive>& container : drive.m_Containers) {
                for (const ConfDrive& member : container) {
                    if (!IsBelow(*object, member.m_ID, objects)) {
                        reason = what + "its member drive '" + member.m_UniqueID +
                                 "' is not on that adapter.";
                        return PI::ERR_CONFIGURATION_MISMATCH;
                    }
                    if (std::find(used.begin(), used.end(), member.m_ID) != used.end()) {
                        reason = what + "its member drive '" + member.m_UniqueID +
                                 "' is named by another drive too.";
                        return PI::ERR_CONFIGURATION_MISMATCH;
                    }
                    used.push_back(member.m_ID);
                }
            }
        }
    }
    return PI::ERR_SUCCESS;
}

} // namespace

void SetRestorePause(unsigned ms) {
    gRestorePauseMs = ms;
}

PI::_ERROR_CODE CheckConf(IMPX& instance, const std::string& text, std::vector<ConfAdapter>& plan,
                          std::vector<PI::CObject>& objects) {
    CEnglishScope english;
    TLX_TRACE(TRC_PLUGIN_CALLS, "CheckConf: Before GetTopology ()");
    instance.GetTopology(objects, 0x4);
    TLX_TRACE(TRC_PLUGIN_CALLS, "CheckConf: After GetTopology ()");
    plan.clear();
    TLX::XML::xml_document document;
    // Text that is not a document would otherwise pass as an empty plan, and a restore that
    // restores nothing would answer success.
    if (!document.load_string(text.c_str())) {
        return PI::ERR_PARSE_ERROR;
    }
    ConfLogicalDrive* logicalDrive = nullptr;
    for (const TLX::XML::xpath_node& node : document.select_nodes("//*")) {
        const TLX::XML::xml_node element = node.node();
        const std::string name = element.name();
        if (std::string(element.parent().name()) == "Softwareadapter") {
            continue;
        }
        std::int32_t type = 0;
        ObjectTypeFromElementName(name, type);
        try {
            if (IsAdapterElement(type) && name != "Softwareadapter") {
                std::string uniqueId;
                Attribute(element, PI::PROP_UNIQUE_ID, uniqueId);
                PI::CObject* present = FindByUniqueId(objects, uniqueId, true);
                if (present == nullptr) {
                    return PI::ERR_CONFIGURATION_MISMATCH;
                }
                plan.push_back(ConfAdapter{uniqueId, present->GetID(), {}, {}});
                logicalDrive = nullptr;
            } else if (type == PI::OBJ_LOGICAL_DRIVE) {
                PI::_ERROR_CODE result = PI::ERR_SUCCESS;
                ConfLogicalDrive drive = ReadLogicalDrive(element, result);
                if (result != PI::ERR_SUCCESS) {
                    return result;
                }
                if (plan.empty()) {
                    continue;
                }
                plan.back().m_LogicalDrives.push_back(drive);
                logicalDrive = &plan.back().m_LogicalDrives.back();
            } else if (name == "Container") {
                if (logicalDrive != nullptr) {
                    logicalDrive->m_Containers.emplace_back();
                }
            } else if (name == "Drive") {
                std::string uniqueId;
                Attribute(element, PI::PROP_UNIQUE_ID, uniqueId);
                PI::CObject* present = FindByUniqueId(objects, uniqueId, false);
                if (present == nullptr) {
                    return PI::ERR_CONFIGURATION_MISMATCH;
                }
                if (logicalDrive != nullptr && !logicalDrive->m_Containers.empty()) {
                    logicalDrive->m_Containers.back().push_back({uniqueId, present->GetID()});
                }
            } else if (type == PI::OBJ_PHYSICAL_DRIVE) {
                ConfPhysicalDrive drive = ReadPhysicalDrive(element);
                PI::CObject* present = FindByUniqueId(objects, drive.m_UniqueID, false);
                if (present == nullptr) {
                    return PI::ERR_CONFIGURATION_MISMATCH;
                }
                std::uint64_t size = 0;
                if (PresentConfigurableSize(*present, size) && size != drive.m_ConfigurableSize) {
                    return PI::ERR_CONFIGURATION_MISMATCH;
                }
                drive.m_ID = present->GetID();
                if (!plan.empty()) {
                    plan.back().m_PhysicalDrives.push_back(drive);
                }
            }
        } catch (const std::exception&) {
            return PI::ERR_PARSE_ERROR;
        }
    }
    return PI::ERR_SUCCESS;
}

std::int32_t GetLDNumber(IMPX& instance, std::uint64_t objectId) {
    std::vector<PI::CObject> objects;
    TLX_TRACE(TRC_PLUGIN_CALLS, "GetLDNumber: Before GetTopology ()");
    instance.GetTopology(objects, 0x6);
    TLX_TRACE(TRC_PLUGIN_CALLS, "GetLDNumber: After GetTopology ()");
    PI::CObject* object = nullptr;
    if (IMPX_IMPL::FindObject(objectId, objects, object) != PI::ERR_SUCCESS) {
        return -1;
    }
    // Counting only the direct children would see an adapter whose drives hang below its
    // arrays as empty. Ids the copy lacks do not count.
    std::int32_t count = 0;
    for (std::uint64_t id : IMPX_IMPL::LogicalDrivesBelow(*object, objects)) {
        PI::CObject* drive = nullptr;
        if (IMPX_IMPL::FindObject(id, objects, drive) == PI::ERR_SUCCESS) {
            ++count;
        }
    }
    return count;
}

PI::_ERROR_CODE CheckRestoreConfiguration(IMPX& instance, const std::string& text,
                                          std::string& reason) {
    std::vector<ConfAdapter> plan;
    std::vector<PI::CObject> objects;
    const PI::_ERROR_CODE result = CheckConf(instance, text, plan, objects);
    return result != PI::ERR_SUCCESS ? result : CheckPlan(plan, objects, reason);
}

namespace {

// The adapter's number as its plugin reports it, for the texts of events.
std::string AdapterNumberText(const PI::CObject& adapter) {
    std::uint64_t number = 0;
    const PI::CProperty* property = adapter.FindProperty(PI::PROP_ADAPTER_NUMBER);
    if (property != nullptr && property->GetValue(number) == PI::ERR_SUCCESS) {
        return std::to_string(number);
    }
    return std::to_string(adapter.GetID() & 0xFFFFFFFFFFFFULL);
}

// An adapter the restore cleared, with the logical drives of the configuration that it made again
// on it and those it has not.
struct ClearedAdapter {
    const PI::CObject* adapter = nullptr;
    std::string uniqueId;
    std::vector<std::string> made;
    std::vector<std::string> missing;
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : ", ") + text;
    }
    return joined.empty() ? "none" : joined;
}

// What a failed restore left on an adapter it cleared: the drives made again and those not.
std::string LeftText(const ClearedAdapter& cleared) {
    return "Adapter '" + cleared.uniqueId +
           "' was cleared; logical drives made again: " + Joined(cleared.made) +
           "; not made again: " + Joined(cleared.missing) + ".";
}

// The adapters a failed restore left cleared: without this event the administrator learns only
// that the restore failed, not that logical drives are gone, nor which of them.
void ReportClearedAdapters(const std::vector<ClearedAdapter>& cleared, PI::_ERROR_CODE result) {
    std::vector<PI::CEvent> events;
    for (const ClearedAdapter& left : cleared) {
        PI::CEvent event = CoreEvent(PI::EVT_CLEAR_CONFIGURATION);
        event.SetID(left.adapter->GetID());
        event.SetSeverity(PI::SEVERITY_ERROR);
        event.SetPlaceHolder1(AdapterNumberText(*left.adapter));
        event.SetDetails(
            "The restore of the configuration failed after the adapter was cleared (error " +
            std::to_string(static_cast<int>(result)) + "). " + LeftText(left));
        events.push_back(event);
    }
    {
        TLX::Threading::CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "RestoreConfiguration()", "gEcb.m_EventsLock");
        for (const PI::CEvent& event : events) {
            IMPX_IMPL::PushEvent(event);
        }
    }
    gEcb.m_MPXEvent.Set();
}

PI::_ERROR_CODE RestorePlan(IMPX& instance, const std::string& text,
                            std::vector<ClearedAdapter>& cleared, std::vector<PI::CObject>& objects,
                            std::string& reason) {
    TLX_TRACE(TRC_PLUGINS, "ENTER RestoreConfiguration");
    std::vector<ConfAdapter> plan;
    PI::_ERROR_CODE result = CheckConf(instance, text, plan, objects);
    TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: After CheckConf ret = %d\n", result);
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    result = CheckPlan(plan, objects, reason);
    if (result != PI::ERR_SUCCESS) {
        TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: refused before any change: %s",
                  reason.c_str());
        return result;
    }
    std::int32_t seen = -1;
    for (const ConfAdapter& adapter : plan) {
        PI::CObject* object = nullptr;
        if (IMPX_IMPL::FindObject(adapter.m_ID, objects, object) != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: After FindObject (adp.m_ID, objects, "
                                   "object) ret != PI::ERR_SUCCESS\n");
            return PI::ERR_CONFIGURATION_MISMATCH;
        }
        if (FindOperation(*object, PI::OP_CREATE_LOGICAL_DRIVE) == nullptr) {
            continue;
        }
        seen = GetLDNumber(instance, adapter.m_ID);
        if (seen == 0) {
            continue;
        }
        const PI::COperation* clear = FindOperation(*object, PI::OP_CLEAR_CONFIGURATION);
        if (clear != nullptr) {
            PI::COperation operation = *clear;
            result = instance.ExecuteOperation(adapter.m_ID, operation);
        } else {
            result = PI::ERR_INVALID_OPERATION;
        }
        TLX_TRACE(TRC_PLUGINS,
                  "RestoreConfiguration: After HasOperation (object, PI::OP_CLEAR_CONFIGURATION, "
                  "op) ret = %d\n",
                  result);
        if (result != PI::ERR_SUCCESS) {
            const PI::COperation* all = FindOperation(*object, PI::OP_DELETE_ALL_LOGICAL_DRIVES);
            if (all == nullptr) {
                TLX_TRACE(TRC_PLUGINS,
                          "RestoreConfiguration: After HasOperation (object, "
                          "PI::OP_DELETE_ALL_LOGICAL_DRIVES, op)(not found) ret = "
                          "%d\n",
                          result);
                return PI::ERR_INVALID_OPERATION;
            }
            PI::COperation operation = *all;
            result = instance.ExecuteOperation(adapter.m_ID, operation);
            TLX_TRACE(TRC_PLUGINS,
                      "RestoreConfiguration: After HasOperation (object, "
                      "PI::OP_DELETE_ALL_LOGICAL_DRIVES, op) ret = %d\n",
                      result);
            if (result != PI::ERR_SUCCESS && result != PI::ERR_NO_LOGICALDRIVE_FOUND) {
                return result;
            }
        }
        ClearedAdapter left{object, adapter.m_UniqueID, {}, {}};
        for (const ConfLogicalDrive& drive : adapter.m_LogicalDrives) {
            left.missing.push_back(DriveText(drive, adapter));
        }
        cleared.push_back(left);
        seen = WaitForCount(instance, adapter.m_ID, seen, true);
    }

    TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: Number of Adapters = %d\n", plan.size());
    for (ConfAdapter adapter : plan) {
        PI::CObject* object = nullptr;
        if (IMPX_IMPL::FindObject(adapter.m_ID, objects, object) != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: After FindObject (adp.m_ID, objects, "
                                   "object)(not found) != PI::ERR_SUCCESS\n");
            return PI::ERR_CONFIGURATION_MISMATCH;
        }
        const PI::COperation* create = FindOperation(*object, PI::OP_CREATE_LOGICAL_DRIVE);
        if (create == nullptr) {
            continue;
        }
        const PI::COperation* levels = FindOperation(*object, PI::OP_GET_RAID_LEVEL_INFORMATION);
        if (levels == nullptr) {
            TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: After HasOperation (object, "
                                   "PI::OP_GET_RAID_LEVEL_INFORMATION, lev)(not found) != "
                                   "PI::ERR_SUCCESS\n");
            return PI::ERR_INVALID_OPERATION;
        }
        TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: Number of LogicalDrives for adp = %d\n",
                  adapter.m_LogicalDrives.size());
        std::stable_sort(adapter.m_LogicalDrives.begin(), adapter.m_LogicalDrives.end(),
                         [](const ConfLogicalDrive& a, const ConfLogicalDrive& b) {
                             return a.m_Number < b.m_Number;
                         });
        for (const ConfLogicalDrive& record : adapter.m_LogicalDrives) {
            PI::COperation operation = *create;
            PI::CLogicalDrive drive;
            auto level =
                std::find_if(levels->GetLevels().begin(), levels->GetLevels().end(),
                             [&](const PI::CLevel& l) { return l.GetID() == record.m_RaidLevel; });
            if (level == levels->GetLevels().end()) {
                TLX_TRACE(TRC_PLUGINS, "RestoreConfiguration: level = NULL "
                                       "PI::ERR_CONFIGURATION_MISMATCH\n");
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            PI::CLevel chosen = *level;
            drive.SetRAIDLevel(record.m_RaidLevel);
            if (record.m_StripeSize > 0) {
                drive.SetStripeSize(record.m_StripeSize);
            }
            // The record's size is counted in blocks; a plugin that takes a size reads its unit.
            drive.SetSize(record.m_Size);
            drive.SetUnits(PI::UNITS_BLOCK);
            drive.GetContainers().clear();
            for (const auto& members : record.m_Containers) {
                PI::CContainer container;
                for (const ConfDrive& member : members) {
                    container.AddDrive(PI::CDrive(member.m_ID));
                }
                drive.GetContainers().push_back(container);
            }
            std::vector<PI::CProperty>& parameters = operation.GetProperties();
            for (PI::CProperty& property : chosen.GetProperties()) {
                if (property.GetID() == PI::PROP_NAME && !record.m_Name.empty()) {
                    property.SetValue(record.m_Name);
                    PI::CProperty name(PI::PROP_NAME, true);
                    name.SetType(PI::TYPE_STRING);
                    name.SetValue(record.m_Name);
                    parameters.push_back(name);
                }
            }
            const std::pair<std::int32_t, std::int32_t> modes[] = {
                {PI::PROP_READ_MODE, record.m_ReadMode},
                {PI::PROP_WRITE_MODE, record.m_WriteMode},
                {PI::PROP_CACHE_MODE, record.m_CacheMode}};
            for (const auto& [id, mode] : modes) {
                for (PI::CProperty& property : parameters) {
                    int value = 0;
                    std::vector<int> choices;
                    if (mode > 0 && property.GetID() == id &&
                        property.GetValue(value, choices) == PI::ERR_SUCCESS) {
                        property.SetValue(static_cast<int>(mode), choices);
                    }
                }
            }
            if (const PI::CProperty* init = [&]() -> const PI::CProperty* {
                    for (const PI::CProperty& p : chosen.GetProperties()) {
                        if (p.GetID() == PI::PROP_INIT_MODE) {
                            return &p;
                        }
                    }
                    return nullptr;
                }()) {
                int value = 0;
                std::vector<int> choices;
                if (init->GetValue(value, choices) == PI::ERR_SUCCESS &&
                    std::find(choices.begin(), choices.end(), PI::VAL_NO_INIT) != choices.end()) {
                    PI::CProperty noInit = *init;
                    noInit.SetValue(static_cast<int>(PI::VAL_NO_INIT), choices);
                    parameters.push_back(noInit);
                }
            }
            operation.GetLogicalDrives().assign(1, drive);
            TLX_TRACE(TRC_PLUGINS,
                      "RestoreConfiguration: Now AddLogicalDrive for Adapters[i] LDno = %d\n",
                      seen);
            result = instance.ExecuteOperation(adapter.m_ID, operation);
            TLX_TRACE(TRC_PLUGINS,
                      "RestoreConfiguration: After ExecuteOperation (adp.m_ID, "
                      "operation)(operation.GetLogicalDrives ().push_back) ret = %d\n",
                      result);
            if (result != PI::ERR_SUCCESS) {
                return result;
            }
            for (ClearedAdapter& left : cleared) {
                const std::string made = DriveText(record, adapter);
                if (left.adapter->GetID() == adapter.m_ID) {
                    std::erase(left.missing, made);
                    left.made.push_back(made);
                }
            }
            seen = WaitForCount(instance, adapter.m_ID, seen, false);
        }
    }

    for (const ConfAdapter& adapter : plan) {
        for (const ConfPhysicalDrive& record : adapter.m_PhysicalDrives) {
            if (record.m_HotSpare == 0) {
                continue;
            }
            PI::CObject* object = nullptr;
            if (IMPX_IMPL::FindObject(record.m_ID, objects, object) != PI::ERR_SUCCESS) {
                return PI::ERR_CONFIGURATION_MISMATCH;
            }
            const PI::COperation* spare =
                FindOperation(*object, record.m_HotSpare == 1 ? PI::OP_CREATE_GLOBAL_HOTSPARE
                                                              : PI::OP_CREATE_DEDICATED_HOTSPARE);
            if (spare == nullptr) {
                return PI::ERR_INVALID_OPERATION;
            }
            PI::COperation operation = *spare;
            if (record.m_HotSpare == 1) {
                result = instance.ExecuteOperation(record.m_ID, operation);
                if (result != PI::ERR_SUCCESS) {
                    return result;
                }
                continue;
            }
            for (std::uint64_t guarded : record.m_Guarded) {
                if (operation.GetProperties().empty()) {
                    PI::CProperty number(PI::PROP_LOGICAL_DRIVE_NUMBER, true);
                    number.SetType(PI::TYPE_LONG);
                    operation.GetProperties().push_back(number);
                }
                operation.GetProperties().front().SetValue(guarded);
                result = instance.ExecuteOperation(record.m_ID, operation);
                if (result != PI::ERR_SUCCESS) {
                    return result;
                }
            }
        }
    }
    TLX_TRACE(TRC_PLUGINS, "END RestoreConfiguration");
    return result;
}

} // namespace

PI::_ERROR_CODE RestoreConfiguration(IMPX& instance, const std::string& text, std::string& reason) {
    std::vector<ClearedAdapter> cleared;
    std::vector<PI::CObject> objects;
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    {
        // A clearing is undone by nothing: once an adapter's drives are gone, its plugin finishes
        // the creates that follow however slow its vendor layer, with no scan of its own and no
        // other client's change between them.
        const PI::COperationSteps steps;
        result = RestorePlan(instance, text, cleared, objects, reason);
    }
    if (result != PI::ERR_SUCCESS && result != PI::ERR_NO_LOGICALDRIVE_FOUND && !cleared.empty()) {
        for (const ClearedAdapter& left : cleared) {
            reason += (reason.empty() ? "" : " ") + LeftText(left);
        }
        ReportClearedAdapters(cleared, result);
    }
    return result;
}

} // namespace MPX
