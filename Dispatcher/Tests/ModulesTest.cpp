// Module libraries: start-up order, registration by hello, the unload of idle modules and their
// reload, a library that never says hello, and the server session of auto-start modules with its
// bounded restarts and its stop.
#include "DispatcherFixture.h"

#include "DpClock.h"
#include "DpEcb.h"
#include "DpModule.h"
#include "DpScb.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace DpTests {
namespace {

using DP::CEcb;
using DpTest::BEHAVIOUR;
using DpTest::RUN;

size_t Position(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

class ModulesTest : public DispatcherTest {};

TEST_F(ModulesTest, StartUpLoadsAutoStartModulesInReverseOrderOfTheList) {
    WriteSettings(Keys("A,B"), ModuleSection("A", "dptest_a", MODULE_A, 1) +
                                   ModuleSection("B", "dptest_b", MODULE_B, 1));
    ASSERT_EQ(Start(), 1u);

    std::vector<std::string> events = DpTest::Events();
    ASSERT_LT(Position(events, "A:hello"), events.size());
    EXPECT_LT(Position(events, "B:hello"), Position(events, "A:hello"));
    EXPECT_LT(Position(events, "B:EcbInit"), Position(events, "A:hello"));
    EXPECT_LT(Position(events, "B:CreateSession"), Position(events, "A:hello"));
    EXPECT_EQ(m_pDispatcher->m_uDLLs, 2u);
    EXPECT_EQ(Module(MODULE_A)->m_RunState, CEcb::RUNNING);
    EXPECT_EQ(Module(MODULE_B)->m_RunState, CEcb::RUNNING);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(1)") == 1; }));
}

// The start-up holds the session lock while it loads the auto-start modules one after the other;
// a module loaded early must not wait for those loaded after it before its server session runs.
TEST_F(ModulesTest, ServerSessionRunsWhileLaterAutoStartModulesAreStillLoading) {
    BEHAVIOUR first;
    first.uRunOpensGateOf = MODULE_A;
    DpTest::SetBehaviour(MODULE_B, first);
    BEHAVIOUR later;
    later.bInitAwaitsGate = true;
    DpTest::SetBehaviour(MODULE_A, later);
    WriteSettings(Keys("A,B"), ModuleSection("A", "dptest_a", MODULE_A, 1) +
                                   ModuleSection("B", "dptest_b", MODULE_B, 1));
    ASSERT_EQ(Start(), 1u);

    EXPECT_EQ(DpTest::Count("A:InitGateOpen"), 1u);
    EXPECT_EQ(DpTest::Count("B:Run(1)"), 1u);
    EXPECT_EQ(Module(MODULE_A)->m_RunState, CEcb::RUNNING);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(1)") == 1; }));
}

TEST_F(ModulesTest, ModuleStartedByConnectionsRunsWithoutServerSession) {
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(Mapped("dptest_a.so"));

    EXPECT_EQ(Load(MODULE_A), 0u);
    EXPECT_TRUE(Mapped("dptest_a.so"));
    EXPECT_EQ(Module(MODULE_A)->m_RunState, CEcb::RUNNING);
    EXPECT_EQ(Module(MODULE_A)->m_pScb, nullptr);
    EXPECT_EQ(DpTest::Count("A:EcbInit"), 1u);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
}

TEST_F(ModulesTest, IdleModuleLeavesTheProcessAfterItsDelayAndSaysHelloAgainWhenNeeded) {
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1, "UnloadDelay=90"));
    ASSERT_EQ(Start(), 1u);
    ASSERT_TRUE(WaitForServerThread(MODULE_A));
    CEcb* module = Module(MODULE_A);
    // The server session goes once its thread has ended; the module's idle time starts then.
    ASSERT_TRUE(PollUntil([&] { return module->m_nSessions.Count() == 0; }));
    EXPECT_TRUE(Mapped("dptest_a.so"));

    // 88 to 89 seconds on: the real clock may tick on by one meanwhile.
    DP::CClock::Advance(88);
    m_pDispatcher->PollExtension();
    EXPECT_TRUE(Mapped("dptest_a.so"));
    DP::CClock::Advance(2);
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Mapped("dptest_a.so"));
    EXPECT_EQ(DpTest::Count("A:bye"), 1u);
    EXPECT_EQ(module->m_RunState, CEcb::NOT_LOADED);
    // The control block lived in the library that is gone.
    EXPECT_EQ(module->m_pEcbBase, nullptr);
    EXPECT_EQ(m_pDispatcher->m_uDLLs, 0u);

    EXPECT_EQ(Load(MODULE_A), 0u);
    EXPECT_TRUE(Mapped("dptest_a.so"));
    EXPECT_EQ(DpTest::Count("A:hello"), 2u);
    EXPECT_EQ(DpTest::Count("A:EcbInit"), 2u);
    EXPECT_EQ(module->m_RunState, CEcb::RUNNING);
    // Reloaded on demand, the module does not start its server session by itself again.
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u);
}

TEST_F(ModulesTest, CoreModuleIsUnloadedOnlyAfterTheOthers) {
    WriteSettings(Keys("core,A"),
                  ModuleSection("core", "dptest_core", MODULE_CORE, 0, "UnloadDelay=30") +
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "UnloadDelay=90"));
    ASSERT_EQ(Start(), 1u);
    ASSERT_EQ(Load(MODULE_CORE), 0u);
    ASSERT_EQ(Load(MODULE_A), 0u);
    Module(MODULE_CORE)->m_IdleSince = DP::CClock::Now();
    Module(MODULE_A)->m_IdleSince = DP::CClock::Now();
    // The core module is idle long enough, module A not yet: the core waits for it.
    DP::CClock::Advance(40);
    m_pDispatcher->PollExtension();
    EXPECT_TRUE(Mapped("dptest_a.so"));
    EXPECT_TRUE(Mapped("dptest_core.so"));
    DP::CClock::Advance(60);
    ASSERT_TRUE(PollUntil([] { return !Mapped("dptest_core.so"); }));
    EXPECT_FALSE(Mapped("dptest_a.so"));
}

TEST_F(ModulesTest, LibraryThatNeverSaysHelloIsReportedAndUnloaded) {
    WriteSettings(Keys("S"), ModuleSection("S", "dptest_silent", MODULE_SILENT, 0));
    ASSERT_EQ(Start(), 1u);

    EXPECT_EQ(Load(MODULE_SILENT), DP::DP_ERR_NO_ECB_INFO);
    EXPECT_EQ(DpTest::Count("silent:hello"), 1u);
    EXPECT_EQ(DpTest::Count("silent:bye"), 1u);
    EXPECT_FALSE(Mapped("dptest_silent.so"));
    EXPECT_EQ(m_pDispatcher->m_uDLLs, 0u);
    EXPECT_EQ(Module(MODULE_SILENT)->m_RunState, CEcb::NOT_LOADED);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);
    EXPECT_EQ(Stop(), 1u);
}

TEST_F(ModulesTest, AutoStartLibraryThatNeverSaysHelloFailsTheStart) {
    WriteSettings(Keys("S"), ModuleSection("S", "dptest_silent", MODULE_SILENT, 1));
    EXPECT_EQ(Start(), 0u);
    EXPECT_FALSE(Mapped("dptest_silent.so"));
}

TEST_F(ModulesTest, LibraryThatCannotBeLoadedFailsItsLoad) {
    WriteSettings(Keys("M"), ModuleSection("M", "dptest_missing", 4010, 0));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(Load(4010), TLX::TLX_ERR_LOAD_LIBRARY);
    EXPECT_EQ(m_pDispatcher->m_uDLLs, 0u);
}

struct RESTART_CASE {
    unsigned uResult;
    size_t uRuns;
};

class RunRestartTest : public ModulesTest, public ::testing::WithParamInterface<RESTART_CASE> {};

// While a call holds the server session, a Run that asks to go on is called again, 100 ms apart,
// at most ten more times; a Run that gives up its own call is not.
TEST_P(RunRestartTest, RunIsCalledAgainWhileCallsAreActiveUpToTheBound) {
    BEHAVIOUR behaviour;
    behaviour.uResult = GetParam().uResult;
    behaviour.bHoldFirstRun = true;
    DpTest::SetBehaviour(MODULE_A, behaviour);
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1));
    ASSERT_EQ(Start(), 1u);

    DP::CDLL_EcbBase* ecb = DpTest::ControlBlock(MODULE_A);
    ASSERT_NE(ecb, nullptr);
    ASSERT_EQ(ecb->CheckRunSession(), 1u);
    EXPECT_EQ(Module(MODULE_A)->m_pScb->m_nThreads.Count(), 2);
    DpTest::OpenGate(MODULE_A);
    ASSERT_TRUE(WaitForServerThread(MODULE_A));

    EXPECT_EQ(DpTest::Count("A:Run(1)"), 1u);
    EXPECT_EQ(DpTest::Count("A:Run(1)") + DpTest::Count("A:Run(0)"), GetParam().uRuns);
    EXPECT_EQ(Module(MODULE_A)->m_pScb, nullptr);
    EXPECT_EQ(ecb->ReleaseRunSession(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Results, RunRestartTest,
                         ::testing::Values(RESTART_CASE{1, 11}, RESTART_CASE{0, 1},
                                           RESTART_CASE{133, 1}));

TEST_F(ModulesTest, StopSessionEndsTheServerSessionAndTheModuleIsUnloaded) {
    BEHAVIOUR behaviour;
    behaviour.Run = RUN::UNTIL_STOP;
    DpTest::SetBehaviour(MODULE_A, behaviour);
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1));
    ASSERT_EQ(Start(), 1u);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(1)") == 1; }));
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_RUN);

    m_pDispatcher->StartUnloadExtension();
    EXPECT_EQ(DpTest::Count("A:StopSession"), 1u);
    ASSERT_TRUE(PollUntil([&] { return !Mapped("dptest_a.so"); }));
    EXPECT_EQ(DpTest::Count("A:bye"), 1u);
    EXPECT_EQ(m_pDispatcher->PollExtension(), DP::POLL_STOP);
    delete m_pDispatcher;
    m_pDispatcher = nullptr;
}

TEST_F(ModulesTest, EndingServerSessionLeavesTheNextServerSessionNamedByItsModule) {
    BEHAVIOUR first;
    first.bHoldFirstRun = true;
    DpTest::SetBehaviour(MODULE_A, first);
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1));
    ASSERT_EQ(Start(), 1u);
    CEcb* module = Module(MODULE_A);
    DP::CDLL_EcbBase* ecb = DpTest::ControlBlock(MODULE_A);
    ASSERT_NE(ecb, nullptr);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(1)") == 1; }));
    DP::CScb* old = module->m_pScb;
    // Its last call goes while its Run still runs, and a call starts the next server session,
    // whose Run waits for the stop.
    BEHAVIOUR next;
    next.Run = RUN::UNTIL_STOP;
    DpTest::SetBehaviour(MODULE_A, next);
    EXPECT_EQ(ecb->ReleaseRunSession(), 1u);
    EXPECT_EQ(module->m_pScb, nullptr);
    EXPECT_EQ(ecb->CheckRunSession(), 1u);
    DP::CScb* current = module->m_pScb;
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current, old);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(0)") == 1; }));
    // The first session's thread ends now; it must not take the next session from its module.
    DpTest::OpenGate(MODULE_A);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (old->m_nRunning.Count() != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(old->m_nRunning.Count(), 0);
    EXPECT_EQ(module->m_pScb, current);
    EXPECT_EQ(ecb->ReleaseRunSession(), 1u);
    DpTest::Stop(MODULE_A);
}

TEST_F(ModulesTest, FailedServerSessionFailsItsCallsUntilTheModuleIsUnloaded) {
    BEHAVIOUR behaviour;
    behaviour.Run = RUN::RAISE;
    behaviour.bHoldFirstRun = true;
    DpTest::SetBehaviour(MODULE_A, behaviour);
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 1));
    ASSERT_EQ(Start(), 1u);
    CEcb* module = Module(MODULE_A);
    DP::CDLL_EcbBase* ecb = DpTest::ControlBlock(MODULE_A);
    ASSERT_NE(ecb, nullptr);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Run(1)") == 1; }));
    // The idle check must not run between the failure and the call below.
    {
        TLX::Threading::CSyncGuard guard;
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        DpTest::OpenGate(MODULE_A);
        ASSERT_TRUE(WaitForServerThread(MODULE_A));
        EXPECT_EQ(module->m_RunState, CEcb::FAILED);
        TLX::Threading::CThrowState ts;
        try {
            ecb->CheckRunSession();
            ADD_FAILURE() << "CheckRunSession on a failed module";
        } catch (unsigned) {
            TLX::Exceptions::CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            EXPECT_EQ(log.GetError(), DP::DP_ERR_MODULE_FAILED);
        }
    }
    ASSERT_TRUE(PollUntil([] { return !Mapped("dptest_a.so"); }));
    EXPECT_EQ(module->m_RunState, CEcb::NOT_LOADED);
    EXPECT_EQ(module->m_pScb, nullptr);

    // Loaded again, the module starts a new server session on the first call.
    DpTest::SetBehaviour(MODULE_A, BEHAVIOUR{});
    EXPECT_EQ(Load(MODULE_A), 0u);
    ecb = DpTest::ControlBlock(MODULE_A);
    ASSERT_NE(ecb, nullptr);
    EXPECT_EQ(ecb->CheckRunSession(), 1u);
    ASSERT_NE(module->m_pScb, nullptr);
    EXPECT_TRUE(PollUntil([] { return DpTest::Count("A:Run(0)") == 1; }));
    EXPECT_EQ(ecb->ReleaseRunSession(), 1u);
}

} // namespace
} // namespace DpTests
