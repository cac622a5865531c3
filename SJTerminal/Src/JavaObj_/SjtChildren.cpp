// The iteration states over child lists, single members and array elements.
#include "SjtChildren.h"

#include "../SjtModule.h"
#include "SjtProxyClasses.h"

#include <cstdint>

namespace SJT::Internals {

namespace {

[[noreturn]] void OutOfBounds() {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
}

// The checks of an insertion: a live proxy that no other list holds.
void CheckInsertable(CJavaProxy* proxy) {
    TLX::Threading::CThrowState ts;
    if (!proxy->IsValid())
        TLX_RAISE(ts, ERR_INVALID_OBJECT, "Object: 0x%08X",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(proxy)));
    if (proxy->m_Owner)
        TLX_RAISE(ts, ERR_ALREADY_LINKED, "");
}

} // namespace

CChildList::CChildList(CJavaProxy* builder, CJavaProxy* container)
    : CChildContainer(builder, container) {
    TLX::Threading::CThrowState ts;
    if (!builder->IsValid() || !container->IsValid())
        TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
    if (container->m_ChildCount) {
        m_pCachedNode = container->FirstChild();
        m_Index = m_CachedIndex = 0;
    }
}

void CChildList::MoveTo(int index) {
    int count = GetCount();
    if (index < 0 || index >= count) {
        m_Index = -1;
        return;
    }
    if (m_pCachedNode && index == m_CachedIndex) {
        m_Index = index;
        return;
    }
    // Walk from the nearest of the cached node, the first and the last child.
    int fromCached = m_pCachedNode
                         ? (index > m_CachedIndex ? index - m_CachedIndex : m_CachedIndex - index)
                         : count;
    int fromFirst = index;
    int fromLast = count - 1 - index;
    CJavaProxy* node;
    int at;
    if (fromCached <= fromFirst && fromCached <= fromLast) {
        node = m_pCachedNode;
        at = m_CachedIndex;
    } else if (fromFirst <= fromLast) {
        node = m_pContainer->FirstChild();
        at = 0;
    } else {
        node = m_pContainer->LastChild();
        at = count - 1;
    }
    for (; at < index; ++at)
        node = node->Next();
    for (; at > index; --at)
        node = node->Prev();
    m_pCachedNode = node;
    m_Index = m_CachedIndex = index;
}

void CChildList::Find(const CJavaProxy* object) {
    if (GetCount() == 0 || object->m_Owner != m_pContainer) {
        m_Index = m_CachedIndex = -1;
        m_pCachedNode = nullptr;
        return;
    }
    int index = 0;
    for (CJavaProxy* node = m_pContainer->FirstChild(); node; node = node->Next(), ++index) {
        if (node == object) {
            m_pCachedNode = node;
            m_Index = m_CachedIndex = index;
            return;
        }
    }
    m_Index = -1;
}

void CChildList::Next() {
    MoveTo(m_Index == -1 ? 0 : m_Index + 1);
}

void CChildList::Prev() {
    MoveTo(m_Index == -1 ? GetCount() - 1 : m_Index - 1);
}

const LObject& CChildList::Current() const {
    if (m_Index == -1)
        OutOfBounds();
    return AsHandle(m_pCachedNode);
}

void CChildList::Insert(CJavaProxy* proxy) {
    CheckInsertable(proxy);
    if (m_Index == -1) {
        m_pContainer->m_Children.Add(proxy);
    } else {
        m_pCachedNode->LinkBefore(proxy);
        ++m_Index;
        ++m_CachedIndex;
    }
    ++m_pContainer->m_ChildCount;
    proxy->m_Owner = m_pContainer;
    proxy->AddRef();
}

void CChildList::Remove() {
    if (m_Index == -1)
        return;
    CJavaProxy* removed = m_pCachedNode;
    if (m_pContainer->m_ChildCount > 0)
        --m_pContainer->m_ChildCount;
    CJavaProxy* next = removed->Next();
    removed->m_Owner = nullptr;
    removed->Detach();
    m_pCachedNode = next;
    if (m_Index >= m_pContainer->m_ChildCount) {
        m_Index = m_CachedIndex = -1;
        m_pCachedNode = nullptr;
    }
    CJavaProxy::Release(removed);
}

void CChildList::RemoveAll() {
    m_Index = m_CachedIndex = -1;
    m_pCachedNode = nullptr;
    m_pContainer->m_ChildCount = 0;
    while (CJavaProxy* child = m_pContainer->FirstChild()) {
        child->m_Owner = nullptr;
        child->Detach();
        CJavaProxy::Release(child);
    }
}

CChildObject::CChildObject(CJavaProxy* object)
    : CChildContainer(&LObject_::Prototype(), &LObject_::Prototype()), m_pObject(object) {
    m_Index = object->IsValid() ? 0 : -1;
}

void CChildObject::MoveTo(int index) {
    if (index == 0 && m_pObject->IsValid())
        m_Index = 0;
    else if (index == -1 || index == 1 || index == 0)
        m_Index = -1;
    else
        OutOfBounds();
}

void CChildObject::Find(const CJavaProxy* object) {
    m_Index = object == m_pObject && m_pObject->IsValid() ? 0 : -1;
}

void CChildObject::Next() {
    MoveTo(m_Index == -1 ? 0 : m_Index + 1);
}

void CChildObject::Prev() {
    MoveTo(m_Index == -1 ? GetCount() - 1 : m_Index - 1);
}

const LObject& CChildObject::Current() const {
    if (m_Index == -1)
        OutOfBounds();
    return AsHandle(m_pObject);
}

void CChildObject::Insert(CJavaProxy*) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_NOT_SUPPORTED, "CChildObject::Insert(%s)", m_pObject->GetJavaClassName());
}

void CChildObject::Remove() {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_NOT_SUPPORTED, "CChildObject::Remove()%s", m_pObject->GetJavaClassName());
}

void CChildObject::RemoveAll() {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_NOT_SUPPORTED, "CChildObject::RemoveAll()%s", m_pObject->GetJavaClassName());
}

CChildVect::CChildVect(CJavaProxy* builder, CJavaProxy* array, std::vector<CJavaProxy*>& elements)
    : CChildContainer(builder, array), m_Elements(elements) {
    TLX::Threading::CThrowState ts;
    if (!builder->IsValid() || !array->IsValid())
        TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
    if (!m_Elements.empty())
        m_Index = m_CachedIndex = 0;
}

void CChildVect::MoveTo(int index) {
    int size = GetCount();
    if (index == -1 || index == size) {
        m_Index = -1;
        return;
    }
    if (index > size || index < -1)
        OutOfBounds();
    m_Index = m_CachedIndex = index;
}

void CChildVect::Find(const CJavaProxy* object) {
    int size = GetCount();
    if (size == 0 || !object->IsValid()) {
        m_Index = -1;
        return;
    }
    int start = m_CachedIndex < 0 ? 0 : m_CachedIndex;
    if (start > 0 && m_Elements[static_cast<size_t>(start - 1)] == object) {
        m_Index = m_CachedIndex = start - 1;
        return;
    }
    for (int step = 0; step < size; ++step) {
        int at = (start + step) % size;
        if (m_Elements[static_cast<size_t>(at)] == object) {
            m_Index = m_CachedIndex = at;
            return;
        }
    }
    m_Index = -1;
}

void CChildVect::Next() {
    int size = GetCount();
    if (size == 0)
        return;
    m_Index = m_Index == -1 ? 0 : (m_Index == size - 1 ? -1 : m_Index + 1);
    if (m_Index != -1)
        m_CachedIndex = m_Index;
}

void CChildVect::Prev() {
    int size = GetCount();
    if (size == 0)
        return;
    m_Index = m_Index == -1 ? size - 1 : m_Index - 1;
    if (m_Index != -1)
        m_CachedIndex = m_Index;
}

const LObject& CChildVect::Current() const {
    if (m_Index == -1)
        OutOfBounds();
    return AsHandle(m_Elements[static_cast<size_t>(m_Index)]);
}

void CChildVect::Insert(CJavaProxy* proxy) {
    CheckInsertable(proxy);
    if (m_Elements.size() == m_Elements.capacity())
        m_Elements.reserve(m_Elements.size() + 32);
    if (m_Index == -1) {
        m_Elements.push_back(proxy);
    } else {
        m_Elements.insert(m_Elements.begin() + m_Index, proxy);
        ++m_Index;
        ++m_CachedIndex;
    }
    proxy->m_Owner = m_pContainer;
    proxy->AddRef();
}

void CChildVect::Remove() {
    if (m_Index == -1)
        OutOfBounds();
    CJavaProxy* removed = m_Elements[static_cast<size_t>(m_Index)];
    m_Elements.erase(m_Elements.begin() + m_Index);
    removed->m_Owner = nullptr;
    if (m_Index >= GetCount())
        m_Index = m_CachedIndex = -1;
    CJavaProxy::Release(removed);
}

void CChildVect::RemoveAll() {
    m_Index = m_CachedIndex = -1;
    std::vector<CJavaProxy*> elements;
    elements.swap(m_Elements);
    for (CJavaProxy* element : elements) {
        element->m_Owner = nullptr;
        CJavaProxy::Release(element);
    }
}

} // namespace SJT::Internals
