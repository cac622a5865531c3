// A GUI session that ends elsewhere, as the user at the live client meets it on real Swing under a
// virtual X server, over HTTPS on the service port: the service starts again under the logged-in
// client, the client is stopped (SIGSTOP, as a laptop sleeps) past the 30 s after which the
// terminal takes it as lost, the user logs out with File, Logout and Yes while the box that
// applies a changed setting is open, the answer of a logout goes. Each time the client must show
// its login window in front of the window of before: after a restart and after the sleep within
// one poll's 12 s of its return, after the lost answer within one poll's wait of the loss.
// A client stopped with requests in flight, whose answers it never reads, comes back to a live
// window or to the login window.
// The program runs in namespaces of its own (its own pam_wrapper folder), beside the wrapped tests.
#include "ChangedAccount.h"
#include "LiveClientFixture.h"

#include "DpLoginBackoff.h"

#include <future>
#include <optional>

#include <signal.h>

namespace DpTests {
namespace {

class LiveSessionEndTest : public LiveClientTest {
protected:
    // The terminal's requests too: the test waits for the line that takes the client as lost.
    std::string TraceBits() const override { return "vqterm=0x40000080\nvxpanel=0x40000003\n"; }

    // Runs the client in mode; once the user waits for the session's end, end runs with the
    // client's process (whose id it gets) stopped, unless it stops the client itself when stop is
    // false, and the client goes on. The client's log.
    std::string RunUntilTheEnd(const std::string& mode, const std::function<void(pid_t)>& end,
                               bool stop = true) {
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
            if (stop) {
                EXPECT_EQ(::kill(client, SIGSTOP), 0);
            }
            end(client);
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

    // Waits until every thread of process stands still after a SIGSTOP (at most 10 s).
    static void AwaitStopped(pid_t process) {
        const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
        for (int round = 0; round < 1000; ++round) {
            bool still = true;
            for (const auto& task : fs::directory_iterator(tasks)) {
                std::ifstream stat((task.path() / "stat").string());
                std::string line;
                std::getline(stat, line);
                const size_t name = line.rfind(')');
                if (name == std::string::npos || name + 2 >= line.size() ||
                    (line[name + 2] != 'T' && line[name + 2] != 't'))
                    still = false;
            }
            if (still)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "process " << process << " never stood still";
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
        ReleaseCoreAdmin();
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
    const std::string log = RunUntilTheEnd("restart", [this](pid_t) {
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
    const std::string log = RunUntilTheEnd("away", [this](pid_t) {
        // A request the client sent just before its stop may reach its session only after the
        // clock moved on: the clock goes on until the session has gone the lost-client time
        // without a word of its client.
        bool lost = false;
        for (int round = 0; round < 4 && !lost; ++round) {
            DP::CClock::Advance(31);
            lost = TracesShow("has lost its client");
        }
        EXPECT_TRUE(lost);
    });
    if (m_Skipped)
        GTEST_SKIP() << log;
    ExpectTheLoginWindowWithinOnePoll(log);
}

// The client is stopped (SIGSTOP, as a laptop sleeps) with requests in flight whose answers come
// while it is stopped, and which it takes for timed out once it goes on, as a client whose read
// time-out the stop outlasted (its time-out for a stop is 2 s, so that a stop of 2.5 s stands for
// a long one). Stopped 40 s of the service's clock as the service answers the invoke request of
// a refresh with its round trip, the session that waits for the values takes its
// client as lost as it does while it waits for the user, and the login window comes at the
// client's next poll; stopped with its poll in flight, whose answer asks for the refresh of the
// change made meanwhile (the first disk's locate LED started), the window shows the change at
// its first poll's end after the return.
TEST_P(LiveSessionEndTest, AClientStoppedWithRequestsInFlightComesBackLiveOrToTheLoginWindow) {
    // The terminal, loaded once the client has connected, stops the client that stopAtAnswer
    // names when a control answer is about to go to it, on the request's thread: the answer then
    // waits unread while the client is stopped.
    static std::atomic<pid_t> stopAtAnswer{0};
    static std::promise<std::chrono::steady_clock::time_point> stopped;
    struct UNSET {
        void (*set)(void (*)(int)) = nullptr;
        ~UNSET() {
            if (set)
                set(nullptr);
        }
    } unset;
    struct CASE {
        const char* what;
        bool invoke;
        const char* shown;
    };
    for (const CASE& k :
         {CASE{"its poll in flight", false, "the change"},
          CASE{"its invoke request in flight, stopped 40 s", true, "the login window"}}) {
        SCOPED_TRACE(k.what);
        stopped = std::promise<std::chrono::steady_clock::time_point>();
        const std::string log = RunUntilTheEnd(
            "stopped",
            [&](pid_t client) {
                std::chrono::steady_clock::time_point at;
                if (k.invoke) {
                    unset.set = reinterpret_cast<void (*)(void (*)(int))>(
                        LoadedSymbol("vqterm.so", "SjtSetControlAnsweringSeam"));
                    ASSERT_NE(unset.set, nullptr);
                    unset.set([](int) {
                        if (const pid_t stop = stopAtAnswer.exchange(0); stop != 0) {
                            ::kill(stop, SIGSTOP);
                            AwaitStopped(stop);
                            stopped.set_value(std::chrono::steady_clock::now());
                        }
                    });
                    std::future<std::chrono::steady_clock::time_point> stop = stopped.get_future();
                    stopAtAnswer = client;
                    LocateFirstDisk(true);
                    ASSERT_EQ(stop.wait_for(std::chrono::minutes(1)), std::future_status::ready);
                    at = stop.get();
                    for (int second = 0; second < 40; ++second) {
                        DP::CClock::Advance(1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    EXPECT_TRUE(TracesShow("has lost its client"));
                } else {
                    AwaitStopped(client);
                    at = std::chrono::steady_clock::now();
                    // The poll that waits answers while the client is stopped (one that had
                    // just ended leaves what the change asks for to the client's next poll).
                    const size_t polls = TraceCount("...then make an update");
                    LocateFirstDisk(true);
                    TracesShow("...then make an update", polls + 1);
                }
                std::this_thread::sleep_until(at + std::chrono::milliseconds(2500));
            },
            !k.invoke);
        if (m_Skipped)
            GTEST_SKIP() << log;
        EXPECT_NE(log.find("timed out: "), std::string::npos) << log;
        std::smatch came;
        ASSERT_TRUE(
            std::regex_search(log, came, std::regex(R"(after the stop: (.*) after (\d+) ms)")))
            << log;
        EXPECT_EQ(came[1].str(), k.shown) << log;
        // Within the first poll's 12 s after the return, and the refresh it asks for.
        EXPECT_LT(std::stoul(came[2].str()), 24000u) << log;
        LocateFirstDisk(false);
    }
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

// The user logs out with File, Logout and Yes, and the answer of the close, which carries the
// login window, goes: the client closes the connection once the whole answer has come without
// running it, or right after its request, or keeps it open with the whole answer come over the
// next poll after the login window and then closes it. The client shows one login window in front
// all the same, one poll's wait after the loss at most, with the time it takes to build it, and
// still one after the held answer's close.
TEST_P(LiveSessionEndTest, ALogoutWhoseAnswerIsLostEndsInTheLoginWindowWithinOnePoll) {
    for (const char* mode : {"logout-unread", "logout-gone", "logout-held"}) {
        SCOPED_TRACE(mode);
        std::string log;
        const int exit = RunClient(mode, log);
        if (exit == 77)
            GTEST_SKIP() << log;
        ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
        EXPECT_NE(log.find("the answer of the close of session"), std::string::npos) << log;
        EXPECT_NE(log.find("seen: the login window in front"), std::string::npos) << log;
        std::smatch came;
        ASSERT_TRUE(
            std::regex_search(log, came, std::regex(R"(the login window came after (\d+) ms)")))
            << log;
        EXPECT_LT(std::stoul(came[1].str()), 12000u + 6000u) << log;
        if (std::string(mode) == "logout-held") {
            EXPECT_NE(log.find("one login window at a poll after the held answer's close"),
                      std::string::npos)
                << log;
        }
    }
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

// A hundred logins with the right password, each soon after a start of the service: the test
// starts the service again under the logged-in client, whose first poll brings a new login
// window, and the user logs in through it at once. Every login lets the user in.
TEST_P(LiveSessionEndTest, AHundredLoginsEachSoonAfterAStartAreAllLetIn) {
    const std::regex waits(R"(the user waits for the service to start again: (\S+)\n)");
    size_t restarted = 0;
    std::string log;
    const int exit = RunClient("logins-100", log, [&](const std::string& text) {
        std::vector<std::string> files;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), waits);
             it != std::sregex_iterator(); ++it)
            files.push_back((*it)[1].str());
        for (; restarted < files.size(); ++restarted) {
            StopTheService();
            {
                std::lock_guard<std::mutex> lock(m_DispatcherLock);
                ASSERT_EQ(Start(), 1u);
                // As the restart above: the core has read its plugins once (a few tenths of a
                // second) before the client's poll reaches the service.
                ASSERT_TRUE(PollUntil([&] {
                    auto* core =
                        static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
                    return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
                }));
            }
            std::ofstream(files[restarted] + ".new") << "started\n";
            fs::rename(files[restarted] + ".new", files[restarted]);
        }
    });
    if (exit == 77)
        GTEST_SKIP() << log;
    EXPECT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_EQ(restarted, 99u);
    EXPECT_NE(log.find("logins refused: 0 of 100"), std::string::npos) << log;
}

// A login with the right password that the service refuses for another cause than the password:
// the user is told that cause, never "a wrong username or password", and once the cause has gone
// the same password lets the user in. The causes: the caller held back after repeated failures
// with that name elsewhere (the command line's, REST's), its group's seats of logins in flight
// all taken by its other logins, and the system's login service failing (the accounts behind
// PAM out of reach for a moment, as a directory is in a start's first seconds). Logins the system
// could not check hold nobody back: three command-line logins with the right password while PAM
// fails leave the user's next login free, and each of them is told that the system could not check
// it, where the command line said "Login failed.". While the user reads the box, the window holds
// no thread, as while the user types.
TEST_P(LiveSessionEndTest, ARightPasswordRefusedForAnotherCauseIsToldThatCause) {
    const std::string caller = "uid " + std::to_string(::geteuid());
    std::vector<std::unique_ptr<DP::CLoginSeats::Seat>> seats;
    fs::path service, away;
    struct CASE {
        const char* cause;
        std::function<void()> set;
        std::function<void()> mend;
        const char* told;
    };
    const CASE cases[] = {
        {"held back",
         [&] {
             // Nine failures of alice from this caller: a hold of a minute.
             for (int failure = 0; failure < 9; ++failure)
                 DP::LoginBackoff().failed(caller, "alice");
         },
         [&] { DP::LoginBackoff().succeeded(caller, "alice"); }, "are held back for"},
        {"seats taken",
         [&] {
             while (seats.size() < DP::CLoginSeats::PER_GROUP)
                 seats.push_back(std::make_unique<DP::CLoginSeats::Seat>(DP::LoginSeats(), caller));
             for (const auto& seat : seats)
                 ASSERT_TRUE(seat->taken());
         },
         [&] { seats.clear(); }, "Too many logins from your computer are in progress"},
        {"PAM failing",
         [&] {
             service = std::getenv("PAM_MATRIX_PASSWD");
             away = service.string() + ".away";
             fs::rename(service, away);
             // Each is told that the system could not check it, never that it failed.
             for (int login = 0; login < 3; ++login) {
                 const auto shell =
                     HubShellTests::RunShell(m_Root, {"-u", "alice", "-p", "alice-secret", "-l"});
                 EXPECT_NE(shell.Code, 0);
                 EXPECT_NE(shell.Output.find("The system could not check the login"),
                           std::string::npos)
                     << shell.Output;
                 EXPECT_EQ(shell.Output.find("Login failed."), std::string::npos) << shell.Output;
             }
         },
         [&] { fs::rename(away, service); }, "could not check the login"},
    };
    const std::regex refusing(R"(the user waits for the cause of a refusal: (\S+)\n)");
    const std::regex reading(R"(the user waits for the refusal's box to be read: (\S+)\n)");
    const std::regex mended(R"(the user waits for the cause to go: (\S+)\n)");
    // The terminal's module is loaded once the client has connected.
    const auto parked = [&] {
        const auto count =
            reinterpret_cast<unsigned (*)()>(LoadedSymbol("vqterm.so", "SjtParkedSessions"));
        EXPECT_NE(count, nullptr);
        return count ? count() : 0u;
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.cause);
        bool set = false, read = false, gone = false;
        unsigned typing = 0;
        std::string log;
        const int exit = RunClient("refusal", log, [&](const std::string& text) {
            std::smatch file;
            if (!set && std::regex_search(text, file, refusing)) {
                set = true;
                // The shown window waits for the person without a thread (a window a logout of
                // the case before left may wait beside it).
                for (int round = 0; round < 200 && parked() == 0; ++round)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                typing = parked();
                EXPECT_GE(typing, 1u);
                c.set();
                std::ofstream(file[1].str()) << "set\n";
            }
            if (!read && std::regex_search(text, file, reading)) {
                read = true;
                // While the person reads the box, the window waits for its client without a
                // thread, as it did while the person typed.
                for (int round = 0; round < 200 && parked() < typing; ++round)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_GE(parked(), typing) << "the login window showing its box";
                std::ofstream(file[1].str()) << "read\n";
            }
            if (!gone && std::regex_search(text, file, mended)) {
                gone = true;
                c.mend();
                std::ofstream(file[1].str()) << "gone\n";
            }
        });
        if (!gone && set)
            c.mend();
        if (exit == 77)
            GTEST_SKIP() << log;
        EXPECT_EQ(exit, 0) << "the live client failed (its log is above)";
        std::smatch told;
        ASSERT_TRUE(std::regex_search(log, told, std::regex("the refusal: (.*)\n"))) << log;
        EXPECT_NE(told[1].str().find(c.told), std::string::npos) << told[1].str();
        EXPECT_EQ(told[1].str().find("wrong username or password"), std::string::npos)
            << told[1].str();
        EXPECT_TRUE(read) << log;
        EXPECT_TRUE(gone) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveSessionEndTest,
                         ::testing::Values(LAYOUT{"below-adapter", true}), LayoutName);

} // namespace
} // namespace DpTests
