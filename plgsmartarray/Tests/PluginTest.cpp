// The Microsemi plugin through the plugin contract, in-process, on simulated controllers: its
// settings, its tables, the translation of controller events, what it reports of two controllers
// with their drives and logical drives, the rows it writes, the events of status changes and
// how it stops. The poll interval is the longest there is, so that only the passes a test asks
// for run.
#include "plgsmartarray.h"
#include "plgsmartarrayEvents.h"
#include "plgsmartarrayTables.h"

#include "HardwarePluginFixture.h"
#include "PiConfigurationXml.h"
#include "PluginContract.h"
#include "PluginTestSupport.h"
#include "PropertyValueNameMap.h"
#include "SmartArraySimulator.h"
#include "Storage.h"
#include "TempFolder.h"
#include "TlxModule.h"
#include "storc_encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace {

using namespace std::chrono_literals;
using namespace StorageCoreTest;
using namespace SmartArrayPluginTest;
using NAMESPACE_plgsmartarray::IPLUGINAPI_IMPL;

// The program directory of the whole test program: bin/ holds the settings files, the object
// database lives beside it.
class CProgramFolder : public ::testing::Environment {
public:
    static std::filesystem::path Bin() { return root / "bin"; }
    void SetUp() override {
        folder = std::make_unique<VxTest::TempFolder>("plgsmartarray");
        root = folder->Path();
        std::filesystem::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root.string());
    }
    void TearDown() override { folder.reset(); }

private:
    static inline std::unique_ptr<VxTest::TempFolder> folder;
    static inline std::filesystem::path root;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CProgramFolder);

std::atomic<int> gWakeups{0};
int CountWakeup(IPLUGINAPI*) {
    ++gWakeups;
    return 0;
}
int InvokeNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

template <class Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

class Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        const auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::filesystem::remove(CProgramFolder::Bin() / "plgsmartarray.ini");
        std::filesystem::remove(CProgramFolder::Bin() / "CustomOpts.ini");
        WriteFile(CProgramFolder::Bin() / "plgsmartarray.ini", "[Settings]\nPollInterval=255\n");
    }
    void TearDown() override {
        Release();
    }

    IPLUGINAPI_IMPL& Create() {
        EXPECT_EQ(createIf(&m_Api), PI::ERR_SUCCESS);
        m_Api->m_NotifyFunction = &CountWakeup;
        m_Api->m_NotifyInvoker = &InvokeNotify;
        return *static_cast<IPLUGINAPI_IMPL*>(m_Api);
    }
    PI::_ERROR_CODE Start() {
        Create();
        const PI::_ERROR_CODE result = m_Api->Execute(PI::INITIALIZE, 0, &m_AdapterIDs);
        if (result == PI::ERR_SUCCESS) {
            EXPECT_EQ(m_Api->Execute(PI::SET_ADAPTER_IDS, 0, &m_AdapterIDs), PI::ERR_SUCCESS);
        }
        return result;
    }
    void Release() {
        if (m_Api != nullptr) {
            m_Api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&m_Api);
        }
    }
    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(m_Api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }
    std::vector<PI::CEvent> Events() {
        PI::COperation operation;
        operation.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, PluginID(), &operation), PI::ERR_SUCCESS);
        return operation.GetEvents();
    }
    static std::uint64_t PluginID() {
        return PI::MakeObjectID(315, 0);
    }

    SmartArrayTest::CSmartArraySimulator m_Sim;
    IPLUGINAPI* m_Api = nullptr;
    std::vector<PI::CAdapterID> m_AdapterIDs;
};

std::vector<const PI::CObject*> OfType(const std::vector<PI::CObject>& objects, std::int32_t type) {
    std::vector<const PI::CObject*> found;
    for (const PI::CObject& object : objects) {
        if (object.GetType() == type) {
            found.push_back(&object);
        }
    }
    return found;
}

std::string Text(const PI::CObject& object, std::int32_t id) {
    std::string text;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(text);
    }
    return text;
}

int Choice(const PI::CObject& object, std::int32_t id) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

// ---- settings and tables -----------------------------------------------------------------

TEST(Settings, ReportTimesReadAsHourAndMinute) {
    using NAMESPACE_plgsmartarray::CReportTime;
    using NAMESPACE_plgsmartarray::ReadReportTime;
    const struct {
        const char* text;
        std::uint32_t defaultHour;
        CReportTime expected;
    } cases[] = {
        {nullptr, 11, {11, 0}}, {"7:30", 11, {7, 30}}, {"25:70", 11, {23, 59}},
        {"x:15", 11, {11, 15}}, {"5", 11, {5, 5}},     {nullptr, 23, {23, 0}},
        {"x:15", 23, {23, 15}}, {"-1:0", 11, {23, 0}}, {" 8:07", 11, {8, 7}},
    };
    for (const auto& c : cases) {
        const std::string text = c.text == nullptr ? "" : c.text;
        const CReportTime time = ReadReportTime(c.text == nullptr ? nullptr : &text, c.defaultHour);
        EXPECT_EQ(time.hour, c.expected.hour) << text;
        EXPECT_EQ(time.minute, c.expected.minute) << text;
    }
}

TEST_F(Plugin, SettingsFilesGiveThePollIntervalAndReportTimes) {
    const struct {
        const char* poll;
        std::uint32_t seconds;
    } cases[] = {{"", 30}, {"abc", 30}, {"40", 40},   {" 40", 40}, {"40s", 30},
                 {"0", 2}, {"1", 2},    {"256", 255}, {"-5", 255}};
    for (const auto& c : cases) {
        WriteFile(CProgramFolder::Bin() / "plgsmartarray.ini",
                  std::string("[Settings]\nPollInterval=") + c.poll + "\n");
        IPLUGINAPI_IMPL plugin;
        EXPECT_EQ(plugin.PollInterval(), c.seconds) << c.poll;
    }
    WriteFile(CProgramFolder::Bin() / "CustomOpts.ini",
              "[Settings]\nSnmpTrapReportTime1=7:30\nSnmpTrapReportTime2=x:15\n");
    IPLUGINAPI_IMPL plugin;
    EXPECT_EQ(plugin.ReportTime1(), (NAMESPACE_plgsmartarray::CReportTime{7, 30}));
    EXPECT_EQ(plugin.ReportTime2(), (NAMESPACE_plgsmartarray::CReportTime{23, 15}));
}

// A size that no device reports (all ones of a byte count in megabytes) is unknown in a drive's
// row, as on the command line; a reported size is stored.
TEST(Rows, ADriveSizeNoDeviceReportsIsUnknownInItsRow) {
    for (const auto& [size, stored] :
         {std::pair<std::uint64_t, std::string>{~std::uint64_t{0} >> 20, "NULL"},
          {915715, "915715"}}) {
        NAMESPACE_plgsmartarray::CVeltranePhysicalDrive drive;
        drive.m_PhysicalSize = size;
        drive.m_ConfigurableSize = size;
        RaidDataModels::PD record;
        drive.SetDatabasePDProperties(record);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::physicalSize), stored)
            << size;
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::PD::configSize), stored)
            << size;
    }
}

TEST(Tables, ControllerEventsRunFrom12000InKeyOrder) {
    const auto& table = NAMESPACE_plgsmartarray::ControllerEventTable();
    ASSERT_EQ(table.size(), 102u);
    std::int32_t expected = 12000;
    for (const auto& [key, entry] : table) {
        EXPECT_EQ(entry.event, expected++);
    }
    using Key = NAMESPACE_plgsmartarray::ControllerEventKey;
    EXPECT_EQ(table.count(Key{0, 0, 5}), 0u);
    EXPECT_EQ(table.at(Key{1, 6, 5}).event, 12019);
    EXPECT_EQ(table.at(Key{1, 6, 0}).severity, 4);
    EXPECT_EQ(table.at(Key{4, 0, 1}).event, PI::EVT_MICROSEMI_DRIVE_PREDICTIVE_FAILURE_SMART);
    EXPECT_EQ(table.at(Key{16, 1, 2}).event, 12101);
}

TEST(Tables, StatusTransitionsFollowTheGroups) {
    using NAMESPACE_plgsmartarray::FindStatusTransition;
    EXPECT_EQ(NAMESPACE_plgsmartarray::StatusTransitionTable().size(), 300u);
    const struct {
        std::int32_t from;
        std::int32_t to;
        std::int32_t event;
        std::int32_t severity;
    } cases[] = {
        {PI::VAL_OPERATIONAL, PI::VAL_FAILED_SMART, PI::EVT_PD_STATE_CHANGE_OP_TO_FAIL, 4},
        {PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL_SMART, 0, 0},
        {PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL, 0, 0},
        {PI::VAL_MIGRATING_SMART, PI::VAL_AVAILABLE, 12114, 2},
        {PI::VAL_DEDICATED_HOTSPARE, PI::VAL_AUTO_REPLACE_HOTSPARE_SMART, 10462, 2},
        {PI::VAL_DEDICATED_HOTSPARE, PI::VAL_DEDICATED_HOTSPARE_SMART, 0, 0},
        {PI::VAL_AVAILABLE, PI::VAL_OFFLINE, 10485, 3},
        {PI::VAL_HBA, PI::VAL_MIGRATING, 12129, 2},
        {PI::VAL_OPERATIONAL, PI::VAL_DEGRADED, PI::EVT_LD_STATE_CHANGE_OP_TO_DEG, 3},
        {PI::VAL_DEGRADED, PI::VAL_OPERATIONAL, PI::EVT_LD_STATE_CHANGE_DEG_TO_OP, 2},
    };
    for (const auto& c : cases) {
        const auto found = FindStatusTransition(c.from, c.to);
        EXPECT_EQ(found.has_value(), c.event != 0) << c.from << " " << c.to;
        if (found) {
            EXPECT_EQ(found->event, c.event) << c.from << " " << c.to;
            EXPECT_EQ(found->severity, c.severity) << c.from << " " << c.to;
        }
    }
}

TEST(Tables, LogicalDriveStatusCodes) {
    using NAMESPACE_plgsmartarray::LogicalDriveStatusOf;
    EXPECT_EQ(LogicalDriveStatusOf(0).status, PI::VAL_OPERATIONAL);
    EXPECT_EQ(LogicalDriveStatusOf(2).status, PI::VAL_FAILED);
    EXPECT_EQ(LogicalDriveStatusOf(2).additional, 0);
    EXPECT_EQ(LogicalDriveStatusOf(5).additional, PI::VAL_RECOVERING);
    EXPECT_EQ(LogicalDriveStatusOf(27).additional, PI::VAL_NOT_SUPPORTED);
    EXPECT_EQ(LogicalDriveStatusOf(200).status, 0);
    EXPECT_EQ(LogicalDriveStatusOf(255).additional, PI::VAL_MASK);
}

TEST(Tables, AdapterAndArrayStatusWords) {
    using NAMESPACE_plgsmartarray::AdapterStatusOf;
    using NAMESPACE_plgsmartarray::ArrayStatusOf;
    const struct {
        std::uint32_t word;
        std::int32_t status;
        std::int32_t additional;
    } adapters[] = {
        {0, PI::VAL_OK, 0},
        {1, PI::VAL_OK, 0},
        {2, PI::VAL_FAILED, 0},
        {3, PI::VAL_WARNING, PI::VAL_BAD_ZMR_MODE},
        {4, PI::VAL_FAILED, PI::VAL_CACHE_PROBLEM},
        {5, PI::VAL_FAILED, PI::VAL_INCOMPATIBLE_CACHE_MODULE},
        {6, PI::VAL_WARNING, PI::VAL_DISK_NEEDS_FIRMWARE_DOWNGRADE},
        {7, PI::VAL_OK, 0},
        // Only the low four bits are the controller's status; the cache status is above them.
        {0x343, PI::VAL_WARNING, PI::VAL_BAD_ZMR_MODE},
        {0x21, PI::VAL_OK, 0},
    };
    for (const auto& c : adapters) {
        EXPECT_EQ(AdapterStatusOf(c.word).status, c.status) << std::hex << c.word;
        EXPECT_EQ(AdapterStatusOf(c.word).additional, c.additional) << std::hex << c.word;
    }
    const struct {
        std::uint32_t condition;
        std::int32_t status;
        std::int32_t additional;
    } arrays[] = {
        {0, 0, 0},
        {0x1, PI::VAL_OPERATIONAL, 0},
        {0x2, PI::VAL_FAILED, PI::VAL_ARRAY_HAS_FAILED_LD},
        // The lowest set bit decides.
        {0x50, PI::VAL_OPERATIONAL, PI::VAL_ARRAY_HAS_ERASING_DATA_DRIVE},
        {0x40, PI::VAL_DEGRADED, PI::VAL_ARRAY_HAS_GAPS},
        {0x8000, PI::VAL_DEGRADED, PI::VAL_ARRAY_HAS_UNSUPPORTED_BLOCK_SIZE_FOR_RAID_CONF},
        {0x10000, PI::VAL_FAILED, PI::VAL_ARRAY_HAS_OFFLINE_LD},
        {0x80000, PI::VAL_FAILED, PI::VAL_ARRAY_HAS_DEGRADED_LD},
        // A condition past the table's twenty bits names nothing.
        {0x100000, 0, 0},
    };
    for (const auto& c : arrays) {
        EXPECT_EQ(ArrayStatusOf(c.condition).status, c.status) << std::hex << c.condition;
        EXPECT_EQ(ArrayStatusOf(c.condition).additional, c.additional) << std::hex << c.condition;
    }
}

// ---- controller events ---------------------------------------------------------------------

TEST(Drives, LifeOfASolidStateDriveFromItsWear) {
    // 14 November 2023, 22:13:20 UTC.
    const std::uint64_t now = 1700000000000ULL;
    const auto dateAfter = [now](std::uint64_t hours) {
        const std::time_t when = static_cast<std::time_t>(now / 1000 + hours * 3600);
        std::tm local{};
        localtime_r(&when, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return std::string(text);
    };
    const struct {
        std::uint64_t powerOnHours;
        std::uint16_t used;
        std::uint64_t days;
        std::uint64_t hours;
        std::string lifetime;
    } cases[] = {
        {1000, 10, 375, 9000, dateAfter(9000)}, // 90 % left at 1 % per 100 hours
        {10, 50, 0, 10, dateAfter(10)},         // 5 % an hour: 10 hours, not a day
        {1000, 100, 0, 0, ""},                  // worn out
        {43000, 0, 0, 0, dateAfter(829)},       // unknown wear: five years of power-on time
        {43829, 0xFFFF, 0, 0, dateAfter(1)},    // at least an hour
        {50000, 0xFFFF, 0, 0, ""},              // beyond the five years
        {0, 10, 0, 0, ""},                      // no power-on hours, no estimate
    };
    for (const auto& c : cases) {
        const auto life = NAMESPACE_plgsmartarray::EstimateLife(c.powerOnHours, c.used, now);
        EXPECT_EQ(life.remainingDays, c.days) << c.powerOnHours << "/" << c.used;
        EXPECT_EQ(life.remainingHours, c.hours) << c.powerOnHours << "/" << c.used;
        EXPECT_EQ(life.lifetime, c.lifetime) << c.powerOnHours << "/" << c.used;
    }
}

TEST(ControllerEvents, ValuesFollowTheirKeywords) {
    using NAMESPACE_plgsmartarray::FindStringValueAfter;
    const std::string removed = "Hot-plug drive removed, Port=1I Box=1 Bay=3";
    EXPECT_EQ(FindStringValueAfter("Port", removed), "1I");
    EXPECT_EQ(FindStringValueAfter("Box", removed), "1");
    EXPECT_EQ(FindStringValueAfter("Bay", removed), "3");
    EXPECT_EQ(FindStringValueAfter("Port", "Port=1 at the start"), "");
    EXPECT_EQ(FindStringValueAfter("Port", "drive at Port=[2I] now"), "2I");
    EXPECT_EQ(FindStringValueAfter("model", "update for model [EG0600] ver 2"), "EG0600");
    EXPECT_EQ(FindStringValueAfter("Phy", "a Phy=1 and Phy=7", 2), "7");
    EXPECT_EQ(FindStringValueAfter("Phy", "a Phy=1 only", 2), "");
    EXPECT_EQ(FindStringValueAfter("", "SSD utilization at Port=2"), "SSD");
}

TEST(ControllerEvents, ConversionFillsIdSeverityAndPlaceholders) {
    using NAMESPACE_plgsmartarray::CControllerEvent;
    using NAMESPACE_plgsmartarray::ConvertMicroEvtDetailToPIEvt;
    PI::CEvent event;
    EXPECT_FALSE(ConvertMicroEvtDetailToPIEvt(CControllerEvent{0, 0, 5, "x"}, event));
    EXPECT_EQ(event.GetMessageA(), 0);

    ASSERT_TRUE(ConvertMicroEvtDetailToPIEvt(
        CControllerEvent{1, 0, 0, "Hot-plug drive removed, Port=1I Box=1 Bay=3"}, event));
    EXPECT_EQ(event.GetMessageA(), PI::EVT_MICROSEMI_PHYSICAL_DISK_REMOVED);
    EXPECT_EQ(event.GetSeverity(), 2);
    EXPECT_EQ(event.GetPlaceHolder2(), "1I");
    EXPECT_EQ(event.GetPlaceHolder3(), "1");
    EXPECT_EQ(event.GetPlaceHolder4(), "3");

    PI::CEvent temperature;
    ASSERT_TRUE(ConvertMicroEvtDetailToPIEvt(
        CControllerEvent{3, 4, 0,
                         "Controller temperature Limit Reached, Controller=0 Sensor=2 Temp=85 "
                         "Limit=90"},
        temperature));
    EXPECT_EQ(temperature.GetPlaceHolder2(), "0");
    EXPECT_EQ(temperature.GetPlaceHolder3(), "2");
    EXPECT_EQ(temperature.GetPlaceHolder4(), "85");
    EXPECT_EQ(temperature.GetPlaceHolder5(), "90");

    PI::CEvent phy;
    ASSERT_TRUE(ConvertMicroEvtDetailToPIEvt(
        CControllerEvent{2, 6, 13, "PHY error threshold Exceeded,  port 3 lane 2 "}, phy));
    EXPECT_EQ(phy.GetPlaceHolder2(), "port 3 lane 2");
    PI::CEvent without;
    ASSERT_TRUE(ConvertMicroEvtDetailToPIEvt(CControllerEvent{2, 6, 13, "no threshold"}, without));
    EXPECT_EQ(without.GetPlaceHolder2(), "");
}

TEST(ControllerEvents, LocationsMatchByTheirNumbers) {
    using NAMESPACE_plgsmartarray::LocationsMatch;
    EXPECT_TRUE(LocationsMatch("CN1:1:5", "CN1:1:5"));
    EXPECT_TRUE(LocationsMatch("CN1:1:5", "1:1:5"));
    EXPECT_FALSE(LocationsMatch("CN1:1:05", "CN1:1:5"));
    EXPECT_FALSE(LocationsMatch("CN1:1", "CN1:1"));
    EXPECT_FALSE(LocationsMatch("1I:1:5", "1:1:5"));
}

// ---- the plugin on simulated controllers ----------------------------------------------------

TEST_F(Plugin, NoControllerIsNoSupportedHardwareAndNoRow) {
    m_Sim.Load(R"({"controllers": []})");
    EXPECT_EQ(Start(), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_TRUE(m_AdapterIDs.empty());
    const auto storage = getDatabasePointer();
    EXPECT_TRUE(storage
                    ->getAll<RaidDataModels::Plugin>(DatabaseORM::is_equal(
                        &RaidDataModels::Plugin::name, std::string("Veltrane-Plugin")))
                    .empty());
}

// The plugin drives at most ten controllers; the ones found after them are left alone.
TEST_F(Plugin, ElevenControllersGiveTenAdapters) {
    std::vector<std::string> controllers;
    for (unsigned i = 0; i < 11; ++i) {
        char function[16];
        std::snprintf(function, sizeof function, "0000:%02x:00.0", 0x10 + i);
        const std::string number = std::to_string(20 + i);
        controllers.push_back(
            ControllerJson(CControllerFixture{function, "sg" + number, number + ":3:0:0", 1, {}}));
    }
    m_Sim.Load(Machine(controllers));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    EXPECT_EQ(m_AdapterIDs.size(), 10u);
    EXPECT_EQ(OfType(Topology(), PI::OBJ_SAS_ADAPTER).size(), 10u);
    EXPECT_EQ(getDatabasePointer()->getAll<RaidDataModels::Adapter>().size(), 10u);
}

TEST_F(Plugin, TwoControllersWithTheirDrivesAndLogicalDrives) {
    m_Sim.Load(Machine({ControllerJson(FIRST), ControllerJson(SECOND)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    ASSERT_EQ(m_AdapterIDs.size(), 2u);

    const std::vector<PI::CObject> objects = Topology();
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.front().GetID(), 0x013B000000000000ULL);
    EXPECT_EQ(objects.front().GetType(), PI::OBJ_PLUGIN);
    EXPECT_EQ(Text(objects.front(), PI::PROP_NAME), "Veltrane-Plugin");
    const auto adapters = OfType(objects, PI::OBJ_SAS_ADAPTER);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0]->GetID(), 0x013B000000000001ULL);
    EXPECT_EQ(Text(*adapters[0], PI::PROP_PRODUCT), "P408i-a SR Gen10");
    EXPECT_EQ(Text(*adapters[0], PI::PROP_CONTROLLER_FAMILY), "MSCC");
    EXPECT_EQ(OfType(objects, PI::OBJ_PHYSICAL_DRIVE).size(), 12u);
    const auto enclosures = OfType(objects, PI::OBJ_ENCLOSURE);
    ASSERT_EQ(enclosures.size(), 1u);
    EXPECT_NE(Text(*enclosures[0], PI::PROP_UNIQUE_ID).find("&Port=10&Enclosure=8"),
              std::string::npos)
        << Text(*enclosures[0], PI::PROP_UNIQUE_ID);
    const auto logical = OfType(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(logical.size(), 3u);
    for (const PI::CObject* drive : logical) {
        EXPECT_EQ(Choice(*drive, PI::PROP_STATUS), PI::VAL_OPERATIONAL);
        ASSERT_EQ(drive->GetParents().size(), 1u);
    }
    // Every object hangs below something of the tree.
    std::set<std::uint64_t> ids;
    for (const PI::CObject& object : objects) {
        ids.insert(object.GetID());
    }
    EXPECT_EQ(ids.size(), objects.size()) << "ids are unique";
    for (const PI::CObject& object : objects) {
        for (const std::uint64_t parent : object.GetParents()) {
            EXPECT_EQ(ids.count(parent), 1u);
        }
    }

    const auto storage = getDatabasePointer();
    EXPECT_EQ(storage
                  ->getAll<RaidDataModels::Plugin>(DatabaseORM::is_equal(
                      &RaidDataModels::Plugin::name, std::string("Veltrane-Plugin")))
                  .size(),
              1u);
    const auto adapterRows = storage->getAll<RaidDataModels::Adapter>(
        DatabaseORM::is_equal(&RaidDataModels::Adapter::controllerFamily, std::string("MSCC")));
    ASSERT_EQ(adapterRows.size(), 2u);
    EXPECT_EQ(adapterRows[0].product, "P408i-a SR Gen10");
    std::size_t logicalRows = 0;
    for (const auto& row : adapterRows) {
        logicalRows += storage
                           ->getAll<RaidDataModels::LD>(DatabaseORM::is_equal(
                               &RaidDataModels::LD::globalAdapterNumber, row.globalAdapterNumber))
                           .size();
    }
    EXPECT_EQ(logicalRows, 3u);
    EXPECT_EQ(storage->getAll<RaidDataModels::PD>().size(), 12u);
    const auto enclosureRows = storage->getAll<RaidDataModels::Enclosure>();
    ASSERT_EQ(enclosureRows.size(), 1u);
    EXPECT_EQ(enclosureRows[0].portNumber, 10);
    EXPECT_EQ(enclosureRows[0].enclosureNumber, 8);
    // Each drive of an array with the first logical drive on it.
    EXPECT_EQ(storage->getAll<RaidDataModels::PD_LD>().size(), 7u);
    // The arrays of the first controller; the second controller's Array_A has no row, as the
    // table takes each array name once.
    EXPECT_EQ(OfType(objects, PI::OBJ_ARRAY).size(), 3u);
    const auto arrays = storage->getAll<RaidDataModels::Array>(DatabaseORM::is_equal(
        &RaidDataModels::Array::globalAdapterNumber, adapterRows[0].globalAdapterNumber));
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[0].name, "Array_A");
    EXPECT_EQ(arrays[1].name, "Array_B");
    EXPECT_EQ(arrays[0].numberOfLds, 1);
}

// An adapter's first write goes as one whole: a drive's row the database refuses in its middle
// leaves no row of the adapter's tree, and the worker's next pass writes every row.
TEST_F(Plugin, AFirstWriteThatFailsInItsMiddleLeavesNothingAndIsWrittenWholeNextTime) {
    const auto database = getDatabasePointer();
    const auto rows = [&] {
        return database->dao->query(
            "SELECT (SELECT COUNT(*) FROM Adapter) || ' ' || (SELECT COUNT(*) FROM Enclosure) || "
            "' ' || (SELECT COUNT(*) FROM PhysicalDisk) || ' ' || (SELECT COUNT(*) FROM "
            "LogicalDrive) || ' ' || (SELECT COUNT(*) FROM Array) || ' ' || (SELECT COUNT(*) "
            "FROM PDLDAssociationClass);");
    };
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    // The database refuses the second drive, after the adapter, its enclosure and one drive.
    database->dao->query("CREATE TRIGGER RefuseADrive BEFORE INSERT ON PhysicalDisk WHEN (SELECT "
                         "COUNT(*) FROM PhysicalDisk) = 1 BEGIN SELECT RAISE(ABORT, 'refused'); "
                         "END;");
    Create();
    ASSERT_EQ(m_Api->Execute(PI::INITIALIZE, 0, &m_AdapterIDs), PI::ERR_SUCCESS);
    database->dao->query("DROP TRIGGER RefuseADrive;");
    EXPECT_EQ(rows(), (std::vector<std::string>{"0 0 0 0 0 0"}));

    ASSERT_EQ(m_Api->Execute(PI::SET_ADAPTER_IDS, 0, &m_AdapterIDs), PI::ERR_SUCCESS);
    const std::vector<std::string> whole{"1 1 8 2 2 5"};
    EXPECT_TRUE(Within(20s, [&] { return rows() == whole; })) << rows().front();
}

std::uint64_t Number(const PI::CObject& object, std::int32_t id) {
    std::uint64_t number = 0;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(number);
    }
    return number;
}

// The first controller reports its cache, board, sensors and a bad ZMR mode; the second reports
// none of them, and its adapter leaves their properties out.
TEST_F(Plugin, TheAdapterSnapshotCarriesStatusSizesPartNumberAndChipTemperature) {
    ControllerState first = ControllerStateOf(FIRST);
    first.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x100);
    first.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U16(38, 2048);
    first.Bmic(0x82, 256, 1).Text(8, "PWXKV0ARHA").Text(51, "836260-001");
    // Three sensors: location 1 twice (the first stands for it) and location 2.
    first.Bmic(Bmic::SENSE_SENSORS, 1516, 0, 0x100)
        .U32(0, 3)
        .U8(12 + 0, 0)
        .U32(12 + 4, 55)
        .U8(12 + 10, 1)
        .U8(12 + 47, 0)
        .U32(12 + 47 + 4, 99)
        .U8(12 + 47 + 10, 1)
        .U8(12 + 94, 0)
        .U32(12 + 94 + 4, 41)
        .U8(12 + 94 + 10, 2);
    m_Sim.Load(Machine({ControllerJson(FIRST, first), ControllerJson(SECOND)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto adapters = OfType(objects, PI::OBJ_SAS_ADAPTER);
    ASSERT_EQ(adapters.size(), 2u);
    const PI::CObject& reporting = *adapters[0];
    EXPECT_EQ(Choice(reporting, PI::PROP_STATUS), PI::VAL_WARNING);
    EXPECT_EQ(Choice(reporting, PI::PROP_ADDITIONAL_STATUS), PI::VAL_BAD_ZMR_MODE);
    EXPECT_EQ(Number(reporting, PI::PROP_MEMORY_SIZE), 2048u);
    EXPECT_EQ(Number(reporting, PI::PROP_FLASHROM_SIZE), 16u);
    EXPECT_EQ(Text(reporting, PI::PROP_PART_NUMBER), "836260-001");
    EXPECT_EQ(Number(reporting, PI::PROP_CHIP_TEMPERATURE), 55u);

    const PI::CObject& silent = *adapters[1];
    EXPECT_EQ(Choice(silent, PI::PROP_STATUS), PI::VAL_OK);
    for (const std::int32_t id : {PI::PROP_ADDITIONAL_STATUS, PI::PROP_MEMORY_SIZE,
                                  PI::PROP_PART_NUMBER, PI::PROP_CHIP_TEMPERATURE}) {
        EXPECT_EQ(silent.FindProperty(id), nullptr) << id;
    }
    const auto rows = getDatabasePointer()->getAll<RaidDataModels::Adapter>();
    ASSERT_EQ(rows.size(), 2u);
    // The rows in the order of the adapters' numbers, as the adapters are.
    const bool firstIsReporting =
        rows[0].adapterNumber == static_cast<int>(Number(reporting, PI::PROP_ADAPTER_NUMBER));
    const auto& reportingRow = firstIsReporting ? rows[0] : rows[1];
    const auto& silentRow = firstIsReporting ? rows[1] : rows[0];
    EXPECT_EQ(reportingRow.status, "WARNING");
    ASSERT_EQ(reportingRow.additionalStatus.size(), 1u);
    EXPECT_EQ(reportingRow.additionalStatus[0], "BAD_ZMR_MODE");
    EXPECT_EQ(reportingRow.memorySize, 2048);
    EXPECT_EQ(reportingRow.flashSize, 16);
    EXPECT_EQ(reportingRow.partNumber, "836260-001");
    EXPECT_EQ(reportingRow.chipTemperature, 55);
    EXPECT_EQ(silentRow.status, "OK");
    EXPECT_TRUE(silentRow.additionalStatus.empty());
    EXPECT_EQ(silentRow.partNumber, RaidDataModels::NULL_TEXT);
    EXPECT_EQ(silentRow.memorySize, RaidDataModels::NULL_INT);
    EXPECT_EQ(silentRow.chipTemperature, RaidDataModels::NULL_INT);
}

TEST_F(Plugin, RoutingAnswersEveryKindAsItShould) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    EXPECT_EQ(m_Api->Execute(0, 0, nullptr), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(m_Api->Execute(11, 0, nullptr), PI::ERR_INVALID_COMMAND);
    std::vector<PI::CProperty> properties;
    EXPECT_EQ(m_Api->Execute(PI::GET_PROPERTIES, 0x013B0000000FFFFFULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);

    PI::CProperty unique(PI::PROP_UNIQUE_ID, false);
    EXPECT_EQ(m_Api->Execute(PI::GET_PROPERTY, PluginID(), &unique), PI::ERR_SUCCESS);
    std::string text;
    unique.GetValue(text);
    EXPECT_EQ(text, "Plugin:ID=315");
    PI::CProperty missing(30001, false);
    EXPECT_EQ(m_Api->Execute(PI::GET_PROPERTY, PluginID(), &missing), PI::ERR_GENERAL);

    PI::COperation other;
    other.SetID(PI::OP_START_CHECK);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, PluginID(), &other), PI::ERR_SUCCESS);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, PluginID(), &other), PI::ERR_INVALID_OPERATION);
    EXPECT_TRUE(Events().empty());

    const std::vector<PI::CObject> objects = Topology();
    const auto ports = OfType(objects, PI::OBJ_SAS_PORT);
    ASSERT_FALSE(ports.empty());
    const std::uint64_t port = ports.front()->GetID();
    EXPECT_EQ(m_Api->Execute(PI::GET_PROPERTIES, port, &properties), PI::ERR_GENERAL);
    PI::CProperty portName(PI::PROP_PORT_NUMBER, false);
    EXPECT_EQ(m_Api->Execute(PI::GET_PROPERTY, port, &portName), PI::ERR_SUCCESS);
    std::vector<PI::COperation> operations{PI::COperation()};
    EXPECT_EQ(m_Api->Execute(PI::GET_OPERATIONS, port, &operations), PI::ERR_SUCCESS);
    EXPECT_TRUE(operations.empty());
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, port, &other), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, port, &other), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, port, &portName), PI::ERR_INVALID_PROPERTY);
}

TEST_F(Plugin, PollIntervalIsHeldToItsRangeAndWritten) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    IPLUGINAPI_IMPL& plugin = *static_cast<IPLUGINAPI_IMPL*>(m_Api);
    for (const auto& [asked, stored] : {std::pair{1, 2}, std::pair{300, 255}}) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(asked, 2, 255, 1);
        EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, PluginID(), &property), PI::ERR_SUCCESS);
        EXPECT_EQ(plugin.PollInterval(), static_cast<std::uint32_t>(stored));
        PI::CConfigFile file;
        file.SetFileName("plgsmartarray.ini");
        std::string written;
        file.ReadKeyValue("PollInterval", written, -1, -1);
        EXPECT_EQ(written, std::to_string(stored));
    }
}

TEST_F(Plugin, RaidTenIsOfferedBesideRaidSix) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto adapters = OfType(objects, PI::OBJ_SAS_ADAPTER);
    ASSERT_EQ(adapters.size(), 1u);
    PI::COperation operation;
    operation.SetID(PI::OP_GET_RAID_LEVEL_INFORMATION);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapters[0]->GetID(), &operation),
              PI::ERR_SUCCESS);
    std::vector<std::int32_t> levels;
    for (const PI::CLevel& level : operation.GetLevels()) {
        levels.push_back(level.GetID());
        EXPECT_EQ(level.GetMinSize(), 32768u);
        EXPECT_EQ(level.GetUnits(), PI::UNITS_BLOCK);
        EXPECT_EQ(level.GetStripeSizes().size(), 7u);
        EXPECT_EQ(level.GetDefaultStripeSize(), PI::VAL_256K);
    }
    EXPECT_EQ(levels, (std::vector<std::int32_t>{PI::VAL_RAID0, PI::VAL_RAID1, PI::VAL_RAID5,
                                                 PI::VAL_RAID10}));
    // The adapter's row names RAID6 among its levels: the controller knows it.
    const auto storage = getDatabasePointer();
    const auto rows = storage->getAll<RaidDataModels::Adapter>(
        DatabaseORM::is_equal(&RaidDataModels::Adapter::controllerFamily, std::string("MSCC")));
    ASSERT_FALSE(rows.empty());
    const auto& supported = rows.back().supportedRaidLevels;
    EXPECT_NE(std::find(supported.begin(), supported.end(), "RAID6"), supported.end());
}

TEST_F(Plugin, StatusChangeOfALogicalDriveRaisesItsEvent) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> before = Topology();
    const auto adapters = OfType(before, PI::OBJ_SAS_ADAPTER);
    ASSERT_EQ(adapters.size(), 1u);
    const std::string adapterName = Text(*adapters[0], PI::PROP_NAME);
    Events();

    // Logical drive 1 becomes degraded (status code 3, interim recovery), and the controller
    // tells of it in its event log, which wakes the worker.
    ControllerState state = ControllerStateOf(FIRST);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 1).U8(0, 3);
    state.Set("events", R"([{"class": 5, "subclass": 0, "detail": 0,
        "message": "State change, logical drive=2 new state=3"}])");
    m_Sim.Load(state.Json());

    std::vector<PI::CEvent> events;
    ASSERT_TRUE(Within(20s, [&] {
        const std::vector<PI::CEvent> more = Events();
        events.insert(events.end(), more.begin(), more.end());
        return events.size() >= 2;
    }));
    ASSERT_EQ(events.size(), 2u);
    // First the controller's own event, then the status change the rescan found.
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_MICROSEMI_LOGICAL_DEVICE_STATE_CHANGED);
    EXPECT_EQ(events[0].GetID(), adapters[0]->GetID());
    EXPECT_EQ(events[0].GetPlaceHolder1(), adapterName);
    EXPECT_EQ(events[0].GetPlaceHolder2(), "2");
    EXPECT_EQ(events[0].GetPlaceHolder3(), "3");
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_LD_STATE_CHANGE_OP_TO_DEG);
    EXPECT_EQ(events[1].GetSeverity(), 3);
    EXPECT_EQ(events[1].GetPlaceHolder1(), adapterName);
    const std::vector<PI::CObject> after = Topology();
    const auto logical = OfType(after, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(logical.size(), 2u);
    EXPECT_EQ(events[1].GetID(), logical[1]->GetID());
    EXPECT_EQ(events[1].GetPlaceHolder2(), Text(*logical[1], PI::PROP_NAME));
    EXPECT_EQ(Choice(*logical[1], PI::PROP_STATUS), PI::VAL_DEGRADED);
    EXPECT_EQ(logical[0]->GetID(), OfType(before, PI::OBJ_LOGICAL_DRIVE)[0]->GetID())
        << "a rescan keeps the ids";
}

TEST_F(Plugin, StopWaitsForAWorkerInsideASlowCommand) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    // Only a rescan reads a logical drive's status again.
    m_Sim.OnBmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, [&](SmartArrayTest::BmicCall&) {
        std::unique_lock held(lock);
        inside = true;
        changed.notify_all();
        changed.wait(held, [&] { return release; });
        return false;
    });
    ControllerState state = ControllerStateOf(FIRST);
    state.Set("events", R"([{"class": 1, "subclass": 0, "detail": 1,
        "message": "Hot-plug drive inserted, Port=1I Box=1 Bay=3"}])");
    m_Sim.Load(state.Json());
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, 20s, [&] { return inside; }));
    }
    auto stop = std::async(std::launch::async,
                           [&] { return m_Api->Execute(PI::DEINITIALIZE, 0, nullptr); });
    EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout)
        << "the controllers must not be released under the worker";
    {
        const std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_EQ(stop.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(stop.get(), PI::ERR_SUCCESS);
    EXPECT_FALSE(static_cast<IPLUGINAPI_IMPL*>(m_Api)->Abandoned());
    releaseIf(&m_Api);
}

std::uint64_t FirstOf(const std::vector<PI::CObject>& objects, std::int32_t type) {
    const auto found = OfType(objects, type);
    return found.empty() ? 0 : found.front()->GetID();
}

TEST_F(Plugin, AHealTheControllerRefusesIsAnError) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(true)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::uint64_t array = FirstOf(Topology(), PI::OBJ_ARRAY);
    ASSERT_NE(array, 0u);

    PI::COperation collection;
    collection.SetID(PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, array, &collection), PI::ERR_SUCCESS);
    ASSERT_EQ(collection.GetProperties().size(), 2u);
    std::vector<std::uint64_t> candidates;
    collection.GetProperties()[0].GetValue(candidates);
    EXPECT_EQ(candidates, std::vector<std::uint64_t>{2}) << "drive 3 is too small";
    std::uint64_t needed = 0;
    collection.GetProperties()[1].GetValue(needed);
    EXPECT_EQ(needed, 1u);

    PI::COperation heal;
    heal.SetID(PI::OP_HEAL_ARRAY);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, array, &heal), PI::ERR_SUCCESS);
    PI::CProperty drives(PI::PROP_MULTI_LONG_PARAM, true);
    drives.SetValue(std::vector<std::uint64_t>{3});
    heal.GetProperties() = {drives};
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, array, &heal), PI::ERR_GENERAL);
    heal.GetProperties().clear();
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, array, &heal), PI::ERR_INVALID_PARAMETER)
        << "no drive chosen";
    // A refused heal leaves nothing locked.
    PI::COperation other;
    other.SetID(PI::OP_START_CHECK);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, PluginID(), &other), PI::ERR_SUCCESS);

    drives.SetValue(std::vector<std::uint64_t>{2});
    heal.GetProperties() = {drives};
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, array, &heal), PI::ERR_SUCCESS);
    // The objects stay busy until the worker's rescan, which then frees them.
    EXPECT_TRUE(Within(20s, [&] {
        return m_Api->Execute(PI::CHECK_OPERATION, PluginID(), &other) == PI::ERR_SUCCESS;
    }));
}

TEST_F(Plugin, ARenameTheControllerRefusesIsAnError) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const std::uint64_t drive = FirstOf(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_NE(drive, 0u);
    // The name is the logical drive's one setting; its table names its array and block size.
    const PI::CObject& logical = *OfType(objects, PI::OBJ_LOGICAL_DRIVE).front();
    for (const PI::CProperty& property : logical.GetProperties()) {
        EXPECT_EQ(property.GetIsSettable(), property.GetID() == PI::PROP_NAME) << property.GetID();
    }
    ASSERT_FALSE(logical.GetProperties().empty());
    EXPECT_EQ(logical.GetProperties().front().GetID(), PI::PROP_UNIQUE_ID);
    EXPECT_EQ(Choice(logical, PI::PROP_REPORTED_BLOCK_SIZE), PI::VAL_512B);
    ASSERT_NE(logical.FindProperty(PI::PROP_ARRAY_NUMBER), nullptr);
    ASSERT_NE(logical.FindProperty(PI::PROP_STATUS), nullptr);
    EXPECT_EQ(logical.FindProperty(PI::PROP_STATUS)->GetIconPathID(), 24054)
        << "an operational logical drive";
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string(80, 'x'));
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, drive, &name), PI::ERR_GENERAL);
    name.SetValue(std::string("data"));
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, drive, &name), PI::ERR_SUCCESS);
    PI::CProperty size(PI::PROP_LOGICAL_SIZE, true);
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, drive, &size), PI::ERR_INVALID_PROPERTY);
    EXPECT_TRUE(Within(20s, [&] {
        PI::CProperty current(PI::PROP_NAME, false);
        std::string text;
        return m_Api->Execute(PI::GET_PROPERTY, drive, &current) == PI::ERR_SUCCESS &&
               current.GetValue(text) == PI::ERR_SUCCESS && text == "data";
    })) << "the controller's new label shows after the rescan";
}

TEST_F(Plugin, ALogicalDriveIsCreatedOnTheChosenDrives) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const std::uint64_t adapter = FirstOf(objects, PI::OBJ_SAS_ADAPTER);
    std::vector<std::uint64_t> unassigned;
    for (const PI::CObject* drive : OfType(objects, PI::OBJ_PHYSICAL_DRIVE)) {
        if (Choice(*drive, PI::PROP_STATUS) == PI::VAL_AVAILABLE) {
            unassigned.push_back(drive->GetID());
        }
    }
    ASSERT_EQ(unassigned.size(), 2u);
    const auto request = [&](std::int32_t level, std::int32_t stripe, const std::string& name) {
        PI::CLogicalDrive drive;
        drive.SetRAIDLevel(level);
        drive.SetStripeSize(stripe);
        PI::CContainer container;
        for (const std::uint64_t id : unassigned) {
            container.AddDrive(PI::CDrive(id));
        }
        drive.SetContainers({container});
        PI::COperation operation;
        operation.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
        operation.SetLogicalDrives({drive});
        PI::CProperty label(PI::PROP_NAME, true);
        label.SetValue(name);
        operation.GetProperties().push_back(label);
        return operation;
    };
    PI::COperation create = request(PI::VAL_RAID1, PI::VAL_256K, "newld");
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, adapter, &create), PI::ERR_SUCCESS);
    PI::COperation raid6 = request(PI::VAL_RAID6, PI::VAL_256K, "x");
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &raid6), PI::ERR_INVALID_RAIDLEVEL);
    PI::COperation stripe = request(PI::VAL_RAID1, PI::VAL_8K, "x");
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &stripe), PI::ERR_INVALID_PARAMETER);
    PI::COperation empty;
    empty.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &empty), PI::ERR_GENERAL);

    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &create), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(20s, [&] {
        const std::vector<PI::CObject> now = Topology();
        const auto logical = OfType(now, PI::OBJ_LOGICAL_DRIVE);
        return logical.size() == 3 &&
               std::any_of(logical.begin(), logical.end(), [](const PI::CObject* drive) {
                   return Text(*drive, PI::PROP_NAME) == "newld";
               });
    })) << "the new logical drive shows after the rescan";
    const auto storage = getDatabasePointer();
    EXPECT_EQ(storage
                  ->getAll<RaidDataModels::LD>(
                      DatabaseORM::is_equal(&RaidDataModels::LD::name, std::string("newld")))
                  .size(),
              1u);
}

TEST_F(Plugin, AllLogicalDrivesAreDeletedAndAScanIsReported) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::uint64_t adapter = FirstOf(Topology(), PI::OBJ_SAS_ADAPTER);
    Events();
    PI::COperation scan;
    scan.SetID(PI::OP_SCAN_CONFIGURATION);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &scan), PI::ERR_SUCCESS);
    const std::vector<PI::CEvent> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_SCAN_CONFIGURATION);
    EXPECT_EQ(events[0].GetID(), adapter);

    PI::COperation all;
    all.SetID(PI::OP_DELETE_ALL_LOGICAL_DRIVES);
    ASSERT_EQ(m_Api->Execute(PI::CHECK_OPERATION, adapter, &all), PI::ERR_SUCCESS);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &all), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(20s, [&] {
        const std::vector<PI::CObject> now = Topology();
        return OfType(now, PI::OBJ_LOGICAL_DRIVE).empty() &&
               m_Api->Execute(PI::CHECK_OPERATION, adapter, &all) == PI::ERR_NO_LOGICALDRIVE_FOUND;
    })) << "no logical drive is left, and the check says so";
}

// A clear of the configuration, by what the controller allows and how its commands answer. The
// controller of these tests allows only the removal of its logical drives: it has no encryption,
// no clear of its NVRAM and cannot clear its drives' metadata.
TEST_F(Plugin, AClearOfTheConfigurationRunsEveryAllowedOptionAndReportsOneThatFailed) {
    const struct {
        const char* why;
        bool logicalDrives;
        bool failing;
        PI::_ERROR_CODE check;
        PI::_ERROR_CODE result;
        unsigned clears;
    } cases[] = {
        {"logical drives to remove", true, false, PI::ERR_SUCCESS, PI::ERR_SUCCESS, 1},
        {"the clear command fails", true, true, PI::ERR_SUCCESS, PI::ERR_GENERAL, 1},
        {"nothing any option may clear", false, false, PI::ERR_INVALID_OPERATION, PI::ERR_SUCCESS,
         0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        ControllerState state = ConfigurableController(false);
        if (!test.logicalDrives) {
            state = ControllerStateOf({"0000:3b:00.0", "sg2", "2:3:0:0", 4, {}});
        }
        if (test.failing) {
            state.Set("faults", R"([{"bmic": 110, "errno": 5}])");
        }
        m_Sim.Load(ControllerStateOfJson(state));
        const std::size_t before = m_Sim.Log().size();
        ASSERT_EQ(Start(), PI::ERR_SUCCESS);
        const std::vector<PI::CObject> objects = Topology();
        const std::uint64_t adapter = FirstOf(objects, PI::OBJ_SAS_ADAPTER);
        ASSERT_NE(adapter, 0u);
        std::vector<PI::COperation> listed;
        ASSERT_EQ(m_Api->Execute(PI::GET_OPERATIONS, adapter, &listed), PI::ERR_SUCCESS);
        EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const PI::COperation& op) {
            return op.GetID() == PI::OP_CLEAR_CONFIGURATION;
        })) << "answered when asked for, not offered";

        PI::COperation clear;
        clear.SetID(PI::OP_CLEAR_CONFIGURATION);
        EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, adapter, &clear), test.check);
        if (test.check == PI::ERR_SUCCESS) {
            EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &clear), test.result);
            EXPECT_NE(m_Api->Execute(PI::CHECK_OPERATION, adapter, &clear), PI::ERR_ADAPTER_BUSY)
                << "the busy marks end with the clear";
        }
        const std::vector<SmartArrayTest::SimCommand> log = m_Sim.Log();
        const auto clears = std::count_if(
            log.begin() + static_cast<std::ptrdiff_t>(before), log.end(), [](const auto& sent) {
                return sent.cdb.size() > 6 && sent.cdb[0] == 0x27 && sent.cdb[6] == 0x6E;
            });
        EXPECT_EQ(static_cast<unsigned>(clears), test.clears) << "one clear command per option run";
        if (test.result == PI::ERR_SUCCESS && test.clears != 0) {
            EXPECT_TRUE(Within(20s, [&] {
                return OfType(Topology(), PI::OBJ_LOGICAL_DRIVE).empty();
            })) << "the rescan finds no logical drive";
        }
        Release();
    }
}

PI::CProperty ChoiceProperty(std::int32_t id, int value) {
    PI::CProperty property(id, true);
    property.SetValue(value, std::vector<int>{value});
    return property;
}

TEST_F(Plugin, AdapterSettingsGoThroughTheEditableConfiguration) {
    ControllerState state = ConfigurableController(false);
    // The controller parameters written are those read back.
    state.Set("writeBack", R"([{"write": 99, "read": 100}])");
    m_Sim.Load(ControllerStateOfJson(state));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::uint64_t adapter = FirstOf(Topology(), PI::OBJ_SAS_ADAPTER);
    ASSERT_NE(adapter, 0u);
    std::vector<PI::CProperty> properties;
    ASSERT_EQ(m_Api->Execute(PI::GET_PROPERTIES, adapter, &properties), PI::ERR_SUCCESS);
    std::set<std::int32_t> settable;
    for (const PI::CProperty& property : properties) {
        if (property.GetIsSettable()) {
            settable.insert(property.GetID());
        }
    }
    EXPECT_EQ(settable.count(PI::PROP_REBUILD_PRIORITY), 1u);
    EXPECT_EQ(settable.count(PI::PROP_NAME), 0u);
    EXPECT_EQ(settable.count(PI::PROP_STATUS), 0u);
    const auto rollup = std::find_if(properties.begin(), properties.end(), [](const auto& p) {
        return p.GetID() == PI::PROP_HEALTH_ROLLUP;
    });
    ASSERT_NE(rollup, properties.end());
    int health = 0;
    std::vector<int> healths;
    rollup->GetValue(health, healths);
    EXPECT_EQ(health, PI::VAL_OK) << "a controller whose drives are all sound";
    const auto storage = getDatabasePointer();
    const auto rows = storage->getAll<RaidDataModels::Adapter>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].settableProperties.find(std::to_string(PI::PROP_REBUILD_PRIORITY)),
              std::string::npos)
        << rows[0].settableProperties;
    Events();

    const struct {
        PI::CProperty property;
        PI::_ERROR_CODE result;
        const char* why;
    } refused[] = {
        {ChoiceProperty(PI::PROP_REBUILD_PRIORITY, PI::VAL_INVALID), PI::ERR_COMMAND_ERROR,
         "a code the controller's check refuses"},
        {ChoiceProperty(PI::PROP_REBUILD_PRIORITY, PI::VAL_OK), PI::ERR_INVALID_PARAMETER,
         "no rebuild priority"},
        {ChoiceProperty(PI::PROP_SPARE_ACTIVATION_MODE, PI::VAL_INVALID), PI::ERR_COMMAND_ERROR,
         "a code the controller's check refuses"},
        {ChoiceProperty(PI::PROP_DRIVE_WRITE_CACHE_HBA, PI::VAL_HIGH), PI::ERR_INVALID_PARAMETER,
         "no cache policy"},
        {ChoiceProperty(PI::PROP_CONTROLLER_MODE, PI::VAL_HBA), PI::ERR_GENERAL,
         "the controller has no connector that can change its mode"},
        {ChoiceProperty(PI::PROP_NAME, 1), PI::ERR_INVALID_PROPERTY, "not a setting"},
    };
    for (const auto& test : refused) {
        PI::CProperty property = test.property;
        EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, adapter, &property), test.result) << test.why;
    }
    EXPECT_TRUE(Events().empty()) << "a refused setting raises no event";
    EXPECT_TRUE(std::none_of(m_Sim.Writes().begin(), m_Sim.Writes().end(), [](const auto& write) {
        return write.command == 0x63;
    })) << "nothing was written";

    PI::CProperty high = ChoiceProperty(PI::PROP_REBUILD_PRIORITY, PI::VAL_HIGH);
    ASSERT_EQ(m_Api->Execute(PI::SET_PROPERTY, adapter, &high), PI::ERR_SUCCESS);
    const std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_MICROSEMI_NO_AVAILABLE_EVENT);
    EXPECT_EQ(events[0].GetSeverity(), 2);
    EXPECT_EQ(events[0].GetID(), adapter);
    EXPECT_FALSE(events[0].GetPlaceHolder1().empty());
    EXPECT_TRUE(events[0].GetPlaceHolder2().empty());
    std::vector<SmartArrayTest::BmicWrite> parameters;
    for (const auto& write : m_Sim.Writes()) {
        if (write.command == 0x63) {
            parameters.push_back(write);
        }
    }
    ASSERT_EQ(parameters.size(), 1u);
    ASSERT_GT(parameters[0].data.size(), 14u);
    EXPECT_EQ(parameters[0].data[14], 118) << "rebuild priority high";
    EXPECT_TRUE(Within(20s, [&] {
        PI::CProperty current(PI::PROP_REBUILD_PRIORITY, false);
        int value = 0;
        std::vector<int> choices;
        return m_Api->Execute(PI::GET_PROPERTY, adapter, &current) == PI::ERR_SUCCESS &&
               current.GetValue(value, choices) == PI::ERR_SUCCESS && value == PI::VAL_HIGH;
    })) << "the rescan shows the new priority";
    PI::CProperty idle = ChoiceProperty(PI::PROP_SURFACE_ANALYSIS_PRIORITY, PI::VAL_IDLE);
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, adapter, &idle), PI::ERR_SUCCESS);
}

TEST_F(Plugin, RaidInformationForChosenDrivesCarriesTheControllersSizes) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::uint64_t adapter = FirstOf(Topology(), PI::OBJ_SAS_ADAPTER);
    ASSERT_NE(adapter, 0u);
    const auto ask = [&](std::vector<std::uint64_t> devices) {
        PI::COperation operation;
        operation.SetID(PI::OP_GET_RAID_LEVEL_INFORMATION);
        PI::CProperty array(PI::PROP_SIGNED_LONG_PARAM, true);
        array.SetValue(static_cast<std::int64_t>(-1));
        PI::CProperty chosen(PI::PROP_MULTI_LONG_PARAM, true);
        chosen.SetValue(devices);
        PI::CProperty sized(PI::PROP_BOOLEAN_PARAM, true);
        sized.SetValue(true);
        operation.GetProperties() = {array, chosen, sized};
        EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &operation), PI::ERR_SUCCESS);
        return operation;
    };
    // The two unassigned drives make RAID0 and RAID1; RAID5 and RAID10 need more of them.
    const PI::COperation two = ask({2, 3});
    std::vector<std::int32_t> levels;
    std::map<std::int32_t, std::uint64_t> largest;
    for (const PI::CLevel& level : two.GetLevels()) {
        levels.push_back(level.GetID());
        largest[level.GetID()] = level.GetMaxSize();
        EXPECT_GT(level.GetMaxSize(), 0u);
        EXPECT_LE(level.GetMinSize(), level.GetMaxSize());
        EXPECT_EQ(level.GetMaxSize() % 2048, 0u) << "whole MB in blocks";
        EXPECT_EQ(level.GetUnits(), PI::UNITS_BLOCK);
    }
    EXPECT_EQ(levels, (std::vector<std::int32_t>{PI::VAL_RAID0, PI::VAL_RAID1}));
    EXPECT_GT(largest[PI::VAL_RAID0], largest[PI::VAL_RAID1]) << "a mirror holds half";
    EXPECT_LT(largest[PI::VAL_RAID0], 2u * 1000000u) << "no more than the drives hold";
    // The controller's drives; those of the array are configurable too, as it has room left.
    ASSERT_EQ(two.GetLogicalDrives().size(), 1u);
    ASSERT_EQ(two.GetLogicalDrives()[0].GetContainers().size(), 1u);
    const auto& drives = two.GetLogicalDrives()[0].GetContainers()[0].GetDrives();
    EXPECT_EQ(drives.size(), 4u);
    EXPECT_EQ(std::count_if(drives.begin(), drives.end(),
                            [](const PI::CDrive& drive) { return drive.GetIsConfigurable(); }),
              4);
    // Drives that hold logical drives already make no new array: no level can be built.
    EXPECT_TRUE(ask({0, 1}).GetLevels().empty());
    // Nothing of the dry runs stays behind: a creation still finds the configuration free.
    PI::COperation scan;
    scan.SetID(PI::OP_SCAN_CONFIGURATION);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, adapter, &scan), PI::ERR_SUCCESS);
    EXPECT_EQ(ask({2, 3}).GetLevels().size(), 2u);
}

std::int32_t StatusIcon(const PI::CObject& object) {
    const PI::CProperty* status = object.FindProperty(PI::PROP_STATUS);
    return status == nullptr ? 0 : status->GetIconPathID();
}

TEST_F(Plugin, AnUnassignedDriveBecomesADedicatedSpareAndIsTakenBack) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const auto driveAt = [&](std::size_t index) {
        const std::vector<PI::CObject> objects = Topology();
        const auto drives = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
        EXPECT_EQ(drives.size(), 4u);
        return drives.size() > index ? *drives[index] : PI::CObject();
    };
    const PI::CObject member = driveAt(0);
    const PI::CObject spare = driveAt(2);
    ASSERT_EQ(Choice(spare, PI::PROP_STATUS), PI::VAL_AVAILABLE);
    EXPECT_EQ(StatusIcon(spare), 24081);
    EXPECT_EQ(StatusIcon(member), 24093) << "an operational hard disk";

    std::vector<PI::COperation> operations;
    ASSERT_EQ(m_Api->Execute(PI::GET_OPERATIONS, spare.GetID(), &operations), PI::ERR_SUCCESS);
    std::vector<std::int32_t> ids;
    for (const PI::COperation& operation : operations) {
        ids.push_back(operation.GetID());
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{PI::OP_CREATE_ARRAY_HOTSPARE,
                                              PI::OP_DELETE_ARRAY_HOTSPARE, PI::OP_HANDLE_HOTSPARE,
                                              PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE,
                                              PI::OP_FORCE_OFFLINE, PI::OP_CLEAR_PHYSICAL_DRIVE_CCM,
                                              PI::OP_LOCATE_DEVICE, PI::OP_STOP_LOCATE_DEVICE}));

    // Formatting is answered but never carried out.
    PI::COperation format;
    format.SetID(PI::OP_FORMAT_DEVICE);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, spare.GetID(), &format), PI::ERR_SUCCESS);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, member.GetID(), &format),
              PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, spare.GetID(), &format),
              PI::ERR_INVALID_OPERATION);

    PI::COperation collection;
    collection.SetID(PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, spare.GetID(), &collection), PI::ERR_SUCCESS);
    bool dedicated = false;
    for (const PI::CLogicalDrive& entry : collection.GetLogicalDrives()) {
        dedicated = dedicated || (entry.GetRAIDLevel() == PI::VAL_RAID0 && entry.GetID() == 0);
    }
    EXPECT_TRUE(dedicated) << "array 0 takes it as a dedicated spare";
    PI::COperation handle;
    handle.SetID(PI::OP_HANDLE_HOTSPARE);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, spare.GetID(), &handle), PI::ERR_SUCCESS);
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_ARRAY_HOTSPARE);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, spare.GetID(), &remove), PI::ERR_GENERAL)
        << "not a spare yet";

    PI::COperation create;
    create.SetID(PI::OP_CREATE_ARRAY_HOTSPARE);
    PI::CProperty mode(PI::PROP_CHOICE_PARAM, true);
    mode.SetValue(PI::VAL_DEDICATED, std::vector<int>{PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED});
    PI::CProperty array(PI::PROP_LONG_PARAM, true);
    array.SetValue(std::uint64_t{0});
    create.GetProperties() = {mode, array, array};
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, spare.GetID(), &create), PI::ERR_GENERAL)
        << "three parameters";
    EXPECT_TRUE(m_Sim.Writes().empty()) << "and nothing sent";
    create.GetProperties() = {mode, array};
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, spare.GetID(), &create), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(20s, [&] {
        return Choice(driveAt(2), PI::PROP_STATUS) == PI::VAL_DEDICATED_HOTSPARE;
    })) << "the rescan shows the spare";

    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, spare.GetID(), &remove), PI::ERR_SUCCESS);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, spare.GetID(), &handle), PI::ERR_SUCCESS);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, spare.GetID(), &remove), PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(20s, [&] {
        return Choice(driveAt(2), PI::PROP_STATUS) == PI::VAL_AVAILABLE;
    })) << "and then the drive unassigned again";
}

TEST_F(Plugin, ADriveOnTheEnclosuresPortHangsBelowTheEnclosureAndOthersBelowTheirPort) {
    ControllerState state = BaseController();
    // Connectors 0, 1 and 2 are named 1I, 2I and 1E.
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
        .Text(496 + 8, "1I")
        .Text(508 + 8, "2I")
        .Text(592 + 8, "1E");
    AddPhysicalDrive(state, 0).Text(52, "BELOW-ENCLOSURE").Text(112, "2I").U8(114, 1);
    AddPhysicalDrive(state, 1).Text(52, "BELOW-PORT").Text(112, "1I").U8(114, 1);
    // The enclosure's location "1E" names port 1 by its digits.
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).Bit(640, 2);
    state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 2u << 24, 0)
        .U8(103, 0x1)
        .U8(120, 5)
        .Bytes(1947, {255, 255, 255, 255})
        .Text(24, "HP      D3600 Enclosure ")
        .Text(52, "ENC")
        .Text(112, "1E")
        .U8(114, 1);
    m_Sim.Load(ControllerStateOfJson(state));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto ports = OfType(objects, PI::OBJ_SAS_PORT);
    const auto enclosures = OfType(objects, PI::OBJ_ENCLOSURE);
    ASSERT_EQ(ports.size(), 3u);
    ASSERT_EQ(enclosures.size(), 1u);
    ASSERT_EQ(enclosures[0]->GetParents(), std::vector<std::uint64_t>{ports[1]->GetID()});
    std::map<std::string, std::vector<std::uint64_t>> parents;
    for (const PI::CObject* drive : OfType(objects, PI::OBJ_PHYSICAL_DRIVE)) {
        parents[Text(*drive, PI::PROP_SERIAL_NUMBER)] = drive->GetParents();
    }
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents["BELOW-ENCLOSURE"], std::vector<std::uint64_t>{enclosures[0]->GetID()});
    EXPECT_EQ(parents["BELOW-PORT"], std::vector<std::uint64_t>{ports[0]->GetID()});
    std::vector<PI::CProperty> properties;
    ASSERT_EQ(m_Api->Execute(PI::GET_PROPERTIES, enclosures[0]->GetID(), &properties),
              PI::ERR_GENERAL)
        << "enclosures answer single properties only";

    // What the tree shows of them, in their tables' order.
    const auto idsOf = [](const PI::CObject& object) {
        std::vector<std::int32_t> ids;
        for (const PI::CProperty& property : object.GetProperties()) {
            ids.push_back(property.GetID());
        }
        return ids;
    };
    EXPECT_EQ(
        idsOf(*enclosures[0]),
        (std::vector<std::int32_t>{PI::PROP_ADAPTER_NUMBER, PI::PROP_ENCL_NUMBER,
                                   PI::PROP_PORT_NUMBER, PI::PROP_UNIQUE_ID, PI::PROP_NAME,
                                   PI::PROP_STATUS, PI::PROP_HARDWARE_VERSION, PI::PROP_PRODUCT}));
    const auto number = [](const PI::CObject& object, std::int32_t id) {
        std::uint64_t value = 0xFFFF;
        if (const PI::CProperty* property = object.FindProperty(id)) {
            property->GetValue(value);
        }
        return value;
    };
    EXPECT_EQ(number(*enclosures[0], PI::PROP_ENCL_NUMBER), 2u);
    EXPECT_EQ(number(*enclosures[0], PI::PROP_PORT_NUMBER), 1u);
    EXPECT_EQ(StatusIcon(*enclosures[0]), 24028) << "an enclosure that is OK";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(number(*ports[i], PI::PROP_PORT_NUMBER), i) << "the port's index";
        EXPECT_EQ(number(*ports[i], PI::PROP_EXTERNAL_CONNECTOR), i == 2 ? 1u : 0u);
        EXPECT_EQ(ports[i]->FindProperty(PI::PROP_SAS_ADDRESS), nullptr) << "no address";
    }
}

TEST_F(Plugin, DrivesWithSmartErrorsAreReportedOnTheFirstPassAndAtTheReportTimes) {
    ControllerState state = ConfigurableController(false);
    state.Set("writeBack", R"([{"write": 99, "read": 100}])");
    // Drive 3 supports SMART and its SMART has tripped.
    state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 3u << 24, 0).U8(104, 0x7);
    m_Sim.Load(ControllerStateOfJson(state));
    // Report times hours away from now, in local time and in UTC alike: no later pass of the
    // test falls on one.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    std::vector<int> away;
    for (int hour = 0; hour < 24 && away.size() < 2; ++hour) {
        const auto near = [hour](int other) {
            const int distance = (hour - other + 24) % 24;
            return distance <= 1 || distance >= 23;
        };
        if (!near(local.tm_hour) && !near(utc.tm_hour)) {
            away.push_back(hour);
        }
    }
    ASSERT_EQ(away.size(), 2u);
    WriteFile(CProgramFolder::Bin() / "CustomOpts.ini",
              "[Settings]\nSnmpTrapReportTime1=" + std::to_string(away[0]) +
                  ":00\nSnmpTrapReportTime2=" + std::to_string(away[1]) + ":00\n");
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto drives = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(Choice(*drives[3], PI::PROP_STATUS), PI::VAL_AVAILABLE_SMART);
    const std::uint64_t adapter = FirstOf(objects, PI::OBJ_SAS_ADAPTER);
    EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_SAS_ADAPTER).front(), PI::PROP_HEALTH_ROLLUP),
              PI::VAL_WARNING)
        << "the drive's trouble rolls up to its controller";
    const auto smart = [](const std::vector<PI::CEvent>& events) {
        std::vector<PI::CEvent> found;
        std::copy_if(
            events.begin(), events.end(), std::back_inserter(found),
            [](const PI::CEvent& event) { return event.GetMessageA() == PI::EVT_SMART_ERROR; });
        return found;
    };
    std::vector<PI::CEvent> reported;
    ASSERT_TRUE(Within(20s, [&] {
        reported = smart(Events());
        return !reported.empty();
    })) << "the worker's first pass reports the drive";
    ASSERT_EQ(reported.size(), 1u) << "only the drive whose SMART tripped";
    EXPECT_EQ(reported[0].GetID(), drives[3]->GetID());
    EXPECT_EQ(reported[0].GetSeverity(), 3);
    EXPECT_EQ(reported[0].GetPlaceHolder2(), "3");
    EXPECT_FALSE(reported[0].GetPlaceHolder1().empty());

    // A later pass away from the report times reports nothing.
    PI::CProperty high(PI::PROP_REBUILD_PRIORITY, true);
    high.SetValue(PI::VAL_HIGH, std::vector<int>{PI::VAL_HIGH});
    ASSERT_EQ(m_Api->Execute(PI::SET_PROPERTY, adapter, &high), PI::ERR_SUCCESS);
    std::vector<PI::CEvent> later;
    ASSERT_TRUE(Within(20s, [&] {
        const std::vector<PI::CEvent> events = Events();
        later.insert(later.end(), events.begin(), events.end());
        PI::CProperty current(PI::PROP_REBUILD_PRIORITY, false);
        int value = 0;
        std::vector<int> choices;
        return m_Api->Execute(PI::GET_PROPERTY, adapter, &current) == PI::ERR_SUCCESS &&
               current.GetValue(value, choices) == PI::ERR_SUCCESS && value == PI::VAL_HIGH;
    })) << "the pass that rescans the controller";
    const std::vector<PI::CEvent> rest = Events();
    later.insert(later.end(), rest.begin(), rest.end());
    EXPECT_TRUE(smart(later).empty());
}

TEST_F(Plugin, ADrivesPropertiesFollowItsTable) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto drives = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    ASSERT_EQ(drives.size(), 4u);
    std::vector<PI::CProperty> properties;
    ASSERT_EQ(m_Api->Execute(PI::GET_PROPERTIES, drives[0]->GetID(), &properties), PI::ERR_SUCCESS);
    std::vector<std::int32_t> ids;
    for (const PI::CProperty& property : properties) {
        ids.push_back(property.GetID());
    }
    // A hard disk of an array, without firmware text, enclosure, speeds, SSD figures or
    // additional status.
    const std::vector<std::int32_t> expected = {
        PI::PROP_NAME,          PI::PROP_PORT_NUMBER,     PI::PROP_DEVICE_NUMBER,
        PI::PROP_UNIQUE_ID,     PI::PROP_VENDOR,          PI::PROP_PRODUCT,
        PI::PROP_TYPE,

        PI::PROP_SERIAL_NUMBER, PI::PROP_PHYSICAL_SIZE,   PI::PROP_CONFIGURABLE_SIZE,
        PI::PROP_STATUS,        PI::PROP_MEDIA_TYPE,      PI::PROP_RPM,
        PI::PROP_SLOT,          PI::PROP_CONFIGURABILITY, PI::PROP_HEALTH,
        PI::PROP_ARRAY_NUMBER,  PI::PROP_SAS_ADDRESS_00,  PI::PROP_ALLOW_LOCATE,
        PI::PROP_ACTIVITY,      PI::PROP_PCI_LOCATION,    PI::PROP_LOCATE_ACTIVE,
        PI::PROP_TEMPERATURE};
    std::vector<std::int32_t> present;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(present), [&](std::int32_t id) {
        return std::find(expected.begin(), expected.end(), id) != expected.end();
    });
    EXPECT_EQ(present, expected) << "in the table's order";
    EXPECT_EQ(Choice(*drives[0], PI::PROP_HEALTH), PI::VAL_OK);
    EXPECT_EQ(Choice(*drives[0], PI::PROP_ALLOW_LOCATE), PI::VAL_YES);
    EXPECT_EQ(Choice(*drives[0], PI::PROP_LOCATE_ACTIVE), PI::VAL_NO);
    EXPECT_EQ(Choice(*drives[0], PI::PROP_ACTIVITY), PI::VAL_IDLE);
    EXPECT_EQ(drives[0]->FindProperty(PI::PROP_ENCL_NUMBER), nullptr);
    EXPECT_EQ(drives[2]->FindProperty(PI::PROP_ARRAY_NUMBER), nullptr) << "unassigned";
    float krpm = 0;
    ASSERT_NE(drives[0]->FindProperty(PI::PROP_RPM), nullptr);
    drives[0]->FindProperty(PI::PROP_RPM)->GetValue(krpm);
    EXPECT_FLOAT_EQ(krpm, 7.2F);
    const auto storage = getDatabasePointer();
    const auto rows = storage->getAll<RaidDataModels::PD>(
        DatabaseORM::is_equal(&RaidDataModels::PD::serialNumber, std::string("SN-0")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].health, "OK");
    EXPECT_EQ(rows[0].rotSpeed, 7);
    EXPECT_EQ(rows[0].arrayNumber, 0);
}

TEST_F(Plugin, ALogicalDriveShowsItsHealthAndSurfaceScan) {
    ControllerState state = ConfigurableController(false);
    // Logical drive 1 (a mirror): surface scan complete, with parity, its parity being
    // initialized.
    state.Bmic(Bmic::SURFACE_STATUS, 6886)
        .U32(1394, 3000)
        .U16(1426, 2)
        .U16(3002, 0x1 | 0x8 | 0x200);
    m_Sim.Load(ControllerStateOfJson(state));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto logical = OfType(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(logical.size(), 2u);
    const PI::CObject& first = *logical[1];
    EXPECT_EQ(Choice(first, PI::PROP_HEALTH), PI::VAL_OK);
    const PI::CProperty* scan = first.FindProperty(PI::PROP_SURFACE_SCAN_STATUS);
    ASSERT_NE(scan, nullptr);
    std::vector<int> values;
    std::vector<int> choices;
    scan->GetValue(values, choices);
    EXPECT_EQ(values, (std::vector<int>{PI::VAL_COMPLETE, PI::VAL_USES_PARITY,
                                        PI::VAL_PARITY_INIT_IN_PROGRESS}));
    EXPECT_EQ(Choice(first, PI::PROP_PARITY_INITIALIZATION_TYPE), PI::VAL_DEFAULT);
    EXPECT_EQ(Choice(first, PI::PROP_ACTIVITY), PI::VAL_PARITY_INIT_IN_PROGRESS);
    EXPECT_NE(first.FindProperty(PI::PROP_INITIALIZATION_PROGRESS), nullptr);
    EXPECT_EQ(first.FindProperty(PI::PROP_REBUILD_PROGRESS), nullptr);
    // Logical drive 0, RAID0, has no surface scan: none of those properties.
    EXPECT_EQ(logical[0]->FindProperty(PI::PROP_SURFACE_SCAN_STATUS), nullptr);
    EXPECT_EQ(logical[0]->FindProperty(PI::PROP_PARITY_INITIALIZATION_TYPE), nullptr);
    EXPECT_EQ(Choice(*logical[0], PI::PROP_ACTIVITY), PI::VAL_IDLE);
}

TEST_F(Plugin, TheExpressQuestionIsASetting) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    const std::string question = "Which site keeps this machine's keys?";
    WriteFile(CProgramFolder::Bin() / "plgsmartarray.ini",
              "[Settings]\nPollInterval=255\nExpressLocalEncryptionQuestion=\"" + question +
                  "\"\n");
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    char current[256];
    _SA_GetExpressLocalEncryptionQuestion(current);
    EXPECT_EQ(std::string(current), question);
    Release();

    // A text the library cannot use leaves the built-in question.
    WriteFile(CProgramFolder::Bin() / "plgsmartarray.ini",
              "[Settings]\nPollInterval=255\nExpressLocalEncryptionQuestion=" +
                  std::string(300, 'q') + "\n");
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    _SA_GetExpressLocalEncryptionQuestion(current);
    EXPECT_EQ(std::memcmp(current, kExpressLocalEncryptionQuestion, sizeof current), 0);
}

TEST_F(Plugin, TheSpareTypeOfAnArrayWithoutSparesIsRefused) {
    m_Sim.Load(ControllerStateOfJson(ConfigurableController(false)));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto arrays = OfType(objects, PI::OBJ_ARRAY);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(Choice(*arrays[0], PI::PROP_ARRAY_SPARE_TYPE), PI::VAL_DEDICATED);
    // Its table: two logical drives on two drives of 512-byte blocks.
    const auto number = [&](std::int32_t id) {
        std::uint64_t value = 0xFFFF;
        if (const PI::CProperty* property = arrays[0]->FindProperty(id)) {
            property->GetValue(value);
        }
        return value;
    };
    EXPECT_EQ(number(PI::PROP_VOLUMES_IN_ARRAY), 2u);
    EXPECT_EQ(number(PI::PROP_DISKS_IN_ARRAY), 2u);
    EXPECT_EQ(number(PI::PROP_BLOCK_SIZE), 512u);
    EXPECT_EQ(number(PI::PROP_ARRAY_NUMBER), 0u);
    EXPECT_GT(number(PI::PROP_PHYSICAL_SIZE), number(PI::PROP_ARRAY_FREE_CAPACITY));
    ASSERT_FALSE(arrays[0]->GetProperties().empty());
    EXPECT_EQ(arrays[0]->GetProperties().front().GetID(), PI::PROP_STATUS);
    for (const PI::CProperty& property : arrays[0]->GetProperties()) {
        EXPECT_EQ(property.GetIsSettable(), property.GetID() == PI::PROP_ARRAY_SPARE_TYPE)
            << property.GetID();
    }
    PI::CProperty spare(PI::PROP_ARRAY_SPARE_TYPE, true);
    spare.SetValue(PI::VAL_AUTOREPLACE, std::vector<int>{PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED});
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, arrays[0]->GetID(), &spare), PI::ERR_GENERAL);
    spare.SetValue(PI::VAL_OK, std::vector<int>{PI::VAL_OK});
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, arrays[0]->GetID(), &spare),
              PI::ERR_INVALID_PARAMETER);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("x"));
    EXPECT_EQ(m_Api->Execute(PI::SET_PROPERTY, arrays[0]->GetID(), &name),
              PI::ERR_INVALID_PROPERTY);
}

// The configuration documents of arrays and logical drives, by hand. Ids follow the scan's
// order: the plugin 0, then per controller the adapter, its ports, arrays, enclosures, drives and
// logical drives.
// An array's status is its lowest condition; its health its own severity, its roll-up that of
// its drives and logical drives too.
TEST_F(Plugin, AnArrayReportsItsConditionAndItsHealth) {
    const struct {
        const char* why;
        bool lostDrive;
        std::int32_t status;
        std::int32_t health;
        std::int32_t rollup;
    } cases[] = {
        {"a sound array", false, PI::VAL_OPERATIONAL, PI::VAL_OK, PI::VAL_OK},
        {"an array that lost a data drive", true, PI::VAL_FAILED, PI::VAL_CRITICAL,
         PI::VAL_CRITICAL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        m_Sim.Load(ControllerStateOfJson(ConfigurableController(test.lostDrive)));
        ASSERT_EQ(Start(), PI::ERR_SUCCESS);
        const std::vector<PI::CObject> objects = Topology();
        const auto arrays = OfType(objects, PI::OBJ_ARRAY);
        ASSERT_EQ(arrays.size(), 1u);
        EXPECT_EQ(Choice(*arrays[0], PI::PROP_STATUS), test.status);
        EXPECT_EQ(Choice(*arrays[0], PI::PROP_HEALTH), test.health);
        EXPECT_EQ(Choice(*arrays[0], PI::PROP_HEALTH_ROLLUP), test.rollup);
        const auto rows = getDatabasePointer()->getAll<RaidDataModels::Array>();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, std::string(PropertyValueNameMap[test.status]));
        EXPECT_EQ(rows[0].health, std::string(PropertyValueNameMap[test.health]));
        EXPECT_EQ(rows[0].healthRollup, std::string(PropertyValueNameMap[test.rollup]));
        Release();
        SetUp();
    }
}

TEST_F(Plugin, AnArrayDocumentHoldsItsDataDrivesAndItsLogicalDrives) {
    // Array_B: drives 2 to 4 with two logical drives on them and drive 5 as its spare.
    CControllerFixture first = FIRST;
    first.logicalDrives = {{0, {0, 1}}, {1, {2, 3, 4}, 0, 1000, {5}}, {2, {2, 3, 4}, 1000}};
    m_Sim.Load(Machine({ControllerJson(first), ControllerJson(SECOND)}));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto document = [](const PI::CObject& object) {
        TLX::XML::xml_document xml;
        const PI::CProperty* property = object.FindProperty(PI::PROP_CONFIGURATION);
        EXPECT_NE(property, nullptr) << object.GetID();
        if (property != nullptr) {
            EXPECT_EQ(property->GetValue(xml), PI::ERR_SUCCESS);
            EXPECT_EQ(property->GetSupportedClients(), 0u) << "hidden";
            EXPECT_FALSE(property->GetIsSettable());
        }
        return PI::XmlDocumentText(xml);
    };
    const auto id = [](std::uint64_t n) { return std::to_string(PI::MakeObjectID(315, n)); };
    const auto drive = [&](std::uint64_t n) {
        return "\t\t\t<Drive ObjectID=\"" + id(n) + "\" StartAddress=\"0\" UsedSize=\"0\" />\n";
    };
    const auto logical = [&](std::uint64_t n) {
        return "\t\t<LogicalDrive ObjectID=\"" + id(n) + "\" />\n";
    };

    // The first controller: adapter 1, ports 2 to 4, arrays 5 and 6, the enclosure 7, drives 8
    // to 15 (devices 0 to 7), logical drives 16 to 18.
    const auto arrays = OfType(objects, PI::OBJ_ARRAY);
    ASSERT_EQ(arrays.size(), 3u);
    ASSERT_EQ(arrays[1]->GetID(), PI::MakeObjectID(315, 6));
    EXPECT_EQ(document(*arrays[1]), "<?xml version=\"1.0\"?>\n"
                                    "<ArrayConfiguration Size=\"0\" Units=\"1\">\n"
                                    "\t<Containers>\n"
                                    "\t\t<Container>\n" +
                                        drive(10) + drive(11) + drive(12) +
                                        "\t\t</Container>\n"
                                        "\t</Containers>\n"
                                        "\t<LogicalDrives>\n" +
                                        logical(17) + logical(18) +
                                        "\t</LogicalDrives>\n"
                                        "</ArrayConfiguration>\n");
    // A logical drive on it holds the same drives.
    const auto logicalDrives = OfType(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_EQ(logicalDrives.size(), 4u);
    ASSERT_EQ(logicalDrives[1]->GetID(), PI::MakeObjectID(315, 17));
    EXPECT_EQ(document(*logicalDrives[1]),
              "<?xml version=\"1.0\"?>\n"
              "<LogicalDriveConfiguration Size=\"0\" Units=\"1\" SpanCount=\"1\" SpanSize=\"3\">\n"
              "\t<Containers>\n"
              "\t\t<Container>\n" +
                  drive(10) + drive(11) + drive(12) +
                  "\t\t</Container>\n"
                  "\t</Containers>\n"
                  "</LogicalDriveConfiguration>\n");
    // Every reader of the properties gets the layouts back from them.
    const auto read = [](const PI::CObject& object, auto& layout) {
        TLX::XML::xml_document xml;
        ASSERT_EQ(object.FindProperty(PI::PROP_CONFIGURATION)->GetValue(xml), PI::ERR_SUCCESS);
        ASSERT_EQ(layout.ReadXML(xml), PI::ERR_SUCCESS);
    };
    const std::vector<std::uint64_t> arrayMembers = {
        PI::MakeObjectID(315, 10), PI::MakeObjectID(315, 11), PI::MakeObjectID(315, 12)};
    const auto ids = [](const PI::CContainer& container) {
        std::vector<std::uint64_t> found;
        for (const PI::CDrive& member : container.GetDrives()) {
            found.push_back(member.GetID());
        }
        return found;
    };
    PI::CArray arrayLayout;
    read(*arrays[1], arrayLayout);
    ASSERT_EQ(arrayLayout.GetContainers().size(), 1u);
    EXPECT_EQ(ids(arrayLayout.GetContainers()[0]), arrayMembers);
    EXPECT_EQ(arrayLayout.GetLogicalDrives(),
              (std::vector<std::uint64_t>{PI::MakeObjectID(315, 17), PI::MakeObjectID(315, 18)}));
    PI::CLogicalDrive driveLayout;
    read(*logicalDrives[1], driveLayout);
    ASSERT_EQ(driveLayout.GetContainers().size(), 1u);
    EXPECT_EQ(ids(driveLayout.GetContainers()[0]), arrayMembers);

    // The second controller's Array_A has the same number as the first's, and only its own
    // drives and logical drive: adapter 19, ports 20 to 22, array 23, drives 24 to 27, logical
    // drive 28.
    ASSERT_EQ(arrays[2]->GetID(), PI::MakeObjectID(315, 23));
    EXPECT_EQ(document(*arrays[2]), "<?xml version=\"1.0\"?>\n"
                                    "<ArrayConfiguration Size=\"0\" Units=\"1\">\n"
                                    "\t<Containers>\n"
                                    "\t\t<Container>\n" +
                                        drive(24) + drive(25) +
                                        "\t\t</Container>\n"
                                        "\t</Containers>\n"
                                        "\t<LogicalDrives>\n" +
                                        logical(28) +
                                        "\t</LogicalDrives>\n"
                                        "</ArrayConfiguration>\n");

    // The configuration operation of its logical drive looks through the drives of both
    // controllers and finds the same two.
    PI::COperation configuration;
    configuration.SetID(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, PI::MakeObjectID(315, 28), &configuration),
              PI::ERR_SUCCESS);
    ASSERT_EQ(configuration.GetLogicalDrives().size(), 1u);
    ASSERT_EQ(configuration.GetLogicalDrives()[0].GetContainers().size(), 1u);
    std::vector<std::uint64_t> members;
    for (const PI::CDrive& member :
         configuration.GetLogicalDrives()[0].GetContainers()[0].GetDrives()) {
        members.push_back(member.GetID());
    }
    EXPECT_EQ(members,
              (std::vector<std::uint64_t>{PI::MakeObjectID(315, 24), PI::MakeObjectID(315, 25)}));

    // Asked for alone, the property is the last of the array's.
    std::vector<PI::CProperty> properties;
    ASSERT_EQ(m_Api->Execute(PI::GET_PROPERTIES, arrays[0]->GetID(), &properties), PI::ERR_SUCCESS);
    ASSERT_FALSE(properties.empty());
    EXPECT_EQ(properties.back().GetID(), PI::PROP_CONFIGURATION);
}

TEST_F(Plugin, ADriveIsLocatedByItsLedAndTheLocateIsStopped) {
    ControllerState state = ConfigurableController(false);
    // The LED block: 32 entries at offset 300, and what is written is read back.
    state.Bmic(0x17, 1024).U16(264, 300).U16(266, 32).U16(268, 1024);
    state.Set("writeBack", R"([{"write": 22, "read": 23}])");
    m_Sim.Load(ControllerStateOfJson(state));
    ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const auto drives = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    ASSERT_EQ(drives.size(), 4u);
    const std::uint64_t drive = drives[2]->GetID();
    Events();
    PI::COperation stop;
    stop.SetID(PI::OP_STOP_LOCATE_DEVICE);
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, drive, &stop), PI::ERR_GENERAL);
    EXPECT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, drive, &stop), PI::ERR_NO_LOCATE_STARTED);
    PI::COperation locate;
    locate.SetID(PI::OP_LOCATE_DEVICE);
    ASSERT_EQ(m_Api->Execute(PI::CHECK_OPERATION, drive, &locate), PI::ERR_SUCCESS);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, drive, &locate), PI::ERR_SUCCESS);
    std::vector<PI::CEvent> events;
    ASSERT_TRUE(Within(20s, [&] {
        const std::vector<PI::CEvent> more = Events();
        events.insert(events.end(), more.begin(), more.end());
        return !events.empty() &&
               m_Api->Execute(PI::CHECK_OPERATION, drive, &stop) == PI::ERR_SUCCESS;
    })) << "the rescan finds the drive's LED on";
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PD_LOCATE_START);
    EXPECT_EQ(events[0].GetPlaceHolder2(), Text(*drives[2], PI::PROP_NAME));
    EXPECT_EQ(m_Api->Execute(PI::CHECK_OPERATION, drive, &locate), PI::ERR_GENERAL);
    ASSERT_EQ(m_Api->Execute(PI::EXECUTE_OPERATION, drive, &stop), PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(20s, [&] {
        return m_Api->Execute(PI::CHECK_OPERATION, drive, &locate) == PI::ERR_SUCCESS;
    }));
}

TEST_F(Plugin, AWorkerThatDoesNotEndKeepsTheControllersAndThePlugin) {
    m_Sim.Load(Machine({ControllerJson(FIRST)}));
    IPLUGINAPI_IMPL& plugin = Create();
    plugin.SetStopTimeout(50);
    ASSERT_EQ(m_Api->Execute(PI::INITIALIZE, 0, &m_AdapterIDs), PI::ERR_SUCCESS);
    ASSERT_EQ(m_Api->Execute(PI::SET_ADAPTER_IDS, 0, &m_AdapterIDs), PI::ERR_SUCCESS);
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
    ControllerState state = ControllerStateOf(FIRST);
    state.Set("events", R"([{"class": 1, "subclass": 0, "detail": 1,
        "message": "Hot-plug drive inserted, Port=1I Box=1 Bay=3"}])");
    m_Sim.Load(Machine({ControllerJson(FIRST, state)}));
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, 20s, [&] { return inside; }));
    }
    // The worker stays inside the controller command past both bounds: the plugin is left as it
    // is, its controllers open, and releaseIf does not destroy it.
    EXPECT_EQ(m_Api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_TRUE(plugin.Abandoned());
    IPLUGINAPI* kept = m_Api;
    releaseIf(&m_Api);
    EXPECT_EQ(m_Api, nullptr);
    {
        const std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();
    // Once the command ends, the worker ends, and a second stop releases what the first kept.
    plugin.SetStopTimeout(PI::CPluginWorker::STOP_WAIT_MS);
    EXPECT_EQ(kept->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    delete kept;
}

// ---- the hardware plugins' contract ------------------------------------------------------------

// The plugin through the contract on the second controller: its drive 3, unassigned, is the
// device that comes and goes. A pass rescans a controller whose event log has news, so each scan
// shows the machine with the controller's event of what changed (or one the plugin does not pass
// on), and the pass has ended once the rescan's logical drive status read let the data lock go.
class SmartArrayContract : public Plugin {
public:
    static constexpr const char* kPlugin = "Smart Array";
    static constexpr std::int32_t kDevice = PI::OBJ_PHYSICAL_DRIVE;
    static constexpr std::int32_t kAdded = PI::EVT_MICROSEMI_PHYSICAL_DISK_INSERTED;
    static constexpr std::int32_t kRemoved = PI::EVT_MICROSEMI_PHYSICAL_DISK_REMOVED;

protected:
    static std::string HotPlug(int detail, int bay) {
        return R"({"class": 1, "subclass": 0, "detail": )" + std::to_string(detail) +
               R"(, "message": "Hot-plug drive, Port=1I Box=1 Bay=)" + std::to_string(bay) +
               R"("})";
    }
    void Show(const std::string& events) {
        CControllerFixture fixture = SECOND;
        fixture.drives = drives;
        if (secondStatus != 0) {
            fixture.logicalDrives.push_back({1, {2, 3}});
        }
        ControllerState state = ControllerStateOf(fixture);
        if (replaced) {
            state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 3u << 24, 0)
                .Text(52, "sg7-PD9")
                .U64(2015, 0x5000C500000009FFULL);
        }
        if (leds) {
            // The LED block: 32 entries at offset 300, and what is written is read back.
            state.Bmic(0x17, 1024).U16(264, 300).U16(266, 32).U16(268, 1024);
            state.Set("writeBack", R"([{"write": 22, "read": 23}])");
        }
        if (garbled) {
            // The first logical drive's status buffer gives a status no controller gives.
            state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 0).U8(0, garbled);
        }
        if (secondStatus != 0) {
            state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 1).U8(0, secondStatus);
        }
        state.Set("events", "[" + events + "]");
        m_Sim.Load(Machine({ControllerJson(fixture, state)}));
    }
    void StartPlugin() {
        Show("");
        ASSERT_EQ(Start(), PI::ERR_SUCCESS);
    }
    // The library's reader hands the log's events to the plugin one by one, while a pass takes
    // what has been handed over at its start, so a pass may take only the first of a replace's
    // two events. The events are therefore followed by a mark the plugin does not pass on: once
    // the mark has been read, every event before it has been handed over. A rescan reads the
    // logical drive's status once, so of two status reads after the mark the second is a later
    // pass's, one that began after the first read and so took all the events; when the passes
    // after the mark make only one, a second mark brings a pass after it.
    void Scan() {
        const std::string events = pending.empty() ? "" : pending + ", ";
        pending.clear();
        std::size_t mark = 0;
        ASSERT_TRUE(ShowMarked(events, mark));
        if (PassEndsAfter(mark) == 1) {
            ASSERT_TRUE(ShowMarked("", mark));
        }
    }
    // Shows the machine with the events and a mark after them, and waits until the mark was read
    // and a pass's rescan ended after it; `mark` is where the mark's read is in the log.
    bool ShowMarked(const std::string& events, std::size_t& mark) {
        const std::string text = "x" + std::to_string(++marks);
        Show(events + R"({"class": 99, "subclass": 0, "detail": 0, "message": ")" + text + R"("})");
        return Within(30s, [&] {
            const std::vector<SmartArrayTest::SimCommand> log = m_Sim.Log();
            const auto read = std::find_if(log.rbegin(), log.rend(), [&](const auto& sent) {
                if (sent.cdb.size() <= 6 || sent.cdb[0] != 0x26 || sent.cdb[6] != 0xD0 ||
                    sent.reply.size() <= 74) {
                    return false;
                }
                const char* message = reinterpret_cast<const char*>(sent.reply.data()) + 74;
                return std::string(message, strnlen(message, sent.reply.size() - 74)) == text;
            });
            if (read == log.rend()) {
                return false;
            }
            mark = static_cast<std::size_t>(log.rend() - read) - 1;
            return PassEndsAfter(mark, log) > 0;
        });
    }
    // The rescans that ended after a place in the log: their last command is the logical drive
    // status read, or the identify of a controller that fails it.
    std::size_t PassEndsAfter(std::size_t at,
                              const std::vector<SmartArrayTest::SimCommand>& log) const {
        const std::uint8_t last =
            failing ? Bmic::IDENTIFY_CONTROLLER : Bmic::SENSE_LOGICAL_DRIVE_STATUS;
        return static_cast<std::size_t>(std::count_if(
            log.begin() + static_cast<std::ptrdiff_t>(at) + 1, log.end(), [&](const auto& sent) {
                return sent.cdb.size() > 6 && sent.cdb[0] == 0x26 && sent.cdb[6] == last;
            }));
    }
    std::size_t PassEndsAfter(std::size_t at) const { return PassEndsAfter(at, m_Sim.Log()); }
    std::vector<PI::CObject> Objects() { return Topology(); }
    std::vector<PI::CEvent> TakeEvents() { return Events(); }
    void AddDevice() {
        drives = 5;
        pending = HotPlug(1, 5);
    }
    void RemoveDevice() {
        drives = 3;
        pending = HotPlug(0, 4);
    }
    void ReplaceDevice() {
        replaced = true;
        pending = HotPlug(0, 4) + ", " + HotPlug(1, 4);
    }
    // The controller no longer identifies itself; its rescans end at once, before the logical
    // drive status read, so a scan while it fails has ended once the pass's identify has been
    // answered, which happens with the data lock held to the pass's end.
    void FailVendorLayer() {
        failing = true;
        m_Sim.OnBmic(Bmic::IDENTIFY_CONTROLLER, [](SmartArrayTest::BmicCall& call) {
            call.commandStatus = 4;
            return true;
        });
    }
    void GarbleVendorLayer() { garbled = 200; }
    void RecoverVendorLayer() {
        garbled = 0;
        failing = false;
        m_Sim.OnBmic(Bmic::IDENTIFY_CONTROLLER, {});
    }
    // The rescan's logical drive status read waits at the gate.
    void HangScan() {
        gate.Close(true);
        m_Sim.OnBmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, [this](SmartArrayTest::BmicCall&) {
            gate.Pass();
            return false;
        });
        Show(R"({"class": 99, "subclass": 0, "detail": 0, "message": "x"})");
        ASSERT_TRUE(Within(30s, [this] { return gate.Held() > 0; }));
    }
    void LetVendorLayerGo() { gate.Close(false); }
    void HangVendorLayer() {
        static_cast<IPLUGINAPI_IMPL*>(m_Api)->SetStopTimeout(50);
        HangScan();
    }
    // Once the command comes back, a later stop ends the worker.
    void ReleaseVendorLayer() {
        gate.Close(false);
        static_cast<IPLUGINAPI_IMPL*>(m_Api)->SetStopTimeout(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(m_Api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(static_cast<IPLUGINAPI_IMPL*>(m_Api)->Abandoned());
    }
    bool StopPlugin() { return m_Api->Execute(PI::DEINITIALIZE, 0, nullptr) == PI::ERR_SUCCESS; }
    bool WorkerGivenUp() { return static_cast<IPLUGINAPI_IMPL*>(m_Api)->Abandoned(); }
    // A locate of the first drive whose LED write the controller holds; the other operation is
    // the same locate.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        static_cast<IPLUGINAPI_IMPL*>(m_Api)->SetOperationWait(50);
        leds = true;
        Show("");
        drive = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE).at(0)->GetID();
        gate.Close(true);
        // The held write keeps the simulator's lock, so what reached the controller is counted
        // here.
        m_Sim.OnBmic(kLedWrite, [this](SmartArrayTest::BmicCall& call) {
            if (call.write) {
                ++ledWrites;
                gate.Pass();
            }
            return false;
        });
        std::future<PI::_ERROR_CODE> slow =
            std::async(std::launch::async, [this] { return Operate(PI::EXECUTE_OPERATION); });
        EXPECT_TRUE(Within(30s, [this] { return gate.Held() > 0; }));
        return slow;
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        PI::COperation locate;
        locate.SetID(PI::OP_LOCATE_DEVICE);
        return m_Api->Execute(command, drive, &locate);
    }
    // The LED writes the controller received, the held one among them.
    std::size_t OperationsStarted() { return ledWrites; }
    void EndSlowOperation() { gate.Close(false); }

    std::uint16_t drives = 4;
    bool replaced = false;
    bool failing = false;
    // The status byte the first logical drive gives in place of its own; 0 for its own.
    std::uint8_t garbled = 0;
    // With a second logical drive, on drives 2 and 3, the status byte it gives; 0 for none.
    std::uint8_t secondStatus = 0;
    bool leds = false;
    static constexpr std::uint8_t kLedWrite = 22;
    std::atomic<std::size_t> ledWrites{0};
    std::uint64_t drive = 0;
    std::string pending;
    unsigned marks = 0;
    VxTest::CGate gate;
};

// A logical drive status no controller gives keeps the controller's objects as they were and is
// told once, by the controller failing; the status the mask value 255 names is a controller's own
// and tells nothing.
TEST_F(SmartArrayContract, ALogicalDriveStatusNoControllerGivesKeepsTheModel) {
    StartPlugin();
    TakeEvents();
    for (const std::uint8_t status : {std::uint8_t{200}, std::uint8_t{254}}) {
        SCOPED_TRACE(static_cast<int>(status));
        const std::vector<PI::CObject> before = Topology();
        garbled = status;
        Scan();
        const std::vector<PI::CEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
        const std::vector<PI::CObject> now = Topology();
        ASSERT_EQ(now.size(), before.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].GetID(), before[i].GetID());
            EXPECT_EQ(now[i].GetChangeCount(), before[i].GetChangeCount());
        }
        RecoverVendorLayer();
        Scan();
        EXPECT_TRUE(TakeEvents().empty());
    }
    garbled = 255;
    Scan();
    EXPECT_TRUE(TakeEvents().empty());
}

// A status change read by a scan whose answers describe no machine is not told with it, since the
// model did not take it; the first scan that makes sense tells it, once.
TEST_F(SmartArrayContract, AStatusChangeOfAScanThatMadeNoSenseIsToldWhenTheModelTakesIt) {
    secondStatus = 255; // operational
    StartPlugin();
    TakeEvents();
    garbled = 200;
    secondStatus = 3; // degraded, interim recovery
    Scan();
    std::vector<PI::CEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
    RecoverVendorLayer();
    Scan();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_LD_STATE_CHANGE_OP_TO_DEG);
    Scan();
    EXPECT_TRUE(TakeEvents().empty());
}

} // namespace

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, SmartArrayContract);
} // namespace VxTest
