// The settings files that the installed service reads at its start (the dispatcher's, the trace's,
// the core's and the terminal's) as an administrator meets them between a stop and a start:
// removed, emptied, cut in half, garbled, unreadable by the service's account, a folder in its
// place. The start tells each by name on the console, in the system log and as an event, keeps a
// damaged file aside and writes nothing into it, and root's command line, REST login and GUI login
// work, with the installed default that the install lays beside each file; with neither the file
// nor its installed default, the service ends naming the file. A token key damaged by hand in an
// otherwise whole key file is told and lets no token in.
#include "RecordDamage.h"
#include "ServiceFixture.h"
#include "ServiceLogins.h"

#include "TlxIniFile.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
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

// The settings files of the install that the service reads at its start (the terminal's at the
// GUI's first connect, which loads the terminal, and which the test makes before it looks).
struct SETTINGS_ROW {
    const char* name;
    const char* path; // in the tree
    // A change on the command line that would write the file (object, property, value), or none.
    std::vector<std::string> change;
};

void PrintTo(const SETTINGS_ROW& row, std::ostream* out) {
    *out << row.name;
}

const SETTINGS_ROW SETTINGS_ROWS[] = {
    {"DispatcherSettings", "bin/vxloader.ini", {"21/3", "admin_group", "nobody"}},
    {"TraceSettings", "DBG/trace.ini", {}},
    {"CoreSettings", "bin/vxcore.ini", {"21/0", "poll_interval", "5"}},
    {"TerminalSettings", "bin/vqterm.ini", {}},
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
        std::ofstream((m_Root / "passdb").string()) << "root:root-secret:vxservice\n";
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
        EXPECT_NE(line.find(file.string() + ".default"), std::string::npos) << line;
        EXPECT_TRUE(Await([&] { return SystemLogHolds(line); })) << line;
        const std::string count =
            "SELECT COUNT(*) FROM Event WHERE EVENT_ID = " + std::to_string(EVT_RECORD_DAMAGED) +
            " AND MESSAGE LIKE '%" + file.string() + "%'";
        EXPECT_TRUE(Await([&] { return Row(count) != "0"; })) << Console();
        EXPECT_EQ(Row(count), "1") << Console();
    }
};

class DamagedSettingsTest
    : public InstalledSettingsTest,
      public ::testing::WithParamInterface<std::tuple<SETTINGS_ROW, RecordDamage>> {
protected:
    const SETTINGS_ROW& File() const { return std::get<0>(GetParam()); }
    RecordDamage Damage() const { return std::get<1>(GetParam()); }

    std::string Problem() const {
        switch (Damage()) {
        case RecordDamage::CUT:
            return "it is cut short (its last line lacks its line end)";
        case RecordDamage::GARBLED:
            return "it is garbled (line ";
        default:
            return VxTest::KeptRecordProblem(Damage(), WAY);
        }
    }
};

TEST_P(DamagedSettingsTest, IsToldByNameAndRootGetsInWithTheInstalledDefault) {
    const fs::path file = m_Root / File().path;
    ASSERT_EQ(Read(file.string() + ".default"), Read(file)) << "the installed default";
    if (Damage() == RecordDamage::CUT) {
        // A cut at a line end leaves a shorter file that reads whole.
        const std::string text = Read(file);
        ASSERT_NE(text[text.size() / 2 - 1], '\n') << file;
    }
    VxTest::Damage(file.string(), Damage(), WAY);
    const bool regular = fs::is_regular_file(fs::symlink_status(file));
    const std::string damaged = regular ? Read(file) : std::string();
    Start();
    ASSERT_TRUE(Operational()) << Console();
    RootGetsIn();
    Told(file, Problem());
    // A change that would write the file is refused.
    if (!File().change.empty()) {
        int status = 0;
        const std::string refused = ShellOutput(
            {"-s", File().change[0], File().change[1], File().change[2], "-quiet"}, &status);
        EXPECT_NE(status, 0) << refused;
    }
    // Kept aside where the service could read it, and nothing of the run is written into it.
    EXPECT_EQ(fs::is_directory(fs::symlink_status(file)), Damage() == RecordDamage::FOLDER);
    if (regular) {
        EXPECT_EQ(Read(file), damaged);
    }
    if (Damage() == RecordDamage::EMPTIED || Damage() == RecordDamage::CUT ||
        Damage() == RecordDamage::GARBLED) {
        EXPECT_EQ(Read(file.string() + ".damaged"), damaged);
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsTest,
                         ::testing::Combine(::testing::ValuesIn(SETTINGS_ROWS),
                                            ::testing::ValuesIn(VxTest::RECORD_DAMAGES)),
                         [](const auto& tested) {
                             return std::string(std::get<0>(tested.param).name) + "_" +
                                    VxTest::TestName(std::get<1>(tested.param));
                         });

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

// The dispatcher's settings damaged with their installed default damaged or gone too: nothing gives
// the modules to load, and the service ends at once, naming the file and what is wrong with it,
// rather than listening for nobody.
TEST_F(InstalledSettingsTest, WithoutItsInstalledDefaultADamagedDispatcherSettingsEndsTheStart) {
    const fs::path file = m_Root / "bin" / "vxloader.ini";
    const fs::path shipped = file.string() + ".default";
    const struct {
        const char* name;
        RecordDamage file, shipped;
        const char* told;
    } cases[] = {
        {"emptied, the default removed", RecordDamage::EMPTIED, RecordDamage::REMOVED,
         "it is empty, and its installed default"},
        {"a folder, the default garbled", RecordDamage::FOLDER, RecordDamage::GARBLED,
         "it is a folder, and its installed default"},
    };
    const std::string kept = Read(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        fs::remove_all(shipped);
        std::ofstream(file.string()) << kept;
        std::ofstream(shipped.string()) << kept;
        VxTest::Damage(file.string(), c.file);
        VxTest::Damage(shipped.string(), c.shipped);
        fs::remove(m_Root / "service.out");
        Start();
        EXPECT_EQ(WaitForExit(60s), 1) << Console();
        const std::string line = ConsoleLine("The service cannot start: ");
        EXPECT_NE(line.find(file.string()), std::string::npos) << Console();
        EXPECT_NE(line.find(c.told), std::string::npos) << Console();
        EXPECT_NE(line.find(shipped.string()), std::string::npos) << Console();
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
