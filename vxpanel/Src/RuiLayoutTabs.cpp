// The array, disk and scheduler layout tabs.
#include "RuiLayoutTabs.h"

#include "RuiLayoutMath.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "PiPluginHelper.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>

namespace RUI {

namespace {

using TLX::Threading::CThrowState;

constexpr std::uint32_t OBJECT_NAME = 29900, INTEGER_CONST = 29901, BEAM_CHART = 29902,
                        TABLE = 29903;
constexpr std::uint32_t TEXT_OVERVIEW = 35668, TEXT_PARTITIONS = 35675, TEXT_DEDICATED = 35670,
                        TEXT_GLOBAL = 35669, TEXT_ASSOCIATED = 35671;
constexpr std::int32_t TEXT_USED_CAPACITY = 30291, HELP_USED_CAPACITY = 23234,
                       HELP_MISSING_MEMBER = 23298, HELP_USAGE = 23330, TEXT_HOT_SPARE = 35676;

// The records' elements: column and width as the flags word holds them.
const ELEMENT_DESC kSeparator{SEPARATOR_START, 0x600, 0};
const ELEMENT_DESC kMember{OBJECT_NAME, 0x600, 0};
const ELEMENT_DESC kMissingMember{OBJECT_NAME, 0x500, 0};
const ELEMENT_DESC kUsedCapacity{INTEGER_CONST, 0x501, 0};
const ELEMENT_DESC kListEnd{SEPARATOR_END, 0x000, 0};
const ELEMENT_DESC kPartitionChart{BEAM_CHART, 0x600, TEXT_PARTITIONS};
const ELEMENT_DESC kTableSeparator{SEPARATOR_START, 0x501, 0};
const ELEMENT_DESC kPartitionTable{TABLE, 0x501, TEXT_PARTITIONS};
const ELEMENT_DESC kDedicatedHeader{SEPARATOR_START, 0x600, TEXT_DEDICATED};
const ELEMENT_DESC kGlobalHeader{SEPARATOR_START, 0x600, TEXT_GLOBAL};
const ELEMENT_DESC kAssociatedHeader{SEPARATOR_START, 0x600, TEXT_ASSOCIATED};
const ELEMENT_DESC kDriveCapacity{static_cast<std::uint32_t>(PI::PROP_CONFIGURABLE_SIZE), 0x600, 0};
const ELEMENT_DESC kStatusTable{TABLE, 0x000, 0};

bool Valid(const PI::CObject* object) {
    return object && object->GetID() != 0;
}

std::uint64_t SizeOf(const PI::CProperty& property) {
    std::uint64_t size = 0;
    property.GetValue(size);
    return size;
}

// The layout in a logical drive's configuration; false without one.
bool ReadLayout(const PI::CObject& logicalDrive, PI::CLogicalDrive& layout) {
    const PI::CProperty* configuration = GetPropertyN(logicalDrive, PI::PROP_CONFIGURATION, 0);
    if (!configuration)
        return false;
    TLX::XML::xml_document document;
    configuration->GetValue(document);
    layout = PI::CLogicalDrive(document);
    return true;
}

// A bar chart's data: 0, the total and its unit, then start, length and label of each segment.
SJT::LArray ChartData(std::uint64_t totalMB,
                      const std::vector<std::pair<PI::CPartition, std::string>>& segments) {
    SJT::TLArray<SJT::PObject> data;
    data.Create(static_cast<int>(3 + 3 * segments.size()));
    data << SJT::PLong(0) << SJT::PLong(static_cast<std::int64_t>(totalMB));
    SJT::PString unit;
    unit.Create("MB");
    data << unit;
    for (const auto& [segment, label] : segments) {
        data << SJT::PLong(static_cast<std::int64_t>(segment.GetOffset()))
             << SJT::PLong(static_cast<std::int64_t>(segment.GetLength()));
        SJT::PString text;
        text.Create(label);
        data << text;
    }
    return data;
}

PI::CProperty Placeholder(std::int32_t id, std::int32_t helpId) {
    PI::CProperty property(id, false);
    property.SetNlsID(id);
    property.SetHelpPathID(helpId);
    return property;
}

} // namespace

// The common frame

CCtx_TabLayoutBase::CCtx_TabLayoutBase(const TAB_PARAM& param, std::uint32_t groupTitle,
                                       std::int32_t groupWidth)
    : CCtx_TabControl(param), m_Group{groupTitle, 0, nullptr}, m_GroupWidth(groupWidth) {}

CCtx_TabLayoutBase::~CCtx_TabLayoutBase() {
    DeleteAllChildren();
}

const PI::CProperty& CCtx_TabLayoutBase::Own(PI::CProperty property) {
    m_Owned.push_back(std::move(property));
    return m_Owned.back();
}

TAB_ELEMENT& CCtx_TabLayoutBase::AppendElement(TAB_CURSOR& cursor, const ELEMENT_DESC& element,
                                               std::uint64_t objectId,
                                               const PI::CProperty* property,
                                               std::uint32_t recordedId) {
    TAB_ELEMENT record;
    record.element = &element;
    record.group = &m_Group;
    record.row = m_Elements.empty() ? -1 : m_Elements.back().row + 1;
    record.column = element.Column();
    record.width = element.Width();
    record.propertyId = element.element;
    record.objectId = objectId;
    // Any property type: the element's id chooses the editor.
    FindEditorEntry(record, cursor.cachedNew ? cursor.cachedNew->GetType() : 0, m_TabKind);
    record.newProperty = property;
    if (recordedId != 0)
        record.propertyId = recordedId;
    // The cursor stands on a record of this list: it moves with the storage.
    const std::size_t at = static_cast<std::size_t>(cursor.element - m_Elements.data());
    if (m_Elements.size() == m_Elements.capacity())
        m_Elements.reserve(m_Elements.capacity() + 64);
    m_Elements.push_back(std::move(record));
    cursor.element = m_Elements.data() + at;
    return m_Elements.back();
}

bool CCtx_TabLayoutBase::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    CThrowState ts;
    if (!Valid(next))
        return false;
    if (GetContentContainer().IsValid()) {
        GetContentContainer().removeAll();
        DeleteAllChildren();
    } else {
        CreateContentPane();
    }
    if (m_pHost->m_pCurrentTab != this)
        return false;
    TAB_CURSOR cursor;
    cursor.mpx = &mpx;
    cursor.tabObjectId = m_ObjID;
    cursor.tabCurrent = current;
    cursor.tabNew = next;
    m_Elements.clear();
    m_Owned.clear();
    m_Elements.reserve(64);
    TAB_ELEMENT own;
    own.group = &m_Group;
    own.row = -1;
    own.width = m_GroupWidth;
    own.objectId = m_ObjID;
    m_Elements.push_back(std::move(own));
    cursor.SwitchTo(m_ObjID);
    cursor.element = m_Elements.data();
    if (!BuildRecords(mpx, cursor, *next))
        return false;
    m_Group.elementCount = m_Elements.size();
    const COMPONENT_PARAM param{&Host(), this, m_Elements.data(), m_ObjID};
    auto* group = new CCtx_TabGroup(param);
    m_Elements.front().component = group;
    AppendChild(group);
    cursor.SwitchTo(m_Elements.front().objectId);
    cursor.element = m_Elements.data();
    cursor.end = m_Elements.data() + m_Elements.size();
    group->TopologyRefreshed(mpx, cursor);
    if (cursor.element != cursor.end)
        TLX_RAISE(ts, ERR_LAYOUT, "");
    for (TAB_ELEMENT& record : m_Elements) {
        record.property = record.newProperty;
        record.newProperty = nullptr;
    }
    return false;
}

// The array layout

CCtx_TabArrayLayout::CCtx_TabArrayLayout(const TAB_PARAM& param)
    : CCtx_TabLayoutBase(param, TEXT_OVERVIEW, 6) {}

bool CCtx_TabArrayLayout::BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& drive) {
    PI::CLogicalDrive layout;
    if (!ReadLayout(drive, layout)) {
        TLX_TRACE(TRACE_DETAILS, "Property PROP_CONFIGURATION for 0x%X not found",
                  m_ObjID & 0xFFFFFF);
        return false;
    }
    const PI::CProperty& name = GetProperty(drive, PI::PROP_NAME);
    for (const PI::CContainer& container : layout.GetContainers()) {
        AppendElement(cursor, kSeparator, 0, nullptr);
        for (const PI::CDrive& member : container.GetDrives()) {
            if (member.GetID() == 0) {
                PI::CProperty missing = Placeholder(PI::PROP_NAME, HELP_MISSING_MEMBER);
                missing.SetValue("--");
                AppendElement(cursor, kMissingMember, 0, &Own(std::move(missing)));
                continue;
            }
            AppendElement(cursor, kMember, member.GetID(), &name, PI::PROP_NAME);
            // The share of the member that the array uses, against the member's own size.
            const PI::CObject* disk = mpx.LookUp(member.GetID(), true);
            const PI::CProperty* size =
                disk ? GetPropertyN(*disk, PI::PROP_CONFIGURABLE_SIZE, 0) : nullptr;
            const std::uint64_t kilobytes =
                size ? SizeInKilobytes(SizeOf(*size), size->GetUnits()) : 0;
            if (kilobytes == 0)
                continue;
            PI::CProperty shown = *size;
            shown.SetNlsID(TEXT_USED_CAPACITY);
            shown.SetHelpPathID(HELP_USED_CAPACITY);
            TAB_ELEMENT& used = AppendElement(cursor, kUsedCapacity, member.GetID(),
                                              &Own(std::move(shown)), PI::PROP_CONFIGURABLE_SIZE);
            const USED_CAPACITY share = UsedCapacity(member.GetUsedSize(), kilobytes);
            used.constValue = share.percent;
            used.belowOne = share.belowOne ? 1 : 0;
            used.unavailable = share.unavailable ? 1 : 0;
            used.unitTextId = PI::UNITS_PERCENT;
        }
        AppendElement(cursor, kListEnd, 0, nullptr);
    }

    const PI::CProperty* device = GetPropertyN(drive, PI::PROP_OS_DEVICE, 0);
    const PI::CProperty* partitionsProperty = GetPropertyN(drive, PI::PROP_PARTITIONS, 0);
    std::vector<PI::CPartition> partitions;
    if (device && partitionsProperty) {
        std::string deviceName;
        device->GetValue(deviceName);
        mpx.GetPartitionInformation(deviceName, partitions);
    }
    if (!partitions.empty()) {
        const PI::CProperty* logicalSize = GetPropertyN(drive, PI::PROP_LOGICAL_SIZE, 0);
        const std::uint64_t total =
            logicalSize ? SizeInMegabytes(SizeOf(*logicalSize), logicalSize->GetUnits()) : 0;
        std::vector<std::pair<PI::CPartition, std::string>> segments;
        for (const PI::CPartition& partition : partitions) {
            PI::CPartition inMB = partition;
            inMB.SetOffset(SizeInMegabytes(partition.GetOffset(), partition.GetUnits()));
            inMB.SetLength(SizeInMegabytes(partition.GetLength(), partition.GetUnits()));
            segments.emplace_back(inMB,
                                  PartitionLabel(partition.GetLabel(), partition.GetMountPoint()));
        }
        AppendElement(cursor, kSeparator, 0, nullptr);
        AppendElement(cursor, kPartitionChart, m_ObjID, partitionsProperty, PI::PROP_NAME)
            .chartData = ChartData(total, segments);
        AppendElement(cursor, kListEnd, 0, nullptr);
        // The table shows the partitions as the core gave them, in a property of the tab's own.
        TLX::XML::xml_document table;
        BuildPartitionTable(partitions, table);
        PI::CProperty tableProperty = *partitionsProperty;
        tableProperty.SetValue(table);
        const PI::CProperty& shownTable = Own(std::move(tableProperty));
        AppendElement(cursor, kTableSeparator, 0, nullptr);
        AppendElement(cursor, kPartitionTable, m_ObjID, &shownTable);
        AppendElement(cursor, kListEnd, 0, nullptr);
    }

    const std::pair<const ELEMENT_DESC*, const std::vector<std::uint64_t>*> lists[] = {
        {&kDedicatedHeader, &layout.GetDHS()},
        {&kGlobalHeader, &layout.GetGHS()},
        {&kAssociatedHeader, &layout.GetAssociatedLogicalDrives()}};
    for (const auto& [header, ids] : lists) {
        if (ids->empty())
            continue;
        AppendElement(cursor, *header, 0, nullptr);
        for (std::uint64_t id : *ids)
            AppendElement(cursor, kMember, id, &name, PI::PROP_NAME);
        AppendElement(cursor, kListEnd, 0, nullptr);
    }
    return true;
}

// The disk layout

std::vector<PI::CPartition> DiskSegments(std::uint64_t driveId, std::uint64_t driveSizeMB,
                                         const std::vector<DISK_LOGICAL_DRIVE>& logicalDrives) {
    std::vector<PI::CPartition> segments;
    for (const DISK_LOGICAL_DRIVE& logicalDrive : logicalDrives) {
        const PI::CLogicalDrive& layout = logicalDrive.layout;
        const auto spares = std::count(layout.GetDHS().begin(), layout.GetDHS().end(), driveId) +
                            std::count(layout.GetGHS().begin(), layout.GetGHS().end(), driveId);
        bool found = false;
        for (const PI::CContainer& container : layout.GetContainers()) {
            for (const PI::CDrive& member : container.GetDrives()) {
                if (member.GetID() != driveId && spares == 0)
                    continue;
                if (spares == 0) {
                    PI::CPartition segment;
                    segment.SetUnits(PI::UNITS_MEGABYTE);
                    segment.SetLabel(logicalDrive.name);
                    segment.SetMountPoint(logicalDrive.level);
                    segment.SetOffset(
                        member.GetSize() == 0
                            ? member.GetStartAddress()
                            : SizeInMegabytes(member.GetStartAddress(), layout.GetUnits()));
                    segment.SetLength(member.GetSize() == 0
                                          ? driveSizeMB
                                          : SizeInMegabytes(member.GetSize(), layout.GetUnits()));
                    segments.push_back(segment);
                } else if (segments.empty()) {
                    PI::CPartition spare;
                    spare.SetUnits(PI::UNITS_MEGABYTE);
                    spare.SetLength(driveSizeMB);
                    spare.SetLabel(CatalogueText(TEXT_HOT_SPARE));
                    spare.SetMountPoint(logicalDrive.name);
                    segments.push_back(spare);
                } else if (segments.front().GetMountPoint().find(logicalDrive.name) ==
                           std::string::npos) {
                    segments.front().SetMountPoint(segments.front().GetMountPoint() + ", " +
                                                   logicalDrive.name);
                }
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
    return segments;
}

CCtx_TabDiskLayout::CCtx_TabDiskLayout(const TAB_PARAM& param)
    : CCtx_TabLayoutBase(param, TEXT_OVERVIEW, 6) {}

bool CCtx_TabDiskLayout::BuildRecords(CMpx& mpx, TAB_CURSOR& cursor, PI::CObject& drive) {
    const PI::CProperty* size = GetPropertyN(drive, PI::PROP_CONFIGURABLE_SIZE, 0);
    if (!size)
        return false;
    const std::uint64_t driveSize = SizeInMegabytes(SizeOf(*size), size->GetUnits());
    AppendElement(cursor, kDriveCapacity, m_ObjID, size);

    // The adapter: up the first parents until an adapter; the multiplexer ends the search.
    const PI::CObject* adapter = nullptr;
    for (const PI::CObject* object = &drive;
         object && !object->GetParents().empty() && object->GetType() != TYPE_MULTIPLEXER;) {
        object = mpx.LookUp(object->GetParents().front(), true);
        if (object && PI::CPluginHelper::IsAdapterType(object->GetType())) {
            adapter = object;
            break;
        }
    }
    if (!adapter) {
        TLX_TRACE(TRACE_ERRORS, "Could not find adapter for physical disk");
        return true;
    }
    TLX_TRACE(TRACE_DETAILS, "Adapter 0x0%x found", adapter->GetID() & 0xFFFFFF);
    std::vector<DISK_LOGICAL_DRIVE> logicalDrives;
    for (std::uint64_t child : adapter->GetChildren()) {
        const PI::CObject* logicalDrive = mpx.LookUp(child, true);
        if (!logicalDrive || logicalDrive->GetType() != TYPE_LOGICAL_DRIVE)
            continue;
        DISK_LOGICAL_DRIVE entry;
        if (!ReadLayout(*logicalDrive, entry.layout))
            continue;
        GetObjectDisplayName(*logicalDrive, entry.name);
        if (const PI::CProperty* level = GetPropertyN(*logicalDrive, PI::PROP_RAID_LEVEL, 0)) {
            int value = 0;
            std::vector<int> choices;
            level->GetValue(value, choices);
            entry.level = CatalogueText(value);
        }
        logicalDrives.push_back(std::move(entry));
    }
    const std::vector<PI::CPartition> segments =
        DiskSegments(drive.GetID(), driveSize, logicalDrives);
    if (segments.empty())
        return true;
    std::vector<std::pair<PI::CPartition, std::string>> labelled;
    for (const PI::CPartition& segment : segments)
        labelled.emplace_back(segment, segment.GetLabel() + " " + segment.GetMountPoint());
    const PI::CProperty& usage = Own(Placeholder(PI::PROP_USAGE, HELP_USAGE));
    AppendElement(cursor, kPartitionChart, m_ObjID, &usage, PI::PROP_NAME).chartData =
        ChartData(driveSize, labelled);
    return true;
}

// The scheduler layout

CCtx_TabSchedulerLayout::CCtx_TabSchedulerLayout(const TAB_PARAM& param)
    : CCtx_TabLayoutBase(param, 0, 1) {}

bool CCtx_TabSchedulerLayout::BuildRecords(CMpx&, TAB_CURSOR& cursor, PI::CObject& object) {
    const PI::CProperty* status = GetPropertyN(object, PI::PROP_STATUS, 0);
    if (!status)
        return false;
    AppendElement(cursor, kStatusTable, m_ObjID, status);
    return true;
}

} // namespace RUI
