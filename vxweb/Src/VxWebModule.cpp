// vxweb's control block and the session that keeps the listeners.
#include "VxWebModule.h"

#include "REST.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <cstdio>

namespace VXWEB {

namespace {

constexpr unsigned STOP_WAIT_SLICE_MS = 10000;
constexpr unsigned WAIT_SIGNALED = 1;
constexpr unsigned WAIT_TIMEOUT = 130;

// Says hello while the library loads and bye while it unloads.
CEcb moduleEcb(MODULE_ID);

// The REST object goes with the library: an unload, after the session closed the listeners, ends
// it, so that nothing of the module is left behind for a later load.
struct CRestOwner {
    CRestOwner() = default;
    CRestOwner(const CRestOwner&) = delete;
    CRestOwner& operator=(const CRestOwner&) = delete;
    ~CRestOwner() { REST::release(); }
} restOwner;

} // namespace

unsigned CScb::Init() {
    TLX::Threading::CThrowState ts;
    try {
        m_rest = REST::getInstance();
        m_rest->setModuleSession(this);
        REST::start();
        m_stopEvent.Init(false, true);
        return 1;
    } catch (unsigned) {
        return TLX_CONTINUE(ts).tryThrow(0);
    }
}

unsigned CScb::Run(unsigned) {
    TLX::Threading::CThrowState ts;
    try {
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(m_stopEvent);
        TLX::Threading::CWaitInterval interval(STOP_WAIT_SLICE_MS);
        for (;;) {
            const unsigned result = waiter.Wait(interval, false);
            if (result == WAIT_SIGNALED) {
                if (m_rest) {
                    REST::stop();
                    m_rest->setModuleSession(nullptr);
                }
                break;
            }
            if (result == WAIT_TIMEOUT) {
                if (m_rest)
                    REST::retryListeners();
                interval.Restart();
            }
        }
        std::fputs("\n!!! vxweb -> LEAVE CScbLx::Run() !!!\n", stdout);
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        std::fputs("an Exception occured in vxweb", stdout);
    }
    return 0;
}

void CScb::StopSession() {
    TLX::Threading::CThrowState ts;
    try {
        m_stopEvent.Set();
    } catch (unsigned) {
        TLX_CONTINUE(ts).tryThrow(0);
    }
}

DP::CDLL_Scb* CEcb::CreateSession(DP::CScb* scb) {
    TLX::Threading::CThrowState ts;
    try {
        return new CScb(*scb);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

} // namespace VXWEB
