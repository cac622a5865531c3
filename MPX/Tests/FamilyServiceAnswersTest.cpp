// Answers of the installed service to requests that name what their object does not have or a
// value of a kind its field does not take, and reads of a level the plugin did not know:
// - a RAID-0 volume of VROC and a RAID-0 drive of Marvell have no consistency check: a task of one
//   is refused when it is made, through REST (400) and the command line, while a mirror's is made;
// - an array's write cache set to a Boolean is refused as a malformed value, and the array keeps
//   its setting;
// - a Marvell RAID-0 drive shows its RAID level on the command line, REST and its row;
// - with the test plugin, the poll interval of a plugin that has none, and a task of an operation
//   the adapter does not offer, are refused as the request's fault, naming what is missing.
#include "MarvellSimulator.h"
#include "VrocServiceFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

using namespace ServiceTests;

class AnswersServiceTest : public VrocServiceTest {
protected:
    // A REST request through the service port: the status and the body.
    std::pair<std::string, std::string> Rest(const std::string& method, const std::string& path,
                                             const std::string& body = {}) {
        if (m_Token.empty())
            m_Token = RestSession();
        std::vector<std::string> more{"-X", method, "-H", "Authorization: Bearer " + m_Token};
        if (!body.empty())
            more.insert(more.end(), {"-H", "Content-Type: application/json", "--data", body});
        const std::string answer = Https("/api/v1" + path, more);
        const std::size_t cut = answer.rfind('\n', answer.size() - 2);
        if (cut == std::string::npos)
            return {"", answer};
        return {answer.substr(cut + 1, 3), answer.substr(0, cut)};
    }

    // The REST id of the logical drive of that name on the adapter; -1 when it lists none.
    int DriveId(const std::string& adapter, const std::string& name) {
        rapidjson::Document listed;
        listed.Parse(Rest("GET", "/adapters/" + adapter + "/lds").second.c_str());
        if (listed.IsArray())
            for (const rapidjson::Value& drive : listed.GetArray())
                if (drive.HasMember("name") && drive["name"].IsString() &&
                    drive["name"].GetString() == name)
                    return drive["id"].GetInt();
        return -1;
    }

    // A consistency-check task of the logical drive through REST, and its answer.
    std::pair<std::string, std::string> CheckTask(const std::string& adapter, int drive) {
        return Rest("POST", "/tasks",
                    R"({"objectType":"ld","adapterID":)" + adapter + R"(,"ldID":)" +
                        std::to_string(drive) +
                        R"(,"operation":"start_mdc","startTime":"2030-01-01 10:00"})");
    }

    // The command line's address of the logical drive of that name.
    std::string DriveAddress(const std::string& name) {
        for (const std::string& address : Addresses("Logical drive"))
            if (Shown(ShellOutput({"-l", address}), "Name").rfind(name, 0) == 0)
                return address;
        return {};
    }

    // A task of the drive's consistency check through the command line; its exit code.
    int ShellCheckTask(const std::string& address) {
        int status = -1;
        ShellOutput({"-e", address, "create_task", "operation=start_mdc", "frequency=3",
                     "starttime=2030-01-01T10:00", "-quiet"},
                    &status);
        return status;
    }

    std::string m_Token;
};

TEST_F(AnswersServiceTest, AVrocRaidZeroVolumeTakesNoCheckTaskAndAnArraysCacheNoBoolean) {
    VrocTest::SimController controller = VrocTest::MirroredController();
    controller.disks[2].usage = "Array member";
    VrocTest::SimArray striped;
    striped.name = "Array_0001";
    striped.disks = {"0-3-0-0"};
    VrocTest::SimVolume volume;
    volume.name = "Volume_0001";
    volume.raidLevel = "0";
    striped.volumes = {volume};
    controller.arrays.push_back(striped);
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    StartVroc(vroc, nullptr, {controller});
    if (HasFatalFailure())
        return;
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1");
    const int mirror = DriveId(adapter, "Volume_0000");
    const int raid0 = DriveId(adapter, "Volume_0001");
    ASSERT_GE(mirror, 0) << Rest("GET", "/adapters/" + adapter + "/lds").second;
    ASSERT_GE(raid0, 0) << Rest("GET", "/adapters/" + adapter + "/lds").second;

    const auto refused = CheckTask(adapter, raid0);
    EXPECT_EQ(refused.first, "400") << refused.second;
    // With no operation it could run at intervals, the volume takes no task at all.
    EXPECT_NE(refused.second.find("not supported for object ID"), std::string::npos)
        << refused.second;
    EXPECT_NE(ShellCheckTask(DriveAddress("Volume_0001")), 0);
    const auto made = CheckTask(adapter, mirror);
    EXPECT_EQ(made.first, "200") << made.second;
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OPERATION = 'START_MDC'"), "1");

    // The array's write cache takes a text; a Boolean is no value of it.
    const std::string array = Row("SELECT ARRAY_NUMBER FROM Array WHERE NAME = 'Array_0000'");
    ASSERT_FALSE(array.empty());
    const auto boolean = Rest("PUT", "/adapters/" + adapter + "/arrays/" + array + "/writeCache",
                              R"({"value":false})");
    EXPECT_EQ(boolean.first, "400") << boolean.second;
    EXPECT_NE(boolean.second.find("Malformed parameter: 'value' with value: false"),
              std::string::npos)
        << boolean.second;
    EXPECT_EQ(Row("SELECT WRITE_CACHE FROM Array WHERE NAME = 'Array_0000'"), "YES");
    EXPECT_TRUE(vroc.Commands().empty()) << "the tool was given no change";
}

TEST_F(AnswersServiceTest, AMarvellRaidZeroDriveShowsItsLevelAndTakesNoCheckTask) {
    Install("plgchipraid", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
        .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    for (unsigned slot : {3u, 4u}) {
        MarvellTest::SimAdapter controller;
        controller.slot = slot;
        for (unsigned id = 0; id < 4; ++id) {
            MarvellTest::SimDisk disk;
            disk.id = id;
            disk.serial = std::to_string(slot) + "S" + std::to_string(id);
            disk.raidStatus = id < 2 ? 2 : 1;
            controller.disks.push_back(disk);
        }
        MarvellTest::SimLogicalDrive drive;
        drive.name = slot == 3 ? "STRIPE" : "MIRROR";
        drive.raidLevel = slot == 3 ? 0 : 1;
        drive.members = {0, 1};
        controller.logicalDrives.push_back(drive);
        machine.adapters.push_back(controller);
    }
    library.Write(machine);
    StartWithStandIn();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Logical drive").size() == 2 &&
               Row("SELECT COUNT(*) FROM LogicalDrive") == "2";
    })) << ShellOutput({"-l", "all"});
    const std::string striped = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 5");
    const std::string mirrored = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 6");
    const std::string address = DriveAddress("STRIPE");
    ASSERT_FALSE(address.empty()) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Shown(ShellOutput({"-l", address}), "RAID level"), "RAID-0");
    EXPECT_EQ(Member(Https("/api/v1/adapters/" + striped + "/lds/0",
                           {"-H", "Authorization: Bearer " + RestSession()}),
                     "raidLevel"),
              "RAID0");
    EXPECT_EQ(Row("SELECT RAID_LEVEL FROM LogicalDrive WHERE NAME = 'STRIPE'"), "RAID0");

    const auto refused = CheckTask(striped, 0);
    EXPECT_EQ(refused.first, "400") << refused.second;
    EXPECT_NE(ShellCheckTask(address), 0);
    const auto made = CheckTask(mirrored, 0);
    EXPECT_EQ(made.first, "200") << made.second;
}

TEST_F(AnswersServiceTest, WhatAnObjectDoesNotHaveIsTheRequestsFaultAndNamed) {
    StartService();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1");
    ASSERT_FALSE(adapter.empty());
    // The test plugin has no poll interval of its own.
    const auto interval = Rest("PUT", "/plugins/1/pollInterval", R"({"value":5})");
    EXPECT_EQ(interval.first, "400") << interval.second;
    EXPECT_NE(interval.second.find("Property pollinterval not supported for object ID"),
              std::string::npos)
        << interval.second;
    // The adapter offers no consistency check.
    const auto task =
        Rest("POST", "/tasks",
             R"({"objectType":"adapter","adapterID":)" + adapter + R"(,"operation":"start_mdc"})");
    EXPECT_EQ(task.first, "400") << task.second;
    EXPECT_NE(task.second.find("Task start_mdc not supported for object ID"), std::string::npos)
        << task.second;
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OPERATION = 'START_MDC'"), "0");
}

} // namespace
