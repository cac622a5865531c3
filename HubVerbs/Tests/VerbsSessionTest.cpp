// The command provider loaded by the dispatcher from an install tree beside the core and the test
// plugin, driven over loopback connections by a front end written from the protocol's bytes.
#include "CliTestClient.h"
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"

#include "MPX.h"
#include "Scb.h"

#include "TlxModule.h"

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using HubVerbsTests::CliReply;
using HubVerbsTests::CliTestClient;

constexpr uid_t NOBODY = 65534;

class VerbsSessionTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vxverbs.so"}) {
            fs::create_symlink(build / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    }

    // Starts the service with the fixture's state file and waits until the core is operational.
    void StartService(const std::string& state = ReadFixture()) {
        std::ofstream(m_Root / "bin" / "plgtest.json") << state;
        WriteSettings(Keys("vxstore,vxcore,vxverbs"),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vxverbs", "vxverbs", 278, 0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    // The fixture with its empty list of failures replaced, and with more members.
    static std::string FixtureWith(const std::string& members, const std::string& failures = "[]") {
        std::string fixture = ReadFixture();
        fixture.replace(fixture.find("\"failures\": []"), 15,
                        "\"failures\": " + failures + ", " + members + ",");
        return fixture;
    }

    // The journal's executes of an operation on an object.
    int Executes(int operation, std::uint64_t objectId) {
        const std::string line =
            "{\"command\":\"EXECUTE_OPERATION\",\"object\":" + std::to_string(objectId) +
            ",\"operation\":" + std::to_string(operation) + ",";
        int count = 0;
        std::istringstream journal(Journal());
        for (std::string entry; std::getline(journal, entry);) {
            count += entry.rfind(line, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    static std::string ReadFixture() {
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::stringstream text;
        text << fixture.rdbuf();
        return text.str();
    }

    MPX::CDLL_Ecb_MPX* Core() {
        void* library = dlopen((m_Root / "bin" / "vxcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            return nullptr;
        }
        auto* core = static_cast<MPX::CDLL_Ecb_MPX*>(dlsym(library, "_ZN3MPX4gEcbE"));
        dlclose(library);
        return core;
    }

    // A front end connected over the loopback and handed to the dispatcher, past the handshake.
    std::unique_ptr<CliTestClient> Connect() {
        auto client = std::make_unique<CliTestClient>(m_Listener.Connect());
        HandOver();
        client->Handshake();
        return client;
    }

    void HandOver() {
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    }

    // One command on a connection of its own.
    CliReply Run(const std::vector<std::string>& args) { return Connect()->Command(args); }

    std::string Journal() {
        std::ifstream journal((m_Root / "bin" / "plgtest.journal").string());
        std::stringstream text;
        text << journal.rdbuf();
        return text.str();
    }

    CLoopbackListener m_Listener;
};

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
    EXPECT_EQ(result.Number(1), 0);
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
                         [](const ::testing::TestParamInfo<CONFIRM_CASE>& info) {
                             return info.param.Name;
                         });

TEST_F(VerbsSessionTest, AnAnswerClaimingALowerLevelThanAskedConfirmsNothing) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])"));
    auto client = Connect();
    const CliReply question = client->Command({"-e", "64/10", "locate"});
    ASSERT_EQ(question.Code, 4096u);
    const CliReply result = client->Answer(2, question.Text(1), "y");
    EXPECT_EQ(result.Text(0), "Answer was 'y'. Abort.");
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

TEST_F(VerbsSessionTest, TheServiceStoppingWhileTheFrontEndWaitsAtThePromptRunsNothing) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 2}])"));
    auto client = Connect();
    ASSERT_EQ(client->Command({"-e", "64/10", "locate"}).Code, 4096u);
    Stop();
    EXPECT_TRUE(client->ClosedWithoutAnswer());
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 0);
}

TEST_F(VerbsSessionTest, QuietRunsTheOperationAtOnceWithoutAQuestion) {
    StartService(FixtureWith(R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 3}])"));
    const CliReply reply = Run({"-e", "64/10", "LOCATE", "-QUIET"});
    EXPECT_EQ(reply.Code, 4097u);
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_EQ(Executes(PI::OP_LOCATE_DEVICE, DISK_0), 1);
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
