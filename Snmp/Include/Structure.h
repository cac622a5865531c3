// The records that the SNMP data provider (vxsnmpsrc) sends to the SNMP extension agent
// (vxmibagent) on their local binary session: one record per MIB group, one entry record per row
// and one table record per MIB table. This code is compiled into both deliverables.
//
// A record is a plain value. writeData puts its fields on a tagged socket in sending state and
// ReadData takes them off one in reading state; both walk the record's one wire table
// (Structure.cpp), so writer and reader can never disagree on the order. A record is nothing but
// its fields on the wire: no tag, length or version. A table is its entry count (an integer) and
// then its entries; a count of zero or less reads as an empty table.
//
// Numbers are signed 32-bit (the event's time stamp is unsigned 64-bit), texts any length. Setters
// of the code fields with a valid range store a value outside it as the field's fixed substitute;
// ReadData stores what arrived, unchecked. Socket failures raise the base library's exception,
// which leaves the record partly read.
//
//     SNMP::KOVA_STATUS status;              // provider
//     status.SetOverall(2);
//     status.writeData(server);              // C1 C1 C1 C2
//     SNMP::KOVA_STATUS received;            // agent
//     received.ReadData(client);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TLX::Sockets {
class CTlxSocket;
}

namespace TLX::Misc {
class CModuleInfo;
}

// A number field with its default, and one whose setter keeps it within low..high, storing the
// substitute otherwise; a text field, empty by default. Each gives the field its getter and setter.
#define SNMP_NUMBER(Name, Default)                                                                 \
public:                                                                                            \
    std::int32_t Get##Name() const {                                                               \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(std::int32_t value) {                                                           \
        m_##Name = value;                                                                          \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    std::int32_t m_##Name = Default;

#define SNMP_CODE(Name, Default, Low, High, Substitute)                                            \
public:                                                                                            \
    static constexpr std::int32_t Checked##Name(std::int32_t value) {                              \
        return value >= (Low) && value <= (High) ? value : (Substitute);                           \
    }                                                                                              \
    std::int32_t Get##Name() const {                                                               \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(std::int32_t value) {                                                           \
        m_##Name = Checked##Name(value);                                                           \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    std::int32_t m_##Name = Default;

#define SNMP_TEXT(Name)                                                                            \
public:                                                                                            \
    const std::string& Get##Name() const {                                                         \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(const std::string& value) {                                                     \
        m_##Name = value;                                                                          \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    std::string m_##Name;

namespace SNMP {

// The module whose trace flag 1 the record operations write under: each deliverable that compiles
// the records defines it as its own module.
TLX::Misc::CModuleInfo& RecordsModule();

// The wire tables of the records and the walk over them (Structure.cpp).
struct Wire;

#define SNMP_RECORD_OPERATIONS                                                                     \
public:                                                                                            \
    void writeData(TLX::Sockets::CTlxSocket& socket) const;                                        \
    void ReadData(TLX::Sockets::CTlxSocket& socket);                                               \
                                                                                                   \
private:                                                                                           \
    friend struct Wire;

// The status group: the worst state (1 to 3, 3 the worst) of each kind of object and overall.
// Copies check every field as the setters do.
class KOVA_STATUS {
public:
    KOVA_STATUS() = default;
    KOVA_STATUS(const KOVA_STATUS& other) { *this = other; }
    KOVA_STATUS& operator=(const KOVA_STATUS& other) {
        SetLogicalDrives(other.m_LogicalDrives);
        SetPhysicalDevices(other.m_PhysicalDevices);
        SetControllers(other.m_Controllers);
        SetOverall(other.m_Overall);
        return *this;
    }
    ~KOVA_STATUS() = default;

    SNMP_CODE(LogicalDrives, 1, 1, 3, 3)
    SNMP_CODE(PhysicalDevices, 1, 1, 3, 3)
    SNMP_CODE(Controllers, 1, 1, 3, 3)
    SNMP_CODE(Overall, 1, 1, 3, 3)
    SNMP_RECORD_OPERATIONS
};

class KOVA_CONTROLLERINFO {
    SNMP_NUMBER(NumberRaidControllers, 0)
    SNMP_RECORD_OPERATIONS
};

class KOVA_LOGICALDRIVEINFO {
    SNMP_NUMBER(NumberLogicalDrives, 0)
    SNMP_RECORD_OPERATIONS
};

class KOVA_PHYSICALDEVICEINFO {
    SNMP_NUMBER(NumberPhysicalDevices, 0)
    SNMP_RECORD_OPERATIONS
};

// One controller. PCI position numbers are -1 while unknown.
class KOVA_ADAPTERENTRY {
    SNMP_NUMBER(Nr, 0)
    SNMP_NUMBER(NumberChannels, 0)
    SNMP_NUMBER(MaxChannelInUse, 0)
    SNMP_NUMBER(NumberPhysDisks, 0)
    SNMP_NUMBER(NumberLogicalDrives, 0)
    SNMP_NUMBER(CacheSize, 0)
    SNMP_CODE(BBUStatus, 1, 1, 7, 1)
    SNMP_CODE(Status, 1, 1, 3, 3)
    SNMP_CODE(Interface, 1, 2, 7, 1)
    SNMP_TEXT(ModelName)
    SNMP_TEXT(ManufacturerName)
    SNMP_TEXT(BusLocation)
    SNMP_TEXT(BusLocationText)
    SNMP_TEXT(HardwareRevision)
    SNMP_TEXT(FirmwareRevision)
    SNMP_TEXT(BiosRevision)
    SNMP_NUMBER(BusLocationSegment, -1)
    SNMP_NUMBER(BusLocationBus, -1)
    SNMP_NUMBER(BusLocationDevice, -1)
    SNMP_NUMBER(BusLocationFunction, -1)
    SNMP_NUMBER(BusLocationSlot, -1)
    SNMP_TEXT(SerialNo)
    SNMP_TEXT(DriverName)
    SNMP_TEXT(DriverRevision)
    SNMP_CODE(BBUStatusEx, 2, 2, 7, 1)
    SNMP_TEXT(DisplayName)
    SNMP_TEXT(HostName)
    SNMP_TEXT(UEFIDriverRevision)
    SNMP_RECORD_OPERATIONS
};

// One logical drive; sizes in GB and in MB. The foreign flag never travels: the provider leaves
// foreign drives out of the table, and a read entry holds false.
class KOVA_LOGICALDRIVEENTRY {
    SNMP_NUMBER(CtrlNr, 0)
    SNMP_NUMBER(Nr, 0)
    SNMP_NUMBER(ArraySize, 0)
    SNMP_NUMBER(TotalSize, 0)
    SNMP_NUMBER(RaidLevel, 1)
    SNMP_NUMBER(StripeSize, 0)
    SNMP_CODE(WriteMode, 1, 1, 8, 1)
    SNMP_CODE(Status, 1, 1, 9, 1)

public:
    bool GetIsForeign() const { return m_IsForeign; }
    void SetIsForeign(bool value) { m_IsForeign = value; }

private:
    bool m_IsForeign = false;

    SNMP_TEXT(RaidLevelStr)
    SNMP_TEXT(Name)
    SNMP_NUMBER(ArraySizeMB, 0)
    SNMP_NUMBER(TotalSizeMB, 0)
    SNMP_TEXT(OSDeviceName)
    SNMP_NUMBER(ReadMode, 5)
    SNMP_NUMBER(CacheMode, 4)
    SNMP_NUMBER(DiskCacheMode, 5)
    SNMP_NUMBER(InitStatus, 1)
    SNMP_CODE(StatusEx, 1, 1, 15, 1)
    SNMP_TEXT(DisplayName)
    SNMP_RECORD_OPERATIONS
};

// One member of a logical drive, linked to its device by controller number and device index.
class KOVA_LOGICALDRIVECONTENTSENTRY {
    SNMP_NUMBER(CtrlNr, 0)
    SNMP_NUMBER(LogicalDriveNr, 0)
    SNMP_NUMBER(Nr, 0)
    SNMP_NUMBER(Channel, 0)
    SNMP_NUMBER(Target, 0)
    SNMP_NUMBER(LUN, 0)
    SNMP_NUMBER(Idx, 0)
    SNMP_NUMBER(SpanNr, 0)
    SNMP_RECORD_OPERATIONS
};

// One physical device; capacities in GB and in MB. Unknown SSD figures are -1.
class KOVA_PHYSICALDEVICEENTRY {
    SNMP_NUMBER(CtrlNr, 0)
    SNMP_NUMBER(Channel, -1)
    SNMP_NUMBER(Target, -1)
    SNMP_NUMBER(LUN, 0)
    SNMP_NUMBER(Idx, 0)
    SNMP_NUMBER(Capacity, 0)
    SNMP_NUMBER(MaxTransferRate, 0)
    SNMP_CODE(Type, 2, 1, 98, 99)
    SNMP_CODE(ConfiguredDisk, 1, 1, 2, 1)
    SNMP_CODE(Interface, 1, 1, 9, 1)
    SNMP_NUMBER(Errors, 0)
    SNMP_NUMBER(NrBadBlocks, 0)
    SNMP_CODE(SmartStatus, 1, 1, 4, 4)
    SNMP_CODE(Status, 1, 1, 12, 1)
    SNMP_CODE(ForeignConfig, 1, 1, 2, 1)
    SNMP_TEXT(ModelName)
    SNMP_TEXT(VendorName)
    SNMP_TEXT(FirmwareRevision)
    SNMP_TEXT(SerialNumber)
    SNMP_CODE(StatusEx, 1, 1, 20, 1)
    SNMP_NUMBER(CapacityMB, 0)
    SNMP_NUMBER(EnclosureNumber, -1)
    SNMP_NUMBER(Slot, -1)
    SNMP_TEXT(DisplayName)
    SNMP_NUMBER(PowerStatus, 1)
    SNMP_NUMBER(MediaType, 1)
    SNMP_NUMBER(SSDPowerOnHours, -1)
    SNMP_NUMBER(SSDRatedWriteEndurance, -1)
    SNMP_NUMBER(SSDRemainingReservedSpace, -1)
    SNMP_TEXT(SSDEstimatedLifetime)
    SNMP_TEXT(SSDTotalDataWritten)
    SNMP_RECORD_OPERATIONS
};

// One event of the core, which the agent sends as a trap numbered by m_Message.
class KOVA_EVENTINFO {
    SNMP_NUMBER(Message, 0)

public:
    std::uint64_t GetTimeStamp() const { return m_TimeStamp; }
    void SetTimeStamp(std::uint64_t value) { m_TimeStamp = value; }

private:
    std::uint64_t m_TimeStamp = 0;

    SNMP_TEXT(PlaceHolder1)
    SNMP_TEXT(PlaceHolder2)
    SNMP_TEXT(PlaceHolder3)
    SNMP_TEXT(PlaceHolder4)
    SNMP_TEXT(PlaceHolder5)
    SNMP_TEXT(PlaceHolder6)
    SNMP_TEXT(HostName)
    SNMP_RECORD_OPERATIONS
};

// Declared with the others; no job carries it.
class KOVA_AGENTINFO {
    SNMP_TEXT(Text1)
    SNMP_TEXT(Text2)
    SNMP_TEXT(Text3)
    SNMP_TEXT(Text4)
    SNMP_RECORD_OPERATIONS
};

// A table: its entries in table order. Copies copy the entries.
template <class ENTRY>
class KOVA_TABLE {
public:
    using Entry = ENTRY;

    std::vector<ENTRY>& GetEntries() { return m_Entries; }
    const std::vector<ENTRY>& GetEntries() const { return m_Entries; }
    void SetEntries(const std::vector<ENTRY>& entries) { m_Entries = entries; }

    void writeData(TLX::Sockets::CTlxSocket& socket) const;
    void ReadData(TLX::Sockets::CTlxSocket& socket);

private:
    std::vector<ENTRY> m_Entries;
};

using KOVA_ADAPTERTABLE = KOVA_TABLE<KOVA_ADAPTERENTRY>;
using KOVA_LOGICALDRIVETABLE = KOVA_TABLE<KOVA_LOGICALDRIVEENTRY>;
using KOVA_PHYSICALDEVICETABLE = KOVA_TABLE<KOVA_PHYSICALDEVICEENTRY>;
using KOVA_LOGICALDRIVECONTENTSTABLE = KOVA_TABLE<KOVA_LOGICALDRIVECONTENTSENTRY>;

extern template class KOVA_TABLE<KOVA_ADAPTERENTRY>;
extern template class KOVA_TABLE<KOVA_LOGICALDRIVEENTRY>;
extern template class KOVA_TABLE<KOVA_PHYSICALDEVICEENTRY>;
extern template class KOVA_TABLE<KOVA_LOGICALDRIVECONTENTSENTRY>;

} // namespace SNMP

#undef SNMP_RECORD_OPERATIONS
#undef SNMP_NUMBER
#undef SNMP_CODE
#undef SNMP_TEXT
