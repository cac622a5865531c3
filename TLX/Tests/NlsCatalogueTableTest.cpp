// Checks the catalogue as one table, across the files its groups are kept in: the number of rows,
// keys that are unique over all groups, and ids that are unique but for the one id that the two
// "unspecified" rows share.

#include "NlsCatalogueRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

namespace {

struct Row {
    unsigned id;
    std::string_view key;
};

// The rows with their keys as views, so that keys compare by their text.
const std::vector<Row> kRows = [] {
    std::vector<Row> rows;
    for (const TlxTests::NlsCatalogue::Row& row : TlxTests::NlsCatalogue::kAllRows)
        rows.push_back({row.id, row.key});
    return rows;
}();

TEST(NlsCatalogueTable, HoldsEveryRowOnce) {
    EXPECT_EQ(std::size(kRows), 3475u);
    std::set<std::string_view> keys;
    for (const Row& row : kRows) {
        EXPECT_TRUE(keys.insert(row.key).second) << "key twice: " << row.key;
        EXPECT_NE(row.id, 0u) << row.key;
    }
}

TEST(NlsCatalogueTable, SharesOnlyTheUnspecifiedIdBetweenTwoRows) {
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    EXPECT_EQ(rows.front().id, 1u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].id == rows[i - 1].id) {
            EXPECT_EQ(rows[i].id, 2147483647u);
            EXPECT_EQ(i, rows.size() - 1);
        }
    }
    const std::set<std::string_view> last = {rows[rows.size() - 2].key, rows.back().key};
    EXPECT_EQ(last, (std::set<std::string_view>{"OBJ_UNSPECIFIED", "PROP_UNSPECIFIED"}));
    EXPECT_EQ(rows[rows.size() - 3].id, 50500u);
    EXPECT_EQ(rows[rows.size() - 3].key, "TITLE_ADD_SERVER");
}

} // namespace
