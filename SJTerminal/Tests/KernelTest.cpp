// The terminal as the service runs it: loaded by the dispatcher from a test install tree, with the
// tests' UI module as its main module, reached over loopback HTTP. The scripted client runs the
// scripts the sessions answer; logins go through PAM under pam_wrapper (alice: raidadmins and
// RaidUsers, bob: the group of gid 0). The time rules run on the dispatcher's clock, which the
// tests move on instead of waiting.
#include "ChildProcess.h"
#include "DispatcherFixture.h"
#include "Loopback.h"
#include "LoopbackSupport.h"
#include "SjtScriptedClient.h"

#include "DpClock.h"
#include "DpLoginBackoff.h"

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using SjtTests::ScriptedClient;

const char EMPTY_UPDATE[] = "Update()\n{\n};\nUpdate();\n";
const char NOT_READY[] = "Update()\n{\n Session.Ctrl.Ready = false;\n};\nUpdate();\n";
const char SESSION_QUIT[] = "Update()\n{\n Session.Ctrl.Quit = true;\n};\nUpdate();\n";

// The statements that make the client create the window of session id where it does not run it
// yet: the first answer of each window marks it on the client's main window, under a name of the
// client's web session (X in a text that Unmarked gives).
std::string Offer(int id) {
    return " if (Main.Main.getContentPane().getClientProperty(\"SJT.window.X." +
           std::to_string(id) + "\") == null) {\n Main.CreateSession(Main.Main.getContentPane(), " +
           std::to_string(id) + ");\n }";
}

std::string Unmarked(const std::string& answer) {
    return std::regex_replace(answer, std::regex(R"(SJT\.window\.\w+\.)"), "SJT.window.X.");
}

struct REPLY {
    bool answered = false;
    unsigned status = 0;
    std::string head;
    std::string body;
    // Control: the bodies of every answer, the round trips' too.
    std::string scripts;
};

class KernelTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library : {"vqterm.so", "sjttest_ui.so", "sjttest_ui_wrongid.so"})
            fs::create_symlink(build / library, m_Root / "bin" / library);
        std::ofstream(m_Root / "DBG" / "trace.ini")
            << "[Trace]\n_FileTrace=1\nvxloader=0xFFFFFFFF\nvqterm=0xFFFFFFFF\n";
        WriteTerminalSettings("sjttest_ui", 272);
    }
    void TearDown() override {
        if (auto open = Gate())
            open(true);
        DispatcherTest::TearDown();
        // Every script the client ran was one it understood.
        EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
        EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
    }

    void WriteTerminalSettings(const std::string& dll, unsigned id) {
        std::ofstream(m_Root / "bin" / "vqterm.ini")
            << "[vqterm]\nModules=testui\n\n[testui]\nDLLName=" << dll << "\nModuleID=" << id
            << "\nPrivateURL=/TUI/\n";
    }

    // The service with the terminal under "/SJT/", plain HTTP allowed (the tests talk over the
    // loopback), and the dispatcher keys given.
    void StartTerminal(const std::string& more = "") {
        WriteSettings(Keys("vqterm", "AllowHTTP=1\n" + more),
                      ModuleSection("vqterm", "vqterm", 271, 0, "PrivateURL=/SJT/", 1));
        ASSERT_EQ(Start(), 1u);
    }

    // One request on a connection of its own; answered false when the server closed without an
    // answer (an error that ends the connection).
    REPLY Request(const std::string& path, const std::string& body = "",
                  const std::string& cookie = "") {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        return Exchange(client, path, body, cookie, m_HostHeader);
    }
    // How a request's answer goes: the whole answer comes and the client closes the connection
    // without using it, the client resets the connection right after the request, or the whole
    // answer comes on a connection the client keeps open and never uses (closed with the test).
    enum class LOSS { UNREAD, AT_ONCE, HELD };
    void Lose(const std::string& path, LOSS loss) {
        const int client = m_Listener.Connect();
        ASSERT_GE(client, 0);
        const int accepted = m_Listener.Accept();
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        const std::string text = "GET " + path + " HTTP/1.1\r\nHost: " + m_HostHeader +
                                 "\r\nConnection: close\r\nCookie: KOVA=" + m_Cookie + "\r\n\r\n";
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        if (loss == LOSS::AT_ONCE) {
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(client);
            return;
        }
        // The answer ends with the connection, which the server closes after it.
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
        if (loss == LOSS::HELD)
            m_Held.push_back(client);
        else
            ::close(client);
    }
    std::vector<int> m_Held;

    // The same from a peer that is not on the loopback (VxTest::OffLoopbackConnection); not
    // answered when the system allows no such peer.
    REPLY RequestOffTheLoopback(const std::string& path, const std::string& body = "",
                                const std::string& cookie = "") {
        int server = -1, client = -1;
        std::string why;
        if (!VxTest::OffLoopbackConnection(server, client, why)) {
            ADD_FAILURE() << why;
            return {};
        }
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        EXPECT_EQ(m_pDispatcher->NewConnection(server), 1u);
        return Exchange(client, path, body, cookie);
    }
    // The two ends of a connection over the IPv6 loopback; false when this system has no ::1.
    static bool Ipv6LoopbackConnection(int& server, int& client) {
        server = client = -1;
        const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof(address);
        const bool listening =
            listener >= 0 &&
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (listening) {
            client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
                server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (listener >= 0)
            ::close(listener);
        if (server < 0 && client >= 0)
            ::close(client);
        return server >= 0;
    }
    // Sends the request on client, reads the answer until the server closes, closes client.
    static REPLY Exchange(int client, const std::string& path, const std::string& body,
                          const std::string& cookie, const std::string& host = "localhost") {
        std::string text =
            (body.empty() ? "GET " : "POST ") + path + " HTTP/1.1\r\nHost: " + host +
            "\r\nConnection: close\r\n" +
            (cookie.empty() ? "" : "Cookie: KOVA=" + cookie + "\r\n") +
            (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n" + body;
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        ::close(client);
        REPLY reply;
        size_t end = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
            return reply;
        reply.answered = true;
        reply.status = static_cast<unsigned>(std::stoi(answer.substr(9, 3)));
        reply.head = answer.substr(0, end);
        reply.body = answer.substr(end + 4);
        return reply;
    }

    // The connect of a client: the session cookie and the answer.
    REPLY Connect(const std::string& body = "") { return Connect(m_Client, m_Cookie, body); }
    // The same for another client of the test, which gets its cookie.
    REPLY Connect(ScriptedClient& client, std::string& cookie, const std::string& body) {
        REPLY reply = Request("/SJT/CtrlConnect.sjt", body);
        std::smatch match;
        if (std::regex_search(reply.head, match, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
            cookie = match[1].str();
        if (reply.status == 200 && !reply.body.empty())
            client.Run(reply.body, ScriptedClient::PROGRAM);
        return reply;
    }

    // A control request of session id; a reply that asks for values is answered by the scripted
    // client with CtrlNext until a complete answer comes. Returns the last answer.
    REPLY Control(int id, const std::string& control, const std::string& body = "") {
        return Control(m_Client, m_Cookie, id, control, body);
    }
    // The same for another client of the test, of its cookie.
    REPLY Control(ScriptedClient& client, const std::string& cookie, int id,
                  const std::string& control, const std::string& body = "") {
        REPLY reply = Request("/SJT/" + std::to_string(id) + "/" + control, body, cookie);
        std::string scripts = reply.body;
        // Values asked for, and the confirmation that the client ran an answer, go with CtrlNext
        // as the Java client sends them; a "not ready" is the test's to follow.
        const std::string next = "/SJT/" + std::to_string(id) + "/CtrlNext.sjt";
        const bool confirmed = ScriptedClient::GoOn(
            reply, scripts,
            [&](const std::string& values) { return Request(next, values, cookie); },
            [&](const std::string& answer) { return client.Run(answer, id); }, NOT_READY);
        reply.scripts = scripts;
        if (!confirmed && reply.answered && reply.status == 200 && reply.body != NOT_READY &&
            reply.body != EMPTY_UPDATE)
            client.Run(reply.body, id);
        return reply;
    }

    // The user types name and password into the login window of session id of client and clicks
    // Login; the answer.
    REPLY TypeLogin(ScriptedClient& client, const std::string& cookie, int id,
                    const std::string& user, const std::string& password) {
        ScriptedClient::Object* name = client.Latest("javax.swing.JTextField");
        ScriptedClient::Object* secret = client.Latest("javax.swing.JPasswordField");
        ScriptedClient::Object* button = client.WithListener("ActionListener");
        if (!name || !secret || !button) {
            ADD_FAILURE() << "no login window to type into";
            return REPLY();
        }
        name->text = user;
        secret->text = password;
        return Control(client, cookie, id, "CtrlEvent.sjt",
                       ScriptedClient::EventBlock(1, button->id, {"1001", "0"}));
    }

    // The user clicks OK in the box open on session id of client: the client closes the box's
    // frame and reports it removed from the pane. The answer.
    REPLY CloseBox(ScriptedClient& client, const std::string& cookie, int id) {
        ScriptedClient::Object* pane = client.Latest("SJT.LDesktopPane");
        ScriptedClient::Object* frame = client.Latest("javax.swing.JInternalFrame");
        if (!pane || !frame) {
            ADD_FAILURE() << "no box to close";
            return REPLY();
        }
        return Control(
            client, cookie, id, "CtrlEvent.sjt",
            ScriptedClient::EventBlock(
                6, pane->id, {"301", std::to_string(pane->id), std::to_string(frame->id)}));
    }

    // Connects with credentials, so that the login window logs in by itself, closes the login
    // session and starts the main session; the main session's Client-Session-ID.
    int LogIn(const std::string& user, const std::string& password, REPLY* mainInit = nullptr) {
        return LogIn(m_Client, m_Cookie, user, password, mainInit);
    }
    // The same for another client of the test, which gets its cookie.
    int LogIn(ScriptedClient& client, std::string& cookie, const std::string& user,
              const std::string& password, REPLY* mainInit = nullptr) {
        REPLY connect = Connect(client, cookie, LoginData(user, password));
        EXPECT_EQ(connect.status, 200u);
        REPLY init = Control(client, cookie, 1, "CtrlInit.sjt");
        const int id = CreatedSession(init.body);
        if (id == 0)
            return 0;
        EXPECT_NE(init.body.find(" Session.Ctrl.Quit = true;\n"), std::string::npos);
        REPLY closed = Control(client, cookie, 1, "CtrlClosed.sjt");
        EXPECT_EQ(closed.body, "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
        REPLY init2 = Control(client, cookie, id, "CtrlInit.sjt");
        if (mainInit)
            *mainInit = init2;
        return id;
    }

    // The id of the session that an answer makes the client create (0: none, a failure).
    static int CreatedSession(const std::string& answer) {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(
            answer, match,
            std::regex(R"(Main\.CreateSession\(Main\.Main\.getContentPane\(\), (\d+)\);)")))
            << answer;
        return match.empty() ? 0 : std::stoi(match[1].str());
    }

    // A main session of a client of the test, by the id that becomes its client's login window's.
    struct MAIN_SESSION {
        ScriptedClient& client;
        const std::string& cookie;
        int& id;
    };
    // The sessions fail at once (the test module's button with modifier 2 fails on purpose) and
    // their clients close them: each id becomes that of the login window each close answers with.
    // Its next login shows the report of the crash.
    void CrashAndClose(const std::vector<MAIN_SESSION>& sessions) {
        std::vector<std::future<REPLY>> failing;
        for (const MAIN_SESSION& session : sessions) {
            ScriptedClient::Object* button = session.client.WithListener("ActionListener");
            ASSERT_NE(button, nullptr);
            const std::string path = "/SJT/" + std::to_string(session.id) + "/CtrlEvent.sjt";
            const std::string event = ScriptedClient::EventBlock(1, button->id, {"1001", "2"});
            const std::string& cookie = session.cookie;
            failing.push_back(std::async(std::launch::async, [this, path, event, &cookie] {
                return Request(path, event, cookie);
            }));
        }
        // Each request answers 12 s after it came, and a crashed session waits 15 s for the close
        // that follows: the clock stops short of the second wait's end however late the answer is
        // read.
        for (std::future<REPLY>& request : failing)
            AdvanceUntil(request, 1);
        for (const MAIN_SESSION& session : sessions) {
            const REPLY closed =
                Control(session.client, session.cookie, session.id, "CtrlClosed.sjt");
            session.id = CreatedSession(closed.body);
        }
    }

    static std::string LoginData(const std::string& user, const std::string& password) {
        return ScriptedClient::LoginData(user, password);
    }

    // An action event of the test module's button with the modifiers that choose its behaviour.
    std::string ActionEvent(int modifiers) {
        ScriptedClient::Object* button = m_Client.WithListener("ActionListener");
        EXPECT_NE(button, nullptr);
        return ScriptedClient::EventBlock(1, button ? button->id : 0,
                                          {"1001", std::to_string(modifiers)});
    }

    // The gate of the test module's slow action.
    void (*Gate())(bool) {
        return m_pDispatcher ? reinterpret_cast<void (*)(bool)>(
                                   LoadedSymbol("sjttest_ui.so", "SjtTestUi_SetGate"))
                             : nullptr;
    }
    void WaitForHandler() {
        auto wait =
            reinterpret_cast<void (*)()>(LoadedSymbol("sjttest_ui.so", "SjtTestUi_WaitForHandler"));
        ASSERT_NE(wait, nullptr);
        wait();
    }

    // Moves the clock on by seconds every 20 ms until the request of future has answered; past
    // most seconds, every second. A request waits 12 s of the clock for its answer (a poll, a
    // handler that takes long): a loaded machine that answers late must not see the clock run on
    // into the next time-out (a lost client after 30 s, the 15 s a crashed session waits for the
    // close), and a request that reached its wait late still gets its 12 s.
    REPLY AdvanceUntil(std::future<REPLY>& future, unsigned seconds, unsigned most = 13) {
        std::chrono::milliseconds pace(20);
        for (unsigned moved = 0; future.wait_for(pace) != std::future_status::ready;) {
            DP::CClock::Advance(seconds);
            moved += seconds;
            if (moved >= most)
                pace = std::chrono::milliseconds(1000);
        }
        return future.get();
    }

    // A poll of the client, answered within 12 s of the clock, which this moves on; the client
    // runs what the poll answers. The poll's body.
    std::string Poll() {
        auto poll = std::async(std::launch::async,
                               [&] { return Request("/SJT/CtrlPoll.sjt", "", m_Cookie); });
        REPLY reply = AdvanceUntil(poll, 1);
        if (reply.status == 200 && reply.body != EMPTY_UPDATE)
            m_Client.Run(reply.body, ScriptedClient::PROGRAM);
        return reply.body;
    }

    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    // Everything the trace files of the tree hold, in lower case.
    std::string Traces() {
        std::string all;
        if (!fs::exists(m_Root / "logs"))
            return all;
        for (const auto& entry : fs::recursive_directory_iterator(m_Root / "logs")) {
            std::ifstream file(entry.path().string());
            std::stringstream text;
            text << file.rdbuf();
            all += text.str();
        }
        for (char& ch : all)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return all;
    }

    // Runs curl with the arguments (the URL's host and port are the listener's) and hands its
    // connections to the dispatcher, moving the clock on by a second each round when tick is set;
    // what curl printed and its exit status.
    std::pair<std::string, int> Curl(std::vector<std::string> arguments, bool tick = false) {
        arguments.insert(arguments.begin(), {"/usr/bin/curl", "-s", "--max-time", "30"});
        std::string& url = arguments.back();
        url = "http://127.0.0.1:" + std::to_string(m_Listener.Port()) + url;
        auto run = std::async(std::launch::async, [arguments] {
            int status = 0;
            std::string output = VxTest::Output(arguments, status);
            return std::make_pair(output, status);
        });
        while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            int accepted = m_Listener.Accept(20);
            if (accepted >= 0) {
                EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
            }
            if (tick)
                DP::CClock::Advance(1);
        }
        return run.get();
    }

    // Whether the trace files show text, once the trace has written what it holds (at most 10 s).
    bool TracesShow(const std::string& text) {
        for (int round = 0; round < 200; ++round) {
            if (Traces().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    CLoopbackListener m_Listener;
    ScriptedClient m_Client;
    std::string m_Cookie;
    // The Host header of the requests on the listener.
    std::string m_HostHeader = "localhost";
};

TEST_F(KernelTest, TheConnectAnswersTheStartScriptOfALoginSession) {
    StartTerminal();
    REPLY reply = Connect();
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.head.find("Content-Type: text/plain"), std::string::npos);
    EXPECT_FALSE(m_Cookie.empty());
    EXPECT_EQ(reply.body,
              "Update()\n{\n $0=new javax.swing.JPanel(new java.awt.BorderLayout());\n "
              "Main.ShutdownPage = $0;\n Main.Main.getContentPane().add($0);\n $1 = new "
              "javax.swing.JLabel(\"This Service is shutting down ...\", "
              "javax.swing.SwingConstants.CENTER);\n $1.setFont(new java.awt.Font(null, "
              "java.awt.Font.BOLD, 30));\n $0.add($1);\n $0.setVisible(false);\n "
              "Main.ReadTimeout = 30000;\n Main.CreateSession(Main.Main.getContentPane(), 1);\n}\n"
              "Update();\n");
    // The login window builds itself with the init request.
    REPLY init = Control(1, "CtrlInit.sjt");
    ASSERT_EQ(init.status, 200u) << Traces();
    EXPECT_EQ(init.body.rfind("import SJT.*;\n$0 = null;\n", 0), 0u);
    EXPECT_NE(init.body.find("new javax.swing.JPasswordField(21)"), std::string::npos);
    EXPECT_NE(init.body.find(" Session.SJTerm.Main.setVisible(true);\n"), std::string::npos);
    EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
    EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
}

// The client sends the login window's init once more (it made the session anew before the answer
// of the first had run): the first window leaves the client's pane, the window is built anew with
// objects of its own, and every object of the first window is released, so that none outlives
// the session.
TEST_F(KernelTest, AnInitSentAgainBuildsTheWindowAnewAndReleasesTheFirstOne) {
    StartTerminal();
    ASSERT_EQ(Connect().status, 200u);
    const std::regex prepared(R"((\d+)\$\d+)");
    const auto ids = [&](const std::string& text) {
        std::set<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), prepared);
             it != std::sregex_iterator(); ++it)
            found.insert((*it)[1].str());
        return found;
    };
    REPLY first = Control(1, "CtrlInit.sjt");
    ASSERT_EQ(first.status, 200u) << Traces();
    const std::set<std::string> before = ids(first.body);
    ASSERT_FALSE(before.empty()) << first.body;
    REPLY again = Control(1, "CtrlInit.sjt");
    ASSERT_EQ(again.status, 200u) << Traces();
    EXPECT_NE(again.body.find("new javax.swing.JPasswordField(21)"), std::string::npos);
    // The first window leaves the client's pane before the new one comes.
    std::smatch cleared;
    ASSERT_TRUE(std::regex_search(
        again.body, cleared, std::regex(R"(\$(\d+)=Session\.Find\(0\);\n \$\1\.removeAll\(\);)")))
        << again.body;
    EXPECT_LT(static_cast<size_t>(cleared.position(0)),
              again.body.find("new javax.swing.JPasswordField(21)"));
    std::smatch removed;
    ASSERT_TRUE(std::regex_search(again.body, removed,
                                  std::regex(R"re( Session\.RemoveFromLUT\("([^"]*)"\);)re")))
        << again.body;
    std::set<std::string> released;
    std::istringstream list(removed[1].str());
    for (std::string id; list >> id;)
        released.insert(id);
    for (const std::string& id : before)
        EXPECT_EQ(released.count(id), 1u) << "object " << id << " of the first window is kept";
    // The second window names none of the first window's objects.
    for (const std::string& id : ids(again.body.substr(0, removed.position(0))))
        EXPECT_EQ(before.count(id), 0u) << id;
    EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
}

TEST_F(KernelTest, CurlGetsTheStartScriptTheEmptyPollThe404sAndTheErrorEnd) {
    StartTerminal();
    auto [connect, status] = Curl({"-i", "/SJT/CtrlConnect.sjt"});
    ASSERT_EQ(status, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(connect, match, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")));
    const std::string cookie = "KOVA=" + match[1].str();
    EXPECT_NE(connect.find("\r\n\r\nUpdate()\n{\n $0=new javax.swing.JPanel"), std::string::npos);
    EXPECT_NE(
        connect.find(" Main.ReadTimeout = 30000;\n Main.CreateSession(Main.Main.getContentPane(), "
                     "1);\n}\nUpdate();\n"),
        std::string::npos);
    // An empty poll answers after 12 s of the clock.
    auto poll = Curl({"-b", cookie, "/SJT/CtrlPoll.sjt"}, true);
    EXPECT_EQ(poll.first, EMPTY_UPDATE);
    // A session that does not exist (of a number this service has handed out; one it never has
    // is a window of its run before a restart): 404, and the cookie is deleted.
    auto missing = Curl({"-i", "-b", cookie, "/SJT/0/CtrlEvent.sjt"});
    EXPECT_EQ(missing.first.rfind("HTTP/1.1 404", 0), 0u) << missing.first;
    EXPECT_NE(missing.first.find("Set-Cookie: KOVA=; "), std::string::npos) << missing.first;
    // Malformed connect data: the connection ends without an answer, the trace tells error 44.
    auto malformed = Curl({"--data-binary", "1x", "/SJT/CtrlConnect.sjt"});
    EXPECT_EQ(malformed.second, 52) << malformed.first;
    EXPECT_TRUE(TracesShow("0x210f002c"));
}

TEST_F(KernelTest, TheLoginWindowsHelpOpensTheHelpPagesInTheHelpWindow) {
    StartTerminal();
    Connect();
    Control(1, "CtrlInit.sjt");
    ScriptedClient::Object* help = m_Client.Latest("javax.swing.JMenuItem");
    ASSERT_NE(help, nullptr);
    ScriptedClient::Object* source =
        help->members.count("getModel") ? help->members["getModel"] : help;
    ASSERT_TRUE(source->listeners.count("ActionListener"));
    REPLY opened =
        Control(1, "CtrlEvent.sjt", ScriptedClient::EventBlock(1, source->id, {"1001", "0"}));
    EXPECT_NE(opened.body.find(" Main.ShowDocument(new java.net.URL(\"http://localhost/"),
              std::string::npos)
        << opened.body;
    EXPECT_NE(opened.body.find("/index.htm\"), \"Velmaris_Corvane_Help\");\n"), std::string::npos);
}

TEST_F(KernelTest, TheInstalledSettingsServeAClient) {
    // The terminal's section of the installed dispatcher settings and its own installed settings.
    std::ifstream installed(VX_SOURCE_DIR "/Dispatcher/Install/vxloader.ini");
    std::stringstream text;
    text << installed.rdbuf();
    const std::string all = text.str();
    const size_t begin = all.find("[vqterm]");
    ASSERT_NE(begin, std::string::npos);
    const size_t modules = all.find("\nModules=");
    ASSERT_NE(modules, std::string::npos);
    const std::string list = all.substr(modules, all.find('\n', modules + 1) - modules);
    EXPECT_NE(list.find(",vqterm,"), std::string::npos) << list;
    const std::string section = all.substr(begin, all.find("\n[", begin + 1) - begin);
    WriteSettings(Keys("vqterm", "AllowHTTP=1\n"), section);
    fs::copy_file(VX_SOURCE_DIR "/SJTerminal/Install/vqterm.ini", m_Root / "bin" / "vqterm.ini",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(Start(), 1u);
    REPLY connect = Connect();
    EXPECT_EQ(connect.status, 200u);
    EXPECT_NE(connect.body.find("Main.CreateSession(Main.Main.getContentPane(), 1);"),
              std::string::npos);
    EXPECT_EQ(Control(1, "CtrlInit.sjt").status, 200u);
}

TEST_F(KernelTest, RequestsOfNoSessionAreAnsweredWith404AndUnknownSessionsDeleteTheCookie) {
    StartTerminal();
    Connect();
    struct CASE {
        std::string Path;
        bool DeletesCookie;
    };
    for (const CASE& c : {CASE{"/SJT/Nothing.sjt", false}, CASE{"/SJT/7x/CtrlEvent.sjt", true},
                          CASE{"/SJT/0/CtrlEvent.sjt", true}, CASE{"/SJT/1/nothing", true},
                          CASE{"/SJT/1/pub", true}, CASE{"/SJT/1/public/../secret", true}}) {
        REPLY reply = Request(c.Path, "", m_Cookie);
        ASSERT_TRUE(reply.answered) << c.Path << Traces();
        EXPECT_EQ(reply.status, 404u) << c.Path;
        EXPECT_EQ(reply.body, "") << c.Path;
        EXPECT_EQ(reply.head.find("Set-Cookie: KOVA=; ") != std::string::npos, c.DeletesCookie)
            << c.Path << "\n"
            << reply.head;
    }
}

TEST_F(KernelTest, PlainRequestsFromOffTheLoopbackAreRefusedAndMakeNoSession) {
    int server = -1, client = -1;
    std::string why;
    if (!VxTest::OffLoopbackConnection(server, client, why))
        GTEST_SKIP() << why;
    ::close(server);
    ::close(client);
    StartTerminal();
    // A session of a loopback client, whose cookie a peer elsewhere might have learnt.
    ASSERT_EQ(Connect().status, 200u);
    const std::string cookie = m_Cookie;
    struct PLAIN_CASE {
        const char* path;
        std::string body;
        std::string cookie;
    } cases[] = {
        {"/SJT/CtrlConnect.sjt", LoginData("alice", "alice-secret"), ""},
        {"/SJT/CtrlConnect.sjt", "", ""},
        {"/SJT/CtrlPoll.sjt", "", cookie},
        {"/SJT/1/CtrlInit.sjt", "", cookie},
        {"/SJT/1/public/SJT/a.txt", "", cookie},
        {"/SJT/1/TUI/page", "", cookie},
    };
    for (const PLAIN_CASE& c : cases) {
        REPLY reply = RequestOffTheLoopback(c.path, c.body, c.cookie);
        EXPECT_TRUE(reply.answered) << c.path;
        EXPECT_EQ(reply.status, 403u) << c.path;
        EXPECT_EQ(reply.head.find("Set-Cookie: KOVA="), std::string::npos) << reply.head;
    }
    EXPECT_TRUE(TracesShow("plain http from"));
    // The loopback client's session is as it was: its login window's init is still to come.
    REPLY init = Control(1, "CtrlInit.sjt");
    EXPECT_EQ(init.status, 200u);
    EXPECT_NE(init.body.find("new javax.swing.JPasswordField(21)"), std::string::npos) << init.body;
}

TEST_F(KernelTest, APlainRequestOverTheIpv6LoopbackIsServed) {
    int server = -1, client = -1;
    if (!Ipv6LoopbackConnection(server, client))
        GTEST_SKIP() << "this system has no IPv6 loopback address";
    StartTerminal();
    timeval limit{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ASSERT_EQ(m_pDispatcher->NewConnection(server), 1u);
    REPLY reply = Exchange(client, "/SJT/CtrlConnect.sjt", "", "");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.body.find("Main.CreateSession(Main.Main.getContentPane(), 1);"),
              std::string::npos)
        << reply.body;
}

TEST_F(KernelTest, FilesOfASessionComeFromWebPublicOnly) {
    fs::create_directories(m_Root / "web" / "public" / "SJT");
    std::ofstream(m_Root / "web" / "public" / "SJT" / "a.txt") << "public file";
    std::ofstream(m_Root / "web" / "secret.txt") << "secret";
    StartTerminal();
    Connect();
    REPLY file = Request("/SJT/1/public/SJT/a.txt", "", m_Cookie);
    EXPECT_EQ(file.status, 200u);
    EXPECT_EQ(file.body, "public file");
    for (const char* path : {"/SJT/1/public/../secret.txt", "/SJT/1/publicity/x", "/SJT/1/p"}) {
        REPLY refused = Request(path, "", m_Cookie);
        EXPECT_EQ(refused.status, 404u) << path;
        EXPECT_EQ(refused.body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(KernelTest, AnEmptyPollAnswersAfterTwelveSecondsOfTheClock) {
    StartTerminal();
    Connect();
    const unsigned before = DP::CClock::Now();
    auto poll =
        std::async(std::launch::async, [&] { return Request("/SJT/CtrlPoll.sjt", "", m_Cookie); });
    REPLY reply = AdvanceUntil(poll, 1);
    EXPECT_GE(DP::CClock::Now() - before, 12u);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, EMPTY_UPDATE);
}

TEST_F(KernelTest, MalformedConnectDataEndsTheConnectionWithError44) {
    StartTerminal();
    for (const char* body : {"1\x01",
                             "1x0\x01"
                             "0\x01",
                             "1\x01"
                             "a\x01"
                             "0\x01x\x01",
                             "1\x01"
                             "0\x01"
                             "0\x01x\x01"
                             "color=red\x01"}) {
        REPLY reply = Request("/SJT/CtrlConnect.sjt", body);
        EXPECT_FALSE(reply.answered) << reply.body;
    }
    EXPECT_TRUE(TracesShow("0x210f002c"));
}

TEST_F(KernelTest, ClosingTheMainSessionEndsAStandAloneClientAndGivesOthersANewLogin) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    struct CASE {
        const char* Application;
        std::string Answer;
    };
    for (const CASE& c : {CASE{"1", "Update()\n{\n System.exit(0);\n};\nUpdate();\n"},
                          CASE{"0", "Update()\n{\n" + Offer(3) +
                                        "\n Session.Ctrl.Ready = true;\n};\nUpdate();\n"}}) {
        m_Cookie.clear();
        std::string data = LoginData("alice", "alice-secret");
        data[0] = c.Application[0];
        Connect(data);
        REPLY init = Control(1, "CtrlInit.sjt");
        ASSERT_NE(init.body.find("Main.CreateSession(Main.Main.getContentPane(), 2);"),
                  std::string::npos)
            << init.body;
        Control(1, "CtrlClosed.sjt");
        Control(2, "CtrlInit.sjt");
        // The module ends the session; the client closes it.
        REPLY quit = Control(2, "CtrlEvent.sjt", ActionEvent(3));
        EXPECT_NE(quit.body.find(" Session.Ctrl.Quit = true;\n};\nUpdate();\n"), std::string::npos);
        EXPECT_EQ(Unmarked(Control(2, "CtrlClosed.sjt").body), c.Answer) << c.Application;
    }
}

// Users behind one address (a jump host, a NAT) log out one after another while the login windows
// their logouts left wait: each logout ends its session and is answered with a new login window,
// past the bound of windows that new clients of the address may hold.
TEST_F(KernelTest, EveryLogoutOfManyClientsOfOneAddressIsAnsweredWithALoginWindow) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    constexpr int CLIENTS = 24;
    for (int client = 0; client < CLIENTS; ++client) {
        m_Cookie.clear();
        const int id = LogIn("alice", "alice-secret");
        ASSERT_NE(id, 0) << client;
        REPLY quit = Control(id, "CtrlEvent.sjt", ActionEvent(3));
        ASSERT_NE(quit.body.find(" Session.Ctrl.Quit = true;\n"), std::string::npos) << client;
        const REPLY closed = Control(id, "CtrlClosed.sjt");
        ASSERT_TRUE(closed.answered) << "logout " << client << " got no answer";
        EXPECT_EQ(closed.status, 200u) << client;
        EXPECT_NE(closed.body.find("Main.CreateSession(Main.Main.getContentPane(), "),
                  std::string::npos)
            << client << ": " << closed.body;
    }
    // The windows the logouts left take nothing from a new client of the address.
    m_Cookie.clear();
    const REPLY connect = Connect();
    EXPECT_EQ(connect.status, 200u);
    EXPECT_NE(connect.body.find("Main.CreateSession("), std::string::npos) << connect.body;
}

TEST_F(KernelTest, ALoginOpensTheMainSessionAndThePasswordIsInNoTrace) {
    StartTerminal("RaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n");
    REPLY init;
    const int id = LogIn("alice", "alice-secret", &init);
    ASSERT_EQ(id, 2);
    ASSERT_EQ(init.status, 200u);
    EXPECT_NE(init.body.find("user=alice write=1"), std::string::npos) << init.body;
    // The module's own path reaches its session.
    REPLY own = Request("/SJT/2/TUI/x", "", m_Cookie);
    EXPECT_EQ(own.body, "private");
    const std::string traces = Traces();
    EXPECT_NE(traces.find("login of alice"), std::string::npos);
    EXPECT_EQ(traces.find("alice-secret"), std::string::npos);
}

TEST_F(KernelTest, RaidUsersGetASessionWithoutWriteAccessAndOthersAreRefused) {
    StartTerminal("RaidAdminGroup=nogroup\nRaidUserGroup=RaidUsers\n");
    REPLY init;
    ASSERT_EQ(LogIn("alice", "alice-secret", &init), 2);
    EXPECT_NE(init.body.find("user=alice write=0"), std::string::npos) << init.body;
    EXPECT_NE(LogIn("bob", "bob-secret", &init), 0);
    EXPECT_NE(init.body.find("user=bob write=1"), std::string::npos) << init.body;
}

// The connections of a client whose login was an administrator's are the administrators' from
// their next request on, as a REST client's are: they go ahead of a crowd's, draw on the
// administrators' reserve and never give way to another caller's; a read-only account's stay its
// group's. The connection comes from another account than root's, whose loopback connections are
// the administrators' from the start.
struct ADMINISTRATOR_ROW {
    const char* name;
    const char* user;
    // The group of the administrators.
    const char* administrators;
    bool administrator;
};

void PrintTo(const ADMINISTRATOR_ROW& row, std::ostream* out) {
    *out << row.name;
}

class LoggedInConnectionTest : public KernelTest,
                               public ::testing::WithParamInterface<ADMINISTRATOR_ROW> {};

TEST_P(LoggedInConnectionTest, IsTheAdministratorsOnceItsClientLoggedInAsOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    const ADMINISTRATOR_ROW& row = GetParam();
    StartTerminal(std::string("RaidAdminGroup=") + row.administrators +
                  "\nRaidUserGroup=RaidUsers\n");
    const int id = LogIn(row.user, std::string(row.user) + "-secret");
    ASSERT_NE(id, 0);
    const std::vector<int> clients = VxTest::UnprivilegedConnections(m_Listener.Port(), 1, [&] {
        const int accepted = m_Listener.Accept();
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    });
    ASSERT_EQ(clients.size(), 1u);
    // Two requests of the session on the kept connection: the first one's count is done once the
    // second is answered.
    for (int request = 0; request < 2; ++request) {
        const std::string text = "GET /SJT/" + std::to_string(id) +
                                 "/TUI/x HTTP/1.1\r\nHost: localhost\r\nCookie: KOVA=" + m_Cookie +
                                 "\r\n\r\n";
        ASSERT_TRUE(VxTest::SendAll(clients[0], text));
        std::string answer;
        char buffer[4096];
        while (!answer.ends_with("\r\n\r\nprivate")) {
            const ssize_t n = ::recv(clients[0], buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0) << answer;
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    const size_t expected = row.administrator ? 1 : 0;
    EXPECT_TRUE(PollUntil([&] { return m_pDispatcher->AdministratorConnections() == expected; }))
        << m_pDispatcher->AdministratorConnections();
    ::close(clients[0]);
}

INSTANTIATE_TEST_SUITE_P(Accounts, LoggedInConnectionTest,
                         ::testing::Values(ADMINISTRATOR_ROW{"OfTheAdministratorsGroup", "alice",
                                                             "raidadmins", true},
                                           ADMINISTRATOR_ROW{"OfGroup0", "bob", "raidadmins", true},
                                           ADMINISTRATOR_ROW{"ReadOnly", "alice", "carol", false}));

TEST_F(KernelTest, AnOpenedUrlIsCompletedAndAStandAloneClientStartsItsBrowser) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    // A Host header that is no host gives way to this machine's name.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    struct CASE {
        char Application;
        std::string Host;
        std::vector<std::string> Statements; // one of them
    };
    const auto shown = [](const std::string& host) {
        return " Main.ShowDocument(new java.net.URL(\"http://" + host +
               "/help/index.htm\"), \"Help\");\n";
    };
    for (const CASE& c :
         {CASE{'0', "localhost", {shown("localhost")}},
          CASE{'1',
               "localhost",
               {" edu.stanford.ejalbert.BrowserLauncherRunner runner = new "
                "edu.stanford.ejalbert.BrowserLauncherRunner(launcher, \"Help\", "
                "\"http://localhost/help/index.htm\", null);\n new Thread(runner).start();\n"}},
          CASE{'0', "raid.example.com:8443", {shown("raid.example.com:8443")}},
          CASE{'0', "evil.example.com/phish?", {shown(name), shown("localhost")}}}) {
        m_Cookie.clear();
        m_HostHeader = c.Host;
        std::string data = LoginData("alice", "alice-secret");
        data[0] = c.Application;
        Connect(data);
        Control(1, "CtrlInit.sjt");
        Control(1, "CtrlClosed.sjt");
        Control(2, "CtrlInit.sjt");
        REPLY opened = Control(2, "CtrlEvent.sjt", ActionEvent(5));
        bool found = false;
        for (const std::string& statement : c.Statements)
            found = found || opened.body.find(statement) != std::string::npos;
        EXPECT_TRUE(found) << c.Host << "\n" << opened.body;
        EXPECT_EQ(opened.body.find("evil"), std::string::npos) << opened.body;
    }
}

TEST_F(KernelTest, AUserOfNoGroupAndAWrongPasswordGetTheirBoxes) {
    StartTerminal("RaidAdminGroup=nogroup\nRaidUserGroup=nogroup\n");
    Connect(LoginData("alice", "alice-secret"));
    // The refusal box is a modal dialog: its script asks the client to show it.
    REPLY refused = Request("/SJT/1/CtrlInit.sjt", "", m_Cookie);
    ASSERT_EQ(refused.status, 200u);
    EXPECT_NE(refused.body.find("You are not authorized to use this application!"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(refused.body.find("Main.CreateSession"), std::string::npos);
}

// Login windows that each show one of the window's boxes (a wrong password, a login held back,
// the group's seats taken, an account barred, a user who may not use the terminal, a second
// session of a client, the report of the client's crashed session after its next login)
// and are left open, as a crowd that typed wrong passwords leaves them, or a person reading the
// box: they hold no thread, and a login beside them is let in. A click behind an open box shows
// no second one; a window closed by its client while its box is open ends at once; each box's OK
// brings the window back, its focus on the user field, and the right password logs in from it;
// the crash report's OK lets its user in, into the main window.
TEST_F(KernelTest, LoginWindowsShowingTheirBoxesHoldNoThreadAndEachBoxsOkResumesItsWindow) {
    // alice, in neither group, may not use the terminal; bob, of root's group, may.
    StartTerminal("RaidAdminGroup=nogroup\nRaidUserGroup=nogroup\n");
    const std::string caller = "uid " + std::to_string(::geteuid());
    std::vector<std::unique_ptr<DP::CLoginSeats::Seat>> seats;
    std::string shared;
    constexpr int WINDOWS = 10;
    struct WINDOW {
        std::unique_ptr<ScriptedClient> client = std::make_unique<ScriptedClient>();
        std::string cookie;
        int id = 0;
    };
    // The login windows of clients whose main sessions crashed.
    std::vector<WINDOW> crashed;
    struct ROW {
        const char* box;
        std::function<void()> set;
        std::function<void()> mend;
        std::function<std::string(int)> data;
        const char* told;
        // The box gives the focus back to the user field, and the right password is typed then.
        bool refocus;
        // Another client's login is let in beside the windows (not while the group's seats are
        // all taken: that refuses every login of the group).
        bool beside = true;
        // Runs once the windows are connected, before their logins.
        std::function<void()> connected = [] {};
        // Runs before each window's login.
        std::function<void()> each = [] {};
        // The window comes without login data and the user types bob's name and password into
        // it and clicks Login, where the window logs in by itself with the connect's data.
        bool typed = false;
        // Opens the window where a connect of the window's data does.
        std::function<void(WINDOW&, size_t)> open = nullptr;
        // The box's OK lets the user in, where it brings the window back.
        bool admits = false;
    };
    const auto none = [] {};
    const ROW rows[] = {
        // The login windows that the clients of crashed sessions got, whose users type their
        // logins. First: the crashes move the clock on, which the sessions the other rows leave
        // would feel.
        {"session crash",
         [&] {
             crashed = std::vector<WINDOW>(WINDOWS);
             std::vector<MAIN_SESSION> sessions;
             for (WINDOW& w : crashed) {
                 w.id = LogIn(*w.client, w.cookie, "bob", "bob-secret");
                 sessions.push_back({*w.client, w.cookie, w.id});
             }
             const unsigned running = ThreadsNow();
             CrashAndClose(sessions);
             // The threads that the crashed sessions and their failing requests held have gone
             // before the windows are counted.
             for (int round = 0; round < 400 && ThreadsNow() + WINDOWS > running; ++round)
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
         },
         none, [](int) { return std::string(); }, "Session Crash!", false, true, none, none, true,
         [&](WINDOW& w, size_t window) { w = std::move(crashed[window]); }, true},
        {"login failed", none, none,
         [](int window) { return LoginData("nobody" + std::to_string(window), "wrong"); },
         "wrong username or password", true},
        {"held back",
         [&] {
             for (int failure = 0; failure < 9; ++failure)
                 DP::LoginBackoff().failed(caller, "alice");
         },
         [&] { DP::LoginBackoff().succeeded(caller, "alice"); },
         [](int) { return LoginData("alice", "alice-secret"); }, "are held back for", true},
        {"seats taken",
         [&] {
             while (seats.size() < DP::CLoginSeats::PER_GROUP)
                 seats.push_back(std::make_unique<DP::CLoginSeats::Seat>(DP::LoginSeats(), caller));
         },
         [&] { seats.clear(); }, [](int) { return LoginData("alice", "alice-secret"); },
         "Too many logins from your computer are in progress", true, false},
        // Each window's try comes as the first: the refusals of a barred account hold its logins
        // back as failures do.
        {"account barred", none, none, [](int) { return LoginData("carol", "carol-secret"); },
         "This account may not log in now", true, true, none,
         [&] { DP::LoginBackoff().succeeded(caller, "carol"); }},
        {"not authorized", none, none, [](int) { return LoginData("alice", "alice-secret"); },
         "You are not authorized to use this application!", true},
        // The windows of one client, whose other window logs in once they are open.
        {"multi-session",
         [&] {
             m_Cookie.clear();
             Connect();
             shared = m_Cookie;
         },
         none, [](int) { return LoginData("bob", "bob-secret"); },
         "Multiple sessions from one client to a server are not allowed!", false, true,
         [&] {
             m_Cookie = shared;
             ASSERT_EQ(Control(1, "CtrlInit.sjt").status, 200u);
             const REPLY login = TypeLogin(m_Client, m_Cookie, 1, "bob", "bob-secret");
             ASSERT_NE(login.scripts.find("Main.CreateSession(Main.Main.getContentPane()"),
                       std::string::npos)
                 << login.scripts;
             Control(1, "CtrlClosed.sjt");
         },
         none, true},
    };
    const auto occurrences = [](const ScriptedClient& client, const std::string& text) {
        size_t count = 0;
        for (const std::string& script : client.Scripts())
            for (size_t at = script.find(text); at != std::string::npos;
                 at = script.find(text, at + 1))
                ++count;
        return count;
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.box);
        shared.clear();
        row.set();
        const unsigned before = ThreadsNow();
        std::vector<WINDOW> windows(WINDOWS);
        for (WINDOW& w : windows) {
            if (row.open) {
                row.open(w, static_cast<size_t>(&w - &windows[0]));
                continue;
            }
            w.cookie = shared;
            const REPLY connect =
                Request("/SJT/CtrlConnect.sjt",
                        row.typed ? "" : row.data(static_cast<int>(&w - &windows[0])), w.cookie);
            std::smatch cookie, id;
            if (w.cookie.empty() && std::regex_search(connect.head, cookie,
                                                      std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
                w.cookie = cookie[1].str();
            ASSERT_TRUE(std::regex_search(connect.body, id,
                                          std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
                << connect.body;
            w.id = std::stoi(id[1].str());
            w.client->Run(connect.body, ScriptedClient::PROGRAM);
        }
        row.connected();
        for (WINDOW& w : windows) {
            row.each();
            REPLY box = Control(*w.client, w.cookie, w.id, "CtrlInit.sjt");
            if (row.typed)
                box = TypeLogin(*w.client, w.cookie, w.id, "bob", "bob-secret");
            ASSERT_NE(box.scripts.find(row.told), std::string::npos) << box.scripts;
            EXPECT_EQ(box.scripts.find("Main.CreateSession(Main.Main.getContentPane()"),
                      std::string::npos)
                << box.scripts;
        }
        // The threads that served the windows leave once each window waits for its client.
        for (int round = 0; round < 200 && ThreadsNow() > before + 2; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(ThreadsNow(), before + 2)
            << WINDOWS << " windows showing their boxes, " << before << " threads before";
        // A login beside them is let in.
        if (row.beside) {
            const std::string own = m_Cookie;
            m_Cookie.clear();
            EXPECT_NE(LogIn("bob", "bob-secret"), 0);
            m_Cookie = own;
        }
        // The Login button behind the box is not served: no second box.
        WINDOW& first = windows.front();
        ASSERT_NE(first.client->WithListener("ActionListener"), nullptr);
        Control(*first.client, first.cookie, first.id, "CtrlEvent.sjt",
                ScriptedClient::EventBlock(1, first.client->WithListener("ActionListener")->id,
                                           {"1001", "0"}));
        // The client of the last window closes it while its box is open: the close is answered
        // at once, and the window is gone.
        const WINDOW& last = windows.back();
        EXPECT_EQ(Control(*last.client, last.cookie, last.id, "CtrlClosed.sjt").body,
                  ScriptedClient::CONFIRMED);
        EXPECT_EQ(Request("/SJT/" + std::to_string(last.id) + "/CtrlEvent.sjt",
                          ScriptedClient::EventBlock(1, 1, {"1001", "0"}), last.cookie)
                      .status,
                  404u);
        if (row.admits) {
            // The login its box held went with it: the client logs in again as any client does.
            const REPLY again =
                Request("/SJT/CtrlConnect.sjt", LoginData("bob", "bob-secret"), last.cookie);
            last.client->Run(again.body, ScriptedClient::PROGRAM);
            const REPLY in =
                Control(*last.client, last.cookie, CreatedSession(again.body), "CtrlInit.sjt");
            EXPECT_NE(CreatedSession(in.scripts), 0);
            EXPECT_EQ(in.scripts.find(row.told), std::string::npos) << "the report shown once";
        }
        windows.pop_back();
        row.mend();
        for (WINDOW& w : windows) {
            EXPECT_EQ(occurrences(*w.client, row.told), 1u) << "the box shown once";
            const REPLY closed = CloseBox(*w.client, w.cookie, w.id);
            ASSERT_EQ(closed.status, 200u);
            // The window the automatic login left to show comes with the close.
            EXPECT_EQ(closed.scripts.find(".setMaximum(true)") != std::string::npos, !row.typed)
                << closed.scripts;
            EXPECT_EQ(closed.scripts.find("Main.CreateSession(Main.Main.getContentPane()") !=
                          std::string::npos,
                      row.admits)
                << closed.scripts;
            if (row.admits) {
                // The login window ends for the main window, which the client opens.
                const int main = CreatedSession(closed.scripts);
                EXPECT_NE(closed.scripts.find(" Session.Ctrl.Quit = true;\n"), std::string::npos);
                Control(*w.client, w.cookie, w.id, "CtrlClosed.sjt");
                EXPECT_NE(Control(*w.client, w.cookie, main, "CtrlInit.sjt").body.find("user=bob"),
                          std::string::npos);
                continue;
            }
            if (!row.refocus)
                continue;
            const REPLY focused = Control(*w.client, w.cookie, w.id, "CtrlInvoke.sjt");
            EXPECT_NE(focused.scripts.find(".requestFocus()"), std::string::npos)
                << focused.scripts;
            const REPLY login = TypeLogin(*w.client, w.cookie, w.id, "bob", "bob-secret");
            EXPECT_NE(login.scripts.find("Main.CreateSession(Main.Main.getContentPane()"),
                      std::string::npos)
                << login.scripts;
            // The client closes the login window, as its main session begins.
            Control(*w.client, w.cookie, w.id, "CtrlClosed.sjt");
        }
    }
}

// A login window's box that goes without its OK: the request that closed it never came (the
// client closed the box and the request was lost), and the window, which waits for its client
// without a thread, asks its client after an answer wait whether it still shows the box; or an
// init comes again and builds the window anew, shown, without the box. The failed login's box
// that goes so leaves the focus in the window's user field, and its login goes on as in any
// window; the crash report whose close was lost lets its user in as its OK does, and one that
// went with a window built anew leaves the window's login to be made again, the report shown once.
TEST_F(KernelTest, ALoginWindowWhoseBoxGoesWithoutItsOkGoesOn) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    const auto closeLost = [&](int id) {
        // The client no longer shows the box: its frame answers that it is not showing.
        bool asked = false;
        for (int poll = 0; poll < 4 && !asked; ++poll)
            asked =
                Poll().find("Main.PostInvokeReq(" + std::to_string(id) + ");") != std::string::npos;
        EXPECT_TRUE(asked) << "the client was never asked about its box";
        const REPLY resumed = Control(id, "CtrlInvoke.sjt");
        EXPECT_NE(resumed.scripts.find(".isShowing()"), std::string::npos) << resumed.scripts;
        return resumed;
    };
    const auto initAgain = [&](int id) {
        const REPLY again = Control(id, "CtrlInit.sjt");
        EXPECT_NE(again.scripts.find(".setMaximum(true)"), std::string::npos) << again.scripts;
        return again;
    };
    // The box of a wrong password: of the window's automatic login, or of the user's click. The
    // window's id.
    const auto failed = [&](bool typed) {
        Connect(typed ? "" : LoginData("alice", "wrong"));
        REPLY box = Control(1, "CtrlInit.sjt");
        if (typed)
            box = TypeLogin(m_Client, m_Cookie, 1, "alice", "wrong");
        EXPECT_NE(box.scripts.find("wrong username or password"), std::string::npos) << box.scripts;
        return 1;
    };
    // The report of the client's crashed session, after the login typed into the login window
    // its close brought.
    const auto crashed = [&] {
        int id = LogIn("alice", "alice-secret");
        CrashAndClose({{m_Client, m_Cookie, id}});
        Control(id, "CtrlInit.sjt");
        // The window's step that puts the focus in its user field, which its client asks for.
        Control(id, "CtrlInvoke.sjt");
        // What the sessions before left for the poll goes before the box's ask.
        EXPECT_NE(Poll().find("Main.PostSessionCrash("), std::string::npos);
        const REPLY box = TypeLogin(m_Client, m_Cookie, id, "alice", "alice-secret");
        EXPECT_NE(box.scripts.find("Session Crash!"), std::string::npos) << box.scripts;
        return id;
    };
    struct ROW {
        const char* way;
        std::function<int()> box;
        const char* told;
        std::function<REPLY(int)> away;
        // What the box's close lets in: the main window comes with it.
        bool admits;
    };
    const ROW rows[] = {
        {"its close lost", [&] { return failed(false); }, "wrong username or password", closeLost,
         false},
        {"an init again", [&] { return failed(true); }, "wrong username or password", initAgain,
         false},
        {"the crash report's close lost", crashed, "Session Crash!", closeLost, true},
        {"an init again over the crash report", crashed, "Session Crash!", initAgain, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.way);
        m_Cookie.clear();
        const int id = row.box();
        ASSERT_NE(id, 0);
        const REPLY resumed = row.away(id);
        EXPECT_EQ(resumed.scripts.find(row.told), std::string::npos) << resumed.scripts;
        if (row.admits) {
            const int main = CreatedSession(resumed.scripts);
            Control(id, "CtrlClosed.sjt");
            EXPECT_NE(Control(main, "CtrlInit.sjt").body.find("user=alice write=1"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(resumed.scripts.find("Main.CreateSession(Main.Main.getContentPane()"),
                  std::string::npos)
            << resumed.scripts;
        EXPECT_NE(Control(id, "CtrlInvoke.sjt").scripts.find(".requestFocus()"), std::string::npos);
        const REPLY login = TypeLogin(m_Client, m_Cookie, id, "alice", "alice-secret");
        EXPECT_NE(CreatedSession(login.scripts), 0);
        EXPECT_EQ(login.scripts.find(row.told), std::string::npos) << login.scripts;
    }
}

TEST_F(KernelTest, ASlowHandlerAnswersNotReadyAndCtrlNextCollectsItsAnswer) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    const int id = LogIn("alice", "alice-secret");
    ASSERT_EQ(id, 2);
    // What the login window left for the poll goes first.
    Poll();
    Gate()(false);
    const std::string event = ActionEvent(1);
    auto slow = std::async(std::launch::async,
                           [&] { return Request("/SJT/2/CtrlEvent.sjt", event, m_Cookie); });
    WaitForHandler();
    REPLY first = AdvanceUntil(slow, 13);
    EXPECT_EQ(first.body, NOT_READY);
    // A client that lost the "not ready" answer sends no CtrlNext: after a poll's wait without a
    // request of the session, its poll asks for one, and that request, of whatever kind, waits
    // for the same answer; as does a request of the user meanwhile, whose event goes.
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostInvokeReq(2);\n};\nUpdate();\n");
    auto asked = std::async(std::launch::async,
                            [&] { return Request("/SJT/2/CtrlInvoke.sjt", "", m_Cookie); });
    EXPECT_EQ(AdvanceUntil(asked, 13).body, NOT_READY);
    const std::string other = ActionEvent(0);
    auto again = std::async(std::launch::async,
                            [&] { return Request("/SJT/2/CtrlEvent.sjt", other, m_Cookie); });
    EXPECT_EQ(AdvanceUntil(again, 13).body, NOT_READY);
    Gate()(true);
    REPLY collected = Control(id, "CtrlNext.sjt");
    ASSERT_EQ(collected.status, 200u);
    EXPECT_NE(collected.body.find("setText(\"slow done\")"), std::string::npos) << collected.body;
    EXPECT_EQ(collected.body.find("setText(\"clicked\")"), std::string::npos) << collected.body;
    // The session goes on as before.
    REPLY next = Control(id, "CtrlEvent.sjt", ActionEvent(0));
    EXPECT_NE(next.body.find("setText(\"clicked\")"), std::string::npos) << next.body;
}

// The client sends one control request at a time: one that comes while another is in progress
// shows that the client never got the other's answer (its connection went). It waits for that
// request to end and is served after it, never closed without an answer.
TEST_F(KernelTest, ASecondControlRequestOfTheClientWaitsForTheOneInProgressAndIsServedAfterIt) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    // Two windows of one client: a login window that waits (1) and one that logs in (2), whose
    // main session (3) runs the slow action.
    Connect();
    ASSERT_EQ(Request("/SJT/CtrlConnect.sjt", LoginData("alice", "alice-secret"), m_Cookie).status,
              200u);
    REPLY init = Control(2, "CtrlInit.sjt");
    ASSERT_NE(init.body.find("Main.CreateSession(Main.Main.getContentPane(), 3);"),
              std::string::npos);
    Control(2, "CtrlClosed.sjt");
    Control(3, "CtrlInit.sjt");
    Gate()(false);
    const std::string event = ActionEvent(1);
    auto slow = std::async(std::launch::async,
                           [&] { return Request("/SJT/3/CtrlEvent.sjt", event, m_Cookie); });
    WaitForHandler();
    auto second = std::async(std::launch::async,
                             [&] { return Request("/SJT/1/CtrlInit.sjt", "", m_Cookie); });
    ASSERT_TRUE(
        TracesShow("client-session-id=1 waits for the control request of client-session-id=3"));
    // The handler is held: the request in progress has not ended, and the second one waits.
    EXPECT_NE(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    Gate()(true);
    REPLY done = slow.get();
    EXPECT_NE(done.body.find("setText(\"slow done\")"), std::string::npos) << done.body;
    m_Client.Run(done.body, 3);
    const REPLY window = second.get();
    EXPECT_EQ(window.status, 200u);
    EXPECT_NE(window.body.find("new javax.swing.JPasswordField("), std::string::npos)
        << window.body;
}

// The client sends its next control request as soon as it has read an answer, which may be before
// the request that sent it has ended: the thread of the first request is held there, once its
// answer has gone, while the next request of the session comes; both are answered, and the
// session goes on.
TEST_F(KernelTest, TheNextControlRequestIsServedWhileTheRequestThatAnsweredStillEnds) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    auto setSeam = reinterpret_cast<void (*)(void (*)(int))>(
        LoadedSymbol("vqterm.so", "SjtSetControlAnsweredSeam"));
    ASSERT_NE(setSeam, nullptr);
    static std::promise<void> next;
    next = std::promise<void>();
    // The seam is reached once the answer has gone: the client may read it before.
    static std::promise<void> reached;
    reached = std::promise<void>();
    static std::atomic<bool> held{false};
    held = false;
    setSeam([](int) {
        if (!held.exchange(true)) {
            reached.set_value();
            next.get_future().wait_for(std::chrono::seconds(10));
        }
    });
    struct UNSET {
        void (*set)(void (*)(int));
        ~UNSET() { set(nullptr); }
    } unset{setSeam};
    // The first answer, read by its length while its request's thread is held.
    const int first = m_Listener.Connect();
    ASSERT_GE(first, 0);
    const int accepted = m_Listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    const std::string event = ActionEvent(0);
    const std::string text =
        "POST /SJT/2/CtrlEvent.sjt HTTP/1.1\r\nHost: localhost\r\nCookie: KOVA=" + m_Cookie +
        "\r\nContent-Length: " + std::to_string(event.size()) + "\r\n\r\n" + event;
    ::send(first, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    std::smatch length;
    for (ssize_t n; (n = ::recv(first, buffer, sizeof(buffer), 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
        const size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos &&
            std::regex_search(answer, length, std::regex("Content-Length: (\\d+)")) &&
            answer.size() >= end + 4 + std::stoul(length[1].str()))
            break;
    }
    EXPECT_NE(answer.find("setText(\"clicked\")"), std::string::npos) << answer;
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The session's next control request, while the first one's thread has not yet ended.
    const REPLY second = Request("/SJT/2/CtrlEvent.sjt", ActionEvent(0), m_Cookie);
    next.set_value();
    ::close(first);
    ASSERT_TRUE(second.answered) << Traces();
    EXPECT_EQ(second.status, 200u);
    EXPECT_NE(second.body.find("setText(\"clicked\")"), std::string::npos) << second.body;
    EXPECT_EQ(Traces().find("another control request of this client is in progress"),
              std::string::npos);
}

// A CtrlNext that comes when the session waits for no values (the client sent its values or its
// confirmation again, or an earlier request stood for it) is answered, and the session goes on:
// a request closed without an answer would leave the client, which sends one at a time, no way
// on.
TEST_F(KernelTest, ACtrlNextTheSessionDoesNotWaitForIsAnsweredAndTheSessionGoesOn) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    for (const char* values : {"", "12~|"}) {
        SCOPED_TRACE(values);
        const REPLY again = Request("/SJT/2/CtrlNext.sjt", values, m_Cookie);
        ASSERT_TRUE(again.answered) << Traces();
        EXPECT_EQ(again.status, 200u);
        EXPECT_EQ(again.body, ScriptedClient::CONFIRMED);
    }
    const REPLY click = Control(2, "CtrlEvent.sjt", ActionEvent(0));
    EXPECT_NE(click.body.find("setText(\"clicked\")"), std::string::npos) << click.body;
}

// A request of the client that comes after the main session's thread has read the clock for its
// lost-client rule, and before the rule compares, leaves a contact time later than the clock the
// thread read: a contact just now. The session goes on and its client is not taken as lost.
TEST_F(KernelTest, AContactAfterTheSessionReadTheClockLeavesTheMainSessionLive) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    auto setSeam = reinterpret_cast<void (*)(void (*)(int))>(
        LoadedSymbol("vqterm.so", "SjtSetLostClientSeam"));
    ASSERT_NE(setSeam, nullptr);
    auto setWait = reinterpret_cast<void (*)(unsigned)>(
        LoadedSymbol("sjttest_ui.so", "SjtTestUi_SetWaitTime"));
    ASSERT_NE(setWait, nullptr);
    static std::promise<void> reached;
    reached = std::promise<void>();
    static std::promise<void> go;
    go = std::promise<void>();
    static std::atomic<bool> held{false};
    held = false;
    setSeam([](int id) {
        if (id == 2 && !held.exchange(true)) {
            reached.set_value();
            go.get_future().wait_for(std::chrono::seconds(10));
        }
    });
    struct UNSET {
        void (*set)(void (*)(int));
        ~UNSET() { set(nullptr); }
    } unset{setSeam};
    // The run loop's wait after this event ends on the clock at once, and the session thread
    // reads the clock for the rule.
    setWait(1);
    EXPECT_EQ(Control(2, "CtrlEvent.sjt", ActionEvent(0)).status, 200u);
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The clock goes on, and the client's request comes meanwhile.
    DP::CClock::Advance(1);
    EXPECT_EQ(Request("/SJT/2/TUI/x", "", m_Cookie).body, "private");
    go.set_value();
    // The wait that ended posts its step, which the session runs with the client's invoke.
    std::string posted;
    for (int round = 0; round < 5 && posted.find("PostInvokeReq(2)") == std::string::npos; ++round)
        posted = Poll();
    ASSERT_NE(posted.find("Main.PostInvokeReq(2);"), std::string::npos) << posted;
    const REPLY invoke = Control(2, "CtrlInvoke.sjt");
    EXPECT_NE(invoke.body.find("setText(\"waited "), std::string::npos) << invoke.body;
    EXPECT_EQ(Traces().find("has lost its client"), std::string::npos);
    EXPECT_NE(Control(2, "CtrlEvent.sjt", ActionEvent(0)).body.find("setText(\"clicked\")"),
              std::string::npos);
}

TEST_F(KernelTest, InvokeRequestsRunTheQueuedStepsOnTheSessionThread) {
    StartTerminal();
    Connect();
    Control(1, "CtrlInit.sjt");
    // The login window queued its focus step: the poll asks the client for an invoke request.
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostInvokeReq(1);\n};\nUpdate();\n");
    REPLY invoke = Control(1, "CtrlInvoke.sjt");
    EXPECT_NE(invoke.body.find(".setCaretPosition(0);\n"), std::string::npos) << invoke.body;
    EXPECT_NE(invoke.body.find(".requestFocus();\n"), std::string::npos) << invoke.body;
    // An invoke request of a step that has run (the client was asked twice for it, since the
    // answer that asked first seemed lost) gets the empty update, and the session goes on.
    EXPECT_EQ(Request("/SJT/1/CtrlInvoke.sjt", "", m_Cookie).body, EMPTY_UPDATE);
    EXPECT_EQ(Control(1, "CtrlEvent.sjt", ActionEvent(0)).status, 200u);
    EXPECT_EQ(Traces().find("0x210f001c"), std::string::npos);
}

TEST_F(KernelTest, AModulesOwnHandleEndsItsWaitAndItsStepRunsWithTheNextInvoke) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    auto wake = reinterpret_cast<void (*)()>(LoadedSymbol("sjttest_ui.so", "SjtTestUi_Wake"));
    ASSERT_NE(wake, nullptr);
    wake();
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostInvokeReq(2);\n};\nUpdate();\n");
    REPLY invoke = Control(2, "CtrlInvoke.sjt");
    EXPECT_NE(invoke.body.find("setText(\"woken\")"), std::string::npos) << invoke.body;
}

TEST_F(KernelTest, AModulesWaitWithATimeOutLastsItsWholeTimeOnTheClock) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    auto setWait = reinterpret_cast<void (*)(unsigned)>(
        LoadedSymbol("sjttest_ui.so", "SjtTestUi_SetWaitTime"));
    ASSERT_NE(setWait, nullptr);
    // The wait after this event lasts longer than two rounds of the lost-client time; the client
    // polls meanwhile, so that the session stays.
    setWait(70000);
    EXPECT_EQ(Control(2, "CtrlEvent.sjt", ActionEvent(0)).status, 200u);
    std::string posted;
    for (int round = 0; round < 12 && posted.find("PostInvokeReq(2)") == std::string::npos;
         ++round) {
        posted = Poll();
    }
    ASSERT_NE(posted.find("Main.PostInvokeReq(2);"), std::string::npos) << posted;
    REPLY invoke = Control(2, "CtrlInvoke.sjt");
    std::smatch waited;
    ASSERT_TRUE(
        std::regex_search(invoke.body, waited, std::regex(R"re(setText\("waited (\d+)"\))re")))
        << invoke.body;
    EXPECT_GE(std::stoull(waited[1].str()), 70000u);
}

TEST_F(KernelTest, TheBusyStateAnswersAtOnceAndDefersInvokesToItsEnd) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    // What the login window left for the poll goes first.
    Poll();
    Gate()(false);
    // The handler enters the busy state: the request is answered while the handler works on.
    REPLY busy = Control(2, "CtrlEvent.sjt", ActionEvent(4));
    EXPECT_EQ(busy.body, EMPTY_UPDATE);
    WaitForHandler();
    // An invoke request meanwhile is answered empty and deferred.
    EXPECT_EQ(Request("/SJT/2/CtrlInvoke.sjt", "", m_Cookie).body, EMPTY_UPDATE);
    Gate()(true);
    // The end of the busy state asks the client for an update request through the poll; a client
    // that lost that poll's answer is asked again by its next poll.
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostUpdateReq(2);\n};\nUpdate();\n");
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostUpdateReq(2);\n};\nUpdate();\n");
    REPLY update = Control(2, "CtrlUpdate.sjt");
    EXPECT_NE(update.body.find("setText(\"busy done\")"), std::string::npos) << update.body;
    EXPECT_NE(update.body.find(" Main.PostInvokeRequest(2);\n"), std::string::npos) << update.body;
}

// The answer of the update request after a busy state, which sets a text, goes in each way: a
// client gone before the answer went is asked at its next poll for a request that brings it, and
// one that got the answer whole and never ran it gets it again in place of its next click, which
// follows as a step its poll asks for; the window shows the text and answers the click.
TEST_F(KernelTest, TheUpdateRequestWhoseAnswerIsLostLeavesTheWindowGoingOn) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    for (const LOSS loss : {LOSS::UNREAD, LOSS::AT_ONCE, LOSS::HELD}) {
        SCOPED_TRACE(static_cast<int>(loss));
        Gate()(true);
        EXPECT_EQ(Control(2, "CtrlEvent.sjt", ActionEvent(4)).body, EMPTY_UPDATE);
        EXPECT_EQ(Poll(), "Update()\n{\n Main.PostUpdateReq(2);\n};\nUpdate();\n");
        Lose("/SJT/2/CtrlUpdate.sjt", loss);
        if (loss == LOSS::AT_ONCE) {
            const std::string poll = Poll();
            EXPECT_NE(poll.find("Main.PostInvokeReq(2);"), std::string::npos) << poll;
            const REPLY again = Control(2, "CtrlInvoke.sjt");
            EXPECT_NE(again.scripts.find("setText(\"busy done\")"), std::string::npos)
                << again.scripts;
        }
        const REPLY clicked = Control(2, "CtrlEvent.sjt", ActionEvent(0));
        std::string scripts = clicked.scripts;
        if (loss != LOSS::AT_ONCE) {
            EXPECT_NE(scripts.find("setText(\"busy done\")"), std::string::npos) << scripts;
            const std::string poll = Poll();
            EXPECT_NE(poll.find("Main.PostInvokeReq(2);"), std::string::npos) << poll;
            scripts += Control(2, "CtrlInvoke.sjt").scripts;
        }
        EXPECT_NE(scripts.find("setText(\"clicked\")"), std::string::npos) << scripts;
    }
    for (int held : m_Held)
        ::close(held);
}

// The client closes its session while a handler waits for the client's next request (the end of a
// busy state waits for the update request; a handler's round trip waits for its values): the
// close's wake-up ends the wait, the handler unwinds and the close is answered at once with the
// login window, the clock standing still. The session ended where its client wanted it ended: no
// crash notice of it reaches the poll.
TEST_F(KernelTest, AClosedSessionWhoseHandlerWaitsForTheClientAnswersTheCloseAtOnce) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    Gate()(true);
    EXPECT_EQ(Control(2, "CtrlEvent.sjt", ActionEvent(4)).body, EMPTY_UPDATE);
    // The handler has left its busy state and waits for the update request, which the client
    // does not send: it closes the session instead.
    EXPECT_EQ(Poll(), "Update()\n{\n Main.PostUpdateReq(2);\n};\nUpdate();\n");
    const REPLY closed = Request("/SJT/2/CtrlClosed.sjt", "", m_Cookie);
    ASSERT_TRUE(closed.answered) << "the close waited for the clock";
    EXPECT_EQ(Unmarked(closed.body),
              "Update()\n{\n" + Offer(3) + "\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
    m_Client.Run(closed.body, 2);
    EXPECT_EQ(Control(3, "CtrlInit.sjt").status, 200u);
    EXPECT_EQ(Poll().find("PostSessionCrash"), std::string::npos);
}

// The login window's password logins pass the service's one back-off, that of REST and the command
// line: after the third failure of a name its caller's logins of that name wait, the right
// password too, and the failed-logon box says so, where a wrong password's box names a wrong
// username or password. The caller is the peer
// group of the connection, here the account of this test. Another name of the same caller logs in
// at once, and once the hold has passed the right password is taken again.
TEST_F(KernelTest, FailedLoginsHoldTheCallersLoginsOfThatNameBack) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    std::chrono::steady_clock::time_point third;
    // Each window of the client tries once with a wrong password.
    for (int window = 1; window <= 3; ++window) {
        if (window == 1)
            Connect(LoginData("alice", "wrong"));
        else
            Request("/SJT/CtrlConnect.sjt", LoginData("alice", "wrong"), m_Cookie);
        third = std::chrono::steady_clock::now();
        REPLY failed = Request("/SJT/" + std::to_string(window) + "/CtrlInit.sjt", "", m_Cookie);
        EXPECT_NE(failed.body.find("Login failed!"), std::string::npos) << window;
        EXPECT_NE(failed.body.find("wrong username or password"), std::string::npos) << window;
    }
    // The hold of the third failure is one second; a machine too busy to ask again within it
    // cannot tell the hold from its end.
    Request("/SJT/CtrlConnect.sjt", LoginData("alice", "alice-secret"), m_Cookie);
    const REPLY held = Request("/SJT/4/CtrlInit.sjt", "", m_Cookie);
    if (std::chrono::steady_clock::now() - third < std::chrono::milliseconds(900)) {
        EXPECT_NE(held.body.find("Login failed!"), std::string::npos) << held.body;
        EXPECT_NE(held.body.find("are held back for 1 second;"), std::string::npos) << held.body;
        EXPECT_EQ(held.body.find("wrong username or password"), std::string::npos) << held.body;
        EXPECT_EQ(held.body.find("Main.CreateSession(Main.Main.getContentPane(), 5);"),
                  std::string::npos)
            << held.body;
        EXPECT_TRUE(TracesShow("login of alice from uid " + std::to_string(::geteuid()) +
                               " held back after repeated failures"))
            << Traces();
    }
    // Another name of the same caller: a client of its own.
    const std::string aliceCookie = m_Cookie;
    Connect(LoginData("bob", "bob-secret"));
    REPLY bob = Request("/SJT/1/CtrlInit.sjt", "", m_Cookie);
    EXPECT_NE(bob.body.find("Main.CreateSession(Main.Main.getContentPane(), 2);"),
              std::string::npos)
        << bob.body;
    // The hold ends, and alice's right password is taken again.
    m_Cookie = aliceCookie;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string accepted;
    for (int window = 5; std::chrono::steady_clock::now() < limit; ++window) {
        Request("/SJT/CtrlConnect.sjt", LoginData("alice", "alice-secret"), m_Cookie);
        accepted = Request("/SJT/" + std::to_string(window) + "/CtrlInit.sjt", "", m_Cookie).body;
        if (accepted.find("Main.CreateSession(Main.Main.getContentPane(), " +
                          std::to_string(window + 1) + ");") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(accepted.find("Main.CreateSession("), std::string::npos) << accepted;
}

TEST_F(KernelTest, ACrashOfTheSessionReachesTheClientsPoll) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    const int id = LogIn("alice", "alice-secret");
    ASSERT_EQ(id, 2);
    // The failing handler ends the session thread, which then waits for the client's next
    // request; the event request ends without the script.
    const std::string event = ActionEvent(2);
    auto failing = std::async(std::launch::async,
                              [&] { return Request("/SJT/2/CtrlEvent.sjt", event, m_Cookie); });
    REPLY failed = AdvanceUntil(failing, 1);
    EXPECT_EQ(failed.body.find("setText"), std::string::npos);
    // The crash notice comes with a poll (after what the login window left there).
    std::string polled;
    for (int round = 0; round < 5 && polled.find("PostSessionCrash") == std::string::npos;
         ++round) {
        polled = Poll();
    }
    EXPECT_EQ(polled.rfind("Update()\n{\n", 0), 0u);
    EXPECT_NE(polled.find("\n Main.PostSessionCrash(2);\n};\nUpdate();\n"), std::string::npos)
        << polled;
    // The crashed session cannot go on: each request of it is answered with the session's end,
    // never closed without an answer, and its close brings the login window.
    for (const char* control : {"CtrlEvent.sjt", "CtrlInvoke.sjt"}) {
        SCOPED_TRACE(control);
        const REPLY after = Request(std::string("/SJT/2/") + control, ActionEvent(0), m_Cookie);
        EXPECT_EQ(after.status, 200u);
        EXPECT_NE(after.body.find("Session.Ctrl.Quit = true;"), std::string::npos) << after.body;
    }
    const REPLY closed = Control(2, "CtrlClosed.sjt");
    EXPECT_NE(closed.body.find("Main.CreateSession(Main.Main.getContentPane(), 3);"),
              std::string::npos)
        << closed.body;
}

TEST_F(KernelTest, AJavaErrorOfTheClientEndsItsSessionAndGivesItANewLogin) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    REPLY error = Request("/SJT/2/CtrlError.sjt", "java.lang.NullPointerException", m_Cookie);
    EXPECT_EQ(Unmarked(error.body),
              "Update()\n{\n" + Offer(3) + "\n Session.Ctrl.Ready = true;\n}\nUpdate();\n");
    EXPECT_TRUE(TracesShow("java.lang.nullpointerexception"));
    // The ended session takes no more requests; the new login window does.
    EXPECT_EQ(Request("/SJT/2/CtrlEvent.sjt", ActionEvent(0), m_Cookie).status, 404u);
    EXPECT_EQ(Control(3, "CtrlInit.sjt").status, 200u);
    // The client's own error is no crash of the session: the login through that window shows no
    // crash report.
    ScriptedClient::Object* user = m_Client.Latest("javax.swing.JTextField");
    ScriptedClient::Object* password = m_Client.Latest("javax.swing.JPasswordField");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(password, nullptr);
    user->text = "alice";
    password->text = "alice-secret";
    const REPLY login = Control(3, "CtrlEvent.sjt", ActionEvent(0));
    EXPECT_NE(login.scripts.find("Main.CreateSession("), std::string::npos) << login.scripts;
    EXPECT_EQ(login.scripts.find("Session Crash!"), std::string::npos) << login.scripts;
    EXPECT_EQ(Poll().find("PostSessionCrash"), std::string::npos);
}

TEST_F(KernelTest, ACrashReportIsShownOnlyAfterTheNextLogin) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    int id = LogIn("alice", "alice-secret");
    ASSERT_EQ(id, 2);
    // The client closes the crashed session and gets a login window, which shows nothing of it.
    CrashAndClose({{m_Client, m_Cookie, id}});
    ASSERT_EQ(id, 3);
    REPLY window = Control(3, "CtrlInit.sjt");
    ASSERT_EQ(window.status, 200u);
    EXPECT_EQ(window.body.find("Session Crash!"), std::string::npos);
    EXPECT_EQ(window.body.find("on purpose"), std::string::npos);
    // The user types name and password and presses the button: the report comes after the login.
    ScriptedClient::Object* user = m_Client.Latest("javax.swing.JTextField");
    ScriptedClient::Object* password = m_Client.Latest("javax.swing.JPasswordField");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(password, nullptr);
    user->text = "alice";
    password->text = "alice-secret";
    // The box's answer asks the client to confirm that it shows the box, before the rest comes.
    REPLY login = Control(3, "CtrlEvent.sjt", ActionEvent(0));
    EXPECT_NE(login.scripts.find("Session Crash!"), std::string::npos) << login.scripts << Traces();
    EXPECT_NE(login.scripts.find("on purpose"), std::string::npos);
    // It names the event that failed: the listener kind and the object.
    EXPECT_NE(login.scripts.find("CTsc_::JavaEvent(): Error in Event=2, Obj="), std::string::npos)
        << login.scripts;
    EXPECT_EQ(login.scripts.find("Main.CreateSession(Main.Main.getContentPane()"),
              std::string::npos)
        << login.scripts;
    // Its OK lets the user in: the main window comes.
    const REPLY ok = CloseBox(m_Client, m_Cookie, 3);
    EXPECT_EQ(CreatedSession(ok.scripts), 4);
    EXPECT_NE(ok.scripts.find(" Session.Ctrl.Quit = true;\n"), std::string::npos) << ok.scripts;
    Control(3, "CtrlClosed.sjt");
    EXPECT_NE(Control(4, "CtrlInit.sjt").body.find("user=alice write=1"), std::string::npos);
    EXPECT_EQ(Traces().find("alice-secret"), std::string::npos);
}

TEST_F(KernelTest, AMainSessionWhoseClientStopsPollingIsDroppedAfterThirtySeconds) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    const int id = LogIn("alice", "alice-secret");
    ASSERT_EQ(id, 2);
    // While the main session lives, a second connect of the client is refused.
    REPLY refused = Request("/SJT/CtrlConnect.sjt", "", m_Cookie);
    EXPECT_NE(refused.body.find("Multiple sessions from one client"), std::string::npos);
    DP::CClock::Advance(31);
    // The session thread notices at its next wake-up of the clock; then a connect is served.
    REPLY accepted;
    for (int round = 0; round < 400; ++round) {
        accepted = Request("/SJT/CtrlConnect.sjt", "", m_Cookie);
        if (accepted.body.find("Main.CreateSession") != std::string::npos)
            break;
        DP::CClock::Advance(1);
    }
    EXPECT_NE(accepted.body.find("Main.CreateSession"), std::string::npos) << accepted.body;
    // The client has gone: nothing crashed.
    EXPECT_TRUE(TracesShow("client-session-id=2 has ended: its client has gone"));
    EXPECT_EQ(Traces().find("was crashed"), std::string::npos);
}

TEST_F(KernelTest, TheUiModuleIsFreedWithTheLastWebSessionAndLoadedAgainLater) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    EXPECT_TRUE(Mapped("sjttest_ui.so"));
    // The client goes away: its sessions end on the clock, then the dispatcher ends its web
    // session, and the module's library goes with its last session.
    bool freed = false;
    for (int round = 0; round < 600 && !freed; ++round) {
        DP::CClock::Advance(1);
        m_pDispatcher->PollExtension();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        freed = !Mapped("sjttest_ui.so");
    }
    EXPECT_TRUE(freed);
    m_Cookie.clear();
    REPLY init;
    ASSERT_EQ(LogIn("bob", "bob-secret", &init), 2);
    EXPECT_TRUE(Mapped("sjttest_ui.so"));
    EXPECT_NE(init.body.find("user=bob write=1"), std::string::npos) << init.body;
}

TEST_F(KernelTest, AStopOfTheServiceEndsTheSessionsAndShowsTheShutdownPage) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    m_pDispatcher->StartUnloadExtension();
    REPLY closed = Request("/SJT/2/CtrlEvent.sjt", ActionEvent(0), m_Cookie);
    ASSERT_TRUE(closed.answered);
    EXPECT_NE(closed.body.find(" $0=Main.ShutdownPage;\n"), std::string::npos) << closed.body;
    EXPECT_NE(closed.body.find(" Session.Ctrl.Quit = true;\n"), std::string::npos);
    // Every session thread ends without the client: the stop completes.
    while (m_pDispatcher->PollExtension() != DP::POLL_STOP) {
    }
    delete m_pDispatcher;
    m_pDispatcher = nullptr;
}

TEST_F(KernelTest, ALoginWindowWhoseClientSendsNothingForThirtySecondsEnds) {
    StartTerminal();
    Connect();
    Control(1, "CtrlInit.sjt");
    // No request, no poll: after 30 s of the clock the client counts as lost.
    for (int round = 0; round < 200 && Traces().find("0x210f000a") == std::string::npos; ++round) {
        DP::CClock::Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(TracesShow("0x210f000a"));
    // The window no longer takes events: the client that comes back is told that it ended, and
    // its close brings a new login window; the lost client's address no longer counts.
    EXPECT_EQ(Request("/SJT/1/CtrlEvent.sjt", "", m_Cookie).body, SESSION_QUIT);
    EXPECT_EQ(Unmarked(Control(1, "CtrlClosed.sjt").body),
              "Update()\n{\n" + Offer(2) + "\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
}

// The client of a main session is away past the 30 s rule (a laptop that sleeps): its next poll
// asks at once for a request of the session, which tells it that the session ended, and its close
// brings the login window.
TEST_F(KernelTest, AClientThatWasAwayPastThirtySecondsIsToldAtItsNextPollThatItsSessionEnded) {
    StartTerminal("RaidAdminGroup=raidadmins\n");
    ASSERT_EQ(LogIn("alice", "alice-secret"), 2);
    Poll();
    DP::CClock::Advance(31);
    ASSERT_TRUE(TracesShow("client-session-id=2 has lost its client"));
    const REPLY poll = Request("/SJT/CtrlPoll.sjt", "", m_Cookie);
    EXPECT_EQ(poll.body, "Update()\n{\n Main.PostInvokeReq(2);\n};\nUpdate();\n");
    const REPLY invoke = Control(2, "CtrlInvoke.sjt");
    ASSERT_TRUE(invoke.answered);
    EXPECT_EQ(invoke.body, SESSION_QUIT);
    EXPECT_EQ(Control(2, "CtrlEvent.sjt", ActionEvent(0)).body, SESSION_QUIT);
    const REPLY closed = Control(2, "CtrlClosed.sjt");
    EXPECT_NE(closed.body.find("Main.CreateSession(Main.Main.getContentPane(), 3);"),
              std::string::npos)
        << closed.body;
    EXPECT_EQ(Control(3, "CtrlInit.sjt").status, 200u);
}

// After a restart the service knows no session of the client: its first poll is answered at once
// with the page that says the user is logged out and the client's next connect, and its control
// requests end the session on the client.
TEST_F(KernelTest, APollOfASessionTheServiceDoesNotKnowAnswersAtOnceThatTheUserIsLoggedOut) {
    StartTerminal();
    m_Cookie = "1234ABCD";
    const REPLY poll = Request("/SJT/CtrlPoll.sjt", "", m_Cookie);
    ASSERT_TRUE(poll.answered);
    EXPECT_EQ(poll.status, 200u);
    EXPECT_NE(poll.body.find("You are logged out!"), std::string::npos) << poll.body;
    EXPECT_NE(poll.body.find(" $0.setVisible(true);\n Main.StartReq();\n};\nUpdate();\n"),
              std::string::npos)
        << poll.body;
    m_Client.Run(poll.body, ScriptedClient::PROGRAM);
    // The answer gave the client a cookie of this service: its next poll waits as polls wait.
    std::smatch given;
    ASSERT_TRUE(std::regex_search(poll.head, given, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
        << poll.head;
    const std::string old = m_Cookie;
    m_Cookie = given[1].str();
    EXPECT_EQ(Poll(), EMPTY_UPDATE);
    m_Cookie = old;
    EXPECT_EQ(
        Request("/SJT/2/CtrlEvent.sjt", ScriptedClient::EventBlock(1, 5, {"1001", "0"}), m_Cookie)
            .body,
        SESSION_QUIT);
    EXPECT_EQ(Request("/SJT/2/CtrlClosed.sjt", "", m_Cookie).body,
              "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
    // The client's next connect opens a login window.
    const REPLY connect = Connect();
    EXPECT_NE(connect.body.find("Main.CreateSession(Main.Main.getContentPane(), 1);"),
              std::string::npos)
        << connect.body;
    // A window of the run before whose request comes only now, beside the new login window, ends
    // as well: this service never handed out its number.
    for (const char* control : {"CtrlInvoke.sjt", "CtrlUpdate.sjt", "CtrlNext.sjt"}) {
        const REPLY late = Request("/SJT/3/" + std::string(control), "", m_Cookie);
        EXPECT_EQ(late.status, 200u) << control;
        EXPECT_EQ(late.body, SESSION_QUIT) << control;
    }
    EXPECT_EQ(Request("/SJT/3/CtrlClosed.sjt", "", m_Cookie).body,
              "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
    // The new login window is untouched by them.
    const REPLY init = Control(1, "CtrlInit.sjt");
    EXPECT_EQ(init.status, 200u);
    EXPECT_NE(init.body.find("new javax.swing.JPasswordField(21)"), std::string::npos) << init.body;
}

// The windows count for the account that opens them (root, here), whatever loopback address it
// takes: beyond its 16 a connect closes the account's oldest window that waits, instead of being
// refused, so that the account never holds more and the port's threads stay free for others. The
// closed window's first request is answered with the session's end, never left without an
// answer.
TEST_F(KernelTest, LoginWindowsThatWaitForALoginAreBoundPerAccountAndLeaveThePortsThreadsToOthers) {
    StartTerminal();
    // A request from a loopback address of its choice; a freeze of the port, and nothing else,
    // runs out the client's generous wait.
    const auto from = [&](const std::string& source, const std::string& path) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &address.sin_addr);
        EXPECT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        address.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        timeval limit{60, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        const int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        return Exchange(client, path, "", "");
    };
    const auto opened = [](const REPLY& reply) {
        return reply.status == 200 && reply.body.find("Main.CreateSession(") != std::string::npos;
    };
    // The window's session as its client asks for it with the cookie of its connect.
    const auto session = [&](const REPLY& connect) {
        std::smatch cookie;
        std::smatch id;
        EXPECT_TRUE(
            std::regex_search(connect.head, cookie, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")));
        EXPECT_TRUE(
            std::regex_search(connect.body, id, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")));
        return std::pair<std::string, std::string>(cookie.empty() ? "" : cookie[1].str(),
                                                   id.empty() ? "" : id[1].str());
    };
    // The window's first request: the login window, or the session's end for a window closed
    // for a newer one.
    const auto first = [&](const std::pair<std::string, std::string>& window) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        const int accepted = m_Listener.Accept();
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        return Exchange(client, "/SJT/" + window.second + "/CtrlInit.sjt", "", window.first);
    };
    // Four addresses of one account, 16 connects each: more windows than the pool that serves the
    // port has threads (60), all opened, the account's oldest closed for the newest.
    std::pair<std::string, std::string> oldest, newest;
    for (int peer = 2; peer <= 5; ++peer) {
        const std::string source = "127.0.0." + std::to_string(peer);
        for (int window = 0; window < 16; ++window) {
            const REPLY reply = from(source, "/SJT/CtrlConnect.sjt");
            ASSERT_TRUE(opened(reply)) << source << " #" << window << ": " << reply.body;
            (peer == 2 && window == 0 ? oldest : newest) = session(reply);
        }
    }
    const REPLY closed = first(oldest);
    EXPECT_EQ(closed.status, 200u) << "the account's oldest window";
    EXPECT_EQ(closed.body, "Update()\n{\n Session.Ctrl.Quit = true;\n};\nUpdate();\n")
        << "the account's oldest window";
    const REPLY shown = first(newest);
    EXPECT_EQ(shown.status, 200u) << "the account's newest window";
    EXPECT_NE(shown.body.find(" Session.SJTerm.Main.setVisible(true);\n"), std::string::npos)
        << "the account's newest window";
    // Others are still served.
    const REPLY other = from("127.0.0.1", "/SJT/no-such-file.txt");
    EXPECT_TRUE(other.answered);
    EXPECT_EQ(other.status, 404u) << other.head;
}

// A turn that its client does not take up is not lost for the others: two windows of the account
// closed for newer ones leave their clients waiting for their turns; a window that ends frees a
// place, which the older of them is told of. That client does not come: the other one's next poll
// tells it that its turn has come, and its connect opens a window.
TEST_F(KernelTest, ATurnOfALoginWindowThatItsClientDoesNotTakeUpPassesToTheNextClientThatPolls) {
    StartTerminal();
    struct WINDOW {
        std::string cookie;
        std::string id;
    };
    const auto connect = [&](const std::string& cookie) {
        const REPLY reply = Request("/SJT/CtrlConnect.sjt", "", cookie);
        std::smatch given, id;
        if (!std::regex_search(reply.head, given, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")) &&
            cookie.empty())
            ADD_FAILURE() << reply.head;
        EXPECT_TRUE(
            std::regex_search(reply.body, id, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
            << reply.body;
        return WINDOW{given.empty() ? cookie : given[1].str(), id.empty() ? "" : id[1].str()};
    };
    const auto poll = [&](const WINDOW& window) {
        auto answer = std::async(std::launch::async,
                                 [&] { return Request("/SJT/CtrlPoll.sjt", "", window.cookie); });
        return AdvanceUntil(answer, 1).body;
    };
    // The account's 16 windows and two more, each of which closes the oldest that waits.
    std::vector<WINDOW> windows;
    for (int n = 0; n < 18; ++n)
        windows.push_back(connect(""));
    const std::string refused = poll(windows[1]);
    EXPECT_NE(refused.find(" $0.setVisible(true);"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Main.StartReq();"), std::string::npos) << refused;
    EXPECT_EQ(Request("/SJT/" + windows[17].id + "/CtrlClosed.sjt", "", windows[17].cookie).body,
              "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
    const std::string told = poll(windows[1]);
    EXPECT_NE(told.find("Main.StartReq();"), std::string::npos) << told;
    const WINDOW again = connect(windows[1].cookie);
    EXPECT_NE(again.id, "");
}

// A client told that its turn has come connects once: a client whose connect opened its window
// before its poll took the tell is not told again, where the tell brought a second connect, which
// found no place while the first window was open, held the client's next requests (the person's
// click in that window) for an answer wait, and ended in the refusal page.
TEST_F(KernelTest, AClientWhoseConnectTookItsTurnBeforeItsPollIsNotToldToConnectAgain) {
    StartTerminal();
    const auto connect = [&](const std::string& cookie) {
        const REPLY reply = Request("/SJT/CtrlConnect.sjt", "", cookie);
        std::smatch given;
        std::regex_search(reply.head, given, std::regex("Set-Cookie: KOVA=([0-9A-F]+);"));
        std::smatch id;
        EXPECT_TRUE(
            std::regex_search(reply.body, id, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
            << reply.body;
        return std::make_pair(given.empty() ? cookie : given[1].str(),
                              id.empty() ? "" : id[1].str());
    };
    const auto poll = [&](const std::string& cookie) {
        auto answer = std::async(std::launch::async,
                                 [&] { return Request("/SJT/CtrlPoll.sjt", "", cookie); });
        return AdvanceUntil(answer, 1).body;
    };
    // The account's 16 windows and two more: the first two clients' windows close for newer ones.
    std::vector<std::pair<std::string, std::string>> windows;
    for (int n = 0; n < 18; ++n)
        windows.push_back(connect(""));
    EXPECT_NE(poll(windows[0].first).find(" $0.setVisible(true);"), std::string::npos);
    // A window ends: the turn of the client that waits longest is told to its next poll; its
    // connect comes first.
    EXPECT_EQ(Request("/SJT/" + windows[17].second + "/CtrlClosed.sjt", "", windows[17].first).body,
              "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n");
    const auto again = connect(windows[0].first);
    ASSERT_NE(again.second, "");
    const std::string after = poll(windows[0].first);
    EXPECT_EQ(after.find("Main.StartReq();"), std::string::npos) << after;
}

TEST_F(KernelTest, AModuleThatRegistersAnotherIdGivesError5ThenError6) {
    WriteTerminalSettings("sjttest_ui_wrongid", 272);
    StartTerminal("RaidAdminGroup=raidadmins\n");
    int id = 1;
    for (const char* code : {"0x210f0005", "0x210f0006"}) {
        REPLY connect =
            Request("/SJT/CtrlConnect.sjt", LoginData("alice", "alice-secret"), m_Cookie);
        if (m_Cookie.empty())
            m_Cookie = std::regex_replace(connect.head,
                                          std::regex("[\\s\\S]*KOVA=([0-9A-F]+);[\\s\\S]*"), "$1");
        auto init = std::async(std::launch::async, [&] {
            return Request("/SJT/" + std::to_string(id) + "/CtrlInit.sjt", "", m_Cookie);
        });
        REPLY reply = AdvanceUntil(init, 1);
        if (reply.body == NOT_READY) {
            // The crashed session's thread waited for the client: the client collects the end,
            // which tells it that the session has ended, so that its close brings a login window.
            auto next = std::async(std::launch::async, [&] {
                return Request("/SJT/" + std::to_string(id) + "/CtrlNext.sjt", "", m_Cookie);
            });
            EXPECT_EQ(AdvanceUntil(next, 1).body,
                      "Update()\n{\n Session.Ctrl.Quit = true;\n};\nUpdate();\n");
        }
        EXPECT_TRUE(TracesShow(code)) << code;
        ++id;
    }
}

} // namespace
} // namespace DpTests
