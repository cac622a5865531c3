// Start-up settings: the dispatcher section and its defaults, the module sections, the REST port,
// stale lock files, the server's names and the start page shortcut.
#include "DispatcherFixture.h"
#include "RecordDamage.h"

#include "DpSettings.h"

#include "TlxIniFile.h"
#include "TlxSettingsFile.h"

#include <boost/filesystem/operations.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using DP::CEcb;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsTest : public DispatcherTest {};

TEST_F(SettingsTest, MinimalSectionStartsWithTheDefaults) {
    WriteSettings("DefaultPage=index.html\nRESTPort=\nModules=\nDefaultComputerName=localhost");
    ASSERT_EQ(Start(), 1u);

    EXPECT_EQ(m_Info.Port, 3173u);
    EXPECT_EQ(m_Info.LocalConnections, 0u);
    DP::CWebScb& web = m_pDispatcher->m_WebScb;
    EXPECT_EQ(web.m_uRESTPort, 34246);
    EXPECT_EQ(m_pDispatcher->m_WebEcb.m_pNext, nullptr);
    EXPECT_EQ(m_pDispatcher->m_WebEcb.m_uUnloadDelay, 30u);
    EXPECT_EQ(m_pDispatcher->m_WebEcb.ModuleID, 257u);
    EXPECT_STREQ(m_pDispatcher->m_WebEcb.ModuleName.C_Str(), "DP");
    EXPECT_EQ(m_pDispatcher->m_Settings.SslOptions,
              "SSL_OP_ALL:!SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS:SSL_OP_NO_SSLv2:SSL_OP_NO_SSLv3:"
              "SSL_OP_CIPHER_SERVER_PREFERENCE");
    EXPECT_EQ(m_pDispatcher->m_Settings.SslCiphers, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:@STRENGTH");
    EXPECT_STREQ(web.m_ModulePath.C_Str(), (m_Root.string() + "/bin/").c_str());
    EXPECT_EQ(m_pDispatcher->m_Settings.DefaultPage, "index.html");
}

TEST_F(SettingsTest, DispatcherKeysReachTheHost) {
    WriteSettings(Keys("", "Port=0x1000\nLocalConnections=1\nUnloadDelay=010"));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_Info.Port, 0x1000u);
    EXPECT_EQ(m_Info.LocalConnections, 1u);
    EXPECT_EQ(m_pDispatcher->m_WebEcb.m_uUnloadDelay, 8u);
}

TEST_F(SettingsTest, PortThatIsNoTcpPortKeepsTheDefaultAndTheKeysAfterItAreRead) {
    // 0 would have the host listen on whatever port the system picks; the others do not fit the
    // TCP ports or are no number at all.
    for (const char* port : {"70000", "65536", "0x10000", "0", "abc", "-1"}) {
        WriteSettings(Keys("", std::string("Port=") + port + "\nLocalConnections=1"));
        ASSERT_EQ(Start(), 1u) << port;
        EXPECT_EQ(m_Info.Port, 3173u) << port;
        // A refused port must never open the service to every address.
        EXPECT_EQ(m_Info.LocalConnections, 1u) << port;
        EXPECT_EQ(m_pDispatcher->m_SettingsProblems.size(), 1u) << port;
        Stop();
    }
    WriteSettings(Keys("", "Port=65535"));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_Info.Port, 65535u);
    EXPECT_TRUE(m_pDispatcher->m_SettingsProblems.empty());
}

TEST_F(SettingsTest, LocalConnectionsHoldsWhateverEndsTheReading) {
    struct {
        const char* what;
        std::string section;
        unsigned local;
        // The reading ends before the module list: the service gives no module and ends.
        bool ends;
    } cases[] = {
        // The key sits behind one that ends the reading.
        {"missing DefaultPage", "RESTPort=\nModules=\nLocalConnections=1", 1, true},
        {"missing Modules", "DefaultPage=i.html\nRESTPort=\nLocalConnections=1", 1, true},
        // A value that cannot be read means this machine only.
        {"unreadable value", Keys("", "LocalConnections=yes"), 1, false},
        {"absent key", Keys(""), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings(c.section);
        ASSERT_EQ(Start(), c.ends ? 0u : 1u);
        EXPECT_EQ(c.ends ? m_pDispatcher->m_Settings.LocalConnections : m_Info.LocalConnections,
                  c.local);
        Stop();
    }
}

TEST_F(SettingsTest, WhatTheHostListensOnIsThisMachineOnlyUnlessTheFileSaysOtherwise) {
    // Read by the host before the dispatcher is made.
    enum class FILE { ABSENT, FOLDER, WRITTEN };
    const std::string keys = Keys("");
    struct {
        const char* what;
        FILE file;
        std::string section;
        unsigned port;
        unsigned local;
    } cases[] = {
        {"no file", FILE::ABSENT, "", 3173, 1},
        {"a folder in place of the file", FILE::FOLDER, "", 3173, 1},
        {"a port above the TCP ports", FILE::WRITTEN, keys + "Port=70000\nLocalConnections=0", 3173,
         0},
        {"a port that is no number", FILE::WRITTEN, keys + "Port=abc\nLocalConnections=1", 3173, 1},
        {"port 0", FILE::WRITTEN, keys + "Port=0", 3173, 0},
        {"LocalConnections unreadable", FILE::WRITTEN, keys + "Port=4000\nLocalConnections=yes",
         4000, 1},
        // The reading ends at the missing DefaultPage, before the port.
        {"a reading that ends early", FILE::WRITTEN, "LocalConnections=1\nPort=4000", 3173, 1},
        {"both as written", FILE::WRITTEN, keys + "Port=4000\nLocalConnections=0", 4000, 0},
    };
    const fs::path file = m_Root / "bin" / "vxloader.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        if (c.file == FILE::FOLDER)
            fs::create_directory(file);
        if (c.file == FILE::WRITTEN)
            std::ofstream(file.string()) << "[vxloader]\n" << c.section;
        DP::EXTENSION_INFO info{1, 7};
        EXPECT_EQ(GetListenSettingsCB(info), 1u);
        EXPECT_EQ(info.Port, c.port);
        EXPECT_EQ(info.LocalConnections, c.local);
    }
}

// The datagrams a stand-in for the syslog daemon received at the tree's syslog socket.
class CSyslogPeer {
public:
    explicit CSyslogPeer(const fs::path& path) {
        m_Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    CSyslogPeer(const CSyslogPeer&) = delete;
    CSyslogPeer& operator=(const CSyslogPeer&) = delete;
    ~CSyslogPeer() { ::close(m_Socket); }
    std::string Received() const {
        std::string all;
        pollfd ready{m_Socket, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            char datagram[2048];
            const ssize_t n = ::recv(m_Socket, datagram, sizeof(datagram), 0);
            if (n <= 0)
                break;
            all.append(datagram, static_cast<size_t>(n)).append("\n");
        }
        return all;
    }

private:
    int m_Socket = -1;
};

// The installed default that the install lays beside the settings: the core module alone.
std::string InstalledDefault() {
    return "[vxloader]\nDefaultPage=index.html\nRESTPort=\nLocalConnections=1\n"
           "DefaultComputerName=localhost\nModules=core\n" +
           ModuleSection("core", "dptest_core", MODULE_CORE, 0);
}

TEST_F(SettingsTest, FileCutShortIsReportedKeptAsideAndNotWrittenOver) {
    // Cut in the middle of the dispatcher's section: no module list, no certificate.
    const std::string cut = "[vxloader]\nDefaultPage=index.html\nRESTPort=\nLocalConnections=1\n"
                            "DefaultComputerName=localhost\nMod";
    const fs::path file = m_Root / "bin" / "vxloader.ini";
    std::ofstream(file.string(), std::ios::binary) << cut;
    std::ofstream(file.string() + ".default", std::ios::binary) << InstalledDefault();
    CSyslogPeer syslog(m_Root / "syslog");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Start(), 1u);
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::string told = "The settings file " + file.string() +
                             " could not be read whole: it is cut short (its last line lacks its "
                             "line end); the service takes the settings it reads whole and, for "
                             "what the damage took ([vxloader]), those of the installed default " +
                             file.string() + ".default, as the last whole form " + file.string() +
                             ".whole is not there";
    EXPECT_NE(console.find("vxservice: " + told), std::string::npos) << console;
    EXPECT_NE(console.find("kept as " + file.string() + ".damaged"), std::string::npos) << console;
    EXPECT_NE(syslog.Received().find(told), std::string::npos);
    EXPECT_EQ(ReadFile(file.string() + ".damaged"), cut);
    // The module list comes from the installed default.
    EXPECT_NE(Module(MODULE_CORE), nullptr);
    // The certificate made for this run serves HTTPS but goes into no file.
    EXPECT_EQ(ReadFile(file), cut);
    EXPECT_NE(m_pDispatcher->m_SslContext.Current(), nullptr);
    EXPECT_EQ(m_pDispatcher->ReloadSslContext(), 1u);
    EXPECT_EQ(m_Info.LocalConnections, 1u);
}

// The settings that the dispatcher reads before any module, each damaged in every way between a
// stop and a start: with their installed default beside them, the start tells the file by name
// on the console and in the system log, keeps the bytes of a damaged regular file aside, writes
// nothing into it, and loads the modules, from the default where the file lost them; without it,
// the dispatcher settings end the start naming the file, and the trace settings leave the modules
// as they are.
struct DAMAGED_SETTINGS {
    const char* name;
    const char* file; // in the tree
};

class SettingsDamageTest
    : public DispatcherTest,
      public ::testing::WithParamInterface<std::tuple<DAMAGED_SETTINGS, VxTest::RecordDamage>> {
protected:
    fs::path File() const { return m_Root / std::get<0>(GetParam()).file; }
    VxTest::RecordDamage Damage() const { return std::get<1>(GetParam()); }
    bool Loader() const { return std::string(std::get<0>(GetParam()).file) == "bin/vxloader.ini"; }

    // The settings of a used tree: the module A, and the trace with a key of its own; the half of
    // the dispatcher's falls into its own section, after the module list, so that A's section is
    // lost.
    void WriteTree() {
        WriteSettings(Keys("A", "LocalConnections=1\nUnloadDelay=10\nDefaultUnloadDelay=60"),
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "SessionTimeOut=30"));
        // A cut at a line end leaves a shorter file that reads whole.
        const std::string text = ReadFile(m_Root / "bin" / "vxloader.ini");
        ASSERT_NE(text[text.size() / 2 - 1], '\n');
        ASSERT_LT(text.find("Modules=A"), text.size() / 2);
        ASSERT_GT(text.find("[A]"), text.size() / 2);
        std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc)
            << "[Trace]\nvxloader=0xFFFFFFFF\nvxother=0x1\n";
    }

    // The text of the start's console and the datagrams of its system log.
    unsigned StartTold(std::string& console, std::string& syslog) {
        CSyslogPeer peer(m_Root / "syslog");
        ::testing::internal::CaptureStderr();
        const unsigned started = Start();
        console = ::testing::internal::GetCapturedStderr();
        syslog = peer.Received();
        return started;
    }

    std::string Problem() const {
        switch (Damage()) {
        case VxTest::RecordDamage::CUT:
            return "it is cut short (its last line lacks its line end)";
        case VxTest::RecordDamage::GARBLED:
            return "it is garbled (line ";
        default:
            return VxTest::KeptRecordProblem(Damage());
        }
    }
};

TEST_P(SettingsDamageTest, BesideItsInstalledDefaultIsToldKeptAsideAndTheModulesAreLoaded) {
    WriteTree();
    if (HasFatalFailure())
        return;
    std::ofstream(File().string() + ".default")
        << (Loader() ? InstalledDefault() : "[Trace]\nvxloader=0xFFFFFFFF\n");
    VxTest::Damage(File().string(), Damage());
    const bool regular = fs::is_regular_file(fs::symlink_status(File()));
    const std::string damaged = regular ? ReadFile(File()) : std::string();
    std::string console, syslog;
    ASSERT_EQ(StartTold(console, syslog), 1u) << console;
    const std::string told =
        "The settings file " + File().string() + " could not be read whole: " + Problem();
    EXPECT_NE(console.find("vxservice: " + told), std::string::npos) << console;
    EXPECT_EQ(console.find(told), console.rfind(told)) << "told once\n" << console;
    EXPECT_NE(syslog.find(told), std::string::npos) << syslog;
    EXPECT_NE(console.find(File().string() + ".default"), std::string::npos) << console;
    // The start loads modules that it can: the file's A where the trace settings were damaged,
    // and the default's core where the file lost its modules.
    EXPECT_NE(Module(Loader() ? MODULE_CORE : MODULE_A), nullptr);
    if (Loader()) {
        // Nothing of the start is stored into it: the certificate made serves this run only.
        EXPECT_EQ(m_pDispatcher->ReloadSslContext(), 1u);
        EXPECT_EQ(m_Info.LocalConnections, 1u);
    } else {
        EXPECT_NE(Module(MODULE_A), nullptr);
    }
    Stop();
    EXPECT_EQ(fs::is_directory(fs::symlink_status(File())),
              Damage() == VxTest::RecordDamage::FOLDER);
    if (regular) {
        EXPECT_EQ(ReadFile(File()), damaged);
        EXPECT_EQ(ReadFile(File().string() + ".damaged"), damaged);
    }
}

class SettingsWithoutDefaultTest : public SettingsDamageTest {};

TEST_P(SettingsWithoutDefaultTest, EndsTheStartForTheDispatchersAndNotForTheTraces) {
    const VxTest::RecordDamage damage = Damage();
    WriteTree();
    if (HasFatalFailure())
        return;
    VxTest::Damage(File().string(), damage);
    std::string console, syslog;
    const unsigned started = StartTold(console, syslog);
    if (!Loader()) {
        // The trace settings never cost the start its modules.
        ASSERT_EQ(started, 1u) << console;
        EXPECT_NE(Module(MODULE_A), nullptr);
        // Without the default nothing tells a cut from a file written without its last line end.
        if (damage != VxTest::RecordDamage::REMOVED && damage != VxTest::RecordDamage::CUT) {
            EXPECT_NE(console.find("The settings file " + File().string() +
                                   " could not be read whole: " + Problem()),
                      std::string::npos)
                << console;
        }
        return;
    }
    EXPECT_EQ(started, 0u);
    const std::string cannot = "vxservice: The service cannot start: ";
    ASSERT_NE(console.find(cannot), std::string::npos) << console;
    const std::string line = console.substr(console.find(cannot));
    EXPECT_NE(line.find(File().string()), std::string::npos) << console;
    EXPECT_NE(
        line.find(damage == VxTest::RecordDamage::REMOVED ? "INI-File does not exist" : Problem()),
        std::string::npos)
        << console;
    EXPECT_NE(syslog.find("The service cannot start: "), std::string::npos) << syslog;
}

const DAMAGED_SETTINGS DAMAGED_SETTINGS_FILES[] = {
    {"DispatcherSettings", "bin/vxloader.ini"},
    {"TraceSettings", "DBG/trace.ini"},
};

std::string DamagedSettingsName(
    const ::testing::TestParamInfo<std::tuple<DAMAGED_SETTINGS, VxTest::RecordDamage>>& tested) {
    return std::string(std::get<0>(tested.param).name) + "_" +
           VxTest::TestName(std::get<1>(tested.param));
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsDamageTest,
                         ::testing::Combine(::testing::ValuesIn(DAMAGED_SETTINGS_FILES),
                                            ::testing::ValuesIn(VxTest::RECORD_DAMAGES)),
                         DamagedSettingsName);

// Without the default, the dispatcher's settings cut or garbled keep what they hold before the
// damage, and whether that gives a module depends on where the damage fell: they are left out.
std::vector<std::tuple<DAMAGED_SETTINGS, VxTest::RecordDamage>> WithoutDefaultCases() {
    std::vector<std::tuple<DAMAGED_SETTINGS, VxTest::RecordDamage>> cases;
    for (const DAMAGED_SETTINGS& file : DAMAGED_SETTINGS_FILES)
        for (const VxTest::RecordDamage damage : VxTest::RECORD_DAMAGES)
            if (std::string(file.file) != "bin/vxloader.ini" ||
                (damage != VxTest::RecordDamage::CUT && damage != VxTest::RecordDamage::GARBLED))
                cases.emplace_back(file, damage);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsWithoutDefaultTest,
                         ::testing::ValuesIn(WithoutDefaultCases()), DamagedSettingsName);

TEST_F(SettingsTest, KeyReplacedByItsSafeValueIsReportedOnTheConsole) {
    WriteSettings(Keys("", "Port=70000"));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Start(), 1u);
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Port 70000 is no TCP port; 3173 is used instead"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("could not be read whole"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(m_Root / "bin" / "vxloader.ini.damaged"));
}

TEST_F(SettingsTest, SectionFillsTheRecordAndEmptyTextsKeepTheDefaults) {
    WriteSettings("DefaultPage=start.html\nPort=4443\nModules=A,B\n"
                  "UnloadDelay=7\nDefaultComputerName=box\nSslKey=k.pem\nSslCA=c.pem\n"
                  "WorkAsProxy=1\nProxyHosts=one,,two\nAllowHTTP=2\nClientSecurity=3\n"
                  "SSLSecurityOptions=\nSSLSecurityCiphers=HIGH\nMaxPeerConnections=0");
    TLX::INI_Files::CIniFile ini;
    ini.Read(m_Root / "bin" / "vxloader.ini", 2000);
    DP::Settings::DISPATCHER_SETTINGS settings;
    DP::Settings::ReadDispatcherSettings(ini["vxloader"], settings);
    EXPECT_EQ(settings.DefaultPage, "start.html");
    EXPECT_EQ(settings.Port, 4443u);
    EXPECT_EQ(settings.Modules, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(settings.DefaultUnloadDelay, 60u);
    EXPECT_EQ(settings.UnloadDelay, 7u);
    EXPECT_EQ(settings.DefaultComputerName, "box");
    EXPECT_EQ(settings.SslKey, "k.pem");
    EXPECT_EQ(settings.SslCA, "c.pem");
    EXPECT_EQ(settings.IntermediateCA, "");
    EXPECT_EQ(settings.WorkAsProxy, 1u);
    EXPECT_EQ(settings.ProxyHosts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(settings.AllowHTTP, 2u);
    EXPECT_EQ(settings.ClientSecurity, 3u);
    EXPECT_EQ(settings.SslOptions, DP::Settings::DISPATCHER_SETTINGS().SslOptions);
    EXPECT_EQ(settings.SslCiphers, "HIGH");
    EXPECT_EQ(settings.LocalConnections, 0u);
    EXPECT_EQ(settings.MaxPeerConnections, 0u);
}

TEST_F(SettingsTest, ModuleSectionsFillControlBlocksInReverseOrder) {
    WriteSettings(Keys("A,B,C", "DefaultUnloadDelay=60"),
                  ModuleSection("A", "dptest_a", MODULE_A, 0) +
                      "[B@Windows]\nDLLName=dptest_b\nStartMode=0\nModuleID=4002\nProtocol=1\n"
                      "PrivateURL=/b/\nUnloadDelay=5\n\n"
                      "[C]\nDLLName=other\nStartMode=0\nModuleID=4020\nProtocol=3\n"
                      "PrivateURL=/c/\nSessionTimeOut=45\n");
    ASSERT_EQ(Start(), 1u);

    CEcb* c = m_pDispatcher->m_WebEcb.m_pNext;
    ASSERT_NE(c, nullptr);
    CEcb* b = c->m_pNext;
    ASSERT_NE(b, nullptr);
    CEcb* a = b->m_pNext;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_pNext, nullptr);

    EXPECT_EQ(a->ModuleID, 4001u);
    EXPECT_STREQ(a->DLLName.C_Str(), "dptest_a.dll");
    EXPECT_EQ(a->m_uUnloadDelay, 60u);
    // Without HTTP a module's session lasts three default unload delays.
    EXPECT_EQ(a->m_uSessionTimeOut, 180u);
    EXPECT_EQ(a->PrivateURL.Length(), 0u);

    EXPECT_EQ(b->ModuleID, 4002u);
    EXPECT_STREQ(b->ModuleName.C_Str(), "-");
    EXPECT_STREQ(b->PrivateURL.C_Str(), "/b/");
    EXPECT_EQ(b->m_uUnloadDelay, 5u);
    EXPECT_EQ(b->m_uSessionTimeOut, 30u);

    EXPECT_EQ(c->Protocol, 3u);
    EXPECT_EQ(c->m_uSessionTimeOut, 45u);
    EXPECT_EQ(c->m_RunState, CEcb::NOT_LOADED);
}

// A module's section that lacks a key its reader needs, with neither a last whole form nor an
// installed default beside the file: the service would listen without that module, so the start
// ends, naming the file, the key and the files that could have given it.
TEST_F(SettingsTest, AModuleKeyMissingWithNothingWholeBesideEndsTheStartNamingIt) {
    WriteSettings(Keys("A,B", "Port=4000\nLocalConnections=1"),
                  "[A]\nDLLName=dptest_a\nModuleID=4001\nProtocol=2\n\n" +
                      ModuleSection("B", "dptest_b", MODULE_B, 0));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Start(), 0u);
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::string file = (m_Root / "bin" / "vxloader.ini").string();
    EXPECT_NE(console.find("The service cannot start: " + file +
                           " could not be read whole (it lacks StartMode in [A], its last whole "
                           "form " +
                           file + ".whole is not there, and its installed default " + file +
                           ".default is not there"),
              std::string::npos)
        << console;
}

// The same with its last whole form beside it: the key comes from there and every module loads.
TEST_F(SettingsTest, AModuleKeyMissingIsTakenFromTheLastWholeForm) {
    const std::string whole = "[A]\nDLLName=dptest_a\nStartMode=0\nModuleID=4001\nProtocol=2\n\n" +
                              ModuleSection("B", "dptest_b", MODULE_B, 0);
    WriteSettings(Keys("A,B", "Port=4000\nLocalConnections=1"), whole);
    // As the service kept it when it last read the file whole.
    const std::string file = (m_Root / "bin" / "vxloader.ini").string();
    ASSERT_TRUE(TLX::INI_Files::KeepLastWholeForm(file, ReadFile(file)));
    WriteSettings(Keys("A,B", "Port=4000\nLocalConnections=1"),
                  "[A]\nDLLName=dptest_a\nModuleID=4001\nProtocol=2\n\n" +
                      ModuleSection("B", "dptest_b", MODULE_B, 0));
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_Info.Port, 4000u);
    ASSERT_NE(Module(4001), nullptr);
    EXPECT_EQ(Module(4001)->StartMode, 0u);
    EXPECT_NE(Module(MODULE_B), nullptr);
}

TEST_F(SettingsTest, StartFailsWithoutRestPort) {
    WriteSettings("DefaultPage=index.html\nModules=");
    EXPECT_EQ(Start(), 0u);
}

TEST_F(SettingsTest, StartFailsWithoutSettingsFile) {
    EXPECT_EQ(Start(), 0u);
}

struct REST_PORT_CASE {
    const char* pText;
    uint16_t uPort;
};

class RestPortTest : public ::testing::TestWithParam<REST_PORT_CASE> {};

TEST_P(RestPortTest, TextGivesThePortOrTheDefault) {
    EXPECT_EQ(DP::Settings::ParseRestPort(GetParam().pText), GetParam().uPort);
}

INSTANTIATE_TEST_SUITE_P(Texts, RestPortTest,
                         ::testing::Values(REST_PORT_CASE{"8080", 8080},
                                           REST_PORT_CASE{"+443", 443}, REST_PORT_CASE{"-1", 65535},
                                           REST_PORT_CASE{"65535", 65535},
                                           REST_PORT_CASE{"70000", 34246},
                                           REST_PORT_CASE{"abc", 34246},
                                           REST_PORT_CASE{"80 ", 34246}, REST_PORT_CASE{"+", 34246},
                                           REST_PORT_CASE{"", 34246}));

TEST_F(SettingsTest, RestPortComesFromTheSettings) {
    WriteSettings("DefaultPage=x\nRESTPort=8443\nModules=\nDefaultComputerName=localhost");
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->m_WebScb.m_uRESTPort, 8443);
}

struct ADDRESS_CASE {
    const char* pName;
    bool bAddress;
};

class AddressTextTest : public ::testing::TestWithParam<ADDRESS_CASE> {};

TEST_P(AddressTextTest, AddressTextsAreNoHostNames) {
    EXPECT_EQ(DP::Settings::IsAddressText(GetParam().pName), GetParam().bAddress);
}

INSTANTIATE_TEST_SUITE_P(Names, AddressTextTest,
                         ::testing::Values(ADDRESS_CASE{"192.168.10.1", true},
                                           ADDRESS_CASE{"255.255.255.255", true},
                                           ADDRESS_CASE{"::1", true}, ADDRESS_CASE{"fe80::1", true},
                                           ADDRESS_CASE{"2001:db8:0:0:0:0:0:1", true},
                                           ADDRESS_CASE{"host.example.com", false},
                                           ADDRESS_CASE{"localhost", false},
                                           ADDRESS_CASE{"256.1.1.1", false}));

TEST_F(SettingsTest, WebSessionListsTheFilesOfTheNewWebInterface) {
    WriteSettings(Keys(""));
    fs::path newGui = m_Root / "web" / "public" / "newGUI";
    fs::create_directories(newGui / "js" / "lib");
    std::ofstream(newGui / "index.html") << "<html/>";
    std::ofstream(newGui / "js" / "lib" / "app.js") << "";
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->m_WebScb.m_NewGuiFiles,
              (std::set<std::string>{"index.html", "js/lib/app.js"}));
}

struct CAS_CASE {
    const char* pXml;
    bool bEnabled;
};

class CasPresetTest : public DispatcherTest, public ::testing::WithParamInterface<CAS_CASE> {};

TEST_P(CasPresetTest, SingleSignOnIsOnWhenTheAuthenticationSettingsNameACasServer) {
    WriteSettings(Keys(""));
    if (*GetParam().pXml)
        std::ofstream(m_Root / "bin" / "vxloader.xml") << GetParam().pXml;
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(m_pDispatcher->m_WebScb.m_bCASEnabled, GetParam().bEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CasPresetTest,
    ::testing::Values(CAS_CASE{"<config><authentication><cas><server>sso</server></cas>"
                               "</authentication></config>",
                               true},
                      CAS_CASE{"<config><authentication/></config>", false},
                      CAS_CASE{"<config><authentication><cas>", false}, CAS_CASE{"", false}));

TEST_F(SettingsTest, DeletesStaleLockFilesOnly) {
    WriteSettings(Keys(""));
    std::ofstream(m_Root / "bin" / "vxloader.ini.lck") << "1";
    std::ofstream(m_Root / "bin" / ".lck") << "1";
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(fs::exists(m_Root / "bin" / "vxloader.ini.lck"));
    EXPECT_TRUE(fs::exists(m_Root / "bin" / ".lck"));
}

TEST_F(SettingsTest, DefaultComputerNameIsTheServerName) {
    WriteSettings("DefaultPage=x\nRESTPort=\nModules=\nDefaultComputerName=storage7");
    ASSERT_EQ(Start(), 1u);
    EXPECT_STREQ(m_pDispatcher->m_WebScb.m_FQDN.C_Str(), "storage7");
}

TEST_F(SettingsTest, ShortcutFollowsTheServerAndPort) {
    WriteSettings("DefaultPage=x\nRESTPort=\nModules=\nDefaultComputerName=storage7\nPort=3200");
    ASSERT_EQ(Start(), 1u);
    TLX::INI_Files::CIniFile shortcut;
    shortcut.Read(m_Root / "Velmaris Corvane Start.url", 2000);
    std::string url, baseUrl, icon;
    shortcut["InternetShortcut"]["URL"].GetValue(url);
    shortcut["DEFAULT"]["BASEURL"].GetValue(baseUrl);
    shortcut["InternetShortcut"]["IconFile"].GetValue(icon);
    EXPECT_EQ(url, "https://storage7:3200/");
    EXPECT_EQ(baseUrl, "https://storage7:3200/");
    EXPECT_EQ(icon, "public/Zeltraid.ico");
}

TEST_F(SettingsTest, ShortcutThatFitsIsLeftAlone) {
    WriteSettings("DefaultPage=x\nRESTPort=\nModules=\nDefaultComputerName=storage7");
    const std::string fitting = "[InternetShortcut]\n; kept\nURL=https://storage7:3173/\n";
    std::ofstream(m_Root / "Velmaris Corvane Start.url") << fitting;
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(ReadFile(m_Root / "Velmaris Corvane Start.url"), fitting);
}

// The shortcut is the last step of the start-up read and no part of the settings: without it the
// settings still count as whole, so the key made at the first start is stored for the next.
TEST_F(SettingsTest, AShortcutThatCannotBeUpdatedLeavesTheSettingsWhole) {
    const struct {
        const char* what;
        const char* shortcut; // nullptr: no file at all
    } cases[] = {{"missing", nullptr}, {"without a URL", "[InternetShortcut]\nIconFile=x.ico\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings("DefaultPage=x\nRESTPort=\nModules=\nDefaultComputerName=storage7");
        const fs::path url = m_Root / "Velmaris Corvane Start.url";
        fs::remove(url);
        if (c.shortcut)
            std::ofstream(url.string()) << c.shortcut;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(Start(), 1u);
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(console.find("could not be read whole"), std::string::npos) << console;
        EXPECT_FALSE(m_pDispatcher->m_bSettingsDamaged);
        EXPECT_FALSE(fs::exists(m_Root / "bin" / "vxloader.ini.damaged"));
        TLX::INI_Files::CIniFile ini;
        ini.Read(m_Root / "bin" / "vxloader.ini", 2000);
        std::string key;
        ini["vxloader"]["SslKey"].GetValue(key, "");
        EXPECT_FALSE(key.empty()) << "the key made at this start was not stored";
        Stop();
    }
}

} // namespace
} // namespace DpTests
