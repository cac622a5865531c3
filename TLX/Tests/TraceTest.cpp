// The trace facility: record headers and message layout, the ring, the trace points read from
// "trace.ini", the module lines, the rotating trace files and the end of the trace when the volume
// of its folder runs full.
#include "TempFolder.h"

#include "TestModule.h"
#include "TraceTestSupport.h"
#include <boost/filesystem.hpp>

#include "TlxDelegates.h"
#include "TlxIniFile.h"
#include "TlxJson.h"
#include "TlxModule.h"
#include "TlxNlsInternal.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxTraceInternal.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using ::testing::HasSubstr;
using TLX::Internals::CCircularBuffer;
using TLX::Internals::CTraceStreamBuffer;
using TLX::Internals::TraceRing;
using TLX::Trace::CTrace;

namespace TlxTests {
namespace {

int g_Evaluations = 0;

int Evaluated() {
    return ++g_Evaluations;
}

void TraceTwoLines() {
    TLX_TRACE(0x20, "a\nb");
}

TEST(TraceRecord, CallSiteWithoutItsFlagEvaluatesNothing) {
    OpenTrace trace("TlxTests=0x40000000\n");
    RingLines ring;
    g_Evaluations = 0;
    TLX_TRACE(0x20, "%d", Evaluated());
    EXPECT_EQ(g_Evaluations, 0);
    EXPECT_TRUE(ring.Lines().empty());
    TLX_TRACE(0x40000000, "%d", Evaluated());
    EXPECT_EQ(g_Evaluations, 1);
    EXPECT_EQ(ring.Lines().size(), 1u);
}

TEST(TraceRecord, WithoutATraceNothingIsStored) {
    MODULE_INFO.SetTrcPoints(0xFFFFFFFF);
    RingLines ring;
    TLX_TRACE(0x20, "lost");
    MODULE_INFO.SetTrcPoints(0);
    EXPECT_TRUE(ring.Lines().empty());
}

struct HeaderCase {
    unsigned uFlag;
    const char* pPattern;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << std::hex << c.uFlag;
}

class TraceHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TraceHeader, ShowsFlagTimeThreadAndLocation) {
    OpenTrace trace("TlxTests=0xFFFFFFFF\n");
    TLX::Threading::CCallBackGuard guard;
    TLX::Threading::CCurrentThread().SetThreadName("Tester (x%x)") << 0x2a;
    RingLines ring;
    unsigned line = __LINE__ + 1;
    TLX::Internals::TraceRecord(GetParam().uFlag, MODULE_INFO, "TraceTest.cpp", "void N::C::F(int)",
                                line, "message");
    std::string expected =
        std::regex_replace(GetParam().pPattern, std::regex("LINE"), std::to_string(line));
    ASSERT_EQ(ring.Lines().size(), 1u);
    EXPECT_TRUE(std::regex_match(ring.Lines()[0], std::regex(expected))) << ring.Lines()[0];
    TLX::Threading::CCurrentThread().SetThreadName("undefined");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, TraceHeader,
    ::testing::Values(
        HeaderCase{0x20, R"(\n\*\*F0020\*\* \d\d:\d\d:\d\d\.\d{4} \[TID=Tester \(x2a\)\] )"
                         R"(TlxTests::N::C::F:TraceTest\.cpp@LINE\n message\n)"},
        HeaderCase{0x40000000,
                   R"(\n\*\*F40000000\*\* \d\d:\d\d:\d\d\.\d{4} \[TID=Tester \(x2a\)\] )"
                   R"(TlxTests::N::C::F:TraceTest\.cpp@LINE\n message\n)"},
        HeaderCase{0x80000001, R"(\*\*F80000001\*\* \d\d:\d\d:\d\d\.\d{4} \[TID=Tester \(x2a\)\]: )"
                               R"(message\n)"}));

void TraceFromThisFile() {
    TLX_TRACE(0x20, "the message");
}

TEST(TraceRecord, HeaderNamesTheSourceFileAsItLiesInTheCheckout) {
    OpenTrace trace("TlxTests=0x20\n");
    RingLines ring;
    TraceFromThisFile();
    ASSERT_EQ(ring.Lines().size(), 1u);
    // Not where the build folder is: the same text, and length, in every build.
    EXPECT_THAT(ring.Lines()[0], HasSubstr("] TlxTests::TlxTests::{anonymous}::TraceFromThisFile:"
                                           "TLX/Tests/TraceTest.cpp@"));
    EXPECT_THAT(ring.Lines()[0], ::testing::EndsWith("\n the message\n"));
}

TEST(TraceRecord, SourceIsNamedFromTheCheckoutWhateverFolderTheCompilerRanIn) {
    const std::string checkout = "/work/wt/f52/";
    struct CASE {
        const char* Given;
        const char* Named;
    };
    for (const CASE& tested : {
             // The build folder inside the checkout: Ninja, Make one folder deeper.
             CASE{"../TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             CASE{"../../TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             // A build folder beside the checkout, or further away from it.
             CASE{"../f52/TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             CASE{"../../f52/TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             CASE{"../../../wt/f52/TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             CASE{"./TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             CASE{"TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             // Absolute, from the checkout.
             CASE{"/work/wt/f52/TLX/Src/TlxTrace.cpp", "TLX/Src/TlxTrace.cpp"},
             // Files of elsewhere, and of a checkout whose name begins with this one's.
             CASE{"/usr/include/c++/12/bits/basic_string.h",
                  "/usr/include/c++/12/bits/basic_string.h"},
             CASE{"/work/wt/f52c/TLX/Src/TlxTrace.cpp", "/work/wt/f52c/TLX/Src/TlxTrace.cpp"},
             CASE{"../../f52c/TLX/Src/TlxTrace.cpp", "f52c/TLX/Src/TlxTrace.cpp"},
         }) {
        EXPECT_STREQ(TLX::Internals::SourceInCheckout(tested.Given, checkout), tested.Named)
            << tested.Given;
    }
}

TEST(TraceRecord, ThreadWithoutControlBlockIsUndefined) {
    OpenTrace trace("TlxTests=0x20\n");
    RingLines ring;
    std::thread([] { TLX_TRACE(0x20, "x"); }).join();
    ASSERT_EQ(ring.Lines().size(), 1u);
    EXPECT_THAT(ring.Lines()[0], HasSubstr("[TID=undefined] TlxTests::TlxTests::"));
}

TEST(TraceRecord, EveryLineOfTheMessageIsIndentedUnderTheHeader) {
    OpenTrace trace("TlxTests=0x20\n");
    RingLines ring;
    TraceTwoLines();
    ASSERT_EQ(ring.Lines().size(), 1u);
    std::string text = ring.Lines()[0];
    EXPECT_THAT(text, HasSubstr("TlxTests::TlxTests::{anonymous}::TraceTwoLines:"));
    EXPECT_EQ(text.substr(text.size() - 7), "\n a\n b\n");
}

TEST(TraceRecord, ShortHeaderLinesUpTheMessageUnderItsFirstCharacter) {
    OpenTrace trace("TlxTests=0xFFFFFFFF\n");
    RingLines ring;
    TLX_TRACE(0x80000000, "a\nb");
    ASSERT_EQ(ring.Lines().size(), 1u);
    std::string text = ring.Lines()[0];
    size_t a = text.find(": a\n");
    ASSERT_NE(a, std::string::npos);
    EXPECT_EQ(text.substr(a + 4), std::string(a + 2, ' ') + "b\n");
}

TEST(TraceRecord, ErrorsInTheFormatAreSwallowed) {
    OpenTrace trace("TlxTests=0x20\n");
    RingLines ring;
    TLX_TRACE(0x20, "value %d and more", "text");
    ASSERT_EQ(ring.Lines().size(), 1u);
    EXPECT_THAT(ring.Lines()[0], HasSubstr("\n value "));
}

TEST(TraceRecord, LanguageSupportLinesReachTheTrace) {
    OpenTrace trace("vxbase=0x40000000\n");
    RingLines ring;
    TLX::Internals::NlsTrace(0x40000000, "NLS: cannot load %s", "de.xml");
    TLX::Internals::NlsTrace(0x20000000, "NLS: found: %s", "de");
    ASSERT_EQ(ring.Lines().size(), 1u);
    EXPECT_THAT(ring.Lines()[0], HasSubstr("vxbase::TLX::Internals::NlsTrace:"));
    EXPECT_THAT(ring.Lines()[0], HasSubstr("\n NLS: cannot load de.xml\n"));
}

TEST(TraceRing, KeepsAtMost255CharactersOfALine) {
    OpenTrace trace("TlxTests=0x80000000\n");
    RingLines ring;
    TLX_TRACE(0x80000000, "%s", std::string(300, 'x'));
    ASSERT_EQ(ring.Lines().size(), 1u);
    EXPECT_EQ(ring.Lines()[0].size(), 255u);
}

TEST(TraceRing, StoresNoEmptyTextAndOverwritesItsOldestLine) {
    auto ring = std::make_unique<CCircularBuffer>();
    ring->Write(TLX::Strings::CStringRef("", 0));
    EXPECT_EQ(ring->GetWriteIndex(), 0u);
    ring->Write(TLX::Strings::CStringRef("first", 5));
    for (unsigned i = 1; i < CCircularBuffer::NUMBER_OF_LINES; ++i)
        ring->Write(TLX::Strings::CStringRef("middle", 6));
    EXPECT_EQ(ring->GetWriteIndex(), 0u);
    EXPECT_STREQ(ring->GetLine(0), "first");
    ring->Write(TLX::Strings::CStringRef("65537th", 7));
    EXPECT_STREQ(ring->GetLine(0), "65537th");
    EXPECT_EQ(ring->GetWriteIndex(), 1u);
}

struct NameCase {
    const char* pSignature;
    const char* pName;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.pSignature;
}

class FunctionName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FunctionName, HeaderShowsTheQualifiedName) {
    TLX::Strings::CStringVar name(TLX::Internals::QualifiedFunctionName(GetParam().pSignature));
    EXPECT_STREQ(name.C_Str(), GetParam().pName);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, FunctionName,
    ::testing::Values(
        NameCase{"unsigned int TLX::Threading::CThreadPool::Enqueue(TLX::CDelegate)",
                 "TLX::Threading::CThreadPool::Enqueue"},
        NameCase{"TLX::Trace::CTrace::~CTrace()", "TLX::Trace::CTrace::~CTrace"},
        NameCase{"unsigned int TLX::CDelegate::operator()()", "TLX::CDelegate::operator()"},
        NameCase{"bool N::C::operator<(const N::C&) const", "N::C::operator<"},
        NameCase{"static std::map<int, int> N::C::Get(std::vector<int>) const", "N::C::Get"},
        NameCase{"void N::Record(const A& ...) [with A = {int, char}]", "N::Record"},
        NameCase{"main", "main"}));

TEST(TraceSettings, LaterKeyOfAModuleWinsAndNamesIgnoreCase) {
    OpenTrace trace("vxbase=0x40000000\nTlxTests=010\nVXBASE=0x20\n");
    EXPECT_EQ(TLX::TLX_MODULE_INFO_TlxLib.GetTrcPoints(), 0x20u);
    EXPECT_EQ(MODULE_INFO.GetTrcPoints(), 8u);
}

TEST(TraceSettings, ModulesWithoutKeyGetTheDefaultOfTheTraceKind) {
    {
        OpenTrace trace("");
        EXPECT_EQ(MODULE_INFO.GetTrcPoints(), 0x6FFFFFFFu);
    }
    OpenTrace trace("_FileTrace=1\n");
    EXPECT_EQ(MODULE_INFO.GetTrcPoints(), 0x60000000u);
}

TEST(TraceSettings, DebugWaitIsTheApplicationsSetting) {
    {
        OpenTrace trace("_DebugWait=1\n");
        EXPECT_TRUE(TLX::Misc::pTlxApp->GetDebugWait());
    }
    OpenTrace trace("");
    EXPECT_FALSE(TLX::Misc::pTlxApp->GetDebugWait());
}

TEST(TraceObject, BannerListsEveryModuleWithItsTracePoints) {
    // The ring keeps the banner's first line only; the file has it whole.
    TraceTree tree("_FileTrace=1\nvxbase=0x20\n");
    {
        CTrace trace;
        trace.Open(tree.Ini(), "Trace");
    }
    ASSERT_EQ(tree.Files().size(), 1u);
    std::string text = VxTest::TempFolder::Read(tree.Files()[0]);
    std::string stars(100, '*');
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\\]: \n" + std::regex_replace(stars, std::regex("\\*"), "\\*") +
                         "\n\nTracing started at: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d "
                         "\\d{4}\n\nModule list: ")))
        << text;
    EXPECT_THAT(text, HasSubstr("              vxbase, Version=P:7.10.2 F:7.10.2   , "
                                "Trace flags=00000020\n"));
    // The module lines line up under the first one: a margin of 13, then 20 columns.
    EXPECT_THAT(text, HasSubstr("Module list:             TlxTests, Version=1.0                 "
                                ", Trace flags=60000000\n" +
                                std::string(13 + 15, ' ') + "C-LIB, "));
    EXPECT_EQ(text.substr(text.size() - 103), "\n\n" + stars + "\n");
}

TEST(TraceObject, SecondOpenIsRefusedAlsoAfterClose) {
    OpenTrace first("");
    TraceTree tree("");
    CTrace second;
    EXPECT_EQ(RaisedCode([&] { second.Open(tree.Ini(), "Trace"); }),
              TLX::TLX_ERR_SECOND_TRACE_INSTANCE);
    first.Trace().Close();
    EXPECT_EQ(MODULE_INFO.GetTrcPoints(), 0u);
    EXPECT_EQ(RaisedCode([&] { second.Open(tree.Ini(), "Trace"); }),
              TLX::TLX_ERR_SECOND_TRACE_INSTANCE);
    EXPECT_EQ(CTrace::Current(), &first.Trace());
}

TEST(TraceObject, FailedOpenLeavesNoTraceAndNoTracePoints) {
    VxTest::TempFolder folder;
    CTrace trace;
    EXPECT_EQ(RaisedCode([&] { trace.Open(folder / "trace.ini", "Trace"); }),
              TLX::TLX_ERR_INI_MISSING);
    EXPECT_EQ(CTrace::Current(), nullptr);
    EXPECT_EQ(MODULE_INFO.GetTrcPoints(), 0u);
    TraceTree bad("TlxTests=many\n");
    EXPECT_EQ(RaisedCode([&] { trace.Open(bad.Ini(), "Trace"); }), TLX::TLX_ERR_BAD_NUMBER_CHAR);
    EXPECT_EQ(CTrace::Current(), nullptr);
}

TEST(TraceObject, ModuleLoadedLaterGetsItsPointsAndIsReported) {
    OpenTrace trace("vxbase=0x20000000\nLateModule=0x1234\n");
    RingLines ring;
    {
        TLX::Misc::CModuleInfo late(4711, "LateModule", "2.0", nullptr, nullptr);
        EXPECT_EQ(late.GetTrcPoints(), 0x1234u);
        EXPECT_THAT(ring.All(), HasSubstr(" New TLX-powered Module loaded (System time: "));
        EXPECT_THAT(ring.All(),
                    HasSubstr("\n Module=LateModule, Version=2.0, Trace flags=00001234.\n"));
    }
    EXPECT_THAT(ring.All(),
                HasSubstr(" TLX-powered Module unloaded (Module=LateModule, System time: "));
}

// Records of about 64 KiB: sixteen fill a file of 1 MiB.
void WriteBigRecords(int count, int first = 0) {
    std::string payload(64 * 1024 - 200, 'x');
    for (int i = first; i < first + count; ++i)
        TLX_TRACE(0x40000000, "record %d %s", i, payload);
}

TEST(TraceFiles, RotateAtTheSizeLimitAndKeepTheBackupLimit) {
    TraceTree tree("_FileTrace=1\n_MaxFileSize=1\n_MaxBackupIndex=2\n");
    {
        CTrace trace;
        trace.Open(tree.Ini(), "Trace");
        WriteBigRecords(70);
        std::vector<fs::path> open = tree.Files();
        EXPECT_LE(open.size(), 3u);
        for (size_t i = 0; i + 1 < open.size(); ++i) {
            EXPECT_LT(fs::file_size(open[i]), 1048576u) << open[i];
            EXPECT_GT(fs::file_size(open[i]), 1048576u - 70 * 1024) << open[i];
        }
    }
    std::vector<fs::path> files = tree.Files();
    ASSERT_EQ(files.size(), 2u);
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    std::regex name(program.filename().string() + "_" + std::to_string(getpid()) + "_\\d+\\.log");
    for (const fs::path& file : files)
        EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
    std::string last = VxTest::TempFolder::Read(files.back());
    EXPECT_THAT(last, HasSubstr("record 69 "));
    EXPECT_TRUE(std::regex_search(
        last, std::regex(R"(^\[\d{4}-\w{3}-\d\d \d\d:\d\d:\d\d\.\d+\]: \n\*\*F40000000\*\*)")))
        << last.substr(0, 100);
}

TEST(TraceFiles, TheLastEntryOfAQuietTraceReachesItsFileWithinSeconds) {
    TraceTree tree("_FileTrace=1\n");
    CTrace trace;
    trace.Open(tree.Ini(), "Trace");
    // Listing the files flushes them, so it comes before the entry.
    std::vector<fs::path> files = tree.Files();
    ASSERT_EQ(files.size(), 1u);
    // Long enough after the opening entries that a flush with the next entry would be due.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    TLX_TRACE(0x40000000, "the last word");
    // Nothing is written after it: only the trace's own flushing can bring it out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
        text = VxTest::TempFolder::Read(files[0]);
        if (text.find("the last word") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_THAT(text, HasSubstr("the last word"));
}

// The flusher's waits in their order (true: timed), as its seam sees them.
struct FlusherWaits {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> seen;

    static FlusherWaits& Get() {
        static FlusherWaits waits;
        return waits;
    }
    static void Record(bool timed) {
        FlusherWaits& waits = Get();
        {
            std::lock_guard<std::mutex> guard(waits.lock);
            waits.seen.push_back(timed);
        }
        waits.changed.notify_all();
    }
};

TEST(TraceFiles, AQuietTraceSleepsUntilAnEntryComesAndWritesItOutAfterASecond) {
    FlusherWaits& waits = FlusherWaits::Get();
    TLX::Internals::SetFlusherWaitSeam(&FlusherWaits::Record);
    TraceTree tree("_FileTrace=1\n");
    CTrace trace;
    trace.Open(tree.Ini(), "Trace");
    // Listing the files writes out the opening entries: the flusher has nothing left.
    std::vector<fs::path> files = tree.Files();
    ASSERT_EQ(files.size(), 1u);
    std::unique_lock<std::mutex> lock(waits.lock);
    const size_t before = waits.seen.size();
    lock.unlock();
    TLX_TRACE(0x40000000, "the last word");
    // Nothing else writes it out: the flusher takes it, writes it and goes back to sleep. A
    // flusher that never sleeps waits once a second and is given up after a few waits (the bound
    // only ends a test whose wait is missing).
    lock.lock();
    waits.changed.wait_for(lock, std::chrono::seconds(60), [&] {
        return waits.seen.size() >= before + 4 ||
               (waits.seen.size() > before && !waits.seen.back() &&
                VxTest::TempFolder::Read(files[0]).find("the last word") != std::string::npos);
    });
    const std::vector<bool> seen(waits.seen.begin() + static_cast<std::ptrdiff_t>(before),
                                 waits.seen.end());
    lock.unlock();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back()) << "the flusher's last wait has a time-out";
    EXPECT_LT(seen.size(), 4u);
    EXPECT_THAT(VxTest::TempFolder::Read(files[0]), HasSubstr("the last word"));
    TLX::Internals::SetFlusherWaitSeam(nullptr);
}

TEST(TraceFiles, AreReadableByTheOwnerAndTheGroupOnly) {
    TraceTree tree("_FileTrace=1\n");
    CTrace trace;
    trace.Open(tree.Ini(), "Trace");
    std::vector<fs::path> files = tree.Files();
    ASSERT_EQ(files.size(), 1u);
    struct stat status {};
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(TraceFiles, SetsOfEarlierProcessesBeyondTheBackupCountAreRemoved) {
    TraceTree tree("_FileTrace=1\n_MaxBackupIndex=2\n");
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    std::string prefix = program.filename().string() + "_";
    fs::create_directories(tree.Logs());
    // Sets of four earlier processes, the later ones newer; and a file of another program.
    std::time_t now = std::time(nullptr);
    for (int process = 1; process <= 4; ++process)
        for (int file = 1; file <= 2; ++file) {
            fs::path name = tree.Logs() / (prefix + std::to_string(process) + "_" +
                                           std::to_string(file) + ".log");
            std::ofstream(name.string()) << "old";
            fs::last_write_time(name, now - 1000 + process * 10 + file);
        }
    std::ofstream((tree.Logs() / "other_1_1.log").string()) << "other";
    {
        CTrace trace;
        trace.Open(tree.Ini(), "Trace");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.Logs()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {prefix + "3_1.log", prefix + "3_2.log", prefix + "4_1.log",
                                         prefix + "4_2.log", "other_1_1.log"};
    std::sort(expected.begin(), expected.end());
    std::string own = prefix + std::to_string(getpid()) + "_";
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return name.rfind(own, 0) == 0; }),
                names.end());
    EXPECT_EQ(names, expected);
}

TEST(TraceFiles, NumberingGoesOnAfterTheFilesOfAnEarlierTrace) {
    TraceTree tree("_FileTrace=1\n");
    {
        CTrace trace;
        trace.Open(tree.Ini(), "Trace");
    }
    std::vector<fs::path> before = tree.Files();
    ASSERT_EQ(before.size(), 1u);
    CTrace trace;
    trace.Open(tree.Ini(), "Trace");
    trace.Close();
    std::vector<fs::path> after = tree.Files();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(TraceTree::FileNumber(after[1]), TraceTree::FileNumber(before[0]) + 1);
}

bool AlmostFull(const fs::path&, uint64_t& capacity, uint64_t& available) {
    capacity = 1000;
    available = 59;
    return true;
}

TEST(TraceFiles, FullVolumeEndsTheTraceWithAFinalEntry) {
    TraceTree tree("_FileTrace=1\n");
    CTrace trace;
    TLX::Internals::SetTraceSpaceQuery(&AlmostFull);
    trace.Open(tree.Ini(), "Trace");
    TLX::Internals::SetTraceSpaceQuery(nullptr);
    EXPECT_EQ(CTrace::Current(), nullptr);
    RingLines ring;
    TLX_TRACE(0x40000000, "after the end");
    EXPECT_TRUE(ring.Lines().empty());
    trace.Close();
    std::vector<fs::path> files = tree.Files();
    ASSERT_EQ(files.size(), 1u);
    std::string text = VxTest::TempFolder::Read(files[0]);
    EXPECT_THAT(text, HasSubstr("]: Final trace entry: file system space exhausted!\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Tracing started")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("after the end")));
}

bool Unanswered(const fs::path&, uint64_t& capacity, uint64_t& available) {
    capacity = 1000;
    available = 0;
    return false;
}

bool NoCapacity(const fs::path&, uint64_t& capacity, uint64_t& available) {
    capacity = 0;
    available = 0;
    return true;
}

TEST(TraceFiles, VolumeWhoseSpaceCannotBeReadCountsAsHavingRoom) {
    for (TLX::Internals::TraceSpaceQuery query : {&Unanswered, &NoCapacity}) {
        TraceTree tree("_FileTrace=1\nTlxTests=0x40000000\n");
        CTrace trace;
        TLX::Internals::SetTraceSpaceQuery(query);
        trace.Open(tree.Ini(), "Trace");
        EXPECT_EQ(CTrace::Current(), &trace);
        TLX_TRACE(0x40000000, "still traced");
        TLX::Internals::SetTraceSpaceQuery(nullptr);
        trace.Close();
        std::vector<fs::path> files = tree.Files();
        ASSERT_EQ(files.size(), 1u);
        std::string text = VxTest::TempFolder::Read(files[0]);
        EXPECT_THAT(text, HasSubstr("still traced"));
        EXPECT_THAT(text, ::testing::Not(HasSubstr("space exhausted")));
    }
}

// What the base library's own parts write into the trace.
struct LibraryLineCase {
    const char* pName;
    std::function<void(const TraceTree&)> Act;
    const char* pLine;
};

void PrintTo(const LibraryLineCase& c, std::ostream* os) {
    *os << c.pName;
}

class LibraryLine : public ::testing::TestWithParam<LibraryLineCase> {};

TEST_P(LibraryLine, IsWrittenUnderTheBaseLibrarysFlags) {
    TLX::Threading::CCallBackGuard guard;
    TraceTree tree("vxbase=0x60000020\n");
    CTrace trace;
    trace.Open(tree.Ini(), "Trace");
    RingLines ring;
    GetParam().Act(tree);
    EXPECT_EQ(ring.Count(GetParam().pLine), 1u) << ring.All();
}

class CFailingJob {
public:
    void Run() {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_DATA_MISSING, "");
    }
};

void ReadIniText(const TraceTree& tree, const char* key) {
    TLX::INI_Files::CIniFile ini;
    ini.Read(tree.Ini(), 2000);
    std::string value;
    ini["Trace"][key].GetValue(value);
}

void ParseJson(const char* text) {
    try {
        TLX::Json::TJsonObject::constructFromParse(text).findMember(
            "name", TLX::Json::TJsonObjectNS::TDataType::DT_STRING);
    } catch (const TLX::Json::TJsonException&) {
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LibraryLine,
    ::testing::Values(
        LibraryLineCase{"IniKeyWithoutValue",
                        [](const TraceTree& tree) { ReadIniText(tree, "Missing"); },
                        "\n Key=Missing was not found in ini file\n"},
        LibraryLineCase{"IniList",
                        [](const TraceTree& tree) {
                            std::ofstream(tree.Ini().string(), std::ios::app) << "Both=1,2\n";
                            ReadIniText(tree, "Both");
                        },
                        "\n Key=Both is a list ini file\n"},
        LibraryLineCase{
            "FailedDelegate",
            [](const TraceTree&) {
                CFailingJob job;
                TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall> call(
                    &job, &CFailingJob::Run);
                call();
            },
            "Delegate-Job ist mit einem Exception abgeraucht!!!\n \n"},
        LibraryLineCase{"WideTextToUtf8",
                        [](const TraceTree&) {
                            TLX::Strings::CStringVar text;
                            text.CopyAsUTF8(L"\u00e9t\u00e9");
                        },
                        "\n Mapping chars from Unicode to UTF-8\n"},
        LibraryLineCase{"JsonParseError", [](const TraceTree&) { ParseJson("{"); },
                        "\n ERROR: JSON Parse doc error:Missing a name for object member.\n"},
        LibraryLineCase{"JsonMissingMember", [](const TraceTree&) { ParseJson("{}"); },
                        "\n ERROR: Need name in JSON, but not found\n"},
        LibraryLineCase{"JsonWrongType", [](const TraceTree&) { ParseJson("{\"name\":1}"); },
                        "\n ERROR: Need name as String, but other type found\n"},
        LibraryLineCase{"FastEventWait",
                        [](const TraceTree&) {
                            TLX::Threading::Native_OS::CFastEvent event;
                            event.Init(1);
                            event.Wait(0);
                        },
                        ", x0)=130\n"}),
    [](const ::testing::TestParamInfo<LibraryLineCase>& tested) { return tested.param.pName; });

} // namespace
} // namespace TlxTests
