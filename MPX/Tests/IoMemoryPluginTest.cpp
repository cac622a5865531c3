// The core with the Fusion-io plugin on a simulated ioMemory device: the plugin is installed in
// bin/, the VSL library's stand-in is found by its soname (the tests' loader path) and reads the
// devices' state file in bin/ (bin/vsl_abstraction.json), the device sits on the PCI bus of a
// fixture tree, and the plugin wakes every two thirds of a second. The tests look at what the core
// holds, the events it logs, the rows in the database, and what the library was asked to do.
#include "CoreTestSupport.h"

#include "FixtureTree.h"
#include "IoMemorySimulator.h"
#include "MPX.h"
#include "MpxLoggers.h"
#include "Scb.h"
#include "Storage.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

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
using namespace IoMemoryTest;
using namespace std::chrono_literals;

constexpr std::uint32_t IOMEM_MODULE = 304;
// What a quick check, a cycle and the core's merge may take on a loaded machine.
constexpr auto CYCLE_ALLOWANCE = 10s;
const std::string IOMEM_PLUGIN = "[Libraries]\nLibrary=plgiomem\n";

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

std::vector<const PI::CObject*> OfType(const std::vector<PI::CObject>& objects, std::int32_t type) {
    std::vector<const PI::CObject*> found;
    for (const PI::CObject& object : objects) {
        if (PI::ModuleOfObject(object.GetID()) == IOMEM_MODULE && object.GetType() == type) {
            found.push_back(&object);
        }
    }
    return found;
}
std::vector<const PI::CObject*> OfType(std::vector<PI::CObject>&& objects,
                                       std::int32_t type) = delete;

std::string Text(const PI::CObject& object, std::int32_t property) {
    std::string text;
    if (const PI::CProperty* found = object.FindProperty(property)) {
        found->GetValue(text);
    }
    return text;
}

// The device on the PCI bus, for the whole program: the system services read the controller list
// once per process.
class IoMemoryDeviceOnTheBus : public ::testing::Environment {
public:
    void SetUp() override {
        tree.emplace();
        tree->PciDevice("0000:05:00.0", "0x018000", "0x1aed", "0x1005");
        tree->Install();
    }
    void TearDown() override { tree.reset(); }

private:
    std::optional<CFixtureTree> tree;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new IoMemoryDeviceOnTheBus);

class IoMemoryCore : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgiomem.so", Bin() / "plgiomem.so",
                      fs::copy_options::overwrite_existing);
        // The library's stand-in reads the tests' state file; no thread of a core runs yet.
        simulator.Install();
        WriteText(Bin() / "plgiomem.ini", "[Settings]\nPollInterval=2\n");
        auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
    }

    void TearDown() override {
        StopCore();
        boost::system::error_code ignored;
        fs::remove(simulator.StateFile().string(), ignored);
    }

    void StartCore() {
        ASSERT_EQ(InitCore(IOMEM_PLUGIN), 1u);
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

    CIoMemorySimulator simulator{(Bin() / "vsl_abstraction.json").string()};
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

// The driver is still starting when the core loads the plugin: the plugin asks the library again
// each second, and the device appears once it is ready.
TEST_F(IoMemoryCore, CoreShowsTheDeviceOnceTheLibraryIsReadyAndStopsThePluginCleanly) {
    SimMachine machine;
    machine.notReady = 3;
    machine.devices = {IoDrive(0)};
    simulator.Write(machine);
    StartCore();
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        ASSERT_EQ(gEcb.m_PluginCount, 1u);
    }
    EXPECT_EQ(simulator.InitCalls(), 4u);
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [] {
        const std::vector<PI::CObject> objects = CoreObjects();
        return OfType(objects, PI::OBJ_PCIE_ADAPTER).size() == 1 &&
               OfType(objects, PI::OBJ_PHYSICAL_DRIVE).size() == 1;
    }));
    const std::vector<PI::CObject> objects = CoreObjects();
    const PI::CObject& plugin = *OfType(objects, PI::OBJ_PLUGIN).at(0);
    const PI::CObject& adapter = *OfType(objects, PI::OBJ_PCIE_ADAPTER).at(0);
    const PI::CObject& drive = *OfType(objects, PI::OBJ_PHYSICAL_DRIVE).at(0);
    EXPECT_EQ(Text(plugin, PI::PROP_NAME), "SanDisk-Plugin");
    EXPECT_EQ(plugin.GetChildren(), std::vector<std::uint64_t>{adapter.GetID()});
    EXPECT_EQ(adapter.GetChildren(), std::vector<std::uint64_t>{drive.GetID()});
    EXPECT_EQ(Text(adapter, PI::PROP_UNIQUE_ID), "IoMemory:Serial=SN0");
    // Named with the number the core gave it.
    EXPECT_EQ(Text(adapter, PI::PROP_NAME).rfind("SanDisk ioDrive2 (", 0), 0u)
        << Text(adapter, PI::PROP_NAME);
    EXPECT_EQ(Text(drive, PI::PROP_NAME), "ioDrive2 1.2TB (0)");
    EXPECT_EQ(Sql("SELECT NAME FROM Plugin;"), "SanDisk-Plugin\n");
    EXPECT_EQ(Sql("SELECT NAME FROM Adapter;"), Text(adapter, PI::PROP_NAME) + "\n");
    EXPECT_EQ(AdapterNumbersAndRows(objects, IOMEM_MODULE), std::vector<std::string>{"0 0"});
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || UNIQUE_ID FROM Adapter;"),
              "SN0 OK IoMemory:Serial=SN0\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk;"), "SN0 AVAILABLE\n");

    StopCore();
    EXPECT_FALSE(Mapped("plgiomem.so"));
    EXPECT_EQ(simulator.CallsWhileClosed(), 0u);
}

// An attach asked through the core runs on the plugin's thread; the device's new state shows at
// the plugin's next quick check, and the core logs its event.
TEST_F(IoMemoryCore, AttachAskedThroughTheCoreShowsItsStateAndEvent) {
    SimMachine machine;
    machine.devices = {IoDrive(0)};
    machine.devices[0].values["iom_state"] = std::uint64_t{0};
    simulator.Write(machine);
    StartCore();
    MPX::IMPX* instance = nullptr;
    ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
    const MPX::CInstanceHolder client(instance);
    client->Initialize({"REST", 311, true});
    PI::COperation writeAccess;
    writeAccess.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), writeAccess), PI::ERR_SUCCESS);
    std::vector<PI::CObject> objects;
    ASSERT_EQ(client->GetTopology(objects, 0), PI::ERR_SUCCESS);
    const auto adapters = OfType(objects, PI::OBJ_PCIE_ADAPTER);
    ASSERT_EQ(adapters.size(), 1u);
    const std::uint64_t adapter = adapters[0]->GetID();

    PI::COperation attach;
    attach.SetID(PI::OP_ATTACH);
    ASSERT_EQ(client->CheckOperation(adapter, attach), PI::ERR_SUCCESS);
    ASSERT_EQ(client->ExecuteOperation(adapter, attach), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE,
                       [this] { return m_Events->Find(PI::EVT_CTRL_ATTACHED).has_value(); }));
    const std::optional<PI::CEvent> attached = m_Events->Find(PI::EVT_CTRL_ATTACHED);
    EXPECT_EQ(attached->GetID(), adapter);
    EXPECT_EQ(attached->GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_NE(MPX::EventDescription(*attached).find("Attached"), std::string::npos)
        << MPX::EventDescription(*attached);
    EXPECT_EQ(Sql("SELECT STATUS FROM Adapter;"), "OK\n");
    const rapidjson::Document state = simulator.Read();
    EXPECT_STREQ(state["devices"][0]["requests"][1]["call"].GetString(), "attach");
}

} // namespace
} // namespace CoreTests
