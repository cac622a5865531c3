// The configuration documents of a volume and of an array: XML documents saved with a tab as
// indent, which the change detection compares as text, so the same description always gives the
// same bytes. Elements in a fixed order, all numbers decimal, a group element only when its list
// is not empty:
//
//   <LogicalDriveConfiguration Size="" Units="" SpanCount="" SpanSize="">
//     <Containers><Container><Drive ObjectID="" StartAddress="" UsedSize=""/>...</Container>...
//     <GlobalHotSpares><Drive ObjectID=""/>...</GlobalHotSpares>
//     <DedicatedHotSpares><Drive ObjectID=""/>...</DedicatedHotSpares>
//     <AssociatedLogicalDrives><LogicalDrive ObjectID=""/>...</AssociatedLogicalDrives>
//   <ArrayConfiguration Size="" Units=""> with Containers as above and
//     <LogicalDrives><LogicalDrive ObjectID=""/>...</LogicalDrives>
//
// The writers need nothing of the plugin but the plug-in interface's descriptions, so another
// plugin's logical drives can be written by the same code.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <string>

namespace NAMESPACE_plgcpuraid {

// A logical drive description carries no span count or span size: they are given.
std::string LogicalDriveConfigurationToXML(const PI::CLogicalDrive& logicalDrive,
                                           std::uint64_t spanCount, std::uint64_t spanSize);
// An array description carries no size or units: those of a new description are written.
std::string ArrayConfigurationToXML(const PI::CArray& array);

} // namespace NAMESPACE_plgcpuraid
