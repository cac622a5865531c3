// Settings files as a start reads them: a file damaged in each of the six ways an administrator
// meets it, with and without its installed default beside it, gives what it holds before the
// damage and the installed default for the rest, and says what is wrong with it.
#include "RecordDamage.h"
#include "TempFolder.h"

#include "TestModule.h"

#include "TlxIniFile.h"
#include "TlxSettingsFile.h"

#include "TlxFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CSettingsReading;
using VxTest::RecordDamage;
namespace fs = std::filesystem;

namespace {

// A file whose half falls in the middle of the key "Late": what comes before it holds values of the
// file's own, what comes after it only the default's.
const std::string FILE_TEXT = "; settings written by hand\n"
                              "[Main]\n"
                              "Early=mine\n"
                              "Modules=a,b\n"
                              "Late=a-value-of-a-key-that-the-half-of-the-file-falls-into\n"
                              "[Tail]\n"
                              "Last=mine\n";
const std::string DEFAULT_TEXT = "[Main]\n"
                                 "Early=shipped\n"
                                 "Modules=a,b,c\n"
                                 "Late=shipped\n"
                                 "Library=one\n"
                                 "Library=two\n"
                                 "[Tail]\n"
                                 "Last=shipped\n"
                                 "[Shipped]\n"
                                 "Only=shipped\n";

// The key's values joined by ",", or "(none)".
std::string Value(CIniFile& ini, const std::string& section, const std::string& key) {
    TLX::INI_Files::CIniKey found = ini[section][key];
    if (found.Count() == 0)
        return "(none)";
    TLX::INI_Files::CIniList values;
    found.GetValue(values);
    std::string joined;
    for (std::uint64_t i = 0; i < values.Count(); ++i) {
        std::string value;
        values[i].GetValue(value);
        joined += (i == 0 ? "" : ",") + value;
    }
    return joined;
}

class SettingsFileRead : public TlxTests::WithThreadCB {
protected:
    // As the service reads them.
    SettingsFileRead() { TLX::INI_Files::KeepLastWholeFormsRead(true); }

    std::string File() const { return (m_Folder.Path() / "settings.ini").string(); }

    CSettingsReading Read(CIniFile& ini) const { return TLX::INI_Files::ReadSettings(File(), ini); }

    VxTest::TempFolder m_Folder{"vxbase-settings"};
};

class SettingsFile : public SettingsFileRead, public ::testing::WithParamInterface<RecordDamage> {};

// The damage the file is told with, as a kept record says it, and whether the lines before it are
// still taken.
struct TOLD {
    std::string problem;
    bool partRead;
};

TOLD Told(RecordDamage damage) {
    switch (damage) {
    case RecordDamage::CUT:
        return {"it is cut short (its last line lacks its line end)", true};
    case RecordDamage::GARBLED:
        return {"it is garbled (line 5 holds bytes of no text)", true};
    case RecordDamage::UNREADABLE:
        return {std::string("it cannot be read (") + std::strerror(ELOOP) + ")", false};
    default:
        return {VxTest::KeptRecordProblem(damage), false};
    }
}

TEST_P(SettingsFile,
       DamagedBesideItsDefaultGivesWhatItHoldsBeforeTheDamageAndTheDefaultForTheRest) {
    m_Folder.Write("settings.ini", FILE_TEXT);
    m_Folder.Write("settings.ini.default", DEFAULT_TEXT);
    ASSERT_EQ(FILE_TEXT.size() / 2 > FILE_TEXT.find("Late="), true);
    ASSERT_EQ(FILE_TEXT.size() / 2 < FILE_TEXT.find("[Tail]"), true);
    VxTest::Damage(File(), GetParam());
    CIniFile ini;
    const CSettingsReading read = Read(ini);
    const TOLD told = Told(GetParam());
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem, told.problem);
    EXPECT_TRUE(read.defaultTaken);
    EXPECT_EQ(read.defaultProblem, "");
    EXPECT_EQ(read.partRead, told.partRead);
    EXPECT_EQ(read.regularFile, GetParam() == RecordDamage::EMPTIED ||
                                    GetParam() == RecordDamage::CUT ||
                                    GetParam() == RecordDamage::GARBLED);
    EXPECT_EQ(TLX::INI_Files::SettingsDamage(File()), told.problem);
    // The keys before the damage are the file's own; the line the damage falls into and all
    // after it come from the default, and so does what the file never held.
    EXPECT_EQ(Value(ini, "Main", "Early"), told.partRead ? "mine" : "shipped");
    EXPECT_EQ(Value(ini, "Main", "Modules"), told.partRead ? "a,b" : "a,b,c");
    EXPECT_EQ(Value(ini, "Main", "Late"), "shipped");
    EXPECT_EQ(Value(ini, "Tail", "Last"), "shipped");
    EXPECT_EQ(Value(ini, "Shipped", "Only"), "shipped");
    // A key that stands more than once comes over with each of its lines.
    unsigned libraries = 0;
    for (auto key = ini["Main"].First(); key != ini["Main"].End(); ++key) {
        std::string name;
        key.Name(name);
        libraries += name == "Library" ? 1 : 0;
    }
    EXPECT_EQ(libraries, 2u);
    // Nothing of the garbled bytes reaches the reader's problems: the line is not read.
    EXPECT_TRUE(ini.Problems().empty()) << ini.Problems().front();
}

TEST_P(SettingsFile, DamagedWithoutItsDefaultIsToldAndWhatItHoldsBeforeTheDamageIsTaken) {
    m_Folder.Write("settings.ini", FILE_TEXT);
    VxTest::Damage(File(), GetParam());
    CIniFile ini;
    const CSettingsReading read = Read(ini);
    if (GetParam() == RecordDamage::REMOVED) {
        // A tree that the install did not lay out: the built-in defaults, nothing to tell.
        EXPECT_EQ(read.state, CSettingsReading::ABSENT);
        EXPECT_EQ(ini.Count(), 0u);
        return;
    }
    if (GetParam() == RecordDamage::CUT) {
        // Nothing tells the cut from a file written without its last line end.
        EXPECT_EQ(read.state, CSettingsReading::WHOLE);
        EXPECT_EQ(Value(ini, "Main", "Early"), "mine");
        const std::size_t late = FILE_TEXT.find("Late=") + 5;
        EXPECT_EQ(Value(ini, "Main", "Late"), FILE_TEXT.substr(late, FILE_TEXT.size() / 2 - late));
        return;
    }
    const TOLD told = Told(GetParam());
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem, told.problem);
    EXPECT_FALSE(read.defaultTaken);
    EXPECT_EQ(read.defaultProblem, "it is not there");
    EXPECT_EQ(read.partRead, told.partRead);
    // What the damage took is missing: the built-in defaults of the reader hold for it.
    EXPECT_EQ(Value(ini, "Main", "Early"), told.partRead ? "mine" : "(none)");
    EXPECT_EQ(Value(ini, "Main", "Late"), "(none)");
    EXPECT_EQ(Value(ini, "Shipped", "Only"), "(none)");
    EXPECT_TRUE(ini.Problems().empty()) << ini.Problems().front();
}

INSTANTIATE_TEST_SUITE_P(Damages, SettingsFile, ::testing::ValuesIn(VxTest::RECORD_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

TEST_F(SettingsFileRead, AWholeFileIsTakenAsItStandsWhateverItsDefaultHolds) {
    // A comment may hold bytes of another code page; only its settings have to be text.
    m_Folder.Write("settings.ini", "; caf\xe9\n[Main]\nEarly=mine\n");
    m_Folder.Write("settings.ini.default", DEFAULT_TEXT);
    CIniFile ini;
    const CSettingsReading read = Read(ini);
    EXPECT_EQ(read.state, CSettingsReading::WHOLE);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(Value(ini, "Main", "Early"), "mine");
    EXPECT_EQ(Value(ini, "Main", "Late"), "(none)");
    EXPECT_EQ(Value(ini, "Shipped", "Only"), "(none)");
    EXPECT_EQ(TLX::INI_Files::SettingsDamage(File()), "");
}

// A byte of no text in a line its writer ended (a group name of another code page) is the
// reader's to take or refuse; only a damage that runs on to the end of the file is garbling.
TEST_F(SettingsFileRead, BytesOfNoTextInALineWithItsEndAreTheReadersToJudge) {
    m_Folder.Write("settings.ini", "[Main]\nEarly=mine\nGroup=gr\xffup\nLate=mine\n");
    m_Folder.Write("settings.ini.default", DEFAULT_TEXT);
    CIniFile ini;
    const CSettingsReading read = Read(ini);
    EXPECT_EQ(read.state, CSettingsReading::WHOLE);
    EXPECT_EQ(Value(ini, "Main", "Group"), "gr\xffup");
    EXPECT_EQ(Value(ini, "Main", "Late"), "mine");
    m_Folder.Write("settings.ini", "[Main]\nEarly=mine\nLate=mi\xff\xfe");
    EXPECT_EQ(Read(ini).problem, "it is garbled (line 3 holds bytes of no text)");
    EXPECT_EQ(Value(ini, "Main", "Early"), "mine");
    // The file read whole before is its last whole form, which gives what the damage took.
    EXPECT_EQ(Value(ini, "Main", "Late"), "mine");
    EXPECT_EQ(Value(ini, "Main", "Group"), "gr\xffup");
    // A byte that ISO 8859-1 keeps for control codes is no text, with its line end too.
    m_Folder.Write("settings.ini", "[Main]\nEarly=mi\x85ne\nLate=mine\n");
    EXPECT_EQ(Read(ini).problem, "it is garbled (line 2 holds bytes of no text)");
}

TEST_F(SettingsFileRead, AMissingFileBesideADamagedDefaultSaysBoth) {
    m_Folder.Write("settings.ini.default", "[Main]\nEarly=shi");
    CIniFile ini;
    const CSettingsReading read = Read(ini);
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem, "it is not there");
    EXPECT_FALSE(read.defaultTaken);
    EXPECT_EQ(read.defaultProblem, "it is cut short (its last line lacks its line end)");
    EXPECT_EQ(ini.Count(), 0u);
    EXPECT_EQ(TLX::INI_Files::SettingsOutcome(File(), read, "the service"),
              "the service takes the built-in defaults, as the last whole form " + File() +
                  ".whole is not there and the installed default " + File() +
                  ".default is cut short (its last line lacks its line end)");
}

} // namespace

namespace {

// The terminal's settings as an administrator made them, with a module of the site's own that the
// installed default does not name, read whole once by the service: its last whole form.
const std::string TERMINAL_TEXT = "; The Java terminal's settings.\n"
                                  "[vqterm]\n"
                                  "Modules=vxpanel,sitepanel\n"
                                  "\n"
                                  "[vxpanel]\n"
                                  "DLLName=vxpanel\n"
                                  "DebugName=vxpanel\n"
                                  "ModuleID=272\n"
                                  "PrivateURL=/RUI/\n"
                                  "\n"
                                  "[sitepanel]\n"
                                  "DLLName=sitepanel\n"
                                  "DebugName=sitepanel\n"
                                  "ModuleID=273\n"
                                  "PrivateURL=/SITE/\n";
const std::string TERMINAL_DEFAULT = "[vqterm]\nModules=vxpanel\n[vxpanel]\nDLLName=vxpanel\n"
                                     "ModuleID=272\nPrivateURL=/RUI/\n";

class TerminalSettings : public TlxTests::WithThreadCB {
protected:
    TerminalSettings() { TLX::INI_Files::KeepLastWholeFormsRead(true); }

    std::string File() const { return m_Folder.File("vqterm.ini"); }

    // The file as the service last read it whole, its installed default beside it.
    void ReadWholeOnce() {
        m_Folder.Write("vqterm.ini", TERMINAL_TEXT);
        m_Folder.Write("vqterm.ini.default", TERMINAL_DEFAULT);
        CIniFile ini;
        ASSERT_EQ(TLX::INI_Files::ReadSettings(File(), ini).state, CSettingsReading::WHOLE);
        ASSERT_EQ(VxTest::TempFolder::Read(File() + ".whole").rfind(TERMINAL_TEXT + ";whole\t", 0),
                  0u);
    }

    VxTest::TempFolder m_Folder{"vxbase-terminal"};
};

class TerminalSettingsDamage : public TerminalSettings,
                               public ::testing::WithParamInterface<RecordDamage> {};

// In each of the eight ways: told, the file as it is found, and every module the administrator
// named, with its section, comes from the last whole form rather than the installed default.
TEST_P(TerminalSettingsDamage, IsToldAndWhatTheDamageTookComesFromItsLastWholeForm) {
    ReadWholeOnce();
    VxTest::Damage(File(), GetParam());
    CIniFile ini;
    const CSettingsReading read = TLX::INI_Files::ReadSettings(File(), ini);
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem.rfind("it ", 0), 0u) << read.problem;
    EXPECT_TRUE(read.lastWholeTaken);
    EXPECT_FALSE(read.defaultTaken);
    EXPECT_TRUE(read.unmended.empty()) << read.unmended.front();
    EXPECT_EQ(Value(ini, "vqterm", "Modules"), "vxpanel,sitepanel");
    EXPECT_EQ(Value(ini, "sitepanel", "PrivateURL"), "/SITE/");
    EXPECT_EQ(Value(ini, "sitepanel", "ModuleID"), "273");
    EXPECT_EQ(Value(ini, "vxpanel", "DLLName"), "vxpanel");
    EXPECT_TRUE(TLX::INI_Files::SettingsFaults(File(), ini).empty());
    // The writers see it as the start did; the last whole form stays as it was.
    EXPECT_EQ(TLX::INI_Files::SettingsDamage(File()), read.problem);
    EXPECT_EQ(VxTest::TempFolder::Read(File() + ".whole").rfind(TERMINAL_TEXT + ";whole\t", 0), 0u);
    EXPECT_NE(TLX::INI_Files::SettingsOutcome(File(), read, "the service")
                  .find("its last whole form " + File() + ".whole"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Damages, TerminalSettingsDamage,
                         ::testing::ValuesIn(VxTest::SETTINGS_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// Its last whole form damaged as well: the installed default gives what the damage took, and the
// reading says what is wrong with the last whole form.
TEST_F(TerminalSettings, WithItsLastWholeFormDamagedTooTheInstalledDefaultGivesWhatTheDamageTook) {
    ReadWholeOnce();
    for (const RecordDamage lastWhole : VxTest::SETTINGS_DAMAGES) {
        SCOPED_TRACE(VxTest::Name(lastWhole));
        m_Folder.Write(
            "vqterm.ini.whole",
            TERMINAL_TEXT + ";whole\t" + std::to_string(TERMINAL_TEXT.size()) + "\t" +
                [] {
                    char sum[17];
                    std::snprintf(
                        sum, sizeof sum, "%016llx",
                        static_cast<unsigned long long>(TLX::Files::CheckSum(TERMINAL_TEXT)));
                    return std::string(sum);
                }() +
                "\n");
        VxTest::Damage(File() + ".whole", lastWhole);
        m_Folder.Write("vqterm.ini", "[vqterm]\nModules=vxpanel,sitepanel\n");
        CIniFile ini;
        const CSettingsReading read = TLX::INI_Files::ReadSettings(File(), ini);
        EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
        EXPECT_EQ(read.problem, "it lacks the section [vxpanel] that Modules in [vqterm] names");
        EXPECT_FALSE(read.lastWholeTaken);
        EXPECT_FALSE(read.lastWholeProblem.empty());
        EXPECT_TRUE(read.defaultTaken);
        // The module the default does not know stays without its section: the reader is told.
        EXPECT_EQ(Value(ini, "vxpanel", "PrivateURL"), "/RUI/");
        ASSERT_FALSE(read.unmended.empty());
        EXPECT_EQ(read.unmended.front(),
                  "it lacks the section [sitepanel] that Modules in [vqterm] names");
        fs::remove_all(File() + ".whole");
    }
}

// A change by hand that reads whole is the administrator's: taken as it stands, it becomes the
// last whole form, and what it took is named. One that lacks what a reader needs is a damage.
TEST_F(TerminalSettings, AHandEditThatReadsWholeIsTakenAndWhatItTookIsNamed) {
    ReadWholeOnce();
    const std::string edited = TERMINAL_DEFAULT + "DebugName=mine\n";
    m_Folder.Write("vqterm.ini", edited);
    CIniFile ini;
    const CSettingsReading read = TLX::INI_Files::ReadSettings(File(), ini);
    EXPECT_EQ(read.state, CSettingsReading::WHOLE);
    EXPECT_EQ(Value(ini, "vqterm", "Modules"), "vxpanel");
    EXPECT_EQ(read.lostKeys,
              (std::vector<std::string>{"[sitepanel] DLLName", "[sitepanel] DebugName",
                                        "[sitepanel] ModuleID", "[sitepanel] PrivateURL"}));
    EXPECT_EQ(VxTest::TempFolder::Read(File() + ".whole").rfind(edited + ";whole\t", 0), 0u);
    // A module's section without its library, or with a number that is none.
    for (const std::string& text :
         {std::string("[vqterm]\nModules=vxpanel\n[vxpanel]\nModuleID=272\nPrivateURL=/RUI/\n"),
          std::string("[vqterm]\nModules=vxpanel\n[vxpanel]\nDLLName=vxpanel\nModuleID=27x\n"
                      "PrivateURL=/RUI/\n")}) {
        m_Folder.Write("vqterm.ini", text);
        CIniFile damaged;
        const CSettingsReading found = TLX::INI_Files::ReadSettings(File(), damaged);
        EXPECT_EQ(found.state, CSettingsReading::DAMAGED) << text;
        EXPECT_EQ(found.problem, text.find("27x") != std::string::npos
                                     ? "ModuleID in [vxpanel] is no number"
                                     : "it lacks DLLName in [vxpanel]");
        EXPECT_EQ(Value(damaged, "vxpanel", "DLLName"), "vxpanel");
        EXPECT_EQ(Value(damaged, "vxpanel", "ModuleID"), "272");
        EXPECT_EQ(Value(damaged, "vxpanel", "DebugName"), "mine");
    }
}

// The writers: a settings file that does not read whole is not written, naming the file and what
// is wrong with it; a write keeps what it wrote as the last whole form.
TEST_F(TerminalSettings, AWriteKeepsItsLastWholeFormAndADamagedFileIsNotWritten) {
    ReadWholeOnce();
    {
        CIniFile ini;
        ini.Lock(boost::filesystem::path(File()), 2000);
        ini["vxpanel"]["DebugName"].SetValue(std::string("written"));
        ini.Flush(2000);
    }
    const std::string written = VxTest::TempFolder::Read(File());
    EXPECT_EQ(VxTest::TempFolder::Read(File() + ".whole").rfind(written + ";whole\t", 0), 0u);
    VxTest::Damage(File(), RecordDamage::LAST_THIRD_GARBLED);
    const std::string damaged = VxTest::TempFolder::Read(File());
    CIniFile ini;
    EXPECT_EQ(TlxTests::RaisedCode([&] { ini.Lock(boost::filesystem::path(File()), 2000); }),
              TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(VxTest::TempFolder::Read(File()), damaged);
    EXPECT_FALSE(fs::exists(File() + ".lck"));
}

// In a section the damage touched, a key that stands more than once is one setting: every one
// comes from the last whole form, not only those the damage left out.
TEST_F(SettingsFileRead, AListOfKeysInASectionTheDamageTouchedComesWholeFromTheLastWholeForm) {
    const std::string core = "[Libraries]\nLibrary=plgsata\nLibrary=plgiomem\nLibrary=plgtest\n"
                             "Library=plgflash\n[Logging]\nMailLogRecipient=admin@example.com\n";
    m_Folder.Write("vxcore.ini", core);
    m_Folder.Write("vxcore.ini.default", "[Libraries]\nLibrary=plgsata\n");
    const std::string file = m_Folder.File("vxcore.ini");
    CIniFile whole;
    ASSERT_EQ(TLX::INI_Files::ReadSettings(file, whole).state, CSettingsReading::WHOLE);
    m_Folder.Write("vxcore.ini",
                   "[Libraries]\nLibrary=plgsata\nLibr\x01\x02y=plgio\n"
                   "Library=plgflash\n[Logging]\nMailLogRecipient=admin@example.com\n");
    CIniFile ini;
    const CSettingsReading read = TLX::INI_Files::ReadSettings(file, ini);
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem, "it is garbled (line 3 holds bytes of no text)");
    EXPECT_EQ(read.touched, std::vector<std::string>{"Libraries"});
    std::vector<std::string> libraries;
    for (auto key = ini["Libraries"].First(); key != ini["Libraries"].End(); ++key) {
        std::string value;
        key.GetValue(value);
        libraries.push_back(value);
    }
    EXPECT_EQ(libraries, (std::vector<std::string>{"plgsata", "plgiomem", "plgtest", "plgflash"}));
    EXPECT_EQ(Value(ini, "Logging", "MailLogRecipient"), "admin@example.com");
}

// After a line that does not read whole, a key may stand in a section whose header the damage
// took: it is the file's only where no form that reads whole holds it. A header without its "]"
// still opens the section its reader takes it for.
TEST_F(SettingsFileRead, AKeyAfterALineThatDoesNotReadWholeIsTheFilesWhereNoWholeFormHoldsIt) {
    const std::string file = m_Folder.File("settings.ini");
    m_Folder.Write("settings.ini", "[Main]\nEarly=mine\nnot a line of settings\nLate=hand\n"
                                   "Extra=hand\n[Tail\nLast=hand\n");
    CIniFile ini;
    CSettingsReading read = Read(ini);
    EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
    EXPECT_EQ(read.problem,
              "it is garbled (line 3 is neither a comment, a section nor a key and its value)");
    EXPECT_EQ(read.touched, (std::vector<std::string>{"Main", "Tail"}));
    EXPECT_EQ(Value(ini, "Main", "Late"), "hand");
    EXPECT_EQ(Value(ini, "Tail", "Last"), "hand");
    // With a form that reads whole beside it, that form's keys stand in for those after the line.
    m_Folder.Write("settings.ini.default", DEFAULT_TEXT);
    read = Read(ini);
    EXPECT_TRUE(read.defaultTaken);
    EXPECT_EQ(Value(ini, "Main", "Early"), "mine");
    EXPECT_EQ(Value(ini, "Main", "Late"), "shipped");
    EXPECT_EQ(Value(ini, "Main", "Extra"), "hand");
    EXPECT_EQ(Value(ini, "Tail", "Last"), "shipped");
}

// A stored password or a mail address that no longer has its form is a damage: a garbled password
// would never open, a garbled address never reach its recipient.
TEST_F(SettingsFileRead, AStoredPasswordOrAMailAddressWithoutItsFormIsADamage) {
    const std::string file = m_Folder.File("vxcore.ini");
    const std::string whole = "[Logging]\nMailLogRecipient=admin@example.com,root\n"
                              "MailLogSMTPServerAuthLoginPasswordC=ENC1(QUJDRA==)\n";
    m_Folder.Write("vxcore.ini", whole);
    CIniFile first;
    ASSERT_EQ(TLX::INI_Files::ReadSettings(file, first).state, CSettingsReading::WHOLE);
    for (const auto& [text, problem] : std::vector<std::pair<std::string, std::string>>{
             {"[Logging]\nMailLogRecipient=admin@example.com,root\n"
              "MailLogSMTPServerAuthLoginPasswordC=ENC1(QUJ!RA==)\n",
              "MailLogSMTPServerAuthLoginPasswordC in [Logging] is no stored password"},
             {"[Logging]\nMailLogRecipient=\"admin@exa mple.com\"\n"
              "MailLogSMTPServerAuthLoginPasswordC=ENC1(QUJDRA==)\n",
              "MailLogRecipient in [Logging] is no list of mail addresses"}}) {
        m_Folder.Write("vxcore.ini", text);
        CIniFile ini;
        const CSettingsReading read = TLX::INI_Files::ReadSettings(file, ini);
        EXPECT_EQ(read.state, CSettingsReading::DAMAGED);
        EXPECT_EQ(read.problem, problem);
        EXPECT_EQ(Value(ini, "Logging", "MailLogRecipient"), "admin@example.com,root");
        EXPECT_EQ(Value(ini, "Logging", "MailLogSMTPServerAuthLoginPasswordC"), "ENC1(QUJDRA==)");
    }
}

} // namespace
