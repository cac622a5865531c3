// The editor table of the tabs (RuiEditorTable.def): for an element record, the editor its tab
// creates. The table is sorted and checked once (SortEditorTable, at module start, or on the
// first look-up); after that it is only read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RUI {

// "Any value" in the first four fields of a row.
inline constexpr std::uint32_t EDITOR_ANY = 0x7FFFFFFF;

// The editor an entry creates; NONE: the element is never shown.
enum class EditorKind {
    NONE,
    FRAME,
    SEPARATOR,
    OBJECT_NAME,
    INTEGER_CONST,
    BEAM_CHART,
    TABLE,
    WIZ_RAID_LEVEL,
    WIZ_CACHE_SETTINGS,
    WIZ_LD_SIZE,
    WIZ_STRIPE_SIZE,
    ACTIVITY,
    STRING,
    CHOICE,
    RANGE,
    MULTI_STRING,
    AS_TEXT,
};

struct PROP_CREATE_INFO {
    std::uint32_t propertyId;
    std::uint32_t propertyType;
    std::uint32_t objectType;
    std::uint32_t tabKind;
    EditorKind creates;
};

// Sorts rows by property id, property type, object type and tab kind (ANY last in each) and checks
// that each change of a field comes after a row that is ANY in all later fields; a table that
// breaks the rule raises ERR_GENERAL. Returns the default entry: the first row whose property id
// is ANY (null when there is none).
const PROP_CREATE_INFO* OrderEditorTable(PROP_CREATE_INFO* rows, std::size_t count);

// Sorts and checks the module's table; later calls do nothing.
void SortEditorTable();

// The row of an element: its id, the type of its new property (EDITOR_ANY without one), the type
// of the object and the tab's kind. Never null.
const PROP_CREATE_INFO& FindEditorEntry(std::uint32_t propertyId, std::uint32_t propertyType,
                                        std::uint32_t objectType, std::uint32_t tabKind);

// As FindEditorEntry, in a table ordered by OrderEditorTable.
const PROP_CREATE_INFO& FindEditorEntryIn(const PROP_CREATE_INFO* rows, std::size_t count,
                                          const PROP_CREATE_INFO& defaultEntry,
                                          std::uint32_t propertyId, std::uint32_t propertyType,
                                          std::uint32_t objectType, std::uint32_t tabKind);

} // namespace RUI
