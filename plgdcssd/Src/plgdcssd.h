// The PCIe SSD plugin's interface object: data-centre NVMe SSDs, each reported as an adapter with
// one physical drive, through the plugin contract (PiPluginApi.h). The plugin has no device access
// of its own: everything comes from the SSD data-centre tool isdct, run as a child process
// with an argument vector (no shell) and a time-out, whose JSON output the tool layer
// (plgdcssdCmdEmu.h) reads. The plugin changes nothing on the drives.
//
// INITIALIZE lists the drives (m_DriveInfos) and builds the objects; after SET_ADAPTER_IDS a worker
// wakes at the poll interval and either refreshes the health values of the known drives (four tool
// runs per drive) or, when the topology refresh time has passed, a critical warning changed or a
// scan was asked for, makes a full scan: a new listing, fresh objects compared with the held ones
// by serial number, events for what came, went or changed, the database written through, the core
// woken. A listing that fails (the tool cannot be run, prints nothing or no JSON object) leaves the
// model as it is, with no event; the next wake-up tries again.
//
// Locks: m_DataLock guards the objects, the drive records and every tool run of a command or a
// cycle; m_EventsLock the event queue. Whoever holds both took m_DataLock first; both may be taken
// again by their holder. The core is woken only while neither is held.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 30) in bin/plgdcssd.ini;
// "DuvuzPCIeTopologyRefreshRate" (milliseconds, default 30000) in bin/CustomOpts.ini.
#pragma once

#include "plgdcssdAdapter.h"
#include "plgdcssdCmdEmu.h"
#include "plgdcssdModule.h"
#include "plgdcssdPhysicalDrive.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "TlxSync.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NAMESPACE_plgdcssd {

class CDuvuzSSDDBOperator;

inline constexpr const char* PLUGIN_NAME = "DuvuzSSD-Plugin";

// The plugin object: the plugin itself in the topology, owner of GET_EVENTS and of the poll
// interval.
class CDuvuzSSDPlugin : public PI::CObject {
public:
    CDuvuzSSDPlugin() = default;
    CDuvuzSSDPlugin(const CDuvuzSSDPlugin& other) = default;
    CDuvuzSSDPlugin& operator=(const CDuvuzSSDPlugin& other) = default;
    ~CDuvuzSSDPlugin() override;

    std::string GetPluginName() const { return PLUGIN_NAME; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) const;

    // Written under the data lock, read by the worker whenever it re-arms its wait.
    PI::CPollInterval m_PollInterval;
    // The tool's version; empty when unknown.
    std::string m_ToolVersion;
};

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    // How long one run of the tool may take before it is killed and counts as failed.
    static constexpr std::chrono::milliseconds TOOL_TIMEOUT{60000};
    void SetToolTimeout(std::chrono::milliseconds timeout) { m_ToolTimeout = timeout; }
    // The pause after each drive of a health refresh, which spreads the tool's runs out.
    static constexpr unsigned REFRESH_PAUSE_MS = 1000;
    void SetRefreshPause(unsigned milliseconds) { m_RefreshPause = milliseconds; }
    // How long DEINITIALIZE lets the worker end by itself, and then once its waits are
    // interrupted, before it gives the worker up: the worker's stop bounds; a test shortens them.
    void SetWorkerStopTimeout(unsigned milliseconds,
                              unsigned interrupted = PI::CPluginWorker::STOP_AFTER_INTERRUPT_MS) {
        m_Worker.SetStopBounds(milliseconds, interrupted);
    }
    // Whether the last DEINITIALIZE gave up on a worker that did not end; releaseIf does not free
    // such a plugin.
    bool Abandoned() const { return m_Worker.Abandoned(); }

    std::uint32_t PollInterval() const { return m_Plugin.m_PollInterval.Seconds(); }
    std::uint64_t TopologyRefreshRate() const { return m_TopologyRefreshRate; }
    // Wakes the worker for a full scan now.
    void RequestScan() { m_ForceWorker.Set(); }
    // One cycle of the worker: a health refresh, and a full scan when one is due (fullScanDue) or
    // the refresh finds a critical warning changed. fullScanDue stays set when the listing failed.
    // Takes the plugin's locks, and wakes the core after a full scan with events or changes.
    void Cycle(bool& fullScanDue);

    // The tool layer (plgdcssdCmdEmu.cpp).
    PI::_ERROR_CODE GetAdaptersInfo();
    PI::_ERROR_CODE GetLogPage(std::int32_t index, std::int32_t page,
                               rapidjson::Document& document);
    PI::_ERROR_CODE GetLogPageInformation(std::int32_t index, CMDEMU_HEALTH_INFO& health);
    void GetVersion(std::string& version);
    const std::vector<CMDEMU_DRIVE_INFO>& DriveInfos() const { return m_DriveInfos; }

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;

private:
    // The plugin object, adapters and drives as the shared dispatch finds and answers them.
    void RegisterObjectKinds();
    // Runs the tool with the argument words; false when no process could be started. The output
    // is what it printed, less trailing white space; empty when it was killed at the time-out.
    bool RunTool(const std::string& arguments, std::string& output);

    // The plugin object (plgdcssdPlugin.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::vector<PI::CProperty>& properties,
                                        std::int32_t id) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE GetPluginOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // The scan and the worker (plgdcssdPlugin.cpp).
    PI::_ERROR_CODE ScanSystem(std::vector<CDuvuzSSDAdapter>& adapters,
                               std::vector<CDuvuzSSDPhysicalDrive>& drives, bool first);
    PI::_ERROR_CODE UpdateSystem(std::vector<CDuvuzSSDAdapter>& adapters,
                                 std::vector<CDuvuzSSDPhysicalDrive>& drives);
    // The name an adapter takes from the core's number of its PCI location, if it has one (a
    // location the start did not number asks the core for one).
    bool NumberedName(const CDuvuzSSDAdapter& adapter, std::int32_t& number);
    void Worker();
    // The health values of the known drives, under the data lock; sets fullScanDue when a drive's
    // critical warnings changed. Whether the cycle goes on to a full scan: not when none is due,
    // nor after a stop.
    bool RefreshHealth(bool& fullScanDue);
    // The full scan of a cycle, under both locks: a new listing, compared and written through.
    PI::CScanOutcome ScanAll(bool& fullScanDue);
    // The failure of a scan whose listing left out held drives whose PCI functions are still
    // there, or empty.
    std::string LeftOutDrives(const std::vector<CDuvuzSSDAdapter>& adapters);
    void ClearLocks();

    // The drives' write-through (plgdcssdPhysicalDrive.cpp): each drive's row with the stored
    // adapter of its serial number.
    void InsertDrive(CDuvuzSSDPhysicalDrive& drive);
    void UpdateDrive(const CDuvuzSSDPhysicalDrive& drive);
    // Every row: inserted at the first write, else updated (a missing row inserted).
    void WriteTreeRows(bool insert);

    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    std::string m_ToolPath;
    CDuvuzSSDPlugin m_Plugin;
    std::vector<CDuvuzSSDAdapter> m_Adapters;
    std::vector<CDuvuzSSDPhysicalDrive> m_PhysicalDrives;
    std::vector<CMDEMU_DRIVE_INFO> m_DriveInfos;
    std::vector<PI::CAdapterID> m_AdapterIDs;
    std::vector<PI::CEvent> m_Events;
    // Whether the tool answers the worker's listings; its failure is told once, with the reason the
    // last failed listing left.
    PI::CVendorLayer m_Tool{"The isdct tool"};
    std::string m_ListingFailure;
    std::uint64_t m_AdapterCount = 0;
    // The ids of the adapters and drives by their serial numbers, kept beside the core's
    // snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    std::uint64_t m_TopologyRefreshRate = 30000;
    std::chrono::steady_clock::time_point m_LastFullScan = std::chrono::steady_clock::now();
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_CustomOptsFile;
    PI::CConfigFile m_ConfigFile;
    std::unique_ptr<CDuvuzSSDDBOperator> m_Database;
    // A write of the rows that failed was rolled back whole: the next scan writes every row.
    bool m_TreeUnwritten = false;
    std::chrono::milliseconds m_ToolTimeout = TOOL_TIMEOUT;
    unsigned m_RefreshPause = REFRESH_PAUSE_MS;
};

} // namespace NAMESPACE_plgdcssd
