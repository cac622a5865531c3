// The core's three loggers: the level filter and the placeholders they share; the system event log
// through a datagram socket the test binds; the event log file with its text log, trimming,
// rotation, repair and clearing, and a writer killed again and again in the middle of a pass; the
// mail of each poll interval through a loopback SMTP peer; and the whole way from events raised
// by the test plugin to all three.
#include "BlockedTask.h"
#include "CoreTestSupport.h"
#include "FullDisk.h"
#include "TempFolder.h"

#include "MPX.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "RaidDataModels.h"
#include "Scb.h"
#include "SmtpTestPeer.h"
#include "Storage.h"

#include "Linux/TlxxEventLogSettings_Linux.h"
#include "MpxSnapshot.h"
#include "TlxCrypt.h"
#include "TlxFiles.h"
#include "TlxXml.h"
#include "TlxxKeptRecord.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <set>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;
using TLX::Threading::CSyncGuard;

// "Corvane started", "Adapter %1: BBU failed", "Adapter %1: Logical drive %2 degraded"
constexpr std::int32_t EVT_STARTED = PI::EVT_CORVANE_STARTED;
constexpr std::int32_t EVT_BATTERY_FAILED = PI::EVT_BATTERY_FAILED;
constexpr std::int32_t EVT_LD_DEGRADED = PI::EVT_LOGICALDRIVE_DEGRADED;

PI::CEvent Event(std::int32_t number, std::int32_t severity, std::uint64_t timeStamp,
                 const std::string& adapter = "0") {
    PI::CEvent event;
    event.SetMessage(number);
    event.SetSeverity(severity);
    event.SetTimeStamp(timeStamp);
    event.SetSource("raidhost");
    event.SetPlaceHolder1(adapter);
    event.SetPlaceHolder2("7");
    return event;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The length of the XML log's closing line.
std::size_t CloseTagLength() {
    return std::string("</EventLog>\n").size();
}

// A folder of the test's own for the logs, with the core's settings pointing there.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitCore(""), 1u);
        MPX::ForgetPendingFileEvents();
        m_Temp.emplace("vxlogs");
        m_Folder = m_Temp->Path().string();
        CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        gEcb.m_LogFilePath = Log().string();
        gEcb.m_FileLogging = MPX::VALUE_ENABLED;
        gEcb.m_TextFileLogging = MPX::VALUE_DISABLED;
        gEcb.m_FileLogLevel = MPX::LEVEL_INFORMATION;
        gEcb.m_LogMethod = MPX::LOG_ROTATION;
        gEcb.m_FileRotate = 3;
        gEcb.m_FileSize = 2;
    }
    void TearDown() override {
        MPX::ForgetPendingFileEvents();
        m_Temp.reset();
    }

    fs::path Log() const { return m_Folder / "RAIDLog.xml"; }

    template <class F>
    void Settings(F change) {
        CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        change(gEcb);
    }

    // The event as a plugin's event reaches the loggers: through the distribution.
    static void Distribute(const PI::CEvent& event) {
        {
            CSyncGuard sg;
            gEcb.m_EventsLock.Enter(sg);
            MPX::IMPX_IMPL::PushEvent(event);
        }
        MPX::CDLL_Scb_MPX::LogEvents();
    }

    void QueueFileEvents(const std::vector<PI::CEvent>& events) {
        CSyncGuard sg;
        gEcb.m_FileEventsLock.Enter(sg);
        gEcb.m_FileEvents.insert(gEcb.m_FileEvents.end(), events.begin(), events.end());
    }

    // One pass of the file logger with the current settings.
    void FilePass(const std::vector<PI::CEvent>& events) {
        QueueFileEvents(events);
        MPX::WriteFileEvents(MPX::ReadFileLogSettings());
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Folder;
};

// ---- shared ----

// The loggers' wake-ups are made at their first use, which the core's distribution and the
// loggers' waits reach on their own threads at the same moment: each is made once, so that what
// the distribution sets is what a logger waits on. Two made at once leak one and lose the wake-up
// of the logger that waits on the other; ThreadSanitizer sees it in every run where this is the
// process's first use, the leak check where the threads meet in the making.
TEST(LoggerWakeUps, ThreadsThatFirstUseThemAtOnceShareThem) {
    constexpr int THREADS = 16;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < THREADS)
                std::this_thread::yield();
            MPX::LoggerEventsQueued();
        });
    for (std::thread& thread : threads)
        thread.join();
}

struct LevelCase {
    std::int32_t severity;
    std::int32_t level;
    bool passes;
};

class LevelFilter : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelFilter, LetsThroughWhatTheLevelAsksFor) {
    EXPECT_EQ(MPX::PassesLevel(GetParam().severity, GetParam().level), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Severities, LevelFilter,
    ::testing::Values(LevelCase{4, MPX::LEVEL_ERROR, true}, LevelCase{4, MPX::LEVEL_DEBUG, true},
                      LevelCase{3, MPX::LEVEL_ERROR, false}, LevelCase{3, MPX::LEVEL_WARNING, true},
                      LevelCase{2, MPX::LEVEL_WARNING, false},
                      LevelCase{2, MPX::LEVEL_INFORMATION, true},
                      LevelCase{1, MPX::LEVEL_INFORMATION, false},
                      LevelCase{0, MPX::LEVEL_DEBUG, true}, LevelCase{7, MPX::LEVEL_DEBUG, true}));

TEST(Placeholders, FillTheCatalogueTextOfTheEvent) {
    EXPECT_EQ(MPX::EventDescription(Event(EVT_LD_DEGRADED, 3, 1, "2")),
              "Adapter 2: Logical drive 7 degraded");
}

// ---- system event log ----

class SystemLogTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        const std::string socketPath = (m_Folder / "log").string();
        m_Daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_Daemon, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(m_Daemon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        TLXX::Platform::SetSyslogSocketPath(socketPath);
        TLXX::Platform::SetEventStorePath((m_Folder / "events.evt").string());
        Settings([](MPX::CDLL_Ecb_MPX& e) {
            e.m_SystemLogging = MPX::VALUE_ENABLED;
            e.m_SystemLogLevel = MPX::LEVEL_WARNING;
        });
    }
    void TearDown() override {
        ::close(m_Daemon);
        TLXX::Platform::SetSyslogSocketPath((Root() / "syslog").string());
        TLXX::Platform::SetEventStorePath((Root() / "bin" / "vxsystemlog.evt").string());
        LoggerTest::TearDown();
    }

    void Queue(const std::vector<PI::CEvent>& events) {
        CSyncGuard sg;
        gEcb.m_SystemEventsLock.Enter(sg);
        gEcb.m_SystemEvents.insert(gEcb.m_SystemEvents.end(), events.begin(), events.end());
    }

    // The datagrams received so far.
    std::vector<std::string> Received() {
        std::vector<std::string> datagrams;
        pollfd ready{m_Daemon, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            char datagram[4096];
            const ssize_t n = ::recv(m_Daemon, datagram, sizeof datagram, 0);
            if (n <= 0) {
                break;
            }
            datagrams.emplace_back(datagram, static_cast<std::size_t>(n));
        }
        return datagrams;
    }

    int m_Daemon = -1;
};

// The time-outs of the system and file loggers' waits, in their order, as the wait seam sees them.
struct CLoggerWaits {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<unsigned> m_System, m_File, m_Mail;

    // Empty, for a test's loggers.
    static CLoggerWaits& Get() {
        static CLoggerWaits waits;
        std::lock_guard<std::mutex> lock(waits.m_Lock);
        waits.m_System.clear();
        waits.m_File.clear();
        waits.m_Mail.clear();
        return waits;
    }
    std::vector<unsigned>& Of(MPX::LoggerQueue queue) {
        return queue == MPX::LoggerQueue::SYSTEM ? m_System
               : queue == MPX::LoggerQueue::FILE ? m_File
                                                 : m_Mail;
    }
    // The seam: the waits with a queue, each under its logger's.
    static void Record(MPX::LoggerQueue queue, unsigned ms) {
        static CLoggerWaits& waits = Get();
        if (queue == MPX::LoggerQueue::NONE) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(waits.m_Lock);
            waits.Of(queue).push_back(ms);
        }
        waits.m_Changed.notify_all();
    }
    // The time-out of the logger's wait number n (from 1), once it has begun it; none when it does
    // not come (the bound only ends a test whose wait is missing).
    std::optional<unsigned> Nth(MPX::LoggerQueue queue, std::size_t n) {
        std::unique_lock<std::mutex> lock(m_Lock);
        std::vector<unsigned>& seen = Of(queue);
        if (!m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= n; }))
            return std::nullopt;
        return seen[n - 1];
    }
};

TEST_F(SystemLogTest, IdleSystemAndFileLoggersSleepUntilEventsAreQueuedForThem) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_PollInterval = 2; });
    CLoggerWaits& waits = CLoggerWaits::Get();
    MPX::SetLoggerWaitSeam(&CLoggerWaits::Record);
    MPX::StartLoggers();
    const MPX::LoggerQueue queues[] = {MPX::LoggerQueue::SYSTEM, MPX::LoggerQueue::FILE};
    for (const MPX::LoggerQueue queue : queues) {
        // The first pass runs at once; after it, with nothing to write, the logger sleeps.
        EXPECT_EQ(waits.Nth(queue, 1), 0u);
        EXPECT_EQ(waits.Nth(queue, 2), TLX::WAIT_FOREVER);
    }
    // An event wakes both: each writes it and sleeps again.
    Distribute(Event(EVT_BATTERY_FAILED, 4, 100, "1"));
    for (const MPX::LoggerQueue queue : queues) {
        EXPECT_EQ(waits.Nth(queue, 3), TLX::WAIT_FOREVER);
    }
    std::string syslog;
    for (const std::string& datagram : Received())
        syslog += datagram;
    EXPECT_NE(syslog.find("Adapter 1: BBU failed"), std::string::npos) << syslog;
    EXPECT_NE(ReadText(Log()).find("EventID=\"" + std::to_string(EVT_BATTERY_FAILED) + "\""),
              std::string::npos);
    MPX::WaitForLoggers();
    MPX::SetLoggerWaitSeam(nullptr);
}

TEST(LoggerWait, OnlyEventsLeftToWriteBoundTheWaitByThePollIntervalUpToASecond) {
    EXPECT_EQ(MPX::LogPassWaitMs(false, 2), TLX::WAIT_FOREVER);
    EXPECT_EQ(MPX::LogPassWaitMs(false, 0), TLX::WAIT_FOREVER);
    EXPECT_EQ(MPX::LogPassWaitMs(true, 2), MPX::LOG_PASS_MAX_MS);
    EXPECT_EQ(MPX::LogPassWaitMs(true, 0), 0u);
}

TEST_F(SystemLogTest, WritesTheEventsThatPassItsLevelOldestFirst) {
    PI::CEvent remote = Event(EVT_LD_DEGRADED, 3, 300, "4");
    remote.SetHostName("esx1");
    Queue({Event(EVT_BATTERY_FAILED, 4, 200, "1"), Event(EVT_STARTED, 2, 100), remote});
    MPX::SystemLogPass();
    const std::vector<std::string> datagrams = Received();
    ASSERT_EQ(datagrams.size(), 2u);
    // The syslog tag is the source with its blank made an underscore.
    EXPECT_NE(datagrams[0].find(" Velmaris_RAID["), std::string::npos) << datagrams[0];
    EXPECT_NE(datagrams[0].find("[0x2000271D] Adapter 1: BBU failed"), std::string::npos)
        << datagrams[0];
    // An event of another host names it before the text.
    EXPECT_NE(datagrams[1].find("[0x2000275E] esx1: Adapter 4: Logical drive 7 degraded"),
              std::string::npos)
        << datagrams[1];
    EXPECT_TRUE(gEcb.m_SystemEvents.empty());
}

TEST_F(SystemLogTest, AnEventReachesTheFileAndTheSystemLogWithinASecondWhateverThePollInterval) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_PollInterval = 60; });
    MPX::StartLoggers();
    // Each event waits for the loggers' next pass; a pass a poll interval away would be a minute.
    auto logged = [&](std::int32_t number, const std::string& text) {
        Distribute(Event(number, 4, 100, "1"));
        std::string syslog;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& datagram : Received())
                syslog += datagram;
            if (syslog.find(text) != std::string::npos &&
                ReadText(Log()).find("EventID=\"" + std::to_string(number) + "\"") !=
                    std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    EXPECT_TRUE(logged(EVT_BATTERY_FAILED, "Adapter 1: BBU failed"));
    EXPECT_TRUE(logged(EVT_LD_DEGRADED, "Adapter 1: Logical drive"));
    MPX::WaitForLoggers();
}

// A start of a large machine raises an event per drive at once; a syslog daemon slower than the
// logger still gets every one of them.
TEST_F(SystemLogTest, ABurstLargerThanTheDaemonsQueueReachesItWhole) {
    constexpr std::size_t Count = 8192;
    std::vector<PI::CEvent> burst;
    for (std::size_t i = 0; i < Count; ++i) {
        burst.push_back(Event(EVT_BATTERY_FAILED, 4, 100 + i, std::to_string(i)));
    }
    Queue(burst);
    std::atomic<pid_t> task{0};
    std::atomic<bool> done{false};
    std::thread logger([&] {
        task = static_cast<pid_t>(::gettid());
        MPX::SystemLogPass();
        done = true;
    });
    // The daemon reads nothing until the logger waits on its full queue.
    while (!done && !(task != 0 && VxTest::WaitsInSystemCall(task, SYS_sendto))) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(done) << "the logger wrote the burst without waiting for the daemon";
    std::size_t received = 0;
    pollfd ready{m_Daemon, POLLIN, 0};
    while (received < Count && ::poll(&ready, 1, 10000) == 1) {
        char datagram[4096];
        const ssize_t n = ::recv(m_Daemon, datagram, sizeof datagram, 0);
        ASSERT_GT(n, 0);
        const std::string text(datagram, static_cast<std::size_t>(n));
        ASSERT_NE(text.find("Adapter " + std::to_string(received) + ": BBU failed"),
                  std::string::npos)
            << received << ": " << text;
        ++received;
    }
    logger.join();
    EXPECT_EQ(received, Count);
    EXPECT_TRUE(Received().empty());
}

// The daemon reads nothing while a burst larger than its queue comes, so it does not take its last
// entries; no event follows. The logger keeps them and comes back after its poll interval until
// the daemon takes them: every entry arrives once, in order, and nothing is told lost.
TEST_F(SystemLogTest, TheEndOfABurstTheDaemonDidNotTakeReachesItThoughNoFurtherEventComes) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_PollInterval = 1; });
    CLoggerWaits& waits = CLoggerWaits::Get();
    MPX::SetLoggerWaitSeam(&CLoggerWaits::Record);
    MPX::StartLoggers();
    ASSERT_EQ(waits.Nth(MPX::LoggerQueue::SYSTEM, 2), TLX::WAIT_FOREVER);
    constexpr std::size_t Count = 5000;
    std::vector<PI::CEvent> burst;
    for (std::size_t i = 0; i < Count; ++i) {
        burst.push_back(Event(EVT_BATTERY_FAILED, 4, 100 + i, std::to_string(i)));
    }
    Queue(burst);
    MPX::LoggerEventsQueued();
    // After the burst's pass the logger does not sleep until the next event.
    const std::optional<unsigned> afterBurst = waits.Nth(MPX::LoggerQueue::SYSTEM, 3);
    ASSERT_TRUE(afterBurst.has_value());
    EXPECT_NE(*afterBurst, TLX::WAIT_FOREVER);
    std::size_t received = 0, notices = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         received < Count && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        for (const std::string& datagram : Received()) {
            if (datagram.find("earlier entries did not reach syslog") != std::string::npos) {
                ++notices;
                continue;
            }
            ASSERT_NE(datagram.find("Adapter " + std::to_string(received) + ": BBU failed"),
                      std::string::npos)
                << received << ": " << datagram;
            ++received;
        }
    }
    EXPECT_EQ(received, Count);
    EXPECT_EQ(notices, 0u);
    // All taken, the logger sleeps until events come again, and sends nothing twice.
    for (std::size_t n = 4;; ++n) {
        const std::optional<unsigned> wait = waits.Nth(MPX::LoggerQueue::SYSTEM, n);
        ASSERT_TRUE(wait.has_value());
        if (*wait == TLX::WAIT_FOREVER)
            break;
    }
    Distribute(Event(EVT_BATTERY_FAILED, 4, 100000, "after"));
    std::vector<std::string> after;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         after.empty() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        after = Received();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("Adapter after: BBU failed"), std::string::npos) << after[0];
    MPX::WaitForLoggers();
    MPX::SetLoggerWaitSeam(nullptr);
    EXPECT_TRUE(Received().empty());
}

// The daemon is gone (its socket removed) while more entries come than wait for it: once it is
// back it gets the newest that waited, in order, after a warning with the number of those given
// up; the store holds every one.
TEST_F(SystemLogTest, EntriesPastWhatWaitsForADaemonAwayAreToldByTheirNumberWhenItIsBack) {
    const std::string socketPath = (m_Folder / "log").string();
    ::close(m_Daemon);
    fs::remove(socketPath);
    constexpr std::size_t Raised = 10050, Waiting = 10000;
    std::vector<PI::CEvent> burst;
    for (std::size_t i = 0; i < Raised; ++i) {
        PI::CEvent event = Event(EVT_BATTERY_FAILED, 4, 100 + i, std::to_string(i));
        event.SetRecordID(1000 + i);
        burst.push_back(event);
    }
    Queue(burst);
    MPX::SystemLogPass();
    m_Daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_Daemon, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(m_Daemon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The daemon reads as a daemon does, while the logger's passes come.
    std::mutex lock;
    std::vector<std::string> datagrams;
    std::atomic<bool> passes{true};
    std::thread daemon([&] {
        while (passes) {
            pollfd ready{m_Daemon, POLLIN, 0};
            if (::poll(&ready, 1, 20) != 1)
                continue;
            char datagram[4096];
            const ssize_t n = ::recv(m_Daemon, datagram, sizeof datagram, 0);
            const std::lock_guard<std::mutex> guard(lock);
            if (n > 0)
                datagrams.emplace_back(datagram, static_cast<std::size_t>(n));
        }
    });
    const auto got = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        return datagrams.size();
    };
    for (int pass = 0; pass < 100 && got() < Waiting + 1; ++pass)
        MPX::SystemLogPass();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         got() < Waiting + 1 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    passes = false;
    daemon.join();
    ASSERT_EQ(datagrams.size(), Waiting + 1);
    std::size_t next = Raised - Waiting;
    for (const std::string& datagram : datagrams) {
        if (datagram.find("earlier entries did not reach syslog") != std::string::npos) {
            EXPECT_NE(datagram.find("] " + std::to_string(Raised - Waiting) + " earlier entries"),
                      std::string::npos)
                << datagram;
            continue;
        }
        ASSERT_NE(datagram.find("Adapter " + std::to_string(next) + ": BBU failed"),
                  std::string::npos)
            << next << ": " << datagram;
        ++next;
    }
    EXPECT_EQ(next, Raised);
    // The store took each of them once, at once.
    EXPECT_EQ(Count(ReadText(m_Folder / "events.evt"), ": BBU failed"), Raised);
}

TEST_F(SystemLogTest, SwitchedOffDropsTheQueuedEvents) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_SystemLogging = MPX::VALUE_DISABLED; });
    Queue({Event(EVT_BATTERY_FAILED, 4, 200)});
    MPX::SystemLogPass();
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(gEcb.m_SystemEvents.empty());
}

TEST_F(SystemLogTest, AnEventTheCatalogueDoesNotKnowIsWrittenWithItsUnknownText) {
    Queue({Event(19999, 4, 1)});
    MPX::SystemLogPass();
    const std::vector<std::string> datagrams = Received();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_NE(datagrams[0].find("There is no information available!"), std::string::npos)
        << datagrams[0];
}

// ---- event log file ----

TEST_F(LoggerTest, AFreshLogHoldsOneEventPerLineBetweenItsTags) {
    PI::CEvent event = Event(EVT_LD_DEGRADED, 3, 1700000000000ULL, "1");
    event.SetDetails("a <detail> & \"more\"\non two lines");
    event.SetSequenceNumber(42);
    FilePass({event, Event(EVT_STARTED, 2, 1600000000000ULL)});
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "<EventLog>");
    EXPECT_EQ(lines[3], "</EventLog>");
    EXPECT_EQ(ReadText(Log()).back(), '\n');
    // Oldest first.
    EXPECT_NE(lines[1].find("EventID=\"10921\""), std::string::npos) << lines[1];
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string(lines[2].c_str()));
    const TLX::XML::xml_node node = document.child("Event");
    std::vector<std::string> names;
    for (const TLX::XML::xml_attribute& attribute : node.attributes()) {
        names.push_back(attribute.name());
    }
    const std::vector<std::string> expected = {"EventID",      "Source",
                                               "Timestamp",    "Date",
                                               "Time",         "Severity",
                                               "Description",  "InternalUse1",
                                               "InternalUse2", "InternalUse3",
                                               "InternalUse4", "InternalUse5",
                                               "InternalUse6", "InternalSequenceNumber",
                                               "Details"};
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(node.attribute("Severity").value(), "WARNING");
    EXPECT_STREQ(node.attribute("Description").value(), "Adapter 1: Logical drive 7 degraded");
    EXPECT_STREQ(node.attribute("Timestamp").value(), "1700000000000");
    EXPECT_STREQ(node.attribute("Details").value(), "a <detail> & \"more\"\non two lines");
    struct stat info;
    ASSERT_EQ(::stat(Log().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(MPX::PendingFileEvents(), 0u);
}

TEST_F(LoggerTest, AnotherPassAddsItsLinesBeforeTheClosingTag) {
    FilePass({Event(EVT_STARTED, 2, 1)});
    FilePass({Event(EVT_BATTERY_FAILED, 4, 2)});
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("EventID=\"10013\""), std::string::npos);
    EXPECT_EQ(lines[3], "</EventLog>");
    EXPECT_FALSE(fs::exists(Log().string() + ".tmp"));
}

TEST_F(LoggerTest, TheTextLogTakesOnlyWhatPassesItsLevel) {
    Settings([](MPX::CDLL_Ecb_MPX& e) {
        e.m_TextFileLogging = MPX::VALUE_ENABLED;
        e.m_FileLogLevel = MPX::LEVEL_ERROR;
    });
    FilePass({Event(EVT_STARTED, 2, 1), Event(EVT_BATTERY_FAILED, 4, 1700000000000ULL, "3")});
    EXPECT_EQ(Count(ReadText(Log()), "<Event "), 2u);
    const std::vector<std::string> text = LinesOf(ReadText(m_Folder / "RAIDLog.txt"));
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0], MPX::TEXT_LOG_HEADER);
    EXPECT_EQ(text[1].substr(0, 11), "    +10013 ");
    EXPECT_EQ(text[1].substr(11, 41), " raidhost" + std::string(31, ' ') + " ");
    EXPECT_NE(text[1].find(" ERROR      Adapter 3: BBU failed"), std::string::npos) << text[1];
}

TEST_F(LoggerTest, TextLoggingSwitchedOnLaterTakesOnlyTheEventsFromThenOn) {
    FilePass({Event(EVT_BATTERY_FAILED, 4, 1)});
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog.txt"));
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_TextFileLogging = MPX::VALUE_ENABLED; });
    FilePass({Event(EVT_LD_DEGRADED, 4, 2)});
    const std::string text = ReadText(m_Folder / "RAIDLog.txt");
    EXPECT_EQ(Count(text, "\n"), 2u);
    EXPECT_EQ(Count(text, "10013"), 0u);
}

// A log of more than size MiB in whole lines, ended by its closing tag.
void WriteBigLog(const fs::path& path, std::uint64_t bytes, std::uint64_t& lines) {
    std::string text = "<EventLog>\n";
    const std::string line =
        "<Event EventID=\"10921\" Description=\"" + std::string(180, 'x') + "\" />\n";
    lines = 1;
    while (text.size() < bytes) {
        text += line;
        ++lines;
    }
    text += "</EventLog>\n";
    ++lines;
    WriteText(path, text);
}

ino_t InodeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
}

// A pass writes its own lines only: the log stays the same file, the bytes before its closing line
// untouched, however large it is.
TEST_F(LoggerTest, APassAppendsToTheLogsInPlace) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_TextFileLogging = MPX::VALUE_ENABLED; });
    std::uint64_t lines = 0;
    WriteBigLog(Log(), 1048576, lines);
    FilePass({Event(EVT_STARTED, 2, 1)});
    const std::string xmlBefore = ReadText(Log());
    const std::string textBefore = ReadText(m_Folder / "RAIDLog.txt");
    const ino_t xmlInode = InodeOf(Log());
    const ino_t textInode = InodeOf(m_Folder / "RAIDLog.txt");
    const PI::CEvent event = Event(EVT_BATTERY_FAILED, 4, 2);
    FilePass({event});
    const std::string xml = ReadText(Log());
    const std::size_t kept = xmlBefore.size() - CloseTagLength();
    EXPECT_EQ(xml.compare(0, kept, xmlBefore, 0, kept), 0);
    EXPECT_EQ(xml.substr(kept), MPX::FormatXmlEvent(event) + "\n</EventLog>\n");
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog.txt"), textBefore + MPX::FormatTextEvent(event) + "\n");
    EXPECT_EQ(InodeOf(Log()), xmlInode);
    EXPECT_EQ(InodeOf(m_Folder / "RAIDLog.txt"), textInode);
    for (const fs::path& log : {Log(), m_Folder / "RAIDLog.txt"}) {
        EXPECT_FALSE(fs::exists(TLX::Files::RedoPath(log.string())));
        EXPECT_FALSE(fs::exists(log.string() + ".tmp"));
    }
}

// An event's id is written with its entry, after the attributes that every reader knows, and the
// reader of the stored events gives it back; an entry without one reads as an event without an id.
TEST_F(LoggerTest, AnEventsIdIsTheLastAttributeOfItsEntryAndComesBackWithIt) {
    PI::CEvent event = Event(EVT_BATTERY_FAILED, 4, 2, "1");
    event.SetDetails("details");
    event.SetRecordID(4294967301ULL);
    FilePass({Event(EVT_STARTED, 2, 1), event});
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].find("InternalRecordID"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Details=\"details\" InternalRecordID=\"4294967301\""),
              std::string::npos)
        << lines[2];
    MPX::IMPX_IMPL client;
    PI::COperation stored;
    ASSERT_EQ(client.GetStoredEvents(stored), PI::ERR_SUCCESS);
    ASSERT_EQ(stored.GetEvents().size(), 2u);
    EXPECT_EQ(stored.GetEvents()[0].GetRecordID(), 0u);
    EXPECT_EQ(stored.GetEvents()[1].GetRecordID(), 4294967301ULL);
    EXPECT_EQ(stored.GetEvents()[1].GetPlaceHolder1(), "1");
}

// An append a kill cut short (its redo file left, the log cut in the middle of its new lines) is
// made by the reader of the stored events and by the next pass before their own work.
TEST_F(LoggerTest, AnAppendCutShortIsMadeBeforeTheLogIsReadOrWritten) {
    FilePass({Event(EVT_STARTED, 2, 1)});
    const std::string whole = ReadText(Log());
    const std::size_t offset = whole.size() - CloseTagLength();
    const std::string tail =
        MPX::FormatXmlEvent(Event(EVT_BATTERY_FAILED, 4, 2)) + "\n</EventLog>\n";
    const std::string redo =
        "redo " + std::to_string(offset) + " " + std::to_string(tail.size()) + "\n" + tail;
    const auto cut = [&] {
        WriteText(Log(), whole.substr(0, offset) + tail.substr(0, tail.size() / 2));
        WriteText(TLX::Files::RedoPath(Log().string()), redo);
    };
    cut();
    MPX::IMPX_IMPL client;
    PI::COperation stored;
    ASSERT_EQ(client.GetStoredEvents(stored), PI::ERR_SUCCESS);
    ASSERT_EQ(stored.GetEvents().size(), 2u);
    EXPECT_EQ(stored.GetEvents()[1].GetMessageA(), EVT_BATTERY_FAILED);
    EXPECT_EQ(ReadText(Log()), whole.substr(0, offset) + tail);
    cut();
    FilePass({Event(EVT_LD_DEGRADED, 3, 3)});
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[2].find("EventID=\"10013\""), std::string::npos);
    EXPECT_EQ(lines[4], "</EventLog>");
    EXPECT_FALSE(fs::exists(TLX::Files::RedoPath(Log().string())));
    EXPECT_FALSE(fs::exists(m_Folder / "brokenLog"));
}

TEST_F(LoggerTest, RoundRobinDropsTheOldestTenthOfALogPastItsLimit) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_LogMethod = MPX::LOG_ROUND_ROBIN; });
    std::uint64_t lines = 0;
    WriteBigLog(Log(), 2 * 1048576 + 100000, lines);
    const ino_t inode = InodeOf(Log());
    FilePass({Event(EVT_BATTERY_FAILED, 4, 1)});
    // Trimming writes the log anew.
    EXPECT_NE(InodeOf(Log()), inode);
    const std::vector<std::string> kept = LinesOf(ReadText(Log()));
    // One line more (the event), then the first tenth gone (the old header among it) and a new
    // header written.
    EXPECT_EQ(kept.size(), lines + 1 - (lines + 1) / 10 + 1);
    EXPECT_EQ(kept.front(), "<EventLog>");
    EXPECT_EQ(kept.back(), "</EventLog>");
    EXPECT_NE(kept[kept.size() - 2].find("EventID=\"10013\""), std::string::npos);
}

TEST_F(LoggerTest, RotationPastTheLimitShiftsTheNumberedFiles) {
    std::uint64_t lines = 0;
    WriteBigLog(Log(), 2 * 1048576 + 100000, lines);
    for (int n = 1; n <= 3; ++n) {
        WriteText(m_Folder / ("RAIDLog" + std::to_string(n) + ".xml"), std::to_string(n));
    }
    const ino_t inode = InodeOf(Log());
    FilePass({Event(EVT_BATTERY_FAILED, 4, 1)});
    EXPECT_FALSE(fs::exists(Log()));
    // The log itself became number 1, and the next pass begins a new file.
    EXPECT_EQ(InodeOf(m_Folder / "RAIDLog1.xml"), inode);
    FilePass({Event(EVT_LD_DEGRADED, 3, 2)});
    EXPECT_NE(InodeOf(Log()), inode);
    EXPECT_EQ(LinesOf(ReadText(Log())).size(), 3u);
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog3.xml"), "2");
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog2.xml"), "1");
    EXPECT_NE(ReadText(m_Folder / "RAIDLog1.xml").find("EventID=\"10013\""), std::string::npos);
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog4.xml"));
}

// The log is one queue across its files: a receiver whose position lies in the file a rotation
// made number 1 (or in an older one) takes what comes after it from there, also while the new log
// is not begun yet, and from the log after it once it is.
TEST_F(LoggerTest, EventsAfterAPositionAreReadAcrossEveryRotationSince) {
    const auto ids = [](const std::vector<PI::CEvent>& events) {
        std::vector<std::uint64_t> read;
        for (const PI::CEvent& event : events)
            read.push_back(event.GetRecordID());
        return read;
    };
    const auto pass = [&](std::uint64_t from, std::uint64_t to) {
        std::vector<PI::CEvent> events;
        for (std::uint64_t id = from; id <= to; ++id) {
            events.push_back(Event(EVT_BATTERY_FAILED, 4, id));
            events.back().SetRecordID(id);
        }
        FilePass(events);
    };
    pass(1, 5);
    MPX::RotateFileLog(MPX::ReadFileLogSettings());
    ASSERT_FALSE(fs::exists(Log()));
    EXPECT_EQ(ids(MPX::KeptEventsAfter(2)), (std::vector<std::uint64_t>{3, 4, 5}));
    pass(6, 7);
    MPX::RotateFileLog(MPX::ReadFileLogSettings());
    pass(8, 8);
    EXPECT_EQ(ids(MPX::KeptEventsAfter(2)), (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ids(MPX::KeptEventsAfter(7)), (std::vector<std::uint64_t>{8}));
    EXPECT_TRUE(MPX::KeptEventsAfter(8).empty());
    // The last ones of the queue, as a client's list of the stored events reads them.
    CSyncGuard sg;
    gEcb.m_FileEventsLock.Enter(sg);
    EXPECT_EQ(ids(MPX::ReadKeptEvents(Log().string(), 4)),
              (std::vector<std::uint64_t>{5, 6, 7, 8}));
}

// A rotation past the count keeps a numbered file whose events a receiver's kept position has not
// reached, above the count where the readers find it, and lets it go once every position has
// passed it; ten files above the count it goes all the same, and the receiver is told.
TEST_F(LoggerTest, ARotationHoldsTheFileWhoseEventsAReceiverHasNotTaken) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_FileRotate = 1; });
    TLXX::CKeptRecord position(MPX::SnapshotPath("snmpTrapPosition.txt"));
    ASSERT_TRUE(position.Write("1\n"));
    std::uint64_t id = 0;
    const auto rotated = [&] {
        PI::CEvent event = Event(EVT_BATTERY_FAILED, 4, ++id);
        event.SetRecordID(id);
        FilePass({event});
        MPX::RotateFileLog(MPX::ReadFileLogSettings());
    };
    for (int n = 0; n < 3; ++n)
        rotated();
    // Events 2 and 3 wait for the traps, the file of 2 past the count; 1 is theirs already.
    EXPECT_NE(ReadText(m_Folder / "RAIDLog1.xml").find("InternalRecordID=\"3\""),
              std::string::npos);
    EXPECT_NE(ReadText(m_Folder / "RAIDLog2.xml").find("InternalRecordID=\"2\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog3.xml"));
    EXPECT_EQ(MPX::KeptEventsAfter(1).size(), 2u);
    // Taken: the next rotation lets the files past the count go.
    ASSERT_TRUE(position.Write("3\n"));
    rotated();
    EXPECT_TRUE(fs::exists(m_Folder / "RAIDLog1.xml"));
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog2.xml"));
    // Held at most ten files past the count: the oldest goes, told with its events.
    ASSERT_TRUE(position.Write("3\n"));
    for (int n = 0; n < 12; ++n)
        rotated();
    EXPECT_TRUE(fs::exists(m_Folder / "RAIDLog11.xml"));
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog12.xml"));
    EXPECT_NE(ReadText(m_Folder / "RAIDLog11.xml").find("InternalRecordID=\"6\""),
              std::string::npos);
    fs::remove(position.File());
    fs::remove(position.CopyFile());
}

TEST_F(LoggerTest, RotationSkipsNumbersThatAreMissing) {
    WriteText(Log(), "log");
    WriteText(m_Folder / "RAIDLog2.xml", "2");
    EXPECT_TRUE(MPX::LogRotation(Log().string(), 3));
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog1.xml"), "log");
    EXPECT_FALSE(fs::exists(m_Folder / "RAIDLog2.xml"));
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog3.xml"), "2");
    // A count below 1 still keeps the log as number 1.
    WriteText(Log(), "next");
    EXPECT_TRUE(MPX::LogRotation(Log().string(), 0));
    EXPECT_EQ(ReadText(m_Folder / "RAIDLog1.xml"), "next");
}

TEST_F(LoggerTest, ALogCutOffBeforeItsClosingTagIsMovedAsideAndBegunAfresh) {
    fs::create_directories(m_Folder / "brokenLog");
    WriteText(m_Folder / "brokenLog" / "RAIDLog.xml", "earlier");
    const std::string cut = "<EventLog>\n<Event EventID=\"10921\" />\n<Event EventI";
    WriteText(Log(), cut);
    FilePass({Event(EVT_BATTERY_FAILED, 4, 1)});
    EXPECT_EQ(ReadText(m_Folder / "brokenLog" / "RAIDLog.xml"), cut);
    EXPECT_EQ(ReadText(m_Folder / "brokenLog" / "RAIDLog1.xml"), "earlier");
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("EventID=\"10013\""), std::string::npos);
}

TEST_F(LoggerTest, ALogThatCannotBeWrittenKeepsItsEventsForALaterPass) {
    const struct {
        const char* name;
        std::function<std::function<void()>()> block; // blocks the writes, returns the unblocking
    } cases[] = {
        // A folder in place of the temporary file: the new log cannot be made.
        // Folders in place of the temporary files: neither a new log nor the record of an
        // append can be made.
        {"folder in the way",
         [this] {
             fs::create_directories(Log().string() + ".tmp");
             fs::create_directories(TLX::Files::RedoPath(Log().string()) + ".tmp");
             return [this] {
                 fs::remove(Log().string() + ".tmp");
                 fs::remove(TLX::Files::RedoPath(Log().string()) + ".tmp");
             };
         }},
        {"full disk",
         [] {
             auto full = std::make_shared<VxTest::CFullDisk>();
             return [full]() mutable { full.reset(); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Log());
        FilePass({Event(EVT_STARTED, 2, 1)});
        const std::string before = ReadText(Log());
        std::function<void()> unblock = c.block();
        FilePass({Event(EVT_BATTERY_FAILED, 4, 2)});
        FilePass({});
        unblock();
        EXPECT_EQ(ReadText(Log()), before);
        EXPECT_EQ(MPX::PendingFileEvents(), 1u);
        // The next pass once the writes work again.
        FilePass({});
        EXPECT_EQ(Count(ReadText(Log()), "EventID=\"10013\""), 1u);
        EXPECT_EQ(MPX::PendingFileEvents(), 0u);
    }
}

TEST_F(LoggerTest, FileLoggingSwitchedOffDropsTheEventsAndWritesNothing) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_FileLogging = MPX::VALUE_DISABLED; });
    FilePass({Event(EVT_STARTED, 2, 1)});
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_TRUE(gEcb.m_FileEvents.empty());
    EXPECT_EQ(MPX::PendingFileEvents(), 0u);
}

TEST_F(LoggerTest, ClearingRemovesTheXmlLogsAndQueuesLogCleared) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_TextFileLogging = MPX::VALUE_ENABLED; });
    FilePass({Event(EVT_STARTED, 2, 1)});
    for (int n = 1; n <= 10; ++n) {
        WriteText(m_Folder / ("RAIDLog" + std::to_string(n) + ".xml"), "old");
    }
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    Distribute(Event(EVT_BATTERY_FAILED, 4, 1));
    FilePass({});
    ASSERT_FALSE(storage->getAll<RaidDataModels::Event>().empty());
    EXPECT_EQ(MPX::ClearLog(), 0u);
    // The database keeps no row of the events cleared.
    EXPECT_TRUE(storage->getAll<RaidDataModels::Event>().empty());
    EXPECT_FALSE(fs::exists(Log()));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_FALSE(fs::exists(m_Folder / ("RAIDLog" + std::to_string(n) + ".xml")));
    }
    EXPECT_TRUE(fs::exists(m_Folder / "RAIDLog.txt"));
    ASSERT_EQ(gEcb.m_Events.size(), 1u);
    EXPECT_EQ(gEcb.m_Events[0].GetMessageA(), PI::EVT_LOG_CLEARED);
    EXPECT_EQ(gEcb.m_Events[0].GetID(), gEcb.m_MPXObject.GetID());
    EXPECT_EQ(gEcb.m_MPXEvent.Wait(0), 1u);
    // The next pass begins a new log with it, and LOG_CLEARED is then the database's one row.
    MPX::CDLL_Scb_MPX::LogEvents();
    MPX::WriteFileEvents(MPX::ReadFileLogSettings());
    const auto rows = storage->getAll<RaidDataModels::Event>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].eventId, "10986");
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("EventID=\"10986\""), std::string::npos);
}

// An event whose plugin left a placeholder without text reads the same in the log file as in the
// database (and so in REST): no insert mark stands in either, and no doubled blank.
TEST_F(LoggerTest, AnEventWithoutSomeOfItsPlaceholdersReadsTheSameInTheFileAndTheDatabase) {
    const struct {
        std::int32_t number;
        const char* first;
        const char* second;
        const char* text;
    } cases[] = {
        {PI::EVT_CTRL_PNPREMOVE, "Card (0)", "", "Adapter Card (0): Adapter removed"},
        {PI::EVT_CTRL_PNPADD, "Card (0)", " ", "Adapter Card (0): New adapter detected"},
        {PI::EVT_CTRL_PNPREMOVE, "", " ", "Adapter: Adapter removed"},
        {PI::EVT_BATTERY_FAILED, "", "", "Adapter: BBU failed"},
    };
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    // The rows of the tests before are no part of this one.
    storage->removeAll<RaidDataModels::Event>();
    std::vector<PI::CEvent> events;
    std::uint64_t time = 1;
    for (const auto& c : cases) {
        PI::CEvent event = Event(c.number, 4, time++, c.first);
        event.SetPlaceHolder2(c.second);
        events.push_back(event);
        Distribute(event);
    }
    FilePass({});
    const std::vector<std::string> lines = LinesOf(ReadText(Log()));
    ASSERT_EQ(lines.size(), std::size(cases) + 2);
    const auto rows = storage->getAll<RaidDataModels::Event>();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_NE(lines[i + 1].find(std::string("Description=\"") + cases[i].text + "\""),
                  std::string::npos)
            << lines[i + 1];
        EXPECT_EQ(rows[i].message, cases[i].text);
    }
}

// The events of the file become rows once: an event of this run that has its row already gets
// no second one, and two events of the same host, text and time (two adapters gone at once) are
// two rows.
TEST_F(LoggerTest, TheFilesEventsBecomeRowsOnceAndTwinsStayTwo) {
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    storage->removeAll<RaidDataModels::Event>();
    MPX::ForgetDatabaseState();
    // An event of this run reaches the file as it was queued, with its id; two entries of an
    // older file have none.
    PI::CEvent live;
    const PI::CEvent twin = Event(PI::EVT_CTRL_PNPREMOVE, 4, 6, "Card (0)");
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        MPX::IMPX_IMPL::PushEvent(Event(EVT_BATTERY_FAILED, 4, 5, "1"));
        live = gEcb.m_Events.back();
        gEcb.m_Events.clear();
    }
    ASSERT_NE(live.GetRecordID(), 0u);
    FilePass({live, twin, twin});
    MPX::IMPX* instance = nullptr;
    ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
    const MPX::CInstanceHolder client(instance);
    ASSERT_EQ(static_cast<MPX::IMPX_IMPL*>(instance)->PushXMLStoredEventsToDatabase(),
              PI::ERR_SUCCESS);
    std::vector<std::string> numbers;
    std::set<int> ids;
    for (const RaidDataModels::Event& row : storage->getAll<RaidDataModels::Event>()) {
        numbers.push_back(row.eventId);
        ids.insert(row.id);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{std::to_string(EVT_BATTERY_FAILED),
                                                 std::to_string(PI::EVT_CTRL_PNPREMOVE),
                                                 std::to_string(PI::EVT_CTRL_PNPREMOVE)}));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(static_cast<int>(live.GetRecordID())), 1u);
}

TEST_F(LoggerTest, TheDistributionWakesEachLoggerForWhatItQueued) {
    const MPX::LoggerQueue queues[] = {MPX::LoggerQueue::SYSTEM, MPX::LoggerQueue::FILE,
                                       MPX::LoggerQueue::MAIL};
    for (const MPX::LoggerQueue queue : queues) {
        // A wake left from before is taken; then nothing is queued and the interval ends the wait.
        MPX::WaitForPass(0, false, false, queue);
        EXPECT_EQ(MPX::WaitForPass(0, false, false, queue), MPX::LoggerWake::TIME_OUT);
    }
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        MPX::IMPX_IMPL::PushEvent(Event(EVT_BATTERY_FAILED, 4, 1));
    }
    MPX::CDLL_Scb_MPX::LogEvents();
    // Each logger's wait, however long its interval, ends for the event (the bound only ends a
    // test whose wake is missing).
    for (const MPX::LoggerQueue queue : queues) {
        EXPECT_EQ(MPX::WaitForPass(60000, false, false, queue), MPX::LoggerWake::QUEUED);
    }
    // A wait without a queue does not end for them: the mail logger's interval gathers its mail.
    EXPECT_EQ(MPX::WaitForPass(0, false), MPX::LoggerWake::TIME_OUT);
}

TEST_F(LoggerTest, RotateRequestRotatesOnlyWithTheRotationMethod) {
    FilePass({Event(EVT_STARTED, 2, 1)});
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_LogMethod = MPX::LOG_ROUND_ROBIN; });
    MPX::RotateFileLog(MPX::ReadFileLogSettings());
    EXPECT_TRUE(fs::exists(Log()));
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_LogMethod = MPX::LOG_ROTATION; });
    MPX::RotateFileLog(MPX::ReadFileLogSettings());
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_TRUE(fs::exists(m_Folder / "RAIDLog1.xml"));
}

// A writer killed at any moment of its passes leaves the old log or the new one, whole, and never
// one with fewer events than before.
TEST_F(LoggerTest, KillingTheWriterInTheMiddleOfAPassLeavesAWholeLog) {
    // A fast machine writes a few megabytes in the twenty rounds: the limit is set past them, or a
    // rotation would begin a new log with fewer events.
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_FileSize = 255; });
    std::uint64_t lines = 0;
    WriteBigLog(Log(), 1048576, lines);
    std::mt19937 random(20261218);
    std::size_t events = Count(ReadText(Log()), "<Event ");
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int pass = 0; pass < 500; ++pass) {
                std::vector<PI::CEvent> batch;
                for (int k = 0; k < 20; ++k) {
                    batch.push_back(Event(EVT_BATTERY_FAILED, 4, 1000 + k));
                }
                FilePass(batch);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 40));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // As every reader of the log does first: an append the kill cut short is made.
        ASSERT_TRUE(TLX::Files::FinishTailChange(Log().string())) << "round " << round;
        const std::string log = ReadText(Log());
        ASSERT_EQ(log.compare(0, 11, "<EventLog>\n"), 0) << "round " << round;
        ASSERT_GE(log.size(), 13u);
        ASSERT_EQ(log.compare(log.size() - 12, 12, "</EventLog>\n"), 0) << "round " << round;
        TLX::XML::xml_document document;
        ASSERT_TRUE(document.load_string(log.c_str())) << "round " << round;
        const std::size_t now = Count(log, "<Event ");
        EXPECT_GE(now, events) << "round " << round;
        EXPECT_EQ(now % 20, events % 20) << "round " << round;
        events = now;
    }
}

// ---- mail ----

class MailTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        ASSERT_TRUE(m_Peer.Running());
        const std::uint16_t port = m_Peer.Port();
        Settings([port](MPX::CDLL_Ecb_MPX& e) {
            e.m_MailLogging = MPX::VALUE_ENABLED;
            e.m_MailLogLevel = MPX::LEVEL_WARNING;
            e.m_MailLogSMTPServer = "127.0.0.1";
            e.m_MailLogSMTPPort = port;
            e.m_MailLogSMTPProtocol = "smtp";
            e.m_MailLogRecipient = "admin@example.com";
            e.m_MailLogSender = "raid@example.com";
            e.m_MailLogSenderDescription = "raidhost";
            e.m_MailLogUsername.clear();
            e.m_MailLogPassword.clear();
        });
    }

    void Queue(const std::vector<PI::CEvent>& events) {
        CSyncGuard sg;
        gEcb.m_MailEventsLock.Enter(sg);
        gEcb.m_MailEvents.insert(gEcb.m_MailEvents.end(), events.begin(), events.end());
    }

    SmtpTest::CSmtpPeer m_Peer;
};

TEST_F(MailTest, AnIdleMailLoggerSleepsUntilEventsAreQueuedAndMailsThemAfterTheInterval) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_PollInterval = 1; });
    CLoggerWaits& waits = CLoggerWaits::Get();
    MPX::SetLoggerWaitSeam(&CLoggerWaits::Record);
    MPX::StartLoggers();
    // After its first pass, with nothing to mail, the logger sleeps until events are queued.
    EXPECT_EQ(waits.Nth(MPX::LoggerQueue::MAIL, 1), TLX::WAIT_FOREVER);
    EXPECT_TRUE(m_Peer.Mails().empty());
    // An event wakes it: it gathers the interval's events, mails them and sleeps again.
    Distribute(Event(EVT_BATTERY_FAILED, 4, 100, "1"));
    EXPECT_EQ(waits.Nth(MPX::LoggerQueue::MAIL, 2), TLX::WAIT_FOREVER);
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].m_Data.find("Adapter 1: BBU failed"), std::string::npos) << mails[0].m_Data;
    MPX::WaitForLoggers();
    MPX::SetLoggerWaitSeam(nullptr);
}

TEST_F(MailTest, OneMessageCarriesTheEventsOfTheIntervalThatPassTheLevel) {
    PI::CEvent withDetails = Event(EVT_LD_DEGRADED, 3, 1700000000000ULL, "2");
    withDetails.SetDetails("array 5");
    Queue({Event(EVT_BATTERY_FAILED, 4, 1700000001000ULL, "1"), Event(EVT_STARTED, 2, 1),
           withDetails});
    MPX::MailLogPass();
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].m_Recipients, std::vector<std::string>{"admin@example.com"});
    const std::string& data = mails[0].m_Data;
    EXPECT_NE(data.find("Subject: Velmaris Corvane Notification: Error\r\n"), std::string::npos)
        << data;
    EXPECT_NE(data.find("X-Priority: 2 (High)"), std::string::npos) << data;
    EXPECT_NE(data.find("System: raidhost\r\n"), std::string::npos) << data;
    // Oldest first; the information event stays out.
    const std::size_t degraded = data.find("Description: Adapter 2: Logical drive 7 degraded\r\n"
                                           "Details: array 5\r\n");
    const std::size_t failed = data.find("Description: Adapter 1: BBU failed\r\n");
    ASSERT_NE(degraded, std::string::npos) << data;
    ASSERT_NE(failed, std::string::npos) << data;
    EXPECT_LT(degraded, failed);
    EXPECT_EQ(data.find("EventID: 10921"), std::string::npos);
    EXPECT_NE(data.find("Severity: Warning\r\n"), std::string::npos);
    // Each event stands apart, after a blank line.
    EXPECT_NE(data.find("Details: array 5\r\n\r\nEventID: "), std::string::npos) << data;
    EXPECT_TRUE(gEcb.m_MailEvents.empty());
}

TEST_F(MailTest, AnIntervalWithoutEventsAtTheLevelSendsNothing) {
    Queue({Event(EVT_STARTED, 2, 1), Event(EVT_STARTED, 1, 2)});
    MPX::MailLogPass();
    EXPECT_TRUE(m_Peer.Mails().empty());
    EXPECT_TRUE(gEcb.m_MailEvents.empty());
}

// Settings with which no mail can go out keep the events as a server that is down does, each
// problem told once; the first pass that finds them mended mails every event kept. Mail switched
// off drops them.
TEST_F(MailTest, ARecipientWithoutAtSignOrNoServerKeepsTheEventsUntilTheSettingsAreMended) {
    TlxTests::OpenTrace trace("");
    TlxTests::RingLines ring;
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogRecipient = "admin"; });
    Queue({Event(EVT_BATTERY_FAILED, 4, 1, "1")});
    MPX::MailLogPass();
    Queue({Event(EVT_BATTERY_FAILED, 4, 2, "2")});
    MPX::MailLogPass();
    Settings([](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogRecipient = "admin@example.com";
        e.m_MailLogSMTPServer.clear();
    });
    Queue({Event(EVT_BATTERY_FAILED, 4, 3, "3")});
    MPX::MailLogPass();
    EXPECT_TRUE(m_Peer.Mails().empty());
    EXPECT_EQ(gEcb.m_MailBacklog.m_Events.size(), 3u);
    EXPECT_EQ(ring.Count("no mail can go out: MailLogRecipient names \"admin\""), 1u) << ring.All();
    EXPECT_EQ(ring.Count("no mail can go out: MailLogSMTPServer names no SMTP server"), 1u)
        << ring.All();

    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPServer = "127.0.0.1"; });
    MPX::MailLogPass();
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    for (const char* adapter : {"1", "2", "3"}) {
        EXPECT_EQ(Count(mails[0].m_Data, std::string("Adapter ") + adapter + ": BBU failed"), 1u)
            << mails[0].m_Data;
    }
    EXPECT_TRUE(gEcb.m_MailBacklog.m_Events.empty());

    Settings([](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogging = MPX::VALUE_DISABLED;
        e.m_MailLogRecipient = "admin";
    });
    Queue({Event(EVT_BATTERY_FAILED, 4, 4, "4")});
    MPX::MailLogPass();
    EXPECT_TRUE(gEcb.m_MailBacklog.m_Events.empty());
    EXPECT_TRUE(gEcb.m_MailEvents.empty());
    EXPECT_EQ(m_Peer.Mails().size(), 1u);
}

TEST_F(MailTest, AUserNameWithoutPasswordSendsWithoutLogin) {
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogUsername = "raid"; });
    Queue({Event(EVT_BATTERY_FAILED, 4, 1)});
    MPX::MailLogPass();
    EXPECT_EQ(m_Peer.Mails().size(), 1u);
    EXPECT_TRUE(m_Peer.AuthAttempts().empty());
}

TEST_F(MailTest, APasswordInTheOlderFormIsKeptInTheCurrentFormAfterThePass) {
    std::string older;
    TLX::Crypt::CRijndael().Encrypt("secret", older);
    Settings([&](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogUsername = "raid";
        e.m_MailLogPassword = older;
    });
    Queue({Event(EVT_BATTERY_FAILED, 4, 1)});
    MPX::MailLogPass();
    std::string stored, clear;
    Settings([&](MPX::CDLL_Ecb_MPX& e) { stored = e.m_MailLogPassword; });
    ASSERT_EQ(stored.compare(0, 5, "ENC1("), 0) << stored;
    TLX::Crypt::CAES().Decrypt(stored, clear);
    EXPECT_EQ(clear, "secret");
    // The peer offers no TLS: the mail sender sends no login in the clear, and no mail.
    EXPECT_TRUE(m_Peer.AuthAttempts().empty());
    EXPECT_TRUE(m_Peer.Mails().empty());
}

TEST_F(MailTest, TheTestMailArrivesAndIsAnnouncedByItsEvent) {
    MPX::IMPX_IMPL client;
    PI::COperation operation;
    operation.SetID(PI::OP_SEND_TEST_MAIL);
    const std::uint64_t mail = gEcb.m_MailLogObject.GetID();
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        gEcb.m_Events.clear();
    }
    ASSERT_EQ(client.CheckMPXOperation(mail, operation), PI::ERR_SUCCESS);
    ASSERT_EQ(client.ExecuteMPXOperation(mail, operation), PI::ERR_SUCCESS);
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].m_From, "raid@example.com");
    const std::string& data = mails[0].m_Data;
    EXPECT_NE(data.find("Subject: Velmaris Corvane Notification: Information\r\n"),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("X-Priority: 4 (Low)"), std::string::npos) << data;
    for (const char* line : {"\r\nVelmaris Corvane Notification:\r\n", "\r\nSystem: raidhost\r\n",
                             "\r\nSeverity: Information\r\nDescription: Test mail\r\n"}) {
        EXPECT_NE(data.find(line), std::string::npos) << line << data;
    }
    CSyncGuard sg;
    gEcb.m_EventsLock.Enter(sg);
    ASSERT_EQ(gEcb.m_Events.size(), 1u);
    EXPECT_EQ(gEcb.m_Events[0].GetMessageA(), PI::EVT_MAIL_SUCCESSFULLY_SENT);
    EXPECT_EQ(gEcb.m_Events[0].GetID(), mail);
}

TEST_F(MailTest, TheTestMailNeedsMailOnWithServerAndRecipientAndAnswersTheMailError) {
    MPX::IMPX_IMPL client;
    PI::COperation operation;
    operation.SetID(PI::OP_SEND_TEST_MAIL);
    const std::uint64_t mail = gEcb.m_MailLogObject.GetID();
    Settings([](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogRecipient.clear(); });
    EXPECT_EQ(client.CheckMPXOperation(mail, operation), PI::ERR_GENERAL);
    Settings([](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogRecipient = "admin@example.com";
        e.m_MailLogging = MPX::VALUE_DISABLED;
    });
    EXPECT_EQ(client.CheckMPXOperation(mail, operation), PI::ERR_GENERAL);
    // A server that refuses the connection: the mail sender's error, mapped.
    auto gone = std::make_unique<SmtpTest::CSmtpPeer>();
    ASSERT_TRUE(gone->Running());
    const std::uint16_t port = gone->Port();
    gone.reset();
    Settings([&](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogging = MPX::VALUE_ENABLED;
        e.m_MailLogSMTPPort = port;
    });
    const PI::_ERROR_CODE result = client.ExecuteMPXOperation(mail, operation);
    // The answer says why: the server refused the connection.
    EXPECT_EQ(result, PI::ERR_SMTP_CONNECTION_REFUSED);
    EXPECT_TRUE(m_Peer.Mails().empty());
    // A login the server refuses, and a login over a server without TLS, each say so.
    SmtpTest::CPeerOptions options;
    options.m_Auth = "raid:right";
    options.m_AuthWithoutTls = true;
    SmtpTest::CSmtpPeer guarded(options);
    ASSERT_TRUE(guarded.Running());
    TLX::Crypt::CAES aes;
    std::string stored;
    aes.Encrypt("wrong", "1", stored);
    Settings([&](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogSMTPPort = guarded.Port();
        e.m_MailLogUsername = "raid";
        e.m_MailLogPassword = stored;
    });
    const PI::_ERROR_CODE login = client.ExecuteMPXOperation(mail, operation);
    EXPECT_TRUE(login == PI::ERR_SMTP_AUTH_AUTHENTICATION_FAILED ||
                login == PI::ERR_SMTP_STARTTLS_NOT_SUPPORTED || login == PI::ERR_SMTP_SSL)
        << login;
    EXPECT_TRUE(guarded.Mails().empty());
}

TEST_F(LoggerTest, AFreshInstallWithoutALoggingSectionSendsTheTestMailWithTheDefaults) {
    // The settings file of a fresh install names no "Logging" key: protocol, sender and its
    // description keep their defaults from the first start, as with an empty section.
    ASSERT_EQ(InitCore("[Config]\nPollInterval=2\n"), 1u);
    const std::string protocol = gEcb.m_MailLogSMTPProtocol, sender = gEcb.m_MailLogSender,
                      description = gEcb.m_MailLogSenderDescription;
    ASSERT_EQ(InitCore("[Logging]\nMailLogging=disabled\n"), 1u);
    EXPECT_EQ(protocol, "smtp");
    EXPECT_EQ(protocol, gEcb.m_MailLogSMTPProtocol);
    EXPECT_EQ(sender, gEcb.m_MailLogSender);
    EXPECT_EQ(description, gEcb.m_MailLogSenderDescription);
    EXPECT_EQ(sender.rfind("PLMO@", 0), 0u) << sender;

    ASSERT_EQ(InitCore("[Config]\nPollInterval=2\n"), 1u);
    SmtpTest::CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    const std::uint16_t port = peer.Port();
    Settings([port](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogging = MPX::VALUE_ENABLED;
        e.m_MailLogSMTPServer = "127.0.0.1";
        e.m_MailLogSMTPPort = port;
        e.m_MailLogRecipient = "admin@example.com";
    });
    MPX::IMPX_IMPL client;
    PI::COperation operation;
    operation.SetID(PI::OP_SEND_TEST_MAIL);
    const std::uint64_t mail = gEcb.m_MailLogObject.GetID();
    ASSERT_EQ(client.CheckMPXOperation(mail, operation), PI::ERR_SUCCESS);
    EXPECT_EQ(client.ExecuteMPXOperation(mail, operation), PI::ERR_SUCCESS);
    const std::vector<SmtpTest::CReceivedMail> mails = peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].m_From, sender);
}

TEST(MailErrorsTest, EachMailErrorHasItsAnswer) {
    const std::pair<std::int32_t, PI::_ERROR_CODE> table[] = {
        {0, PI::ERR_SUCCESS},
        {1, PI::ERR_SMTP_UNEXPECTED_CODE},
        {7, PI::ERR_MEMORY_ERROR},
        {9, PI::ERR_MEMORY_ERROR},
        {15, PI::ERR_MEMORY_ERROR},
        {17, PI::ERR_INVALID_PARAMETER},
        {18, PI::ERR_SMTP_AUTH_REQUIRED},
        {22, PI::ERR_SMTP_AUTH_REQUIRED},
        {23, PI::ERR_SMTP_AUTH_TEMPORARY_FAILURE},
        {25, PI::ERR_SMTP_CONNECTION_REFUSED},
        {31, PI::ERR_SMTP_NO_SUBJECT},
        {32, PI::ERR_GENERAL},
        {-1, PI::ERR_GENERAL},
    };
    for (const auto& [mail, answer] : table) {
        EXPECT_EQ(MPX::IMPX_IMPL::mapSmtpError(mail), answer) << mail;
    }
}

// While the mail logger waits for a server that does not answer, the core goes on handing out
// events: the logger holds none of the core's locks while it sends. The server answers nothing
// until the test stops it, and the transfer's time-out lies beyond the test, so the logger is still
// sending when the core's pass returns: a logger that held a lock the pass needs would keep it
// until its time-out and end first.
TEST_F(MailTest, AServerThatDoesNotAnswerHoldsUpNothingElse) {
    SmtpTest::CPeerOptions options;
    options.m_Stall = true;
    std::optional<SmtpTest::CSmtpPeer> stalled(std::in_place, options);
    ASSERT_TRUE(stalled->Running());
    const std::uint16_t port = stalled->Port();
    Settings([port](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = port; });
    SmtpTest::CTransportScope transport("", 30000);
    Queue({Event(EVT_BATTERY_FAILED, 4, 1)});
    std::atomic<bool> done{false};
    std::thread logger([&] {
        MPX::MailLogPass();
        done = true;
    });
    for (int round = 0; round < 60000 && stalled->Stalled() == 0 && !done; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stalled->Stalled(), 1u);
    EXPECT_FALSE(done);
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        gEcb.m_Events.push_back(Event(EVT_STARTED, 2, 2));
    }
    EXPECT_EQ(MPX::CDLL_Scb_MPX::LogEvents(), 1u);
    EXPECT_FALSE(done);
    EXPECT_EQ(gEcb.m_MailEvents.size(), 1u);
    // The server goes away: the logger's send fails and its pass ends.
    stalled.reset();
    logger.join();
    EXPECT_TRUE(done);
}

// The events of the core's queue that say mail is not delivered.
std::vector<PI::CEvent> MailNotDeliveredEvents() {
    CSyncGuard sg;
    gEcb.m_EventsLock.Enter(sg);
    std::vector<PI::CEvent> told;
    std::copy_if(
        gEcb.m_Events.begin(), gEcb.m_Events.end(), std::back_inserter(told),
        [](const PI::CEvent& event) { return event.GetMessageA() == PI::EVT_MAIL_NOT_DELIVERED; });
    return told;
}

// A port where no mail server listens: the connection is refused.
std::uint16_t RefusingMailPort() {
    SmtpTest::CSmtpPeer gone;
    return gone.Running() ? gone.Port() : 0;
}

TEST_F(MailTest, EventsAServerDidNotTakeGoOutOnceWithTheNextMessageAndTheFailureIsToldOnce) {
    const std::uint16_t refusing = RefusingMailPort();
    ASSERT_NE(refusing, 0);
    Settings([refusing](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = refusing; });
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        gEcb.m_Events.clear();
    }
    TlxTests::OpenTrace trace("");
    TlxTests::RingLines ring;
    Queue({Event(EVT_BATTERY_FAILED, 4, 1, "1")});
    MPX::MailLogPass();
    Queue({Event(EVT_BATTERY_FAILED, 4, 2, "2")});
    MPX::MailLogPass();
    EXPECT_TRUE(m_Peer.Mails().empty());
    EXPECT_EQ(gEcb.m_MailBacklog.m_Events.size(), 2u);
    const std::vector<PI::CEvent> told = MailNotDeliveredEvents();
    ASSERT_EQ(told.size(), 1u) << "the failure is told once";
    EXPECT_EQ(told[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(told[0].GetPlaceHolder1(), "127.0.0.1:" + std::to_string(refusing));
    EXPECT_EQ(ring.Count("did not take the mail"), 1u) << ring.All();

    // The server is back: one message with every event, oldest first, and nothing kept.
    const std::uint16_t port = m_Peer.Port();
    Settings([port](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = port; });
    Queue({Event(EVT_BATTERY_FAILED, 4, 3, "3")});
    MPX::MailLogPass();
    MPX::MailLogPass();
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& data = mails[0].m_Data;
    for (const char* adapter : {"1", "2", "3"}) {
        EXPECT_EQ(Count(data, std::string("Adapter ") + adapter + ": BBU failed"), 1u) << data;
    }
    EXPECT_LT(data.find("Adapter 1:"), data.find("Adapter 3:"));
    EXPECT_TRUE(gEcb.m_MailBacklog.m_Events.empty());

    // A later failure is told again.
    Settings([refusing](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = refusing; });
    Queue({Event(EVT_BATTERY_FAILED, 4, 4, "4")});
    MPX::MailLogPass();
    EXPECT_EQ(MailNotDeliveredEvents().size(), 2u);
}

// A burst larger than the backlog while the server refuses: the newest are kept and mailed once
// the server takes mail again, the oldest dropped with one notice.
TEST_F(MailTest, ABurstWhileTheServerRefusesKeepsTheNewestUpToTheBoundAndMailsThemLater) {
    const std::uint16_t refusing = RefusingMailPort();
    ASSERT_NE(refusing, 0);
    Settings([refusing](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = refusing; });
    TlxTests::OpenTrace trace("");
    TlxTests::RingLines ring;
    constexpr std::size_t Dropped = 5;
    std::vector<PI::CEvent> burst;
    for (std::size_t i = 0; i < MPX::MAIL_BACKLOG_LIMIT + Dropped; ++i) {
        burst.push_back(Event(EVT_BATTERY_FAILED, 4, 1 + i, std::to_string(i)));
    }
    Queue(burst);
    MPX::MailLogPass();
    Queue({Event(EVT_BATTERY_FAILED, 4, 1 + burst.size(), "last")});
    MPX::MailLogPass();
    EXPECT_EQ(gEcb.m_MailBacklog.m_Events.size(), MPX::MAIL_BACKLOG_LIMIT);
    EXPECT_EQ(ring.Count("events kept for mail were dropped"), 1u) << "one notice";

    const std::uint16_t port = m_Peer.Port();
    Settings([port](MPX::CDLL_Ecb_MPX& e) { e.m_MailLogSMTPPort = port; });
    MPX::MailLogPass();
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& data = mails[0].m_Data;
    EXPECT_EQ(Count(data, "EventID: "), MPX::MAIL_BACKLOG_LIMIT);
    // The first pass dropped the five oldest, the second the next one for the event it added.
    EXPECT_EQ(Count(data, "Adapter " + std::to_string(Dropped) + ": BBU failed"), 0u);
    EXPECT_EQ(Count(data, "Adapter " + std::to_string(Dropped + 1) + ": BBU failed"), 1u);
    EXPECT_EQ(Count(data, "Adapter last: BBU failed"), 1u);
}

// A stop while the server holds a send up: the logger breaks the send off instead of waiting for
// the server's time-outs, and its last pass waits a bounded while. The events stay unmailed.
TEST_F(MailTest, AStopWhileTheServerHoldsASendUpEndsTheLoggerWithoutWaitingForTheServer) {
    SmtpTest::CPeerOptions options;
    options.m_Stall = true;
    SmtpTest::CSmtpPeer stalled(options);
    ASSERT_TRUE(stalled.Running());
    const std::uint16_t port = stalled.Port();
    Settings([port](MPX::CDLL_Ecb_MPX& e) {
        e.m_MailLogSMTPPort = port;
        e.m_PollInterval = 1;
    });
    // The transport's own bounds, a minute for each reply, stay as they are.
    MPX::StartLoggers();
    Distribute(Event(EVT_BATTERY_FAILED, 4, 100, "1"));
    for (int round = 0; round < 60000 && stalled.Stalled() == 0; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(stalled.Stalled(), 1u);
    const auto begin = std::chrono::steady_clock::now();
    MPX::WaitForLoggers();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_TRUE(stalled.Mails().empty());
}

// ---- the run ----

// The core run with the test plugin, whose events (and the core's start event) reach the test's
// syslog socket, the event log file and the loopback SMTP peer, each at its own level.
class LoggersRunTest : public SystemLogTest {
protected:
    SmtpTest::CSmtpPeer m_Peer;
};

TEST_F(LoggersRunTest, EventsOfTheTestPluginReachEveryLoggerAtItsLevel) {
    ASSERT_TRUE(m_Peer.Running());
    WriteText(Bin() / "plgtest.json",
              StateWith(320, {5},
                        ", \"events\": [{\"event\": \"EVT_BATTERY_FAILED\", \"severity\": 4, "
                        "\"object\": 2, \"placeholders\": [\"0\"]}, "
                        "{\"event\": \"EVT_LOGICALDRIVE_DEGRADED\", \"severity\": 3, "
                        "\"object\": 2, \"placeholders\": [\"0\", \"1\"]}]"));
    // A log whose end was cut off by a crash.
    const std::string cut = "<EventLog>\n<Event EventID=\"10921\" />\n<Eve";
    WriteText(Log(), cut);
    ASSERT_EQ(InitCore("[Config]\nStoragePath=" + m_Folder.string() +
                       "\n[Logging]\nSystemLogging=enabled\nSystemLogLevel=2\n"
                       "FileLogging=enabled\nTextFileLogging=enabled\nFileLogLevel=3\n"
                       "MailLogging=enabled\nMailLogLevel=2\nMailLogSMTPServer=127.0.0.1\n"
                       "MailLogSMTPPort=" +
                       std::to_string(m_Peer.Port()) +
                       "\nMailLogSMTPProtocol=smtp\nMailLogRecipient=admin@example.com\n"
                       "MailLogSender=raid@example.com\nMailLogSenderDescription=raidhost\n"
                       "[Libraries]\nLibrary=plgtest\n"),
              1u);
    ASSERT_EQ(gEcb.m_LogFilePath, Log().string());
    CTestClock clock([](CTestClock&, unsigned wait, unsigned) {
        if (wait == 3) {
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);

    // The system event log: the error and the warning, not the start.
    std::string syslog;
    for (const std::string& datagram : Received()) {
        syslog += datagram + "\n";
    }
    EXPECT_EQ(Count(syslog, "Adapter 0: BBU failed"), 1u) << syslog;
    EXPECT_EQ(Count(syslog, "Adapter 0: Logical drive 1 degraded"), 1u) << syslog;
    EXPECT_EQ(Count(syslog, "Corvane started"), 0u) << syslog;

    // The event log file: every event, in a fresh log; the cut one kept aside; the text log only
    // the error.
    const std::vector<std::int32_t> logged = LoggedEvents();
    for (std::int32_t number : {EVT_STARTED, EVT_BATTERY_FAILED, EVT_LD_DEGRADED}) {
        EXPECT_EQ(std::count(logged.begin(), logged.end(), number), 1) << number;
    }
    // No client was connected at the stop: its event is logged all the same.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), PI::EVT_CORVANE_STOPPED), 1);
    const std::string log = ReadText(Log());
    EXPECT_EQ(log.compare(log.size() - 12, 12, "</EventLog>\n"), 0) << log;
    EXPECT_EQ(ReadText(m_Folder / "brokenLog" / "RAIDLog.xml"), cut);
    const std::string text = ReadText(m_Folder / "RAIDLog.txt");
    EXPECT_EQ(Count(text, "\n"), 2u) << text;
    EXPECT_EQ(Count(text, "Adapter 0: BBU failed"), 1u) << text;

    // Mail: one message with the error and the warning.
    const std::vector<SmtpTest::CReceivedMail> mails = m_Peer.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].m_Data.find("EventID: 10013\r\n"), std::string::npos) << mails[0].m_Data;
    EXPECT_NE(mails[0].m_Data.find("EventID: 10078\r\n"), std::string::npos) << mails[0].m_Data;
    EXPECT_EQ(mails[0].m_Data.find("EventID: 10921"), std::string::npos) << mails[0].m_Data;
}

} // namespace
} // namespace CoreTests
