// The core's current objects (gEcb.m_CurrentObjects): the objects of all plugins in one list, held
// as an immutable list of immutable objects. A reader takes the list by pointer under
// m_CurrentObjectsLock (Share) and reads it after it has left the lock, however long it takes,
// while the core publishes the next one; a change builds a new list that shares every object it
// did not change with the one before, so that a change costs what it touches and a reader's list
// never moves under it.
#pragma once

#include "PluginInterface.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace MPX {

class CCurrentObjects {
public:
    using Entry = std::shared_ptr<const PI::CObject>;
    using List = std::vector<Entry>;
    // A published list: neither it nor its objects change any more.
    using Shared = std::shared_ptr<const List>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PI::CObject;
        using difference_type = std::ptrdiff_t;
        using pointer = const PI::CObject*;
        using reference = const PI::CObject&;

        const_iterator() = default;
        explicit const_iterator(List::const_iterator at) : m_At(at) {}
        reference operator*() const { return **m_At; }
        pointer operator->() const { return m_At->get(); }
        reference operator[](difference_type n) const { return *m_At[n]; }
        const_iterator& operator++() {
            ++m_At;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_At++); }
        const_iterator& operator--() {
            --m_At;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_At--); }
        const_iterator& operator+=(difference_type n) {
            m_At += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_At -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_At - b.m_At;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_At == b.m_At;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_At <=> b.m_At;
        }

    private:
        List::const_iterator m_At;
    };

    CCurrentObjects();
    // A list of these objects, each made anew the way Add makes it (tests set the list so).
    CCurrentObjects& operator=(const std::vector<PI::CObject>& objects);

    const_iterator begin() const { return const_iterator(m_List->begin()); }
    const_iterator end() const { return const_iterator(m_List->end()); }
    std::size_t size() const { return m_List->size(); }
    bool empty() const { return m_List->empty(); }
    const PI::CObject& operator[](std::size_t index) const { return *(*m_List)[index]; }
    const PI::CObject& front() const { return *m_List->front(); }
    const PI::CObject& back() const { return *m_List->back(); }
    void clear();

    // A copy of every object (tests compare it whole).
    std::vector<PI::CObject> Copy() const;
    // The list as it stands now, for reading outside m_CurrentObjectsLock: it stays as it is
    // whatever the core publishes after.
    Shared Share() const { return m_List; }

    // Publishing. The caller holds m_CurrentObjectsLock.
    // Begins a new list; Add appends an object as the current list shows it (a logical drive
    // with the partitions property it offers), sharing the entry of the current list at the same
    // place (or the next places) when that shows the object unchanged, and Publish makes the new
    // list the current one. The number of objects copied since Begin (the others are shared).
    // Add takes the objects of the plugin holders, whose properties and operations change only
    // with their change count: an entry of the same count and links is taken as unchanged.
    void Begin(std::size_t expected);
    void Add(const PI::CObject& object);
    // The same for a held object that is immutable already (CHeldObjects): the new list shares
    // it unless it must show a property the holder's object lacks.
    void Add(const Entry& object);
    std::size_t Publish();
    // The object at that index becomes this one: the list is made anew around it, every other
    // object stays shared.
    void Replace(std::size_t index, PI::CObject object);
    // The same for an object of the list, given by reference (which is left dangling).
    void Replace(const PI::CObject& current, PI::CObject object);
    // The object at that index becomes this immutable one, shared unless it must show a property
    // it lacks.
    void Replace(std::size_t index, const Entry& object);
    // The index of the object with that id, or size().
    std::size_t IndexOf(std::uint64_t id) const;

private:
    // The index of the current list's entry for the object of that id, looked for from the place
    // the last Add reached, or the list's size.
    std::size_t Match(std::uint64_t id);
    // The entry a list shows for that immutable object.
    static Entry ShownEntry(const Entry& object);

    Shared m_List;
    // The list Begin started: built aside, the current one stays readable meanwhile.
    List m_Next;
    std::size_t m_Scan = 0;
    std::size_t m_Copied = 0;
};

// A plugin holder's objects (CPlugin::m_Objects) in ascending order of id, each immutable, so that
// the current objects share them instead of copying them. Nothing changes an object in place: a
// change makes a copy that takes the object's place in the holder (Change), and a list a reader
// holds keeps the object it shows. The caller holds gEcb.m_PluginsLock, as for every use of a
// holder.
class CHeldObjects {
public:
    using Entry = CCurrentObjects::Entry;
    using List = CCurrentObjects::List;
    using const_iterator = CCurrentObjects::const_iterator;

    CHeldObjects() = default;
    explicit CHeldObjects(List objects) : m_List(std::move(objects)) {}
    // Each object made anew (tests set the holder so).
    CHeldObjects& operator=(const std::vector<PI::CObject>& objects);

    const_iterator begin() const { return const_iterator(m_List.begin()); }
    const_iterator end() const { return const_iterator(m_List.end()); }
    std::size_t size() const { return m_List.size(); }
    bool empty() const { return m_List.empty(); }
    const PI::CObject& operator[](std::size_t index) const { return *m_List[index]; }
    // The object at that index as the current objects share it.
    const Entry& Share(std::size_t index) const { return m_List[index]; }
    void clear() { m_List.clear(); }
    void push_back(PI::CObject object);
    void Erase(std::size_t index);

    // The object at that index is replaced by a copy of it, which the caller changes: the
    // reference stays valid until the holder's objects are published or changed again, and no
    // list shares the copy before. Always a copy: whether a list still holds the object cannot be
    // told from the count of its holders without an ordering against a reader that has just let
    // its list go. (Inline: the tests that reach the core through its loaded module change the
    // holders' objects too.)
    PI::CObject& Change(std::size_t index) {
        auto copy = std::make_shared<PI::CObject>(*m_List[index]);
        PI::CObject& changed = *copy;
        m_List[index] = std::move(copy);
        return changed;
    }

private:
    List m_List;
};

// The object of that id in a published list, or null.
const PI::CObject* FindInList(const CCurrentObjects::List& objects, std::uint64_t id);

} // namespace MPX
