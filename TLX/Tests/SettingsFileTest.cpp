// Settings files as a start reads them: a file damaged in each of the six ways an administrator
// meets it, with and without its installed default beside it, gives what it holds before the
// damage and the installed default for the rest, and says what is wrong with it.
#include "RecordDamage.h"
#include "TempFolder.h"

#include "TestModule.h"

#include "TlxIniFile.h"
#include "TlxSettingsFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CSettingsReading;
using VxTest::RecordDamage;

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
    EXPECT_EQ(Value(ini, "Main", "Late"), "shipped");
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
              "the service takes the built-in defaults, as the installed default " + File() +
                  ".default is cut short (its last line lacks its line end)");
}

} // namespace
