// Raw query access to the object database: the only place where the system talks to SQLite.
//
// The access object keeps its connections open and lends one to each query, so that many threads
// read and write at once. The file runs in write-ahead-log mode: readers never wait for a writer,
// and a writer waits only for another writer, for up to five seconds (SQLite's busy wait; no lock
// of ours is held meanwhile). Each text still behaves as if it had a connection of its own: a
// connection setting (such as "PRAGMA foreign_keys = ON;") or a transaction lasts for the text it
// travels in, and a text that ends inside its transaction has it rolled back.
//
// A Transaction groups the statements that one thread runs through the access object into one
// write transaction, so that a scan writes its rows with one commit instead of one per row.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DatabaseWrapper {

class DatabaseDAO {
    struct Connection;
    struct ConnectionRelease {
        void operator()(Connection* connection) const;
    };
    using ConnectionPtr = std::unique_ptr<Connection, ConnectionRelease>;

public:
    // Stores the path only; nothing is opened or created until the first query.
    explicit DatabaseDAO(std::string fileName);
    DatabaseDAO(const DatabaseDAO&) = delete;
    DatabaseDAO& operator=(const DatabaseDAO&) = delete;
    // Closes the kept connections; no Transaction of this object may be left.
    ~DatabaseDAO();

    // Runs the text and returns every cell of every result row, row after row, a SQL NULL as the
    // text "NULL". Raises DBEXCEPTION::DatabaseException when the file cannot be opened or a
    // statement fails; statements before the failing one keep their effect.
    std::vector<std::string> query(std::string sql);

    // Runs one statement with the texts bound to its parameters ("?"), in order, and returns its
    // cells as query does. The statement is prepared once per kept connection and kept with it,
    // so a text that repeats with other values is parsed once: give the values as parameters,
    // never inside the text. Raises as query does, also when the text holds more than one
    // statement or the number of parameters does not match.
    std::vector<std::string> query(const std::string& sql,
                                   const std::vector<std::string>& parameters);

    const std::string& getFileName() const { return fileName; }
    // SQLite's text of the last statement that failed on this object, from any thread.
    std::string getErrorMsg() const;

    // True while the calling thread holds a Transaction of this object.
    bool inTransaction() const;

    // The state of the file's content: it differs from every state read before whenever a change
    // was committed to the file since, by this process or any other, or another file took the
    // path. Read it before reading what is kept with it, so that a change committed meanwhile
    // makes what was read count as older, never newer. A state that cannot be read (no file,
    // a failure of the database) equals no other state. Cheap: a look at the file's log index,
    // which every thread takes at once without a lock.
    struct DataVersion {
        std::uint64_t file = 0;
        std::int64_t data = -1;
        // The generation of the log, which its restart after a checkpoint changes.
        std::uint64_t log = 0;
        bool operator==(const DataVersion&) const = default;
    };
    DataVersion dataVersion();

    // Sees the text of every query of the process before it runs, on the querying thread; calls
    // of the observer never overlap. An empty function removes the observer. Lets tests follow the
    // statements.
    static void setQueryObserver(std::function<void(const std::string&)> observer);
    // The same with the values bound to the statement's parameters (none for a plain text); it
    // replaces the observer of either form.
    static void setStatementObserver(
        std::function<void(const std::string&, const std::vector<std::string>&)> observer);

    // One write transaction of the calling thread: from its start to its end, every query that
    // this thread runs through the access object runs in it, with foreign keys enforced (the
    // setting cannot change inside a transaction, and the mapper asks for it on every table that
    // has keys). Its start waits, as any write does, only for another writer. Ending the scope
    // commits: the queries already told their callers that they succeeded. A Transaction that
    // starts while the thread holds one of the same object joins it; the outer one commits.
    // A text run in it must not open a transaction of its own, and it ends on the thread that
    // started it.
    class Transaction {
    public:
        // Raises DBEXCEPTION::DatabaseException when the file cannot be opened or the
        // transaction cannot start.
        explicit Transaction(DatabaseDAO& dao);
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // Commits unless commit() ran; a commit that fails is rolled back.
        ~Transaction();

        // Commits now and raises DBEXCEPTION::DatabaseException when the commit fails (the
        // transaction is then rolled back) or an earlier failure of the database has rolled it
        // back. A joined Transaction leaves the commit to the outer one.
        void commit();
        // Ends the transaction without its writes, so that a write that must be whole leaves
        // nothing of itself when one of its statements failed. A joined Transaction makes the
        // outer one end so: its commit then raises, and its scope's end rolls back.
        void rollback();

    private:
        friend class DatabaseDAO;
        void finish(bool raise);

        DatabaseDAO& dao;
        // Set in the outermost Transaction only, which owns the connection until it ends.
        ConnectionPtr connection;
        // The thread's next outer Transaction of another access object.
        Transaction* next = nullptr;
        bool finished = false;
        bool rollingBack = false;
    };

private:
    static int insertCallback(void* cells, int columnCount, char** values, char** columnNames);
    void setErrorMsg(const std::string& message);

    // A kept connection to the file as it is now at the path, or a new one.
    ConnectionPtr takeConnection();
    // A new connection with its log open, or null when its file left the path meanwhile.
    ConnectionPtr openConnection();
    // Keeps the connection for the next query unless a text changed it for good.
    void giveBack(ConnectionPtr connection);
    // Runs the text on the connection and raises the failure of a statement.
    std::vector<std::string> run(Connection& connection, const std::string& sql,
                                 bool inTransaction);
    // Runs the statement kept on the connection for the text, prepared first when there is none.
    std::vector<std::string> runPrepared(Connection& connection, const std::string& sql,
                                         const std::vector<std::string>& parameters,
                                         bool inTransaction);
    // The calling thread's outermost Transaction of this object, or null.
    Transaction* activeTransaction() const;

    std::string fileName;
    // The connection that reads the data version: it never writes, so every commit is another
    // connection's and changes what it reads.
    std::mutex versionMtx;
    ConnectionPtr versionConnection;
    void* versionStatement = nullptr;
    std::uint64_t versionFile = 0;
    // The state is read by one thread at a time for all: a thread that comes while a read runs
    // takes the state of a read that begins after it came, since the one running may have begun
    // before the commit that the thread's caller waited for. Threads that each read it at once
    // would queue on the database's own lock of the file, a wait much longer than a read.
    DataVersion readDataVersion();
    std::atomic<std::uint64_t> gateBegun{0};
    std::atomic<std::uint64_t> gateEnded{0};
    std::atomic<bool> gateRunning{false};
    // The last state read, written between two odd counts of gateWrites.
    std::atomic<std::uint64_t> gateWrites{0};
    std::atomic<std::uint64_t> gateFile{0};
    std::atomic<std::int64_t> gateData{-1};
    std::atomic<std::uint64_t> gateShared{0};
    // The log index's header, read from its file by every thread at once: each commit writes it
    // before it ends, and no lock is taken to read it. It is only read while it is the index of
    // the version connection, which keeps the file from being emptied or removed by SQLite, and
    // through a mapping made from SQLite's own descriptor of it: closing a descriptor of ours
    // would let go every lock that the process holds on the file, SQLite's too. The fields are
    // written under versionMtx between two odd counts of indexWrites.
    enum class Index { READ, UNKNOWN, LOST };
    Index readIndexHeader(DataVersion& state) const;
    void openIndex();
    void closeIndex();
    std::string indexName;
    std::atomic<std::uint64_t> indexWrites{0};
    std::atomic<const void*> indexMap{nullptr};
    // Mappings let go of while a thread may still read them, unmapped when the object ends.
    std::vector<const void*> retiredIndexMaps;
    std::atomic<std::uint64_t> indexFile{0};
    std::atomic<std::uint64_t> indexDevice{0};
    std::atomic<std::uint64_t> indexInode{0};
    std::atomic<std::uint64_t> databaseDevice{0};
    std::atomic<std::uint64_t> databaseInode{0};
    mutable std::mutex errorMtx;
    std::string errorMsg;
    // The idle connections, taken and given back without a lock: a lock here would be the one
    // that every query of every thread queues on. Each thread starts its search at a slot of its
    // own, so that it mostly finds the connection it gave back.
    static constexpr std::size_t IDLE_SLOTS = 16;
    std::array<std::atomic<Connection*>, IDLE_SLOTS> idle{};
};

} // namespace DatabaseWrapper
