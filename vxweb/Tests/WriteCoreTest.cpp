// The write handlers over a running core and the test plugin: every physical-drive route and the
// logical drive's pause, continue and cancel reach the plugin with their operation on the object
// the path names, through the module's own command executor.
#include "RunningCore.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using VxWebTest::Answer;
using VxWebTest::send;
using web::http::method;
using web::http::methods;

class WriteCore : public VxWebTest::RunningCore {
protected:
    void SetUp() override {
        RunningCore::SetUp();
        // The plugin's rows reach the object database with the core's first scan; the adapter's
        // number comes from its place on the bus. The core's own rows (its loggers among them)
        // are written at the end of its start, after it reports itself operational. The bound
        // only keeps a regression from hanging the run.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Answer adapters = VxWebTest::get("/adapters");
        while ((adapters.status != 200 ||
                VxWebTest::get(Adapter(adapters) + "/lds").status != 200 ||
                VxWebTest::get(Adapter(adapters) + "/pds").status != 200 ||
                VxWebTest::get("/logs/file/fileName").status != 200) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            adapters = VxWebTest::get("/adapters");
        }
        m_adapter = Adapter(adapters);
        ASSERT_EQ(VxWebTest::get(m_adapter + "/lds").status, 200) << adapters.body;
    }

    static std::string Adapter(const Answer& adapters) {
        if (adapters.status != 200 || !adapters.json.IsArray() || adapters.json.Empty())
            return "/adapters/none";
        return "/adapters/" + std::to_string(adapters.json[0]["id"].GetInt());
    }

    std::string m_adapter;

    // Whether a journal line after the first `from` names the operation on the object.
    static bool Journaled(std::size_t from, std::int32_t operation, std::uint64_t object) {
        const std::vector<std::string> lines = Journal();
        for (std::size_t i = from; i < lines.size(); ++i) {
            rapidjson::Document line;
            line.Parse(lines[i].c_str());
            if (line.IsObject() && line.HasMember("operation") &&
                line["operation"].GetInt() == operation && line["object"].GetUint64() == object)
                return true;
        }
        return false;
    }
};

TEST_F(WriteCore, EveryDriveRouteReachesThePluginWithItsOperation) {
    const std::string redfish = "/redfish/v1" + m_adapter + "/pds/";
    const std::string local = m_adapter + "/pds/";
    const std::string oem = "/Actions/Oem/TRVKDrive.";
    const struct {
        std::string path;
        const char* body;
        std::int32_t operation;
        std::uint64_t drive; // the plugin's local number of the drive
    } cases[] = {
        {local + "0/location", "", PI::OP_LOCATE_DEVICE, 10},
        {local + "4/rebuild", "", PI::OP_START_REBUILD, 14},
        {local + "0/erase", "", PI::OP_START_ERASE, 10},
        {local + "0/missing", "", PI::OP_MARK_MISSING, 10},
        {local + "0/clearMetadata", "", PI::OP_CLEAR_METADATA, 10},
        {local + "0/forceOffline", "", PI::OP_FORCE_OFFLINE, 10},
        {local + "0/globalHotspare", "", PI::OP_CREATE_GLOBAL_HOTSPARE, 10},
        {local + "1/status", R"({"value":"online"})", PI::OP_MAKE_ONLINE, 11},
        {local + "1/status", R"({"value":"offline"})", PI::OP_MAKE_OFFLINE, 11},
        {local + "1/status", R"({"value":"ready"})", PI::OP_MAKE_READY, 11},
        {local + "1/status", R"({"value":"missing"})", PI::OP_MARK_MISSING, 11},
        {local + "1/status", R"({"value":"forceoffline"})", PI::OP_FORCE_OFFLINE, 11},
        {local + "1/foreignConfiguration", R"({"seckey":"Key-1"})", PI::OP_UNLOCK_FOREIGN_DISK, 11},
        {local + "1/dedicatedHotspare", R"({"ldID":0})", PI::OP_CREATE_DEDICATED_HOTSPARE, 11},
        {local + "2/logSense", R"({"cmd":48})", PI::OP_SEND_LOG_SENSE_CMD, 12},
        {local + "2/copybackTo", R"({"pdID":3})", PI::OP_START_COPY_BACK, 12},
        {local + "2/arrayHotspare", R"({"arrayid":0,"spare_type":"dedicated"})",
         PI::OP_CREATE_ARRAY_HOTSPARE, 12},
        {redfish + "2/IndicatorLED", "", PI::OP_LOCATE_DEVICE, 12},
        {redfish + "4" + oem + "StartRebuild", "", PI::OP_START_REBUILD, 14},
        {redfish + "4" + oem + "Rebuild", R"({"Command":"Start"})", PI::OP_START_REBUILD, 14},
        {redfish + "2" + oem + "CreateGlobalHotSpare", "", PI::OP_CREATE_GLOBAL_HOTSPARE, 12},
        {redfish + "2" + oem + "MakeOnline", "{}", PI::OP_MAKE_ONLINE, 12},
        {redfish + "2" + oem + "MakeOffline", "{}", PI::OP_MAKE_OFFLINE, 12},
        {redfish + "2" + oem + "SetState", R"({"Command":"Ready"})", PI::OP_MAKE_READY, 12},
        {redfish + "2" + oem + "StartCopyback", R"({"pdID":3})", PI::OP_START_COPY_BACK, 12},
        {redfish + "2" + oem + "Copyback", R"({"SourceDiskSlotNumber":3})", PI::OP_START_COPY_BACK,
         13},
        {redfish + "1" + oem + "CreateDedicatedHotSpare", R"({"ldID":0})",
         PI::OP_CREATE_DEDICATED_HOTSPARE, 11},
        {redfish + "1" + oem + "HotSpareControl", R"({"Command":"CreateGlobal"})",
         PI::OP_CREATE_GLOBAL_HOTSPARE, 11},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const std::size_t before = Journal().size();
        const Answer answer = send(methods::POST, each.path, each.body);
        EXPECT_TRUE(Journaled(before, each.operation, PluginObject(each.drive))) << answer.body;
    }
}

TEST_F(WriteCore, ALogicalDrivesBackgroundStepsReachThePlugin) {
    const struct {
        method verb;
        std::int32_t operation;
    } cases[] = {
        {methods::PUT, PI::OP_PAUSE_BGI},
        {methods::PATCH, PI::OP_CONTINUE_BGI},
        {methods::DEL, PI::OP_CANCEL_BGI},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.verb);
        const std::size_t before = Journal().size();
        const Answer answer = send(each.verb, m_adapter + "/lds/0/bgi");
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(), VXWEB::operationName(each.operation));
        EXPECT_TRUE(Journaled(before, each.operation, PluginObject(21)));
    }
}

TEST_F(WriteCore, ALogicalDriveIsDeletedOnItsObject) {
    const std::size_t before = Journal().size();
    const Answer answer = send(methods::DEL, m_adapter + "/lds/0");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(Journaled(before, PI::OP_DELETE, PluginObject(21)));
}

TEST_F(WriteCore, TheLogFilesPathTheLoggerShowsIsTakenBackAsItsName) {
    const Answer shown = VxWebTest::get("/logs/file/fileName");
    ASSERT_EQ(shown.status, 200) << shown.body;
    const std::string path = shown.json["fileName"].GetString();
    ASSERT_EQ(path.front(), '/') << path;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const struct {
        std::string value;
        int status;
    } cases[] = {
        {path, 200},
        {folder + "Events.xml", 200},
        {"Other.xml", 200},
        // A name the core refuses is the request's fault: 400, where it answered 500.
        {"/tmp/Elsewhere.xml", 400},
        {folder + "../Elsewhere.xml", 400},
        {"Other.log", 400},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        const Answer answer =
            send(methods::PUT, "/logs/file/fileName", R"({"value":")" + each.value + R"("})");
        EXPECT_EQ(answer.status, each.status) << answer.body;
    }
    // The last name taken is the logger's file, in the folder it always was.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string now;
    while (now != folder + "Other.xml" && std::chrono::steady_clock::now() < limit) {
        const Answer read = VxWebTest::get("/logs/file/fileName");
        now = read.status == 200 && read.json["fileName"].IsString()
                  ? read.json["fileName"].GetString()
                  : "";
        if (now != folder + "Other.xml")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(now, folder + "Other.xml");
}

TEST_F(WriteCore, AnAdapterSettingIsReadBackAsItWasSet) {
    const std::string path = m_adapter + "/rebuildRate";
    const Answer before = VxWebTest::get(path);
    ASSERT_EQ(before.status, 200) << before.body;
    EXPECT_EQ(before.body, R"({"rebuildRate":30})");
    const Answer set = send(methods::PUT, path, R"({"value":55})");
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(VxWebTest::get(path).body, R"({"rebuildRate":55})");
    EXPECT_EQ(VxWebTest::get(m_adapter + "/alarmControl").body, R"({"alarmControl":"ENABLED"})");
    ASSERT_EQ(send(methods::PUT, m_adapter + "/alarmControl", R"({"value":"disabled"})").status,
              200);
    EXPECT_EQ(VxWebTest::get(m_adapter + "/alarmControl").body, R"({"alarmControl":"DISABLED"})");
}

} // namespace
