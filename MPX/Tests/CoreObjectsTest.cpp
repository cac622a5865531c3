// The core's own objects without a running core: their settings written to "vxcore.ini",
// "vxloader.ini" and "vxloader.xml" and read back after a restart, the refused values, the
// passwords kept only in their stored form, single sign-on with its CAS and directory-server
// objects; their properties with the client masks; and the checks and executions of their
// operations that need no plugin.
#include "CoreTestSupport.h"
#include "FullDisk.h"

#include "MPX.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxXml.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
using MPX::gEcb;
using TLX::Threading::CSyncGuard;

std::uint64_t Core(std::uint64_t local) {
    return PI::MakeObjectID(MPX::MODULE_ID, local);
}

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    return property;
}

PI::CProperty Choice(std::int32_t id, int value) {
    PI::CProperty property(id, true);
    property.SetValue(value, std::vector<int>{value});
    return property;
}

PI::CProperty Range(std::int32_t id, int value) {
    PI::CProperty property(id, true);
    property.SetValue(value, 0, 100000, 1);
    return property;
}

PI::_ERROR_CODE Set(std::uint64_t local, PI::CProperty property) {
    return MPX::IMPX_IMPL::SetMPXProperty(Core(local), property);
}

// The text of the key in the section as the file holds it (a list with its commas).
std::string IniValue(const char* file, const char* section, const char* key) {
    const std::string text = ReadText(Bin() / file);
    const std::size_t start = text.find(std::string("[") + section + "]");
    if (start == std::string::npos) {
        return "<no section>";
    }
    const std::size_t end = text.find("\n[", start + 1);
    std::size_t line = start;
    while ((line = text.find('\n', line)) != std::string::npos && line < end) {
        ++line;
        const std::size_t eol = std::min(text.find('\n', line), text.size());
        std::string entry = text.substr(line, eol - line);
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        auto trim = [](std::string part) {
            part.erase(0, part.find_first_not_of(" \t"));
            part.erase(part.find_last_not_of(" \t\r") + 1);
            return part;
        };
        if (trim(entry.substr(0, equals)) == key) {
            return trim(entry.substr(equals + 1));
        }
    }
    return "<missing>";
}

std::string Clear(const std::string& stored) {
    std::string clear;
    TLX::Crypt::CAES().Decrypt(stored, clear);
    return clear;
}

// The properties of a core object as a client reads them.
std::vector<PI::CProperty> Properties(std::uint64_t local, std::int32_t id = 1) {
    MPX::IMPX_IMPL client;
    std::vector<PI::CProperty> out;
    EXPECT_EQ(client.GetMPXProperties(Core(local), out, id), PI::ERR_SUCCESS) << local;
    return out;
}

const PI::CProperty* Find(const std::vector<PI::CProperty>& properties, std::int32_t id) {
    auto found = std::find_if(properties.begin(), properties.end(),
                              [id](const PI::CProperty& p) { return p.GetID() == id; });
    return found == properties.end() ? nullptr : &*found;
}

int ChoiceOf(const PI::CProperty* property) {
    int value = 0;
    std::vector<int> choices;
    EXPECT_NE(property, nullptr);
    if (property != nullptr) {
        property->GetValue(value, choices);
    }
    return value;
}

class CoreObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(Bin() / "vxloader.xml", "<config/>\n");
        WriteText(Bin() / "vxloader.ini", "[vxloader]\n");
        ASSERT_EQ(InitCore("[Logging]\nFileLogging=enabled\n"), 1u);
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.clear();
    }
    void TearDown() override {
        Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_DISABLED));
        boost::system::error_code ignored;
        fs::remove(Bin() / "vxloader.xml", ignored);
        fs::remove(Bin() / "vxloader.ini", ignored);
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.clear();
    }
};

struct SettingCase {
    const char* name;
    std::uint64_t local;
    PI::CProperty property;
    const char* section;
    const char* key;
    const char* stored;
    std::function<bool()> restored; // gEcb after the settings file is read again
};

TEST_F(CoreObjectsTest, ASettingIsWrittenInItsStoredFormAndSurvivesARestart) {
    const SettingCase cases[] = {
        {"poll interval", 0, Range(PI::PROP_POLL_INTERVAL, 7), "Config", "PollInterval", "7",
         [] { return gEcb.m_PollInterval == 7; }},
        {"sense delay", 0, Range(PI::PROP_SENSE_LOG_DELAY, 4), "Config", "SenseLogDelay", "4",
         [] { return gEcb.m_SenseLogDelay == 4; }},
        {"backup name", 0, Text(PI::PROP_BACKUP_NAME, "nightly"), "Config", "BackupName",
         "nightly.xml", [] { return gEcb.m_BackupName == "nightly.xml"; }},
        {"file logging", 1, Choice(PI::PROP_LOGGING, PI::VAL_DISABLED), "Logging", "FileLogging",
         "disabled", [] { return gEcb.m_FileLogging == MPX::VALUE_DISABLED; }},
        {"text logging", 1, Choice(PI::PROP_TEXT_LOGGING, PI::VAL_ENABLED), "Logging",
         "TextFileLogging", "enabled", [] { return gEcb.m_TextFileLogging == MPX::VALUE_ENABLED; }},
        {"log name", 1, Text(PI::PROP_FILE_NAME, "events"), "Logging", "FileName", "events.xml",
         [] {
             return gEcb.m_LogFileName == "events.xml" &&
                    gEcb.m_LogFilePath == (Root() / "storage" / "events.xml").string();
         }},
        {"file size", 1, Range(PI::PROP_FILE_SIZE, 33), "Logging", "FileSize", "33",
         [] { return gEcb.m_FileSize == 33; }},
        {"log method", 1, Choice(PI::PROP_LOG_METHOD, PI::VAL_ROUND_ROBIN), "Logging", "LogMethod",
         "RoundRobin", [] { return gEcb.m_LogMethod == MPX::LOG_ROUND_ROBIN; }},
        {"saved files", 1, Range(PI::PROP_MAX_ROTATE, 3), "Logging", "FileRotate", "3",
         [] { return gEcb.m_FileRotate == 3; }},
        {"file level", 1, Choice(PI::PROP_LOG_LEVEL, PI::VAL_WARNING), "Logging", "FileLogLevel",
         "2", [] { return gEcb.m_FileLogLevel == MPX::LEVEL_WARNING; }},
        {"system level", 2, Choice(PI::PROP_LOG_LEVEL, PI::VAL_DEBUG), "Logging", "SystemLogLevel",
         "0", [] { return gEcb.m_SystemLogLevel == MPX::LEVEL_DEBUG; }},
        {"mail on", 5, Choice(PI::PROP_LOGGING, PI::VAL_ENABLED), "Logging", "MailLogging",
         "enabled", [] { return gEcb.m_MailLogging == MPX::VALUE_ENABLED; }},
        {"mail server", 5, Text(PI::PROP_SMTP_SERVER, "mail.example.com"), "Logging",
         "MailLogSMTPServer", "mail.example.com",
         [] { return gEcb.m_MailLogSMTPServer == "mail.example.com"; }},
        {"mail port", 5, Range(PI::PROP_SMTP_PORT, 2525), "Logging", "MailLogSMTPPort", "2525",
         [] { return gEcb.m_MailLogSMTPPort == 2525; }},
        {"mail protocol", 5, Choice(PI::PROP_SMTP_PROTOCOL, PI::VAL_SMTPS), "Logging",
         "MailLogSMTPProtocol", "smtps", [] { return gEcb.m_MailLogSMTPProtocol == "smtps"; }},
        {"recipients", 5, Text(PI::PROP_RECIPIENT, "a@example.com;b@example.com"), "Logging",
         "MailLogRecipient", "a@example.com,b@example.com",
         [] { return gEcb.m_MailLogRecipient == "a@example.com;b@example.com"; }},
        {"sender", 5, Text(PI::PROP_SENDER, "raid@example.com"), "Logging", "MailLogSender",
         "raid@example.com", [] { return gEcb.m_MailLogSender == "raid@example.com"; }},
        {"mail user", 5, Text(PI::PROP_USERNAME, "raid"), "Logging",
         "MailLogSMTPServerAuthLoginUsername", "raid",
         [] { return gEcb.m_MailLogUsername == "raid"; }},
    };
    for (const SettingCase& c : cases) {
        EXPECT_EQ(Set(c.local, c.property), PI::ERR_SUCCESS) << c.name;
        EXPECT_EQ(IniValue("vxcore.ini", c.section, c.key), c.stored) << c.name;
    }
    // The restart: the file alone gives the settings back.
    ASSERT_EQ(MPX::IMPX_IMPL::ReadIniFile(), 0u);
    for (const SettingCase& c : cases) {
        EXPECT_TRUE(c.restored()) << c.name;
    }
}

TEST_F(CoreObjectsTest, TheUserGroupsGoToTheDispatchersSettings) {
    EXPECT_EQ(Set(3, Text(PI::PROP_RAID_ADMIN_GROUP, "raidadmins")), PI::ERR_SUCCESS);
    EXPECT_EQ(Set(3, Text(PI::PROP_RAID_USER_GROUP, "raidusers")), PI::ERR_SUCCESS);
    EXPECT_EQ(IniValue("vxloader.ini", "vxloader", "RaidAdminGroup"), "raidadmins");
    EXPECT_EQ(IniValue("vxloader.ini", "vxloader", "RaidUserGroup"), "raidusers");
    ASSERT_EQ(gEcb.Init(), 1u);
    EXPECT_EQ(gEcb.m_RaidAdminGroup, "raidadmins");
    EXPECT_EQ(gEcb.m_RaidUserGroup, "raidusers");
}

TEST_F(CoreObjectsTest, APasswordIsStoredOnlyEncryptedAndItsStoredFormKeepsIt) {
    ASSERT_EQ(Set(5, Text(PI::PROP_PASSWORD, "s3cret")), PI::ERR_SUCCESS);
    const std::string stored = gEcb.m_MailLogPassword;
    ASSERT_EQ(stored.rfind("ENC1(", 0), 0u) << stored;
    EXPECT_EQ(Clear(stored), "s3cret");
    EXPECT_EQ(IniValue("vxcore.ini", "Logging", "MailLogSMTPServerAuthLoginPasswordC"), stored);
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini").find("s3cret"), std::string::npos);
    // What the client reads is the stored form; writing it back changes nothing.
    const std::vector<PI::CProperty> mail = Properties(5);
    const PI::CProperty* delivered = Find(mail, PI::PROP_PASSWORD);
    ASSERT_NE(delivered, nullptr);
    std::string shown;
    delivered->GetValue(shown);
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(delivered->GetSubType(), PI::SUBTYPE_PASSWORD);
    ASSERT_EQ(Set(5, *delivered), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_MailLogPassword, stored);
    ASSERT_EQ(MPX::IMPX_IMPL::ReadIniFile(), 0u);
    EXPECT_EQ(gEcb.m_MailLogPassword, stored);
}

TEST_F(CoreObjectsTest, RefusedValuesLeaveRecordAndFileAsTheyWere) {
    const struct {
        const char* name;
        std::uint64_t local;
        PI::CProperty property;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {"path in the log name", 1, Text(PI::PROP_FILE_NAME, "../events.xml"),
         PI::ERR_INVALID_CHARACTER},
        {"blank in the log name", 1, Text(PI::PROP_FILE_NAME, "my events.xml"),
         PI::ERR_INVALID_CHARACTER},
        // A name of another extension is refused, never kept under a name the client did not
        // give.
        {"log name of another extension", 1, Text(PI::PROP_FILE_NAME, "events.txt"),
         PI::ERR_INVALID_PARAMETER},
        {"backup name of another extension", 0, Text(PI::PROP_BACKUP_NAME, "nightly.bak"),
         PI::ERR_INVALID_PARAMETER},
        {"comma in the description", 5, Text(PI::PROP_SENDER_DESCRIPTION, "raid, host"),
         PI::ERR_INVALID_INPUT_CHARACTER},
        {"comma in the sender", 5, Text(PI::PROP_SENDER, "a@b.c,d@e.f"),
         PI::ERR_INVALID_INPUT_CHARACTER},
        {"comma in the user", 5, Text(PI::PROP_USERNAME, "a,b"), PI::ERR_INVALID_INPUT_CHARACTER},
        {"no mail server", 5, Text(PI::PROP_SMTP_SERVER, ""), PI::ERR_INVALID_PARAMETER},
        {"blank mail server", 5, Text(PI::PROP_SMTP_SERVER, " "), PI::ERR_INVALID_PARAMETER},
        {"no recipient", 5, Text(PI::PROP_RECIPIENT, ""), PI::ERR_SMTP_NO_RECIPIENTS},
        {"recipient without domain", 5, Text(PI::PROP_RECIPIENT, "root"),
         PI::ERR_SMTP_NO_RECIPIENT_MAIL},
        {"one of two recipients without domain", 5, Text(PI::PROP_RECIPIENT, "a@b.c;root"),
         PI::ERR_SMTP_NO_RECIPIENT_MAIL},
        {"read-only status", 0, Choice(PI::PROP_STATUS, PI::VAL_FAILED), PI::ERR_INVALID_PROPERTY},
        {"read-only destination", 2, Choice(PI::PROP_LOG_DESTINATION, PI::VAL_SYSTEM_EVENT_LOG),
         PI::ERR_INVALID_PROPERTY},
        {"host container", 6, Text(PI::PROP_NAME, "x"), PI::ERR_INVALID_OBJECT_ID},
        {"unused number", 7, Text(PI::PROP_NAME, "x"), PI::ERR_INVALID_OBJECT_ID},
        {"directory server without single sign-on", 9, Text(PI::PROP_LDAP_SERVER, "x"),
         PI::ERR_INVALID_OBJECT_ID},
        {"task", 20, Text(PI::PROP_NAME, "x"), PI::ERR_INVALID_OBJECT_ID},
    };
    const std::string before = ReadText(Bin() / "vxcore.ini");
    const std::string logName = gEcb.m_LogFileName;
    const std::string description = gEcb.m_MailLogSenderDescription;
    const std::string server = gEcb.m_MailLogSMTPServer;
    const std::string recipient = gEcb.m_MailLogRecipient;
    for (const auto& c : cases) {
        EXPECT_EQ(Set(c.local, c.property), c.expected) << c.name;
    }
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini"), before);
    EXPECT_EQ(gEcb.m_LogFileName, logName);
    EXPECT_EQ(gEcb.m_MailLogSenderDescription, description);
    EXPECT_EQ(gEcb.m_MailLogSMTPServer, server);
    EXPECT_EQ(gEcb.m_MailLogRecipient, recipient);
    // The same description without the comma is stored; the scheduler takes anything.
    EXPECT_EQ(Set(5, Text(PI::PROP_SENDER_DESCRIPTION, "raid host")), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_MailLogSenderDescription, "raid host");
    EXPECT_EQ(Set(4, Text(PI::PROP_NAME, "x")), PI::ERR_SUCCESS);
}

TEST_F(CoreObjectsTest, ASettingThatCannotBeSavedIsRefusedAndChangesNothing) {
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    const struct {
        const char* name;
        std::uint64_t local;
        PI::CProperty property;
        std::function<std::string()> record;
    } cases[] = {
        {"poll interval", 0, Range(PI::PROP_POLL_INTERVAL, 9),
         [] { return std::to_string(gEcb.m_PollInterval); }},
        {"log file name", 1, Text(PI::PROP_FILE_NAME, "other.xml"),
         [] { return gEcb.m_LogFileName + "|" + gEcb.m_LogFilePath; }},
        {"system log level", 2, Choice(PI::PROP_LOG_LEVEL, MPX::LEVEL_DEBUG),
         [] { return std::to_string(gEcb.m_SystemLogLevel); }},
        {"mail recipient", 5, Text(PI::PROP_RECIPIENT, "a@b.c;d@e.f"),
         [] { return gEcb.m_MailLogRecipient; }},
        {"mail sender", 5, Text(PI::PROP_SENDER, "raid@b.c"), [] { return gEcb.m_MailLogSender; }},
        {"administrators' group", 3, Text(PI::PROP_RAID_ADMIN_GROUP, "storage"),
         [] { return gEcb.m_RaidAdminGroup; }},
        {"CAS server", 8, Text(PI::PROP_CAS_SERVER, "cas.example.com"),
         [] { return gEcb.m_CASServer.GetServer(); }},
        {"directory server", 9, Text(PI::PROP_LDAP_SERVER, "ldap.example.com"),
         [] { return gEcb.m_LDAPServers.at(0)->GetServer(); }},
        {"single sign-on off", 3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_DISABLED),
         [] {
             return std::to_string(gEcb.m_CASState) + "|" +
                    std::to_string(gEcb.m_LDAPObjects.size()) + "|" +
                    std::to_string(gEcb.m_SystemObject.GetChildren().size());
         }},
    };
    const std::string core = ReadText(Bin() / "vxcore.ini");
    const std::string loader = ReadText(Bin() / "vxloader.ini");
    const std::string xml = ReadText(Bin() / "vxloader.xml");
    for (const auto& c : cases) {
        const std::string before = c.record();
        {
            VxTest::CFullDisk full;
            EXPECT_EQ(Set(c.local, c.property), PI::ERR_FILE_OPEN_FAILED) << c.name;
        }
        EXPECT_EQ(c.record(), before) << c.name;
    }
    EXPECT_EQ(ReadText(Bin() / "vxcore.ini"), core);
    EXPECT_EQ(ReadText(Bin() / "vxloader.ini"), loader);
    EXPECT_EQ(ReadText(Bin() / "vxloader.xml"), xml);
    // With room again the same change is saved.
    EXPECT_EQ(Set(0, Range(PI::PROP_POLL_INTERVAL, 9)), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_PollInterval, 9u);
    EXPECT_EQ(IniValue("vxcore.ini", "Config", "PollInterval"), "9");
}

TEST_F(CoreObjectsTest, ADirectoryServerThatCannotBeSavedIsNeitherAddedNorDeleted) {
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    MPX::IMPX_IMPL client;
    PI::COperation add;
    add.SetID(PI::OP_ADD_LDAP_SERVER);
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LDAP_SERVER);
    ASSERT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    const auto servers = [] {
        return std::to_string(gEcb.m_LDAPServers.size()) + "|" +
               std::to_string(gEcb.m_LDAPObjects.size()) + "|" +
               std::to_string(gEcb.m_SystemObject.GetChildren().size());
    };
    const std::string before = servers();
    const std::string xml = ReadText(Bin() / "vxloader.xml");
    {
        VxTest::CFullDisk full;
        EXPECT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_FILE_OPEN_FAILED);
        EXPECT_EQ(client.ExecuteMPXOperation(Core(10), remove), PI::ERR_FILE_OPEN_FAILED);
    }
    EXPECT_EQ(servers(), before);
    EXPECT_EQ(ReadText(Bin() / "vxloader.xml"), xml);
}

TEST_F(CoreObjectsTest, SingleSignOnAddsItsServersToTheDispatchersFileAndRemovesThemAgain) {
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    ASSERT_EQ(gEcb.m_LDAPObjects.size(), 1u);
    EXPECT_EQ(gEcb.m_LDAPObjects[0].GetID(), Core(9));
    const auto& children = gEcb.m_SystemObject.GetChildren();
    EXPECT_EQ(std::count(children.begin(), children.end(), Core(8)), 1);
    EXPECT_EQ(std::count(children.begin(), children.end(), Core(9)), 1);
    // Enabling again adds nothing twice.
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_LDAPServers.size(), 1u);
    EXPECT_EQ(std::count(children.begin(), children.end(), Core(9)), 1);

    EXPECT_EQ(Set(8, Text(PI::PROP_CAS_SERVER, "cas.example.com")), PI::ERR_SUCCESS);
    EXPECT_EQ(Set(8, Choice(PI::PROP_CAS_URI_SERVICEVALIDATE, PI::VAL_VALIDATE)), PI::ERR_SUCCESS);
    EXPECT_EQ(Set(9, Text(PI::PROP_LDAP_SERVER, "ldap.example.com")), PI::ERR_SUCCESS);
    EXPECT_EQ(Set(9, Range(PI::PROP_LDAP_PORT_NUMBER, 1636)), PI::ERR_SUCCESS);
    EXPECT_EQ(Set(9, Text(PI::PROP_PASSWORD, "bindpw")), PI::ERR_SUCCESS);
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_file((Bin() / "vxloader.xml").c_str()));
    EXPECT_STREQ(document.select_node("/config/authentication/cas/server").node().text().get(),
                 "cas.example.com");
    EXPECT_STREQ(
        document.select_node("/config/authentication/cas/uriServiceValidate").node().text().get(),
        "/validate");
    const TLX::XML::xml_node ldap = document.select_node("/config/authorization/ldapServer").node();
    ASSERT_TRUE(ldap);
    EXPECT_STREQ(ldap.child("server").text().get(), "ldap.example.com");
    EXPECT_STREQ(ldap.child("port").text().get(), "1636");
    const std::string stored = ldap.child("securityCredentials").text().get();
    EXPECT_EQ(stored.rfind("ENC1(", 0), 0u) << stored;
    EXPECT_EQ(Clear(stored), "bindpw");
    EXPECT_EQ(ReadText(Bin() / "vxloader.xml").find("bindpw"), std::string::npos);
    // The dispatcher's next start reads the same servers.
    ASSERT_EQ(gEcb.Init(), 1u);
    EXPECT_EQ(gEcb.m_CASState, MPX::VALUE_ENABLED);
    ASSERT_EQ(gEcb.m_LDAPServers.size(), 1u);
    EXPECT_EQ(gEcb.m_LDAPServers[0]->GetServer(), "ldap.example.com");

    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_DISABLED)), PI::ERR_SUCCESS);
    ASSERT_TRUE(document.load_file((Bin() / "vxloader.xml").c_str()));
    EXPECT_FALSE(document.select_node("/config/authentication"));
    EXPECT_FALSE(document.select_node("/config/authorization"));
    EXPECT_TRUE(gEcb.m_LDAPObjects.empty());
    EXPECT_EQ(std::count(children.begin(), children.end(), Core(8)), 0);
    EXPECT_EQ(std::count(children.begin(), children.end(), Core(9)), 0);
}

TEST_F(CoreObjectsTest, OnlyTheLastOfSeveralDirectoryServersCanBeDeleted) {
    MPX::IMPX_IMPL client;
    PI::COperation add;
    add.SetID(PI::OP_ADD_LDAP_SERVER);
    EXPECT_EQ(client.CheckMPXOperation(Core(3), add), PI::ERR_GENERAL); // single sign-on off
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LDAP_SERVER);
    EXPECT_EQ(client.CheckMPXOperation(Core(9), remove), PI::ERR_GENERAL); // the only one
    ASSERT_EQ(client.CheckMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    ASSERT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    ASSERT_EQ(gEcb.m_LDAPObjects.size(), 2u);
    EXPECT_EQ(gEcb.m_LDAPObjects[1].GetID(), Core(10));
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_file((Bin() / "vxloader.xml").c_str()));
    EXPECT_EQ(document.select_nodes("/config/authorization/ldapServer").size(), 2u);

    EXPECT_EQ(client.CheckMPXOperation(Core(9), remove), PI::ERR_GENERAL);
    EXPECT_EQ(client.CheckMPXOperation(Core(11), remove), PI::ERR_INVALID_OBJECT_ID);
    ASSERT_EQ(client.CheckMPXOperation(Core(10), remove), PI::ERR_SUCCESS);
    ASSERT_EQ(client.ExecuteMPXOperation(Core(10), remove), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_LDAPObjects.size(), 1u);
    ASSERT_TRUE(document.load_file((Bin() / "vxloader.xml").c_str()));
    EXPECT_EQ(document.select_nodes("/config/authorization/ldapServer").size(), 1u);

    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    }
    EXPECT_EQ(client.CheckMPXOperation(Core(3), add), PI::ERR_GENERAL); // ten of them
}

struct MaskCase {
    const char* name;
    std::uint64_t local;
    std::int32_t property;
    std::vector<std::uint32_t> masks; // of every property of that id, in order
};

TEST_F(CoreObjectsTest, EveryPropertyIsReadBackWithItsClientMask) {
    const std::uint32_t most = 0xFFFFFFDF;
    const std::uint32_t keep = PI::CProperty().GetSupportedClients();
    gEcb.m_HostName = "raidhost";
    // System logging off: its destination is then shown to no client.
    gEcb.m_SystemLogging = MPX::VALUE_DISABLED;
    const MaskCase cases[] = {
        {"core name", 0, PI::PROP_NAME, {keep}},
        {"write access", 0, PI::PROP_WRITE_ACCESS, {0}},
        {"overall status", 0, PI::PROP_OVERALL_STATUS, {most, 0x20}},
        {"adapter status", 0, PI::PROP_ADAPTER_STATUS, {most, 0x20}},
        {"logical drive status", 0, PI::PROP_LOGICAL_DRIVE_STATUS, {most, 0x20}},
        {"physical drive status", 0, PI::PROP_PHYSICAL_DRIVE_STATUS, {most, 0x20}},
        {"poll interval", 0, PI::PROP_POLL_INTERVAL, {keep}},
        {"file logging", 1, PI::PROP_LOGGING, {keep}},
        {"file size", 1, PI::PROP_FILE_SIZE, {most}},
        {"file level", 1, PI::PROP_LOG_LEVEL, {most}},
        {"system logging", 2, PI::PROP_LOGGING, {keep}},
        {"system destination, system log off", 2, PI::PROP_LOG_DESTINATION, {0}},
        {"system status", 3, PI::PROP_STATUS, {0}},
        {"admin group", 3, PI::PROP_RAID_ADMIN_GROUP, {most}},
        {"single sign-on", 3, PI::PROP_SINGLE_SIGN_ON, {keep}},
        {"mail logging", 5, PI::PROP_LOGGING, {keep}},
        {"mail server, mail off", 5, PI::PROP_SMTP_SERVER, {0}},
        {"mail password, mail off", 5, PI::PROP_PASSWORD, {0}},
        {"CAS server, single sign-on off", 8, PI::PROP_CAS_SERVER, {0}},
        {"scheduler document", 4, PI::PROP_SCHEDULE_TASKS, {2}},
    };
    for (const MaskCase& c : cases) {
        std::vector<std::uint32_t> masks;
        for (const PI::CProperty& p : Properties(c.local, c.property)) {
            EXPECT_EQ(p.GetID(), c.property) << c.name;
            masks.push_back(p.GetSupportedClients());
        }
        EXPECT_EQ(masks, c.masks) << c.name;
    }
    // With file logging off all seven properties stay, six of them shown to no client.
    ASSERT_EQ(Set(1, Choice(PI::PROP_LOGGING, PI::VAL_DISABLED)), PI::ERR_SUCCESS);
    const std::vector<PI::CProperty> fileLog = Properties(1);
    ASSERT_EQ(fileLog.size(), 7u);
    EXPECT_EQ(std::count_if(fileLog.begin(), fileLog.end(),
                            [](const PI::CProperty& p) { return p.GetSupportedClients() == 0; }),
              6);
    // A property the object does not have: an empty list and success; an unknown object fails.
    EXPECT_TRUE(Properties(2, PI::PROP_SMTP_SERVER).empty());
    MPX::IMPX_IMPL client;
    std::vector<PI::CProperty> out;
    EXPECT_EQ(client.GetMPXProperties(Core(6), out, 1), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_EQ(client.GetMPXProperties(Core(7), out, 1), PI::ERR_INVALID_OBJECT_ID);
    PI::CProperty missing(PI::PROP_SMTP_SERVER, false);
    EXPECT_EQ(client.GetMPXProperty(Core(2), missing), PI::ERR_GENERAL);
}

TEST_F(CoreObjectsTest, ChoicesShowTheStoredWords) {
    const struct {
        const char* stored;
        int shown;
    } protocols[] = {{"smtps", PI::VAL_SMTPS},
                     {"smtp", PI::VAL_SMTP},
                     {"", PI::VAL_SMTP},
                     {"SMTPS", PI::VAL_SMTP}};
    for (const auto& c : protocols) {
        gEcb.m_MailLogSMTPProtocol = c.stored;
        const std::vector<PI::CProperty> mail = Properties(5);
        EXPECT_EQ(ChoiceOf(Find(mail, PI::PROP_SMTP_PROTOCOL)), c.shown) << c.stored;
    }
    const struct {
        const char* uri;
        int shown;
    } validates[] = {{"/validate", PI::VAL_VALIDATE},
                     {"/serviceValidate", PI::VAL_SERVICEVALIDATE},
                     {"/validate/", PI::VAL_SERVICEVALIDATE}};
    for (const auto& c : validates) {
        gEcb.m_CASServer.SetURIServiceValidate(c.uri);
        const std::vector<PI::CProperty> cas = Properties(8);
        EXPECT_EQ(ChoiceOf(Find(cas, PI::PROP_CAS_URI_SERVICEVALIDATE)), c.shown) << c.uri;
    }
}

TEST_F(CoreObjectsTest, DirectoryServerObjectsAnswerOnlyForConfiguredServers) {
    ASSERT_EQ(Set(3, Choice(PI::PROP_SINGLE_SIGN_ON, PI::VAL_ENABLED)), PI::ERR_SUCCESS);
    MPX::IMPX_IMPL client;
    PI::COperation add;
    add.SetID(PI::OP_ADD_LDAP_SERVER);
    ASSERT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    ASSERT_EQ(client.ExecuteMPXOperation(Core(3), add), PI::ERR_SUCCESS);
    std::vector<PI::CProperty> out;
    EXPECT_EQ(client.GetMPXProperties(Core(11), out, 1), PI::ERR_SUCCESS);
    EXPECT_EQ(out.size(), 11u);
    EXPECT_EQ(client.GetMPXProperties(Core(12), out, 1), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(out.empty());
}

PI::CTask StoredTask(std::uint64_t local, std::uint32_t errors, std::uint64_t rule,
                     std::uint64_t objectId, const std::string& internalId) {
    PI::CTask task;
    task.SetID(Core(local));
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetObjectID(objectId);
    task.SetObjectIDInternal(internalId);
    task.SetObjectPath("Adapter 9");
    task.SetErrorCount(errors);
    task.SetRule(rule);
    task.SetEditable(true);
    task.SetStatus(PI::VAL_OK);
    return task;
}

TEST_F(CoreObjectsTest, TaskStatusFollowsItsErrorsAndATaskWithoutItsObjectGoes) {
    const std::uint64_t system = gEcb.m_SystemObject.GetID();
    gEcb.m_HostName = "raidhost";
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks = {
            StoredTask(20, 0, MPX::RULE_KIND_DAYS, system, "raidhost"),
            StoredTask(21, 1, MPX::RULE_KIND_DAYS, system, "raidhost"),
            StoredTask(22, 4, MPX::RULE_KIND_DAYS, system, "raidhost"),
            StoredTask(23, 4, MPX::RULE_KIND_DAYS | MPX::RULE_NEVER_DISABLE, system, "raidhost"),
            // An adapter that is gone.
            StoredTask(24, 0, MPX::RULE_KIND_DAYS, PI::MakeObjectID(320, 2), "a")};
    }
    const std::pair<std::uint64_t, int> states[] = {
        {20, PI::VAL_OK}, {21, PI::VAL_WARNING}, {22, PI::VAL_ERROR}, {23, PI::VAL_WARNING}};
    for (const auto& [local, state] : states) {
        const std::vector<PI::CProperty> task = Properties(local);
        EXPECT_EQ(ChoiceOf(Find(task, PI::PROP_STATUS)), state) << local;
    }
    // One property alone leaves the task whose object is gone.
    const std::vector<PI::CProperty> target = Properties(24, PI::PROP_TARGET_ID);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].GetSupportedClients(), 0u);
    // The scheduler's document turns it into a missing task ...
    TLX::XML::xml_document document;
    const std::vector<PI::CProperty> scheduler = Properties(4);
    ASSERT_NE(Find(scheduler, PI::PROP_SCHEDULE_TASKS), nullptr);
    ASSERT_EQ(Find(scheduler, PI::PROP_SCHEDULE_TASKS)->GetValue(document), PI::ERR_SUCCESS);
    const TLX::XML::xml_node last = document.child("Tasks").last_child();
    EXPECT_STREQ(last.attribute("string2").value(), "");
    EXPECT_STREQ(last.attribute("Status").value(), "error");
    EXPECT_EQ(std::distance(document.child("Tasks").begin(), document.child("Tasks").end()), 6);
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        EXPECT_EQ(gEcb.m_Tasks.back().GetStatus(), PI::VAL_MISSING);
        EXPECT_EQ(gEcb.m_Tasks.back().GetErrorCount(), 5u);
        // ... and all of a task without its internal id deletes it.
        gEcb.m_Tasks.back().SetObjectIDInternal("");
    }
    MPX::IMPX_IMPL client;
    std::vector<PI::CProperty> out;
    EXPECT_EQ(client.GetMPXProperties(Core(24), out, 1), PI::ERR_INVALID_OBJECT_ID);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    EXPECT_EQ(gEcb.m_Tasks.size(), 4u);
}

TEST_F(CoreObjectsTest, ALogJustRotatedAwayCanStillBeCleared) {
    MPX::IMPX_IMPL client;
    auto check = [&client](std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return client.CheckMPXOperation(Core(1), operation);
    };
    WriteText(gEcb.m_LogFilePath, "<EventLog>\n</EventLog>\n");
    ASSERT_EQ(check(PI::OP_ROTATE_LOG), PI::ERR_SUCCESS);
    ASSERT_TRUE(MPX::LogRotation(gEcb.m_LogFilePath, 3));
    ASSERT_FALSE(boost::filesystem::exists(gEcb.m_LogFilePath));
    // Only the numbered file is left, and the clear removes it.
    EXPECT_EQ(check(PI::OP_CLEAR_LOG), PI::ERR_SUCCESS);
    MPX::ClearLog();
    EXPECT_EQ(check(PI::OP_CLEAR_LOG), PI::ERR_GENERAL);
}

TEST_F(CoreObjectsTest, OperationChecksFollowTheSettingsAndTheTasks) {
    MPX::IMPX_IMPL client;
    auto check = [&client](std::uint64_t local, std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return client.CheckMPXOperation(Core(local), operation);
    };
    // The log file does not exist yet.
    EXPECT_EQ(check(1, PI::OP_CLEAR_LOG), PI::ERR_GENERAL);
    WriteText(gEcb.m_LogFilePath, "<EventLog>\n</EventLog>\n");
    EXPECT_EQ(check(1, PI::OP_CLEAR_LOG), PI::ERR_SUCCESS);
    EXPECT_EQ(check(1, PI::OP_ROTATE_LOG), PI::ERR_SUCCESS);
    gEcb.m_LogMethod = MPX::LOG_ROUND_ROBIN;
    EXPECT_EQ(check(1, PI::OP_ROTATE_LOG), PI::ERR_GENERAL);
    gEcb.m_FileLogging = MPX::VALUE_DISABLED;
    EXPECT_EQ(check(1, PI::OP_CLEAR_LOG), PI::ERR_GENERAL);
    EXPECT_EQ(check(1, PI::OP_SEND_TEST_MAIL), PI::ERR_INVALID_OPERATION);
    for (std::uint64_t local : {2, 7}) {
        EXPECT_EQ(check(local, PI::OP_CLEAR_LOG), PI::ERR_INVALID_OBJECT_ID) << local;
    }
    // No SNMP data provider among the clients.
    EXPECT_EQ(check(0, PI::OP_SEND_TEST_TRAP), PI::ERR_GENERAL);
    // Error counters: only tasks with errors that are not missing count.
    EXPECT_EQ(check(4, PI::OP_RESET_ERROR_COUNTERS), PI::ERR_INVALID_OPERATION);
    PI::CTask missing = StoredTask(20, 5, MPX::RULE_KIND_DAYS, Core(3), "raidhost");
    missing.SetStatus(PI::VAL_MISSING);
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks = {missing, StoredTask(21, 2, MPX::RULE_KIND_DAYS, Core(3), "raidhost")};
    }
    ASSERT_EQ(check(4, PI::OP_RESET_ERROR_COUNTERS), PI::ERR_SUCCESS);
    PI::COperation reset;
    reset.SetID(PI::OP_RESET_ERROR_COUNTERS);
    // A core without a run keeps no snapshot: the reset is kept here.
    MPX::SetTaskKeeper([](const std::vector<PI::CTask>&) { return true; });
    const PI::_ERROR_CODE done = client.ExecuteMPXOperation(Core(4), reset);
    MPX::SetTaskKeeper(nullptr);
    ASSERT_EQ(done, PI::ERR_SUCCESS);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    EXPECT_EQ(gEcb.m_Tasks[0].GetErrorCount(), 5u);
    EXPECT_EQ(gEcb.m_Tasks[1].GetErrorCount(), 0u);
}

TEST_F(CoreObjectsTest, TheBackupFileGetsAFreeNameAndIsNeverWrittenOverOrClaimedInVain) {
    MPX::IMPX_IMPL client;
    const fs::path storage = Root() / "storage";
    WriteText(storage / "nightly.xml", "old");
    WriteText(storage / "nightly_1.xml", "old");
    PI::COperation toFile;
    toFile.SetID(PI::OP_WRITE_CONFIGURATION_TO_FILE);
    toFile.GetProperties().push_back(Text(PI::PROP_STRING_PARAM, "nightly.bak"));
    ASSERT_EQ(client.CheckMPXOperation(Core(0), toFile), PI::ERR_SUCCESS);
    std::string proposed;
    toFile.GetProperties()[0].GetValue(proposed);
    EXPECT_EQ(proposed, "nightly_2.xml");
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        gEcb.m_Events.clear();
    }
    ASSERT_EQ(MPX::WriteConfigurationFile(proposed, "<Configuration/>"), PI::ERR_SUCCESS);
    EXPECT_EQ(ReadText(storage / "nightly_2.xml"), "<Configuration/>");
    EXPECT_EQ(gEcb.m_BackupName, "nightly_2.xml");
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        ASSERT_EQ(gEcb.m_Events.size(), 1u);
        EXPECT_EQ(gEcb.m_Events[0].GetMessageA(), PI::EVT_CONFIGURATION_WRITTEN_TO_FILE);
        EXPECT_EQ(gEcb.m_Events[0].GetPlaceHolder1(), (storage / "nightly_2.xml").string());
        gEcb.m_Events.clear();
    }
    // A file that appeared in between stays as it is; a refused name is refused.
    EXPECT_EQ(MPX::WriteConfigurationFile("nightly.xml", "new"), PI::ERR_FILE_EXIST);
    EXPECT_EQ(ReadText(storage / "nightly.xml"), "old");
    EXPECT_EQ(MPX::WriteConfigurationFile("../nightly.xml", "new"), PI::ERR_INVALID_CHARACTER);
    // A file that cannot be made is a failure without the event of a written backup.
    fs::remove_all(storage);
    EXPECT_EQ(MPX::WriteConfigurationFile("weekly.xml", "new"), PI::ERR_GENERAL);
    EXPECT_EQ(gEcb.m_BackupName, "nightly_2.xml");
    CSyncGuard sg;
    gEcb.m_EventsLock.Enter(sg);
    EXPECT_TRUE(gEcb.m_Events.empty());
}

TEST_F(CoreObjectsTest, TheCoreObjectsOfferTheirOperationsForTheClientsMenus) {
    const struct {
        std::uint64_t local;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {1, {PI::OP_CLEAR_LOG, PI::OP_ROTATE_LOG}},
        {2, {}},
        {3,
         {PI::OP_WRITE_CONFIGURATION_TO_STRING, PI::OP_RESTORE_CONFIGURATION_FROM_STRING,
          PI::OP_START_MDC, PI::OP_START_CHECK, PI::OP_START_PATROLREAD, PI::OP_RECALIBRATION,
          PI::OP_ADD_SERVER, PI::OP_ADD_LDAP_SERVER}},
        {5, {PI::OP_SEND_TEST_MAIL}},
        {6, {PI::OP_ADD_SERVER, PI::OP_ADD_SERVER}},
        {8, {PI::OP_TEST_CAS_CONNECTION}},
        {9, {PI::OP_TEST_LDAP_CONNECTION, PI::OP_DELETE_LDAP_SERVER}},
    };
    for (const auto& c : cases) {
        std::vector<PI::COperation> offered;
        MPX::IMPX_IMPL::GetMPXOperations(Core(c.local), offered);
        std::vector<std::int32_t> ids;
        for (const PI::COperation& o : offered) {
            ids.push_back(o.GetID());
        }
        EXPECT_EQ(ids, c.ids) << c.local;
    }
    // The configuration operations carry the one text the write fills and the restore reads.
    std::vector<PI::COperation> system;
    MPX::IMPX_IMPL::GetMPXOperations(Core(3), system);
    for (std::size_t k : {0u, 1u}) {
        ASSERT_EQ(system[k].GetProperties().size(), 1u);
        EXPECT_EQ(system[k].GetProperties()[0].GetID(), PI::PROP_STRING_PARAM);
        EXPECT_EQ(system[k].GetProperties()[0].GetIsSettable(), k == 1);
        // The write only reads: a member of the user group may make a backup.
        EXPECT_EQ(system[k].GetAccessType(), k == 0 ? PI::ACCESS_READ : PI::ACCESS_WRITE);
    }
    // A run-on-all operation may be scheduled and carries its run-mode flag.
    EXPECT_TRUE(system[2].GetIntervalStartable());
    ASSERT_EQ(system[2].GetProperties().size(), 1u);
    EXPECT_EQ(system[2].GetProperties()[0].GetID(), PI::PROP_BOOLEAN_PARAM);
}

} // namespace
} // namespace CoreTests
