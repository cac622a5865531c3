// The tool layer's rules on the tool's output (which outputs are accepted, which drives are listed,
// what each page gives, the temperature levels, the counters) and the layer through the plugin on
// the tool's stand-in (the command lines it runs, its failures).
#include "plgdcssd.h"

#include "TestMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace {

using namespace DcssdTest;
using namespace NAMESPACE_plgdcssd;
namespace Tool = NAMESPACE_plgdcssd::Tool;

rapidjson::Document Parsed(const std::string& text) {
    rapidjson::Document document;
    EXPECT_TRUE(Tool::Accept(text, true, document)) << text;
    return document;
}

std::vector<CMDEMU_DRIVE_INFO> Listed(const std::string& text,
                                      PI::_ERROR_CODE expected = PI::ERR_SUCCESS) {
    std::vector<CMDEMU_DRIVE_INFO> drives(1);
    EXPECT_EQ(Tool::ReadDriveList(Parsed(text), drives), expected) << text;
    return drives;
}

// A listing of one member with these keys besides a model number of the plugin's drives.
std::string OneDrive(const std::string& keys, const std::string& name = "Duvuz SSD DC P3700") {
    return R"({")" + name + R"(": {"Index": 0, "ModelNumber": "DUVUZ SSDPE2MD800G4")" +
           (keys.empty() ? "" : ", " + keys) + "}}";
}

TEST(DcssdToolOutput, OnlyOneWholeJsonObjectIsAccepted) {
    const struct {
        const char* text;
        bool rejectNoDevice;
        bool accepted;
    } cases[] = {
        {"", false, false},
        {"{}", false, true},
        {" \t\r\n{} \r\n\t", false, true},
        {"{} garbage", false, false},
        {"{}}", false, false},
        {"{\"a\": 1}{\"b\": 2}", false, false},
        {"[]", false, false},
        {"\"text\"", false, false},
        {"{'a': 1}", false, false},
        {"{\"a\": NaN}", false, false},
        {"{\"a\": 1,}", false, false},
        {"{\"Status\": \"No device selected.\"}", false, true},
        {"{\"Status\": \"No device selected.\"}", true, false},
        {"No device selected", true, false},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        EXPECT_EQ(Tool::Accept(c.text, c.rejectNoDevice, document), c.accepted)
            << '"' << c.text << "\" " << c.rejectNoDevice;
    }
    // A NUL byte is no white space.
    rapidjson::Document document;
    EXPECT_FALSE(Tool::Accept(std::string("{}\0", 3), false, document));
    EXPECT_FALSE(Tool::Accept(std::string("{\0}", 3), false, document));
}

TEST(DcssdToolOutput, AnEmptyListingHasNoSupportedHardware) {
    EXPECT_TRUE(Listed("{}", PI::ERR_NO_SUPPORTED_HARDWARE).empty());
    EXPECT_TRUE(
        Listed(R"({"Duvuz SSD": 5, "Other SSD": {"Index": 0}})", PI::ERR_NO_SUPPORTED_HARDWARE)
            .empty());
}

TEST(DcssdToolOutput, ListsOnlyTheDrivesOfTheSixModelFamiliesWithAnIndex) {
    const struct {
        std::string listing;
        bool listed;
    } cases[] = {
        {OneDrive(""), true},
        {OneDrive("", "duvuz ssd dc p3700"), true},
        {OneDrive("", "DUVUZ OPTANE SSD DC P4800X"), true},
        {OneDrive("", "Duvuz SS"), false},
        {OneDrive("", "Other Duvuz SSD"), false},
        {OneDrive(R"("RSTeDiskId": 1)"), false},
        {R"({"Duvuz SSD 1": {"ModelNumber": "DUVUZ SSDPE2MD800G4"}})", false},
        {R"({"Duvuz SSD 1": {"Index": 1.0, "ModelNumber": "DUVUZ SSDPE2MD800G4"}})", false},
        {R"({"Duvuz SSD 1": {"Index": -1, "ModelNumber": "DUVUZ SSDPE2MD800G4"}})", false},
        {R"({"Duvuz SSD 1": {"Index": 0, "ModelNumber": "DUVUZ SSDPF21Q400GB"}})", false},
        {R"({"Duvuz SSD 1": {"Index": 0, "ModelNumber": "DUVUZ SSDPE"}})", false},
        {R"({"Duvuz SSD 1": {"Index": 0, "ModelNumber": "duvuz SSDPE2MD800G4"}})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            Listed(c.listing, c.listed ? PI::ERR_SUCCESS : PI::ERR_NO_SUPPORTED_HARDWARE).size(),
            c.listed ? 1u : 0u)
            << c.listing;
    }
    for (const char* family : {"SSDPE2", "SSDPED", "SSDPEC", "SSDPE7", "SSDPEY", "SSDPEL"}) {
        const std::string listing = R"({"Duvuz SSD": {"Index": 2, "ModelNumber": "DUVUZ )" +
                                    std::string(family) + R"(KX010T8"}})";
        EXPECT_EQ(Listed(listing).size(), 1u) << family;
    }
}

TEST(DcssdToolOutput, NumbersTheListedDrivesInDocumentOrder) {
    const std::vector<CMDEMU_DRIVE_INFO> drives = Listed(R"({
        "Duvuz SSD A": {"Index": 7, "ModelNumber": "DUVUZ SSDPEDMD800G4", "SerialNumber": "A"},
        "Duvuz SSD X": {"Index": 8, "ModelNumber": "DUVUZ SSDPF21Q400GB", "SerialNumber": "X"},
        "Duvuz SSD B": {"Index": 3, "ModelNumber": "DUVUZ SSDPE2MD800G4", "SerialNumber": "B"}})");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].SerialNumber, "A");
    EXPECT_EQ(drives[0].Number, 1u);
    EXPECT_EQ(drives[0].Index, 7);
    EXPECT_EQ(drives[1].SerialNumber, "B");
    EXPECT_EQ(drives[1].Number, 2u);
}

TEST(DcssdToolOutput, ReadsEachKeyOnlyInItsOwnKind) {
    const CMDEMU_DRIVE_INFO drive = Listed(OneDrive(R"(
        "Bootloader": "8B1B0131", "ControllerIDEMode": true, "ControllerService": "IaNVMe",
        "DevicePath": "\\\\.\\PHYSICALDRIVE1", "DriverMajorVersion": 2, "DriverMinorVersion": 1,
        "Firmware": 12, "LBAFormat": -3, "ProductFamily": "Duvuz SSD", "MaximumLBA": 18446744073709551615,
        "NumLBAFormats": -1, "NVMePowerState": 4294967296, "SectorSize": 4096,
        "SerialNumber": "CVFT1", "TempThreshold": 85.0)"))
                                        .front();
    EXPECT_EQ(drive.Bootloader, "8B1B0131");
    EXPECT_TRUE(drive.ControllerIDEMode);
    EXPECT_EQ(drive.ControllerService, "IaNVMe");
    EXPECT_EQ(drive.DevicePath, "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(drive.DriverMajorVersion, "2");
    EXPECT_EQ(drive.DriverMinorVersion, "1");
    EXPECT_EQ(drive.Firmware, "");
    EXPECT_EQ(drive.LBAFormat, -3);
    EXPECT_EQ(drive.ProductFamily, "Duvuz Optane(TM) SSD DC P4800X Series");
    EXPECT_EQ(drive.MaximumLBA, 18446744073709551615ULL);
    EXPECT_EQ(drive.NumLBAFormats, 0u);
    EXPECT_EQ(drive.NVMePowerState, 0u);
    EXPECT_EQ(drive.SectorSize, 4096u);
    EXPECT_EQ(drive.TempThreshold, 0u);
    // Only the exact family text is the Optane one.
    EXPECT_EQ(Listed(OneDrive(R"("ProductFamily": "DUVUZ SSD")")).front().ProductFamily,
              "DUVUZ SSD");
}

TEST(DcssdToolOutput, TheNativeMaximumGivesThePhysicalSize) {
    const struct {
        const char* keys;
        std::uint64_t physicalSize;
        std::uint64_t nativeMaxLBA;
    } cases[] = {
        {R"("NativeMaxLBA": 1000, "SectorSize": 512, "PhysicalSize": 7)", 512000, 1000},
        {R"("NativeMaxLBA": 0, "SectorSize": 512, "PhysicalSize": 7)", 7, 0},
        {R"("NativeMaxLBA": "1000", "SectorSize": 512, "PhysicalSize": 7)", 7, 0},
        {R"("NativeMaxLBA": -1, "SectorSize": 512, "PhysicalSize": 7)", 7, 0},
        {R"("SectorSize": 512, "PhysicalSize": 7)", 7, 0},
    };
    for (const auto& c : cases) {
        const CMDEMU_DRIVE_INFO drive = Listed(OneDrive(c.keys)).front();
        EXPECT_EQ(drive.PhysicalSize, c.physicalSize) << c.keys;
        EXPECT_EQ(drive.NativeMaxLBA, c.nativeMaxLBA) << c.keys;
    }
}

TEST(DcssdToolOutput, TheHealthPageIsReadFromEachOfItsNameForms) {
    for (const char* name : {"SMART and Health Information CVFT1", "smart AND health information",
                             "NVMeLog2 x", "nvmelog SMART and Health Information CVFT"}) {
        CMDEMU_HEALTH_INFO health;
        Tool::ReadPage(PAGE_SMART_HEALTH, Parsed(R"({")" + std::string(name) + R"(": {
            "Critical Warnings": 5, "Available Spare Space has fallen below the threshold": true,
            "Device reliability has degraded": true, "Media is in a read-only mode": false,
            "Volatile memory backup device has failed": true,
            "Available Spare Normalized percentage of the remaining spare capacity available": 80,
            "Available Spare Threshold Percentage": 20, "Percentage Used": 3,
            "Data Units Read": "0x1F", "Data Units Written": " 0X00ff", "Power On Hours": "10",
            "Media Errors": "ffffffffffffffff"}})"),
                       health);
        EXPECT_EQ(health.CriticalWarnings, 5u) << name;
        EXPECT_TRUE(health.SpareBelowThreshold);
        EXPECT_TRUE(health.ReliabilityDegraded);
        EXPECT_FALSE(health.ReadOnly);
        EXPECT_TRUE(health.VolatileBackupFailed);
        EXPECT_EQ(health.AvailableSpare, 80u);
        EXPECT_EQ(health.AvailableSpareThreshold, 20u);
        EXPECT_EQ(health.PercentageUsed, 3u);
        EXPECT_EQ(health.DataUnitsRead, 0x1Fu);
        EXPECT_EQ(health.DataUnitsWritten, 0xFFu);
        EXPECT_EQ(health.PowerOnHours, 0x10u);
        EXPECT_EQ(health.MediaErrors, ~std::uint64_t{0});
    }
    CMDEMU_HEALTH_INFO untouched;
    Tool::ReadPage(PAGE_SMART_HEALTH,
                   Parsed(R"({"SMART and Health Informatio": {"Critical Warnings": 5},
                              "NVMeLog": {"Critical Warnings": 5},
                              "SMART and Health Information": 5})"),
                   untouched);
    EXPECT_EQ(untouched.CriticalWarnings, 0u);
}

TEST(DcssdToolOutput, ACounterThatIsNoSixtyFourBitHexadecimalNumberIsNotTaken) {
    const struct {
        const char* text;
        bool read;
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"0x0", true, 0},
        {"  0xAbC", true, 0xABC},
        {"FFFFFFFFFFFFFFFF", true, ~std::uint64_t{0}},
        {"0x0000000000000000000001", true, 1},
        {"10000000000000000", false, 0},
        {"0x1G", false, 0},
        {"12 ", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"   ", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 77;
        EXPECT_EQ(Tool::ReadHexCounter(c.text, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read ? c.value : 77u) << '"' << c.text << '"';
    }
}

TEST(DcssdToolOutput, TemperatureStatisticsAttributesAndSizeFillTheirFields) {
    CMDEMU_HEALTH_INFO health;
    Tool::ReadPage(PAGE_TEMPERATURE, Parsed(R"({"NVMeLog197": {"Current Temperature": 71,
                                             "Estimated offset in Celsius": -2}})"),
                   health);
    EXPECT_EQ(health.CurrentTemperature, 71);
    EXPECT_EQ(health.TemperatureOffset, -2);
    Tool::ReadPage(PAGE_SMART_ATTRIBUTES, Parsed(R"({"smart attributes CVFT": {
        "ea": {"Normalized": 97}, "AD": {"Normalized": 88}, "EAX": {"Normalized": 1},
        "E9": {"Normalized": 5}}})"),
                   health);
    EXPECT_EQ(health.ThrottleNormalized, 97u);
    EXPECT_EQ(health.WearNormalized, 88u);
    Tool::ReadPage(PAGE_INFORMATION, Parsed(R"({"A": {"PhysicalSize": 10}, "B": {"Other": 1},
                                               "C": {"PhysicalSize": 30}, "D": 5})"),
                   health);
    EXPECT_EQ(health.PhysicalSize, 30u);
}

TEST(DcssdToolOutput, TheTemperatureLessItsOffsetSetsTheLevelBits) {
    const struct {
        std::int32_t current;
        std::int32_t offset;
        std::uint32_t bits;
    } cases[] = {
        {77, 0, 0},
        {78, 0, WARN_TEMPERATURE},
        {79, 0, WARN_TEMPERATURE},
        {80, 0, WARN_TEMPERATURE_ERROR | WARN_PARTIAL_THROTTLING},
        {83, 0, WARN_TEMPERATURE_ERROR | WARN_PARTIAL_THROTTLING},
        {84, 0, WARN_TEMPERATURE_ERROR | WARN_MAXIMUM_THROTTLING},
        {120, 0, WARN_TEMPERATURE_ERROR | WARN_MAXIMUM_THROTTLING},
        {90, 10, WARN_TEMPERATURE_ERROR | WARN_PARTIAL_THROTTLING},
        {79, -5, WARN_TEMPERATURE_ERROR | WARN_MAXIMUM_THROTTLING},
    };
    for (const auto& c : cases) {
        CMDEMU_HEALTH_INFO health;
        health.CriticalWarnings = 0x04;
        health.CurrentTemperature = c.current;
        health.TemperatureOffset = c.offset;
        Tool::AddTemperatureLevels(health);
        EXPECT_EQ(health.CriticalWarnings, 0x04u | c.bits) << c.current << " " << c.offset;
    }
}

TEST(DcssdToolOutput, TheVersionComesFromTheFirstVersionInformationMember) {
    EXPECT_EQ(Tool::ReadVersion(Parsed(R"({"Other": {"Version": "1"},
        "version INFORMATION": {"Version": "3.0.7"}, "Version Information": {"Version": "9"}})")),
              "3.0.7");
    EXPECT_EQ(Tool::ReadVersion(Parsed(R"({"Version Information": {"Version": 3},
        "Version Information ": {"Version": "9"}})")),
              "");
    EXPECT_EQ(Tool::ReadVersion(Parsed("{}")), "");
}

TEST(DcssdToolOutput, EachPageHasItsCommandLine) {
    EXPECT_EQ(Tool::PageArguments(2, 3), "show -o json -intelssd 3 -nvmelog SmartHealthInfo");
    EXPECT_EQ(Tool::PageArguments(197, 0),
              "show -o json -intelssd 0 -nvmelog TemperatureStatistics");
    EXPECT_EQ(Tool::PageArguments(202, 12), "show -o json -smart -intelssd 12");
    EXPECT_EQ(Tool::PageArguments(203, 1), "show -all -o json -intelssd 1");
    EXPECT_EQ(Tool::PageArguments(5, 1), "");
}

// The layer through the plugin, on the tool's stand-in.
class DcssdToolLayer : public ::testing::Test {
protected:
    void SetUp() override {
        CTestMachine::InstallDevices();
        std::filesystem::remove(CTestMachine::Bin() / "plgdcssd.ini");
        std::filesystem::remove(CTestMachine::Bin() / "CustomOpts.ini");
        Simulator().Write({Drive(0), Drive(1)});
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        std::vector<PI::CAdapterID> adapters;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
        ::testing::internal::GetCapturedStdout();
        Simulator().ClearRuns();
    }
    void TearDown() override {
        api->Execute(PI::DEINITIALIZE, 0, nullptr);
        releaseIf(&api);
    }
    static CDcssdSimulator& Simulator() { return CTestMachine::Simulator(); }
    NAMESPACE_plgdcssd::IPLUGINAPI_IMPL& Plugin() {
        return *static_cast<NAMESPACE_plgdcssd::IPLUGINAPI_IMPL*>(api);
    }

    IPLUGINAPI* api = nullptr;
};

TEST_F(DcssdToolLayer, TheHealthOfADriveCostsFourRunsOfItsPages) {
    Simulator().Set(1, "smart", "Power On Hours", std::string("0x2A"));
    Simulator().Set(1, "temperature", "Current Temperature", std::int64_t{81});
    CMDEMU_HEALTH_INFO health;
    ASSERT_EQ(Plugin().GetLogPageInformation(1, health), PI::ERR_SUCCESS);
    EXPECT_EQ(Simulator().Runs(),
              (std::vector<std::string>{"show -o json -intelssd 1 -nvmelog SmartHealthInfo",
                                        "show -o json -intelssd 1 -nvmelog TemperatureStatistics",
                                        "show -o json -smart -intelssd 1",
                                        "show -all -o json -intelssd 1"}));
    EXPECT_EQ(health.PowerOnHours, 42u);
    EXPECT_EQ(health.CriticalWarnings, WARN_TEMPERATURE_ERROR | WARN_PARTIAL_THROTTLING);
    EXPECT_EQ(health.WearNormalized, 98u);
    EXPECT_EQ(health.PhysicalSize, 800166076416u);
}

TEST_F(DcssdToolLayer, ADriveTheToolDoesNotKnowChangesNoHealthValue) {
    CMDEMU_HEALTH_INFO health;
    health.PowerOnHours = 5;
    EXPECT_EQ(Plugin().GetLogPageInformation(9, health), PI::ERR_COMMAND_ERROR);
    EXPECT_EQ(health.PowerOnHours, 5u);
    EXPECT_EQ(health.WearNormalized, 0u);
    // The first page failed: no other page was asked for.
    EXPECT_EQ(Simulator().Runs(),
              std::vector<std::string>{"show -o json -intelssd 9 -nvmelog SmartHealthInfo"});
}

TEST_F(DcssdToolLayer, APageAfterAFailedOneIsNotRunAndTheLevelBitsAreNotAdded) {
    Simulator().Set(0, "temperature", "Current Temperature", std::int64_t{90});
    Simulator().SetOutput("show -o json -smart -intelssd 0", "{\"SMART Attributes\": {}} x");
    CMDEMU_HEALTH_INFO health;
    EXPECT_EQ(Plugin().GetLogPageInformation(0, health), PI::ERR_COMMAND_ERROR);
    EXPECT_EQ(Simulator().Runs().size(), 3u);
    EXPECT_EQ(health.CurrentTemperature, 90);
    EXPECT_EQ(health.CriticalWarnings, 0u);
}

TEST_F(DcssdToolLayer, AnUnknownPageRunsNothing) {
    rapidjson::Document document;
    EXPECT_EQ(Plugin().GetLogPage(0, 5, document), PI::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Simulator().Runs().empty());
}

TEST_F(DcssdToolLayer, AFailedListingLeavesTheDriveRecordsAsTheyWere) {
    const struct {
        const char* what;
        std::function<void()> fault;
    } faults[] = {
        {"trailing text", [] { Simulator().SetOutput("show -all -o json -intelssd", "{} x"); }},
        {"no output", [] { Simulator().SetOutput("show -all -o json -intelssd", " \n"); }},
        {"no object", [] { Simulator().SetOutput("show -all -o json -intelssd", "[1]"); }},
        {"no tool", [] { std::filesystem::remove(CTestMachine::Bin() / "isdct"); }},
    };
    for (const auto& fault : faults) {
        Simulator().Write({Drive(0), Drive(1)});
        CDcssdSimulator::InstallTool(CTestMachine::Bin());
        fault.fault();
        EXPECT_EQ(Plugin().GetAdaptersInfo(), PI::ERR_COMMAND_ERROR) << fault.what;
        EXPECT_EQ(Plugin().DriveInfos().size(), 2u) << fault.what;
    }
    CDcssdSimulator::InstallTool(CTestMachine::Bin());
    Simulator().Write({});
    EXPECT_EQ(Plugin().GetAdaptersInfo(), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_TRUE(Plugin().DriveInfos().empty());
}

TEST_F(DcssdToolLayer, AToolThatDoesNotAnswerIsKilledAtTheTimeOut) {
    Simulator().SetHang(true);
    Plugin().SetToolTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(Plugin().GetAdaptersInfo(), PI::ERR_COMMAND_ERROR);
    std::string version = "old";
    Plugin().GetVersion(version);
    EXPECT_EQ(version, "");
}

TEST_F(DcssdToolLayer, TheVersionIsTheTools) {
    std::string version;
    Plugin().GetVersion(version);
    EXPECT_EQ(version, "3.0.7.400");
    Simulator().SetOutput("version -o json", "{\"Version Information\": {\"Version\": \"No "
                                             "device selected\"}}");
    Plugin().GetVersion(version);
    EXPECT_EQ(version, "");
}

} // namespace
