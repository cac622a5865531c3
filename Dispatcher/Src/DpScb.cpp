// Sessions and session threads: the session record and its thread counter, the body every session
// thread runs, the server-session loop of auto-start modules, the idle check that deletes
// sessions.
#include "DpScb.h"

#include "DpClock.h"
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"

#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace DP {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::CDelegate;
using TLX::Delegates_and_Calls::TDelegate1;
using TLX::Exceptions::CErrorLog;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

CScb::CScb(CEcb& ecb, unsigned id) : m_uID(id), m_pEcb(&ecb) {
    ecb.m_nSessions.Incr();
    TLX_TRACE(TRC_THREADS,
              "Increment thread counter: Module-Name=%s Server-Session-ID=%d has %d "
              "active threads now.",
              ecb.Name(), id, m_nThreads.Count());
    if (CDispatcher* dp = pDP) {
        m_pNext = dp->m_WebScb.m_pNext.load();
        dp->m_WebScb.m_pNext = this;
        TLX_TRACE(TRC_LOCKS, "OK, Session was added to the dispatcher now!\n");
    } else {
        TLX_TRACE(TRC_LOCKS, "Ups, we have no dispatcher!\n");
    }
}

CScb::~CScb() {
    CDispatcher* dp = pDP;
    if (!dp || this == &dp->m_WebScb)
        return;
    SetCookie("");
    if (m_pModuleScb && m_pEcb->m_pEcbBase) {
        // Nothing leaves a destructor: what the module's end of the session raises (a wait of it
        // that the service's stop interrupts) is traced, and the record goes all the same.
        CThrowState ts;
        try {
            m_pEcb->m_pEcbBase->DeleteSession(m_pModuleScb);
        } catch (unsigned) {
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRC_ERRORS,
                      "The end of Module-Name=%s Server-Session-ID=%d in its module failed\n%S",
                      m_pEcb->Name(), m_uID, log);
        } catch (const std::exception& error) {
            TLX_TRACE(TRC_ERRORS,
                      "The end of Module-Name=%s Server-Session-ID=%d in its module failed: %s",
                      m_pEcb->Name(), m_uID, error.what());
        }
    }
    // A thread of the session that the module's end let go (the dispatcher's end deletes sessions
    // whose threads still run) may still be on its way out of the module's code: the record, and
    // the module's library after it, go once no thread of the session runs. A module that does not
    // end its threads holds the end up, within the service host's bound of a stop.
    if (m_nRunning.Count() > 0) {
        TLX_TRACE(TRC_THREADS,
                  "Module-Name=%s Server-Session-ID=%d goes once its %d running threads have left",
                  m_pEcb->Name(), m_uID, m_nRunning.Count());
        while (m_nRunning.Count() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::atomic<CScb*>* link = &dp->m_WebScb.m_pNext; CScb* s = link->load();
         link = &s->m_pNext) {
        if (s == this) {
            *link = m_pNext.load();
            break;
        }
    }
    // A server session that ended by an error is still named by its module; a later start must
    // not find the deleted record.
    if (m_pEcb->m_pScb == this)
        m_pEcb->m_pScb = nullptr;
    int left = m_pEcb->m_nSessions.Count() - 1;
    if (m_pEcb->m_nSessions.Decr()) {
        m_pEcb->m_IdleSince = CClock::Now();
        TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) is running and has %d active sessions",
                  m_pEcb->Name(), m_pEcb->ModuleID, m_pEcb->DLLName, left);
    }
    TLX_TRACE(TRC_LOCKS,
              "Session hat sich abgemeldet!\nModule-Name=%s Server-Session-ID=%d\n"
              "Aktive Module-Sessions: %d",
              m_pEcb->Name(), m_uID, left);
}

void CScb::SetCookie(const std::string& cookie) {
    CDispatcher* dp = pDP;
    if (dp && this != &dp->m_WebScb) {
        auto& cookies = dp->m_WebScb.m_Cookies;
        if (m_Cookie.Length() > 0) {
            auto found = cookies.find(m_Cookie.C_Str());
            if (found != cookies.end() && found->second == this)
                cookies.erase(found);
        }
        if (!cookie.empty())
            cookies[cookie] = this;
    }
    m_Cookie = cookie.c_str();
}

CScb* CWebScb::FindByCookie(const char* cookie) const {
    auto found = m_Cookies.find(cookie);
    return found == m_Cookies.end() ? nullptr : found->second;
}

void CScb::Enter(CSyncGuard* guard) {
    m_nThreads.Incr();
    TLX_TRACE(TRC_THREADS,
              "Increment thread counter: Module-Name=%s Server-Session-ID=%d is new "
              "and has %d active threads now.",
              m_pEcb->Name(), m_uID, m_nThreads.Count());
    m_pEcb->m_IdleSince = 0;
    m_uIdleSince = 0;
    if (guard) {
        TLX::Delegates_and_Calls::TFastDelegateR<unsigned> leave;
        leave.Bind<&CScb::Leave>(this);
        SetRestoreFn(guard, leave);
    }
}

unsigned CScb::Leave() {
    // Once the count drops, the idle check may delete the session at any moment: the trace takes
    // what it names beforehand, and nothing of the session is touched after the drop.
    const CEcb* ecb = m_pEcb;
    unsigned id = m_uID;
    int left = m_nThreads.Count() - 1;
    m_nThreads.Decr();
    TLX_TRACE(TRC_THREADS,
              "Decrement thread counter: Module-Name=%s Server-Session-ID=%d has %d "
              "active threads now.",
              ecb->Name(), id, left);
    return 1;
}

unsigned CScb::StartThread(CDelegate delegate, bool ahead, const std::string& share) {
    CThrowState ts;
    bool counted = false;
    try {
        TDelegate1<CCall, CDelegate> body(this, &CScb::Run, delegate);
        m_nThreads.Incr();
        m_nRunning.Incr();
        counted = true;
        static_cast<CDispatcher*>(pDP)->m_ThrPool.Enqueue(
            body, ahead, share.empty() ? 0 : std::hash<std::string>{}(share) | 1);
        TLX_TRACE(TRC_THREADS,
                  "Increment thread counter: Module-Name=%s Server-Session-ID=%d has "
                  "%d active threads now.",
                  m_pEcb->Name(), m_uID, m_nThreads.Count());
        return 1;
    } catch (unsigned) {
        if (counted) {
            m_nThreads.Decr();
            m_nRunning.Decr();
        }
        auto log = TLX_CONTINUE(ts);
        log.Format("Thread for Module-Name=%s Server-Session-ID=%d could not be started!")
            << m_pEcb->Name() << m_uID;
        return log.tryThrow(0);
    }
}

unsigned CScb::StartThread(CDelegate delegate, TLX::Threading::CThread& thread) {
    CThrowState ts;
    bool counted = false;
    TLX_TRACE(TRC_THREADS, "ENTER StartThread()");
    try {
        TDelegate1<CCall, CDelegate> body(this, &CScb::Run, delegate);
        m_nThreads.Incr();
        m_nRunning.Incr();
        counted = true;
        thread.Create(body, false);
        TLX_TRACE(TRC_THREADS,
                  "Increment thread counter: Module-Name=%s Server-Session-ID=%d has "
                  "%d active threads now.",
                  m_pEcb->Name(), m_uID, m_nThreads.Count());
        TLX_TRACE(TRC_THREADS, "LEAVE StartThread()");
        return 1;
    } catch (unsigned) {
        if (counted) {
            m_nThreads.Decr();
            m_nRunning.Decr();
        }
        auto log = TLX_CONTINUE(ts);
        log.Format("Thread for Module-Name=%s Server-Session-ID=%d could not be started!")
            << m_pEcb->Name() << m_uID;
        return log.tryThrow(0);
    }
}

void CScb::RunHere(CDelegate delegate) {
    m_nThreads.Incr();
    m_nRunning.Incr();
    Run(delegate);
}

void CScb::Run(CDelegate& delegate) {
    m_pEcb->m_IdleSince = 0;
    m_uIdleSince = 0;
    CCurrentThread current;
    current.SetThreadName("%s sID=%d tID=0x%x")
        << m_pEcb->PrivateURL << m_uID << current.GetThreadID();
    TLX_TRACE(TRC_THREADS, "Run() - Thread started (%s)", current.GetThreadName());
    if (unsigned lngId = m_uLngId; lngId != 0) {
        current.SetLngId(lngId);
        TLX_TRACE(TRC_POLL, "Set language to %d", lngId);
    } else {
        TLX_TRACE(TRC_POLL, "Current language is %d", current.GetLngId());
    }
    if (!delegate()) {
        CErrorLog log;
        delegate.GetError(log);
        TLX_TRACE(TRC_ERRORS,
                  "Die Exception wurde nicht behandelt! Der Thread (%s) ist der "
                  "Verursacher!\n\n%S",
                  current.GetThreadName(), log);
    }
    delegate.Release();
    TLX_TRACE(TRC_THREADS, "Thread (%s) wird sich unmittelbar beenden!", current.GetThreadName());
    int count = m_nThreads.Count();
    if (count > 0) {
        m_nThreads.Decr();
        TLX_TRACE(TRC_THREADS, "Decrement thread counter: %s has %d active threads now",
                  current.GetThreadName(), count - 1);
    } else {
        TLX_TRACE(TRC_THREADS, "Show thread counter: %s has %d active threads now",
                  current.GetThreadName(), count);
    }
    // The last touch: from here the idle check may delete the session.
    m_nRunning.Decr();
}

void CWebScb::DeleteSessions() {
    while (CScb* s = m_pNext)
        delete s;
}

void CWebScb::ExecuteConnectionlessModule(CScb* scb) {
    CThrowState ts;
    CEcb& module = *scb->m_pEcb;
    TLX::Strings::TString<128> name;
    name.Format("%s:x%x (%s)") << module.ModuleName << module.ModuleID << module.DLLName;
    TLX_TRACE(TRC_THREADS, "Session-Thread of module %s was started", name);
    CSyncGuard guard;
    try {
        unsigned autoStart = scb->m_uAutoStart;
        unsigned roundsLeft = 10;
        unsigned result = 0;
        bool first = true;
        bool locked = false;
        for (;;) {
            TLX_TRACE(TRC_LOCKS, "ExecuteConnectionlessModule() - before SG.Restore()");
            guard.Restore();
            locked = false;
            TLX_TRACE(TRC_LOCKS, "ExecuteConnectionlessModule() - after SG.Restore()");
            if (!first) {
                TLX_TRACE(TRC_THREADS,
                          "Session-Thread for module %s will be started again! "
                          "AutoStart=%d ActiveCalls=%d uRet=%d",
                          name, autoStart, scb->m_nThreads.Count(), result);
                if (scb->m_nThreads.Count() < 2)
                    break;
                --roundsLeft;
                TLX_TRACE(TRC_THREADS, "But perhaps we should stop so we do it for loop=%d only",
                          roundsLeft);
                CCurrentThread().Sleep(100);
            }
            result = scb->m_pModuleScb->Run(autoStart);
            first = false;
            TLX_TRACE(TRC_THREADS, "After Run() of Module %s AutoStart=%d ActiveCalls=%d uRet=%d",
                      name, autoStart, scb->m_nThreads.Count(), result);
            autoStart = 0;
            if ((result == 0 || result == 133) && scb->m_nThreads.Count() != 0) {
                scb->m_nThreads.Decr();
                TLX_TRACE(TRC_THREADS,
                          "Decrement thread counter: Module %s Server-Session-ID=%d "
                          "has %d active threads now",
                          name, scb->m_uID, scb->m_nThreads.Count());
            }
            TLX_TRACE(TRC_LOCKS, "ExecuteConnectionlessModule() - before CFastMutex "
                                 "m_Ecb.m_ScbSync.Wait(SG)");
            CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
            locked = true;
            TLX_TRACE(TRC_LOCKS, "ExecuteConnectionlessModule() - after CFastMutex "
                                 "m_Ecb.m_ScbSync.Wait(SG)");
            if (result != 1 || scb->m_nThreads.Count() < 2 || roundsLeft == 0)
                break;
        }
        CCurrentThread().Sleep(100);
        // Under the lock, and only while the module still names this session: by now the last
        // call may have been released and a new server session started.
        if (!locked)
            CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        if (module.m_pScb == scb)
            module.m_pScb = nullptr;
        TLX_TRACE(TRC_THREADS, "Session-Thread for %s was %s", name,
                  (result != 0 ? "terminated" : "terminated incorrectly"));
    } catch (unsigned) {
        module.m_RunState = CEcb::FAILED;
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS,
                  "The exception of the session thread of module %s was not handled "
                  "correctly!\n\n%S",
                  name, log);
    }
    guard.Restore();
}

unsigned CWebScb::IdleCheck() {
    CThrowState ts;
    TLX_TRACE(TRC_ENTRY, "ENTER CWebScb::IdleCheck()");
    try {
        CDispatcher* dp = pDP;
        unsigned now = CClock::Now();
        for (CScb* s = m_pNext; s;) {
            CScb* next = s->m_pNext;
            if (s->m_nThreads.Count() > 0 || s->m_nRunning.Count() > 0) {
                s = next;
                continue;
            }
            if (s->m_Cookie.Length() > 1) {
                if (s->m_uIdleSince == 0)
                    s->m_uIdleSince = now;
                if (dp->m_uStopReq == 0 && now - s->m_uIdleSince < s->m_pEcb->m_uSessionTimeOut) {
                    s = next;
                    continue;
                }
            }
            s->m_pEcb->m_IdleSince = now;
            TLX_TRACE(TRC_LOCKS,
                      "Session ist als extrem faul erkannt worden!\nModule-Name=%s "
                      "Server-Session-ID=%d\nActive Module-Sessions: %d",
                      s->m_pEcb->Name(), s->m_uID, s->m_pEcb->m_nSessions.Count());
            delete s;
            s = next;
        }
        if (m_nThreads.Count() == 0 && m_pEcb->m_IdleSince == 0)
            m_pEcb->m_IdleSince = now;
        TLX_TRACE(TRC_ENTRY, "LEAVE CWebScb::IdleCheck()");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
