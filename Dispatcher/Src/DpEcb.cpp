// Module control blocks: loading a module's library and initialising what registered, the server
// session of an auto-start module and its active calls, hello and bye, and the unload of idle
// modules.
#include "DpEcb.h"

#include "DpClock.h"
#include "DpDispatcher.h"
#include "DpModule.h"
#include "DpScb.h"
#include "Linux/DpModuleLibrary_Linux.h"

#include "TlxExceptions.h"

#include <new>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

TLX::Threading::Native_OS::CFastMutex CEcb::m_ScbSync;

namespace {

// The modules that hand out the whole inventory and the event stream: the SNMP data provider and
// the agent bridge. Their attaches come from the loopback only unless their settings open them.
constexpr unsigned LOOPBACK_ONLY_MODULES[] = {267, 290};

// The SNMP data provider announces itself and its poll mask at the attach.
constexpr unsigned SPEAKS_FIRST_MODULES[] = {267};

} // namespace

unsigned CEcb::DefaultRemoteAttach(unsigned moduleId) {
    for (unsigned id : LOOPBACK_ONLY_MODULES)
        if (id == moduleId)
            return 0;
    return 1;
}

bool CEcb::RaidAccountsOnly(unsigned moduleId) {
    return DefaultRemoteAttach(moduleId) == 0;
}

bool CEcb::SpeaksFirst(unsigned moduleId) {
    for (unsigned id : SPEAKS_FIRST_MODULES)
        if (id == moduleId)
            return true;
    return false;
}

CEcb::CEcb() : m_Library(*new (m_LibraryRoom) Linux::CModuleLibrary) {
    static_assert(sizeof(Linux::CModuleLibrary) == MODULE_LIBRARY_SIZE &&
                  alignof(Linux::CModuleLibrary) <= 8);
    ModuleName = "-";
    TLX_TRACE(TRC_MODULES, "CEcb::CEcb() set m_RunState = NOT_LOADED");
    if (CDispatcher* dp = pDP) {
        m_pNext = dp->m_WebEcb.m_pNext;
        dp->m_WebEcb.m_pNext = this;
    }
}

CEcb::~CEcb() {
    DeleteModules();
    FreeLibrary();
    m_Library.~CModuleLibrary();
}

void CEcb::DeleteModules() {
    while (CEcb* next = m_pNext) {
        // Freed while still in the list, so that its bye finds it.
        next->FreeLibrary();
        m_pNext = next->m_pNext;
        next->m_pNext = nullptr;
        delete next;
    }
}

void CEcb::LoadLibrary() {
    CDispatcher* dp = pDP;
    TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) will be loaded!", Name(), ModuleID, DLLName);
    m_Library.Load(dp->m_WebScb.m_ModulePath.C_Str(), DLLName.C_Str());
    ++dp->m_uDLLs;
}

void CEcb::FreeLibrary() {
    if (!m_Library.IsLoaded())
        return;
    TLX_TRACE(TRC_MODULES, "Will discard module %s::x%x (%s)!", Name(), ModuleID, DLLName);
    m_Library.Unload();
    if (CDispatcher* dp = pDP)
        --dp->m_uDLLs;
    TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) has been discarded!", Name(), ModuleID, DLLName);
}

unsigned CEcb::LoadDLL() {
    CThrowState ts;
    try {
        if (m_RunState == RUNNING)
            return 1;
        if (m_RunState == NOT_LOADED) {
            LoadLibrary();
            if (!m_pEcbBase) {
                // A library that does not register its module id is of no use; it must not stay
                // mapped and counted, or the service could never report itself idle or stopped.
                FreeLibrary();
                TLX_RAISE(ts, DP_ERR_NO_ECB_INFO, "Module %s::x%08X (%s) has no Ecb info!", Name(),
                          ModuleID, DLLName.C_Str());
            }
        }
        CDispatcher* dp = pDP;
        for (CEcb* e = dp->m_WebEcb.m_pNext; e; e = e->m_pNext) {
            if (e->m_RunState != LOADED)
                continue;
            if (!e->m_Library.IsLoaded())
                e->LoadLibrary();
            e->m_RunState = INITIALIZED;
            e->m_pEcbBase->Init();
            if (e->StartMode != 1)
                e->m_RunState = RUNNING;
        }
        for (CEcb* e = dp->m_WebEcb.m_pNext; e; e = e->m_pNext) {
            if (e->m_RunState != INITIALIZED)
                continue;
            e->CheckRunSession();
            // The call that CheckRunSession counted belongs to nobody here.
            int left = e->m_pScb->m_nThreads.Count() - 1;
            e->m_pScb->m_nThreads.Decr();
            TLX_TRACE(TRC_THREADS,
                      "Decrement thread counter: Module-Name=%s Server-Session-ID=%d "
                      "has %d active threads now.",
                      e->Name(), e->m_pScb->m_uID, left);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CEcb::CheckRunSession() {
    CThrowState ts;
    try {
        if (!m_pScb) {
            if (!m_pEcbBase)
                TLX_RAISE(ts, DP_ERR_NO_ECB_INFO, "Module %s::x%08X (%s) has no Ecb info!", Name(),
                          ModuleID, DLLName.C_Str());
            CDispatcher* dp = pDP;
            unsigned id = ++dp->m_uLastSessionID;
            CScb* scb = new CScb(*this, id);
            m_pScb = scb;
            scb->m_pModuleScb = m_pEcbBase->CreateSession(scb);
            if (!scb->m_pModuleScb)
                TLX_RAISE(ts, DP_ERR_MODULE_FAILED, "Module %s::x%x (%s) made no session!", Name(),
                          ModuleID, DLLName.C_Str());
            scb->m_pModuleScb->Init();
            // Taken here, under the session lock, so that the thread need not wait for the lock
            // before its first Run: the start-up holds it while it loads the other modules. A
            // later load of the module does not start a server session by itself again.
            scb->m_uAutoStart = StartMode;
            StartMode = 0;
            m_ServerCall.emplace(&dp->m_WebScb, &CWebScb::ExecuteConnectionlessModule, scb);
            m_RunState = RUNNING;
            TLX_TRACE(TRC_SERVER_THREAD, "Start thread for Module-Name=%s Session-ID=%d", Name(),
                      id);
            scb->StartThread(*m_ServerCall);
        } else if (m_RunState == FAILED) {
            TLX_RAISE(ts, DP_ERR_MODULE_FAILED, "");
        }
        m_pScb->m_nThreads.Incr();
        TLX_TRACE(TRC_THREADS,
                  "Increment thread counter: Module-Name=%s Server-Session-ID=%d has "
                  "%d active threads now.",
                  Name(), m_pScb->m_uID, m_pScb->m_nThreads.Count());
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CEcb::ReleaseRunSession() {
    CThrowState ts;
    try {
        CSyncGuard guard;
        TLX_TRACE(TRC_LOCKS, "ReleaseRunSession() - before CFastMutex m_ScbSync.Wait(SG)");
        m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        TLX_TRACE(TRC_LOCKS, "ReleaseRunSession() - after CFastMutex m_ScbSync.Wait(SG)");
        if (CScb* scb = m_pScb) {
            int left = scb->m_nThreads.Count() - 1;
            if (scb->m_nThreads.Decr()) {
                TLX_TRACE(TRC_THREADS,
                          "Decrement thread counter: Module-Name=%s "
                          "Server-Session-ID=%d has %d threads now. OK, now comes the "
                          "end!\n",
                          Name(), scb->m_uID, left);
                m_pScb = nullptr;
            } else {
                TLX_TRACE(TRC_THREADS,
                          "Decrement thread counter: Module-Name=%s "
                          "Server-Session-ID=%d still has %d threads but that is not "
                          "the real end!\n",
                          Name(), scb->m_uID, left);
            }
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CEcb::IdleCheck() {
    CThrowState ts;
    TLX_TRACE(TRC_ENTRY, "ENTER CEcb::IdleCheck()");
    try {
        CDispatcher* dp = pDP;
        unsigned now = CClock::Now();
        for (CEcb* e = m_pNext; e; e = e->m_pNext) {
            if (e->m_RunState == NOT_LOADED) {
                TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) is not loaded", e->Name(), e->ModuleID,
                          e->DLLName);
                continue;
            }
            if (e->m_nSessions.Count() != 0) {
                TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) is running and has %d active sessions",
                          e->Name(), e->ModuleID, e->DLLName, e->m_nSessions.Count());
                continue;
            }
            TLX_TRACE(TRC_MODULES, "Module %s::x%x (%s) is still running", e->Name(), e->ModuleID,
                      e->DLLName);
            TLX_TRACE(TRC_MODULES, "pDP->m_uStopReq=%d, Ecb.m_RunState=%d", dp->m_uStopReq.load(),
                      e->m_RunState.load());
            TLX_TRACE(TRC_MODULES, "uJetzt=%d, Ecb.m_IdleSince=%d, Ecb.m_uUnloadDelay=%d", now,
                      e->m_IdleSince.load(), e->m_uUnloadDelay);
            bool discard = dp->m_uStopReq >= 1 || e->m_RunState == FAILED ||
                           now - e->m_IdleSince >= e->m_uUnloadDelay;
            if (!discard)
                continue;
            if (e->m_Library.IsLoaded()) {
                if (e->ModuleID == CORE_MODULE_ID && dp->m_uDLLs > 1 && dp->m_uStopReq < 35) {
                    TLX_TRACE(TRC_MODULES,
                              "We do not unload (%s) yet because there are %d others "
                              "still running",
                              e->DLLName, dp->m_uDLLs - 1);
                    continue;
                }
                e->FreeLibrary();
            }
            TLX_TRACE(TRC_MODULES, "CEcb::IdleCheck set Ecb.m_RunState = CEcb::NOT_LOADED");
            e->m_RunState = NOT_LOADED;
        }
        TLX_TRACE(TRC_ENTRY, "LEAVE CEcb::IdleCheck()");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CEcb* CDispatcher::Hello(CDLL_EcbBase* ecbBase, unsigned moduleId, unsigned version) {
    TLX_TRACE(TRC_MODULES, "Module x%x says Hello!", moduleId);
    SetWSSDelay(160);
    for (CEcb* e = m_WebEcb.m_pNext; e; e = e->m_pNext) {
        if (e->ModuleID == moduleId) {
            e->m_RunState = CEcb::LOADED;
            e->m_pEcbBase = ecbBase;
            e->m_uVersion = version;
            return e;
        }
    }
    return nullptr;
}

void CDispatcher::Bye(CDLL_EcbBase* ecbBase) {
    CEcb* found = nullptr;
    for (CEcb* e = m_WebEcb.m_pNext; e && !found; e = e->m_pNext)
        if (e->m_pEcbBase == ecbBase)
            found = e;
    if (found) {
        TLX_TRACE(TRC_MODULES, "CDispatcher::Bye set pEcb->m_RunState = CEcb::NOT_LOADED");
        found->m_RunState = CEcb::NOT_LOADED;
        // The block lives in the library that is going away.
        found->m_pEcbBase = nullptr;
        SetWSSDelay(5);
        TLX_TRACE(TRC_MODULES, "Module x%x (%s) said bye!", found->ModuleID, found->DLLName);
    } else {
        TLX_TRACE(TRC_MODULES, "Module will say bye, linking failed!");
    }
    m_WebEcb.m_IdleSince = CClock::Now();
}

} // namespace DP
