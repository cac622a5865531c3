// The plugin object: identity, the poll interval (its one settable property), GET_EVENTS and the
// plugin's database row.
#include "plgchipraid.h"

#include "plgchipraidDatabase.h"

#include "TlxTrace.h"

#include <algorithm>
#include <string>

namespace NAMESPACE_plgchipraid {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Marvell";
constexpr std::int32_t MIN_POLL_INTERVAL = 2;
constexpr std::int32_t MAX_POLL_INTERVAL = 255;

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

void CMarvellPlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.name = PLUGIN_NAME;
    record.uniqueId = PluginUniqueID();
    record.vendor = PLUGIN_VENDOR;
    record.version = PLUGIN_VERSION;
    record.pollInterval =
        std::clamp<std::int32_t>(m_PollInterval, MIN_POLL_INTERVAL, MAX_POLL_INTERVAL);
    record.settableProperties = PI::POLL_INTERVAL_SETTABLE_PROPERTIES;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                                     std::int32_t id) const {
    properties.clear();
    const auto wanted = [id](std::int32_t property) { return id == 1 || id == property; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        PI::CProperty property = Text(PI::PROP_UNIQUE_ID, PluginUniqueID(), PI::NO_HELPPATH);
        property.SetSupportedClients(0);
        properties.push_back(property);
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
        property.SetValue(static_cast<int>(m_Plugin.m_PollInterval), MIN_POLL_INTERVAL,
                          MAX_POLL_INTERVAL, 1);
        property.SetUnits(PI::UNITS_SECOND);
        property.SetHelpPathID(23335);
        properties.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

// The value is brought into the range the caller's property states and then into 2 to 255: a
// client's own range must not carry the worker below one wait of two seconds (a range from 0
// would let it scan without pause) or beyond what the settings file takes back.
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
    value = std::min(std::max(value, minimum), maximum);
    value = std::clamp(value, MIN_POLL_INTERVAL, MAX_POLL_INTERVAL);
    m_Plugin.m_PollInterval = value;
    m_Plugin.IncrementChangeCount();
    // The row shows the interval in use at once: a client that was told done reads it back.
    m_Database->UpdatePluginInDatabase(m_Plugin);
    const PI::_ERROR_CODE written =
        m_ConfigFile.WriteKeyValue("PollInterval", std::to_string(value), -1, -1);
    m_PrivateEvent.Set();
    return written;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetPluginOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    operations.push_back(
        PI::CPluginHelper::GenerateCOperation({PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1}));
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result =
        operation.GetID() == PI::OP_GET_EVENTS ? GetEvents(operation) : PI::ERR_INVALID_OPERATION;
    m_Database->UpdatePluginInDatabase(m_Plugin);
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetEvents(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetEvents()");
    operation.GetEvents().clear();
    TLX::Threading::CSyncGuard guard;
    TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
    if (m_EventsLock.Wait(guard, TLX::WAIT_FOREVER) == 1) {
        TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait (sg)");
        operation.SetEvents(m_Events);
        m_Events.clear();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetEvents() -> %d", 0);
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgchipraid
