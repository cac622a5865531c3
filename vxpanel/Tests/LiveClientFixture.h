// The service as the live client and the command line reach it: the GUI's service (the terminal,
// this module, the core over the test plugin's rich fixture in either layout of the tree) with the
// command provider on the same HTTPS port, the installation's web folder and the command line
// installed, every connection of the port handed to the dispatcher as the service host hands them
// over; and the reference client run to its end.
#pragma once

#include "GuiSessionFixture.h"
#include "ShellProgram.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxIniFile.h"

#include <algorithm>
#include <functional>
#include <iostream>

namespace DpTests {

struct LAYOUT {
    const char* name;
    bool belowAdapter;
    // The row of a table of runs in that layout, which names the run in CTest (RowName).
    const char* row = "";
};

// The layout's name in the test's name and log, which CTest lists.
inline void PrintTo(const LAYOUT& layout, std::ostream* out) {
    *out << layout.name;
}

inline const auto LAYOUTS =
    ::testing::Values(LAYOUT{"below-arrays", false}, LAYOUT{"below-adapter", true});

inline std::string LayoutName(const ::testing::TestParamInfo<LAYOUT>& layout) {
    return layout.param.belowAdapter ? "BelowAdapter" : "BelowArrays";
}

// A row's name in CTest: its words ("edit-reset") joined as one ("EditReset").
inline std::string RowName(const ::testing::TestParamInfo<LAYOUT>& layout) {
    std::string name;
    bool upper = true;
    for (const char* at = layout.param.row; *at; ++at) {
        if (*at == '-') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
        upper = false;
    }
    return name;
}

class LiveClientTest : public GuiSessionTest, public ::testing::WithParamInterface<LAYOUT> {
protected:
    std::string State() const override {
        return GetParam().belowAdapter ? GuiSessionTest::State()
                                       : CoreTestsText(PLGTEST_FIXTURES "/rich.json");
    }

    static std::string CoreTestsText(const char* path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The command line reaches the service through the same port.
    void MoreSettings(std::string& modules, std::string& keys,
                      std::string& sections) const override {
        modules += ",vxverbs";
        keys += "Port=" + std::to_string(m_Service.Port()) + "\n";
        sections += ModuleSection("vxverbs", "vxverbs", 278, 0);
    }

    void SetUp() override {
        // The wrappers are loaded in this process already; the client and its tools need none.
        ::unsetenv("LD_PRELOAD");
        GuiSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        TLX::INI_Files::CIniFile ini;
        ini.Read(m_Root / "bin" / "vxloader.ini", 2000);
        std::string certificate;
        ini["vxloader"]["SslCA"].GetValue(certificate, "");
        ASSERT_FALSE(certificate.empty());
        std::replace(certificate.begin(), certificate.end(), '|', '\n');
        std::ofstream((m_Root / "trusted.pem").string()) << certificate;
        HubShellTests::InstallShell(m_Root);
        InstallWebFolder();
        // The service port: every connection goes to the dispatcher, as the service host hands
        // them over.
        m_Acceptor = std::thread([this] {
            while (!m_Stop) {
                const int accepted = m_Service.Accept(20);
                if (accepted >= 0) {
                    std::lock_guard<std::mutex> lock(m_DispatcherLock);
                    if (m_pDispatcher)
                        m_pDispatcher->NewConnection(accepted);
                    else
                        ::close(accepted);
                }
            }
        });
    }

    void TearDown() override {
        m_Stop = true;
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        GuiSessionTest::TearDown();
    }

    // Runs the live client to its end (mode: empty, or "refused" when the adapter refuses the
    // wizard's create, "taken" when the test takes a disk of the layout before Create, "offered"
    // when the user only looks whether the first adapter's Actions menu offers Create) into log
    // and returns its exit code, 77 when it cannot run here; seen has the log after each output.
    int RunClient(const std::string& mode, std::string& log,
                  const std::function<void(const std::string&)>& seen = {}) {
        const fs::path output = fs::path(VX_LIVE_CLIENT_OUTPUT);
        fs::create_directories(output);
        const fs::path password = m_Root / "password";
        std::ofstream(password.string()) << "alice-secret\n";
        ::chmod(password.c_str(), 0600);
        TLXX::Platform::CCommandLine command;
        command.m_MergeStandardError = true;
        const std::string name = GetParam().name + std::string(mode.empty() ? "" : "-") + mode;
        command.m_Arguments = {VX_LIVE_CLIENT_SCRIPT,
                               VX_REFERENCE_CLIENT,
                               output.string(),
                               "https://localhost:" + std::to_string(m_Service.Port()),
                               (m_Root / "trusted.pem").string(),
                               "alice",
                               password.string(),
                               name};
        if (!mode.empty())
            command.m_Arguments.push_back(mode);
        int exit = -1;
        // The bound only ends a client that hangs.
        EXPECT_TRUE(TLXX::Platform::RunProgram(
            "bash", command, std::chrono::minutes(5),
            [&](const char* data, size_t size) {
                log.append(data, size);
                if (seen)
                    seen(log);
            },
            exit));
        std::cout << log << std::endl;
        // The runs that walk to the wizard keep its screenshots and the main window's.
        if (exit == 0 && (mode.empty() || mode == "refused" || mode == "taken")) {
            for (const char* shot : {"-main-window.png", "-create-wizard.png"})
                EXPECT_TRUE(fs::exists(output / (name + shot))) << shot;
        }
        return exit;
    }

    // The pairs of drives of the RAID-1s the simulator keeps beside the fixture's own ("System").
    std::vector<std::string> CreatedRaid1s() const {
        const std::string state = CoreTestsText((m_Root / "bin" / "plgtest.json").c_str());
        const std::regex raid1(
            R"re("name": "([^"]*)",\s*"level": "VAL_RAID1"[^}]*"drives": \[\s*(\d+),\s*(\d+)\s*\])re");
        std::vector<std::string> created;
        for (auto it = std::sregex_iterator(state.begin(), state.end(), raid1);
             it != std::sregex_iterator(); ++it)
            if ((*it)[1] != "System")
                created.push_back((*it)[2].str() + "," + (*it)[3].str());
        return created;
    }

    CLoopbackListener m_Service{"127.0.0.1", 64};
    // Held while the dispatcher is replaced (a restart of the service under the client).
    std::mutex m_DispatcherLock;
    std::atomic<bool> m_Stop{false};
    std::thread m_Acceptor;
};

} // namespace DpTests
