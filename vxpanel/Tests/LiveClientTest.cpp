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
// reason, and leaves no drive behind.
#include "GuiSessionFixture.h"
#include "ShellProgram.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxIniFile.h"

#include <algorithm>
#include <functional>
#include <iostream>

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

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientTest, LAYOUTS, LayoutName);

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientRefusalTest, LAYOUTS, LayoutName);

} // namespace
} // namespace DpTests
