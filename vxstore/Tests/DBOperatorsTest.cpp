// The plugin database operators on the database of the program directory, as a plugin uses them:
// rows found by their natural keys, missing rows written by the next update, unchanged rows left
// alone, association rows added once, a scan's writes in one transaction, and every failure
// returned and traced instead of raised.
#include "FakePluginObjects.h"
#include "Sqlite3Shell.h"
#include "StatementLog.h"
#include "TempFolder.h"
#include "TraceTestSupport.h"

#include "TlxModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace DatabaseORM;
using namespace RaidDataModels;
using namespace VxStoreTest;

namespace {

using Cells = std::vector<std::string>;

// The database lives in the program directory, defined at the first use in the process.
class ProgramDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        dir = std::make_unique<VxTest::TempFolder>();
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir->Path().string());
    }
    void TearDown() override { dir.reset(); }

private:
    std::unique_ptr<VxTest::TempFolder> dir;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramDirectory);

class DBOperatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
        clearTrace();
    }

    struct Record {
        std::string header;
        std::string text;
    };

    // The module's database records traced since the trace was last cleared, each as its header
    // line and its text. They are read from the trace file, which holds them whole.
    std::vector<Record> records() const {
        std::vector<Record> found;
        for (const auto& file : trace.Tree().Files()) {
            std::istringstream text(VxTest::TempFolder::Read(file));
            std::string line;
            while (std::getline(text, line)) {
                if (line.rfind("**F", 0) == 0) {
                    found.push_back({line, std::string()});
                } else if (!found.empty() && found.back().text.empty() && line.size() > 1 &&
                           line[0] == ' ') {
                    found.back().text = line.substr(1);
                }
            }
        }
        std::erase_if(found, [](const Record& record) {
            return record.header.find(" VxStoreTests::") == std::string::npos;
        });
        found.erase(found.begin(),
                    found.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, found.size())));
        return found;
    }

    Cells texts() const {
        Cells lines;
        for (const Record& record : records()) {
            EXPECT_EQ(record.header.find("**F0080** "), 0u) << record.header;
            lines.push_back(record.text);
        }
        return lines;
    }

    void clearTrace() {
        skipped = 0;
        skipped = records().size();
    }

    TlxTests::OpenTrace trace{"_FileTrace=1\nVxStoreTests=128\n"};
    std::size_t skipped = 0;
    std::shared_ptr<storage_t> database = getDatabasePointer();
    FakeDBOperator operators;
    FakeAdapter adapter{2, "Adapter 2"};
};

TEST_F(DBOperatorsTest, UpdateRewritesTheRowFoundByTheNaturalKeyAndKeepsItsKey) {
    ASSERT_EQ(operators.InsertAdapterToDatabase(adapter), PI::ERR_SUCCESS);
    FakeAdapter other{3, "Adapter 3"};
    operators.InsertAdapterToDatabase(other);
    const int key = database->getAll<Adapter>(is_equal(&Adapter::globalAdapterNumber, 2)).at(0).id;

    adapter.firmware = "2.0";
    EXPECT_EQ(operators.UpdateAdapterInDatabase(adapter), PI::ERR_SUCCESS);
    const auto rows = database->getAll<Adapter>();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, key);
    EXPECT_EQ(rows[0].firmwareVersion, "2.0");
    EXPECT_EQ(rows[1].firmwareVersion, "1.0");
    EXPECT_EQ(texts(), (Cells{"Adapter (Adapter 2) (2) inserted to db.",
                              "Adapter (Adapter 3) (3) inserted to db.",
                              "Adapter (Adapter 2) (2) updated in db."}));
    EXPECT_NE(records().back().header.find("VxStoreTests::"), std::string::npos);
    EXPECT_NE(records().back().header.find("UpdateAdapterInDatabase"), std::string::npos);
}

TEST_F(DBOperatorsTest, TracesEveryWriteUnderTheDatabaseFlag) {
    FakePlugin plugin;
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    FakeLD logical{2, 1, "Volume 1", "ld1"};
    operators.InsertPluginToDatabase(plugin);
    operators.UpdatePluginInDatabase(plugin);
    operators.InsertAdapterToDatabase(adapter);
    operators.InsertPDToDatabase(drive);
    operators.UpdatePDInDatabase(drive);
    operators.InsertLDToDatabase(logical);
    operators.UpdateLDInDatabase(logical);
    operators.DeleteLDFromDatabase(logical);
    operators.DeletePDFromDatabase(drive);
    operators.DeleteAdapterFromDatabase(adapter);
    EXPECT_EQ(
        texts(),
        (Cells{"Test-Plugin inserted to db.", "Test-Plugin updated in db.",
               "Adapter (Adapter 2) (2) inserted to db.", "PD (Disk 0) (S0) inserted to db.",
               "PD (Disk 0) (S0) updated in db.", "LD (1, Volume 1) inserted to db.",
               "LD (1, Volume 1) updated in db.", "LD (1, Volume 1) deleted from db.",
               "PD (Disk 0) (S0) removed from db.", "Adapter (Adapter 2) (2) removed from db."}));
    EXPECT_EQ(database->dao->query("SELECT count(*) FROM Plugin;"), Cells{"1"});
    EXPECT_EQ(database->dao->query("SELECT (SELECT count(*) FROM Adapter) + (SELECT count(*) "
                                   "FROM PhysicalDisk) + (SELECT count(*) FROM LogicalDrive);"),
              Cells{"0"});
}

TEST_F(DBOperatorsTest, UpdateWritesTheRowOfAnObjectWhoseInsertFailed) {
    FakePlugin plugin;
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    ASSERT_EQ(operators.InsertPDToDatabase(drive), PI::ERR_GENERAL); // no adapter yet
    operators.InsertAdapterToDatabase(adapter);
    clearTrace();

    EXPECT_EQ(operators.UpdatePDInDatabase(drive), PI::ERR_SUCCESS);
    EXPECT_EQ(operators.UpdatePluginInDatabase(plugin), PI::ERR_SUCCESS);
    EXPECT_EQ(texts(), (Cells{"PD (Disk 0) (S0) inserted to db.", "Test-Plugin inserted to db."}));
    const auto drives = database->getAll<PD>();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].globalAdapterNumber, 2);
    EXPECT_EQ(drives[0].serialNumber, "S0");
}

TEST_F(DBOperatorsTest, UpdateWritesTheRowOfAMissingAdapterAndLogicalDrive) {
    FakeLD logical{2, 1, "Volume 1", "ld1"};
    EXPECT_EQ(operators.UpdateAdapterInDatabase(adapter), PI::ERR_SUCCESS);
    EXPECT_EQ(operators.UpdateLDInDatabase(logical), PI::ERR_SUCCESS);
    EXPECT_EQ(texts(), (Cells{"Adapter (Adapter 2) (2) inserted to db.",
                              "LD (1, Volume 1) inserted to db."}));
    const auto adapters = database->getAll<Adapter>();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].globalAdapterNumber, 2);
    const auto drives = database->getAll<LD>();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].globalAdapterNumber, 2);
    EXPECT_EQ(drives[0].logicalDriveNumber, 1);

    // Written once: the next update finds the rows.
    EXPECT_EQ(operators.UpdateAdapterInDatabase(adapter), PI::ERR_SUCCESS);
    EXPECT_EQ(operators.UpdateLDInDatabase(logical), PI::ERR_SUCCESS);
    EXPECT_EQ(database->getAll<Adapter>().size(), 1u);
    EXPECT_EQ(database->getAll<LD>().size(), 1u);
}

TEST_F(DBOperatorsTest, DeletesOnlyTheDriveOfItsAdapterAndHost) {
    FakeAdapter first{1, "Adapter 1"};
    operators.InsertAdapterToDatabase(first);
    operators.InsertAdapterToDatabase(adapter);
    FakePD onFirst{1, "Disk 0", "S1", "pd-a"};
    FakePD onSecond{2, "Disk 0", "S1", "pd-b"};
    operators.InsertPDToDatabase(onFirst);
    operators.InsertPDToDatabase(onSecond);
    database->dao->query("INSERT INTO PhysicalDisk (GLOBAL_ADAPTER_NUMBER, HOSTNAME, "
                         "SERIAL_NUMBER, UNIQUE_ID) VALUES (1, 'remote', 'S1', 'pd-r');");

    EXPECT_EQ(operators.DeletePDFromDatabase(onFirst), PI::ERR_SUCCESS);
    EXPECT_EQ(database->dao->query("SELECT UNIQUE_ID FROM PhysicalDisk ORDER BY UNIQUE_ID;"),
              (Cells{"pd-b", "pd-r"}));
}

// Drives that report no serial number share the empty one: each is found by the unique id of its
// row instead, while a drive with a serial number is still found by it when its unique id moves.
TEST_F(DBOperatorsTest, DrivesWithoutASerialNumberAreFoundByTheirUniqueId) {
    operators.InsertAdapterToDatabase(adapter);
    FakePD first{2, "DVD 0", "", "cd-a"};
    FakePD second{2, "DVD 1", "", "cd-b"};
    FakePD disk{2, "Disk 0", "S0", "pd0"};
    for (FakePD* drive : {&first, &second, &disk}) {
        ASSERT_EQ(operators.InsertPDToDatabase(*drive), PI::ERR_SUCCESS);
    }
    const auto rows = [this] {
        return database->dao->query(
            "SELECT ID || ' ' || UNIQUE_ID || ' ' || STATUS FROM PhysicalDisk ORDER BY ID;");
    };
    const Cells inserted = rows();
    ASSERT_EQ(inserted.size(), 3u);
    const std::string firstId = inserted[0].substr(0, inserted[0].find(' '));
    const std::string secondId = inserted[1].substr(0, inserted[1].find(' '));
    const std::string diskId = inserted[2].substr(0, inserted[2].find(' '));

    second.status = "FAILED";
    EXPECT_EQ(operators.UpdatePDInDatabase(second), PI::ERR_SUCCESS);
    disk.uniqueId = "pd0-moved";
    EXPECT_EQ(operators.UpdatePDInDatabase(disk), PI::ERR_SUCCESS);
    EXPECT_EQ(rows(),
              (Cells{firstId + " cd-a OK", secondId + " cd-b FAILED", diskId + " pd0-moved OK"}));

    EXPECT_EQ(operators.DeletePDFromDatabase(first), PI::ERR_SUCCESS);
    EXPECT_EQ(rows(), (Cells{secondId + " cd-b FAILED", diskId + " pd0-moved OK"}));
}

TEST_F(DBOperatorsTest, AddsEachAssociationOnceAndOnlyWithinOneAdapter) {
    operators.InsertAdapterToDatabase(adapter);
    std::vector<FakePD> drives = {
        {2, "Disk 0", "S0", "pd0"}, {2, "Disk 1", "S1", "pd1"}, {2, "Disk 2", "S2", "pd2"}};
    std::vector<const FakePD*> physical;
    for (auto& drive : drives) {
        operators.InsertPDToDatabase(drive);
        physical.push_back(&drive);
    }
    const std::vector<FakeLD> logical = {{2, 0, "Volume 0", "ld0"}, {2, 1, "Volume 1", "ld1"}};
    for (auto drive : logical) {
        operators.InsertLDToDatabase(drive);
    }
    clearTrace();

    EXPECT_EQ(operators.InsertPDToLDAssociationsToDatabase(logical, physical), PI::ERR_SUCCESS);
    EXPECT_EQ(texts().at(0), "PdLdAssociation LD (Volume 0) and PD with (S0) inserted to db.");
    EXPECT_EQ(records().size(), 6u);
    clearTrace();
    EXPECT_EQ(operators.InsertPDToLDAssociationsToDatabase(logical, physical), PI::ERR_SUCCESS);
    ASSERT_EQ(records().size(), 6u);
    EXPECT_EQ(texts().at(5).find("Storage query exception thrown during inserting PdLdAssociation "
                                 "LD (Volume 1) and PD (S2) to db. (Storage query exception "
                                 "thrown! (Database returned error, message \"UNIQUE constraint"),
              0u);
    EXPECT_EQ(database->dao->query("SELECT count(*), min(HOSTID), max(GLOBAL_ADAPTER_NUMBER) FROM "
                                   "PDLDAssociationClass;"),
              (Cells{"6", "-1", "2"}));

    const std::vector<FakeLD> elsewhere = {{1, 5, "Volume 5", "ld5"}};
    operators.InsertPDToLDAssociationsToDatabase(elsewhere, physical);
    EXPECT_EQ(database->dao->query("SELECT count(*) FROM PDLDAssociationClass;"), Cells{"6"});
}

TEST_F(DBOperatorsTest, ReplacedAssociationsOfALogicalDriveAreExactlyItsMembersAtEveryScan) {
    operators.InsertAdapterToDatabase(adapter);
    std::vector<FakePD> drives = {
        {2, "Disk 0", "S0", "pd0"}, {2, "Disk 1", "S1", "pd1"}, {2, "Disk 2", "S2", "pd2"}};
    for (auto& drive : drives) {
        operators.InsertPDToDatabase(drive);
    }
    const std::vector<FakeLD> logical = {{2, 0, "Volume 0", "ld0"}, {2, 1, "Volume 1", "ld1"}};
    for (auto drive : logical) {
        operators.InsertLDToDatabase(drive);
    }
    const auto pairs = [&] {
        return database->dao->query("SELECT LD_UNIQUE_ID || '-' || PD_UNIQUE_ID FROM "
                                    "PDLDAssociationClass ORDER BY 1;");
    };
    clearTrace();
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(operators.ReplacePDToLDAssociations(logical[0], {drives[0], drives[1]}),
                  PI::ERR_SUCCESS);
        EXPECT_EQ(operators.ReplacePDToLDAssociations(logical[1], {drives[2]}), PI::ERR_SUCCESS);
    }
    EXPECT_EQ(pairs(), (Cells{"ld0-pd0", "ld0-pd1", "ld1-pd2"}));
    // The later scans wrote nothing, so nothing was refused either.
    EXPECT_EQ(texts().size(), 3u);

    // A member replaced by another drive: the old pair goes, the other drive's stays.
    EXPECT_EQ(operators.ReplacePDToLDAssociations(logical[0], {drives[0], drives[2]}),
              PI::ERR_SUCCESS);
    EXPECT_EQ(pairs(), (Cells{"ld0-pd0", "ld0-pd2", "ld1-pd2"}));
    EXPECT_EQ(operators.ReplacePDToLDAssociations(logical[1], std::vector<FakePD>{}),
              PI::ERR_SUCCESS);
    EXPECT_EQ(pairs(), (Cells{"ld0-pd0", "ld0-pd2"}));
    EXPECT_EQ(database->dao->query("SELECT count(*), min(HOSTID), max(GLOBAL_ADAPTER_NUMBER) FROM "
                                   "PDLDAssociationClass;"),
              (Cells{"2", "-1", "2"}));
}

TEST_F(DBOperatorsTest, RefusesAnAssociationWhoseKeyHoldsNoValueAtEveryScan) {
    operators.InsertAdapterToDatabase(adapter);
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    operators.InsertPDToDatabase(drive);
    FakePD unknown{2, "Disk 9", "S9", RaidDataModels::NULL_TEXT};
    const std::vector<FakeLD> logical = {{2, 0, "Volume 0", "ld0"}};
    clearTrace();
    for (int scan = 0; scan < 2; ++scan) {
        operators.InsertPDToLDAssociationsToDatabase(logical, {&unknown});
    }
    EXPECT_EQ(database->dao->query("SELECT count(*) FROM PDLDAssociationClass;"), Cells{"0"});
    EXPECT_EQ(texts(), Cells(2, "Storage query exception thrown during inserting PdLdAssociation "
                                "LD (Volume 0) and PD (S9) to db. (Association key holds no "
                                "value.)"));
}

TEST_F(DBOperatorsTest, ReturnsTheGeneralErrorAndTracesWhenTheDatabaseCannotBeOpened) {
    VxTest::TempFolder elsewhere;
    operators.useDatabaseFile(elsewhere.File("missing/vxstore.db"));
    FakePlugin plugin;
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    FakeLD logical{2, 1, "Volume 1", "ld1"};
    const int results[] = {
        operators.InsertPluginToDatabase(plugin),     operators.UpdatePluginInDatabase(plugin),
        operators.InsertAdapterToDatabase(adapter),   operators.UpdateAdapterInDatabase(adapter),
        operators.DeleteAdapterFromDatabase(adapter), operators.InsertPDToDatabase(drive),
        operators.UpdatePDInDatabase(drive),          operators.DeletePDFromDatabase(drive),
        operators.InsertLDToDatabase(logical),        operators.UpdateLDInDatabase(logical),
        operators.DeleteLDFromDatabase(logical)};
    for (int result : results) {
        EXPECT_EQ(result, PI::ERR_GENERAL);
    }
    const Cells lines = texts();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2],
              "Storage query exception thrown during inserting Adapter (Adapter 2) (2) to "
              "db. (Storage query exception thrown! Cannot read ID from database! "
              "(Storage query exception thrown! (Database cannot be opened! Returnded "
              "code = CANT OPEN DB)))");
    EXPECT_EQ(lines[4], "Storage query exception thrown during removing Adapter (Adapter 2) (2) "
                        "from db. (Storage query exception thrown! (Database cannot be opened! "
                        "Returnded code = CANT OPEN DB))");
    for (const auto& line : lines) {
        EXPECT_NE(line.find("Database cannot be opened!"), std::string::npos) << line;
    }
}

TEST_F(DBOperatorsTest, UpdateOfAnUnchangedObjectWritesNothingAndReportsItUpdated) {
    FakePlugin plugin;
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    FakeLD logical{2, 1, "Volume 1", "ld1"};
    operators.InsertPluginToDatabase(plugin);
    operators.InsertAdapterToDatabase(adapter);
    operators.InsertPDToDatabase(drive);
    operators.InsertLDToDatabase(logical);
    clearTrace();

    auto writesOfAScan = [&] {
        StatementLog log;
        const int results[] = {
            operators.UpdatePluginInDatabase(plugin), operators.UpdateAdapterInDatabase(adapter),
            operators.UpdatePDInDatabase(drive), operators.UpdateLDInDatabase(logical)};
        for (int result : results) {
            EXPECT_EQ(result, PI::ERR_SUCCESS);
        }
        return std::count_if(
            log.statements.begin(), log.statements.end(),
            [](const std::string& sql) { return sql.find("UPDATE") != std::string::npos; });
    };
    EXPECT_EQ(writesOfAScan(), 0);
    plugin.version = "2.0";
    drive.status = "Failed";
    EXPECT_EQ(writesOfAScan(), 2);
    EXPECT_EQ(database->getAll<PD>().at(0).status, "Failed");
    EXPECT_EQ(database->getAll<Plugin>().at(0).version, "2.0");
    EXPECT_EQ(texts().size(), 8u);
    EXPECT_EQ(texts().at(2), "PD (Disk 0) (S0) updated in db.");
}

TEST_F(DBOperatorsTest, WritesWithinATransactionAreCommittedTogetherAtItsEnd) {
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    auto committedRows = [this] {
        return runSqlite3(database->databasePath,
                          "SELECT (SELECT count(*) FROM Adapter) + (SELECT count(*) FROM "
                          "PhysicalDisk);\n")
            .output;
    };
    {
        const DatabaseTransaction transaction = operators.BeginDatabaseTransaction();
        ASSERT_TRUE(transaction.has_value());
        EXPECT_EQ(operators.InsertAdapterToDatabase(adapter), PI::ERR_SUCCESS);
        EXPECT_EQ(operators.InsertPDToDatabase(drive), PI::ERR_SUCCESS);
        FakePD orphan{7, "Disk 1", "S1", "pd1"}; // no adapter 7: its foreign key refuses it
        EXPECT_EQ(operators.InsertPDToDatabase(orphan), PI::ERR_GENERAL);
        EXPECT_EQ(committedRows(), "0\n");
    }
    EXPECT_EQ(committedRows(), "2\n");
}

// A tree written as one whole: a write refused in its middle leaves no row of it, and says so.
TEST_F(DBOperatorsTest, ATreeWriteThatFailsInItsMiddleLeavesNoRowOfIt) {
    FakePD drive{2, "Disk 0", "S0", "pd0"};
    FakePD later{2, "Disk 2", "S2", "pd2"};
    FakePD orphan{7, "Disk 1", "S1", "pd1"}; // no adapter 7: its foreign key refuses it
    const auto committedRows = [this] {
        return runSqlite3(database->databasePath,
                          "SELECT (SELECT count(*) FROM Adapter) + (SELECT count(*) FROM "
                          "PhysicalDisk);\n")
            .output;
    };
    const struct {
        FakePD* middle;
        int result;
        const char* rows;
    } cases[] = {{&orphan, PI::ERR_GENERAL, "0\n"}, {&drive, PI::ERR_SUCCESS, "3\n"}};
    for (const auto& c : cases) {
        clearTrace();
        const int result = operators.WriteTreeToDatabase([&] {
            operators.UpdateAdapterInDatabase(adapter);
            operators.UpdatePDInDatabase(*c.middle);
            operators.UpdatePDInDatabase(later);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(committedRows(), c.rows);
        EXPECT_FALSE(database->dao->inTransaction());
        if (c.result != PI::ERR_SUCCESS) {
            EXPECT_EQ(texts().back(), "Writing the tree to db rolled back: 1 writes failed.");
        }
    }
}

// The first write of an adapter's drives inserts those whose key no drive before it had without
// looking their rows up, and leaves exactly the rows that looking each one up gives: a repeated
// serial number or unique id updates the row of the drive before it, and drives already in the
// database are looked up as before.
TEST_F(DBOperatorsTest, AnAdaptersFirstDriveWriteLeavesTheRowsOfLookingEachUp) {
    const std::vector<FakePD> drives = {
        {2, "Disk 0", "S0", "pd0"},  {2, "Disk 1", "S1", "pd1"},  {2, "Disk 1 again", "S1", "pd1b"},
        {2, "Optical 0", "", "od0"}, {2, "Optical 1", "", "od1"}, {2, "Optical 0 again", "", "od0"},
    };
    const auto rows = [this] {
        return runSqlite3(database->databasePath, "SELECT * FROM PhysicalDisk ORDER BY ID;\n")
            .output;
    };
    // Each drive's row read by its natural key.
    const auto lookUps = [](const StatementLog& log) {
        return std::count_if(log.statements.begin(), log.statements.end(),
                             [](const std::string& sql) {
                                 return sql.rfind("SELECT", 0) == 0 &&
                                        sql.find("PhysicalDisk") != std::string::npos &&
                                        (sql.find("SERIAL_NUMBER") != std::string::npos ||
                                         sql.find("UNIQUE_ID") != std::string::npos);
                             });
    };
    const struct {
        std::size_t before; // drives whose rows are there before the write
        long lookUps;       // look-ups of the write that begins the adapter's rows
    } cases[] = {{0, 2}, {1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        database->dao->query("DELETE FROM PhysicalDisk;");
        database->dao->query("DELETE FROM Adapter;");
        ASSERT_EQ(operators.InsertAdapterToDatabase(adapter), PI::ERR_SUCCESS);
        const auto writeBefore = [&] {
            for (std::size_t i = 0; i < c.before; ++i) {
                FakePD drive = drives[i];
                ASSERT_EQ(operators.UpdatePDInDatabase(drive), PI::ERR_SUCCESS);
            }
        };
        writeBefore();
        std::string lookedUp;
        const int expected = operators.WriteTreeToDatabase([&] {
            for (FakePD drive : drives) {
                EXPECT_EQ(operators.UpdatePDInDatabase(drive), PI::ERR_SUCCESS);
            }
        });
        ASSERT_EQ(expected, PI::ERR_SUCCESS);
        lookedUp = rows();

        database->dao->query("DELETE FROM PhysicalDisk;");
        writeBefore();
        StatementLog log;
        const int result = operators.WriteTreeToDatabase([&] {
            auto newRows = operators.BeginNewPDRows(adapter.number);
            EXPECT_EQ(newRows.has_value(), c.before == 0);
            for (FakePD drive : drives) {
                EXPECT_EQ(operators.WritePDToDatabase(drive, newRows), PI::ERR_SUCCESS);
            }
        });
        EXPECT_EQ(result, PI::ERR_SUCCESS);
        EXPECT_EQ(lookUps(log), c.lookUps);
        EXPECT_EQ(rows(), lookedUp);
        EXPECT_NE(lookedUp.find("Disk 1 again"), std::string::npos);
    }
}

TEST_F(DBOperatorsTest, WritesOneByOneWhenTheTransactionCannotStart) {
    VxTest::TempFolder elsewhere;
    operators.useDatabaseFile(elsewhere.File("missing/vxstore.db"));
    const DatabaseTransaction transaction = operators.BeginDatabaseTransaction();
    EXPECT_FALSE(transaction.has_value());
    EXPECT_EQ(texts(), Cells{"Exception thrown during starting a database transaction. (Database "
                             "cannot be opened! Returnded code = CANT OPEN DB)"});
}

} // namespace
