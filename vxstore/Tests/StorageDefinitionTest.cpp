// The object database as the storage definition creates it, compared with the golden text of the
// sqlite3 shell, which is written apart from the definition: the whole text, and what SQLite makes
// of it (columns, unique indexes, foreign keys and their cascades). The description generated from
// the definition is held against the same text before the field maps and aliases are compared
// with it. Also the migration of a database of the layout without table-level constraints, whose
// rows the rebuilds keep, and a table that could not be created.
#include "StorageDefinition.h"
#include "DescribedSchema.h"
#include "GoldenSchema.h"
#include "SchemaBuilders.h"
#include "Sqlite3Shell.h"
#include "StatementLog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace DatabaseORM;
using VxStoreTest::Constraint;
using Cells = std::vector<std::string>;

namespace {

const char* const KEY_WORDS_TEXT = "INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT NULL";

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// One row in every table, each child row pointing at the parent rows, so that every foreign key
// holds.
const char* const ONE_ROW_EACH = R"(
INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (1, 'host');
INSERT INTO Adapter (GLOBAL_ADAPTER_NUMBER, HOSTNAME, PROTOCOL) VALUES (0, 'host', 'SAS?SATA');
INSERT INTO Enclosure (GLOBAL_ADAPTER_NUMBER, ENCLOSURE_NUMBER, HOSTNAME) VALUES (0, 2, 'host');
INSERT INTO PhysicalDisk (GLOBAL_ADAPTER_NUMBER, HOSTNAME, ENCLOSURE_NUMBER, UNIQUE_ID, DEVICE)
  VALUES (0, 'host', 2, 'pd', 5);
INSERT INTO LogicalDrive (GLOBAL_ADAPTER_NUMBER, HOSTNAME, UNIQUE_ID) VALUES (0, 'host', 'ld');
INSERT INTO PDLDAssociationClass (PD_UNIQUE_ID, LD_UNIQUE_ID, GLOBAL_ADAPTER_NUMBER, HOSTID)
  VALUES ('pd', 'ld', 0, 1);
INSERT INTO Partition (GLOBAL_ADAPTER_NUMBER, HOST_ID, VOLUME_PATH, LD_UNIQUE_ID, PD_UNIQUE_ID)
  VALUES (0, 1, 'C:', 'ld', 'pd');
INSERT INTO BBU (GLOBAL_ADAPTER_NUMBER, HOSTNAME, SERIAL_NUMBER) VALUES (0, 'host', 'b1');
INSERT INTO Alarm (GLOBAL_ADAPTER_NUMBER, HOSTNAME) VALUES (0, 'host');
INSERT INTO Fan (GLOBAL_ADAPTER_NUMBER, HOSTNAME, ENCLOSURE_ID, FAN_ID) VALUES (0, 'host', 2, 1);
INSERT INTO PSU (GLOBAL_ADAPTER_NUMBER, HOSTNAME, ENCLOSURE_ID, UNIQUE_ID)
  VALUES (0, 'host', 2, 'psu');
INSERT INTO Sensor (GLOBAL_ADAPTER_NUMBER, HOSTNAME, ENCLOSURE_ID, SENSOR_ID)
  VALUES (0, 'host', 2, 1);
INSERT INTO Processor (GLOBAL_ADAPTER_NUMBER, HOSTNAME, ENCLOSURE_ID, UNIQUE_ID)
  VALUES (0, 'host', 2, 'cpu');
INSERT INTO Array (NAME, UNIQUE_ID) VALUES ('array', 'a1');
INSERT INTO Plugin (NAME, UNIQUE_ID) VALUES ('plugin', 'p1');
INSERT INTO Log (LOG_TYPE) VALUES ('mail');
INSERT INTO Manager (NAME) VALUES ('manager');
INSERT INTO Task (NAME, OBJECT_PATH) VALUES ('task', '/a');
INSERT INTO Event (HOSTNAME, MESSAGE, TIMESTAMP) VALUES ('host', 'event', '1');
INSERT INTO System (NAME) VALUES ('system');
)";

const VxStoreTest::GoldenSchema& goldenSchema() {
    static const VxStoreTest::GoldenSchema schema = VxStoreTest::readGoldenSchema(VX_GOLDEN_SCHEMA);
    return schema;
}

class StorageDefinitionTest : public ::testing::Test {
protected:
    VxTest::TempFolder dir;
    std::string path = dir.File("vxstore.db");

    std::string shell(const std::string& input) {
        const auto result = VxStoreTest::runSqlite3(path, input);
        EXPECT_EQ(result.exitCode, 0) << input << "\n" << result.output;
        return result.output;
    }
    std::string schema() { return shell(".schema\n"); }
    Cells rowCounts() {
        std::string counts;
        for (const auto& table : goldenSchema().tables) {
            counts += "SELECT count(*) FROM " + table + ";\n";
        }
        Cells lines;
        std::string output = shell(counts);
        for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(output.substr(start, end - start));
        }
        return lines;
    }
};

TEST_F(StorageDefinitionTest, CreatesTheSchemaOfTheGoldenText) {
    const auto storage = createStorage(path);
    EXPECT_FALSE(storage.databaseExisted);
    EXPECT_EQ(schema(), VxTest::TempFolder::Read(VX_GOLDEN_SCHEMA));
    EXPECT_EQ(shell("PRAGMA integrity_check;\n"), "ok\n");
    // A rebuilt parent would have left its children referring to the dropped "_old" table.
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%\\_old%' ESCAPE '\\';\n"),
              "0\n");
    EXPECT_EQ(rowCounts(), Cells(20, "0"));
}

TEST_F(StorageDefinitionTest, ReadsTwentyTablesOfTheGoldenText) {
    const auto& golden = goldenSchema();
    EXPECT_EQ(golden.tables.size(), 20u);
    std::size_t columnCount = 0;
    for (const auto& columns : golden.columns) {
        columnCount += columns.size();
    }
    EXPECT_EQ(columnCount, 549u);
    EXPECT_EQ(golden.foreignKeys.size(), 19u);
}

TEST_F(StorageDefinitionTest, GivesEveryTableTheColumnsOfTheGoldenText) {
    createStorage(path);
    const auto& golden = goldenSchema();
    for (std::size_t t = 0; t < golden.tables.size(); ++t) {
        std::string expected;
        const auto& columns = golden.columns[t];
        for (std::size_t i = 0; i < columns.size(); ++i) {
            expected += std::to_string(i) + "|" + columns[i].name + "|" + columns[i].type + "|" +
                        (columns[i].key ? "1|0|1" : "0||0") + "\n";
        }
        EXPECT_EQ(shell("PRAGMA table_info(" + golden.tables[t] + ");\n"), expected)
            << golden.tables[t];
        EXPECT_EQ(columns.front().name, "ID");
    }
}

TEST_F(StorageDefinitionTest, BuildsTheUniqueIndexesOfTheGoldenText) {
    createStorage(path);
    const auto& golden = goldenSchema();
    std::map<std::string, std::set<std::string>> expected;
    for (std::size_t t = 0; t < golden.tables.size(); ++t) {
        for (const auto& column : golden.columns[t]) {
            if (column.key || column.unique) {
                expected[golden.tables[t]].insert(column.name);
            }
        }
    }
    for (const auto& group : golden.uniqueGroups) {
        expected[group.table].insert(joined(group.columns));
    }
    for (const auto& table : golden.tables) {
        // Every unique index of the table, as its columns in index order.
        const std::string indexes = shell(
            "SELECT group_concat(i.name, ',') FROM pragma_index_list('" + table +
            "') AS l, pragma_index_info(l.name) AS i WHERE l.\"unique\" = 1 GROUP BY l.name;\n");
        std::set<std::string> found;
        for (std::size_t start = 0, end; (end = indexes.find('\n', start)) != std::string::npos;
             start = end + 1) {
            found.insert(indexes.substr(start, end - start));
        }
        EXPECT_EQ(found, expected[table]) << table;
    }
}

TEST_F(StorageDefinitionTest, BuildsTheForeignKeysOfTheGoldenText) {
    createStorage(path);
    const auto& golden = goldenSchema();
    std::multiset<std::string> expected;
    for (const auto& key : golden.foreignKeys) {
        expected.insert(key.table + "(" + joined(key.columns) + ")->" + key.parent + "(" +
                        joined(key.parentColumns) + ") " + key.actions);
    }
    std::multiset<std::string> found;
    for (const auto& table : golden.tables) {
        const std::string keys = shell(
            "SELECT group_concat(\"from\", ',') || '|' || \"table\" || '|' || group_concat(\"to\", "
            "',') || '|' || on_delete || '|' || on_update FROM (SELECT * FROM "
            "pragma_foreign_key_list('" +
            table + "') ORDER BY id, seq) GROUP BY id;\n");
        for (std::size_t start = 0, end; (end = keys.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = keys.substr(start, end - start);
            std::vector<std::string> parts;
            for (std::size_t from = 0, bar;; from = bar + 1) {
                bar = line.find('|', from);
                parts.push_back(line.substr(from, bar - from));
                if (bar == std::string::npos) {
                    break;
                }
            }
            ASSERT_EQ(parts.size(), 5u) << line;
            found.insert(table + "(" + parts[0] + ")->" + parts[1] + "(" + parts[2] + ") " +
                         parts[3] + " " + parts[4]);
        }
    }
    EXPECT_EQ(found, expected);
}

TEST_F(StorageDefinitionTest, BuildsTheIndexesOfTheGoldenText) {
    createStorage(path);
    const auto& golden = goldenSchema();
    ASSERT_FALSE(golden.indexes.empty());
    std::set<std::string> expected;
    for (const auto& index : golden.indexes) {
        expected.insert(index.parent + "|" + index.table + "|" + joined(index.columns));
    }
    // Every index that is neither a key nor a unique group, with its table and its columns.
    std::set<std::string> found;
    for (const auto& table : golden.tables) {
        const std::string indexes = shell(
            "SELECT l.name || '|" + table +
            "|' || group_concat(i.name, ',') FROM pragma_index_list('" + table +
            "') AS l, pragma_index_info(l.name) AS i WHERE l.origin = 'c' GROUP BY l.name;\n");
        for (std::size_t start = 0, end; (end = indexes.find('\n', start)) != std::string::npos;
             start = end + 1) {
            found.insert(indexes.substr(start, end - start));
        }
    }
    EXPECT_EQ(found, expected);
}

// The field map tests below compare with the description generated from the definition; it must
// say what the golden text says.
TEST_F(StorageDefinitionTest, DescriptionOfTheDefinitionAgreesWithTheGoldenText) {
    const auto& golden = goldenSchema();
    const auto& described = VxStoreTest::describedTables();
    ASSERT_EQ(described.size(), golden.tables.size());
    // The golden text lists the tables as SQLite keeps them, the rebuilt ones last.
    for (std::size_t d = 0; d < described.size(); ++d) {
        const auto found = std::find(golden.tables.begin(), golden.tables.end(), described[d].name);
        ASSERT_NE(found, golden.tables.end()) << described[d].name;
        const auto t = static_cast<std::size_t>(found - golden.tables.begin());
        Cells fromDefinition, fromText;
        for (const auto& column : described[d].columns) {
            fromDefinition.push_back(column.name + " " + sqlTypeWord(column.kind) +
                                     (column.constraint == Constraint::KEY      ? " key"
                                      : column.constraint == Constraint::UNIQUE ? " unique"
                                                                                : ""));
        }
        for (const auto& column : golden.columns[t]) {
            fromText.push_back(column.name + " " + column.type +
                               (column.key      ? " key"
                                : column.unique ? " unique"
                                                : ""));
        }
        EXPECT_EQ(fromDefinition, fromText) << described[d].name;
    }
    std::multiset<std::string> groupsOfDefinition, groupsOfText;
    for (const auto& group : VxStoreTest::describedUniqueGroups()) {
        groupsOfDefinition.insert(group.table + "(" + joined(group.columns) + ")");
    }
    for (const auto& group : golden.uniqueGroups) {
        groupsOfText.insert(group.table + "(" + joined(group.columns) + ")");
    }
    EXPECT_EQ(groupsOfDefinition, groupsOfText);
    std::multiset<std::string> keysOfDefinition, keysOfText;
    for (const auto& key : VxStoreTest::describedForeignKeys()) {
        keysOfDefinition.insert(key.table + "(" + joined(key.columns) + ")->" + key.parent + "(" +
                                joined(key.parentColumns) + ")");
    }
    for (const auto& key : golden.foreignKeys) {
        keysOfText.insert(key.table + "(" + joined(key.columns) + ")->" + key.parent + "(" +
                          joined(key.parentColumns) + ")");
    }
    EXPECT_EQ(keysOfDefinition, keysOfText);
    std::multiset<std::string> indexesOfDefinition, indexesOfText;
    for (const auto& index : VxStoreTest::describedIndexes()) {
        indexesOfDefinition.insert(index.table + "(" + joined(index.columns) + ")");
    }
    for (const auto& index : golden.indexes) {
        indexesOfText.insert(index.table + "(" + joined(index.columns) + ")");
    }
    EXPECT_EQ(indexesOfDefinition, indexesOfText);
}

TEST_F(StorageDefinitionTest, ReportsATableThatCouldNotBeCreated) {
    // No unique group or foreign key rebuilds this table, so nothing else would notice it missing.
    DatabaseWrapper::DatabaseDAO::setQueryObserver([](const std::string& sql) {
        if (sql.rfind("CREATE TABLE System ", 0) == 0) {
            throw DBEXCEPTION::DatabaseException("refused by the test");
        }
    });
    const std::string failure = VxStoreTest::failureOf([&] { createStorage(path); });
    DatabaseWrapper::DatabaseDAO::setQueryObserver({});
    EXPECT_EQ(failure, "Database table missing after creation: System");
}

TEST_F(StorageDefinitionTest, CascadesTheDeletionOfAHostToEveryDependentRow) {
    createStorage(path);
    shell(ONE_ROW_EACH);
    EXPECT_EQ(rowCounts(), Cells(20, "1"));
    shell("PRAGMA foreign_keys = ON; DELETE FROM Host;\n");
    Cells expected(20, "0");
    const auto& tables = goldenSchema().tables;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        for (const char* untouched :
             {"Array", "Plugin", "Log", "Manager", "Task", "Event", "System"}) {
            if (tables[i] == untouched) {
                expected[i] = "1";
            }
        }
    }
    EXPECT_EQ(rowCounts(), expected);
}

TEST_F(StorageDefinitionTest, RefusesAComponentOfAnUnknownAdapterWithForeignKeysOn) {
    createStorage(path);
    const auto result = VxStoreTest::runSqlite3(
        path, "PRAGMA foreign_keys = ON;\nINSERT INTO BBU (GLOBAL_ADAPTER_NUMBER, HOSTNAME) VALUES "
              "(9, 'nowhere');\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("FOREIGN KEY constraint failed"), std::string::npos)
        << result.output;
}

TEST_F(StorageDefinitionTest, RefusesASecondRowWithTheValueOfAUniqueColumn) {
    auto storage = createStorage(path);
    for (const auto& table : VxStoreTest::describedTables()) {
        for (const auto& column : table.columns) {
            if (column.constraint != Constraint::UNIQUE) {
                continue;
            }
            const std::string insert =
                "INSERT INTO " + table.name + " (" + column.name + ") VALUES ('7');";
            storage.dao->query(insert);
            EXPECT_THROW(storage.dao->query(insert), DBEXCEPTION::DatabaseException)
                << table.name << "." << column.name;
        }
    }
}

TEST_F(StorageDefinitionTest, LetsSqliteChooseTheRowIdentifier) {
    auto storage = createStorage(path);
    storage.dao->query(
        "INSERT INTO Array (NAME) VALUES ('a'); INSERT INTO Array (NAME) VALUES ('b');");
    EXPECT_EQ(storage.dao->query("SELECT ID FROM Array ORDER BY ID;"), (Cells{"1", "2"}));
    EXPECT_EQ(schema().find("AUTOINCREMENT"), std::string::npos);
}

template <class Model>
void expectDescribedModel(const storage_t& storage, const VxStoreTest::DescribedTable& described,
                          std::size_t definitionIndex, bool constrained) {
    SCOPED_TRACE(described.name);
    const auto* table = storage.findTable<Model>();
    ASSERT_NE(table, nullptr);
    const auto map = RaidDataModels::dbModelFieldsMap<Model>::getInstance();
    const std::size_t storageIndex = storage.tables.size() - 1 - definitionIndex;
    EXPECT_EQ(storage.tables.at(storageIndex).get(), table);
    EXPECT_EQ(storage.fieldsMaps.at(storageIndex), map);
    EXPECT_EQ(table->tableName, described.name);
    EXPECT_EQ(table->hasConstraints, constrained);
    EXPECT_EQ(map->alias, std::string(1, static_cast<char>('a' + definitionIndex)));
    ASSERT_EQ(map->count, static_cast<std::int32_t>(described.columns.size()));
    ASSERT_EQ(table->columns.size(), described.columns.size());

    std::map<fieldType_t, Cells> byKind;
    for (std::size_t i = 0; i < described.columns.size(); ++i) {
        const auto& column = described.columns[i];
        EXPECT_EQ(map->columns[i].columnName, column.name);
        EXPECT_EQ(map->columns[i].index, static_cast<std::int32_t>(i));
        EXPECT_EQ(table->columns[i]->name, column.name);
        EXPECT_EQ(table->columns[i]->typeCode, column.kind);
        EXPECT_EQ(table->columns[i]->isAutoIncrement, column.constraint == Constraint::KEY);
        byKind[column.kind].push_back(column.name + "@" + std::to_string(i));
    }
    const auto names = [](const auto& entries) {
        Cells found;
        for (const auto& entry : entries) {
            found.push_back(entry.columnName + "@" + std::to_string(entry.index));
        }
        return found;
    };
    EXPECT_EQ(names(map->intFields), byKind[FIELD_INT]);
    EXPECT_EQ(names(map->int64Fields), byKind[FIELD_INT64]);
    EXPECT_EQ(names(map->stringFields), byKind[FIELD_TEXT]);
    EXPECT_EQ(names(map->stringListFields), byKind[FIELD_LIST]);
    EXPECT_EQ(names(map->doubleFields), byKind[FIELD_REAL]);
}

TEST_F(StorageDefinitionTest, FillsTheFieldMapsAndAliasesInDefinitionOrder) {
    const auto storage = createStorage(path);
    std::set<std::string> constrained;
    for (const auto& key : VxStoreTest::describedUniqueGroups()) {
        constrained.insert(key.table);
    }
    for (const auto& key : VxStoreTest::describedForeignKeys()) {
        constrained.insert(key.table);
    }
    ASSERT_EQ(storage.tables.size(), 20u);
    std::size_t index = 0;
    const auto& tables = VxStoreTest::describedTables();
#define VX_TABLE(Model, table)                                                                     \
    expectDescribedModel<RaidDataModels::Model>(storage, tables.at(index), index,                  \
                                                constrained.count(table) == 1);                    \
    ++index;
#include "ObjectDatabaseSchema.def"
    EXPECT_EQ(tables.front().columns.front().name + " " + KEY_WORDS_TEXT,
              storage.findTable<RaidDataModels::Array>()->columns.front()->definition);
}

TEST_F(StorageDefinitionTest, MigratesADatabaseWithoutTableConstraintsAndKeepsItsRows) {
    auto storage = constructStorage(path);
    shell(ONE_ROW_EACH);
    addTableConstraints(storage);
    EXPECT_EQ(schema(), VxTest::TempFolder::Read(VX_GOLDEN_SCHEMA));
    EXPECT_EQ(rowCounts(), Cells(20, "1"));
    EXPECT_EQ(shell("PRAGMA foreign_key_check;\nPRAGMA integrity_check;\n"), "ok\n");
    EXPECT_EQ(shell("SELECT PROTOCOL FROM Adapter;\n"), "SAS?SATA\n");
}

TEST_F(StorageDefinitionTest, LeavesAnExistingDatabaseAndTheFieldMapsAsTheyAre) {
    createStorage(path);
    shell("INSERT INTO Array (NAME) VALUES ('kept');\n");
    const auto before = schema();
    const auto map = RaidDataModels::dbModelFieldsMap<RaidDataModels::Adapter>::getInstance();
    const auto count = map->count;
    const auto alias = map->alias;

    const auto again = createStorage(path);
    EXPECT_TRUE(again.databaseExisted);
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(shell("SELECT NAME FROM Array;\n"), "kept\n");
    EXPECT_EQ(map->count, count);
    EXPECT_EQ(map->alias, alias);
    EXPECT_FALSE(again.findTable<RaidDataModels::Adapter>()->hasConstraints);
}

// Two events of the same host with the same text in the same millisecond are two events (two
// adapters removed at once): neither is dropped.
TEST_F(StorageDefinitionTest, KeepsEveryEventOfTheSameHostTextAndTime) {
    auto storage = createStorage(path);
    RaidDataModels::Event event;
    event.hostname = "host";
    event.message = "Adapter Card (0): Adapter removed";
    event.timestamp = "1700000000123";
    storage.insert(event);
    storage.insert(event);
    EXPECT_EQ(storage.getAll<RaidDataModels::Event>().size(), 2u);
}

// A database made while the Event table had a unique group over host, text and time keeps its
// events and takes twins from then on.
TEST_F(StorageDefinitionTest, AnEarlierEventTableLosesItsUniqueGroupAndKeepsItsRows) {
    createStorage(path);
    shell("DROP TABLE Event;\n"
          "CREATE TABLE Event (ID INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT NULL, EVENT_ID TEXT, "
          "HOSTNAME TEXT, SOURCE TEXT, TIMESTAMP TEXT, DATE_TIME TEXT, SEVERITY TEXT, MESSAGE "
          "TEXT, PLACEHOLDERS TEXT, SEQUENCE_NUMBER TEXT, UNIQUE ( HOSTNAME, MESSAGE, TIMESTAMP "
          "));\n"
          "INSERT INTO Event (HOSTNAME, MESSAGE, TIMESTAMP) VALUES ('host', 'kept', '1');\n");
    auto again = createStorage(path);
    EXPECT_TRUE(again.databaseExisted);
    const std::string golden = VxTest::TempFolder::Read(VX_GOLDEN_SCHEMA);
    const std::size_t event = golden.find("CREATE TABLE Event ");
    ASSERT_NE(event, std::string::npos);
    EXPECT_EQ(shell(".schema Event\n"), golden.substr(event, golden.find('\n', event) + 1 - event));
    shell("INSERT INTO Event (HOSTNAME, MESSAGE, TIMESTAMP) VALUES ('host', 'kept', '1');\n");
    EXPECT_EQ(shell("SELECT ID || ' ' || MESSAGE FROM Event ORDER BY ID;\n"), "1 kept\n2 kept\n");
    EXPECT_EQ(shell("PRAGMA integrity_check;\n"), "ok\n");
}

} // namespace
