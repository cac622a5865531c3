// The refresh cursor of a tab over a running core with the test plugin's rich fixture: it caches
// the copies of the object of the records at hand, the tab's own without a look-up.
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabElements.h"

#include "CoreTestSupport.h"

#include "MPX.h"
#include "PiPluginApi.h"
#include "Scb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace CoreTests;

constexpr std::uint32_t PLUGIN = 320;

TEST(TabCursor, CachesTheCopiesOfTheRecordsObject) {
    WriteText(Bin() / "plgtest.json", ReadText(PLGTEST_FIXTURES "/rich.json"));
    ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
    std::thread run([] { MPX::RunCore(1, MPX::SystemClock()); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
    {
        RUI::CMpx mpx;
        TLX::Threading::CWaiter waiter;
        ASSERT_EQ(mpx.Init("root", waiter), 1u);
        ASSERT_EQ(mpx.RefreshTopology(2), 1u);
        mpx.ReleaseOldTopology();
        ASSERT_EQ(mpx.RefreshTopology(2), 1u); // a refresh pair is open, as during a tab refresh

        PI::CObject tabCurrent(1, 19017), tabNew(1, 19017);
        tabCurrent.SetChangeCount(4);
        tabNew.SetChangeCount(5);
        RUI::TAB_CURSOR cursor;
        cursor.mpx = &mpx;
        cursor.tabObjectId = 1;
        cursor.tabCurrent = &tabCurrent;
        cursor.tabNew = &tabNew;

        cursor.SwitchTo(1);
        EXPECT_EQ(cursor.cachedId, 1u);
        EXPECT_EQ(cursor.cachedNew, &tabNew);
        EXPECT_TRUE(cursor.changed) << "the tab's object changed";

        const std::uint64_t disk = PI::MakeObjectID(PLUGIN, 11);
        cursor.SwitchTo(disk);
        EXPECT_EQ(cursor.cachedId, disk);
        ASSERT_NE(cursor.cachedCurrent, nullptr);
        ASSERT_NE(cursor.cachedNew, nullptr);
        EXPECT_EQ(cursor.cachedNew->GetID(), disk);
        EXPECT_FALSE(cursor.changed) << "nothing changed in the core";

        cursor.SwitchTo(0); // records without an object keep the cache
        EXPECT_EQ(cursor.cachedId, disk);

        cursor.SwitchTo(PI::MakeObjectID(PLUGIN, 999));
        EXPECT_EQ(cursor.cachedId, 0u);
        EXPECT_EQ(cursor.cachedNew, nullptr);
        EXPECT_FALSE(cursor.changed);
        mpx.ReleaseOldTopology();
    }
    MPX::RequestStop();
    run.join();
}

} // namespace
