// The dispatcher's clock over the base library's monotonic clock.
#include "DpClock.h"

#include "DpDispatcher.h"

#include "TlxModule.h"

namespace DP {

std::atomic<unsigned> CClock::m_uOffset{0};

unsigned CClock::Now() {
    return static_cast<unsigned>(TLX::Functions::GetTickTime(1)) + m_uOffset.load();
}

uint64_t CClock::NowMs() {
    return TLX::Functions::GetTickTime(1000) + uint64_t(m_uOffset.load()) * 1000;
}

void CClock::Advance(unsigned seconds) {
    m_uOffset += seconds;
    // The parked requests' waits are the intake's, in the system's time: each is looked at again
    // by its module on the clock moved on.
    if (CDispatcher* dispatcher = pDP.load())
        dispatcher->WakeParkedAtDeadline();
}

} // namespace DP
