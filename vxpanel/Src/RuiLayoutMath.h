// The sizes, shares and labels of the array and disk layout tabs: every size the beam charts show
// in MB, the used capacity of an array member in percent, the labels of partitions and of the
// segments a disk gives its logical drives, and the partition table as table text; and the
// dividers of the main window's first layout pass.
#pragma once

#include "TlxXml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PI {
class CPartition;
}

namespace RUI {

// A size in the unit of the core (MB, KB, GB, else 512-byte blocks) in MB.
std::uint64_t SizeInMegabytes(std::uint64_t size, std::int32_t unit);

// A configurable size in KB: MB and GB converted, any other unit taken as it stands.
std::uint64_t SizeInKilobytes(std::uint64_t size, std::int32_t unit);

struct USED_CAPACITY {
    std::int64_t percent = 0;
    bool belowOne = false;    // some, but less than 1 %
    bool unavailable = false; // more than the drive holds: the share cannot be told
};

// The share of a member that its array uses: used size in 512-byte blocks against the member's
// configurable size in KB (not 0). A member with no used size counts as used whole.
USED_CAPACITY UsedCapacity(std::uint64_t usedBlocks, std::uint64_t sizeKilobytes);

// "label (mount point)", "(mount point)" without a label, the label alone without a mount point.
std::string PartitionLabel(const std::string& label, const std::string& mountPoint);

// The partition table of a logical drive as table text: its header names the columns by catalogue
// id; starts and lengths stay in the partitions' own unit.
void BuildPartitionTable(const std::vector<PI::CPartition>& partitions,
                         TLX::XML::xml_document& document);

// A divider of the main window's first layout pass: left as it is, set in pixels, or set as a
// share of its split pane.
struct DIVIDER {
    enum Kind { KEEP, PIXELS, SHARE } kind = KEEP;
    int pixels = 0;
    double share = 0;
};

// The tree beside the tabs, in a content pane of that width: a divider left of a third of the
// width or of 210 pixels moves to 0.3 of the pane, or to 210 pixels where the pane is narrower
// than 630 and the divider too.
DIVIDER TreeDivider(int divider, int width);

// The tabs over the event table, in a content pane of that height: the events keep at least 103
// pixels; a divider below a ninth of the height goes to 0.9 of the pane; one that leaves the tabs
// less than 103 pixels gives the events their 103 again.
DIVIDER EventDivider(int divider, int height);

} // namespace RUI
