// The plugin object: identity, the poll interval (its one settable property), GET_EVENTS, and the
// plugin's and drives' rows in the object database.
#include "plgflash.h"

#include "plgflashDatabase.h"
#include "plgflashModule.h"

#include "TlxTrace.h"

#include <cstdio>
#include <string>

namespace NAMESPACE_plgflash {

namespace {

constexpr unsigned INFINITE = 0xFFFFFFFF;
constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Duvuz, Inc.";
// Stored as it stands, with every inner quote doubled.
constexpr const char* SETTABLE_PROPERTIES =
    R"({""settableProperties"":[{""name"":""pollinterval"",""formatStr"":""<int32>[2..255, 1]""}]})";

std::string PluginUniqueId() {
    return "Plugin:ID=" + std::to_string(PLGFLASH_MODULE_ID);
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t helpPath) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetHelpPathID(helpPath);
    return property;
}

} // namespace

void CPluginRow::SetDatabasePluginProperties(RaidDataModels::Plugin& record) {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(objectId);
    record.uniqueId = PluginUniqueId();
    record.name = PLUGIN_NAME;
    record.version = PLUGIN_VERSION;
    record.vendor = PLUGIN_VENDOR;
    record.settableProperties = SETTABLE_PROPERTIES;
    record.pollInterval = static_cast<int>(pollInterval < 2     ? 2
                                           : pollInterval > 255 ? 255
                                                                : pollInterval);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::int32_t selector,
                                                     std::vector<PI::CProperty>& properties) {
    properties.clear();
    const auto wanted = [selector](std::int32_t id) { return selector == 1 || selector == id; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        PI::CProperty property = Text(PI::PROP_UNIQUE_ID, PluginUniqueId(), PI::NO_HELPPATH);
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
        properties.push_back(m_PollInterval.Property());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { UpdatePluginInDatabase(); }, m_PrivateEvent);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginOperations(std::vector<PI::COperation>& operations) {
    operations.clear();
    operations.emplace_back(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    UpdatePluginInDatabase();
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::InsertPluginToDatabase() {
    CPluginRow row{m_Plugin.GetID(), m_PollInterval.Seconds()};
    return static_cast<PI::_ERROR_CODE>(m_Database->InsertPluginToDatabase(row));
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdatePluginInDatabase() {
    CPluginRow row{m_Plugin.GetID(), m_PollInterval.Seconds()};
    return static_cast<PI::_ERROR_CODE>(m_Database->UpdatePluginInDatabase(row));
}

const CNVMeAdapter* IPLUGINAPI_IMPL::AdapterOf(const CNVMePhysicalDrive& drive) const {
    for (const CNVMeAdapter& adapter : m_Adapters) {
        if (adapter.m_SerialNumber == drive.m_SerialNumber) {
            return &adapter;
        }
    }
    return nullptr;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::InsertDriveToDatabase(CNVMePhysicalDrive& drive) {
    const CNVMeAdapter* adapter = AdapterOf(drive);
    if (adapter == nullptr) {
        return PI::ERR_SUCCESS;
    }
    drive.m_GlobalAdapterNumber = adapter->m_GlobalAdapterNumber;
    CDriveRow row{&drive, adapter};
    return static_cast<PI::_ERROR_CODE>(m_Database->InsertPDToDatabase(row));
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateDriveInDatabase(CNVMePhysicalDrive& drive) {
    if (m_Adapters.empty()) {
        return PI::ERR_SUCCESS;
    }
    CDriveRow row{&drive, AdapterOf(drive)};
    return static_cast<PI::_ERROR_CODE>(m_Database->UpdatePDInDatabase(row));
}

void CDatabase::KeepPartitions(const CNVMePhysicalDrive& drive) {
    if (drive.m_DiskName.empty()) {
        return;
    }
    try {
        PartitionRows::Keep(*storage, drive.m_GlobalAdapterNumber, drive.UniqueId(),
                            PartitionRows::OfDisk(drive.m_DiskName));
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRC_DATABASE,
                  "Storage query exception thrown during updating the partitions of "
                  "PD (%s) in db. (%s)",
                  drive.m_Name, error.what());
    }
}

} // namespace NAMESPACE_plgflash
