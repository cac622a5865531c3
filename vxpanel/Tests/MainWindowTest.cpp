// The main window's handlers as a logged-in session runs them, over a running core with the test
// plugin's rich fixture and the scripted client: the Actions menu follows the tree's selection and
// its entries are the session's own actions (a read-only user who forges the event of a greyed
// entry reaches no plugin); the access box takes, forces and gives back the core's write access;
// the logout asks first.
#include "WindowTestSession.h"

#include "RuiActionsMenu.h"
#include "RuiModule.h"

#include "DpFramework.h"
#include "PiIds.h"

#include "TlxThreadCB.h"

#include <algorithm>

namespace {

using namespace RuiTests;

const std::uint64_t FAILED_DISK = PI::MakeObjectID(PLUGIN, 14);
const std::uint64_t SECOND_ADAPTER = PI::MakeObjectID(PLUGIN, 40);
const std::uint64_t SCRATCH_DRIVE = PI::MakeObjectID(PLUGIN, 61);

class MainWindowTest : public WindowTest {
protected:
    RUI::CCtx_Action* ActionOf(std::int32_t operation) {
        for (RUI::CContextJT2MPX* child : Session().m_pActionsMenuCtx->m_Children) {
            auto* action = static_cast<RUI::CCtx_Action*>(child);
            if (action->m_OperationId == operation)
                return action;
        }
        return nullptr;
    }
    // The last enabled state the client was told of an element ("" for none).
    std::string EnabledCall(const SJT::LObject& handle) {
        ScriptedClient::Object* object = ClientOf(handle);
        if (!object)
            return "no client object";
        std::string last;
        for (const std::string& call : object->calls)
            if (call.rfind("setEnabled(", 0) == 0)
                last = call;
        return last;
    }
    // The user picks index in the access box: the client's box shows it, then sends its action.
    void PickAccess(int index) {
        ClientOf(Session().m_Window.m_AccessBox)->answers["getSelectedIndex"] = index;
        m_Steps.push_front(Click(Session().m_Window.m_AccessBox));
    }
    std::string LastSelectedIndex() {
        std::string last;
        for (const std::string& call : ClientOf(Session().m_Window.m_AccessBox)->calls)
            if (call.rfind("setSelectedIndex(", 0) == 0)
                last = call;
        return last;
    }
    // Another client of the core takes the write access and keeps it.
    void AnotherClientTakesWriteAccess() {
        ASSERT_EQ(m_Other.Init("admin2", m_OtherWaiter), 1u);
        ASSERT_EQ(m_Other.RefreshTopology(2), 1u);
        m_Other.ReleaseOldTopology();
        PI::COperation access;
        access.SetID(PI::OP_GET_WRITE_ACCESS);
        ASSERT_EQ(m_Other.ExecuteOperation(RUI::ID_MULTIPLEXER, access), PI::ERR_SUCCESS);
    }

    // The rich fixture with the logical drives below their adapter, where the tree shows them.
    static std::string DrivesBelowTheAdapter() {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"progressStep\""), 0, "\"logicalDrivesBelowAdapter\": true, ");
        return state;
    }

    RUI::CMpx m_Other;
    TLX::Threading::CWaiter m_OtherWaiter;
};

// A GUI session's core client is its user's: a crowd of another user's sessions does not make a
// login wait for the core's pause, a crowd of the user's own does.
TEST_F(MainWindowTest, ALoginWaitsForTheUsersOwnSessionsOnlyNeverForAnotherUsers) {
    Start("alice", false);
    std::vector<unsigned> sleeps;
    CoreTests::CTestClock clock;
    clock.m_OnSleep = [&](unsigned ms) { sleeps.push_back(ms); };
    MPX::SetClientClock(&clock);
    std::vector<MPX::IMPX*> crowd;
    for (const auto& [user, sessions] : {std::pair{"account:bob", 20}, {"account:alice", 14}}) {
        const DP::CCallerScope caller(user);
        for (int i = 0; i < sessions; ++i) {
            MPX::IMPX* session = nullptr;
            ASSERT_EQ(createMPX(&session, true), PI::ERR_SUCCESS);
            crowd.push_back(session);
        }
    }
    const auto login = [&](const char* user) {
        sleeps.clear();
        RUI::CMpx session;
        TLX::Threading::CWaiter waiter;
        EXPECT_EQ(session.Init(user, waiter), 1u) << user;
        return sleeps;
    };
    // Alice's sixteenth session waits a second; Bob's twenty count for Bob alone.
    EXPECT_EQ(login("alice"), std::vector<unsigned>{1000});
    EXPECT_EQ(login("carol"), std::vector<unsigned>{});
    MPX::SetClientClock(nullptr);
    for (MPX::IMPX*& session : crowd)
        releaseMPX(&session);
}

TEST_F(MainWindowTest, TheActionsMenuFollowsTheSelectionAndAForgedGreyedEntryReachesNoPlugin) {
    Start("bob", false);
    ASSERT_TRUE(Session().m_ActionsMenu.IsValid());
    EXPECT_EQ(ClientOf(Session().m_ActionsMenu)->text, "Actions");
    EXPECT_EQ(EnabledCall(Session().m_ActionsMenu), "setEnabled(false)");
    ScriptedClient::Object* popup = ClientOf(Session().m_ActionsMenu.getPopupMenu());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->listeners.count("PopupMenuListener"));

    // The user selects the failed disk: it offers actions, so the menu is enabled.
    m_Steps.push_back(SelectNode(FAILED_DISK));
    Act();
    ASSERT_NE(Session().m_pCurrentTreeContext, nullptr);
    EXPECT_EQ(Session().m_pCurrentTreeContext->m_ObjID, FAILED_DISK);
    EXPECT_EQ(EnabledCall(Session().m_ActionsMenu), "setEnabled(true)");

    // The menu opens: the session's own actions menu fills it, the rebuild greyed for a user
    // without write rights.
    m_Steps.push_back(OpenMenu(Session().m_ActionsMenu.getPopupMenu()));
    Act();
    RUI::CCtx_Action* rebuild = ActionOf(PI::OP_START_REBUILD);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_FALSE(rebuild->m_IsEnabled);
    EXPECT_EQ(EnabledCall(rebuild->m_MenuEntry), "setEnabled(false)");
    EXPECT_EQ(popup->children.back()->text, "Help");

    // The client sends the greyed entry's event anyway: the server's check refuses it before any
    // question, and no plugin is called.
    const std::string before = Journal();
    const size_t actions = Session().m_pActionsMenuCtx->m_Children.size();
    m_Steps.push_back(Click(rebuild->m_MenuEntry.getModel()));
    Act();
    EXPECT_EQ(m_Dialogs, 0);
    EXPECT_EQ(Session().m_pActionsMenuCtx->m_Children.size(), actions);
    EXPECT_EQ(Journal(), before);
    EXPECT_EQ(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();

    // The read-only user's access box only shows the state: no event of it reaches a handler, and
    // the step itself refuses.
    EXPECT_EQ(EnabledCall(Session().m_Window.m_AccessBox), "setEnabled(false)");
    EXPECT_FALSE(ClientOf(Session().m_Window.m_AccessBox)->listeners.count("ActionListener"));
    Session().AccessBoxChanged(1);
    EXPECT_FALSE(Session().m_Window.m_bWriteAccess);
    EXPECT_EQ(m_Dialogs, 0);

    // The menu closes: its entries go with their actions.
    m_Steps.push_back(CloseMenu(Session().m_ActionsMenu.getPopupMenu()));
    Act();
    EXPECT_TRUE(Session().m_pActionsMenuCtx->m_Children.empty());
    EXPECT_TRUE(popup->children.empty());
}

TEST_F(MainWindowTest, AnAdministratorsActionAsksForWriteAccessThenRunsAndTheBoxFollows) {
    Start("root", true);
    m_Steps.push_back(SelectNode(FAILED_DISK));
    m_Steps.push_back(OpenMenu(Session().m_ActionsMenu.getPopupMenu()));
    Act();
    RUI::CCtx_Action* rebuild = ActionOf(PI::OP_START_REBUILD);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_TRUE(rebuild->m_IsEnabled);

    // Without write access the session asks first; yes takes it, the box shows it, and the
    // rebuild runs on the worker.
    m_Steps.push_back(Click(rebuild->m_MenuEntry.getModel()));
    m_Steps.push_back(Answer(0));
    Act();
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_TRUE(Session().m_Window.m_bWriteAccess);
    EXPECT_EQ(LastSelectedIndex(), "setSelectedIndex(1)");
    EXPECT_NE(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();
    EXPECT_TRUE(Session().m_pActionsMenuCtx->m_Children.empty());
}

TEST_F(MainWindowTest, TheAccessBoxTakesForcesAndGivesBackTheWriteAccess) {
    Start("root", true);
    ASSERT_TRUE(ClientOf(Session().m_Window.m_AccessBox)->listeners.count("ActionListener"));

    PickAccess(1);
    Act();
    EXPECT_TRUE(Session().m_Window.m_bWriteAccess);
    EXPECT_EQ(m_Dialogs, 0) << "nobody else held it";
    PickAccess(0);
    Act();
    EXPECT_FALSE(Session().m_Window.m_bWriteAccess);

    // Another client holds it now: the session asks whether to force it; no sets the box back.
    AnotherClientTakesWriteAccess();
    PickAccess(1);
    m_Steps.push_back(Answer(1));
    Act();
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_FALSE(Session().m_Window.m_bWriteAccess);
    EXPECT_EQ(LastSelectedIndex(), "setSelectedIndex(0)");
    // Yes forces it.
    PickAccess(1);
    m_Steps.push_back(Answer(0));
    Act();
    EXPECT_EQ(m_Dialogs, 2);
    EXPECT_TRUE(Session().m_Window.m_bWriteAccess);
}

// The object of the open menu leaves the core: the next refresh drops the entries and closes the
// menu.
TEST_F(MainWindowTest, TheMenuOfAnObjectThatWentIsEmptiedAndClosed) {
    Start("root", true, DrivesBelowTheAdapter());
    m_Steps.push_back(SelectNode(SCRATCH_DRIVE));
    Act();
    const SJT::PJPopupMenu& popup = Session().m_ActionsMenu.getPopupMenu();
    m_Steps.push_back(OpenMenu(popup));
    Act();
    ASSERT_FALSE(Session().m_pActionsMenuCtx->m_Children.empty());
    ASSERT_FALSE(ClientOf(popup)->children.empty());

    AnotherClientTakesWriteAccess();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    ASSERT_EQ(m_Other.ExecuteOperation(SECOND_ADAPTER, remove), PI::ERR_SUCCESS);
    // The core learns of the change on its own time; the bound only keeps a regression from
    // hanging the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Session().OnInvoke_MPXUpdate();
    while (Session().m_Mpx.LookUp(SCRATCH_DRIVE, true) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Session().OnInvoke_MPXUpdate();
    }
    Flush();
    ASSERT_EQ(Session().m_Mpx.LookUp(SCRATCH_DRIVE, true), nullptr);
    EXPECT_TRUE(Session().m_pActionsMenuCtx->m_Children.empty());
    EXPECT_TRUE(ClientOf(popup)->children.empty());
    const std::vector<std::string>& calls = ClientOf(popup)->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setVisible(false)"), calls.end());
    const std::vector<std::string>& menuCalls = ClientOf(Session().m_ActionsMenu)->calls;
    EXPECT_NE(std::find(menuCalls.begin(), menuCalls.end(), "setSelected(false)"), menuCalls.end());
}

// The right button on the tree: pressed, the closest node is selected; released, the actions popup
// of the selected object opens there, for the system with Help and Logout.
TEST_F(MainWindowTest, TheTreesRightButtonSelectsTheClosestNodeAndOpensItsActions) {
    Start("root", true);
    ScriptedClient::Object* tree = ClientOf(Session().m_Tree);
    // The client answers each question for the closest path with a path of its own.
    const auto closestIsTheRoot = [&] {
        ScriptedClient::Object* path = m_Client.NewObject("javax.swing.tree.TreePath");
        path->elements = {ClientOf(Session().m_pSystemTreeContext->m_TreeNode)};
        tree->members["getClosestPathForLocation"] = path;
    };
    closestIsTheRoot();
    m_Steps.push_back(RightButton(501, 12, 34));
    Act();
    EXPECT_NE(
        std::find(tree->calls.begin(), tree->calls.end(), "getClosestPathForLocation(12, 34)"),
        tree->calls.end());
    EXPECT_EQ(tree->calls.back().rfind("setSelectionPath(", 0), 0u) << tree->calls.back();

    // The client reports the selection it made; the release opens the popup on the tree.
    m_Steps.push_back(SelectNode(RUI::ID_SYSTEM));
    Act();
    closestIsTheRoot();
    m_Steps.push_back(RightButton(502, 12, 34));
    Act();
    ScriptedClient::Object* popup = ClientOf(Session().m_ActionsPopup);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->listeners.count("PopupMenuListener"));
    EXPECT_NE(std::find_if(popup->calls.begin(), popup->calls.end(),
                           [](const std::string& call) { return call.rfind("show(", 0) == 0; }),
              popup->calls.end());
    ASSERT_FALSE(popup->children.empty());
    EXPECT_EQ(popup->children.back()->text, "Logout");
    EXPECT_TRUE(
        std::any_of(popup->children.begin(), popup->children.end(),
                    [](const ScriptedClient::Object* entry) { return entry->text == "Help"; }));
    EXPECT_FALSE(Session().m_bPopupLock);
}

TEST_F(MainWindowTest, LogoutAsksAndOnlyYesEndsTheSession) {
    Start("root", true);
    // The File menu's one entry.
    ScriptedClient::Object* logout =
        Find(ClientOf(Session().m_MenuBar), "javax.swing.JMenuItem", "Logout");
    ASSERT_NE(logout, nullptr);
    ASSERT_NE(logout->members["getModel"], nullptr);
    const std::int32_t id = logout->members["getModel"]->id;
    const auto choose = [id](ScriptedClient&) {
        return ScriptedClient::EventBlock(1, id, {"1001", "0"});
    };

    // No: the session stays and refreshes at once.
    const unsigned refreshes = Session().m_RefreshCount;
    m_Steps.push_back(choose);
    m_Steps.push_back(Answer(1));
    Act();
    EXPECT_EQ(Session().m_Ends, 0);
    EXPECT_EQ(Session().m_RefreshCount, refreshes + 1);
    // Closing the dialog counts as no.
    m_Steps.push_back(choose);
    m_Steps.push_back(Answer(-2));
    Act();
    EXPECT_EQ(Session().m_Ends, 0);
    m_Steps.push_back(choose);
    m_Steps.push_back(Answer(0));
    Act();
    EXPECT_EQ(Session().m_Ends, 1);
    EXPECT_EQ(m_Dialogs, 3);
}

// The first layout pass: while the client reports no height it is posted again, but not for good;
// once the window has a size the dividers move to their places and the frame is selected.
TEST_F(MainWindowTest, TheLayoutPassWaitsForASizeButNotForGood) {
    Start("root", true);
    ASSERT_EQ(Session().m_LayoutPassesPosted, 1u) << "the start posts the first pass";
    unsigned run = 0;
    while (run < Session().m_LayoutPassesPosted && run < 1000) {
        ++run;
        Session().OnInvoke_AdjustLayout();
        Flush();
    }
    EXPECT_EQ(Session().m_LayoutPassesPosted, 1 + RUI::CGuiSession::MAX_LAYOUT_POSTS);
    EXPECT_EQ(run, Session().m_LayoutPassesPosted);

    // The window laid out: 600 x 500, the tree's divider at 150, the events' at 450.
    ScriptedClient::Object* content = ClientOf(Session().m_ContentPanel);
    content->fields[0] = 500; // height
    content->fields[1] = 600; // width
    ClientOf(Session().m_Window.m_MainSplitPane)->answers["getDividerLocation"] = 150;
    ClientOf(Session().m_Window.m_RightSplitPane)->answers["getDividerLocation"] = 450;
    Session().OnInvoke_AdjustLayout();
    Flush();
    const auto called = [this](const SJT::LObject& handle, const std::string& call) {
        const std::vector<std::string>& calls = ClientOf(handle)->calls;
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(called(Session().m_Window.m_MainSplitPane, "setDividerLocation(210)"));
    EXPECT_TRUE(called(Session().m_Window.m_RightSplitPane, "setDividerLocation(397)"));
    EXPECT_TRUE(called(Session().m_MainFrame, "setSelected(true)"));
    EXPECT_EQ(Session().m_LayoutPassesPosted, 1 + RUI::CGuiSession::MAX_LAYOUT_POSTS);
}

// The view buttons: the second view asks the core for the other set of objects, drops the tabs
// and puts the buttons above the tree; the first puts it back.
TEST_F(MainWindowTest, TheViewButtonsSwitchTheTopologyAndTheTreesPlace) {
    Start("root", true);
    m_Steps.push_back(SelectNode(FAILED_DISK));
    Act();
    ASSERT_NE(Session().m_pTabContainer, nullptr);
    const auto order = [this] {
        std::vector<std::string> classes;
        for (const ScriptedClient::Object* child : ClientOf(Session().m_TreePanel)->children)
            classes.push_back(child->cls == "javax.swing.JButton" ? child->text : "tree");
        return classes;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"RAID", "tree", "PBFT"}));
    const unsigned refreshes = Session().m_RefreshCount;
    m_Steps.push_back(Click(Session().m_ViewButton2.getModel()));
    Act();
    EXPECT_EQ(Session().m_TopologyFlags, 1u);
    EXPECT_EQ(Session().m_RefreshCount, refreshes + 1);
    EXPECT_EQ(Session().m_pTabContainer, nullptr) << "the tabs go with the view";
    EXPECT_EQ(order(), (std::vector<std::string>{"RAID", "PBFT", "tree"}));
    m_Steps.push_back(Click(Session().m_ViewButton1.getModel()));
    Act();
    EXPECT_EQ(Session().m_TopologyFlags, 2u);
    EXPECT_EQ(Session().m_RefreshCount, refreshes + 2);
    EXPECT_EQ(order(), (std::vector<std::string>{"RAID", "tree", "PBFT"}));
}

// A second language: its menu entry rebuilds the bars in it, empties the event table for the
// next refresh to fill again, and shows the selected node again after a refresh that counts
// every object as changed; the language in use changes nothing.
TEST_F(MainWindowTest, ALanguageChangeRebuildsTheBarsAndShowsTheSelectionAgain) {
    const boost::filesystem::path languages = CoreTests::Root() / "NLS";
    boost::filesystem::create_directories(languages);
    CoreTests::WriteText(
        languages / "de.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOCALE LANGUAGEID=\"de\" VERSION=\"7.10.2\" "
        "IMAGEPATH=\"public/SJT/images/de.gif\" LANGUAGENAME=\"Deutsch\" "
        "HELPPATH=\"public/help/de\">\n  <MNU_File Text=\"Datei\"/>\n</LOCALE>\n");
    TLX::Internals::NlsRebuildLanguages();
    m_AfterTheCore = [languages] {
        boost::filesystem::remove_all(languages);
        TLX::Internals::NlsRebuildLanguages();
        TLX::Threading::CCurrentThread().SetLngId(0);
    };

    Start("root", true);
    m_Steps.push_back(SelectNode(FAILED_DISK));
    Act();
    ScriptedClient::Object* german =
        Find(ClientOf(Session().m_MenuBar), "javax.swing.JMenuItem", "Deutsch");
    ASSERT_NE(german, nullptr);
    ScriptedClient::Object* english =
        Find(ClientOf(Session().m_MenuBar), "javax.swing.JMenuItem", "English");
    ASSERT_NE(english, nullptr);
    EXPECT_NE(std::find(english->calls.begin(), english->calls.end(), "setEnabled(false)"),
              english->calls.end())
        << "the language in use is not offered";

    const unsigned refreshes = Session().m_RefreshCount;
    const size_t scripts = m_Client.Scripts().size();
    const std::int32_t model = german->members["getModel"]->id;
    m_Steps.push_back([model](ScriptedClient&) {
        return ScriptedClient::EventBlock(1, model, {"1001", "0"});
    });
    Act();
    std::string since;
    for (size_t i = scripts; i < m_Client.Scripts().size(); ++i)
        since += m_Client.Scripts()[i];
    EXPECT_EQ(TLX::Threading::CCurrentThread().GetLngId(), 0x6465u);
    EXPECT_NE(since.find("new javax.swing.JMenu(\"Datei\")"), std::string::npos) << since;
    EXPECT_NE(since.find(".setRowCount(0)"), std::string::npos) << "the events are read again";
    EXPECT_NE(since.find("new java.util.Locale(\"de\")"), std::string::npos);
    EXPECT_EQ(Session().m_RefreshCount, refreshes + 1);
    ASSERT_NE(Session().m_pCurrentTreeContext, nullptr);
    EXPECT_EQ(Session().m_pCurrentTreeContext->m_ObjID, FAILED_DISK);
    EXPECT_EQ(ClientOf(Session().m_Tree)->calls.back().rfind("scrollPathToVisible(", 0), 0u);

    // German is in use now: choosing it again changes nothing.
    Session().ChangeLanguage(1);
    Flush();
    EXPECT_EQ(Session().m_RefreshCount, refreshes + 1);
}

// The Help menu: its index opens the help folder's index page; the about box names the product,
// takes the main window's size within its bounds, and each credit opens its project's page.
TEST_F(MainWindowTest, TheHelpMenuOpensTheIndexAndTheAboutBoxWithItsCredits) {
    Start("root", true);
    std::vector<std::pair<std::string, std::string>> opened;
    Session().m_OpenUrl = [&opened](const std::string& window, const std::string& address) {
        opened.emplace_back(window, address);
    };
    const auto entry = [this](std::int32_t textId) {
        const std::string text = RUI::CatalogueText(textId);
        ScriptedClient::Object* item =
            Find(ClientOf(Session().m_MenuBar), "javax.swing.JMenuItem", text);
        EXPECT_NE(item, nullptr) << text;
        const std::int32_t model = item ? item->members["getModel"]->id : 0;
        return [model](ScriptedClient&) {
            return ScriptedClient::EventBlock(1, model, {"1001", "0"});
        };
    };
    m_Steps.push_back(entry(35598)); // "Contents and index"
    Act();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(std::string("Velmaris_Corvane_Help"),
                                        std::string("/public/help/en/index.htm")));

    // A main window of 400 x 500: the box is as wide, and 82 higher.
    ScriptedClient::Object* main = ClientOf(Session().m_MainFrame);
    main->fields[0] = 500;           // height
    main->fields[1] = 400;           // width
    m_Steps.push_back(entry(35599)); // the about item
    Act();
    EXPECT_NE(AllScripts().find("\"About Velmaris Corvane\""), std::string::npos);
    EXPECT_NE(AllScripts().find("Dimension(400, 582)"), std::string::npos);
    ScriptedClient::Object* boost = Find(PaneOfTheSession(), "javax.swing.JButton", "Boost");
    ASSERT_NE(boost, nullptr);
    const std::int32_t model = boost->members["getModel"]->id;
    m_Steps.push_back([model](ScriptedClient&) {
        return ScriptedClient::EventBlock(1, model, {"1001", "0"});
    });
    Act();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(std::string("Velmaris_Corvane_OpenSource"),
                                        std::string("https://www.boost.org/")));
}

// A plugin that gives a status an icon number of its own chooses the node's icon; the image is
// made in the client once for the session, whatever number of nodes show it.
TEST_F(MainWindowTest, APluginsIconNumberChoosesTheNodesIcon) {
    std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
    for (const char* serial : {"\"Z1W0A003\",", "\"Z1W0A004\","}) {
        const std::string at = std::string("\"serialNumber\": ") + serial;
        state.replace(state.find(at) + at.size(), 0, " \"statusIcon\": 24063,");
    }
    Start("root", true, state);
    const auto icon = [this](std::uint32_t local) {
        auto* context = static_cast<RUI::CCtx_TreeObject*>(RUI::CContextJT2MPX::FindByObjectId(
            Session().m_pSystemContext, PI::MakeObjectID(PLUGIN, local)));
        return context ? context->m_TreeIcon : RUI::TREE_ICON{};
    };
    EXPECT_EQ(icon(12).number, 24063);
    EXPECT_EQ(icon(13).number, 24063);
    EXPECT_EQ(icon(14).number, 0) << "without a number the status rule chooses";
    EXPECT_STREQ(RUI::IconFile(icon(14).index), "drive_fail_no.gif");
    const std::string all = AllScripts();
    const std::string image = "/public/kova/images/24063.gif\"";
    const size_t first = all.find(image);
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find(image, first + 1), std::string::npos) << "one image for both nodes";
}

// The browse history over the tree's selections: Back shows the entry before (the client reports
// the selection it makes, which adds nothing), a new selection drops the entries after the shown
// one, and buttons without an entry to go to do nothing even when their event comes.
TEST_F(MainWindowTest, TheBrowseHistoryGoesBackAndForwardAndANewSelectionDropsWhatWasAhead) {
    Start("root", true, DrivesBelowTheAdapter());
    const std::uint64_t a = PI::MakeObjectID(PLUGIN, 2), b = PI::MakeObjectID(PLUGIN, 12),
                        c = PI::MakeObjectID(PLUGIN, 13), d = PI::MakeObjectID(PLUGIN, 14);
    const auto history = [this] {
        std::vector<std::uint64_t> ids;
        for (const auto& entry : Session().m_BrowseHistory)
            ids.push_back(entry.id);
        return ids;
    };
    for (std::uint64_t id : {a, b, c})
        m_Steps.push_back(SelectNode(id));
    Act();
    EXPECT_EQ(history(), (std::vector<std::uint64_t>{a, b, c}));
    EXPECT_EQ(Session().m_BrowseCount, 3u);
    EXPECT_EQ(EnabledCall(Session().m_BackButton), "setEnabled(true)");

    m_Steps.push_back(Click(Session().m_BackButton.getModel()));
    m_Steps.push_back(SelectNode(b));
    Act();
    EXPECT_EQ(history(), (std::vector<std::uint64_t>{a, b, c})) << "the history's own selection";
    EXPECT_EQ(Session().m_BrowseCount, 2u);
    EXPECT_EQ(Session().m_pCurrentTreeContext->m_ObjID, b);
    EXPECT_EQ(EnabledCall(Session().m_ForwardButton), "setEnabled(true)");

    m_Steps.push_back(SelectNode(d));
    Act();
    EXPECT_EQ(history(), (std::vector<std::uint64_t>{a, b, d}));
    EXPECT_EQ(Session().m_BrowseCount, 3u);
    EXPECT_EQ(EnabledCall(Session().m_ForwardButton), "setEnabled(false)");
    // Nothing ahead: the forward button's event changes nothing.
    m_Steps.push_back(Click(Session().m_ForwardButton.getModel()));
    Act();
    EXPECT_EQ(Session().m_BrowseCount, 3u);

    // Twenty-six selections keep twenty-five entries: the oldest goes.
    for (int i = 0; i < 26; ++i)
        m_Steps.push_back(SelectNode(i % 2 ? a : b));
    Act();
    EXPECT_EQ(Session().m_BrowseHistory.size(), RUI::CTreeHost::MAX_BROWSE_ENTRIES);
    EXPECT_EQ(Session().m_BrowseCount, RUI::CTreeHost::MAX_BROWSE_ENTRIES);
    EXPECT_EQ(Session().m_BrowseHistory.back().id, a);
}

// Back to an object whose settings tab was shown shows that tab again; the shown object leaving
// the core takes its entries with it, and the one before is selected.
TEST_F(MainWindowTest, TheHistoryRestoresTheTabAndFollowsAnObjectThatWent) {
    Start("root", true, DrivesBelowTheAdapter());
    m_Steps.push_back(SelectNode(SECOND_ADAPTER));
    m_Steps.push_back(SelectTab(1));
    Act();
    ASSERT_EQ(Session().m_BrowseHistory.size(), 1u);
    EXPECT_EQ(Session().m_BrowseHistory[0].tab, 1);
    m_Steps.push_back(SelectNode(SCRATCH_DRIVE));
    m_Steps.push_back(Click(Session().m_BackButton.getModel()));
    m_Steps.push_back(SelectNode(SECOND_ADAPTER));
    Act();
    const std::vector<std::string>& pane = ClientOf(Session().m_TabPane)->calls;
    EXPECT_NE(std::find_if(pane.begin(), pane.end(),
                           [](const std::string& call) {
                               return call.rfind("setSelectedComponent(", 0) == 0;
                           }),
              pane.end())
        << "the settings tab is shown again";

    // Forward to the logical drive, then it leaves the core.
    m_Steps.push_back(Click(Session().m_ForwardButton.getModel()));
    m_Steps.push_back(SelectNode(SCRATCH_DRIVE));
    Act();
    ASSERT_EQ(Session().m_BrowseCount, 2u);
    AnotherClientTakesWriteAccess();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    ASSERT_EQ(m_Other.ExecuteOperation(SECOND_ADAPTER, remove), PI::ERR_SUCCESS);
    const size_t calls = ClientOf(Session().m_Tree)->calls.size();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Session().OnInvoke_MPXUpdate();
    while (Session().m_Mpx.LookUp(SCRATCH_DRIVE, true) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Session().OnInvoke_MPXUpdate();
    }
    Flush();
    ASSERT_EQ(Session().m_BrowseHistory.size(), 1u);
    EXPECT_EQ(Session().m_BrowseHistory[0].id, SECOND_ADAPTER);
    EXPECT_EQ(Session().m_BrowseCount, 1u);
    EXPECT_EQ(EnabledCall(Session().m_BackButton), "setEnabled(false)");
    const std::vector<std::string>& tree = ClientOf(Session().m_Tree)->calls;
    EXPECT_NE(std::find_if(
                  tree.begin() + static_cast<std::ptrdiff_t>(calls), tree.end(),
                  [](const std::string& call) { return call.rfind("setSelectionPath(", 0) == 0; }),
              tree.end())
        << "the entry before is selected";
    EXPECT_TRUE(Session().m_bNavigating) << "its selection will come from the history";
}

// While the core initialises, the tool bar shows a busy indicator after the access box; it goes
// with the first refresh of a core that is done.
TEST_F(MainWindowTest, TheToolBarShowsTheCoreBusyWhileItInitialises) {
    Start("root", true);
    ScriptedClient::Object* bar = ClientOf(Session().m_ToolBar);
    const size_t items = bar->children.size();
    PI::CObject* system = Session().m_Mpx.LookUp(RUI::ID_SYSTEM, true);
    ASSERT_NE(system, nullptr);
    PI::CObject initialising = *system;
    for (PI::CProperty& property : initialising.GetProperties())
        if (property.GetID() == PI::PROP_STATUS) {
            int value = 0;
            std::vector<int> choices;
            property.GetValue(value, choices);
            property.SetValue(int{PI::VAL_INITIALIZING}, choices);
        }
    Session().m_pSystemTreeContext->TopologyRefreshed(Session().m_Mpx, system, &initialising);
    Flush();
    ASSERT_TRUE(Session().m_BusyIndicator.IsValid());
    ASSERT_EQ(bar->children.size(), items + 2) << "a separator and the indicator's button";
    EXPECT_EQ(bar->children.back()->text, RUI::CatalogueText(35536));
    // A second refresh of the same state adds nothing.
    Session().m_pSystemTreeContext->TopologyRefreshed(Session().m_Mpx, &initialising,
                                                      &initialising);
    Flush();
    EXPECT_EQ(bar->children.size(), items + 2);
    Session().m_pSystemTreeContext->TopologyRefreshed(Session().m_Mpx, &initialising, system);
    Flush();
    EXPECT_FALSE(Session().m_BusyIndicator.IsValid());
    EXPECT_EQ(bar->children.size(), items);
}

} // namespace
