// The command provider loaded by the dispatcher from an install tree beside the core and the test
// plugin, driven over loopback connections by a front end written from the protocol's bytes.
#include "VerbsSessionFixture.h"

#include "CliProtocol.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace DpTests {
namespace {

constexpr uid_t NOBODY = 65534;

TEST_F(VerbsSessionTest, TheVersionVerbAnswersTheGoldenBytesOfAnEmptyTextAndExitCodeZero) {
    StartService();
    auto client = Connect();
    // Command request 0, account "someone", one argument "-v".
    EXPECT_EQ(CliTestClient::CommandBytes("someone", {"-v"}),
              std::string("\x88\x00\x98\x07someone\xC1\x98\x02-v\x01", 17));
    const CliReply reply = client->Command({"-v"});
    // Result reply 4097 (0x1001), the empty text, exit code 0, end of the answer.
    EXPECT_EQ(reply.Bytes, std::string("\x91\x10\x01\x06\xC0\x02", 6));
    Stop();
}

TEST_F(VerbsSessionTest, TheListVerbPrintsTheTestPluginsTreeBelowTheSystemObject) {
    StartService();
    // The core makes its snapshot task once it has compared the configuration with the last
    // run's, a moment after it became operational.
    CliReply reply = Run({"-l"});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.Text(0).find("21/20: Task") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply = Run({"-l"});
    }
    ASSERT_EQ(reply.Code, 4097u);
    EXPECT_EQ(reply.Number(1), 0);
    // Below each object its children by the rank of their types, then by their own order. The
    // system object is named by the machine, the multiplexer by the product.
    std::string host;
    TLX::Misc::hostname(host);
    EXPECT_EQ(reply.Text(0),
              "21/3: System, '" + host +
                  "'\n"
                  "  64/2: SAS adapter, 'Test adapter 0'\n"
                  "    64/20: Array, 'Array 20'\n"
                  "      64/21: Logical drive 0, 'System', RAID-1, 953869MB *Degraded*\n"
                  "    64/30: BBU\n"
                  "    64/10: Disk, 'Disk 0', 953869MB\n"
                  "    64/11: Disk, 'Disk 1', 953869MB\n"
                  "    64/12: Disk, 'Disk 2', 953869MB\n"
                  "    64/13: Disk, 'Disk 3', 953869MB\n"
                  "    64/14: Disk, 'Disk 4', 953869MB *Failed*\n"
                  "    64/15: Disk, 'Disk 5', 457862MB\n"
                  "    64/3: Enclosure, 'Enclosure 0'\n"
                  "  21/0: Multiplexer, 'Velmaris Corvane'\n"
                  "    21/4: Scheduler\n"
                  // The core's periodic snapshot task.
                  "      21/20: Task, 'Write snapshot'\n"
                  "    21/5: E-mail log\n"
                  "    21/1: File log\n"
                  "    21/2: System log\n"
                  "    64/1: Plugin, 'plgtest'\n");
    // The word struct lists the same tree; an address lists one object with its details.
    EXPECT_EQ(Run({"--list", "struct"}).Text(0), reply.Text(0));
    const CliReply one = Run({"-l", "64/21"});
    EXPECT_EQ(one.Number(1), 0);
    EXPECT_EQ(
        one.Text(0).rfind("64/21: Logical drive 0, 'System', RAID-1, 953869MB *Degraded*\n"
                          "   Parents: 1\n   Children: -\n   Containers: 1\n"
                          "   Disks: 2 --> ( 64/13 64/14 ) \n   Properties:\n    Name: System\n",
                          0),
        0u)
        << one.Text(0);
    Stop();
}

TEST_F(VerbsSessionTest, TheTreeLineKeepsTheNameAsTheObjectsListingDoes) {
    // A name with a letter beyond 7 bits (bytes 0xE9 and 0xC3 0xA4, whatever the encoding).
    std::string state = ReadFixture();
    state.replace(state.find("\"name\": \"System\""), 16, "\"name\": \"Syst\u00e9m\"");
    StartService(state);
    const std::string name = "Syst\xC3\xA9m";
    const CliReply tree = Run({"-l"});
    EXPECT_NE(tree.Text(0).find("64/21: Logical drive 0, '" + name + "', RAID-1"),
              std::string::npos)
        << tree.Text(0);
    const CliReply one = Run({"-l", "64/21"});
    EXPECT_NE(one.Text(0).find("    Name: " + name + "\n"), std::string::npos) << one.Text(0);
    Stop();
}

TEST_F(VerbsSessionTest, AListedObjectLeavesOutThePropertiesThatNoClientIsShown) {
    // A disk's figures as a SATA disk that reports none of them gives them: the plugin keeps a 0
    // and shows it to no client. The command line's bit is 1.
    const struct {
        const char* serial;
        const char* property;
        const char* label;
        bool shown;
    } rows[] = {
        {"Z1W0A001",
         R"({"id": "PROP_POWERON_HOURS", "number": 0, "units": "UNITS_HOUR", "clients": 0})",
         "Power on hours", false},
        {"Z1W0A001",
         R"({"id": "PROP_REMAINING_RESERVE_SPACE", "range": [0, 0, 100, 1], "units": "UNITS_PERCENT", "clients": 0})",
         "Remaining reserve space", false},
        {"Z1W0A001",
         R"({"id": "PROP_RATED_ENDURANCE_PERCENT", "range": [0, 0, 100, 1], "units": "UNITS_PERCENT", "clients": 0})",
         "Rated write endurance", false},
        // Shown to another client only.
        {"Z1W0A001", R"({"id": "PROP_BYTES_WRITTEN", "number": 0, "clients": 6})",
         "Total data written", false},
        {"Z1W0A001", R"({"id": "PROP_TEMPERATURE", "float": 35.5})", "Temperature", true},
        {"Z1W0A002",
         R"({"id": "PROP_POWERON_HOURS", "number": 1234, "units": "UNITS_HOUR", "clients": 1})",
         "Power on hours", true},
    };
    std::string fixture = ReadFixture();
    for (const char* serial : {"Z1W0A001", "Z1W0A002"}) {
        std::string properties;
        for (const auto& row : rows)
            if (std::string(row.serial) == serial)
                properties += std::string(properties.empty() ? "" : ", ") + row.property;
        const std::string member = "\"serialNumber\": \"" + std::string(serial) + "\",";
        fixture.replace(fixture.find(member), member.size(),
                        member + " \"properties\": [" + properties + "],");
    }
    StartService(fixture);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.property);
        const CliReply disk =
            Run({"-l", std::string(row.serial) == "Z1W0A001" ? "64/10" : "64/11"});
        EXPECT_EQ(disk.Number(1), 0);
        EXPECT_EQ(disk.Text(0).find("    " + std::string(row.label) + ": ") != std::string::npos,
                  row.shown)
            << disk.Text(0);
    }
    // Mail is off: the core keeps the mail settings with a client mask of 0.
    const CliReply mail = Run({"-l", "21/5"});
    EXPECT_EQ(mail.Number(1), 0);
    const std::string text = mail.Text(0);
    EXPECT_NE(text.find("    Logging: "), std::string::npos) << text;
    EXPECT_EQ(text.find("SMTP server: "), std::string::npos) << text;
    EXPECT_EQ(text.find("SMTP port: "), std::string::npos) << text;
    Stop();
}

TEST_F(VerbsSessionTest, ADiskWithAnOperatingSystemDeviceListsThePartitionsOfThatDisk) {
    // Disk 5 (64/15) is the machine's Disk 0; Disk 1 (64/11) names a disk the machine lacks.
    std::string fixture = ReadFixture();
    const std::pair<std::string, std::string> devices[] = {{"S4E0001", "Disk 0"},
                                                           {"Z1W0A002", "Disk 7"}};
    for (const auto& [serial, device] : devices) {
        const std::string member = "\"serialNumber\": \"" + serial + "\",";
        fixture.replace(fixture.find(member), member.size(),
                        member + " \"osDevice\": \"" + device + "\",");
    }
    StartService(fixture);
    // The machine's Disk 0: sda, with a mounted partition that carries a label and one that
    // nothing uses.
    CFixtureTree machine;
    machine.Disk("sda", "8:0", 10000000)
        .Partition("sda", "sda1", 1, "8:1", 2048, 1048576)
        .Partition("sda", "sda2", 2, "8:2", 1050624, 4096)
        .Write("proc/self/mountinfo", "40 28 8:1 / /data rw - ext2 /dev/sda1 rw\n")
        .Write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    ASSERT_TRUE(machine.LabelledFileSystem("dev/sda1", "Data"));
    machine.Install();

    const CliReply disk = Run({"-l", "64/15"});
    EXPECT_EQ(disk.Number(1), 0);
    EXPECT_EQ(disk.Text(0).rfind("64/15: Disk, 'Disk 5', 457862MB\n"
                                 "   Parents: 1\n"
                                 "   Children: -\n"
                                 "   Partitions: 2\n"
                                 "    Partition 0 --> Offset: 2048, Length 1048576, "
                                 "MountPoint: /data, Label: Data\n"
                                 "    Partition 1 --> Offset: 1050624, Length 4096\n"
                                 "   Properties:\n",
                                 0),
              0u)
        << disk.Text(0);
    // In the whole tree the section is indented with its object.
    const std::string all = Run({"-l", "all"}).Text(0);
    EXPECT_NE(all.find("    64/15: Disk, 'Disk 5', 457862MB\n"
                       "       Parents: 1\n"
                       "       Children: -\n"
                       "       Partitions: 2\n"
                       "        Partition 0 --> Offset: 2048, Length 1048576, "
                       "MountPoint: /data, Label: Data\n"
                       "        Partition 1 --> Offset: 1050624, Length 4096\n"
                       "       Properties:\n"),
              std::string::npos)
        << all;
    // Only that disk has partition lines.
    std::size_t lines = 0;
    for (std::size_t at = all.find("--> Offset: "); at != std::string::npos;
         at = all.find("--> Offset: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << all;
    // A drive without an operating-system device, and one whose disk has no partitions, list no
    // partition section.
    for (const char* address : {"64/10", "64/11"}) {
        const std::string text = Run({"-l", address}).Text(0);
        EXPECT_NE(text.find("\n   Children: -\n   Properties:\n"), std::string::npos) << text;
    }
    Stop();
}

TEST_F(VerbsSessionTest, ListWordsThatNameNoObjectAreUsageErrorsOrNotFound) {
    StartService();
    const CliReply two = Run({"-l", "64/2", "64/3"});
    EXPECT_EQ(two.Number(1), 2);
    EXPECT_EQ(two.Text(0).rfind("Invalid parameter '64/3...'.\n\nUsage:\n-l [all|", 0), 0u)
        << two.Text(0);
    const CliReply word = Run({"-l", "abc"});
    EXPECT_EQ(word.Number(1), 2);
    EXPECT_EQ(
        word.Text(0).rfind("Invalid object index 'abc'. Abort.\nInvalid parameter 'abc'.\n", 0), 0u)
        << word.Text(0);
    const CliReply missing = Run({"-l", "64/99"});
    EXPECT_EQ(missing.Number(1), 3);
    EXPECT_EQ(missing.Text(0), "Could not find object with index '64/99'. Abort.\n");
    Stop();
}

constexpr std::uint64_t DISK_0 = PI::MakeObjectID(320, 10);
constexpr std::uint64_t ADAPTER = PI::MakeObjectID(320, 2);

struct CONFIRM_CASE {
    const char* Name;
    int Level;
    const char* Answer;
    bool Runs;
};

class ConfirmationTest : public VerbsSessionTest,
                         public ::testing::WithParamInterface<CONFIRM_CASE> {};

TEST_P(ConfirmationTest, TheAnswerDecidesWhetherTheQueuedOperationRuns) {
    const CONFIRM_CASE& c = GetParam();
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": )" +
                             std::to_string(c.Level) + "}]"));
    auto client = Connect();
    const CliReply question = client->Command({"-e", "64/10", "locate"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    EXPECT_EQ(question.Number(0), c.Level);
    EXPECT_EQ(question.Text(1),
              "Are you sure to execute operation 'locate' on object '64/10' (Disk)?\n");
    EXPECT_EQ(question.Text(2), "");
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);

    const CliReply result = client->Answer(c.Level, question.Text(1), c.Answer);
    EXPECT_EQ(result.Code, 4097u);
    // A confirmation not given ran nothing, which a script must not take for a success.
    EXPECT_EQ(result.Number(1), c.Runs ? 0 : HUBVERBS::CLI_EXIT_NOT_CONFIRMED);
    EXPECT_EQ(result.Text(0), c.Runs ? "" : std::string("Answer was '") + c.Answer + "'. Abort.");
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), c.Runs ? 1 : 0);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmationTest,
                         ::testing::Values(CONFIRM_CASE{"Level2Y", 2, "Y", true},
                                           CONFIRM_CASE{"Level2Yes", 2, "yes", true},
                                           CONFIRM_CASE{"Level2No", 2, "n", false},
                                           CONFIRM_CASE{"Level3Y", 3, "y", false},
                                           CONFIRM_CASE{"Level3YES", 3, "YES", true}),
                         [](const ::testing::TestParamInfo<CONFIRM_CASE>& tested) {
                             return tested.param.Name;
                         });

TEST_F(VerbsSessionTest, AnAnswerClaimingALowerLevelThanAskedConfirmsNothing) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])"));
    auto client = Connect();
    const CliReply question = client->Command({"-e", "64/10", "locate"});
    ASSERT_EQ(question.Code, 4096u);
    const CliReply result = client->Answer(2, question.Text(1), "y");
    EXPECT_EQ(result.Text(0), "Answer was 'y'. Abort.");
    EXPECT_EQ(result.Number(1), HUBVERBS::CLI_EXIT_NOT_CONFIRMED);
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
    Stop();
}

TEST_F(VerbsSessionTest, AConfirmedOperationThatThePluginKeepsRefusingIsReportedAsNotExecuted) {
    // The verb's check passes; every check of the queue's run is refused.
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])",
                             R"([{"command": 9, "operation": "OP_LOCATE_DEVICE",
                                  "result": "ERR_ADAPTER_BUSY", "after": 1}])"));
    auto client = Connect();
    const CliReply question = client->Command({"-e", "64/10", "locate"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    const CliReply result = client->Answer(2, question.Text(1), "yes");
    EXPECT_EQ(result.Number(1), 7) << Journal();
    EXPECT_NE(result.Text(0), "");
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
    Stop();
}

TEST_F(VerbsSessionTest, AFurtherCommandOnTheSameConnectionStartsFromTheInitialState) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    auto client = Connect();
    ASSERT_EQ(client->Command({"-e", "64/10", "locate"}).Code, 4096u);
    EXPECT_EQ(client->Answer(2, "", "no").Text(0), "Answer was 'no'. Abort.");
    const CliReply version = client->Command({"-v"});
    EXPECT_EQ(version.Bytes, std::string("\x91\x10\x01\x06\xC0\x02", 6));
    Stop();
}

TEST_F(VerbsSessionTest, ASessionHoldsItsCopyOfTheTreeOnlyUntilTheCommandsResult) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    // The first connection loads the provider.
    ASSERT_EQ(Run({"-v"}).Code, 4097u);
    const auto* copies = static_cast<const std::atomic<unsigned>*>(
        LoadedSymbol("vxverbs.so", "_ZN8HUBVERBS11gTreeCopiesE"));
    ASSERT_NE(copies, nullptr);
    // The connections stay open: their sessions are still there after each result.
    auto client = Connect();
    EXPECT_EQ(client->Command({"-l"}).Number(1), 0);
    EXPECT_EQ(*copies, 0u);
    EXPECT_EQ(client->Command({"-l", "64/99"}).Number(1), 3);
    EXPECT_EQ(*copies, 0u);
    // At a question the session holds its copy: the queued operation points into it.
    ASSERT_EQ(client->Command({"-e", "64/10", "locate"}).Code, 4096u);
    EXPECT_EQ(*copies, 1u);
    auto other = Connect();
    ASSERT_EQ(other->Command({"-e", "64/11", "locate"}).Code, 4096u);
    EXPECT_EQ(*copies, 2u);
    EXPECT_EQ(client->Answer(2, "", "yes").Code, 4097u);
    EXPECT_EQ(*copies, 1u);
    // A front end that goes away at the question takes the copy of its session with it.
    other.reset();
    EXPECT_TRUE(PollUntil([&] { return *copies == 0u; }));
    Stop();
}

// A change of an object in the plugin's copy, which the core's main loop takes into its current
// objects at its next pass.
void ChangeInThePluginsCopy(MPX::CDLL_Ecb_MPX& core, std::uint64_t id) {
    {
        TLX::Threading::CSyncGuard plugins;
        core.m_PluginsLock.Enter(plugins);
        for (MPX::CPlugin& plugin : core.m_Plugins) {
            for (std::size_t k = 0; k < plugin.m_Objects.size(); ++k) {
                if (plugin.m_Objects[k].GetID() == id)
                    plugin.m_Objects.Change(k).IncrementChangeCount();
            }
        }
    }
    core.m_MPXEvent.Set();
}

TEST_F(VerbsSessionTest, ListSessionsOfOneTreeShareOneCopyAndAChangeMakesTheNextOne) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    // The first connection loads the provider.
    ASSERT_EQ(Run({"-v"}).Code, 4097u);
    const auto* made = static_cast<const std::atomic<unsigned>*>(
        LoadedSymbol("vxverbs.so", "_ZN8HUBVERBS10gTreesMadeE"));
    const auto* copies = static_cast<const std::atomic<unsigned>*>(
        LoadedSymbol("vxverbs.so", "_ZN8HUBVERBS11gTreeCopiesE"));
    ASSERT_TRUE(made && copies);
    // Sessions of one state, one after the other and side by side, read one copy and list the
    // same. The core's main loop takes up changes on its own time (the start among them): the
    // sessions count once no copy was made while they ran.
    auto open = Connect();
    unsigned settled = 0;
    const auto share = [&] {
        return PollUntil([&] {
            const unsigned before = *made;
            const std::string listed = Run({"-l"}).Text(0);
            const bool same = open->Command({"-l"}).Text(0) == listed &&
                              Run({"-l"}).Text(0) == listed &&
                              open->Command({"-l", "all"}).Number(1) == 0;
            settled = *made;
            return same && before != 0 && settled == before;
        });
    };
    ASSERT_TRUE(share());
    EXPECT_EQ(*copies, 0u);

    // A verb that may change what it reads works on a copy of its own, taken from the shared one.
    ASSERT_EQ(open->Command({"-e", "64/10", "locate"}).Code, 4096u);
    EXPECT_EQ(*copies, 1u);

    // A change of the core's tree (the exec verb's forced write access is one of the
    // multiplexer): the next session has a new copy made, and shows the change.
    std::string unchanged;
    ASSERT_TRUE(PollUntil([&] {
        const unsigned before = *made;
        unchanged = Run({"-l", "64/2", "-verbose"}).Text(0);
        settled = *made;
        return Run({"-l", "64/2", "-verbose"}).Text(0) == unchanged && *made == settled &&
               settled == before;
    }));
    MPX::CDLL_Ecb_MPX* core = Core();
    ASSERT_TRUE(core != nullptr);
    ChangeInThePluginsCopy(*core, ADAPTER);
    std::string changed;
    EXPECT_TRUE(PollUntil([&] {
        changed = Run({"-l", "64/2", "-verbose"}).Text(0);
        return changed != unchanged;
    }));
    EXPECT_GT(*made, settled);
    EXPECT_NE(changed.find(" times\n"), std::string::npos) << changed;
    // The session at its question still runs on its own copy.
    EXPECT_EQ(open->Answer(2, "", "yes").Number(1), 0);
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 1);
    EXPECT_EQ(*copies, 0u);
    Stop();
}

TEST_F(VerbsSessionTest, TheServiceStoppingWhileTheFrontEndWaitsAtThePromptRunsNothing) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    auto client = Connect();
    ASSERT_EQ(client->Command({"-e", "64/10", "locate"}).Code, 4096u);
    Stop();
    EXPECT_TRUE(client->ClosedWithoutAnswer());
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
}

TEST_F(VerbsSessionTest, AFrontEndThatFallsSilentLosesItsConnectionAfterTheWait) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    // The first connection loads the provider.
    ASSERT_EQ(Run({"-v"}).Code, 4097u);
    auto* wait = static_cast<std::atomic<unsigned>*>(
        LoadedSymbol("vxverbs.so", "_ZN8HUBVERBS14gRequestWaitMsE"));
    ASSERT_NE(wait, nullptr);
    *wait = 300;
    // Silent at the prompt: the connection ends and the operation never runs.
    auto atPrompt = Connect();
    ASSERT_EQ(atPrompt->Command({"-e", "64/10", "locate"}).Code, 4096u);
    EXPECT_TRUE(atPrompt->ClosedWithoutAnswer());
    // Silent after a result: no further command comes.
    auto afterResult = Connect();
    EXPECT_EQ(afterResult->Command({"-v"}).Code, 4097u);
    EXPECT_TRUE(afterResult->ClosedWithoutAnswer());
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
    Stop();
}

TEST_F(VerbsSessionTest, FrontEndsSilentAfterAResultOrAtThePromptKeepNoOtherWaiting) {
    AllowManyDescriptors();
    m_MoreKeys = "MaxBinarySessions=0";
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    // More silent front ends than the dispatcher has threads. Every fiftieth is left at the
    // prompt, which holds a client of the core: the core slows down the making of clients beyond
    // a few more.
    std::vector<std::unique_ptr<CliTestClient>> silent;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(Connect());
        if (i % 50 != 49)
            ASSERT_EQ(silent.back()->Command({"-v"}).Code, 4097u) << i;
        else
            ASSERT_EQ(silent.back()->Command({"-e", "64/10", "locate"}).Code, 4096u) << i;
    }
    // A new front end is served.
    const CliReply list = Run({"-l"});
    EXPECT_EQ(list.Code, 4097u);
    EXPECT_EQ(list.Number(1), 0);
    // The silent ones go on where they stopped.
    EXPECT_EQ(silent.front()->Command({"-v"}).Code, 4097u);
    EXPECT_EQ(silent.back()->Answer(2, "", "no").Text(0), "Answer was 'no'. Abort.");
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
    // Their sessions, and the core's clients of those at the prompt, end with the connections.
    silent.clear();
    EXPECT_TRUE(PollUntil([&] { return Module(278)->m_nSessions.Count() == 0; }));
    Stop();
}

TEST_F(VerbsSessionTest, QuietRunsTheOperationAtOnceWithoutAQuestion) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])"));
    const CliReply reply = Run({"-e", "64/10", "LOCATE", "-QUIET"});
    EXPECT_EQ(reply.Code, 4097u);
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 1);
    Stop();
}

// A change the plugin cannot keep (its state file cannot be written, as on a full disk) reaches
// the command line as a failure, and the plugin's state is what it was.
TEST_F(VerbsSessionTest, AChangeThePluginCannotKeepIsAFailure) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])"));
    const fs::path state = m_Root / "bin" / "plgtest.json";
    std::ifstream before(state.string());
    const std::string saved{std::istreambuf_iterator<char>(before), {}};
    fs::create_directory(state.string() + ".lck");
    const CliReply reply = Run({"-e", "64/10", "LOCATE", "-QUIET"});
    EXPECT_EQ(reply.Code, 4097u);
    EXPECT_NE(reply.Number(1), 0) << reply.Text(0);
    std::ifstream after(state.string());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), saved);
    fs::remove(state.string() + ".lck");
    Stop();
}

TEST_F(VerbsSessionTest, ADedicatedHotSpareGuardsTheLogicalDriveItsWordNames) {
    // The logical drive's number is not 0, the parameter's value before it is bound.
    std::string fixture = ReadFixture();
    const std::string numbered = "\"id\": 21, \"number\": 0,";
    fixture.replace(fixture.find(numbered), numbered.size(), "\"id\": 21, \"number\": 3,");
    StartService(fixture);
    struct CASE {
        std::vector<std::string> Args;
        int Code;
    };
    // A word missing, of another module, naming no object or no logical drive: refused before
    // the core is asked, and nothing runs.
    for (const CASE& c :
         {CASE{{"-e", "64/10", "create_dedicated_hot_spare", "-quiet"}, 2},
          CASE{{"-e", "64/10", "create_dedicated_hot_spare", "65/21", "-quiet"}, 13},
          CASE{{"-e", "64/10", "create_dedicated_hot_spare", "bogus", "-quiet"}, 13},
          CASE{{"-e", "64/10", "create_dedicated_hot_spare", "64/99", "-quiet"}, 3},
          CASE{{"-e", "64/10", "create_dedicated_hot_spare", "64/11", "-quiet"}, 3}}) {
        const CliReply reply = Run(c.Args);
        EXPECT_EQ(reply.Number(1), c.Code) << c.Args[3] << ": " << reply.Text(0);
    }
    EXPECT_EQ(Executes(PI::OP_CREATE_DEDICATED_HOTSPARE, DISK_0), 0);
    const CliReply spare = Run({"-e", "64/10", "create_dedicated_hot_spare", "64/21", "-quiet"});
    EXPECT_EQ(spare.Number(1), 0) << spare.Text(0);
    EXPECT_EQ(Executes(PI::OP_CREATE_DEDICATED_HOTSPARE, DISK_0), 1) << Journal();
    // The plugin's state: the disk guards logical drive 21.
    std::ifstream stateFile((m_Root / "bin" / "plgtest.json").string());
    std::stringstream state;
    state << stateFile.rdbuf();
    EXPECT_NE(state.str().find("\"dedicatedTo\": 21"), std::string::npos) << state.str();
    Stop();
}

TEST_F(VerbsSessionTest, AHelpTopicsObjectMustBeAnObjectOfTheTree) {
    StartService();
    struct CASE {
        std::vector<std::string> Args;
        std::string Output;
        int Code;
    };
    for (const CASE& c : {CASE{{"-?", "exec", "64/99"}, "There is no object '64/99'!\n", 13},
                          CASE{{"--help", "EXEC", "x"},
                               "Invalid object index 'x'. Abort.\nInvalid object descriptor 'x'!\n",
                               13},
                          CASE{{"-?", "exec", "64/10"}, "vxshell v7.10.2\nUsage:\n", 0},
                          CASE{{"-?", "anything"}, "vxshell v7.10.2\nUsage:\n", 0}}) {
        const CliReply reply = Run(c.Args);
        EXPECT_EQ(reply.Text(0).rfind(c.Output, 0), 0u) << reply.Text(0);
        EXPECT_EQ(reply.Number(1), c.Code) << c.Args[2 % c.Args.size()];
    }
    Stop();
}

TEST_F(VerbsSessionTest, TheServersVerbAddsListsAndRemovesAHostOfTheRemoteHostPlugin) {
    // A second copy of the test plugin stands for the remote-host plugin beside the local one.
    fs::copy_file(m_Root / "bin" / "plgtest.so", m_Root / "bin" / "plgtestb.so");
    std::ofstream(m_Root / "bin" / "plgtestb.json") << R"({"moduleId": 296, "name": "plgremote"})";
    std::ofstream(m_Root / "bin" / "vxcore.ini")
        << "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
    StartService();
    const auto servers = [&] { return Run({"-e", "21/0", "show_server_list"}); };
    EXPECT_EQ(servers().Text(0), "<?xml version=\"1.0\"?>\n<ServerList />\n\n");

    const CliReply add = Run({"-e", "21/0", "add_server", "name=esx1.example.com", "port=5990",
                              "username=root", "password=Host-pw-1"});
    ASSERT_EQ(add.Number(1), 0) << add.Text(0);
    // The listing shows the host, never its password.
    const CliReply listed = servers();
    EXPECT_EQ(listed.Number(1), 0);
    EXPECT_NE(listed.Text(0).find("<Server Name=\"esx1.example.com\" Port=\"5990\" "
                                  "UserName=\"root\" HostType=\"ESXi\" />"),
              std::string::npos)
        << listed.Text(0);
    EXPECT_EQ(listed.Text(0).find("Host-pw-1"), std::string::npos);
    EXPECT_NE(Run({"-l"}).Text(0).find(": Host, 'esx1.example.com'\n"), std::string::npos);

    const CliReply removed = Run({"-e", "21/0", "delete_server", "name=ESX1.example.com"});
    ASSERT_EQ(removed.Number(1), 0) << removed.Text(0);
    // The host leaves the core's list once the plugin no longer reports it.
    EXPECT_TRUE(PollUntil([&] { return servers().Text(0).find("<Server ") == std::string::npos; }));
    EXPECT_EQ(Run({"-l"}).Text(0).find(": Host, "), std::string::npos);
    // A host the core does not know is refused.
    EXPECT_NE(Run({"-e", "21/0", "delete_server", "name=esx1.example.com"}).Number(1), 0);
    Stop();
}

// Administrators take write access by the multiplexer's FORCE_WRITE_ACCESS, and a task is
// modified by the MODIFY_TASK of its task object, which offers the scheduler's operations. The
// core's own objects do not offer their operations yet, so the test offers these two.
void OfferCoreOperations(MPX::CDLL_Ecb_MPX& core) {
    TLX::Threading::CSyncGuard sg;
    core.m_CurrentObjectsLock.Enter(sg);
    core.m_MPXObject.GetOperations().push_back(
        PI::COperation(PI::OP_FORCE_WRITE_ACCESS, 1, PI::ACCESS_WRITE, 1, 1, false, PI::ALL_CLIENTS,
                       PI::CONFIRMATION_NONE, 1));
    core.m_SchedulerObject.GetOperations().push_back(
        PI::COperation(PI::OP_MODIFY_TASK, 1, PI::ACCESS_WRITE, 1, 1, false,
                       PI::CLIENT_COMMAND_LINE, 2, PI::CONFIRM_MODIFY_TASK));
}

// The fixture whose patrol read may run on a schedule, so that the core offers tasks for the
// adapter 64/2.
std::string SchedulableFixture(int confirmation) {
    return R"("confirmations": [{"operation": "OP_START_PATROLREAD", "type": 1,
                                   "intervalStartable": true},
                                  {"operation": "OP_CREATE_TASK", "type": )" +
           std::to_string(confirmation) + "}]";
}

// The tasks the core keeps for the adapter.
std::vector<PI::CTask> AdapterTasks(MPX::CDLL_Ecb_MPX& core) {
    TLX::Threading::CSyncGuard sg;
    core.m_TasksLock.Enter(sg);
    std::vector<PI::CTask> tasks;
    for (const PI::CTask& task : core.m_Tasks) {
        if (task.GetObjectID() == ADAPTER)
            tasks.push_back(task);
    }
    return tasks;
}

TEST_F(VerbsSessionTest, ATaskKeepsTheScheduleOfItsWordsWhateverConfirmationRanTheQueue) {
    StartService(FixtureWith(SchedulableFixture(2)));
    OfferCoreOperations(*Core());
    // Confirmed at the level asked: monthly by default for a patrol read, as the words say.
    auto client = Connect();
    const CliReply question =
        client->Command({"-e", "64/2", "create_task", "operation=Start Patrol Read", "recurrence=2",
                         "weekday=1,7", "error=skip"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    const CliReply stored = client->Answer(2, question.Text(1), "y");
    EXPECT_EQ(stored.Number(1), 0) << stored.Text(0);
    std::vector<PI::CTask> tasks = AdapterTasks(*Core());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].GetOperationID(), PI::OP_START_PATROLREAD);
    EXPECT_EQ(tasks[0].GetRule(), 5 | (1ULL << 4) | (1ULL << 10) | (1ULL << 40));
    EXPECT_EQ(tasks[0].GetEveryCount(), 2u);
    // A second task for the object is refused.
    const CliReply again =
        Run({"-e", "64/2", "create_task", "operation=start_patrol_read", "-quiet"});
    EXPECT_EQ(again.Text(0), "Could not create, a task already exists.\n");
    EXPECT_EQ(again.Number(1), 3);
    // Run at once, without a question, the modification changes the frequency it names and
    // keeps the rest of the schedule.
    const std::string task = "21/" + std::to_string(tasks[0].GetID() & 0xFFFFFFFF);
    const CliReply modified = Run({"-e", task, "modify_task", "frequency=2", "-quiet"});
    EXPECT_EQ(modified.Number(1), 0) << modified.Text(0);
    tasks = AdapterTasks(*Core());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].GetRule(), 2 | (1ULL << 4) | (1ULL << 10) | (1ULL << 40));
    EXPECT_EQ(tasks[0].GetEveryCount(), 2u);
    Stop();
}

TEST_F(VerbsSessionTest, ATaskWordGivenTwiceOrOutOfRangeStoresNothing) {
    StartService(FixtureWith(SchedulableFixture(1)));
    OfferCoreOperations(*Core());
    struct CASE {
        std::vector<std::string> Args;
        const char* Output;
        int Code;
    };
    for (const CASE& c :
         {CASE{{"-e", "64/2", "create_task", "operation=start_patrol_read", "month=1", "month=2"},
               "Month specified too often.\n",
               2},
          CASE{{"-e", "64/2", "create_task", "operation=start_patrol_read", "frequency=9"},
               "Invalid frequency '9' specified. Only 1-6 are allowed.\n",
               2},
          CASE{{"-e", "64/2", "create_task", "operation=start_patrol_read", "frequncy=3"},
               "Too many parameters specified for this command.\n",
               2},
          CASE{{"-e", "64/2", "create_task", "operation=start_patrol_read", "bogus=1"},
               "Too many parameters specified for this command.\n",
               2},
          CASE{{"-e", "64/2", "create_task", "operation=start_patrol_read",
                "starttime=2023-02-29T10:00"},
               "Invalid starttime '2023-02-29T10:00' specified. Only <YYYY>-<MM>-<DD>T<hh>:<mm> "
               "are allowed. hint: range of days should be [1-28]. \n",
               2}}) {
        const CliReply reply = Run(c.Args);
        // A usage error is followed by the verb's usage.
        EXPECT_EQ(reply.Text(0).rfind(c.Output, 0), 0u) << reply.Text(0);
        EXPECT_EQ(reply.Number(1), c.Code);
    }
    EXPECT_TRUE(AdapterTasks(*Core()).empty());
    Stop();
}

TEST_F(VerbsSessionTest, AModificationWithAMisspeltOrUnknownWordKeepsTheSchedule) {
    StartService(FixtureWith(SchedulableFixture(1)));
    OfferCoreOperations(*Core());
    const CliReply created = Run({"-e", "64/2", "create_task", "operation=start_patrol_read",
                                  "frequency=2", "recurrence=3", "-quiet"});
    ASSERT_EQ(created.Number(1), 0) << created.Text(0);
    std::vector<PI::CTask> tasks = AdapterTasks(*Core());
    ASSERT_EQ(tasks.size(), 1u);
    const std::uint64_t rule = tasks[0].GetRule();
    const std::string task = "21/" + std::to_string(tasks[0].GetID() & 0xFFFFFFFF);
    for (const char* word : {"frequncy=3", "bogus=1"}) {
        const CliReply reply = Run({"-e", task, "modify_task", word, "-quiet"});
        EXPECT_EQ(reply.Number(1), 2) << word << ": " << reply.Text(0);
        EXPECT_EQ(reply.Text(0).rfind("Too many parameters specified for this command.\n", 0), 0u)
            << reply.Text(0);
        tasks = AdapterTasks(*Core());
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].GetRule(), rule) << word;
        EXPECT_EQ(tasks[0].GetEveryCount(), 3u) << word;
    }
    Stop();
}

// A socket that the kernel owns for uid 65534, connected to the listener: made by a child
// process that drops to that uid, and handed back over a socket pair.
int ConnectAsNobody(unsigned port) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(1);
        int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &socket, sizeof socket);
        ::_exit(::sendmsg(pair[1], &message, 0) == 1 ? 0 : 3);
    }
    ::close(pair[1]);
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    int socket = -1;
    if (::recvmsg(pair[0], &message, 0) == 1 && CMSG_FIRSTHDR(&message) != nullptr)
        std::memcpy(&socket, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof socket);
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return socket;
}

TEST_F(VerbsSessionTest, ACallerInNoneOfTheGroupsGetsCode14WhateverAccountWordItSends) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a client of another uid needs root";
    StartService();
    const int socket = ConnectAsNobody(m_Listener.Port());
    ASSERT_GE(socket, 0);
    CliTestClient client(socket);
    HandOver();
    client.Handshake();
    // The account word names root; the provider asks the kernel who is calling.
    const CliReply reply = client.Command({"-debug", "-l"}, "root");
    EXPECT_EQ(reply.Number(1), 14);
    EXPECT_EQ(reply.Text(0), "Pseudo login: 'nobody'.\n"
                             "Not a member of Administrators group.\n"
                             "Not a member of RAID Administrators group.\n"
                             "Not a member of RAID Administrators or RAID Users group.\n");
    Stop();
}

// A local address that is not on the loopback, or empty when the machine has none.
std::string OtherAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(VerbsSessionTest, APeerThatIsNotOnTheLoopbackGetsNoAnswer) {
    const std::string address = OtherAddress();
    if (address.empty())
        GTEST_SKIP() << "no address outside the loopback";
    StartService();
    CLoopbackListener listener(address.c_str());
    CliTestClient client(listener.Connect());
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    try {
        client.Handshake();
        client.Send(CliTestClient::CommandBytes("root", {"-v"}));
    } catch (const std::exception&) {
        // Refused before the handshake ended: as good as refused after it.
    }
    EXPECT_TRUE(client.ClosedWithoutAnswer());
    Stop();
}

} // namespace
} // namespace DpTests
