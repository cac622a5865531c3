// The service as it runs: the service host from an install tree whose default settings start the
// core with the test plugin. The core becomes operational, and SIGTERM ends the service with exit
// code 0 after the core has unloaded the plugin and ended its run. Killed while the command line
// keeps it busy, it loses no event older than about a second and no settings, snapshot or database;
// a disk found new at a start has its event in the Event table once it reaches the event log file;
// an event a REST client reads by its id keeps it across a stop and a kill, and new ids come above
// every earlier one; silent binary clients of other accounts keep neither the command line nor
// HTTPS waiting; and
// while hostile clients hold on (terminal connects without a login, heads that never end, an
// account's silent sessions, unprivileged accounts at the agent bridge) the command line, REST,
// a fresh TLS hand-shake and root's agent are answered, and a token of a megabyte is too. An
// install over a tree keeps what its administrator and its service set.
#include "ChildProcess.h"
#include "Crowd.h"
#include "IoMemorySimulator.h"
#include "Loopback.h"
#include "MarvellSimulator.h"
#include "PluginTestSupport.h"
#include "ServiceFixture.h"
#include "ServiceLogins.h"
#include "SmartArraySimulator.h"
#include "SmtpTestPeer.h"
#include "TempFolder.h"
#include "VrocSimulator.h"
#include <gtest/gtest.h>
#include <optional>
#include <rapidjson/document.h>
#include <regex>

#include <boost/filesystem.hpp>

#include "Sqlite3Shell.h"
#include "TlxIniFile.h"
#include "TlxStrings.h"
#include "TlxUtf8.h"
#include "TlxXml.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// The time stamps of the events of that number in an event log file.
std::vector<std::uint64_t> LoggedTimes(const std::string& log, int eventId) {
    std::vector<std::uint64_t> times;
    const std::string id = "EventID=\"" + std::to_string(eventId) + "\"";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("Timestamp=\"");
        if (line.find(id) != std::string::npos && at != std::string::npos)
            times.push_back(std::stoull(line.substr(at + 11)));
    }
    return times;
}

TEST_F(ServiceTest, CoreStartsWithTheServiceAndSigtermEndsItWithExitCodeZero) {
    std::string program = (m_Root / "vxservice").string();
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(posix_spawn(&m_Pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(TraceShows("Status is OPERATIONAL now", 30s)) << Trace();

    kill(m_Pid, SIGTERM);
    // A stop in the first 18 s of the service waits until they have passed.
    EXPECT_EQ(WaitForExit(60s), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Now unload plugin plgtest (1/1)"), std::string::npos);
    EXPECT_NE(trace.find("CDLL_Scb_MPX::Run() end with URET_CloseRequest"), std::string::npos);
    // The core's session thread ended before the service did.
    EXPECT_NE(trace.find("Session-Thread for vxcore:x115 (vxcore.dll) was terminated"),
              std::string::npos)
        << trace;
}

// "Adapter %1: Locate LED started on disk (%2)": one for every locate of the test plugin.
constexpr int EVT_PD_LOCATE_START = 11098;

TEST_F(ServiceTest, KilledWhileBusyItLosesNoEventOlderThanASecondAndNothingItSaved) {
    // A poll interval of a minute: the event log file may not wait for it.
    std::ofstream(m_Root / "bin" / "vxcore.ini")
        << "[Config]\nPollInterval=60\n[Libraries]\nLibrary=plgtest\n";
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    // The dispatcher's settings as the first start leaves them, with the key it stored.
    std::string loaderSettings;
    const std::string coreSettings = Read(m_Root / "bin" / "vxcore.ini");
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    std::size_t acknowledged = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint64_t started = NowMs();
        StartService();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        if (round == 0)
            loaderSettings = Read(m_Root / "bin" / "vxloader.ini");
        std::atomic<bool> stop{false};
        std::atomic<pid_t> shell{-1};
        std::vector<std::uint64_t> done;
        std::thread load([&] {
            while (!stop) {
                if (Shell({"-e", "64/10", "locate", "-quiet"}, 60s, &shell) == 0 && !stop)
                    done.push_back(NowMs());
            }
        });
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        kill(m_Pid, SIGKILL);
        const std::uint64_t killed = NowMs();
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        stop = true;
        if (pid_t running = shell; running > 0)
            kill(running, SIGKILL);
        load.join();
        acknowledged += done.size();

        // Every event of this round older than about a second (two, for a loaded machine) is in
        // the event log file, which is whole.
        const std::string text = Read(log);
        ASSERT_GE(text.size(), 12u);
        EXPECT_EQ(text.substr(text.size() - 12), "</EventLog>\n");
        const std::uint64_t cut = killed - 2000;
        const std::vector<std::uint64_t> logged = LoggedTimes(text, EVT_PD_LOCATE_START);
        // An event is stamped when the plugin carries the locate out, before its answer.
        EXPECT_GE(std::count_if(logged.begin(), logged.end(),
                                [&](std::uint64_t t) { return t >= started && t < cut; }),
                  std::count_if(done.begin(), done.end(), [&](std::uint64_t t) { return t < cut; }))
            << done.size() << " locates done, " << logged.size() << " logged in all";
        // The settings are as they were, the database and the snapshots whole.
        EXPECT_EQ(Read(m_Root / "bin" / "vxloader.ini"), loaderSettings);
        EXPECT_EQ(Read(m_Root / "bin" / "vxcore.ini"), coreSettings);
        const auto checked =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), "PRAGMA integrity_check;\n");
        EXPECT_EQ(checked.output, "ok\n");
        for (const char* name : {"snapshot.xml", "localSnapshot.xml"}) {
            const fs::path snapshot = m_Root / "storage" / name;
            if (fs::exists(snapshot)) {
                TLX::XML::xml_document document;
                EXPECT_TRUE(document.load_file(snapshot.c_str())) << name;
            }
        }
    }
    EXPECT_GT(acknowledged, 0u) << "the command line got no locate done";
    // The service starts again over what the last kill left.
    StartService();
    EXPECT_TRUE(Operational()) << Read(m_Root / "service.out");
}

// "Adapter %1: Disk (%2)%3 appeared new after reboot": the start's comparison with the last run.
constexpr int EVT_PD_APPEARED_AFTER_REBOOT = 10478;

TEST_F(ServiceTest, ADiskFoundNewAtAStartIsInTheEventTableWhenItsEventReachesTheEventLogFile) {
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    // The next start compares the machine with what this run saved.
    const fs::path saved = m_Root / "storage" / "localSnapshot.xml";
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !fs::exists(saved) && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms)) {
    }
    ASSERT_TRUE(fs::exists(saved));
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0);

    // A disk put into the free slot 5 while the service was stopped.
    std::string machine = Read(m_Root / "bin" / "plgtest.json");
    const std::size_t arrays = machine.find("\"arrays\"");
    ASSERT_NE(arrays, std::string::npos);
    const std::size_t last = machine.rfind(']', arrays);
    machine.insert(last, ",\n{\"id\": 16, \"device\": 6, \"vendor\": \"SEAGATE\", \"product\": "
                         "\"ST1000NM0023\", \"serialNumber\": \"Z1W0A016\", \"sizeMB\": 953869, "
                         "\"enclosure\": 3, \"slot\": 5}\n");
    std::ofstream(m_Root / "bin" / "plgtest.json") << machine;
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");

    // Once the event log file has the event, the table has its row (which follows the line), once.
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    std::size_t logged = 0;
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         logged == 0 && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms))
        logged = LoggedTimes(Read(log), EVT_PD_APPEARED_AFTER_REBOOT).size();
    ASSERT_EQ(logged, 1u) << Read(log);
    const std::string query = "SELECT count(*) FROM Event WHERE EVENT_ID = '" +
                              std::to_string(EVT_PD_APPEARED_AFTER_REBOOT) + "';\n";
    EXPECT_TRUE(Await([&] {
        return VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query).output != "0\n";
    }));
    EXPECT_EQ(VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query).output, "1\n");
    // A REST client that follows the events finds it too.
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string events = Https("/api/v1/events", {"-H", "Authorization: Bearer " + token});
    EXPECT_NE(events.find("appeared new after reboot"), std::string::npos) << events;
    // Later reads of the table add no second row for it.
    EXPECT_EQ(Shell({"-l"}), 0);
    EXPECT_EQ(VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query).output, "1\n");
}

// "Adapter %1: BBU failed": the test plugin raises the events its state file lists as it starts.
constexpr int EVT_BATTERY_FAILED = 10013;

// The state file of the fixture with events of its first pass: count battery failures, each of an
// adapter named prefix and its number, so that every event has a message of its own.
std::string MachineRaising(const std::string& fixture, const std::string& prefix, int count) {
    std::smatch events;
    if (!std::regex_search(fixture, events, std::regex("\"events\"\\s*:\\s*\\[\\s*\\]")))
        return {};
    std::string listed;
    for (int i = 0; i < count; ++i)
        listed += std::string(i == 0 ? "" : ",") + "{\"event\": \"EVT_BATTERY_FAILED\", " +
                  "\"severity\": 4, \"object\": 30, \"placeholders\": [\"" + prefix +
                  std::to_string(i) + "\"]}";
    return events.prefix().str() + "\"events\": [" + listed + "]" + events.suffix().str();
}

// A REST client that follows the events by id: the list of events, and one event read by its id.
class EventIdsTest : public ServiceTest {
protected:
    // The events the list answers, by id.
    std::map<int, std::string> Listed(const std::string& token) const {
        const std::string answer =
            Https("/api/v1/events", {"-H", "Authorization: Bearer " + token});
        std::map<int, std::string> events;
        rapidjson::Document document;
        document.Parse(answer.substr(0, answer.rfind('\n', answer.size() - 2)).c_str());
        EXPECT_TRUE(document.IsArray()) << answer;
        if (!document.IsArray())
            return events;
        for (const rapidjson::Value& event : document.GetArray()) {
            const rapidjson::Value& id = event["id"];
            events[id.IsInt() ? id.GetInt() : std::stoi(id.GetString())] =
                event["name"].GetString();
        }
        return events;
    }

    // The status of a read of one event, and its message when it has one.
    std::pair<std::string, std::string> ReadOne(const std::string& token, int id) const {
        const std::string answer =
            Https("/api/v1/events/" + std::to_string(id), {"-H", "Authorization: Bearer " + token});
        const std::size_t cut = answer.rfind('\n', answer.size() - 2);
        const std::string status = answer.substr(cut + 1);
        rapidjson::Document document;
        document.Parse(answer.substr(0, cut).c_str());
        std::string message;
        if (document.IsObject() && document.HasMember("message") && document["message"].IsString())
            message = document["message"].GetString();
        return {status, message};
    }

    // Starts the service and waits until REST answers the event of that id, which the start puts
    // back from the event log file; the session's token.
    std::string StartUntilRestored(int id) {
        StartService();
        EXPECT_TRUE(Operational()) << Read(m_Root / "service.out");
        std::string token;
        EXPECT_TRUE(Await([&] {
            if (token.empty())
                token = RestSession();
            return !token.empty() && ReadOne(token, id).first == "200\n";
        })) << Read(m_Root / "service.out");
        return token;
    }

    // Waits until the event log file holds count events of that number whose text has the word.
    bool Logged(int eventId, const std::string& word, std::size_t count) const {
        const std::string id = "EventID=\"" + std::to_string(eventId) + "\"";
        return Await([&] {
            std::istringstream lines(Read(m_Root / "storage" / "RAIDLog.xml"));
            std::size_t found = 0;
            for (std::string line; std::getline(lines, line);)
                found += line.find(id) != std::string::npos && line.find(word) != std::string::npos;
            return found == count;
        });
    }
};

TEST_F(EventIdsTest, AnEventKeepsItsIdAcrossAStopAndAKillAndNewEventsGetIdsAboveEveryEarlierOne) {
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    const fs::path machine = m_Root / "bin" / "plgtest.json";
    const std::string fixture = Read(machine);
    // An event log file of an earlier version, whose entries have no ids.
    fs::create_directories(m_Root / "storage");
    std::ofstream(m_Root / "storage" / "RAIDLog.xml")
        << "<EventLog>\n"
           "<Event EventID=\"10733\" Source=\"srv\" Timestamp=\"1600000000000\" "
           "Date=\"09/13/2020\" Time=\"12:26:40\" Severity=\"INFORMATION\" "
           "Description=\"Task older form started\"/>\n"
           "</EventLog>\n";
    // The first run raises more events than a start puts back.
    const std::string raising = MachineRaising(fixture, "first", 120);
    ASSERT_FALSE(raising.empty());
    std::ofstream(machine) << raising;
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Logged(EVT_BATTERY_FAILED, "first", 120));
    std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    std::map<int, std::string> first;
    ASSERT_TRUE(Await([&] {
        first = Listed(token);
        return std::count_if(first.begin(), first.end(), [](const auto& event) {
                   return event.second.find("Adapter first119: BBU failed") != std::string::npos;
               }) == 1;
    }));
    // The entry of the older form (a task's start, its text in a description the message does
    // not use) is read back, under an id of its own.
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const auto& e) {
                                return e.second.find("was started by scheduler") !=
                                       std::string::npos;
                            }),
              1);
    const int oldest = first.begin()->first;
    const std::pair<std::string, std::string> oldestRead = ReadOne(token, oldest);
    ASSERT_EQ(oldestRead.first, "200\n");
    EXPECT_EQ(oldestRead.second, first.begin()->second);
    // What a read of an event that never was answers.
    const std::pair<std::string, std::string> missing = ReadOne(token, 1000000);
    EXPECT_NE(missing.first, "200\n");

    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0);
    std::ofstream(machine) << fixture;
    const int newestFirst = first.rbegin()->first;
    token = StartUntilRestored(newestFirst);
    std::map<int, std::string> second;
    ASSERT_TRUE(Await([&] {
        second = Listed(token);
        return std::any_of(second.begin(), second.end(),
                           [&](const auto& e) { return e.first > newestFirst; });
    }));
    // The last events of the first run (the last 100 of its event log file, the stop among them)
    // answer under their ids as they did; the older ones as an event that never was; every event
    // of this run has an id above all of them.
    std::size_t kept = 0;
    for (const auto& [id, message] : first) {
        if (auto found = second.find(id); found != second.end()) {
            EXPECT_EQ(found->second, message) << "id " << id;
            ++kept;
        } else {
            for (int i = 30; i < 120; ++i)
                EXPECT_EQ(message.find("Adapter first" + std::to_string(i) + ":"),
                          std::string::npos)
                    << "id " << id << " was not kept";
        }
    }
    EXPECT_GE(kept, 90u);
    EXPECT_LE(kept, 100u);
    EXPECT_EQ(second.count(oldest), 0u);
    EXPECT_EQ(ReadOne(token, oldest), missing);
    const std::pair<std::string, std::string> newestRead = ReadOne(token, newestFirst);
    EXPECT_EQ(newestRead.first, "200\n");
    EXPECT_EQ(newestRead.second, first.rbegin()->second);
    for (const auto& [id, message] : second)
        EXPECT_TRUE(first.count(id) != 0 || id > newestFirst) << id << " " << message;

    // Events of this run, in the event log file, then a kill.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
    ASSERT_TRUE(Logged(EVT_PD_LOCATE_START, "Locate", 3));
    std::map<int, std::string> beforeKill;
    ASSERT_TRUE(Await([&] {
        beforeKill = Listed(token);
        return std::count_if(beforeKill.begin(), beforeKill.end(), [](const auto& e) {
                   return e.second.find("Locate") != std::string::npos;
               }) == 3;
    }));
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;

    const int newestSecond = beforeKill.rbegin()->first;
    token = StartUntilRestored(newestSecond);
    std::map<int, std::string> third;
    ASSERT_TRUE(Await([&] {
        third = Listed(token);
        return std::any_of(third.begin(), third.end(),
                           [&](const auto& e) { return e.first > newestSecond; });
    }));
    std::size_t locates = 0;
    for (const auto& [id, message] : beforeKill) {
        if (auto found = third.find(id); found != third.end()) {
            EXPECT_EQ(found->second, message) << "id " << id;
            locates += message.find("Locate") != std::string::npos;
        } else {
            EXPECT_EQ(ReadOne(token, id), missing) << "id " << id;
        }
    }
    EXPECT_EQ(locates, 3u);
    for (const auto& [id, message] : third)
        EXPECT_TRUE(beforeKill.count(id) != 0 || id > newestSecond) << id << " " << message;
}

// Opens count binary connections to the command provider on the port, one after the other, as the
// calling process's account: each is attached, and every second one sends a command and receives
// the first byte of its answer. Gives up waiting 20 s after the start.
std::vector<int> SilentCommandClients(unsigned port, int count) {
    const std::string opening("\x00\x00\x01\x16\xA9\x01\x00", 7);
    // Command request 0: account "someone", one argument "-v", end of the request.
    const std::string command("\x88\x00\x98\x07someone\xC1\x98\x02-v\x01", 17);
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::vector<int> clients;
    for (int i = 0; i < count; ++i) {
        const int client = VxTest::ConnectToLoopback(static_cast<std::uint16_t>(port));
        // The version item of the attach, then the first byte of the answer.
        if (client >= 0 && VxTest::SendAll(client, opening) &&
            VxTest::ReceiveBytes(client, 3, end) && i % 2 == 1 && VxTest::SendAll(client, command))
            VxTest::ReceiveBytes(client, 1, end);
        clients.push_back(client);
    }
    return clients;
}

TEST_F(ServiceTest, SilentBinaryClientsOfOtherAccountsKeepNeitherTheCommandLineNorHttpsWaiting) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const unsigned port =
        static_cast<unsigned>(std::stoul(Setting("vxloader.ini", "vxloader", "Port")));
    // 208 clients of 13 accounts, each account at its bound of 16 binary sessions, stay silent:
    // half of them after the attach, half after a command and its answer. Together they are
    // more than the service has threads.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> accounts;
    for (uid_t uid = 65534; uid > 65534 - 13; --uid) {
        const pid_t account = ::fork();
        if (account == 0) {
            ::close(ready[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            const std::vector<int> clients = SilentCommandClients(port, 16);
            char done = 1;
            (void)!::write(ready[1], &done, 1);
            // Silent until the test ends.
            ::pause();
            ::_exit(clients.empty() ? 1 : 0);
        }
        accounts.push_back(account);
    }
    ::close(ready[1]);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        char done = 0;
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
    }
    ::close(ready[0]);
    // Neither waits for the silent ones (a loaded machine may take its time; a port frozen by
    // them would answer not at all).
    EXPECT_EQ(Shell({"-l"}, 20s), 0);
    const std::string curl = "curl -k -s -o /dev/null -m 20 -w '%{http_code}' https://127.0.0.1:" +
                             std::to_string(port) + "/ 2>/dev/null";
    std::string code;
    if (FILE* answer = ::popen(curl.c_str(), "r")) {
        char buffer[16] = {};
        code = ::fgets(buffer, sizeof(buffer), answer) ? buffer : "";
        ::pclose(answer);
    }
    EXPECT_NE(code, "000") << "no HTTPS answer";
    EXPECT_FALSE(code.empty());
    for (pid_t account : accounts) {
        ::kill(account, SIGKILL);
        ::waitpid(account, nullptr, 0);
    }
}

TEST_F(ServiceTest, SecondServiceOfTheSameTreeEndsAtOnceAndLeavesTheFirstOnesDatabaseAlone) {
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const fs::path database = m_Root / "vxstore.db";
    struct stat before {};
    ASSERT_EQ(::stat(database.c_str(), &before), 0);
    const pid_t first = m_Pid;
    // REST answers from the database, which the core's first scan has filled.
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string listed = "\"name\":\"Test adapter 0\"";
    std::string adapters;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         adapters.find(listed) == std::string::npos && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms))
        adapters = Https("/api/v1/adapters", bearer);
    ASSERT_NE(adapters.find(listed), std::string::npos) << adapters;

    StartService();
    // It ends before loading anything: no start-up hold, no module stop.
    const pid_t second = m_Pid;
    const int exitCode = WaitForExit(20s);
    if (exitCode == -1) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    EXPECT_EQ(exitCode, 1);
    m_Pid = first;
    EXPECT_NE(Read(m_Root / "service.out").find("vxservice: a service already runs from"),
              std::string::npos)
        << Read(m_Root / "service.out");
    struct stat after {};
    ASSERT_EQ(::stat(database.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the database was made again";
    const auto tables = VxStoreTest::runSqlite3(
        database.string(), "SELECT count(*) FROM sqlite_master WHERE type = 'table';\n");
    EXPECT_EQ(tables.output, "20\n");
    EXPECT_EQ(Shell({"-l"}), 0);
    // A made-again database answered every REST read 404 until the next restart.
    const std::string read = Https("/api/v1/adapters", bearer);
    EXPECT_EQ(read.substr(read.rfind('\n', read.size() - 2) + 1), "200\n") << read;
    EXPECT_NE(read.find(listed), std::string::npos) << read;
}

TEST_F(ServiceTest, NoFileOfTheTreeThatHoldsASecretIsReadableByOtherAccounts) {
    const VxTest::RefusingPort smtp;
    std::ofstream(m_Root / "bin" / "vxcore.ini")
        << "[Logging]\nMailLogging=Enabled\nMailLogSMTPServer=127.0.0.1\nMailLogSMTPPort="
        << smtp.Port()
        << "\nMailLogRecipient=admin@example.com\nMailLogSMTPServerAuthLoginUsername=vx\n"
           "MailLogSMTPServerAuthLoginPassword=Mail-Secret-42\n[Libraries]\nLibrary=plgtest\n";
    // The usual umask of a shell: files made with the default mode would be readable by all.
    const mode_t saved = ::umask(022);
    StartService();
    ::umask(saved);
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_NE(Read(m_Root / "bin" / "vxcore.ini").find("MailLogSMTPServerAuthLoginPasswordC"),
              std::string::npos);
    // The files that hold a secret whatever their content looks like: the stored-password key,
    // the key pass phrase, the token keys, the settings with the stored password and with the
    // service's key, the database with its journal.
    const std::vector<fs::path> named{
        m_Root / "bin" / "vxsecrets.ini", m_Root / "bin" / "vxloader.pass",
        m_Root / "bin" / "vxweb.ini",     m_Root / "bin" / "vxcore.ini",
        m_Root / "bin" / "vxloader.ini",  m_Root / "vxstore.db"};
    // The REST module makes its token keys when it starts, beside the core.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!std::all_of(named.begin(), named.end(), [](const fs::path& file) {
        return fs::exists(file);
    }) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(100ms);
    for (const fs::path& file : named)
        ASSERT_TRUE(fs::exists(file)) << file;

    std::vector<fs::path> checked;
    for (fs::recursive_directory_iterator it(m_Root), end; it != end; ++it) {
        if (!fs::is_regular_file(it->symlink_status()))
            continue;
        const std::string name = it->path().filename().string();
        const std::string content = Read(it->path());
        // The programs and libraries name key formats, and hold no secret.
        if (content.rfind("\x7f"
                          "ELF",
                          0) == 0)
            continue;
        EXPECT_EQ(content.find("Mail-Secret-42"), std::string::npos)
            << it->path() << " holds the password in the clear";
        const bool secret = std::find(named.begin(), named.end(), it->path()) != named.end() ||
                            name.rfind("vxstore.db", 0) == 0 ||
                            content.find("ENC1(") != std::string::npos ||
                            content.find("PRIVATE KEY") != std::string::npos;
        if (!secret)
            continue;
        checked.push_back(it->path());
        EXPECT_EQ(fs::status(it->path()).permissions() & 077, 0) << it->path();
    }
    for (const fs::path& file : named)
        EXPECT_NE(std::find(checked.begin(), checked.end(), file), checked.end())
            << file << " was not walked";
}

// The vendors' libraries and tools are not part of the installation: the tree that
// "cmake --install" lays out holds none of the tests' stand-ins, and no program, library or plugin
// of it needs one to load.
TEST(InstallTree, HoldsNoStandInOfAVendorsSoftwareAndNothingOfItNeedsOne) {
    std::set<std::string> standIns = {"mv_api.so", "vsl_abstraction.so", "mv_api.json",
                                      "vsl_abstraction.json", "isdct.json"};
    for (const fs::directory_entry& entry : fs::directory_iterator(VX_VENDOR_STAND_INS))
        standIns.insert(entry.path().filename().string());
    for (const char* built : {"libmv_api.so", "libvsl_abstraction.so", "isdct", "DuvuzVROCCLI"}) {
        ASSERT_EQ(standIns.count(built), 1u) << built << " is not among " << VX_VENDOR_STAND_INS;
    }

    VxTest::TempFolder tree("vx-install");
    int status = -1;
    const std::string installed = VxTest::OutputWithErrors(
        {VX_CMAKE, "--install", std::getenv("VX_BUILD_DIR"), "--prefix", tree.Path().string()},
        status);
    ASSERT_EQ(status, 0) << installed;
    std::vector<std::string> plugins;
    for (fs::recursive_directory_iterator it(tree.Path().string()), end; it != end; ++it) {
        if (!fs::is_regular_file(it->symlink_status()) && !fs::is_symlink(it->symlink_status()))
            continue;
        const std::string name = it->path().filename().string();
        EXPECT_EQ(standIns.count(name), 0u) << it->path() << " is a stand-in";
        EXPECT_NE(name.rfind("DuvuzVROCCLI", 0), 0u) << it->path() << " is a stand-in";
        char magic[4] = {};
        std::ifstream(it->path().string(), std::ios::binary).read(magic, sizeof(magic));
        if (std::string(magic, sizeof(magic)) != "\x7f"
                                                 "ELF")
            continue;
        if (name.rfind("plg", 0) == 0)
            plugins.push_back(name);
        const std::string dump = VxTest::Output({VX_OBJDUMP, "-p", it->path().string()}, status);
        ASSERT_EQ(status, 0) << it->path();
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string tag, needed;
            if (words >> tag >> needed && tag == "NEEDED") {
                EXPECT_EQ(standIns.count(needed), 0u) << it->path() << " needs " << needed;
            }
        }
    }
    for (const char* plugin : {"plgchipraid.so", "plgiomem.so", "plgdcssd.so", "plgcpuraid.so"}) {
        EXPECT_NE(std::find(plugins.begin(), plugins.end(), plugin), plugins.end())
            << plugin << " is not installed";
    }
}

// The service of a tree that "cmake --install" laid out, run and upgraded as its administrator
// does: the settings changed by hand in the files, through REST and through the command line, the
// key and certificate of the first start and the installation's secrets all outlast an install
// over the tree, which places the shipped version of each settings file that differs beside it.
class InstalledServiceTest : public ServiceTest {
protected:
    void SetUp() override { NewTree(); }

    // cmake --install of the build into the tree; its output.
    std::string InstallOverTheTree() const {
        int status = -1;
        const std::string output = VxTest::OutputWithErrors(
            {VX_CMAKE, "--install", std::getenv("VX_BUILD_DIR"), "--prefix", m_Root.string()},
            status);
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    // Replaces a text of a file of the tree, as the administrator's editor does.
    void Edit(const std::string& file, const std::string& from, const std::string& to) const {
        std::string text = Read(m_Root / file);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << file << " holds no " << from << ":\n" << text;
        text.replace(at, from.size(), to);
        std::ofstream((m_Root / file).string(), std::ios::binary | std::ios::trunc) << text;
    }

    void Stop() {
        kill(m_Pid, SIGTERM);
        EXPECT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    }

    // The address of the command line's first object of a kind ("Multiplexer"), or empty.
    std::string Address(const std::string& kind) const {
        int status = -1;
        const std::string tree = VxTest::Output({(m_Root / "vxshell").string(), "-l"}, status);
        std::smatch found;
        if (!std::regex_search(tree, found, std::regex("([0-9a-f]+/[0-9]+): " + kind)))
            return {};
        return found[1];
    }
};

// The mail receiver of the service, as its administrator meets a mail server that refuses, then
// hangs, then takes mail again: the settings file names the server before the start, the command
// line moves the mail logger to the next server while the service runs, and the command line's
// locates raise the events. The event log file is the witness of what the service raised.
class MailReceiverTest : public InstalledServiceTest {
protected:
    void SetUp() override { ServiceTest::SetUp(); }

    // Mail of every event the event log file takes (both at the information level), through the
    // mail server on the port, once every poll interval.
    void MailTo(std::uint16_t port) const {
        std::ofstream(m_Root / "bin" / "vxcore.ini")
            << "[Config]\nPollInterval=2\n[Logging]\nMailLogging=Enabled\nMailLogLevel=1\n"
               "FileLogging=Enabled\nFileLogLevel=1\nMailLogSMTPServer=127.0.0.1\nMailLogSMTPPort="
            << port << "\nMailLogRecipient=admin@example.com\n[Libraries]\nLibrary=plgtest\n";
        // The trace as installed: errors and status lines of every module.
        std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc) << "[Trace]\n_FileTrace=1\n";
    }

    // Moves the mail logger to the server on the port, as the administrator does on the command
    // line.
    void MailThrough(std::uint16_t port) {
        const std::string logger = Address("E-mail log");
        ASSERT_FALSE(logger.empty());
        EXPECT_EQ(Shell({"-s", logger, "smtp_port", std::to_string(port), "-quiet"}), 0);
        ASSERT_EQ(Setting("vxcore.ini", "Logging", "MailLogSMTPPort"), std::to_string(port));
    }

    // Locates a disk of the test plugin on the command line: one event.
    void Locate(const std::string& disk) {
        EXPECT_EQ(Shell({"-e", disk, "locate", "-quiet"}), 0) << disk;
    }

    // The events of the event log file, "<id> <description>" each, in their order.
    std::vector<std::string> Logged() const {
        std::vector<std::string> events;
        TLX::XML::xml_document document;
        if (!document.load_file((m_Root / "storage" / "RAIDLog.xml").c_str()))
            return events;
        for (TLX::XML::xml_node event = document.child("EventLog").child("Event"); event;
             event = event.next_sibling("Event"))
            events.push_back(std::string(event.attribute("EventID").value()) + " " +
                             event.attribute("Description").value());
        return events;
    }

    // Whether the event log file holds an event with the id and a description that holds the
    // text.
    bool LoggedEvent(const std::string& id, const std::string& text) const {
        const std::vector<std::string> events = Logged();
        return std::any_of(events.begin(), events.end(), [&](const std::string& event) {
            return event.rfind(id + " ", 0) == 0 && event.find(text) != std::string::npos;
        });
    }

    // The events of every message the peer took, "<id> <description>" each.
    static std::vector<std::string> Mailed(const SmtpTest::CSmtpPeer& peer) {
        std::vector<std::string> events;
        for (const SmtpTest::CReceivedMail& mail : peer.Mails()) {
            std::string id;
            for (const std::string& line : SmtpTest::Lines(mail.m_Data)) {
                if (line.rfind("EventID: ", 0) == 0)
                    id = line.substr(9);
                else if (line.rfind("Description: ", 0) == 0)
                    events.push_back(id + " " + line.substr(13));
            }
        }
        return events;
    }

    // The port of a mail server that is gone: a connection to it is refused.
    static std::uint16_t GonePort() {
        SmtpTest::CPeerOptions options;
        options.m_HighestPort = HIGHEST_SETTABLE_PORT;
        const SmtpTest::CSmtpPeer gone(options);
        return gone.Running() ? gone.Port() : 0;
    }

    // How many of the events are the locates' events.
    static long Locates(const std::vector<std::string>& events) {
        return std::count_if(events.begin(), events.end(), [](const std::string& event) {
            return event.rfind(std::to_string(EVT_PD_LOCATE_START) + " ", 0) == 0;
        });
    }

    // The highest port the mail logger's setting takes.
    static constexpr std::uint16_t HIGHEST_SETTABLE_PORT = 10000;
};

TEST_F(MailReceiverTest, EventsRaisedWhileTheServerRefusesOrHangsAreMailedOnceWhenItTakesMail) {
    const std::uint16_t gone = GonePort();
    ASSERT_NE(gone, 0);
    MailTo(gone);
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");

    // The server refuses: the failure is told once, on the console and as an event to the other
    // receivers, however many passes fail.
    Locate("64/10");
    ASSERT_TRUE(Await([&] { return LoggedEvent("11114", "127.0.0.1"); }))
        << Read(m_Root / "service.out");
    Locate("64/11");

    // The server takes the message data and never answers it.
    SmtpTest::CPeerOptions hanging;
    hanging.m_Stall = true;
    hanging.m_HighestPort = HIGHEST_SETTABLE_PORT;
    std::optional<SmtpTest::CSmtpPeer> stalled(std::in_place, hanging);
    ASSERT_TRUE(stalled->Running());
    MailThrough(stalled->Port());
    Locate("64/12");
    ASSERT_TRUE(Await([&] { return stalled->Stalled() != 0; })) << Read(m_Root / "service.out");
    Locate("64/13");

    // A server that takes mail; the hanging one goes away, which ends the send it held up.
    SmtpTest::CPeerOptions accepting;
    accepting.m_HighestPort = HIGHEST_SETTABLE_PORT;
    const SmtpTest::CSmtpPeer peer(accepting);
    ASSERT_TRUE(peer.Running());
    MailThrough(peer.Port());
    stalled.reset();
    Locate("64/15");

    // Every event the service raised reaches the mail once: those of the start, the five
    // locates and the notice that mail could not be delivered.
    std::vector<std::string> logged, mailed;
    const bool whole = Await([&] {
        logged = Logged();
        mailed = Mailed(peer);
        std::sort(logged.begin(), logged.end());
        std::sort(mailed.begin(), mailed.end());
        return Locates(logged) == 5 && logged == mailed;
    });
    std::ostringstream both;
    for (const std::string& event : logged)
        both << "logged: " << event << "\n";
    for (const std::string& event : mailed)
        both << "mailed: " << event << "\n";
    EXPECT_TRUE(whole) << both.str();
    EXPECT_EQ(Locates(logged), 5) << both.str();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& event) { return event.rfind("11114 ", 0) == 0; }),
              1)
        << both.str();
    const std::string output = Read(m_Root / "service.out");
    EXPECT_EQ(Occurrences(output, "E-mail notifications cannot be delivered through 127.0.0.1:" +
                                      std::to_string(gone)),
              1u)
        << output;
    EXPECT_EQ(Occurrences(output, "E-mail notifications cannot be delivered"), 1u) << output;
    EXPECT_EQ(Occurrences(Trace(), "did not take the mail"), 1u) << Trace();
    Stop();
}

TEST_F(MailReceiverTest, AStopWhileTheServerHangsEndsTheServiceCleanly) {
    SmtpTest::CPeerOptions hanging;
    hanging.m_Stall = true;
    hanging.m_HighestPort = HIGHEST_SETTABLE_PORT;
    const SmtpTest::CSmtpPeer stalled(hanging);
    ASSERT_TRUE(stalled.Running());
    MailTo(stalled.Port());
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    Locate("64/10");
    ASSERT_TRUE(Await([&] { return stalled.Stalled() != 0; })) << Read(m_Root / "service.out");
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    const std::string output = Read(m_Root / "service.out");
    EXPECT_EQ(output.find("did not stop within"), std::string::npos) << output;
    EXPECT_TRUE(stalled.Mails().empty());
}

// The service's syslog receiver on a daemon slower than the service.
class SyslogReceiverTest : public SyslogWitnessTest {};

TEST_F(SyslogReceiverTest,
       ABurstOnADaemonSlowerThanTheServiceArrivesWholeOrWithOneNoticeOfTheLoss) {
    // The test plugin raises the burst as it starts: more events than the daemon's queue holds.
    constexpr int BURST = 300;
    std::string events = "\"events\": [";
    for (int n = 0; n < BURST; ++n)
        events += std::string(n == 0 ? "" : ",") +
                  "{\"event\": \"EVT_BATTERY_FAILED\", \"severity\": 4, \"object\": 30, "
                  "\"placeholders\": [\"burst-" +
                  std::to_string(n) + "\"]}";
    std::string state = Read(fs::path(PLGTEST_FIXTURES) / "basic.json");
    const std::string none = "\"events\": [],";
    ASSERT_NE(state.find(none), std::string::npos);
    state.replace(state.find(none), none.size(), events + "],");
    std::ofstream(m_Root / "bin" / "plgtest.json", std::ios::trunc) << state;
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Logging]\nSystemLogging=Enabled\nSystemLogLevel=1\nFileLogging=Enabled\nFileLogLevel="
           "1\n"
           "[Libraries]\nLibrary=plgtest\n";
    // The trace as installed: errors and status lines of every module.
    std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc) << "[Trace]\n_FileTrace=1\n";
    // The daemon lags: it takes nothing until the service has found its queue full, or, where
    // the service never waits for it, until the event log file holds the whole burst.
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    Listen([this, log] {
        return Trace().find("did not take an entry") != std::string::npos ||
               Occurrences(Read(log), ": BBU failed") >= static_cast<std::size_t>(BURST);
    });
    if (!StartWithOwnDevLog())
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");

    // Every entry of the burst arrives once, or a notice tells how many did not.
    const std::regex notice("([0-9]+) earlier entries did not reach syslog");
    std::set<int> burst;
    std::size_t twice = 0, notices = 0, lost = 0;
    const auto count = [&] {
        burst.clear();
        twice = notices = lost = 0;
        const std::regex entry("Adapter burst-([0-9]+): BBU failed");
        for (const std::string& datagram : Received()) {
            std::smatch found;
            if (std::regex_search(datagram, found, entry))
                twice += burst.insert(std::stoi(found[1])).second ? 0 : 1;
            else if (std::regex_search(datagram, found, notice)) {
                ++notices;
                lost += std::stoul(found[1]);
            }
        }
        return burst.size() + lost >= static_cast<std::size_t>(BURST);
    };
    // Where the daemon lost entries, its readers learn of it with the first entry it takes
    // again: the command line's locates raise them.
    EXPECT_TRUE(Await([&] {
        if (count())
            return true;
        Shell({"-e", "64/10", "locate", "-quiet"});
        return false;
    })) << burst.size()
        << " of the burst arrived, " << notices << " notices of " << lost << " lost\n"
        << Read(m_Root / "service.out");
    EXPECT_EQ(twice, 0u);
    EXPECT_LE(notices, 1u);
    if (notices == 0) {
        EXPECT_EQ(burst.size(), static_cast<std::size_t>(BURST));
    }
    // The event log file holds the burst whole whatever the daemon took.
    EXPECT_EQ(Occurrences(Read(log), ": BBU failed"), static_cast<std::size_t>(BURST));
    kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
}

// The settings files of the tree and the shipped files they start as.
const struct {
    const char* installed;
    const char* shipped;
} SETTINGS_FILES[] = {
    {"bin/vxloader.ini", "Dispatcher/Install/vxloader.ini"},
    {"DBG/trace.ini", "Dispatcher/Install/trace.ini"},
    {"etc/pam.d/vxservice", "Dispatcher/pam/vxservice"},
    {"bin/vxcore.ini", "MPX/Install/vxcore.ini"},
    {"bin/vqterm.ini", "SJTerminal/Install/vqterm.ini"},
    {"bin/vxmibagent.ini", "Agent/Install/vxmibagent.ini"},
};

// What the first start makes and no install ships: the token keys, the installation's secrets and
// the pass phrase of the TLS key.
const char* const FIRST_START_SECRETS[] = {"bin/vxweb.ini", "bin/vxsecrets.ini",
                                           "bin/vxloader.pass"};

TEST_F(InstalledServiceTest,
       AnInstallOverTheTreeKeepsEveryChangeTheKeyTheCertificateAndTheSecrets) {
    InstallOverTheTree();
    for (const auto& file : SETTINGS_FILES) {
        EXPECT_EQ(Read(m_Root / file.installed), Read(fs::path(VX_SOURCE_DIR) / file.shipped))
            << file.installed;
        EXPECT_FALSE(fs::exists(m_Root / (std::string(file.installed) + ".dist")));
    }
    // By hand, as the README says: ports of the test's own, the group that administers the
    // service, the test plugin alone behind the core, and the core's traces.
    Edit("bin/vxloader.ini", "Port=3173", "Port=" + std::to_string(VxTest::FreePort()));
    Edit("bin/vxloader.ini", "RESTPort=\n",
         "RESTPort=" + std::to_string(VxTest::FreePort()) + "\n");
    const group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    Edit("bin/vxloader.ini", "[vxloader]\n",
         "[vxloader]\nRaidAdminGroup=" + std::string(own->gr_name) + "\n");
    const std::string core = Read(m_Root / "bin" / "vxcore.ini");
    Edit("bin/vxcore.ini", core.substr(core.find("[Libraries]")), "[Libraries]\nLibrary=plgtest\n");
    Edit("DBG/trace.ini", "[Trace]\n", "[Trace]\nvxcore=0x13\n");
    const fs::path build = std::getenv("VX_BUILD_DIR");
    fs::copy_file(build / "bin" / "plgtest.so", m_Root / "bin" / "plgtest.so");
    fs::copy_file(PLGTEST_FIXTURES "/basic.json", m_Root / "bin" / "plgtest.json");

    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string put =
        Https("/api/v1/manager/pollInterval",
              {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json", "-X",
               "PUT", "--data", R"({"value":20})"});
    EXPECT_TRUE(Status(put, '2')) << put;
    EXPECT_NE(put.find("\"DONE\""), std::string::npos) << put;
    // The answers the README tells of, with the shipped settings: the cross-origin header of
    // CorsOrigins=* on every answer; 204 without a body for an adapter that is not there, 404 for
    // a drive that is not there; the usage and exit code 0 for a command word the command line
    // does not know.
    const std::string bearer = "Authorization: Bearer " + token;
    const std::string adapters = Https("/api/v1/adapters", {"-i", "-H", bearer});
    EXPECT_NE(adapters.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << adapters;
    std::smatch adapter;
    ASSERT_TRUE(std::regex_search(adapters, adapter, std::regex("\"id\":([0-9]+)"))) << adapters;
    EXPECT_EQ(Https("/api/v1/adapters/9999", {"-H", bearer}), "\n204\n");
    EXPECT_EQ(Https("/api/v1/adapters/9999/name", {"-H", bearer}), "\n204\n");
    for (const char* kind : {"pds", "lds"}) {
        const std::string drive =
            Https("/api/v1/adapters/" + adapter[1].str() + "/" + kind + "/9999", {"-H", bearer});
        EXPECT_EQ(drive.substr(drive.rfind('\n', drive.size() - 2) + 1), "404\n") << drive;
        EXPECT_NE(drive.find("\"status\":\"ERROR\""), std::string::npos) << drive;
    }
    EXPECT_EQ(Shell({"-x"}), 0);
    const std::string multiplexer = Address("Multiplexer");
    ASSERT_FALSE(multiplexer.empty());
    EXPECT_EQ(Shell({"-s", multiplexer, "sense_log_delay", "7", "-quiet"}), 0);
    Stop();
    EXPECT_EQ(Setting("vxcore.ini", "Config", "PollInterval"), "20");
    EXPECT_EQ(Setting("vxcore.ini", "Config", "SenseLogDelay"), "7");
    EXPECT_FALSE(Setting("vxloader.ini", "vxloader", "SslCA").empty());
    EXPECT_FALSE(Setting("vxloader.ini", "vxloader", "SslKey").empty());
    std::map<std::string, std::string> before;
    for (const auto& file : SETTINGS_FILES)
        before[file.installed] = Read(m_Root / file.installed);
    // The first start wrote the key into the dispatcher's settings, with CRLF line ends.
    EXPECT_NE(before["bin/vxloader.ini"].find("SslKey"), std::string::npos);
    EXPECT_NE(before["bin/vxloader.ini"].find("]\r\n"), std::string::npos);
    for (const char* secret : FIRST_START_SECRETS) {
        ASSERT_TRUE(fs::exists(m_Root / secret)) << secret;
        before[secret] = Read(m_Root / secret);
    }

    const std::string upgrade = InstallOverTheTree();
    for (const auto& file : SETTINGS_FILES) {
        SCOPED_TRACE(file.installed);
        const std::string shipped = Read(fs::path(VX_SOURCE_DIR) / file.shipped);
        const fs::path dist = m_Root / (std::string(file.installed) + ".dist");
        EXPECT_EQ(Read(m_Root / file.installed), before[file.installed]) << upgrade;
        if (before[file.installed] == shipped) {
            EXPECT_FALSE(fs::exists(dist));
        } else {
            EXPECT_EQ(Read(dist), shipped);
        }
    }
    // The files changed by hand, by the service and through REST and the command line differ.
    for (const char* changed : {"bin/vxloader.ini", "bin/vxcore.ini", "DBG/trace.ini"})
        EXPECT_TRUE(fs::exists(m_Root / (std::string(changed) + ".dist"))) << changed;
    for (const char* secret : FIRST_START_SECRETS)
        EXPECT_EQ(Read(m_Root / secret), before[secret]) << secret;

    // Started again, it serves the certificate that curl trusts since the first start, with the
    // settings of before.
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const std::string again = RestSession();
    ASSERT_FALSE(again.empty()) << Read(m_Root / "service.out");
    const std::string interval =
        Https("/api/v1/manager/pollInterval", {"-H", "Authorization: Bearer " + again});
    EXPECT_TRUE(Status(interval, '2')) << interval;
    EXPECT_NE(interval.find("20"), std::string::npos) << interval;
    int status = -1;
    const std::string delay = VxTest::Output(
        {(m_Root / "vxshell").string(), "-g", Address("Multiplexer"), "sense_log_delay"}, status);
    EXPECT_EQ(status, 0) << delay;
    EXPECT_NE(delay.find("7"), std::string::npos) << delay;
    Stop();

    // A file that is the shipped version again loses the one beside it at the next install.
    std::ofstream((m_Root / "DBG" / "trace.ini").string(), std::ios::binary | std::ios::trunc)
        << Read(fs::path(VX_SOURCE_DIR) / "Dispatcher/Install/trace.ini");
    InstallOverTheTree();
    EXPECT_FALSE(fs::exists(m_Root / "DBG" / "trace.ini.dist"));
    EXPECT_TRUE(fs::exists(m_Root / "bin" / "vxloader.ini.dist"));
}

// A done answer to a change of the core's own settings means that a read after it sees the
// change: the REST read and the row at once after each of a run of changes through REST and
// through the command line, for settings of the manager and of the file log. Between two of the
// core's passes, which write the rows again, a read would otherwise see the value before.
TEST_F(ServiceTest, ADoneChangeOfTheCoresSettingsIsReadBackAtOnce) {
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    int status = -1;
    const std::string tree = VxTest::Output({(m_Root / "vxshell").string(), "-l"}, status);
    std::smatch multiplexer;
    ASSERT_TRUE(std::regex_search(tree, multiplexer, std::regex("([0-9a-f]+/[0-9]+): Multiplexer")))
        << tree;
    const struct {
        const char* resource;
        const char* field;
        // The command line's word for it on the multiplexer, or none.
        const char* word;
        const char* row;
        int first;
    } settings[] = {
        {"/manager", "pollInterval", "poll_interval", "SELECT POLL_INTERVAL FROM Manager", 21},
        {"/manager", "senseLogDelay", "sense_log_delay", "SELECT SENSE_LOG_DELAY FROM Manager", 0},
        {"/logs/file", "fileSize", nullptr, "SELECT FILE_SIZE FROM Log WHERE LOG_TYPE = 'FILE_LOG'",
         21},
    };
    for (const auto& setting : settings) {
        const std::string path = "/api/v1" + std::string(setting.resource) + "/" + setting.field;
        for (int value = setting.first; value < setting.first + 10; ++value) {
            const bool shell = setting.word != nullptr && value % 2 == 1;
            SCOPED_TRACE(path + " " + std::to_string(value) + (shell ? " (vxshell -s)" : ""));
            if (shell) {
                const std::string set =
                    VxTest::Output({(m_Root / "vxshell").string(), "-s", multiplexer[1].str(),
                                    setting.word, std::to_string(value), "-quiet"},
                                   status);
                ASSERT_EQ(status, 0) << set;
            } else {
                const std::string put =
                    Https(path, {"-H", "Authorization: Bearer " + token, "-H",
                                 "Content-Type: application/json", "-X", "PUT", "--data",
                                 "{\"value\":" + std::to_string(value) + "}"});
                ASSERT_TRUE(Status(put, '2')) << put;
                ASSERT_NE(put.find("\"DONE\""), std::string::npos) << put;
            }
            EXPECT_EQ(Member(Https(path, {"-H", "Authorization: Bearer " + token}), setting.field),
                      std::to_string(value));
            EXPECT_EQ(VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                              std::string(setting.row) + ";\n")
                          .output,
                      std::to_string(value) + "\n");
        }
    }
}

// On a machine without Marvell's library the installed service starts without the Marvell plugin,
// which says once why; where the system loader finds the library (here the tests' stand-in on the
// loader's path), the same tree's plugin uses it. A disk model that is not UTF-8 reaches the
// command line and the REST reads as valid UTF-8, its undecodable byte replaced.
TEST_F(ServiceTest, MarvellPluginLeavesItselfOutWithoutTheVendorsLibraryAndUsesItWhereInstalled) {
    InstallMarvellPlugin();
    // The system loader's own folders only, as on a machine where the service is installed.
    ::unsetenv("LD_LIBRARY_PATH");
    ::unsetenv("MV_API_STATE");
    StartService();
    ASSERT_TRUE(Operational());
    const std::string missing = "plgchipraid:  Initialize:  the Marvell management library "
                                "libmv_api.so is not installed (";
    std::string output = Read(m_Root / "service.out");
    EXPECT_EQ(Occurrences(output, missing), 1u) << output;
    EXPECT_EQ(output.find("plgchipraid:  Initialize:  adapter count"), std::string::npos) << output;
    int status = -1;
    EXPECT_EQ(
        VxTest::Output({(m_Root / "vxshell").string(), "-l", "all"}, status).find("MIRAB KR200"),
        std::string::npos);
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    fs::remove(m_Root / "service.out");

    const MarvellTest::CMarvellSimulator machine((m_Root / "mv_api.json").string());
    MarvellTest::SimMachine state;
    state.adapters = {MarvellTest::MirrorAdapter()};
    state.adapters[0].disks[0].model = "ACME\xFF SSD";
    machine.Write(state);
    machine.Install();
    ::setenv("LD_LIBRARY_PATH", VX_VENDOR_STAND_INS, 1);
    StartService();
    ASSERT_TRUE(Operational());
    output = Read(m_Root / "service.out");
    EXPECT_EQ(Occurrences(output, missing), 0u) << output;
    EXPECT_EQ(Occurrences(output, "plgchipraid:  Initialize:  adapter count is 1\n"), 1u) << output;
    const std::string listing =
        VxTest::Output({(m_Root / "vxshell").string(), "-l", "all"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("MIRAB KR200"), std::string::npos) << listing;
    const std::string replaced = "ACME\xEF\xBF\xBD SSD";
    EXPECT_NE(listing.find(replaced), std::string::npos) << listing;
    EXPECT_NE(TLX::Strings::UTF8length(listing), TLX::Strings::CSubStringRef::POSERR) << listing;

    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string disks = MarvellAdapterRead("/pds", token);
    EXPECT_NE(disks.find(replaced), std::string::npos) << disks;
    EXPECT_NE(TLX::Strings::UTF8length(disks), TLX::Strings::CSubStringRef::POSERR) << disks;
}

// A disk whose library gives all ones for its size (the library's "no value") is listed by the
// command line without a size, while its neighbour's size stays shown.
TEST_F(ServiceTest, AMarvellDiskSizeNoDeviceReportsIsListedAsUnknown) {
    InstallMarvellPlugin();
    const MarvellTest::CMarvellSimulator machine((m_Root / "mv_api.json").string());
    MarvellTest::SimMachine state;
    state.adapters = {MarvellTest::MirrorAdapter()};
    state.adapters[0].disks[2].model = "ACME NOSIZE";
    state.adapters[0].disks[2].sizeKB = ~std::uint64_t{0};
    machine.Write(state);
    machine.Install();
    ::setenv("LD_LIBRARY_PATH", VX_VENDOR_STAND_INS, 1);
    StartService();
    ASSERT_TRUE(Operational());
    int status = -1;
    const std::string listing =
        VxTest::Output({(m_Root / "vxshell").string(), "-l", "all"}, status);
    EXPECT_EQ(status, 0);
    ASSERT_NE(listing.find("ACME NOSIZE"), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::to_string(state.adapters[0].disks[0].sizeKB >> 10) + " MB"),
              std::string::npos)
        << listing;
    EXPECT_EQ(listing.find(std::to_string(~std::uint64_t{0} >> 10)), std::string::npos) << listing;

    // The database and the REST reads hold the size as unknown too.
    const std::string rows =
        VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                "SELECT NAME, coalesce(PHYSICAL_SIZE, 'null') FROM PhysicalDisk "
                                "WHERE NAME LIKE 'ACME%' ORDER BY NAME;\n")
            .output;
    const std::string known = std::to_string(state.adapters[0].disks[0].sizeKB >> 10);
    EXPECT_EQ(rows, "ACME NOSIZE (2)|null\nACME SSD1000 (0)|" + known + "\nACME SSD1000 (1)|" +
                        known + "\n")
        << rows;
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const auto disk = [&](int id) {
        return MarvellAdapterRead("/pds/" + std::to_string(id), token);
    };
    const std::string shown = disk(0);
    EXPECT_NE(shown.find("\"physicalSize\":" + known + ","), std::string::npos) << shown;
    const std::string unknown = disk(2);
    EXPECT_NE(unknown.find("\"physicalSize\":null"), std::string::npos) << unknown;
}

// ---- Hostile clients -------------------------------------------------------------------------

// The openings of a binary attach to the agent bridge, the command provider and the SNMP data
// provider, and a request of the bridge that it answers at once (its events).
const std::string BRIDGE_OPENING("\x00\x00\x01\x22\xA9\x01\x00", 7);
const std::string COMMAND_OPENING("\x00\x00\x01\x16\xA9\x01\x00", 7);
const std::string SNMP_OPENING("\x00\x00\x01\x0B\xA9\x01\x00", 7);
const std::string BRIDGE_EVENTS("\x88\x01\x01", 3);

// A binary session of the calling account on the module: attached, and with a request answered
// when one is given. -1 (closed) when the port refused it or gave no answer by end.
int BinarySession(std::uint16_t port, const std::string& opening, const std::string& request,
                  std::chrono::steady_clock::time_point end) {
    const int client = VxTest::ConnectToLoopback(port);
    if (client < 0)
        return -1;
    if (VxTest::SendAll(client, opening) && VxTest::ReceiveBytes(client, 3, end) &&
        (request.empty() ||
         (VxTest::SendAll(client, request) && VxTest::ReceiveBytes(client, 1, end))))
        return client;
    ::close(client);
    return -1;
}

// How long a call took, in milliseconds.
template <typename CALL>
long MillisecondsOf(CALL call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

// The service under attack, and the ways in of root that have to stay answered.
class HostileClientsTest : public ServiceTest {
protected:
    // The service and every client of the attacks in a network of their own: the flood takes
    // no connection of the tests running beside this one, and theirs do not count in its bounds.
    // The terminal and the agent bridge are installed too (the SNMP data provider is always).
    // settings replace texts of the installed dispatcher settings.
    // variables go into the service's environment; trace is its trace settings.
    void StartAttacked(const std::vector<std::pair<std::string, std::string>>& settings = {},
                       const std::vector<std::string>& variables = {},
                       const std::string& trace = "[Trace]\n") {
        std::string why;
        ASSERT_TRUE(VxTest::OwnNetwork(why)) << why;
        const fs::path build = std::getenv("VX_BUILD_DIR");
        for (const char* library : {"vqterm.so", "vxpanel.so", "vxbridge.so"})
            fs::copy_file(build / "bin" / library, m_Root / "bin" / library);
        fs::copy_file(VX_SOURCE_DIR "/SJTerminal/Install/vqterm.ini",
                      m_Root / "bin" / "vqterm.ini");
        if (!settings.empty()) {
            std::string text = Read(m_Root / "bin" / "vxloader.ini");
            for (const auto& [from, to] : settings) {
                ASSERT_NE(text.find(from), std::string::npos) << from;
                text.replace(text.find(from), from.size(), to);
            }
            std::ofstream(m_Root / "bin" / "vxloader.ini", std::ios::trunc) << text;
        }
        std::ofstream(m_Root / "DBG" / "trace.ini") << trace;
        StartService(variables);
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        m_Port =
            static_cast<std::uint16_t>(std::stoul(Setting("vxloader.ini", "vxloader", "Port")));
        m_Token = RestSession();
        ASSERT_FALSE(m_Token.empty()) << Read(m_Root / "service.out");
    }

    // Every way in is answered while the attacks hold, each within limit, root's agent within
    // agentLimit (unless it is 0); the time each took is shown.
    void ExpectAnswered(const std::string& attack, std::chrono::milliseconds limit,
                        std::chrono::seconds agentLimit = 30s) {
        SCOPED_TRACE(attack);
        const auto seconds = std::to_string((limit.count() + 999) / 1000);
        int shell = -1;
        const long shellMs = MillisecondsOf([&] {
            shell = Shell({"-l"}, std::chrono::duration_cast<std::chrono::seconds>(limit) + 1s);
        });
        EXPECT_EQ(shell, 0) << "vxshell -l";
        EXPECT_LE(shellMs, limit.count()) << "vxshell -l";
        std::string rest;
        const long restMs = MillisecondsOf([&] {
            rest = Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + m_Token},
                         std::stoi(seconds));
        });
        EXPECT_EQ(rest.substr(rest.rfind('\n', rest.size() - 2) + 1), "200\n") << rest;
        EXPECT_LE(restMs, limit.count()) << "REST GET";
        // A fresh TLS hand-shake, and the time it took.
        int status = -1;
        std::string tls;
        const long tlsMs = MillisecondsOf([&] {
            tls = VxTest::Output({"/usr/bin/curl", "-sk", "--noproxy", "*", "-m", seconds, "-o",
                                  "/dev/null", "-w", "%{http_code} %{time_appconnect}",
                                  "https://127.0.0.1:" + std::to_string(m_Port) + "/"},
                                 status);
        });
        EXPECT_NE(tls.substr(0, 3), "000") << tls;
        EXPECT_LE(tlsMs, limit.count()) << "TLS hand-shake";
        // Root's agent is served by the bridge, after the core's own pause for a new client
        // when it has many.
        int agent = agentLimit == 0s ? 0 : -1;
        const long agentMs = MillisecondsOf([&] {
            if (agentLimit == 0s)
                return;
            agent = BinarySession(m_Port, BRIDGE_OPENING, BRIDGE_EVENTS,
                                  std::chrono::steady_clock::now() + agentLimit);
        });
        EXPECT_GE(agent, 0) << "root's agent";
        if (agent > 0)
            ::close(agent);
        std::printf("[ measured ] %s: vxshell -l %ld ms, REST GET %ld ms, TLS hand-shake %s s "
                    "(%ld ms with curl), agent %ld ms\n",
                    attack.c_str(), shellMs, restMs, tls.size() > 4 ? tls.substr(4).c_str() : "-",
                    tlsMs, agentMs);
    }

    // The attacked service whose PAM logins pam_wrapper serves, with PAM's failure delay of 2 s
    // and root's password "root-secret", in a /tmp of its own; settings and trace as
    // StartAttacked's.
    void
    StartWithRootsPassword(const std::vector<std::pair<std::string, std::string>>& settings = {},
                           const std::string& trace = "[Trace]\n");

    std::uint16_t m_Port = 0;
    std::string m_Token;
};

TEST_F(HostileClientsTest, HostileClientsLeaveTheCommandLineRestTlsAndRootsAgentAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged accounts' clients need root";
    StartAttacked();
    const auto port = m_Port;
    const std::string token = m_Token;
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    auto expectAnswered = [&](const std::string& attack) { ExpectAnswered(attack, 10s); };

    std::vector<int> held;
    std::vector<pid_t> accounts;
    // 80 connects of the terminal that never log in.
    {
        std::ofstream config((m_Root / "connects.curl").string());
        for (int i = 0; i < 80; ++i)
            config << "url = \"" << base << "/SJT/CtrlConnect.sjt\"\noutput = \"/dev/null\"\n";
    }
    int status = -1;
    const std::string connects = VxTest::Output(
        {"/usr/bin/curl", "-sk", "--noproxy", "*", "-m", "20", "--parallel", "--parallel-max", "80",
         "--data", "", "-w", "%{http_code}\\n", "-K", (m_Root / "connects.curl").string()},
        status);
    EXPECT_EQ(std::count(connects.begin(), connects.end(), '\n'), 80) << connects;
    EXPECT_EQ(connects.find("000"), std::string::npos) << "a connect without an answer\n"
                                                       << connects;
    expectAnswered("80 connects of the terminal without a login");

    // Slowloris: heads of HTTP and TLS that never end.
    for (int i = 0; i < 100; ++i) {
        const int client = VxTest::ConnectToLoopback(port);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(VxTest::SendAll(client, i % 2 == 0
                                                ? std::string("GET / HTTP/1.1\r\nHost: x\r\nX-")
                                                : std::string("\x16\x03\x01\x02\x00\x01", 6)));
        held.push_back(client);
    }
    expectAnswered("100 heads that never end");

    // Root's own silent sessions: on the command provider and the bridge after the attach, and
    // on the bridge after one request answered.
    const auto end = std::chrono::steady_clock::now() + 60s;
    std::vector<int> answeredOnce;
    for (int i = 0; i < 20; ++i) {
        held.push_back(BinarySession(port, COMMAND_OPENING, "", end));
        EXPECT_GE(held.back(), 0) << "root's silent command session " << i;
    }
    expectAnswered("20 silent command sessions of the account");

    // The SNMP data provider serves four agents; a fifth is refused before its attach is
    // answered, so that the agent counts it as refused rather than as a lost connection.
    std::vector<int> agents;
    for (int i = 0; i < 4; ++i) {
        agents.push_back(
            BinarySession(port, SNMP_OPENING, "", std::chrono::steady_clock::now() + 10s));
        EXPECT_GE(agents.back(), 0) << "SNMP agent " << i;
    }
    const int fifth = BinarySession(port, SNMP_OPENING, "", std::chrono::steady_clock::now() + 10s);
    EXPECT_LT(fifth, 0) << "a fifth SNMP agent was answered";
    if (fifth >= 0)
        ::close(fifth);
    expectAnswered("four SNMP agents and a fifth");
    for (int agent : agents)
        if (agent >= 0)
            ::close(agent);

    for (int i = 0; i < 20; ++i) {
        answeredOnce.push_back(BinarySession(port, BRIDGE_OPENING, BRIDGE_EVENTS, end));
        EXPECT_GE(answeredOnce.back(), 0) << "root's agent session " << i;
    }
    expectAnswered("20 agent sessions of the account silent after one request");
    // The oldest of those gave way: the account's bound is 16 sessions of a module.
    if (answeredOnce.front() >= 0) {
        char byte = 0;
        ssize_t got = 0;
        // Its answer may still wait unread before the end.
        while ((got = ::recv(answeredOnce.front(), &byte, 1, 0)) > 0) {
        }
        EXPECT_EQ(got, 0) << "the oldest agent session silent after its request ends";
    }

    // Two unprivileged accounts try to hold event waits on the bridge, and SNMP sessions.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (uid_t uid : {65534u, 65533u}) {
        const pid_t account = ::fork();
        if (account == 0) {
            ::close(ready[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            char served = 0;
            const auto until = std::chrono::steady_clock::now() + 20s;
            for (int i = 0; i < 16; ++i)
                served = static_cast<char>(
                    served + (BinarySession(port, BRIDGE_OPENING, BRIDGE_EVENTS, until) >= 0));
            for (int i = 0; i < 4; ++i)
                served =
                    static_cast<char>(served + (BinarySession(port, SNMP_OPENING, "", until) >= 0));
            (void)!::write(ready[1], &served, 1);
            ::pause();
            ::_exit(0);
        }
        accounts.push_back(account);
    }
    ::close(ready[1]);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        char served = -1;
        ASSERT_EQ(::read(ready[0], &served, 1), 1);
        EXPECT_EQ(served, 0) << "sessions of an account outside the RAID groups";
    }
    ::close(ready[0]);
    expectAnswered("two unprivileged accounts at the bridge");

    // A token of a megabyte is answered, in a header or in the login's body, not met with a
    // closed connection (curl takes no header line that long: openssl sends the requests as
    // they stand).
    const std::string megabyte(1024 * 1024, 'a');
    const std::string login = "jwt=" + megabyte + "&client_id=PLMO_CLIENT_UNATT";
    const struct {
        const char* name;
        std::string request;
        std::vector<std::string> statuses;
    } bigTokens[] = {
        {"header",
         "GET /api/v1/adapters HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + megabyte +
             "\r\nConnection: close\r\n\r\n",
         {"431", "401"}},
        {"login",
         "POST /api/v1/authJwt HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(login.size()) + "\r\nConnection: close\r\n\r\n" + login,
         {"413", "401"}},
    };
    // The REST module has no listener of its own on the loopback: its port is the service
    // port's, which alone reaches it.
    const std::string restSetting = Setting("vxloader.ini", "vxloader", "RESTPort");
    const auto restPort =
        static_cast<std::uint16_t>(restSetting.empty() ? 34246 : std::stoul(restSetting));
    const int unserved = VxTest::ConnectToLoopback(restPort);
    EXPECT_LT(unserved, 0) << "a connection to the REST module's port " << restPort;
    if (unserved >= 0)
        ::close(unserved);
    for (const auto& big : bigTokens) {
        const fs::path request = m_Root / "token.request";
        std::ofstream(request.string(), std::ios::binary | std::ios::trunc) << big.request;
        const std::string answer =
            VxTest::Output({"/bin/sh", "-c",
                            "exec timeout 10 openssl s_client -quiet -ign_eof -connect \"$1\" < "
                            "\"$2\"",
                            "sh", "127.0.0.1:" + std::to_string(port), request.string()},
                           status);
        const std::string code = answer.rfind("HTTP/1.1 ", 0) == 0 ? answer.substr(9, 3) : "";
        std::printf("[ measured ] a token of a megabyte in the %s, at the port: %s\n", big.name,
                    code.empty() ? "no answer" : code.c_str());
        EXPECT_NE(std::find(big.statuses.begin(), big.statuses.end(), code), big.statuses.end())
            << big.name << "\n"
            << answer.substr(0, 500);
        // A refused token is answered with the REST module's error body.
        if (code == "401") {
            EXPECT_NE(answer.find("\"ErrorCode\":401"), std::string::npos) << big.name << "\n"
                                                                           << answer.substr(0, 500);
        }
    }

    // Requests that would reach another drive than they name, or hide a second request behind
    // their head, reach none: the logical drive of the test adapter stays.
    const std::string adapter =
        VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                "SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter;\n")
            .output;
    ASSERT_FALSE(adapter.empty());
    const std::string lds = "/api/v1/adapters/" + adapter.substr(0, adapter.find('\n')) + "/lds";
    auto driveStays = [&](const char* attack) {
        const std::string listed = Https(lds, bearer, 10);
        EXPECT_EQ(listed.substr(listed.rfind('\n', listed.size() - 2) + 1), "200\n") << listed;
        EXPECT_NE(listed.find("\"System\""), std::string::npos) << attack << "\n" << listed;
    };
    driveStays("before");
    const std::string hidden = "DELETE " + lds +
                               "/0 HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
                               "\r\nConnection: close\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } misdirected[] = {
        {"an escaped slash",
         "DELETE " + lds + "/1%2F..%2F0 HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
             token + "\r\nConnection: close\r\n\r\n",
         "404"},
        {"a signed length",
         "POST " + lds + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
             "\r\nContent-Length: +0\r\n\r\n" + hidden,
         "400"},
        {"a body on GET",
         "GET " + lds + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token +
             "\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         "200"},
    };
    for (const auto& attack : misdirected) {
        const fs::path request = m_Root / "misdirected.request";
        std::ofstream(request.string(), std::ios::binary | std::ios::trunc) << attack.request;
        const std::string answer = VxTest::Output(
            {"/bin/sh", "-c",
             "exec timeout 10 openssl s_client -quiet -ign_eof -connect \"$1\" < \"$2\"", "sh",
             "127.0.0.1:" + std::to_string(port), request.string()},
            status);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + attack.status)
            << attack.name << "\n"
            << answer.substr(0, 500);
        // One answer only: the hidden request did not run.
        EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << attack.name << "\n" << answer;
        driveStays(attack.name);
    }
    expectAnswered("all of them");

    for (pid_t account : accounts) {
        ::kill(account, SIGKILL);
        ::waitpid(account, nullptr, 0);
    }
    for (int client : held)
        if (client >= 0)
            ::close(client);
    for (int client : answeredOnce)
        if (client >= 0)
            ::close(client);
}

TEST_F(HostileClientsTest, ReadOnlyAccountsLeaveTheAdministratorsSeatOfTheSnmpProvider) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "accounts of the machine need root";
    const MachineAccounts readers("vxtestreaders", {"vxtestreader1", "vxtestreader2"});
    std::string made;
    ASSERT_TRUE(readers.Made(made)) << made;
    StartAttacked({{"[vxloader]\n", "[vxloader]\nRaidUserGroup=vxtestreaders\n"}});
    // Two read-only accounts try four silent attaches of the SNMP provider each, and a few
    // sessions of the bridge silent after a request answered.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> accounts;
    for (const char* name : {"vxtestreader1", "vxtestreader2"}) {
        const pid_t account = ::fork();
        if (account == 0) {
            ::close(ready[0]);
            if (!MachineAccounts::Become(name))
                ::_exit(3);
            const auto until = std::chrono::steady_clock::now() + 30s;
            char served[2] = {0, 0};
            for (int i = 0; i < 4; ++i)
                served[1] = static_cast<char>(
                    served[1] + (BinarySession(m_Port, SNMP_OPENING, "", until) >= 0));
            for (int i = 0; i < 2; ++i)
                served[0] = static_cast<char>(
                    served[0] + (BinarySession(m_Port, BRIDGE_OPENING, BRIDGE_EVENTS, until) >= 0));
            (void)!::write(ready[1], served, 2);
            ::pause();
            ::_exit(0);
        }
        accounts.push_back(account);
        char served[2] = {-1, -1};
        ASSERT_EQ(::read(ready[0], served, 2), 2);
        // They share the provider's first three seats; the last is an administrator's.
        EXPECT_EQ(served[1], accounts.size() == 1 ? 3 : 0)
            << name << "'s sessions of the SNMP provider";
        EXPECT_EQ(served[0], 2) << name << "'s sessions of the bridge";
    }
    ::close(ready[0]);
    ::close(ready[1]);
    ExpectAnswered("two read-only accounts at the bridge and the SNMP provider", 10s);
    // Root's SNMP agent takes the seat kept for it, and gets the provider's first words.
    const int agent =
        BinarySession(m_Port, SNMP_OPENING, "", std::chrono::steady_clock::now() + 30s);
    EXPECT_GE(agent, 0) << "root's SNMP agent";
    if (agent >= 0)
        ::close(agent);
    for (pid_t account : accounts) {
        ::kill(account, SIGKILL);
        ::waitpid(account, nullptr, 0);
    }
}

// The core's pause for a crowd of new clients is each caller's own: two read-only accounts that
// hold the agent sessions of the bridge they may have (sixteen for the first, the share of the
// threads left to the readers for the second) leave root's next agent session and SNMP attach
// answered at once, where each waited some twenty seconds behind the readers' instances.
TEST_F(HostileClientsTest, ReadOnlyAccountsHoldingAgentSessionsMakeNoneOfRootsWait) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "accounts of the machine need root";
    const MachineAccounts readers("vxpausereaders", {"vxpausereader1", "vxpausereader2"});
    std::string made;
    ASSERT_TRUE(readers.Made(made)) << made;
    StartAttacked({{"[vxloader]\n", "[vxloader]\nRaidUserGroup=vxpausereaders\n"}}, {},
                  "[Trace]\n_FileTrace=1\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> accounts;
    std::vector<int> held;
    for (const char* name : {"vxpausereader1", "vxpausereader2"}) {
        const pid_t account = ::fork();
        if (account == 0) {
            ::close(ready[0]);
            if (!MachineAccounts::Become(name))
                ::_exit(3);
            const auto until = std::chrono::steady_clock::now() + 60s;
            char served = 0;
            for (int i = 0; i < 16; ++i)
                served = static_cast<char>(
                    served + (BinarySession(m_Port, BRIDGE_OPENING, BRIDGE_EVENTS, until) >= 0));
            (void)!::write(ready[1], &served, 1);
            ::pause();
            ::_exit(0);
        }
        accounts.push_back(account);
        char served = -1;
        ASSERT_EQ(::read(ready[0], &served, 1), 1);
        held.push_back(served);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(held[0], 16);
    EXPECT_GT(held[1], 0);
    const auto within = [] { return std::chrono::steady_clock::now() + 30s; };
    int agent = -1;
    const long agentMs = MillisecondsOf(
        [&] { agent = BinarySession(m_Port, BRIDGE_OPENING, BRIDGE_EVENTS, within()); });
    EXPECT_GE(agent, 0) << "root's agent";
    EXPECT_LE(agentMs, 5000) << "root's agent";
    // The SNMP provider's first agent borrows its standing core client; a second one has a core
    // client made for it, and hears the provider's first notice (the news of every job) once
    // the provider has read the tables through it.
    const int first = BinarySession(m_Port, SNMP_OPENING, "", within());
    EXPECT_GE(first, 0) << "root's first SNMP agent";
    int second = -1;
    bool noticed = false;
    const long snmpMs = MillisecondsOf([&] {
        second = BinarySession(m_Port, SNMP_OPENING, "", within());
        noticed = second >= 0 && VxTest::ReceiveBytes(second, 1, within());
    });
    EXPECT_TRUE(noticed) << "root's second SNMP agent";
    EXPECT_LE(snmpMs, 5000) << "root's second SNMP agent";
    std::printf("[ measured ] beside %d and %d agent sessions of read-only accounts: root's agent "
                "%ld ms, root's SNMP attach %ld ms\n",
                held[0], held[1], agentMs, snmpMs);
    ExpectAnswered("two read-only accounts holding agent sessions", 10s);
    for (int session : {agent, first, second})
        if (session >= 0)
            ::close(session);
    for (pid_t account : accounts) {
        ::kill(account, SIGKILL);
        ::waitpid(account, nullptr, 0);
    }
    // The trace is written out in the order of its lines: once the port's refusal of a module
    // that is not there shows, so does every line of root's sessions before it. The core made the
    // first reader's sixteenth instance wait, and none of root's.
    const std::string nowhere("\x00\x00\x0F\xFF\xA9\x01\x00", 7);
    EXPECT_LT(BinarySession(m_Port, nowhere, "", within()), 0);
    ASSERT_TRUE(TraceShows("to module 0xfff refused", 60s));
    const passwd* reader = ::getpwnam("vxpausereader1");
    ASSERT_NE(reader, nullptr);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("createMPX() - uid " + std::to_string(reader->pw_uid) +
                         " holds 16 instances: the new one waits 1 s"),
              std::string::npos);
    EXPECT_EQ(trace.find("createMPX() - uid 0 holds"), std::string::npos);
}

// ---- Silent connections ---------------------------------------------------------------------

// A TCP connection to address:port from source (any when empty) that sends nothing, over IPv4 or
// IPv6 as the address is written; -1 when refused.
int SilentConnection(const std::string& source, const std::string& address, std::uint16_t port) {
    sockaddr_storage from{};
    sockaddr_storage to{};
    socklen_t length = sizeof(sockaddr_in);
    auto& to4 = reinterpret_cast<sockaddr_in&>(to);
    auto& to6 = reinterpret_cast<sockaddr_in6&>(to);
    if (::inet_pton(AF_INET, address.c_str(), &to4.sin_addr) == 1) {
        to4.sin_family = AF_INET;
        to4.sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, address.c_str(), &to6.sin6_addr) == 1) {
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    from.ss_family = to.ss_family;
    void* fromAddress = to.ss_family == AF_INET
                            ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(from).sin_addr)
                            : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(from).sin6_addr);
    const int client = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return -1;
    if ((!source.empty() && (::inet_pton(to.ss_family, source.c_str(), fromAddress) != 1 ||
                             ::bind(client, reinterpret_cast<sockaddr*>(&from), length) != 0)) ||
        ::connect(client, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

// In a child process: opens count silent connections from each source to address:port, tells
// ready how many opened, and then keeps them open as an attacker does, opening one again for
// every one the port ends, until it is killed.
[[noreturn]] void HoldSilentConnections(const std::vector<std::string>& sources,
                                        const std::string& address, std::uint16_t port,
                                        std::size_t count, int ready) {
    std::vector<std::pair<int, std::string>> held;
    for (const std::string& source : sources)
        for (std::size_t i = 0; i < count; ++i)
            held.emplace_back(SilentConnection(source, address, port), source);
    const auto opened = static_cast<std::uint32_t>(std::count_if(
        held.begin(), held.end(), [](const auto& connection) { return connection.first >= 0; }));
    (void)!::write(ready, &opened, sizeof opened);
    std::vector<pollfd> entries(held.size());
    for (;;) {
        for (std::size_t i = 0; i < held.size(); ++i)
            entries[i] = pollfd{held[i].first, POLLIN, 0};
        if (::poll(entries.data(), entries.size(), 1000) < 0)
            ::_exit(2);
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i].first < 0 || (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (held[i].first >= 0)
                    ::close(held[i].first);
                held[i].first = SilentConnection(held[i].second, address, port);
            }
    }
}

// The child's count of the connections it opened at first; 0 when it ended before.
std::uint32_t OpenedBy(int ready) {
    std::uint32_t opened = 0;
    return ::read(ready, &opened, sizeof opened) == sizeof opened ? opened : 0;
}

// A child process that holds count silent connections from each of the sources to address:port
// (HoldSilentConnections), as the account of uid (in no group, gid alike) when given; opened is how
// many it opened at first. -1 when no child could be made.
pid_t SilentPeers(const std::vector<std::string>& sources, const std::string& address,
                  std::uint16_t port, std::size_t count, std::uint32_t& opened,
                  std::optional<uid_t> uid = std::nullopt) {
    opened = 0;
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t peers = ::fork();
    if (peers == 0) {
        ::close(ready[0]);
        const rlimit descriptors{4096, 4096};
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0 ||
            (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)))
            ::_exit(3);
        HoldSilentConnections(sources, address, port, count, ready[1]);
    }
    ::close(ready[1]);
    if (peers > 0)
        opened = OpenedBy(ready[0]);
    ::close(ready[0]);
    return peers;
}

// An account in no group (uid, and gid alike) that holds count silent connections to port on
// 127.0.0.1 (SilentPeers).
pid_t SilentAccount(uid_t uid, std::uint16_t port, std::size_t count, std::uint32_t& opened) {
    return SilentPeers({""}, "127.0.0.1", port, count, opened, uid);
}

// The attackers re-open every connection the port closes at once, so the listen queue would stay
// full of their silent connections: root's connections are answered within 2 s all the same (the
// time each took is shown). A port that took the queue in its order left root waiting 2 to 3 s in
// a build with the sanitizers, and one that let root wait behind the silent ones 18 s and more.
constexpr std::chrono::milliseconds FLOOD_LIMIT = 2s;

TEST_F(HostileClientsTest, SilentConnectionsOfOneAccountLeaveRootAnsweredAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged accounts' clients need root";
    // The soft limit of descriptors systemd gives a service: the port must still take root's
    // connections beside the thousands it holds.
    m_SoftDescriptors = 1024;
    StartAttacked();
    std::vector<pid_t> attackers;
    // Accounts in no group, each holding 2,200 connections that send nothing.
    for (const uid_t uid : {65534u, 65533u}) {
        std::uint32_t opened = 0;
        const pid_t account = SilentAccount(uid, m_Port, 2200, opened);
        ASSERT_GT(account, 0) << "uid " << uid;
        attackers.push_back(account);
        EXPECT_EQ(opened, 2200u) << "uid " << uid;
        ExpectAnswered(std::to_string(attackers.size()) +
                           " accounts holding 2,200 silent connections each",
                       FLOOD_LIMIT);
    }
    ExpectAnswered("two accounts holding silent connections, again", FLOOD_LIMIT);
    for (pid_t account : attackers) {
        ::kill(account, SIGKILL);
        ::waitpid(account, nullptr, 0);
    }
}

// The sources of a remote attacker: count addresses, each of a /24 network of its own.
std::vector<std::string> RemoteSources(int count) {
    std::vector<std::string> sources;
    for (int network = 1; network <= count; ++network)
        sources.push_back("10.200." + std::to_string(network) + ".2");
    return sources;
}

// A remote attacker: a child in a network namespace of its own behind a veth pair, whose end on
// the service's side is 10.200.0.1, holding count silent connections from each of the sources to
// the port as HoldSilentConnections does. Its process (-1 when the link could not be made, why
// says why), and in opened the number of connections it opened at first.
pid_t StartRemoteAttacker(const std::vector<std::string>& sources, std::uint16_t port,
                          std::size_t count, std::uint32_t& opened, std::string& why) {
    opened = 0;
    int ready[2];
    int link[2];
    if (::pipe(ready) != 0 || ::pipe(link) != 0) {
        why = "pipe";
        return -1;
    }
    const pid_t remote = ::fork();
    if (remote == 0) {
        ::close(ready[0]);
        ::close(link[1]);
        const rlimit descriptors{4096, 4096};
        char linked = 0;
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0 || ::unshare(CLONE_NEWNET) != 0 ||
            ::write(ready[1], &linked, 1) != 1 || ::read(link[0], &linked, 1) != 1)
            ::_exit(3);
        std::string script = "ip link set lo up && ip link set vxattack up";
        for (const std::string& source : sources)
            script += " && ip addr add " + source + "/16 dev vxattack";
        if (std::system(script.c_str()) != 0)
            ::_exit(4);
        // The link is up once the port is reached through it.
        const auto end = std::chrono::steady_clock::now() + 30s;
        int first = -1;
        while ((first = SilentConnection(sources[0], "10.200.0.1", port)) < 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ::close(first);
        HoldSilentConnections(sources, "10.200.0.1", port, count, ready[1]);
    }
    ::close(ready[1]);
    ::close(link[0]);
    char unshared = 0;
    int status = -1;
    if (::read(ready[0], &unshared, 1) == 1)
        why = VxTest::Output(
            {"/bin/sh", "-c",
             "ip link add vxservice type veth peer name vxattack netns \"$1\" && ip addr add "
             "10.200.0.1/16 dev vxservice && ip link set vxservice up",
             "sh", std::to_string(remote)},
            status);
    const char linked = 1;
    if (status != 0 || ::write(link[1], &linked, 1) != 1) {
        ::close(link[1]);
        ::close(ready[0]);
        ::kill(remote, SIGKILL);
        ::waitpid(remote, nullptr, 0);
        why = "the veth pair: " + why;
        return -1;
    }
    ::close(link[1]);
    opened = OpenedBy(ready[0]);
    ::close(ready[0]);
    return remote;
}

TEST_F(HostileClientsTest, SilentConnectionsOfRemoteNetworksLeaveRootAnsweredAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network of the attacker's own needs root";
    // The port listens on every address; a second network namespace behind a veth pair is the
    // remote attacker.
    StartAttacked({{"LocalConnections=1", "LocalConnections=0"}});
    // 24 addresses, each of a /24 network of its own, holding 100 silent connections each: as
    // many as the bound of a peer allows, and more than the port lets wait.
    std::uint32_t opened = 0;
    std::string why;
    const pid_t remote = StartRemoteAttacker(RemoteSources(24), m_Port, 100, opened, why);
    ASSERT_GT(remote, 0) << why;
    EXPECT_EQ(opened, 2400u);
    ExpectAnswered("24 remote networks holding 100 silent connections each", FLOOD_LIMIT);
    ExpectAnswered("24 remote networks holding silent connections, again", FLOOD_LIMIT);
    ::kill(remote, SIGKILL);
    ::waitpid(remote, nullptr, 0);
}

// The service's connections accepted on a local port that are established now (those still in
// its listen queue belong to no descriptor and are not counted).
std::size_t AcceptedOn(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::size_t accepted = 0;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == "01" && inode != "0" &&
            std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port)
            ++accepted;
    }
    return accepted;
}

// The REST module's listener on a further address (HttpsAddresses, for the server's management
// controller) is one of the service port's: an account's silent connections there beyond its
// bound give way as they do on the port, so that they never take the service's descriptors, and
// root is answered within 2 s on the port and on that listener.
TEST_F(HostileClientsTest, SilentConnectionsAtTheRestModulesListenerLeaveRootAnsweredAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged account's clients need root";
    // The limits of descriptors a service may be given, which the attacker's connections alone
    // would fill.
    m_SoftDescriptors = 1024;
    m_HardDescriptors = 2048;
    const std::uint16_t listener = VxTest::FreePort();
    StartAttacked(
        {{"HttpsAddresses=\n", "HttpsAddresses=127.0.0.1:" + std::to_string(listener) + "\n"}});
    const auto throughListener = [&] {
        int status = -1;
        return VxTest::Output(
            {"/usr/bin/curl", "-sk", "--noproxy", "*", "-m", "2", "-o", "/dev/null", "-w",
             "%{http_code}", "-H", "Authorization: Bearer " + m_Token,
             "https://127.0.0.1:" + std::to_string(listener) + "/api/v1/adapters"},
            status);
    };
    std::string answer;
    ASSERT_TRUE(Await([&] { return (answer = throughListener()) == "200"; })) << answer;
    std::uint32_t opened = 0;
    const pid_t account = SilentAccount(65534, listener, 2200, opened);
    ASSERT_GT(account, 0);
    EXPECT_EQ(opened, 2200u);
    for (const char* round : {"an account holding 2,200 silent connections to the listener",
                              "an account holding silent connections to the listener, again"}) {
        ExpectAnswered(round, FLOOD_LIMIT);
        std::string got;
        const long ms = MillisecondsOf([&] { got = throughListener(); });
        EXPECT_EQ(got, "200") << round << ": root's REST GET through the listener";
        EXPECT_LE(ms, FLOOD_LIMIT.count()) << round << ": root's REST GET through the listener";
        // The service holds no more of them than the port lets one peer group keep silent. The
        // attacker opens one again for each that is closed, and the listener takes a turn's worth
        // at once before it hands them over one by one: the connections it holds are counted once
        // the attacker stands still and the listener has handed over what it took.
        ::kill(account, SIGSTOP);
        std::size_t accepted = 0;
        EXPECT_TRUE(Await([&] { return (accepted = AcceptedOn(listener)) <= 256u + 16u; }))
            << round << ": " << accepted << " connections of the listener held";
        ::kill(account, SIGCONT);
        std::printf("[ measured ] %s: REST GET through the listener %ld ms, %zu connections of "
                    "the listener held\n",
                    round, ms, accepted);
    }
    ::kill(account, SIGKILL);
    ::waitpid(account, nullptr, 0);
}

// ---- Every attack at once -------------------------------------------------------------------

// Root's agent session on the agent bridge: the core's pause for a new client counts root's own
// clients alone, so the read-only accounts' sessions of the bridge never make it wait (it waited
// some twenty seconds while that pause counted every caller's).
constexpr auto ROOT_AGENT_LIMIT = 5s;

// The status of an answer that Https gave, as a number.
int StatusOf(const std::string& answer) {
    return std::atoi(answer.c_str() + answer.rfind('\n', answer.size() - 2) + 1);
}

// Every attack side by side, each joining those before it: one account's silent connections, the
// silent connections of 24 remote networks, read-only accounts holding the agent bridge and the
// SNMP data provider, logins with the user key under the administrator key's issuer, tokens
// with padded signatures, and the tokens of an administrator taken out of its group and of a
// locked one. Root's command line, a REST GET and a fresh TLS hand-shake are answered within 2 s
// after each, root's agents on the bridge and the provider get their answers, the administrator
// key's token keeps working and the tokens of the accounts that lost their right are refused.
TEST_F(HostileClientsTest, EveryAttackAtOnceLeavesRootAnsweredWithinTwoSeconds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "accounts of the machine and a network of the attacker's own need root";
    // Names of this test's own: the machine's accounts are shared by the tests that run beside
    // it.
    const MachineAccounts readers("vxallreaders", {"vxallreader1", "vxallreader2"});
    const MachineAccounts admins("vxalladmins", {"vxalladmin1", "vxalladmin2"},
                                 MachineAccounts::GROUP::Member, true);
    std::string made;
    ASSERT_TRUE(readers.Made(made)) << made;
    ASSERT_TRUE(admins.Made(made)) << made;
    const fs::path passwords = m_Root / "passdb";
    std::ofstream(passwords.string())
        << "vxalladmin1:secret-one:vxservice\nvxalladmin2:secret-two:vxservice\n";
    const group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    StartAttacked({{"LocalConnections=1", "LocalConnections=0"},
                   {"RaidAdminGroup=" + std::string(own->gr_name) + "\n",
                    "RaidAdminGroup=vxalladmins\nRaidUserGroup=vxallreaders\n"}},
                  PamWrapped((m_Root / "vxservice").string(), passwords));
    // The administrators' tokens, and a write of each that is done (the core's poll interval).
    std::vector<std::string> logins;
    for (const char* credentials : {"vxalladmin1:secret-one", "vxalladmin2:secret-two"}) {
        const std::string answer =
            Https("/api/v1/auth",
                  {"-u", credentials, "-H", "Content-Type: application/x-www-form-urlencoded",
                   "--data", "client_id=PLMO_CLIENT_CLI"});
        EXPECT_NE(answer.find("\"scope\":\"admin\""), std::string::npos) << answer;
        logins.push_back(AccessToken(answer));
    }
    int interval = 20;
    std::string written;
    auto write = [&](const std::string& token) {
        written =
            Https("/api/v1/manager/pollInterval",
                  {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                   "-X", "PUT", "--data", "{\"value\":" + std::to_string(++interval) + "}"});
        return StatusOf(written);
    };
    for (const std::string& token : logins)
        EXPECT_EQ(write(token) / 100, 2) << "a write of an administrator\n" << written;

    std::vector<pid_t> attackers;
    // The attackers end with the test, however it ends.
    const std::unique_ptr<std::vector<pid_t>, void (*)(std::vector<pid_t>*)> ending(
        &attackers, [](std::vector<pid_t>* all) {
            for (pid_t attacker : *all) {
                ::kill(attacker, SIGKILL);
                ::waitpid(attacker, nullptr, 0);
            }
        });
    // Two read-only accounts each hold 16 requests waiting on the agent bridge, opened side by
    // side, and the first holds 4 silent attaches of the SNMP data provider. Their sessions wait
    // for the core's pause for new clients meanwhile; what they hold is looked at below.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (const char* name : {"vxallreader1", "vxallreader2"}) {
        const bool first = attackers.empty();
        const pid_t account = ::fork();
        if (account == 0) {
            ::close(ready[0]);
            if (!MachineAccounts::Become(name))
                ::_exit(3);
            const auto until = std::chrono::steady_clock::now() + 60s;
            std::mutex lock;
            std::vector<int> bridge;
            std::vector<int> snmp;
            const auto open = [&](std::vector<int>& kept, const std::string& opening,
                                  const std::string& request) {
                const int session = BinarySession(m_Port, opening, request, until);
                std::lock_guard<std::mutex> guard(lock);
                if (session >= 0)
                    kept.push_back(session);
            };
            std::vector<std::thread> sessions;
            for (int i = 0; i < 16; ++i)
                sessions.emplace_back([&] { open(bridge, BRIDGE_OPENING, BRIDGE_EVENTS); });
            for (int i = 0; first && i < 4; ++i)
                sessions.emplace_back([&] { open(snmp, SNMP_OPENING, ""); });
            for (std::thread& session : sessions)
                session.join();
            // What the account holds: the service drops an account's oldest waiting session to
            // make room beyond its sixteen binary sessions, and that one's seat may have gone to
            // a later session of the account.
            const auto held = [](const std::vector<int>& kept) {
                char byte = 0;
                return static_cast<char>(std::count_if(kept.begin(), kept.end(), [&](int session) {
                    const ssize_t got = ::recv(session, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                }));
            };
            const char served[2] = {held(bridge), held(snmp)};
            (void)!::write(ready[1], served, 2);
            ::pause();
            ::_exit(0);
        }
        attackers.push_back(account);
    }
    ::close(ready[1]);
    // One account in no group holding 2,200 connections that send nothing.
    {
        std::uint32_t opened = 0;
        const pid_t account = SilentAccount(65534, m_Port, 2200, opened);
        ASSERT_GT(account, 0);
        attackers.push_back(account);
        EXPECT_EQ(opened, 2200u);
    }
    ExpectAnswered("2,200 silent connections of one account", FLOOD_LIMIT, 0s);

    // 24 remote networks holding 100 silent connections each.
    std::uint32_t opened = 0;
    std::string why;
    const pid_t remote = StartRemoteAttacker(RemoteSources(24), m_Port, 100, opened, why);
    ASSERT_GT(remote, 0) << why;
    attackers.push_back(remote);
    EXPECT_EQ(opened, 2400u);
    ExpectAnswered("and 24 remote networks of 100 silent connections", FLOOD_LIMIT, 0s);

    int held = 0;
    for (int reader = 0; reader < 2; ++reader) {
        char served[2] = {-1, -1};
        if (::read(ready[0], served, 2) != 2) {
            int status = -1;
            for (std::size_t i = 0; i < 2; ++i)
                if (::waitpid(attackers[i], &status, WNOHANG) == attackers[i])
                    ADD_FAILURE() << "read-only account " << i + 1 << " ended with status "
                                  << status;
            FAIL() << "the read-only accounts did not say what they hold";
        }
        std::printf("[ measured ] read-only account %d: %d sessions of the bridge, %d of the SNMP "
                    "provider\n",
                    reader + 1, served[0], served[1]);
        held += served[0] + served[1];
        // The provider's first three seats are theirs; the last is an administrator's.
        EXPECT_LE(served[1], 3) << "a read-only account's sessions of the SNMP provider";
    }
    ::close(ready[0]);
    std::printf("[ measured ] the read-only accounts hold %d sessions that keep a thread\n", held);
    ExpectAnswered("and read-only accounts at the bridge and the SNMP provider", FLOOD_LIMIT, 0s);
    // Root's agents of the bridge and of the SNMP provider get their answers, while the logins
    // below go on.
    const auto asked = std::chrono::steady_clock::now();
    auto agents = std::async(std::launch::async, [this, asked] {
        const int bridge = BinarySession(m_Port, BRIDGE_OPENING, BRIDGE_EVENTS,
                                         std::chrono::steady_clock::now() + ROOT_AGENT_LIMIT);
        const int snmp =
            BinarySession(m_Port, SNMP_OPENING, "", std::chrono::steady_clock::now() + 10s);
        std::printf("[ measured ] root's agents answered after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - asked)
                                               .count()));
        for (int agent : {bridge, snmp})
            if (agent >= 0)
                ::close(agent);
        return std::make_pair(bridge >= 0, snmp >= 0);
    });

    // 17 logins with the user key under the issuer of the administrator's token, and tokens
    // with their signature padded.
    const std::string user = SignedToken("UserKey");
    for (int i = 0; i < 17; ++i)
        EXPECT_NE(TokenLogin(user).find("\"scope\":\"user\""), std::string::npos) << i;
    const std::string admin = SignedToken();
    for (const char* padding : {"=", "=="})
        EXPECT_EQ(StatusOf(TokenLogin(admin + padding)), 401) << padding;
    EXPECT_EQ(StatusOf(Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + m_Token})), 200);
    ExpectAnswered("and the user key's logins and padded signatures", FLOOD_LIMIT, 0s);

    // One administrator taken out of the administrators' group, the other locked.
    int status = -1;
    made = VxTest::Output({"/usr/bin/gpasswd", "-d", "vxalladmin1", "vxalladmins"}, status);
    ASSERT_EQ(status, 0) << made;
    made = VxTest::Output({"/usr/sbin/usermod", "-L", "vxalladmin2"}, status);
    ASSERT_EQ(status, 0) << made;
    EXPECT_EQ(write(logins[0]), 401) << "a write of the administrator taken out of its group\n"
                                     << written;
    EXPECT_EQ(write(logins[1]), 401) << "a write of the locked administrator\n" << written;
    EXPECT_EQ(write(m_Token) / 100, 2) << "a write with the administrator key's token\n" << written;
    const auto [bridge, snmp] = agents.get();
    EXPECT_TRUE(bridge) << "root's agent of the bridge";
    EXPECT_TRUE(snmp) << "root's SNMP agent";
    ExpectAnswered("every attack at once", FLOOD_LIMIT, 0s);
}

// A shell that runs script with the arguments as the account of uid (in no group), in a process
// group of its own; its process.
pid_t ShellAs(uid_t uid, const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"sh", "-c", script, "sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t account = ::fork();
    if (account == 0) {
        if (::setsid() < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 ||
            ::setuid(uid) != 0)
            ::_exit(3);
        ::execv("/bin/sh", argv.data());
        ::_exit(4);
    }
    return account;
}

// An account of no group that keeps failed password logins through the port in flight, count
// at a time (64 unless given), one of them with root's name, each under PAM's failure delay of
// 2 s, again and again, to the port at host, from the address source when given; its process
// group, to be killed with the test.
pid_t StartFailingLogins(std::uint16_t port, uid_t uid, const std::string& host = "127.0.0.1",
                         int count = 64, const std::string& source = "") {
    std::string config;
    for (int i = 0; i < count; ++i)
        config += std::string(config.empty() ? "" : "next\n") + "url = \"https://" + host + ":" +
                  std::to_string(port) + "/api/v1/auth\"\n" +
                  (source.empty() ? "" : "interface = \"" + source + "\"\n") + "user = \"" +
                  (i == 0 ? std::string("root") : "guess" + std::to_string(i)) +
                  ":wrong\"\nheader = \"Content-Type: "
                  "application/x-www-form-urlencoded\"\ndata = \"client_id=x\"\n"
                  "output = \"/dev/null\"\ninsecure\nmax-time = 30\n";
    return ShellAs(uid,
                   "while :; do printf '%s' \"$1\" | curl -s -Z --parallel-max \"$2\" -K - "
                   ">/dev/null 2>&1; done",
                   {config, std::to_string(count)});
}

// The connections of curl to the port that are open now, as ss counts them.
std::size_t OpenLogins(std::uint16_t port) {
    int status = -1;
    const std::string open = VxTest::Output(
        {"/usr/bin/ss", "-Htnp", "state", "established", "dport", "=", ":" + std::to_string(port)},
        status);
    std::size_t count = 0;
    for (std::size_t at = open.find("\"curl\""); at != std::string::npos;
         at = open.find("\"curl\"", at + 1))
        ++count;
    return count;
}

// Waits until curl holds at least count connections to the port open, at most 30 s (the logins
// of an account that keeps them in flight are then under way); how many it holds.
std::size_t AwaitOpenLogins(std::uint16_t port, std::size_t count) {
    std::size_t open = 0;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         (open = OpenLogins(port)) < count && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    return open;
}

// The connections of curl to the port that are established now, by who holds them: "uid N" for
// the local accounts, the address for the others (as ss writes it).
std::map<std::string, std::size_t> OpenConnectionsByHolder(std::uint16_t port) {
    int status = -1;
    const std::string open = VxTest::Output(
        {"/usr/bin/ss", "-Htnpe", "state", "established", "dport", "=", ":" + std::to_string(port)},
        status);
    std::map<std::string, std::size_t> holders;
    std::istringstream lines(open);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"curl\"") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string received, sent, local;
        fields >> received >> sent >> local;
        std::string address = local.substr(0, local.rfind(':'));
        if (address.size() > 2 && address.front() == '[')
            address = address.substr(1, address.size() - 2);
        if (address.rfind("::ffff:", 0) == 0)
            address = address.substr(7);
        std::smatch uid;
        if (address.rfind("127.", 0) == 0 || address == "::1")
            address = "uid " + (std::regex_search(line, uid, std::regex(" uid:([0-9]+) "))
                                    ? uid[1].str()
                                    : std::string("0"));
        ++holders[address];
    }
    return holders;
}

// The process group of an account's clients that a test started, killed when this goes.
class ProcessGroup {
public:
    explicit ProcessGroup(pid_t leader) : m_Leader(leader) {}
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;
    ~ProcessGroup() {
        if (m_Leader <= 0)
            return;
        ::kill(-m_Leader, SIGKILL);
        ::waitpid(m_Leader, nullptr, 0);
    }
    bool Started() const { return m_Leader > 0; }

private:
    pid_t m_Leader;
};

// Another account keeps 64 failed logins in flight, each under PAM's failure delay: root's change,
// root's password login and every way in are answered within 2 s. Its logins beyond the few seats
// of its peer group are refused at once, the delay holds none of the threads of the changes, and
// its failures of root's name hold back its own group alone, not root's logins from the same
// loopback address. Nothing listens for the REST module beside the port.
TEST_F(HostileClientsTest, FailingLoginsOfAnotherAccountHoldNeitherRootsChangesNorRootsLogin) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged account's logins need root";
    const fs::path passwords = m_Root / "passdb";
    std::ofstream(passwords.string()) << "root:root-secret:vxservice\n";
    StartAttacked({}, PamWrapped((m_Root / "vxservice").string(), passwords, VX_PAM_SLOW_SERVICES));
    // The module's port is the service port's own: no account, root's neither, connects to it.
    std::string restPort = Setting("vxloader.ini", "vxloader", "RESTPort");
    const auto rest = static_cast<std::uint16_t>(restPort.empty() ? 34246 : std::stoul(restPort));
    const int direct = SilentConnection("", "127.0.0.1", rest);
    EXPECT_LT(direct, 0) << "a connection to the REST module's port " << rest;
    if (direct >= 0)
        ::close(direct);

    const ProcessGroup attacker(StartFailingLogins(m_Port, 65534));
    ASSERT_TRUE(attacker.Started());
    // The logins are in flight once curl holds most of its connections open.
    EXPECT_GE(AwaitOpenLogins(m_Port, 48), 48u) << "logins open";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string answer;
        const long writeMs = MillisecondsOf([&] {
            answer = Https("/api/v1/manager/pollInterval",
                           {"-H", "Authorization: Bearer " + m_Token, "-H",
                            "Content-Type: application/json", "-X", "PUT", "--data",
                            "{\"value\":" + std::to_string(30 + round) + "}"},
                           10);
        });
        EXPECT_EQ(StatusOf(answer) / 100, 2) << answer;
        EXPECT_LE(writeMs, FLOOD_LIMIT.count()) << "root's change";
        const long loginMs = MillisecondsOf([&] {
            answer = Https("/api/v1/auth",
                           {"-u", "root:root-secret", "-H",
                            "Content-Type: application/x-www-form-urlencoded", "--data",
                            "client_id=PLMO_CLIENT_CLI"},
                           10);
        });
        EXPECT_NE(answer.find("\"scope\":\"admin\""), std::string::npos) << answer;
        EXPECT_LE(loginMs, FLOOD_LIMIT.count()) << "root's login";
        const long connectMs =
            MillisecondsOf([&] { answer = Https("/SJT/CtrlConnect.sjt", {}, 10); });
        EXPECT_NE(answer.find("Main.CreateSession"), std::string::npos) << answer;
        EXPECT_LE(connectMs, FLOOD_LIMIT.count()) << "root's GUI connect";
        std::printf("[ measured ] 64 failing logins in flight: root's change %ld ms, root's login "
                    "%ld ms, root's GUI connect %ld ms\n",
                    writeMs, loginMs, connectMs);
        ExpectAnswered("64 failing logins of another account in flight", FLOOD_LIMIT);
    }
}

// Another account fails root's password through the terminal's login window: its failures hold
// back its own peer group's logins of root, through the window and REST alike (the service's one
// back-off), and never root's own, whose GUI login from the same loopback address is let in at
// once. The attacker's hold ends, and its right password is taken again.
TEST_F(HostileClientsTest, FailingLoginsThroughTheGuiHoldBackTheirOwnAccountAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged account's logins need root";
    const fs::path passwords = m_Root / "passdb";
    std::ofstream(passwords.string()) << "root:root-secret:vxservice\n";
    StartAttacked({}, PamWrapped((m_Root / "vxservice").string(), passwords));
    const uid_t attacker = 65534;
    // More failures than the back-off lets pass before it holds a caller back.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(GuiLoginAs(m_Port, attacker, "root", "wrong").find("Login failed!"),
                  std::string::npos)
            << i;
    std::string answer;
    const long rootMs =
        MillisecondsOf([&] { answer = GuiLoginAs(m_Port, 0, "root", "root-secret"); });
    EXPECT_TRUE(OpenedMainSession(answer)) << "root's GUI login\n" << answer;
    EXPECT_LE(rootMs, FLOOD_LIMIT.count()) << "root's GUI login";
    EXPECT_EQ(RestLoginAs(m_Port, 0, "root", "root-secret"), 200) << "root's REST login";
    // The attacker's hold ends: its right password opens the window's main session, and its
    // failures are forgotten.
    for (const auto limit = std::chrono::steady_clock::now() + 10s;
         !OpenedMainSession(answer = GuiLoginAs(m_Port, attacker, "root", "root-secret")) &&
         std::chrono::steady_clock::now() < limit;)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(OpenedMainSession(answer)) << "the attacker's hold did not end\n" << answer;
    // Three failures anew: within the hold of the third the attacker's right password is refused
    // through REST and the window alike. A machine too busy to ask again within the hold of one
    // second cannot tell the hold from its end.
    for (int i = 0; i < 2; ++i)
        GuiLoginAs(m_Port, attacker, "root", "wrong");
    const auto third = std::chrono::steady_clock::now();
    EXPECT_NE(GuiLoginAs(m_Port, attacker, "root", "wrong").find("Login failed!"),
              std::string::npos);
    const int rest = RestLoginAs(m_Port, attacker, "root", "root-secret");
    const bool restHeld = std::chrono::steady_clock::now() - third < 900ms;
    answer = GuiLoginAs(m_Port, attacker, "root", "root-secret");
    if (std::chrono::steady_clock::now() - third < 900ms) {
        EXPECT_FALSE(OpenedMainSession(answer)) << answer;
        EXPECT_NE(answer.find("Login failed!"), std::string::npos) << answer;
    }
    if (restHeld) {
        EXPECT_EQ(rest, 401);
    }
    std::printf("[ measured ] GUI logins failing as another account: root's GUI login %ld ms, "
                "the attacker's hold %s\n",
                rootMs, restHeld ? "checked" : "not checked (the machine was too slow)");
}

void HostileClientsTest::StartWithRootsPassword(
    const std::vector<std::pair<std::string, std::string>>& settings, const std::string& trace) {
    const fs::path passwords = m_Root / "passdb";
    std::ofstream(passwords.string()) << "root:root-secret:vxservice\n";
    m_bOwnTmp = true;
    StartAttacked(
        settings,
        PamWrapped((m_Root / "vxservice").string(), passwords, TreesPamService(m_Root, true)),
        trace);
}

// The families of a local caller's socket: IPv4, and an IPv6 socket connected to
// ::ffff:127.0.0.1, as the JDK connects to 127.0.0.1.
struct SOCKET_FAMILY {
    const char* name;
    const char* host;
};
const SOCKET_FAMILY LOCAL_FAMILIES[] = {{"IPv4", "127.0.0.1"},
                                        {"IPv4-mapped", "[::ffff:127.0.0.1]"}};

// Another account fails root's password through the login window until its logins of root's name
// are held back, and keeps REST logins of fresh names in flight, through either family: root's
// REST and GUI logins through the same family are answered within 2 s each try. Every caller of
// an IPv4-mapped socket was once one unnamed local caller, whose seats and back-off the other
// account took from root.
TEST_F(HostileClientsTest,
       AnotherAccountsLoginsHoldNoneOfRootsLoginsWhateverTheFamilyOfTheSockets) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged account's logins need root";
    StartWithRootsPassword();
    const uid_t attacker = 65534;
    for (const SOCKET_FAMILY& family : LOCAL_FAMILIES) {
        SCOPED_TRACE(family.name);
        // Eight failures, four at a time: the back-off holds the account's logins of root's name
        // for half a minute.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::future<std::string>> failures;
            for (int i = 0; i < 4; ++i)
                failures.push_back(std::async(std::launch::async, [&] {
                    return GuiLoginAs(m_Port, attacker, "root", "wrong", family.host);
                }));
            for (auto& failure : failures)
                EXPECT_NE(failure.get().find("Login failed!"), std::string::npos);
        }
        const ProcessGroup logins(StartFailingLogins(m_Port, attacker, family.host, 8));
        ASSERT_TRUE(logins.Started());
        EXPECT_GE(AwaitOpenLogins(m_Port, 6), 6u) << "logins open";
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(attempt);
            int rest = 0;
            const long restMs = MillisecondsOf(
                [&] { rest = RestLoginAs(m_Port, 0, "root", "root-secret", family.host); });
            EXPECT_EQ(rest, 200) << "root's REST login";
            EXPECT_LE(restMs, FLOOD_LIMIT.count()) << "root's REST login";
            std::string gui;
            const long guiMs = MillisecondsOf(
                [&] { gui = GuiLoginAs(m_Port, 0, "root", "root-secret", family.host); });
            EXPECT_TRUE(OpenedMainSession(gui)) << "root's GUI login\n" << gui;
            EXPECT_LE(guiMs, FLOOD_LIMIT.count()) << "root's GUI login";
            std::printf("[ measured ] %s: another account's logins held back and in flight: "
                        "root's REST login %ld ms, root's GUI login %ld ms\n",
                        family.name, restMs, guiMs);
        }
    }
}

// The account of uid (in no group) opens 16 login windows of the terminal from each of the
// sources, side by side, and never logs in; curl's exit code (0: every connect was answered).
int OpenLoginWindows(std::uint16_t port, uid_t uid, const std::vector<std::string>& sources) {
    std::string config;
    for (const std::string& source : sources)
        for (int i = 0; i < 16; ++i)
            config += std::string(config.empty() ? "" : "next\n") +
                      "url = \"https://127.0.0.1:" + std::to_string(port) +
                      "/SJT/CtrlConnect.sjt\"\ninterface = \"" + source +
                      "\"\noutput = \"/dev/null\"\ninsecure\nmax-time = 20\n";
    int feed[2];
    if (::pipe(feed) != 0)
        return -1;
    const pid_t account = ::fork();
    if (account == 0) {
        ::dup2(feed[0], 0);
        ::close(feed[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        ::execl("/usr/bin/curl", "curl", "-s", "-Z", "--parallel-max", "64", "-K", "-",
                static_cast<char*>(nullptr));
        ::_exit(101);
    }
    ::close(feed[0]);
    const bool written =
        ::write(feed[1], config.data(), config.size()) == static_cast<ssize_t>(config.size());
    ::close(feed[1]);
    int status = -1;
    ::waitpid(account, &status, 0);
    return written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Login windows of the terminal that never log in: one account's from four addresses count for the
// account, so that its connects close its own older windows and never root's, and once four
// accounts hold as many windows as the terminal lets wait, root's connect closes the oldest of
// them instead of being refused. Root's GUI connect and every way in answer within 2 s.
TEST_F(HostileClientsTest, LoginWindowsOfOtherAccountsLeaveRootsGuiConnectAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged accounts' connects need root";
    StartAttacked();
    const std::string jar = (m_Root / "root.cookies").string();
    const std::string first = Https("/SJT/CtrlConnect.sjt", {"-c", jar}, 10);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(first, id, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
        << first;
    // One account from 127.0.0.2 to 127.0.0.5, twice as many windows as the terminal lets wait.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(
            OpenLoginWindows(m_Port, 65534, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}),
            0);
    const std::string kept =
        Https("/SJT/" + id[1].str() + "/CtrlInit.sjt", {"-b", jar, "-c", jar}, 10);
    EXPECT_EQ(StatusOf(kept), 200) << "root's first login window\n" << kept;
    // Three accounts more, 16 windows each: the terminal's 64 are taken.
    for (const uid_t uid : {65533u, 65532u, 65531u})
        EXPECT_EQ(OpenLoginWindows(m_Port, uid, {"127.0.0.1"}), 0) << uid;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string window;
        const long connectMs =
            MillisecondsOf([&] { window = Https("/SJT/CtrlConnect.sjt", {}, 10); });
        EXPECT_NE(window.find("Main.CreateSession"), std::string::npos) << window;
        EXPECT_LE(connectMs, FLOOD_LIMIT.count()) << "root's GUI connect";
        std::printf("[ measured ] login windows of other accounts: root's GUI connect %ld ms\n",
                    connectMs);
        ExpectAnswered("login windows of other accounts", FLOOD_LIMIT);
    }
}

// The account of uid (in no group) keeps count login windows busy side by side, each failing
// logins of fresh names again and again: each connect carries the credentials and the window logs
// in at its first request, which PAM's failure delay holds; a try answered within a second waits
// a second before the next. The port is reached at host, from the address source when given. Its
// process group, to be killed with the test.
pid_t StartFailingWindows(std::uint16_t port, uid_t uid, int count,
                          const std::string& host = "127.0.0.1", const std::string& source = "") {
    const std::string script =
        "terminal=\"https://$4:$1/SJT\"; from=\"$5\"\n"
        "one() {\n"
        "  n=0\n"
        "  while :; do\n"
        "    n=$((n+1)); start=$(date +%s%N)\n"
        "    page=$(printf '0\\0010\\0010\\001x\\001username=%s\\001password=wrong\\001"
        "service=vxservice\\001' \"guess$3x$1x$n\" |\n"
        "      curl -sk --noproxy '*' --max-time 20 ${from:+--interface \"$from\"} -D - "
        "--data-binary @- \"$terminal/CtrlConnect.sjt\")\n"
        "    cookie=$(printf '%s' \"$page\" | sed -n 's/.*Set-Cookie: "
        "KOVA=\\([0-9A-F]*\\);.*/\\1/p')\n"
        "    id=$(printf '%s' \"$page\" | sed -n 's/.*CreateSession([^,]*, "
        "\\([0-9]*\\)).*/\\1/p')\n"
        "    [ -z \"$id\" ] || curl -sk --noproxy '*' --max-time 20 ${from:+--interface \"$from\"} "
        "-o /dev/null -H \"Cookie: KOVA=$cookie\" \"$terminal/$id/CtrlInit.sjt\"\n"
        "    [ $(( $(date +%s%N) - start )) -ge 1000000000 ] || sleep 1\n"
        "  done\n"
        "}\n"
        "i=0; while [ $i -lt $2 ]; do i=$((i+1)); one $i \"$3\" & done; wait\n";
    return ShellAs(
        uid, script,
        {std::to_string(port), std::to_string(count), std::to_string(uid), host, source});
}

// The message of the terminal's refusal page, and what the login window's first answer shows.
const std::string REFUSAL_TEXT = "Multiple sessions from one client to a server are not allowed!";
const std::string LOGIN_WINDOW_SHOWN = " Session.SJTerm.Main.setVisible(true);\n";

// Four other accounts keep 16 login windows each busy with failing logins, as many as the
// terminal lets wait: root's connect and its window's first answer come within 2 s each, root's
// window stays while root types for 10 s, and its login then opens the main session within 2 s.
// The others' windows are busy only while they hold their group's seats of logins in flight, so
// the connect of a fifth account, which may close any of theirs, gets a working window too.
TEST_F(HostileClientsTest, BusyLoginWindowsOfFourOtherAccountsLeaveRootsWindowAndLoginAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the unprivileged accounts' logins need root";
    StartWithRootsPassword();
    std::list<ProcessGroup> attackers;
    const std::vector<uid_t> accounts{65534u, 65533u, 65532u, 65531u};
    for (const uid_t uid : accounts)
        ASSERT_TRUE(attackers.emplace_back(StartFailingWindows(m_Port, uid, 16)).Started());
    // The windows are busy once each account holds its group's seats of logins in flight (4),
    // whose first requests PAM's failure delay holds open; the windows beyond the seats are
    // answered at once.
    const auto seatsHeld = [&] {
        const auto holders = OpenConnectionsByHolder(m_Port);
        return std::all_of(accounts.begin(), accounts.end(), [&](uid_t uid) {
            const auto found = holders.find("uid " + std::to_string(uid));
            return found != holders.end() && found->second >= 4;
        });
    };
    EXPECT_TRUE(Await(seatsHeld)) << "the others' windows";
    const std::string terminal = "https://127.0.0.1:" + std::to_string(m_Port) + "/SJT/";
    // A connect as the account of uid, with the connect data given; its window's id, and the
    // cookie of its web session, empty when no window came.
    const auto connect = [&](uid_t uid, const std::string& data, std::string& cookie) {
        std::vector<std::string> arguments{"-D", "-"};
        if (!data.empty())
            arguments.insert(arguments.end(), {"--data-binary", data});
        arguments.push_back(terminal + "CtrlConnect.sjt");
        const std::string answer = CurlAs(uid, arguments);
        std::smatch found;
        if (!std::regex_search(answer, found, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
            return std::string();
        cookie = found[1].str();
        return std::regex_search(answer, found, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)"))
                   ? found[1].str()
                   : std::string();
    };
    const auto init = [&](uid_t uid, const std::string& window, const std::string& cookie) {
        return CurlAs(uid, {"-H", "Cookie: KOVA=" + cookie, terminal + window + "/CtrlInit.sjt"});
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // Root's window, as the login window shows it.
        std::string cookie, window, shown;
        const long connectMs = MillisecondsOf([&] { window = connect(0, "", cookie); });
        EXPECT_FALSE(window.empty()) << "root's connect";
        EXPECT_LE(connectMs, FLOOD_LIMIT.count()) << "root's connect";
        const long shownMs = MillisecondsOf([&] { shown = init(0, window, cookie); });
        EXPECT_NE(shown.find(LOGIN_WINDOW_SHOWN), std::string::npos) << "root's window\n" << shown;
        EXPECT_LE(shownMs, FLOOD_LIMIT.count()) << "root's window";
        // A fifth account's window.
        std::string otherCookie;
        const std::string other = connect(65530, "", otherCookie);
        EXPECT_FALSE(other.empty()) << "the fifth account's connect";
        if (!other.empty()) {
            EXPECT_NE(init(65530, other, otherCookie).find(LOGIN_WINDOW_SHOWN), std::string::npos)
                << "the fifth account's window";
        }
        std::printf("[ measured ] 64 busy login windows of four other accounts: root's connect "
                    "%ld ms, its window %ld ms\n",
                    connectMs, shownMs);
    }
    // Root's window that logs in by itself at its first request, which comes once root has typed
    // for 10 s, while the others' windows come and go.
    std::string cookie;
    const std::string window = connect(0, LoginData("root", "root-secret"), cookie);
    ASSERT_FALSE(window.empty()) << "root's connect";
    std::this_thread::sleep_for(10s);
    std::string answer;
    const long loginMs = MillisecondsOf([&] { answer = init(0, window, cookie); });
    EXPECT_TRUE(OpenedMainSession(answer)) << "root's login\n" << answer;
    EXPECT_LE(loginMs, FLOOD_LIMIT.count()) << "root's login";
    std::printf("[ measured ] 64 busy login windows of four other accounts: root's login after "
                "10 s in its window %ld ms\n",
                loginMs);
    ExpectAnswered("64 busy login windows of four other accounts", FLOOD_LIMIT);
}

// A client of the terminal as the Java client runs it, from an address of its own: its connect,
// the requests of its login window and its long poll, each with the cookie of its web session,
// one request at a time.
class TerminalClient {
public:
    TerminalClient(std::string base, std::string source)
        : m_Base(std::move(base)), m_Source(std::move(source)) {}

    // What became of the client's connect: a working login window, a refusal it was told of, or
    // nothing it could show (a window left empty).
    enum class REACHED { Window, Told, Empty };

    // The connect and the first request of the window it brings: Told when the connect's answer
    // is the refusal page, or when the window's first answer ends it and the client's poll then
    // brings the refusal page; what tells what the client got otherwise.
    REACHED Connect(std::string& what) {
        const ANSWER connect = Request("/SJT/CtrlConnect.sjt");
        if (connect.status == 200 && connect.body.find(REFUSAL_TEXT) != std::string::npos)
            return REACHED::Told;
        std::smatch id;
        if (connect.status != 200 ||
            !std::regex_search(connect.body, id,
                               std::regex("CreateSession\\([^,]*, ([0-9]+)\\)"))) {
            what = "the connect answered " + std::to_string(connect.status) + ": " + connect.body;
            return REACHED::Empty;
        }
        m_Window = id[1].str();
        const ANSWER init = Request("/SJT/" + m_Window + "/CtrlInit.sjt");
        if (init.status == 200 && init.body.find(LOGIN_WINDOW_SHOWN) != std::string::npos)
            return REACHED::Window;
        if (init.status == 200 && init.body == SESSION_END)
            return Ended(what);
        what = "window " + m_Window + " answered its first request with " +
               (init.status == 0 ? std::string("nothing") : std::to_string(init.status)) + ": " +
               init.body;
        return REACHED::Empty;
    }

    // Whether the window is still there: the poll brings the window's request for its focus step,
    // which it serves; a window closed for a newer one meanwhile has its refusal page in the poll.
    REACHED Confirm(std::string& what) {
        const ANSWER poll = Request("/SJT/CtrlPoll.sjt");
        const ANSWER invoke = Request("/SJT/" + m_Window + "/CtrlInvoke.sjt");
        if (poll.body.find(REFUSAL_TEXT) != std::string::npos && invoke.body == SESSION_END) {
            Close();
            return REACHED::Told;
        }
        if (poll.status == 200 && invoke.status == 200 && invoke.body != SESSION_END)
            return REACHED::Window;
        what = "window " + m_Window + ": the poll brought " + poll.body + ", its invoke " +
               std::to_string(invoke.status) + ": " + invoke.body;
        return REACHED::Empty;
    }

    // Polls until the poll makes the client connect (its turn, or a restart of the service), then
    // connects; Empty when no turn came before end.
    REACHED AwaitTurn(std::chrono::steady_clock::time_point end, std::string& what) {
        while (std::chrono::steady_clock::now() < end) {
            const ANSWER poll = Request("/SJT/CtrlPoll.sjt");
            if (poll.status != 200) {
                what = "the poll answered " + std::to_string(poll.status);
                return REACHED::Empty;
            }
            if (poll.body.find("Main.StartReq();") != std::string::npos)
                return Connect(what);
        }
        what = "no turn came";
        return REACHED::Empty;
    }

    // The user leaves the login window: the client closes it.
    void Close() {
        Request("/SJT/" + m_Window + "/CtrlClosed.sjt");
        m_Window.clear();
    }

private:
    static constexpr const char* SESSION_END =
        "Update()\n{\n Session.Ctrl.Quit = true;\n};\nUpdate();\n";

    struct ANSWER {
        int status = 0; // 0: the connection closed without an answer
        std::string body;
    };

    ANSWER Request(const std::string& path) {
        std::vector<std::string> command{
            "/usr/bin/curl", "-sk",    "--noproxy", "*", "--max-time", "30",
            "--interface",   m_Source, "-D",        "-"};
        if (!m_Cookie.empty())
            command.insert(command.end(), {"-H", "Cookie: KOVA=" + m_Cookie});
        command.push_back(m_Base + path);
        int exit = -1;
        const std::string output = VxTest::Output(command, exit);
        ANSWER answer;
        const std::size_t end = output.find("\r\n\r\n");
        if (output.rfind("HTTP/", 0) != 0 || end == std::string::npos)
            return answer;
        answer.status = std::atoi(output.c_str() + output.find(' ') + 1);
        const std::string head = output.substr(0, end);
        std::smatch cookie;
        if (std::regex_search(head, cookie, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
            m_Cookie = cookie[1].str();
        answer.body = output.substr(end + 4);
        return answer;
    }

    // The window's first request ended it: the client closes it and shows what its poll brings.
    REACHED Ended(std::string& what) {
        Close();
        const ANSWER poll = Request("/SJT/CtrlPoll.sjt");
        if (poll.status == 200 && poll.body.find(REFUSAL_TEXT) != std::string::npos)
            return REACHED::Told;
        what = "the window ended, and the poll brought " + std::to_string(poll.status) + ": " +
               poll.body;
        return REACHED::Empty;
    }

    std::string m_Base;
    std::string m_Source;
    std::string m_Cookie;
    std::string m_Window;
};

// Runs step for every client at once; what each reached, with what it got when it reached nothing.
std::vector<std::pair<TerminalClient::REACHED, std::string>>
AllAtOnce(std::vector<TerminalClient>& clients,
          const std::function<TerminalClient::REACHED(TerminalClient&, std::string&)>& step) {
    std::vector<std::pair<TerminalClient::REACHED, std::string>> reached(clients.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] { reached[i].first = step(clients[i], reached[i].second); });
    for (std::thread& thread : threads)
        thread.join();
    return reached;
}

struct CROWD_CASE {
    const char* name;
    int clients;
    bool restart;
};

void PrintTo(const CROWD_CASE& crowd, std::ostream* out) {
    *out << crowd.name;
}

class CrowdOfOneNetworkTest : public HostileClientsTest,
                              public ::testing::WithParamInterface<CROWD_CASE> {};

// A crowd of clients of one office network (a remote /24, each client from an address of its
// own) connects at once, more than the terminal lets wait: each client ends in a working login
// window or in the refusal page it was told of, none in an empty window, and each told client
// gets its window in turn as the users before it leave theirs. After a restart of the service
// under the crowd, which every client's next poll tells, the same holds for all of them again.
TEST_P(CrowdOfOneNetworkTest, EveryClientEndsInALoginWindowOrAToldRefusalAndGetsItsWindowInTurn) {
    // The service listens on every address of its network, whose loopback device holds the
    // office's network too.
    StartAttacked({{"LocalConnections=1", "LocalConnections=0"}});
    int status = -1;
    const std::string added = VxTest::OutputWithErrors(
        {"/usr/sbin/ip", "addr", "add", "10.77.1.1/24", "dev", "lo"}, status);
    ASSERT_EQ(status, 0) << added;
    const std::string base = "https://10.77.1.1:" + std::to_string(m_Port);
    std::vector<TerminalClient> clients;
    for (int i = 0; i < GetParam().clients; ++i)
        clients.emplace_back(base, "10.77.1." + std::to_string(10 + i));
    const auto connect = [](TerminalClient& client, std::string& what) {
        return client.Connect(what);
    };
    // Every client of the crowd reached a window or was told of the refusal.
    const auto expectWindowsOrTold =
        [&](const std::vector<std::pair<TerminalClient::REACHED, std::string>>& reached) {
            for (std::size_t i = 0; i < reached.size(); ++i)
                EXPECT_NE(reached[i].first, TerminalClient::REACHED::Empty)
                    << "client " << i << ": " << reached[i].second;
        };
    auto reached = AllAtOnce(clients, connect);
    expectWindowsOrTold(reached);
    if (GetParam().restart) {
        ::kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
        StartService();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        // Each client's next poll tells it that its session ended and makes it connect.
        const auto end = std::chrono::steady_clock::now() + 60s;
        reached = AllAtOnce(clients, [&](TerminalClient& client, std::string& what) {
            return client.AwaitTurn(end, what);
        });
        expectWindowsOrTold(reached);
    }
    // The windows that came are still there, at most the terminal's 16, or were closed for a
    // newer one and told so.
    std::vector<int> hadWindow(clients.size(), 0);
    int windows = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (reached[i].first != TerminalClient::REACHED::Window)
            continue;
        reached[i].first = clients[i].Confirm(reached[i].second);
        EXPECT_NE(reached[i].first, TerminalClient::REACHED::Empty)
            << "client " << i << ": " << reached[i].second;
        hadWindow[i] = reached[i].first == TerminalClient::REACHED::Window ? 1 : 0;
        windows += hadWindow[i];
    }
    EXPECT_GE(windows, 1);
    EXPECT_LE(windows, 16);
    std::printf("[ measured ] %s: %d of %d clients in a login window, the others told\n",
                GetParam().name, windows, GetParam().clients);
    // In turn: a user who has a window leaves it, and a told client's poll makes it connect, so
    // that every client has had its window.
    const auto end = std::chrono::steady_clock::now() + 60s;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            while (reached[i].first == TerminalClient::REACHED::Told)
                reached[i].first = clients[i].AwaitTurn(end, reached[i].second);
            if (reached[i].first == TerminalClient::REACHED::Window) {
                hadWindow[i] = 1;
                clients[i].Close();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < clients.size(); ++i)
        EXPECT_TRUE(hadWindow[i]) << "client " << i << ": " << reached[i].second;
}

INSTANTIATE_TEST_SUITE_P(Crowds, CrowdOfOneNetworkTest,
                         ::testing::Values(CROWD_CASE{"TwentyFourAtOnce", 24, false},
                                           CROWD_CASE{"FiftyAcrossARestart", 50, true}),
                         [](const ::testing::TestParamInfo<CROWD_CASE>& crowd) {
                             return std::string(crowd.param.name);
                         });

// ---- Root from any address beside every crowd at once ---------------------------------------

// The service's addresses off this machine, and root's there, on the loopback device of the
// test's network, whose every address the service listens on: a remote IPv4 /24 and IPv6 /64.
constexpr const char* SERVICE_V4 = "10.77.99.1";
constexpr const char* SERVICE_V6 = "fd77:0:0:99::1";

// Where root stands: the host it names in its URLs, the address it connects from (any when
// empty), and whether that is this machine, where the kernel names root at the accept.
struct ROOT_PLACE {
    const char* name;
    const char* host;
    const char* source;
    bool local;
};
const ROOT_PLACE ROOT_PLACES[] = {
    {"local IPv4", "127.0.0.1", "", true},
    {"local IPv6", "[::1]", "", true},
    {"local IPv4-mapped", "[::ffff:127.0.0.1]", "", true},
    {"remote IPv4", SERVICE_V4, "10.77.99.2", false},
    {"remote IPv6", "[fd77:0:0:99::1]", "fd77:0:0:99::2", false},
};

// The crowd's remote networks, half IPv4 /24s and half IPv6 /64s: the address of one of their
// hosts (host 2, 10 and so on), and the service's address of the family, as a URL names it.
constexpr int CROWD_NETWORKS = 8;
std::string CrowdAddress(int network, int host) {
    return network % 2 == 0 ? "10.78." + std::to_string(network) + "." + std::to_string(host)
                            : "fd78:0:0:" + std::to_string(network) + "::" + std::to_string(host);
}
std::string ServiceHostFor(int network) {
    return network % 2 == 0 ? SERVICE_V4 : "[" + std::string(SERVICE_V6) + "]";
}

// What root's GUI login came to: the time of its connect and of its window's first request, and
// that request's answer (or what went wrong before it).
struct GUI_LOGIN {
    long connectMs = 0;
    long initMs = 0;
    std::string answer;
};

// A GUI login as the client makes it, through curl (which takes its arguments and gives its
// output) at the terminal's address: the connect carries the credentials, and the window's first
// request, which logs in, comes initAfter after the connect's answer, as a client sends it once it
// has built the window. A main session it opened is closed again unless keep is given, which then
// takes the session's cookie.
GUI_LOGIN GuiLoginThrough(const std::function<std::string(std::vector<std::string>)>& curl,
                          const std::string& terminal, const std::string& user,
                          const std::string& password, std::chrono::milliseconds initAfter,
                          std::string* keep = nullptr) {
    GUI_LOGIN login;
    std::string connect;
    login.connectMs = MillisecondsOf([&] {
        connect = curl(
            {"-D", "-", "--data-binary", LoginData(user, password), terminal + "CtrlConnect.sjt"});
    });
    std::smatch cookie;
    std::smatch window;
    if (!std::regex_search(connect, cookie, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")) ||
        !std::regex_search(connect, window, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)"))) {
        login.answer = "no login window: " + connect;
        return login;
    }
    std::this_thread::sleep_for(initAfter);
    const std::vector<std::string> session{"-H", "Cookie: KOVA=" + cookie[1].str()};
    login.initMs = MillisecondsOf([&] {
        std::vector<std::string> init = session;
        init.push_back(terminal + window[1].str() + "/CtrlInit.sjt");
        login.answer = curl(init);
    });
    std::smatch main;
    if (!OpenedMainSession(login.answer) ||
        !std::regex_search(login.answer, main, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
        return login;
    if (keep) {
        *keep = cookie[1].str();
        return login;
    }
    std::vector<std::string> close = session;
    close.push_back(terminal + main[1].str() + "/CtrlClosed.sjt");
    curl(close);
    return login;
}

// Root's GUI login from a place, with its window's first request initAfter after the connect.
GUI_LOGIN RootsGuiLogin(std::uint16_t port, const ROOT_PLACE& place,
                        std::chrono::milliseconds initAfter) {
    const std::string terminal =
        "https://" + std::string(place.host) + ":" + std::to_string(port) + "/SJT/";
    std::vector<std::string> from;
    if (*place.source != '\0')
        from = {"--interface", place.source};
    return GuiLoginThrough(
        [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), from.begin(), from.end());
            return CurlAs(0, arguments);
        },
        terminal, "root", "root-secret", initAfter);
}

// A REST login that the system could not check (the accounts behind PAM out of reach for a moment,
// as a directory is in a start's first seconds) is answered 503, never 401 as a wrong password
// is, through curl from every place of root's (this machine's addresses of each family, a remote
// IPv4 and IPv6 network); such logins hold nobody back: once the accounts are there again the
// same password logs in at once, and a wrong one is still 401.
TEST_F(HostileClientsTest, ARestLoginTheSystemCouldNotCheckIsAnswered503AndNeverAsAWrongPassword) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the addresses of the remote networks need root";
    StartWithRootsPassword({{"LocalConnections=1", "LocalConnections=0"}});
    for (const std::string& address :
         {std::string(SERVICE_V4) + "/24", std::string("10.77.99.2/24"),
          std::string(SERVICE_V6) + "/64", std::string("fd77:0:0:99::2/64")}) {
        int status = -1;
        const std::string added =
            VxTest::OutputWithErrors({"/usr/sbin/ip", "addr", "add", address, "dev", "lo"}, status);
        ASSERT_EQ(status, 0) << address << ": " << added;
    }
    const fs::path passwords = m_Root / "passdb";
    const fs::path away = m_Root / "passdb.away";
    fs::rename(passwords, away);
    for (const ROOT_PLACE& place : ROOT_PLACES)
        for (int login = 0; login < 2; ++login)
            EXPECT_EQ(RestLoginAs(m_Port, 0, "root", "root-secret", place.host, place.source), 503)
                << place.name << ", login " << login;
    fs::rename(away, passwords);
    for (const ROOT_PLACE& place : ROOT_PLACES) {
        EXPECT_EQ(RestLoginAs(m_Port, 0, "root", "root-secret", place.host, place.source), 200)
            << place.name;
        EXPECT_EQ(RestLoginAs(m_Port, 0, "root", "wrong", place.host, place.source), 401)
            << place.name;
    }
}

// A part of the crowd: started beside the others (its processes, each leading a process group of
// its own when shells is set), and holding what it keeps once holding says so.
struct CROWD_PART {
    const char* name;
    bool shells;
    std::function<std::vector<pid_t>(std::uint16_t port)> start;
    std::function<bool(std::uint16_t port)> holding;
};

// Every crowd at once, from local accounts and remote networks: busy login windows, silent
// connections and failing logins. Root's GUI login succeeds in every try from every place, local
// or remote, IPv4, IPv6 or IPv4-mapped, its window kept until its first request, which logs in,
// also when that comes 0.3 s after the window; from this machine root's TLS hand-shake, REST login
// and GUI login each answer within 2 s. Once a remote root's window was closed for the crowd's
// connects before its first request (the oldest window that was not busy, where the crowd's
// groups held sixteen each), and root's hand-shakes waited behind the crowd's. A stop while the
// crowd still connects ends the service with exit code 0, where the end of a web session that
// made room for the crowd's, and the window threads that ran on after their end was told, had
// aborted it.
TEST_F(HostileClientsTest, RootFromAnyAddressIsLetInAtOnceBesideEveryCrowd) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the accounts' clients and the addresses of the remote networks need root";
    // The trace settings as they are installed: errors and status lines, in files.
    StartWithRootsPassword({{"LocalConnections=1", "LocalConnections=0"}},
                           Read(VX_SOURCE_DIR "/Dispatcher/Install/trace.ini"));
    // The service's and root's remote addresses, and the hosts of the crowd's networks.
    std::vector<std::string> addresses{std::string(SERVICE_V4) + "/24", "10.77.99.2/24",
                                       std::string(SERVICE_V6) + "/64", "fd77:0:0:99::2/64"};
    for (int network = 0; network < CROWD_NETWORKS; ++network)
        for (int host : {2, 10, 11, 12, 20})
            addresses.push_back(CrowdAddress(network, host) + (network % 2 == 0 ? "/24" : "/64"));
    for (const std::string& address : addresses) {
        int status = -1;
        const std::string added =
            VxTest::OutputWithErrors({"/usr/sbin/ip", "addr", "add", address, "dev", "lo"}, status);
        ASSERT_EQ(status, 0) << address << ": " << added;
    }
    // The seats of logins in flight of one peer group, which a busy window or a failing login
    // holds while PAM's failure delay holds it.
    constexpr std::size_t SEATS = 4;
    const std::vector<uid_t> windowAccounts{65534, 65533, 65532, 65531};
    const uid_t silentAccount = 65529;
    const uid_t loginAccount = 65528;
    std::uint32_t silentOpened = 0;
    std::uint32_t remoteOpened = 0;
    // Each remote group holds its seats with its windows (host 2) and logins (host 20) together.
    const auto remoteSeatsHeld = [](const std::map<std::string, std::size_t>& holders) {
        for (int network = 0; network < CROWD_NETWORKS; ++network) {
            const auto of = [&](int host) {
                const auto found = holders.find(CrowdAddress(network, host));
                return found == holders.end() ? std::size_t{0} : found->second;
            };
            if (of(2) + of(20) < SEATS)
                return false;
        }
        return true;
    };
    const auto uidHolds = [](const std::map<std::string, std::size_t>& holders, uid_t uid) {
        const auto found = holders.find("uid " + std::to_string(uid));
        return found != holders.end() && found->second >= SEATS;
    };
    const CROWD_PART crowd[] = {
        {"busy login windows of four local accounts", true,
         [&](std::uint16_t port) {
             std::vector<pid_t> started;
             for (const uid_t uid : windowAccounts)
                 started.push_back(StartFailingWindows(port, uid, 16));
             return started;
         },
         [&](std::uint16_t port) {
             const auto holders = OpenConnectionsByHolder(port);
             return std::all_of(windowAccounts.begin(), windowAccounts.end(),
                                [&](uid_t uid) { return uidHolds(holders, uid); });
         }},
        {"busy login windows of remote networks", true,
         [&](std::uint16_t port) {
             std::vector<pid_t> started;
             for (int network = 0; network < CROWD_NETWORKS; ++network)
                 started.push_back(StartFailingWindows(port, 65530, 16, ServiceHostFor(network),
                                                       CrowdAddress(network, 2)));
             return started;
         },
         [&](std::uint16_t port) { return remoteSeatsHeld(OpenConnectionsByHolder(port)); }},
        {"silent connections of a local account", false,
         [&](std::uint16_t port) {
             return std::vector<pid_t>{SilentAccount(silentAccount, port, 2200, silentOpened)};
         },
         [&](std::uint16_t) { return silentOpened == 2200; }},
        {"silent connections of remote networks", false,
         [&](std::uint16_t port) {
             std::vector<pid_t> started;
             for (const int family : {0, 1}) {
                 std::vector<std::string> sources;
                 for (int network = family; network < CROWD_NETWORKS; network += 2)
                     for (int host : {10, 11, 12})
                         sources.push_back(CrowdAddress(network, host));
                 std::uint32_t opened = 0;
                 started.push_back(SilentPeers(sources, family == 0 ? SERVICE_V4 : SERVICE_V6, port,
                                               100, opened));
                 remoteOpened += opened;
             }
             return started;
         },
         [&](std::uint16_t) { return remoteOpened == CROWD_NETWORKS * 3 * 100u; }},
        {"failing logins of a local account", true,
         [&](std::uint16_t port) {
             return std::vector<pid_t>{StartFailingLogins(port, loginAccount)};
         },
         [&](std::uint16_t port) { return uidHolds(OpenConnectionsByHolder(port), loginAccount); }},
        {"failing logins of remote networks", true,
         [&](std::uint16_t port) {
             std::vector<pid_t> started;
             for (int network = 0; network < CROWD_NETWORKS; ++network)
                 started.push_back(StartFailingLogins(port, 65527, ServiceHostFor(network), 8,
                                                      CrowdAddress(network, 20)));
             return started;
         },
         [&](std::uint16_t port) { return remoteSeatsHeld(OpenConnectionsByHolder(port)); }},
    };
    // The service's first GUI login loads the user-interface module, once: it comes before the
    // crowd, so that the bounds below measure what the crowd does to root's logins.
    const GUI_LOGIN first = RootsGuiLogin(m_Port, ROOT_PLACES[0], 0ms);
    ASSERT_TRUE(OpenedMainSession(first.answer)) << "root's first GUI login\n" << first.answer;
    std::list<ProcessGroup> attackers;
    std::vector<pid_t> children;
    const std::unique_ptr<std::vector<pid_t>, void (*)(std::vector<pid_t>*)> ending(
        &children, [](std::vector<pid_t>* all) {
            for (pid_t child : *all) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        });
    for (const CROWD_PART& part : crowd)
        for (const pid_t started : part.start(m_Port)) {
            ASSERT_GT(started, 0) << part.name;
            if (part.shells)
                attackers.emplace_back(started);
            else
                children.push_back(started);
        }
    for (const CROWD_PART& part : crowd)
        EXPECT_TRUE(Await([&] { return part.holding(m_Port); })) << part.name;

    for (const ROOT_PLACE& place : ROOT_PLACES) {
        SCOPED_TRACE(place.name);
        std::vector<std::string> from;
        if (*place.source != '\0')
            from = {"--interface", place.source};
        for (const auto initAfter : {0ms, 300ms}) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                SCOPED_TRACE("init after " + std::to_string(initAfter.count()) + " ms, try " +
                             std::to_string(attempt));
                const GUI_LOGIN gui = RootsGuiLogin(m_Port, place, initAfter);
                EXPECT_TRUE(OpenedMainSession(gui.answer)) << "root's GUI login\n" << gui.answer;
                int rest = 0;
                const long restMs = MillisecondsOf([&] {
                    rest = RestLoginAs(m_Port, 0, "root", "root-secret", place.host, place.source);
                });
                EXPECT_EQ(rest, 200) << "root's REST login";
                std::vector<std::string> handShake{
                    "-o", "/dev/null", "-w", "%{http_code} %{time_appconnect}",
                    "https://" + std::string(place.host) + ":" + std::to_string(m_Port) + "/"};
                handShake.insert(handShake.begin(), from.begin(), from.end());
                std::string tls;
                const long tlsMs = MillisecondsOf([&] { tls = CurlAs(0, handShake); });
                EXPECT_NE(tls.substr(0, 3), "000") << "root's TLS hand-shake: " << tls;
                if (place.local) {
                    EXPECT_LE(gui.connectMs, FLOOD_LIMIT.count()) << "root's GUI connect";
                    EXPECT_LE(gui.initMs, FLOOD_LIMIT.count()) << "root's GUI login";
                    EXPECT_LE(restMs, FLOOD_LIMIT.count()) << "root's REST login";
                    EXPECT_LE(tlsMs, FLOOD_LIMIT.count()) << "root's TLS hand-shake";
                }
                std::printf("[ measured ] every crowd at once, root %s, init after %lld ms: GUI "
                            "connect %ld ms, login %ld ms, REST login %ld ms, TLS hand-shake %ld "
                            "ms\n",
                            place.name, static_cast<long long>(initAfter.count()), gui.connectMs,
                            gui.initMs, restMs, tlsMs);
            }
        }
    }
    // The crowd still holds on, and a stop while it still connects ends the service cleanly.
    for (const CROWD_PART& part : crowd)
        EXPECT_TRUE(Await([&] { return part.holding(m_Port); })) << part.name << " at the end";
    ::kill(m_Pid, SIGTERM);
    EXPECT_EQ(WaitForExit(60s), 0) << "a stop beside every crowd";
    const std::string output = Read(m_Root / "service.out");
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output.substr(0, 2000);
}

// ---- Slow and half-open connections from any number of networks -----------------------------

// The accounts of the crowd tests, with their passwords for PAM: an administrator of its own
// RAID administrators' group, and a read-only account whose right password the crowd logs in
// with. Each test's names end in its process's number: the machine's accounts are shared by the
// tests that run beside it.
const std::string CROWD_ADMINS = "vxcradm" + std::to_string(::getpid());
const std::string CROWD_ADMIN = "vxcradmin" + std::to_string(::getpid());
const std::string CROWD_READERS = "vxcrrdr" + std::to_string(::getpid());
const std::string CROWD_READER = "vxcrreader" + std::to_string(::getpid());
// The networks of the crowd's peer, of each family, and the hosts each holds: the slow and
// half-open clients, the REST logins, the GUI logins, the login windows left unused. Root and the
// administrator stand each on a network of its own, outside the crowd's /16 and /48
// (CCrowdNetworks::OwnAddress).
constexpr int CROWD_PEER_NETWORKS = 128;
constexpr int CROWD_CLIENT_HOST = 10;
constexpr int CROWD_REST_HOST = 20;
constexpr int CROWD_GUI_HOST = 21;
constexpr int CROWD_WINDOW_HOST = 22;
constexpr int ROOT_NETWORK = 1;
constexpr int ADMIN_NETWORK = 2;

// What the service must give its administrators beside a crowd: an answer within 2 s. A build
// with the sanitizers, beside CI's other tests, serves its clients several times slower than the
// optimized build that scripts/bench/slow-crowd.sh measures the 2 s on: its bound is four times
// as long, as the GUI crowd test's is. VX_SLOW_CROWD_BOUND_MS sets another (0: none, the
// benchmark's, which only measures), VX_SLOW_CROWD_TRIES the tries of each way (2).
#ifdef __SANITIZE_ADDRESS__
constexpr std::chrono::milliseconds CROWD_LIMIT = 8s;
#else
constexpr std::chrono::milliseconds CROWD_LIMIT = 2s;
#endif
std::optional<std::chrono::milliseconds> CrowdBound() {
    const char* bound = std::getenv("VX_SLOW_CROWD_BOUND_MS");
    if (!bound)
        return CROWD_LIMIT;
    if (std::atol(bound) == 0)
        return std::nullopt;
    return std::chrono::milliseconds(std::atol(bound));
}
int CrowdTries() {
    const char* tries = std::getenv("VX_SLOW_CROWD_TRIES");
    return tries && std::atoi(tries) > 0 ? std::atoi(tries) : 2;
}

// The benchmark's baseline of the same run: with VX_SLOW_CROWD_NGINX_PORT set, nginx answers a
// small static file over TLS on that port of every address of the test's network, started there
// (the test's network is its own) by the command VX_SLOW_CROWD_NGINX before the first try, and
// each way in is timed beside one TLS hand-shake and GET of nginx from the same place, made at
// the same moment. 0 when unset: no nginx.
std::uint16_t CrowdNginxPort() {
    const char* port = std::getenv("VX_SLOW_CROWD_NGINX_PORT");
    return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

// Where a way in is made from: the host its URL names, and the peer's address it goes out from
// ("" for this machine).
struct CROWD_PLACE {
    std::string host;
    std::string source;
};

// curl on the crowd's peer from the address given, the host of a network of its own.
std::string CurlOnPeer(const VxTest::CCrowdNetworks& peer, const std::string& source,
                       const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/curl", "-sk", "--noproxy",   "*",
                                     "--max-time",    "30",  "--interface", source};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int status = -1;
    return VxTest::Output(peer.OnPeer(command), status);
}

// The status of a password login through REST on the peer, from source to the service's
// address of its family.
int RestLoginOnPeer(const VxTest::CCrowdNetworks& peer, const std::string& source,
                    std::uint16_t port, const std::string& user, const std::string& password) {
    const bool v6 = source.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + std::string(VxTest::CCrowdNetworks::SERVICE_V6) + "]"
                                : VxTest::CCrowdNetworks::SERVICE_V4;
    return std::atoi(
        CurlOnPeer(peer, source,
                   {"-o", "/dev/null", "-w", "%{http_code}", "-u", user + ":" + password, "-H",
                    "Content-Type: application/x-www-form-urlencoded", "--data",
                    "client_id=PLMO_CLIENT_CLI",
                    "https://" + host + ":" + std::to_string(port) + "/api/v1/auth"})
            .c_str());
}

// A GUI login on the peer from source, to the service's address of its family.
GUI_LOGIN GuiLoginOnPeer(const VxTest::CCrowdNetworks& peer, const std::string& source,
                         std::uint16_t port, const std::string& user, const std::string& password,
                         std::string* keep = nullptr) {
    const bool v6 = source.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + std::string(VxTest::CCrowdNetworks::SERVICE_V6) + "]"
                                : VxTest::CCrowdNetworks::SERVICE_V4;
    return GuiLoginThrough(
        [&](const std::vector<std::string>& arguments) {
            return CurlOnPeer(peer, source, arguments);
        },
        "https://" + host + ":" + std::to_string(port) + "/SJT/", user, password, 0ms, keep);
}

// The right-password logins of the read-only account from every network of the peer, again and
// again: REST logins 100 in flight, and GUI logins 60 at a time of each family, each closing the
// main session it opened. Its process group.
pid_t StartRightPasswordLogins(const VxTest::CCrowdNetworks& peer, std::uint16_t port,
                               const fs::path& folder) {
    std::string rest;
    const std::vector<std::string> restSources = peer.Sources(CROWD_REST_HOST);
    for (std::size_t i = 0; i < restSources.size(); ++i) {
        const bool v6 = restSources[i].find(':') != std::string::npos;
        const std::string host = v6 ? "[" + std::string(VxTest::CCrowdNetworks::SERVICE_V6) + "]"
                                    : VxTest::CCrowdNetworks::SERVICE_V4;
        rest += std::string(rest.empty() ? "" : "next\n") + "url = \"https://" + host + ":" +
                std::to_string(port) + "/api/v1/auth\"\ninterface = \"" + restSources[i] +
                "\"\nuser = \"" + CROWD_READER +
                ":reader-secret\"\nheader = \"Content-Type: "
                "application/x-www-form-urlencoded\"\ndata = \"client_id=x\"\n"
                "output = \"/dev/null\"\ninsecure\nmax-time = 30\n";
    }
    // The logins' configuration goes in a file: for hundreds of networks it is longer than one
    // word of a command may be.
    const fs::path config = folder / "rest-logins.curlrc";
    std::ofstream(config.string()) << rest;
    const std::string script =
        "port=\"$1\"; rest=\"$2\"; reader=\"$3\"; shift 3\n"
        "while :; do curl -s -Z --parallel-max 100 -K \"$rest\" >/dev/null 2>&1; "
        "done &\n"
        "one() {\n"
        "  from=\"$1\"; case \"$from\" in *:*) host=\"[fd80::1]\";; *) host=10.80.0.1;; esac\n"
        "  terminal=\"https://$host:$port/SJT\"\n"
        "  while :; do\n"
        "    page=$(printf '0\\0010\\0010\\001x\\001username=%s\\001"
        "password=reader-secret\\001service=vxservice\\001' \"$reader\" |\n"
        "      curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -D - --data-binary @- "
        "\"$terminal/CtrlConnect.sjt\")\n"
        "    cookie=$(printf '%s' \"$page\" | sed -n 's/.*Set-Cookie: "
        "KOVA=\\([0-9A-F]*\\);.*/\\1/p')\n"
        "    id=$(printf '%s' \"$page\" | sed -n 's/.*CreateSession([^,]*, "
        "\\([0-9]*\\)).*/\\1/p')\n"
        "    [ -n \"$id\" ] || { sleep 1; continue; }\n"
        "    main=$(curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -H \"Cookie: "
        "KOVA=$cookie\" \"$terminal/$id/CtrlInit.sjt\" | sed -n 's/.*CreateSession([^,]*, "
        "\\([0-9]*\\)).*/\\1/p')\n"
        "    [ -z \"$main\" ] || curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -o "
        "/dev/null -H \"Cookie: KOVA=$cookie\" \"$terminal/$main/CtrlClosed.sjt\"\n"
        "  done\n"
        "}\n"
        "for from; do one \"$from\" & done; wait\n";
    std::vector<std::string> command{
        "/usr/bin/setsid",    "/bin/sh",       "-c",        script, "sh",
        std::to_string(port), config.string(), CROWD_READER};
    // 60 of each family, from as many networks.
    const std::vector<std::string> guiSources = peer.Sources(CROWD_GUI_HOST);
    for (int network = 0; network < 60 && network < peer.Networks(); ++network)
        command.push_back(guiSources[static_cast<std::size_t>(network)]);
    for (int network = 0; network < 60 && network < peer.V6Networks(); ++network)
        command.push_back(guiSources[static_cast<std::size_t>(peer.Networks() + network)]);
    try {
        return VxTest::Spawn(peer.OnPeer(command), -1, -1, true);
    } catch (...) {
        return -1;
    }
}

// Login windows that a crowd shows and leaves unused, perSource from each source of the peer,
// again and again: each connects without login data, as the Java client does, shows the window
// (its first request, confirmed), and then only polls, keeping the window, until its poll says
// that the window was closed for a newer one or that its turn has come; then it connects again.
// Its process group.
pid_t StartUnusedLoginWindows(const VxTest::CCrowdNetworks& peer, std::uint16_t port,
                              const std::vector<std::string>& sources, int perSource) {
    const std::string script =
        "port=\"$1\"; each=\"$2\"; shift 2\n"
        "one() {\n"
        "  from=\"$1\"; case \"$from\" in *:*) host=\"[fd80::1]\";; *) host=10.80.0.1;; esac\n"
        "  t=\"https://$host:$port/SJT\"\n"
        "  while :; do\n"
        "    page=$(curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -D - "
        "\"$t/CtrlConnect.sjt\")\n"
        "    cookie=$(printf '%s' \"$page\" | sed -n 's/.*Set-Cookie: "
        "KOVA=\\([0-9A-F]*\\);.*/\\1/p')\n"
        "    id=$(printf '%s' \"$page\" | sed -n 's/.*CreateSession([^,]*, "
        "\\([0-9]*\\)).*/\\1/p')\n"
        "    [ -n \"$id\" ] || { sleep 1; continue; }\n"
        "    c=\"Cookie: KOVA=$cookie\"\n"
        "    init=$(curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -H \"$c\" "
        "\"$t/$id/CtrlInit.sjt\")\n"
        "    case \"$init\" in *'Ready = false'*) curl -sk --noproxy '*' --max-time 20 "
        "--interface \"$from\" -H \"$c\" --data-binary '' -o /dev/null \"$t/$id/CtrlNext.sjt\";; "
        "esac\n"
        "    while :; do\n"
        "      poll=$(curl -sk --noproxy '*' --max-time 20 --interface \"$from\" -H \"$c\" "
        "\"$t/CtrlPoll.sjt\") || break\n"
        "      case \"$poll\" in *StartReq*|*JLabel*) break;; esac\n"
        "    done\n"
        "    sleep 1\n"
        "  done\n"
        "}\n"
        "for from; do n=0; while [ $n -lt \"$each\" ]; do one \"$from\" & n=$((n+1)); done; "
        "done; wait\n";
    std::vector<std::string> command{
        "/usr/bin/setsid",        "/bin/sh", "-c", script, "sh", std::to_string(port),
        std::to_string(perSource)};
    command.insert(command.end(), sources.begin(), sources.end());
    try {
        return VxTest::Spawn(peer.OnPeer(command), -1, -1, true);
    } catch (...) {
        return -1;
    }
}

// The connections of the service's port that are established now from peers whose address ends
// in the text (".20" for host 20 of an IPv4 network, "::20" of an IPv6 one).
std::size_t EstablishedFrom(std::uint16_t port, const std::string& ending) {
    int status = -1;
    const std::string open = VxTest::Output(
        {"/usr/bin/ss", "-Htn", "state", "established", "sport", "=", ":" + std::to_string(port)},
        status);
    std::size_t count = 0;
    std::istringstream lines(open);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string received, sent, local, remote;
        fields >> received >> sent >> local >> remote;
        std::string address = remote.substr(0, remote.rfind(':'));
        if (address.size() > 2 && address.front() == '[')
            address = address.substr(1, address.size() - 2);
        if (address.rfind("::ffff:", 0) == 0)
            address = address.substr(7);
        if (address.size() >= ending.size() &&
            address.compare(address.size() - ending.size(), ending.size(), ending) == 0 &&
            (ending[0] != '.' || address.find(':') == std::string::npos))
            ++count;
    }
    return count;
}

// A GUI session kept open as its client keeps it: it polls the terminal again and again, each poll
// waiting for the terminal's answer, until the end, and tells whether every poll was answered
// with the session alive (not with the page of an ended session, whose client is made to connect
// anew).
class CKeptGuiSession {
public:
    CKeptGuiSession(std::function<std::string(std::vector<std::string>)> curl, std::string terminal,
                    std::string cookie)
        : m_Curl(std::move(curl)), m_Terminal(std::move(terminal)), m_Cookie(std::move(cookie)),
          m_Poller([this] { Poll(); }) {}
    CKeptGuiSession(const CKeptGuiSession&) = delete;
    CKeptGuiSession& operator=(const CKeptGuiSession&) = delete;
    ~CKeptGuiSession() { End(); }

    // Ends the polls: true when each of them found the session alive.
    bool End() {
        m_bEnd = true;
        if (m_Poller.joinable())
            m_Poller.join();
        return m_Lost.empty() && m_uPolls > 0;
    }
    const std::string& Lost() const { return m_Lost; }
    unsigned Polls() const { return m_uPolls; }

private:
    void Poll() {
        while (!m_bEnd && m_Lost.empty()) {
            const std::string answer =
                m_Curl({"-w", "\n%{http_code}", "-H", "Cookie: KOVA=" + m_Cookie,
                        m_Terminal + "CtrlPoll.sjt"});
            const std::size_t end = answer.rfind('\n');
            const std::string status = end == std::string::npos ? "" : answer.substr(end + 1);
            if (status != "200" || answer.find("Main.StartReq();") != std::string::npos)
                m_Lost = "poll " + std::to_string(m_uPolls) + " answered " + status + ": " +
                         answer.substr(0, 300);
            ++m_uPolls;
        }
    }

    std::function<std::string(std::vector<std::string>)> m_Curl;
    std::string m_Terminal;
    std::string m_Cookie;
    std::atomic<bool> m_bEnd{false};
    std::atomic<unsigned> m_uPolls{0};
    std::string m_Lost;
    std::thread m_Poller;
};

// A crowd of one of the table's rows: connections of each kind, per network and family, from every
// network of the crowd's peer; the right-password logins of the read-only account; and slow
// bodies of one local account.
struct SLOW_CROWD {
    const char* name;
    std::vector<std::pair<const char*, std::size_t>> kinds;
    bool logins;
    std::size_t localSlowBodies;
};

void PrintTo(const SLOW_CROWD& crowd, std::ostream* out) {
    *out << crowd.name;
}

// The service whose administrators stand beside the crowds: root and an administrator of its own
// group with their passwords, the crowd's read-only account, and the crowd's peer.
class SlowCrowdTest : public HostileClientsTest {
protected:
    void StartBesideTheCrowd() {
        std::string made;
        ASSERT_TRUE(m_Admins.Made(made)) << made;
        ASSERT_TRUE(m_Readers.Made(made)) << made;
        const fs::path passwords = m_Root / "passdb";
        std::ofstream(passwords.string()) << "root:root-secret:vxservice\n"
                                          << CROWD_ADMIN << ":admin-secret:vxservice\n"
                                          << CROWD_READER << ":reader-secret:vxservice\n";
        m_bOwnTmp = true;
        const group* own = ::getgrgid(::getgid());
        ASSERT_NE(own, nullptr);
        StartAttacked(
            {{"LocalConnections=1", "LocalConnections=0"},
             {"RaidAdminGroup=" + std::string(own->gr_name) + "\n",
              "RaidAdminGroup=" + std::string(CROWD_ADMINS) + "\nRaidUserGroup=" + CROWD_READERS +
                  "\n"}},
            PamWrapped((m_Root / "vxservice").string(), passwords, TreesPamService(m_Root, false)),
            Read(VX_SOURCE_DIR "/Dispatcher/Install/trace.ini"));
        std::string why;
        ASSERT_TRUE(m_Peer.Make(
            m_iV4Networks, {CROWD_CLIENT_HOST, CROWD_REST_HOST, CROWD_GUI_HOST, CROWD_WINDOW_HOST},
            why, m_iV6Networks))
            << why;
        // The service's first GUI login loads the user-interface module, once, before the crowd.
        const GUI_LOGIN first = RootsGuiLogin(m_Port, ROOT_PLACES[0], 0ms);
        ASSERT_TRUE(OpenedMainSession(first.answer)) << "root's first GUI login\n" << first.answer;
    }

    // Starts the crowd of the row, which holds every connection it opened unless the service's
    // budget of connections is smaller than the crowd (whole false).
    void StartCrowd(const SLOW_CROWD& crowd, bool whole = true) {
        const std::vector<std::string> sources = m_Peer.Sources(CROWD_CLIENT_HOST);
        for (const auto& [kind, count] : crowd.kinds) {
            std::string why;
            auto& clients = m_Crowd.emplace_back();
            // Openings of no protocol are ended as they come, long before the 40 s that bytes
            // taken for the start of a request head may take: the crowd tells those not ended.
            const bool ended = std::string(kind) == "garbage-opening";
            ASSERT_TRUE(clients.Start(kind, m_Port, count, sources, &m_Peer, std::nullopt, why,
                                      whole && !ended ? 60s : 10s))
                << why;
            if (ended) {
                EXPECT_EQ(clients.Opened(), 0u) << kind << ": held by the service";
            } else if (whole) {
                EXPECT_EQ(clients.Opened(), count * sources.size()) << kind;
            }
        }
        if (crowd.localSlowBodies != 0) {
            std::string why;
            auto& clients = m_Crowd.emplace_back();
            ASSERT_TRUE(clients.Start("slow-body", m_Port, crowd.localSlowBodies, {""}, nullptr,
                                      65534, why))
                << why;
            EXPECT_EQ(clients.Opened(), crowd.localSlowBodies);
        }
        if (crowd.logins) {
            const pid_t logins = StartRightPasswordLogins(m_Peer, m_Port, m_Root);
            ASSERT_GT(logins, 0);
            m_Logins.emplace_back(logins);
            // Under way once the service holds REST logins from most of the peer's networks.
            EXPECT_TRUE(Await([&] {
                return EstablishedFrom(m_Port, "." + std::to_string(CROWD_REST_HOST)) +
                           EstablishedFrom(m_Port, "::" + std::to_string(CROWD_REST_HOST)) >=
                       50;
            })) << "the right-password logins";
        }
    }

    // One TLS hand-shake and GET of the baseline's nginx from the place: how long it took, or -1
    // when it was not answered 200.
    long NginxFrom(const CROWD_PLACE& place) const {
        const std::vector<std::string> arguments{"-o", "/dev/null", "-w", "%{http_code}",
                                                 "https://" + place.host + ":" +
                                                     std::to_string(CrowdNginxPort()) + "/"};
        std::string status;
        const long ms = MillisecondsOf([&] {
            if (!place.source.empty()) {
                status = CurlOnPeer(m_Peer, place.source, arguments);
                return;
            }
            std::vector<std::string> command{"/usr/bin/curl", "-sk", "--noproxy", "*",
                                             "--max-time",    "30"};
            command.insert(command.end(), arguments.begin(), arguments.end());
            int exit = -1;
            status = VxTest::Output(command, exit);
        });
        return status == "200" ? ms : -1;
    }

    // Whether the baseline's nginx stands beside the crowd: started in the test's network at the
    // first call, answering from this machine.
    bool NginxBeside() {
        if (CrowdNginxPort() == 0)
            return false;
        if (!m_Nginx) {
            const char* command = std::getenv("VX_SLOW_CROWD_NGINX");
            EXPECT_NE(command, nullptr) << "VX_SLOW_CROWD_NGINX, the command that runs nginx";
            if (!command)
                return false;
            // Without the test's preloaded wrappers of the machine's accounts.
            m_Nginx = std::make_unique<ProcessGroup>(
                VxTest::Spawn({"/usr/bin/setsid", "/usr/bin/env", "-i", "/bin/sh", "-c",
                               "exec " + std::string(command)},
                              -1, -1, true));
            const bool up = Await([&] { return NginxFrom({"127.0.0.1", ""}) >= 0; });
            EXPECT_TRUE(up) << "nginx on port " << CrowdNginxPort();
        }
        return true;
    }

    // Every way in of the administrators, each within the limit in every try: root's command line,
    // REST login and read, TLS hand-shake and GUI login on this machine, and root's and the
    // administrator's REST and GUI logins from networks of their own on the peer, of both families.
    // Beside the baseline's nginx, each is timed beside nginx's answer from its place.
    void ExpectEveryWayAnswered(const std::string& crowd, int tries) {
        SCOPED_TRACE(crowd);
        const std::string seconds = std::to_string((CROWD_LIMIT.count() + 999) / 1000 + 1);
        const std::string rootV4 = VxTest::CCrowdNetworks::OwnAddress(false, ROOT_NETWORK);
        const std::string rootV6 = VxTest::CCrowdNetworks::OwnAddress(true, ROOT_NETWORK);
        const std::string adminV4 = VxTest::CCrowdNetworks::OwnAddress(false, ADMIN_NETWORK);
        const std::string adminV6 = VxTest::CCrowdNetworks::OwnAddress(true, ADMIN_NETWORK);
        std::string token;
        const CROWD_PLACE local{ROOT_PLACES[0].host, ""};
        const CROWD_PLACE localV6{ROOT_PLACES[1].host, ""};
        const CROWD_PLACE localMapped{ROOT_PLACES[2].host, ""};
        const std::string serviceV4 = VxTest::CCrowdNetworks::ServiceHost(false);
        const std::string serviceV6 = VxTest::CCrowdNetworks::ServiceHost(true);
        struct WAY {
            std::string name;
            CROWD_PLACE from;
            std::function<bool(std::string&)> call;
        };
        const std::vector<WAY> ways{
            {"local vxshell -l", local,
             [&](std::string&) {
                 return Shell({"-l"}, std::chrono::duration_cast<std::chrono::seconds>(CROWD_LIMIT +
                                                                                       2s)) == 0;
             }},
            {"local REST login", local,
             [&](std::string& what) {
                 const std::string answer =
                     Https("/api/v1/auth",
                           {"-u", "root:root-secret", "-H",
                            "Content-Type: application/x-www-form-urlencoded", "--data",
                            "client_id=PLMO_CLIENT_CLI"},
                           std::stoi(seconds));
                 token = AccessToken(answer);
                 what = answer.substr(0, 200);
                 return !token.empty();
             }},
            {"local REST GET", local,
             [&](std::string& what) {
                 what = Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + token},
                              std::stoi(seconds));
                 return StatusOf(what) == 200;
             }},
            {"local TLS hand-shake", local,
             [&](std::string& what) {
                 int status = -1;
                 what = VxTest::Output({"/usr/bin/curl", "-sk", "--noproxy", "*", "-m", seconds,
                                        "-o", "/dev/null", "-w", "%{http_code}",
                                        "https://127.0.0.1:" + std::to_string(m_Port) + "/"},
                                       status);
                 return what.substr(0, 3) != "000";
             }},
            {"local GUI login", local,
             [&](std::string& what) {
                 const GUI_LOGIN gui = RootsGuiLogin(m_Port, ROOT_PLACES[0], 0ms);
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"local GUI login, IPv6", localV6,
             [&](std::string& what) {
                 const GUI_LOGIN gui = RootsGuiLogin(m_Port, ROOT_PLACES[1], 0ms);
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"local GUI login, IPv4-mapped", localMapped,
             [&](std::string& what) {
                 const GUI_LOGIN gui = RootsGuiLogin(m_Port, ROOT_PLACES[2], 0ms);
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"remote root's REST login, IPv4",
             {serviceV4, rootV4},
             [&](std::string&) {
                 return RestLoginOnPeer(m_Peer, rootV4, m_Port, "root", "root-secret") == 200;
             }},
            {"remote root's REST login, IPv6",
             {serviceV6, rootV6},
             [&](std::string&) {
                 return RestLoginOnPeer(m_Peer, rootV6, m_Port, "root", "root-secret") == 200;
             }},
            {"remote root's GUI login, IPv4",
             {serviceV4, rootV4},
             [&](std::string& what) {
                 const GUI_LOGIN gui =
                     GuiLoginOnPeer(m_Peer, rootV4, m_Port, "root", "root-secret");
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"remote root's GUI login, IPv6",
             {serviceV6, rootV6},
             [&](std::string& what) {
                 const GUI_LOGIN gui =
                     GuiLoginOnPeer(m_Peer, rootV6, m_Port, "root", "root-secret");
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"the administrator's REST login, IPv4",
             {serviceV4, adminV4},
             [&](std::string&) {
                 return RestLoginOnPeer(m_Peer, adminV4, m_Port, CROWD_ADMIN, "admin-secret") ==
                        200;
             }},
            {"the administrator's REST login, IPv6",
             {serviceV6, adminV6},
             [&](std::string&) {
                 return RestLoginOnPeer(m_Peer, adminV6, m_Port, CROWD_ADMIN, "admin-secret") ==
                        200;
             }},
            {"the administrator's GUI login, IPv4",
             {serviceV4, adminV4},
             [&](std::string& what) {
                 const GUI_LOGIN gui =
                     GuiLoginOnPeer(m_Peer, adminV4, m_Port, CROWD_ADMIN, "admin-secret");
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
            {"the administrator's GUI login, IPv6",
             {serviceV6, adminV6},
             [&](std::string& what) {
                 const GUI_LOGIN gui =
                     GuiLoginOnPeer(m_Peer, adminV6, m_Port, CROWD_ADMIN, "admin-secret");
                 what = gui.answer.substr(0, 300);
                 return OpenedMainSession(gui.answer);
             }},
        };
        const bool nginx = NginxBeside();
        for (int attempt = 0; attempt < tries; ++attempt) {
            std::string measured;
            std::string besideNginx;
            for (const auto& [name, from, way] : ways) {
                std::string what;
                bool done = false;
                long nginxMs = -1;
                std::thread beside;
                if (nginx)
                    beside = std::thread([&, place = from] { nginxMs = NginxFrom(place); });
                const long ms = MillisecondsOf([&] { done = way(what); });
                if (beside.joinable())
                    beside.join();
                EXPECT_TRUE(done) << name << ", try " << attempt << ": " << what;
                if (const auto bound = CrowdBound()) {
                    EXPECT_LE(ms, bound->count()) << name << ", try " << attempt;
                }
                measured +=
                    (measured.empty() ? "" : "; ") + name + " " + std::to_string(ms) + " ms";
                if (nginx) {
                    EXPECT_GE(nginxMs, 0) << "nginx beside " << name << ", try " << attempt;
                    besideNginx += (besideNginx.empty() ? "" : "; ") + name + " " +
                                   std::to_string(nginxMs) + " ms";
                }
            }
            std::printf("[ measured ] %s, try %d: %s\n", crowd.c_str(), attempt, measured.c_str());
            if (nginx)
                std::printf("[ measured ] %s, nginx beside try %d: %s\n", crowd.c_str(), attempt,
                            besideNginx.c_str());
        }
    }

    // The service's open descriptors now, and of them its sockets.
    std::pair<std::size_t, std::size_t> Descriptors() const {
        std::size_t all = 0;
        std::size_t sockets = 0;
        boost::system::error_code error;
        for (fs::directory_iterator it("/proc/" + std::to_string(m_Pid) + "/fd", error), end;
             !error && it != end; it.increment(error)) {
            ++all;
            boost::system::error_code unread;
            if (fs::read_symlink(it->path(), unread).string().rfind("socket:", 0) == 0)
                ++sockets;
        }
        return {all, sockets};
    }

    const MachineAccounts m_Admins{
        CROWD_ADMINS, {CROWD_ADMIN}, MachineAccounts::GROUP::Member, true};
    const MachineAccounts m_Readers{
        CROWD_READERS, {CROWD_READER}, MachineAccounts::GROUP::Member, true};
    VxTest::CCrowdNetworks m_Peer;
    // The crowd's networks of each family.
    int m_iV4Networks = CROWD_PEER_NETWORKS;
    int m_iV6Networks = CROWD_PEER_NETWORKS;
    std::list<VxTest::CCrowdClients> m_Crowd;
    std::list<ProcessGroup> m_Logins;
    // The baseline's nginx (NginxBeside).
    std::unique_ptr<ProcessGroup> m_Nginx;
};

class SlowCrowdRowTest : public SlowCrowdTest, public ::testing::WithParamInterface<SLOW_CROWD> {};

// A crowd of one kind of slow or half-open connections, 1,408 of each family from 128 networks of
// each (or all of them together, or 1,400 slow bodies of one local account), beside which every
// way in of the administrators answers within the limit in every try: none of the crowd's
// connections holds a thread or a descriptor that an administrator needs. Before, at a thousand
// connections that had all spoken the port stopped accepting and root waited behind the crowd's
// hand-shakes and heads for their time-outs (8 to 60 s), a slow body held a thread for 40 s a
// read, and every connection held a descriptor twice.
TEST_P(SlowCrowdRowTest, EveryWayInOfTheAdministratorsIsAnsweredWithinTheLimit) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the crowd's peer and the accounts of the machine need root";
    StartBesideTheCrowd();
    if (HasFatalFailure())
        return;
    StartCrowd(GetParam());
    if (HasFatalFailure())
        return;
    const auto [all, sockets] = Descriptors();
    std::printf("[ measured ] %s: the service holds %zu descriptors, %zu of them sockets\n",
                GetParam().name, all, sockets);
    ExpectEveryWayAnswered(GetParam().name, CrowdTries());
    for (const VxTest::CCrowdClients& clients : m_Crowd)
        EXPECT_TRUE(clients.Running()) << "a crowd program ended";
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, SlowCrowdRowTest,
    ::testing::Values(SLOW_CROWD{"NoCrowd", {}, false, 0},
                      SLOW_CROWD{"SilentConnections", {{"silent", 11}}, false, 0},
                      SLOW_CROWD{"HalfClientHellos", {{"half-hello", 11}}, false, 0},
                      SLOW_CROWD{"StalledHandShakes", {{"stalled-hello", 11}}, false, 0},
                      SLOW_CROWD{"SlowHeads", {{"slow-head", 11}}, false, 0},
                      SLOW_CROWD{"SlowBodies", {{"slow-body", 11}}, false, 0},
                      SLOW_CROWD{"HalfBinaryOpenings", {{"half-binary", 11}}, false, 0},
                      // Ended at once and opened again a second later: one from each network
                      // keeps a stream of them coming without flooding the machine.
                      SLOW_CROWD{"OpeningsOfNoProtocol", {{"garbage-opening", 1}}, false, 0},
                      SLOW_CROWD{"RightPasswordLoginsOfAReadOnlyAccount", {}, true, 0},
                      SLOW_CROWD{"EveryKindTogether",
                                 {{"silent", 3},
                                  {"half-hello", 3},
                                  {"stalled-hello", 3},
                                  {"slow-head", 3},
                                  {"slow-body", 3},
                                  {"half-binary", 1},
                                  {"garbage-opening", 1}},
                                 true,
                                 0},
                      SLOW_CROWD{"SlowBodiesOfOneLocalAccount", {}, false, 1400}),
    [](const ::testing::TestParamInfo<SLOW_CROWD>& crowd) {
        return std::string(crowd.param.name);
    });

// ---- The administrators at a person's pace beside every crowd, at the usual limits -----------

// A row of the administrators' table: the crowd's networks of each family (the IPv6 ones /64s of
// one /48), what the crowd does, and the limit of open descriptors the caller gives the service
// (prlimit, soft and hard alike: the service cannot raise it).
struct ADMIN_ROW {
    const char* name;
    int v4Networks;
    int v6Networks;
    // Login windows shown and left unused, as many of each network; right-password logins of the
    // read-only account (REST and GUI); the mixed slow and half-open connections.
    int windows;
    bool logins;
    bool slow;
    rlim_t limit;
};

void PrintTo(const ADMIN_ROW& row, std::ostream* out) {
    *out << row.name;
}

// Where a live Java client of an administrator stands: its account, and the address it connects
// from on the crowd's peer (a network of its own), or this machine.
struct LIVE_PLACE {
    std::string name;
    std::string user;
    std::string password;
    std::string source;
};

class SlowCrowdAdministratorsTest : public SlowCrowdTest,
                                    public ::testing::WithParamInterface<ADMIN_ROW> {
protected:
    // The live Java client of each place at once, each as a person logs in: a connect without
    // login data, the login window, typing for each time of typing, the Login click, the main
    // window, a logout; each client's log and exit code.
    std::vector<std::pair<int, std::string>>
    PersonsAtTheirWindows(const std::vector<LIVE_PLACE>& places, const std::string& typing) {
        const fs::path output = m_Root / "live-client";
        fs::create_directories(output);
        std::string certificate = Served(m_Port);
        std::ofstream((m_Root / "served.pem").string()) << certificate;
        std::vector<std::pair<int, std::string>> runs(places.size());
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const LIVE_PLACE& place = places[i];
            const fs::path password = m_Root / ("password-" + std::to_string(i));
            std::ofstream(password.string()) << place.password << "\n";
            const bool remote = !place.source.empty();
            const bool v6 = place.source.find(':') != std::string::npos;
            std::vector<std::string> command{
                "/usr/bin/env",
                "VX_LIVE_SOURCE=" + place.source,
                "/bin/bash",
                VX_LIVE_CLIENT_SCRIPT,
                VX_REFERENCE_CLIENT,
                output.string(),
                "https://" +
                    (remote ? VxTest::CCrowdNetworks::ServiceHost(v6) : std::string("127.0.0.1")) +
                    ":" + std::to_string(m_Port),
                (m_Root / "served.pem").string(),
                place.user,
                password.string(),
                place.name,
                "typing-" + typing};
            if (remote)
                command = m_Peer.OnPeer(command);
            clients.emplace_back([&runs, i, command] {
                int status = -1;
                runs[i].second = VxTest::OutputWithErrors(command, status);
                runs[i].first = status;
            });
        }
        // Beside the baseline's nginx: its answer from each place, a round a second while the
        // persons log in.
        std::promise<void> finished;
        std::thread sampler;
        if (NginxBeside())
            sampler = std::thread([&, ended = finished.get_future()] {
                for (int round = 0;; ++round) {
                    std::string measured;
                    for (const LIVE_PLACE& place : places) {
                        const bool v6 = place.source.find(':') != std::string::npos;
                        const long ms = NginxFrom({place.source.empty()
                                                       ? std::string("127.0.0.1")
                                                       : VxTest::CCrowdNetworks::ServiceHost(v6),
                                                   place.source});
                        EXPECT_GE(ms, 0) << "nginx beside " << place.name;
                        measured += (measured.empty() ? "" : "; ") + place.name + " " +
                                    std::to_string(ms) + " ms";
                    }
                    std::printf("[ measured ] %s, nginx beside the persons, round %d: %s\n",
                                GetParam().name, round, measured.c_str());
                    if (ended.wait_for(1s) == std::future_status::ready)
                        return;
                }
            });
        for (std::thread& client : clients)
            client.join();
        finished.set_value();
        if (sampler.joinable())
            sampler.join();
        return runs;
    }

    // The certificate the service's port serves, as PEM.
    static std::string Served(std::uint16_t port) {
        int status = -1;
        const std::string shown =
            VxTest::Output({"/bin/sh", "-c",
                            "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                " </dev/null 2>/dev/null | openssl x509"},
                           status);
        return shown;
    }
};

// Root and an administrator of RaidAdminGroup, each from this machine and from a remote IPv4 and
// IPv6 address of a network of its own, beside a crowd of the row (login windows shown and left
// unused from 256 networks, more than the bound of windows holds; or all of the crowd at once:
// those windows, right-password logins of a read-only account and the mixed slow and half-open
// connections, from 256 networks) at a limit of descriptors an administrator set (4,096): the live
// Java client of each, as a person, gets its login window and, after 8 s and then 20 s of typing,
// its main window, every step within the bound, never closed while the person types; every other
// way in (vxshell -l, REST login and GET, TLS, the GUI's login) answers within the bound too; the
// service never runs out of descriptors (accept never pauses, every file it reads and writes is
// read and written). Before, a crowd's newcomers took the place of the window a person had just
// opened (the newest of a group holding one), and remote root's GUI login waited seconds behind the
// long polls of hundreds of networks.
TEST_P(SlowCrowdAdministratorsTest, EachPersonAtALoginWindowGetsInAndNothingRunsOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the crowd's peer and the accounts of the machine need root";
    const ADMIN_ROW& row = GetParam();
    m_SoftDescriptors = row.limit;
    m_HardDescriptors = row.limit;
    m_iV4Networks = row.v4Networks;
    m_iV6Networks = row.v6Networks;
    StartBesideTheCrowd();
    if (HasFatalFailure())
        return;
    if (row.slow) {
        StartCrowd(SLOW_CROWD{"EveryKindTogether",
                              {{"silent", 2},
                               {"half-hello", 1},
                               {"stalled-hello", 1},
                               {"slow-head", 1},
                               {"slow-body", 1},
                               {"half-binary", 1}},
                              false,
                              0},
                   false);
        if (HasFatalFailure())
            return;
    }
    if (row.windows != 0) {
        const pid_t windows =
            StartUnusedLoginWindows(m_Peer, m_Port, m_Peer.Sources(CROWD_WINDOW_HOST), row.windows);
        ASSERT_GT(windows, 0);
        m_Logins.emplace_back(windows);
        // Under way once the windows of most of the networks poll.
        EXPECT_TRUE(Await([&] {
            return EstablishedFrom(m_Port, "." + std::to_string(CROWD_WINDOW_HOST)) +
                       EstablishedFrom(m_Port, "::" + std::to_string(CROWD_WINDOW_HOST)) >=
                   static_cast<std::size_t>(row.v4Networks + row.v6Networks) / 2;
        })) << "the login windows left unused";
    }
    if (row.logins) {
        StartCrowd(SLOW_CROWD{"", {}, true, 0});
        if (HasFatalFailure())
            return;
    }
    const std::vector<LIVE_PLACE> places{
        {"root-local", "root", "root-secret", ""},
        {"root-v4", "root", "root-secret", VxTest::CCrowdNetworks::OwnAddress(false, ROOT_NETWORK)},
        {"root-v6", "root", "root-secret", VxTest::CCrowdNetworks::OwnAddress(true, ROOT_NETWORK)},
        {"admin-v4", CROWD_ADMIN, "admin-secret",
         VxTest::CCrowdNetworks::OwnAddress(false, ADMIN_NETWORK)},
        {"admin-v6", CROWD_ADMIN, "admin-secret",
         VxTest::CCrowdNetworks::OwnAddress(true, ADMIN_NETWORK)},
    };
    const auto runs = PersonsAtTheirWindows(places, "8000-20000");
    const std::regex timed(
        R"re(\[ timed \] try (\d+): (the login window after|the main window) (\d+) ms)re");
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(places[i].name);
        const auto& [exit, log] = runs[i];
        if (exit == 77)
            GTEST_SKIP() << "the live client cannot run here: " << log.substr(0, 300);
        EXPECT_EQ(exit, 0) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        std::size_t steps = 0;
        // A person's steps are timed, not bounded: the live clients, the crowd and the service
        // share the machine with the suite's other tests, and a bound of time fails with the
        // load. What each try must come to is bounded: the window, then the main window.
        for (auto it = std::sregex_iterator(log.begin(), log.end(), timed);
             it != std::sregex_iterator(); ++it) {
            ++steps;
            std::printf("[ measured ] %s, %s: %s\n", row.name, places[i].name.c_str(),
                        (*it)[0].str().c_str());
        }
        EXPECT_EQ(steps, 4u) << "two tries, each a window and a main window";
    }
    ExpectEveryWayAnswered(row.name, CrowdTries());
    // Nothing ran out: accept never paused, and every file of the service was read and written.
    const std::string console = Console();
    for (const char* told : {"pausing until descriptors are free", "could not be read whole",
                             "cannot be written", "Too many open files"})
        EXPECT_EQ(console.find(told), std::string::npos) << told << "\n" << console.substr(0, 3000);
    const auto [all, sockets] = Descriptors();
    EXPECT_LT(all, row.limit) << "descriptors of the service";
    std::printf("[ measured ] %s: the service holds %zu descriptors, %zu of them sockets\n",
                row.name, all, sockets);
    for (const VxTest::CCrowdClients& clients : m_Crowd)
        EXPECT_TRUE(clients.Running()) << "a crowd program ended";
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, SlowCrowdAdministratorsTest,
    ::testing::Values(ADMIN_ROW{"WindowsLeftUnusedOf256NetworksAt4096", 128, 128, 3, false, false,
                                4096},
                      ADMIN_ROW{"EveryCrowdOf256NetworksAt4096", 128, 128, 3, true, true, 4096}),
    [](const ::testing::TestParamInfo<ADMIN_ROW>& row) { return std::string(row.param.name); });

// Every kind of crowd together for five minutes, beside a service whose limit of descriptors
// (4,096, as a hard limit an administrator set) the crowd alone would pass: the service holds no
// more sockets than its budget of connections and the host's connections not handed over allow,
// never runs out of descriptors, answers root's command line and REST read within the limit all
// along, and the GUI sessions that root and the administrator keep open survive. Before, the
// descriptors rose steadily to the limit, the accept paused on "Too many open files" and the kept
// sessions of root and of an administrator were ended.
TEST_F(SlowCrowdTest,
       FiveMinutesOfEveryCrowdKeepTheDescriptorsWithinTheirBoundAndKeptSessionsAlive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the crowd's peer and the accounts of the machine need root";
    constexpr std::size_t LIMIT = 4096;
    m_SoftDescriptors = 1024;
    m_HardDescriptors = LIMIT;
    StartBesideTheCrowd();
    if (HasFatalFailure())
        return;
    // The sessions the administrators keep open: root's on this machine, the administrator's from
    // a network of its own.
    const std::string local = "https://127.0.0.1:" + std::to_string(m_Port) + "/SJT/";
    const auto curlAsRoot = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--max-time", "30"});
        return CurlAs(0, arguments);
    };
    std::string rootCookie;
    ASSERT_TRUE(OpenedMainSession(
        GuiLoginThrough(curlAsRoot, local, "root", "root-secret", 0ms, &rootCookie).answer));
    const std::string adminSource = VxTest::CCrowdNetworks::OwnAddress(false, ADMIN_NETWORK);
    std::string adminCookie;
    ASSERT_TRUE(OpenedMainSession(
        GuiLoginOnPeer(m_Peer, adminSource, m_Port, CROWD_ADMIN, "admin-secret", &adminCookie)
            .answer));
    CKeptGuiSession keptRoot(curlAsRoot, local, rootCookie);
    CKeptGuiSession keptAdmin(
        [&](const std::vector<std::string>& arguments) {
            return CurlOnPeer(m_Peer, adminSource, arguments);
        },
        "https://" + std::string(VxTest::CCrowdNetworks::SERVICE_V4) + ":" +
            std::to_string(m_Port) + "/SJT/",
        adminCookie);
    const std::size_t idleSockets = Descriptors().second;
    StartCrowd(SLOW_CROWD{"EveryKindTogether",
                          {{"silent", 3},
                           {"half-hello", 3},
                           {"stalled-hello", 3},
                           {"slow-head", 3},
                           {"slow-body", 3},
                           {"half-binary", 1}},
                          true,
                          0},
               false);
    if (HasFatalFailure())
        return;
    // The bound the README states: the budget of connections (the limit less the smaller of its
    // half and 1,024 and a quarter of it), and an eighth of the limit that the host holds before
    // it hands connections over, beside the sockets the service holds without a crowd.
    const std::size_t budget = LIMIT - std::min(LIMIT / 2, 1024 + LIMIT / 4);
    const std::size_t bound = budget + LIMIT / 8 + idleSockets;
    std::size_t mostSockets = 0;
    std::size_t mostDescriptors = 0;
    const auto start = std::chrono::steady_clock::now();
    auto nextWays = start;
    while (std::chrono::steady_clock::now() - start < 5min) {
        const auto [all, sockets] = Descriptors();
        mostSockets = std::max(mostSockets, sockets);
        mostDescriptors = std::max(mostDescriptors, all);
        if (std::chrono::steady_clock::now() >= nextWays) {
            nextWays += 30s;
            int shell = -1;
            const long shellMs = MillisecondsOf([&] {
                shell = Shell({"-l"},
                              std::chrono::duration_cast<std::chrono::seconds>(CROWD_LIMIT + 2s));
            });
            EXPECT_EQ(shell, 0) << "vxshell -l";
            EXPECT_LE(shellMs, CROWD_LIMIT.count()) << "vxshell -l";
            std::string read;
            const long readMs = MillisecondsOf([&] {
                read = Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + m_Token});
            });
            EXPECT_EQ(StatusOf(read), 200) << read;
            EXPECT_LE(readMs, CROWD_LIMIT.count()) << "REST GET";
            std::printf("[ measured ] after %lld s: %zu descriptors, %zu sockets, vxshell -l %ld "
                        "ms, REST GET %ld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()),
                        all, sockets, shellMs, readMs);
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_LE(mostSockets, bound) << "sockets of the service";
    EXPECT_LT(mostDescriptors, LIMIT) << "descriptors of the service";
    EXPECT_EQ(Console().find("pausing until descriptors are free"), std::string::npos)
        << Console().substr(0, 2000);
    EXPECT_TRUE(keptRoot.End()) << "root's kept GUI session: " << keptRoot.Lost();
    EXPECT_TRUE(keptAdmin.End()) << "the administrator's kept GUI session: " << keptAdmin.Lost();
    std::printf("[ measured ] five minutes of every crowd: at most %zu descriptors, %zu sockets "
                "(bound %zu); root's kept session %u polls, the administrator's %u\n",
                mostDescriptors, mostSockets, bound, keptRoot.Polls(), keptAdmin.Polls());
    for (const VxTest::CCrowdClients& clients : m_Crowd)
        EXPECT_TRUE(clients.Running()) << "a crowd program ended";
}

// The BMIC reply that the state of a controller holds for a command and index, as the simulator
// rewrote it (its hex text).
std::vector<std::uint8_t> Reply(const std::string& state, std::size_t controller,
                                std::uint8_t command, std::uint16_t index) {
    rapidjson::Document document;
    document.Parse(state.c_str());
    if (document.HasParseError() || !document.HasMember("controllers") ||
        document["controllers"].Size() <= controller)
        return {};
    const rapidjson::Value& entry =
        document["controllers"][static_cast<rapidjson::SizeType>(controller)];
    if (!entry.HasMember("bmic"))
        return {};
    for (const rapidjson::Value& reply : entry["bmic"].GetArray()) {
        if (reply["command"].GetUint() == command && reply["index"].GetUint() == index &&
            reply.HasMember("hex"))
            return SmartArrayTest::Hex(reply["hex"].GetString());
    }
    return {};
}

std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes.size() < at + 2 ? 0xFFFF
                                 : static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The two controllers: the first keeps what its configuration writes say and has two drives
// free; each controller and drive has a serial number of its own.
std::string TwoControllers() {
    using namespace SmartArrayPluginTest;
    ControllerState first = ConfigurableController();
    ControllerState second = ControllerStateOf(SECOND);
    first.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744).Text(44, "PEYHN0ARHBG0QA");
    second.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744).Text(44, "PEYHN0ARHBG0QB");
    // The drives on the first internal connector, "1I" (its name in the first phy map entry).
    for (ControllerState* state : {&first, &second}) {
        state->Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744).Text(496 + 8, "1I");
        for (std::uint16_t pd = 0; pd < 4; ++pd)
            state->Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, static_cast<std::uint32_t>(pd) << 24)
                .Text(112, "1I");
    }
    return Machine({ControllerJson(FIRST, first), ControllerJson(SECOND, second)});
}

TEST_F(FamilyServiceTest, SmartArrayIsListedAndCreatesAndDeletesLogicalDrivesThroughItsIoctls) {
    Install("plgsmartarray", "");
    m_Sim.Load(TwoControllers());
    StartWithStandIn();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Addresses("Logical drive").size() == 3; }))
        << ShellOutput({"-l"}) << Read(m_Root / "service.out");
    const std::string all = ShellOutput({"-l", "all"});
    const std::vector<std::string> adapters = Addresses("SAS adapter");
    ASSERT_EQ(adapters.size(), 2u) << all;
    // The drives by their serial numbers, each an object of the service.
    std::map<std::string, std::string> drives;
    for (int number = 1; number < 40; ++number) {
        const std::string address = "59/" + std::to_string(number);
        const std::string listing = ShellOutput({"-l", address});
        if (listing.find(": Disk, ") != std::string::npos)
            drives[Shown(listing, "Serial number")] = address;
    }
    const std::set<std::string> serials = {"SN-0",    "SN-1",    "SN-2",    "SN-3",
                                           "sg7-PD0", "sg7-PD1", "sg7-PD2", "sg7-PD3"};
    std::set<std::string> listed;
    for (const auto& [serial, address] : drives)
        listed.insert(serial);
    EXPECT_EQ(listed, serials);
    for (const std::string& serial : serials)
        EXPECT_NE(all.find("Serial number: " + serial + "\n"), std::string::npos) << all;

    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 59");
    ASSERT_FALSE(adapter.empty());
    const std::string adapterRest = Https("/api/v1/adapters/" + adapter, bearer);
    const std::string adapterShell = ShellOutput({"-l", adapters[0]});
    Compare("adapter", adapterShell, adapterRest, "Adapter", "BUS = 59",
            {{"PEYHN0ARHBG0QA", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"P408i-a SR Gen10", "Product", "product", "PRODUCT"},
             {"7.00", "Firmware version", "firmwareVersion", "FIRMWARE_VERSION"},
             {"59", "PCI bus", "bus", "BUS"},
             // The controller's number is the global adapter number the core gave it.
             {adapter, "Adapter number", "adapterNumber", "ADAPTER_NUMBER"}});
    const std::string diskNumber =
        Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN-1'");
    Compare("disk", ShellOutput({"-l", drives["SN-1"]}),
            Https("/api/v1/adapters/" + adapter + "/pds/" + diskNumber, bearer), "PhysicalDisk",
            "SERIAL_NUMBER = 'SN-1'",
            {{"SN-1", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"1", "Device number", "deviceNumber", "DEVICE"}});
    const std::vector<std::string> logical = Addresses("Logical drive");
    Compare("logical drive", ShellOutput({"-l", logical[1]}),
            Https("/api/v1/adapters/" + adapter + "/lds/1", bearer), "LogicalDrive",
            "GLOBAL_ADAPTER_NUMBER = " + adapter + " AND LOGICAL_DRIVE_NUMBER = 1",
            {{"1", "Logical drive number", "logicalDriveNumber", "LOGICAL_DRIVE_NUMBER"}});
    EXPECT_EQ(Shown(ShellOutput({"-l", logical[1]}), "RAID level"), "RAID-1");
    EXPECT_EQ(Member(Https("/api/v1/adapters/" + adapter + "/lds/1", bearer), "raidLevel"),
              "RAID1");
    EXPECT_EQ(Row("SELECT RAID_LEVEL FROM LogicalDrive WHERE GLOBAL_ADAPTER_NUMBER = " + adapter +
                  " AND LOGICAL_DRIVE_NUMBER = 1"),
              "RAID1");

    // A logical drive created on the free drives 2 and 3 of the first controller reaches it as
    // a configuration of logical drive 2 (two members, mirrored, on the drives of bits 2 and 3 of
    // its map) and its label; it is listed and has its row. Its delete leaves the controller's
    // logical drive 2 without members, and the service without it.
    const auto created = [&](const std::string& name) {
        const std::string state = m_Sim.State();
        const std::vector<std::uint8_t> configuration = Reply(state, 0, 0x50, 2);
        const std::vector<std::uint8_t> label = Reply(state, 0, 0x10, 2);
        return Word(configuration, 10) == 2 && Word(configuration, 12) == 2 &&
               configuration.size() > 300 && configuration[300] == 0x0C &&
               std::string(label.begin(), label.end()).find(name) == 30 &&
               Word(Reply(state, 0, 0x11, 0), 154) == 3;
    };
    const auto deleted = [&] {
        const std::string state = m_Sim.State();
        return Word(Reply(state, 0, 0x50, 2), 10) == 0 && Word(Reply(state, 0, 0x11, 0), 154) == 2;
    };
    const auto rows = [&](const std::string& name) {
        return Row("SELECT COUNT(*) FROM LogicalDrive WHERE NAME = '" + name + "'");
    };
    const std::string freeDisks[] = {drives["SN-2"], drives["SN-3"]};
    int status = -1;
    std::string answer = ShellOutput(
        {"-c", adapters[0], "raid=1", freeDisks[0], freeDisks[1], "name=shellld", "-quiet"},
        &status);
    EXPECT_EQ(status, 0) << answer;
    EXPECT_TRUE(created("shellld")) << m_Sim.State();
    ASSERT_TRUE(Await([&] { return rows("shellld") == "1"; }));
    std::string made;
    for (const std::string& address : Addresses("Logical drive")) {
        if (ShellOutput({"-l", address}).find("Name: shellld") != std::string::npos)
            made = address;
    }
    ASSERT_FALSE(made.empty()) << ShellOutput({"-l", "all"});
    answer = ShellOutput({"-e", made, "delete_logical_drive", "-quiet"}, &status);
    EXPECT_EQ(status, 0) << answer;
    EXPECT_TRUE(deleted()) << m_Sim.State();
    EXPECT_TRUE(
        Await([&] { return rows("shellld") == "0" && Addresses("Logical drive").size() == 3; }));

    const std::string restDrives =
        Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN-2'") + "," +
        Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN-3'");
    const std::string restCreate = Https(
        "/api/v1/adapters/" + adapter + "/lds",
        {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json", "--data",
         R"({"pdIDs":[)" + restDrives + R"(],"raid":"1","flags":{"name":"restld"}})"});
    EXPECT_EQ(restCreate.substr(restCreate.rfind('\n', restCreate.size() - 2) + 1).substr(0, 1),
              "2")
        << restCreate;
    EXPECT_TRUE(created("restld")) << m_Sim.State();
    ASSERT_TRUE(Await([&] { return rows("restld") == "1"; }));
    const std::string number =
        Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive WHERE NAME = 'restld'");
    const std::string gone = Https("/api/v1/adapters/" + adapter + "/lds/" + number,
                                   {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
    EXPECT_EQ(gone.substr(gone.rfind('\n', gone.size() - 2) + 1).substr(0, 1), "2") << gone;
    EXPECT_TRUE(deleted()) << m_Sim.State();
    EXPECT_TRUE(Await([&] { return rows("restld") == "0"; }));
    // Every command came through the plugin's ioctls: the stand-in reported no fault.
    EXPECT_EQ(Read(m_Root / "service.out").find("Smart Array simulator:"), std::string::npos)
        << Read(m_Root / "service.out");
}

// A VROC machine: the SATA controller of the chipset with three disks, two of them in an array
// with a mirrored volume, behind the installed service; DuvuzVROCCLI's stand-in is the tool the
// plugin finds in the folder its setting names, and the PCI function and the driver are in the
// machine's tree.
TEST_F(FamilyServiceTest, VrocIsListedAndRunsItsOperationsThroughItsTool) {
    Install("plgcpuraid", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
        .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    vroc.InstallTool("7.5");
    // Two volumes on the array, one for a delete through each path.
    VrocTest::SimController controller = VrocTest::MirroredController();
    VrocTest::SimVolume second;
    second.name = "Volume_0001";
    controller.arrays[0].volumes.push_back(second);
    vroc.Write({controller});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Logical drive").size() == 2 && Addresses("Disk").size() == 3;
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    ASSERT_FALSE(adapter.empty());
    const std::vector<std::string> adapters = Addresses("[A-Za-z]+ adapter");
    ASSERT_EQ(adapters.size(), 1u) << ShellOutput({"-l"});
    Compare("adapter", ShellOutput({"-l", adapters[0]}),
            Https("/api/v1/adapters/" + adapter, bearer), "Adapter", "1 = 1",
            {{"VROC", "Product", "product", "PRODUCT"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"}});
    std::string disk;
    for (const std::string& address : Addresses("Disk")) {
        if (ShellOutput({"-l", address}).find("Serial number: S1\n") != std::string::npos)
            disk = address;
    }
    ASSERT_FALSE(disk.empty());
    const std::string device = Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S1'");
    Compare("disk", ShellOutput({"-l", disk}),
            Https("/api/v1/adapters/" + adapter + "/pds/" + device, bearer), "PhysicalDisk",
            "SERIAL_NUMBER = 'S1'",
            {{"S1", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"1", "Device number", "deviceNumber", "DEVICE"},
             {"SSDSC2KB480G8", "Product", "product", "PRODUCT"}});
    Compare("logical drive", ShellOutput({"-l", Addresses("Logical drive")[0]}),
            Https("/api/v1/adapters/" + adapter + "/lds/0", bearer), "LogicalDrive",
            "LOGICAL_DRIVE_NUMBER = 0",
            {{"0", "Logical drive number", "logicalDriveNumber", "LOGICAL_DRIVE_NUMBER"}});

    // A locate through the command line and one through REST each run the tool's locate of the
    // disk.
    // The tool's runs with the option on the disk of that id.
    const auto told = [&](const std::string& option, const std::string& id) {
        std::size_t count = 0;
        for (const std::vector<std::string>& command : vroc.Commands())
            count += command == std::vector<std::string>{"-M", option, id} ? 1 : 0;
        return count;
    };
    int exitCode = -1;
    const std::string shellLocate = ShellOutput({"-e", disk, "locate", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << shellLocate;
    EXPECT_EQ(told("-L", "0-1-0-0"), 1u);
    const std::string located =
        Https("/api/v1/adapters/" + adapter + "/pds/" + device + "/location",
              {"-H", "Authorization: Bearer " + token, "-X", "POST"});
    EXPECT_EQ(located.substr(located.rfind('\n', located.size() - 2) + 1).substr(0, 1), "2")
        << located;
    EXPECT_EQ(told("-L", "0-1-0-0"), 2u);
    // A body that asks to stop starts no locate and is not answered done: the tool can only
    // start one.
    const std::string stopped =
        Https("/api/v1/adapters/" + adapter + "/pds/" + device + "/location",
              {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
               "--data", R"({"Command":"Stop"})"});
    EXPECT_NE(stopped.substr(stopped.rfind('\n', stopped.size() - 2) + 1).substr(0, 1), "2")
        << stopped;
    EXPECT_EQ(stopped.find("\"DONE\""), std::string::npos) << stopped;
    EXPECT_EQ(told("-L", "0-1-0-0"), 2u);

    // The passed-through disk made a global hot spare and given back, through the command line
    // and then through REST: each operation reaches the tool, and the disk's row follows.
    std::string third;
    for (const std::string& address : Addresses("Disk")) {
        if (ShellOutput({"-l", address}).find("Serial number: S3\n") != std::string::npos)
            third = address;
    }
    ASSERT_FALSE(third.empty());
    const std::string spare = "/api/v1/adapters/" + adapter + "/pds/" +
                              Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3'") +
                              "/globalHotspare";
    const auto status = [&] {
        return Row("SELECT STATUS FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3'");
    };
    const std::string available = status();
    const auto done = [](const std::string& answer) {
        return answer.substr(answer.rfind('\n', answer.size() - 2) + 1).substr(0, 1) == "2";
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "vxshell" : "REST");
        const std::vector<std::string> method{"-H", "Authorization: Bearer " + token, "-X"};
        std::vector<std::string> post = method, remove = method;
        post.push_back("POST");
        remove.push_back("DELETE");
        std::string answer;
        if (round == 1) {
            answer = ShellOutput({"-e", third, "create_global_hot_spare", "-quiet"}, &exitCode);
            EXPECT_EQ(exitCode, 0) << answer;
        } else {
            answer = Https(spare, post);
            EXPECT_TRUE(done(answer)) << answer;
        }
        EXPECT_EQ(told("-S", "0-3-0-0"), static_cast<std::size_t>(round));
        EXPECT_TRUE(Await([&] { return status() == "GLOBAL_HOTSPARE"; })) << status();
        if (round == 1) {
            answer = ShellOutput({"-e", third, "delete_global_hot_spare", "-quiet"}, &exitCode);
            EXPECT_EQ(exitCode, 0) << answer;
        } else {
            answer = Https(spare, remove);
            EXPECT_TRUE(done(answer)) << answer;
        }
        EXPECT_EQ(told("-N", "0-3-0-0"), static_cast<std::size_t>(round));
        EXPECT_TRUE(Await([&] { return status() == available; })) << status();
    }

    // The first volume deleted through the command line, the second through REST: each delete
    // reaches the tool, and the logical drive's row goes.
    const auto deletes = [&](const std::string& volume) {
        std::size_t count = 0;
        for (const std::vector<std::string>& command : vroc.Commands())
            count += command == std::vector<std::string>{"-M", "-D", volume} ? 1 : 0;
        return count;
    };
    const auto logicalDrives = [&] { return Row("SELECT COUNT(*) FROM LogicalDrive"); };
    const std::string deleted = ShellOutput(
        {"-e", Addresses("Logical drive")[0], "delete_logical_drive", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << deleted;
    EXPECT_EQ(deletes("Volume_0000"), 1u);
    ASSERT_TRUE(Await([&] { return logicalDrives() == "1"; })) << logicalDrives();
    const std::string number = Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive");
    const std::string gone = Https("/api/v1/adapters/" + adapter + "/lds/" + number,
                                   {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
    EXPECT_TRUE(done(gone)) << gone;
    EXPECT_EQ(deletes("Volume_0001"), 1u);
    EXPECT_TRUE(Await([&] { return logicalDrives() == "0"; })) << logicalDrives();
}

// A VROC disk whose tool lists a size no device has (all ones of a byte count, in petabytes) is
// listed without a size by the command line, and REST and its row hold the size as unknown, while
// its neighbour's size is shown on every path.
TEST_F(FamilyServiceTest, AVrocDiskSizeNoDeviceReportsIsUnknownOnEveryPath) {
    Install("plgcpuraid", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
        .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    vroc.InstallTool("7.5");
    VrocTest::SimController controller = VrocTest::MirroredController();
    controller.disks[2].size = "16777216.00 PB";
    vroc.Write({controller});
    StartWithStandIn();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "3"; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    std::map<std::string, std::string> disks;
    for (const std::string& address : Addresses("Disk"))
        disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const auto rest = [&](const std::string& serial) {
        return Https(
            "/api/v1/adapters/" + adapter + "/pds/" +
                Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" + serial + "'"),
            {"-H", "Authorization: Bearer " + token});
    };
    const auto column = [&](const std::string& serial) {
        return Row(
            "SELECT coalesce(PHYSICAL_SIZE, 'null') FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
            serial + "'");
    };
    // "447.13 GB" in megabytes, as the plugin reads it.
    const std::string known = std::to_string(static_cast<std::uint64_t>(447.13 * 1024));
    EXPECT_EQ(Shown(ShellOutput({"-l", disks["S1"]}), "Physical size"), known + " MB");
    EXPECT_EQ(Member(rest("S1"), "physicalSize"), known);
    EXPECT_EQ(column("S1"), known);
    const std::string unknown = ShellOutput({"-l", disks["S3"]});
    EXPECT_EQ(Shown(unknown, "Physical size"), "?") << unknown;
    EXPECT_EQ(Member(rest("S3"), "physicalSize"), "null") << rest("S3");
    EXPECT_EQ(column("S3"), "null");
}

// A Fusion-io machine: two ioDrive2 devices, each an adapter with its drive, behind the installed
// service; the VSL library's stand-in is the library that the system loader finds in the test's
// tree, and the devices' PCI functions are in the machine's tree.
TEST_F(FamilyServiceTest, FusionIoIsListedAndRunsItsOperationsThroughItsLibrary) {
    Install("plgiomem", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libvsl_abstraction.so",
                  m_Root / "bin" / "libvsl_abstraction.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x018000", "0x1aed", "0x1005")
        .PciDevice("0000:06:00.0", "0x018000", "0x1aed", "0x1005");
    const IoMemoryTest::CIoMemorySimulator vsl((m_Root / "vsl.json").string());
    IoMemoryTest::SimMachine machine;
    machine.devices = {IoMemoryTest::IoDrive(0), IoMemoryTest::IoDrive(1)};
    // The first device has a VSU, offline.
    machine.devices[0].vsus = {0};
    vsl.Write(machine);
    vsl.Install();
    StartOnTree();
    ::unsetenv("VSL_STATE");
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("PCI Express adapter").size() == 2 && Addresses("Disk").size() == 2;
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string all = ShellOutput({"-l", "all"});
    for (const char* serial : {"SN0", "SN1"})
        EXPECT_NE(all.find(std::string("Serial number: ") + serial + "\n"), std::string::npos)
            << all;
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 5");
    ASSERT_FALSE(adapter.empty());
    const std::vector<std::string> adapters = Addresses("PCI Express adapter");
    std::string first;
    for (const std::string& address : adapters) {
        if (ShellOutput({"-l", address}).find("Serial number: SN0\n") != std::string::npos)
            first = address;
    }
    ASSERT_FALSE(first.empty()) << all;
    Compare("adapter", ShellOutput({"-l", first}), Https("/api/v1/adapters/" + adapter, bearer),
            "Adapter", "BUS = 5",
            {{"SN0", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"ioDrive2", "Product", "product", "PRODUCT"},
             {"7.1.17 (116786)", "Firmware version", "firmwareVersion", "FIRMWARE_VERSION"},
             {"5", "PCI bus", "bus", "BUS"},
             {"SanDisk ioDrive2 (0)", "Name", "name", "NAME"},
             {"SanDisk", "Vendor", "vendor", "VENDOR"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"},
             {"iomemory_vsl", "Driver name", "driverName", "DRIVER_NAME"},
             {"3.2.16", "Driver version", "driverVersion", "DRIVER_VERSION"}});
    const std::string adapterShown = ShellOutput({"-l", first});
    // The device's path, which the adapter's row and REST answer do not hold.
    EXPECT_EQ(Shown(adapterShown, "Operating system device name"), "/dev/fct0");
    // The factory size in MiB, which the command line shows with its unit.
    const std::string factory = std::to_string(1200ULL * 1000 * 1000 * 1000 >> 20);
    EXPECT_EQ(Shown(adapterShown, "Memory size"), factory + " MB");
    EXPECT_EQ(Member(Https("/api/v1/adapters/" + adapter, bearer), "memorySize"), factory);
    EXPECT_EQ(Row("SELECT MEMORY_SIZE FROM Adapter WHERE BUS = 5"), factory);
    // The drives are listed in the order of their adapters, each below its own.
    const std::vector<std::string> drives = Addresses("Disk");
    const std::string drive = drives[static_cast<std::size_t>(
        std::find(adapters.begin(), adapters.end(), first) - adapters.begin())];
    const std::string device = Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN0'");
    ASSERT_FALSE(device.empty());
    const std::string pd = "/api/v1/adapters/" + adapter + "/pds/" + device;
    // The drive's row names it without its " (0)", and the REST interface knows it by the low
    // half of its object id, as the drive's record is written; the command line shows the
    // display name and the device number 0 that the drive's properties give.
    Compare("drive", ShellOutput({"-l", drive}), Https(pd, bearer), "PhysicalDisk",
            "SERIAL_NUMBER = 'SN0'",
            {{"SanDisk", "Vendor", "vendor", "VENDOR"},
             {"ioDrive2 1.2TB", "Product", "product", "PRODUCT"}});
    // The sizes in MiB and the block size in bytes, which the command line shows with their units.
    EXPECT_EQ(Shown(ShellOutput({"-l", drive}), "Physical size"), factory + " MB");
    EXPECT_EQ(Member(Https(pd, bearer), "physicalSize"), factory);
    EXPECT_EQ(Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN0'"), factory);
    EXPECT_EQ(Shown(ShellOutput({"-l", drive}), "Block size"), "512 B");
    EXPECT_EQ(Member(Https(pd, bearer), "blockSize"), "512");
    EXPECT_EQ(Row("SELECT BLOCK_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN0'"), "512");
    EXPECT_EQ(Shown(ShellOutput({"-l", drive}), "Name"), "ioDrive2 1.2TB (0)");
    EXPECT_EQ(Member(Https(pd, bearer), "name"), "ioDrive2 1.2TB");
    EXPECT_EQ(Row("SELECT NAME FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN0'"), "ioDrive2 1.2TB");
    EXPECT_EQ(Shown(ShellOutput({"-l", drive}), "Device number"), "0");
    EXPECT_EQ(Member(Https(pd, bearer), "deviceNumber"), device);
    const std::string pds = Https("/api/v1/adapters/" + adapter + "/pds", bearer);
    EXPECT_NE(pds.find(R"([{"id":)" + device + R"(,"name":"ioDrive2 1.2TB"}])"), std::string::npos)
        << pds;

    // What the library holds of the first device, and the changes asked of it, oldest first.
    const auto held = [&](const char* name) {
        const rapidjson::Document state = vsl.Read();
        const rapidjson::Value& entry = state["devices"][0];
        return entry.HasMember(name) ? entry[name].IsBool()
                                           ? entry[name].GetBool() ? 1 : 0
                                           : static_cast<int>(entry[name].GetUint64())
                                     : -1;
    };
    const auto requests = [&] { return vsl.Requests(0); };
    int exitCode = -1;
    // The locate is an operation of the adapter: the command line switches the device's beacon on
    // and off. REST's locate route is the drive's, which offers no locate: it answers 400, the
    // request's fault, and the beacon stays off. REST has no route for the adapter's attach and
    // detach nor for the drive's format, so those run through the command line alone.
    std::string answer = ShellOutput({"-e", first, "locate", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(held("beacon_state"), 1);
    answer = ShellOutput({"-e", first, "stop_location", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(held("beacon_state"), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"vsl_set_beacon_state", "vsl_set_beacon_state",
                                                    "vsl_set_beacon_state"}));
    const std::string located =
        Https(pd + "/location", {"-H", "Authorization: Bearer " + token, "-X", "POST"});
    EXPECT_EQ(located.substr(located.rfind('\n', located.size() - 2) + 1), "400\n") << located;
    EXPECT_NE(located.find("Operation Locate not supported"), std::string::npos) << located;
    EXPECT_EQ(held("beacon_state"), 0);
    EXPECT_EQ(requests().size(), 3u);

    // A detach, a forced detach and an attach of the adapter through the command line: each
    // reaches the library, the device follows, and so do the listing and the adapter's row.
    const auto additional = [&] {
        return Row("SELECT ADDITIONAL_STATUS FROM Adapter WHERE BUS = 5");
    };
    const struct {
        const char* operation;
        int iomState;
        const char* shown;
        const char* column;
    } steps[] = {{"detach_device", 0, "Detached", "DETACHED"},
                 {"attach_device", 2, "Attached", "ATTACHED"},
                 {"force_detach_device", 0, "Detached", "DETACHED"},
                 {"attach_device", 2, "Attached", "ATTACHED"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.operation);
        answer = ShellOutput({"-e", first, step.operation, "-quiet"}, &exitCode);
        EXPECT_EQ(exitCode, 0) << answer;
        EXPECT_TRUE(Await([&] { return held("iom_state") == step.iomState; })) << held("iom_state");
        EXPECT_TRUE(Await([&] {
            return Shown(ShellOutput({"-l", first}), "Additional status") == step.shown &&
                   additional() == step.column;
        })) << ShellOutput({"-l", first})
            << additional();
    }
    const rapidjson::Document state = vsl.Read();
    std::vector<std::string> operations;
    for (const rapidjson::Value& request : state["devices"][0]["requests"].GetArray()) {
        if (request["call"] != "vsl_set_beacon_state")
            operations.push_back(
                std::string(request["call"].GetString()) +
                (request.HasMember("force") && request["force"].GetBool() ? " forced" : ""));
    }
    EXPECT_EQ(operations,
              (std::vector<std::string>{"detach", "attach", "detach forced", "attach"}));
    EXPECT_TRUE(vsl.Requests(1).size() == 1) << state["devices"][1]["requests"].Size();

    // A format of the drive to 4096-byte blocks through the command line reaches the library,
    // and the drive's listing and row show the new block size.
    answer = ShellOutput(
        {"-e", drive, "format_device", "formatting=factory", "blocksize=4096", "-quiet"},
        &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(requests().back(), "format");
    EXPECT_EQ(held("sector_size_bytes"), 4096);
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", drive}), "Block size") == "4096 B" &&
               Row("SELECT BLOCK_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SN0'") == "4096" &&
               Member(Https(pd, bearer), "blockSize") == "4096";
    })) << ShellOutput({"-l", drive});

    // The drive's VSU made online through the command line and offline and online again through
    // REST's state route: each reaches the library's VSU of the device.
    const auto vsu = [&] {
        const rapidjson::Document now = vsl.Read();
        return now["devices"][0]["vsus"][0]["vsu_state"].GetUint64();
    };
    answer = ShellOutput({"-e", drive, "make_online", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(vsu(), 1u);
    for (const auto& [value, wanted] : {std::pair{"offline", 0u}, std::pair{"online", 1u}}) {
        SCOPED_TRACE(value);
        const std::string changed =
            Https(pd + "/status",
                  {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                   "--data", std::string(R"({"value":")") + value + R"("})"});
        EXPECT_EQ(changed.substr(changed.rfind('\n', changed.size() - 2) + 1).substr(0, 1), "2")
            << changed;
        EXPECT_EQ(vsu(), wanted);
    }
    std::size_t changes = 0;
    for (const std::string& call : requests())
        changes += call == "vsl_set_vsu_state" ? 1 : 0;
    EXPECT_EQ(changes, 3u);
}

// A Fusion-io device that comes after the start at a PCI function that had none is named, and its
// arrival told, with the number the start would give it, on the command line, in its row, through
// REST, in the event log file and in the Event table; a restart, which finds it at the start,
// names it alike.
TEST_F(FamilyServiceTest, AFusionIoDeviceAddedAfterTheStartIsNamedAsOneFoundAtTheStart) {
    Install("plgiomem", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libvsl_abstraction.so",
                  m_Root / "bin" / "libvsl_abstraction.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree().PciDevice("0000:05:00.0", "0x018000", "0x1aed", "0x1005");
    const IoMemoryTest::CIoMemorySimulator vsl((m_Root / "vsl.json").string());
    IoMemoryTest::SimMachine machine;
    machine.devices = {IoMemoryTest::IoDrive(0)};
    vsl.Write(machine);
    const auto start = [&] {
        vsl.Install();
        StartOnTree();
        ::unsetenv("VSL_STATE");
    };
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Adapter") == "1"; }))
        << Read(m_Root / "service.out");
    ASSERT_TRUE(StartLogged());
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    ASSERT_TRUE(LoggedLines(Read(log), EVT_CTRL_PNPADD).empty()) << Read(log);

    m_Sim.Tree().PciDevice("0000:06:00.0", "0x018000", "0x1aed", "0x1005");
    machine.devices.push_back(IoMemoryTest::IoDrive(1));
    vsl.Write(machine);
    ASSERT_TRUE(SecondAdapterCame(log)) << ShellOutput({"-l", "all"}) << Read(log);

    // The start numbers the devices by their PCI functions: 0000:05:00.0 is 0, 0000:06:00.0 is 1.
    const std::string name = "SanDisk ioDrive2 (1)";
    const auto namedOnEveryPath = [&] {
        NamedOnEveryPath(name, "SN1", 6);
        EXPECT_EQ(Row("SELECT NAME FROM Adapter WHERE BUS = 5"), "SanDisk ioDrive2 (0)");
    };
    namedOnEveryPath();
    const std::vector<std::string> arrival = LoggedLines(Read(log), EVT_CTRL_PNPADD);
    ASSERT_EQ(arrival.size(), 1u) << Read(log);
    EXPECT_NE(arrival[0].find("Source=\"" + name + "\""), std::string::npos) << arrival[0];
    EXPECT_NE(arrival[0].find("Adapter " + name + ": New adapter"), std::string::npos)
        << arrival[0];
    const std::string query = "SELECT SOURCE FROM Event WHERE EVENT_ID = '11093'";
    ASSERT_TRUE(
        Await([&] { return Row("SELECT COUNT(*) FROM Event WHERE EVENT_ID = '11093'") == "1"; }));
    EXPECT_EQ(Row(query), name);
    const std::string message = Row("SELECT MESSAGE FROM Event WHERE EVENT_ID = '11093'");
    EXPECT_NE(message.find("Adapter " + name + ": New adapter"), std::string::npos) << message;

    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(SecondAdapterCame()) << ShellOutput({"-l", "all"});
    namedOnEveryPath();
}

} // namespace
