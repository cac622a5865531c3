// The one lock-locate-dispatch of the object commands; see PiObjectDispatch.h.
#include "PiObjectDispatch.h"

#include "TlxTrace.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace PI {

namespace {

// How long a step waits for the scan of its change once the scan has begun: a vendor call that
// does not come back is not waited for beyond it, and the next step meets the lock instead.
constexpr auto STEP_SCAN_WAIT = std::chrono::minutes(5);

// The steps the thread runs (COperationSteps), in the one copy of this library that the core and
// every plugin share.
thread_local COperationSteps* tSteps = nullptr;

// Whether the object command the thread runs is an operation, or its check, that may change the
// hardware: only such a command of another client waits for an operation's steps to end; the
// operations that only answer (the core's collection of events among them) go on between steps.
thread_local bool tChanging = false;

// Guards which plugins each steps hold (COperationSteps::m_Held) against the plugins' ends; taken
// before a plugin's m_StepsLock.
std::mutex& StepsRegistry() {
    static std::mutex registry;
    return registry;
}

// A record of the plugin's lock waits, under the plugin's module.
template <class... A>
void TraceLock(CLockTrace trace, const char* function, unsigned line, const char* format,
               const A&... args) {
    if (trace.module != nullptr && (trace.module->GetTrcPoints() & trace.flag) != 0) {
        TLX::Internals::TraceRecord(trace.flag, *trace.module, __FILE__, function, line, format,
                                    args...);
    }
}

// The data lock taken for one command until it ends, whichever kind of lock the plugin keeps.
struct CHeldLock {
    explicit CHeldLock(TLX::Threading::Native_OS::CFastMutex& lock) : fast(&lock) {}
    explicit CHeldLock(std::timed_mutex& lock) : timed(&lock) {}
    CHeldLock(const CHeldLock&) = delete;
    CHeldLock& operator=(const CHeldLock&) = delete;
    ~CHeldLock() {
        if (timed != nullptr && held) {
            timed->unlock();
        }
    }
    // Whether the lock is taken within the time (TLX::WAIT_FOREVER: as long as it takes).
    bool Take(unsigned milliseconds) {
        if (fast != nullptr) {
            held = fast->Wait(guard, milliseconds) == 1;
        } else if (milliseconds == TLX::WAIT_FOREVER) {
            timed->lock();
            held = true;
        } else {
            held = timed->try_lock_for(std::chrono::milliseconds(milliseconds));
        }
        return held;
    }

    TLX::Threading::Native_OS::CFastMutex* fast = nullptr;
    std::timed_mutex* timed = nullptr;
    TLX::Threading::CSyncGuard guard;
    bool held = false;
};

} // namespace

unsigned CBusyBound::Wait(Clock::time_point now) {
    const std::lock_guard guard(m_Lock);
    const auto bound = std::chrono::milliseconds(m_Bound);
    if (!m_Deadline || now > *m_Deadline + bound) {
        m_Deadline = now + bound;
    }
    return now >= *m_Deadline
               ? 0
               : static_cast<unsigned>(
                     std::chrono::ceil<std::chrono::milliseconds>(*m_Deadline - now).count());
}

void CBusyBound::Had() {
    const std::lock_guard guard(m_Lock);
    m_Deadline.reset();
}

_ERROR_CODE OnePropertyOf(_ERROR_CODE listed, const std::vector<CProperty>& properties,
                          CProperty& property) {
    if (listed != ERR_SUCCESS) {
        return listed;
    }
    if (properties.empty()) {
        return ERR_GENERAL;
    }
    property = properties.front();
    return ERR_SUCCESS;
}

void CObjectDispatch::SetObjectLocks(ObjectLock readLock, ObjectLock operationLock) {
    m_ReadLock = std::move(readLock);
    m_OperationLock = operationLock ? std::move(operationLock) : m_ReadLock;
}

bool CObjectDispatch::Waited(CLockTrace trace, unsigned milliseconds,
                             const std::function<bool(unsigned)>& wait) const {
    TraceLock(trace, __PRETTY_FUNCTION__, __LINE__, "Before m_DataLock.Wait (sg)");
    if (!wait(milliseconds)) {
        TraceLock(trace, __PRETTY_FUNCTION__, __LINE__, "m_DataLock not taken within %d ms: busy",
                  milliseconds);
        return false;
    }
    TraceLock(trace, __PRETTY_FUNCTION__, __LINE__, "After m_DataLock.Wait (sg)");
    return true;
}

template <class Lock>
void CObjectDispatch::UseTimedLock(Lock& lock, CLockTrace trace,
                                   std::function<void(std::uint32_t)> underRead) {
    SetObjectLocks(
        [this, &lock, trace, underRead](std::uint32_t command, const ObjectBody& body) {
            CHeldLock held(lock);
            // One property, read or set, is a client's or the core's look at a value between
            // scans, which the core makes holding back every plugin's commands: it waits within
            // the operation bound, so that one plugin held by a slow vendor call holds nobody
            // beyond it. The reads of whole objects wait as long as it takes.
            const bool bounded = command == GET_PROPERTY || command == SET_PROPERTY;
            if (!Waited(trace, bounded ? m_Busy.Wait(CBusyBound::Clock::now()) : TLX::WAIT_FOREVER,
                        [&held](unsigned milliseconds) { return held.Take(milliseconds); })) {
                return ERR_PLUGIN_BUSY;
            }
            m_Busy.Had();
            if (underRead) {
                underRead(command);
            }
            return body();
        },
        [this, &lock, trace](std::uint32_t, const ObjectBody& body) {
            COperationSteps* const steps = COperationSteps::Current();
            // Steps that have begun to change the hardware go on, however long the lock takes
            // (a read, or the scan of their last step).
            const bool goingOn = steps != nullptr && steps->m_Changed;
            const auto bound = [&] {
                return goingOn ? TLX::WAIT_FOREVER : m_Busy.Wait(CBusyBound::Clock::now());
            };
            const bool heldOff = tChanging;
            for (;;) {
                CHeldLock held(lock);
                if ((heldOff && !AwaitStepsEnd(steps, bound())) ||
                    !Waited(trace, bound(),
                            [&held](unsigned milliseconds) { return held.Take(milliseconds); })) {
                    return ERR_PLUGIN_BUSY;
                }
                // Another client's steps took the plugin while this command waited for the lock.
                if (heldOff && !AwaitStepsEnd(steps, 0)) {
                    continue;
                }
                if (!goingOn) {
                    m_Busy.Had();
                }
                return body();
            }
        });
}

void CObjectDispatch::UseDataLock(TLX::Threading::Native_OS::CFastMutex& lock, CLockTrace trace,
                                  std::function<void(std::uint32_t)> underRead) {
    m_DataLock = &lock;
    m_DataLockTrace = trace;
    UseTimedLock(lock, trace, std::move(underRead));
}

void CObjectDispatch::LockData(TLX::Threading::CSyncGuard& guard) const {
    Waited(m_DataLockTrace, TLX::WAIT_FOREVER,
           [&](unsigned milliseconds) { return m_DataLock->Wait(guard, milliseconds) == 1; });
}

bool CObjectDispatch::ScanCycle(TLX::Threading::Native_OS::CFastMutex& eventsLock,
                                CObject& pluginObject, CVendorLayer* layer,
                                std::vector<CEvent>& events, const std::string& source,
                                const std::function<CScanOutcome()>& scan,
                                const std::function<bool()>& due, std::mutex* alsoHeld) {
    return RunScanCycle(
        [&eventsLock, alsoHeld](const std::function<void()>& body) {
            TLX::Threading::CSyncGuard guard;
            if (eventsLock.Wait(guard, TLX::WAIT_FOREVER) != 1) {
                return false;
            }
            std::unique_lock<std::mutex> also;
            if (alsoHeld != nullptr) {
                also = std::unique_lock(*alsoHeld);
            }
            body();
            return true;
        },
        pluginObject, layer, events, source, scan, due);
}

bool CObjectDispatch::ScanCycle(std::mutex& eventsLock, CObject& pluginObject, CVendorLayer* layer,
                                std::vector<CEvent>& events, const std::string& source,
                                const std::function<CScanOutcome()>& scan,
                                const std::function<bool()>& due) {
    return RunScanCycle(
        [&eventsLock](const std::function<void()>& body) {
            const std::lock_guard guard(eventsLock);
            body();
            return true;
        },
        pluginObject, layer, events, source, scan, due);
}

bool CObjectDispatch::RunScanCycle(const HoldingEvents& holdingEvents, CObject& pluginObject,
                                   CVendorLayer* layer, std::vector<CEvent>& events,
                                   const std::string& source,
                                   const std::function<CScanOutcome()>& scan,
                                   const std::function<bool()>& due) {
    bool scanned = false;
    bool wake = false;
    std::uint64_t begun = 0;
    HoldingData([&] {
        if (m_Identities != nullptr) {
            // A file of the record of identities that missed a write takes it again as soon as it
            // can, whether or not this cycle scans.
            m_Identities->Mend();
        }
        if (!CycleMayScan() || (due && !due())) {
            return;
        }
        {
            const std::lock_guard guard(m_StepsLock);
            begun = ++m_ScansBegun;
            m_ScanOwed = false;
        }
        m_StepsChanged.notify_all();
        m_Taken.ScanBegins();
        {
            const std::lock_guard cycles(m_CyclesLock);
            ++m_CyclesBegun;
        }
        bool counts = false;
        bool answered = false;
        scanned = holdingEvents([&] {
            const CScanOutcome outcome = scan();
            answered = outcome.answered;
            if (outcome.answered) {
                if (layer != nullptr) {
                    layer->Answered();
                }
                RecordMembers();
            } else if (layer != nullptr) {
                if (auto event = layer->Failed(outcome.failure, pluginObject.GetID(), source)) {
                    events.push_back(*event);
                }
            }
            counts = outcome.countsChange;
            wake = !events.empty() || outcome.updated;
        });
        m_Taken.ScanEnded(answered);
        if (counts) {
            pluginObject.IncrementChangeCount();
        }
        {
            const std::lock_guard cycles(m_CyclesLock);
            ++m_CyclesEnded;
        }
        m_CycleEnded.notify_all();
    });
    if (wake) {
        WakeCore(*this);
    }
    if (begun != 0) {
        {
            const std::lock_guard guard(m_StepsLock);
            m_ScansEnded = begun;
        }
        m_StepsChanged.notify_all();
    }
    return scanned;
}

bool CObjectDispatch::CycleMayScan() {
    const std::lock_guard guard(m_StepsLock);
    if (m_Steps != nullptr && !m_ScanOwed) {
        m_CycleLeftOut = true;
        return false;
    }
    return true;
}

bool CObjectDispatch::AwaitStepsEnd(const COperationSteps* steps, unsigned milliseconds) {
    std::unique_lock guard(m_StepsLock);
    const auto ended = [&] { return m_Steps == nullptr || m_Steps == steps; };
    if (milliseconds == TLX::WAIT_FOREVER) {
        m_StepsChanged.wait(guard, ended);
        return true;
    }
    return m_StepsChanged.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
}

std::uint64_t CObjectDispatch::TakenBySteps(COperationSteps& steps) {
    const std::lock_guard registry(StepsRegistry());
    steps.m_Changed = true;
    if (std::find(steps.m_Held.begin(), steps.m_Held.end(), this) == steps.m_Held.end()) {
        steps.m_Held.push_back(this);
    }
    const std::lock_guard guard(m_StepsLock);
    m_Steps = &steps;
    m_ScanOwed = true;
    return m_ScansBegun;
}

void CObjectDispatch::AwaitScanOfStep(std::uint64_t begun) {
    std::unique_lock guard(m_StepsLock);
    if (m_StepsChanged.wait_for(guard, std::chrono::milliseconds(OPERATION_WAIT_MS),
                                [&] { return m_ScansBegun > begun; })) {
        m_StepsChanged.wait_for(guard, STEP_SCAN_WAIT, [&] { return m_ScansEnded > begun; });
    }
}

// Under the steps' registry lock.
void CObjectDispatch::LetGoOfSteps() {
    bool makeUp = false;
    {
        const std::lock_guard guard(m_StepsLock);
        m_Steps = nullptr;
        m_ScanOwed = false;
        makeUp = m_CycleLeftOut;
        m_CycleLeftOut = false;
    }
    m_StepsChanged.notify_all();
    if (makeUp && m_RequestScan) {
        m_RequestScan();
    }
}

namespace {

// The scan cycle that the command of this thread waits for before its answer (its number among
// the cycles begun), or 0.
thread_local std::uint64_t t_AwaitedCycle = 0;

} // namespace

_ERROR_CODE CObjectDispatch::ScanBeforeAnswer(_ERROR_CODE result) {
    if (result != ERR_SUCCESS) {
        return result;
    }
    {
        const std::lock_guard cycles(m_CyclesLock);
        // Under the data lock no cycle runs: the next one begun is the first after the request.
        t_AwaitedCycle = m_CyclesBegun + 1;
    }
    if (m_RequestScan) {
        m_RequestScan();
    }
    return result;
}

CObjectDispatch::~CObjectDispatch() {
    const std::lock_guard registry(StepsRegistry());
    const std::lock_guard guard(m_StepsLock);
    if (m_Steps != nullptr) {
        std::erase(m_Steps->m_Held, this);
    }
}

COperationSteps::COperationSteps() {
    if (tSteps != nullptr) {
        m_Outermost = false;
        return;
    }
    tSteps = this;
}

COperationSteps::~COperationSteps() {
    if (!m_Outermost) {
        return;
    }
    tSteps = nullptr;
    const std::lock_guard registry(StepsRegistry());
    for (CObjectDispatch* plugin : m_Held) {
        plugin->LetGoOfSteps();
    }
    m_Held.clear();
}

COperationSteps* COperationSteps::Current() {
    return tSteps;
}

bool CTakenDisks::Claim(const std::vector<std::uint64_t>& disks, bool take, Token& token) {
    const std::lock_guard guard(m_Lock);
    for (std::uint64_t disk : disks) {
        if (std::any_of(m_Taken.begin(), m_Taken.end(),
                        [disk](const Taken& taken) { return taken.disk == disk; })) {
            return false;
        }
    }
    if (take) {
        token = ++m_Last;
        for (std::uint64_t disk : disks) {
            m_Taken.push_back(Taken{disk, token, false, false});
        }
    }
    return true;
}

void CTakenDisks::Finish(Token token, bool succeeded) {
    const std::lock_guard guard(m_Lock);
    if (!succeeded) {
        std::erase_if(m_Taken, [token](const Taken& taken) { return taken.token == token; });
        return;
    }
    for (Taken& taken : m_Taken) {
        if (taken.token == token) {
            taken.ended = true;
        }
    }
}

void CTakenDisks::ScanBegins() {
    const std::lock_guard guard(m_Lock);
    for (Taken& taken : m_Taken) {
        taken.read = taken.ended;
    }
}

void CTakenDisks::ScanEnded(bool answered) {
    const std::lock_guard guard(m_Lock);
    if (answered) {
        std::erase_if(m_Taken, [](const Taken& taken) { return taken.read; });
        return;
    }
    for (Taken& taken : m_Taken) {
        taken.read = false;
    }
}

void CObjectDispatch::UseDataLock(std::timed_mutex& lock, CLockTrace trace,
                                  std::function<void(std::uint32_t)> underRead) {
    m_TimedDataLock = &lock;
    m_DataLockTrace = trace;
    UseTimedLock(lock, trace, std::move(underRead));
}

void CObjectDispatch::HoldingData(const std::function<void()>& body) const {
    if (m_TimedDataLock != nullptr) {
        const std::lock_guard lock(*m_TimedDataLock);
        body();
        return;
    }
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    body();
}

_ERROR_CODE CObjectDispatch::HandOutEvents(TLX::Threading::Native_OS::CFastMutex& eventsLock,
                                           std::vector<CEvent>& events, COperation& operation,
                                           std::mutex* alsoHeld) const {
    operation.GetEvents().clear();
    TLX::Threading::CSyncGuard guard;
    TraceLock(m_DataLockTrace, __PRETTY_FUNCTION__, __LINE__, "Before m_EventsLock.Wait (sg)");
    if (eventsLock.Wait(guard, TLX::WAIT_FOREVER) != 1) {
        return ERR_SUCCESS;
    }
    TraceLock(m_DataLockTrace, __PRETTY_FUNCTION__, __LINE__, "After m_EventsLock.Wait (sg)");
    std::unique_lock<std::mutex> also;
    if (alsoHeld != nullptr) {
        also = std::unique_lock(*alsoHeld);
    }
    operation.SetEvents(events);
    events.clear();
    return ERR_SUCCESS;
}

_ERROR_CODE CObjectDispatch::HandOutEvents(std::mutex& eventsLock, std::vector<CEvent>& events,
                                           COperation& operation) const {
    const std::lock_guard lock(eventsLock);
    operation.SetEvents(events);
    events.clear();
    return ERR_SUCCESS;
}

_ERROR_CODE
CObjectDispatch::ListTopology(std::vector<CObject>& objects,
                              const std::function<void()>& list) const {
    HoldingData([&] {
        objects.clear();
        list();
    });
    return ERR_SUCCESS;
}

_ERROR_CODE CObjectDispatch::TakeAdapterIDs(const std::vector<CAdapterID>& adapters,
                                            std::vector<CAdapterID>& numbering,
                                            CPluginWorker& worker, std::function<void()> body,
                                            const std::function<bool()>& nameAdapters) {
    const void* startedFrom = __builtin_return_address(0);
    m_ScanningWorker = &worker;
    bool start = true;
    HoldingData([&] {
        numbering.insert(numbering.end(), adapters.begin(), adapters.end());
        start = nameAdapters();
    });
    if (start && !worker.Running() && !worker.Start(std::move(body), startedFrom)) {
        TraceLock(m_DataLockTrace, __PRETTY_FUNCTION__, __LINE__,
                  "SetAdapterIDs() the worker could not be started");
    }
    return ERR_SUCCESS;
}

bool CDiskMembers::MakesSense(const std::vector<Group>& groups) {
    return std::none_of(groups.begin(), groups.end(),
                        [](const Group& group) { return group.disks.empty(); });
}

bool CDiskMembers::Record(std::vector<Group> groups) {
    if (!MakesSense(groups)) {
        return false;
    }
    m_Groups = std::move(groups);
    return true;
}

bool CDiskMembers::IsMember(const std::vector<Group>& groups, std::uint64_t disk) {
    return std::any_of(groups.begin(), groups.end(), [disk](const Group& group) {
        return std::find(group.disks.begin(), group.disks.end(), disk) != group.disks.end();
    });
}

std::vector<std::uint64_t> DisksWrittenBy(std::uint64_t objectId, const COperation& operation) {
    std::vector<std::uint64_t> disks;
    switch (operation.GetID()) {
    case OP_CREATE_LOGICAL_DRIVE:
    case OP_CREATE_VOLUME:
        for (const CLogicalDrive& drive : operation.GetLogicalDrives()) {
            for (const CContainer& container : drive.GetContainers()) {
                for (const CDrive& segment : container.GetDrives()) {
                    disks.push_back(segment.GetID());
                }
            }
        }
        break;
    case OP_CREATE_GLOBAL_HOTSPARE:
    case OP_CREATE_DEDICATED_HOTSPARE:
    case OP_CREATE_ARRAY_HOTSPARE:
    case OP_START_ERASE:
    case OP_INSTANT_SECURE_ERASE:
    case OP_FORMAT_DEVICE:
        disks.push_back(objectId);
        break;
    case OP_START_REBUILD_TO:
        // The disk the logical drive is rebuilt onto is the first parameter.
        if (!operation.GetProperties().empty()) {
            std::uint64_t target = 0;
            if (operation.GetProperties().front().GetValue(target) == ERR_SUCCESS) {
                disks.push_back(target);
            }
        }
        break;
    default:
        break;
    }
    return disks;
}

bool CObjectDispatch::WritesToMember(std::uint64_t objectId, const COperation& operation) const {
    if (!m_MemberGroups) {
        return false;
    }
    std::vector<std::uint64_t> members = DisksWrittenBy(objectId, operation);
    std::erase_if(members, [this](std::uint64_t disk) { return !m_Members.IsMember(disk); });
    if (members.empty()) {
        return false;
    }
    const bool create =
        operation.GetID() == OP_CREATE_LOGICAL_DRIVE || operation.GetID() == OP_CREATE_VOLUME;
    if (!create || !m_SharedGroups) {
        return true;
    }
    const std::vector<CDiskMembers::Group> now = m_MemberGroups();
    return !CDiskMembers::MakesSense(now) ||
           std::any_of(members.begin(), members.end(),
                       [&now](std::uint64_t disk) { return !CDiskMembers::IsMember(now, disk); });
}

_ERROR_CODE CObjectDispatch::RunOnKind(std::uint64_t objectId, std::uint32_t command,
                                       void* argument) const {
    for (const CErasedKind& kind : m_Kinds) {
        if (kind.owns(objectId)) {
            if ((command == CHECK_OPERATION || command == EXECUTE_OPERATION) &&
                WritesToMember(objectId, *static_cast<const COperation*>(argument))) {
                return ERR_PD_INUSE;
            }
            return kind.run(objectId, command, argument);
        }
    }
    return ERR_INVALID_OBJECT_ID;
}

_ERROR_CODE CObjectDispatch::Dispatch(const ObjectLock& lock, std::uint64_t objectId,
                                      std::uint32_t command, void* argument) const {
    return lock(command, [&] { return RunOnKind(objectId, command, argument); });
}

_ERROR_CODE CObjectDispatch::Execute(std::uint32_t command, std::uint64_t objectId,
                                     void* argument) {
    if ((command != CHECK_OPERATION && command != EXECUTE_OPERATION) || argument == nullptr) {
        return CPluginInterface::Execute(command, objectId, argument);
    }
    const auto& operation = *static_cast<const COperation*>(argument);
    struct CChanging {
        bool outer = tChanging;
        explicit CChanging(bool changing) { tChanging = changing; }
        CChanging(const CChanging&) = delete;
        CChanging& operator=(const CChanging&) = delete;
        ~CChanging() { tChanging = outer; }
    } changing(ChangesHardware(operation.GetID()));
    const std::vector<std::uint64_t> disks = DisksWrittenBy(objectId, operation);
    if (disks.empty()) {
        return CPluginInterface::Execute(command, objectId, argument);
    }
    // A create, a hot spare and a rebuild make the disk a drive's; an erase or a format works on
    // the disk itself, which its lock orders, and takes it into nothing.
    const bool take = command == EXECUTE_OPERATION && operation.GetID() != OP_START_ERASE &&
                      operation.GetID() != OP_INSTANT_SECURE_ERASE &&
                      operation.GetID() != OP_FORMAT_DEVICE;
    CTakenDisks::Token token = 0;
    if (!m_Taken.Claim(disks, take, token)) {
        return ERR_PD_INUSE;
    }
    const _ERROR_CODE result = CPluginInterface::Execute(command, objectId, argument);
    if (take) {
        m_Taken.Finish(token, result == ERR_SUCCESS);
    }
    return result;
}

// The look-up before a command waits as an operation does. One whose lock the plugin does not give
// now (one held by a slow vendor call) takes the id as the plugin's: the command goes on to its own
// lock, where an operation answers within its bound and a read waits as it always has.
bool CObjectDispatch::OwnsObject(std::uint64_t objectId) const {
    bool owned = false;
    const _ERROR_CODE locked = m_OperationLock(0, [&] {
        for (const CErasedKind& kind : m_Kinds) {
            if (kind.owns(objectId)) {
                owned = true;
                break;
            }
        }
        return ERR_SUCCESS;
    });
    return locked != ERR_SUCCESS || owned;
}

_ERROR_CODE CObjectDispatch::GetProperties(std::uint64_t objectId,
                                           std::vector<CProperty>& properties) {
    return Dispatch(m_ReadLock, objectId, GET_PROPERTIES, &properties);
}

_ERROR_CODE CObjectDispatch::GetProperty(std::uint64_t objectId, CProperty& property) {
    return Dispatch(m_ReadLock, objectId, GET_PROPERTY, &property);
}

_ERROR_CODE CObjectDispatch::SetProperty(std::uint64_t objectId, const CProperty& property) {
    // The wait for the scan is within the operation bound of the whole request, the wait for the
    // data lock included: the client hears the answer before it gives up. A scan that takes
    // longer leaves the done answer to a setting that the vendor took.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(OPERATION_WAIT_MS);
    t_AwaitedCycle = 0;
    // A rename is expected in the record of identities before the vendor is asked, or refused: a
    // kill -9 after the vendor renamed the object leaves it the same object under its new name.
    std::string name;
    const bool renames = m_Identities != nullptr && property.GetID() == PROP_NAME &&
                         property.GetValue(name) == ERR_SUCCESS;
    const _ERROR_CODE result = m_ReadLock(SET_PROPERTY, [&] {
        if (renames && !m_Identities->ExpectName(objectId, name)) {
            return ERR_FILE_OPEN_FAILED;
        }
        const _ERROR_CODE answer =
            RunOnKind(objectId, SET_PROPERTY, const_cast<CProperty*>(&property));
        if (renames) {
            m_Identities->Named(objectId, name, answer == ERR_SUCCESS);
        }
        return answer;
    });
    const CPluginWorker* worker = m_ScanningWorker.load();
    if (const std::uint64_t awaited = std::exchange(t_AwaitedCycle, 0);
        awaited != 0 && worker != nullptr && worker->Running()) {
        std::unique_lock cycles(m_CyclesLock);
        m_CycleEnded.wait_until(cycles, deadline, [&] { return m_CyclesEnded >= awaited; });
    }
    return result;
}

_ERROR_CODE CObjectDispatch::GetOperations(std::uint64_t objectId,
                                           std::vector<COperation>& operations) {
    operations.clear();
    return Dispatch(m_ReadLock, objectId, GET_OPERATIONS, &operations);
}

_ERROR_CODE CObjectDispatch::CheckOperation(std::uint64_t objectId, COperation& operation) {
    return Dispatch(m_OperationLock, objectId, CHECK_OPERATION, &operation);
}

_ERROR_CODE CObjectDispatch::ExecuteOperation(std::uint64_t objectId, COperation& operation) {
    COperationSteps* const steps = COperationSteps::Current();
    const bool changes = m_RequestScan && ChangesHardware(operation.GetID());
    std::optional<std::uint64_t> stepBegun;
    const _ERROR_CODE result = m_OperationLock(EXECUTE_OPERATION, [&] {
        // A change that makes or ends objects is kept in the record of identities before the
        // vendor is asked, or refused: a delete marks its object first (a kill -9 before the
        // vendor deleted it leaves the object as it is, one after it leaves its id to nobody), a
        // create finds the record writable for the object it makes.
        const bool deletes = operation.GetID() == OP_DELETE && m_Identities != nullptr;
        if (m_Identities != nullptr && MakesOrEndsObjects(operation.GetID()) &&
            !(deletes ? m_Identities->DeleteFirst(objectId) : m_Identities->Writable())) {
            return ERR_FILE_OPEN_FAILED;
        }
        const _ERROR_CODE answer = RunOnKind(objectId, EXECUTE_OPERATION, &operation);
        if (deletes) {
            m_Identities->Deleted(objectId, answer == ERR_SUCCESS);
        }
        if (answer == ERR_SUCCESS && changes && steps != nullptr) {
            stepBegun = TakenBySteps(*steps);
        }
        return answer;
    });
    if (result == ERR_SUCCESS && changes) {
        m_RequestScan();
        if (stepBegun) {
            AwaitScanOfStep(*stepBegun);
        }
    }
    return result;
}

} // namespace PI
