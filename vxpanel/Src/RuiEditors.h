// The editors of the tabs: the text display that shows a property's name and value in two cells of
// the enclosing grid and keeps the value current, sending a label update only when the value
// really changed; and the input editors of the settings dialog and the wizards (text, choice,
// range, multi-string), which read the client's input, check it, tell whether it changed, describe
// the change for the apply box and write it into the dialog's copy of the property.
#pragma once

#include "RuiTabs.h"

#include "TlxXml.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace RUI {

// A new editor of that kind for the record of param, not yet linked; null for a kind that has no
// class here.
CCtx_TabComponent* CreateEditor(EditorKind kind, const COMPONENT_PARAM& param);

// The read-only text display of a property (every property of the property tabs).
class CCtx_TypeAsText : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeAsText() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PJLabel m_NameLabel;
    SJT::PJMenuBar m_MenuBar;
    SJT::PJLabel m_ValueLabel;
    SJT::PJMenuItem m_HelpItem;
};

// The base of the input editors: the name cell and the change's description through the value
// the editor would write.
class CCtx_InputEditor : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_InputEditor() override;
    void DescribeChange(std::string& current, std::string& desired) override;
    void DesiredValue(PI::CProperty& target) const override { WriteDesired(target); }
    void ApplyChange(PI::CProperty& target) override;

protected:
    // Writes the entered value into target.
    virtual void WriteDesired(PI::CProperty& target) const = 0;
    // Makes the entered value the shown one.
    virtual void TakeDesired() = 0;
    // The name menu in the name cell.
    void PlaceNameCell();
    // Takes the editor's components out of the grid; true (the parent deletes the editor).
    bool RemoveAll(std::initializer_list<const SJT::PComponent*> components);

    SJT::PJMenuBar m_MenuBar;
};

class CCtx_TypeChoice : public CCtx_InputEditor {
public:
    using CCtx_InputEditor::CCtx_InputEditor;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    void ReadInput() override;
    bool CollectChange(std::vector<TAB_ELEMENT*>& changes) override;

    SJT::PJComboBox m_ComboBox;
    SJT::PInteger m_SelectedIndex;
    int m_ShownIndex = 0;
    int m_NewIndex = 0;

protected:
    void WriteDesired(PI::CProperty& target) const override;
    void TakeDesired() override { m_ShownIndex = m_NewIndex; }
};

class CCtx_TypeString : public CCtx_InputEditor {
public:
    using CCtx_InputEditor::CCtx_InputEditor;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    void ReadInput() override;
    bool CollectChange(std::vector<TAB_ELEMENT*>& changes) override;

    SJT::PJTextField m_TextField;
    SJT::PJPasswordField m_PasswordField;
    SJT::PString m_Entered;
    std::string m_Shown;

protected:
    void WriteDesired(PI::CProperty& target) const override;
    void TakeDesired() override { m_Shown = m_Entered.GetText(); }
};

class CCtx_TypeRange : public CCtx_InputEditor {
public:
    using CCtx_InputEditor::CCtx_InputEditor;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    void ReadInput() override;
    bool CollectChange(std::vector<TAB_ELEMENT*>& changes) override;

    SJT::PJComboBox m_ComboBox;
    SJT::PJSpinner m_Spinner;
    SJT::PSpinnerNumberModel m_SpinnerModel;
    SJT::PJLabel m_UnitLabel;
    SJT::PJPanel m_SpinnerPanel;
    SJT::PInteger m_SelectedIndex;
    SJT::LObjectRef m_SpinnerValue;
    int m_NewValue = 0;
    int m_ShownValue = 0;
    int m_Minimum = 0;
    int m_Maximum = 0;
    unsigned m_Step = 1;

protected:
    void WriteDesired(PI::CProperty& target) const override;
    void TakeDesired() override { m_ShownValue = m_NewValue; }
};

class CCtx_TypeMultiString : public CCtx_InputEditor {
public:
    using CCtx_InputEditor::CCtx_InputEditor;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    bool CollectChange(std::vector<TAB_ELEMENT*>& changes) override;

    SJT::PJPanel m_Panel;
    std::vector<SJT::PJCheckBox> m_CheckBoxes;
    std::uint64_t m_ShownMask = 0;
    std::uint64_t m_NewMask = 0;

protected:
    void WriteDesired(PI::CProperty& target) const override;
    void TakeDesired() override { m_ShownMask = m_NewMask; }
};

// A constant kept in the element record (a wizard's or a layout tab's figure), with its unit.
class CCtx_TypeIntegerConst : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeIntegerConst() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PJMenuBar m_MenuBar;
    SJT::PJLabel m_ValueLabel;
};

// The text of a constant record: "< 1", the unavailable text, or the number with its unit.
std::string IntegerConstText(const TAB_ELEMENT& record);

// A bar chart of the record's chart data (the wizards' capacity view), shown once it holds more
// than two entries.
class CCtx_TypeBeamChart : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeBeamChart() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PJMenuBar m_MenuBar;
    SJT::LBeamChart m_Chart;
};

// A table document (log tables, lists) as a table of its own: the width follows the main window,
// the height grows with the rows up to 422 pixels, and the rows are filled again only when the
// document's text changed.
class CCtx_TypeTable : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeTable() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PJScrollPane m_ScrollPane;
    // Marks the editor as built.
    SJT::PJMenuBar m_MenuBar;
    SJT::PJTable m_Table;
    SJT::PDefaultTableModel m_TableModel;
    std::uint64_t m_RowCount = 0;
    std::uint64_t m_ColumnCount = 0;

private:
    void FillRows(const TLX::XML::xml_document& document);
};

// The table width of a table editor in column `column` of a main window of that width whose tree
// pane ends at divider: at least 300, at most 1840 pixels.
int TableEditorWidth(int windowWidth, int divider, int column);
// The height of a table editor's scroll pane: 16 pixels a row and 22 more, at most 422.
int TableEditorHeight(std::uint64_t rows, int preferredTableHeight);

// The activities of an object (its activity property): the property's name, and per activity its
// name with a progress bar where the activity has a progress, updated in place on every refresh.
class CCtx_TypeActivity : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeActivity() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PBox m_NameBox;
    SJT::PBox m_ValueBox;
    // The progress bar of each activity code that has one.
    std::vector<std::pair<int, SJT::PJProgressBar>> m_Bars;

private:
    void RemoveBoxes(const SJT::PJPanel& container);
};

// An object's type and name (the members on the layout tabs); a wide record of another object than
// the tab's gets a button that selects that object in the tree.
class CCtx_TypeObjectName : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeObjectName() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    // The go-to button: the object's node is selected in the tree.
    void OnActionPerformed_Goto(SJT::PActionEvent& event);

    SJT::PJLabel m_TypeLabel;
    SJT::PJLabel m_NameLabel;
    SJT::PJButton m_GotoButton;
};

// The name cell of an editor: a menu bar whose menu is titled with the name and holds the Help
// item with the session's help icon.
// Its Help item (also given back in helpItem when asked for) opens the help page of owner's
// property.
SJT::PJMenuBar CreateNameMenu(CTabHost& host, const std::string& name, CCtx_TabComponent& owner,
                              SJT::PJMenuItem* helpItem = nullptr);

} // namespace RUI
