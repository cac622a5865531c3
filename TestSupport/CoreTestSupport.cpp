#include "CoreTestSupport.h"

#include "MpxLoggers.h"
#include "MpxModule.h"
#include "Storage.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include "Linux/TlxxEventLogSettings_Linux.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <optional>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace CoreTests {

namespace fs = boost::filesystem;

namespace {

class InstallTree : public ::testing::Environment {
public:
    void SetUp() override {
        temp.emplace("vxcore");
        root = temp->Path().string();
        fs::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root);
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        // Copies: a second name for the same file would load the same library once.
        fs::copy_file(build / "plgtest.so", root / "bin" / "plgtest.so");
        fs::copy_file(build / "plgtest.so", root / "bin" / "plgtestb.so");
        // The core's system event log entries stay in the tree: nothing listens on its socket.
        TLXX::Platform::SetSyslogSocketPath((root / "syslog").string());
        TLXX::Platform::SetEventStorePath((root / "bin" / "vxsystemlog.evt").string());
    }
    void TearDown() override { temp.reset(); }

    static inline std::optional<VxTest::TempFolder> temp;

    static inline fs::path root;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new InstallTree);

} // namespace

fs::path Root() {
    return InstallTree::root;
}

fs::path Bin() {
    return InstallTree::root / "bin";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file.string()) << text;
}

std::string BasicState() {
    return ReadText(PLGTEST_FIXTURES "/basic.json");
}

std::string StateWith(unsigned moduleId, const std::vector<int>& buses, const std::string& more) {
    std::string adapters;
    int id = 2;
    for (int bus : buses) {
        adapters += std::string(adapters.empty() ? "" : ",") + "{\"id\": " + std::to_string(id) +
                    ", \"type\": \"OBJ_SAS_ADAPTER\", \"name\": \"Adapter " + std::to_string(bus) +
                    "\", \"pci\": [0, " + std::to_string(bus) + ", 0, 0]}";
        id += 100;
    }
    return "{\"moduleId\": " + std::to_string(moduleId) + ", \"name\": \"plgtest" +
           std::to_string(moduleId) + "\", \"adapters\": [" + adapters + "]" + more + "}";
}

unsigned InitCore(const std::string& settings) {
    MPX::CDLL_Ecb_MPX& e = MPX::gEcb;
    e.m_LibraryNames.clear();
    e.m_Plugins.clear();
    e.m_PluginCount = 0;
    e.m_Instances.clear();
    e.m_Events.clear();
    e.m_SenseEvents.clear();
    e.m_RestartEvents.clear();
    e.m_SystemEvents.clear();
    e.m_FileEvents.clear();
    e.m_MailEvents.clear();
    e.m_MailBacklog = {};
    e.m_PluginUpdates.clear();
    e.m_CurrentObjects.clear();
    ++e.m_CurrentObjectsVersion;
    e.m_Tasks.clear();
    e.m_TaskCounter = 0;
    e.m_SchedulerStartTime = 0;
    e.m_TerminatePending = false;
    e.m_RestartEventsLogged = false;
    e.m_StoragePath.clear();
    e.m_DamagedSettingsFile.clear();
    e.m_SettingsUnread = false;
    // Each run starts from fresh events: a stop request stays set once set.
    e.m_StopRequest = TLX::Threading::CEvent();
    e.m_MPXEvent = TLX::Threading::CEvent();
    e.m_PluginEvent = TLX::Threading::CEvent();
    e.m_MPXObject.GetChildren().erase(
        std::remove_if(e.m_MPXObject.GetChildren().begin(), e.m_MPXObject.GetChildren().end(),
                       [](std::uint64_t id) { return PI::ModuleOfObject(id) != MPX::MODULE_ID; }),
        e.m_MPXObject.GetChildren().end());
    MPX::ForgetPendingFileEvents();
    // The records reported by an earlier test's core wait for no core of this one.
    TLXX::TakeDamagedRecords();
    boost::system::error_code ignored;
    // The event log file of the run before.
    fs::remove_all(Root() / "storage", ignored);
    fs::remove(Bin() / "vxcore.ini", ignored);
    fs::remove(Bin() / "vxcore.ini.damaged", ignored);
    // The last whole form an earlier test's settings left would stand for what this one's lack.
    fs::remove(Bin() / "vxcore.ini.whole", ignored);
    for (const char* name : {"plgtest.journal", "plgtestb.journal"}) {
        fs::remove(Bin() / name, ignored);
    }
    if (!settings.empty()) {
        WriteText(Bin() / "vxcore.ini", settings);
    }
    return e.Init();
}

std::vector<std::int32_t> LoggedEvents() {
    std::vector<std::int32_t> numbers;
    const std::string log = ReadText(MPX::gEcb.m_LogFilePath);
    const std::string mark = "<Event EventID=\"";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        numbers.push_back(std::stoi(log.substr(at + mark.size())));
    }
    return numbers;
}

CEventClient::CEventClient() {
    MPX::IMPX* instance = nullptr;
    EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
    m_Client.reset(instance);
    if (m_Client) {
        m_Client->Initialize({"CoreTests", 0, true});
    }
}

std::vector<PI::CEvent> CEventClient::Events() {
    if (m_Client) {
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(m_Client->ExecuteOperation(MPX::gEcb.m_MPXObject.GetID(), fetch),
                  PI::ERR_SUCCESS);
        m_Events.insert(m_Events.end(), fetch.GetEvents().begin(), fetch.GetEvents().end());
    }
    return m_Events;
}

std::optional<PI::CEvent> CEventClient::Find(std::int32_t message, std::uint64_t object) {
    for (const PI::CEvent& event : Events()) {
        if (event.GetMessageA() == message && (object == 0 || event.GetID() == object)) {
            return event;
        }
    }
    return std::nullopt;
}

std::size_t CEventClient::Count(std::int32_t message) {
    const std::vector<PI::CEvent> events = Events();
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [message](const PI::CEvent& event) {
            return event.GetMessageA() == message;
        }));
}

void Introduce(MPX::IMPX_IMPL& instance, std::uint32_t moduleId, bool eventsWanted) {
    instance.m_ModuleID = moduleId;
    instance.m_EventsWanted = eventsWanted;
}

std::vector<std::string> AdapterNumbersAndRows(const std::vector<PI::CObject>& objects,
                                               std::uint32_t module) {
    std::vector<std::string> lines;
    for (const PI::CObject& object : objects) {
        const PI::CProperty* number = object.FindProperty(PI::PROP_ADAPTER_NUMBER);
        if (PI::ModuleOfObject(object.GetID()) != module || number == nullptr) {
            continue;
        }
        std::uint64_t value = 0;
        // A number sign-extended to 64 bits, as the plugins give it.
        const std::string shown = number->GetValue(value) == PI::ERR_SUCCESS
                                      ? std::to_string(static_cast<std::int64_t>(value))
                                      : "none";
        const std::vector<std::string> row = getDatabasePointer()->dao->query(
            "SELECT ifnull(ADAPTER_NUMBER, 'none') FROM Adapter WHERE INTERNAL_ID = " +
            std::to_string(static_cast<std::int64_t>(object.GetID())) + ";");
        lines.push_back(shown + " " + (row.empty() ? "none" : row.front()));
    }
    return lines;
}

bool Mapped(const std::string& fileName) {
    void* library = dlopen((Bin() / fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return false;
    }
    dlclose(library);
    return true;
}

unsigned CTestClock::Wait(TLX::Threading::CWaiter& waiter, unsigned timeoutMs) {
    m_Waits.push_back(timeoutMs);
    if (m_Waits.size() > m_Limit) {
        m_LimitReached = true;
        MPX::RequestStop();
    } else if (m_Step) {
        m_Step(*this, static_cast<unsigned>(m_Waits.size()), timeoutMs);
    }
    unsigned result = waiter.Wait(0, false);
    if (result == 130) {
        m_Now += timeoutMs;
    }
    m_Results.push_back(result);
    return result;
}

void CTestClock::Sleep(unsigned ms) {
    m_Now += ms;
    if (m_OnSleep) {
        m_OnSleep(ms);
    }
}

} // namespace CoreTests
