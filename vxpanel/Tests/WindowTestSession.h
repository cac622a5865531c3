// A GUI session without its terminal over a running core with the test plugin's rich fixture, as
// the scripted client sees it: the main window is built as the session's start builds it, and the
// user at the client selects nodes, chooses entries and answers dialogs through the events the
// client sends (they go through the proxies' listeners to the session's handlers). Workers start at
// once; the session's end is counted.
#pragma once

#include "AsyncTestSession.h"
#include "RuiGuiSession.h"
#include "RuiMpx.h"

#include "CoreTestSupport.h"
#include "SjtScriptedClient.h"

#include "MPX.h"
#include "PiPluginApi.h"
#include "Scb.h"
#include "SjtProxyClasses.h"
#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace RuiTests {

using SjtTests::ScriptedClient;

inline constexpr std::uint32_t PLUGIN = 320;

class TestSession : public RUI::CGuiSession {
public:
    TestSession() {
        m_Async.m_pCall = &m_AsyncCall;
        m_Async.m_bStartAtOnce = true;
    }
    void EndGuiSession() override { ++m_Ends; }
    // The posted layout passes, which the test runs as the client's invokes would.
    void PostAdjustLayout() override { ++m_LayoutPassesPosted; }
    unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& call) override {
        return m_Async.StartThread(call);
    }
    // A wait on the session's own handle alone (a modal loop), or with the core's wake-up where
    // the window follows the model, serves the next event of the user at the client; a wait that
    // includes a worker's handle waits for the worker. While the test awaits what a change
    // elsewhere brings (m_AwaitModel, until it holds), the window's loop takes the core's
    // wake-ups first; the bound only keeps a regression from hanging the run.
    unsigned EventWait(TLX::Threading::CWaiter& waiter) override {
        const bool follows = &waiter == m_pChangeWaiter && waiter.Count() == 2;
        if ((waiter.Count() > 1 && !follows) || m_Async.m_bStopSession)
            return m_Async.EventWait(waiter);
        if (follows && m_AwaitModel && !m_AwaitModel()) {
            if (waiter.Wait(60000, false) == 2)
                return 2;
            ADD_FAILURE() << "the change never reached the window";
        }
        m_AwaitModel = nullptr;
        SJT::Internals::CTsc_::Required().EventWait();
        return 1;
    }
    // The core's wake-ups reach a modal window only where the test follows them.
    bool AddChangeWakeUp(TLX::Threading::CWaiter& waiter) override {
        if (!m_bFollowChanges)
            return false;
        m_pChangeWaiter = &waiter;
        return RUI::CGuiSession::AddChangeWakeUp(waiter);
    }
    // The refresh the session would post runs at once, as the test's posted calls do.
    void ChangeWokeUp() override {
        ++m_ChangeWakeUps;
        OnInvoke_MPXUpdate();
    }
    void AddWakeUp(TLX::Threading::CWaiter& waiter) override { m_Async.AddWakeUp(waiter); }
    void PostEndBusy() override { m_Async.PostEndBusy(); }
    const SJT::LSessionPane& SessionPane() override { return m_Async.m_Pane; }
    bool WriteRightStands() override { return m_Async.WriteRightStands(); }

    SessionOnTestThread m_Async;
    bool m_bFollowChanges = false;
    const TLX::Threading::CWaiter* m_pChangeWaiter = nullptr;
    std::function<bool()> m_AwaitModel;
    int m_ChangeWakeUps = 0;
    int m_Ends = 0;
    unsigned m_LayoutPassesPosted = 0;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        m_Client.SetEventSource([this](ScriptedClient& c) { return NextUserStep(c); });
    }
    ~WindowTest() override {
        m_pSession.reset();
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
        EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
        if (m_AfterTheCore)
            m_AfterTheCore();
    }

    // The core over state (the rich fixture unless given), and a session of user with the role
    // given, its window built.
    // libraries: the core's plugins (a remote-host copy of the test plugin beside it, say).
    void Start(const char* user, bool admin, std::string state = {},
               const char* libraries = "[Libraries]\nLibrary=plgtest\n") {
        if (state.empty())
            state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        CoreTests::WriteText(CoreTests::Bin() / "plgtest.json", state);
        ASSERT_EQ(CoreTests::InitCore(libraries), 1u);
        m_Run = std::thread([] { MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        m_pSession = std::make_unique<TestSession>();
        Session().m_Async.m_Pane.Create();
        Session().m_bAdmin = admin;
        Session().m_MainFrame.Create("");
        // The main frame fills the session pane, as the module's header places it: a popup of the
        // tree shows only over a component that is on the screen.
        {
            SJT::PBorderLayout layout;
            layout.Create();
            Session().m_Async.m_Pane.GetFramePanel().setLayout(layout);
            Session().m_Async.m_Pane.GetFramePanel().add(Session().m_MainFrame);
        }
        Session().BuildMainWindow(user, m_Waiter);
        Flush();
    }

    TestSession& Session() { return *m_pSession; }

    // What a test puts back once the core's run has ended: the core's thread reads the language
    // catalogues as it logs, so a rebuild of them waits for its end.
    std::function<void()> m_AfterTheCore;

    void Flush() {
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }

    // What the user at the client does next, in order: each step gives the event block the client
    // sends.
    using STEP = std::function<std::string(ScriptedClient&)>;
    std::deque<STEP> m_Steps;
    std::string NextUserStep(ScriptedClient& c) {
        if (m_Steps.empty()) {
            ADD_FAILURE() << "the session waits for an event the test did not plan";
            return "";
        }
        STEP step = std::move(m_Steps.front());
        m_Steps.pop_front();
        return step(c);
    }
    // Runs the planned steps: the first event is dispatched, and the handler's own waits (its
    // dialogs) take the following ones.
    void Act() {
        while (!m_Steps.empty())
            m_Tsc.EventWait();
        Flush();
    }

    // The client object of a server handle.
    ScriptedClient::Object* ClientOf(const SJT::LObject& handle) {
        return handle.IsValid() ? m_Client.Lookup(handle.GetProxy()->m_JavaId) : nullptr;
    }

    // The object of class cls (and text, unless empty) below root, depth first over children and
    // members; among several the last one met (in the frame added last); null for none.
    static ScriptedClient::Object* Find(ScriptedClient::Object* root, const std::string& cls,
                                        const std::string& text = {}) {
        std::set<ScriptedClient::Object*> seen;
        ScriptedClient::Object* found = nullptr;
        std::function<void(ScriptedClient::Object*)> walk = [&](ScriptedClient::Object* object) {
            if (!object || !seen.insert(object).second)
                return;
            if (object->cls == cls && (text.empty() || object->text == text))
                found = object;
            for (ScriptedClient::Object* child : object->children)
                walk(child);
            for (const auto& member : object->members)
                walk(member.second);
        };
        walk(root);
        return found;
    }
    // The user presses the button of that text in the frame on top of the session pane.
    STEP Press(const std::string& text) {
        return [this, text](ScriptedClient&) {
            ScriptedClient::Object* button = Find(PaneOfTheSession(), "javax.swing.JButton", text);
            EXPECT_NE(button, nullptr) << text;
            ScriptedClient::Object* model = button ? button->members["getModel"] : nullptr;
            EXPECT_NE(model, nullptr) << text;
            return ScriptedClient::EventBlock(1, model ? model->id : 0, {"1001", "0"});
        };
    }
    // The user clicks an element that has an action listener (a button, a menu entry, a combo box).
    STEP Click(const SJT::LObject& handle) {
        const std::int32_t id = handle.GetProxy()->m_JavaId;
        return [id](ScriptedClient&) { return ScriptedClient::EventBlock(1, id, {"1001", "0"}); };
    }
    // The user opens a popup menu (the Actions menu's, the tree's), and it closes again.
    STEP OpenMenu(const SJT::LObject& popup) { return PopupEvent(popup, RUI::POPUP_BUILD); }
    STEP CloseMenu(const SJT::LObject& popup) { return PopupEvent(popup, RUI::POPUP_EMPTY); }
    STEP PopupEvent(const SJT::LObject& popup, int id) {
        const std::int32_t object = popup.GetProxy()->m_JavaId;
        return [object, id](ScriptedClient&) {
            constexpr int POPUP_MENU = 22;
            return ScriptedClient::EventBlock(POPUP_MENU, object, {std::to_string(id)});
        };
    }
    // The user presses (501) or releases (502) the right button over the tree at (x, y).
    STEP RightButton(int id, int x, int y) {
        return [this, id, x, y](ScriptedClient&) {
            constexpr int MOUSE = 20, RIGHT = 3;
            return ScriptedClient::EventBlock(MOUSE, ClientOf(Session().m_Tree)->id,
                                              {std::to_string(id), "", "0", "0", "0", "0",
                                               std::to_string(x), std::to_string(y), "1",
                                               std::to_string(RIGHT), "1"});
        };
    }
    // The user selects the tree node of the object's context.
    STEP SelectNode(std::uint64_t objectId) {
        return [this, objectId](ScriptedClient& c) {
            auto* context = static_cast<RUI::CCtx_TreeObject*>(
                RUI::CContextJT2MPX::FindByObjectId(Session().m_pSystemContext, objectId));
            EXPECT_NE(context, nullptr) << std::hex << objectId;
            ScriptedClient::Object* node = context ? ClientOf(context->m_TreeNode) : nullptr;
            std::deque<ScriptedClient::Object*> chain;
            for (; node; node = node->parent)
                chain.push_front(node);
            ScriptedClient::Object* path = c.NewObject("javax.swing.tree.TreePath");
            path->elements.assign(chain.begin(), chain.end());
            constexpr int TREE_SELECTION = 28;
            return ScriptedClient::EventBlock(
                TREE_SELECTION, ClientOf(Session().m_Tree)->id,
                {"", ScriptedClient::Escape(c.Reference(path)), "", "0"});
        };
    }
    // The titles of the tabs the tab pane holds.
    std::vector<std::string> TabTitles() {
        std::vector<std::string> titles;
        for (const ScriptedClient::Object* tab : ClientOf(Session().m_TabPane)->children) {
            auto title = tab->members.find("tabTitle");
            titles.push_back(title != tab->members.end() && title->second ? title->second->text
                                                                          : "?");
        }
        return titles;
    }
    // The user selects the tab at index of the tab pane.
    STEP SelectTab(int index) {
        return [this, index](ScriptedClient&) {
            ScriptedClient::Object* model = ClientOf(Session().m_TabPane.getModel());
            model->answers["getSelectedIndex"] = index;
            constexpr int CHANGE = 4;
            return ScriptedClient::EventBlock(CHANGE, model->id, {});
        };
    }
    // The user answers the open option dialog: button (0 yes, 1 no, -2 closed without a choice),
    // then the dialog's frame goes from the session pane.
    STEP Answer(int button) {
        return [this, button](ScriptedClient& c) {
            ScriptedClient::Object* optionPane = c.Latest("javax.swing.JOptionPane");
            EXPECT_NE(optionPane, nullptr) << "no dialog is open";
            if (optionPane && button >= 0) {
                ScriptedClient::Object* pressed = c.NewObject("java.lang.Integer");
                pressed->value_object = true;
                pressed->value = button;
                optionPane->members["getValue"] = pressed;
            }
            ++m_Dialogs;
            ScriptedClient::Object* frame = c.Latest("javax.swing.JInternalFrame");
            ScriptedClient::Object* pane = c.Lookup(Session().SessionPane().GetProxy()->m_JavaId);
            constexpr int CONTAINER = 6;
            return ScriptedClient::EventBlock(
                CONTAINER, pane->id, {"301", std::to_string(pane->id), std::to_string(frame->id)});
        };
    }

    // The session pane of the session, whose children are the session's frames.
    ScriptedClient::Object* PaneOfTheSession() { return ClientOf(Session().SessionPane()); }

    static std::string Journal() {
        const auto path = CoreTests::Bin() / "plgtest.journal";
        return boost::filesystem::exists(path) ? CoreTests::ReadText(path) : std::string();
    }
    std::string AllScripts() const {
        std::string text;
        for (const std::string& script : m_Client.Scripts())
            text += script;
        return text;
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
    TLX::Threading::CWaiter m_Waiter;
    std::unique_ptr<TestSession> m_pSession;
    std::thread m_Run;
    int m_Dialogs = 0;
};

} // namespace RuiTests
