// A plugin's thread: it runs its body, tells whether it still runs, lets a body that ends by itself
// end, interrupts the waits of one that does not, and is always joined when stopped.
#include "PiPluginThread.h"

#include "TlxSync.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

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

// The host unloads a plugin's library right after releaseIf. A plugin that gave up on its worker
// leaves the thread running in the library's code: the library stays mapped, and the body can
// still end there.
TEST(PluginThread, AnAbandonedBodyKeepsTheLibraryThatStartedItMapped) {
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path = std::string(build) + "/bin/vxplugin_abandoned_thread.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto start = reinterpret_cast<bool (*)()>(dlsym(library, "StartBody"));
    const auto abandon = reinterpret_cast<void (*)()>(dlsym(library, "AbandonBody"));
    const auto letGo = reinterpret_cast<void (*)()>(dlsym(library, "LetBodyGo"));
    const auto ended = reinterpret_cast<bool (*)(unsigned)>(dlsym(library, "BodyEnded"));
    const auto join = reinterpret_cast<void (*)()>(dlsym(library, "JoinBody"));
    ASSERT_TRUE(start != nullptr && abandon != nullptr && letGo != nullptr && ended != nullptr &&
                join != nullptr);
    ASSERT_TRUE(start());
    EXPECT_FALSE(ended(0));
    abandon();
    ASSERT_EQ(dlclose(library), 0);

    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr) << "the library was unmapped under its running body";
    letGo();
    ASSERT_TRUE(ended(10000));
    join();
    dlclose(still);
}

} // namespace
