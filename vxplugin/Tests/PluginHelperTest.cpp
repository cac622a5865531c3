// The shared helpers: text forms of catalogue texts, the event's named fields, the settable
// properties as JSON, drive-mix rules, model names and drive-life figures.
#include "PiPluginHelper.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using PI::CPluginHelper;

TEST(PluginHelper, XmlNameFormDropsTheSeparators) {
    const std::pair<const char*, const char*> cases[] = {
        {"SAS adapter", "SASadapter"},
        {"Fully qualified domain name", "Fullyqualifieddomainname"},
        {"Allow non-secure access", "Allownon-secureaccess"},
        {"Size (MB) #1 a/b:c<d=e>f.g", "SizeMB1abcdefg"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CPluginHelper::GenXMLNodeConformantString(text), expected);
    }
}

TEST(PluginHelper, DriveStatusIconsByStatusAndMedia) {
    const struct {
        std::int32_t status;
        std::int32_t hdd;
        std::int32_t ssd;
    } cases[] = {
        {PI::VAL_OPERATIONAL, 24093, 24201},        {PI::VAL_FAILED, 24074, 24177},
        {PI::VAL_AVAILABLE_SMART, 24115, 24189},    {PI::VAL_AVAILABLE, 24081, 24183},
        {PI::VAL_DEDICATED_HOTSPARE, 24081, 24183},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(CPluginHelper::GetPDStatusIcon(test.status, PI::VAL_HDD), test.hdd)
            << test.status;
        EXPECT_EQ(CPluginHelper::GetPDStatusIcon(test.status, 0), test.hdd) << "unknown media";
        EXPECT_EQ(CPluginHelper::GetPDStatusIcon(test.status, PI::VAL_SSD), test.ssd)
            << test.status;
    }
}

TEST(PluginHelper, MatchNLSComparesWithTheEnglishTextOrItsXmlName) {
    EXPECT_TRUE(CPluginHelper::MatchNLS("SAS adapter", PI::OBJ_SAS_ADAPTER, false));
    EXPECT_FALSE(CPluginHelper::MatchNLS("SASadapter", PI::OBJ_SAS_ADAPTER, false));
    EXPECT_TRUE(CPluginHelper::MatchNLS("SASadapter", PI::OBJ_SAS_ADAPTER, true));
    EXPECT_TRUE(CPluginHelper::MatchNLS("RAID-5", PI::VAL_RAID5, false));
    EXPECT_FALSE(CPluginHelper::MatchNLS("raid-5", PI::VAL_RAID5, false));
}

TEST(PluginHelper, OptionStringsGiveTheTwoTypedSpellings) {
    const struct {
        const char* text;
        const char* first;
        const char* second;
    } cases[] = {
        {"Write snapshot", "write_snapshot", "writesnapshot"},
        {"RAID-1E (CacheCade)", "raid1e_cachecade", "raid1ecachecade"},
        {"Read/Write [x].y_z", "read_write_xyz", "readwritexyz"},
    };
    for (const auto& c : cases) {
        std::string first = "old", second = "old";
        EXPECT_TRUE(CPluginHelper::OptionStrings(c.text, first, second));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

TEST(PluginHelper, EventFieldsCarryTheDescriptionWithItsPlaceholders) {
    PI::CEvent event;
    event.SetMessage(PI::EVT_LOGIN);
    event.SetPlaceHolder1("alice");
    event.SetPlaceHolder2("GUI");
    event.SetSeverity(PI::SEVERITY_WARNING);
    event.SetHostName("host1");
    event.SetSource("plgtest");
    event.SetTimeStamp(1700000000123);
    event.SetSequenceNumber(42);
    std::map<std::string, std::string> fields;
    for (const auto& [name, value] : CPluginHelper::StringifyEventMessage(event)) {
        fields[name] = value;
    }
    EXPECT_EQ(fields["EventID"], "10171");
    EXPECT_EQ(fields["Description"], "User alice (GUI) logged in");
    EXPECT_EQ(fields["Severity"], "Warning");
    EXPECT_EQ(fields["Host"], "host1");
    EXPECT_EQ(fields["Source"], "plgtest");
    EXPECT_EQ(fields["Timestamp"], "1700000000123");
    EXPECT_EQ(fields["Placeholders"], "alice|GUI||||");
    EXPECT_EQ(fields["SequenceNumber"], "42");
    EXPECT_EQ(fields["Datetime"].size(), 19u);
}

// Every insert is filled, or left out with the blank before it when its placeholder has no text.
TEST(PluginHelper, PlaceholdersFillEveryInsertOrLeaveItOutWithItsBlank) {
    const struct {
        const char* text;
        const char* first;
        const char* second;
        const char* filled;
    } cases[] = {
        {"Adapter %1: Adapter%2 removed", "Card (0)", "", "Adapter Card (0): Adapter removed"},
        {"Adapter %1: Adapter%2 removed", "Card (0)", " ", "Adapter Card (0): Adapter removed"},
        {"Adapter %1: Adapter%2 removed", "Card (0)", " SN1",
         "Adapter Card (0): Adapter SN1 removed"},
        {"Adapter %1: BBU failed", "", "", "Adapter: BBU failed"},
        {"%1 and %2 and %2 and %3", "A", "B", "A and B and B and"},
        {"%1 %2", "%2", "B", "%2 B"},
        {"100% done, %7 and %", "A", "B", "100% done, %7 and %"},
        {"%2%1", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PI::CEvent event;
        event.SetPlaceHolder1(c.first);
        event.SetPlaceHolder2(c.second);
        EXPECT_EQ(CPluginHelper::FillPlaceHolders(c.text, event), c.filled);
    }
}

TEST(PluginHelper, SettablePropertiesJsonListsOnlySettableOnesWithoutPasswords) {
    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue("fixed");
    PI::CProperty poll(PI::PROP_POLL_INTERVAL, true);
    poll.SetValue(30, 2, 255, 1);
    PI::CProperty password(PI::PROP_PASSWORD, true);
    password.SetValue("secret");
    password.SetSubType(PI::SUBTYPE_PASSWORD);
    PI::CProperty mode(PI::PROP_STATUS, true);
    mode.SetValue(PI::VAL_ENABLED, {PI::VAL_ENABLED, PI::VAL_DISABLED});

    const std::string json = CPluginHelper::GetSettablePropertiesJSON({name, poll, password, mode});
    EXPECT_EQ(json.find("secret"), std::string::npos);
    rapidjson::Document document;
    ASSERT_FALSE(document.Parse(json.c_str()).HasParseError());
    ASSERT_TRUE(document.IsArray());
    ASSERT_EQ(document.Size(), 3u);
    EXPECT_EQ(document[0]["ID"].GetInt(), PI::PROP_POLL_INTERVAL);
    EXPECT_EQ(document[0]["Value"].GetInt(), 30);
    EXPECT_EQ(document[0]["Maximum"].GetInt(), 255);
    EXPECT_FALSE(document[1].HasMember("Value"));
    EXPECT_EQ(document[2]["Choices"].Size(), 2u);
    EXPECT_EQ(CPluginHelper::GetSettablePropertiesJSON({}), "[]");
    EXPECT_NE(CPluginHelper::GetPropertiesJSON({name, poll}).find("\"fixed\""), std::string::npos);
}

TEST(PluginHelper, DriveCombinationFollowsTheMixFlags) {
    const int SAS = PI::VAL_SAS, SATA = PI::VAL_SATA, HDD = PI::VAL_HDD, SSD = PI::VAL_SSD;
    const struct {
        bool typeMix, ssdTypeMix, ssdHddMix, sedMix;
        int refType, refMedia;
        bool refSed;
        int type, media;
        bool sed;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {false, false, false, false, SAS, HDD, false, SAS, HDD, false, PI::ERR_SUCCESS},
        {false, false, false, false, SAS, HDD, false, SATA, HDD, false,
         PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD},
        {true, false, false, false, SAS, HDD, false, SATA, HDD, false, PI::ERR_SUCCESS},
        {false, true, false, false, SAS, SSD, false, SATA, SSD, false, PI::ERR_SUCCESS},
        {false, true, false, false, SAS, HDD, false, SATA, HDD, false,
         PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD},
        {true, true, false, false, SAS, HDD, false, SAS, SSD, false,
         PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD},
        {false, false, true, false, SAS, HDD, false, SAS, SSD, false, PI::ERR_SUCCESS},
        {true, true, true, false, SAS, HDD, true, SAS, HDD, false,
         PI::ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD},
        {false, false, false, true, SAS, HDD, true, SAS, HDD, false, PI::ERR_SUCCESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPluginHelper::ValidatePhysicalDriveCombination(
                      c.typeMix, c.ssdTypeMix, c.ssdHddMix, c.sedMix, c.refType, c.refMedia,
                      c.refSed, c.type, c.media, c.sed),
                  c.expected);
    }
}

// IDENTIFY DEVICE has no vendor field: the model's first word is the vendor only when it is a
// maker's, and a model that begins with any other word reports no vendor at all.
TEST(PluginHelper, SataModelNameSplitsAtTheFirstBlankOnlyAfterAMakersWord) {
    const struct {
        const char* model;
        const char* vendor;
        const char* product;
    } cases[] = {
        {"WDC WD10EZEX-08WN4A0   ", "WDC", "WD10EZEX-08WN4A0"},
        {"  ST1000DM003-1ER162", "", "ST1000DM003-1ER162"},
        {"SAMSUNG MZ7L3480 HBLT", "SAMSUNG", "MZ7L3480 HBLT"},
        {"Samsung SSD 860 EVO 500GB", "Samsung", "SSD 860 EVO 500GB"},
        {"H5 Series 480GB", "", "H5 Series 480GB"},
        {"VXE2E SATA DISK A", "", "VXE2E SATA DISK A"},
        {"M.2 (S42) 3ME3", "", "M.2 (S42) 3ME3"},
        {"WDCX WD10", "", "WDCX WD10"}, // a maker's word is a whole word
        {"Samsung", "", "Samsung"},     // nothing follows: a product of its own
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string vendor = "old", product = "old";
        CPluginHelper::SplitSATAModelName(c.model, vendor, product);
        EXPECT_EQ(vendor, c.vendor);
        EXPECT_EQ(product, c.product);
    }
}

TEST(PluginHelper, LifeTimePropertiesAreFoundByTheModelsIdentifyingCharacters) {
    const auto* found = CPluginHelper::findLifeTimeProp("SSDSC2BB240G4C  ");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->vendor, "DUVUZ");
    EXPECT_EQ(found->ratedEndurance, 140u);
    EXPECT_EQ(CPluginHelper::findLifeTimeProp("WD10EZEX"), nullptr);
    EXPECT_EQ(CPluginHelper::findLifeTimeProp(""), nullptr);
}

TEST(PluginHelper, RemainingLifeTimeFollowsTheWearSoFar) {
    const struct {
        std::uint64_t hours, bytes;
        int used;
        std::uint64_t ratedTB;
        bool ok;
        std::int64_t remaining;
    } cases[] = {
        {1000, 0, 10, 0, true, 9000},
        {1000, 0, 50, 1, true, 1000},
        {1000, 50'000'000'000'000ULL, 10, 100, true, 1000}, // 50 TB of 100 TB: 50 %
        {1000, 0, 100, 0, true, 0},
        {1000, 0, 0, 0, false, -5},
        {0, 0, 10, 0, false, -5},
    };
    for (const auto& c : cases) {
        std::int64_t remaining = -5;
        EXPECT_EQ(
            CPluginHelper::ComputeRemainingLifeTime(c.hours, c.bytes, c.used, c.ratedTB, remaining),
            c.ok);
        EXPECT_EQ(remaining, c.remaining);
    }
}

TEST(PluginHelper, BytesAreConvertedToTheLargestDecimalUnit) {
    const struct {
        std::uint64_t bytes;
        float value;
        std::int32_t units;
    } cases[] = {
        {999, 999.0f, PI::UNITS_BYTE},
        {1000, 1.0f, PI::UNITS_KILOBYTE},
        {2'000'000'000, 2.0f, PI::UNITS_GIGABYTE},
        {1'500'000'000'000, 1.5f, PI::UNITS_TERRABYTE},
        {3'000'000'000'000'000'000ULL, 3000.0f, PI::UNITS_PETABYTE},
    };
    for (const auto& c : cases) {
        float value = 0;
        std::int32_t units = 0;
        EXPECT_TRUE(CPluginHelper::ConvertBytesToOtherUnit(c.bytes, value, units));
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(units, c.units);
    }
    float value = 7;
    std::int32_t units = 7;
    EXPECT_FALSE(CPluginHelper::ConvertBytesToOtherUnit(0, value, units));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(units, 7);
}

TEST(PluginHelper, GeneratedPropertyTakesTheEightFieldsOfItsRow) {
    const PI::_PROPERTY_DESCRIPTION row = {PI::PROP_TEMPERATURE, 23326, 1, 1, -1, PI::TYPE_FLOAT,
                                           PI::UNITS_CELSIUS,    0};
    const PI::CProperty property = CPluginHelper::GenerateCProperty(row);
    EXPECT_EQ(property.GetID(), PI::PROP_TEMPERATURE);
    EXPECT_EQ(property.GetNlsID(), PI::PROP_TEMPERATURE);
    EXPECT_EQ(property.GetHelpPathID(), 23326);
    EXPECT_EQ(property.GetIconPathID(), 1);
    EXPECT_EQ(property.GetConfirmationType(), PI::CONFIRMATION_NONE);
    EXPECT_EQ(property.GetSupportedClients(), PI::ALL_CLIENTS);
    EXPECT_EQ(property.GetType(), PI::TYPE_FLOAT);
    EXPECT_EQ(property.GetUnits(), PI::UNITS_CELSIUS);
    EXPECT_FALSE(property.GetIsStatic());
    EXPECT_FALSE(property.GetIsSettable());
}

TEST(PluginHelper, GeneratedOperationTakesEachFieldOfItsRowIntoItsOwnAttribute) {
    // Job and action type differ here, so a row read into the wrong attribute shows.
    const PI::_OPERATION_DESCRIPTION row = {PI::OP_DELETE,
                                            1,
                                            PI::ACCESS_WRITE,
                                            3,
                                            8,
                                            true,
                                            18,
                                            PI::CONFIRMATION_TYPING_ACCEPTANCE,
                                            PI::CONFIRM_DELETE_LOGICAL_DRIVE};
    const PI::COperation operation = CPluginHelper::GenerateCOperation(row);
    EXPECT_EQ(operation.GetID(), PI::OP_DELETE);
    EXPECT_EQ(operation.GetNlsID(), PI::OP_DELETE);
    EXPECT_EQ(operation.GetParameterType(), 1);
    EXPECT_EQ(operation.GetAccessType(), PI::ACCESS_WRITE);
    EXPECT_EQ(operation.GetJobType(), 3);
    EXPECT_EQ(operation.GetActionType(), 8);
    EXPECT_TRUE(operation.GetIntervalStartable());
    EXPECT_EQ(operation.GetSupportedClients(), 18u);
    EXPECT_EQ(operation.GetConfirmationType(), PI::CONFIRMATION_TYPING_ACCEPTANCE);
    EXPECT_EQ(operation.GetConfirmationID(), PI::CONFIRM_DELETE_LOGICAL_DRIVE);
}

TEST(PluginHelper, OperationsTextNamesEachOperationWithItsCheckAndRepeatsTheTasks) {
    std::vector<PI::COperation> operations;
    for (const auto& [id, startable] :
         {std::pair{PI::OP_START_MDC, true}, std::pair{PI::OP_DELETE, false},
          std::pair{PI::OP_START_REBUILD, true}}) {
        operations.push_back(CPluginHelper::GenerateCOperation(
            {id, 1, PI::ACCESS_WRITE, 1, 2, startable, -1, 2, 1}));
    }
    std::vector<std::int32_t> checked;
    const auto check = [&](PI::COperation& operation) {
        checked.push_back(operation.GetID());
        return operation.GetID() == PI::OP_START_REBUILD ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                                                         : PI::ERR_SUCCESS;
    };
    EXPECT_EQ(CPluginHelper::GetOperationsJSON(operations, check, true),
              R"({"operations":[{"name":"START_MDC","possible":true},)"
              R"({"name":"DELETE","possible":true},{"name":"START_REBUILD","possible":false}],)"
              R"("tasks":[{"name":"START_MDC","possible":true},)"
              R"({"name":"START_REBUILD","possible":false}]})");
    EXPECT_EQ(checked,
              (std::vector<std::int32_t>{PI::OP_START_MDC, PI::OP_DELETE, PI::OP_START_REBUILD}));
    EXPECT_EQ(CPluginHelper::GetOperationsJSON({}, check, true), R"({"operations":[],"tasks":[]})");
    EXPECT_EQ(CPluginHelper::GetOperationsJSON({operations[1]}, check, false),
              R"({"operations":[{"name":"DELETE","possible":true}]})");
}

TEST(PluginHelper, AdapterTypesAreTheAdapterObjectTypes) {
    for (int type : {PI::OBJ_SCSI_ADAPTER, PI::OBJ_SATA_ADAPTER, PI::OBJ_SAS_ADAPTER,
                     PI::OBJ_SOFT_ADAPTER, PI::OBJ_PCIE_ADAPTER, PI::OBJ_FC_ADAPTER}) {
        EXPECT_TRUE(CPluginHelper::IsAdapterType(type)) << type;
    }
    for (int type : {PI::OBJ_MULTIPLEXER, PI::OBJ_PLUGIN, PI::OBJ_SAS_PORT, PI::OBJ_LOGICAL_DRIVE,
                     PI::OBJ_PHYSICAL_DRIVE, PI::OBJ_HOST}) {
        EXPECT_FALSE(CPluginHelper::IsAdapterType(type)) << type;
    }
}

} // namespace

TEST(PluginHelper, PasswordStrengthWantsLengthAndThreeKindsOfCharacters) {
    const struct {
        const char* text;
        bool strong;
    } cases[] = {
        {"Abcdef12", true},
        {"abcdef1!", true},
        {"ABCDEF1!", true},
        {"Abcdefgh", false},
        {"abcdefg1", false},
        {"Ab1!", false},
        {"Abcdef1 x", false},
        {"Abcdefghijklmnopqrstuvwxyz012345", true},
        {"Abcdefghijklmnopqrstuvwxyz0123456", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PI::CPluginHelper::ValidatePasswordStrength(c.text), c.strong) << c.text;
}
