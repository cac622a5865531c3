// Web sessions over plain HTTP on loopback, through the real intake: the language a session gets
// and keeps, the single-sign-on ticket that stays with its own session, the end of a session's
// identity when the client closes it, logout and session end by the module, the bound on the
// number of web sessions, and connections that a stop of the service ends.
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"
#include "TraceTestSupport.h"

#include "DpClock.h"
#include "DpEcb.h"
#include "DpScb.h"
#include "Linux/TlxWait_Linux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using Clock = std::chrono::steady_clock;

const char* const CAS_ON = "<config><authentication><cas><server>sso.example</server></cas>"
                           "</authentication></config>";
const char* const CAS_OFF = "<config/>";

class WebSessionTest : public DispatcherTest {
protected:
    void TearDown() override {
        // A module call held at the gate must not outlive the test.
        DpTest::OpenGate(MODULE_A);
        DispatcherTest::TearDown();
    }

    // Module A under "/a/" over plain HTTP, with the given authentication settings.
    void StartHttp(const char* authentication = CAS_OFF) {
        WriteSettings(Keys("A", "AllowHTTP=1"),
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 1));
        std::ofstream(m_Root / "bin" / "vxloader.xml") << authentication;
        ASSERT_EQ(Start(), 1u);
    }

    // A client connection, handed to the dispatcher as the service host does; reads on it give
    // up after 10 s.
    int Connect() {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        return client;
    }

    static void Send(int client, const std::string& text) {
        ASSERT_EQ(::send(client, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // Everything the server sends until it closes.
    static std::string ReadToClose(int client) {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        return answer;
    }

    // Reads until the text has come; whether it did.
    static bool ReadUntil(int client, const std::string& text) {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; answer.find(text) == std::string::npos &&
                        (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        return answer.find(text) != std::string::npos;
    }

    // The requests on a new connection; everything until the server closes.
    std::string Exchange(const std::string& requests) {
        int client = Connect();
        Send(client, requests);
        std::string answer = ReadToClose(client);
        ::close(client);
        return answer;
    }

    // One GET that closes its connection, with the session cookie and more header lines if given.
    std::string Get(const std::string& target, const std::string& cookie = "",
                    const std::string& more = "") {
        return Exchange(Request(target, cookie, more + "Connection: close\r\n"));
    }

    static std::string Request(const std::string& target, const std::string& cookie,
                               const std::string& more) {
        return "GET " + target + " HTTP/1.1\r\nHost: h\r\n" +
               (cookie.empty() ? "" : "Cookie: KOVA=" + cookie + "\r\n") + more + "\r\n";
    }

    // The session cookie an answer sets; empty when it sets none.
    static std::string CookieOf(const std::string& answer) {
        std::smatch match;
        if (!std::regex_search(answer, match, std::regex("\r\nSet-Cookie: KOVA=([0-9A-F]+);")))
            return "";
        return match[1].str();
    }

    static std::string Body(const std::string& answer) {
        size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? "" : answer.substr(end + 4);
    }

    CLoopbackListener m_Listener;
};

struct LANGUAGE_CASE {
    const char* Name;
    const char* Target;
    const char* Header;
    const char* Language;
};

class SessionLanguageTest : public WebSessionTest,
                            public ::testing::WithParamInterface<LANGUAGE_CASE> {};

TEST_P(SessionLanguageTest, NewSessionTakesTheRequestsLanguageAndKeepsIt) {
    StartHttp();
    std::string first = Get(GetParam().Target, "", GetParam().Header);
    const std::string expected = std::string("lng=") + GetParam().Language + " ticket=";
    EXPECT_EQ(Body(first), expected) << first;
    std::string cookie = CookieOf(first);
    ASSERT_FALSE(cookie.empty()) << first;
    // Later requests of the session bring no language of their own.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(Body(Get("/a/show", cookie)), expected) << round;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SessionLanguageTest,
    ::testing::Values(LANGUAGE_CASE{"Query", "/a/show?lang=de", "", "de"},
                      LANGUAGE_CASE{"QueryInUpperCase", "/a/show?lang=DE", "", "de"},
                      LANGUAGE_CASE{"QueryBeforeBrowser", "/a/show?lang=it",
                                    "Accept-Language: fr-FR,fr;q=0.9\r\n", "it"},
                      LANGUAGE_CASE{"Browser", "/a/show", "Accept-Language: fr-FR,fr;q=0.9\r\n",
                                    "fr"},
                      LANGUAGE_CASE{"None", "/a/show", "", "en"}),
    [](const ::testing::TestParamInfo<LANGUAGE_CASE>& tested) { return tested.param.Name; });

struct SSO_CASE {
    const char* Name;
    const char* Authentication;
    // The language of a browser's new session after another session chose "de".
    const char* BrowserLanguage;
    // The session's ticket after the client closed the session's page.
    const char* TicketAfterClose;
};

class SingleSignOnTest : public WebSessionTest, public ::testing::WithParamInterface<SSO_CASE> {};

TEST_P(SingleSignOnTest, BrowserLanguageReplacesAnotherOneOnlyWithSingleSignOn) {
    StartHttp(GetParam().Authentication);
    ASSERT_EQ(Body(Get("/a/show?lang=de")), "lng=de ticket=");
    std::string answer = Get("/a/show", "", "Accept-Language: fr-FR\r\n");
    EXPECT_EQ(Body(answer), std::string("lng=") + GetParam().BrowserLanguage + " ticket=")
        << answer;
}

TEST_P(SingleSignOnTest, ClosingTheSessionsPageEndsItsTicketOnlyWithSingleSignOn) {
    StartHttp(GetParam().Authentication);
    std::string cookie = CookieOf(Get("/a/show?ticket=T1"));
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(Body(Get("/a/CtrlClosed.sjt", cookie)), "A:/a/CtrlClosed.sjt:2");
    EXPECT_EQ(Body(Get("/a/show", cookie)),
              std::string("lng=en ticket=") + GetParam().TicketAfterClose);
}

INSTANTIATE_TEST_SUITE_P(Settings, SingleSignOnTest,
                         ::testing::Values(SSO_CASE{"CasServer", CAS_ON, "fr", ""},
                                           SSO_CASE{"NoCasServer", CAS_OFF, "de", "T1"}),
                         [](const ::testing::TestParamInfo<SSO_CASE>& tested) {
                             return tested.param.Name;
                         });

TEST_F(WebSessionTest, TicketStaysWithTheSessionThatBroughtIt) {
    StartHttp();
    std::string first = Get("/a/show?ticket=T1");
    EXPECT_EQ(Body(first), "lng=en ticket=T1");
    std::string withTicket = CookieOf(first);
    std::string other = CookieOf(Get("/a/show"));
    ASSERT_FALSE(withTicket.empty());
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(Body(Get("/a/show", withTicket)), "lng=en ticket=T1");
    EXPECT_EQ(Body(Get("/a/show", other)), "lng=en ticket=");
    // One connection for both sessions: the ticket that one session lent goes back with it.
    std::string both = Exchange(Request("/a/show", withTicket, "Connection: keep-alive\r\n") +
                                Request("/a/show", other, "Connection: close\r\n"));
    size_t second = both.find("lng=en ticket=T1HTTP/1.1 200 OK\r\n");
    ASSERT_NE(second, std::string::npos) << both;
    EXPECT_EQ(Body(both.substr(second + 16)), "lng=en ticket=") << both;
}

TEST_F(WebSessionTest, LogoutDeletesTheCookieAndTheSessionIsNotFoundAgain) {
    StartHttp();
    std::string cookie = CookieOf(Get("/a/page"));
    ASSERT_FALSE(cookie.empty());
    std::string answers = Exchange(Request("/a/logout", cookie, "Connection: keep-alive\r\n") +
                                   Request("/nothing", cookie, "Connection: close\r\n"));
    size_t second = answers.find("HTTP/1.1 404 Not Found\r\n");
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_NE(answers.find("A:/a/logout:2"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\nSet-Cookie: KOVA=; Path=/a/;", second), std::string::npos)
        << answers;
    std::string again = Get("/a/page", cookie);
    EXPECT_EQ(Body(again), "A:/a/page:1") << again;
    EXPECT_FALSE(CookieOf(again).empty());
    EXPECT_NE(CookieOf(again), cookie);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 2u);
}

TEST_F(WebSessionTest, SessionStoppedByTheModuleClosesTheConnection) {
    StartHttp();
    std::string cookie = CookieOf(Get("/a/page"));
    ASSERT_FALSE(cookie.empty());
    std::string answers = Exchange(Request("/a/stop", cookie, "Connection: keep-alive\r\n") +
                                   Request("/a/page", cookie, "Connection: keep-alive\r\n"));
    EXPECT_EQ(Body(answers), "A:/a/stop:2") << answers;
    EXPECT_EQ(DpTest::Count("A:DealRequest"), 2u);
    EXPECT_EQ(Body(Get("/a/page", cookie)), "A:/a/page:1");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 2u);
}

// A module whose end of a session raises (the terminal's, whose wait there the stop of the service
// interrupts) leaves every deletion of a session record to the dispatcher, which traces the error
// and goes on: where a new web session makes room, where the idle check deletes a session that
// logged out, and at the dispatcher's end. The error left the record's destructor and ended the
// service ("terminate called after throwing an instance of 'unsigned int'").
TEST_F(WebSessionTest, AModuleWhoseEndOfASessionRaisesNeverEndsTheService) {
    DpTest::BEHAVIOUR raising;
    raising.bDeleteRaises = true;
    DpTest::SetBehaviour(MODULE_A, raising);
    StartHttp();
    m_pDispatcher->m_WebScb.m_uMaxWebSessions = 2;
    const struct {
        const char* name;
        std::function<void()> deletes;
    } ends[] = {
        {"a new web session makes room",
         [&] {
             for (int i = 0; i < 3; ++i)
                 EXPECT_FALSE(CookieOf(Get("/a/page")).empty()) << i;
         }},
        {"the idle check deletes a session that logged out",
         [&] {
             const std::string cookie = CookieOf(Get("/a/page"));
             EXPECT_EQ(Body(Get("/a/logout", cookie)), "A:/a/logout:2");
             const size_t deleted = DpTest::Count("A:DeleteSession");
             EXPECT_TRUE(PollUntil([&] { return DpTest::Count("A:DeleteSession") > deleted; }));
         }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const size_t deleted = DpTest::Count("A:DeleteSession");
        end.deletes();
        EXPECT_GT(DpTest::Count("A:DeleteSession"), deleted);
        // The service goes on.
        EXPECT_EQ(Body(Get("/a/page")), "A:/a/page:1");
    }
    // At the dispatcher's end.
    const size_t deleted = DpTest::Count("A:DeleteSession");
    Stop();
    EXPECT_GT(DpTest::Count("A:DeleteSession"), deleted);
}

// A thread of a session still on its way out of its module's code when the dispatcher ends, which
// deletes the sessions whose threads still run (as the terminal's window threads run on after
// they told their end), keeps the session and the module's library until it has left: the
// module's code went from under the thread (SIGSEGV at a stop under a crowd of GUI clients).
TEST_F(WebSessionTest, AThreadOfASessionOnItsWayOutKeepsItsModulesLibraryUntilItLeaves) {
    StartHttp();
    EXPECT_EQ(Body(Get("/a/linger")), "A:/a/linger:1");
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Linger") == 1; }));
    TlxTests::RingLines ring;
    // The thread leaves once the dispatcher's end waits for it, or once the library has gone.
    std::thread opener([&] {
        while (DpTest::Count("A:bye") == 0 && ring.Count("running threads have left") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DpTest::OpenGate(MODULE_A);
    });
    Stop();
    opener.join();
    const std::vector<std::string> events = DpTest::Events();
    const auto ended = std::find(events.begin(), events.end(), "A:LingerEnded");
    const auto bye = std::find(events.begin(), events.end(), "A:bye");
    EXPECT_NE(ended, events.end());
    EXPECT_LT(ended, bye) << "the library went before the thread left";
}

TEST_F(WebSessionTest, NewSessionBeyondTheBoundOfLoggedOnSessionsIsRefusedWith503) {
    StartHttp();
    m_pDispatcher->m_WebScb.m_uMaxWebSessions = 2;
    std::string first = CookieOf(Get("/a/page"));
    EXPECT_FALSE(CookieOf(Get("/a/page")).empty());
    for (DP::CScb* s = m_pDispatcher->m_WebScb.m_pNext; s; s = s->m_pNext)
        s->m_bLoggedIn = true;
    std::string refused = Get("/a/page");
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("\r\nContent-Length: 0\r\n"), std::string::npos) << refused;
    EXPECT_EQ(Body(refused), "");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 2u);
    // The sessions there are still served.
    EXPECT_EQ(Body(Get("/a/page", first)), "A:/a/page:2");
}

TEST_F(WebSessionTest, StopEndsAConnectionThatWaitsForItsNextRequest) {
    StartHttp();
    int client = Connect();
    Send(client, Request("/a/page", "", "Connection: keep-alive\r\n"));
    ASSERT_TRUE(ReadUntil(client, "A:/a/page:1"));
    auto start = Clock::now();
    m_pDispatcher->StartUnloadExtension();
    m_pDispatcher->PollExtension();
    EXPECT_EQ(ReadToClose(client), "");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ::close(client);
}

TEST_F(WebSessionTest, KeptConnectionsHeldInTheModuleLeaveAnIntakeThreadForNewConnections) {
    StartHttp();
    // One kept connection more than the intake has threads, each made a kept HTTP connection by a
    // first request, then held in the module by its next, which an intake thread serves itself.
    const size_t count = m_pDispatcher->m_Intake.Threads() + 1;
    std::vector<int> held;
    for (size_t i = 0; i < count; ++i) {
        held.push_back(Connect());
        Send(held.back(), Request("/a/page", "", "Connection: keep-alive\r\n"));
        ASSERT_TRUE(ReadUntil(held.back(), "A:/a/page:1"));
    }
    for (int client : held)
        Send(client, Request("/a/hold", "", "Connection: keep-alive\r\n"));
    ASSERT_TRUE(PollUntil([&] { return DpTest::Count("A:Hold") == count; }));
    // A new client is served while they all wait, before any of them is answered.
    EXPECT_EQ(Body(Get("/a/page")), "A:/a/page:1");
    std::vector<pollfd> answered;
    for (int client : held)
        answered.push_back({client, POLLIN, 0});
    EXPECT_EQ(::poll(answered.data(), answered.size(), 0), 0);
    DpTest::OpenGate(MODULE_A);
    for (int client : held) {
        EXPECT_TRUE(ReadUntil(client, "A:/a/hold:1"));
        ::close(client);
    }
}

// The requests of a kept connection are served one after another on an intake thread, each within
// the service's wait interrupt: the thread keeps it installed, and serving them takes the base
// library's process-wide lock less than once a request (four times a request when each put it
// back), which every serving thread would otherwise queue on.
TEST_F(WebSessionTest, KeptConnectionsRequestsTakeTheProcessWideLockLessThanOnceEach) {
    StartHttp();
    const int client = Connect();
    // Each request is sent once its connection waits in the intake, so that an intake thread
    // takes it.
    auto exchange = [&](const std::string& target) {
        Send(client, Request(target, "", "Connection: keep-alive\r\n"));
        return ReadUntil(client, "\r\n\r\n") &&
               PollUntil([&] { return m_pDispatcher->m_Intake.Count() == 1; });
    };
    ASSERT_TRUE(exchange("/b/first"));
    constexpr int REQUESTS = 100;
    const uint64_t before = TLX::Internals::Linux::CWaitEngine::LocksTaken();
    for (int i = 0; i < REQUESTS; ++i)
        ASSERT_TRUE(exchange("/b/" + std::to_string(i))) << i;
    const uint64_t taken = TLX::Internals::Linux::CWaitEngine::LocksTaken() - before;
    EXPECT_LT(taken, static_cast<uint64_t>(REQUESTS));
    ::close(client);
}

// A request without a session reads and replaces the current language without the web session's
// lock, which session requests take: while it is held, a kept connection's requests are still
// answered, and the language the last one chose becomes the current one.
TEST_F(WebSessionTest, KeptConnectionsRequestsWithoutASessionPassTheLanguageLockHeld) {
    StartHttp();
    const int client = Connect();
    auto exchange = [&](const std::string& target) {
        Send(client, Request(target, "", "Connection: keep-alive\r\n"));
        return ReadUntil(client, "\r\n\r\n");
    };
    ASSERT_TRUE(exchange("/b/first"));
    DP::CWebScb& web = m_pDispatcher->m_WebScb;
    {
        TLX::Threading::CSyncGuard held;
        web.m_LngLock.Enter(held);
        ASSERT_TRUE(exchange("/b/chosen?lang=de"));
        ASSERT_TRUE(exchange("/b/kept"));
        EXPECT_EQ(web.m_uLngId.load(), static_cast<uint32_t>('d' << 8 | 'e'));
    }
    ::close(client);
}

TEST_F(WebSessionTest, LogoutWaitsForTheSessionsOtherCallSixtySecondsAtMost) {
    StartHttp();
    std::string cookie = CookieOf(Get("/a/page"));
    ASSERT_FALSE(cookie.empty());
    int held = Connect();
    Send(held, Request("/a/hold", cookie, "Connection: close\r\n"));
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Hold") == 1; }));
    // The next request on the logout's connection is read once the wait is over.
    int logout = Connect();
    Send(logout, Request("/a/logout", cookie, "Connection: keep-alive\r\n") +
                     Request("/b/next", "", "Connection: close\r\n"));
    ASSERT_TRUE(ReadUntil(logout, "A:/a/logout:"));
    // The wait has begun once the cookie has gone.
    ASSERT_TRUE(PollUntil([&] {
        TLX::Threading::CSyncGuard guard;
        DP::CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        for (DP::CScb* s = m_pDispatcher->m_WebScb.m_pNext; s; s = s->m_pNext)
            if (cookie == s->m_Cookie.C_Str())
                return false;
        return true;
    }));
    // 50 seconds on the wait goes on. The clock also runs with real time: the quiet second ends
    // well before the minute however slowly a loaded machine got here.
    DP::CClock::Advance(50);
    pollfd quiet{logout, POLLIN, 0};
    EXPECT_EQ(::poll(&quiet, 1, 1000), 0);
    // Past the minute it ends.
    DP::CClock::Advance(11);
    auto start = Clock::now();
    EXPECT_TRUE(ReadUntil(logout, "Set-Cookie: KOVA=; Path=/a/"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    DpTest::OpenGate(MODULE_A);
    EXPECT_TRUE(ReadUntil(held, "A:/a/hold:"));
    ::close(logout);
    ::close(held);
}

TEST_F(WebSessionTest, StopEndsALogoutThatWaitsForTheSessionsOtherCall) {
    StartHttp();
    std::string cookie = CookieOf(Get("/a/page"));
    ASSERT_FALSE(cookie.empty());
    int held = Connect();
    Send(held, Request("/a/hold", cookie, "Connection: close\r\n"));
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Hold") == 1; }));
    int logout = Connect();
    Send(logout, Request("/a/logout", cookie, "Connection: keep-alive\r\n"));
    ASSERT_TRUE(ReadUntil(logout, "A:/a/logout:"));
    auto start = Clock::now();
    m_pDispatcher->StartUnloadExtension();
    m_pDispatcher->PollExtension();
    EXPECT_EQ(ReadToClose(logout), "");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    DpTest::OpenGate(MODULE_A);
    EXPECT_TRUE(ReadUntil(held, "A:/a/hold:"));
    ::close(logout);
    ::close(held);
}

} // namespace
} // namespace DpTests
