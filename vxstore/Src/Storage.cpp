// The non-template parts of the storage: construction and schema creation, copies, the
// connection settings, the statement runner and the steps of a table rebuild.
#include "Storage.h"
#include "SchemaBuilders.h"

#include <sys/stat.h>

#include <array>

namespace DatabaseORM {

namespace {

constexpr std::array<const char*, 4> PRAGMAS = {
    "PRAGMA synchronous = OFF",
    "PRAGMA automatic_index = FALSE",
    "PRAGMA temp_store = MEMORY",
    "PRAGMA checkpoint_fullfsync = FALSE",
};

std::string movedAsideName(const std::string& table) {
    return table + "_old";
}

} // namespace

std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) {
            joined += COMMA_SEP;
        }
        joined += name;
    }
    return joined;
}

storage_t::storage_t(std::string path)
    : databasePath(path), dao(std::make_shared<DatabaseWrapper::DatabaseDAO>(std::move(path))) {}

storage_t::storage_t(std::string path, std::vector<std::unique_ptr<tableBase_t>> newTables) {
    std::lock_guard lock(schemaMtx);
    databasePath = path;
    dao = std::make_shared<DatabaseWrapper::DatabaseDAO>(std::move(path));

    // The statements are taken before any of them runs.
    std::vector<std::string> statements;
    for (auto& table : newTables) {
        statements.push_back(table->createStatement);
        fieldsMaps.push_back(table->fieldsMap);
        tables.emplace_back(std::move(table));
    }

    // An empty file holds no database: a reader that opens the path just before the service does
    // (the sqlite3 shell, a monitoring tool) leaves one behind, and SQLite itself reads it as a
    // new database, so the tables are made as for a missing file.
    struct stat status {};
    if (::stat(databasePath.c_str(), &status) == 0 &&
        !(S_ISREG(status.st_mode) && status.st_size == 0)) {
        return;
    }
    setPragmas(false);
    for (const auto& statement : statements) {
        try {
            executeCreateTable(statement);
        } catch (const DBEXCEPTION::DatabaseException&) {
            // The table stays missing; the first rebuild that touches it reports the failure.
        }
    }
}

storage_t::storage_t(const storage_t& other)
    : databaseExisted(other.databaseExisted), databasePath(other.databasePath), dao(other.dao),
      tables(other.tables), fieldsMaps(other.fieldsMaps) {}

storage_t& storage_t::operator=(const storage_t& other) {
    if (this == &other) {
        return *this;
    }
    std::string newPath = other.databasePath;
    auto newTables = other.tables;
    auto newMaps = other.fieldsMaps;
    dao = other.dao;
    databasePath = std::move(newPath);
    tables = std::move(newTables);
    fieldsMaps = std::move(newMaps);
    databaseExisted = other.databaseExisted;
    return *this;
}

void storage_t::setPragmas(bool existed) {
    databaseExisted = existed;
    for (const char* pragma : PRAGMAS) {
        try {
            dao->query(pragma);
        } catch (const DBEXCEPTION::DatabaseException&) {
            throw DBEXCEPTION::DatabaseException(std::string("Databasetable creation failed: ") +
                                                 pragma);
        }
    }
}

DatabaseWrapper::DatabaseDAO::Transaction storage_t::transaction() const {
    try {
        return DatabaseWrapper::DatabaseDAO::Transaction(*dao);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw DBEXCEPTION::DatabaseException("Storage query exception thrown! (" +
                                             std::string(error.what()) + ")");
    }
}

void storage_t::executeCreateTable(const std::string& statement) {
    try {
        dao->query(statement);
    } catch (const DBEXCEPTION::DatabaseException&) {
        throw DBEXCEPTION::DatabaseException("Database create table exception with table sql: " +
                                             statement);
    }
}

void storage_t::moveAside(const std::string& table) {
    try {
        executeCreateTable("ALTER TABLE " + table + " RENAME TO " + movedAsideName(table) + ";");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw DBEXCEPTION::DatabaseException("Storage query exception thrown! (" +
                                             std::string(error.what()) + ")");
    }
}

void storage_t::recreate(const std::string& table, const std::string& statement,
                         const std::string& failurePrefix) {
    try {
        executeCreateTable(statement);
        // The rebuild changes constraints only, so both tables have the same columns in the
        // same order.
        executeCreateTable("INSERT INTO " + table + " SELECT * FROM " + movedAsideName(table) +
                           ";");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        restore(table);
        throw DBEXCEPTION::DatabaseException(failurePrefix + error.what() + ")");
    }
}

void storage_t::dropMovedAside(const std::string& table) {
    try {
        executeCreateTable("DROP TABLE IF EXISTS " + movedAsideName(table) + ";");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw DBEXCEPTION::DatabaseException("Storage query exception thrown! (" +
                                             std::string(error.what()) + ")");
    }
}

void storage_t::restore(const std::string& table) noexcept {
    try {
        // Only a table that was really moved aside is given its name back; otherwise the table
        // of that name is the live one and stays.
        const auto found = dao->query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                      "name = '" +
                                      movedAsideName(table) + "';");
        if (found.empty() || found.front() == "0") {
            return;
        }
        dao->query("DROP TABLE IF EXISTS " + table + ";");
        dao->query("ALTER TABLE " + movedAsideName(table) + " RENAME TO " + table + ";");
    } catch (const std::exception&) {
        // Best effort: the rows are still in the moved-aside table and the caller reports the
        // failure that brought us here.
    }
}

} // namespace DatabaseORM
