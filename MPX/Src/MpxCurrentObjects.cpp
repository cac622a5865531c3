#include "MpxCurrentObjects.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace MPX {

namespace {

// Filled in when a client asks for the partitions of the drive. It holds no value until then,
// which the command line cannot show; it lists the partitions it reads itself, so the
// placeholder is not offered to it.
const PI::CProperty& PartitionsPlaceholder() {
    static const PI::CProperty placeholder = [] {
        PI::CProperty partitions(PI::PROP_PARTITIONS, true);
        partitions.SetSupportedClients(partitions.GetSupportedClients() & ~PI::CLIENT_COMMAND_LINE);
        return partitions;
    }();
    return placeholder;
}

bool OffersPartitions(const PI::CObject& object) {
    return object.GetType() != PI::OBJ_LOGICAL_DRIVE ||
           object.FindProperty(PI::PROP_PARTITIONS) != nullptr;
}

// The object as the current objects show it.
PI::CObject Shown(PI::CObject object) {
    if (!OffersPartitions(object)) {
        object.GetProperties().push_back(PartitionsPlaceholder());
    }
    return object;
}

// Whether the published object is what Shown makes of a plugin holder's object. A holder's
// object takes other properties and operations only with another change count (CPlugin::Update
// takes a plugin's only then, and a change the core makes raises it), so its links, its lock and
// its count tell it without comparing the rest.
bool ShowsUnchanged(const PI::CObject& published, const PI::CObject& object) {
    return published.GetID() == object.GetID() && published.GetType() == object.GetType() &&
           published.GetChangeCount() == object.GetChangeCount() &&
           published.GetLocked() == object.GetLocked() &&
           published.GetParents() == object.GetParents() &&
           published.GetChildren() == object.GetChildren();
}

} // namespace

CCurrentObjects::CCurrentObjects() : m_List(std::make_shared<const List>()) {}

CCurrentObjects& CCurrentObjects::operator=(const std::vector<PI::CObject>& objects) {
    // Objects of no holder: every one is made anew.
    clear();
    Begin(objects.size());
    for (const PI::CObject& object : objects) {
        Add(object);
    }
    Publish();
    return *this;
}

std::vector<PI::CObject> CCurrentObjects::Copy() const {
    std::vector<PI::CObject> objects;
    objects.reserve(size());
    for (const Entry& object : *m_List) {
        objects.push_back(*object);
    }
    return objects;
}

void CCurrentObjects::clear() {
    m_List = std::make_shared<const List>();
    m_Next.clear();
}

void CCurrentObjects::Begin(std::size_t expected) {
    m_Next.clear();
    m_Next.reserve(expected);
    m_Scan = 0;
    m_Copied = 0;
}

std::size_t CCurrentObjects::Match(std::uint64_t id) {
    const List& current = *m_List;
    // The objects come in the order of the current list, with some added or gone: the entry at
    // the place reached, or one of the next few, is the object's when the current list has it.
    constexpr std::size_t LOOK_AHEAD = 8;
    std::size_t at = current.size();
    for (std::size_t k = m_Scan; k < current.size() && k < m_Scan + LOOK_AHEAD; ++k) {
        if (current[k]->GetID() == id) {
            at = k;
            break;
        }
    }
    if (at == current.size() && m_Scan + LOOK_AHEAD < current.size()) {
        // More gone at once (an adapter with its drives): the rest is found by its id.
        const auto found =
            std::find_if(current.begin() + static_cast<std::ptrdiff_t>(m_Scan), current.end(),
                         [&](const Entry& e) { return e->GetID() == id; });
        if (found != current.end()) {
            at = static_cast<std::size_t>(found - current.begin());
        }
    }
    if (at != current.size()) {
        m_Scan = at + 1;
    }
    return at;
}

void CCurrentObjects::Add(const PI::CObject& object) {
    const List& current = *m_List;
    const std::size_t at = Match(object.GetID());
    if (at != current.size() && ShowsUnchanged(*current[at], object)) {
        m_Next.push_back(current[at]);
        return;
    }
    m_Next.push_back(std::make_shared<const PI::CObject>(Shown(object)));
    ++m_Copied;
}

CCurrentObjects::Entry CCurrentObjects::ShownEntry(const Entry& object) {
    return OffersPartitions(*object) ? object : std::make_shared<const PI::CObject>(Shown(*object));
}

void CCurrentObjects::Add(const Entry& object) {
    const List& current = *m_List;
    const std::size_t at = Match(object->GetID());
    if (at != current.size() && (current[at] == object || ShowsUnchanged(*current[at], *object))) {
        m_Next.push_back(current[at]);
        return;
    }
    m_Next.push_back(ShownEntry(object));
    if (m_Next.back() != object) {
        ++m_Copied;
    }
}

std::size_t CCurrentObjects::Publish() {
    m_List = std::make_shared<const List>(std::move(m_Next));
    m_Next = List();
    return m_Copied;
}

void CCurrentObjects::Replace(std::size_t index, PI::CObject object) {
    Entry entry = std::make_shared<const PI::CObject>(Shown(std::move(object)));
    // Always a new list, never a change in place: a reader that has just let its copy of the
    // list go did so with no ordering against this thread (a count of the holders tells nothing
    // of what they still read), and the list costs one pointer per object to copy.
    auto next = std::make_shared<List>(*m_List);
    (*next)[index] = std::move(entry);
    m_List = std::move(next);
}

void CCurrentObjects::Replace(std::size_t index, const Entry& object) {
    auto next = std::make_shared<List>(*m_List);
    (*next)[index] = ShownEntry(object);
    m_List = std::move(next);
}

void CCurrentObjects::Replace(const PI::CObject& current, PI::CObject object) {
    std::size_t at = IndexOf(current.GetID());
    if (at == size() || &(*this)[at] != &current) {
        // Another object of the same id comes first: the one given is found by its place.
        const auto found = std::find_if(m_List->begin(), m_List->end(),
                                        [&](const Entry& e) { return e.get() == &current; });
        at = static_cast<std::size_t>(found - m_List->begin());
    }
    if (at != size()) {
        Replace(at, std::move(object));
    }
}

namespace {

// The list holds each plugin's objects in turn, each plugin's in ascending order of ids, and a
// plugin of a lower module number may come after another: a search by halves finds the objects of
// one plugin alone, or of plugins that came in order, and the others are looked for one by one.
CCurrentObjects::List::const_iterator Search(const CCurrentObjects::List& list, std::uint64_t id) {
    const auto found = std::lower_bound(
        list.begin(), list.end(), id,
        [](const CCurrentObjects::Entry& e, std::uint64_t v) { return e->GetID() < v; });
    if (found != list.end() && (*found)->GetID() == id) {
        return found;
    }
    return std::find_if(list.begin(), list.end(),
                        [&](const CCurrentObjects::Entry& e) { return e->GetID() == id; });
}

} // namespace

std::size_t CCurrentObjects::IndexOf(std::uint64_t id) const {
    return static_cast<std::size_t>(Search(*m_List, id) - m_List->begin());
}

CHeldObjects& CHeldObjects::operator=(const std::vector<PI::CObject>& objects) {
    List made;
    made.reserve(objects.size());
    for (const PI::CObject& object : objects) {
        made.push_back(std::make_shared<const PI::CObject>(object));
    }
    m_List = std::move(made);
    return *this;
}

void CHeldObjects::push_back(PI::CObject object) {
    m_List.push_back(std::make_shared<const PI::CObject>(std::move(object)));
}

void CHeldObjects::Erase(std::size_t index) {
    m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(index));
}

const PI::CObject* FindInList(const CCurrentObjects::List& objects, std::uint64_t id) {
    const auto found = Search(objects, id);
    return found != objects.end() ? found->get() : nullptr;
}

} // namespace MPX
