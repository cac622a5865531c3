// The command provider loaded by the dispatcher from an install tree beside the core, the object
// database and the test plugin, and a front end connected to it over the loopback.
#pragma once

#include "CliTestClient.h"
#include "DispatcherFixture.h"
#include "FixtureTree.h"
#include "LoopbackSupport.h"

#include "MPX.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace DpTests {

namespace fs = boost::filesystem;
using HubVerbsTests::CliReply;
using HubVerbsTests::CliTestClient;

class VerbsSessionTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vxverbs.so"}) {
            fs::create_symlink(build / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    }

    // Starts the service with the fixture's state file and waits until the core is operational.
    void StartService(const std::string& state = ReadFixture()) {
        std::ofstream(m_Root / "bin" / "plgtest.json") << state;
        WriteSettings(Keys("vxstore,vxcore,vxverbs", m_MoreKeys),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vxverbs", "vxverbs", 278, 0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    // The fixture with its empty list of failures replaced, and with more members.
    static std::string FixtureWith(const std::string& members, const std::string& failures = "[]") {
        std::string fixture = ReadFixture();
        fixture.replace(fixture.find("\"failures\": []"), 15,
                        "\"failures\": " + failures + ", " + members + ",");
        return fixture;
    }

    // The journal's executes of an operation on an object.
    int Executes(int operation, std::uint64_t objectId) {
        const std::string line =
            "{\"command\":\"EXECUTE_OPERATION\",\"object\":" + std::to_string(objectId) +
            ",\"operation\":" + std::to_string(operation) + ",";
        int count = 0;
        std::istringstream journal(Journal());
        for (std::string entry; std::getline(journal, entry);) {
            count += entry.rfind(line, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    static std::string ReadFixture() {
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::stringstream text;
        text << fixture.rdbuf();
        return text.str();
    }

    MPX::CDLL_Ecb_MPX* Core() {
        return static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
    }

    // A front end connected over the loopback and handed to the dispatcher, past the handshake.
    std::unique_ptr<CliTestClient> Connect() {
        auto client = std::make_unique<CliTestClient>(m_Listener.Connect());
        HandOver();
        client->Handshake();
        return client;
    }

    void HandOver() {
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    }

    // One command on a connection of its own.
    CliReply Run(const std::vector<std::string>& args) { return Connect()->Command(args); }

    std::string Journal() {
        std::ifstream journal((m_Root / "bin" / "plgtest.journal").string());
        std::stringstream text;
        text << journal.rdbuf();
        return text.str();
    }

    CLoopbackListener m_Listener;
    // Further keys of the dispatcher's settings (the group names of the logins, say).
    std::string m_MoreKeys;
};

} // namespace DpTests
