// The dispatcher tests' install tree and host-like driving of the dispatcher.
#include "DispatcherFixture.h"

#include "DpClock.h"

#include "TlxExceptions.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"
#include "TlxxEventLogSettings_Linux.h"

#include <boost/filesystem/operations.hpp>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace DpTests {

TLX::Misc::CModuleInfo MODULE_INFO(5100, "vxloader_test", "1.0", nullptr, nullptr);

namespace fs = boost::filesystem;

unsigned ThreadsNow() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(8)));
    return 0;
}

std::string ModuleSection(const std::string& name, const std::string& dll, unsigned id,
                          unsigned startMode, const std::string& more, unsigned protocol) {
    std::ostringstream section;
    section << "[" << name << "]\nDLLName=" << dll << "\nModuleName=" << name
            << "\nStartMode=" << startMode << "\nModuleID=" << id << "\nProtocol=" << protocol
            << "\n"
            << more << "\n";
    return section.str();
}

void DispatcherTest::SetUp() {
    DpTest::Reset();
    // Past the guard that delays a stop in the first seconds of a process.
    if (DP::CClock::Now() < 100)
        DP::CClock::Advance(100);
    m_Temp.emplace("vxloader");
    m_Root = m_Temp->Path().string();
    fs::create_directories(m_Root / "bin");
    fs::create_directories(m_Root / "DBG");
    m_Temp->Roomy("logs");
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "VX_BUILD_DIR names the build tree";
    for (const char* module : {"dptest_a.so", "dptest_b.so", "dptest_silent.so", "dptest_core.so"})
        fs::create_symlink(fs::path(build) / "bin" / module, m_Root / "bin" / module);
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\nvxloader=0xFFFFFFFF\n";
    std::ofstream(m_Root / "Velmaris Corvane Start.url")
        << "[InternetShortcut]\nURL=https://localhost:3173/\n";
    TLX::Misc::CTlxApplication::SetProgramDirectory(m_Root);
    // What the service reports to the system event log stays in the tree.
    TLXX::Platform::SetSyslogSocketPath((m_Root / "syslog").string());
    TLXX::Platform::SetEventStorePath((m_Root / "bin" / "vxsystemlog.evt").string());
}

void DispatcherTest::TearDown() {
    if (m_pDispatcher)
        Stop();
    TLX::Misc::CTlxApplication::SetProgramDirectory(fs::path());
    TLXX::Platform::SetSyslogSocketPath("");
    TLXX::Platform::SetEventStorePath("");
    m_Temp.reset();
}

void DispatcherTest::WriteSettings(const std::string& dispatcherKeys,
                                   const std::string& moduleSections) {
    std::ofstream(m_Root / "bin" / "vxloader.ini") << "[vxloader]\n"
                                                   << dispatcherKeys << "\n"
                                                   << moduleSections;
}

std::string DispatcherTest::Keys(const std::string& modules, const std::string& more) {
    return "DefaultPage=index.html\nRESTPort=\nDefaultComputerName=localhost\nModules=" + modules +
           "\n" + more;
}

unsigned DispatcherTest::Start() {
    m_pDispatcher = static_cast<DP::CDispatcher*>(GetExtensionCB());
    EXPECT_NE(m_pDispatcher, nullptr);
    return m_pDispatcher ? m_pDispatcher->InitExtensionDLL(m_Info) : 0;
}

unsigned DispatcherTest::Stop() {
    m_pDispatcher->StartUnloadExtension();
    unsigned polls = 1;
    while (m_pDispatcher->PollExtension() != DP::POLL_STOP)
        ++polls;
    delete m_pDispatcher;
    m_pDispatcher = nullptr;
    return polls;
}

bool DispatcherTest::PollUntil(const std::function<bool()>& condition) {
    // The bound only keeps a regression from hanging the run: a loaded machine may take long.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        m_pDispatcher->PollExtension();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

DP::CEcb* DispatcherTest::Module(unsigned moduleId) const {
    for (DP::CEcb* e = m_pDispatcher->m_WebEcb.m_pNext; e; e = e->m_pNext)
        if (e->ModuleID == moduleId)
            return e;
    return nullptr;
}

unsigned DispatcherTest::Load(unsigned moduleId) {
    TLX::Threading::CThrowState ts;
    try {
        TLX::Threading::CSyncGuard guard;
        DP::CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        Module(moduleId)->LoadDLL();
        return 0;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        return log.GetError();
    }
}

bool DispatcherTest::Mapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() > fileName.size() &&
            line.compare(line.size() - fileName.size() - 1, std::string::npos, "/" + fileName) == 0)
            return true;
    return false;
}

void* DispatcherTest::LoadedSymbol(const std::string& fileName, const char* symbol) const {
    void* library = dlopen((m_Root / "bin" / fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void* address = dlsym(library, symbol);
    // The dispatcher's own reference keeps the module mapped.
    dlclose(library);
    return address;
}

bool DispatcherTest::WaitForServerThread(unsigned moduleId) {
    DP::CDLL_EcbBase* ecb = DpTest::ControlBlock(moduleId);
    if (!ecb)
        return false;
    TLX::Threading::CWaiter waiter;
    waiter << static_cast<TLX::Threading::CWaitHandle>(*ecb);
    return waiter.Wait(10000, false) == 1;
}

std::vector<RefusedWhileSending> RequestsRefusedWhileSending() {
    return {
        {"a header line too long", "GET /a/ HTTP/1.1\r\nX-Long: " + std::string(9000, 'x'),
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"a body too large",
         "POST /a/ HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" + std::string(1000, 'x'),
         "HTTP/1.1 413 Content Too Large\r\n"},
    };
}

void ExpectTheRefusalOnceAllIsSent(const RefusedWhileSending& request,
                                   const std::function<bool(const std::string&)>& write,
                                   const std::function<long(char*, std::size_t)>& read) {
    SCOPED_TRACE(request.name);
    if (!write(request.head)) {
        ADD_FAILURE() << "the request's head could not be sent";
        return;
    }
    const std::string more(1000, 'x');
    bool sent = true;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         sent && std::chrono::steady_clock::now() < end;) {
        sent = write(more);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(sent) << "the connection was reset while the client was sending";
    std::string answer;
    char buffer[4096];
    for (long n; sent && (n = read(buffer, sizeof(buffer))) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(answer.rfind(request.status, 0), 0u) << answer;
}

} // namespace DpTests
