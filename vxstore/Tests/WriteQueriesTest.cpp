// Insert, update and delete: the statements they send, values that come back exactly as they
// were written (hostile texts, extreme and negative numbers, lists, a process locale with a
// decimal comma), rows the sqlite3 shell sees, cascades, and their failures.
#include "MapperFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace DatabaseORM;
using namespace RaidDataModels;
using VxStoreTest::Cells;
using VxStoreTest::failureOf;
using VxStoreTest::StatementLog;

namespace {

using WriteQueriesTest = VxStoreTest::MapperTest;

const std::string HOSTILE = "x'); DROP TABLE Adapter; --";

// Every member of the two records, by the field map, except the key the database gave.
template <class Model>
void expectSameMembers(const storage_t& storage, const Model& read, const Model& written) {
    const auto* map = storage.findFieldsMap<Model>();
    ASSERT_NE(map, nullptr);
    const auto compare = [&](const auto& entries) {
        for (const auto& entry : entries) {
            if (entry.index != 0) {
                EXPECT_EQ(read.*entry.member, written.*entry.member) << entry.columnName;
            }
        }
    };
    compare(map->intFields);
    compare(map->int64Fields);
    compare(map->stringFields);
    compare(map->stringListFields);
    compare(map->doubleFields);
}

Plugin samplePlugin() {
    Plugin plugin;
    plugin.uniqueId = "p1";
    plugin.name = "plg";
    plugin.pollInterval = 30;
    return plugin;
}

TEST_F(WriteQueriesTest, InsertNamesEveryColumnButTheKeyAndPredictsTheKey) {
    StatementLog log;
    EXPECT_EQ(storage.insert(samplePlugin()), 1);
    Plugin second = samplePlugin();
    second.uniqueId = "p2";
    second.name = "It's";
    EXPECT_EQ(storage.insert(second), 2);
    ASSERT_EQ(log.statements.size(), 4u);
    EXPECT_EQ(log.statements[0], "SELECT MAX(ID) FROM Plugin");
    EXPECT_EQ(log.statements[1],
              "INSERT INTO Plugin (UNIQUE_ID, NAME, VENDOR, POLL_INTERVAL, SHOW_BBU_EVENTS, "
              "SHOW_TAPE_EVENTS, VERSION, API_VERSION, INTERNAL_ID, SETTABLE_PROPERTIES) "
              "VALUES('p1', 'plg', NULL, 30, NULL, NULL, NULL, NULL, NULL, NULL);");
    EXPECT_EQ(shell("SELECT ID, NAME, VENDOR IS NULL FROM Plugin ORDER BY ID;\n"),
              "1|plg|1\n2|It's|1\n");
}

// A row whose key its owner gives keeps it, and the database's next key comes after it; a key
// held already is refused and the row there stays as it was.
TEST_F(WriteQueriesTest, InsertWithKeyKeepsTheKeyGivenAndRefusesOneHeldAlready) {
    Event event;
    event.id = 700;
    event.message = "given";
    StatementLog log;
    EXPECT_EQ(storage.insertWithKey(event), 700);
    ASSERT_EQ(log.statements.size(), 1u);
    EXPECT_EQ(log.statements[0].rfind("INSERT INTO Event (ID, EVENT_ID, ", 0), 0u)
        << log.statements[0];
    Event next;
    next.message = "next";
    storage.insert(next);
    Event again;
    again.id = 700;
    again.message = "again";
    EXPECT_NE(failureOf([&] { storage.insertWithKey(again); }), "no failure");
    EXPECT_EQ(shell("SELECT ID, MESSAGE FROM Event ORDER BY ID;\n"), "700|given\n701|next\n");
}

TEST_F(WriteQueriesTest, WritesNullMarkersAsNullAndOtherValuesAsTheyAre) {
    BBU battery;
    battery.cycleCount = -2147483647;
    battery.internalId = 5000000000;
    battery.current = 0.1;
    battery.temperature = 1e-7;
    battery.voltage = std::numeric_limits<double>::quiet_NaN();
    battery.name = "";
    battery.vendor = "It's \"quoted\"";
    battery.additionalStatus = {"a", "b"};
    StatementLog log;
    storage.insert(battery);
    for (const char* written : {"-2147483647", "5000000000", "0.100000", "0.000000"}) {
        EXPECT_NE(log.statements.at(1).find(written), std::string::npos) << written;
    }
    EXPECT_EQ(shell("SELECT quote(CYCLE_COUNT), quote(INTERNAL_ID), quote(CURRENT), "
                    "quote(TEMPERATURE), quote(VOLTAGE), quote(NAME), quote(VENDOR), "
                    "quote(AUTO_LEARN_MODE), quote(AVERAGE_TIME_TO_FULL), quote(DESIGN_VOLTAGE) "
                    "FROM BBU;\n"),
              "-2147483647|5000000000|0.1|0.0|NULL|''|'It''s \"quoted\"'|NULL|NULL|NULL\n");

    BBU listOfNull;
    listOfNull.additionalStatus = {"NULL"};
    listOfNull.serialNumber = "s2";
    storage.insert(listOfNull);
    BBU emptyList;
    emptyList.serialNumber = "s3";
    storage.insert(emptyList);
    EXPECT_EQ(shell("SELECT quote(ADDITIONAL_STATUS) FROM BBU ORDER BY ID;\n"),
              "'a?b'\nNULL\n''\n");
}

TEST_F(WriteQueriesTest, ReadsBackHostileTextsAndExtremeNumbersExactlyAsWritten) {
    addLocalHost();
    Adapter adapter;
    adapter.globalAdapterNumber = 2;
    adapter.hostname = "localhost";
    adapter.name = HOSTILE;
    adapter.vendor = "O'Brien \"&\" ; -- /* \\ %";
    adapter.product = "caf\xE9 line\nbreak";
    adapter.serialNumber = "'";
    adapter.protocol = {HOSTILE, "SATA"};
    adapter.memorySize = std::numeric_limits<int>::max();
    adapter.bus = -7;
    adapter.completedPatrolReadIterations = std::numeric_limits<std::int64_t>::min();
    adapter.firmwareVersion = "NULL?";
    adapter.internalId = -2147483648;
    storage.insert(adapter);
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_master WHERE name = 'Adapter';\n"), "1\n");

    const auto read = storage.getAll<Adapter>(is_equal(&Adapter::name, HOSTILE));
    ASSERT_EQ(read.size(), 1u);
    expectSameMembers(storage, read[0], adapter);
    EXPECT_EQ(shell("SELECT INTERNAL_ID, typeof(INTERNAL_ID), COMPLETED_PATROL_READ_ITERATIONS, "
                    "NAME FROM Adapter;\n"),
              "-2147483648|integer|-9223372036854775808|" + HOSTILE + "\n");
}

// One reading column of a row: written with a value that no device reports (an insert and an
// update), it holds NULL; written with a known value, that value. A record with the unknown reading
// stores the same as the row read back, so a writer leaves that row alone.
template <class Model, class Member>
void expectReading(const storage_t& storage,
                   const std::function<std::string(const std::string&)>& sql, const Model& base,
                   Member Model::*member, const std::string& table, const std::string& column,
                   Member unknown, Member known) {
    SCOPED_TRACE(table + "." + column + " " + std::to_string(unknown));
    storage.removeAll<Model>();
    const std::string read = "SELECT coalesce(" + column + ", 'NULL') FROM " + table + ";\n";
    Model record = base;
    record.*member = unknown;
    storage.insert(record);
    EXPECT_EQ(sql(read), "NULL\n");
    const std::vector<Model> rows = storage.getAll<Model>();
    ASSERT_EQ(rows.size(), 1u);
    record.id = rows.front().id;
    EXPECT_TRUE(storage.storesSame(record, rows.front()));
    record.*member = known;
    storage.update(record);
    EXPECT_EQ(sql(read), std::to_string(known) + "\n");
    record.*member = unknown;
    storage.update(record);
    EXPECT_EQ(sql(read), "NULL\n");
}

// Every column that holds a device's reading stores a size of all ones (a vendor layer's "no
// value", shifted to megabytes), a negative size and a temperature at or below absolute zero as
// unknown, whichever writer sends it, and keeps every reading a device can report.
TEST_F(WriteQueriesTest, StoresAReadingNoDeviceReportsAsNullInEveryReadingColumn) {
    addLocalHost();
    Adapter adapter;
    adapter.globalAdapterNumber = 2;
    adapter.hostname = "localhost";
    adapter.name = "adapter";
    PD disk;
    disk.globalAdapterNumber = 2;
    disk.hostname = "localhost";
    disk.uniqueId = "pd";
    disk.device = 1;
    LD drive;
    drive.globalAdapterNumber = 2;
    drive.hostname = "localhost";
    drive.uniqueId = "ld";
    const auto sql = [this](const std::string& input) { return shell(input); };
    constexpr std::int64_t allOnes = static_cast<std::int64_t>(~std::uint64_t{0} >> 20);
    constexpr std::int64_t allOnesOfKilobytes = static_cast<std::int64_t>(~std::uint64_t{0} >> 10);
    for (const int memory : {-1, std::numeric_limits<int>::min() + 1})
        expectReading(storage, sql, adapter, &Adapter::memorySize, "Adapter", "MEMORY_SIZE", memory,
                      4096);
    for (const int temperature : {-273, -300})
        expectReading(storage, sql, adapter, &Adapter::chipTemperature, "Adapter",
                      "CHIP_TEMPERATURE", temperature, -272);
    // The drives' rows below the adapter's row that the last step left.
    for (const std::int64_t size : {allOnes, allOnesOfKilobytes, std::int64_t{-2}}) {
        expectReading(storage, sql, disk, &PD::physicalSize, "PhysicalDisk", "PHYSICAL_SIZE", size,
                      allOnes - 1);
        expectReading(storage, sql, disk, &PD::configSize, "PhysicalDisk", "CONFIG_SIZE", size,
                      std::int64_t{1024000});
        expectReading(storage, sql, drive, &LD::logicalSize, "LogicalDrive", "LOGICAL_SIZE", size,
                      std::int64_t{0});
        expectReading(storage, sql, drive, &LD::physicalSize, "LogicalDrive", "PHYSICAL_SIZE", size,
                      std::int64_t{1024000});
    }
    for (const int temperature : {-273, -274})
        expectReading(storage, sql, disk, &PD::temperature, "PhysicalDisk", "TEMPERATURE",
                      temperature, 41);
    // A column that holds no reading keeps such numbers as they are written.
    storage.removeAll<PD>();
    PD counted = disk;
    counted.totalDataRead = allOnesOfKilobytes;
    counted.powerOnHours = -273;
    storage.insert(counted);
    EXPECT_EQ(shell("SELECT TOTAL_DATA_READ, POWER_ON_HOURS FROM PhysicalDisk;\n"),
              std::to_string(allOnesOfKilobytes) + "|-273\n");
}

TEST_F(WriteQueriesTest, CutsATextAtItsFirstZeroByte) {
    Event event;
    event.message = std::string("before\0'); DELETE FROM Event; --", 33);
    storage.insert(event);
    storage.insert(event);
    EXPECT_EQ(shell("SELECT MESSAGE FROM Event;\n"), "before\nbefore\n");
}

TEST_F(WriteQueriesTest, WritesAndReadsRealsInTheCLocaleWhateverTheProcessLocale) {
    VxStoreTest::GermanNumbers german;
    BBU battery;
    battery.current = 2.5;
    battery.voltage = 1234567.25;
    battery.designCapacity = -0.125;
    storage.insert(battery);
    const auto read = storage.getAll<BBU>();
    ASSERT_EQ(read.size(), 1u);
    expectSameMembers(storage, read[0], battery);
    EXPECT_EQ(shell("SELECT CURRENT, VOLTAGE, DESIGN_CAPACITY FROM BBU;\n"),
              "2.5|1234567.25|-0.125\n");
}

TEST_F(WriteQueriesTest, UpdateRewritesEveryColumnOfTheKeyedRowOnly) {
    storage.insert(samplePlugin());
    Plugin other = samplePlugin();
    other.uniqueId = "p2";
    other.name = "other";
    other.vendor = "kept";
    storage.insert(other);

    Plugin changed;
    changed.id = 1;
    changed.name = HOSTILE;
    changed.version = "2.0";
    StatementLog log;
    storage.update(changed);
    EXPECT_EQ(log.statements,
              Cells{"UPDATE Plugin SET ID=1, UNIQUE_ID=NULL, NAME='x''); DROP TABLE Adapter; --', "
                    "VENDOR=NULL, POLL_INTERVAL=NULL, SHOW_BBU_EVENTS=NULL, SHOW_TAPE_EVENTS=NULL, "
                    "VERSION='2.0', API_VERSION=NULL, INTERNAL_ID=NULL, SETTABLE_PROPERTIES=NULL "
                    "WHERE ID = 1;"});
    const auto rows = storage.getAll<Plugin>();
    ASSERT_EQ(rows.size(), 2u);
    expectSameMembers(storage, rows[0], changed);
    expectSameMembers(storage, rows[1], other);

    Plugin keyless = samplePlugin();
    keyless.name = "nobody";
    storage.update(keyless);
    EXPECT_EQ(log.statements.back().substr(log.statements.back().find("WHERE")), "WHERE ID = -1;");
    EXPECT_EQ(shell("SELECT count(*) FROM Plugin WHERE NAME = 'nobody';\n"), "0\n");
}

TEST_F(WriteQueriesTest, DeleteNamesBareColumnsWhileSelectsKeepTheirAlias) {
    addLocalHost();
    for (int number : {1, 2}) {
        Adapter adapter;
        adapter.globalAdapterNumber = number;
        adapter.hostname = "localhost";
        storage.insert(adapter);
    }
    const auto key =
        is_equal(&Adapter::hostname, "localhost") && is_equal(&Adapter::globalAdapterNumber, 2);
    StatementLog log;
    storage.getAll<Adapter>(key);
    storage.remove<Adapter>(key);
    storage.getAll<Adapter>(key);
    storage.remove<Adapter>(is_equal(&Adapter::name, HOSTILE));
    EXPECT_EQ(log.statements[1],
              "PRAGMA foreign_keys = ON; DELETE FROM Adapter  WHERE ( HOSTNAME = 'localhost') AND "
              "( GLOBAL_ADAPTER_NUMBER = '2') ");
    EXPECT_EQ(log.statements[0], "SELECT * FROM Adapter s  WHERE ( s.HOSTNAME = 'localhost') AND "
                                 "( s.GLOBAL_ADAPTER_NUMBER = '2') ");
    EXPECT_EQ(log.statements[2], log.statements[0]);
    EXPECT_EQ(shell("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter;\n"), "1\n");
}

TEST_F(WriteQueriesTest, DeletingAHostCascadesToEveryRowBelowIt) {
    Host host;
    host.hostId = 0;
    host.hostname = "localhost";
    storage.insert(host);
    Adapter adapter;
    adapter.globalAdapterNumber = 2;
    adapter.hostname = "localhost";
    storage.insert(adapter);
    PD drive;
    drive.globalAdapterNumber = 2;
    drive.hostname = "localhost";
    drive.uniqueId = "pd1";
    storage.insert(drive);
    LD logical;
    logical.globalAdapterNumber = 2;
    logical.hostname = "localhost";
    logical.uniqueId = "ld1";
    storage.insert(logical);
    PD_LD association;
    association.pdUniqueId = "pd1";
    association.ldUniqueId = "ld1";
    association.globalAdapterNumber = 2;
    association.hostid = -1;
    storage.insert(association);
    EXPECT_EQ(
        failureOf([&] { storage.insert(association); })
            .find("Storage query exception thrown! (Database returned error, message \"UNIQUE "
                  "constraint failed"),
        0u);

    storage.remove<Host>(is_equal(&Host::hostname, "localhost"));
    EXPECT_EQ(shell("SELECT (SELECT count(*) FROM Host) + (SELECT count(*) FROM Adapter) + "
                    "(SELECT count(*) FROM PhysicalDisk) + (SELECT count(*) FROM LogicalDrive) "
                    "+ (SELECT count(*) FROM PDLDAssociationClass);\n"),
              "0\n");
}

TEST_F(WriteQueriesTest, RefusesARowWhoseParentIsMissing) {
    Adapter orphan;
    orphan.globalAdapterNumber = 1;
    orphan.hostname = "nowhere";
    EXPECT_EQ(failureOf([&] { storage.insert(orphan); }),
              "Storage query exception thrown! (Database returned error, message \"FOREIGN KEY "
              "constraint failed\")");
}

TEST_F(WriteQueriesTest, EmptiesATableInOneTransaction) {
    StatementLog log;
    storage.removeAll<Event>();
    Event event;
    event.message = "one";
    storage.insert(event);
    storage.removeAll<Event>();
    EXPECT_EQ(log.statements.front(), "BEGIN TRANSACTION; DELETE FROM Event; COMMIT;");
    EXPECT_EQ(shell("SELECT count(*) FROM Event;\n"), "0\n");
}

TEST_F(WriteQueriesTest, EmptiesATableWithinTheTransactionOfTheThread) {
    Event event;
    event.message = "one";
    storage.insert(event);
    {
        const auto transaction = storage.transaction();
        storage.removeAll<Event>();
        storage.insert(event);
        EXPECT_EQ(shell("SELECT count(*) FROM Event;\n"), "1\n");
    }
    EXPECT_EQ(shell("SELECT count(*) FROM Event;\n"), "1\n");
    EXPECT_EQ(query("SELECT MESSAGE FROM Event;"), Cells{"one"});
}

TEST_F(WriteQueriesTest, ReportsWhatStoppedAWriteAndRunsNothingWithoutAMap) {
    storage_t withoutMaps = storage;
    withoutMaps.fieldsMaps.clear();
    storage_t withoutTables = storage;
    withoutTables.tables.clear();
    {
        StatementLog log;
        EXPECT_EQ(failureOf([&] { withoutMaps.insert(Plugin()); }),
                  "Storage query exception thrown! No such model in map exist!");
        EXPECT_EQ(failureOf([&] { withoutMaps.update(Plugin()); }),
                  "Storage query exception thrown! No such model in map exist.");
        EXPECT_EQ(failureOf([&] { withoutMaps.remove<Plugin>(is_equal(&Plugin::id, 1)); }),
                  "Storage query exception thrown! No such model in map exist.");
        EXPECT_EQ(failureOf([&] { withoutTables.remove<Plugin>(is_equal(&Plugin::id, 1)); }),
                  "no failure");
        EXPECT_TRUE(log.statements.empty());
    }
    EXPECT_EQ(failureOf([&] {
                  withoutTables.insert(Plugin());
              }).find("Storage query exception thrown! (Database returned error"),
              0u);
    shell("DROP TABLE Plugin;\n");
    EXPECT_EQ(failureOf([&] { storage.insert(Plugin()); }),
              "Storage query exception thrown! Cannot read ID from database! (Storage query "
              "exception thrown! (Database returned error, message \"no such table: Plugin\"))");
}

} // namespace
