#include "PiConfigurationXml.h"

#include "PiPluginHelper.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace PI {

namespace {

// An unsigned decimal attribute; a missing one is 0. false when the text is not a whole number.
bool ReadNumber(const TLX::XML::xml_node& node, const char* name, std::uint64_t& out) {
    const TLX::XML::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        out = 0;
        return true;
    }
    const char* text = attribute.value();
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, out);
    return error == std::errc() && last == end && last != text;
}

// The ids of a group's entries, in order; no group is an empty list.
bool ReadObjectIds(const TLX::XML::xml_node& parent, const char* group, const char* entry,
                   std::vector<std::uint64_t>& ids) {
    for (const TLX::XML::xml_node& node : parent.child(group).children(entry)) {
        std::uint64_t id = 0;
        if (!ReadNumber(node, "ObjectID", id)) {
            return false;
        }
        ids.push_back(id);
    }
    return true;
}

bool ReadContainers(const TLX::XML::xml_node& parent, std::vector<CContainer>& containers) {
    for (const TLX::XML::xml_node& containerNode :
         parent.child("Containers").children("Container")) {
        CContainer container;
        for (const TLX::XML::xml_node& driveNode : containerNode.children("Drive")) {
            std::uint64_t id = 0;
            std::uint64_t start = 0;
            std::uint64_t used = 0;
            if (!ReadNumber(driveNode, "ObjectID", id) ||
                !ReadNumber(driveNode, "StartAddress", start) ||
                !ReadNumber(driveNode, "UsedSize", used)) {
                return false;
            }
            CDrive drive(id);
            drive.SetStartAddress(start);
            drive.SetUsedSize(used);
            container.AddDrive(drive);
        }
        containers.push_back(container);
    }
    return true;
}

// The span size a layout of its own gives: the members of its first container.
std::uint64_t SpanSizeOf(const std::vector<CContainer>& containers) {
    return containers.empty() ? 0 : containers.front().GetDrives().size();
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

CLogicalDrive::CLogicalDrive(const TLX::XML::xml_document& document) {
    ReadXML(document);
}

_ERROR_CODE CLogicalDrive::ReadXML(const TLX::XML::xml_document& document) {
    const TLX::XML::xml_node root = document.child("LogicalDriveConfiguration");
    if (!root) {
        return ERR_INVALID_PARAMETER;
    }
    CLogicalDrive read;
    std::uint64_t units = 0;
    std::uint64_t spans = 0;
    if (!ReadNumber(root, "Size", read.m_Size) || !ReadNumber(root, "Units", units) ||
        units > 0x7FFFFFFF || !ReadNumber(root, "SpanCount", spans) ||
        !ReadNumber(root, "SpanSize", spans)) {
        return ERR_INVALID_PARAMETER;
    }
    read.m_Units = root.attribute("Units") ? static_cast<std::int32_t>(units) : NO_UNITS;
    if (!ReadContainers(root, read.m_Containers) ||
        !ReadObjectIds(root, "GlobalHotSpares", "Drive", read.m_GHS) ||
        !ReadObjectIds(root, "DedicatedHotSpares", "Drive", read.m_DHS) ||
        !ReadObjectIds(root, "AssociatedLogicalDrives", "LogicalDrive", read.m_Associated)) {
        return ERR_INVALID_PARAMETER;
    }
    *this = read;
    return ERR_SUCCESS;
}

void CLogicalDrive::WriteXML(TLX::XML::xml_document& document) const {
    LogicalDriveConfigurationToXML(*this, m_Containers.size(), SpanSizeOf(m_Containers), document);
}

CArray::CArray(const TLX::XML::xml_document& document) {
    ReadXML(document);
}

_ERROR_CODE CArray::ReadXML(const TLX::XML::xml_document& document) {
    const TLX::XML::xml_node root = document.child("ArrayConfiguration");
    if (!root) {
        return ERR_INVALID_PARAMETER;
    }
    CArray read;
    std::uint64_t ignored = 0;
    if (!ReadNumber(root, "Size", ignored) || !ReadNumber(root, "Units", ignored) ||
        !ReadContainers(root, read.m_Containers) ||
        !ReadObjectIds(root, "LogicalDrives", "LogicalDrive", read.m_LogicalDrives)) {
        return ERR_INVALID_PARAMETER;
    }
    *this = read;
    return ERR_SUCCESS;
}

void CArray::WriteXML(TLX::XML::xml_document& document) const {
    ArrayConfigurationToXML(*this, document);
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
