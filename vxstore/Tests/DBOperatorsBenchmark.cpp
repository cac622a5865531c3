// Not a test: how fast the plugin database operators write when every statement opens and closes
// its own connection. Writes a plugin's scan of adapters with their physical and logical drives
// (inserts, then the updates and association inserts of each later scan) and reports the writes
// per second and the time of one scan.
//
//   vxstore_operators_benchmark [adapters [drives per adapter [scans [folder]]]]
//
// The database is written in the given folder (default: a new temporary folder), so that the
// disk under test can be chosen.
#include "FakePluginObjects.h"
#include "TestSupport.h"

#include "TlxModule.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace VxStoreTest;
using Clock = std::chrono::steady_clock;

namespace {

struct Scan {
    FakePlugin plugin;
    std::vector<FakeAdapter> adapters;
    std::vector<FakePD> physical;
    std::vector<FakeLD> logical;
};

Scan makeScan(int adapters, int drivesPerAdapter) {
    Scan scan;
    for (int a = 0; a < adapters; ++a) {
        scan.adapters.push_back({a, "Adapter " + std::to_string(a)});
        scan.logical.push_back({a, 0, "Volume " + std::to_string(a), "ld-" + std::to_string(a)});
        for (int d = 0; d < drivesPerAdapter; ++d) {
            const std::string id = std::to_string(a) + "-" + std::to_string(d);
            scan.physical.push_back({a, "Disk " + id, "S" + id, "pd-" + id});
        }
    }
    return scan;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, std::size_t writes, double seconds) {
    std::printf("%-44s %6zu writes in %8.3f s: %8.1f writes/s\n", what, writes, seconds,
                static_cast<double>(writes) / seconds);
}

} // namespace

int main(int argc, char** argv) {
    const int adapters = argc > 1 ? std::atoi(argv[1]) : 64;
    const int drivesPerAdapter = argc > 2 ? std::atoi(argv[2]) : 1;
    const int scans = argc > 3 ? std::atoi(argv[3]) : 3;
    std::unique_ptr<TempDir> temporary;
    std::string folder;
    if (argc > 4) {
        folder = argv[4];
    } else {
        temporary = std::make_unique<TempDir>();
        folder = temporary->path().string();
    }
    TLX::Misc::CTlxApplication::SetProgramDirectory(folder);

    FakeDBOperator operators;
    getDatabasePointer()->dao->query(
        "INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
    Scan scan = makeScan(adapters, drivesPerAdapter);
    std::vector<const FakePD*> physical;
    for (const auto& drive : scan.physical) {
        physical.push_back(&drive);
    }
    std::printf("database %s/vxstore.db: %d adapters, %zu physical and %zu logical drives\n",
                folder.c_str(), adapters, scan.physical.size(), scan.logical.size());

    // Each insert runs two statements (the largest key, then the row).
    auto start = Clock::now();
    int failures = operators.InsertPluginToDatabase(scan.plugin) != 0;
    for (auto& adapter : scan.adapters) {
        failures += operators.InsertAdapterToDatabase(adapter) != 0;
    }
    for (auto& drive : scan.physical) {
        failures += operators.InsertPDToDatabase(drive) != 0;
    }
    for (auto& drive : scan.logical) {
        failures += operators.InsertLDToDatabase(drive) != 0;
    }
    operators.InsertPDToLDAssociationsToDatabase(scan.logical, physical);
    // Every physical drive shares its adapter with exactly one logical drive.
    const std::size_t associations = scan.physical.size();
    const std::size_t inserted =
        1 + scan.adapters.size() + scan.physical.size() + scan.logical.size() + associations;
    report("first scan (inserts and associations)", inserted, secondsSince(start));

    // Each update runs two statements (the select by natural key, then the row); the
    // associations are offered again and refused by the unique group.
    double slowest = 0;
    double total = 0;
    for (int s = 0; s < scans; ++s) {
        start = Clock::now();
        for (auto& adapter : scan.adapters) {
            failures += operators.UpdateAdapterInDatabase(adapter) != 0;
        }
        for (auto& drive : scan.physical) {
            failures += operators.UpdatePDInDatabase(drive) != 0;
        }
        for (auto& drive : scan.logical) {
            failures += operators.UpdateLDInDatabase(drive) != 0;
        }
        operators.InsertPDToLDAssociationsToDatabase(scan.logical, physical);
        failures += operators.UpdatePluginInDatabase(scan.plugin) != 0;
        const double seconds = secondsSince(start);
        slowest = std::max(slowest, seconds);
        total += seconds;
    }
    const std::size_t updated =
        scan.adapters.size() + scan.physical.size() + scan.logical.size() + associations + 1;
    report("later scans (updates and refused associations)", updated * scans, total);
    std::printf("one later scan: %.3f s on average, %.3f s at most\n", total / scans, slowest);
    std::printf("failed operator calls: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
