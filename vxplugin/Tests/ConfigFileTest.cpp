// Plugin settings files: keys are read from any section, missing files and keys answer the
// not-found code, writes keep the other keys and land in "Settings" when the key is new, and a
// change into a file that does not read whole is refused naming it.
#include "PiConfigFile.h"

#include "FullDisk.h"
#include "TempFolder.h"
#include "TlxModule.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConfigFile, ReadsAKeyFromAnySection) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder.Write("plgtest.ini", "[Config]\nPollInterval=45\n[Other]\nX=1\n"));
    std::string value = "old";
    EXPECT_EQ(file.ReadKeyValue("X", value, -1, -1), PI::ERR_SUCCESS);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(file.ReadKeyValue("PollInterval", value, -1, -1), PI::ERR_SUCCESS);
    EXPECT_EQ(value, "45");
}

TEST(ConfigFile, MissingFileOrKeyIsNotFoundAndLeavesTheValue) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder / "missing.ini");
    std::string value = "kept";
    EXPECT_EQ(file.ReadKeyValue("PollInterval", value, -1, -1), PI::ERR_CONFIG_VALUE_NOT_FOUND);
    file.SetFileName(folder.Write("plgtest.ini", "[Config]\nOther=1\n"));
    EXPECT_EQ(file.ReadKeyValue("PollInterval", value, -1, -1), PI::ERR_CONFIG_VALUE_NOT_FOUND);
    EXPECT_EQ(value, "kept");
}

TEST(ConfigFile, WritesReplaceTheKeyOrAddItToSettings) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder.Write("plgtest.ini", "[Config]\nPollInterval=45\nKeep=yes\n"));
    EXPECT_EQ(file.WriteKeyValue("PollInterval", "60", -1, -1), PI::ERR_SUCCESS);
    EXPECT_EQ(file.WriteKeyValue("New", "v", -1, -1), PI::ERR_SUCCESS);
    const std::string text = VxTest::TempFolder::Read(folder / "plgtest.ini");
    EXPECT_LT(text.find("[Config]"), text.find("[Settings]")) << text;
    const std::pair<const char*, const char*> expected[] = {
        {"PollInterval", "60"}, {"Keep", "yes"}, {"New", "v"}};
    for (const auto& [key, written] : expected) {
        std::string value;
        EXPECT_EQ(file.ReadKeyValue(key, value, -1, -1), PI::ERR_SUCCESS);
        EXPECT_EQ(value, written);
    }
}

TEST(ConfigFile, WriteCreatesAMissingFile) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder / "new.ini");
    EXPECT_EQ(file.WriteKeyValue("PollInterval", "30", -1, -1), PI::ERR_SUCCESS);
    std::string value;
    EXPECT_EQ(file.ReadKeyValue("PollInterval", value, -1, -1), PI::ERR_SUCCESS);
    EXPECT_EQ(value, "30");
}

TEST(ConfigFile, AWriteThatFailsSaysSoAndLeavesTheFile) {
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    file.SetFileName(folder.Write("plgtest.ini", "[Config]\nPollInterval=45\n"));
    {
        VxTest::CFullDisk full;
        EXPECT_EQ(file.WriteKeyValue("PollInterval", "60", -1, -1), PI::ERR_FILE_OPEN_FAILED);
    }
    EXPECT_EQ(VxTest::TempFolder::Read(folder / "plgtest.ini"), "[Config]\nPollInterval=45\n");
}

// A plugin's settings file that does not read whole (a line of no setting, its last line cut, a
// folder in its place) would lose what it lacks when written: a change into it is refused naming
// the file and what is wrong with it, and the file stays as it is.
TEST(ConfigFile, AChangeIntoAFileThatDoesNotReadWholeIsRefusedNamingIt) {
    const struct {
        const char* name;
        std::string content; // empty: a folder
        const char* problem;
    } cases[] = {
        {"a line of no setting", "[Settings]\nPollInterval=45\nnot a setting\n", "it is garbled"},
        {"bytes of no text", "[Settings]\nPollInterval=45\n\x81\xfe\n", "it is garbled"},
        {"a folder", "", "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxTest::TempFolder folder;
        const boost::filesystem::path path = folder / "plgsata.ini";
        if (c.content.empty())
            boost::filesystem::create_directory(path);
        else
            folder.Write("plgsata.ini", c.content);
        PI::CConfigFile file;
        file.SetFileName(path);
        TLXX::TakeWhyRefused();
        EXPECT_EQ(file.WriteKeyValue("PollInterval", "60", -1, -1), PI::ERR_FILE_OPEN_FAILED);
        const std::string why = TLXX::TakeWhyRefused();
        EXPECT_NE(why.find("the settings file " + path.string() +
                           " could not be read whole: " + c.problem),
                  std::string::npos)
            << why;
        if (c.content.empty())
            EXPECT_TRUE(boost::filesystem::is_directory(path));
        else
            EXPECT_EQ(VxTest::TempFolder::Read(path), c.content);
    }
}

TEST(ConfigFile, ANameWithoutFolderLivesInBinBesideTheProgram) {
    VxTest::TempFolder folder;
    TLX::Misc::CTlxApplication::SetProgramDirectory(folder.Path());
    PI::CConfigFile file;
    file.SetFileName("plgsata.ini");
    TLX::Misc::CTlxApplication::SetProgramDirectory({});
    EXPECT_EQ(file.GetFileName(), folder.Path() / "bin" / "plgsata.ini");
}

// A value that is not used as it stands is told with the key, the value and what is used instead.
TEST(ConfigFile, PollIntervalIsAWholeNumberHeldToTwoTo255) {
    const struct {
        const char* content;
        std::uint32_t seconds;
        const char* told;
    } cases[] = {
        {"[Settings]\nPollInterval=45\n", 45, ""},
        {"[Settings]\nPollInterval= 20\n", 20, ""},
        {"[Settings]\nPollInterval=1\n", 2,
         "PollInterval \"1\" lies outside 2 to 255; 2 is used instead"},
        {"[Settings]\nPollInterval=300\n", 255,
         "PollInterval \"300\" lies outside 2 to 255; 255 is used instead"},
        {"[Settings]\nPollInterval=-5\n", 255,
         "PollInterval \"-5\" lies outside 2 to 255; 255 is used instead"},
        {"[Settings]\nPollInterval=12abc\n", 30,
         "PollInterval \"12abc\" is no number of seconds; 30 is used instead"},
        {"[Settings]\nPollInterval=\n", 30, ""},
        {"[Settings]\nPollInterval=+\n", 30,
         "PollInterval \"+\" is no number of seconds; 30 is used instead"},
        {"[Settings]\nPollInterval=99999999999\n", 30,
         "PollInterval \"99999999999\" is no number of seconds; 30 is used instead"},
        {"[Settings]\nOther=7\n", 30, ""},
    };
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    for (const auto& c : cases) {
        file.SetFileName(folder.Write("plgtest.ini", c.content));
        EXPECT_EQ(file.ReadPollInterval(), c.seconds) << c.content;
        std::string told;
        EXPECT_EQ(file.ReadPollInterval(30, &told), c.seconds) << c.content;
        EXPECT_EQ(told, c.told) << c.content;
    }
    file.SetFileName(folder / "missing.ini");
    EXPECT_EQ(file.ReadPollInterval(), 30u);
}

// A plugin with another default gets its own where the file names no number, and the file's
// number where it does.
TEST(ConfigFile, PollIntervalFallsBackToThePluginsOwnDefault) {
    const struct {
        const char* content;
        std::uint32_t seconds;
    } cases[] = {
        {"[Settings]\nPollInterval=45\n", 45},
        {"[Settings]\nPollInterval=abc\n", 15},
        {"[Settings]\nPollInterval=\n", 15},
        {"[Settings]\nOther=7\n", 15},
    };
    VxTest::TempFolder folder;
    PI::CConfigFile file;
    for (const auto& c : cases) {
        file.SetFileName(folder.Write("plgtest.ini", c.content));
        EXPECT_EQ(file.ReadPollInterval(15), c.seconds) << c.content;
    }
}

TEST(ConfigFile, OtherSelectorsThanMinusOneAreRefused) {
    PI::CConfigFile file;
    std::string value;
    EXPECT_EQ(file.ReadKeyValue("Key", value, 0, -1), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(file.WriteKeyValue("Key", "v", -1, 2), PI::ERR_INVALID_PARAMETER);
}

} // namespace
