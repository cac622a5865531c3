// The thread pool: runs delegates as jobs on worker threads that it starts on demand, keeps idle
// for reuse and lets end after an idle time. While no thread is idle and the limit is reached,
// jobs wait in a queue for the next thread that finishes a job.
//
//     TLX::Threading::CThreadPool pool;
//     pool.Init(15, 60, 10000);          // 16 threads kept idle at most, 61 running at most
//     pool.Enqueue(TDelegate<CCall>(&session, &CSession::Serve));
//     ...
//     pool.Stop();                       // returns when every pool thread has ended
//
// A thread is started whenever no thread is idle and the number of threads does not exceed the
// limit, so a limit of n lets n + 1 threads run. A job about to wait for another party for long
// (a client's long poll) says so with BeforeLongWait: until it ends, its thread is not counted
// against the limit, within a bound of such waits of their own (SetLongWaits), so that jobs that
// wait never take the threads that the pool's other jobs need. A job that raises keeps its error
// log in its delegate (CDelegate::GetError) and the thread goes on. Stop lets running jobs finish
// and runs no queued job: each of those is ended with the error TLX_ERR_POOL_NOT_INITIALIZED in its
// delegate, and a waitable call among them is signalled as ended, so no owner waits for it in vain.
// Every step is traced under the base library's trace flag 0x20.
//
// Lock order: the pool's lock before the lock of the thread control blocks; jobs run without the
// pool's lock, so they may enqueue further jobs.
#pragma once

#include "TlxDelegates.h"
#include "TlxDoubleLink.h"
#include "TlxSync.h"
#include "TlxThread.h"

#include <cstdint>
#include <unordered_map>

namespace TLX::Threading {

class CThreadPool {
public:
    CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;
    // Stops the pool and frees what is left of it.
    ~CThreadPool();

    // Opens the pool: minimum of idle threads, thread limit (0 = none), idle time in ms
    // (WAIT_FOREVER = for ever). Raises TLX_ERR_POOL_ALREADY_INITIALIZED when the pool is open.
    unsigned Init(unsigned minThreads, unsigned maxThreads, unsigned idleTime);
    // Hands the job to an idle thread, a new thread or the queue. A job queued ahead waits in
    // front of every job queued without it, behind those queued ahead before it: the work of a
    // caller that is served before the others (an administrator's connection) never waits behind
    // a crowd's. Behind those, the jobs are taken by their callers' groups (group, 0: none): a
    // thread that comes free takes the first queued job of the group that holds the fewest of the
    // pool's threads now (long waits included), so that a caller whose group holds none, a
    // person at a network of its own, never waits behind a crowd whose jobs fill the queue. A job
    // of no group (a session's own work) is taken as though its group held none.
    // Raises TLX_ERR_POOL_NOT_INITIALIZED when the pool is not open, TLX_ERR_THREAD_START when a
    // needed thread cannot be started (the job is not run).
    unsigned Enqueue(Delegates_and_Calls::CDelegate job, bool ahead = false, uint64_t group = 0);
    // The idle time of the next waits of idle threads. Raises TLX_ERR_POOL_NOT_INITIALIZED when the
    // pool is not open.
    unsigned SetIdleTime(unsigned idleTime);
    // How many jobs at most wait for long outside the thread limit (0, the default: none).
    unsigned SetLongWaits(unsigned longWaits);
    // On a thread of a pool, in a job: the job is about to wait for another party for long. Until
    // it ends, its thread leaves the count of the limit, and a queued job gets a thread, unless
    // the pool's long waits are at their bound. False where nothing changed (not on a pool thread,
    // or the bound reached); true also when said before in the same job.
    static bool BeforeLongWait();
    // Closes the pool: idle threads are cancelled, running ones finish their job; returns when
    // every thread of the pool has ended. A pool without threads stays open.
    unsigned Stop();

protected:
    class CPoolThread : public Misc::TDoubleLinkedObject<CPoolThread> {
    public:
        explicit CPoolThread(CThreadPool* pool);
        CPoolThread(const CPoolThread&) = delete;
        CPoolThread& operator=(const CPoolThread&) = delete;
        virtual ~CPoolThread();

        // The worker loop.
        void Run();
        // Runs the thread's job and then queued jobs; returns with the lock held, true when the
        // thread is to leave and false when it went idle.
        bool RunJobs(CSyncGuard& SG, bool& fromIdle, bool& inIdleQueue);

        Native_OS::CFastEvent m_Event;
        CThread m_Thread;
        CThreadPool* m_Pool;
        Delegates_and_Calls::CDelegate m_Job;
        // The group of m_Job, whose threads held it counts.
        uint64_t m_uGroup = 0;
    };

    class CJob : public Misc::TDoubleLinkedObject<CJob> {
    public:
        CJob(Delegates_and_Calls::CDelegate job, bool ahead, uint64_t group)
            : m_Job(job), m_bAhead(ahead), m_uGroup(group) {}

        Delegates_and_Calls::CDelegate m_Job;
        bool m_bAhead;
        uint64_t m_uGroup;
    };

    // Runs one job of a pool thread; an error it raises stays in the job's delegate.
    void Run(Delegates_and_Calls::CDelegate& job);

private:
    unsigned StopRequested() const;
    // Deletes the thread objects of m_DeleteQueue; the caller holds m_Lock through guard. Each
    // object's thread is waited for, without the lock, until it has ended.
    void DeleteLeftThreads(CSyncGuard& guard);
    // Ends the jobs of m_JobQueue that no thread will run; the caller holds m_Lock.
    void EndQueuedJobs();
    void TraceQueues();
    // With m_Lock held: starts a thread for job, counted. Raises TLX_ERR_THREAD_START when it
    // cannot be started.
    CPoolThread* StartThread(Delegates_and_Calls::CDelegate job, uint64_t group);
    // With m_Lock held: the queued job a thread that comes free takes (Enqueue), or null.
    CJob* NextQueued() const;
    // With m_Lock held: a job of the group begins or ends on a thread.
    void Hold(uint64_t group);
    void Release(uint64_t group);
    // With m_Lock held: threads counted against the limit (those in a long wait are not).
    unsigned CountedThreads() const { return m_uThreads - m_uLongWaits; }

    Native_OS::CCriticalSection m_Lock;
    Native_OS::CFastEvent m_StopEvent;
    unsigned m_uMaxThreads = 0;
    unsigned m_uMinThreads = 0;
    unsigned m_uIdleTime = 0;
    unsigned m_uThreads = 0;
    unsigned m_uIdleThreads = 0;
    // Threads whose job waits for long, among m_uThreads, and their bound.
    unsigned m_uLongWaits = 0;
    unsigned m_uMaxLongWaits = 0;
    unsigned m_uStopReq = 1;
    Misc::TDoubleLinkHead<CPoolThread> m_IdleQueue;
    Misc::TDoubleLinkHead<CPoolThread> m_RunningQueue;
    Misc::TDoubleLinkHead<CPoolThread> m_DeleteQueue;
    Misc::TDoubleLinkHead<CJob> m_JobQueue;
    // The threads whose jobs each group holds now; a group holding none is not in it.
    std::unordered_map<uint64_t, unsigned> m_Held;
};

} // namespace TLX::Threading
