// Sizes, shares and labels of the array and disk layout tabs.
#include "RuiLayoutMath.h"
#include "RuiStringTable.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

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

} // namespace
