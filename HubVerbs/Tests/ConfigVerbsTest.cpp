// The verbs that read and change settings and whole configurations, driven against the test
// plugin: get and set, help topics, restore, write, zap and delete.
#include "VerbsSessionFixture.h"

#include "PiPluginApi.h"

namespace DpTests {
namespace {

using HubVerbsTests::CliReply;

constexpr std::uint64_t ADAPTER = PI::MakeObjectID(320, 2);

class ConfigVerbsTest : public VerbsSessionTest {
protected:
    // The fixture with more adapter properties in front of its own.
    static std::string WithAdapterProperties(const std::string& properties,
                                             const std::string& state = ReadFixture()) {
        std::string fixture = state;
        const std::string key = "\"properties\": [";
        fixture.insert(fixture.find(key) + key.size(), properties + ",");
        return fixture;
    }

    // The fixture with a second adapter, 40, that has no logical drives, in front of its own.
    static std::string WithEmptyAdapter(std::string state) {
        const std::string key = "\"adapters\": [";
        state.insert(state.find(key) + key.size(),
                     R"({"id": 40, "type": "OBJ_SAS_ADAPTER", "name": "Test adapter 1",)"
                     R"( "pci": [0, 60, 0, 0]},)");
        return state;
    }

    // The restore of the core in the service waits for the plugin between its steps; the test
    // plugin is done at once.
    void NoRestorePauses() {
        auto pause = reinterpret_cast<void (*)(unsigned)>(
            LoadedSymbol("vxcore.so", "_ZN3MPX15SetRestorePauseEj"));
        ASSERT_NE(pause, nullptr);
        pause(0);
    }

    // The journal's lines of a command and operation on an object, and the last of them.
    int JournalLines(const char* command, int operation, std::uint64_t objectId,
                     std::string* last = nullptr) {
        const std::string line = std::string("{\"command\":\"") + command +
                                 "\",\"object\":" + std::to_string(objectId) +
                                 ",\"operation\":" + std::to_string(operation) + ",";
        int count = 0;
        std::istringstream journal(Journal());
        for (std::string entry; std::getline(journal, entry);) {
            if (entry.rfind(line, 0) != 0)
                continue;
            ++count;
            if (last != nullptr)
                *last = entry;
        }
        return count;
    }
};

TEST_F(ConfigVerbsTest, ASetValueIsReadBackByTheGetVerb) {
    StartService();
    const CliReply set = Run({"-s", "64/2", "Rebuild_Rate", "55"});
    ASSERT_EQ(set.Code, 4097u);
    EXPECT_EQ(set.Number(1), 0) << set.Text(0);
    EXPECT_EQ(set.Text(0), "");
    const CliReply get = Run({"-g", "64/2", "rebuildrate"});
    EXPECT_EQ(get.Number(1), 0) << get.Text(0);
    EXPECT_EQ(get.Text(0), "55 %\n");
    const CliReply choice = Run({"-s", "64/2", "alarm_control", "DISABLED", "-quiet"});
    EXPECT_EQ(choice.Number(1), 0) << choice.Text(0);
    EXPECT_EQ(Run({"-g", "64/2", "alarm_control"}).Text(0), "Disabled\n");
    Stop();
}

TEST_F(ConfigVerbsTest, APropertySetThePluginRefusesNamesThePropertyAndTheReason) {
    StartService(
        FixtureWith(R"("confirmations": [])", R"([{"command": 7, "result": "ERR_GENERAL"}])"));
    const CliReply set = Run({"-s", "64/2", "rebuild_rate", "55"});
    EXPECT_EQ(set.Number(1), 1);
    EXPECT_EQ(set.Text(0), "Property 'Rebuild rate' for object '64/2' (SAS adapter) was not set: "
                           "Unspecified error occurred. (20000)\n");
    Stop();
}

struct SET_CASE {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    const char* Output;
};

class SetRejectionTest : public ConfigVerbsTest, public ::testing::WithParamInterface<SET_CASE> {};

TEST_P(SetRejectionTest, ARejectedValueChangesNothingAndSaysWhy) {
    const SET_CASE& c = GetParam();
    StartService(WithAdapterProperties(
        R"({"id": "PROP_POLL_INTERVAL", "settable": true, "range": [2, 2, 255, 1]})"));
    const CliReply reply = Run(c.Args);
    ASSERT_EQ(reply.Code, 4097u);
    EXPECT_EQ(reply.Text(0), c.Output);
    EXPECT_EQ(reply.Number(1), c.Code);
    EXPECT_EQ(Run({"-g", "64/2", "rebuild_rate"}).Text(0), "30 %\n");
    EXPECT_EQ(Run({"-g", "64/2", "poll_interval"}).Text(0), "2\n");
    Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetRejectionTest,
    ::testing::Values(
        SET_CASE{"PollIntervalAboveItsRange",
                 {"-s", "64/2", "poll_interval", "500"},
                 13,
                 "Value '500' for object '64/2' (SAS adapter) out of range [2 - 255].\n"},
        SET_CASE{"RangeBelowItsMinimum",
                 {"-s", "64/2", "rebuild_rate", "-1"},
                 13,
                 "Value '-1' for object '64/2' (SAS adapter) out of range [0 - 100].\n"},
        SET_CASE{"RangeNotANumber",
                 {"-s", "64/2", "rebuild_rate", "12a"},
                 13,
                 "Invalid value '12a' for object '64/2' (SAS adapter).\n"},
        SET_CASE{"RangeAlreadySet",
                 {"-s", "64/2", "rebuild_rate", "30"},
                 0,
                 "Value '30' for object '64/2' (SAS adapter) already set.\n"},
        SET_CASE{"ChoiceAlreadySet",
                 {"-s", "64/2", "alarm_control", "enabled"},
                 0,
                 "Value 'enabled' for object '64/2' (SAS adapter) already set.\n"},
        SET_CASE{"ChoiceUnknown",
                 {"-s", "64/2", "alarm_control", "loud"},
                 13,
                 "Invalid value 'loud' for object '64/2' (SAS adapter).\n"},
        SET_CASE{"NotSettable",
                 {"-s", "64/2", "firmware_version", "1.0"},
                 6,
                 "Property 'Firmware version' for object '64/2' (SAS adapter) is not settable!\n"},
        SET_CASE{"UnknownPropertyLowerCased",
                 {"-s", "64/2", "Speed", "1"},
                 3,
                 "Property 'speed' for object '64/2' (SAS adapter) not found.\n"},
        SET_CASE{"UnknownObject",
                 {"-s", "64/99", "speed", "1"},
                 3,
                 "Object with index '64/99' not found.\n"}),
    [](const ::testing::TestParamInfo<SET_CASE>& tested) { return tested.param.Name; });

TEST_F(ConfigVerbsTest, ThePollIntervalOfTheCoreTakesTwoTo255Seconds) {
    StartService();
    // The multiplexer object of the core is 21/0.
    const CliReply outside = Run({"-s", "21/0", "poll_interval", "500"});
    EXPECT_EQ(outside.Number(1), 13);
    EXPECT_EQ(outside.Text(0),
              "Value '500' for object '21/0' (Multiplexer) out of range [2 - 255].\n");
    EXPECT_EQ(Run({"-s", "21/0", "poll_interval", "10", "-quiet"}).Number(1), 0);
    EXPECT_EQ(Run({"-g", "21/0", "poll_interval"}).Text(0).rfind("10", 0), 0u);
    Stop();
}

TEST_F(ConfigVerbsTest, TheSetHelpListsTheSettablePropertiesOfAnObjectWithTheirValues) {
    StartService();
    const CliReply reply = Run({"-?", "SET", "64/2"});
    EXPECT_EQ(reply.Number(1), 0);
    const std::string& text = reply.Text(0);
    EXPECT_EQ(text.rfind("vxshell v7.10.2\nUsage:\n", 0), 0u) << text;
    EXPECT_NE(text.find("  -s | --set <64/AdpIdx>   rebuild_rate <int32> [0..100,1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  -s | --set <64/AdpIdx>   alarm_control (enabled | disabled)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("firmware"), std::string::npos) << text;
    const CliReply missing = Run({"-?", "exec", "64/99"});
    EXPECT_EQ(missing.Number(1), 13);
    EXPECT_NE(missing.Text(0).find("There is no object '64/99'!\n"), std::string::npos);
    Stop();
}

TEST_F(ConfigVerbsTest, TheExecHelpNamesTheOperationsOfAnObjectWithTheirPlaceholders) {
    StartService();
    const CliReply reply = Run({"--help", "exec", "64/10"});
    EXPECT_NE(reply.Text(0).find("  -e | --exec <64/PDIdx>    locate\n"), std::string::npos)
        << reply.Text(0);
    Stop();
}

TEST_F(ConfigVerbsTest, TheWriteOfTheSystemOrOfAnAdapterAnswersItsConfigurationDocument) {
    StartService();
    const CliReply system = Run({"-w", "21/3"});
    ASSERT_EQ(system.Number(1), 0) << system.Text(0);
    // The whole configuration: the test plugin's adapter with its logical drive and disks.
    EXPECT_EQ(system.Text(0).rfind("<?xml", 0), 0u) << system.Text(0);
    EXPECT_NE(system.Text(0).find("<Logicaldrive Name=\"System\""), std::string::npos)
        << system.Text(0);
    EXPECT_NE(system.Text(0).find("<Disk Name=\"Disk 3\""), std::string::npos);
    const CliReply adapter = Run({"-w", "64/2"});
    ASSERT_EQ(adapter.Number(1), 0) << adapter.Text(0);
    EXPECT_NE(adapter.Text(0).find("<Logicaldrive Name=\"System\""), std::string::npos)
        << adapter.Text(0);
    Stop();
}

TEST_F(ConfigVerbsTest, AWriteLeavesAnotherClientsWriteAccessAlone) {
    StartService();
    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    ASSERT_TRUE(create != nullptr && release != nullptr);
    MPX::IMPX* holder = nullptr;
    ASSERT_EQ(create(&holder, false), PI::ERR_SUCCESS);
    holder->Initialize({"operator", 311, false});
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(holder->ExecuteOperation(Core()->m_MPXObject.GetID(), access), PI::ERR_SUCCESS);
    MPX::IMPX* other = nullptr;
    ASSERT_EQ(create(&other, false), PI::ERR_SUCCESS);
    other->Initialize({"viewer", 311, false});
    // Whether the holder still holds write access: then the other client cannot get it.
    const auto holds = [&] {
        PI::COperation get;
        get.SetID(PI::OP_GET_WRITE_ACCESS);
        return other->ExecuteOperation(Core()->m_MPXObject.GetID(), get) ==
               PI::ERR_WRITE_ACCESS_DENIED;
    };
    const CliReply write = Run({"-w", "21/3"});
    EXPECT_EQ(write.Number(1), 0) << write.Text(0);
    EXPECT_TRUE(holds());
    release(&other);
    release(&holder);
    Stop();
}

TEST_F(ConfigVerbsTest, ARestoreAsksAtLevelThreeAndRebuildsTheConfigurationOnlyAfterYes) {
    StartService();
    NoRestorePauses();
    const CliReply backup = Run({"-w", "21/3"});
    ASSERT_EQ(backup.Number(1), 0) << backup.Text(0);

    auto declined = Connect();
    const CliReply question = declined->Command({"-r", backup.Text(0)});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    EXPECT_EQ(question.Number(0), 3);
    EXPECT_EQ(question.Text(1), "Are you sure to restore the configuration?\n");
    EXPECT_EQ(declined->Answer(3, question.Text(1), "y").Text(0), "Answer was 'y'. Abort.");
    EXPECT_EQ(Executes(PI::OP_CLEAR_CONFIGURATION, ADAPTER), 0);
    EXPECT_EQ(Executes(PI::OP_CREATE_LOGICAL_DRIVE, ADAPTER), 0);

    auto confirmed = Connect();
    ASSERT_EQ(confirmed->Command({"-r", backup.Text(0)}).Code, 4096u);
    const CliReply result = confirmed->Answer(3, question.Text(1), "yes");
    EXPECT_EQ(result.Code, 4097u);
    EXPECT_EQ(result.Number(1), 0) << result.Text(0);
    // The adapter still holds the backup's drive: it is cleared, and the drive is made again on
    // the same disks.
    EXPECT_EQ(Executes(PI::OP_CLEAR_CONFIGURATION, ADAPTER), 1) << Journal();
    std::string created;
    ASSERT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE, ADAPTER, &created), 1)
        << Journal();
    EXPECT_NE(created.find("\"result\":0,"), std::string::npos) << created;
    for (std::uint64_t disk : {PI::MakeObjectID(320, 13), PI::MakeObjectID(320, 14)}) {
        EXPECT_NE(created.find("<Drive ObjectID=\\\"" + std::to_string(disk) + "\\\""),
                  std::string::npos)
            << created;
    }
    Stop();
}

TEST_F(ConfigVerbsTest, ARestoreOfTextThatIsNoConfigurationFailsBeforeAnythingRuns) {
    StartService();
    const CliReply reply = Run({"-r", "-quiet", "<not a configuration"});
    // The restore failed, and the output says why.
    EXPECT_EQ(reply.Number(1), 1) << reply.Text(0);
    EXPECT_FALSE(reply.Text(0).empty());
    EXPECT_EQ(Executes(PI::OP_CLEAR_CONFIGURATION, ADAPTER), 0);
    Stop();
}

TEST_F(ConfigVerbsTest, AWriteTheCoreCannotCarryOutIsReportedWithCode12) {
    StartService();
    const CliReply battery = Run({"-w", "64/30"});
    EXPECT_EQ(battery.Number(1), 5);
    EXPECT_EQ(battery.Text(0), "Unsupported operation for MPX object.\n");
    const CliReply missing = Run({"-w", "64/99"});
    EXPECT_EQ(missing.Number(1), 3);
    EXPECT_EQ(missing.Text(0), "Object with index '64/99' not found.\n");
    Stop();
}

TEST_F(ConfigVerbsTest, AConfirmedZapClearsTheAdapter) {
    StartService(
        FixtureWith(R"("confirmations": [{"operation": "OP_CLEAR_CONFIGURATION", "type": 3}])"));
    auto client = Connect();
    const CliReply question = client->Command({"-Z", "64/2"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    EXPECT_EQ(question.Number(0), 3);
    EXPECT_EQ(question.Text(1), "Are you sure to zap adapter '64/2'?\n");
    const CliReply result = client->Answer(3, question.Text(1), "yes");
    EXPECT_EQ(result.Number(1), 0) << result.Text(0);
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_CLEAR_CONFIGURATION, ADAPTER), 1);
    EXPECT_EQ(Run({"-Z", "64/30"}).Text(0), "Object '64/30' is no adapter.\n");
    Stop();
}

TEST_F(ConfigVerbsTest, ZapOfAllAdaptersSkipsAnAdapterWithoutLogicalDrivesAndClearsTheOthers) {
    StartService(WithEmptyAdapter(ReadFixture()));
    const CliReply reply = Run({"-Z", "-quiet"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("Adapter '64/40': "), std::string::npos) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find(" Skip.\n"), std::string::npos) << reply.Text(0);
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_CLEAR_CONFIGURATION, ADAPTER), 1);
    EXPECT_EQ(
        JournalLines("EXECUTE_OPERATION", PI::OP_CLEAR_CONFIGURATION, PI::MakeObjectID(320, 40)),
        0);
    Stop();
}

TEST_F(ConfigVerbsTest, AConfirmedDeleteRemovesTheLastLogicalDriveOfTheAdapter) {
    StartService(WithEmptyAdapter(FixtureWith(
        R"("confirmations": [{"operation": "OP_DELETE_LAST_LOGICAL_DRIVE", "type": 2}])")));
    auto client = Connect();
    const CliReply question = client->Command({"-d", "64/2"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    EXPECT_EQ(question.Text(1),
              "Are you sure to delete the last logical drive on adapter '64/2'?\n");
    EXPECT_EQ(client->Answer(2, question.Text(1), "y").Number(1), 0);
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_DELETE_LAST_LOGICAL_DRIVE, ADAPTER), 1);
    const CliReply empty = Run({"-d", "64/40"});
    EXPECT_EQ(empty.Number(1), 3) << empty.Text(0);
    EXPECT_EQ(empty.Text(0),
              "Adapter '64/40' has no logical drives, delete not possible! Abort.\n");
    Stop();
}

TEST_F(ConfigVerbsTest, AConfirmedMigrateHandsTheNewLayoutToThePlugin) {
    StartService();
    const CliReply reply = Run({"-m", "64/21", "raid=5", "64/10", "-quiet"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    const std::uint64_t drive = PI::MakeObjectID(320, 21);
    std::string line;
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_MIGRATE_LOGICAL_DRIVE, drive, &line), 1)
        << Journal();
    for (std::uint64_t disk : {13, 14, 10})
        EXPECT_NE(line.find(std::to_string(PI::MakeObjectID(320, disk))), std::string::npos)
            << line;
    Stop();
}

TEST_F(ConfigVerbsTest, AMigrateOntoADiskTheCoresRulesBlockIsRefused) {
    StartService();
    // The SATA SSD of 457,862 MB can neither hold a share of the mirror of 953,869 MB disks nor
    // join SAS disks.
    const CliReply reply = Run({"-m", "64/21", "raid=5", "64/15", "-quiet"});
    EXPECT_EQ(reply.Number(1), 7) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("cannot be executed at this time"), std::string::npos)
        << reply.Text(0);
    EXPECT_EQ(Executes(PI::OP_MIGRATE_LOGICAL_DRIVE, PI::MakeObjectID(320, 21)), 0) << Journal();
    Stop();
}

TEST_F(ConfigVerbsTest, AMigrateWithoutALevelOrWithTooFewDisksIsRefused) {
    StartService();
    const CliReply noLevel = Run({"-m", "64/21", "64/10"});
    EXPECT_EQ(noLevel.Number(1), 2);
    EXPECT_EQ(noLevel.Text(0).rfind("No RAID level specified!\n", 0), 0u) << noLevel.Text(0);
    const CliReply tooFew = Run({"-m", "64/21", "raid=5"});
    EXPECT_EQ(tooFew.Number(1), 13);
    EXPECT_EQ(tooFew.Text(0), "Invalid number of disks specified.\n");
    EXPECT_EQ(Executes(PI::OP_MIGRATE_LOGICAL_DRIVE, PI::MakeObjectID(320, 21)), 0);
    Stop();
}

TEST_F(ConfigVerbsTest, TheMigrateHelpOfALogicalDriveNamesTheLevelsItCanBecome) {
    StartService();
    const CliReply reply = Run({"-?", "migrate", "64/21"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("  -m | --migrate 64/21\n  [raid=(5)]\n  (<PDIdx>)+\n"),
              std::string::npos)
        << reply.Text(0);
    Stop();
}

TEST_F(ConfigVerbsTest, AConfirmedCreateHandsTheLevelAndTheDisksToThePlugin) {
    StartService(
        FixtureWith(R"("confirmations": [{"operation": "OP_CREATE_LOGICAL_DRIVE", "type": 2}])"));
    auto client = Connect();
    const CliReply question = client->Command({"-c", "64/2", "raid=5", "64/10", "64/11", "64/12"});
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    EXPECT_EQ(question.Text(1), "Are you sure to create a new logical drive on adapter '64/2'?\n");
    EXPECT_EQ(client->Answer(2, question.Text(1), "yes").Number(1), 0);
    std::string line;
    ASSERT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_LOGICAL_DRIVE, ADAPTER, &line), 1)
        << Journal();
    for (std::uint64_t disk : {10, 11, 12})
        EXPECT_NE(line.find(std::to_string(PI::MakeObjectID(320, disk))), std::string::npos)
            << line;
    Stop();
}

struct CREATE_CASE {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    const char* Output;
};

class CreateRejectionTest : public ConfigVerbsTest,
                            public ::testing::WithParamInterface<CREATE_CASE> {};

TEST_P(CreateRejectionTest, ARefusedCreateNamesItsReasonAndCreatesNothing) {
    const CREATE_CASE& c = GetParam();
    StartService();
    const CliReply reply = Run(c.Args);
    // A usage error is followed by the verb's usage.
    EXPECT_EQ(reply.Text(0).substr(0, std::string(c.Output).size()), c.Output);
    EXPECT_EQ(reply.Number(1), c.Code);
    EXPECT_EQ(Executes(PI::OP_CREATE_LOGICAL_DRIVE, ADAPTER), 0);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CreateRejectionTest,
    ::testing::Values(
        CREATE_CASE{"NoLevel", {"-c", "64/2", "64/10"}, 2, "No RAID level specified.\n"},
        CREATE_CASE{"NoDisks", {"-c", "64/2", "raid=5"}, 13, "No disks specified.\n"},
        CREATE_CASE{"FixedCount",
                    {"-c", "64/2", "raid=1", "64/10", "64/11", "64/12"},
                    13,
                    "Invalid number of disks specified (must be 2).\n"},
        CREATE_CASE{"FailedDisk",
                    {"-c", "64/2", "raid=1", "64/10", "64/14"},
                    13,
                    "Disk '64/14' is failed. Abort.\n"},
        CREATE_CASE{"DiskTwice",
                    {"-c", "64/2", "raid=1", "64/10", "64/10"},
                    13,
                    "Disk '64/10' is already specified. Abort.\n"},
        CREATE_CASE{"NotADisk",
                    {"-c", "64/2", "raid=1", "64/10", "64/30"},
                    3,
                    "Object '64/30' is no disk\n!\n"}),
    [](const ::testing::TestParamInfo<CREATE_CASE>& tested) { return tested.param.Name; });

TEST_F(ConfigVerbsTest, TheCreateHelpOfAnAdapterListsItsLevelsAndStripes) {
    StartService();
    const CliReply reply = Run({"-?", "create", "64/2"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("  -c | --create 64/2\n  raid=(0 | 1 | 5)\n"), std::string::npos)
        << reply.Text(0);
    // The stripe sizes as the stripe word takes them: what the help shows is accepted.
    EXPECT_NE(reply.Text(0).find("64kb"), std::string::npos) << reply.Text(0);
    EXPECT_EQ(reply.Text(0).find("64_kb"), std::string::npos) << reply.Text(0);
    const CliReply create = Run({"-c", "64/2", "raid=0", "stripe=64kb", "64/10", "-quiet"});
    EXPECT_EQ(create.Number(1), 0) << create.Text(0);
    Stop();
}

TEST_F(ConfigVerbsTest, TheExecHelpShowsEveryParameterWordAndEachOperationOnce) {
    StartService();
    const std::string help = Run({"-?", "exec", "64/10"}).Text(0);
    // A number, a text and a choice are taken as words: the choice by the words of its values;
    // the copy-back's number is a disk.
    EXPECT_NE(help.find("  -e | --exec <64/PDIdx>    make_online <uint64> <string> "
                        "(enabled | disabled)\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("  -e | --exec <64/PDIdx>    start_copyback <mod/PDIdx>\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("create_dedicated_hot_spare <mod/LDIdx>\n"), std::string::npos) << help;
    std::size_t locates = 0;
    for (std::size_t at = help.find(" locate\n"); at != std::string::npos;
         at = help.find(" locate\n", at + 1))
        ++locates;
    EXPECT_EQ(locates, 1u) << help;
    Stop();
}

TEST_F(ConfigVerbsTest, TheSetHelpOfAnObjectWithoutValuesToSetSaysSo) {
    StartService();
    // The logical drive's only settable property takes no value word from the command line.
    const CliReply reply = Run({"-?", "set", "64/21"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("   No set property help available for object index '64/21'.\n"),
              std::string::npos)
        << reply.Text(0);
    EXPECT_EQ(reply.Text(0).find("--set <64/LDIdx>"), std::string::npos) << reply.Text(0);
    Stop();
}

TEST_F(ConfigVerbsTest, ALongVerbInCapitalsWithTooFewWordsShowsItsOwnUsage) {
    StartService();
    const CliReply reply = Run({"--CREATE"});
    EXPECT_EQ(reply.Number(1), 2) << reply.Text(0);
    EXPECT_NE(reply.Text(0).find("\nUsage:\n-c <mod/AdpIdx>"), std::string::npos) << reply.Text(0);
    // Not the general help: no other verb's usage.
    EXPECT_EQ(reply.Text(0).find("--zap"), std::string::npos) << reply.Text(0);
    Stop();
}

} // namespace
} // namespace DpTests
