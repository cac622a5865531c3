// The NVMe plugin's interface object: the plugin contract for the NVMe drives that the kernel's
// own NVMe driver serves. One adapter and one physical drive per controller, rescanned by a
// worker thread every poll interval; adapters that appear or vanish and health changes raise
// events, which wait in a queue until the core collects them (GET_EVENTS on the plugin object);
// every object is written through to the object database.
//
// Locks: m_DataLock guards the objects, the device list and the adapter numbering; m_EventsLock
// the event queue. Whoever holds both took m_DataLock first (command handlers, the worker's
// cycle). Both may be taken again by their owner. The worker notifies the core after it has
// released both, as the plugin contract asks.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 30) in bin/plgflash.ini.
#pragma once

#include "plgflashAdapter.h"
#include "plgflashDevices.h"
#include "plgflashModule.h"
#include "plgflashPhysicalDrive.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiScanComparison.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace NAMESPACE_plgflash {

class CDatabase;

// The plugin object, root of the plugin's part of the object tree.
class CNVMePlugin : public PI::CObject {
public:
    CNVMePlugin() = default;
    CNVMePlugin(const CNVMePlugin&) = default;
    CNVMePlugin& operator=(const CNVMePlugin&) = default;
    ~CNVMePlugin() override = default;
};

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    std::uint32_t PollInterval() const { return m_PollInterval.Seconds(); }

    // The worker, whose stop bounds a test may shorten.
    PI::CPluginWorker& TheWorker() { return m_Worker; }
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
    // The shared dispatch, inside this plugin's traces.
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override;

private:
    // The plugin object, adapters and drives as the shared dispatch finds and answers them.
    void RegisterObjectKinds();

    // Scan and update (one adapter and one drive per usable device; a device whose queries
    // failed, by the reason given for it, keeps the objects it had and is told once).
    PI::_ERROR_CODE ScanSystem(std::vector<CNVMeAdapter>& adapters,
                               std::vector<CNVMePhysicalDrive>& drives, bool newIds,
                               const std::vector<std::string>* failures);
    PI::_ERROR_CODE UpdateSystem(std::vector<CNVMeAdapter>& adapters,
                                 std::vector<CNVMePhysicalDrive>& drives);
    void Worker();
    void Cycle();
    // Whether the worker ended (false: it was given up on).
    bool StopWorker();

    // The plugin object (plgflashPlugin.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::int32_t selector,
                                        std::vector<PI::CProperty>& properties);
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE GetPluginOperations(std::vector<PI::COperation>& operations);
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // Database write-through.
    PI::_ERROR_CODE InsertPluginToDatabase();
    PI::_ERROR_CODE UpdatePluginInDatabase();
    PI::_ERROR_CODE InsertDriveToDatabase(CNVMePhysicalDrive& drive);
    PI::_ERROR_CODE UpdateDriveInDatabase(CNVMePhysicalDrive& drive);
    const CNVMeAdapter* AdapterOf(const CNVMePhysicalDrive& drive) const;

    std::vector<PI::CAdapterID> m_AdapterIDs;
    // The ids of the adapters and drives and the adapters' numbers, by serial number, kept beside
    // the core's snapshots.
    PI::CKeptIdentities m_Identities{PLGFLASH_MODULE_ID};
    std::vector<PI::CEvent> m_Events;
    // A controller still listed whose admin commands fail or answer pages that make no sense.
    PI::CVendorLayer m_ControllerLayer{"The controllers' admin commands"};
    std::unique_ptr<CDatabase> m_Database;
    PI::CConfigFile m_ConfigFile;
    PI::CPollInterval m_PollInterval{30, PI::CPollInterval::Outside::Refuse};
    CNVMePlugin m_Plugin;
    std::vector<CNVMeAdapter> m_Adapters;
    std::vector<CNVMePhysicalDrive> m_PhysicalDrives;
    NVMeDevices m_NVMeDevices;
    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
};

} // namespace NAMESPACE_plgflash
