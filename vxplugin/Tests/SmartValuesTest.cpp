// Drive-life figures from a SMART attribute page of a known solid-state drive.
#include "PiSmartValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A page with the given entries (id, current value, raw value) from the first slot on.
std::vector<std::uint8_t> Page(std::initializer_list<std::tuple<int, int, std::uint64_t>> entries) {
    std::vector<std::uint8_t> page(512, 0);
    std::size_t at = 2;
    for (const auto& [id, current, raw] : entries) {
        page[at] = static_cast<std::uint8_t>(id);
        page[at + 3] = static_cast<std::uint8_t>(current);
        for (std::size_t b = 0; b < 6; ++b) {
            page[at + 5 + b] = static_cast<std::uint8_t>(raw >> (8 * b));
        }
        at += 12;
    }
    return page;
}

TEST(SmartValues, KnownDriveGivesItsFiguresFromTheAttributes) {
    PI::CSmartValues values("DUVUZ", "SSDSC2BB240G4C");
    ASSERT_TRUE(values.IsSupported());
    EXPECT_EQ(values.GetLeadingFigure(), 140u);
    ASSERT_TRUE(
        values.Evaluate(Page({{9, 100, 12000}, {241, 100, 1000}, {232, 97, 0}, {233, 93, 0}})));
    EXPECT_EQ(values.GetPowerOnHours(), 12000u);
    EXPECT_EQ(values.GetBytesWritten(), 512000u);
    EXPECT_EQ(values.GetRemainingReserveSpace(), 97);
    EXPECT_EQ(values.GetRatedEndurance(), 7);
}

TEST(SmartValues, MissingAttributesStayUnknown) {
    PI::CSmartValues values("DUVUZ", "SSDSC2BB240G4C");
    ASSERT_TRUE(values.Evaluate(Page({{9, 100, 5}})));
    EXPECT_EQ(values.GetRemainingReserveSpace(), -1);
    EXPECT_EQ(values.GetRatedEndurance(), -1);
}

TEST(SmartValues, UnknownDrivesAndShortPagesAreNotEvaluated) {
    PI::CSmartValues unknown("WDC", "WD10EZEX");
    EXPECT_FALSE(unknown.IsSupported());
    EXPECT_FALSE(unknown.Evaluate(Page({{9, 100, 5}, {241, 100, 7}})));
    // Its hours it reports all the same, as smartctl reads them; the life figures stay unread.
    EXPECT_TRUE(unknown.HasPowerOnHours());
    EXPECT_EQ(unknown.GetPowerOnHours(), 5u);
    EXPECT_EQ(unknown.GetBytesWritten(), 0u);
    PI::CSmartValues known("DUVUZ", "SSDSC2BB240G4C");
    EXPECT_FALSE(known.Evaluate(std::vector<std::uint8_t>(100, 0)));
    EXPECT_EQ(known.GetPowerOnHours(), 0u);
    EXPECT_FALSE(known.HasPowerOnHours());
}

} // namespace
