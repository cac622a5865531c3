// The Fusion-io plugin's interface object: Fusion-io / SanDisk ioMemory devices, each reported as
// an adapter with one physical drive, through the plugin contract (PiPluginApi.h) from the VSL
// management library (Linux/Vsl_Linux.h).
//
// INITIALIZE lists the devices once (m_Devices); a device is known by its position there. After
// SET_ADAPTER_IDS a worker wakes every third of the poll interval, makes a quick check of every
// device's status words and state, and rescans everything when something moved, when the poll
// interval has passed, or when asked; the new state is compared with the held one, the differences
// become events and database writes, and the core is woken. Attach, detach and forced detach run on
// threads of their own, one attach and one detach at a time; a format runs inside the command.
//
// Locks: m_DataLock guards the objects, the device lists, the attach and detach bookkeeping and
// every library call of a command or a cycle; m_EventsLock the event queue. Whoever holds both took
// m_DataLock first; both may be taken again by their holder. The core is woken only while neither
// is held. DEINITIALIZE returns only once every thread of the plugin has ended: a thread that does
// not end within the stop time-out has its waits interrupted, and the library is finished, which
// ends every wait for an operation inside it.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 15) in bin/plgiomem.ini.
#pragma once

#include "plgiomemAdapter.h"
#include "plgiomemModule.h"
#include "plgiomemPhysicalDrive.h"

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

namespace NAMESPACE_plgiomem {

class CFusionIODBOperator;

inline constexpr const char* PLUGIN_NAME = "SanDisk-Plugin";

// The plugin object: the plugin itself in the topology, owner of GET_EVENTS and of the poll
// interval, which the worker reads whenever it re-arms its wait.
class CFusionIOPlugin : public PI::CObject {
public:
    CFusionIOPlugin() = default;
    ~CFusionIOPlugin() override = default;

    std::string GetPluginName() const { return PLUGIN_NAME; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) const;

    PI::CPollInterval m_PollInterval{15};
};

// A device INITIALIZE found: its position and its device path.
struct CDeviceEntry {
    std::uint64_t index = 0;
    std::string path;
};

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    std::uint32_t PollInterval() const { return m_Plugin.m_PollInterval.Seconds(); }

    // How long an attach or detach waits for the last one's thread to return once it has given
    // its slot back.
    static constexpr unsigned SLOT_END_WAIT_MS = 5000;
    // How long DEINITIALIZE lets the plugin's threads end by themselves before it interrupts the
    // worker and finishes the library under an operation, and how long it then waits for them
    // before it gives up on the ones that still run: the worker's stop bounds; a test shortens
    // them.
    void SetStopTimeout(unsigned milliseconds,
                        unsigned interrupted = PI::CPluginWorker::STOP_AFTER_INTERRUPT_MS) {
        m_Worker.SetStopBounds(milliseconds, interrupted);
    }
    // Whether the last DEINITIALIZE gave up on a thread that still runs: the object then stays.
    bool Abandoned() const { return m_Worker.Abandoned() || m_OperationsAbandoned; }
    // How long INITIALIZE waits before it asks a library that is not ready again, and how often.
    static constexpr unsigned INIT_RETRY_DELAY_MS = 1000;
    static constexpr unsigned INIT_RETRIES = 60;
    void SetInitRetryDelay(unsigned milliseconds) { m_InitRetryDelay = milliseconds; }
    // Wakes the worker for a full cycle now.
    void RequestScan() { m_ForceWorker.Set(); }

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;

private:
    // Which of the two long-operation slots a thread runs in.
    enum class Slot { Attach, Detach };

    // The plugin object, adapters and drives as the shared dispatch finds and answers them.
    void RegisterObjectKinds();
    void QueueEvents(const std::vector<PI::CEvent>& events);
    // Finishes the library, once.
    void FinishLibrary();

    // The plugin object (plgiomemPlugin.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::vector<PI::CProperty>& properties,
                                        std::int32_t id) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE GetPluginOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // The adapter's and the drive's operations (plgiomemAdapter.cpp, plgiomemOperations.cpp).
    PI::_ERROR_CODE CheckAdapterOperation(const CFusionIOAdapter& adapter,
                                          const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteAdapterOperation(const CFusionIOAdapter& adapter,
                                            const PI::COperation& operation);
    PI::_ERROR_CODE CheckPhysicalDriveOperation(const CFusionIOPhysicalDrive& drive,
                                                const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecutePhysicalDriveOperation(const CFusionIOPhysicalDrive& drive,
                                                  const PI::COperation& operation);
    PI::_ERROR_CODE FormatDevice(const CFusionIOPhysicalDrive& drive,
                                 const PI::COperation& operation);
    PI::_ERROR_CODE SetVsuState(const CFusionIOPhysicalDrive& drive, std::uint32_t online);

    // Attach, detach and forced detach (plgiomemAttach.cpp): the thread bodies, and whether a
    // slot's thread works on a device now.
    void Attach(const std::string& device);
    void Detach(const std::string& device, bool force);
    bool SlotBusy(Slot slot) const;
    // The state a device shows while a thread of the plugin attaches or detaches it.
    std::int32_t WithOperationsUnderWay(const std::string& device, std::int32_t state) const;

    // The worker and its cycle (plgiomemScan.cpp).
    void Worker();
    bool QuickCheckFindsChange();
    // Adds the devices the library lists now and m_Devices does not hold yet.
    void EnumerateDevices();
    PI::_ERROR_CODE ScanSystem(std::vector<CFusionIOAdapter>& adapters,
                               std::vector<CFusionIOPhysicalDrive>& drives, bool first);
    // The number in an adapter's name ("... (N)"): the one it was first given, kept for its serial
    // across starts and absences, which no other adapter takes, so that an event naming "(N)"
    // always names the same card; a new adapter takes the core's number of this start where no
    // adapter holds it. The core numbers the adapters present at each start anew.
    std::int32_t DisplayNumber(const CFusionIOAdapter& adapter, std::int32_t coreNumber);
    // The failure of a scan that left out held devices whose PCI functions are still there, or
    // empty.
    std::string LeftOutDevices(const std::vector<CFusionIOAdapter>& adapters);
    PI::_ERROR_CODE UpdateSystem(std::vector<CFusionIOAdapter>& adapters,
                                 std::vector<CFusionIOPhysicalDrive>& drives);

    // The database write-through of the objects (plgiomemDatabase.cpp).
    void InsertDrive(CFusionIOPhysicalDrive& drive);
    void UpdateDrive(CFusionIOPhysicalDrive& drive);

    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    CFusionIOPlugin m_Plugin;
    std::vector<CFusionIOAdapter> m_Adapters;
    std::vector<CFusionIOPhysicalDrive> m_PhysicalDrives;
    std::vector<CDeviceEntry> m_Devices;
    std::vector<PI::CAdapterID> m_AdapterIDs;
    std::vector<PI::CEvent> m_Events;
    // Whether the library answers the worker's scans; its failure is told once, with the reason
    // the last failed scan left.
    PI::CVendorLayer m_Library{"The VSL library"};
    std::string m_ScanFailure;
    // Non-zero also means that the library is initialised.
    std::uint64_t m_DeviceCount = 0;
    // The ids of the devices and their drives by serial number, kept beside the core's snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_ConfigFile;
    PI::CPluginThread m_AttachThread;
    std::string m_AttachDevice;
    PI::CPluginThread m_DetachThread;
    std::string m_DetachDevice;
    std::unique_ptr<CFusionIODBOperator> m_Database;
    bool m_OperationsAbandoned = false;
    unsigned m_InitRetryDelay = INIT_RETRY_DELAY_MS;
};

} // namespace NAMESPACE_plgiomem
