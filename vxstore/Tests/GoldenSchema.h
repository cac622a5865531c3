// The golden schema text (what the sqlite3 shell prints as ".schema" of a new database), read into
// tables, columns, unique groups, foreign keys and the indexes that are no constraint. It is
// written by hand, apart from the schema definition the storage is made from, so the tests that
// compare a created database with it compare two independent sources.
#pragma once

#include "Sqlite3Shell.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace VxStoreTest {

struct GoldenColumn {
    std::string name;
    // The declared type as written: "INTEGER", "LONG INTEGER", "TEXT", "REAL".
    std::string type;
    bool key = false;
    bool unique = false;
};

struct GoldenKey {
    std::string table;
    std::vector<std::string> columns;
    std::string parent;
    std::vector<std::string> parentColumns;
    // "CASCADE NO ACTION": what a deletion and an update of the parent row do.
    std::string actions;
};

struct GoldenSchema {
    // In the order of the text, which is the order of creation.
    std::vector<std::string> tables;
    std::vector<std::vector<GoldenColumn>> columns;
    std::vector<GoldenKey> uniqueGroups;
    std::vector<GoldenKey> foreignKeys;
    // Name in parent, table and columns in table and columns.
    std::vector<GoldenKey> indexes;
};

namespace golden {

inline std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The parts of text between the separator, outside parentheses, trimmed.
inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    int depth = 0;
    std::string part;
    for (char c : text) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == separator && depth == 0) {
            parts.push_back(trimmed(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(trimmed(part));
    return parts;
}

// The names inside the first "( ... )" at or after from; from moves behind it.
inline std::vector<std::string> names(const std::string& text, std::size_t& from) {
    const std::size_t open = text.find('(', from);
    const std::size_t close = text.find(')', open);
    from = close + 1;
    return split(text.substr(open + 1, close - open - 1), ',');
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace golden

inline GoldenSchema readGoldenSchema(const std::string& file) {
    GoldenSchema schema;
    const std::string text = VxTest::TempFolder::Read(file);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::string index = "CREATE INDEX ";
        if (golden::startsWith(line, index)) {
            // "CREATE INDEX name ON table (columns);"
            const std::size_t on = line.find(" ON ");
            const std::size_t open = line.find(" (", on);
            if (on == std::string::npos || open == std::string::npos) {
                ADD_FAILURE() << "not an index: " << line;
                continue;
            }
            std::size_t at = open;
            GoldenKey key{line.substr(on + 4, open - on - 4),
                          golden::names(line, at),
                          line.substr(index.size(), on - index.size()),
                          {},
                          ""};
            schema.indexes.push_back(key);
            continue;
        }
        const std::string prefix = "CREATE TABLE ";
        EXPECT_TRUE(golden::startsWith(line, prefix)) << line;
        const std::size_t open = line.find(" (");
        const std::size_t close = line.rfind(");");
        if (!golden::startsWith(line, prefix) || open == std::string::npos ||
            close == std::string::npos) {
            ADD_FAILURE() << "not a table: " << line;
            continue;
        }
        const std::string table = line.substr(prefix.size(), open - prefix.size());
        schema.tables.push_back(table);
        schema.columns.emplace_back();
        for (const std::string& item :
             golden::split(line.substr(open + 2, close - open - 2), ',')) {
            std::size_t at = 0;
            if (golden::startsWith(item, "UNIQUE (")) {
                schema.uniqueGroups.push_back({table, golden::names(item, at), "", {}, ""});
            } else if (golden::startsWith(item, "FOREIGN KEY (")) {
                GoldenKey key{table, golden::names(item, at), "", {}, ""};
                const std::string references = " REFERENCES ";
                const std::size_t parent = item.find(references, at) + references.size();
                key.parent = item.substr(parent, item.find(' ', parent) - parent);
                key.parentColumns = golden::names(item, at);
                const std::string onDelete = " ON DELETE ";
                const std::string onUpdate = " ON UPDATE ";
                const std::size_t deletion = item.find(onDelete, at);
                const std::size_t update = item.find(onUpdate, at);
                key.actions =
                    item.substr(deletion + onDelete.size(), update - deletion - onDelete.size()) +
                    " " + golden::trimmed(item.substr(update + onUpdate.size()));
                schema.foreignKeys.push_back(key);
            } else {
                // The name, the type's words, then the constraint words.
                const std::vector<std::string> words = golden::split(item, ' ');
                GoldenColumn column{words.at(0), "", false, false};
                std::size_t i = 1;
                for (; i < words.size() && words[i] != "DEFAULT" && words[i] != "PRIMARY" &&
                       words[i] != "UNIQUE" && words[i] != "NOT";
                     ++i) {
                    column.type += (column.type.empty() ? "" : " ") + words[i];
                }
                for (; i < words.size(); ++i) {
                    column.key = column.key || words[i] == "PRIMARY";
                    column.unique = column.unique || words[i] == "UNIQUE";
                }
                schema.columns.back().push_back(column);
            }
        }
    }
    return schema;
}

} // namespace VxStoreTest
