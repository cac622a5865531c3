// A PCIe SSD as the one physical drive below its adapter: sizes, block size, temperature and an
// availability that follows the adapter's status; its properties, the format it does not offer,
// the event of a changed format and its database row, which also carries the adapter's health.
#pragma once

#include "plgdcssdAdapter.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgdcssd {

class CDuvuzSSDPhysicalDrive : public PI::CObject {
public:
    CDuvuzSSDPhysicalDrive() = default;
    CDuvuzSSDPhysicalDrive(const CDuvuzSSDPhysicalDrive&) = default;
    CDuvuzSSDPhysicalDrive& operator=(const CDuvuzSSDPhysicalDrive&) = default;
    ~CDuvuzSSDPhysicalDrive() override;

    // The fields a drive record and its adapter give; the scan adds the ids and numbers.
    static CDuvuzSSDPhysicalDrive FromRecord(const CMDEMU_DRIVE_INFO& record,
                                             const CDuvuzSSDAdapter& adapter);

    // The object part, the numbers, texts, status, block size, sizes and temperature.
    bool operator==(const CDuvuzSSDPhysicalDrive& other) const;

    // Called on the stored drive with the newly scanned one: a new formatted size or block size
    // raises EVT_PD_FORMAT_CHANGED; the change is counted.
    void Update(const CDuvuzSSDPhysicalDrive& fresh, const CDuvuzSSDAdapter& adapter,
                std::vector<PI::CEvent>& events);

    PI::_ERROR_CODE GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                               std::int32_t id) const;
    PI::_ERROR_CODE GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckPhysicalDriveOperation(const PI::COperation& operation) const;

    std::int32_t m_AdapterNumber = -1;
    std::int32_t m_GlobalAdapterNumber = -1;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_ModelNumber;
    std::string m_Name;
    std::string m_UniqueID;
    std::string m_OSDevice;
    std::int32_t m_Status = PI::VAL_AVAILABLE;
    std::int32_t m_BlockSize = 512;
    std::uint64_t m_FormattedSize = 0; // MiB
    std::uint64_t m_FormattedPercentage = 100;
    std::uint64_t m_PhysicalSize = 0;     // MiB
    std::uint64_t m_ConfigurableSize = 0; // MiB
    float m_Temperature = -1;             // degrees Celsius; -1 unknown
};

// A drive's database row as the database operators write it: the drive's own columns and the
// health of its adapter.
class CDuvuzSSDDriveRow {
public:
    CDuvuzSSDDriveRow(const CDuvuzSSDPhysicalDrive& drive, const CDuvuzSSDAdapter* adapter)
        : m_Drive(drive), m_Adapter(adapter) {}

    void SetDatabasePDProperties(RaidDataModels::PD& record) const;
    int GetGlobalAdapterNumber() const { return m_Drive.m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Drive.m_Name; }
    std::string GetSerialNumber() const { return m_Drive.m_SerialNumber; }

private:
    const CDuvuzSSDPhysicalDrive& m_Drive;
    const CDuvuzSSDAdapter* m_Adapter;
};

} // namespace NAMESPACE_plgdcssd
