// The create and migration wizards over a running core with the test plugin's basic fixture and
// the scripted client: a RAID-5 of three free disks built step by step with the core's checks, run
// by the core's create and seen in the plugin's state, the object database and the session's
// tree; a removed disk leaves the layout and Create disabled; a disk taken elsewhere while the
// wizard is open leaves its list and layout, and a hot spare given back joins its list; the
// migration of the RAID-1 to a RAID-5 with one more disk; the entry of the actions menu opens the
// wizard, and Cancel ends it.
#include "DialogTestSession.h"

#include "RuiGuards.h"
#include "RuiMpx.h"
#include "RuiWizard.h"

#include "PiIds.h"
#include "Sqlite3Shell.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t SYSTEM_DRIVE = PI::MakeObjectID(PLUGIN, 21);

class WizardTest : public DialogTest {
protected:
    static std::string Basic() { return CoreTests::ReadText(PLGTEST_FIXTURES "/basic.json"); }
    // The basic fixture with a healthy RAID-1, which may migrate.
    static std::string HealthyMirror() {
        std::string state = Basic();
        state.replace(state.find("\"status\": \"VAL_FAILED\""), 22,
                      "\"status\": \"VAL_OPERATIONAL\"");
        state.replace(state.find("\"status\": \"VAL_DEGRADED\""), 24,
                      "\"status\": \"VAL_OPERATIONAL\"");
        return state;
    }
    PI::CObject Object(std::uint64_t id) {
        PI::CObject* object = Session().m_Mpx.LookUp(id, true);
        EXPECT_NE(object, nullptr) << std::hex << id;
        return object ? *object : PI::CObject();
    }
    static PI::COperation OperationOf(PI::CObject& object, std::int32_t id) {
        PI::COperation* operation = RUI::GetOperation(object, id);
        EXPECT_NE(operation, nullptr) << id;
        return operation ? *operation : PI::COperation();
    }
    // The disks of the drive tree, by their local numbers.
    static std::vector<std::uint64_t> Disks(const RUI::CCtx_TabCreateWiz& wizard) {
        std::vector<std::uint64_t> disks;
        for (const auto& node : wizard.m_DriveNodes)
            disks.push_back(node.diskId & 0xFFFFFFFFFFFF);
        return disks;
    }
    static int NodeOf(const RUI::CCtx_TabCreateWiz& wizard, std::uint64_t local) {
        for (std::size_t i = 0; i < wizard.m_DriveNodes.size(); ++i)
            if ((wizard.m_DriveNodes[i].diskId & 0xFFFFFFFFFFFF) == local)
                return static_cast<int>(i);
        return -1;
    }
    // The disks of the layout, span by span.
    static std::vector<std::uint64_t> Layout(const RUI::CCtx_TabCreateWiz& wizard) {
        std::vector<std::uint64_t> disks;
        for (const PI::CContainer& span : wizard.m_Request.logicalDrive.GetContainers())
            for (const PI::CDrive& member : span.GetDrives())
                disks.push_back(member.GetID() & 0xFFFFFFFFFFFF);
        return disks;
    }
    // The user picks the entry of that index in the combo box of a page element.
    STEP Pick(RUI::CCtx_TabCreateWiz& wizard, std::uint32_t element, int index) {
        return [this, &wizard, element, index](ScriptedClient&) {
            RUI::TAB_ELEMENT* record = wizard.ElementOf(element);
            EXPECT_TRUE(record && record->component) << element;
            if (!record || !record->component)
                return std::string();
            auto* editor = static_cast<RUI::CCtx_WizTypeChoice*>(record->component);
            ClientOf(editor->m_ComboBox)->answers["getSelectedIndex"] = index;
            return ScriptedClient::EventBlock(1, editor->m_ComboBox.GetProxy()->m_JavaId,
                                              {"1001", "0"});
        };
    }
    // The user clicks a button of the wizard (its model carries the listener).
    STEP PressButton(const SJT::PJButton& button) { return Click(button.getModel()); }
    // The user selects a disk in the drive tree: the event names the node's path, which the server
    // made.
    STEP SelectDisk(RUI::CCtx_TabCreateWiz& wizard, std::uint64_t local) {
        return [this, &wizard, local](ScriptedClient& c) {
            const int node = NodeOf(wizard, local);
            EXPECT_GE(node, 0) << local;
            ScriptedClient::Object* path =
                node >= 0 ? ClientOf(wizard.m_DriveNodes[static_cast<std::size_t>(node)].path)
                          : nullptr;
            constexpr int TREE_SELECTION = 28;
            return ScriptedClient::EventBlock(
                TREE_SELECTION, ClientOf(wizard.m_DriveTree)->id,
                {"", ScriptedClient::Escape(c.Reference(path)), "", "0"});
        };
    }
    // A step that looks at the wizard, then lets the next one go.
    STEP Check(std::function<void()> check, STEP then) {
        return [check, then](ScriptedClient& c) {
            check();
            return then(c);
        };
    }
    // The session's tree holds a logical drive of that level (a refresh has brought it).
    bool SessionSeesLevel(std::int32_t level) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            Session().OnInvoke_MPXUpdate();
            Flush();
            for (const PI::CObject& object : Session().m_Mpx.Topology()) {
                if (object.GetType() != PI::OBJ_LOGICAL_DRIVE)
                    continue;
                const PI::CProperty* raid = object.FindProperty(PI::PROP_RAID_LEVEL);
                int value = 0;
                std::vector<int> choices;
                if (raid && raid->GetValue(value, choices) == PI::ERR_SUCCESS && value == level)
                    return true;
            }
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static std::string Sql(const std::string& query) {
        const auto result =
            VxStoreTest::runSqlite3((CoreTests::Root() / "vxstore.db").string(), query);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }
};

TEST_F(WizardTest, ARaid5OfThreeFreeDisksIsCreatedByTheCoreWithTheWizardsChecks) {
    Start("root", true, Basic());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    // The adapter's free disks, and RAID-0 first; the first free disk is chosen.
    EXPECT_EQ(Disks(wizard), (std::vector<std::uint64_t>{10, 11, 12, 15}));
    EXPECT_EQ(RUI::CatalogueText(wizard.SelectedLevel()->GetID()), "RAID-0");
    EXPECT_EQ(wizard.m_SelectedDriveNode, NodeOf(wizard, 10));
    ASSERT_NE(FrameTitled("Create logical drive: Test adapter 0"), nullptr) << AllScripts();

    std::vector<std::uint64_t> afterTwo;
    bool createAfterTwo = true, createAfterThree = false;
    m_Steps.push_back(Pick(wizard, RUI::WIZ_RAID_LEVEL, 2));
    m_Steps.push_back(Check(
        [&] {
            EXPECT_EQ(RUI::CatalogueText(wizard.SelectedLevel()->GetID()), "RAID-5");
            EXPECT_EQ(wizard.m_SelectedDriveNode, NodeOf(wizard, 10));
        },
        PressButton(wizard.m_ButtonAdd)));
    m_Steps.push_back(SelectDisk(wizard, 11));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(Check(
        [&] {
            afterTwo = Layout(wizard);
            createAfterTwo =
                LastCall(ClientOf(wizard.m_ButtonCreate), "setEnabled") == "setEnabled(true)";
        },
        SelectDisk(wizard, 12)));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(Check(
        [&] {
            createAfterThree =
                LastCall(ClientOf(wizard.m_ButtonCreate), "setEnabled") == "setEnabled(true)";
        },
        PressButton(wizard.m_ButtonCreate)));
    EXPECT_TRUE(wizard.ShowModal());
    Flush();
    EXPECT_EQ(afterTwo, (std::vector<std::uint64_t>{10, 11}));
    EXPECT_FALSE(createAfterTwo) << "two disks make no RAID-5";
    EXPECT_TRUE(createAfterThree);
    EXPECT_EQ(FrameTitled("Create logical drive:"), nullptr);

    // The plugin got one create of a RAID-5 on the three disks.
    const std::vector<std::string> creates =
        JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE);
    ASSERT_EQ(creates.size(), 1u) << Journal();
    EXPECT_NE(creates[0].find("RAIDLevel=\\\"" + std::to_string(PI::VAL_RAID5)), std::string::npos)
        << creates[0];
    for (int disk : {10, 11, 12})
        EXPECT_NE(creates[0].find("ID=\\\"" + std::to_string(PI::MakeObjectID(PLUGIN, disk))),
                  std::string::npos)
            << disk << creates[0];
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_TRUE(std::regex_search(
        state, std::regex(R"("level": "VAL_RAID5"[^}]*"drives": \[\s*10,\s*11,\s*12\s*\])")))
        << state;
    EXPECT_TRUE(SessionSeesLevel(PI::VAL_RAID5));
    EXPECT_EQ(Sql("SELECT RAID_LEVEL, NUMBER_OF_PDS_IN_LD FROM LogicalDrive WHERE NAME = "
                  "'LogicalDrive_1';"),
              "RAID5|3\n");
}

// The rich fixture's Disk 5 is a global hot spare, which the adapter refuses for a create: the
// wizard does not offer it.
TEST_F(WizardTest, AGlobalHotSpareIsNotAmongTheWizardsDisks) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    const std::vector<std::uint64_t> disks = Disks(wizard);
    EXPECT_FALSE(disks.empty());
    EXPECT_EQ(std::count(disks.begin(), disks.end(), 15u), 0) << ::testing::PrintToString(disks);
    m_Steps.push_back(PressButton(wizard.m_ButtonCancel));
    EXPECT_FALSE(wizard.ShowModal());
    Flush();
}

TEST_F(WizardTest, ARemovedDiskLeavesTheLayoutAndCancelRunsNothing) {
    Start("root", true, Basic());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    std::vector<std::uint64_t> added, removed;
    std::vector<PI::CDrive> segments;
    m_Steps.push_back(Pick(wizard, RUI::WIZ_RAID_LEVEL, 2));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    std::string rows, length, size;
    m_Steps.push_back(Check(
        [&] {
            added = Layout(wizard);
            rows = AllScripts();
            for (const PI::CDrive& segment : wizard.m_Request.segments)
                if (segment.GetID() == PI::MakeObjectID(PLUGIN, 10)) {
                    length = "[1]=\"" + std::to_string(segment.GetUsedSize()) + "\";";
                    size = "[2]=\"" + RUI::SegmentSizeText(segment.GetUsedSize()) + "\";";
                }
        },
        SelectDisk(wizard, 10)));
    m_Steps.push_back(Check(
        [&] {
            EXPECT_EQ(LastCall(ClientOf(wizard.m_ButtonRemove), "setEnabled"), "setEnabled(true)")
                << "the selected disk is in the layout";
        },
        PressButton(wizard.m_ButtonRemove)));
    m_Steps.push_back(Check(
        [&] {
            removed = Layout(wizard);
            segments = wizard.m_Request.segments;
        },
        PressButton(wizard.m_ButtonCancel)));
    EXPECT_FALSE(wizard.ShowModal());
    Flush();
    EXPECT_EQ(added, (std::vector<std::uint64_t>{10}));
    EXPECT_TRUE(removed.empty());
    // The free disk's segment shows its length, the size the usable size shows too.
    EXPECT_EQ(length.find("\"0\""), std::string::npos) << length;
    EXPECT_NE(rows.find(length), std::string::npos) << length << rows;
    EXPECT_NE(rows.find(size), std::string::npos) << size << rows;
    // The segment list is the adapter's again.
    ASSERT_FALSE(segments.empty());
    for (const PI::CDrive& segment : segments)
        EXPECT_EQ(segment.GetID() >> 48, PLUGIN);
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE).empty());
}

// A disk of the layout is taken while the wizard is open, as the command line or a second window
// may take it: the adapter refuses the create at its check. The user is shown why, and the wizard
// stays open with its layout for the user to change or cancel; nothing is created.
TEST_F(WizardTest, ACreateTheAdapterRefusesAtItsCheckIsShownAndTheWizardStaysOpen) {
    Start("root", true, Basic());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    const std::uint64_t taken = PI::MakeObjectID(PLUGIN, 11);
    std::string box;
    bool openAfterBox = false;
    std::vector<std::uint64_t> layoutAfterBox;
    // The tests of one program share the database, so the drives are counted before the Create.
    std::string drivesBefore;
    m_Steps.push_back(Pick(wizard, RUI::WIZ_RAID_LEVEL, 1));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(SelectDisk(wizard, 11));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(Check(
        [&] {
            PI::CObject disk = Object(taken);
            PI::COperation spare = OperationOf(disk, PI::OP_CREATE_GLOBAL_HOTSPARE);
            EXPECT_EQ(Session().m_Mpx.ExecuteOperation(taken, spare), PI::ERR_SUCCESS);
            drivesBefore = Sql("SELECT COUNT(*) FROM LogicalDrive;");
        },
        PressButton(wizard.m_ButtonCreate)));
    m_Steps.push_back([&](ScriptedClient& c) {
        box = AllScripts();
        return Answer(-2)(c);
    });
    m_Steps.push_back(Check(
        [&] {
            openAfterBox = FrameTitled("Create logical drive: Test adapter 0") != nullptr;
            layoutAfterBox = Layout(wizard);
        },
        PressButton(wizard.m_ButtonCancel)));
    EXPECT_FALSE(wizard.ShowModal());
    Flush();
    for (const char* expected :
         {"\"Execution error\"", "\"Create logical drive...\"", "\"Disk not available.\""})
        EXPECT_NE(box.find(expected), std::string::npos) << expected << box;
    EXPECT_TRUE(openAfterBox);
    EXPECT_EQ(layoutAfterBox, (std::vector<std::uint64_t>{10, 11}));
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE).empty())
        << Journal();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), drivesBefore);
}

// A disk of the layout, the one shown, is taken while the wizard is open, as the command line or a
// second window takes it: the wizard's loop takes the core's wake-up, the session refreshes, and
// the wizard follows: the disk is no longer offered, it leaves the layout, the disk shown is one
// that is still there, and Create waits for a second disk again.
TEST_F(WizardTest, ADiskTakenElsewhereLeavesTheOpenWizardsListAndLayout) {
    Start("root", true, Basic());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    const std::uint64_t taken = PI::MakeObjectID(PLUGIN, 11);
    // The client's drive tree: the texts of the root's nodes; and the layout tree's.
    const auto shownDisks = [&] {
        std::vector<std::string> texts;
        if (ScriptedClient::Object* root = ClientOf(wizard.m_DriveRoot))
            for (const ScriptedClient::Object* node : root->children)
                texts.push_back(node->text);
        return texts;
    };
    std::vector<std::uint64_t> disksBefore, disksAfter, layoutBefore, layoutAfter;
    std::vector<std::string> treeBefore, treeAfter;
    std::string takenName;
    std::uint64_t shownBefore = 0, shownAfter = 0;
    std::string createBefore, createAfter;
    std::size_t layoutNodesAfter = 0;
    Session().m_bFollowChanges = true;
    m_Steps.push_back(Pick(wizard, RUI::WIZ_RAID_LEVEL, 1));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(SelectDisk(wizard, 11));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(SelectDisk(wizard, 11));
    m_Steps.push_back(Check(
        [&] {
            disksBefore = Disks(wizard);
            layoutBefore = Layout(wizard);
            treeBefore = shownDisks();
            shownBefore =
                wizard.m_DriveNodes[static_cast<std::size_t>(wizard.m_SelectedDriveNode)].diskId &
                0xFFFFFFFFFFFF;
            createBefore = LastCall(ClientOf(wizard.m_ButtonCreate), "setEnabled");
            PI::CObject disk = Object(taken);
            RUI::GetObjectDisplayName(disk, takenName);
            PI::COperation spare = OperationOf(disk, PI::OP_CREATE_GLOBAL_HOTSPARE);
            EXPECT_EQ(Session().m_Mpx.ExecuteOperation(taken, spare), PI::ERR_SUCCESS);
            Session().m_AwaitModel = [&] { return NodeOf(wizard, 11) < 0; };
        },
        // The same level again: the user's next event changes nothing.
        Pick(wizard, RUI::WIZ_RAID_LEVEL, 1)));
    m_Steps.push_back(Check(
        [&] {
            disksAfter = Disks(wizard);
            layoutAfter = Layout(wizard);
            treeAfter = shownDisks();
            if (wizard.m_SelectedDriveNode >= 0)
                shownAfter =
                    wizard.m_DriveNodes[static_cast<std::size_t>(wizard.m_SelectedDriveNode)]
                        .diskId &
                    0xFFFFFFFFFFFF;
            createAfter = LastCall(ClientOf(wizard.m_ButtonCreate), "setEnabled");
            if (ScriptedClient::Object* root = ClientOf(wizard.m_LayoutRoot))
                layoutNodesAfter = root->children.size();
        },
        PressButton(wizard.m_ButtonCancel)));
    EXPECT_FALSE(wizard.ShowModal());
    Session().m_bFollowChanges = false;
    Session().m_pChangeWaiter = nullptr;
    Flush();
    EXPECT_EQ(disksBefore, (std::vector<std::uint64_t>{10, 11, 12, 15}));
    EXPECT_EQ(layoutBefore, (std::vector<std::uint64_t>{10, 11}));
    EXPECT_EQ(shownBefore, 11u);
    EXPECT_EQ(createBefore, "setEnabled(true)");
    EXPECT_GE(Session().m_ChangeWakeUps, 1);
    EXPECT_EQ(disksAfter, (std::vector<std::uint64_t>{10, 12, 15}));
    EXPECT_EQ(layoutAfter, (std::vector<std::uint64_t>{10}));
    EXPECT_EQ(shownAfter, 12u) << "the next disk that fits is shown";
    EXPECT_EQ(createAfter, "setEnabled(false)") << "one disk makes no RAID-1";
    // The client shows the list and the layout the wizard holds.
    ASSERT_FALSE(takenName.empty());
    EXPECT_NE(std::find(treeBefore.begin(), treeBefore.end(), takenName), treeBefore.end());
    EXPECT_EQ(treeAfter.size(), 3u) << ::testing::PrintToString(treeAfter);
    EXPECT_EQ(std::find(treeAfter.begin(), treeAfter.end(), takenName), treeAfter.end());
    EXPECT_EQ(layoutNodesAfter, 1u);
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE).empty());
}

// The rich fixture's hot spare (Disk 5) is given back while the wizard is open: the wizard
// offers it from then on, and the layout and the disk shown stay as the user left them.
TEST_F(WizardTest, AHotSpareGivenBackElsewhereJoinsTheOpenWizardsList) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    const std::uint64_t spare = PI::MakeObjectID(PLUGIN, 15);
    std::vector<std::uint64_t> disksBefore, disksAfter, layoutBefore, layoutAfter;
    int shownBefore = -1, shownAfter = -1;
    Session().m_bFollowChanges = true;
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(Check(
        [&] {
            disksBefore = Disks(wizard);
            layoutBefore = Layout(wizard);
            shownBefore = wizard.m_SelectedDriveNode;
            PI::CObject disk = Object(spare);
            PI::COperation back = OperationOf(disk, PI::OP_DELETE_GLOBAL_HOTSPARE);
            EXPECT_EQ(Session().m_Mpx.ExecuteOperation(spare, back), PI::ERR_SUCCESS);
            Session().m_AwaitModel = [&] { return NodeOf(wizard, 15) >= 0; };
        },
        Pick(wizard, RUI::WIZ_RAID_LEVEL, 0)));
    m_Steps.push_back(Check(
        [&] {
            disksAfter = Disks(wizard);
            layoutAfter = Layout(wizard);
            shownAfter = wizard.m_SelectedDriveNode;
        },
        PressButton(wizard.m_ButtonCancel)));
    EXPECT_FALSE(wizard.ShowModal());
    Session().m_bFollowChanges = false;
    Session().m_pChangeWaiter = nullptr;
    Flush();
    ASSERT_FALSE(disksBefore.empty());
    EXPECT_EQ(std::count(disksBefore.begin(), disksBefore.end(), 15u), 0);
    EXPECT_EQ(std::count(disksAfter.begin(), disksAfter.end(), 15u), 1)
        << ::testing::PrintToString(disksAfter);
    std::vector<std::uint64_t> others = disksAfter;
    others.erase(std::remove(others.begin(), others.end(), 15u), others.end());
    EXPECT_EQ(others, disksBefore);
    ASSERT_EQ(layoutBefore.size(), 1u);
    EXPECT_EQ(layoutAfter, layoutBefore);
    ASSERT_GE(shownBefore, 0);
    ASSERT_GE(shownAfter, 0);
    EXPECT_EQ(disksAfter[static_cast<std::size_t>(shownAfter)],
              disksBefore[static_cast<std::size_t>(shownBefore)]);
}

TEST_F(WizardTest, TheRaid1MigratesToARaid5WithOneMoreDisk) {
    Start("root", true, HealthyMirror());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject mirror = Object(SYSTEM_DRIVE);
    RUI::CCtx_TabMigrationWiz wizard(Session().m_ActionSession, nullptr, mirror,
                                     OperationOf(mirror, PI::OP_MIGRATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    ASSERT_NE(FrameTitled("Migrate logical drive: System"), nullptr) << AllScripts();
    // The current layout is drawn: the mirror's two disks.
    EXPECT_EQ(Layout(wizard), (std::vector<std::uint64_t>{13, 14}));
    std::vector<std::uint64_t> layout;
    m_Steps.push_back(Pick(wizard, RUI::WIZ_RAID_LEVEL, 1));
    m_Steps.push_back(SelectDisk(wizard, 10));
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back(Check([&] { layout = Layout(wizard); }, PressButton(wizard.m_ButtonCreate)));
    EXPECT_TRUE(wizard.ShowModal());
    Flush();
    EXPECT_EQ(layout, (std::vector<std::uint64_t>{13, 14, 10}));
    const std::vector<std::string> migrations =
        JournalLines("EXECUTE_OPERATION", PI::OP_MIGRATE_LOGICAL_DRIVE);
    ASSERT_EQ(migrations.size(), 1u) << Journal();
    EXPECT_EQ(migrations[0].find("\"result\":0,"), migrations[0].find("\"result\""))
        << migrations[0];
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_TRUE(std::regex_search(
        state,
        std::regex(
            R"("name": "System",\s*"level": "VAL_RAID5"[^}]*"drives": \[\s*13,\s*14,\s*10\s*\])")))
        << state;
    EXPECT_TRUE(SessionSeesLevel(PI::VAL_RAID5));
    EXPECT_EQ(Sql("SELECT RAID_LEVEL, NUMBER_OF_PDS_IN_LD FROM LogicalDrive WHERE NAME = "
                  "'System';"),
              "RAID5|3\n");
}

// The mirror's first parent is its array: the pre-check of its migration reads the levels of the
// adapter above the array.
TEST_F(WizardTest, AMigrationEntryIsEnabledForADriveBelowItsArray) {
    Start("root", true, HealthyMirror());
    ASSERT_TRUE(Session().RequestWriteAccess());
    ASSERT_NE(Object(SYSTEM_DRIVE).GetParents().front(), ADAPTER);
    PI::COperation* migrate = nullptr;
    EXPECT_EQ(RUI::CheckOperationAllowed(Session().m_Mpx, SYSTEM_DRIVE,
                                         PI::OP_MIGRATE_LOGICAL_DRIVE, true, &migrate),
              RUI::GuardResult::ALLOWED);
}

TEST_F(WizardTest, TheActionsMenuOpensTheWizardAndCancelEndsIt) {
    Start("root", true, Basic());
    ASSERT_TRUE(Session().RequestWriteAccess());
    OpenActions(ADAPTER);
    m_Steps.push_back(Choose(PI::OP_CREATE_LOGICAL_DRIVE));
    m_Steps.push_back([this](ScriptedClient& c) {
        EXPECT_NE(FrameTitled("Create logical drive: Test adapter 0"), nullptr);
        return Press("Cancel")(c);
    });
    Act();
    EXPECT_EQ(FrameTitled("Create logical drive:"), nullptr);
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE).empty());
}

} // namespace

namespace {

// A second GUI session on a thread of its own: its own client, script, core access and worker
// calls, as every logged-in user has. Its modal loops serve its own client.
class SecondSession : public SessionOnTestThread {
public:
    unsigned EventWait(TLX::Threading::CWaiter& waiter) override {
        if (waiter.Count() > 1 || m_bStopSession)
            return SessionOnTestThread::EventWait(waiter);
        SJT::Internals::CTsc_::Required().EventWait();
        return 1;
    }
};

// Whether a flag was raised by the other session's thread; the bound only keeps a regression
// from hanging the run.
struct Handshake {
    std::mutex lock;
    std::condition_variable changed;
    bool firstAdded = false;
    bool secondAdded = false;
    bool WaitFor(bool Handshake::*flag) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return this->*flag; });
    }
    void Raise(bool Handshake::*flag) {
        {
            std::lock_guard<std::mutex> guard(lock);
            this->*flag = true;
        }
        changed.notify_all();
    }
};

// Two sessions build layouts at once, each on an adapter of its own: a layout's first disk
// saves the segment list it may have to put back, and the other session's first disk in
// between must not replace it.
TEST_F(WizardTest, TwoSessionsWizardsAtOnceKeepTheirOwnSegmentLists) {
    Start("root", true);
    const std::uint64_t firstAdapter = ADAPTER, secondAdapter = PI::MakeObjectID(PLUGIN, 40);
    Handshake handshake;
    std::vector<std::uint64_t> secondLayout;
    std::vector<PI::CDrive> secondSegments;
    std::thread second([&] {
        SJT::Internals::CTsc_ tsc;
        SJT::Internals::CTscScope scope(tsc);
        ScriptedClient client;
        tsc.SetExchange(&client);
        tsc.SetBaseUrl(false, "127.0.0.1:3070", 3);
        tsc.BeginInitScript();
        SecondSession async;
        async.m_Pane.Create();
        RUI::CAsyncCall call(async);
        async.m_pCall = &call;
        async.m_bStartAtOnce = true;
        {
            RUI::CMpx mpx;
            TLX::Threading::CWaiter waiter;
            ASSERT_EQ(mpx.Init("admin2", waiter), 1u);
            ASSERT_EQ(mpx.RefreshTopology(2), 1u);
            mpx.ReleaseOldTopology();
            RUI::CTabHost host;
            host.m_pMpx = &mpx;
            host.m_bAdmin = true;
            RUI::ACTION_SESSION session;
            session.host = &host;
            session.pane = async.m_Pane;
            session.call = &call;
            PI::CObject adapter = *mpx.LookUp(secondAdapter, true);
            RUI::CCtx_TabCreateWiz wizard(session, nullptr, adapter,
                                          OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
            EXPECT_TRUE(wizard.ShowFirstPage());
            client.Run(tsc.CompleteEvent());
            tsc.BeginScript();
            int step = 0;
            const std::int32_t add = wizard.m_ButtonAdd.getModel().GetProxy()->m_JavaId;
            const std::int32_t cancel = wizard.m_ButtonCancel.getModel().GetProxy()->m_JavaId;
            client.SetEventSource([&](ScriptedClient&) {
                if (step++ == 0) {
                    EXPECT_TRUE(handshake.WaitFor(&Handshake::firstAdded));
                    return ScriptedClient::EventBlock(1, add, {"1001", "0"});
                }
                secondLayout = Layout(wizard);
                secondSegments = wizard.m_Request.segments;
                handshake.Raise(&Handshake::secondAdded);
                return ScriptedClient::EventBlock(1, cancel, {"1001", "0"});
            });
            wizard.ShowModal();
            client.Run(tsc.CompleteEvent());
            EXPECT_TRUE(client.Unrecognised().empty());
            EXPECT_TRUE(client.Errors().empty());
        }
        async.Join();
    });

    PI::CObject adapter = Object(firstAdapter);
    RUI::CCtx_TabCreateWiz wizard(Session().m_ActionSession, nullptr, adapter,
                                  OperationOf(adapter, PI::OP_CREATE_LOGICAL_DRIVE));
    ASSERT_TRUE(wizard.ShowFirstPage());
    Flush();
    std::vector<std::uint64_t> added, removed;
    std::vector<PI::CDrive> segments;
    const int node = wizard.m_SelectedDriveNode;
    ASSERT_GE(node, 0);
    const std::uint64_t disk = wizard.m_DriveNodes[static_cast<std::size_t>(node)].diskId;
    m_Steps.push_back(PressButton(wizard.m_ButtonAdd));
    m_Steps.push_back([&](ScriptedClient& c) {
        added = Layout(wizard);
        handshake.Raise(&Handshake::firstAdded);
        EXPECT_TRUE(handshake.WaitFor(&Handshake::secondAdded));
        return SelectDisk(wizard, disk & 0xFFFFFFFFFFFF)(c);
    });
    m_Steps.push_back(PressButton(wizard.m_ButtonRemove));
    m_Steps.push_back(Check(
        [&] {
            removed = Layout(wizard);
            segments = wizard.m_Request.segments;
        },
        PressButton(wizard.m_ButtonCancel)));
    wizard.ShowModal();
    Flush();
    second.join();

    EXPECT_EQ(added, (std::vector<std::uint64_t>{disk & 0xFFFFFFFFFFFF}));
    EXPECT_EQ(secondLayout.size(), 1u) << "the other session added a disk meanwhile";
    EXPECT_TRUE(removed.empty());
    // The first session's list is its adapter's own, as the core gave it.
    ASSERT_FALSE(segments.empty());
    for (const PI::CDrive& segment : segments) {
        const std::uint64_t local = segment.GetID() & 0xFFFFFFFFFFFF;
        EXPECT_TRUE(local >= 10 && local <= 17) << "a disk of the other adapter: " << local;
    }
    for (const PI::CDrive& segment : secondSegments)
        EXPECT_GE(segment.GetID() & 0xFFFFFFFFFFFF, 50u);
}

} // namespace
