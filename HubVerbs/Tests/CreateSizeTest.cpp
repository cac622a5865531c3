// The create verb's rounding of a size to whole stripes on every data disk.
#include "HubVerbs.h"

#include <gtest/gtest.h>

namespace {

PI::CLogicalDrive Layout(int level, std::size_t spans, std::size_t perSpan, std::uint64_t size) {
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(level);
    drive.SetStripeSize(PI::VAL_64K);
    drive.SetSize(size);
    std::vector<PI::CContainer> containers(spans);
    for (PI::CContainer& container : containers)
        container.GetDrives().resize(perSpan);
    drive.SetContainers(containers);
    return drive;
}

TEST(CreateSize, TheSizeIsRoundedUpToWholeStripesOnEveryDataDisk) {
    struct CASE {
        int Level;
        std::size_t Spans, PerSpan;
        bool Even;
        std::uint64_t Size, Rounded;
    };
    for (const CASE& c : {
             CASE{PI::VAL_RAID5, 1, 4, false, 1000, 1152},  // 3 data disks: 333 -> 384 each
             CASE{PI::VAL_RAID1, 1, 2, false, 1000, 1024},  // the stripe itself
             CASE{PI::VAL_RAID0, 2, 2, false, 512, 512},    // already whole stripes
             CASE{PI::VAL_RAID1E, 1, 6, true, 1000, 1152},  // 3 data disks with the even rule
             CASE{PI::VAL_RAID6, 1, 2, false, 1000, 1000},  // no data disk: left as asked
             CASE{PI::VAL_RAID10, 2, 2, false, 1000, 1000}, // no rule for the level
             CASE{PI::VAL_RAID5, 1, 4, false, 0, 0},        // the maximum stays the maximum
         }) {
        PI::CLogicalDrive drive = Layout(c.Level, c.Spans, c.PerSpan, c.Size);
        EXPECT_EQ(HUBVERBS::CScb::AdjustLogicalDriveSize(drive, c.Even), 1u);
        EXPECT_EQ(drive.GetSize(), c.Rounded) << c.Level << " " << c.Size;
    }
}

TEST(CreateSize, AStripeSizeCountsItsBlocksOf512Bytes) {
    std::uint64_t blocks = 0;
    for (const auto& [stripe, expected] :
         {std::pair{PI::VAL_1K, 2ull}, std::pair{PI::VAL_64K, 128ull},
          std::pair{PI::VAL_16M, 32768ull}, std::pair{PI::VAL_RAID5, 1ull}}) {
        HUBVERBS::CScb::GetStripeSizeBlocks(stripe, blocks);
        EXPECT_EQ(blocks, expected) << stripe;
    }
}

} // namespace
