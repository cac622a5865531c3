// The settings dialog as a logged-in session opens it from the adapter's settings tab, over a
// running core with the test plugin's rich fixture and the scripted client: a changed rebuild rate
// reaches the plugin's state file after the apply box, a failing write leaves only OK, a write into
// a settings file that does not read whole names the file in its row, OK without a change closes
// at once, Cancel in the apply box goes back to the dialog, a logout while the box is open ends
// both without a write, a read-only user's forged Edit opens nothing, and a dialog whose object
// has gone returns without waiting.
#include "WindowTestSession.h"

#include "RuiTabDialog.h"

#include "PiIds.h"

#include <regex>

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class SettingsDialogTest : public WindowTest {
protected:
    // The adapter selected in the tree and its settings tab (the second) in the tab pane.
    void OpenTheAdaptersSettings() {
        m_Steps.push_back(SelectNode(ADAPTER));
        m_Steps.push_back(SelectTab(1));
        Act();
        ASSERT_NE(Session().m_pCurrentTab, nullptr);
        ASSERT_EQ(static_cast<RUI::CCtx_TabRoot*>(Session().m_pCurrentTab)->m_TabKind,
                  RUI::TAB_SETTINGS);
    }
    // The group record of the settings tab that holds the property (the rebuild rate unless
    // another is named).
    const RUI::TAB_ELEMENT* RateGroup(PI::_PROPERTY_ID property = PI::PROP_REBUILD_RATE) {
        auto* tab = static_cast<RUI::CCtx_TabRoot*>(Session().m_pCurrentTab);
        const RUI::TAB_ELEMENT* group = nullptr;
        for (const RUI::TAB_ELEMENT& record : tab->m_Elements) {
            if (!record.element)
                group = &record;
            else if (record.propertyId == static_cast<std::uint32_t>(property))
                return group;
        }
        return nullptr;
    }
    // The user presses the Edit button of the property's group (the rate's unless another is
    // named).
    STEP Edit(PI::_PROPERTY_ID property = PI::PROP_REBUILD_RATE) {
        const RUI::TAB_ELEMENT* group = RateGroup(property);
        EXPECT_NE(group, nullptr);
        EXPECT_NE(group ? group->component : nullptr, nullptr);
        auto* context = static_cast<RUI::CCtx_TabGroup*>(group->component);
        return Click(context->m_EditButton.getModel());
    }
    // The user enters value in the dialog's spinner of the rate and presses OK.
    STEP EnterRateAndOk(int value) {
        return [this, value](ScriptedClient& c) {
            ScriptedClient::Object* model = c.Latest("javax.swing.SpinnerNumberModel");
            EXPECT_NE(model, nullptr) << "the dialog has no spinner";
            if (model) {
                ScriptedClient::Object* entered = c.NewObject("java.lang.Integer");
                entered->value_object = true;
                entered->value = value;
                model->members["getValue"] = entered;
            }
            return Press("OK")(c);
        };
    }
    static std::string RateInState(int value) {
        return "\"id\": " + std::to_string(PI::PROP_REBUILD_RATE) + R"([^\]]*"range": \[\s*)" +
               std::to_string(value) + ",";
    }
    static bool StateHoldsRate(int value) {
        return std::regex_search(CoreTests::ReadText(CoreTests::Bin() / "plgtest.json"),
                                 std::regex(RateInState(value)));
    }
    static std::string StateWithAFailingWrite() {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"progressStep\""), 0,
                      "\"failures\": [{\"command\": " + std::to_string(PI::SET_PROPERTY) +
                          ", \"count\": 1}], ");
        return state;
    }
    // Whether a frame whose title starts so stands on the session pane.
    bool OnThePane(const std::string& title) {
        for (const ScriptedClient::Object* child : PaneOfTheSession()->children)
            if (child->cls == "javax.swing.JInternalFrame" && child->text.rfind(title, 0) == 0)
                return true;
        return false;
    }
    size_t Count(const std::string& text) const {
        const std::string all = AllScripts();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SettingsDialogTest, AChangedRateReachesThePluginAfterTheWriteAccessAndTheApplyBox) {
    Start("root", true);
    OpenTheAdaptersSettings();
    ASSERT_FALSE(Session().m_Window.m_bWriteAccess);
    // Edit asks for write access first; then the dialog's OK shows the apply box, and Apply
    // writes the rate on the worker and closes both.
    m_Steps.push_back(Edit());
    m_Steps.push_back(Answer(0));
    m_Steps.push_back(EnterRateAndOk(57));
    m_Steps.push_back(Press("Apply"));
    Act();
    EXPECT_TRUE(Session().m_Window.m_bWriteAccess);
    EXPECT_EQ(Count("\"Edit: Test adapter 0\""), 1u) << AllScripts();
    EXPECT_EQ(Count("\"Apply changed settings: Test adapter 0\""), 1u);
    EXPECT_NE(AllScripts().find("\"30 (%)\""), std::string::npos);
    EXPECT_NE(AllScripts().find("\"57 (%)\""), std::string::npos);
    EXPECT_NE(AllScripts().find("\"1\\011Done\""), std::string::npos) << AllScripts();
    EXPECT_TRUE(StateHoldsRate(57)) << CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    // Both frames have left the session pane.
    EXPECT_FALSE(OnThePane("Edit: "));
    EXPECT_FALSE(OnThePane("Apply changed settings: "));
}

TEST_F(SettingsDialogTest, AFailingWriteLeavesOnlyOkWhichClosesBoth) {
    Start("root", true, StateWithAFailingWrite());
    OpenTheAdaptersSettings();
    Session().RequestWriteAccess();
    m_Steps.push_back(Edit());
    m_Steps.push_back(EnterRateAndOk(57));
    m_Steps.push_back(Press("Apply"));
    // The box keeps its frame: its one button is the new OK.
    m_Steps.push_back([this](ScriptedClient& c) {
        ScriptedClient::Object* buttons = c.Latest("javax.swing.JInternalFrame");
        EXPECT_EQ(Find(buttons, "javax.swing.JButton", "Apply"), nullptr);
        EXPECT_NE(Find(buttons, "javax.swing.JButton", "OK"), nullptr);
        return Press("OK")(c);
    });
    Act();
    EXPECT_NE(AllScripts().find("The following settings should be changed:"), std::string::npos);
    EXPECT_NE(AllScripts().find("\"0\\011"), std::string::npos) << "the row shows its error";
    EXPECT_FALSE(StateHoldsRate(57));
    EXPECT_FALSE(OnThePane("Edit: "));
    EXPECT_FALSE(OnThePane("Apply changed settings: "));
}

// A change of the core's settings after its settings file was garbled (a line of bytes of no
// text): the apply box's row shows the refusal naming the file and what is wrong with it, as the
// command line and REST do, and the file stays as it is.
TEST_F(SettingsDialogTest, AWriteIntoASettingsFileThatDoesNotReadWholeNamesItInItsRow) {
    Start("root", true);
    const std::string file = (CoreTests::Bin() / "vxcore.ini").string();
    const std::string damaged = CoreTests::ReadText(file) + "\x81\xfe\n";
    CoreTests::WriteText(file, damaged);
    m_Steps.push_back(SelectNode(RUI::ID_MULTIPLEXER));
    m_Steps.push_back(SelectTab(1));
    Act();
    ASSERT_NE(Session().m_pCurrentTab, nullptr);
    ASSERT_NE(RateGroup(PI::PROP_POLL_INTERVAL), nullptr);
    Session().RequestWriteAccess();
    m_Steps.push_back(Edit(PI::PROP_POLL_INTERVAL));
    // The dialog's fields as they stand, the poll interval's spinner (2 to 255 in steps of 2) at 8.
    m_Steps.push_back([this](ScriptedClient& c) {
        for (ScriptedClient::Object* model : c.Made("javax.swing.SpinnerNumberModel")) {
            ScriptedClient::Object* entered = c.NewObject("java.lang.Integer");
            entered->value_object = true;
            const bool interval = model->fields[1] == 2 && model->fields[2] == 255;
            entered->value = interval ? 8 : model->fields[0];
            model->members["getValue"] = entered;
        }
        // A text field reads back the text the session set last.
        for (ScriptedClient::Object* field : c.Made("javax.swing.JTextField"))
            for (const std::string& call : field->calls)
                if (call.rfind("setText(\"", 0) == 0)
                    field->text = call.substr(9, call.size() - 11);
        return Press("OK")(c);
    });
    // The write is refused: the box keeps only OK.
    m_Steps.push_back(Press("Apply"));
    m_Steps.push_back(Press("OK"));
    Act();
    EXPECT_NE(
        AllScripts().find("the settings file " + file + " could not be read whole: it is garbled"),
        std::string::npos)
        << AllScripts();
    EXPECT_EQ(CoreTests::ReadText(file), damaged);
    EXPECT_FALSE(OnThePane("Apply changed settings: "));
}

TEST_F(SettingsDialogTest, OkWithoutAChangeClosesAtOnceAndCancelInTheBoxGoesBack) {
    Start("root", true);
    OpenTheAdaptersSettings();
    Session().RequestWriteAccess();
    // The spinner shows the rate as it is.
    m_Steps.push_back(Edit());
    m_Steps.push_back(EnterRateAndOk(30));
    Act();
    EXPECT_EQ(Count("\"Edit: Test adapter 0\""), 1u);
    EXPECT_EQ(AllScripts().find("Apply changed settings"), std::string::npos);
    EXPECT_FALSE(OnThePane("Edit: "));
    EXPECT_FALSE(OnThePane("Apply changed settings: "));

    // Cancel in the apply box: the dialog comes back, its spinner still showing the entry (the
    // client reports its value again); OK shows the box again, and Apply writes.
    m_Steps.push_back(Edit());
    m_Steps.push_back(EnterRateAndOk(61));
    m_Steps.push_back(Press("Cancel"));
    m_Steps.push_back(EnterRateAndOk(61));
    m_Steps.push_back(Press("Apply"));
    Act();
    EXPECT_EQ(Count("\"Apply changed settings: Test adapter 0\""), 2u);
    EXPECT_TRUE(StateHoldsRate(61));
}

// The user logs out (or the client goes) while the apply box is open: the box's wait is told the
// session stopped, and nothing after it waits again (the terminal would raise for a stopped
// session, and the session would end as crashed): the dialog does not come back, nothing is
// written, and both frames go.
TEST_F(SettingsDialogTest, ALogoutWhileTheApplyBoxIsOpenEndsBothWithoutAWrite) {
    Start("root", true);
    OpenTheAdaptersSettings();
    Session().RequestWriteAccess();
    m_Steps.push_back(Edit());
    m_Steps.push_back(EnterRateAndOk(57));
    m_Steps.push_back([this](ScriptedClient&) {
        EXPECT_TRUE(OnThePane("Apply changed settings: "));
        Session().m_Async.m_bStopSession = true;
        // The request that woke the session carries no event of a component.
        return ScriptedClient::EventBlock(1, 0x7FFFFF, {"1001", "0"});
    });
    Act();
    Session().m_Async.m_bStopSession = false;
    EXPECT_EQ(Count("\"Apply changed settings: Test adapter 0\""), 1u);
    EXPECT_FALSE(OnThePane("Edit: "));
    EXPECT_FALSE(OnThePane("Apply changed settings: "));
    EXPECT_FALSE(StateHoldsRate(57));
    EXPECT_TRUE(StateHoldsRate(30));
}

TEST_F(SettingsDialogTest, AReadOnlyUsersForgedEditOpensNothing) {
    Start("bob", false);
    OpenTheAdaptersSettings();
    const RUI::TAB_ELEMENT* group = RateGroup();
    ASSERT_NE(group, nullptr);
    auto* context = static_cast<RUI::CCtx_TabGroup*>(group->component);
    const std::vector<std::string>& calls = ClientOf(context->m_EditButton)->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setEnabled(false)"), calls.end());
    const std::string before = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    m_Steps.push_back(Edit());
    Act();
    EXPECT_EQ(m_Dialogs, 0);
    EXPECT_EQ(AllScripts().find("Edit: "), std::string::npos);
    EXPECT_EQ(CoreTests::ReadText(CoreTests::Bin() / "plgtest.json"), before);
}

// Without its object the dialog shows no frame, and nothing could ever close it: its modal loop
// must not start (the user at the client has nothing planned; a wait would take an event that
// is not there).
TEST_F(SettingsDialogTest, ADialogWhoseObjectHasGoneReturnsWithoutWaiting) {
    Start("root", true);
    OpenTheAdaptersSettings();
    const RUI::TAB_ELEMENT* group = RateGroup();
    ASSERT_NE(group, nullptr);
    RUI::TAB_PARAM param;
    param.host = &Session();
    param.kind = RUI::TAB_DIALOG;
    param.objectId = PI::MakeObjectID(PLUGIN, 999);
    RUI::CCtx_TabDialog dialog(param);
    EXPECT_FALSE(dialog.Initialize(group, group + 1));
    EXPECT_FALSE(dialog.RunModal());
    Flush();
    EXPECT_EQ(AllScripts().find("Edit: "), std::string::npos);
}

} // namespace
