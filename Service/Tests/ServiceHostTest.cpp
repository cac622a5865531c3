// The service host as a program: it runs from a test's install tree whose bin/vxloader.so is a
// fake dispatcher that logs the host's calls. The host must listen where the dispatcher asks,
// hand over connections, stop on SIGTERM and SIGINT through the dispatcher's stop sequence and
// exit 0, and exit 1 when the dispatcher cannot start.
#include "ChildProcess.h"
#include "HeapArenas.h"
#include "Loopback.h"
#include "TempFolder.h"
#include <gtest/gtest.h>
#include <optional>
#include <utility>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// A port that was free a moment ago.

// The text a connection to the port receives, or empty when none could be made within 10 s.
std::string Greeting(unsigned port) {
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char text[16] = {};
            ssize_t n = read(s, text, sizeof text - 1);
            close(s);
            return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
        }
        close(s);
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// The local addresses (as /proc/net/tcp* writes them) of the sockets that listen on the port.
// The socket inodes a process holds open, from its descriptors' "socket:[inode]" links.
std::vector<std::string> SocketsOf(pid_t pid) {
    std::vector<std::string> sockets;
    boost::system::error_code error;
    for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", error), end;
         !error && it != end; it.increment(error)) {
        const std::string target = fs::read_symlink(it->path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            sockets.push_back(target.substr(8, target.size() - 9));
    }
    return sockets;
}

// The local addresses listening on the port (of the process's own sockets when a process is named:
// the tests beside this one share the machine's ports, and one may listen on the same number at
// another address).
std::vector<std::string> Listeners(unsigned port, pid_t pid = 0) {
    std::vector<std::string> found;
    const std::vector<std::string> own = pid != 0 ? SocketsOf(pid) : std::vector<std::string>();
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const bool mine = pid == 0 || std::find(own.begin(), own.end(), inode) != own.end();
            if (state == "0A" && mine && local.size() > 5 &&
                local.compare(local.size() - 5, 5, suffix) == 0)
                found.push_back(local.substr(0, local.size() - 5));
        }
    }
    return found;
}

class ServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Temp.emplace("vxservice");
        m_Root = m_Temp->Path().string();
        fs::create_directories(m_Root / "bin");
        const char* build = std::getenv("VX_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        // Copied, not linked: the host finds its install root through /proc/self/exe.
        fs::copy_file(fs::path(build) / "vxservice", m_Root / "vxservice");
        fs::copy_file(fs::path(build) / "bin" / "fakeloader.so", m_Root / "bin" / "vxloader.so");
        m_Port = VxTest::FreePort();
    }

    void TearDown() override {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        m_Temp.reset();
    }

    // count connections to the host's port that send nothing, in the order they were made, and a
    // client that speaks after them, which the host's greeting must answer within 30 s; false when
    // one could not be made.
    bool FloodBeforeASpeaker(int count, std::vector<int>& clients) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i <= count; ++i) {
            clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (clients.back() < 0 ||
                connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return false;
        }
        const int speaker = clients.back();
        if (write(speaker, "x", 1) != 1)
            return false;
        timeval limit{30, 0};
        setsockopt(speaker, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char text[4] = {};
        EXPECT_EQ(read(speaker, text, 3), 3);
        EXPECT_STREQ(text, "hi\n");
        return true;
    }

    // The flood is closed once the host has begun its stop: closed before, every one of its
    // connections would have something to read (its end) and take the stand-in's cost of a
    // hand-over before the host looked at its signal again.
    void StopBesideTheFlood(const std::vector<int>& clients) {
        kill(m_Pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + 30s;
        for (std::vector<std::string> calls = Calls();
             std::find(calls.begin(), calls.end(), "stop") == calls.end() &&
             std::chrono::steady_clock::now() < until;
             calls = Calls())
            std::this_thread::sleep_for(10ms);
        for (int client : clients)
            close(client);
        EXPECT_EQ(WaitForExit(30s), 0);
    }

    // Starts the host with the settings in its environment; its standard error goes to the file
    // errors when one is named.
    // descriptors, when given, is the host's limit of open files, soft and hard, so that it cannot
    // raise it (prlimit runs it in its own process).
    void Spawn(const std::vector<std::string>& settings, const std::string& errors = "",
               unsigned descriptors = 0) {
        std::vector<std::string> variables = settings;
        variables.push_back("VX_FAKE_LOG=" + (m_Root / "calls.log").string());
        variables.push_back("VX_FAKE_PORT=" + std::to_string(m_Port));
        for (char** e = environ; *e; ++e)
            variables.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string service = (m_Root / "vxservice").string();
        std::string program = descriptors == 0 ? service : "/usr/bin/prlimit";
        std::string limit =
            "--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors);
        std::string end = "--";
        std::vector<char*> argv{program.data()};
        if (descriptors != 0)
            argv.insert(argv.end(), {limit.data(), end.data(), service.data()});
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit code, or -1 when the program did not exit normally within the time.
    int WaitForExit(std::chrono::seconds within = 10s) {
        auto limit = std::chrono::steady_clock::now() + within;
        int status = 0;
        while (std::chrono::steady_clock::now() < limit) {
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::ifstream in((m_Root / "calls.log").string());
        std::string line;
        while (std::getline(in, line))
            calls.push_back(line);
        return calls;
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Root;
    unsigned m_Port = 0;
    pid_t m_Pid = -1;
};

class StopSignalTest : public ServiceHostTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, ServesConnectionsUntilStopSignalAndExitsZero) {
    Spawn({"VX_FAKE_LOCAL=1"});
    EXPECT_EQ(Greeting(m_Port), "hi\n");
    // 127.0.0.1, and ::1 where the machine has IPv6.
    std::vector<std::string> listeners = Listeners(m_Port, m_Pid);
    ASSERT_FALSE(listeners.empty());
    EXPECT_EQ(listeners[0], "0100007F");
    for (size_t i = 1; i < listeners.size(); ++i)
        EXPECT_EQ(listeners[i], "00000000000000000000000001000000");

    kill(m_Pid, GetParam());
    EXPECT_EQ(WaitForExit(), 0);
    std::vector<std::string> expected = {"listen", "created", "init", "connection", "stop",
                                         "poll",   "poll",    "poll", "deleted"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_TRUE(Listeners(m_Port).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

TEST_F(ServiceHostTest, ListensOnEveryAddressUnlessAskedForLocalConnections) {
    Spawn({"VX_FAKE_LOCAL=0"});
    EXPECT_EQ(Greeting(m_Port), "hi\n");
    std::vector<std::string> listeners = Listeners(m_Port, m_Pid);
    std::string shown;
    for (const std::string& listener : listeners)
        shown += " " + listener;
    ASSERT_EQ(listeners.size(), 1u) << shown;
    // The IPv6 any-address (taking IPv4 as well), or the IPv4 one on a machine without IPv6.
    EXPECT_TRUE(listeners[0] == std::string(32, '0') || listeners[0] == "00000000") << listeners[0];
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ServiceHostTest, HostThatRunsOutOfDescriptorsPausesSaysSoOnceAndServesLaterConnections) {
    // The host gets few descriptors and the fake dispatcher keeps each connection until its next
    // poll, a second later: most of the clients below find no descriptor at first. Each client
    // speaks at once, as the service's clients do, so that the host keeps it while it waits for a
    // descriptor rather than resetting it as a silent one beyond its share of the descriptors.
    std::string errors = (m_Root / "errors.log").string();
    Spawn({"VX_FAKE_LOCAL=1", "VX_FAKE_HOLD=1"}, errors, 40);
    ASSERT_EQ(Greeting(m_Port), "hi\n");
    std::vector<int> clients;
    for (int i = 0; i < 80; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(s, "?", 1, MSG_NOSIGNAL), 1);
        timeval limit{10, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        clients.push_back(s);
    }
    unsigned greeted = 0;
    for (int s : clients) {
        char text[4] = {};
        if (read(s, text, 3) == 3 && std::string(text) == "hi\n")
            ++greeted;
        close(s);
    }
    EXPECT_EQ(greeted, clients.size());
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    std::ifstream in(errors);
    unsigned pauses = 0;
    for (std::string line; std::getline(in, line);)
        pauses += line.rfind("vxservice: accept", 0) == 0 ? 1 : 0;
    // Once for each time descriptors ran out: each poll frees them, a few polls serve everyone.
    EXPECT_GE(pauses, 1u);
    EXPECT_LE(pauses, 10u);
}

// Connections that send nothing fill the listen queue, and the dispatcher takes long over each of
// them, as it does under a flood: a client that speaks is handed over before the silent connections
// that came before it, instead of waiting for all of them in the queue's order.
TEST_F(ServiceHostTest, AConnectionThatSpeaksIsHandedOverBeforeTheSilentOnesQueuedAheadOfIt) {
    Spawn({"VX_FAKE_LOCAL=1", "VX_FAKE_COST_MS=20"});
    ASSERT_EQ(Greeting(m_Port), "hi\n");
    // Handed over in the queue's order, they would keep the speaker waiting four seconds.
    constexpr long SILENT = 200;
    std::vector<int> clients;
    ASSERT_TRUE(FloodBeforeASpeaker(SILENT, clients)) << clients.size();
    const std::vector<std::string> calls = Calls();
    const auto spoke = std::find(calls.begin(), calls.end(), "connection spoke");
    ASSERT_NE(spoke, calls.end());
    // The greeting's connection, and those of the flood handed over while the speaker connected.
    EXPECT_LT(std::count(calls.begin(), spoke, std::string("connection")), 1 + SILENT / 2);
    StopBesideTheFlood(clients);
}

// More silent connections than the host keeps waiting for their turn: the oldest of them are reset
// to make room, and the newest, and a client that speaks, are taken.
TEST_F(ServiceHostTest, SilentConnectionsBeyondTheWaitingOnesResetTheOldestAndLeaveTheNewestIn) {
    Spawn({"VX_FAKE_LOCAL=1", "VX_FAKE_COST_MS=100"});
    ASSERT_EQ(Greeting(m_Port), "hi\n");
    // Beyond the 4,096 that wait, and the few handed over meanwhile.
    constexpr int SILENT = 4096 + 300;
    std::vector<int> clients;
    ASSERT_TRUE(FloodBeforeASpeaker(SILENT, clients)) << clients.size();
    // The connections opened first (but for the few handed over before the room ran out) were
    // reset; the newest silent one waits still.
    unsigned reset = 0;
    for (int i = 0; i < 300; ++i) {
        char byte = 0;
        pollfd entry{clients[static_cast<size_t>(i)], POLLIN, 0};
        if (poll(&entry, 1, 0) == 1 && recv(entry.fd, &byte, 1, MSG_DONTWAIT) < 0 &&
            errno == ECONNRESET)
            ++reset;
    }
    EXPECT_GT(reset, 0u);
    pollfd newest{clients[clients.size() - 2], POLLIN, 0};
    EXPECT_EQ(poll(&newest, 1, 0), 0) << "the newest silent connection was closed";
    StopBesideTheFlood(clients);
}

TEST_F(ServiceHostTest, StopEndsTheServiceWhenTheDispatcherCannotEndWithinTheGrace) {
    // The host built with a grace of one second instead of eleven.
    fs::copy_file(fs::path(std::getenv("VX_BUILD_DIR")) / "tests" / "vxservice_quickstop",
                  m_Root / "vxservice", fs::copy_options::overwrite_existing);
    const std::string errors = (m_Root / "errors.txt").string();
    Spawn({"VX_FAKE_LOCAL=1", "VX_FAKE_HANG_END=1"}, errors);
    ASSERT_EQ(Greeting(m_Port), "hi\n");
    kill(m_Pid, SIGTERM);
    // The end hangs for a minute; the bound leaves room for a loaded machine.
    EXPECT_EQ(WaitForExit(40s), 0);
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "hanging");
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("vxservice: the modules did not stop within 1 s; the service ends "
                        "without them"),
              std::string::npos)
        << text;
}

TEST_F(ServiceHostTest, DispatcherThatCannotStartEndsTheHostWithOne) {
    Spawn({"VX_FAKE_FAIL_INIT=1"});
    EXPECT_EQ(WaitForExit(), 1);
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "deleted");
    EXPECT_TRUE(Listeners(m_Port).empty());
}

TEST_F(ServiceHostTest, PortBeyondTheTcpPortsEndsTheHostWithOneBeforeTheDispatcherIsMade) {
    // Cut to 16 bits this would be the free port.
    Spawn({"VX_FAKE_PORT=" + std::to_string(m_Port + 65536)});
    EXPECT_EQ(WaitForExit(), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"listen"});
    EXPECT_TRUE(Listeners(m_Port).empty());
}

TEST_F(ServiceHostTest, SecondHostOfTheSameTreeEndsAtOnceSayingWhyAndTouchesNothing) {
    Spawn({"VX_FAKE_LOCAL=1"});
    ASSERT_EQ(Greeting(m_Port), "hi\n");
    const pid_t first = m_Pid;
    // Another port, so that only the tree is shared; its calls go to a log of their own.
    const std::string errors = (m_Root / "second.err").string();
    const std::string secondLog = (m_Root / "second.log").string();
    const unsigned otherPort = VxTest::FreePort();
    Spawn({"VX_FAKE_LOG=" + secondLog, "VX_FAKE_PORT=" + std::to_string(otherPort),
           "VX_FAKE_LOCAL=1"},
          errors);
    const pid_t second = m_Pid;
    const int exitCode = WaitForExit();
    if (exitCode == -1) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(fs::exists(secondLog)) << "the second host loaded the dispatcher";
    EXPECT_TRUE(Listeners(otherPort).empty());
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("vxservice: a service already runs from " + m_Root.string() + " (process " +
                        std::to_string(first) + " holds"),
              std::string::npos)
        << text;

    // The first one serves on and stops as ever; then the tree is free for the next.
    m_Pid = first;
    EXPECT_EQ(Greeting(m_Port), "hi\n");
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    Spawn({"VX_FAKE_LOCAL=1"});
    EXPECT_EQ(Greeting(m_Port), "hi\n");
}

TEST_F(ServiceHostTest, HostThatCannotHaveThePortEndsBeforeTheDispatcherIsMade) {
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 4), 0);
    const std::string errors = (m_Root / "errors.txt").string();
    Spawn({"VX_FAKE_LOCAL=1"}, errors);
    EXPECT_EQ(WaitForExit(), 1);
    close(taken);
    EXPECT_EQ(Calls(), std::vector<std::string>{"listen"});
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("vxservice: cannot listen on 127.0.0.1 port " + std::to_string(m_Port)),
              std::string::npos)
        << text;
}

TEST_F(ServiceHostTest, PortTheDispatcherReadsHoldsWhenTheSettingsChangedInBetween) {
    const unsigned early = VxTest::FreePort();
    Spawn({"VX_FAKE_LOCAL=1", "VX_FAKE_EARLY_PORT=" + std::to_string(early)});
    EXPECT_EQ(Greeting(m_Port), "hi\n");
    EXPECT_TRUE(Listeners(early).empty());
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
}

// What a command prints on standard output and standard error together, and its exit code.
std::pair<int, std::string> Command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, output};
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The unit runs the host in the foreground (the stop signal tests above show it ending on SIGTERM).
TEST_F(ServiceHostTest, UnitOfTheTreeRunsItsHostAndStopsItWithSigterm) {
    const fs::path unit = m_Root / "vxservice.service";
    const auto written = Command(std::string(VX_CMAKE) + " -DVX_ROOT=" + m_Root.string() +
                                 " -DOUTPUT=" + unit.string() + " -P " + VX_WRITE_UNIT);
    ASSERT_EQ(written.first, 0) << written.second;
    std::ifstream in(unit.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nExecStart=" + (m_Root / "vxservice").string() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nType=simple\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nKillSignal=SIGTERM\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("@"), std::string::npos) << text;
    // systemd's own reading finds nothing to say.
    if (Command("command -v systemd-analyze").first == 0) {
        const auto verified = Command("systemd-analyze verify " + unit.string());
        EXPECT_EQ(verified, (std::pair<int, std::string>{0, ""}));
    }
}

TEST_F(ServiceHostTest, MissingDispatcherLibraryEndsTheHostWithOne) {
    fs::remove(m_Root / "bin" / "vxloader.so");
    Spawn({});
    EXPECT_EQ(WaitForExit(), 1);
}

// The host bounds the allocator's arenas, so that the pages each of its many threads freed are
// not kept once for every thread, and fixes the size from which blocks are mapped on their own, so
// that large blocks are given back when freed; a value the operator set in the environment stands.
struct ArenaCase {
    const char* Name;
    const char* Environment;
    unsigned Least;
    unsigned Most;
};

void PrintTo(const ArenaCase& c, std::ostream* out) {
    *out << c.Name;
}

// What the probe prints, run with the environment given (besides the allocator's variables of
// this test's own environment) and the probe's argument given.
std::string HeapProbe(const char* environment, const char* argument) {
    const char* build = std::getenv("VX_BUILD_DIR");
    EXPECT_NE(build, nullptr);
    if (build == nullptr)
        return "";
    const std::string probe = (fs::path(build) / "tests" / "vxservice_arenas").string();
    std::vector<std::string> command = {"/usr/bin/env",           "-u", "MALLOC_ARENA_MAX", "-u",
                                        "MALLOC_MMAP_THRESHOLD_", "-u", "GLIBC_TUNABLES"};
    if (*environment)
        command.emplace_back(environment);
    command.push_back(probe);
    if (*argument)
        command.emplace_back(argument);
    int status = -1;
    const std::string printed = VxTest::Output(command, status);
    EXPECT_EQ(status, 0) << printed;
    return printed;
}

class HeapArenasTest : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(HeapArenasTest, SixteenThreadsShareTheArenasOfTheBound) {
    const std::string printed = HeapProbe(GetParam().Environment, "");
    ASSERT_FALSE(printed.empty());
    const unsigned arenas = static_cast<unsigned>(std::stoul(printed));
    EXPECT_GE(arenas, GetParam().Least);
    EXPECT_LE(arenas, GetParam().Most);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, HeapArenasTest,
    ::testing::Values(ArenaCase{"HostsOwn", "", 1, unsigned(VxService::HEAP_ARENAS)},
                      ArenaCase{"OperatorsOwn", "MALLOC_ARENA_MAX=7", 7, 7},
                      ArenaCase{"OperatorsTunable", "GLIBC_TUNABLES=glibc.malloc.arena_max=6", 6,
                                6}),
    [](const ::testing::TestParamInfo<ArenaCase>& named) { return std::string(named.param.Name); });

struct MappedCase {
    const char* Name;
    const char* Environment;
    bool Mapped;
};

void PrintTo(const MappedCase& c, std::ostream* out) {
    *out << c.Name;
}

class HeapBlocksTest : public ::testing::TestWithParam<MappedCase> {};

TEST_P(HeapBlocksTest, ABlockAsLargeAsOneFreedIsMappedOnItsOwnUnderTheHostsThreshold) {
    EXPECT_EQ(HeapProbe(GetParam().Environment, "blocks"), GetParam().Mapped ? "1\n" : "0\n");
}

// The operators' threshold lies above the block, as glibc's own would after the first free.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, HeapBlocksTest,
    ::testing::Values(MappedCase{"HostsOwn", "", true},
                      MappedCase{"OperatorsOwn", "MALLOC_MMAP_THRESHOLD_=8388608", false},
                      MappedCase{"OperatorsTunable",
                                 "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=8388608", false}),
    [](const ::testing::TestParamInfo<MappedCase>& named) {
        return std::string(named.param.Name);
    });

} // namespace
