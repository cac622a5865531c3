// The wait engine: the user-space stand-in for the waitable objects and alertable waits that the
// library's waits are written against. The thread control blocks, the synchronisation objects and
// the sockets use it; nothing outside the base library does.
//
// An object (CWaitObject, a "handle") is an event, a mutex or a semaphore with a list of the waits
// registered on it. Every thread control block has a doorbell, an eventfd; a waiting thread sleeps
// in poll on its doorbell (and on the descriptors of the sockets in its wait list). Whoever changes
// an object hands it to waiting threads at once, in the order they began to wait: the wait is
// completed under the engine lock and its doorbell rung. A wait for all objects completes only when
// it can take all of them together. An interrupt also rings the doorbell; a wait woken by a ring
// that did not complete it returns ALERTED, as an alertable wait ends for a queued procedure call.
//
// Every object has a lock of its own for its state and the waits registered on it: a wait for one
// object and a change of an object take that lock only, so unrelated objects never wait for each
// other. One process-wide engine lock is taken as well by whatever may touch several objects (a
// wait for several, a change of an object such a wait watches, the end of a thread and the mutexes
// it owns) and guards the interrupt state of all thread control blocks (mask, pending bits,
// installed interrupts, the lists of interrupt objects). The locks are held for short,
// non-blocking sections only and are the innermost locks of the library. A wait for descriptors
// only (a socket's wait) and a sleep touch no object and take no lock: the kernel reports their
// descriptors, and the thread empties its own doorbell.
#pragma once

#include <cstddef>
#include <cstdint>

struct pollfd;

namespace TLX::Internals::Linux {

class CThreadCB_;
class CWaitObject;
struct CWaitRecord;

// One entry of a wait: an object, or (for a socket) a descriptor with the poll events it waits for.
struct WAIT_TARGET {
    CWaitObject* pObject;
    int iDescriptor;
    short sEvents;
};

struct WAIT_RESULT {
    enum EKind : unsigned {
        SIGNALED,  // uIndex: the 0-based position taken (0 for a wait for all)
        ABANDONED, // uIndex: the position of a mutex whose owner thread ended
        TIMEOUT,
        ALERTED, // the thread's doorbell rang (an interrupt) before anything was taken
        FAILED,  // errno tells why
    };
    EKind eKind;
    unsigned uIndex;
};

class CWaitEngine {
public:
    static constexpr uint64_t INFINITE_NS = UINT64_MAX;

    // The engine lock for the scope of the object.
    class CLock {
    public:
        CLock();
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;
    };
    // How often the engine lock was taken through CLock, by any thread; for the tests.
    static uint64_t LocksTaken();

    // Each returns an object with one reference, or null with errno set.
    static CWaitObject* CreateEvent(bool manualReset, bool initialState);
    // owner: the thread control block that owns the new mutex, or null.
    static CWaitObject* CreateMutex(CThreadCB_* owner);
    // Refuses (EINVAL) a maximum of 0 or an initial count above the maximum.
    static CWaitObject* CreateSemaphore(unsigned initialCount, unsigned maximumCount);

    // Adds a reference; Close drops one and deletes the object with the last.
    static CWaitObject* Duplicate(CWaitObject* object);
    static void Close(CWaitObject* object);

    // Each returns false with errno set when the object is of another kind (EINVAL), the caller
    // does not own the mutex (EPERM) or the semaphore would pass its maximum (EOVERFLOW).
    static bool SetEvent(CWaitObject* object);
    static bool ResetEvent(CWaitObject* object);
    static bool ReleaseMutex(CWaitObject* object, CThreadCB_* caller);
    static bool ReleaseSemaphore(CWaitObject* object, unsigned count);
    // Whether the object is signalled now (for a mutex: not owned).
    static bool IsSignaled(CWaitObject* object);

    // Waits on behalf of self, which must be the calling thread's block, for one of the targets
    // (or all of them) at most timeoutNs nanoseconds of the monotonic clock. No targets: a sleep
    // that a ring ends. A wait for all takes no descriptors and no object twice (EINVAL).
    static WAIT_RESULT Wait(CThreadCB_* self, const WAIT_TARGET* targets, size_t count,
                            bool waitAll, uint64_t timeoutNs);

    // Rings the thread's doorbell; the caller holds the engine lock.
    static void Ring(CThreadCB_* thread);
    // The thread has ended: its mutexes become abandoned and its handle, if any, is signalled.
    static void ThreadEnds(CThreadCB_* thread);
    // The block goes: abandons what it still owns and closes its doorbell.
    static void ForgetThread(CThreadCB_* thread);

    // Destroys an object whose last reference has gone; no object lock may be held.
    static void Destroy(CWaitObject* object);

private:
    class COwnedLock;
    // Runs change under the object's lock, and under the engine lock as well while waits for
    // several objects watch the object.
    template <class Change>
    static auto Changing(CWaitObject* object, Change change);
    // Under the engine lock: the thread's doorbell; false with errno set when it cannot be made.
    static bool MakeDoorbell(CThreadCB_* self);
    // A wait that is not for all and holds no object, without the lock: fds[0] is left for the
    // doorbell, fds[i] is the descriptor of target i - 1.
    static WAIT_RESULT WaitForDescriptors(CThreadCB_* self, pollfd* fds, size_t fdCount,
                                          uint64_t timeoutNs);
    // Under the locks of the objects concerned. Take gives the object to thread and tells whether
    // it was a mutex abandoned by its former owner; TrySatisfy completes a wait that can take what
    // it waits for now; HandOver completes the waits of an object that became available.
    static bool Take(CWaitObject* object, CThreadCB_* thread);
    static bool TrySatisfy(CWaitRecord& record);
    static void HandOver(CWaitObject* object);
    static void AbandonMutexes(CThreadCB_* thread);
};

} // namespace TLX::Internals::Linux
