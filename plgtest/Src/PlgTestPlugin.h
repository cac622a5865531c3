// The test plugin's interface object: a RAID controller simulator behind the plugin contract.
//
// Its model is the state file (PlgTestState.h). Every command runs under the data lock; the
// events it raises wait in a queue under the events lock until GET_EVENTS on the plugin object
// takes them. Every CHECK_OPERATION and EXECUTE_OPERATION, with its parameters and result, is
// appended to the journal file as one JSON line. After a change the state file is rewritten and
// the plugin, adapters, physical and logical drives are written through to the object database.
// Rebuilds and patrol reads advance by the state's progress step with every GET_TOPOLOGY, so a
// test drives them to their end without waiting; or, with a progress interval in the state, as
// time passes, as a real controller's do. A logical drive shows the rebuild of a member as its
// activity with the member's progress.
//
// Files: the settings file "plgtest.ini" in bin/ may name "StateFile" and "JournalFile"
// (relative names are in bin/); by default they are bin/plgtest.json and bin/plgtest.journal.
#pragma once

#include "PlgTestState.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NAMESPACE_plgtest {

class IPLUGINAPI_IMPL : public PI::CPluginInterface {
public:
    // Reads the settings and the state file, to know the module id before INITIALIZE.
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    PI::_ERROR_CODE Execute(std::uint32_t command, std::uint64_t objectId, void* argument) override;

    std::uint32_t StateModuleID() const { return m_State.moduleId; }

protected:
    bool OwnsObject(std::uint64_t objectId) const override;
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE InitializeRemote(std::uint64_t containerId, PI::COperation& operation) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;
    PI::_ERROR_CODE GetProperties(std::uint64_t objectId,
                                  std::vector<PI::CProperty>& properties) override;
    PI::_ERROR_CODE GetProperty(std::uint64_t objectId, PI::CProperty& property) override;
    PI::_ERROR_CODE SetProperty(std::uint64_t objectId, const PI::CProperty& property) override;
    PI::_ERROR_CODE GetOperations(std::uint64_t objectId,
                                  std::vector<PI::COperation>& operations) override;
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override;
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override;

private:
    struct Found; // where a local number lives in the model

    std::uint64_t ObjectID(std::uint64_t local) const;
    Found Locate(std::uint64_t objectId);
    // The objects of the model with their change counts, as GET_TOPOLOGY reports them.
    std::vector<PI::CObject> BuildObjects();
    // Brings m_Built and m_Reported up to the model, building again only what changed.
    void RefreshBuilt();
    // Copies of the objects last built, sorted by id, with the operations' confirmations.
    std::vector<PI::CObject> ReportedObjects() const;
    // The change count of an object built anew: the last reported one's, raised when it changed.
    void CountChange(PI::CObject& object) const;
    // The objects of one adapter and everything it holds, without their change counts; the
    // adapter's own object comes first.
    std::vector<PI::CObject> BuildAdapterObjects(const PLGTEST::Adapter& adapter) const;
    PI::CObject BuildAdapterObject(const PLGTEST::Adapter& adapter) const;
    const PI::CObject* FindBuilt(std::uint64_t objectId);
    PI::_ERROR_CODE Run(std::uint64_t objectId, PI::COperation& operation, bool apply);
    // Removes a logical drive: its members and dedicated spares free again, an emptied array gone.
    void RemoveLogicalDrive(PLGTEST::Adapter& adapter, std::uint64_t local);
    // The operations of an adapter's foreign configurations (read, preview of an import, import,
    // clear and the window's entry); ERR_INVALID_OPERATION for any other.
    PI::_ERROR_CODE RunForeignConfiguration(PLGTEST::Adapter& adapter, PI::COperation& operation,
                                            bool apply);
    void AdvanceActivities();
    // The steps of the progress interval that passed since the last one (state with an interval).
    void AdvanceWithTime();
    void QueueEvent(int event, int severity, std::uint64_t local,
                    const std::vector<std::string>& placeholders);
    // A change of the model: the state file and the database follow it. A change the state file
    // cannot keep (a full disk) is marked in m_Unsaved and goes no further.
    void Changed();
    void WriteThrough();
    void Journal(std::uint32_t command, std::uint64_t objectId, const PI::COperation& operation,
                 PI::_ERROR_CODE result);
    bool Injected(std::uint32_t command, void* argument, PI::_ERROR_CODE& result);
    // The remote-host plugin's own form of the topology read (command 11): the hosts on the
    // container. The dispatch journals every such read.
    PI::_ERROR_CODE ReadHosts(std::uint64_t containerId, void* argument);
    // The log-in to a remote host the state names (hostPasswords) with the password it was
    // handed, in its stored form: its status OK when the host takes it, else an error, not
    // connected. A host the state does not name keeps the status it was handed.
    void Connect(PI::CObject& host) const;
    // Whether a rebuild or patrol read runs (under the data lock).
    bool AnyActivity() const;
    // The monitor: while an activity runs it wakes the core once per wake period, as a real
    // plugin's monitoring thread does when its controller reports progress, so the core reads the
    // topology and the activity moves on to its end without anyone asking. It reads only the
    // atomic flag, never the data lock, so DeInitialize (under that lock) can join it.
    void StartMonitor();
    void StopMonitor();
    void Monitor();

    std::thread m_Monitor;
    std::mutex m_MonitorLock; // guards m_MonitorStop and m_WakePeriod
    std::condition_variable m_MonitorWake;
    bool m_MonitorStop = false;
    std::chrono::milliseconds m_WakePeriod{1000};
    std::atomic<bool> m_ActivityRunning{false};

    std::recursive_mutex m_DataLock;
    // Where the time of the progress interval was last counted from.
    std::chrono::steady_clock::time_point m_LastAdvance = std::chrono::steady_clock::now();
    std::mutex m_EventsLock;
    PLGTEST::State m_State;
    std::string m_StatePath;
    std::string m_JournalPath;
    std::vector<PI::CEvent> m_Events;
    // The adapter numbers the core gave (SET_ADAPTER_IDS), by PCI segment, bus, device and
    // function; an adapter reports its number as a real plugin does once it has one.
    std::map<std::array<std::int32_t, 4>, std::int32_t> m_AdapterNumbers;
    // The objects as last reported, to raise an object's change count when it changed: the
    // plugin object and, by pointer, the objects held in m_Built, which are not copied again.
    PI::CObject m_ReportedPlugin;
    std::map<std::uint64_t, const PI::CObject*> m_Reported;
    // m_Reported shows the model as it is: no change since it was built. A look-up of one object
    // (its properties or operations) then needs no new build of every object.
    bool m_ReportedCurrent = false;
    // The objects in m_Built were built by INITIALIZE ahead of the first look at them and have
    // not been shown yet.
    bool m_BuiltAhead = false;
    // What each adapter's objects (in m_Reported, by the adapter's place in the model) were last
    // built from, and those objects with their change counts.
    struct BuiltAdapter {
        bool built = false;
        PLGTEST::Adapter adapter;
        std::optional<std::int32_t> number; // the core's number of the adapter, once it gave one
        bool logicalDrivesBelowAdapter = false;
        std::vector<PI::CObject> objects;
    };
    // A deque, since m_Reported points into its objects: growing it moves none of them.
    std::deque<BuiltAdapter> m_Built;
    // The adapters as their rows were last written (by id): the rows of an adapter that did not
    // change are not written again.
    std::map<std::uint64_t, PLGTEST::Adapter> m_WrittenAdapters;
    // Writes the state file after a change, formatting again only the adapters that changed.
    PLGTEST::StateWriter m_StateWriter;
    // The columns each adapter's, drive's and logical drive's row was last written with (by
    // object id): of a changed adapter only the rows that changed are written.
    std::map<std::uint64_t, RaidDataModels::Adapter> m_WrittenAdapterRows;
    std::map<std::uint64_t, RaidDataModels::PD> m_WrittenPDRows;
    std::map<std::uint64_t, RaidDataModels::LD> m_WrittenLDRows;
    // The remote-host form: the container id and the host objects the core handed over.
    std::uint64_t m_HostContainer = 0;
    std::vector<PI::CObject> m_Hosts;
    // A host was added, changed or removed since the core was last woken: the core reads the
    // hosts of the remote-host plugin only from its topology, and reads that only when woken.
    bool m_HostsChanged = false;
    // Logical drives deleted since the last write-through, with the global number of their
    // adapter: their rows go with the next write-through.
    std::vector<std::pair<int, PLGTEST::LogicalDrive>> m_DeletedLogicalDrives;
    // A change since the last command began that the state file could not keep.
    bool m_Unsaved = false;
};

} // namespace NAMESPACE_plgtest
