// The MIB module the build writes from KovaMib.def, read by net-snmp's own parser the way a manager
// loads it: every object of the golden list has its name there, the tables their indexes, the
// trap variables and the agent's own traps theirs, and the parser reports nothing.
#include "ChildProcess.h"
#include "TempFolder.h"

#include "KOVA_MIB.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace AgentTests {
namespace {

// snmptranslate with only the shipped module loaded; its output with its errors.
std::string Translate(const std::vector<std::string>& more, int& status) {
    std::vector<std::string> arguments{"/usr/bin/snmptranslate", "-M", VX_MIB_FOLDER, "-m",
                                       "ZELT-MIB"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return VxTest::OutputWithErrors(arguments, status);
}

class MibModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The tools find no other settings or modules than the test's.
        ::setenv("SNMPCONFPATH", m_Temp.Path().string().c_str(), 1);
        ::setenv("SNMP_PERSISTENT_DIR", m_Temp.Path().string().c_str(), 1);
        ::setenv("MIBS", "", 1);
        // The tools' state folder is there before them, so they do not say they made it.
        std::filesystem::create_directories(m_Temp.File("cert_indexes"));
    }
    VxTest::TempFolder m_Temp{"vxmib"};
};

TEST_F(MibModule, NamesEveryObjectOfTheAgentAndItsTraps) {
    std::vector<std::string> oids;
    std::vector<std::string> names;
    std::istringstream golden(VxTest::TempFolder::Read(AGENT_TEST_DATA "/mib-objects.txt"));
    for (std::string line; std::getline(golden, line);) {
        const std::string oid = line.substr(0, line.find(' '));
        const bool scalar = oid.size() > 2 && oid.compare(oid.size() - 2, 2, ".0") == 0;
        oids.push_back("." + SNMP::RootOid() + "." + oid);
        names.push_back("ZELT-MIB::" + line.substr(line.find(' ') + 1) + (scalar ? ".0" : ""));
    }
    ASSERT_EQ(oids.size(), 98u);
    const std::pair<std::string, std::string> more[] = {
        {".2.1.1.0", "zeltTrapHostName.0"}, {".2.1.2.0", "zeltTrapTime.0"},
        {".2.1.8.0", "zeltTrapText6.0"},    {".2.0.2", "zeltAgentConnected"},
        {".2.0.3", "zeltAgentEnded"},       {".2.0.4", "zeltConnectionLost"},
    };
    for (const auto& [oid, name] : more) {
        oids.push_back("." + SNMP::RootOid() + oid);
        names.push_back("ZELT-MIB::" + name);
    }
    int status = -1;
    std::istringstream lines(Translate(oids, status));
    EXPECT_EQ(status, 0);
    // One name an OID, the answers apart by empty lines.
    for (const std::string& name : names) {
        std::string line;
        while (std::getline(lines, line) && line.empty()) {
        }
        EXPECT_EQ(line, name);
    }
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "");

    // A row's cell by name, and the index of a table.
    EXPECT_EQ(Translate({"-On", "ZELT-MIB::zeltLogicalDriveProgress.1.2"}, status),
              "." + SNMP::RootOid() + ".1.6.2.1.9.1.2\n");
    const std::string entry = Translate({"-Td", "ZELT-MIB::zeltPhysicalDeviceEntry"}, status);
    EXPECT_NE(entry.find("INDEX\t\t{ zeltPhysicalDeviceCtrlNr, zeltPhysicalDeviceChannel, "
                         "zeltPhysicalDeviceTarget, zeltPhysicalDeviceLUN }"),
              std::string::npos)
        << entry;
}

} // namespace
} // namespace AgentTests
