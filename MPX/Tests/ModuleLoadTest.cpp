// The core loaded by the dispatcher from an install tree, as the service loads it, with the test
// plugin named in its settings: it starts with the service, becomes operational with the plugin's
// objects under the system object, serves a client of another module, and goes away with the
// plugin when the service stops. The
// program does not link the core: the dispatcher's load is the one that runs its static parts.
#include "DispatcherFixture.h"

#include "DpEcb.h"
#include "MPX.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;

class CoreModuleTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library : {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so"}) {
            fs::create_symlink(build / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::ofstream(m_Root / "bin" / "plgtest.json") << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        WriteSettings(Keys("vxstore,vxcore"), ModuleSection("vxstore", "vxstore", 312, 1) +
                                                  ModuleSection("vxcore", "vxcore.dll", 277, 1));
    }

    // The core's module object in the library the dispatcher loaded.
    MPX::CDLL_Ecb_MPX* Core() {
        void* library = dlopen((m_Root / "bin" / "vxcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            return nullptr;
        }
        auto* core = static_cast<MPX::CDLL_Ecb_MPX*>(dlsym(library, "_ZN3MPX4gEcbE"));
        dlclose(library);
        return core;
    }

    // An export of the library the dispatcher loaded.
    template <class Function>
    Function* Export(const char* name) {
        void* library = dlopen((m_Root / "bin" / "vxcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            return nullptr;
        }
        auto* function = reinterpret_cast<Function*>(dlsym(library, name));
        dlclose(library);
        return function;
    }
};

TEST_F(CoreModuleTest, StartsWithTheServiceAndMergesThePluginsObjectsUnderTheSystemObject) {
    ASSERT_EQ(Start(), 1u);
    EXPECT_TRUE(Mapped("vxcore.so"));
    MPX::CDLL_Ecb_MPX* core = Core();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(PollUntil([&] { return core->m_Status == MPX::STATUS_OPERATIONAL; }));
    EXPECT_TRUE(Mapped("plgtest.so"));
    const std::uint64_t pluginObject = PI::MakeObjectID(320, 1);
    {
        TLX::Threading::CSyncGuard sg;
        core->m_CurrentObjectsLock.Enter(sg);
        auto found = std::find_if(core->m_CurrentObjects.begin(), core->m_CurrentObjects.end(),
                                  [&](const PI::CObject& o) { return o.GetID() == pluginObject; });
        ASSERT_NE(found, core->m_CurrentObjects.end());
        EXPECT_EQ(found->GetParents().back(), core->m_MPXObject.GetID());
        const auto& children = core->m_SystemObject.GetChildren();
        EXPECT_NE(std::find(children.begin(), children.end(), core->m_MPXObject.GetID()),
                  children.end());
    }
    Stop();
    EXPECT_FALSE(Mapped("plgtest.so"));
    EXPECT_FALSE(Mapped("vxcore.so"));
}

TEST_F(CoreModuleTest, AClientOfAnotherModuleGetsTheTreeAndTheServiceStillStopsAfterItsRelease) {
    ASSERT_EQ(Start(), 1u);
    MPX::CDLL_Ecb_MPX* core = Core();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(PollUntil([&] { return core->m_Status == MPX::STATUS_OPERATIONAL; }));
    auto* create = Export<decltype(createMPX)>("createMPX");
    auto* release = Export<decltype(releaseMPX)>("releaseMPX");
    ASSERT_TRUE(create && release);
    MPX::IMPX* client = nullptr;
    ASSERT_EQ(create(&client, false), PI::ERR_SUCCESS);
    client->Initialize({"REST", 311, false});
    {
        // The objects are gone before the core: their code may go with it.
        std::vector<PI::CObject> tree;
        EXPECT_EQ(client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
        EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const PI::CObject& o) {
            return o.GetID() == PI::MakeObjectID(320, 2);
        }));
    }
    release(&client);
    EXPECT_EQ(client, nullptr);
    Stop();
    EXPECT_FALSE(Mapped("vxcore.so"));
}

} // namespace
} // namespace DpTests
