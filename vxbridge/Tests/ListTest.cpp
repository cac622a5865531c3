// The object list over trees of the tests' own: the elements and numbers of each kind of object,
// the order of adapters and children, the groups of ports, the layouts and the memberships of the
// full form, the property elements and the secrets that never appear.
#include "FakeCore.h"

#include "Hublink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace BridgeTests {

PI::_ERROR_CODE FakeAccess::CreateResult = PI::ERR_SUCCESS;
FakeCore* FakeAccess::Core = nullptr;
int FakeAccess::Created = 0;
int FakeAccess::Released = 0;
std::map<std::string, std::int32_t> FakeAccess::Rows;
bool FakeAccess::DatabaseFails = false;

namespace {

constexpr std::uint64_t MULTIPLEXER = 1;
constexpr std::uint64_t SYSTEM = 2;

class Listing : public ::testing::Test {
protected:
    void SetUp() override { FakeAccess::Reset(&m_Core); }

    // The topology: the multiplexer and the system object with these children, and the objects.
    void Use(const std::vector<std::uint64_t>& systemChildren, std::vector<PI::CObject> objects) {
        PI::CObject multiplexer = Object(MULTIPLEXER, PI::OBJ_MULTIPLEXER);
        multiplexer.GetOperations().push_back(
            PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1));
        objects.push_back(multiplexer);
        objects.push_back(
            Object(SYSTEM, PI::OBJ_SYSTEM, {Text(PI::PROP_NAME, "host")}, systemChildren));
        std::sort(objects.begin(), objects.end(),
                  [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
        m_Core.m_Objects = objects;
    }

    // The answer to a command, as the agent reads it.
    std::string Answer(const std::string& command) {
        if (!m_Hublink.HoldsMPX()) {
            EXPECT_EQ(m_Hublink.OpenMPX(), 1u);
        }
        EXPECT_EQ(m_Hublink.GetMPXTopology(), 1u);
        m_Hublink.AnswerCommand(command);
        return m_Hublink.m_XMLAnswer.Text();
    }

    // The answer parsed; the test fails when it is no XML document.
    pugi::xml_node Parsed(const std::string& command) {
        const std::string text = Answer(command);
        const pugi::xml_parse_result parsed = m_Document.load_string(text.c_str());
        EXPECT_TRUE(parsed) << parsed.description() << "\n" << text;
        return m_Document.document_element();
    }

    std::string Select(const pugi::xml_node& from, const char* query) {
        return from.select_node(query).node().text().get();
    }
    std::string Attr(const pugi::xml_node& from, const char* query) {
        return from.select_node(query).attribute().value();
    }

    FakeCore m_Core;
    VXBRIDGE::CHublink m_Hublink{FakeAccess::Access()};
    pugi::xml_document m_Document;
};

PI::CObject Drive(std::uint64_t id, std::uint64_t device, const std::string& name, int status) {
    return Object(id, PI::OBJ_PHYSICAL_DRIVE,
                  {Number(PI::PROP_DEVICE_NUMBER, device), Text(PI::PROP_NAME, name),
                   Choice(PI::PROP_STATUS, status)});
}

PI::CObject Adapter(std::uint64_t id, std::int32_t type, std::uint64_t number,
                    std::vector<std::uint64_t> children, std::vector<PI::CProperty> more = {}) {
    std::vector<PI::CProperty> properties = {Number(PI::PROP_ADAPTER_NUMBER, number),
                                             Text(PI::PROP_NAME, "Adapter " + std::to_string(id))};
    properties.insert(properties.end(), more.begin(), more.end());
    return Object(id, type, properties, children);
}

TEST_F(Listing, ShortFormOfASasAdapterWithTwoPortsAndADriveBelowEach) {
    Use({10},
        {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {11, 12}, {Number(PI::PROP_PORT_COUNT, 8)}),
         Object(11, PI::OBJ_SAS_PORT,
                {Number(PI::PROP_PORT_NUMBER, 0), Text(PI::PROP_NAME, "Port 0")}, {13}),
         Object(12, PI::OBJ_SAS_PORT,
                {Number(PI::PROP_PORT_NUMBER, 1), Text(PI::PROP_NAME, "Port 1")}, {14}),
         Drive(13, 0, "Disk A", PI::VAL_OPERATIONAL), Drive(14, 1, "Disk B", PI::VAL_AVAILABLE)});
    EXPECT_EQ(Answer("List"), "<?xml version=\"1.0\"?>\n"
                              "<vxbridge Version=\"2\" ReadSocket=\"permanent\">\n"
                              "\t<System Name=\"host\">\n"
                              "\t\t<Adapter Nr=\"0\" Type=\"SAS\" Name=\"Adapter 10\" "
                              "NumberOfPorts=\"8\" RealPortCount=\"2\">\n"
                              "\t\t\t<Ports Number=\"2\">\n"
                              "\t\t\t\t<Port Nr=\"0\" Type=\"SAS\" Name=\"Port 0\">\n"
                              "\t\t\t\t\t<PhysicalDrive DeviceNumber=\"0\" Name=\"Disk A\" "
                              "DeviceStatus=\"0\" ComponentStatus=\"1\" />\n"
                              "\t\t\t\t</Port>\n"
                              "\t\t\t\t<Port Nr=\"1\" Type=\"SAS\" Name=\"Port 1\">\n"
                              "\t\t\t\t\t<PhysicalDrive DeviceNumber=\"1\" Name=\"Disk B\" "
                              "DeviceStatus=\"1\" ComponentStatus=\"1\" />\n"
                              "\t\t\t\t</Port>\n"
                              "\t\t\t</Ports>\n"
                              "\t\t\t<SupportedRAIDTypes />\n"
                              "\t\t\t<SupportedStripeSizes />\n"
                              "\t\t</Adapter>\n"
                              "\t</System>\n"
                              "</vxbridge>\n");
}

TEST_F(Listing, DriveStatesAsTheAgentsCountThem) {
    const struct {
        int status;
        const char* device;
        const char* component;
    } cases[] = {
        {PI::VAL_OPERATIONAL, "0", "1"},
        {PI::VAL_MIGRATING_SMART, "0", "2"},
        {PI::VAL_SYSTEM, "1", "1"},
        {PI::VAL_COPY_BACK_SMART, "1", "2"},
        {PI::VAL_DEDICATED_HOTSPARE, "2", "1"},
        {PI::VAL_GLOBAL_HOTSPARE_SMART, "2", "2"},
        {PI::VAL_REBUILDING_SMART, "3", "2"},
        {PI::VAL_OFFLINE, "5", "3"},
        {PI::VAL_UNCONFIGURED_FAILED, "6", "3"},
        {PI::VAL_SHIELD_SMART, "6", "3"},
        {PI::VAL_FAILED_MISSING, "7", "3"},
        {PI::VAL_DEGRADED, "10", "1"},
    };
    for (const auto& c : cases) {
        Use({10}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {13}), Drive(13, 0, "Disk", c.status)});
        const pugi::xml_node root = Parsed("List");
        EXPECT_EQ(Attr(root, "//PhysicalDrive/@DeviceStatus"), c.device) << c.status;
        EXPECT_EQ(Attr(root, "//PhysicalDrive/@ComponentStatus"), c.component) << c.status;
    }
}

TEST_F(Listing, BatteryStatesAsTheAgentsCountThem) {
    const struct {
        int status;
        std::vector<int> additional;
        const char* bbu;
        const char* component;
    } cases[] = {
        {PI::VAL_DISCHARGING, {}, "4", "1"},
        {PI::VAL_TEMPERATURE_PROBLEM, {}, "5", "3"},
        {PI::VAL_VOLTAGE_PROBLEM, {}, "2", "2"},
        {PI::VAL_CHARGING, {}, "3", "1"},
        {PI::VAL_FAILED, {}, "5", "3"},
        {PI::VAL_FAILED, {PI::VAL_LEARN_CYCLE_REQUESTED}, "6", "1"},
        {PI::VAL_WARNING, {PI::VAL_OK, PI::VAL_LEARN_CYCLE_REQUESTED}, "6", "1"},
        {PI::VAL_WARNING, {}, "0", "1"},
        {PI::VAL_OK, {PI::VAL_LEARN_CYCLE_REQUESTED}, "0", "1"},
    };
    for (const auto& c : cases) {
        std::vector<PI::CProperty> properties = {Choice(PI::PROP_STATUS, c.status)};
        if (!c.additional.empty())
            properties.push_back(Choices(PI::PROP_ADDITIONAL_STATUS, c.additional));
        Use({10},
            {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {30}), Object(30, PI::OBJ_BATTERY, properties)});
        const pugi::xml_node root = Parsed("List");
        EXPECT_EQ(Attr(root, "//Battery/@BBUStatus"), c.bbu) << c.status;
        EXPECT_EQ(Attr(root, "//Battery/@ComponentStatus"), c.component) << c.status;
        EXPECT_FALSE(root.select_node("//Battery/@Name")) << "a battery has no name";
    }
}

TEST_F(Listing, AdaptersInTheOrderOfSegmentBusFunctionDevice) {
    auto pci = [](std::uint64_t bus, std::uint64_t device, std::uint64_t function) {
        return std::vector<PI::CProperty>{
            Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, bus),
            Number(PI::PROP_PCI_DEVICE, device), Number(PI::PROP_PCI_FUNCTION, function)};
    };
    Use({10, 20, 30, 40}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {}),
                           Adapter(20, PI::OBJ_SAS_ADAPTER, 1, {}, pci(3, 0, 1)),
                           Adapter(30, PI::OBJ_SAS_ADAPTER, 2, {}, pci(3, 1, 0)),
                           Object(40, PI::OBJ_ENCLOSURE, {Text(PI::PROP_NAME, "Other")})});
    const pugi::xml_node system = Parsed("List").child("System");
    std::vector<std::string> order;
    for (const pugi::xml_node& child : system.children())
        order.push_back(std::string(child.name()) + ":" + child.attribute("Name").value());
    // An adapter without a PCI location comes last; the other children after the adapters.
    EXPECT_EQ(order, (std::vector<std::string>{"Adapter:Adapter 30", "Adapter:Adapter 20",
                                               "Adapter:Adapter 10", "Enclosure:Other"}));
}

TEST_F(Listing, LogicalDrivesBeforeTheOtherChildren) {
    Use({10}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {13, 20, 11}),
               Object(11, PI::OBJ_SAS_PORT, {Number(PI::PROP_PORT_NUMBER, 0)}),
               Drive(13, 0, "Disk", PI::VAL_OPERATIONAL),
               Object(20, PI::OBJ_LOGICAL_DRIVE, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 4)})});
    const pugi::xml_node adapter = Parsed("List").child("System").child("Adapter");
    std::vector<std::string> order;
    for (const pugi::xml_node& child : adapter.children())
        order.push_back(child.name());
    EXPECT_EQ(order, (std::vector<std::string>{"LogicalDrive", "PhysicalDrive", "Ports",
                                               "SupportedRAIDTypes", "SupportedStripeSizes"}));
}

TEST_F(Listing, FullFormNamesTheLogicalDrivesThatUseADriveOfTheSameAdapter) {
    auto logical = [](std::uint64_t id, std::uint64_t number, const std::string& name) {
        return Object(id, PI::OBJ_LOGICAL_DRIVE,
                      {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, number), Text(PI::PROP_NAME, name),
                       Configuration(LayoutOf<PI::CLogicalDrive>({30}))});
    };
    Use({10, 50},
        {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {30, 31, 20, 21}), logical(20, 0, "System"),
         logical(21, 1, "Data"), Drive(30, 5, "Shared", PI::VAL_OPERATIONAL),
         Drive(31, 6, "Free", PI::VAL_AVAILABLE), Adapter(50, PI::OBJ_SAS_ADAPTER, 1, {51}),
         Drive(51, 5, "Same number elsewhere", PI::VAL_AVAILABLE)});
    const pugi::xml_node root = Parsed("ListAll");
    const pugi::xml_node shared = root.select_node("//PhysicalDrive[@Name='Shared']").node();
    std::vector<std::string> members;
    for (const pugi::xpath_node& member : shared.select_nodes("Layout/LogicalDrive")) {
        const pugi::xml_node drive = member.node();
        members.push_back(std::string(drive.attribute("LogDriveNumber").value()) + "/" +
                          drive.attribute("Container").value() + "/" +
                          drive.child("Name").text().get());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"0/0/System", "1/0/Data"}));
    EXPECT_EQ(Attr(shared, "Layout/@NrOfProperties"), "1");
    EXPECT_FALSE(root.select_node("//PhysicalDrive[@Name='Free']/Layout"));
    EXPECT_FALSE(root.select_node("//PhysicalDrive[@Name='Same number elsewhere']/Layout"));
    // The logical drive's own layout: one container with the drive.
    const pugi::xml_node layout = root.select_node("//LogicalDrive[@Name='Data']/Layout").node();
    EXPECT_EQ(std::string(layout.attribute("NrOfContainers").value()), "1");
    EXPECT_EQ(Attr(layout, "Container/@NrOfPhysicalDrives"), "1");
    EXPECT_EQ(Attr(layout, "Container/PhysicalDrive/@DeviceNumber"), "5");
    EXPECT_EQ(Select(layout, "Container/PhysicalDrive/Name"), "Shared");
    EXPECT_TRUE(root.select_node("//LogicalDrive[@Name='Data']/GlobalHotspares[@NrOfDrives='0']"));
}

TEST_F(Listing, ArrayLayoutNamesItsDrivesAndLogicalDrives) {
    PI::CArray layout = LayoutOf<PI::CArray>({30, 31, 0, 99});
    layout.SetLogicalDrives({20, 0, 98});
    Use({10},
        {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {40}),
         Object(40, PI::OBJ_ARRAY, {Number(PI::PROP_ARRAY_NUMBER, 3), Configuration(layout)}, {20}),
         Object(20, PI::OBJ_LOGICAL_DRIVE, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 2)}),
         Drive(30, 5, "Named", PI::VAL_OPERATIONAL),
         Object(31, PI::OBJ_PHYSICAL_DRIVE,
                {Number(PI::PROP_SLOT, 4), Number(PI::PROP_ENCL_NUMBER, 1)})});
    const pugi::xml_node array = Parsed("ListAll").select_node("//Array").node();
    EXPECT_EQ(std::string(array.attribute("Nr").value()), "3");
    EXPECT_EQ(Attr(array, "Layout/@NrOfContainers"), "1");
    EXPECT_EQ(Attr(array, "Layout/@NrOfProperties"), "4");
    EXPECT_EQ(Attr(array, "Layout/Container/@NrOfPhysicalDrives"), "4");
    // A drive without a name is named by its enclosure and slot; ids not in the tree are passed.
    const pugi::xpath_node_set drives = array.select_nodes("Layout/Container/PhysicalDrive");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(std::string(drives[0].node().child("Name").text().get()), "Named");
    EXPECT_EQ(std::string(drives[1].node().text().get()), "(1:4)");
    EXPECT_EQ(Attr(array, "Layout/LogDrive/@Nr"), "2");
    EXPECT_EQ(array.select_nodes("Layout/LogDrive").size(), 1u);
}

TEST_F(Listing, EnclosureWithoutAProcessorGetsAnEmptyOne) {
    Use({10}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {40, 41}),
               Object(40, PI::OBJ_ENCLOSURE, {Text(PI::PROP_NAME, "With fan")}, {42}),
               Object(41, PI::OBJ_ENCLOSURE, {Text(PI::PROP_NAME, "Empty")}),
               Object(42, PI::OBJ_FAN, {Text(PI::PROP_NAME, "Fan")})});
    const pugi::xml_node root = Parsed("List");
    const pugi::xml_node withFan = root.select_node("//Enclosure[@Name='With fan']").node();
    ASSERT_TRUE(withFan);
    EXPECT_EQ(std::string(withFan.first_child().name()), "Processor");
    EXPECT_FALSE(withFan.first_child().first_attribute());
    EXPECT_EQ(std::string(withFan.last_child().name()), "Fan");
    EXPECT_FALSE(root.select_node("//Enclosure[@Name='Empty']/Processor"));
}

TEST_F(Listing, PortNumbersWithAllBitsSet) {
    const std::uint64_t all = ~std::uint64_t{0};
    Use({10}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {11, 12}),
               Object(11, PI::OBJ_SATA_PORT, {Number(PI::PROP_PORT_NUMBER, all)}),
               Object(12, PI::OBJ_SAS_PORT, {Number(PI::PROP_PORT_NUMBER, all)})});
    const pugi::xml_node root = Parsed("List");
    EXPECT_EQ(Attr(root, "//Port[@Type='SATA']/@Nr"), "0");
    EXPECT_EQ(Attr(root, "//Port[@Type='SAS']/@Nr"), "-1");
}

TEST_F(Listing, SecondListingEqualsTheFirst) {
    // A PATA adapter without a port count: its ports open a group of their own in every listing.
    Use({10}, {Adapter(10, PI::OBJ_PATA_ADAPTER, 0, {11, 12}),
               Object(11, PI::OBJ_SATA_PORT, {Number(PI::PROP_PORT_NUMBER, 0)}, {13}),
               Object(12, PI::OBJ_SATA_PORT, {Number(PI::PROP_PORT_NUMBER, 1)}),
               Drive(13, 0, "Disk", PI::VAL_OPERATIONAL)});
    const std::string first = Answer("ListAll");
    EXPECT_NE(first.find("<PhysicalDrive DeviceNumber=\"0\""), std::string::npos) << first;
    EXPECT_EQ(Answer("ListAll"), first);
    EXPECT_EQ(Answer("List"), Answer("List"));
}

TEST_F(Listing, PropertyElementsOfTheFullForm) {
    PI::CProperty range(PI::PROP_REBUILD_RATE, true);
    range.SetValue(30, 0, 100, 5);
    PI::CProperty written(PI::PROP_BYTES_WRITTEN, false);
    written.SetValue(1.5f);
    written.SetUnits(PI::UNITS_GIGABYTE);
    PI::CProperty temperature(PI::PROP_TEMPERATURE, false);
    temperature.SetValue(36.5f);
    PI::CProperty multi(PI::PROP_GUARDED_LOGICAL_DRIVES, false);
    multi.SetValue(std::vector<std::uint64_t>{1, 0x100000002ULL});
    PI::CProperty signedNumber(PI::PROP_SIGNED_LONG_PARAM, false);
    signedNumber.SetValue(std::int64_t{-3});
    PI::CProperty commandLineOnly = Text(PI::PROP_VENDOR, "hidden");
    commandLineOnly.SetSupportedClients(PI::CLIENT_COMMAND_LINE);
    PI::CProperty flag(PI::PROP_SMART_SUPPORT, false);
    flag.SetValue(true);
    PI::CProperty emptyList(PI::PROP_ADDITIONAL_STATUS, false);
    emptyList.SetValue(std::vector<int>{}, std::vector<int>{PI::VAL_OK});
    Use({10},
        {Adapter(10, PI::OBJ_SAS_ADAPTER, 7, {},
                 {Text(PI::PROP_FIRMWARE_VERSION, "1.0\xE9"), Choice(PI::PROP_RAID_LEVEL, 40014),
                  flag, Number(PI::PROP_MEMORY_SIZE, 512), range, emptyList, written, temperature,
                  multi, signedNumber, commandLineOnly, Text(PI::PROP_DRIVER_DATE, "2024-01-01"),
                  Number(30071, 5), Number(31000, 1)})});
    const pugi::xml_node adapter = Parsed("ListAll").select_node("//Adapter").node();
    const struct {
        const char* element;
        const char* text;
    } cases[] = {
        {"FirmwareVersion", "1.0"},
        {"RAIDLevel", "RAID-5"},
        {"SMARTSupport", "true"},
        {"MemorySize", "512"},
        {"AdapterNumber", "7"},
        {"RebuildRate", "30"},
        {"AdditionalStatus", ""},
        {"BytesWritten", "1610612736"},
        {"Temperature", "36.5"},
        {"DriverDate", "2024-01-01"},
        {"_5Volt", "5"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(adapter.child(c.element)) << c.element;
        EXPECT_EQ(std::string(adapter.child(c.element).text().get()), c.text) << c.element;
    }
    EXPECT_EQ(Attr(adapter, "RebuildRate/@minValue"), "0");
    EXPECT_EQ(Attr(adapter, "RebuildRate/@maxValue"), "100");
    EXPECT_EQ(Attr(adapter, "RebuildRate/@stepping"), "5");
    const pugi::xpath_node_set guarded = adapter.select_nodes("GuardedLogDrives");
    ASSERT_EQ(guarded.size(), 2u);
    EXPECT_EQ(std::string(guarded[1].node().text().get()), "2");
    EXPECT_EQ(std::string(guarded[1].node().attribute("multiLong").value()), "1");
    EXPECT_EQ(Attr(adapter, "SignedLongParam/@propType"), "6");
    EXPECT_EQ(Attr(adapter, "SignedLongParam/@propIndex"), "548");
    EXPECT_FALSE(adapter.child("Vendor")) << "not flagged for the agents";
    EXPECT_FALSE(adapter.child("UndefinedProperty"));
    EXPECT_EQ(std::string(adapter.attribute("NrOfProperties").value()), "16");
}

TEST_F(Listing, SecretsNeverAppearWhateverTheirKind) {
    PI::CProperty maskedText = Text(PI::PROP_USERNAME, "secret-text");
    maskedText.SetSubType(PI::SUBTYPE_PASSWORD);
    PI::CProperty maskedNumber = Number(PI::PROP_MEMORY_SIZE, 987654321);
    maskedNumber.SetSubType(PI::SUBTYPE_PASSWORD);
    PI::CProperty maskedList(PI::PROP_GUARDED_LOGICAL_DRIVES, false);
    maskedList.SetValue(std::vector<std::uint64_t>{123456789});
    maskedList.SetSubType(PI::SUBTYPE_PASSWORD);
    Use({10, 60},
        {Adapter(10, PI::OBJ_SAS_ADAPTER, 0, {},
                 {maskedText, maskedNumber, maskedList, Text(PI::PROP_PASSWORD, "secret-password"),
                  Text(PI::PROP_KEY, "secret-key"), Text(PI::PROP_EVO_RAIL_PASSWORD, "secret-evo"),
                  Choice(PI::PROP_PASSWORD, 40303)}),
         Object(60, PI::OBJ_MAIL_LOG, {Text(PI::PROP_PASSWORD, "secret-mail")})});
    for (const char* command : {"ListAll", "List"}) {
        const std::string text = Answer(command);
        for (const char* secret :
             {"secret", "987654321", "123456789", "Password>", "<Key>", "EVORAILPassword"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << command << ": " << secret << "\n"
                                                            << text;
        }
    }
}

TEST_F(Listing, AdapterNumberFromTheObjectDatabase) {
    const struct {
        bool row;
        bool fails;
        const char* number;
    } cases[] = {{true, false, "3"}, {false, false, "7"}, {true, true, "7"}};
    for (const auto& c : cases) {
        FakeAccess::Rows.clear();
        if (c.row)
            FakeAccess::Rows["U-7"] = 3;
        FakeAccess::DatabaseFails = c.fails;
        Use({10}, {Adapter(10, PI::OBJ_SAS_ADAPTER, 7, {20, 30}, {Text(PI::PROP_UNIQUE_ID, "U-7")}),
                   Object(20, PI::OBJ_LOGICAL_DRIVE,
                          {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 0), Text(PI::PROP_NAME, "LD"),
                           Configuration(LayoutOf<PI::CLogicalDrive>({30}))}),
                   Drive(30, 0, "Disk", PI::VAL_OPERATIONAL)});
        const pugi::xml_node adapter = Parsed("ListAll").select_node("//Adapter").node();
        EXPECT_EQ(std::string(adapter.attribute("Nr").value()), c.number);
        EXPECT_EQ(std::string(adapter.child("AdapterNumber").text().get()), c.number);
        // The membership carries the number in use, so the drive still finds its logical drive.
        EXPECT_TRUE(adapter.select_node("PhysicalDrive/Layout/LogicalDrive")) << c.number;
    }
}

TEST_F(Listing, EmptyTopologyListsNoSystem) {
    m_Core.m_Objects.clear();
    EXPECT_EQ(m_Hublink.OpenMPX(), 0u);
    EXPECT_EQ(m_Hublink.List(m_Document.append_child("vxbridge"), true), 1u);
    EXPECT_FALSE(m_Document.document_element().first_child());
}

} // namespace

} // namespace BridgeTests
