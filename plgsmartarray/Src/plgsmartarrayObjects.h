// The Microsemi plugin's objects: the plugin, its controllers (adapters) and below each the
// ports, enclosures, arrays, logical drives and physical drives the controller library reports.
// Every object is a value, copied whole; what ties it to the hardware is its controller data
// area and its number on that controller.
#pragma once

#include "PiPollInterval.h"
#include "PluginInterface.h"

#include "RaidDataModels.h"
#include "storc_cda.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NAMESPACE_plgsmartarray {

inline constexpr std::uint16_t NO_NUMBER = 0xFFFF;

// What ties an object below the plugin to its controller.
struct CIdentity {
    std::int32_t m_GlobalAdapterNumber = -1;
    std::int32_t m_AdapterNumber = -1;
    PCDA m_Controller = nullptr;
    std::uint16_t m_Index = 0;
    std::string m_LocationKey;
    std::string m_Name;
};

class CVeltranePlugin : public PI::CObject {
public:
    CVeltranePlugin() = default;
    ~CVeltranePlugin() override = default;

    std::string GetPluginName() const;
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) const;
    // Read by the worker whenever it restarts its wait, without the data lock.
    PI::CPollInterval m_PollInterval;
};

// One RAID level the controller can build, with its drive limits.
struct CRaidLevelLimits {
    std::uint8_t m_Code = 0;
    std::uint8_t m_MinimumDrives = 0;
    std::uint8_t m_MaximumDrives = 0;
};

class CVeltraneAdapter : public PI::CObject, public CIdentity {
public:
    // The controller's snapshot; 0 always.
    PI::_ERROR_CODE Scan();

    std::int32_t GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }

    std::uint16_t m_VendorID = 0;
    std::uint16_t m_DeviceID = 0;
    std::uint16_t m_SubVendorID = 0;
    std::uint16_t m_SubDeviceID = 0;
    std::uint32_t m_Segment = 0;
    std::uint32_t m_Bus = 0;
    std::uint32_t m_Device = 0;
    std::uint32_t m_Function = 0;
    std::int32_t m_ControllerMode = 0;
    std::string m_Product;
    std::string m_Family;
    std::string m_Vendor;
    std::string m_FirmwareVersion;
    std::string m_FirmwareBuildTime;
    std::string m_SerialNumber;
    std::string m_DriverVersion;
    std::int32_t m_RebuildPriority = 0;
    std::int32_t m_SurfaceAnalysisPriority = 0;
    std::uint8_t m_ParallelSurfaceScanCount = 0;
    // Configured, unconfigured and HBA drives.
    std::int32_t m_DriveWriteCache[3] = {0, 0, 0};
    std::int32_t m_SpareActivationMode = 0;
    std::int32_t m_Status = PI::VAL_OK;
    std::int32_t m_AdditionalStatus = 0;
    std::int32_t m_Health = 0;
    // The controller's health with that of its arrays and drives.
    std::int32_t m_HealthRollup = 0;
    std::uint16_t m_PortCount = 0;
    // MB; 0 unknown.
    std::uint16_t m_MemorySize = 0;
    std::uint8_t m_FlashROMSize = 0;
    std::string m_PartNumber;
    // The current temperature of each sensor by its location code; the first sensor of a code
    // stands for it.
    std::map<std::uint8_t, std::uint32_t> m_Temperatures;
    // The sensor at location 1; 0 when there is none or it reads 0.
    std::uint32_t m_ChipTemperature = 0;
    std::uint16_t m_LogicalDriveCount = 0;
    // By PI RAID value, ascending.
    std::map<std::int32_t, CRaidLevelLimits> m_RaidLevels;
};

class CVeltranePort : public PI::CObject, public CIdentity {
public:
    PI::_ERROR_CODE Scan();
    std::uint32_t m_ConnectorNumber = 0;
    bool m_External = false;
    // The first stored byte is the most significant.
    std::uint64_t m_SasAddress = 0;
    std::int32_t m_CurrentMode = 0;
};

class CVeltraneEnclosure : public PI::CObject, public CIdentity {
public:
    PI::_ERROR_CODE Scan();
    void SetDatabaseEnclosureProperties(RaidDataModels::Enclosure& record) const;
    std::uint16_t m_PortNumber = NO_NUMBER;
    std::string m_Vendor;
    std::string m_Product;
    std::string m_FirmwareVersion;
    std::int32_t m_Status = PI::VAL_OK;
};

class CVeltraneArray : public PI::CObject, public CIdentity {
public:
    PI::_ERROR_CODE Scan();
    void SetDatabaseArrayProperties(RaidDataModels::Array& record) const;
    // The number clients name the array by (its REST id, its row's key, the array number of its
    // drives' and logical drives' rows, its unique id): the plugin's kept number of the array,
    // which no other array of the adapter ever had. The controller gives its own number of an
    // array that went (m_Index, which the library's calls take) to the array made after it.
    std::int32_t m_Number = 0;
    std::uint64_t m_Size = 0;     // bytes
    std::uint64_t m_FreeSize = 0; // bytes
    std::uint32_t m_BlockSize = 0;
    std::uint16_t m_DriveCount = 0;
    std::uint16_t m_LogicalDriveCount = 0;
    // Replacement drives the array needs to be whole again.
    std::uint16_t m_ReplacementsNeeded = 0;
    // 0 (none) when the controller reports no condition.
    std::int32_t m_Status = 0;
    std::int32_t m_AdditionalStatus = 0;
    std::int32_t m_Health = 0;
    // The array's health with that of its drives and logical drives.
    std::int32_t m_HealthRollup = 0;
    std::int32_t m_SpareType = PI::VAL_NONE;
    std::string m_Configuration;
};

class CVeltranePhysicalDrive : public PI::CObject, public CIdentity {
public:
    PI::_ERROR_CODE Scan();

    std::int32_t GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }
    std::string GetSerialNumber() const { return m_SerialNumber; }
    std::string GetUniqueId() const { return m_UniqueID; }
    void SetDatabasePDProperties(RaidDataModels::PD& record) const;

    std::uint16_t m_PortNumber = 0;
    std::int32_t m_Configurability = PI::VAL_CAN_BE_CONFIGURED;
    std::string m_ArrayName;
    std::uint16_t m_ArrayNumber = NO_NUMBER;
    // The array's number as clients name it (CVeltraneArray::m_Number); -1 outside an array.
    std::int32_t m_ArrayShown = -1;
    std::int32_t m_Activity = 0;
    std::string m_UniqueID;
    std::uint16_t m_EnclosureNumber = NO_NUMBER;
    std::int32_t m_InterfaceType = 0;
    std::int32_t m_MediaType = 0;
    std::uint8_t m_UsageCode = 0;
    std::uint64_t m_PhysicalSize = 0;     // MB
    std::uint64_t m_ConfigurableSize = 0; // MB
    std::string m_Product;
    std::string m_Vendor;
    std::string m_SerialNumber;
    std::string m_FirmwareVersion;
    std::uint32_t m_Temperature = 0;
    bool m_SmartSupported = false;
    bool m_SmartError = false;
    std::string m_Location;
    std::int32_t m_Slot = 0;
    std::uint32_t m_StatusFlags = 0;
    std::int32_t m_Status = 0;
    std::int32_t m_AdditionalStatus = 0;
    bool m_DataDrive = false;
    std::int32_t m_LogicalDriveNumber = -1;
    // The drive's identification LED is on.
    bool m_Locate = false;
    PI::_ICONPATH_ID m_StatusIcon = 24081;
    std::uint32_t m_RotationalSpeed = 0;    // rpm rounded to hundreds
    std::uint32_t m_NegotiatedSpeed = 0;    // MB/s
    std::uint32_t m_TransferSpeed = 0;      // MB/s
    std::uint16_t m_PowerOnHours = 0;       // solid-state drives only
    std::uint16_t m_EnduranceUsed = 0xFFFF; // percent; 0xFFFF unknown
    std::string m_SasAddress;
    std::int32_t m_Usage = 0;
    std::int32_t m_Health = 0;
    std::uint64_t m_RemainingDays = 0;
    std::uint64_t m_RemainingHours = 0;
    std::string m_EstimatedLifetime;
};

class CVeltraneLogicalDrive : public PI::CObject, public CIdentity {
public:
    PI::_ERROR_CODE Scan();

    std::int32_t GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::int32_t GetLogicalDriveNumber() const { return m_Number; }
    std::string GetName() const { return m_Name; }
    std::string GetUniqueId() const { return m_LocationKey; }
    void SetDatabaseLDProperties(RaidDataModels::LD& record) const;

    // The number clients name the drive by (its REST id, its row's key, its listing, its unique
    // id): the plugin's kept number of the drive, which no other drive of the adapter ever had.
    // The controller gives its own number of a deleted drive (m_Index, which the library's calls
    // take) to the drive made after it.
    std::int32_t m_Number = 0;
    std::string m_ArrayName;
    std::uint16_t m_ArrayNumber = NO_NUMBER;
    // The array's number as clients name it (CVeltraneArray::m_Number); -1 outside an array.
    std::int32_t m_ArrayShown = -1;
    std::uint8_t m_RaidCode = 0;
    std::int32_t m_RaidLevel = 0;
    std::int32_t m_StripeSize = 0;
    std::uint32_t m_StripeBlocks = 0;
    std::uint64_t m_Size = 0; // MB
    std::int32_t m_Status = 0;
    std::int32_t m_AdditionalStatus = 0;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_SectorSize = PI::VAL_512B;
    std::int32_t m_Health = 0;
    std::int32_t m_ParityInitializationType = 0;
    // The values of the surface scan bits that are set.
    std::vector<int> m_SurfaceScan;
    std::uint8_t m_InitializationProgress = 0;
    std::uint8_t m_RebuildProgress = 0;
    std::string m_EventSource;
    std::string m_Configuration;
};

} // namespace NAMESPACE_plgsmartarray
