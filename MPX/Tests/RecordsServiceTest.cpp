// Every record the installed service keeps beside its database, as an administrator meets it
// between a stop and a start (removed, emptied, cut in half, cut at a line end, its middle or last
// third garbled, its second half garbled, unreadable by the service, a folder in its place) and,
// for the records that a run writes, read-only while the service runs:
// the start tells each on the console, to syslog and as an event naming the file; no event id,
// task number or REST id of an earlier run is given again; the tasks come back from the copy that
// holds them; token keys and secrets are neither replaced nor done without in silence, and a mail
// that needs a stored password that cannot be read is refused; each event kept for the mail goes
// out once when the mail settings are mended. The records that the service takes care of elsewhere
// (the database, the lock file, the local snapshot, the settings files) have tests of their own.
#include "RecordDamage.h"
#include "ServiceFixture.h"
#include "SmtpTestPeer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

constexpr int EVT_PD_LOCATE_START = 11098;
constexpr int EVT_LOG_FILE_NOT_WRITTEN = 11115;
// The record could not be read whole, or cannot be written.
constexpr const char* EVT_RECORD = "'11119', '11120'";
// The line of a locate in a mail.
const std::string LOCATE_MAILED = "EventID: " + std::to_string(EVT_PD_LOCATE_START);

using VxTest::RecordDamage;

// What the record is like at the start: damaged between a stop and a start, or none of that,
// read-only while the service runs.
using State = std::optional<RecordDamage>;
constexpr State READ_ONLY = std::nullopt;

const char* Name(State state) {
    return state ? VxTest::Name(*state) : "read-only while the service runs";
}

// The records, what holds them and who writes them.
enum class Kind { EVENT_IDS, SNAPSHOT, TOKEN_KEYS, SECRETS, EVENT_LOG, SYSTEM_LOG, MAIL_BACKLOG };

struct Record {
    const char* name;
    Kind kind;
    const char* path;     // in the tree
    bool writtenByTheRun; // else made by the first start and only read later
    bool withCopy;        // kept with a copy beside it ("<path>.copy"), read-only with it
};

void PrintTo(const Record& record, std::ostream* out) {
    *out << record.name;
}

// The InternalRecordID of every line of an event log file's text, in order.
std::vector<std::uint64_t> LoggedIds(const std::string& log) {
    std::vector<std::uint64_t> ids;
    const std::regex id("InternalRecordID=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), id); it != std::sregex_iterator();
         ++it)
        ids.push_back(std::stoull((*it)[1]));
    return ids;
}

// A start time as REST takes it: local time, to the minute, a day ahead.
std::string Tomorrow() {
    const std::time_t seconds = std::time(nullptr) + 86400;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    return text;
}

class RecordsTest : public SyslogWitnessTest, public ::testing::WithParamInterface<Record> {
protected:
    fs::path File() const { return m_Root / GetParam().path; }

    std::string Console() const { return Read(m_Root / "service.out"); }

    std::string Row(const std::string& query) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query + ";\n").output;
        return output.substr(0, output.find('\n'));
    }

    // A REST request with a session of the administrator key; the body, then the status on a
    // line of its own.
    std::string Rest(const std::string& method, const std::string& path,
                     const std::string& body = {}) {
        return RestThrough(m_Token, method, path, body);
    }

    static std::string StatusOf(const std::string& answer) {
        return answer.substr(answer.rfind('\n', answer.size() - 2) + 1, 3);
    }

    // A task of the adapter or of its disk (2 unless another is named), a day ahead and every
    // three days.
    std::string CreateTask(bool disk, int pd = 2) {
        const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1");
        const std::string later = R"(,"frequency":3,"startTime":")" + Tomorrow() + R"("})";
        return Rest("POST", "/tasks",
                    disk ? R"({"objectType":"pd","adapterID":)" + adapter + R"(,"pdID":)" +
                               std::to_string(pd) + R"(,"operation":"locate")" + later
                         : R"({"objectType":"adapter","adapterID":)" + adapter +
                               R"(,"operation":"start_patrol_read")" + later);
    }

    std::size_t Locates() const {
        return LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), EVT_PD_LOCATE_START).size();
    }

    // Locates a disk and waits until the event log file holds the event.
    void Locate(const std::string& disk) {
        const std::size_t before = Locates();
        ASSERT_EQ(Shell({"-e", disk, "locate", "-quiet"}), 0) << disk;
        ASSERT_TRUE(Await([&] { return Locates() > before; })) << Console();
    }

    void Kill() {
        kill(m_Pid, SIGKILL);
        WaitForExit(60s);
        m_Token.clear();
    }

    // The mail backlog's record holds every locate so far: none of them is lost at a kill.
    void AwaitKeptForTheMail() {
        if (GetParam().kind == Kind::MAIL_BACKLOG) {
            ASSERT_TRUE(Await([&] {
                return LoggedLines(Read(File()), EVT_PD_LOCATE_START).size() == Locates();
            })) << Read(File());
        }
    }

    // A used tree: a task, a mail setting with a stored password, events, two runs (so that the
    // first rotated copy of the snapshot holds the task) and a task of the second run, which only
    // the snapshot and its copy hold; its records are kept aside for every case. For the mail
    // backlog, mail of every event goes to a recipient that is no address, without a login, so that
    // the locates of the two runs wait for the mail until a case mends it.
    void MakeUsedTree() {
        ASSERT_TRUE(m_Peer.Running());
        const std::uint16_t mailPort = m_Peer.Port();
        const bool backlog = GetParam().kind == Kind::MAIL_BACKLOG;
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Logging]\nMailLogging=Enabled\nMailLogLevel=" << (backlog ? 1 : 3)
            << "\nMailLogSMTPServer=127.0.0.1\nMailLogSMTPPort=" << mailPort
            << (backlog ? "\nMailLogRecipient=root\n"
                        : "\nMailLogRecipient=admin@example.com\n"
                          "MailLogSMTPServerAuthLoginUsername=raidmail\n")
            << "[Libraries]\nLibrary=plgtest\n";
        // The disks offer their locate as a task.
        const fs::path machine = m_Root / "bin" / "plgtest.json";
        std::string fixture = Read(machine);
        const std::string events = "\"events\": []";
        ASSERT_NE(fixture.find(events), std::string::npos);
        fixture.replace(fixture.find(events), events.size(),
                        R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 1,
                                              "intervalStartable": true}],
                           "events": [])");
        std::ofstream(machine.string(), std::ios::trunc) << fixture;
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        const std::string password = Rest("PUT", "/logs/mail/password", R"({"value":"s3cret"})");
        ASSERT_EQ(StatusOf(password), "200") << password;
        const std::string created = CreateTask(false);
        ASSERT_EQ(StatusOf(created), "200") << created;
        ASSERT_TRUE(Await([&] { return !Row("SELECT ID FROM Task WHERE ID > 1").empty(); }));
        m_TaskId = Row("SELECT ID FROM Task WHERE ID > 1");
        m_TaskInternalId = Row("SELECT INTERNAL_ID FROM Task WHERE ID = " + m_TaskId);
        Locate("64/10");
        Locate("64/11");
        AwaitKeptForTheMail();
        Kill();
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        Locate("64/12");
        AwaitKeptForTheMail();
        // Answered done: it is on disk, in the snapshot and its copy, before the answer.
        const std::string last = CreateTask(true, 3);
        ASSERT_EQ(StatusOf(last), "200") << last;
        ASSERT_TRUE(Await([&] { return !Row(LastRunTaskQuery()).empty(); }));
        m_LastRunTaskId = Row(LastRunTaskQuery());
        m_LastRunTaskInternalId = Row("SELECT INTERNAL_ID FROM Task WHERE ID = " + m_LastRunTaskId);
        Kill();
        // A stop leaves no twin of a save that the kill may have cut short.
        fs::remove(m_Root / "storage" / "snapshot.tmp");
        // The task's number is its REST id and 19.
        const std::string number =
            "TaskNumber=\"" + std::to_string(std::stoi(m_TaskId) + 19) + "\"";
        ASSERT_NE(Read(m_Root / "storage" / "snapshot1.xml").find(number), std::string::npos)
            << Read(m_Root / "storage" / "snapshot1.xml");
        ASSERT_EQ(Read(m_Root / "storage" / "snapshot1.xml").find("Locate"), std::string::npos);
        m_HighestId = 0;
        for (std::uint64_t id : LoggedIds(Read(m_Root / "storage" / "RAIDLog.xml")))
            m_HighestId = std::max(m_HighestId, id);
        ASSERT_GT(m_HighestId, 0u);
        m_Locates = Locates();
        const fs::path saved = m_Root / "saved";
        fs::create_directories(saved / "bin");
        for (fs::directory_iterator it(m_Root / "bin"), end; it != end; ++it)
            if (fs::is_regular_file(it->path()) && it->path().extension() != ".so")
                fs::copy_file(it->path(), saved / "bin" / it->path().filename());
        Copy(m_Root / "storage", saved / "storage");
        m_Saved = Read(File());
    }

    static void Copy(const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        for (fs::directory_iterator it(from), end; it != end; ++it) {
            if (fs::is_directory(it->path()))
                Copy(it->path(), to / it->path().filename());
            else
                fs::copy_file(it->path(), to / it->path().filename());
        }
    }

    static void Remove(const fs::path& path) {
        boost::system::error_code error;
        fs::permissions(path, fs::owner_all, error);
        fs::remove_all(path, error);
    }

    // The tree as the used tree left it.
    void Restore() {
        Remove(m_Root / "storage");
        Copy(m_Root / "saved" / "storage", m_Root / "storage");
        for (fs::directory_iterator it(m_Root / "bin"), end; it != end; ++it)
            if (it->path().extension() != ".so" &&
                !fs::exists(m_Root / "saved" / "bin" / it->path().filename()))
                Remove(it->path());
        for (fs::directory_iterator it(m_Root / "saved" / "bin"), end; it != end; ++it) {
            Remove(m_Root / "bin" / it->path().filename());
            fs::copy_file(it->path(), m_Root / "bin" / it->path().filename());
        }
        Remove(m_Root / "vxstore.db");
        Remove(m_Root / "service.out");
    }

    void Damage(State state) {
        if (state)
            VxTest::Damage(File().string(), *state,
                           {.garbling = VxTest::CDamageWay::Garbling::BYTES_OF_NO_TEXT,
                            .unreadable = VxTest::CDamageWay::Unreadable::NO_PERMISSIONS,
                            .textOf = {}});
    }

    // Starts the service as a service of a root account without the right to pass over the
    // files' modes would (a root without CAP_DAC_OVERRIDE), with syslog of the test's own; a
    // read-only record is a read-only mount of itself (and of its copy) in the service's mount
    // namespace.
    void Start(bool readOnly) {
        Listen();
        std::vector<std::string> files{GetParam().path};
        if (GetParam().withCopy)
            files.push_back(files.front() + ".copy");
        std::string before;
        if (readOnly)
            for (const std::string& file : files)
                before += "mount --bind \"$1/" + file + "\" \"$1/" + file +
                          "\"\nmount -o remount,bind,ro \"$1/" + file + "\"\n";
        const std::string prefix =
            ::geteuid() == 0 ? "/usr/bin/setpriv --bounding-set=-dac_override,-dac_read_search --"
                             : "";
        ASSERT_TRUE(StartWithOwnDevLog(before, prefix));
        ASSERT_TRUE(Operational()) << Console();
    }

    // The damage of the record is told on the console, to syslog and as one event naming it.
    void Told(const std::string& events = EVT_RECORD) {
        const std::string path = File().string();
        EXPECT_TRUE(Await([&] { return Console().find(path) != std::string::npos; })) << Console();
        EXPECT_TRUE(Await([&] {
            for (const std::string& datagram : Received())
                if (datagram.find(path) != std::string::npos)
                    return true;
            return false;
        })) << Console();
        const std::string count = ToldEvents(events);
        EXPECT_TRUE(Await([&] { return Row(count) != "0"; })) << Console();
        EXPECT_EQ(Row(count), "1") << Console();
    }

    // How many events of this run tell the record, as a query: the Event table holds the events
    // of the earlier runs too.
    std::string ToldEvents(const std::string& events = EVT_RECORD) const {
        return "SELECT COUNT(*) FROM Event WHERE EVENT_ID IN (" + events + ") AND MESSAGE LIKE '%" +
               File().string() + "%' AND ID > " + std::to_string(m_HighestId);
    }

    // The record is as the damage left it: a folder still, or the same bytes.
    void LeftAsItIs(State state, const std::string& damaged) const {
        EXPECT_EQ(fs::is_directory(File()), state == RecordDamage::FOLDER);
        if (state != RecordDamage::FOLDER) {
            EXPECT_EQ(Read(File()), damaged);
        }
    }

    // A new event takes an id that no event of the earlier runs holds, and every id of the event
    // log file names one event.
    void NewEventsTakeNewIds() {
        Locate("64/13");
        const std::vector<std::uint64_t> ids = LoggedIds(Read(m_Root / "storage" / "RAIDLog.xml"));
        const std::set<std::uint64_t> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct.size(), ids.size()) << Read(m_Root / "storage" / "RAIDLog.xml");
        const std::vector<std::string> locates =
            LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), EVT_PD_LOCATE_START);
        ASSERT_FALSE(locates.empty());
        const std::vector<std::uint64_t> last = LoggedIds(locates.back());
        ASSERT_EQ(last.size(), 1u) << locates.back();
        EXPECT_GT(last.front(), m_HighestId) << locates.back();
        // The row follows the event's line in the log.
        const std::string row =
            "SELECT EVENT_ID FROM Event WHERE ID = " + std::to_string(last.front());
        EXPECT_TRUE(Await([&] { return !Row(row).empty(); }));
        EXPECT_EQ(Row(row), std::to_string(EVT_PD_LOCATE_START));
        m_HighestId = *distinct.rbegin();
    }

    // The SMTP peer that the mail of the used tree goes to.
    static SmtpTest::CPeerOptions MailPeerOptions() {
        SmtpTest::CPeerOptions options;
        options.m_HighestPort = 10000;
        return options;
    }
    const SmtpTest::CSmtpPeer m_Peer{MailPeerOptions()};
    std::string m_Token;
    // The task of the disk 3, which the second run of the used tree made.
    static std::string LastRunTaskQuery() {
        return "SELECT ID FROM Task WHERE OBJECT_PATH LIKE '%Disk 3'";
    }
    // The tasks of the last run are there under their REST ids, with their objects.
    void TasksOfTheLastRunAreThere() {
        for (const auto& [id, internal] : {std::pair{m_TaskId, m_TaskInternalId},
                                           std::pair{m_LastRunTaskId, m_LastRunTaskInternalId}}) {
            const std::string task = Rest("GET", "/tasks/" + id);
            EXPECT_EQ(StatusOf(task), "200") << task;
            EXPECT_EQ(Row("SELECT INTERNAL_ID FROM Task WHERE ID = " + id), internal);
        }
    }

    std::string m_TaskId;
    std::string m_TaskInternalId;
    std::string m_LastRunTaskId;
    std::string m_LastRunTaskInternalId;
    std::uint64_t m_HighestId = 0;
    std::size_t m_Locates = 0;
    std::string m_Saved;
};

TEST_P(RecordsTest, IsToldAndNoIdKeyOrSecretOfItIsLostOrGivenAgain) {
    const Record& record = GetParam();
    MakeUsedTree();
    if (HasFatalFailure())
        return;
    const std::uint64_t usedHighestId = m_HighestId;
    // The eight ways of a file of lines, and the second half garbled without a line end.
    std::vector<State> states(std::begin(VxTest::SETTINGS_DAMAGES),
                              std::end(VxTest::SETTINGS_DAMAGES));
    states.push_back(RecordDamage::GARBLED);
    if (record.writtenByTheRun)
        states.push_back(READ_ONLY);
    for (const State state : states) {
        SCOPED_TRACE(Name(state));
        Restore();
        m_HighestId = usedHighestId;
        Damage(state);
        const std::string damaged = state == RecordDamage::FOLDER ? "" : Read(File());
        // The mail settings mended by hand between the runs: what was kept for the mail goes out
        // at the start.
        if (record.kind == Kind::MAIL_BACKLOG && state != READ_ONLY)
            SetKeys("vxcore.ini", "Logging", {{"MailLogRecipient", "admin@example.com"}});
        const std::size_t mailed = m_Peer.Carried(LOCATE_MAILED);
        Start(state == READ_ONLY);
        if (HasFatalFailure())
            return;
        const bool keptAsItIs = state == RecordDamage::UNREADABLE ||
                                state == RecordDamage::FOLDER || state == READ_ONLY;
        switch (record.kind) {
        case Kind::EVENT_IDS:
            Told();
            NewEventsTakeNewIds();
            if (state == READ_ONLY) {
                // The next start finds the record below the ids this run gave.
                Kill();
                StopListening();
                Remove(m_Root / "service.out");
                Start(false);
                Told();
                NewEventsTakeNewIds();
            }
            break;
        case Kind::SNAPSHOT: {
            // Every task answered done in the last run is there under its REST id, from the copy
            // that holds them; the file that holds them, when the copy is the damaged one.
            TasksOfTheLastRunAreThere();
            const std::string created = CreateTask(true);
            if (keptAsItIs) {
                // No change of the task list can be kept: refused, and the file stays.
                EXPECT_NE(StatusOf(created), "200") << created;
                Told();
                LeftAsItIs(state, damaged);
            } else {
                Told();
                EXPECT_EQ(StatusOf(created), "200") << created;
                std::string id;
                EXPECT_TRUE(Await([&] {
                    id = Row("SELECT MAX(ID) FROM Task");
                    return !id.empty() && id != m_LastRunTaskId;
                }));
                EXPECT_GT(std::stoi(id), std::stoi(m_LastRunTaskId));
                EXPECT_NE(Row("SELECT INTERNAL_ID FROM Task WHERE ID = " + id), m_TaskInternalId);
            }
            break;
        }
        case Kind::TOKEN_KEYS:
            Told();
            if (state == RecordDamage::REMOVED) {
                // Made again, and told: the earlier key is gone with the file.
                EXPECT_FALSE(Setting("vxweb.ini", "JWT", "AdminKey").empty());
                EXPECT_NE(Read(File()), m_Saved);
            } else {
                LeftAsItIs(state, damaged);
            }
            break;
        case Kind::SECRETS: {
            Told();
            // The stored password cannot be read: the test mail is refused, not sent without it.
            const std::string mail = Rest("POST", "/logs/mail/testMail");
            EXPECT_NE(StatusOf(mail), "200") << mail;
            EXPECT_TRUE(m_Peer.Mails().empty());
            if (state == RecordDamage::REMOVED) {
                EXPECT_FALSE(fs::exists(File()));
            } else {
                LeftAsItIs(state, damaged);
            }
            break;
        }
        case Kind::EVENT_LOG:
            Told(keptAsItIs ? "'" + std::to_string(EVT_LOG_FILE_NOT_WRITTEN) + "'" : EVT_RECORD);
            if (keptAsItIs) {
                // Never replaced by a fresh file: its events stay for its owner to mend it.
                LeftAsItIs(state, damaged);
            } else if (state == RecordDamage::MIDDLE_THIRD_GARBLED) {
                // Its first and closing lines whole: the lines between that hold no whole event
                // are kept aside, and every event line before and after them stays in the log.
                EXPECT_FALSE(fs::exists(m_Root / "storage" / "brokenLog" / "RAIDLog.xml"));
                EXPECT_FALSE(Read(File().string() + ".damaged").empty());
                const std::string whole =
                    damaged.substr(0, damaged.rfind('\n', damaged.size() / 3) + 1) +
                    damaged.substr(damaged.find('\n', damaged.size() * 2 / 3) + 1);
                std::istringstream lines(whole);
                std::size_t events = 0;
                for (std::string line; std::getline(lines, line);)
                    if (line.rfind("<Event ", 0) == 0) {
                        ++events;
                        EXPECT_NE(Read(File()).find(line + "\n"), std::string::npos) << line;
                    }
                EXPECT_GT(events, 0u) << damaged;
            } else if (state != RecordDamage::REMOVED) {
                EXPECT_EQ(Read(m_Root / "storage" / "brokenLog" / "RAIDLog.xml"), damaged);
            }
            break;
        case Kind::SYSTEM_LOG:
            Told();
            if (keptAsItIs) {
                LeftAsItIs(state, damaged);
            } else if (state == RecordDamage::CUT || state == RecordDamage::GARBLED) {
                EXPECT_EQ(Read(File().string() + ".damaged"), damaged);
            }
            break;
        case Kind::MAIL_BACKLOG:
            if (state == READ_ONLY) {
                // The settings still cannot mail: the locate of this run waits with those of the
                // earlier runs, which the record cannot take; mended on the command line, they go
                // out.
                Locate("64/13");
                Told();
                EXPECT_EQ(
                    Shell({"-s", "21/5", "recipient_email_address", "admin@example.com", "-quiet"}),
                    0);
            } else {
                Told();
                Locate("64/13");
            }
            // Each locate kept for the mail by the earlier runs, and this run's, is mailed once: a
            // later locate mailed after them finds them mailed no more often.
            EXPECT_TRUE(Await([&] {
                return m_Peer.Carried(LOCATE_MAILED) >= mailed + m_Locates + 1;
            })) << Console();
            Locate("64/14");
            EXPECT_TRUE(Await([&] {
                return m_Peer.Carried(LOCATE_MAILED) >= mailed + m_Locates + 2;
            })) << Console();
            EXPECT_EQ(m_Peer.Carried(LOCATE_MAILED), mailed + m_Locates + 2) << Console();
            if (state == READ_ONLY) {
                // Told once while the record cannot be written, also by the emptied backlog.
                Told();
            } else if (keptAsItIs) {
                LeftAsItIs(state, damaged);
            }
            break;
        }
        Kill();
        StopListening();
    }
}

const Record RECORDS[] = {
    {"EventIdRecord", Kind::EVENT_IDS, "bin/vxevents.id", true, false},
    {"Snapshot", Kind::SNAPSHOT, "storage/snapshot.xml", true, true},
    {"SnapshotCopy", Kind::SNAPSHOT, "storage/snapshot.xml.copy", true, false},
    {"TokenKeys", Kind::TOKEN_KEYS, "bin/vxweb.ini", false, false},
    {"Secrets", Kind::SECRETS, "bin/vxsecrets.ini", false, false},
    {"EventLog", Kind::EVENT_LOG, "storage/RAIDLog.xml", true, false},
    {"SystemLogStore", Kind::SYSTEM_LOG, "bin/vxsystemlog.evt", true, false},
    {"MailBacklog", Kind::MAIL_BACKLOG, "storage/mailBacklog.xml", true, true},
};

INSTANTIATE_TEST_SUITE_P(Records, RecordsTest, ::testing::ValuesIn(RECORDS),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The records kept with a copy, which an earlier version wrote alone and without a check line.
class EarlierRecordsTest : public RecordsTest {};

// A record as the earlier version left it is taken at the start as it stands and nothing is told:
// each event the mail backlog held, with its events or emptied, is mailed once; every task of the
// snapshot is there under its REST id.
TEST_P(EarlierRecordsTest, IsTakenAsItStandsWithoutAWord) {
    MakeUsedTree();
    if (HasFatalFailure())
        return;
    const std::uint64_t usedHighestId = m_HighestId;
    const bool backlog = GetParam().kind == Kind::MAIL_BACKLOG;
    // What comes before the check line, the last line.
    const std::string body = m_Saved.substr(0, m_Saved.rfind('\n', m_Saved.size() - 2) + 1);
    if (backlog) {
        ASSERT_EQ(LoggedLines(body, EVT_PD_LOCATE_START).size(), m_Locates) << m_Saved;
    }
    const struct {
        const char* what;
        std::string text;
        std::size_t kept;
    } cases[] = {{"with what it held", body, m_Locates}, {"emptied", "", 0}};
    for (const auto& c : cases) {
        // An earlier version's snapshot is never empty.
        if (!backlog && c.text.empty())
            continue;
        SCOPED_TRACE(c.what);
        Restore();
        m_HighestId = usedHighestId;
        Remove(File().string() + ".copy");
        std::ofstream(File().string(), std::ios::trunc) << c.text;
        SetKeys("vxcore.ini", "Logging", {{"MailLogRecipient", "admin@example.com"}});
        const std::size_t mailed = m_Peer.Carried(LOCATE_MAILED);
        Start(false);
        if (HasFatalFailure())
            return;
        if (backlog) {
            Locate("64/13");
            EXPECT_TRUE(Await([&] { return m_Peer.Carried(LOCATE_MAILED) >= mailed + c.kept + 1; }))
                << Console();
            EXPECT_EQ(m_Peer.Carried(LOCATE_MAILED), mailed + c.kept + 1) << Console();
        } else {
            TasksOfTheLastRunAreThere();
            // Written in this version's form, with its copy, as soon as the tasks are in.
            EXPECT_TRUE(Await([&] {
                return fs::exists(File().string() + ".copy") &&
                       Read(File().string() + ".copy") == Read(File());
            }));
        }
        EXPECT_EQ(Console().find(File().string()), std::string::npos) << Console();
        EXPECT_EQ(Row(ToldEvents()), "0") << Console();
        Kill();
        StopListening();
    }
}

std::vector<Record> KeptWithACopy() {
    std::vector<Record> kept;
    std::copy_if(std::begin(RECORDS), std::end(RECORDS), std::back_inserter(kept),
                 [](const Record& record) { return record.withCopy; });
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Records, EarlierRecordsTest, ::testing::ValuesIn(KeptWithACopy()),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
