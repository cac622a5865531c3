// vxstore's module session on its own: Run ends only on the stop, also a stop that came first or
// that reached a copy; a session without its event ends quietly; the session never holds the
// storage; and the control block's sessions.
#include "Sqlite3Shell.h"
#include "TempFolder.h"
#include "VxStoreModule.h"

#include "DpEcb.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace VxStoreTests {
TLX::Misc::CModuleInfo MODULE_INFO(5312, "vxstore_module_test", "1.0", nullptr, nullptr);
}

namespace {

using namespace std::chrono_literals;

class ModuleSessionTest : public ::testing::Test {
protected:
    DP::CEcb module;
    DP::CScb record{module, 9};
    VXSTORE::CScb session{record};
};

// Runs the session's Run on a thread of its own.
std::future<unsigned> runAsync(VXSTORE::CScb& session) {
    return std::async(std::launch::async, [&session] { return session.Run(1); });
}

TEST_F(ModuleSessionTest, RunWaitsUntilTheSessionIsStopped) {
    ASSERT_EQ(session.Init(), 1u);
    auto run = runAsync(session);
    EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);

    session.StopSession();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(run.get(), 0u);
}

TEST_F(ModuleSessionTest, StopBeforeRunEndsTheRunAtOnce) {
    ASSERT_EQ(session.Init(), 1u);
    session.StopSession();
    auto run = runAsync(session);
    ASSERT_EQ(run.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(run.get(), 0u);
    // The event stays signalled: a later Run ends at once as well.
    EXPECT_EQ(session.Run(0), 0u);
}

TEST_F(ModuleSessionTest, CopySharesTheStopEvent) {
    ASSERT_EQ(session.Init(), 1u);
    VXSTORE::CScb copy(session);
    auto run = runAsync(copy);
    EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout);
    session.StopSession();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(run.get(), 0u);
}

TEST_F(ModuleSessionTest, RunWithoutItsEventEndsWithoutRaising) {
    unsigned result = 1;
    EXPECT_NO_THROW(result = session.Run(1));
    EXPECT_EQ(result, 0u);
}

TEST_F(ModuleSessionTest, StopWithoutItsEventRaisesToACallerThatTakesExceptions) {
    TLX::Threading::CThrowState ts;
    try {
        session.StopSession();
        ADD_FAILURE() << "StopSession without an event";
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        EXPECT_NE(log.GetError(), 0u);
    }
}

TEST_F(ModuleSessionTest, SessionNeverHoldsTheStorage) {
    EXPECT_EQ(session.getStorage(), nullptr);

    VxTest::TempFolder program;
    TLX::Misc::CTlxApplication::SetProgramDirectory(program.Path().string());
    const auto storage = getDatabasePointer();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(std::filesystem::exists(program.Path() / "vxstore.db"));
    EXPECT_EQ(session.getStorage(), nullptr);
    TLX::Misc::CTlxApplication::SetProgramDirectory({});
}

TEST_F(ModuleSessionTest, ControlBlockCreatesAndDeletesSessions) {
    VXSTORE::CEcb ecb(VXSTORE::MODULE_ID);
    DP::CDLL_Scb* created = ecb.CreateSession(&record);
    auto* storeSession = dynamic_cast<VXSTORE::CScb*>(created);
    ASSERT_NE(storeSession, nullptr);
    EXPECT_EQ(storeSession->Init(), 1u);
    ecb.DeleteSession(created);
    ecb.DeleteSession(nullptr);
}

} // namespace
