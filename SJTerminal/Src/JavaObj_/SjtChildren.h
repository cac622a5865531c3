// Iteration states: positions over a proxy's child list (CChildList), over an array's elements
// (CChildVect) and over one member object (CChildObject). They are the only way children enter or
// leave a list: Insert links a child (the list's reference), Remove unlinks it and drops that
// reference. A state lives in the 64-byte buffer of a CIterator or on the stack; it holds no
// references, and it goes stale when its list is changed through another state.
#pragma once

#include "SjtProxy.h"

namespace SJT::Internals {

class CChildContainer {
public:
    CChildContainer(CJavaProxy* builder, CJavaProxy* container)
        : m_pOwner(builder), m_pContainer(container) {}
    CChildContainer(const CChildContainer&) = delete;
    CChildContainer& operator=(const CChildContainer&) = delete;
    virtual ~CChildContainer() = default;

    // The index, -1 at the end position.
    virtual int GetIndex() const { return m_Index; }
    virtual bool IsValid() const { return m_Index != -1; }
    // One step forward (past the last element: the end; from the end: the first element).
    virtual void Next() = 0;
    // One step back (before the first: the end; from the end: the last element).
    virtual void Prev() = 0;
    virtual int GetCount() const = 0;
    // The element at the position as a handle without a reference of its own; "Index out of
    // bounds" at the end.
    virtual const LObject& Current() const = 0;
    // Moves to object (the end when it is none of the elements).
    virtual void Find(const CJavaProxy* object) = 0;
    // Moves to index (-1 and the count: the end).
    virtual void MoveTo(int index) = 0;
    // Inserts proxy before the current element, or at the end; the state stays on its element.
    virtual void Insert(CJavaProxy* proxy) = 0;
    // Removes the current element and moves to the next one.
    virtual void Remove() = 0;
    virtual void RemoveAll() = 0;

    // The object that built the state, and the object whose elements it walks.
    CJavaProxy* m_pOwner;
    CJavaProxy* m_pContainer;
    int m_Index = -1;
};

class CChildList : public CChildContainer {
public:
    // Both objects must be valid (message 19).
    CChildList(CJavaProxy* builder, CJavaProxy* container);

    void Next() override;
    void Prev() override;
    int GetCount() const override { return m_pContainer->m_ChildCount; }
    const LObject& Current() const override;
    void Find(const CJavaProxy* object) override;
    void MoveTo(int index) override;
    void Insert(CJavaProxy* proxy) override;
    void Remove() override;
    void RemoveAll() override;

private:
    int m_CachedIndex = -1;
    CJavaProxy* m_pCachedNode = nullptr;
};

class CChildObject : public CChildContainer {
public:
    explicit CChildObject(CJavaProxy* object);

    void Next() override;
    void Prev() override;
    int GetCount() const override { return m_pObject->IsValid() ? 1 : 0; }
    const LObject& Current() const override;
    void Find(const CJavaProxy* object) override;
    void MoveTo(int index) override;
    // A single member cannot be changed through a state: message 33.
    void Insert(CJavaProxy* proxy) override;
    void Remove() override;
    void RemoveAll() override;

private:
    CJavaProxy* m_pObject;
};

class CChildVect : public CChildContainer {
public:
    CChildVect(CJavaProxy* builder, CJavaProxy* array, std::vector<CJavaProxy*>& elements);

    void Next() override;
    void Prev() override;
    int GetCount() const override { return static_cast<int>(m_Elements.size()); }
    const LObject& Current() const override;
    void Find(const CJavaProxy* object) override;
    void MoveTo(int index) override;
    void Insert(CJavaProxy* proxy) override;
    void Remove() override;
    void RemoveAll() override;

private:
    int m_CachedIndex = -1;
    std::vector<CJavaProxy*>& m_Elements;
};

static_assert(sizeof(CChildList) <= sizeof(CIterator::BUFFER));
static_assert(sizeof(CChildObject) <= sizeof(CIterator::BUFFER));
static_assert(sizeof(CChildVect) <= sizeof(CIterator::BUFFER));

// An iteration state on the stack: over the children of container, built by builder.
class CPosition {
public:
    CPosition(CJavaProxy* container, CJavaProxy* builder)
        : m_pState(&container->GetChildren(m_Buffer, builder)) {}
    explicit CPosition(CJavaProxy* container) : CPosition(container, container) {}
    CPosition(const CPosition&) = delete;
    CPosition& operator=(const CPosition&) = delete;
    ~CPosition() { m_pState->~CChildContainer(); }
    CChildContainer* operator->() const { return m_pState; }
    CChildContainer& operator*() const { return *m_pState; }

private:
    CIterator::BUFFER m_Buffer;
    CChildContainer* m_pState;
};

// A handle's view of a proxy pointer held in a list (no reference of its own).
inline const LObject& AsHandle(CJavaProxy* const& proxy) {
    static_assert(sizeof(LObject) == sizeof(CJavaProxy*));
    return reinterpret_cast<const LObject&>(proxy);
}

} // namespace SJT::Internals
