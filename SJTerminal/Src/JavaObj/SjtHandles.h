// The public handles of the Java terminal: what a user-interface module holds for the objects of
// the Java client. A handle is one pointer to a proxy (SJT::Internals::CJavaProxy) and counts as
// one reference to it; a handle that refers to nothing points to its class's prototype, the class's
// null value, which is never counted. Operations on handles append statements to the script of the
// calling thread's UI session; they run on that session's thread only. Default construction,
// copying and the null handles of CNull need no session and work on any thread.
//
//     SJT::PJPanel panel;                 // a null handle: not valid, nothing written
//     panel.add(button);                  // fails with "Invalid object!" (0x210F0013)
//     SJT::PContainer c = panel;          // a counted copy (or another null handle)
//
// The handle classes mirror the Java classes (P plus the Java name for classes of the Java
// platform, L plus a name for the client's own classes, I plus the interface name for interface
// views); their list is SJTerminal/Src/JavaObj_/SjtClassTable.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace SJT {

namespace Internals {
class CJavaProxy;
class CChildContainer;
class CTsc_;
class CConstants;
} // namespace Internals

class CNull;
class CIterator;
class PBoolean;

// The root of all handles.
class LObject {
public:
    LObject();
    LObject(const LObject& other);
    LObject& operator=(const LObject& other);
    ~LObject();

    // False for a null handle (a class prototype), true for a live object.
    bool IsValid() const;
    // Drops the reference; the handle is left on the prototype of the class of the object it held.
    void Release();
    // The caller's pointer kept with the object (never owned); the object must be usable.
    void* GetContextData() const;
    void SetContextData(void* data) const;
    // True when other is the null handle of this object's class or of one of its bases.
    bool IsInstanceOf(const LObject& other) const;
    // True when other is the null handle of exactly this object's class.
    bool IsTypeOf(const LObject& other) const;
    // The server-side comparison: the same object, or two value objects of one class with equal
    // values; objects of different classes are unequal.
    bool equals(const LObject& other) const;
    // The same with a client object as result; only two different objects of one class without
    // server-side values ask the client.
    void equals(PBoolean& result, const LObject& other) const;
    // A copy made by the client, into a handle of the same class (or its null handle).
    void clone(LObject& target) const;

    Internals::CJavaProxy* GetProxy() const { return m_pProxy; }

protected:
    friend class Internals::CJavaProxy;
    friend class Internals::CTsc_;
    friend class Internals::CConstants;
    friend class CNull;
    friend class CIterator;

    // Leaves the binding to the most derived constructor.
    struct NO_BIND {};
    explicit LObject(NO_BIND) : m_pProxy(nullptr) {}
    // Takes proxy with one more reference (none for a prototype or a shared constant).
    LObject(Internals::CJavaProxy* proxy, int);

    Internals::CJavaProxy* m_pProxy;
};

// The common part of every handle class below LObject: the default constructor binds the handle to
// the class's own prototype; a copy counts one reference.
#define SJT_HANDLE_CLASS(Name, Base)                                                               \
public:                                                                                            \
    Name();                                                                                        \
    Name(const Name& other) = default;                                                             \
    Name& operator=(const Name& other) = default;                                                  \
    ~Name() = default;                                                                             \
                                                                                                   \
protected:                                                                                         \
    explicit Name(NO_BIND nb) : Base(nb) {}                                                        \
    Name(Internals::CJavaProxy* proxy, int counted) : Base(proxy, counted) {}                      \
    friend class Internals::CJavaProxy;                                                            \
    friend class Internals::CTsc_;                                                                 \
    friend class Internals::CConstants;                                                            \
                                                                                                   \
public:

// Handle classes without operations of their own.
#define SJT_PLAIN_HANDLE(Name, Base)                                                               \
    class Name : public Base {                                                                     \
        SJT_HANDLE_CLASS(Name, Base)                                                               \
    };

// The interface views: one proxy pointer viewed as a Java interface. They have no default
// constructor; they are made from any handle (a counted copy) or from CNull.
#define SJT_INTERFACE(Name)                                                                        \
    class Name : public LObject {                                                                  \
    public:                                                                                        \
        Name(const LObject& object) : LObject(object) {}                                           \
        Name(const Name& other) = default;                                                         \
        Name& operator=(const Name& other) = default;                                              \
        ~Name() = default;                                                                         \
    };
SJT_INTERFACE(IBorder)
SJT_INTERFACE(IBoundedRangeModel)
SJT_INTERFACE(IButtonModel)
SJT_INTERFACE(ICellEditor)
SJT_INTERFACE(IComboBoxModel)
SJT_INTERFACE(IComparable)
SJT_INTERFACE(IIcon)
SJT_INTERFACE(IItemSelectable)
SJT_INTERFACE(ILayoutManager)
SJT_INTERFACE(IListCellRenderer)
SJT_INTERFACE(IListModel)
SJT_INTERFACE(IListSelectionModel)
SJT_INTERFACE(IMenuElement)
SJT_INTERFACE(IMutableComboBoxModel)
SJT_INTERFACE(IMutableTreeNode)
SJT_INTERFACE(IRootPaneContainer)
SJT_INTERFACE(ISingleSelectionModel)
SJT_INTERFACE(ISpinnerModel)
SJT_INTERFACE(ISwingConstants)
SJT_INTERFACE(ITableCellEditor)
SJT_INTERFACE(ITableCellRenderer)
SJT_INTERFACE(ITableColumnModel)
SJT_INTERFACE(ITableModel)
SJT_INTERFACE(ITreeCellRenderer)
SJT_INTERFACE(ITreeModel)
SJT_INTERFACE(ITreeNode)
SJT_INTERFACE(ITreeSelectionModel)
#undef SJT_INTERFACE

// A position among the children of an object: over a container's child list, an array's elements,
// or one single member object. The state lives in the iterator's own buffer; an iterator is neither
// copied nor moved, and it holds no references: the objects stay alive through their handles.
class CIterator {
public:
    struct alignas(8) BUFFER {
        unsigned char bytes[64];
    };

    CIterator();
    // Over the children of object (a container's components, an array's elements, a tree node's
    // children ...).
    explicit CIterator(const LObject& object);
    CIterator(const CIterator&) = delete;
    CIterator& operator=(const CIterator&) = delete;
    ~CIterator();

    // Over the sub-elements of a menu element: a menu bar's menus, a menu's popup menu.
    struct SUB_ELEMENTS {};
    CIterator(SUB_ELEMENTS, const LObject& object);

    int GetIndex() const;
    bool IsValid() const;
    int GetCount() const;
    // The element at the position (without a reference of its own); "Index out of bounds" at the
    // end position.
    const LObject& operator*() const;
    CIterator& operator++();
    CIterator& operator--();
    // Moves to the object (the end position when it is none of the elements) or to the index.
    CIterator& operator[](const LObject& object);
    CIterator& operator[](int index);

    Internals::CChildContainer& State() const;

private:
    BUFFER m_Buffer;
    bool m_bBuilt = false;
};

class PObject;
class PComponent;
class PContainer;
class PJComponent;
class PJPanel;
class PJLayeredPane;
class PJMenuBar;
class PJInternalFrame;
class PJViewport;
class PJRootPane;
class PJPopupMenu;
class PJMenu;
class PDefaultButtonModel;
class PButtonGroup;
class PDefaultMutableTreeNode;
class PTreePath;
class PString;
class PRectangle;
class PDimension;
class PInteger;
class PDate;
class LSessionPane;
class LArray;

SJT_PLAIN_HANDLE(PObject, LObject)

// An array of objects on the client, built on the server and sent with its first use.
class LArray : public LObject {
    SJT_HANDLE_CLASS(LArray, LObject)
    // A new array of elements of the class of prototype (a null handle), with room for capacity.
    static LArray& Create(LArray& array, const LObject& prototype, int capacity);
    // Appends an element; fails once the array was sent to the client.
    LArray& operator<<(const LObject& element);
    int GetCount() const;
    void SetAt(int index, const LObject& element);
};

class LObjectRef : public LObject {
    SJT_HANDLE_CLASS(LObjectRef, LObject)
    // The object the client named.
    const PObject& GetObject() const;
};

class PNumber : public LObject {
    SJT_HANDLE_CLASS(PNumber, LObject)
    // The value as the server holds it.
    int intValue() const;
};

class PInteger : public PNumber {
    SJT_HANDLE_CLASS(PInteger, PNumber)
    static PInteger& Create(PInteger& handle, int value);
};

class PLong : public PNumber {
    SJT_HANDLE_CLASS(PLong, PNumber)
    static PLong& Create(PLong& handle, int64_t value);
    int64_t longValue() const;
};

class PBoolean : public PObject {
    SJT_HANDLE_CLASS(PBoolean, PObject)
    static PBoolean& Create(PBoolean& handle, bool value);
    bool booleanValue() const;
};

class PString : public PObject {
    SJT_HANDLE_CLASS(PString, PObject)
    static PString& Create(PString& handle, const char* text);
    // The text as the server holds it.
    const char* GetText() const;
};

class PColor : public PObject {
    SJT_HANDLE_CLASS(PColor, PObject)
    static PColor& Create(PColor& handle, int rgb);
    int getRGB() const;
};

// The value records: their fields are read and changed on the server; changed fields reach the
// client the next time the object is used in a statement.
class PDimension : public PObject {
    SJT_HANDLE_CLASS(PDimension, PObject)
    struct JData {
        int32_t width;
        int32_t height;
    };
    static PDimension& Create(PDimension& handle, int width, int height);
    void setSize(int width, int height);
    JData* operator->() const;
};

class PInsets : public PObject {
    SJT_HANDLE_CLASS(PInsets, PObject)
    struct JData {
        int32_t bottom;
        int32_t left;
        int32_t right;
        int32_t top;
    };
    static PInsets& Create(PInsets& handle, int top, int left, int bottom, int right);
    void set(int top, int left, int bottom, int right);
    JData* operator->() const;
};

class PRectangle : public PObject {
    SJT_HANDLE_CLASS(PRectangle, PObject)
    struct JData {
        int32_t height;
        int32_t width;
        int32_t x;
        int32_t y;
    };
    JData* operator->() const;
};

class PGridBagConstraints : public PObject {
    SJT_HANDLE_CLASS(PGridBagConstraints, PObject)
    struct JData {
        int32_t anchor;
        int32_t fill;
        int32_t gridheight;
        int32_t gridwidth;
        int32_t gridx;
        int32_t gridy;
        int32_t ipadx;
        int32_t ipady;
        double weightx;
        double weighty;
        PInsets insets;
    };
    static PGridBagConstraints& Create(PGridBagConstraints& handle);
    JData* operator->() const;
};

SJT_PLAIN_HANDLE(PAbstractBorder, PObject)
SJT_PLAIN_HANDLE(PBevelBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PCompoundBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PEmptyBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PEtchedBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PLineBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PMatteBorder, PEmptyBorder)
SJT_PLAIN_HANDLE(PTitledBorder, PAbstractBorder)
SJT_PLAIN_HANDLE(PAbstractListModel, PObject)
SJT_PLAIN_HANDLE(PDefaultComboBoxModel, PAbstractListModel)
SJT_PLAIN_HANDLE(PAbstractSpinnerModel, PObject)
SJT_PLAIN_HANDLE(PSpinnerNumberModel, PAbstractSpinnerModel)
SJT_PLAIN_HANDLE(PAbstractTableModel, PObject)
SJT_PLAIN_HANDLE(PDefaultTableModel, PAbstractTableModel)
SJT_PLAIN_HANDLE(PBorderLayout, PObject)
SJT_PLAIN_HANDLE(PBoxLayout, PObject)
SJT_PLAIN_HANDLE(PCardLayout, PObject)
SJT_PLAIN_HANDLE(PClass, PObject)
SJT_PLAIN_HANDLE(PCursor, PObject)
SJT_PLAIN_HANDLE(PDate, PObject)
SJT_PLAIN_HANDLE(PLocale, PObject)
SJT_PLAIN_HANDLE(PFormat, PObject)
SJT_PLAIN_HANDLE(PDefaultBoundedRangeModel, PObject)
SJT_PLAIN_HANDLE(PDefaultListSelectionModel, PObject)
SJT_PLAIN_HANDLE(PDefaultSingleSelectionModel, PObject)
SJT_PLAIN_HANDLE(PDefaultTreeSelectionModel, PObject)
SJT_PLAIN_HANDLE(PFlowLayout, PObject)
SJT_PLAIN_HANDLE(PFont, PObject)
SJT_PLAIN_HANDLE(PGridBagLayout, PObject)
SJT_PLAIN_HANDLE(PGridLayout, PObject)
SJT_PLAIN_HANDLE(PImageIcon, PObject)
SJT_PLAIN_HANDLE(POverlayLayout, PObject)
SJT_PLAIN_HANDLE(PToolTipManager, PObject)
SJT_PLAIN_HANDLE(PTableColumn, PObject)
SJT_PLAIN_HANDLE(PUIManager, PObject)

class PDateFormat : public PFormat {
    SJT_HANDLE_CLASS(PDateFormat, PFormat)
    // The formatted date, computed by the client.
    void format(const PDate& date, PString& result) const;
};

class PButtonGroup : public PObject {
    SJT_HANDLE_CLASS(PButtonGroup, PObject)
    void add(const LObject& button) const;
    void remove(const LObject& button) const;
    int getButtonCount() const;
};

class PDefaultButtonModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultButtonModel, PObject)
    void setGroup(const PButtonGroup& group) const;
};
SJT_PLAIN_HANDLE(PToggleButtonModel, PDefaultButtonModel)

class PDefaultMutableTreeNode : public PObject {
    SJT_HANDLE_CLASS(PDefaultMutableTreeNode, PObject)
    static PDefaultMutableTreeNode& Create(PDefaultMutableTreeNode& handle,
                                           const LObject& userObject, bool allowsChildren);
    void add(const PDefaultMutableTreeNode& child) const;
    void insert(const PDefaultMutableTreeNode& child, CIterator& position) const;
    void remove(CIterator& position) const;
    void remove(const PDefaultMutableTreeNode& child) const;
    void removeAllChildren() const;
    void removeFromParent() const;
    void setUserObject(const LObject& object) const;
    bool getAllowsChildren() const;
    bool isLeaf() const;
    ITreeNode getParent() const;
    void getPath(PTreePath& result) const;
};
SJT_PLAIN_HANDLE(LMutableTreeNode, PDefaultMutableTreeNode)

class PDefaultTreeModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultTreeModel, PObject)
    static PDefaultTreeModel& Create(PDefaultTreeModel& handle, const PDefaultMutableTreeNode& root,
                                     bool asksAllowsChildren);
    const PDefaultMutableTreeNode& getRoot() const;
    LObject getChild(const PDefaultMutableTreeNode& parent, int index) const;
    int getChildCount(const PDefaultMutableTreeNode& parent) const;
    int getIndexOfChild(const PDefaultMutableTreeNode& parent, const LObject& child) const;
    bool isLeaf(const PDefaultMutableTreeNode& node) const;
    void insertNodeInto(const PDefaultMutableTreeNode& child, const PDefaultMutableTreeNode& parent,
                        int index) const;
    void removeNodeFromParent(const PDefaultMutableTreeNode& node) const;
};

class PTreePath : public PObject {
    SJT_HANDLE_CLASS(PTreePath, PObject)
    static PTreePath& Create(PTreePath& handle, const LArray& path);
    // The last node of the path, or a null handle for an empty path.
    PObject getLastPathComponent() const;
};

class PComponent : public PObject {
    SJT_HANDLE_CLASS(PComponent, PObject)
    // The container that holds the component, or a null handle.
    PContainer getParent() const;
    void getBounds(PRectangle& result) const;
    void getSize(PDimension& result) const;
    void setPreferredSize(int width, int height) const;
    void setMinimumSize(int width, int height) const;
    void setMaximumSize(int width, int height) const;
};

// The composition operations: each changes the server's child list and tells the client.
class PContainer : public PComponent {
    SJT_HANDLE_CLASS(PContainer, PComponent)
    void add(const PComponent& component) const;
    void add(const PComponent& component, int index) const;
    void add(const PComponent& component, const LObject& constraints) const;
    void add(const PComponent& component, const LObject& constraints, int index) const;
    void add(const PComponent& component, const LObject& constraints, CIterator& position) const;
    void remove(int index) const;
    void remove(const PComponent& component) const;
    void remove(CIterator& position) const;
    void removeAll() const;
};

class PJComponent : public PContainer {
    SJT_HANDLE_CLASS(PJComponent, PContainer)
    void setBorder(const IBorder& border) const;
};

class PWindow : public PContainer {
    SJT_HANDLE_CLASS(PWindow, PContainer)
};
SJT_PLAIN_HANDLE(PDialog, PWindow)
SJT_PLAIN_HANDLE(PFrame, PWindow)

class PJRootPane : public PJComponent {
    SJT_HANDLE_CLASS(PJRootPane, PJComponent)
    void setContentPane(const PJPanel& pane) const;
    void setGlassPane(const PJPanel& pane) const;
    void setLayeredPane(const PJLayeredPane& pane) const;
    void setJMenuBar(const PJMenuBar& menuBar) const;
    const PJPanel& getContentPane() const;
    const PJPanel& getGlassPane() const;
    const PJLayeredPane& getLayeredPane() const;
    const PJMenuBar& getJMenuBar() const;
};

// The windows with a root pane.
class PJFrame : public PFrame {
    SJT_HANDLE_CLASS(PJFrame, PFrame)
    const PJRootPane& getRootPane() const;
};
class PJDialog : public PDialog {
    SJT_HANDLE_CLASS(PJDialog, PDialog)
    const PJRootPane& getRootPane() const;
};
class PJInternalFrame : public PJComponent {
    SJT_HANDLE_CLASS(PJInternalFrame, PJComponent)
    const PJRootPane& getRootPane() const;
    void pack() const;
};

SJT_PLAIN_HANDLE(PBox, PJComponent)
SJT_PLAIN_HANDLE(PJLabel, PJComponent)
SJT_PLAIN_HANDLE(PDefaultListCellRenderer, PJLabel)
SJT_PLAIN_HANDLE(PDefaultTableCellRenderer, PJLabel)
SJT_PLAIN_HANDLE(PDefaultTreeCellRenderer, PJLabel)
SJT_PLAIN_HANDLE(LTreeCellRenderer, PJLabel)
SJT_PLAIN_HANDLE(LDateTableCellRenderer, PDefaultTableCellRenderer)
SJT_PLAIN_HANDLE(LLabelTableCellRenderer, PDefaultTableCellRenderer)
SJT_PLAIN_HANDLE(PJPanel, PJComponent)
SJT_PLAIN_HANDLE(LPanel, PJPanel)
SJT_PLAIN_HANDLE(LTitledSeparator, PJPanel)
SJT_PLAIN_HANDLE(LBeamChart, PJPanel)
SJT_PLAIN_HANDLE(PJDateChooser, PJPanel)
SJT_PLAIN_HANDLE(PDefaultEditor, PJPanel)
SJT_PLAIN_HANDLE(PJNumberEditor, PDefaultEditor)
SJT_PLAIN_HANDLE(PJComboBox, PJComponent)
SJT_PLAIN_HANDLE(PJProgressBar, PJComponent)
SJT_PLAIN_HANDLE(PJSpinner, PJComponent)
SJT_PLAIN_HANDLE(PJTabbedPane, PJComponent)
SJT_PLAIN_HANDLE(PJTable, PJComponent)
SJT_PLAIN_HANDLE(PJToolBar, PJComponent)

class PJSeparator : public PJComponent {
    SJT_HANDLE_CLASS(PJSeparator, PJComponent)
    static PJSeparator& Create(PJSeparator& handle);
};
SJT_PLAIN_HANDLE(PJToolBarSeparator, PJSeparator)

class PJTextComponent : public PJComponent {
    SJT_HANDLE_CLASS(PJTextComponent, PJComponent)
    void getText(PString& result) const;
};
SJT_PLAIN_HANDLE(PJTextArea, PJTextComponent)
SJT_PLAIN_HANDLE(PJTextField, PJTextComponent)
SJT_PLAIN_HANDLE(PJPasswordField, PJTextField)
SJT_PLAIN_HANDLE(PJFormattedTextField, PJTextField)
SJT_PLAIN_HANDLE(PJTextFieldDateEditor, PJFormattedTextField)

class PJLayeredPane : public PJComponent {
    SJT_HANDLE_CLASS(PJLayeredPane, PJComponent)
    static const PInteger DEFAULT_LAYER;
    static const PInteger FRAME_CONTENT_LAYER;
    static const PInteger MODAL_LAYER;
};
SJT_PLAIN_HANDLE(PJDesktopPane, PJLayeredPane)
SJT_PLAIN_HANDLE(LSessionPane, PJDesktopPane)

class PAbstractButton : public PJComponent {
    SJT_HANDLE_CLASS(PAbstractButton, PJComponent)
    void setModel(const PDefaultButtonModel& model) const;
    const PDefaultButtonModel& getModel() const;
};
SJT_PLAIN_HANDLE(PJButton, PAbstractButton)
SJT_PLAIN_HANDLE(PJToggleButton, PAbstractButton)
SJT_PLAIN_HANDLE(PJCheckBox, PJToggleButton)
SJT_PLAIN_HANDLE(PJRadioButton, PJToggleButton)
SJT_PLAIN_HANDLE(PJMenuItem, PAbstractButton)
SJT_PLAIN_HANDLE(PJRadioButtonMenuItem, PJMenuItem)

class PJMenu : public PJMenuItem {
    SJT_HANDLE_CLASS(PJMenu, PJMenuItem)
    void addSeparator() const;
    void insertSeparator(CIterator& position) const;
    const PJPopupMenu& getPopupMenu() const;
};

class PJMenuBar : public PJComponent {
    SJT_HANDLE_CLASS(PJMenuBar, PJComponent)
    PJMenu getMenu(int index) const;
    PJMenu getMenu(CIterator& position) const;
};

class PJPopupMenu : public PJComponent {
    SJT_HANDLE_CLASS(PJPopupMenu, PJComponent)
    void addSeparator() const;
    void insertSeparator(CIterator& position) const;
    PComponent getInvoker() const;
    void setSelected(const PComponent& component) const;
};

class PJSplitPane : public PJComponent {
    SJT_HANDLE_CLASS(PJSplitPane, PJComponent)
    void setLeftComponent(const PComponent& component) const;
    void setTopComponent(const PComponent& component) const;
    void setRightComponent(const PComponent& component) const;
    void setBottomComponent(const PComponent& component) const;
    const PComponent& getLeftComponent() const;
    const PComponent& getTopComponent() const;
    const PComponent& getRightComponent() const;
    const PComponent& getBottomComponent() const;
    static const PString BOTTOM;
    static const PString DIVIDER;
    static const PString LEFT;
    static const PString RIGHT;
    static const PString TOP;
};

class PJScrollPane : public PJComponent {
    SJT_HANDLE_CLASS(PJScrollPane, PJComponent)
    const PJViewport& getViewport() const;
    static const PString VIEWPORT;
};

class PJViewport : public PJComponent {
    SJT_HANDLE_CLASS(PJViewport, PJComponent)
    void setView(const PComponent& view) const;
};

class PJTree : public PJComponent {
    SJT_HANDLE_CLASS(PJTree, PJComponent)
    void setCellRenderer(const PDefaultTreeCellRenderer& renderer) const;
};

class PJOptionPane : public PJComponent {
    SJT_HANDLE_CLASS(PJOptionPane, PJComponent)
    // The internal frame that shows the option pane on the session pane.
    const PJInternalFrame& createInternalFrame(const LSessionPane& parent, const char* title) const;
    // Whether no value was entered (a client Boolean), and the value.
    void getInputValue(PBoolean& uninitialized, LObjectRef& value) const;
};

// Converts into the null handle of any handle class, and of any interface view.
class CNull {
public:
    CNull() = default;
    CNull(const CNull&) = default;
    CNull& operator=(const CNull&) = default;
    CNull(CNull&&) = default;
    CNull& operator=(CNull&&) = default;

    template <class H>
    operator const H&() const {
        return NullHandle<H>();
    }

    // The static null handle of a handle class; the interface views share that of LObject.
    template <class H>
    static const H& NullHandle() {
        if constexpr (std::is_default_constructible_v<H>) {
            static const H null;
            return null;
        } else {
            static_assert(sizeof(H) == sizeof(LObject), "an interface view is one proxy pointer");
            return reinterpret_cast<const H&>(NullHandle<LObject>());
        }
    }
};

} // namespace SJT

#undef SJT_PLAIN_HANDLE
