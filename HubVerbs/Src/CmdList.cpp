// Object addresses and look-ups, and the list verb.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <tuple>

namespace HUBVERBS {

namespace {

constexpr std::uint64_t INDEX_MASK = 0xFFFFFFFFFFFFULL;

bool ReadU64(const PI::CObject& object, std::int32_t id, std::uint64_t& value) {
    const PI::CProperty* property = object.FindProperty(id);
    return property != nullptr && property->GetValue(value) == PI::ERR_SUCCESS;
}

bool ReadText(const PI::CObject& object, std::int32_t id, std::string& value) {
    const PI::CProperty* property = object.FindProperty(id);
    return property != nullptr && property->GetValue(value) == PI::ERR_SUCCESS;
}

bool IsChannelOrPort(std::int32_t type) {
    return type == PI::OBJ_SCSI_CHANNEL || type == PI::OBJ_SATA_PORT || type == PI::OBJ_SAS_PORT;
}

// The status value of a choice property, or 0 when it cannot be read.
int StatusOf(const PI::CObject& object) {
    const PI::CProperty* property = object.FindProperty(PI::PROP_STATUS);
    int value = 0;
    std::vector<int> choices;
    if (property == nullptr || property->GetValue(value, choices) != PI::ERR_SUCCESS)
        return 0;
    return value;
}

std::string LogicalDriveFlag(int status) {
    switch (status) {
    case PI::VAL_DEGRADED:
        return " *Degraded*";
    case PI::VAL_FAILED:
        return " *Failed*";
    case PI::VAL_PARTIALLY_DEGRADED:
        return " *PartDegraded*";
    default:
        return {};
    }
}

std::string PhysicalDriveFlag(int status) {
    switch (status) {
    case PI::VAL_FAILED_MISSING:
        return " *Failed (Missing)*";
    case PI::VAL_FAILED:
    case PI::VAL_FAILED_SMART:
        return " *Failed*";
    case PI::VAL_GLOBAL_HOTSPARE:
    case PI::VAL_GLOBAL_HOTSPARE_SMART:
        return " *Global HS*";
    case PI::VAL_DEDICATED_HOTSPARE:
    case PI::VAL_DEDICATED_HOTSPARE_SMART:
        return " *Dedicated HS*";
    case PI::VAL_AUTO_REPLACE_HOTSPARE:
    case PI::VAL_AUTO_REPLACE_HOTSPARE_SMART:
        return " *Auto Replace HS*";
    default:
        return {};
    }
}

// ", %d%s": a size and the 7-bit text of its unit, when the property can be read.
std::string SizeWithUnit(const PI::CObject& object, std::int32_t id) {
    const PI::CProperty* property = object.FindProperty(id);
    std::uint64_t value = 0;
    if (property == nullptr || property->GetValue(value) != PI::ERR_SUCCESS)
        return {};
    return ", " + std::to_string(value) + ConvertTo7Bit(CatalogueText(property->GetUnits()));
}

// The part of an object line after its address and title, by object type. Names stand as the
// object holds them, as in the object's own listing and the database: the front end converts
// them for its terminal.
std::string ObjectSuffix(const PI::CObject& object) {
    std::string out;
    std::string text;
    std::uint64_t number = 0;
    const bool hasName = ReadText(object, PI::PROP_NAME, text);
    switch (object.GetType()) {
    case PI::OBJ_PLUGIN:
        if (hasName)
            out += ", '" + text + "'";
        if (ReadU64(object, PI::PROP_MAJOR_VERSION, number))
            out += ", " + std::to_string(number);
        if (ReadU64(object, PI::PROP_MINOR_VERSION, number))
            out += "." + std::to_string(number);
        if (ReadU64(object, PI::PROP_SUB_VERSION, number))
            out += "." + std::to_string(number);
        break;
    case PI::OBJ_SCSI_CHANNEL:
    case PI::OBJ_SATA_PORT:
    case PI::OBJ_SAS_PORT:
        break;
    case PI::OBJ_LOGICAL_DRIVE: {
        if (ReadU64(object, PI::PROP_LOGICAL_DRIVE_NUMBER, number))
            out += " " + std::to_string(number);
        if (hasName)
            out += ", '" + text + "'";
        const PI::CProperty* level = object.FindProperty(PI::PROP_RAID_LEVEL);
        int value = 0;
        std::vector<int> choices;
        if (level != nullptr && level->GetValue(value, choices) == PI::ERR_SUCCESS)
            out += ", " + CatalogueText(value);
        out += SizeWithUnit(object, PI::PROP_LOGICAL_SIZE);
        if (object.FindProperty(PI::PROP_CACHECADE_NUMBER) != nullptr)
            out += " *CacheCade*";
        out += LogicalDriveFlag(StatusOf(object));
        const PI::CProperty* foreign = object.FindProperty(PI::PROP_FOREIGN_CONFIG);
        bool flag = false;
        if (foreign != nullptr && ((foreign->GetValue(number) == PI::ERR_SUCCESS && number != 0) ||
                                   (foreign->GetValue(flag) == PI::ERR_SUCCESS && flag)))
            out += " *Foreign*";
        break;
    }
    case PI::OBJ_PHYSICAL_DRIVE:
        if (hasName)
            out += ", '" + text + "'";
        out += SizeWithUnit(object, PI::PROP_CONFIGURABLE_SIZE);
        out += PhysicalDriveFlag(StatusOf(object));
        break;
    case PI::OBJ_CAS_SERVER:
        if (ReadText(object, PI::PROP_CAS_SERVER, text))
            out += ", '" + text + "'";
        break;
    case PI::OBJ_LDAP_SERVER:
        if (ReadText(object, PI::PROP_LDAP_SERVER, text))
            out += ", '" + text + "'";
        break;
    default:
        if (hasName)
            out += ", '" + text + "'";
        break;
    }
    return out;
}

} // namespace

int ObjectModule(std::uint64_t id) {
    return static_cast<int>(id >> 48) - 256;
}

std::uint64_t ObjectIndex(std::uint64_t id) {
    return id & INDEX_MASK;
}

std::uint64_t ObjectIdOf(int module, std::uint64_t index) {
    return (static_cast<std::uint64_t>(module + 256) << 48) | (index & INDEX_MASK);
}

void Indent(std::string& text, std::uint64_t count) {
    text.append(count, ' ');
}

namespace {

constexpr std::uint64_t ABSENT = ~std::uint64_t{0};

// A property's number whatever its value type (choice and range give their value); ABSENT when
// the object lacks it or it cannot be read.
std::uint64_t NumberOf(const PI::CObject& object, std::int32_t id) {
    const PI::CProperty* property = object.FindProperty(id);
    if (property == nullptr)
        return ABSENT;
    std::uint64_t number = 0;
    std::int64_t signedNumber = 0;
    int value = 0, minimum = 0, maximum = 0, step = 0;
    bool flag = false;
    std::vector<int> choices;
    switch (property->GetType()) {
    case 3:
        if (property->GetValue(value, choices) == PI::ERR_SUCCESS)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        break;
    case 4:
        if (property->GetValue(flag) == PI::ERR_SUCCESS)
            return flag ? 1 : 0;
        break;
    case 5:
        if (property->GetValue(number) == PI::ERR_SUCCESS)
            return number;
        break;
    case 6:
        if (property->GetValue(signedNumber) == PI::ERR_SUCCESS)
            return static_cast<std::uint64_t>(signedNumber);
        break;
    case 7:
        if (property->GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        break;
    default:
        break;
    }
    return ABSENT;
}

// (0, the name) when the object has a readable name, else (1, empty): named ones first.
std::pair<int, std::string> NameKey(const PI::CObject& object) {
    std::string name;
    if (ReadText(object, PI::PROP_NAME, name))
        return {0, name};
    return {1, std::string()};
}

bool IsDrive(std::int32_t type) {
    return type == PI::OBJ_PHYSICAL_DRIVE || type == PI::OBJ_TAPE || type == PI::OBJ_CDROM;
}

bool IsPort(std::int32_t type) {
    return type == PI::OBJ_SATA_PORT || type == PI::OBJ_SAS_PORT;
}

// The sort key of one object, made of that object alone: its type's rank, then the fields that
// order objects of its kind (a field that does not apply, or a property that is missing, takes
// one fixed value), then the object id. Comparing whole keys is a strict weak order, whatever
// properties two objects carry, and two objects compare equal only when their ids do.
struct ListKey {
    std::int32_t Rank = 0;
    int HostClass = 4; // 0 IPv4, 1 IPv6, 2 another name, 3 no name, 4 no host
    std::uint32_t Ipv4 = 0;
    std::string HostName;
    std::array<std::uint64_t, 4> Pci{ABSENT, ABSENT, ABSENT, ABSENT};
    std::pair<int, std::string> AdapterName{1, std::string()};
    std::uint64_t LogicalDrive = ABSENT;
    std::array<std::uint64_t, 4> Drive{ABSENT, ABSENT, ABSENT, ABSENT};
    std::array<std::uint64_t, 2> Enclosure{ABSENT, ABSENT};
    std::pair<int, std::string> ExternalPort{1, std::string()};
    std::array<std::uint64_t, 2> Port{ABSENT, ABSENT};
    std::uint64_t Channel = ABSENT;
    std::uint64_t Id = 0;

    auto Tie() const {
        return std::tie(Rank, HostClass, Ipv4, HostName, Pci, AdapterName, LogicalDrive, Drive,
                        Enclosure, ExternalPort, Port, Channel, Id);
    }
};

ListKey KeyOf(const PI::CObject& o) {
    ListKey key;
    const std::int32_t type = o.GetType();
    key.Rank = GetObjectTypeRank(type);
    key.Id = o.GetID();
    if (type == PI::OBJ_HOST) {
        std::string name;
        if (!ReadText(o, PI::PROP_NAME, name)) {
            key.HostClass = 3;
        } else {
            in_addr v4{};
            in6_addr v6{};
            if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
                key.HostClass = 0;
                key.Ipv4 = ntohl(v4.s_addr);
            } else if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
                key.HostClass = 1;
                key.HostName = name;
            } else {
                key.HostClass = 2;
                key.HostName = name;
            }
        }
    }
    if (PI::CPluginHelper::IsAdapterType(type)) {
        key.Pci = {NumberOf(o, PI::PROP_PCI_SEGMENT), NumberOf(o, PI::PROP_PCI_BUS),
                   NumberOf(o, PI::PROP_PCI_DEVICE), NumberOf(o, PI::PROP_PCI_FUNCTION)};
        key.AdapterName = NameKey(o);
    }
    if (type == PI::OBJ_LOGICAL_DRIVE)
        key.LogicalDrive = NumberOf(o, PI::PROP_LOGICAL_DRIVE_NUMBER);
    if (IsDrive(type))
        key.Drive = {NumberOf(o, PI::PROP_ENCL_NUMBER), NumberOf(o, PI::PROP_SLOT),
                     NumberOf(o, PI::PROP_DEVICE_NUMBER), NumberOf(o, PI::PROP_TARGET_ID)};
    if (type == PI::OBJ_ENCLOSURE)
        key.Enclosure = {NumberOf(o, PI::PROP_ENCL_CHAIN_NUMBER),
                         NumberOf(o, PI::PROP_ENCL_NUMBER)};
    if (IsPort(type)) {
        if (NumberOf(o, PI::PROP_EXTERNAL_CONNECTOR) == 1)
            key.ExternalPort = NameKey(o);
        key.Port = {NumberOf(o, PI::PROP_LOWEST_PHY), NumberOf(o, PI::PROP_PORT_NUMBER)};
    }
    if (type == PI::OBJ_SCSI_CHANNEL)
        key.Channel = NumberOf(o, PI::PROP_CHANNEL_NUMBER);
    return key;
}

} // namespace

std::int32_t GetObjectTypeRank(std::int32_t type) {
    switch (type) {
    case 19016: // array
    case 19019: // area
        return 0;
    case 19049: // CAS server
        return 1;
    case 19050: // directory server
        return 2;
    case 19007:
    case 19009:
    case 19010:
    case 19012:
    case 19029:
    case 19037:
    case 19038:
    case 19051:
        return 3; // adapters and batteries
    case 19008:
    case 19011:
    case 19013:
    case 19018:
    case 19020:
    case 19021:
    case 19023:
    case 19024:
    case 19025:
    case 19026:
    case 19027:
        return 4; // channels, ports and devices
    case 19017:   // logical drive
        return 5;
    case 19014: // fan-out extender
        return 7;
    case 19015: // edge extender
        return 8;
    case 19035: // enclosure
    case 19036: // switch
        return 9;
    case 19004: // scheduler
        return 2147483643;
    case 19003: // mail log
        return 2147483644;
    case 19001: // file log
        return 2147483645;
    case 19002: // system log
        return 2147483646;
    default:
        return 2147483647;
    }
}

bool ListObjectLess(const PI::CObject& a, const PI::CObject& b) {
    return KeyOf(a).Tie() < KeyOf(b).Tie();
}

PI::CObject* CScb::FindObjectID(std::uint64_t id) {
    auto found =
        std::lower_bound(m_Objects.begin(), m_Objects.end(), id,
                         [](const PI::CObject& o, std::uint64_t v) { return o.GetID() < v; });
    return found != m_Objects.end() && found->GetID() == id ? &*found : nullptr;
}

bool CScb::GetObjectModuleIndex(const std::string& word, int& module, std::uint64_t& index) {
    module = -1;
    index = static_cast<std::uint64_t>(-1);
    const std::size_t slash = word.find('/');
    const auto digits = [](const char* begin, const char* end) {
        return begin != end && std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
    };
    const char* begin = word.data();
    const char* end = begin + word.size();
    if (slash == std::string::npos || !digits(begin, begin + slash) ||
        !digits(begin + slash + 1, end)) {
        m_Output += "Invalid object index '" + word + "'. Abort.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    int value = 0;
    auto [p1, e1] = std::from_chars(begin, begin + slash, value);
    if (e1 != std::errc() || p1 != begin + slash) {
        m_Output += "Module ID '" + word + "' is out of range. Abort.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    module = value;
    auto [p2, e2] = std::from_chars(begin + slash + 1, end, value);
    if (e2 != std::errc() || p2 != end) {
        m_Output += "Index '" + word + "' is out of range. Abort.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return false;
    }
    index = static_cast<std::uint64_t>(value);
    return true;
}

bool CScb::ParseObjectModuleIndex(int& module, std::uint64_t& index) {
    const std::string word = m_Args.front();
    m_Args.erase(m_Args.begin());
    if (!GetObjectModuleIndex(word, module, index)) {
        m_Output += "Invalid object: '" + word + "'.\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return false;
    }
    return true;
}

PI::CObject* CScb::FindObjectModuleIndex(int module, std::uint64_t index) {
    return FindObjectID(ObjectIdOf(module, index));
}

const PI::COperation* CScb::FindOperation(const PI::CObject& object, std::int32_t id) {
    for (const PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == id)
            return &operation;
    }
    return nullptr;
}

bool CScb::ParsePDObjectModuleIndex(int& module, std::uint64_t& index, PI::CObject*& disk) {
    std::string word = m_Args.front();
    m_Args.erase(m_Args.begin());
    if (!word.empty() && (word[0] == '+' || word[0] == '-'))
        word.erase(0, 1);
    CWords words = Words();
    if (!GetObjectModuleIndex(word, module, index)) {
        words.Report("Invalid entry '%s'.\n", word, EXIT_INVALID_VALUE);
        return false;
    }
    PI::CObject* object = FindObjectModuleIndex(module, index);
    const std::string name = std::to_string(module) + "/" + std::to_string(index);
    if (object == nullptr) {
        words.Report("Object '%s' not found.\n", name, EXIT_INVALID_VALUE);
        return false;
    }
    if (object->GetType() != PI::OBJ_PHYSICAL_DRIVE) {
        words.Report("Object '%s' is no disk\n!\n", name, EXIT_INVALID_VALUE);
        return false;
    }
    disk = object;
    return true;
}

bool CScb::ParseObjectIdx(int& index) {
    const std::string word = m_Args.front();
    m_Args.erase(m_Args.begin());
    if (!ReadInt32(word, index)) {
        Words().Report("Invalid object index: '%s'.\n", word, EXIT_INVALID_VALUE);
        return false;
    }
    return true;
}

void OptionStrings(const std::string& text, std::string& first, std::string& second) {
    first.clear();
    second.clear();
    for (char c : text) {
        if (c == '.' || c == '_' || c == '[' || c == ']' || c == '(' || c == ')' || c == '-')
            continue;
        if (c == ' ' || c == '/') {
            first += '_';
            continue;
        }
        first += c;
        second += c;
    }
    const auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(first);
    lower(second);
}

std::string ChoiceWords(const std::vector<std::int32_t>& values) {
    std::string words = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string first, second;
        OptionStrings(CatalogueText(values[i]), first, second);
        words += (i != 0 ? " | " : "") + first;
    }
    return words + ")";
}

std::vector<const PI::CObject*> CScb::SortedChildren(const PI::CObject& object, bool local) {
    // Each child's key is read once, not at every comparison: an adapter has hundreds of drives.
    // The keys end with the id, so the order is the one ListObjectLess gives.
    std::vector<std::pair<ListKey, const PI::CObject*>> keyed;
    keyed.reserve(object.GetChildren().size());
    for (std::uint64_t id : object.GetChildren()) {
        const PI::CObject* child = FindInTree(id);
        if (child != nullptr && !(local && child->GetType() == PI::OBJ_HOSTS))
            keyed.emplace_back(KeyOf(*child), child);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first.Tie() < b.first.Tie(); });
    std::vector<const PI::CObject*> children;
    children.reserve(keyed.size());
    for (const auto& entry : keyed)
        children.push_back(entry.second);
    return children;
}

unsigned CScb::ListUsage() {
    m_Output += "-l [all|struct|local|<mod/idx>]\n";
    m_Output += "--list [all|struct|local|<mod/idx>]\n";
    return 1;
}

unsigned CScb::List() {
    if (!m_Tree || m_Tree->m_Objects.empty()) {
        m_Output += "No objects found\n";
        return 1;
    }
    bool all = false, structure = false, local = false;
    const bool noWords = m_Args.empty();
    for (auto it = m_Args.begin(); it != m_Args.end();) {
        bool* flag = *it == "all"      ? &all
                     : *it == "struct" ? &structure
                     : *it == "local"  ? &local
                                       : nullptr;
        if (flag == nullptr) {
            ++it;
            continue;
        }
        *flag = true;
        it = m_Args.erase(it);
    }
    if (all || structure || local || noWords) {
        ListSortObject(*m_TreeSystemObject, 0, all, local);
        return 1;
    }
    if (m_Args.size() > 1) {
        m_Output += "Invalid parameter '" + m_Args[1] + "...'.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    int module = 0;
    std::uint64_t index = 0;
    if (!GetObjectModuleIndex(m_Args[0], module, index)) {
        m_Output += "Invalid parameter '" + m_Args[0] + "'.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    const PI::CObject* object = FindInTree(ObjectIdOf(module, index));
    if (object == nullptr) {
        m_Output +=
            (boost::format("Could not find object with index '%d/%d'. Abort.\n") % module % index)
                .str();
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    ListObject(*object, 0, true, false, m_Args[0]);
    return 1;
}

void CScb::ListSortObject(const PI::CObject& root, std::uint64_t indent, bool details, bool local) {
    ListObject(root, indent, details, false, std::string());
    for (const PI::CObject* child : SortedChildren(root, local)) {
        std::string extra;
        if (PI::CPluginHelper::IsAdapterType(child->GetType())) {
            std::uint64_t segment = 0, bus = 0, device = 0, function = 0;
            ReadU64(*child, PI::PROP_PCI_SEGMENT, segment);
            ReadU64(*child, PI::PROP_PCI_BUS, bus);
            ReadU64(*child, PI::PROP_PCI_DEVICE, device);
            ReadU64(*child, PI::PROP_PCI_FUNCTION, function);
            extra = (boost::format("[%d|%d|%d|%d]") % segment % bus % device % function).str();
        }
        ListObject(*child, indent + 2, details, true, extra);
    }
}

void CScb::ListObject(const PI::CObject& object, std::uint64_t indent, bool details, bool recurse,
                      const std::string& extra) {
    std::string& out = m_Output;
    Indent(out, indent);
    std::string title = CatalogueText(object.GetType());
    std::string portName;
    if (IsChannelOrPort(object.GetType()) && ReadText(object, PI::PROP_NAME, portName))
        title = ConvertTo7Bit(portName);
    out += (boost::format("%d/%d: %s") % ObjectModule(object.GetID()) %
            ObjectIndex(object.GetID()) % title)
               .str();
    out += ObjectSuffix(object);
    if (m_Verbose)
        out += " " + extra;
    out += "\n";
    if (m_Verbose) {
        Indent(out, indent);
        out += (boost::format("  Type %d, changed %d times\n") % object.GetType() %
                object.GetChangeCount())
                   .str();
    }
    if (details) {
        const std::uint64_t e = indent + 3;
        const auto relations = [&](const char* label, const std::vector<std::uint64_t>& ids) {
            Indent(out, e);
            if (ids.empty()) {
                out += std::string(label) + ": -\n";
                return;
            }
            out += (boost::format("%s: %d") % label % ids.size()).str();
            if (m_Verbose) {
                out += " --> ";
                for (std::uint64_t id : ids) {
                    if (FindInTree(id) != nullptr)
                        out += (boost::format("%d/%d ") % ObjectModule(id) % ObjectIndex(id)).str();
                }
            }
            out += "\n";
        };
        relations("Parents", object.GetParents());
        relations("Children", object.GetChildren());
        const PI::CProperty* configuration = object.FindProperty(PI::PROP_CONFIGURATION);
        if (object.GetType() == PI::OBJ_LOGICAL_DRIVE && configuration != nullptr) {
            TLX::XML::xml_document document;
            configuration->GetValue(document);
            const PI::CLogicalDrive drive(document);
            std::size_t disks = 0;
            for (const PI::CContainer& container : drive.GetContainers())
                disks += container.GetDrives().size();
            Indent(out, e);
            out += "Containers: " + std::to_string(drive.GetContainers().size()) + "\n";
            Indent(out, e);
            out += "Disks: " + std::to_string(disks) + " --> ";
            for (const PI::CContainer& container : drive.GetContainers()) {
                out += "( ";
                for (const PI::CDrive& member : container.GetDrives()) {
                    out += member.GetID() == 0
                               ? std::string("?/? ")
                               : (boost::format("%d/%d ") % ObjectModule(member.GetID()) %
                                  ObjectIndex(member.GetID()))
                                     .str();
                }
                out += ") ";
            }
            out += "\n";
        }
        // The partitions the operating system has on the object's disk, as the core reads them.
        std::string osDevice;
        std::vector<PI::CPartition> partitions;
        if (ReadText(object, PI::PROP_OS_DEVICE, osDevice) &&
            m_Mpx->GetPartitionInformation(osDevice, partitions) == PI::ERR_SUCCESS &&
            !partitions.empty()) {
            Indent(out, e);
            out += (boost::format("Partitions: %d\n") % partitions.size()).str();
            for (std::size_t i = 0; i < partitions.size(); ++i) {
                const PI::CPartition& partition = partitions[i];
                Indent(out, indent + 4);
                out += (boost::format("Partition %d --> Offset: %d, Length %d") % i %
                        partition.GetOffset() % partition.GetLength())
                           .str();
                if (!partition.GetMountPoint().empty())
                    out += ", MountPoint: " + partition.GetMountPoint();
                if (!partition.GetLabel().empty())
                    out += ", Label: " + partition.GetLabel();
                out += "\n";
            }
        }
        if (!object.GetProperties().empty()) {
            Indent(out, e);
            out += "Properties:\n";
            for (const PI::CProperty& property : object.GetProperties())
                ListProperty(property, indent + 4);
        }
        if (m_Verbose && !object.GetOperations().empty()) {
            Indent(out, e);
            out += "Operations:\n";
            for (const PI::COperation& operation : object.GetOperations())
                ListOperation(operation, indent + 4);
        }
    }
    if (recurse) {
        for (const PI::CObject* child : SortedChildren(object, false))
            ListObject(*child, indent + 2, details, true, std::string());
    }
}

void CScb::ListProperty(const PI::CProperty& property, std::uint64_t indent) {
    // A mask of 0 shows the property to no client: the value a plugin or the core keeps there is
    // not known or not in force (an unknown power-on time, the mail settings while mail is off),
    // and printed it would read as a real value.
    if ((property.GetSupportedClients() & 0x1) == 0)
        return;
    std::string& out = m_Output;
    Indent(out, indent);
    out += CatalogueText(property.GetID()) + ": ";
    if (m_Verbose)
        out += "ID " + std::to_string(property.GetID()) + ", ";
    const std::string unit = property.GetUnits() != 1
                                 ? ConvertTo7Bit(CatalogueText(property.GetUnits()))
                                 : std::string();
    switch (property.GetType()) {
    case 2: {
        std::string text;
        out += property.GetValue(text) != PI::ERR_SUCCESS ? "invalid string"
               : property.GetSubType() == 4               ? "**********"
                                                          : text;
        break;
    }
    case 3: {
        int value = 0;
        std::vector<int> choices;
        if (property.GetValue(value, choices) != PI::ERR_SUCCESS) {
            out += "invalid choice";
        } else {
            out += CatalogueText(value) + (unit.empty() ? "" : " " + unit);
            if (m_Verbose)
                out += "(" + std::to_string(value) + ")";
        }
        break;
    }
    case 4: {
        bool value = false;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            out += "invalid boolean";
        } else {
            out += value ? "true" : "false";
            if (m_Verbose)
                out += value ? "(1)" : "(0)";
        }
        break;
    }
    case 5:
    case 6: {
        std::uint64_t value = 0;
        std::int64_t signedValue = 0;
        const bool ok = property.GetType() == 5 ? property.GetValue(value) == PI::ERR_SUCCESS
                                                : property.GetValue(signedValue) == PI::ERR_SUCCESS;
        if (!ok) {
            out += property.GetType() == 5 ? "invalid unsigned long" : "invalid long";
            break;
        }
        const std::string number =
            (property.GetSubType() & 0x2) != 0
                ? (boost::format("0x%X") %
                   (property.GetType() == 5 ? value : static_cast<std::uint64_t>(signedValue)))
                      .str()
                : (property.GetType() == 5 ? std::to_string(value) : std::to_string(signedValue));
        out += number + (unit.empty() ? "" : " " + unit);
        break;
    }
    case 7: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS) {
            out += "invalid range";
            break;
        }
        out += std::to_string(value) + (unit.empty() ? "" : " " + unit);
        if (property.GetIsSettable())
            out += (boost::format(" [%d..%d,%d]") % minimum % maximum % step).str();
        break;
    }
    case 10: {
        std::vector<std::uint64_t> values;
        if (property.GetValue(values) != PI::ERR_SUCCESS) {
            out += "invalid multi long";
            break;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i ? ", " : "") + std::to_string(values[i]);
        break;
    }
    case 8: {
        std::vector<int> values, choices;
        if (property.GetValue(values, choices) != PI::ERR_SUCCESS) {
            out += "invalid multiple choice";
            break;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += (i ? ", " : "") + CatalogueText(values[i]);
            if (m_Verbose)
                out += "(" + std::to_string(values[i]) + ")";
        }
        break;
    }
    case 9: {
        float value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            out += "invalid float";
            break;
        }
        const int sub = property.GetSubType();
        const char* format = sub == 8 ? "%.1f" : sub == 16 ? "%.2f" : sub == 17 ? "%.3f" : "%g";
        char text[64];
        std::snprintf(text, sizeof text, format, static_cast<double>(value));
        out += text;
        if (!unit.empty())
            out += " " + unit;
        break;
    }
    case 12: {
        std::vector<std::string> values;
        std::uint64_t selection = 0;
        if (property.GetValue(values, selection) != PI::ERR_SUCCESS) {
            out += "invalid multi string";
            break;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i ? ", " : "") + values[i];
        break;
    }
    default:
        out += "invalid value type";
        break;
    }
    if (property.GetIsSettable())
        out += ", settable";
    if (m_Verbose && property.GetIsStatic())
        out += ", static";
    out += "\n";
}

namespace {

// The name of a field value of an operation, from its table; empty beyond the table.
const char* FieldName(const std::vector<const char*>& names, std::int32_t value) {
    return value >= 1 && static_cast<std::size_t>(value) <= names.size() ? names[value - 1] : "";
}

const std::vector<const char*> ACCESS_NAMES = {"Read", "Write"};
const std::vector<const char*> JOB_NAMES = {"Synchronous", "Asynchronous"};
const std::vector<const char*> CONFIRMATION_NAMES = {"No confirmation", "Warning",
                                                     "Typing Acceptance", "OK"};
const std::vector<const char*> ACTION_NAMES = {"No Action", "Start",  "Cancel", "Progress", "Pause",
                                               "Continue",  "Create", "Delete", "Migrate"};
const std::vector<const char*> PARAMETER_NAMES = {
    "None",  "Property",    "Logical drive", "Level", "Migration",
    "Event", "PassThrough", "Partition",     "Host",  "Object"};
const std::vector<const char*> VALUE_TYPE_NAMES = {
    "<unknown>", "<string>", "<choice>", "<boolean>",   "<ulong>", "<long>",
    "<range>",   "<multi>",  "<float>",  "<longmulti>", "<xml>",   "<stringmulti>"};

} // namespace

void CScb::ListOperation(const PI::COperation& operation, std::uint64_t indent) {
    std::string& out = m_Output;
    Indent(out, indent);
    out += (boost::format("%s (ID %d):\n") % CatalogueText(operation.GetID()) % operation.GetID())
               .str();
    Indent(out, indent + 1);
    out += (boost::format("Parameter type '%s' (ID %d)\n") %
            FieldName(PARAMETER_NAMES, operation.GetParameterType()) % operation.GetParameterType())
               .str();
    Indent(out, indent + 1);
    out += std::string(FieldName(CONFIRMATION_NAMES, operation.GetConfirmationType())) + ", '" +
           FieldName(ACCESS_NAMES, operation.GetAccessType()) + "' Access, " +
           FieldName(ACTION_NAMES, operation.GetActionType()) + ", " +
           FieldName(JOB_NAMES, operation.GetJobType());
    if (operation.GetIntervalStartable())
        out += ", IntervalStartable";
    out += "\n";
    const auto& parameters = operation.GetProperties();
    if (!parameters.empty()) {
        Indent(out, indent + 1);
        out += std::to_string(parameters.size()) + " Parameters: ";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            out +=
                std::string(i ? ", " : "") + FieldName(VALUE_TYPE_NAMES, parameters[i].GetType());
        out += "\n";
    }
    if (!operation.GetLogicalDrives().empty()) {
        Indent(out, indent + 1);
        out += std::to_string(operation.GetLogicalDrives().size()) + " Log. drives:\n";
        for (const PI::CLogicalDrive& drive : operation.GetLogicalDrives()) {
            Indent(out, indent + 2);
            // The plug-in library's logical drive carries no properties of its own.
            out += (boost::format("%s (%d), %d properties, SS %s, size %d %s\n") %
                    CatalogueText(drive.GetRAIDLevel()) % drive.GetRAIDLevel() % 0 %
                    CatalogueText(drive.GetStripeSize()) % drive.GetSize() %
                    ConvertTo7Bit(CatalogueText(drive.GetUnits())))
                       .str();
        }
    }
    if (!operation.GetLevels().empty()) {
        Indent(out, indent + 1);
        out += std::to_string(operation.GetLevels().size()) + " Levels:\n";
        for (const PI::CLevel& level : operation.GetLevels()) {
            Indent(out, indent + 2);
            out += (boost::format("%s (%d), %d stripesizes, %d properties\n") %
                    CatalogueText(level.GetID()) % level.GetID() % level.GetStripeSizes().size() %
                    level.GetProperties().size())
                       .str();
            Indent(out, indent + 2);
            out +=
                (boost::format("MemberCount: min %d, max %d; Secondary Count: min %d, max %d\n") %
                 level.GetMinMemberCount() % level.GetMaxMemberCount() %
                 level.GetMinMemberPerContainer() % level.GetMaxMemberPerContainer())
                    .str();
            Indent(out, indent + 2);
            out += (boost::format("Size: min %d, max %d, units %s\n") % level.GetMinSize() %
                    level.GetMaxSize() % ConvertTo7Bit(CatalogueText(level.GetUnits())))
                       .str();
        }
    }
    if (!operation.GetMigrations().empty()) {
        Indent(out, indent + 1);
        out += std::to_string(operation.GetMigrations().size()) + " Migrations:\n";
        for (const PI::CMigration& migration : operation.GetMigrations()) {
            Indent(out, indent + 2);
            out += (boost::format("Old %s, new %s, %d properties\n") %
                    CatalogueText(migration.GetSource()) % CatalogueText(migration.GetTarget()) %
                    migration.GetProperties().size())
                       .str();
        }
    }
    if (!operation.GetEvents().empty()) {
        Indent(out, indent + 1);
        out += std::to_string(operation.GetEvents().size()) + " Events:\n";
        for (const PI::CEvent& event : operation.GetEvents()) {
            Indent(out, indent + 2);
            out += (boost::format("ID %d, severity %d, timestamp %x\n") % event.GetID() %
                    event.GetSeverity() % event.GetTimeStamp())
                       .str();
            Indent(out, indent + 3);
            out += (boost::format("Message (ID %d): %s\n") % event.GetMessageA() %
                    CatalogueText(event.GetMessageA()))
                       .str();
        }
    }
}

} // namespace HUBVERBS
