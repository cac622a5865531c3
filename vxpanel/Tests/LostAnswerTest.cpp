// A GUI session whose client never read an answer, on the service as it runs the GUI with the
// command line beside it, driven by the scripted client as a raw client of the terminal's
// protocol. Every kind of request the terminal answers (the connect, the poll, a window's init,
// an event, a question box's opening click, an invoke, a round trip's values, a picture, the close
// of the login window and of the main window, the client's report of an error) loses its answer
// in each way: the whole answer comes and the client closes the connection without acting on it,
// the client resets the connection right after its request, or the whole answer comes on a
// connection the client keeps open and never acts on. The client then goes on as the Java client
// does, and within one poll's wait it holds a window that shows the setting the command line
// changed after the loss: its own, or the one of the login window it logged in through. A disk's
// locate LED starts, and an answer of that refresh goes unread while the session's handler still
// runs: the first poll brings the way on. A poll half through its wait when an answer goes is
// followed by one that brings the way on one answer wait after the loss; an end sent again brings
// the window that took the session's place once. A client that goes silent while the session waits
// for the values of its round trip is lost as a client silent elsewhere is. The program runs in
// namespaces of its own, beside the wrapped tests.
#include "LiveClientFixture.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <deque>
#include <set>

namespace DpTests {
namespace {

// The request whose answer the client never reads.
enum class LOST { INVOKE, POLL, NEXT };
// When the client goes: once the whole answer waits unread in its socket, right after its
// request, or never: the whole answer waits unread on a connection that stays open.
enum class WHEN { UNREAD, AT_ONCE, HELD };

// Every kind of request of the terminal's protocol whose answer a client can lose.
enum class KIND {
    CONNECT,
    INIT_LOGIN,
    CLOSED_LOGIN,
    INIT_MAIN,
    POLL,
    INVOKE,
    NEXT,
    EVENT,
    // The values of a click's round trip, whose answer builds the tab the click opens.
    EVENT_VALUES,
    BOX,
    FILE,
    CLOSED_MAIN,
    ERROR,
};

// A picture of a session.
const char PICTURE[] = "public/SJT/images/login_background.png";

// The event row of the change the client must be shown after the loss.
const char STOPPED[] = "Locate LED stopped";

// The terminal's answer wait, on the dispatcher's clock.
constexpr uint64_t ANSWER_WAIT_MS = 12000;

class LostAnswerTest : public LiveClientTest {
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

    // The client logged in (id its main session, 0 when none came), the first disk's locate LED
    // started, and the invoke of the refresh that the poll asks for sent: its answer, which asks
    // for values of the window.
    REPLY RefreshAskingForValues(GUI_CLIENT& c, int& id) {
        REPLY init;
        id = LogIn(c, init);
        if (id <= 0)
            return init;
        LocateFirstDisk(true);
        if (!AwaitAsk(c, id))
            return {};
        return Request(c, "/SJT/" + std::to_string(id) + "/CtrlInvoke.sjt");
    }

    // Sends a request of c whose answer the client never acts on: it closes the connection once
    // the whole answer has come (the clock moving on a second every 100 ms while none has come of
    // a poll), or right after the request, or it keeps the connection open with the whole answer
    // come (closed at the end of the case). What came unused.
    std::string Lose(GUI_CLIENT& c, const std::string& path, const std::string& body, WHEN when) {
        const int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        const int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        const std::string text =
            (body.empty() ? "GET " : "POST ") + path +
            " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
            (c.cookie.empty() ? "" : "Cookie: KOVA=" + c.cookie + "\r\n") +
            (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
            "\r\n" + body;
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        if (when == WHEN::AT_ONCE) {
            // Gone at once: the connection is reset right behind the request, before the
            // session can have answered.
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        std::string unread;
        while (when != WHEN::AT_ONCE) {
            pollfd entry{client, POLLIN, 0};
            if (::poll(&entry, 1, 100) == 0) {
                if (unread.empty() && path == "/SJT/CtrlPoll.sjt")
                    DP::CClock::Advance(1);
                continue;
            }
            // The bytes reach the client, which never acts on them: an answer larger than the
            // socket's buffers comes whole as well.
            char buffer[1 << 16];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            unread.append(buffer, static_cast<size_t>(n));
            std::smatch length;
            const size_t end = unread.find("\r\n\r\n");
            if (end != std::string::npos &&
                std::regex_search(unread, length, std::regex("Content-Length: (\\d+)")) &&
                unread.size() >= end + 4 + std::stoul(length[1].str()))
                break;
        }
        if (when == WHEN::HELD)
            m_Held.push_back(client);
        else
            ::close(client);
        m_LostAt = DP::CClock::NowMs();
        return unread;
    }

    // The client after a loss, as the Java client goes on: it sends its requests one at a time in
    // the order its answers and polls ask for them (a window's init when a script creates its
    // session, an invoke or update request a poll or an answer posts, the close of a session that
    // an answer ends, a connect after Main.StartReq() or after a connect that failed), logs in
    // through a login window it is shown, answers a question box with No, reports a script that
    // names an object it does not know with CtrlError, and opens the first adapter's Settings tab
    // in a main window it gets anew.
    struct STEP {
        int id = 0; // 0: the client program's own request (a connect)
        std::string what;
        std::string body;
    };
    struct WAY_ON {
        int rate = 0;
        // The sessions the client holds, and the main windows among them.
        std::set<int> open;
        std::set<int> mains;
        // Main windows whose layout pass has not yet run.
        std::set<int> fresh;
        std::deque<STEP> queue;
        // The main window shows the rate set after the loss.
        bool shown = false;
        int polls = 0;
        // The client's poll that was outstanding at the loss; when on the service's clock the
        // answer was lost, and the window showed the rate.
        std::future<REPLY> outstanding;
        uint64_t lostAt = 0;
        // When the client's last poll answered, and the polls after the loss that answered at
        // the end of their wait, a whole poll's wait after the loss or their start.
        uint64_t pollFrom = 0;
        int fullWaits = 0;
        std::string errors;
        std::string log;
        // Answers the client loses next, in order, as it goes on: the request ("CtrlPoll", or a
        // control request's path, "CtrlNext.sjt") and the way. When on the service's clock the
        // last of them went.
        std::deque<std::pair<std::string, WHEN>> losses;
        uint64_t lastLossAt = 0;
        // The session the user logged in to ended: the client reported an error, was told of a
        // crash, or logged in again through a login window.
        bool ended = false;
        bool loggedIn = false;
        // The command line sets the rate once the last of the losses has gone, and the polls the
        // client waits for at most.
        bool rateAfterLosses = false;
        int maxPolls = 3;
    };

    // An answer of the client's way on was lost; after the last of them the command line sets the
    // rate when the case says so.
    void Lost(WAY_ON& on, const std::string& what) {
        on.lastLossAt = m_LostAt;
        on.log += "the answer of " + what + " is lost\n";
        if (on.losses.empty() && on.rateAfterLosses) {
            EXPECT_EQ(HubShellTests::RunShell(
                          m_Root, {"-s", "64/2", "rebuild_rate", std::to_string(on.rate)})
                          .Code,
                      0);
        }
    }

    // Whether the client's next request is the one whose answer it is to lose next.
    static bool LosesNext(WAY_ON& on, const std::string& request) {
        return !on.losses.empty() && on.losses.front().first == request;
    }

    // The answers of a control request of session id, each run in the session: the answers that
    // ask for values, or were not ready, are followed by CtrlNext with the values.
    std::vector<std::string> Send(GUI_CLIENT& c, int id, const std::string& control,
                                  const std::string& body, unsigned* status = nullptr,
                                  WAY_ON* on = nullptr) {
        std::vector<std::string> answers;
        const auto request = [&](const std::string& what, const std::string& data) {
            const std::string path = "/SJT/" + std::to_string(id) + "/" + what;
            if (!on || !LosesNext(*on, what))
                return Request(c, path, data);
            const WHEN when = on->losses.front().second;
            on->losses.pop_front();
            Lose(c, path, data, when);
            Lost(*on, path);
            return REPLY{};
        };
        REPLY reply = request(control, body);
        for (int round = 0; round < 20; ++round) {
            if (status)
                *status = reply.answered ? reply.status : 0;
            if (!reply.answered || reply.status != 200)
                break;
            answers.push_back(reply.body);
            const std::string values = c.client.Run(reply.body, id);
            if (!ScriptedClient::AsksForNext(reply.body))
                break;
            reply = request("CtrlNext.sjt", values);
        }
        return answers;
    }

    // The ids in the statements of text that name a session: "statement(id);".
    static std::vector<int> Named(const std::string& text, const std::string& statement) {
        std::vector<int> ids;
        const std::regex named(std::regex_replace(statement, std::regex(R"([.()])"), R"(\$&)") +
                               R"(\((?:Main\.Main\.getContentPane\(\), )?(\d+)\);)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named);
             it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoi((*it)[1].str()));
        return ids;
    }

    // What the client does with an answer of session id (0: of the program, a connect's or a
    // poll's), which it has run: errorsBefore, the client's errors before it ran.
    void Handle(GUI_CLIENT& c, WAY_ON& on, int id, const std::string& answer, size_t errorsBefore) {
        if (c.client.Errors().size() > errorsBefore) {
            std::string report;
            for (size_t n = errorsBefore; n < c.client.Errors().size(); ++n)
                report += c.client.Errors()[n] + "\n";
            if (id > 0 && on.open.count(id) != 0) {
                on.ended = true;
                on.log += "session " + std::to_string(id) + " reports: " + report;
                on.queue.push_back(
                    {id, "CtrlError.sjt", "java.lang.NullPointerException: " + report});
            } else {
                on.errors += report;
            }
            return;
        }
        for (int n : Named(answer, "Main.CreateSession")) {
            on.open.insert(n);
            on.queue.push_back({n, "CtrlInit.sjt", ""});
        }
        for (const char* post : {"Main.PostInvokeReq", "Main.PostInvokeRequest"})
            for (int n : Named(answer, post))
                if (on.open.count(n) != 0)
                    on.queue.push_back({n, "CtrlInvoke.sjt", ""});
        for (int n : Named(answer, "Main.PostUpdateReq"))
            if (on.open.count(n) != 0)
                on.queue.push_back({n, "CtrlUpdate.sjt", ""});
        for (int n : Named(answer, "Main.PostSessionCrash"))
            if (on.open.count(n) != 0) {
                on.ended = true;
                on.queue.push_back({n, "CtrlClosed.sjt", ""});
            }
        if (answer.find("Main.StartReq();") != std::string::npos)
            on.queue.push_back({0, "connect", ""});
        if (id <= 0)
            return;
        if (answer.find("Session.Ctrl.Quit = true;") != std::string::npos)
            on.queue.push_back({id, "CtrlClosed.sjt", ""});
        if (answer.find("new javax.swing.JPasswordField(") != std::string::npos) {
            // The user logs in through the login window.
            ScriptedClient::Object* user = c.client.Latest("javax.swing.JTextField");
            ScriptedClient::Object* password = c.client.Latest("javax.swing.JPasswordField");
            ScriptedClient::Object* login = c.client.WithListener("ActionListener");
            if (user && password && login) {
                user->text = "alice";
                password->text = "alice-secret";
                on.log += "the user logs in through login window " + std::to_string(id) + "\n";
                if (on.loggedIn)
                    on.ended = true;
                on.loggedIn = true;
                on.queue.push_back(
                    {id, "CtrlEvent.sjt", ScriptedClient::EventBlock(1, login->id, {"1001", "0"})});
            }
        }
        if (answer.find("new javax.swing.JOptionPane(") != std::string::npos) {
            // The user answers the box with No: its frame leaves the session pane.
            ScriptedClient::Object* box = c.client.Latest("javax.swing.JOptionPane");
            ScriptedClient::Object* frame = c.client.Latest("javax.swing.JInternalFrame");
            if (box && frame && frame->parent) {
                ScriptedClient::Object* no = c.client.NewObject("java.lang.Integer");
                no->value_object = true;
                no->value = 1;
                box->members["getValue"] = no;
                // The box keeps the window from the user, who answers it before any other click.
                on.log += "the user answers the box of session " + std::to_string(id) + "\n";
                on.queue.push_front(
                    {id, "CtrlEvent.sjt",
                     ScriptedClient::EventBlock(
                         6, frame->parent->id,
                         {"301", std::to_string(frame->parent->id), std::to_string(frame->id)})});
            }
        }
        if (answer.find("new javax.swing.JTree(") != std::string::npos && on.mains.count(id) == 0) {
            // A main window anew: the client lays it out (its content pane reports a size), and
            // once the session's layout pass has run the user opens the first adapter's Settings
            // tab.
            on.mains.insert(id);
            on.fresh.insert(id);
            if (ScriptedClient::Object* frame = c.client.Latest("javax.swing.JInternalFrame"))
                if (ScriptedClient::Object* content = frame->members["setContentPane"]) {
                    content->fields[0] = 700;
                    content->fields[1] = 1000;
                }
        }
    }

    // Sends the client's next request; its answers are handled.
    void Step(GUI_CLIENT& c, WAY_ON& on) {
        const STEP step = on.queue.front();
        on.queue.pop_front();
        on.log += "request " + std::to_string(step.id) + " " + step.what + "\n";
        if (step.what == "connect") {
            const size_t errors = c.client.Errors().size();
            const REPLY connect = Request(c, "/SJT/CtrlConnect.sjt");
            if (connect.answered && connect.status == 200) {
                c.client.Run(connect.body, ScriptedClient::PROGRAM);
                Handle(c, on, 0, connect.body, errors);
            } else {
                // A connect that failed is tried again.
                on.queue.push_back(step);
            }
            return;
        }
        if (on.open.count(step.id) == 0)
            return;
        if (step.what == "settings") {
            OpenSettings(c, step.id, on);
            return;
        }
        if (step.what == "file") {
            const REPLY file = Request(c, "/SJT/" + std::to_string(step.id) + "/" + step.body);
            if (file.status != 200)
                on.errors += "the picture answered " + std::to_string(file.status) + "\n";
            return;
        }
        if (step.what == "CtrlClosed.sjt" || step.what == "CtrlError.sjt") {
            on.open.erase(step.id);
            on.mains.erase(step.id);
        }
        const size_t errors = c.client.Errors().size();
        const size_t losses = on.losses.size();
        unsigned status = 0;
        for (const std::string& answer : Send(c, step.id, step.what, step.body, &status, &on)) {
            if (answer.find("\"" + std::to_string(on.rate) + " (%)\"") != std::string::npos &&
                on.mains.count(step.id) != 0)
                on.shown = true;
            on.log +=
                answer.substr(std::min(answer.find("Update()\n{"), answer.size()), 600) + "\n";
            Handle(c, on, step.id, answer, errors);
        }
        if (status != 200)
            on.log += "answered " + std::to_string(status) + "\n";
        if (status == 0 && on.losses.size() == losses) {
            // A request of the client is never closed without an answer: the client, which sends
            // one at a time, could not go on from it.
            on.errors += "the " + step.what + " request of session " + std::to_string(step.id) +
                         " was closed without an answer\n";
        }
        if (step.what == "CtrlInvoke.sjt" && on.fresh.erase(step.id) != 0)
            on.queue.push_back({step.id, "settings", ""});
    }

    // The user clicks the first adapter and its Settings tab in main window id.
    void OpenSettings(GUI_CLIENT& c, int id, WAY_ON& on) {
        const size_t errors = c.client.Errors().size();
        const REPLY selected = SelectTopNode(c, id, "Test adapter 0");
        ScriptedClient::Object* tabs = c.client.Latest("javax.swing.JTabbedPane");
        if (!selected.answered || !tabs || !tabs->members["getModel"]) {
            on.log += "no adapter in main window " + std::to_string(id) + "\n";
            return;
        }
        Handle(c, on, id, selected.scripts, errors);
        on.queue.push_front({id, "CtrlEvent.sjt", TabChange(tabs, 1)});
    }

    // The change event of the tab pane's model when the user chooses tab index.
    static std::string TabChange(ScriptedClient::Object* tabs, int index) {
        ScriptedClient::Object* model = tabs->members["getModel"];
        model->answers["getSelectedIndex"] = index;
        constexpr int CHANGE = 4;
        return ScriptedClient::EventBlock(CHANGE, model->id, {});
    }

    // The client after the loss: it sends what it holds to send, its poll outstanding since
    // before the loss, then polls again, at most three times, until the window shows the rate.
    void GoOn(GUI_CLIENT& c, WAY_ON& on) {
        const auto work = [&] {
            for (int steps = 0; steps < 200 && !on.queue.empty() && !on.shown; ++steps)
                Step(c, on);
        };
        work();
        while (!on.shown && on.polls < on.maxPolls) {
            const size_t errors = c.client.Errors().size();
            if (!on.outstanding.valid() && LosesNext(on, "CtrlPoll")) {
                const WHEN when = on.losses.front().second;
                on.losses.pop_front();
                Lose(c, "/SJT/CtrlPoll.sjt", "", when);
                on.pollFrom = DP::CClock::NowMs();
                Lost(on, "the poll");
                continue;
            }
            if (!on.outstanding.valid())
                on.outstanding = StartPoll(c);
            const uint64_t start = std::max({on.lostAt, on.pollFrom, on.lastLossAt});
            const REPLY poll = AwaitPoll(on.outstanding);
            on.pollFrom = DP::CClock::NowMs();
            if (on.pollFrom - start >= 12000)
                ++on.fullWaits;
            ++on.polls;
            on.log += "poll " + std::to_string(on.polls) + " at " +
                      std::to_string(DP::CClock::NowMs() - on.lostAt) +
                      " ms after the loss: " + poll.body.substr(0, 400) + "\n";
            c.client.Run(poll.body, ScriptedClient::PROGRAM);
            Handle(c, on, 0, poll.body, errors);
            work();
        }
    }

    // The client's poll waits when the answer goes, as the Java client's poll is always
    // outstanding.
    void PollOutstanding(GUI_CLIENT& c, WAY_ON& on) {
        const size_t waits = TraceCount("ok, wait for 12 s...");
        on.outstanding = StartPoll(c);
        ASSERT_TRUE(TracesShow("ok, wait for 12 s...", waits + 1));
    }

    // Gives the answer of the request of kind up as the way says, on the client's way there;
    // what the client then holds and is about to send.
    void LoseAnswerOf(KIND kind, WHEN when, GUI_CLIENT& c, WAY_ON& on) {
        const std::string withLogin = ScriptedClient::LoginData("alice", "alice-secret");
        if (kind == KIND::CONNECT) {
            Lose(c, "/SJT/CtrlConnect.sjt", "", when);
            on.queue.push_back({0, "connect", ""});
            return;
        }
        if (kind == KIND::INIT_LOGIN) {
            const REPLY connect = Request(c, "/SJT/CtrlConnect.sjt");
            ASSERT_NE(connect.body.find("Main.CreateSession(Main.Main.getContentPane(), 1);"),
                      std::string::npos);
            on.open.insert(1);
            PollOutstanding(c, on);
            Lose(c, "/SJT/1/CtrlInit.sjt", "", when);
            return;
        }
        if (kind == KIND::CLOSED_LOGIN || kind == KIND::INIT_MAIN) {
            Request(c, "/SJT/CtrlConnect.sjt", withLogin);
            const std::vector<std::string> login = Send(c, 1, "CtrlInit.sjt", "");
            const std::vector<int> main =
                login.empty() ? std::vector<int>{} : Named(login.back(), "Main.CreateSession");
            ASSERT_EQ(main.size(), 1u);
            on.open.insert(main.front());
            if (kind == KIND::CLOSED_LOGIN) {
                PollOutstanding(c, on);
                Lose(c, "/SJT/1/CtrlClosed.sjt", "", when);
                on.queue.push_back({main.front(), "CtrlInit.sjt", ""});
            } else {
                Request(c, "/SJT/1/CtrlClosed.sjt");
                PollOutstanding(c, on);
                Lose(c, "/SJT/" + std::to_string(main.front()) + "/CtrlInit.sjt", "", when);
            }
            return;
        }
        REPLY init;
        const int id = LogIn(c, init);
        ASSERT_GT(id, 0) << init.body;
        on.open.insert(id);
        on.mains.insert(id);
        const std::string session = "/SJT/" + std::to_string(id) + "/";
        if (kind == KIND::CLOSED_MAIN || kind == KIND::ERROR) {
            PollOutstanding(c, on);
            Lose(c, session + (kind == KIND::ERROR ? "CtrlError.sjt" : "CtrlClosed.sjt"),
                 kind == KIND::ERROR ? "java.lang.NullPointerException" : "", when);
            on.open.clear();
            on.mains.clear();
            return;
        }
        const REPLY selected = SelectTopNode(c, id, "Test adapter 0");
        ScriptedClient::Object* tabs = c.client.Latest("javax.swing.JTabbedPane");
        ASSERT_TRUE(selected.answered && tabs && tabs->members["getModel"]);
        if (kind == KIND::EVENT) {
            PollOutstanding(c, on);
            Lose(c, session + "CtrlEvent.sjt", TabChange(tabs, 1), when);
            return;
        }
        if (kind == KIND::EVENT_VALUES) {
            const REPLY click = Request(c, session + "CtrlEvent.sjt", TabChange(tabs, 1));
            ASSERT_NE(click.body.find("Session.Ctrl.SyncVars"), std::string::npos) << click.body;
            PollOutstanding(c, on);
            Lose(c, session + "CtrlNext.sjt", c.client.Run(click.body, id), when);
            return;
        }
        if (kind != KIND::BOX) {
            // The window shows the adapter's General tab; once the answer is lost, the user
            // clicks its Settings tab.
            LoseWithTheGeneralTab(kind, when, c, id, on);
            // The client fetches a picture again that did not come.
            if (kind == KIND::FILE)
                on.queue.push_back({id, "file", PICTURE});
            on.queue.push_back({id, "CtrlEvent.sjt", TabChange(tabs, 1)});
            return;
        }
        const REPLY settings = Control(c, id, "CtrlEvent.sjt", TabChange(tabs, 1));
        ASSERT_NE(settings.scripts.find("new javax.swing.JButton(\"Edit\")"), std::string::npos);
        ScriptedClient::Object* edit = c.client.Latest("javax.swing.JButton");
        ASSERT_TRUE(edit && edit->text == "Edit" && edit->members["getModel"]);
        PollOutstanding(c, on);
        const std::string box =
            Lose(c, session + "CtrlEvent.sjt",
                 ScriptedClient::EventBlock(1, edit->members["getModel"]->id, {"1001", "0"}), when);
        if (when != WHEN::AT_ONCE) {
            EXPECT_NE(box.find("only in write access mode"), std::string::npos) << box;
        }
        // The window shows no box: the user clicks the General tab, and then looks at the
        // adapter's Settings tab again (a request reset at once may never have reached the
        // service, and then the click on General is served).
        on.queue.push_back({id, "CtrlEvent.sjt", TabChange(tabs, 0)});
        on.queue.push_back({id, "settings", ""});
    }

    // Main window id shows the adapter's General tab: the answer of a poll, of a refresh's invoke
    // or of its round trip's values, or of a picture goes.
    void LoseWithTheGeneralTab(KIND kind, WHEN when, GUI_CLIENT& c, int id, WAY_ON& on) {
        const std::string session = "/SJT/" + std::to_string(id) + "/";
        if (kind == KIND::FILE) {
            PollOutstanding(c, on);
            Lose(c, session + PICTURE, "", when);
            return;
        }
        // A refresh whose answer goes: the command line sets another rate first.
        ASSERT_EQ(HubShellTests::RunShell(m_Root, {"-s", "64/2", "rebuild_rate", "99"}).Code, 0);
        if (kind == KIND::POLL) {
            if (when == WHEN::AT_ONCE) {
                Lose(c, "/SJT/CtrlPoll.sjt", "", when);
                return;
            }
            bool asked = false;
            for (int round = 0; round < 5 && !asked; ++round)
                asked =
                    Posts(Lose(c, "/SJT/CtrlPoll.sjt", "", when), "Main.PostInvokeReq", id) != 0;
            ASSERT_TRUE(asked);
            return;
        }
        ASSERT_TRUE(AwaitAsk(c, id));
        if (kind == KIND::INVOKE) {
            PollOutstanding(c, on);
            Lose(c, session + "CtrlInvoke.sjt", "", when);
            return;
        }
        const REPLY values = Request(c, session + "CtrlInvoke.sjt");
        ASSERT_NE(values.body.find("Session.Ctrl.SyncVars"), std::string::npos) << values.body;
        PollOutstanding(c, on);
        Lose(c, session + "CtrlNext.sjt", c.client.Run(values.body, id), when);
    }

    void TearDown() override {
        CloseHeld();
        LiveClientTest::TearDown();
    }
    // The connections whose answers wait unread go.
    void CloseHeld() {
        for (int held : m_Held)
            ::close(held);
        m_Held.clear();
    }
    std::vector<int> m_Held;
    // When on the service's clock the last answer was lost.
    uint64_t m_LostAt = 0;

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
TEST_P(LostAnswerTest, ASessionGoesOnAfterEachAnswerItsClientNeverRead) {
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
TEST_P(LostAnswerTest, AClientSilentWhileTheSessionWaitsForItsValuesIsLostAsAnyOther) {
    GUI_CLIENT c;
    int id = 0;
    const REPLY values = RefreshAskingForValues(c, id);
    ASSERT_GT(id, 0) << values.body;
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
TEST_P(LostAnswerTest, TheLoginWindowsLastAnswerGoneUnreadOpensTheMainWindowAtTheNextPoll) {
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

// Every kind of request of the terminal's protocol, its answer lost in each way, on the way of a
// client that goes on as the Java client does (WAY_ON): within one poll after the loss the client
// holds a window that shows the rebuild rate that the command line set after the loss, the
// session's own or that of the login window it logged in through.
TEST_P(LostAnswerTest, EveryRequestWhoseAnswerIsLostLeavesTheClientAWorkingWindowWithinOnePoll) {
    struct CASE {
        const char* what;
        KIND kind;
    };
    const CASE kinds[] = {
        {"the connect", KIND::CONNECT},
        {"the login window's init", KIND::INIT_LOGIN},
        {"the login window's close after the login", KIND::CLOSED_LOGIN},
        {"the main window's init", KIND::INIT_MAIN},
        {"the poll that asks for a refresh", KIND::POLL},
        {"the refresh's invoke", KIND::INVOKE},
        {"the values of the refresh's round trip", KIND::NEXT},
        {"a click on the Settings tab", KIND::EVENT},
        {"the click on Edit that opens the question box", KIND::BOX},
        {"a picture of the session", KIND::FILE},
        {"the logout", KIND::CLOSED_MAIN},
        {"the client's report of an error", KIND::ERROR},
    };
    const std::pair<WHEN, const char*> ways[] = {{WHEN::UNREAD, "closed unread"},
                                                 {WHEN::AT_ONCE, "its client gone at once"},
                                                 {WHEN::HELD, "held unread"}};
    int rate = 31;
    for (const CASE& k : kinds)
        for (const auto& [when, how] : ways) {
            SCOPED_TRACE(std::string(k.what) + ", " + how);
            const auto began = std::chrono::steady_clock::now();
            WAY_ON on;
            GUI_CLIENT c;
            c.perSession = true;
            LoseAnswerOf(k.kind, when, c, on);
            on.lostAt = m_LostAt;
            if (HasFatalFailure())
                return;
            // The command line changes the setting the window shows.
            on.rate = ++rate;
            ASSERT_EQ(HubShellTests::RunShell(
                          m_Root, {"-s", "64/2", "rebuild_rate", std::to_string(on.rate)})
                          .Code,
                      0);
            GoOn(c, on);
            on.log += "shown after " + std::to_string(DP::CClock::NowMs() - on.lostAt) +
                      " ms of the service's clock\n";
            std::cout << k.what << ", " << how << ": "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - began)
                             .count()
                      << " ms" << std::endl;
            EXPECT_TRUE(on.shown) << on.log;
            // Within one poll's wait after the loss: any further poll answered before the end
            // of its wait, with what the client was to do.
            EXPECT_LE(on.fullWaits, 1) << on.log;
            EXPECT_TRUE(on.errors.empty()) << on.errors << on.log;
            CloseHeld();
            for (int id : on.open)
                Request(c, "/SJT/" + std::to_string(id) + "/CtrlClosed.sjt");
        }
}

// Answers lost in a row: an answer of each kind of request lost in each way, then the answer of
// the client's next poll, then for some a third; a refresh's invoke and then the values of its
// round trip. The client goes on as the Java client does, and within two answer waits of the last
// loss it holds the window of the session it logged in to, showing the rate that the command line
// set after the last loss: the session never ends for the losses (no error report, no crash
// notice, no second login).
TEST_P(LostAnswerTest, AnswersLostInARowNeverEndTheSession) {
    struct CASE {
        const char* what;
        KIND kind;
        std::vector<std::string> then;
    };
    const std::vector<CASE> cases = {
        {"the main window's init, then the poll", KIND::INIT_MAIN, {"CtrlPoll"}},
        {"the main window's init, then two polls", KIND::INIT_MAIN, {"CtrlPoll", "CtrlPoll"}},
        {"the poll that asks for a refresh, then the next poll", KIND::POLL, {"CtrlPoll"}},
        {"the refresh's invoke, then the poll", KIND::INVOKE, {"CtrlPoll"}},
        {"the refresh's invoke, then its round trip's values", KIND::INVOKE, {"CtrlNext.sjt"}},
        {"the refresh's invoke, then its values, then the poll",
         KIND::INVOKE,
         {"CtrlNext.sjt", "CtrlPoll"}},
        {"the values of the refresh's round trip, then the poll", KIND::NEXT, {"CtrlPoll"}},
        {"a click on the Settings tab, then the poll", KIND::EVENT, {"CtrlPoll"}},
        {"a click on the Settings tab, then its round trip's values",
         KIND::EVENT,
         {"CtrlNext.sjt"}},
        {"the values of a click on the Settings tab, whose answer builds the tab, then the poll",
         KIND::EVENT_VALUES,
         {"CtrlPoll"}},
        {"the click on Edit that opens the question box, then the poll", KIND::BOX, {"CtrlPoll"}},
        {"the click on Edit that opens the question box, then the box's confirmation",
         KIND::BOX,
         {"CtrlNext.sjt"}},
        {"a picture of the session, then the poll", KIND::FILE, {"CtrlPoll"}},
    };
    const WHEN ways[] = {WHEN::UNREAD, WHEN::AT_ONCE, WHEN::HELD};
    const char* const names[] = {"closed unread", "its client gone at once", "held unread"};
    int rate = 61;
    for (const CASE& k : cases)
        for (int first = 0; first < 3; ++first) {
            // Each loss of the row in another way than the one before it.
            std::string how = names[first];
            WAY_ON on;
            for (size_t n = 0; n < k.then.size(); ++n) {
                const int way = (first + 2 + static_cast<int>(n)) % 3;
                on.losses.emplace_back(k.then[n], ways[way]);
                how += std::string(", then ") + names[way];
            }
            SCOPED_TRACE(std::string(k.what) + ": " + how);
            GUI_CLIENT c;
            c.perSession = true;
            on.rateAfterLosses = true;
            on.maxPolls = 3 + static_cast<int>(k.then.size());
            on.rate = ++rate;
            LoseAnswerOf(k.kind, ways[first], c, on);
            on.lostAt = m_LostAt;
            if (HasFatalFailure())
                return;
            GoOn(c, on);
            EXPECT_TRUE(on.losses.empty()) << on.log;
            EXPECT_TRUE(on.shown) << on.log;
            EXPECT_FALSE(on.ended) << on.log;
            EXPECT_LE(on.fullWaits, 2) << on.log;
            EXPECT_TRUE(on.errors.empty()) << on.errors << on.log;
            CloseHeld();
            for (int id : on.open)
                Request(c, "/SJT/" + std::to_string(id) + "/CtrlClosed.sjt");
        }
}

// The client's poll has waited a part of its wait when an answer goes unread (the logout's, which
// carries the login window; the refresh's invoke, which asks for the values of a round trip):
// that poll ends at its time with what it has, and the next one answers one answer wait after the
// loss with the way on, not at the end of its own wait. The part is shorter than the 3 s after
// which a poll asks again for a request that the poll before asked for: past it, the poll answers
// with that ask before the loss, as soon as it sees the clock moved.
TEST_P(LostAnswerTest, AnAnswerGoneUnreadIsAskedForAgainOneAnswerWaitAfterTheLoss) {
    struct CASE {
        const char* what;
        const char* request;
        const char* asks;
    };
    for (const CASE& k : {CASE{"the logout", "CtrlClosed.sjt", "Main.CreateSession("},
                          CASE{"the refresh's invoke", "CtrlInvoke.sjt", "Main.PostInvokeReq("}}) {
        SCOPED_TRACE(k.what);
        GUI_CLIENT c;
        REPLY init;
        const int id = LogIn(c, init);
        ASSERT_GT(id, 0) << init.body;
        const std::string session = "/SJT/" + std::to_string(id) + "/";
        if (std::string(k.request) == "CtrlInvoke.sjt") {
            LocateFirstDisk(true);
            ASSERT_TRUE(AwaitAsk(c, id));
        }
        const size_t waits = TraceCount("ok, wait for 12 s...");
        std::future<REPLY> outstanding = StartPoll(c);
        ASSERT_TRUE(TracesShow("ok, wait for 12 s...", waits + 1));
        DP::CClock::Advance(2);
        const std::string unread = Lose(c, session + k.request, "", WHEN::UNREAD);
        ASSERT_FALSE(unread.empty());
        // The clock moves on a second every 100 ms, so that the poll's answer is timed to the
        // second however late the service's threads run.
        const std::chrono::milliseconds pace(100);
        const REPLY first = AwaitPoll(outstanding, pace);
        EXPECT_EQ(first.body.find(k.asks), std::string::npos) << first.body;
        std::future<REPLY> next = StartPoll(c);
        const REPLY second = AwaitPoll(next, pace);
        const uint64_t after = DP::CClock::NowMs() - m_LostAt;
        EXPECT_NE(second.body.find(k.asks), std::string::npos) << second.body;
        EXPECT_LT(after, 15000u);
        if (std::string(k.request) == "CtrlInvoke.sjt") {
            LocateFirstDisk(false);
            Request(c, session + "CtrlClosed.sjt");
        }
    }
}

// The rest of a refresh, the answer of its values, goes unread, and the next change's refresh is
// queued as a step whose poll asks for an invoke: that invoke gets the answer given again, and
// the client runs it and confirms. Its next poll asks for the step at once, where it came an
// answer wait later, and the step shows the change. The clock stands while the service answers
// (the 30 s only end a run that would otherwise hang).
TEST_P(LostAnswerTest, AStepWhoseInvokeCollectedTheAnswerGivenAgainIsAskedForAtOnce) {
    GUI_CLIENT c;
    int id = 0;
    const REPLY values = RefreshAskingForValues(c, id);
    ASSERT_GT(id, 0) << values.body;
    const std::string session = "/SJT/" + std::to_string(id) + "/";
    ASSERT_NE(values.body.find("Session.Ctrl.SyncVars"), std::string::npos) << values.body;
    ASSERT_FALSE(
        Lose(c, session + "CtrlNext.sjt", c.client.Run(values.body), WHEN::UNREAD).empty());
    const size_t again = TraceCount("gets the answer it did not read");
    LocateFirstDisk(false);
    // The poll that asks for the step alone, before the session asks again for the answer.
    const auto bound = std::chrono::seconds(30);
    std::future<REPLY> asking = StartPoll(c);
    ASSERT_EQ(asking.wait_for(bound), std::future_status::ready);
    const REPLY step = asking.get();
    ASSERT_EQ(Posts(step.body, "Main.PostInvokeReq", id), 1u) << step.body;
    ASSERT_LT(DP::CClock::NowMs() - m_LostAt, ANSWER_WAIT_MS) << step.body;
    Control(c, id, "CtrlInvoke.sjt");
    ASSERT_TRUE(TracesShow("gets the answer it did not read", again + 1));
    const uint64_t polled = DP::CClock::NowMs();
    std::future<REPLY> next = StartPoll(c);
    ASSERT_EQ(next.wait_for(bound), std::future_status::ready);
    const REPLY asked = next.get();
    EXPECT_LT(DP::CClock::NowMs() - polled, ANSWER_WAIT_MS / 2);
    ASSERT_EQ(Posts(asked.body, "Main.PostInvokeReq", id), 1u) << asked.body;
    const REPLY refresh = Control(c, id, "CtrlInvoke.sjt");
    EXPECT_NE(refresh.scripts.find(STOPPED), std::string::npos) << refresh.scripts;
    EXPECT_TRUE(c.client.Errors().empty()) << c.client.Errors().front();
    Request(c, session + "CtrlClosed.sjt");
}

// The answer of the logout or of the client's report of an error goes unread, and the client
// sends that request again, as after its read time-out: it gets the window that took the
// session's place, keeps its cookie, and once it has that window a further copy of the request
// creates none again.
TEST_P(LostAnswerTest, AnEndSentAgainBringsTheWindowThatTookTheSessionsPlaceOnce) {
    for (const char* request : {"CtrlClosed.sjt", "CtrlError.sjt"}) {
        SCOPED_TRACE(request);
        GUI_CLIENT c;
        REPLY init;
        const int id = LogIn(c, init);
        ASSERT_GT(id, 0) << init.body;
        const std::string path = "/SJT/" + std::to_string(id) + "/" + request;
        const std::string unread = Lose(c, path, "", WHEN::UNREAD);
        std::smatch next;
        ASSERT_TRUE(std::regex_search(
            unread, next,
            std::regex(R"(Main\.CreateSession\(Main\.Main\.getContentPane\(\), (\d+)\);)")))
            << unread;
        const REPLY again = Request(c, path);
        EXPECT_EQ(again.status, 200u);
        EXPECT_NE(again.body.find(next[0].str()), std::string::npos) << again.body;
        EXPECT_EQ(again.head.find("Set-Cookie"), std::string::npos) << again.head;
        const REPLY window = Control(c, std::stoi(next[1].str()), "CtrlInit.sjt");
        EXPECT_NE(window.body.find("new javax.swing.JPasswordField("), std::string::npos);
        const REPLY once = Request(c, path);
        EXPECT_EQ(once.status, 200u);
        EXPECT_EQ(once.body.find("Main.CreateSession("), std::string::npos) << once.body;
        Request(c, "/SJT/" + next[1].str() + "/CtrlClosed.sjt");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LostAnswerTest, ::testing::Values(LAYOUT{"below-adapter", true}),
                         LayoutName);

} // namespace
} // namespace DpTests
