// The fixed operations of batteries, enclosures, processors and logs, and the settings of the
// system, the manager, plugins and logs: each reaches its object, and a secret setting's value
// appears in no trace and no reply.
#include "HandlerDatabase.h"
#include "TraceTestSupport.h"
#include "VxWebModule.h"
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
using web::http::method;
using web::http::methods;

constexpr int64_t BATTERY = 0x301;
constexpr int64_t HOST_BATTERY = 0x302;
constexpr int64_t ENCLOSURE = 0x401;
constexpr int64_t PROCESSOR = 0x402;
constexpr int64_t MAIL_LOG = 0x901;
constexpr int64_t FILE_LOG = 0x902;
constexpr int64_t SYSTEM = 0x1;
constexpr int64_t MANAGER = 0x2;
constexpr int64_t PLUGIN = 0x3;

class SettingsWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        RaidDataModels::BBU battery;
        battery.globalAdapterNumber = 0;
        battery.hostId = -1;
        battery.internalId = BATTERY;
        m_storage->insert(battery);
        battery.hostId = 2;
        battery.internalId = HOST_BATTERY;
        m_storage->insert(battery);
        RaidDataModels::Enclosure enclosure;
        enclosure.globalAdapterNumber = 0;
        enclosure.enclosureNumber = 1;
        enclosure.hostId = -1;
        enclosure.internalId = ENCLOSURE;
        m_storage->insert(enclosure);
        RaidDataModels::Processor processor;
        processor.globalAdapterNumber = 0;
        processor.enclosureId = 1;
        processor.hostId = -1;
        processor.internalId = PROCESSOR;
        m_storage->insert(processor);
        for (auto [type, id] : {std::pair{"MAIL_LOG", MAIL_LOG}, std::pair{"FILE_LOG", FILE_LOG}}) {
            RaidDataModels::Log log;
            log.logType = type;
            log.internalId = id;
            log.fileName = "/srv/vx/storage/RAIDLog.xml";
            m_storage->insert(log);
        }
        RaidDataModels::System system;
        system.internalId = SYSTEM;
        m_storage->insert(system);
        RaidDataModels::Manager manager;
        manager.internalId = MANAGER;
        m_storage->insert(manager);
        RaidDataModels::Plugin plugin;
        plugin.internalId = PLUGIN;
        plugin.name = "plgtest";
        plugin.uniqueId = "plgtest";
        m_pluginPath = "/plugins/" + std::to_string(m_storage->insert(plugin)) + "/pollInterval";
    }
    std::string m_pluginPath;
    RecordedCore m_core;
};

TEST_F(SettingsWrite, FixedOperationsRunOnTheirObjects) {
    const struct {
        method verb;
        const char* path;
        int32_t operation;
        int64_t object;
    } cases[] = {
        {methods::POST, "/adapters/0/bbu", PI::OP_RECALIBRATION, BATTERY},
        {methods::POST, "/hosts/2/adapters/0/bbu", PI::OP_RECALIBRATION, HOST_BATTERY},
        {methods::POST, "/adapters/0/enclosures/1/location", PI::OP_LOCATE_ENCLOSURE, ENCLOSURE},
        {methods::POST, "/redfish/v1/adapters/0/enclosures/1/IndicatorLED", PI::OP_LOCATE_ENCLOSURE,
         ENCLOSURE},
        {methods::POST, "/adapters/0/enclosures/1/processor/location", PI::OP_LOCATE_DEVICE,
         PROCESSOR},
        {methods::POST, "/logs/mail/testMail", PI::OP_SEND_TEST_MAIL, MAIL_LOG},
        {methods::DEL, "/adapters/0/enclosures/1/location", PI::OP_STOP_LOCATE_ENCLOSURE,
         ENCLOSURE},
        {methods::DEL, "/redfish/v1/adapters/0/enclosures/1/IndicatorLED",
         PI::OP_STOP_LOCATE_ENCLOSURE, ENCLOSURE},
        {methods::DEL, "/adapters/0/enclosures/1/processor/location", PI::OP_STOP_LOCATE_DEVICE,
         PROCESSOR},
        {methods::DEL, "/logs/file", PI::OP_CLEAR_LOG, FILE_LOG},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.verb + " " + each.path);
        const Answer answer = send(each.verb, each.path);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(), operationName(each.operation));
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.object));
    }
    const Answer missing = send(methods::POST, "/adapters/5/bbu");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json["ErrorDetails"].GetString(),
              std::string("Malformed request: unexisting object: 'BBU: adapterID: 5, host: -1'"));
    EXPECT_EQ(send(methods::POST, "/adapters/x/bbu").status, 404);
}

TEST_F(SettingsWrite, SettingsReachTheirObjectsAsText) {
    const struct {
        const char* path;
        const char* body;
        int64_t object;
        const char* field;
        const char* value;
    } cases[] = {
        {"/manager/pollInterval", R"({"value":60})", MANAGER, "pollInterval", "60"},
        {"/manager/pollInterval", R"({"VALUE":"60"})", MANAGER, "pollInterval", "60"},
        {"/system/Foo", R"({"value":"x"})", SYSTEM, "Foo", "x"},
        {"/logs/mail/smtpPort", R"({"value":25})", MAIL_LOG, "smtpPort", "25"},
        {"/logs/file/logLevel", R"({"value":"3"})", FILE_LOG, "logLevel", "3"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.path) + " " + each.body);
        const Answer answer = send(methods::PUT, each.path, each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(),
                  "SET_PROPERTY (" + std::string(each.field) + ")");
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.object));
        EXPECT_EQ(m_core.calls().back().property, each.field);
        EXPECT_EQ(m_core.calls().back().value, each.value);
    }
    ASSERT_EQ(send(methods::PUT, m_pluginPath, R"({"value":30})").status, 200);
    EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(PLUGIN));
}

TEST_F(SettingsWrite, TheLogFileIsNamedByItsNameOrByThePathTheLoggerShows) {
    // The logger shows its file's path; the core takes a name in its storage folder.
    const struct {
        const char* value;
        const char* sent;
    } cases[] = {
        {"/srv/vx/storage/RAIDLog.xml", "RAIDLog.xml"},
        {"/srv/vx/storage/Events.xml", "Events.xml"},
        {"Events.xml", "Events.xml"},
        {"/srv/vx/storage/", ""},
        {"/srv/vx/storage/../storage/x.xml", "/srv/vx/storage/../storage/x.xml"},
        {"/srv/vx/other/x.xml", "/srv/vx/other/x.xml"},
        {"/srv/vx/storage2/x.xml", "/srv/vx/storage2/x.xml"},
        {"/x.xml", "/x.xml"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        const Answer answer = send(methods::PUT, "/logs/file/fileName",
                                   std::string(R"({"value":")") + each.value + R"("})");
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(FILE_LOG));
        EXPECT_EQ(m_core.calls().back().property, "fileName");
        EXPECT_EQ(m_core.calls().back().value, each.sent);
    }
    // Only the file logger's file name is a path.
    ASSERT_EQ(
        send(methods::PUT, "/logs/mail/smtpServer", R"({"value":"/srv/vx/storage/RAIDLog.xml"})")
            .status,
        200);
    EXPECT_EQ(m_core.calls().back().value, "/srv/vx/storage/RAIDLog.xml");
}

TEST_F(SettingsWrite, SettingBodiesWithoutOneUsableValueAreRefused) {
    const Answer boolean = send(methods::PUT, "/logs/mail/smtpPort", R"({"value":true})");
    EXPECT_EQ(boolean.status, 400);
    EXPECT_EQ(boolean.json["ErrorDetails"].GetString(),
              std::string("Malformed parameter: 'value' with value: true"));
    const Answer missing = send(methods::PUT, "/logs/mail/smtpPort", R"({"other":1})");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json["ErrorDetails"].GetString(),
              std::string("Malformed request: missing mandatory paramter 'value'"));
    const Answer twice = send(methods::PUT, "/logs/file/logLevel", R"({"Value":"3","VALUE":"4"})");
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.json["name"].GetString(), std::string("SET_PROPERTY (logLevel)"));
    EXPECT_EQ(send(methods::PUT, "/plugins/x/pollInterval", R"({"value":1})").body,
              R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})");
    EXPECT_EQ(send(methods::PUT, "/plugins/70000/pollInterval", R"({"value":1})").status, 400);
    EXPECT_EQ(send(methods::PUT, "/logs/system/logLevel", R"({"value":1})").status, 400);
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(SettingsWrite, ASecretSettingsValueReachesNoTraceAndNoReply) {
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0xFFFFFFFF);
    TlxTests::RingLines ring;
    const Answer answer = send(methods::PUT, "/logs/mail/password", R"({"value":"Smtp-Secret-7"})");
    VXWEB::moduleInfo.SetTrcPoints(0);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(m_core.calls().back().value, "Smtp-Secret-7");
    EXPECT_EQ(answer.body.find("Smtp-Secret"), std::string::npos);
    EXPECT_GT(ring.Count("PUT_handle_log_field"), 0u) << ring.All();
    EXPECT_EQ(ring.All().find("Smtp-Secret"), std::string::npos) << ring.All();
}

TEST_F(SettingsWrite, TheValueOfALoginSettingReachesNoTrace) {
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0xFFFFFFFF);
    TlxTests::RingLines ring;
    for (const char* field : {"adminGroup", "user_group", "singleSignOn"})
        EXPECT_EQ(
            send(methods::PUT, std::string("/manager/") + field, R"({"value":"Login-Setting-3"})")
                .status,
            200);
    VXWEB::moduleInfo.SetTrcPoints(0);
    EXPECT_EQ(m_core.calls().size(), 3u);
    EXPECT_GT(ring.Count("PUT_handle_manager_field"), 0u) << ring.All();
    EXPECT_EQ(ring.All().find("Login-Setting"), std::string::npos) << ring.All();
}

} // namespace
