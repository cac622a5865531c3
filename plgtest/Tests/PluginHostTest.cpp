// The test plugin in a test host: loaded from bin/ through the plugin contract as the core loads
// plugins, it answers every command code, and what it executes shows in its journal, its state
// file and the object database (read with the sqlite3 shell).
#include "DatabaseDAO.h"
#include "PlgTestState.h"
#include "PluginInterface.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <map>

#include <set>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const boost::filesystem::path& file) {
    std::ifstream in(file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program directory of the process: the database and the plugin's files live in it.
class ProgramDirectory : public ::testing::Environment {
public:
    static boost::filesystem::path Root() { return root; }

    void SetUp() override {
        dir = std::make_unique<VxTest::TempFolder>();
        root = dir->Path().string();
        boost::filesystem::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root);
    }
    void TearDown() override { dir.reset(); }

private:
    static inline boost::filesystem::path root;
    std::unique_ptr<VxTest::TempFolder> dir;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramDirectory);

// A host with the plugin loaded and its interface object created from a state file.
class PluginHost : public ::testing::Test {
protected:
    void SetUp() override { Prepare(ReadText(PLGTEST_FIXTURES "/basic.json")); }

    void Prepare(const std::string& state) {
        database = getDatabasePointer();
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
        boost::filesystem::remove(Bin() / "plgtest.journal");
        std::ofstream(StatePath().string()) << state;
        library.load(PLGTEST_LIBRARY);
        createIf = library.get<createIf_t>("createIf");
        releaseIf = library.get<releaseIf_t>("releaseIf");
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        ASSERT_NE(api, nullptr);
    }

    void TearDown() override {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    static boost::filesystem::path Bin() {
        return ProgramDirectory::Root() / "bin";
    }
    static boost::filesystem::path StatePath() {
        return Bin() / "plgtest.json";
    }

    std::uint64_t Id(std::uint64_t local) const {
        return PI::MakeObjectID(api->m_ModuleID, local);
    }

    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }

    const PI::CObject* Find(const std::vector<PI::CObject>& objects, std::uint64_t local) {
        for (const PI::CObject& object : objects) {
            if (object.GetID() == Id(local)) {
                return &object;
            }
        }
        return nullptr;
    }

    std::vector<PI::CAdapterID> Initialize() {
        std::vector<PI::CAdapterID> adapters;
        EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
        return adapters;
    }

    // A create of the level on the drives; the size in 512-byte blocks (0: all the drives offer).
    PI::COperation CreateRequest(int level, std::vector<std::uint64_t> drives,
                                 std::uint64_t blocks = 0, const std::string& named = "Data") {
        PI::COperation create(PI::OP_CREATE_LOGICAL_DRIVE, 1, PI::ACCESS_WRITE, 1, 1, false,
                              PI::ALL_CLIENTS, 1, 1);
        PI::CLogicalDrive request;
        request.SetRAIDLevel(level);
        request.SetSize(blocks);
        PI::CContainer container;
        for (std::uint64_t drive : drives) {
            container.AddDrive(PI::CDrive(Id(drive)));
        }
        request.SetContainers({container});
        create.SetLogicalDrives({request});
        PI::CProperty name(PI::PROP_NAME, true);
        name.SetValue(named);
        create.SetProperties({name});
        return create;
    }

    // How often the plugin built its objects from its model so far.
    std::uint64_t Builds() {
        return library.get<std::uint64_t()>("plgtestBuilds")();
    }

    std::vector<PI::CEvent> Events() {
        PI::COperation events(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(1), &events), PI::ERR_SUCCESS);
        return events.GetEvents();
    }

    // Collects the statements the database runs, each with the values bound to its parameters in
    // place of its marks, as a literal of the condition would show them; stops at the end.
    struct Statements {
        explicit Statements(std::vector<std::string>& into) {
            DatabaseWrapper::DatabaseDAO::setStatementObserver(
                [&into](const std::string& sql, const std::vector<std::string>& values) {
                    std::string text;
                    std::size_t next = 0;
                    for (const char c : sql) {
                        if (c == '?' && next < values.size())
                            text += "'" + values[next++] + "'";
                        else
                            text += c;
                    }
                    into.push_back(text);
                });
        }
        Statements(const Statements&) = delete;
        Statements& operator=(const Statements&) = delete;
        ~Statements() { DatabaseWrapper::DatabaseDAO::setStatementObserver({}); }
    };

    std::string Sql(const std::string& query) {
        const auto result =
            VxStoreTest::runSqlite3((ProgramDirectory::Root() / "vxstore.db").string(), query);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    boost::dll::shared_library library;
    std::function<createIf_t> createIf;
    std::function<releaseIf_t> releaseIf;
    IPLUGINAPI* api = nullptr;
};

TEST_F(PluginHost, LoadsThroughTheContractAndAnswersEveryCommandCode) {
    EXPECT_EQ(api->m_ModuleID, 320u);
    EXPECT_EQ(api->m_Version, 2);

    const auto adapters = Initialize();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].GetBus(), 59);
    EXPECT_EQ(adapters[0].GetAdapterNumber(), -1);

    std::vector<PI::CAdapterID> numbered = adapters;
    numbered[0].SetAdapterNumber(0);
    EXPECT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);

    const auto objects = Topology();
    ASSERT_EQ(objects.size(), 12u); // plugin, adapter, enclosure, 6 disks, array, drive, battery
    EXPECT_EQ(Find(objects, 1)->GetType(), PI::OBJ_PLUGIN);
    EXPECT_EQ(Find(objects, 21)->GetType(), PI::OBJ_LOGICAL_DRIVE);
    for (const PI::CObject& object : objects) {
        EXPECT_EQ(PI::ModuleOfObject(object.GetID()), 320u);
    }

    std::vector<PI::CProperty> properties;
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, Id(2), &properties), PI::ERR_SUCCESS);
    EXPECT_FALSE(properties.empty());

    PI::CProperty name(PI::PROP_NAME, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, Id(2), &name), PI::ERR_SUCCESS);
    std::string text;
    name.GetValue(text);
    EXPECT_EQ(text, "Test adapter 0");
    PI::CProperty missing(PI::PROP_TEMPERATURE, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, Id(2), &missing), PI::ERR_GENERAL);

    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(60, 0, 100, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &rate), PI::ERR_SUCCESS);
    rate.SetValue(101, 0, 100, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &rate), PI::ERR_INVALID_PARAMETER);
    PI::CProperty firmware(PI::PROP_FIRMWARE_VERSION, false);
    firmware.SetValue("6.0");
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &firmware), PI::ERR_INVALID_PROPERTY);

    std::vector<PI::COperation> operations;
    EXPECT_EQ(api->Execute(PI::GET_OPERATIONS, Id(10), &operations), PI::ERR_SUCCESS);
    EXPECT_FALSE(operations.empty());

    PI::COperation locate(PI::OP_LOCATE_DEVICE, 1, 1, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(10), &locate), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(10), &locate), PI::ERR_SUCCESS);
    EXPECT_TRUE(Find(Topology(), 10)->GetChangeCount() > 1);

    for (std::uint32_t command : {0u, 11u, 12u}) {
        std::vector<PI::CObject> out;
        EXPECT_EQ(api->Execute(command, 0, &out), PI::ERR_INVALID_COMMAND);
    }
    PI::CProperty foreign(PI::PROP_NAME, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, PI::MakeObjectID(305, 2), &foreign),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, Id(999), &foreign), PI::ERR_INVALID_OBJECT_ID);

    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);
}

// The objects of an adapter are built again only when it changed: after each of a run of changes
// to one adapter or the other, the plugin shows the objects that a plugin started afresh from its
// state file shows, and the other adapter's objects keep their change counts.
TEST_F(PluginHost, AfterEachChangeTheTopologyIsTheOneAFreshStartBuilds) {
    TearDown();
    Prepare(ReadText(PLGTEST_FIXTURES "/rich.json"));
    const std::vector<PI::CAdapterID> adapters = Initialize();
    ASSERT_EQ(adapters.size(), 2u);
    auto rate = [this](int value) {
        PI::CProperty property(PI::PROP_REBUILD_RATE, true);
        property.SetValue(value, 0, 100, 1);
        return api->Execute(PI::SET_PROPERTY, Id(2), &property);
    };
    auto operation = [this](std::int32_t id, std::uint64_t local) {
        PI::COperation run(id, 1, PI::ACCESS_WRITE, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
        return api->Execute(PI::EXECUTE_OPERATION, Id(local), &run);
    };
    std::vector<PI::CAdapterID> numbered = adapters;
    numbered[0].SetAdapterNumber(0);
    numbered[1].SetAdapterNumber(1);
    struct Change {
        const char* what;
        std::function<PI::_ERROR_CODE()> change;
        std::uint64_t untouched; // the adapter whose objects stay as they were; 0 none
    };
    const Change changes[] = {
        {"the first adapter's rebuild rate", [&] { return rate(64); }, 40},
        {"a locate of a drive of the second", [&] { return operation(PI::OP_LOCATE_DEVICE, 50); },
         2},
        {"the locate ends", [&] { return operation(PI::OP_STOP_LOCATE_DEVICE, 50); }, 2},
        {"a logical drive of the first deleted", [&] { return operation(PI::OP_DELETE, 21); }, 40},
        {"the adapters numbered by the core",
         [&] { return api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered); }, 0},
        {"the first adapter's rate again", [&] { return rate(12); }, 40},
    };
    // The objects without their change counts, by id.
    auto contents = [](std::vector<PI::CObject> objects) {
        std::map<std::uint64_t, PI::CObject> byId;
        for (PI::CObject& object : objects) {
            object.SetChangeCount(0);
            byId.emplace(object.GetID(), std::move(object));
        }
        return byId;
    };
    std::vector<PI::CObject> before = Topology();
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        const Change& c = changes[i];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.change(), PI::ERR_SUCCESS);
        const std::vector<PI::CObject> after = Topology();

        IPLUGINAPI* fresh = nullptr;
        ASSERT_EQ(createIf(&fresh), PI::ERR_SUCCESS);
        std::vector<PI::CAdapterID> started;
        EXPECT_EQ(fresh->Execute(PI::INITIALIZE, 0, &started), PI::ERR_SUCCESS);
        if (i >= 4) { // the core numbers the adapters of a fresh start too
            EXPECT_EQ(fresh->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
        }
        std::vector<PI::CObject> built;
        EXPECT_EQ(fresh->Execute(PI::GET_TOPOLOGY, 0, &built), PI::ERR_SUCCESS);
        fresh->Execute(PI::DEINITIALIZE, 0, nullptr);
        releaseIf(&fresh);
        EXPECT_TRUE(contents(after) == contents(built));

        if (c.untouched != 0) {
            const auto counts = [&](const std::vector<PI::CObject>& objects) {
                std::map<std::uint64_t, std::uint64_t> of;
                for (const PI::CObject& object : objects) {
                    const auto& parents = object.GetParents();
                    if (object.GetID() == Id(c.untouched) ||
                        std::find(parents.begin(), parents.end(), Id(c.untouched)) !=
                            parents.end()) {
                        of.emplace(object.GetID(), object.GetChangeCount());
                    }
                }
                return of;
            };
            EXPECT_FALSE(counts(after).empty());
            EXPECT_EQ(counts(after), counts(before));
        }
        EXPECT_FALSE(contents(after) == contents(before));
        before = after;
    }
}

// A start builds each object once: INITIALIZE builds them while it writes the state file and the
// database, and the first topology after the core numbered the adapters builds again only the
// adapters' own objects, which show the numbers. Each object of that topology is shown for the
// first time and counts as first built.
TEST_F(PluginHost, TheFirstTopologyAfterTheNumberingBuildsOnlyTheAdaptersAgain) {
    TearDown();
    Prepare(ReadText(PLGTEST_FIXTURES "/rich.json"));
    const auto builtObjects = [this] {
        return library.get<std::uint64_t()>("plgtestBuiltObjects")();
    };
    const std::uint64_t before = builtObjects();
    std::vector<PI::CAdapterID> numbered = Initialize();
    ASSERT_EQ(numbered.size(), 2u);
    const std::uint64_t initialized = builtObjects();
    numbered[0].SetAdapterNumber(0);
    numbered[1].SetAdapterNumber(1);
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();

    EXPECT_EQ(initialized - before, objects.size() - 1); // all but the plugin object
    EXPECT_EQ(builtObjects() - initialized, 2u);
    for (const PI::CObject& object : objects) {
        EXPECT_EQ(object.GetChangeCount(), 1u) << object.GetID();
    }
    for (const std::uint64_t adapter : {2u, 40u}) {
        const PI::CObject* shown = Find(objects, adapter);
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(shown->FindProperty(PI::PROP_ADAPTER_NUMBER), nullptr) << adapter;
    }
}

// The core reads the whole topology at every pass: each read hands out the properties and
// operations of the objects built by pointer, and the drives of an adapter share one list of
// operations. (The plugin's own object,
// with its one operation, is built for each read.)
TEST_F(PluginHost, EveryTopologyReadSharesTheListsOfTheObjectsBuilt) {
    TearDown();
    Prepare(ReadText(PLGTEST_FIXTURES "/rich.json"));
    Initialize();
    const std::vector<PI::CObject> first = Topology();
    const std::vector<PI::CObject> second = Topology();
    ASSERT_EQ(first.size(), second.size());
    std::map<std::uint64_t, const PI::CObject*> driveOfAdapter;
    std::size_t drives = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].GetID(), second[i].GetID());
        if (first[i].GetType() != PI::OBJ_PLUGIN && !first[i].GetOperations().empty()) {
            EXPECT_TRUE(first[i].SharesOperationsWith(second[i])) << first[i].GetID();
        }
        if (first[i].GetType() != PI::OBJ_PLUGIN && !first[i].GetProperties().empty()) {
            EXPECT_TRUE(first[i].SharesPropertiesWith(second[i])) << first[i].GetID();
        }
        if (first[i].GetType() == PI::OBJ_PHYSICAL_DRIVE) {
            ++drives;
            const std::uint64_t adapter = first[i].GetParents().front();
            const auto [other, added] = driveOfAdapter.emplace(adapter, &first[i]);
            if (!added) {
                EXPECT_TRUE(first[i].SharesOperationsWith(*other->second)) << first[i].GetID();
            }
        }
    }
    EXPECT_GT(drives, driveOfAdapter.size());
}

TEST_F(PluginHost, WhatThePluginHandsOutOutlivesThePlugin) {
    // A core keeps the layouts and objects a plugin filled in (a client's copy of the topology
    // holds them) after the plugin is unloaded at a stop; copying and destroying them must not
    // reach into the unloaded library.
    Initialize();
    PI::COperation configuration(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, 1, PI::ACCESS_READ, 1, 1,
                                 false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(21), &configuration), PI::ERR_SUCCESS);
    ASSERT_EQ(configuration.GetLogicalDrives().size(), 1u);
    std::vector<PI::CObject> objects = Topology();
    api->Execute(PI::DEINITIALIZE, 0, nullptr);
    releaseIf(&api);
    api = nullptr;
    library.unload();
    const PI::COperation copy = configuration;
    EXPECT_EQ(copy.GetLogicalDrives().front().GetContainers().front().GetDrives().size(), 2u);
    configuration = PI::COperation();
    const std::vector<PI::CObject> copies = objects;
    EXPECT_EQ(copies.size(), objects.size());
    objects.clear();
}

TEST_F(PluginHost, ACreateShowsInItsJournalItsStateAndItsDatabaseRows) {
    Initialize();
    PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11});
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &create), PI::ERR_SUCCESS);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS);
    ASSERT_EQ(create.GetObjects().size(), 1u);
    const std::uint64_t created = create.GetObjects()[0].GetID();

    // The journal: one JSON line per check and execute, with the parameters.
    std::istringstream journal(ReadText(Bin() / "plgtest.journal"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(journal, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    rapidjson::Document entry;
    ASSERT_FALSE(entry.Parse(lines[1].c_str()).HasParseError()) << lines[1];
    EXPECT_STREQ(entry["command"].GetString(), "EXECUTE_OPERATION");
    EXPECT_EQ(entry["operation"].GetInt(), PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_EQ(entry["result"].GetInt(), 0);
    EXPECT_EQ(entry["object"].GetUint64(), Id(2));
    EXPECT_STREQ(entry["parameters"][0]["Value"].GetString(), "Data");
    EXPECT_NE(std::string(entry["logicalDrives"][0].GetString()).find("RAIDLevel=\"40009\""),
              std::string::npos);
    EXPECT_STREQ(rapidjson::Document().Parse(lines[0].c_str())["command"].GetString(),
                 "CHECK_OPERATION");

    // The state file holds the new drive.
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
    const auto& drives = state.adapters[0].logicalDrives;
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(PI::MakeObjectID(320, drives[1].id), created);
    EXPECT_EQ(drives[1].name, "Data");
    EXPECT_EQ(drives[1].level, PI::VAL_RAID1);
    EXPECT_EQ(drives[1].stripeSize, PI::VAL_64K);
    EXPECT_EQ(state.adapters[0].physicalDrives[0].status, PI::VAL_OPERATIONAL);

    // The topology and the database rows show it too.
    const PI::CObject* object = nullptr;
    const auto objects = Topology();
    for (const PI::CObject& candidate : objects) {
        if (candidate.GetID() == created) {
            object = &candidate;
        }
    }
    ASSERT_NE(object, nullptr);
    TLX::XML::xml_document document;
    ASSERT_EQ(object->FindProperty(PI::PROP_CONFIGURATION)->GetValue(document), PI::ERR_SUCCESS);
    EXPECT_EQ(PI::CLogicalDrive(document).GetContainers().at(0).GetDrives().size(), 2u);
    const PI::CObject* array = Find(objects, object->GetParents().at(0) & 0xFFFFFFFFFFFFULL);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->FindProperty(PI::PROP_CONFIGURATION)->GetValue(document), PI::ERR_SUCCESS);
    EXPECT_EQ(PI::CArray(document).GetLogicalDrives(), std::vector<std::uint64_t>{created});

    EXPECT_EQ(Sql("SELECT NAME, RAID_LEVEL, STRIPE_SIZE, STARUS, LOGICAL_DRIVE_NUMBER FROM "
                  "LogicalDrive ORDER BY LOGICAL_DRIVE_NUMBER;"),
              "System|RAID1|64K|DEGRADED|0\nData|RAID1|64K|OPERATIONAL|1\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, STATUS FROM PhysicalDisk WHERE DEVICE < 2 ORDER BY "
                  "DEVICE;"),
              "Z1W0A001|OPERATIONAL\nZ1W0A002|OPERATIONAL\n");
    EXPECT_EQ(Sql("SELECT NAME FROM Plugin; SELECT NAME, PRODUCT FROM Adapter;"),
              "plgtest\nTest adapter 0|TestRAID 9460\n");

    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_LOGICALDRIVE_CREATED);
    EXPECT_TRUE(Events().empty());
}

TEST_F(PluginHost, RefusesCreatesItCannotDoAndChangesNothing) {
    Initialize();
    const std::string before = ReadText(StatePath());
    // A mirror of two 953,869 MB disks offers 953,869 MB: that many 2,048-block megabytes.
    constexpr std::uint64_t MIRROR_BLOCKS = 953869ULL * 2048;
    const struct {
        int level;
        std::vector<std::uint64_t> drives;
        std::uint64_t blocks;
        std::string name;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {PI::VAL_RAID1, {10}, 0, "Data", PI::ERR_INVALID_PARAMETER},         // too few drives
        {PI::VAL_RAID6, {10, 11, 12}, 0, "Data", PI::ERR_INVALID_PARAMETER}, // level not offered
        {PI::VAL_RAID1, {10, 13}, 0, "Data", PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE}, // 13 in use
        {PI::VAL_RAID1, {10, 10}, 0, "Data", PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE},
        {PI::VAL_RAID1, {10, 11}, MIRROR_BLOCKS + 2048, "Data", PI::ERR_INVALID_SIZE}, // 1 MB over
        {PI::VAL_RAID1, {10, 11}, 2047, "Data", PI::ERR_INVALID_SIZE}, // under one megabyte
        {PI::VAL_RAID1, {10, 11}, 0, "SixteenCharsLong", PI::ERR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        PI::COperation create = CreateRequest(c.level, c.drives, c.blocks, c.name);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), c.expected)
            << c.level << " " << c.blocks << " " << c.name;
    }
    EXPECT_EQ(ReadText(StatePath()), before);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "1\n");
}

// A level laid out over spans comes with the span counts a controller's plugin publishes, without
// which no client can lay it out; a create takes that many spans and no more.
TEST_F(PluginHost, ASpannedLevelTellsItsSpanCountsAndACreateKeepsToThem) {
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    const std::string levels = "\"levels\": [";
    fixture.replace(fixture.find(levels) + levels.size(), 0,
                    R"({"level": "VAL_RAID10", "minDrives": 2, "maxDrives": 32},)");
    TearDown();
    Prepare(fixture);
    Initialize();
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* adapter = Find(objects, 2);
    ASSERT_NE(adapter, nullptr);
    const PI::COperation* information = nullptr;
    for (const PI::COperation& operation : adapter->GetOperations()) {
        if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
            information = &operation;
        }
    }
    ASSERT_NE(information, nullptr);
    ASSERT_EQ(information->GetLevels().size(), 4u);
    for (const PI::CLevel& level : information->GetLevels()) {
        const bool spanned = level.GetID() == PI::VAL_RAID10;
        EXPECT_EQ(level.GetMinSecondary(), spanned ? 1 : 0) << level.GetID();
        EXPECT_EQ(level.GetMaxSecondary(), spanned ? 8 : 0) << level.GetID();
    }

    // Nine spans are more than the adapter takes; two it makes.
    const std::string before = ReadText(StatePath());
    auto spans = [&](std::size_t count) {
        PI::COperation create = CreateRequest(PI::VAL_RAID10, {});
        PI::CLogicalDrive layout = create.GetLogicalDrives()[0];
        std::vector<PI::CContainer> containers(count);
        for (PI::CContainer& container : containers) {
            container.AddDrive(PI::CDrive(Id(10)));
            container.AddDrive(PI::CDrive(Id(11)));
        }
        layout.SetContainers(containers);
        create.SetLogicalDrives({layout});
        return create;
    };
    PI::COperation tooMany = spans(9);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &tooMany), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(ReadText(StatePath()), before);
    PI::COperation two = CreateRequest(PI::VAL_RAID10, {10, 11});
    PI::CLogicalDrive layout = two.GetLogicalDrives()[0];
    PI::CContainer second;
    second.AddDrive(PI::CDrive(Id(12)));
    layout.GetContainers().push_back(second);
    two.SetLogicalDrives({layout});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &two), PI::ERR_SUCCESS);
}

// An adapter that says it keeps SAS and SATA disks, and HDDs and SSDs, out of one logical drive
// refuses a create or a migration that mixes them, as a controller does, and counts only disks
// that may go together when asked whether a create can start; one that says nothing mixes them.
TEST_F(PluginHost, AnAdapterThatKeepsKindsApartRefusesADriveThatMixesThem) {
    auto state = [](bool keepsApart, std::initializer_list<const char*> levels) {
        rapidjson::Document fixture;
        fixture.Parse(ReadText(PLGTEST_FIXTURES "/basic.json").c_str());
        auto& allocator = fixture.GetAllocator();
        rapidjson::Value& adapter = fixture["adapters"][0];
        auto add = [&](rapidjson::Value& list, const char* json) {
            rapidjson::Document entry(&allocator);
            entry.Parse(json);
            list.PushBack(rapidjson::Value(entry, allocator), allocator);
        };
        if (keepsApart) {
            add(adapter["properties"], R"({"id": "PROP_TYPE_MIX_IN_LD", "bool": false})");
            add(adapter["properties"], R"({"id": "PROP_TYPE_SSD_HDD_MIX_IN_LD", "number": 0})");
        }
        // Disk 16 is a free SATA HDD beside the SAS HDDs 10 to 12 and the SATA SSD 15.
        add(adapter["physicalDrives"], R"({"id": 16, "device": 6, "serialNumber": "SATA0001",
                                           "sizeMB": 953869, "type": "VAL_SATA"})");
        adapter["levels"].Clear();
        for (const char* level : levels) {
            add(adapter["levels"], level);
        }
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        fixture.Accept(writer);
        return std::string(text.GetString());
    };
    const char* mirror = R"({"level": "VAL_RAID1", "minDrives": 2, "maxDrives": 2})";
    const char* parity = R"({"level": "VAL_RAID5", "minDrives": 4, "maxDrives": 8})";
    TearDown();
    Prepare(state(true, {mirror, parity}));
    Initialize();
    const std::string before = ReadText(StatePath());
    const struct {
        std::vector<std::uint64_t> drives;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {{10, 15}, PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD},
        {{10, 16}, PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD},
        {{16, 15}, PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD},
    };
    for (const auto& c : cases) {
        PI::COperation create = CreateRequest(PI::VAL_RAID1, c.drives);
        EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &create), c.expected) << c.drives[1];
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), c.expected) << c.drives[1];
    }
    // The mirror of 13 and 14 cannot take the SSD or the SATA disk as it becomes a RAID-5.
    for (const auto& [added, refusal] :
         {std::pair{std::uint64_t{15}, PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD},
          std::pair{std::uint64_t{16}, PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD}}) {
        PI::COperation migrate(PI::OP_MIGRATE_LOGICAL_DRIVE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1,
                               1);
        PI::CLogicalDrive target;
        target.SetRAIDLevel(PI::VAL_RAID5);
        PI::CContainer members;
        for (std::uint64_t member : {std::uint64_t{13}, std::uint64_t{14}, added}) {
            members.AddDrive(PI::CDrive(Id(member)));
        }
        target.SetContainers({members});
        migrate.SetLogicalDrives({target});
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(21), &migrate), refusal) << added;
    }
    EXPECT_EQ(ReadText(StatePath()), before);
    PI::COperation sas = CreateRequest(PI::VAL_RAID1, {10, 11});
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &sas), PI::ERR_SUCCESS);

    // Five disks are free, but no four of them go together: only the mirror can start.
    PI::COperation start = CreateRequest(PI::VAL_RAID1, {});
    start.SetLogicalDrives({});
    TearDown();
    Prepare(state(true, {parity}));
    Initialize();
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &start), PI::ERR_TOO_FEW_DRIVES);

    // An adapter that says nothing of mixes takes them.
    TearDown();
    Prepare(state(false, {mirror, parity}));
    Initialize();
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &start), PI::ERR_SUCCESS);
    PI::COperation mixed = CreateRequest(PI::VAL_RAID1, {10, 15});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &mixed), PI::ERR_SUCCESS);
}

TEST_F(PluginHost, ACreateKeepsItsSizeInMegabytesAndAFullLengthName) {
    Initialize();
    const struct {
        std::uint64_t blocks;
        std::uint64_t sizeMB;
    } cases[] = {
        {2048, 1},                    // the smallest drive
        {1024ULL * 2048 + 100, 1024}, // part of a megabyte is dropped
        {953869ULL * 2048, 953869},   // all the mirror offers
        {0, 953869},                  // no size: all the mirror offers
    };
    for (const auto& c : cases) {
        PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11}, c.blocks, "FifteenCharName");
        ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS) << c.blocks;
        PLGTEST::State state;
        std::string error;
        ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
        ASSERT_EQ(state.adapters[0].logicalDrives.size(), 2u);
        EXPECT_EQ(state.adapters[0].logicalDrives[1].sizeMB, c.sizeMB) << c.blocks;
        EXPECT_EQ(state.adapters[0].logicalDrives[1].name, "FifteenCharName");
        PI::COperation remove(PI::OP_DELETE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
        ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, create.GetObjects().at(0).GetID(), &remove),
                  PI::ERR_SUCCESS);
    }
}

TEST_F(PluginHost, DeleteMigrateAndHotSparesChangeTheModel) {
    Initialize();
    PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11});
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS);
    const std::uint64_t drive = create.GetObjects()[0].GetID();

    PI::COperation migrate(PI::OP_MIGRATE_LOGICAL_DRIVE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    PI::CLogicalDrive target;
    target.SetRAIDLevel(PI::VAL_RAID5);
    PI::CContainer members;
    for (std::uint64_t member : {10, 11, 12}) {
        members.AddDrive(PI::CDrive(Id(member)));
    }
    target.SetContainers({members});
    migrate.SetLogicalDrives({target});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, drive, &migrate), PI::ERR_SUCCESS);
    EXPECT_EQ(Sql("SELECT RAID_LEVEL, NUMBER_OF_PDS_IN_LD FROM LogicalDrive WHERE NAME='Data';"),
              "RAID5|3\n");

    PI::COperation spare(PI::OP_CREATE_DEDICATED_HOTSPARE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1,
                         1);
    spare.SetObjects({PI::CObject(drive, PI::OBJ_LOGICAL_DRIVE)});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(15), &spare), PI::ERR_SUCCESS);
    PI::COperation global(PI::OP_CREATE_GLOBAL_HOTSPARE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(15), &global),
              PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE);

    PI::COperation remove(PI::OP_DELETE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, drive, &remove), PI::ERR_SUCCESS);
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive;"), "System\n");
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
    EXPECT_EQ(state.adapters[0].physicalDrives[5].hotSpare, ""); // freed with its drive
    EXPECT_EQ(state.adapters[0].physicalDrives[0].status, PI::VAL_AVAILABLE);
    EXPECT_EQ(state.adapters[0].arrays.size(), 1u);
}

// A change the state file cannot keep (here its lock cannot be taken, as a full disk fails the
// write) is refused as a controller refuses what it cannot store, and leaves the model as it was.
TEST_F(PluginHost, AChangeTheStateFileCannotKeepIsRefusedAndUndone) {
    Initialize();
    const std::string before = ReadText(StatePath());
    const boost::filesystem::path lock = StatePath().string() + ".lck";
    boost::filesystem::create_directory(lock);
    PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11});
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(2), &create), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_COMMAND_ERROR);
    EXPECT_TRUE(create.GetObjects().empty());
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(50, 0, 100, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &rate), PI::ERR_COMMAND_ERROR);

    EXPECT_EQ(ReadText(StatePath()), before);
    const auto objects = Topology();
    EXPECT_EQ(
        std::count_if(objects.begin(), objects.end(),
                      [](const PI::CObject& o) { return o.GetType() == PI::OBJ_LOGICAL_DRIVE; }),
        1);
    PI::CProperty read(PI::PROP_REBUILD_RATE, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, Id(2), &read), PI::ERR_SUCCESS);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    read.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "1\n");
    EXPECT_TRUE(Events().empty());

    // Once the file can be written again, the same create is done.
    boost::filesystem::remove(lock);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS);
    EXPECT_EQ(create.GetObjects().size(), 1u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "2\n");
}

// A failed disk stays failed when its logical drive is deleted, and a logical drive made over it
// again (as a restore makes it) is degraded or failed as its members are.
TEST_F(PluginHost, ALogicalDriveOverAFailedMemberIsNotOperational) {
    Initialize();
    PI::COperation remove(PI::OP_DELETE, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(21), &remove), PI::ERR_SUCCESS);
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
    EXPECT_EQ(state.adapters[0].physicalDrives[3].status, PI::VAL_AVAILABLE);
    EXPECT_EQ(state.adapters[0].physicalDrives[4].status, PI::VAL_FAILED);
    EXPECT_EQ(Sql("SELECT STATUS FROM PhysicalDisk WHERE DEVICE = 4;"), "FAILED\n");

    const struct {
        int level;
        std::vector<std::uint64_t> drives;
        const char* status;
    } cases[] = {
        {PI::VAL_RAID1, {13, 14}, "DEGRADED"}, // the mirror makes up for the failed member
        {PI::VAL_RAID0, {13, 14}, "FAILED"},   // a stripe cannot
        {PI::VAL_RAID1, {13, 10}, "OPERATIONAL"},
    };
    for (const auto& c : cases) {
        PI::COperation create = CreateRequest(c.level, c.drives);
        ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS) << c.status;
        EXPECT_EQ(Sql("SELECT STARUS FROM LogicalDrive;"), std::string(c.status) + "\n");
        EXPECT_EQ(Sql("SELECT STATUS FROM PhysicalDisk WHERE DEVICE = 4;"), "FAILED\n");
        ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, create.GetObjects().at(0).GetID(), &remove),
                  PI::ERR_SUCCESS);
    }
}

// The rich fixture's spare, written without a status, lists as a global hot spare.
TEST_F(PluginHost, ASpareOfTheFixtureIsAGlobalHotSpare) {
    TearDown();
    Prepare(ReadText(PLGTEST_FIXTURES "/rich.json"));
    Initialize();
    const auto objects = Topology();
    const PI::CObject* spare = Find(objects, 15);
    ASSERT_NE(spare, nullptr);
    int status = 0;
    std::vector<int> choices;
    ASSERT_EQ(spare->FindProperty(PI::PROP_STATUS)->GetValue(status, choices), PI::ERR_SUCCESS);
    EXPECT_EQ(status, PI::VAL_GLOBAL_HOTSPARE);

    // A cleared configuration keeps no spare, so that a restore can make it again.
    PI::COperation clear(PI::OP_CLEAR_CONFIGURATION, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &clear), PI::ERR_SUCCESS);
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
    EXPECT_EQ(state.adapters[0].physicalDrives[5].hotSpare, "");
    EXPECT_EQ(state.adapters[0].physicalDrives[5].status, PI::VAL_AVAILABLE);
}

TEST_F(PluginHost, AnArrayOffersTheFreeDrivesThatCouldReplaceItsFailedMembers) {
    Initialize();
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* array = Find(objects, 20);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->GetOperations().size(), 1u);
    EXPECT_EQ(array->GetOperations()[0].GetID(), PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY);

    PI::COperation collection(PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY, 1, PI::ACCESS_READ, 1, 1, false,
                              PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(20), &collection), PI::ERR_SUCCESS);
    ASSERT_EQ(collection.GetProperties().size(), 2u);
    std::uint64_t failed = 0;
    collection.GetProperties()[0].GetValue(failed);
    EXPECT_EQ(failed, 1u); // drive 14
    std::vector<std::uint64_t> available;
    collection.GetProperties()[1].GetValue(available);
    EXPECT_EQ(available, (std::vector<std::uint64_t>{Id(10), Id(11), Id(12), Id(15)}));

    PI::COperation locate(PI::OP_LOCATE_DEVICE, 1, PI::ACCESS_READ, 1, 1, false, PI::ALL_CLIENTS, 1,
                          1);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(20), &locate), PI::ERR_INVALID_OPERATION);
}

TEST_F(PluginHost, RebuildAndPatrolReadAdvanceWithEveryTopologyRead) {
    Initialize();
    PI::COperation rebuild(PI::OP_START_REBUILD, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(10), &rebuild), PI::ERR_INVALID_OPERATION);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(14), &rebuild), PI::ERR_SUCCESS);
    PI::COperation patrol(PI::OP_START_PATROLREAD, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &patrol), PI::ERR_SUCCESS);

    std::uint64_t progress = 0;
    Find(Topology(), 14)->FindProperty(PI::PROP_REBUILD_PROGRESS)->GetValue(progress);
    EXPECT_EQ(progress, 50u); // the fixture's step
    const auto done = Topology();
    EXPECT_EQ(Find(done, 14)->FindProperty(PI::PROP_REBUILD_PROGRESS), nullptr);
    int status = 0;
    std::vector<int> choices;
    Find(done, 21)->FindProperty(PI::PROP_STATUS)->GetValue(status, choices);
    EXPECT_EQ(status, PI::VAL_OPERATIONAL);
    EXPECT_EQ(Find(done, 2)->FindProperty(PI::PROP_PATROLREAD_PROGRESS), nullptr);

    std::vector<int> messages;
    for (const PI::CEvent& event : Events()) {
        messages.push_back(event.GetMessageA());
    }
    const std::vector<int> expected = {PI::EVT_REBUILD_STARTED, PI::EVT_PATROL_READ_STARTED,
                                       PI::EVT_PATROL_READ_FINISHED, PI::EVT_REBUILD_FINISHED};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(Sql("SELECT STARUS FROM LogicalDrive;"), "OPERATIONAL\n");
}

// The logical drive's activity and rebuild progress, 0 and -1 when it shows none.
std::pair<int, int> DriveActivity(const PI::CObject& drive) {
    int activity = 0, progress = -1, minimum = 0, maximum = 0, step = 0;
    std::vector<int> choices;
    if (const PI::CProperty* shown = drive.FindProperty(PI::PROP_ACTIVITY)) {
        shown->GetValue(activity, choices);
    }
    if (const PI::CProperty* shown = drive.FindProperty(PI::PROP_REBUILD_PROGRESS)) {
        shown->GetValue(progress, minimum, maximum, step);
    }
    return {activity, progress};
}

TEST_F(PluginHost, RebuildOfAMemberIsItsLogicalDrivesActivity) {
    Initialize();
    EXPECT_EQ(DriveActivity(*Find(Topology(), 21)), std::make_pair(0, -1));
    PI::COperation rebuild(PI::OP_START_REBUILD, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(14), &rebuild), PI::ERR_SUCCESS);
    EXPECT_EQ(DriveActivity(*Find(Topology(), 21)), std::make_pair(int{PI::VAL_REBUILDING}, 50));
    EXPECT_EQ(DriveActivity(*Find(Topology(), 21)), std::make_pair(0, -1));
}

TEST_F(PluginHost, WithAProgressIntervalRebuildMovesAsTimePassesNotWithTopologyReads) {
    TearDown();
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    fixture.replace(fixture.find("\"progressStep\": 50"), 18,
                    "\"progressStep\": 10, \"progressIntervalMs\": 200");
    Prepare(fixture);
    Initialize();
    PI::COperation rebuild(PI::OP_START_REBUILD, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(14), &rebuild), PI::ERR_SUCCESS);
    const int first = DriveActivity(*Find(Topology(), 21)).second;
    ASSERT_GE(first, 0);
    ASSERT_LT(first, 100);
    // The progress as the core reads it, until it has moved or 10 s have passed.
    int moved = first;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (moved == first && std::chrono::steady_clock::now() < limit) {
        PI::CProperty progress(PI::PROP_REBUILD_PROGRESS, false);
        if (api->Execute(PI::GET_PROPERTY, Id(21), &progress) == PI::ERR_SUCCESS) {
            int minimum = 0, maximum = 0, step = 0;
            progress.GetValue(moved, minimum, maximum, step);
        } else {
            moved = 100;
        }
    }
    EXPECT_GT(moved, first);
    // Topology reads alone do not finish it: ten of them at once leave it running.
    for (int i = 0; i < 10; ++i) {
        Topology();
    }
    EXPECT_EQ(DriveActivity(*Find(Topology(), 21)).first, PI::VAL_REBUILDING);
}

TEST_F(PluginHost, TheStateFileInjectsEventsFailuresAndSlowAnswers) {
    TearDown();
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    fixture.replace(fixture.find("\"events\": []"), 12,
                    R"("events": [{"event": "EVT_BATTERY_FAILED", "severity": 4, "object": 30,
                                   "placeholders": ["Test adapter 0"]}])");
    fixture.replace(fixture.find("\"failures\": []"), 14,
                    R"("failures": [{"command": 10, "operation": "OP_CREATE_LOGICAL_DRIVE",
                                     "result": "ERR_ADAPTER_BUSY", "count": 1},
                                    {"command": 9, "operation": "OP_LOCATE_DEVICE",
                                     "result": "ERR_ADAPTER_BUSY", "after": 1}])");
    fixture.replace(fixture.find("\"delays\": []"), 12,
                    R"("delays": [{"command": 4, "milliseconds": 150}])");
    Prepare(fixture);
    Initialize();

    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_BATTERY_FAILED);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(events[0].GetID(), Id(30));
    EXPECT_EQ(events[0].GetPlaceHolder1(), "Test adapter 0");

    PI::COperation locate(PI::OP_LOCATE_DEVICE, 1, 1, 1, 1, false, 0, 1, 1);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(10), &locate), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(10), &locate), PI::ERR_ADAPTER_BUSY);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, Id(10), &locate), PI::ERR_ADAPTER_BUSY);

    PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_ADAPTER_BUSY);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(2), &create), PI::ERR_SUCCESS);

    const auto start = std::chrono::steady_clock::now();
    Topology();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(PluginHost, TheStateFileGivesOperationsTheirConfirmationTypeAndWhetherTheyMayBeScheduled) {
    TearDown();
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    fixture.replace(fixture.find("\"delays\": []"), 12,
                    R"("delays": [], "confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2,
                                                         "intervalStartable": true}])");
    Prepare(fixture);
    Initialize();
    for (const PI::CObject& object : Topology()) {
        for (const PI::COperation& operation : object.GetOperations()) {
            EXPECT_EQ(operation.GetConfirmationType(),
                      operation.GetID() == PI::OP_LOCATE_DEVICE ? 2 : PI::CONFIRMATION_NONE)
                << operation.GetID();
            // The adapter's patrol read may run on a schedule whatever the state file says.
            EXPECT_EQ(operation.GetIntervalStartable(),
                      operation.GetID() == PI::OP_LOCATE_DEVICE ||
                          operation.GetID() == PI::OP_START_PATROLREAD)
                << operation.GetID();
        }
    }
}

TEST_F(PluginHost, ADiskTheHostSeesReportsItsDeviceNameAndOthersReportNone) {
    TearDown();
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    const std::string ssd = R"("serialNumber": "S4E0001",)";
    fixture.replace(fixture.find(ssd), ssd.size(), ssd + R"( "osDevice": "Disk 0",)");
    Prepare(fixture);
    Initialize();
    const auto objects = Topology();
    const PI::CProperty* device = Find(objects, 15)->FindProperty(PI::PROP_OS_DEVICE);
    ASSERT_NE(device, nullptr);
    std::string text;
    EXPECT_EQ(device->GetValue(text), PI::ERR_SUCCESS);
    EXPECT_EQ(text, "Disk 0");
    EXPECT_EQ(Find(objects, 10)->FindProperty(PI::PROP_OS_DEVICE), nullptr);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, IFNULL(OS_DEVICE, '-') FROM PhysicalDisk WHERE DEVICE IN "
                  "(0, 5) ORDER BY DEVICE;"),
              "Z1W0A001|-\nS4E0001|Disk 0\n");
}

TEST_F(PluginHost, ForeignConfigurationsAreReadPreviewedImportedAndCleared) {
    TearDown();
    // Index 0: a RAID-1 of disks 10 and 11 with the global spare 12; index 1: a RAID-0 with a
    // missing member that the controller does not import.
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    const std::string name = R"("name": "Test adapter 0",)";
    fixture.replace(fixture.find(name), name.size(), name + R"(
      "foreignConfigurations": [
        {"index": 0, "logicalDrives": [{"level": "VAL_RAID1", "spans": [{"drives": [10, 11]}]}],
         "globalHotSpares": [12]},
        {"index": 1, "importable": false,
         "logicalDrives": [{"level": "VAL_RAID0", "spans": [{"drives": [15, 0]}]}]}],)");
    Prepare(fixture);
    Initialize();
    const auto objects = Topology();
    const PI::CObject* adapter = Find(objects, 2);
    ASSERT_NE(adapter, nullptr);
    const PI::CProperty* guids = adapter->FindProperty(PI::PROP_FOREIGN_GUID);
    ASSERT_NE(guids, nullptr);
    std::vector<std::uint64_t> indexes;
    guids->GetValue(indexes);
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 255}));
    // The window's entry is the graphical client's; its steps are the others', and the window's
    // without entries of their own.
    std::map<std::int32_t, std::uint32_t> clients;
    for (const PI::COperation& operation : adapter->GetOperations())
        clients[operation.GetID()] = operation.GetSupportedClients();
    EXPECT_EQ(clients[PI::OP_HANDLE_FOREIGN_CONFIGURATION], PI::CLIENT_GUI);
    for (std::int32_t step :
         {PI::OP_READ_FOREIGN_CONFIGURATION, PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT,
          PI::OP_IMPORT_FOREIGN_CONFIGURATION, PI::OP_CLEAR_FOREIGN_CONFIGURATION})
        EXPECT_EQ(clients[step], PI::CLIENT_COMMAND_LINE | PI::CLIENT_GUI_TOO) << step;

    auto run = [&](std::int32_t id, std::uint64_t index, std::size_t flags = 0) {
        PI::COperation operation(id, 1, PI::ACCESS_WRITE, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
        PI::CProperty first(PI::PROP_LONG_PARAM, true);
        first.SetValue(index);
        operation.GetProperties().push_back(first);
        for (std::size_t i = 0; i < flags; ++i) {
            PI::CProperty flag(PI::PROP_BOOLEAN_PARAM, true);
            flag.SetValue(false);
            operation.GetProperties().push_back(flag);
        }
        const PI::_ERROR_CODE result = api->Execute(PI::EXECUTE_OPERATION, Id(2), &operation);
        return std::make_pair(result, operation);
    };
    auto flag = [](const PI::COperation& operation, std::size_t i) {
        bool value = false;
        operation.GetProperties().at(i).GetValue(value);
        return value;
    };
    // A read: the layout, and whether the configuration can be imported and cleared.
    const struct {
        std::uint64_t index;
        PI::_ERROR_CODE result;
        std::size_t records;
        bool importable;
    } reads[] = {
        {0, PI::ERR_SUCCESS, 2, true},
        {1, PI::ERR_SUCCESS, 1, false},
        {255, PI::ERR_INVALID_PARAMETER, 0, false}, // the merged index is no configuration
        {7, PI::ERR_INVALID_PARAMETER, 0, false},
    };
    for (const auto& read : reads) {
        auto [result, operation] = run(PI::OP_READ_FOREIGN_CONFIGURATION, read.index, 2);
        EXPECT_EQ(result, read.result) << read.index;
        EXPECT_EQ(operation.GetLogicalDrives().size(), read.records) << read.index;
        EXPECT_EQ(flag(operation, 1), read.importable) << read.index;
        EXPECT_EQ(flag(operation, 2), read.result == PI::ERR_SUCCESS) << read.index;
    }
    auto [read, zero] = run(PI::OP_READ_FOREIGN_CONFIGURATION, 1, 2);
    ASSERT_EQ(read, PI::ERR_SUCCESS);
    const PI::CLogicalDrive& raid0 = zero.GetLogicalDrives().at(0);
    EXPECT_EQ(raid0.GetRAIDLevel(), PI::VAL_RAID0);
    ASSERT_EQ(raid0.GetContainers().size(), 1u);
    EXPECT_EQ(raid0.GetContainers()[0].GetDrives(),
              (std::vector<PI::CDrive>{PI::CDrive(Id(15)), PI::CDrive(0)}));
    // The preview of the merged import: the adapter's drive, both foreign ones, then the spares.
    auto [previewed, preview] = run(PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT, 255);
    ASSERT_EQ(previewed, PI::ERR_SUCCESS);
    ASSERT_EQ(preview.GetLogicalDrives().size(), 4u);
    EXPECT_EQ(preview.GetLogicalDrives()[0].GetID(), Id(21));
    EXPECT_EQ(preview.GetLogicalDrives()[3].GetGHS(), (std::vector<std::uint64_t>{Id(12)}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM LogicalDrive;"), "1\n") << "a preview changes nothing";

    EXPECT_EQ(run(PI::OP_IMPORT_FOREIGN_CONFIGURATION, 1).first, PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(run(PI::OP_IMPORT_FOREIGN_CONFIGURATION, 0).first, PI::ERR_SUCCESS);
    EXPECT_EQ(Sql("SELECT RAID_LEVEL, NUMBER_OF_PDS_IN_LD FROM LogicalDrive ORDER BY NAME;"),
              "RAID1|2\nRAID1|2\n");
    PLGTEST::State state;
    std::string error;
    ASSERT_TRUE(PLGTEST::LoadStateFile(StatePath().string(), state, error)) << error;
    ASSERT_EQ(state.adapters[0].foreignConfigurations.size(), 1u);
    EXPECT_EQ(state.adapters[0].foreignConfigurations[0].index, 1u);
    EXPECT_EQ(state.adapters[0].physicalDrives[2].hotSpare, "global");
    EXPECT_EQ(state.adapters[0].physicalDrives[0].status, PI::VAL_OPERATIONAL);
    // With one configuration left there is no merged index; the last one is cleared.
    std::vector<std::uint64_t> left;
    Find(Topology(), 2)->FindProperty(PI::PROP_FOREIGN_GUID)->GetValue(left);
    EXPECT_EQ(left, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(run(PI::OP_CLEAR_FOREIGN_CONFIGURATION, 1).first, PI::ERR_SUCCESS);
    const auto after = Topology();
    EXPECT_EQ(Find(after, 2)->FindProperty(PI::PROP_FOREIGN_GUID), nullptr);
    for (const PI::COperation& operation : Find(after, 2)->GetOperations())
        EXPECT_NE(operation.GetID(), PI::OP_HANDLE_FOREIGN_CONFIGURATION);
}

TEST_F(PluginHost, WithoutAdaptersOrWithoutAReadableStateItFindsNoHardware) {
    const struct {
        const char* state;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {R"({"adapters": []})", PI::ERR_NO_SUPPORTED_HARDWARE},
        {"not json", PI::ERR_API_INITIALIZATION_FAILED},
    };
    for (const auto& c : cases) {
        TearDown();
        Prepare(c.state);
        std::vector<PI::CAdapterID> adapters(1);
        EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), c.expected);
        EXPECT_TRUE(adapters.empty());
    }
}

TEST_F(PluginHost, AChangeWritesTheRowsOfItsAdapterOnly) {
    TearDown();
    Prepare(ReadText(PLGTEST_FIXTURES "/rich.json"));
    Initialize();
    // Every row of an adapter's drives names the adapter's number.
    std::set<int> adapters;
    for (const RaidDataModels::PD& drive : database->getAll<RaidDataModels::PD>())
        adapters.insert(drive.globalAdapterNumber);
    ASSERT_EQ(adapters.size(), 2u);

    std::vector<std::string> statements;
    PI::_ERROR_CODE set = PI::ERR_GENERAL;
    {
        const Statements watch(statements);
        PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
        rate.SetValue(55, 0, 100, 1);
        set = api->Execute(PI::SET_PROPERTY, Id(2), &rate);
    }
    ASSERT_EQ(set, PI::ERR_SUCCESS);
    std::map<int, int> touched;
    for (const std::string& sql : statements) {
        for (int number : adapters) {
            const std::string n = std::to_string(number);
            const bool names =
                sql.find("GLOBAL_ADAPTER_NUMBER = '" + n + "'") != std::string::npos ||
                sql.find("GLOBAL_ADAPTER_NUMBER=" + n + ",") != std::string::npos;
            touched[number] += names ? 1 : 0;
        }
    }
    // The changed adapter's rows are looked at again; the other adapter's are left alone.
    EXPECT_EQ(std::count_if(touched.begin(), touched.end(),
                            [](const auto& entry) { return entry.second > 0; }),
              1)
        << statements.size();
    // The change is in the adapter's row.
    bool seen = false;
    for (const RaidDataModels::Adapter& row : database->getAll<RaidDataModels::Adapter>())
        seen = seen || row.rebuildRate == 55;
    EXPECT_TRUE(seen);
}

// A change writes through the rows whose columns it changed and looks at no other drive's row:
// the core hears of the change only once the write-through is done.
TEST_F(PluginHost, AChangeLooksAtTheRowsOfTheDrivesItChangedOnly) {
    Initialize();
    std::vector<std::string> statements;
    auto watch = std::make_unique<Statements>(statements);
    const auto naming = [&](const std::string& text) {
        return std::count_if(statements.begin(), statements.end(), [&](const std::string& sql) {
            return sql.find(text) != std::string::npos;
        });
    };
    // A locate changes no column of any row.
    PI::COperation locate(PI::OP_LOCATE_DEVICE, 1, 1, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(10), &locate), PI::ERR_SUCCESS);
    EXPECT_EQ(naming("PhysicalDisk") + naming("LogicalDrive"), 0);
    statements.clear();
    // A rate is a column of the adapter's row only.
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(55, 0, 100, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &rate), PI::ERR_SUCCESS);
    EXPECT_EQ(naming("PhysicalDisk") + naming("LogicalDrive"), 0);
    statements.clear();
    // A create changes its two members' rows, each looked up and written, and adds its logical
    // drive's; the other five drives and the other logical drive are not looked at.
    PI::COperation create = CreateRequest(PI::VAL_RAID1, {10, 11});
    const PI::_ERROR_CODE created = api->Execute(PI::EXECUTE_OPERATION, Id(2), &create);
    watch.reset();
    ASSERT_EQ(created, PI::ERR_SUCCESS);
    EXPECT_EQ(naming("PhysicalDisk"), 4);
    EXPECT_EQ(naming("SERIAL_NUMBER = 'Z1W0A001'") + naming("SERIAL_NUMBER = 'Z1W0A002'"), 2);
    EXPECT_EQ(naming("LOGICAL_DRIVE_NUMBER = '0'"), 0);
    EXPECT_GT(naming("INSERT INTO LogicalDrive"), 0);
    EXPECT_EQ(Sql("SELECT REBUILD_RATE FROM Adapter;"), "55\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, STATUS FROM PhysicalDisk WHERE DEVICE < 2 ORDER BY "
                  "DEVICE;"),
              "Z1W0A001|OPERATIONAL\nZ1W0A002|OPERATIONAL\n");
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive ORDER BY LOGICAL_DRIVE_NUMBER;"),
              "System\nData\n");
}

// The first write puts the whole tree in one transaction: a row the database refuses in its middle
// leaves no row of the tree, and the next write-through writes every row again.
TEST_F(PluginHost, AFirstWriteThatFailsInItsMiddleLeavesNothingAndIsWrittenWholeNextTime) {
    const auto trees = [this] {
        return Sql("SELECT (SELECT COUNT(*) FROM Plugin) || ' ' || (SELECT COUNT(*) FROM Adapter) "
                   "|| ' ' || (SELECT COUNT(*) FROM PhysicalDisk) || ' ' || (SELECT COUNT(*) FROM "
                   "LogicalDrive);");
    };
    // The database refuses the third of the six drives, after the adapter and two drives.
    database->dao->query("CREATE TRIGGER RefuseADrive BEFORE INSERT ON PhysicalDisk WHEN "
                         "NEW.SERIAL_NUMBER = 'Z1W0A003' BEGIN SELECT RAISE(ABORT, 'refused'); "
                         "END;");
    Initialize();
    database->dao->query("DROP TRIGGER RefuseADrive;");
    EXPECT_EQ(trees(), "0 0 0 0\n");

    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(55, 0, 100, 1);
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, Id(2), &rate), PI::ERR_SUCCESS);
    EXPECT_EQ(trees(), "1 1 6 1\n");
    EXPECT_EQ(Sql("SELECT REBUILD_RATE FROM Adapter;"), "55\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER = 'Z1W0A003';"), "1\n");
}

TEST_F(PluginHost, ALookUpReusesTheLastBuildUntilAChangeAndThenShowsTheChange) {
    Initialize();
    Topology();
    // Each change, and the look-up of the property it changes.
    struct Case {
        const char* name;
        std::function<PI::_ERROR_CODE()> change;
        std::uint64_t object;
        std::int32_t property;
        std::function<bool(const PI::CProperty&)> changed;
    };
    const std::vector<Case> cases = {
        {"a settable property",
         [&] {
             PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
             rate.SetValue(55, 0, 100, 1);
             return api->Execute(PI::SET_PROPERTY, Id(2), &rate);
         },
         2, PI::PROP_REBUILD_RATE,
         [](const PI::CProperty& p) {
             int value = 0, minimum = 0, maximum = 0, step = 0;
             return p.GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS && value == 55;
         }},
        {"an operation on a disk",
         [&] {
             PI::COperation locate(PI::OP_LOCATE_DEVICE, 1, 1, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
             return api->Execute(PI::EXECUTE_OPERATION, Id(10), &locate);
         },
         10, PI::PROP_LOCATE_ACTIVE,
         [](const PI::CProperty& p) {
             bool on = false;
             return p.GetValue(on) == PI::ERR_SUCCESS && on;
         }},
        {"an operation on a logical drive",
         [&] {
             PI::COperation locate(PI::OP_LOCATE_LOGICAL_DRIVE, 1, 1, 1, 1, false, PI::ALL_CLIENTS,
                                   1, 1);
             return api->Execute(PI::EXECUTE_OPERATION, Id(21), &locate);
         },
         21, PI::PROP_LOCATE_ACTIVE,
         [](const PI::CProperty& p) {
             bool on = false;
             return p.GetValue(on) == PI::ERR_SUCCESS && on;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Look-ups of every kind while nothing changes build nothing.
        const std::uint64_t before = Builds();
        for (int round = 0; round < 2; ++round) {
            PI::CProperty property(c.property, false);
            EXPECT_EQ(api->Execute(PI::GET_PROPERTY, Id(c.object), &property), PI::ERR_SUCCESS);
            EXPECT_FALSE(c.changed(property));
            std::vector<PI::CProperty> properties;
            EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, Id(c.object), &properties), PI::ERR_SUCCESS);
            std::vector<PI::COperation> operations;
            EXPECT_EQ(api->Execute(PI::GET_OPERATIONS, Id(c.object), &operations), PI::ERR_SUCCESS);
        }
        EXPECT_EQ(Builds(), before);
        ASSERT_EQ(c.change(), PI::ERR_SUCCESS);
        // The first look-up after the change builds once and shows it; the next ones reuse it.
        PI::CProperty property(c.property, false);
        EXPECT_EQ(api->Execute(PI::GET_PROPERTY, Id(c.object), &property), PI::ERR_SUCCESS);
        EXPECT_TRUE(c.changed(property));
        std::vector<PI::CProperty> properties;
        EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, Id(c.object), &properties), PI::ERR_SUCCESS);
        EXPECT_TRUE(std::any_of(properties.begin(), properties.end(), [&](const PI::CProperty& p) {
            return p.GetID() == c.property && c.changed(p);
        }));
        EXPECT_EQ(Builds(), before + 1);
        // The topology shows the same.
        const std::vector<PI::CObject> topology = Topology();
        const PI::CObject* reported = Find(topology, c.object);
        ASSERT_NE(reported, nullptr);
        const PI::CProperty* shown = reported->FindProperty(c.property);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(c.changed(*shown));
    }
}

TEST_F(PluginHost, LogicalDrivesStandBelowTheirArrayOrFlatBelowTheAdapter) {
    auto contains = [](const std::vector<std::uint64_t>& ids, std::uint64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (const bool flat : {false, true}) {
        TearDown();
        std::string state = ReadText(PLGTEST_FIXTURES "/rich.json");
        if (flat)
            state.replace(state.find("\"progressStep\""), 0,
                          "\"logicalDrivesBelowAdapter\": true, ");
        Prepare(state);
        Initialize();
        const std::vector<PI::CObject> objects = Topology();
        const PI::CObject* adapter = Find(objects, 2);
        const PI::CObject* array = Find(objects, 20);
        const PI::CObject* drive = Find(objects, 21);
        ASSERT_TRUE(adapter && array && drive);
        EXPECT_EQ(contains(adapter->GetChildren(), Id(21)), flat);
        EXPECT_EQ(contains(array->GetChildren(), Id(21)), !flat);
        EXPECT_EQ(drive->GetParents(), std::vector<std::uint64_t>{Id(flat ? 2 : 20)});
        // Every enclosure reports its status.
        const PI::CProperty* status = Find(objects, 3)->FindProperty(PI::PROP_STATUS);
        ASSERT_NE(status, nullptr);
        int value = 0;
        std::vector<int> choices;
        status->GetValue(value, choices);
        EXPECT_EQ(value, PI::VAL_OK);
    }
    // The layout survives the plugin's rewrite of its state file.
    PI::COperation locate(PI::OP_LOCATE_ENCLOSURE, 1, 1, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(3), &locate), PI::ERR_SUCCESS);
    EXPECT_NE(ReadText(StatePath()).find("\"logicalDrivesBelowAdapter\": true"), std::string::npos);
}

TEST_F(PluginHost, ItsModuleIdCanStandForTheRemoteHostPlugin) {
    TearDown();
    std::string fixture = ReadText(PLGTEST_FIXTURES "/basic.json");
    fixture.replace(fixture.find("\"moduleId\": 320"), 15, "\"moduleId\": 296");
    Prepare(fixture);
    EXPECT_EQ(api->m_ModuleID, PI::REMOTE_HOST_MODULE_ID);

    const std::uint64_t container = PI::MakeObjectID(277, 12);
    PI::COperation add(PI::OP_ADD_SERVER, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    PI::CObject host(PI::MakeObjectID(514, 1), PI::OBJ_HOST);
    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue("esx1.example");
    host.SetProperties({name});
    add.SetObjects({host});
    ASSERT_EQ(api->Execute(PI::INITIALIZE, container, &add), PI::ERR_SUCCESS);

    PI::CProperty read(PI::PROP_NAME, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, host.GetID(), &read), PI::ERR_SUCCESS);
    std::string text;
    read.GetValue(text);
    EXPECT_EQ(text, "esx1.example");
    // The remote-host plugin's own read of the hosts on the container, which it journals.
    std::vector<PI::CObject> alternate;
    ASSERT_EQ(api->Execute(11, container, &alternate), PI::ERR_SUCCESS);
    ASSERT_EQ(alternate.size(), 1u);
    EXPECT_EQ(alternate[0].GetID(), host.GetID());
    EXPECT_EQ(api->Execute(11, PI::MakeObjectID(277, 13), &alternate), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(alternate.empty());
    EXPECT_NE(ReadText(Bin() / "plgtest.journal")
                  .find("{\"command\":\"11\",\"object\":" + std::to_string(container) +
                        ",\"result\":0}\n"),
              std::string::npos);

    // Every change of the hosts wakes the core, which learns of them only from the topology.
    static int wakeups;
    wakeups = 0;
    api->m_NotifyFunction = [](IPLUGINAPI*) { return 0; };
    api->m_NotifyInvoker = [](IPLUGINAPI::NotifyFunction, IPLUGINAPI*) { return ++wakeups; };
    PI::COperation remove(PI::OP_DELETE_SERVER, 1, 2, 1, 1, false, PI::ALL_CLIENTS, 1, 1);
    remove.SetObjects({host});
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, container, &remove), PI::ERR_SUCCESS);
    EXPECT_EQ(wakeups, 1);
    std::vector<PI::CObject> objects;
    ASSERT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
    EXPECT_TRUE(std::none_of(objects.begin(), objects.end(),
                             [](const PI::CObject& o) { return o.GetType() == PI::OBJ_HOST; }));
    // A read wakes nobody.
    EXPECT_EQ(wakeups, 1);
}

} // namespace
