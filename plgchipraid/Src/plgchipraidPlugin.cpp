// The plugin object: identity, the poll interval (its one settable property), GET_EVENTS and the
// plugin's database row.
#include "plgchipraid.h"

#include "plgchipraidDatabase.h"

#include "TlxTrace.h"

#include <string>

namespace NAMESPACE_plgchipraid {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Marvell";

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
    record.pollInterval = static_cast<std::int32_t>(m_PollInterval.Seconds());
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
        properties.push_back(m_Plugin.m_PollInterval.Property());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_Plugin.m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { m_Database->UpdatePluginInDatabase(m_Plugin); },
        m_PrivateEvent);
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
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    m_Database->UpdatePluginInDatabase(m_Plugin);
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

} // namespace NAMESPACE_plgchipraid
