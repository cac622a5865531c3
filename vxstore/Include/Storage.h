// The storage of the object database: the path of the SQLite file, the access object that runs
// every statement on it, the table descriptors and the field maps of their models. Every module
// gets its own copy from getDatabasePointer; all copies share the access object, the descriptors
// and the maps.
//
// A storage built for a file that did not exist creates the schema in it: connection settings,
// then one CREATE TABLE statement per table. The unique groups and foreign keys are then added
// one table rebuild at a time (rename the table aside, create it again with the new clause, copy
// its rows back, drop the moved-aside table). On a file that existed, every rebuild does nothing.
#pragma once

#include "DatabaseDAO.h"
#include "DatabaseException.h"
#include "Descriptors.h"
#include "FieldsMap.h"
#include "MapperKeywords.h"

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace DatabaseORM {

class storage_t {
public:
    // A storage without tables that touches no file: what the modules see before the database
    // has been defined.
    explicit storage_t(std::string path);

    // Takes the tables over in the given order. When no file of that path exists, runs the
    // connection settings and every table's CREATE TABLE statement in table order; a statement
    // that fails is passed over, the others still run.
    storage_t(std::string path, std::vector<std::unique_ptr<tableBase_t>> tables);

    // The copy shares the access object, the tables and the field maps.
    storage_t(const storage_t& other);
    storage_t(storage_t&& other) noexcept = default;
    // Replaces the access object, path, tables, maps and flag with the other's, all or nothing.
    storage_t& operator=(const storage_t& other);
    ~storage_t() = default;

    // Stores the flag in databaseExisted, then runs the four connection settings, each on its own
    // connection.
    void setPragmas(bool existed);

    // Runs one statement and discards its rows.
    void executeCreateTable(const std::string& statement);

    // Rebuilds the model's table with a UNIQUE constraint over the columns of the members, in
    // member order.
    template <class Model, class... Members>
    void addUnique(Members Model::*... members);

    // First half of a foreign key: moves the model's table aside and opens its statement with a
    // FOREIGN KEY clause over the members' columns. references() must follow at once.
    template <class Model, class... Members>
    storage_t& addForeignKey(Members Model::*... members);

    // Second half of a foreign key of table Model: names the parent's table and columns and the
    // two actions, creates the table again with the completed statement and keeps its rows.
    template <class Model, class Parent, class... Members>
    storage_t& references(const std::tuple<Members Parent::*...>& parentMembers,
                          std::string onDelete, std::string onUpdate);

    // The column name registered for a member of Model.
    template <class Model, class Member>
    std::string columnName(Member Model::*member) const;

    // The table of Model: the first table that is Model's, or null.
    template <class Model>
    table_t<Model>* findTable() const;

    std::string pendingStatement; // the foreign-key statement between its two halves
    bool useTableAlias = true;    // the mapper qualifies column names with the table alias
    bool databaseExisted = true;  // false only when this storage created the file
    std::string databasePath;
    std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao;
    std::vector<std::shared_ptr<tableBase_t>> tables;
    std::vector<std::shared_ptr<RaidDataModels::dbModelFieldsMapBase>> fieldsMaps;

private:
    // The three steps of a rebuild around its new statement. A rebuild keeps the table's rows:
    // they stay in the moved-aside table until the new one holds them, and when the new
    // statement or the copy fails, the moved-aside table takes its name back.
    void moveAside(const std::string& table);
    void recreate(const std::string& table, const std::string& statement,
                  const std::string& failurePrefix);
    void dropMovedAside(const std::string& table);
    void restore(const std::string& table) noexcept;

    template <class Model>
    void storeStatement(const std::string& statement);
};

// Calls the action with every member of a member list, in list order.
template <class MemberList, class Action, std::size_t... Index>
void forEachMemberIndexed(const MemberList& members, Action& action,
                          std::index_sequence<Index...> /*positions*/) {
    (action(std::get<Index>(members)), ...);
}

template <class MemberList, class Action>
void forEachMember(const MemberList& members, Action action) {
    forEachMemberIndexed(members, action,
                         std::make_index_sequence<std::tuple_size_v<MemberList>>{});
}

// Collects the column names of a member list into the caller's list.
struct columnNameCollector_t {
    const storage_t* storage;
    std::vector<std::string>* names;

    template <class Model, class Member>
    void operator()(Member Model::*const& member) const {
        names->push_back(storage->columnName(member));
    }
};

// The names joined by ", ".
std::string joinNames(const std::vector<std::string>& names);

template <class MemberList>
std::vector<std::string> collectColumnNames(const storage_t& storage, const MemberList& members) {
    std::vector<std::string> names;
    forEachMember(members, columnNameCollector_t{&storage, &names});
    return names;
}

template <class Model>
table_t<Model>* storage_t::findTable() const {
    for (const auto& table : tables) {
        if (auto* found = dynamic_cast<table_t<Model>*>(table.get())) {
            return found;
        }
    }
    return nullptr;
}

template <class Model, class Member>
std::string storage_t::columnName(Member Model::*member) const {
    const RaidDataModels::dbModelFieldsMap<Model>* map = nullptr;
    for (const auto& candidate : fieldsMaps) {
        map = dynamic_cast<const RaidDataModels::dbModelFieldsMap<Model>*>(candidate.get());
        if (map != nullptr) {
            break;
        }
    }
    if (map == nullptr) {
        throw DBEXCEPTION::DatabaseException(
            "Storage query exception thrown! No such model in map exist.");
    }
    std::string name;
    for (const auto& entry : map->template fieldsOf<Member>()) {
        if (entry.member == member) {
            name = entry.columnName;
        }
    }
    if (name.empty()) {
        throw DBEXCEPTION::DatabaseException("Empty colName exception!");
    }
    return name;
}

template <class Model>
void storage_t::storeStatement(const std::string& statement) {
    for (const auto& table : tables) {
        if (auto* found = dynamic_cast<table_t<Model>*>(table.get())) {
            found->createStatement = statement;
        }
    }
}

template <class Model, class... Members>
void storage_t::addUnique(Members Model::*... members) {
    if (databaseExisted) {
        return;
    }
    std::string name;
    std::string statement;
    if (auto* table = findTable<Model>()) {
        name = table->tableName;
        statement = table->createStatement;
        table->hasConstraints = true;
    }
    // Looked up before anything changes, so that a member without a column leaves the file as
    // it was.
    const auto names = collectColumnNames(*this, std::make_tuple(members...));

    std::string newStatement(SEP);
    if (!statement.empty()) {
        newStatement.append(statement, 0, statement.size() - 1);
    }
    newStatement.append(", UNIQUE ").append("(").append(SEP);
    newStatement.append(joinNames(names)).append(SEP).append("));");

    moveAside(name);
    recreate(name, newStatement,
             "Storage query exception thrown! Cannot create unique sequence! (");
    storeStatement<Model>(newStatement);
    dropMovedAside(name);
}

template <class Model, class... Members>
storage_t& storage_t::addForeignKey(Members Model::*... members) {
    if (databaseExisted) {
        return *this;
    }
    std::string name;
    std::string statement;
    if (auto* table = findTable<Model>()) {
        name = table->tableName;
        statement = table->createStatement;
        table->hasConstraints = true;
    }
    const auto names = collectColumnNames(*this, std::make_tuple(members...));

    moveAside(name);

    // A statement that ends with a unique group ends with "));" and loses both closing
    // characters; any other loses its closing parenthesis.
    pendingStatement.clear();
    const std::size_t cut = statement.find("));") != std::string::npos ? 2 : 1;
    if (statement.size() >= cut) {
        pendingStatement.append(statement, 0, statement.size() - cut);
    }
    pendingStatement.append(", FOREIGN KEY ").append("(").append(SEP);
    pendingStatement.append(joinNames(names)).append(SEP).append(")");
    return *this;
}

template <class Model, class Parent, class... Members>
storage_t& storage_t::references(const std::tuple<Members Parent::*...>& parentMembers,
                                 std::string onDelete, std::string onUpdate) {
    const std::vector<std::string> actions{std::move(onDelete), std::move(onUpdate)};
    if (databaseExisted) {
        return *this;
    }
    const auto* child = findTable<Model>();
    const std::string childName = child != nullptr ? child->tableName : std::string();
    const auto* parent = findTable<Parent>();
    if (parent == nullptr) {
        restore(childName);
        return *this;
    }
    std::vector<std::string> names;
    try {
        names = collectColumnNames(*this, parentMembers);
    } catch (...) {
        restore(childName);
        throw;
    }

    pendingStatement.append(" REFERENCES ").append(parent->tableName).append(SEP);
    pendingStatement.append("(").append(SEP).append(joinNames(names));
    pendingStatement.append(SEP).append(")").append(SEP);
    for (const auto& action : actions) {
        pendingStatement.append(action).append(SEP);
    }
    pendingStatement.append(")");

    recreate(childName, pendingStatement, "Storage query exception thrown! (");
    storeStatement<Model>(pendingStatement);
    dropMovedAside(childName);
    return *this;
}

} // namespace DatabaseORM

// The process-wide storage of vxstore; modules use copies from getDatabasePointer, never this.
extern DatabaseORM::storage_t databasePtr;

// Defines the database on the first call in the process and returns a new copy of the shared
// storage, owned by the caller. A failed definition is written to standard output and tried
// again on the next call; the caller still gets a copy of the storage as it stands.
std::shared_ptr<DatabaseORM::storage_t> getDatabasePointer();
