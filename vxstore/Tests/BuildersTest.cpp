// Column and table builders: definition texts and flags from constraint words, registration in
// the field maps, CREATE TABLE statements and query aliases.
#include "SchemaBuilders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace DatabaseORM;
using Words = std::vector<std::string>;

namespace {

struct Wide {
    int number;
    std::int64_t big;
    std::string text;
    std::vector<std::string> list;
    double real;
};

std::shared_ptr<column_t<Wide>> buildWide(fieldType_t kind, const std::string& name,
                                          const Words& words) {
    switch (kind) {
    case FIELD_TEXT:
        return buildColumn(name, &Wide::text, words);
    case FIELD_LIST:
        return buildColumn(name, &Wide::list, words);
    case FIELD_INT:
        return buildColumn(name, &Wide::number, words);
    case FIELD_INT64:
        return buildColumn(name, &Wide::big, words);
    case FIELD_REAL:
        return buildColumn(name, &Wide::real, words);
    }
    return nullptr;
}

struct DefinitionCase {
    const char* label;
    fieldType_t kind;
    Words words;
    std::string definition;
    std::string flags; // P primary key, U unique, N not null, D default
    std::string defaultText;
};

std::string flagsOf(const column_t<Wide>& column) {
    return std::string(column.isPrimaryKey ? "P" : "") + (column.isUnique ? "U" : "") +
           (column.isNotNull ? "N" : "") + (column.hasDefault ? "D" : "");
}

TEST(ColumnBuilder, WritesTypeWordAndConstraintClausesInTheirFixedOrder) {
    const std::vector<DefinitionCase> cases = {
        {"no words", FIELD_INT, {}, "C INTEGER", "", ""},
        {"64-bit", FIELD_INT64, {}, "C LONG INTEGER", "", ""},
        {"double", FIELD_REAL, {}, "C REAL", "", ""},
        {"list", FIELD_LIST, {}, "C TEXT", "", ""},
        {"primary key",
         FIELD_INT,
         {"PRIMARY KEY"},
         "C INTEGER PRIMARY KEY UNIQUE NOT NULL",
         "PUN",
         ""},
        {"other order",
         FIELD_INT,
         {"NOT NULL", "UNIQUE", "PRIMARY KEY"},
         "C INTEGER PRIMARY KEY UNIQUE NOT NULL",
         "PUN",
         ""},
        {"unique twice", FIELD_TEXT, {"UNIQUE", "UNIQUE"}, "C TEXT UNIQUE", "U", ""},
        {"not null", FIELD_TEXT, {"NOT NULL"}, "C TEXT NOT NULL", "N", ""},
        {"no constraints",
         FIELD_INT,
         {"AUTOINCREMENT", "FOREIGN KEY", "unique", "UNIQUE "},
         "C INTEGER",
         "",
         ""},
        {"integer default", FIELD_INT, {"DEFAULTVALUE:0"}, "C INTEGER DEFAULT 0", "D", "0"},
        {"text default", FIELD_TEXT, {"DEFAULTVALUE:0"}, "C TEXT DEFAULT '0'", "D", "0"},
        {"list default", FIELD_LIST, {"DEFAULTVALUE:0"}, "C TEXT DEFAULT 0", "D", "0"},
        {"default first",
         FIELD_INT,
         {"PRIMARY KEY", "DEFAULTVALUE:0"},
         "C INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT NULL",
         "PUND",
         "0"},
        {"two defaults",
         FIELD_INT,
         {"DEFAULTVALUE:1", "DEFAULTVALUE:2"},
         "C INTEGER DEFAULT 1 DEFAULT 2",
         "D",
         "2"},
        {"empty text default", FIELD_TEXT, {"DEFAULTVALUE:"}, "C TEXT DEFAULT ''", "D", ""},
        {"empty integer default", FIELD_INT, {"DEFAULTVALUE:"}, "C INTEGER DEFAULT ", "D", ""},
        {"quote in a default",
         FIELD_TEXT,
         {"DEFAULTVALUE:it's"},
         "C TEXT DEFAULT 'it''s'",
         "D",
         "it's"},
    };
    for (const auto& c : cases) {
        const auto column = buildWide(c.kind, "C", c.words);
        EXPECT_EQ(column->definition, c.definition) << c.label;
        EXPECT_EQ(column->typeCode, c.kind) << c.label;
        EXPECT_EQ(flagsOf(*column), c.flags) << c.label;
        EXPECT_EQ(column->defaultText, c.defaultText) << c.label;
    }
}

TEST(ColumnBuilder, MakesTheRowIdentifierFromTheWordsOfTheSchema) {
    const auto column =
        buildColumn("ID", &Wide::number, {defaultValue(0), autoincrement(), primary_key()});
    EXPECT_EQ(column->definition, "ID INTEGER DEFAULT 0 PRIMARY KEY UNIQUE NOT NULL");
    EXPECT_TRUE(column->isAutoIncrement && column->isPrimaryKey && column->isUnique &&
                column->isNotNull && column->hasDefault);
    EXPECT_EQ(column->defaultText, "0");
}

TEST(ColumnBuilder, MarksOnlyIntegerColumnsAsAutoIncrement) {
    const struct {
        fieldType_t kind;
        std::string word;
        bool marked;
    } cases[] = {
        {FIELD_INT, "AUTOINCREMENT", true},   {FIELD_INT64, "AUTOINCREMENT", true},
        {FIELD_TEXT, "AUTOINCREMENT", false}, {FIELD_LIST, "AUTOINCREMENT", false},
        {FIELD_REAL, "AUTOINCREMENT", false}, {FIELD_INT, "autoincrement", false},
    };
    for (const auto& c : cases) {
        const auto column = buildWide(c.kind, "C", {c.word, c.word});
        EXPECT_EQ(column->isAutoIncrement, c.marked) << c.kind << " " << c.word;
        EXPECT_EQ(column->definition.find("AUTOINCREMENT"), std::string::npos);
    }
}

TEST(ColumnBuilder, FailsOnADefaultWordWithoutItsColon) {
    EXPECT_THROW(buildColumn("C", &Wide::number, {"DEFAULTVALUE"}), std::out_of_range);
}

TEST(ColumnBuilder, RegistersEachMemberOnceUnderTheNextOrdinal) {
    struct Registered {
        int first;
        std::string second;
        int third;
    };
    buildColumn("FIRST", &Registered::first, {});
    buildColumn("SECOND", &Registered::second, {});
    buildColumn("THIRD", &Registered::third, {});
    const auto again = buildColumn("RENAMED", &Registered::first, {"UNIQUE"});

    const auto map = RaidDataModels::dbModelFieldsMap<Registered>::getInstance();
    EXPECT_EQ(again->definition, "RENAMED INTEGER UNIQUE");
    EXPECT_EQ(map->count, 3);
    ASSERT_EQ(map->intFields.size(), 2u);
    EXPECT_EQ(map->intFields[0].member, &Registered::first);
    EXPECT_EQ(map->intFields[0].columnName, "FIRST");
    EXPECT_EQ(map->intFields[0].index, 0);
    EXPECT_EQ(map->intFields[1].index, 2);
    ASSERT_EQ(map->stringFields.size(), 1u);
    EXPECT_EQ(map->stringFields[0].index, 1);
    ASSERT_EQ(map->columns.size(), 3u);
    EXPECT_EQ(map->columns[2].columnName, "THIRD");
    EXPECT_TRUE(map->int64Fields.empty() && map->stringListFields.empty() &&
                map->doubleFields.empty());
}

TEST(ColumnBuilder, RegistersTwoMembersUnderOneNameSeparately) {
    struct Twins {
        int left;
        int right;
    };
    buildColumn("SAME", &Twins::left, {});
    buildColumn("SAME", &Twins::right, {});
    const auto map = RaidDataModels::dbModelFieldsMap<Twins>::getInstance();
    ASSERT_EQ(map->intFields.size(), 2u);
    EXPECT_EQ(map->intFields[1].member, &Twins::right);
    EXPECT_EQ(map->intFields[1].index, 1);
}

TEST(ConstraintWords, HoldTheSystemsTexts) {
    EXPECT_EQ(autoincrement(), "AUTOINCREMENT");
    EXPECT_EQ(not_null(), "NOT NULL");
    EXPECT_EQ(primary_key(), "PRIMARY KEY");
    EXPECT_EQ(unique(), "UNIQUE");
    EXPECT_EQ(defaultValue(0), "DEFAULTVALUE:0");
    EXPECT_EQ(defaultValue(-7), "DEFAULTVALUE:-7");
    EXPECT_EQ(defaultValue(INT_MIN), "DEFAULTVALUE:-2147483648");
}

TEST(TableBuilder, JoinsTheColumnDefinitionsIntoOneStatement) {
    struct Tabled {
        int id;
        std::string name;
        double value;
    };
    const auto id = buildColumn("ID", &Tabled::id, {primary_key()});
    const auto name = buildColumn("NAME", &Tabled::name, {});
    const auto value = buildColumn("VALUE", &Tabled::value, {});

    EXPECT_EQ(buildTable<Tabled>("T", {id, name, value})->createStatement,
              "CREATE TABLE T (ID INTEGER PRIMARY KEY UNIQUE NOT NULL, NAME TEXT, VALUE REAL)");
    EXPECT_EQ(buildTable<Tabled>("T", {name})->createStatement, "CREATE TABLE T (NAME TEXT)");
    EXPECT_EQ(buildTable<Tabled>("My 'Table'", {})->createStatement, "CREATE TABLE My 'Table' ()");
}

TEST(TableBuilder, SharesItsColumnsAndTheModelsFieldMap) {
    struct Shared {
        int id;
    };
    const auto id = buildColumn("ID", &Shared::id, {});
    const auto table = buildTable<Shared>("S", {id});
    id->definition = "changed";
    EXPECT_EQ(table->columns.at(0)->definition, "changed");
    EXPECT_EQ(table->fieldsMap, RaidDataModels::dbModelFieldsMap<Shared>::getInstance());
    EXPECT_FALSE(table->hasConstraints);
}

TEST(TableBuilder, GivesAModelItsAliasOnceInBuildOrder) {
    struct Early {};
    struct Late {};
    const std::int32_t first = mapperID_id;
    buildTable<Early>("E", {});
    buildTable<Late>("L", {});
    buildTable<Early>("E2", {});
    EXPECT_EQ(RaidDataModels::dbModelFieldsMap<Early>::getInstance()->alias, aliasFor(first));
    EXPECT_EQ(RaidDataModels::dbModelFieldsMap<Late>::getInstance()->alias, aliasFor(first + 1));
    EXPECT_EQ(mapperID_id, first + 2);
}

TEST(TableBuilder, NumbersAliasesWithLettersThenLetterPairs) {
    const struct {
        std::int32_t number;
        const char* alias;
    } cases[] = {{0, "a"}, {19, "t"}, {25, "z"}, {26, "ba"}, {27, "bb"}, {675, "zz"}};
    for (const auto& c : cases) {
        EXPECT_EQ(aliasFor(c.number), c.alias) << c.number;
    }
}

} // namespace
