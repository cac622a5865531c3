// The builders that turn the schema description into descriptors: one column per record member,
// with its SQL type word and constraint clauses and its registration in the model's field map,
// and one table per model, with its CREATE TABLE statement and its query alias. They run only
// while vxstore defines its storage, each under the schema lock for its whole run.
#pragma once

#include "Descriptors.h"
#include "FieldsMap.h"
#include "MapperKeywords.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The constraint words, as vxstore exports them to the modules.
std::string autoincrement();
std::string not_null();
std::string primary_key();
std::string unique();

// The number of the next query alias to give; only the table builder reads or changes it.
extern std::int32_t mapperID_id;

namespace DatabaseORM {

// Serialises every column and table builder and the storage constructor. Not recursive: nothing
// that runs under it may take it again.
extern std::mutex schemaMtx;

// The constraint word that declares a default value: "DEFAULTVALUE:" and the value in decimal.
std::string defaultValue(std::int32_t value);

// The alias of alias number n: "a" to "z", then "ba", "bb" and on.
std::string aliasFor(std::int32_t n);

constexpr const char* sqlTypeWord(fieldType_t kind) {
    switch (kind) {
    case FIELD_TEXT:
    case FIELD_LIST:
        return "TEXT";
    case FIELD_INT:
        return "INTEGER";
    case FIELD_INT64:
        return "LONG INTEGER";
    case FIELD_REAL:
        return "REAL";
    }
    return "";
}

// Makes the column of one record member. The member is registered in the model's field map under
// the next ordinal unless the map already holds it, so defining a model's columns again in the
// same process leaves the map as the first definition made it. "AUTOINCREMENT" only marks an
// integer column; it never appears in the SQL text.
template <class Model, class Member>
std::shared_ptr<column_t<Model>> buildColumn(std::string name, Member Model::*member,
                                             std::vector<std::string> words) {
    std::lock_guard lock(schemaMtx);
    auto column = std::make_shared<column_t<Model>>(name);
    const auto map = RaidDataModels::dbModelFieldsMap<Model>::getInstance();
    column->typeCode = fieldTypeOf_v<Member>;
    column->appendDefinition(sqlTypeWord(column->typeCode));
    if constexpr (fieldTypeOf_v<Member> == FIELD_INT || fieldTypeOf_v<Member> == FIELD_INT64) {
        column->isAutoIncrement =
            std::find(words.begin(), words.end(), AUTOINCREMENT) != words.end();
    }
    auto& entries = map->template fieldsOf<Member>();
    const bool registered =
        std::any_of(entries.begin(), entries.end(),
                    [member](const auto& entry) { return entry.member == member; });
    if (!registered) {
        map->addField(column->name, member);
    }
    column->applyConstraints(words);
    return column;
}

// Makes the table of one model from its columns in table order. The first table of a model gives
// the model's field map its alias, so the aliases follow the order in which tables are built.
template <class Model>
std::unique_ptr<table_t<Model>>
buildTable(std::string name, const std::vector<std::shared_ptr<column_t<Model>>>& columns) {
    std::lock_guard lock(schemaMtx);
    auto table = std::make_unique<table_t<Model>>(name);
    table->columns = columns;
    std::string definitions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            definitions += COMMA_SEP;
        }
        definitions += columns[i]->definition;
    }
    const auto map = RaidDataModels::dbModelFieldsMap<Model>::getInstance();
    table->setFieldsMap(map);
    if (map->alias.empty()) {
        map->alias = aliasFor(mapperID_id);
        ++mapperID_id;
    }
    table->createStatement = "CREATE TABLE " + name + " (" + definitions + ")";
    return table;
}

} // namespace DatabaseORM
