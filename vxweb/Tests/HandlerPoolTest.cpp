// The bounded handler pool: busy threads and a full queue refuse further jobs at once.
#include "RequestFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(HandlerPool, RefusesJobsBeyondItsThreadsAndQueue) {
    VXWEB::CHandlerPool pool(1, 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> done{0};
    ASSERT_TRUE(pool.tryPost([&] {
        started.set_value();
        released.wait();
        ++done;
    }));
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(pool.tryPost([&] { ++done; }));
    EXPECT_FALSE(pool.tryPost([&] { ++done; }));
    release.set_value();
    pool.stop();
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(pool.tryPost([&] { ++done; }));
}

TEST(HandlerPool, RunsQueuedJobsBeforeItStops) {
    std::atomic<int> done{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        VXWEB::CHandlerPool pool(1, 3);
        ASSERT_TRUE(pool.tryPost([&] {
            released.wait();
            ++done;
        }));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(pool.tryPost([&] { ++done; }));
        release.set_value();
    }
    EXPECT_EQ(done, 4);
}

} // namespace
