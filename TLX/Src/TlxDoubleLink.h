// Intrusive circular doubly linked lists. An element carries its own links (it derives from
// TDoubleLinkedObject<T>), so linking and unlinking never allocate; the thread pool keeps its
// threads and jobs in them and the wait machinery its waiters.
//
// The head is the list's sentinel. Start() is the first element and Next() the following one; both
// give End() (null) at the sentinel, so the elements are walked with
//     for (T* p = head.Start(); p != head.End(); p = p->Next())
// The head and every element share one link layout; a flag tells the head apart, because an
// element may be of a class with virtual functions, where the links do not sit at its start.
#pragma once

namespace TLX::Misc {

template <class T>
class TDoubleLinkedObject;

template <class T>
class TDoubleLinkHead {
public:
    TDoubleLinkHead() : m_pNext(this), m_pPrev(this) {}
    TDoubleLinkHead(const TDoubleLinkHead&) = default;
    TDoubleLinkHead& operator=(const TDoubleLinkHead&) = default;

    T* Start() const { return Element(m_pNext); }
    T* Last() const { return Element(m_pPrev); }
    T* End() const { return nullptr; }
    bool IsEmpty() const { return m_pNext == this; }

    // Appends element at the tail.
    void Add(T* element) {
        TDoubleLinkHead* node = static_cast<TDoubleLinkedObject<T>*>(element);
        node->m_pNext = this;
        node->m_pPrev = m_pPrev;
        m_pPrev->m_pNext = node;
        m_pPrev = node;
    }

    // Inserts element at the head.
    void AddFront(T* element) { LinkAfter(this, element); }

protected:
    friend class TDoubleLinkedObject<T>;

    explicit TDoubleLinkHead(bool isHead) : m_pNext(this), m_pPrev(this), m_bHead(isHead) {}

    // Links element between node and node's successor.
    static void LinkAfter(TDoubleLinkHead* node, T* element) {
        TDoubleLinkHead* inserted = static_cast<TDoubleLinkedObject<T>*>(element);
        inserted->m_pPrev = node;
        inserted->m_pNext = node->m_pNext;
        node->m_pNext->m_pPrev = inserted;
        node->m_pNext = inserted;
    }

    static T* Element(TDoubleLinkHead* node) {
        return node->m_bHead ? nullptr
                             : static_cast<T*>(static_cast<TDoubleLinkedObject<T>*>(node));
    }

    // For the head: first and last element; for an element: next and previous.
    TDoubleLinkHead* m_pNext;
    TDoubleLinkHead* m_pPrev;
    bool m_bHead = true;
};

template <class T>
class TDoubleLinkedObject : public TDoubleLinkHead<T> {
public:
    // A new element points at itself: it is in no list.
    TDoubleLinkedObject() : TDoubleLinkHead<T>(false) {}
    TDoubleLinkedObject(const TDoubleLinkedObject&) = default;
    TDoubleLinkedObject& operator=(const TDoubleLinkedObject&) = default;

    T* Next() const { return this->Element(this->m_pNext); }
    T* Prev() const { return this->Element(this->m_pPrev); }
    bool IsLinked() const { return this->m_pNext && this->m_pNext != this; }

    // Links element (which is in no list) in front of this one.
    void LinkBefore(T* element) { this->LinkAfter(this->m_pPrev, element); }

    // Splices the element out and returns its successor (End() after the last). An element whose
    // next link is null gives null, one that is in no list gives itself; neither is changed. The
    // element's own links keep their old values.
    T* Unlink() {
        if (!this->m_pNext)
            return nullptr;
        if (this->m_pNext == this)
            return static_cast<T*>(this);
        TDoubleLinkHead<T>* next = this->m_pNext;
        this->m_pPrev->m_pNext = next;
        next->m_pPrev = this->m_pPrev;
        return this->Element(next);
    }

    // Splices the element out and points its links back at itself, so that it counts as unlinked.
    void Detach() {
        if (IsLinked())
            Unlink();
        this->m_pNext = this->m_pPrev = this;
    }
};

} // namespace TLX::Misc
