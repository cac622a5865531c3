// The core's client interface. Every module that needs the object model takes an instance with
// createMPX, introduces itself with Initialize, and gives the instance back with releaseMPX (or
// holds it in a CInstanceHolder, which gives it back on every way out of the client's scope, also
// when the client's connection drops).
//
//     MPX::IMPX* mpx = nullptr;
//     if (createMPX(&mpx, false) == PI::ERR_SUCCESS) {
//         MPX::CInstanceHolder holder(mpx);
//         mpx->Initialize({"REST", 311, false});
//         std::vector<PI::CObject> objects;
//         mpx->GetTopology(objects, 0x4);
//     }
//
// The core owns every instance in gEcb.m_Instances. An instance's fields are read and written
// under gEcb.m_InstancesLock (the event distribution reads them there), its event queue under its
// own m_EventsLock, which comes after gEcb.m_InstancesLock.
#pragma once

#include "MpxCreateInformation.h"
#include "MpxCurrentObjects.h"
#include "PluginInterface.h"

#include "TlxExceptions.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace RaidDataModels {
struct Event;
struct Task;
} // namespace RaidDataModels

namespace MPX {

class CRunClock;

// The client record a client introduces itself with.
struct ClientInfo {
    ClientInfo(std::string clientName = std::string(), std::uint32_t moduleId = 0,
               bool eventsWanted = false, std::string receiver = std::string())
        : m_ClientName(std::move(clientName)), m_ModuleID(moduleId), m_EventsWanted(eventsWanted),
          m_Receiver(std::move(receiver)) {}

    // A user name or a module's short name.
    std::string m_ClientName;
    std::uint32_t m_ModuleID = 0;
    // The core's event distribution copies every new event into the instance's queue.
    bool m_EventsWanted = false;
    // With events wanted, the receiver whose kept position in the event log file this client
    // serves ("snmpTrap", "agentBridge"; empty for none): the queue begins with the events the log
    // holds after the position, and EventsTaken moves it. One instance holds a receiver at a time;
    // another that names it gets the events from its Initialize on, and its EventsTaken is none.
    std::string m_Receiver;
};

// One copy of the object tree as GetTopology gives it, never changed once made, so that any number
// of clients may read it at once while the core's tree moves on. It also records what it was made
// from, by which GetSharedTopology tells whether it still shows the core's tree.
struct CSharedTopology {
    std::vector<PI::CObject> m_Objects;
    // GetTopology's answer when the copy was made (0 or ERR_INITIALIZATION_IN_PROGRESS).
    PI::_ERROR_CODE m_Result = PI::ERR_SUCCESS;
    std::uint32_t m_Flags = 0;
    // The value of gEcb.m_CurrentObjectsVersion the plugins' objects were copied at.
    std::uint64_t m_CurrentObjectsVersion = 0;
    // The core's own objects, the tasks and the hosts as they were read, before they were linked
    // into the tree: they are made anew at every read, and compared whole.
    std::vector<PI::CObject> m_CoreObjects;
};
using SharedTopology = std::shared_ptr<const CSharedTopology>;

// The tree GetTopology gives, for a reader that only walks it (a configuration document): the
// core's own objects and the plugins' objects GetTopology links to them (adapters, host groups and
// hosts, plugins) are copies linked as GetTopology links them, every other object is read in the
// core's published list as it stands, which is not copied.
struct CReadTree {
    // Sorted by ascending id.
    std::vector<PI::CObject> m_Linked;
    // Null when every object is among m_Linked.
    CCurrentObjects::Shared m_Published;
    std::uint32_t m_Flags = 0;
    // The object of that id, or null: the linked copy before the published object.
    const PI::CObject* Find(std::uint64_t id) const;
};

// A client's change to a new shared copy before it is shared (GetSharedTopology).
using TopologyPreparation = std::function<void(std::vector<PI::CObject>&)>;

// The most events an instance keeps for its client; beyond it the oldest are dropped, so a client
// that never fetches its events (a management agent that never asks) does not grow the core. It
// holds what a start of the largest machine raises at once (an event per drive, 32 adapters of
// 256 drives) and agrees with the SNMP provider's and agent's bounds of kept events and traps, so
// that no receiver between the core and a trap sink drops what the next one would keep.
inline constexpr std::size_t MAX_CLIENT_EVENTS = 10000;

// The multiplexer object's id: the core's first object.
inline constexpr std::uint64_t MULTIPLEXER_OBJECT_ID = 0x0115000000000000ULL;

// A change of a task's schedule that names its fields (a REST PUT, the command line's
// modify_task): the rule bits of ruleMask take those bits of rule, the repeat count and the start
// time (and with it the next run) what they give, and every other field stays as the core keeps
// it. The core reads, merges and keeps the task under one lock, so that two clients changing two
// fields at once both see their field kept, and the later of two changes of one field is the one
// kept.
struct TaskChange {
    std::uint64_t ruleMask = 0;
    std::uint64_t rule = 0;
    std::optional<std::uint32_t> every;
    // Milliseconds since 1970.
    std::optional<std::uint64_t> start;
    // Whether the change names any field.
    bool Names() const { return ruleMask != 0 || every || start; }
    // Names the rule bits of field, with the bits of value there.
    void Rule(std::uint64_t field, std::uint64_t value) {
        ruleMask |= field;
        rule = (rule & ~field) | (value & field);
    }
};

// How often a client that forces write access for its change (an administrator's command line,
// REST) takes it again when another such client took it meanwhile.
inline constexpr int FORCED_WRITE_ACCESS_TURNS = 8;

// Runs change, a change of a client that forced write access for it: one the core refuses for
// write access alone (another administrator's client forced it between the force and the change)
// forces it again and runs again, up to FORCED_WRITE_ACCESS_TURNS times, so that two
// administrators at once both see their change made rather than one refused for the other's
// turn. Each turn forces at once before the change, and the turns of all such clients run one at
// a time: two that forced again side by side would each take the access between the other's force
// and its change, turn after turn. A GUI session, which asks its user before it forces, holds its
// access as it took it.
PI::_ERROR_CODE ChangeInForcedWriteAccess(const std::function<PI::_ERROR_CODE()>& force,
                                          const std::function<PI::_ERROR_CODE()>& change);

// A remote host's port: the one range of the core's host record, which every path that adds or
// changes a host checks a port against (REST, the command line, the GUI's host dialog) and every
// reader shows, and the port of a host's CIM server when none is given.
inline constexpr std::int32_t HOST_PORT_MINIMUM = 1;
inline constexpr std::int32_t HOST_PORT_MAXIMUM = 10000;
inline constexpr std::int32_t HOST_PORT_DEFAULT = 5989;

// Module ids of the clients the core treats apart.
inline constexpr std::uint32_t REMOTE_UI_MODULE_ID = 272;
inline constexpr std::uint32_t SNMP_MODULE_ID = 267;

class IMPX {
public:
    virtual ~IMPX() = default;

    // Copies the client record; the remote user interface's clients are announced as a login.
    virtual PI::_ERROR_CODE Initialize(const ClientInfo& client) = 0;
    // The instance's wake-up event, shared: the core sets it when its objects changed and while it
    // stops.
    virtual TLX::Threading::CEvent GetWakeupEvent() = 0;
    // The client's own copy of the whole object tree in ascending id order (see MpxTopology.cpp).
    virtual PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t flags) = 0;
    // The tree of GetTopology as a copy shared with other readers. A tree given that still shows
    // the core's tree as GetTopology would read it now (the same flags, the plugins' objects
    // unchanged since, the core's own objects, tasks and hosts equal) is kept; otherwise tree
    // becomes a new copy, which prepare (when given) changes before anyone shares it. A caller
    // that passes a tree back passes the same preparation with it. With the flag that raises the
    // change counts every read makes a new copy. On an error tree is left as it was. This
    // default makes a new copy at every read.
    virtual PI::_ERROR_CODE GetSharedTopology(SharedTopology& tree, std::uint32_t flags,
                                              const TopologyPreparation& prepare) {
        auto made = std::make_shared<CSharedTopology>();
        made->m_Flags = flags;
        made->m_Result = GetTopology(made->m_Objects, flags);
        if (made->m_Result != PI::ERR_SUCCESS &&
            made->m_Result != PI::ERR_INITIALIZATION_IN_PROGRESS) {
            return made->m_Result;
        }
        if (prepare) {
            prepare(made->m_Objects);
        }
        tree = std::move(made);
        return tree->m_Result;
    }
    // The tree of GetTopology without a copy of the plugins' objects that keep their plugin's
    // links. This default copies the whole tree into m_Linked.
    virtual PI::_ERROR_CODE GetReadTree(CReadTree& tree, std::uint32_t flags) {
        tree.m_Published.reset();
        tree.m_Flags = flags;
        return GetTopology(tree.m_Linked, flags);
    }
    // One object as GetTopology would give it now (with the same flags: its links, and the
    // operations the core serves for it), without a copy of the tree; ERR_INVALID_OBJECT_ID when
    // the tree holds no object of that id. This default reads the whole tree.
    virtual PI::_ERROR_CODE GetTreeObject(std::uint64_t objectId, PI::CObject& object,
                                          std::uint32_t flags) {
        std::vector<PI::CObject> objects;
        const PI::_ERROR_CODE result = GetTopology(objects, flags);
        if (result != PI::ERR_SUCCESS && result != PI::ERR_INITIALIZATION_IN_PROGRESS) {
            return result;
        }
        const auto found =
            std::lower_bound(objects.begin(), objects.end(), objectId,
                             [](const PI::CObject& o, std::uint64_t id) { return o.GetID() < id; });
        if (found == objects.end() || found->GetID() != objectId) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        object = std::move(*found);
        return result;
    }
    virtual PI::_ERROR_CODE GetProperty(std::uint64_t objectId, PI::CProperty& property) = 0;
    virtual PI::_ERROR_CODE SetProperty(std::uint64_t objectId, PI::CProperty& property) = 0;
    virtual PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) = 0;
    virtual PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) = 0;
    // The wake-up event as a wait handle for a CWaiter; it holds no reference of its own.
    virtual TLX::Threading::CWaitHandle GetHandle() = 0;
    // The client's peer has taken every event this instance gave it up to the id (its record id):
    // the kept position of the receiver the instance holds moves there, written before the call
    // returns. ERR_GENERAL when the record could not be written (told once by the core); an
    // instance that holds no receiver keeps nothing.
    virtual PI::_ERROR_CODE EventsTaken(std::uint64_t) { return PI::ERR_SUCCESS; }

    // The create and migrate dialogue (MpxRaidClient.cpp): the request and the object list are
    // the client's; the core keeps no state between these calls and takes none of its locks.
    virtual PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>& objects, std::uint64_t driveId,
                                         std::vector<std::uint64_t>& logicalDrives) = 0;
    virtual PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>& objects,
                                                  std::uint64_t logicalDriveId,
                                                  std::vector<std::uint64_t>& logicalDrives) = 0;
    virtual PI::_ERROR_CODE GetRaidLevelInformation(CREATE_INFORMATION& request,
                                                    bool checkOsUse) = 0;
    virtual PI::_ERROR_CODE AdaptContainerProperties(CREATE_INFORMATION& request) = 0;
    virtual void TraceSegments(const std::vector<PI::CDrive>& segments,
                               const std::string& title) = 0;
    virtual PI::_ERROR_CODE AdaptContainer(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE UpdateCreateInformation(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE CheckDriveSegment(CREATE_INFORMATION& request, std::int64_t segment,
                                              std::int64_t container) = 0;
    virtual PI::_ERROR_CODE checkCreateAllowed(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE allowedSegmentsForRaidLevel(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE CheckSelectedDrives(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE CheckCreateInformation(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE PrepareLogicalDriveInformation(CREATE_INFORMATION& request) = 0;
    virtual PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive& logicalDrive) = 0;
    virtual std::uint64_t GetFreeDrivesOfType(CREATE_INFORMATION& request,
                                              const std::vector<PI::CDrive>& segments,
                                              std::uint64_t driveId) = 0;
    // The request checked as a whole (CheckCreateInformation), with the number of drives of the
    // selection written into driveCount.
    virtual PI::_ERROR_CODE CheckDriveCounts(CREATE_INFORMATION& request) = 0;
    // Scheduled tasks (see MpxTasks.cpp): the first task with the given id, or of the object
    // with that id, for the given operation (any when 0); a new task (id 0) or the replacement
    // of the task with that id; the removal of the task with that id.
    virtual PI::_ERROR_CODE GetTaskInformation(PI::CTask& task) = 0;
    virtual PI::_ERROR_CODE SetTaskInformation(PI::CTask& task) = 0;
    virtual PI::_ERROR_CODE DeleteTask(PI::CTask& task) = 0;
    // The change of the editable task with that id (see TaskChange); the task as kept afterwards.
    // ERR_INVALID_OBJECT_ID for no such task, ERR_INVALID_OPERATION for a task that cannot be
    // edited, ERR_INVALID_PARAMETER for a change that names no field or a schedule that can never
    // run; on any error nothing changed.
    virtual PI::_ERROR_CODE ChangeTask(std::uint64_t taskId, const TaskChange& change,
                                       PI::CTask& task) = 0;
    // The partitions of a disk named "Disk N" (see MpxPartitions.cpp): 0, or ERR_GENERAL for an
    // empty name; and the foreign-configuration indices the object of the caller's list offers
    // for that operation (the merged one, 255, not for reading).
    virtual PI::_ERROR_CODE GetPartitionInformation(const std::string& diskName,
                                                    std::vector<PI::CPartition>& partitions) = 0;
    virtual PI::_ERROR_CODE GetPartitionInformation(const TLX::Strings::CStringRef& diskName,
                                                    std::vector<PI::CPartition>& partitions) = 0;
    virtual PI::_ERROR_CODE GetGUIDIndexInformation(std::vector<PI::CObject>& objects,
                                                    std::uint64_t objectId,
                                                    PI::_OPERATION_ID operation,
                                                    std::vector<std::uint64_t>& indices) = 0;
};

// The latest shared tree the core made for one kind of client (the command line's sessions, the
// agents' sessions): every read offers it to GetSharedTopology, which keeps it while it still shows
// the core's tree, so that all the clients of one state of the tree read one copy of it.
class CLatestTopology {
public:
    CLatestTopology(std::uint32_t flags, TopologyPreparation prepare)
        : m_Flags(flags), m_Prepare(std::move(prepare)) {}
    CLatestTopology(const CLatestTopology&) = delete;
    CLatestTopology& operator=(const CLatestTopology&) = delete;

    // The tree for a client, read through its interface: the latest one while it still shows the
    // core's tree, else a new one, which becomes the latest (made says which). GetSharedTopology's
    // result; on an error tree is left as it was.
    PI::_ERROR_CODE Read(IMPX& client, SharedTopology& tree, bool& made) {
        made = false;
        SharedTopology read;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            read = m_Latest;
        }
        const CSharedTopology* offered = read.get();
        const PI::_ERROR_CODE result = client.GetSharedTopology(read, m_Flags, m_Prepare);
        if (result != PI::ERR_SUCCESS && result != PI::ERR_INITIALIZATION_IN_PROGRESS) {
            return result;
        }
        if (read.get() != offered) {
            made = true;
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Latest = read;
        }
        tree = std::move(read);
        return result;
    }

private:
    const std::uint32_t m_Flags;
    const TopologyPreparation m_Prepare;
    std::mutex m_Lock;
    SharedTopology m_Latest;
};

// Properties that switch off a controller's own schedule, decided under m_CurrentObjectsLock
// and sent to the plugins after the locks are left: object id and the changed property.
using ScheduleChanges = std::vector<std::pair<std::uint64_t, PI::CProperty>>;

// While one lives on a thread, the core's rows that SetMPXDatabaseProperties builds there are
// kept, and handed to the writer of the rows together when it ends, which waits until they are
// written: a read of the core's objects waits for one pass over its rows, not one for each.
class CCoreRows {
public:
    CCoreRows();
    ~CCoreRows();
    CCoreRows(const CCoreRows&) = delete;
    CCoreRows& operator=(const CCoreRows&) = delete;
    struct ROWS;
    ROWS& Rows() { return *m_Rows; }

private:
    std::unique_ptr<ROWS> m_Rows;
    CCoreRows* m_pOuter = nullptr;
};

class IMPX_IMPL : public IMPX {
public:
    IMPX_IMPL();
    IMPX_IMPL(const IMPX_IMPL&) = delete;
    IMPX_IMPL& operator=(const IMPX_IMPL&) = delete;
    ~IMPX_IMPL() override;

    PI::_ERROR_CODE Initialize(const ClientInfo& client) override;
    TLX::Threading::CEvent GetWakeupEvent() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t flags) override;
    PI::_ERROR_CODE GetSharedTopology(SharedTopology& tree, std::uint32_t flags,
                                      const TopologyPreparation& prepare) override;
    PI::_ERROR_CODE GetReadTree(CReadTree& tree, std::uint32_t flags) override;
    PI::_ERROR_CODE GetTreeObject(std::uint64_t objectId, PI::CObject& object,
                                  std::uint32_t flags) override;
    PI::_ERROR_CODE GetProperty(std::uint64_t objectId, PI::CProperty& property) override;
    PI::_ERROR_CODE SetProperty(std::uint64_t objectId, PI::CProperty& property) override;
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override;
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override;
    TLX::Threading::CWaitHandle GetHandle() override;
    PI::_ERROR_CODE GetTaskInformation(PI::CTask& task) override;
    PI::_ERROR_CODE SetTaskInformation(PI::CTask& task) override;
    PI::_ERROR_CODE DeleteTask(PI::CTask& task) override;
    PI::_ERROR_CODE ChangeTask(std::uint64_t taskId, const TaskChange& change,
                               PI::CTask& task) override;
    PI::_ERROR_CODE GetPartitionInformation(const std::string& diskName,
                                            std::vector<PI::CPartition>& partitions) override;
    PI::_ERROR_CODE GetPartitionInformation(const TLX::Strings::CStringRef& diskName,
                                            std::vector<PI::CPartition>& partitions) override;
    PI::_ERROR_CODE GetGUIDIndexInformation(std::vector<PI::CObject>& objects,
                                            std::uint64_t objectId, PI::_OPERATION_ID operation,
                                            std::vector<std::uint64_t>& indices) override;

    // The task scheduler. The next task id (owner 277, local numbers from 20 on, never reused
    // while the core runs).
    static std::uint64_t NewTaskID();
    // One pass: runs the due tasks and those of that operation; true when one was taken up.
    static bool CheckTasks(PI::_OPERATION_ID argument);
    // Gives the task the internal id by which it finds its object again; false when it has none.
    // The caller holds m_CurrentObjectsLock.
    static bool SetTaskObjectIDInternal(PI::CTask& task);
    // The controllers' own schedules that the task's operation replaces, switched off in the
    // stored objects; ApplyScheduleChanges sends them to the plugins with no lock held.
    static ScheduleChanges DisableFirmwareScheduler(const PI::CTask& task);
    static void ApplyScheduleChanges(ScheduleChanges& changes);
    // The default tasks of a start without a saved configuration: a weekly MDC task for each
    // software RAID SATA adapter; false when an adapter has no path.
    static bool CreateMegaSRMDCTask();
    // A task of the saved configuration bound to its object again (one of the saved object type;
    // 0: a configuration that did not save it), or kept as missing; the name becomes the
    // operation's name. It keeps its saved local number when no task holds that number (0: none
    // saved), else it gets a new id, the time of its last run and its failed runs in a row.
    // A task whose object does not offer its operation is kept on it and runs nothing, and is
    // told unless the last run saved it so (toldNotOffered). Always true.
    static bool CompareTaskConfiguration(std::string& name, const std::string& uniqueId,
                                         const std::string& path, std::int32_t operation,
                                         std::uint64_t rule, std::int32_t every,
                                         std::uint64_t startTime, const std::string& alternativeId,
                                         std::uint64_t savedNumber = 0, std::uint64_t lastTime = 0,
                                         std::uint32_t errors = 0, std::int32_t objectType = 0,
                                         bool toldNotOffered = false);
    // The task counter of a saved configuration taken over: no id drawn later repeats one of
    // the saved counter's, nor the saved task's local number.
    static void KeepTaskNumbers(std::uint64_t savedCounter, std::uint64_t savedNumber);

    PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>& objects, std::uint64_t driveId,
                                 std::vector<std::uint64_t>& logicalDrives) override;
    PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>& objects,
                                          std::uint64_t logicalDriveId,
                                          std::vector<std::uint64_t>& logicalDrives) override;
    PI::_ERROR_CODE GetRaidLevelInformation(CREATE_INFORMATION& request, bool checkOsUse) override;
    PI::_ERROR_CODE AdaptContainerProperties(CREATE_INFORMATION& request) override;
    void TraceSegments(const std::vector<PI::CDrive>& segments, const std::string& title) override;
    PI::_ERROR_CODE AdaptContainer(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE UpdateCreateInformation(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE CheckDriveSegment(CREATE_INFORMATION& request, std::int64_t segment,
                                      std::int64_t container) override;
    PI::_ERROR_CODE checkCreateAllowed(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE allowedSegmentsForRaidLevel(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE CheckSelectedDrives(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE CheckCreateInformation(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE PrepareLogicalDriveInformation(CREATE_INFORMATION& request) override;
    PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive& logicalDrive) override;
    std::uint64_t GetFreeDrivesOfType(CREATE_INFORMATION& request,
                                      const std::vector<PI::CDrive>& segments,
                                      std::uint64_t driveId) override;
    PI::_ERROR_CODE CheckDriveCounts(CREATE_INFORMATION& request) override;

    PI::_ERROR_CODE EventsTaken(std::uint64_t id) override;

    // Whether the event distribution copies events into this instance; the caller holds
    // gEcb.m_InstancesLock.
    bool ReceivesEvents() const { return m_EventsWanted; }
    // Whether the event was taken from the event log file at the instance's start, and so is not
    // to be queued again (the caller holds m_EventsLock).
    bool TookUp(const PI::CEvent& event) {
        return !m_TakenUp.empty() && m_TakenUp.erase(event.GetRecordID()) != 0;
    }

    // Write access: at most one instance of gEcb.m_Instances holds it.
    PI::_ERROR_CODE GetWriteAccess();
    PI::_ERROR_CODE ReleaseWriteAccess();
    PI::_ERROR_CODE ForceWriteAccess();

    // The events for clients: each empties the operation's event list first.
    PI::_ERROR_CODE GetEvents(PI::COperation& operation);
    PI::_ERROR_CODE GetRestartEvents(PI::COperation& operation);
    PI::_ERROR_CODE GetStoredEvents(PI::COperation& operation);

    // Runs a due task's operation: on the core's own objects through an unlimited instance of
    // the core's own, else checked and executed by the owning plugin.
    static PI::_ERROR_CODE ExecuteTask(std::uint64_t objectId, PI::COperation& operation);

    // The properties of a core object or a task (MpxCoreProperties.cpp): all of them (property
    // id 1) or the one of that id; 0 (an object without it leaves the list empty) or
    // ERR_INVALID_OBJECT_ID. The one-property form answers ERR_GENERAL when there is none.
    PI::_ERROR_CODE GetMPXProperties(std::uint64_t objectId, std::vector<PI::CProperty>& out,
                                     std::int32_t propertyId);
    PI::_ERROR_CODE GetMPXProperty(std::uint64_t objectId, PI::CProperty& property);

    // The core's rows of the object database (MpxDatabase.cpp): the row of a core object (the
    // scheduler object synchronises the Task table), the events of the event log file once per
    // process, and the Task and Event rows. A database failure is traced, not answered.
    PI::_ERROR_CODE SetMPXDatabaseProperties(const PI::CObject& object);
    PI::_ERROR_CODE PushXMLStoredEventsToDatabase();
    static void SetEventField(RaidDataModels::Event& row, const PI::CEvent& event);
    static void SetTaskField(RaidDataModels::Task& row, const PI::CTask& task);
    static PI::_ERROR_CODE InsertObjectToDatabase(const PI::CEvent& event);
    static PI::_ERROR_CODE InsertObjectToDatabase(const PI::CTask& task);
    static PI::_ERROR_CODE UpdateObjectInDatabase(const PI::CTask& task);
    static PI::_ERROR_CODE RemoveObjectFromDatabase(const PI::CTask& task);
    // The rows of the core's own objects as a topology read writes them (the run's start-up).
    static void WriteCoreRows();

    // The core's own objects' operations (local number below 20, MpxCoreOperations.cpp): the
    // list an object offers, the pre-check and the execution.
    static void GetMPXOperations(std::uint64_t objectId, std::vector<PI::COperation>& out);
    PI::_ERROR_CODE CheckMPXOperation(std::uint64_t objectId, PI::COperation& operation);
    PI::_ERROR_CODE ExecuteMPXOperation(std::uint64_t objectId, PI::COperation& operation);
    // The configuration text of any object (write) and the restore from a text (MpxSnapshot.h);
    // the check of a restore changes nothing, its execution needs write access.
    PI::_ERROR_CODE CheckConfigurationOperation(std::uint64_t objectId, PI::COperation& operation);
    PI::_ERROR_CODE ExecuteConfigurationOperation(std::uint64_t objectId,
                                                  PI::COperation& operation);
    // The whole configuration, as the system object writes it into a text, stored in a new file
    // of the storage folder under the operation's one text parameter (with ".xml").
    PI::_ERROR_CODE WriteConfigurationToFile(PI::COperation& operation);
    // The answer for a mail sender's error number.
    static PI::_ERROR_CODE mapSmtpError(std::int32_t error);

    // The remote hosts (MpxHosts.cpp): each takes the request on the remote-host container (the
    // host as its one object, or the one parameter that receives the answer's text).
    PI::_ERROR_CODE AddServer(PI::COperation& operation);
    PI::_ERROR_CODE ModifyServer(PI::COperation& operation);
    PI::_ERROR_CODE DeleteServer(PI::COperation& operation);
    PI::_ERROR_CODE ShowServers(PI::COperation& operation);
    PI::_ERROR_CODE VerifyServer(PI::COperation& operation);

    // Changes a setting of the core's own objects and writes it into its file
    // (MpxCoreSettings.cpp): 0, ERR_INVALID_PROPERTY, ERR_INVALID_OBJECT_ID, ERR_INVALID_CHARACTER
    // or ERR_INVALID_INPUT_CHARACTER.
    static PI::_ERROR_CODE SetMPXProperty(std::uint64_t objectId, PI::CProperty& property);

    // Reads the core's settings file into gEcb (under m_ConfigLock): 0, or ERR_GENERAL when the
    // file could not be read; it is then kept aside and the defaults hold.
    static unsigned ReadIniFile();
    // Queues the event and stores it in the object database; the caller holds gEcb.m_EventsLock.
    static void PushEvent(const PI::CEvent& event);
    // A plugin's wake-up call: remembers the plugin for the main loop and wakes it.
    static int Wakeup(IPLUGINAPI* plugin);
    // Binary search of a list sorted by ascending id: 0 and the object, or ERR_GENERAL.
    static PI::_ERROR_CODE FindObject(std::uint64_t id, std::vector<PI::CObject>& objects,
                                      PI::CObject*& found);
    static PI::_ERROR_CODE FindObject(std::uint64_t id, const std::vector<PI::CObject>& objects,
                                      const PI::CObject*& found);
    static PI::_ERROR_CODE FindObject(std::uint64_t id, const CCurrentObjects& objects,
                                      const PI::CObject*& found);
    // The object's path: the names of it and its ancestors below the plugin object, from the top
    // down, joined by " : "; 0 (an unknown id gives an empty text) or ERR_INVALID_OBJECT_ID.
    static PI::_ERROR_CODE GetObjectPath(std::uint64_t objectId, std::string& path);
    // The object's first property with that id: 0, or ERR_GENERAL.
    static PI::_ERROR_CODE FindProperty(PI::CObject& object, std::int32_t propertyId,
                                        PI::CProperty*& found);
    // The adapter the object lies below (or the object itself) in a client's copy.
    static PI::_ERROR_CODE FindParentAdapter(std::uint64_t objectId,
                                             std::vector<PI::CObject>& objects,
                                             PI::CObject*& adapter);
    // The ids of the logical drives below an object in a client's copy: its own children and
    // those of its arrays (RAID plugins hang an adapter's logical drives below its arrays), in
    // the order of the walk, each once (a drive spanning arrays is a child of each). An id of the
    // object's own child list that the copy lacks keeps its place, so a caller that refuses a
    // broken tree looks it up and fails there; one below an array is passed over.
    static std::vector<std::uint64_t> LogicalDrivesBelow(const PI::CObject& object,
                                                         std::vector<PI::CObject>& objects);
    // Steps of GetTopology. The core's own objects, the tasks and the hosts as they stand,
    // copied (ERR_GENERAL, and nothing, while the core is neither operational nor initializing;
    // the caller holds m_CurrentObjectsLock); then, without that lock, their properties read anew
    // and their database rows written into out: every client's read needs the lock, the command
    // line's too, and a crowd of GUI sessions reading one after the other behind each other's
    // database rows left it waiting for seconds. The objects of a list of current objects the
    // flags keep, appended (no lock needed: a shared list never changes).
    struct CORE_COPY {
        PI::_ERROR_CODE m_Result = PI::ERR_GENERAL;
        std::vector<PI::CObject> m_Objects;
        std::vector<PI::CTask> m_Tasks;
        // The scheduler's operations, which every task offers.
        std::vector<PI::COperation> m_TaskOperations;
        PI::CObject m_HostContainer;
        std::vector<PI::CObject> m_HostObjects;
    };
    static PI::_ERROR_CODE CopyCoreObjects(CORE_COPY& copy, std::uint32_t flags);
    void ReadCoreObjects(CORE_COPY& copy, std::vector<PI::CObject>& out);
    static void AppendCurrentObjects(const CCurrentObjects::List& objects,
                                     std::vector<PI::CObject>& out, std::uint32_t flags);
    // Steps of GetTopology on the client's copy.
    static void InjectMPXOperations(std::vector<PI::CObject>& objects);
    static PI::_ERROR_CODE Resort(std::vector<PI::CObject>& objects);
    // Ends a caught base-library exception of an operation: traced with its error log, and the
    // operation answers ERR_GENERAL.
    static PI::_ERROR_CODE tryThrow(TLX::Threading::CThrowState& ts);

    // Guarded by gEcb.m_InstancesLock.
    bool m_WriteAccess = false;
    std::string m_ClientName;
    std::uint32_t m_ModuleID = 0;
    bool m_EventsWanted = false;
    // Set when the object list or the events changed, and while the core stops.
    TLX::Threading::CEvent m_Wakeup;
    // Guards m_Events; taken after gEcb.m_InstancesLock. At most MAX_CLIENT_EVENTS, the newest.
    TLX::Threading::Native_OS::CCriticalSection m_EventsLock;
    std::vector<PI::CEvent> m_Events;
    // Set by the first event dropped since the client last fetched (m_EventsLock): a run of
    // losses is told once.
    bool m_EventsDropped = false;
    // The receiver this instance holds (empty: none), and the ids of the events its queue took
    // from the event log file at Initialize that the distribution may still hand out
    // (m_EventsLock).
    std::string m_Receiver;
    std::set<std::uint64_t> m_TakenUp;
    // The events of the receiver's log are still to be taken up, at the next fetch once the
    // loggers run (m_EventsLock).
    bool m_TakeUpPending = false;
    // An instance of the core's own that changes a setting for a task: it passes the
    // write-access test without taking write access from a client (m_InstancesLock).
    bool m_CoreWrites = false;
    // createMPX registered this instance as a user of the core's run session.
    bool m_RunSessionUsed = false;
    // Created with the unlimited flag (a GUI session, the SNMP provider, the core's own work):
    // not counted against the ordinary clients' limit and throttle (m_InstancesLock).
    bool m_Unlimited = false;
    // Whom createMPX made the instance for (DP::CCallerScope; empty for no known caller): the
    // pause for a new instance counts the caller's own (m_InstancesLock).
    std::string m_Caller;
    // A restore of this instance runs (m_InstancesLock): its write access cannot be forced
    // away, or a restore that has cleared the adapters could create nothing.
    bool m_Restoring = false;

private:
    // Claims the receiver and puts the events the log holds after its position into the queue.
    void TakeUpReceiver(const std::string& receiver);
    void TakeUpKeptEvents();
    void ReleaseReceiver();
    // Whether this instance is in the list and lacks write access (under m_InstancesLock).
    bool WriteAccessDenied();
    // Marks the restore begun when the instance may write (false when it may not), and ended.
    bool BeginRestore();
    void EndRestore();
};

// The images of the records the service keeps for itself (TLXX::CKeptRecord: the plugins' ids,
// the disk numbers) in the object database, in its table KeptRecord (MpxDatabase.cpp): the third
// place a start reads such a record from, where both its files are lost. Named before any plugin
// reads its record (true); the images written meanwhile are written and none is kept any more
// once the run ends (false).
void KeepRecordImagesInTheDatabase(bool keep);

// Stores a configuration text as a new file of the storage folder (the name with ".xml"); the
// backup name follows it, and the multiplexer announces it: 0, ERR_INVALID_CHARACTER,
// ERR_FILE_EXIST, or ERR_GENERAL when the file cannot be made or written.
PI::_ERROR_CODE WriteConfigurationFile(const std::string& requested,
                                       const std::string& configuration);

// Forgets the task list of the last Task table synchronisation and that the stored events were
// pushed, as at the start of the process (tests).
void ForgetDatabaseState();
// The reads that have handed the core's rows over and wait for them to be written (tests).
std::size_t CoreRowReadsWaiting();
// Runs at the start of every pass over the core's rows, on the thread that writes it (tests).
void SetCoreRowsPassHook(std::function<void()> hook);
// Runs on the start's thread once the core is operational, before it takes the last run's tasks
// in; set before the core runs (tests).
void SetBeforeLastRunHook(std::function<void()> hook);

// The clock whose Sleep throttles createMPX (the system's unless a test sets its own; null
// restores the system's).
void SetClientClock(CRunClock* clock);

// Gives an instance back with releaseMPX when it goes out of scope.
struct CInstanceRelease {
    void operator()(IMPX* instance) const;
};
using CInstanceHolder = std::unique_ptr<IMPX, CInstanceRelease>;

// The invoker a plugin calls with the core's wake-up function and itself.
int CallPluginNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin);

} // namespace MPX

// The two exports of the core: a new instance (the limit of 26 live instances applies unless
// unlimited is set), and its release, which sets the caller's pointer to null.
extern "C" PI::_ERROR_CODE createMPX(MPX::IMPX** instance, bool unlimited);
extern "C" void releaseMPX(MPX::IMPX** instance);
