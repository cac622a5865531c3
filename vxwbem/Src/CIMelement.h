// The in-memory model of the CIM-XML client: the name tables by whose positions elements,
// attributes and data types are known, the attribute vector (CIMarray), the element chain
// (CIMelement) and the class records into which operation results are sorted (CIMclass).
//
// A document is one chain: the root (an object the caller holds) and, linked by m_Next, every other
// element in document order, each followed by its descendants. The tree lives only in the m_Parent
// links. The subtree of an element is the element and the run of elements right after it that
// descend from it. The root owns the chain: every element after it was allocated singly and is
// freed by eclean of the root or of an element before it.
//
// Texts in the tree are plain text: the parser decodes XML's character references and the generator
// writes them again, so a value or attribute holds "it's & co" and never "&amp;".
//
// Results are 0 for success and 1001 for failure; nothing here throws to the caller. Texts passed
// in are copied; pointers handed out point into the structure and stay valid until it changes.
#pragma once

#include "TlxSync.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxwbem {

// The library's results.
inline constexpr int CIM_OK = 0;
inline constexpr int CIM_FAILED = 1001;

// Element kinds: positions in known_cim_elements. E_UNKNOWN is never produced by the parser.
enum CIM_ELEMENT : int {
#define VXWBEM_ELEMENT(id, name) E_##id,
#include "CIMnames.def"
    CIM_ELEMENT_COUNT
};

// Attribute identifiers: positions in known_cim_attributes. A_UNKNOWN stands for a name that is
// not in the table, and is what attr_get gives when there is no attribute.
enum CIM_ATTRIBUTE : int {
#define VXWBEM_ATTRIBUTE(id, name) A_##id,
#include "CIMnames.def"
    CIM_ATTRIBUTE_COUNT
};

// CIM data types: positions in known_cim_types.
enum CIM_TYPE : int {
#define VXWBEM_TYPE(id, name) T_##id,
#include "CIMnames.def"
    CIM_TYPE_COUNT
};

extern const char* const known_cim_elements[CIM_ELEMENT_COUNT];
extern const char* const known_cim_attributes[CIM_ATTRIBUTE_COUNT];
extern const char* const known_cim_types[CIM_TYPE_COUNT];

// Names of the properties that indication filters, handlers and subscriptions are made of.
extern const char* const PROP_SYSTEMNAME;
extern const char* const PROP_CREATIONCLASSNAME;
extern const char* const PROP_NAME;
extern const char* const PROP_SOURCENAMESPACE;
extern const char* const PROP_DESTINATION;
extern const char* const PROP_SYSCREATIONCLASSNAME;
extern const char* const PROP_QUERY;
extern const char* const PROP_QUERYLANGUAGE;

// Set by the using program: bit 0 routes libcurl's verbose output of every transfer into the trace
// (without the credentials); any bit adds the indication objects' lines to the trace.
extern int do_cim_debug;

// An ordered vector of numbered texts: an element's attributes, or a property list of a caller.
// Entries are only appended. The array's own lock guards appends; it is never shared or copied.
class CIMarray {
public:
    struct CIMarrayElem {
        int32_t m_Id;
        std::string m_Value;
    };

    CIMarray();
    CIMarray(const CIMarray&) = delete;
    ~CIMarray();
    // The entries become copies of the source's; the lock is not touched.
    CIMarray& operator=(const CIMarray& other);

    // Appends (id, copy of text); nothing for a null text or when memory runs out.
    void putargv(int id, const char* text);
    size_t getargc() const { return m_Entries.size(); }
    // The entry at position, null when the position is not below the count.
    const CIMarrayElem* getargv(size_t position) const;
    // "address: 0x... size: n [{id, text} ...]" for trace lines.
    std::string print() const;
    void FreeUnused() {}

private:
    std::vector<CIMarrayElem> m_Entries;
    TLX::Threading::Native_OS::CCriticalSection m_Lock;
};

class CIMelement {
public:
    // The entry of known_cim_elements that names the element; null for an empty element.
    const char* const* m_Tag = nullptr;
    // The enclosing element; null for a root. Not owned.
    CIMelement* m_Parent = nullptr;
    // The element's character data (a heap copy it owns); null when there is none.
    char* m_Value = nullptr;
    // The attributes, each stored with its identifier plus 1; created by the first attr_put.
    CIMarray* m_Attribute = nullptr;
    // The next element in document order.
    CIMelement* m_Next = nullptr;

    CIMelement() = default;
    CIMelement(const CIMelement& other);
    ~CIMelement();
    // A deep copy of the source and of everything after it in its chain. The source must not lie in
    // this element's own chain.
    CIMelement& operator=(const CIMelement& other);

    // The element's kind (a position in known_cim_elements), or -1 without a tag.
    int kind() const;
    bool isKind(int k) const { return kind() == k; }
    // Points the tag at the table entry of kind k (0 to 70).
    void setKind(int k);

    // Appends an attribute; 0, or 1001 when no attribute array can be created.
    int attr_put(int id, const char* text);
    // The identifier of the attribute at position and its text in *text; 33 when text is null, when
    // there is no such attribute (*text then points at "?").
    int attr_get(size_t position, const char** text) const;
    size_t attr_getcount() const;
    // The text of the first attribute with that identifier, null when there is none.
    const char* attr_find(int id) const;
    // 0 when the first attribute with that identifier equals text without regard to case; 1001
    // otherwise, and always for a null or empty text.
    int attr_find_exact(int id, const char* text) const;
    void attr_freeUnused() {}

    // The element that receives the next parsed or copied element: this one while it is empty,
    // otherwise a new child appended at the end of the chain; null on failure.
    CIMelement* makeNextElement();
    // The last element of this element's subtree.
    CIMelement* getLastElement();
    const CIMelement* getLastElement() const;
    // The n-th (from 0) element of that kind from this one on, not counting elements inside an
    // earlier match.
    CIMelement* findelement(int kind, int n);
    // The first element of that kind in this element's subtree whose NAME equals name (no case).
    CIMelement* search_elem(int kind, const char* name);
    // The first PROPERTY, PROPERTY.ARRAY or PROPERTY.REFERENCE from here on named name (no case).
    CIMelement* findProperty(const char* name);
    // The first INSTANCENAME with a KEYBINDING named keyName whose value is keyValue (no case).
    CIMelement* findInstanceName(const char* keyName, const char* keyValue);
    // The value of the VALUE (or, for KEYBINDING, also KEYVALUE) right after the match of
    // search_elem(kind, name); null when there is none.
    const char* getValueOf(int kind, const char* name);
    // The value of the VALUE right after the match of findProperty(name).
    const char* getValueOfProperty(const char* name);
    // Moves this element, with its subtree or alone (its children are freed), to the end of the
    // list *list; returns the element that followed the moved range in the old chain.
    CIMelement* redirect_chain(CIMelement** list, bool withChildren);
    // The same for a caller that moves many elements to one list: tail is the list's last element
    // (null for an empty list) and is kept up to date, so that each move takes constant time.
    CIMelement* redirect_chain(CIMelement** list, bool withChildren, CIMelement*& tail);
    // Unlinks and frees this element, with its subtree or alone (its children then move up to its
    // parent); returns the element before it. An element without predecessor (a root) stays.
    CIMelement* deleteElement(bool withChildren);
    // Frees every element after this one and empties this one.
    void eclean();

    // Reads a CIM-XML message into this element, which is cleaned first and becomes the root: 0
    // when the message is an XML document whose one top-level element is CIM; 1001 otherwise.
    int ParseCIMXML(const std::string& text);
    // Writes this element's subtree: replaces out with a whole message when this is a CIM element,
    // appends to it otherwise; 0, or 1001 when the parent links do not fit the chain.
    int GenerateCIMXML(std::string& out) const;

private:
    // Frees the chain that starts at first.
    static void FreeChain(CIMelement* first);
    bool DescendsFrom(const CIMelement* ancestor) const;
};

class CIMclass {
public:
    char* m_ClassName = nullptr;
    char* m_NameSpace = nullptr;
    // Instance names; instances or a class's properties; a class's methods. Each list owned here.
    CIMelement* m_InstanceNames = nullptr;
    CIMelement* m_Properties = nullptr;
    CIMelement* m_Methods = nullptr;
    // The next record of the chain, owned by the chain's head.
    CIMclass* m_Next = nullptr;

    CIMclass() = default;
    CIMclass(const char* className, const char* nameSpace);
    CIMclass(const CIMclass& other);
    ~CIMclass();
    // A deep copy of the source chain; the source must not be a record of this chain.
    CIMclass& operator=(const CIMclass& other);

    // Sets every member to null without freeing anything.
    void clsInit();
    // Frees names and lists of this record and every record after it; this one stays, empty.
    void clsClean();
    // Replaces class name and namespace with copies (null or empty arguments stay null).
    void setClassName(const char* className, const char* nameSpace);
    // This record when it has no class name yet, else a new record at the end of the chain.
    CIMclass* makeNextClass(const char* className, const char* nameSpace);
    // The first record from here on with this namespace (empty: "root/cimv2") and class name.
    CIMclass* findClassName(const char* className, const char* nameSpace);
    // Frees the list *list and sets it to null.
    static void kill_element(CIMelement** list);
    const char* ClassName() const { return m_ClassName; }
    const char* NameSpace() const { return m_NameSpace; }
};

} // namespace vxwbem
