// The first use of the database in a process: the files of an earlier run are replaced, racing
// callers define the database once, a failure is reported and tried again, and a database once
// handed out is never removed or defined again. The first use happens once per process, so each
// scenario runs in a child process of its own.
#include "DatabaseDAO.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "StorageDefinition.h"
#include "TempFolder.h"

#include "TlxModule.h"
#include "TlxxAdminReport.h"
#include "TlxxEventLogSettings_Linux.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the scenario in a fresh child process; it returns an empty text or what went wrong.
void runInFreshProcess(const std::function<std::string()>& scenario) {
    EXPECT_EXIT(
        {
            const std::string failure = scenario();
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

template <class T>
std::string differs(const char* what, const T& actual, const T& expected) {
    if (actual == expected) {
        return "";
    }
    std::ostringstream text;
    text << what << ": " << actual << " instead of " << expected;
    return text.str();
}

std::vector<std::string> tablesOf(const std::string& database) {
    const auto result = VxStoreTest::runSqlite3(
        database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;\n");
    std::vector<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

class FirstUseTest : public ::testing::Test {
protected:
    VxTest::TempFolder dir;
    std::string database = dir.File("vxstore.db");
    std::string logFile = dir.File("raid_database_log.log");
};

TEST_F(FirstUseTest, ReplacesTheFilesOfAnEarlierRun) {
    VxStoreTest::runSqlite3(database,
                            "CREATE TABLE Stale (A INTEGER); INSERT INTO Stale VALUES (1);");
    VxTest::WriteFile(logFile, "old log");
    runInFreshProcess([this]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        const auto storage = getDatabasePointer();
        if (auto failure = differs("path", storage->databasePath, database); !failure.empty()) {
            return failure;
        }
        return differs("tables", storage->tables.size(), std::size_t{20});
    });
    EXPECT_EQ(VxStoreTest::runSqlite3(database, ".schema\n").output,
              VxTest::TempFolder::Read(VX_GOLDEN_SCHEMA));
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

// A run that ended without closing the database leaves its last writes in the write-ahead log
// beside the file; the new, empty database must not take them for its own (SQLite drops the log
// of an empty file).
TEST_F(FirstUseTest, TakesNothingFromTheWriteAheadLogOfAnEarlierRun) {
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        DatabaseWrapper::DatabaseDAO dao(database);
        dao.query("CREATE TABLE Stale (A INTEGER); INSERT INTO Stale VALUES (1);");
        ::_exit(0); // as a crash would: the connection stays open, the log is not taken back
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(std::filesystem::exists(database + "-wal"));

    runInFreshProcess([this]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        const auto storage = getDatabasePointer();
        const auto stale = storage->dao->query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Stale';");
        return differs("stale tables", stale.empty() ? std::string() : stale.front(),
                       std::string("0"));
    });
    const auto tables = tablesOf(database);
    EXPECT_EQ(tables.size(), 20u);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "Stale"), 0);
}

// The images of the records the service keeps in files (the core's KeptRecord table) outlive the
// database made anew at a start, those a run killed left in its write-ahead log too: a start reads
// a record from its image when both of its files are lost. Nothing else of the earlier run stays.
TEST_F(FirstUseTest, CarriesTheEarlierRunsImagesOfTheKeptRecordsOver) {
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        DatabaseWrapper::DatabaseDAO dao(database);
        dao.query(DatabaseORM::KEPT_RECORD_TABLE);
        dao.query("INSERT INTO KeptRecord VALUES ('identities-314.txt', 'next\t5\n#kept\t1\n');");
        dao.query("INSERT INTO KeptRecord VALUES ('diskNumbers.txt', '0 wwid:A\n');");
        dao.query("CREATE TABLE Stale (A INTEGER);");
        ::_exit(0); // as a kill -9 leaves it: the last writes in the log
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    runInFreshProcess([this]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        const auto storage = getDatabasePointer();
        const auto images = storage->dao->query(
            "SELECT group_concat(NAME || '=' || CONTENT, '|') FROM (SELECT * FROM KeptRecord "
            "ORDER BY NAME);");
        return differs(
            "images", images.empty() ? std::string() : images.front(),
            std::string("diskNumbers.txt=0 wwid:A\n|identities-314.txt=next\t5\n#kept\t1\n"));
    });
    const auto tables = tablesOf(database);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "Stale"), 0);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "KeptRecord"), 1);
}

// The database holds stored passwords: neither it nor its journal files may be readable by other
// accounts, whatever the process's umask and whatever modes an earlier run's files had.
TEST_F(FirstUseTest, DatabaseAndItsJournalFilesAreReadableByTheServiceAccountOnly) {
    VxStoreTest::runSqlite3(database, "CREATE TABLE Stale (A INTEGER);");
    VxTest::WriteFile(database + "-wal", "");
    VxTest::WriteFile(database + "-shm", "");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(::chmod((database + suffix).c_str(), 0644), 0) << suffix;
    }
    runInFreshProcess([this]() -> std::string {
        ::umask(022);
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        const auto storage = getDatabasePointer();
        storage->dao->query("CREATE TABLE Written (A INTEGER); INSERT INTO Written VALUES (1);");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat status {};
            if (::stat((database + suffix).c_str(), &status) != 0) {
                return std::string("missing: vxstore.db") + suffix;
            }
            if (auto failure = differs((std::string("mode of vxstore.db") + suffix).c_str(),
                                       status.st_mode & 0777, 0600u);
                !failure.empty()) {
                return failure;
            }
        }
        return "";
    });
}

TEST_F(FirstUseTest, DefinesTheDatabaseOnceForRacingCallers) {
    VxStoreTest::runSqlite3(database, "CREATE TABLE Stale (A INTEGER);");
    runInFreshProcess([this]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        int definitions = 0;
        DatabaseWrapper::DatabaseDAO::setQueryObserver([&definitions](const std::string& sql) {
            definitions += sql == "PRAGMA synchronous = OFF" ? 1 : 0;
        });
        constexpr int callers = 8;
        std::latch start(callers);
        std::vector<std::shared_ptr<DatabaseORM::storage_t>> storages(callers);
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&start, &storages, i] {
                start.arrive_and_wait();
                storages[i] = getDatabasePointer();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        DatabaseWrapper::DatabaseDAO::setQueryObserver({});
        if (definitions != 1) {
            return "the database was defined " + std::to_string(definitions) + " times";
        }
        for (const auto& storage : storages) {
            if (storage == storages.front() && &storage != &storages.front()) {
                return "two callers share one storage object";
            }
            if (storage->dao != storages.front()->dao || storage->tables.size() != 20) {
                return "a caller got another storage";
            }
        }
        return differs("path", storages.front()->dao->getFileName(), database);
    });
    EXPECT_EQ(tablesOf(database).size(), 20u);
}

TEST_F(FirstUseTest, ReportsAFailureAndTriesAgainAtTheNextCall) {
    const auto programDir = dir.Path() / "install";
    const auto output = dir.File("stdout.txt");
    runInFreshProcess([&]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(programDir.string());
        std::fflush(stdout);
        if (std::freopen(output.c_str(), "w", stdout) == nullptr) {
            return "cannot redirect standard output";
        }
        const auto failed = getDatabasePointer();
        std::cout.flush();
        if (failed->databasePath != "none" || !failed->tables.empty()) {
            return "a failed definition handed out " + failed->databasePath;
        }
        if (auto failure = differs("output", VxTest::TempFolder::Read(output),
                                   std::string("Databasetable creation failed: PRAGMA "
                                               "synchronous = OFF\n"));
            !failure.empty()) {
            return failure;
        }
        std::filesystem::create_directory(programDir);
        const auto defined = getDatabasePointer();
        if (auto failure = differs("tables", defined->tables.size(), std::size_t{20});
            !failure.empty()) {
            return failure;
        }
        return differs("earlier copy", failed->databasePath, std::string("none"));
    });
    EXPECT_EQ(tablesOf((programDir / "vxstore.db").string()).size(), 20u);
}

// Drops the rights of the process's root to pass over the files' modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), as the service's account has none; false when they cannot be dropped.
bool withoutFileOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// What stands in the database's place and the start cannot use: a folder, and a file the
// service's account may not read. Each is said once, naming the file and what is wrong, on the
// console and for the core's event, and is left as it is; once it is moved away the database is
// made.
TEST_F(FirstUseTest, WhatCannotBeUsedInPlaceOfTheDatabaseIsSaidOnceAndLeftAsItIs) {
    const struct {
        const char* name;
        bool folder;
        const char* problem;
    } cases[] = {
        {"a folder", true, "it is no file of an earlier run but a folder"},
        {"unreadable", false, "it cannot be read (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto programDir = dir.Path() / "install" / c.name;
        const auto output = dir.File(std::string("stderr ") + c.name + ".txt");
        runInFreshProcess([&]() -> std::string {
            TLX::Misc::CTlxApplication::SetProgramDirectory(programDir.string());
            const auto file = programDir / "vxstore.db";
            std::filesystem::create_directories(programDir);
            // What the service reports to the system log stays in the test's folder.
            TLXX::Platform::SetSyslogSocketPath((programDir / "syslog").string());
            TLXX::Platform::SetEventStorePath((programDir / "vxsystemlog.evt").string());
            if (c.folder) {
                std::filesystem::create_directories(file / "inside");
            } else {
                VxTest::WriteFile(file.string(), "another's");
                std::filesystem::permissions(file, std::filesystem::perms::none);
                if (::geteuid() == 0 && !withoutFileOverride())
                    return "the root's file override cannot be dropped";
            }
            std::fflush(stderr);
            const int console = ::dup(2);
            if (std::freopen(output.c_str(), "w", stderr) == nullptr) {
                return "cannot redirect standard error";
            }
            bool handedOut = false;
            for (int call = 0; call < 5; ++call)
                handedOut = handedOut || getDatabasePointer()->databasePath != "none";
            std::fflush(stderr);
            ::dup2(console, 2);
            if (handedOut)
                return "a database was handed out with " + std::string(c.name) + " in its place";
            const std::string told = "vxservice: The record " + file.string() +
                                     " could not be read whole: " + c.problem +
                                     "; it is left as it is, and the object database is not "
                                     "available until it is moved away.\n";
            if (auto failure = differs("output", VxTest::TempFolder::Read(output), told);
                !failure.empty()) {
                return failure;
            }
            if (TLXX::TakeDamagedRecords().size() != 1)
                return "the core's event is not kept once";
            if (c.folder ? !std::filesystem::exists(file / "inside")
                         : std::filesystem::file_size(file) != std::string("another's").size() ||
                               std::filesystem::status(file).permissions() !=
                                   std::filesystem::perms::none)
                return "what stood there was changed";
            std::filesystem::remove_all(file);
            return differs("tables", getDatabasePointer()->tables.size(), std::size_t{20});
        });
    }
}

TEST_F(FirstUseTest, NeverRemovesOrDefinesAgainADatabaseItHandedOut) {
    runInFreshProcess([this]() -> std::string {
        TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
        const auto first = getDatabasePointer();
        first->dao->query("INSERT INTO Array (NAME) VALUES ('kept');");
        int statements = 0;
        DatabaseWrapper::DatabaseDAO::setQueryObserver(
            [&statements](const std::string&) { ++statements; });
        const auto second = getDatabasePointer();
        DatabaseWrapper::DatabaseDAO::setQueryObserver({});
        if (statements != 0) {
            return "a later call ran " + std::to_string(statements) + " statements";
        }
        const auto rows = second->dao->query("SELECT NAME FROM Array;");
        return differs("rows", rows.size(), std::size_t{1});
    });
    EXPECT_EQ(VxStoreTest::runSqlite3(database, "SELECT NAME FROM Array;\n").output, "kept\n");
}

} // namespace
