// Not a test: how fast the plugin database operators write, side by side with bare SQLite writing
// the same rows. A plugin's scan goes adapter by adapter: the adapter, its physical drives, its
// logical drive and their associations; the first scan inserts, every later scan changes a value
// of every object and so updates every row (the associations are offered again and refused by
// their unique group), and a last scan changes nothing.
//
// Three columns:
//   operators          every write commits on its own, as without a transaction scope
//   one per adapter    the scan holds BeginDatabaseTransaction for each adapter
//   bare SQLite        the write statements that the first column sent, replayed on one
//                      connection of a second database file within one transaction per scan:
//                      the same rows without the mapper's reads, text building and row reading
//
//   vxstore_operators_benchmark [adapters [drives per adapter [scans [folder]]]]
//
// The databases are written in the given folder (default: a new temporary folder), so that the
// disk under test can be chosen.
#include "FakePluginObjects.h"
#include "Sqlite3Shell.h"
#include "StorageDefinition.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace VxStoreTest;
using Clock = std::chrono::steady_clock;

namespace {

struct AdapterScan {
    FakeAdapter adapter;
    std::vector<FakePD> physical;
    std::vector<FakeLD> logical;
};

struct Scan {
    FakePlugin plugin;
    std::vector<AdapterScan> adapters;
};

Scan makeScan(int adapters, int drivesPerAdapter) {
    Scan scan;
    for (int a = 0; a < adapters; ++a) {
        AdapterScan entry;
        entry.adapter = {a, "Adapter " + std::to_string(a)};
        entry.logical.push_back({a, 0, "Volume " + std::to_string(a), "ld-" + std::to_string(a)});
        for (int d = 0; d < drivesPerAdapter; ++d) {
            const std::string id = std::to_string(a) + "-" + std::to_string(d);
            entry.physical.push_back({a, "Disk " + id, "S" + id, "pd-" + id});
        }
        scan.adapters.push_back(std::move(entry));
    }
    return scan;
}

// A value of every object changes, so that every row is written again.
void changeEverything(Scan& scan, int round) {
    const std::string value = "round " + std::to_string(round);
    scan.plugin.version = value;
    for (auto& entry : scan.adapters) {
        entry.adapter.firmware = value;
        for (auto& drive : entry.physical) {
            drive.status = value;
        }
        for (auto& drive : entry.logical) {
            drive.status = value;
        }
    }
}

// The rows one scan writes or offers: the plugin, and per adapter the adapter, its drives and one
// association per physical drive (each adapter has one logical drive).
std::size_t writesPerScan(const Scan& scan) {
    std::size_t writes = 1;
    for (const auto& entry : scan.adapters) {
        writes += 1 + 2 * entry.physical.size() + entry.logical.size();
    }
    return writes;
}

struct Timing {
    double seconds = 0;
    int failures = 0;
};

// One scan through the operators; with perAdapter, each adapter's writes are one transaction.
Timing runScan(FakeDBOperator& operators, Scan& scan, bool first, bool perAdapter) {
    Timing timing;
    const auto start = Clock::now();
    timing.failures += (first ? operators.InsertPluginToDatabase(scan.plugin)
                              : operators.UpdatePluginInDatabase(scan.plugin)) != 0;
    for (auto& entry : scan.adapters) {
        const DatabaseTransaction transaction =
            perAdapter ? operators.BeginDatabaseTransaction() : DatabaseTransaction();
        timing.failures += (first ? operators.InsertAdapterToDatabase(entry.adapter)
                                  : operators.UpdateAdapterInDatabase(entry.adapter)) != 0;
        std::vector<const FakePD*> physical;
        for (auto& drive : entry.physical) {
            timing.failures += (first ? operators.InsertPDToDatabase(drive)
                                      : operators.UpdatePDInDatabase(drive)) != 0;
            physical.push_back(&drive);
        }
        for (auto& drive : entry.logical) {
            timing.failures += (first ? operators.InsertLDToDatabase(drive)
                                      : operators.UpdateLDInDatabase(drive)) != 0;
        }
        operators.InsertPDToLDAssociationsToDatabase(entry.logical, physical);
    }
    timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return timing;
}

// The write statements of the operators, one list per scan, as the access object received them.
class WriteRecorder {
public:
    WriteRecorder() {
        DatabaseWrapper::DatabaseDAO::setQueryObserver([this](const std::string& sql) {
            if (recording && sql.rfind("SELECT", 0) != 0) {
                scans.back().push_back(sql);
            }
        });
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    ~WriteRecorder() { DatabaseWrapper::DatabaseDAO::setQueryObserver({}); }

    void startScan() {
        scans.emplace_back();
        recording = true;
    }
    void stop() { recording = false; }

    std::vector<std::vector<std::string>> scans;

private:
    bool recording = false;
};

// The statements on one kept connection with the access object's settings, each scan in one
// transaction with foreign keys on (as the mapper asks for them). A refused association fails
// here as it does through the operators.
std::vector<Timing> replay(const std::string& path,
                           const std::vector<std::vector<std::string>>& scans) {
    DatabaseORM::createStorage(path);
    sqlite3* connection = nullptr;
    if (sqlite3_open(path.c_str(), &connection) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(2);
    }
    sqlite3_exec(connection,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
                 "INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');",
                 nullptr, nullptr, nullptr);
    std::vector<Timing> timings;
    for (const auto& statements : scans) {
        Timing timing;
        const auto start = Clock::now();
        sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        for (const auto& statement : statements) {
            timing.failures +=
                sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK;
        }
        sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
        timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        timings.push_back(timing);
    }
    sqlite3_close(connection);
    return timings;
}

void clearTables(DatabaseORM::storage_t& storage) {
#define VX_TABLE(Model, table) storage.dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
    storage.dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
}

double rate(std::size_t writes, double seconds) {
    return seconds > 0 ? static_cast<double>(writes) / seconds : 0;
}

void printRow(const char* what, double operators, double perAdapter, double bare,
              const char* format) {
    std::printf("%-26s", what);
    for (double value : {operators, perAdapter, bare}) {
        std::printf(format, value);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int adapters = argc > 1 ? std::atoi(argv[1]) : 64;
    const int drivesPerAdapter = argc > 2 ? std::atoi(argv[2]) : 4;
    const int scans = std::max(argc > 3 ? std::atoi(argv[3]) : 3, 1);
    std::unique_ptr<VxTest::TempFolder> temporary;
    std::string folder;
    if (argc > 4) {
        folder = argv[4];
    } else {
        temporary = std::make_unique<VxTest::TempFolder>();
        folder = temporary->Path().string();
    }
    TLX::Misc::CTlxApplication::SetProgramDirectory(folder);

    const auto definitionStart = Clock::now();
    FakeDBOperator operators;
    const double definition = std::chrono::duration<double>(Clock::now() - definitionStart).count();
    auto database = getDatabasePointer();
    database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
    std::printf("database %s/vxstore.db: %d adapters with %d physical and 1 logical drive each, "
                "%d later scans\n",
                folder.c_str(), adapters, drivesPerAdapter, scans);
    std::printf("defining the database (its twenty tables and their constraints): %.3f s\n",
                definition);
    const Scan initial = makeScan(adapters, drivesPerAdapter);
    const std::size_t writes = writesPerScan(initial);
    int failures = 0;

    // The operators as they write without a scope, recording their write statements.
    std::vector<Timing> single;
    {
        Scan scan = initial;
        WriteRecorder recorder;
        for (int round = 0; round <= scans; ++round) {
            if (round > 0) {
                changeEverything(scan, round);
            }
            recorder.startScan();
            single.push_back(runScan(operators, scan, round == 0, false));
            recorder.stop();
        }
        const auto bare = replay(folder + "/baseline.db", recorder.scans);

        // The same scans with one transaction per adapter, on emptied tables, then a scan that
        // changes nothing.
        clearTables(*database);
        Scan again = initial;
        std::vector<Timing> grouped;
        for (int round = 0; round <= scans; ++round) {
            if (round > 0) {
                changeEverything(again, round);
            }
            grouped.push_back(runScan(operators, again, round == 0, true));
        }
        const Timing unchanged = runScan(operators, again, false, true);

        // The fastest later scan, so that other work on the machine weighs less; the failures
        // of all.
        auto later = [&](const std::vector<Timing>& timings) {
            Timing fastest{timings.at(1).seconds, 0};
            for (std::size_t i = 1; i < timings.size(); ++i) {
                fastest.seconds = std::min(fastest.seconds, timings[i].seconds);
                fastest.failures += timings[i].failures;
            }
            return fastest;
        };
        const Timing singleLater = later(single);
        const Timing groupedLater = later(grouped);
        const Timing bareLater = later(bare);
        for (const auto& timing : single) {
            failures += timing.failures;
        }
        for (const auto& timing : grouped) {
            failures += timing.failures;
        }
        failures += unchanged.failures;

        std::printf("\n%-26s%16s%16s%16s\n", "", "operators", "one per adapter", "bare SQLite");
        printRow("first scan: writes/s", rate(writes, single[0].seconds),
                 rate(writes, grouped[0].seconds), rate(writes, bare[0].seconds), "%16.0f");
        printRow("first scan: s", single[0].seconds, grouped[0].seconds, bare[0].seconds, "%16.4f");
        printRow("later scan: writes/s", rate(writes, singleLater.seconds),
                 rate(writes, groupedLater.seconds), rate(writes, bareLater.seconds), "%16.0f");
        printRow("later scan: s", singleLater.seconds, groupedLater.seconds, bareLater.seconds,
                 "%16.4f");
        std::printf("%-26s%16s%16.4f%16s\n", "unchanged scan: s", "", unchanged.seconds, "");
        std::printf("\none transaction per adapter reaches %.2f of bare SQLite in the first scan "
                    "and %.2f in a later scan\n",
                    bare[0].seconds / grouped[0].seconds, bareLater.seconds / groupedLater.seconds);
        std::printf("statements refused in bare SQLite (offered associations): %d\n",
                    bare[0].failures + bareLater.failures);
    }
    std::printf("failed operator calls: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
