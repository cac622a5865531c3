// The module framework's members that live once, in vxloader: hello and bye of the control
// blocks, the server-session calls, the base implementations of the session operations and the
// threads and language of a session.
#include "DpFramework.h"
#include "Linux/DpAccounts_Linux.h"
#include "Linux/DpLogin_Linux.h"

#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <memory>
#include <utility>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Strings::CStringRef;
using TLX::Strings::CSubStringRef;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

CDLL_EcbBase::CDLL_EcbBase(unsigned moduleId, unsigned version) : m_pEcb(nullptr) {
    CThrowState ts;
    try {
        if (CDispatcher* dp = pDP)
            m_pEcb = dp->Hello(this, moduleId, version);
    } catch (unsigned) {
        // Runs inside the library's static initialisation: nothing may escape. The dispatcher
        // then finds the module unregistered.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Hello of module x%x failed!\n\n%S", moduleId, log);
    }
}

CDLL_EcbBase::~CDLL_EcbBase() {
    CThrowState ts;
    try {
        if (CDispatcher* dp = pDP)
            dp->Bye(this);
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
    }
}

unsigned CDLL_EcbBase::Init() {
    return 1;
}

void CDLL_EcbBase::DeleteSession(CDLL_Scb* session) {
    delete session;
}

unsigned CDLL_EcbBase::RequestWaitMs() const {
    return 0;
}

unsigned CDLL_EcbBase::MaxSessions() const {
    return 0;
}

unsigned CDLL_EcbBase::CheckRunSession() {
    CThrowState ts;
    try {
        if (!m_pEcb)
            TLX_RAISE(ts, DP_ERR_NO_ECB_INFO, "The module has no Ecb info!");
        CSyncGuard guard;
        TLX_TRACE(TRC_LOCKS, "CheckRunSession() - before CFastMutex m_pEcb->m_ScbSync.Wait(SG)");
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        TLX_TRACE(TRC_LOCKS, "CheckRunSession() - after CFastMutex m_pEcb->m_ScbSync.Wait(SG)");
        return m_pEcb->CheckRunSession();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CDLL_EcbBase::ReleaseRunSession() {
    return m_pEcb ? m_pEcb->ReleaseRunSession() : 1;
}

CDLL_EcbBase::operator TLX::Threading::CWaitHandle() const {
    CSyncGuard guard;
    CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
    if (m_pEcb && m_pEcb->m_ServerCall)
        return *m_pEcb->m_ServerCall;
    return TLX::Threading::CWaitHandle(nullptr, 0);
}

CDLL_ScbBase::~CDLL_ScbBase() = default;

unsigned CDLL_ScbBase::Init() {
    CThrowState ts;
    TLX_RAISE(ts, DP_ERR_NO_SESSION_INIT, "");
}

unsigned CDLL_ScbBase::Init(const SESSION_PARAM&) {
    CThrowState ts;
    TLX_RAISE(ts, DP_ERR_NO_SESSION_INIT, "");
}

unsigned CDLL_ScbBase::DealRequest(CDLL_HttpReq&) {
    CThrowState ts;
    TLX_RAISE(ts, DP_ERR_NOT_OVERRIDDEN, "CDLL_Scb::DealRequest");
}

unsigned CDLL_ScbBase::DealConnection(TLX::Sockets::CTlxSocketServer&) {
    CThrowState ts;
    TLX_RAISE(ts, DP_ERR_NOT_OVERRIDDEN, "CDLL_Scb::DealConnection");
}

unsigned CDLL_ScbBase::Run(unsigned) {
    CThrowState ts;
    TLX_RAISE(ts, DP_ERR_NOT_OVERRIDDEN, "CDLL_Scb::Run");
}

unsigned CDLL_ScbBase::StartThread(TLX::Delegates_and_Calls::CDelegate delegate) {
    return m_pScb->StartThread(delegate);
}

unsigned CDLL_ScbBase::StartThread(TLX::Delegates_and_Calls::CDelegate delegate,
                                   TLX::Threading::CThread& thread) {
    return m_pScb->StartThread(delegate, thread);
}

void CDLL_ScbBase::Hold() {
    m_pScb->Enter(nullptr);
}

void CDLL_ScbBase::Release() {
    m_pScb->Leave();
}

void CDLL_ScbBase::LoggedOut() {
    m_pScb->m_bLoggedIn = false;
}

void CDLL_ScbBase::SetLngId(unsigned lngId) {
    m_pScb->m_uLngId = lngId;
    TLX::Threading::CCurrentThread().SetLngId(lngId);
}

namespace {

// The folder of "vxloader.ini", whose group settings a login object reads.
std::string ModuleFolder() {
    CDispatcher* dp = pDP;
    return dp ? std::string(dp->m_WebScb.m_ModulePath.C_Str()) : std::string();
}

CStringRef Ref(const std::string& text) {
    return CStringRef(text.c_str(), text.size());
}

} // namespace

namespace {

thread_local std::string t_Caller;

} // namespace

CCallerScope::CCallerScope(std::string caller)
    : m_Previous(std::exchange(t_Caller, std::move(caller))) {}

CCallerScope::~CCallerScope() {
    t_Caller = std::move(m_Previous);
}

const std::string& CCallerScope::Current() {
    return t_Caller;
}

CLogin* CDLL_ScbBase::Login(const CSubStringRef& userName, const CSubStringRef& password) {
    CThrowState ts;
    try {
        auto login = std::make_unique<CLoginImp>(ModuleFolder());
        login->Logon(userName, password);
        m_pScb->m_bLoggedIn = true;
        return login.release();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return nullptr;
    }
}

CLogin* CDLL_ScbBase::Login(const std::string& userName, const std::string& password) {
    return Login(Ref(userName), Ref(password));
}

CLogin* CDLL_ScbBase::PseudoLogin(const CSubStringRef& userName) {
    CThrowState ts;
    try {
        auto login = std::make_unique<CLoginImp>(ModuleFolder());
        login->SetUser(userName);
        m_pScb->m_bLoggedIn = true;
        return login.release();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return nullptr;
    }
}

CLogin* CDLL_ScbBase::PseudoLogin(const std::string& userName) {
    return PseudoLogin(Ref(userName));
}

std::string CDLL_ScbBase::LocalCaller(int socket) {
    Linux::CallerResult caller = Linux::LocalCaller(socket);
    if (!caller.account) {
        TLX_TRACE(TRC_ERRORS, "Local caller of socket %d not established: %s", socket,
                  caller.reason.c_str());
        return {};
    }
    return caller.account->name;
}

} // namespace DP
