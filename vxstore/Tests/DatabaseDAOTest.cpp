// Raw query access: cells and NULLs, several statements in one text, the failure texts, many
// threads at once, the wait for a lock held by another process, kept connections that behave as
// new ones, kept statements with bound values, and the write transaction of a thread.
#include "DatabaseDAO.h"
#include "DatabaseException.h"
#include "Sqlite3Shell.h"
#include "StatementLog.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using DatabaseWrapper::DatabaseDAO;
using Cells = std::vector<std::string>;

namespace {

class DatabaseDAOTest : public ::testing::Test {
protected:
    VxTest::TempFolder dir;
    std::string path = dir.File("test.db");
    DatabaseDAO dao{path};

    std::string failureOf(const std::string& sql) {
        return VxStoreTest::failureOf([&] { dao.query(sql); });
    }
};

TEST_F(DatabaseDAOTest, ReturnsCellsRowAfterRowWithNullAsText) {
    dao.query("CREATE TABLE T (A INTEGER, B TEXT, C REAL);"
              "INSERT INTO T VALUES (1, 'one', 1.5);"
              "INSERT INTO T VALUES (2, NULL, NULL);");
    EXPECT_EQ(dao.query("SELECT A, B, C FROM T ORDER BY A;"),
              (Cells{"1", "one", "1.5", "2", "NULL", "NULL"}));
}

TEST_F(DatabaseDAOTest, ReturnsNoCellsForStatementsWithoutRows) {
    for (const char* sql :
         {"CREATE TABLE T (A INTEGER);", "INSERT INTO T VALUES (7);", "UPDATE T SET A = 8;",
          "SELECT A FROM T WHERE A = 0;", "DELETE FROM T;", "PRAGMA synchronous = OFF"}) {
        EXPECT_EQ(dao.query(sql), Cells{}) << sql;
    }
}

TEST_F(DatabaseDAOTest, ReturnsTheCellsOfEveryStatementInOrder) {
    EXPECT_EQ(dao.query("SELECT 1, 2; SELECT 'x';"), (Cells{"1", "2", "x"}));
}

TEST_F(DatabaseDAOTest, CreatesTheFileAtTheFirstQueryOnly) {
    EXPECT_FALSE(std::filesystem::exists(path));
    dao.query("SELECT 1;");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(DatabaseDAOTest, ReportsAFailingStatementWithSqlitesTextAndStaysUsable) {
    EXPECT_EQ(failureOf("SELECT * FROM Missing;"),
              "Database returned error, message \"no such table: Missing\"");
    EXPECT_EQ(dao.getErrorMsg(), "no such table: Missing");
    EXPECT_EQ(dao.query("SELECT 5;"), Cells{"5"});
}

TEST_F(DatabaseDAOTest, KeepsTheEffectOfStatementsBeforeAFailingOne) {
    dao.query("CREATE TABLE T (A INTEGER UNIQUE);");
    EXPECT_NE(failureOf("INSERT INTO T VALUES (1); SELECT A FROM T; INSERT INTO T VALUES (1);"),
              "no failure");
    EXPECT_EQ(dao.query("SELECT A FROM T;"), Cells{"1"});
}

TEST_F(DatabaseDAOTest, NamesTheResultCodeOfAFileThatCannotBeOpened) {
    DatabaseDAO unreachable(dir.File("missing/folder/test.db"));
    try {
        unreachable.query("SELECT 1;");
        FAIL() << "the open did not fail";
    } catch (const DBEXCEPTION::DatabaseException& error) {
        EXPECT_STREQ(error.what(), "Database cannot be opened! Returnded code = CANT OPEN DB");
    }
}

TEST_F(DatabaseDAOTest, LetsAnObserverSeeEveryStatementText) {
    std::vector<std::string> seen;
    DatabaseDAO::setQueryObserver([&seen](const std::string& sql) { seen.push_back(sql); });
    dao.query("SELECT 1;");
    failureOf("SELECT * FROM Missing;");
    DatabaseDAO::setQueryObserver({});
    dao.query("SELECT 2;");
    EXPECT_EQ(seen, (Cells{"SELECT 1;", "SELECT * FROM Missing;"}));
}

TEST_F(DatabaseDAOTest, GivesEachOfManyThreadsOnlyItsOwnCells) {
    constexpr int threadCount = 8;
    constexpr int queriesPerThread = 50;
    std::vector<int> wrong(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t, &wrong] {
            const std::string value = std::to_string(t);
            for (int i = 0; i < queriesPerThread; ++i) {
                if (dao.query("SELECT " + value + ", " + value + ";") != Cells{value, value}) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threadCount, 0));
}

// A reader or writer in another process holds the file; the query waits for it instead of losing
// its statement.
TEST_F(DatabaseDAOTest, WaitsForALockHeldByAnotherProcess) {
    dao.query("CREATE TABLE T (A INTEGER);");
    const auto marker = dir.Path() / "locked";
    const int shell =
        VxStoreTest::startSqlite3(path,
                                  "BEGIN EXCLUSIVE;\nINSERT INTO T VALUES (1);\n.shell touch " +
                                      marker.string() + "\n.shell sleep 1\nCOMMIT;\n",
                                  dir.File("shell-output"));
    while (!std::filesystem::exists(marker)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dao.query("INSERT INTO T VALUES (2); SELECT A FROM T ORDER BY A;"),
              (Cells{"1", "2"}));
    EXPECT_EQ(VxStoreTest::waitForShell(shell), 0)
        << VxTest::TempFolder::Read(dir.File("shell-output"));
}

// The sleeps of SQLite's busy waits, counted: a query that waits for a lock held elsewhere sleeps
// through the file system layer of its connection, which the test wraps for the connections opened
// from the first count on. The wrapper stays for the program: pooled connections keep using it.
int BusySleeps() {
    static std::atomic<int> sleeps{0};
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs wrapper = [] {
        sqlite3_vfs counting = *base;
        counting.zName = "vxtest-busy-sleeps";
        counting.xSleep = [](sqlite3_vfs*, int microseconds) {
            ++sleeps;
            return base->xSleep(base, microseconds);
        };
        return counting;
    }();
    static const int registered = sqlite3_vfs_register(&wrapper, 1);
    EXPECT_EQ(registered, SQLITE_OK);
    return sleeps;
}

// While another process holds the write lock, a writer thread waits for it; a reader on another
// thread does not wait for either of them.
TEST_F(DatabaseDAOTest, ReadsWhileAWriterWaitsForAnotherProcess) {
    BusySleeps();
    dao.query("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (0);");
    const auto marker = dir.Path() / "locked";
    const auto release = dir.Path() / "release";
    // The other process holds the lock until the test lets it go.
    const int shell = VxStoreTest::startSqlite3(
        path,
        "BEGIN IMMEDIATE;\nINSERT INTO T VALUES (1);\n.shell touch " + marker.string() +
            "\n.shell while [ ! -e " + release.string() + " ]; do sleep 0.01; done\nCOMMIT;\n",
        dir.File("shell-output"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    const int before = BusySleeps();
    auto writer = std::async(std::launch::async, [this] {
        return dao.query("INSERT INTO T VALUES (2); SELECT count(*) FROM T;");
    });
    // The writer waits for the lock: it sleeps in its busy wait.
    while (BusySleeps() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(BusySleeps(), before);

    // The reader is done while the lock is still held, and so while the writer still waits.
    auto reader =
        std::async(std::launch::async, [this] { return dao.query("SELECT count(*) FROM T;"); });
    const bool read = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(read);
    EXPECT_NE(writer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    std::ofstream(release.string()).close();
    EXPECT_EQ(reader.get(), Cells{"1"});
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(writer.get(), Cells{"3"});
    EXPECT_EQ(VxStoreTest::waitForShell(shell), 0)
        << VxTest::TempFolder::Read(dir.File("shell-output"));
}

// A connection is kept between queries, yet every text finds it as a new one would be.
TEST_F(DatabaseDAOTest, KeepsASettingTransactionOrTemporaryTableToTheTextItTravelsIn) {
    dao.query("CREATE TABLE T (A INTEGER);");
    struct Case {
        const char* text;
        const char* check;
        Cells expected;
    };
    const Case cases[] = {
        {"PRAGMA foreign_keys = ON;", "PRAGMA foreign_keys;", Cells{"0"}},
        {"PRAGMA synchronous = OFF;", "PRAGMA synchronous;", Cells{"1"}},
        {"BEGIN; INSERT INTO T VALUES (1);", "SELECT count(*) FROM T;", Cells{"0"}},
        {"CREATE TEMP TABLE Scratch (A INTEGER);",
         "SELECT count(*) FROM sqlite_temp_master WHERE name = 'Scratch';", Cells{"0"}},
        {"ATTACH DATABASE ':memory:' AS other;",
         "SELECT count(*) FROM pragma_database_list WHERE name = 'other';", Cells{"0"}},
    };
    for (const auto& [text, check, expected] : cases) {
        dao.query(text);
        EXPECT_EQ(dao.query(check), expected) << text;
    }
    EXPECT_EQ(dao.query("PRAGMA foreign_keys = ON; PRAGMA foreign_keys;"), Cells{"1"});
}

TEST_F(DatabaseDAOTest, RunsTheFileInWriteAheadLogModeWithNormalSync) {
    EXPECT_EQ(dao.query("PRAGMA journal_mode; PRAGMA synchronous;"), (Cells{"wal", "1"}));
    EXPECT_EQ(VxStoreTest::runSqlite3(path, "PRAGMA journal_mode;\n").output, "wal\n");
}

// The first use of the database removes the file of an earlier run; a connection kept for the old
// file must not go on writing into it.
TEST_F(DatabaseDAOTest, FollowsTheFileThatTookThePathOfTheOneItOpened) {
    dao.query("CREATE TABLE Old (A INTEGER);");
    std::filesystem::remove(path);
    EXPECT_EQ(dao.query("SELECT count(*) FROM sqlite_master;"), Cells{"0"});

    const std::string other = dir.File("other.db");
    VxStoreTest::runSqlite3(other, "CREATE TABLE New (A INTEGER);\n");
    std::filesystem::rename(other, path);
    EXPECT_EQ(dao.query("SELECT name FROM sqlite_master;"), Cells{"New"});
}

// A statement with parameters is prepared once per connection and kept; its values are bound.
TEST_F(DatabaseDAOTest, BindsTheValuesOfAKeptStatementAsTheyStand) {
    dao.query("CREATE TABLE T (A INTEGER, B TEXT);"
              "INSERT INTO T VALUES (1, 'one'), (2, 'it''s'), (3, NULL);");
    const std::string select = "SELECT A, B FROM T WHERE A >= ? AND A <= ? ORDER BY A";
    EXPECT_EQ(dao.query(select, {"1", "2"}), (Cells{"1", "one", "2", "it's"}));
    EXPECT_EQ(dao.query(select, {"3", "3"}), (Cells{"3", "NULL"}));
    // A value is never part of the text: quotes and SQL in it match nothing else.
    EXPECT_EQ(dao.query("SELECT A FROM T WHERE B = ?", {"it's"}), Cells{"2"});
    EXPECT_EQ(dao.query("SELECT A FROM T WHERE B = ?", {"x' OR '1'='1"}), Cells{});
    // A number given as text compares with an integer column as its literal '2' does.
    EXPECT_EQ(dao.query("SELECT B FROM T WHERE A = ?", {"2"}),
              dao.query("SELECT B FROM T WHERE A = '2'"));
}

TEST_F(DatabaseDAOTest, FollowsTheSchemaUnderAKeptStatement) {
    dao.query("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);");
    EXPECT_EQ(dao.query("SELECT * FROM T WHERE A = ?", {"1"}), Cells{"1"});
    VxStoreTest::runSqlite3(path, "DROP TABLE T; CREATE TABLE T (A INTEGER, B TEXT);\n"
                                  "INSERT INTO T VALUES (1, 'new');\n");
    EXPECT_EQ(dao.query("SELECT * FROM T WHERE A = ?", {"1"}), (Cells{"1", "new"}));
}

TEST_F(DatabaseDAOTest, RefusesParametersThatDoNotMatchAndMoreThanOneStatement) {
    dao.query("CREATE TABLE T (A INTEGER);");
    const auto failure = [this](const std::string& sql, const Cells& parameters) {
        return VxStoreTest::failureOf([&] { dao.query(sql, parameters); });
    };
    EXPECT_EQ(failure("SELECT A FROM T WHERE A = ?", {}),
              "Database returned error, message \"parameters do not match the statement\"");
    EXPECT_EQ(failure("SELECT A FROM T WHERE A = ?", {"1", "2"}),
              "Database returned error, message \"parameters do not match the statement\"");
    EXPECT_EQ(failure("SELECT A FROM T; DELETE FROM T", {}),
              "Database returned error, message \"more than one statement in a prepared text\"");
    EXPECT_EQ(failure("SELECT A FROM Missing WHERE A = ?", {"1"}),
              "Database returned error, message \"no such table: Missing\"");
    EXPECT_EQ(dao.getErrorMsg(), "no such table: Missing");
    EXPECT_EQ(dao.query("SELECT count(*) FROM T WHERE A = ?", {"1"}), Cells{"0"});
}

// A kept statement is reset after its rows are read: it holds no read transaction that would keep
// a checkpoint from emptying the log.
TEST_F(DatabaseDAOTest, HoldsNoReadTransactionAfterAKeptStatementRan) {
    dao.query("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1), (2);");
    EXPECT_EQ(dao.query("SELECT A FROM T WHERE A >= ?", {"1"}), (Cells{"1", "2"}));
    EXPECT_EQ(VxStoreTest::runSqlite3(path, "INSERT INTO T VALUES (3);\n"
                                            "PRAGMA wal_checkpoint(TRUNCATE);\n")
                  .output,
              "0|0|0\n");
}

// The data version tells every state of the file from those before it: a commit of this process,
// of another process or a transaction's changes a new one; a read, a rolled-back transaction and a
// transaction not yet committed none; another file at the path, or none, is never an older state.
TEST_F(DatabaseDAOTest, TheDataVersionChangesWithEveryCommitOfAnyWriterAndOnlyThen) {
    const auto none = dao.dataVersion();
    EXPECT_FALSE(none == dao.dataVersion()) << "no file: no state equals another";
    dao.query("CREATE TABLE T (A INTEGER);");
    std::vector<DatabaseDAO::DataVersion> seen{dao.dataVersion()};
    const auto unchanged = [&] { return dao.dataVersion() == seen.back(); };
    const auto changed = [&] {
        const auto now = dao.dataVersion();
        const bool fresh = std::none_of(
            seen.begin(), seen.end(), [&](const DatabaseDAO::DataVersion& v) { return v == now; });
        seen.push_back(now);
        return fresh;
    };
    EXPECT_TRUE(unchanged());
    dao.query("SELECT * FROM T;");
    EXPECT_TRUE(unchanged()) << "a read";
    dao.query("INSERT INTO T VALUES (1);");
    EXPECT_TRUE(changed()) << "a write of this process";
    EXPECT_EQ(VxStoreTest::runSqlite3(path, "INSERT INTO T VALUES (2);\n").exitCode, 0);
    EXPECT_TRUE(changed()) << "a write of another process";
    {
        DatabaseDAO::Transaction transaction(dao);
        dao.query("INSERT INTO T VALUES (3);");
        EXPECT_TRUE(unchanged()) << "a transaction not committed yet";
        transaction.rollback();
    }
    EXPECT_TRUE(unchanged()) << "a transaction rolled back";
    {
        DatabaseDAO::Transaction transaction(dao);
        dao.query("INSERT INTO T VALUES (3);");
    }
    EXPECT_TRUE(changed()) << "a transaction committed";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    dao.query("CREATE TABLE T (A INTEGER);");
    EXPECT_TRUE(changed()) << "another file at the path";
    EXPECT_TRUE(unchanged());
}

// The states that threads take while the main thread makes changes, one after the other: no
// thread takes, after a change has ended, a state read before that change began, also when the
// threads share one read of the state.
void expectNoStateOlderThanTheChangesBeforeIt(DatabaseDAO& dao, int changes,
                                              const std::function<void(int)>& change) {
    constexpr int THREADS = 8;
    struct TAKEN {
        int endedBefore;
        int begunAfter;
        DatabaseDAO::DataVersion state;
    };
    std::atomic<int> begun{0}, ended{0};
    std::vector<std::vector<TAKEN>> taken(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            auto& mine = taken[static_cast<std::size_t>(t)];
            while (ended < changes) {
                const int endedBefore = ended;
                const DatabaseDAO::DataVersion state = dao.dataVersion();
                mine.push_back({endedBefore, begun, state});
            }
        });
    for (int c = 0; c < changes; ++c) {
        ++begun;
        change(c);
        ++ended;
    }
    for (std::thread& thread : threads)
        thread.join();
    // A state was read before its first return: by then no more changes had begun than that
    // call counted after it returned.
    const auto key = [](const DatabaseDAO::DataVersion& v) {
        return std::tuple(v.file, v.data, v.log);
    };
    std::map<std::tuple<std::uint64_t, std::int64_t, std::uint64_t>, int> begunByRead;
    for (const auto& mine : taken)
        for (const TAKEN& early : mine) {
            const auto found = begunByRead.emplace(key(early.state), early.begunAfter).first;
            found->second = std::min(found->second, early.begunAfter);
        }
    for (const auto& mine : taken)
        for (const TAKEN& late : mine)
            ASSERT_LE(late.endedBefore, begunByRead.at(key(late.state)))
                << "a state read before change " << late.endedBefore << " was taken after it ended";
}

TEST_F(DatabaseDAOTest, AStateTakenAfterACommitWasReadAfterItBegan) {
    dao.query("CREATE TABLE T (A INTEGER);");
    expectNoStateOlderThanTheChangesBeforeIt(
        dao, 200, [&](int c) { dao.query("INSERT INTO T VALUES (" + std::to_string(c) + ");"); });
}

// The same while the file at the path is replaced by another one, again and again: the threads
// read the log index of a file while it is let go for the next one's.
TEST_F(DatabaseDAOTest, AStateTakenAfterTheFileWasReplacedWasReadAfterItBegan) {
    dao.query("CREATE TABLE T (A INTEGER);");
    expectNoStateOlderThanTheChangesBeforeIt(dao, 40, [&](int) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
        dao.query("CREATE TABLE T (A INTEGER);");
    });
}

// A checkpoint lets the next writer start the log again from its first frame: a state after the
// same number of frames in the new log is another state.
TEST_F(DatabaseDAOTest, TheDataVersionChangesWhenTheLogStartsAgainAfterACheckpoint) {
    dao.query("CREATE TABLE T (A INTEGER);");
    const std::string again = "PRAGMA wal_checkpoint(TRUNCATE);\nINSERT INTO T VALUES (1);\n";
    ASSERT_EQ(VxStoreTest::runSqlite3(path, again).output, "0|0|0\n");
    const auto first = dao.dataVersion();
    ASSERT_EQ(VxStoreTest::runSqlite3(path, again).output, "0|0|0\n");
    EXPECT_FALSE(dao.dataVersion() == first);
    EXPECT_EQ(dao.query("SELECT count(*) FROM T;"), Cells{"2"});
}

// SQLite's own VFS, with a step run right after the next database file is opened, before the
// connection reads anything of it.
class AfterNextOpen {
public:
    explicit AfterNextOpen(std::function<void()> then) : step(std::move(then)) {
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        vfs.zName = "after-next-open";
        vfs.xOpen = &AfterNextOpen::open;
        current = this;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~AfterNextOpen() {
        sqlite3_vfs_unregister(&vfs);
        current = nullptr;
    }
    AfterNextOpen(const AfterNextOpen&) = delete;
    AfterNextOpen& operator=(const AfterNextOpen&) = delete;

private:
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* outFlags) {
        AfterNextOpen& self = *current;
        const int opened = self.base->xOpen(self.base, name, file, flags, outFlags);
        if (opened == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && self.step) {
            std::exchange(self.step, {})();
        }
        return opened;
    }

    static inline AfterNextOpen* current = nullptr;
    std::function<void()> step;
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
};

void exec(sqlite3* handle, const char* sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(handle, sql, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(result, SQLITE_OK) << sql << ": " << message;
}

// The file at the path replaced between the open of a connection and its first read: the
// connection must not take the new file's log for its own old file's. Its first read would
// start the new file's index anew under the connection of this process that made it, whose
// next write there faults.
TEST_F(DatabaseDAOTest, AFileReplacedWhileAConnectionOpensIsTheOneItUses) {
    ASSERT_EQ(VxStoreTest::runSqlite3(path, "PRAGMA journal_mode = WAL;\n"
                                            "CREATE TABLE Old (A INTEGER);\n")
                  .output,
              "wal\n");
    sqlite3* maker = nullptr;
    // The connections opened through the VFS end before it.
    AfterNextOpen replace([&] {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
        ASSERT_EQ(sqlite3_open(path.c_str(), &maker), SQLITE_OK);
        // Written through to the file, so that its log is read for no page of it.
        exec(maker, "PRAGMA journal_mode = WAL; CREATE TABLE New (B INTEGER);"
                    "INSERT INTO New VALUES (1); PRAGMA wal_checkpoint(TRUNCATE);");
    });
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> made(nullptr, &sqlite3_close);
    DatabaseDAO opening{path};
    EXPECT_EQ(opening.query("SELECT group_concat(name) FROM sqlite_schema;"), Cells{"New"});
    made.reset(maker);
    opening.query("INSERT INTO New VALUES (2);");
    ASSERT_NE(maker, nullptr);
    exec(maker, "INSERT INTO New VALUES (3);");
    EXPECT_EQ(VxStoreTest::runSqlite3(path, "SELECT group_concat(B) FROM New;\n").output,
              "1,2,3\n");
}

// True when another process would find a lock on the byte by which SQLite's connections say
// that they use the log index: the first process to open a database without one empties it.
bool indexInUseSeenFromAnotherProcess(const std::string& index) {
    constexpr off_t IN_USE_BYTE = 128;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(index.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = IN_USE_BYTE;
        lock.l_len = 1;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Reading the state of the database must not let go of the locks that SQLite holds on the log
// index for the connections of the process, neither while it reads nor when its access object
// ends: closing any descriptor of a file lets go every lock of the process on it.
TEST_F(DatabaseDAOTest, KeepsTheLocksOfTheProcessOnTheLogIndex) {
    dao.query("CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(indexInUseSeenFromAnotherProcess(path + "-shm"));
    {
        DatabaseDAO other{path};
        EXPECT_EQ(other.query("SELECT count(*) FROM T;"), Cells{"0"});
        const auto state = other.dataVersion();
        EXPECT_TRUE(state == other.dataVersion());
        EXPECT_TRUE(indexInUseSeenFromAnotherProcess(path + "-shm"));
    }
    EXPECT_TRUE(indexInUseSeenFromAnotherProcess(path + "-shm"));
    const auto state = dao.dataVersion();
    EXPECT_TRUE(state == dao.dataVersion());
    EXPECT_TRUE(indexInUseSeenFromAnotherProcess(path + "-shm"));
}

// The log index removed while the file stays: the connections of this process keep the one they
// opened, which another process's commits no longer reach, so no state read here is certain.
TEST_F(DatabaseDAOTest, NoStateIsCertainOnceTheLogIndexAtThePathIsAnotherOne) {
    dao.query("CREATE TABLE T (A INTEGER);");
    const auto before = dao.dataVersion();
    ASSERT_TRUE(before == dao.dataVersion());
    ASSERT_TRUE(std::filesystem::remove(path + "-shm"));
    ASSERT_EQ(VxStoreTest::runSqlite3(path, "INSERT INTO T VALUES (1);\n").exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(path + "-shm"));
    const auto after = dao.dataVersion();
    EXPECT_FALSE(after == before) << "a commit of another process";
    EXPECT_FALSE(after == dao.dataVersion());
}

// A log index at the path that this process's connections did not open (they keep the one removed
// under them) is never read for the state: the commits of this process would not reach it.
TEST_F(DatabaseDAOTest, ReadsNoLogIndexThatTheConnectionsOfTheProcessDoNotUse) {
    dao.query("CREATE TABLE T (A INTEGER);");
    ASSERT_TRUE(std::filesystem::remove(path + "-shm"));
    ASSERT_EQ(VxStoreTest::runSqlite3(path, "INSERT INTO T VALUES (1);\n").exitCode, 0);
    const auto before = dao.dataVersion();
    dao.query("INSERT INTO T VALUES (2);");
    EXPECT_FALSE(dao.dataVersion() == before) << "a write of this process";
}

class DatabaseTransactionTest : public DatabaseDAOTest {
protected:
    void SetUp() override {
        dao.query("CREATE TABLE Parent (K INTEGER PRIMARY KEY);"
                  "CREATE TABLE Child (K INTEGER REFERENCES Parent (K));"
                  "INSERT INTO Parent VALUES (1);");
    }

    // What another connection sees committed.
    std::string committedChildren() {
        return VxStoreTest::runSqlite3(path, "SELECT count(*) FROM Child;\n").output;
    }
};

TEST_F(DatabaseTransactionTest, GathersTheThreadsWritesIntoOneCommitAtItsEnd) {
    {
        DatabaseDAO::Transaction transaction(dao);
        EXPECT_TRUE(dao.inTransaction());
        dao.query("INSERT INTO Child VALUES (1);");
        dao.query("INSERT INTO Child VALUES (1);");
        EXPECT_EQ(dao.query("SELECT count(*) FROM Child;"), Cells{"2"});
        EXPECT_EQ(committedChildren(), "0\n");
    }
    EXPECT_FALSE(dao.inTransaction());
    EXPECT_EQ(committedChildren(), "2\n");
}

TEST_F(DatabaseTransactionTest, LetsOtherThreadsReadTheCommittedRowsMeanwhile) {
    DatabaseDAO::Transaction transaction(dao);
    dao.query("INSERT INTO Child VALUES (1);");
    auto reader = std::async(std::launch::async, [this] {
        EXPECT_FALSE(dao.inTransaction());
        return dao.query("SELECT count(*) FROM Child;");
    });
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(reader.get(), Cells{"0"});
    transaction.commit();
    EXPECT_EQ(dao.query("SELECT count(*) FROM Child;"), Cells{"1"});
}

TEST_F(DatabaseTransactionTest, EnforcesForeignKeysOnlyWhileItRuns) {
    {
        DatabaseDAO::Transaction transaction(dao);
        EXPECT_EQ(failureOf("INSERT INTO Child VALUES (2);"),
                  "Database returned error, message \"FOREIGN KEY constraint failed\"");
        dao.query("INSERT INTO Child VALUES (1);");
    }
    EXPECT_EQ(committedChildren(), "1\n");
    dao.query("INSERT INTO Child VALUES (2);");
    EXPECT_EQ(committedChildren(), "2\n");
}

TEST_F(DatabaseTransactionTest, RunsAKeptStatementInsideTheThreadsTransaction) {
    {
        DatabaseDAO::Transaction transaction(dao);
        dao.query("INSERT INTO Child VALUES (1);");
        EXPECT_EQ(dao.query("SELECT count(*) FROM Child WHERE K = ?", {"1"}), Cells{"1"});
        EXPECT_EQ(committedChildren(), "0\n");
    }
    EXPECT_EQ(committedChildren(), "1\n");
}

TEST_F(DatabaseTransactionTest, LeavesTheCommitOfAJoinedTransactionToTheOuterOne) {
    {
        DatabaseDAO::Transaction outer(dao);
        {
            DatabaseDAO::Transaction inner(dao);
            dao.query("INSERT INTO Child VALUES (1);");
            inner.commit();
        }
        EXPECT_TRUE(dao.inTransaction());
        EXPECT_EQ(committedChildren(), "0\n");
    }
    EXPECT_EQ(committedChildren(), "1\n");
}

TEST_F(DatabaseTransactionTest, ReportsACommitThatFailsAndRollsItBack) {
    DatabaseDAO::Transaction transaction(dao);
    dao.query("INSERT INTO Child VALUES (1);");
    dao.query("ROLLBACK;"); // as a failure of the database ends a transaction
    EXPECT_EQ(VxStoreTest::failureOf([&] { transaction.commit(); }),
              "Database returned error, message \"cannot commit - no transaction is active\"");
    EXPECT_FALSE(dao.inTransaction());
    EXPECT_EQ(committedChildren(), "0\n");
}

// A rollback ends the transaction without its writes; a joined scope's rollback ends the outer
// one so, whose commit then says so.
TEST_F(DatabaseTransactionTest, RollsBackItselfOrTheOuterOneOfAJoinedScope) {
    {
        DatabaseDAO::Transaction transaction(dao);
        dao.query("INSERT INTO Child VALUES (1);");
        transaction.rollback();
        EXPECT_FALSE(dao.inTransaction());
    }
    EXPECT_EQ(committedChildren(), "0\n");
    {
        DatabaseDAO::Transaction outer(dao);
        {
            DatabaseDAO::Transaction inner(dao);
            dao.query("INSERT INTO Child VALUES (1);");
            inner.rollback();
        }
        dao.query("INSERT INTO Child VALUES (1);");
        EXPECT_EQ(VxStoreTest::failureOf([&] { outer.commit(); }),
                  "Database returned error, message \"the transaction was rolled back\"");
        EXPECT_FALSE(dao.inTransaction());
    }
    EXPECT_EQ(committedChildren(), "0\n");
    dao.query("INSERT INTO Child VALUES (1);");
    EXPECT_EQ(committedChildren(), "1\n");
}

TEST_F(DatabaseTransactionTest, CannotStartOnAFileThatCannotBeOpened) {
    DatabaseDAO unreachable(dir.File("missing/folder/test.db"));
    EXPECT_EQ(VxStoreTest::failureOf([&] { DatabaseDAO::Transaction transaction(unreachable); }),
              "Database cannot be opened! Returnded code = CANT OPEN DB");
    EXPECT_FALSE(unreachable.inTransaction());
}

} // namespace
