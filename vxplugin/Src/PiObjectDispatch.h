// The object commands of the plugin interface, done once for every plugin: under the lock the
// plugin names, the object is looked up by its id among the kinds of object the plugin registered,
// in their order, and the handler of its kind answers. An id that no kind knows answers
// ERR_INVALID_OBJECT_ID, so that every plugin answers a stale or foreign id alike.
//
// A plugin derives its IPLUGINAPI_IMPL from CObjectDispatch instead of CPluginInterface and, in its
// constructor, names its lock and registers one CObjectKind per kind of object it reports:
//
//     SetObjectLocks([this](std::uint32_t, const PI::ObjectBody& body) {
//         const std::lock_guard lock(m_DataLock);
//         return body();
//     });
//     AddObjectKind(PI::CObjectKind<CExampleAdapter>{
//         .find = [this](std::uint64_t id) { return FindAdapter(id); },
//         .properties = [](CExampleAdapter& adapter, std::int32_t id,
//                          std::vector<PI::CProperty>& out) { return adapter.Properties(out, id);
//                          },
//     });
#pragma once

#include "PiKeptIdentities.h"
#include "PiPluginApi.h"
#include "PiPluginWorker.h"
#include "PiVendorLayer.h"

#include "TlxModule.h"
#include "TlxSync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace PI {

// What one kind of object answers to the object commands. A handler left empty answers as an
// object that offers nothing of it: no property can be set (ERR_INVALID_PROPERTY), its list of
// operations is empty, and no operation passes its check or runs (ERR_INVALID_OPERATION).
template <class T>
struct CObjectKind {
    using Object = T;

    // The object of this kind with the id, or null; called under the plugin's lock.
    std::function<T*(std::uint64_t)> find{};
    // All of the object's properties for property id 1, else the one asked for, or none when the
    // object has no such property.
    std::function<_ERROR_CODE(T&, std::int32_t, std::vector<CProperty>&)> properties{};
    // GET_PROPERTY, for a kind that answers it otherwise than by the one property of its list.
    std::function<_ERROR_CODE(T&, CProperty&)> property{};
    // Whether GET_PROPERTY counts a change of the object it read, whether or not the object had
    // the property, as the families that have always done so go on doing.
    bool countsPropertyReads = false;
    std::function<_ERROR_CODE(T&, const CProperty&)> setProperty{};
    std::function<_ERROR_CODE(T&, std::vector<COperation>&)> operations{};
    std::function<_ERROR_CODE(T&, COperation&)> checkOperation{};
    std::function<_ERROR_CODE(T&, COperation&)> executeOperation{};
};

// The object of the list whose id is the one asked for, or null; what a kind's find most often is.
template <class List>
auto FindObjectByID(List& objects, std::uint64_t objectId) -> decltype(&*std::begin(objects)) {
    for (auto& object : objects) {
        if (object.GetID() == objectId) {
            return &object;
        }
    }
    return nullptr;
}

// The kind of the plugin's own object, for a plugin whose members answer it: found under its id
// once it has been made (its type set), and every operation on it passes its check; whether a read
// of one property counts a change of it as the kind's countsPropertyReads says.
template <class Impl, class Plugin, class Properties, class Set, class Operations, class Execute>
CObjectKind<Plugin> PluginObjectKind(Impl* impl, Plugin& plugin, Properties properties,
                                     Set setProperty, Operations operations, Execute execute,
                                     bool countsPropertyReads = false) {
    return CObjectKind<Plugin>{
        .find =
            [&plugin](std::uint64_t id) {
                return plugin.GetType() == OBJ_PLUGIN && plugin.GetID() == id ? &plugin : nullptr;
            },
        .properties =
            [impl, properties](Plugin&, std::int32_t id, std::vector<CProperty>& out) {
                return std::invoke(properties, impl, out, id);
            },
        .countsPropertyReads = countsPropertyReads,
        .setProperty =
            [impl, setProperty](Plugin&, const CProperty& property) {
                return std::invoke(setProperty, impl, property);
            },
        .operations =
            [impl, operations](Plugin&, std::vector<COperation>& out) {
                return std::invoke(operations, impl, out);
            },
        .checkOperation = [](Plugin&, COperation&) { return ERR_SUCCESS; },
        .executeOperation =
            [impl, execute](Plugin&, COperation& operation) {
                return std::invoke(execute, impl, operation);
            },
    };
}

// One object command's work, run under the plugin's lock.
using ObjectBody = std::function<_ERROR_CODE()>;
// Runs the body of the command (0 for the look-up of an id alone) under the plugin's lock and
// answers its result, or answers without running it (ERR_PLUGIN_BUSY, say, for a lock that was
// not had in time).
using ObjectLock = std::function<_ERROR_CODE(std::uint32_t command, const ObjectBody& body)>;

// GET_PROPERTY answered from the object's list for that one property id: the list's result when
// it failed, ERR_GENERAL for a property the object does not have, else the property.
_ERROR_CODE OnePropertyOf(_ERROR_CODE listed, const std::vector<CProperty>& properties,
                          CProperty& property);

// Where the waits for a plugin's data lock are traced: the plugin's module and its flag of lock
// waits, so that they show among the plugin's own traces.
struct CLockTrace {
    const TLX::Misc::CModuleInfo* module = nullptr;
    unsigned flag = 0;
};

// The busy bound of the operations on one data lock. A client's request is several commands of the
// plugin (the look-up of the id, the check, the operation), each of which would wait the whole
// bound while one slow vendor call holds the lock, together longer than the client waits for its
// answer. So the waits of the commands that meet the lock held share one deadline, counted from
// the first of them: the first waits the bound, and those that come after it until the lock is had
// again wait only what is left of it, once it has passed they only try the lock. A deadline that
// passed longer than a bound ago belongs to a past wait, and the next wait starts a new one.
class CBusyBound {
public:
    using Clock = std::chrono::steady_clock;

    explicit CBusyBound(unsigned milliseconds = OPERATION_WAIT_MS) : m_Bound(milliseconds) {}
    void SetBound(unsigned milliseconds) { m_Bound = milliseconds; }

    // How long a command that asks for the lock now may wait for it.
    unsigned Wait(Clock::time_point now);
    // The lock was had: the holder that made the commands wait has let it go.
    void Had();

private:
    std::mutex m_Lock;
    unsigned m_Bound;
    std::optional<Clock::time_point> m_Deadline; // m_Lock
};

// The disks that belong to logical drives as the plugin's last listing that made sense showed
// them. An operation that writes to a disk (a create on it, a hot spare, a rebuild onto it, an
// erase or format) is refused with ERR_PD_INUSE when the disk is among them, before the plugin's
// own checks, so that a listing that lost its members on the way (a volume without its disks, a
// disk shown available while it serves a logical drive) never lets a write reach a live drive's
// disk. A listing in which a logical drive has no disk is one no controller gives: it leaves the
// record as it was.
class CDiskMembers {
public:
    // A logical drive, or the group of disks a plugin builds its logical drives on, and its disks.
    struct Group {
        std::uint64_t id = 0;
        std::vector<std::uint64_t> disks;
    };

    // The groups of a listing; false, with the record kept, when one of them has no disk.
    bool Record(std::vector<Group> groups);
    static bool MakesSense(const std::vector<Group>& groups);
    bool IsMember(std::uint64_t disk) const { return IsMember(m_Groups, disk); }
    static bool IsMember(const std::vector<Group>& groups, std::uint64_t disk);

private:
    std::vector<Group> m_Groups;
};

// The disks an operation on the object writes to, when it is one that does; empty otherwise.
std::vector<std::uint64_t> DisksWrittenBy(std::uint64_t objectId, const COperation& operation);

// The disks that operations under way have taken, and those that operations which succeeded took
// since the plugin's last scan: the plugin's objects show a disk in use only once a scan has read
// it so, and a second operation checked against the objects before that scan would reach the
// vendor for a disk that is no longer free. The check that a disk is free and its taking are one
// step (Claim); a second operation on a taken disk is refused with ERR_PD_INUSE before it waits
// for the plugin's lock, so it neither waits behind the first nor reaches the vendor.
class CTakenDisks {
public:
    // An operation's hold on its disks, from its claim to its end.
    using Token = std::uint64_t;

    // false when one of the disks is taken; else, when take is set, they are the token's.
    bool Claim(const std::vector<std::uint64_t>& disks, bool take, Token& token);
    // The token's operation ended: a failed one gives its disks back at once, one that succeeded
    // keeps them until a scan begun after its end has read the plugin's hardware.
    void Finish(Token token, bool succeeded);
    // A scan begins (under the data lock): the disks of the operations that have ended are read
    // by it. Then the scan ended: when it answered, those disks are the objects' to tell.
    void ScanBegins();
    void ScanEnded(bool answered);

private:
    struct Taken {
        std::uint64_t disk = 0;
        Token token = 0;
        bool ended = false;
        bool read = false; // by the scan under way
    };
    std::mutex m_Lock;
    std::vector<Taken> m_Taken; // m_Lock
    Token m_Last = 0;           // m_Lock
};

class CObjectDispatch;

// The steps of one operation of several commands (a restore's clearing of an adapter and the
// creation of its drives again), on the thread that sends them, from the construction to the
// destruction; an inner one on the same thread belongs to the outer. Before the steps' first
// change of the hardware their commands meet the plugins' busy bound as any other, so that a
// plugin held by a slow vendor call refuses them with nothing changed. Once a step has changed it,
// their commands wait for the plugins' data locks as long as it takes, since a step refused
// half-way would leave the hardware between two configurations, and each plugin whose hardware
// they changed is theirs until they end: a step that changed it answers once the scan of its
// change has been read, so that the next step meets objects that show it; the worker's other
// scans wait for the steps' end, and no other client's operation that may change the hardware
// comes between the steps (it waits within its own bound for their end); one that only answers,
// as the core's collection of events, goes on.
class COperationSteps {
public:
    COperationSteps();
    ~COperationSteps();
    COperationSteps(const COperationSteps&) = delete;
    COperationSteps& operator=(const COperationSteps&) = delete;

    // The steps the calling thread runs, or null.
    static COperationSteps* Current();

private:
    friend class CObjectDispatch;
    bool m_Outermost = true;
    // Whether a step has changed a plugin's hardware; the steps' thread alone reads it.
    bool m_Changed = false;
    std::vector<CObjectDispatch*> m_Held; // the steps' registry lock
};

// What one scan of a plugin's worker came to (CObjectDispatch::ScanCycle).
struct CScanOutcome {
    // Whether the vendor layer answered; when it did not, failure says why, and the plugin has
    // kept its model as it stood.
    bool answered = true;
    std::string failure;
    // Whether the scan's update of the model succeeded, which the core reads after it.
    bool updated = false;
    // Whether the plugin object counts a change for the cycle: false for a plugin that counts the
    // changes of its object itself, or that keeps it as it stood after a scan that failed.
    bool countsChange = true;
};

class CObjectDispatch : public CPluginInterface {
public:
    // How long an operation waits for the data lock (UseDataLock); a test shortens it.
    void SetOperationWait(unsigned milliseconds) { m_Busy.SetBound(milliseconds); }

    // An operation that writes to disks is refused when one of them is taken, and one that takes
    // disks into a drive claims them (CTakenDisks), before the dispatch; the operations that may
    // change the hardware wait for another client's steps (COperationSteps).
    _ERROR_CODE Execute(std::uint32_t command, std::uint64_t objectId, void* argument) override;

protected:
    CObjectDispatch() = default;
    ~CObjectDispatch() override;

    // The plugin's one data lock, which its worker holds for a whole scan and every vendor call,
    // for every object command: a read of whole objects waits for it as long as it takes; an
    // operation, a read or set of one property (the core's look at values between scans holds
    // every plugin's commands back while it waits) and the look-up before a command, within the
    // operation wait (OPERATION_WAIT_MS), after which it
    // answers ERR_PLUGIN_BUSY and runs nothing, so that a plugin held by a slow vendor call
    // answers busy before the client gives up and starts nothing on the hardware after it has.
    // The commands that wait for one holding of the lock share their bound (CBusyBound), so that
    // a request of several commands hears busy within it too.
    // underRead, when given, runs under the lock before each read (the plugin's traces).
    void UseDataLock(TLX::Threading::Native_OS::CFastMutex& lock, CLockTrace trace,
                     std::function<void(std::uint32_t)> underRead = nullptr);
    void UseDataLock(std::timed_mutex& lock, CLockTrace trace,
                     std::function<void(std::uint32_t)> underRead = nullptr);

    // Takes the data lock UseDataLock named (a TLX fast mutex) for the guard's lifetime, as long
    // as it takes: the plugin's own commands and its worker's cycles.
    void LockData(TLX::Threading::CSyncGuard& guard) const;

    // After an EXECUTE_OPERATION that succeeded and may have changed the hardware
    // (ChangesHardware), requestScan asks the plugin's worker for a scan at once, so that the next
    // read shows the operation's result and not the state of the last poll.
    void ScanAfterChanges(std::function<void()> requestScan) {
        m_RequestScan = std::move(requestScan);
    }
    // For a SET_PROPERTY that ran a vendor command (a rename, a controller mode), from its handler
    // under the data lock, with the command's result, which it returns: when the command succeeded,
    // asks for the scan at once (ScanAfterChanges' requestScan), and the done answer waits, once
    // the lock is let go, until a scan cycle begun after the request has ended (within
    // OPERATION_WAIT_MS of the request, its wait for the lock included), so that a read after the
    // answer sees the setting in the model and its rows rather than the state of the last poll. The
    // cycle counts as ended before it wakes the core, so the answer never waits for the core;
    // without a running worker (the one TakeAdapterIDs started) it waits for nothing.
    _ERROR_CODE ScanBeforeAnswer(_ERROR_CODE result);

    // The plugin's kept identities (PiKeptIdentities.h): the object of an OP_DELETE is marked
    // before the vendor is asked and retired once the vendor deleted it, under the data lock, so
    // that what the vendor makes later under its key is another object, and a kill -9 before the
    // vendor acted leaves the object as it was; a rename (SET_PROPERTY of PROP_NAME) is expected
    // in the record before the vendor is asked; an operation that makes or ends objects
    // (MakesOrEndsObjects) and a rename of an object whose name the record keeps are refused with
    // ERR_FILE_OPEN_FAILED, asking nothing of the vendor, while the record cannot be written.
    void KeepIdentities(CKeptIdentities& identities) { m_Identities = &identities; }

    // The member disks of the plugin's logical drives as its objects show them now, under the
    // data lock.
    using MemberGroups = std::function<std::vector<CDiskMembers::Group>()>;
    // Refuses the operations that write to a disk of a logical drive (CDiskMembers) from now on.
    // sharedGroups: the plugin builds a new logical drive on the free space of the disks of
    // existing ones (a second volume of an array), so a create on member disks goes on to the
    // plugin's own checks while its objects, too, show each of them in use; a create on a member
    // that they show free, or while one of their logical drives has no disk, is refused.
    void GuardMemberDisks(MemberGroups groups, bool sharedGroups = false) {
        m_MemberGroups = std::move(groups);
        m_SharedGroups = sharedGroups;
    }
    // Records the member disks after a scan that the plugin took, under the data lock; false when
    // the listing made no sense and the record stays as it was.
    bool RecordMembers() { return m_MemberGroups && m_Members.Record(m_MemberGroups()); }

    // One cycle of the plugin's worker, the same for every plugin: under the data lock and then the
    // events lock (each as long as it takes, the order of every holder of both), the plugin's scan
    // runs. The vendor layer hears how it went: a failure is told once, by its event about the
    // plugin object (source the plugin's name) put into the plugin's queue; a scan that answered
    // records the member disks. A plugin whose scan tells its layers itself, about the adapter
    // that failed, gives no layer. The plugin object counts a change, and once both locks are let
    // go the core is woken when the queue holds events or the model was updated, so that its
    // callback may ask the plugin at once. The data lock is the one UseDataLock named, of either
    // kind. due, when given, runs first under the data lock alone (a plugin's quick checks between
    // its scans, which hold no events back) and tells whether the scan is due this time: when it is
    // not, the cycle ends there, with no scan, no change counted and the core not woken. false when
    // the scan did not run: it was not due, or the events lock could not be had. alsoHeld, when
    // given, is a second lock of the plugin's that guards the queue as well and is held with the
    // events lock, as HandOutEvents holds it.
    bool ScanCycle(TLX::Threading::Native_OS::CFastMutex& eventsLock, CObject& pluginObject,
                   CVendorLayer* layer, std::vector<CEvent>& events, const std::string& source,
                   const std::function<CScanOutcome()>& scan,
                   const std::function<bool()>& due = nullptr, std::mutex* alsoHeld = nullptr);
    // The same cycle for a plugin whose events lock is a standard mutex.
    bool ScanCycle(std::mutex& eventsLock, CObject& pluginObject, CVendorLayer* layer,
                   std::vector<CEvent>& events, const std::string& source,
                   const std::function<CScanOutcome()>& scan,
                   const std::function<bool()>& due = nullptr);

    // The plugin object's OP_GET_EVENTS, the same for every plugin: under the events lock (as long
    // as it takes) the queue is handed to the operation and emptied, so that the core has each
    // event once. alsoHeld, when given, is a second lock of the plugin's that guards the queue as
    // well and is held with the events lock.
    _ERROR_CODE HandOutEvents(TLX::Threading::Native_OS::CFastMutex& eventsLock,
                              std::vector<CEvent>& events, COperation& operation,
                              std::mutex* alsoHeld = nullptr) const;
    _ERROR_CODE HandOutEvents(std::mutex& eventsLock, std::vector<CEvent>& events,
                              COperation& operation) const;

    // GET_TOPOLOGY, the same for every plugin: under the data lock (as long as it takes) objects
    // is emptied and list puts the plugin's objects into it, each with its properties and
    // operations.
    _ERROR_CODE ListTopology(std::vector<CObject>& objects,
                             const std::function<void()>& list) const;

    // SET_ADAPTER_IDS, the same for every plugin: under the data lock (as long as it takes; the
    // worker does not run yet, but a command may) the core's numbering of the adapters is added
    // to the plugin's own (numbering) and nameAdapters gives the adapters found at the start their
    // numbered names; then the worker is started with body unless it runs already, or unless
    // nameAdapters answered false (the plugin is stopping). The worker is started as from the
    // plugin's code that called this, whose library a worker given up on keeps mapped.
    [[gnu::noinline]] _ERROR_CODE TakeAdapterIDs(const std::vector<CAdapterID>& adapters,
                                                 std::vector<CAdapterID>& numbering,
                                                 CPluginWorker& worker, std::function<void()> body,
                                                 const std::function<bool()>& nameAdapters);

    // The lock of the reads and of SET_PROPERTY, and the lock of CHECK_OPERATION,
    // EXECUTE_OPERATION and of the look-up of an id before every command, which is the first one
    // unless the plugin names another.
    void SetObjectLocks(ObjectLock readLock, ObjectLock operationLock = nullptr);

    // Registers a kind of object; an id is looked for among the kinds in the order registered.
    template <class T>
    void AddObjectKind(CObjectKind<T> kind);

    bool OwnsObject(std::uint64_t objectId) const override;
    _ERROR_CODE GetProperties(std::uint64_t objectId, std::vector<CProperty>& properties) override;
    _ERROR_CODE GetProperty(std::uint64_t objectId, CProperty& property) override;
    _ERROR_CODE SetProperty(std::uint64_t objectId, const CProperty& property) override;
    _ERROR_CODE GetOperations(std::uint64_t objectId, std::vector<COperation>& operations) override;
    _ERROR_CODE CheckOperation(std::uint64_t objectId, COperation& operation) override;
    _ERROR_CODE ExecuteOperation(std::uint64_t objectId, COperation& operation) override;

private:
    // A registered kind without its type: whether it has the object, and the command's answer.
    struct CErasedKind {
        std::function<bool(std::uint64_t)> owns;
        std::function<_ERROR_CODE(std::uint64_t, std::uint32_t, void*)> run;
    };

    template <class T>
    static _ERROR_CODE Run(const CObjectKind<T>& kind, T& object, std::uint32_t command,
                           void* argument);
    _ERROR_CODE Dispatch(const ObjectLock& lock, std::uint64_t objectId, std::uint32_t command,
                         void* argument) const;

    // Runs body holding the data lock UseDataLock named, whichever kind, as long as it takes.
    void HoldingData(const std::function<void()>& body) const;

    // Runs body holding the plugin's events lock; false when the lock could not be had.
    using HoldingEvents = std::function<bool(const std::function<void()>& body)>;
    // ScanCycle's steps, whichever kind of events lock.
    bool RunScanCycle(const HoldingEvents& holdingEvents, CObject& pluginObject,
                      CVendorLayer* layer, std::vector<CEvent>& events, const std::string& source,
                      const std::function<CScanOutcome()>& scan, const std::function<bool()>& due);

    // Whether the lock was had within the time (TLX::WAIT_FOREVER: as long as it takes), traced.
    bool Waited(CLockTrace trace, unsigned milliseconds,
                const std::function<bool(unsigned)>& wait) const;
    template <class Lock>
    void UseTimedLock(Lock& lock, CLockTrace trace, std::function<void(std::uint32_t)> underRead);

    // Whether the operation writes to a member disk and is refused (GuardMemberDisks).
    bool WritesToMember(std::uint64_t objectId, const COperation& operation) const;
    // The command's answer from the kind that owns the object, under the lock the caller holds.
    _ERROR_CODE RunOnKind(std::uint64_t objectId, std::uint32_t command, void* argument) const;

    // The hold of an operation's steps on the plugin (COperationSteps).
    // Waits, within the time (TLX::WAIT_FOREVER: as long as it takes), until no steps but the
    // caller's (null: the calling thread runs none) hold the plugin.
    bool AwaitStepsEnd(const COperationSteps* steps, unsigned milliseconds);
    // A step changed the hardware, under the data lock: the steps hold the plugin, and the scan
    // of the change is owed to them; the number of scans begun so far.
    std::uint64_t TakenBySteps(COperationSteps& steps);
    // Waits until a scan begun after the step's change has ended (begun: TakenBySteps' answer);
    // a worker that begins none within the operation bound (one that has stopped) is not waited
    // for.
    void AwaitScanOfStep(std::uint64_t begun);
    // Whether a cycle of the worker may scan now, under the data lock: not while steps hold the
    // plugin and owe it no scan (that cycle is made up for at their end).
    bool CycleMayScan();
    // The steps ended (under the steps' registry lock): a cycle left out meanwhile is asked for.
    void LetGoOfSteps();
    friend class COperationSteps;

    CKeptIdentities* m_Identities = nullptr;
    MemberGroups m_MemberGroups;
    bool m_SharedGroups = false;
    CDiskMembers m_Members; // the data lock
    ObjectLock m_ReadLock;
    ObjectLock m_OperationLock;
    std::vector<CErasedKind> m_Kinds;
    mutable CBusyBound m_Busy;
    TLX::Threading::Native_OS::CFastMutex* m_DataLock = nullptr;
    std::timed_mutex* m_TimedDataLock = nullptr;
    CLockTrace m_DataLockTrace;
    std::function<void()> m_RequestScan;
    CTakenDisks m_Taken;

    std::mutex m_StepsLock;
    std::condition_variable m_StepsChanged;
    COperationSteps* m_Steps = nullptr; // m_StepsLock; set under the data lock too
    bool m_ScanOwed = false;            // m_StepsLock
    bool m_CycleLeftOut = false;        // m_StepsLock
    std::uint64_t m_ScansBegun = 0;     // m_StepsLock
    std::uint64_t m_ScansEnded = 0;     // m_StepsLock

    // The scan cycles begun and ended, for the answers that wait for one (ScanBeforeAnswer). Apart
    // from the steps' count of scans, which ends a scan once the core was woken: an answer counts a
    // scan as ended before, so that it never waits on the core.
    std::mutex m_CyclesLock;
    std::condition_variable m_CycleEnded;
    std::uint64_t m_CyclesBegun = 0;
    std::uint64_t m_CyclesEnded = 0;
    // The worker that TakeAdapterIDs started: an answer waits for a scan only while it runs.
    std::atomic<const CPluginWorker*> m_ScanningWorker{nullptr};
};

template <class T>
_ERROR_CODE CObjectDispatch::Run(const CObjectKind<T>& kind, T& object, std::uint32_t command,
                                 void* argument) {
    switch (command) {
    case GET_PROPERTIES:
        return kind.properties(object, 1, *static_cast<std::vector<CProperty>*>(argument));
    case GET_PROPERTY: {
        auto& property = *static_cast<CProperty*>(argument);
        if (kind.property) {
            return kind.property(object, property);
        }
        std::vector<CProperty> properties;
        const _ERROR_CODE listed = kind.properties(object, property.GetID(), properties);
        if constexpr (requires { object.IncrementChangeCount(); }) {
            if (kind.countsPropertyReads) {
                object.IncrementChangeCount();
            }
        }
        return OnePropertyOf(listed, properties, property);
    }
    case SET_PROPERTY:
        return kind.setProperty ? kind.setProperty(object, *static_cast<CProperty*>(argument))
                                : ERR_INVALID_PROPERTY;
    case GET_OPERATIONS:
        return kind.operations
                   ? kind.operations(object, *static_cast<std::vector<COperation>*>(argument))
                   : ERR_SUCCESS;
    case CHECK_OPERATION:
        return kind.checkOperation
                   ? kind.checkOperation(object, *static_cast<COperation*>(argument))
                   : ERR_INVALID_OPERATION;
    default:
        return kind.executeOperation
                   ? kind.executeOperation(object, *static_cast<COperation*>(argument))
                   : ERR_INVALID_OPERATION;
    }
}

template <class T>
void CObjectDispatch::AddObjectKind(CObjectKind<T> kind) {
    auto shared = std::make_shared<const CObjectKind<T>>(std::move(kind));
    m_Kinds.push_back(CErasedKind{
        [shared](std::uint64_t id) { return shared->find(id) != nullptr; },
        [shared](std::uint64_t id, std::uint32_t command, void* argument) {
            return Run(*shared, *shared->find(id), command, argument);
        },
    });
}

} // namespace PI
