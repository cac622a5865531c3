// The wait engine. Every waitable object keeps the waits registered on it in a list guarded by the
// engine lock; a waiting thread sleeps in poll on its own doorbell, so an interrupt can end any
// wait at once.
//
// Hand-over: whoever makes an object available (sets an event, releases a mutex or a semaphore,
// ends a thread) walks the object's waits in arrival order and completes each one that can take
// what it waits for now: it takes the objects for that wait (resets an automatic event, counts a
// semaphore down, makes the thread the mutex owner), records the result in the wait and rings the
// waiting thread's doorbell. A woken thread therefore finds its result waiting and never competes
// for the object again, and a wait for all takes its objects in one step under the lock or not at
// all. Descriptors (sockets) are not handed over: their readiness is polled, by the waiting thread
// and, for waits that hold descriptors, by whoever walks the wait.
#include "Linux/TlxWait_.h"

#include "Linux/TlxThreadCB_.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace TLX::Internals::Linux {

namespace {

pthread_mutex_t g_EngineLock = PTHREAD_MUTEX_INITIALIZER;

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
    bool bDone = false;
    WAIT_RESULT Result{WAIT_RESULT::TIMEOUT, 0};
    CWaitLink Links[64];
};

class CWaitObject : public Misc::TDoubleLinkedObject<CWaitObject> {
public:
    enum EKind { EVENT, MUTEX, SEMAPHORE };

    explicit CWaitObject(EKind kind) : m_eKind(kind) {}

    EKind m_eKind;
    unsigned m_uRefCnt = 1;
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

// Everything below runs under the engine lock.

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

void Register(CWaitRecord& record) {
    for (size_t i = 0; i < record.uCount; ++i) {
        CWaitObject* object = record.pTargets[i].pObject;
        if (!object)
            continue;
        ++object->m_uRefCnt;
        record.Links[i].pRecord = &record;
        object->m_Waiters.Add(&record.Links[i]);
    }
}

void UnlinkAll(CWaitRecord& record) {
    for (size_t i = 0; i < record.uCount; ++i)
        record.Links[i].Detach();
}

void Destroy(CWaitObject* object) {
    if (object->m_pOwner)
        object->Detach();
    delete object;
}

void DropReference(CWaitObject* object) {
    if (--object->m_uRefCnt == 0)
        Destroy(object);
}

void Unregister(CWaitRecord& record) {
    UnlinkAll(record);
    for (size_t i = 0; i < record.uCount; ++i)
        if (CWaitObject* object = record.pTargets[i].pObject)
            DropReference(object);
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

// Hands the object to the waits that can now complete, in arrival order.
void CWaitEngine::HandOver(CWaitObject* object) {
    bool completed = true;
    while (completed) {
        completed = false;
        for (CWaitLink* link = object->m_Waiters.Start(); link != object->m_Waiters.End();
             link = link->Next()) {
            CWaitRecord& record = *link->pRecord;
            if (!TrySatisfy(record))
                continue;
            // Completing a wait unlinks all of its links, possibly the next one of this list too,
            // so the walk starts again.
            UnlinkAll(record);
            Ring(record.pThread);
            completed = true;
            break;
        }
    }
}

void CWaitEngine::AbandonMutexes(CThreadCB_* thread) {
    while (CWaitObject* mutex = thread->m_OwnedMutexes.Start()) {
        mutex->Detach();
        mutex->m_pOwner = nullptr;
        mutex->m_uRecursion = 0;
        mutex->m_bAbandoned = true;
        HandOver(mutex);
    }
}

CWaitEngine::CLock::CLock() {
    pthread_mutex_lock(&g_EngineLock);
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
        CLock lock;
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
    CLock lock;
    ++object->m_uRefCnt;
    return object;
}

void CWaitEngine::Close(CWaitObject* object) {
    CLock lock;
    DropReference(object);
}

bool CWaitEngine::SetEvent(CWaitObject* object) {
    CLock lock;
    if (object->m_eKind != CWaitObject::EVENT) {
        errno = EINVAL;
        return false;
    }
    object->m_bSignaled = true;
    HandOver(object);
    return true;
}

bool CWaitEngine::ResetEvent(CWaitObject* object) {
    CLock lock;
    if (object->m_eKind != CWaitObject::EVENT) {
        errno = EINVAL;
        return false;
    }
    object->m_bSignaled = false;
    return true;
}

bool CWaitEngine::ReleaseMutex(CWaitObject* object, CThreadCB_* caller) {
    CLock lock;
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
        object->Detach();
        HandOver(object);
    }
    return true;
}

bool CWaitEngine::ReleaseSemaphore(CWaitObject* object, unsigned count) {
    CLock lock;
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
}

bool CWaitEngine::IsSignaled(CWaitObject* object) {
    CLock lock;
    return IsAvailableTo(object, nullptr);
}

WAIT_RESULT CWaitEngine::Wait(CThreadCB_* self, const WAIT_TARGET* targets, size_t count,
                              bool waitAll, uint64_t timeoutNs) {
    CWaitRecord record(self, targets, count, waitAll);
    pollfd fds[65];
    nfds_t fdCount = 1;
    bool hasObjects = false;
    for (size_t i = 0; i < count; ++i) {
        if (targets[i].pObject) {
            hasObjects = true;
            continue;
        }
        record.bHasDescriptors = true;
        fds[fdCount++] = {targets[i].iDescriptor, targets[i].sEvents, 0};
    }
    if (!hasObjects && !waitAll)
        return WaitForDescriptors(self, fds, fdCount, timeoutNs);
    {
        CLock lock;
        if (waitAll && (record.bHasDescriptors || HasDuplicates(targets, count))) {
            errno = EINVAL;
            return {WAIT_RESULT::FAILED, 0};
        }
        if (TrySatisfy(record))
            return record.Result;
        if (timeoutNs == 0 && !record.bHasDescriptors)
            return {WAIT_RESULT::TIMEOUT, 0};
        if (self->m_Doorbell < 0) {
            // Interrupts marked before the thread had a doorbell could not ring it: the new
            // doorbell starts with the ring they owe.
            unsigned owed = self->m_IntrPending ? 1 : 0;
            self->m_Doorbell = eventfd(owed, EFD_CLOEXEC | EFD_NONBLOCK);
            if (self->m_Doorbell < 0)
                return {WAIT_RESULT::FAILED, 0};
        }
        Register(record);
        fds[0] = {self->m_Doorbell, POLLIN, 0};
    }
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
        CLock lock;
        uint64_t rings = Drain(self->m_Doorbell);
        if (record.bDone || (ready > 0 && record.bHasDescriptors && TrySatisfy(record))) {
            Unregister(record);
            return record.Result;
        }
        if (ready < 0 && error != EINTR) {
            Unregister(record);
            errno = error;
            return {WAIT_RESULT::FAILED, 0};
        }
        if (rings) {
            Unregister(record);
            return {WAIT_RESULT::ALERTED, 0};
        }
        if (!infinite && MonotonicNs() >= deadline) {
            Unregister(record);
            return {WAIT_RESULT::TIMEOUT, 0};
        }
    }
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
    if (fdCount > 1 && poll(fds + 1, fdCount - 1, 0) > 0)
        return firstReady();
    if (timeoutNs == 0 && fdCount == 1)
        return {WAIT_RESULT::TIMEOUT, 0};
    if (self->m_Doorbell < 0) {
        // Interrupts marked before the thread had a doorbell could not ring it: the new doorbell
        // starts with the ring they owe. Others ring it under the lock.
        CLock lock;
        unsigned owed = self->m_IntrPending ? 1 : 0;
        self->m_Doorbell = eventfd(owed, EFD_CLOEXEC | EFD_NONBLOCK);
        if (self->m_Doorbell < 0)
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
        // emptied without the lock; a ring that comes after stays for the next wait.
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
