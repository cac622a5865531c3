// vxstore's module record, its one control block, and the session that waits for the stop.
#include "VxStoreModule.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"

namespace VXSTORE {

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, "vxstore", "P:7.10.2 F:7.10.2", nullptr, nullptr);

namespace {

// Each single wait of Run is bounded, so a thread that waits here is never stuck in one call.
constexpr unsigned STOP_WAIT_SLICE_MS = 10000;
constexpr unsigned WAIT_SIGNALED = 1;
constexpr unsigned WAIT_TIMEOUT = 130;

// Says hello while the library loads and bye while it unloads.
CEcb gEcb(MODULE_ID);

} // namespace

unsigned CScb::Init() {
    TLX::Threading::CThrowState ts;
    try {
        m_StopEvent.Init(false, true);
        return 1;
    } catch (unsigned) {
        return TLX_CONTINUE(ts).tryThrow(0);
    }
}

unsigned CScb::Run(unsigned) {
    TLX::Threading::CThrowState ts;
    try {
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        TLX::Threading::CWaitInterval interval(STOP_WAIT_SLICE_MS);
        for (;;) {
            const unsigned result = waiter.Wait(interval, false);
            if (result == WAIT_SIGNALED) {
                waiter.Clear();
                return 0;
            }
            if (result == WAIT_TIMEOUT)
                interval.Restart();
        }
    } catch (unsigned) {
        // The session has nothing to report its failure to: the error is dropped.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
    }
    return 0;
}

void CScb::StopSession() {
    TLX::Threading::CThrowState ts;
    try {
        m_StopEvent.Set();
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

} // namespace VXSTORE
