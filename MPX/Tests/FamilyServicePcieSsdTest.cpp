// The installed service with the PCIe SSD plugin alone behind the core, on a machine of two add-in
// cards: the SSD data-centre tool's stand-in is the tool the plugin finds in the folder its setting
// names, its state file beside it, and the cards' PCI functions are in the machine's tree. The
// command line's listing, the REST reads and the database rows are compared with the tool's state,
// and the plugin's poll interval is set through the command line and through REST. A card that
// the tool lists only after the start is named as the start names it.
#include "DcssdSimulator.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace DcssdTest;

// How often the text occurs in another.
std::size_t LoggedCount(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

TEST_F(FamilyServiceTest, PcieSsdsAreListedAlikeOnEveryPathAndOfferNoOperationOnADrive) {
    Install("plgdcssd", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    std::ofstream(m_Root / "bin" / "CustomOpts.ini")
        << "[Options]\nDuvuzPCIeTopologyRefreshRate=0\n";
    m_Sim.Load(R"({"controllers": []})");
    m_Sim.Tree()
        .PciDevice("0000:5e:00.0", "0x010802", "0x8086", "0x0953")
        .PciDevice("0000:5f:00.0", "0x010802", "0x8086", "0x0953");
    ::unsetenv("ISDCT_STATE");
    CDcssdSimulator::InstallTool((m_Root / "bin").string());
    const CDcssdSimulator tool((m_Root / "bin" / "isdct.json").string());
    // The second card reads a different firmware, temperature and counters.
    SimDrive second = Drive(1);
    second.info["Firmware"] = std::string("8DV101J0");
    second.temperature["Current Temperature"] = std::int64_t{41};
    second.smart["Data Units Read"] = std::string("0x20");
    // Its family's name begins with "SSD", so the drive shows its temperature too.
    second.info["ProductFamily"] = std::string("SSD DC P4600 Series");
    tool.Write({Drive(0), second});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    // After its first full scan the plugin names each card by its serial number.
    ASSERT_TRUE(Await([&] {
        const std::string tree = ShellOutput({"-l"});
        return tree.find("'Duvuz PCIe Device Adapter (CVFT0000)'") != std::string::npos &&
               tree.find("'Duvuz PCIe Device Adapter (CVFT0001)'") != std::string::npos &&
               Addresses("Disk").size() == 2 &&
               Row("SELECT COUNT(*) FROM PhysicalDisk WHERE GLOBAL_ADAPTER_NUMBER IN (SELECT "
                   "GLOBAL_ADAPTER_NUMBER FROM Adapter)") == "2";
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");

    // Each card and its drive as the tool describes them, in the command line's listing.
    struct Card {
        std::string serial, bus, firmware, device, chip, read, name;
    };
    const std::vector<Card> cards = {{"CVFT0000", "94", "8DV101H0", "/dev/nvme0n1", "30.0 C",
                                      "8.2 MB", "Duvuz SSD DC P3700: SSDPEDMD800G4"},
                                     {"CVFT0001", "95", "8DV101J0", "/dev/nvme1n1", "41.0 C",
                                      "16.4 MB", "SSD DC P4600: SSDPEDMD800G4"}};
    std::map<std::string, std::string> adapterListings, diskListings, disks;
    for (const std::string& address : Addresses("PCI Express adapter")) {
        const std::string listing = ShellOutput({"-l", address});
        adapterListings[Shown(listing, "Serial number")] = listing;
    }
    for (const std::string& address : Addresses("Disk")) {
        const std::string listing = ShellOutput({"-l", address});
        diskListings[Shown(listing, "Serial number")] = listing;
        disks[Shown(listing, "Serial number")] = address;
    }
    for (const Card& card : cards) {
        SCOPED_TRACE(card.serial);
        const std::string& adapter = adapterListings[card.serial];
        EXPECT_EQ(Shown(adapter, "Name"), "Duvuz PCIe Device Adapter (" + card.serial + ")");
        EXPECT_EQ(Shown(adapter, "PCI bus"), card.bus);
        EXPECT_EQ(Shown(adapter, "Firmware version"), card.firmware);
        EXPECT_EQ(Shown(adapter, "Operating system device name"), card.device);
        EXPECT_EQ(Shown(adapter, "Chip temperature"), card.chip);
        EXPECT_EQ(Shown(adapter, "Total data read"), card.read);
        EXPECT_EQ(Shown(adapter, "Write throttling"), "None");
        EXPECT_EQ(Shown(diskListings[card.serial], "Name"), card.name);
        EXPECT_EQ(Shown(diskListings[card.serial], "Physical size"), "763097 MB");
    }

    // The first card and its drive, field by field on every path.
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const std::string adapter = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 94");
    ASSERT_FALSE(adapter.empty());
    const std::string adapterRest = Https("/api/v1/adapters/" + adapter, bearer);
    Compare("adapter", adapterListings["CVFT0000"], adapterRest, "Adapter", "BUS = 94",
            {{"Duvuz PCIe Device Adapter (CVFT0000)", "Name", "name", "NAME"},
             {"CVFT0000", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"SSDPEDMD800G4", "Product", "product", "PRODUCT"},
             {"DUVUZ", "Vendor", "vendor", "VENDOR"},
             {"8DV101H0", "Firmware version", "firmwareVersion", "FIRMWARE_VERSION"},
             {"8B1B0131", "Bootloader version", "bootloaderVersion", "BOOTLOADER_VERSION"},
             {"nvme", "Driver name", "driverName", "DRIVER_NAME"},
             {"1.5", "Driver version", "driverVersion", "DRIVER_VERSION"},
             {"0", "Adapter number", "adapterNumber", "ADAPTER_NUMBER"},
             {"94", "PCI bus", "bus", "BUS"},
             {"0", "Uncorrectable errors", "uncorrectableErrors", "UNCORRECTABLE_ERRORS"}});
    // The chip temperature in whole degrees where a number is stored.
    EXPECT_EQ(Member(adapterRest, "chipTemperature"), "30") << adapterRest;
    EXPECT_EQ(Row("SELECT CHIP_TEMPERATURE FROM Adapter WHERE BUS = 94"), "30");

    const std::string device =
        Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0000'");
    const std::string disk = Https("/api/v1/adapters/" + adapter + "/pds/" + device, bearer);
    Compare("disk", diskListings["CVFT0000"], disk, "PhysicalDisk", "SERIAL_NUMBER = 'CVFT0000'",
            {{"CVFT0000", "Serial number", "serialNumber", "SERIAL_NUMBER"},
             {"Duvuz SSD DC P3700: SSDPEDMD800G4", "Name", "name", "NAME"},
             {"SSDPEDMD800G4", "Product", "product", "PRODUCT"},
             {"DUVUZ", "Vendor", "vendor", "VENDOR"},
             {"0", "Device number", "deviceNumber", "DEVICE"}});
    // Sizes in megabytes, the block size in bytes.
    for (const auto& [shell, rest, column, value] : std::vector<std::array<std::string, 4>>{
             {"Physical size", "physicalSize", "PHYSICAL_SIZE", "763097"},
             {"Config. size", "configSize", "CONFIG_SIZE", "763097"},
             {"Block size", "blockSize", "BLOCK_SIZE", "512"}}) {
        SCOPED_TRACE(shell);
        EXPECT_EQ(Shown(diskListings["CVFT0000"], shell).substr(0, value.size()), value);
        EXPECT_EQ(Member(disk, rest), value) << disk;
        EXPECT_EQ(Row("SELECT " + column + " FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0000'"),
                  value);
    }
    // The drive's row carries its card's health the way the row defines it: the throttling as
    // the value's id (none), the data read in kilobytes as an integer (0x10 units of 512,000
    // bytes), the data written in kilobytes as a real number, and the card's device and hours.
    EXPECT_EQ(Member(disk, "writeThrottling"), "40252") << disk;
    EXPECT_EQ(Member(disk, "totalDataRead"), "8000") << disk;
    EXPECT_NE(disk.find("\"totalDataWritten\":16000.0,"), std::string::npos) << disk;
    EXPECT_EQ(Member(disk, "osDevice"), "/dev/nvme0n1") << disk;
    EXPECT_EQ(Member(disk, "powerOnHours"), "48") << disk;
    EXPECT_EQ(Row("SELECT WRITE_THROTTLING || ' ' || TOTAL_DATA_READ || ' ' || "
                  "TOTAL_DATA_WRITTEN || ' ' || OS_DEVICE || ' ' || POWER_ON_HOURS FROM "
                  "PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0000'"),
              "40252 8000 16000.0 /dev/nvme0n1 48");
    EXPECT_EQ(Shown(adapterListings["CVFT0000"], "Power on hours"), "48 h");
    // A drive whose name does not begin with "SSD" has no temperature on any path; its card has
    // the chip's.
    EXPECT_EQ(Shown(diskListings["CVFT0000"], "Temperature"), "?");
    EXPECT_EQ(Member(disk, "temperature"), "null") << disk;
    EXPECT_EQ(Row("SELECT IFNULL(TEMPERATURE, 'none') FROM PhysicalDisk WHERE SERIAL_NUMBER = "
                  "'CVFT0000'"),
              "none");

    // Neither a card nor a drive offers an operation: a format through the command line and a
    // locate through REST are refused, and the tool ran nothing but its listings.
    RefusesOperations(disks["CVFT0000"], "format_device",
                      "/api/v1/adapters/" + adapter + "/pds/" + device, token);
    const std::vector<std::string> runs = tool.Runs();
    EXPECT_FALSE(runs.empty());
    for (const std::string& run : runs)
        EXPECT_TRUE(run.rfind("show ", 0) == 0 || run.rfind("version ", 0) == 0) << run;

    // The second card heats to 79 degrees, past its warning level: the service logs that the
    // temperature is above it, and every path shows the new reading.
    std::string hotAddress;
    for (const std::string& address : Addresses("PCI Express adapter")) {
        if (Shown(ShellOutput({"-l", address}), "Serial number") == "CVFT0001")
            hotAddress = address;
    }
    tool.Set(1, "temperature", "Current Temperature", std::int64_t{79});
    const std::string hot = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE BUS = 95");
    EXPECT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "RAIDLog.xml").find("EventID=\"10967\"") !=
                   std::string::npos &&
               Row("SELECT CHIP_TEMPERATURE FROM Adapter WHERE BUS = 95") == "79" &&
               Shown(ShellOutput({"-l", hotAddress}), "Chip temperature") == "79.0 C";
    })) << Read(m_Root / "storage" / "RAIDLog.xml")
        << ShellOutput({"-l", hotAddress});
    EXPECT_EQ(Member(Https("/api/v1/adapters/" + hot, bearer), "chipTemperature"), "79");
    // The warning level alone leaves the card OK, and the cool card logged nothing of the kind.
    EXPECT_EQ(Shown(ShellOutput({"-l", hotAddress}), "Status"), "OK");
    EXPECT_EQ(LoggedCount(Read(m_Root / "storage" / "RAIDLog.xml"), "EventID=\"10967\""), 1u);

    // The first card reads a chip temperature no device reports (absolute zero): it is unknown on
    // every path, not a number.
    std::string coolAddress;
    for (const std::string& address : Addresses("PCI Express adapter")) {
        if (Shown(ShellOutput({"-l", address}), "Serial number") == "CVFT0000")
            coolAddress = address;
    }
    tool.Set(0, "temperature", "Current Temperature", std::int64_t{-273});
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", coolAddress}), "Chip temperature") == "?";
    })) << ShellOutput({"-l", coolAddress});
    EXPECT_EQ(Row("SELECT IFNULL(CHIP_TEMPERATURE, 'none') FROM Adapter WHERE BUS = 94"), "none");
    const std::string cool = Https("/api/v1/adapters/" + adapter, bearer);
    EXPECT_EQ(Member(cool, "chipTemperature"), "null") << cool;

    // The second drive reads a size no device reports (all ones of a byte count): it is unknown
    // on every path, not a number of megabytes.
    tool.Set(1, "info", "PhysicalSize", std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", disks["CVFT0001"]}), "Physical size") == "?";
    })) << ShellOutput({"-l", disks["CVFT0001"]});
    EXPECT_EQ(Row("SELECT IFNULL(PHYSICAL_SIZE, 'none') || ' ' || IFNULL(CONFIG_SIZE, 'none') "
                  "FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0001'"),
              "none none");
    const std::string unsized =
        Https("/api/v1/adapters/" + hot + "/pds/" +
                  Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0001'"),
              bearer);
    EXPECT_EQ(Member(unsized, "physicalSize"), "null") << unsized;
    EXPECT_EQ(Member(unsized, "configSize"), "null") << unsized;

    // The drive whose name begins with "SSD" shows its temperature on every path; one that no
    // device reports is unknown on every path.
    const std::string warm =
        "SELECT IFNULL(TEMPERATURE, 'none') FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0001'";
    const std::string warmRest =
        "/api/v1/adapters/" + hot + "/pds/" +
        Row("SELECT DEVICE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0001'");
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", disks["CVFT0001"]}), "Temperature") == "79.0 C" &&
               Row(warm) == "79";
    })) << ShellOutput({"-l", disks["CVFT0001"]})
        << Row(warm);
    EXPECT_EQ(Member(Https(warmRest, bearer), "temperature"), "79");
    tool.Set(1, "temperature", "Current Temperature", std::int64_t{-273});
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", disks["CVFT0001"]}), "Temperature") == "?";
    })) << ShellOutput({"-l", disks["CVFT0001"]});
    EXPECT_EQ(Row(warm), "none");
    EXPECT_EQ(Member(Https(warmRest, bearer), "temperature"), "null");

    // The one setting the family offers, the plugin's poll interval.
    SetsPollIntervalOnEveryPath("plgdcssd", "DuvuzSSD-Plugin", token);
}

// A card that the tool lists only after the start, at a PCI function the start numbered no adapter
// at, takes the name the start gives it on the command line, in its row and through REST, and its
// arrival event names it; after a restart, which finds it at the start, every path shows the same
// name.
TEST_F(FamilyServiceTest, APcieSsdAddedAfterTheStartIsNamedAsOneFoundAtTheStart) {
    Install("plgdcssd", "ToolFolder=" + (m_Root / "bin").string() + "\n");
    std::ofstream(m_Root / "bin" / "CustomOpts.ini")
        << "[Options]\nDuvuzPCIeTopologyRefreshRate=0\n";
    m_Sim.Load(R"({"controllers": []})");
    // Both slots' PCI functions are there from the start; the tool lists the second card only
    // after it, so the start numbers the first alone.
    m_Sim.Tree()
        .PciDevice("0000:5e:00.0", "0x010802", "0x8086", "0x0953")
        .PciDevice("0000:5f:00.0", "0x010802", "0x8086", "0x0953");
    ::unsetenv("ISDCT_STATE");
    CDcssdSimulator::InstallTool((m_Root / "bin").string());
    const CDcssdSimulator tool((m_Root / "bin" / "isdct.json").string());
    tool.Write({Drive(0)});
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    ASSERT_TRUE(Await([&] {
        return Row("SELECT NAME FROM Adapter") == "Duvuz PCIe Device Adapter (CVFT0000)";
    })) << ShellOutput({"-l", "all"})
        << Read(m_Root / "service.out");
    ASSERT_TRUE(StartLogged());
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    ASSERT_TRUE(LoggedLines(Read(log), EVT_CTRL_PNPADD).empty()) << Read(log);

    tool.Write({Drive(0), Drive(1)});
    ASSERT_TRUE(SecondAdapterCame(log)) << ShellOutput({"-l", "all"}) << Read(log);

    const std::string name = "Duvuz PCIe Device Adapter (CVFT0001)";
    const auto namedOnEveryPath = [&] {
        NamedOnEveryPath(name, "CVFT0001", 95);
        EXPECT_EQ(Row("SELECT NAME FROM Adapter WHERE BUS = 94"),
                  "Duvuz PCIe Device Adapter (CVFT0000)");
    };
    namedOnEveryPath();
    const std::vector<std::string> arrival = LoggedLines(Read(log), EVT_CTRL_PNPADD);
    ASSERT_EQ(arrival.size(), 1u) << Read(log);
    EXPECT_NE(arrival[0].find("Source=\"" + name + "\""), std::string::npos) << arrival[0];

    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
    StartOnTree();
    ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
    // After its first full scan the plugin names each card by its serial number.
    ASSERT_TRUE(Await([&] {
        return Row("SELECT group_concat(NAME, ' / ') FROM (SELECT NAME FROM Adapter ORDER BY "
                   "BUS)") == "Duvuz PCIe Device Adapter (CVFT0000) / " + name &&
               ShellOutput({"-l"}).find("'" + name + "'") != std::string::npos;
    })) << ShellOutput({"-l", "all"});
    namedOnEveryPath();
}

} // namespace
