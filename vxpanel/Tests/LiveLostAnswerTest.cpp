// Answers lost on purpose as the user at the live client meets them, on real Swing under a virtual
// X server, over HTTPS on the service port, while another administrator changes the first
// adapter's rebuild rate through the command line: the client loses an answer in one of three
// ways (the whole answer comes and it closes the connection without running it; it closes the
// connection right after its request; the whole answer comes on a connection it keeps open and
// never runs it) and goes on as after a request that timed out. A question box whose answer is
// lost comes back by itself within one answer wait, in front of the old rate, which it keeps from
// being taken for live; two and three answers lost in a row, from the main window's init on or of
// a refresh, leave a window that shows the rate set after the last loss within two answer waits,
// and never end the session. Any script that fails in the client, and a crash notice, fail the
// run. The program runs in namespaces of its own (its own pam_wrapper folder), beside the wrapped
// tests.
#include "LiveClientFixture.h"

namespace DpTests {
namespace {

// The answer wait of the terminal, in real milliseconds: the live client polls on the real clock.
constexpr unsigned long ANSWER_WAIT_MS = 12000;

class LiveLostAnswerTest : public LiveClientTest {
protected:
    // Runs the client in mode; whenever the user waits for the rate to be changed, the command
    // line sets it to the next value and the file that the user reads tells it. The client's log.
    std::string RunWithRateChanges(const std::string& mode) {
        const std::regex waits(R"(the user waits for the rate to be changed[^:]*: (\S+)\n)");
        size_t answered = 0;
        std::string log;
        const int exit = RunClient(mode, log, [&](const std::string& text) {
            std::vector<std::string> files;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), waits);
                 it != std::sregex_iterator(); ++it)
                files.push_back((*it)[1].str());
            for (; answered < files.size(); ++answered) {
                const std::string rate = std::to_string(m_Rate++);
                const HubShellTests::RUN_RESULT set =
                    HubShellTests::RunShell(m_Root, {"-s", "64/2", "rebuild_rate", rate});
                EXPECT_EQ(set.Code, 0) << set.Output;
                // Written whole before the user can read it.
                const std::string file = files[answered];
                std::ofstream(file + ".new") << rate << "\n";
                fs::rename(file + ".new", file);
            }
        });
        if (exit == 77)
            m_Skipped = true;
        else
            EXPECT_EQ(exit, 0) << "the live client failed (its log is above)";
        EXPECT_EQ(log.find("crashed"), std::string::npos) << log;
        return log;
    }

    // The milliseconds that the log's line of what says, after "what after".
    static unsigned long After(const std::string& log, const std::string& what) {
        std::smatch found;
        if (!std::regex_search(log, found, std::regex(what + " after (\\d+) ms")))
            return ~0ul;
        return std::stoul(found[1].str());
    }

    // The milliseconds from the row's first loss to the working window, from the log's line.
    static unsigned long AfterTheFirstLoss(const std::string& log) {
        std::smatch found;
        if (!std::regex_search(
                log, found,
                std::regex(
                    R"(the window works after \d+ ms of the last loss, (\d+) ms of the first)")))
            return ~0ul;
        return std::stoul(found[1].str());
    }

    int m_Rate = 41;
    bool m_Skipped = false;
};

// The user clicks Edit on the adapter's Settings tab and the answer, the question box that asks
// whether to take write access, is lost in each way while the command line changes the rate; the
// user clicks nothing. The box comes back by itself within one answer wait of the loss (at once
// when the client went at once), the tab behind it still shows the rate of before, and once the
// user answers No the tab shows the new rate.
TEST_P(LiveLostAnswerTest, ALostQuestionBoxComesBackByItselfInFrontOfTheOldValues) {
    for (const char* way : {"unread", "gone", "held"}) {
        SCOPED_TRACE(way);
        const std::string log = RunWithRateChanges(std::string("box-") + way);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_NE(log.find("the answer of /SJT/2/CtrlEvent.sjt is lost"), std::string::npos) << log;
        EXPECT_LT(After(log, "the box came back"), ANSWER_WAIT_MS + 6000) << log;
        std::smatch box;
        const bool came = std::regex_search(
            log, box,
            std::regex(
                R"(the box came back after \d+ ms: (.*); behind it (.*), before (.*), set (.*)\n)"));
        EXPECT_TRUE(came) << log;
        if (!came)
            continue;
        EXPECT_NE(box[1].str().find("write access"), std::string::npos) << box[1];
        EXPECT_EQ(box[2].str(), box[3].str()) << "the tab behind the box was refreshed";
        EXPECT_NE(box[2].str(), box[4].str());
        EXPECT_LT(After(log, "the new rate shown"), ~0ul) << log;
    }
}

// The main window's init answer is lost, then the next poll's (and a third one), each pair of
// ways: the window comes, the user's click on the first adapter as soon as it shows (the client
// still busy with the requests of its start) is served, and it shows the rate set after the last
// loss within two answer waits of the first loss, in the session of the login.
TEST_P(LiveLostAnswerTest, LossesInARowFromTheMainWindowsInitNeverEndTheSession) {
    for (const char* mode :
         {"row-init-gone-poll-unread", "row-init-unread-poll-held", "row-init-held-poll-gone",
          "row-init-unread-poll-unread-poll-unread"}) {
        SCOPED_TRACE(mode);
        const std::string log = RunWithRateChanges(mode);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_LT(After(log, "the window works"), 2 * ANSWER_WAIT_MS + 6000) << log;
        EXPECT_LT(AfterTheFirstLoss(log), 2 * ANSWER_WAIT_MS) << log;
    }
}

// A refresh of the rate that the command line changes loses its invoke's answer, then the answer
// of the values of its round trip, each pair of ways: the window shows the rate set after the
// last loss within two answer waits of it, and the session goes on.
TEST_P(LiveLostAnswerTest, LossesInARowOfARefreshNeverEndTheSession) {
    for (const char* mode : {"row-invoke-unread-next-gone", "row-invoke-gone-next-held",
                             "row-invoke-held-next-unread"}) {
        SCOPED_TRACE(mode);
        const std::string log = RunWithRateChanges(mode);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_LT(After(log, "the window works"), 2 * ANSWER_WAIT_MS + 6000) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveLostAnswerTest,
                         ::testing::Values(LAYOUT{"below-adapter", true}), LayoutName);

} // namespace
} // namespace DpTests
