// The editor table, its order and its look-up.
#include "RuiEditorTable.h"
#include "RuiModule.h"

#include "RuiMpx.h"
#include "RuiTabLayouts.h"

#include "PiIds.h"
#include "TlxThreadCB.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace RUI {

namespace {

using TLX::Threading::CThrowState;

constexpr std::uint32_t ANY = EDITOR_ANY;

PROP_CREATE_INFO g_Table[] = {
#define RUI_EDITOR(id, type, objectType, kind, editor)                                             \
    {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(type),                             \
     static_cast<std::uint32_t>(objectType), static_cast<std::uint32_t>(kind),                     \
     EditorKind::editor},
#include "RuiEditorTable.def"
#undef RUI_EDITOR
};

static_assert(std::size(g_Table) == 73);

auto Key(const PROP_CREATE_INFO& row) {
    return std::tie(row.propertyId, row.propertyType, row.objectType, row.tabKind);
}

struct SortedTable {
    const PROP_CREATE_INFO* defaultEntry;
    SortedTable() : defaultEntry(OrderEditorTable(g_Table, std::size(g_Table))) {}
};

const SortedTable& Sorted() {
    static const SortedTable sorted;
    return sorted;
}

} // namespace

const PROP_CREATE_INFO* OrderEditorTable(PROP_CREATE_INFO* rows, std::size_t count) {
    CThrowState ts;
    // ANY is the largest 31-bit value, so the plain order of the numbers puts it last.
    std::stable_sort(rows, rows + count, [](const PROP_CREATE_INFO& a, const PROP_CREATE_INFO& b) {
        return Key(a) < Key(b);
    });
    try {
        for (std::size_t i = 1; i < count; ++i) {
            const PROP_CREATE_INFO& before = rows[i - 1];
            const PROP_CREATE_INFO& row = rows[i];
            bool broken = false;
            if (row.propertyId != before.propertyId)
                broken =
                    before.propertyType != ANY || before.objectType != ANY || before.tabKind != ANY;
            else if (row.propertyType != before.propertyType)
                broken = before.objectType != ANY || before.tabKind != ANY;
            else if (row.objectType != before.objectType)
                broken = before.tabKind != ANY;
            if (broken)
                TLX_RAISE(ts, ERR_GENERAL, "Fehler in der PROP_CREATE_INFO-Tabelle!\n");
        }
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].propertyId == ANY)
            return &rows[i];
    }
    return nullptr;
}

void SortEditorTable() {
    Sorted();
}

const PROP_CREATE_INFO& FindEditorEntryIn(const PROP_CREATE_INFO* rows, std::size_t count,
                                          const PROP_CREATE_INFO& defaultEntry,
                                          std::uint32_t propertyId, std::uint32_t propertyType,
                                          std::uint32_t objectType, std::uint32_t tabKind) {
    const PROP_CREATE_INFO* end = rows + count;
    const PROP_CREATE_INFO* row =
        std::lower_bound(rows, end, propertyId, [](const PROP_CREATE_INFO& r, std::uint32_t id) {
            return r.propertyId < id;
        });
    if (row == end || row->propertyId != propertyId)
        row = &defaultEntry;
    // The order guarantees that each narrowing stops on a row of the id it started with: the last
    // row of every id, type and object type takes any value of the fields after it.
    while (row->propertyType != ANY && row->propertyType != propertyType)
        ++row;
    while (row->objectType != ANY && row->objectType != objectType)
        ++row;
    while (row->tabKind != ANY && row->tabKind != tabKind)
        ++row;
    return *row;
}

const PROP_CREATE_INFO& FindEditorEntry(std::uint32_t propertyId, std::uint32_t propertyType,
                                        std::uint32_t objectType, std::uint32_t tabKind) {
    const SortedTable& sorted = Sorted();
    return FindEditorEntryIn(g_Table, std::size(g_Table), *sorted.defaultEntry, propertyId,
                             propertyType, objectType, tabKind);
}

} // namespace RUI
