// Tests of the process-wide controller list and the location searches in it. The list lives as
// long as the process, so this program is the only one that makes a CConfigManager, and its first
// construction happens in the environment below, on a machine without controllers; every test
// then finds the list filled from the same fixture, whichever test runs first.
#include "FixtureTree.h"
#include "TlxxConfigManager.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

using TLXX::CConfigManager;

namespace {

bool gFoundNothingAtFirst = false;

// The controllers every test sees, in location order: A, B and C with ids 144D:A808 at bus 59,
// 94 and 175, D with 10DE:ABCD at segment 1, bus 32, and E with 8086:A352.
void BuildControllers(CFixtureTree& tree) {
    tree.PciDevice("0000:5e:00.0", "0x010802", "0x144d", "0xa808")
        .PciDevice("0001:20:00.0", "0x010400", "0x10de", "0xabcd")
        .PciDevice("0000:00:17.0", "0x010601", "0x8086", "0xa352")
        .PciDevice("0000:3b:00.0", "0x010802", "0x144d", "0xa808")
        .PciDevice("0000:af:00.0", "0x010802", "0x144d", "0xa808");
}

class CControllerMachine : public ::testing::Environment {
public:
    void SetUp() override {
        m_Empty->Install();
        int32_t segment = 0;
        int32_t bus = 0;
        int32_t device = 0;
        int32_t function = 0;
        gFoundNothingAtFirst =
            !CConfigManager().GetLocation("8086", "A352", 1, segment, bus, device, function);
        BuildControllers(*m_Machine);
        m_Machine->Install();
    }
    // The trees go, and the roots they replaced come back, before the program ends.
    void TearDown() override {
        m_Machine.reset();
        m_Empty.reset();
    }

private:
    std::optional<CFixtureTree> m_Empty{std::in_place};
    std::optional<CFixtureTree> m_Machine{std::in_place};
};

const auto* const gMachine = ::testing::AddGlobalTestEnvironment(new CControllerMachine);

using CLocation = std::array<int32_t, 4>;
constexpr CLocation NotFound = {0, -1, -1, -1};
constexpr CLocation A = {0, 0x3b, 0, 0};
constexpr CLocation B = {0, 0x5e, 0, 0};
constexpr CLocation C = {0, 0xaf, 0, 0};
constexpr CLocation D = {1, 32, 0, 0};
constexpr CLocation E = {0, 0, 0x17, 0};

CLocation Locate(const std::string& vendor, const std::string& device, uint64_t index,
                 bool& found) {
    CLocation location = {7, 7, 7, 7};
    found = CConfigManager().GetLocation(vendor, device, index, location[0], location[1],
                                         location[2], location[3]);
    return location;
}

CLocation Locate(const std::vector<std::string>& ids, uint64_t index, bool& found) {
    CLocation location = {7, 7, 7, 7};
    found = CConfigManager().GetLocation(ids, index, location[0], location[1], location[2],
                                         location[3]);
    return location;
}

} // namespace

TEST(ConfigManager, EnumeratesAgainWhileNothingWasFound) {
    EXPECT_TRUE(gFoundNothingAtFirst);
    bool found = false;
    EXPECT_EQ(Locate("8086", "A352", 1, found), E);
    EXPECT_TRUE(found);
}

TEST(ConfigManager, KeepsTheFirstListForTheWholeProcess) {
    // Fills the list from the machine, unless an earlier test did.
    CConfigManager();
    CFixtureTree other;
    other.PciDevice("0000:01:00.0", "0x010802", "0x1e0f", "0x0007");
    other.Install();
    bool found = true;
    EXPECT_EQ(Locate("1E0F", "0007", 1, found), NotFound);
    EXPECT_FALSE(found);
    EXPECT_EQ(Locate("8086", "A352", 1, found), E);
    EXPECT_TRUE(found);
}

TEST(ConfigManager, FindsTheIndexthControllerWithTheIdsInLocationOrder) {
    struct {
        const char* m_Vendor;
        const char* m_Device;
        uint64_t m_Index;
        bool m_Found;
        CLocation m_Location;
    } cases[] = {
        {"144D", "A808", 1, true, A},          {"144D", "A808", 2, true, B},
        {"144D", "A808", 3, true, C},          {"144D", "A808", 4, false, NotFound},
        {"144D", "A808", 0, false, NotFound}, // counting starts at 1
        {"144d", "a808", 2, true, B},         // without regard to case
        {"10de", "AbCd", 1, true, D},          {"10DE", "ABC", 1, false, NotFound},
        {"10DE", "ABCDE", 1, false, NotFound}, {"", "", 1, false, NotFound},
    };
    for (const auto& c : cases) {
        bool found = !c.m_Found;
        EXPECT_EQ(Locate(c.m_Vendor, c.m_Device, c.m_Index, found), c.m_Location)
            << c.m_Vendor << ":" << c.m_Device << " #" << c.m_Index;
        EXPECT_EQ(found, c.m_Found) << c.m_Vendor << ":" << c.m_Device << " #" << c.m_Index;
    }
}

TEST(ConfigManager, CountsEachControllerOncePerMatchingListEntry) {
    struct {
        std::vector<std::string> m_Ids;
        uint64_t m_Index;
        bool m_Found;
        CLocation m_Location;
    } cases[] = {
        {{"144DA808"}, 2, true, B},
        {{"144DA808", "144DA808"}, 2, true, A}, // a repeated id counts a controller twice
        {{"144DA808", "144DA808"}, 3, true, B},
        {{"8086A352", "144DA808"}, 1, true, E}, // list order does not rank controllers
        {{"8086A352", "144DA808"}, 2, true, A},
        {{"10dEaBcD"}, 1, true, D},
        {{"144DA808"}, 0, false, NotFound},
        {{"144DA80", "144DA8088", "", "8086 A352"}, 1, false, NotFound}, // not eight characters
        {{}, 1, false, NotFound},
    };
    for (const auto& c : cases) {
        bool found = !c.m_Found;
        EXPECT_EQ(Locate(c.m_Ids, c.m_Index, found), c.m_Location) << "#" << c.m_Index;
        EXPECT_EQ(found, c.m_Found) << "#" << c.m_Index;
    }
}
