// Select queries, part of the storage (Storage.h): records, one column's cells, the largest value
// of a column and named columns of joined tables, read through the access object. readAll and
// readColumns bind their values, so that the access object keeps their statements prepared. The
// access object returns the cells of all rows in one list; the queries cut it into rows of the
// width they selected and drop an incomplete last row.
#pragma once

#include "Storage.h"

#include <type_traits>
#include <variant>

namespace DatabaseORM {

namespace Detail {

// A cell as one element of a multi-column select: numbers as the integer they start with (0 when
// they do not), texts unchanged.
template <class Member>
Member cellValue(const std::string& cell) {
    if constexpr (std::is_same_v<Member, std::string>) {
        return cell;
    } else if constexpr (std::is_same_v<Member, double>) {
        return readReal(cell).value_or(0.0);
    } else {
        static_assert(std::is_same_v<Member, int> || std::is_same_v<Member, std::int64_t>,
                      "a multi-column select returns numbers and texts");
        return readInteger<Member>(cell).value_or(0);
    }
}

// The member of a column, whatever its kind.
template <class Model>
using anyMember_t = std::variant<int Model::*, std::int64_t Model::*, std::string Model::*,
                                 std::vector<std::string> Model::*, double Model::*>;

// The member of Model that the map registers for the column; false when none does.
template <class Model, class Member>
bool findMember(const std::vector<RaidDataModels::fieldEntry_t<Model, Member>>& entries,
                std::string_view column, anyMember_t<Model>& found) {
    for (const auto& entry : entries) {
        if (entry.columnName == column) {
            found = entry.member;
            return true;
        }
    }
    return false;
}

template <class Tuple, std::size_t... Index>
Tuple tupleOfCells(const std::vector<std::string>& cells, std::size_t first,
                   std::index_sequence<Index...> /*positions*/) {
    return Tuple(cellValue<std::tuple_element_t<Index, Tuple>>(cells[first + Index])...);
}

} // namespace Detail

template <class Model>
std::vector<Model> storage_t::getAll() const {
    const auto& map = requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return {};
    }
    const std::string name = table->tableName;
    const auto columns = table->columns;

    std::string statement;
    statement.append("SELECT").append(SEP).append("*").append(SEP).append("FROM").append(SEP);
    statement.append(name);
    return selectRecords(statement, columns, map);
}

template <class Model, condition_c Condition>
std::vector<Model> storage_t::getAll(Condition condition) const {
    static_assert(std::is_same_v<Model, typename Condition::model_t>,
                  "the condition names members of the selected model");
    const auto& map = requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return {};
    }
    const std::string name = table->tableName;
    const auto columns = table->columns;
    const std::string alias = tableName<Model>();
    std::string where;
    whereString(where, condition);

    std::string statement;
    statement.append("SELECT").append(SEP).append("*").append(SEP).append("FROM").append(SEP);
    statement.append(name).append(SEP).append(alias).append(SEP).append(where);
    return selectRecords(statement, columns, map);
}

template <class Model, condition_c Condition>
std::vector<Model> storage_t::readAll(Condition condition) const {
    static_assert(std::is_same_v<Model, typename Condition::model_t>,
                  "the condition names members of the selected model");
    const auto& map = requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return {};
    }
    std::vector<std::string> parameters;
    std::string statement;
    statement.append("SELECT").append(SEP).append("*").append(SEP).append("FROM").append(SEP);
    statement.append(table->tableName).append(SEP).append(tableName<Model>()).append(SEP);
    whereString(statement, condition, columnForm_t::QUALIFIED, &parameters);

    const auto cells = runStatement(statement, parameters);
    const auto& columns = table->columns;
    std::vector<Model> records;
    if (columns.empty()) {
        return records;
    }
    records.reserve(cells.size() / columns.size());
    std::vector<std::string> row;
    row.reserve(columns.size());
    for (const auto& cell : cells) {
        row.push_back(cell);
        if (row.size() == columns.size()) {
            records.push_back(rowToModel<Model>(row, columns, map));
            row.clear();
        }
    }
    return records;
}

template <class Model, condition_c Condition>
std::vector<Model> storage_t::readColumns(std::span<const std::string_view> columns,
                                          Condition condition) const {
    static_assert(std::is_same_v<Model, typename Condition::model_t>,
                  "the condition names members of the selected model");
    const auto& map = requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr || columns.empty()) {
        return {};
    }
    // The names go into the text only once the map knows them as columns of the model.
    std::vector<Detail::anyMember_t<Model>> members(columns.size());
    const std::string alias = tableName<Model>();
    std::string statement;
    statement.append("SELECT").append(SEP);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!Detail::findMember(map.intFields, columns[i], members[i]) &&
            !Detail::findMember(map.int64Fields, columns[i], members[i]) &&
            !Detail::findMember(map.stringFields, columns[i], members[i]) &&
            !Detail::findMember(map.stringListFields, columns[i], members[i]) &&
            !Detail::findMember(map.doubleFields, columns[i], members[i])) {
            throw DBEXCEPTION::DatabaseException("Empty colName exception!");
        }
        if (!alias.empty()) {
            statement.append(alias).append(".");
        }
        statement.append(columns[i]);
        statement.append(i + 1 < columns.size() ? COMMA_SEP : SEP);
    }
    statement.append("FROM").append(SEP).append(table->tableName).append(SEP);
    statement.append(alias).append(SEP);
    std::vector<std::string> parameters;
    whereString(statement, condition, columnForm_t::QUALIFIED, &parameters);

    const auto cells = runStatement(statement, parameters);
    std::vector<Model> records;
    records.reserve(cells.size() / columns.size());
    for (std::size_t first = 0; first + columns.size() <= cells.size(); first += columns.size()) {
        Model& record = records.emplace_back();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::visit([&](auto member) { Detail::storeCell(record.*member, cells[first + i]); },
                       members[i]);
        }
    }
    return records;
}

template <class Model>
std::vector<Model>
storage_t::selectRecords(const std::string& statement,
                         const std::vector<std::shared_ptr<column_t<Model>>>& columns,
                         const RaidDataModels::dbModelFieldsMap<Model>& fieldsMap) const {
    const auto cells = runStatement(statement);
    std::vector<Model> records;
    if (columns.empty()) {
        return records;
    }
    std::vector<std::string> row;
    row.reserve(columns.size());
    for (const auto& cell : cells) {
        row.push_back(cell);
        if (row.size() == columns.size()) {
            records.push_back(rowToModel<Model>(row, columns, fieldsMap));
            row.clear();
        }
    }
    return records;
}

template <class Model, class Member, condition_c Condition>
std::vector<std::string> storage_t::selectColumn(Member Model::*member, Condition condition) const {
    static_assert(std::is_same_v<Model, typename Condition::model_t>,
                  "the condition names members of the selected model");
    requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return {};
    }
    const std::string name = table->tableName;
    const std::string alias = tableName<Model>();
    std::string where;
    whereString(where, condition);
    const std::string column = columnName(member);

    std::string statement;
    statement.append("SELECT").append(SEP).append(column).append(SEP).append("FROM").append(SEP);
    statement.append(name).append(SEP).append(alias).append(SEP).append(where);
    return runStatement(statement);
}

template <class Model, class Member>
Member storage_t::max(Member Model::*member) const {
    static_assert(std::is_same_v<Member, int> || std::is_same_v<Member, std::int64_t>,
                  "the largest value is read from integer columns");
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return 0;
    }
    std::string statement;
    statement.append("SELECT").append(SEP).append("MAX(" + columnName(member) + ")").append(SEP);
    statement.append("FROM").append(SEP).append(table->tableName);

    // The same text at every insert of the table: kept prepared.
    const auto cells = runStatement(statement, {});
    if (cells.empty()) {
        return 0;
    }
    return readInteger<Member>(cells.front()).value_or(0);
}

template <class Model, class... Members, class... Clauses>
std::vector<std::tuple<typename memberOf<Members>::type...>>
storage_t::selectColumns(const columns_t<Members...>& columns, const Clauses&... clauses) const {
    using row_t = std::tuple<typename memberOf<Members>::type...>;
    constexpr std::size_t width = sizeof...(Members);
    static_assert(width > 0, "a select names at least one column");
    static_assert((0 + ... + (isInnerJoin<Clauses>::value ? 1 : 0)) <= 1 &&
                      (0 + ... + (condition_c<Clauses> ? 1 : 0)) <= 1 &&
                      (0 + ... + (isOrderBy<Clauses>::value ? 1 : 0)) <= 1 &&
                      (0 + ... + (isLimit<Clauses>::value ? 1 : 0)) <= 1 &&
                      (... && (isInnerJoin<Clauses>::value || condition_c<Clauses> ||
                               isOrderBy<Clauses>::value || isLimit<Clauses>::value)),
                  "a select takes at most one inner join, one condition, one order and one "
                  "limit");

    const auto sqlTableName = [this](const auto* table) {
        if (table == nullptr || table->tableName.empty()) {
            throw DBEXCEPTION::DatabaseException("Empty tableName exception!");
        }
        return table->tableName;
    };

    std::string statement;
    statement.append("SELECT").append(SEP);
    std::size_t listed = 0;
    std::apply(
        [&](const auto&... member) {
            const auto list = [&](const auto& one) {
                statement.append(tableName(one)).append(".").append(columnName(one));
                statement.append(++listed < width ? COMMA_SEP : SEP);
            };
            (list(member), ...);
        },
        columns.members);
    statement.append("FROM").append(SEP).append(sqlTableName(findTable<Model>())).append(SEP);
    statement.append(tableName<Model>()).append(SEP);

    // The clauses stand in this order whatever the order of the arguments.
    const auto appendJoin = [&](const auto& clause) {
        using clause_t = std::remove_cvref_t<decltype(clause)>;
        if constexpr (isInnerJoin<clause_t>::value) {
            using joined_t = typename decltype(clause.onPart)::joined_t;
            const std::string alias = tableName<joined_t>();
            statement.append("INNER JOIN").append(SEP).append(SEP);
            statement.append(sqlTableName(findTable<joined_t>())).append(SEP);
            if (!alias.empty()) {
                statement.append(alias).append(SEP);
            }
            conditionString(statement, clause.onPart);
        }
    };
    const auto appendWhere = [&](const auto& clause) {
        if constexpr (condition_c<decltype(clause)>) {
            whereString(statement, clause);
        }
    };
    const auto appendOrder = [&](const auto& clause) {
        if constexpr (isOrderBy<std::remove_cvref_t<decltype(clause)>>::value) {
            const std::string column = columnName(clause.member);
            statement.append("ORDER BY").append(SEP);
            if (useTableAlias) {
                statement.append(tableName(clause.member)).append(".");
            }
            statement.append(column).append(SEP);
            if (clause.direction == 1) {
                statement.append("ASC ");
            } else if (clause.direction == -1) {
                statement.append("DESC ");
            }
        }
    };
    (appendJoin(clauses), ...);
    (appendWhere(clauses), ...);
    (appendOrder(clauses), ...);
    const auto appendLimit = [&](const auto& clause) {
        if constexpr (isLimit<std::remove_cvref_t<decltype(clause)>>::value) {
            statement.append("LIMIT").append(SEP).append(std::to_string(clause.count));
        }
    };
    (appendLimit(clauses), ...);

    const auto cells = runStatement(statement);
    std::vector<row_t> rows;
    for (std::size_t first = 0; first + width <= cells.size(); first += width) {
        rows.push_back(
            Detail::tupleOfCells<row_t>(cells, first, std::make_index_sequence<width>{}));
    }
    return rows;
}

} // namespace DatabaseORM
