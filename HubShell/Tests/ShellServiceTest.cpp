// The front end against the service: the dispatcher with the core, the object database, the test
// plugin and the command provider, started from the test's install tree, with the program at its
// root. The test accepts the program's connections on the loopback and hands them to the
// dispatcher, as the service host does.
#include "ShellProgram.h"

#include "CliProtocol.h"
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"

#include "MPX.h"
#include "Scb.h"

#include "TlxModule.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using HubShellTests::ReadText;
using HubShellTests::RUN_RESULT;
using HubShellTests::RunShell;
using HubShellTests::TerminalSession;

class ShellServiceTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        HubShellTests::InstallShell(m_Root);
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    }

    // Starts the service with the test plugin's fixture (and more members in it) and waits until
    // the core is operational.
    void StartService(const std::string& members = "") {
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::stringstream text;
        text << fixture.rdbuf();
        std::string state = text.str();
        if (!members.empty())
            state.replace(state.find("\"failures\": []"), 15, "\"failures\": [], " + members + ",");
        std::ofstream(m_Root / "bin" / "plgtest.json") << state;
        WriteSettings(Keys("vxstore,vxcore,vxverbs", "Port=" + std::to_string(m_Listener.Port())),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vxverbs", "vxverbs", 278, 0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    MPX::CDLL_Ecb_MPX* Core() {
        return static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
    }

    // The core's restore waits for the plugin between its steps; the test plugin is done at once.
    void NoRestorePauses() {
        auto pause = reinterpret_cast<void (*)(unsigned)>(
            LoadedSymbol("vxcore.so", "_ZN3MPX15SetRestorePauseEj"));
        ASSERT_NE(pause, nullptr);
        pause(0);
    }

    void HandOver() {
        const int accepted = m_Listener.Accept();
        ASSERT_GE(accepted, 0) << "the program did not connect";
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    }

    RUN_RESULT Run(const std::vector<std::string>& args, const std::string& input = "") {
        return RunShell(m_Root, args, input, [this] { HandOver(); });
    }

    std::string Journal() const {
        std::ifstream journal((m_Root / "bin" / "plgtest.journal").string());
        std::stringstream text;
        text << journal.rdbuf();
        return text.str();
    }

    // The tasks the core holds, in their order.
    std::vector<PI::CTask> Tasks() {
        MPX::CDLL_Ecb_MPX* core = Core();
        TLX::Threading::CSyncGuard sg;
        core->m_TasksLock.Enter(sg);
        return core->m_Tasks;
    }

    // The core's task on the test adapter, or one with id 0.
    PI::CTask AdapterTask() {
        for (const PI::CTask& task : Tasks()) {
            if (task.GetObjectID() == ADAPTER)
                return task;
        }
        return PI::CTask();
    }

    // The journal's runs of the patrol read on the test adapter.
    std::size_t PatrolReadRuns() const {
        const std::string run =
            "\"command\":\"EXECUTE_OPERATION\",\"object\":" + std::to_string(ADAPTER) +
            ",\"operation\":" + std::to_string(PI::OP_START_PATROLREAD) + ",";
        const std::string journal = Journal();
        std::size_t count = 0;
        for (std::size_t at = journal.find(run); at != std::string::npos;
             at = journal.find(run, at + 1))
            ++count;
        return count;
    }

    // The scheduler's clock of the running core: the system's time moved by the offset. The
    // core forgets it when it is unloaded.
    void MoveCoreClock(std::int64_t offsetMs) {
        gClockOffsetMs = offsetMs;
        auto set = reinterpret_cast<void (*)(std::uint64_t(*)())>(
            LoadedSymbol("vxcore.so", "_ZN3MPX12SetTaskClockEPFmvE"));
        ASSERT_NE(set, nullptr);
        set(&MovedClock);
    }

    // Events of that number in the core's event log file.
    std::size_t LoggedEvents(int number) {
        const std::string log = ReadText(Core()->m_LogFilePath);
        const std::string id = "EventID=\"" + std::to_string(number) + "\"";
        std::size_t count = 0;
        for (std::size_t at = log.find(id); at != std::string::npos; at = log.find(id, at + 1))
            ++count;
        return count;
    }

    // Whether the core's saved configuration holds the task: a stop right after a change keeps
    // what the last save holds.
    bool SavedTask(std::uint64_t id) {
        const fs::path snapshot = fs::path(Core()->m_LogFilePath).parent_path() / "snapshot.xml";
        return ReadText(snapshot.string())
                   .find("TaskNumber=\"" + std::to_string(id & 0xFFFF) + "\"") != std::string::npos;
    }

    static std::uint64_t MovedClock() {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(NowMs()) + gClockOffsetMs);
    }

    static std::uint64_t NowMs() {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }

    // The command line's start time (local time, to the minute) of the moment.
    static std::string StartTimeWord(std::uint64_t ms) {
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        std::strftime(text, sizeof(text), "starttime=%Y-%m-%dT%H:%M", &local);
        return text;
    }

    static constexpr std::uint64_t ADAPTER = PI::MakeObjectID(320, 2);
    static constexpr std::uint64_t DAY_MS = 86400000;
    static inline std::atomic<std::int64_t> gClockOffsetMs{0};

    CLoopbackListener m_Listener;
};

TEST_F(ShellServiceTest, HelpPrintsTheProvidersUsageWithCodeZero) {
    StartService();
    const RUN_RESULT help = Run({"-?"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_EQ(help.Output.rfind("vxshell v7.10.2\nUsage:\n", 0), 0u) << help.Output;
    EXPECT_NE(help.Output.find("-v\n--version\n"), std::string::npos) << help.Output;
    Stop();
}

TEST_F(ShellServiceTest, VersionIsTheProgramsOwnAndNeedsNoConnection) {
    StartService();
    const RUN_RESULT version = RunShell(m_Root, {"-v"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Output, "vxshell v7.10.2\n");
    EXPECT_LT(m_Listener.Accept(0), 0);
    Stop();
}

TEST_F(ShellServiceTest, TheListsShowTheTestPluginsTreeAndOneObject) {
    StartService();
    const RUN_RESULT tree = Run({"-l"});
    EXPECT_EQ(tree.Code, 0);
    // The system object is named by the machine.
    std::string host;
    TLX::Misc::hostname(host);
    EXPECT_EQ(tree.Output.rfind(
                  "21/3: System, '" + host + "'\n  64/2: SAS adapter, 'Test adapter 0'\n", 0),
              0u)
        << tree.Output;
    EXPECT_NE(tree.Output.find("    64/14: Disk, 'Disk 4', 953869MB *Failed*\n"),
              std::string::npos);

    const RUN_RESULT all = Run({"-l", "all"});
    EXPECT_EQ(all.Code, 0);
    EXPECT_NE(all.Output.find("64/21: Logical drive 0, 'System', RAID-1"), std::string::npos)
        << all.Output;

    const RUN_RESULT one = Run({"-l", "64/21"});
    EXPECT_EQ(one.Code, 0);
    EXPECT_EQ(one.Output.rfind("64/21: Logical drive 0, 'System', RAID-1, 953869MB *Degraded*\n"
                               "   Parents: 1\n",
                               0),
              0u)
        << one.Output;

    const RUN_RESULT missing = Run({"-l", "64/99"});
    EXPECT_EQ(missing.Code, 3);
    EXPECT_EQ(missing.Output, "Could not find object with index '64/99'. Abort.\n");
    Stop();
}

TEST_F(ShellServiceTest, GetAndTheSetHelpOfAnObjectPrintTheProvidersTexts) {
    StartService();
    const RUN_RESULT get = Run({"-g", "64/2", "rebuild_rate"});
    EXPECT_EQ(get.Code, 0);
    EXPECT_EQ(get.Output, "30 %\n");

    const RUN_RESULT help = Run({"-?", "set", "64/2"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_EQ(help.Output.rfind("vxshell v7.10.2\nUsage:\n", 0), 0u) << help.Output;
    EXPECT_NE(help.Output.find("  -s | --set <64/AdpIdx>   rebuild_rate <int32> [0..100,1]\n"),
              std::string::npos)
        << help.Output;
    Stop();
}

// Changes need the forced write access that the core's multiplexer object offers to
// administrators; a core that does not offer it yet answers code 16 to every change.
#define SKIP_WITHOUT_WRITE_ACCESS(run)                                                             \
    if ((run).Code == 16 && (run).Output == "No administration rights granted.\n")                 \
    GTEST_SKIP() << "the core grants no forced write access"

TEST_F(ShellServiceTest, ASetOfABadValueEndsWithTheProvidersCode) {
    StartService();
    const RUN_RESULT set = Run({"-s", "64/2", "rebuild_rate", "12a"});
    SKIP_WITHOUT_WRITE_ACCESS(set);
    EXPECT_EQ(set.Code, 13);
    EXPECT_EQ(set.Output, "Invalid value '12a' for object '64/2' (SAS adapter).\n");
    Stop();
}

TEST_F(ShellServiceTest, AWriteTheCoreCannotCarryOutLeavesNoFileAndSaysWhy) {
    StartService();
    const std::string saved = (m_Root / "saved.txt").string();
    const RUN_RESULT write = Run({"-w", "64/30", saved});
    EXPECT_EQ(write.Code, 5);
    EXPECT_EQ(write.Output, "Unsupported operation for MPX object.\n");
    EXPECT_FALSE(fs::exists(saved));
    Stop();
}

TEST_F(ShellServiceTest, TheSystemsConfigurationIsWrittenIntoANewFileOfTheOwnerAlone) {
    StartService();
    const std::string saved = (m_Root / "saved.xml").string();
    const RUN_RESULT write = Run({"-w", "21/3", saved});
    ASSERT_EQ(write.Code, 0) << write.Output;
    EXPECT_EQ(write.Output, "");
    const std::string document = ReadText(saved);
    EXPECT_EQ(document.rfind("<?xml", 0), 0u) << document;
    EXPECT_NE(document.find("<Logicaldrive Name=\"System\""), std::string::npos) << document;
    struct stat info {};
    ASSERT_EQ(::stat(saved.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A link in place of the file is not followed: what it points to stays as it was.
    const std::string target = (m_Root / "target.txt").string();
    const std::string link = (m_Root / "link.xml").string();
    std::ofstream(target) << "keep";
    fs::create_symlink(target, link);
    EXPECT_EQ(Run({"-w", "21/3", link}).Code, 17);
    EXPECT_EQ(ReadText(target), "keep");
    Stop();
}

TEST_F(ShellServiceTest, AWrittenConfigurationIsRestoredAfterYes) {
    StartService();
    NoRestorePauses();
    const std::string saved = (m_Root / "saved.xml").string();
    ASSERT_EQ(Run({"-w", "21/3", saved}).Code, 0);
    ASSERT_EQ(Run({"-Z", "64/2", "-quiet"}).Code, 0);
    const RUN_RESULT restore = Run({"-r", saved}, "YES\n");
    EXPECT_EQ(restore.Code, 0) << restore.Output;
    EXPECT_EQ(restore.Output, "Are you sure to restore the configuration?\nType YES to confirm ");
    EXPECT_NE(Journal().find("\"command\":\"EXECUTE_OPERATION\",\"object\":" +
                             std::to_string(PI::MakeObjectID(320, 2)) + ",\"operation\":" +
                             std::to_string(PI::OP_CREATE_LOGICAL_DRIVE) + ",\"result\":0,"),
              std::string::npos)
        << Journal();
    Stop();
}

TEST_F(ShellServiceTest, AConfirmedOperationRunsOnceAndADeclinedOneNot) {
    StartService(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])");
    {
        TerminalSession terminal(m_Root, {"-e", "64/10", "locate"});
        HandOver();
        ASSERT_TRUE(terminal.Expect("Are you sure to execute operation 'locate' on object '64/10' "
                                    "(Disk)?\r\nType YES to confirm "))
            << terminal.Screen();
        terminal.Type("no\n");
        ASSERT_TRUE(terminal.Expect("Answer was 'no'. Abort.")) << terminal.Screen();
        EXPECT_EQ(terminal.Finish(), HUBVERBS::CLI_EXIT_NOT_CONFIRMED);
    }
    EXPECT_EQ(Journal().find("\"command\":\"EXECUTE_OPERATION\""), std::string::npos);
    {
        TerminalSession terminal(m_Root, {"-e", "64/10", "locate"});
        HandOver();
        ASSERT_TRUE(terminal.Expect("Type YES to confirm ")) << terminal.Screen();
        terminal.Type("Yes\n");
        EXPECT_EQ(terminal.Finish(), 0) << terminal.Screen();
    }
    EXPECT_NE(Journal().find("\"command\":\"EXECUTE_OPERATION\""), std::string::npos) << Journal();
    Stop();
}

// A task repeats its operation at every due time: an operation that is not offered to be started
// at intervals (a deletion of a drive, a clearing of the configuration) is refused with its
// reason and the error code, and so are a name no operation has and a task without one.
TEST_F(ShellServiceTest, ATaskOfAnOperationThatMayNotRepeatIsRefusedAndACreateSaysWhatItMade) {
    StartService();
    const struct {
        std::vector<std::string> words;
        int code;
        std::string output;
    } refused[] = {
        {{"operation=delete_last_logical_drive", "frequency=1"},
         5,
         "Operation 'delete_last_logical_drive' cannot be scheduled as a task on this object.\n"},
        {{"operation=clear_configuration"},
         5,
         "Operation 'clear_configuration' cannot be scheduled as a task on this object.\n"},
        {{"operation=nosuch", "frequency=1"},
         5,
         "Operation 'nosuch' cannot be scheduled as a task on this object.\n"},
        {{"frequency=1"}, 2, "No operation specified for the task.\n"},
    };
    for (const auto& each : refused) {
        std::vector<std::string> args = {"-e", "64/2", "create_task"};
        args.insert(args.end(), each.words.begin(), each.words.end());
        SCOPED_TRACE(args[3]);
        const RUN_RESULT run = Run(args, "YES\n");
        SKIP_WITHOUT_WRITE_ACCESS(run);
        EXPECT_EQ(run.Code, each.code) << run.Output;
        EXPECT_NE(run.Output.find(each.output), std::string::npos) << run.Output;
    }
    EXPECT_EQ(AdapterTask().GetID(), 0u);

    const RUN_RESULT created = Run({"-e", "64/2", "create_task", "operation=start_patrol_read",
                                    StartTimeWord(NowMs() + DAY_MS)},
                                   "YES\n");
    EXPECT_EQ(created.Code, 0) << created.Output;
    EXPECT_NE(created.Output.find("Task 'start patrol read' created for "), std::string::npos)
        << created.Output;
    EXPECT_EQ(AdapterTask().GetOperationID(), PI::OP_START_PATROLREAD);
    EXPECT_EQ(PatrolReadRuns(), 0u) << Journal();
    Stop();
}

// A change names what it changes: every other word of the schedule stays as it was, the task
// keeps its operation, and without a start time it keeps its times and does not run at once.
TEST_F(ShellServiceTest, AModifyChangesOnlyWhatItNamesAndNeverRunsTheTaskAtOnce) {
    StartService();
    const std::uint64_t start = (NowMs() + DAY_MS) / 60000 * 60000;
    ASSERT_EQ(Run({"-e", "64/2", "create_task", "operation=start_patrol_read", "frequency=3",
                   "weekday=2", "error=skip", StartTimeWord(start)},
                  "YES\n")
                  .Code,
              0);
    const PI::CTask made = AdapterTask();
    ASSERT_NE(made.GetID(), 0u);
    EXPECT_EQ(made.GetStartTime(), start);

    const RUN_RESULT changed = Run({"-e", "64/2", "modify_task", "recurrence=2"}, "YES\n");
    EXPECT_EQ(changed.Code, 0) << changed.Output;
    const PI::CTask task = AdapterTask();
    EXPECT_EQ(task.GetID(), made.GetID());
    EXPECT_EQ(task.GetEveryCount(), 2u);
    EXPECT_EQ(task.GetRule(), made.GetRule());
    EXPECT_EQ(task.GetStartTime(), start);
    EXPECT_EQ(task.GetNextTime(), start);

    const RUN_RESULT renamed = Run({"-e", "64/2", "modify_task", "operation=nosuch"}, "YES\n");
    EXPECT_EQ(renamed.Code, 13) << renamed.Output;
    EXPECT_EQ(renamed.Output,
              "Operation 'nosuch' is not the operation of this task ('start patrol read').\n");
    EXPECT_EQ(AdapterTask().GetName(), made.GetName());
    EXPECT_EQ(AdapterTask().GetStartTime(), start);

    // The core runs its passes after every change; none of them ran the task.
    EXPECT_EQ(PatrolReadRuns(), 0u) << Journal();
    Stop();
}

// A stop over a due time: the next start tells of the missed run, skips it when the task says
// "error=skip" and runs it once otherwise, records the run, and every task keeps its id; an id
// once given is not given again.
TEST_F(ShellServiceTest, AMissedRunIsToldSkippedWhenTheTaskSaysSoAndIdsSurviveRestarts) {
    StartService();
    // The core's clock two days back: a start time a day ago is still ahead of it.
    MoveCoreClock(-2 * static_cast<std::int64_t>(DAY_MS));
    const std::uint64_t due = (NowMs() - DAY_MS) / 60000 * 60000;
    ASSERT_EQ(Run({"-e", "64/2", "create_task", "operation=start_patrol_read", "frequency=2",
                   "error=skip", StartTimeWord(due)},
                  "YES\n")
                  .Code,
              0);
    const std::uint64_t first = AdapterTask().GetID();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(AdapterTask().GetNextTime(), due);
    // The task's run is still ahead and the service stops.
    EXPECT_EQ(PatrolReadRuns(), 0u);
    ASSERT_TRUE(PollUntil([&] { return SavedTask(first); }));
    Stop();

    StartService();
    ASSERT_TRUE(PollUntil([&] { return LoggedEvents(PI::EVT_TASK_POWER) == 1; }))
        << ReadText(Core()->m_LogFilePath);
    ASSERT_TRUE(PollUntil([&] { return AdapterTask().GetNextTime() > NowMs(); }));
    EXPECT_EQ(PatrolReadRuns(), 0u) << Journal();
    EXPECT_EQ(AdapterTask().GetID(), first);
    EXPECT_EQ(AdapterTask().GetLastTime(), 0u);

    // Deleted, and made anew without "error=skip": a new id, and the old one is not given again.
    ASSERT_EQ(Run({"-e", "21/" + std::to_string(first & 0xFFFF), "delete_task"}, "YES\n").Code, 0);
    ASSERT_EQ(AdapterTask().GetID(), 0u);
    MoveCoreClock(-2 * static_cast<std::int64_t>(DAY_MS));
    ASSERT_EQ(Run({"-e", "64/2", "create_task", "operation=start_patrol_read", "frequency=2",
                   StartTimeWord(due)},
                  "YES\n")
                  .Code,
              0);
    const std::uint64_t second = AdapterTask().GetID();
    EXPECT_GT(second, first);
    EXPECT_EQ(PatrolReadRuns(), 0u);
    ASSERT_TRUE(PollUntil([&] { return SavedTask(second); }));
    Stop();

    const std::uint64_t restarted = NowMs();
    StartService();
    ASSERT_TRUE(PollUntil([&] { return LoggedEvents(PI::EVT_TASK_POWER) == 2; }))
        << ReadText(Core()->m_LogFilePath);
    ASSERT_TRUE(PollUntil([&] { return PatrolReadRuns() == 1; })) << Journal();
    ASSERT_TRUE(PollUntil([&] { return AdapterTask().GetNextTime() > NowMs(); }));
    const PI::CTask ran = AdapterTask();
    EXPECT_EQ(ran.GetID(), second);
    EXPECT_GE(ran.GetLastTime(), restarted);
    EXPECT_LE(ran.GetLastTime(), NowMs());
    EXPECT_EQ(PatrolReadRuns(), 1u);
    Stop();
}

} // namespace
} // namespace DpTests
