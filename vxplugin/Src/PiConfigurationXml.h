// The configuration documents that the RAID plugins store with their logical drives, and the one
// way they are compared: as the text the XML library saves. Every reader of a layout takes it back
// with CLogicalDrive::ReadXML or CArray::ReadXML (defined here beside the writers), so a document a
// plugin writes is the document the core, the command line and the clients read.
//
// A logical drive's document:
//   <LogicalDriveConfiguration Size="" Units="" SpanCount="" SpanSize="">
//     <Containers><Container><Drive ObjectID="" StartAddress="" UsedSize=""/>...</Container>
//     </Containers>
//     <GlobalHotSpares><Drive ObjectID=""/>...</GlobalHotSpares>
//     <DedicatedHotSpares><Drive ObjectID=""/>...</DedicatedHotSpares>
//     <AssociatedLogicalDrives><LogicalDrive ObjectID=""/>...</AssociatedLogicalDrives>
//   </LogicalDriveConfiguration>
// An array's document has the same groups under its own top element:
//   <ArrayConfiguration Size="" Units="">
//     <Containers>...</Containers>
//     <LogicalDrives><LogicalDrive ObjectID=""/>...</LogicalDrives>
//   </ArrayConfiguration>
// Numbers are decimal; the attributes of the top element are always written, a group only when
// its list is not empty, its entries in list order. A reader takes a missing attribute or group as
// 0 or empty, and refuses a number that does not read; SpanCount and SpanSize follow from the
// containers and are not read back.
#pragma once

#include "PiObjects.h"

#include "TlxXml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PI {

// Replaces the document's content with the logical drive's configuration. The span count and span
// size are the plugin's (a logical drive description does not carry them).
void LogicalDriveConfigurationToXML(const CLogicalDrive& logicalDrive, std::uint64_t spanCount,
                                    std::uint64_t spanSize, TLX::XML::xml_document& document);

// Replaces the document's content with the array's configuration. An array description carries
// no size or units: those of a new description (0, no units) are written.
void ArrayConfigurationToXML(const CArray& array, TLX::XML::xml_document& document);

// The groups of those documents: nothing when
// the list is empty, else the group with one entry per container or object id, in list order.
void AppendContainers(TLX::XML::xml_node& parent, const std::vector<CContainer>& containers);
void AppendObjectIds(TLX::XML::xml_node& parent, const char* group, const char* entry,
                     const std::vector<std::uint64_t>& ids);

// The document's text as the XML library saves it, a tab as indent.
std::string XmlDocumentText(const TLX::XML::xml_document& document);
// Whether two documents save to the same text.
bool SameXmlDocument(const TLX::XML::xml_document& first, const TLX::XML::xml_document& second);

// A kind's operations from its table of description rows, in table order.
template <std::size_t N>
std::vector<COperation> OperationList(const _OPERATION_DESCRIPTION (&rows)[N]);
std::vector<COperation> OperationList(const _OPERATION_DESCRIPTION* rows, std::size_t count);

template <std::size_t N>
std::vector<COperation> OperationList(const _OPERATION_DESCRIPTION (&rows)[N]) {
    return OperationList(rows, N);
}

} // namespace PI
