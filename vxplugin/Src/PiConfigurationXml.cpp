#include "PiConfigurationXml.h"

#include "PiPluginHelper.h"

namespace PI {

namespace {

void AddIds(TLX::XML::xml_node& root, const char* group, const char* entry,
            const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    TLX::XML::xml_node list = root.append_child(group);
    for (const std::uint64_t id : ids) {
        list.append_child(entry)
            .append_attribute("ObjectID")
            .set_value(static_cast<unsigned long long>(id));
    }
}

} // namespace

void LogicalDriveConfigurationToXML(const CLogicalDrive& logicalDrive, std::uint64_t spanCount,
                                    std::uint64_t spanSize, TLX::XML::xml_document& document) {
    document.reset();
    TLX::XML::xml_node root = document.append_child("LogicalDriveConfiguration");
    root.append_attribute("Size").set_value(
        static_cast<unsigned long long>(logicalDrive.GetSize()));
    root.append_attribute("Units").set_value(static_cast<int>(logicalDrive.GetUnits()));
    root.append_attribute("SpanCount").set_value(static_cast<unsigned long long>(spanCount));
    root.append_attribute("SpanSize").set_value(static_cast<unsigned long long>(spanSize));
    if (!logicalDrive.GetContainers().empty()) {
        TLX::XML::xml_node containers = root.append_child("Containers");
        for (const CContainer& container : logicalDrive.GetContainers()) {
            TLX::XML::xml_node node = containers.append_child("Container");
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
    AddIds(root, "GlobalHotSpares", "Drive", logicalDrive.GetGHS());
    AddIds(root, "DedicatedHotSpares", "Drive", logicalDrive.GetDHS());
    AddIds(root, "AssociatedLogicalDrives", "LogicalDrive",
           logicalDrive.GetAssociatedLogicalDrives());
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
