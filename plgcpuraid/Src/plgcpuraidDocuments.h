// The configuration document of an array: an XML document saved with a tab as indent, which the
// change detection compares as text, so the same description always gives the same bytes. Its
// groups are those of a logical drive's document (PiConfigurationXml.h), all numbers decimal, a
// group element only when its list is not empty:
//
//   <ArrayConfiguration Size="" Units="">
//     <Containers><Container><Drive ObjectID="" StartAddress="" UsedSize=""/>...</Container>...
//     <LogicalDrives><LogicalDrive ObjectID=""/>...</LogicalDrives>
//
// A volume's document is the logical drive configuration every RAID plugin writes
// (PI::LogicalDriveConfigurationToXML).
#pragma once

#include "PiObjects.h"

#include <string>

namespace NAMESPACE_plgcpuraid {

// An array description carries no size or units: those of a new description are written.
std::string ArrayConfigurationToXML(const PI::CArray& array);

} // namespace NAMESPACE_plgcpuraid
