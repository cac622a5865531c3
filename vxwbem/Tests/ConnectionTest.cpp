// The connection against the fake CIM server: what a request carries, how each outcome becomes a
// status, what is refused before anything is sent, TLS, and the progress check.
#include "ClientFixture.h"
#include "TestCertificates.h"
#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace WbemTests {
namespace {

using namespace vxwbem;

// An EnumerateInstanceNames request of VX_Disk, built into the container but not sent.
void BuildRequest(CIMcontainer& cim) {
    cim.setCurrentClass("VX_Disk", "root/cimv2");
    cim.beginIntrinsicMethod(IM_ENUMERATEINSTANCENAMES);
    cim.addClassNameParam(1);
    cim.endElement(E_IMETHODCALL);
    cim.endElement(E_SIMPLEREQ);
    cim.endElement(E_MESSAGE);
    cim.endElement(E_CIM);
}

int Send(CIMcontainer& cim, const char* object = "root/cimv2") {
    return cim.m_Connection.sendRequest_recvResponse("EnumerateInstanceNames", object);
}

TEST_F(CimClientTest, ARequestCarriesTheOperationHeadersAndCountsItsMessageIds) {
    for (int i = 0; i < 2; ++i) {
        BuildRequest(m_Cim);
        ASSERT_EQ(Send(m_Cim), 0);
    }
    std::vector<CimTest::CRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        const CimTest::CRequest& request = requests[i];
        EXPECT_EQ(request.m_Status, 200);
        EXPECT_EQ(request.m_BadRequest, "");
        EXPECT_TRUE(request.m_Authorized);
        EXPECT_EQ(request.m_Operation, "MethodCall");
        EXPECT_EQ(request.m_Method, "EnumerateInstanceNames");
        EXPECT_EQ(request.m_Object, "root%2Fcimv2");
        EXPECT_EQ(request.m_ContentType, "application/xml; charset=\"utf-8\"");
        EXPECT_EQ(request.m_Id, std::to_string(1001 + i));
    }
    // The answer echoes the message id and stays until the next request.
    EXPECT_STREQ(m_Cim.m_Connection.m_ResponseTree.findelement(E_MESSAGE, 0)->attr_find(A_ID),
                 "1002");
    EXPECT_NE(m_Cim.m_Connection.m_ResponseHeader.find("CIMOperation: MethodResponse"),
              std::string::npos);
}

TEST_F(CimClientTest, OnlyTheFirstSlashOfTheObjectIsEscaped) {
    struct {
        const char* object;
        const char* header;
    } const cases[] = {
        {"root/interop", "root%2Finterop"},
        {"interop", "interop"},
        {"root/", "root"},
        {"root/a/b", "root%2Fa/b"},
    };
    for (const auto& c : cases) {
        BuildRequest(m_Cim);
        Send(m_Cim, c.object);
        EXPECT_EQ(Requests().back().m_Object, c.header) << c.object;
    }
}

TEST_F(CimClientTest, EachOutcomeOfARequestBecomesItsStatus) {
    struct {
        const char* fault;
        const char* password;
        int status;
        uint32_t info;
    } const cases[] = {
        {nullptr, "secret", 0, 0},
        {nullptr, "wrong", 22, CIM_INFO_AUTH_FAILED},
        // Not followed: the body of a redirection is no CIM answer, its status says what happened.
        {"status:302", "secret", 10302, 0},
        {"status:500", "secret", 22, 0},
        {"cimstatus:4", "secret", 10004, 0},
        {"empty", "secret", 5001, 0},
        {"malformed", "secret", 5002, 0},
        {"close", "secret", 52, CIM_INFO_NO_CONNECT},
        {"error:6", "secret", 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : c.password);
        if (c.fault != nullptr)
            m_Server->Faults({c.fault});
        m_Cim.m_Connection.m_Passwd = c.password;
        const size_t before = RequestCount();
        BuildRequest(m_Cim);
        EXPECT_EQ(Send(m_Cim), c.status);
        EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, c.status);
        EXPECT_EQ(m_Cim.m_Connection.m_Info, c.info);
        EXPECT_EQ(RequestCount(), before + 1);
    }
}

TEST_F(CimClientTest, AnErrorOfTheAnswerKeepsItsDescription) {
    m_Server->Faults({"error:6"});
    BuildRequest(m_Cim);
    TlxTests::OpenTrace trace("vxwbem=4\n");
    TlxTests::RingLines lines;
    EXPECT_EQ(Send(m_Cim), 6);
    EXPECT_EQ(lines.Count("ErrCode:6 the fault asked for"), 1u) << lines.All();
}

TEST_F(CimClientTest, AServerThatStallsIsLeftAfterTheTimeOut) {
    m_Server->Faults({"stall"});
    BuildRequest(m_Cim);
    // The shortest time-out there is: 18 seconds plus an extra of -13. The progress check ends
    // the transfer (42) and the server counts as not reached.
    m_Cim.m_Connection.SetExtraTimeOut(-13);
    EXPECT_EQ(Send(m_Cim), 42);
    EXPECT_EQ(m_Cim.m_Connection.m_Info, CIM_INFO_NO_CONNECT);
    EXPECT_EQ(m_Cim.m_Connection.m_ExtraTimeOut, 0);
}

TEST_F(CimClientTest, AnAnswerThatFallsSilentHalfwayIsLeftAndNotParsed) {
    m_Server->Faults({"halt"});
    BuildRequest(m_Cim);
    m_Cim.m_Connection.SetExtraTimeOut(-13);
    TlxTests::OpenTrace trace("vxwbem=4\n");
    TlxTests::RingLines lines;
    EXPECT_EQ(Send(m_Cim), 42);
    EXPECT_EQ(lines.Count("Can't parse"), 0u) << lines.All();
    // What had come of the answer is let go at once.
    EXPECT_EQ(m_Cim.m_Connection.m_Response.capacity(), std::string().capacity());
    EXPECT_EQ(m_Cim.m_Connection.m_ResponseTree.findelement(E_CIM, 0), nullptr);
}

TEST_F(CimClientTest, AnAnswerLongerThanTheBoundIsNotReadPastIt) {
    BuildRequest(m_Cim);
    ASSERT_EQ(Send(m_Cim), 0);
    const size_t body = m_Cim.m_Connection.m_Response.size();
    ASSERT_GT(body, m_Cim.m_Connection.m_ResponseHeader.size());
    struct {
        size_t bound;
        int status;
    } const cases[] = {
        {body, 0},
        {body - 1, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        CIMsettings settings = CIMsettings::Get();
        settings.m_MaxMessageBytes = c.bound;
        CIMsettings::Set(settings);
        BuildRequest(m_Cim);
        TlxTests::OpenTrace trace("vxwbem=4\n");
        TlxTests::RingLines lines;
        EXPECT_EQ(Send(m_Cim), c.status);
        EXPECT_LE(m_Cim.m_Connection.m_Response.size(), c.bound);
        // A refused answer is let go at once, not kept until the next request.
        if (c.status != 0) {
            EXPECT_EQ(m_Cim.m_Connection.m_Response.capacity(), std::string().capacity());
        }
        EXPECT_EQ(lines.Count("longer than MaxMessageBytes"), c.status == 0 ? 0u : 1u)
            << lines.All();
        // What was cut off is never parsed.
        EXPECT_EQ(m_Cim.m_Connection.m_ResponseTree.findelement(E_MESSAGE, 0) != nullptr,
                  c.status == 0);
        EXPECT_EQ(lines.Count("Can't parse"), 0u) << lines.All();
    }
}

TEST_F(CimClientTest, AnAnswerThatNeverEndsIsLeftAtTheBoundAndNotParsed) {
    CIMsettings settings = CIMsettings::Get();
    settings.m_MaxMessageBytes = 1u << 20;
    CIMsettings::Set(settings);
    m_Server->Faults({"endless"});
    BuildRequest(m_Cim);
    TlxTests::OpenTrace trace("vxwbem=4\n");
    TlxTests::RingLines lines;
    EXPECT_EQ(Send(m_Cim), 23);
    EXPECT_EQ(lines.Count("longer than MaxMessageBytes"), 1u) << lines.All();
    EXPECT_EQ(lines.Count("Can't parse"), 0u) << lines.All();
    // Nothing of the refused answer is kept.
    EXPECT_EQ(m_Cim.m_Connection.m_Response.capacity(), std::string().capacity());
    EXPECT_EQ(m_Cim.m_Connection.m_ResponseTree.findelement(E_CIM, 0), nullptr);
}

TEST_F(CimClientTest, AnAnswerThatKeepsComingIsReadHoweverLongItTakes) {
    // A time-out of 5 s, and an answer in pieces half a second apart that takes longer.
    m_Server->Faults({"slow:16"});
    BuildRequest(m_Cim);
    m_Cim.m_Connection.SetExtraTimeOut(-13);
    EXPECT_EQ(Send(m_Cim), 0);
    EXPECT_NE(m_Cim.m_Connection.m_ResponseTree.findelement(E_MESSAGE, 0), nullptr);
}

TEST_F(CimClientTest, WhatIsMissingOrUnsafeIsRefusedBeforeAnythingIsSent) {
    struct {
        const char* what;
        std::function<void(CIMconnection&)> change;
        bool allowPlainHttp;
        int status;
        uint32_t info;
    } const cases[] = {
        {"no password", [](CIMconnection& c) { c.m_Passwd.clear(); }, true, 5000,
         CIM_INFO_AUTH_FAILED},
        {"no user", [](CIMconnection& c) { c.m_User.clear(); }, true, 5000, CIM_INFO_AUTH_FAILED},
        {"no port", [](CIMconnection& c) { c.m_Port.clear(); }, true, 5000, CIM_INFO_AUTH_FAILED},
        {"credentials over plain http", [](CIMconnection&) {}, false, CIM_FAILED, 0},
        {"no local address", [](CIMconnection& c) { c.m_LocalIP.clear(); }, true, 5004, 0},
        {"no server address", [](CIMconnection& c) { c.m_ServerIP.clear(); }, true, 5003, 0},
        {"another scheme", [](CIMconnection& c) { c.m_Protocol = "ftp"; }, true, 1, 0},
    };
    for (const auto& c : cases) {
        CIMsettings settings;
        settings.m_AllowPlainHttpCredentials = c.allowPlainHttp;
        CIMsettings::Set(settings);
        CIMcontainer cim;
        Configure(cim.m_Connection, m_Server->Port());
        c.change(cim.m_Connection);
        BuildRequest(cim);
        EXPECT_EQ(Send(cim), c.status) << c.what;
        EXPECT_EQ(cim.m_Connection.m_Info, c.info) << c.what;
    }
    BuildRequest(m_Cim);
    EXPECT_EQ(m_Cim.m_Connection.sendRequest_recvResponse("EnumerateInstanceNames",
                                                          "root/cimv2\r\nX-Injected: 1"),
              CIM_FAILED);
    EXPECT_EQ(RequestCount(), 0u);

    // Without the address check the addresses are not needed.
    CIMsettings settings;
    settings.m_AllowPlainHttpCredentials = true;
    CIMsettings::Set(settings);
    CIMcontainer cim;
    Configure(cim.m_Connection, m_Server->Port());
    cim.m_Connection.m_LocalIP.clear();
    cim.m_Connection.m_ServerIP.clear();
    cim.m_Connection.m_NoIPCheck = true;
    BuildRequest(cim);
    EXPECT_EQ(Send(cim), 0);
}

TEST_F(CimClientTest, VerboseOutputGoesToTheTraceWithoutTheCredentials) {
    TlxTests::OpenTrace trace("vxwbem=16\n");
    TlxTests::RingLines lines;
    do_cim_debug = 1;
    BuildRequest(m_Cim);
    const int status = Send(m_Cim);
    do_cim_debug = 0;
    EXPECT_EQ(status, 0);
    const std::string all = lines.All();
    EXPECT_NE(all.find("CIMMethod: EnumerateInstanceNames"), std::string::npos) << all;
    EXPECT_NE(all.find("Authorization: (hidden)"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_EQ(all.find("cm9vdDpzZWNyZXQ="), std::string::npos); // root:secret in base64
}

TEST_F(CimClientTest, ACopySharesOnlyTheCounterAndTheLock) {
    BuildRequest(m_Cim);
    ASSERT_EQ(Send(m_Cim), 0);
    CIMconnection copy(m_Cim.m_Connection);
    EXPECT_EQ(copy.m_ErrCnt, m_Cim.m_Connection.m_ErrCnt);
    EXPECT_EQ(copy.m_SharedLock, m_Cim.m_Connection.m_SharedLock);
    EXPECT_NE(copy.m_Curl, nullptr);
    EXPECT_NE(copy.m_Curl, m_Cim.m_Connection.m_Curl);
    EXPECT_EQ(copy.m_Response, m_Cim.m_Connection.m_Response);
    EXPECT_EQ(copy.m_MessageID, 1001);
    EXPECT_EQ(copy.m_CreationTime, m_Cim.m_Connection.m_CreationTime);
    copy.m_Request = m_Cim.m_Connection.m_Request;
    EXPECT_EQ(copy.sendRequest_recvResponse("EnumerateInstanceNames", "root/cimv2"), 0);
    // The original's answer is its own.
    EXPECT_NE(m_Cim.m_Connection.m_ResponseTree.findelement(E_INSTANCENAME, 0), nullptr);
    copy.releaseCurlHandle();
    EXPECT_EQ(copy.m_Curl, nullptr);
    EXPECT_EQ(copy.m_Request, "");
    BuildRequest(m_Cim);
    EXPECT_EQ(Send(m_Cim), 0);
}

// ---- TLS
// -----------------------------------------------------------------------------------------

TEST(CimConnectionTls, TheServersCertificateAndNameAreChecked) {
    VxTest::CTestCertificates certificates;
    struct {
        const char* certificate;
        int32_t verify;
        int status;
    } const cases[] = {
        {VxTest::CTestCertificates::TRUSTED, 1, 0},
        {VxTest::CTestCertificates::UNTRUSTED, 1, 60},
        {VxTest::CTestCertificates::MISNAMED, 1, 60},
        {VxTest::CTestCertificates::UNTRUSTED, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.verify ? " checked" : " unchecked"));
        CimTest::CServerOptions options;
        options.m_Certificate = certificates.Certificate(c.certificate);
        options.m_Key = certificates.Key(c.certificate);
        CimTest::CFakeCimServer server(options);
        ASSERT_TRUE(server.Running());
        CIMcontainer cim;
        Configure(cim.m_Connection, server.Port(), "https");
        cim.m_Connection.m_CACertFile = certificates.CaFile();
        cim.m_Connection.m_VerifyPeer = c.verify;
        BuildRequest(cim);
        EXPECT_EQ(Send(cim), c.status);
        EXPECT_EQ(server.Requests().size(), c.status == 0 ? 1u : 0u);
    }
}

// ---- The progress check
// ----------------------------------------------------------------------------

TEST(CimProgress, MeasuresTheTimeOutFromItsFirstCall) {
    CIMprogress progress;
    progress.m_TimeOut = 5;
    progress.m_Host = "esx1";
    EXPECT_EQ(checkProgress(&progress, 0, 0, 0, 0), 0);
    EXPECT_EQ(progress.m_FixUps, 1u);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(progress.m_Start, now - 1);
    EXPECT_EQ(checkProgress(&progress, 100, 10, 0, 0), 0);
    // A finished download always goes on.
    progress.m_Start -= 60;
    EXPECT_EQ(checkProgress(&progress, 100, 100, 0, 0), 0);
    EXPECT_EQ(checkProgress(&progress, 100, 10, 0, 0), 1);
}

TEST(CimProgress, EachByteStartsTheTimeOutAgain) {
    CIMprogress progress;
    progress.m_TimeOut = 5;
    EXPECT_EQ(checkProgress(&progress, 0, 0, 0, 0), 0);
    // Bytes received or sent since the last check: the time-out runs from now.
    const struct {
        double received;
        double sent;
        int result;
    } steps[] = {{0, 100, 0}, {10, 100, 0}, {10, 100, 1}};
    for (const auto& step : steps) {
        progress.m_Start -= 60;
        progress.m_Last -= 1;
        EXPECT_EQ(checkProgress(&progress, 1000, step.received, 100, step.sent), step.result)
            << step.received << " " << step.sent;
    }
}

TEST(CimProgress, ToleratesAClockThatJumpsBackFiveTimes) {
    CIMprogress progress;
    progress.m_TimeOut = 5;
    EXPECT_EQ(checkProgress(&progress, 0, 0, 0, 0), 0);
    for (int jump = 1; jump <= 5; ++jump) {
        progress.m_Last += 1000; // the clock now reads earlier than at the last call
        EXPECT_EQ(checkProgress(&progress, 0, 0, 0, 0), jump < 5 ? 0 : 1) << jump;
    }
}

// ---- Host names
// ------------------------------------------------------------------------------------

TEST(CimConnectionHost, TheFirstAddressThatIsNoLoopbackIsTaken) {
    struct {
        const char* host;
        const char* address;
        int status;
    } const cases[] = {
        {"", "", 5003},
        {"127.0.0.1", "", 5003},
        {"::1", "", 5003},
        {"127.0.0.2", "127.0.0.2", 0},
        {"fe80::1", "fe80:0:0:0:0:0:0:1", 0},
    };
    for (const auto& c : cases) {
        CIMconnection connection;
        std::string address = "old";
        std::string name = "old";
        connection.setIPAddress(c.host, address, &name);
        if (*c.host == 0) {
            EXPECT_EQ(name, "");
        }
        EXPECT_EQ(address, c.address) << c.host;
        EXPECT_EQ(connection.m_ErrCode, c.status) << c.host;
    }
}

} // namespace
} // namespace WbemTests
