// Discovery: the controller descriptors of a machine in a sysfs fixture, and the descriptors of
// the logical drives and physical devices that the controllers' LUN reports give.
#include "StorageCoreTestSupport.h"

#include "SmartArraySimulator.h"
#include "sysc_info.h"

#include <filesystem>

using namespace StorageCoreTest;
using SmartArrayTest::CSmartArraySimulator;
using SmartArrayTest::Hex;

namespace {

// Two controllers of the library (a CISS controller in slot 7 and an embedded PQI controller in
// PCI segment 1), an AHCI controller, an AAC adapter, and a CISS controller that shows no SCSI
// device.
const char* const MACHINE = R"({"controllers": [
  {"function": "0000:3b:00.0", "driver": "hpsa", "driverVersion": "3.4.20-200",
   "vendor": "0x103c", "device": "0x323b", "subsystemVendor": "0x103c",
   "subsystemDevice": "0x3354", "slot": 7, "generic": "sg2", "address": "2:3:0:0",
   "logicalDrives": [{"number": 0}, {"number": 1, "remote": true,
                      "uniqueId": "600508B1001C4D2E00112233445566FF"}],
   "physicalDevices": [
     {"number": 0, "type": 2, "wwid": "5000C500A1B2C3D4"},
     {"number": 1, "type": 1, "flags": 1},
     {"number": 2, "type": 6},
     {"number": 3, "type": 5},
     {"number": 0, "type": 7}]},
  {"function": "0001:03:00.0", "driver": "smartpqi", "driverVersion": "2.1.18-045",
   "vendor": "0x9005", "device": "0x028f", "subsystemVendor": "0x9005",
   "subsystemDevice": "0x1100", "onboard": 5, "generic": "sg7", "address": "7:2:0:0"},
  {"function": "0000:00:17.0", "driver": "ahci", "class": "0x010601", "generic": "sg0",
   "address": "0:0:0:0"},
  {"function": "0000:af:00.0", "driver": "aacraid", "generic": "sg9", "address": "9:0:0:0"},
  {"function": "0000:d8:00.0", "driver": "hpsa"}
]})";

// The CISS controller's descriptor, written entry by entry.
const std::vector<std::uint8_t> CISS_CONTROLLER =
    Hex("7B00"                                       // 123 bytes: 93 and four texts
        "00 0C00 303030303A33623A30302E30"           // instance identifier 0000:3b:00.0
        "01 0800 2F6465762F736732"                   // device node /dev/sg2
        "02 0200 0000"                               // protocol type 0: CISS
        "03 1000 00000001 0000000000000000 00000000" // address: the controller itself
        "05 0200 0100"                               // device kind 1
        "06 0200 FFFF"                               // index 0xFFFF
        "10 0000"                                    // no driver image
        "11 0A00 332E342E32302D323030"               // driver version 3.4.20-200
        "12 0200 0000"                               // driver variant 0
        "13 0400 00000000"                           // status word 0
        "40 0800 54333C103B323C10"                   // 103C 323B 103C 3354
        "41 0800 00003B0000000000"                   // segment 0, bus 3B
        "42 0100 53"                                 // slot kind S
        "43 0400 07000000");                         // slot 7

class Discovery : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_Sim.Load(MACHINE);
    }

    // The first controller of the list.
    std::vector<std::uint8_t> FirstController() {
        const auto controllers = Drain(_SC_CreateControllerDescriptorList());
        return controllers.empty() ? std::vector<std::uint8_t>() : controllers.front();
    }

    CSmartArraySimulator m_Sim;
};

std::vector<std::uint8_t> Address(const std::vector<std::uint8_t>& descriptor) {
    return Entry(AsDescriptor(descriptor), SC_TAG_PROTOCOL_ADDRESS);
}

} // namespace

TEST_F(Discovery, TheControllersOfTheLibrarysDriversAreListedWithTheirDescriptors) {
    const Messages messages(2);
    const auto controllers = Drain(_SC_CreateControllerDescriptorList());
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0], CISS_CONTROLLER);
    EXPECT_TRUE(messages.Contains("DeviceDescriptor length = 123\n"));

    const DeviceDescriptor* pqi = AsDescriptor(controllers[1]);
    EXPECT_EQ(TextEntry(pqi, SC_TAG_INSTANCE_ID), "0001:03:00.0");
    EXPECT_EQ(TextEntry(pqi, SC_TAG_DEVICE_NODE), "/dev/sg7");
    EXPECT_EQ(NumberEntry(pqi, SC_TAG_PROTOCOL_TYPE), SC_PROTOCOL_PQI);
    EXPECT_EQ(Entry(pqi, SC_TAG_PROTOCOL_ADDRESS), Hex("00000001 000000000000000000000000"));
    EXPECT_EQ(TextEntry(pqi, SC_TAG_DRIVER_IMAGE), "smartpqi");
    EXPECT_EQ(TextEntry(pqi, SC_TAG_DRIVER_VERSION), "2.1.18-045");
    EXPECT_EQ(NumberEntry(pqi, SC_TAG_PCI_IDENTIFIERS), 0x9005028F90051100u);
    EXPECT_EQ(NumberEntry(pqi, SC_TAG_PCI_LOCATION), 0x01030000u);
    EXPECT_EQ(TextEntry(pqi, SC_TAG_SLOT_KIND), "M");
    EXPECT_EQ(NumberEntry(pqi, SC_TAG_SLOT_NUMBER), 5u);
    EXPECT_EQ(_SC_GetDescriptorLength(pqi), 93 + 12 + 8 + 8 + 10);
    // The status probes reach no driver on Linux.
    EXPECT_EQ(m_Sim.Commands(), 0u);
}

TEST_F(Discovery, SlotsComeFromTheSlotFolderOrTheEmbeddedDevicesNumber) {
    struct Case {
        std::string where;
        std::string kind;
        std::uint64_t number;
    } cases[] = {{R"("slot": 7)", "S", 7},
                 {R"("slot": 300)", "T", 300},
                 {R"("onboard": 5)", "M", 5},
                 {R"("label": "none")", "S", 0}};
    for (const Case& c : cases) {
        m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
                       "generic": "sg2", )" +
                   c.where + "}]}");
        const std::vector<std::uint8_t> controller = FirstController();
        ASSERT_FALSE(controller.empty()) << c.where;
        EXPECT_EQ(TextEntry(AsDescriptor(controller), SC_TAG_SLOT_KIND), c.kind) << c.where;
        EXPECT_EQ(NumberEntry(AsDescriptor(controller), SC_TAG_SLOT_NUMBER), c.number) << c.where;
    }
}

TEST_F(Discovery, MissingIdentifiersAndLongVersionsStillGiveAController) {
    const Messages messages(1);
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "driverVersion": "1234567890123456789012345678901234567890"}]})");
    std::filesystem::remove(m_Sim.Tree().Root() /
                            "sys/bus/pci/devices/0000:3b:00.0/subsystem_device");
    const std::vector<std::uint8_t> controller = FirstController();
    ASSERT_FALSE(controller.empty());
    EXPECT_EQ(NumberEntry(AsDescriptor(controller), SC_TAG_PCI_IDENTIFIERS), 0u);
    EXPECT_EQ(TextEntry(AsDescriptor(controller), SC_TAG_DRIVER_VERSION),
              "1234567890123456789012345678901");
    EXPECT_TRUE(messages.Contains("Destination for driver version not large enough\n"));
}

TEST_F(Discovery, LogicalDrivesAreFoundInTheReportOrMadeFromTheirNumber) {
    const std::vector<std::uint8_t> controller = FirstController();
    const SA_WORD numbers[] = {0, 5, 1};
    const auto drives = Drain(_SC_GetLogicalDriveDescriptors(AsDescriptor(controller), numbers, 3));
    ASSERT_EQ(drives.size(), 3u);
    struct Expected {
        std::vector<std::uint8_t> address;
        std::uint64_t kind;
        std::uint64_t index;
    } expected[] = {
        {Hex("00000005 0000004000000000 00000000"), 9, 0},
        {Hex("00000005 0500000040000000 00000000"), 9, 5},
        {Hex("00000005 0100004001000000 00000000"), 10, 1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Address(drives[i]), expected[i].address) << i;
        EXPECT_EQ(NumberEntry(AsDescriptor(drives[i]), SC_TAG_DEVICE_KIND), expected[i].kind) << i;
        EXPECT_EQ(NumberEntry(AsDescriptor(drives[i]), SC_TAG_INDEX), expected[i].index) << i;
        // Everything else stays the controller's, and the length never changes.
        EXPECT_EQ(drives[i].size(), controller.size()) << i;
        EXPECT_EQ(TextEntry(AsDescriptor(drives[i]), SC_TAG_DEVICE_NODE), "/dev/sg2") << i;
    }
    EXPECT_EQ(Address(Drain(_SC_GetAllLogicalDriveDescriptors(AsDescriptor(controller)))[1]),
              expected[2].address);
    const Descriptor unreported(_SC_GetLogicalDriveDescriptor(AsDescriptor(controller), 0));
    EXPECT_EQ(Entry(unreported, SC_TAG_PROTOCOL_ADDRESS),
              Hex("00000005 0000000040000000 00000000"));
    EXPECT_TRUE(
        Drain(_SC_GetLogicalDriveDescriptors(AsDescriptor(controller), numbers, 0)).empty());
}

TEST_F(Discovery, PhysicalDevicesTakeTheirKindAndNumberFromTheReport) {
    const std::vector<std::uint8_t> controller = FirstController();
    const auto devices = Drain(_SC_GetPhysicalDeviceDescriptors(AsDescriptor(controller)));
    ASSERT_EQ(devices.size(), 5u);
    const std::uint64_t kinds[] = {2, 3, 4, 5, 8};
    const std::uint64_t indexes[] = {0, 1, 2, 3, 0};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(NumberEntry(AsDescriptor(devices[i]), SC_TAG_DEVICE_KIND), kinds[i]) << i;
        EXPECT_EQ(NumberEntry(AsDescriptor(devices[i]), SC_TAG_INDEX), indexes[i]) << i;
        EXPECT_EQ(Address(devices[i])[3], 3) << i;
    }
    EXPECT_EQ(Address(devices[0]), Hex("00000003 0000000000000001 00000000"));

    // Only a controller has physical devices behind it.
    EXPECT_TRUE(Drain(_SC_GetPhysicalDeviceDescriptors(AsDescriptor(devices[0]))).empty());
}

TEST_F(Discovery, DrivesByNumberLookOnlyAtTheirDeviceTypes) {
    const std::vector<std::uint8_t> controller = FirstController();
    const SA_WORD numbers[] = {0, 2, 9};
    const auto drives =
        Drain(_SC_GetPhysicalDriveDescriptors(AsDescriptor(controller), numbers, 3));
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(Address(drives[0]), Hex("00000003 0000000000000001 00000000"));
    EXPECT_EQ(NumberEntry(AsDescriptor(drives[0]), SC_TAG_DEVICE_KIND), 2u);
    // Number 2 is an enclosure, not a drive: the not-found form, the controller's LUN and kind.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(Address(drives[i]), Hex("00000002 0000000000000000 00000000")) << i;
        EXPECT_EQ(NumberEntry(AsDescriptor(drives[i]), SC_TAG_DEVICE_KIND), 1u) << i;
        EXPECT_EQ(NumberEntry(AsDescriptor(drives[i]), SC_TAG_INDEX), numbers[i]) << i;
    }
    const SA_WORD enclosure[] = {2};
    const auto enclosures =
        Drain(_SC_GetEnclosureDescriptors(AsDescriptor(controller), enclosure, 1));
    ASSERT_EQ(enclosures.size(), 1u);
    EXPECT_EQ(Address(enclosures[0]), Hex("00000003 0000000000000201 00000000"));
    EXPECT_EQ(NumberEntry(AsDescriptor(enclosures[0]), SC_TAG_DEVICE_KIND), 4u);
    const SA_WORD expander[] = {3};
    const SA_BYTE expanderType[] = {5};
    const auto expanders = Drain(
        _SC_GetDevicesByTypeDescriptors(AsDescriptor(controller), expander, 1, expanderType, 1));
    ASSERT_EQ(expanders.size(), 1u);
    EXPECT_EQ(Address(expanders[0])[3], 2);
    EXPECT_EQ(NumberEntry(AsDescriptor(expanders[0]), SC_TAG_DEVICE_KIND), 5u);
}

TEST_F(Discovery, AFailedReportGivesAnEmptyList) {
    const std::vector<std::uint8_t> controller = FirstController();
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "faults": [{"cdb": "C2", "errno": 5}, {"cdb": "C3", "errno": 5}]}]})");
    const SA_WORD numbers[] = {0, 1};
    EXPECT_TRUE(
        Drain(_SC_GetLogicalDriveDescriptors(AsDescriptor(controller), numbers, 2)).empty());
    EXPECT_TRUE(
        Drain(_SC_GetPhysicalDriveDescriptors(AsDescriptor(controller), numbers, 2)).empty());
    EXPECT_TRUE(Drain(_SC_GetPhysicalDeviceDescriptors(AsDescriptor(controller))).empty());
}

TEST_F(Discovery, DeviceTypesMapOntoDeviceKindsAndDriveNumbers) {
    struct Case {
        std::vector<std::uint8_t> lun;
        std::uint8_t type;
        std::uint8_t flags;
        SA_WORD kind;
        SA_WORD number;
    } cases[] = {
        {Hex("0000000000000A01"), 1, 0, 2, 10},  {Hex("0000000000000A01"), 1, 1, 3, 10},
        {Hex("0000000000000102"), 2, 0, 2, 257}, {Hex("0000000000000001"), 9, 0, 2, 0},
        {Hex("0000000000000001"), 5, 0, 5, 0},   {Hex("0000000000000001"), 6, 0, 4, 0},
        {Hex("0700000000000000"), 7, 0, 8, 7},   {Hex("0000000000000001"), 8, 0, 6, 0},
        {Hex("0000000000000001"), 12, 0, 7, 0},  {Hex("0000000100000A01"), 2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> entry(24, 0);
        std::copy(c.lun.begin(), c.lun.end(), entry.begin());
        entry[16] = c.type;
        entry[17] = c.flags;
        EXPECT_EQ(_SC_PhysicalDeviceKind(entry.data()), c.kind) << static_cast<int>(c.type);
        EXPECT_EQ(_SC_PhysicalDriveNumber(entry.data()), c.number) << static_cast<int>(c.type);
    }
}

TEST_F(Discovery, DeviceNodesAreFoundByTheirScsiAddress) {
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "address": "2:3:0:0",
        "disks": [{"name": "sdc", "address": "2:0:1:0"}, {"name": "sdb", "address": "2:0:0:0"}]}]})");
    char path[260];
    EXPECT_TRUE(_SC_GetDeviceInterfacePath("2:0:1:0", 1, path, sizeof(path)));
    EXPECT_STREQ(path, "/dev/sdc");
    EXPECT_TRUE(_SC_GetDeviceInterfacePath("0000:3b:00.0", 0, path, sizeof(path)));
    EXPECT_STREQ(path, "/dev/sg2");
    EXPECT_FALSE(_SC_GetDeviceInterfacePath("0000:3b:00.0", 0, path, 8));
    EXPECT_FALSE(_SC_GetDeviceInterfacePath("2:0:9:0", 1, path, sizeof(path)));
    EXPECT_FALSE(_SC_GetDeviceInterfacePath("../2:0:1:0", 1, path, sizeof(path)));
    char name[16];
    EXPECT_TRUE(_SC_GetDriverServiceName("0000:3b:00.0", name, sizeof(name)));
    EXPECT_STREQ(name, "HPSA");
}
