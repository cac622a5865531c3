// An ioMemory device as the one disk of its adapter: capacities and format geometry, a status that
// follows the adapter's, its properties, the format it offers while it is available, the change of
// its format as an event, and its database row with the device's wear.
#pragma once

#include "plgiomemAdapter.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgiomem {

// The block sizes a power-of-two format may choose, and the values that name them.
struct CBlockSizeChoice {
    std::int32_t value;
    std::int32_t bytes;
};
inline constexpr CBlockSizeChoice BLOCK_SIZE_CHOICES[] = {
    {PI::VAL_512B, 512}, {PI::VAL_1K, 1024}, {PI::VAL_2K, 2048},
    {PI::VAL_4K, 4096},  {PI::VAL_8K, 8192},
};

// What a format request asks: the size as a percentage of the factory capacity or the largest
// size there is, and the block size.
struct CFormatRequest {
    std::int32_t sizeMode = PI::VAL_FACTORY_CAPACITY;
    std::int32_t customPercent = 100;
    std::int32_t blockSize = 0;
};

class CFusionIOPhysicalDrive : public PI::CObject {
public:
    CFusionIOPhysicalDrive() = default;
    CFusionIOPhysicalDrive(const CFusionIOPhysicalDrive&) = default;
    CFusionIOPhysicalDrive& operator=(const CFusionIOPhysicalDrive&) = default;
    ~CFusionIOPhysicalDrive() override = default;

    // Every member and the object part.
    bool operator==(const CFusionIOPhysicalDrive& other) const;

    PI::_ERROR_CODE GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                               std::int32_t id) const;
    // The operations the drive offers now: the format while the drive is available, with its
    // parameters; making it online or offline where its VSUs are known to allow it.
    PI::_ERROR_CODE GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const;
    // The format the operation's parameters ask for (defaults where a parameter is missing).
    CFormatRequest ReadFormatRequest(const PI::COperation& operation) const;
    // Called on the stored drive with the newly scanned one and its adapter when the two drives
    // differ: a moved size or block size raises EVT_PD_FORMAT_CHANGED; the change is counted.
    void Update(const CFusionIOPhysicalDrive& fresh, const CFusionIOAdapter& freshAdapter,
                std::vector<PI::CEvent>& events);
    // The row's columns the drive itself knows (the wear columns come from the device).
    void SetDatabaseDriveProperties(RaidDataModels::PD& record) const;

    std::int32_t m_Index = -1;
    std::int32_t m_AdapterNumber = 0;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_ProductName;
    std::string m_Name;
    std::string m_Location;
    std::string m_DeviceName;
    std::int32_t m_Status = PI::VAL_AVAILABLE;
    std::int32_t m_BlockSize = 0;
    std::int32_t m_MinBlockSize = 512;
    std::int32_t m_MaxBlockSize = 512;
    std::int32_t m_BlockSizeStep = 1;
    std::uint64_t m_FormattedSizeMB = 0;
    std::uint64_t m_FormattedPercent = 0;
    std::uint64_t m_PhysicalSizeMB = 0;
    std::uint64_t m_ConfigurableSizeMB = 0;
    bool m_OverformatAllowed = true;
    bool m_VsuSupported = false;
    bool m_PowerOfTwoBlockSizes = false;
};

// A drive's database row as the database operators write it: the drive's own columns and the wear
// of its device, read through the stored adapter of the same serial number.
class CFusionIODriveRow {
public:
    CFusionIODriveRow(const CFusionIOPhysicalDrive& drive, const CFusionIOAdapter& adapter)
        : m_Drive(drive), m_Adapter(adapter) {}

    void SetDatabasePDProperties(RaidDataModels::PD& record) const;
    int GetGlobalAdapterNumber() const { return m_Adapter.m_AdapterNumber; }
    std::string GetName() const { return m_Drive.m_Name; }
    std::string GetSerialNumber() const { return m_Drive.m_SerialNumber; }

private:
    const CFusionIOPhysicalDrive& m_Drive;
    const CFusionIOAdapter& m_Adapter;
};

} // namespace NAMESPACE_plgiomem
