// The core with the Marvell plugin on a simulated Marvell controller: the plugin is installed in
// bin/, the library's stand-in is found by its soname (the tests' loader path) and reads the
// machine's state file in bin/ (bin/mv_api.json), the controller sits on the PCI bus of a fixture
// tree, and the plugin scans every two seconds. The tests look at what the core holds, the events
// it logs, the rows in the database, and what the library was asked to do.
#include "CoreTestSupport.h"

#include "FixtureTree.h"
#include "MPX.h"
#include "MarvellSimulator.h"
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
using namespace MarvellTest;
using namespace std::chrono_literals;

constexpr std::uint32_t MARVELL_MODULE = 316;
constexpr auto POLL_INTERVAL = 2s;
// What a worker cycle and the core's merge may take beyond the poll interval on a loaded machine.
constexpr auto CYCLE_ALLOWANCE = 2s;
const std::string MARVELL_PLUGIN = "[Libraries]\nLibrary=plgchipraid\n";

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
        if (PI::ModuleOfObject(object.GetID()) == MARVELL_MODULE && object.GetType() == type) {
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

// The machine's controller on the PCI bus, for the whole program: the system services read the
// controller list once per process.
class MarvellController : public ::testing::Environment {
public:
    void SetUp() override {
        tree.emplace();
        tree->PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
        tree->Install();
    }
    void TearDown() override { tree.reset(); }

private:
    std::optional<CFixtureTree> tree;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new MarvellController);

class MarvellCore : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgchipraid.so", Bin() / "plgchipraid.so",
                      fs::copy_options::overwrite_existing);
        // The library's stand-in reads the tests' state file; no thread of a core runs yet.
        simulator.Install();
        WriteText(Bin() / "plgchipraid.ini", "[Settings]\nPollInterval=2\n");
        auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        SimAdapter adapter = MirrorAdapter();
        SimDisk fourth = adapter.disks[2];
        fourth.id = 3;
        fourth.serial = "S3";
        adapter.disks.push_back(fourth);
        machine.adapters = {adapter};
        simulator.Write(machine);
    }

    void TearDown() override {
        StopCore();
        boost::system::error_code ignored;
        fs::remove(simulator.StateFile().string(), ignored);
    }

    void StartCore() {
        ASSERT_EQ(InitCore(MARVELL_PLUGIN), 1u);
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

    // Waits until the plugin has ended one more cycle and the core has merged it: the plugin
    // object's change count rises with every cycle.
    void AwaitCycle() {
        const auto count = [] {
            const std::vector<PI::CObject> objects = CoreObjects();
            const auto plugins = OfType(objects, PI::OBJ_PLUGIN);
            return plugins.empty() ? 0 : plugins[0]->GetChangeCount();
        };
        const std::uint64_t before = count();
        ASSERT_TRUE(Within(POLL_INTERVAL + CYCLE_ALLOWANCE, [&] { return count() > before; }));
    }

    std::string Sql(const std::string& query) {
        std::string text;
        for (const std::string& cell : getDatabasePointer()->dao->query(query)) {
            text += cell + "\n";
        }
        return text;
    }

    CMarvellSimulator simulator{(Bin() / "mv_api.json").string()};
    SimMachine machine;
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

TEST_F(MarvellCore, CoreShowsTheControllerWithItsDrivesAndRowsAndStopsThePluginCleanly) {
    StartCore();
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        ASSERT_EQ(gEcb.m_PluginCount, 1u);
    }
    AwaitCycle();
    const std::vector<PI::CObject> objects = CoreObjects();
    const auto plugins = OfType(objects, PI::OBJ_PLUGIN);
    const auto adapters = OfType(objects, PI::OBJ_SATA_ADAPTER);
    const auto disks = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    const auto drives = OfType(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_EQ(adapters.size(), 1u);
    ASSERT_EQ(disks.size(), 4u);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(Text(*plugins[0], PI::PROP_NAME), "Marvell-Plugin");
    EXPECT_EQ(plugins[0]->GetChildren(), std::vector<std::uint64_t>{adapters[0]->GetID()});
    EXPECT_EQ(Text(*adapters[0], PI::PROP_UNIQUE_ID), "PCI:Bus=6&Device=0&Function=0");
    EXPECT_EQ(Text(*adapters[0], PI::PROP_PRODUCT), "MIRAB KR200");
    EXPECT_EQ(adapters[0]->GetChildren().size(), 5u);
    EXPECT_EQ(Text(*drives[0], PI::PROP_NAME), "VD0");
    EXPECT_EQ(Text(*disks[3], PI::PROP_SERIAL_NUMBER), "S3");

    EXPECT_EQ(Sql("SELECT NAME FROM Plugin;"), "Marvell-Plugin\n");
    EXPECT_EQ(AdapterNumbersAndRows(objects, MARVELL_MODULE), std::vector<std::string>{"0 0"});
    EXPECT_EQ(Sql("SELECT PRODUCT || ' ' || STATUS || ' ' || UNIQUE_ID FROM Adapter;"),
              "MIRAB KR200 OK PCI:Bus=6&Device=0&Function=0\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk ORDER BY 1;"),
              "S0 OPERATIONAL\nS1 OPERATIONAL\nS2 AVAILABLE\nS3 AVAILABLE\n");
    EXPECT_EQ(Sql("SELECT NAME || ' ' || RAID_LEVEL || ' ' || STARUS FROM LogicalDrive;"),
              "VD0 RAID1 OPERATIONAL\n");
    const std::string associations = "SELECT LD_UNIQUE_ID || ' ' || PD_UNIQUE_ID || ' ' || ID "
                                     "FROM PDLDAssociationClass ORDER BY 1;";
    const std::string before = Sql(associations);
    EXPECT_EQ(
        before.substr(0, before.find('\n') + 1)
            .rfind("PCI:Bus=6&Device=0&Function=0&LDID=0 PCI:Bus=6&Device=0&Function=0&PDID=0 ", 0),
        0u);
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 2);
    // The same rows, ids and all, cycle after cycle.
    for (int cycle = 0; cycle < 3; ++cycle) {
        AwaitCycle();
    }
    EXPECT_EQ(Sql(associations), before);
    const std::vector<PI::CEvent> events = m_Events->Events();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const PI::CEvent& event) {
        return PI::ModuleOfObject(event.GetID()) == MARVELL_MODULE;
    }));

    StopCore();
    EXPECT_FALSE(Mapped("plgchipraid.so"));
    EXPECT_EQ(simulator.CallsWhileClosed(), 0u);
}

TEST_F(MarvellCore, MirrorCreatedThroughTheCoreReachesTheLibraryAsItsRequest) {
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
    const auto adapters = OfType(objects, PI::OBJ_SATA_ADAPTER);
    ASSERT_EQ(adapters.size(), 1u);
    const std::uint64_t adapter = adapters[0]->GetID();
    const auto disks = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    ASSERT_EQ(disks.size(), 4u);
    const std::uint64_t third = disks[2]->GetID();
    const std::uint64_t fourth = disks[3]->GetID();

    // The create dialogue of the core over the plugin's level and drives; the core reads the
    // layouts of the logical drives through their configuration operation.
    MPX::CREATE_INFORMATION request;
    request.adapterId = adapter;
    request.objects = &objects;
    ASSERT_EQ(client->GetRaidLevelInformation(request, false), PI::ERR_SUCCESS);
    ASSERT_EQ(request.levels.size(), 1u);
    EXPECT_EQ(request.levels[0].GetID(), PI::VAL_RAID1);
    request.levelIndex = 0;
    request.stripeSizeIndex = 0; // 32 KB
    ASSERT_EQ(client->UpdateCreateInformation(request), PI::ERR_SUCCESS);
    request.logicalDrive.GetContainers().emplace_back();
    for (std::uint64_t id : {third, fourth}) {
        const auto at = std::find_if(request.segments.begin(), request.segments.end(),
                                     [id](const PI::CDrive& s) { return s.GetID() == id; });
        ASSERT_NE(at, request.segments.end());
        ASSERT_EQ(client->CheckDriveSegment(request, at - request.segments.begin(), 0),
                  PI::ERR_SUCCESS);
        request.logicalDrive.GetContainers()[0].AddDrive(*at);
    }
    ASSERT_EQ(client->CheckDriveCounts(request), PI::ERR_SUCCESS);
    ASSERT_EQ(client->PrepareLogicalDriveInformation(request), PI::ERR_SUCCESS);
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    create.SetLogicalDrives({request.logicalDrive});
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("Backup"));
    create.SetProperties({name});
    ASSERT_EQ(client->ExecuteOperation(adapter, create), PI::ERR_SUCCESS);

    // The buffer the library received, decoded into its fields.
    const rapidjson::Document state = simulator.Read();
    const rapidjson::Value& sent = state["adapters"][0]["requests"][0];
    EXPECT_STREQ(sent["call"].GetString(), "MV_LD_Create");
    EXPECT_EQ(sent["raidLevel"].GetUint(), 1u);
    EXPECT_EQ(sent["diskCount"].GetUint(), 2u);
    EXPECT_EQ(sent["stripeKB"].GetUint(), 32u);
    EXPECT_EQ(sent["disks"][0].GetUint(), 2u);
    EXPECT_EQ(sent["disks"][1].GetUint(), 3u);
    EXPECT_STREQ(sent["name"].GetString(), "Backup");

    // The next cycle shows the new drive, its event and its rows.
    ASSERT_TRUE(Within(POLL_INTERVAL + CYCLE_ALLOWANCE, [this] {
        const std::vector<PI::CObject> now = CoreObjects();
        return OfType(now, PI::OBJ_LOGICAL_DRIVE).size() == 2 &&
               m_Events->Find(PI::EVT_LOGICALDRIVE_CREATED).has_value();
    }));
    const std::optional<PI::CEvent> created = m_Events->Find(PI::EVT_LOGICALDRIVE_CREATED);
    EXPECT_EQ(created->GetID(), adapter);
    EXPECT_EQ(created->GetPlaceHolder2(), "Backup");
    EXPECT_EQ(Sql("SELECT NAME || ' ' || STRIPE_SIZE FROM LogicalDrive ORDER BY 1;"),
              "Backup 32K\nVD0 64K\n");
    // Two drives on the controller: nothing tells which member disk is in which, so no disk is
    // associated with either.
    EXPECT_EQ(Sql("SELECT count(*) FROM PDLDAssociationClass;"), "0\n");
}

TEST_F(MarvellCore, ControllerEventRecordBecomesItsMappedEvent) {
    StartCore();
    AwaitCycle();
    simulator.Update([](rapidjson::Document& state) {
        auto& allocator = state.GetAllocator();
        rapidjson::Value event(rapidjson::kObjectType);
        event.AddMember("class", 1, allocator);
        event.AddMember("code", 36, allocator);
        event.AddMember("device", 0, allocator);
        event.AddMember("severity", 2, allocator);
        event.AddMember("sequence", 9, allocator);
        rapidjson::Value parameters(rapidjson::kArrayType);
        parameters.PushBack(50, allocator);
        event.AddMember("parameters", parameters, allocator);
        state["adapters"][0]["events"].PushBack(event, allocator);
    });
    ASSERT_TRUE(Within(POLL_INTERVAL + CYCLE_ALLOWANCE, [this] {
        return m_Events->Find(PI::EVT_MV_CODE_LD_FIX_PROGRESS).has_value();
    }));
    const std::optional<PI::CEvent> event = m_Events->Find(PI::EVT_MV_CODE_LD_FIX_PROGRESS);
    EXPECT_EQ(event->GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(event->GetPlaceHolder2(), "0");
    EXPECT_EQ(event->GetPlaceHolder3(), "50");
    EXPECT_NE(MPX::EventDescription(*event).find("50"), std::string::npos)
        << MPX::EventDescription(*event);
    // Taken once: the record is gone from the controller's log.
    EXPECT_EQ(simulator.Read()["adapters"][0]["events"].Size(), 0u);
}

TEST_F(MarvellCore, WithoutTheLibrarysStateTheCoreHostsNoMarvellPlugin) {
    boost::system::error_code ignored;
    fs::remove(simulator.StateFile().string(), ignored);
    StartCore();
    TLX::Threading::CSyncGuard sg;
    gEcb.m_PluginsLock.Enter(sg);
    EXPECT_EQ(gEcb.m_PluginCount, 0u);
    EXPECT_FALSE(Mapped("plgchipraid.so"));
}

} // namespace
} // namespace CoreTests
