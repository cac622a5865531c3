// The storage on its own models: schema creation in a new file, an existing file left alone,
// copies, and the table rebuilds that add unique groups and foreign keys, with their rows kept
// and their failures reported as the system reports them.
#include "Storage.h"
#include "DatabaseDAO.h"
#include "SchemaBuilders.h"
#include "Sqlite3Shell.h"
#include "StatementLog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace DatabaseORM;
using Cells = std::vector<std::string>;
using VxStoreTest::failureOf;
using VxStoreTest::StatementLog;

namespace {

struct Parent {
    int id;
    int key;
    std::string name;
    int unregistered;
};

struct Child {
    int id;
    int parentKey;
    std::string parentName;
    std::string value;
};

struct Orphan {
    int id;
};

const std::string PARENT_TABLE = "CREATE TABLE Parent (ID INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT "
                                 "NULL, KEY INTEGER, NAME TEXT)";
const std::string CHILD_COLUMNS = "CREATE TABLE Child (ID INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT "
                                  "NULL, PARENT_KEY INTEGER, PARENT_NAME TEXT, VALUE TEXT";

Cells idWords() {
    return {defaultValue(0), autoincrement(), primary_key()};
}

std::vector<std::unique_ptr<tableBase_t>> sampleTables(const std::string& parentName = "Parent") {
    std::vector<std::unique_ptr<tableBase_t>> tables;
    tables.push_back(buildTable<Parent>(parentName, {buildColumn("ID", &Parent::id, idWords()),
                                                     buildColumn("KEY", &Parent::key, {}),
                                                     buildColumn("NAME", &Parent::name, {})}));
    tables.push_back(buildTable<Child>("Child", {buildColumn("ID", &Child::id, idWords()),
                                                 buildColumn("PARENT_KEY", &Child::parentKey, {}),
                                                 buildColumn("PARENT_NAME", &Child::parentName, {}),
                                                 buildColumn("VALUE", &Child::value, {})}));
    return tables;
}

class StorageTest : public ::testing::Test {
protected:
    VxTest::TempFolder dir;
    std::string path = dir.File("store.db");

    Cells query(storage_t& storage, const std::string& sql) { return storage.dao->query(sql); }
    Cells tableNames(storage_t& storage) {
        return query(storage, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    }
    void addParentKeys(storage_t& storage) { storage.addUnique(&Parent::key, &Parent::name); }
    void addChildKey(storage_t& storage) {
        storage.addForeignKey(&Child::parentKey, &Child::parentName)
            .references<Child>(std::make_tuple(&Parent::key, &Parent::name),
                               std::string(ON_DELETE_CASCADE), std::string(ON_UPDATE_NO_ACTION));
    }
};

TEST_F(StorageTest, CreatesANewFileWithSettingsThenTablesInTheirOrder) {
    StatementLog log;
    storage_t storage(path, sampleTables());
    EXPECT_EQ(log.statements,
              (Cells{"PRAGMA synchronous = OFF", "PRAGMA automatic_index = FALSE",
                     "PRAGMA temp_store = MEMORY", "PRAGMA checkpoint_fullfsync = FALSE",
                     PARENT_TABLE, CHILD_COLUMNS + ")"}));
    EXPECT_FALSE(storage.databaseExisted);
    ASSERT_EQ(storage.tables.size(), 2u);
    EXPECT_NE(dynamic_cast<table_t<Parent>*>(storage.tables[0].get()), nullptr);
    EXPECT_EQ(storage.fieldsMaps[1], storage.tables[1]->fieldsMap);
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));
}

TEST_F(StorageTest, LeavesAnExistingFileOrFolderAlone) {
    VxStoreTest::runSqlite3(dir.File("existing.db"), "CREATE TABLE Kept (A INTEGER);");
    std::filesystem::create_directory(dir.Path() / "folder.db");
    for (const auto* name : {"existing.db", "folder.db"}) {
        StatementLog log;
        storage_t storage(dir.File(name), sampleTables());
        addParentKeys(storage);
        addChildKey(storage);
        EXPECT_TRUE(log.statements.empty()) << name;
        EXPECT_TRUE(storage.databaseExisted);
        EXPECT_EQ(storage.tables.size(), 2u);
        EXPECT_FALSE(storage.tables[0]->hasConstraints);
        EXPECT_EQ(storage.tables[0]->createStatement, PARENT_TABLE);
    }
    EXPECT_EQ(VxStoreTest::runSqlite3(dir.File("existing.db"), ".tables").output, "Kept\n");
}

TEST_F(StorageTest, MakesTheTablesInAnEmptyFileThatAReaderLeftBehind) {
    std::ofstream(dir.File("empty.db")).close();
    storage_t storage(dir.File("empty.db"), sampleTables());
    EXPECT_FALSE(storage.databaseExisted);
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));
}

TEST_F(StorageTest, PassesOverATableThatCannotBeCreated) {
    storage_t storage(path, sampleTables("Bad Name"));
    EXPECT_EQ(tableNames(storage), Cells{"Child"});
}

TEST_F(StorageTest, StopsAtAFailingConnectionSettingBeforeAnyTable) {
    StatementLog log;
    EXPECT_EQ(failureOf([&] { storage_t storage(dir.File("missing/store.db"), sampleTables()); }),
              "Databasetable creation failed: PRAGMA synchronous = OFF");
    EXPECT_EQ(log.statements, Cells{"PRAGMA synchronous = OFF"});
}

TEST_F(StorageTest, CopiesShareTheAccessObjectTablesAndMaps) {
    storage_t storage(path, sampleTables());
    storage.pendingStatement = "kept";
    storage.useTableAlias = false;
    const storage_t copy(storage);
    EXPECT_EQ(copy.dao, storage.dao);
    EXPECT_EQ(copy.tables, storage.tables);
    EXPECT_EQ(copy.fieldsMaps, storage.fieldsMaps);
    EXPECT_EQ(copy.databasePath, path);
    EXPECT_FALSE(copy.databaseExisted);
    EXPECT_TRUE(copy.pendingStatement.empty());
    EXPECT_TRUE(copy.useTableAlias);

    storage_t target("none");
    target.pendingStatement = "own";
    target = storage;
    EXPECT_EQ(target.dao, storage.dao);
    EXPECT_EQ(target.tables, storage.tables);
    EXPECT_EQ(target.pendingStatement, "own");
}

TEST_F(StorageTest, UniqueRebuildKeepsTheRowsAndRefusesDuplicates) {
    storage_t storage(path, sampleTables());
    query(storage, "INSERT INTO Parent (KEY, NAME) VALUES (1, 'a'), (1, 'b');");
    addParentKeys(storage);

    const auto* table = storage.findTable<Parent>();
    EXPECT_EQ(table->createStatement,
              " " + PARENT_TABLE.substr(0, PARENT_TABLE.size() - 1) + ", UNIQUE ( KEY, NAME ));");
    EXPECT_TRUE(table->hasConstraints);
    EXPECT_EQ(query(storage, "SELECT ID, KEY, NAME FROM Parent ORDER BY ID;"),
              (Cells{"1", "1", "a", "2", "1", "b"}));
    EXPECT_NE(failureOf([&] { query(storage, "INSERT INTO Parent (KEY, NAME) VALUES (1, 'a');"); }),
              "no failure");
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));
}

TEST_F(StorageTest, ForeignKeyRebuildKeepsTheRowsAndCascades) {
    storage_t storage(path, sampleTables());
    query(storage, "INSERT INTO Parent (KEY, NAME) VALUES (1, 'a');"
                   "INSERT INTO Child (PARENT_KEY, PARENT_NAME, VALUE) VALUES (1, 'a', 'x');");
    addParentKeys(storage);
    addChildKey(storage);

    const auto* child = storage.findTable<Child>();
    EXPECT_EQ(child->createStatement,
              CHILD_COLUMNS + ", FOREIGN KEY ( PARENT_KEY, PARENT_NAME ) REFERENCES Parent ( KEY, "
                              "NAME ) ON DELETE CASCADE ON UPDATE NO ACTION )");
    EXPECT_TRUE(child->hasConstraints);
    EXPECT_EQ(query(storage, "SELECT VALUE FROM Child;"), Cells{"x"});
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));

    query(storage, "PRAGMA foreign_keys = ON; DELETE FROM Parent;");
    EXPECT_EQ(query(storage, "SELECT count(*) FROM Child;"), Cells{"0"});
}

TEST_F(StorageTest, EachRebuildExtendsTheStatementTheLastOneStored) {
    storage_t storage(path, sampleTables());
    storage.addUnique(&Child::parentKey, &Child::value);
    addChildKey(storage);
    storage.addForeignKey(&Child::parentName)
        .references<Child>(std::make_tuple(&Parent::name), std::string(ON_UPDATE_NO_ACTION),
                           std::string(ON_DELETE_CASCADE));
    // The unique rebuild's leading blank stays; SQLite stores the statement without it.
    EXPECT_EQ(storage.findTable<Child>()->createStatement,
              " " + CHILD_COLUMNS +
                  ", UNIQUE ( PARENT_KEY, VALUE ), FOREIGN KEY ( PARENT_KEY, PARENT_NAME ) "
                  "REFERENCES Parent ( KEY, NAME ) ON DELETE CASCADE ON UPDATE NO ACTION , FOREIGN "
                  "KEY ( PARENT_NAME ) REFERENCES Parent ( NAME ) ON UPDATE NO ACTION ON DELETE "
                  "CASCADE )");
    EXPECT_EQ(query(storage, "SELECT sql FROM sqlite_master WHERE name = 'Child';"),
              Cells{storage.findTable<Child>()->createStatement.substr(1)});
}

TEST_F(StorageTest, ReportsARenameThatFailsWithTheWholeStatement) {
    storage_t storage(path, sampleTables());
    query(storage, "DROP TABLE Parent;");
    EXPECT_EQ(failureOf([&] { addParentKeys(storage); }),
              "Storage query exception thrown! (Database create table exception with table sql: "
              "ALTER TABLE Parent RENAME TO Parent_old;)");
    EXPECT_TRUE(storage.findTable<Parent>()->hasConstraints);
}

TEST_F(StorageTest, GivesATableItsRowsBackWhenTheUniqueGroupCannotHoldThem) {
    storage_t storage(path, sampleTables());
    query(storage, "INSERT INTO Parent (KEY, NAME) VALUES (1, 'a'), (1, 'a');");
    EXPECT_EQ(failureOf([&] { addParentKeys(storage); }),
              "Storage query exception thrown! Cannot create unique sequence! (Database create "
              "table exception with table sql: INSERT INTO Parent SELECT * FROM Parent_old;)");
    EXPECT_EQ(storage.findTable<Parent>()->createStatement, PARENT_TABLE);
    EXPECT_EQ(query(storage, "SELECT count(*) FROM Parent;"), Cells{"2"});
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));
}

TEST_F(StorageTest, GivesATableItsRowsBackWhenItsForeignKeyStatementFails) {
    storage_t storage(path, sampleTables());
    query(storage, "INSERT INTO Child (VALUE) VALUES ('x');");
    storage.findTable<Child>()->createStatement = "CREATE TABLE Child (broken";
    const auto failure = failureOf([&] { addChildKey(storage); });
    EXPECT_EQ(failure.rfind("Storage query exception thrown! (Database create table exception with "
                            "table sql: CREATE TABLE Child (broke, FOREIGN KEY",
                            0),
              0u)
        << failure;
    EXPECT_EQ(query(storage, "SELECT VALUE FROM Child;"), Cells{"x"});
    EXPECT_EQ(tableNames(storage), (Cells{"Child", "Parent"}));
}

TEST_F(StorageTest, GivesATableItsNameBackWhenItsParentIsUnknown) {
    auto tables = sampleTables();
    tables.erase(tables.begin());
    storage_t storage(path, std::move(tables));
    query(storage, "INSERT INTO Child (VALUE) VALUES ('x');");
    addChildKey(storage);
    // Without a rebuild under way there is nothing to give back, and the live table stays.
    storage.references<Child>(std::make_tuple(&Parent::key), std::string(ON_DELETE_CASCADE),
                              std::string(ON_UPDATE_NO_ACTION));
    EXPECT_EQ(storage.findTable<Child>()->createStatement, CHILD_COLUMNS + ")");
    EXPECT_EQ(query(storage, "SELECT VALUE FROM Child;"), Cells{"x"});
    EXPECT_EQ(tableNames(storage), Cells{"Child"});
}

TEST_F(StorageTest, ChangesNothingWhenAMemberHasNoColumn) {
    storage_t storage(path, sampleTables());
    StatementLog log;
    EXPECT_EQ(failureOf([&] { storage.addUnique(&Parent::key, &Parent::unregistered); }),
              "Empty colName exception!");
    EXPECT_EQ(failureOf([&] { storage.addForeignKey(&Parent::unregistered); }),
              "Empty colName exception!");
    EXPECT_TRUE(log.statements.empty());
}

TEST_F(StorageTest, FindsNoColumnOfAModelItDoesNotHold) {
    buildColumn("ID", &Orphan::id, {});
    const storage_t storage(path, sampleTables());
    EXPECT_EQ(failureOf([&] { storage.columnName(&Orphan::id); }),
              "Storage query exception thrown! No such model in map exist.");
    EXPECT_EQ(storage.columnName(&Child::parentName), "PARENT_NAME");
}

} // namespace
