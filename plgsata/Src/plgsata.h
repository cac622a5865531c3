// The AHCI plugin's interface object: SATA disks behind the kernel's AHCI driver, reported as one
// software adapter with its physical drives, behind the plugin contract (PiPluginApi.h).
//
// Every command of the core runs under m_DataLock, so it sees the lists of one whole scan. After
// SET_ADAPTER_IDS a worker thread scans every poll interval, compares the new state with the held
// one, queues events under m_EventsLock (always taken after m_DataLock), writes the objects through
// to the object database and then, holding neither lock, wakes the core. DEINITIALIZE stops the
// worker and waits until it has ended, so the library can be unloaded safely after it.
#pragma once

#include "plgsataAdapter.h"
#include "plgsataModule.h"
#include "plgsataPhysicalDrive.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "TlxSync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace NAMESPACE_plgsata {

namespace Platform {
class IAtaDisk;
using IdentifyWords = std::array<std::uint16_t, 256>;
} // namespace Platform

inline constexpr const char* PLUGIN_NAME = "AHCI-Plugin";

// The plugin object: the plugin itself in the topology, owner of GET_EVENTS.
class CAHCIPlugin : public PI::CObject {};

// A local time of day.
struct CReportTime {
    std::uint32_t m_Hour = 0;
    std::uint32_t m_Minute = 0;
    bool operator==(const CReportTime&) const = default;
};

// The settings read at construction.
struct CSettings {
    std::uint32_t m_WearLevelThreshold = 95;
    std::uint32_t m_ReservedCellsThreshold = 10;
    CReportTime m_SnmpTrapReportTime1{11, 0};
    CReportTime m_SnmpTrapReportTime2{23, 0};
};

// The rules of the settings values: a whole unsigned decimal number (leading blanks and a sign
// allowed, nothing after the digits), else the default; report times "hh:mm" clamped to 23:59.
bool ParseSettingNumber(const std::string& text, std::uint32_t& value);
CReportTime ParseReportTime(const std::string& text, std::uint32_t defaultHour);

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    const CSettings& Settings() const { return m_Settings; }

    // The worker, whose stop bounds a test may shorten.
    PI::CPluginWorker& TheWorker() { return m_Worker; }
    // Whether the last DEINITIALIZE gave up on a worker that did not end; releaseIf does not free
    // such a plugin.
    bool Abandoned() const { return m_Worker.Abandoned(); }
    // Wakes the worker for a scan now.
    void RequestScan() { m_ForceWorker.Set(); }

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
    const CAHCIAdapter* FindAdapter(std::uint64_t objectId) const;
    const CAHCIPhysicalDrive* FindDrive(std::uint64_t objectId) const;
    // The plugin object, adapters and disks as the shared dispatch finds and answers them.
    void RegisterObjectKinds();
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    PI::_ERROR_CODE ScanSystem(std::vector<CAHCIAdapter>& adapters,
                               std::vector<CAHCIPhysicalDrive>& drives, bool firstScan);
    void Worker();
    // One scan cycle of the worker, started at now (ms since 1970), the last one at lastScan (0
    // before the first): the drives' warnings reported at the start and at the report times, then
    // the scan and its comparison.
    void Cycle(std::uint64_t lastScan, std::uint64_t now);
    PI::_ERROR_CODE UpdateSystem(std::vector<CAHCIAdapter>& adapters,
                                 std::vector<CAHCIPhysicalDrive>& drives);
    void ReportDriveWarnings();
    // The SMART sector of the drive that the IDENTIFY words describe, read at most once in five
    // minutes.
    bool GetCachedSmartData(Platform::IAtaDisk& disk, const Platform::IdentifyWords& identify,
                            std::array<std::uint8_t, 512>& data);
    void QueueEvent(const CAHCIPhysicalDrive& drive, std::int32_t event, std::int32_t severity,
                    bool withFirmware = false);

    void GetPluginProperties(std::vector<PI::CProperty>& properties, std::int32_t propertyId) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    void SetDatabaseObjectProperties(RaidDataModels::Plugin& record) const;
    void InsertPluginToDatabase();
    void UpdatePluginInDatabase();
    void DeletePluginFromDatabase();

    // Lock order: m_DataLock before m_EventsLock.
    mutable std::timed_mutex m_DataLock;
    std::mutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    CAHCIPlugin m_Plugin;
    std::vector<CAHCIAdapter> m_Adapters;
    std::vector<CAHCIPhysicalDrive> m_PhysicalDrives;
    std::vector<PI::CAdapterID> m_AdapterIDs;
    std::vector<PI::CEvent> m_Events;
    // A disk still listed by the kernel that fails its IDENTIFY or answers one that makes no sense
    // keeps its drive as it was; the failure is told once until every disk answers again.
    PI::CVendorLayer m_DiskLayer{"The disks' ATA pass-through"};
    CSettings m_Settings;
    // Written under m_DataLock, read by the worker whenever it restarts its wait.
    PI::CPollInterval m_PollInterval{30, PI::CPollInterval::Outside::Refuse};
    // The ids of the adapter and of every disk by its key, kept beside the core's snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    // Stopped by DEINITIALIZE: the core unloads the library once that returns.
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_ConfigFile;
    std::shared_ptr<DatabaseORM::storage_t> m_Storage;
    std::string m_DriverName;
    std::string m_DriverVersion;

    // The SMART sectors read, by the drive's own identity: its disk number may name another disk
    // once a block device before it came or went, and its device node another disk once two
    // disks swapped their names. Only the scan touches it, under m_DataLock. One service runs one
    // interface object, so this is the process's cache.
    struct CSmartCacheEntry {
        std::uint64_t m_ReadTime = 0;
        std::array<std::uint8_t, 512> m_Data{};
    };
    std::map<std::string, CSmartCacheEntry> m_SmartCache;
};

} // namespace NAMESPACE_plgsata
