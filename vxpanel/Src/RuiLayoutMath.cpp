// Sizes, shares and labels of the layout tabs.
#include "RuiLayoutMath.h"

#include "PiIds.h"
#include "PiObjects.h"

namespace RUI {

std::uint64_t SizeInMegabytes(std::uint64_t size, std::int32_t unit) {
    switch (unit) {
    case PI::UNITS_MEGABYTE:
        return size;
    case PI::UNITS_KILOBYTE:
        return size >> 10;
    case PI::UNITS_GIGABYTE:
        return size << 10;
    default:
        return size >> 11;
    }
}

std::uint64_t SizeInKilobytes(std::uint64_t size, std::int32_t unit) {
    switch (unit) {
    case PI::UNITS_MEGABYTE:
        return size << 10;
    case PI::UNITS_GIGABYTE:
        return size << 20;
    default:
        return size;
    }
}

USED_CAPACITY UsedCapacity(std::uint64_t usedBlocks, std::uint64_t sizeKilobytes) {
    USED_CAPACITY used;
    if (usedBlocks == 0 || sizeKilobytes == 0) {
        used.percent = 100;
        return used;
    }
    // Blocks of 512 bytes are half kilobytes: halve the share of blocks per kilobyte.
    const std::uint64_t percent = (usedBlocks * 100 / sizeKilobytes) / 2;
    if (percent == 0)
        used.belowOne = true;
    else if (percent > 100)
        used.unavailable = true;
    else
        used.percent = static_cast<std::int64_t>(percent);
    return used;
}

std::string PartitionLabel(const std::string& label, const std::string& mountPoint) {
    if (mountPoint.empty())
        return label;
    if (label.empty())
        return "(" + mountPoint + ")";
    return label + " (" + mountPoint + ")";
}

void BuildPartitionTable(const std::vector<PI::CPartition>& partitions,
                         TLX::XML::xml_document& document) {
    document.reset();
    TLX::XML::xml_node root = document.append_child("Partitions");
    TLX::XML::xml_node header = root.append_child("Header");
    header.append_attribute("Type") = "id";
    header.append_attribute("h1") = "35120";
    header.append_attribute("h2") = "35121";
    header.append_attribute("h3") = "35122";
    header.append_attribute("h4") = "35123";
    for (const PI::CPartition& partition : partitions) {
        TLX::XML::xml_node entry = root.append_child("Entry");
        entry.append_attribute("string1") = partition.GetLabel().c_str();
        entry.append_attribute("string2") = partition.GetMountPoint().c_str();
        entry.append_attribute("string3") = std::to_string(partition.GetOffset()).c_str();
        entry.append_attribute("string4") = std::to_string(partition.GetLength()).c_str();
    }
}

DIVIDER TreeDivider(int divider, int width) {
    constexpr int MINIMUM = 210;
    DIVIDER step;
    if (divider >= width / 3 && divider >= MINIMUM)
        return step;
    if (divider >= MINIMUM || width >= 3 * MINIMUM) {
        step.kind = DIVIDER::SHARE;
        step.share = 0.3;
    } else {
        step.kind = DIVIDER::PIXELS;
        step.pixels = MINIMUM;
    }
    return step;
}

DIVIDER EventDivider(int divider, int height) {
    constexpr int EVENTS = 103;
    DIVIDER step;
    if (height - divider < EVENTS) {
        step.kind = DIVIDER::PIXELS;
        step.pixels = height - EVENTS;
    } else if (divider > height / 9) {
        step.kind = DIVIDER::SHARE;
        step.share = 0.9;
    } else if (divider < EVENTS) {
        step.kind = DIVIDER::PIXELS;
        step.pixels = height - EVENTS;
    }
    return step;
}

} // namespace RUI
