// The core with the PCIe SSD plugin on the SSD data-centre tool's stand-in: the plugin and the tool
// (bin/isdct) are installed in bin/ with the tool's state file beside them (bin/isdct.json), the
// drives' PCI functions sit on the bus of a fixture tree, and the plugin makes a full scan every
// two seconds. The tests look at what the core holds, the events it logs and the rows in the
// database.
#include "CoreTestSupport.h"

#include "DcssdSimulator.h"
#include "FixtureTree.h"
#include "MPX.h"
#include "MpxLoggers.h"
#include "Scb.h"
#include "Storage.h"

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
using namespace DcssdTest;
using namespace std::chrono_literals;

constexpr std::uint32_t DCSSD_MODULE = 309;
// What a few full scans (each runs the tool nine times for two drives) and the core's merge may
// take on a loaded machine.
constexpr auto CYCLE_ALLOWANCE = 30s;
const std::string DCSSD_PLUGIN = "[Libraries]\nLibrary=plgdcssd\n";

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
        if (PI::ModuleOfObject(object.GetID()) == DCSSD_MODULE && object.GetType() == type) {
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

// The drives' PCI functions on the bus, for the whole program: the system services read the
// controller list once per process.
class DrivesOnTheBus : public ::testing::Environment {
public:
    void SetUp() override {
        tree.emplace();
        tree->PciDevice("0000:5e:00.0", "0x010802", "0x8086", "0x0953")
            .PciDevice("0000:5f:00.0", "0x010802", "0x8086", "0x0953")
            .PciDevice("0000:60:00.0", "0x010802", "0x8086", "0x0953");
        tree->Install();
    }
    void TearDown() override { tree.reset(); }

private:
    std::optional<CFixtureTree> tree;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DrivesOnTheBus);

class DcssdCore : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgdcssd.so", Bin() / "plgdcssd.so",
                      fs::copy_options::overwrite_existing);
        CDcssdSimulator::InstallTool(Bin().string());
        WriteText(Bin() / "plgdcssd.ini", "[Settings]\nPollInterval=2\n");
        WriteText(Bin() / "CustomOpts.ini", "[Options]\nDuvuzPCIeTopologyRefreshRate=0\n");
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
        ASSERT_EQ(InitCore(DCSSD_PLUGIN), 1u);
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

    std::size_t Logged(std::int32_t message) {
        return m_Events->Count(message);
    }

    // The tool's state file beside it, where the tool looks without ISDCT_STATE.
    CDcssdSimulator simulator{(Bin() / "isdct.json").string()};
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

TEST_F(DcssdCore, CoreShowsTheDrivesAndTheEventsOfTheirComingWhileAFailingToolChangesNothing) {
    ::unsetenv("ISDCT_STATE");
    simulator.Write({Drive(0), Drive(1)});
    StartCore();
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [] {
        const std::vector<PI::CObject> objects = CoreObjects();
        return OfType(objects, PI::OBJ_PCIE_ADAPTER).size() == 2 &&
               OfType(objects, PI::OBJ_PHYSICAL_DRIVE).size() == 2;
    }));
    {
        const std::vector<PI::CObject> objects = CoreObjects();
        const PI::CObject& plugin = *OfType(objects, PI::OBJ_PLUGIN).at(0);
        const PI::CObject& adapter = *OfType(objects, PI::OBJ_PCIE_ADAPTER).at(0);
        const PI::CObject& drive = *OfType(objects, PI::OBJ_PHYSICAL_DRIVE).at(0);
        EXPECT_EQ(Text(plugin, PI::PROP_NAME), "DuvuzSSD-Plugin");
        EXPECT_EQ(Text(plugin, PI::PROP_VENDOR_API_VERSION), "3.0.7.400");
        EXPECT_EQ(adapter.GetChildren(), std::vector<std::uint64_t>{drive.GetID()});
        EXPECT_EQ(Text(adapter, PI::PROP_UNIQUE_ID), "PCIeSSD:Serial=CVFT0000");
        EXPECT_EQ(Text(drive, PI::PROP_NAME), "Duvuz SSD DC P3700: SSDPEDMD800G4");
        const std::vector<std::string> numbers = AdapterNumbersAndRows(objects, DCSSD_MODULE);
        EXPECT_EQ(numbers.size(), 2u);
        for (const std::string& line : numbers) {
            EXPECT_EQ(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1)) << line;
        }
    }
    EXPECT_EQ(Sql("SELECT NAME FROM Plugin;"), "DuvuzSSD-Plugin\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk ORDER BY 1;"),
              "CVFT0000 AVAILABLE\nCVFT0001 AVAILABLE\n");

    // A third drive comes: the core logs its coming.
    simulator.Write({Drive(0), Drive(1), Drive(2)});
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [this] { return Logged(PI::EVT_CTRL_PNPADD) == 1; }));
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [] {
        const std::vector<PI::CObject> objects = CoreObjects();
        return OfType(objects, PI::OBJ_PCIE_ADAPTER).size() == 3;
    }));

    // The tool prints garbage for a while: the drives stay, and nothing is logged of them.
    const std::size_t runs = simulator.Runs().size();
    simulator.SetOutput("show -all -o json -intelssd", "{} garbage");
    ASSERT_TRUE(Within(CYCLE_ALLOWANCE, [&] { return simulator.Runs().size() >= runs + 3; }));
    EXPECT_EQ(Logged(PI::EVT_CTRL_PNPREMOVE), 0u);
    const std::vector<PI::CObject> objects = CoreObjects();
    EXPECT_EQ(OfType(objects, PI::OBJ_PCIE_ADAPTER).size(), 3u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Adapter;"), "3\n");

    StopCore();
    EXPECT_FALSE(Mapped("plgdcssd.so"));
}

} // namespace
} // namespace CoreTests
