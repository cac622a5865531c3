// The storage of the object database: the path of the SQLite file, the access object that runs
// every statement on it, the table descriptors and the field maps of their models. Every module
// gets its own copy from getDatabasePointer; all copies share the access object, the descriptors
// and the maps.
//
// The storage is also the object-database mapper: its member templates render conditions, build
// select, insert, update and delete statements as SQL text, run them through the access object
// and turn result cells back into records. The reads that repeat with other values (readAll,
// readColumns) bind their values as parameters, so the access object keeps them prepared. Each
// module compiles its own instances; they are defined in RowConversion.h, WhereClauses.h,
// SelectQueries.h and WriteQueries.h, which this header includes at its end. The mapper takes no
// lock of its own: the access object lends every statement a connection of its own, and the maps
// and descriptors are not changed once the storage is defined. transaction() gathers a thread's
// writes into one commit.
//
// A storage built for a file that did not exist creates the schema in it: connection settings,
// then one CREATE TABLE statement per table. The unique groups and foreign keys are then added
// one table rebuild at a time (rename the table aside, create it again with the new clause, copy
// its rows back, drop the moved-aside table). On a file that existed, every rebuild does nothing.
#pragma once

#include "Conditions.h"
#include "DatabaseDAO.h"
#include "DatabaseException.h"
#include "Descriptors.h"
#include "FieldsMap.h"
#include "MapperKeywords.h"
#include "SqlValues.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace DatabaseORM {

// What the mapper raises when a model has no field map.
inline constexpr const char* NO_MODEL_IN_MAP =
    "Storage query exception thrown! No such model in map exist.";

class storage_t {
public:
    // A storage without tables that touches no file: what the modules see before the database
    // has been defined.
    explicit storage_t(std::string path);

    // Takes the tables over in the given order. When no file of that path exists, or only an
    // empty one, runs the connection settings and every table's CREATE TABLE statement in table
    // order; a statement that fails is passed over, the others still run.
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

    // An index over the member's column, "<table>_<COLUMN>"; after every rebuild of the table,
    // which would drop it.
    template <class Model, class Member>
    void addIndex(Member Model::*member);

    // Second half of a foreign key of table Model: names the parent's table and columns and the
    // two actions, creates the table again with the completed statement and keeps its rows.
    template <class Model, class Parent, class... Members>
    storage_t& references(const std::tuple<Members Parent::*...>& parentMembers,
                          std::string onDelete, std::string onUpdate);

    // The field map of Model: the first map of the list that is Model's, or null.
    template <class Model>
    const RaidDataModels::dbModelFieldsMap<Model>* findFieldsMap() const;

    // The field map of Model; raises a database exception with the given text when there is none.
    template <class Model>
    const RaidDataModels::dbModelFieldsMap<Model>&
    requireFieldsMap(const char* missing = NO_MODEL_IN_MAP) const;

    // The table of Model: the first table that is Model's, or null.
    template <class Model>
    table_t<Model>* findTable() const;

    // The column name registered for a member of Model.
    template <class Model, class Member>
    std::string columnName(Member Model::*member) const;

    // The one-letter alias by which statements name Model's table; not the SQL table name. The
    // member plays no part in the result.
    template <class Model>
    std::string tableName() const;
    template <class Model, class Member>
    std::string tableName(Member Model::*member) const;

    // One result row of a select of all columns as a record: cell i goes to the member of the
    // i-th column, found as the next entry of the map's list of that column's value type.
    template <class Model>
    Model rowToModel(const std::vector<std::string>& row,
                     const std::vector<std::shared_ptr<column_t<Model>>>& columns,
                     const RaidDataModels::dbModelFieldsMap<Model>& fieldsMap) const;

    // A condition value as it stands in a condition: numbers and texts between single quotes. An
    // unsigned 64-bit value is written as the signed number of the same bits, the form in which
    // the 64-bit members it is compared with are stored.
    static std::string valueString(int value);
    static std::string valueString(std::uint64_t value);
    static std::string valueString(const std::string& value);

    // The text of a condition, its column names qualified with the alias of their model's table
    // unless the caller asks for bare names or the storage does not use aliases.
    enum class columnForm_t { QUALIFIED, UNQUALIFIED };
    // With a list of parameters, every value is written as "?" and its text appended to the list
    // in the order of the marks.
    template <condition_c Condition>
    std::string conditionString(const Condition& condition,
                                columnForm_t form = columnForm_t::QUALIFIED,
                                std::vector<std::string>* parameters = nullptr) const;
    // Appends the on-part of an inner join, always with aliases.
    template <class Selected, class SelectedMember, class Joined, class JoinedMember>
    void conditionString(std::string& statement,
                         const joinOn_t<Selected, SelectedMember, Joined, JoinedMember>& on) const;
    // Appends " WHERE" and the condition's text; leaves the statement as it was when it throws.
    template <condition_c Condition>
    void whereString(std::string& statement, const Condition& condition,
                     columnForm_t form = columnForm_t::QUALIFIED,
                     std::vector<std::string>* parameters = nullptr) const;

    // Every row of Model's table, or the rows that match the condition, as records in the order
    // the database returns them. A model without a table gives no records.
    template <class Model>
    std::vector<Model> getAll() const;
    template <class Model, condition_c Condition>
    std::vector<Model> getAll(Condition condition) const;

    // The rows that match the condition as getAll gives them, read through a statement that the
    // access object keeps prepared, the condition's values bound: for reads that repeat.
    template <class Model, condition_c Condition>
    std::vector<Model> readAll(Condition condition) const;

    // The same rows with only the named columns read, in the order the database returns them:
    // the members of the other columns keep the values of a new record. A name that is no column
    // of Model raises a database exception.
    template <class Model, condition_c Condition>
    std::vector<Model> readColumns(std::span<const std::string_view> columns,
                                   Condition condition) const;

    // The cells of one column of the rows that match the condition, SQL NULL as "NULL".
    template <class Model, class Member, condition_c Condition>
    std::vector<std::string> selectColumn(Member Model::*member, Condition condition) const;

    // The largest value of an integer column; 0 for an empty table or a model without a table.
    template <class Model, class Member>
    Member max(Member Model::*member) const;

    // The named columns of Model's table, with an optional inner join, a condition and an
    // optional order, as one tuple per row.
    template <class Model, class... Members, class... Clauses>
    std::vector<std::tuple<typename memberOf<Members>::type...>>
    selectColumns(const columns_t<Members...>& columns, const Clauses&... clauses) const;

    // Adds the record as a new row; the database gives the row its key. Returns the key the row
    // is expected to get (one more than the largest key present), or 0 for a table without an
    // auto-increment column.
    template <class Model>
    int insert(Model record) const;

    // Adds the record as a new row under the record's own key, for rows whose key is given out
    // by their owner rather than by the database; returns that key. A row that holds the key
    // already makes it fail (DatabaseException).
    template <class Model>
    int insertWithKey(Model record) const;

    // Rewrites every column of the row whose key is the record's key.
    template <class Model>
    void update(Model record) const;

    // Deletes the rows that match the condition.
    template <class Model, condition_c Condition>
    void remove(Condition condition) const;

    // Deletes every row of Model's table in one transaction (within a running transaction of
    // this thread, in that one).
    template <class Model>
    void removeAll() const;

    // True when writing the one record would store what writing the other stores: every mapped
    // member gives the same value in the statement. Lets a writer leave an unchanged row alone.
    template <class Model>
    bool storesSame(const Model& record, const Model& other) const;

    // Starts a write transaction of the calling thread on the access object: every statement the
    // thread runs through any copy of this storage joins it until the returned scope ends, which
    // commits (see DatabaseWrapper::DatabaseDAO::Transaction). Raises the mapper's database
    // exception when it cannot start.
    DatabaseWrapper::DatabaseDAO::Transaction transaction() const;

    std::string pendingStatement; // the foreign-key statement between its two halves
    bool useTableAlias = true;    // the mapper qualifies column names with the table alias
    bool databaseExisted = true;  // false only when this storage created the file
    std::string databasePath;
    std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao;
    std::vector<std::shared_ptr<tableBase_t>> tables;
    std::vector<std::shared_ptr<RaidDataModels::dbModelFieldsMapBase>> fieldsMaps;

private:
    // An insert with the key the database gives, or with the record's own.
    template <class Model>
    int insertRow(const Model& record, bool keyGiven) const;

    // Runs one statement of the mapper; a failure of the database is reported with the mapper's
    // prefix and the access object's text.
    std::vector<std::string> runStatement(const std::string& statement) const;
    std::vector<std::string> runStatement(const std::string& statement,
                                          const std::vector<std::string>& parameters) const;

    // Runs a select of all columns and converts every complete row of its cells.
    template <class Model>
    std::vector<Model>
    selectRecords(const std::string& statement,
                  const std::vector<std::shared_ptr<column_t<Model>>>& columns,
                  const RaidDataModels::dbModelFieldsMap<Model>& fieldsMap) const;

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

    // Marks Model's table as one whose writes need foreign keys on, and gives its name and its
    // create statement as it stands (both empty when Model has no table).
    template <class Model>
    std::pair<std::string, std::string> constrainTable();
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

// The lookups test the dynamic type of the maps and tables. The database module creates them and
// other modules' code tests them; with default visibility the type information of a template
// instance compares equal across libraries, so every module finds them.
template <class Model>
const RaidDataModels::dbModelFieldsMap<Model>* storage_t::findFieldsMap() const {
    for (const auto& candidate : fieldsMaps) {
        if (const auto* map =
                dynamic_cast<const RaidDataModels::dbModelFieldsMap<Model>*>(candidate.get())) {
            return map;
        }
    }
    return nullptr;
}

template <class Model>
const RaidDataModels::dbModelFieldsMap<Model>&
storage_t::requireFieldsMap(const char* missing) const {
    const auto* map = findFieldsMap<Model>();
    if (map == nullptr) {
        throw DBEXCEPTION::DatabaseException(missing);
    }
    return *map;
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
    const auto& map = requireFieldsMap<Model>();
    std::string name;
    for (const auto& entry : map.template fieldsOf<Member>()) {
        if (entry.member == member) {
            name = entry.columnName;
        }
    }
    if (name.empty()) {
        throw DBEXCEPTION::DatabaseException("Empty colName exception!");
    }
    return name;
}

inline std::vector<std::string> storage_t::runStatement(const std::string& statement) const {
    try {
        return dao->query(statement);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw DBEXCEPTION::DatabaseException("Storage query exception thrown! (" +
                                             std::string(error.what()) + ")");
    }
}

inline std::vector<std::string>
storage_t::runStatement(const std::string& statement,
                        const std::vector<std::string>& parameters) const {
    try {
        return dao->query(statement, parameters);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw DBEXCEPTION::DatabaseException("Storage query exception thrown! (" +
                                             std::string(error.what()) + ")");
    }
}

template <class Model>
std::string storage_t::tableName() const {
    return requireFieldsMap<Model>("Storage query exception thrown! No such model map exist.")
        .alias;
}

template <class Model, class Member>
std::string storage_t::tableName(Member Model::* /*member*/) const {
    return tableName<Model>();
}

template <class Model>
void storage_t::storeStatement(const std::string& statement) {
    for (const auto& table : tables) {
        if (auto* found = dynamic_cast<table_t<Model>*>(table.get())) {
            found->createStatement = statement;
        }
    }
}

template <class Model>
std::pair<std::string, std::string> storage_t::constrainTable() {
    auto* table = findTable<Model>();
    if (table == nullptr) {
        return {};
    }
    table->hasConstraints = true;
    return {table->tableName, table->createStatement};
}

template <class Model, class... Members>
void storage_t::addUnique(Members Model::*... members) {
    if (databaseExisted) {
        return;
    }
    const auto [name, statement] = constrainTable<Model>();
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

template <class Model, class Member>
void storage_t::addIndex(Member Model::*member) {
    if (databaseExisted) {
        return;
    }
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return;
    }
    const std::string column = columnName(member);
    executeCreateTable("CREATE INDEX " + table->tableName + "_" + column + " ON " +
                       table->tableName + " (" + column + ");");
}

template <class Model, class... Members>
storage_t& storage_t::addForeignKey(Members Model::*... members) {
    if (databaseExisted) {
        return *this;
    }
    const auto [name, statement] = constrainTable<Model>();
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

#include "RowConversion.h"
#include "SelectQueries.h"
#include "WhereClauses.h"
#include "WriteQueries.h"
