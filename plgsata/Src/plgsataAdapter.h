// The AHCI adapter: the kernel's AHCI driver shown as one software adapter, under which every
// disk of every AHCI controller hangs. The scan builds it afresh each time; its id and change
// count are carried over from the adapter of the previous scan with the same adapter number.
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace NAMESPACE_plgsata {

// The fixed identity of the AHCI driver as an adapter.
inline constexpr const char* AHCI_PRODUCT = "Advanced Host Controller Interface";
inline constexpr const char* AHCI_DATABASE_NAME = "Windows Advanced Host Controller Interface";
inline constexpr const char* AHCI_VENDOR = "Microsoft Corporation";

class CAHCIAdapter : public PI::CObject {
public:
    CAHCIAdapter() { SetType(PI::OBJ_SOFT_ADAPTER); }

    // Whether anything a client sees of the adapter differs.
    bool operator==(const CAHCIAdapter& other) const = default;

    std::int32_t m_AdapterNumber = -1;
    std::int32_t m_GlobalAdapterNumber = -1;
    std::string m_Product;
    std::string m_Name;
    std::string m_UniqueID;
    std::string m_DriverName;
    std::string m_DriverVersion;
    std::uint64_t m_PCISegment = 0;
    std::uint64_t m_PCIBus = 0;
    std::uint64_t m_PCIDevice = 0;
    std::uint64_t m_PCIFunction = 0;
    std::int32_t m_Status = PI::VAL_OK;
};

// The adapter's properties in their fixed order; id 1 asks for all, any other id for that one.
void GetAdapterProperties(const CAHCIAdapter& adapter, std::vector<PI::CProperty>& properties,
                          std::int32_t propertyId);

// The adapter's row of table Adapter.
void SetDatabaseObjectProperties(RaidDataModels::Adapter& record, const CAHCIAdapter& adapter);
PI::_ERROR_CODE InsertObjectToDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIAdapter& adapter);
// Rewrites the stored row; a row that is not there is left absent.
PI::_ERROR_CODE UpdateObjectInDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIAdapter& adapter);
// Deletes every AHCI adapter row of this host.
PI::_ERROR_CODE DeleteAdapterRows(DatabaseORM::storage_t& storage);

// The name of a property value as the database stores it; empty for a value the table lacks.
std::string ValueName(std::int32_t value);

} // namespace NAMESPACE_plgsata
