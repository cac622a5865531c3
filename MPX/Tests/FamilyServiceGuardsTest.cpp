// The guards every hardware plugin has from the plugin frame, on the installed service with the
// Marvell and the VROC stand-ins:
// - started three times on one machine, as after reboots, where at the second start neither
//   vendor layer answers (the Marvell library's initialisation fails, the VROC tool's volume
//   listing prints an error): what the last run held is neither missing then nor new at the next
//   good start, each failure is told once on the console and by a driver-error event, and a disk
//   that really came while the service was down is still reported;
// - a VROC listing whose volume comes without its disks frees none of them for a hot spare, and
//   one without the sections of the volumes' disks leaves every path showing the disks in their
//   mirror, told once;
// - a Marvell library whose every call hangs answers the command line and REST busy, in time;
// - a Marvell start that reads one adapter, or one adapter's disks, not at all keeps that part of
//   the last run: nothing of it is missing then or new at the next good start, each part is told
//   once, and an adapter that answers later in the run is taken up;
// - a listing that leaves out objects whose devices are still there (a VROC controller listing cut
//   short, a PCIe SSD tool and a Fusion-io library that list some of their drives) is a partial
//   answer: no object is removed, the failure is told once, and every object keeps its address
//   when the listing is whole again.
#include "DcssdSimulator.h"
#include "IoMemorySimulator.h"
#include "MarvellSimulator.h"
#include "VrocServiceFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace ServiceTests;

class FamilyServiceGuardsTest : public VrocServiceTest {
protected:
    // The occurrences of the event in the event log.
    std::size_t Logged(int event) const {
        const std::string log = Read(m_Root / "storage" / "RAIDLog.xml");
        const std::string key = "EventID=\"" + std::to_string(event) + "\"";
        std::size_t count = 0;
        for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
            ++count;
        return count;
    }

    // The command line's address of the disk with the serial number.
    std::string DiskAddress(const std::string& serial) {
        for (const std::string& address : Addresses("Disk"))
            if (ShellOutput({"-l", address}).find("Serial number: " + serial + "\n") !=
                std::string::npos)
                return address;
        return {};
    }

    void Stop() {
        ::kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(120s), 0) << Read(m_Root / "service.out");
    }

    // The command line's address of each object of the kind, by serial number.
    std::map<std::string, std::string> DiskAddresses(const std::string& kind = "Disk") {
        std::map<std::string, std::string> addresses;
        for (const std::string& address : Addresses(kind))
            addresses[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
        return addresses;
    }

    // The event log's entries of the event, one line each.
    std::string LoggedLines(int event) const {
        const std::string log = Read(m_Root / "storage" / "RAIDLog.xml");
        const std::string key = "EventID=\"" + std::to_string(event) + "\"";
        std::string lines;
        for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
            const std::size_t begin = log.rfind('<', at);
            lines += log.substr(begin, log.find('>', at) - begin + 1) + "\n";
        }
        return lines;
    }
};

constexpr int DRIVER_ERROR = 10680;
// The events of the comparison with the last run: disk, logical drive and adapter missing, then
// appeared.
constexpr int MISSING[] = {10476, 10477, 10526};
constexpr int APPEARED[] = {10478, 10479, 10527};

TEST_F(FamilyServiceGuardsTest, AVendorLayerThatFailsAtTheStartKeepsWhatTheLastRunHeld) {
    const fs::path build = std::getenv("VX_BUILD_DIR");
    for (const char* plugin : {"plgchipraid", "plgcpuraid"})
        fs::copy_file(build / "bin" / (std::string(plugin) + ".so"),
                      m_Root / "bin" / (std::string(plugin) + ".so"));
    std::ofstream(m_Root / "bin" / "vxcore.ini")
        << "[Libraries]\nLibrary=plgchipraid\nLibrary=plgcpuraid\n";
    std::ofstream(m_Root / "bin" / "plgchipraid.ini") << "[Settings]\nPollInterval=2\n";
    std::ofstream(m_Root / "bin" / "plgcpuraid.ini")
        << "[Settings]\nPollInterval=2\nToolFolder=" << (m_Root / "bin").string() << "\n";
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
        .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
        .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine marvell;
    marvell.adapters = {MarvellTest::MirrorAdapter()};
    // Serial numbers of their own: the VROC disks are S1 to S3.
    for (MarvellTest::SimDisk& disk : marvell.adapters[0].disks)
        disk.serial = "M" + std::to_string(disk.id);
    library.Write(marvell);
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    vroc.InstallTool("7.5");
    vroc.Write({VrocTest::MirroredController()});
    // Three disks and a logical drive on each controller.
    const auto listed = [&] {
        return Addresses("Disk").size() == 6 && Addresses("Logical drive").size() == 2;
    };
    const auto rows = [&] { return Row("SELECT COUNT(*) FROM PhysicalDisk"); };

    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await(listed)) << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    ASSERT_TRUE(StartLogged());
    ASSERT_EQ(rows(), "6");
    Stop();

    // Neither vendor layer answers: each says so once, and nothing of theirs is missing.
    marvell.initialize = 1;
    library.Write(marvell);
    vroc.SetFaults({{"-I -v", "fail"}});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 2; }))
        << Logged(DRIVER_ERROR) << Read(m_Root / "service.out");
    for (const int event : MISSING)
        EXPECT_EQ(Logged(event), 0u) << event;
    for (const int event : APPEARED)
        EXPECT_EQ(Logged(event), 0u) << event;
    const std::string console = Read(m_Root / "service.out");
    for (const char* line :
         {"plgchipraid:  Initialize:  The Marvell management library fails: MV_API_Initialize() "
          "answered 1",
          "plgcpuraid:  Initialize:  The VROC tool fails: "}) {
        const std::size_t at = console.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << console;
        EXPECT_EQ(console.find(line, at + 1), std::string::npos) << line << "\n" << console;
        // The plugin is not asked again in this run: the line says what takes it up.
        const std::size_t end = console.find('\n', at);
        EXPECT_NE(console.substr(at, end - at)
                      .find("; the service must be restarted to take the plugin up"),
                  std::string::npos)
            << console;
    }
    // So does each of the events.
    const std::string told = LoggedLines(DRIVER_ERROR);
    for (std::size_t at = 0, count = 0; count < 2; ++count) {
        at = told.find("the service must be restarted to take it up", at);
        ASSERT_NE(at, std::string::npos) << told;
        ++at;
    }
    Stop();

    // Both answer again, and a free disk came to the Marvell controller meanwhile: that disk is
    // the one thing the comparison reports.
    marvell.initialize = 0;
    MarvellTest::SimDisk added = marvell.adapters[0].disks.back();
    added.id = static_cast<unsigned>(marvell.adapters[0].disks.size());
    added.serial = "NEW0001";
    marvell.adapters[0].disks.push_back(added);
    library.Write(marvell);
    vroc.SetFaults({});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Logged(APPEARED[0]) == 1; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    EXPECT_TRUE(Await([&] { return Addresses("Disk").size() == 7; })) << ShellOutput({"-l"});
    for (const int event : MISSING)
        EXPECT_EQ(Logged(event), 0u) << event;
    EXPECT_EQ(Logged(APPEARED[1]), 0u);
    EXPECT_EQ(Logged(APPEARED[2]), 0u);
    EXPECT_EQ(Logged(DRIVER_ERROR), 2u);
}

// The tool lists the mirror's volume with no disk in it: its disks are free by that listing alone,
// but a hot spare through the command line or REST never reaches the tool for either of them.
TEST_F(FamilyServiceGuardsTest, AVolumeListedWithoutItsDisksLeavesThemToNoHotSpare) {
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    StartVroc(vroc);
    const std::string member = DiskAddress("S1");
    ASSERT_FALSE(member.empty()) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(StartLogged());
    const std::size_t before = Read(m_Root / "storage" / "RAIDLog.xml").size();
    vroc.StateFile().Update([](rapidjson::Document& state) {
        rapidjson::Value& volume = state["controllers"][0]["arrays"][0]["volumes"][0];
        volume.RemoveMember("disks");
        volume.AddMember("disks", rapidjson::Value(rapidjson::kArrayType), state.GetAllocator());
    });
    // The plugin has read the listing once it tells of it: the disks' change or its failure.
    ASSERT_TRUE(Await([&] { return Read(m_Root / "storage" / "RAIDLog.xml").size() > before; }))
        << ShellOutput({"-l", member});
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty());
    int exitCode = -1;
    for (const char* serial : {"S1", "S2"}) {
        SCOPED_TRACE(serial);
        const std::string answer = ShellOutput(
            {"-e", DiskAddress(serial), "create_global_hot_spare", "-quiet"}, &exitCode);
        EXPECT_NE(exitCode, 0) << answer;
        const std::string device = Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
                                       std::string(serial) + "'");
        const std::string rest =
            Https("/api/v1/adapters/" + adapter + "/pds/" + device + "/globalHotspare",
                  {"-H", "Authorization: Bearer " + token, "-X", "POST"});
        EXPECT_FALSE(Status(rest, '2')) << rest;
    }
    // The tool's hot spare is "-M -S <disk>".
    for (const std::vector<std::string>& command : vroc.Commands())
        EXPECT_FALSE(command.size() >= 2 && command[1] == "-S") << command.back();
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk WHERE STATUS = 'GLOBAL_HOTSPARE'"), "0");
}

// The tool lists the mirror's volume without its "DISKS IN VOLUME" section, as no controller does:
// the plugin keeps what its last listing that made sense showed and says so once. The mirror's
// disks stay in it on the command line, in REST and in the database, neither changes state, and a
// hot spare on either is refused before the tool; a create on the two is what it was before the
// listing went wrong, a second volume on the free space of their array, which leaves the mirror
// as it is.
TEST_F(FamilyServiceGuardsTest, AVolumeListedWithoutItsDiskSectionsKeepsTheMirrorsDisksInIt) {
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    StartVroc(vroc);
    ASSERT_TRUE(StartLogged());
    const std::string volume = Addresses("Logical drive").at(0);
    const std::string adapter = Addresses("SATA adapter").at(0);
    const std::string number = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty());
    const std::string bearer = "Authorization: Bearer " + token;
    const auto device = [&](const std::string& serial) {
        return Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" + serial + "'");
    };
    // The mirror and its two disks as each path shows them.
    const auto shown = [&] {
        std::string all =
            "volume " + Shown(ShellOutput({"-l", volume}), "Disks") + " " +
            Member(Https("/api/v1/adapters/" + number + "/lds/0", {"-H", bearer}), "status") + " " +
            Row("SELECT STARUS FROM LogicalDrive") + "\n";
        for (const std::string serial : {"S1", "S2"}) {
            const std::string rest =
                Https("/api/v1/adapters/" + number + "/pds/" + device(serial), {"-H", bearer});
            all += serial + " " + Shown(ShellOutput({"-l", DiskAddress(serial)}), "Status") + " " +
                   Member(rest, "status") + " " + Member(rest, "arrayName") + " " +
                   Row("SELECT STATUS || ' ' || IFNULL(ARRAY_NAME, '-') FROM PhysicalDisk WHERE "
                       "SERIAL_NUMBER = '" +
                       serial + "'") +
                   "\n";
        }
        return all;
    };
    const std::string before = shown();
    ASSERT_NE(before.find("S1 Operational OPERATIONAL Array_0000"), std::string::npos) << before;
    ASSERT_NE(before.find("S2 Operational OPERATIONAL Array_0000"), std::string::npos) << before;
    const std::string mirror = [&] {
        rapidjson::Document state = vroc.StateFile().Read();
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        state["controllers"][0]["arrays"][0]["volumes"][0].Accept(writer);
        return std::string(text.GetString());
    }();
    const auto events = [&] {
        const std::string log = Read(m_Root / "storage" / "RAIDLog.xml");
        std::size_t count = 0;
        for (std::size_t at = log.find("<Event "); at != std::string::npos;
             at = log.find("<Event ", at + 1))
            ++count;
        return count;
    };
    const std::size_t logged = events();

    // Three such listings: the plugin has taken the first two in by the time the third is asked
    // for (a scan runs after the last one ended). It told of the first and of nothing else.
    vroc.SetFaults({{"-I -v", "nomembers"}});
    ASSERT_TRUE(Await([&] { return vroc.Faulted() >= 3; }));
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u);
    EXPECT_EQ(events(), logged + 1) << Read(m_Root / "storage" / "RAIDLog.xml");
    EXPECT_NE(Read(m_Root / "storage" / "RAIDLog.xml")
                  .find("listed volume Volume_0000 without its disks"),
              std::string::npos);

    int exitCode = -1;
    for (const std::string serial : {"S1", "S2"}) {
        SCOPED_TRACE(serial);
        const std::string answer = ShellOutput(
            {"-e", DiskAddress(serial), "create_global_hot_spare", "-quiet"}, &exitCode);
        EXPECT_NE(exitCode, 0) << answer;
        const std::string rest =
            Https("/api/v1/adapters/" + number + "/pds/" + device(serial) + "/globalHotspare",
                  {"-H", bearer, "-X", "POST"});
        EXPECT_FALSE(Status(rest, '2')) << rest;
    }
    EXPECT_TRUE(vroc.Commands().empty());
    const std::string created = ShellOutput(
        {"-c", adapter, "raid=1", DiskAddress("S1"), DiskAddress("S2"), "name=OOPS", "-quiet"},
        &exitCode);
    EXPECT_EQ(exitCode, 0) << created;
    EXPECT_EQ(vroc.Commands(),
              (std::vector<std::vector<std::string>>{
                  {"-C", "-l", "1", "-n", "OOPS", "0-1-0-0", "0-2-0-0", "-s", "64"}}));
    {
        rapidjson::Document state = vroc.StateFile().Read();
        const rapidjson::Value& volumes = state["controllers"][0]["arrays"][0]["volumes"];
        ASSERT_EQ(volumes.Size(), 2u);
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        volumes[0].Accept(writer);
        EXPECT_EQ(text.GetString(), mirror);
    }

    // The tool lists the disks again: the second volume comes, and no disk changed state.
    vroc.SetFaults({});
    ASSERT_TRUE(Await([&] { return Addresses("Logical drive").size() == 2; }))
        << ShellOutput({"-l", "all"});
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(Read(m_Root / "storage" / "RAIDLog.xml").find("State change on disk"),
              std::string::npos)
        << Read(m_Root / "storage" / "RAIDLog.xml");
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u);
}

// Every call of the Marvell library hangs while the worker scans: a create through REST, and then
// one through the command line, each meeting the held library for the first time, hear that the
// plugin is busy before the client gives up, and neither reaches the library; a read through
// REST answers, done or busy, while the library is held and after.
TEST_F(FamilyServiceGuardsTest, ASlowLibraryAnswersBusyBeforeTheClientsGiveUp) {
    Install("plgchipraid", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree().PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    machine.adapters = {MarvellTest::MirrorAdapter()};
    MarvellTest::SimDisk fourth = machine.adapters[0].disks.back();
    fourth.id = 3;
    fourth.serial = "S3";
    machine.adapters[0].disks.push_back(fourth);
    library.Write(machine);
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Addresses("Disk").size() == 4; })) << ShellOutput({"-l"});
    const std::string adapter = Addresses("SATA adapter").at(0);
    const std::string first = DiskAddress("S2"), second = DiskAddress("S3");
    const std::string number = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const auto device = [&](const char* serial) {
        return Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = '" + std::string(serial) +
                   "'");
    };
    const std::string pds = "[" + device("S2") + "," + device("S3") + "]";
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty());
    const std::size_t requests = library.RequestCalls(0).size();

    const std::string bearer = "Authorization: Bearer " + token;
    // Each waits for the library until it answers, or curl's limit, well above the plugin's bound.
    const auto levels = [&] {
        return Https("/api/v1/adapters/" + number + "/getRaidLevelInformation", {"-H", bearer},
                     150);
    };

    // The create through REST hears the REST interface's busy error within the plugin's bound,
    // not a time-out of the port's forwarding; a read of what a new drive may be (the core asks
    // the plugin about its disks) answers too, though the core's look at the plugin's values
    // between scans meets the held library meanwhile.
    library.Hang(true);
    ASSERT_TRUE(Await([&] { return library.Hangs() > 0; }));
    const std::string created =
        Https("/api/v1/adapters/" + number + "/lds",
              {"-H", bearer, "-H", "Content-Type: application/json", "--data",
               R"({"pdIDs":)" + pds + R"(,"raid":"1","flags":{"name":"slowrest"}})"},
              150);
    EXPECT_TRUE(Status(created, '5')) << created;
    EXPECT_EQ(Member(created, "MPXErrorCode"), "20128") << created;
    EXPECT_EQ(Member(created, "MPXErrorDetails"), "PLUGIN_BUSY") << created;
    const std::string busy = levels();
    if (!Status(busy, '2')) {
        EXPECT_TRUE(Status(busy, '5')) << busy;
        EXPECT_EQ(Member(busy, "MPXErrorCode"), "20128") << busy;
    }

    // The library answers again, and the read is done; then it is held anew, and the command
    // line meets it.
    library.Hang(false);
    const std::string done = levels();
    EXPECT_TRUE(Status(done, '2')) << done;
    const auto hung = library.Hangs();
    library.Hang(true);
    ASSERT_TRUE(Await([&] { return library.Hangs() > hung; }));
    int exitCode = -1;
    const std::string answer =
        ShellOutput({"-c", adapter, "raid=1", first, second, "name=slow", "-quiet"}, &exitCode);
    EXPECT_NE(exitCode, 0) << answer;
    EXPECT_NE(answer.find("busy"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Communication with Core Service failed"), std::string::npos) << answer;
    library.Hang(false);
    EXPECT_EQ(library.RequestCalls(0).size(), requests);
}

// A Marvell controller of the machine: a mirror of its first two disks, the others free, each disk
// with a serial number of the controller's own.
MarvellTest::SimAdapter MarvellController(const std::string& prefix, unsigned disks) {
    MarvellTest::SimAdapter adapter = MarvellTest::MirrorAdapter();
    while (adapter.disks.size() < disks) {
        MarvellTest::SimDisk disk = adapter.disks.back();
        disk.id = static_cast<unsigned>(adapter.disks.size());
        adapter.disks.push_back(disk);
    }
    for (MarvellTest::SimDisk& disk : adapter.disks)
        disk.serial = prefix + std::to_string(disk.id);
    return adapter;
}

constexpr int ADAPTER_ADDED = 11093;
constexpr int ADAPTER_REMOVED = 11094;
constexpr int DISK_ADDED = 10032;
constexpr int DISK_REMOVED = 10033;

// Two controllers, six disks and four, each with its mirror. At one start the library cannot read
// the first controller at all, at the next one it cannot list the second controller's disks: what
// the start could not read is neither missing then nor new at the next good start, each part is
// told once (and not again by the worker that meets the same failure), the first controller is
// taken up once it answers during the run with no event of an adapter or a disk that came (they
// never went), every disk keeps the command-line address of the last full run throughout, and a
// disk that really came while the service was down is the one thing the last good start reports.
TEST_F(FamilyServiceGuardsTest, AStartReadInPartKeepsWhatItCouldNotRead) {
    Install("plgchipraid", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libmv_api.so", m_Root / "bin" / "libmv_api.so");
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
        .PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
    ::unsetenv("MV_API_STATE");
    const MarvellTest::CMarvellSimulator library((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    machine.adapters = {MarvellController("A", 6), MarvellController("B", 4)};
    library.Write(machine);
    const auto listed = [&](std::size_t adapters, std::size_t disks) {
        return Addresses("SATA adapter").size() == adapters && Addresses("Disk").size() == disks &&
               Row("SELECT COUNT(*) FROM PhysicalDisk") == std::to_string(disks);
    };
    const auto nothingMissingOrNew = [&] {
        for (const int event : MISSING)
            EXPECT_EQ(Logged(event), 0u)
                << LoggedLines(event) << Read(m_Root / "storage" / "localSnapshot.xml");
        for (const int event : APPEARED)
            EXPECT_EQ(Logged(event), 0u) << LoggedLines(event);
    };

    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return listed(2, 10); })) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(StartLogged());
    const std::map<std::string, std::string> addresses = DiskAddresses();
    ASSERT_EQ(addresses.size(), 10u) << ShellOutput({"-l", "all"});
    // Whether every disk of the controller whose serials begin so is at its address of then.
    const auto atTheirAddresses = [&](const std::string& prefix) {
        const std::map<std::string, std::string> shown = DiskAddresses();
        return std::all_of(addresses.begin(), addresses.end(), [&](const auto& entry) {
            const auto found = shown.find(entry.first);
            return entry.first.rfind(prefix, 0) != 0 ||
                   (found != shown.end() && found->second == entry.second);
        });
    };
    Stop();

    // The first controller does not answer: the start lists the second one alone and keeps the
    // first one's last run.
    machine.adapters[0].fail["MV_Adapter_GetInfo"] = 1;
    library.Write(machine);
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 1; })) << Read(m_Root / "service.out");
    EXPECT_NE(LoggedLines(DRIVER_ERROR).find("MV_Adapter_GetInfo on adapter 0 answered 1"),
              std::string::npos)
        << LoggedLines(DRIVER_ERROR);
    EXPECT_TRUE(Await([&] { return listed(1, 4); })) << ShellOutput({"-l", "all"});
    nothingMissingOrNew();
    EXPECT_TRUE(atTheirAddresses("B")) << ShellOutput({"-l", "all"});
    // Then the controller answers during the run, and the worker takes it up with its disks at
    // their addresses; the worker's scans that met the same failure before told nothing more. The
    // stop hands every event the run raised to the log.
    machine.adapters[0].fail.clear();
    library.Write(machine);
    ASSERT_TRUE(Await([&] { return listed(2, 10); })) << ShellOutput({"-l", "all"});
    EXPECT_EQ(DiskAddresses(), addresses) << ShellOutput({"-l", "all"});
    Stop();
    EXPECT_EQ(Logged(ADAPTER_ADDED), 0u) << LoggedLines(ADAPTER_ADDED);
    EXPECT_EQ(Logged(DISK_ADDED), 0u) << LoggedLines(DISK_ADDED);
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u) << LoggedLines(DRIVER_ERROR);

    // The second controller's disks cannot be listed: they are not missing, nor its mirror's.
    machine.adapters[1].fail["MV_PD_GetHDInfo_Ext"] = 1;
    library.Write(machine);
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 2; })) << Read(m_Root / "service.out");
    EXPECT_NE(LoggedLines(DRIVER_ERROR).find("MV_PD_GetHDInfo_Ext on adapter 1 answered 1"),
              std::string::npos)
        << LoggedLines(DRIVER_ERROR);
    EXPECT_TRUE(Await([&] { return listed(2, 6); })) << ShellOutput({"-l", "all"});
    nothingMissingOrNew();
    EXPECT_TRUE(atTheirAddresses("A")) << ShellOutput({"-l", "all"});
    Stop();

    // Everything answers, and a free disk came to the second controller meanwhile: that disk is
    // the one thing the comparison reports.
    machine.adapters[1].fail.clear();
    MarvellTest::SimDisk added = machine.adapters[1].disks.back();
    added.id = 4;
    added.serial = "B4";
    machine.adapters[1].disks.push_back(added);
    library.Write(machine);
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Logged(APPEARED[0]) == 1; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    EXPECT_NE(LoggedLines(APPEARED[0]).find("Adapter MIRAB KR200 (1): Disk (4) appeared new"),
              std::string::npos)
        << LoggedLines(APPEARED[0]);
    EXPECT_TRUE(Await([&] { return listed(2, 11); })) << ShellOutput({"-l", "all"});
    EXPECT_TRUE(atTheirAddresses("A") && atTheirAddresses("B")) << ShellOutput({"-l", "all"});
    for (const int event : MISSING)
        EXPECT_EQ(Logged(event), 0u) << LoggedLines(event);
    EXPECT_EQ(Logged(APPEARED[1]), 0u) << LoggedLines(APPEARED[1]);
    EXPECT_EQ(Logged(APPEARED[2]), 0u) << LoggedLines(APPEARED[2]);
    EXPECT_EQ(Logged(DRIVER_ERROR), 2u) << LoggedLines(DRIVER_ERROR);
}

// The VROC tool's controller listing ends after the second disk, as a run cut short: the third
// disk, whose block device is still below the VROC driver, is not removed, the failure is told
// once, and once the listing is whole again the disk keeps its address; a disk that came
// meanwhile is the one added.
TEST_F(FamilyServiceGuardsTest, AVrocListingCutShortRemovesNoDisk) {
    // The disks' block devices below the SATA RAID controller, known by their serial numbers.
    const auto blockDevice = [&](const std::string& name, const std::string& serial, int minor) {
        const std::string device = "devices/pci0000:00/0000:00:17.0/" + name;
        m_Sim.Tree()
            .Write("sys/" + device + "/serial", serial + "\n")
            .Link("sys/block/" + name + "/device", "../../" + device)
            .Write("sys/block/" + name + "/dev", "8:" + std::to_string(minor) + "\n")
            .Write("sys/block/" + name + "/size", "1000\n")
            .Write("sys/block/" + name + "/removable", "0\n")
            .Folder("sys/block/" + name + "/holders");
    };
    VrocTest::CVrocSimulator vroc((m_Root / "bin").string());
    StartVroc(vroc, [&] {
        m_Sim.Tree().Link("sys/bus/pci/drivers/iaStorB/0000:00:17.0",
                          "../../../../devices/pci0000:00/0000:00:17.0");
        blockDevice("sda", "S1", 0);
        blockDevice("sdb", "S2", 16);
        blockDevice("sdc", "S3", 32);
    });
    ASSERT_TRUE(StartLogged());
    const std::map<std::string, std::string> before = DiskAddresses();
    ASSERT_EQ(before.size(), 3u) << ShellOutput({"-l", "all"});

    vroc.SetFaults({{"-I -c", "cut", "2"}});
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 1; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    EXPECT_NE(LoggedLines(DRIVER_ERROR).find("disk S3, which is still there"), std::string::npos)
        << LoggedLines(DRIVER_ERROR);
    // Two more runs of the cut listing, told no more.
    const int cut = vroc.Faulted();
    ASSERT_TRUE(Await([&] { return vroc.Faulted() >= cut + 2; }));
    EXPECT_EQ(DiskAddresses(), before) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk"), "3");

    // Whole again, with a fourth disk.
    blockDevice("sdd", "S4", 48);
    vroc.StateFile().Update([](rapidjson::Document& state) {
        rapidjson::Value& disks = state["controllers"][0]["disks"];
        rapidjson::Value disk(disks[2], state.GetAllocator());
        disk["id"].SetString("0-4-0-0", state.GetAllocator());
        disk["serial"].SetString("S4", state.GetAllocator());
        disks.PushBack(disk, state.GetAllocator());
    });
    vroc.SetFaults({});
    ASSERT_TRUE(Await([&] { return Addresses("Disk").size() == 4; })) << ShellOutput({"-l", "all"});
    std::map<std::string, std::string> after = DiskAddresses();
    after.erase("S4");
    EXPECT_EQ(after, before);
    ASSERT_TRUE(Await([&] { return Logged(DISK_ADDED) == 1; })) << LoggedLines(DISK_ADDED);
    EXPECT_EQ(Logged(DISK_REMOVED), 0u) << LoggedLines(DISK_REMOVED);
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u) << LoggedLines(DRIVER_ERROR);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk"), "4");
}

// Four PCIe SSD cards and a free slot's function of the same kind; the tool lists two of the
// cards for a while, whose functions are still there: no card is removed, the failure is told
// once, and once the tool lists all four again (and a fifth card) each keeps its address on the
// command line and its place in REST.
TEST_F(FamilyServiceGuardsTest, APcieSsdListingOfSomeCardsRemovesNone) {
    Install("plgdcssd", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    std::ofstream(m_Root / "bin" / "CustomOpts.ini")
        << "[Options]\nDuvuzPCIeTopologyRefreshRate=0\n";
    m_Sim.Load(R"({"controllers": []})");
    for (const char* function :
         {"0000:5b:00.0", "0000:5c:00.0", "0000:5d:00.0", "0000:5e:00.0", "0000:5f:00.0"})
        m_Sim.Tree().PciDevice(function, "0x010802", "0x8086", "0x0953");
    ::unsetenv("ISDCT_STATE");
    DcssdTest::CDcssdSimulator::InstallTool((m_Root / "bin").string());
    const DcssdTest::CDcssdSimulator tool((m_Root / "bin" / "isdct.json").string());
    tool.Write(
        {DcssdTest::Drive(0), DcssdTest::Drive(1), DcssdTest::Drive(2), DcssdTest::Drive(3)});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Disk").size() == 4 && Row("SELECT COUNT(*) FROM Adapter") == "4";
    })) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(StartLogged());
    const std::map<std::string, std::string> before = DiskAddresses();
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty());
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};

    tool.Write({DcssdTest::Drive(0), DcssdTest::Drive(2)});
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 1; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    EXPECT_NE(
        LoggedLines(DRIVER_ERROR).find("drive CVFT0001, drive CVFT0003, which are still there"),
        std::string::npos)
        << LoggedLines(DRIVER_ERROR);
    // Two more listings, told no more.
    tool.ClearRuns();
    const auto listings = [&] {
        const std::vector<std::string> runs = tool.Runs();
        return std::count(runs.begin(), runs.end(), std::string("show -all -o json -intelssd"));
    };
    ASSERT_TRUE(Await([&] { return listings() >= 2; }));
    EXPECT_EQ(DiskAddresses(), before) << ShellOutput({"-l", "all"});
    const std::string listed = Https("/api/v1/adapters", bearer);
    for (const char* serial : {"CVFT0000", "CVFT0001", "CVFT0002", "CVFT0003"})
        EXPECT_NE(listed.find(serial), std::string::npos) << serial << "\n" << listed;

    tool.Write({DcssdTest::Drive(0), DcssdTest::Drive(1), DcssdTest::Drive(2), DcssdTest::Drive(3),
                DcssdTest::Drive(4)});
    ASSERT_TRUE(Await([&] { return Addresses("Disk").size() == 5; })) << ShellOutput({"-l", "all"});
    std::map<std::string, std::string> after = DiskAddresses();
    after.erase("CVFT0004");
    EXPECT_EQ(after, before);
    ASSERT_TRUE(Await([&] { return Logged(ADAPTER_ADDED) == 1; })) << LoggedLines(ADAPTER_ADDED);
    EXPECT_EQ(Logged(ADAPTER_REMOVED), 0u) << LoggedLines(ADAPTER_REMOVED);
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u) << LoggedLines(DRIVER_ERROR);
}

// Four Fusion-io devices and a fifth function of the kind; the library lists three of the devices
// for a while, the fourth one's function still there: no device is removed, the failure is told
// once, and once the library lists all of them again (and a fifth) each keeps its address.
TEST_F(FamilyServiceGuardsTest, AFusionIoListingOfSomeDevicesRemovesNone) {
    Install("plgiomem", "");
    fs::copy_file(fs::path(VX_VENDOR_STAND_INS) / "libvsl_abstraction.so",
                  m_Root / "bin" / "libvsl_abstraction.so");
    m_Sim.Load(R"({"controllers": []})");
    for (const char* function :
         {"0000:05:00.0", "0000:06:00.0", "0000:07:00.0", "0000:08:00.0", "0000:09:00.0"})
        m_Sim.Tree().PciDevice(function, "0x018000", "0x1aed", "0x1005");
    const IoMemoryTest::CIoMemorySimulator vsl((m_Root / "vsl.json").string());
    IoMemoryTest::SimMachine machine;
    machine.devices = {IoMemoryTest::IoDrive(0), IoMemoryTest::IoDrive(1), IoMemoryTest::IoDrive(2),
                       IoMemoryTest::IoDrive(3)};
    vsl.Write(machine);
    vsl.Install();
    StartOnTree();
    ::unsetenv("VSL_STATE");
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Disk").size() == 4 && Row("SELECT COUNT(*) FROM PhysicalDisk") == "4";
    })) << ShellOutput({"-l", "all"});
    ASSERT_TRUE(StartLogged());
    // The devices' adapters by serial number, and their drives.
    const std::map<std::string, std::string> before = DiskAddresses("PCI Express adapter");
    ASSERT_EQ(before.size(), 4u) << ShellOutput({"-l", "all"});
    const std::vector<std::string> disks = Addresses("Disk");

    IoMemoryTest::SimMachine cut = machine;
    cut.devices.erase(cut.devices.begin() + 2);
    vsl.Write(cut);
    ASSERT_TRUE(Await([&] { return Logged(DRIVER_ERROR) == 1; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    EXPECT_NE(LoggedLines(DRIVER_ERROR).find("device SN2, which is still there"), std::string::npos)
        << LoggedLines(DRIVER_ERROR);
    EXPECT_EQ(DiskAddresses("PCI Express adapter"), before) << ShellOutput({"-l", "all"});
    EXPECT_EQ(Addresses("Disk"), disks);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk"), "4");

    machine.devices.push_back(IoMemoryTest::IoDrive(4));
    vsl.Write(machine);
    ASSERT_TRUE(Await([&] { return Addresses("Disk").size() == 5; })) << ShellOutput({"-l", "all"});
    std::map<std::string, std::string> after = DiskAddresses("PCI Express adapter");
    after.erase("SN4");
    EXPECT_EQ(after, before);
    std::vector<std::string> disksAfter = Addresses("Disk");
    for (const std::string& disk : disks)
        EXPECT_NE(std::find(disksAfter.begin(), disksAfter.end(), disk), disksAfter.end()) << disk;
    ASSERT_TRUE(Await([&] { return Logged(ADAPTER_ADDED) == 1; })) << LoggedLines(ADAPTER_ADDED);
    EXPECT_EQ(Logged(ADAPTER_REMOVED), 0u) << LoggedLines(ADAPTER_REMOVED);
    EXPECT_EQ(Logged(DRIVER_ERROR), 1u) << LoggedLines(DRIVER_ERROR);
}

} // namespace
