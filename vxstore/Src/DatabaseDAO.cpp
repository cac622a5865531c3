// Raw query access: one connection per query, all queries of the process serialised by one
// recursive lock, every failure raised as DBEXCEPTION::DatabaseException with the system's texts.
//
// A connection waits a few seconds for a lock held by another process instead of failing at
// once: the service's modules and outside readers (the sqlite3 shell, backups) share the file,
// and failing at the first lock would make a writer lose its row to a reader.
#include "DatabaseDAO.h"
#include "DatabaseException.h"

#include <sqlite3.h>

#include <array>
#include <utility>

namespace DatabaseWrapper {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// The texts of SQLite's primary result codes as the open failure reports them.
constexpr std::array<const char*, 32> RESULT_CODE_NAMES = {
    "OK",
    "ERROR",
    "INTERNAL ERROR",
    "PERMISSIONS ERROR",
    "ABORT",
    "DB BUSY",
    "DB LOCKED",
    "NO MEMORY",
    "READ ONLY ERROR",
    "OP INTERRUTED",
    "IO ERROR",
    "CORRUPTION ERROR",
    "NOT FOUND ERROR",
    "DB FULL ERROR",
    "CANT OPEN DB",
    "PROTOCOL ERROR",
    "DB EMPTY ERROR",
    "SCHEMA ERROR",
    "TOO BIG RECORD ERROR",
    "CONSTRAINT ERROR",
    "MISMATCH ERROR",
    "MISUSE ERROR",
    "NOLFS ERROR",
    "AUTHENTICATION ERROR",
    "BAD FORMAT ERROR",
    "RANGE ERROR",
    "NOTADB ERROR",
    "NOTICE ERROR",
    "WARNING",
    "ROW ERROR",
    "DONE",
    "UNDEFINIED ERROR",
};

std::string resultCodeText(int code) {
    const auto index = static_cast<unsigned>(code);
    if (index < RESULT_CODE_NAMES.size()) {
        return RESULT_CODE_NAMES[index];
    }
    return std::to_string(index);
}

// The connection of one query; closed on every way out of the query.
class DatabaseConnection {
public:
    explicit DatabaseConnection(std::string path) : path(std::move(path)) {}
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;
    ~DatabaseConnection() { close(); }

    // SQLite hands out a handle even when the open fails; it is closed like any other.
    int open() {
        if (handle != nullptr) {
            return 1;
        }
        return sqlite3_open(path.c_str(), &handle);
    }

    void close() {
        if (handle != nullptr) {
            sqlite3_close(handle);
            handle = nullptr;
        }
    }

    sqlite3* get() const { return handle; }

private:
    std::string path;
    sqlite3* handle = nullptr;
};

std::function<void(const std::string&)>& queryObserver() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

} // namespace

std::recursive_mutex DatabaseDAO::recMtx;

DatabaseDAO::DatabaseDAO(std::string fileName) : fileName(std::move(fileName)) {}

void DatabaseDAO::setQueryObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(recMtx);
    queryObserver() = std::move(observer);
}

std::vector<std::string> DatabaseDAO::query(std::string sql) {
    std::lock_guard lock(recMtx);
    if (queryObserver()) {
        queryObserver()(sql);
    }

    DatabaseConnection connection(fileName);
    const int opened = connection.open();
    if (opened != SQLITE_OK) {
        throw DBEXCEPTION::DatabaseException("Database cannot be opened! Returnded code = " +
                                             resultCodeText(opened));
    }
    if (connection.get() == nullptr) {
        queryResult.clear();
        throw DBEXCEPTION::DatabaseException("NULL database pointer!");
    }
    sqlite3_busy_timeout(connection.get(), BUSY_TIMEOUT_MS);

    queryResult.clear();
    char* sqliteError = nullptr;
    const int result = sqlite3_exec(connection.get(), sql.c_str(), &DatabaseDAO::insertCallback,
                                    this, &sqliteError);
    if (result != SQLITE_OK) {
        const std::string message = sqliteError != nullptr ? sqliteError : "";
        sqlite3_free(sqliteError);
        queryResult.clear();
        setErrorMsg(message);
        throw DBEXCEPTION::DatabaseException("Database returned error, message \"" + errorMsg +
                                             "\"");
    }
    sqlite3_free(sqliteError);
    return queryResult;
}

int DatabaseDAO::insertCallback(void* dao, int columnCount, char** values, char** /*columnNames*/) {
    std::lock_guard lock(recMtx);
    auto* self = static_cast<DatabaseDAO*>(dao);
    if (self == nullptr) {
        return 0;
    }
    for (int column = 0; column < columnCount; ++column) {
        self->queryResult.emplace_back(values[column] != nullptr ? values[column] : "NULL");
    }
    return 0;
}

void DatabaseDAO::setErrorMsg(const std::string& message) {
    if (&message != &errorMsg) {
        errorMsg = message;
    }
}

} // namespace DatabaseWrapper
