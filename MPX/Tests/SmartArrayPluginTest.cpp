// The core with the Microsemi plugin on simulated controllers: the plugin is installed in bin/,
// and the controller simulator takes the kernel's place behind the plugin's own copy of the
// controller library (the test loads the plugin first and hands its library the simulator, then
// the core loads the same plugin). The tests look at what the core holds, the events it logs and
// the rows in the database.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxLoggers.h"
#include "PluginTestSupport.h"
#include "SmartArraySimulator.h"
#include "Storage.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;
using namespace SmartArrayPluginTest;
using namespace std::chrono_literals;
using StorageCore::Platform::IDeviceTransport;

constexpr std::uint32_t SMARTARRAY_MODULE = 315;
// What a pass of the worker and the core's merge may take on a loaded machine.
constexpr auto PASS_ALLOWANCE = 30s;
const std::string SMARTARRAY_PLUGIN = "[Libraries]\nLibrary=plgsmartarray\n";

template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<PI::CObject> CoreObjects() {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    return gEcb.m_CurrentObjects.Copy();
}

std::size_t Count(const std::vector<PI::CObject>& objects, std::int32_t type) {
    return static_cast<std::size_t>(
        std::count_if(objects.begin(), objects.end(), [type](const PI::CObject& object) {
            return PI::ModuleOfObject(object.GetID()) == SMARTARRAY_MODULE &&
                   object.GetType() == type;
        }));
}

using SetTransport_t = std::shared_ptr<IDeviceTransport>(std::shared_ptr<IDeviceTransport>);

class SmartArrayCore : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgsmartarray.so", Bin() / "plgsmartarray.so",
                      fs::copy_options::overwrite_existing);
        WriteText(Bin() / "plgsmartarray.ini", "[Settings]\nPollInterval=2\n");
        auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        // The plugin's library answers through the simulator from its first command on.
        m_Plugin = dlopen((Bin() / "plgsmartarray.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Plugin, nullptr) << dlerror();
        m_SetTransport = reinterpret_cast<SetTransport_t*>(
            dlsym(m_Plugin, "_ZN11StorageCore8Platform18SetDeviceTransportESt10shared_ptrINS0_"
                            "16IDeviceTransportEE"));
        ASSERT_NE(m_SetTransport, nullptr);
        m_SetTransport(std::shared_ptr<IDeviceTransport>(&m_Sim, [](IDeviceTransport*) {}));
    }

    void TearDown() override {
        StopCore();
        if (m_Plugin != nullptr) {
            if (m_SetTransport != nullptr) {
                m_SetTransport(nullptr);
            }
            dlclose(m_Plugin);
        }
    }

    void StartCore() {
        ASSERT_EQ(InitCore(SMARTARRAY_PLUGIN), 1u);
        m_Events.emplace();
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        ASSERT_TRUE(Within(60s, [] { return gEcb.m_Status == MPX::STATUS_OPERATIONAL; }));
    }

    void StopCore() {
        m_Events.reset();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
            EXPECT_EQ(m_Result, 133u);
        }
    }

    std::string Sql(const std::string& query) {
        std::string text;
        for (const std::string& cell : getDatabasePointer()->dao->query(query)) {
            text += cell + "\n";
        }
        return text;
    }

    SmartArrayTest::CSmartArraySimulator m_Sim;
    void* m_Plugin = nullptr;
    SetTransport_t* m_SetTransport = nullptr;
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

TEST_F(SmartArrayCore, TwoControllersWithAnEnclosureAppearWithTheirRowsAndAStatusChangeIsLogged) {
    m_Sim.Load(Machine({ControllerJson(FIRST), ControllerJson(SECOND)}));
    StartCore();
    ASSERT_TRUE(Within(PASS_ALLOWANCE, [] {
        const std::vector<PI::CObject> objects = CoreObjects();
        return Count(objects, PI::OBJ_SAS_ADAPTER) == 2 && Count(objects, PI::OBJ_ENCLOSURE) == 1 &&
               Count(objects, PI::OBJ_PHYSICAL_DRIVE) == 12 &&
               Count(objects, PI::OBJ_LOGICAL_DRIVE) == 3;
    }));
    EXPECT_EQ(Count(CoreObjects(), PI::OBJ_PLUGIN), 1u);
    EXPECT_EQ(Sql("SELECT NAME FROM Plugin;"), "Veltrane-Plugin\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Adapter WHERE CONTROLLER_FAMILY = 'MSCC';"), "2\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk;"), "12\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "3\n");
    EXPECT_EQ(Sql("SELECT STARUS FROM LogicalDrive WHERE LOGICAL_DRIVE_NUMBER = 1;"),
              "OPERATIONAL\n");

    // Logical drive 1 of the first controller becomes degraded, which the controller reports in
    // its event log.
    ControllerState first = ControllerStateOf(FIRST);
    first.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 1).U8(0, 3);
    first.Set("events", R"([{"class": 5, "subclass": 0, "detail": 0,
        "message": "State change, logical drive=2 new state=3"}])");
    m_Sim.Load(Machine({ControllerJson(FIRST, first), ControllerJson(SECOND)}));
    ASSERT_TRUE(Within(PASS_ALLOWANCE, [this] {
        return m_Events->Find(PI::EVT_LD_STATE_CHANGE_OP_TO_DEG).has_value();
    }));
    const std::optional<PI::CEvent> change = m_Events->Find(PI::EVT_LD_STATE_CHANGE_OP_TO_DEG);
    const std::vector<PI::CEvent> events = m_Events->Events();
    EXPECT_EQ(change->GetSeverity(), 3);
    EXPECT_FALSE(change->GetPlaceHolder1().empty());
    EXPECT_EQ(PI::ModuleOfObject(change->GetID()), SMARTARRAY_MODULE);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const PI::CEvent& event) {
        return event.GetMessageA() == PI::EVT_MICROSEMI_LOGICAL_DEVICE_STATE_CHANGED &&
               event.GetPlaceHolder2() == "2" && event.GetPlaceHolder3() == "3";
    }));
    ASSERT_TRUE(Within(PASS_ALLOWANCE, [this] {
        return Sql("SELECT COUNT(*) FROM LogicalDrive WHERE STARUS = 'DEGRADED';") == "1\n";
    }));
    StopCore();
}

// A stop that leaves the worker inside a controller command leaves the plugin object alive; the
// library that holds the worker's code must then stay mapped when its last loader unloads it, as
// the core does right after releaseIf, so that the worker can come back from the command.
TEST_F(SmartArrayCore, AnAbandonedWorkerKeepsItsLibraryLoaded) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    auto* createIf = reinterpret_cast<createIf_t*>(dlsym(m_Plugin, "createIf"));
    auto* releaseIf = reinterpret_cast<releaseIf_t*>(dlsym(m_Plugin, "releaseIf"));
    auto* setStopTimeout = reinterpret_cast<void (*)(IPLUGINAPI*, unsigned)>(
        dlsym(m_Plugin, "plgsmartarraySetStopTimeout"));
    ASSERT_NE(createIf, nullptr);
    ASSERT_NE(releaseIf, nullptr);
    ASSERT_NE(setStopTimeout, nullptr);
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
    setStopTimeout(api, 50);
    std::vector<PI::CAdapterID> ids;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &ids), PI::ERR_SUCCESS);
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &ids), PI::ERR_SUCCESS);

    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    m_Sim.OnBmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, [&](SmartArrayTest::BmicCall&) {
        std::unique_lock held(lock);
        inside = true;
        changed.notify_all();
        changed.wait(held, [&] { return release; });
        return false;
    });
    // A controller event makes the worker rescan, into the held command.
    ControllerState state = ControllerStateOf(FIRST);
    state.Set("events", R"([{"class": 1, "subclass": 0, "detail": 1,
        "message": "Hot-plug drive inserted, Port=1I Box=1 Bay=3"}])");
    m_Sim.Load(Machine({ControllerJson(FIRST, state)}));
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, PASS_ALLOWANCE, [&] { return inside; }));
    }
    // The worker stays inside the command past both bounds of the stop: releaseIf leaves the
    // object as it is.
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    IPLUGINAPI* kept = api;
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);
    // The test's reference is the library's last one, as the core's is when it unloads a plugin.
    const std::string path = (Bin() / "plgsmartarray.so").string();
    dlclose(m_Plugin);
    m_Plugin = nullptr;
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "the library was unloaded under its worker";

    {
        const std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();
    if (still != nullptr) {
        // The worker ends once its command returns; a second stop joins it and releases what
        // the first kept, and the object can go.
        setStopTimeout(kept, 25000);
        EXPECT_EQ(kept->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        delete kept;
        m_SetTransport(nullptr);
        m_SetTransport = nullptr;
        dlclose(still);
    }
}

} // namespace
} // namespace CoreTests
