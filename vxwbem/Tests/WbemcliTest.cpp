// Debian's sblim-wbemcli, a CIM client of its own, against the fake CIM server: the operations it
// offers succeed and the server sees well-formed requests, so the fake answers as a real CIM server
// would, and what the library's tests check against it holds for a real one.
#include "ChildProcess.h"
#include "CimTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Wbemcli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_Server.Running()); }

    // Runs one wbemcli operation on an object path below the server's URL.
    std::string Operation(const std::vector<std::string>& arguments, int& status,
                          const std::string& password = "secret") {
        std::vector<std::string> command = {VX_WBEMCLI};
        command.insert(command.end(), arguments.begin(), arguments.end());
        for (std::string& argument : command) {
            const size_t at = argument.find("URL/");
            if (at != std::string::npos)
                argument.replace(at, 3,
                                 "http://root:" + password +
                                     "@127.0.0.1:" + std::to_string(m_Server.Port()));
        }
        return VxTest::Output(command, status);
    }

    CimTest::CFakeCimServer m_Server{CimTest::CServerOptions()};
};

TEST_F(Wbemcli, ItsOperationsSucceedAgainstTheFakeServer) {
    struct {
        std::vector<std::string> arguments;
        std::vector<std::string> printed;
    } const cases[] = {
        {{"ein", "URL/root/cimv2:VX_Disk"},
         {":VX_Disk.DeviceID=\"disk-0\"", ":VX_Disk.DeviceID=\"disk-1\"",
          ":VX_Disk.DeviceID=\"it's <2>\""}},
        {{"ei", "-nl", "URL/root/cimv2:VX_Disk"},
         {"-ElementName=\"Disk 1 & spare\"", "-Size=500107862016", "-Healthy=false",
          "-Temperature=-5", "-Slots=0,1"}},
        {{"gc", "-nl", "URL/root/cimv2:VX_Disk"}, {"-DeviceID", "-Slots"}},
        {{"ci", "URL/root/cimv2:VX_Disk.DeviceID=\"disk-9\"",
          "DeviceID=\"disk-9\",ElementName=\"Nine\",Size=9,Healthy=true,Slots=4,5"},
         {":VX_Disk.DeviceID=\"disk-9\""}},
        {{"gi", "-nl", "URL/root/cimv2:VX_Disk.DeviceID=\"disk-9\""},
         {"-ElementName=\"Nine\"", "-Slots=4,5"}},
        {{"cm", "URL/root/cimv2:VX_Disk.DeviceID=\"disk-0\"", "Locate.Seconds=5,Note=\"on\""},
         {"Locate: 4"}},
        {{"cm", "URL/root/cimv2:VX_Disk.DeviceID=\"disk-0\"", "Refresh.Slots=1,2"},
         {"Refresh: 0", "Job (string): job-7"}},
        {{"di", "URL/root/cimv2:VX_Disk.DeviceID=\"disk-9\""}, {}},
        {{"ein", "URL/root/interop:CIM_Namespace"}, {"Name=\"root/cimv2\""}},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string output = Operation(c.arguments, status);
        EXPECT_EQ(status, 0) << c.arguments[0] << "\n" << output;
        for (const std::string& text : c.printed)
            EXPECT_NE(output.find(text), std::string::npos)
                << c.arguments[0] << ": " << text << "\n"
                << output;
    }
    const std::vector<CimTest::CInstance> disks = m_Server.Instances("root/cimv2", "VX_Disk");
    EXPECT_EQ(disks.size(), 3u);
    for (const CimTest::CRequest& request : m_Server.Requests()) {
        EXPECT_EQ(request.m_Status, 200) << request.m_Name << " " << request.m_BadRequest;
        EXPECT_EQ(request.m_CimError, 0) << request.m_Name;
        if (request.m_Name == "Refresh") {
            EXPECT_EQ(request.m_Parameters.at("Slots"), "1,2");
        }
    }
}

TEST_F(Wbemcli, ItsFailuresAreTheServersAnswers) {
    struct {
        std::vector<std::string> arguments;
        const char* password;
        int cimError;
        int status;
    } const cases[] = {
        {{"di", "URL/root/cimv2:VX_Disk.DeviceID=\"none\""}, "secret", 6, 200},
        {{"gc", "URL/root/cimv2:VX_None"}, "secret", 5, 200},
        {{"ei", "URL/root/cimv2:VX_Disk"}, "wrong", 0, 401},
    };
    for (const auto& c : cases) {
        int status = 0;
        Operation(c.arguments, status, c.password);
        EXPECT_NE(status, 0) << c.arguments[0];
        const CimTest::CRequest request = m_Server.Requests().back();
        EXPECT_EQ(request.m_CimError, c.cimError) << c.arguments[0];
        EXPECT_EQ(request.m_Status, c.status) << c.arguments[0];
    }
}

} // namespace
