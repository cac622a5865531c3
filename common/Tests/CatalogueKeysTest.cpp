// Cross-checks the name tables against the keys of the built-in message catalogue. Both are
// transcribed lists of the same codes: a catalogue key is normally its group's prefix followed by
// the code's name, so a slip in either list shows up here. The few codes whose key really differs,
// or that have a name but no catalogue row, are listed below, each as the lists hold it.
#include "ErrorCodeNameMap.h"
#include "EventNameMap.h"
#include "OperationNameMap.h"
#include "PropertyValueNameMap.h"
#include "RuiTagNameMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace {

struct CatalogueRow {
    std::uint32_t id;
    const char* key;
    const char* text;
};

#define NLS_ROW(id, key, text) {id, key, text},
const CatalogueRow kCatalogue[] = {
#include "Nls/NlsConfirmations.inc"
#include "Nls/NlsErrors.inc"
#include "Nls/NlsEvents.inc"
#include "Nls/NlsFamilyEvents.inc"
#include "Nls/NlsObjects.inc"
#include "Nls/NlsOperations.inc"
#include "Nls/NlsProperties.inc"
#include "Nls/NlsUserInterface.inc"
#include "Nls/NlsValues.inc"
};
#undef NLS_ROW

// The keys of the catalogue rows of one id (two rows share 2147483647).
std::multimap<std::uint32_t, std::string_view> KeysById() {
    std::multimap<std::uint32_t, std::string_view> keys;
    for (const CatalogueRow& row : kCatalogue) {
        keys.emplace(row.id, row.key);
    }
    return keys;
}

bool HasKey(const std::multimap<std::uint32_t, std::string_view>& keys, std::int32_t code,
            std::string_view key) {
    auto [first, last] = keys.equal_range(static_cast<std::uint32_t>(code));
    for (auto it = first; it != last; ++it) {
        if (it->second == key) {
            return true;
        }
    }
    return false;
}

struct TableCheck {
    std::string_view table;
    std::span<const NameTables::Entry> entries;
    std::string (*keyOf)(std::int32_t code, std::string_view name);
    std::set<std::int32_t> withoutRow;
    std::map<std::int32_t, std::string_view> otherKey;
};

std::string Prefixed(std::string_view prefix, std::string_view name) {
    return std::string(prefix) + std::string(name);
}

std::string ErrorKey(std::int32_t, std::string_view name) {
    return Prefixed("ERR_", name);
}
std::string OperationKey(std::int32_t, std::string_view name) {
    return Prefixed("OP_", name);
}
std::string ValueKey(std::int32_t, std::string_view name) {
    return Prefixed("VAL_", name);
}

// Some event names already carry the prefix; their key is the name itself.
std::string EventKey(std::int32_t, std::string_view name) {
    return name.starts_with("EVT_") ? std::string(name) : Prefixed("EVT_", name);
}

// The property ids and the user-interface tags share one table; the range decides the group.
std::string TagKey(std::int32_t code, std::string_view name) {
    if (code >= 35000 && code <= 35050) {
        return Prefixed("TITLE_", name);
    }
    if (code >= 35100 && code <= 35128) {
        return std::string(name);
    }
    if (code >= 35200 && code <= 35203) {
        return Prefixed("DLGTITLE_", name);
    }
    return Prefixed("PROP_", name);
}

template <const auto& Table>
std::span<const NameTables::Entry> EntriesOf() {
    return {Table.begin(), Table.end()};
}

std::set<std::int32_t> Range(std::int32_t first, std::int32_t last,
                             std::set<std::int32_t> more = {}) {
    for (std::int32_t code = first; code <= last; ++code) {
        more.insert(code);
    }
    return more;
}

const TableCheck kChecks[] = {
    {"ErrorCodeNameMap", EntriesOf<ErrorCodeNameMap>(), &ErrorKey, Range(20169, 20173, {0}), {}},
    {"EventNameMap",
     EntriesOf<EventNameMap>(),
     &EventKey,
     {10399, 10400, 10401, 11016},
     {{12057, "EVT_MICROSEMI_CONNECTOR_MODES_WHERE_CHANGED"}}},
    {"OperationNameMap",
     EntriesOf<OperationNameMap>(),
     &OperationKey,
     {1, 50064},
     {{50500, "TITLE_ADD_SERVER"}}},
    {"PropertyValueNameMap",
     EntriesOf<PropertyValueNameMap>(),
     &ValueKey,
     {0, 1, 40372, 40373},
     {}},
    {"RuiTagNameMap",
     EntriesOf<RuiTagNameMap>(),
     &TagKey,
     Range(29900, 29908, {0, 1, 2, 3, 29999, 30556, 35124}),
     {{30526, "PROP_VMD_CONTROLLER_NUMBER"}}},
};

TEST(CatalogueKeys, AreThePrefixedNamesOfEveryTable) {
    const auto keys = KeysById();
    for (const TableCheck& check : kChecks) {
        for (const NameTables::Entry& entry : check.entries) {
            SCOPED_TRACE(std::string(check.table) + " " + std::to_string(entry.code) + " " +
                         std::string(entry.name));
            const std::string key = check.keyOf(entry.code, entry.name);
            if (check.withoutRow.contains(entry.code)) {
                EXPECT_FALSE(HasKey(keys, entry.code, key)) << "listed as having no row";
            } else if (auto other = check.otherKey.find(entry.code);
                       other != check.otherKey.end()) {
                EXPECT_FALSE(HasKey(keys, entry.code, key)) << "listed as keyed otherwise";
                EXPECT_TRUE(HasKey(keys, entry.code, other->second));
            } else {
                EXPECT_TRUE(HasKey(keys, entry.code, key)) << "expected key " << key;
            }
        }
    }
}

// The other way round: every row of a group that the tables name has its code in its table.
TEST(CatalogueKeys, NameEveryRowOfTheNamedGroups) {
    const std::set<std::uint32_t> unnamed = {30456, 40366};
    for (const CatalogueRow& row : kCatalogue) {
        const std::string_view key = row.key;
        if (unnamed.contains(row.id) || (row.id >= 12102 && row.id <= 12129) ||
            row.id == 2147483647u) {
            continue;
        }
        SCOPED_TRACE(std::to_string(row.id) + " " + std::string(key));
        const auto code = static_cast<std::int32_t>(row.id);
        if (key.starts_with("ERR_")) {
            EXPECT_TRUE(ErrorCodeNameMap.contains(code));
        } else if (key.starts_with("EVT_")) {
            EXPECT_TRUE(EventNameMap.contains(code));
        } else if (key.starts_with("OP_")) {
            EXPECT_TRUE(OperationNameMap.contains(code));
        } else if (key.starts_with("VAL_")) {
            EXPECT_TRUE(PropertyValueNameMap.contains(code));
        } else if (key.starts_with("PROP_")) {
            EXPECT_TRUE(RuiTagNameMap.contains(code));
        }
    }
}

} // namespace
