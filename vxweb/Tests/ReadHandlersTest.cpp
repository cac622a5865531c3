// The GET resources read from the object database, walked as the GET dispatcher walks them:
// lists, objects and fields, the null, 204 and 404 answers, host scoping, the members taken from
// stored JSON texts, the event list's limit and the order of members on the wire.
#include "DatabaseDAO.h"
#include "GETHandlers.h"
#include "HandlerDatabase.h"
#include "ReadReplies.h"
#include "RestText.h"
#include "TraceTestSupport.h"
#include "VxWebModule.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace VXWEB;
using VxWebTest::Answer;
using VxWebTest::get;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::validate;

class ReadHandlers : public HandlerDatabaseTest {
protected:
    void addEvent(const std::string& message, const std::string& severity = "Info") {
        RaidDataModels::Event event;
        event.message = message;
        event.severity = severity;
        m_storage->insert(event);
    }
    void addPd(int adapter, int device, int hostId, const std::string& name) {
        RaidDataModels::PD pd;
        pd.globalAdapterNumber = adapter;
        pd.device = device;
        pd.hostId = hostId;
        pd.name = name;
        pd.uniqueId = name + std::to_string(hostId);
        m_storage->insert(pd);
    }
};

TEST_F(ReadHandlers, AnswerNullNoContentAndNotFoundAsTheirCasesNeed) {
    addAdapter(0, -1, 100, "9005", "Adapter zero");
    addAdapter(0, 5, 200, "9005", "Remote adapter");
    addEvent("first");
    addPd(0, 3, -1, "Disk 3");
    const struct {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/adapters/0/product", 200, R"({"product":"Adapter zero"})"},
        {"/adapters/0/Product", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/name", 200, R"({"name":null})"},
        {"/adapters/7", 204, "null"},
        {"/adapters/7/unknownField", 204, "null"},
        {"/adapters/abc", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/99999999999", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0abc/product", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/hosts/5/adapters/0/product", 200, R"({"product":"Remote adapter"})"},
        {"/hosts/-1/adapters/0/product", 200, R"({"product":"Adapter zero"})"},
        {"/hosts/6/adapters", 204, "null"},
        {"/adapters", 200, R"([{"id":0,"name":null}])"},
        {"/adapters/0/remainingMDCIds", 200, R"({"remainingMDCIds":null})"},
        {"/adapters/0/remainingMdcIds", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/uartPresent", 200, R"({"uartPresent":null})"},
        {"/adapters/0/pds", 200, R"([{"id":3,"name":"Disk 3"}])"},
        {"/adapters/0/pds/3/health", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/pds/3/name", 200, R"({"name":"Disk 3"})"},
        {"/adapters/0/pds/x", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/1/pds", 204, "null"},
        {"/adapters/0/lds", 204, "null"},
        // A drive that is not there is not found, by itself and by its fields.
        {"/adapters/0/lds/0", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/lds/0/name", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/pds/9", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/pds/9/name", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/adapters/0/bbu", 204, "null"},
        {"/events/1/message", 200, R"({"message":"first"})"},
        {"/events/1/Message", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/events/1/severity", 200, R"({"severity":"Info"})"},
        {"/events/1/eventId", 200, R"({"eventId":null})"},
        {"/events/1/", 200, nullptr},
        {"/events/2", 204, "null"},
        {"/events/abc", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/system", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        {"/System", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
    };
    for (const auto& c : cases) {
        const Answer answer = get(c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        if (c.body != nullptr) {
            EXPECT_EQ(answer.body, c.body) << c.path;
        }
    }
}

TEST_F(ReadHandlers, AnswerTheEnclosuresAndWhatTheyHoldByTheirNumbers) {
    addAdapter(0, -1, 100, "9005");
    RaidDataModels::Enclosure enclosure;
    enclosure.globalAdapterNumber = 0;
    enclosure.enclosureNumber = 1;
    enclosure.name = "Shelf";
    enclosure.enclosureOperations = R"({"operations":["phy"]})";
    m_storage->insert(enclosure);
    RaidDataModels::Sensor sensor;
    sensor.globalAdapterNumber = 0;
    sensor.enclosureId = 1;
    sensor.sensorId = 4;
    sensor.temperature = 38;
    sensor.additionalStatus = {"hot", "NULL"};
    m_storage->insert(sensor);
    RaidDataModels::PSU psu;
    psu.globalAdapterNumber = 0;
    psu.enclosureId = 1;
    psu.psuId = 2;
    psu.name = "PSU 2";
    m_storage->insert(psu);
    RaidDataModels::Processor processor;
    processor.globalAdapterNumber = 0;
    processor.enclosureId = 1;
    processor.deviceName = "expander";
    processor.name = "SEP";
    m_storage->insert(processor);
    const std::string notFound = R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})";
    const struct {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/adapters/0/enclosures", 200, R"([{"id":1,"name":"Shelf"}])"},
        {"/adapters/0/enclosures/1/enclosureOperations", 200, R"({"enclosureOperations":["phy"]})"},
        {"/adapters/0/enclosures/2", 204, "null"},
        {"/adapters/0/enclosures/x", 404, notFound},
        {"/adapters/0/enclosures/1/sensors", 200, R"([{"id":4,"name":null}])"},
        {"/adapters/0/sensors", 200, R"([{"encId":1,"id":4,"name":null}])"},
        {"/adapters/0/enclosures/1/sensors/4/temperature", 200, R"({"temperature":38})"},
        {"/adapters/0/enclosures/1/sensors/4/additionalStatus", 200,
         R"({"additionalStatus":["hot",null]})"},
        {"/adapters/0/enclosures/1/sensors/4/additionalStatuses", 404, notFound},
        {"/hosts/3/adapters/0/enclosures/1/sensors/4", 204, "null"},
        {"/adapters/0/enclosures/1/alarms", 204, "null"},
        {"/adapters/0/enclosures/1/alarms/1/name", 204, "null"},
        {"/adapters/0/enclosures/1/psus/2/adapterId", 200, R"({"adapterId":0})"},
        {"/adapters/0/enclosures/1/psus/2/globalAdapterNumber", 404, notFound},
        {"/adapters/0/psus", 200, R"([{"encId":1,"id":2,"name":"PSU 2"}])"},
        {"/adapters/0/enclosures/1/processor/7/name", 200, R"({"name":"SEP"})"},
        {"/adapters/0/enclosures/1/processor/abc/name", 200, R"({"name":"SEP"})"},
        {"/adapters/0/enclosures/1/processor/7/deviceName", 404, notFound},
        {"/adapters/0/enclosures/2/processor/7/anything", 204, "null"},
        {"/adapters/x/enclosures/1/processor", 404, notFound},
        {"/adapters/2x/enclosures/1/processor", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
    };
    for (const auto& c : cases) {
        const Answer answer = get(c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
    }
    EXPECT_EQ(get("/adapters/0/enclosures/1/processor").json["deviceName"], "expander");
}

TEST_F(ReadHandlers, ListTheDrivesOfALogicalDriveAndTheLogicalDrivesOfADrive) {
    addAdapter(0, -1, 100, "9005");
    addPd(0, 5, -1, "Disk 5");
    addPd(0, 2, -1, "Disk 2");
    addPd(0, 9, -1, "Disk 9");
    for (const int number : {0, 1}) {
        RaidDataModels::LD ld;
        ld.globalAdapterNumber = 0;
        ld.logicalDriveNumber = number;
        ld.name = "Volume " + std::to_string(number);
        ld.uniqueId = "ld" + std::to_string(number);
        m_storage->insert(ld);
    }
    // Associated in this order: disk 5 before disk 2.
    for (const auto& [pd, ld] :
         {std::pair{"Disk 5-1", "ld0"}, {"Disk 2-1", "ld0"}, {"Disk 2-1", "ld1"}}) {
        RaidDataModels::PD_LD association;
        association.pdUniqueId = pd;
        association.ldUniqueId = ld;
        m_storage->insert(association);
    }
    const std::string notFound = R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})";
    const struct {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/adapters/0/lds/0/pds", 200,
         R"([{"id":5,"name":"Disk 5","status":null},{"id":2,"name":"Disk 2","status":null}])"},
        {"/adapters/0/lds/1/pds", 200, R"([{"id":2,"name":"Disk 2","status":null}])"},
        {"/adapters/0/lds/4/pds", 404, notFound},
        {"/adapters/0/lds/x/pds", 404, notFound},
        {"/adapters/0/pds/2/lds", 200,
         R"([{"id":0,"name":"Volume 0"},{"id":1,"name":"Volume 1"}])"},
        {"/adapters/0/pds/9/lds", 204, "null"},
        {"/adapters/0/pds/7/lds", 404, notFound},
        {"/hosts/4/adapters/0/pds/2/lds", 404, notFound},
    };
    for (const auto& c : cases) {
        const Answer answer = get(c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
    }
}

// A list shows two or three members of records of some sixty columns: it reads only those, and
// every read binds its values, so the statements repeat as the same texts.
TEST_F(ReadHandlers, ReadOnlyTheColumnsAListShowsWithBoundValues) {
    addPd(0, 5, -1, "Disk 5");
    addPd(0, 2, -1, "Disk 2");
    addPd(1, 3, -1, "Disk 3");
    std::vector<std::string> statements;
    DatabaseWrapper::DatabaseDAO::setQueryObserver(
        [&statements](const std::string& sql) { statements.push_back(sql); });
    const Answer list = get("/adapters/0/pds");
    const Answer other = get("/adapters/1/pds");
    const Answer drive = get("/adapters/0/pds/2");
    DatabaseWrapper::DatabaseDAO::setQueryObserver({});
    EXPECT_EQ(list.body, R"([{"id":5,"name":"Disk 5"},{"id":2,"name":"Disk 2"}])");
    EXPECT_EQ(other.body, R"([{"id":3,"name":"Disk 3"}])");
    EXPECT_EQ(drive.status, 200);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0], statements[1]);
    EXPECT_EQ(statements[0].rfind("SELECT r.DEVICE, r.NAME FROM PhysicalDisk r ", 0), 0u)
        << statements[0];
    EXPECT_EQ(statements[2].rfind("SELECT * FROM PhysicalDisk r ", 0), 0u) << statements[2];
    for (const std::string& sql : statements)
        EXPECT_EQ(sql.find('\''), std::string::npos) << sql;
}

TEST_F(ReadHandlers, TraceEachFailureUnderItsFlagWithTheResourcesWord) {
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0x81);
    const struct {
        const char* path;
        int status;
        const char* line; // empty: no line
    } cases[] = {
        {"/adapters/abc", 404, "Error in Adapter GET handler! (invalid stoi argument)"},
        {"/events/99999999999", 404, "Error in Event GET handler! (stoi argument out of range)"},
        {"/adapters/0/bbu/x", 204, ""},
        {"/adapters/x/bbu/name", 404, "Error in BBu GET handler! (invalid stoi argument)"},
        {"/adapters/x/bbu", 404, "Error in BBU GET handler! (invalid stoi argument)"},
        {"/adapters/x/enclosures/1/processor/1/name", 404, ""},
        {"/adapters/x/enclosures/1/processor", 404,
         "Error in Processor GET handler! (invalid stoi argument)"},
        {"/adapters/0", 204, ""},
    };
    for (const auto& c : cases) {
        TlxTests::RingLines ring;
        EXPECT_EQ(get(c.path).status, c.status) << c.path;
        if (*c.line == '\0') {
            EXPECT_EQ(ring.Lines().size(), 0u) << c.path << ring.All();
        } else {
            EXPECT_EQ(ring.Count(c.line), 1u) << c.path << ring.All();
        }
    }
    VXWEB::moduleInfo.SetTrcPoints(0);
}

TEST_F(ReadHandlers, FailTheAdapterListOfAHostThatIsNoNumberOutOfTheHandler) {
    web::http::http_request request(web::http::methods::GET);
    request.set_request_uri(web::uri("/hosts/abc/adapters"));
    EXPECT_THROW(walkGetRoutes(request), std::invalid_argument);
}

TEST_F(ReadHandlers, ListTheLast200EventsOldestFirst) {
    for (int i = 1; i <= 250; ++i)
        addEvent("event " + std::to_string(i));
    const Answer answer = get("/events");
    ASSERT_EQ(answer.status, 200);
    ASSERT_TRUE(answer.json.IsArray());
    ASSERT_EQ(answer.json.Size(), 200u);
    EXPECT_EQ(answer.json[0]["id"].GetInt(), 51);
    EXPECT_EQ(std::string(answer.json[0]["name"].GetString()), "event 51");
    EXPECT_EQ(answer.json[199]["id"].GetInt(), 250);
}

TEST_F(ReadHandlers, ListAllOfAFewEventsAndNoContentWithoutAny) {
    EXPECT_EQ(get("/events").status, 204);
    EXPECT_EQ(get("/events").body, "null");
    addEvent("a");
    addEvent("b");
    addEvent("c");
    EXPECT_EQ(get("/events").body,
              R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c"}])");
}

TEST_F(ReadHandlers, SetTheMembersOfAStoredJsonTextTogetherOrAllNull) {
    const struct {
        const char* stored;
        const char* operations;
        const char* tasks;
        const char* field; // the field reads its own member alone, and takes arrays only
    } cases[] = {
        {R"({"operations":["a"],"tasks":["t"]})", R"(["a"])", R"(["t"])", R"(["a"])"},
        {R"({"operations":["a"],"tasks":[]})", R"(["a"])", "null", R"(["a"])"},
        {R"({"operations":["a"]})", "null", "null", R"(["a"])"},
        {R"({"operations":["a"],"tasks":{}})", "null", "null", R"(["a"])"},
        {R"({"operations":"text","tasks":["t"]})", R"("text")", R"(["t"])", "null"},
        {"NULL", "null", "null", "null"},
        {"", "null", "null", "null"},
        {"[1]", "null", "null", "null"},
        {"not json", "null", "null", "null"},
    };
    int number = 0;
    for (const auto& c : cases) {
        RaidDataModels::Adapter adapter;
        adapter.globalAdapterNumber = number;
        adapter.adapterOperations = c.stored;
        m_storage->insert(adapter);
        const std::string path = "/adapters/" + std::to_string(number++);
        const Answer object = get(path);
        ASSERT_EQ(object.status, 200) << c.stored;
        EXPECT_EQ(toSortedJson(object.json["adapterOperations"]), c.operations) << c.stored;
        EXPECT_EQ(toSortedJson(object.json["adapterTasks"]), c.tasks) << c.stored;
        const Answer field = get(path + "/adapterOperations");
        EXPECT_EQ(field.status, 200);
        EXPECT_EQ(field.body, R"({"adapterOperations":)" + std::string(c.field) + "}") << c.stored;
    }
}

TEST_F(ReadHandlers, AnswerEveryObjectWithItsMembersInNameOrder) {
    addAdapter(0, -1, 100, "9005");
    addPd(0, 1, -1, "Disk 1");
    RaidDataModels::LD ld;
    ld.globalAdapterNumber = 0;
    ld.logicalDriveNumber = 2;
    ld.name = "Volume";
    m_storage->insert(ld);
    RaidDataModels::BBU bbu;
    bbu.globalAdapterNumber = 0;
    bbu.temperature = 31.5;
    m_storage->insert(bbu);
    RaidDataModels::System system;
    system.fqdn = {"a.example", "NULL"};
    m_storage->insert(system);
    addEvent("e");
    const struct {
        const char* path;
        unsigned members;
    } cases[] = {{"/adapters/0", 147},    {"/adapters/0/pds/1", 65}, {"/adapters/0/lds/2", 48},
                 {"/adapters/0/bbu", 31}, {"/system", 16},           {"/events/1", 10}};
    for (const auto& c : cases) {
        const Answer answer = get(c.path);
        ASSERT_EQ(answer.status, 200) << c.path;
        ASSERT_TRUE(answer.json.IsObject()) << c.path;
        EXPECT_EQ(answer.json.MemberCount(), c.members) << c.path;
        std::string previous;
        for (const auto& member : answer.json.GetObject()) {
            const std::string name = member.name.GetString();
            EXPECT_LT(previous, name) << c.path;
            previous = name;
        }
    }
    EXPECT_EQ(get("/adapters/0/bbu/temperature").body, R"({"temperature":31.5})");
    EXPECT_EQ(get("/system/fqdn").body, R"({"fqdn":["a.example",null]})");
    EXPECT_EQ(get("/system/settableProperties").body, R"({"settableProperties":null})");
    EXPECT_EQ(get("/system/SERV_PCK").status, 404);
    EXPECT_EQ(get("/adapters/0/lds").body, R"([{"id":2,"name":"Volume"}])");
}

TEST_F(ReadHandlers, ShowTheServerTimeInWholeSeconds) {
    RaidDataModels::System system;
    m_storage->insert(system);
    const Answer answer = get("/system/serverTime");
    ASSERT_EQ(answer.status, 200);
    const std::string time = answer.json["serverTime"].GetString();
    EXPECT_EQ(time.size(), 19u) << time;
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], ' ');
}

} // namespace

namespace {

using VxWebTest::filled;

TEST_F(ReadHandlers, AnswerWhatTheResourceSchemasDescribeInNameOrder) {
    const std::string operations = R"({"operations":["start","stop"],"tasks":["check"]})";
    const std::string settable = R"({"settableProperties":["name"]})";
    // The parents the filled rows' keys name: host "text", adapter 7, enclosure 7.
    m_storage->insert(filled<RaidDataModels::Host>());
    auto adapter = filled<RaidDataModels::Adapter>();
    adapter.adapterOperations = operations;
    adapter.foreignConfigurations = R"({"foreignConfs":[{"guid":"g"}]})";
    adapter.settableProperties = settable;
    m_storage->insert(adapter);
    RaidDataModels::Adapter empty;
    empty.globalAdapterNumber = 8;
    m_storage->insert(empty);
    m_storage->insert(filled<RaidDataModels::Enclosure>());
    auto pd = filled<RaidDataModels::PD>();
    pd.physicalDiskOperations = operations;
    m_storage->insert(pd);
    auto ld = filled<RaidDataModels::LD>();
    ld.logicalDriveOperations = operations;
    ld.settableProperties = settable;
    m_storage->insert(ld);
    auto bbu = filled<RaidDataModels::BBU>();
    bbu.batteryOperations = operations;
    bbu.settableProperties = settable;
    m_storage->insert(bbu);
    auto system = filled<RaidDataModels::System>();
    system.settableProperties = settable;
    m_storage->insert(system);
    m_storage->insert(filled<RaidDataModels::Event>());
    m_storage->insert(RaidDataModels::Event{});
    m_storage->insert(filled<RaidDataModels::Sensor>());
    m_storage->insert(filled<RaidDataModels::Alarm>());
    m_storage->insert(filled<RaidDataModels::PSU>());
    m_storage->insert(filled<RaidDataModels::Processor>());

    const std::vector<VxWebTest::SchemaCase> replies = {
        {"adapter", "/hosts/7/adapters/7"},
        {"adapter", "/adapters/8"},
        {"list", "/hosts/7/adapters"},
        {"pd", "/hosts/7/adapters/7/pds/7"},
        {"list", "/hosts/7/adapters/7/pds"},
        {"ld", "/hosts/7/adapters/7/lds/7"},
        {"list", "/hosts/7/adapters/7/lds"},
        {"bbu", "/hosts/7/adapters/7/bbu"},
        {"system", "/system"},
        {"event", "/events/1"},
        {"event", "/events/2"},
        {"list", "/events"},
        {"enclosure", "/hosts/7/adapters/7/enclosures/7"},
        {"list", "/hosts/7/adapters/7/enclosures"},
        {"sensor", "/hosts/7/adapters/7/enclosures/7/sensors/7"},
        {"list", "/hosts/7/adapters/7/enclosures/7/sensors"},
        {"adapter-wide-list", "/hosts/7/adapters/7/sensors"},
        {"alarm", "/hosts/7/adapters/7/enclosures/7/alarms/7"},
        {"list", "/hosts/7/adapters/7/enclosures/7/alarms"},
        {"psu", "/hosts/7/adapters/7/enclosures/7/psus/7"},
        {"list", "/hosts/7/adapters/7/enclosures/7/psus"},
        {"adapter-wide-list", "/hosts/7/adapters/7/psus"},
        {"processor", "/hosts/7/adapters/7/enclosures/7/processor"},
    };
    VxWebTest::ExpectRepliesPassTheirSchemas(replies, m_dir.Path());
    // The checker itself finds a member out of order and a reply of the wrong shape.
    const std::string wrong = m_dir.File("wrong.json");
    std::ofstream(wrong) << R"([{"name":"a","id":1}])";
    EXPECT_NE(validate({"list=" + wrong}, m_dir.File("checker.txt")), "");
    std::ofstream(wrong) << R"({"id":"1"})";
    EXPECT_NE(validate({"event=" + wrong}, m_dir.File("checker.txt")), "");
}

} // namespace
