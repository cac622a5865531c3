// The object database under the load the service puts on it: a plugin's scans write every
// adapter in a transaction of its own while eight reader threads of other modules and a reader in
// a second process read the same file. No reader may fail, miss a row that was committed before
// it started, or wait for the writer; the file stays sound.
#include "FakePluginObjects.h"
#include "Sqlite3Shell.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DatabaseORM;
using namespace RaidDataModels;
using namespace VxStoreTest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ADAPTERS = 16;
constexpr int DRIVES_PER_ADAPTER = 4;
constexpr auto LOAD_TIME = std::chrono::milliseconds(2500);
// Generous, so that a loaded machine does not fail the test; the measured wait is reported. A
// sanitizer's allocator stops threads now and then for far longer than any statement takes (over
// a second was seen on a loaded machine), so there the bound is wider; the writer's long
// transaction below outlasts it by a second, so a reader that waits for it still fails.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto LONGEST_READ = std::chrono::milliseconds(3000);
#else
constexpr auto LONGEST_READ = std::chrono::milliseconds(1000);
#endif
// Once, the writer holds an adapter's transaction longer than any read may take, as a plugin does
// that asks its controller in the middle of an adapter's writes.
constexpr auto SLOW_ADAPTER = LONGEST_READ + std::chrono::milliseconds(1000);

// What one reader saw: failed queries, queries that missed committed rows, the longest query.
struct ReaderResult {
    int queries = 0;
    int errors = 0;
    int missing = 0;
    long longestMicroseconds = 0;
};

// Real readers (the REST interface, the SNMP provider) ask now and then; a short pause between
// rounds keeps the readers from taking every processor from the writer.
constexpr auto PAUSE = std::chrono::milliseconds(1);

// Runs one query and keeps the longest time that a query took.
template <class Query>
auto timed(ReaderResult& result, Query query) {
    const auto start = Clock::now();
    auto answer = query();
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    result.longestMicroseconds = std::max<long>(result.longestMicroseconds, took);
    ++result.queries;
    return answer;
}

std::string countBaseDrives() {
    return "SELECT count(*) FROM PhysicalDisk WHERE SERIAL_NUMBER NOT LIKE 'X%';";
}

// A reader of another process: its own access object, as the SNMP provider or a backup would
// open the file. Sends its result through the pipe as four numbers.
[[noreturn]] void readInChildProcess(const std::string& path, int pipeOut, Clock::time_point end) {
    ReaderResult result;
    DatabaseWrapper::DatabaseDAO dao(path);
    while (Clock::now() < end) {
        try {
            const auto adapters =
                timed(result, [&] { return dao.query("SELECT count(*) FROM Adapter;"); });
            const auto drives = timed(result, [&] { return dao.query(countBaseDrives()); });
            result.missing += adapters != std::vector<std::string>{std::to_string(ADAPTERS)};
            result.missing +=
                drives != std::vector<std::string>{std::to_string(ADAPTERS * DRIVES_PER_ADAPTER)};
        } catch (const DBEXCEPTION::DatabaseException&) {
            ++result.errors;
        }
        std::this_thread::sleep_for(PAUSE);
    }
    const std::string text = std::to_string(result.queries) + " " + std::to_string(result.errors) +
                             " " + std::to_string(result.missing) + " " +
                             std::to_string(result.longestMicroseconds) + "\n";
    const ssize_t written = ::write(pipeOut, text.data(), text.size());
    // The inherited connections belong to the parent: leave without closing them.
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
}

// A reader thread of another module, with its own copy of the storage, through the mapper.
ReaderResult readThroughTheMapper(const std::atomic<bool>& stop, int seed) {
    ReaderResult result;
    const auto storage = getDatabasePointer();
    int round = seed;
    while (!stop.load()) {
        try {
            const int adapter = round++ % ADAPTERS;
            const auto adapters = timed(result, [&] { return storage->getAll<Adapter>(); });
            const auto drives = timed(result, [&] {
                return storage->getAll<PD>(is_equal(&PD::globalAdapterNumber, adapter));
            });
            const auto baseDrives = std::count_if(drives.begin(), drives.end(), [](const PD& pd) {
                return pd.serialNumber.rfind('X', 0) != 0;
            });
            const auto logical = timed(result, [&] {
                return storage->getAll<LD>(is_equal(&LD::globalAdapterNumber, adapter));
            });
            result.missing += adapters.size() != ADAPTERS;
            result.missing += baseDrives != DRIVES_PER_ADAPTER;
            result.missing += logical.size() != 1;
        } catch (const DBEXCEPTION::DatabaseException&) {
            ++result.errors;
        }
        std::this_thread::sleep_for(PAUSE);
    }
    return result;
}

struct AdapterScan {
    FakeAdapter adapter;
    std::vector<FakePD> physical;
    FakeLD logical;
};

std::vector<AdapterScan> makeScan() {
    std::vector<AdapterScan> scan;
    for (int a = 0; a < ADAPTERS; ++a) {
        AdapterScan entry{{a, "Adapter " + std::to_string(a)},
                          {},
                          {a, 0, "Volume " + std::to_string(a), "ld-" + std::to_string(a)}};
        for (int d = 0; d < DRIVES_PER_ADAPTER; ++d) {
            const std::string id = std::to_string(a) + "-" + std::to_string(d);
            entry.physical.push_back({a, "Disk " + id, "S" + id, "pd-" + id});
        }
        scan.push_back(std::move(entry));
    }
    return scan;
}

TEST(DatabaseUnderLoad, ReadersOfThreadsAndAnotherProcessNeitherFailNorMissRowsNorWaitForAScan) {
    VxTest::TempFolder dir;
    TLX::Misc::CTlxApplication::SetProgramDirectory(dir.Path().string());
    FakeDBOperator operators;
    const auto database = getDatabasePointer();
    database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");

    FakePlugin plugin;
    auto scan = makeScan();
    int writeFailures = operators.InsertPluginToDatabase(plugin) != 0;
    for (auto& entry : scan) {
        const DatabaseTransaction transaction = operators.BeginDatabaseTransaction();
        writeFailures += operators.InsertAdapterToDatabase(entry.adapter) != 0;
        std::vector<const FakePD*> physical;
        for (auto& drive : entry.physical) {
            writeFailures += operators.InsertPDToDatabase(drive) != 0;
            physical.push_back(&drive);
        }
        writeFailures += operators.InsertLDToDatabase(entry.logical) != 0;
        operators.InsertPDToLDAssociationsToDatabase({entry.logical}, physical);
    }
    ASSERT_EQ(writeFailures, 0);

    // The second process starts before any thread of this one.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const auto end = Clock::now() + LOAD_TIME;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(pipeEnds[0]);
        readInChildProcess(database->databasePath, pipeEnds[1], end);
    }
    ::close(pipeEnds[1]);

    std::atomic<bool> stop{false};
    std::vector<ReaderResult> readers(8);
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < readers.size(); ++r) {
        threads.emplace_back(
            [&stop, &readers, r] { readers[r] = readThroughTheMapper(stop, static_cast<int>(r)); });
    }

    // The plugin's scans: every object changes, a drive comes and goes, one transaction per
    // adapter, and once a slow adapter.
    int scans = 0;
    int transactionsNotStarted = 0;
    // At least two scans, so that readers also meet the scans after the slow adapter.
    for (; Clock::now() < end || scans < 2; ++scans) {
        plugin.version = "scan " + std::to_string(scans);
        writeFailures += operators.UpdatePluginInDatabase(plugin) != 0;
        for (auto& entry : scan) {
            const DatabaseTransaction transaction = operators.BeginDatabaseTransaction();
            transactionsNotStarted += !transaction.has_value();
            entry.adapter.firmware = plugin.version;
            writeFailures += operators.UpdateAdapterInDatabase(entry.adapter) != 0;
            for (auto& drive : entry.physical) {
                drive.status = plugin.version;
                writeFailures += operators.UpdatePDInDatabase(drive) != 0;
            }
            entry.logical.status = plugin.version;
            writeFailures += operators.UpdateLDInDatabase(entry.logical) != 0;
            const std::string hot =
                std::to_string(entry.adapter.number) + "-" + std::to_string(scans);
            FakePD hotPlugged{entry.adapter.number, "Disk X" + hot, "X" + hot, "pdx-" + hot};
            writeFailures += operators.InsertPDToDatabase(hotPlugged) != 0;
            writeFailures += operators.DeletePDFromDatabase(hotPlugged) != 0;
            if (scans == 0 && entry.adapter.number == 0) {
                std::this_thread::sleep_for(SLOW_ADAPTER);
            }
        }
    }
    stop.store(true);
    for (auto& thread : threads) {
        thread.join();
    }

    std::string childReport;
    char buffer[128];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        childReport.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ReaderResult other;
    ASSERT_EQ(std::sscanf(childReport.c_str(), "%d %d %d %ld", &other.queries, &other.errors,
                          &other.missing, &other.longestMicroseconds),
              4)
        << childReport;

    EXPECT_EQ(writeFailures, 0);
    EXPECT_EQ(transactionsNotStarted, 0);
    long longest = other.longestMicroseconds;
    for (std::size_t r = 0; r < readers.size(); ++r) {
        EXPECT_GT(readers[r].queries, 0) << "reader " << r;
        EXPECT_EQ(readers[r].errors, 0) << "reader " << r;
        EXPECT_EQ(readers[r].missing, 0) << "reader " << r;
        longest = std::max(longest, readers[r].longestMicroseconds);
    }
    EXPECT_GT(other.queries, 0);
    EXPECT_EQ(other.errors, 0);
    EXPECT_EQ(other.missing, 0);
    EXPECT_LT(longest, std::chrono::microseconds(LONGEST_READ).count());
    std::cout << scans << " scans; longest read " << longest << " us (other process "
              << other.longestMicroseconds << " us in " << other.queries << " queries)\n";
    ::testing::Test::RecordProperty("longest_read_us", std::to_string(longest));

    EXPECT_EQ(database->dao->query("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    EXPECT_EQ(runSqlite3(database->databasePath, "PRAGMA integrity_check;\n").output, "ok\n");
}

} // namespace
