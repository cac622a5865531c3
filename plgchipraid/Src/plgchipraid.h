// The Marvell plugin's interface object: Marvell RAID controllers with their disks and RAID-1
// logical drives, reported through the plugin contract (PiPluginApi.h) from Marvell's management
// library (Linux/MvApi_Linux.h).
//
// After SET_ADAPTER_IDS a worker scans the controllers every poll interval, compares the new state
// with the held one, queues events (changes, and the controllers' own event records), writes every
// difference through to the object database and then wakes the core.
//
// Locks: m_DataLock guards the object lists and every library call; m_EventsLock the event queue.
// Whoever holds both took m_DataLock first (the worker's cycle, GET_EVENTS inside a command); both
// may be taken again by their holder. The core is woken only while neither is held, so that it
// may ask the plugin at once from any thread. DEINITIALIZE returns only once the worker has ended.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 30) in bin/plgchipraid.ini.
#pragma once

#include "plgchipraidAdapter.h"
#include "plgchipraidLogicalDrive.h"
#include "plgchipraidModule.h"
#include "plgchipraidPhysicalDrive.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NAMESPACE_plgchipraid {

class CMarvellDBOperator;

inline constexpr const char* PLUGIN_NAME = "Marvell-Plugin";

// The plugin object: the plugin itself in the topology, owner of GET_EVENTS and of the poll
// interval, which the worker reads whenever it re-arms its wait.
class CMarvellPlugin : public PI::CObject {
public:
    CMarvellPlugin() = default;
    ~CMarvellPlugin() override = default;

    std::string GetPluginName() const { return PLUGIN_NAME; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) const;

    PI::CPollInterval m_PollInterval;
};

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    std::int32_t PollInterval() const {
        return static_cast<std::int32_t>(m_Plugin.m_PollInterval.Seconds());
    }

    // How long DEINITIALIZE lets the worker end by itself, and then once its waits are
    // interrupted, before it gives the worker up: the worker's stop bounds; a test shortens them.
    void SetWorkerStopTimeout(unsigned milliseconds,
                              unsigned interrupted = PI::CPluginWorker::STOP_AFTER_INTERRUPT_MS) {
        m_Worker.SetStopBounds(milliseconds, interrupted);
    }
    // Whether the last DEINITIALIZE gave up on a worker that did not end; releaseIf does not free
    // such a plugin.
    bool Abandoned() const { return m_Worker.Abandoned(); }
    // Wakes the worker for a cycle now.
    void RequestScan() { m_ForceWorker.Set(); }

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;

private:
    // The plugin object, adapters, disks and logical drives as the shared dispatch finds and
    // answers them.
    void RegisterObjectKinds();

    // The adapter's display name: the product with the number the core gave the adapter's PCI
    // function (SetAdapterIDs), which tells two controllers of one product apart; every scan and
    // the numbering name it alike. False while the core has given it none.
    bool NameByNumber(CMarvellAdapter& adapter) const;

    // The scan and update cycle (plgchipraidScan.cpp).
    PI::_ERROR_CODE ScanSystem(std::vector<CMarvellAdapter>& adapters,
                               std::vector<CMarvellPhysicalDrive>& physicalDrives,
                               std::vector<CMarvellLogicalDrive>& logicalDrives, bool first);
    // A failed scan: the library's call and answer, kept for the event that tells of it.
    PI::_ERROR_CODE Unreadable(const char* call, unsigned adapter, unsigned answer);
    // A failed scan: a call that succeeded with an answer no controller could give, and what in
    // it makes no sense.
    PI::_ERROR_CODE Nonsense(const char* call, unsigned adapter, const std::string& what);
    // The part of the machine the start's scan could not read, for the reason of the last
    // failure, told to the core.
    void UnreadAtStart(const PI::CUnreadPart& part);
    PI::_ERROR_CODE UpdateSystem(std::vector<CMarvellAdapter>& adapters,
                                 std::vector<CMarvellPhysicalDrive>& physicalDrives,
                                 std::vector<CMarvellLogicalDrive>& logicalDrives);
    void UpdateAdapters(std::vector<CMarvellAdapter>& adapters, std::vector<PI::CEvent>& events);
    void UpdatePhysicalDrives(std::vector<CMarvellPhysicalDrive>& drives,
                              std::vector<PI::CEvent>& events);
    void UpdateLogicalDrives(std::vector<CMarvellLogicalDrive>& drives,
                             std::vector<PI::CEvent>& events);
    void Worker();
    void Cycle();
    // Each adapter that holds a logical drive with the disks in use by its logical drives, for
    // the refusal of writes to them: the library's records tell a disk's use, not its drive.
    std::vector<PI::CDiskMembers::Group> MemberGroups() const;

    // The plugin object (plgchipraidPlugin.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::vector<PI::CProperty>& properties,
                                        std::int32_t id) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE GetPluginOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // The ids of every object by its key, kept beside the core's snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    std::vector<PI::CAdapterID> m_AdapterIDs;
    std::vector<PI::CEvent> m_Events;
    // Whether the library answers the worker's scans; its failure is told once.
    PI::CVendorLayer m_Library{"The Marvell management library"};
    std::string m_ScanFailure;
    CMarvellPlugin m_Plugin;
    std::vector<CMarvellAdapter> m_Adapters;
    std::vector<CMarvellPhysicalDrive> m_PhysicalDrives;
    std::vector<CMarvellLogicalDrive> m_LogicalDrives;
    // What every adapter and logical drive the plugin builds consults.
    const CCurrentDrives m_Current{&m_PhysicalDrives, &m_LogicalDrives};
    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_ConfigFile;
    std::uint16_t m_AdapterCount = 0;
    std::unique_ptr<CMarvellDBOperator> m_Database;
    // Between a successful MV_API_Initialize and MV_API_Finalize.
    bool m_LibraryOpen = false;
};

} // namespace NAMESPACE_plgchipraid
