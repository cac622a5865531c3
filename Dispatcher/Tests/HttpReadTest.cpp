// HTTP over loopback. Reading: the request line and the headers the service uses, however the bytes
// arrive; parameters of the query and of the body; and the bounds that hostile clients meet (long
// lines, endless headers, oversized bodies, clients that stop sending). Answering: the status line
// and header block, HEAD, the declared length as a bound, files, and header values that request
// data cannot break out of.
#include "DispatcherFixture.h"
#include "DpHttpReq.h"
#include "DpModule.h"
#include "RaisedCode.h"
#include "TempFolder.h"

#include "TlxExceptions.h"
#include "TlxSocket.h"

#include <gtest/gtest.h>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DpTests {
namespace {

using DP::CHttpReq;
using DP::CHttpSocket;

using TlxTests::RaisedCode;

// A loopback connection: the server side as the connection thread holds it, the client raw.
class HttpReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        socklen_t length = sizeof(address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(m_Client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        int on = 1;
        ::setsockopt(m_Client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        int accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ASSERT_GE(accepted, 0);
        m_Server.Attach(accepted);
        m_Server.SetTimeout(5000);
    }

    void TearDown() override {
        if (m_Client >= 0)
            ::close(m_Client);
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(m_Client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    TLX::Sockets::CSocket m_Server;
    CHttpSocket m_Reader{m_Server, 1};
    CHttpReq m_Request{&m_Reader};
    int m_Client = -1;
};

const std::string kRequest = "get /a%20b/c?x=1&lang=de&server=s1&ticket=T-1 http/1.1\r\n"
                             "Host: example:3173\r\n"
                             "USER-AGENT: probe/1.0\r\n"
                             "Accept-Language: de-DE\r\n"
                             "Connection: keep-alive\r\n"
                             "Cookie: a=1; KOVA=ABC123; b=2\r\n"
                             "If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
                             "X-Other: ignored\r\n"
                             "\r\n";

void ExpectParsed(const CHttpReq& r) {
    EXPECT_STREQ(r.m_RequestURI.C_Str(), "/a b/c");
    EXPECT_STREQ(r.m_Parameter.C_Str(), "x=1&lang=de&server=s1&ticket=T-1");
    EXPECT_STREQ(r.m_HttpVersion.C_Str(), "HTTP/1.1");
    EXPECT_STREQ(r.m_Host.C_Str(), "example:3173");
    EXPECT_STREQ(r.m_UserAgent.C_Str(), "probe/1.0");
    EXPECT_STREQ(r.m_AcceptLanguage.C_Str(), "de-DE");
    EXPECT_STREQ(r.m_Cookie.C_Str(), "ABC123");
    EXPECT_STREQ(r.m_Language.C_Str(), "de");
    EXPECT_STREQ(r.m_Server.C_Str(), "s1");
    EXPECT_STREQ(r.m_Ticket.C_Str(), "T-1");
    EXPECT_STREQ(r.m_IfModifiedSince.C_Str(), "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(r.m_bKeepAlive, 1u);
    EXPECT_EQ(r.m_bPostData, 0u);
}

TEST_F(HttpReadTest, ReadsTheRequestLineAndTheHeadersItUses) {
    Send(kRequest);
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    ExpectParsed(m_Request);
}

TEST_F(HttpReadTest, ReadsAHeadSplitAtEveryBytePositionTheSame) {
    for (size_t split = 1; split < kRequest.size(); split += 7) {
        SCOPED_TRACE(split);
        // The first piece is sent before the thread starts, so the rest cannot overtake it.
        Send(kRequest.substr(0, split));
        std::thread rest([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            Send(kRequest.substr(split));
        });
        unsigned result = 0;
        EXPECT_EQ(RaisedCode([&] { result = m_Request.ReadHeader(3); }), 0u);
        rest.join();
        EXPECT_EQ(result, 1u);
        ExpectParsed(m_Request);
    }
}

TEST_F(HttpReadTest, RequestsOfAKeepAliveConnectionFollowEachOther) {
    Send("POST /p HTTP/1.0\r\nContent-Length: 3\r\n\r\nq=1GET /next HTTP/2\r\n\r\n");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_EQ(m_Request.m_bPostData, 1u);
    TLX::Strings::TString<32> value;
    EXPECT_EQ(m_Request.GetQueryParam("q", value), 1u);
    EXPECT_STREQ(value.C_Str(), "1");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_STREQ(m_Request.m_RequestURI.C_Str(), "/next");
    EXPECT_STREQ(m_Request.m_HttpVersion.C_Str(), "HTTP/2");
    EXPECT_EQ(m_Request.m_uContentLength, 0u);
    EXPECT_EQ(m_Request.m_bKeepAlive, 0u);
}

TEST_F(HttpReadTest, UnsupportedMethodIsAnswerOfItsOwnAndLeavesTheHeadersUnread) {
    Send("PROPFIND /api/v1/x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(m_Request.ReadHeader(3), CHttpReq::URET_BadHeader);
    // Its answer is the REST interface's error body: the target is the REST interface's.
    EXPECT_TRUE(m_Request.m_bRestTarget);
    std::string line;
    m_Reader.ReadLn(line, 3);
    EXPECT_EQ(line, "Host: h");
}

TEST_F(HttpReadTest, OptionsIsReadWithItsBodyForTheRestInterface) {
    Send("OPTIONS /API/V1?x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_TRUE(m_Request.m_bOptions);
    EXPECT_TRUE(m_Request.m_bRestTarget);
    EXPECT_EQ(m_Request.m_bPostData, 1u);
    EXPECT_EQ(m_Request.m_uContentLength, 2u);
    // The next head starts afresh.
    char body[2];
    EXPECT_EQ(m_Request.ReadData(body, 2), 1u);
    Send("GET /api/v1x HTTP/1.1\r\n\r\n");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_FALSE(m_Request.m_bOptions);
    EXPECT_FALSE(m_Request.m_bRestTarget);
}

struct REFUSED_HEAD {
    const char* Name;
    std::string Head;
    unsigned Code;
    // The status that answers the head.
    unsigned Status;
};

class RefusedHeadTest : public HttpReadTest, public ::testing::WithParamInterface<REFUSED_HEAD> {};

TEST_P(RefusedHeadTest, RaisesAndNamesTheStatusThatAnswersIt) {
    Send(GetParam().Head);
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), GetParam().Code);
    EXPECT_EQ(m_Request.Refusal(), GetParam().Status);
}

std::string ManyHeaders() {
    std::string head = "GET / HTTP/1.1\r\n";
    for (unsigned i = 0; i <= CHttpReq::MAX_HEADER_LINES; ++i)
        head += "X-" + std::to_string(i) + ": v\r\n";
    return head + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Heads, RefusedHeadTest,
    ::testing::Values(
        REFUSED_HEAD{"UnknownVersion", "GET / HTTP/1.2\r\n\r\n", DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"NoTarget", "GET\r\n\r\n", DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"HugeRequestLine",
                     "GET /" + std::string(CHttpSocket::MAX_LINE_LENGTH, 'a') + " HTTP/1.1\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 414},
        REFUSED_HEAD{"HugeHeaderLine",
                     "GET / HTTP/1.1\r\nX: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 431},
        REFUSED_HEAD{"EndlessHeaders", ManyHeaders(), DP::DP_ERR_HTTP_HEADER, 431},
        REFUSED_HEAD{"BodyAboveTheLimit", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
                     DP::DP_ERR_POST_TOO_LARGE, 413},
        // A NUL would cut the path short: a.txt would be served for a.txt%00.html.
        REFUSED_HEAD{"EscapedNulInThePath", "GET /a.txt%00.html HTTP/1.1\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"RawNulInThePath", std::string("GET /a.txt\0.html HTTP/1.1\r\n\r\n", 29),
                     DP::DP_ERR_HTTP_HEADER, 400},
        // Heads that a reader in front of this one could take for another request than this
        // reader does.
        REFUSED_HEAD{"TwoDifferentLengths",
                     "POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 44\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"ChunkedBody",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"LengthAndChunkedBody",
                     "POST / HTTP/1.1\r\nContent-Length: 5\r\ntransfer-encoding: identity\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"BlankBeforeTheColon", "POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400},
        REFUSED_HEAD{"ContinuedLine", "POST / HTTP/1.1\r\nX-A: 1\r\n Content-Length: 5\r\n\r\n",
                     DP::DP_ERR_HTTP_HEADER, 400}),
    [](const ::testing::TestParamInfo<REFUSED_HEAD>& tested) { return tested.param.Name; });

TEST_F(HttpReadTest, SameLengthTwiceOrAfterATabIsOneLength) {
    Send("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length:\t3\r\n\r\nq=1");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_EQ(m_Request.m_uContentLength, 3u);
    EXPECT_EQ(m_Request.Refusal(), 0u);
}

TEST_F(HttpReadTest, ReadHeadAfterARefusedOneHasNoRefusal) {
    Send("GET / HTTP/9\r\n");
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), DP::DP_ERR_HTTP_HEADER);
    EXPECT_EQ(m_Request.Refusal(), 400u);
    Send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_EQ(m_Request.Refusal(), 0u);
}

TEST_F(HttpReadTest, BodyThatArrivesAfterItsHeadIsWaitedFor) {
    // As many clients send it: the head in one write, the body in others a little later.
    std::string body = "v=" + std::string(100 * 1024, 'b');
    Send("POST /p HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Send(body.substr(0, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Send(body.substr(1000));
    });
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    TLX::Strings::CStringVar value;
    unsigned result = 0;
    EXPECT_EQ(RaisedCode([&] { result = m_Request.GetQueryParam("v", value); }), 0u);
    late.join();
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(value.Length(), 100u * 1024);
}

TEST_F(HttpReadTest, BodyThatNeverArrivesEndsWithinTheTimeOut) {
    m_Server.SetTimeout(300);
    Send("PUT /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    char data[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadData(data, 4); }), TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HttpReadTest, BodyLengthUpToTheLimitIsTakenAndANegativeOneIsRefused) {
    Send("POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n"
         "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_EQ(m_Request.m_uContentLength, 1048576u);
    // The second head follows directly: the first body never came.
    m_Request.m_uContentLength = 0;
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), DP::DP_ERR_HTTP_HEADER);
    EXPECT_EQ(m_Request.Refusal(), 400u);
}

TEST_F(HttpReadTest, ClientThatStopsSendingIsDroppedAfterTheTimeOut) {
    m_Server.SetTimeout(300);
    Send("GET / HTTP/1.1\r\nHost: h");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HttpReadTest, ClientThatTricklesIsBoundByOneTimeOutForTheWholeHead) {
    m_Server.SetTimeout(400);
    std::thread trickle([&] {
        for (char c : std::string("GET / HTTP/1.1\r\nX-Slow: abcdefghijklmnopqrstuvwxyz")) {
            if (::send(m_Client, &c, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ::shutdown(m_Client, SHUT_RDWR);
    trickle.join();
}

TEST_F(HttpReadTest, ClientThatClosesEndsTheConnection) {
    Send("GET / HTTP/1.1\r\n");
    ::shutdown(m_Client, SHUT_WR);
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
}

TEST_F(HttpReadTest, DecodesPlusAndPercentEscapesAndKeepsABrokenEscape) {
    TLX::Strings::TString<32> text;
    text = "a+b%41%zz%4";
    EXPECT_STREQ(m_Request.DecodeURL(text), "a bA%zz%4");
}

TEST_F(HttpReadTest, FindsParametersByTheirWholeNameAndKeepsBodyParametersApart) {
    Send("POST /x?name=1&xname=2&n=5 HTTP/1.1\r\nContent-Length: 9\r\n\r\nb=2&c=%41");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    TLX::Strings::TString<32> value;
    unsigned number = 0;
    EXPECT_EQ(m_Request.GetQueryParam("xname", value), 1u);
    EXPECT_STREQ(value.C_Str(), "2");
    EXPECT_EQ(m_Request.GetQueryParam("name", value), 1u);
    EXPECT_STREQ(value.C_Str(), "1");
    // The query's last value does not run on into the body.
    EXPECT_EQ(m_Request.GetQueryParam("n", number), 1u);
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(m_Request.GetQueryParam("n", value), 1u);
    EXPECT_STREQ(value.C_Str(), "5");
    EXPECT_EQ(m_Request.GetQueryParam("c", value), 1u);
    EXPECT_STREQ(value.C_Str(), "A");
    EXPECT_EQ(m_Request.GetQueryParam("missing", value, "dflt"), 129u);
    EXPECT_STREQ(value.C_Str(), "dflt");
    EXPECT_EQ(RaisedCode([&] { m_Request.GetQueryParam("missing", value); }),
              DP::DP_ERR_PARAMETER_MISSING);
    EXPECT_EQ(m_Request.m_uContentLength, 0u);
}

TEST_F(HttpReadTest, ReadDataTakesTheBodyAndNoMore) {
    Send("PUT /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd");
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    char data[5] = {};
    EXPECT_EQ(m_Request.ReadData(data, 3), 1u);
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadData(data, 2); }), DP::DP_ERR_READ_BEYOND_DATA);
}

class HttpAnswerTest : public HttpReadTest {
protected:
    void SetUp() override {
        HttpReadTest::SetUp();
        timeval limit{0, 300000};
        ::setsockopt(m_Client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }

    void Request(const std::string& head) {
        Send(head);
        ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    }

    // Everything the client received until the connection stayed quiet.
    std::string Received() {
        std::string bytes;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(m_Client, buffer, sizeof(buffer), 0)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    static std::string Header(const std::string& answer, const std::string& name) {
        size_t at = answer.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "(none)";
        at += name.size() + 4;
        return answer.substr(at, answer.find("\r\n", at) - at);
    }
};

struct ANSWER_CASE {
    const char* Name;
    const char* Connection;
    const char* Cookie;
    unsigned Cache;
    std::vector<std::string> Lines;
};

class AnswerHeaderTest : public HttpAnswerTest,
                         public ::testing::WithParamInterface<ANSWER_CASE> {};

TEST_P(AnswerHeaderTest, CarriesTheLinesOfTheRequestAndTheCacheTime) {
    const ANSWER_CASE& c = GetParam();
    Request(std::string("GET /a/x HTTP/1.1\r\nConnection: ") + c.Connection + "\r\n\r\n");
    m_Request.m_Cookie = c.Cookie;
    m_Request.m_CookiePath = "/a/";
    ASSERT_EQ(m_Request.SendResponse("hello", 5, 200, "text/plain", c.Cache), 1u);
    std::string answer = Received();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    for (const std::string& line : c.Lines)
        EXPECT_NE(answer.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << answer;
    EXPECT_EQ(Header(answer, "Content-Length"), "5");
    EXPECT_EQ(Header(answer, "Content-Type"), "text/plain");
    EXPECT_EQ(answer.substr(answer.size() - 9), "\r\n\r\nhello");
    int64_t date = m_Request.m_tResponse;
    EXPECT_EQ(Header(answer, "Date"), CHttpReq::TimeText(date));
    EXPECT_EQ(Header(answer, "Expires"), CHttpReq::TimeText(date + c.Cache));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerHeaderTest,
    ::testing::Values(ANSWER_CASE{"KeepAliveCookieCached",
                                  "keep-alive",
                                  "ABC",
                                  3600,
                                  {"Set-Cookie: KOVA=ABC; Path=/a/; HttpOnly; SameSite=Strict",
                                   "Cache-Control: public", "Pragma: public",
                                   "Connection: Keep-Alive", "Keep-Alive: timeout=30,max=999"}},
                      ANSWER_CASE{"CloseDeletedCookieUncached",
                                  "close",
                                  "-",
                                  0,
                                  {"Set-Cookie: KOVA=; Path=/a/; HttpOnly; SameSite=Strict",
                                   "Cache-Control: no-store", "Pragma: no-cache",
                                   "Connection: Close"}}),
    [](const ::testing::TestParamInfo<ANSWER_CASE>& tested) { return tested.param.Name; });

struct KEEP_ALIVE_CASE {
    const char* Name;
    const char* Head;
    uint32_t KeepAlive;
};

class KeepAliveTest : public HttpAnswerTest,
                      public ::testing::WithParamInterface<KEEP_ALIVE_CASE> {};

TEST_P(KeepAliveTest, Http11KeepsTheConnectionUnlessTheClientClosesIt) {
    Request(GetParam().Head);
    EXPECT_EQ(m_Request.m_bKeepAlive, GetParam().KeepAlive);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, KeepAliveTest,
    ::testing::Values(
        KEEP_ALIVE_CASE{"Http11", "GET / HTTP/1.1\r\n\r\n", 1},
        KEEP_ALIVE_CASE{"Http11Close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 0},
        KEEP_ALIVE_CASE{"Http11KeepAlive", "GET / HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", 1},
        KEEP_ALIVE_CASE{"Http11OtherOption", "GET / HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", 1},
        KEEP_ALIVE_CASE{"Http10", "GET / HTTP/1.0\r\n\r\n", 0},
        KEEP_ALIVE_CASE{"Http10KeepAlive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1}),
    [](const ::testing::TestParamInfo<KEEP_ALIVE_CASE>& tested) { return tested.param.Name; });

struct STATUS_CASE {
    unsigned Status;
    const char* Line;
};

class StatusLineTest : public HttpAnswerTest, public ::testing::WithParamInterface<STATUS_CASE> {};

TEST_P(StatusLineTest, CarriesTheStandardReasonPhrase) {
    Request("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(m_Request.SendResponse("", 0, GetParam().Status, "text/html", 0), 1u);
    std::string answer = Received();
    EXPECT_EQ(answer.rfind(std::string(GetParam().Line) + "\r\n", 0), 0u) << answer;
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusLineTest,
                         ::testing::Values(STATUS_CASE{200, "HTTP/1.1 200 OK"},
                                           STATUS_CASE{304, "HTTP/1.1 304 Not Modified"},
                                           STATUS_CASE{403, "HTTP/1.1 403 Forbidden"},
                                           STATUS_CASE{503, "HTTP/1.1 503 Service Unavailable"},
                                           // A code without a standard phrase keeps the blank.
                                           STATUS_CASE{299, "HTTP/1.1 299 "}),
                         [](const ::testing::TestParamInfo<STATUS_CASE>& tested) {
                             return "Status" + std::to_string(tested.param.Status);
                         });

TEST_F(HttpAnswerTest, AnswerToHeadDeclaresTheBodyButCarriesNone) {
    Request("HEAD / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(m_Request.SendResponse("hello", 5, 200, "text/plain", 0), 1u);
    std::string answer = Received();
    EXPECT_EQ(Header(answer, "Content-Length"), "5");
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
}

TEST_F(HttpAnswerTest, DataBeyondTheDeclaredLengthRaisesAndIsNotSent) {
    Request("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(m_Request.SendResponseHeader(3, 200, "text/plain", 0), 1u);
    EXPECT_EQ(m_Request.SendData("ab", 2), 1u);
    EXPECT_EQ(RaisedCode([&] { m_Request.SendData("cd", 2); }), 0x21010016u);
    std::string answer = Received();
    EXPECT_EQ(answer.substr(answer.size() - 2), "ab");
}

TEST_F(HttpAnswerTest, RequestDataCannotAddHeaderLines) {
    // An encoded line end in the path decodes into the request's fields.
    Request("GET /x%0D%0AX-Evil:%201 HTTP/1.1\r\nHost: h\r\n\r\n");
    m_Request.m_Cookie = "c\rX-Evil: 2";
    m_Request.m_CookiePath = "/";
    ASSERT_EQ(m_Request.BadRequest(), 1u);
    std::string target = std::string("https://h") + m_Request.m_RequestURI.C_Str();
    ASSERT_EQ(m_Request.SendRedirectHeader(target.c_str()), 1u);
    std::string answers = Received();
    EXPECT_EQ(answers.find("\r\nX-Evil"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\nLocation: https://h/xX-Evil: 1\r\n"), std::string::npos) << answers;
}

TEST(HttpContentType, FollowsTheExtensionWithItsCase) {
    EXPECT_STREQ(CHttpReq::ContentType("/web/index.html"), "text/html");
    EXPECT_STREQ(CHttpReq::ContentType("/web/a.b/README"), "application/octet-stream");
    EXPECT_STREQ(CHttpReq::ContentType("README"), "text/plain");
    EXPECT_STREQ(CHttpReq::ContentType("photo.jpg"), "image/jpeg");
    EXPECT_STREQ(CHttpReq::ContentType("photo.JPG"), "application/octet-stream");
    EXPECT_STREQ(CHttpReq::ContentType("clip.qt"), "video/quicktime");
}

TEST(HttpTimeText, IsTheUtcTimeWithEnglishNames) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
        {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {253402300800, "Sat, 01 Jan 10000 00:00:00 GMT"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(CHttpReq::TimeText(time), text) << time;
}

TEST(HttpTimeText, AgreesWithTheCLibraryOverFourCenturiesAndBeforeTheEpoch) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A step that is no whole number of days or hours walks every field through its values.
    for (int64_t time = -2208988800; time < 10413792000; time += 86400 * 13 + 3607) {
        const auto t = static_cast<std::time_t>(time);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        char text[48];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                      tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        ASSERT_EQ(CHttpReq::TimeText(time), text) << time;
    }
}

class HttpFileTest : public HttpAnswerTest {
protected:
    void SetUp() override {
        HttpAnswerTest::SetUp();
        m_Temp.emplace("vxhttp");
        m_Folder = m_Temp->Path().string();
        boost::filesystem::create_directories(m_Folder / "sub");
        Request("GET / HTTP/1.1\r\n\r\n");
    }
    void TearDown() override {
        m_Temp.reset();
        HttpAnswerTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = (m_Folder / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::optional<VxTest::TempFolder> m_Temp;
    boost::filesystem::path m_Folder;
};

TEST_F(HttpFileTest, SendsAFileOfMorePiecesIntactWithTheTypeOfItsName) {
    std::string content(CHttpReq::FILE_PIECE + 1, 'x');
    content[0] = 'a';
    content.back() = 'z';
    std::string path = Write("big.svg", content);
    ASSERT_EQ(m_Request.SendResponseFile(path.c_str(), "", 60), 1u);
    std::string answer = Received();
    EXPECT_EQ(Header(answer, "Content-Type"), "image/svg+xml");
    EXPECT_EQ(Header(answer, "Content-Length"), std::to_string(content.size()));
    ASSERT_GE(answer.size(), content.size());
    EXPECT_EQ(answer.substr(answer.size() - content.size()), content);
}

TEST_F(HttpFileTest, NamesThatCannotBeServedGetAnEmpty404) {
    Write("ok.txt", "text");
    // A pipe would hold the thread that opens it until a writer comes.
    ASSERT_EQ(::mkfifo((m_Folder / "pipe").c_str(), 0600), 0);
    for (const std::string& name : {(m_Folder / "sub" / ".." / "ok.txt").string(),
                                    (m_Folder / "a..b").string(), (m_Folder / "missing").string(),
                                    (m_Folder / "sub").string(), (m_Folder / "pipe").string()}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_Request.SendResponseFile(name.c_str(), "", 0), 1u);
        std::string answer = Received();
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
        EXPECT_EQ(Header(answer, "Content-Length"), "0");
    }
}

// A context of the test's own: a request that is given one needs no dispatcher.
class CTestContext : public DP::CHttpContext {
public:
    const DP::Settings::DISPATCHER_SETTINGS& HttpSettings() const override { return m_Settings; }
    std::string WebFolder() const override { return m_Folder; }
    std::string FullName() const override { return "server.example"; }
    bool HasWebSession(const std::string&) override { return false; }

    DP::Settings::DISPATCHER_SETTINGS m_Settings;
    std::string m_Folder;
};

TEST_F(HttpFileTest, ARequestWithAContextOfItsOwnServesThatContextsWebFolder) {
    Write("page.html", "<p>own</p>");
    CTestContext context;
    context.m_Folder = m_Folder.string();
    CHttpReq request(&m_Reader, &context);
    Send("GET /page.html HTTP/1.1\r\nHost: elsewhere:1\r\n\r\n");
    ASSERT_EQ(request.ReadHeader(3), 1u);
    ASSERT_EQ(request.SendRequestedFile(), 1u);
    std::string answer = Received();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 10), "<p>own</p>");
}

class WebFolderTest : public HttpFileTest {
protected:
    void SetUp() override {
        HttpFileTest::SetUp();
        m_Context.m_Folder = (m_Folder / "web").string();
        boost::filesystem::create_directories(m_Folder / "web" / "sub");
    }
    // The answer to a GET of path, asked on this thread.
    std::string Get(const std::string& path) {
        CHttpReq request(&m_Reader, &m_Context);
        Send("GET " + path + " HTTP/1.1\r\n\r\n");
        if (request.ReadHeader(3) != 1u)
            return "no head";
        if (request.SendRequestedFile() != 1u)
            return "not sent";
        return Answer();
    }
    // One answer: its head and as many bytes as it declares, without waiting for quiet.
    std::string Answer() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const size_t end = bytes.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string length = Header(bytes.substr(0, end + 2), "Content-Length");
                if (length != "(none)" && bytes.size() >= end + 4 + std::stoul(length))
                    return bytes;
            }
            const ssize_t n = ::recv(m_Client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return bytes;
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    CTestContext m_Context;
};

TEST_F(WebFolderTest, AFileIsServedWhereverItsLinksLeadWithinTheFolderAndNowhereElse) {
    const boost::filesystem::path web = m_Folder / "web";
    Write("web/page.html", "<p>in</p>");
    Write("secret.txt", "outside");
    boost::filesystem::create_symlink("../page.html", web / "sub" / "back.html");
    boost::filesystem::create_symlink(web / "page.html", web / "whole.html");
    boost::filesystem::create_symlink(m_Folder / "secret.txt", web / "out.txt");
    boost::filesystem::create_symlink("../secret.txt", web / "near.txt");
    boost::filesystem::create_symlink(m_Folder, web / "up");
    const struct {
        const char* path;
        bool served;
    } cases[] = {{"/page.html", true},         {"//page.html", true}, {"/sub/back.html", true},
                 {"/whole.html", true},        {"/out.txt", false},   {"/near.txt", false},
                 {"/up/secret.txt", false},    {"/missing", false},   {"/sub", false},
                 {"/sub/../page.html", false}, {"/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string answer = Get(c.path);
        if (c.served) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            EXPECT_EQ(answer.substr(answer.size() - 9), "<p>in</p>");
        } else {
            EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
            EXPECT_EQ(answer.find("outside"), std::string::npos) << answer;
        }
    }
}

TEST_F(WebFolderTest, AFolderPutInThePlaceOfTheWebFolderIsServedFromTheNextRequestOn) {
    const boost::filesystem::path web = m_Folder / "web";
    Write("web/page.html", "old");
    EXPECT_EQ(Get("/page.html").substr(0, 15), "HTTP/1.1 200 OK");
    // Moved away, and a new folder made in its place: the old one still holds its files.
    boost::filesystem::rename(web, m_Folder / "old");
    boost::filesystem::create_directories(web);
    Write("web/page.html", "new");
    std::string answer = Get("/page.html");
    EXPECT_EQ(answer.substr(answer.size() - 3), "new") << answer;
    // The folder's name made a link to another folder.
    boost::filesystem::remove_all(web);
    boost::filesystem::create_directories(m_Folder / "other");
    Write("other/page.html", "other");
    boost::filesystem::create_symlink(m_Folder / "other", web);
    answer = Get("/page.html");
    EXPECT_EQ(answer.substr(answer.size() - 5), "other") << answer;
    // And no folder at all.
    boost::filesystem::remove(web);
    EXPECT_EQ(Get("/page.html").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST_F(HttpReadTest, ARequestWithAContextOfItsOwnRelaysByThatContextsPolicy) {
    CTestContext context;
    context.m_Settings.WorkAsProxy = 1;
    context.m_Settings.ProxyHosts = {"far.example"};
    CHttpReq request(&m_Reader, &context);
    // A name of this server is served here, without the proxy part.
    Send("GET /proxy/localhost/x HTTP/1.1\r\n\r\n");
    ASSERT_EQ(request.ReadHeader(3), 1u);
    EXPECT_STREQ(request.m_RequestURI.C_Str(), "/x");
    // Plain HTTP is never relayed to another.
    Send("GET /proxy/far.example/x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(RaisedCode([&] { request.ReadHeader(3); }), 0x21010011u);
}

} // namespace
} // namespace DpTests
