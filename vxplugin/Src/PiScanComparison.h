// The comparison of the objects a plugin holds with those of a fresh scan, done once for every
// plugin. Objects are matched by the identity the plugin gives them (a serial, a WWN, a location:
// whatever of the family does not move), never by their place in the list. A fresh object matched
// to a held one keeps the held object's id; the plugin's hooks hear of each object added, removed
// and changed, and raise its events and write its rows there.
//
// Matching is one to one: among objects of the same identity, the first fresh one is matched to
// the first held one, the second to the second, and a fresh object left over is new. So two
// objects that report the same serial never end up under one id.
//
// A plugin's objects take their ids from its kept identities (PiKeptIdentities.h), by their
// stable keys, as a scan makes them; the comparison then matches them by id (ById), so that an
// object the plugin renamed, whose key moved with it, is the held one still. Identify gives each
// fresh object the held one's change count as it is made, for a scan that builds its objects with
// their links to each other; the comparison that follows matches alike and so finds the same pairs:
//
//     PI::CScanComparison match(m_Drives, PI::ById);
//     for (...) {
//         CDrive drive = ...;
//         drive.SetID(m_Identities.Id("disk", drive.m_SerialNumber));
//         match.Identify(drive);
//         ...
//     }
//     m_Identities.Keep();
//     PI::CScanComparison(m_Drives, PI::ById).Compare(drives, {.added = ..., .removed = ...});
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace PI {

// The order in which the hooks are called, each family's own since its events are in that order.
enum class ScanOrder {
    // The fresh objects in their order, each added or changed; then the held objects that are
    // gone, in their order.
    FreshThenGone,
    // The added objects, in the fresh order; then the held objects in their order, each gone or
    // changed.
    AddedThenHeld,
    // The held objects that are gone, in their order; then the fresh objects in their order, each
    // added or changed.
    GoneThenFresh,
};

template <class T>
struct CScanHooks {
    // A fresh object no held object has the identity of; it has a new id.
    std::function<void(T& fresh)> added{};
    // A held object and the fresh one of its identity, when they differ.
    std::function<void(T& held, T& fresh)> changed{};
    // A held object no fresh object has the identity of.
    std::function<void(T& held)> removed{};
    // Whether a held object and the fresh one of its identity differ; !(held == fresh) unless
    // given.
    std::function<bool(const T& held, const T& fresh)> differs{};
};

// The identity of a family whose objects each report their serial.
inline constexpr auto BySerial = [](const auto& object) -> const auto& {
    return object.m_SerialNumber;
};

// The identity of objects that took their ids from the plugin's kept identities.
inline constexpr auto ById = [](const auto& object) { return object.GetID(); };

// The first object of the list with the identity given, or null.
template <class List, class IdentityOf, class Identity>
auto FindByIdentity(List& objects, const IdentityOf& identityOf, const Identity& identity)
    -> decltype(&*std::begin(objects)) {
    for (auto& object : objects) {
        if (identityOf(object) == identity) {
            return &object;
        }
    }
    return nullptr;
}

template <class T, class IdentityOf>
class CScanComparison {
public:
    // With nothingHeld, Identify matches no object: for the first scan, which may fill the held
    // list itself.
    CScanComparison(std::vector<T>& held, IdentityOf identityOf, bool nothingHeld = false)
        : m_Held(held), m_IdentityOf(std::move(identityOf)),
          m_Taken(nothingHeld ? 0 : held.size(), false) {}

    // The held object of the fresh one's id, which its key gave it, or null; the fresh object
    // takes the held one's change count.
    T* Identify(T& fresh) {
        T* held = Take(fresh, m_Taken);
        if (held != nullptr) {
            fresh.SetChangeCount(held->GetChangeCount());
        }
        return held;
    }

    // Matches the fresh objects to the held ones, each keeping the id of its held object, and
    // calls the hooks in the order given. The held objects are left as they are, but for what the
    // hooks do to them; a hook may change a held object, but not add to the held list or take from
    // it while the comparison runs.
    void Compare(std::vector<T>& fresh, const CScanHooks<T>& hooks,
                 ScanOrder order = ScanOrder::FreshThenGone) const {
        std::vector<bool> taken(m_Held.size(), false);
        std::vector<T*> matched;
        // The fresh object of each held one, by its position in the fresh list.
        std::vector<std::size_t> freshOf(m_Held.size(), fresh.size());
        matched.reserve(fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            T* held = Take(fresh[i], taken);
            if (held != nullptr) {
                fresh[i].SetID(held->GetID());
                freshOf[static_cast<std::size_t>(held - m_Held.data())] = i;
            }
            matched.push_back(held);
        }
        const auto differ = [&hooks](const T& held, const T& now) {
            if (hooks.differs) {
                return hooks.differs(held, now);
            }
            return !(held == now);
        };
        const auto change = [&](T& held, T& now) {
            if (hooks.changed && differ(held, now)) {
                hooks.changed(held, now);
            }
        };
        const auto walkFresh = [&] {
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (matched[i] == nullptr) {
                    if (hooks.added) {
                        hooks.added(fresh[i]);
                    }
                } else if (order != ScanOrder::AddedThenHeld) {
                    change(*matched[i], fresh[i]);
                }
            }
        };
        const auto walkHeld = [&] {
            for (std::size_t j = 0; j < m_Held.size(); ++j) {
                if (!taken[j]) {
                    if (hooks.removed) {
                        hooks.removed(m_Held[j]);
                    }
                } else if (order == ScanOrder::AddedThenHeld) {
                    change(m_Held[j], fresh[freshOf[j]]);
                }
            }
        };
        if (order == ScanOrder::GoneThenFresh) {
            walkHeld();
            walkFresh();
        } else {
            walkFresh();
            walkHeld();
        }
    }

    // The held objects that no fresh object has the identity of, but that present (the plugin's
    // own look at the machine: the object's PCI function, its block device) says are still there,
    // in their order. A listing that leaves out what is still there is a partial answer of the
    // vendor layer, not those objects gone: the plugin fails its scan on it (LeftOutFailure), so
    // that its model stays as it is, every object keeps its id and address, and the failure is
    // told once.
    template <class Present>
    std::vector<const T*> LeftOut(const std::vector<T>& fresh, const Present& present) const {
        std::vector<bool> taken(m_Held.size(), false);
        for (const T& object : fresh) {
            Take(object, taken);
        }
        std::vector<const T*> left;
        for (std::size_t j = 0; j < m_Held.size(); ++j) {
            if (!taken[j] && present(m_Held[j])) {
                left.push_back(&m_Held[j]);
            }
        }
        return left;
    }

private:
    T* Take(const T& fresh, std::vector<bool>& taken) const {
        const auto identity = m_IdentityOf(fresh);
        // Objects the held list gained since the comparison was made are not held: a scan may
        // fill the held list itself, when nothing is held yet.
        for (std::size_t j = 0; j < taken.size() && j < m_Held.size(); ++j) {
            if (!taken[j] && m_IdentityOf(m_Held[j]) == identity) {
                taken[j] = true;
                return &m_Held[j];
            }
        }
        return nullptr;
    }

    std::vector<T>& m_Held;
    IdentityOf m_IdentityOf;
    std::vector<bool> m_Taken;
};

// The failure of a scan whose listing left out objects that are still there (LeftOut), each named
// by name, or empty when it left out none.
template <class T, class Name>
std::string LeftOutFailure(const std::vector<const T*>& left, const Name& name) {
    if (left.empty()) {
        return {};
    }
    std::string failure = "the listing left out ";
    for (std::size_t i = 0; i < left.size(); ++i) {
        failure += (i == 0 ? "" : ", ") + std::string(name(*left[i]));
    }
    return failure + (left.size() == 1 ? ", which is still there" : ", which are still there");
}

// The held list after a comparison, for a family that keeps its held objects in place rather than
// take the fresh list: the held objects still there, as the hooks left them, then the new ones in
// the order of the scan. The hooks gather the ids of the gone objects and the added objects.
template <class T>
void SettleHeld(std::vector<T>& held, const std::vector<std::uint64_t>& gone,
                const std::vector<T>& added) {
    std::erase_if(held, [&gone](const T& object) {
        return std::find(gone.begin(), gone.end(), object.GetID()) != gone.end();
    });
    held.insert(held.end(), added.begin(), added.end());
}

} // namespace PI
