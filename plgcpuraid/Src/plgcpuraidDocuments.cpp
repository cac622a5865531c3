// The configuration document of an array (plgcpuraidDocuments.h).
#include "plgcpuraidDocuments.h"

#include "PiConfigurationXml.h"
#include "PiTypes.h"
#include "TlxXml.h"

namespace NAMESPACE_plgcpuraid {

std::string ArrayConfigurationToXML(const PI::CArray& array) {
    TLX::XML::xml_document document;
    TLX::XML::xml_node root = document.append_child("ArrayConfiguration");
    // An array description carries no size of its own: a new one's are written.
    root.append_attribute("Size").set_value(0ULL);
    root.append_attribute("Units").set_value(static_cast<int>(PI::NO_UNITS));
    PI::AppendContainers(root, array.GetContainers());
    PI::AppendObjectIds(root, "LogicalDrives", "LogicalDrive", array.GetLogicalDrives());
    return PI::XmlDocumentText(document);
}

} // namespace NAMESPACE_plgcpuraid
