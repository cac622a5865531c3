// The installed service with the AHCI plugin alone behind the core, on a machine of two AHCI
// controllers with four SATA disks: the AHCI disks' ioctl stand-in, preloaded into the service,
// answers the plugin's ATA pass-through from the simulator's state, and the system roots' stand-in
// shows it the simulator's tree. The command line's listing, the REST reads and the database rows
// are compared with the disks' state, the plugin's poll interval is set through the command line
// and through REST, two disks that swap their names keep their numbers and rows and raise no event,
// and a disk replaced at its place logs both its events.
#include "AhciSimulator.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace PlgSataTest;
namespace fs = boost::filesystem;

const std::string SECOND_AHCI = "0000:00:11.4";

// Four disks, two behind each controller: a SSD and a disk without SMART behind the first, two
// hard disks with SMART behind the second, each with a serial number and temperature of its own.
std::vector<SimAtaDisk> FourDisks() {
    SimAtaDisk ssd{"sda", 1, "8:0"};
    ssd.identify = Identify("DUVUZ SSDSC2BB240G4C", "SER-A", "FW1", true, true);
    ssd.smart = Smart({{9, 100, 1000}, {194, 65, 35}, {241, 100, 1000000000}});
    ssd.bytes = 240ULL * 1000 * 1000 * 1000;
    SimAtaDisk plain{"sdb", 2, "8:16"};
    plain.identify = Identify("ACME HD500", "SER-B", "FW2", false, false);
    plain.bytes = 500ULL * 1048576 * 1000;
    SimAtaDisk third{"sdc", 1, "8:32", SECOND_AHCI};
    third.identify = Identify("ACME HD1000", "SER-C", "FW3", true, false);
    third.smart = Smart({{9, 100, 2000}, {194, 100, 41}});
    third.bytes = 1000ULL * 1048576 * 1000;
    SimAtaDisk fourth{"sdd", 2, "8:48", SECOND_AHCI};
    fourth.identify = Identify("ACME HD2000", "SER-D", "FW4", true, false);
    fourth.smart = Smart({{9, 100, 3000}, {194, 100, 30}});
    fourth.bytes = 2000ULL * 1048576 * 1000;
    return {ssd, plain, third, fourth};
}

// The event records the service logged.
std::size_t LoggedEvents(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = log.find("EventID=\""); at != std::string::npos;
         at = log.find("EventID=\"", at + 1))
        ++count;
    return count;
}

TEST_F(FamilyServiceTest, AhciDisksAreListedAlikeOnEveryPathAndKeepTheirRowsWhenTheySwapNames) {
    Install("plgsata", "");
    CAhciSimulator sim;
    const std::vector<std::string> controllers{AHCI_FUNCTION, SECOND_AHCI};
    std::vector<SimAtaDisk> disks = FourDisks();
    sim.Write(controllers, disks);
    StartOnMachine(sim.Tree().Root(), {"ahci_ioctl.so"},
                   {{"AHCI_IOCTL_STATE", sim.StateFile().string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Disk").size() == 4 && Row("SELECT COUNT(*) FROM PhysicalDisk") == "4";
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string all = ShellOutput({"-l", "all"});
    for (const char* serial : {"SER-A", "SER-B", "SER-C", "SER-D"})
        EXPECT_NE(all.find(std::string("Serial number: ") + serial + "\n"), std::string::npos)
            << all;
    std::map<std::string, std::string> listings, addresses;
    for (const std::string& address : Addresses("Disk")) {
        const std::string listing = ShellOutput({"-l", address});
        listings[Shown(listing, "Serial number")] = listing;
        addresses[Shown(listing, "Serial number")] = address;
    }

    // The one adapter of the family and the SSD, field by field on every path.
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    ASSERT_FALSE(adapter.empty());
    const std::vector<std::string> adapters = Addresses("[A-Za-z ]+ adapter");
    ASSERT_EQ(adapters.size(), 1u) << ShellOutput({"-l"});
    Compare("adapter", ShellOutput({"-l", adapters[0]}),
            Https("/api/v1/adapters/" + adapter, bearer), "Adapter", "1 = 1",
            {{"Advanced Host Controller Interface", "Product", "product", "PRODUCT"},
             {"ahci", "Driver name", "driverName", "DRIVER_NAME"},
             {"3.0", "Driver version", "driverVersion", "DRIVER_VERSION"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"}});
    const std::string ssd = Https("/api/v1/adapters/" + adapter + "/pds/0", bearer);
    Compare("disk", listings["SER-A"], ssd, "PhysicalDisk", "SERIAL_NUMBER = 'SER-A'",
            {{"SER-A", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"DUVUZ", "Vendor", "vendor", "VENDOR"},
             {"SSDSC2BB240G4C", "Product", "product", "PRODUCT"},
             {"FW1", "Firmware version", "firmwareVersion", "FW_VERSION"},
             {"DUVUZ SSDSC2BB240G4C (0)", "Name", "name", "NAME"},
             {"0", "Device number", "deviceNumber", "DEVICE"}});
    // The size in megabytes, the SMART readings of the drive.
    EXPECT_EQ(Shown(listings["SER-A"], "Physical size").substr(0, 6), "228881");
    EXPECT_EQ(Member(ssd, "physicalSize"), "228881") << ssd;
    EXPECT_EQ(Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-A'"),
              "228881");
    EXPECT_EQ(Shown(listings["SER-A"], "Temperature"), "35.0 C");
    EXPECT_EQ(Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-A'"), "35");
    EXPECT_EQ(Shown(listings["SER-A"], "Power on hours"), "1000 h");
    // The disk without SMART has no temperature on any path.
    EXPECT_EQ(Shown(listings["SER-B"], "Temperature"), "?");
    EXPECT_EQ(Row("SELECT IFNULL(TEMPERATURE, 'none') FROM PhysicalDisk WHERE SERIAL_NUMBER = "
                  "'SER-B'"),
              "none");

    // No drive offers an operation: a locate through REST and one through the command line are
    // refused.
    RefusesOperations(addresses["SER-A"], "locate", "/api/v1/adapters/" + adapter + "/pds/0",
                      token);

    // The one setting the family offers, the plugin's poll interval.
    SetsPollIntervalOnEveryPath("plgsata", "AHCI-Plugin", token);

    // The disks of the first and the second controller's first port come back under each
    // other's names within one poll: each keeps its object, its number, name, unique id, REST id
    // and row, and shows its own temperature. The other two rows stay as they were, and no event is
    // logged.
    const std::string rows =
        "SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || SERIAL_NUMBER || ':' || DEVICE "
        "|| ':' || IFNULL(TEMPERATURE, '-'), ' ') FROM (SELECT * FROM PhysicalDisk ORDER BY "
        "SERIAL_NUMBER)";
    const auto row = [&](const std::string& serial) {
        return Row("SELECT ID || ':' || INTERNAL_ID FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
                   serial + "'");
    };
    const auto object = [&](const std::string& serial) {
        return Row("SELECT INTERNAL_ID FROM PhysicalDisk WHERE SERIAL_NUMBER = '" + serial + "'");
    };
    const auto numbered = [&](const std::string& serial) {
        return Row("SELECT DEVICE || ':' || NAME || ':' || UNIQUE_ID FROM PhysicalDisk WHERE "
                   "SERIAL_NUMBER = '" +
                   serial + "'");
    };
    std::map<std::string, std::string> before, objects, numbers;
    for (const char* serial : {"SER-A", "SER-B", "SER-C", "SER-D"}) {
        before[serial] = row(serial);
        objects[serial] = object(serial);
        numbers[serial] = numbered(serial);
    }
    EXPECT_EQ(numbers["SER-C"], "2:ACME HD1000 (2):PCI:Bus=0&Device=0&Function=0&ID=2");
    const std::string log = m_Root.string() + "/storage/RAIDLog.xml";
    ASSERT_TRUE(StartLogged()) << Read(log);
    const std::size_t events = LoggedEvents(Read(log));
    // A scan that saw the machine as it is now: the fourth disk's size, which each scan reads.
    const auto scanned = [&] {
        disks[3].bytes += 1048576;
        sim.Write(controllers, disks);
        return Await([&] {
            return Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-D'") ==
                   std::to_string(disks[3].bytes / 1048576);
        });
    };
    std::swap(disks[0].identify, disks[2].identify);
    std::swap(disks[0].smart, disks[2].smart);
    std::swap(disks[0].bytes, disks[2].bytes);
    // The second scan began after the first had read the swap whole.
    ASSERT_TRUE(scanned() && scanned()) << Row(rows);
    for (const char* serial : {"SER-A", "SER-C"}) {
        EXPECT_EQ(object(serial), objects[serial]) << serial << "\n" << Row(rows);
        EXPECT_EQ(numbered(serial), numbers[serial]) << serial << "\n" << Row(rows);
    }
    for (const char* serial : {"SER-B", "SER-D"})
        EXPECT_EQ(row(serial), before[serial]) << serial << "\n" << Row(rows);
    EXPECT_EQ(Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-A'"), "35");
    EXPECT_EQ(Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-C'"), "41");
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk"), "4");
    const std::string moved = ShellOutput({"-l", addresses["SER-A"]});
    EXPECT_EQ(Shown(moved, "Serial number"), "SER-A") << ShellOutput({"-l", "all"});
    EXPECT_EQ(Shown(moved, "Name"), "DUVUZ SSDSC2BB240G4C (0)");
    EXPECT_EQ(Shown(moved, "Temperature"), "35.0 C");
    for (const auto& [number, serial] : {std::pair{"0", "SER-A"}, std::pair{"2", "SER-C"}})
        EXPECT_EQ(
            Member(Https("/api/v1/adapters/" + adapter + "/pds/" + number, bearer), "serialNumber"),
            serial);
    EXPECT_EQ(LoggedEvents(Read(log)), events) << Read(log);

    // The fourth disk is replaced by another at its place: the disk that went and the one that
    // came each log their event, the new one has an object, a row and a number of its own (the one
    // that went keeps 3 for its return), and the rows of the other disks stay as they were.
    const std::string kept = row("SER-B");
    disks[3].identify = Identify("ACME HD2000", "SER-E", "FW5", true, false);
    disks[3].smart = Smart({{9, 100, 10}, {194, 100, 28}});
    sim.Write(controllers, disks);
    EXPECT_TRUE(Await([&] {
        return Row("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-E'") == "1" &&
               LoggedEvents(Read(log)) >= events + 2;
    })) << Row(rows)
        << "\n"
        << Read(log);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-D'"), "0");
    EXPECT_NE(object("SER-E"), objects["SER-D"]);
    EXPECT_EQ(Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-E'"), "28");
    EXPECT_EQ(row("SER-B"), kept);
    const std::string logged = Read(log);
    EXPECT_EQ(LoggedEvents(logged), events + 2) << logged;
    EXPECT_NE(logged.find("disk (4) - firmware version: FW5, serial number SER-E\""),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Disk (3) removed\""), std::string::npos) << logged;
}

// A disk the kernel still lists whose IDENTIFY fails keeps its object, its row and its values, and
// the service logs that once; the scans that follow it (seen by another disk's size, which each
// scan reads) log nothing more, and the disk that answers again logs nothing and keeps its object.
// A plugin's poll interval written by hand outside its range, in a file with a line that is no
// setting: the start tells both once, on the console and in the system log, naming the key, the
// value and the interval used instead, which the plugin lists, and the line with what is done with
// it; the command line and REST refuse the same value, and the file stays as written.
TEST_F(FamilyServiceTest, AHandWrittenPollIntervalOutsideItsRangeIsToldAndRefusedByTheSetters) {
    Install("plgsata", "");
    const fs::path settings = m_Root / "bin" / "plgsata.ini";
    const std::string written = "[Settings]\nPollInterval=0\nnot a setting\n";
    std::ofstream(settings.string(), std::ios::trunc) << written;
    CAhciSimulator sim;
    sim.Write({AHCI_FUNCTION}, {FourDisks()[0]});
    StartOnMachine(sim.Tree().Root(), {"ahci_ioctl.so"},
                   {{"AHCI_IOCTL_STATE", sim.StateFile().string()}});
    ASSERT_TRUE(Operational()) << Console();
    const std::string told =
        settings.string() + ": PollInterval \"0\" lies outside 2 to 255; 2 is used instead.";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_EQ(Console().find(told), Console().rfind(told)) << "told once";
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); })) << told;
    // The file, which does not read whole for the line, is told by name with the line.
    const std::string line = "The settings file " + settings.string() +
                             " could not be read whole: it is garbled (line 3 is neither a "
                             "comment, a section nor a key";
    ASSERT_NE(Console().find(line), std::string::npos) << Console();
    EXPECT_EQ(Console().find(line), Console().rfind(line)) << "told once";
    EXPECT_TRUE(Await([&] { return SystemLogHolds(line); })) << Console();
    std::string plugin;
    for (const std::string& address : Addresses("Plugin"))
        plugin = address;
    ASSERT_FALSE(plugin.empty());
    EXPECT_EQ(Shown(ShellOutput({"-l", plugin}), "Poll interval").rfind("2 s ", 0), 0u)
        << ShellOutput({"-l", plugin});
    int status = 0;
    const std::string set = ShellOutput({"-s", plugin, "poll_interval", "0"}, &status);
    EXPECT_NE(status, 0) << set;
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();
    const std::string plugins = Https("/api/v1/plugins/", {"-H", "Authorization: Bearer " + token});
    std::smatch id;
    ASSERT_TRUE(
        std::regex_search(plugins, id, std::regex("\"id\":([0-9]+),\"name\":\"AHCI-Plugin\"")))
        << plugins;
    const std::string put =
        Https("/api/v1/plugins/" + id[1].str() + "/pollInterval",
              {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json", "-X",
               "PUT", "--data", "{\"value\":0}"});
    EXPECT_FALSE(Status(put, '2')) << put;
    EXPECT_EQ(Read(settings), written);
}

TEST_F(FamilyServiceTest, AnAhciDiskWhoseIdentifyFailsKeepsItsObjectAndIsLoggedOnce) {
    Install("plgsata", "");
    CAhciSimulator sim;
    const std::vector<std::string> controllers{AHCI_FUNCTION, SECOND_AHCI};
    std::vector<SimAtaDisk> disks = FourDisks();
    sim.Write(controllers, disks);
    StartOnMachine(sim.Tree().Root(), {"ahci_ioctl.so"},
                   {{"AHCI_IOCTL_STATE", sim.StateFile().string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "4"; }))
        << Read(m_Root / "service.out");
    const std::string rows = "SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || "
                             "SERIAL_NUMBER || ':' || DEVICE, ' ') FROM (SELECT * FROM "
                             "PhysicalDisk ORDER BY SERIAL_NUMBER)";
    const std::string before = Row(rows);
    const std::string log = m_Root.string() + "/storage/RAIDLog.xml";
    ASSERT_TRUE(StartLogged()) << Read(log);
    const std::size_t events = LoggedEvents(Read(log));
    const auto scannedWith = [&](std::uint64_t bytes) {
        disks[2].bytes = bytes;
        sim.Write(controllers, disks);
        return Await([&] {
            return Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-C'") ==
                   std::to_string(bytes / 1048576);
        });
    };

    disks[1].failIdentify = true;
    sim.Write(controllers, disks);
    ASSERT_TRUE(Await([&] { return LoggedEvents(Read(log)) > events; })) << Read(log);
    ASSERT_TRUE(scannedWith(1001ULL * 1048576 * 1000)) << Row(rows);
    EXPECT_EQ(LoggedEvents(Read(log)), events + 1) << Read(log);
    EXPECT_EQ(Row(rows), before);
    EXPECT_NE(ShellOutput({"-l", "all"}).find("Serial number: SER-B\n"), std::string::npos);

    disks[1].failIdentify = false;
    ASSERT_TRUE(scannedWith(1002ULL * 1048576 * 1000)) << Row(rows);
    EXPECT_EQ(LoggedEvents(Read(log)), events + 1) << Read(log);
    EXPECT_EQ(Row(rows), before);
    EXPECT_NE(ShellOutput({"-l", "all"}).find("Serial number: SER-B\n"), std::string::npos);
}

// A SATA disk keeps its number while it is there, whatever comes and goes beside it: an NVMe
// drive hot-added ahead of it in name order and another SATA disk removed move no disk's number,
// REST id or row, and a disk that comes then takes a number no disk held.
TEST_F(FamilyServiceTest, AnAhciDiskKeepsItsNumberRestIdAndRowWhileOtherDisksComeAndGo) {
    Install("plgsata", "");
    CAhciSimulator sim;
    const std::vector<std::string> controllers{AHCI_FUNCTION, SECOND_AHCI};
    std::vector<SimAtaDisk> disks = FourDisks();
    sim.Write(controllers, disks);
    StartOnMachine(sim.Tree().Root(), {"ahci_ioctl.so"},
                   {{"AHCI_IOCTL_STATE", sim.StateFile().string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "4"; }))
        << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const auto row = [&](const std::string& serial) {
        return Row("SELECT ID || ':' || INTERNAL_ID || ':' || DEVICE || ':' || NAME || ':' || "
                   "UNIQUE_ID FROM PhysicalDisk WHERE SERIAL_NUMBER = '" +
                   serial + "'");
    };
    const auto restSerial = [&](int number) {
        return Member(
            Https("/api/v1/adapters/" + adapter + "/pds/" + std::to_string(number), bearer),
            "serialNumber");
    };
    std::map<std::string, std::string> before;
    for (const char* serial : {"SER-A", "SER-C", "SER-D"})
        before[serial] = row(serial);
    EXPECT_EQ(before["SER-D"].substr(before["SER-D"].find(':', before["SER-D"].find(':') + 1)),
              ":3:ACME HD2000 (3):PCI:Bus=0&Device=0&Function=0&ID=3");
    // A scan that saw the machine as it is now: the third disk's size, which each scan reads.
    std::uint64_t bytes = disks[2].bytes;
    const auto scanned = [&] {
        bytes += 1048576;
        for (SimAtaDisk& disk : disks)
            if (disk.name == "sdc")
                disk.bytes = bytes;
        sim.Write(controllers, disks);
        return Await([&] {
            return Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-C'") ==
                   std::to_string(bytes / 1048576);
        });
    };
    const auto unmoved = [&](const char* what) {
        SCOPED_TRACE(what);
        for (const auto& [serial, stored] : before)
            EXPECT_EQ(row(serial), stored) << serial;
        EXPECT_EQ(restSerial(0), "SER-A");
        EXPECT_EQ(restSerial(2), "SER-C");
        EXPECT_EQ(restSerial(3), "SER-D");
    };

    sim.Tree().Disk("nvme0n1", "259:0", 1000);
    ASSERT_TRUE(scanned());
    unmoved("an NVMe drive came ahead of the SATA disks");

    disks.erase(disks.begin() + 1);
    sim.Write(controllers, disks);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "3"; }));
    ASSERT_TRUE(scanned());
    unmoved("the second SATA disk went");

    // The NVMe drive took number 4 when it came, and the second disk keeps 1 for its return: the
    // new disk takes 5, which no disk held.
    SimAtaDisk fifth{"sde", 3, "8:64"};
    fifth.identify = Identify("ACME HD3000", "SER-E", "FW5", false, false);
    fifth.bytes = 3000ULL * 1048576 * 1000;
    disks.push_back(fifth);
    sim.Write(controllers, disks);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "4"; }));
    EXPECT_EQ(Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-E'"), "5");
    EXPECT_EQ(restSerial(5), "SER-E");
    EXPECT_EQ(restSerial(1), "?");
    unmoved("a new SATA disk came");
}

// A SATA disk's number follows the disk across restarts. After an NVMe drive came ahead of the
// SATA disks in name order, a restart keeps every disk's number, name, unique id, REST id and
// command-line address. A
// disk removed while the service was stopped, the kernel naming the disks after it anew, is
// reported missing after the restart, and its number goes to no other disk of that run nor of a
// second start after a kill -9 without it: a disk that comes takes the lowest number no disk
// holds, and the missing disk that returns takes its own number back.
TEST_F(FamilyServiceTest, AnAhciDiskKeepsItsNumberAcrossRestartsAndAMissingDiskKeepsItsOwn) {
    Install("plgsata", "");
    CAhciSimulator sim;
    const std::vector<std::string> controllers{AHCI_FUNCTION, SECOND_AHCI};
    std::vector<SimAtaDisk> disks = FourDisks();
    sim.Write(controllers, disks);
    const auto start = [&] {
        StartOnMachine(sim.Tree().Root(), {"ahci_ioctl.so"},
                       {{"AHCI_IOCTL_STATE", sim.StateFile().string()}});
    };
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "4"; }))
        << Read(m_Root / "service.out");
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    const auto numbered = [&](const std::string& serial) {
        return Row("SELECT DEVICE || ':' || NAME || ':' || UNIQUE_ID FROM PhysicalDisk WHERE "
                   "SERIAL_NUMBER = '" +
                   serial + "'");
    };
    const auto restSerial = [&](int number) {
        return Member(Https("/api/v1/adapters/" + adapter + "/pds/" + std::to_string(number),
                            {"-H", "Authorization: Bearer " + RestSession()}),
                      "serialNumber");
    };
    // The command line's address of each disk, by serial number.
    const auto addressed = [&] {
        std::map<std::string, std::string> addresses;
        for (const std::string& address : Addresses("Disk"))
            addresses[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
        return addresses;
    };
    std::map<std::string, std::string> numbers;
    for (const char* serial : {"SER-A", "SER-B", "SER-C", "SER-D"})
        numbers[serial] = numbered(serial);
    EXPECT_EQ(numbers["SER-B"], "1:ACME HD500 (1):PCI:Bus=0&Device=0&Function=0&ID=1");
    const std::map<std::string, std::string> addresses = addressed();
    ASSERT_EQ(addresses.size(), 4u) << ShellOutput({"-l", "all"});
    const auto kept = [&](const std::vector<std::string>& serials) {
        const std::map<std::string, std::string> now = addressed();
        for (const std::string& serial : serials) {
            EXPECT_EQ(numbered(serial), numbers[serial]) << serial;
            EXPECT_EQ(restSerial(std::stoi(numbers[serial])), serial);
            EXPECT_EQ(now.count(serial) == 0 ? "?" : now.at(serial), addresses.at(serial))
                << serial;
        }
    };
    // A scan that saw the machine as it is now: the first disk's size, which each scan reads.
    const auto scanned = [&] {
        disks[0].bytes += 1048576;
        sim.Write(controllers, disks);
        return Await([&] {
            return Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'SER-A'") ==
                   std::to_string(disks[0].bytes / 1048576);
        });
    };
    const auto restart = [&] {
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    };

    sim.Tree().Disk("nvme0n1", "259:0", 1000);
    ASSERT_TRUE(scanned());
    restart();
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(scanned());
    {
        SCOPED_TRACE("a restart after an NVMe drive came");
        kept({"SER-A", "SER-B", "SER-C", "SER-D"});
    }

    // The second disk goes while the service is stopped; the kernel names the two after it anew.
    restart();
    disks.erase(disks.begin() + 1);
    disks[1].name = "sdb";
    disks[1].number = "8:16";
    disks[2].name = "sdc";
    disks[2].number = "8:32";
    sim.Write(controllers, disks);
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(scanned());
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    ASSERT_TRUE(Await([&] { return !LoggedLines(Read(log), 10476).empty(); })) << Read(log);
    const std::vector<std::string> missing = LoggedLines(Read(log), 10476);
    ASSERT_EQ(missing.size(), 1u) << Read(log);
    EXPECT_NE(missing[0].find("Source=\"ACME HD500 (1)\""), std::string::npos) << missing[0];
    EXPECT_EQ(Row("SELECT COUNT(*) FROM PhysicalDisk"), "3");
    {
        SCOPED_TRACE("a restart without the second disk");
        kept({"SER-A", "SER-C", "SER-D"});
        EXPECT_EQ(restSerial(1), "?");
    }
    // The service is killed and starts once more without the disk: it still holds its number.
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(scanned());
    {
        SCOPED_TRACE("a second start without the second disk, after a kill -9");
        kept({"SER-A", "SER-C", "SER-D"});
        EXPECT_EQ(restSerial(1), "?");
    }

    // Numbers 0, 2 and 3 are the SATA disks', 4 the NVMe drive's and 1 the missing disk's.
    SimAtaDisk fifth{"sdd", 2, "8:48"};
    fifth.identify = Identify("ACME HD3000", "SER-E", "FW5", false, false);
    fifth.bytes = 3000ULL * 1048576 * 1000;
    disks.push_back(fifth);
    sim.Write(controllers, disks);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "4"; }));
    EXPECT_EQ(numbered("SER-E"), "5:ACME HD3000 (5):PCI:Bus=0&Device=0&Function=0&ID=5");
    EXPECT_EQ(restSerial(5), "SER-E");

    SimAtaDisk back{"sde", 3, "8:64"};
    back.identify = Identify("ACME HD500", "SER-B", "FW2", false, false);
    back.bytes = 500ULL * 1048576 * 1000;
    disks.push_back(back);
    sim.Write(controllers, disks);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "5"; }));
    EXPECT_EQ(numbered("SER-B"), numbers["SER-B"]);
    EXPECT_EQ(restSerial(1), "SER-B");
    kept({"SER-A", "SER-C", "SER-D"});
}

} // namespace
