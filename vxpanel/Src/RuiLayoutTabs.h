// The tabs whose elements come from the object's data, not from a static layout: the array layout
// of a logical drive (its arrays with their members and the share of each that is used, its
// partitions as a bar chart and a table, its hot spares and associated logical drives), the disk
// layout of a physical drive (a bar chart of which logical drive uses which part of the drive),
// and the scheduler layout (the status property's table text).
//
// While such a tab is the current one, every refresh empties it, builds its records anew and lets
// one group create the editors (object names, used capacities, bar charts, tables). Properties
// the records need that the object does not have (the placeholder of a missing member, the used
// capacity's name, the partition table) are the tab's own, kept until the next refresh.
#pragma once

#include "RuiTabs.h"

#include "PiObjects.h"

#include <deque>

namespace RUI {

class CCtx_TabLayoutBase : public CCtx_TabControl {
public:
    CCtx_TabLayoutBase(const TAB_PARAM& param, std::uint32_t groupTitle, std::int32_t groupWidth);
    ~CCtx_TabLayoutBase() override;

    // Always false; raises ERR_LAYOUT when the group does not take every record.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;

protected:
    // Appends the records of the object (the cursor stands on the group's record); false builds
    // no group.
    virtual bool BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& object) = 0;
    // Appends a record of element in the next row: its editor is looked up by the element's id,
    // and recordedId (0: the element's id) is the property id it carries afterwards.
    TAB_ELEMENT& AppendElement(TAB_CURSOR& cursor, const ELEMENT_DESC& element,
                               std::uint64_t objectId, const PI::CProperty* property,
                               std::uint32_t recordedId = 0);
    // A property of the tab's own, valid until the next refresh.
    const PI::CProperty& Own(PI::CProperty property);

    GROUP_DESC m_Group;
    std::int32_t m_GroupWidth;
    std::deque<PI::CProperty> m_Owned;
};

// The array layout of a logical drive (tab kind 3).
class CCtx_TabArrayLayout : public CCtx_TabLayoutBase {
public:
    explicit CCtx_TabArrayLayout(const TAB_PARAM& param);

protected:
    bool BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& object) override;
};

// The disk layout of a physical drive (tab kind 4).
class CCtx_TabDiskLayout : public CCtx_TabLayoutBase {
public:
    explicit CCtx_TabDiskLayout(const TAB_PARAM& param);

protected:
    bool BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& object) override;
};

// The scheduler layout (tab kind 5): the status property's table text.
class CCtx_TabSchedulerLayout : public CCtx_TabLayoutBase {
public:
    explicit CCtx_TabSchedulerLayout(const TAB_PARAM& param);

protected:
    bool BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& object) override;
};

// The segments a physical drive gives the logical drives of its adapter, for the disk layout's
// chart: a member's part of each logical drive it belongs to, else one segment of the whole drive
// for the logical drives it is a hot spare of ("Hot spare: " and their names). driveSizeMB stands
// for a member whose size is 0.
struct DISK_LOGICAL_DRIVE {
    std::string name;
    std::string level;
    PI::CLogicalDrive layout;
};
std::vector<PI::CPartition> DiskSegments(std::uint64_t driveId, std::uint64_t driveSizeMB,
                                         const std::vector<DISK_LOGICAL_DRIVE>& logicalDrives);

} // namespace RUI
