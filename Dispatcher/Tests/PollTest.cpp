// The host's view of the dispatcher: poll results (idle, shrink, stop), the working-set timer and
// the hand-over of connections.
#include "DispatcherFixture.h"

#include "DpClock.h"
#include "DpEcb.h"

#include "TlxSync.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace DpTests {
namespace {

class PollTest : public DispatcherTest {};

TEST_F(PollTest, ReportsIdleOnceNothingRanForTheUnloadDelay) {
    WriteSettings(Keys("", "UnloadDelay=30"));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    // 28 to 29 seconds on: the real clock may tick on by one meanwhile.
    DP::CClock::Advance(28);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    DP::CClock::Advance(2);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_IDLE);
}

TEST_F(PollTest, ConnectionThreadEndsTheIdleTime) {
    WriteSettings(Keys("", "UnloadDelay=30"));
    ASSERT_EQ(Start(), 1u);
    m_pDispatcher->PollExtension();
    DP::CClock::Advance(40);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(pair[0]), 1u);
    // A peer that ends without a byte: the connection thread closes its socket.
    shutdown(pair[1], SHUT_WR);
    pollfd peer{pair[1], POLLIN, 0};
    ASSERT_EQ(poll(&peer, 1, 10000), 1);
    char byte;
    EXPECT_EQ(read(pair[1], &byte, 1), 0);
    close(pair[1]);
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_WebScb.m_nThreads.Count() == 0; }));
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
}

TEST_F(PollTest, IdleTimeOfZeroIsInUseEvenWhenTheIdleCheckIsSkipped) {
    WriteSettings(Keys("", "UnloadDelay=30"));
    ASSERT_EQ(Start(), 1u);
    m_pDispatcher->PollExtension();
    DP::CClock::Advance(40);
    // A connection thread has just ended the idle time; another thread holds the session lock,
    // so the poll's idle check cannot start it again.
    m_pDispatcher->m_WebEcb.m_IdleSince = 0;
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        TLX::Threading::CSyncGuard guard;
        DP::CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    release.set_value();
    holder.join();
}

TEST_F(PollTest, InvalidSocketIsRefused) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->NewConnection(DP::INVALID_SOCKET_HANDLE), 0u);
}

TEST_F(PollTest, WorkingSetShrinksWhenTheTimerRunsOutAndOnlyWithoutStop) {
    WriteSettings(Keys("", "UnloadDelay=100000"));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->m_uWSSDelay, 160u);
    DP::CClock::Advance(158);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    DP::CClock::Advance(2);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_SHRINK);
    // The next idle check arms the four-hour timer.
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    EXPECT_EQ(m_pDispatcher->m_uWSSDelay, 14400u);
    DP::CClock::Advance(14400);
    m_pDispatcher->StartUnloadExtension();
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_STOP);
}

TEST_F(PollTest, WorkingSetTimerIsOnlyEverPostponed) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    DP::CClock::Advance(150);
    uint64_t elapsed = DP::CClock::Now() - m_pDispatcher->m_uWSSStart;
    // A hello shortly before the timer runs out moves it to 160 s after the hello.
    m_pDispatcher->SetWSSDelay(160);
    EXPECT_EQ(m_pDispatcher->m_uWSSDelay, elapsed + 160);
    // A bye leaves a timer with more than 5 s to run as it is.
    m_pDispatcher->SetWSSDelay(5);
    EXPECT_EQ(m_pDispatcher->m_uWSSDelay, elapsed + 160);
}

TEST_F(PollTest, StopAnswersAtOnceWhenNothingRuns) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(Stop(), 1u);
}

TEST_F(PollTest, StopEndsAtThePollLimitWhenAModuleDoesNotStop) {
    DpTest::BEHAVIOUR behaviour;
    behaviour.bHoldFirstRun = true;
    DpTest::SetBehaviour(MODULE_A, behaviour);
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1));
    ASSERT_EQ(Start(), 1u);
    m_pDispatcher->StartUnloadExtension();
    unsigned polls = 1;
    while (m_pDispatcher->PollExtension() != DP::POLL_STOP)
        ++polls;
    EXPECT_EQ(polls, 55u);
    // Let the module's Run end before the dispatcher goes.
    DpTest::OpenGate(MODULE_A);
    ASSERT_TRUE(WaitForServerThread(MODULE_A));
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_WebScb.m_pNext.load() == nullptr; }));
}

TEST_F(PollTest, SecondStopRequestChangesNothing) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->StartUnloadExtension(), 1u);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_STOP);
    EXPECT_EQ(m_pDispatcher->m_uStopReq, 2u);
    EXPECT_EQ(m_pDispatcher->StartUnloadExtension(), 1u);
    EXPECT_EQ(m_pDispatcher->m_uStopReq, 2u);
}

} // namespace
} // namespace DpTests
