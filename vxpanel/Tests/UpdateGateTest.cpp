// The coalescing of the core's wake-ups into refreshes, and the popup lock's three ticks.
#include "RuiUpdateGate.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateGate, ABurstOfWakeUpsPostsOneRefreshUntilItStarts) {
    RUI::CUpdateGate gate;
    int ticks = 0;
    auto unlocked = [] { return false; };
    auto tick = [&] { ++ticks; };
    EXPECT_TRUE(gate.OnWakeUp(unlocked, tick));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(gate.OnWakeUp(unlocked, tick));
    EXPECT_TRUE(gate.UpdatePending());
    gate.OnUpdateStarted();
    EXPECT_TRUE(gate.OnWakeUp(unlocked, tick));
    EXPECT_EQ(ticks, 0);
}

TEST(UpdateGate, APopupLockHeldForThreeTicksDropsTheWakeUp) {
    RUI::CUpdateGate gate;
    int ticks = 0;
    EXPECT_FALSE(gate.OnWakeUp([] { return true; }, [&] { ++ticks; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(gate.UpdatePending());
    // A lock that goes after the first tick lets the refresh through.
    ticks = 0;
    EXPECT_TRUE(gate.OnWakeUp([&] { return ticks == 0; }, [&] { ++ticks; }));
    EXPECT_EQ(ticks, 1);
}

} // namespace
