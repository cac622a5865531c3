// The twenty model records and their field maps, compared with the tables of a created database
// as SQLite describes them, and the two name lookups with their failures.
#include "MapperFixture.h"
#include "SchemaBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace DatabaseORM;
using namespace RaidDataModels;
using VxStoreTest::Cells;
using VxStoreTest::failureOf;

namespace {

using FieldMapsTest = VxStoreTest::MapperTest;

// "position|name|type" for every column, as the map holds them and as table_info gives them.
template <class Model>
Cells columnsOfMap(const dbModelFieldsMap<Model>& map) {
    std::map<std::int32_t, std::string> byPosition;
    const auto add = [&byPosition](const auto& entries, fieldType_t kind) {
        for (const auto& entry : entries) {
            const bool fresh =
                byPosition
                    .emplace(entry.index, entry.columnName + "|" + std::string(sqlTypeWord(kind)))
                    .second;
            EXPECT_TRUE(fresh) << "position " << entry.index << " twice";
        }
    };
    add(map.intFields, FIELD_INT);
    add(map.int64Fields, FIELD_INT64);
    add(map.stringFields, FIELD_TEXT);
    add(map.stringListFields, FIELD_LIST);
    add(map.doubleFields, FIELD_REAL);
    Cells columns;
    for (const auto& [position, column] : byPosition) {
        columns.push_back(std::to_string(position) + "|" + column);
    }
    return columns;
}

template <class Model>
std::size_t expectMapMatchesTable(const storage_t& storage, const std::string& table) {
    SCOPED_TRACE(table);
    const auto* map = storage.findFieldsMap<Model>();
    EXPECT_NE(map, nullptr);
    if (map == nullptr) {
        return 0;
    }
    const Cells info = storage.dao->query("PRAGMA table_info(" + table + ");");
    Cells described;
    for (std::size_t first = 0; first + 6 <= info.size(); first += 6) {
        described.push_back(info[first] + "|" + info[first + 1] + "|" + info[first + 2]);
    }
    EXPECT_EQ(columnsOfMap(*map), described);
    EXPECT_EQ(map->count, static_cast<std::int32_t>(described.size()));
    EXPECT_EQ(map->columns.size(), described.size());
    for (std::size_t i = 0; i < std::min(described.size(), map->columns.size()); ++i) {
        EXPECT_EQ(std::to_string(map->columns[i].index) + "|" + map->columns[i].columnName + "|",
                  described[i].substr(0, described[i].rfind('|') + 1));
    }
    // Every member's name comes back through the lookup the statements use.
    for (const auto& entry : map->stringFields) {
        EXPECT_EQ(storage.columnName(entry.member), entry.columnName);
    }
    for (const auto& entry : map->intFields) {
        EXPECT_EQ(storage.columnName(entry.member), entry.columnName);
    }
    for (const auto& entry : map->int64Fields) {
        EXPECT_EQ(storage.columnName(entry.member), entry.columnName);
    }
    return described.size();
}

TEST_F(FieldMapsTest, HoldEveryColumnOfEveryCreatedTableInItsPlace) {
    std::size_t columns = 0;
#define VX_TABLE(Model, table) columns += expectMapMatchesTable<Model>(storage, table);
#include "ObjectDatabaseSchema.def"
    EXPECT_EQ(columns, 549u);
}

TEST_F(FieldMapsTest, GiveEachModelItsOneLetterAliasNeverTheTableName) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {storage.tableName<Array>(), "a"},  {storage.tableName<Plugin>(), "b"},
        {storage.tableName<Host>(), "c"},   {storage.tableName<Event>(), "g"},
        {storage.tableName<PD_LD>(), "p"},  {storage.tableName<LD>(), "q"},
        {storage.tableName<PD>(), "r"},     {storage.tableName<Adapter>(), "s"},
        {storage.tableName<System>(), "t"},
    };
    for (const auto& [alias, letter] : expected) {
        EXPECT_EQ(alias, letter);
    }
    EXPECT_EQ(storage.tableName(&Adapter::name), "s");
    EXPECT_EQ(storage.columnName(&LD::status), "STARUS");
    EXPECT_EQ(storage.columnName(&Adapter::autoInconsistencyHandling),
              "AUTO_INCONSISTENCY_HANDLIG");
}

TEST_F(FieldMapsTest, ReportAModelWithoutMapAndAMemberWithoutColumn) {
    storage_t withoutMaps = storage;
    withoutMaps.fieldsMaps.clear();
    EXPECT_EQ(failureOf([&] { withoutMaps.tableName<Adapter>(); }),
              "Storage query exception thrown! No such model map exist.");
    EXPECT_EQ(failureOf([&] { withoutMaps.tableName(&Adapter::name); }),
              "Storage query exception thrown! No such model map exist.");
    EXPECT_EQ(failureOf([&] { withoutMaps.columnName(&Adapter::name); }),
              "Storage query exception thrown! No such model in map exist.");

    struct Unmapped {
        int number;
    };
    EXPECT_EQ(failureOf([&] { storage.columnName(&Unmapped::number); }),
              "Storage query exception thrown! No such model in map exist.");
    // Event has no 64-bit column at all.
    EXPECT_EQ(failureOf([&] { storage.columnName(static_cast<std::int64_t Event::*>(nullptr)); }),
              "Empty colName exception!");
}

TEST(ModelRecords, StartAtTheirNullMarkersAndDocumentedDefaults) {
    const Host host;
    EXPECT_EQ(std::tie(host.id, host.hostId, host.internalId, host.uniqueId, host.lastRtTimestamp),
              std::make_tuple(NULL_INT, -1, std::int64_t{-2147483648}, NULL_INT64, NULL_INT64));
    EXPECT_EQ(host.password, "NULL");
    EXPECT_EQ(Plugin().internalId, -1);
    EXPECT_EQ(Task().internalId, -2147483648);
    const System system;
    EXPECT_TRUE(system.fqdn.empty() && system.ipaddress.empty() && system.ip6addr.empty());
    const PD drive;
    EXPECT_EQ(drive.totalDataWritten, NULL_DOUBLE);
    EXPECT_EQ(drive.configSize, NULL_INT64);
    EXPECT_EQ(drive.secured, "NULL");
    // The association record leaves its texts empty for the plugin to set; its numbers start at
    // their null marker rather than at whatever the memory held.
    const PD_LD association;
    EXPECT_EQ(std::tie(association.pdUniqueId, association.ldUniqueId), std::make_tuple("", ""));
    EXPECT_EQ(std::tie(association.id, association.globalAdapterNumber, association.hostid),
              std::make_tuple(NULL_INT, NULL_INT, NULL_INT));
}

TEST(ModelRecords, LeaveTextsAndListsEmptyAndNumbersAsTheyWereWhenMovedFrom) {
    System source;
    source.id = 7;
    source.name = "server";
    source.fqdn = {"a.example", "b.example"};
    const System target(std::move(source));
    EXPECT_EQ(target.fqdn.size(), 2u);
    EXPECT_EQ(source.id, 7);
    EXPECT_TRUE(source.name.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.fqdn.empty());
}

} // namespace
