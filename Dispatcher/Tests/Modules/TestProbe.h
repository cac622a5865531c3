// What the dispatcher tests and their test modules share: a log of the modules' events, the
// behaviour each module is to show, and the modules' control blocks. It lives in a library of its
// own, which stays loaded while the dispatcher loads and unloads the modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DP {
class CDLL_EcbBase;
}

namespace DpTest {

// What a module's Run does.
enum class RUN : unsigned {
    RETURN,     // returns the result at once
    UNTIL_STOP, // waits for StopSession (at most 10 s), then returns the result
    RAISE,      // raises an error
};

struct BEHAVIOUR {
    RUN Run = RUN::RETURN;
    unsigned uResult = 0;
    // The first Run waits until the test opens the module's gate (at most 10 s).
    bool bHoldFirstRun = false;
    // The control block's Init waits until the test or another module opens the module's gate
    // (at most 10 s) and records whether it opened ("A:InitGateOpen" or "A:InitGateShut").
    bool bInitAwaitsGate = false;
    // Not 0: the first Run opens the gate of this module.
    unsigned uRunOpensGateOf = 0;
    // CreateSession makes no session object.
    bool bNoSession = false;
    // Above 0: the module answers one request at a time (its RequestWaitMs).
    unsigned uRequestWaitMs = 0;
    // DeleteSession raises an error once it has deleted the session, as a module does whose wait
    // there the service's stop interrupts.
    bool bDeleteRaises = false;
};

// Forgets every event, behaviour, gate and stop.
void Reset();
void SetBehaviour(unsigned moduleId, const BEHAVIOUR& behaviour);
BEHAVIOUR GetBehaviour(unsigned moduleId);

// Events are "<module>:<what>", e.g. "A:hello", "A:Run(1)", "B:StopSession".
void Record(const std::string& event);
std::vector<std::string> Events();
size_t Count(const std::string& event);

void OpenGate(unsigned moduleId);
// false when the gate stayed shut for 10 s.
bool WaitForGate(unsigned moduleId);
void Stop(unsigned moduleId);
bool WaitForStop(unsigned moduleId);

// The keys of the requests the module parked, which the test takes to wake them.
void KeepParked(unsigned moduleId, uint64_t key);
std::vector<uint64_t> TakeParked(unsigned moduleId);

// The module's static control block while its library is loaded; null otherwise.
void SetControlBlock(unsigned moduleId, DP::CDLL_EcbBase* ecb);
DP::CDLL_EcbBase* ControlBlock(unsigned moduleId);

} // namespace DpTest
