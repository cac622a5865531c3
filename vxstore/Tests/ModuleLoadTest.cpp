// vxstore loaded by the dispatcher from an install tree, as the service loads it: it says hello
// as module 312, its server session lasts until the service stops, and the database it hands out
// lies in the program's folder. The test program does not link vxstore, so that the dispatcher's
// load is the one that runs the library's static initialisation.
#include "DispatcherFixture.h"

#include "DpEcb.h"
#include "TraceTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace DpTests {
namespace {

namespace fs = boost::filesystem;

constexpr unsigned VXSTORE_ID = 312;

class VxStoreModuleTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        fs::create_symlink(fs::path(std::getenv("VX_BUILD_DIR")) / "bin" / "vxstore.so",
                           m_Root / "bin" / "vxstore.so");
    }

    void WriteModule(unsigned startMode) {
        WriteSettings(Keys("vxstore"), ModuleSection("vxstore", "vxstore", VXSTORE_ID, startMode));
    }

    // Waits until the trace ring holds a line with the text; false only if it never comes.
    bool WaitForTraceLine(const std::string& text) const {
        for (int round = 0; round < 60000; ++round) {
            if (m_Ring.Count(text) != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TlxTests::RingLines m_Ring;

    // getDatabasePointer of the vxstore that the dispatcher loaded.
    std::shared_ptr<DatabaseORM::storage_t> DatabaseOfLoadedModule() {
        void* library = dlopen((m_Root / "bin" / "vxstore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return nullptr;
        using GetDatabasePointer = std::shared_ptr<DatabaseORM::storage_t> (*)();
        auto get = reinterpret_cast<GetDatabasePointer>(dlsym(library, "_Z18getDatabasePointerv"));
        std::shared_ptr<DatabaseORM::storage_t> storage = get ? get() : nullptr;
        dlclose(library);
        return storage;
    }
};

TEST_F(VxStoreModuleTest, SaysHelloAsModule312WhenTheDispatcherLoadsIt) {
    WriteModule(0);
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(Mapped("vxstore.so"));

    EXPECT_EQ(Load(VXSTORE_ID), 0u);
    EXPECT_TRUE(Mapped("vxstore.so"));
    EXPECT_EQ(Module(VXSTORE_ID)->m_RunState, DP::CEcb::RUNNING);
    EXPECT_EQ(m_pDispatcher->m_uDLLs, 1u);
}

TEST_F(VxStoreModuleTest, AutoStartSessionLastsUntilTheServiceStops) {
    WriteModule(1);
    ASSERT_EQ(Start(), 1u);
    DP::CEcb* module = Module(VXSTORE_ID);
    EXPECT_EQ(module->m_RunState, DP::CEcb::RUNNING);
    ASSERT_NE(module->m_pScb, nullptr);

    // The session thread is on its way into the module's Run, which may only come back once the
    // stop has told the session: a Run that returned by itself would end the server session and
    // leave the module idle. The dispatcher's trace (all its points are on) gives the order.
    ASSERT_TRUE(WaitForTraceLine("Session-Thread of module vxstore")) << m_Ring.All();
    m_pDispatcher->PollExtension();
    EXPECT_NE(module->m_pScb, nullptr);
    EXPECT_EQ(module->m_nSessions.Count(), 1u);

    Stop();
    EXPECT_FALSE(Mapped("vxstore.so"));
    const std::vector<std::string> lines = m_Ring.Lines();
    const auto line = [&lines](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&text](const std::string& l) {
            return l.find(text) != std::string::npos;
        });
    };
    const auto stopped = line("All sessions must die");
    const auto returned = line("After Run() of Module vxstore");
    ASSERT_NE(stopped, lines.end()) << m_Ring.All();
    ASSERT_NE(returned, lines.end()) << m_Ring.All();
    EXPECT_LT(stopped - lines.begin(), returned - lines.begin()) << m_Ring.All();
}

TEST_F(VxStoreModuleTest, DatabaseOfTheLoadedModuleLiesInTheProgramFolder) {
    WriteModule(1);
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(fs::exists(m_Root / "vxstore.db"));

    std::shared_ptr<DatabaseORM::storage_t> storage = DatabaseOfLoadedModule();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(fs::exists(m_Root / "vxstore.db"));
    EXPECT_FALSE(fs::exists(m_Root / "bin" / "vxstore.db"));
    storage.reset();
    Stop();
}

} // namespace
} // namespace DpTests
