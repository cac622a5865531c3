// The proxy classes, one per Java class, in the order their bases need. The class table
// (SjtClassTable.def) is the one list of the registered classes, their Java class names and their
// bases; SjtRegistry.cpp derives the prototypes, the class operations and the look-up from it and
// checks every class below against its row.
#pragma once

#include "SjtChildren.h"
#include "SjtListeners.h"
#include "SjtProxy.h"

#include <string>
#include <vector>

namespace SJT::Internals {

// The class operations every registered proxy class has: its prototype, Java class name and
// factory (defined from the class table), and the class tests along its bases.
#define SJT_PROXY_CLASS(Name, Base)                                                                \
public:                                                                                            \
    using BaseProxy = Base;                                                                        \
    Name() = default;                                                                              \
    explicit Name(PROTOTYPE_TAG tag) : Base(tag) {}                                                \
    static Name& Prototype();                                                                      \
    CJavaProxy* GetPrototype() const override;                                                     \
    const char* GetJavaClassName() const override;                                                 \
    CJavaProxy* NewInstance() const override;                                                      \
    bool IsInstanceOf(const CJavaProxy* prototype) const override {                                \
        return prototype == &Prototype() || Base::IsInstanceOf(prototype);                         \
    }                                                                                              \
    bool IsClass(const CJavaProxy* prototype) const override {                                     \
        return prototype == &Prototype();                                                          \
    }

// The same for a class whose instances carry value data (m_Data): an instance points m_JavaData at
// it, a prototype has none.
#define SJT_VALUE_PROXY_CLASS(Name, Base)                                                          \
public:                                                                                            \
    using BaseProxy = Base;                                                                        \
    Name() {                                                                                       \
        m_JavaData = &m_Data;                                                                      \
    }                                                                                              \
    explicit Name(PROTOTYPE_TAG tag) : Base(tag) {}                                                \
    static Name& Prototype();                                                                      \
    CJavaProxy* GetPrototype() const override;                                                     \
    const char* GetJavaClassName() const override;                                                 \
    CJavaProxy* NewInstance() const override;                                                      \
    bool IsInstanceOf(const CJavaProxy* prototype) const override {                                \
        return prototype == &Prototype() || Base::IsInstanceOf(prototype);                         \
    }                                                                                              \
    bool IsClass(const CJavaProxy* prototype) const override {                                     \
        return prototype == &Prototype();                                                          \
    }

#define SJT_PLAIN_PROXY(Name, Base)                                                                \
    class Name : public Base {                                                                     \
        SJT_PROXY_CLASS(Name, Base)                                                                \
    };

class LObject_ : public CJavaProxy {
    SJT_PROXY_CLASS(LObject_, CJavaProxy)
};

class PNumber_ : public CJavaProxy {
    SJT_PROXY_CLASS(PNumber_, CJavaProxy)
};

// A value object written as a literal: never declared in a script of its own.
#define SJT_LITERAL_VALUE                                                                          \
    void DeclareInScript(CTsc_&) override {}                                                       \
    void equals(PBoolean& result, const LObject& other) override;                                  \
    bool equals(const LObject& other) override;                                                    \
    void TakeClientData(CTsc_& tsc) override;                                                      \
    void RequestClientValue(CTsc_& tsc) override;                                                  \
    void WriteInline(CTsc_& tsc, std::string& out) override;

class PInteger_ : public PNumber_ {
    SJT_VALUE_PROXY_CLASS(PInteger_, PNumber_)
    SJT_LITERAL_VALUE
    struct DATA : JAVA_DATA {
        int32_t value = 0;
    } m_Data;
    // The Java expression written in place of the value (a constant), or null.
    const char* m_pConstantName = nullptr;
};

class PLong_ : public PNumber_ {
    SJT_VALUE_PROXY_CLASS(PLong_, PNumber_)
    SJT_LITERAL_VALUE
    struct DATA : JAVA_DATA {
        int64_t value = 0;
    } m_Data;
    const char* m_pConstantName = nullptr;
};

class LArray_ : public LObject_ {
    SJT_PROXY_CLASS(LArray_, LObject_)
    ~LArray_() override;
    void DeclareInScript(CTsc_& tsc) override;
    void TakeClientData(CTsc_& tsc) override;
    CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) override;
    void SetAt(int index, const LObject& object);
    void SetAt(CChildContainer& position, const LObject& object);
    void Add(const LObject& object);

    std::vector<CJavaProxy*> m_Elements;
    bool m_bSent = false;
    // The prototype of the element class.
    CJavaProxy* m_pElementClass = nullptr;
};

class PObject_;

class LObjectRef_ : public LObject_ {
    SJT_PROXY_CLASS(LObjectRef_, LObject_)
    void TakeClientData(CTsc_& tsc) override;
    PObject m_Object;
};

SJT_PLAIN_PROXY(PObject_, LObject_)

class PBoolean_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PBoolean_, PObject_)
    SJT_LITERAL_VALUE
    struct DATA : JAVA_DATA {
        bool value = false;
    } m_Data;
};

class PString_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PString_, PObject_)
    SJT_LITERAL_VALUE
    // The text is a Java expression, written as it stands (the string constants).
    bool m_bExpression = false;
    struct DATA : JAVA_DATA {
        std::string value;
    } m_Data;
};

class PColor_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PColor_, PObject_)
    void DeclareInScript(CTsc_&) override {}
    void TakeClientData(CTsc_& tsc) override;
    void RequestClientValue(CTsc_& tsc) override;
    void WriteInline(CTsc_& tsc, std::string& out) override;
    const char* m_pConstantName = nullptr;
    struct DATA : JAVA_DATA {
        int32_t value = 0;
    } m_Data;
};

// The records whose fields the server keeps: only the fields changed since they were last sent
// are assigned when the object is used.
class PDimension_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PDimension_, PObject_)
    void DeclareInScript(CTsc_& tsc) override;
    void TakeClientData(CTsc_& tsc) override;
    void equals(PBoolean& result, const LObject& other) override;
    bool equals(const LObject& other) override;
    struct DATA : JAVA_DATA {
        PDimension::JData current{};
        PDimension::JData sent{};
    } m_Data;
};

class PInsets_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PInsets_, PObject_)
    void DeclareInScript(CTsc_& tsc) override;
    void TakeClientData(CTsc_& tsc) override;
    void equals(PBoolean& result, const LObject& other) override;
    bool equals(const LObject& other) override;
    struct DATA : JAVA_DATA {
        PInsets::JData current{};
        PInsets::JData sent{};
    } m_Data;
};

class PRectangle_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PRectangle_, PObject_)
    void RequestClientValue(CTsc_& tsc) override;
    void DeclareInScript(CTsc_& tsc) override;
    void TakeClientData(CTsc_& tsc) override;
    void equals(PBoolean& result, const LObject& other) override;
    bool equals(const LObject& other) override;
    struct DATA : JAVA_DATA {
        PRectangle::JData current{};
        PRectangle::JData sent{};
    } m_Data;
};

class PGridBagConstraints_ : public PObject_ {
    SJT_VALUE_PROXY_CLASS(PGridBagConstraints_, PObject_)
    void DeclareInScript(CTsc_& tsc) override;
    void equals(PBoolean& result, const LObject& other) override;
    bool equals(const LObject& other) override;
    struct DATA : JAVA_DATA {
        PGridBagConstraints::JData current{};
        PGridBagConstraints::JData sent{};
    } m_Data;
};

SJT_PLAIN_PROXY(PClass_, PObject_)
SJT_PLAIN_PROXY(PAbstractBorder_, PObject_)
SJT_PLAIN_PROXY(PBevelBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PCompoundBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PEmptyBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PEtchedBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PLineBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PMatteBorder_, PEmptyBorder_)
SJT_PLAIN_PROXY(PTitledBorder_, PAbstractBorder_)
SJT_PLAIN_PROXY(PAbstractListModel_, PObject_)
SJT_PLAIN_PROXY(PDefaultComboBoxModel_, PAbstractListModel_)
class PAbstractSpinnerModel_ : public PObject_ {
    SJT_PROXY_CLASS(PAbstractSpinnerModel_, PObject_)
    TEmbeddedListener<PChangeEvent> m_ChangeListener{this, Listeners::CHANGE};
};
SJT_PLAIN_PROXY(PSpinnerNumberModel_, PAbstractSpinnerModel_)
SJT_PLAIN_PROXY(PAbstractTableModel_, PObject_)
SJT_PLAIN_PROXY(PDefaultTableModel_, PAbstractTableModel_)
SJT_PLAIN_PROXY(PBorderLayout_, PObject_)
SJT_PLAIN_PROXY(PBoxLayout_, PObject_)
SJT_PLAIN_PROXY(PCardLayout_, PObject_)
SJT_PLAIN_PROXY(PCursor_, PObject_)
SJT_PLAIN_PROXY(PDate_, PObject_)
SJT_PLAIN_PROXY(PLocale_, PObject_)
SJT_PLAIN_PROXY(PFormat_, PObject_)
SJT_PLAIN_PROXY(PDateFormat_, PFormat_)
SJT_PLAIN_PROXY(PDefaultBoundedRangeModel_, PObject_)
class PDefaultListSelectionModel_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultListSelectionModel_, PObject_)
    TEmbeddedListener<PListSelectionEvent> m_ListSelectionListener{this, Listeners::LIST_SELECTION};
};
class PDefaultSingleSelectionModel_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultSingleSelectionModel_, PObject_)
    TEmbeddedListener<PChangeEvent> m_ChangeListener{this, Listeners::CHANGE};
};
class PDefaultTreeSelectionModel_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultTreeSelectionModel_, PObject_)
    TEmbeddedListener<PTreeSelectionEvent> m_TreeSelectionListener{this, Listeners::TREE_SELECTION};
};
SJT_PLAIN_PROXY(PFlowLayout_, PObject_)
SJT_PLAIN_PROXY(PFont_, PObject_)
SJT_PLAIN_PROXY(PGridBagLayout_, PObject_)
SJT_PLAIN_PROXY(PGridLayout_, PObject_)
SJT_PLAIN_PROXY(PImageIcon_, PObject_)
SJT_PLAIN_PROXY(POverlayLayout_, PObject_)
SJT_PLAIN_PROXY(PToolTipManager_, PObject_)
SJT_PLAIN_PROXY(PTableColumn_, PObject_)
SJT_PLAIN_PROXY(PUIManager_, PObject_)

class PAbstractButton_;

// The members of a button group: the buttons added to it, not counted.
class PButtonGroup_ : public PObject_ {
    SJT_PROXY_CLASS(PButtonGroup_, PObject_)
    void TakeOut(CJavaProxy* button);
    std::vector<CJavaProxy*> m_Members;
};

// A button model; its owner is the button that uses it.
class PDefaultButtonModel_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultButtonModel_, PObject_)
    TEmbeddedListener<PActionEvent> m_ActionListener{this, Listeners::ACTION};
    TEmbeddedListener<PChangeEvent> m_ChangeListener{this, Listeners::CHANGE};
    TEmbeddedListener<PItemEvent> m_ItemListener{this, Listeners::ITEM};
};
SJT_PLAIN_PROXY(PToggleButtonModel_, PDefaultButtonModel_)

class PDefaultMutableTreeNode_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultMutableTreeNode_, PObject_)
    PObject m_UserObject;
    bool m_bAllowsChildren = true;
};
SJT_PLAIN_PROXY(LMutableTreeNode_, PDefaultMutableTreeNode_)

class PDefaultTreeModel_ : public PObject_ {
    SJT_PROXY_CLASS(PDefaultTreeModel_, PObject_)
    CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) override;
    bool m_bAsksAllowsChildren = true;
    PDefaultMutableTreeNode m_Root;
};

class PTreePath_ : public PObject_ {
    SJT_PROXY_CLASS(PTreePath_, PObject_)
    CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) override;
    // A path the client reports brings its elements with the next answer.
    void RequestClientValue(CTsc_& tsc) override;
    void TakeClientData(CTsc_& tsc) override;
    LArray m_Path;
};

SJT_PLAIN_PROXY(PComponent_, PObject_)

// The container operations: each keeps the child list and the client's container in step. A
// position is an iteration state over the container's children; index -1 and the end position
// both mean behind the last child.
class PContainer_ : public PComponent_ {
    SJT_PROXY_CLASS(PContainer_, PComponent_)
    virtual void add(const LObject& component, const LObject& constraints, int index);
    virtual void add(const LObject& component, const LObject& constraints,
                     CChildContainer& position);
    virtual void remove(int index);
    virtual void remove(const LObject& component);
    virtual void remove(CChildContainer& position);
    virtual void removeAll();
    // The server-side steps, without a statement.
    virtual void PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints, int index);
    virtual void PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints,
                            CChildContainer& position);
    virtual void DetachChild(CTsc_& tsc, int index);
    virtual void DetachChild(CTsc_& tsc, CJavaProxy* component);
    virtual void DetachChild(CTsc_& tsc, CChildContainer& position);
    virtual void DetachAllChildren(CTsc_& tsc);

    // The statement of add at a position, once the child is placed.
    virtual void WriteAdd(CTsc_& tsc, const LObject& component, const LObject& constraints,
                          int index);
};

SJT_PLAIN_PROXY(PJComponent_, PContainer_)
class PWindow_ : public PContainer_ {
    SJT_PROXY_CLASS(PWindow_, PContainer_)
    TEmbeddedListener<PWindowEvent> m_WindowListener{this, Listeners::WINDOW};
};
SJT_PLAIN_PROXY(PDialog_, PWindow_)
SJT_PLAIN_PROXY(PFrame_, PWindow_)

// The panes of a root pane: the glass, content and layered panes and the menu bar. The content
// pane is a child of the layered pane; the others are children of the root pane itself.
class PJRootPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJRootPane_, PJComponent_)
    // Fetches the layered, content and glass panes of a new root pane.
    void BindPanes(CTsc_& tsc);
    // The server-side parts of the setters.
    void StoreContentPane(CTsc_& tsc, const LObject& pane);
    void StoreMemberChild(CTsc_& tsc, LObject& member, const LObject& object);
    PJPanel m_GlassPane;
    PJPanel m_ContentPane;
    PJLayeredPane m_LayeredPane;
    PJMenuBar m_MenuBar;
};

// A window with a root pane: the root pane and its panes are fetched after the window is made.
template <class Base>
class TRootPaneContainer : public Base {
public:
    TRootPaneContainer() = default;
    explicit TRootPaneContainer(CJavaProxy::PROTOTYPE_TAG tag) : Base(tag) {}
    void AfterCreate(CTsc_& tsc) override;
    PJRootPane m_RootPane;
};

class PJDialog_ : public TRootPaneContainer<PDialog_> {
    SJT_PROXY_CLASS(PJDialog_, TRootPaneContainer<PDialog_>)
};
class PJFrame_ : public TRootPaneContainer<PFrame_> {
    SJT_PROXY_CLASS(PJFrame_, TRootPaneContainer<PFrame_>)
};
class PJInternalFrame_ : public TRootPaneContainer<PJComponent_> {
    SJT_PROXY_CLASS(PJInternalFrame_, TRootPaneContainer<PJComponent_>)
};

SJT_PLAIN_PROXY(PBox_, PJComponent_)
SJT_PLAIN_PROXY(PJLabel_, PJComponent_)
SJT_PLAIN_PROXY(PDefaultListCellRenderer_, PJLabel_)
SJT_PLAIN_PROXY(PDefaultTableCellRenderer_, PJLabel_)
SJT_PLAIN_PROXY(PDefaultTreeCellRenderer_, PJLabel_)
SJT_PLAIN_PROXY(LTreeCellRenderer_, PJLabel_)
SJT_PLAIN_PROXY(LDateTableCellRenderer_, PDefaultTableCellRenderer_)
SJT_PLAIN_PROXY(LLabelTableCellRenderer_, PDefaultTableCellRenderer_)
SJT_PLAIN_PROXY(PJPanel_, PJComponent_)
SJT_PLAIN_PROXY(LPanel_, PJPanel_)
SJT_PLAIN_PROXY(LTitledSeparator_, PJPanel_)
SJT_PLAIN_PROXY(LBeamChart_, PJPanel_)
class PJDateChooser_ : public PJPanel_ {
    SJT_PROXY_CLASS(PJDateChooser_, PJPanel_)
    TEmbeddedListener<PPropertyChangeEvent> m_PropertyChangeListener{this,
                                                                     Listeners::PROPERTY_CHANGE};
};
SJT_PLAIN_PROXY(PDefaultEditor_, PJPanel_)
SJT_PLAIN_PROXY(PJNumberEditor_, PDefaultEditor_)
// A combo box keeps its items in its model.
class PJComboBox_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJComboBox_, PJComponent_)
    void AfterCreate(CTsc_& tsc) override;
    CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) override;
    PDefaultComboBoxModel m_Model;
    PDefaultListCellRenderer m_Renderer;
    TEmbeddedListener<PActionEvent> m_ActionListener{this, Listeners::ACTION};
    TEmbeddedListener<PItemEvent> m_ItemListener{this, Listeners::ITEM};
};
class PJProgressBar_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJProgressBar_, PJComponent_)
    void AfterCreate(CTsc_& tsc) override;
    PDefaultBoundedRangeModel m_Model;
};
class PJSpinner_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJSpinner_, PJComponent_)
    PSpinnerNumberModel m_Model;
};
class PJTabbedPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJTabbedPane_, PJComponent_)
    void AfterCreate(CTsc_& tsc) override;
    PDefaultSingleSelectionModel m_Model;
};
class PJTable_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJTable_, PJComponent_)
    void AfterCreate(CTsc_& tsc) override;
    PDefaultListSelectionModel m_SelectionModel;
    PDefaultTableModel m_Model;
};
SJT_PLAIN_PROXY(PJToolBar_, PJComponent_)
SJT_PLAIN_PROXY(PJSeparator_, PJComponent_)
SJT_PLAIN_PROXY(PJToolBarSeparator_, PJSeparator_)
SJT_PLAIN_PROXY(PJTextComponent_, PJComponent_)
SJT_PLAIN_PROXY(PJTextArea_, PJTextComponent_)
class PJTextField_ : public PJTextComponent_ {
    SJT_PROXY_CLASS(PJTextField_, PJTextComponent_)
    TEmbeddedListener<PActionEvent> m_ActionListener{this, Listeners::ACTION};
};
SJT_PLAIN_PROXY(PJPasswordField_, PJTextField_)
SJT_PLAIN_PROXY(PJFormattedTextField_, PJTextField_)
SJT_PLAIN_PROXY(PJTextFieldDateEditor_, PJFormattedTextField_)

// A layered pane turns an add with an Integer constraint at the end into a layer assignment and a
// plain add.
class PJLayeredPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJLayeredPane_, PJComponent_)
    void WriteAdd(CTsc_& tsc, const LObject& component, const LObject& constraints,
                  int index) override;
};
SJT_PLAIN_PROXY(PJDesktopPane_, PJLayeredPane_)

class LSessionPane_ : public PJDesktopPane_ {
    SJT_PROXY_CLASS(LSessionPane_, PJDesktopPane_)
    // A child the client removed (a frame it closed) leaves the pane's children.
    void OnChildRemoved(PContainerEvent& event);
    void ChildClosed(CJavaProxy* child);
    PJPanel m_FramePanel;
};

class PAbstractButton_ : public PJComponent_ {
    SJT_PROXY_CLASS(PAbstractButton_, PJComponent_)
    ~PAbstractButton_() override;
    void AfterCreate(CTsc_& tsc) override;
    void* GetContextData() override;
    void SetContextData(void* data) override;
    PDefaultButtonModel m_Model;
    PButtonGroup m_Group;
};
SJT_PLAIN_PROXY(PJButton_, PAbstractButton_)
SJT_PLAIN_PROXY(PJToggleButton_, PAbstractButton_)
SJT_PLAIN_PROXY(PJCheckBox_, PJToggleButton_)
SJT_PLAIN_PROXY(PJRadioButton_, PJToggleButton_)
// A menu item has no sub-elements.
class PJMenuItem_ : public PAbstractButton_ {
    SJT_PROXY_CLASS(PJMenuItem_, PAbstractButton_)
    CChildContainer& GetSubElements(CIterator::BUFFER& buffer) override;
};
SJT_PLAIN_PROXY(PJRadioButtonMenuItem_, PJMenuItem_)

// The menus take no constraints and keep their items in the order the client shows them.
class PJPopupMenu_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJPopupMenu_, PJComponent_)
    using PContainer_::add;
    void add(const LObject& component, const LObject& constraints,
             CChildContainer& position) override;
    CChildContainer& GetSubElements(CIterator::BUFFER& buffer) override;
    void AfterCreate(CTsc_& tsc) override;
    PDefaultSingleSelectionModel m_SelectionModel;
    TEmbeddedListener<PPopupMenuEvent> m_PopupMenuListener{this, Listeners::POPUP_MENU};
};

class PJMenu_ : public PJMenuItem_ {
    SJT_PROXY_CLASS(PJMenu_, PJMenuItem_)
    using PContainer_::add;
    void add(const LObject& component, const LObject& constraints,
             CChildContainer& position) override;
    void AfterCreate(CTsc_& tsc) override;
    CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) override;
    CChildContainer& GetSubElements(CIterator::BUFFER& buffer) override;
    PJPopupMenu m_PopupMenu;
    TEmbeddedListener<PMenuEvent> m_MenuListener{this, Listeners::MENU};
};

class PJMenuBar_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJMenuBar_, PJComponent_)
    CChildContainer& GetSubElements(CIterator::BUFFER& buffer) override;
    void AfterCreate(CTsc_& tsc) override;
    PDefaultSingleSelectionModel m_SelectionModel;
};

// The two sides of a split pane are children too; top and bottom are the same two members.
class PJSplitPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJSplitPane_, PJComponent_)
    using PContainer_::DetachChild;
    using PContainer_::PlaceChild;
    void PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints,
                    CChildContainer& position) override;
    void DetachChild(CTsc_& tsc, CChildContainer& position) override;
    void DetachAllChildren(CTsc_& tsc) override;
    // Replaces a side in the child list, at the old side's place.
    void SetSide(CTsc_& tsc, PComponent& side, const LObject& component);
    PComponent m_Left;
    PComponent m_Right;
};

// A viewport holds at most one child, its view.
class PJViewport_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJViewport_, PJComponent_)
    using PContainer_::DetachChild;
    void PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints, int index) override;
    void PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints,
                    CChildContainer& position) override;
    void DetachChild(CTsc_& tsc, CChildContainer& position) override;
};

class PJScrollPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJScrollPane_, PJComponent_)
    // Makes viewport the scroll pane's viewport child, in place of the one it held.
    void StoreViewport(CTsc_& tsc, CJavaProxy* viewport);
    PJViewport m_Viewport;
};

class PJTree_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJTree_, PJComponent_)
    PDefaultTreeSelectionModel m_SelectionModel;
    PDefaultTreeModel m_Model;
    PDefaultTreeCellRenderer m_CellRenderer;
    TEmbeddedListener<PTreeSelectionEvent> m_TreeSelectionListener{this, Listeners::TREE_SELECTION};
};

class PJOptionPane_ : public PJComponent_ {
    SJT_PROXY_CLASS(PJOptionPane_, PJComponent_)
    PJInternalFrame m_InternalFrame;
};

#undef SJT_PLAIN_PROXY

} // namespace SJT::Internals
