// The object list: one element per object below the system object, adapters first in the order of
// their PCI location, then the other children of the system object; below each object its
// children, logical drives first, so that the physical drives listed after them can name the
// logical drives that use them. Channels and ports are gathered in one group element per adapter.
//
// The short form ("List") writes the numbers, names and states; the full form ("ListAll", service
// data) adds the layouts of arrays, logical and physical drives and every property flagged for
// the agents. A property that is missing or cannot be read only drops what it feeds.
#include "Hublink.h"

#include "AgentNames.h"

#include "PiPluginHelper.h"

#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace VXBRIDGE {

namespace {

using TLX::XML::xml_node;

constexpr std::uint64_t ALL_BITS = ~std::uint64_t{0};
constexpr std::int32_t FIRST_AGENT_PROPERTY = 30000;
constexpr std::int32_t LAST_AGENT_PROPERTY = 30556;
constexpr std::int32_t PROPERTY_INDEX_BASE = 29999;
constexpr std::int32_t OBJECT_INDEX_BASE = 18999;

// A number property, whether the plugin keeps it signed or unsigned (a signed value keeps its
// bits).
bool ReadNumber(const PI::CObject& object, std::int32_t id, std::uint64_t& value) {
    const PI::CProperty* property = nullptr;
    if (!CHublink::FindProperty(object, id, property))
        return false;
    if (property->GetValue(value) == PI::ERR_SUCCESS)
        return true;
    std::int64_t signedValue = 0;
    if (property->GetValue(signedValue) != PI::ERR_SUCCESS)
        return false;
    value = static_cast<std::uint64_t>(signedValue);
    return true;
}

bool ReadText(const PI::CObject& object, std::int32_t id, std::string& text) {
    const PI::CProperty* property = nullptr;
    return CHublink::FindProperty(object, id, property) &&
           property->GetValue(text) == PI::ERR_SUCCESS;
}

bool ReadChoice(const PI::CObject& object, std::int32_t id, int& value) {
    const PI::CProperty* property = nullptr;
    std::vector<int> choices;
    return CHublink::FindProperty(object, id, property) &&
           property->GetValue(value, choices) == PI::ERR_SUCCESS;
}

bool ReadDocument(const PI::CObject& object, std::int32_t id, TLX::XML::xml_document& document) {
    const PI::CProperty* property = nullptr;
    return CHublink::FindProperty(object, id, property) &&
           property->GetValue(document) == PI::ERR_SUCCESS;
}

// The cleaned name of an object; false when it has none that can be read.
bool ReadName(const PI::CObject& object, std::string& name) {
    if (!ReadText(object, PI::PROP_NAME, name))
        return false;
    CHublink::StripNonAscii(name);
    return true;
}

void Attribute(xml_node element, const char* name, std::uint64_t value) {
    element.append_attribute(name) = static_cast<unsigned long long>(value);
}

void SignedAttribute(xml_node element, const char* name, std::int64_t value) {
    element.append_attribute(name) = static_cast<long long>(value);
}

xml_node Child(xml_node parent, std::string_view name) {
    return parent.append_child(std::string(name).c_str());
}

void WriteName(xml_node element, const PI::CObject& object) {
    std::string name;
    if (ReadName(object, name))
        element.append_attribute("Name") = name.c_str();
}

bool IsPort(std::int32_t type) {
    return type == PI::OBJ_SATA_PORT || type == PI::OBJ_SAS_PORT;
}

bool IsPortAdapter(std::int32_t type) {
    switch (type) {
    case PI::OBJ_PATA_ADAPTER:
    case PI::OBJ_SATA_ADAPTER:
    case PI::OBJ_SAS_ADAPTER:
    case PI::OBJ_SOFT_ADAPTER:
    case PI::OBJ_PCIE_ADAPTER:
    case PI::OBJ_USB_ADAPTER:
        return true;
    default:
        return false;
    }
}

struct StateRow {
    std::int32_t Value;
    std::int32_t State;
    std::int32_t Component;
};

// A physical drive's state as the agents count it ("DeviceStatus", "ComponentStatus").
constexpr StateRow DRIVE_STATES[] = {
    {PI::VAL_OPERATIONAL, 0, 1},
    {PI::VAL_MIGRATING, 0, 1},
    {PI::VAL_OPERATIONAL_SMART, 0, 2},
    {PI::VAL_MIGRATING_SMART, 0, 2},
    {PI::VAL_AVAILABLE, 1, 1},
    {PI::VAL_COPY_BACK, 1, 1},
    {PI::VAL_SYSTEM, 1, 1},
    {PI::VAL_AVAILABLE_SMART, 1, 2},
    {PI::VAL_COPY_BACK_SMART, 1, 2},
    {PI::VAL_SYSTEM_SMART, 1, 2},
    {PI::VAL_GLOBAL_HOTSPARE, 2, 1},
    {PI::VAL_DEDICATED_HOTSPARE, 2, 1},
    {PI::VAL_GLOBAL_HOTSPARE_SMART, 2, 2},
    {PI::VAL_DEDICATED_HOTSPARE_SMART, 2, 2},
    {PI::VAL_REBUILDING, 3, 2},
    {PI::VAL_REBUILDING_SMART, 3, 2},
    {PI::VAL_OFFLINE_SMART, 5, 3},
    {PI::VAL_OFFLINE, 5, 3},
    {PI::VAL_FAILED, 6, 3},
    {PI::VAL_FAILED_SMART, 6, 3},
    {PI::VAL_UNCONFIGURED_FAILED, 6, 3},
    {PI::VAL_SHIELD, 6, 3},
    {PI::VAL_SHIELD_SMART, 6, 3},
    {PI::VAL_FAILED_MISSING, 7, 3},
};
constexpr StateRow OTHER_DRIVE_STATE{0, 10, 1};

// A battery's state ("BBUStatus", "ComponentStatus"); failed and warning read 6 and 1 while a
// learn cycle is requested.
constexpr StateRow BATTERY_STATES[] = {
    {PI::VAL_DISCHARGING, 4, 1},     {PI::VAL_TEMPERATURE_PROBLEM, 5, 3},
    {PI::VAL_VOLTAGE_PROBLEM, 2, 2}, {PI::VAL_CHARGING, 3, 1},
    {PI::VAL_FAILED, 5, 3},          {PI::VAL_WARNING, 0, 1},
};
constexpr StateRow OTHER_BATTERY_STATE{0, 0, 1};
constexpr StateRow LEARN_CYCLE_STATE{0, 6, 1};

template <std::size_t N>
StateRow StateOf(const StateRow (&rows)[N], int value, const StateRow& other) {
    for (const StateRow& row : rows) {
        if (row.Value == value)
            return row;
    }
    return other;
}

void WriteDriveState(xml_node element, const PI::CObject& drive) {
    int status = 0;
    if (!ReadChoice(drive, PI::PROP_STATUS, status))
        return;
    const StateRow state = StateOf(DRIVE_STATES, status, OTHER_DRIVE_STATE);
    element.append_attribute("DeviceStatus") = state.State;
    element.append_attribute("ComponentStatus") = state.Component;
}

void WriteBatteryState(xml_node element, const PI::CObject& battery) {
    int status = 0;
    if (!ReadChoice(battery, PI::PROP_STATUS, status))
        return;
    std::vector<int> additional, choices;
    const PI::CProperty* property = nullptr;
    if (CHublink::FindProperty(battery, PI::PROP_ADDITIONAL_STATUS, property) &&
        property->GetValue(additional, choices) != PI::ERR_SUCCESS) {
        additional.clear();
    }
    StateRow state = StateOf(BATTERY_STATES, status, OTHER_BATTERY_STATE);
    const bool learnCycle = std::find(additional.begin(), additional.end(),
                                      PI::VAL_LEARN_CYCLE_REQUESTED) != additional.end();
    if (learnCycle && (status == PI::VAL_FAILED || status == PI::VAL_WARNING))
        state = LEARN_CYCLE_STATE;
    element.append_attribute("BBUStatus") = state.State;
    element.append_attribute("ComponentStatus") = state.Component;
}

std::string Join(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += AgentValueName(values[i]);
    }
    return text;
}

// A float as printf's "%g" writes it; the bytes written converted to bytes by their unit.
std::string FloatText(const PI::CProperty& property, float value) {
    if (property.GetID() == PI::PROP_BYTES_WRITTEN) {
        double bytes = value;
        int steps = 0;
        switch (property.GetUnits()) {
        case PI::UNITS_KILOBYTE:
            steps = 1;
            break;
        case PI::UNITS_MEGABYTE:
            steps = 2;
            break;
        case PI::UNITS_GIGABYTE:
            steps = 3;
            break;
        case PI::UNITS_TERRABYTE:
            steps = 4;
            break;
        default:
            break;
        }
        for (int i = 0; i < steps; ++i)
            bytes *= 1024.0;
        return std::to_string(static_cast<std::uint64_t>(bytes));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

} // namespace

unsigned CHublink::List(xml_node root, bool all) {
    // Every listing starts from the same group counts, so the second listing equals the first.
    m_ChannelCount = m_ChannelsLeft = m_PortCount = m_PortsLeft = 0;
    if (Objects().empty() || m_pSystemObject == nullptr)
        return 1;
    m_LDMembers.clear();
    ListTree(root, *m_pSystemObject, all);
    return 1;
}

void CHublink::ListTree(xml_node parent, const PI::CObject& system, bool all) {
    Groups groups;
    std::uint64_t adapterNumber = 0;
    xml_node systemElement = ListObject(parent, groups, system, all, false, adapterNumber);
    std::vector<AdapterSortKey> adapters;
    std::vector<std::uint64_t> others;
    for (std::uint64_t id : system.GetChildren()) {
        const PI::CObject* child = nullptr;
        if (!FindObject(id, child) || child->GetType() == PI::OBJ_HOSTS)
            continue;
        if (!PI::CPluginHelper::IsAdapterType(child->GetType())) {
            others.push_back(id);
            continue;
        }
        AdapterSortKey key;
        key.ID = id;
        ReadNumber(*child, PI::PROP_PCI_SEGMENT, key.Segment);
        ReadNumber(*child, PI::PROP_PCI_BUS, key.Bus);
        ReadNumber(*child, PI::PROP_PCI_DEVICE, key.Device);
        ReadNumber(*child, PI::PROP_PCI_FUNCTION, key.Function);
        adapters.push_back(key);
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const AdapterSortKey& a, const AdapterSortKey& b) {
                         return std::tie(a.Segment, a.Bus, a.Function, a.Device) <
                                std::tie(b.Segment, b.Bus, b.Function, b.Device);
                     });
    for (const AdapterSortKey& key : adapters) {
        const PI::CObject* adapter = nullptr;
        if (!FindObject(key.ID, adapter))
            continue;
        xml_node element = ListObject(systemElement, groups, *adapter, all, true, adapterNumber);
        ListRaidCapabilities(element, *adapter);
    }
    for (std::uint64_t id : others) {
        const PI::CObject* child = nullptr;
        if (FindObject(id, child))
            ListObject(systemElement, groups, *child, all, true, adapterNumber);
    }
}

xml_node CHublink::ListObject(xml_node parent, Groups& groups, const PI::CObject& object, bool all,
                              bool recurse, std::uint64_t& adapterNumber) {
    xml_node element = AppendElement(parent, groups, object);
    WriteAttributes(element, object, adapterNumber);
    if (all) {
        Attribute(element, "NrOfProperties", object.GetProperties().size());
        WriteLayouts(element, object, adapterNumber);
        WriteProperties(element, object, adapterNumber);
    }
    if (!recurse || object.GetChildren().empty())
        return element;
    std::vector<const PI::CObject*> children;
    for (std::uint64_t id : object.GetChildren()) {
        const PI::CObject* child = nullptr;
        if (FindObject(id, child))
            children.push_back(child);
    }
    std::stable_partition(children.begin(), children.end(), [](const PI::CObject* child) {
        return child->GetType() == PI::OBJ_LOGICAL_DRIVE;
    });
    if (object.GetType() == PI::OBJ_ENCLOSURE &&
        std::none_of(children.begin(), children.end(), [](const PI::CObject* child) {
            return child->GetType() == PI::OBJ_PROCESSOR;
        })) {
        element.append_child("Processor");
    }
    for (const PI::CObject* child : children)
        ListObject(element, groups, *child, all, true, adapterNumber);
    return element;
}

xml_node CHublink::AppendElement(xml_node parent, Groups& groups, const PI::CObject& object) {
    const std::int32_t type = object.GetType();
    if (PI::CPluginHelper::IsAdapterType(type))
        return parent.append_child("Adapter");
    if (type == PI::OBJ_SCSI_CHANNEL) {
        if (m_ChannelsLeft == m_ChannelCount) {
            groups.Channels = parent.append_child("Channels");
            Attribute(groups.Channels, "Number", static_cast<std::uint32_t>(m_ChannelCount));
        }
        --m_ChannelsLeft;
        return groups.Channels.append_child("Channel");
    }
    if (IsPort(type)) {
        if (m_PortsLeft == m_PortCount) {
            groups.Ports = parent.append_child("Ports");
            Attribute(groups.Ports, "Number", static_cast<std::uint32_t>(m_PortCount));
        }
        --m_PortsLeft;
        return groups.Ports.append_child("Port");
    }
    return Child(parent, ObjectElementName(type));
}

void CHublink::WriteAttributes(xml_node element, const PI::CObject& object,
                               std::uint64_t& adapterNumber) {
    const std::int32_t type = object.GetType();
    std::uint64_t number = 0;
    switch (type) {
    case PI::OBJ_PLUGIN:
        return;
    case PI::OBJ_SCSI_ADAPTER:
        TLX_TRACE(TRC_SERVICE_DATA, "CHublink, HUBLINK PI::OBJ_SCSI_ADAPTER");
        WriteAdapterNumber(element, object, adapterNumber);
        element.append_attribute("Type") = std::string(ObjectElementName(type)).c_str();
        WriteName(element, object);
        if (ReadNumber(object, PI::PROP_CHANNEL_COUNT, number)) {
            Attribute(element, "NumberOfChannels", number);
            m_ChannelCount = m_ChannelsLeft = static_cast<std::int32_t>(number & 0xFFFFFFFFu);
        }
        return;
    case PI::OBJ_SCSI_CHANNEL:
        if (ReadNumber(object, PI::PROP_CHANNEL_NUMBER, number))
            Attribute(element, "Nr", number);
        element.append_attribute("Type") = "SCSI";
        WriteName(element, object);
        return;
    case PI::OBJ_SATA_PORT:
        if (ReadNumber(object, PI::PROP_PORT_NUMBER, number))
            Attribute(element, "Nr", number == ALL_BITS ? 0 : number);
        element.append_attribute("Type") = "SATA";
        WriteName(element, object);
        return;
    case PI::OBJ_SAS_PORT:
        if (ReadNumber(object, PI::PROP_PORT_NUMBER, number))
            SignedAttribute(element, "Nr", static_cast<std::int64_t>(number));
        element.append_attribute("Type") = "SAS";
        WriteName(element, object);
        return;
    case PI::OBJ_ARRAY:
        if (ReadNumber(object, PI::PROP_ARRAY_NUMBER, number))
            SignedAttribute(element, "Nr", static_cast<std::int64_t>(number));
        WriteName(element, object);
        return;
    case PI::OBJ_LOGICAL_DRIVE:
        if (ReadNumber(object, PI::PROP_LOGICAL_DRIVE_NUMBER, number))
            Attribute(element, "LogDriveNumber", number);
        WriteName(element, object);
        return;
    case PI::OBJ_PHYSICAL_DRIVE:
        if (ReadNumber(object, PI::PROP_DEVICE_NUMBER, number))
            Attribute(element, "DeviceNumber", number);
        WriteName(element, object);
        WriteDriveState(element, object);
        return;
    case PI::OBJ_BATTERY:
        WriteBatteryState(element, object);
        return;
    default:
        break;
    }
    if (!IsPortAdapter(type)) {
        WriteName(element, object);
        return;
    }
    TLX_TRACE(TRC_SERVICE_DATA, "HUBLINK PI::OBJ_SOFT_ADAPTER");
    TLX_TRACE(TRC_SESSION, "OBJ_INDEX %d, MPXobj->GetType() %d", type - OBJECT_INDEX_BASE, type);
    WriteAdapterNumber(element, object, adapterNumber);
    element.append_attribute("Type") = std::string(ObjectElementName(type)).c_str();
    WriteName(element, object);
    if (ReadNumber(object, PI::PROP_PORT_COUNT, number)) {
        Attribute(element, "NumberOfPorts", number);
        m_PortCount = m_PortsLeft = static_cast<std::int32_t>(number & 0xFFFFFFFFu);
    }
    if ((type == PI::OBJ_SATA_ADAPTER || type == PI::OBJ_SAS_ADAPTER) &&
        !object.GetChildren().empty()) {
        std::uint32_t ports = 0;
        for (std::uint64_t id : object.GetChildren()) {
            const PI::CObject* child = nullptr;
            if (FindObject(id, child) && IsPort(child->GetType()))
                ++ports;
        }
        m_PortCount = m_PortsLeft = static_cast<std::int32_t>(ports);
        Attribute(element, "RealPortCount", ports);
    }
}

void CHublink::WriteAdapterNumber(xml_node element, const PI::CObject& adapter,
                                  std::uint64_t& adapterNumber) {
    std::uint64_t number = 0;
    if (!ReadNumber(adapter, PI::PROP_ADAPTER_NUMBER, number))
        return;
    const char* kind =
        adapter.GetType() == PI::OBJ_SCSI_ADAPTER ? "PI::OBJ_SCSI_ADAPTER" : "PI::OBJ_SOFT_ADAPTER";
    std::string uniqueId;
    if (ReadText(adapter, PI::PROP_UNIQUE_ID, uniqueId)) {
        std::int32_t global = 0;
        switch (m_Access.GlobalAdapterNumber(uniqueId, global)) {
        case RowLookup::FOUND:
            TLX_TRACE(TRC_SESSION, "%s replacing %d with %d", kind, number, global);
            number = static_cast<std::uint64_t>(static_cast<std::int64_t>(global));
            break;
        case RowLookup::DATABASE_ERROR:
            TLX_TRACE(TRC_SESSION, "%s database exception!", kind);
            break;
        case RowLookup::NONE:
            break;
        }
    }
    Attribute(element, "Nr", number);
    adapterNumber = number;
}

void CHublink::WriteLayouts(xml_node element, const PI::CObject& object,
                            std::uint64_t adapterNumber) {
    const std::int32_t type = object.GetType();
    if (type == PI::OBJ_ARRAY) {
        TLX::XML::xml_document document;
        if (!ReadDocument(object, PI::PROP_CONFIGURATION, document))
            return;
        const PI::CArray layout(document);
        xml_node written = element.append_child("Layout");
        Attribute(written, "NrOfContainers", layout.GetContainers().size());
        Attribute(written, "NrOfProperties",
                  layout.GetContainers().size() + layout.GetLogicalDrives().size());
        WriteContainers(written, object, layout.GetContainers(), adapterNumber);
        for (std::uint64_t id : layout.GetLogicalDrives()) {
            const PI::CObject* drive = nullptr;
            std::uint64_t number = 0;
            if (id != 0 && FindObject(id, drive) &&
                ReadNumber(*drive, PI::PROP_LOGICAL_DRIVE_NUMBER, number)) {
                Attribute(written.append_child("LogDrive"), "Nr", number);
            }
        }
        return;
    }
    if (type == PI::OBJ_LOGICAL_DRIVE) {
        TLX::XML::xml_document document;
        if (!ReadDocument(object, PI::PROP_CONFIGURATION, document))
            return;
        const PI::CLogicalDrive layout(document);
        xml_node written = element.append_child("Layout");
        Attribute(written, "NrOfContainers", layout.GetContainers().size());
        Attribute(written, "NrOfProperties", layout.GetContainers().size());
        WriteContainers(written, object, layout.GetContainers(), adapterNumber);
        ListDrives("GlobalHotspares", element, layout.GetGHS());
        ListDrives("DedicatedHotspares", element, layout.GetDHS());
        return;
    }
    if (type != PI::OBJ_PHYSICAL_DRIVE)
        return;
    const PI::CProperty* device = nullptr;
    if (!FindProperty(object, PI::PROP_DEVICE_NUMBER, device)) {
        // An element name cannot hold a blank: the two words of this mark are written as one.
        element.append_child("NoName");
        return;
    }
    std::uint64_t number = 0;
    if (!ReadNumber(object, PI::PROP_DEVICE_NUMBER, number))
        return;
    xml_node written = element.append_child("Layout");
    written.append_attribute("NrOfProperties") = "1";
    bool used = false;
    for (const LDMembership& member : m_LDMembers) {
        if (member.DeviceNumber != number || member.AdapterNr != adapterNumber)
            continue;
        used = true;
        xml_node drive = written.append_child("LogicalDrive");
        Attribute(drive, "LogDriveNumber", member.LDNumber);
        Attribute(drive, "Container", member.Container);
        Attribute(drive, "NrOfProperties", 1);
        AppendText(drive, "Name", member.LDName);
    }
    if (!used)
        element.remove_child(written);
}

xml_node CHublink::WriteDrive(xml_node parent, const PI::CObject& drive, bool& named) {
    std::uint64_t slot = 0, enclosure = 0;
    ReadNumber(drive, PI::PROP_SLOT, slot);
    ReadNumber(drive, PI::PROP_ENCL_NUMBER, enclosure);
    const PI::CProperty* name = nullptr;
    named = false;
    if (!FindProperty(drive, PI::PROP_NAME, name)) {
        xml_node element = parent.append_child("PhysicalDrive");
        const std::string text = "(" + std::to_string(enclosure) + ":" + std::to_string(slot) + ")";
        element.text().set(text.c_str());
        return element;
    }
    std::string cleaned;
    if (name->GetValue(cleaned) != PI::ERR_SUCCESS)
        return xml_node();
    named = true;
    return parent.append_child("PhysicalDrive");
}

void CHublink::WriteContainers(xml_node layout, const PI::CObject& owner,
                               const std::vector<PI::CContainer>& containers,
                               std::uint64_t adapterNumber) {
    std::string ownerName;
    std::uint64_t ownerNumber = 0;
    const bool member = ReadText(owner, PI::PROP_NAME, ownerName) &&
                        ReadNumber(owner, PI::PROP_LOGICAL_DRIVE_NUMBER, ownerNumber);
    for (std::size_t j = 0; j < containers.size(); ++j) {
        const std::vector<PI::CDrive>& drives = containers[j].GetDrives();
        xml_node container = layout.append_child("Container");
        Attribute(container, "Nr", j);
        Attribute(container, "NrOfPhysicalDrives", drives.size());
        Attribute(container, "NrOfProperties", drives.size());
        for (const PI::CDrive& entry : drives) {
            const PI::CObject* drive = nullptr;
            if (entry.GetID() == 0 || !FindObject(entry.GetID(), drive))
                continue;
            bool named = false;
            xml_node element = WriteDrive(container, *drive, named);
            std::uint64_t device = 0;
            if (ReadNumber(*drive, PI::PROP_DEVICE_NUMBER, device)) {
                Attribute(element, "DeviceNumber", device);
                Attribute(element, "NrOfProperties", 1);
                if (member)
                    m_LDMembers.push_back({device, ownerName, ownerNumber, j, adapterNumber});
            }
            std::string name;
            if (named && ReadName(*drive, name) && !name.empty())
                AppendText(element, "Name", name);
        }
    }
}

void CHublink::ListDrives(const char* name, xml_node parent,
                          const std::vector<std::uint64_t>& ids) {
    xml_node list = parent.append_child(name);
    Attribute(list, "NrOfDrives", ids.size());
    for (std::uint64_t id : ids) {
        const PI::CObject* drive = nullptr;
        if (!FindObject(id, drive))
            continue;
        bool named = false;
        xml_node element = WriteDrive(list, *drive, named);
        std::uint64_t device = 0;
        if (ReadNumber(*drive, PI::PROP_DEVICE_NUMBER, device)) {
            Attribute(element, "DeviceNumber", device);
            Attribute(element, "NrOfProperties", 1);
        }
        std::string cleaned;
        if (named && ReadName(*drive, cleaned) && !cleaned.empty())
            AppendText(element, "Name", cleaned);
    }
}

void CHublink::WriteProperties(xml_node element, const PI::CObject& object,
                               std::uint64_t adapterNumber) {
    for (const PI::CProperty& property : object.GetProperties()) {
        const std::int32_t id = property.GetID();
        if (id < FIRST_AGENT_PROPERTY || id > LAST_AGENT_PROPERTY ||
            (property.GetSupportedClients() & CLIENT_AGENT) == 0 || IsSecret(property)) {
            continue;
        }
        const std::string name = ElementName(AgentPropertyName(id));
        switch (property.GetType()) {
        case PI::TYPE_STRING: {
            std::string text;
            if (property.GetValue(text) != PI::ERR_SUCCESS)
                break;
            StripNonAscii(text);
            AppendText(element, name.c_str(), text);
            break;
        }
        case PI::TYPE_CHOICE: {
            int value = 0;
            std::vector<int> choices;
            if (property.GetValue(value, choices) == PI::ERR_SUCCESS) {
                AppendText(element, name.c_str(), std::string(AgentValueName(value)));
            }
            break;
        }
        case PI::TYPE_BOOLEAN: {
            bool value = false;
            if (property.GetValue(value) == PI::ERR_SUCCESS)
                AppendText(element, name.c_str(), value ? "true" : "false");
            break;
        }
        case PI::TYPE_LONG: {
            std::uint64_t value = 0;
            if (property.GetValue(value) != PI::ERR_SUCCESS)
                break;
            if (id == PI::PROP_ADAPTER_NUMBER)
                value = adapterNumber;
            element.append_child(name.c_str()).text().set(static_cast<unsigned long long>(value));
            break;
        }
        case PI::TYPE_RANGE: {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS)
                break;
            xml_node written = element.append_child(name.c_str());
            written.text().set(value);
            written.append_attribute("minValue") = minimum;
            written.append_attribute("maxValue") = maximum;
            written.append_attribute("stepping") = static_cast<unsigned>(step);
            break;
        }
        case PI::TYPE_MULTIPLE_CHOICE: {
            std::vector<int> values, choices;
            if (property.GetValue(values, choices) == PI::ERR_SUCCESS)
                AppendText(element, name.c_str(), Join(values));
            break;
        }
        case PI::TYPE_FLOAT: {
            float value = 0;
            if (property.GetValue(value) == PI::ERR_SUCCESS)
                AppendText(element, name.c_str(), FloatText(property, value));
            break;
        }
        case PI::TYPE_MULTI_LONG: {
            std::vector<std::uint64_t> values;
            if (property.GetValue(values) != PI::ERR_SUCCESS)
                break;
            for (std::size_t i = 0; i < values.size(); ++i) {
                xml_node written = element.append_child(name.c_str());
                written.text().set(static_cast<unsigned>(values[i] & 0xFFFFFFFFu));
                Attribute(written, "multiLong", i);
            }
            break;
        }
        default: {
            xml_node written = element.append_child(name.c_str());
            written.append_attribute("propType") = property.GetType();
            written.append_attribute("pID") = id;
            written.append_attribute("propIndex") = id - PROPERTY_INDEX_BASE;
            break;
        }
        }
    }
}

} // namespace VXBRIDGE
