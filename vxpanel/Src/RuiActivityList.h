// The list of running activities that the activities tab shows: entries in group order (all
// entries of one group key adjacent, the group's own entry first), filled by the tree contexts and
// arranged by the tab into one group box per key. The object and property pointers are borrowed
// from the session's topology and valid only during a refresh.
#pragma once

#include "RuiTabElements.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace PI {
class CObject;
class CProperty;
} // namespace PI

namespace RUI {

// The group of a shown activity group: it stands where a layout's group would, so its records
// point to its group description.
struct ACTIVITY_DATA {
    GROUP_DESC group = {0, 0, nullptr};
    std::vector<TAB_ELEMENT> records;
};

struct ACTIVITY_ENTRY {
    std::uint64_t groupKey = 0;
    std::uint64_t objectId = 0;
    // Only the first entry of a shown group owns data.
    std::unique_ptr<ACTIVITY_DATA> data;
    PI::CObject* current = nullptr;
    const PI::CProperty* currentActivity = nullptr;
    PI::CObject* newest = nullptr;
    // None marks an entry without a valid activity.
    const PI::CProperty* newestActivity = nullptr;
};

struct ACTIVITY_LIST {
    static constexpr std::uint32_t MAGIC = 0xCAFEFEED;
    // The collection adds at most this many entries.
    static constexpr std::size_t MAX_ENTRIES = 64;
    // The title of the group of the tab's own object: "Overview".
    static constexpr std::uint32_t OVERVIEW = 35666;

    std::uint32_t magic = MAGIC;
    std::vector<ACTIVITY_ENTRY> entries;
    std::size_t refreshCursor = 0;
    std::size_t refreshEnd = 0;
    std::uint64_t currentGroupKey = 0;

    // The end of the group that starts at index first (the first entry with another key).
    std::size_t GroupEnd(std::size_t first) const;
    // Erases the run of entries that share the key of the entry at index; the refresh end becomes
    // the new end. Returns the index of the entry that followed the run.
    std::size_t EraseGroup(std::size_t index);
};

// The activity codes a PROP_ACTIVITY property holds: the selected values of a multiple choice,
// none for a text, else its single value.
std::vector<int> ActivityCodes(const PI::CProperty& activity);

// True when both hold the same activities (lists compared for multiple choices, single values
// otherwise): the activity editor then keeps its boxes.
bool SameActivities(const PI::CProperty& shown, const PI::CProperty& fresh);

struct PROGRESS {
    int newest = 0;
    int current = 0;
};

// The progress of an activity in the newest copy of its object and in the current one (the newest
// again when there is no valid current copy); false when the code has no progress property or the
// newest copy lacks it. A current copy without it raises its missing-property error.
bool GetProgress(const PI::CObject& newest, const PI::CObject* current, int code,
                 PROGRESS& progress);

// Builds the data and the element records of the group of entries [first, end): the group's own
// record, then for every further entry a separator, the object's name, its activity and the
// separator's end, one row below the other; the editors are looked up for the given object type
// and tab kind. The data goes to the group's first entry (replacing any it had).
ACTIVITY_DATA& BuildActivityGroup(ACTIVITY_LIST& list, std::size_t first, std::size_t end,
                                  std::uint64_t tabObjectId, std::int32_t objectType,
                                  std::uint32_t tabKind);

} // namespace RUI
