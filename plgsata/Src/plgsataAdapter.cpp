// The AHCI adapter's properties and its row of table Adapter.
#include "plgsataAdapter.h"

#include "plgsataModule.h"

#include "PropertyValueNameMap.h"
#include "Storage.h"
#include "TlxTrace.h"

namespace NAMESPACE_plgsata {

namespace {

// Title ids of the message catalogue that label the number properties.
enum : std::int32_t {
    TITLE_ID = 35023,
    TITLE_SEGMENT = 35039,
    TITLE_BUS = 35016,
    TITLE_DEVICE = 35020,
    TITLE_FUNCTION = 35022,
};

// The adapter's property rows, in the order of its property list.
constexpr PI::_PROPERTY_DESCRIPTION ADAPTER_PROPERTIES[] = {
    {PI::PROP_NAME, 23081, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PRODUCT, 23102, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_ADAPTER_NUMBER, 23003, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_STATUS, 23127, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_PCI_SEGMENT, 23134, 1, 1, 9, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_BUS, 23132, 1, 1, 9, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_DEVICE, 23133, 1, 1, 9, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_FUNCTION, 23135, 1, 1, 9, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_DRIVER_NAME, 23041, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_DRIVER_VERSION, 23042, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
};

std::int32_t StatusIcon(std::int32_t status) {
    switch (status) {
    case PI::VAL_FAILED:
        return 24001;
    case PI::VAL_WARNING:
        return 24002;
    default:
        return 24000;
    }
}

auto UpdateKey(const CAHCIAdapter& adapter) {
    using RaidDataModels::Adapter;
    return DatabaseORM::is_equal(&Adapter::hostname, std::string(LOCALHOST)) &&
           DatabaseORM::is_equal(&Adapter::globalAdapterNumber, adapter.m_GlobalAdapterNumber);
}

} // namespace

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

void GetAdapterProperties(const CAHCIAdapter& adapter, std::vector<PI::CProperty>& properties,
                          std::int32_t propertyId) {
    TLX_TRACE(TRACE_ENTRY, "ENTER GetAdapterProperties (%d)", adapter.m_AdapterNumber);
    properties.clear();
    const std::vector<int> statusChoices = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED};
    for (const PI::_PROPERTY_DESCRIPTION& row : ADAPTER_PROPERTIES) {
        if (propertyId != 1 && propertyId != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(adapter.m_Name);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(adapter.m_Product);
            break;
        case PI::PROP_ADAPTER_NUMBER:
            property.SetValue(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(adapter.m_AdapterNumber)));
            property.SetNlsID(TITLE_ID);
            break;
        case PI::PROP_STATUS:
            property.SetValue(adapter.m_Status, statusChoices);
            property.SetIconPathID(StatusIcon(adapter.m_Status));
            break;
        case PI::PROP_PCI_SEGMENT:
            property.SetValue(adapter.m_PCISegment);
            property.SetNlsID(TITLE_SEGMENT);
            break;
        case PI::PROP_PCI_BUS:
            property.SetValue(adapter.m_PCIBus);
            property.SetNlsID(TITLE_BUS);
            break;
        case PI::PROP_PCI_DEVICE:
            property.SetValue(adapter.m_PCIDevice);
            property.SetNlsID(TITLE_DEVICE);
            break;
        case PI::PROP_PCI_FUNCTION:
            property.SetValue(adapter.m_PCIFunction);
            property.SetNlsID(TITLE_FUNCTION);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(adapter.m_UniqueID);
            break;
        case PI::PROP_DRIVER_NAME:
            if (adapter.m_DriverName.empty()) {
                continue;
            }
            property.SetValue(adapter.m_DriverName);
            break;
        case PI::PROP_DRIVER_VERSION:
            if (adapter.m_DriverVersion.empty()) {
                continue;
            }
            property.SetValue(adapter.m_DriverVersion);
            break;
        default:
            break;
        }
        properties.push_back(property);
    }
    TLX_TRACE(TRACE_ENTRY, "LEAVE GetAdapterProperties -> %d", 0);
}

void SetDatabaseObjectProperties(RaidDataModels::Adapter& record, const CAHCIAdapter& adapter) {
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(adapter.GetID());
    record.globalAdapterNumber = adapter.m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.maxDriveCount = 0;
    record.name = AHCI_DATABASE_NAME;
    record.vendor = AHCI_VENDOR;
    record.status = ValueName(adapter.m_Status);
    record.product = adapter.m_Product;
    record.uniqueId = adapter.m_UniqueID;
    // The number its property shows, which REST reads from the row.
    record.adapterNumber = adapter.m_AdapterNumber;
    if (!adapter.m_DriverName.empty()) {
        record.driverName = adapter.m_DriverName;
    }
    if (!adapter.m_DriverVersion.empty()) {
        record.driverVersion = adapter.m_DriverVersion;
    }
}

PI::_ERROR_CODE InsertObjectToDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIAdapter& adapter) {
    try {
        RaidDataModels::Adapter record;
        SetDatabaseObjectProperties(record, adapter);
        storage.insert(record);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE, "Exception thrown during inserting Adapter (%s) (%d) to db. (%s)",
                  adapter.m_Name, adapter.m_GlobalAdapterNumber, error.what());
        return PI::ERR_GENERAL;
    }
    TLX_TRACE(TRACE_DATABASE, "Adapter (%s) (%d) inserted to db.", adapter.m_Name,
              adapter.m_GlobalAdapterNumber);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE UpdateObjectInDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIAdapter& adapter) {
    try {
        const auto rows = storage.getAll<RaidDataModels::Adapter>(UpdateKey(adapter));
        if (rows.empty()) {
            return PI::ERR_SUCCESS;
        }
        RaidDataModels::Adapter record;
        SetDatabaseObjectProperties(record, adapter);
        record.id = rows.front().id;
        storage.update(record);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Exception thrown during updating Adapter (%s) (%d) entry in db. (%s)",
                  adapter.m_Name, adapter.m_GlobalAdapterNumber, error.what());
        return PI::ERR_GENERAL;
    }
    TLX_TRACE(TRACE_DATABASE, "Adapter (%s) (%d) entry updated in db.", adapter.m_Name,
              adapter.m_GlobalAdapterNumber);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE DeleteAdapterRows(DatabaseORM::storage_t& storage) {
    using RaidDataModels::Adapter;
    try {
        storage.remove<Adapter>(
            DatabaseORM::is_equal(&Adapter::hostname, std::string(LOCALHOST)) &&
            DatabaseORM::is_equal(&Adapter::product, std::string(AHCI_PRODUCT)));
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE, "Exception thrown during removing AHCI adapter from db. (%s)",
                  error.what());
        return PI::ERR_GENERAL;
    }
    TLX_TRACE(TRACE_DATABASE, "AHCI adapter removed from db.");
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsata
