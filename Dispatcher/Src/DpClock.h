// The dispatcher's clock: whole seconds of the base library's monotonic clock (seconds since the
// base library was loaded). Every time the dispatcher keeps (idle times, unload delays, session
// time-outs, the working-set timer, the start-up guard of a stop) is read here, so that tests can
// move the clock on instead of waiting for minutes.
#pragma once

#include <atomic>
#include <cstdint>

namespace DP {

class CClock {
public:
    static unsigned Now();
    // The same clock in milliseconds.
    static uint64_t NowMs();
    // Moves the clock on by seconds for the rest of the process (tests only); the requests that
    // modules parked are handed back to them at once, as at the end of their waits.
    static void Advance(unsigned seconds);

private:
    static std::atomic<unsigned> m_uOffset;
};

} // namespace DP
