// The plugin library as the core loads it: its two exports from bin/, on a machine without an
// AHCI controller.
#include "PluginInterface.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include "FixtureTree.h"
#include "TlxModule.h"

#include <boost/dll/shared_library.hpp>

#include <gtest/gtest.h>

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

} // namespace
