// Not a test: the CPU time of the least work any scan of the test plugin takes, the baseline of the
// service's scan in the benchmark. The plugin is loaded through the plugin contract from a state
// file, and every scan does what the core's scan of an unchanged plugin cannot do without: the
// refused GET_EVENTS on the plugin object that wakes it, GET_TOPOLOGY, the objects sorted by id and
// each compared by id and change count with the objects held from the scan before. Nothing else of
// the core runs: no locks of its own, no events, no database, no clients woken.
//
//     plgtest_scan_baseline PLUGIN STATE-FILE FOLDER SCANS
//
// The folder becomes the program directory (the plugin's state file and database go to its bin/);
// prints the CPU ms of one scan, user and system time of the process over the scans.
#include "PluginInterface.h"

#include "TlxModule.h"

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace ScanBaseline {
TLX::Misc::CModuleInfo MODULE_INFO(5902, "ScanBaseline", "1.0", nullptr, nullptr);
}

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                    usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(us) / 1000.0;
}

bool ById(const PI::CObject& a, const PI::CObject& b) {
    return a.GetID() < b.GetID();
}

// One scan: what the core's look at an unchanged plugin needs at the least. The count of objects
// whose id or change count differed from the held ones (0 for an unchanged plugin).
std::size_t Scan(IPLUGINAPI& plugin, std::uint64_t pluginObject, std::vector<PI::CObject>& held) {
    PI::COperation events;
    events.SetID(PI::OP_GET_EVENTS);
    events.SetParameterType(6);
    plugin.Execute(PI::EXECUTE_OPERATION, pluginObject, &events);
    std::vector<PI::CObject> reported;
    if (plugin.Execute(PI::GET_TOPOLOGY, 0, &reported) != PI::ERR_SUCCESS) {
        return reported.size() + 1;
    }
    std::sort(reported.begin(), reported.end(), ById);
    std::size_t changed = reported.size() == held.size() ? 0 : 1;
    for (std::size_t i = 0; i < reported.size() && i < held.size(); ++i) {
        if (reported[i].GetID() != held[i].GetID() ||
            reported[i].GetChangeCount() != held[i].GetChangeCount()) {
            ++changed;
        }
    }
    if (changed != 0) {
        held = std::move(reported);
    }
    return changed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PLUGIN STATE-FILE FOLDER SCANS\n", argv[0]);
        return 2;
    }
    const boost::filesystem::path folder = argv[3];
    const long scans = std::strtol(argv[4], nullptr, 10);
    boost::filesystem::create_directories(folder / "bin");
    boost::filesystem::copy_file(argv[2], folder / "bin" / "plgtest.json",
                                 boost::filesystem::copy_options::overwrite_existing);
    TLX::Misc::CTlxApplication::SetProgramDirectory(folder.string());

    boost::dll::shared_library library(argv[1]);
    auto createIf = library.get<createIf_t>("createIf");
    auto releaseIf = library.get<releaseIf_t>("releaseIf");
    IPLUGINAPI* plugin = nullptr;
    if (createIf(&plugin) != PI::ERR_SUCCESS || plugin == nullptr) {
        std::fprintf(stderr, "the plugin could not be created\n");
        return 1;
    }
    std::vector<PI::CAdapterID> adapters;
    if (plugin->Execute(PI::INITIALIZE, 0, &adapters) != PI::ERR_SUCCESS) {
        std::fprintf(stderr, "the plugin found no adapters in %s\n", argv[2]);
        return 1;
    }
    const std::uint64_t pluginObject = PI::MakeObjectID(plugin->m_ModuleID, 1);
    std::vector<PI::CObject> held;
    // The first scan takes the objects over; the counted ones find them unchanged.
    Scan(*plugin, pluginObject, held);
    std::size_t changed = 0;
    const double begin = CpuMs();
    for (long n = 0; n < scans; ++n) {
        changed += Scan(*plugin, pluginObject, held);
    }
    const double end = CpuMs();
    plugin->Execute(PI::DEINITIALIZE, 0, nullptr);
    releaseIf(&plugin);
    if (changed != 0) {
        std::fprintf(stderr, "%zu objects changed in scans that should have changed nothing\n",
                     changed);
        return 1;
    }
    std::printf("%.3f\n", scans > 0 ? (end - begin) / static_cast<double>(scans) : 0.0);
    return 0;
}
