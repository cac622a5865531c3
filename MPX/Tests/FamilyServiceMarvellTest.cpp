// The installed service with the Marvell plugin alone behind the core, on a machine of two
// controllers with six disks each: the management library's stand-in is the library that the
// system loader finds in the test's tree, its state file beside it, and the controllers' PCI
// functions are in the machine's tree. The first controller holds a mirror and four free disks,
// the second a mirror that lost a disk and four free disks, one of which its rebuild takes as the
// spare. The command line's listing, the REST reads and the database rows are compared with the
// machine, and every operation the plugin offers runs through the command line and through REST
// to the library's state.
#include "MarvellSimulator.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ServiceTests;

// A controller of six disks ("<prefix>0" to "<prefix>5") with a mirror on the first two.
MarvellTest::SimAdapter Controller(const std::string& prefix, unsigned slot) {
    MarvellTest::SimAdapter adapter;
    adapter.slot = slot;
    for (unsigned id = 0; id < 6; ++id) {
        MarvellTest::SimDisk disk;
        disk.id = id;
        disk.serial = prefix + std::to_string(id);
        disk.model = "ACME SSD" + std::to_string(1000 + id);
        disk.raidStatus = id < 2 ? 2 : 1;
        adapter.disks.push_back(disk);
    }
    MarvellTest::SimLogicalDrive mirror;
    mirror.name = "VD_" + prefix;
    mirror.members = {0, 1};
    adapter.logicalDrives.push_back(mirror);
    return adapter;
}

// The background task the library holds for a logical drive: its kind and state (0 and 0 when
// none; kind 1 a rebuild, 2 a consistency check; state 1 running, 3 paused).
std::pair<unsigned, unsigned> Task(const rapidjson::Document& state, unsigned adapter,
                                   unsigned drive) {
    for (const rapidjson::Value& entry : state["adapters"][adapter]["logicalDrives"].GetArray()) {
        if (entry["id"].GetUint() != drive)
            continue;
        if (!entry.HasMember("bga"))
            return {0, 0};
        return {entry["bga"]["kind"].GetUint(), entry["bga"]["state"].GetUint()};
    }
    return {~0U, ~0U};
}

// The library's logical drives of an adapter by name, each with its member disks.
std::map<std::string, std::vector<unsigned>> Drives(const rapidjson::Document& state,
                                                    unsigned adapter) {
    std::map<std::string, std::vector<unsigned>> drives;
    for (const rapidjson::Value& entry : state["adapters"][adapter]["logicalDrives"].GetArray()) {
        std::vector<unsigned>& members = drives[entry["name"].GetString()];
        if (entry.HasMember("members"))
            for (const rapidjson::Value& member : entry["members"].GetArray())
                members.push_back(member.GetUint());
    }
    return drives;
}

TEST_F(FamilyServiceTest, MarvellIsListedAlikeOnEveryPathAndRunsItsOperationsThroughItsLibrary) {
    Install("plgchipraid", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
        .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    machine.adapters = {Controller("A", 3), Controller("B", 4)};
    // The second controller's mirror lost its second disk.
    machine.adapters[1].disks[1].raidStatus = 8;
    machine.adapters[1].logicalDrives[0].status = 1;
    library.Write(machine);
    StartWithStandIn();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("SATA adapter").size() == 2 && Addresses("Disk").size() == 12 &&
               Addresses("Logical drive").size() == 2 &&
               Row("SELECT COUNT(*) FROM PhysicalDisk") == "12";
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string all = ShellOutput({"-l", "all"});
    for (const char* prefix : {"A", "B"})
        for (int id = 0; id < 6; ++id)
            EXPECT_NE(all.find("Serial number: " + std::string(prefix) + std::to_string(id) + "\n"),
                      std::string::npos)
                << all;

    // The first controller, a disk and its mirror, field by field on every path.
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string first = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 5");
    const std::string second = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 6");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::map<std::string, std::string> adapters;
    for (const std::string& address : Addresses("SATA adapter"))
        adapters[Shown(ShellOutput({"-l", address}), "PCI bus")] = address;
    const std::string firstRest = Https("/api/v1/adapters/" + first, bearer);
    Compare("adapter", ShellOutput({"-l", adapters["5"]}), firstRest, "Adapter", "BUS = 5",
            {{"MIRAB KR200", "Product", "product", "PRODUCT"},
             {"5", "PCI bus", "bus", "BUS"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"},
             {"2.3.0.1010", "Firmware version", "firmwareVersion", "FIRMWARE_VERSION"},
             {"1.0.0.12", "BIOS version", "biosVersion", "BIOS_VERSION"},
             {"4.1.0.2000", "Driver version", "driverVersion", "DRIVER_VERSION"}});
    std::map<std::string, std::string> disks;
    for (const std::string& address : Addresses("Disk"))
        disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    const std::string diskRest = Https("/api/v1/adapters/" + first + "/pds/2", bearer);
    Compare("disk", ShellOutput({"-l", disks["A2"]}), diskRest, "PhysicalDisk",
            "SERIAL_NUMBER = 'A2'",
            {{"A2", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"ACME SSD1002", "Product", "product", "PRODUCT"},
             {"ACME SSD1002 (2)", "Name", "name", "NAME"},
             {"2", "Device number", "deviceNumber", "DEVICE"},
             {"FW1", "Firmware version", "firmwareVersion", "FW_VERSION"},
             {"1024000", "Physical size", "physicalSize", "PHYSICAL_SIZE", " MB"},
             {"1024000", "Config. size", "configSize", "CONFIG_SIZE", " MB"}});
    // The model names no maker: no vendor is listed, REST shows none, the row holds none.
    EXPECT_EQ(Shown(ShellOutput({"-l", disks["A2"]}), "Vendor"), "?");
    EXPECT_EQ(Member(diskRest, "vendor"), "null") << diskRest;
    EXPECT_EQ(Row("SELECT IFNULL(VENDOR, 'none') FROM PhysicalDisk WHERE SERIAL_NUMBER = 'A2'"),
              "none");
    std::map<std::string, std::string> drives;
    const auto listDrives = [&] {
        drives.clear();
        for (const std::string& address : Addresses("Logical drive")) {
            const std::string name = Shown(ShellOutput({"-l", address}), "Name");
            drives[name.substr(0, name.find(", settable"))] = address;
        }
    };
    listDrives();
    const std::string ld = "/api/v1/adapters/" + first + "/lds/0";
    Compare("logical drive", ShellOutput({"-l", drives["VD_A"]}), Https(ld, bearer), "LogicalDrive",
            "NAME = 'VD_A'",
            {{"VD_A", "Name", "name", "NAME", ", settable"},
             {"0", "Logical drive number", "logicalDriveNumber", "LOGICAL_DRIVE_NUMBER"},
             {"1024000", "Logical size", "logicalSize", "LOGICAL_SIZE", " MB"},
             {"1024000", "Physical size", "physicalSize", "PHYSICAL_SIZE", " MB"}});
    EXPECT_EQ(Shown(ShellOutput({"-l", drives["VD_A"]}), "RAID level"), "RAID-1");
    EXPECT_EQ(Member(Https(ld, bearer), "raidLevel"), "RAID1");
    EXPECT_EQ(Row("SELECT RAID_LEVEL FROM LogicalDrive WHERE NAME = 'VD_A'"), "RAID1");

    int exitCode = -1;
    const auto activity = [&](const std::string& name) {
        return Row("SELECT ACTIVITY FROM LogicalDrive WHERE NAME = '" + name + "'");
    };
    // A consistency check of the first mirror started, suspended, resumed and cancelled through
    // the command line, then through REST's mdc resource (POST, PUT, PATCH and DELETE): each step
    // reaches the library's task of the drive, and the drive's row follows before the next.
    const struct {
        const char* word;
        const char* method;
        std::pair<unsigned, unsigned> task;
        const char* row;
    } checks[] = {{"start_mdc", "POST", {2, 1}, "MDCING"},
                  {"suspend_mdc", "PUT", {2, 3}, "MDC_PAUSED"},
                  {"resume_mdc", "PATCH", {2, 1}, "MDCING"},
                  {"cancel_mdc", "DELETE", {0, 0}, "IDLE"}};
    for (const bool rest : {false, true}) {
        for (const auto& step : checks) {
            SCOPED_TRACE(std::string(rest ? step.method : step.word));
            if (rest) {
                const std::string answer =
                    Https(ld + "/mdc", {"-H", "Authorization: Bearer " + token, "-X", step.method});
                EXPECT_TRUE(Status(answer, '2')) << answer;
            } else {
                const std::string answer =
                    ShellOutput({"-e", drives["VD_A"], step.word, "-quiet"}, &exitCode);
                EXPECT_EQ(exitCode, 0) << answer;
            }
            EXPECT_EQ(Task(library.Read(), 0, 0), step.task);
            EXPECT_TRUE(Await([&] { return activity("VD_A") == step.row; })) << activity("VD_A");
        }
    }

    // The second controller's mirror rebuilt onto its first free disk through the command line,
    // suspended, resumed and cancelled; then started again through REST, which takes the next free
    // disk, and cancelled. REST has no route that suspends or resumes a rebuild.
    const std::string degraded = "/api/v1/adapters/" + second + "/lds/0";
    const auto rebuild = [&](const char* word, std::pair<unsigned, unsigned> task,
                             const char* row) {
        SCOPED_TRACE(word);
        const std::string answer = ShellOutput({"-e", drives["VD_B"], word, "-quiet"}, &exitCode);
        EXPECT_EQ(exitCode, 0) << answer;
        EXPECT_EQ(Task(library.Read(), 1, 0), task);
        EXPECT_TRUE(Await([&] { return activity("VD_B") == row; })) << activity("VD_B");
    };
    rebuild("start_rebuild", {1, 1}, "REBUILDING");
    EXPECT_EQ(Drives(library.Read(), 1)["VD_B"], (std::vector<unsigned>{0, 2}));
    rebuild("suspend_rebuild", {1, 3}, "REBUILD_PAUSED");
    rebuild("resume_rebuild", {1, 1}, "REBUILDING");
    rebuild("cancel_rebuild", {0, 0}, "IDLE");
    std::string answer =
        Https(degraded + "/rebuild", {"-H", "Authorization: Bearer " + token, "-X", "POST"});
    EXPECT_TRUE(Status(answer, '2')) << answer;
    EXPECT_EQ(Task(library.Read(), 1, 0), (std::pair<unsigned, unsigned>{1, 1}));
    EXPECT_EQ(Drives(library.Read(), 1)["VD_B"], (std::vector<unsigned>{0, 2, 3}));
    EXPECT_TRUE(Await([&] { return activity("VD_B") == "REBUILDING"; })) << activity("VD_B");
    answer = Https(degraded + "/rebuild", {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
    EXPECT_TRUE(Status(answer, '2')) << answer;
    EXPECT_EQ(Task(library.Read(), 1, 0), (std::pair<unsigned, unsigned>{0, 0}));
    EXPECT_TRUE(Await([&] { return activity("VD_B") == "IDLE"; })) << activity("VD_B");

    // A mirror created on two free disks of the first controller through the command line and
    // deleted, then one created on the other two through REST and deleted: each reaches the
    // library as a drive of those disks, and the drive's row comes and goes.
    const auto rows = [&](const std::string& name) {
        return Row("SELECT COUNT(*) FROM LogicalDrive WHERE NAME = '" + name + "'");
    };
    answer = ShellOutput(
        {"-c", adapters["5"], "raid=1", disks["A2"], disks["A3"], "name=shellld", "-quiet"},
        &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(Drives(library.Read(), 0)["shellld"], (std::vector<unsigned>{2, 3}));
    ASSERT_TRUE(Await([&] { return rows("shellld") == "1"; })) << ShellOutput({"-l", "all"});
    listDrives();
    answer = ShellOutput({"-e", drives["shellld"], "delete_logical_drive", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(Drives(library.Read(), 0).count("shellld"), 0u);
    EXPECT_TRUE(Await([&] { return rows("shellld") == "0"; }));

    answer = Https("/api/v1/adapters/" + first + "/lds",
                   {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                    "--data", R"({"pdIDs":[4,5],"raid":"1","flags":{"name":"restld"}})"});
    EXPECT_TRUE(Status(answer, '2')) << answer;
    EXPECT_EQ(Drives(library.Read(), 0)["restld"], (std::vector<unsigned>{4, 5}));
    ASSERT_TRUE(Await([&] { return rows("restld") == "1"; }));
    const std::string number =
        Row("SELECT LOGICAL_DRIVE_NUMBER FROM LogicalDrive WHERE NAME = 'restld'");
    answer = Https("/api/v1/adapters/" + first + "/lds/" + number,
                   {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
    EXPECT_TRUE(Status(answer, '2')) << answer;
    EXPECT_EQ(Drives(library.Read(), 0).count("restld"), 0u);
    EXPECT_TRUE(Await([&] { return rows("restld") == "0"; }));

    // A disk offers no operation of its own: the command line refuses its locate and hot spare,
    // and REST answers them with the 400 that says the operation is not supported, neither
    // reaching the library.
    const std::size_t requests = library.RequestCalls(0).size();
    for (const char* word : {"locate", "create_global_hot_spare"}) {
        answer = ShellOutput({"-e", disks["A4"], word, "-quiet"}, &exitCode);
        EXPECT_NE(exitCode, 0) << word << ": " << answer;
    }
    for (const char* route : {"/location", "/globalHotspare"}) {
        answer = Https("/api/v1/adapters/" + first + "/pds/4" + route,
                       {"-H", "Authorization: Bearer " + token, "-X", "POST"});
        EXPECT_EQ(answer.substr(answer.rfind('\n', answer.size() - 2) + 1), "400\n") << answer;
        EXPECT_NE(answer.find("not supported"), std::string::npos) << answer;
    }
    EXPECT_EQ(library.RequestCalls(0).size(), requests);

    // The first mirror renamed through the command line and again through REST: each name
    // reaches the library's drive, and the listing and the row follow.
    for (const bool rest : {false, true}) {
        const std::string name = rest ? "restname" : "shellname";
        SCOPED_TRACE(name);
        if (rest) {
            answer = Https(ld + "/name", {"-H", "Authorization: Bearer " + token, "-X", "PUT", "-H",
                                          "Content-Type: application/json", "--data",
                                          R"({"value":")" + name + R"("})"});
            EXPECT_TRUE(Status(answer, '2')) << answer;
        } else {
            answer = ShellOutput({"-s", drives["VD_A"], "name", name}, &exitCode);
            EXPECT_EQ(exitCode, 0) << answer;
        }
        EXPECT_EQ(Drives(library.Read(), 0)[name], (std::vector<unsigned>{0, 1}));
        // A done answer means that a read after it sees the name.
        EXPECT_EQ(rows(name), "1");
        EXPECT_TRUE(Await([&] {
            return rows(name) == "1" &&
                   Shown(ShellOutput({"-l", drives["VD_A"]}), "Name") == name + ", settable";
        })) << ShellOutput({"-l", drives["VD_A"]});
    }

    // Every logical drive of the first controller deleted through the command line, then every
    // one of the second through REST: each controller's drives leave the library and the rows.
    const auto on = [&](const std::string& adapter) {
        return Row("SELECT COUNT(*) FROM LogicalDrive WHERE GLOBAL_ADAPTER_NUMBER = " + adapter);
    };
    answer = ShellOutput({"-e", adapters["5"], "delete_all_logical_drives", "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_TRUE(Drives(library.Read(), 0).empty());
    EXPECT_TRUE(Await([&] { return on(first) == "0"; }));
    EXPECT_EQ(Drives(library.Read(), 1).size(), 1u);
    answer = Https("/api/v1/adapters/" + second + "/lds",
                   {"-H", "Authorization: Bearer " + token, "-X", "DELETE"});
    EXPECT_TRUE(Status(answer, '2')) << answer;
    EXPECT_TRUE(Drives(library.Read(), 1).empty());
    EXPECT_TRUE(Await([&] { return on(second) == "0"; }));

    SetsPollIntervalOnEveryPath("plgchipraid", "Marvell-Plugin", token);
}

// The library cannot tell which disk belongs to which of two drives on one controller, so their
// written configuration names no members: its restore is refused before anything changes, naming
// the drive, and the library is asked to delete nothing. A controller with one mirror is written
// and restored onto the same disks as before.
TEST_F(FamilyServiceTest, AMarvellRestoreRefusesDrivesWithoutMembersAndRestoresALoneMirror) {
    Install("plgchipraid", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
        .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    machine.adapters = {Controller("A", 3), Controller("B", 4)};
    library.Write(machine);
    StartWithStandIn();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("SATA adapter").size() == 2 && Addresses("Disk").size() == 12 &&
               Addresses("Logical drive").size() == 2;
    })) << ShellOutput({"-l", "all"});
    std::map<std::string, std::string> adapters;
    for (const std::string& address : Addresses("SATA adapter"))
        adapters[Shown(ShellOutput({"-l", address}), "PCI bus")] = address;
    std::map<std::string, std::string> disks;
    for (const std::string& address : Addresses("Disk"))
        disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    int exitCode = -1;
    std::string answer = ShellOutput({"-c", adapters["5"], "raid=1", "stripe=64kb", "name=DATA_B",
                                      disks["A2"], disks["A3"], "-quiet"},
                                     &exitCode);
    ASSERT_EQ(exitCode, 0) << answer;
    ASSERT_TRUE(Await([&] { return Addresses("Logical drive").size() == 3; }))
        << ShellOutput({"-l", "all"});

    const std::map<std::string, std::vector<unsigned>> two{{"VD_A", {0, 1}}, {"DATA_B", {2, 3}}};
    ASSERT_EQ(Drives(library.Read(), 0), two);
    const fs::path both = m_Root / "both.cfg";
    answer = ShellOutput({"-w", adapters["5"], both.string()}, &exitCode);
    ASSERT_EQ(exitCode, 0) << answer;
    ASSERT_NE(Read(both).find("DATA_B"), std::string::npos) << Read(both);
    const std::size_t before = library.RequestCalls(0).size();
    answer = ShellOutput({"-r", both.string(), "-quiet"}, &exitCode);
    EXPECT_NE(exitCode, 0) << answer;
    EXPECT_NE(answer.find("Configuration mismatch."), std::string::npos) << answer;
    EXPECT_NE(answer.find("cannot be restored: the configuration does not name its member drives"),
              std::string::npos)
        << answer;
    EXPECT_EQ(library.RequestCalls(0).size(), before) << Read(m_Root / "bin" / "mv_api.json");
    EXPECT_EQ(Drives(library.Read(), 0), two);
    EXPECT_EQ(Addresses("Logical drive").size(), 3u);

    // The lone mirror of the second controller: cleared and made again on its two disks.
    const fs::path lone = m_Root / "lone.cfg";
    answer = ShellOutput({"-w", adapters["6"], lone.string()}, &exitCode);
    ASSERT_EQ(exitCode, 0) << answer;
    answer = ShellOutput({"-r", lone.string(), "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    const std::vector<std::string> calls = library.RequestCalls(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"MV_LD_Delete", "MV_LD_Create"}));
    EXPECT_EQ(Drives(library.Read(), 1),
              (std::map<std::string, std::vector<unsigned>>{{"VD_B", {0, 1}}}));
    EXPECT_TRUE(
        Await([&] { return Row("SELECT COUNT(*) FROM LogicalDrive WHERE NAME = 'VD_B'") == "1"; }));
    EXPECT_EQ(Drives(library.Read(), 0), two);
}

// The service with the Marvell plugin on one controller of the machine above, its adapters and
// disks by PCI bus and serial number.
class MarvellServiceTest : public FamilyServiceTest {
protected:
    void StartOn(const MarvellTest::SimMachine& machine) {
        Install("plgchipraid", "");
        fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so",
                      m_Root / "bin" / "libmv_api.so");
        m_Sim.Load(R"({"controllers": []})");
        m_Sim.Tree().PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230");
        ::unsetenv("MV_API_STATE");
        m_Library.emplace((m_Root / "bin" / "mv_api.json").string());
        m_Library->Write(machine);
        StartWithStandIn();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        ASSERT_TRUE(Await([&] {
            return Addresses("SATA adapter").size() == 1 && Addresses("Disk").size() == 6 &&
                   Addresses("Logical drive").size() == 1;
        })) << ShellOutput({"-l", "all"});
        m_Adapter = Addresses("SATA adapter").front();
        for (const std::string& address : Addresses("Disk"))
            m_Disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    }

    std::optional<MarvellTest::CMarvellSimulator> m_Library;
    std::string m_Adapter;
    std::map<std::string, std::string> m_Disks;
};

// A restore clears the controller and makes its mirror again as one operation: once the delete
// has reached the library, the plugin scans that change within the step and no other scan comes
// before the create, however the poll interval (2 s) falls in the restore's waits; a slow library
// therefore never meets the plugin's busy bound between the two.
TEST_F(MarvellServiceTest, ARestoreMakesItsMirrorAgainWithNoScanBetweenTheDeleteAndTheCreate) {
    MarvellTest::SimMachine machine;
    machine.adapters = {Controller("B", 4)};
    StartOn(machine);
    const fs::path lone = m_Root / "lone.cfg";
    int exitCode = -1;
    std::string answer = ShellOutput({"-w", m_Adapter, lone.string()}, &exitCode);
    ASSERT_EQ(exitCode, 0) << answer;
    // Each scan reads the controller's record once, slowly enough that the restore's first look
    // after the delete finds the mirror still listed.
    m_Library->Delay("MV_Adapter_GetInfo", 300);
    m_Library->RecordCalls(true);
    answer = ShellOutput({"-r", lone.string(), "-quiet"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(m_Library->RequestCalls(0),
              (std::vector<std::string>{"MV_LD_Delete", "MV_LD_Create"}));
    const std::vector<std::string> calls = m_Library->Calls();
    const auto deleted = std::find(calls.begin(), calls.end(), "MV_LD_Delete");
    const auto created = std::find(deleted, calls.end(), "MV_LD_Create");
    ASSERT_NE(created, calls.end());
    EXPECT_EQ(std::count(deleted, created, "MV_Adapter_GetInfo"), 1)
        << "scans between the delete and the create";
    EXPECT_EQ(Drives(m_Library->Read(), 0),
              (std::map<std::string, std::vector<unsigned>>{{"VD_B", {0, 1}}}));
    // Once the restore has ended, the worker polls again.
    const std::size_t seen = m_Library->Calls().size();
    EXPECT_TRUE(Await([&] {
        const std::vector<std::string> later = m_Library->Calls();
        return std::count(later.begin() + static_cast<std::ptrdiff_t>(seen), later.end(),
                          "MV_Adapter_GetInfo") >= 2;
    }));
}

// A restore whose create the library refuses after the delete says what it left: the command
// line's answer and the error event of the cleared controller name the mirror not made again.
TEST_F(MarvellServiceTest, ARestoreThatFailsAfterTheDeleteSaysWhichDrivesItDidNotMakeAgain) {
    MarvellTest::SimMachine machine;
    machine.adapters = {Controller("B", 4)};
    machine.adapters[0].fail["MV_LD_Create"] = 1;
    StartOn(machine);
    const fs::path lone = m_Root / "lone.cfg";
    int exitCode = -1;
    std::string answer = ShellOutput({"-w", m_Adapter, lone.string()}, &exitCode);
    ASSERT_EQ(exitCode, 0) << answer;
    answer = ShellOutput({"-r", lone.string(), "-quiet"}, &exitCode);
    EXPECT_NE(exitCode, 0) << answer;
    EXPECT_EQ(m_Library->RequestCalls(0),
              (std::vector<std::string>{"MV_LD_Delete", "MV_LD_Create"}));
    const std::string left = "logical drives made again: none; not made again: Logical drive 0 "
                             "'VD_B' of adapter '";
    EXPECT_NE(answer.find(left), std::string::npos) << answer;
    EXPECT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "RAIDLog.xml").find(left) != std::string::npos;
    })) << Read(m_Root / "storage" / "RAIDLog.xml");
}

// A create through the command line is held inside the library while REST creates on the same two
// disks, and the scans after it fail, so the plugin's objects go on showing the disks free: the
// second create is refused before it reaches the library, since the first one has taken them.
TEST_F(MarvellServiceTest, ASecondCreateOnTheDisksAFirstOneTookIsRefusedBeforeTheLibrary) {
    MarvellTest::SimMachine machine;
    machine.adapters = {Controller("A", 3)};
    StartOn(machine);
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::string number = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 5");
    ASSERT_FALSE(number.empty());
    m_Library->Update([](rapidjson::Document& state) {
        rapidjson::Value& adapter = state["adapters"][0];
        adapter.RemoveMember("fail");
        rapidjson::Value fail(rapidjson::kObjectType);
        fail.AddMember("MV_PD_GetHDInfo_Ext", 1U, state.GetAllocator());
        adapter.AddMember("fail", fail, state.GetAllocator());
    });
    m_Library->Hold("MV_LD_Create", true);
    auto first = std::async(std::launch::async, [&] {
        int status = -1;
        std::string output = ShellOutput(
            {"-c", m_Adapter, "raid=1", m_Disks["A2"], m_Disks["A3"], "name=first", "-quiet"},
            &status);
        return std::make_pair(status, output);
    });
    ASSERT_TRUE(Await([&] { return m_Library->Hangs() >= 1; })) << Read(m_Root / "service.out");
    auto second = std::async(std::launch::async, [&] {
        return Https("/api/v1/adapters/" + number + "/lds",
                     {"-H", "Authorization: Bearer " + token, "-H",
                      "Content-Type: application/json", "--data",
                      R"({"pdIDs":[2,3],"raid":"1","flags":{"name":"second"}})"},
                     60);
    });
    // Sent while the first create is inside the library; its commands meet the plugin then or
    // after the first has ended, before any scan has read the disks taken.
    m_Library->Hold("MV_LD_Create", false);
    const auto [status, output] = first.get();
    EXPECT_EQ(status, 0) << output;
    const std::string refused = second.get();
    EXPECT_FALSE(Status(refused, '2')) << refused;
    const std::vector<std::string> requests = m_Library->RequestCalls(0);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "MV_LD_Create"), 1)
        << Read(m_Root / "bin" / "mv_api.json");
    const auto drives = Drives(m_Library->Read(), 0);
    EXPECT_EQ(drives.count("second"), 0u);
    EXPECT_EQ(drives.count("first"), 1u);
}

} // namespace
