// The thread pool: handing out jobs, the worker loop of the pool threads, and stopping.
//
// m_Lock guards the counters, the four queues and each thread's job; it is never held while a job
// runs, while a pool thread waits for work, or while Stop waits for the threads. The stop request
// and the idle time are also read without it, so they are accessed atomically.
//
// A thread object is deleted only once its thread has let go of the pool: by Enqueue, which holds
// the lock the leaving thread gave back last, or by Stop and the destructor, which wait for the
// thread's end. Stop returns only when every thread has left and ended, so the pool may be
// destroyed as soon as it returns.
#include "TlxThreadPool.h"

#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace TLX::Threading {

using Delegates_and_Calls::CDelegate;

namespace {

constexpr unsigned TRACE_POOL = 0x20;
constexpr unsigned TRACE_ERROR = 0x40000000;
// More idle threads than this in a walk of the idle queue, beyond the counted ones, means the
// queue is broken.
constexpr unsigned MAX_CANCEL_WALK = 100;

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The pool thread this is, while it runs a job, and whether that job has said it waits for long.
thread_local CThreadPool* t_pJobPool = nullptr;
thread_local bool t_bLongWait = false;

} // namespace

// ---- CPoolThread ------------------------------------------------------------------------------

CThreadPool::CPoolThread::CPoolThread(CThreadPool* pool) : m_Pool(pool) {
    m_Event.Init(1);
}

CThreadPool::CPoolThread::~CPoolThread() = default;

void CThreadPool::CPoolThread::Run() {
    CThreadPool& pool = *m_Pool;
    CThrowState ts;
    CSyncGuard SG;
    bool fromIdle = false;
    bool inIdleQueue = false;
    unsigned id = CCurrentThread().GetThreadID();
    TLX_TRACE(TRACE_POOL, "ENTER CThreadPool::CPoolThread::Run()");
    try {
        // The counters are read under the lock, from the first round on.
        pool.m_Lock.Enter(SG);
        for (bool leave = false; !leave;) {
            TLX_TRACE(TRACE_POOL, "Threads=%d, Idle=%d", pool.m_uThreads, pool.m_uIdleThreads);
            TLX_TRACE(TRACE_POOL, "Before SG.Restore()");
            SG.Restore();
            TLX_TRACE(TRACE_POOL, "After SG.Restore()");
            unsigned idleTime = __atomic_load_n(&pool.m_uIdleTime, __ATOMIC_RELAXED);
            TLX_TRACE(TRACE_POOL, "Before Wait(%d)", idleTime);
            unsigned result = m_Event.Wait(idleTime);
            TLX_TRACE(TRACE_POOL, "After Wait()=%d", result);
            TLX_TRACE(TRACE_POOL, "Before m_Pool.m_Lock.Enter(SG)");
            pool.m_Lock.Enter(SG);
            TLX_TRACE(TRACE_POOL, "After m_Pool.m_Lock.Enter(SG)");
            // A second look under the lock catches a job handed out as the idle time ran out.
            if (result == 130 && m_Event.Wait(0) == 130) {
                TLX_TRACE(TRACE_POOL, "Timeout - leave for() loop");
                m_Event.Reset();
                break;
            }
            m_Event.Reset();
            if (fromIdle) {
                Unlink();
                TLX_TRACE(TRACE_POOL, "Move idle thread: Thread-ID=0x%x to running queue", id);
                pool.m_RunningQueue.Add(this);
                --pool.m_uIdleThreads;
                inIdleQueue = false;
            }
            // Woken without a job: by Stop.
            if (!m_Job.IsValid()) {
                TLX_TRACE(TRACE_POOL, "m_Pool.m_uStopReq - leave for() loop");
                break;
            }
            leave = RunJobs(SG, fromIdle, inIdleQueue);
        }
    } catch (unsigned) {
        // In practice the interrupt with which Stop ends the wait of an idle thread.
        TLX_END_EXCEPTION(ts);
        SG.Restore();
        pool.m_Lock.Enter(SG);
    }

    Unlink();
    if (inIdleQueue)
        TLX_TRACE(TRACE_POOL, "Move idle thread: Thread-ID=0x%x to delete queue", id);
    else
        TLX_TRACE(TRACE_POOL, "Move running thread: Thread-ID=0x%x to delete queue", id);
    pool.m_DeleteQueue.Add(this);
    if (inIdleQueue)
        --pool.m_uIdleThreads;
    --pool.m_uThreads;
    TLX_TRACE(TRACE_POOL, "Threads=%d, Idle=%d, m_uStopReq=%d", pool.m_uThreads,
              pool.m_uIdleThreads, pool.StopRequested());
    pool.TraceQueues();
    // Stop waits for the last thread.
    if (pool.StopRequested() && pool.m_uThreads == 0)
        pool.m_StopEvent.Set();
    TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::CPoolThread::Run()");
    // SG gives the lock back: from then on this thread touches neither the pool nor this object.
}

bool CThreadPool::CPoolThread::RunJobs(CSyncGuard& SG, bool& fromIdle, bool& inIdleQueue) {
    CThreadPool& pool = *m_Pool;
    unsigned id = CCurrentThread().GetThreadID();
    for (;;) {
        TLX_TRACE(TRACE_POOL, "Before SG.Restore()");
        SG.Restore();
        TLX_TRACE(TRACE_POOL, "After SG.Restore()");
        TLX_TRACE(TRACE_POOL, "Before m_Pool.Run()");
        t_pJobPool = &pool;
        pool.Run(m_Job);
        t_pJobPool = nullptr;
        TLX_TRACE(TRACE_POOL, "After m_Pool.Run()");
        // Nothing a job left on the thread reaches the next job.
        CCurrentThread thread;
        thread.ClearInterrupt(3);
        thread.SetWaitInterrupt(nullptr);
        TLX_TRACE(TRACE_POOL, "Run () - Thread (%s) arbeitslos", thread.GetThreadName());
        m_Job.Release();
        TLX_TRACE(TRACE_POOL, "Before m_Pool.m_Lock.Enter(SG)");
        pool.m_Lock.Enter(SG);
        TLX_TRACE(TRACE_POOL, "After m_Pool.m_Lock.Enter(SG)");
        pool.Release(m_uGroup);
        m_uGroup = 0;
        if (t_bLongWait) {
            // Counted again: a thread that would go beyond the limit leaves, the others that
            // took the queued jobs meanwhile stay.
            t_bLongWait = false;
            --pool.m_uLongWaits;
            TLX_TRACE(TRACE_POOL, "Back from a long wait: Threads=%d, LongWaits=%d",
                      pool.m_uThreads, pool.m_uLongWaits);
            if (pool.CountedThreads() - 1 > pool.m_uMaxThreads) {
                TLX_TRACE(TRACE_POOL, "Beyond the limit - leave for() loop");
                return true;
            }
        }
        if (pool.StopRequested()) {
            TLX_TRACE(TRACE_POOL, "m_Pool.m_uStopReq - leave for() loop");
            return true;
        }
        if (CJob* queued = pool.NextQueued()) {
            TLX_TRACE(TRACE_POOL, "Delete queued job/thread: Thread-ID=0x%x and force to run",
                      Address(queued));
            m_Job = queued->m_Job;
            m_uGroup = queued->m_uGroup;
            pool.Hold(m_uGroup);
            queued->Unlink();
            delete queued;
            continue;
        }
        if (pool.m_uIdleThreads <= pool.m_uMinThreads) {
            Unlink();
            TLX_TRACE(TRACE_POOL, "Move running thread: Thread-ID=0x%x to idle queue", id);
            pool.m_IdleQueue.Add(this);
            ++pool.m_uIdleThreads;
            fromIdle = true;
            inIdleQueue = true;
            return false;
        }
        TLX_TRACE(TRACE_POOL, "m_uIdleThreads=%d > m_uMinThreads=%d - leave for() loop",
                  pool.m_uIdleThreads, pool.m_uMinThreads);
        return true;
    }
}

// ---- CThreadPool ------------------------------------------------------------------------------

CThreadPool::CThreadPool() = default;

CThreadPool::~CThreadPool() {
    CThrowState ts;
    try {
        Stop();
        // What a pool without a stop request leaves: threads that ended on their own, which may
        // still be on their way out.
        CSyncGuard guard;
        m_Lock.Enter(guard);
        DeleteLeftThreads(guard);
        EndQueuedJobs();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
}

unsigned CThreadPool::StopRequested() const {
    return __atomic_load_n(&m_uStopReq, __ATOMIC_RELAXED);
}

unsigned CThreadPool::Init(unsigned minThreads, unsigned maxThreads, unsigned idleTime) {
    CThrowState ts;
    try {
        CSyncGuard guard;
        m_Lock.Enter(guard);
        if (!StopRequested())
            TLX_RAISE(ts, TLX_ERR_POOL_ALREADY_INITIALIZED, "");
        m_StopEvent.Init(1);
        // An earlier stop set it; the next stop waits for its own threads.
        m_StopEvent.Reset();
        m_uMinThreads = minThreads;
        m_uMaxThreads = maxThreads ? maxThreads : 0xFFFFFFFF;
        __atomic_store_n(&m_uIdleTime, idleTime, __ATOMIC_RELAXED);
        m_uThreads = 0;
        m_uIdleThreads = 0;
        m_uLongWaits = 0;
        __atomic_store_n(&m_uStopReq, 0, __ATOMIC_RELAXED);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThreadPool::SetIdleTime(unsigned idleTime) {
    CThrowState ts;
    try {
        if (StopRequested())
            TLX_RAISE(ts, TLX_ERR_POOL_NOT_INITIALIZED, "");
        __atomic_store_n(&m_uIdleTime, idleTime, __ATOMIC_RELAXED);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThreadPool::SetLongWaits(unsigned longWaits) {
    CSyncGuard guard;
    m_Lock.Enter(guard);
    m_uMaxLongWaits = longWaits;
    return 1;
}

bool CThreadPool::BeforeLongWait() {
    CThreadPool* pool = t_pJobPool;
    if (!pool)
        return false;
    if (t_bLongWait)
        return true;
    CThrowState ts;
    CSyncGuard SG;
    pool->m_Lock.Enter(SG);
    if (pool->m_uLongWaits >= pool->m_uMaxLongWaits)
        return false;
    t_bLongWait = true;
    ++pool->m_uLongWaits;
    TLX_TRACE(TRACE_POOL, "A job waits for long: Threads=%d, LongWaits=%d", pool->m_uThreads,
              pool->m_uLongWaits);
    // The place this thread leaves goes to the first queued job at once.
    CJob* queued = pool->NextQueued();
    if (!queued || pool->StopRequested())
        return true;
    try {
        pool->StartThread(queued->m_Job, queued->m_uGroup);
        queued->Unlink();
        delete queued;
    } catch (unsigned) {
        // The job stays queued for the next thread that finishes one.
        TLX_END_EXCEPTION(ts);
    }
    return true;
}

CThreadPool::CJob* CThreadPool::NextQueued() const {
    CJob* first = m_JobQueue.Start();
    if (!first || first->m_bAhead)
        return first;
    // The queue is short beside the threads' work: one look at it per job taken.
    CJob* next = nullptr;
    unsigned fewest = 0;
    for (CJob* job = first; job; job = job->Next()) {
        // A job of no caller's group (a session's own work, an internal one) goes as it comes,
        // as though its group held none.
        const auto held = job->m_uGroup == 0 ? m_Held.end() : m_Held.find(job->m_uGroup);
        const unsigned holds = held == m_Held.end() ? 0 : held->second;
        if (!next || holds < fewest) {
            next = job;
            fewest = holds;
            if (holds == 0)
                break;
        }
    }
    return next;
}

void CThreadPool::Hold(uint64_t group) {
    if (group != 0)
        ++m_Held[group];
}

void CThreadPool::Release(uint64_t group) {
    if (group == 0)
        return;
    const auto held = m_Held.find(group);
    if (held != m_Held.end() && --held->second == 0)
        m_Held.erase(held);
}

CThreadPool::CPoolThread* CThreadPool::StartThread(CDelegate job, uint64_t group) {
    // A thread that cannot be started takes its object with it and runs nothing.
    auto started = std::make_unique<CPoolThread>(this);
    started->m_Thread.Create(Delegates_and_Calls::TDelegate<Delegates_and_Calls::CCall>(
        started.get(), &CPoolThread::Run));
    CPoolThread* thread = started.release();
    ++m_uThreads;
    TLX_TRACE(TRACE_POOL, "Create new pool thread: Thread-ID=0x%x act=%d max=%d",
              thread->m_Thread.GetThreadID(), m_uThreads, m_uMaxThreads);
    thread->m_Job = job;
    thread->m_uGroup = group;
    Hold(group);
    m_RunningQueue.Add(thread);
    thread->m_Event.Set();
    return thread;
}

unsigned CThreadPool::Enqueue(CDelegate job, bool ahead, uint64_t group) {
    CThrowState ts;
    try {
        if (StopRequested())
            TLX_RAISE(ts, TLX_ERR_POOL_NOT_INITIALIZED, "");
        TLX_TRACE(TRACE_POOL, "Enter CThreadPool::Enqueue");
        TLX_TRACE(TRACE_POOL, "Before m_Lock.Enter(SG)");
        CSyncGuard SG;
        m_Lock.Enter(SG);
        TLX_TRACE(TRACE_POOL, "After m_Lock.Enter(SG)");
        // A stop may have come between the first look and the lock.
        if (StopRequested())
            TLX_RAISE(ts, TLX_ERR_POOL_NOT_INITIALIZED, "");

        // The last thing a leaving thread did with the pool was to give this lock back.
        while (CPoolThread* dead = m_DeleteQueue.Start()) {
            TLX_TRACE(TRACE_POOL, "Delete thread: Thread-ID=0x%x", dead->m_Thread.GetThreadID());
            dead->Unlink();
            delete dead;
        }

        CPoolThread* thread = m_IdleQueue.Start();
        if (!thread) {
            TLX_TRACE(TRACE_POOL, "We have following threads: act=%d max=%d long=%d", m_uThreads,
                      m_uMaxThreads, m_uLongWaits);
            if (CountedThreads() > m_uMaxThreads) {
                auto* queued = new CJob(job, ahead, group);
                TLX_TRACE(TRACE_POOL, "Create new queued job/thread: Thread-ID=0x%x%s",
                          Address(queued), ahead ? " ahead" : "");
                CJob* behind = ahead ? m_JobQueue.Start() : nullptr;
                while (behind && behind->m_bAhead)
                    behind = behind->Next();
                if (behind)
                    behind->LinkBefore(queued);
                else
                    m_JobQueue.Add(queued);
                TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::Enqueue");
                return 1;
            }
            StartThread(job, group);
            TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::Enqueue");
            return 1;
        }
        TLX_TRACE(TRACE_POOL, "Unlink idle thread: Thread-ID=0x%x", thread->m_Thread.GetThreadID());
        thread->Unlink();
        thread->m_Job = job;
        thread->m_uGroup = group;
        Hold(group);
        TLX_TRACE(TRACE_POOL, "Add thread: Thread-ID=0x%x to running queue and wake up to run",
                  thread->m_Thread.GetThreadID());
        m_RunningQueue.Add(thread);
        thread->m_Event.Set();
        TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::Enqueue");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CThreadPool::Run(CDelegate& job) {
    CThrowState ts;
    TLX_TRACE(TRACE_POOL, "Pool-Thread hat einen neuen Job erhalten");
    CDelegate::CCbBase* call = job.GetCB();
    try {
        if (call)
            call->Execute();
    } catch (unsigned) {
        TLX_CONTINUE(ts) >> call->m_ErrorLog;
        TLX_TRACE(TRACE_ERROR, "Pool-Thread-Job ist mit einem Exception abgeraucht!!!\n\n%S",
                  call->m_ErrorLog);
        // A waiter of the call wakes up although the call did not finish.
        call->SignalCallEnd();
    }
    TLX_TRACE(TRACE_POOL, "Pool-Thread hat einen neuen Job ausgef\xFChrt");
}

unsigned CThreadPool::Stop() {
    CThrowState ts;
    try {
        TLX_TRACE(TRACE_POOL, "ENTER CThreadPool::Stop()");
        TLX_TRACE(TRACE_POOL, "Before m_Lock.Enter(SG)");
        CSyncGuard SG;
        m_Lock.Enter(SG);
        TLX_TRACE(TRACE_POOL, "After m_Lock.Enter(SG)");
        if (StopRequested() || m_uThreads == 0) {
            TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::Stop()");
            return 1;
        }
        TLX_TRACE(TRACE_POOL, "It seems that we still have %d threads", m_uThreads);
        __atomic_store_n(&m_uStopReq, 1, __ATOMIC_RELAXED);

        // Idle threads end their wait with an interrupt; running ones see the request after their
        // job. A thread is cancelled only once in its life, so an idle thread whose interrupt was
        // used up before is woken through its event as well.
        unsigned walked = 0;
        unsigned limit = std::max(MAX_CANCEL_WALK, m_uIdleThreads);
        for (CPoolThread* thread = m_IdleQueue.Start(); thread && m_uThreads != 0;
             thread = thread->Next()) {
            if (++walked > limit) {
                TLX_TRACE(TRACE_POOL, "After pThread->m_Thread.Cancel() endless loop detected");
                break;
            }
            TLX_TRACE(TRACE_POOL, "Cancel idle thread: Thread-ID=0x%x",
                      thread->m_Thread.GetThreadID());
            thread->m_Thread.Cancel();
            thread->m_Event.Set();
            TLX_TRACE(TRACE_POOL, "After pThread->m_Thread.Cancel()");
        }

        // The pool may be destroyed once Stop returns, so no interrupt of the caller ends the
        // waits for the threads.
        CSyncGuard interrupts;
        CCurrentThread().EnableInterrupt(interrupts, 0);
        while (m_uThreads != 0) {
            unsigned threads = m_uThreads;
            TLX_TRACE(TRACE_POOL, "Before SG.Restore()");
            SG.Restore();
            TLX_TRACE(TRACE_POOL, "After SG.Restore()");
            TLX_TRACE(TRACE_POOL, "It seems that we still have %d threads", threads);
            m_StopEvent.Wait(WAIT_FOREVER);
            TLX_TRACE(TRACE_POOL, "Before m_Lock.Enter(SG)");
            m_Lock.Enter(SG);
            TLX_TRACE(TRACE_POOL, "After m_Lock.Enter(SG)");
        }
        TLX_TRACE(TRACE_POOL, "All threads are gone");
        DeleteLeftThreads(SG);
        EndQueuedJobs();
        TLX_TRACE(TRACE_POOL, "LEAVE CThreadPool::Stop()");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CThreadPool::DeleteLeftThreads(CSyncGuard& SG) {
    while (CPoolThread* thread = m_DeleteQueue.Start()) {
        TLX_TRACE(TRACE_POOL, "Before SG.Restore()");
        SG.Restore();
        TLX_TRACE(TRACE_POOL, "After SG.Restore()");
        TLX_TRACE(TRACE_POOL, "Wait for idle thread: Thread-ID=0x%x",
                  thread->m_Thread.GetThreadID());
        thread->m_Thread.Wait(WAIT_FOREVER);
        TLX_TRACE(TRACE_POOL, "Before m_Lock.Enter(SG)");
        m_Lock.Enter(SG);
        TLX_TRACE(TRACE_POOL, "After m_Lock.Enter(SG)");
        thread->Unlink();
        delete thread;
    }
}

void CThreadPool::EndQueuedJobs() {
    while (CJob* queued = m_JobQueue.Start()) {
        queued->Unlink();
        if (CDelegate::CCbBase* call = queued->m_Job.GetCB()) {
            // Its owner learns that it did not run, and a waiter of the call wakes up.
            CThrowState ts;
            try {
                TLX_RAISE(ts, TLX_ERR_POOL_NOT_INITIALIZED, "Job=0x%x", Address(queued));
            } catch (unsigned) {
                TLX_CONTINUE(ts) >> call->m_ErrorLog;
            }
            call->SignalCallEnd();
        }
        delete queued;
    }
}

void CThreadPool::TraceQueues() {
    if (!(TLX_MODULE.GetTrcPoints() & TRACE_POOL))
        return;
    struct {
        const char* pFormat;
        CPoolThread* pFirst;
        unsigned uMax;
    } const queues[] = {
        {"Running queue thread: [%02d] Thread-ID=0x%x", m_RunningQueue.Start(), m_uThreads},
        {"Idle queue thread: [%02d] Thread-ID=0x%x", m_IdleQueue.Start(), m_uIdleThreads},
        {"Delete queue thread: [%02d] Thread-ID=0x%x", m_DeleteQueue.Start(), m_uThreads},
    };
    for (const auto& queue : queues) {
        unsigned position = 1;
        for (CPoolThread* t = queue.pFirst; t && position <= queue.uMax; t = t->Next())
            TLX_TRACE(TRACE_POOL, queue.pFormat, position++, t->m_Thread.GetThreadID());
    }
    unsigned position = 1;
    for (CJob* job = m_JobQueue.Start(); job && position <= m_uThreads; job = job->Next())
        TLX_TRACE(TRACE_POOL, "Queued job/thread: [%02d] Thread-ID=0x%x", position++, Address(job));
}

} // namespace TLX::Threading
