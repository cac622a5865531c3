// Object addresses and look-ups, and the list verb.
#include "HubVerbs.h"

#include "PiPluginHelper.h"

#include <boost/format.hpp>

#include <algorithm>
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

// The part of an object line after its address and title, by object type.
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
            out += ", '" + ConvertTo7Bit(text) + "'";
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
            out += ", '" + ConvertTo7Bit(text) + "'";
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
            out += ", '" + ConvertTo7Bit(text) + "'";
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

// Key tuples compared in order, each ending in the object id, so that the order is strict and
// weak whatever properties two objects carry.
bool ListObjectLess(const PI::CObject& a, const PI::CObject& b) {
    const bool adapters = PI::CPluginHelper::IsAdapterType(a.GetType()) &&
                          PI::CPluginHelper::IsAdapterType(b.GetType());
    const auto key = [&](const PI::CObject& o) {
        std::uint64_t segment = 0, bus = 0, device = 0, function = 0, number = 0;
        std::string name;
        if (adapters) {
            ReadU64(o, PI::PROP_PCI_SEGMENT, segment);
            ReadU64(o, PI::PROP_PCI_BUS, bus);
            ReadU64(o, PI::PROP_PCI_DEVICE, device);
            ReadU64(o, PI::PROP_PCI_FUNCTION, function);
            ReadText(o, PI::PROP_NAME, name);
        }
        if (o.GetType() == PI::OBJ_LOGICAL_DRIVE && a.GetType() == b.GetType())
            ReadU64(o, PI::PROP_LOGICAL_DRIVE_NUMBER, number);
        return std::make_tuple(segment, bus, device, function, name, number, o.GetID());
    };
    return key(a) < key(b);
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

std::vector<const PI::CObject*> CScb::SortedChildren(const PI::CObject& object, bool local) {
    std::vector<const PI::CObject*> children;
    for (std::uint64_t id : object.GetChildren()) {
        const PI::CObject* child = FindObjectID(id);
        if (child != nullptr && !(local && child->GetType() == PI::OBJ_HOSTS))
            children.push_back(child);
    }
    std::sort(children.begin(), children.end(),
              [](const PI::CObject* a, const PI::CObject* b) { return ListObjectLess(*a, *b); });
    return children;
}

unsigned CScb::ListUsage() {
    m_Output += "-l [all|struct|local|<mod/idx>]\n";
    m_Output += "--list [all|struct|local|<mod/idx>]\n";
    return 1;
}

unsigned CScb::List() {
    if (m_Objects.empty()) {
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
        ListSortObject(*m_SystemObject, 0, all, local);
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
    const PI::CObject* object = FindObjectID(ObjectIdOf(module, index));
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
                    if (FindObjectID(id) != nullptr)
                        out += (boost::format("%d/%d ") % ObjectModule(id) % ObjectIndex(id)).str();
                }
            }
            out += "\n";
        };
        relations("Parents", object.GetParents());
        relations("Children", object.GetChildren());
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
    if ((property.GetSupportedClients() & 0x1) == 0 && property.GetSupportedClients() != 0)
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

void CScb::ListOperation(const PI::COperation& operation, std::uint64_t indent) {
    Indent(m_Output, indent);
    m_Output +=
        (boost::format("%s (ID %d):\n") % CatalogueText(operation.GetID()) % operation.GetID())
            .str();
}

} // namespace HUBVERBS
