// A GUI session that ends elsewhere, as the user at the live client meets it on real Swing under a
// virtual X server, over HTTPS on the service port: the service starts again under the logged-in
// client, the client is stopped (SIGSTOP, as a laptop sleeps) past the 30 s after which the
// terminal takes it as lost, the user logs out with File, Logout and Yes while the box that
// applies a changed setting is open. Each time the client must show its login window in front of
// the window of before: after a restart and after the sleep within one poll's 12 s of its return.
// The program runs in namespaces of its own (its own pam_wrapper folder), beside the wrapped tests.
#include "ChangedAccount.h"
#include "LiveClientFixture.h"

#include <optional>

#include <signal.h>

namespace DpTests {
namespace {

class LiveSessionEndTest : public LiveClientTest {
protected:
    // The terminal's requests too: the test waits for the line that takes the client as lost.
    std::string TraceBits() const override { return "vqterm=0x40000080\nvxpanel=0x40000003\n"; }

    // Runs the client in mode; once the user waits for the session's end, end runs with the
    // client's process stopped, and the client goes on. The client's log.
    std::string RunUntilTheEnd(const std::string& mode, const std::function<void()>& end) {
        const std::regex process(R"(client process: (\d+)\n)");
        const std::regex waits(R"(the user waits for the session's end: (\S+)\n)");
        bool done = false;
        std::string log;
        const int exit = RunClient(mode, log, [&](const std::string& text) {
            std::smatch pid, file;
            if (done || !std::regex_search(text, file, waits) ||
                !std::regex_search(text, pid, process))
                return;
            done = true;
            const pid_t client = static_cast<pid_t>(std::stol(pid[1].str()));
            EXPECT_EQ(::kill(client, SIGSTOP), 0);
            end();
            EXPECT_EQ(::kill(client, SIGCONT), 0);
            std::ofstream(file[1].str()) << "back\n";
        });
        if (exit == 77) {
            m_Skipped = true;
            return log;
        }
        EXPECT_EQ(exit, 0) << "the live client failed (its log is above)";
        EXPECT_TRUE(done);
        return log;
    }

    // The login window came within one poll of the client's return.
    static void ExpectTheLoginWindowWithinOnePoll(const std::string& log) {
        std::smatch came;
        ASSERT_TRUE(
            std::regex_search(log, came, std::regex(R"(the login window came after (\d+) ms)")))
            << log;
        EXPECT_LT(std::stoul(came[1].str()), 12000u) << log;
    }

    // Stops the service as the host does, moving the clock on: the sessions whose client has
    // gone (the one stopped, the login window the last one left) end by their time rules.
    void StopTheService() {
        std::lock_guard<std::mutex> lock(m_DispatcherLock);
        m_pDispatcher->StartUnloadExtension();
        while (m_pDispatcher->PollExtension() != DP::POLL_STOP) {
            DP::CClock::Advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        delete m_pDispatcher;
        m_pDispatcher = nullptr;
    }

    void TearDown() override {
        if (m_pDispatcher)
            StopTheService();
        LiveClientTest::TearDown();
    }

    // Whether the simulator's state holds the first adapter's rebuild rate as value.
    bool RateIs(int value) const {
        const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
        const bool holds = std::regex_search(
            state, std::regex("\"id\": " + std::to_string(PI::PROP_REBUILD_RATE) +
                              R"([^\]]*"range": \[\s*)" + std::to_string(value) + ","));
        EXPECT_TRUE(holds) << state;
        return holds;
    }

    bool m_Skipped = false;
};

TEST_P(LiveSessionEndTest, ARestartOfTheServiceBringsTheLoginWindowAtTheFirstPoll) {
    const std::string log = RunUntilTheEnd("restart", [this] {
        StopTheService();
        std::lock_guard<std::mutex> lock(m_DispatcherLock);
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            auto* core =
                static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    });
    if (m_Skipped)
        GTEST_SKIP() << log;
    EXPECT_NE(log.find("You are logged out!"), std::string::npos) << log;
    ExpectTheLoginWindowWithinOnePoll(log);
}

TEST_P(LiveSessionEndTest, AClientStoppedPastTheLostClientTimeGetsTheLoginWindowAtItsNextPoll) {
    const std::string log = RunUntilTheEnd("away", [this] {
        DP::CClock::Advance(31);
        EXPECT_TRUE(TracesShow("has lost its client"));
    });
    if (m_Skipped)
        GTEST_SKIP() << log;
    ExpectTheLoginWindowWithinOnePoll(log);
}

TEST_P(LiveSessionEndTest, ALogoutWhileTheApplyBoxIsOpenEndsInTheLoginWindow) {
    std::string log;
    const int exit = RunClient("logout-apply", log);
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_NE(log.find("seen: the box that applies the change"), std::string::npos) << log;
    EXPECT_NE(log.find("to close this session?"), std::string::npos) << log;
    EXPECT_NE(log.find("seen: the login window in front"), std::string::npos) << log;
    // Nothing was written: the adapter's rebuild rate is the fixture's 30.
    EXPECT_TRUE(RateIs(30));
}

// An administrator taken out of the administrators' group, or whose account is locked, while
// about to apply a changed setting presses Apply: the refusal is shown within 2 s of the press,
// and no request of the client is closed without an answer (the client fails on any); nothing is
// written. The locked account's session then ends in the login window.
TEST_P(LiveSessionEndTest, ARefusalOfARightTakenAfterTheLoginIsShownAtOnce) {
    struct CASE {
        const char* mode;
        const char* file;
        const char* line;
        const char* changed;
    };
    for (const CASE& c :
         {CASE{"revoked", "NSS_WRAPPER_GROUP", "raidadmins:x:2001:alice", "raidadmins:x:2001:"},
          CASE{"locked", "PAM_MATRIX_PASSWD", "alice:alice-secret:vxservice",
               "alice:alice-secret:othersvc"}}) {
        SCOPED_TRACE(c.mode);
        const std::regex waits(R"(the user waits for the right to be taken: (\S+)\n)");
        std::optional<ChangedAccount> taken;
        std::string log;
        const int exit = RunClient(c.mode, log, [&](const std::string& text) {
            std::smatch file;
            if (taken || !std::regex_search(text, file, waits))
                return;
            taken.emplace(c.file, c.line, c.changed);
            std::ofstream(file[1].str()) << "taken\n";
        });
        if (exit == 77)
            GTEST_SKIP() << log;
        ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
        std::smatch came;
        ASSERT_TRUE(
            std::regex_search(log, came, std::regex(R"(the refusal came after (\d+) ms: (.*)\n)")))
            << log;
        EXPECT_LT(std::stoul(came[1].str()), 2000u) << log;
        EXPECT_NE(came[2].str().find("Write access denied."), std::string::npos) << came[2].str();
        EXPECT_TRUE(RateIs(30));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveSessionEndTest,
                         ::testing::Values(LAYOUT{"below-adapter", true}), LayoutName);

} // namespace
} // namespace DpTests
