// The object tree of a running core over the test plugin's rich fixture, as the scripted client
// sees it: the nodes in tree order with their labels and icons, the refresh that follows a change
// of the plugin, and a context rebuilt after its children could not be merged.
#include "RuiContexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiSystem.h"

#include "CoreTestSupport.h"
#include "SjtScriptedClient.h"

#include "MPX.h"
#include "PiPluginApi.h"
#include "Scb.h"
#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;
using SjtTests::ScriptedClient;

constexpr std::uint32_t PLUGIN = 320;

// Run on both layouts of the plugins with arrays: the logical drives below their adapter, or below
// their array as the test plugin lays them out by default.
class TreeTest : public ::testing::TestWithParam<bool> {
protected:
    TreeTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        // Images come from the server the client reached.
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
    }
    void SetUp() override {
        RUI::SortTreeTypeTable();
        std::string state = ReadText(PLGTEST_FIXTURES "/rich.json");
        if (GetParam())
            state.replace(state.find("\"progressStep\""), 0,
                          "\"logicalDrivesBelowAdapter\": true, ");
        WriteText(Bin() / "plgtest.json", state);
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        // The core adds its snapshot task a moment after the start: the tree is read with it.
        auto tasks = [] {
            TLX::Threading::CSyncGuard guard;
            MPX::gEcb.m_TasksLock.Enter(guard);
            return MPX::gEcb.m_Tasks.size();
        };
        while (tasks() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(tasks(), 1u);
        m_Host.m_pMpx = &m_Mpx;
        m_Host.m_TreePanel.Create();
        ASSERT_EQ(m_Mpx.Init("alice", m_Waiter), 1u);
    }
    void TearDown() override {
        delete m_pSystem;
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
        EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    // One refresh pair over the system context, its script run by the client.
    void Refresh() {
        m_Mpx.RefreshTopology(2);
        PI::CObject *current = nullptr, *next = nullptr;
        m_Mpx.LookUp3(RUI::ID_SYSTEM, &current, &next);
        if (!m_pSystem) {
            m_pSystem = new RUI::CCtx_System(&m_Host, RUI::ID_SYSTEM);
            m_Host.m_pSystemContext = m_pSystem;
        }
        m_pSystem->TopologyRefreshed(m_Mpx, current, next);
        m_Mpx.ReleaseOldTopology();
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }

    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    RUI::CTreeHost m_Host;
    RUI::CMpx m_Mpx;
    TLX::Threading::CWaiter m_Waiter;
    RUI::CCtx_System* m_pSystem = nullptr;
    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
};

// The client's tree below node, one line per node with its label, indented by depth.
std::string ClientOutline(const ScriptedClient::Object* node, int depth = 0) {
    std::string text = std::string(static_cast<size_t>(depth) * 2, ' ') + node->text + "\n";
    for (const ScriptedClient::Object* child : node->children)
        text += ClientOutline(child, depth + 1);
    return text;
}

// The same from the server's contexts, with each node's icon file.
std::string ContextOutline(const RUI::CContextJT2MPX* context, int depth = 0) {
    const auto* tree = static_cast<const RUI::CCtx_TreeObject*>(context);
    std::string text = std::string(static_cast<size_t>(depth) * 2, ' ');
    const char* icon = RUI::IconFile(tree->m_TreeIcon.index);
    text += tree->m_TreeIcon.number != 0 ? RUI::PluginIconFile(tree->m_TreeIcon.number)
            : icon                       ? icon
                                         : "-";
    text += "\n";
    for (const RUI::CContextJT2MPX* child : context->m_Children)
        text += ContextOutline(child, depth + 1);
    return text;
}

const ScriptedClient::Object* ClientRoot(const ScriptedClient& client) {
    const ScriptedClient::Object* node = client.Latest("SJT.LMutableTreeNode");
    while (node && node->parent)
        node = node->parent;
    return node;
}

// Arrays hide in the tree, and their logical drives stand in their place below the adapter on
// both layouts; siblings follow their type's rank (battery, disks, logical drives, enclosure; the
// core's own objects last) and each type's order; failed and degraded objects, and the global hot
// spare (Disk 5), show their status icons.
TEST_P(TreeTest, ShowsTheRichFixtureInTreeOrderWithStatusIcons) {
    Refresh();
    const ScriptedClient::Object* root = ClientRoot(m_Client);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ClientOutline(root), "vm\n"
                                   "  Test adapter 0\n"
                                   "    BBU\n"
                                   "    Disk 0\n    Disk 1\n    Disk 2\n    Disk 3\n"
                                   "    Disk 4\n    Disk 5\n    Disk 6\n    Disk 7\n"
                                   "    System (0)\n"
                                   "    Data (1)\n"
                                   "    Enclosure 0\n"
                                   "  Test adapter 1\n"
                                   "    Disk 0\n    Disk 1\n    Disk 2\n    Disk 3\n"
                                   "    Scratch (0)\n"
                                   "  Velmaris Corvane\n"
                                   "    Scheduler\n"
                                   "      Write snapshot\n"
                                   "    E-mail log\n"
                                   "    File log\n"
                                   "    System log\n"
                                   "    plgtest\n");
    EXPECT_EQ(ContextOutline(m_pSystem),
              "system.gif\n"
              "  adapter_ok_no.gif\n"
              "    battery_ok_no.gif\n"
              "    drive_ok_no.gif\n    drive_ok_no.gif\n"
              "    drive_ok_no.gif\n    drive_ok_no.gif\n"
              "    drive_fail_no.gif\n    hotspare_ok_no.gif\n"
              "    drive_ok_no.gif\n    drive_ok_no.gif\n"
              "    raid_ok_no.gif\n"
              "    raid_warn_no.gif\n"
              "    chassis_ok_no.gif\n"
              "  adapter_ok_no.gif\n"
              "    drive_ok_no.gif\n    drive_ok_no.gif\n"
              "    drive_ok_no.gif\n    drive_ok_no.gif\n"
              "    raid_ok_no.gif\n"
              "  zeltraid.gif\n"
              "    scheduler.gif\n"
              "      24133.gif\n" // the core's own icon for a task that runs well
              "    email.gif\n"
              "    filelog.gif\n"
              "    syslog.gif\n"
              "    plugin.gif\n");
    // Arrays get no context; every node leads back to its context.
    EXPECT_EQ(RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 20)),
              nullptr);
    const auto* disk = static_cast<RUI::CCtx_TreeObject*>(
        RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 14)));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->m_TreeNode.GetContextData(), disk);
}

// A rebuild started on the failed disk reaches the tree in one refresh: the disk's node gets its
// new label and icon, nothing is rebuilt, and unchanged nodes send nothing.
TEST_P(TreeTest, ARebuildReachesTheTreeInOneRefreshOfTheChangedNodesOnly) {
    Refresh();
    MPX::IMPX* admin = nullptr;
    ASSERT_EQ(createMPX(&admin, false), PI::ERR_SUCCESS);
    MPX::CInstanceHolder holder(admin);
    admin->Initialize({"root", 311, false});
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(admin->ExecuteOperation(MPX::gEcb.m_MPXObject.GetID(), access), PI::ERR_SUCCESS);
    PI::COperation rebuild;
    rebuild.SetID(PI::OP_START_REBUILD);
    ASSERT_EQ(admin->ExecuteOperation(PI::MakeObjectID(PLUGIN, 14), rebuild), PI::ERR_SUCCESS);
    // The session's wake-ups come until the core holds the disk's new state; then one refresh.
    auto rebuilding = [&] {
        std::vector<PI::CObject> objects;
        admin->GetTopology(objects, 0);
        for (const PI::CObject& object : objects)
            if (object.GetID() == PI::MakeObjectID(PLUGIN, 14)) {
                int status = 0;
                std::vector<int> choices;
                object.FindProperty(PI::PROP_STATUS)->GetValue(status, choices);
                return status != PI::VAL_FAILED;
            }
        return false;
    };
    while (!rebuilding())
        ASSERT_EQ(m_Waiter.Wait(30000, false), 1u);
    const auto* before =
        RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 14));
    const size_t scripts = m_Client.Scripts().size();
    Refresh();
    ASSERT_EQ(m_Client.Scripts().size(), scripts + 1);
    const std::string& script = m_Client.Scripts().back();
    EXPECT_NE(script.find("setUserObject(\"Disk 4\")"), std::string::npos) << script;
    EXPECT_EQ(script.find("\"Disk 3\""), std::string::npos) << script;
    EXPECT_EQ(script.find("removeNodeFromParent"), std::string::npos) << script;
    const auto* disk = static_cast<RUI::CCtx_TreeObject*>(
        RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 14)));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk, before) << "the disk's context is kept, not rebuilt";
    EXPECT_STREQ(RUI::IconFile(disk->m_TreeIcon.index), "drive_ok_no.gif");
}

// The first refresh builds the window around the tree: the tree and the tab pane side by side over
// the event table with its six columns and no cell editor, filled with the core's stored events,
// and the root selected. A change brings its event to the top of the table; selecting that row
// selects the event's object in the tree, found again through the row's key; the core's write
// access of the session shows in the access state.
TEST_P(TreeTest, TheMainWindowFollowsTheCoresEventsAndItsWriteAccess) {
    Refresh();
    RUI::CMainWindow& window = m_Host.m_Window;
    ASSERT_TRUE(window.Built());
    const ScriptedClient::Object* table = m_Client.Latest("javax.swing.JTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(
        std::count_if(table->calls.begin(), table->calls.end(),
                      [](const std::string& call) { return call.rfind("addColumn(", 0) == 0; }),
        6);
    // No cell edits: Swing's table asks for the editor of its model's column class, Object.
    EXPECT_EQ(std::count(table->calls.begin(), table->calls.end(),
                         "setDefaultEditor(java.lang.Object.class, null)"),
              1);
    const std::string first = m_Client.Scripts().back();
    EXPECT_NE(first.find("setSelectionPath("), std::string::npos);
    EXPECT_NE(first.find("scrollPathToVisible("), std::string::npos);
    EXPECT_FALSE(window.m_bReadStoredEvents);
    EXPECT_FALSE(window.m_bWriteAccess);
    const size_t rows = window.m_Events.Objects().size();
    size_t inserted = 0;
    for (size_t at = first.find("insertRow(0, "); at != std::string::npos;
         at = first.find("insertRow(0, ", at + 1))
        ++inserted;
    EXPECT_EQ(inserted, rows);

    // The session takes the core's write access and a rebuild starts on the failed disk.
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(m_Mpx.ExecuteOperation(RUI::ID_MULTIPLEXER, access), PI::ERR_SUCCESS);
    PI::COperation rebuild;
    rebuild.SetID(PI::OP_START_REBUILD);
    const std::uint64_t disk = PI::MakeObjectID(PLUGIN, 14);
    ASSERT_EQ(m_Mpx.ExecuteOperation(disk, rebuild), PI::ERR_SUCCESS);
    const auto index = [&]() -> int {
        const auto& objects = window.m_Events.Objects();
        const auto found = std::find(objects.begin(), objects.end(), disk);
        return found == objects.end() ? -1 : static_cast<int>(found - objects.begin());
    };
    while (index() < 0 || !window.m_bWriteAccess) {
        ASSERT_EQ(m_Waiter.Wait(30000, false), 1u);
        Refresh();
    }
    EXPECT_GT(window.m_Events.Objects().size(), rows);
    // The client's table may be sorted: the row's key cell finds its object. The row is the
    // rebuild's by its message; events of one refresh need not stand in the rows in the order of
    // the list of their objects.
    const auto& rowsShown = window.m_Events.Rows();
    const auto rebuilt =
        std::find_if(rowsShown.begin(), rowsShown.end(), [](const RUI::EventRow& shown) {
            return shown[3] == std::to_string(PI::EVT_REBUILD_STARTED);
        });
    ASSERT_NE(rebuilt, rowsShown.end());
    const int row = static_cast<int>(rebuilt - rowsShown.begin());
    m_Host.SelectEventRow(row, (*rebuilt)[5]);
    EXPECT_EQ(m_Host.m_SelectedEventObjectId, disk);
    m_Client.Run(m_Tsc.CompleteEvent());
    m_Tsc.BeginScript();
    const std::string& selected = m_Client.Scripts().back();
    EXPECT_NE(selected.find("setSelectionPath("), std::string::npos) << selected;
    EXPECT_NE(selected.find("scrollPathToVisible("), std::string::npos) << selected;
    // A row beyond the list selects nothing.
    m_Host.SelectEventRow(static_cast<int>(window.m_Events.Objects().size()), "0");
    EXPECT_EQ(m_Host.m_SelectedEventObjectId, disk);
}

// Each later refresh fits the event column to a content wider than 1268 pixels that the first
// columns do not fill; a narrower content leaves it as it is.
TEST_P(TreeTest, TheEventColumnTakesTheWidthTheOtherColumnsLeave) {
    m_Host.m_ContentPanel.Create();
    Refresh();
    const auto clientOf = [&](const SJT::LObject& handle) {
        return m_Client.Lookup(handle.GetProxy()->m_JavaId);
    };
    RUI::CMainWindow& window = m_Host.m_Window;
    ASSERT_TRUE(window.Built());
    for (int i = 0; i < 5; ++i)
        clientOf(window.m_EventColumns[static_cast<size_t>(i)])->answers = {{"getWidth", 100}};
    ScriptedClient::Object* event = clientOf(window.m_EventColumns[4]);
    for (const auto& [width, fitted] :
         {std::pair<int, const char*>{1268, nullptr}, std::pair<int, const char*>{1600, "1180"}}) {
        clientOf(m_Host.m_ContentPanel)->answers = {{"getWidth", width}};
        event->calls.clear();
        Refresh();
        const auto set =
            std::find_if(event->calls.begin(), event->calls.end(), [](const std::string& call) {
                return call.rfind("setPreferredWidth(", 0) == 0;
            });
        if (!fitted)
            EXPECT_EQ(set, event->calls.end()) << width;
        else
            EXPECT_EQ(set != event->calls.end() ? *set : "",
                      std::string("setPreferredWidth(") + fitted + ")")
                << width;
    }
}

// A logical drive deleted after the window stands leaves the tree in the refresh that follows,
// its siblings kept, on both layouts (below the arrays its hidden array goes with it).
TEST_P(TreeTest, ADeletedLogicalDriveLeavesTheTreeAndItsSiblingsStay) {
    Refresh();
    const std::uint64_t data = PI::MakeObjectID(PLUGIN, 23);
    const auto* system =
        RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 21));
    ASSERT_NE(RUI::CContextJT2MPX::FindByObjectId(m_pSystem, data), nullptr);
    ASSERT_NE(system, nullptr);
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(m_Mpx.ExecuteOperation(RUI::ID_MULTIPLEXER, access), PI::ERR_SUCCESS);
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    ASSERT_EQ(m_Mpx.ExecuteOperation(PI::MakeObjectID(PLUGIN, 2), remove), PI::ERR_SUCCESS);
    while (RUI::CContextJT2MPX::FindByObjectId(m_pSystem, data)) {
        ASSERT_EQ(m_Waiter.Wait(30000, false), 1u);
        Refresh();
    }
    EXPECT_EQ(RUI::CContextJT2MPX::FindByObjectId(m_pSystem, PI::MakeObjectID(PLUGIN, 21)), system);
    const std::string outline = ClientOutline(ClientRoot(m_Client));
    EXPECT_NE(outline.find("    System (0)\n    Enclosure 0\n"), std::string::npos) << outline;
    EXPECT_EQ(outline.find("Data (1)"), std::string::npos) << outline;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TreeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& layout) {
                             return layout.param ? "LogicalDrivesBelowAdapter"
                                                 : "LogicalDrivesBelowArrays";
                         });

} // namespace
