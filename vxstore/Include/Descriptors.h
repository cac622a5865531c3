// Column and table descriptors: the in-memory description of every table of the object database.
// vxstore creates them once, while it defines its storage; afterwards every module reads them
// (table name, ordered columns, constraint mark, column kinds) without locks, because nothing
// changes them any more.
#pragma once

#include "FieldsMap.h"
#include "MapperKeywords.h"
#include "RaidDataModels.h"
#include "SqlValues.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace DatabaseORM {

class columnBase_t {
public:
    virtual ~columnBase_t() = default;
};

template <class Model>
class column_t : public columnBase_t {
public:
    explicit column_t(std::string columnName)
        : name(columnName), definition(std::move(columnName)) {}

    // Appends one blank and the word to the definition text.
    column_t& appendDefinition(std::string word) {
        std::string text;
        text.reserve(1 + word.size());
        text.append(" ").append(word);
        definition += text;
        return *this;
    }

    // Turns the constraint words into clauses at the end of the definition, in a fixed order
    // whatever the order of the words: every DEFAULT clause, then PRIMARY KEY, UNIQUE, NOT NULL.
    // A primary key is always unique and not null. Words that are none of these change nothing.
    void applyConstraints(const std::vector<std::string>& words);

    std::string name;
    fieldType_t typeCode = static_cast<fieldType_t>(-1); // -1 until the builder sets the kind
    std::string definition;                              // "NAME TYPE" and its constraint clauses
    std::string defaultText;                             // the declared default value, unquoted
    bool isAutoIncrement = false;
    bool isPrimaryKey = false;
    bool isUnique = false;
    bool isNotNull = false;
    bool hasDefault = false;
};

class tableBase_t {
public:
    virtual ~tableBase_t() = default;

    void setFieldsMap(std::shared_ptr<RaidDataModels::dbModelFieldsMapBase> map) {
        fieldsMap = std::move(map);
    }

    // Set once a table-level unique group or foreign key has been built into the table; the
    // mapper's writes then switch foreign-key enforcement on.
    bool hasConstraints = false;
    std::shared_ptr<RaidDataModels::dbModelFieldsMapBase> fieldsMap;
    // The statement that created the table as it stands; every rebuild extends it.
    std::string createStatement;
};

template <class Model>
class table_t : public tableBase_t {
public:
    explicit table_t(std::string name) : tableName(std::move(name)) {}

    std::string tableName;
    std::vector<std::shared_ptr<column_t<Model>>> columns;
};

template <class Model>
void column_t<Model>::applyConstraints(const std::vector<std::string>& words) {
    // A default word is the prefix, one more character (the colon) and the value. Quotes inside a
    // text default are doubled, so the value stays one SQL literal.
    constexpr std::size_t valueStart = DEFAULTVALUE.size() + 1;
    for (const std::string& word : words) {
        if (word.find(DEFAULTVALUE) == std::string::npos) {
            continue;
        }
        defaultText = word.substr(valueStart);
        hasDefault = true;
        if (typeCode == FIELD_TEXT) {
            appendDefinition("DEFAULT " + sqlLiteral(defaultText));
        } else {
            appendDefinition("DEFAULT " + defaultText);
        }
    }
    const auto declared = [&words](std::string_view word) {
        return std::find(words.begin(), words.end(), word) != words.end();
    };
    if (declared(PRIMARY_KEY)) {
        isPrimaryKey = true;
        appendDefinition(std::string(PRIMARY_KEY));
    }
    if (declared(UNIQUE) || isPrimaryKey) {
        isUnique = true;
        appendDefinition(std::string(UNIQUE));
    }
    if (declared(NOT_NULL) || isPrimaryKey) {
        isNotNull = true;
        appendDefinition(std::string(NOT_NULL));
    }
}

} // namespace DatabaseORM
