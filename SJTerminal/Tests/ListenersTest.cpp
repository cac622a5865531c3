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

// The tree of the next test and what its selection handler saw: the last element of the selected
// path; the handler scrolls the tree to that path.
PJTree* g_pSelectingTree = nullptr;
CJavaProxy* g_pSelectedNode = nullptr;
void OnTreeSelection(PTreeSelectionEvent& event) {
    g_pSelectedNode = event.getNewLeadSelectionPath().getLastPathComponent().GetProxy();
    g_pSelectingTree->scrollPathToVisible(event.getNewLeadSelectionPath());
}

TEST_F(SessionTest, AnEventNamesAPathTheClientMadeAndTheHandlerUsesIt) {
    PString rootText;
    rootText.Create("root");
    PDefaultMutableTreeNode root;
    root.Create(rootText, true);
    PDefaultTreeModel model;
    model.Create(root, true);
    PJTree tree;
    tree.Create(model);
    tree.SetTreeSelectionListener().Bind(&OnTreeSelection);
    Cycle();
    // The user selects the root: the client names the selection's path, which it made itself.
    m_Client.SetEventSource([&](ScriptedClient& c) {
        ScriptedClient::Object* path = c.NewObject("javax.swing.tree.TreePath");
        path->elements.push_back(ClientOf(c, root));
        constexpr int TREE_SELECTION = 28;
        return ScriptedClient::EventBlock(TREE_SELECTION, ClientOf(c, tree)->id,
                                          {"", ScriptedClient::Escape(c.Reference(path)), "", "0"});
    });
    g_pSelectingTree = &tree;
    g_pSelectedNode = nullptr;
    m_Tsc.EventWait();
    g_pSelectingTree = nullptr;
    m_Mark = m_Tsc.Script().size();
    EXPECT_EQ(g_pSelectedNode, root.GetProxy());
    Cycle();
    const std::vector<std::string>& calls = ClientOf(m_Client, tree)->calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("scrollPathToVisible(", 0), 0u) << calls.back();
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

// What the handlers of the event tests saw, through the event's accessors; objects by the names
// the test gave them.
std::string g_Seen;
std::vector<std::pair<const LObject*, std::string>> g_Names;

std::string Name(const LObject& handle) {
    if (!handle.IsValid())
        return "null";
    for (const auto& [known, name] : g_Names)
        if (known->GetProxy() == handle.GetProxy())
            return name;
    return "unknown";
}
std::string Input(PInputEvent& event) {
    return " component=" + Name(event.getComponent()) + " when=" + std::to_string(event.getWhen()) +
           " modifiers=" + std::to_string(event.getModifiers()) + "/" +
           std::to_string(event.getModifiersEx()) +
           " shift=" + std::to_string(event.isShiftDown()) +
           " control=" + std::to_string(event.isControlDown()) +
           " altGraph=" + std::to_string(event.isAltGraphDown()) +
           " consumed=" + std::to_string(event.isConsumed());
}
std::string Mouse(PMouseEvent& event) {
    return Input(event) + " at=" + std::to_string(event.getX()) + "," +
           std::to_string(event.getY()) + " clicks=" + std::to_string(event.getClickCount()) +
           " button=" + std::to_string(event.getButton()) +
           " popup=" + std::to_string(event.isPopupTrigger());
}
std::string Head(const char* cls, PEventObject& event, int id) {
    return std::string(cls) + " " + std::to_string(id) + " source=" + Name(event.getSource());
}
void OnMouse(PMouseEvent& event) {
    g_Seen = Head("mouse", event, event.getID()) + Mouse(event);
}
void OnWheel(PMouseWheelEvent& event) {
    g_Seen = Head("wheel", event, event.getID()) + Mouse(event) +
             " scroll=" + std::to_string(event.getScrollAmount()) + "/" +
             std::to_string(event.getScrollType()) + "/" +
             std::to_string(event.getUnitsToScroll()) + "/" +
             std::to_string(event.getWheelRotation());
}
void OnKey(PKeyEvent& event) {
    g_Seen = Head("key", event, event.getID()) + Input(event);
}
void OnFocus(PFocusEvent& event) {
    g_Seen = Head("focus", event, event.getID()) + " component=" + Name(event.getComponent()) +
             " opposite=" + Name(event.getOppositeComponent()) +
             " temporary=" + std::to_string(event.isTemporary());
}
void OnComponent(PComponentEvent& event) {
    g_Seen = Head("component", event, event.getID()) + " component=" + Name(event.getComponent());
}
void OnWindow(PWindowEvent& event) {
    g_Seen = Head("window", event, event.getID()) +
             " state=" + std::to_string(event.getOldState()) + "->" +
             std::to_string(event.getNewState()) + " opposite=" + Name(event.getOppositeWindow()) +
             " window=" + Name(event.getWindow());
}
void OnListSelection(PListSelectionEvent& event) {
    g_Seen = "list selection source=" + Name(event.getSource()) +
             " rows=" + std::to_string(event.getFirstIndex()) + ".." +
             std::to_string(event.getLastIndex()) +
             " adjusting=" + std::to_string(event.getValueIsAdjusting());
}
void OnMenu(PMenuEvent& event) {
    g_Seen = Head("menu", event, event.GetID());
}
void OnPopupMenu(PPopupMenuEvent& event) {
    g_Seen = Head("popup menu", event, event.GetID());
}
void OnPropertyChange(PPropertyChangeEvent& event) {
    g_Seen = "property change source=" + Name(event.getSource());
}

// The objects of the event tests, each with handlers bound to some of its kinds' ids.
class EventTest : public SessionTest {
protected:
    EventTest() {
        m_Panel.Create();
        m_Other.Create("other");
        m_Frame.Create("F");
        m_OtherFrame.Create("G");
        m_Rows.Create();
        m_Table.Create(m_Rows);
        m_Menu.Create("M");
        m_Popup.Create();
        m_Chooser.Create();
        g_Names = {{&m_Panel, "panel"},
                   {&m_Other, "other"},
                   {&m_Frame, "frame"},
                   {&m_OtherFrame, "G"},
                   {&m_Table.getSelectionModel(), "rows"},
                   {&m_Menu, "menu"},
                   {&m_Popup, "popup"},
                   {&m_Chooser, "chooser"}};
        m_Panel.SetMouseListener(PMouseEvent::MOUSE_CLICKED).Bind(&OnMouse);
        m_Panel.SetMouseMotionListener(PMouseEvent::MOUSE_DRAGGED).Bind(&OnMouse);
        m_Panel.SetMouseWheelListener(PMouseEvent::MOUSE_WHEEL).Bind(&OnWheel);
        m_Panel.SetKeyListener(PKeyEvent::KEY_TYPED).Bind(&OnKey);
        m_Panel.SetFocusListener(PFocusEvent::FOCUS_GAINED).Bind(&OnFocus);
        m_Panel.SetFocusListener(PFocusEvent::FOCUS_LOST).Bind(&OnFocus);
        m_Panel.SetComponentListener(PComponentEvent::COMPONENT_RESIZED).Bind(&OnComponent);
        m_Frame.SetWindowListener(PWindowEvent::WINDOW_CLOSING).Bind(&OnWindow);
        m_Frame.SetWindowFocusListener(PWindowEvent::WINDOW_GAINED_FOCUS).Bind(&OnWindow);
        m_Frame.SetWindowStateListener(PWindowEvent::WINDOW_STATE_CHANGED).Bind(&OnWindow);
        m_Table.getSelectionModel().SetListSelectionListener().Bind(&OnListSelection);
        m_Menu.SetMenuListener(PMenuEvent::MENU_DESELECTED).Bind(&OnMenu);
        m_Popup.SetPopupMenuListener(PPopupMenuEvent::POPUP_CANCELED).Bind(&OnPopupMenu);
        m_Chooser.SetPropertyChangeListener().Bind(&OnPropertyChange);
        Cycle();
    }
    ~EventTest() override { g_Names.clear(); }

    std::string Id(const LObject& handle) const {
        return std::to_string(handle.GetProxy()->m_JavaId);
    }
    // Dispatches the client's event block and reports whether the dispatch read it to its end.
    void Dispatch(const std::string& block) {
        m_Tsc.SetClientData(block);
        m_Tsc.JavaEvent();
        EXPECT_EQ(Raised([&] { m_Tsc.ReadReplyInteger(4); }).code, ERR_END_OF_BLOCK) << block;
    }

    PJPanel m_Panel;
    PJButton m_Other;
    PJFrame m_Frame;
    PJFrame m_OtherFrame;
    PDefaultTableModel m_Rows;
    PJTable m_Table;
    PJMenu m_Menu;
    PJPopupMenu m_Popup;
    PJDateChooser m_Chooser;
};

TEST_F(EventTest, EachKindReadsItsFieldsAndReachesTheHandlerOfItsId) {
    const std::string panel = Id(m_Panel), other = Id(m_Other), frame = Id(m_Frame),
                      otherFrame = Id(m_OtherFrame), rows = Id(m_Table.getSelectionModel());
    struct EVENT_CASE {
        int kind;
        std::string object;
        std::vector<std::string> fields;
        std::string seen;
    } cases[] = {
        {20,
         panel,
         {"500", panel, "1700000000123", "16", "1024", "0", "12", "-3", "2", "1", "1"},
         "mouse 500 source=panel component=panel when=1700000000123 modifiers=16/1024 shift=0 "
         "control=0 altGraph=0 consumed=0 at=12,-3 clicks=2 button=1 popup=1"},
        {20,
         panel,
         {"506", panel, "5", "0", "64", "1", "7", "8", "0", "3", "0"},
         "mouse 506 source=panel component=panel when=5 modifiers=0/64 shift=0 control=0 "
         "altGraph=0 consumed=1 at=7,8 clicks=0 button=3 popup=0"},
        {21,
         panel,
         {"507", panel, "9", "2", "0", "0", "1", "2", "0", "0", "0", "3", "0", "-3", "-1"},
         "wheel 507 source=panel component=panel when=9 modifiers=2/0 shift=0 control=1 "
         "altGraph=0 consumed=0 at=1,2 clicks=0 button=0 popup=0 scroll=3/0/-3/-1"},
        {15,
         panel,
         {"400", panel, "-1", "1", "8192", "0", "0", "97", "1", "0"},
         "key 400 source=panel component=panel when=-1 modifiers=1/8192 shift=1 control=0 "
         "altGraph=0 consumed=0"},
        {9,
         panel,
         {"1005", panel, other, "1"},
         "focus 1005 source=panel component=panel opposite=other temporary=1"},
        {9,
         panel,
         {"1004", panel, "", "0"},
         "focus 1004 source=panel component=panel opposite=null temporary=0"},
        {5, panel, {"101", panel}, "component 101 source=panel component=panel"},
        {31,
         frame,
         {"209", "6", "0", "", frame},
         "window 209 source=frame state=0->6 opposite=null window=frame"},
        {31,
         frame,
         {"207", "0", "0", otherFrame, frame},
         "window 207 source=frame state=0->0 opposite=G window=frame"},
        {31,
         frame,
         {"201", "0", "0", "", frame},
         "window 201 source=frame state=0->0 opposite=null window=frame"},
        {24, rows, {"3", "5", "1"}, "list selection source=rows rows=3..5 adjusting=1"},
        {24, rows, {"0", "0", "0"}, "list selection source=rows rows=0..0 adjusting=0"},
        {19, Id(m_Menu), {"1"}, "menu 1 source=menu"},
        {22, Id(m_Popup), {"2"}, "popup menu 2 source=popup"},
        {30, Id(m_Chooser), {}, "property change source=chooser"},
    };
    for (const EVENT_CASE& c : cases) {
        g_Seen.clear();
        Dispatch(ScriptedClient::EventBlock(c.kind, std::stoi(c.object), c.fields));
        EXPECT_EQ(g_Seen, c.seen);
    }
    // Ids whose slots were never bound are served and ignored.
    const std::vector<std::string> unbound[] = {
        {"20", panel, "502", panel, "1", "0", "0", "0", "0", "0", "1", "1", "0"},
        {"31", frame, "200", "0", "0", "", frame},
        {"19", Id(m_Menu), "0"},
        {"22", Id(m_Popup), "0"},
    };
    for (const std::vector<std::string>& fields : unbound) {
        g_Seen.clear();
        Dispatch(ScriptedClient::EventBlock(std::stoi(fields[0]), std::stoi(fields[1]),
                                            {fields.begin() + 2, fields.end()}));
        EXPECT_EQ(g_Seen, "") << fields[2];
    }
    EXPECT_EQ(Take(), "");
}

// The GUI builds a popup menu's entries as it opens and drops them as it closes: the names of the
// notifications must be the numbers the client sends for them.
TEST_F(EventTest, APopupMenuSendsOneAsItOpensAndZeroAsItCloses) {
    const struct NOTIFICATION_CASE {
        PPopupMenuEvent::ID id;
        const char* sent;
    } cases[] = {
        {PPopupMenuEvent::POPUP_WILL_BECOME_VISIBLE, "1"},
        {PPopupMenuEvent::POPUP_WILL_BECOME_INVISIBLE, "0"},
        {PPopupMenuEvent::POPUP_CANCELED, "2"},
    };
    for (const NOTIFICATION_CASE& c : cases) {
        PJPopupMenu popup;
        popup.Create();
        g_Names.push_back({&popup, "bound"});
        popup.SetPopupMenuListener(c.id).Bind(&OnPopupMenu);
        Cycle();
        for (const char* sent : {"0", "1", "2"}) {
            g_Seen.clear();
            Dispatch(ScriptedClient::EventBlock(22, std::stoi(Id(popup)), {sent}));
            EXPECT_EQ(g_Seen, sent == std::string(c.sent)
                                  ? "popup menu " + std::string(sent) + " source=bound"
                                  : "")
                << "bound " << c.id << ", sent " << sent;
        }
        g_Names.pop_back();
    }
}

TEST_F(EventTest, AnEventOfAnIdItsKindDoesNotServeOrWithFieldsMissingIsRefused) {
    const std::string panel = Id(m_Panel), frame = Id(m_Frame);
    struct REFUSED_CASE {
        int kind;
        std::vector<std::string> fields;
        unsigned code;
        const char* detail;
    } cases[] = {
        // The wheel listener serves 507 only; a click is no wheel event.
        {21,
         {"500", panel, "0", "0", "0", "0", "0", "0", "1", "1", "0", "1", "0", "1", "1"},
         ERR_EVENT_ID,
         "The assumed Event-ID=500"},
        {20,
         {"507", panel, "0", "0", "0", "0", "0", "0", "1", "1", "0"},
         ERR_EVENT_ID,
         "The assumed Event-ID=507"},
        {15,
         {"999", panel, "0", "0", "0", "0", "0", "0", "0", "0"},
         ERR_EVENT_ID,
         "The assumed Event-ID=999"},
        {31, {"210", "0", "0", "", frame}, ERR_EVENT_ID, "The assumed Event-ID=210"},
        // The flag of a mouse event ends its block too early.
        {20, {"500", panel, "0", "0", "0", "0", "0", "0", "1", "1"}, ERR_END_OF_BLOCK, ""},
        // A kind the object has no listener of.
        {1, {"1001", "0"}, ERR_NO_LISTENER, "Kind=1"},
    };
    for (const REFUSED_CASE& c : cases) {
        g_Seen.clear();
        const std::string& object = c.kind == 31 ? frame : panel;
        m_Tsc.SetClientData(ScriptedClient::EventBlock(c.kind, std::stoi(object), c.fields));
        RAISED raised = Raised([&] { m_Tsc.JavaEvent(); });
        EXPECT_EQ(raised.code, c.code) << c.fields[0];
        EXPECT_NE(raised.log.find(c.detail), std::string::npos) << raised.log;
        EXPECT_NE(raised.log.find("CTsc_::JavaEvent(): Error in Event=" +
                                  std::to_string(2 * c.kind) + ", Obj=" + object),
                  std::string::npos)
            << raised.log;
        EXPECT_EQ(g_Seen, "");
    }
    // An object the client names that the session closed before the client learnt so, or never
    // knew: the event is not served, and the session goes on with the window as it stands.
    g_Seen.clear();
    m_Tsc.SetClientData(
        ScriptedClient::EventBlock(9, std::stoi(panel), {"1004", panel, "987654", "0"}));
    EXPECT_EQ(Raised([&] { m_Tsc.JavaEvent(); }).code, 0u);
    EXPECT_EQ(g_Seen, "");
}

// A handler that consumes its event twice.
void OnMouseConsume(PMouseEvent& event) {
    event.consume();
    event.consume();
    g_Seen = "consumed=" + std::to_string(event.isConsumed());
}

TEST_F(EventTest, AnInputEventIsConsumedOnTheClientOnce) {
    m_Panel.SetMouseListener(PMouseEvent::MOUSE_PRESSED).Bind(&OnMouseConsume);
    const std::string panel = Id(m_Panel);
    struct CONSUME_CASE {
        const char* consumedByClient;
        const char* statement;
    } cases[] = {
        {"0", " CurEvent.consume();\n"},
        // Consumed on the client already: nothing to tell it.
        {"1", ""},
    };
    for (const CONSUME_CASE& c : cases) {
        g_Seen.clear();
        Dispatch(ScriptedClient::EventBlock(
            20, std::stoi(panel),
            {"501", panel, "0", "0", "0", c.consumedByClient, "0", "0", "1", "1", "0"}));
        EXPECT_EQ(g_Seen, "consumed=1");
        EXPECT_EQ(Take(), c.statement);
        Cycle();
    }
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
