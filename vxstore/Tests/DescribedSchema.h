// The schema description in plain data, as the tests compare a created database against it:
// tables with their columns, unique groups, foreign keys and indexes by table and column names.
#pragma once

#include "RaidDataModels.h"

#include <map>
#include <string>
#include <vector>

namespace VxStoreTest {

enum class Constraint { KEY, UNIQUE, PLAIN };

struct DescribedColumn {
    std::string name;
    DatabaseORM::fieldType_t kind;
    Constraint constraint;
};

struct DescribedTable {
    std::string name;
    std::vector<DescribedColumn> columns;
};

struct DescribedKey {
    std::string table;
    std::vector<std::string> columns;
    std::string parent;
    std::vector<std::string> parentColumns;
};

// In definition order.
inline const std::vector<DescribedTable>& describedTables() {
    static const std::vector<DescribedTable> tables = {
#define VX_TABLE(Model, table) {table, {
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue)                      \
    {column, DatabaseORM::fieldType, Constraint::constraint},
#define VX_TABLE_END(Model)                                                                        \
    }                                                                                              \
    }                                                                                              \
    ,
#include "ObjectDatabaseSchema.def"
    };
    return tables;
}

// "Model.member" to its table and column.
inline const std::map<std::string, std::pair<std::string, std::string>>& describedMembers() {
    static const std::map<std::string, std::pair<std::string, std::string>> members = [] {
        std::map<std::string, std::pair<std::string, std::string>> found;
        std::string table;
#define VX_TABLE(Model, name) table = name;
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue)                      \
    found[#Model "." #member] = {table, column};
#include "ObjectDatabaseSchema.def"
        return found;
    }();
    return members;
}

inline std::string tableOf(const std::string& member) {
    return describedMembers().at(member).first;
}
inline std::string columnOf(const std::string& member) {
    return describedMembers().at(member).second;
}

// Unique groups in the order in which they are added: table and columns.
inline std::vector<DescribedKey> describedUniqueGroups() {
    std::vector<DescribedKey> groups;
#define VX_UNIQUE_2(M, a, b)                                                                       \
    groups.push_back({tableOf(#M "." #a), {columnOf(#M "." #a), columnOf(#M "." #b)}, "", {}});
#define VX_UNIQUE_3(M, a, b, c)                                                                    \
    groups.push_back({tableOf(#M "." #a),                                                          \
                      {columnOf(#M "." #a), columnOf(#M "." #b), columnOf(#M "." #c)},             \
                      "",                                                                          \
                      {}});
#define VX_UNIQUE_4(M, a, b, c, d)                                                                 \
    groups.push_back(                                                                              \
        {tableOf(#M "." #a),                                                                       \
         {columnOf(#M "." #a), columnOf(#M "." #b), columnOf(#M "." #c), columnOf(#M "." #d)},     \
         "",                                                                                       \
         {}});
#include "ObjectDatabaseSchema.def"
    return groups;
}

// The indexes that are no constraint, in the order in which they are added: table and column.
inline std::vector<DescribedKey> describedIndexes() {
    std::vector<DescribedKey> indexes;
#define VX_INDEX_1(M, a) indexes.push_back({tableOf(#M "." #a), {columnOf(#M "." #a)}, "", {}});
#include "ObjectDatabaseSchema.def"
    return indexes;
}

// Foreign keys in the order in which they are added.
inline std::vector<DescribedKey> describedForeignKeys() {
    std::vector<DescribedKey> keys;
#define VX_FOREIGN_KEY_1(C, c1, P, p1)                                                             \
    keys.push_back({tableOf(#C "." #c1),                                                           \
                    {columnOf(#C "." #c1)},                                                        \
                    tableOf(#P "." #p1),                                                           \
                    {columnOf(#P "." #p1)}});
#define VX_FOREIGN_KEY_2(C, c1, c2, P, p1, p2)                                                     \
    keys.push_back({tableOf(#C "." #c1),                                                           \
                    {columnOf(#C "." #c1), columnOf(#C "." #c2)},                                  \
                    tableOf(#P "." #p1),                                                           \
                    {columnOf(#P "." #p1), columnOf(#P "." #p2)}});
#define VX_FOREIGN_KEY_3(C, c1, c2, c3, P, p1, p2, p3)                                             \
    keys.push_back({tableOf(#C "." #c1),                                                           \
                    {columnOf(#C "." #c1), columnOf(#C "." #c2), columnOf(#C "." #c3)},            \
                    tableOf(#P "." #p1),                                                           \
                    {columnOf(#P "." #p1), columnOf(#P "." #p2), columnOf(#P "." #p3)}});
#include "ObjectDatabaseSchema.def"
    return keys;
}

} // namespace VxStoreTest
