// The proxy core: one proxy object per Java object of the client, behind the public handles.
//
// A proxy keeps the server side of its Java object: its references (handles, its owner's child
// list, member handles, arrays), the id under which the client knows it (m_JavaId, 0 = none), the
// script variable that names it in the script being built, its owner and its children, its
// listener records and, for the value classes, its value data. Proxies belong to one UI session
// and are used only on that session's thread, without locks.
//
// Two kinds of proxies are shared by every session and never counted or freed: the prototype of
// each class (its null value and class token, SjtRegistry.cpp) and the handle constants
// (PJSplitPane::LEFT, PJLayeredPane::FRAME_CONTENT_LAYER ...). Their reference counts are never
// touched, so any number of session threads may copy and drop handles on them at once.
//
// Statement operations follow the same steps: check the object (CheckUsable), declare it in the
// script (DeclareInScript), touch every object argument (CTsc_::Touch), do the server-side
// bookkeeping, append the statement; an exception on the way out gets the line "Proxy-Klasse: %s"
// (or "Proxy-Klasse: %s, Cmd: %s") in its error log.
#pragma once

#include "SjtHandles.h"
#include "TlxDoubleLink.h"
#include "TlxExceptions.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace SJT::Internals {

class CTsc_;
struct SCRIPT_VAR;
class CChildContainer;
class CJavaProxy;

// The client id of the session pane; the client addresses it as Session.Find(0).
inline constexpr int32_t SESSION_PANE_ID = 0x0FFFFF00;

// A listener record of an object: the event classes derive their dispatchers from it. Bit 0 of the
// kind marks a record that the proxy owns and deletes; records embedded in a proxy are not owned.
class PEventListener {
public:
    explicit PEventListener(unsigned kind) : m_uKind(kind) {}
    PEventListener(const PEventListener&) = delete;
    PEventListener& operator=(const PEventListener&) = delete;
    virtual ~PEventListener() = default;
    // Gives up the delegates that the remove method name stands for; true when the record then
    // serves none.
    virtual bool GiveUp(const char* removeName);
    // Reads the event of object from the client's data and calls the slot of its id.
    virtual void Dispatch(CTsc_& tsc, CJavaProxy* object);

    unsigned m_uKind;
    PEventListener* m_pNext = nullptr;
};

// The value data of an object: what the server knows without asking the client.
struct JAVA_DATA {
    virtual ~JAVA_DATA() = default;
};

// The storage an interface view is built in, and the root of the views.
struct alignas(8) ADAPTER_BUFFER {
    unsigned char bytes[32];
};
class IInterface {
public:
    virtual ~IInterface() = default;
    virtual void Reserved() {}
};

// An argument of a statement: an object (written by its reference), a text (as it stands or
// quoted), an integer, a 64-bit integer, a boolean, a floating-point number ("%.2f", or "%.2ff" for
// a float), or a class (its Java class name followed by ".class").
struct ARG {
    enum KIND { OBJECT, PROXY, TEXT, QUOTED, INT, LONG, BOOL, DOUBLE, FLOAT, CLASS };
    ARG(const LObject& object) : m_Kind(OBJECT), m_pObject(&object) {}
    ARG(const PClass& cls) : m_Kind(CLASS), m_pObject(&cls) {}
    ARG(CJavaProxy* proxy) : m_Kind(PROXY), m_pProxy(proxy) {}
    ARG(const char* text) : m_Kind(TEXT), m_Text(text) {}
    ARG(const CText& text) : m_Kind(QUOTED), m_Text(text.View()) {}
    ARG(int value) : m_Kind(INT), m_Long(value) {}
    ARG(long value) : m_Kind(LONG), m_Long(value) {}
    ARG(long long value) : m_Kind(LONG), m_Long(value) {}
    ARG(bool value) : m_Kind(BOOL), m_Long(value) {}
    ARG(double value) : m_Kind(DOUBLE), m_Double(value) {}
    ARG(float value) : m_Kind(FLOAT), m_Double(value) {}
    static ARG Quoted(const char* text) {
        ARG arg(text);
        arg.m_Kind = QUOTED;
        return arg;
    }

    KIND m_Kind;
    const LObject* m_pObject = nullptr;
    CJavaProxy* m_pProxy = nullptr;
    std::string_view m_Text;
    int64_t m_Long = 0;
    double m_Double = 0;
};

#define SJT_FOR_EACH_INTERFACE_VIEW(X)                                                             \
    X(ITreeSelectionModel)                                                                         \
    X(ITreeNode)                                                                                   \
    X(ITreeModel)                                                                                  \
    X(ITreeCellRenderer)                                                                           \
    X(ITableModel)                                                                                 \
    X(ITableColumnModel)                                                                           \
    X(ITableCellRenderer)                                                                          \
    X(ITableCellEditor)                                                                            \
    X(ISwingConstants)                                                                             \
    X(ISpinnerModel)                                                                               \
    X(ISingleSelectionModel)                                                                       \
    X(IRootPaneContainer)                                                                          \
    X(IMutableTreeNode)                                                                            \
    X(IMutableComboBoxModel)                                                                       \
    X(IMenuElement)                                                                                \
    X(IListSelectionModel)                                                                         \
    X(IListModel)                                                                                  \
    X(IListCellRenderer)                                                                           \
    X(ILayoutManager)                                                                              \
    X(IItemSelectable)                                                                             \
    X(IIcon)                                                                                       \
    X(IComparable)                                                                                 \
    X(IComboBoxModel)                                                                              \
    X(ICellEditor)                                                                                 \
    X(IButtonModel)                                                                                \
    X(IBoundedRangeModel)                                                                          \
    X(IBorder)

class CJavaProxy : public TLX::Misc::TDoubleLinkedObject<CJavaProxy> {
public:
    // What a proxy stands for: a Java object of one session, the prototype of its class, or a
    // handle constant shared by all sessions.
    enum KIND : uint8_t { INSTANCE, PROTOTYPE, CONSTANT };

    // An instance carries value data from the start: the empty record unless its class has its
    // own (the value classes point m_JavaData at theirs).
    CJavaProxy() : m_JavaData(&m_NoValueData) {}
    // The prototype of a class, built once when the library loads; it has no value data.
    struct PROTOTYPE_TAG {};
    explicit CJavaProxy(PROTOTYPE_TAG) : m_Kind(PROTOTYPE) {}
    CJavaProxy(const CJavaProxy&) = delete;
    CJavaProxy& operator=(const CJavaProxy&) = delete;
    // Removes every child (each loses the owner's reference), deletes the owned listener records
    // and ends the value data.
    virtual ~CJavaProxy();

    // Reads the value the client returned for the object; base: message 26.
    virtual void TakeClientData(CTsc_& tsc);
    virtual CJavaProxy* GetPrototype() const { return nullptr; }
    // False only for a class prototype.
    virtual bool IsValid() const { return m_Kind != PROTOTYPE; }
    virtual const char* GetJavaClassName() const { return nullptr; }
    // True when prototype is that of this class or of one of its bases.
    virtual bool IsInstanceOf(const CJavaProxy* prototype) const;
    // True when prototype is that of exactly this class.
    virtual bool IsClass(const CJavaProxy* prototype) const;
    virtual CJavaProxy* NewInstance() const { return nullptr; }
    virtual JAVA_DATA* GetJavaData();
    virtual void* GetContextData();
    virtual void SetContextData(void* data);
    // The comparison on the client, into a client Boolean.
    virtual void equals(PBoolean& result, const LObject& other);
    // The comparison of server-side values; base: message 33.
    virtual bool equals(const LObject& other);
    virtual void clone(LObject& target);
    // Asks the client for the object's current value; base: nothing.
    virtual void RequestClientValue(CTsc_& tsc);
    // Runs after the statement that created the object: fetches its sub-objects.
    virtual void AfterCreate(CTsc_& tsc);
    // The iteration state over the children, built in buffer; builder is the object asked.
    virtual CChildContainer& GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder);
#define SJT_DECLARE_VIEW(Name) virtual IInterface& As##Name(ADAPTER_BUFFER& buffer);
    SJT_FOR_EACH_INTERFACE_VIEW(SJT_DECLARE_VIEW)
#undef SJT_DECLARE_VIEW
    // Makes the object usable in the script being built: binds a variable and finds the object
    // by its id, or only counts one more use of the variable it has.
    virtual void DeclareInScript(CTsc_& tsc);
    // The object's text in a statement when it has no variable.
    virtual void WriteInline(CTsc_& tsc, std::string& out);
    // The iteration state over a menu element's sub-elements; base: message 33.
    virtual CChildContainer& GetSubElements(CIterator::BUFFER& buffer);

    // The precondition of every operation on a live object: a pending value is awaited (message
    // 27 when it does not arrive), a prototype fails with message 19.
    CTsc_& CheckUsable();
    // CheckUsable, then DeclareInScript: before a statement names the object as its target.
    CTsc_& PrepareStatement();
    // The object's text in a statement: its variable, its inline form, or "null" for a prototype.
    std::string Reference(CTsc_& tsc);

    // One more reference; none for prototypes and constants.
    void AddRef() {
        if (m_Kind == INSTANCE)
            ++m_RefCount;
    }
    // Drops one reference of proxy and returns the prototype of its class, which the caller keeps
    // in place of its reference; the last reference frees the client id and deletes the proxy.
    static CJavaProxy* Release(CJavaProxy* proxy);
    // Rebinds handle to proxy with one more reference, releasing the object it held.
    static void Assign(LObject& handle, CJavaProxy* proxy);
    // Gives the script variable back to the session.
    void UnlinkVariable(CTsc_& tsc);

    void AddClientListener(PEventListener* record, const char* addName);
    PEventListener* FindListener(unsigned kind) const;
    // Takes record out of the list without deleting it (a record that ends with its proxy).
    void ForgetListener(PEventListener* record);
    // True when no record of that kind exists.
    bool UnlinkListener(unsigned kind, const char* removeName);
    void RemoveClientListener(unsigned kind, const char* removeName);

    // Gives an unset member handle a fresh object that the client fetches from this one with
    // getter, and makes this proxy its owner.
    void BindMember(CTsc_& tsc, LObject& member, const char* getter);

    // The statement writers (the calling thread's session must exist). fmt holds the statement with
    // its fields; the objects among args are touched in order before anything is written.
    // Construction: handle gets a fresh object; fmt starts with the object and its Java class.
    static CJavaProxy* EmitCreate(LObject& handle, const char* fmt,
                                  std::initializer_list<ARG> args);
    // A method without result: fmt starts with this object and the method name.
    void EmitCall(const char* method, const char* fmt, std::initializer_list<ARG> args);
    // A value the client computes: result gets a fresh object whose value is requested (typed
    // with type when given); fmt starts with the result.
    void EmitValueQuery(LObject& result, const char* type, const char* method, const char* fmt,
                        std::initializer_list<ARG> args);
    // Appends fmt with args to the script of tsc; objects are written by their references (the
    // caller has touched them).
    static void Append(CTsc_& tsc, const char* fmt, std::initializer_list<ARG> args);

    // The list operations of the containers whose children the client keeps in a list of its own
    // (combo-box models, menus): each changes the child list and writes the method with its
    // arguments.
    void DefChildList_Add(const LObject& child, const char* method);
    int DefChildList_GetCount();
    CJavaProxy* DefChildList_GetAt(int index);
    int DefChildList_IndexOf(const LObject& object);
    void DefChildList_Insert(const LObject& child, CChildContainer& position, const char* method);
    void DefChildList_Insert(const LObject& child, int index, const char* method);
    void DefChildList_RemoveAt(CChildContainer& position, const char* method);
    void DefChildList_Remove(const LObject& object, const char* method);
    void DefChildList_RemoveAt(int index, const char* method);
    void DefChildList_RemoveAll(const char* method);

    // Adds "Proxy-Klasse: %s" (and ", Cmd: %s" with the method) to the exception being handled
    // and passes it on (it returns only where the thread wants failure results); call in a catch
    // block.
    void AddProxyClassToLog(TLX::Threading::CThrowState& ts, const char* method = nullptr) const;

    // The children, in order.
    CJavaProxy* FirstChild() const {
        return m_Children.Start();
    }
    CJavaProxy* LastChild() const {
        return m_Children.Last();
    }
    // The child at index, or null.
    CJavaProxy* ChildAt(int index) const;
    // The position of child among the children, or -1.
    int IndexOfChild(const CJavaProxy* child) const;

    KIND m_Kind = INSTANCE;
    int32_t m_RefCount = 1;
    int32_t m_JavaId = 0;
    bool m_ValuePending = false;
    // The object's actions are served while a modal frame keeps the window behind it from the
    // user (LObject::ServeBehindModalFrames).
    bool m_bServedBehindModal = false;
    JAVA_DATA* m_JavaData = nullptr;
    void* m_ContextData = nullptr;
    PEventListener* m_Listeners = nullptr;
    CJavaProxy* m_Owner = nullptr;
    SCRIPT_VAR* m_ScriptVar = nullptr;
    TLX::Misc::TDoubleLinkHead<CJavaProxy> m_Children;
    int32_t m_ChildCount = 0;

protected:
    // Raises message 36 for an interface view the class does not offer.
    [[noreturn]] void NoInterface(const char* name) const;

private:
    JAVA_DATA m_NoValueData;
};

// The shapes of the values the client computes (the queries of the handle classes).
enum QUERY_SHAPE {
    QUERY_INTEGER,
    QUERY_BOOLEAN,
    QUERY_LONG,
    QUERY_RECORD,
    QUERY_OBJECT,
    QUERY_ARRAY
};

// The arguments of a call as they are written: each by its form, texts in quotes, joined by ", "
// (the objects among them touched already).
std::string ArgumentList(CTsc_& tsc, std::initializer_list<ARG> args);
// The objects among args made usable in the next statement, in order.
void TouchArguments(CTsc_& tsc, std::initializer_list<ARG> args);

// The statement of a method without result: " v.method(a, b);".
void Mirror(const LObject& target, const char* method, std::initializer_list<ARG> args);
// A value the client computes from target.method(args) into result, read with the next round
// trip.
void Query(const LObject& target, LObject& result, QUERY_SHAPE shape, const char* method,
           std::initializer_list<ARG> args);
// A construction " v=new <Java class>(args);" into handle, then the new object's sub-objects.
CJavaProxy* CreateGeneric(LObject& handle, std::initializer_list<ARG> args);

// The proxy behind a handle, seen as its class.
template <class P>
P& ProxyOf(const LObject& handle) {
    return *static_cast<P*>(handle.GetProxy());
}

inline void Assign(LObject& handle, CJavaProxy* proxy) {
    CJavaProxy::Assign(handle, proxy);
}

// A handle of class H on proxy, counted (none for prototypes and constants).
template <class H>
H Counted(CJavaProxy* proxy) {
    H handle;
    Assign(handle, proxy);
    return handle;
}

} // namespace SJT::Internals
