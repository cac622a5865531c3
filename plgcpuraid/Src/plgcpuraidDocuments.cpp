// The configuration documents of a volume and of an array (plgcpuraidDocuments.h).
#include "plgcpuraidDocuments.h"

#include "PiTypes.h"
#include "TlxXml.h"

#include <vector>

namespace NAMESPACE_plgcpuraid {

namespace {

std::string SaveXml(const TLX::XML::xml_document& document) {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t");
    return text;
}

void AddNumber(TLX::XML::xml_node& node, const char* name, std::uint64_t value) {
    node.append_attribute(name).set_value(static_cast<unsigned long long>(value));
}

void AddDrives(TLX::XML::xml_node& parent, const std::vector<PI::CContainer>& containers) {
    if (containers.empty()) {
        return;
    }
    TLX::XML::xml_node group = parent.append_child("Containers");
    for (const PI::CContainer& container : containers) {
        TLX::XML::xml_node node = group.append_child("Container");
        for (const PI::CDrive& drive : container.GetDrives()) {
            TLX::XML::xml_node element = node.append_child("Drive");
            AddNumber(element, "ObjectID", drive.GetID());
            AddNumber(element, "StartAddress", drive.GetStartAddress());
            AddNumber(element, "UsedSize", drive.GetUsedSize());
        }
    }
}

void AddIds(TLX::XML::xml_node& parent, const char* group, const char* element,
            const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    TLX::XML::xml_node node = parent.append_child(group);
    for (std::uint64_t id : ids) {
        TLX::XML::xml_node child = node.append_child(element);
        AddNumber(child, "ObjectID", id);
    }
}

} // namespace

std::string LogicalDriveConfigurationToXML(const PI::CLogicalDrive& logicalDrive,
                                           std::uint64_t spanCount, std::uint64_t spanSize) {
    TLX::XML::xml_document document;
    TLX::XML::xml_node root = document.append_child("LogicalDriveConfiguration");
    AddNumber(root, "Size", logicalDrive.GetSize());
    root.append_attribute("Units").set_value(logicalDrive.GetUnits());
    AddNumber(root, "SpanCount", spanCount);
    AddNumber(root, "SpanSize", spanSize);
    AddDrives(root, logicalDrive.GetContainers());
    AddIds(root, "GlobalHotSpares", "Drive", logicalDrive.GetGHS());
    AddIds(root, "DedicatedHotSpares", "Drive", logicalDrive.GetDHS());
    AddIds(root, "AssociatedLogicalDrives", "LogicalDrive",
           logicalDrive.GetAssociatedLogicalDrives());
    return SaveXml(document);
}

std::string ArrayConfigurationToXML(const PI::CArray& array) {
    TLX::XML::xml_document document;
    TLX::XML::xml_node root = document.append_child("ArrayConfiguration");
    // An array description carries no size of its own: a new one's are written.
    AddNumber(root, "Size", 0);
    root.append_attribute("Units").set_value(static_cast<int>(PI::NO_UNITS));
    AddDrives(root, array.GetContainers());
    AddIds(root, "LogicalDrives", "LogicalDrive", array.GetLogicalDrives());
    return SaveXml(document);
}

} // namespace NAMESPACE_plgcpuraid
