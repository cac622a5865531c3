// The core's settings file "bin/vxcore.ini": defaults, bounds and spellings of the keys, the plugin
// list, the password that is stored only encrypted, a file that cannot be read, and the paths of
// the storage files.
#include "CoreTestSupport.h"

#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "Scb.h"

#include "TlxCrypt.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;

TEST(Settings, WithoutAFileSystemAndFileLoggingAreOnAndNoPluginIsLoaded) {
    EXPECT_EQ(InitCore(""), 1u);
    EXPECT_EQ(gEcb.m_SystemLogging, MPX::VALUE_ENABLED);
    EXPECT_EQ(gEcb.m_FileLogging, MPX::VALUE_ENABLED);
    EXPECT_EQ(gEcb.m_MailLogging, MPX::VALUE_DISABLED);
    EXPECT_EQ(gEcb.m_TextFileLogging, MPX::VALUE_DISABLED);
    EXPECT_EQ(gEcb.m_PollInterval, 2u);
    EXPECT_EQ(gEcb.m_MailLogLevel, MPX::LEVEL_ERROR);
    EXPECT_TRUE(gEcb.m_LibraryNames.empty());
    EXPECT_EQ(gEcb.m_LogFilePath, (Root() / "storage" / "RAIDLog.xml").string());
}

TEST(Settings, DefaultStorageFolderIsOutsideTheWebFolderAndOnlyForTheService) {
    ASSERT_EQ(InitCore(""), 1u);
    struct stat status {};
    ASSERT_EQ(stat((Root() / "storage").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(gEcb.m_LogFilePath.find("/web/"), std::string::npos);
}

struct KeyCase {
    const char* name;
    const char* file;
    std::function<void()> check;
};

class SettingsKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SettingsKeys, AreReadWithTheirBoundsAndSpellings) {
    ASSERT_EQ(InitCore(GetParam().file), 1u);
    GetParam().check();
}

const KeyCase kKeyCases[] = {
    {"LoggingWithOnlyFileSizeKeepsEveryLoggerAsItWas", "[Logging]\nFileSize=20\n",
     [] {
         EXPECT_EQ(gEcb.m_SystemLogging, MPX::VALUE_ENABLED);
         EXPECT_EQ(gEcb.m_FileLogging, MPX::VALUE_ENABLED);
         EXPECT_EQ(gEcb.m_MailLogging, MPX::VALUE_DISABLED);
         EXPECT_EQ(gEcb.m_TextFileLogging, MPX::VALUE_DISABLED);
         EXPECT_EQ(gEcb.m_FileSize, 20u);
     }},
    {"SwitchesWrittenOffStayOff",
     "[Logging]\nSystemLogging=disabled\nFileLogging=Disabled\nMailLogging=enabled\n",
     [] {
         EXPECT_EQ(gEcb.m_SystemLogging, MPX::VALUE_DISABLED);
         EXPECT_EQ(gEcb.m_FileLogging, MPX::VALUE_DISABLED);
         EXPECT_EQ(gEcb.m_MailLogging, MPX::VALUE_ENABLED);
         EXPECT_EQ(gEcb.m_TextFileLogging, MPX::VALUE_DISABLED);
     }},
    {"PollIntervalOfOneIsTwo", "[Config]\nPollInterval=1\n",
     [] { EXPECT_EQ(gEcb.m_PollInterval, 2u); }},
    {"PollIntervalOfThousandIs255", "[Config]\nPollInterval=1000\n",
     [] { EXPECT_EQ(gEcb.m_PollInterval, 255u); }},
    {"PollIntervalInHexadecimal", "[Config]\nPollInterval=0x10\n",
     [] { EXPECT_EQ(gEcb.m_PollInterval, 16u); }},
    {"FileSizeOfOneIsTwoAndSenseDelayAtMostTen", "[Logging]\nFileSize=1\nSenseLogDelay=30\n",
     [] {
         EXPECT_EQ(gEcb.m_FileSize, 2u);
         EXPECT_EQ(gEcb.m_SenseLogDelay, 10u);
     }},
    {"LevelAboveThreeIsError", "[Logging]\nFileLogLevel=9\nSystemLogLevel=0\n",
     [] {
         EXPECT_EQ(gEcb.m_FileLogLevel, MPX::LEVEL_ERROR);
         EXPECT_EQ(gEcb.m_SystemLogLevel, MPX::LEVEL_DEBUG);
     }},
    {"RoundRobinInAnyCase", "[Logging]\nLogMethod=ROUNDrobin\n",
     [] { EXPECT_EQ(gEcb.m_LogMethod, MPX::LOG_ROUND_ROBIN); }},
    {"RoundRobinWithABlankIsRotation", "[Logging]\nLogMethod=\"Round Robin\"\n",
     [] { EXPECT_EQ(gEcb.m_LogMethod, MPX::LOG_ROTATION); }},
    {"SwitchesInAnyCase", "[Logging]\nSystemLogging=Enabled\nFileLogging=yes\n",
     [] {
         EXPECT_EQ(gEcb.m_SystemLogging, MPX::VALUE_ENABLED);
         EXPECT_EQ(gEcb.m_FileLogging, MPX::VALUE_DISABLED);
     }},
    {"FileNamesGetTheXmlExtension", "[Config]\nBackupName=backup\n[Logging]\nFileName=events.log\n",
     [] {
         EXPECT_EQ(gEcb.m_BackupName, "backup.xml");
         EXPECT_EQ(gEcb.m_LogFileName, "events.xml");
         EXPECT_EQ(gEcb.m_LogFilePath, (Root() / "storage" / "events.xml").string());
     }},
    {"RecipientsAreJoinedBySemicolons", "[Logging]\nMailLogRecipient=a@example.com,b@example.com\n",
     [] { EXPECT_EQ(gEcb.m_MailLogRecipient, "a@example.com;b@example.com"); }},
    {"DisplaySwitches", "[Config]\nDisplayRPM=Disabled\nDisplayInternal=enabled\n",
     [] {
         EXPECT_FALSE(gEcb.m_DisplayRPM);
         EXPECT_TRUE(gEcb.m_DisplayInternal);
     }},
    {"LibrariesInFileOrderWithoutTheDisabledAndTheSkippedOnes",
     "[Libraries]\nLibrary=plgsata\nLibrary=plgflash,Disabled\nLibrary=plgswraid\n"
     "Library=plgiomem,on\nLibrary=plgsata\nlibrary=plgother\n",
     [] {
         const std::vector<std::string> expected = {"plgsata", "plgiomem", "plgsata"};
         EXPECT_EQ(gEcb.m_LibraryNames, expected);
     }},
    {"RelativeStoragePathIsIgnored", "[Config]\nStoragePath=storage\n[Logging]\nFileName=x.xml\n",
     [] {
         EXPECT_TRUE(gEcb.m_StoragePath.empty());
         EXPECT_EQ(gEcb.m_LogFilePath, (Root() / "storage" / "x.xml").string());
     }},
};

INSTANTIATE_TEST_SUITE_P(Keys, SettingsKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(Settings, AbsoluteStoragePathOfAnExistingFolderHoldsTheLogFile) {
    const fs::path folder = Root() / "elsewhere";
    fs::create_directories(folder);
    ASSERT_EQ(
        InitCore("[Config]\nStoragePath=" + folder.string() + "\n[Logging]\nFileName=a.xml\n"), 1u);
    EXPECT_EQ(gEcb.m_StoragePath, folder.string());
    EXPECT_EQ(gEcb.m_LogFilePath, (folder / "a.xml").string());
}

TEST(Settings, PlainPasswordIsReplacedByItsEncryptedFormAtTheFirstRead) {
    ASSERT_EQ(InitCore("[Logging]\nMailLogSMTPServerAuthLoginPassword=secret\n"), 1u);
    const std::string text = ReadText(Bin() / "vxcore.ini");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("MailLogSMTPServerAuthLoginPasswordC"), std::string::npos);
    ASSERT_EQ(gEcb.m_MailLogPassword.rfind("ENC1(", 0), 0u);
    std::string plain;
    TLX::Crypt::CAES().Decrypt(gEcb.m_MailLogPassword, plain);
    EXPECT_EQ(plain, "secret");

    // The next start reads the encrypted key as it is.
    const std::string stored = gEcb.m_MailLogPassword;
    MPX::gEcb.m_LibraryNames.clear();
    ASSERT_EQ(MPX::IMPX_IMPL::ReadIniFile(), 0u);
    EXPECT_EQ(gEcb.m_MailLogPassword, stored);
}

// A value of another form than its reader's (a number that is none) is a damage of the file: told,
// the file kept aside and left as it is, and the run writes neither it nor a snapshot; every other
// setting of the file stays in force, its plugins among them, and the key takes its default.
TEST(Settings, AValueOfAnotherFormIsToldAndNeitherTheFileNorASnapshotIsWrittenOver) {
    const std::string damaged = "[Config]\nDisplayInternal=enabled\nPollInterval=often\n"
                                "[Libraries]\nLibrary=plgtest\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(InitCore(damaged), 1u);
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::string file = (Bin() / "vxcore.ini").string();
    EXPECT_NE(console.find("vxservice: The settings file " + file +
                           " could not be read whole: PollInterval in [Config] is no number"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("kept as " + file + ".damaged"), std::string::npos) << console;
    // The file stays for the next start to say so again, and a copy is kept.
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini"), damaged);
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini.damaged"), damaged);
    EXPECT_TRUE(gEcb.m_DisplayInternal);
    EXPECT_EQ(gEcb.m_PollInterval, 2u);
    EXPECT_EQ(gEcb.m_SystemLogging, MPX::VALUE_ENABLED);
    EXPECT_EQ(gEcb.m_LibraryNames, std::vector<std::string>{"plgtest"});

    // A run whose settings did not read whole saves neither them nor a snapshot, which would
    // keep what the damage made of them.
    PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
    interval.SetValue(9, 2, 255, 1);
    EXPECT_EQ(MPX::IMPX_IMPL::SetMPXProperty(PI::MakeObjectID(MPX::MODULE_ID, 0), interval),
              PI::ERR_FILE_OPEN_FAILED);
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini"), damaged);
    const std::string snapshot = MPX::SnapshotPath("snapshot.xml");
    WriteText(snapshot, "<the last run's/>");
    gEcb.m_Status = MPX::STATUS_OPERATIONAL;
    MPX::SaveConfig();
    EXPECT_EQ(ReadText(snapshot), "<the last run's/>");

    // The start-up reports it; the first wake of the loop hands it out.
    CTestClock clock([](CTestClock&, unsigned wait, unsigned) {
        if (wait == 2) {
            MPX::RequestStop();
        }
    });
    MPX::RunCore(1, clock);
    // The event log file, which the defaults switch on, holds it once the run has ended.
    const std::string log = ReadText(gEcb.m_LogFilePath);
    const std::string line = "EventID=\"" + std::to_string(PI::EVT_RECORD_DAMAGED) + "\"";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string event = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(event.find("InternalUse1=\"" + file + "\""), std::string::npos) << event;
}

TEST(Settings, SingleSignOnWithADirectoryServerLinksItsObjectsUnderTheSystemObject) {
    WriteText(Bin() / "vxloader.xml",
              "<config><authentication><cas><server>cas.example</server></cas></authentication>"
              "<authorization><ldapServer><domain>corp</domain></ldapServer>"
              "<ldapServer><domain>other</domain></ldapServer></authorization></config>");
    ASSERT_EQ(InitCore(""), 1u);
    EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_ENABLED);
    EXPECT_EQ(gEcb.m_CASServer.GetServer(), "cas.example");
    ASSERT_EQ(gEcb.m_LDAPObjects.size(), 2u);
    EXPECT_EQ(gEcb.m_LDAPObjects[1].GetID(), 0x011500000000000AULL);
    const auto& children = gEcb.m_SystemObject.GetChildren();
    for (std::uint64_t id :
         {gEcb.m_CASObject.GetID(), gEcb.m_LDAPObjects[0].GetID(), gEcb.m_LDAPObjects[1].GetID()}) {
        EXPECT_EQ(std::count(children.begin(), children.end(), id), 1) << id;
    }

    // Without a directory server single sign-on stays off and its objects leave the tree.
    WriteText(Bin() / "vxloader.xml",
              "<config><authentication><cas><server>cas.example</server></cas></authentication>"
              "</config>");
    ASSERT_EQ(InitCore(""), 1u);
    EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_DISABLED);
    EXPECT_TRUE(gEcb.m_LDAPObjects.empty());
    EXPECT_EQ(std::count(gEcb.m_SystemObject.GetChildren().begin(),
                         gEcb.m_SystemObject.GetChildren().end(), gEcb.m_CASObject.GetID()),
              0);
    fs::remove(Bin() / "vxloader.xml");
}

struct PathCase {
    const char* name;
    unsigned result;
};

class StorageFileNames : public ::testing::TestWithParam<PathCase> {};

TEST_P(StorageFileNames, AreLettersDigitsDashesUnderscoresAndDotsOnly) {
    ASSERT_EQ(InitCore(""), 1u);
    std::string path = "not emptied";
    EXPECT_EQ(MPX::GetAbsolutePath(GetParam().name, path), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(path, (Root() / "storage" / GetParam().name).string());
    } else {
        EXPECT_TRUE(path.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, StorageFileNames,
                         ::testing::Values(PathCase{"RAIDLog.xml", 0}, PathCase{"a-b_c.1", 0},
                                           PathCase{"", 20028}, PathCase{"a b.xml", 20028},
                                           PathCase{"../x.xml", 20028},
                                           PathCase{"/etc/passwd", 20028}, PathCase{"..", 20028},
                                           PathCase{".", 20028}));

} // namespace
} // namespace CoreTests
