// The installed service with the NVMe plugin alone behind the core, on a machine of two NVMe
// controllers, each with its namespace: the NVMe controllers' ioctl stand-in, preloaded into the
// service, answers the plugin's admin commands from the NVMe simulator's state, and the system
// roots' stand-in shows it the simulator's tree. The command line's listing, the REST reads and
// the database rows are compared with the drives' state, the plugin's poll interval is set through
// the command line and through REST, and a controller that goes raises its one event and leaves
// the other controller's rows as they were. A controller that comes after the start at a port that
// had none is named, and its arrival told, as the start names it.
#include "NVMeSimulator.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace PlgFlashTest;

// Two controllers of different makers and sizes, each with its namespace.
std::vector<SimDrive> TwoControllers() {
    SimDrive samsung;
    samsung.controller = "nvme0";
    samsung.disk = "nvme0n1";
    samsung.address = "0000:3b:00.0";
    samsung.serial = "S3NX0K900001";
    samsung.temperatureK = 318;
    samsung.powerOnHours = 500;
    SimDrive kioxia;
    kioxia.controller = "nvme1";
    kioxia.disk = "nvme1n1";
    kioxia.address = "0000:5e:00.0";
    kioxia.vendorId = 0x1E0F;
    kioxia.serial = "X9K0A0ABC123";
    kioxia.model = "KIOXIA KCD6XLUL1T92";
    kioxia.firmware = "GPK6";
    kioxia.blocks = 3750748848;
    kioxia.temperatureK = 308;
    kioxia.powerOnHours = 1200;
    return {samsung, kioxia};
}

TEST_F(FamilyServiceTest, NVMeControllersAreListedAlikeOnEveryPathAndOneThatGoesTakesOnlyItsRows) {
    Install("plgflash", "");
    CNVMeSimulator sim;
    std::vector<SimDrive> drives = TwoControllers();
    sim.Write(drives);
    StartOnMachine(sim.Tree().Root(), {"nvme_ioctl.so"},
                   {{"NVME_IOCTL_STATE", (sim.Tree().Root() / "nvme-state.json").string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Addresses("Disk").size() == 2 && Row("SELECT COUNT(*) FROM PhysicalDisk") == "2";
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    std::map<std::string, std::string> adapters, disks;
    for (const std::string& address : Addresses("PCI Express adapter"))
        adapters[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    for (const std::string& address : Addresses("Disk"))
        disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    ASSERT_EQ(adapters.size(), 2u) << ShellOutput({"-l"});
    ASSERT_EQ(disks.size(), 2u) << ShellOutput({"-l"});

    // The first controller and its drive, field by field on every path.
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 59");
    ASSERT_FALSE(adapter.empty());
    Compare("adapter", ShellOutput({"-l", adapters["S3NX0K900001"]}),
            Https("/api/v1/adapters/" + adapter, bearer), "Adapter", "BUS = 59",
            {{"NVMe Samsung PCI Adapter (S3NX0K900001)", "Name", "name", "NAME"},
             {"S3NX0K900001", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"SAMSUNG", "Vendor", "vendor", "VENDOR"},
             {"MZWLL1T6HAJQ-00005", "Product", "product", "PRODUCT"},
             {"GPNA9B3Q", "Firmware version", "firmwareVersion", "FIRMWARE_VERSION"},
             {"nvme", "Driver name", "driverName", "DRIVER_NAME"},
             {"59", "PCI bus", "bus", "BUS"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"},
             {"0", "Uncorrectable errors", "uncorrectableErrors", "UNCORRECTABLE_ERRORS"}});
    const std::string disk = Https("/api/v1/adapters/" + adapter + "/pds/0", bearer);
    const std::string diskListing = ShellOutput({"-l", disks["S3NX0K900001"]});
    Compare("disk", diskListing, disk, "PhysicalDisk", "SERIAL_NUMBER = 'S3NX0K900001'",
            {{"S3NX0K900001", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"SAMSUNG MZWLL1T6HAJQ-00005", "Name", "name", "NAME"},
             {"SAMSUNG", "Vendor", "vendor", "VENDOR"},
             {"MZWLL1T6HAJQ-00005", "Product", "product", "PRODUCT"},
             {"0", "Device number", "deviceNumber", "DEVICE"}});
    // The namespace's size in megabytes (781422768 blocks of 512 bytes) and the composite
    // temperature (318 K).
    EXPECT_EQ(Shown(diskListing, "Physical size"), "381554 MB");
    EXPECT_EQ(Member(disk, "physicalSize"), "381554") << disk;
    EXPECT_EQ(Row("SELECT PHYSICAL_SIZE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3NX0K900001'"),
              "381554");
    EXPECT_EQ(Shown(diskListing, "Temperature"), "45.0 C");
    EXPECT_EQ(Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3NX0K900001'"),
              "45");
    EXPECT_EQ(Shown(ShellOutput({"-l", adapters["S3NX0K900001"]}), "Power on hours"), "500 h");
    EXPECT_EQ(Shown(ShellOutput({"-l", disks["X9K0A0ABC123"]}), "Temperature"), "35.0 C");

    // No drive offers an operation: a locate through the command line and one through REST are
    // refused.
    RefusesOperations(disks["S3NX0K900001"], "locate", "/api/v1/adapters/" + adapter + "/pds/0",
                      token);

    // The one setting the family offers, the plugin's poll interval.
    SetsPollIntervalOnEveryPath("plgflash", "NVMe-Plugin", token);

    // The first controller goes: its adapter and drive leave every path with the one event of a
    // removed adapter, and the other controller's rows stay as they were.
    const auto rows = [&] {
        return Row("SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || GLOBAL_ADAPTER_NUMBER "
                   "|| ':' || SERIAL_NUMBER, ' ') FROM Adapter") +
               " / " +
               Row("SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || GLOBAL_ADAPTER_NUMBER "
                   "|| ':' || SERIAL_NUMBER, ' ') FROM PhysicalDisk");
    };
    const auto staying = [&] {
        return Row("SELECT ID || ':' || INTERNAL_ID || ':' || GLOBAL_ADAPTER_NUMBER FROM Adapter "
                   "WHERE SERIAL_NUMBER = 'X9K0A0ABC123'") +
               " / " +
               Row("SELECT ID || ':' || INTERNAL_ID || ':' || GLOBAL_ADAPTER_NUMBER FROM "
                   "PhysicalDisk WHERE SERIAL_NUMBER = 'X9K0A0ABC123'");
    };
    const std::string before = staying();
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    const auto events = [&] {
        std::vector<std::string> found;
        std::istringstream lines(Read(log));
        for (std::string line; std::getline(lines, line);)
            if (line.find("EventID=\"") != std::string::npos)
                found.push_back(line);
        return found;
    };
    ASSERT_TRUE(StartLogged()) << Read(log);
    const std::size_t logged = events().size();
    drives.erase(drives.begin());
    sim.Write(drives);
    EXPECT_TRUE(Await([&] {
        return Row("SELECT COUNT(*) FROM Adapter") == "1" &&
               Row("SELECT COUNT(*) FROM PhysicalDisk") == "1" && events().size() > logged &&
               Addresses("Disk").size() == 1;
    })) << rows()
        << "\n"
        << Read(log);
    EXPECT_EQ(staying(), before) << rows();
    const std::vector<std::string> after = events();
    ASSERT_EQ(after.size(), logged + 1) << Read(log);
    EXPECT_NE(after.back().find("Adapter S3NX0K900001 removed"), std::string::npos) << after.back();
    EXPECT_EQ(Addresses("PCI Express adapter"), std::vector<std::string>{adapters["X9K0A0ABC123"]});
    const std::string left = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter");
    EXPECT_EQ(Member(Https("/api/v1/adapters/" + left, bearer), "serialNumber"), "X9K0A0ABC123");
    const std::string listed = Https("/api/v1/adapters", bearer);
    EXPECT_EQ(listed.find("S3NX0K900001"), std::string::npos) << listed;
    EXPECT_NE(listed.find("X9K0A0ABC123"), std::string::npos) << listed;
}

// A controller put into a port that held none at the start gets the name the start gives it, on
// the command line, in its row and through REST, and its arrival event names it as its source and
// in its text, in the event log file and in the Event table; after a restart, which finds it at the
// start, every path shows the same name.
TEST_F(FamilyServiceTest, AnNVMeControllerAddedAtAPortThatHadNoneIsNamedAsOneFoundAtTheStart) {
    Install("plgflash", "");
    CNVMeSimulator sim;
    std::vector<SimDrive> drives = TwoControllers();
    const SimDrive added = drives[1];
    drives.pop_back();
    sim.Write(drives);
    const auto start = [&] {
        StartOnMachine(sim.Tree().Root(), {"nvme_ioctl.so"},
                       {{"NVME_IOCTL_STATE", (sim.Tree().Root() / "nvme-state.json").string()}});
    };
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Adapter") == "1"; }))
        << Read(m_Root / "service.out");
    ASSERT_TRUE(StartLogged());
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    ASSERT_TRUE(LoggedLines(Read(log), EVT_CTRL_PNPADD).empty()) << Read(log);

    drives.push_back(added);
    sim.Write(drives);
    ASSERT_TRUE(SecondAdapterCame(log)) << ShellOutput({"-l", "all"}) << Read(log);

    const std::string name = "NVMe Kioxia PCI Adapter (X9K0A0ABC123)";
    const auto namedOnEveryPath = [&] {
        NamedOnEveryPath(name, "X9K0A0ABC123", 94);
        // The controller of the start keeps its name.
        EXPECT_EQ(Row("SELECT NAME FROM Adapter WHERE BUS = 59"),
                  "NVMe Samsung PCI Adapter (S3NX0K900001)");
    };
    namedOnEveryPath();
    const std::vector<std::string> arrival = LoggedLines(Read(log), EVT_CTRL_PNPADD);
    ASSERT_EQ(arrival.size(), 1u) << Read(log);
    EXPECT_NE(arrival[0].find("Source=\"" + name + "\""), std::string::npos) << arrival[0];
    EXPECT_NE(arrival[0].find("Adapter " + name + ": New adapter X9K0A0ABC123 detected"),
              std::string::npos)
        << arrival[0];
    ASSERT_TRUE(
        Await([&] { return Row("SELECT COUNT(*) FROM Event WHERE EVENT_ID = '11093'") == "1"; }));
    EXPECT_EQ(Row("SELECT SOURCE FROM Event WHERE EVENT_ID = '11093'"), name);
    EXPECT_NE(Row("SELECT MESSAGE FROM Event WHERE EVENT_ID = '11093'")
                  .find("Adapter " + name + ": New adapter X9K0A0ABC123 detected"),
              std::string::npos)
        << Row("SELECT MESSAGE FROM Event WHERE EVENT_ID = '11093'");

    // A restart finds both controllers at the start and names them alike.
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    start();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(SecondAdapterCame()) << ShellOutput({"-l", "all"});
    namedOnEveryPath();
}

// A controller still listed that answers an Identify Controller of zeros keeps its adapter, drive
// and rows, and the service logs that once; the scans that follow it (seen by the other
// controller's temperature, which each scan reads) log nothing more, and the controller that
// answers again logs nothing and keeps its objects.
TEST_F(FamilyServiceTest, AnNVMeControllerAnsweringPagesOfZerosKeepsItsObjectsAndIsLoggedOnce) {
    Install("plgflash", "");
    CNVMeSimulator sim;
    std::vector<SimDrive> drives = TwoControllers();
    sim.Write(drives);
    StartOnMachine(sim.Tree().Root(), {"nvme_ioctl.so"},
                   {{"NVME_IOCTL_STATE", (sim.Tree().Root() / "nvme-state.json").string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM PhysicalDisk") == "2"; }))
        << Read(m_Root / "service.out");
    const auto rows = [&] {
        return Row("SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || SERIAL_NUMBER, ' ') "
                   "FROM Adapter") +
               " / " +
               Row("SELECT group_concat(ID || ':' || INTERNAL_ID || ':' || SERIAL_NUMBER, ' ') "
                   "FROM PhysicalDisk");
    };
    const std::string before = rows();
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    const auto events = [&] {
        std::size_t count = 0;
        std::istringstream lines(Read(log));
        for (std::string line; std::getline(lines, line);)
            count += line.find("EventID=\"") != std::string::npos ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(StartLogged()) << Read(log);
    const std::size_t logged = events();
    const auto scannedAt = [&](unsigned kelvin) {
        drives[0].temperatureK = kelvin;
        sim.Write(drives);
        return Await([&] {
            return Row("SELECT TEMPERATURE FROM PhysicalDisk WHERE SERIAL_NUMBER = "
                       "'S3NX0K900001'") == std::to_string(kelvin - 273);
        });
    };

    drives[1].garble = {"controller"};
    sim.Write(drives);
    ASSERT_TRUE(Await([&] { return events() > logged; })) << Read(log);
    ASSERT_TRUE(scannedAt(320)) << rows();
    EXPECT_EQ(events(), logged + 1) << Read(log);
    EXPECT_EQ(rows(), before);
    EXPECT_NE(ShellOutput({"-l", "all"}).find("X9K0A0ABC123"), std::string::npos);

    drives[1].garble.clear();
    ASSERT_TRUE(scannedAt(322)) << rows();
    EXPECT_EQ(events(), logged + 1) << Read(log);
    EXPECT_EQ(rows(), before);
}

// A controller's adapter number follows the controller: the first controller goes, the other keeps
// its number, and a controller that comes after that, in the place the kernel gave the first one,
// takes a number no controller of the run had, on the command line, through REST and in its row.
TEST_F(FamilyServiceTest, AnNVMeControllerThatComesTakesAnAdapterNumberNoControllerHad) {
    Install("plgflash", "");
    CNVMeSimulator sim;
    std::vector<SimDrive> drives = TwoControllers();
    sim.Write(drives);
    StartOnMachine(sim.Tree().Root(), {"nvme_ioctl.so"},
                   {{"NVME_IOCTL_STATE", (sim.Tree().Root() / "nvme-state.json").string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(SecondAdapterCame()) << Read(m_Root / "service.out");
    const auto numberedOnEveryPath = [&](const std::string& serial, const std::string& number) {
        SCOPED_TRACE(serial);
        std::string address;
        for (const std::string& candidate : Addresses("PCI Express adapter"))
            if (Shown(ShellOutput({"-l", candidate}), "Serial number") == serial)
                address = candidate;
        ASSERT_FALSE(address.empty()) << ShellOutput({"-l", "all"});
        const std::string where = "SERIAL_NUMBER = '" + serial + "'";
        Compare("adapter", ShellOutput({"-l", address}),
                Https("/api/v1/adapters/" +
                          Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE " + where),
                      {"-H", "Authorization: Bearer " + RestSession()}),
                "Adapter", where, {{number, "Adapter number", "adapterNumber", "ADAPTER_NUMBER"}});
    };
    numberedOnEveryPath("S3NX0K900001", "0");
    numberedOnEveryPath("X9K0A0ABC123", "1");

    drives.erase(drives.begin());
    sim.Write(drives);
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Adapter") == "1"; }));
    numberedOnEveryPath("X9K0A0ABC123", "1");

    SimDrive replacement;
    replacement.serial = "S3NX0K900077";
    drives.insert(drives.begin(), replacement);
    sim.Write(drives);
    ASSERT_TRUE(SecondAdapterCame()) << ShellOutput({"-l", "all"});
    numberedOnEveryPath("S3NX0K900077", "2");
    numberedOnEveryPath("X9K0A0ABC123", "1");
}

// What the installed service shows of an NVMe drive is what its controller and namespace report:
// the formatted size and format progress on the command line as Identify Namespace gives them
// (none listed where the controller reports no progress), the vendor of the PCI vendor id by the
// system's PCI ID list (QEMU's controller, 1b36h) on every path, and the partitions of the
// namespace's disk through REST, as the AHCI plugin's disks give theirs.
TEST_F(FamilyServiceTest, AnNVMeDriveShowsWhatItsPagesReportAndItsDisksPartitions) {
    Install("plgflash", "");
    CNVMeSimulator sim;
    std::vector<SimDrive> drives = TwoControllers();
    SimDrive& qemu = drives[1];
    qemu.vendorId = 0x1B36;
    qemu.model = "QEMU NVMe Ctrl";
    qemu.blocks = 96 * 2048; // 96 MiB
    qemu.partitions = {{2048, 40960}, {43008, 96256}};
    drives[0].formatProgress = 0x80 | 10; // a format under way, a tenth left
    drives[0].totalCapacity = 800ULL << 30;
    sim.Write(drives);
    StartOnMachine(sim.Tree().Root(), {"nvme_ioctl.so"},
                   {{"NVME_IOCTL_STATE", (sim.Tree().Root() / "nvme-state.json").string()}});
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] { return Row("SELECT COUNT(*) FROM Partition") == "2"; }))
        << ShellOutput({"-l", "all"}) << Read(m_Root / "service.out");
    std::map<std::string, std::string> disks;
    for (const std::string& address : Addresses("Disk"))
        disks[Shown(ShellOutput({"-l", address}), "Serial number")] = address;
    const std::string samsung = ShellOutput({"-l", disks["S3NX0K900001"]});
    EXPECT_EQ(Shown(samsung, "Formatted size"), "381554 MB") << samsung;
    EXPECT_EQ(Shown(samsung, "Format in percent"), "90 %") << samsung;
    EXPECT_EQ(Shown(samsung, "Physical size"), "819200 MB") << samsung;
    const std::string listed = ShellOutput({"-l", disks["X9K0A0ABC123"]});
    EXPECT_EQ(Shown(listed, "Formatted size"), "96 MB") << listed;
    EXPECT_EQ(Shown(listed, "Format in percent"), "?") << listed;
    EXPECT_EQ(Shown(listed, "Vendor"), "Red Hat, Inc.") << listed;

    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 94");
    ASSERT_FALSE(adapter.empty());
    const std::string disk = Https("/api/v1/adapters/" + adapter + "/pds/0", bearer);
    EXPECT_EQ(Member(disk, "vendor"), "Red Hat, Inc.") << disk;
    const std::string listing = Https("/api/v1/adapters/" + adapter + "/pds/0/partitions", bearer);
    const std::regex id("\"id\":([0-9]+)");
    std::vector<std::string> parts;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), id);
         it != std::sregex_iterator(); ++it) {
        const std::string part =
            Https("/api/v1/adapters/" + adapter + "/pds/0/partitions/" + (*it)[1].str(), bearer);
        parts.push_back(Member(part, "offset") + "+" + Member(part, "length"));
    }
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<std::string>{"2048+40960", "43008+96256"})) << listing;
    // The other controller's disk has none.
    const std::string other = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 59");
    const std::string none = Https("/api/v1/adapters/" + other + "/pds/0/partitions", bearer);
    EXPECT_EQ(none.find("\"id\""), std::string::npos) << none;
}

} // namespace
