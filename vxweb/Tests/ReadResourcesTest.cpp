// The GET resources of fans, logs, tasks, the manager, hosts, plugins, partitions and arrays, read
// from seeded rows and walked as the GET dispatcher walks them: their null, 204 and 404 answers,
// host scoping, ids that do not fit 16 bits, task times in two time zones, and replies that pass
// the resources' schemas.
#include "HandlerDatabase.h"
#include "ReadReplies.h"
#include "TraceTestSupport.h"
#include "VxWebModule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using VxWebTest::Answer;
using VxWebTest::filled;
using VxWebTest::get;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::validate;

const std::string NOT_FOUND = R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})";

struct Case {
    std::string path;
    int status;
    std::string body;
};

// The time zone of the process while it lives; the one before afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (m_before)
            setenv("TZ", m_before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_before;
};

class ReadResources : public HandlerDatabaseTest {
protected:
    void expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const Answer answer = get(c.path);
            EXPECT_EQ(answer.status, c.status) << c.path;
            EXPECT_EQ(answer.body, c.body) << c.path;
        }
    }
    void addFan(int adapter, int enclosure, int fan, int host, const std::string& name) {
        RaidDataModels::Fan row;
        row.globalAdapterNumber = adapter;
        row.enclosureId = enclosure;
        row.fanId = fan;
        row.hostId = host;
        row.name = name;
        row.fanSpeed = "2400 RPM";
        m_storage->insert(row);
    }
    void addTask(const std::string& name, std::int64_t start, std::int64_t next) {
        RaidDataModels::Task task;
        task.name = name;
        task.start = start;
        task.next = next;
        task.operation = "START_CHECK";
        task.operationId = 50048;
        task.status = "OK";
        m_storage->insert(task);
    }
    void addLd(int adapter, int number, int host, const std::string& unique,
               const std::string& array = "NULL") {
        RaidDataModels::LD ld;
        ld.globalAdapterNumber = adapter;
        ld.logicalDriveNumber = number;
        ld.hostId = host;
        ld.uniqueId = unique;
        ld.name = "Volume " + std::to_string(number);
        ld.arrayName = array;
        m_storage->insert(ld);
    }
    void addPd(int adapter, int device, int host, const std::string& unique,
               const std::string& array = "NULL") {
        RaidDataModels::PD pd;
        pd.globalAdapterNumber = adapter;
        pd.device = device;
        pd.hostId = host;
        pd.uniqueId = unique;
        pd.name = "Disk " + std::to_string(device);
        pd.status = "OK";
        pd.arrayName = array;
        m_storage->insert(pd);
    }
    void addPartition(int host, const std::string& ld, const std::string& pd,
                      const std::string& letter) {
        RaidDataModels::Partition partition;
        partition.globalAdapterNumber = 0;
        partition.hostId = host;
        partition.ldUniqueId = ld;
        partition.pdUniqueId = pd;
        partition.partitionLetter = letter;
        m_storage->insert(partition);
    }
};

TEST_F(ReadResources, AnswerTheFansOfAnAdapterAnEnclosureAndAHost) {
    addFan(0, 1, 1, -1, "Fan 1");
    addFan(0, 2, 1, -1, "Fan 2-1");
    addFan(0, 1, 1, 3, "Remote fan");
    RaidDataModels::Fan bare;
    bare.globalAdapterNumber = 0;
    bare.enclosureId = 1;
    bare.fanId = 5;
    m_storage->insert(bare);
    expect({
        {"/adapters/0/fans", 200,
         R"([{"encId":1,"id":1,"name":"Fan 1"},{"encId":2,"id":1,"name":"Fan 2-1"},)"
         R"({"encId":1,"id":5,"name":null}])"},
        {"/adapters/0/enclosures/2/fans", 200, R"([{"id":1,"name":"Fan 2-1"}])"},
        {"/hosts/3/adapters/0/enclosures/1/fans", 200, R"([{"id":1,"name":"Remote fan"}])"},
        {"/hosts/3/adapters/0/enclosures/1/fans/1/name", 200, R"({"name":"Remote fan"})"},
        {"/adapters/0/enclosures/1/fans/1", 200,
         R"({"deviceId":null,"enclosureId":1,"fanId":1,"fanSpeed":"2400 RPM",)"
         R"("globalAdapterNumber":0,"location":null,"name":"Fan 1","status":null,)"
         R"("uniqueId":null})"},
        {"/adapters/0/enclosures/1/fans/5/status", 200, R"({"status":null})"},
        {"/adapters/0/enclosures/1/fans/1/Status", 404, NOT_FOUND},
        {"/adapters/0/enclosures/1/fans/9/Status", 204, "null"},
        {"/adapters/0/enclosures/x/fans", 404, NOT_FOUND},
        {"/adapters/0/enclosures/1/fans/x", 404, NOT_FOUND},
        {"/adapters/1/fans", 204, "null"},
        {"/hosts/4/adapters/0/fans", 204, "null"},
    });
}

TEST_F(ReadResources, AnswerEachLoggerWithItsOwnMembersAndNeverThePassword) {
    RaidDataModels::Log file;
    file.logType = "FILE_LOG";
    file.logging = "ON";
    file.fileName = "events.log";
    file.fileSize = 1024;
    file.settableProperties = R"({"settableProperties":["fileSize"]})";
    m_storage->insert(file);
    RaidDataModels::Log mail;
    mail.logType = "MAIL_LOG";
    mail.username = "mailer";
    mail.password = "secret";
    mail.smtpPort = 465;
    mail.settableProperties = "not json";
    m_storage->insert(mail);
    expect({
        {"/logs/file", 200,
         R"({"fileName":"events.log","fileSize":1024,"logLevel":null,"logMethod":null,)"
         R"("logType":"FILE_LOG","logging":"ON","maxSaveFiles":null,)"
         R"("settableProperties":["fileSize"],"textLogging":null})"},
        {"/logs/file/fileSize", 200, R"({"fileSize":1024})"},
        {"/logs/file/settableProperties", 200, R"({"settableProperties":["fileSize"]})"},
        {"/logs/file/logDestination", 404, NOT_FOUND},
        {"/logs/mail", 200,
         R"({"logLevel":null,"logType":"MAIL_LOG","logging":null,"password":null,)"
         R"("recipientEmailAddress":null,"senderDescription":null,"senderEmailAddress":null,)"
         R"("settableProperties":null,"smtpPort":465,"smtpProtocol":null,"smtpServer":null,)"
         R"("username":"mailer"})"},
        {"/logs/mail/password", 200, R"({"password":null})"},
        {"/logs/mail/settableProperties", 200, R"({"settableProperties":null})"},
        {"/logs/mail/fileName", 404, NOT_FOUND},
        {"/logs/system", 204, "null"},
        {"/logs/system/anything", 204, "null"},
    });
}

TEST_F(ReadResources, AnswerTasksByTheirIdsWithoutWrappingThemTo16Bits) {
    addTask("check", 0, 86400000);
    addTask("unset", -1, -1);
    expect({
        {"/tasks", 200, R"([{"id":1,"name":"check"},{"id":2,"name":"unset"}])"},
        // A task that is not there is not found: a script's stored id names no other task.
        {"/tasks/65537", 404, NOT_FOUND},
        {"/tasks/65537/name", 404, NOT_FOUND},
        {"/tasks/-65535", 404, NOT_FOUND},
        {"/tasks/1x/name", 404, NOT_FOUND},
        {"/tasks/abc", 404, NOT_FOUND},
        {"/tasks/99999999999", 404, NOT_FOUND},
        {"/tasks/1/operation", 200, R"({"operation":"START_CHECK"})"},
        {"/tasks/1/operationId", 200, R"({"operationId":50048})"},
        {"/tasks/1/settableProperties", 404, NOT_FOUND},
        {"/tasks/3/settableProperties", 404, NOT_FOUND},
        {"/tasks/2/start", 200, R"({"start":null})"},
        {"/tasks/2/startTime", 200, R"({"startTime":null})"},
        {"/tasks/2/nextTime", 200, R"({"nextTime":null})"},
    });
    const Answer unset = get("/tasks/2");
    ASSERT_EQ(unset.status, 200);
    EXPECT_TRUE(unset.json["startTime"].IsNull());
    EXPECT_TRUE(unset.json["nextTime"].IsNull());
    EXPECT_EQ(get("/tasks").status, 200);
    m_storage->remove<RaidDataModels::Task>(
        DatabaseORM::greater_or_equal(&RaidDataModels::Task::id, 0));
    EXPECT_EQ(get("/tasks").status, 204);
}

TEST_F(ReadResources, ShowTaskTimesInTheServersTimeZone) {
    addTask("epoch", 0, 1500);
    addTask("day", 86400000, 1700000000000);
    const struct {
        const char* zone;
        const char* path;
        const char* body;
    } cases[] = {
        {"UTC0", "/tasks/1/startTime", R"({"startTime":"1970-01-01 00:00:00"})"},
        {"UTC0", "/tasks/1/nextTime", R"({"nextTime":"1970-01-01 00:00:01"})"},
        {"UTC0", "/tasks/2/startTime", R"({"startTime":"1970-01-02 00:00:00"})"},
        {"UTC0", "/tasks/2/nextTime", R"({"nextTime":"2023-11-14 22:13:20"})"},
        {"CET-1", "/tasks/1/startTime", R"({"startTime":"1970-01-01 01:00:00"})"},
        {"CET-1", "/tasks/2/nextTime", R"({"nextTime":"2023-11-14 23:13:20"})"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.zone);
        const Answer answer = get(c.path);
        EXPECT_EQ(answer.status, 200) << c.zone << c.path;
        EXPECT_EQ(answer.body, c.body) << c.zone << c.path;
    }
    TimeZone zone("CET-1");
    const Answer task = get("/tasks/1");
    EXPECT_EQ(std::string(task.json["startTime"].GetString()), "1970-01-01 01:00:00");
    EXPECT_EQ(task.json["start"].GetUint64(), 0u);
}

TEST_F(ReadResources, AnswerTheManagerAndItsFixedCasAndLdapRoutes) {
    expect({
        {"/manager", 204, "null"},
        {"/manager/Status", 204, "null"},
        {"/manager/ldap", 200, R"({"LDAP123":"GET LDAP HANDLER  !!!"})"},
        {"/manager/ldap/passwd", 200, R"({"passwd":true})"},
        {"/manager/ldap/password", 404, NOT_FOUND},
        {"/manager/cas/port", 200, R"({"port":true})"},
        {"/manager/cas/Port", 404, NOT_FOUND},
        {"/manager/cas/url", 404, NOT_FOUND},
    });
    RaidDataModels::Manager manager;
    manager.pollInterval = 30;
    manager.version = "6.3";
    manager.settableProperties = R"({"settableProperties":[]})";
    m_storage->insert(manager);
    RaidDataModels::Manager second;
    second.version = "second";
    m_storage->insert(second);
    expect({
        {"/manager", 200,
         R"({"backupFile":null,"name":null,"pollInterval":30,"senseLogDelay":null,)"
         R"("settableProperties":null,"status":null,"statusAdapters":null,"statusDisks":null,)"
         R"("statusLogicalDrives":null,"statusOverall":null,"version":"6.3"})"},
        {"/manager/pollInterval", 200, R"({"pollInterval":30})"},
        {"/manager/senseLogDelay", 200, R"({"senseLogDelay":null})"},
        {"/manager/id", 404, NOT_FOUND},
        {"/manager/Status", 404, NOT_FOUND},
        {"/manager/settableProperties", 200, R"({"settableProperties":null})"},
        {"/manager/ldap/login", 200, R"({"login":true})"},
    });
}

TEST_F(ReadResources, AnswerHostsByTheirIdsAndNeverTheirPasswords) {
    RaidDataModels::Host local;
    local.hostname = "localhost";
    m_storage->insert(local);
    RaidDataModels::Host remote;
    remote.hostId = 0;
    remote.hostname = "esxi";
    remote.password = "secret";
    remote.port = "5989";
    remote.userComment = "rack 1";
    remote.userCertificate = "/etc/vx/client.pem";
    remote.userKeyFile = "/etc/vx/client.key";
    remote.internalId = -1;
    m_storage->insert(remote);
    RaidDataModels::Host far;
    far.hostId = 65536;
    far.hostname = "far";
    m_storage->insert(far);
    expect({
        {"/hosts", 200, R"([{"id":0,"name":"esxi"},{"id":65536,"name":"far"}])"},
        {"/hosts/65536/hostname", 200, R"({"hostname":"far"})"},
        {"/hosts/0/hostname", 200, R"({"hostname":"esxi"})"},
        {"/hosts/-1/hostname", 200, R"({"hostname":"localhost"})"},
        {"/hosts/0/passwd", 200, R"({"passwd":null})"},
        {"/hosts/0/port", 200, R"({"port":"5989"})"},
        {"/hosts/0/internalID", 200, R"({"internalID":null})"},
        {"/hosts/0/HostId", 404, NOT_FOUND},
        {"/hosts/0/id", 404, NOT_FOUND},
        {"/hosts/7x/hostname", 404, NOT_FOUND},
        {"/hosts/131072/hostname", 404, NOT_FOUND},
        {"/hosts/131072", 204, "null"},
        {"/hosts/abc", 404, NOT_FOUND},
        {"/hosts/99999999999", 404, NOT_FOUND},
    });
    const Answer host = get("/hosts/0");
    ASSERT_EQ(host.status, 200);
    EXPECT_TRUE(host.json["passwd"].IsNull());
    EXPECT_EQ(host.json.MemberCount(), 28u);
    // The fields read back under the names a change of the host takes as well.
    for (const auto& [written, row] : {std::pair{"comment", "userComment"},
                                       {"clientCertificate", "userCertificate"},
                                       {"clientKeyFile", "userKeyfile"}}) {
        ASSERT_TRUE(host.json.HasMember(written)) << written;
        EXPECT_EQ(host.json[written], host.json[row]) << written;
    }
    EXPECT_EQ(host.body.find("secret"), std::string::npos);
    EXPECT_EQ(std::string(get("/hosts/0/serverTime").json["serverTime"].GetString()).size(), 19u);
    m_storage->remove<RaidDataModels::Host>(
        DatabaseORM::greater_or_equal(&RaidDataModels::Host::hostId, 0));
    EXPECT_EQ(get("/hosts").status, 204);
}

TEST_F(ReadResources, AnswerAnInternalIdThatWasNeverSetAsNull) {
    // Hosts, arrays and tasks start their id at the 32-bit marker widened, not at all ones.
    ASSERT_EQ(RaidDataModels::Host().internalId, std::int64_t{INT32_MIN});
    RaidDataModels::Host local;
    local.hostname = "localhost";
    m_storage->insert(local);
    RaidDataModels::Array fresh;
    fresh.globalAdapterNumber = 0;
    fresh.arrayNumber = 1;
    m_storage->insert(fresh);
    RaidDataModels::Array known = fresh;
    known.arrayNumber = 2;
    known.internalId = 0x80001234;
    m_storage->insert(known);
    addTask("check", 0, 86400000);
    expect({
        {"/hosts/-1/internalID", 200, R"({"internalID":null})"},
        {"/adapters/0/arrays/1/internalID", 200, R"({"internalID":null})"},
        {"/adapters/0/arrays/2/internalID", 200, R"({"internalID":2147488308})"},
        {"/tasks/1/internalID", 200, R"({"internalID":null})"},
    });
    const Answer host = get("/hosts/-1");
    ASSERT_EQ(host.status, 200);
    EXPECT_TRUE(host.json["internalID"].IsNull());
}

TEST_F(ReadResources, AnswerPluginsWithTheFieldIdAsText) {
    RaidDataModels::Plugin ahci;
    ahci.name = "ahci";
    ahci.pollInterval = 10;
    ahci.settableProperties =
        R"({"settableProperties":[{"name":"pollinterval","formatStr":"<int32>[2..255, 1]"}]})";
    m_storage->insert(ahci);
    RaidDataModels::Plugin bare;
    bare.name = "bare";
    bare.settableProperties = R"({"settableProperties":[]})";
    m_storage->insert(bare);
    expect({
        {"/plugins", 200, R"([{"id":1,"name":"ahci"},{"id":2,"name":"bare"}])"},
        {"/plugins/", 200, R"([{"id":1,"name":"ahci"},{"id":2,"name":"bare"}])"},
        {"/plugins/2/id", 200, R"({"id":"2"})"},
        {"/plugins/2x/name", 404, NOT_FOUND},
        {"/plugins/65538/", 204, "null"},
        {"/plugins/5/name", 204, "null"},
        {"/plugins/abc/", 404, NOT_FOUND},
        {"/plugins/2/Name", 404, NOT_FOUND},
        {"/plugins/2/internalID", 404, NOT_FOUND},
        {"/plugins/2/settableProperties", 200, R"({"settableProperties":null})"},
        {"/plugins/1/settableProperties", 200,
         R"({"settableProperties":[{"formatStr":"<int32>[2..255, 1]","name":"pollinterval"}]})"},
        {"/plugins/1", 200,
         R"({"apiVersion":null,"id":1,"name":"ahci","pollInterval":10,)"
         R"("settableProperties":[{"formatStr":"<int32>[2..255, 1]","name":"pollinterval"}],)"
         R"("showBbuEvents":null,"showTapeEvents":null,"uniqueId":null,"vendor":null,)"
         R"("version":null})"},
    });
}

TEST_F(ReadResources, FindThePartitionsOfADriveOnThePathsHost) {
    // The same adapter and drive numbers on the local machine and on host 3, other drives.
    addLd(0, 1, -1, "ld-local");
    addLd(0, 1, 3, "ld-remote");
    addPd(0, 4, -1, "pd-local");
    addLd(0, 2, -1, "ld-empty");
    addPartition(-1, "ld-local", "pd-local", "C:");
    addPartition(3, "ld-remote", "NULL", "R:");
    addPartition(3, "ld-local", "NULL", "X:");
    addPartition(-1, "NULL", "pd-local", "P:");
    expect({
        {"/adapters/0/lds/1/partitions", 200, R"([{"id":1,"name":"C:"}])"},
        {"/hosts/3/adapters/0/lds/1/partitions", 200, R"([{"id":2,"name":"R:"}])"},
        {"/adapters/0/pds/4/partitions", 200, R"([{"id":1,"name":"C:"},{"id":4,"name":"P:"}])"},
        {"/adapters/0/lds/1/partitions/4", 204, "null"},
        {"/adapters/0/pds/4/partitions/4/id", 200, R"({"id":"4"})"},
        {"/adapters/0/pds/4/partitions/4/name", 404, NOT_FOUND},
        {"/adapters/0/pds/4/partitions/4/partitionLetter", 200, R"({"partitionLetter":"P:"})"},
        {"/adapters/0/pds/4/partitions/4/offset", 200, R"({"offset":null})"},
        {"/adapters/0/lds/2/partitions", 204, "null"},
        {"/adapters/0/lds/9/partitions", 404, NOT_FOUND},
        {"/adapters/0/lds/9/partitions/1", 404, NOT_FOUND},
        {"/hosts/3/adapters/0/pds/4/partitions", 404, NOT_FOUND},
        {"/adapters/0/lds/x/partitions", 404, NOT_FOUND},
        {"/adapters/0/lds/1/partitions/1", 200,
         R"({"globalAdapterNumber":0,"guid":null,"hostId":-1,"hostname":null,"id":1,)"
         R"("label":null,"length":null,"mountPoint":null,"offset":null,"partitionLetter":"C:",)"
         R"("partitionStyle":null,"signature":null,"type":null})"},
    });
}

TEST_F(ReadResources, AnswerArraysAndTheDrivesThatNameThem) {
    RaidDataModels::Array array;
    array.globalAdapterNumber = 0;
    array.arrayNumber = 3;
    array.name = "Array 3";
    array.size = -1;
    array.freeCapacity = 1000;
    array.arrayOperations = "NULL";
    array.settableProperties = R"({"settableProperties":["writeCache"]})";
    m_storage->insert(array);
    RaidDataModels::Array empty;
    empty.globalAdapterNumber = 0;
    empty.arrayNumber = 4;
    empty.name = "Array 4";
    empty.arrayOperations = R"({"operations":["heal"]})";
    m_storage->insert(empty);
    addLd(0, 0, -1, "ld0", "Array 3");
    addLd(0, 1, -1, "ld1", "Array 3");
    addPd(0, 7, -1, "pd7", "Array 3");
    addPd(0, 8, -1, "pd8", "Array 4");
    expect({
        {"/adapters/0/arrays", 200, R"([{"id":3,"name":"Array 3"},{"id":4,"name":"Array 4"}])"},
        {"/adapters/0/arrays/3/lds", 200,
         R"([{"id":0,"name":"Volume 0","status":null},{"id":1,"name":"Volume 1","status":null}])"},
        {"/adapters/0/arrays/3/pds", 200, R"([{"id":7,"name":"Disk 7","status":"OK"}])"},
        {"/adapters/0/arrays/4/lds", 204, "null"},
        {"/adapters/0/arrays/9/lds", 404, NOT_FOUND},
        {"/adapters/0/arrays/9/pds", 404, NOT_FOUND},
        {"/adapters/0/arrays/9", 204, "null"},
        {"/adapters/0/arrays/3/status", 200, R"({"status":null})"},
        {"/adapters/0/arrays/3/size", 200, R"({"size":null})"},
        {"/adapters/0/arrays/3/arrayOperations", 200, R"({"arrayOperations":null})"},
        {"/adapters/0/arrays/4/arrayOperations", 200, R"({"arrayOperations":["heal"]})"},
        {"/adapters/0/arrays/3/settableProperties", 200,
         R"({"settableProperties":["writeCache"]})"},
        {"/hosts/2/adapters/0/arrays", 204, "null"},
        {"/hosts/2/adapters/0/arrays/3/lds", 404, NOT_FOUND},
        {"/adapters/x/arrays", 404, NOT_FOUND},
    });
    const Answer object = get("/adapters/0/arrays/3");
    ASSERT_EQ(object.status, 200);
    EXPECT_EQ(object.json.MemberCount(), 17u);
    EXPECT_TRUE(object.json["arrayOperations"].IsNull());
    EXPECT_EQ(object.json["freeCapacity"].GetUint64(), 1000u);
}

TEST_F(ReadResources, AskTheCoreForTheHealCollectionOfAnArrayOnlyWhenItExists) {
    const std::string missing =
        R"({"ErrorDetails":"Malformed request: unexisting object: 'Array: adapterID: 0, ID: 3, )"
        R"(host: %d'","name":"GET_COLLECTION_FOR_HEAL_ARRAY","status":"ERROR"})";
    const auto onHost = [&missing](const char* host) {
        std::string body = missing;
        return body.replace(body.find("%d"), 2, host);
    };
    expect({
        {"/adapters/0/arrays/3/collectionForHealArray", 400, onHost("-1")},
        {"/hosts/2/adapters/0/arrays/3/collectionForHealArray", 400, onHost("2")},
        {"/adapters/0/arrays/x/collectionForHealArray", 404,
         R"({"ErrorDetails":"Malformed request: non integral uri element: 'invalid stoi argument'",)"
         R"("name":"GET_COLLECTION_FOR_HEAL_ARRAY","status":"ERROR"})"},
    });
}

TEST_F(ReadResources, AnswerTheServiceDataChecksWhateverTheirState) {
    expect({
        {"/sdt/database", 200, R"({"SDT":true})"},
        {"/sdt/coreprovider", 200, R"({"SDT":true})"},
    });
}

TEST_F(ReadResources, AnswerWhatTheResourceSchemasDescribeInNameOrder) {
    const std::string settable = R"({"settableProperties":["name"]})";
    // The filled rows' keys: host 7, adapter 7, enclosure 7, drives 7, array 7 named "text".
    m_storage->insert(filled<RaidDataModels::Host>());
    m_storage->insert(filled<RaidDataModels::Adapter>());
    m_storage->insert(filled<RaidDataModels::Enclosure>());
    m_storage->insert(filled<RaidDataModels::Fan>());
    for (const char* type : {"FILE_LOG", "SYSTEM_LOG", "MAIL_LOG"}) {
        auto log = filled<RaidDataModels::Log>();
        log.logType = type;
        log.settableProperties = settable;
        m_storage->insert(log);
    }
    auto task = filled<RaidDataModels::Task>();
    task.next = -1;
    m_storage->insert(task);
    auto manager = filled<RaidDataModels::Manager>();
    manager.settableProperties = settable;
    m_storage->insert(manager);
    auto plugin = filled<RaidDataModels::Plugin>();
    plugin.settableProperties = settable;
    m_storage->insert(plugin);
    m_storage->insert(filled<RaidDataModels::LD>());
    m_storage->insert(filled<RaidDataModels::PD>());
    auto partition = filled<RaidDataModels::Partition>();
    m_storage->insert(partition);
    auto array = filled<RaidDataModels::Array>();
    array.arrayOperations = R"({"operations":["heal"]})";
    array.settableProperties = settable;
    m_storage->insert(array);

    const std::vector<VxWebTest::SchemaCase> replies = {
        {"fan", "/hosts/7/adapters/7/enclosures/7/fans/7"},
        {"list", "/hosts/7/adapters/7/enclosures/7/fans"},
        {"adapter-wide-list", "/hosts/7/adapters/7/fans"},
        {"log-file", "/logs/file"},
        {"log-system", "/logs/system"},
        {"log-mail", "/logs/mail"},
        {"task", "/tasks/1"},
        {"list", "/tasks"},
        {"manager", "/manager"},
        {"host", "/hosts/7"},
        {"list", "/hosts"},
        {"plugin", "/plugins/1"},
        {"list", "/plugins"},
        {"partition", "/hosts/7/adapters/7/lds/7/partitions/1"},
        {"list", "/hosts/7/adapters/7/pds/7/partitions"},
        {"array", "/hosts/7/adapters/7/arrays/7"},
        {"list", "/hosts/7/adapters/7/arrays"},
        {"status-list", "/hosts/7/adapters/7/arrays/7/lds"},
        {"status-list", "/hosts/7/adapters/7/arrays/7/pds"},
        {"sdt", "/sdt/database"},
    };
    VxWebTest::ExpectRepliesPassTheirSchemas(replies, m_dir.Path());
}

TEST_F(ReadResources, TraceEachFailureUnderItsFlagWithTheResourcesWord) {
    RaidDataModels::Array array;
    array.globalAdapterNumber = 0;
    array.arrayNumber = 3;
    array.name = "Array 3";
    m_storage->insert(array);
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0x81);
    const struct {
        const char* path;
        int status;
        const char* line; // empty: no line
    } cases[] = {
        {"/adapters/0/enclosures/x/fans", 404, "Error in Fan GET handler! (invalid stoi argument)"},
        {"/tasks/abc", 404, "Error in Task GET handler! (invalid stoi argument)"},
        {"/hosts/abc", 404, "Error in Host GET handler! (invalid stoi argument)"},
        {"/plugins/abc/name", 404, "Error in Plugin GET handler! (invalid stoi argument)"},
        {"/adapters/0/lds/1/partitions", 404,
         "Error in Partition GET handler! (no drive 1 on adapter 0, host -1)"},
        {"/adapters/0/arrays/2/pds", 404,
         "Error in Array GET handler! (No Array with ID (2) exist under Adapter with ID (0))"},
        {"/tasks/1", 404, ""},
        {"/adapters/0/arrays/3/lds", 204, "No LDs under Array: Array 3"},
        {"/logs/file/fileName", 204, ""},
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

} // namespace
