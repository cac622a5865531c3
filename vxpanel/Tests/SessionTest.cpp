// The GUI module as the service runs it: the dispatcher loads the object database, the core over
// the test plugin's rich fixture and the terminal, which loads this module after a login. The
// scripted client logs in over loopback HTTP (PAM under pam_wrapper), gets the tree with the main
// session's first answer, and receives a change of the plugin as one posted refresh.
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

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using SjtTests::ScriptedClient;

constexpr std::uint32_t PLUGIN = 320;
const char EMPTY_UPDATE[] = "Update()\n{\n};\nUpdate();\n";

struct REPLY {
    bool answered = false;
    unsigned status = 0;
    std::string head;
    std::string body;
};

class GuiSessionTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vqterm.so", "vxpanel.so"})
            fs::create_symlink(build / library, m_Root / "bin" / library);
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
        std::stringstream text;
        text << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "plgtest.json") << text.str();
        std::ofstream(m_Root / "DBG" / "trace.ini")
            << "[Trace]\n_FileTrace=1\nvqterm=0x40000000\nvxpanel=0x40000003\n";
        std::ofstream(m_Root / "bin" / "vqterm.ini")
            << "[vqterm]\nModules=vxpanel\n\n[vxpanel]\nDLLName=vxpanel\nModuleID=272\n"
               "PrivateURL=/RUI/\n";
        WriteSettings(Keys("vxstore,vxcore,vqterm",
                           "AllowHTTP=1\nRaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n"),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vqterm", "vqterm", 271, 0, "PrivateURL=/SJT/", 1));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            auto* core =
                static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    REPLY Request(const std::string& path, const std::string& body = "") {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        std::string text =
            (body.empty() ? "GET " : "POST ") + path +
            " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
            (m_Cookie.empty() ? "" : "Cookie: KOVA=" + m_Cookie + "\r\n") +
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
            m_Cookie = match[1].str();
        return reply;
    }

    // A control request; answers that ask for values are answered with CtrlNext until a
    // complete one comes, which the client runs.
    REPLY Control(int id, const std::string& control, const std::string& body = "") {
        REPLY reply = Request("/SJT/" + std::to_string(id) + "/" + control, body);
        while (reply.answered && reply.status == 200 &&
               reply.body.find("Session.Ctrl.SyncVars") != std::string::npos) {
            std::string values = m_Client.Run(reply.body);
            reply = Request("/SJT/" + std::to_string(id) + "/CtrlNext.sjt", values);
        }
        if (reply.answered && reply.status == 200 && reply.body != EMPTY_UPDATE)
            m_Client.Run(reply.body);
        return reply;
    }

    // The login through the login window; the main session's id and its first answer.
    int LogIn(REPLY& mainInit) {
        Request("/SJT/CtrlConnect.sjt", "0\x01"
                                        "0\x01"
                                        "0\x01"
                                        "x\x01username=alice\x01password=alice-secret\x01"
                                        "service=vxservice\x01");
        REPLY init = Control(1, "CtrlInit.sjt");
        mainInit = init;
        std::smatch match;
        if (!std::regex_search(
                init.body, match,
                std::regex(R"(Main\.CreateSession\(Main\.Main\.getContentPane\(\), (\d+)\);)")))
            return 0;
        const int id = std::stoi(match[1].str());
        Request("/SJT/1/CtrlClosed.sjt");
        mainInit = Control(id, "CtrlInit.sjt");
        return id;
    }

    // The next poll answer, moving the dispatcher's clock on while it waits.
    REPLY Poll() {
        auto poll = std::async(std::launch::async, [&] { return Request("/SJT/CtrlPoll.sjt"); });
        while (poll.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            DP::CClock::Advance(1);
        return poll.get();
    }

    const ScriptedClient::Object* ClientRoot() const {
        const ScriptedClient::Object* node = m_Client.Latest("SJT.LMutableTreeNode");
        while (node && node->parent)
            node = node->parent;
        return node;
    }

    static std::string Outline(const ScriptedClient::Object* node, int depth = 0) {
        std::string text = std::string(static_cast<size_t>(depth) * 2, ' ') + node->text + "\n";
        for (const ScriptedClient::Object* child : node->children)
            text += Outline(child, depth + 1);
        return text;
    }

    CLoopbackListener m_Listener;
    ScriptedClient m_Client;
    std::string m_Cookie;
};

TEST_F(GuiSessionTest, ALoggedInSessionShowsTheTreeAndGetsAChangeAsOneRefresh) {
    REPLY init;
    const int id = LogIn(init);
    ASSERT_GT(id, 0) << init.body;
    ASSERT_EQ(init.status, 200u);
    const ScriptedClient::Object* root = ClientRoot();
    ASSERT_NE(root, nullptr) << init.body;
    const std::string outline = Outline(root);
    EXPECT_EQ(outline.rfind("vm\n  Test adapter 0\n    BBU\n    Disk 0\n", 0), 0u) << outline;
    EXPECT_NE(outline.find("    Data (1)\n    Enclosure 0\n  Test adapter 1\n"), std::string::npos)
        << outline;
    EXPECT_NE(init.body.find("drive_fail_no.gif"), std::string::npos);
    EXPECT_NE(init.body.find("raid_warn_no.gif"), std::string::npos);

    // A rebuild of the failed disk through another client of the core.
    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    ASSERT_TRUE(create && release);
    MPX::IMPX* admin = nullptr;
    ASSERT_EQ(create(&admin, false), PI::ERR_SUCCESS);
    admin->Initialize({"root", 311, false});
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    EXPECT_EQ(admin->ExecuteOperation(0x0115000000000000, access), PI::ERR_SUCCESS);
    PI::COperation rebuild;
    rebuild.SetID(PI::OP_START_REBUILD);
    EXPECT_EQ(admin->ExecuteOperation(PI::MakeObjectID(PLUGIN, 14), rebuild), PI::ERR_SUCCESS);
    release(&admin);

    // The session posts its refresh; the client's invoke request carries it. Wake-ups that come
    // while it is posted add nothing: until the disk's new label arrives, every poll brings at
    // most one invoke, and each invoke one refresh.
    std::string updates;
    for (int round = 0; round < 20 && updates.find("\"Disk 4\"") == std::string::npos; ++round) {
        REPLY poll = Poll();
        ASSERT_EQ(poll.status, 200u);
        // The login window's own invoke may ride along; the GUI session's comes once.
        const std::string mine = "Main.PostInvokeReq(" + std::to_string(id) + ");";
        const size_t first = poll.body.find(mine);
        if (first == std::string::npos)
            continue;
        EXPECT_EQ(poll.body.find(mine, first + 1), std::string::npos) << poll.body;
        REPLY invoke = Control(id, "CtrlInvoke.sjt");
        ASSERT_EQ(invoke.status, 200u);
        updates += invoke.body;
    }
    EXPECT_NE(updates.find("setUserObject(\"Disk 4\")"), std::string::npos) << updates;
    EXPECT_EQ(updates.find("\"Disk 3\""), std::string::npos) << updates;
    EXPECT_TRUE(m_Client.Errors().empty());
    EXPECT_TRUE(m_Client.Unrecognised().empty()) << m_Client.Unrecognised().front();
}

} // namespace
} // namespace DpTests
