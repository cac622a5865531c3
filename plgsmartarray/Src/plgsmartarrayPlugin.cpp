// The plugin object (identity, poll interval, GET_EVENTS, its database row) and the routing of
// the object commands to the handlers of each kind.
#include "plgsmartarray.h"

#include "plgsmartarrayDatabase.h"

#include "TlxTrace.h"

#include <algorithm>
#include <string>

namespace NAMESPACE_plgsmartarray {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Microsemi Corporation";
constexpr int MIN_POLL_INTERVAL = 2;
constexpr int MAX_POLL_INTERVAL = 255;

constexpr PI::_OPERATION_DESCRIPTION PLUGIN_OPERATIONS[] = {
    {PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1},
};

std::string PluginUniqueID() {
    return PI::PluginUniqueID(MODULE_ID);
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t helpPath) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetHelpPathID(helpPath);
    return property;
}

} // namespace

std::string CVeltranePlugin::GetPluginName() const {
    return PLUGIN_NAME;
}

void CVeltranePlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.uniqueId = PluginUniqueID();
    record.name = PLUGIN_NAME;
    record.version = PLUGIN_VERSION;
    record.vendor = PLUGIN_VENDOR;
    record.pollInterval = static_cast<int>(m_PollInterval.load());
    record.settableProperties =
        R"({"settableProperties":[{"name":"pollinterval","formatStr":"<int32>[2..255, 1]"}]})";
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                                     std::int32_t which) const {
    properties.clear();
    const auto wanted = [which](std::int32_t id) { return which == 1 || which == id; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        properties.push_back(Text(PI::PROP_UNIQUE_ID, PluginUniqueID(), PI::NO_HELPPATH));
    }
    if (wanted(PI::PROP_NAME)) {
        properties.push_back(Text(PI::PROP_NAME, PLUGIN_NAME, 23334));
    }
    if (wanted(PI::PROP_VERSION)) {
        properties.push_back(Text(PI::PROP_VERSION, PLUGIN_VERSION, 23339));
    }
    if (wanted(PI::PROP_VENDOR)) {
        properties.push_back(Text(PI::PROP_VENDOR, PLUGIN_VENDOR, 23338));
    }
    if (wanted(PI::PROP_POLL_INTERVAL)) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(static_cast<int>(m_Plugin.m_PollInterval.load()), MIN_POLL_INTERVAL,
                          MAX_POLL_INTERVAL, 1);
        property.SetUnits(PI::UNITS_SECOND);
        property.SetHelpPathID(23335);
        properties.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

// The value is held to the range the property carries and then to 2 to 255, the range the
// worker's wait and the settings file take.
PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    if (property.GetID() != PI::PROP_POLL_INTERVAL) {
        return PI::ERR_INVALID_PROPERTY;
    }
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS) {
        return PI::ERR_INVALID_PROPERTY_TYPE;
    }
    if (value < minimum) {
        value = minimum;
    }
    if (value > maximum) {
        value = maximum;
    }
    value = std::clamp(value, MIN_POLL_INTERVAL, MAX_POLL_INTERVAL);
    m_Plugin.m_PollInterval = static_cast<std::uint32_t>(value);
    m_Plugin.IncrementChangeCount();
    const PI::_ERROR_CODE written =
        m_ConfigFile.WriteKeyValue("PollInterval", std::to_string(value), -1, -1);
    m_PrivateEvent.Set();
    return written;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result =
        operation.GetID() == PI::OP_GET_EVENTS ? GetEvents(operation) : PI::ERR_INVALID_OPERATION;
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetEvents(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetEvents()");
    operation.GetEvents().clear();
    TLX::Threading::CSyncGuard guard;
    TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait(INFINITE)");
    if (m_EventsLock.Wait(guard, TLX::WAIT_FOREVER) == 1) {
        TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait(INFINITE)");
        const std::lock_guard processed(m_ProcessedEventLock);
        operation.SetEvents(m_Events);
        m_Events.clear();
        TLX_TRACE(TRC_ENTRY, "LEAVE GetEvents() -> %d", 0);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::BuildProperties(const CIndexEntry* entry,
                                                 std::vector<PI::CProperty>& out,
                                                 std::int32_t which) {
    out.clear();
    if (entry == nullptr) {
        return GetPluginProperties(out, which);
    }
    switch (entry->type) {
    case PI::OBJ_SAS_ADAPTER:
    case PI::OBJ_SATA_ADAPTER:
        return GetAdapterProperties(m_Adapters[entry->position], out, which);
    case PI::OBJ_SAS_PORT:
    case PI::OBJ_SATA_PORT:
        return GetPortProperties(m_Ports[entry->position], out, which);
    case PI::OBJ_ARRAY:
        return GetArrayProperties(m_Arrays[entry->position], out, which);
    case PI::OBJ_LOGICAL_DRIVE:
        return GetLogicalDriveProperties(m_LogicalDrives[entry->position], out, which);
    case PI::OBJ_PHYSICAL_DRIVE:
        return GetPhysicalDriveProperties(m_PhysicalDrives[entry->position], out, which);
    case PI::OBJ_ENCLOSURE:
        return GetEnclosureProperties(m_Enclosures[entry->position], out, which);
    default:
        return PI::ERR_INVALID_OBJECT_ID;
    }
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperties(std::uint64_t objectId,
                                               std::vector<PI::CProperty>& properties) {
    TLX_TRACE(TRC_DETAIL, "GetProperties(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    const CIndexEntry* entry = objectId == m_Plugin.GetID() ? nullptr : Find(objectId);
    if (entry != nullptr && (entry->type == PI::OBJ_SAS_PORT || entry->type == PI::OBJ_SATA_PORT ||
                             entry->type == PI::OBJ_ENCLOSURE)) {
        // Ports and enclosures answer single properties only.
        return PI::ERR_GENERAL;
    }
    const PI::_ERROR_CODE result = BuildProperties(entry, properties, 1);
    return result == PI::ERR_SUCCESS && properties.empty() ? PI::ERR_GENERAL : result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperty(std::uint64_t objectId, PI::CProperty& property) {
    TLX_TRACE(TRC_DETAIL, "GetProperty(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    const CIndexEntry* entry = objectId == m_Plugin.GetID() ? nullptr : Find(objectId);
    if (entry != nullptr && entry->type == PI::OBJ_ENCLOSURE) {
        return PI::ERR_GENERAL;
    }
    PI::CObject* object = entry == nullptr ? &m_Plugin : ObjectAt(*entry);
    object->IncrementChangeCount();
    std::vector<PI::CProperty> list;
    if (BuildProperties(entry, list, property.GetID()) != PI::ERR_SUCCESS || list.empty()) {
        return PI::ERR_GENERAL;
    }
    property = list.front();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetProperty(std::uint64_t objectId,
                                             const PI::CProperty& property) {
    TLX_TRACE(TRC_DETAIL, "SetProperty(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    if (objectId == m_Plugin.GetID()) {
        return SetPluginProperty(property);
    }
    const CIndexEntry* entry = Find(objectId);
    if (entry == nullptr) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    if (entry->type == PI::OBJ_SAS_ADAPTER || entry->type == PI::OBJ_SATA_ADAPTER) {
        return SetAdapterProperty(m_Adapters[entry->position], property);
    }
    if (entry->type == PI::OBJ_LOGICAL_DRIVE) {
        return SetLogicalDriveProperty(m_LogicalDrives[entry->position], property);
    }
    if (entry->type == PI::OBJ_ARRAY) {
        return SetArrayProperty(m_Arrays[entry->position], property);
    }
    return PI::ERR_INVALID_PROPERTY;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetOperations(std::uint64_t objectId,
                                               std::vector<PI::COperation>& operations) {
    TLX_TRACE(TRC_DETAIL, "GetOperations(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    operations.clear();
    if (objectId == m_Plugin.GetID()) {
        operations = PI::OperationList(PLUGIN_OPERATIONS);
        return PI::ERR_SUCCESS;
    }
    const CIndexEntry* entry = Find(objectId);
    if (entry != nullptr &&
        (entry->type == PI::OBJ_SAS_ADAPTER || entry->type == PI::OBJ_SATA_ADAPTER)) {
        operations = AdapterOperations();
    } else if (entry != nullptr && entry->type == PI::OBJ_ARRAY) {
        operations = ArrayOperations();
    } else if (entry != nullptr && entry->type == PI::OBJ_LOGICAL_DRIVE) {
        operations = LogicalDriveOperations();
    } else if (entry != nullptr && entry->type == PI::OBJ_PHYSICAL_DRIVE) {
        operations = PhysicalDriveOperations();
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_DETAIL, "CheckOperation(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    if (objectId == m_Plugin.GetID()) {
        return m_Plugin.GetLocked() ? PI::ERR_PLUGIN_BUSY : PI::ERR_SUCCESS;
    }
    const CIndexEntry* entry = Find(objectId);
    const PI::CObject* object = ObjectAt(*entry);
    switch (entry->type) {
    case PI::OBJ_SAS_ADAPTER:
    case PI::OBJ_SATA_ADAPTER:
        if (object->GetLocked()) {
            return PI::ERR_ADAPTER_BUSY;
        }
        return CheckAdapterOperation(m_Adapters[entry->position], operation);
    case PI::OBJ_LOGICAL_DRIVE:
        return object->GetLocked() ? PI::ERR_LOGICALDRIVE_BUSY : PI::ERR_SUCCESS;
    case PI::OBJ_ARRAY:
        return CheckArrayOperation(m_Arrays[entry->position], operation);
    case PI::OBJ_PHYSICAL_DRIVE:
        if (object->GetLocked()) {
            return PI::ERR_PHYSICALDRIVE_BUSY;
        }
        return CheckPhysicalDriveOperation(m_PhysicalDrives[entry->position], operation);
    default:
        return PI::ERR_INVALID_OPERATION;
    }
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteOperation(std::uint64_t objectId,
                                                  PI::COperation& operation) {
    TLX_TRACE(TRC_DETAIL, "ExecuteOperation(%x)", objectId);
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    if (objectId == m_Plugin.GetID()) {
        return ExecutePluginOperation(operation);
    }
    const CIndexEntry* entry = Find(objectId);
    if (entry->type == PI::OBJ_SAS_ADAPTER || entry->type == PI::OBJ_SATA_ADAPTER) {
        return ExecuteAdapterOperation(m_Adapters[entry->position], operation);
    }
    if (entry->type == PI::OBJ_ARRAY) {
        return ExecuteArrayOperation(m_Arrays[entry->position], operation);
    }
    if (entry->type == PI::OBJ_LOGICAL_DRIVE) {
        return ExecuteLogicalDriveOperation(m_LogicalDrives[entry->position], operation);
    }
    if (entry->type == PI::OBJ_PHYSICAL_DRIVE) {
        return ExecutePhysicalDriveOperation(m_PhysicalDrives[entry->position], operation);
    }
    return PI::ERR_INVALID_OPERATION;
}

} // namespace NAMESPACE_plgsmartarray
