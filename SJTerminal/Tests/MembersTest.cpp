// The members of the handle classes: every statement mirror and every client query, each written
// as the texts of their statements say, and what the scripted client keeps and answers.
#include "SjtTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

std::string VarOf(const LObject& handle) {
    SCRIPT_VAR* var = handle.GetProxy()->m_ScriptVar;
    return var ? var->m_Name : "<no variable>";
}

// One mirror: the call, the object the statement names, and the method with its arguments as
// they are written.
struct MIRROR_CASE {
    std::function<void()> call;
    const LObject* target;
    std::string text;
};

class MirrorTest : public SessionTest {
protected:
    // Runs the cases in order; each appends exactly its statement.
    void Check(const std::vector<MIRROR_CASE>& cases) {
        Take();
        std::vector<std::string> expected;
        for (const MIRROR_CASE& c : cases) {
            c.call();
            std::string want = " " + VarOf(*c.target) + "." + c.text + ";\n";
            EXPECT_EQ(Take(), want);
            expected.push_back(c.text);
        }
        std::vector<std::pair<const LObject*, std::string>> targets;
        for (const MIRROR_CASE& c : cases)
            targets.emplace_back(c.target, c.text);
        Cycle();
        // The client kept every call on the object it was made on.
        for (auto& [target, text] : targets) {
            ScriptedClient::Object* object = m_Client.Lookup(target->GetProxy()->m_JavaId);
            ASSERT_NE(object, nullptr) << text;
            EXPECT_NE(std::find(object->calls.begin(), object->calls.end(), text),
                      object->calls.end())
                << text;
        }
    }
};

TEST_F(MirrorTest, ComponentsWriteEveryMirrorInItsShape) {
    PJPanel panel, other;
    panel.Create();
    other.Create();
    PDimension size;
    size.Create(30, 40);
    PFont font;
    font.Create("Dialog", PFont::BOLD, 12);
    PCursor cursor;
    cursor.Create(PCursor::HAND_CURSOR);
    PLocale locale;
    locale.Create("de");
    PFlowLayout flow;
    flow.Create();
    PTitledBorder titled;
    titled.Create("T");
    PString key, value;
    key.Create("k");
    value.Create("v");
    Take();
    Check({
        {[&] { panel.setEnabled(false); }, &panel, "setEnabled(false)"},
        {[&] { panel.setVisible(true); }, &panel, "setVisible(true)"},
        {[&] { panel.setBackground(PColor::RED); }, &panel, "setBackground(Color.RED)"},
        {[&] { panel.setForeground(PColor(0x123456)); }, &panel,
         "setForeground(new java.awt.Color(1193046))"},
        {[&] { panel.setAutoscrolls(true); }, &panel, "setAutoscrolls(true)"},
        {[&] { panel.setFocusable(false); }, &panel, "setFocusable(false)"},
        {[&] { panel.setFocusTraversalKeysEnabled(false); }, &panel,
         "setFocusTraversalKeysEnabled(false)"},
        {[&] { panel.setFont(font); }, &panel, "setFont(" + VarOf(font) + ")"},
        {[&] { panel.setCursor(cursor); }, &panel, "setCursor(" + VarOf(cursor) + ")"},
        {[&] { panel.setLocale(locale); }, &panel, "setLocale(" + VarOf(locale) + ")"},
        {[&] { panel.setMaximumSize(size); }, &panel, "setMaximumSize(" + VarOf(size) + ")"},
        {[&] { panel.setMinimumSize(size); }, &panel, "setMinimumSize(" + VarOf(size) + ")"},
        {[&] { panel.setPreferredSize(size); }, &panel, "setPreferredSize(" + VarOf(size) + ")"},
        {[&] { panel.setMaximumSize(5, 6); }, &panel, "setMaximumSize(new Dimension(5, 6))"},
        {[&] { panel.setSize(10, 20); }, &panel, "setSize(10, 20)"},
        {[&] { panel.setVerifyInputWhenFocusTarget(true); }, &panel,
         "setVerifyInputWhenFocusTarget(true)"},
        {[&] { panel.doLayout(); }, &panel, "doLayout()"},
        {[&] { panel.invalidate(); }, &panel, "invalidate()"},
        {[&] { panel.revalidate(); }, &panel, "revalidate()"},
        {[&] { panel.validate(); }, &panel, "validate()"},
        {[&] { panel.requestFocus(); }, &panel, "requestFocus()"},
        {[&] { panel.requestFocus(false); }, &panel, "requestFocus(false)"},
        {[&] { panel.requestFocusInWindow(); }, &panel, "requestFocusInWindow()"},
        {[&] { panel.setLayout(flow); }, &panel, "setLayout(" + VarOf(flow) + ")"},
        {[&] { panel.putClientProperty(key, value); }, &panel, "putClientProperty(\"k\", \"v\")"},
        {[&] { panel.setAlignmentX(0.5f); }, &panel, "setAlignmentX(0.50f)"},
        {[&] { panel.setAlignmentY(1.0f); }, &panel, "setAlignmentY(1.00f)"},
        {[&] { panel.setBorder(titled); }, &panel, "setBorder(" + VarOf(titled) + ")"},
        {[&] { other.setBorder(CNull()); }, &other, "setBorder(null)"},
        {[&] { panel.setOpaque(true); }, &panel, "setOpaque(true)"},
        {[&] { panel.setRequestFocusEnabled(true); }, &panel, "setRequestFocusEnabled(true)"},
        {[&] { panel.setToolTipText("a \"tip\"\n"); }, &panel,
         "setToolTipText(\"a \\\"tip\\\"\\n\")"},
        {[&] { titled.setBorder(CNull()); }, &titled, "setBorder(null)"},
        {[&] { titled.setTitle("t"); }, &titled, "setTitle(\"t\")"},
        {[&] { titled.setTitleColor(PColor::BLUE); }, &titled, "setTitleColor(Color.BLUE)"},
        {[&] { titled.setTitleFont(font); }, &titled, "setTitleFont(" + VarOf(font) + ")"},
        {[&] { titled.setTitleJustification(1); }, &titled, "setTitleJustification(1)"},
        {[&] { titled.setTitlePosition(2); }, &titled, "setTitlePosition(2)"},
        {[&] { flow.setAlignment(PFlowLayout::RIGHT); }, &flow, "setAlignment(2)"},
    });
}

TEST_F(MirrorTest, ButtonsLabelsAndTextsWriteEveryMirror) {
    PJButton button;
    button.Create("OK");
    PInsets insets;
    insets.Create(1, 2, 3, 4);
    PJLabel label;
    label.Create("L");
    PJTextField field;
    field.Create(10);
    PJTextArea area;
    area.Create(3, 20);
    PJFormattedTextField formatted;
    formatted.Create();
    PString text;
    text.Create("x");
    const PDefaultButtonModel& model = button.getModel();
    PJRadioButton radio;
    radio.Create("R");
    PButtonGroup group;
    group.Create();
    group.add(radio);
    const PDefaultButtonModel& radioModel = radio.getModel();
    Take();
    Check({
        {[&] { button.doClick(0); }, &button, "doClick(0)"},
        {[&] { button.setBorderPainted(false); }, &button, "setBorderPainted(false)"},
        {[&] { button.setContentAreaFilled(false); }, &button, "setContentAreaFilled(false)"},
        {[&] { button.setFocusPainted(false); }, &button, "setFocusPainted(false)"},
        {[&] { button.setRolloverEnabled(true); }, &button, "setRolloverEnabled(true)"},
        {[&] { button.setSelected(true); }, &button, "setSelected(true)"},
        {[&] { button.setDisplayedMnemonicIndex(0); }, &button, "setDisplayedMnemonicIndex(0)"},
        {[&] { button.setHorizontalAlignment(ISwingConstants::LEFT); }, &button,
         "setHorizontalAlignment(2)"},
        {[&] { button.setHorizontalTextPosition(ISwingConstants::RIGHT); }, &button,
         "setHorizontalTextPosition(4)"},
        {[&] { button.setVerticalAlignment(ISwingConstants::TOP); }, &button,
         "setVerticalAlignment(1)"},
        {[&] { button.setVerticalTextPosition(ISwingConstants::BOTTOM); }, &button,
         "setVerticalTextPosition(3)"},
        {[&] { button.setIconTextGap(4); }, &button, "setIconTextGap(4)"},
        {[&] { button.setMnemonic(79); }, &button, "setMnemonic(79)"},
        {[&] { button.setMultiClickThreshhold(10); }, &button, "setMultiClickThreshhold(10)"},
        {[&] { button.setIcon(CNull()); }, &button, "setIcon(null)"},
        {[&] { button.setDisabledIcon(CNull()); }, &button, "setDisabledIcon(null)"},
        {[&] { button.setDisabledSelectedIcon(CNull()); }, &button,
         "setDisabledSelectedIcon(null)"},
        {[&] { button.setPressedIcon(CNull()); }, &button, "setPressedIcon(null)"},
        {[&] { button.setRolloverIcon(CNull()); }, &button, "setRolloverIcon(null)"},
        {[&] { button.setRolloverSelectedIcon(CNull()); }, &button,
         "setRolloverSelectedIcon(null)"},
        {[&] { button.setSelectedIcon(CNull()); }, &button, "setSelectedIcon(null)"},
        {[&] { button.setLabel("Lb"); }, &button, "setLabel(\"Lb\")"},
        {[&] { button.setText("Go"); }, &button, "setText(\"Go\")"},
        {[&] { button.setMargin(insets); }, &button, "setMargin(" + VarOf(insets) + ")"},
        {[&] { button.setDefaultCapable(false); }, &button, "setDefaultCapable(false)"},
        {[&] { model.setArmed(false); }, &model, "setArmed(false)"},
        {[&] { model.setEnabled(true); }, &model, "setEnabled(true)"},
        {[&] { model.setPressed(false); }, &model, "setPressed(false)"},
        {[&] { model.setRollover(false); }, &model, "setRollover(false)"},
        {[&] { model.setSelected(false); }, &model, "setSelected(false)"},
        {[&] { model.setMnemonic(65); }, &model, "setMnemonic(65)"},
        // The group's selection goes to the model alone.
        {[&] { group.setSelected(radioModel, true); }, &radioModel, "setSelected(true)"},
        {[&] { label.setHorizontalAlignment(ISwingConstants::CENTER); }, &label,
         "setHorizontalAlignment(0)"},
        {[&] { label.setHorizontalTextPosition(ISwingConstants::LEADING); }, &label,
         "setHorizontalTextPosition(10)"},
        {[&] { label.setVerticalAlignment(ISwingConstants::BOTTOM); }, &label,
         "setVerticalAlignment(3)"},
        {[&] { label.setVerticalTextPosition(ISwingConstants::CENTER); }, &label,
         "setVerticalTextPosition(0)"},
        {[&] { label.setIcon(CNull()); }, &label, "setIcon(null)"},
        {[&] { label.setText("x"); }, &label, "setText(\"x\")"},
        {[&] { field.setEditable(false); }, &field, "setEditable(false)"},
        {[&] { field.setText("t"); }, &field, "setText(\"t\")"},
        {[&] { field.setCaretPosition(1); }, &field, "setCaretPosition(1)"},
        {[&] { area.setLineWrap(true); }, &area, "setLineWrap(true)"},
        {[&] { area.setWrapStyleWord(true); }, &area, "setWrapStyleWord(true)"},
        {[&] { formatted.setValue(text); }, &formatted, "setValue(\"x\")"},
    });
}

TEST_F(MirrorTest, PanesWindowsAndMenusWriteEveryMirror) {
    PJSplitPane split;
    split.Create(PJSplitPane::HORIZONTAL_SPLIT);
    PJScrollPane scroll;
    scroll.Create(PJScrollPane::VERTICAL_SCROLLBAR_ALWAYS,
                  PJScrollPane::HORIZONTAL_SCROLLBAR_NEVER);
    PJTabbedPane tabs;
    tabs.Create();
    PJPanel page, editor;
    page.Create();
    editor.Create();
    tabs.add(page);
    const PDefaultSingleSelectionModel& tabModel = tabs.getModel();
    PJToolBar toolbar;
    toolbar.Create();
    PInsets insets;
    insets.Create(0, 0, 0, 0);
    PJFrame frame;
    frame.Create("F");
    const PJRootPane& root = frame.getRootPane();
    PJButton button;
    button.Create("B");
    PJInternalFrame internal;
    internal.Create("I", true, true);
    PJMenu menu;
    menu.Create("M");
    PJMenuBar bar;
    bar.Create();
    PJPopupMenu popup;
    popup.Create();
    PJProgressBar progress;
    progress.Create(0, 100);
    const LObject& progressModel = ProxyOf<PJProgressBar_>(progress).m_Model;
    PDefaultBoundedRangeModel range;
    range.Create();
    PSpinnerNumberModel numbers;
    numbers.Create(1, 0, 10, 1);
    PJSpinner spinner;
    spinner.Create(numbers);
    PJComboBox combo;
    combo.Create();
    const PDefaultComboBoxModel& comboModel = combo.getModel();
    PJOptionPane option;
    option.Create();
    TLArray<PObject> choices;
    choices.Create(2);
    PString one, two, message, input;
    one.Create("one");
    two.Create("two");
    message.Create("m");
    input.Create("i");
    choices << one << two;
    PJDateChooser chooser;
    chooser.Create();
    PDate date;
    date.Create(0);
    PToolTipManager tips = PToolTipManager::sharedInstance();
    // The array is sent with its first use.
    m_Tsc.Touch(choices);
    Take();
    Check({
        {[&] { split.resetToPreferredSizes(); }, &split, "resetToPreferredSizes()"},
        {[&] { split.setContinuousLayout(true); }, &split, "setContinuousLayout(true)"},
        {[&] { split.setDividerLocation(50); }, &split, "setDividerLocation(50)"},
        {[&] { split.setDividerLocation(0.333); }, &split, "setDividerLocation(0.33)"},
        {[&] { split.setOrientation(PJSplitPane::VERTICAL_SPLIT); }, &split, "setOrientation(0)"},
        {[&] { split.setResizeWeight(0.5); }, &split, "setResizeWeight(0.50)"},
        {[&] { scroll.setWheelUnitIncrement(16); }, &scroll,
         "getVerticalScrollBar().setUnitIncrement(16)"},
        {[&] { tabs.setEnabledAt(0, true); }, &tabs, "setEnabledAt(0, true)"},
        {[&] { tabs.setSelectedComponent(page); }, &tabs,
         "setSelectedComponent(" + VarOf(page) + ")"},
        {[&] { tabs.setSelectedIndex(0); }, &tabs, "setSelectedIndex(0)"},
        {[&] { tabModel.setSelectedIndex(0); }, &tabModel, "setSelectedIndex(0)"},
        {[&] { tabModel.clearSelection(); }, &tabModel, "clearSelection()"},
        {[&] { toolbar.setBorderPainted(false); }, &toolbar, "setBorderPainted(false)"},
        {[&] { toolbar.setFloatable(false); }, &toolbar, "setFloatable(false)"},
        {[&] { toolbar.setRollover(true); }, &toolbar, "setRollover(true)"},
        {[&] { toolbar.setMargin(insets); }, &toolbar, "setMargin(" + VarOf(insets) + ")"},
        {[&] { frame.setUndecorated(true); }, &frame, "setUndecorated(true)"},
        {[&] { frame.setTitle("T"); }, &frame, "setTitle(\"T\")"},
        {[&] { frame.setResizable(false); }, &frame, "setResizable(false)"},
        {[&] { frame.setExtendedState(PCursor::NORMAL); }, &frame, "setExtendedState(0)"},
        {[&] { frame.setMaximizedBounds(CNull()); }, &frame, "setMaximizedBounds(null)"},
        {[&] { frame.setAlwaysOnTop(false); }, &frame, "setAlwaysOnTop(false)"},
        {[&] { frame.pack(); }, &frame, "pack()"},
        {[&] { frame.toBack(); }, &frame, "toBack()"},
        {[&] { frame.toFront(); }, &frame, "toFront()"},
        {[&] { root.setDefaultButton(button); }, &root, "setDefaultButton(" + VarOf(button) + ")"},
        {[&] { root.setWindowDecorationStyle(0); }, &root, "setWindowDecorationStyle(0)"},
        {[&] { frame.dispose(); }, &frame, "dispose()"},
        {[&] { internal.setMaximizable(true); }, &internal, "setMaximizable(true)"},
        {[&] { internal.setMaximum(false); }, &internal, "setMaximum(false)"},
        {[&] { internal.setSelected(false); }, &internal, "setSelected(false)"},
        {[&] { internal.pack(); }, &internal, "pack()"},
        {[&] { internal.toBack(); }, &internal, "toBack()"},
        {[&] { internal.toFront(); }, &internal, "toFront()"},
        {[&] { menu.setDelay(100); }, &menu, "setDelay(100)"},
        {[&] { menu.setPopupMenuVisible(false); }, &menu, "setPopupMenuVisible(false)"},
        {[&] { bar.updateUI(); }, &bar, "updateUI()"},
        {[&] { popup.setLightWeightPopupEnabled(false); }, &popup,
         "setLightWeightPopupEnabled(false)"},
        {[&] { popup.pack(); }, &popup, "pack()"},
        // A progress bar's values go to its model.
        {[&] { progress.setMinimum(0); }, &progressModel, "setMinimum(0)"},
        {[&] { progress.setMaximum(50); }, &progressModel, "setMaximum(50)"},
        {[&] { progress.setValue(5); }, &progressModel, "setValue(5)"},
        {[&] { progress.setBorderPainted(false); }, &progress, "setBorderPainted(false)"},
        {[&] { progress.setIndeterminate(false); }, &progress, "setIndeterminate(false)"},
        {[&] { progress.setOrientation(0); }, &progress, "setOrientation(0)"},
        {[&] { progress.setString("s"); }, &progress, "setString(\"s\")"},
        {[&] { progress.setStringPainted(true); }, &progress, "setStringPainted(true)"},
        {[&] { range.setExtent(0); }, &range, "setExtent(0)"},
        {[&] { range.setMaximum(100); }, &range, "setMaximum(100)"},
        {[&] { range.setMinimum(0); }, &range, "setMinimum(0)"},
        {[&] { range.setValue(5); }, &range, "setValue(5)"},
        {[&] { range.setRangeProperties(1, 0, 0, 10, false); }, &range,
         "setRangeProperties(1, 0, 0, 10, false)"},
        {[&] { range.setValueIsAdjusting(false); }, &range, "setValueIsAdjusting(false)"},
        // A spinner's value goes to its model.
        {[&] { spinner.setValue(PInteger(3)); }, &numbers, "setValue(new Integer(3))"},
        {[&] { spinner.setEditor(editor); }, &spinner, "setEditor(" + VarOf(editor) + ")"},
        {[&] { numbers.setMaximum(PInteger(20)); }, &numbers, "setMaximum(new Integer(20))"},
        {[&] { numbers.setMinimum(PInteger(0)); }, &numbers, "setMinimum(new Integer(0))"},
        {[&] { numbers.setStepSize(PInteger(2)); }, &numbers, "setStepSize(new Integer(2))"},
        {[&] { combo.setLightWeightPopupEnabled(false); }, &combo,
         "setLightWeightPopupEnabled(false)"},
        {[&] { combo.setSelectedIndex(-1); }, &combo, "setSelectedIndex(-1)"},
        {[&] { comboModel.setSelectedItem(CNull()); }, &comboModel, "setSelectedItem(null)"},
        {[&] { option.setWantsInput(true); }, &option, "setWantsInput(true)"},
        {[&] { option.setMessageType(1); }, &option, "setMessageType(1)"},
        {[&] { option.setOptionType(0); }, &option, "setOptionType(0)"},
        {[&] { option.setIcon(CNull()); }, &option, "setIcon(null)"},
        {[&] { option.setMessage(message); }, &option, "setMessage(\"m\")"},
        {[&] { option.setOptions(choices); }, &option, "setOptions(" + VarOf(choices) + ")"},
        {[&] { option.setSelectionValues(choices); }, &option,
         "setSelectionValues(" + VarOf(choices) + ")"},
        {[&] { option.setInitialSelectionValue(one); }, &option,
         "setInitialSelectionValue(\"one\")"},
        {[&] { option.setInitialValue(CNull()); }, &option, "setInitialValue(null)"},
        {[&] { option.setInputValue(input); }, &option, "setInputValue(\"i\")"},
        {[&] { option.setValue(CNull()); }, &option, "setValue(null)"},
        {[&] { option.selectInitialValue(); }, &option, "selectInitialValue()"},
        {[&] { chooser.setDate(date); }, &chooser, "setDate(" + VarOf(date) + ")"},
        {[&] { tips.registerComponent(page); }, &tips, "registerComponent(" + VarOf(page) + ")"},
        {[&] { tips.unregisterComponent(page); }, &tips,
         "unregisterComponent(" + VarOf(page) + ")"},
        {[&] { tips.setDismissDelay(1000); }, &tips, "setDismissDelay(1000)"},
        {[&] { tips.setInitialDelay(10); }, &tips, "setInitialDelay(10)"},
        {[&] { tips.setReshowDelay(10); }, &tips, "setReshowDelay(10)"},
        {[&] { tips.setEnabled(true); }, &tips, "setEnabled(true)"},
        {[&] { tips.setLightWeightPopupEnabled(true); }, &tips, "setLightWeightPopupEnabled(true)"},
    });
}

TEST_F(MirrorTest, TablesAndTreesWriteEveryMirror) {
    PDefaultTableModel rows;
    rows.Create();
    PJTable table;
    table.Create(rows);
    const PDefaultListSelectionModel& selection = table.getSelectionModel();
    PTableColumn column;
    column.Create(0);
    PDimension size;
    size.Create(100, 50);
    PString cell, header;
    cell.Create("v");
    header.Create("H");
    PDefaultTableCellRenderer renderer;
    renderer.Create();
    TLArray<PObject> row, values;
    row.Create();
    values.Create();
    row << cell;
    values << header;
    PString name;
    name.Create("C");
    PString root;
    root.Create("root");
    PDefaultMutableTreeNode top;
    top.Create(root, true);
    PDefaultTreeModel model;
    model.Create(top, true);
    PJTree tree;
    tree.Create(model);
    const PDefaultTreeSelectionModel& treeSelection = tree.getSelectionModel();
    PTreePath path = top.getPath();
    TLArray<PTreePath> paths;
    paths.Create();
    paths << path;
    // The arrays are sent with their first use.
    m_Tsc.Touch(row);
    m_Tsc.Touch(values);
    m_Tsc.Touch(paths);
    Take();
    Check({
        {[&] { rows.setColumnCount(2); }, &rows, "setColumnCount(2)"},
        {[&] { rows.setRowCount(1); }, &rows, "setRowCount(1)"},
        {[&] { rows.addColumn(name); }, &rows, "addColumn(\"C\")"},
        {[&] { rows.addColumn(header, values); }, &rows, "addColumn(\"H\", " + VarOf(values) + ")"},
        {[&] { rows.addRow(row); }, &rows, "addRow(" + VarOf(row) + ")"},
        {[&] { rows.insertRow(0, row); }, &rows, "insertRow(0, " + VarOf(row) + ")"},
        {[&] { rows.moveRow(0, 0, 1); }, &rows, "moveRow(0, 0, 1)"},
        {[&] { rows.removeRow(0); }, &rows, "removeRow(0)"},
        {[&] { rows.setValueAt(cell, 0, 0); }, &rows, "setValueAt(\"v\", 0, 0)"},
        {[&] { table.addColumn(column); }, &table, "addColumn(" + VarOf(column) + ")"},
        {[&] { table.setAutoCreateColumnsFromModel(false); }, &table,
         "setAutoCreateColumnsFromModel(false)"},
        {[&] { table.setAutoResizeMode(0); }, &table, "setAutoResizeMode(0)"},
        {[&] { table.setColumnSelectionAllowed(false); }, &table,
         "setColumnSelectionAllowed(false)"},
        {[&] { table.setRowSelectionAllowed(true); }, &table, "setRowSelectionAllowed(true)"},
        {[&] { table.setColumnSelectionInterval(0, 0); }, &table,
         "setColumnSelectionInterval(0, 0)"},
        {[&] { table.setRowSelectionInterval(0, 0); }, &table, "setRowSelectionInterval(0, 0)"},
        {[&] { table.setDefaultRenderer(cell.getClass(), renderer); }, &table,
         "setDefaultRenderer(java.lang.String.class, " + VarOf(renderer) + ")"},
        {[&] { table.setDefaultEditor(cell.getClass(), CNull()); }, &table,
         "setDefaultEditor(java.lang.String.class, null)"},
        {[&] { table.setDefaultEditor(PObject::Class(), CNull()); }, &table,
         "setDefaultEditor(java.lang.Object.class, null)"},
        {[&] { table.setPreferredScrollableViewportSize(size); }, &table,
         "setPreferredScrollableViewportSize(" + VarOf(size) + ")"},
        {[&] { table.setSelectionMode(0); }, &table, "setSelectionMode(0)"},
        {[&] { table.clearSelection(); }, &table, "clearSelection()"},
        {[&] { selection.setSelectionMode(0); }, &selection, "setSelectionMode(0)"},
        {[&] { column.setCellEditor(CNull()); }, &column, "setCellEditor(null)"},
        {[&] { column.setCellRenderer(renderer); }, &column,
         "setCellRenderer(" + VarOf(renderer) + ")"},
        {[&] { column.setHeaderValue(header); }, &column, "setHeaderValue(\"H\")"},
        {[&] { column.setMaxWidth(200); }, &column, "setMaxWidth(200)"},
        {[&] { column.setMinWidth(10); }, &column, "setMinWidth(10)"},
        {[&] { column.setPreferredWidth(50); }, &column, "setPreferredWidth(50)"},
        {[&] { tree.setSelectionRow(0); }, &tree, "setSelectionRow(0)"},
        {[&] { tree.addSelectionRow(0); }, &tree, "addSelectionRow(0)"},
        {[&] { tree.removeSelectionRow(0); }, &tree, "removeSelectionRow(0)"},
        {[&] { tree.expandPath(path); }, &tree, "expandPath(" + VarOf(path) + ")"},
        {[&] { tree.makeVisible(path); }, &tree, "makeVisible(" + VarOf(path) + ")"},
        {[&] { tree.scrollPathToVisible(path); }, &tree,
         "scrollPathToVisible(" + VarOf(path) + ")"},
        {[&] { tree.setSelectionPath(path); }, &tree, "setSelectionPath(" + VarOf(path) + ")"},
        {[&] { tree.addSelectionPath(path); }, &tree, "addSelectionPath(" + VarOf(path) + ")"},
        {[&] { tree.removeSelectionPath(path); }, &tree,
         "removeSelectionPath(" + VarOf(path) + ")"},
        {[&] { tree.setSelectionPaths(paths); }, &tree, "setSelectionPaths(" + VarOf(paths) + ")"},
        {[&] { tree.addSelectionPaths(paths); }, &tree, "addSelectionPaths(" + VarOf(paths) + ")"},
        {[&] { tree.removeSelectionPaths(paths); }, &tree,
         "removeSelectionPaths(" + VarOf(paths) + ")"},
        {[&] { tree.clearSelection(); }, &tree, "clearSelection()"},
        {[&] { treeSelection.setSelectionMode(1); }, &treeSelection, "setSelectionMode(1)"},
        {[&] { model.nodeChanged(top); }, &model, "nodeChanged(" + VarOf(top) + ")"},
        {[&] { model.nodeStructureChanged(top); }, &model,
         "nodeStructureChanged(" + VarOf(top) + ")"},
        {[&] { tree.setSelectionModel(CNull()); }, &tree, "setSelectionModel(null)"},
    });
}

TEST_F(MirrorTest, ListsLayersAndRecordsWriteTheirMirrors) {
    PJFrame frame;
    frame.Create();
    PJPanel panel;
    panel.Create();
    frame.getContentPane().add(panel);
    PJLayeredPane layers;
    layers.Create();
    PJLabel top;
    top.Create("top");
    layers.add(top);
    PJComboBox combo;
    combo.Create();
    const PDefaultComboBoxModel& items = combo.getModel();
    PString a, b, c;
    a.Create("a");
    b.Create("b");
    c.Create("c");
    Cycle();
    ScriptedClient::Object* client = m_Client.Lookup(panel.GetProxy()->m_JavaId);
    client->fields[0] = 10; // height
    client->fields[1] = 20; // width
    PRectangle bounds;
    panel.getBounds(bounds);
    EXPECT_EQ(bounds->width, 20);
    bounds->x = 5;
    Take();
    // A changed field of a record is assigned before the record is used.
    panel.setBounds(bounds);
    EXPECT_EQ(Take(), " " + VarOf(bounds) + ".x = 5;\n " + VarOf(panel) + ".setBounds(" +
                          VarOf(bounds) + ");\n");
    // Every object is named by a variable of this cycle before the statements are read.
    for (const LObject* object :
         std::initializer_list<const LObject*>{&layers, &top, &combo, &items})
        m_Tsc.Touch(*object);
    Check({
        {[&] { panel.scrollRectToVisible(bounds); }, &panel,
         "scrollRectToVisible(" + VarOf(bounds) + ")"},
        {[&] { panel.addNotify(); }, &panel, "addNotify()"},
        {[&] { panel.removeNotify(); }, &panel, "removeNotify()"},
        {[&] { layers.moveToBack(top); }, &layers, "moveToBack(" + VarOf(top) + ")"},
        {[&] { layers.moveToFront(top); }, &layers, "moveToFront(" + VarOf(top) + ")"},
        {[&] { combo.addItem(a); }, &combo, "addItem(\"a\")"},
        {[&] { combo.insertItemAt(b, 0); }, &combo, "insertItemAt(\"b\", 0)"},
        {[&] { combo.removeItem(a); }, &combo, "removeItem(\"a\")"},
        {[&] { items.addElement(c); }, &items, "addElement(\"c\")"},
        {[&] { items.insertElementAt(a, 0); }, &items, "insertElementAt(\"a\", 0)"},
        {[&] { items.removeElement(c); }, &items, "removeElement(\"c\")"},
        {[&] { items.removeElementAt(0); }, &items, "removeElementAt(0)"},
        {[&] { combo.removeItemAt(0); }, &combo, "removeItemAt(0)"},
    });
    // The items live in the combo box's model, which both sides keep.
    EXPECT_EQ(combo.getSize(), 0);
    EXPECT_EQ(items.getSize(), 0);
}

TEST_F(SessionTest, TheClientsOwnServicesAndAPopupsShowWriteTheirStatements) {
    LSessionPane pane;
    pane.Create();
    PJInternalFrame frame;
    frame.Create("I", true, true);
    PJPanel over;
    over.Create();
    PDefaultTableModel rows;
    rows.Create();
    PJTable table;
    table.Create(rows);
    PJTextField field;
    field.Create("t");
    PString name;
    name.Create("node");
    LMutableTreeNode node;
    node.Create(name, true);
    PUIManager manager;
    PImageIcon icon;
    icon.Create(manager, "Tree.leafIcon");
    PJPopupMenu popup;
    popup.Create();
    // A popup shows over a component that is on the screen.
    PJFrame window;
    window.Create("W");
    window.setVisible(true);
    for (const LObject* object : std::initializer_list<const LObject*>{
             &pane, &frame, &over, &table, &field, &node, &icon, &popup, &window})
        m_Tsc.Touch(*object);
    Take();
    const std::string f = VarOf(frame), t = VarOf(table);
    const std::string verifier =
        "Session.SetTextFieldLengthVerifier(" + VarOf(field) + ", 40, true)";
    struct SERVICE_CASE {
        std::function<void()> call;
        std::string statement;
        const LObject* target; // the object the client keeps the call on
        std::string kept;
    } cases[] = {
        {[&] { frame.Center(over); },
         " Session.CenterInternalFrame(" + f + ", " + VarOf(over) + ");\n", nullptr, ""},
        {[&] { frame.RemoveTitleBar(); },
         " ((javax.swing.plaf.basic.BasicInternalFrameUI) " + f + ".getUI()).setNorthPane(null);\n",
         &frame, "setNorthPane(null)"},
        {[&] { table.ScrollRowToVisible(7); },
         " rect = " + t + ".getCellRect(7, 0, true); " + t + ".scrollRectToVisible(rect);\n",
         &table, "getCellRect(7, 0, true)"},
        {[&] { field.SetMaxInputLength(40, true); },
         " Session.SetTextFieldLengthVerifier(" + VarOf(field) + ", 40, true);\n", nullptr, ""},
        {[&] { pane.SetInputLock(true); }, " " + VarOf(pane) + ".SetInputLock(true);\n", &pane,
         "SetInputLock(true)"},
        {[&] { node.SetClosedIcon(icon); },
         " " + VarOf(node) + ".SetClosedIcon(" + VarOf(icon) + ");\n", &node,
         "SetClosedIcon(" + VarOf(icon) + ")"},
        {[&] { node.SetLeafIcon(icon); },
         " " + VarOf(node) + ".SetLeafIcon(" + VarOf(icon) + ");\n", &node,
         "SetLeafIcon(" + VarOf(icon) + ")"},
        {[&] { node.SetOpenIcon(icon); },
         " " + VarOf(node) + ".SetOpenIcon(" + VarOf(icon) + ");\n", &node,
         "SetOpenIcon(" + VarOf(icon) + ")"},
        {[&] { node.SetToolTipText("a \"b\"\n"); },
         " " + VarOf(node) + ".SetToolTipText(\"a \\\"b\\\"\\n\");\n", &node,
         "SetToolTipText(\"a \\\"b\\\"\\n\")"},
        {[&] { popup.show(window, 3, 4); },
         " " + VarOf(popup) + ".show(" + VarOf(window) + ", 3, 4);\n", &popup,
         "show(" + VarOf(window) + ", 3, 4)"},
    };
    for (const SERVICE_CASE& c : cases) {
        c.call();
        EXPECT_EQ(Take(), c.statement);
    }
    Cycle();
    // The client ran them; the session's own services went to the session object.
    for (const SERVICE_CASE& c : cases) {
        if (!c.target)
            continue;
        ScriptedClient::Object* object = m_Client.Lookup(c.target->GetProxy()->m_JavaId);
        ASSERT_NE(object, nullptr) << c.kept;
        EXPECT_NE(std::find(object->calls.begin(), object->calls.end(), c.kept),
                  object->calls.end())
            << c.kept;
    }
    const std::vector<std::string>& statics = m_Client.StaticCalls();
    EXPECT_NE(std::find(statics.begin(), statics.end(), verifier), statics.end());
    // Failures name the proxy's class: a null frame writes nothing.
    PJInternalFrame none;
    RAISED raised = Raised([&] { none.Center(over); });
    EXPECT_EQ(raised.code, ERR_INVALID_OBJECT);
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JInternalFrame"), std::string::npos)
        << raised.log;
    EXPECT_EQ(Take(), "");
    window.dispose();
}

TEST_F(SessionTest, AMirrorOnANullHandleFailsWithoutAStatement) {
    PJPanel panel;
    Take();
    RAISED raised = Raised([&] { panel.setOpaque(true); });
    EXPECT_EQ(raised.code, ERR_INVALID_OBJECT);
    EXPECT_NE(raised.log.find("Proxy-Klasse: javax.swing.JPanel, Cmd: setOpaque"),
              std::string::npos)
        << raised.log;
    EXPECT_EQ(Take(), "");
}

TEST_F(SessionTest, RowSortersAreWrittenOnlyForClientsOfJava16AndLater) {
    PDefaultTableModel rows;
    rows.Create();
    PJTable table;
    table.Create(rows);
    Take();
    struct AGENT_CASE {
        const char* agent;
        bool written;
    } cases[] = {
        {"Mozilla/4.0 (Windows XP 5.1) Java/1.5.0_22", false},
        {"Mozilla/4.0 (Windows 7 6.1) Java/1.8.0_202", true},
        {"Java/10.0.2", true},
        {"Java/1.6.0", true},
        {"curl/8.0", false},
        {"", false},
    };
    for (const AGENT_CASE& c : cases) {
        m_Tsc.SetUserAgent(c.agent);
        table.setAutoCreateRowSorter(true);
        EXPECT_EQ(Take(), c.written ? " " + VarOf(table) + ".setAutoCreateRowSorter(true);\n" : "")
            << c.agent;
    }
}

} // namespace
} // namespace SjtTests
