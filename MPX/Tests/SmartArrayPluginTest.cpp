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
#include <cstdlib>
#include <memory>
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
    return gEcb.m_CurrentObjects;
}

std::size_t Count(const std::vector<PI::CObject>& objects, std::int32_t type) {
    return static_cast<std::size_t>(
        std::count_if(objects.begin(), objects.end(), [type](const PI::CObject& object) {
            return PI::ModuleOfObject(object.GetID()) == SMARTARRAY_MODULE &&
                   object.GetType() == type;
        }));
}

std::vector<PI::CEvent> FileEvents() {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_FileEventsLock.Enter(sg);
    return gEcb.m_FileEvents;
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
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        ASSERT_TRUE(Within(60s, [] { return gEcb.m_Status == MPX::STATUS_OPERATIONAL; }));
    }

    void StopCore() {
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
    ASSERT_TRUE(Within(PASS_ALLOWANCE, [] {
        const std::vector<PI::CEvent> events = FileEvents();
        return std::any_of(events.begin(), events.end(), [](const PI::CEvent& event) {
            return event.GetMessageA() == PI::EVT_LD_STATE_CHANGE_OP_TO_DEG;
        });
    }));
    const std::vector<PI::CEvent> events = FileEvents();
    const auto change = std::find_if(events.begin(), events.end(), [](const PI::CEvent& event) {
        return event.GetMessageA() == PI::EVT_LD_STATE_CHANGE_OP_TO_DEG;
    });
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

} // namespace
} // namespace CoreTests
