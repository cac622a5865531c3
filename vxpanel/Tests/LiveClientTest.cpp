// The GUI as a person uses it: the reference client, live on real Swing under a virtual X server,
// reaches the service over HTTPS on the service port, logs in through the login window (PAM under
// pam_wrapper, a member of the RAID administrators' group), walks the tree, opens the first
// adapter's tabs and builds a RAID-1 with the create wizard of the Actions menu. Every node of the
// tree shows its image, served from the installation's web folder, in the main window, and the
// fixture's failed disk and degraded logical drive show other images than healthy ones. The
// simulator's state must then hold the RAID-1 on two disks. Every script the service sends runs in
// the client; any that fails fails the test. Both layouts of the tree run: logical drives below
// their arrays (the simulator's own) and below their adapter. The screenshots of the main window
// and of the wizard stay in the build tree, named in the test's log. A create the adapter refuses,
// at its execution or at its check, is shown to the user in the error box with the adapter's
// reason, and leaves no drive behind. More long polls than the dispatcher's pool has threads leave
// the command line and a hand-shake their threads. A crowd of scripted sessions beside the command
// line is the benchmark of scripts/bench/gui-crowd.sh.
#include "GuiSessionFixture.h"
#include "ShellProgram.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxIniFile.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>

namespace DpTests {
namespace {

struct LAYOUT {
    const char* name;
    bool belowAdapter;
};

// The layout's name in the test's name and log, which CTest lists.
void PrintTo(const LAYOUT& layout, std::ostream* out) {
    *out << layout.name;
}

const auto LAYOUTS =
    ::testing::Values(LAYOUT{"below-arrays", false}, LAYOUT{"below-adapter", true});

std::string LayoutName(const ::testing::TestParamInfo<LAYOUT>& layout) {
    return layout.param.belowAdapter ? "BelowAdapter" : "BelowArrays";
}

class LiveClientTest : public GuiSessionTest, public ::testing::WithParamInterface<LAYOUT> {
protected:
    std::string State() const override {
        return GetParam().belowAdapter ? GuiSessionTest::State()
                                       : CoreTestsText(PLGTEST_FIXTURES "/rich.json");
    }

    static std::string CoreTestsText(const char* path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The command line reaches the service through the same port.
    void MoreSettings(std::string& modules, std::string& keys,
                      std::string& sections) const override {
        modules += ",vxverbs";
        keys += "Port=" + std::to_string(m_Service.Port()) + "\n";
        sections += ModuleSection("vxverbs", "vxverbs", 278, 0);
    }

    void SetUp() override {
        // The wrappers are loaded in this process already; the client and its tools need none.
        ::unsetenv("LD_PRELOAD");
        GuiSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        TLX::INI_Files::CIniFile ini;
        ini.Read(m_Root / "bin" / "vxloader.ini", 2000);
        std::string certificate;
        ini["vxloader"]["SslCA"].GetValue(certificate, "");
        ASSERT_FALSE(certificate.empty());
        std::replace(certificate.begin(), certificate.end(), '|', '\n');
        std::ofstream((m_Root / "trusted.pem").string()) << certificate;
        HubShellTests::InstallShell(m_Root);
        InstallWebFolder();
        // The service port: every connection goes to the dispatcher, as the service host hands
        // them over.
        m_Acceptor = std::thread([this] {
            while (!m_Stop) {
                const int accepted = m_Service.Accept(20);
                if (accepted >= 0)
                    m_pDispatcher->NewConnection(accepted);
            }
        });
    }

    void TearDown() override {
        m_Stop = true;
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        GuiSessionTest::TearDown();
    }

    // Runs the live client to its end (mode: empty, or "refused" when the adapter refuses the
    // wizard's create, "taken" when the test takes a disk of the layout before Create) into log
    // and returns its exit code, 77 when it cannot run here; seen has the log after each output.
    int RunClient(const std::string& mode, std::string& log,
                  const std::function<void(const std::string&)>& seen = {}) {
        const fs::path output = fs::path(VX_LIVE_CLIENT_OUTPUT);
        fs::create_directories(output);
        const fs::path password = m_Root / "password";
        std::ofstream(password.string()) << "alice-secret\n";
        ::chmod(password.c_str(), 0600);
        TLXX::Platform::CCommandLine command;
        command.m_MergeStandardError = true;
        const std::string name = GetParam().name + std::string(mode.empty() ? "" : "-") + mode;
        command.m_Arguments = {VX_LIVE_CLIENT_SCRIPT,
                               VX_REFERENCE_CLIENT,
                               output.string(),
                               "https://localhost:" + std::to_string(m_Service.Port()),
                               (m_Root / "trusted.pem").string(),
                               "alice",
                               password.string(),
                               name};
        if (!mode.empty())
            command.m_Arguments.push_back(mode);
        int exit = -1;
        // The bound only ends a client that hangs.
        EXPECT_TRUE(TLXX::Platform::RunProgram(
            "bash", command, std::chrono::minutes(5),
            [&](const char* data, size_t size) {
                log.append(data, size);
                if (seen)
                    seen(log);
            },
            exit));
        std::cout << log << std::endl;
        if (exit == 0) {
            for (const char* shot : {"-main-window.png", "-create-wizard.png"})
                EXPECT_TRUE(fs::exists(output / (name + shot))) << shot;
        }
        return exit;
    }

    // The pairs of drives of the RAID-1s the simulator keeps beside the fixture's own ("System").
    std::vector<std::string> CreatedRaid1s() const {
        const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
        const std::regex raid1(
            R"re("name": "([^"]*)",\s*"level": "VAL_RAID1"[^}]*"drives": \[\s*(\d+),\s*(\d+)\s*\])re");
        std::vector<std::string> created;
        for (auto it = std::sregex_iterator(state.begin(), state.end(), raid1);
             it != std::sregex_iterator(); ++it)
            if ((*it)[1] != "System")
                created.push_back((*it)[2].str() + "," + (*it)[3].str());
        return created;
    }

    CLoopbackListener m_Service{"127.0.0.1", 64};
    std::atomic<bool> m_Stop{false};
    std::thread m_Acceptor;
};

TEST_P(LiveClientTest, LogsInWalksTheTreeAndCreatesARaid1WithTheWizard) {
    std::string log;
    const int exit = RunClient("", log);
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    // The simulator keeps a new RAID-1 beside the fixture's own ("System"), on the two disks of
    // the first adapter with room (Disk 5 has none).
    const std::vector<std::string> created = CreatedRaid1s();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], "16,17");
    // The command line lists it with the fixture's drives.
    const HubShellTests::RUN_RESULT listed = HubShellTests::RunShell(m_Root, {"-l", "all"});
    EXPECT_EQ(listed.Code, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("Logical drive 2, 'LogicalDrive_2', RAID-1"), std::string::npos)
        << listed.Output;
}

// The adapter refuses the create the wizard runs, busy as a controller is with a task of its own:
// the user sees the refusal in an error box with the operation and the adapter's reason, the
// wizard closes, and neither the simulator nor the command line has a new drive.
class LiveClientRefusalTest : public LiveClientTest {
protected:
    std::string State() const override {
        std::string state = LiveClientTest::State();
        const std::string none = "\"failures\": []";
        state.replace(state.find(none), none.size(),
                      R"("failures": [{"command": 10, "operation": "OP_CREATE_LOGICAL_DRIVE",
                                       "result": "ERR_ADAPTER_BUSY", "count": -1}])");
        return state;
    }
};

TEST_P(LiveClientRefusalTest, ShowsTheAdaptersRefusalOfTheWizardsCreate) {
    std::string log;
    const int exit = RunClient("refused", log);
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    const std::regex shown(
        R"(refusal shown: Execution error: \[Action, Create logical drive[^,]*, )"
        R"(Adapter busy\., Error, OK\])");
    EXPECT_TRUE(std::regex_search(log, shown)) << log;

    EXPECT_TRUE(CreatedRaid1s().empty());
    const HubShellTests::RUN_RESULT listed = HubShellTests::RunShell(m_Root, {"-l", "all"});
    EXPECT_EQ(listed.Code, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("Logical drive 1, "), std::string::npos) << listed.Output;
    EXPECT_EQ(listed.Output.find("Logical drive 2"), std::string::npos) << listed.Output;
}

// The layout's second disk becomes a global hot spare through the command line while the user is
// about to press Create: the adapter refuses the create at its check, the user is shown why and
// the wizard stays open until Cancel; nothing is created.
TEST_P(LiveClientTest, ShowsTheRefusalOfADiskTakenBeforeCreateAndKeepsTheWizardOpen) {
    const std::regex waits(R"(the user waits for Disk 7 to be taken: (\S+)\n)");
    bool taken = false;
    std::string log;
    const int exit = RunClient("taken", log, [&](const std::string& text) {
        std::smatch found;
        if (taken || !std::regex_search(text, found, waits))
            return;
        taken = true;
        const HubShellTests::RUN_RESULT spare =
            HubShellTests::RunShell(m_Root, {"-e", "64/17", "create_global_hot_spare", "-quiet"});
        EXPECT_EQ(spare.Code, 0) << spare.Output;
        std::ofstream(found[1].str()) << "taken\n";
    });
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_TRUE(taken);
    EXPECT_NE(log.find("refusal shown: Execution error: [Action, Create logical drive..., Disk not "
                       "available., Error, OK]"),
              std::string::npos);
    EXPECT_TRUE(CreatedRaid1s().empty());
    const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
    EXPECT_TRUE(std::regex_search(state, std::regex(R"re("id": 17,[^}]*"hotSpare": "global")re")))
        << state;
    const HubShellTests::RUN_RESULT listed = HubShellTests::RunShell(m_Root, {"-l", "all"});
    EXPECT_EQ(listed.Code, 0) << listed.Output;
    EXPECT_EQ(listed.Output.find("Logical drive 2"), std::string::npos) << listed.Output;
}

// A team at work: many GUI sessions (the scripted client, each with its long poll outstanding
// and every invoke answered at once, as the Java client keeps them) are logged in while a disk
// changes again and again; beside them the command line lists the system and shows the create
// help of an adapter, and a client makes a fresh TLS hand-shake, each once a second. Every probe
// must answer and every session must see every change; the times are printed for the benchmark.
class CrowdTest : public LiveClientTest {
protected:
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
            const HubShellTests::RUN_RESULT run = HubShellTests::RunShell(m_Root, words);
            ok = run.Code == 0 && !run.Output.empty();
            if (!ok)
                std::cout << "vxshell " << what << " (" << run.Code << "):\n" << run.Output;
        }
        return {what,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count(),
                ok};
    }
};

// More long polls of GUI sessions than the dispatcher's pool runs threads (61), each on a new
// connection as a client opens them: while every one of them waits, the command line lists the
// system and a client makes a fresh TLS hand-shake. The polls answer after 12 s of the
// dispatcher's clock; the command line's connection must not wait for one of them to end.
TEST_P(CrowdTest, TheCommandLineAnswersWhileMoreLongPollsWaitThanThePoolHasThreads) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body.substr(0, 400);
    constexpr int POLLS = 70;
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
}

// Run by scripts/bench/gui-crowd.sh (VX_CROWD_SESSIONS sessions, default 50, and as many rounds of
// changes as VX_CROWD_ROUNDS, default 4): its logins and rounds take minutes, too long for the
// tests that take turns with pam_wrapper, and its figures are a benchmark's.
TEST_P(CrowdTest, DISABLED_TheCommandLineAndEveryRefreshBesideASessionCrowd) {
    auto setClock = reinterpret_cast<void (*)(MPX::CRunClock*)>(
        LoadedSymbol("vxcore.so", "_ZN3MPX14SetClientClockEPNS_9CRunClockE"));
    ASSERT_NE(setClock, nullptr);
    static CNoSleepClock clock;
    setClock(&clock);
    const char* setting = std::getenv("VX_CROWD_SESSIONS");
    const int count = setting ? std::atoi(setting) : 50;
    const char* roundSetting = std::getenv("VX_CROWD_ROUNDS");
    const int rounds = roundSetting ? std::atoi(roundSetting) : 4;

    std::mutex lock;
    std::condition_variable seen;
    int round = -1;
    std::chrono::steady_clock::time_point start;
    std::vector<int> seenRound(static_cast<size_t>(count), -1);
    int seenCount = 0;
    std::vector<double> refreshes;
    std::vector<std::unique_ptr<GUI_CLIENT>> clients;
    std::vector<std::unique_ptr<POLLER>> pollers;
    std::vector<POLLER*> running;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<GUI_CLIENT>());
        REPLY init;
        const int id = LogIn(*clients.back(), init);
        if (id <= 0) {
            StopPolling(running);
            FAIL() << "login " << i << ": " << init.body.substr(0, 400);
        }
        pollers.push_back(std::make_unique<POLLER>());
        running.push_back(pollers.back().get());
        StartPolling(*pollers.back(), *clients.back(), id, [&, i](const REPLY& invoke) {
            if (invoke.scripts.find("setUserObject(\"Disk 0\")") == std::string::npos)
                return;
            std::lock_guard<std::mutex> guard(lock);
            if (round < 0 || seenRound[static_cast<size_t>(i)] == round)
                return;
            seenRound[static_cast<size_t>(i)] = round;
            ++seenCount;
            refreshes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            seen.notify_all();
        });
    }

    // The probes run once a second from now on, beside the changes.
    std::atomic<bool> probing{true};
    std::atomic<int> probeRounds{0};
    std::vector<PROBE> probes;
    std::mutex probeLock;
    std::condition_variable probeStop;
    std::thread prober([&] {
        while (probing) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            for (const char* what : {"-l", "-? create 64/2", "tls"}) {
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
    release(&admin);
    setClock(nullptr);

    double slowestRefresh = 0;
    for (double ms : refreshes)
        slowestRefresh = std::max(slowestRefresh, ms);
    std::cout << "sessions=" << count << " refreshes=" << refreshes.size()
              << " slowest_refresh_ms=" << slowestRefresh << std::endl;
    for (double ms : refreshes)
        std::cout << "refresh " << ms << std::endl;
    for (const PROBE& probe : probes) {
        std::string what = probe.what;
        std::erase(what, ' ');
        std::cout << "probe " << what << " " << probe.ms << " ms" << (probe.ok ? "" : " FAILED")
                  << std::endl;
        EXPECT_TRUE(probe.ok) << probe.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrowdTest, ::testing::Values(LAYOUT{"below-arrays", false}),
                         LayoutName);

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientTest, LAYOUTS, LayoutName);

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientRefusalTest, LAYOUTS, LayoutName);

} // namespace
} // namespace DpTests
