// The VROC plugin's interface object: Duvuz Virtual RAID on CPU controllers (SATA, sSATA and the
// NVMe controller behind the Volume Management Device) with their arrays, volumes and drives,
// reported through the plugin contract (PiPluginApi.h).
//
// Everything the plugin knows of the configuration comes from Duvuz's VROC command-line tool
// (plgcpuraidCli.h), the one of the version of the loaded VROC drivers; every change is one command
// of that tool. The drives' own data (IDENTIFY, SMART, the NVMe health log) and the operating
// system's disks come from below the drivers (Linux/VrocDisks_Linux.h). INITIALIZE reads the
// listings and builds the objects; after SET_ADAPTER_IDS a worker reads them again every poll
// interval, compares the fresh objects with the held ones (keys: adapter by global adapter number,
// drive by serial number, volume and array by name), turns the differences into events and rows,
// and wakes the core.
//
// Every run of the tool is bounded by a time-out that kills it: a tool that does not end cannot
// hold the data lock, and with it every request and the stop of the plugin, for ever.
//
// Locks: m_DataLock guards the objects, the listings and every tool command; m_EventsLock the event
// queue. Whoever holds both took m_DataLock first; both may be taken again by their holder. The
// core is woken only while neither is held.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 30) in bin/plgcpuraid.ini.
#pragma once

#include "plgcpuraidCli.h"
#include "plgcpuraidModule.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "RaidDataModels.h"
#include "TlxSync.h"
#include "TlxxSystemRecords.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NAMESPACE_plgcpuraid {

class CVrocDBOperator;
struct CSystemDisk;

inline constexpr const char* PLUGIN_NAME = "VROC-Plugin";

// The controller kinds, by the tool's type and name.
enum ControllerKind : std::int32_t { KIND_SATA = 0, KIND_SSATA = 1, KIND_VMD = 2, KIND_OTHER = 3 };

class CVROCPlugin : public PI::CObject {
public:
    CVROCPlugin() = default;
    ~CVROCPlugin() override = default;

    std::string GetPluginName() const { return PLUGIN_NAME; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) const;

    // Read by the worker whenever it re-arms its wait.
    PI::CPollInterval m_PollInterval;
};

class CVROCAdapter : public PI::CObject {
public:
    bool SameAs(const CVROCAdapter& other) const;

    std::int32_t m_AdapterNumber = 0;
    std::int32_t m_GlobalAdapterNumber = -1;
    std::string m_Vendor = "DUVUZ";
    std::string m_Product = "VROC";
    std::int32_t m_ControllerKind = KIND_OTHER;
    std::string m_Name;
    std::string m_UniqueID;
    std::vector<int> m_RaidLevels;
    std::uint64_t m_MaxPhysicalDevices = 0;
    std::uint64_t m_MaxLogicalDrives = 0;
    std::int64_t m_PCISegment = 0;
    std::int64_t m_PCIBus = 0;
    std::int64_t m_PCIDevice = 0;
    std::int64_t m_PCIFunction = 0;
    std::int32_t m_Status = PI::VAL_OK;
    std::int32_t m_PatrolReadMode = PI::VAL_DISABLED;
    std::int32_t m_AutoRebuild = PI::VAL_DISABLED;
    std::vector<int> m_Protocols;
};

// "Not available" of a drive's counters.
inline constexpr std::int64_t NOT_AVAILABLE = -1;

class CVROCPhysicalDrive : public PI::CObject {
public:
    // Every member but the stored IDENTIFY and SMART data.
    bool SameAs(const CVROCPhysicalDrive& other) const;

    std::int32_t m_AdapterNumber = -1;
    std::int32_t m_GlobalAdapterNumber = -1;
    std::uint64_t m_AdapterID = 0;
    std::string m_AdapterName;
    std::string m_DiskID;
    std::int32_t m_Port = -1;
    std::int32_t m_Slot = -1;
    std::int32_t m_VMDControllerNumber = -1;
    std::int32_t m_Socket = -1;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_Model;
    std::string m_Name;
    std::string m_UniqueID;
    std::uint64_t m_SizeMB = 0;
    std::int32_t m_SectorSize = 512;
    std::int32_t m_Interface = PI::VAL_UNKNOWN;
    std::int32_t m_MediaType = PI::VAL_UNKNOWN;
    std::int32_t m_DeviceType = PI::VAL_UNKNOWN;
    std::int32_t m_Status = PI::VAL_AVAILABLE;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_Progress = 0;
    std::int32_t m_Configurable = PI::VAL_CAN_BE_CONFIGURED;
    std::uint64_t m_UsedSizeMB = 0;
    std::uint8_t m_Temperature = 0;
    std::int64_t m_PowerOnHours = NOT_AVAILABLE;
    std::int64_t m_BytesWritten = NOT_AVAILABLE;
    std::int32_t m_RemainingReserveSpace = -1;
    std::int32_t m_RatedEndurancePercent = -1;
    std::int64_t m_EstimatedLifetime = NOT_AVAILABLE;
    std::string m_FirmwareVersion;
    std::string m_ArrayName;
    std::string m_SystemDiskName;
    std::vector<TLXX::CSystemPartition> m_Partitions;
    std::vector<std::uint8_t> m_IdentifyData;
    std::vector<std::uint8_t> m_SmartData;
};

class CVROCArray : public PI::CObject {
public:
    bool Differs(const CVROCArray& other) const;

    std::int32_t m_GlobalAdapterNumber = -1;
    std::uint64_t m_AdapterID = 0;
    std::string m_AdapterName;
    std::int32_t m_Number = 0;
    std::string m_Name;
    std::string m_UniqueID;
    std::uint64_t m_SizeMB = 0;
    std::uint64_t m_FreeSizeMB = 0;
    std::int32_t m_Status = PI::VAL_CONCAT;
    std::int32_t m_RaidLevel = PI::VAL_CONCAT;
    std::uint64_t m_VolumeCount = 0;
    std::uint64_t m_DiskCount = 0;
    std::vector<std::string> m_VolumeNames;
    std::vector<std::string> m_DiskIDs;
    bool m_WriteCache = true;
    // The configuration document as saved text.
    std::string m_Configuration;
};

class CVROCLogicalDrive : public PI::CObject {
public:
    bool Differs(const CVROCLogicalDrive& other) const;

    std::int32_t m_GlobalAdapterNumber = -1;
    std::uint64_t m_AdapterID = 0;
    std::string m_AdapterName;
    std::int32_t m_Number = 0;
    std::string m_Name;
    std::string m_UniqueID;
    std::uint64_t m_LogicalSizeMB = 0;
    std::uint64_t m_PhysicalSizeMB = 0;
    std::int32_t m_RaidLevel = PI::VAL_UNKNOWN;
    std::int32_t m_StripeSize = PI::VAL_UNKNOWN;
    std::int32_t m_Status = PI::VAL_UNKNOWN;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_Progress = 0;
    std::int32_t m_InitState = PI::VAL_UNINITIALIZED;
    std::string m_ArrayName;
    std::vector<std::string> m_DiskIDs;
    std::string m_Configuration;
    std::int32_t m_MediaErrorBlocks = 0;
    std::int32_t m_VerificationErrors = 0;
    std::string m_SystemDiskName;
    std::vector<TLXX::CSystemPartition> m_Partitions;
};

// A size of the tool ("1.82" "TB") in MB.
std::uint64_t getSizeMB(double value, const std::string& unit);

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    // How long one run of the tool may take before it is killed.
    static constexpr std::chrono::milliseconds TOOL_TIMEOUT = std::chrono::seconds(120);
    void SetToolTimeout(std::chrono::milliseconds timeout) { m_ToolTimeout = timeout; }
    // How long DEINITIALIZE lets the worker end by itself, and then once its waits are
    // interrupted, before it gives up on a worker that still runs: the worker's stop bounds,
    // together within the service's stop time however long the tool may run; a test shortens them.
    void SetStopTimeout(unsigned milliseconds,
                        unsigned interrupted = PI::CPluginWorker::STOP_AFTER_INTERRUPT_MS) {
        m_Worker.SetStopBounds(milliseconds, interrupted);
    }
    std::uint32_t PollInterval() const { return m_Plugin.m_PollInterval.Seconds(); }
    // Wakes the worker for a cycle now.
    void RequestScan() { m_ForceWorker.Set(); }
    // Whether the last DEINITIALIZE gave up on a worker that did not end; releaseIf does not free
    // such a plugin.
    bool Abandoned() const { return m_Worker.Abandoned(); }

    // The database records of the objects, as the write-through stores them.
    void FillRecord(const CVROCAdapter& adapter, RaidDataModels::Adapter& record) const;
    void FillRecord(const CVROCPhysicalDrive& drive, RaidDataModels::PD& record) const;
    void FillRecord(const CVROCLogicalDrive& drive, RaidDataModels::LD& record) const;
    void FillRecord(const CVROCArray& array, RaidDataModels::Array& record) const;

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;
    // The shared dispatch, inside this plugin's traces.
    PI::_ERROR_CODE GetOperations(std::uint64_t objectId,
                                  std::vector<PI::COperation>& operations) override;
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override;

private:
    // The plugin object, adapters, disks, logical drives and arrays as the shared dispatch finds
    // and answers them.
    void RegisterObjectKinds();

    // The tool (plgcpuraid.cpp).
    static std::string getVROCDriverVersion(const std::string& name);
    static bool initVROCCLIVersion(std::string& version);
    PI::_ERROR_CODE ExecuteVROCCLICmd(std::string arguments, std::string expected);

    // The plugin object (plgcpuraid.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::vector<PI::CProperty>& properties,
                                        std::int32_t which) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE GetPluginOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // The worker (plgcpuraid.cpp).
    void Worker();
    void Cycle();
    // Each volume with its member disks, for the refusal of writes to them.
    std::vector<PI::CDiskMembers::Group> MemberGroups() const;

    // The scan and the change detection (plgcpuraidScan.cpp).
    PI::_ERROR_CODE ScanSystem(std::vector<CVROCAdapter>& adapters,
                               std::vector<CVROCPhysicalDrive>& drives,
                               std::vector<CVROCLogicalDrive>& logicalDrives,
                               std::vector<CVROCArray>& arrays, bool first);
    // The failure of a scan whose listing left out held disks that are still below the VROC
    // drivers (their block devices, by serial number), or empty.
    std::string LeftOutDisks(const std::vector<CVROCPhysicalDrive>& drives);
    void ScanAdapter(CVROCAdapter& adapter, std::int32_t k, const VROCCLIController& record);
    bool NameByAdapterNumber(CVROCAdapter& adapter) const;
    PI::_ERROR_CODE ScanPhysicalDrive(CVROCPhysicalDrive& drive, const CVROCAdapter& adapter,
                                      const VROCCLIDisk& disk,
                                      const std::vector<const VROCCLIArray*>& arrays,
                                      const std::vector<CSystemDisk>& systemDisks);
    void ScanArray(CVROCArray& array, const CVROCAdapter& adapter, const VROCCLIArray& record);
    void ScanLogicalDrive(CVROCLogicalDrive& drive, const CVROCAdapter& adapter,
                          const VROCCLIVolume& record, const std::vector<CSystemDisk>& systemDisks);
    PI::_ERROR_CODE UpdateSystem(std::vector<CVROCAdapter>& adapters,
                                 std::vector<CVROCPhysicalDrive>& drives,
                                 std::vector<CVROCLogicalDrive>& logicalDrives,
                                 std::vector<CVROCArray>& arrays);
    PI::_ERROR_CODE InsertAdapterPdToLdAssociationsToDb();
    // Every row of the tree: inserted at the first write, else updated (a missing row inserted).
    void WriteTreeRows(bool insert);
    CVROCAdapter* FindAdapterByNumber(std::int32_t globalAdapterNumber);

    // The objects' properties, operations and rows (plgcpuraidObjects.cpp).
    PI::_ERROR_CODE GetAdapterProperties(const CVROCAdapter& adapter,
                                         std::vector<PI::CProperty>& properties,
                                         std::int32_t which) const;
    PI::_ERROR_CODE GetAdapterOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckAdapterOperation(const CVROCAdapter& adapter,
                                          const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteAdapterOperation(const CVROCAdapter& adapter, PI::COperation& operation);
    PI::_ERROR_CODE GetRaidLevelInformation(const CVROCAdapter& adapter,
                                            std::vector<PI::CLevel>& levels) const;
    PI::_ERROR_CODE SetAdapterProperty(const CVROCAdapter& adapter, const PI::CProperty& property);
    PI::_ERROR_CODE CreateLogicalDrive(const PI::COperation& operation);

    PI::_ERROR_CODE GetPhysicalDriveProperties(const CVROCPhysicalDrive& drive,
                                               std::vector<PI::CProperty>& properties,
                                               std::int32_t which) const;
    PI::_ERROR_CODE GetPhysicalDriveOperations(const CVROCPhysicalDrive& drive,
                                               std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckPhysicalDriveOperation(const CVROCPhysicalDrive& drive,
                                                const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecutePhysicalDriveOperation(const CVROCPhysicalDrive& drive,
                                                  const PI::COperation& operation);

    PI::_ERROR_CODE GetLogicalDriveProperties(const CVROCLogicalDrive& drive,
                                              std::vector<PI::CProperty>& properties,
                                              std::int32_t which) const;
    // The volume's operations: a RAID-0 volume, which has nothing to check its data against,
    // offers no consistency check (a task of one could never run).
    PI::_ERROR_CODE GetLogicalDriveOperations(const CVROCLogicalDrive& drive,
                                              std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckLogicalDriveOperation(const CVROCLogicalDrive& drive,
                                               const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteLogicalDriveOperation(const CVROCLogicalDrive& drive,
                                                 PI::COperation& operation);
    PI::_ERROR_CODE SetLogicalDriveProperty(const CVROCLogicalDrive& drive,
                                            const PI::CProperty& property);
    PI::CLogicalDrive
    BuildLogicalDriveConfiguration(const CVROCLogicalDrive& drive,
                                   const std::vector<CVROCLogicalDrive>& logicalDrives,
                                   const std::vector<CVROCPhysicalDrive>& drives) const;

    PI::_ERROR_CODE GetArrayProperties(const CVROCArray& array,
                                       std::vector<PI::CProperty>& properties,
                                       std::int32_t which) const;
    PI::_ERROR_CODE SetArrayProperty(const CVROCArray& array, const PI::CProperty& property);

    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;

    // The ids and numbers of every object by its key, kept beside the core's snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    std::vector<PI::CAdapterID> m_AdapterIDs;
    std::vector<PI::CEvent> m_Events;
    // Whether the tool answers the worker's scans; its failure is told once.
    PI::CVendorLayer m_Tool{"The VROC tool"};
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_ConfigFile;
    std::string m_CLIVersion;
    VROCCLIDevices m_VROCCLIDevices;
    CVROCPlugin m_Plugin;
    std::vector<CVROCAdapter> m_Adapters;
    std::vector<CVROCPhysicalDrive> m_PhysicalDrives;
    std::vector<CVROCArray> m_Arrays;
    std::vector<CVROCLogicalDrive> m_LogicalDrives;
    std::unique_ptr<CVrocDBOperator> m_Database;
    // A write of the rows that failed was rolled back whole: the next scan writes every row.
    bool m_TreeUnwritten = false;
    std::chrono::milliseconds m_ToolTimeout = TOOL_TIMEOUT;
};

} // namespace NAMESPACE_plgcpuraid
