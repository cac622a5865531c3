// The files that the installed service reads at its start (the dispatcher's, the trace's, the
// core's, the terminal's and a plugin's settings, the pass phrase file, the last run's list of
// objects, the room beside the event log) as an
// administrator meets them between a stop and a start: removed, emptied, cut, cut at a line end,
// garbled in their middle or last third, unreadable by the service's account, a folder in their
// place; alone, with the installed default, and two at once. The start tells each by name on the
// console, in the system log and as an event, keeps a damaged file aside and writes nothing into
// it, refusing a change naming it; every setting the administrator made comes from the file's last
// whole form, and root and an administrators' group's account get in through the command line,
// REST and the GUI; with nothing whole left of the dispatcher's settings, the service ends naming
// the files. A token key damaged by hand in an otherwise whole key file is told and lets no token
// in.
#include "RecordDamage.h"
#include "ServiceFixture.h"
#include "ServiceLogins.h"

#include "TlxIniFile.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;
using VxTest::RecordDamage;

constexpr int EVT_RECORD_DAMAGED = 11119;
// Unreadable to the service's account, which cannot pass over the files' modes.
const VxTest::CDamageWay WAY{.garbling = VxTest::CDamageWay::Garbling::BYTES_OF_NO_TEXT,
                             .unreadable = VxTest::CDamageWay::Unreadable::NO_PERMISSIONS,
                             .textOf = {}};
constexpr std::uint16_t SERVICE_PORT = 3173;

// The administrators' group that the administrator named in the settings, and its account, with
// its password for PAM. Each test's names end in its process's number: the machine's accounts are
// shared by the tests that run beside it.
const std::string ADMINS = "vxsetadm" + std::to_string(::getpid());
const std::string ADMIN = "vxsetad" + std::to_string(::getpid());
const std::string ADMIN_PASSWORD = "admin-secret";
const std::string RECIPIENT = "admin@example.com";

// The settings files of the install that the service reads at its start (the terminal's at the
// GUI's first connect, which loads the terminal, and which the test makes before it looks; a
// plugin's at the plugin's load, without an installed default: the plugin makes it).
enum class Kind { DISPATCHER, TRACE, CORE, TERMINAL, PLUGIN };

struct SETTINGS_ROW {
    const char* name;
    Kind kind;
    const char* path; // in the tree
    // A change on the command line that would write the file (object, property, value), or none.
    std::vector<std::string> change;
};

void PrintTo(const SETTINGS_ROW& row, std::ostream* out) {
    *out << row.name;
}

const SETTINGS_ROW SETTINGS_ROWS[] = {
    {"DispatcherSettings", Kind::DISPATCHER, "bin/vxloader.ini", {"21/3", "admin_group", "nobody"}},
    {"TraceSettings", Kind::TRACE, "DBG/trace.ini", {}},
    {"CoreSettings", Kind::CORE, "bin/vxcore.ini", {"21/0", "poll_interval", "5"}},
    {"TerminalSettings", Kind::TERMINAL, "bin/vqterm.ini", {}},
    {"PluginSettings", Kind::PLUGIN, "bin/plgtest.ini", {}},
};

// The installed service: the build's programs and libraries, with the terminal and its UI module,
// and the settings as "cmake --install" lays them, each with its installed default beside it. It
// runs in a network of the test's own, on the shipped ports, as a root account without the right
// to pass over the files' modes, and its PAM logins take root's password "root-secret".
class InstalledSettingsTest : public ServiceTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a network of the test's own and an account without the files' "
                            "rights need root";
        std::string why;
        if (!VxTest::OwnNetwork(why))
            GTEST_SKIP() << why;
        NewTree();
        PlaceProgram({"vqterm.so", "vxpanel.so", "vxbridge.so"});
        int status = -1;
        const std::string installed =
            VxTest::OutputWithErrors({VX_CMAKE, "--install", std::getenv("VX_BUILD_DIR"),
                                      "--component", "settings", "--prefix", m_Root.string()},
                                     status);
        ASSERT_EQ(status, 0) << installed;
        fs::copy_file(VX_SOURCE_DIR "/Dispatcher/Install/Velmaris Corvane Start.url",
                      m_Root / "Velmaris Corvane Start.url");
        m_ServedPort = std::to_string(SERVICE_PORT);
        m_bAnyCertificate = true;
        m_bNoFileOverride = true;
        m_bOwnTmp = true;
        std::ofstream((m_Root / "passdb").string())
            << "root:root-secret:vxservice\n"
            << ADMIN << ":" << ADMIN_PASSWORD << ":vxservice\n";
        m_PamServices = TreesPamService(m_Root, false);
    }

    void Start() {
        StartService(PamWrapped((m_Root / "vxservice").string(), m_Root / "passdb", m_PamServices));
    }

    std::string m_PamServices;

    std::string Row(const std::string& query) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query + ";\n").output;
        return output.substr(0, output.find('\n'));
    }

    // Root's ways in: the command line, a REST login with the administrator key's token and with
    // root's password, and a GUI login that opens the main session.
    void RootGetsIn() {
        EXPECT_EQ(Shell({"-l"}), 0) << Console();
        EXPECT_FALSE(RestSession().empty()) << Console();
        EXPECT_EQ(RestLoginAs(SERVICE_PORT, 0, "root", "root-secret"), 200) << Console();
        const std::string gui = GuiLoginAs(SERVICE_PORT, 0, "root", "root-secret");
        EXPECT_TRUE(OpenedMainSession(gui)) << gui << "\n" << Console();
    }

    // The file is told once by name: on the console, in the system log and as one event.
    void Told(const fs::path& file, const std::string& problem) {
        const std::string told =
            "The settings file " + file.string() + " could not be read whole: " + problem;
        ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
        const std::string line = ConsoleLine(told);
        EXPECT_EQ(Console().find(told), Console().rfind(told)) << "told once\n" << Console();
        EXPECT_TRUE(Await([&] { return SystemLogHolds(line); })) << line;
        const std::string count =
            "SELECT COUNT(*) FROM Event WHERE EVENT_ID = " + std::to_string(EVT_RECORD_DAMAGED) +
            " AND MESSAGE LIKE '%" + file.string() + "%'";
        EXPECT_TRUE(Await([&] { return Row(count) != "0"; })) << Console();
        EXPECT_EQ(Row(count), "1") << Console();
    }
};

// The settings an administrator made, in every settings file, each taken up by a start that read
// it whole (its last whole form): an administrators' group of the site's own with its account, set
// through the command line; the test plugin beside the shipped plugins and the mail recipient, set
// through REST; a trace key of the core and the machine of the test plugin in its own settings
// file, set by hand. Then each file, alone or with its installed default where it has one, is
// damaged in each way: the start tells it by name on the console, in the system log and
// as an event; every setting is in force (or, for a cut at a line end that leaves a file which
// reads whole, each setting it took is told by name); root and the account get in through the
// command line, REST by password and by token and the GUI's login window; and nothing is written
// into the file.
class UsedSettingsTest : public InstalledSettingsTest {
protected:
    void SetUp() override {
        InstalledSettingsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Admins.emplace(ADMINS, std::vector<std::string>{ADMIN}, MachineAccounts::GROUP::Member,
                         true);
        std::string made;
        ASSERT_TRUE(m_Admins->Made(made)) << made;
        // The account runs the command line from the tree.
        fs::permissions(m_Root, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exe | fs::perms::others_read |
                                    fs::perms::others_exe);
        MakeUsedTree();
    }

    // The problem a damage is told with, as far as it does not depend on the file's text.
    std::string Problem(RecordDamage damage) const {
        switch (damage) {
        case RecordDamage::CUT:
            return "it is cut short (its last line lacks its line end)";
        case RecordDamage::CUT_AT_A_LINE_END:
        case RecordDamage::MIDDLE_THIRD_GARBLED:
        case RecordDamage::LAST_THIRD_GARBLED:
            return "it ";
        default:
            return VxTest::KeptRecordProblem(damage, WAY);
        }
    }

    void MakeUsedTree() {
        // By hand, before the first start: the machine the test plugin stands in for is named in
        // its own settings file.
        std::ofstream(m_Root / "bin" / "plgmachine.json") << Read(PLGTEST_FIXTURES "/basic.json");
        std::ofstream(m_Root / "bin" / "plgtest.ini") << "[Settings]\nStateFile=plgmachine.json\n";
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::app) << "Library=plgtest\n";
        std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::app) << "vxcore=0x13\n";
        Start();
        ASSERT_TRUE(Operational()) << Console();
        ASSERT_EQ(Shell({"-s", "21/3", "admin_group", ADMINS, "-quiet"}), 0) << Console();
        std::string token;
        for (const auto& [field, value] :
             {std::pair<std::string, std::string>{"logging", "\"Enabled\""},
              {"smtpServer", "\"127.0.0.1\""},
              {"recipientEmailAddress", "\"" + RECIPIENT + "\""},
              {"username", "\"raidmail\""},
              {"password", "\"s3cret\""}}) {
            const std::string put =
                RestThrough(token, "PUT", "/logs/mail/" + field, "{\"value\":" + value + "}");
            ASSERT_EQ(put.substr(put.rfind('\n', put.size() - 2) + 1), "200\n") << field << "\n"
                                                                                << put;
        }
        // The terminal's settings are read at the GUI's first connect.
        ASSERT_TRUE(OpenedMainSession(GuiLoginAs(SERVICE_PORT, 0, "root", "root-secret")));
        for (const SETTINGS_ROW& row : SETTINGS_ROWS)
            ASSERT_EQ(Read(m_Root / (std::string(row.path) + ".whole"))
                          .rfind(Read(m_Root / row.path) + ";whole\t", 0),
                      0u)
                << row.path << " has its last whole form";
        Kill();
        ClearRun();
    }

    // The console, the trace and the system log of the run before go.
    void ClearRun() {
        fs::remove(m_Root / "service.out");
        for (fs::directory_iterator it(m_Root / "logs"), end; it != end; ++it)
            fs::remove_all(it->path());
    }

    // The account of the administrators' group in: the command line as the account itself, a
    // REST login and a GUI login by its password.
    void AdministratorGetsIn() {
        const passwd* account = ::getpwnam(ADMIN.c_str());
        ASSERT_NE(account, nullptr);
        int status = -1;
        const std::string listed =
            VxTest::Output({"/usr/bin/setpriv", "--reuid=" + std::to_string(account->pw_uid),
                            "--regid=" + std::to_string(account->pw_gid), "--init-groups",
                            (m_Root / "vxshell").string(), "-l"},
                           status);
        EXPECT_EQ(status, 0) << listed << "\n" << Console();
        EXPECT_EQ(RestLoginAs(SERVICE_PORT, 0, ADMIN, ADMIN_PASSWORD), 200) << Console();
        const std::string gui = GuiLoginAs(SERVICE_PORT, 0, ADMIN, ADMIN_PASSWORD);
        EXPECT_TRUE(OpenedMainSession(gui)) << gui << "\n" << Console();
    }

    // Whether every key that the last whole form (its text given) held and the file now lacks was
    // told by name, on the console and in the system log.
    bool LostKeysTold(const fs::path& file, const std::string& lastWhole) const {
        const std::string told = ConsoleLine("The settings file " + file.string() +
                                             " was changed since the service last read it whole");
        if (told.empty() || !SystemLogHolds(told))
            return false;
        TLX::INI_Files::CIniFile before;
        TLX::INI_Files::CIniFile now;
        before.ReadText(file.string(), lastWhole);
        now.ReadText(file.string(), Read(file));
        for (auto section = before.First(); section != before.End(); ++section) {
            std::string name;
            section.Name(name);
            for (auto key = section.First(); key != section.End(); ++key) {
                std::string keyName;
                key.Name(keyName);
                if (now[name][keyName].Count() == 0 &&
                    told.find("[" + name + "] " + keyName) == std::string::npos)
                    return false;
            }
        }
        return true;
    }

    // The settings the administrator made are in force.
    void SettingsInForce() {
        // The test plugin, and with it its adapter.
        EXPECT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Adapter") != "0"; })) << Console();
        std::string token;
        const std::string mail = RestThrough(token, "GET", "/logs/mail");
        EXPECT_NE(mail.find("\"recipientEmailAddress\":\"" + RECIPIENT + "\""), std::string::npos)
            << mail;
        EXPECT_NE(mail.find("\"username\":\"raidmail\""), std::string::npos) << mail;
        // The trace key of the core.
        const std::regex traced("vxcore, Version=[^\n]*, Trace flags=00000013");
        EXPECT_TRUE(Await([&] { return std::regex_search(Trace(), traced); }))
            << Trace().substr(0, 4000);
        AdministratorGetsIn();
    }

    std::optional<MachineAccounts> m_Admins;
};

class DamagedSettingsTest
    : public UsedSettingsTest,
      public ::testing::WithParamInterface<std::tuple<SETTINGS_ROW, RecordDamage, bool>> {
protected:
    const SETTINGS_ROW& File() const { return std::get<0>(GetParam()); }
    RecordDamage Damage() const { return std::get<1>(GetParam()); }
    bool WithDefault() const { return std::get<2>(GetParam()); }
};

TEST_P(DamagedSettingsTest, IsToldAndEverySettingAndWayInOfTheAdministratorsStays) {
    const fs::path file = m_Root / File().path;
    const fs::path shipped = file.string() + ".default";
    const std::string before = Read(file);
    const std::string lastWhole = Read(file.string() + ".whole");
    VxTest::Damage(file.string(), Damage(), WAY);
    if (WithDefault()) {
        // The installed default in each way too, another than the file's.
        const auto& all = VxTest::SETTINGS_DAMAGES;
        const auto at = std::find(std::begin(all), std::end(all), Damage()) - std::begin(all);
        VxTest::Damage(shipped.string(), all[(at + 3) % std::size(all)], WAY);
    }
    const bool regular = fs::is_regular_file(fs::symlink_status(file));
    const std::string damaged = regular ? Read(file) : std::string();
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    const bool toldDamaged =
        !ConsoleLine("The settings file " + file.string() + " could not be read whole").empty();
    if (Damage() == RecordDamage::CUT_AT_A_LINE_END && !toldDamaged) {
        // What is left reads whole, as an edit by hand would: each setting it took is told.
        EXPECT_TRUE(Await([&] { return LostKeysTold(file, lastWhole); })) << Console();
    } else {
        Told(file, Problem(Damage()));
        SettingsInForce();
    }
    // A change that would write the file is refused, naming it.
    if (!File().change.empty() && toldDamaged) {
        int status = 0;
        const std::string refused = ShellOutput(
            {"-s", File().change[0], File().change[1], File().change[2], "-quiet"}, &status);
        EXPECT_NE(status, 0) << refused;
        EXPECT_NE(refused.find("the settings file " + file.string() + " could not be read whole"),
                  std::string::npos)
            << refused;
        if (File().kind == Kind::CORE) {
            std::string token;
            const std::string put =
                RestThrough(token, "PUT", "/manager/pollInterval", R"({"value":5})");
            EXPECT_EQ(put.find("\n200\n"), std::string::npos) << put;
            EXPECT_NE(put.find("the settings file " + file.string()), std::string::npos) << put;
        }
    }
    // Kept aside where the service could read it, and nothing of the run is written into it.
    EXPECT_EQ(fs::is_directory(fs::symlink_status(file)), Damage() == RecordDamage::FOLDER);
    if (regular && toldDamaged) {
        EXPECT_EQ(Read(file), damaged);
        if (Damage() != RecordDamage::EMPTIED && Damage() != RecordDamage::UNREADABLE) {
            EXPECT_EQ(Read(file.string() + ".damaged"), damaged);
        }
    }
    if (regular && Damage() != RecordDamage::UNREADABLE) {
        EXPECT_NE(before, damaged);
    }
    Kill();
}

// Each file in each way, alone and, where the install lays one, with its installed default.
std::vector<std::tuple<SETTINGS_ROW, RecordDamage, bool>> SettingsCases() {
    std::vector<std::tuple<SETTINGS_ROW, RecordDamage, bool>> cases;
    for (const SETTINGS_ROW& row : SETTINGS_ROWS)
        for (const RecordDamage damage : VxTest::SETTINGS_DAMAGES)
            for (const bool withDefault : {false, true})
                if (!withDefault || row.kind != Kind::PLUGIN)
                    cases.emplace_back(row, damage, withDefault);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsTest, ::testing::ValuesIn(SettingsCases()),
                         [](const auto& tested) {
                             return std::string(std::get<0>(tested.param).name) + "_" +
                                    VxTest::TestName(std::get<1>(tested.param)) +
                                    (std::get<2>(tested.param) ? "_WithItsDefault" : "");
                         });

// Two settings files damaged at once, each in the same way: each is told, every setting the
// administrator made in either is in force, and root and the administrators' group get in.
class DamagedSettingsPairTest
    : public UsedSettingsTest,
      public ::testing::WithParamInterface<std::tuple<std::pair<int, int>, RecordDamage>> {};

TEST_P(DamagedSettingsPairTest, IsToldForEachAndEverySettingAndWayInStays) {
    const auto [first, second] = std::get<0>(GetParam());
    const RecordDamage damage = std::get<1>(GetParam());
    std::vector<fs::path> files;
    for (const int row : {first, second}) {
        files.push_back(m_Root / SETTINGS_ROWS[row].path);
        VxTest::Damage(files.back().string(), damage, WAY);
    }
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    for (const fs::path& file : files)
        Told(file, Problem(damage));
    SettingsInForce();
    Kill();
}

std::vector<std::pair<int, int>> SettingsPairs() {
    std::vector<std::pair<int, int>> pairs;
    for (int first = 0; first < static_cast<int>(std::size(SETTINGS_ROWS)); ++first)
        for (int second = first + 1; second < static_cast<int>(std::size(SETTINGS_ROWS)); ++second)
            pairs.emplace_back(first, second);
    return pairs;
}

// The name of a pair's row: both files and the damage.
std::string PairName(const ::testing::TestParamInfo<DamagedSettingsPairTest::ParamType>& tested) {
    const std::pair<int, int> pair = std::get<0>(tested.param);
    return std::string(SETTINGS_ROWS[pair.first].name) + "_" + SETTINGS_ROWS[pair.second].name +
           "_" + VxTest::TestName(std::get<1>(tested.param));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsPairTest,
                         ::testing::Combine(::testing::ValuesIn(SettingsPairs()),
                                            ::testing::Values(RecordDamage::MIDDLE_THIRD_GARBLED,
                                                              RecordDamage::REMOVED)),
                         PairName);

// The pass phrase file of the stored TLS key damaged between a stop and a start: told on the
// console, in the system log and as an event naming it; it is never replaced and nothing is stored
// into the settings, so that once it is mended the stored key serves HTTPS again. (A file of one
// line without its end has no line end to be cut at.)
class DamagedPassPhraseTest : public InstalledSettingsTest,
                              public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedPassPhraseTest, IsToldAndTheStoredKeyServesOnceItIsMended) {
    const fs::path pass = m_Root / "bin" / "vxloader.pass";
    const fs::path settings = m_Root / "bin" / "vxloader.ini";
    Start();
    ASSERT_TRUE(Operational()) << Console();
    Kill();
    const std::string phrase = Read(pass);
    const std::string stored = Read(settings);
    ASSERT_FALSE(phrase.empty());
    VxTest::Damage(pass.string(), GetParam(), WAY);
    const bool regular = fs::is_regular_file(fs::symlink_status(pass));
    const std::string damaged = regular ? Read(pass) : std::string();
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    ASSERT_TRUE(Await([&] { return !ConsoleLine("The TLS set-up failed: ").empty(); }))
        << Console();
    const std::string told = ConsoleLine("The TLS set-up failed: ");
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); })) << told;
    const std::string count =
        "SELECT COUNT(*) FROM Event WHERE EVENT_ID = " + std::to_string(EVT_RECORD_DAMAGED) +
        " AND MESSAGE LIKE '%" + pass.string() + "%'";
    EXPECT_TRUE(Await([&] { return Row(count) == "1"; })) << Row(count) << "\n" << Console();
    EXPECT_EQ(Read(settings), stored);
    if (GetParam() == RecordDamage::REMOVED) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(pass)));
    } else if (regular) {
        EXPECT_EQ(Read(pass), damaged);
    }
    Kill();
    // Mended: the stored key and certificate serve, trusted as the certificate the settings hold.
    fs::remove_all(pass);
    std::ofstream(pass.string()) << phrase;
    fs::permissions(pass, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    EXPECT_TRUE(ConsoleLine("The TLS set-up failed").empty()) << Console();
    m_bAnyCertificate = false;
    const std::string answer = Https("/api/v1/auth", {});
    EXPECT_EQ(answer.find("\n000\n"), std::string::npos) << answer;
    EXPECT_EQ(Read(settings), stored);
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedPassPhraseTest,
                         ::testing::Values(RecordDamage::REMOVED, RecordDamage::EMPTIED,
                                           RecordDamage::CUT, RecordDamage::MIDDLE_THIRD_GARBLED,
                                           RecordDamage::LAST_THIRD_GARBLED,
                                           RecordDamage::UNREADABLE, RecordDamage::FOLDER),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// The list of objects of the last run, which a start compares the present ones with, damaged
// between a stop and a start: told on the console, in the system log and as an event naming it,
// and no object is told come or gone for it.
class DamagedLocalSnapshotTest : public InstalledSettingsTest,
                                 public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedLocalSnapshotTest, IsToldAndNoObjectIsToldComeOrGone) {
    std::ofstream(m_Root / "bin" / "plgtest.json") << Read(PLGTEST_FIXTURES "/basic.json");
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::app) << "Library=plgtest\n";
    const fs::path local = m_Root / "storage" / "localSnapshot.xml";
    Start();
    ASSERT_TRUE(Operational()) << Console();
    ASSERT_TRUE(Await([&] { return Read(local).find("</") != std::string::npos; }));
    Kill();
    VxTest::Damage(local.string(), GetParam(), WAY);
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    const std::string told = "The record " + local.string() + " could not be read whole: ";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(ConsoleLine(told)); })) << Console();
    const std::string count =
        "SELECT COUNT(*) FROM Event WHERE EVENT_ID = " + std::to_string(EVT_RECORD_DAMAGED) +
        " AND MESSAGE LIKE '%" + local.string() + "%'";
    EXPECT_TRUE(Await([&] { return Row(count) == "1"; })) << Console();
    // Missing or new after the reboot: nothing of the kind happened.
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Event WHERE EVENT_ID IN (10477, 10479)"), "0");
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedLocalSnapshotTest,
                         ::testing::ValuesIn(VxTest::SETTINGS_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// The room beside the event log as a stop on a full disk leaves it (the events the log could not
// take, the count of those it had no space for, and the byte that ends what it keeps), damaged
// between a stop and a start: told on the console, in the system log and as an event naming it;
// each event of it that still reads whole goes into the log, the count is told where it reads
// whole, a room that reads is kept aside and cleared, one that cannot be read is left as it is
// with what it keeps; root gets in. Removed is the room's own state after a stop that kept nothing
// in it: nothing is told.
class DamagedEventRoomTest : public InstalledSettingsTest,
                             public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedEventRoomTest, IsToldAndEachEventOfItThatReadsWholeGoesIntoTheLog) {
    constexpr int LOCATE = 11098;
    std::ofstream(m_Root / "bin" / "plgtest.json") << Read(PLGTEST_FIXTURES "/basic.json");
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::app) << "Library=plgtest\n";
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    const fs::path room = log.string() + ".room";
    Start();
    ASSERT_TRUE(Operational()) << Console();
    for (int disk = 10; disk < 16; ++disk) {
        const std::size_t before = LoggedLines(Read(log), LOCATE).size();
        ASSERT_EQ(Shell({"-e", "64/" + std::to_string(disk), "locate", "-quiet"}), 0) << disk;
        ASSERT_TRUE(Await([&] { return LoggedLines(Read(log), LOCATE).size() > before; }));
    }
    Kill();
    // The locates stand in the room alone, the log lacking them, with three more counted.
    std::string text = Read(log);
    const std::vector<std::string> locates = LoggedLines(text, LOCATE);
    ASSERT_EQ(locates.size(), 6u) << text;
    std::string kept;
    for (const std::string& line : locates) {
        text.erase(text.find(line + "\n"), line.size() + 1);
        kept += line + "\n";
    }
    const std::string unkept = "<Unkept Count=\"3\" First=\"900001\" Last=\"900003\"/>";
    kept += unkept + "\n";
    std::ofstream(log.string(), std::ios::binary | std::ios::trunc) << text;
    fs::remove(room);
    std::ofstream(room.string(), std::ios::binary) << kept << '\0';
    VxTest::Damage(room.string(), GetParam(), WAY);
    const bool regular = fs::is_regular_file(fs::symlink_status(room));
    const std::string damaged = regular ? Read(room) : std::string();
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    const std::string told = "The record " + room.string() + " could not be read whole: ";
    if (GetParam() == RecordDamage::REMOVED) {
        EXPECT_EQ(Console().find(room.string()), std::string::npos) << Console();
        Kill();
        return;
    }
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    const std::string line = ConsoleLine(told);
    const std::string problem =
        GetParam() == RecordDamage::EMPTIED ? "it is empty"
        : GetParam() == RecordDamage::CUT   ? "it is cut short (its last line lacks its line end)"
        : GetParam() == RecordDamage::CUT_AT_A_LINE_END
            ? "it is cut short (it lacks the byte that ends what it keeps)"
        : GetParam() == RecordDamage::UNREADABLE ? "it cannot be read (Permission denied)"
        : GetParam() == RecordDamage::FOLDER     ? "it is a folder"
                                                 : "it is garbled (line";
    EXPECT_NE(line.find(told + problem), std::string::npos) << line;
    EXPECT_TRUE(Await([&] { return SystemLogHolds(line); })) << line;
    const std::string count =
        "SELECT COUNT(*) FROM Event WHERE EVENT_ID = " + std::to_string(EVT_RECORD_DAMAGED) +
        " AND MESSAGE LIKE '%" + room.string() + "%'";
    EXPECT_TRUE(Await([&] { return Row(count) != "0"; })) << Console();
    EXPECT_EQ(Row(count), "1") << Console();
    if (GetParam() == RecordDamage::UNREADABLE || GetParam() == RecordDamage::FOLDER) {
        // Left as it is, with what it keeps, for its owner.
        for (const std::string& locate : locates)
            EXPECT_EQ(Read(log).find(locate), std::string::npos) << locate;
        EXPECT_EQ(fs::is_directory(fs::symlink_status(room)), GetParam() == RecordDamage::FOLDER);
        if (regular) {
            EXPECT_EQ(Read(room), damaged);
        }
        Kill();
        return;
    }
    // The lines that stand whole in what the damage left, up to the byte that ends them.
    std::vector<std::string> whole;
    const std::size_t end =
        damaged.empty() || damaged[0] == '\0' ? 0 : damaged.find(std::string("\n\0", 2));
    std::istringstream lines(
        damaged.substr(0, end == 0 || end == std::string::npos ? end : end + 1));
    for (std::string held; std::getline(lines, held);)
        if (std::find(locates.begin(), locates.end(), held) != locates.end() || held == unkept)
            whole.push_back(held);
    if (GetParam() != RecordDamage::EMPTIED) {
        ASSERT_FALSE(whole.empty()) << "a damage that leaves some of it whole";
    }
    for (const std::string& locate : locates) {
        if (std::find(whole.begin(), whole.end(), locate) != whole.end()) {
            EXPECT_TRUE(Await([&] { return Read(log).find(locate) != std::string::npos; }))
                << locate << "\n"
                << Console();
        }
    }
    for (const std::string& locate : locates) {
        if (std::find(whole.begin(), whole.end(), locate) == whole.end()) {
            EXPECT_EQ(Read(log).find(locate), std::string::npos) << locate;
        }
    }
    if (std::find(whole.begin(), whole.end(), unkept) != whole.end()) {
        EXPECT_FALSE(ConsoleLine("The last run showed 3 events (ids 900001 to 900003)").empty())
            << Console();
    }
    // Kept aside, and cleared once the log holds what it kept.
    EXPECT_EQ(Read(room.string() + ".damaged"), damaged);
    EXPECT_TRUE(Await([&] {
        const std::string now = Read(room);
        return !now.empty() && now[0] == '\0';
    })) << Console();
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedEventRoomTest,
                         ::testing::ValuesIn(VxTest::SETTINGS_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// A settings file that cannot be written while the service runs (made immutable): a change into
// it is refused naming the file and told on the console, in the system log and as an event; once it
// can be written again the next change is kept and told written again.
TEST_F(InstalledSettingsTest, AChangeIntoASettingsFileThatCannotBeWrittenIsRefusedAndTold) {
    const fs::path file = m_Root / "bin" / "vxcore.ini";
    Start();
    ASSERT_TRUE(Operational()) << Console();
    int status = -1;
    const std::string made =
        VxTest::OutputWithErrors({"/usr/bin/chattr", "+i", file.string()}, status);
    if (status != 0)
        GTEST_SKIP() << "no immutable files here: " << made;
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> mutableAgain(
        &file, [](const fs::path* immutable) {
            int ignored = -1;
            VxTest::OutputWithErrors({"/usr/bin/chattr", "-i", immutable->string()}, ignored);
        });
    const std::string before = Read(file);
    const std::string refused =
        ShellOutput({"-s", "21/0", "poll_interval", "5", "-quiet"}, &status);
    EXPECT_NE(status, 0) << refused;
    EXPECT_NE(refused.find("the settings file " + file.string() + " cannot be written: "),
              std::string::npos)
        << refused;
    const std::string told = "The settings file " + file.string() + " cannot be written: ";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(ConsoleLine(told)); })) << Console();
    EXPECT_TRUE(Await([&] {
        return Row("SELECT COUNT(*) FROM Event WHERE EVENT_ID = 11120 AND MESSAGE LIKE '%" +
                   file.string() + "%'") != "0";
    })) << Console();
    EXPECT_EQ(Read(file), before);
    VxTest::OutputWithErrors({"/usr/bin/chattr", "-i", file.string()}, status);
    EXPECT_EQ(Shell({"-s", "21/0", "poll_interval", "5", "-quiet"}), 0) << Console();
    EXPECT_TRUE(Await([&] { return !ConsoleLine(file.string() + " is written again").empty(); }))
        << Console();
    EXPECT_EQ(Setting("vxcore.ini", "Config", "PollInterval"), "5");
    Kill();
}

// The object database damaged between a stop and a start: the start makes a file it may remove
// anew without a word (it holds nothing of its own), and tells a folder or a file it may not read
// in its place by name, leaving it as it is; root gets in either way.
class DamagedDatabaseTest : public InstalledSettingsTest,
                            public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedDatabaseTest, IsMadeAnewOrToldByNameAndRootGetsIn) {
    Start();
    ASSERT_TRUE(Operational()) << Console();
    Kill();
    const fs::path database = m_Root / "vxstore.db";
    VxTest::Damage(database.string(), GetParam(), WAY);
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    const bool kept = GetParam() == RecordDamage::UNREADABLE || GetParam() == RecordDamage::FOLDER;
    const std::string told = "The record " + database.string() + " could not be read whole: ";
    if (kept) {
        EXPECT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
        EXPECT_NE(ConsoleLine(told).find(GetParam() == RecordDamage::FOLDER
                                             ? "a folder"
                                             : "it cannot be read (Permission denied)"),
                  std::string::npos)
            << Console();
        EXPECT_TRUE(Await([&] { return SystemLogHolds(ConsoleLine(told)); })) << Console();
        EXPECT_EQ(fs::is_directory(fs::symlink_status(database)),
                  GetParam() == RecordDamage::FOLDER);
    } else {
        EXPECT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM sqlite_master") != "0"; }));
        EXPECT_EQ(Console().find(database.string()), std::string::npos) << Console();
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedDatabaseTest, ::testing::ValuesIn(VxTest::RECORD_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// The dispatcher's settings damaged with their installed default and their last whole form
// damaged or gone too: nothing whole gives the modules to load, and the service ends at once,
// naming the three files and what is wrong with each, rather than listening for nobody or without
// the modules that serve.
TEST_F(InstalledSettingsTest, WithNothingWholeLeftADamagedDispatcherSettingsEndsTheStart) {
    const fs::path file = m_Root / "bin" / "vxloader.ini";
    const fs::path shipped = file.string() + ".default";
    const fs::path lastWhole = file.string() + ".whole";
    Start();
    ASSERT_TRUE(Operational()) << Console();
    Kill();
    const std::string kept = Read(file);
    const std::string keptWhole = Read(lastWhole);
    ASSERT_EQ(keptWhole.rfind(kept + ";whole\t", 0), 0u);
    const struct {
        const char* name;
        RecordDamage file, shipped;
        std::optional<RecordDamage> lastWhole; // none: there was none
        const char* told;
    } cases[] = {
        {"emptied, the default removed", RecordDamage::EMPTIED, RecordDamage::REMOVED, std::nullopt,
         "it is empty, its last whole form"},
        {"a folder, the default and the last whole form garbled", RecordDamage::FOLDER,
         RecordDamage::GARBLED, RecordDamage::GARBLED, "it is a folder, its last whole form"},
        {"cut at a line end, the default's middle third garbled, the last whole form removed",
         RecordDamage::CUT_AT_A_LINE_END, RecordDamage::MIDDLE_THIRD_GARBLED, RecordDamage::REMOVED,
         "it lacks the section ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& path : {file, shipped, lastWhole})
            fs::remove_all(path);
        std::ofstream(file.string()) << kept;
        std::ofstream(shipped.string()) << kept;
        std::ofstream(lastWhole.string()) << keptWhole;
        VxTest::Damage(file.string(), c.file);
        VxTest::Damage(shipped.string(), c.shipped);
        if (c.lastWhole)
            VxTest::Damage(lastWhole.string(), *c.lastWhole);
        else
            fs::remove(lastWhole);
        fs::remove(m_Root / "service.out");
        Start();
        EXPECT_EQ(WaitForExit(60s), 1) << Console();
        const std::string line = ConsoleLine("The service cannot start: ");
        EXPECT_TRUE(line.find(file.string() + " ") != std::string::npos ||
                    line.find(file.string() + ",") != std::string::npos)
            << Console();
        EXPECT_NE(line.find(c.told), std::string::npos) << Console();
        EXPECT_NE(line.find(shipped.string()), std::string::npos) << Console();
        EXPECT_NE(line.find(lastWhole.string()), std::string::npos) << Console();
        EXPECT_TRUE(SystemLogHolds(line)) << line;
        EXPECT_EQ(Console().find("listening on port"), std::string::npos) << Console();
    }
}

// A token key of the key file damaged by hand, the rest of the file whole: the start tells the
// file and the key by name (never its value); neither a token signed with the damaged text nor one
// signed with the key the clients hold is let in, while the other key's tokens are. A blank inside
// a whole key is told and the key lets its tokens in.
class DamagedTokenKeyTest : public InstalledSettingsTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    // A token that the text signs for the unattended client, for five minutes.
    std::string SignedWith(const std::string& key) const {
        int status = -1;
        std::string jwt = VxTest::Output(
            {"/usr/bin/python3", "-c",
             "import jwt, sys, time; print(jwt.encode({'iss': 'PLMO_CLIENT_UNATT', 'exp': "
             "int(time.time()) + 300}, sys.argv[1], algorithm='HS256'))",
             key},
            status);
        jwt.erase(jwt.find_last_not_of('\n') + 1);
        return jwt;
    }

    int LoginStatus(const std::string& jwt) const { return StatusOf(TokenLogin(jwt)); }

    static int StatusOf(const std::string& answer) {
        return std::atoi(answer.c_str() + answer.rfind('\n', answer.size() - 2) + 1);
    }
};

TEST_P(DamagedTokenKeyTest, IsToldAndNeverLetIn) {
    // The first start makes the keys; the administrator then edits the file.
    Start();
    ASSERT_TRUE(Operational()) << Console();
    const std::string admin = Setting("vxweb.ini", "JWT", "AdminKey");
    const std::string user = Setting("vxweb.ini", "JWT", "UserKey");
    ASSERT_EQ(admin.size(), 64u);
    Kill();
    const std::string damage = GetParam();
    const std::string half = admin.substr(0, 32);
    const std::string written = damage == "comment sign"   ? half + "#<" + admin.substr(34)
                                : damage == "cut"          ? half
                                : damage == "no hex digit" ? half + "zz" + admin.substr(34)
                                                           : half + " " + admin.substr(32);
    const fs::path file = m_Root / "bin" / "vxweb.ini";
    std::string text = Read(file);
    ASSERT_NE(text.find(admin), std::string::npos) << text;
    text.replace(text.find(admin), admin.size(), written);
    std::ofstream(file.string(), std::ios::binary | std::ios::trunc) << text;
    fs::remove(m_Root / "service.out");
    Start();
    ASSERT_TRUE(Operational()) << Console();
    const bool blank = damage == "blank";
    const std::string told = blank ? "the blanks inside the value of AdminKey"
                                   : "its AdminKey is no key the module makes";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_NE(ConsoleLine(told).find(file.string()), std::string::npos) << Console();
    EXPECT_EQ(Console().find(written), std::string::npos) << "the key's value is told";
    if (blank) {
        EXPECT_EQ(LoginStatus(SignedWith(admin)), 200) << Console();
    } else {
        EXPECT_EQ(LoginStatus(SignedWith(written)), 401) << Console();
        EXPECT_EQ(LoginStatus(SignedWith(admin)), 401) << Console();
        EXPECT_TRUE(Await([&] { return SystemLogHolds(ConsoleLine(told)); }));
    }
    EXPECT_EQ(StatusOf(TokenLogin(SignedWith(user), "PLMO_CLIENT_UNATT")), 200) << Console();
    EXPECT_EQ(Read(file), text);
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Keys, DamagedTokenKeyTest,
                         ::testing::Values("comment sign", "cut", "no hex digit", "blank"),
                         [](const auto& tested) {
                             std::string name = tested.param;
                             for (char& c : name)
                                 c = c == ' ' ? '_' : c;
                             return name;
                         });

} // namespace
