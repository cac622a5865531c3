// The words of task schedules, servers and disk-security credentials.
#include "CmdWords.h"
#include "HubVerbs.h"

#include "TlxModule.h"
#include "TlxxSystemTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace {

using HUBVERBS::CWords;

struct Words {
    explicit Words(std::vector<std::string> args) : Args(std::move(args)) {}
    std::vector<std::string> Args;
    std::string Output;
    std::int32_t ExitCode = 0;
    CWords Frame{Args, Output, ExitCode};
};

constexpr std::uint64_t Bit(int n) {
    return std::uint64_t{1} << n;
}

// One word of a 64-bit field: its result, the field and the message.
struct FieldCase {
    std::string Word;
    int Result;
    std::uint64_t Field;
    std::string Output;
};

void CheckField(int (CWords::*parser)(std::uint64_t&), const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        Words w({c.Word});
        std::uint64_t field = 77;
        EXPECT_EQ((w.Frame.*parser)(field), c.Result) << c.Word;
        if (c.Result > 0) {
            EXPECT_EQ(field, c.Field) << c.Word;
        }
        EXPECT_EQ(w.Output, c.Output) << c.Word;
        EXPECT_EQ(w.ExitCode, c.Result < 0 ? 2 : 0) << c.Word;
        EXPECT_TRUE(w.Args.empty());
    }
}

TEST(ScheduleWords, MonthsAndWeekdaysAreListsOfBitsAndAnEmptyListFails) {
    const std::string month = " specified. Only 1-12[,1-12]* are allowed.\n";
    CheckField(&CWords::ParseMonth, {{"month=1,,12", 1, Bit(12) | Bit(23), ""},
                                     {"MONTH=3,3", 1, Bit(14), ""},
                                     {"month=,", -2, 0, "Invalid month ','" + month},
                                     {"month=", -2, 0, "Invalid month ''" + month},
                                     {"month=1,13", -2, 0, "Invalid month '1,13'" + month}});
    const std::string weekday = " specified. Only 1-7[,1-7]* are allowed.\n";
    CheckField(&CWords::ParseWeekday, {{"weekday=7", 1, Bit(10), ""},
                                       {"weekday=1,2", 1, Bit(4) | Bit(5), ""},
                                       {"weekday=0", -2, 0, "Invalid weekday '0'" + weekday}});
}

TEST(ScheduleWords, AStartDayIsADayOfTheMonthOrAWeekAndAWeekday) {
    const std::string text = " specified. Only 1-31|1-5,1-7 are allowed.\n";
    CheckField(&CWords::ParseStartday, {{"startday=31", 1, std::uint64_t{31} << 32, ""},
                                        {"startday=5,7", 1, (std::uint64_t{5} << 24) | Bit(10), ""},
                                        {"startday=10,3", -2, 0, "Invalid startday '10,3'" + text},
                                        {"startday=0", -2, 0, "Invalid startday '0'" + text},
                                        {"startday=6,1", -2, 0, "Invalid startday '6,1'" + text}});
}

TEST(ScheduleWords, ErrorFlagsAreSkipAndNoStopInAnyCase) {
    const std::string text = " specified. Only nostop[,skip]|skip are allowed.\n";
    CheckField(&CWords::ParseError,
               {{"error=SKIP", 1, Bit(40), ""},
                {"error=Skip,NoStop", 1, Bit(40) | Bit(41), ""},
                {"error=nostop", 1, Bit(41), ""},
                {"error=nostop, skip", -2, 0, "Invalid error flags 'nostop, skip'" + text}});
}

TEST(ScheduleWords, FrequencyAndRecurrenceHaveTheirRanges) {
    struct CASE {
        std::string Word;
        int Result;
        std::uint32_t Frequency;
        const char* Output;
    };
    for (const CASE& c :
         {CASE{"FREQUENCY=3", 1, 3, ""}, CASE{"frequency=06", 1, 6, ""},
          CASE{"frequency=0", -2, 0, "Invalid frequency '0' specified. Only 1-6 are allowed.\n"},
          CASE{"frequency=7", -2, 0, "Invalid frequency '7' specified. Only 1-6 are allowed.\n"},
          CASE{"other=1", 0, 4, ""}}) {
        Words w({c.Word});
        std::uint32_t frequency = 4;
        EXPECT_EQ(w.Frame.ParseFrequency(frequency), c.Result) << c.Word;
        EXPECT_EQ(frequency, c.Frequency) << c.Word;
        EXPECT_EQ(w.Output, c.Output);
    }
    std::uint32_t recurrence = 0;
    Words none({});
    EXPECT_EQ(none.Frame.ParseRecurrence(recurrence), 0);
    EXPECT_EQ(recurrence, 1u);
    Words hundred({"recurrence=100"});
    EXPECT_EQ(hundred.Frame.ParseRecurrence(recurrence), 1);
    EXPECT_EQ(recurrence, 100u);
    Words tooMany({"recurrence=500"});
    EXPECT_EQ(tooMany.Frame.ParseRecurrence(recurrence), -2);
    EXPECT_EQ(tooMany.Output, "Invalid recurrence '500' specified. Only 1-100 are allowed.\n");
}

TEST(ScheduleWords, AStartTimeIsALocalDateAndTimeWithHintsForFieldsOutOfRange) {
    const std::string form = "' specified. Only <YYYY>-<MM>-<DD>T<hh>:<mm> are allowed.";
    struct CASE {
        std::string Word;
        int Result;
        std::string Output;
    };
    for (const CASE& c :
         {CASE{"starttime=2024-02-29T23:59", 1, ""}, CASE{"starttime=2024-01-01t10:00", 1, ""},
          CASE{"starttime=2100-02-29T00:00", 1, ""},
          CASE{"starttime=2023-02-29T10:00", -2,
               "Invalid starttime '2023-02-29T10:00" + form +
                   " hint: range of days should be [1-28]. \n"},
          CASE{"starttime=2023-02-29T24:00", -2,
               "Invalid starttime '2023-02-29T24:00" + form +
                   " hint: range of hours should be [0-23]. range of days should be [1-28]. \n"},
          CASE{"starttime=2024-09-31T10:00", -2,
               "Invalid starttime '2024-09-31T10:00" + form +
                   " hint: range of days should be [1-30]. \n"},
          CASE{"starttime=2024-1-01T10:00", -2,
               "Invalid starttime '2024-1-01T10:00" + form + "\n"}}) {
        Words w({c.Word});
        std::uint64_t time = 5;
        EXPECT_EQ(w.Frame.ParseStarttime(time), c.Result) << c.Word;
        EXPECT_EQ(w.Output, c.Output);
    }
    Words leap({"starttime=2024-02-29T23:59"});
    std::uint64_t time = 0;
    leap.Frame.ParseStarttime(time);
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(time, date);
    EXPECT_EQ(date.m_Year, 2024u);
    EXPECT_EQ(date.m_Month, 2u);
    EXPECT_EQ(date.m_Day, 29u);
    EXPECT_EQ(date.m_Hour, 23u);
    EXPECT_EQ(date.m_Minute, 59u);
    EXPECT_EQ(date.m_Second, 0u);

    Words absent({});
    const std::uint64_t before = TLX::Misc::now();
    EXPECT_EQ(absent.Frame.ParseStarttime(time), 0);
    EXPECT_GE(time, before);
    EXPECT_LE(time, TLX::Misc::now());
}

TEST(ServerWords, AServerNameIsAHostNameOrAnAddress) {
    struct CASE {
        std::string Name;
        bool Valid;
    };
    for (const CASE& c :
         {CASE{"backup-host.example.com", true}, CASE{"host1", true}, CASE{"-host", false},
          CASE{"host-", false}, CASE{"::1", true}, CASE{"fe80::1", true},
          CASE{"1:2:3:4:5:6::7", false}, CASE{"::ffff:1.2.3.4", false}, CASE{"999.1.1.1", true},
          CASE{"", false}, CASE{std::string(256, 'a'), false}, CASE{std::string(255, 'a'), true}}) {
        Words w({"name=" + c.Name});
        std::string name = "x";
        EXPECT_EQ(w.Frame.ParseServerName(name), c.Valid ? 1 : -2) << c.Name;
        EXPECT_EQ(name, c.Valid ? c.Name : "");
        EXPECT_EQ(w.Output, c.Valid ? "" : "Invalid server name '" + c.Name + "' specified.\n");
    }
}

TEST(ServerWords, APortIsANumberInTheOneRangeOfAHostsPort) {
    struct CASE {
        std::string Word;
        int Result;
        std::uint32_t Port;
    };
    for (const CASE& c :
         {CASE{"port=1", 1, 1}, CASE{"port=10000", 1, 10000}, CASE{"port=80a", -2, 9},
          CASE{"port=4294967296", -2, 9}, CASE{"port=0", -13, 9}, CASE{"port=10001", -13, 9},
          CASE{"port=65536", -13, 9}}) {
        Words w({c.Word});
        std::uint32_t port = 9;
        EXPECT_EQ(w.Frame.ParsePortNumber(port), c.Result) << c.Word;
        EXPECT_EQ(port, c.Port);
        if (c.Result == -2) {
            EXPECT_EQ(w.Output, "Invalid port number: '" + c.Word + "'.\n");
        } else if (c.Result < 0) {
            EXPECT_EQ(w.Output, "Port number '" + c.Word + "' out of range [1 - 10000].\n");
        }
    }
}

TEST(CredentialWords, SecretsAreNeverQuotedAndTextsKeepTheirCase) {
    using PARSER = int (CWords::*)(std::string&);
    struct CASE {
        PARSER Parser;
        const char* Key;
        const char* Message;
    };
    for (const CASE& c :
         {CASE{&CWords::ParsePassword, "password=", "Invalid password specified.\n"},
          CASE{&CWords::ParseID, "id=", "Invalid ID specified.\n"},
          CASE{&CWords::ParseSecurityKey, "securitykey=", "Invalid security key specified.\n"},
          CASE{&CWords::ParseOldSecurityKey,
               "oldsecuritykey=", "Invalid security key specified.\n"},
          CASE{&CWords::ParsePassphrase, "passphrase=", "Invalid passphrase specified.\n"}}) {
        Words empty({c.Key});
        std::string value = "x";
        EXPECT_EQ((empty.Frame.*c.Parser)(value), -2);
        EXPECT_EQ(empty.Output, c.Message);
        EXPECT_TRUE(value.empty());
        Words given({std::string(c.Key) + "Se%sCret"});
        EXPECT_EQ((given.Frame.*c.Parser)(value), 1);
        EXPECT_EQ(value, "Se%sCret");
        EXPECT_TRUE(given.Output.empty());
    }
    Words user({"username=Admin"});
    std::string value;
    EXPECT_EQ(user.Frame.ParseUserName(value), 1);
    EXPECT_EQ(value, "Admin");
    Words operation({"operation=Start Patrol Read"});
    EXPECT_EQ(operation.Frame.ParseOperation(value), 1);
    EXPECT_EQ(value, "start patrol read");
    Words comment({"comment="});
    EXPECT_EQ(comment.Frame.ParseComment(value), -2);
    EXPECT_EQ(comment.Output, "Invalid comment '' specified.\n");
}

TEST(CredentialWords, NewKeysMustBeStrongWhileTheOldKeyIsTakenAsItIs) {
    using PARSER = int (CWords::*)(std::string&);
    struct CASE {
        PARSER Parser;
        const char* Word;
        int Result;
        const char* Output;
    };
    for (const CASE& c : {
             CASE{&CWords::ParseSecurityKey, "securitykey=Str0ng-Key", 1, ""},
             CASE{&CWords::ParseSecurityKey, "securitykey=weakkey1", -2,
                  "Invalid security key specified.\n"},
             CASE{&CWords::ParsePassphrase, "passphrase=Three-Kinds", 1, ""},
             CASE{&CWords::ParsePassphrase, "passphrase=Short1!", -2,
                  "Invalid passphrase specified.\n"},
             CASE{&CWords::ParseOldSecurityKey, "oldsecuritykey=weakkey1", 1, ""},
         }) {
        Words w({c.Word});
        std::string value = "x";
        EXPECT_EQ((w.Frame.*c.Parser)(value), c.Result) << c.Word;
        EXPECT_EQ(w.Output, c.Output) << c.Word;
        EXPECT_EQ(w.ExitCode, c.Result < 0 ? 2 : 0) << c.Word;
        // A refused key is neither kept nor quoted.
        const std::string typed = std::string(c.Word).substr(std::string(c.Word).find('=') + 1);
        EXPECT_EQ(value, c.Result < 0 ? "" : typed) << c.Word;
    }
}

TEST(CredentialWords, ACertificatePathMustExistUnlessTheWordIsRepeated) {
    const std::filesystem::path folder = testing::TempDir();
    const std::string missing = (folder / "no-such-certificate.pem").string();
    struct CASE {
        std::vector<std::string> Args;
        int Result;
        std::string Output;
    };
    for (const CASE& c :
         {CASE{{"hostcertificate=" + folder.string()}, 1, ""},
          CASE{{"hostcertificate="}, -2, "Invalid host certificate pathname '' specified.\n"},
          CASE{{"hostcertificate=" + missing},
               -2,
               "Invalid host certificate pathname '" + missing + "' specified.\n"},
          CASE{{"hostcertificate=" + missing, "hostcertificate=" + missing}, 2, ""}}) {
        Words w(c.Args);
        std::string path;
        EXPECT_EQ(w.Frame.ParseHostCertificate(path), c.Result);
        EXPECT_EQ(w.Output, c.Output);
    }
    Words client({"clientkeyfile=" + missing});
    std::string path;
    EXPECT_EQ(client.Frame.ParseClientKeyFile(path), -2);
    EXPECT_EQ(client.Output, "Invalid client key file '" + missing + "' specified.\n");
}

} // namespace
