// Select queries: the statements they send, rows written by the sqlite3 shell read back as
// records, the repeated reads with bound values, single columns, the largest key and joined
// columns, and their failures.
#include "MapperFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace DatabaseORM;
using namespace RaidDataModels;
using VxStoreTest::Cells;
using VxStoreTest::failureOf;
using VxStoreTest::StatementLog;

namespace {

using SelectQueriesTest = VxStoreTest::MapperTest;

TEST_F(SelectQueriesTest, SendTheStatementTextsOfTheRecordSelects) {
    StatementLog log;
    storage.getAll<Manager>();
    storage.getAll<Adapter>(is_equal(&Adapter::globalAdapterNumber, 2) &&
                            is_equal(&Adapter::hostId, 0));
    storage.selectColumn(&Adapter::product, is_equal(&Adapter::globalAdapterNumber, 2) &&
                                                is_equal(&Adapter::hostId, 0));
    storage.max(&Adapter::id);
    EXPECT_EQ(log.statements,
              (Cells{"SELECT * FROM Manager",
                     "SELECT * FROM Adapter s  WHERE ( s.GLOBAL_ADAPTER_NUMBER = '2') AND ( "
                     "s.HOST_ID = '0') ",
                     "SELECT PRODUCT FROM Adapter s  WHERE ( s.GLOBAL_ADAPTER_NUMBER = '2') AND ( "
                     "s.HOST_ID = '0') ",
                     "SELECT MAX(ID) FROM Adapter"}));
}

TEST_F(SelectQueriesTest, ReadRowsThatTheShellWroteAsRecords) {
    shell("INSERT INTO Adapter (GLOBAL_ADAPTER_NUMBER, HOST_ID, HOSTNAME, NAME, PROTOCOL, "
          "INTERNAL_ID, MEMORY_SIZE) VALUES (2, 0, 'localhost', 'It''s RAID', 'SAS?SATA', "
          "-2147483648, NULL);\n"
          "INSERT INTO Adapter (GLOBAL_ADAPTER_NUMBER, HOST_ID, NAME) VALUES (3, 0, 'other');\n"
          "INSERT INTO BBU (GLOBAL_ADAPTER_NUMBER, CURRENT, VOLTAGE, ADDITIONAL_STATUS) "
          "VALUES (2, 2.5, NULL, NULL);\n");
    const auto adapters = storage.getAll<Adapter>(is_equal(&Adapter::globalAdapterNumber, 2) &&
                                                  is_equal(&Adapter::hostId, 0));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].id, 1);
    EXPECT_EQ(adapters[0].name, "It's RAID");
    EXPECT_EQ(adapters[0].protocol, (Cells{"SAS", "SATA"}));
    EXPECT_EQ(adapters[0].internalId, -2147483648);
    EXPECT_EQ(adapters[0].memorySize, NULL_INT);
    EXPECT_EQ(adapters[0].vendor, "NULL");
    EXPECT_EQ(adapters[0].activity, Cells{"NULL"});

    const auto batteries = storage.getAll<BBU>();
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].current, 2.5);
    EXPECT_EQ(batteries[0].voltage, NULL_DOUBLE);
    EXPECT_EQ(storage.getAll<Adapter>().size(), 2u);
    EXPECT_TRUE(storage.getAll<Host>().empty());
}

TEST_F(SelectQueriesTest, FindRowsByTextsAndByNegativeSixtyFourBitIds) {
    const std::string hostile = "x'); DROP TABLE Adapter; --";
    shell("INSERT INTO LogicalDrive (UNIQUE_ID, INTERNAL_ID) VALUES "
          "('x''); DROP TABLE Adapter; --', -2147483648), ('plain', 5000000000);\n");
    const auto byText = storage.getAll<LD>(is_equal(&LD::uniqueId, hostile));
    ASSERT_EQ(byText.size(), 1u);
    EXPECT_EQ(byText[0].uniqueId, hostile);
    const auto byId = storage.getAll<LD>(
        is_equal(&LD::internalId, static_cast<std::uint64_t>(std::int64_t{-2147483648})));
    ASSERT_EQ(byId.size(), 1u);
    EXPECT_EQ(byId[0].uniqueId, hostile);
    EXPECT_EQ(storage.getAll<LD>(in(&LD::uniqueId, {"plain", hostile, "none"})).size(), 2u);
    EXPECT_EQ(shell("SELECT count(*) FROM Adapter;\n"), "0\n");
}

// The reads that repeat bind their values: the statement text stays the same whatever they are.
TEST_F(SelectQueriesTest, BindTheValuesOfTheRepeatedReadsAndReadWhatGetAllReads) {
    const std::string hostile = "x'); DROP TABLE Adapter; --";
    shell("INSERT INTO LogicalDrive (UNIQUE_ID, INTERNAL_ID, GLOBAL_ADAPTER_NUMBER, HOST_ID, "
          "NAME, STARUS) VALUES ('x''); DROP TABLE Adapter; --', -2147483648, 2, 0, 'It''s LD', "
          "'Optimal'), ('plain', 5000000000, 2, 0, 'LD 1', NULL), ('other', 7, 3, 0, 'LD 2', "
          "'Failed');\n");
    StatementLog log;
    const auto byText = storage.readAll<LD>(is_equal(&LD::uniqueId, hostile));
    const auto byId = storage.readAll<LD>(
        is_equal(&LD::internalId, static_cast<std::uint64_t>(std::int64_t{-2147483648})));
    const auto listed = storage.readAll<LD>(in(&LD::uniqueId, {"plain", hostile, "none"}));
    EXPECT_EQ(log.statements,
              (Cells{"SELECT * FROM LogicalDrive q  WHERE q.UNIQUE_ID = ?",
                     "SELECT * FROM LogicalDrive q  WHERE q.INTERNAL_ID = ?",
                     "SELECT * FROM LogicalDrive q  WHERE q.UNIQUE_ID IN ( ?,  ?,  ? )"}));
    ASSERT_EQ(byText.size(), 1u);
    ASSERT_EQ(byId.size(), 1u);
    EXPECT_TRUE(storage.storesSame(byText[0], byId[0]));
    const auto all = storage.getAll<LD>(is_equal(&LD::uniqueId, hostile));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(storage.storesSame(byText[0], all[0]));
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(shell("SELECT count(*) FROM Adapter;\n"), "0\n");
}

// A list reads the few columns it shows; every other member keeps the value of a new record.
TEST_F(SelectQueriesTest, ReadOnlyTheNamedColumnsIntoRecords) {
    shell("INSERT INTO LogicalDrive (UNIQUE_ID, GLOBAL_ADAPTER_NUMBER, HOST_ID, "
          "LOGICAL_DRIVE_NUMBER, NAME, STARUS, LOGICAL_SIZE) VALUES ('a', 2, 0, 4, 'It''s LD', "
          "NULL, 99), "
          "('b', 2, 0, 5, 'LD 5', 'Optimal', 99), ('c', 2, 1, 6, 'elsewhere', 'Failed', 99);\n");
    StatementLog log;
    const std::string_view names[] = {"LOGICAL_DRIVE_NUMBER", "NAME", "STARUS"};
    const auto drives = storage.readColumns<LD>(names, is_equal(&LD::globalAdapterNumber, 2) &&
                                                           is_equal(&LD::hostId, 0));
    EXPECT_EQ(log.statements,
              Cells{"SELECT q.LOGICAL_DRIVE_NUMBER, q.NAME, q.STARUS FROM LogicalDrive q  WHERE "
                    "( q.GLOBAL_ADAPTER_NUMBER = ?) AND ( q.HOST_ID = ?) "});
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].logicalDriveNumber, 4);
    EXPECT_EQ(drives[0].name, "It's LD");
    EXPECT_EQ(drives[0].status, "NULL");
    EXPECT_EQ(drives[1].status, "Optimal");
    const LD fresh;
    EXPECT_EQ(drives[0].uniqueId, fresh.uniqueId);
    EXPECT_EQ(drives[0].logicalSize, fresh.logicalSize);
    EXPECT_EQ(drives[0].globalAdapterNumber, fresh.globalAdapterNumber);

    const std::string_view unknown[] = {"NAME", "NAME FROM Adapter; --"};
    EXPECT_EQ(failureOf([&] { storage.readColumns<LD>(unknown, is_equal(&LD::hostId, 0)); }),
              "Empty colName exception!");
    EXPECT_EQ(log.statements.size(), 1u);
}

// The reads of an adapter's drives search the index of the adapter number and give the rows in
// the order of the table, as a walk of the table did, whatever the other columns hold.
TEST_F(SelectQueriesTest, ReadAnAdaptersDrivesThroughTheIndexInTheOrderOfTheRows) {
    // Two adapters' rows interleaved, a second host's among them, the devices counting down.
    shell("INSERT INTO PhysicalDisk (UNIQUE_ID, GLOBAL_ADAPTER_NUMBER, HOST_ID, DEVICE, NAME) "
          "VALUES ('a', 2, 0, 9, 'A'), ('b', 3, 0, 8, 'B'), ('c', 2, 1, 7, 'C'), "
          "('d', 2, 0, 6, 'D'), ('e', 3, 0, 5, 'E'), ('f', 2, 0, 1, 'F');\n"
          "INSERT INTO LogicalDrive (UNIQUE_ID, GLOBAL_ADAPTER_NUMBER, HOST_ID, "
          "LOGICAL_DRIVE_NUMBER, NAME) VALUES ('x', 2, 0, 3, 'X'), ('y', 3, 0, 2, 'Y'), "
          "('z', 2, 0, 1, 'Z');\n");
    StatementLog log;
    const std::string_view pdColumns[] = {"DEVICE", "NAME"};
    const auto pds = storage.readColumns<PD>(pdColumns, is_equal(&PD::globalAdapterNumber, 2) &&
                                                            is_equal(&PD::hostId, 0));
    const auto one = storage.readAll<PD>(is_equal(&PD::globalAdapterNumber, 2) &&
                                         is_equal(&PD::device, 6) && is_equal(&PD::hostId, 0));
    const std::string_view ldColumns[] = {"LOGICAL_DRIVE_NUMBER", "NAME"};
    const auto lds = storage.readColumns<LD>(ldColumns, is_equal(&LD::globalAdapterNumber, 2) &&
                                                            is_equal(&LD::hostId, 0));
    std::vector<std::string> names;
    for (const PD& drive : pds)
        names.push_back(drive.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D", "F"}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].uniqueId, "d");
    names.clear();
    for (const LD& drive : lds)
        names.push_back(drive.name);
    EXPECT_EQ(names, (std::vector<std::string>{"X", "Z"}));
    // The plans of the very statements (their values unbound, which leaves the plan as it is).
    ASSERT_EQ(log.statements.size(), 3u);
    const char* const indexes[] = {"PhysicalDisk_GLOBAL_ADAPTER_NUMBER",
                                   "PhysicalDisk_GLOBAL_ADAPTER_NUMBER",
                                   "LogicalDrive_GLOBAL_ADAPTER_NUMBER"};
    for (std::size_t i = 0; i < log.statements.size(); ++i) {
        const std::string plan = shell("EXPLAIN QUERY PLAN " + log.statements[i] + ";\n");
        EXPECT_NE(plan.find(std::string("USING INDEX ") + indexes[i]), std::string::npos)
            << log.statements[i] << "\n"
            << plan;
    }
}

TEST_F(SelectQueriesTest, PassNullCellsOfOneColumnThroughAsText) {
    shell("INSERT INTO Adapter (GLOBAL_ADAPTER_NUMBER, HOST_ID, PRODUCT) VALUES (2, 0, NULL), "
          "(2, 0, 'RAID Ctrl'), (2, 1, 'elsewhere');\n");
    EXPECT_EQ(storage.selectColumn(&Adapter::product, is_equal(&Adapter::globalAdapterNumber, 2) &&
                                                          is_equal(&Adapter::hostId, 0)),
              (Cells{"NULL", "RAID Ctrl"}));
}

TEST_F(SelectQueriesTest, ReadTheLargestKeyAsZeroForAnEmptyTable) {
    EXPECT_EQ(storage.max(&Adapter::id), 0);
    shell("INSERT INTO Task (ID, NEXT) VALUES (4, 9000000000), (9, -3);\n");
    EXPECT_EQ(storage.max(&Task::id), 9);
    EXPECT_EQ(storage.max(&Task::next), 9000000000);
}

TEST_F(SelectQueriesTest, ReadJoinedColumnsInTheOrderOfTheAssociations) {
    shell("INSERT INTO PhysicalDisk (UNIQUE_ID, DEVICE, NAME, STATUS) VALUES "
          "('pd1', 1, 'Disk 1', 'OK'), ('pd2', 2, 'Disk 2', NULL), ('pd3', 3, 'Disk 3', 'OK');\n"
          "INSERT INTO PDLDAssociationClass (PD_UNIQUE_ID, LD_UNIQUE_ID) VALUES "
          "('pd3', 'ld1'), ('pd1', 'ld1'), ('pd2', 'ld2');\n");
    StatementLog log;
    const auto ascending =
        storage.selectColumns<PD>(columns(&PD::device, &PD::name, &PD::status),
                                  inner_join<PD_LD>(on(&PD::uniqueId, &PD_LD::pdUniqueId)),
                                  is_equal(&PD_LD::ldUniqueId, "ld1"), order_by(&PD_LD::id, 1));
    EXPECT_EQ(ascending, (std::vector<std::tuple<int, std::string, std::string>>{
                             {3, "Disk 3", "OK"}, {1, "Disk 1", "OK"}}));
    const auto descending = storage.selectColumns<PD>(
        columns(&PD::device, &PD::name, &PD::status), is_equal(&PD_LD::ldUniqueId, "ld1"),
        order_by(&PD_LD::id, -1), inner_join<PD_LD>(on(&PD::uniqueId, &PD_LD::pdUniqueId)));
    EXPECT_EQ(std::get<0>(descending.at(0)), 1);
    storage.selectColumns<PD>(columns(&PD::device, &PD::name, &PD::status),
                              is_equal(&PD::hostId, -1), order_by(&PD::id, 0));
    EXPECT_EQ(log.statements,
              (Cells{"SELECT r.DEVICE, r.NAME, r.STATUS FROM PhysicalDisk r INNER JOIN  "
                     "PDLDAssociationClass p  ON p.PD_UNIQUE_ID = r.UNIQUE_ID  WHERE "
                     "p.LD_UNIQUE_ID = 'ld1'ORDER BY p.ID ASC ",
                     "SELECT r.DEVICE, r.NAME, r.STATUS FROM PhysicalDisk r INNER JOIN  "
                     "PDLDAssociationClass p  ON p.PD_UNIQUE_ID = r.UNIQUE_ID  WHERE "
                     "p.LD_UNIQUE_ID = 'ld1'ORDER BY p.ID DESC ",
                     "SELECT r.DEVICE, r.NAME, r.STATUS FROM PhysicalDisk r  WHERE r.HOST_ID = "
                     "'-1'ORDER BY r.ID "}));
}

TEST_F(SelectQueriesTest, ReadOnlyTheFirstRowsOfTheOrderWhenLimited) {
    shell("INSERT INTO Event (ID, MESSAGE) VALUES (1, 'one'), (2, 'two'), (3, 'three');\n");
    StatementLog log;
    const auto newest = storage.selectColumns<Event>(columns(&Event::id, &Event::message),
                                                     order_by(&Event::id, -1), limit(2));
    EXPECT_EQ(newest, (std::vector<std::tuple<int, std::string>>{{3, "three"}, {2, "two"}}));
    EXPECT_EQ(storage.selectColumns<Event>(columns(&Event::id), limit(0)).size(), 0u);
    EXPECT_EQ(log.statements,
              (Cells{"SELECT g.ID, g.MESSAGE FROM Event g ORDER BY g.ID DESC LIMIT 2",
                     "SELECT g.ID FROM Event g LIMIT 0"}));
}

TEST_F(SelectQueriesTest, ReadColumnsOfAnArraysDrivesWithoutJoinOrOrder) {
    shell("INSERT INTO LogicalDrive (ARRAY_NAME, GLOBAL_ADAPTER_NUMBER, HOST_ID, "
          "LOGICAL_DRIVE_NUMBER, NAME, STARUS) VALUES ('A', 2, 0, 7, 'LD 7', 'Degraded'), "
          "('B', 2, 0, 8, 'LD 8', 'OK'), ('A', 2, 0, NULL, 'LD ?', NULL);\n");
    const auto drives = storage.selectColumns<LD>(
        columns(&LD::logicalDriveNumber, &LD::name, &LD::status),
        is_equal(&LD::arrayName, "A") && is_equal(&LD::globalAdapterNumber, 2) &&
            is_equal(&LD::hostId, 0));
    EXPECT_EQ(drives, (std::vector<std::tuple<int, std::string, std::string>>{
                          {7, "LD 7", "Degraded"}, {0, "LD ?", "NULL"}}));
}

TEST_F(SelectQueriesTest, GiveNothingForAModelWithoutTableAndFailWithoutItsMap) {
    storage_t withoutTables = storage;
    withoutTables.tables.clear();
    StatementLog log;
    EXPECT_TRUE(withoutTables.getAll<Adapter>().empty());
    EXPECT_TRUE(withoutTables.getAll<Adapter>(is_equal(&Adapter::hostId, 0)).empty());
    EXPECT_TRUE(withoutTables.selectColumn(&Adapter::name, is_equal(&Adapter::hostId, 0)).empty());
    EXPECT_EQ(withoutTables.max(&Adapter::id), 0);
    EXPECT_EQ(failureOf([&] {
                  withoutTables.selectColumns<PD>(columns(&PD::device, &PD::name),
                                                  is_equal(&PD::hostId, 0));
              }),
              "Empty tableName exception!");
    EXPECT_TRUE(log.statements.empty());

    storage_t withoutMaps = storage;
    withoutMaps.fieldsMaps.clear();
    EXPECT_EQ(failureOf([&] { withoutMaps.getAll<Adapter>(); }),
              "Storage query exception thrown! No such model in map exist.");
    EXPECT_EQ(
        failureOf([&] { withoutMaps.selectColumn(&Adapter::name, is_equal(&Adapter::hostId, 0)); }),
        "Storage query exception thrown! No such model in map exist.");
    EXPECT_TRUE(log.statements.empty());
}

TEST_F(SelectQueriesTest, ReportADatabaseErrorWithTheAccessObjectsText) {
    shell("DROP TABLE Adapter;\n");
    EXPECT_EQ(failureOf([&] { storage.getAll<Adapter>(); }),
              "Storage query exception thrown! (Database returned error, message \"no such table: "
              "Adapter\")");
    EXPECT_EQ(failureOf([&] { storage.max(&Adapter::id); }),
              "Storage query exception thrown! (Database returned error, message \"no such table: "
              "Adapter\")");
    EXPECT_EQ(failureOf([&] { storage.readAll<Adapter>(is_equal(&Adapter::hostId, 0)); }),
              "Storage query exception thrown! (Database returned error, message \"no such table: "
              "Adapter\")");
}

} // namespace
