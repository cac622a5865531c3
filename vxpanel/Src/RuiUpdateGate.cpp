// The coalescing of the core's wake-ups.
#include "RuiUpdateGate.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "TlxTrace.h"

namespace RUI {

bool CUpdateGate::OnWakeUp(const std::function<bool()>& popupLocked,
                           const std::function<void()>& waitTick) {
    TLX_TRACE(TRACE_RUN, "An event is coming in and should be handled in the next time");
    int ticks = LOCK_TICKS;
    while (!m_bUpdatePending) {
        if (popupLocked()) {
            TLX_TRACE(TRACE_RUN, "Currently we have a lock so we will wait a tick");
            waitTick();
            if (--ticks == 0)
                return false;
            continue;
        }
        TLX_TRACE(TRACE_RUN, "OK, now the update request will be prepared");
        m_bUpdatePending = true;
        return true;
    }
    return false;
}

} // namespace RUI
