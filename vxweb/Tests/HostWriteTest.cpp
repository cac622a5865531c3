// Adding, changing and removing remote hosts: the body's checks, a change that reaches only the
// path's host and sends only what was given, and no password in a trace.
#include "HandlerDatabase.h"
#include "POSTHandlers/POSTHandlerHost.h"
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
using web::http::methods;

class HostWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        RaidDataModels::Host host;
        host.hostId = 7;
        host.internalId = static_cast<int64_t>(HOST_ID);
        host.hostname = "esx7.example.net";
        host.username = "root";
        host.password = "ENC1(c3RvcmVk)";
        host.port = "5989";
        m_storage->insert(host);
    }
    static constexpr uint64_t HOST_ID = 0x0202000000000007ULL;
    RecordedCore m_core;
};

TEST_F(HostWrite, AHostIsAddedWithTheMembersGiven) {
    const Answer answer =
        send(methods::POST, "/hosts",
             R"({"HostName":"10.0.0.9","port":10000,"password":"pw","other":1,"comment":null})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"name":"ADD_SERVER","result":null,"status":"DONE"})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    const HostConnection& host = m_core.calls()[0].host;
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_ADD_SERVER);
    EXPECT_EQ(host.hostname, "10.0.0.9");
    EXPECT_EQ(host.port, 10000u);
    EXPECT_EQ(host.password, "pw");
    EXPECT_FALSE(host.username);
    EXPECT_FALSE(host.comment);
}

TEST_F(HostWrite, AHostBodyThatFailsItsChecksIsRefused) {
    const struct {
        const char* body;
        const char* details;
    } cases[] = {
        {R"({"hostname":"a.example","HOSTNAME":"b.example"})",
         "Malformed request: duplicated paramter 'hostname'"},
        {R"({"hostname":null,"port":5989})", "Missing mandatory parameter 'hostname'!"},
        {R"({"hostname":"a.example","port":"5989"})",
         "Malformed parameter: 'port' with value: \"5989\""},
        {R"({"hostname":"bad name!"})", "Mandatory parameter 'hostname' is invalid!"},
        {R"({"hostname":5})", "Malformed parameter: 'hostname' with value: 5"},
        // A port outside the one range of a host's port is refused, never replaced by another.
        {R"({"hostname":"a.example","port":0})",
         "Malformed parameter: 'port' with value: 0 (Only 1-10000 are allowed)"},
        {R"({"hostname":"a.example","port":10001})",
         "Malformed parameter: 'port' with value: 10001 (Only 1-10000 are allowed)"},
        {R"({"hostname":"a.example","port":65536})",
         "Malformed parameter: 'port' with value: 65536 (Only 1-10000 are allowed)"},
        {R"({"hostname":"a.example","port":70000})",
         "Malformed parameter: 'port' with value: 70000 (Only 1-10000 are allowed)"},
        {R"({"hostname":"a.example","port":443.5})",
         "Malformed parameter: 'port' with value: 443.5"},
        {R"({"hostname":"a.example","port":-443})", "Malformed parameter: 'port' with value: -443"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.body);
        const Answer answer = send(methods::POST, "/hosts", each.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["name"].GetString(), std::string("ADD_SERVER"));
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(), std::string(each.details));
        const Answer changed = send(methods::PUT, "/hosts/7", each.body);
        EXPECT_EQ(changed.status, 400);
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(HostWrite, AChangeSendsOnlyTheMembersGivenToThePathsHost) {
    const Answer answer =
        send(methods::PUT, "/hosts/7", R"({"hostname":"ESX7.example.net","comment":"rack 2"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"name":"MODIFY_SERVER","result":null,"status":"DONE"})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    const HostConnection& host = m_core.calls()[0].host;
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_MODIFY_SERVER);
    EXPECT_EQ(host.hostname, "esx7.example.net");
    EXPECT_EQ(host.id, HOST_ID);
    EXPECT_EQ(host.comment, "rack 2");
    EXPECT_FALSE(host.password);
    EXPECT_FALSE(host.port);
    EXPECT_FALSE(host.username);
}

TEST_F(HostWrite, AChangeNamingAnotherHostIsRefusedBeforeTheCore) {
    const Answer other = send(methods::PUT, "/hosts/7", R"({"hostname":"esx8.example.net"})");
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.body, R"({"ErrorDetails":"Malformed request: incorrect mandatory paramter )"
                          R"('hostname'","name":"MODIFY_SERVER","status":"ERROR"})");
    const Answer unknown = send(methods::PUT, "/hosts/8", R"({"hostname":"esx8.example.net"})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, R"({"ErrorDetails":"Malformed request: incorrect mandatory paramter )"
                            R"('hostID'","name":"MODIFY_HOST","status":"ERROR"})");
    const Answer nameless = send(methods::PUT, "/hosts/7", R"({"port":5989})");
    EXPECT_EQ(nameless.status, 400);
    // The name alone only names the host: nothing to change.
    const Answer nothing =
        send(methods::PUT, "/hosts/7", R"({"hostname":"esx7.example.net","other":1})");
    EXPECT_EQ(nothing.status, 400);
    EXPECT_EQ(nothing.body, R"({"ErrorDetails":"Malformed request: no field to change given",)"
                            R"("name":"MODIFY_SERVER","status":"ERROR"})");
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(HostWrite, ADeletionRemovesThePathsHostByItsId) {
    const Answer answer = send(methods::DEL, "/hosts/7");
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_DELETE_SERVER);
    EXPECT_EQ(m_core.calls()[0].host.hostname, "esx7.example.net");
    EXPECT_EQ(m_core.calls()[0].host.id, HOST_ID);

    EXPECT_EQ(send(methods::DEL, "/hosts/abc").status, 404);
    EXPECT_EQ(send(methods::DEL, "/hosts/99999999999").status, 404);
    const Answer missing = send(methods::DEL, "/hosts/9");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, R"({"ErrorDetails":"Malformed request: unexisting object: 'Host: )"
                            R"(hostID: 9'","name":"DELETE_SERVER","status":"ERROR"})");
}

} // namespace

namespace {

TEST_F(HostWrite, NoPasswordReachesTheTrace) {
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0xFFFFFFFF);
    TlxTests::RingLines ring;
    send(methods::POST, "/hosts", R"({"hostname":"10.0.0.9","password":"Hidden-Pass-1"})");
    send(methods::PUT, "/hosts/7", R"({"hostname":"esx7.example.net","password":"Hidden-Pass-2"})");
    VXWEB::moduleInfo.SetTrcPoints(0);
    EXPECT_EQ(m_core.calls().size(), 2u);
    EXPECT_GT(ring.Count("parameters:"), 0u) << ring.All();
    EXPECT_EQ(ring.All().find("Hidden-Pass"), std::string::npos) << ring.All();
}

} // namespace
