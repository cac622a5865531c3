// The plugin object: identity, the poll interval (its one settable property), GET_EVENTS and the
// plugin's database row.
#include "plgiomem.h"

#include "plgiomemDatabase.h"

#include "TlxTrace.h"

#include <algorithm>
#include <string>

namespace NAMESPACE_plgiomem {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "SanDisk Corporation";
constexpr const char* LIBRARY_VERSION = "3.16.0";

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

void CFusionIOPlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.apiVersion = LIBRARY_VERSION;
    record.internalId = static_cast<std::int64_t>(GetID());
    record.name = PLUGIN_NAME;
    record.pollInterval = static_cast<int>(m_PollInterval.Seconds());
    record.uniqueId = PluginUniqueID();
    record.vendor = PLUGIN_VENDOR;
    record.version = PLUGIN_VERSION;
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
    if (wanted(PI::PROP_VENDOR_API_VERSION)) {
        PI::CProperty property = Text(PI::PROP_VENDOR_API_VERSION, LIBRARY_VERSION, 23339);
        property.SetNlsID(PI::PROP_VERSION);
        properties.push_back(property);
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
    for (const PI::_OPERATION_DESCRIPTION& row : PLUGIN_OPERATIONS) {
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

} // namespace NAMESPACE_plgiomem
