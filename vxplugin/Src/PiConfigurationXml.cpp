#include "PiConfigurationXml.h"

#include "PiPluginHelper.h"

namespace PI {

void LogicalDriveConfigurationToXML(const CLogicalDrive& logicalDrive, std::uint64_t spanCount,
                                    std::uint64_t spanSize, TLX::XML::xml_document& document) {
    document.reset();
    TLX::XML::xml_node root = document.append_child("LogicalDriveConfiguration");
    root.append_attribute("Size").set_value(
        static_cast<unsigned long long>(logicalDrive.GetSize()));
    root.append_attribute("Units").set_value(static_cast<int>(logicalDrive.GetUnits()));
    root.append_attribute("SpanCount").set_value(static_cast<unsigned long long>(spanCount));
    root.append_attribute("SpanSize").set_value(static_cast<unsigned long long>(spanSize));
    AppendContainers(root, logicalDrive.GetContainers());
    AppendObjectIds(root, "GlobalHotSpares", "Drive", logicalDrive.GetGHS());
    AppendObjectIds(root, "DedicatedHotSpares", "Drive", logicalDrive.GetDHS());
    AppendObjectIds(root, "AssociatedLogicalDrives", "LogicalDrive",
                    logicalDrive.GetAssociatedLogicalDrives());
}

void ArrayConfigurationToXML(const CArray& array, TLX::XML::xml_document& document) {
    document.reset();
    TLX::XML::xml_node root = document.append_child("ArrayConfiguration");
    root.append_attribute("Size").set_value(0ULL);
    root.append_attribute("Units").set_value(static_cast<int>(NO_UNITS));
    AppendContainers(root, array.GetContainers());
    AppendObjectIds(root, "LogicalDrives", "LogicalDrive", array.GetLogicalDrives());
}

void AppendContainers(TLX::XML::xml_node& parent, const std::vector<CContainer>& containers) {
    if (containers.empty()) {
        return;
    }
    TLX::XML::xml_node group = parent.append_child("Containers");
    for (const CContainer& container : containers) {
        TLX::XML::xml_node node = group.append_child("Container");
        for (const CDrive& drive : container.GetDrives()) {
            TLX::XML::xml_node entry = node.append_child("Drive");
            entry.append_attribute("ObjectID")
                .set_value(static_cast<unsigned long long>(drive.GetID()));
            entry.append_attribute("StartAddress")
                .set_value(static_cast<unsigned long long>(drive.GetStartAddress()));
            entry.append_attribute("UsedSize")
                .set_value(static_cast<unsigned long long>(drive.GetUsedSize()));
        }
    }
}

void AppendObjectIds(TLX::XML::xml_node& parent, const char* group, const char* entry,
                     const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    TLX::XML::xml_node list = parent.append_child(group);
    for (const std::uint64_t id : ids) {
        list.append_child(entry)
            .append_attribute("ObjectID")
            .set_value(static_cast<unsigned long long>(id));
    }
}

std::string XmlDocumentText(const TLX::XML::xml_document& document) {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t");
    return text;
}

bool SameXmlDocument(const TLX::XML::xml_document& first, const TLX::XML::xml_document& second) {
    return XmlDocumentText(first) == XmlDocumentText(second);
}

std::vector<COperation> OperationList(const _OPERATION_DESCRIPTION* rows, std::size_t count) {
    std::vector<COperation> operations;
    operations.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        operations.push_back(CPluginHelper::GenerateCOperation(rows[i]));
    }
    return operations;
}

} // namespace PI
