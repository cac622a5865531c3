// The core with the VROC plugin on a simulated VROC machine: the plugin and a copy of the VROC
// tool's stand-in of version 7.5 are installed in bin/ with the tool's state file beside them
// (bin/DuvuzVROCCLI.json), the VROC drivers are loaded and the SATA RAID controller sits on the PCI
// bus of a fixture tree, and the plugin scans every two seconds. The tests look at what the core
// holds, the events it logs, the rows in the database and the commands the tool was given.
#include "CoreTestSupport.h"

#include "FixtureTree.h"
#include "MPX.h"
#include "MpxLoggers.h"
#include "Scb.h"
#include "Storage.h"
#include "VrocSimulator.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;
using namespace VrocTest;
using namespace std::chrono_literals;

constexpr std::uint32_t VROC_MODULE = 314;
// What a cycle of the plugin (three runs of the tool) and the core's merge may take on a loaded
// machine.
constexpr auto CYCLE_ALLOWANCE = 30s;
const std::string VROC_PLUGIN = "[Libraries]\nLibrary=plgcpuraid\n";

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
            return PI::ModuleOfObject(object.GetID()) == VROC_MODULE && object.GetType() == type;
        }));
}

// The drivers and the controller, for the whole program: the system services read the controller
// list once per process.
class VrocMachine : public ::testing::Environment {
public:
    void SetUp() override {
        tree.emplace();
        tree->PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
        tree->Install();
    }
    void TearDown() override { tree.reset(); }

private:
    std::optional<CFixtureTree> tree;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new VrocMachine);

class VrocCore : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgcpuraid.so", Bin() / "plgcpuraid.so",
                      fs::copy_options::overwrite_existing);
        WriteText(Bin() / "plgcpuraid.ini", "[Settings]\nPollInterval=2\n");
        simulator.InstallTool("7.5");
        auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
    }

    void TearDown() override {
        StopCore();
    }

    void StartCore() {
        ASSERT_EQ(InitCore(VROC_PLUGIN), 1u);
        m_Events.emplace();
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        ASSERT_TRUE(Within(30s, [] { return gEcb.m_Status == MPX::STATUS_OPERATIONAL; }));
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

    bool Logged(std::int32_t message) {
        return m_Events->Find(message).has_value();
    }

    CVrocSimulator simulator{(Bin()).string()};
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

TEST_F(VrocCore, CoreShowsTheVrocMachineFollowsItsChangesAndRunsItsOperations) {
    simulator.Write({MirroredController(true)});
    StartCore();
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [] {
        const std::vector<PI::CObject> objects = CoreObjects();
        return Count(objects, PI::OBJ_SATA_ADAPTER) == 1 &&
               Count(objects, PI::OBJ_PHYSICAL_DRIVE) == 3 &&
               Count(objects, PI::OBJ_LOGICAL_DRIVE) == 1 && Count(objects, PI::OBJ_ARRAY) == 1;
    }));
    EXPECT_EQ(Sql("SELECT NAME FROM Plugin;"), "VROC-Plugin\n");
    EXPECT_EQ(AdapterNumbersAndRows(CoreObjects(), VROC_MODULE), std::vector<std::string>{"0 0"});
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"), "S1\nS2\nS3\n");

    // A disk taken out: the core logs its event and the rows follow.
    simulator.Write({MirroredController(false)});
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [this] { return Logged(PI::EVT_PNPREMOVE); }));
    ASSERT_TRUE(
        Within(CYCLE_ALLOWANCE, [] { return Count(CoreObjects(), PI::OBJ_PHYSICAL_DRIVE) == 2; }));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"), "S1\nS2\n");

    // A volume deleted through the core: one command of the tool, and the volume goes.
    {
        MPX::IMPX* instance = nullptr;
        ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        const MPX::CInstanceHolder client(instance);
        client->Initialize({"REST", 311, true});
        PI::COperation writeAccess;
        writeAccess.SetID(PI::OP_GET_WRITE_ACCESS);
        ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), writeAccess), PI::ERR_SUCCESS);
        std::vector<PI::CObject> objects;
        ASSERT_EQ(client->GetTopology(objects, 0), PI::ERR_SUCCESS);
        const auto volume = std::find_if(objects.begin(), objects.end(), [](const PI::CObject& o) {
            return PI::ModuleOfObject(o.GetID()) == VROC_MODULE &&
                   o.GetType() == PI::OBJ_LOGICAL_DRIVE;
        });
        ASSERT_NE(volume, objects.end());
        PI::COperation remove;
        remove.SetID(PI::OP_DELETE);
        ASSERT_EQ(client->ExecuteOperation(volume->GetID(), remove), PI::ERR_SUCCESS);
        EXPECT_EQ(simulator.Commands(),
                  (std::vector<std::vector<std::string>>{{"-M", "-D", "Volume_0000"}}));
        ASSERT_TRUE(
            Within(CYCLE_ALLOWANCE, [this] { return Logged(PI::EVT_LOGICALDRIVE_DELETED); }));
        ASSERT_TRUE(Within(CYCLE_ALLOWANCE,
                           [] { return Count(CoreObjects(), PI::OBJ_LOGICAL_DRIVE) == 0; }));
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "0\n");
    }

    StopCore();
    EXPECT_FALSE(Mapped("plgcpuraid.so"));
}

// Two optical drives that report no serial number, as the core shows them: the one taken out is
// the one the log names, and the other keeps its object.
TEST_F(VrocCore, ADeviceWithoutASerialNumberTakenOutIsTheOneLoggedAndTheOtherKeepsItsObject) {
    SimController controller = MirroredController(true);
    for (const char* id : {"0-4-0-0", "0-5-0-0"}) {
        SimDisk cdrom;
        cdrom.id = id;
        cdrom.type = "ATAPI";
        cdrom.diskType = "";
        cdrom.usage = "";
        cdrom.serial = "";
        cdrom.model = "HL-DT-ST DVD";
        controller.disks.push_back(cdrom);
    }
    simulator.Write({controller});
    StartCore();
    const auto cdroms = [] {
        std::vector<PI::CObject> found;
        for (const PI::CObject& object : CoreObjects()) {
            if (PI::ModuleOfObject(object.GetID()) == VROC_MODULE &&
                object.GetType() == PI::OBJ_CDROM) {
                found.push_back(object);
            }
        }
        return found;
    };
    const auto named = [](const PI::CObject& object) {
        std::string name;
        if (const PI::CProperty* property = object.FindProperty(PI::PROP_NAME)) {
            property->GetValue(name);
        }
        return name;
    };
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [&] { return cdroms().size() == 2; }));
    std::uint64_t second = 0;
    for (const PI::CObject& object : cdroms()) {
        if (named(object) == "DVD (0-5-0-0)") {
            second = object.GetID();
        }
    }
    ASSERT_NE(second, 0u);

    controller.disks.erase(controller.disks.begin() + 3);
    simulator.Write({controller});
    ASSERT_TRUE(
        Within(CYCLE_ALLOWANCE, [&] { return Logged(PI::EVT_PNPREMOVE) && cdroms().size() == 1; }));
    std::vector<std::string> removed;
    for (const PI::CEvent& event : m_Events->Events()) {
        if (event.GetMessageA() == PI::EVT_PNPREMOVE) {
            removed.push_back(event.GetSource());
        }
    }
    EXPECT_EQ(removed, std::vector<std::string>{"DVD (0-4-0-0)"});
    EXPECT_EQ(cdroms()[0].GetID(), second);
    EXPECT_EQ(named(cdroms()[0]), "DVD (0-5-0-0)");
}

} // namespace
} // namespace CoreTests
