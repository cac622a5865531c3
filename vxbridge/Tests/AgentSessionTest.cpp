// The agent bridge loaded by the dispatcher from an install tree beside the core, the object
// database and the test plugin, driven over loopback connections by an agent written from the
// tagged stream's bytes.
#include "CliTestClient.h"
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"

#include "MpxModule.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using HubVerbsTests::CliReply;
using HubVerbsTests::CliTestClient;

constexpr unsigned BRIDGE = 290;
const std::string DECLARATION = "<?xml version=\"1.0\"?>\n";

class AgentSessionTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vxbridge.so"}) {
            fs::create_symlink(build / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
        std::stringstream state;
        state << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "plgtest.json") << state.str();
        WriteSettings(Keys("vxstore,vxcore,vxbridge"),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vxbridge", "vxbridge", BRIDGE, 0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }
    void TearDown() override {
        Stop();
        DispatcherTest::TearDown();
    }

    MPX::CDLL_Ecb_MPX* Core() {
        return static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
    }

    std::size_t Instances() {
        TLX::Threading::CSyncGuard guard;
        MPX::CDLL_Ecb_MPX* core = Core();
        core->m_InstancesLock.Enter(guard);
        return core->m_Instances.size();
    }

    // An agent attached to module 290, past the handshake.
    std::unique_ptr<CliTestClient> Attach() {
        auto agent = std::make_unique<CliTestClient>(m_Listener.Connect());
        const int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        agent->Handshake(BRIDGE);
        return agent;
    }

    // Job 0 with the command text.
    static std::string Command(const std::string& text) {
        return std::string("\x88\x00", 2) + CliTestClient::Text(text) + "\x01";
    }

    CLoopbackListener m_Listener;
};

TEST_F(AgentSessionTest, ReadSocketIsAnsweredWithTheBareRootAndStatusZero) {
    auto agent = Attach();
    agent->Send(Command("ReadSocket"));
    const CliReply reply = agent->Reply();
    const std::string document =
        DECLARATION + "<vxbridge Version=\"2\" ReadSocket=\"permanent\" />\n";
    // Acknowledgement 4097, the document as one string, the status 0, the end of the answer.
    EXPECT_EQ(reply.Bytes, std::string("\x91\x10\x01\x98", 4) + static_cast<char>(document.size()) +
                               document + std::string("\xC0\x02", 2));
}

TEST_F(AgentSessionTest, ListAllIsTheDocumentOfTheServiceData) {
    auto agent = Attach();
    // The core adds its snapshot task a moment after it became operational.
    std::string listing;
    EXPECT_TRUE(PollUntil([&] {
        agent->Send(Command("<VLMCmd>ListAll</VLMCmd>"));
        const CliReply reply = agent->Reply();
        listing = reply.Code == 4097u ? reply.Text(0) : std::string();
        return listing.find("<Task ") != std::string::npos;
    })) << listing;
    EXPECT_NE(listing.find("<Adapter Nr=\"3866626\" Type=\"SAS\" Name=\"Test adapter 0\""),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("<RAIDType Type=\"RAID-5\""), std::string::npos);
    agent->Send(Command("ListAll"));
    EXPECT_EQ(agent->Reply().Text(0), listing);
}

// A new name of the object of that name in the plugin's copy, which the core's main loop takes
// into its current objects at its next pass.
void RenameInThePluginsCopy(MPX::CDLL_Ecb_MPX& core, const std::string& name,
                            const std::string& renamed) {
    {
        TLX::Threading::CSyncGuard plugins;
        core.m_PluginsLock.Enter(plugins);
        for (MPX::CPlugin& plugin : core.m_Plugins) {
            for (std::size_t k = 0; k < plugin.m_Objects.size(); ++k) {
                const PI::CProperty* property = plugin.m_Objects[k].FindProperty(PI::PROP_NAME);
                std::string text;
                if (property != nullptr && property->GetValue(text) == PI::ERR_SUCCESS &&
                    text == name) {
                    PI::CObject& object = plugin.m_Objects.Change(k);
                    object.FindProperty(PI::PROP_NAME)->SetValue(renamed);
                    object.IncrementChangeCount();
                }
            }
        }
    }
    core.m_MPXEvent.Set();
}

TEST_F(AgentSessionTest, SessionsOfOneTreeShareOneCopyAndAChangeMakesTheNextOne) {
    // The first session loads the module.
    std::vector<std::unique_ptr<CliTestClient>> agents;
    for (int i = 0; i < 3; ++i) {
        agents.push_back(Attach());
        agents.back()->Send(Command("ReadSocket"));
        ASSERT_EQ(agents.back()->Reply().Code, 4097u);
    }
    const auto* made = static_cast<const std::atomic<unsigned>*>(
        LoadedSymbol("vxbridge.so", "_ZN8VXBRIDGE10gTreesMadeE"));
    ASSERT_TRUE(made);
    const auto listAll = [](CliTestClient& agent) {
        agent.Send(Command("ListAll"));
        const CliReply reply = agent.Reply();
        return reply.Code == 4097u ? reply.Text(0) : std::string();
    };
    // Sessions of one state, one after the other, list the same from one tree. The core's main
    // loop takes up changes on its own time (its snapshot task among them): the sessions count
    // once no tree was made while all of them listed.
    std::string listing;
    unsigned settled = 0;
    ASSERT_TRUE(PollUntil([&] {
        const unsigned before = *made;
        listing = listAll(*agents[0]);
        bool same = listing.find("<Task ") != std::string::npos;
        for (int round = 0; round < 2; ++round) {
            for (auto& agent : agents)
                same = same && listAll(*agent) == listing;
        }
        settled = *made;
        return same && before != 0 && settled == before;
    })) << listing;
    ASSERT_NE(listing.find("Name=\"Test adapter 0\""), std::string::npos) << listing;

    // A change of the core's tree: the next command has a new tree made, which every session
    // then lists, and shares again.
    MPX::CDLL_Ecb_MPX* core = Core();
    ASSERT_TRUE(core != nullptr);
    RenameInThePluginsCopy(*core, "Test adapter 0", "Renamed adapter");
    std::string changed;
    ASSERT_TRUE(PollUntil([&] {
        changed = listAll(*agents[1]);
        return changed.find("Name=\"Renamed adapter\"") != std::string::npos;
    })) << changed;
    EXPECT_GT(*made, settled);
    EXPECT_TRUE(PollUntil([&] {
        const unsigned before = *made;
        bool same = true;
        for (auto& agent : agents)
            same = same && listAll(*agent) == changed;
        return same && *made == before;
    }));
}

TEST_F(AgentSessionTest, UnknownJobIsAnsweredAndTheSessionGoesOn) {
    auto agent = Attach();
    // Job 7 with one item the session does not know.
    agent->Send(std::string("\x88\x07", 2) + CliTestClient::Text("what") + "\x01");
    const CliReply unknown = agent->Reply();
    EXPECT_EQ(unknown.Code, 4097u);
    EXPECT_EQ(unknown.Text(0), DECLARATION);
    EXPECT_EQ(unknown.Number(1), 0);
    agent->Send(Command("ReadSocket"));
    EXPECT_NE(agent->Reply().Text(0).find("<vxbridge "), std::string::npos);
}

TEST_F(AgentSessionTest, ClosingTheConnectionGivesTheClientInterfaceBack) {
    const std::size_t before = Instances();
    {
        auto agent = Attach();
        agent->Send(Command("ReadSocket"));
        ASSERT_EQ(agent->Reply().Code, 4097u);
        EXPECT_EQ(Instances(), before + 1);
    }
    EXPECT_TRUE(PollUntil([&] { return Instances() == before; }));
}

TEST_F(AgentSessionTest, FailedReadsAreAnsweredAndTheNextCommandOpensTheCoreAgain) {
    const std::size_t before = Instances();
    auto agent = Attach();
    agent->Send(Command("ReadSocket"));
    ASSERT_EQ(agent->Reply().Code, 4097u);
    // A core that cannot give its topology: the command is answered empty and the session gives
    // its client interface back; an event request is answered all the same.
    Core()->m_Status = MPX::STATUS_FAILED;
    agent->Send(Command("ListAll"));
    EXPECT_EQ(agent->Reply().Text(0), DECLARATION);
    EXPECT_EQ(Instances(), before);
    agent->Send(std::string("\x88\x01\x01", 3));
    const CliReply events = agent->Reply();
    EXPECT_EQ(events.Code, 4097u);
    EXPECT_EQ(events.Text(0), DECLARATION);
    // The next command opens the core again.
    Core()->m_Status = MPX::STATUS_OPERATIONAL;
    agent->Send(Command("ListAll"));
    EXPECT_NE(agent->Reply().Text(0).find("<Adapter "), std::string::npos);
    EXPECT_EQ(Instances(), before + 1);
}

TEST_F(AgentSessionTest, StopThatTheAgentNeverAsksAboutEndsTheSessionAfterItsGrace) {
    const std::size_t before = Instances();
    auto agent = Attach();
    agent->Send(Command("ReadSocket"));
    ASSERT_EQ(agent->Reply().Code, 4097u);
    ASSERT_EQ(Instances(), before + 1);
    // The service stops and the agent never sends its event request. Nothing but the session
    // itself ends the connection here: the dispatcher interrupts the waits of its connections
    // only at its polls, which come with the test's end.
    m_pDispatcher->StartUnloadExtension();
    EXPECT_EQ(ReceiveAll(agent->Socket(), 30000), "\x03");
    EXPECT_TRUE(agent->ClosedWithoutAnswer(0));
    EXPECT_TRUE(PollUntil([&] { return Instances() == before; }));
}

} // namespace
} // namespace DpTests
