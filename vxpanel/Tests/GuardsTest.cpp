// The server's own checks over a running core with the test plugin's rich fixture: a session
// without the admin role that forges the event of a greyed-out entry reaches no plugin (the
// plugin's journal stays empty), and a write-access request fails, instead of claiming success,
// when there is nothing to ask.
#include "RuiGuards.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "CoreTestSupport.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiPluginApi.h"
#include "Scb.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;

constexpr std::uint32_t PLUGIN = 320;
const std::uint64_t FAILED_DISK = PI::MakeObjectID(PLUGIN, 14);

class GuardsTest : public ::testing::Test {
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
    }
    void TearDown() override {
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    // A session's core access with the topology fetched.
    void Open(RUI::CMpx& mpx, TLX::Threading::CWaiter& waiter, const char* user) {
        ASSERT_EQ(mpx.Init(user, waiter), 1u);
        ASSERT_EQ(mpx.RefreshTopology(2), 1u);
        mpx.ReleaseOldTopology();
    }

    static std::string Journal() {
        const auto path = Bin() / "plgtest.journal";
        return boost::filesystem::exists(path) ? ReadText(path) : std::string();
    }

    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
};

RUI::WRITE_ACCESS_UI Ui(RUI::CMpx& mpx, bool forceAnswer, int& asked, int& executed, int& errors) {
    return {[&asked, forceAnswer] {
                ++asked;
                return forceAnswer;
            },
            [&errors](const PI::COperation&, unsigned) { ++errors; },
            [&mpx, &executed](std::uint64_t id, PI::COperation& operation) {
                ++executed;
                return static_cast<unsigned>(mpx.ExecuteOperation(id, operation));
            }};
}

TEST_F(GuardsTest, AForgedWriteActionOfAReadOnlySessionReachesNoPlugin) {
    RUI::CMpx reader;
    TLX::Threading::CWaiter readerWaiter;
    Open(reader, readerWaiter, "bob");
    PI::COperation* operation = nullptr;
    PI::CObject* disk = reader.LookUp(FAILED_DISK, true);
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(RUI::GetOperation(*disk, PI::OP_START_REBUILD), nullptr);
    ASSERT_EQ(RUI::GetOperation(*disk, PI::OP_START_REBUILD)->GetAccessType(), 2);

    const std::string before = Journal();
    EXPECT_EQ(before.find("_OPERATION"), std::string::npos) << before;
    EXPECT_EQ(
        RUI::CheckOperationAllowed(reader, FAILED_DISK, PI::OP_START_REBUILD, false, &operation),
        RUI::GuardResult::REFUSED);
    EXPECT_EQ(operation, nullptr);
    EXPECT_EQ(Journal(), before) << "a refused request must not reach the plugin";

    // The same request of an administrator passes after the core's check.
    RUI::CMpx admin;
    TLX::Threading::CWaiter adminWaiter;
    Open(admin, adminWaiter, "root");
    EXPECT_EQ(
        RUI::CheckOperationAllowed(admin, FAILED_DISK, PI::OP_START_REBUILD, true, &operation),
        RUI::GuardResult::ALLOWED);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetID(), PI::OP_START_REBUILD);
    EXPECT_NE(Journal().find("CHECK_OPERATION"), std::string::npos);
    EXPECT_EQ(Journal().find("EXECUTE_OPERATION"), std::string::npos);
}

TEST_F(GuardsTest, MissingObjectsAndOperationsAreNamedAsSuch) {
    RUI::CMpx mpx;
    TLX::Threading::CWaiter waiter;
    Open(mpx, waiter, "root");
    EXPECT_EQ(RUI::CheckOperationAllowed(mpx, PI::MakeObjectID(PLUGIN, 999), PI::OP_START_REBUILD,
                                         true, nullptr),
              RUI::GuardResult::NO_OBJECT);
    EXPECT_EQ(
        RUI::CheckOperationAllowed(mpx, FAILED_DISK, PI::OP_CREATE_LOGICAL_DRIVE, true, nullptr),
        RUI::GuardResult::NO_OPERATION);
}

TEST_F(GuardsTest, WriteAccessIsTakenForcedOrRefused) {
    RUI::CMpx first, second, reader;
    TLX::Threading::CWaiter w1, w2, w3;
    Open(first, w1, "root");
    Open(second, w2, "admin2");
    Open(reader, w3, "bob");

    int asked = 0, executed = 0, errors = 0;
    bool access = false;
    EXPECT_TRUE(
        RUI::RequestWriteAccess(first, true, access, Ui(first, false, asked, executed, errors)));
    EXPECT_TRUE(access);
    EXPECT_EQ(asked, 0);

    // Another client holds it: declining the force leaves the session without access.
    bool secondAccess = false;
    EXPECT_FALSE(RUI::RequestWriteAccess(second, true, secondAccess,
                                         Ui(second, false, asked, executed, errors)));
    EXPECT_FALSE(secondAccess);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(RUI::RequestWriteAccess(second, true, secondAccess,
                                        Ui(second, true, asked, executed, errors)));
    EXPECT_TRUE(secondAccess);
    EXPECT_EQ(asked, 2);

    // The first session lost the access to the forced one; the second gives it back.
    EXPECT_TRUE(
        RUI::ReleaseWriteAccess(second, secondAccess, Ui(second, true, asked, executed, errors)));
    EXPECT_FALSE(secondAccess);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(RUI::AccessBoxStepOf(1, false), RUI::AccessBoxStep::REQUEST);
    EXPECT_EQ(RUI::AccessBoxStepOf(0, true), RUI::AccessBoxStep::RELEASE);
    EXPECT_EQ(RUI::AccessBoxStepOf(1, true), RUI::AccessBoxStep::NOTHING);
    EXPECT_EQ(RUI::AccessBoxStepOf(0, false), RUI::AccessBoxStep::NOTHING);

    // No admin role: the core is not even asked.
    executed = 0;
    bool readerAccess = false;
    EXPECT_FALSE(RUI::RequestWriteAccess(reader, false, readerAccess,
                                         Ui(reader, true, asked, executed, errors)));
    EXPECT_FALSE(readerAccess);
    EXPECT_EQ(executed, 0);
}

TEST_F(GuardsTest, WriteAccessWithoutAMultiplexerObjectFails) {
    RUI::CMpx empty;
    TLX::Threading::CWaiter waiter;
    ASSERT_EQ(empty.Init("root", waiter), 1u);
    int asked = 0, executed = 0, errors = 0;
    bool access = false;
    EXPECT_FALSE(
        RUI::RequestWriteAccess(empty, true, access, Ui(empty, true, asked, executed, errors)));
    EXPECT_FALSE(access);
    EXPECT_EQ(executed, 0);
    bool held = true;
    EXPECT_FALSE(RUI::ReleaseWriteAccess(empty, held, Ui(empty, true, asked, executed, errors)));
    EXPECT_TRUE(held) << "nothing was released";
}

} // namespace
