// The element chain, the attribute vector and the class records (CIMelement.h).
//
// Chains can be long (an enumeration of a thousand instances holds tens of thousands of elements),
// so nothing here recurses along the chain: freeing, copying and searching walk it in loops.
#include "CIMelement.h"

#include "TlxExceptions.h"
#include "WbemInternal.h"

#include <cstring>
#include <new>
#include <sstream>

namespace vxwbem {

using Internals::CopyText;
using Internals::SameNoCase;

// ---- CIMarray ----------------------------------------------------------------------------------

CIMarray::CIMarray() {
    TLX::Threading::CThrowState ts;
    try {
        m_Lock.Init(1000);
    } catch (unsigned) {
        // The lock is made again by its first use.
        TLX_CONTINUE(ts).Clear();
    }
}

CIMarray::~CIMarray() = default;

CIMarray& CIMarray::operator=(const CIMarray& other) {
    if (this != &other)
        m_Entries = other.m_Entries;
    return *this;
}

void CIMarray::putargv(int id, const char* text) {
    if (text == nullptr) {
        TLX_TRACE(TRACE_ERROR, "putargv: NULL value");
        return;
    }
    TLX::Threading::CThrowState ts;
    try {
        TLX::Threading::CSyncGuard guard;
        m_Lock.Enter(guard);
        m_Entries.push_back({id, text});
    } catch (const std::bad_alloc&) {
        TLX_TRACE(TRACE_ERROR, "putargv: mem alloc failed");
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        TLX_TRACE(TRACE_ERROR, "putargv: mem alloc failed");
    }
}

const CIMarray::CIMarrayElem* CIMarray::getargv(size_t position) const {
    return position < m_Entries.size() ? &m_Entries[position] : nullptr;
}

std::string CIMarray::print() const {
    std::ostringstream text;
    text << "address: 0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec
         << " size: " << m_Entries.size() << " [";
    for (const CIMarrayElem& entry : m_Entries)
        text << "{" << entry.m_Id << ", " << entry.m_Value << "} ";
    text << "]";
    return text.str();
}

// ---- CIMelement: members ------------------------------------------------------------------------

CIMelement::CIMelement(const CIMelement& other) {
    *this = other;
}

CIMelement::~CIMelement() {
    eclean();
}

int CIMelement::kind() const {
    if (m_Tag == nullptr)
        return -1;
    ptrdiff_t k = m_Tag - known_cim_elements;
    return k >= 0 && k < CIM_ELEMENT_COUNT ? static_cast<int>(k) : -1;
}

void CIMelement::setKind(int k) {
    m_Tag = k >= 0 && k < CIM_ELEMENT_COUNT ? &known_cim_elements[k] : nullptr;
}

void CIMelement::FreeChain(CIMelement* first) {
    while (first != nullptr) {
        CIMelement* next = first->m_Next;
        // Unlinked first, so that its destructor frees nothing but itself.
        first->m_Next = nullptr;
        delete first;
        first = next;
    }
}

void CIMelement::eclean() {
    FreeChain(m_Next);
    m_Next = nullptr;
    delete[] m_Value;
    m_Value = nullptr;
    delete m_Attribute;
    m_Attribute = nullptr;
    m_Tag = nullptr;
    m_Parent = nullptr;
}

bool CIMelement::DescendsFrom(const CIMelement* ancestor) const {
    for (const CIMelement* p = m_Parent; p != nullptr; p = p->m_Parent) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// ---- Attributes ---------------------------------------------------------------------------------

int CIMelement::attr_put(int id, const char* text) {
    bool created = false;
    if (m_Attribute == nullptr) {
        m_Attribute = new (std::nothrow) CIMarray;
        if (m_Attribute == nullptr) {
            TLX_TRACE(TRACE_ERROR, "attr_put: Exception raised: %s",
                      "cannot create a new 'm_Attribute-Array!");
            return CIM_FAILED;
        }
        created = true;
    }
    m_Attribute->putargv(id + 1, text);
    TLX_TRACE(TRACE_DEBUG, "CIMXML Elem '%s (%p)': attr_put: %sattribute is now: %s",
              m_Tag ? *m_Tag : "NULL", static_cast<const void*>(this), created ? "NEW " : "",
              m_Attribute->print());
    return CIM_OK;
}

int CIMelement::attr_get(size_t position, const char** text) const {
    if (text == nullptr)
        return A_UNKNOWN;
    if (m_Attribute == nullptr || position >= m_Attribute->getargc()) {
        *text = "?";
        return A_UNKNOWN;
    }
    TLX_TRACE(TRACE_DEBUG, "CIMXML Elem '%s (%p)': attr_get(%d): attribute is: %s",
              m_Tag ? *m_Tag : "NULL", static_cast<const void*>(this), position,
              m_Attribute->print());
    const CIMarray::CIMarrayElem* entry = m_Attribute->getargv(position);
    *text = entry->m_Value.c_str();
    return entry->m_Id - 1;
}

size_t CIMelement::attr_getcount() const {
    return m_Attribute ? m_Attribute->getargc() : 0;
}

const char* CIMelement::attr_find(int id) const {
    if (m_Attribute == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_Attribute->getargc(); ++i) {
        const CIMarray::CIMarrayElem* entry = m_Attribute->getargv(i);
        if (entry->m_Id - 1 == id)
            return entry->m_Value.c_str();
    }
    return nullptr;
}

int CIMelement::attr_find_exact(int id, const char* text) const {
    if (text == nullptr || *text == 0)
        return CIM_FAILED;
    return SameNoCase(attr_find(id), text) ? CIM_OK : CIM_FAILED;
}

// ---- Walking the chain --------------------------------------------------------------------------

CIMelement* CIMelement::makeNextElement() {
    CIMelement* result = this;
    if (m_Tag != nullptr) {
        CIMelement* last = this;
        while (last->m_Next != nullptr)
            last = last->m_Next;
        result = new (std::nothrow) CIMelement;
        if (result == nullptr) {
            TLX_TRACE(TRACE_ERROR, "makeNextElement: Exception raised: %s",
                      "cannot create a new 'm_Next'-Element!");
            return nullptr;
        }
        last->m_Next = result;
        result->m_Parent = this;
    }
    if (result->m_Next != nullptr) {
        TLX_TRACE(TRACE_ERROR, "makeNextElement: Exception raised: %s",
                  "this->m_Next is already set!");
        return nullptr;
    }
    return result;
}

const CIMelement* CIMelement::getLastElement() const {
    // The subtree ends before the first element that does not descend from this one. (Looking only
    // at the parent and grandparent would run past the end of a subtree whose last element is
    // nested deeper than the next one, which then belongs to an ancestor further up.)
    const CIMelement* last = this;
    while (last->m_Next != nullptr && last->m_Next->DescendsFrom(this))
        last = last->m_Next;
    return last;
}

CIMelement* CIMelement::getLastElement() {
    return const_cast<CIMelement*>(static_cast<const CIMelement*>(this)->getLastElement());
}

CIMelement* CIMelement::findelement(int k, int n) {
    CIMelement* e = this;
    while (e != nullptr) {
        if (e->isKind(k)) {
            if (--n < 0)
                return e;
            e = e->getLastElement()->m_Next;
        } else {
            e = e->m_Next;
        }
    }
    return nullptr;
}

CIMelement* CIMelement::search_elem(int k, const char* name) {
    CIMelement* last = getLastElement();
    for (CIMelement* e = this;; e = e->m_Next) {
        if (e->isKind(k) && e->attr_find_exact(A_NAME, name) == CIM_OK)
            return e;
        if (e == last)
            return nullptr;
    }
}

CIMelement* CIMelement::findProperty(const char* name) {
    if (name == nullptr || *name == 0)
        return nullptr;
    for (CIMelement* e = this; e != nullptr; e = e->m_Next) {
        int k = e->kind();
        if ((k == E_PROPERTY || k == E_PROPERTY_ARRAY || k == E_PROPERTY_REFERENCE) &&
            SameNoCase(e->attr_find(A_NAME), name))
            return e;
    }
    return nullptr;
}

CIMelement* CIMelement::findInstanceName(const char* keyName, const char* keyValue) {
    if (keyValue == nullptr)
        return nullptr;
    for (int k = 0;; ++k) {
        CIMelement* name = findelement(E_INSTANCENAME, k);
        if (name == nullptr)
            return nullptr;
        CIMelement* binding = name->search_elem(E_KEYBINDING, keyName);
        if (binding == nullptr)
            continue;
        CIMelement* value = binding->m_Next;
        if (value != nullptr && (value->isKind(E_VALUE) || value->isKind(E_KEYVALUE)) &&
            SameNoCase(value->m_Value, keyValue))
            return name;
    }
}

const char* CIMelement::getValueOf(int k, const char* name) {
    CIMelement* match = search_elem(k, name);
    if (match == nullptr || match->m_Next == nullptr)
        return nullptr;
    CIMelement* value = match->m_Next;
    if (value->isKind(E_VALUE) || (k == E_KEYBINDING && value->isKind(E_KEYVALUE)))
        return value->m_Value;
    return nullptr;
}

const char* CIMelement::getValueOfProperty(const char* name) {
    CIMelement* match = findProperty(name);
    if (match == nullptr || match->m_Next == nullptr || !match->m_Next->isKind(E_VALUE))
        return nullptr;
    return match->m_Next->m_Value;
}

// ---- Moving and deleting ------------------------------------------------------------------------

// The element whose m_Next is e, looked for from e's parent on (elements before a subtree always
// follow its parent); null when e has no parent or none is found.
static CIMelement* PredecessorOf(CIMelement* e) {
    for (CIMelement* p = e->m_Parent; p != nullptr; p = p->m_Next) {
        if (p->m_Next == e)
            return p;
    }
    return nullptr;
}

CIMelement* CIMelement::redirect_chain(CIMelement** list, bool withChildren) {
    CIMelement* tail = list != nullptr ? *list : nullptr;
    while (tail != nullptr && tail->m_Next != nullptr)
        tail = tail->m_Next;
    return redirect_chain(list, withChildren, tail);
}

CIMelement* CIMelement::redirect_chain(CIMelement** list, bool withChildren, CIMelement*& tail) {
    if (list == nullptr)
        return nullptr;
    if (*list == this) {
        TLX_TRACE(TRACE_ERROR, "redirect_chain: redirection doesn't make sense if *adr == this");
        return nullptr;
    }
    CIMelement* last = getLastElement();
    CIMelement* after = last->m_Next;
    CIMelement* before = PredecessorOf(this);
    last->m_Next = nullptr;
    if (before != nullptr)
        before->m_Next = after;
    if (!withChildren) {
        FreeChain(m_Next);
        m_Next = nullptr;
        last = this;
    }
    m_Parent = nullptr;
    if (*list == nullptr)
        *list = this;
    else
        tail->m_Next = this;
    tail = last;
    return after;
}

CIMelement* CIMelement::deleteElement(bool withChildren) {
    CIMelement* before = PredecessorOf(this);
    if (before == nullptr) {
        // A root is not allocated by the tree, and the rest of its chain would be lost with it.
        TLX_TRACE(TRACE_ERROR, "deleteElement: the element has no predecessor");
        return nullptr;
    }
    CIMelement* last = withChildren ? getLastElement() : this;
    if (!withChildren) {
        // The children stay in the chain; they move up to this element's parent, so that no parent
        // link points at the freed element.
        CIMelement* subtreeEnd = getLastElement();
        for (CIMelement* e = m_Next; e != nullptr; e = e->m_Next) {
            if (e->m_Parent == this)
                e->m_Parent = m_Parent;
            if (e == subtreeEnd)
                break;
        }
    }
    before->m_Next = last->m_Next;
    last->m_Next = nullptr;
    delete this;
    return before;
}

// ---- Copying ------------------------------------------------------------------------------------

// Copies tag, value and attributes of one element.
static bool CopyContents(CIMelement& target, const CIMelement& source) {
    target.m_Tag = source.m_Tag;
    target.m_Value = CopyText(source.m_Value);
    if (source.m_Value != nullptr && target.m_Value == nullptr)
        return false;
    if (source.m_Attribute != nullptr) {
        target.m_Attribute = new (std::nothrow) CIMarray;
        if (target.m_Attribute == nullptr)
            return false;
        try {
            *target.m_Attribute = *source.m_Attribute;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

CIMelement& CIMelement::operator=(const CIMelement& other) {
    if (this == &other)
        return *this;
    eclean();
    if (other.m_Attribute != nullptr) {
        TLX_TRACE(TRACE_DEBUG, "operator= for CIMXML Elem '%s (%p)', copying attributes '%s'",
                  other.m_Tag ? *other.m_Tag : "NULL", static_cast<const void*>(&other),
                  other.m_Attribute->print());
    }
    CIMelement* target = this;
    const CIMelement* source = &other;
    bool copied = CopyContents(*target, *source);
    while (copied && source->m_Next != nullptr) {
        const CIMelement* nextSource = source->m_Next;
        CIMelement* nextTarget = new (std::nothrow) CIMelement;
        if (nextTarget == nullptr)
            break;
        target->m_Next = nextTarget;
        // The copy mirrors the source, so the copied parent is found by walking up both chains of
        // parents together until the source's parent is met.
        if (nextSource->m_Parent != nullptr) {
            const CIMelement* s = source;
            CIMelement* t = target;
            while (s != nullptr && t != nullptr && s != nextSource->m_Parent) {
                s = s->m_Parent;
                t = t->m_Parent;
            }
            if (s != nullptr && t != nullptr) {
                nextTarget->m_Parent = t;
            } else {
                TLX_TRACE(TRACE_ERROR,
                          "CIMelement::operator=: ERROR: Parent in COPY-Constuctor not found!");
            }
        }
        copied = CopyContents(*nextTarget, *nextSource);
        target = nextTarget;
        source = nextSource;
    }
    if (!copied)
        TLX_TRACE(TRACE_ERROR, "CIMelement::operator=: out of memory, the copy is incomplete");
    return *this;
}

// ---- CIMclass -----------------------------------------------------------------------------------

CIMclass::CIMclass(const char* className, const char* nameSpace) {
    setClassName(className, nameSpace);
}

CIMclass::CIMclass(const CIMclass& other) {
    *this = other;
}

CIMclass::~CIMclass() {
    clsClean();
}

void CIMclass::clsInit() {
    m_ClassName = nullptr;
    m_NameSpace = nullptr;
    m_InstanceNames = nullptr;
    m_Properties = nullptr;
    m_Methods = nullptr;
    m_Next = nullptr;
}

void CIMclass::kill_element(CIMelement** list) {
    if (list == nullptr || *list == nullptr)
        return;
    (*list)->eclean();
    delete *list;
    *list = nullptr;
}

void CIMclass::clsClean() {
    delete[] m_ClassName;
    delete[] m_NameSpace;
    m_ClassName = nullptr;
    m_NameSpace = nullptr;
    kill_element(&m_InstanceNames);
    kill_element(&m_Properties);
    kill_element(&m_Methods);
    CIMclass* next = m_Next;
    m_Next = nullptr;
    while (next != nullptr) {
        CIMclass* after = next->m_Next;
        next->m_Next = nullptr;
        delete next;
        next = after;
    }
}

void CIMclass::setClassName(const char* className, const char* nameSpace) {
    delete[] m_ClassName;
    delete[] m_NameSpace;
    m_ClassName = className && *className ? CopyText(className) : nullptr;
    m_NameSpace = nameSpace && *nameSpace ? CopyText(nameSpace) : nullptr;
}

CIMclass* CIMclass::makeNextClass(const char* className, const char* nameSpace) {
    if (m_ClassName == nullptr) {
        setClassName(className, nameSpace);
        return this;
    }
    CIMclass* last = this;
    while (last->m_Next != nullptr)
        last = last->m_Next;
    CIMclass* record = new (std::nothrow) CIMclass;
    if (record == nullptr)
        return nullptr;
    record->setClassName(className, nameSpace);
    last->m_Next = record;
    return record;
}

CIMclass* CIMclass::findClassName(const char* className, const char* nameSpace) {
    if (nameSpace == nullptr || *nameSpace == 0)
        nameSpace = "root/cimv2";
    for (CIMclass* record = this; record != nullptr; record = record->m_Next) {
        if (record->m_NameSpace == nullptr || !SameNoCase(record->m_NameSpace, nameSpace))
            continue;
        if (record->m_ClassName == nullptr) {
            if (className == nullptr || *className == 0)
                return record;
        } else if (SameNoCase(record->m_ClassName, className)) {
            return record;
        }
    }
    return nullptr;
}

// Copies one list into a newly allocated root; null for an empty list.
static CIMelement* CopyList(const CIMelement* list) {
    if (list == nullptr)
        return nullptr;
    CIMelement* copy = new (std::nothrow) CIMelement;
    if (copy != nullptr)
        *copy = *list;
    return copy;
}

CIMclass& CIMclass::operator=(const CIMclass& other) {
    if (this == &other)
        return *this;
    clsClean();
    CIMclass* record = this;
    for (const CIMclass* source = &other; source != nullptr; source = source->m_Next) {
        // Appended one by one (not through makeNextClass, which would fill a record without class
        // name again), so that the copy has as many records as the source.
        if (source != &other) {
            record->m_Next = new (std::nothrow) CIMclass;
            if (record->m_Next == nullptr)
                break;
            record = record->m_Next;
        }
        record->setClassName(source->m_ClassName, source->m_NameSpace);
        record->m_InstanceNames = CopyList(source->m_InstanceNames);
        record->m_Properties = CopyList(source->m_Properties);
        record->m_Methods = CopyList(source->m_Methods);
    }
    return *this;
}

} // namespace vxwbem
