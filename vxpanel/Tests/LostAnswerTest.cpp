// A GUI session whose client never read an answer, on the service as it runs the GUI, driven by the
// scripted client as a raw client of the terminal's protocol: the client logs in, a disk's locate
// LED starts, and an answer of that refresh goes unread: the answer of the invoke request
// that the poll asked for, of the poll itself, of the next request of the refresh's round trip;
// each while it waits unread in the socket, and with the connection closed right after the
// request, while the session's handler still runs. The client then polls while the LED stops,
// sending every request a poll asks for as the Java client does: the first poll brings
// the way on, and the change reaches the window, or the session ends with the login window. A
// client that goes silent while the session waits for the values of its round trip is lost as a
// client silent elsewhere is. The program runs in namespaces of its own, beside the wrapped tests.
#include "GuiSessionFixture.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

namespace DpTests {
namespace {

// The request whose answer the client never reads.
enum class LOST { INVOKE, POLL, NEXT };
// When the client goes: once the whole answer waits unread in its socket, or right after its
// request.
enum class WHEN { UNREAD, AT_ONCE };

// The event row of the change the client must be shown after the loss.
const char STOPPED[] = "Locate LED stopped";

class LostAnswerTest : public GuiSessionTest {
protected:
    // The terminal's requests too: a test waits for the line that takes the client as lost.
    std::string TraceBits() const override { return "vqterm=0x40000080\nvxpanel=0x40000003\n"; }

    // Polls until a poll asks for an invoke request of session id (at most a few polls).
    bool AwaitAsk(GUI_CLIENT& c, int id) {
        for (int round = 0; round < 5; ++round)
            if (Posts(Poll(c).body, "Main.PostInvokeReq", id) != 0)
                return true;
        return false;
    }

    // Sends a request of c and closes its connection without reading the answer: once the whole
    // answer waits in the socket (the clock moving on a second every 100 ms while none has come,
    // for a poll), or right after the request. What waited unread.
    std::string Lose(GUI_CLIENT& c, const std::string& path, const std::string& body, WHEN when) {
        const int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        const int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        const std::string text =
            (body.empty() ? "GET " : "POST ") + path +
            " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nCookie: KOVA=" + c.cookie +
            "\r\n" +
            (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n" + body;
        // Gone at once: the request and the end of the connection arrive together, before the
        // session can have answered.
        const int cork = when == WHEN::AT_ONCE ? 1 : 0;
        ::setsockopt(client, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        std::string unread;
        while (when == WHEN::UNREAD) {
            pollfd entry{client, POLLIN, 0};
            if (::poll(&entry, 1, 100) == 0) {
                DP::CClock::Advance(1);
                continue;
            }
            std::string peeked(1 << 20, '\0');
            const ssize_t n = ::recv(client, peeked.data(), peeked.size(), MSG_PEEK);
            peeked.resize(n > 0 ? static_cast<size_t>(n) : 0);
            std::smatch length;
            const size_t end = peeked.find("\r\n\r\n");
            if (n <= 0 ||
                (end != std::string::npos &&
                 std::regex_search(peeked, length, std::regex("Content-Length: (\\d+)")) &&
                 peeked.size() >= end + 4 + std::stoul(length[1].str()))) {
                unread = peeked;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(client);
        return unread;
    }

    // The client after the loss goes on as the Java client does: it polls, and sends every
    // request that a poll or an answer asks for at once, and the close after an answer that ends
    // the session.
    struct FOLLOWED {
        // What the session sent, and the first answer of an invoke request.
        std::string scripts;
        std::string first;
        // The session ended, and its close brought the login window.
        bool loginWindow = false;
        // The polls that asked for no request of the session.
        int idlePolls = 0;
    };
    // Until text comes in what the session sends, or the login window (at most a few polls).
    FOLLOWED Follow(GUI_CLIENT& c, int id, const std::string& text) {
        FOLLOWED followed;
        const std::string session = "/SJT/" + std::to_string(id) + "/";
        for (int round = 0;
             round < 4 && followed.scripts.find(text) == std::string::npos && !followed.loginWindow;
             ++round) {
            const REPLY poll = Poll(c);
            size_t invokes = Posts(poll.body, "Main.PostInvokeReq", id);
            const size_t updates = Posts(poll.body, "Main.PostUpdateReq", id);
            if (invokes + updates == 0)
                ++followed.idlePolls;
            for (size_t n = 0; n < updates; ++n)
                followed.scripts += Control(c, id, "CtrlUpdate.sjt").scripts;
            for (; invokes != 0 && !followed.loginWindow; --invokes) {
                const REPLY invoke = Control(c, id, "CtrlInvoke.sjt");
                if (followed.scripts.empty())
                    followed.first = invoke.scripts;
                followed.scripts += invoke.scripts;
                invokes += Posts(invoke.scripts, "Main.PostInvokeRequest", id);
                if (invoke.body.find("Session.Ctrl.Quit = true;") != std::string::npos)
                    followed.loginWindow =
                        Request(c, session + "CtrlClosed.sjt").body.find("Main.CreateSession(") !=
                        std::string::npos;
            }
        }
        return followed;
    }
};

// Each request whose answer can go unread, at each moment: the first poll of the client after the
// loss asks it for a request of the session, which the client sends, and the LED's stop reaches
// its window without a poll that waits in vain; or the session ends with the login window.
TEST_F(LostAnswerTest, ASessionGoesOnAfterEachAnswerItsClientNeverRead) {
    struct CASE {
        const char* what;
        LOST lost;
        WHEN when;
        // The first answer after the loss is the one the client missed: the rest of the refresh,
        // which asks for no values. (The rest that waited unread in the socket is a complete
        // answer, which nothing tells from one the client read: the disk's next refresh brings
        // the window up to date.)
        bool rest;
    };
    for (const CASE& k :
         {CASE{"the invoke's answer, unread", LOST::INVOKE, WHEN::UNREAD, false},
          CASE{"the invoke, its client gone at once", LOST::INVOKE, WHEN::AT_ONCE, false},
          CASE{"the poll's answer, unread", LOST::POLL, WHEN::UNREAD, false},
          CASE{"the poll, its client gone at once", LOST::POLL, WHEN::AT_ONCE, false},
          CASE{"the round trip's next answer, unread", LOST::NEXT, WHEN::UNREAD, false},
          CASE{"the round trip's next request, its client gone at once", LOST::NEXT, WHEN::AT_ONCE,
               true}}) {
        SCOPED_TRACE(k.what);
        GUI_CLIENT c;
        REPLY init;
        const int id = LogIn(c, init);
        ASSERT_GT(id, 0) << init.body;
        const std::string session = "/SJT/" + std::to_string(id) + "/";
        LocateFirstDisk(true);
        if (k.lost == LOST::POLL && k.when == WHEN::AT_ONCE) {
            Lose(c, "/SJT/CtrlPoll.sjt", "", k.when);
        } else if (k.lost == LOST::POLL) {
            // The poll that asks for the refresh goes unread.
            bool asked = false;
            for (int round = 0; round < 5 && !asked; ++round)
                asked =
                    Posts(Lose(c, "/SJT/CtrlPoll.sjt", "", k.when), "Main.PostInvokeReq", id) != 0;
            ASSERT_TRUE(asked);
        } else {
            ASSERT_TRUE(AwaitAsk(c, id));
            if (k.lost == LOST::INVOKE) {
                Lose(c, session + "CtrlInvoke.sjt", "", k.when);
            } else {
                // The refresh asks for values of the window; the client sends them, and the
                // answer of that request goes unread.
                const REPLY values = Request(c, session + "CtrlInvoke.sjt");
                ASSERT_NE(values.body.find("Session.Ctrl.SyncVars"), std::string::npos)
                    << values.body;
                Lose(c, session + "CtrlNext.sjt", c.client.Run(values.body), k.when);
            }
        }
        LocateFirstDisk(false);
        const FOLLOWED followed = Follow(c, id, STOPPED);
        EXPECT_TRUE(followed.scripts.find(STOPPED) != std::string::npos || followed.loginWindow)
            << followed.scripts;
        EXPECT_EQ(followed.idlePolls, 0) << followed.scripts;
        if (k.rest) {
            EXPECT_EQ(followed.first.find("Session.Ctrl.SyncVars"), std::string::npos)
                << followed.first;
            EXPECT_NE(followed.first.find("Session.Ctrl.ClearVars"), std::string::npos)
                << followed.first;
        }
        EXPECT_TRUE(c.client.Errors().empty()) << c.client.Errors().front();
        if (!followed.loginWindow)
            Request(c, session + "CtrlClosed.sjt");
    }
}

// The client reads the answer of the refresh's invoke request, which asks for values of its
// window, polls once more and then sends nothing for 40 s, as a laptop that sleeps: the session
// that waits for the values takes its client as lost as it does while it waits for the user, and
// the client's next poll brings the login window.
TEST_F(LostAnswerTest, AClientSilentWhileTheSessionWaitsForItsValuesIsLostAsAnyOther) {
    GUI_CLIENT c;
    REPLY init;
    const int id = LogIn(c, init);
    ASSERT_GT(id, 0) << init.body;
    LocateFirstDisk(true);
    ASSERT_TRUE(AwaitAsk(c, id));
    const REPLY values = Request(c, "/SJT/" + std::to_string(id) + "/CtrlInvoke.sjt");
    ASSERT_NE(values.body.find("Session.Ctrl.SyncVars"), std::string::npos) << values.body;
    Poll(c);
    for (int second = 0; second < 40; ++second) {
        DP::CClock::Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(TracesShow("client-session-id=" + std::to_string(id) + " has lost its client"));
    const FOLLOWED followed = Follow(c, id, "Main.CreateSession(");
    EXPECT_TRUE(followed.loginWindow) << followed.scripts;
    EXPECT_EQ(followed.idlePolls, 0);
}

// The login window's last answer, which ends it and makes the main session's window, goes unread:
// the window that ended gives it again to the next request of the session, which the client's
// poll asks for, and the client's close of it leads on to the main window.
TEST_F(LostAnswerTest, TheLoginWindowsLastAnswerGoneUnreadOpensTheMainWindowAtTheNextPoll) {
    GUI_CLIENT c;
    Request(c, "/SJT/CtrlConnect.sjt", ScriptedClient::LoginData("alice", "alice-secret"));
    const char OPENS[] = "Main.CreateSession(Main.Main.getContentPane(), 2);";
    const std::string unread = Lose(c, "/SJT/1/CtrlInit.sjt", "", WHEN::UNREAD);
    ASSERT_NE(unread.find(OPENS), std::string::npos) << unread;
    const FOLLOWED followed = Follow(c, 1, OPENS);
    EXPECT_NE(followed.first.find(OPENS), std::string::npos) << followed.scripts;
    EXPECT_EQ(followed.idlePolls, 0);
    const REPLY main = Control(c, 2, "CtrlInit.sjt");
    EXPECT_NE(main.scripts.find("new javax.swing.JInternalFrame("), std::string::npos)
        << main.scripts;
    Request(c, "/SJT/2/CtrlClosed.sjt");
}

} // namespace
} // namespace DpTests
