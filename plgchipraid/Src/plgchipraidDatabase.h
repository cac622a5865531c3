// The plugin's write-through to the object database, through the plugin database operators: the
// plugin row, adapter rows (keyed by host and global adapter number), disk rows (keyed by host,
// global adapter number and serial number), logical-drive rows (keyed by host, global adapter
// number and logical drive id) and the rows associating each logical drive with its member disks.
#pragma once

#include "plgchipraidModule.h"

#include "plgchipraid.h"

#include "DBOperators"

#include <vector>

namespace NAMESPACE_plgchipraid {

class CMarvellDBOperator : public PluginDBOperator<CMarvellPlugin, MarvellTraceFlags>,
                           public AdapterDBOperator<CMarvellAdapter, MarvellTraceFlags>,
                           public PDDBOperator<CMarvellPhysicalDrive, MarvellTraceFlags>,
                           public LDDBOperator<CMarvellLogicalDrive, MarvellTraceFlags> {
public:
    // Each logical drive is associated with its members (CMarvellLogicalDrive::MembersIn) and
    // with no other disk: the rows of a drive are replaced by exactly those pairs at every call,
    // so they neither grow from scan to scan nor keep a disk the drive no longer holds.
    int
    InsertPDToLDAssociationsToDatabase(const std::vector<CMarvellLogicalDrive>& logicalDrives,
                                       const std::vector<CMarvellPhysicalDrive>& physicalDrives) {
        for (const CMarvellLogicalDrive& drive : logicalDrives) {
            replacePDToLDAssociations(drive, drive.MembersIn(physicalDrives, logicalDrives));
        }
        return PI::ERR_SUCCESS;
    }
};

} // namespace NAMESPACE_plgchipraid
