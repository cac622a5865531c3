// A team at work beside the command line: scripted GUI sessions (each with its long poll
// outstanding and every invoke answered at once, as the Java client keeps them) against the
// service that the live client reaches, with `vxshell` and a fresh TLS hand-shake timed beside
// them. More long polls than the dispatcher's pool has threads leave the command line and a
// hand-shake their threads; fifty sessions see every change of a disk within 2 s while the command
// line and a hand-shake answer within 2 s. The crowd is also the benchmark of
// scripts/bench/gui-crowd.sh. The program runs in a network namespace and a /tmp of its own, where
// no other program's pam_wrapper folder can meet its own, so it need not take turns with the other
// wrapped tests.
#include "LiveClientFixture.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace DpTests {
namespace {

// A team at work: many GUI sessions (the scripted client, each with its long poll outstanding
// and every invoke answered at once, as the Java client keeps them) log in and look at the first
// adapter while a disk changes again and again; beside them the command line lists the system, sets
// an adapter's rebuild rate and shows its create help, and a client makes a fresh TLS hand-shake,
// each once a second. Every probe must answer and every session must see every change; the times
// are printed for the benchmark.
class CrowdTest : public LiveClientTest {
protected:
    // Logins that run at once: within the terminal's bound of login windows of one address.
    static constexpr int LOGINS_AT_ONCE = 8;

    struct PROBE {
        std::string what;
        double ms;
        bool ok;
    };

    // One probe: its time and whether it answered as it should.
    PROBE Probe(const std::string& what) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (what == "tls") {
            TLXX::Platform::CCommandLine command;
            command.m_MergeStandardError = true;
            command.m_Arguments = {"-s",
                                   "-o",
                                   "/dev/null",
                                   "-w",
                                   "%{http_code}",
                                   "--cacert",
                                   (m_Root / "trusted.pem").string(),
                                   "https://localhost:" + std::to_string(m_Service.Port()) +
                                       "/zeltraid"};
            std::string output;
            int exit = -1;
            ok = TLXX::Platform::RunProgram(
                     "curl", command, std::chrono::seconds(30),
                     [&](const char* data, size_t size) { output.append(data, size); }, exit) &&
                 exit == 0 && !output.empty() && output != "000";
        } else {
            std::vector<std::string> words;
            std::istringstream line(what);
            for (std::string word; line >> word;)
                words.push_back(word);
            // A set changes the adapter's rebuild rate each time, between two values; it answers
            // with no text.
            const bool set = words.front() == "-s";
            if (set)
                words.push_back(m_Sets++ % 2 == 0 ? "31" : "30");
            const HubShellTests::RUN_RESULT run = HubShellTests::RunShell(m_Root, words);
            ok = run.Code == 0 && (set || !run.Output.empty());
            if (!ok)
                std::cout << "vxshell " << what << " (" << run.Code << "):\n" << run.Output;
        }
        return {what,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count(),
                ok};
    }

    // The user clicks the first adapter in the tree and its tab pane shows its first tab, as each
    // person of the team looks at the machine after the login; empty when the General tab shows
    // the adapter, or what went wrong.
    std::string WalkTree(GUI_CLIENT& c, int id) {
        const REPLY selected = SelectTopNode(c, id, "Test adapter 0");
        ScriptedClient::Object* pane = c.client.Latest("javax.swing.JTabbedPane");
        if (!selected.answered || !pane || !pane->members["getModel"])
            return "no adapter or tab pane in the main window";
        constexpr int CHANGE = 4;
        const REPLY shown =
            Control(c, id, "CtrlEvent.sjt",
                    ScriptedClient::EventBlock(CHANGE, pane->members["getModel"]->id, {}));
        if (selected.status != 200 || shown.status != 200 ||
            shown.scripts.find("TA0000001") == std::string::npos)
            return "the adapter's General tab did not show:\n" + shown.scripts.substr(0, 1500);
        return {};
    }

    // The command line's sets so far.
    int m_Sets = 0;
};

// More long polls of GUI sessions than the dispatcher's pool runs threads (61), each on a new
// connection as a client opens them: every one of them waits in the port's intake without a
// thread of its own, and meanwhile the command line lists the system and a client makes a fresh
// TLS hand-shake. The polls answer after 12 s of the dispatcher's clock; the command line's
// connection must not wait for one of them to end. Before, each poll kept a thread for its wait.
TEST_P(CrowdTest, TheCommandLineAnswersWhileMoreLongPollsWaitThanThePoolHasThreads) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body.substr(0, 400);
    const size_t waiting = m_pDispatcher->m_Intake.Count();
    const unsigned threads = ThreadsNow();
    constexpr int POLLS = 140;
    std::vector<int> polls;
    const std::string poll =
        "GET /SJT/CtrlPoll.sjt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nCookie: KOVA=" +
        c.cookie + "\r\n\r\n";
    for (int i = 0; i < POLLS; ++i) {
        const int client = m_Listener.Connect();
        ASSERT_GE(client, 0);
        polls.push_back(client);
        const int accepted = m_Listener.Accept();
        ASSERT_GE(accepted, 0);
        ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        ASSERT_EQ(::send(client, poll.data(), poll.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(poll.size()));
    }
    const auto answered = [&] {
        int count = 0;
        char byte;
        for (int client : polls)
            if (::recv(client, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0)
                ++count;
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() >= waiting + POLLS; }))
        << "polls waiting in the intake: " << m_pDispatcher->m_Intake.Count() - waiting;
    EXPECT_LT(ThreadsNow(), threads + POLLS / 2) << "threads beside " << POLLS << " polls";
    for (const char* what : {"-l", "tls"}) {
        const PROBE probe = Probe(what);
        EXPECT_TRUE(probe.ok) << what;
        EXPECT_EQ(answered(), 0) << what << " answered after " << probe.ms
                                 << " ms, behind a long poll";
    }
    // The polls end with the clock moved past their wait.
    while (answered() != POLLS) {
        DP::CClock::Advance(13);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int client : polls)
        ::close(client);
    // Logged out, the session gives its instance of the core back before the service stops.
    EXPECT_TRUE(Request(c, "/SJT/" + std::to_string(id) + "/CtrlClosed.sjt").answered);
}

// How many times slower the sanitizers' build is taken to be.
#ifdef __SANITIZE_ADDRESS__
constexpr double SANITIZED_SLOWDOWN = 4;
#else
constexpr double SANITIZED_SLOWDOWN = 1;
#endif

// VX_CROWD_SESSIONS sessions (default 50) and as many rounds of changes as VX_CROWD_ROUNDS (default
// 4); every probe and every session's view of a change within VX_CROWD_BOUND_MS (default 2000, 0
// for none: scripts/bench/gui-crowd.sh compares the figures with the target itself). The
// sanitizers' build, which CI runs beside its other tests, runs the sessions and the service
// several times slower: its default bound is four times the target, which still finds a refresh
// or a command that waits for another session's script (12 s). The core's pause before each GUI
// login beyond the 15th is left out, as it spreads real logins out over minutes.
TEST_P(CrowdTest, TheCommandLineAndEveryRefreshBesideASessionCrowd) {
    auto setClock = reinterpret_cast<void (*)(MPX::CRunClock*)>(
        LoadedSymbol("vxcore.so", "_ZN3MPX14SetClientClockEPNS_9CRunClockE"));
    ASSERT_NE(setClock, nullptr);
    static CNoSleepClock clock;
    setClock(&clock);
    const char* setting = std::getenv("VX_CROWD_SESSIONS");
    const int count = setting ? std::atoi(setting) : 50;
    const char* roundSetting = std::getenv("VX_CROWD_ROUNDS");
    const int rounds = roundSetting ? std::atoi(roundSetting) : 4;
    const char* boundSetting = std::getenv("VX_CROWD_BOUND_MS");
    const double bound = boundSetting ? std::atof(boundSetting) : 2000 * SANITIZED_SLOWDOWN;
    const auto loginStart = std::chrono::steady_clock::now();

    std::mutex lock;
    std::condition_variable seen;
    int round = -1;
    std::chrono::steady_clock::time_point start;
    std::vector<int> seenRound(static_cast<size_t>(count), -1);
    int seenCount = 0;
    std::vector<double> refreshes;
    std::vector<std::unique_ptr<GUI_CLIENT>> clients;
    std::vector<std::unique_ptr<POLLER>> pollers;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<GUI_CLIENT>());
        pollers.push_back(std::make_unique<POLLER>());
    }
    std::vector<int> ids(static_cast<size_t>(count), 0);
    std::vector<POLLER*> running;
    std::mutex loginLock;
    std::mutex loginWindow;
    std::string loginFailure;
    // Several people log in at once, as a team does, their PAM logins one after the other; each
    // session polls from its login on.
    std::vector<std::thread> logins;
    for (int t = 0; t < LOGINS_AT_ONCE; ++t)
        logins.emplace_back([&, t] {
            for (int i = t; i < count; i += LOGINS_AT_ONCE) {
                const size_t n = static_cast<size_t>(i);
                REPLY init;
                const int id = LogIn(*clients[n], init, "alice", "alice-secret", &loginWindow);
                const std::string walked = id > 0 ? WalkTree(*clients[n], id) : "";
                std::lock_guard<std::mutex> guard(loginLock);
                ids[n] = id;
                if (id <= 0) {
                    // The login window's message stands at the end of its answer.
                    loginFailure =
                        "login " + std::to_string(i) + ": " +
                        clients[n]->loginScripts.substr(clients[n]->loginScripts.size() > 1500
                                                            ? clients[n]->loginScripts.size() - 1500
                                                            : 0);
                    return;
                }
                if (!walked.empty()) {
                    loginFailure = "session " + std::to_string(i) + ": " + walked;
                    return;
                }
                running.push_back(pollers[n].get());
                StartPolling(*pollers[n], *clients[n], id, [&, i](const REPLY& invoke) {
                    if (invoke.scripts.find("setUserObject(\"Disk 0\")") == std::string::npos)
                        return;
                    std::lock_guard<std::mutex> seenGuard(lock);
                    if (round < 0 || seenRound[static_cast<size_t>(i)] == round)
                        return;
                    seenRound[static_cast<size_t>(i)] = round;
                    ++seenCount;
                    refreshes.push_back(std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
                    seen.notify_all();
                });
            }
        });
    for (std::thread& login : logins)
        login.join();
    if (!loginFailure.empty()) {
        StopPolling(running);
        FAIL() << loginFailure;
    }
    std::cout << "logins_ms="
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           loginStart)
                     .count()
              << std::endl;
    // The probes run once a second from now on, beside the changes.
    std::atomic<bool> probing{true};
    std::atomic<int> probeRounds{0};
    std::vector<PROBE> probes;
    std::mutex probeLock;
    std::condition_variable probeStop;
    std::thread prober([&] {
        while (probing) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            for (const char* what : {"-l", "-s 64/2 rebuild_rate", "-? create 64/2", "tls"}) {
                PROBE probe = Probe(what);
                std::lock_guard<std::mutex> guard(probeLock);
                probes.push_back(probe);
            }
            ++probeRounds;
            std::unique_lock<std::mutex> guard(probeLock);
            probeStop.wait_until(guard, next, [&] { return !probing; });
        }
    });

    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    MPX::IMPX* admin = nullptr;
    ASSERT_EQ(create(&admin, true), PI::ERR_SUCCESS);
    admin->Initialize({"root", 311, false});
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(admin->ExecuteOperation(0x0115000000000000, access), PI::ERR_SUCCESS);
    const std::uint64_t disk = PI::MakeObjectID(PLUGIN, 10);
    TLX::Threading::CWaiter coreChanged;
    coreChanged << admin->GetHandle();
    const auto locating = [&] {
        std::vector<PI::CObject> objects;
        admin->GetTopology(objects, 0);
        for (const PI::CObject& object : objects)
            if (object.GetID() == disk) {
                bool active = false;
                const PI::CProperty* flag = object.FindProperty(PI::PROP_LOCATE_ACTIVE);
                return flag && flag->GetValue(active) == PI::ERR_SUCCESS && active;
            }
        return false;
    };
    bool complete = true;
    // The changes go on until the probes have had their rounds beside them.
    for (int r = 0; (r < rounds || probeRounds < rounds) && complete; ++r) {
        while (locating() != (r % 2 == 1))
            ASSERT_EQ(coreChanged.Wait(180000, false), 1u) << "round " << r;
        PI::COperation locate;
        locate.SetID(r % 2 == 0 ? PI::OP_LOCATE_DEVICE : PI::OP_STOP_LOCATE_DEVICE);
        {
            std::lock_guard<std::mutex> guard(lock);
            round = r;
            seenCount = 0;
            start = std::chrono::steady_clock::now();
        }
        ASSERT_EQ(admin->ExecuteOperation(disk, locate), PI::ERR_SUCCESS);
        std::unique_lock<std::mutex> guard(lock);
        complete =
            seen.wait_for(guard, std::chrono::minutes(3), [&] { return seenCount == count; });
        EXPECT_TRUE(complete) << "round " << r << ": " << seenCount << " of " << count
                              << " sessions got the change";
    }
    {
        std::lock_guard<std::mutex> guard(probeLock);
        probing = false;
    }
    probeStop.notify_all();
    prober.join();
    StopPolling(running);
    // Logged out, the sessions give their instances of the core back before the service stops.
    for (size_t i = 0; i < clients.size(); ++i)
        EXPECT_TRUE(
            Request(*clients[i], "/SJT/" + std::to_string(ids[i]) + "/CtrlClosed.sjt").answered)
            << i;
    release(&admin);
    setClock(nullptr);

    double slowestRefresh = 0;
    for (double ms : refreshes)
        slowestRefresh = std::max(slowestRefresh, ms);
    std::cout << "sessions=" << count << " refreshes=" << refreshes.size()
              << " slowest_refresh_ms=" << slowestRefresh << std::endl;
    for (double ms : refreshes)
        std::cout << "refresh " << ms << std::endl;
    if (bound > 0) {
        EXPECT_LE(slowestRefresh, bound) << "a session saw a change late";
    }
    for (const PROBE& probe : probes) {
        std::string what = probe.what;
        std::erase(what, ' ');
        std::cout << "probe " << what << " " << probe.ms << " ms" << (probe.ok ? "" : " FAILED")
                  << std::endl;
        EXPECT_TRUE(probe.ok) << probe.what;
        if (bound > 0) {
            EXPECT_LE(probe.ms, bound) << probe.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrowdTest, ::testing::Values(LAYOUT{"below-arrays", false}),
                         LayoutName);

} // namespace
} // namespace DpTests
