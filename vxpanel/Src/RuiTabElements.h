// The element records of a tab: one per group and one per element of its layout, placed on the
// tab's grid (rows, columns, widths), and the matching of an object's properties onto them at a
// refresh. The records are values in one vector per tab; the contexts they point to belong to the
// tab's context tree, never to the records.
#pragma once

#include "RuiEditorTable.h"
#include "RuiTabLayouts.h"

#include "SjtHandles.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace PI {
class CObject;
class CProperty;
} // namespace PI

namespace RUI {

class CContextJT2MPX;
class CMpx;

// A layout that breaks the frame rules (a frame inside a frame, an end without a start).
inline constexpr unsigned ERR_LAYOUT = 0x21100005;

// The element of a property that no group lists: it goes to the catch-all group.
inline constexpr std::uint32_t ELEMENT_DEFAULT = 29999;

struct TAB_ELEMENT {
    // Null for the record that stands for its group.
    const ELEMENT_DESC* element = nullptr;
    const GROUP_DESC* group = nullptr;
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t width = 0;
    CContextJT2MPX* component = nullptr;
    std::uint32_t propertyId = 0;
    std::uint64_t objectId = 0;
    // The property shown since the last refresh, and the one found by the refresh under way.
    const PI::CProperty* property = nullptr;
    const PI::CProperty* newProperty = nullptr;
    // Filled only by the wizards and dialogs that show constants and charts.
    std::int64_t constValue = 0;
    SJT::LArray chartData;
    std::uint8_t belowOne = 0;
    std::uint8_t unavailable = 0;
    std::uint32_t unitTextId = 0;
    const PROP_CREATE_INFO* editorEntry = nullptr;
};

// The refresh cursor of one tab refresh, handed down to its groups, frames and editors: the record
// under way, the end of the group's records, and the two copies of the object of the records at
// hand, cached so that a run of records of one object looks it up once.
struct TAB_CURSOR {
    TAB_ELEMENT* element = nullptr;
    TAB_ELEMENT* end = nullptr;
    // The cached object changed between its current and its new copy.
    bool changed = false;
    std::uint64_t cachedId = 0;
    PI::CObject* cachedCurrent = nullptr;
    PI::CObject* cachedNew = nullptr;
    CMpx* mpx = nullptr;
    std::uint64_t tabObjectId = 0;
    PI::CObject* tabCurrent = nullptr;
    PI::CObject* tabNew = nullptr;

    // Caches the copies of the object of a record (id 0 and the cached id change nothing): the
    // tab's own copies for its object, else the look-up's; an object the look-up does not find
    // clears the cache.
    void SwitchTo(std::uint64_t objectId);
};

// Builds the records of the groups: a group record (row = the group's index) followed by the
// records of its elements. Rows count from 0 per group and per frame; an element whose column lies
// left of the end of the one before it starts a new row, so two frames side by side share a row.
// Raises ERR_LAYOUT ("Gruppe[%d], Property[%d]") for a frame inside a frame or an end without one.
void BuildElements(const GROUP_DESC* groups, std::uint32_t groupCount, std::uint64_t objectId,
                   std::vector<TAB_ELEMENT>& elements);

// Matches the properties of the object found by a refresh onto the records: the first record of a
// property's id gets it as its new property. A property that no record names gets a record of its
// own in the last group (the catch-all), but only where the tab shows it: settable properties on
// settings tabs, the others on control tabs. True when records were appended (the tab then
// rebuilds its components). beforeAppend runs before each append, while the records have not
// moved yet: the tab deletes the components that point into them there.
bool MatchProperties(const PI::CObject& object, std::uint32_t tabKind,
                     std::vector<TAB_ELEMENT>& elements,
                     const std::function<void()>& beforeAppend = {});

// Looks up the record's editor entry: by its id, the type of its new property (any without one),
// the object's type and the tab's kind.
void FindEditorEntry(TAB_ELEMENT& record, std::int32_t objectType, std::uint32_t tabKind);

// Whether a record's editor is shown: it has an editor, stands for a property, has a width, and
// its new property is shown on this tab (not settable, for the elements shown only then).
bool IsRecordShown(const TAB_ELEMENT& record, bool propertyShownOnTab);

// Whether a tab of that kind shows a property: the GUI must be among its clients, and a settings
// tab shows only settable ones.
bool IsPropertyShownOnTab(const PI::CProperty& property, std::uint32_t tabKind);

} // namespace RUI
