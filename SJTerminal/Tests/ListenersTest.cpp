// Client queries and their round trips, listener slots, interface views, the button model's state
// word, and the option-pane dialogs that wait for the user.
#include "SjtTestSupport.h"

#include <regex>
#include <string>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

std::string Masked(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\$\d+)"), "$$");
}

ScriptedClient::Object* ClientOf(ScriptedClient& client, const LObject& handle) {
    return client.Lookup(handle.GetProxy()->m_JavaId);
}

TEST_F(SessionTest, EveryQueryIsWrittenAndAnsweredWithOneRoundTrip) {
    PJPanel panel;
    panel.Create();
    PJButton button;
    button.Create("b");
    PJComboBox combo;
    combo.Create();
    PJSplitPane split;
    split.Create(PJSplitPane::HORIZONTAL_SPLIT);
    PJFrame frame;
    frame.Create();
    PDefaultTableModel rows;
    rows.Create();
    rows.setColumnCount(1);
    rows.setRowCount(1);
    PJTable table;
    table.Create(rows);
    PTableColumn column;
    column.Create(0);
    PString rootText;
    rootText.Create("root");
    PDefaultMutableTreeNode root;
    root.Create(rootText, true);
    PDefaultTreeModel treeModel;
    treeModel.Create(root, true);
    PJTree tree;
    tree.Create(treeModel);
    PTreePath path = root.getPath();
    PJTextField field;
    field.Create("typed");
    PJFormattedTextField formatted;
    formatted.Create();
    PSpinnerNumberModel numbers;
    numbers.Create(1, 0, 10, 1);
    PJSpinner spinner;
    spinner.Create(numbers);
    PJOptionPane option;
    option.Create();
    PJDateChooser chooser;
    chooser.Create();
    PJTextFieldDateEditor dateEditor;
    dateEditor.Create();
    PDate date;
    date.Create(1234);
    PButtonGroup group;
    group.Create();
    PJTabbedPane tabs;
    tabs.Create();
    m_Tsc.Touch(path);
    Cycle();
    ClientOf(m_Client, panel)->answers = {{"getWidth", 40},
                                          {"isEnabled", 1},
                                          {"getVerifyInputWhenFocusTarget", 1},
                                          {"requestFocusInWindow", 0},
                                          {"requestFocus", 1}};
    ClientOf(m_Client, panel)->fields[0] = 30; // height
    ClientOf(m_Client, panel)->fields[1] = 40; // width
    ClientOf(m_Client, button)->answers = {{"getMnemonic", 66}, {"isSelected", 1}};
    ClientOf(m_Client, button.getModel())->answers = {{"getMnemonic", 66}, {"isArmed", 1}};
    ClientOf(m_Client, combo)->answers = {{"getSelectedIndex", 2}};
    ClientOf(m_Client, combo)->members["getSelectedItem"] = ClientOf(m_Client, panel);
    ClientOf(m_Client, split)->answers = {{"getDividerLocation", 120},
                                          {"getMaximumDividerLocation", 300}};
    ClientOf(m_Client, frame)->answers = {{"getExtendedState", 6}, {"isResizable", 1}};
    ClientOf(m_Client, column)->answers = {{"getWidth", 75}};
    ClientOf(m_Client, table.getSelectionModel())->answers = {{"getMinSelectionIndex", 3}};
    ClientOf(m_Client, tree)->answers = {{"getRowForPath", 0}, {"isPathSelected", 1}};
    ClientOf(m_Client, tree)->members["getSelectionPaths"] =
        m_Client.NewObject("javax.swing.tree.TreePath[]");
    ClientOf(m_Client, date)->answers = {{"getTime", 1234}};
    ClientOf(m_Client, tabs.getModel())->answers = {{"getSelectedIndex", 1}};

    PInteger width, mnemonic, modelMnemonic, index, divider, maxDivider, state, columnWidth,
        minIndex, maxIndex, row, tabIndex;
    PBoolean enabled, verify, inWindow, focused, selected, armed, isEnabled, pressed, rollover,
        modelSelected, resizable, undecorated, empty, indexSelected, rowSelected, pathSelected,
        isRoot, tabSelected, inGroup;
    PDimension maxSize, minSize, prefSize, size;
    PRectangle bounds;
    PString text;
    PLong time;
    LObjectRef at, selection, item, modelItem, cell, modelCell, closest, value, spinnerValue,
        dateValue, editorDate, formattedValue;
    TLObjectRef<PObject> optionValue;
    TLArray<PTreePath> paths;
    const PDefaultButtonModel& model = button.getModel();
    const PDefaultListSelectionModel& rowSelection = table.getSelectionModel();
    const PDefaultSingleSelectionModel& tabModel = tabs.getModel();
    struct QUERY_CASE {
        std::function<void()> query;
        const char* statement;
    } cases[] = {
        {[&] { panel.getWidth(width); }, " $ = new Integer($.getWidth());\n"},
        {[&] { panel.isEnabled(enabled); }, " $ = new java.lang.Boolean($.isEnabled());\n"},
        {[&] { panel.getVerifyInputWhenFocusTarget(verify); },
         " $ = new java.lang.Boolean($.getVerifyInputWhenFocusTarget());\n"},
        {[&] { panel.requestFocusInWindow(inWindow); },
         " $ = new java.lang.Boolean($.requestFocusInWindow());\n"},
        {[&] { panel.requestFocus(focused, false); },
         " $ = new java.lang.Boolean($.requestFocus(false));\n"},
        {[&] { panel.getMaximumSize(maxSize); }, " $ = $.getMaximumSize();\n"},
        {[&] { panel.getMinimumSize(minSize); }, " $ = $.getMinimumSize();\n"},
        {[&] { panel.getPreferredSize(prefSize); }, " $ = $.getPreferredSize();\n"},
        {[&] { panel.getSize(size); }, " $ = $.getSize();\n"},
        {[&] { panel.getBounds(bounds); }, " $ = $.getBounds();\n"},
        {[&] { panel.findComponentAt(at, 1, 2); }, " $ = $.findComponentAt(1, 2);\n"},
        {[&] { button.getMnemonic(mnemonic); }, " $ = new Integer($.getMnemonic());\n"},
        {[&] { button.isSelected(selected); }, " $ = new java.lang.Boolean($.isSelected());\n"},
        {[&] { model.getMnemonic(modelMnemonic); }, " $ = new Integer($.getMnemonic());\n"},
        {[&] { model.isArmed(armed); }, " $ = new java.lang.Boolean($.isArmed());\n"},
        {[&] { model.isEnabled(isEnabled); }, " $ = new java.lang.Boolean($.isEnabled());\n"},
        {[&] { model.isPressed(pressed); }, " $ = new java.lang.Boolean($.isPressed());\n"},
        {[&] { model.isRollover(rollover); }, " $ = new java.lang.Boolean($.isRollover());\n"},
        {[&] { model.isSelected(modelSelected); }, " $ = new java.lang.Boolean($.isSelected());\n"},
        {[&] { group.getSelection(selection); }, " $ = $.getSelection();\n"},
        {[&] { group.isSelected(model, inGroup); },
         " $ = new java.lang.Boolean($.isSelected());\n"},
        {[&] { combo.getSelectedIndex(index); }, " $ = new Integer($.getSelectedIndex());\n"},
        {[&] { combo.getSelectedItem(item); }, " $ = $.getSelectedItem();\n"},
        {[&] { combo.getModel().getSelectedItem(modelItem); }, " $ = $.getSelectedItem();\n"},
        {[&] { tabModel.getSelectedIndex(tabIndex); }, " $ = new Integer($.getSelectedIndex());\n"},
        {[&] { tabModel.isSelected(tabSelected); },
         " $ = new java.lang.Boolean($.isSelected());\n"},
        {[&] { rowSelection.getMinSelectionIndex(minIndex); },
         " $ = new Integer($.getMinSelectionIndex());\n"},
        {[&] { rowSelection.getMaxSelectionIndex(maxIndex); },
         " $ = new Integer($.getMaxSelectionIndex());\n"},
        {[&] { rowSelection.isSelectionEmpty(empty); },
         " $ = new java.lang.Boolean($.isSelectionEmpty());\n"},
        {[&] { rowSelection.isSelectedIndex(indexSelected, 0); },
         " $ = new java.lang.Boolean($.isSelectedIndex(0));\n"},
        {[&] { split.getDividerLocation(divider); }, " $ = new Integer($.getDividerLocation());\n"},
        {[&] { split.getMaximumDividerLocation(maxDivider); },
         " $ = new Integer($.getMaximumDividerLocation());\n"},
        {[&] { frame.getExtendedState(state); }, " $ = new Integer($.getExtendedState());\n"},
        {[&] { frame.isResizable(resizable); }, " $ = new java.lang.Boolean($.isResizable());\n"},
        {[&] { frame.isUndecorated(undecorated); },
         " $ = new java.lang.Boolean($.isUndecorated());\n"},
        {[&] { column.getWidth(columnWidth); }, " $ = new Integer($.getWidth());\n"},
        {[&] { table.getValueAt(cell, 0, 0); }, " $ = $.getValueAt(0, 0);\n"},
        {[&] { rows.getValueAt(modelCell, 0, 0); }, " $ = $.getValueAt(0, 0);\n"},
        {[&] { tree.getRowForPath(path, row); }, " $ = new Integer($.getRowForPath($));\n"},
        {[&] { tree.isRowSelected(rowSelected, 0); },
         " $ = new java.lang.Boolean($.isRowSelected(0));\n"},
        {[&] { tree.isPathSelected(pathSelected, path); },
         " $ = new java.lang.Boolean($.isPathSelected($));\n"},
        {[&] { tree.getClosestPathForLocation(closest, 0, 0); },
         " $ = $.getClosestPathForLocation(0, 0);\n"},
        {[&] { tree.getSelectionPaths(paths); }, " $ = $.getSelectionPaths();\n"},
        {[&] { root.isRoot(isRoot); }, " $ = new java.lang.Boolean($.isRoot());\n"},
        {[&] { field.getText(text); }, " $ = $.getText();\n"},
        {[&] { formatted.getValue(formattedValue); }, " $ = $.getValue();\n"},
        {[&] { numbers.getValue(value); }, " $ = $.getValue();\n"},
        {[&] { spinner.getValue(spinnerValue); }, " $ = $.getValue();\n"},
        {[&] { option.getValue(optionValue); }, " $ = $.getValue();\n"},
        {[&] { chooser.getDate(dateValue); }, " $ = $.getDate();\n"},
        {[&] { dateEditor.getDate(editorDate); }, " $ = $.getDate();\n"},
        {[&] { date.getTime(time); }, " $ = new Long($.getTime());\n"},
    };
    for (const QUERY_CASE& c : cases) {
        c.query();
        // A query names its object by Session.Find the first time in the cycle.
        std::string statement =
            std::regex_replace(Masked(Take()), std::regex(R"( \$=Session\.Find\(\d+\);\n)"), "");
        EXPECT_EQ(statement, c.statement);
    }
    size_t before = m_Client.Scripts().size();
    EXPECT_EQ(width.intValue(), 40);
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    EXPECT_TRUE(enabled.booleanValue());
    EXPECT_TRUE(verify.booleanValue());
    EXPECT_FALSE(inWindow.booleanValue());
    EXPECT_TRUE(focused.booleanValue());
    EXPECT_EQ(size->width, 40);
    EXPECT_EQ(size->height, 30);
    EXPECT_EQ(prefSize->width, 40);
    EXPECT_FALSE(at.GetObject().IsValid());
    EXPECT_EQ(mnemonic.intValue(), 66);
    EXPECT_TRUE(selected.booleanValue());
    EXPECT_TRUE(armed.booleanValue());
    EXPECT_EQ(index.intValue(), 2);
    EXPECT_EQ(item.GetObject().GetProxy(), panel.GetProxy());
    EXPECT_EQ(divider.intValue(), 120);
    EXPECT_EQ(maxDivider.intValue(), 300);
    EXPECT_EQ(state.intValue(), 6);
    EXPECT_TRUE(resizable.booleanValue());
    EXPECT_EQ(columnWidth.intValue(), 75);
    EXPECT_EQ(minIndex.intValue(), 3);
    EXPECT_TRUE(pathSelected.booleanValue());
    EXPECT_EQ(paths.GetCount(), 0);
    EXPECT_STREQ(text.GetText(), "typed");
    EXPECT_EQ(time.longValue(), 1234);
    EXPECT_EQ(tabIndex.intValue(), 1);
    // All of them came with that one answer.
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    Cycle();
}

TEST_F(SessionTest, AReportedPathBringsItsElementsAndAnAwaitedArgumentIsReadBeforeTheQuery) {
    PString rootText;
    rootText.Create("root");
    PDefaultMutableTreeNode root;
    root.Create(rootText, true);
    PDefaultTreeModel model;
    model.Create(root, true);
    PJTree tree;
    tree.Create(model);
    Cycle();
    ScriptedClient::Object* clientPath = m_Client.NewObject("javax.swing.tree.TreePath");
    clientPath->elements.push_back(ClientOf(m_Client, root));
    ClientOf(m_Client, tree)->members["getClosestPathForLocation"] = clientPath;
    ClientOf(m_Client, tree)->answers["isPathSelected"] = 1;
    LObjectRef closest;
    tree.getClosestPathForLocation(closest, 0, 0);
    PTreePath path;
    closest.Cast(path);
    // The client named a path it made itself: its elements are asked for.
    EXPECT_TRUE(path.IsTypeOf(CNull::NullHandle<PTreePath>()));
    EXPECT_TRUE(path.GetProxy()->m_ValuePending);
    size_t before = m_Client.Scripts().size();
    PBoolean selected;
    tree.isPathSelected(selected, path);
    // The path's elements came first, before the query was written.
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    EXPECT_FALSE(path.GetProxy()->m_ValuePending);
    EXPECT_EQ(path.getLastPathComponent().GetProxy(), root.GetProxy());
    EXPECT_TRUE(selected.booleanValue());
    EXPECT_EQ(m_Client.Scripts().size(), before + 2);
    Cycle();
}

TEST_F(SessionTest, AQueryOnANullHandleWritesNothing) {
    PJPanel panel;
    PInteger width;
    Take();
    EXPECT_EQ(Raised([&] { panel.getWidth(width); }).code, ERR_INVALID_OBJECT);
    EXPECT_EQ(Take(), "");
}

// Handlers of the listener tests.
int g_LastId = 0;
int g_LastModifiers = 0;
void OnAction(PActionEvent& event) {
    g_LastId = event.getID();
    g_LastModifiers = event.getModifiers();
}

TEST_F(SessionTest, ListenersRegisterOncePerKindAndHandTheirSlots) {
    PJComboBox combo;
    combo.Create();
    Take();
    CActionSlot& first = combo.SetActionListener(PActionEvent::ACTION_PERFORMED);
    EXPECT_EQ(Take(), " $0.addActionListener(Session);\n");
    CActionSlot& second = combo.SetActionListener(PActionEvent::ACTION_PERFORMED);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(Take(), "");

    PJPanel panel;
    panel.Create();
    Take();
    CMouseSlot& clicked = panel.SetMouseListener(PMouseEvent::MOUSE_CLICKED);
    EXPECT_EQ(Take(), " $3.addMouseListener(Session);\n");
    CMouseSlot& moved = panel.SetMouseMotionListener(PMouseEvent::MOUSE_MOVED);
    EXPECT_EQ(Take(), " $3.addMouseMotionListener(Session);\n");
    EXPECT_NE(&clicked, &moved);
    clicked.Bind([](PMouseEvent&) {});
    CMouseSlot bound = clicked;
    panel.RemoveMouseListener();
    EXPECT_EQ(Take(), " $3.removeMouseListener(Session);\n");
    // The record stays for the motion part; the mouse slots are back at the default.
    EXPECT_NE(panel.GetProxy()->FindListener(40), nullptr);
    EXPECT_TRUE(clicked != bound);
    panel.RemoveMouseMotionListener();
    EXPECT_EQ(Take(), " $3.removeMouseMotionListener(Session);\n");
    EXPECT_EQ(panel.GetProxy()->FindListener(40), nullptr);

    // Ids the kind does not serve are refused after the registration.
    RAISED raised = Raised([&] { panel.SetKeyListener(500); });
    EXPECT_EQ(raised.code, ERR_EVENT_ID);
    EXPECT_NE(raised.log.find("The assumed Event-ID=500"), std::string::npos) << raised.log;
    EXPECT_EQ(Take(), " $3.addKeyListener(Session);\n");
    panel.SetKeyListener(PKeyEvent::KEY_PRESSED);
    EXPECT_EQ(Take(), "");

    // Removing what was never registered, or on a null handle, does nothing.
    panel.RemoveFocusListener();
    PJPanel none;
    none.RemoveFocusListener();
    PJButton nobody;
    nobody.RemoveActionListener();
    EXPECT_EQ(Take(), "");

    PJFrame frame;
    frame.Create();
    Take();
    CWindowSlot& gained = frame.SetWindowFocusListener(PWindowEvent::WINDOW_GAINED_FOCUS);
    EXPECT_EQ(Masked(Take()), " $.addWindowListener(Session);\n");
    CWindowSlot& lost = frame.SetWindowFocusListener(PWindowEvent::WINDOW_LOST_FOCUS);
    frame.SetWindowListener(PWindowEvent::WINDOW_CLOSING);
    frame.SetWindowStateListener(PWindowEvent::WINDOW_STATE_CHANGED);
    EXPECT_EQ(Take(), "");
    EXPECT_NE(&gained, &lost);
    Cycle();
}

TEST_F(SessionTest, AButtonsListenersAreItsModels) {
    PJButton button;
    button.Create("b");
    Take();
    CChangeSlot& onButton = button.SetChangeListener();
    EXPECT_EQ(Take(), " $1.addChangeListener(Session);\n");
    CChangeSlot& onModel = IButtonModel(button.getModel()).SetChangeListener();
    EXPECT_EQ(&onButton, &onModel);
    EXPECT_EQ(Take(), "");
    // The context pointer of a button is its model's.
    int context = 0;
    button.SetContextData(&context);
    EXPECT_EQ(button.getModel().GetContextData(), &context);

    // An action event of the client reaches the handler of its id.
    CActionSlot& slot = button.SetActionListener(PActionEvent::ACTION_PERFORMED);
    slot.Bind(&OnAction);
    Cycle();
    int32_t modelId = button.getModel().GetProxy()->m_JavaId;
    m_Client.SetEventSource([&](ScriptedClient&) {
        return ScriptedClient::EventBlock(1, modelId, {"1001", "2"});
    });
    g_LastId = g_LastModifiers = 0;
    m_Tsc.EventWait();
    m_Mark = m_Tsc.Script().size();
    EXPECT_EQ(g_LastId, 1001);
    EXPECT_EQ(g_LastModifiers, 2);
}

TEST_F(SessionTest, TheStateWordCostsOneStatementAndItsBitsNone) {
    PJToggleButton toggle;
    toggle.Create("t");
    Cycle();
    ClientOf(m_Client, toggle.getModel())->answers = {{"isEnabled", 1}, {"isSelected", 1}};
    PInteger state;
    IButtonModel model = toggle.getModel();
    model.GetStateFast(state);
    EXPECT_EQ(
        Masked(Take()),
        " $=Session.Find(" + std::to_string(toggle.getModel().GetProxy()->m_JavaId) +
            ");\n $ = new java.lang.Integer(($.isArmed() ? 1 : 0) | ($.isEnabled() ? 2 : 0) | "
            "($.isPressed() ? 4 : 0) | ($.isRollover() ? 8 : 0) | ($.isSelected() ? 16: 0));\n");
    size_t before = m_Client.Scripts().size();
    int word = state.intValue();
    EXPECT_EQ(word, 18);
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    EXPECT_TRUE(model.IsSelected(word));
    EXPECT_TRUE(model.IsEnabled(word));
    EXPECT_FALSE(model.IsArmed(word));
    EXPECT_FALSE(model.IsSelected(15));
    EXPECT_TRUE(model.IsArmed(17));
    EXPECT_EQ(m_Client.Scripts().size(), before + 1);
    EXPECT_EQ(Take(), "");
}

TEST_F(SessionTest, InterfaceViewsCallTheClassOperationsOrFailNamingTheInterface) {
    PJPopupMenu popup;
    popup.Create();
    PDefaultComboBoxModel items;
    items.Create();
    PString a;
    a.Create("a");
    items.addElement(a);
    Take();
    int32_t count = items.GetProxy()->m_RefCount;
    IListModel list = items;
    EXPECT_EQ(list.getSize(), 1);
    EXPECT_EQ(list.getElementAt(0).GetProxy(), a.GetProxy());
    EXPECT_EQ(items.GetProxy()->m_RefCount, count + 1);
    IMutableComboBoxModel mutableItems = items;
    mutableItems.removeElementAt(0);
    EXPECT_EQ(Take(), " $2.removeElementAt(0);\n");

    RAISED raised = Raised([&] { IItemSelectable(popup).SetItemListener(701); });
    EXPECT_EQ(raised.code, ERR_NOT_IMPLEMENTED);
    EXPECT_NE(raised.log.find("Interface: IItemSelectable"), std::string::npos) << raised.log;
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JPopupMenu"), std::string::npos);
    LObject abstractModel;
    m_Tsc.ResolveObject(abstractModel, "javax.swing.AbstractSpinnerModel:77");
    EXPECT_EQ(Raised([&] { ISpinnerModel(abstractModel).RemoveChangeListener(); }).code,
              ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(Raised([&] { IButtonModel(CNull::NullHandle<LObject>()).setSelected(true); }).code,
              ERR_NOT_IMPLEMENTED);
    // A null handle of a class that answers the view fails in the operation itself.
    PDefaultButtonModel noModel;
    EXPECT_EQ(Raised([&] { IButtonModel(noModel).setSelected(true); }).code, ERR_INVALID_OBJECT);
    EXPECT_EQ(Take(), "");
    abstractModel.Release();
    Cycle();
}

TEST_F(SessionTest, AModalFrameMustBelongToItsSessionPane) {
    LSessionPane pane, other;
    pane.Create();
    other.Create();
    PJOptionPane option;
    option.Create();
    EXPECT_EQ(Raised([&] { option.createInternalFrame(LSessionPane(), "x"); }).code,
              ERR_INVALID_OBJECT);
    EXPECT_EQ(Raised([&] { option.IsInternalFrameClosed(); }).code, ERR_INVALID_OBJECT);
    PJInternalFrame frame = option.createInternalFrame(pane, "T");
    EXPECT_FALSE(option.IsInternalFrameClosed());
    Take();
    EXPECT_EQ(Raised([&] { other.SetModal(frame, true); }).code, ERR_NOT_A_MEMBER);
    EXPECT_EQ(Take(), "");
    pane.SetModal(frame, true);
    EXPECT_EQ(Masked(Take()), " $.SetModal($, true);\n");
    Cycle();
}

// The user at the client: closes the dialog's frame after choosing, and the client reports the
// frame removed from the session pane.
class DialogTest : public SessionTest {
protected:
    DialogTest() {
        m_Pane.Create();
        Cycle();
    }
    void
    AnswerWith(std::function<void(ScriptedClient&, ScriptedClient::Object* optionPane)> choose) {
        m_Client.SetEventSource([this, choose](ScriptedClient& c) {
            ScriptedClient::Object* optionPane = c.Latest("javax.swing.JOptionPane");
            choose(c, optionPane);
            ScriptedClient::Object* frame = c.Latest("javax.swing.JInternalFrame");
            ScriptedClient::Object* pane = ClientOf(c, m_Pane);
            ++m_Events;
            return ScriptedClient::EventBlock(
                6, pane->id, {"301", std::to_string(pane->id), std::to_string(frame->id)});
        });
    }
    ~DialogTest() override { m_Mark = m_Tsc.Script().size(); }

    LSessionPane m_Pane;
    int m_Events = 0;
};

TEST_F(DialogTest, AnOptionDialogAnswersTheIndexOfTheChosenOption) {
    TLArray<PString> texts;
    texts.Create();
    texts << "Yes"
          << "No";
    PString message;
    message.Create("Go on?");
    AnswerWith([](ScriptedClient& c, ScriptedClient::Object* optionPane) {
        optionPane->members["getValue"] = c.Latest("java.lang.String[]")->elements[1];
    });
    int chosen = PJOptionPane::showInternalOptionDialog(m_Pane, message, "Question", 0, 3, CNull(),
                                                        texts, CNull());
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(m_Events, 1);
    bool modal = false;
    for (const std::string& script : m_Client.Scripts())
        modal = modal || script.find(".SetModal(") != std::string::npos;
    EXPECT_TRUE(modal);
}

TEST_F(DialogTest, AConfirmDialogAnswersThePressedButtonOrMinusOne) {
    PString message;
    message.Create("Sure?");
    AnswerWith([](ScriptedClient&, ScriptedClient::Object*) {});
    EXPECT_EQ(PJOptionPane::showInternalConfirmDialog(m_Pane, message, "Closed", 0, 3), -1);
    AnswerWith([](ScriptedClient& c, ScriptedClient::Object* optionPane) {
        ScriptedClient::Object* zero = c.NewObject("java.lang.Integer");
        zero->value_object = true;
        zero->value = 0;
        optionPane->members["getValue"] = zero;
    });
    EXPECT_EQ(PJOptionPane::showInternalConfirmDialog(m_Pane, message, "Yes", 0, 3), 0);
    EXPECT_EQ(m_Events, 2);
}

TEST_F(DialogTest, AnInputDialogAnswersTheTextOrNullWhenCancelled) {
    PString message;
    message.Create("Name?");
    AnswerWith([](ScriptedClient&, ScriptedClient::Object*) {});
    PString cancelled = PJOptionPane::showInternalInputDialog(m_Pane, message, "Cancelled", 3);
    EXPECT_FALSE(cancelled.IsValid());
    AnswerWith([](ScriptedClient& c, ScriptedClient::Object* optionPane) {
        ScriptedClient::Object* typed = c.NewObject("java.lang.String");
        typed->value_object = true;
        typed->text = "Ann";
        optionPane->members["getInputValue"] = typed;
    });
    PString name = PJOptionPane::showInternalInputDialog(m_Pane, message, "Typed", 3);
    ASSERT_TRUE(name.IsValid());
    EXPECT_STREQ(name.GetText(), "Ann");
    // The initial selection is selected after the frame exists.
    std::string script = m_Client.Scripts().back();
    for (const std::string& s : m_Client.Scripts())
        if (s.find("createInternalFrame") != std::string::npos)
            script = s;
    EXPECT_LT(script.find("createInternalFrame"), script.find("selectInitialValue"));
}

} // namespace
} // namespace SjtTests
