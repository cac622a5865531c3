// Answers lost on purpose as the user at the live client meets them, on real Swing under a virtual
// X server, over HTTPS on the service port, while another administrator changes the first
// adapter's rebuild rate through the command line: the client loses an answer in one of four ways
// (the whole answer comes and it closes the connection without running it; the connection ends
// right after its request; the whole answer comes on a connection it keeps open and never runs
// it; the request never reaches the service, its head sent without the blank line that ends it
// and the connection reset) and goes on as after a request that timed out. A question box
// whose answer is lost comes back by itself within one answer wait, in front of the old rate,
// which it keeps from being taken for live; two and three answers lost in a row, from the main
// window's init on or of a refresh, leave a window that shows the rate set after the last loss
// within one answer wait of it, and never end the session; each request of the walks through the
// dialogs lost in turn leaves every box shown once and every action run once; a click behind an
// open box changes nothing. Any script that fails in the client, and a crash notice, fail the run.
// The program runs in namespaces of its own (its own pam_wrapper folder), beside the wrapped
// tests.
#include "LiveClientFixture.h"

#include "DpHttpReq.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace DpTests {
namespace {

// The answer wait of the terminal, in real milliseconds: the live client polls on the real clock.
constexpr unsigned long ANSWER_WAIT_MS = 12000;

class LiveLostAnswerTest : public LiveClientTest {
protected:
    // The create and the delete of a logical drive ask first, as a user meets them where the
    // adapter asks for it: yes or no, and the typed word.
    std::string State() const override {
        std::string state = LiveClientTest::State();
        state.replace(state.find("\"progressStep\""), 0,
                      R"("confirmations": [{"operation": "OP_CREATE_LOGICAL_DRIVE", "type": 2},
                                           {"operation": "OP_DELETE", "type": 3},
                                           {"operation": "OP_DELETE_LAST_LOGICAL_DRIVE",
                                            "type": 3}], )");
        return state;
    }

    // Runs the client in mode; whenever the user waits for the rate to be changed, the command
    // line sets it to the next value and the file that the user reads tells it. The client's log.
    std::string RunWithRateChanges(const std::string& mode) {
        const std::regex waits(R"(the user waits for the rate to be changed[^:]*: (\S+)\n)");
        size_t answered = 0;
        std::string log;
        const int exit = RunClient(mode, log, [&](const std::string& text) {
            if (m_WhileRunning)
                m_WhileRunning();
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

    // The walks of the table's row (LiveLostRequestTest), checked.
    void WalkTheTable() {
        const std::string row = GetParam().row;
        const std::string log = RunWithRateChanges("table-" + row);
        if (m_Skipped)
            GTEST_SKIP() << log;
        std::smatch counted;
        ASSERT_TRUE(std::regex_search(log, counted, std::regex(R"(walk 0 sends (\d+) requests)")))
            << log;
        const int requests = std::stoi(counted[1].str());
        EXPECT_GE(requests, 10) << log;
        // The walks after the first (LiveUser.WALKS) each came to their outcome.
        for (int walk = 1; walk <= 8; ++walk)
            EXPECT_NE(log.find("walk " + std::to_string(walk) + ": "), std::string::npos) << walk;
        const std::regex lost(R"(is lost \((\w+)\))");
        const auto losses = std::distance(std::sregex_iterator(log.begin(), log.end(), lost),
                                          std::sregex_iterator());
        EXPECT_GE(losses, requests - 8) << log;
        std::set<std::string> kinds;
        const std::regex came(R"(after (\d+) ms of the loss of /SJT/\d+/(\w+)\.sjt)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), came);
             it != std::sregex_iterator(); ++it) {
            EXPECT_LT(std::stoul((*it)[1].str()), ANSWER_WAIT_MS + 6000) << (*it)[0];
            kinds.insert((*it)[2].str());
        }
        // The events of the user's clicks and the round trips of the answers, the confirmations
        // among them.
        EXPECT_EQ(kinds.count("CtrlEvent"), 1u) << log;
        EXPECT_EQ(kinds.count("CtrlNext"), 1u) << log;
        // Each walk of a drive's row deletes the drive it made: one made twice is left over.
        if (row.starts_with("create") || row.starts_with("delete")) {
            EXPECT_TRUE(CreatedRaid1s().empty()) << "drives left over: " << CreatedRaid1s().size();
        }
    }

    int m_Rate = 41;
    // Called at each output of the client while it runs.
    std::function<void()> m_WhileRunning;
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
// loss within one answer wait of it and two of the first loss, in the session of the login.
TEST_P(LiveLostAnswerTest, LossesInARowFromTheMainWindowsInitNeverEndTheSession) {
    for (const char* mode :
         {"row-init-gone-poll-unread", "row-init-unread-poll-held", "row-init-held-poll-gone",
          "row-init-unread-poll-unread-poll-unread"}) {
        SCOPED_TRACE(mode);
        const std::string log = RunWithRateChanges(mode);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_LT(After(log, "the window works"), ANSWER_WAIT_MS + 6000) << log;
        EXPECT_LT(AfterTheFirstLoss(log), 2 * ANSWER_WAIT_MS) << log;
    }
}

// A refresh of the rate that the command line changes loses its invoke's answer, then the answer
// of the values of its round trip (and then the poll's), in pairs of ways, the request reset
// before the service had it among them: the window shows the rate set after the last loss
// within one answer wait of it, and the session goes on.
TEST_P(LiveLostAnswerTest, LossesInARowOfARefreshNeverEndTheSession) {
    for (const char* mode :
         {"row-invoke-unread-next-gone", "row-invoke-gone-next-held", "row-invoke-held-next-unread",
          "row-invoke-unread-next-reset", "row-invoke-reset-next-held-poll-unread"}) {
        SCOPED_TRACE(mode);
        const std::string log = RunWithRateChanges(mode);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_LT(After(log, "the window works"), ANSWER_WAIT_MS + 6000) << log;
    }
}

// The create wizard's confirmation box is open, and the user presses Create on the wizard behind
// it, which the box keeps from the user: the click is not served (no second box), and once the
// user answers the box, one drive is made, with no error box.
TEST_P(LiveLostAnswerTest, AClickBehindAnOpenBoxChangesNothing) {
    std::string log;
    const int exit = RunClient("behind", log);
    if (exit == 77)
        GTEST_SKIP() << log;
    EXPECT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_EQ(log.find("crashed"), std::string::npos) << log;
    EXPECT_NE(log.find("after the click behind the box: 1 boxes"), std::string::npos) << log;
    EXPECT_EQ(CreatedRaid1s().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveLostAnswerTest,
                         ::testing::Values(LAYOUT{"below-adapter", true}), LayoutName);

// The user walks through a dialog the GUI asks in again and again (LiveUser.TableWalks): the
// first adapter's Settings tab's Edit with its write-access question, a rate typed, OK and
// Apply; File, Logout, Yes and a login again; the create wizard with its write-access question
// and its confirmation; the delete of a drive with its write-access question and its typed one.
// The first walk counts its control requests, and the walks after it lose each of them once (the
// clicks' events, the confirmations of answers and the values of round trips among them), reset
// before the service has them, or in the other three ways in turn; the user answers every box in
// front and does a click again that nothing answered. Every step a loss held up comes within one
// answer wait of the loss, and each walk to its outcome (the rate shown, the main window after
// one login window, the one new drive in the tree, the drive gone from it), the action having
// run once: a box shown twice or two at once, an error box, a crash or a login window the walk
// did not ask for fail the run, and so does a drive left over at the end. Each row is a test of
// its own, so that CTest runs them side by side.
using LiveLostRequestTest = LiveLostAnswerTest;

TEST_P(LiveLostRequestTest, EachRequestOfADialogLostInTurnRunsItsActionOnceAndKeepsTheSession) {
    WalkTheTable();
}

INSTANTIATE_TEST_SUITE_P(Walks, LiveLostRequestTest,
                         ::testing::Values(LAYOUT{"below-adapter", true, "edit-reset"},
                                           LAYOUT{"below-adapter", true, "edit-others"},
                                           LAYOUT{"below-adapter", true, "logout-reset"},
                                           LAYOUT{"below-adapter", true, "logout-others"},
                                           LAYOUT{"below-adapter", true, "create-reset"},
                                           LAYOUT{"below-adapter", true, "create-others"},
                                           LAYOUT{"below-adapter", true, "delete-reset"},
                                           LAYOUT{"below-adapter", true, "delete-others"}),
                         RowName);

// The service is slow to take up a request whose connection went right after it: it takes each
// such control request up only once the client's next control request has been answered, or
// after two seconds when none comes. The client whose connection went gives the request up only
// after its read time-out, long after the service had it, and sends nothing in the meantime: the
// walks come to their outcomes as above, each click served in the order the user made it. A
// client that went on at once would have its next click served first (the Add of a disk before
// the RAID level chosen, values of a round trip taken for those of a later one), and the walk
// would come to another outcome.
using LiveOvertakenRequestTest = LiveLostAnswerTest;

namespace overtaken {
// The control requests that came, and the answers that went.
std::atomic<int> arrived{0};
std::atomic<int> answered{0};
// The requests held.
std::atomic<int> held{0};

void Arriving(int, DP::CDLL_HttpReq& request) {
    const int arrival = ++arrived;
    // The connection's end follows the request's last byte at once.
    for (int tries = 0; tries < 50 && !request.ClientGone(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!request.ClientGone())
        return;
    ++held;
    // Held until a control request after it has come and been answered: the client went on.
    const int answers = answered.load();
    for (int slice = 0; slice < 200; ++slice) {
        if (arrived.load() > arrival && answered.load() > answers)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Answered(int) {
    ++answered;
}
} // namespace overtaken

TEST_P(LiveOvertakenRequestTest, AGoneRequestIsServedBeforeTheClientsNextOne) {
    using ARRIVING = void (*)(void (*)(int, DP::CDLL_HttpReq&));
    using ANSWERED = void (*)(void (*)(int));
    ARRIVING arriving = nullptr;
    ANSWERED answered = nullptr;
    overtaken::held = 0;
    // The terminal is loaded with the client's first session, before its login window's requests.
    m_WhileRunning = [&] {
        if (arriving)
            return;
        arriving =
            reinterpret_cast<ARRIVING>(LoadedSymbol("vqterm.so", "SjtSetControlArrivingSeam"));
        answered =
            reinterpret_cast<ANSWERED>(LoadedSymbol("vqterm.so", "SjtSetControlAnsweredSeam"));
        if (!arriving || !answered) {
            arriving = nullptr;
            return;
        }
        answered(&overtaken::Answered);
        arriving(&overtaken::Arriving);
    };
    WalkTheTable();
    m_WhileRunning = nullptr;
    if (arriving) {
        arriving(nullptr);
        answered(nullptr);
    }
    if (!m_Skipped) {
        EXPECT_GT(overtaken::held.load(), 0) << "no request of a client gone was held";
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, LiveOvertakenRequestTest,
                         ::testing::Values(LAYOUT{"below-adapter", true, "create-others"},
                                           LAYOUT{"below-adapter", true, "delete-others"}),
                         RowName);

} // namespace
} // namespace DpTests
