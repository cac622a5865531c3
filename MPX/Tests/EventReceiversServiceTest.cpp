// Every event the installed service has shown is kept in the event log file and reaches each
// receiver once across a kill -9: a RAID change killed at once after its DONE keeps its own event
// and is not taken for a change made while the service was down; the events kept before a kill
// that the mail and the system event log had not taken yet (after a change, and in a flood) are
// handed on once by the next start, with the mail server down before the kill; the events shown
// while the storage folder is full survive a kill at once after the space is back; and an event
// log file with a line or a block garbled keeps every other event listed and tells the damage.
#include "ServiceFixture.h"
#include "SmtpTestPeer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

constexpr int EVT_LD_CREATED = 10080;
constexpr int EVT_LD_DELETED = 10081;
constexpr int EVT_BATTERY_FAILED = 10013;
constexpr int EVT_PD_LOCATE_START = 11098;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The InternalRecordID of each line.
std::vector<std::string> IdsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> ids;
    const std::regex id("InternalRecordID=\"([0-9]+)\"");
    for (const std::string& line : lines) {
        std::smatch found;
        if (std::regex_search(line, found, id))
            ids.push_back(found[1]);
    }
    return ids;
}

class EventReceiversTest : public ServiceTest {
protected:
    fs::path Log() const { return InService(m_Root / "storage" / "RAIDLog.xml"); }

    std::vector<std::string> Logged(int eventId) const { return LoggedLines(Read(Log()), eventId); }

    // The ids of the Event table's rows (which REST lists), of one event or of all.
    std::vector<std::string> Rows(int eventId = 0) const {
        const std::string where =
            eventId == 0 ? "" : " WHERE EVENT_ID = '" + std::to_string(eventId) + "'";
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    "SELECT ID FROM Event" + where + " ORDER BY ID;\n")
                .output;
        std::vector<std::string> ids;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }

    // A RAID-0 on the disk, and the last logical drive deleted again: one event each.
    void Create(const std::string& disk) {
        ASSERT_EQ(Shell({"-c", "64/2", "raid=0", disk, "-quiet"}), 0) << disk;
    }
    void DeleteLast() {
        ASSERT_EQ(Shell({"-e", "64/2", "delete_last_logical_drive", "-quiet"}), 0);
    }

    // The start's first events are in the log: the run is past its start.
    void StartAndAwaitTheLog() {
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        ASSERT_TRUE(Await([&] {
            return Read(Log()).find("EventID=\"10921\"") != std::string::npos;
        })) << Console();
    }

    // A process killed at once, without a word.
    void KillAtOnce() {
        kill(m_Pid, SIGKILL);
        WaitForExit(60s);
    }
};

// A RAID change answered DONE and killed at once: the next start finds its event in the log, once,
// and tells no change that came with a reboot.
TEST_F(EventReceiversTest, AChangeKilledAtOnceAfterItsDoneKeepsItsOwnEvent) {
    StartAndAwaitTheLog();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Create("64/1" + std::to_string(round == 2 ? 5 : round));
        KillAtOnce();
        StartAndAwaitTheLog();
        EXPECT_EQ(Logged(EVT_LD_CREATED).size(), static_cast<std::size_t>(round + 1))
            << Read(Log());
        DeleteLast();
        KillAtOnce();
        StartAndAwaitTheLog();
        EXPECT_EQ(Logged(EVT_LD_DELETED).size(), static_cast<std::size_t>(round + 1))
            << Read(Log());
    }
    const std::string log = Read(Log());
    EXPECT_EQ(log.find("after reboot"), std::string::npos) << log;
    // Each under an id of its own, and the new database lists them under it.
    for (const int event : {EVT_LD_CREATED, EVT_LD_DELETED}) {
        const std::vector<std::string> ids = IdsOf(Logged(event));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
        EXPECT_EQ(Rows(event), ids);
    }
    Kill();
}

// What the mail and the system event log had not taken before a kill -9: the mail server down
// while RAID changes are made (the last killed at once after its DONE), or while a flood of events
// comes; the next start, with the server up, mails each event the log holds once, and the system
// event log holds each once.
struct KilledReceivers {
    const char* name;
    int flood; // events the plugin raises at its start; 0: RAID changes
};

void PrintTo(const KilledReceivers& c, std::ostream* out) {
    *out << c.name;
}

class KilledReceiversTest : public EventReceiversTest,
                            public ::testing::WithParamInterface<KilledReceivers> {
protected:
    // The text that the k-th event of the flood carries.
    static std::string Flooded(int k) { return "flood-" + std::to_string(k) + "-end"; }

    // Mail of information to a port where no server listens, or to the peer.
    void MailTo(std::uint16_t port) const {
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Logging]\nMailLogging=Enabled\nMailLogLevel=1\nMailLogSMTPServer=127.0.0.1\n"
               "MailLogSMTPPort="
            << port << "\nMailLogRecipient=admin@example.com\n[Libraries]\nLibrary=plgtest\n";
    }

    // The plugin's state with that many battery events raised at its start.
    void Flood(int count) const {
        std::ifstream in(PLGTEST_FIXTURES "/basic.json");
        std::ostringstream text;
        text << in.rdbuf();
        std::string state = text.str();
        std::string events = "\"events\": [";
        for (int k = 0; k < count; ++k)
            events += std::string(k == 0 ? "" : ",") +
                      R"({"event": "EVT_BATTERY_FAILED", "severity": 4, "object": 2,)" +
                      R"( "placeholders": ["flood-)" + std::to_string(k) + R"(-end"]})";
        events += "]";
        const std::size_t at = state.find("\"events\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = state.find(']', at);
        state.replace(at, end + 1 - at, events);
        std::ofstream(m_Root / "bin" / "plgtest.json", std::ios::trunc) << state;
    }
};

TEST_P(KilledReceiversTest, EachEventKeptBeforeTheKillIsHandedOnOnceAfterTheStart) {
    const KilledReceivers& c = GetParam();
    SmtpTest::CPeerOptions options;
    options.m_HighestPort = 10000;
    const SmtpTest::CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    const std::uint16_t down = static_cast<std::uint16_t>(VxTest::FreePort());
    MailTo(down);
    int event = EVT_LD_CREATED;
    std::size_t raised = 0;
    if (c.flood != 0) {
        event = EVT_BATTERY_FAILED;
        Flood(c.flood);
        StartService();
        // Killed as soon as the log holds the last of them.
        ASSERT_TRUE(Await([&] {
            return Read(Log()).find(Flooded(c.flood - 1)) != std::string::npos;
        })) << Console();
        KillAtOnce();
        raised = static_cast<std::size_t>(c.flood);
        // The plugin raises them once.
        Flood(0);
    } else {
        StartAndAwaitTheLog();
        for (const char* disk : {"64/10", "64/11", "64/12", "64/15"}) {
            Create(disk);
            DeleteLast();
        }
        KillAtOnce();
        raised = 4;
    }
    ASSERT_GE(Logged(event).size(), raised) << Console();
    MailTo(peer.Port());
    StartAndAwaitTheLog();
    const std::size_t logged = Logged(event).size();
    EXPECT_EQ(logged, raised);
    const std::string carried = "EventID: " + std::to_string(event);
    EXPECT_TRUE(Await([&] { return peer.Carried(carried) >= logged; }))
        << peer.Carried(carried) << Console();
    // Once: an event mailed after them finds them mailed no more often.
    ASSERT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
    EXPECT_TRUE(Await(
        [&] { return peer.Carried("EventID: " + std::to_string(EVT_PD_LOCATE_START)) == 1; }));
    EXPECT_EQ(peer.Carried(carried), logged);
    // The system event log holds each once: the flood's by their texts, the changes' (which
    // read alike) by their number.
    const std::string store = Read(m_Root / "bin" / "vxsystemlog.evt");
    if (c.flood != 0) {
        EXPECT_TRUE(Await([&] { return SystemLogHolds(Flooded(c.flood - 1)); }));
        const std::string held = Read(m_Root / "bin" / "vxsystemlog.evt");
        std::size_t once = 0;
        for (int k = 0; k < c.flood; ++k)
            once += Occurrences(held, Flooded(k)) == 1 ? 1 : 0;
        EXPECT_EQ(once, static_cast<std::size_t>(c.flood));
    } else {
        const std::regex description("Description=\"([^\"]+)\"");
        std::smatch found;
        const std::string line = Logged(event).at(0);
        ASSERT_TRUE(std::regex_search(line, found, description)) << line;
        EXPECT_EQ(Occurrences(store, found[1]), logged) << found[1];
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledReceiversTest,
                         ::testing::Values(KilledReceivers{"AtOnceAfterTheLastDone", 0},
                                           KilledReceivers{"InAFlood", 2000}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The storage folder full while a RAID change is made and undone: both are answered DONE and
// listed; the space comes back and a kill follows at once, or the kill comes while the folder is
// still full: the next start has both events in the log and the Event table, under their ids.
struct FullThenKilled {
    const char* name;
    bool freedBeforeTheKill;
};

void PrintTo(const FullThenKilled& c, std::ostream* out) {
    *out << c.name;
}

class FullThenKilledTest : public EventReceiversTest,
                           public ::testing::WithParamInterface<FullThenKilled> {};

TEST_P(FullThenKilledTest, TheEventsShownWhileTheStorageWasFullSurvive) {
    const fs::path storage = m_Root / "storage";
    fs::create_directories(storage);
    if (!m_Held.Hold({storage}, "4m", m_Root / "held"))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    StartAndAwaitTheLog();
    ASSERT_TRUE(Await([&] {
        boost::system::error_code error;
        return fs::file_size(InService(storage / "RAIDLog.xml.room"), error) == 1048576;
    }));
    const fs::path filler = InService(storage / "filler");
    CHeldFolders::Fill(filler);
    const std::string before = Read(Log());
    Create("64/10");
    DeleteLast();
    // Shown: the Event table lists both.
    ASSERT_EQ(Rows(EVT_LD_CREATED).size(), 1u);
    ASSERT_EQ(Rows(EVT_LD_DELETED).size(), 1u);
    const std::vector<std::string> shown{Rows(EVT_LD_CREATED)[0], Rows(EVT_LD_DELETED)[0]};
    EXPECT_EQ(Read(Log()), before) << "the full folder took no line";
    if (GetParam().freedBeforeTheKill)
        fs::remove(filler);
    KillAtOnce();
    fs::remove(filler);
    StartAndAwaitTheLog();
    EXPECT_EQ(IdsOf(Logged(EVT_LD_CREATED)), std::vector<std::string>{shown[0]}) << Read(Log());
    EXPECT_EQ(IdsOf(Logged(EVT_LD_DELETED)), std::vector<std::string>{shown[1]}) << Read(Log());
    EXPECT_EQ(Rows(EVT_LD_CREATED), std::vector<std::string>{shown[0]});
    EXPECT_EQ(Rows(EVT_LD_DELETED), std::vector<std::string>{shown[1]});
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, FullThenKilledTest,
                         ::testing::Values(FullThenKilled{"AtOnceAfterTheSpaceIsBack", true},
                                           FullThenKilled{"WhileTheFolderIsFull", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// An event log file garbled between a stop and a start, its first and closing lines whole: one
// event line made junk, or a block in its middle overwritten. Every other event is listed under
// its id, the damage is told by name and kept aside, no event of no kind appears, and the log the
// passes go on with reads whole.
struct Garbled {
    const char* name;
    bool block;
};

void PrintTo(const Garbled& c, std::ostream* out) {
    *out << c.name;
}

class GarbledLogTest : public EventReceiversTest, public ::testing::WithParamInterface<Garbled> {};

TEST_P(GarbledLogTest, KeepsEveryOtherEventListedAndTellsTheDamage) {
    StartAndAwaitTheLog();
    for (const char* disk : {"64/10", "64/11", "64/12", "64/15"}) {
        ASSERT_EQ(Shell({"-e", disk, "locate", "-quiet"}), 0) << disk;
        Create(disk);
        DeleteLast();
    }
    ASSERT_TRUE(Await([&] { return Logged(EVT_PD_LOCATE_START).size() == 4; }));
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Console();

    std::vector<std::string> lines;
    {
        std::istringstream text(Read(Log()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 8u);
    // The lines hit: one in the middle, or the middle third overwritten across line ends.
    std::set<std::size_t> hit;
    std::string garbled;
    const std::size_t middle = lines.size() / 2;
    if (GetParam().block) {
        std::string whole;
        std::vector<std::size_t> starts;
        for (const std::string& line : lines) {
            starts.push_back(whole.size());
            whole += line + "\n";
        }
        const std::size_t from = whole.size() / 3, to = 2 * whole.size() / 3;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (starts[k] + lines[k].size() >= from && starts[k] < to)
                hit.insert(k);
        for (std::size_t at = from; at < to; ++at)
            whole[at] = static_cast<char>('!' + at % 50);
        garbled = whole;
    } else {
        hit.insert(middle);
        lines[middle] = "<Event EventID=\"\x01\xfe junk";
        for (const std::string& line : lines)
            garbled += line + "\n";
    }
    ASSERT_FALSE(hit.count(0) != 0 || hit.count(lines.size() - 1) != 0);
    std::vector<std::string> untouched;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k)
        if (hit.count(k) == 0)
            untouched.push_back(lines[k]);
    const std::vector<std::string> kept = IdsOf(untouched);
    std::ofstream(Log().string(), std::ios::trunc | std::ios::binary) << garbled;

    StartAndAwaitTheLog();
    // A block overwritten across line ends makes one line of those it hit.
    const std::string told = "The record " + Log().string() + " could not be read whole: line";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_NE(ConsoleLine(told).find("no whole event; they are kept in"), std::string::npos)
        << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); }));
    // Every event around the damage, listed under its id.
    const std::vector<std::string> rows = Rows();
    for (const std::string& id : kept)
        EXPECT_NE(std::find(rows.begin(), rows.end(), id), rows.end()) << id;
    // No event of no kind dated 1970.
    const std::string none = VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                                     "SELECT COUNT(*) FROM Event WHERE EVENT_ID = "
                                                     "'0' OR EVENT_ID = '';\n")
                                 .output;
    EXPECT_EQ(none, "0\n");
    // The damaged lines kept aside; the log goes on whole.
    EXPECT_FALSE(Read(InService(m_Root / "storage" / "RAIDLog.xml.damaged")).empty());
    std::size_t created = 0;
    for (const std::string& line : untouched)
        created += line.find("EventID=\"10080\"") != std::string::npos ? 1 : 0;
    Create("64/10");
    ASSERT_TRUE(Await([&] { return Logged(EVT_LD_CREATED).size() == created + 1; })) << Read(Log());
    std::istringstream text(Read(Log()));
    std::getline(text, lines[0]);
    for (std::string line; std::getline(text, line);)
        EXPECT_TRUE(line.rfind("<Event ", 0) == 0 || line == "</EventLog>") << line;
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Damage, GarbledLogTest,
                         ::testing::Values(Garbled{"OneLineMadeJunk", false},
                                           Garbled{"TheMiddleThirdOverwritten", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
