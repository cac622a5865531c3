// Raw query access: kept connections lent to one query at a time, every failure raised as
// DBEXCEPTION::DatabaseException with the system's texts.
//
// Connections stay open between queries, since opening one and reading the schema costs far more
// than most statements. A text must still find its connection as a new one would be: after every
// text outside a Transaction an open transaction is rolled back and foreign keys are switched off
// again, and a connection that a text may have changed for good (another setting, an attached
// database, a temporary object) is closed instead of kept. A kept connection is only lent again
// while the file at the path is the one it opened, so a removed or replaced database file is
// never written through an old connection.
//
// The file runs in write-ahead-log mode with synchronous writes at commit points only: readers
// then never wait for a writer. The database is rebuilt from the hardware at every start, so a
// transaction lost in a power cut costs nothing that the next scan does not restore.
//
// The statements that a caller runs again and again with other values (the reads of the REST
// handlers) are prepared once per connection and kept with it, their values bound as parameters:
// parsing and planning a select costs more than running it on a few rows. A kept statement is
// reset at once after its rows are read, so it holds no read transaction between queries.
//
// A connection waits a few seconds for a lock held by another writer instead of failing at
// once: the service's modules and outside writers (the sqlite3 shell, a backup) share the file,
// and failing at the first lock would make a writer lose its row to another. No lock of ours is
// held while SQLite waits, but for a new connection's first read: connections open one at a time,
// so the opening of another one waits with it, never a query on a kept connection.
#include "DatabaseDAO.h"
#include "DatabaseException.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace DatabaseWrapper {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// Statements kept per connection: more distinct texts than this mean texts made with their values
// in them, and the kept ones are let go rather than growing without bound.
constexpr std::size_t KEPT_STATEMENTS = 64;

// The part of the log index mapped to read its header: one page.
constexpr std::size_t INDEX_MAP_BYTES = 4096;

// Tries to open a connection to the file at the path before the open fails.
constexpr int OPEN_ATTEMPTS = 8;

// Applied once to every new connection. Write-ahead logging is a setting of the file, so the
// first connection changes it for all.
constexpr const char* CONNECTION_SETTINGS =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";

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

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool sameWord(std::string_view word, std::string_view upperCase) {
    return std::equal(
        word.begin(), word.end(), upperCase.begin(), upperCase.end(), [](char c, char upper) {
            return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == upper;
        });
}

// True when the text may leave its connection changed beyond what is reset after every text: a
// setting other than foreign keys, an attached database or a temporary table, view or trigger. A
// word inside a quoted value counts too; that only costs the connection.
bool mayChangeConnection(const std::string& sql) {
    std::string_view previous;
    std::size_t i = 0;
    while (i < sql.size()) {
        if (!isWordCharacter(sql[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < sql.size() && isWordCharacter(sql[i])) {
            ++i;
        }
        const std::string_view word(sql.data() + start, i - start);
        if (sameWord(previous, "PRAGMA") && !sameWord(word, "FOREIGN_KEYS")) {
            return true;
        }
        if (sameWord(word, "ATTACH") || sameWord(word, "TEMP") || sameWord(word, "TEMPORARY")) {
            return true;
        }
        previous = word;
    }
    return sameWord(previous, "PRAGMA");
}

void setForeignKeys(sqlite3* handle, bool on) {
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FKEY, on ? 1 : 0, nullptr);
}

// Runs a statement of the access object's own and gives SQLite's text of its failure, or nothing.
std::string execute(sqlite3* handle, const char* sql, int& result) {
    char* error = nullptr;
    result = sqlite3_exec(handle, sql, nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    return message;
}

// A file that is no database fails here as the first statement on it will; that statement then
// reports the failure, and the next use of the connection tries again.
bool applySettings(sqlite3* handle) {
    int result = SQLITE_OK;
    execute(handle, CONNECTION_SETTINGS, result);
    return result == SQLITE_OK;
}

std::string statementFailure(const std::string& message) {
    return "Database returned error, message \"" + message + "\"";
}

// SQLite's memory statistics take one lock of the process at every allocation, which the reader
// threads would queue on; nothing here reads them. Set while the library loads, before SQLite
// starts; when something else started it first, the call changes nothing.
const int memoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

std::recursive_mutex observerMtx;
std::atomic<bool> observerSet{false};

std::function<void(const std::string&, const std::vector<std::string>&)>& queryObserver() {
    static std::function<void(const std::string&, const std::vector<std::string>&)> observer;
    return observer;
}

} // namespace

struct DatabaseDAO::Connection {
    sqlite3* handle = nullptr;
    // The file the connection opened, to tell it from a file that later took its path.
    dev_t device = 0;
    ino_t inode = 0;
    // A child process that inherited the connection must neither use nor close it: SQLite's
    // locks and its log belong to the process that opened it.
    pid_t owner = ::getpid();
    bool configured = false;
    // A text may have changed the connection for good: it is closed instead of kept.
    bool changed = false;
    // The prepared statements of this connection by their text.
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    void finalizeStatements() {
        for (auto& [text, statement] : statements) {
            sqlite3_finalize(statement);
        }
        statements.clear();
    }

    ~Connection() {
        finalizeStatements();
        if (handle != nullptr) {
            sqlite3_close(handle);
        }
    }
};

void DatabaseDAO::ConnectionRelease::operator()(Connection* connection) const {
    delete connection;
}

DatabaseDAO::DatabaseDAO(std::string path)
    : fileName(std::move(path)), indexName(fileName + "-shm") {}

namespace {

// Ends a text on a connection outside a Transaction as closing the connection would have.
bool endTextOutsideTransaction(sqlite3* handle) {
    bool kept = true;
    if (sqlite3_get_autocommit(handle) == 0) {
        int rolledBack = SQLITE_OK;
        execute(handle, "ROLLBACK;", rolledBack);
        kept = rolledBack == SQLITE_OK;
    }
    setForeignKeys(handle, false);
    return kept;
}

} // namespace

DatabaseDAO::~DatabaseDAO() {
    closeIndex();
    for (const void* map : retiredIndexMaps) {
        ::munmap(const_cast<void*>(map), INDEX_MAP_BYTES);
    }
    if (versionConnection && versionConnection->owner != ::getpid()) {
        versionConnection.release();
    } else if (versionStatement != nullptr) {
        sqlite3_finalize(static_cast<sqlite3_stmt*>(versionStatement));
    }
    for (auto& slot : idle) {
        ConnectionPtr connection(slot.exchange(nullptr));
        if (connection && connection->owner != ::getpid()) {
            connection.release();
        }
    }
}

namespace {

std::size_t firstSlotOfThisThread(std::size_t slots) {
    return std::hash<std::thread::id>{}(std::this_thread::get_id()) % slots;
}

// The outermost Transactions of the calling thread, innermost first. A plain pointer: a
// thread-local object with a destructor would keep the library from being unloaded.
thread_local DatabaseDAO::Transaction* threadTransactions = nullptr;

} // namespace

DatabaseDAO::Transaction* DatabaseDAO::activeTransaction() const {
    for (Transaction* transaction = threadTransactions; transaction != nullptr;
         transaction = transaction->next) {
        if (&transaction->dao == this) {
            return transaction;
        }
    }
    return nullptr;
}

bool DatabaseDAO::inTransaction() const {
    return activeTransaction() != nullptr;
}

void DatabaseDAO::setQueryObserver(std::function<void(const std::string&)> observer) {
    if (!observer) {
        setStatementObserver({});
        return;
    }
    setStatementObserver(
        [text = std::move(observer)](const std::string& sql, const std::vector<std::string>&) {
            text(sql);
        });
}

void DatabaseDAO::setStatementObserver(
    std::function<void(const std::string&, const std::vector<std::string>&)> observer) {
    std::lock_guard lock(observerMtx);
    observerSet.store(static_cast<bool>(observer), std::memory_order_release);
    queryObserver() = std::move(observer);
}

DatabaseDAO::DataVersion DatabaseDAO::dataVersion() {
    DataVersion read;
    switch (readIndexHeader(read)) {
    case Index::READ:
        return read;
    case Index::LOST:
        // The log index at the path is not the one this process's connections use: what they
        // read tells nothing of another process's commits, so no state is certain.
        return {read.file, -1 - static_cast<std::int64_t>(++gateShared), 0};
    case Index::UNKNOWN:
        break;
    }
    // Only a read that begins after this call may answer it.
    const std::uint64_t needed = gateBegun.load() + 1;
    for (;;) {
        if (gateEnded.load() >= needed) {
            DataVersion state;
            std::uint64_t before = 0;
            do {
                before = gateWrites.load();
                state = {gateFile.load(), gateData.load()};
            } while ((before & 1) != 0 || gateWrites.load() != before);
            // A state that cannot be read stays unequal to every other, also when shared.
            if (state.data < 0) {
                state.data = -1 - static_cast<std::int64_t>(++gateShared);
            }
            return state;
        }
        bool free = false;
        if (gateRunning.compare_exchange_strong(free, true)) {
            const std::uint64_t mine = gateBegun.fetch_add(1) + 1;
            DataVersion state;
            try {
                state = readDataVersion();
            } catch (...) {
                gateRunning.store(false);
                gateRunning.notify_all();
                throw;
            }
            gateWrites.fetch_add(1);
            gateFile.store(state.file);
            gateData.store(state.data);
            gateWrites.fetch_add(1);
            gateEnded.store(mine);
            gateRunning.store(false);
            gateRunning.notify_all();
            return state;
        }
        // Asleep until the running read ends, instead of taking the processor from it.
        gateRunning.wait(true);
    }
}

namespace {

// SQLite's log index header (its file format): two copies of 48 bytes in the order of the
// machine, the second written first, each with a checksum of its first 40 bytes.
constexpr std::size_t INDEX_HEADER_WORDS = 12;
constexpr std::uint32_t INDEX_VERSION = 3007000;
constexpr std::size_t INDEX_IS_INIT_BYTE = 12;
constexpr std::size_t INDEX_MAX_FRAME_WORD = 4;
constexpr std::size_t INDEX_SALT_WORD = 8;
constexpr std::size_t INDEX_CHECKSUM_WORD = 10;
using IndexHeader = std::array<std::uint32_t, INDEX_HEADER_WORDS>;

bool wholeIndexHeader(const IndexHeader& header) {
    unsigned char isInit = 0;
    std::memcpy(&isInit, reinterpret_cast<const unsigned char*>(header.data()) + INDEX_IS_INIT_BYTE,
                1);
    if (header[0] != INDEX_VERSION || isInit != 1) {
        return false;
    }
    std::uint32_t first = 0, second = 0;
    for (std::size_t i = 0; i < INDEX_CHECKSUM_WORD; i += 2) {
        first += header[i] + second;
        second += header[i + 1] + first;
    }
    return first == header[INDEX_CHECKSUM_WORD] && second == header[INDEX_CHECKSUM_WORD + 1];
}

bool sameFile(const struct stat& status, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
}

// The descriptor by which SQLite has the file open in this process, or -1: SQLite keeps one
// descriptor of a log index per database file in a process. A listing that fails counts as none:
// the state is then read through SQLite.
int openedBySqlite(const struct stat& file) {
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/self/fd", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        struct stat status {};
        if (::stat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            sameFile(status, static_cast<std::uint64_t>(file.st_dev),
                     static_cast<std::uint64_t>(file.st_ino))) {
            try {
                return std::stoi(entry->path().filename().string());
            } catch (const std::exception&) {
                return -1;
            }
        }
    }
    return -1;
}

} // namespace

DatabaseDAO::Index DatabaseDAO::readIndexHeader(DataVersion& state) const {
    const std::uint64_t before = indexWrites.load();
    const void* map = indexMap.load();
    if ((before & 1) != 0 || map == nullptr) {
        return Index::UNKNOWN;
    }
    const std::uint64_t file = indexFile.load();
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 ||
        !sameFile(status, databaseDevice.load(), databaseInode.load())) {
        // Another file, or none: the version connection is opened again.
        return Index::UNKNOWN;
    }
    if (::stat(indexName.c_str(), &status) != 0 ||
        !sameFile(status, indexDevice.load(), indexInode.load())) {
        state.file = file;
        return indexWrites.load() == before ? Index::LOST : Index::UNKNOWN;
    }
    // The words are read one by one from the memory that the writers change, the first copy
    // before the second, as SQLite's readers do. ThreadSanitizer does not follow fences, and
    // what is read here is none of the memory it watches.
    const volatile auto* words = static_cast<const volatile std::uint32_t*>(map);
    IndexHeader first{}, second{};
    for (std::size_t i = 0; i < INDEX_HEADER_WORDS; ++i) {
        first[i] = words[i];
    }
#ifndef __SANITIZE_THREAD__
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    for (std::size_t i = 0; i < INDEX_HEADER_WORDS; ++i) {
        second[i] = words[INDEX_HEADER_WORDS + i];
    }
    // A header in the middle of its writing reads as two copies that differ, or as one that
    // fails its checksum: SQLite's own lock then waits for the writer.
    if (indexWrites.load() != before || first != second || !wholeIndexHeader(first)) {
        return Index::UNKNOWN;
    }
    // Each commit adds frames to the log, or starts it anew with other salts.
    state = {file, static_cast<std::int64_t>(first[INDEX_MAX_FRAME_WORD]),
             (static_cast<std::uint64_t>(first[INDEX_SALT_WORD]) << 32) |
                 first[INDEX_SALT_WORD + 1]};
    return Index::READ;
}

void DatabaseDAO::closeIndex() {
    const void* map = indexMap.load();
    if (map == nullptr) {
        return;
    }
    indexWrites.fetch_add(1);
    indexMap.store(nullptr);
    indexWrites.fetch_add(1);
    // A thread may still read the mapping: it stays, for a file that is replaced at the path
    // seldom, until the access object ends.
    retiredIndexMaps.push_back(map);
}

// Called under versionMtx right after the new version connection read the state: its log index
// is then open in this process and kept there as long as the connection is.
void DatabaseDAO::openIndex() {
    auto* handle = versionConnection->handle;
    sqlite3_stmt* statement = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* mode = sqlite3_column_text(statement, 0);
        wal = mode != nullptr && std::string_view(reinterpret_cast<const char*>(mode)) == "wal";
    }
    sqlite3_finalize(statement);
    if (!wal) {
        return;
    }
    // An index at the path that SQLite does not have open is not the connections' one. The
    // mapping keeps the file, not SQLite's descriptor, and ends without closing one.
    struct stat index {};
    if (::stat(indexName.c_str(), &index) != 0) {
        return;
    }
    const int fd = openedBySqlite(index);
    if (fd < 0) {
        return;
    }
    void* map = ::mmap(nullptr, INDEX_MAP_BYTES, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return;
    }
    // The number still names the index, which holds a whole header: a page beyond the end of
    // the file could not be read.
    struct stat mapped {};
    if (::fstat(fd, &mapped) != 0 ||
        !sameFile(mapped, static_cast<std::uint64_t>(index.st_dev),
                  static_cast<std::uint64_t>(index.st_ino)) ||
        mapped.st_size < static_cast<off_t>(2 * sizeof(IndexHeader))) {
        ::munmap(map, INDEX_MAP_BYTES);
        return;
    }
    // Its own number, so that no state of the index equals one read by the statement.
    const std::uint64_t file = ++versionFile;
    ++versionFile;
    indexWrites.fetch_add(1);
    indexFile.store(file);
    indexDevice.store(static_cast<std::uint64_t>(index.st_dev));
    indexInode.store(static_cast<std::uint64_t>(index.st_ino));
    databaseDevice.store(static_cast<std::uint64_t>(versionConnection->device));
    databaseInode.store(static_cast<std::uint64_t>(versionConnection->inode));
    indexMap.store(map);
    indexWrites.fetch_add(1);
}

DatabaseDAO::DataVersion DatabaseDAO::readDataVersion() {
    std::lock_guard lock(versionMtx);
    struct stat status {};
    const bool present = ::stat(fileName.c_str(), &status) == 0;
    const bool same = versionConnection && versionConnection->owner == ::getpid() && present &&
                      versionConnection->device == status.st_dev &&
                      versionConnection->inode == status.st_ino;
    const bool opened = !same;
    if (!same) {
        closeIndex();
        if (versionConnection && versionConnection->owner != ::getpid()) {
            versionConnection.release();
        } else {
            sqlite3_finalize(static_cast<sqlite3_stmt*>(versionStatement));
            versionConnection.reset();
        }
        versionStatement = nullptr;
        // Another file, or none: its states are told from those of the one before.
        ++versionFile;
        if (!present) {
            return {++versionFile, -1};
        }
        try {
            versionConnection = takeConnection();
        } catch (const DBEXCEPTION::DatabaseException&) {
            return {++versionFile, -1};
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(versionConnection->handle, "PRAGMA data_version;", -1,
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            versionConnection.reset();
            return {++versionFile, -1};
        }
        versionStatement = statement;
    }
    auto* statement = static_cast<sqlite3_stmt*>(versionStatement);
    std::int64_t data = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        data = sqlite3_column_int64(statement, 0);
    }
    sqlite3_reset(statement);
    if (data < 0) {
        // The next call opens the connection again.
        closeIndex();
        sqlite3_finalize(statement);
        versionStatement = nullptr;
        versionConnection.reset();
        return {++versionFile, -1};
    }
    DataVersion state{versionFile, data};
    if (opened) {
        openIndex();
        // The next calls read the index: this one too, so that they find the state unchanged.
        if (DataVersion read; readIndexHeader(read) == Index::READ) {
            state = read;
        }
    }
    return state;
}

std::string DatabaseDAO::getErrorMsg() const {
    std::lock_guard lock(errorMtx);
    return errorMsg;
}

void DatabaseDAO::setErrorMsg(const std::string& message) {
    std::lock_guard lock(errorMtx);
    errorMsg = message;
}

DatabaseDAO::ConnectionPtr DatabaseDAO::takeConnection() {
    struct stat status {};
    const bool present = ::stat(fileName.c_str(), &status) == 0;
    const std::size_t first = firstSlotOfThisThread(idle.size());
    for (std::size_t i = 0; i < idle.size(); ++i) {
        ConnectionPtr connection(idle[(first + i) % idle.size()].exchange(nullptr));
        if (connection && connection->owner != ::getpid()) {
            connection.release();
            continue;
        }
        if (connection && present && connection->device == status.st_dev &&
            connection->inode == status.st_ino) {
            return connection;
        }
        // A connection of a file that was removed or replaced is closed here.
    }

    // A file replaced again and again while it is opened: each try sees the file at the path
    // replaced between its look and its first read.
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (ConnectionPtr connection = openConnection()) {
            return connection;
        }
    }
    throw DBEXCEPTION::DatabaseException(
        "Database cannot be opened! The file was replaced while it was opened");
}

namespace {

// SQLite opens a database's log and the log's index by the database's name, at the first read of
// a connection in log mode. A connection whose file left the path before that read would take
// the log of the file now at the path for its own, and as the first user of that index in the
// process, start it anew under the mapping of the connections that use it: their next write to
// it faults. So the connections of the process are opened one at a time, and each one's first
// read comes while its file is still the one at the path. A file at the path made by this
// process gets its index only in that first read, so none is made meanwhile.
std::mutex& openingMtx() {
    static std::mutex opening;
    return opening;
}

bool movedFromPath(sqlite3* handle) {
    int moved = 0;
    return sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

} // namespace

DatabaseDAO::ConnectionPtr DatabaseDAO::openConnection() {
    std::lock_guard opening(openingMtx());
    // SQLite hands out a handle even when the open fails; it is closed like any other.
    ConnectionPtr connection(new Connection);
    const int opened =
        sqlite3_open_v2(fileName.c_str(), &connection->handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        throw DBEXCEPTION::DatabaseException("Database cannot be opened! Returnded code = " +
                                             resultCodeText(opened));
    }
    if (connection->handle == nullptr) {
        throw DBEXCEPTION::DatabaseException("NULL database pointer!");
    }
    sqlite3_busy_timeout(connection->handle, BUSY_TIMEOUT_MS);
    // The file's identity is taken before the look at the path: a file that took the path after
    // the look is not the one recorded.
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || movedFromPath(connection->handle)) {
        return nullptr;
    }
    connection->device = status.st_dev;
    connection->inode = status.st_ino;
    // The settings put a new file in log mode; the read after them opens the log and its index.
    connection->configured = applySettings(connection->handle);
    int read = SQLITE_OK;
    execute(connection->handle, "PRAGMA schema_version;", read);
    if (movedFromPath(connection->handle)) {
        return nullptr;
    }
    return connection;
}

void DatabaseDAO::giveBack(ConnectionPtr connection) {
    if (!connection || connection->changed) {
        return;
    }
    // More idle connections than slots would only hold memory: the last one is closed.
    const std::size_t first = firstSlotOfThisThread(idle.size());
    for (std::size_t i = 0; i < idle.size(); ++i) {
        Connection* empty = nullptr;
        if (idle[(first + i) % idle.size()].compare_exchange_strong(empty, connection.get())) {
            connection.release();
            return;
        }
    }
}

std::vector<std::string> DatabaseDAO::run(Connection& connection, const std::string& sql,
                                          bool inTransaction) {
    sqlite3* handle = connection.handle;
    if (!connection.configured) {
        connection.configured = applySettings(handle);
    }

    std::vector<std::string> cells;
    char* sqliteError = nullptr;
    const int result =
        sqlite3_exec(handle, sql.c_str(), &DatabaseDAO::insertCallback, &cells, &sqliteError);
    const std::string message = sqliteError != nullptr ? sqliteError : "";
    sqlite3_free(sqliteError);

    if (mayChangeConnection(sql)) {
        connection.changed = true;
    }
    // What closing the connection after the text did: its transaction ends unfinished and its
    // settings end with it.
    if (!inTransaction && !endTextOutsideTransaction(handle)) {
        connection.changed = true;
    }

    if (result != SQLITE_OK) {
        setErrorMsg(message);
        throw DBEXCEPTION::DatabaseException(statementFailure(message));
    }
    return cells;
}

std::vector<std::string> DatabaseDAO::query(std::string sql) {
    if (observerSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(observerMtx);
        if (queryObserver()) {
            queryObserver()(sql, {});
        }
    }

    if (Transaction* transaction = activeTransaction()) {
        return run(*transaction->connection, sql, true);
    }
    ConnectionPtr connection = takeConnection();
    std::vector<std::string> cells;
    try {
        cells = run(*connection, sql, false);
    } catch (...) {
        giveBack(std::move(connection));
        throw;
    }
    giveBack(std::move(connection));
    return cells;
}

std::vector<std::string> DatabaseDAO::runPrepared(Connection& connection, const std::string& sql,
                                                  const std::vector<std::string>& parameters,
                                                  bool inTransaction) {
    sqlite3* handle = connection.handle;
    if (!connection.configured) {
        connection.configured = applySettings(handle);
    }
    sqlite3_stmt* statement = nullptr;
    const auto kept = connection.statements.find(sql);
    if (kept != connection.statements.end()) {
        // A kept text was looked at when it was kept: a tree's thousands of rows do not read
        // their text again.
        statement = kept->second;
    } else {
        // A text that may change the connection is never kept: it runs as any other text.
        if (mayChangeConnection(sql)) {
            connection.changed = true;
        }
        const char* rest = nullptr;
        const int prepared =
            sqlite3_prepare_v3(handle, sql.c_str(), static_cast<int>(sql.size() + 1),
                               SQLITE_PREPARE_PERSISTENT, &statement, &rest);
        if (prepared != SQLITE_OK || statement == nullptr) {
            const std::string message =
                prepared != SQLITE_OK ? sqlite3_errmsg(handle) : "no statement in the text";
            sqlite3_finalize(statement);
            setErrorMsg(message);
            throw DBEXCEPTION::DatabaseException(statementFailure(message));
        }
        if (rest != nullptr && *rest != '\0') {
            sqlite3_finalize(statement);
            const std::string message = "more than one statement in a prepared text";
            setErrorMsg(message);
            throw DBEXCEPTION::DatabaseException(statementFailure(message));
        }
        if (connection.statements.size() >= KEPT_STATEMENTS) {
            connection.finalizeStatements();
        }
        if (!connection.changed) {
            connection.statements.emplace(sql, statement);
        }
    }
    // Frees or resets the statement however the run ends, so that it holds no read transaction.
    struct Release {
        Connection& connection;
        const std::string& sql;
        sqlite3_stmt* statement;
        ~Release() {
            if (connection.changed) {
                const auto found = connection.statements.find(sql);
                if (found != connection.statements.end() && found->second == statement) {
                    connection.statements.erase(found);
                }
                sqlite3_finalize(statement);
            } else {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        }
    } release{connection, sql, statement};

    std::vector<std::string> cells;
    int result = SQLITE_OK;
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) != parameters.size()) {
        result = SQLITE_RANGE;
    }
    for (std::size_t i = 0; result == SQLITE_OK && i < parameters.size(); ++i) {
        result = sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                                   static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    }
    std::string message;
    if (result != SQLITE_OK) {
        message = "parameters do not match the statement";
    } else {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            // Counted after the step: a step that found the schema changed prepared the
            // statement again, and "*" may stand for other columns now.
            const int columns = sqlite3_column_count(statement);
            for (int column = 0; column < columns; ++column) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                if (text != nullptr) {
                    cells.emplace_back(
                        text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                } else {
                    cells.emplace_back("NULL");
                }
            }
        }
        if (result == SQLITE_DONE) {
            result = SQLITE_OK;
        } else {
            message = sqlite3_errmsg(handle);
        }
    }
    sqlite3_reset(statement);

    if (!inTransaction && !endTextOutsideTransaction(handle)) {
        connection.changed = true;
    }
    if (result != SQLITE_OK) {
        setErrorMsg(message);
        throw DBEXCEPTION::DatabaseException(statementFailure(message));
    }
    return cells;
}

std::vector<std::string> DatabaseDAO::query(const std::string& sql,
                                            const std::vector<std::string>& parameters) {
    if (observerSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(observerMtx);
        if (queryObserver()) {
            queryObserver()(sql, parameters);
        }
    }

    if (Transaction* transaction = activeTransaction()) {
        return runPrepared(*transaction->connection, sql, parameters, true);
    }
    ConnectionPtr connection = takeConnection();
    std::vector<std::string> cells;
    try {
        cells = runPrepared(*connection, sql, parameters, false);
    } catch (...) {
        giveBack(std::move(connection));
        throw;
    }
    giveBack(std::move(connection));
    return cells;
}

int DatabaseDAO::insertCallback(void* cells, int columnCount, char** values,
                                char** /*columnNames*/) {
    auto* result = static_cast<std::vector<std::string>*>(cells);
    if (result == nullptr) {
        return 0;
    }
    for (int column = 0; column < columnCount; ++column) {
        result->emplace_back(values[column] != nullptr ? values[column] : "NULL");
    }
    return 0;
}

DatabaseDAO::Transaction::Transaction(DatabaseDAO& owner) : dao(owner) {
    if (dao.activeTransaction() != nullptr) {
        return;
    }
    ConnectionPtr taken = dao.takeConnection();
    sqlite3* handle = taken->handle;
    if (!taken->configured) {
        taken->configured = applySettings(handle);
    }
    // Foreign keys can only be switched before the transaction starts.
    setForeignKeys(handle, true);
    // Taking the write lock at the start lets the transaction wait for another writer, within
    // the busy time-out, instead of failing at its first write after a read.
    int result = SQLITE_OK;
    const std::string message = execute(handle, "BEGIN IMMEDIATE;", result);
    if (result != SQLITE_OK) {
        setForeignKeys(handle, false);
        dao.giveBack(std::move(taken));
        dao.setErrorMsg(message);
        throw DBEXCEPTION::DatabaseException(statementFailure(message));
    }
    connection = std::move(taken);
    next = threadTransactions;
    threadTransactions = this;
}

DatabaseDAO::Transaction::~Transaction() {
    try {
        finish(false);
    } catch (...) {
        // Nothing escapes a destructor; the failure is in the access object's error text.
    }
}

void DatabaseDAO::Transaction::commit() {
    finish(true);
}

void DatabaseDAO::Transaction::rollback() {
    if (finished) {
        return;
    }
    if (!connection) {
        // A joined scope: the outer one owns the connection and ends without the writes.
        if (Transaction* outer = dao.activeTransaction()) {
            outer->rollingBack = true;
        }
        finished = true;
        return;
    }
    rollingBack = true;
    finish(false);
}

void DatabaseDAO::Transaction::finish(bool raise) {
    if (finished || !connection) {
        finished = true;
        return;
    }
    finished = true;
    for (Transaction** link = &threadTransactions; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }

    sqlite3* handle = connection->handle;
    int result = SQLITE_OK;
    std::string message;
    if (rollingBack) {
        // A rollback the database cannot make leaves the connection as nobody can use it again.
        if (sqlite3_get_autocommit(handle) == 0) {
            int rolledBack = SQLITE_OK;
            execute(handle, "ROLLBACK;", rolledBack);
            connection->changed = connection->changed || rolledBack != SQLITE_OK;
        }
        setForeignKeys(handle, false);
        dao.giveBack(std::move(connection));
        if (raise) {
            throw DBEXCEPTION::DatabaseException(
                statementFailure("the transaction was rolled back"));
        }
        return;
    }
    message = execute(handle, "COMMIT;", result);
    if (result != SQLITE_OK && sqlite3_get_autocommit(handle) == 0) {
        int rolledBack = SQLITE_OK;
        execute(handle, "ROLLBACK;", rolledBack);
        connection->changed = connection->changed || rolledBack != SQLITE_OK;
    }
    setForeignKeys(handle, false);
    dao.giveBack(std::move(connection));
    if (result != SQLITE_OK) {
        dao.setErrorMsg(message);
        if (raise) {
            throw DBEXCEPTION::DatabaseException(statementFailure(message));
        }
    }
}

} // namespace DatabaseWrapper
