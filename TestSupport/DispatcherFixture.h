// The dispatcher tests' fixture: every test owns an install tree in a temporary folder (bin/ with
// the test modules, DBG/trace.ini, the start page shortcut and the settings the test writes), and
// drives a dispatcher over it as the service host does.
#pragma once

#include "DpDispatcher.h"
#include "DpKernelIfc.h"
#include "TempFolder.h"
#include "TestProbe.h"

#include "TlxModule.h"

#include <gtest/gtest.h>
#include <optional>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace DpTests {

extern TLX::Misc::CModuleInfo MODULE_INFO;

// Test module ids (Tests/Modules).
inline constexpr unsigned MODULE_A = 4001;
inline constexpr unsigned MODULE_B = 4002;
inline constexpr unsigned MODULE_SILENT = 4003;
inline constexpr unsigned MODULE_CORE = 277;

// A module section of "vxloader.ini".
std::string ModuleSection(const std::string& name, const std::string& dll, unsigned id,
                          unsigned startMode, const std::string& more = "", unsigned protocol = 2);

// A request the port refuses while its client is still sending it, and the status line of the
// refusal.
struct RefusedWhileSending {
    const char* name;
    std::string head;
    const char* status;
};
// A header line too long and a body too large.
std::vector<RefusedWhileSending> RequestsRefusedWhileSending();

// Plays a client that sends the request's head, sends on for three seconds at a pace that never
// lets it stop, and reads only once it has sent all, as openssl's s_client does with a token of a
// megabyte: no write may meet a reset, and the answer is the refusal. The client's own way to
// write whole (false when it could not) and to read (0 at the end, below 0 on an error).
void ExpectTheRefusalOnceAllIsSent(const RefusedWhileSending& request,
                                   const std::function<bool(const std::string&)>& write,
                                   const std::function<long(char*, std::size_t)>& read);

// The threads of this process, where the tests' dispatcher runs.
unsigned ThreadsNow();

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bin/vxloader.ini: section "vxloader" with these lines, then the module sections.
    void WriteSettings(const std::string& dispatcherKeys, const std::string& moduleSections = "");
    // The usual dispatcher section with the given Modules list and further lines.
    static std::string Keys(const std::string& modules, const std::string& more = "");

    // Creates the dispatcher and initialises it; the result of InitExtensionDLL.
    unsigned Start();
    // Stops as the host does (stop request, polls until POLL_STOP) and deletes the dispatcher;
    // the number of polls it took.
    unsigned Stop();
    // Polls until the condition holds, at most 10 s; whether it held.
    bool PollUntil(const std::function<bool()>& condition);

    // The module's control block in the dispatcher, by module id.
    DP::CEcb* Module(unsigned moduleId) const;
    // LoadDLL under the session lock, as a connection does; the error code, 0 when none.
    unsigned Load(unsigned moduleId);
    // Whether a library of that file name is mapped into the process.
    static bool Mapped(const std::string& fileName);
    // The address of a symbol of a module the dispatcher has loaded from the tree's bin folder;
    // null while the module is not loaded.
    void* LoadedSymbol(const std::string& fileName, const char* symbol) const;
    // Waits for the end of the module's server-session thread, at most 10 s.
    static bool WaitForServerThread(unsigned moduleId);

    std::optional<VxTest::TempFolder> m_Temp;

    boost::filesystem::path m_Root;
    DP::CDispatcher* m_pDispatcher = nullptr;
    DP::EXTENSION_INFO m_Info{};
};

} // namespace DpTests
