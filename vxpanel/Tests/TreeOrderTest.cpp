// The object-type table, the sibling order of the tree, the classification of host addresses and
// the status rules of the tree icons.
#include "RuiIcons.h"
#include "RuiTreeTypes.h"

#include "PiObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace RUI;

PI::CProperty Number(std::int32_t id, std::uint64_t value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_LONG);
    property.SetValue(value);
    return property;
}

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_STRING);
    property.SetValue(value);
    return property;
}

PI::CProperty Flag(std::int32_t id, bool value) {
    PI::CProperty property(id, false);
    property.SetType(PI::TYPE_BOOLEAN);
    property.SetValue(value);
    return property;
}

PI::CObject With(std::uint64_t id, std::int32_t type, std::vector<PI::CProperty> properties) {
    PI::CObject object(id, type);
    object.SetProperties(properties);
    return object;
}

// The ids of the objects in the order the row's comparison gives.
std::vector<std::uint64_t> Sorted(std::vector<PI::CObject> objects, TreeSortCompare compare) {
    std::sort(objects.begin(), objects.end(), compare);
    std::vector<std::uint64_t> ids;
    for (const PI::CObject& object : objects)
        ids.push_back(object.GetID());
    return ids;
}

class TreeTypesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SortTreeTypeTable(); }
};

TEST_F(TreeTypesTest, EveryTypeFindsItsRowAndOthersTheDefault) {
    EXPECT_EQ(TreeTypeCount(), 53u);
    for (std::int32_t type = 19000; type <= 19051; ++type)
        EXPECT_EQ(GetTreeTypeInfo(type).type, type);
    for (std::int32_t type : {1, 0, 18999, 19052, -5}) {
        EXPECT_EQ(GetTreeTypeInfo(type).type, 1);
        EXPECT_EQ(GetTreeTypeInfo(type).rank, RANK_MAX);
    }
    // Arrays, areas, backplanes and containers get no node.
    for (std::int32_t type : {19016, 19019, 19040, 19041})
        EXPECT_EQ(GetTreeTypeInfo(type).rank, 0u) << type;
    EXPECT_EQ(GetTreeTypeInfo(19042).compare, &CompareAdapters);
    EXPECT_STREQ(GetTreeTypeInfo(19042).contextClass, "CCtx_NetworkAdapter");
    EXPECT_EQ(GetTreeTypeInfo(19043).iconIndex, unsigned{ICON_SAS});
    EXPECT_EQ(GetTreeTypeInfo(19047).iconIndex, unsigned{ICON_SCHEDULER});
    EXPECT_EQ(GetTreeTypeInfo(19004).rank, RANK_MAX - 4);
    EXPECT_EQ(GetTreeTypeInfo(19033).iconIndex, unsigned{ICON_SYSTEM});
}

TEST_F(TreeTypesTest, AdaptersSortByPciLocationThenByName) {
    const std::vector<PI::CObject> adapters{
        With(1, 19012,
             {Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, 5),
              Number(PI::PROP_PCI_DEVICE, 0), Number(PI::PROP_PCI_FUNCTION, 0)}),
        With(2, 19012,
             {Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, 3),
              Number(PI::PROP_PCI_DEVICE, 1), Number(PI::PROP_PCI_FUNCTION, 0)}),
        With(3, 19012,
             {Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, 3),
              Number(PI::PROP_PCI_DEVICE, 0), Number(PI::PROP_PCI_FUNCTION, 1)}),
    };
    EXPECT_EQ(Sorted(adapters, CompareAdapters), (std::vector<std::uint64_t>{3, 2, 1}));
    // Without a PCI location the names decide, byte by byte, a prefix first.
    const std::vector<PI::CObject> named{
        With(1, 19012, {Text(PI::PROP_NAME, "beta")}),
        With(2, 19012, {Text(PI::PROP_NAME, "Zeta")}),
        With(3, 19012, {Text(PI::PROP_NAME, "bet")}),
        With(4, 19012, {Number(PI::PROP_PCI_BUS, 1)}),
    };
    EXPECT_EQ(Sorted({named[0], named[1], named[2]}, CompareAdapters),
              (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_FALSE(CompareAdapters(named[3], named[0]) && CompareAdapters(named[0], named[3]));
}

TEST_F(TreeTypesTest, DisksSortByEnclosureThenSlotAndShareTheRuleWithTapes) {
    const std::vector<PI::CObject> devices{
        With(1, 19018, {Number(PI::PROP_ENCL_NUMBER, 2), Number(PI::PROP_SLOT, 0)}),
        With(2, 19018, {Number(PI::PROP_ENCL_NUMBER, 1), Number(PI::PROP_SLOT, 10)}),
        With(3, 19020, {Number(PI::PROP_ENCL_NUMBER, 1), Number(PI::PROP_SLOT, 2)}),
        With(4, 19018, {Number(PI::PROP_ENCL_NUMBER, 1), Number(PI::PROP_SLOT, 3)}),
    };
    EXPECT_EQ(Sorted(devices, ComparePhysicalDevices), (std::vector<std::uint64_t>{3, 4, 2, 1}));
    EXPECT_EQ(GetTreeTypeInfo(19018).rank, GetTreeTypeInfo(19020).rank);
    EXPECT_EQ(GetTreeTypeInfo(19018).compare, GetTreeTypeInfo(19020).compare);
    // The first key both have decides alone; none: the object id.
    const std::vector<PI::CObject> partial{
        With(7, 19018, {Number(PI::PROP_DEVICE_NUMBER, 1), Number(PI::PROP_TARGET_ID, 9)}),
        With(6, 19018, {Number(PI::PROP_DEVICE_NUMBER, 2), Number(PI::PROP_TARGET_ID, 0)}),
        With(5, 19018, {}),
    };
    EXPECT_EQ(Sorted({partial[0], partial[1]}, ComparePhysicalDevices),
              (std::vector<std::uint64_t>{7, 6}));
    EXPECT_TRUE(ComparePhysicalDevices(partial[2], partial[1]));
}

TEST_F(TreeTypesTest, PortsPutTheBackplaneFirstThenExternalNamesThenPhys) {
    const std::vector<PI::CObject> ports{
        With(1, 19013, {Text(PI::PROP_NAME, "Port 0"), Number(PI::PROP_LOWEST_PHY, 0)}),
        With(2, 19013, {Text(PI::PROP_NAME, "Port 1"), Number(PI::PROP_LOWEST_PHY, 4)}),
        With(3, 19013, {Text(PI::PROP_NAME, "Backplane 0"), Number(PI::PROP_LOWEST_PHY, 8)}),
    };
    EXPECT_EQ(Sorted(ports, ComparePorts), (std::vector<std::uint64_t>{3, 1, 2}));
    const std::vector<PI::CObject> external{
        With(1, 19013,
             {Text(PI::PROP_NAME, "Ext B"), Flag(PI::PROP_EXTERNAL_CONNECTOR, true),
              Number(PI::PROP_LOWEST_PHY, 0)}),
        With(2, 19013,
             {Text(PI::PROP_NAME, "Ext A"), Flag(PI::PROP_EXTERNAL_CONNECTOR, true),
              Number(PI::PROP_LOWEST_PHY, 4)}),
    };
    EXPECT_EQ(Sorted(external, ComparePorts), (std::vector<std::uint64_t>{2, 1}));
}

TEST_F(TreeTypesTest, LogicalDrivesEnclosuresAndChannelsSortByTheirNumbers) {
    EXPECT_EQ(Sorted({With(1, 19017, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 2)}),
                      With(2, 19017, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 0)})},
                     CompareLogicalDrives),
              (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(
        Sorted({With(1, 19035,
                     {Number(PI::PROP_ENCL_CHAIN_NUMBER, 1), Number(PI::PROP_ENCL_NUMBER, 0)}),
                With(2, 19035,
                     {Number(PI::PROP_ENCL_CHAIN_NUMBER, 0), Number(PI::PROP_ENCL_NUMBER, 5)})},
               CompareEnclosures),
        (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(Sorted({With(1, 19008, {Number(PI::PROP_CHANNEL_NUMBER, 1)}),
                      With(2, 19008, {Number(PI::PROP_CHANNEL_NUMBER, 0)})},
                     CompareScsiChannels),
              (std::vector<std::uint64_t>{2, 1}));
}

TEST(HostAddresses, AreClassifiedByTheirPatterns) {
    const struct {
        const char* name;
        AddressKind kind;
    } cases[] = {
        {"10.0.0.9", AddressKind::IPV4},
        {"255.255.255.255", AddressKind::IPV4},
        {"0.0.0.0", AddressKind::IPV4},
        {"256.1.1.1", AddressKind::OTHER},
        {"10.0.0", AddressKind::OTHER},
        {"01.2.3.4", AddressKind::OTHER},
        {"10.0.0.9 ", AddressKind::OTHER},
        {"::", AddressKind::IPV6},
        {"fe80::1", AddressKind::IPV6},
        {"2001:db8:0:0:0:0:0:1", AddressKind::IPV6},
        {"2001:DB8::", AddressKind::IPV6},
        {"::ffff", AddressKind::IPV6},
        {"1:2:3:4:5:6:7:8:9", AddressKind::OTHER},
        {"fe80:::1", AddressKind::OTHER},
        {"server1", AddressKind::OTHER},
        {"", AddressKind::OTHER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyAddress(c.name), c.kind) << c.name;
    std::uint32_t value = 0;
    ASSERT_TRUE(IPv4Value("10.0.0.10", value));
    EXPECT_EQ(value, 0x0A00000Au);
    EXPECT_FALSE(IPv4Value("10.0.0.300", value));
}

TEST(HostAddresses, HostsSortNumericallyThenByKindThenByteWise) {
    auto host = [](std::uint64_t id, const std::string& name) {
        return With(id, 19046, {Text(PI::PROP_NAME, name)});
    };
    EXPECT_EQ(
        Sorted({host(1, "10.0.0.10"), host(2, "10.0.0.9"), host(3, "9.255.255.255")}, CompareHosts),
        (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_EQ(
        Sorted({host(1, "alpha"), host(2, "fe80::1"), host(3, "192.168.1.1"), host(4, "Zulu")},
               CompareHosts),
        (std::vector<std::uint64_t>{3, 2, 4, 1}));
    // Equal names and missing names: the object id.
    EXPECT_TRUE(CompareHosts(host(1, "same"), host(2, "same")));
    EXPECT_FALSE(CompareHosts(host(2, "same"), host(1, "same")));
    EXPECT_TRUE(CompareHosts(With(1, 19046, {}), host(2, "a")));
}

TEST(StatusIcons, FollowTheRulesOfEachKind) {
    const struct {
        StatusRule rule;
        int status;
        unsigned icon;
    } cases[] = {
        {StatusRule::LOGICAL_DRIVE, PI::VAL_PARTIALLY_DEGRADED, ICON_RAID_WARN_NO},
        {StatusRule::LOGICAL_DRIVE, 40095, ICON_RAID_FAIL_NO},
        {StatusRule::LOGICAL_DRIVE, PI::VAL_OPERATIONAL, ICON_RAID_OK_NO},
        {StatusRule::PHYSICAL_DRIVE, PI::VAL_DEDICATED_HOTSPARE_SMART, ICON_DEDICATED_WARN_NO},
        {StatusRule::PHYSICAL_DRIVE, 40023, ICON_DRIVEMISS_FAIL_NO},
        {StatusRule::PHYSICAL_DRIVE, 40038, ICON_DRIVE_FAIL_NO},
        {StatusRule::PHYSICAL_DRIVE, PI::VAL_OPERATIONAL, ICON_DRIVE_OK_NO},
        {StatusRule::ENCLOSURE, 40024, ICON_CHASSIS_OK_NO},
        {StatusRule::ENCLOSURE, PI::VAL_OPERATIONAL, ICON_CHASSIS_WARN_NO},
        {StatusRule::BATTERY, 40036, ICON_BATTERY_WARN_NO},
        {StatusRule::BATTERY, 40024, ICON_BATTERY_OK_NO},
        {StatusRule::NETWORK, PI::VAL_INITIALIZING, ICON_NET_INIT_NO},
        {StatusRule::ADAPTER, 40150, ICON_ADAPTER_WARN_NO},
        {StatusRule::TASK, 40095, ICON_TASK_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusIcon(c.rule, c.status), c.icon)
            << static_cast<int>(c.rule) << " " << c.status;
    EXPECT_STREQ(IconFile(ICON_RAID_WARN_NO), "raid_warn_no.gif");
    EXPECT_STREQ(IconFile(76), "server.png");
    EXPECT_STREQ(IconFile(77), "server.png");
}

} // namespace
