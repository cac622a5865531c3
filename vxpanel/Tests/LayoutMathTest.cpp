// Sizes, shares and labels of the array and disk layout tabs.
#include "RuiLayoutMath.h"
#include "RuiLayoutTabs.h"
#include "RuiStringTable.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using namespace RUI;

TEST(LayoutMath, SizesInMegabytesAndKilobytes) {
    EXPECT_EQ(SizeInMegabytes(700, PI::UNITS_MEGABYTE), 700u);
    EXPECT_EQ(SizeInMegabytes(2048, PI::UNITS_KILOBYTE), 2u);
    EXPECT_EQ(SizeInMegabytes(3, PI::UNITS_GIGABYTE), 3072u);
    EXPECT_EQ(SizeInMegabytes(4096, PI::UNITS_BLOCK), 2u); // 512-byte blocks
    EXPECT_EQ(SizeInKilobytes(2, PI::UNITS_MEGABYTE), 2048u);
    EXPECT_EQ(SizeInKilobytes(1, PI::UNITS_GIGABYTE), 1048576u);
    EXPECT_EQ(SizeInKilobytes(999, PI::UNITS_BLOCK), 999u);
}

TEST(LayoutMath, UsedCapacityOfAMember) {
    struct Case {
        std::uint64_t usedBlocks;
        std::uint64_t sizeKilobytes;
        std::int64_t percent;
        bool belowOne;
        bool unavailable;
    };
    const Case cases[] = {
        {0, 1000, 100, false, false},    // nothing recorded: the whole member
        {1000, 1000, 50, false, false},  // 1000 blocks are 500 KB
        {2000, 1000, 100, false, false}, // all of it
        {1, 1000, 0, true, false},       // some, below 1 %
        {4000, 1000, 0, false, true},    // more than the member holds
    };
    for (const auto& c : cases) {
        const USED_CAPACITY used = UsedCapacity(c.usedBlocks, c.sizeKilobytes);
        EXPECT_EQ(used.percent, c.percent) << c.usedBlocks;
        EXPECT_EQ(used.belowOne, c.belowOne) << c.usedBlocks;
        EXPECT_EQ(used.unavailable, c.unavailable) << c.usedBlocks;
    }
}

TEST(LayoutMath, PartitionLabels) {
    EXPECT_EQ(PartitionLabel("root", "/"), "root (/)");
    EXPECT_EQ(PartitionLabel("", "/home"), "(/home)");
    EXPECT_EQ(PartitionLabel("swap", ""), "swap");
}

TEST(LayoutMath, PartitionTableReadsBackAsTableText) {
    PI::CPartition first, second;
    first.SetLabel("root");
    first.SetMountPoint("/");
    first.SetOffset(2048);
    first.SetLength(409600);
    second.SetLabel("data");
    second.SetOffset(411648);
    second.SetLength(100);
    TLX::XML::xml_document document;
    BuildPartitionTable({first, second}, document);
    const auto columns = ReadTableColumns(document);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_FALSE(columns[0].date);
    const auto rows = ReadTableRows(document);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"root", "/", "2048", "409600"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"data", "", "411648", "100"}));
}

// The segments a physical drive gives its adapter's logical drives for the disk layout's chart.
TEST(LayoutMath, ADiskShowsItsSegmentsAndOneSegmentForTheDrivesItIsAHotSpareOf) {
    constexpr std::uint64_t DRIVE = 7, DRIVE_MB = 1000;
    const auto layout = [](std::vector<PI::CDrive> members, std::vector<std::uint64_t> dedicated,
                           std::vector<std::uint64_t> global) {
        PI::CLogicalDrive drive;
        drive.SetUnits(PI::UNITS_BLOCK);
        PI::CContainer container;
        for (const PI::CDrive& member : members)
            container.AddDrive(member);
        drive.SetContainers({container});
        drive.SetDHS(dedicated);
        drive.SetGHS(global);
        return drive;
    };
    const auto member = [](std::uint64_t id, std::uint64_t start, std::uint64_t size) {
        PI::CDrive drive(id);
        drive.SetStartAddress(start);
        drive.SetSize(size);
        return drive;
    };
    struct CASE {
        const char* what;
        std::vector<RUI::DISK_LOGICAL_DRIVE> drives;
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string, std::string>> expected;
    };
    const CASE cases[] = {
        {"a member's part, its blocks in MB",
         {{"A", "RAID-1", layout({member(DRIVE, 2048, 4096), member(8, 0, 4096)}, {}, {})}},
         {{1, 2, "A", "RAID-1"}}},
        {"a member of size 0 takes the whole drive",
         {{"A", "RAID-0", layout({member(DRIVE, 5, 0)}, {}, {})}},
         {{5, DRIVE_MB, "A", "RAID-0"}}},
        {"a member of two logical drives",
         {{"A", "RAID-1", layout({member(DRIVE, 0, 2048)}, {}, {})},
          {"B", "RAID-5", layout({member(DRIVE, 2048, 2048)}, {}, {})}},
         {{0, 1, "A", "RAID-1"}, {1, 1, "B", "RAID-5"}}},
        {"a hot spare of two: one segment naming both",
         {{"A", "RAID-1", layout({member(8, 0, 0)}, {DRIVE}, {})},
          {"B", "RAID-5", layout({member(9, 0, 0)}, {}, {DRIVE})}},
         {{0, DRIVE_MB, "Hot spare: ", "A, B"}}},
        {"not in it", {{"A", "RAID-1", layout({member(8, 0, 0)}, {}, {})}}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PI::CPartition> segments = RUI::DiskSegments(DRIVE, DRIVE_MB, c.drives);
        ASSERT_EQ(segments.size(), c.expected.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].GetOffset(), std::get<0>(c.expected[i]));
            EXPECT_EQ(segments[i].GetLength(), std::get<1>(c.expected[i]));
            EXPECT_EQ(segments[i].GetLabel(), std::get<2>(c.expected[i]));
            EXPECT_EQ(segments[i].GetMountPoint(), std::get<3>(c.expected[i]));
            EXPECT_EQ(segments[i].GetUnits(), PI::UNITS_MEGABYTE);
        }
    }
}

// The dividers of the first layout pass, in the content pane's width and height.
TEST(LayoutMath, TheFirstLayoutPassGivesTheTreeAndTheEventsTheirRoom) {
    struct CASE {
        int divider, size;
        DIVIDER::Kind kind;
        int pixels;
        double share;
    };
    const CASE tree[] = {
        {150, 600, DIVIDER::PIXELS, 210, 0}, // narrow: 210 pixels
        {150, 900, DIVIDER::SHARE, 0, 0.3},  // wide: 0.3 of the pane
        {400, 900, DIVIDER::KEEP, 0, 0},     // a third and more: unchanged
        {250, 900, DIVIDER::SHARE, 0, 0.3},  // 210 and more, but less than a third
        {209, 620, DIVIDER::PIXELS, 210, 0},
    };
    for (const CASE& c : tree) {
        SCOPED_TRACE(std::to_string(c.divider) + " of " + std::to_string(c.size));
        const DIVIDER step = TreeDivider(c.divider, c.size);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.pixels, c.pixels);
        EXPECT_DOUBLE_EQ(step.share, c.share);
    }
    const CASE events[] = {
        {450, 500, DIVIDER::PIXELS, 397, 0}, // the events keep 103 pixels
        {200, 500, DIVIDER::SHARE, 0, 0.9},
        {40, 500, DIVIDER::PIXELS, 397, 0},
        {50, 500, DIVIDER::PIXELS, 397, 0}, // 50 <= 55, 450 >= 103, 50 < 103
        {55, 1000, DIVIDER::PIXELS, 897, 0},
        {105, 1000, DIVIDER::KEEP, 0, 0}, // a ninth or less, and room on both sides
    };
    for (const CASE& c : events) {
        SCOPED_TRACE(std::to_string(c.divider) + " of " + std::to_string(c.size));
        const DIVIDER step = EventDivider(c.divider, c.size);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.pixels, c.pixels);
        EXPECT_DOUBLE_EQ(step.share, c.share);
    }
}

} // namespace
