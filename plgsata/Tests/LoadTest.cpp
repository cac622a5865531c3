// The plugin library as the core loads it: its two exports from bin/, on a machine without an
// AHCI controller, and its worker's start and end on a machine with one, the library unloaded and
// loaded again after each.
#include "PluginInterface.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include "AhciFixture.h"
#include "FixtureTree.h"
#include "TlxModule.h"

#include <boost/dll/shared_library.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(PluginLibrary, ExportsTheContractAndFindsNoHardwareWithoutAnAhciController) {
    VxTest::TempFolder program;
    std::filesystem::create_directories(program.Path() / "bin");
    TLX::Misc::CTlxApplication::SetProgramDirectory(program.Path().string());
    CFixtureTree tree;
    tree.Folder("sys/bus/pci/drivers/nvme");
    tree.Install();

    boost::dll::shared_library library(PLGSATA_LIBRARY);
    auto& createIf = library.get<createIf_t>("createIf");
    auto& releaseIf = library.get<releaseIf_t>("releaseIf");
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->m_ModuleID, 305u);
    std::vector<PI::CAdapterID> adapters;
    EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_EQ(api->Execute(11, 0, &adapters), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);
}

// Whether a library of that path is mapped into the process.
bool Mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0) {
            return true;
        }
    }
    return false;
}

// The core unloads the library as soon as DEINITIALIZE returns: nothing of the worker may run in
// it any more by then, or the next load (or the process) ends in a crash.
TEST(PluginLibrary, StopsItsWorkerBeforeItIsUnloadedAndLoadsAgain) {
    VxTest::TempFolder program;
    std::filesystem::create_directories(program.Path() / "bin");
    TLX::Misc::CTlxApplication::SetProgramDirectory(program.Path().string());
    CFixtureTree tree;
    PlgSataTest::AddAhciController(tree);
    PlgSataTest::AddAhciDisk(tree, "sda", 1, "8:0");
    tree.Install();

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            boost::dll::shared_library library(PLGSATA_LIBRARY);
            auto& createIf = library.get<createIf_t>("createIf");
            auto& releaseIf = library.get<releaseIf_t>("releaseIf");
            IPLUGINAPI* api = nullptr;
            ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
            std::vector<PI::CAdapterID> adapters;
            ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
            ASSERT_EQ(adapters.size(), 1u);
            // The worker starts here and is stopped while it waits for its first scan, or in it.
            ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
            EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
            releaseIf(&api);
        }
        EXPECT_FALSE(Mapped(PLGSATA_LIBRARY));
    }
}

} // namespace
