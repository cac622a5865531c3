// The GUI module as the service runs it: the dispatcher loads the object database, the core over
// the test plugin's rich fixture and the terminal, which loads this module after a login. The
// scripted client logs in over loopback HTTP (PAM under pam_wrapper), gets the tree with the main
// session's first answer, and receives a change of the plugin as one posted refresh.
#include "ChangedAccount.h"
#include "GuiSessionFixture.h"

#include "TlxLanguage.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace DpTests {
namespace {

// The test plugin's failed disk.
const std::uint64_t FAILED_DISK = PI::MakeObjectID(PLUGIN, 14);

TEST_F(GuiSessionTest, ALoggedInSessionShowsTheTreeAndGetsAChangeAsOneRefresh) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body;
    ASSERT_EQ(init.status, 200u);
    const ScriptedClient::Object* root = ClientRoot(c);
    ASSERT_NE(root, nullptr) << init.body;
    const std::string outline = Outline(root);
    EXPECT_EQ(outline.rfind("vm\n  Test adapter 0\n    BBU\n    Disk 0\n", 0), 0u) << outline;
    EXPECT_NE(outline.find("    Data (1)\n    Enclosure 0\n  Test adapter 1\n"), std::string::npos)
        << outline;
    // The header (logos, the user, the strips) holds the main frame, whose menu and tool bars
    // stand above the tree and the tab pane over the event table (the first answer and the rest
    // after the values it asked for).
    for (const char* part :
         {"new javax.swing.JInternalFrame(", "new javax.swing.JMenuBar(",
          "new javax.swing.JToolBar(", "new javax.swing.JComboBox(", "new javax.swing.JTabbedPane(",
          "new javax.swing.JSplitPane(", "new javax.swing.JTable(", "logo_vlm.gif",
          "logo_tarvesk.gif", "seperator.gif", "\"alice\""})
        EXPECT_NE(init.scripts.find(part), std::string::npos) << part;
    size_t strips = 0;
    for (size_t at = init.scripts.find("(\" \")"); at != std::string::npos;
         at = init.scripts.find("(\" \")", at + 1))
        ++strips;
    EXPECT_EQ(strips, 58u);
    EXPECT_NE(init.scripts.find("drive_fail_no.gif"), std::string::npos);
    EXPECT_NE(init.scripts.find("raid_warn_no.gif"), std::string::npos);

    // Another client of the core rebuilds the failed disk.
    CoreOperation(FAILED_DISK, PI::OP_START_REBUILD);

    // The session posts its refresh; the client's invoke request carries it. Wake-ups that come
    // while it is posted add nothing: until the disk's new label arrives, every poll brings at
    // most one invoke, and each invoke one refresh. The plugin moves the rebuild on once a second
    // of real time, so the client polls until the label is there, as long as the machine takes
    // (the bound only keeps a regression from hanging the run).
    std::string updates;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (updates.find("\"Disk 4\"") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        REPLY poll = Poll(c);
        ASSERT_EQ(poll.status, 200u);
        // The login window's own invoke may ride along; the GUI session's comes once.
        const std::string mine = "Main.PostInvokeReq(" + std::to_string(id) + ");";
        const size_t first = poll.body.find(mine);
        if (first == std::string::npos)
            continue;
        EXPECT_EQ(poll.body.find(mine, first + 1), std::string::npos) << poll.body;
        REPLY invoke = Control(c, id, "CtrlInvoke.sjt");
        ASSERT_EQ(invoke.status, 200u);
        updates += invoke.scripts;
    }
    EXPECT_NE(updates.find("setUserObject(\"Disk 4\")"), std::string::npos) << updates;
    EXPECT_EQ(updates.find("\"Disk 3\""), std::string::npos) << updates;
    EXPECT_TRUE(c.client.Errors().empty());
    EXPECT_TRUE(c.client.Unrecognised().empty()) << c.client.Unrecognised().front();
}

// Two clients, each with its long poll outstanding as the Java client keeps it: both sessions live
// on side by side, and the change reaches each as its own refresh, the disk's new label without
// the state in between.
TEST_F(GuiSessionTest, TwoClientsPollingAtOnceEachGetTheChange) {
    GUI_CLIENT clients[2];
    int ids[2];
    for (int i = 0; i < 2; ++i) {
        REPLY init;
        ids[i] = LogIn(clients[i], init);
        ASSERT_GT(ids[i], 0) << init.body;
    }
    std::mutex lock;
    std::condition_variable answered;
    std::string updates[2];
    POLLER pollers[2];
    for (int i = 0; i < 2; ++i)
        StartPolling(pollers[i], clients[i], ids[i], [&, i](const REPLY& invoke) {
            EXPECT_EQ(invoke.status, 200u);
            std::lock_guard<std::mutex> guard(lock);
            updates[i] += invoke.scripts;
            answered.notify_all();
        });
    // Another client of the core rebuilds the failed disk.
    CoreOperation(FAILED_DISK, PI::OP_START_REBUILD);
    const auto seen = [&](int i) {
        return updates[i].find("setUserObject(\"Disk 4\")") != std::string::npos;
    };
    {
        std::unique_lock<std::mutex> guard(lock);
        answered.wait_for(guard, std::chrono::minutes(3), [&] { return seen(0) && seen(1); });
    }
    StopPolling({&pollers[0], &pollers[1]});
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(seen(i)) << "client " << i << ": " << updates[i];
        EXPECT_EQ(updates[i].find("\"Disk 3\""), std::string::npos) << updates[i];
        EXPECT_TRUE(clients[i].client.Errors().empty());
        EXPECT_TRUE(clients[i].client.Unrecognised().empty());
    }
}

// The pictures the windows name, by their paths below the web folder.
const char* const PICTURES[] = {
#define RUI_PICTURE(path, width, height) path,
#include "RuiPictures.def"
#undef RUI_PICTURE
};
// The images of the plugins' icon numbers, in the image folder.
const char* const PLUGIN_ICONS[] = {
#define RUI_PLUGIN_ICON(file, art) file,
#include "RuiPluginIcons.def"
#undef RUI_PLUGIN_ICON
};

// Every image that the login window, the header and the tree tell the client to load (the core's
// own task icon by its number among them), every picture a window names and every plugin icon
// number's image is served to the session from the installation's web folder as an image
// (the build's drawn images, as installed): none answers 404, which left the language box with an
// empty flag and the header without its logos.
TEST_F(GuiSessionTest, EveryImageTheWindowsNameIsServedToTheSession) {
    InstallWebFolder();
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body;
    std::set<std::string> paths;
    const std::string scripts = c.loginScripts + init.scripts;
    const std::regex url(R"re(new java\.net\.URL\("[a-z]+://[^/"]+/SJT/\d+/([^"]+)"\))re");
    for (auto it = std::sregex_iterator(scripts.begin(), scripts.end(), url);
         it != std::sregex_iterator(); ++it)
        paths.insert((*it)[1].str());
    for (const char* named :
         {"public/SJT/images/en.gif", "public/kova/images/logo_vlm.gif",
          "public/kova/images/logo_tarvesk.gif", "public/kova/images/seperator.gif",
          "public/SJT/images/login_background.png", "public/kova/images/drive_fail_no.gif"})
        EXPECT_EQ(paths.count(named), 1u) << named << " is not among the images asked for";
    EXPECT_EQ(paths.count("public/kova/images/24133.gif"), 1u) << "the icon of a task";
    for (const char* picture : PICTURES)
        paths.insert(picture);
    for (const char* icon : PLUGIN_ICONS)
        paths.insert(std::string("public/kova/images/") + icon);
    for (const std::string& path : paths) {
        const REPLY image = Request(c, "/SJT/" + std::to_string(id) + "/" + path);
        EXPECT_EQ(image.status, 200u) << path;
        const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
        EXPECT_NE(image.head.find(png ? "Content-Type: image/png" : "Content-Type: image/gif"),
                  std::string::npos)
            << path << "\n"
            << image.head;
        EXPECT_EQ(image.body.rfind(png ? "\x89PNG\r\n" : "GIF89a", 0), 0u) << path;
    }
}

void CollectTexts(const ScriptedClient::Object* object, std::set<std::string>& texts) {
    texts.insert(object->text);
    for (const ScriptedClient::Object* child : object->children)
        CollectTexts(child, texts);
}

// The user clicks the first adapter in the tree: the client reports the new selection path (the
// server learns its nodes from the client), the session builds the adapter's tabs, and the tab
// pane's change of its first tab fills the General tab with the adapter's properties.
TEST_F(GuiSessionTest, SelectingTheFirstAdapterShowsItsGeneralTab) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body;
    ScriptedClient::Object* tree = c.client.Latest("javax.swing.JTree");
    ScriptedClient::Object* pane = c.client.Latest("javax.swing.JTabbedPane");
    ASSERT_TRUE(tree && pane);
    ASSERT_TRUE(tree->listeners.count("TreeSelectionListener"));
    ScriptedClient::Object* model = pane->members["getModel"];
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->listeners.count("ChangeListener"));

    const REPLY selected = SelectTopNode(c, id, "Test adapter 0");
    ASSERT_TRUE(selected.answered) << Outline(ClientRoot(c) ? ClientRoot(c) : tree);
    ASSERT_EQ(selected.status, 200u);
    constexpr int CHANGE = 4;
    ASSERT_EQ(pane->children.size(), 2u) << selected.scripts;
    std::vector<std::string> titles;
    for (const ScriptedClient::Object* tab : pane->children) {
        auto title = tab->members.find("tabTitle");
        titles.push_back(title != tab->members.end() && title->second ? title->second->text : "?");
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Settings"}));

    // The client's tab pane reports its selection of the first tab.
    const REPLY changed =
        Control(c, id, "CtrlEvent.sjt", ScriptedClient::EventBlock(CHANGE, model->id, {}));
    ASSERT_EQ(changed.status, 200u);
    std::set<std::string> shown;
    CollectTexts(pane->children.front(), shown);
    // The key lines of the adapter's General tab (Tests/data/adapter-general-tab.txt): the names
    // (without the colon that outline adds) and their values.
    for (const char* line :
         {"Name", "Test adapter 0", "Adapter number", "Product", "TestRAID 9460", "Serial number",
          "TA0000001", "Firmware version", "5.140.00-3319", "PCI bus", "59", "Status", "OK"})
        EXPECT_TRUE(shown.count(line)) << line << " in\n" << changed.scripts;
    EXPECT_TRUE(c.client.Errors().empty()) << c.client.Errors().front();
    EXPECT_TRUE(c.client.Unrecognised().empty()) << c.client.Unrecognised().front();
}

// The GUI's own login check: with neither group naming them, a member of no group the settings
// name is refused (the login window shows its box, no main session opens), and a local
// administrator (a member of group 0) gets a session with the access box at its service.
class GuiRolesTest : public GuiSessionTest {
protected:
    std::string Groups() const override {
        return "RaidAdminGroup=nogroup\nRaidUserGroup=nogroup\n";
    }
};

TEST_F(GuiRolesTest, AUserOfNoNamedGroupIsRefusedAndALocalAdministratorIsLetIn) {
    GUI_CLIENT refused;
    REPLY box;
    EXPECT_EQ(LogIn(refused, box), 0);
    EXPECT_NE(box.scripts.find("You are not authorized to use this application!"),
              std::string::npos)
        << box.scripts;
    EXPECT_EQ(box.scripts.find("Main.CreateSession"), std::string::npos);

    GUI_CLIENT admin;
    REPLY init;
    const int id = LogIn(admin, init, "bob", "bob-secret");
    ASSERT_GT(id, 0) << init.scripts;
    EXPECT_NE(init.scripts.find("\"bob\""), std::string::npos);
    ScriptedClient::Object* access = admin.client.Latest("javax.swing.JComboBox");
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->listeners.count("ActionListener")) << "the role allows write access";
    EXPECT_TRUE(admin.client.Errors().empty());
}

// Sessions that run actions: the Actions menu of the failed disk, the access box, the boxes, and
// what the core and the test plugin saw.
class GuiActionsTest : public GuiSessionTest {
public:
    ScriptedClient::Object* RebuildEntry(GUI_CLIENT& c, int id, std::string* opened = nullptr) {
        ScriptedClient::Object* tree = c.client.Latest("javax.swing.JTree");
        ScriptedClient::Object* root = c.client.Latest("SJT.LMutableTreeNode");
        EXPECT_TRUE(tree && root);
        if (!tree || !root)
            return nullptr;
        while (root->parent)
            root = root->parent;
        ScriptedClient::Object *adapter = nullptr, *disk = nullptr;
        for (ScriptedClient::Object* node : root->children)
            if (!adapter && node->text == "Test adapter 0")
                adapter = node;
        EXPECT_NE(adapter, nullptr) << Outline(root);
        for (ScriptedClient::Object* node : adapter ? adapter->children : root->children)
            if (node->text == "Disk 4")
                disk = node;
        EXPECT_NE(disk, nullptr) << Outline(root);
        if (!disk)
            return nullptr;
        // The user selects the failed disk, then opens the Actions menu.
        ScriptedClient::Object* path = c.client.NewObject("javax.swing.tree.TreePath");
        path->elements = {root, adapter, disk};
        constexpr int TREE_SELECTION = 28, POPUP_MENU = 22;
        EXPECT_EQ(Control(c, id, "CtrlEvent.sjt",
                          ScriptedClient::EventBlock(
                              TREE_SELECTION, tree->id,
                              {"", ScriptedClient::Escape(c.client.Reference(path)), "", "0"}))
                      .status,
                  200u);
        ScriptedClient::Object* menu = nullptr;
        for (ScriptedClient::Object* item : c.client.Latest("javax.swing.JMenuBar")->children)
            if (item->text == "Actions")
                menu = item;
        ScriptedClient::Object* popup = menu ? menu->members["getPopupMenu"] : nullptr;
        EXPECT_NE(popup, nullptr);
        if (!popup)
            return nullptr;
        const REPLY shown = Control(c, id, "CtrlEvent.sjt",
                                    ScriptedClient::EventBlock(POPUP_MENU, popup->id, {"1"}));
        EXPECT_EQ(shown.status, 200u);
        if (opened)
            *opened = shown.scripts;
        std::string rebuildText;
        TLX::Language_Support::CLanguageSupport::ResolveString(PI::OP_START_REBUILD, rebuildText,
                                                               false);
        for (ScriptedClient::Object* entry : popup->children)
            if (entry->text == rebuildText)
                return entry;
        ADD_FAILURE() << rebuildText << " in " << shown.scripts;
        return nullptr;
    }

    // The user clicks an entry (its model's action).
    REPLY Choose(GUI_CLIENT& c, int id, ScriptedClient::Object* entry) {
        constexpr int ACTION = 1;
        return Control(c, id, "CtrlEvent.sjt",
                       ScriptedClient::EventBlock(ACTION, entry->id, {"1001", "0"}));
    }
    // The user picks index in the access box of the session.
    REPLY PickAccess(GUI_CLIENT& c, int id, int index) {
        ScriptedClient::Object* box = c.client.Latest("javax.swing.JComboBox");
        EXPECT_NE(box, nullptr);
        box->answers["getSelectedIndex"] = index;
        return Choose(c, id, box);
    }
    // The user presses OK on the open box.
    REPLY CloseTheBox(GUI_CLIENT& c, int id) {
        ScriptedClient::Object* frame = c.client.Latest("javax.swing.JInternalFrame");
        EXPECT_TRUE(frame && frame->parent);
        constexpr int CONTAINER = 6;
        return Control(c, id, "CtrlEvent.sjt",
                       ScriptedClient::EventBlock(
                           CONTAINER, frame->parent->id,
                           {"301", std::to_string(frame->parent->id), std::to_string(frame->id)}));
    }

    // Whether another client of the core gets the write access at once (no session holds it); it
    // gives it back before it goes.
    PI::_ERROR_CODE WriteAccessOfAnotherClient() {
        using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
        using Release = void (*)(MPX::IMPX**);
        auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
        auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
        MPX::IMPX* other = nullptr;
        if (!create || !release || create(&other, false) != PI::ERR_SUCCESS)
            return PI::ERR_GENERAL;
        other->Initialize({"root", 311, false});
        PI::COperation access;
        access.SetID(PI::OP_GET_WRITE_ACCESS);
        const PI::_ERROR_CODE result = other->ExecuteOperation(0x0115000000000000, access);
        if (result == PI::ERR_SUCCESS) {
            PI::COperation back;
            back.SetID(PI::OP_RELEASE_WRITE_ACCESS);
            other->ExecuteOperation(0x0115000000000000, back);
        }
        release(&other);
        return result;
    }

    std::string Journal() const {
        std::ifstream file((m_Root / "bin" / "plgtest.journal").string());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// A member of the user group only, logged in through the service: the failed disk selected in the
// tree and the Actions menu opened, the disk's write operations stand greyed; the client sends the
// event of one anyway, and no plugin is called (the test plugin's journal stays as it was).
class GuiReadOnlyTest : public GuiActionsTest {
protected:
    std::string Groups() const override {
        return "RaidAdminGroup=nogroup\nRaidUserGroup=RaidUsers\n";
    }
};

TEST_F(GuiReadOnlyTest, AForgedEventOfAGreyedActionReachesNoPlugin) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.scripts;
    std::string opened;
    ScriptedClient::Object* greyed = RebuildEntry(c, id, &opened);
    ASSERT_NE(greyed, nullptr);
    EXPECT_NE(std::find(greyed->calls.begin(), greyed->calls.end(), "setEnabled(false)"),
              greyed->calls.end());
    ASSERT_NE(greyed->members["getModel"], nullptr);

    const std::string before = Journal();
    const REPLY forged = Choose(c, id, greyed->members["getModel"]);
    ASSERT_EQ(forged.status, 200u);
    EXPECT_EQ(forged.scripts.find("JOptionPane"), std::string::npos) << "no question was asked";
    EXPECT_EQ(Journal(), before);
    EXPECT_EQ(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();
    EXPECT_TRUE(c.client.Errors().empty()) << c.client.Errors().front();
    EXPECT_TRUE(c.client.Unrecognised().empty()) << c.client.Unrecognised().front();
}

// Rights are asked again before every write of a session: an administrator taken out of the
// administrators' group is refused its next write with the usual box and goes on read-only; an
// administrator whose account may no longer log in is refused, gives the write access it held
// back to the core, and its session ends.
TEST_F(GuiActionsTest, AnAccountThatLostItsRightIsRefusedItsNextWriteAndGoesOnReadOnlyOrEnds) {
    GUI_CLIENT alice, bob;
    REPLY init;
    const int aliceId = LogIn(alice, init);
    ASSERT_GT(aliceId, 0) << init.scripts;
    const int bobId = LogIn(bob, init, "bob", "bob-secret");
    ASSERT_GT(bobId, 0) << init.scripts;
    // Bob, an administrator still, takes the write access, which the core then counts as his.
    ASSERT_EQ(PickAccess(bob, bobId, 1).status, 200u);
    ASSERT_EQ(WriteAccessOfAnotherClient(), PI::ERR_WRITE_ACCESS_DENIED);
    ASSERT_EQ(PickAccess(bob, bobId, 0).status, 200u);
    ASSERT_EQ(WriteAccessOfAnotherClient(), PI::ERR_SUCCESS);

    {
        ChangedAccount removed("NSS_WRAPPER_GROUP", "raidadmins:x:2001:alice",
                               "raidadmins:x:2001:");
        const REPLY refused = PickAccess(alice, aliceId, 1);
        ASSERT_EQ(refused.status, 200u);
        EXPECT_NE(refused.scripts.find("Write access denied."), std::string::npos)
            << refused.scripts;
        EXPECT_EQ(refused.scripts.find("Do you want to force this mode?"), std::string::npos)
            << refused.scripts;
        const REPLY closed = CloseTheBox(alice, aliceId);
        EXPECT_EQ(closed.scripts.find("Session.Ctrl.Quit"), std::string::npos) << closed.scripts;
        EXPECT_EQ(WriteAccessOfAnotherClient(), PI::ERR_SUCCESS) << "the core was not asked";
        ScriptedClient::Object* box = alice.client.Latest("javax.swing.JComboBox");
        ASSERT_NE(box, nullptr);
        EXPECT_NE(std::find(box->calls.begin(), box->calls.end(), "setEnabled(false)"),
                  box->calls.end());
        // Read-only now: the rebuild stands greyed.
        ScriptedClient::Object* rebuild = RebuildEntry(alice, aliceId);
        ASSERT_NE(rebuild, nullptr);
        EXPECT_NE(std::find(rebuild->calls.begin(), rebuild->calls.end(), "setEnabled(false)"),
                  rebuild->calls.end());
    }

    ASSERT_EQ(PickAccess(bob, bobId, 1).status, 200u);
    ScriptedClient::Object* rebuild = RebuildEntry(bob, bobId);
    ASSERT_NE(rebuild, nullptr);
    ASSERT_NE(rebuild->members["getModel"], nullptr);
    {
        ChangedAccount locked("PAM_MATRIX_PASSWD", "bob:bob-secret:vxservice",
                              "bob:bob-secret:othersvc");
        const REPLY refused = Choose(bob, bobId, rebuild->members["getModel"]);
        ASSERT_EQ(refused.status, 200u);
        EXPECT_NE(refused.scripts.find("Write access denied."), std::string::npos)
            << refused.scripts;
        EXPECT_EQ(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();
        EXPECT_EQ(WriteAccessOfAnotherClient(), PI::ERR_SUCCESS) << "bob's write access is back";
        // The box closed, the session ends with the step it posted.
        std::string scripts = CloseTheBox(bob, bobId).scripts;
        const REPLY poll = Poll(bob);
        for (size_t due = Posts(poll.body, "Main.PostInvokeReq", bobId); due != 0; --due)
            scripts += Control(bob, bobId, "CtrlInvoke.sjt").scripts;
        EXPECT_NE(scripts.find("Session.Ctrl.Quit = true"), std::string::npos)
            << poll.body << scripts;
    }
    EXPECT_TRUE(alice.client.Errors().empty()) << alice.client.Errors().front();
    EXPECT_TRUE(bob.client.Errors().empty()) << bob.client.Errors().front();
}

} // namespace
} // namespace DpTests
