// Module records and their error texts, the library clock, the application object with its process
// path, host names, the descriptor set and the XML string writer.
#include "TempFolder.h"

#include "TestModule.h"
#include <boost/filesystem.hpp>

#include "TlxErrors.h"
#include "TlxModule.h"
#include "TlxStrings.h"
#include "TlxXml.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <unistd.h>

using TLX::Misc::CModuleInfo;
using TLX::Misc::CTlxApplication;
using TLX::Strings::CStringRef;
using TLX::Strings::CStringVar;

namespace {

std::string ErrorText(const CModuleInfo& module, unsigned code, unsigned raw = 0) {
    CStringVar out;
    module.GetErrorMsg(out, code, raw);
    return out.C_Str();
}

void SleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

TEST(ModuleInfo, FindsRecordsByIdOrByErrorCode) {
    EXPECT_EQ(TLX::Functions::GetModuleInfo(TLX::TLX_ERR_OS_ERROR), &TLX::TLX_MODULE_INFO_TlxLib);
    EXPECT_EQ(TLX::Functions::GetModuleInfo(1), &TLX::TLX_MODULE_INFO_TlxLib);
    EXPECT_EQ(TLX::Functions::GetModuleInfo(0x20FF0001), nullptr);
    EXPECT_EQ(TLX::Functions::GetModuleInfo(5000), &TlxTests::MODULE_INFO);

    struct {
        unsigned uId;
        const char* pName;
    } const builtIn[] = {{1, "vxbase"}, {2, "OS"}, {3, "C-LIB"}};
    for (const auto& m : builtIn) {
        CModuleInfo* record = TLX::Functions::GetModuleInfo(m.uId);
        ASSERT_NE(record, nullptr) << m.pName;
        EXPECT_STREQ(record->GetModuleName(), m.pName);
    }
    EXPECT_STREQ(TLX::TLX_MODULE_INFO_TlxLib.GetVersionInfo(), "P:7.10.2 F:7.10.2");
}

TEST(ModuleInfo, ExplainsEveryBaseLibraryError) {
    struct Entry {
        unsigned uCode;
        unsigned uIndex;
        const char* pText;
    };
    static const Entry entries[] = {
#define TLX_ERROR(name, code, index, text) {code, index, text},
#include "TlxErrorList.inc"
#undef TLX_ERROR
    };
    ASSERT_EQ(std::size(entries), 98u);
    std::set<unsigned> indices;
    for (const Entry& e : entries) {
        EXPECT_EQ(ErrorText(TLX::TLX_MODULE_INFO_TlxLib, e.uCode), e.pText) << std::hex << e.uCode;
        // A record of another module hands the code on to the base library's record.
        EXPECT_EQ(ErrorText(TlxTests::MODULE_INFO, e.uCode), e.pText) << std::hex << e.uCode;
        indices.insert(e.uIndex);
    }
    // Strings 0 to 97 of the message file belong to one code each; 98 to none.
    EXPECT_EQ(indices.size(), 98u);
    EXPECT_EQ(*indices.rbegin(), 97u);
}

TEST(ModuleInfo, NumbersTheBaseLibraryErrorsInListOrderWithoutAGap) {
    // Clients and logs know the codes by number: a name may be added at the end of the list, but
    // no code may move.
    static const unsigned codes[] = {
#define TLX_ERROR(name, code, index, text) TLX::name,
#include "TlxErrorList.inc"
#undef TLX_ERROR
    };
    for (size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(codes[i], 0x20010001u + i) << i;
    EXPECT_EQ(TLX::TLX_ERR_OUT_OF_MEMORY, 0x2001000Fu);
    EXPECT_EQ(TLX::TLX_ERR_SOCKET_TIMEOUT, 0x20010022u);
    EXPECT_EQ(TLX::TLX_ERR_SYSTEM_TIME, 0x20010062u);
}

TEST(ModuleInfo, FallsBackToGenericTextsForUnknownCodes) {
    struct {
        unsigned uCode;
        const char* pText;
    } const cases[] = {
        {TLX::TLX_ERR_BAD_RESORT_MASK, "Bad format of resort mask"},
        {0x2001FFFF, "No information available for this error!"},
        {0x20FF0001, "Can't resolve error message because there's no module information available"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorText(TLX::TLX_MODULE_INFO_TlxLib, c.uCode), c.pText);
        EXPECT_EQ(ErrorText(TLX::TLX_MODULE_INFO_TlxLib, c.uCode, 1), c.pText);
    }
    // A module without error list has no texts of its own.
    EXPECT_EQ(ErrorText(TlxTests::MODULE_INFO, 0x33880001),
              "No information available for this error!");
}

TEST(ModuleInfo, ExplainsNativeErrorsWithTheSystemTexts) {
    EXPECT_EQ(ErrorText(*TLX::Functions::GetModuleInfo(2), EACCES), strerror(EACCES));
    EXPECT_EQ(ErrorText(*TLX::Functions::GetModuleInfo(3), ENOENT), strerror(ENOENT));
    errno = ENOENT;
    EXPECT_EQ(TLX::Functions::GetOsError().uModuleId, 2u);
    EXPECT_EQ(TLX::Functions::GetErrno().uNumber, unsigned(ENOENT));
}

TEST(ModuleInfo, ListsNewRecordsFirstAndCountsUnloads) {
    unsigned loaded = CModuleInfo::m_nModulCnt;
    unsigned unloaded = CModuleInfo::GetUnloadCounter();
    {
        CModuleInfo plugin(4711, "plugin", "1.0", nullptr, nullptr);
        EXPECT_EQ(CModuleInfo::Enum(nullptr), &plugin);
        EXPECT_EQ(TLX::Functions::GetModuleInfo(4711), &plugin);
        EXPECT_EQ(CModuleInfo::m_nModulCnt, loaded + 1);
        EXPECT_EQ(CModuleInfo::GetUnloadCounter(), unloaded);
    }
    EXPECT_EQ(CModuleInfo::GetUnloadCounter(), unloaded + 1);
    EXPECT_EQ(TLX::Functions::GetModuleInfo(4711), nullptr);
    EXPECT_EQ(CModuleInfo::m_nModulCnt, loaded + 1);
    for (CModuleInfo* m = CModuleInfo::Enum(nullptr); m; m = CModuleInfo::Enum(m))
        EXPECT_NE(m->GetModuleId(), 4711u);
}

TEST(ModuleInfo, ChecksTracePoints) {
    CModuleInfo module(4712, "traced", "", nullptr, nullptr);
    EXPECT_EQ(module.CheckTrcPoint(0x40000000, 1), 0u);
    module.SetTrcPoints(0x40000001);
    EXPECT_EQ(module.CheckTrcPoint(0x40000000, 1), 1u);
    EXPECT_EQ(module.CheckTrcPoint(0x40000000, 0), 0u);
    EXPECT_EQ(module.CheckTrcPoint(0x20000000, 1), 0u);
}

// Nanoseconds on the steady clock since some moment, as a reference for the library's clocks.
uint64_t SteadyNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The library's clock against the steady clock read around its own readings: its time between two
// readings lies between the steady clock's time inside and outside them, however long a loaded
// machine takes, in each unit asked (with one unit for a reading cut down to its unit).
TEST(Clock, CountsFromLoadInTheUnitsAsked) {
    const uint64_t outerStart = SteadyNs();
    const uint64_t ms = TLX::Functions::GetTickTime(1000);
    const uint64_t units = TLX::Functions::GetTickTime(10000);
    const uint64_t raw = TLX::Functions::GetTickTime();
    const uint64_t innerStart = SteadyNs();
    SleepMs(50);
    const uint64_t innerEnd = SteadyNs();
    const uint64_t elapsedRaw = TLX::Functions::GetTickTime() - raw;
    const uint64_t elapsedUnits = TLX::Functions::GetTickTime(10000) - units;
    const uint64_t elapsedMs = TLX::Functions::GetTickTime(1000) - ms;
    const uint64_t outer = SteadyNs() - outerStart;
    const uint64_t inner = innerEnd - innerStart;
    EXPECT_GE(elapsedMs, 50u);
    EXPECT_GE(elapsedMs + 1, inner / 1000000);
    EXPECT_LE(elapsedMs, outer / 1000000 + 1);
    // Units of 100 microseconds, and nanoseconds when no unit is given.
    EXPECT_GE(elapsedUnits, 500u);
    EXPECT_GE(elapsedUnits + 1, inner / 100000);
    EXPECT_LE(elapsedUnits, outer / 100000 + 1);
    EXPECT_GE(elapsedRaw, 50000000u);
    EXPECT_GE(elapsedRaw, inner);
    EXPECT_LE(elapsedRaw, outer);
}

TEST(Clock, DoesNotOverflowInYearsOfUpTime) {
    const uint64_t tenYears = 10ull * 365 * 24 * 3600;
    const uint64_t ns = tenYears * 1000000000u + 999999999u;
    EXPECT_EQ(TLX::Internals::ScaleTicks(ns, 1000), tenYears * 1000 + 999);
    EXPECT_EQ(TLX::Internals::ScaleTicks(ns, 1000000000u), ns);
    EXPECT_EQ(TLX::Internals::ScaleTicks(ns, 0xFFFFFFFFu),
              tenYears * 0xFFFFFFFFull + 999999999ull * 0xFFFFFFFFull / 1000000000u);
}

TEST(Clock, GivesSystemTimeInMillisecondsSince1970) {
    // time() reads the kernel's coarse clock, which can stand a tick apart from CLOCK_REALTIME;
    // the system clock of the library is the fine one.
    auto epochMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    };
    uint64_t before = epochMs();
    uint64_t now = TLX::Misc::now();
    uint64_t after = epochMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    // 2021-03-25 00:00 UTC was 1,616,630,400 seconds after the epoch.
    EXPECT_GT(now, 1616630400000u);
}

TEST(Clock, MeasuresDifferencesOnTheSteadyClock) {
    const uint64_t outerStart = SteadyNs();
    auto ns = TLX::Misc::nowNS();
    auto ms = TLX::Misc::nowMS();
    const uint64_t innerStart = SteadyNs();
    SleepMs(20);
    const uint64_t innerEnd = SteadyNs();
    uint64_t diffFromMs = TLX::Misc::timeDiffAsMS(ms, TLX::Misc::nowMS());
    uint64_t diffFromNs = TLX::Misc::timeDiffAsMS(ns, TLX::Misc::nowNS());
    const uint64_t outerMs = (SteadyNs() - outerStart) / 1000000;
    const uint64_t innerMs = (innerEnd - innerStart) / 1000000;
    EXPECT_GE(diffFromNs, 20u);
    EXPECT_GE(diffFromNs + 1, innerMs);
    EXPECT_LE(diffFromNs, outerMs + 1);
    EXPECT_GE(diffFromMs, 20u);
    EXPECT_GE(diffFromMs + 1, innerMs);
    EXPECT_LE(diffFromMs, outerMs + 1);
    EXPECT_EQ(TLX::Misc::timeDiffAsMS(std::chrono::nanoseconds(1000000),
                                      std::chrono::nanoseconds(3999999)),
              2u);
}

class TestApplication : public CTlxApplication {
public:
    unsigned GetErrorMessage(CStringVar& out, unsigned code) override {
        out.Format("app error %d") << code;
        return 1;
    }
};

TEST(Application, ADerivedObjectIsCurrentForItsLifetime) {
    CTlxApplication* defaultApp = TLX::Misc::pTlxApp;
    ASSERT_NE(defaultApp, nullptr);
    CStringVar text;
    text = "left over";
    EXPECT_EQ(defaultApp->GetErrorMessage(text, TLX::TLX_ERR_GENERAL), 129u);
    EXPECT_STREQ(text.C_Str(), "");
    {
        TestApplication app;
        EXPECT_EQ(TLX::Misc::pTlxApp, &app);
        EXPECT_EQ(TLX::Misc::pTlxApp->GetErrorMessage(text, 7), 1u);
        EXPECT_STREQ(text.C_Str(), "app error 7");
    }
    EXPECT_EQ(TLX::Misc::pTlxApp, defaultApp);
}

TEST(Application, KeepsTheMessageSearchPathAndDebugWait) {
    TestApplication app;
    CStringVar path;
    app.GetNlsSearchPath(path);
    EXPECT_STREQ(path.C_Str(), "");
    const char* folders = "/opt/vx/NLS;/usr/share/vx/NLS";
    app.SetNlsSearchPath(CStringRef(folders, strlen(folders)));
    app.GetNlsSearchPath(path);
    EXPECT_STREQ(path.C_Str(), folders);
    app.SetNlsSearchPath(boost::filesystem::path("/srv/vx") / "NLS");
    app.GetNlsSearchPath(path);
    EXPECT_STREQ(path.C_Str(), "/srv/vx/NLS");

    EXPECT_FALSE(app.GetDebugWait());
    app.SetDebugWait(true);
    EXPECT_TRUE(app.GetDebugWait());
}

TEST(Application, TakesTheProcessPathFromTheSystemOrFromATest) {
    boost::filesystem::path path;
    ASSERT_EQ(CTlxApplication::GetProcessPath(path), 1u);
    EXPECT_EQ(path, boost::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(path.filename(), "vxbase_module_test");

    VxTest::TempFolder installRoot;
    CTlxApplication::SetProgramDirectory(installRoot.Path());
    ASSERT_EQ(CTlxApplication::GetProcessPath(path), 1u);
    EXPECT_EQ(path, installRoot / "vxbase_module_test");
    CStringVar text;
    ASSERT_EQ(CTlxApplication::GetProcessPath(text), 1u);
    EXPECT_EQ(std::string(text.C_Str()), (installRoot / "vxbase_module_test").string());

    CTlxApplication::SetProgramDirectory({});
    CTlxApplication::GetProcessPath(path);
    EXPECT_EQ(path, boost::filesystem::canonical("/proc/self/exe"));

    EXPECT_EQ(CTlxApplication::GetWindowsPath(path), 0u);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(CTlxApplication::GetCommandPath("ls", path), 0u);
}

TEST(System, GivesHostNamesAndTheCurrentDirectory) {
    char systemName[256] = {};
    ASSERT_EQ(gethostname(systemName, sizeof systemName - 1), 0);
    std::string name;
    ASSERT_EQ(TLX::Misc::hostname(name), 1u);
    EXPECT_EQ(name, systemName);

    TLX::Threading::CCallBackGuard guard;
    std::string host;
    std::string domain;
    ASSERT_EQ(TLX::Functions::GetDnsName(host, domain), 1u);
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('.'), std::string::npos);
    EXPECT_EQ(std::string(systemName).substr(0, host.size()), host);
    CStringVar hostVar;
    CStringVar domainVar;
    ASSERT_EQ(TLX::Functions::GetDnsName(hostVar, domainVar), 1u);
    EXPECT_EQ(host, hostVar.C_Str());
    EXPECT_EQ(domain, domainVar.C_Str());

    EXPECT_EQ(TLX::Functions::GetCurrentProcessID(), uint64_t(getpid()));
}

TEST(System, GrowsTheDirectoryTextUntilItFits) {
    VxTest::TempFolder root;
    boost::filesystem::path deep = root / std::string(100, 'd') / std::string(100, 'e');
    boost::filesystem::create_directories(deep);
    boost::filesystem::path previous = boost::filesystem::current_path();
    boost::filesystem::current_path(deep);
    CStringVar dir;
    dir = "old";
    TLX::Functions::GetCurrentDirectoryA(dir);
    boost::filesystem::current_path(previous);
    EXPECT_EQ(std::string(dir.C_Str()), deep.string());
}

TEST(FileDescriptorSet, GrowsWhenFullAndKeepsItsHandles) {
    TLX::Misc::CFileDescriptorSet set;
    EXPECT_EQ(set.Size(), 64);
    for (int h = 100; h < 164; ++h)
        set.Set(h);
    EXPECT_EQ(set.Size(), 64);
    set.Set(164);
    EXPECT_EQ(set.Size(), 130);
    ASSERT_EQ(set.GetCount(), 65u);
    for (int h = 100; h <= 164; ++h)
        EXPECT_EQ(set.IsSet(h), 1) << h;
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(set.GetHandles()[i], int(100 + i));

    // Shrinking is refused, except to 0; Free goes back inline with the first 64 handles.
    set.Resize(100);
    EXPECT_EQ(set.Size(), 130);
    set.Free();
    EXPECT_EQ(set.Size(), 64);
    EXPECT_EQ(set.GetCount(), 64u);
    EXPECT_EQ(set.IsSet(164), 0);
    set.Resize(0);
    EXPECT_EQ(set.Size(), 0);
    EXPECT_EQ(set.GetCount(), 0u);
    set.Set(7);
    EXPECT_EQ(set.Size(), 2);
    EXPECT_EQ(set.IsSet(7), 1);
}

TEST(FileDescriptorSet, ClosesGapsAndIgnoresTheInvalidHandle) {
    TLX::Misc::CFileDescriptorSet set;
    for (int h : {3, 4, 5, 4})
        set.Set(h);
    set.Set(TLX::Misc::CFileDescriptorSet::INVALID_HANDLE);
    ASSERT_EQ(set.GetCount(), 3u);
    EXPECT_EQ(set.IsSet(TLX::Misc::CFileDescriptorSet::INVALID_HANDLE), 0);
    set.Clear(4);
    ASSERT_EQ(set.GetCount(), 2u);
    EXPECT_EQ(set.GetHandles()[0], 3);
    EXPECT_EQ(set.GetHandles()[1], 5);
    set.Zero();
    EXPECT_EQ(set.IsSet(3), 0);
}

TEST(Xml, SavesADocumentIntoAString) {
    TLX::XML::xml_document doc;
    doc.append_child("Root").append_attribute("Id").set_value(7);
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    doc.save(writer, "", TLX::XML::format_raw | TLX::XML::format_no_declaration);
    EXPECT_EQ(text, "<Root Id=\"7\"/>");
}

} // namespace
