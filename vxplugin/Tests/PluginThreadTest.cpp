// A plugin's thread: it runs its body, tells whether it still runs, lets a body that ends by itself
// end, interrupts the waits of one that does not, and is always joined when stopped.
#include "PiPluginThread.h"

#include "TlxSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

constexpr unsigned SIGNALLED = 1;

struct CBody {
    CBody() {
        go.Init(false, true);
        started.Init(false, true);
    }
    // Waits for go, as long as it takes.
    void operator()() {
        started.Set();
        go.Wait(TLX::WAIT_FOREVER);
        passed = true;
    }
    TLX::Threading::CEvent go;
    TLX::Threading::CEvent started;
    std::atomic<bool> passed{false};
};

TEST(PluginThread, ABodyThatEndsWithinTheTimeOutEndsByItselfAndIsJoined) {
    CBody body;
    PI::CPluginThread thread;
    ASSERT_TRUE(thread.Start([&body] { body(); }));
    ASSERT_EQ(body.started.Wait(10000), SIGNALLED);
    EXPECT_TRUE(thread.Running());
    EXPECT_FALSE(thread.WaitEnded(0));
    body.go.Set();
    thread.Stop(10000);
    EXPECT_TRUE(body.passed);
    EXPECT_FALSE(thread.Running());
}

TEST(PluginThread, ABodyThatDoesNotEndInTimeHasItsWaitInterruptedAndIsJoined) {
    CBody body;
    PI::CPluginThread thread;
    ASSERT_TRUE(thread.Start([&body] { body(); }));
    ASSERT_EQ(body.started.Wait(10000), SIGNALLED);
    auto stopped = std::async(std::launch::async, [&thread] { thread.Stop(50); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    // The wait raised: the body never got past it.
    EXPECT_FALSE(body.passed);
    EXPECT_FALSE(thread.Running());
}

TEST(PluginThread, ASecondStartWaitsForTheFirstBodysEnd) {
    CBody first;
    PI::CPluginThread thread;
    ASSERT_TRUE(thread.Start([&first] { first(); }));
    ASSERT_EQ(first.started.Wait(10000), SIGNALLED);
    EXPECT_FALSE(thread.Start([] {}));
    first.go.Set();
    ASSERT_TRUE(thread.WaitEnded(10000));
    // The ended thread is joined and a new one runs; its interrupt is a fresh one.
    CBody second;
    ASSERT_TRUE(thread.Start([&second] { second(); }));
    ASSERT_EQ(second.started.Wait(10000), SIGNALLED);
    second.go.Set();
    thread.Stop(10000);
    EXPECT_TRUE(second.passed);
}

} // namespace
