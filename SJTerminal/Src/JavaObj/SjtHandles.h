// The public handles of the Java terminal: what a user-interface module holds for the objects of
// the Java client. A handle is one pointer to a proxy (SJT::Internals::CJavaProxy) and counts as
// one reference to it; a handle that refers to nothing points to its class's prototype, the class's
// null value, which is never counted. Operations on handles append statements to the script of the
// calling thread's UI session; they run on that session's thread only. Default construction,
// copying and the null handles of CNull need no session and work on any thread.
//
//     SJT::PJPanel panel;                 // a null handle: not valid, nothing written
//     panel.add(button);                  // fails with "Invalid object!" (0x210F0013)
//     panel.Create(SJT::CNull());         //  $3=new javax.swing.JPanel(null);
//     panel.setOpaque(false);             //  $3.setOpaque(false);
//     SJT::PInteger width;
//     panel.getWidth(width);              // asked of the client with the next round trip
//     int w = width.intValue();           // the round trip happens here
//
// The handle classes mirror the Java classes (P plus the Java name for classes of the Java
// platform, L plus a name for the client's own classes, I plus the interface name for interface
// views); their list is SJTerminal/Src/JavaObj_/SjtClassTable.def. The members that follow one
// pattern (statement mirrors, client queries, Create overloads, constants) are listed once in
// SjtMembers.def and SjtInterfaces.def; the class bodies below declare them from there.
#pragma once

#include "TlxFastDelegate.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace TLX::Strings {
class CSubStringRef;
}
namespace TLX::Delegates_and_Calls {
class CDelegate;
}

namespace SJT {

namespace Internals {
class CJavaProxy;
class CChildContainer;
class CTsc_;
class CConstants;
class IInterface;
} // namespace Internals

#define SJT_CLASS(number, Handle, Base, java) class Handle;
#include "SjtClassTable.def"
#undef SJT_CLASS
class CNull;
class CIterator;
class IBorder;
class IBoundedRangeModel;
class IButtonModel;
class ICellEditor;
class IComboBoxModel;
class IComparable;
class IIcon;
class IItemSelectable;
class ILayoutManager;
class IListCellRenderer;
class IListModel;
class IListSelectionModel;
class IMenuElement;
class IMutableComboBoxModel;
class IMutableTreeNode;
class IRootPaneContainer;
class ISingleSelectionModel;
class ISpinnerModel;
class ISwingConstants;
class ITableCellEditor;
class ITableCellRenderer;
class ITableColumnModel;
class ITableModel;
class ITreeCellRenderer;
class ITreeModel;
class ITreeNode;
class ITreeSelectionModel;
template <class T>
class TLArray;
template <class T>
class TLObjectRef;

// The event objects a listener's handler receives (SjtEvents.h), and the slots handlers are bound
// to: one per event id a listener serves.
class PEventObject;
class PAWTEvent;
class PActionEvent;
class PAncestorEvent;
class PChangeEvent;
class PComponentEvent;
class PContainerEvent;
class PFocusEvent;
class PInputEvent;
class PInternalFrameEvent;
class PItemEvent;
class PKeyEvent;
class PListSelectionEvent;
class PMenuEvent;
class PMouseEvent;
class PMouseWheelEvent;
class PPopupMenuEvent;
class PPropertyChangeEvent;
class PTreeSelectionEvent;
class PWindowEvent;
using CActionSlot = TLX::Delegates_and_Calls::TFastDelegate1<PActionEvent&>;
using CChangeSlot = TLX::Delegates_and_Calls::TFastDelegate1<PChangeEvent&>;
using CComponentSlot = TLX::Delegates_and_Calls::TFastDelegate1<PComponentEvent&>;
using CContainerSlot = TLX::Delegates_and_Calls::TFastDelegate1<PContainerEvent&>;
using CFocusSlot = TLX::Delegates_and_Calls::TFastDelegate1<PFocusEvent&>;
using CItemSlot = TLX::Delegates_and_Calls::TFastDelegate1<PItemEvent&>;
using CKeySlot = TLX::Delegates_and_Calls::TFastDelegate1<PKeyEvent&>;
using CMenuSlot = TLX::Delegates_and_Calls::TFastDelegate1<PMenuEvent&>;
using CMouseSlot = TLX::Delegates_and_Calls::TFastDelegate1<PMouseEvent&>;
using CMouseWheelSlot = TLX::Delegates_and_Calls::TFastDelegate1<PMouseWheelEvent&>;
using CPopupMenuSlot = TLX::Delegates_and_Calls::TFastDelegate1<PPopupMenuEvent&>;
using CListSelectionSlot = TLX::Delegates_and_Calls::TFastDelegate1<PListSelectionEvent&>;
using CTreeSelectionSlot = TLX::Delegates_and_Calls::TFastDelegate1<PTreeSelectionEvent&>;
using CPropertyChangeSlot = TLX::Delegates_and_Calls::TFastDelegate1<PPropertyChangeEvent&>;
using CWindowSlot = TLX::Delegates_and_Calls::TFastDelegate1<PWindowEvent&>;

// A text argument: the characters of a C string, a std::string or a base-library string view. It
// only refers to them; the operation that takes it copies what it keeps.
class CText {
public:
    CText(const char* text);
    CText(const std::string& text) : m_View(text) {}
    CText(std::string_view text) : m_View(text) {}
    CText(const TLX::Strings::CSubStringRef& text);

    std::string_view View() const { return m_View; }
    bool empty() const { return m_View.empty(); }

private:
    std::string_view m_View;
};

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
    // The session serves the actions of the object, and of what it holds, while a modal frame
    // keeps the window behind it from the user (a logout ends the session from inside any box);
    // it serves no other action behind the innermost modal frame.
    void ServeBehindModalFrames() const;

    bool operator==(const LObject& other) const { return m_pProxy == other.m_pProxy; }
    bool operator!=(const LObject& other) const { return m_pProxy != other.m_pProxy; }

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

namespace Internals {

// How an argument of a generated member is passed: numbers, flags and positions as they are,
// results by reference, texts and handles by const reference.
template <class T>
struct TParam {
    using type = const T&;
};
template <class T>
struct TParam<T&> {
    using type = T&;
};
template <>
struct TParam<int> {
    using type = int;
};
template <>
struct TParam<bool> {
    using type = bool;
};
template <>
struct TParam<double> {
    using type = double;
};
template <>
struct TParam<float> {
    using type = float;
};
template <>
struct TParam<CIterator> {
    using type = CIterator&;
};

} // namespace Internals

// The parameter lists of the generated members: (int, PColor) becomes (int p1, const PColor& p2),
// and the names p1, p2 are passed on in the same order.
#define SJT_NARGS(...) SJT_NARGS_(__VA_OPT__(__VA_ARGS__, ) 6, 5, 4, 3, 2, 1, 0)
#define SJT_NARGS_(a, b, c, d, e, f, n, ...) n
#define SJT_CAT(a, b) SJT_CAT_(a, b)
#define SJT_CAT_(a, b) a##b
#define SJT_P(T) ::SJT::Internals::TParam<T>::type
#define SJT_PARAMS(...) SJT_CAT(SJT_PARAMS_, SJT_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define SJT_PARAMS_0()
#define SJT_PARAMS_1(a) SJT_P(a) p1
#define SJT_PARAMS_2(a, b) SJT_P(a) p1, SJT_P(b) p2
#define SJT_PARAMS_3(a, b, c) SJT_P(a) p1, SJT_P(b) p2, SJT_P(c) p3
#define SJT_PARAMS_4(a, b, c, d) SJT_P(a) p1, SJT_P(b) p2, SJT_P(c) p3, SJT_P(d) p4
#define SJT_PARAMS_5(a, b, c, d, e) SJT_PARAMS_4(a, b, c, d), SJT_P(e) p5
#define SJT_PARAMS_6(a, b, c, d, e, f) SJT_PARAMS_5(a, b, c, d, e), SJT_P(f) p6
#define SJT_TAIL(...) __VA_OPT__(, SJT_PARAMS(__VA_ARGS__))
#define SJT_NAMES(...) SJT_CAT(SJT_NAMES_, SJT_NARGS(__VA_ARGS__))
#define SJT_NAMES_0
#define SJT_NAMES_1 p1
#define SJT_NAMES_2 p1, p2
#define SJT_NAMES_3 p1, p2, p3
#define SJT_NAMES_4 p1, p2, p3, p4
#define SJT_NAMES_5 p1, p2, p3, p4, p5
#define SJT_NAMES_6 p1, p2, p3, p4, p5, p6

#include "SjtInterfaces.def"
#include "SjtMembers.def"

#define SJT_DECLARE_MEMBER(C, kind, ...) SJT_DECLARE_##kind(C, __VA_ARGS__)
#define SJT_DECLARE_CALL(C, name, types) void name(SJT_PARAMS types) const;
#define SJT_DECLARE_CALL_AS(C, name, java, types) void name(SJT_PARAMS types) const;
#define SJT_DECLARE_CREATE(C, types) C& Create(SJT_PARAMS types);
#define SJT_DECLARE_QUERY(C, shape, Result, name, types)                                           \
    void name(Result& result SJT_TAIL types) const;
#define SJT_DECLARE_STRING(C, NAME, prefix) static const PString NAME;
#define SJT_DECLARE_INTEGER(C, NAME, value, expression) static const PInteger NAME;
#define SJT_DECLARE_COLOR(C, NAME, rgb, expression) static const PColor NAME;
#define SJT_DECLARE_INT(C, NAME, value) static constexpr int NAME = value;
#define SJT_DECLARE_OP(C, kind, Result, name, types) Result name(SJT_PARAMS types) const;
#define SJT_MEMBERS(C) SJT_MEMBERS_##C(SJT_DECLARE_MEMBER, C)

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

// Handle classes without members of their own.
#define SJT_PLAIN_HANDLE(Name, Base)                                                               \
    class Name : public Base {                                                                     \
        SJT_HANDLE_CLASS(Name, Base)                                                               \
    };

// Handle classes whose members are all in SjtMembers.def.
#define SJT_LISTED_HANDLE(Name, Base)                                                              \
    class Name : public Base {                                                                     \
        SJT_HANDLE_CLASS(Name, Base)                                                               \
        SJT_MEMBERS(Name)                                                                          \
    };

// A position among the children of an object: over a container's child list, an array's elements,
// or one single member object. The state lives in the iterator's own buffer; an iterator is neither
// copied nor moved, and it holds no references: the objects stay alive through their handles.
class CIterator {
public:
    struct alignas(8) BUFFER {
        unsigned char bytes[64];
    };
    // What an iterator walks: an object's children, or a menu element's sub-elements. Operations
    // such as getComponents and children return one; an iterator is built from it.
    struct DELEGATE {
        Internals::CJavaProxy* m_pProxy;
        bool m_bSubElements;
    };

    CIterator();
    // Over the children of object (a container's components, an array's elements, a tree node's
    // children ...).
    explicit CIterator(const LObject& object);
    CIterator(const DELEGATE& walk);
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

// An iterator whose elements are handles of class T.
template <class T>
class TCIterator : public CIterator {
public:
    using CIterator::CIterator;
    const T& operator*() const { return static_cast<const T&>(CIterator::operator*()); }
};

// The interface views: one proxy pointer viewed as a Java interface. They have no default
// constructor; they are made from any handle (a counted copy) or from CNull. The views with
// operations call them through the adapter the object's class builds (SjtInterfaces.def).
#define SJT_INTERFACE(Name)                                                                        \
    class Name : public LObject {                                                                  \
    public:                                                                                        \
        Name(const LObject& object) : LObject(object) {}                                           \
        Name(const Name& other) = default;                                                         \
        Name& operator=(const Name& other) = default;                                              \
        ~Name() = default;                                                                         \
        SJT_ALL_OPS_##Name(SJT_DECLARE_OP, Name)                                                   \
    };
#define SJT_ALL_OPS_IBorder(X, C)
#define SJT_ALL_OPS_ICellEditor(X, C)
#define SJT_ALL_OPS_IComparable(X, C)
#define SJT_ALL_OPS_IIcon(X, C)
#define SJT_ALL_OPS_ILayoutManager(X, C)
#define SJT_ALL_OPS_IListCellRenderer(X, C)
#define SJT_ALL_OPS_IRootPaneContainer(X, C)
#define SJT_ALL_OPS_ISwingConstants(X, C) SJT_MEMBERS(ISwingConstants)
#define SJT_ALL_OPS_ITableCellEditor(X, C)
#define SJT_ALL_OPS_ITableColumnModel(X, C)
SJT_INTERFACE(IBorder)
SJT_INTERFACE(IBoundedRangeModel)
class IButtonModel : public LObject {
public:
    IButtonModel(const LObject& object) : LObject(object) {}
    IButtonModel(const IButtonModel& other) = default;
    IButtonModel& operator=(const IButtonModel& other) = default;
    ~IButtonModel() = default;
    SJT_ALL_OPS_IButtonModel(SJT_DECLARE_OP, IButtonModel)
        // The bits of a button model's state word (GetStateFast).
        static constexpr int STATE_isArmed = 1;
    static constexpr int STATE_isEnabled = 2;
    static constexpr int STATE_isPressed = 4;
    static constexpr int STATE_isRollover = 8;
    static constexpr int STATE_isSelected = 16;
};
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

class PObject : public LObject {
    SJT_HANDLE_CLASS(PObject, LObject)
    // The object's class: a handle on the same object whose Java class name is the object's.
    PClass getClass() const;
    // The class java.lang.Object itself, as a table's default editor or renderer is set for it.
    static PClass Class();
};

// An array of objects on the client, built on the server and sent with its first use.
class LArray : public LObject {
    SJT_HANDLE_CLASS(LArray, LObject)
    // A new array of elements of the class of elementType (a null handle of that class), with
    // room for capacity elements; nothing is written until the array is first used.
    LArray& Create(const LObject& elementType);
    LArray& Create(const LObject& elementType, int capacity);
    // Appends an element; fails once the array was sent to the client.
    void Add(const LObject& element) const;
    const LArray& operator<<(const LObject& element) const;
    // Puts element at index (appends at the count; replaces below it, on the client too once the
    // array was sent).
    void Set(int index, const LObject& element) const;
    void Set(CIterator& position, const LObject& element) const;
    const LObject& operator[](int index) const;
    int GetCount() const;
    CIterator::DELEGATE GetIterator() const;
};

// An array whose elements are of class T.
template <class T>
class TLArray : public LArray {
public:
    TLArray() = default;
    TLArray& Create(int capacity = 0) {
        LArray::Create(T(), capacity);
        return *this;
    }
    const TLArray& operator<<(const LObject& element) const {
        LArray::operator<<(element);
        return *this;
    }
    const T& operator[](int index) const {
        return static_cast<const T&>(LArray::operator[](index));
    }
};
// A String value made of text, appended.
const TLArray<PString>& operator<<(const TLArray<PString>& array, CText text);

// The result of a query for an object: the object the client named, once its answer arrived.
class LObjectRef : public LObject {
    SJT_HANDLE_CLASS(LObjectRef, LObject)
    const PObject& GetObject() const;
    operator const PObject&() const { return GetObject(); }
    // Assigns the object to a handle of the class the caller expects.
    void Cast(PObject& target) const;
};

template <class T>
class TLObjectRef : public LObjectRef {
public:
    TLObjectRef() = default;
};

class PNumber : public LObject {
    SJT_HANDLE_CLASS(PNumber, LObject)
    // The value as the server holds it (an Integer's, a Long's low 32 bits; 0 for other numbers).
    int intValue() const;
    int64_t longValue() const;
    operator int() const { return intValue(); }
};

class PInteger : public PNumber {
    SJT_HANDLE_CLASS(PInteger, PNumber)
    // A value of the server's own, written as new Integer(value) (or as expression).
    explicit PInteger(int value);
    PInteger(int value, const char* expression);
    PInteger& Create(int value);
};

class PLong : public PNumber {
    SJT_HANDLE_CLASS(PLong, PNumber)
    explicit PLong(int64_t value);
    PLong& Create(int64_t value);
};

class PBoolean : public PObject {
    SJT_HANDLE_CLASS(PBoolean, PObject)
    explicit PBoolean(bool value);
    PBoolean& Create(bool value);
    bool booleanValue() const;
    explicit operator bool() const { return booleanValue(); }
};

class PString : public PObject {
    SJT_HANDLE_CLASS(PString, PObject)
    // A Java expression scope.name, written as it stands (the string constants).
    PString(const char* scope, const char* name);
    PString& Create(CText text);
    // The text as the server holds it.
    const char* GetText() const;
    std::string toString() const { return GetText(); }
};

class PColor : public PObject {
    SJT_HANDLE_CLASS(PColor, PObject)
    SJT_MEMBERS(PColor)
    // A colour of the server's own (the RGB value), written as new java.awt.Color(rgb).
    explicit PColor(int rgb);
    PColor& Create(int rgb);
    PColor& Create(int red, int green, int blue, int alpha);
    int getRGB() const;

protected:
    // A colour written as expression (the colour constants).
    PColor(int rgb, const char* expression);
};

// The value records: their fields are read and changed on the server; changed fields reach the
// client the next time the object is used in a statement.
class PDimension : public PObject {
    SJT_HANDLE_CLASS(PDimension, PObject)
    struct JData {
        int32_t width;
        int32_t height;
    };
    PDimension& Create(int width, int height);
    void setSize(int width, int height) const;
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
    PInsets& Create(int top, int left, int bottom, int right);
    void set(int top, int left, int bottom, int right) const;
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
    int getX() const { return (*this)->x; }
    int getY() const { return (*this)->y; }
    int getWidth() const { return (*this)->width; }
    int getHeight() const { return (*this)->height; }
};

class PGridBagConstraints : public PObject {
    SJT_HANDLE_CLASS(PGridBagConstraints, PObject)
    SJT_MEMBERS(PGridBagConstraints)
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
    struct SET_PARAM {
        int gridx;
        int gridy;
        int gridwidth;
        int gridheight;
        int anchor;
        int fill;
        double weightx;
        double weighty;
    };
    PGridBagConstraints& Create();
    // Copies the eight fields; pads and insets keep their values. Nothing is written.
    PGridBagConstraints& Set(const SET_PARAM& param);
    JData* operator->() const;
};

SJT_PLAIN_HANDLE(PAbstractBorder, PObject)
SJT_LISTED_HANDLE(PBevelBorder, PAbstractBorder)
SJT_LISTED_HANDLE(PCompoundBorder, PAbstractBorder)
SJT_LISTED_HANDLE(PEmptyBorder, PAbstractBorder)
SJT_LISTED_HANDLE(PEtchedBorder, PAbstractBorder)
SJT_LISTED_HANDLE(PLineBorder, PAbstractBorder)
SJT_LISTED_HANDLE(PMatteBorder, PEmptyBorder)
SJT_LISTED_HANDLE(PTitledBorder, PAbstractBorder)

class PAbstractListModel : public PObject {
    SJT_HANDLE_CLASS(PAbstractListModel, PObject)
    PObject getElementAt(int index) const;
    int getSize() const;
};

class PDefaultComboBoxModel : public PAbstractListModel {
    SJT_HANDLE_CLASS(PDefaultComboBoxModel, PAbstractListModel)
    SJT_MEMBERS(PDefaultComboBoxModel)
    void addElement(const PObject& element) const;
    void insertElementAt(const PObject& element, int index) const;
    void removeElement(const PObject& element) const;
    void removeElementAt(int index) const;
    int getIndexOf(const PObject& element) const;
};

class PAbstractSpinnerModel : public PObject {
    SJT_HANDLE_CLASS(PAbstractSpinnerModel, PObject)
    CChangeSlot& SetChangeListener() const;
    void RemoveChangeListener() const;
};
SJT_LISTED_HANDLE(PSpinnerNumberModel, PAbstractSpinnerModel)
SJT_PLAIN_HANDLE(PAbstractTableModel, PObject)
SJT_LISTED_HANDLE(PDefaultTableModel, PAbstractTableModel)
SJT_LISTED_HANDLE(PBorderLayout, PObject)
SJT_LISTED_HANDLE(PBoxLayout, PObject)
SJT_LISTED_HANDLE(PCardLayout, PObject)
SJT_PLAIN_HANDLE(PClass, PObject)
SJT_LISTED_HANDLE(PCursor, PObject)
SJT_LISTED_HANDLE(PFlowLayout, PObject)
SJT_LISTED_HANDLE(PGridBagLayout, PObject)
SJT_LISTED_HANDLE(PGridLayout, PObject)
SJT_LISTED_HANDLE(POverlayLayout, PObject)
SJT_LISTED_HANDLE(PTableColumn, PObject)
SJT_LISTED_HANDLE(PLocale, PObject)
SJT_PLAIN_HANDLE(PFormat, PObject)
SJT_LISTED_HANDLE(PDefaultBoundedRangeModel, PObject)

class PDate : public PObject {
    SJT_HANDLE_CLASS(PDate, PObject)
    SJT_MEMBERS(PDate)
    // The date at milliseconds since 1970.
    PDate& Create(uint64_t milliseconds);
};

class PFont : public PObject {
    SJT_HANDLE_CLASS(PFont, PObject)
    SJT_MEMBERS(PFont)
    // An empty name is the client's default font (null).
    PFont& Create(CText name, int style, int size);
};

class PUIManager : public PObject {
    SJT_HANDLE_CLASS(PUIManager, PObject)
    // Switches the client's look and feel and updates its main window.
    static void setLookAndFeel(CText className);
};

class PImageIcon : public PObject {
    SJT_HANDLE_CLASS(PImageIcon, PObject)
    // An image of the session's folder on the server (path relative to it).
    PImageIcon& Create(CText path);
    // An icon of the client's look and feel, by its key.
    PImageIcon& Create(const PUIManager& manager, CText key);
};

class PDateFormat : public PFormat {
    SJT_HANDLE_CLASS(PDateFormat, PFormat)
    // The client's medium date and time format, of its own locale or of locale.
    PDateFormat& Create();
    PDateFormat& Create(const PLocale& locale);
    // The formatted date, computed by the client.
    void format(const PDate& date, PString& result) const;
};

class PToolTipManager : public PObject {
    SJT_HANDLE_CLASS(PToolTipManager, PObject)
    // A new handle (and variable) for the client's shared tool-tip manager, at every call.
    static PToolTipManager sharedInstance();
    void registerComponent(const PJComponent& component) const;
    void unregisterComponent(const PJComponent& component) const;
    void setDismissDelay(int milliseconds) const;
    void setInitialDelay(int milliseconds) const;
    void setReshowDelay(int milliseconds) const;
    void setEnabled(bool enabled) const;
    void setLightWeightPopupEnabled(bool enabled) const;
};

class PButtonGroup : public PObject {
    SJT_HANDLE_CLASS(PButtonGroup, PObject)
    SJT_MEMBERS(PButtonGroup)
    void add(const PAbstractButton& button) const;
    void remove(const PAbstractButton& button) const;
    int getButtonCount() const;
    const PAbstractButton& operator[](int index) const;
    // Both go to the model alone; the group is not named.
    void setSelected(const IButtonModel& model, bool selected) const;
    void isSelected(const IButtonModel& model, PBoolean& result) const;
};

class PDefaultButtonModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultButtonModel, PObject)
    SJT_MEMBERS(PDefaultButtonModel)
    void setGroup(const PButtonGroup& group) const;
    CActionSlot& SetActionListener(int id) const;
    void RemoveActionListener() const;
    CChangeSlot& SetChangeListener() const;
    void RemoveChangeListener() const;
    CItemSlot& SetItemListener(int id) const;
    void RemoveItemListener() const;
    // The five state flags as one word, asked of the client in one statement.
    void GetStateFast(PInteger& state) const;
    // The bits of a state word (IButtonModelState); no statement.
    bool IsArmed(int state) const { return (state & IButtonModel::STATE_isArmed) != 0; }
    bool IsEnabled(int state) const { return (state & IButtonModel::STATE_isEnabled) != 0; }
    bool IsPressed(int state) const { return (state & IButtonModel::STATE_isPressed) != 0; }
    bool IsRollover(int state) const { return (state & IButtonModel::STATE_isRollover) != 0; }
    bool IsSelected(int state) const { return (state & IButtonModel::STATE_isSelected) != 0; }
};
SJT_LISTED_HANDLE(PToggleButtonModel, PDefaultButtonModel)

class PDefaultSingleSelectionModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultSingleSelectionModel, PObject)
    SJT_MEMBERS(PDefaultSingleSelectionModel)
    CChangeSlot& SetChangeListener() const;
    void RemoveChangeListener() const;
};

class PDefaultListSelectionModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultListSelectionModel, PObject)
    SJT_MEMBERS(PDefaultListSelectionModel)
    CListSelectionSlot& SetListSelectionListener() const;
    void RemoveListSelectionListener() const;
};

class PDefaultTreeSelectionModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultTreeSelectionModel, PObject)
    SJT_MEMBERS(PDefaultTreeSelectionModel)
    CTreeSelectionSlot& SetTreeSelectionListener() const;
    void RemoveTreeSelectionListener() const;
};

class PDefaultMutableTreeNode : public PObject {
    SJT_HANDLE_CLASS(PDefaultMutableTreeNode, PObject)
    SJT_MEMBERS(PDefaultMutableTreeNode)
    PDefaultMutableTreeNode& Create(const PObject& userObject, bool allowsChildren);
    void add(const IMutableTreeNode& child) const;
    void insert(const IMutableTreeNode& child, CIterator& position) const;
    void remove(CIterator& position) const;
    void remove(const IMutableTreeNode& child) const;
    void removeAllChildren() const;
    void removeFromParent() const;
    void setUserObject(const PObject& object) const;
    const PObject& getUserObject() const;
    bool getAllowsChildren() const;
    bool isLeaf() const;
    ITreeNode getParent() const;
    CIterator::DELEGATE children() const;
    CIterator::DELEGATE GetChildren() const { return children(); }
    // The path of nodes from the root to this node (statements, but no round trip).
    PTreePath getPath() const;
};

class LMutableTreeNode : public PDefaultMutableTreeNode {
    SJT_HANDLE_CLASS(LMutableTreeNode, PDefaultMutableTreeNode)
    SJT_MEMBERS(LMutableTreeNode)
    LMutableTreeNode& Create(const PObject& userObject, bool allowsChildren);
    void SetClosedIcon(const IIcon& icon) const;
    void SetLeafIcon(const IIcon& icon) const;
    void SetOpenIcon(const IIcon& icon) const;
    void SetToolTipText(CText text) const;
};

class PDefaultTreeModel : public PObject {
    SJT_HANDLE_CLASS(PDefaultTreeModel, PObject)
    SJT_MEMBERS(PDefaultTreeModel)
    PDefaultTreeModel& Create(const ITreeNode& root, bool asksAllowsChildren);
    PObject getRoot() const;
    PObject getChild(const PObject& parent, int index) const;
    int getChildCount(const PObject& parent) const;
    int getIndexOfChild(const PObject& parent, const PObject& child) const;
    bool isLeaf(const PObject& node) const;
    void insertNodeInto(const IMutableTreeNode& child, const IMutableTreeNode& parent,
                        int index) const;
    void removeNodeFromParent(const IMutableTreeNode& node) const;
};

class PTreePath : public PObject {
    SJT_HANDLE_CLASS(PTreePath, PObject)
    PTreePath& Create(const LArray& path);
    // The last node of the path, or a null handle for an empty path.
    PObject getLastPathComponent() const;
    CIterator::DELEGATE getPath() const;
};

class PComponent : public PObject {
    SJT_HANDLE_CLASS(PComponent, PObject)
    SJT_MEMBERS(PComponent)
    // The container that holds the component, or a null handle.
    PContainer getParent() const;
    void setPreferredSize(int width, int height) const;
    void setMinimumSize(int width, int height) const;
    void setMaximumSize(int width, int height) const;
    CComponentSlot& SetComponentListener(int id) const;
    void RemoveComponentListener() const;
    CFocusSlot& SetFocusListener(int id) const;
    void RemoveFocusListener() const;
    CKeySlot& SetKeyListener(int id) const;
    void RemoveKeyListener() const;
    CMouseSlot& SetMouseListener(int id) const;
    void RemoveMouseListener() const;
    CMouseSlot& SetMouseMotionListener(int id) const;
    void RemoveMouseMotionListener() const;
    CMouseWheelSlot& SetMouseWheelListener(int id) const;
    void RemoveMouseWheelListener() const;
};

// The composition operations: each changes the server's child list and tells the client.
class PContainer : public PComponent {
    SJT_HANDLE_CLASS(PContainer, PComponent)
    SJT_MEMBERS(PContainer)
    void add(const PComponent& component) const;
    void add(const PComponent& component, int index) const;
    void add(const PComponent& component, CIterator& position) const;
    void add(const PComponent& component, const LObject& constraints) const;
    void add(const PComponent& component, const LObject& constraints, int index) const;
    void add(const PComponent& component, const LObject& constraints, CIterator& position) const;
    void remove(int index) const;
    void remove(const PComponent& component) const;
    void remove(CIterator& position) const;
    void removeAll() const;
    CIterator::DELEGATE getComponents() const;
};

SJT_LISTED_HANDLE(PJComponent, PContainer)

class PWindow : public PContainer {
    SJT_HANDLE_CLASS(PWindow, PContainer)
    SJT_MEMBERS(PWindow)
    CWindowSlot& SetWindowListener(int id) const;
    void RemoveWindowListener() const;
    CWindowSlot& SetWindowFocusListener(int id) const;
    void RemoveWindowFocusListener() const;
    CWindowSlot& SetWindowStateListener(int id) const;
    void RemoveWindowStateListener() const;
};
SJT_PLAIN_HANDLE(PDialog, PWindow)
SJT_LISTED_HANDLE(PFrame, PWindow)

class PJRootPane : public PJComponent {
    SJT_HANDLE_CLASS(PJRootPane, PJComponent)
    SJT_MEMBERS(PJRootPane)
    void setContentPane(const PContainer& pane) const;
    void setGlassPane(const PComponent& pane) const;
    void setLayeredPane(const PJLayeredPane& pane) const;
    void setJMenuBar(const PJMenuBar& menuBar) const;
    const PJPanel& getContentPane() const;
    const PJPanel& getGlassPane() const;
    const PJLayeredPane& getLayeredPane() const;
    const PJMenuBar& getJMenuBar() const;
};

// The root-pane setters and getters of the windows that have one: the parts are the root pane's,
// the content, glass and layered panes are set naming the window, the menu bar naming the root
// pane.
#define SJT_ROOT_PANE_CONTAINER                                                                    \
    const PJRootPane& getRootPane() const;                                                         \
    void setContentPane(const PContainer& pane) const;                                             \
    void setGlassPane(const PComponent& pane) const;                                               \
    void setLayeredPane(const PJLayeredPane& pane) const;                                          \
    void setJMenuBar(const PJMenuBar& menuBar) const;                                              \
    const PJPanel& getContentPane() const;                                                         \
    const PJPanel& getGlassPane() const;                                                           \
    const PJLayeredPane& getLayeredPane() const;                                                   \
    const PJMenuBar& getJMenuBar() const;

class PJFrame : public PFrame {
    SJT_HANDLE_CLASS(PJFrame, PFrame)
    SJT_MEMBERS(PJFrame)
    SJT_ROOT_PANE_CONTAINER
    static void setDefaultLookAndFeelDecorated(bool decorated);
};
class PJDialog : public PDialog {
    SJT_HANDLE_CLASS(PJDialog, PDialog)
    SJT_MEMBERS(PJDialog)
    SJT_ROOT_PANE_CONTAINER
};
class PJInternalFrame : public PJComponent {
    SJT_HANDLE_CLASS(PJInternalFrame, PJComponent)
    SJT_MEMBERS(PJInternalFrame)
    SJT_ROOT_PANE_CONTAINER
    // Centres the frame over component (the client's session service).
    void Center(const PComponent& component) const;
    void RemoveTitleBar() const;
};
#undef SJT_ROOT_PANE_CONTAINER

class PBox : public PJComponent {
    SJT_HANDLE_CLASS(PBox, PJComponent)
    SJT_MEMBERS(PBox)
    static PBox createHorizontalBox();
    static PBox createVerticalBox();
    static PComponent createGlue();
    static PComponent createHorizontalGlue();
    static PComponent createVerticalGlue();
    static PComponent createHorizontalStrut(int width);
    static PComponent createVerticalStrut(int height);
    static PComponent createRigidArea(const PDimension& size);
};

// The border factory of the client: each call makes a new border object.
class PBorderFactory {
public:
    static IBorder createBevelBorder(int type);
    static IBorder createBevelBorder(int type, const PColor& highlight, const PColor& shadow);
    static IBorder createBevelBorder(int type, const PColor& highlightOuter,
                                     const PColor& highlightInner, const PColor& shadowOuter,
                                     const PColor& shadowInner);
    static IBorder createRaisedBevelBorder();
    static IBorder createLoweredBevelBorder();
    static PCompoundBorder createCompoundBorder();
    static PCompoundBorder createCompoundBorder(const IBorder& outside, const IBorder& inside);
    static IBorder createEmptyBorder();
    static IBorder createEmptyBorder(int top, int left, int bottom, int right);
    static IBorder createEtchedBorder();
    static IBorder createEtchedBorder(int type);
    static IBorder createEtchedBorder(const PColor& highlight, const PColor& shadow);
    static IBorder createEtchedBorder(int type, const PColor& highlight, const PColor& shadow);
    static IBorder createLineBorder(const PColor& color);
    static IBorder createLineBorder(const PColor& color, int thickness);
    static IBorder createLineBorder(const PColor& color, int thickness, bool rounded);
    static PMatteBorder createMatteBorder(int top, int left, int bottom, int right,
                                          const PColor& color);
    static PMatteBorder createMatteBorder(int top, int left, int bottom, int right,
                                          const IIcon& icon);
    static PTitledBorder createTitledBorder(CText title);
    static PTitledBorder createTitledBorder(const IBorder& border);
    static PTitledBorder createTitledBorder(const IBorder& border, CText title);
    static PTitledBorder createTitledBorder(const IBorder& border, CText title, int justification,
                                            int position);
    static PTitledBorder createTitledBorder(const IBorder& border, CText title, int justification,
                                            int position, const PFont& font);
    static PTitledBorder createTitledBorder(const IBorder& border, CText title, int justification,
                                            int position, const PFont& font, const PColor& color);
};

class PJLabel : public PJComponent {
    SJT_HANDLE_CLASS(PJLabel, PJComponent)
    SJT_MEMBERS(PJLabel)
    // A label of a text and an icon, aligned as a label of a text alone (LEADING).
    PJLabel& Create(CText text, const IIcon& icon);
};
SJT_PLAIN_HANDLE(PDefaultListCellRenderer, PJLabel)
SJT_LISTED_HANDLE(PDefaultTableCellRenderer, PJLabel)
SJT_PLAIN_HANDLE(PDefaultTreeCellRenderer, PJLabel)
SJT_LISTED_HANDLE(LTreeCellRenderer, PJLabel)
SJT_LISTED_HANDLE(LDateTableCellRenderer, PDefaultTableCellRenderer)
SJT_LISTED_HANDLE(LLabelTableCellRenderer, PDefaultTableCellRenderer)
SJT_LISTED_HANDLE(PJPanel, PJComponent)
SJT_LISTED_HANDLE(LPanel, PJPanel)
SJT_LISTED_HANDLE(LTitledSeparator, PJPanel)
SJT_LISTED_HANDLE(LBeamChart, PJPanel)

class PJDateChooser : public PJPanel {
    SJT_HANDLE_CLASS(PJDateChooser, PJPanel)
    SJT_MEMBERS(PJDateChooser)
    CPropertyChangeSlot& SetPropertyChangeListener() const;
    void RemovePropertyChangeListener() const;
};

SJT_PLAIN_HANDLE(PDefaultEditor, PJPanel)

class PJNumberEditor : public PDefaultEditor {
    SJT_HANDLE_CLASS(PJNumberEditor, PDefaultEditor)
    PJNumberEditor& Create(const PJSpinner& spinner);
    PJNumberEditor& Create(const PJSpinner& spinner, CText pattern);
};

class PJComboBox : public PJComponent {
    SJT_HANDLE_CLASS(PJComboBox, PJComponent)
    SJT_MEMBERS(PJComboBox)
    void addItem(const PObject& item) const;
    void insertItemAt(const PObject& item, int index) const;
    void removeItem(const PObject& item) const;
    void removeItemAt(int index) const;
    const PDefaultComboBoxModel& getModel() const;
    const PDefaultListCellRenderer& getRenderer() const;
    int getSize() const;
    PObject getItemAt(int index) const;
    CActionSlot& SetActionListener(int id) const;
    void RemoveActionListener() const;
    CItemSlot& SetItemListener(int id) const;
    void RemoveItemListener() const;
};

class PJProgressBar : public PJComponent {
    SJT_HANDLE_CLASS(PJProgressBar, PJComponent)
    SJT_MEMBERS(PJProgressBar)
    PJProgressBar& Create(const IBoundedRangeModel& model);
    // These three go to the progress bar's model.
    void setMinimum(int value) const;
    void setMaximum(int value) const;
    void setValue(int value) const;
};

class PJSpinner : public PJComponent {
    SJT_HANDLE_CLASS(PJSpinner, PJComponent)
    SJT_MEMBERS(PJSpinner)
    PJSpinner& Create(const ISpinnerModel& model);
    // These go to the spinner's model.
    void setValue(const LObject& value) const;
    void getValue(LObjectRef& result) const;
    CChangeSlot& SetChangeListener() const;
    void RemoveChangeListener() const;
};

class PJTabbedPane : public PJComponent {
    SJT_HANDLE_CLASS(PJTabbedPane, PJComponent)
    SJT_MEMBERS(PJTabbedPane)
    const PDefaultSingleSelectionModel& getModel() const;
};

class PJTable : public PJComponent {
    SJT_HANDLE_CLASS(PJTable, PJComponent)
    SJT_MEMBERS(PJTable)
    PJTable& Create(const ITableModel& model);
    const PDefaultTableModel& getModel() const;
    const PDefaultListSelectionModel& getSelectionModel() const;
    // Written only for a client whose Java is 1.6 or later.
    void setAutoCreateRowSorter(bool on) const;
    void ScrollRowToVisible(int row) const;
};

SJT_LISTED_HANDLE(PJToolBar, PJComponent)
SJT_LISTED_HANDLE(PJSeparator, PJComponent)
SJT_LISTED_HANDLE(PJToolBarSeparator, PJSeparator)
SJT_LISTED_HANDLE(PJTextComponent, PJComponent)
SJT_LISTED_HANDLE(PJTextArea, PJTextComponent)

class PJTextField : public PJTextComponent {
    SJT_HANDLE_CLASS(PJTextField, PJTextComponent)
    SJT_MEMBERS(PJTextField)
    CActionSlot& SetActionListener(int id) const;
    void RemoveActionListener() const;
    // The client's input limit of the field: length characters, cut off or refused.
    void SetMaxInputLength(uint64_t length, bool truncate) const;
};
SJT_LISTED_HANDLE(PJPasswordField, PJTextField)
SJT_LISTED_HANDLE(PJFormattedTextField, PJTextField)
SJT_LISTED_HANDLE(PJTextFieldDateEditor, PJFormattedTextField)

SJT_LISTED_HANDLE(PJLayeredPane, PJComponent)
SJT_LISTED_HANDLE(PJDesktopPane, PJLayeredPane)

// The client's pane of the session: internal frames are shown in it.
class LSessionPane : public PJDesktopPane {
    SJT_HANDLE_CLASS(LSessionPane, PJDesktopPane)
    LSessionPane& Create();
    const PJPanel& GetFramePanel() const;
    void SetInputLock(bool locked) const;
    // Makes frame (a child of this pane) modal, or ends that.
    void SetModal(const PJInternalFrame& frame, bool modal) const;
};

class PAbstractButton : public PJComponent {
    SJT_HANDLE_CLASS(PAbstractButton, PJComponent)
    SJT_MEMBERS(PAbstractButton)
    void setModel(const IButtonModel& model) const;
    const PDefaultButtonModel& getModel() const;
    // The listeners of a button are its model's.
    CActionSlot& SetActionListener(int id) const;
    void RemoveActionListener() const;
    CChangeSlot& SetChangeListener() const;
    void RemoveChangeListener() const;
    CItemSlot& SetItemListener(int id) const;
    void RemoveItemListener() const;
};
SJT_LISTED_HANDLE(PJButton, PAbstractButton)
SJT_LISTED_HANDLE(PJToggleButton, PAbstractButton)
SJT_LISTED_HANDLE(PJCheckBox, PJToggleButton)
SJT_LISTED_HANDLE(PJRadioButton, PJToggleButton)

class PJMenuItem : public PAbstractButton {
    SJT_HANDLE_CLASS(PJMenuItem, PAbstractButton)
    SJT_MEMBERS(PJMenuItem)
    PComponent getComponent() const;
    CIterator::DELEGATE getSubElements() const;
};
SJT_LISTED_HANDLE(PJRadioButtonMenuItem, PJMenuItem)

class PJMenu : public PJMenuItem {
    SJT_HANDLE_CLASS(PJMenu, PJMenuItem)
    SJT_MEMBERS(PJMenu)
    void addSeparator() const;
    void insertSeparator(CIterator& position) const;
    void insert(const PJMenuItem& item, int index) const;
    void insert(const PJMenuItem& item, CIterator& position) const;
    const PJPopupMenu& getPopupMenu() const;
    CIterator::DELEGATE getMenuComponents() const;
    CMenuSlot& SetMenuListener(int id) const;
    void RemoveMenuListener() const;
};

class PJMenuBar : public PJComponent {
    SJT_HANDLE_CLASS(PJMenuBar, PJComponent)
    SJT_MEMBERS(PJMenuBar)
    PJMenu getMenu(int index) const;
    PJMenu getMenu(CIterator& position) const;
    PComponent getComponent() const;
    CIterator::DELEGATE getSubElements() const;
    const PDefaultSingleSelectionModel& getSelectionModel() const;
};

class PJPopupMenu : public PJComponent {
    SJT_HANDLE_CLASS(PJPopupMenu, PJComponent)
    SJT_MEMBERS(PJPopupMenu)
    void addSeparator() const;
    void insertSeparator(CIterator& position) const;
    void insert(const PComponent& component, int index) const;
    void insert(const PComponent& component, CIterator& position) const;
    PComponent getInvoker() const;
    void setSelected(const PComponent& component) const;
    PComponent getComponent() const;
    CIterator::DELEGATE getSubElements() const;
    const PDefaultSingleSelectionModel& getSelectionModel() const;
    CPopupMenuSlot& SetPopupMenuListener(int id) const;
    void RemovePopupMenuListener() const;
};

class PJSplitPane : public PJComponent {
    SJT_HANDLE_CLASS(PJSplitPane, PJComponent)
    SJT_MEMBERS(PJSplitPane)
    PJSplitPane& Create(int orientation, const PComponent& left, const PComponent& right);
    PJSplitPane& Create(int orientation, bool continuous, const PComponent& left,
                        const PComponent& right);
    void setLeftComponent(const PComponent& component) const;
    void setTopComponent(const PComponent& component) const;
    void setRightComponent(const PComponent& component) const;
    void setBottomComponent(const PComponent& component) const;
    const PComponent& getLeftComponent() const;
    const PComponent& getTopComponent() const;
    const PComponent& getRightComponent() const;
    const PComponent& getBottomComponent() const;
};

class PJScrollPane : public PJComponent {
    SJT_HANDLE_CLASS(PJScrollPane, PJComponent)
    SJT_MEMBERS(PJScrollPane)
    PJScrollPane& Create();
    PJScrollPane& Create(const PComponent& view);
    PJScrollPane& Create(const PComponent& view, int verticalPolicy, int horizontalPolicy);
    // Without a view: no viewport is fetched.
    PJScrollPane& Create(int verticalPolicy, int horizontalPolicy);
    const PJViewport& getViewport() const;
};

class PJViewport : public PJComponent {
    SJT_HANDLE_CLASS(PJViewport, PJComponent)
    void setView(const PComponent& view) const;
};

class PJTree : public PJComponent {
    SJT_HANDLE_CLASS(PJTree, PJComponent)
    SJT_MEMBERS(PJTree)
    PJTree& Create(const ITreeModel& model);
    void setCellRenderer(const ITreeCellRenderer& renderer) const;
    const PDefaultTreeCellRenderer& getCellRenderer() const;
    const PDefaultTreeSelectionModel& getSelectionModel() const;
    void getRowForPath(const PTreePath& path, PInteger& result) const;
    CTreeSelectionSlot& SetTreeSelectionListener() const;
    void RemoveTreeSelectionListener() const;
};

class PJOptionPane : public PJComponent {
    SJT_HANDLE_CLASS(PJOptionPane, PJComponent)
    SJT_MEMBERS(PJOptionPane)
    PJOptionPane& Create();
    PJOptionPane& Create(const PObject& message, int messageType, int optionType);
    PJOptionPane& Create(const PObject& message, int messageType, int optionType,
                         const IIcon& icon);
    PJOptionPane& Create(const PObject& message, int messageType, int optionType, const IIcon& icon,
                         const LArray& options);
    PJOptionPane& Create(const PObject& message, int messageType, int optionType, const IIcon& icon,
                         const LArray& options, const PObject& initialValue);
    // The internal frame that shows the option pane on the session pane.
    const PJInternalFrame& createInternalFrame(const LSessionPane& parent, CText title) const;
    void getValue(TLObjectRef<PObject>& result) const;
    // Whether no value was entered (a client Boolean), and the value.
    void getInputValue(PBoolean& uninitialized, TLObjectRef<PObject>& value) const;
    // True once the client closed the option pane's internal frame.
    bool IsInternalFrameClosed() const;

    // The dialogs: they return when the user has closed them, dispatching the session's events
    // meanwhile. The result is the chosen option's index (with options), the pressed button's
    // value, or -1 for a dialog closed without a choice.
    static int showInternalOptionDialog(const LSessionPane& parent, const PObject& message,
                                        CText title, int optionType, int messageType,
                                        const IIcon& icon, const LArray& options,
                                        const PObject& initialValue);
    static int showInternalConfirmDialog(const LSessionPane& parent, const PObject& message,
                                         CText title, int optionType, int messageType);
    static int showInternalConfirmDialog(const LSessionPane& parent, const PObject& message,
                                         CText title, int optionType, int messageType,
                                         const IIcon& icon);
    static void showInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                          CText title, int messageType);
    static void showInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                          CText title, int messageType, const IIcon& icon);
    // The message box shown as showInternalMessageDialog shows it, without waiting for its user:
    // it returns at once, and closed runs on the session thread once the client has closed the
    // box, so that the session waits for its client meanwhile as it does without a box.
    static void OpenInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                          CText title, int messageType,
                                          const TLX::Delegates_and_Calls::CDelegate& closed);
    // The value entered or chosen; a null handle when the dialog was cancelled or closed.
    static PObject showInternalInputDialog(const LSessionPane& parent, const PObject& message,
                                           CText title, int messageType, const IIcon& icon,
                                           const LArray& selectionValues,
                                           const PObject& initialSelectionValue);
    static PString showInternalInputDialog(const LSessionPane& parent, const PObject& message,
                                           CText title, int messageType);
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
#undef SJT_LISTED_HANDLE

#include "SjtEvents.h"
