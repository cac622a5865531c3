// The GUI as a person uses it: the reference client, live on real Swing under a virtual X server,
// reaches the service over HTTPS on the service port, logs in through the login window (PAM under
// pam_wrapper, a member of the RAID administrators' group), walks the tree, opens the first
// adapter's tabs and builds a RAID-1 with the create wizard of the Actions menu. Every node of the
// tree shows its image, served from the installation's web folder, in the main window, and the
// fixture's failed disk and degraded logical drive show other images than healthy ones. The
// simulator's state must then hold the RAID-1 on two disks. Every script the service sends runs in
// the client; any that fails fails the test. Both layouts of the tree run: logical drives below
// their arrays (the simulator's own) and below their adapter. The screenshots of the main window
// and of the wizard stay in the build tree, named in the test's log. A create the adapter refuses
// is shown to the user in the error box with the adapter's reason, and leaves no drive behind; a
// disk the command line takes while the wizard is open leaves the wizard's list and layout, and
// comes back to the list when it is given back. With write access taken, an adapter that offers
// RAID-10 and whose free disks (a SATA SSD among SAS disks) reach its minimum offers Create in its
// Actions menu, as the command line creates there. The crowd of scripted sessions beside the
// command line is CrowdTest.cpp.
#include "LiveClientFixture.h"
#include "SpannedLevelsTree.h"

namespace DpTests {
namespace {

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

// The layout's second disk becomes a global hot spare through the command line while the wizard
// is open: the wizard's list no longer offers it, it leaves the layout and Create is disabled;
// given back through the command line, the disk is offered again. Nothing is created.
TEST_P(LiveClientTest, FollowsADiskTakenAndGivenBackWhileTheWizardIsOpen) {
    const std::regex taking(R"(the user waits for Disk 7 to be taken: (\S+)\n)");
    const std::regex giving(R"(the user waits for Disk 7 to be given back: (\S+)\n)");
    bool taken = false, given = false;
    std::string log;
    const int exit = RunClient("taken", log, [&](const std::string& text) {
        std::smatch found;
        if (!taken && std::regex_search(text, found, taking)) {
            taken = true;
            const HubShellTests::RUN_RESULT spare = HubShellTests::RunShell(
                m_Root, {"-e", "64/17", "create_global_hot_spare", "-quiet"});
            EXPECT_EQ(spare.Code, 0) << spare.Output;
            std::ofstream(found[1].str()) << "taken\n";
        }
        if (!given && std::regex_search(text, found, giving)) {
            given = true;
            const HubShellTests::RUN_RESULT back = HubShellTests::RunShell(
                m_Root, {"-e", "64/17", "delete_global_hot_spare", "-quiet"});
            EXPECT_EQ(back.Code, 0) << back.Output;
            std::ofstream(found[1].str()) << "given\n";
        }
    });
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_TRUE(taken);
    EXPECT_TRUE(given);
    const std::regex left(
        R"(the wizard no longer offers Disk 7: disks \[([^\]]*)\], layout (.*)\n)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, left)) << log;
    EXPECT_EQ(found[1].str().find("Disk 7"), std::string::npos) << found[1];
    EXPECT_NE(found[2].str(), "Disk 7");
    EXPECT_NE(log.find("the wizard offers Disk 7 again"), std::string::npos);
    EXPECT_TRUE(CreatedRaid1s().empty());
    const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
    EXPECT_FALSE(std::regex_search(state, std::regex(R"re("id": 17,[^}]*"hotSpare": "global")re")))
        << state;
    const HubShellTests::RUN_RESULT listed = HubShellTests::RunShell(m_Root, {"-l", "all"});
    EXPECT_EQ(listed.Code, 0) << listed.Output;
    EXPECT_EQ(listed.Output.find("Logical drive 2"), std::string::npos) << listed.Output;
}

// With write access taken, the Actions menu of an adapter whose free disks (three SAS disks and a
// SATA SSD) reach RAID-10's four offers Create, as the command line offers the adapter's five
// levels and creates a RAID-5 of 256 KB stripes on the three SAS disks.
class LiveClientSpannedLevelsTest : public LiveClientTest {
protected:
    std::string State() const override {
        return RuiTests::SpannedLevelsTree(GetParam().belowAdapter);
    }
};

TEST_P(LiveClientSpannedLevelsTest, OffersCreateWhereAFreeSsdAmongSasDisksReachesRaid10) {
    std::string log;
    const int exit = RunClient("offered", log);
    if (exit == 77)
        GTEST_SKIP() << log;
    ASSERT_EQ(exit, 0) << "the live client failed (its log is above)";
    EXPECT_NE(log.find("create entry: enabled"), std::string::npos) << "Create is greyed";

    const HubShellTests::RUN_RESULT help =
        HubShellTests::RunShell(m_Root, {"-?", "create", "64/2"});
    EXPECT_EQ(help.Code, 0) << help.Output;
    EXPECT_NE(help.Output.find("raid=(0 | 1 | 5 | 6 | 10)"), std::string::npos) << help.Output;
    const HubShellTests::RUN_RESULT created = HubShellTests::RunShell(
        m_Root, {"-c", "64/2", "raid=5", "stripe=256kb", "64/10", "64/11", "64/16"}, "Y\n");
    EXPECT_EQ(created.Code, 0) << created.Output;
    const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
    EXPECT_TRUE(std::regex_search(
        state,
        std::regex(
            R"re("level": "VAL_RAID5",\s*"stripeSize": "VAL_256K"[^}]*"drives": \[\s*10,\s*11,\s*16\s*\])re")))
        << state;
}

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientTest, LAYOUTS, LayoutName);

INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientRefusalTest, LAYOUTS, LayoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, LiveClientSpannedLevelsTest, LAYOUTS, LayoutName);

} // namespace
} // namespace DpTests
