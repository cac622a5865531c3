// Helpers of the core's tests: one install tree per test program (the core and the object
// database are process-wide), the core started over it with a given settings file, the test
// plugin (and a second copy of it) in its bin/, and a clock that the test advances.
#pragma once

#include "MPX.h"
#include "Scb.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace CoreTests {

// The install tree of the test program.
boost::filesystem::path Root();
boost::filesystem::path Bin();

std::string ReadText(const boost::filesystem::path& file);
void WriteText(const boost::filesystem::path& file, const std::string& text);
// The test plugin's ready state file.
std::string BasicState();
// The state file with another module id and other adapters (PCI bus numbers).
std::string StateWith(unsigned moduleId, const std::vector<int>& buses,
                      const std::string& more = "");

// Forgets everything a previous test left in the core, writes bin/vxcore.ini (none when the text
// is empty) and calls the core's Init; its result.
unsigned InitCore(const std::string& settings);

// The event numbers in the core's event log file, in their order there.
std::vector<std::int32_t> LoggedEvents();

// A client of the core that wants its events. Its queue keeps every event the core hands out from
// the client's making until the client takes it. The file logger's queue is no such record: the
// logger empties it at every pass, so that a look at it misses an event that came and went between
// two looks. Made after InitCore, which forgets every client; before the run, it also sees the
// events of the start.
class CEventClient {
public:
    CEventClient();
    // Every event so far, in the order taken, with those that came since the last look.
    std::vector<PI::CEvent> Events();
    // The first event so far with that number (and about that object, unless it is 0).
    std::optional<PI::CEvent> Find(std::int32_t message, std::uint64_t object = 0);
    std::size_t Count(std::int32_t message);

private:
    MPX::CInstanceHolder m_Client;
    std::vector<PI::CEvent> m_Events;
};

// Gives an instance made outside createMPX its client's module id and events flag, as Initialize
// does but without the login event.
void Introduce(MPX::IMPX_IMPL& instance, std::uint32_t moduleId, bool eventsWanted);

// For every adapter of the module among the objects, "<its PROP_ADAPTER_NUMBER> <the ADAPTER_NUMBER
// of its row>" (the row found by INTERNAL_ID; "none" for a missing number or row), one line each:
// the command line and the REST reads must show the same number.
std::vector<std::string> AdapterNumbersAndRows(const std::vector<PI::CObject>& objects,
                                               std::uint32_t module);

// Whether a library of that file name is mapped into the process.
bool Mapped(const std::string& fileName);

// A clock that only moves when the run waits or sleeps: a wait that no event ends takes all its
// time at once. Before each wait the test's step runs (it may set events, look at the core, or
// ask for the stop); a run that waits more than the limit is stopped, and the test sees it.
class CTestClock : public MPX::CRunClock {
public:
    using Step = std::function<void(CTestClock& clock, unsigned waitNumber, unsigned timeoutMs)>;

    explicit CTestClock(Step step = {}, unsigned limit = 50) : m_Step(step), m_Limit(limit) {}

    std::uint64_t NowMs() override { return m_Now; }
    unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned timeoutMs) override;
    void Sleep(unsigned ms) override;

    // Runs on every Sleep (the shutdown's polls for client instances).
    std::function<void(unsigned ms)> m_OnSleep;
    // The time-outs the run waited with, in order.
    std::vector<unsigned> m_Waits;
    std::vector<unsigned> m_Results;
    bool m_LimitReached = false;

private:
    Step m_Step;
    unsigned m_Limit;
    std::uint64_t m_Now = 1000000;
};

} // namespace CoreTests
