// The wait engine. Every waitable object keeps the waits registered on it in a list guarded by its
// own lock; a waiting thread sleeps in poll on its own doorbell, so an interrupt can end any wait
// at once.
//
// Hand-over: whoever makes an object available (sets an event, releases a mutex or a semaphore,
// ends a thread) walks the object's waits in arrival order and completes each one that can take
// what it waits for now: it takes the objects for that wait (resets an automatic event, counts a
// semaphore down, makes the thread the mutex owner), records the result in the wait and rings the
// waiting thread's doorbell. A woken thread therefore finds its result waiting and never competes
// for the object again, and a wait for all takes its objects in one step under the locks or not at
// all. Descriptors (sockets) are not handed over: their readiness is polled, by the waiting thread
// and, for waits that hold descriptors, by whoever walks the wait.
//
// Locks: a wait for one object and every change of an object that no wait for several objects
// watches take that object's lock only, so unrelated objects never wait for each other. Whatever
// may touch several objects (a wait for several, a change of an object such a wait watches, the
// end of a thread with the mutexes it owns, the destruction of an owned mutex) takes the engine
// lock first and then the object locks; only the holder of the engine lock ever holds more than
// one object lock, so their order does not matter. A thread's list of owned mutexes has a lock of
// its own, the innermost of all.
#include "Linux/TlxWait_Linux.h"

#include "Linux/TlxThreadCB_Linux.h"
#include "TlxThreadCBInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace TLX::Internals::Linux {

namespace {

pthread_mutex_t g_EngineLock = PTHREAD_MUTEX_INITIALIZER;

constexpr size_t MAX_TARGETS = 64;

} // namespace

struct CWaitRecord;

// The link of one registered wait into the list of one of its objects.
struct CWaitLink : public Misc::TDoubleLinkedObject<CWaitLink> {
    CWaitRecord* pRecord = nullptr;
};

// One wait in progress, on the waiting thread's stack; while it is registered, the objects it waits
// for reach it through its links.
struct CWaitRecord {
    CWaitRecord(CThreadCB_* thread, const WAIT_TARGET* targets, size_t count, bool waitAll)
        : pThread(thread), pTargets(targets), uCount(count), bWaitAll(waitAll) {}

    CThreadCB_* pThread;
    const WAIT_TARGET* pTargets;
    size_t uCount;
    bool bWaitAll;
    bool bHasDescriptors = false;
    // Waits for more than one object: registered and completed under the engine lock.
    bool bWide = false;
    bool bDone = false;
    WAIT_RESULT Result{WAIT_RESULT::TIMEOUT, 0};
    CWaitLink Links[MAX_TARGETS];
};

class CWaitObject : public Misc::TDoubleLinkedObject<CWaitObject> {
public:
    enum EKind { EVENT, MUTEX, SEMAPHORE };

    explicit CWaitObject(EKind kind) : m_eKind(kind) {}
    ~CWaitObject() { pthread_mutex_destroy(&m_Lock); }

    // Guards everything below.
    pthread_mutex_t m_Lock = PTHREAD_MUTEX_INITIALIZER;
    EKind m_eKind;
    unsigned m_uRefCnt = 1;
    // Links of waits for more than one object: while not 0, a change also holds the engine lock.
    unsigned m_uWideLinks = 0;
    // Event
    bool m_bManualReset = false;
    bool m_bSignaled = false;
    // Semaphore
    unsigned m_uCount = 0;
    unsigned m_uMaximum = 0;
    // Mutex; while owned, the object is linked into its owner's list of mutexes.
    CThreadCB_* m_pOwner = nullptr;
    unsigned m_uRecursion = 0;
    bool m_bAbandoned = false;

    Misc::TDoubleLinkHead<CWaitLink> m_Waiters;
};

namespace {

class CObjectLock {
public:
    explicit CObjectLock(CWaitObject* object) : m_pObject(object) {
        pthread_mutex_lock(&object->m_Lock);
    }
    ~CObjectLock() { pthread_mutex_unlock(&m_pObject->m_Lock); }
    CObjectLock(const CObjectLock&) = delete;
    CObjectLock& operator=(const CObjectLock&) = delete;

private:
    CWaitObject* m_pObject;
};

// The locks of a wait's distinct objects, with the engine lock first when there are several.
class CRecordLocks {
public:
    CRecordLocks(CWaitObject* const* objects, size_t count) : m_pObjects(objects), m_uCount(count) {
        if (m_uCount > 1)
            pthread_mutex_lock(&g_EngineLock);
        for (size_t i = 0; i < m_uCount; ++i)
            pthread_mutex_lock(&m_pObjects[i]->m_Lock);
    }
    ~CRecordLocks() {
        for (size_t i = m_uCount; i > 0; --i)
            pthread_mutex_unlock(&m_pObjects[i - 1]->m_Lock);
        if (m_uCount > 1)
            pthread_mutex_unlock(&g_EngineLock);
    }
    CRecordLocks(const CRecordLocks&) = delete;
    CRecordLocks& operator=(const CRecordLocks&) = delete;

private:
    CWaitObject* const* m_pObjects;
    size_t m_uCount;
};

// Objects whose last reference went while their lock was held: destroyed once it is released.
class CDeadObjects {
public:
    CDeadObjects() = default;
    CDeadObjects(const CDeadObjects&) = delete;
    CDeadObjects& operator=(const CDeadObjects&) = delete;
    ~CDeadObjects() { DestroyAll(); }

    void Add(CWaitObject* object) { m_pObjects[m_uCount++] = object; }
    // Without any object lock held.
    void DestroyAll();

private:
    CWaitObject* m_pObjects[MAX_TARGETS + 1];
    size_t m_uCount = 0;
};

// Under the object's lock.
bool IsAvailableTo(const CWaitObject* object, const CThreadCB_* thread) {
    switch (object->m_eKind) {
    case CWaitObject::EVENT:
        return object->m_bSignaled;
    case CWaitObject::SEMAPHORE:
        return object->m_uCount > 0;
    case CWaitObject::MUTEX:
        return !object->m_pOwner || object->m_pOwner == thread;
    }
    return false;
}

bool IsDescriptorReady(const WAIT_TARGET& target) {
    pollfd fd{target.iDescriptor, target.sEvents, 0};
    return poll(&fd, 1, 0) > 0 && fd.revents != 0;
}

// Under the locks of the record's objects (and the engine lock for a wide record).
void Register(CWaitRecord& record) {
    for (size_t i = 0; i < record.uCount; ++i) {
        CWaitObject* object = record.pTargets[i].pObject;
        if (!object)
            continue;
        ++object->m_uRefCnt;
        if (record.bWide)
            ++object->m_uWideLinks;
        record.Links[i].pRecord = &record;
        object->m_Waiters.Add(&record.Links[i]);
    }
}

void UnlinkAll(CWaitRecord& record) {
    for (size_t i = 0; i < record.uCount; ++i) {
        if (!record.Links[i].IsLinked())
            continue;
        record.Links[i].Detach();
        if (record.bWide)
            --record.pTargets[i].pObject->m_uWideLinks;
    }
}

// Drops one reference under the object's lock; the last one hands the object to dead.
void DropReference(CWaitObject* object, CDeadObjects& dead) {
    if (--object->m_uRefCnt == 0)
        dead.Add(object);
}

void Unregister(CWaitRecord& record, CDeadObjects& dead) {
    UnlinkAll(record);
    for (size_t i = 0; i < record.uCount; ++i)
        if (CWaitObject* object = record.pTargets[i].pObject)
            DropReference(object, dead);
}

bool HasDuplicates(const WAIT_TARGET* targets, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (targets[i].pObject == targets[j].pObject)
                return true;
    return false;
}

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Empties the doorbell; returns the number of rings it held.
uint64_t Drain(int doorbell) {
    uint64_t rings = 0;
    if (read(doorbell, &rings, sizeof rings) != static_cast<ssize_t>(sizeof rings))
        return 0;
    return rings;
}

CWaitObject* NewObject(CWaitObject::EKind kind) {
    auto* object = new (std::nothrow) CWaitObject(kind);
    if (!object)
        errno = ENOMEM;
    return object;
}

} // namespace

// A thread's list of owned mutexes for the scope of the object.
class CWaitEngine::COwnedLock {
public:
    explicit COwnedLock(CThreadCB_* thread) : m_pThread(thread) {
        pthread_mutex_lock(&thread->m_OwnedLock);
    }
    ~COwnedLock() { pthread_mutex_unlock(&m_pThread->m_OwnedLock); }
    COwnedLock(const COwnedLock&) = delete;
    COwnedLock& operator=(const COwnedLock&) = delete;

private:
    CThreadCB_* m_pThread;
};

void CWaitEngine::Destroy(CWaitObject* object) {
    // Nobody refers to the object any more, but its owner's list may still hold it: the end of
    // that thread walks the list under the engine lock.
    if (object->m_eKind == CWaitObject::MUTEX) {
        CLock lock;
        CObjectLock objectLock(object);
        if (CThreadCB_* owner = object->m_pOwner) {
            COwnedLock owned(owner);
            object->Detach();
        }
    }
    delete object;
}

void CDeadObjects::DestroyAll() {
    for (size_t i = 0; i < m_uCount; ++i)
        CWaitEngine::Destroy(m_pObjects[i]);
    m_uCount = 0;
}

bool CWaitEngine::Take(CWaitObject* object, CThreadCB_* thread) {
    switch (object->m_eKind) {
    case CWaitObject::EVENT:
        if (!object->m_bManualReset)
            object->m_bSignaled = false;
        return false;
    case CWaitObject::SEMAPHORE:
        --object->m_uCount;
        return false;
    case CWaitObject::MUTEX:
        if (!object->m_pOwner) {
            object->m_pOwner = thread;
            COwnedLock owned(thread);
            thread->m_OwnedMutexes.Add(object);
        }
        ++object->m_uRecursion;
        if (object->m_bAbandoned) {
            object->m_bAbandoned = false;
            return true;
        }
        return false;
    }
    return false;
}

bool CWaitEngine::TrySatisfy(CWaitRecord& record) {
    CThreadCB_* thread = record.pThread;
    if (!record.bWaitAll) {
        for (size_t i = 0; i < record.uCount; ++i) {
            const WAIT_TARGET& target = record.pTargets[i];
            bool ready =
                target.pObject ? IsAvailableTo(target.pObject, thread) : IsDescriptorReady(target);
            if (!ready)
                continue;
            bool abandoned = target.pObject && Take(target.pObject, thread);
            record.Result = {abandoned ? WAIT_RESULT::ABANDONED : WAIT_RESULT::SIGNALED,
                             static_cast<unsigned>(i)};
            record.bDone = true;
            return true;
        }
        return false;
    }
    for (size_t i = 0; i < record.uCount; ++i)
        if (!IsAvailableTo(record.pTargets[i].pObject, thread))
            return false;
    record.Result = {WAIT_RESULT::SIGNALED, 0};
    for (size_t i = 0; i < record.uCount; ++i) {
        if (Take(record.pTargets[i].pObject, thread) &&
            record.Result.eKind == WAIT_RESULT::SIGNALED)
            record.Result = {WAIT_RESULT::ABANDONED, static_cast<unsigned>(i)};
    }
    record.bDone = true;
    return true;
}

// Hands the object to the waits that can now complete, in arrival order. Under the object's lock,
// and under the engine lock too while waits for several objects watch it.
void CWaitEngine::HandOver(CWaitObject* object) {
    bool completed = true;
    while (completed) {
        completed = false;
        for (CWaitLink* link = object->m_Waiters.Start(); link != object->m_Waiters.End();
             link = link->Next()) {
            CWaitRecord& record = *link->pRecord;
            bool done;
            if (record.bWide) {
                // The engine lock is held: its holder is the only one that takes several object
                // locks.
                CWaitObject* others[MAX_TARGETS];
                size_t count = 0;
                for (size_t i = 0; i < record.uCount; ++i) {
                    CWaitObject* other = record.pTargets[i].pObject;
                    if (other && other != object &&
                        std::find(others, others + count, other) == others + count)
                        others[count++] = other;
                }
                // Taken by trying, out of address order: whoever holds one of them without the
                // engine lock lets it go without waiting for anything, so this never waits long.
                for (size_t i = 0; i < count; ++i)
                    while (pthread_mutex_trylock(&others[i]->m_Lock) != 0)
                        sched_yield();
                done = TrySatisfy(record);
                if (done)
                    UnlinkAll(record);
                for (size_t i = count; i > 0; --i)
                    pthread_mutex_unlock(&others[i - 1]->m_Lock);
            } else {
                done = TrySatisfy(record);
                if (done)
                    UnlinkAll(record);
            }
            if (!done)
                continue;
            // Completing a wait unlinks all of its links, possibly the next one of this list too,
            // so the walk starts again.
            Ring(record.pThread);
            completed = true;
            break;
        }
    }
}

void CWaitEngine::AbandonMutexes(CThreadCB_* thread) {
    // Under the engine lock: nothing else takes a mutex out of the list of a thread that ends.
    for (;;) {
        CWaitObject* mutex;
        {
            COwnedLock owned(thread);
            mutex = thread->m_OwnedMutexes.Start();
        }
        if (!mutex)
            break;
        CObjectLock lock(mutex);
        {
            COwnedLock owned(thread);
            mutex->Detach();
        }
        mutex->m_pOwner = nullptr;
        mutex->m_uRecursion = 0;
        mutex->m_bAbandoned = true;
        HandOver(mutex);
    }
}

// Runs change on the object under its lock, and under the engine lock as well while waits for
// several objects watch it.
template <class Change>
auto CWaitEngine::Changing(CWaitObject* object, Change change) {
    {
        CObjectLock lock(object);
        if (object->m_uWideLinks == 0)
            return change();
    }
    CLock engine;
    CObjectLock lock(object);
    return change();
}

namespace {

// Counted under the lock; read without it.
std::atomic<uint64_t> g_uLocksTaken{0};

} // namespace

CWaitEngine::CLock::CLock() {
    pthread_mutex_lock(&g_EngineLock);
    g_uLocksTaken.store(g_uLocksTaken.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
}

uint64_t CWaitEngine::LocksTaken() {
    return g_uLocksTaken.load(std::memory_order_relaxed);
}

CWaitEngine::CLock::~CLock() {
    pthread_mutex_unlock(&g_EngineLock);
}

CWaitObject* CWaitEngine::CreateEvent(bool manualReset, bool initialState) {
    CWaitObject* object = NewObject(CWaitObject::EVENT);
    if (object) {
        object->m_bManualReset = manualReset;
        object->m_bSignaled = initialState;
    }
    return object;
}

CWaitObject* CWaitEngine::CreateMutex(CThreadCB_* owner) {
    CWaitObject* object = NewObject(CWaitObject::MUTEX);
    if (object && owner) {
        CObjectLock lock(object);
        Take(object, owner);
    }
    return object;
}

CWaitObject* CWaitEngine::CreateSemaphore(unsigned initialCount, unsigned maximumCount) {
    if (maximumCount == 0 || initialCount > maximumCount) {
        errno = EINVAL;
        return nullptr;
    }
    CWaitObject* object = NewObject(CWaitObject::SEMAPHORE);
    if (object) {
        object->m_uCount = initialCount;
        object->m_uMaximum = maximumCount;
    }
    return object;
}

CWaitObject* CWaitEngine::Duplicate(CWaitObject* object) {
    CObjectLock lock(object);
    ++object->m_uRefCnt;
    return object;
}

void CWaitEngine::Close(CWaitObject* object) {
    CDeadObjects dead;
    // The lock goes before dead destroys the object.
    CObjectLock lock(object);
    DropReference(object, dead);
}

bool CWaitEngine::SetEvent(CWaitObject* object) {
    return Changing(object, [object] {
        if (object->m_eKind != CWaitObject::EVENT) {
            errno = EINVAL;
            return false;
        }
        object->m_bSignaled = true;
        HandOver(object);
        return true;
    });
}

bool CWaitEngine::ResetEvent(CWaitObject* object) {
    CObjectLock lock(object);
    if (object->m_eKind != CWaitObject::EVENT) {
        errno = EINVAL;
        return false;
    }
    object->m_bSignaled = false;
    return true;
}

bool CWaitEngine::ReleaseMutex(CWaitObject* object, CThreadCB_* caller) {
    return Changing(object, [object, caller] {
        if (object->m_eKind != CWaitObject::MUTEX) {
            errno = EINVAL;
            return false;
        }
        if (!caller || object->m_pOwner != caller) {
            errno = EPERM;
            return false;
        }
        if (--object->m_uRecursion == 0) {
            object->m_pOwner = nullptr;
            {
                COwnedLock owned(caller);
                object->Detach();
            }
            HandOver(object);
        }
        return true;
    });
}

bool CWaitEngine::ReleaseSemaphore(CWaitObject* object, unsigned count) {
    return Changing(object, [object, count] {
        if (object->m_eKind != CWaitObject::SEMAPHORE) {
            errno = EINVAL;
            return false;
        }
        if (count > object->m_uMaximum - object->m_uCount) {
            errno = EOVERFLOW;
            return false;
        }
        object->m_uCount += count;
        HandOver(object);
        return true;
    });
}

bool CWaitEngine::IsSignaled(CWaitObject* object) {
    CObjectLock lock(object);
    return IsAvailableTo(object, nullptr);
}

WAIT_RESULT CWaitEngine::Wait(CThreadCB_* self, const WAIT_TARGET* targets, size_t count,
                              bool waitAll, uint64_t timeoutNs) {
    CWaitRecord record(self, targets, count, waitAll);
    pollfd fds[MAX_TARGETS + 1];
    size_t fdCount = 1;
    // The distinct objects in address order.
    CWaitObject* objects[MAX_TARGETS];
    size_t objectCount = 0;
    for (size_t i = 0; i < count; ++i) {
        if (targets[i].pObject) {
            objects[objectCount++] = targets[i].pObject;
            continue;
        }
        record.bHasDescriptors = true;
        fds[fdCount++] = {targets[i].iDescriptor, targets[i].sEvents, 0};
    }
    if (objectCount == 0 && !waitAll)
        return WaitForDescriptors(self, fds, fdCount, timeoutNs);
    if (waitAll && (record.bHasDescriptors || HasDuplicates(targets, count))) {
        errno = EINVAL;
        return {WAIT_RESULT::FAILED, 0};
    }
    std::sort(objects, objects + objectCount);
    objectCount = static_cast<size_t>(std::unique(objects, objects + objectCount) - objects);
    record.bWide = objectCount > 1;

    CDeadObjects dead;
    for (;;) {
        {
            CRecordLocks locks(objects, objectCount);
            if (TrySatisfy(record))
                return record.Result;
            if (timeoutNs == 0 && !record.bHasDescriptors)
                return {WAIT_RESULT::TIMEOUT, 0};
            // A wide wait holds the engine lock, under which the doorbell is made.
            if (self->m_Doorbell < 0 && record.bWide && !MakeDoorbell(self))
                return {WAIT_RESULT::FAILED, 0};
            if (self->m_Doorbell >= 0) {
                Register(record);
                break;
            }
        }
        // The doorbell is made under the engine lock alone; then everything is looked at again.
        CLock lock;
        if (!MakeDoorbell(self))
            return {WAIT_RESULT::FAILED, 0};
    }
    fds[0] = {self->m_Doorbell, POLLIN, 0};
    bool infinite = timeoutNs == INFINITE_NS;
    uint64_t deadline = infinite ? 0 : MonotonicNs() + timeoutNs;
    for (;;) {
        timespec left{};
        if (!infinite) {
            uint64_t now = MonotonicNs();
            uint64_t ns = deadline > now ? deadline - now : 0;
            left = {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
        }
        int ready = ppoll(fds, fdCount, infinite ? nullptr : &left, nullptr);
        int error = errno;
        CRecordLocks locks(objects, objectCount);
        uint64_t rings = Drain(self->m_Doorbell);
        if (record.bDone || (ready > 0 && record.bHasDescriptors && TrySatisfy(record))) {
            Unregister(record, dead);
            return record.Result;
        }
        if (ready < 0 && error != EINTR) {
            Unregister(record, dead);
            errno = error;
            return {WAIT_RESULT::FAILED, 0};
        }
        if (rings) {
            Unregister(record, dead);
            return {WAIT_RESULT::ALERTED, 0};
        }
        if (!infinite && MonotonicNs() >= deadline) {
            Unregister(record, dead);
            return {WAIT_RESULT::TIMEOUT, 0};
        }
    }
}

bool CWaitEngine::MakeDoorbell(CThreadCB_* self) {
    // Interrupts marked before the thread had a doorbell could not ring it: the new doorbell
    // starts with the ring they owe.
    unsigned owed = self->m_IntrPending ? 1 : 0;
    self->m_Doorbell = eventfd(owed, EFD_CLOEXEC | EFD_NONBLOCK);
    return self->m_Doorbell >= 0;
}

WAIT_RESULT CWaitEngine::WaitForDescriptors(CThreadCB_* self, pollfd* fds, size_t fdCount,
                                            uint64_t timeoutNs) {
    // fds[0] is the doorbell's place; fds[i] belongs to the target i - 1.
    auto firstReady = [&]() -> WAIT_RESULT {
        for (size_t i = 1; i < fdCount; ++i)
            if (fds[i].revents != 0)
                return {WAIT_RESULT::SIGNALED, static_cast<unsigned>(i - 1)};
        return {WAIT_RESULT::TIMEOUT, 0};
    };
    if (timeoutNs == 0 && self->m_Doorbell >= 0) {
        // A wait that takes no time looks once, at the targets and the doorbell together; the
        // targets come first, as below, and the doorbell is read only when it rang.
        fds[0] = {self->m_Doorbell, POLLIN, 0};
        int ready = poll(fds, fdCount, 0);
        if (ready > 0) {
            WAIT_RESULT result = firstReady();
            if (result.eKind == WAIT_RESULT::SIGNALED)
                return result;
            if (fds[0].revents != 0 && Drain(self->m_Doorbell) != 0)
                return {WAIT_RESULT::ALERTED, 0};
        }
        if (ready < 0 && errno != EINTR)
            return {WAIT_RESULT::FAILED, 0};
        return {WAIT_RESULT::TIMEOUT, 0};
    }
    if (fdCount > 1 && poll(fds + 1, fdCount - 1, 0) > 0)
        return firstReady();
    if (timeoutNs == 0 && fdCount == 1)
        return {WAIT_RESULT::TIMEOUT, 0};
    if (self->m_Doorbell < 0) {
        // Others ring the doorbell under the engine lock.
        CLock lock;
        if (!MakeDoorbell(self))
            return {WAIT_RESULT::FAILED, 0};
    }
    fds[0] = {self->m_Doorbell, POLLIN, 0};
    bool infinite = timeoutNs == INFINITE_NS;
    uint64_t deadline = infinite ? 0 : MonotonicNs() + timeoutNs;
    for (;;) {
        timespec left{};
        if (!infinite) {
            uint64_t now = MonotonicNs();
            uint64_t ns = deadline > now ? deadline - now : 0;
            left = {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
        }
        int ready = ppoll(fds, fdCount, infinite ? nullptr : &left, nullptr);
        int error = errno;
        // The doorbell is the thread's own and an eventfd counter is read in one step, so it is
        // emptied without a lock; a ring that comes after stays for the next wait.
        uint64_t rings = Drain(self->m_Doorbell);
        if (ready > 0) {
            WAIT_RESULT result = firstReady();
            if (result.eKind == WAIT_RESULT::SIGNALED)
                return result;
        }
        if (ready < 0 && error != EINTR) {
            errno = error;
            return {WAIT_RESULT::FAILED, 0};
        }
        if (rings)
            return {WAIT_RESULT::ALERTED, 0};
        if (!infinite && MonotonicNs() >= deadline)
            return {WAIT_RESULT::TIMEOUT, 0};
    }
}

void CWaitEngine::Ring(CThreadCB_* thread) {
    if (thread->m_Doorbell < 0)
        return;
    uint64_t one = 1;
    // The counter cannot overflow from rings, so the write cannot fail while the descriptor lives.
    ssize_t written = write(thread->m_Doorbell, &one, sizeof one);
    (void)written;
}

void CWaitEngine::ThreadEnds(CThreadCB_* thread) {
    CLock lock;
    AbandonMutexes(thread);
    if (CWaitObject* handle = thread->GetHandle();
        handle && handle->m_eKind == CWaitObject::EVENT) {
        CObjectLock objectLock(handle);
        handle->m_bSignaled = true;
        HandOver(handle);
    }
}

void CWaitEngine::ForgetThread(CThreadCB_* thread) {
    CLock lock;
    AbandonMutexes(thread);
    if (thread->m_Doorbell >= 0)
        close(thread->m_Doorbell);
    thread->m_Doorbell = -1;
}

} // namespace TLX::Internals::Linux
