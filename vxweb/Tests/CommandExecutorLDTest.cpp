// The logical-drive executor: the rules of a create request one by one, and the create and the
// migration through a running core and the test plugin, whose journal shows what reached it.
#include "ReadReplies.h"
#include "RunningCore.h"

#include "CommandExecutorLD.h"
#include "DatabaseException.h"
#include "HTTPHandlers.h"
#include "POSTHandlers/POSTHandlerLD.h"
#include "RestText.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using VXWEB::CommandExecutorLD;
using Error = VXWEB::CommandExecutor::Error;

template <class Call>
std::string failure(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

PI::CLevel level(int32_t id, int minimum, int maximum, int minimumSpans, int maximumSpans,
                 int32_t units = PI::UNITS_BLOCK) {
    PI::CLevel made(id);
    made.SetMinMemberCount(minimum);
    made.SetMaxMemberCount(maximum);
    made.SetMinSecondary(minimumSpans);
    made.SetMaxSecondary(maximumSpans);
    made.SetUnits(units);
    made.SetMinSize(1);
    made.SetMaxSize(UINT64_MAX / 4);
    return made;
}

TEST(CommandExecutorLDRules, CountTheDrivesAgainstTheLevelAndItsSpans) {
    const PI::CObject adapter(1, PI::OBJ_SAS_ADAPTER);
    const struct {
        PI::CLevel level;
        int32_t span;
        size_t drives;
        std::string message;
    } cases[] = {
        {level(PI::VAL_RAID10, 4, 32, 2, 8), 2, 6,
         "Invalid # of PDs specified (must be 4 with span=2)"},
        {level(PI::VAL_RAID10, 4, 32, 2, 8), 2, 4, ""},
        {level(PI::VAL_RAID50, 6, 32, 2, 8), 2, 5, "Invalid # of PDs specified (must be >= 6)"},
        {level(PI::VAL_RAID5, 3, 8, 1, 1), 1, 0, "No PDs specified"},
        {level(PI::VAL_RAID1, 2, 2, 0, 0), 1, 3, "Invalid # of PDs specified (must be 2)"},
        {level(PI::VAL_RAID5, 3, 8, 1, 1), 1, 9, "Invalid # of PDs specified (must be <= 8)"},
        // A level that spans without a minimum span count divides by one span, not by none.
        {level(PI::VAL_RAID0, 1, 8, 0, 4), 3, 4,
         "Invalid # of PDs specified (must be 3..8 and divisible by 3)"},
        {level(PI::VAL_RAID0, 1, 8, 0, 4), 4, 3,
         "Invalid # of PDs specified (must be >= 4 with span=4)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] {
                      CommandExecutorLD::validateNumOfPDs(adapter, c.level, c.span, c.drives);
                  }),
                  c.message)
            << c.drives << "/" << c.span;
    }
}

TEST(CommandExecutorLDRules, TakeSpansStripeSizesAndSizesInTheLevelsUnits) {
    EXPECT_EQ(CommandExecutorLD::getSpanCount(level(PI::VAL_RAID5, 3, 8, 0, 0), std::nullopt), 1);
    EXPECT_EQ(CommandExecutorLD::getSpanCount(level(PI::VAL_RAID50, 6, 32, 2, 8), std::nullopt), 2);
    EXPECT_EQ(CommandExecutorLD::getSpanCount(level(PI::VAL_RAID5, 3, 8, 0, 0), 1), 1);
    const PI::CLevel unspanned = level(PI::VAL_RAID5, 3, 8, 0, 0);
    const PI::CLevel spanned = level(PI::VAL_RAID0, 1, 8, 0, 4);
    for (const auto& [made, span] : {std::pair{unspanned, 2}, {spanned, 0}, {spanned, -1}}) {
        EXPECT_NE(failure([&] {
                      CommandExecutorLD::getSpanCount(made, span);
                  }).find("Invalid span count"),
                  std::string::npos)
            << span;
    }
    EXPECT_EQ(CommandExecutorLD::getSpanCount(spanned, 2), 2);
    EXPECT_EQ(CommandExecutorLD::getStripeSize(level(PI::VAL_RAID5, 3, 8, 0, 0), std::nullopt),
              PI::VAL_64K);
    EXPECT_EQ(CommandExecutorLD::getSize(level(PI::VAL_RAID5, 3, 8, 0, 0), 100), 204800u);
    EXPECT_EQ(
        CommandExecutorLD::getSize(level(PI::VAL_RAID5, 3, 8, 0, 0, PI::UNITS_GIGABYTE), 1500), 1u);
    EXPECT_EQ(CommandExecutorLD::getSize(level(PI::VAL_RAID5, 3, 8, 0, 0), 0), 0u);
}

PI::CLogicalDrive request(int32_t raid, size_t drives, uint64_t size, int32_t units) {
    PI::CLogicalDrive made;
    made.SetRAIDLevel(raid);
    made.SetStripeSize(PI::VAL_64K);
    made.SetSize(size);
    made.SetUnits(units);
    PI::CContainer container;
    for (size_t i = 0; i < drives; ++i)
        container.AddDrive(PI::CDrive(10 + i));
    made.SetContainers({container});
    return made;
}

TEST(CommandExecutorLDRules, RoundTheSizeToWholeStripesInBlocks) {
    const PI::CObject adapter(1, PI::OBJ_SAS_ADAPTER);
    const struct {
        int32_t raid;
        size_t drives;
        uint64_t size;
        int32_t units;
        uint64_t rounded;
    } cases[] = {
        {PI::VAL_RAID5, 4, 1000, PI::UNITS_BLOCK, 1152},
        {PI::VAL_RAID1, 2, 1000, PI::UNITS_BLOCK, 1024},
        {PI::VAL_RAID0, 2, 256, PI::UNITS_BLOCK, 256},
        // 1 MiB over three data drives: 683 blocks each become 768, 2304 blocks in all, which
        // whole MiB hold only as 2.
        {PI::VAL_RAID5, 4, 1, PI::UNITS_MEGABYTE, 2},
        // Too few drives for the level leave no data drive and the size as it is.
        {PI::VAL_RAID5, 1, 1000, PI::UNITS_BLOCK, 1000},
        {PI::VAL_RAID6, 2, 1000, PI::UNITS_BLOCK, 1000},
    };
    for (const auto& c : cases) {
        PI::CLogicalDrive made = request(c.raid, c.drives, c.size, c.units);
        CommandExecutorLD::roundSizeToStripe(adapter, made);
        EXPECT_EQ(made.GetSize(), c.rounded) << c.raid << " " << c.drives << " " << c.size;
    }
}

TEST(CommandExecutorLDRules, TakeCacheCadeOnlyFromTheLowerCaseFlag) {
    const CommandExecutorLD::Flags on{{"cachecade", "Enabled"}};
    EXPECT_EQ(CommandExecutorLD::checkCacheCadeFlag(PI::VAL_RAID5, on), PI::VAL_RAID5_SSC);
    EXPECT_EQ(CommandExecutorLD::checkCacheCadeFlag(PI::VAL_RAID6, on), 1);
    EXPECT_EQ(CommandExecutorLD::checkCacheCadeFlag(PI::VAL_RAID5, {{"CacheCade", "enabled"}}),
              PI::VAL_RAID5);
}

TEST(CommandExecutorLDRequests, ReadLevelAndStripeTextsInAnyCase) {
    EXPECT_EQ(VXWEB::raidLevelFromString("5E"), PI::VAL_RAID5E);
    EXPECT_EQ(VXWEB::raidLevelFromString("Concatenation"), PI::VAL_CONCAT);
    EXPECT_EQ(VXWEB::raidLevelFromString("7"), 0);
    EXPECT_EQ(VXWEB::raidLevelFromRedfishName("raid1e0"), PI::VAL_RAID1E0);
    EXPECT_EQ(VXWEB::stripeSizeFromString("1MB"), PI::VAL_1M);
    EXPECT_EQ(VXWEB::stripeSizeFromString("1024kb"), 0);
    // The words the reads give.
    EXPECT_EQ(VXWEB::raidLevelFromString("RAID1"), PI::VAL_RAID1);
    EXPECT_EQ(VXWEB::raidLevelFromString("raid5ee"), PI::VAL_RAID5EE);
    EXPECT_EQ(VXWEB::raidLevelFromString("RAID7"), 0);
    EXPECT_EQ(VXWEB::stripeSizeFromString("64K"), PI::VAL_64K);
    EXPECT_EQ(VXWEB::stripeSizeFromString("1M"), PI::VAL_1M);
    EXPECT_EQ(VXWEB::stripeSizeFromString("RAID1"), 0);
}

// ---- through the core ---------------------------------------------------------------------------

class CommandExecutorLDCore : public VxWebTest::RunningCore {
protected:
    static int Count(const std::string& command, int operation) {
        int count = 0;
        for (const std::string& line : Journal()) {
            count +=
                line.find("\"command\":\"" + command + "\"") != std::string::npos &&
                line.find("\"operation\":" + std::to_string(operation) + ",") != std::string::npos;
        }
        return count;
    }
    static std::string LastExecute(int operation) {
        std::string found;
        for (const std::string& line : Journal()) {
            if (line.find("\"command\":\"EXECUTE_OPERATION\"") != std::string::npos &&
                line.find("\"operation\":" + std::to_string(operation) + ",") != std::string::npos)
                found = line;
        }
        return found;
    }
};

TEST_F(CommandExecutorLDCore, CreatesARaid5OverThreeFreeDrives) {
    CommandExecutorLD executor;
    executor.createLogicalDrive(PluginObject(2), PI::VAL_RAID5, std::nullopt, std::nullopt,
                                std::nullopt,
                                {PluginObject(10), PluginObject(11), PluginObject(12)}, {});
    const std::string line = LastExecute(PI::OP_CREATE_LOGICAL_DRIVE);
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("\"result\":0"), std::string::npos) << line;
    // One container with the three drives, by object id.
    for (uint64_t drive : {10, 11, 12}) {
        EXPECT_NE(line.find("ID=\\\"" + std::to_string(PluginObject(drive)) + "\\\""),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(Count("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE), 1);
}

// The third free drive of the ready state is a global hot spare.
class CommandExecutorLDSpare : public CommandExecutorLDCore {
protected:
    std::string State() override {
        std::string state = CoreTests::BasicState();
        const std::string drive = R"("serialNumber": "Z1W0A003",)";
        state.replace(state.find(drive), drive.size(),
                      drive + R"( "status": "VAL_GLOBAL_HOTSPARE", "hotSpare": "global",)");
        return state;
    }
};

TEST_F(CommandExecutorLDSpare, RefusesAHotSpareAndDiskSecurityOnDrivesWithoutIt) {
    CommandExecutorLD executor;
    EXPECT_EQ(failure([&] {
                  executor.createLogicalDrive(
                      PluginObject(2), PI::VAL_RAID5, std::nullopt, std::nullopt, std::nullopt,
                      {PluginObject(10), PluginObject(11), PluginObject(12)}, {});
              }),
              "PD: 0x14000000000000c is a global hot spare");
    EXPECT_EQ(Count("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE), 0);

    PI::CLogicalDrive layout;
    PI::CContainer container;
    container.AddDrive(PI::CDrive(PluginObject(10)));
    container.AddDrive(PI::CDrive(PluginObject(11)));
    layout.SetContainers({container});
    PI::CProperty security(PI::PROP_DISK_SECURITY, true);
    security.SetValue(PI::VAL_ENABLED, std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED});
    EXPECT_EQ(failure([&] { executor.validateDiskSecurity(layout, {security}); }),
              "Selected PD(s) do not support disk security");
    security.SetValue(PI::VAL_DISABLED, std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED});
    EXPECT_EQ(failure([&] { executor.validateDiskSecurity(layout, {security}); }), "");
}

TEST_F(CommandExecutorLDCore, RefusesWhatTheAdapterDoesNotOfferBeforeTheCoreIsAsked) {
    CommandExecutorLD executor;
    const std::vector<uint64_t> drives{PluginObject(10), PluginObject(11), PluginObject(12)};
    EXPECT_EQ(failure([&] {
                  executor.createLogicalDrive(PluginObject(2), PI::VAL_RAID6, std::nullopt,
                                              std::nullopt, std::nullopt, drives, {});
              }),
              "Invalid RAID level for adapter 0x140000000000002, RAID level: RAID-6");
    EXPECT_EQ(failure([&] {
                  executor.createLogicalDrive(PluginObject(2), PI::VAL_RAID5, 2, std::nullopt,
                                              std::nullopt, drives, {});
              }),
              "Invalid span count: 2 for RAID level: RAID-5");
    EXPECT_EQ(failure([&] {
                  executor.createLogicalDrive(PluginObject(2), PI::VAL_RAID5, std::nullopt,
                                              std::nullopt, std::nullopt, drives,
                                              {{"nothing", "x"}});
              }),
              "Invalid property: nothing");
    EXPECT_EQ(failure([&] {
                  executor.createLogicalDrive(
                      PluginObject(2), PI::VAL_RAID5, std::nullopt, std::nullopt, std::nullopt,
                      {PluginObject(10), PluginObject(11), PluginObject(14)}, {});
              }),
              "PD: 0x14000000000000e state is failed");
    EXPECT_EQ(Count("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE), 0);
}

TEST_F(CommandExecutorLDCore, MigratesARaid1ToARaid5WithOneMoreDrive) {
    CommandExecutorLD executor;
    executor.migrateLogicalDrive(PluginObject(2), PluginObject(21), PI::VAL_RAID5, std::nullopt,
                                 {PluginObject(10)});
    const std::string line = LastExecute(PI::OP_MIGRATE_LOGICAL_DRIVE);
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("\"object\":" + std::to_string(PluginObject(21))), std::string::npos);
    EXPECT_NE(line.find("ID=\\\"" + std::to_string(PluginObject(10)) + "\\\""), std::string::npos)
        << line;
    // The first check is the logical drive's, as the execution is.
    for (const std::string& journal : Journal()) {
        if (journal.find("\"operation\":" + std::to_string(PI::OP_MIGRATE_LOGICAL_DRIVE) + ",") !=
            std::string::npos) {
            EXPECT_NE(journal.find("\"object\":" + std::to_string(PluginObject(21))),
                      std::string::npos)
                << journal;
        }
    }
}

// The adapter reports no layout for its logical drive: a migration cannot be built, and the error
// names the drive as the lists show it, not by the core's internal id.
class CommandExecutorLDWithoutLayout : public CommandExecutorLDCore {
protected:
    std::string State() override {
        std::string state = CoreTests::BasicState();
        const std::string drive = R"("id": 21,)";
        state.replace(state.find(drive), drive.size(), drive + R"( "withoutLayout": true,)");
        return state;
    }
};

TEST_F(CommandExecutorLDWithoutLayout, AMigrationNamesTheDriveWhoseLayoutIsUnknown) {
    std::string name;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (name.empty() && std::chrono::steady_clock::now() < limit) {
        try {
            const RaidDataModels::LD row = VXWEB::getLD(PluginObject(21));
            name = "logical drive " + std::to_string(row.logicalDriveNumber) + " of adapter " +
                   std::to_string(row.globalAdapterNumber);
        } catch (const DBEXCEPTION::DatabaseException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_FALSE(name.empty());
    CommandExecutorLD executor;
    EXPECT_EQ(failure([&] {
                  executor.migrateLogicalDrive(PluginObject(2), PluginObject(21), PI::VAL_RAID5,
                                               std::nullopt, {PluginObject(10)});
              }),
              "Layout of " + name + " unknown");
    EXPECT_EQ(Count("EXECUTE_OPERATION", PI::OP_MIGRATE_LOGICAL_DRIVE), 0);
}

// The level and stripe size a read of a logical drive gives are words its create takes.
TEST_F(CommandExecutorLDCore, ACreateTakesTheLevelAndStripeSizeAReadGave) {
    std::string path;
    VxWebTest::Answer system;
    std::vector<int> devices;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        try {
            path = "/adapters/" +
                   std::to_string(VXWEB::getAdapter(PluginObject(2)).globalAdapterNumber) + "/lds";
            devices = {VXWEB::getPD(PluginObject(10)).device,
                       VXWEB::getPD(PluginObject(11)).device};
            system = VxWebTest::get(path + "/0");
            if (system.status == 200)
                break;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(system.status, 200) << system.body;
    const std::string level = system.json["raidLevel"].GetString();
    const std::string stripe = system.json["stripeSize"].GetString();
    EXPECT_EQ(level, "RAID1");
    EXPECT_EQ(stripe, "64K");

    web::http::http_request request(web::http::methods::POST);
    request.set_request_uri(web::uri(path));
    request.headers().set_content_type("application/json");
    request.set_body("{\"pdIDs\": [" + std::to_string(devices[0]) + ", " +
                     std::to_string(devices[1]) + "], \"raid\": \"" + level + "\", \"stripe\": \"" +
                     stripe + "\"}");
    const VXWEB::HandlerResult created = VXWEB::POST_handle_create_logical_drive(request);
    EXPECT_EQ(std::get<0>(created), 200) << VXWEB::toSortedJson(std::get<1>(created));
    const std::string execute = LastExecute(PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_NE(execute.find("\"result\":0"), std::string::npos) << execute;
    EXPECT_NE(execute.find("RAIDLevel=\\\"" + std::to_string(PI::VAL_RAID1) + "\\\""),
              std::string::npos)
        << execute;
    EXPECT_NE(execute.find("StripeSize=\\\"" + std::to_string(PI::VAL_64K) + "\\\""),
              std::string::npos)
        << execute;
}

TEST_F(CommandExecutorLDCore, AnswersACreateRequestAndShowsTheNewDrive) {
    const auto post = [](const std::string& path, const std::string& body) {
        web::http::http_request request(web::http::methods::POST);
        request.set_request_uri(web::uri(path));
        request.headers().set_content_type("application/json");
        request.set_body(body);
        return VXWEB::POST_handle_create_logical_drive(request);
    };
    // The plugin's rows reach the object database soon after the start.
    int adapter = -1;
    std::vector<int> devices;
    std::string last;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (devices.size() < 3 && std::chrono::steady_clock::now() < limit) {
        try {
            adapter = VXWEB::getAdapter(PluginObject(2)).globalAdapterNumber;
            devices.clear();
            for (uint64_t drive : {10, 11, 12})
                devices.push_back(VXWEB::getPD(PluginObject(drive)).device);
        } catch (const std::exception& error) {
            last = error.what();
            devices.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_EQ(devices.size(), 3u) << last;
    const std::string path = "/adapters/" + std::to_string(adapter) + "/lds";
    VXWEB::HandlerResult created = post(
        path, "{\"pdIDs\": [" + std::to_string(devices[2]) + ", " + std::to_string(devices[0]) +
                  ", " + std::to_string(devices[1]) + "], \"RAID\": \"5\"}");
    EXPECT_EQ(std::get<0>(created), 200) << VXWEB::toSortedJson(std::get<1>(created));
    EXPECT_EQ(VXWEB::toSortedJson(std::get<1>(created)),
              R"({"name":"CREATE_LOGICAL_DRIVE","result":null,"status":"DONE"})");

    // The new drive is in the next read of the adapter's logical drives.
    const VxWebTest::Answer lds = VxWebTest::get(path);
    ASSERT_EQ(lds.status, 200) << lds.body;
    ASSERT_TRUE(lds.json.IsArray());
    EXPECT_EQ(lds.json.Size(), 2u) << lds.body;

    const struct {
        const char* body;
        int status;
        const char* reply;
    } refusals[] = {
        {R"({"raid": "5"})", 400, R"("Malformed request: no 'pdIDs'")"},
        {R"({"pdIDs": [1, 1], "raid": "5"})", 400, R"("Malformed request: duplicated 'pdIDs'")"},
        {R"({"pdIDs": [1], "raid": "5", "RAID": "1"})", 400,
         R"("Malformed request: duplicated paramter 'raid'")"},
        {R"({"pdIDs": [1], "raid": 5})", 400, R"("Malformed parameter: 'raid' with value: 5")"},
        {R"({"pdIDs": [1], "raid": null})", 400,
         R"("Malformed request: missing mandatory paramter 'raid'")"},
        {R"({"pdIDs": [1], "colour": "red"})", 400, R"("Invalid: parameter 'colour'")"},
        {R"({"pdIDs": [9], "raid": "5"})", 400,
         R"(Malformed request: unexisting object: 'PD: adapterID: )"},
    };
    for (const auto& refusal : refusals) {
        VXWEB::HandlerResult answer = post(path, refusal.body);
        EXPECT_EQ(std::get<0>(answer), refusal.status) << refusal.body;
        EXPECT_NE(VXWEB::toSortedJson(std::get<1>(answer)).find(refusal.reply), std::string::npos)
            << VXWEB::toSortedJson(std::get<1>(answer));
    }
    EXPECT_EQ(Count("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE), 1);
}

} // namespace

namespace {

// The reads through the core: the adapter's capabilities and a logical drive's migrations.
class CoreReads : public VxWebTest::RunningCore {
protected:
    // The adapter's number once its row is in the object database.
    int AdapterNumber() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            try {
                return VXWEB::getAdapter(PluginObject(2)).globalAdapterNumber;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return -1;
    }
};

TEST_F(CoreReads, DescribeTheAdaptersLevelsAndSegmentsWithoutTakingWriteAccess) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const int adapter = AdapterNumber();
    ASSERT_GE(adapter, 0);
    const VxWebTest::Answer answer =
        VxWebTest::get("/adapters/" + std::to_string(adapter) + "/getRaidLevelInformation");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_STREQ(answer.json["name"].GetString(), "GET_RAID_LEVEL_INFORMATION");
    // The capabilities travel as one JSON text in "result".
    rapidjson::Document result;
    result.Parse(answer.json["result"].GetString());
    ASSERT_TRUE(result.IsObject()) << answer.body;
    const rapidjson::Value& described = result["Adapter"];
    EXPECT_EQ(described["globalAdapterNumber"].GetInt(), adapter);
    ASSERT_TRUE(described["levels"].IsArray()) << answer.body;
    std::vector<std::string> levels;
    for (const auto& level : described["levels"].GetArray())
        levels.push_back(level["raid"].GetString());
    EXPECT_EQ(levels, (std::vector<std::string>{"RAID0", "RAID1", "RAID5"})) << answer.body;
    EXPECT_EQ(described["levels"][2]["units"], "UNITS_BLOCK");
    EXPECT_TRUE(holder->m_WriteAccess);
}

// The ready state with the free drives of those serial numbers made global hot spares.
std::string withSpares(const std::vector<std::string>& serials) {
    std::string state = CoreTests::BasicState();
    for (const std::string& serial : serials) {
        const std::string drive = "\"serialNumber\": \"" + serial + "\",";
        state.replace(state.find(drive), drive.size(),
                      drive + R"( "status": "VAL_GLOBAL_HOTSPARE", "hotSpare": "global",)");
    }
    return state;
}

// Two free drives are left: the third free disk and the SSD are spares.
class TwoFreeDrives : public CoreReads {
protected:
    std::string State() override { return withSpares({"Z1W0A003", "S4E0001"}); }
};

// No free drive is left.
class NoFreeDrive : public CoreReads {
protected:
    std::string State() override {
        return withSpares({"Z1W0A001", "Z1W0A002", "Z1W0A003", "S4E0001"});
    }
};

TEST_F(TwoFreeDrives, ListTheMigrationsTheFreeDrivesAllowWithoutTakingWriteAccess) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const int adapter = AdapterNumber();
    ASSERT_GE(adapter, 0);
    const VxWebTest::Answer answer =
        VxWebTest::get("/adapters/" + std::to_string(adapter) + "/lds/0/migrations");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_STREQ(answer.json["name"].GetString(), "GET_RAID_MIGRATION_INFORMATION");
    EXPECT_STREQ(answer.json["result"].GetString(),
                 R"({"compatiblePds":[0,1],"ldDiskMediaType":"HDD","ldDiskType":"SAS",)"
                 R"("migrations":[{"from":"RAID1","minFreeDrives":1,"to":"RAID5"}]})");
    EXPECT_TRUE(holder->m_WriteAccess);
}

TEST_F(NoFreeDrive, AnswerNullWhenNoMigrationCanRun) {
    const int adapter = AdapterNumber();
    ASSERT_GE(adapter, 0);
    const VxWebTest::Answer answer =
        VxWebTest::get("/adapters/" + std::to_string(adapter) + "/lds/0/migrations");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_STREQ(answer.json["result"].GetString(), "null");
}

} // namespace

namespace {

TEST_F(CoreReads, TheSystemConfigurationIsItsOwnRouteAndNoField) {
    // Without a JSON request the core is not asked: the system row is read first (the core of
    // this test writes none), then the request checked.
    const VxWebTest::Answer plain = VxWebTest::get("/system/configuration");
    EXPECT_EQ(plain.status, 400) << plain.body;
    EXPECT_TRUE(plain.body.find("Malformed HTTP request: invalid Content-type") !=
                    std::string::npos ||
                plain.body.find("unexisting object: 'System'") != std::string::npos)
        << plain.body;
    EXPECT_NE(plain.body.find(R"("name":"WRITE_CONFIGURATION_TO_STRING")"), std::string::npos);
}

TEST_F(CoreReads, AdapterOperationReadsNameTheirOperationAndTakeNoWriteAccess) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const int adapter = AdapterNumber();
    ASSERT_GE(adapter, 0);
    const std::string base = "/adapters/" + std::to_string(adapter) + "/";
    // The test plugin's adapter offers none of these operations: the request asks for what the
    // adapter does not have.
    for (const auto& [word, name] : {std::pair{"phyErrors", "PHY_ERRORS"},
                                     {"options", "SHOW_OPTIONS"},
                                     {"ttyLog", "WRITE_TTY_LOG"}}) {
        const VxWebTest::Answer answer = VxWebTest::get(base + word);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_STREQ(answer.json["name"].GetString(), name);
        EXPECT_NE(answer.body.find("not supported for object ID"), std::string::npos)
            << answer.body;
    }
    EXPECT_TRUE(holder->m_WriteAccess);
}

TEST_F(CoreReads, AnEnclosuresPhyErrorsAreItsOwnRoute) {
    const int adapter = AdapterNumber();
    ASSERT_GE(adapter, 0);
    // The test plugin writes no enclosure rows: the read stops at the look-up.
    const VxWebTest::Answer answer =
        VxWebTest::get("/adapters/" + std::to_string(adapter) + "/enclosures/0/phyErrors");
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_STREQ(answer.json["name"].GetString(), "PHY_ERRORS");
    EXPECT_NE(answer.body.find("unexisting object"), std::string::npos) << answer.body;
}

} // namespace
