// Tests of the event-log writer and reader: the datagrams the syslog daemon gets, the ids and
// types filed, the errors raised, records handed back each once and in order, batches, growing
// the buffer, messages from the library's table, reopening, and copies that own nothing twice.
#include "BlockedTask.h"
#include "EventLogFixture.h"
#include "Linux/TlxxEventStore_Linux.h"
#include "TestModule.h"
#include "TlxxAdminReport.h"
#include "TlxxSystemLog.h"
#include "TraceTestSupport.h"

#include "TlxThreadCB.h"

#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TLXX;
using ::testing::HasSubstr;
using TlxxTests::CodeRaisedBy;
using TlxxTests::CRaised;

namespace {

constexpr const char* Source = "Velmaris RAID";

// The message id in a datagram's text.
std::string MessageIdIn(const std::string& datagram) {
    std::smatch match;
    return std::regex_search(datagram, match, std::regex(R"(\]: \[(0x[0-9A-F]{8})\] )"))
               ? match[1].str()
               : std::string();
}

std::vector<uint32_t> NumbersOf(const std::vector<CSystemEvent_Win>& events) {
    std::vector<uint32_t> numbers;
    for (const CSystemEvent_Win& event : events) {
        numbers.push_back(event.m_RecordNumber);
    }
    return numbers;
}

// Gives the tests the reader's protected parts.
class CTestReader : public CSystemLogReader_Win {
public:
    size_t BufferSize() const { return m_RecordBuffer.size(); }
    uint32_t BytesRead() const { return m_BytesRead; }
    uint64_t LastRecordNumber() const { return m_RecordNumber; }
    void UseMessageTable(const CMessageTable& table) {
        m_MessageModule = std::make_unique<CMessageTable>(table);
    }
};

class SystemLog : public EventLogFixture {
protected:
    void Write(int eventId, const std::string& text, int eventType = 4,
               const std::string& source = Source) {
        CSystemLog_Win writer;
        writer.Open(source);
        writer.Report(eventId, eventType, text);
    }
};

} // namespace

TEST_F(SystemLog, WriterSendsADatagramWithPriorityTagMessageIdAndText) {
    struct {
        int m_EventType;
        const char* m_Priority;
    } const cases[] = {{1, "<27>"}, {2, "<28>"}, {4, "<30>"}, {0, "<30>"}, {0x10002, "<28>"}};
    CSystemLog_Win writer;
    ASSERT_EQ(writer.Open(Source), 1u);
    for (const auto& c : cases) {
        EXPECT_EQ(writer.Report(10005, c.m_EventType, "LD ld1 created"), 1u);
        const std::string datagram = Receive();
        const std::regex expected(std::string("^") + c.m_Priority +
                                  R"([A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] )" +
                                  R"(Velmaris_RAID\[)" + std::to_string(::getpid()) +
                                  R"(\]: \[0x20002715\] LD ld1 created$)");
        EXPECT_TRUE(std::regex_match(datagram, expected)) << c.m_EventType << ": " << datagram;
    }
    EXPECT_TRUE(NothingReceived());
}

TEST_F(SystemLog, WriterFoldsNumbersOutsideTheTableToEventTenThousand) {
    struct {
        int m_EventId;
        const char* m_MessageId;
    } const cases[] = {
        {10005, "0x20002715"},      {10002, "0x20002712"},
        {11108, "0x20002B64"},      {0x20002712, "0x20002712"},
        {10000, "0x20002710"},      {10001, "0x20002710"},
        {11109, "0x20002710"},      {9999, "0x20002710"},
        {0x40002715, "0x20002710"}, {static_cast<int>(0x80002715u), "0x20002710"},
    };
    CSystemLog_Win writer;
    writer.Open(Source);
    for (const auto& c : cases) {
        writer.Report(c.m_EventId, 1, "text");
        EXPECT_EQ(MessageIdIn(Receive()), c.m_MessageId) << std::hex << c.m_EventId;
    }
}

TEST_F(SystemLog, WriterEscapesControlCharactersAndKeepsDatagramsWithinTheLimit) {
    CSystemLog_Win writer;
    writer.Open(Source);
    writer.Report(10005, 4, "line 1\nline 2\r\tC:\\x\x01\x7F\xE9");
    const std::string datagram = Receive();
    EXPECT_NE(datagram.find(R"(] line 1\nline 2\r\tC:\\x\x01\x7F)"
                            "\xE9"),
              std::string::npos)
        << datagram;

    const std::string longText = std::string(2000, 'a') + "\n";
    writer.Report(10005, 4, longText);
    const std::string cut = Receive();
    EXPECT_EQ(cut.size(), 1024u);
    EXPECT_EQ(cut.back(), 'a');

    // The store keeps the whole text, up to its first NUL.
    CSystemLogReader_Win reader;
    reader.Open("Application", {Source});
    writer.Report(10005, 4, longText);
    writer.Report(10005, 4, std::string("before\0after", 12));
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_Args, std::vector<std::string>{longText});
    EXPECT_EQ(events[1].m_Args, std::vector<std::string>{"before"});
    // So does the daemon's datagram.
    EXPECT_EQ(Receive().size(), 1024u);
    const std::string nul = Receive();
    ASSERT_GE(nul.size(), 8u);
    EXPECT_EQ(nul.substr(nul.size() - 8), "] before") << nul;
}

TEST_F(SystemLog, WriterRaisesOnEmptyTextsAndWhenNotOpen) {
    CSystemLog_Win writer;
    CRaised raised;
    EXPECT_EQ(CodeRaisedBy([&] { writer.Report(10005, 4, "text"); }, &raised), 0x20050007u);
    EXPECT_EQ(raised.m_Sites, std::vector<std::string>{"CSystemLog::Report ()"});
    EXPECT_NE(raised.m_Text.find("Error   : vxbasex::7 (0x20050007)\n"
                                 "Message : System log not opened for writing\n"),
              std::string::npos)
        << raised.m_Text;
    EXPECT_NE(raised.m_Text.find("Module  : vxbasex::"), std::string::npos) << raised.m_Text;

    writer.Open(Source);
    EXPECT_EQ(CodeRaisedBy([&] { writer.Report(10005, 4, ""); }), 0x20050002u);
    EXPECT_EQ(CodeRaisedBy([&] { writer.Report(10005, 4, std::string(1024 * 1024, 'x')); }),
              0x20050002u);
    EXPECT_TRUE(NothingReceived());
    writer.Close();
    EXPECT_EQ(CodeRaisedBy([&] { writer.Report(10005, 4, "text"); }), 0x20050007u);
}

TEST_F(SystemLog, ASecondOpenFailsAndTheFirstKeepsWorking) {
    CSystemLog_Win writer;
    writer.Open(Source);
    CRaised raised;
    EXPECT_EQ(CodeRaisedBy([&] { writer.Open("other"); }, &raised), 0x20050001u);
    EXPECT_EQ(raised.m_Sites, std::vector<std::string>{"CSystemLog::Open (other)"});
    writer.Report(10005, 4, "still here");
    EXPECT_NE(Receive().find("Velmaris_RAID["), std::string::npos);
}

TEST_F(SystemLog, WriterOpenFailuresNameTheirCauseAndLeaveTheWriterClosed) {
    CSystemLog_Win writer;
    EXPECT_EQ(CodeRaisedBy([&] { writer.Open(""); }), 0x20050002u);

    // Neither the store nor a socket: the store's failure is raised.
    const std::string missing = m_Folder + "/missing/events.evt";
    Platform::SetEventStorePath(missing);
    Platform::SetSyslogSocketPath(m_Folder + "/" + std::string(200, 's'));
    CRaised raised;
    EXPECT_EQ(CodeRaisedBy([&] { writer.Open(Source); }, &raised), 0x20050003u);
    EXPECT_EQ(raised.m_Native.uModuleId, 2u) << "the operating system's error";
    EXPECT_EQ(raised.m_Native.uNumber, static_cast<unsigned>(ENOENT));
    EXPECT_EQ(raised.m_Message, "File=" + missing);
    EXPECT_EQ(raised.m_Sites, std::vector<std::string>{"CSystemLog::Open (Velmaris RAID)"});
    Platform::SetSyslogSocketPath(m_SocketPath);

    // A store that cannot be opened, or a file that is no event store, is never written to: the
    // writer files into syslog alone, and the store's failure is told once, on the console, to
    // syslog and to the core.
    std::ofstream(m_StorePath) << "someone else's file";
    for (const std::string& store : {missing, m_StorePath}) {
        SCOPED_TRACE(store);
        Platform::SetEventStorePath(store);
        TakeDamagedRecords();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(writer.Open(Source), 1u);
        writer.Report(10005, 4, "through syslog alone");
        writer.Close();
        EXPECT_EQ(writer.Open(Source), 1u);
        writer.Close();
        const std::string console = ::testing::internal::GetCapturedStderr();
        const std::string told = "vxservice: The record " + store + " ";
        EXPECT_EQ(console.find(told), console.rfind(told)) << console;
        EXPECT_NE(console.find(told), std::string::npos) << console;
        std::vector<std::string> datagrams;
        for (std::string datagram = Receive(); !datagram.empty(); datagram = Receive())
            datagrams.push_back(datagram);
        EXPECT_THAT(datagrams, ::testing::Contains(HasSubstr(store + " "))) << console;
        EXPECT_THAT(datagrams, ::testing::Contains(HasSubstr("through syslog alone")));
        const std::vector<CDamagedRecord> reports = TakeDamagedRecords();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports.front().file, store);
    }
    std::ifstream kept(m_StorePath);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's file");
    std::filesystem::remove(m_StorePath);
    Platform::SetEventStorePath(m_StorePath);

    Platform::SetSyslogSocketPath(m_Folder + "/" + std::string(200, 's'));
    EXPECT_EQ(CodeRaisedBy([&] { writer.Open(Source); }, &raised), 0x20050004u);
    EXPECT_EQ(raised.m_Native.uNumber, static_cast<unsigned>(ENAMETOOLONG));
    EXPECT_EQ(CodeRaisedBy([&] { writer.Report(10005, 4, "text"); }), 0x20050007u);

    Platform::SetSyslogSocketPath(m_SocketPath);
    EXPECT_EQ(writer.Open(Source), 1u);
    writer.Report(10005, 4, "text");
    EXPECT_FALSE(Receive().empty());
}

TEST_F(SystemLog, WriterReturnsZeroToACallerWithExceptionsOff) {
    // The thread's last error log outlives the calls only while the thread holds its block.
    TLX::Threading::CCallBackGuard thread;
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    CSystemLog_Win writer;
    EXPECT_EQ(writer.Report(10005, 4, "text"), 0u);
    CRaised raised = TlxxTests::Describe(TLX::Threading::CCurrentThread().GetErrorLog());
    EXPECT_EQ(raised.m_Code, 0x20050007u);
    EXPECT_EQ(raised.m_Sites, std::vector<std::string>{"CSystemLog::Report ()"});

    Platform::SetSyslogSocketPath(m_Folder + "/" + std::string(200, 's'));
    EXPECT_EQ(writer.Open(Source), 0u);
    raised = TlxxTests::Describe(TLX::Threading::CCurrentThread().GetErrorLog());
    EXPECT_EQ(raised.m_Code, 0x20050004u);
    EXPECT_EQ(raised.m_Native.uNumber, static_cast<unsigned>(ENAMETOOLONG));
    EXPECT_EQ(raised.m_Message, "Socket=" + m_Folder + "/" + std::string(200, 's'));
    EXPECT_EQ(raised.m_Sites, std::vector<std::string>{"CSystemLog::Open (Velmaris RAID)"});

    Platform::SetSyslogSocketPath(m_SocketPath);
    EXPECT_EQ(writer.Open(Source), 1u);
    EXPECT_EQ(writer.Report(10005, 4, "text"), 1u);
    EXPECT_FALSE(Receive().empty());
}

TEST_F(SystemLog, EntriesReachTheStoreWithoutASyslogDaemon) {
    StopDaemon();
    CSystemLogReader_Win reader;
    reader.Open("Application", {Source});
    CSystemLog_Win writer;
    writer.Open(Source);
    EXPECT_EQ(writer.Report(10005, 0x10004, "no daemon"), 1u);
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_EventID, 10005u);
    EXPECT_EQ(events[0].m_EventType, 4u);
    EXPECT_EQ(events[0].m_Args, std::vector<std::string>{"no daemon"});
    EXPECT_NEAR(events[0].m_TimeGenerated, static_cast<double>(std::time(nullptr)), 5);
}

// A writer thread that files numbered entries, and tells when one of its sends waits for the
// daemon.
class BurstWriter {
public:
    BurstWriter(unsigned count, const std::string& prefix) {
        m_Thread = std::thread([this, count, prefix] {
            m_Task = static_cast<int>(::gettid());
            CSystemLog_Win writer;
            writer.Open(Source);
            for (unsigned i = 0; i < count; ++i) {
                writer.Report(10005, 4, prefix + std::to_string(i));
            }
            m_Done = true;
        });
    }
    ~BurstWriter() { Join(); }

    void Join() {
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }

    // Until the writer waits in a send or has filed everything, whichever comes first.
    bool WaitsForTheDaemon() {
        for (;;) {
            if (m_Done) {
                return false;
            }
            if (const int task = m_Task; task != 0 && VxTest::WaitsInSystemCall(task, SYS_sendto)) {
                return true;
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int> m_Task{0};
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

TEST_F(SystemLog, ABurstLargerThanTheDaemonsQueueWaitsForItAndLosesNothing) {
    constexpr unsigned Count = 3000;
    BurstWriter writer(Count, "entry ");
    // The daemon reads nothing until the writer has filled its queue and waits on it.
    ASSERT_TRUE(writer.WaitsForTheDaemon()) << "the writer filed everything without waiting";
    unsigned received = 0;
    for (; received < Count; ++received) {
        const std::string datagram = Receive();
        ASSERT_THAT(datagram, HasSubstr("] entry " + std::to_string(received))) << received;
    }
    writer.Join();
    EXPECT_TRUE(NothingReceived());
}

TEST_F(SystemLog, ADaemonThatTakesNothingCostsOneWaitAndHearsOfTheLossOnce) {
    TlxTests::OpenTrace trace("");
    TlxTests::RingLines ring;
    // More than any queue of the daemon holds: the writer waits once, then drops the rest.
    constexpr unsigned Count = 5000;
    BurstWriter(Count, "stalled ").Join();
    unsigned queued = 0;
    while (!NothingReceived()) {
        ASSERT_THAT(Receive(), HasSubstr("] stalled " + std::to_string(queued)));
        ++queued;
    }
    ASSERT_LT(queued, Count);
    EXPECT_EQ(ring.Count("did not take an entry"), 1u) << ring.All();

    CSystemLog_Win writer;
    writer.Open(Source);
    writer.Report(10005, 4, "taken again");
    EXPECT_THAT(Receive(), HasSubstr("] taken again"));
    const std::string notice = Receive();
    EXPECT_THAT(notice, HasSubstr(std::to_string(Count - queued) +
                                  " earlier entries did not reach syslog"));
    EXPECT_EQ(notice.substr(0, 4), "<28>") << "a loss is a warning";
    writer.Report(10005, 4, "next");
    EXPECT_THAT(Receive(), HasSubstr("] next"));
    EXPECT_TRUE(NothingReceived()) << "the loss is told once";
    EXPECT_EQ(ring.Count("earlier entries did not reach syslog"), 1u) << ring.All();
}

// The last entries of a burst are lost and no entry follows them: a writer that is only opened
// and closed again tells the daemon's readers, once the daemon takes entries again.
TEST_F(SystemLog, ALossAtTheEndOfABurstIsToldWithoutAFurtherEntryOnceTheDaemonTakesOneAgain) {
    constexpr unsigned Count = 5000;
    BurstWriter(Count, "stalled ").Join();
    EXPECT_TRUE(CSystemLog_Win::SyslogLossUntold());
    // A writer closed while the daemon's queue is still full tells nothing yet, and loses nothing
    // more by trying.
    CSystemLog_Win writer;
    writer.Open(Source);
    writer.Close();
    EXPECT_TRUE(CSystemLog_Win::SyslogLossUntold());
    unsigned queued = 0;
    while (!NothingReceived()) {
        ASSERT_THAT(Receive(), HasSubstr("] stalled " + std::to_string(queued)));
        ++queued;
    }
    ASSERT_LT(queued, Count);

    writer.Open(Source);
    writer.Close();
    const std::string notice = Receive();
    EXPECT_THAT(notice, HasSubstr("] " + std::to_string(Count - queued) +
                                  " earlier entries did not reach"));
    EXPECT_EQ(notice.substr(0, 4), "<28>") << "a loss is a warning";
    EXPECT_FALSE(CSystemLog_Win::SyslogLossUntold());
    writer.Open(Source);
    writer.Report(10005, 4, "next");
    writer.Close();
    EXPECT_THAT(Receive(), HasSubstr("] next"));
    EXPECT_TRUE(NothingReceived()) << "the loss is told once";
}

TEST_F(SystemLog, ReaderReturnsOnlyRecordsWrittenAfterOpenEachOnceAndInOrder) {
    Write(10005, "before 1");
    Write(10006, "before 2");
    CSystemLogReader_Win reader;
    ASSERT_EQ(reader.Open("Application", {Source}), 1u);
    EXPECT_NE(reader.isOpened(), 0);
    EXPECT_TRUE(reader.ReadEvents().empty());

    Write(10007, "after 1");
    Write(10008, "after 2");
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(NumbersOf(events), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(events[0].m_EventID, 10007u);
    EXPECT_EQ(events[1].m_Args, std::vector<std::string>{"after 2"});
    EXPECT_TRUE(events[0].m_Message.empty()) << "no message table loaded";
    EXPECT_TRUE(reader.ReadEvents().empty());
}

TEST_F(SystemLog, ReaderPassesUnlistedSourcesOnceAndListedTwiceWhenNamedTwice) {
    CSystemLogReader_Win reader;
    reader.Open("Application", {Source, "vxweb", Source});
    Write(10005, "one");
    Write(10001, "port", 1, "other");
    Write(10006, "two", 4, "vxweb");
    EXPECT_EQ(NumbersOf(reader.ReadEvents()), (std::vector<uint32_t>{1, 1, 3}));

    // The record of "other" was passed and does not come back when the list changes.
    reader.SetEventSources({"other", "VELMARIS RAID"});
    EXPECT_TRUE(reader.ReadEvents().empty());
    Write(10001, "port again", 1, "other");
    Write(10005, "case differs");
    EXPECT_EQ(NumbersOf(reader.ReadEvents()), (std::vector<uint32_t>{4}));
}

TEST_F(SystemLog, ReaderOpensAMissingOrEmptyStore) {
    for (const bool createEmptyFile : {false, true}) {
        std::filesystem::remove(m_StorePath);
        if (createEmptyFile) {
            std::ofstream{m_StorePath};
        }
        CSystemLogReader_Win reader;
        EXPECT_EQ(reader.Open("Application", {Source}), 1u) << createEmptyFile;
        EXPECT_TRUE(reader.ReadEvents().empty());
        Write(10005, "first");
        const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
        ASSERT_EQ(events.size(), 1u) << createEmptyFile;
        EXPECT_EQ(events[0].m_RecordNumber, 1u);
    }
}

TEST_F(SystemLog, WriterThatBeginsANewStoreInPlaceOfADamagedOneSaysSoFirst) {
    Write(10005, "lost");
    Receive();
    std::filesystem::resize_file(m_StorePath, 10);
    CSystemLogReader_Win reader;
    ASSERT_EQ(reader.Open("Application", {Source}), 1u);

    CSystemLog_Win writer;
    ASSERT_EQ(writer.Open(Source), 1u);
    const std::string aside = m_StorePath + ".damaged";
    EXPECT_EQ(std::filesystem::file_size(aside), 10u);
    const std::string notice = "The event log " + m_StorePath + " was damaged; it was kept as " +
                               aside + " and a new event log was begun.";
    EXPECT_THAT(Receive(), HasSubstr("[0x20002710] " + notice));
    writer.Report(10005, 4, "next");
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_RecordNumber, 1u);
    EXPECT_EQ(events[0].m_EventID, 10000u);
    EXPECT_EQ(events[0].m_EventType, 2u);
    EXPECT_EQ(events[0].m_Args, std::vector<std::string>{notice});
    EXPECT_EQ(events[1].m_Args, std::vector<std::string>{"next"});
}

TEST_F(SystemLog, ReaderRaisesWhenItsOpenFailsOrItIsNotOpen) {
    CSystemLogReader_Win reader;
    EXPECT_EQ(CodeRaisedBy([&] { reader.ReadEvents(); }), 0x2005000Cu);
    EXPECT_EQ(CodeRaisedBy([&] { reader.Open("", {Source}); }), 0x20050002u);
    std::ofstream(m_StorePath) << "not a store";
    CRaised raised;
    EXPECT_EQ(CodeRaisedBy([&] { reader.Open("Application", {Source}); }, &raised), 0x20050003u);
    EXPECT_EQ(raised.m_Native.uNumber, static_cast<unsigned>(EBADMSG));
    EXPECT_EQ(reader.isOpened(), 0);

    std::filesystem::remove(m_StorePath);
    reader.Open("Application", {Source});
    EXPECT_EQ(CodeRaisedBy([&] { reader.Open("Application", {Source}); }), 0x20050001u);
    // A file that replaces the store and is none makes the read fail, with the system's text.
    std::ofstream(m_StorePath) << "not a store either";
    EXPECT_EQ(CodeRaisedBy([&] { reader.ReadEvents(); }, &raised), 0x2005000Cu);
    EXPECT_EQ(raised.m_Message,
              "Failed to read Windows Log, errorCode (" + std::to_string(EBADMSG) + ")");
    EXPECT_TRUE(raised.m_Sites.empty()) << "the reader adds nothing to the error log";
}

TEST_F(SystemLog, AReaderClosedAndOpenedAgainWorks) {
    CTestReader reader;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(reader.Open("Application", {Source}), 1u);
        EXPECT_EQ(reader.BufferSize(), 65536u);
        Write(10005, "round " + std::to_string(round));
        const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].m_Args[0], "round " + std::to_string(round));
        EXPECT_EQ(reader.Close(), 1u);
        EXPECT_EQ(reader.BufferSize(), 0u);
        EXPECT_EQ(reader.LastRecordNumber(), 0u);
        EXPECT_EQ(reader.isOpened(), 0);
    }
    EXPECT_EQ(reader.Close(), 1u);
}

TEST_F(SystemLog, ABacklogComesInBatchesOfOneBufferNoneLostOrDoubled) {
    CTestReader reader;
    reader.Open("Application", {Source});
    CSystemLog_Win writer;
    writer.Open(Source);
    constexpr uint32_t Count = 250;
    for (uint32_t i = 0; i < Count; ++i) {
        writer.Report(10005, 4, std::string(900, static_cast<char>('a' + i % 26)));
    }
    std::vector<uint32_t> numbers;
    int calls = 0;
    for (std::vector<CSystemEvent_Win> batch; !(batch = reader.ReadEvents()).empty(); ++calls) {
        EXPECT_LE(reader.BytesRead(), 65536u);
        const std::vector<uint32_t> batchNumbers = NumbersOf(batch);
        numbers.insert(numbers.end(), batchNumbers.begin(), batchNumbers.end());
    }
    EXPECT_GE(calls, 4);
    ASSERT_EQ(numbers.size(), Count);
    for (uint32_t i = 0; i < Count; ++i) {
        EXPECT_EQ(numbers[i], i + 1);
    }
    EXPECT_EQ(reader.BufferSize(), 65536u);
}

TEST_F(SystemLog, ARecordLargerThanTheBufferIsReadAfterTheBufferGrew) {
    CTestReader reader;
    reader.Open("Application", {Source});
    const std::string big(70000, 'b');
    Write(10005, "small");
    Write(10005, big);
    Write(10005, "after");
    std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_Args[0], "small");
    events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_Args[0], big);
    EXPECT_GT(reader.BufferSize(), 70000u);
    events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_Args[0], "after");
    EXPECT_GT(reader.BufferSize(), 70000u) << "the buffer is never shrunk";

    // The newest record found at Open may be larger than the first read, too.
    CTestReader late;
    Write(10005, big);
    late.Open("Application", {Source});
    EXPECT_TRUE(late.ReadEvents().empty());
    EXPECT_EQ(late.LastRecordNumber(), 4u);
}

TEST_F(SystemLog, MessagesComeFromTheLibrarysTable) {
    TlxTests::OpenTrace trace("vxbasex=0x10\n");
    TlxTests::RingLines ring;
    CSystemLogReader_Win reader;
    reader.Open("Application", {Source});
    EXPECT_EQ(reader.GetMessageResources("vxbasex.dll"), 1u);
    Write(10005, "LD ld1");
    // Event 10353 keeps its own id, for which the table has no entry.
    Write(10353, "gap");
    std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_Message, "LD ld1\r\n");
    EXPECT_EQ(events[1].m_EventID, 10353u);
    EXPECT_EQ(events[1].m_Args, std::vector<std::string>{"gap"});
    EXPECT_TRUE(events[1].m_Message.empty());
    const std::vector<std::string> lines = ring.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("**F0010**"));
    EXPECT_THAT(lines[0], HasSubstr("GetMessageString(): Format message failed with " +
                                    std::to_string(ENOMSG)));

    EXPECT_EQ(reader.GetMessageResources("missing.dll"), 0u);
    Write(10005, "LD ld2");
    events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].m_Message.empty()) << "a failed load replaces the table";
}

TEST_F(SystemLog, ArgsLeaveOutEmptyStringsWhileTheMessageSeesThemAll) {
    std::vector<uint8_t> table = {1,    0,    0, 0,    0x15, 0x27, 0, 0x20,
                                  0x15, 0x27, 0, 0x20, 16,   0,    0, 0};
    const std::string text = "%1-%2-%3";
    table.insert(table.end(), {12, 0, 0, 0});
    table.insert(table.end(), text.begin(), text.end());
    CMessageTable parsed;
    ASSERT_TRUE(parsed.Parse(table.data(), table.size()));

    CTestReader reader;
    reader.Open("Application", {Source});
    reader.UseMessageTable(parsed);
    Platform::CEventStoreWriter store;
    ASSERT_EQ(store.Open(m_StorePath, 1 << 20), 0);
    uint32_t number = 0;
    ASSERT_EQ(store.Append(1700000000, 0x20002715, 2, Source, {"a", "", "b"}, number), 0);
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_Args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(events[0].m_Message, "a--b");
    EXPECT_EQ(events[0].m_TimeGenerated, 1700000000u);
    EXPECT_EQ(events[0].m_EventType, 2u);
}

TEST_F(SystemLog, CopiesOfAnOpenWriterOrReaderOwnNothingOfTheirSource) {
    CSystemLog_Win writer;
    writer.Open(Source);
    CTestReader reader;
    reader.Open("Application", {Source});
    {
        CSystemLog_Win writerCopy(writer);
        EXPECT_EQ(CodeRaisedBy([&] { writerCopy.Report(10005, 4, "copy"); }), 0x20050007u);
        EXPECT_EQ(CodeRaisedBy([&] { writerCopy.Open(Source); }), 0x20050001u)
            << "a copy keeps its source's name";
        CSystemLog_Win assigned;
        assigned.Open("vxweb");
        assigned = writer;
        EXPECT_EQ(CodeRaisedBy([&] { assigned.Report(10005, 4, "copy"); }), 0x20050007u);

        CTestReader readerCopy(reader);
        EXPECT_EQ(readerCopy.isOpened(), 0);
        EXPECT_EQ(readerCopy.BufferSize(), 65536u);
        EXPECT_EQ(CodeRaisedBy([&] { readerCopy.ReadEvents(); }), 0x2005000Cu);
        CTestReader readerAssigned;
        readerAssigned.Open("Application", {"vxweb"});
        readerAssigned = reader;
        EXPECT_EQ(readerAssigned.isOpened(), 0);
        EXPECT_EQ(readerAssigned.Close(), 1u);
        EXPECT_EQ(readerAssigned.Open("Application", {Source}), 1u);
    }
    writer.Report(10005, 4, "after the copies");
    EXPECT_NE(Receive().find("after the copies"), std::string::npos);
    const std::vector<CSystemEvent_Win> events = reader.ReadEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].m_Args[0], "after the copies");
}

TEST(SystemEvent, StrPrintsTheRecordOnOneLine) {
    CSystemEvent_Win event;
    event.m_RecordNumber = 12;
    event.m_TimeGenerated = 1700000000;
    event.m_EventID = 4135;
    event.m_EventType = 4;
    event.m_Args = {"ld1"};
    event.m_Message = "LD ld1";
    EXPECT_EQ(event.str(),
              "Event: record number (12) eventID (4135) eventType (4) args: ld1 message: 'LD ld1'");
    event.m_Args = {"a", "b"};
    EXPECT_EQ(event.str(),
              "Event: record number (12) eventID (4135) eventType (4) args: a b message: 'LD ld1'");
    EXPECT_EQ(CSystemEvent_Win().str(),
              "Event: record number (0) eventID (0) eventType (0) args: message: ''");
}
