// The apply step of the settings dialog over a running core with the test plugin's rich fixture:
// a changed setting reaches the plugin's state file, a failing one leaves its error in its row and
// marks the outcome failed (the box keeps only OK), and a session without the admin role writes
// nothing.
#include "RuiGuards.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiSettingsApply.h"

#include "CoreTestSupport.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiPluginApi.h"
#include "Scb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;

constexpr std::uint32_t PLUGIN = 320;
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class SettingsApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(Bin() / "plgtest.json", ReadText(PLGTEST_FIXTURES "/rich.json"));
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        m_pMpx = std::make_unique<RUI::CMpx>();
        ASSERT_EQ(Mpx().Init("root", m_Waiter), 1u);
        ASSERT_EQ(Mpx().RefreshTopology(2), 1u);
        Mpx().ReleaseOldTopology();
    }
    void TearDown() override {
        // The session's client goes before the core stops, as a session ends before the service.
        m_pMpx.reset();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    // The change of the adapter's rebuild rate to value.
    RUI::SETTING_CHANGE RateChange(int value) {
        PI::CObject* adapter = Mpx().LookUp(ADAPTER, true);
        const PI::CProperty& current = RUI::GetProperty(*adapter, PI::PROP_REBUILD_RATE);
        PI::CProperty desired = current;
        int old = 0, minimum = 0, maximum = 0, step = 0;
        current.GetValue(old, minimum, maximum, step);
        desired.SetValue(value, minimum, maximum, step);
        return {current, desired};
    }

    RUI::APPLY_STEPS Steps(int& confirmed) {
        return {[&confirmed](const PI::CProperty&) {
                    ++confirmed;
                    return true;
                },
                [this](std::uint64_t id, PI::CProperty& property) {
                    return static_cast<unsigned>(Mpx().SetProperty(id, property));
                }};
    }

    void TakeWriteAccess() {
        bool access = false;
        ASSERT_TRUE(RUI::RequestWriteAccess(
            Mpx(), true, access,
            {[] { return true; }, [](const PI::COperation&, unsigned) {},
             [this](std::uint64_t id, PI::COperation& operation) {
                 return static_cast<unsigned>(Mpx().ExecuteOperation(id, operation));
             }}));
    }

    RUI::CMpx& Mpx() { return *m_pMpx; }

    std::unique_ptr<RUI::CMpx> m_pMpx;
    TLX::Threading::CWaiter m_Waiter;
    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
};

TEST_F(SettingsApplyTest, AChangedSettingReachesThePluginAndAFailingOneKeepsItsError) {
    TakeWriteAccess();
    std::vector<RUI::SETTING_CHANGE> changes = {RateChange(55), RateChange(500)};
    const auto rows = RUI::ApplyTableRows(changes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].current, "30 (%)");
    EXPECT_EQ(rows[0].desired, "55 (%)");

    int confirmed = 0;
    const RUI::APPLY_OUTCOME outcome = RUI::ApplySettings(ADAPTER, changes, true, Steps(confirmed));
    EXPECT_EQ(confirmed, 2);
    ASSERT_EQ(outcome.states.size(), 2u);
    EXPECT_EQ(outcome.states[0], "1\tDone");
    EXPECT_EQ(outcome.states[1].substr(0, 2), "0\t");
    EXPECT_GT(outcome.states[1].size(), 2u);
    EXPECT_TRUE(outcome.failed) << "one failed write leaves the box with OK alone";
    // The state file holds the new rate (the adapter's row is written again after the change).
    // The state file names the property by its number, the range with its value first.
    const std::regex rate("\"id\": " + std::to_string(PI::PROP_REBUILD_RATE) +
                          R"([^\]]*"range": \[\s*55,)");
    const std::string state = ReadText(Bin() / "plgtest.json");
    EXPECT_TRUE(std::regex_search(state, rate)) << state;
}

TEST_F(SettingsApplyTest, ASessionWithoutTheAdminRoleWritesNothing) {
    std::vector<RUI::SETTING_CHANGE> changes = {RateChange(77)};
    int confirmed = 0, written = 0;
    RUI::APPLY_STEPS steps = Steps(confirmed);
    steps.set = [&written](std::uint64_t, PI::CProperty&) {
        ++written;
        return 0u;
    };
    const RUI::APPLY_OUTCOME outcome = RUI::ApplySettings(ADAPTER, changes, false, steps);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(confirmed, 0);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.states.at(0).substr(0, 2), "0\t");
}

TEST(SettingsApply, PasswordsShowTheMaskInBothValueColumns) {
    PI::CProperty current(PI::PROP_PASSWORD, true);
    current.SetValue("old secret");
    current.SetSubType(PI::SUBTYPE_PASSWORD);
    PI::CProperty desired = current;
    desired.SetValue("new secret");
    const auto rows = RUI::ApplyTableRows({{current, desired}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].current, "**********");
    EXPECT_EQ(rows[0].desired, "**********");
}

TEST(SettingsApply, ADeclinedConfirmationLeavesItsRowEmptyAndTheOthersApply) {
    PI::CProperty first(PI::PROP_REBUILD_RATE, true), second(PI::PROP_MIGRATION_RATE, true);
    first.SetValue(10, 0, 100, 1);
    second.SetValue(20, 0, 100, 1);
    std::vector<RUI::SETTING_CHANGE> changes = {{first, first}, {second, second}};
    std::vector<std::int32_t> written;
    const RUI::APPLY_OUTCOME outcome = RUI::ApplySettings(
        1, changes, true,
        {[](const PI::CProperty& p) { return p.GetID() != PI::PROP_REBUILD_RATE; },
         [&written](std::uint64_t, PI::CProperty& p) {
             written.push_back(p.GetID());
             return 0u;
         }});
    EXPECT_EQ(outcome.states, (std::vector<std::string>{"", "1\tDone"}));
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(written, (std::vector<std::int32_t>{PI::PROP_MIGRATION_RATE}));
}

} // namespace
