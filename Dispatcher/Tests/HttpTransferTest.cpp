// The transfer form of HTTP requests over loopback: a request read from a connection crosses a
// tagged session to a module, which reads it from its buffer and answers into it; the answer comes
// back to the connection as HTTP. Forms whose body does not fit what they declare are refused.
#include "DispatcherFixture.h"
#include "DpHttpReq.h"
#include "DpModule.h"
#include "LoopbackSupport.h"
#include "RaisedCode.h"

#include "TlxSocket.h"
#include "TlxSocketProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using DP::CDLL_HttpReq;
using DP::CDLL_HttpReqBase;
using DP::CHttpReq;
using DP::CHttpSocket;
using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocketClient;
using TLX::Sockets::CTlxSocketServer;
using TlxTests::RaisedCode;

constexpr unsigned MODULE_ID = 4711;
constexpr unsigned REQUEST_CODE = 9;

// An HTTP connection (raw client, the request object on the server side) and a tagged session
// from a forwarder to a module.
class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLoopbackListener http;
        m_Client = http.Connect();
        ASSERT_GE(m_Client, 0);
        m_Server.Attach(static_cast<uint64_t>(http.Accept()));
        m_Server.SetTimeout(5000);

        CLoopbackListener tagged;
        m_ForwarderSocket.SetTimeout(5000);
        m_ForwarderSocket.Connect(std::string("127.0.0.1"), tagged.Port());
        m_ModuleSocket.Attach(static_cast<uint64_t>(tagged.Accept()));
        m_ModuleSocket.SetTimeout(5000);
        std::thread module([&] { m_Module.Attach(m_ModuleSocket, MODULE_ID); });
        m_Forwarder.Attach(m_ForwarderSocket, MODULE_ID);
        module.join();
    }

    void TearDown() override { ::close(m_Client); }

    void Request(const std::string& bytes) {
        ASSERT_EQ(::send(m_Client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    }

    // Hands the request to the module, which serves it with serve; what the HTTP client receives.
    std::string Forward(const std::function<void(CDLL_HttpReq&)>& serve) {
        std::thread module([&] {
            EXPECT_EQ(RaisedCode([&] {
                          unsigned code = 0;
                          m_Module.WaitForRequest(code);
                          std::unique_ptr<CDLL_HttpReq> request(CDLL_HttpReqBase::Read(m_Module));
                          serve(*request);
                          m_Module.SendAck(code);
                          request->TransferResponse(m_Module);
                          m_Module.EndAck();
                      }),
                      0u);
        });
        EXPECT_EQ(RaisedCode([&] {
                      m_Forwarder.StartRequest(REQUEST_CODE);
                      m_Request.TransferRequest(m_Forwarder);
                      unsigned ack = 0;
                      m_Forwarder.WaitForAck(ack);
                      m_Request.TransferResponse(m_Forwarder);
                      m_Forwarder.EndRequest();
                  }),
                  0u);
        module.join();
        return ReceiveAll(m_Client, 300);
    }

    int m_Client = -1;
    CSocket m_Server;
    CHttpSocket m_Reader{m_Server, 1};
    CHttpReq m_Request{&m_Reader};
    // The sockets outlive the tagged sockets over them.
    CSocket m_ForwarderSocket;
    CSocket m_ModuleSocket;
    CTlxSocketClient m_Forwarder;
    CTlxSocketServer m_Module;
};

TEST_F(HttpTransferTest, RequestCrossesToAModuleAndItsAnswerComesBackAsHttp) {
    Request("POST /m/page?x=1&lang=de HTTP/1.1\r\nHost: h:3173\r\nConnection: keep-alive\r\n"
            "If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT\r\nContent-Length: 7\r\n\r\nb=2&c=3");
    m_Request.m_uUserValue = 42;
    std::string answer = Forward([](CDLL_HttpReq& r) {
        EXPECT_EQ(r.m_uUserValue, 42u);
        EXPECT_EQ(r.m_bPostData, 1u);
        EXPECT_EQ(r.m_bKeepAlive, 1u);
        EXPECT_EQ(r.m_uContentLength, 7u);
        EXPECT_STREQ(r.m_Host.C_Str(), "h:3173");
        EXPECT_STREQ(r.m_HttpVersion.C_Str(), "HTTP/1.1");
        EXPECT_STREQ(r.m_IfModifiedSince.C_Str(), "Mon, 01 Jan 2024 00:00:00 GMT");
        EXPECT_STREQ(r.m_Language.C_Str(), "de");
        EXPECT_STREQ(r.m_Parameter.C_Str(), "x=1&lang=de");
        EXPECT_STREQ(r.m_RequestURI.C_Str(), "/m/page");
        TLX::Strings::TString<32> value;
        EXPECT_EQ(r.GetQueryParam("c", value), 1u);
        EXPECT_STREQ(value.C_Str(), "3");
        EXPECT_EQ(r.GetQueryParam("x", value), 1u);
        EXPECT_STREQ(value.C_Str(), "1");
        EXPECT_EQ(r.SendResponse("answer", 6, 200, "text/plain", 0), 1u);
    });
    EXPECT_EQ(m_Request.m_uContentLength, 0u);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Length: 6\r\n"), std::string::npos) << answer;
    ASSERT_GE(answer.size(), 10u);
    EXPECT_EQ(answer.substr(answer.size() - 10), "\r\n\r\nanswer");
}

TEST_F(HttpTransferTest, BodyAndAnswerOfManyBlocksArriveWhole) {
    std::string body(3 * CHttpReq::TRANSFER_PIECE + 1000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 251);
    Request("PUT /m/blob HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body);
    std::string answer = Forward([&](CDLL_HttpReq& r) {
        std::string received(body.size(), 'x');
        EXPECT_EQ(r.ReadData(received.data(), received.size()), 1u);
        EXPECT_TRUE(received == body);
        char more = 0;
        EXPECT_EQ(RaisedCode([&] { r.ReadData(&more, 1); }), DP::DP_ERR_READ_BEYOND_DATA);
        // The answer echoes the body in two pieces.
        EXPECT_EQ(r.SendResponseHeader(received.size(), 200, "application/octet-stream", 0), 1u);
        EXPECT_EQ(r.SendData(received.data(), 1000), 1u);
        EXPECT_EQ(r.SendData(received.data() + 1000, received.size() - 1000), 1u);
    });
    ASSERT_GE(answer.size(), body.size());
    EXPECT_TRUE(answer.substr(answer.size() - body.size()) == body);
}

TEST_F(HttpTransferTest, AnswerToHeadCarriesOnlyItsHeader) {
    Request("HEAD /m/page HTTP/1.1\r\n\r\n");
    std::string answer = Forward(
        [](CDLL_HttpReq& r) { EXPECT_EQ(r.SendResponse("hello", 5, 200, "text/plain", 0), 1u); });
    EXPECT_NE(answer.find("\r\nContent-Length: 5\r\n"), std::string::npos) << answer;
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
}

struct BAD_FORM {
    const char* Name;
    uint64_t Declared;
    size_t Sent;
    unsigned Code;
};

class BadTransferFormTest : public HttpTransferTest,
                            public ::testing::WithParamInterface<BAD_FORM> {};

TEST_P(BadTransferFormTest, IsRefused) {
    const BAD_FORM& form = GetParam();
    std::thread forwarder([&] {
        RaisedCode([&] {
            m_Forwarder.StartRequest(REQUEST_CODE);
            m_Forwarder << 0u << 1u << form.Declared << 0u;
            for (const char* text : {"h", "HTTP/1.1", "", "", "", "/m"})
                m_Forwarder << text;
            std::string body(form.Sent, 'b');
            if (!body.empty())
                m_Forwarder.Write(body.data(), body.size(), 0);
            unsigned ack = 0;
            m_Forwarder.WaitForAck(ack);
        });
    });
    unsigned code = 0;
    ASSERT_EQ(m_Module.WaitForRequest(code), 1u);
    EXPECT_EQ(RaisedCode([&] { delete CDLL_HttpReqBase::Read(m_Module); }), form.Code);
    m_Module.Abort();
    forwarder.join();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BadTransferFormTest,
    ::testing::Values(BAD_FORM{"BodyAboveTheLimit", CDLL_HttpReqBase::MAX_POST_DATA_SIZE + 1, 0,
                               DP::DP_ERR_READ_BEYOND_DATA},
                      BAD_FORM{"BodyShorterThanDeclared", 10, 5, DP::DP_ERR_POST_LENGTH_MISMATCH},
                      BAD_FORM{"BodyLongerThanDeclared", 5, 10, DP::DP_ERR_POST_LENGTH_MISMATCH}),
    [](const ::testing::TestParamInfo<BAD_FORM>& tested) { return tested.param.Name; });

} // namespace
} // namespace DpTests
