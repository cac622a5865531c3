// Raw query access: cells and NULLs, several statements in one text, the failure texts, the
// query lock across threads and the wait for a lock held by another process.
#include "DatabaseDAO.h"
#include "DatabaseException.h"
#include "StatementLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using DatabaseWrapper::DatabaseDAO;
using Cells = std::vector<std::string>;

namespace {

class DatabaseDAOTest : public ::testing::Test {
protected:
    VxStoreTest::TempDir dir;
    std::string path = dir.file("test.db");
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
    DatabaseDAO unreachable(dir.file("missing/folder/test.db"));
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
    const auto marker = dir.path() / "locked";
    const int shell =
        VxStoreTest::startSqlite3(path,
                                  "BEGIN EXCLUSIVE;\nINSERT INTO T VALUES (1);\n.shell touch " +
                                      marker.string() + "\n.shell sleep 1\nCOMMIT;\n",
                                  dir.file("shell-output"));
    while (!std::filesystem::exists(marker)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dao.query("INSERT INTO T VALUES (2); SELECT A FROM T ORDER BY A;"),
              (Cells{"1", "2"}));
    EXPECT_EQ(VxStoreTest::waitForShell(shell), 0)
        << VxStoreTest::readFile(dir.file("shell-output"));
}

} // namespace
