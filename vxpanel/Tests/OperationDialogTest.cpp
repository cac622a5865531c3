// The operation dialog base as a logged-in session shows it, over a running core with the test
// plugin's rich fixture and the scripted client: the buttons of a display-only and of a normal
// dialog, the frame on the session pane while it runs and gone after, a session that stops ends
// the loop, and a handler without a dialog of its own gets the "Unsupported function" message.
#include "DialogTestSession.h"

#include "RuiOperationDialog.h"

#include "PiIds.h"

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

// A dialog with a label as its content and the base's buttons.
class PlainDialog : public RUI::CCtx_OperationDialog {
public:
    using CCtx_OperationDialog::CCtx_OperationDialog;
    void BuildAndShow(bool clear) {
        SJT::PJLabel label;
        label.Create("content");
        m_bShowClear = clear;
        BuildFrame("Plain:", label);
        ShowModal();
    }
};

class OperationDialogTest : public DialogTest {
protected:
    PI::CObject& Adapter() {
        PI::CObject* adapter = Session().m_Mpx.LookUp(ADAPTER, true);
        EXPECT_NE(adapter, nullptr);
        return *adapter;
    }
    static PI::COperation Operation(std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        operation.SetNlsID(id);
        return operation;
    }
    // While the dialog runs: its frame's buttons, then the press of text.
    STEP SeeButtonsThenPress(std::vector<std::string>& seen, const std::string& text) {
        return [this, &seen, text](ScriptedClient& c) {
            ScriptedClient::Object* frame = FrameTitled("Plain: Test adapter 0");
            EXPECT_NE(frame, nullptr) << "the frame stands on the pane while the dialog runs";
            seen = ButtonTexts(frame);
            return Press(text)(c);
        };
    }
};

TEST_F(OperationDialogTest, ADisplayOnlyDialogHasOneCentredOkThatEndsIt) {
    Start("root", true);
    PlainDialog dialog(Session().m_ActionSession, &Adapter(), Operation(PI::OP_GET_STORED_EVENTS),
                       true);
    std::vector<std::string> buttons;
    m_Steps.push_back(SeeButtonsThenPress(buttons, "OK"));
    dialog.BuildAndShow(true);
    Flush();
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK"})) << "no Clear, no Cancel";
    EXPECT_NE(AllScripts().find("new java.awt.FlowLayout(1)"), std::string::npos)
        << "the OK button is centred";
    EXPECT_EQ(FrameTitled("Plain:"), nullptr) << "the frame left the pane";
    EXPECT_FALSE(dialog.m_bRunning);
    // A small content makes a frame of the smallest height.
    EXPECT_NE(AllScripts().find("new java.awt.Dimension(0, 120)"), std::string::npos);
}

TEST_F(OperationDialogTest, ANormalDialogHasApplyClearAndCancelAtTheRight) {
    Start("root", true);
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "with Clear" : "without Clear");
        PlainDialog dialog(Session().m_ActionSession, &Adapter(),
                           Operation(PI::OP_HANDLE_FOREIGN_CONFIGURATION), false);
        std::vector<std::string> buttons;
        m_Steps.push_back(SeeButtonsThenPress(buttons, "Cancel"));
        dialog.BuildAndShow(clear);
        Flush();
        EXPECT_EQ(buttons, clear ? (std::vector<std::string>{"Apply", "Clear", "Cancel"})
                                 : (std::vector<std::string>{"Apply", "Cancel"}));
        EXPECT_NE(AllScripts().find("new java.awt.FlowLayout(2)"), std::string::npos);
        EXPECT_EQ(FrameTitled("Plain:"), nullptr);
    }
    // Each button of the base ends the dialog and does nothing else.
    const std::string before = Journal();
    for (const char* button : {"Apply", "Clear"}) {
        PlainDialog dialog(Session().m_ActionSession, &Adapter(),
                           Operation(PI::OP_HANDLE_FOREIGN_CONFIGURATION), false);
        std::vector<std::string> buttons;
        m_Steps.push_back(SeeButtonsThenPress(buttons, button));
        dialog.BuildAndShow(true);
        Flush();
        EXPECT_FALSE(dialog.m_bRunning) << button;
    }
    EXPECT_EQ(Journal(), before);
}

TEST_F(OperationDialogTest, AStoppedSessionEndsTheLoopWithoutAnyButtonsWork) {
    Start("root", true);
    PlainDialog dialog(Session().m_ActionSession, &Adapter(),
                       Operation(PI::OP_HANDLE_FOREIGN_CONFIGURATION), false);
    // No user step is planned: the loop must not wait for one.
    Session().m_Async.m_bStopSession = true;
    dialog.BuildAndShow(false);
    Session().m_Async.m_bStopSession = false;
    Flush();
    EXPECT_FALSE(dialog.m_bRunning);
    EXPECT_EQ(FrameTitled("Plain:"), nullptr);
}

TEST_F(OperationDialogTest, AnEntryWithoutADialogOfItsOwnSaysItIsNotSupported) {
    Start("root", true);
    Session().RequestWriteAccess();
    // The drive operations of the test plugin carry three parameters: no dialog takes them.
    OpenActions(PI::MakeObjectID(PLUGIN, 16));
    m_Steps.push_back(Choose(PI::OP_MAKE_ONLINE));
    m_Steps.push_back(Answer(-2));
    Act();
    EXPECT_EQ(m_Dialogs, 1);
    EXPECT_EQ(Count("is (currently) not supported."), 1u) << AllScripts();
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_MAKE_ONLINE).empty()) << "nothing ran";
    EXPECT_TRUE(Session().m_pActionsMenuCtx->m_Children.empty());
}

} // namespace
