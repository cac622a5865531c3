// The order of the list verb, the type ranks and the spellings of catalogue texts.
#include "HubVerbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using HUBVERBS::ListObjectLess;

PI::CObject Make(std::uint64_t number, std::int32_t type, std::vector<PI::CProperty> properties) {
    PI::CObject object(PI::MakeObjectID(320, number), type);
    object.SetProperties(properties);
    return object;
}

PI::CProperty Name(const std::string& name) {
    PI::CProperty property(PI::PROP_NAME, false);
    property.SetValue(name);
    return property;
}

PI::CProperty Number(std::int32_t id, std::uint64_t value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

std::vector<std::uint64_t> Sorted(std::vector<PI::CObject> objects) {
    std::sort(objects.begin(), objects.end(), ListObjectLess);
    std::vector<std::uint64_t> numbers;
    for (const PI::CObject& object : objects)
        numbers.push_back(object.GetID() & 0xFFFFFFFFFFFFULL);
    return numbers;
}

TEST(ListOrder, HostsSortAsAddressesIpv4ByValueThenIpv6ThenOtherNames) {
    EXPECT_EQ(
        Sorted({Make(1, PI::OBJ_HOST, {Name("10.0.0.10")}), Make(2, PI::OBJ_HOST, {Name("alpha")}),
                Make(3, PI::OBJ_HOST, {Name("fe80::1")}),
                Make(4, PI::OBJ_HOST, {Name("10.0.0.9")})}),
        (std::vector<std::uint64_t>{4, 1, 3, 2}));
}

TEST(ListOrder, AdaptersSortByPciLocationThenByName) {
    const auto adapter = [](std::uint64_t n, std::uint64_t bus, const char* name) {
        return Make(n, PI::OBJ_SAS_ADAPTER,
                    {Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, bus),
                     Number(PI::PROP_PCI_DEVICE, 0), Number(PI::PROP_PCI_FUNCTION, 0), Name(name)});
    };
    EXPECT_EQ(Sorted({adapter(1, 5, "a"), adapter(2, 3, "z"), adapter(3, 3, "b")}),
              (std::vector<std::uint64_t>{3, 2, 1}));
}

TEST(ListOrder, TypeRanksComeFirstAndLogicalDrivesSortByTheirNumber) {
    EXPECT_EQ(Sorted({Make(1, PI::OBJ_LOGICAL_DRIVE, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 2)}),
                      Make(2, PI::OBJ_LOGICAL_DRIVE, {Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 1)}),
                      Make(3, PI::OBJ_ENCLOSURE, {}), Make(4, PI::OBJ_ARRAY, {})}),
              (std::vector<std::uint64_t>{4, 2, 1, 3}));
    EXPECT_EQ(HUBVERBS::GetObjectTypeRank(PI::OBJ_CAS_SERVER), 1);
    EXPECT_EQ(HUBVERBS::GetObjectTypeRank(PI::OBJ_LOGICAL_DRIVE), 5);
    EXPECT_EQ(HUBVERBS::GetObjectTypeRank(19041), 2147483647);
    EXPECT_EQ(HUBVERBS::GetObjectTypeRank(12345), 2147483647);
}

TEST(ListOrder, IsAStrictWeakOrderWhateverPropertiesTheObjectsCarry) {
    // Objects with some of the ordering properties and some without: a comparison that stopped
    // at the first property either lacks would not be transitive here.
    std::vector<PI::CObject> objects = {
        Make(1, PI::OBJ_PHYSICAL_DRIVE,
             {Number(PI::PROP_ENCL_NUMBER, 1), Number(PI::PROP_SLOT, 5)}),
        Make(2, PI::OBJ_PHYSICAL_DRIVE, {Number(PI::PROP_SLOT, 1)}),
        Make(3, PI::OBJ_PHYSICAL_DRIVE,
             {Number(PI::PROP_ENCL_NUMBER, 0), Number(PI::PROP_SLOT, 9)}),
        Make(4, PI::OBJ_TAPE, {Number(PI::PROP_DEVICE_NUMBER, 0)}),
        Make(5, PI::OBJ_PHYSICAL_DRIVE, {}),
        Make(6, PI::OBJ_SAS_ADAPTER, {Name("x")}),
        Make(7, PI::OBJ_SAS_ADAPTER, {Number(PI::PROP_PCI_SEGMENT, 0)}),
        Make(8, PI::OBJ_BATTERY, {}),
        Make(9, PI::OBJ_HOST, {}),
        Make(10, PI::OBJ_HOST, {Name("1.2.3.4")}),
    };
    for (const auto& a : objects) {
        EXPECT_FALSE(ListObjectLess(a, a));
        for (const auto& b : objects) {
            if (a.GetID() != b.GetID()) {
                EXPECT_NE(ListObjectLess(a, b), ListObjectLess(b, a));
            }
            for (const auto& c : objects) {
                if (ListObjectLess(a, b) && ListObjectLess(b, c)) {
                    EXPECT_TRUE(ListObjectLess(a, c));
                }
            }
        }
    }
}

TEST(OptionStrings, DropPunctuationAndTurnBlanksAndSlashesIntoUnderscoresOrNothing) {
    struct CASE {
        const char* Text;
        const char* First;
        const char* Second;
    };
    for (const CASE& c :
         {CASE{"Always Write-back", "always_writeback", "alwayswriteback"},
          CASE{"64 (KB)", "64_kb", "64kb"},
          CASE{"Copyback / SMART error", "copyback___smart_error", "copybacksmarterror"},
          CASE{"RAID-1E", "raid1e", "raid1e"}}) {
        std::string first, second;
        HUBVERBS::OptionStrings(c.Text, first, second);
        EXPECT_EQ(first, c.First) << c.Text;
        EXPECT_EQ(second, c.Second) << c.Text;
    }
}

} // namespace
