// Threads on pthreads: the start of a thread with its start gate, the wrapper that runs its body,
// the system thread name (given to the system only when it changes), and the debug-wait mode.
//
// A thread is started detached; its end is the block's handle, a manual-reset event of the wait
// engine that the thread-local slot's destructor signals when the thread ends (after the body and
// after the thread's own C++ thread-local objects). Create waits until the new thread has written
// its id into the block, so the id is known when Create returns. The system cannot suspend a
// running thread; a thread created suspended waits at its start gate before its body.
//
// Thread names: the system name is what debuggers show, and every other tool as well. As with the
// debuggers' naming notification, a process without a debugger when it first names a thread
// passes on only each thread's first name; with one attached then, every name that changes.
// Pool threads are renamed for every request, and each renaming would be a system call.
//
// Debug-wait mode: a debugger attached to the process shows in /proc/self/status as TracerPid.
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"
#include "TlxTrace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace TLX::Internals::Linux {

using Threading::CThrowState;

namespace {

constexpr unsigned TRACE_ERROR = 0x40000000;

bool DebuggerAttached() {
    FILE* status = fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            tracer = strtol(line + 10, nullptr, 10);
            break;
        }
    }
    fclose(status);
    return tracer != 0;
}

} // namespace

void CThreadCB_::SetDbgThreadName(const char* name) {
    // -1 until the first naming finds out, then 0 with a debugger attached and 1 without.
    static std::atomic<int> debugger{-1};
    int presence = debugger.load(std::memory_order_relaxed);
    if (presence < 0) {
        presence = DebuggerAttached() ? 0 : 1;
        debugger.store(presence, std::memory_order_relaxed);
    }
    thread_local char given[16];
    thread_local bool named = false;
    if (named && presence != 0)
        return;
    char shortName[sizeof given];
    snprintf(shortName, sizeof shortName, "%s", name ? name : "");
    if (named && strcmp(given, shortName) == 0)
        return;
    if (pthread_setname_np(pthread_self(), shortName) != 0)
        return;
    memcpy(given, shortName, sizeof shortName);
    named = true;
}

unsigned CThreadCB_::Create(Delegates_and_Calls::CDelegate body, bool suspended) {
    CThrowState ts;
    // The new thread's own reference, dropped when it ends.
    Incr();
    try {
        m_Delegate = body;
        m_StartGate.store(suspended ? 0 : 1);
        m_hHandle = CWaitEngine::CreateEvent(true, false);
        if (!m_hHandle)
            TLX_RAISE_NATIVE(ts, TLX_ERR_THREAD_START, Functions::GetOsError(), "");
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        int error = pthread_create(&thread, &attributes, &Run, this);
        pthread_attr_destroy(&attributes);
        if (error) {
            // Without a thread the block has no end to wait for.
            CWaitEngine::Close(m_hHandle);
            m_hHandle = nullptr;
            m_Delegate.Release();
            Exceptions::NATIVE_ERROR native{2, static_cast<unsigned>(error)};
            TLX_RAISE_NATIVE(ts, TLX_ERR_THREAD_START, native, "");
        }
        m_Started.wait(0);
        return 1;
    } catch (unsigned) {
        Decr();
        return TLX_THROW_NEXT(ts);
    }
}

void* CThreadCB_::Run(void* arg) {
    auto* block = static_cast<CThreadCB*>(static_cast<CThreadCB_*>(arg));
    block->m_ThreadID = static_cast<unsigned>(gettid());
    CThreadCBSlot::m_TlsSlot = block;
    // The reference Create took for the thread: the end of the thread drops it.
    block->m_bThreadRef = true;
    block->m_Started.store(1);
    block->m_Started.notify_all();
    block->m_StartGate.wait(0);
    {
        CThrowState ts;
        block->SetIntrMask(3);
        block->m_LCGState = static_cast<int>(Functions::GetTickTime() + block->m_ThreadID);
        Delegates_and_Calls::CDelegate::CCbBase* call = block->m_Delegate.GetCB();
        try {
            if (Misc::pTlxApp && Misc::pTlxApp->GetDebugWait())
                block->StartThreadAndCatchWin32Exception();
            else if (call)
                call->Execute();
        } catch (unsigned) {
            TLX_CONTINUE(ts) >> call->m_ErrorLog;
            TLX_TRACE(TRACE_ERROR, "Thread 0x%x has terminated with exception!!!\n\n%S",
                      block->m_ThreadID, call->m_ErrorLog);
            // A waiter of the call wakes up although the call did not finish.
            call->SignalCallEnd();
        }
    }
    // The slot's destructor ends the thread for the wait engine and drops its reference.
    return nullptr;
}

void CThreadCB_::CheckRunning(CThrowState& ts) {
    if (!m_hHandle) {
        Exceptions::NATIVE_ERROR native{2, EBADF};
        TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "");
    }
    if (CWaitEngine::IsSignaled(m_hHandle))
        TLX_RAISE(ts, TLX_ERR_THREAD_STOPPED, "Thread-ID=0x%x", m_ThreadID);
}

unsigned CThreadCB_::Suspend() {
    CThrowState ts;
    try {
        CheckRunning(ts);
        Exceptions::NATIVE_ERROR native{2, ENOTSUP};
        TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "Thread-ID=0x%x", m_ThreadID);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThreadCB_::Resume() {
    CThrowState ts;
    try {
        CheckRunning(ts);
        m_StartGate.store(1);
        m_StartGate.notify_all();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThreadCB_::StartThreadAndCatchWin32Exception() {
    Delegates_and_Calls::CDelegate::CCbBase* call = m_Delegate.GetCB();
    try {
        if (call)
            call->Execute();
    } catch (...) {
        // Reported, and kept from going on until a debugger can see it go on.
        WaitForDebuggerToAttach();
        throw;
    }
    return 1;
}

int CThreadCB_::WaitForDebuggerToAttach() {
    if (DisplayWin32ExceptionInTrace())
        return 0;
    while (!DebuggerAttached()) {
        timespec pause{0, 100000000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

bool CThreadCB_::DisplayWin32ExceptionInTrace() {
    if (!(TLX_MODULE_INFO_TlxLib.GetTrcPoints() & TRACE_ERROR))
        return true;
    CTraceStreamBuffer trace(TRACE_ERROR, TLX_MODULE_INFO_TlxLib, __FILE__, __PRETTY_FUNCTION__,
                             __LINE__);
    trace.Format("thread has terminated with Win32 exception!");
    if (Misc::pTlxApp && Misc::pTlxApp->GetDebugWait() && !DebuggerAttached()) {
        trace.Format("\n\nWait until a debugger attaches...");
        return false;
    }
    return true;
}

} // namespace TLX::Internals::Linux
