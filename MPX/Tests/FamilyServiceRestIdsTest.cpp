// The REST ids of a family's logical drives on the installed service, driven as an administrator
// drives it: a volume that the command line creates in front of another one in the tool's listing
// takes a number nobody holds, every volume that was there keeps its own, and a DELETE of a
// number read before the create deletes the volume it named then, as the VROC tool's stand-in's
// record of commands and its machine show; a rename through REST keeps the number, and a read
// right after its done answer has the new name.
#include "ServiceFixture.h"
#include "VrocSimulator.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;

TEST_F(FamilyServiceTest,
       AVrocVolumeCreatedBeforeAnotherInTheListingLeavesEveryRestIdWithItsDrive) {
    Install("plgcpuraid", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
        .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    vroc.InstallTool("7.5");
    // A mirror on the first array, with room for another volume, and a stripe on the second:
    // the tool lists the volumes array by array, so a volume created on the first array comes
    // between the two.
    VrocTest::SimController controller = VrocTest::MirroredController();
    controller.arrays[0].volumes[0].name = "Mirror_OS";
    controller.disks[2].usage = "Array member";
    VrocTest::SimDisk fourth = controller.disks[2];
    fourth.id = "0-4-0-0";
    fourth.serial = "S4";
    controller.disks.push_back(fourth);
    VrocTest::SimArray scratch;
    scratch.name = "Array_0001";
    scratch.disks = {"0-3-0-0", "0-4-0-0"};
    VrocTest::SimVolume stripe;
    stripe.name = "Stripe_Scratch";
    stripe.raidLevel = "0";
    scratch.volumes = {stripe};
    controller.arrays.push_back(scratch);
    vroc.Write({controller});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    const auto volumes = [&] { return Row("SELECT COUNT(*) FROM LogicalDrive"); };
    ASSERT_TRUE(Await([&] {
        return volumes() == "2" && Addresses("Logical drive").size() == 2 &&
               Addresses("Disk").size() == 4;
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string bearer = "Authorization: Bearer " + token;
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    // The name of the logical drive a REST id names, "?" for none.
    const auto named = [&](int id) {
        return Member(
            Https("/api/v1/adapters/" + adapter + "/lds/" + std::to_string(id), {"-H", bearer}),
            "name");
    };
    // The number the command line's tree shows for the logical drive of that name, "?" for none.
    const auto shownNumber = [&](const std::string& name) {
        const std::string tree = ShellOutput({"-l"});
        std::smatch found;
        if (!std::regex_search(tree, found, std::regex(": Logical drive ([0-9]+), '" + name + "'")))
            return std::string("?");
        return found[1].str();
    };
    ASSERT_EQ(named(0), "Mirror_OS");
    ASSERT_EQ(named(1), "Stripe_Scratch");

    // A volume made through the command line on the mirror's disks, on their array.
    const std::string disks[] = {"S1", "S2"};
    std::vector<std::string> members;
    for (const std::string& serial : disks)
        for (const std::string& address : Addresses("Disk"))
            if (Shown(ShellOutput({"-l", address}), "Serial number") == serial)
                members.push_back(address);
    ASSERT_EQ(members.size(), 2u) << ShellOutput({"-l", "all"});
    int exitCode = -1;
    const std::string created = ShellOutput({"-c", Addresses("SATA adapter").at(0), "raid=1",
                                             members[0], members[1], "name=MATRIX", "-quiet"},
                                            &exitCode);
    ASSERT_EQ(exitCode, 0) << created;
    ASSERT_TRUE(Await([&] { return volumes() == "3" && Addresses("Logical drive").size() == 3; }))
        << ShellOutput({"-l", "all"});
    {
        const rapidjson::Document state = vroc.StateFile().Read();
        const rapidjson::Value& first = state["controllers"][0]["arrays"][0]["volumes"];
        ASSERT_EQ(first.Size(), 2u);
        ASSERT_EQ(std::string(first[1]["name"].GetString()), "MATRIX");
    }
    // Each volume that was there keeps its number on every path; the new one takes a free one.
    EXPECT_EQ(named(0), "Mirror_OS");
    EXPECT_EQ(named(1), "Stripe_Scratch");
    EXPECT_EQ(named(2), "MATRIX");
    EXPECT_EQ(shownNumber("Stripe_Scratch"), "1");
    EXPECT_EQ(shownNumber("MATRIX"), "2");
    EXPECT_EQ(Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive WHERE NAME = 'Stripe_Scratch'"),
              "1");

    // The id read before the create deletes the volume it named then, and no other.
    const std::string gone =
        Https("/api/v1/adapters/" + adapter + "/lds/1", {"-H", bearer, "-X", "DELETE"});
    EXPECT_TRUE(Status(gone, '2')) << gone;
    std::vector<std::vector<std::string>> deletes;
    for (const std::vector<std::string>& command : vroc.Commands())
        if (command.size() >= 2 && command[0] == "-M" && command[1] == "-D")
            deletes.push_back(command);
    EXPECT_EQ(deletes, (std::vector<std::vector<std::string>>{{"-M", "-D", "Stripe_Scratch"}}));
    ASSERT_TRUE(Await([&] { return volumes() == "2"; })) << ShellOutput({"-l", "all"});
    {
        const rapidjson::Document state = vroc.StateFile().Read();
        const rapidjson::Value& first = state["controllers"][0]["arrays"][0]["volumes"];
        ASSERT_EQ(first.Size(), 2u);
        EXPECT_EQ(std::string(first[0]["name"].GetString()), "Mirror_OS");
        EXPECT_EQ(std::string(first[1]["name"].GetString()), "MATRIX");
    }
    // The ones left keep their numbers: the delete moves nobody into the gap.
    EXPECT_EQ(named(0), "Mirror_OS");
    EXPECT_EQ(named(1), "?");
    EXPECT_EQ(named(2), "MATRIX");
    EXPECT_EQ(shownNumber("MATRIX"), "2");

    // A rename through REST keeps the number, and its done answer comes after the scan that
    // shows it: the read right after it has the new name.
    const std::string renamed = Https("/api/v1/adapters/" + adapter + "/lds/2/name",
                                      {"-H", bearer, "-H", "Content-Type: application/json", "-X",
                                       "PUT", "--data", R"({"value":"SCRATCH"})"});
    EXPECT_TRUE(Status(renamed, '2')) << renamed;
    EXPECT_EQ(named(2), "SCRATCH");
    EXPECT_EQ(Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive WHERE NAME = 'SCRATCH'"), "2");
    EXPECT_EQ(vroc.Commands().back(),
              (std::vector<std::string>{"-m", "-v", "MATRIX", "-n", "SCRATCH"}));
}

} // namespace
