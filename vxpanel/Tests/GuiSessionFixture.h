// The service as it runs the GUI: the dispatcher loads the object database, the core over the
// test plugin and the terminal, which loads this module after a login; a scripted client talks to
// it over loopback HTTP, logging in through PAM under pam_wrapper.
#pragma once

#include "DispatcherFixture.h"
#include "LoopbackSupport.h"
#include "SjtScriptedClient.h"

#include "DpClock.h"
#include "MPX.h"
#include "PiPluginApi.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace DpTests {

namespace fs = boost::filesystem;
using SjtTests::ScriptedClient;

inline constexpr std::uint32_t PLUGIN = 320;
inline constexpr char EMPTY_UPDATE[] = "Update()\n{\n};\nUpdate();\n";

// One client of the service: its session cookie and its scripted client.
struct GUI_CLIENT {
    ScriptedClient client;
    std::string cookie;
    // Every answer of the login window's first request (its own window, before the main session).
    std::string loginScripts;
    // The client runs each answer in the session of its request, with that session's variables
    // and ids, as the Java client keeps one interpreter per session; otherwise all in one.
    bool perSession = false;
};

struct REPLY {
    bool answered = false;
    unsigned status = 0;
    std::string head;
    std::string body;
    // Every answer of a control request that took several (values asked for, then the rest).
    std::string scripts;
};

// The service's clock for the core's clients without the sleeps with which it spaces a crowd of
// logins (it sleeps before it hands out the 16th and every further one): fifty logins take
// seconds, not minutes. Benchmarks and crowd tests hand it to the core's SetClientClock.
class CNoSleepClock : public MPX::CRunClock {
public:
    std::uint64_t NowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned timeoutMs) override {
        return waiter.Wait(timeoutMs, false);
    }
    void Sleep(unsigned) override {}
};

// The service with the terminal and this module, and one client of it at a time: its cookie and
// its scripted client.
class GuiSessionTest : public DispatcherTest {
protected:
    // The test plugin's state: the rich fixture laid out as the plugins with flat arrays lay it
    // out, the logical drives below their adapter.
    virtual std::string State() const {
        std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
        std::stringstream text;
        text << fixture.rdbuf();
        std::string state = text.str();
        state.replace(state.find("\"progressStep\""), 0, "\"logicalDrivesBelowAdapter\": true, ");
        return state;
    }

    // The groups whose members the GUI lets in: as administrators, as users.
    virtual std::string Groups() const {
        return "RaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n";
    }

    // The trace bits of the terminal and this module: their errors, and this module's run.
    virtual std::string TraceBits() const { return "vqterm=0x40000000\nvxpanel=0x40000003\n"; }

    // Further modules (their names, dispatcher keys and sections) beside those of the GUI.
    virtual void MoreSettings(std::string& modules, std::string& keys,
                              std::string& sections) const {
        (void)modules, (void)keys, (void)sections;
    }

    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vqterm.so", "vxpanel.so"})
            fs::create_symlink(build / library, m_Root / "bin" / library);
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        std::ofstream(m_Root / "bin" / "plgtest.json") << State();
        std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n_FileTrace=1\n" << TraceBits();
        std::ofstream(m_Root / "bin" / "vqterm.ini")
            << "[vqterm]\nModules=vxpanel\n\n[vxpanel]\nDLLName=vxpanel\nModuleID=272\n"
               "PrivateURL=/RUI/\n";
        std::string modules = "vxstore,vxcore,vqterm", keys = "AllowHTTP=1\n" + Groups(),
                    sections = ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                               ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                               ModuleSection("vqterm", "vqterm", 271, 0, "PrivateURL=/SJT/", 1);
        MoreSettings(modules, keys, sections);
        WriteSettings(Keys(modules, keys), sections);
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            auto* core =
                static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    void TearDown() override {
        ReleaseCoreAdmin();
        DispatcherTest::TearDown();
    }

    // Another client of the core, as root with write access, runs operation on object: a change
    // that every session refreshes.
    void CoreOperation(std::uint64_t object, std::int32_t operation) {
        if (!m_pCoreAdmin) {
            using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
            auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
            ASSERT_NE(create, nullptr);
            ASSERT_EQ(create(&m_pCoreAdmin, true), PI::ERR_SUCCESS);
            m_pCoreAdmin->Initialize({"root", 311, false});
            PI::COperation access;
            access.SetID(PI::OP_GET_WRITE_ACCESS);
            ASSERT_EQ(m_pCoreAdmin->ExecuteOperation(0x0115000000000000, access), PI::ERR_SUCCESS);
        }
        PI::COperation run;
        run.SetID(operation);
        EXPECT_EQ(m_pCoreAdmin->ExecuteOperation(object, run), PI::ERR_SUCCESS);
    }
    // The locate LED of the rich fixture's first disk starts or stops, with an event row ("Locate
    // LED started on disk", "... stopped ...").
    void LocateFirstDisk(bool start) {
        CoreOperation(PI::MakeObjectID(PLUGIN, 10),
                      start ? PI::OP_LOCATE_DEVICE : PI::OP_STOP_LOCATE_DEVICE);
    }
    // Gives that client back, before the core goes.
    void ReleaseCoreAdmin() {
        if (m_pCoreAdmin)
            reinterpret_cast<void (*)(MPX::IMPX**)>(LoadedSymbol("vxcore.so", "releaseMPX"))(
                &m_pCoreAdmin);
    }

    // The build's web folder (its drawn icons and pictures) as the installation's, whose files
    // the service serves to the sessions.
    void InstallWebFolder() {
        fs::copy(fs::path(std::getenv("VX_BUILD_DIR")) / "web", m_Root / "web",
                 fs::copy_options::recursive);
    }

    // waitSeconds, when not 0, is how long the answer may take (a long poll's 12 s and more).
    REPLY Request(GUI_CLIENT& c, const std::string& path, const std::string& body = "",
                  int waitSeconds = 0) {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        if (waitSeconds != 0) {
            timeval limit{waitSeconds, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        }
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        std::string text =
            (body.empty() ? "GET " : "POST ") + path +
            " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
            (c.cookie.empty() ? "" : "Cookie: KOVA=" + c.cookie + "\r\n") +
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
        std::smatch match;
        if (std::regex_search(reply.head, match, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
            c.cookie = match[1].str();
        return reply;
    }

    // A control request; answers that ask for values, or for the client's CtrlNext (not ready, or
    // the confirmation that it ran them), are answered with CtrlNext until a complete one comes,
    // which the client runs.
    REPLY Control(GUI_CLIENT& c, int id, const std::string& control, const std::string& body = "") {
        REPLY reply = Request(c, "/SJT/" + std::to_string(id) + "/" + control, body);
        std::string scripts = reply.body;
        const std::string next = "/SJT/" + std::to_string(id) + "/CtrlNext.sjt";
        const bool confirmed = ScriptedClient::GoOn(
            reply, scripts, [&](const std::string& values) { return Request(c, next, values); },
            [&](const std::string& answer) {
                return c.perSession ? c.client.Run(answer, id) : c.client.Run(answer);
            });
        reply.scripts = scripts;
        if (!confirmed && reply.answered && reply.status == 200 && reply.body != EMPTY_UPDATE)
            c.perSession ? c.client.Run(reply.body, id) : c.client.Run(reply.body);
        return reply;
    }

    // The login through the login window; the main session's id and its first answer (0 and
    // the login window's answer when no main session opened). Logins of several threads at once
    // pass the login window under loginWindow, when given: pam_wrapper and nss_wrapper refuse
    // now and then a login or a group look-up that runs beside another one.
    int LogIn(GUI_CLIENT& c, REPLY& mainInit, const std::string& user = "alice",
              const std::string& password = "alice-secret", std::mutex* loginWindow = nullptr) {
        std::unique_lock<std::mutex> window;
        if (loginWindow)
            window = std::unique_lock<std::mutex>(*loginWindow);
        Request(c, "/SJT/CtrlConnect.sjt", ScriptedClient::LoginData(user, password));
        REPLY init = Control(c, 1, "CtrlInit.sjt");
        c.loginScripts = init.scripts;
        mainInit = init;
        std::smatch match;
        if (!std::regex_search(
                init.body, match,
                std::regex(R"(Main\.CreateSession\(Main\.Main\.getContentPane\(\), (\d+)\);)")))
            return 0;
        const int id = std::stoi(match[1].str());
        if (window.owns_lock())
            window.unlock();
        Request(c, "/SJT/1/CtrlClosed.sjt");
        mainInit = Control(c, id, "CtrlInit.sjt");
        // The client lays the window out (its content pane reports a size) and answers the
        // session's first invoke, the layout pass, as the Java client does at once.
        if (ScriptedClient::Object* frame = c.client.Latest("javax.swing.JInternalFrame"))
            if (ScriptedClient::Object* content = frame->members["setContentPane"]) {
                content->fields[0] = 700;  // height
                content->fields[1] = 1000; // width
            }
        const REPLY poll = Poll(c);
        for (size_t n = Posts(poll.body, "Main.PostInvokeReq", id); n != 0; --n)
            Control(c, id, "CtrlInvoke.sjt");
        return id;
    }

    // How many times text asks for an invoke request of session id ("Main.PostInvokeReq" in a
    // poll answer, "Main.PostInvokeRequest" in a control answer). Each asks for one: a session
    // that posts a refresh while the layout pass of its start is still posted has both in the
    // next poll answer, and a client that answered one of them left the refresh queued, the
    // session's refreshes held back behind it for good.
    static size_t Posts(const std::string& text, const char* statement, int id) {
        const std::string posted = std::string(statement) + "(" + std::to_string(id) + ");";
        size_t count = 0;
        for (size_t at = text.find(posted); at != std::string::npos;
             at = text.find(posted, at + posted.size()))
            ++count;
        return count;
    }

    // The next poll answer. Without news a poll answers after 12 s of the dispatcher's clock,
    // which moves on a second every 20 ms while it waits, past 13 s a second every second: a
    // loaded machine that answers late does not see the clock run on to the 30 s after which the
    // main session takes its client for lost, and a poll that reached its wait late still ends.
    REPLY Poll(GUI_CLIENT& c) {
        auto poll = StartPoll(c);
        return AwaitPoll(poll);
    }
    // A poll sent, and its answer, for which the clock moves on as above (a second every pace
    // at first).
    std::future<REPLY> StartPoll(GUI_CLIENT& c) {
        return std::async(std::launch::async, [&] { return Request(c, "/SJT/CtrlPoll.sjt"); });
    }
    REPLY AwaitPoll(std::future<REPLY>& poll,
                    std::chrono::milliseconds pace = std::chrono::milliseconds(20)) {
        for (unsigned moved = 0; poll.wait_for(pace) != std::future_status::ready;) {
            DP::CClock::Advance(1);
            if (++moved >= 13)
                pace = std::chrono::milliseconds(1000);
        }
        return poll.get();
    }

    // One client's long poll as the Java client keeps it: always outstanding, on a thread of its
    // own, and each invoke it posts for the session answered at once, as is each further invoke a
    // control answer asks for. (Polling clients one after the other, moving the clock on while one
    // waits, leaves the others silent: 30 s of the dispatcher's clock without a request of a client
    // end its session as a lost connection.) The clock is left alone: a quiet poll takes its 12 s.
    struct POLLER {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread thread;
    };
    // onInvoke gets every invoke's answer, on the poller's thread.
    void StartPolling(POLLER& p, GUI_CLIENT& c, int id,
                      std::function<void(const REPLY&)> onInvoke) {
        p.thread = std::thread([this, &p, &c, id, onInvoke = std::move(onInvoke)] {
            while (!p.stop) {
                const REPLY poll = Request(c, "/SJT/CtrlPoll.sjt", "", 60);
                if (!poll.answered)
                    continue;
                for (size_t due = Posts(poll.body, "Main.PostInvokeReq", id); due != 0 && !p.stop;
                     --due) {
                    const REPLY invoke = Control(c, id, "CtrlInvoke.sjt");
                    onInvoke(invoke);
                    due += Posts(invoke.scripts, "Main.PostInvokeRequest", id);
                }
            }
            p.done = true;
        });
    }
    // Ends the pollers: the clock moves past the long poll's wait until each has returned.
    void StopPolling(const std::vector<POLLER*>& pollers) {
        for (POLLER* p : pollers)
            p->stop = true;
        for (POLLER* p : pollers) {
            while (!p->done) {
                DP::CClock::Advance(13);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            p->thread.join();
        }
    }

    // How often the trace files show text (in lower case) so far.
    size_t TraceCount(const std::string& text) {
        size_t count = 0;
        if (fs::exists(m_Root / "logs"))
            for (const auto& entry : fs::recursive_directory_iterator(m_Root / "logs")) {
                std::ifstream file(entry.path().string());
                std::stringstream all;
                all << file.rdbuf();
                std::string lower = all.str();
                for (char& ch : lower)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                for (size_t at = lower.find(text); at != std::string::npos;
                     at = lower.find(text, at + text.size()))
                    ++count;
            }
        return count;
    }
    // Whether the trace files show text at least times times, once the trace has written it out
    // (at most 20 s).
    bool TracesShow(const std::string& text, size_t times = 1) {
        for (int round = 0; round < 400; ++round) {
            if (TraceCount(text) >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static const ScriptedClient::Object* ClientRoot(const GUI_CLIENT& c) {
        const ScriptedClient::Object* node = c.client.Latest("SJT.LMutableTreeNode");
        while (node && node->parent)
            node = node->parent;
        return node;
    }

    // The user clicks the node of the tree's top level whose text is name: the answer of the
    // tree's selection event (the client reports the selection's path, from which the server
    // learns its nodes), which the client has run; not answered when the client's tree has no
    // such node.
    REPLY SelectTopNode(GUI_CLIENT& c, int id, const std::string& name) {
        ScriptedClient::Object* tree = c.client.Latest("javax.swing.JTree");
        ScriptedClient::Object* root = c.client.Latest("SJT.LMutableTreeNode");
        while (root && root->parent)
            root = root->parent;
        ScriptedClient::Object* node = nullptr;
        if (root)
            for (ScriptedClient::Object* child : root->children)
                if (!node && child->text == name)
                    node = child;
        if (!tree || !node)
            return {};
        ScriptedClient::Object* path = c.client.NewObject("javax.swing.tree.TreePath");
        path->elements = {root, node};
        constexpr int TREE_SELECTION = 28;
        return Control(c, id, "CtrlEvent.sjt",
                       ScriptedClient::EventBlock(
                           TREE_SELECTION, tree->id,
                           {"", ScriptedClient::Escape(c.client.Reference(path)), "", "0"}));
    }

    static std::string Outline(const ScriptedClient::Object* node, int depth = 0) {
        std::string text = std::string(static_cast<size_t>(depth) * 2, ' ') + node->text + "\n";
        for (const ScriptedClient::Object* child : node->children)
            text += Outline(child, depth + 1);
        return text;
    }

    // Room for every client's poll and control request at once.
    CLoopbackListener m_Listener{"127.0.0.1", 256};
    MPX::IMPX* m_pCoreAdmin = nullptr;
};

} // namespace DpTests
