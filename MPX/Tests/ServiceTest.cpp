// The service as it runs: the service host from an install tree whose default settings start the
// core with the test plugin. The core becomes operational, and SIGTERM ends the service with exit
// code 0 after the core has unloaded the plugin and ended its run.
#include "Loopback.h"
#include "TempFolder.h"
#include <gtest/gtest.h>
#include <optional>

#include <boost/filesystem.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Temp.emplace("vxcore-service");
        m_Root = m_Temp->Path().string();
        fs::create_directories(m_Root / "bin");
        fs::create_directories(m_Root / "DBG");
        const fs::path build = std::getenv("VX_BUILD_DIR");
        // The host finds its install root through /proc/self/exe, so it is copied.
        fs::copy_file(build / "vxservice", m_Root / "vxservice");
        for (const char* library : {"vxloader.so", "vxbase.so", "vxstore.so", "vxcore.so",
                                    "vxplugin.so", "vxbasex.so", "plgtest.so", "vxweb.so"}) {
            fs::copy_file(build / "bin" / library, m_Root / "bin" / library);
        }
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::ofstream(m_Root / "bin" / "plgtest.json") << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        // The installed settings, on a port of the test's own.
        std::ifstream installed(VX_SOURCE_DIR "/Dispatcher/Install/vxloader.ini");
        std::ostringstream settings;
        settings << installed.rdbuf();
        std::string text = settings.str();
        const std::string port = "Port=3173";
        text.replace(text.find(port), port.size(), "Port=" + std::to_string(VxTest::FreePort()));
        const std::string restPort = "RESTPort=\n";
        text.replace(text.find(restPort), restPort.size(),
                     "RESTPort=" + std::to_string(VxTest::FreePort()) + "\n");
        std::ofstream(m_Root / "bin" / "vxloader.ini") << text;
        std::ofstream(m_Root / "DBG" / "trace.ini")
            << "[Trace]\n_FileTrace=1\nvxcore=0x13\nvxloader=0x20\n";
    }

    void TearDown() override {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        m_Temp.reset();
    }

    // Everything the trace files hold.
    std::string Trace() const {
        std::string all;
        boost::system::error_code error;
        for (fs::recursive_directory_iterator it(m_Root / "logs", error), end; !error && it != end;
             it.increment(error)) {
            std::ifstream in(it->path().string());
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

    bool TraceShows(const std::string& text, std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Trace().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The exit code, or -1 when the program did not exit normally within the limit.
    int WaitForExit(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Root;
    pid_t m_Pid = -1;
};

TEST_F(ServiceTest, CoreStartsWithTheServiceAndSigtermEndsItWithExitCodeZero) {
    std::string program = (m_Root / "vxservice").string();
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(posix_spawn(&m_Pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(TraceShows("Status is OPERATIONAL now", 30s)) << Trace();

    kill(m_Pid, SIGTERM);
    // A stop in the first 18 s of the service waits until they have passed.
    EXPECT_EQ(WaitForExit(60s), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Now unload plugin plgtest (1/1)"), std::string::npos);
    EXPECT_NE(trace.find("CDLL_Scb_MPX::Run() end with URET_CloseRequest"), std::string::npos);
    // The core's session thread ended before the service did.
    EXPECT_NE(trace.find("Session-Thread for vxcore:x115 (vxcore.dll) was terminated"),
              std::string::npos)
        << trace;
}

} // namespace
