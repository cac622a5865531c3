// The SSD data-centre tool's stand-in (the program isdct) run as the plugin runs it: its answers to
// each command line, byte for byte against answers written by hand, and its record of the runs.
#include "ChildProcess.h"
#include "DcssdSimulator.h"
#include "JsonStateFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace DcssdTest;

// Two drives, written as the state file's text so that the members' order is the test's own.
constexpr const char* STATE = R"({
  "version": "3.0.7.400",
  "drives": [
    {"name": "Duvuz SSD DC P3700 Series CVFT01", "index": 0,
     "info": {"Index": 0, "SerialNumber": "CVFT01", "NativeMaxLBA": 1000},
     "smart": {"Critical Warnings": 0, "Data Units Read": "0x1F"},
     "temperature": {"Current Temperature": 31},
     "attributes": {"EA": {"Normalized": 100}}},
    {"name": "Duvuz Optane SSD DC P4800X Series PHKS02", "index": 3,
     "info": {"Index": 3, "SerialNumber": "PHKS02", "SectorSize": 512}}
  ]
})";

class DcssdTool : public ::testing::Test {
protected:
    void SetUp() override {
        CDcssdSimulator::InstallTool(folder.Path() / "bin");
        simulator.Install();
        VxTest::CJsonStateFile(simulator.StateFile()).Write(STATE);
    }

    // What the tool prints for the arguments, and its exit status.
    std::string Run(const std::vector<std::string>& arguments, int& status) {
        std::vector<std::string> command = {(folder.Path() / "bin" / "isdct").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return VxTest::Output(command, status);
    }
    std::string Run(const std::vector<std::string>& arguments) {
        int status = -1;
        std::string output = Run(arguments, status);
        EXPECT_EQ(status, 0);
        return output;
    }

    VxTest::TempFolder folder{"dcssd_tool"};
    CDcssdSimulator simulator{folder.Path() / "isdct.json"};
};

TEST_F(DcssdTool, ListsEveryDriveWithItsInformation) {
    EXPECT_EQ(Run({"show", "-all", "-o", "json", "-intelssd"}),
              "{\n"
              "    \"Duvuz SSD DC P3700 Series CVFT01\": {\n"
              "        \"Index\": 0,\n"
              "        \"SerialNumber\": \"CVFT01\",\n"
              "        \"NativeMaxLBA\": 1000\n"
              "    },\n"
              "    \"Duvuz Optane SSD DC P4800X Series PHKS02\": {\n"
              "        \"Index\": 3,\n"
              "        \"SerialNumber\": \"PHKS02\",\n"
              "        \"SectorSize\": 512\n"
              "    }\n"
              "}\n");
}

TEST_F(DcssdTool, AnswersEachPageOfADriveByItsToolNumber) {
    const struct {
        std::vector<std::string> arguments;
        const char* answer;
    } cases[] = {
        {{"show", "-all", "-o", "json", "-intelssd", "3"},
         "{\n    \"Duvuz Optane SSD DC P4800X Series PHKS02\": {\n        \"Index\": 3,\n"
         "        \"SerialNumber\": \"PHKS02\",\n        \"SectorSize\": 512\n    }\n}\n"},
        {{"show", "-o", "json", "-intelssd", "0", "-nvmelog", "SmartHealthInfo"},
         "{\n    \"SMART and Health Information CVFT01\": {\n        \"Critical Warnings\": 0,\n"
         "        \"Data Units Read\": \"0x1F\"\n    }\n}\n"},
        {{"show", "-o", "json", "-intelssd", "0", "-nvmelog", "TemperatureStatistics"},
         "{\n    \"Temp Statistics CVFT01\": {\n        \"Current Temperature\": 31\n    }\n}\n"},
        {{"show", "-o", "json", "-smart", "-intelssd", "0"},
         "{\n    \"SMART Attributes CVFT01\": {\n        \"EA\": {\n"
         "            \"Normalized\": 100\n        }\n    }\n}\n"},
        // A drive whose state has no page prints the page empty.
        {{"show", "-o", "json", "-intelssd", "3", "-nvmelog", "SmartHealthInfo"},
         "{\n    \"SMART and Health Information PHKS02\": {}\n}\n"},
        {{"version", "-o", "json"},
         "{\n    \"Version Information\": {\n        \"Name\": \"Duvuz(R) Data Center Tool\",\n"
         "        \"Version\": \"3.0.7.400\"\n    }\n}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.answer) << c.arguments.back();
    }
}

TEST_F(DcssdTool, ADriveNumberThatNoDriveHasSelectsNoDevice) {
    for (const char* number : {"1", "4", "99999", "x", "-1"}) {
        EXPECT_EQ(Run({"show", "-o", "json", "-smart", "-intelssd", number}),
                  "{\n    \"Status\": \"No device selected.\"\n}\n")
            << number;
    }
}

TEST_F(DcssdTool, WithoutAVersionPrintsNoVersionMember) {
    simulator.Write({Drive(0)}, "");
    EXPECT_EQ(Run({"version", "-o", "json"}), "{}\n");
}

TEST_F(DcssdTool, AnUnknownCommandLineIsAnError) {
    int status = 0;
    EXPECT_EQ(Run({"delete", "-intelssd", "0"}, status), "Invalid command: delete -intelssd 0\n");
    EXPECT_EQ(status, 3);
}

TEST_F(DcssdTool, AFixedOutputIsPrintedExactlyAndEveryRunIsRecorded) {
    simulator.SetOutput("show -all -o json -intelssd", "{} trailing");
    EXPECT_EQ(Run({"show", "-all", "-o", "json", "-intelssd"}), "{} trailing");
    Run({"version", "-o", "json"});
    EXPECT_EQ(simulator.Runs(),
              (std::vector<std::string>{"show -all -o json -intelssd", "version -o json"}));
    simulator.ClearRuns();
    EXPECT_TRUE(simulator.Runs().empty());
}

TEST_F(DcssdTool, TheDefaultDriveReadsAsAHealthyAddInCard) {
    simulator.Write({Drive(0), Drive(1)});
    const std::string page =
        Run({"show", "-o", "json", "-intelssd", "1", "-nvmelog", "SmartHealthInfo"});
    EXPECT_NE(page.find("\"SMART and Health Information CVFT0001\""), std::string::npos);
    EXPECT_NE(page.find("\"Data Units Written\": \"0x20\""), std::string::npos);
    const std::string listing = Run({"show", "-all", "-o", "json", "-intelssd"});
    EXPECT_NE(listing.find("\"ModelNumber\": \"DUVUZ SSDPEDMD800G4\""), std::string::npos);
}

} // namespace
