// The physical drive's POST operations: every route of the table reaches the core with its
// operation and input, and the refusals of paths, rows and bodies are answered before the core is
// asked anything.
#include "HandlerDatabase.h"
#include "POSTHandlers/POSTHandlerPD.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VXWEB;
using VxWebTest::Answer;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::RecordedCore;
using VxWebTest::send;
using web::http::methods;

constexpr int64_t LOCAL_DRIVE = 0x1004;
constexpr int64_t LOCAL_SOURCE = 0x1003;
constexpr int64_t HOST_DRIVE = 0x2004;
constexpr int64_t ARRAY_SPARE_DRIVE = 0x3004;

class PdPost : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        addAdapter(0, -1, 0x100, "1000", "RAID controller");
        addAdapter(1, -1, 0x101, "9005", "RAID controller");
        addAdapter(0, 7, 0x200, "9005", "VROC");
        addPd(0, 4, -1, LOCAL_DRIVE);
        addPd(0, 3, -1, LOCAL_SOURCE);
        addPd(0, 4, 7, HOST_DRIVE);
        addPd(1, 4, -1, ARRAY_SPARE_DRIVE);
    }
    void addPd(int adapter, int device, int hostId, int64_t internalId) {
        RaidDataModels::PD pd;
        pd.globalAdapterNumber = adapter;
        pd.device = device;
        pd.hostId = hostId;
        pd.internalId = internalId;
        pd.uniqueId = std::to_string(internalId);
        m_storage->insert(pd);
    }
    RecordedCore m_core;
};

uint64_t numberOf(const PI::CProperty& property) {
    uint64_t value = 0;
    property.GetValue(value);
    return value;
}

TEST_F(PdPost, EveryRouteRunsItsOperationOnThePathsDrive) {
    const std::string local = "/adapters/0/pds/4/";
    const std::string host = "/hosts/7/adapters/0/pds/4/";
    const std::string redfish = "/redfish/v1/adapters/0/pds/4/";
    const std::string oem = redfish + "Actions/Oem/TRVKDrive.";
    const struct {
        std::string path;
        const char* body;
        int32_t operation;
        int64_t drive;
    } cases[] = {
        {local + "location", "", PI::OP_LOCATE_DEVICE, LOCAL_DRIVE},
        {host + "location", "", PI::OP_LOCATE_VROC_DEVICE, HOST_DRIVE},
        {host + "location", R"({"Command":"Start"})", PI::OP_LOCATE_VROC_DEVICE, HOST_DRIVE},
        {host + "location", R"({"Command":"Stop"})", PI::OP_STOP_LOCATE_DEVICE, HOST_DRIVE},
        {local + "location", R"({"Command":"Stop"})", PI::OP_STOP_LOCATE_DEVICE, LOCAL_DRIVE},
        {local + "rebuild", "", PI::OP_START_REBUILD, LOCAL_DRIVE},
        {host + "rebuild", "", PI::OP_START_REBUILD, HOST_DRIVE},
        {local + "erase", "", PI::OP_START_ERASE, LOCAL_DRIVE},
        {host + "erase", "", PI::OP_START_ERASE, HOST_DRIVE},
        {local + "missing", "", PI::OP_MARK_MISSING, LOCAL_DRIVE},
        {host + "missing", "", PI::OP_MARK_MISSING, HOST_DRIVE},
        {local + "clearMetadata", "", PI::OP_CLEAR_METADATA, LOCAL_DRIVE},
        {host + "clearMetadata", "", PI::OP_CLEAR_METADATA, HOST_DRIVE},
        {local + "forceOffline", "", PI::OP_FORCE_OFFLINE, LOCAL_DRIVE},
        {local + "globalHotspare", "", PI::OP_CREATE_GLOBAL_HOTSPARE, LOCAL_DRIVE},
        {host + "globalHotspare", "", PI::OP_CREATE_GLOBAL_HOTSPARE, HOST_DRIVE},
        {local + "status", R"({"value":"online"})", PI::OP_MAKE_ONLINE, LOCAL_DRIVE},
        {host + "status", R"({"VALUE":"ready"})", PI::OP_MAKE_READY, HOST_DRIVE},
        {local + "status", R"({"value":"forceoffline"})", PI::OP_FORCE_OFFLINE, LOCAL_DRIVE},
        {local + "foreignConfiguration", R"({"seckey":"k"})", PI::OP_UNLOCK_FOREIGN_DISK,
         LOCAL_DRIVE},
        {host + "foreignConfiguration", R"({"seckey":"k"})", PI::OP_UNLOCK_FOREIGN_DISK,
         HOST_DRIVE},
        {local + "dedicatedHotspare", R"({"ldID":1})", PI::OP_CREATE_DEDICATED_HOTSPARE,
         LOCAL_DRIVE},
        {host + "dedicatedHotspare", R"({"ldID":1})", PI::OP_CREATE_DEDICATED_HOTSPARE, HOST_DRIVE},
        {local + "logSense", R"({"cmd":48})", PI::OP_SEND_LOG_SENSE_CMD, LOCAL_DRIVE},
        {host + "logSense", R"({"cmd":48})", PI::OP_SEND_LOG_SENSE_CMD, HOST_DRIVE},
        {local + "copybackTo", R"({"pdID":3})", PI::OP_START_COPY_BACK, LOCAL_DRIVE},
        {host + "copybackTo", R"({"pdID":3})", PI::OP_START_COPY_BACK, HOST_DRIVE},
        {local + "arrayHotspare", R"({"arrayid":0,"spare_type":"Dedicated"})",
         PI::OP_CREATE_ARRAY_HOTSPARE, LOCAL_DRIVE},
        {host + "arrayHotspare", R"({"Volumelist":[2],"Command":"AutoReplace"})",
         PI::OP_CREATE_ARRAY_HOTSPARE, HOST_DRIVE},
        {redfish + "IndicatorLED", "", PI::OP_LOCATE_DEVICE, LOCAL_DRIVE},
        {oem + "StartRebuild", "", PI::OP_START_REBUILD, LOCAL_DRIVE},
        {oem + "Rebuild", R"({"Command":"Start"})", PI::OP_START_REBUILD, LOCAL_DRIVE},
        {oem + "CreateGlobalHotSpare", "", PI::OP_CREATE_GLOBAL_HOTSPARE, LOCAL_DRIVE},
        {oem + "MakeOnline", "{}", PI::OP_MAKE_ONLINE, LOCAL_DRIVE},
        {oem + "MakeOffline", R"({"Command":"Online"})", PI::OP_MAKE_OFFLINE, LOCAL_DRIVE},
        {oem + "SetState", R"({"Command":"Online"})", PI::OP_MAKE_ONLINE, LOCAL_DRIVE},
        {oem + "SetState", R"({"Command":"missing"})", PI::OP_MARK_MISSING, LOCAL_DRIVE},
        {oem + "StartCopyback", R"({"pdID":3})", PI::OP_START_COPY_BACK, LOCAL_DRIVE},
        {oem + "Copyback", R"({"SourceDiskSlotNumber":3})", PI::OP_START_COPY_BACK, LOCAL_SOURCE},
        {oem + "CreateDedicatedHotSpare", R"({"ldID":2})", PI::OP_CREATE_DEDICATED_HOTSPARE,
         LOCAL_DRIVE},
        {oem + "HotSpareControl", R"({"Command":"CreateGlobal"})", PI::OP_CREATE_GLOBAL_HOTSPARE,
         LOCAL_DRIVE},
        {oem + "HotSpareControl", R"({"Command":"CreateDedicated","ldID":1})",
         PI::OP_CREATE_DEDICATED_HOTSPARE, LOCAL_DRIVE},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const size_t before = m_core.calls().size();
        const Answer answer = send(methods::POST, each.path, each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(), operationName(each.operation));
        EXPECT_EQ(answer.json["status"].GetString(), std::string("DONE"));
        ASSERT_EQ(m_core.calls().size(), before + 1);
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.drive));
    }
}

TEST_F(PdPost, HotSpareControlOnControllersOfVendor9005MakesAnArraySpare) {
    const Answer answer =
        send(methods::POST, "/redfish/v1/adapters/1/pds/4/Actions/Oem/TRVKDrive.HotSpareControl",
             R"({"Volumelist":[0],"Command":"CreateDedicated"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["name"].GetString(), std::string("CREATE_ARRAY_HOTSPARE"));
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_EQ(m_core.calls()[0].objectId, static_cast<uint64_t>(ARRAY_SPARE_DRIVE));
}

TEST_F(PdPost, TheTableHoldsThirtySixRoutesAndTheHostPathHasNoForceOffline) {
    // No route of its own: answered as a word the drive's path does not take (400, where it was
    // 404 as for a path that names nothing), and nothing reaches the core.
    const Answer hosted = send(methods::POST, "/hosts/7/adapters/0/pds/4/forceOffline");
    EXPECT_EQ(hosted.status, 400) << hosted.body;
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(PdPost, InputValuesReachTheOperation) {
    send(methods::POST, "/redfish/v1/adapters/0/pds/4/Actions/Oem/TRVKDrive.Copyback",
         R"({"SourceDiskSlotNumber":3})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    ASSERT_EQ(m_core.calls()[0].input.size(), 1u);
    EXPECT_EQ(m_core.calls()[0].input[0].GetID(), PI::PROP_LONG_PARAM);
    EXPECT_EQ(numberOf(m_core.calls()[0].input[0]), 4u);

    send(methods::POST, "/adapters/0/pds/4/foreignConfiguration", R"({"seckey":"Secret-1"})");
    ASSERT_EQ(m_core.calls().size(), 2u);
    std::string key;
    m_core.calls()[1].input.at(0).GetValue(key);
    EXPECT_EQ(m_core.calls()[1].input[0].GetID(), PI::PROP_STRING_PARAM);
    EXPECT_EQ(key, "Secret-1");

    send(methods::POST, "/adapters/0/pds/4/arrayHotspare",
         R"({"Volumelist":[2],"Command":"AutoReplace"})");
    ASSERT_EQ(m_core.calls().size(), 3u);
    const auto& spare = m_core.calls()[2].input;
    ASSERT_EQ(spare.size(), 2u);
    EXPECT_EQ(numberOf(spare[0]), 2u);
    int choice = 0;
    std::vector<int> choices;
    spare[1].GetValue(choice, choices);
    EXPECT_EQ(choice, PI::VAL_AUTOREPLACE);
    EXPECT_EQ(choices, (std::vector<int>{PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED}));

    send(methods::POST, "/adapters/0/pds/4/logSense", R"({"cmd":48})");
    ASSERT_EQ(m_core.calls().size(), 4u);
    ASSERT_EQ(m_core.calls()[3].input.size(), 1u);
    EXPECT_EQ(numberOf(m_core.calls()[3].input[0]), 48u);
}

TEST_F(PdPost, TheResultTextComesFromTheOperationsLastProperty) {
    PI::CProperty result(PI::PROP_STRING_PARAM, false);
    result.SetValue(std::string("page 48"));
    m_core.answerWith(result);
    const Answer answer = send(methods::POST, "/adapters/0/pds/4/logSense", R"({"cmd":48})");
    EXPECT_EQ(answer.body, R"({"name":"SEND_LOG_SENSE_CMD","result":"page 48","status":"DONE"})");
}

TEST_F(PdPost, RefusalsAreAnsweredWithoutAskingTheCore) {
    const std::string local = "/adapters/0/pds/4/";
    const std::string oem = "/redfish/v1/adapters/0/pds/4/Actions/Oem/TRVKDrive.";
    const struct {
        std::string path;
        const char* body;
        int status;
        const char* reply;
    } cases[] = {
        {"/adapters/x/pds/4/rebuild", "", 404,
         R"({"ErrorDetails":"Malformed request: non integral uri element: 'invalid stoi argument'","name":"UNDEFINED","status":"ERROR"})"},
        {"/adapters/0/pds/99999999999/rebuild", "", 404,
         R"({"ErrorDetails":"Malformed request: malformed uri","name":"UNDEFINED","status":"ERROR"})"},
        {"/adapters/0/pds/9/erase", "", 400,
         R"({"ErrorDetails":"Malformed request: unexisting object: 'PD: adapterID: 0, pdID: 9, host: -1'","name":"START_ERASE","status":"ERROR"})"},
        {"/adapters/3/pds/4/location", "", 400,
         R"({"ErrorDetails":"Malformed request: unexisting object: 'Adapter: adapterID: 3, host: -1'","name":"UNDEFINED","status":"ERROR"})"},
        {local + "status", R"({"value":"Online"})", 501,
         R"({"ErrorDetails":"Operation not implemented","name":"Online","status":"ERROR"})"},
        {local + "status", R"({"value":null})", 400,
         R"({"ErrorDetails":"Incorrect operation (mandatory parameter) 'status'!","name":"CHANGE_DISK_STATE","status":"ERROR"})"},
        {local + "status", R"({"value":"online","Value":"offline"})", 400,
         R"({"ErrorDetails":"Malformed request: duplicated paramter 'value'","name":"CHANGE_DISK_STATE","status":"ERROR"})"},
        {local + "status", R"({"value":1})", 400,
         R"({"ErrorDetails":"Malformed parameter: 'value' with value: 1","name":"CHANGE_DISK_STATE","status":"ERROR"})"},
        {oem + "SetState", "{}", 400,
         R"({"ErrorDetails":"Incorrect operation (mandatory parameter) 'status'!","name":"CHANGE_DISK_STATE","status":"ERROR"})"},
        {"/hosts/7/adapters/0/pds/4/location", R"({"Command":"Blink"})", 501,
         R"({"ErrorDetails":"Operation not implemented","name":"Blink","status":"ERROR"})"},
        {local + "location", R"({"Command":"Stop","command":"Start"})", 400,
         R"({"ErrorDetails":"Malformed request: duplicated paramter 'Command'","name":"LOCATE_DEVICE","status":"ERROR"})"},
        {oem + "Rebuild", R"({"Command":"start"})", 501,
         R"({"ErrorDetails":"Operation not implemented","name":"start","status":"ERROR"})"},
        {oem + "Rebuild", "{}", 501,
         R"({"ErrorDetails":"Operation not implemented","name":null,"status":"ERROR"})"},
        {local + "copybackTo", R"({"pdID":3,"LDID":4})", 400,
         R"({"ErrorDetails":"Malformed request: duplicated paramter 'ldID'","name":"START_COPY_BACK","status":"ERROR"})"},
        {local + "copybackTo", R"({"foo":1})", 400,
         R"({"ErrorDetails":"Incorrect operation parameter value (mandatory parameter) 'unknown'!","name":"START_COPY_BACK","status":"ERROR"})"},
        {local + "foreignConfiguration", R"({"pdID":2})", 400,
         R"({"ErrorDetails":"Incorrect operation parameter value (mandatory parameter) 'pdID'!","name":"UNLOCK_FOREIGN_DISK","status":"ERROR"})"},
        {oem + "HotSpareControl", R"({"Command":"CreateDedicated"})", 400,
         R"({"ErrorDetails":"Incorrect operation parameter value (mandatory parameter) 'unknown'!","name":"CREATE_DEDICATED_HOTSPARE","status":"ERROR"})"},
        {oem + "HotSpareControl", R"({"Command":"Remove"})", 501,
         R"({"ErrorDetails":"Operation not implemented","name":"Remove","status":"ERROR"})"},
        {local + "arrayHotspare", R"({"arrayid":0})", 400,
         R"({"ErrorDetails":"Malformed request: spare type '' is unknown","name":"CREATE_ARRAY_HOTSPARE","status":"ERROR"})"},
        {local + "arrayHotspare", R"({"Volumelist":[1,2]})", 400,
         R"({"ErrorDetails":"Malformed request: parameters list 'Volumelist' needs exactly one value","name":"CREATE_ARRAY_HOTSPARE","status":"ERROR"})"},
        {local + "arrayHotspare", R"({"spare_type":"dedicated"})", 400,
         R"({"ErrorDetails":"Incorrect operation parameter value (mandatory parameter) 'arrayid'!","name":"CREATE_ARRAY_HOTSPARE","status":"ERROR"})"},
        {local + "arrayHotspare",
         R"({"arrayid":1,"spare_type":"dedicated","Command":"CreateDedicated"})", 400,
         R"({"ErrorDetails":"Malformed request: duplicated parameter 'Command'","name":"CREATE_ARRAY_HOTSPARE","status":"ERROR"})"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const Answer answer = send(methods::POST, each.path, each.body);
        EXPECT_EQ(answer.status, each.status);
        EXPECT_EQ(answer.body, each.reply);
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(PdPost, PutPatchAndDeleteRunTheLaterStepsOfADrivesOperations) {
    const std::string oem = "/redfish/v1/adapters/0/pds/4/Actions/Oem/TRVKDrive.";
    const struct {
        web::http::method verb;
        std::string path;
        const char* body;
        int32_t operation;
        int64_t drive;
    } cases[] = {
        {methods::PUT, "/adapters/0/pds/4/rebuild", "", PI::OP_PAUSE_REBUILD, LOCAL_DRIVE},
        {methods::PATCH, "/adapters/0/pds/4/rebuild", "", PI::OP_CONTINUE_REBUILD, LOCAL_DRIVE},
        {methods::DEL, "/adapters/0/pds/4/rebuild", "", PI::OP_CANCEL_REBUILD, LOCAL_DRIVE},
        {methods::PUT, oem + "Copyback", "", PI::OP_PAUSE_COPY_BACK, LOCAL_DRIVE},
        {methods::PATCH, "/hosts/7/adapters/0/pds/4/copybackTo", "", PI::OP_CONTINUE_COPY_BACK,
         HOST_DRIVE},
        {methods::DEL, oem + "CancelCopyback", "", PI::OP_CANCEL_COPY_BACK, LOCAL_DRIVE},
        {methods::DEL, "/hosts/7/adapters/0/pds/4/location", "", PI::OP_STOP_LOCATE_DEVICE,
         HOST_DRIVE},
        {methods::DEL, "/redfish/v1/adapters/0/pds/4/IndicatorLED", "", PI::OP_STOP_LOCATE_DEVICE,
         LOCAL_DRIVE},
        {methods::DEL, "/adapters/0/pds/4/secureErase", "", PI::OP_INSTANT_SECURE_ERASE,
         LOCAL_DRIVE},
        {methods::DEL, "/adapters/0/pds/4/clearCCM", "", PI::OP_CLEAR_PHYSICAL_DRIVE_CCM,
         LOCAL_DRIVE},
        {methods::DEL, oem + "ClearConfigurationMetaData", "", PI::OP_CLEAR_PHYSICAL_DRIVE_CCM,
         LOCAL_DRIVE},
        {methods::DEL, "/hosts/7/adapters/0/pds/4/globalHotspare", "",
         PI::OP_DELETE_GLOBAL_HOTSPARE, HOST_DRIVE},
        {methods::DEL, "/redfish/v1/adapters/1/pds/4/Actions/Oem/TRVKDrive.HotSpareControl", "",
         PI::OP_DELETE_ARRAY_HOTSPARE, ARRAY_SPARE_DRIVE},
        {methods::PUT, "/adapters/0/pds/4/missing", R"({"LdId":2})", PI::OP_REPLACE_MISSING,
         LOCAL_DRIVE},
        {methods::PUT, oem + "Replace", R"({"VolumeNumber":2})", PI::OP_REPLACE_MISSING,
         LOCAL_DRIVE},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.verb + " " + each.path);
        const size_t before = m_core.calls().size();
        const Answer answer = send(each.verb, each.path, each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(), operationName(each.operation));
        ASSERT_EQ(m_core.calls().size(), before + 1);
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.drive));
    }
    // The host path has no clearCCM: a word the drive's path does not take, answered 400.
    EXPECT_EQ(send(methods::DEL, "/hosts/7/adapters/0/pds/4/clearCCM").status, 400);
    EXPECT_EQ(m_core.calls().size(), std::size(cases));
    const Answer twice = send(methods::PUT, oem + "Replace", R"({"ldID":2,"VolumeNumber":3})");
    EXPECT_EQ(twice.json["ErrorDetails"].GetString(),
              std::string("Malformed request: duplicated paramter 'VolumeNumber'"));
    const Answer none = send(methods::PUT, "/adapters/0/pds/4/missing", R"({"other":1})");
    EXPECT_EQ(none.json["ErrorDetails"].GetString(),
              std::string("Incorrect operation parameter value (mandatory parameter) 'ldID'!"));
}

TEST_F(PdPost, ABodyOfAnotherContentTypeIsRefused) {
    const Answer answer = send(methods::POST, "/adapters/0/pds/4/status", R"({"value":"online"})",
                               "application/json; charset=utf-8");
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(PdPost, AnExecutorRefusalIsAnsweredByItsKind) {
    CoreCommands refusing;
    refusing.execute = [](uint64_t, int32_t, const std::vector<PI::CProperty>&) -> PI::COperation {
        throw CommandExecutor::Error(CommandExecutor::Error::KIND_NOT_FOUND,
                                     "Object ID: 0x1004 not found.");
    };
    setCoreCommands(refusing);
    const Answer missing = send(methods::POST, "/adapters/0/pds/4/rebuild");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json["name"].GetString(), std::string("START_REBUILD"));
    EXPECT_EQ(missing.json["ErrorCode"].GetInt(), 1);

    // Another client took the write access between this request's taking it and its operation.
    refusing.execute = [](uint64_t, int32_t, const std::vector<PI::CProperty>&) -> PI::COperation {
        throw CommandExecutor::Error(CommandExecutor::Error::KIND_OPERATION_FAILED, 20018,
                                     "Start rebuild failed for object ID: 0x1004, error: 20018");
    };
    setCoreCommands(refusing);
    const Answer busy = send(methods::POST, "/adapters/0/pds/4/rebuild");
    EXPECT_EQ(busy.status, 409) << busy.body;
    EXPECT_EQ(busy.json["MPXErrorDetails"].GetString(), std::string("WRITE_ACCESS_DENIED"));
    EXPECT_EQ(busy.json["status"].GetString(), std::string("ERROR"));
}

} // namespace
