// The object-type table and the sibling order of the tree. Every comparison ends with the object
// ids, so two different objects never compare equal and an unstable sort gives one order.
#include "RuiTreeTypes.h"

#include "RuiIcons.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiObjects.h"

#include "TlxRegex.h"
#include "TlxTrace.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace RUI {

namespace {

constexpr TreeSortCompare CMP_OBJECT_ID = &CompareByObjectId;
constexpr TreeSortCompare CMP_ADAPTER = &CompareAdapters;
constexpr TreeSortCompare CMP_SCSI_CHANNEL = &CompareScsiChannels;
constexpr TreeSortCompare CMP_PORT = &ComparePorts;
constexpr TreeSortCompare CMP_LOGICAL_DRIVE = &CompareLogicalDrives;
constexpr TreeSortCompare CMP_PHYSICAL_DEVICE = &ComparePhysicalDevices;
constexpr TreeSortCompare CMP_ENCLOSURE = &CompareEnclosures;
constexpr TreeSortCompare CMP_HOST = &CompareHosts;

#define NONE TreeIcon::NONE, 0, StatusRule::NO_RULE
#define ALARM TreeIcon::ALARM, ICON_WARNING, StatusRule::NO_RULE
#define FIXED(icon) TreeIcon::FIXED, icon, StatusRule::NO_RULE
#define RULE(rule) TreeIcon::RULE, 0, StatusRule::rule
#define RUI_TREE_TYPE(type, name, cls, rank, compare, icon) {type, name, #cls, rank, compare, icon},
std::array g_TreeTypes{std::to_array<TREE_TYPE_INFO>({
#include "RuiTreeTypes.def"
})};
#undef RUI_TREE_TYPE
#undef RULE
#undef FIXED
#undef ALARM
#undef NONE

constexpr std::int32_t FIRST_TYPE = 19000;
constexpr std::int32_t LAST_TYPE = 19051;
static_assert(std::size(g_TreeTypes) == 2 + LAST_TYPE - FIRST_TYPE,
              "one default row and one row per type from 19000 to 19051");

std::optional<std::uint64_t> Number(const PI::CObject& object, std::int32_t id) {
    const PI::CProperty* property = object.FindProperty(id);
    if (!property)
        return std::nullopt;
    std::uint64_t value = 0;
    property->GetValue(value);
    return value;
}

std::optional<std::string> Text(const PI::CObject& object, std::int32_t id) {
    const PI::CProperty* property = object.FindProperty(id);
    if (!property)
        return std::nullopt;
    std::string value;
    property->GetValue(value);
    return value;
}

// Byte-wise over unsigned bytes; a prefix comes first.
int CompareBytes(const std::string& a, const std::string& b) {
    const int common = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (common != 0)
        return common;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The decision of the first key both objects have: -1 A first, 1 B first, 0 equal, nullopt when
// either lacks it.
std::optional<int> ByNumber(const PI::CObject& a, const PI::CObject& b, std::int32_t id) {
    const auto x = Number(a, id), y = Number(b, id);
    if (!x || !y)
        return std::nullopt;
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

} // namespace

void SortTreeTypeTable() {
    std::sort(g_TreeTypes.begin(), g_TreeTypes.end(),
              [](const TREE_TYPE_INFO& a, const TREE_TYPE_INFO& b) { return a.type < b.type; });
}

const TREE_TYPE_INFO& GetTreeTypeInfo(std::int32_t type) {
    if (type >= FIRST_TYPE && type <= LAST_TYPE)
        return g_TreeTypes[static_cast<size_t>(type - FIRST_TYPE + 1)];
    return g_TreeTypes[0];
}

unsigned TreeTypeCount() {
    return static_cast<unsigned>(g_TreeTypes.size());
}

bool CompareByObjectId(const PI::CObject& a, const PI::CObject& b) {
    return a.GetID() < b.GetID();
}

bool CompareAdapters(const PI::CObject& a, const PI::CObject& b) {
    for (std::int32_t key :
         {PI::PROP_PCI_SEGMENT, PI::PROP_PCI_BUS, PI::PROP_PCI_DEVICE, PI::PROP_PCI_FUNCTION}) {
        const std::optional<int> order = ByNumber(a, b, key);
        if (!order)
            break;
        if (*order != 0)
            return *order < 0;
    }
    const auto x = Text(a, PI::PROP_NAME), y = Text(b, PI::PROP_NAME);
    if (x && y)
        return CompareBytes(*x, *y) < 0;
    return CompareByObjectId(a, b);
}

bool CompareScsiChannels(const PI::CObject& a, const PI::CObject& b) {
    if (const std::optional<int> order = ByNumber(a, b, PI::PROP_CHANNEL_NUMBER))
        return *order < 0;
    return CompareByObjectId(a, b);
}

bool ComparePorts(const PI::CObject& a, const PI::CObject& b) {
    const auto x = Text(a, PI::PROP_NAME), y = Text(b, PI::PROP_NAME);
    const bool backplaneA = x && x->find("Backplane") != std::string::npos;
    const bool backplaneB = y && y->find("Backplane") != std::string::npos;
    if (backplaneA != backplaneB)
        return backplaneA;
    const PI::CProperty* externalA = a.FindProperty(PI::PROP_EXTERNAL_CONNECTOR);
    const PI::CProperty* externalB = b.FindProperty(PI::PROP_EXTERNAL_CONNECTOR);
    if (externalA && externalB && x && y) {
        bool isA = false, isB = false;
        externalA->GetValue(isA);
        externalB->GetValue(isB);
        if (isA && isB)
            return CompareBytes(*x, *y) < 0;
    }
    for (std::int32_t key : {PI::PROP_LOWEST_PHY, PI::PROP_PORT_NUMBER})
        if (const std::optional<int> order = ByNumber(a, b, key))
            return *order < 0;
    return CompareByObjectId(a, b);
}

bool CompareLogicalDrives(const PI::CObject& a, const PI::CObject& b) {
    if (const std::optional<int> order = ByNumber(a, b, PI::PROP_LOGICAL_DRIVE_NUMBER))
        return *order < 0;
    return CompareByObjectId(a, b);
}

bool ComparePhysicalDevices(const PI::CObject& a, const PI::CObject& b) {
    const std::optional<int> enclosure = ByNumber(a, b, PI::PROP_ENCL_NUMBER);
    if (enclosure && *enclosure != 0)
        return *enclosure < 0;
    for (std::int32_t key : {PI::PROP_SLOT, PI::PROP_DEVICE_NUMBER, PI::PROP_TARGET_ID})
        if (const std::optional<int> order = ByNumber(a, b, key))
            return *order < 0;
    return CompareByObjectId(a, b);
}

bool CompareEnclosures(const PI::CObject& a, const PI::CObject& b) {
    for (std::int32_t key : {PI::PROP_ENCL_CHAIN_NUMBER, PI::PROP_ENCL_NUMBER})
        if (const std::optional<int> order = ByNumber(a, b, key))
            return *order < 0;
    return CompareByObjectId(a, b);
}

AddressKind ClassifyAddress(const std::string& name) {
    // Compiled once, on first use, for the life of the module.
    static const TLX::Regex ipv4("^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                                 "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    static const TLX::Regex ipv6(
        "^(::|(([[:xdigit:]]{1,4}):){7}(([[:xdigit:]]{1,4}))|(:(:([[:xdigit:]]{1,4})){1,6})|"
        "((([[:xdigit:]]{1,4}):){1,6}:)|((([[:xdigit:]]{1,4}):)(:([[:xdigit:]]{1,4})){1,6})|"
        "((([[:xdigit:]]{1,4}):){2}(:([[:xdigit:]]{1,4})){1,5})|"
        "((([[:xdigit:]]{1,4}):){3}(:([[:xdigit:]]{1,4})){1,4})|"
        "((([[:xdigit:]]{1,4}):){4}(:([[:xdigit:]]{1,4})){1,3})|"
        "((([[:xdigit:]]{1,4}):){5}(:([[:xdigit:]]{1,4})){1,2}))$");
    if (ipv4.MatchExact(name))
        return AddressKind::IPV4;
    if (ipv6.MatchExact(name))
        return AddressKind::IPV6;
    return AddressKind::OTHER;
}

bool IPv4Value(const std::string& name, std::uint32_t& value) {
    value = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t end = part == 3 ? name.size() : name.find('.', start);
        if (end == std::string::npos || end == start || end - start > 3)
            return false;
        unsigned number = 0;
        for (size_t i = start; i < end; ++i) {
            if (name[i] < '0' || name[i] > '9')
                return false;
            number = number * 10 + static_cast<unsigned>(name[i] - '0');
        }
        if (number > 255)
            return false;
        value = value * 256 + number;
        start = end + 1;
    }
    return true;
}

bool CompareHosts(const PI::CObject& a, const PI::CObject& b) {
    const auto x = Text(a, PI::PROP_NAME), y = Text(b, PI::PROP_NAME);
    if (!x || !y || *x == *y)
        return CompareByObjectId(a, b);
    const AddressKind kindA = ClassifyAddress(*x), kindB = ClassifyAddress(*y);
    if (kindA == AddressKind::IPV4 && kindB == AddressKind::IPV4) {
        std::uint32_t valueA = 0, valueB = 0;
        if (!IPv4Value(*x, valueA))
            TLX_TRACE(TRACE_DETAILS, "TreeSortCompare() could not found IPv4Adress1");
        if (!IPv4Value(*y, valueB))
            TLX_TRACE(TRACE_DETAILS, "TreeSortCompare() could not found IPv4Adress2");
        return valueA < valueB;
    }
    if (kindA != kindB)
        return static_cast<int>(kindA) < static_cast<int>(kindB);
    return CompareBytes(*x, *y) < 0;
}

} // namespace RUI
