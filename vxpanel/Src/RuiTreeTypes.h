// The object-type table that drives the tree: one row per core object type (RuiTreeTypes.def) with
// its tree rank, its comparison among siblings and its tree icon; and the order of the tree's
// siblings built on it.
#pragma once

#include <cstdint>
#include <string>

namespace PI {
class CObject;
}

namespace RUI {

inline constexpr std::uint32_t RANK_MAX = 0x7FFFFFFF;

// True when A sorts before B among siblings of equal rank.
using TreeSortCompare = bool (*)(const PI::CObject& a, const PI::CObject& b);

enum class TreeIcon { NONE, FIXED, RULE, ALARM };

// The status rules of the status-driven tree icons (RuiStatusIcons.def).
enum class StatusRule {
    NO_RULE,
    ADAPTER,
    BATTERY,
    ENCLOSURE,
    FAN,
    LOGICAL_DRIVE,
    NETWORK,
    PHYSICAL_DRIVE,
    POWER_SUPPLY,
    PROCESSOR,
    TASK,
    TEMPERATURE_SENSOR,
};

struct TREE_TYPE_INFO {
    std::int32_t type;
    const char* name;
    // The class of the contexts of these objects, as traces name it.
    const char* contextClass;
    std::uint32_t rank;
    TreeSortCompare compare;
    TreeIcon icon;
    // The icon's index for FIXED, the rule for RULE.
    unsigned iconIndex;
    StatusRule rule;
};

// Sorts the table by type; called once by the module's initialisation.
void SortTreeTypeTable();
// The row of a type: its own for 19000 to 19051, the default row for any other.
const TREE_TYPE_INFO& GetTreeTypeInfo(std::int32_t type);
// The number of rows (53).
unsigned TreeTypeCount();

// The comparison functions of the rows.
bool CompareByObjectId(const PI::CObject& a, const PI::CObject& b);
bool CompareAdapters(const PI::CObject& a, const PI::CObject& b);
bool CompareScsiChannels(const PI::CObject& a, const PI::CObject& b);
bool ComparePorts(const PI::CObject& a, const PI::CObject& b);
bool CompareLogicalDrives(const PI::CObject& a, const PI::CObject& b);
bool ComparePhysicalDevices(const PI::CObject& a, const PI::CObject& b);
bool CompareEnclosures(const PI::CObject& a, const PI::CObject& b);
bool CompareHosts(const PI::CObject& a, const PI::CObject& b);

// The kind of a host's name: an IPv4 address, an IPv6 address or neither.
enum class AddressKind { IPV4, IPV6, OTHER };
AddressKind ClassifyAddress(const std::string& name);
// The four parts of an IPv4 address as one number, first part highest; false when a part is not
// an 8-bit number.
bool IPv4Value(const std::string& name, std::uint32_t& value);

} // namespace RUI
