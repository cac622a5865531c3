// The wire tables of the SNMP records: for each record the list of its fields in the order they
// travel. writeData and ReadData of every record walk the same list, item by item: a number as a
// 32-bit integer item, the event's time stamp as a 64-bit unsigned one, a text as a string item.
// Compiled into each deliverable that uses the records; its trace lines go under flag 1 of that
// deliverable's module.
#include "Structure.h"

#include "TlxModule.h"
#include "TlxSocketProtocol.h"
#include "TlxTrace.h"

#include <tuple>

// The records trace as the deliverable that runs them.
#undef TLX_MODULE
#define TLX_MODULE (::SNMP::RecordsModule())

namespace SNMP {

namespace {

constexpr unsigned TRC_RECORDS = 0x1;

} // namespace

struct Wire {
    static constexpr auto Of(const KOVA_STATUS*) {
        using R = KOVA_STATUS;
        return std::make_tuple(&R::m_LogicalDrives, &R::m_PhysicalDevices, &R::m_Controllers,
                               &R::m_Overall);
    }
    static constexpr auto Of(const KOVA_CONTROLLERINFO*) {
        return std::make_tuple(&KOVA_CONTROLLERINFO::m_NumberRaidControllers);
    }
    static constexpr auto Of(const KOVA_LOGICALDRIVEINFO*) {
        return std::make_tuple(&KOVA_LOGICALDRIVEINFO::m_NumberLogicalDrives);
    }
    static constexpr auto Of(const KOVA_PHYSICALDEVICEINFO*) {
        return std::make_tuple(&KOVA_PHYSICALDEVICEINFO::m_NumberPhysicalDevices);
    }
    // The segment travels ahead of bus, device, function and slot, though its MIB column is last.
    static constexpr auto Of(const KOVA_ADAPTERENTRY*) {
        using R = KOVA_ADAPTERENTRY;
        return std::make_tuple(
            &R::m_Nr, &R::m_ModelName, &R::m_ManufacturerName, &R::m_BusLocation,
            &R::m_BusLocationText, &R::m_HardwareRevision, &R::m_FirmwareRevision,
            &R::m_BiosRevision, &R::m_NumberChannels, &R::m_MaxChannelInUse, &R::m_NumberPhysDisks,
            &R::m_NumberLogicalDrives, &R::m_CacheSize, &R::m_BBUStatus, &R::m_Status,
            &R::m_Interface, &R::m_BusLocationSegment, &R::m_BusLocationBus,
            &R::m_BusLocationDevice, &R::m_BusLocationFunction, &R::m_BusLocationSlot,
            &R::m_SerialNo, &R::m_DriverName, &R::m_DriverRevision, &R::m_BBUStatusEx,
            &R::m_DisplayName, &R::m_HostName, &R::m_UEFIDriverRevision);
    }
    static constexpr auto Of(const KOVA_LOGICALDRIVEENTRY*) {
        using R = KOVA_LOGICALDRIVEENTRY;
        return std::make_tuple(&R::m_CtrlNr, &R::m_Nr, &R::m_ArraySize, &R::m_TotalSize,
                               &R::m_RaidLevel, &R::m_RaidLevelStr, &R::m_StripeSize,
                               &R::m_WriteMode, &R::m_Status, &R::m_Name, &R::m_ArraySizeMB,
                               &R::m_TotalSizeMB, &R::m_OSDeviceName, &R::m_ReadMode,
                               &R::m_CacheMode, &R::m_DiskCacheMode, &R::m_InitStatus,
                               &R::m_StatusEx, &R::m_DisplayName);
    }
    static constexpr auto Of(const KOVA_LOGICALDRIVECONTENTSENTRY*) {
        using R = KOVA_LOGICALDRIVECONTENTSENTRY;
        return std::make_tuple(&R::m_CtrlNr, &R::m_LogicalDriveNr, &R::m_Nr, &R::m_Channel,
                               &R::m_Target, &R::m_LUN, &R::m_Idx, &R::m_SpanNr);
    }
    // The firmware revision travels straight after the vendor, the foreign-configuration code
    // straight after the configured-disk code; the rest in MIB column order.
    static constexpr auto Of(const KOVA_PHYSICALDEVICEENTRY*) {
        using R = KOVA_PHYSICALDEVICEENTRY;
        return std::make_tuple(
            &R::m_CtrlNr, &R::m_Channel, &R::m_Target, &R::m_LUN, &R::m_ModelName, &R::m_VendorName,
            &R::m_FirmwareRevision, &R::m_Capacity, &R::m_MaxTransferRate, &R::m_Type,
            &R::m_ConfiguredDisk, &R::m_ForeignConfig, &R::m_Interface, &R::m_Errors,
            &R::m_NrBadBlocks, &R::m_SmartStatus, &R::m_Status, &R::m_SerialNumber, &R::m_Idx,
            &R::m_StatusEx, &R::m_CapacityMB, &R::m_EnclosureNumber, &R::m_Slot, &R::m_DisplayName,
            &R::m_PowerStatus, &R::m_MediaType, &R::m_SSDPowerOnHours, &R::m_SSDRatedWriteEndurance,
            &R::m_SSDRemainingReservedSpace, &R::m_SSDEstimatedLifetime, &R::m_SSDTotalDataWritten);
    }
    static constexpr auto Of(const KOVA_EVENTINFO*) {
        using R = KOVA_EVENTINFO;
        return std::make_tuple(&R::m_Message, &R::m_PlaceHolder1, &R::m_PlaceHolder2,
                               &R::m_PlaceHolder3, &R::m_PlaceHolder4, &R::m_PlaceHolder5,
                               &R::m_PlaceHolder6, &R::m_HostName, &R::m_TimeStamp);
    }
    static constexpr auto Of(const KOVA_AGENTINFO*) {
        using R = KOVA_AGENTINFO;
        return std::make_tuple(&R::m_Text1, &R::m_Text2, &R::m_Text3, &R::m_Text4);
    }

    static void Put(TLX::Sockets::CTlxSocket& socket, std::int32_t value) { socket << value; }
    static void Put(TLX::Sockets::CTlxSocket& socket, std::uint64_t value) { socket << value; }
    static void Put(TLX::Sockets::CTlxSocket& socket, const std::string& value) { socket << value; }
    static void Take(TLX::Sockets::CTlxSocket& socket, std::int32_t& value) { socket >> value; }
    static void Take(TLX::Sockets::CTlxSocket& socket, std::uint64_t& value) { socket >> value; }
    static void Take(TLX::Sockets::CTlxSocket& socket, std::string& value) { socket >> value; }

    template <class RECORD>
    static void Write(const RECORD& record, TLX::Sockets::CTlxSocket& socket, const char* name) {
        TLX_TRACE(TRC_RECORDS, "%s::writeData() start", name);
        std::apply([&](auto... field) { (Put(socket, record.*field), ...); }, Of(&record));
        TLX_TRACE(TRC_RECORDS, "%s::writeData() end", name);
    }

    template <class RECORD>
    static void Read(RECORD& record, TLX::Sockets::CTlxSocket& socket, const char* name) {
        TLX_TRACE(TRC_RECORDS, "%s::ReadData() start", name);
        std::apply([&](auto... field) { (Take(socket, record.*field), ...); }, Of(&record));
        TLX_TRACE(TRC_RECORDS, "%s::ReadData() end", name);
    }
};

#define SNMP_RECORD_CODEC(RECORD)                                                                  \
    void RECORD::writeData(TLX::Sockets::CTlxSocket& socket) const {                               \
        Wire::Write(*this, socket, #RECORD);                                                       \
    }                                                                                              \
    void RECORD::ReadData(TLX::Sockets::CTlxSocket& socket) {                                      \
        Wire::Read(*this, socket, #RECORD);                                                        \
    }

SNMP_RECORD_CODEC(KOVA_STATUS)
SNMP_RECORD_CODEC(KOVA_CONTROLLERINFO)
SNMP_RECORD_CODEC(KOVA_LOGICALDRIVEINFO)
SNMP_RECORD_CODEC(KOVA_PHYSICALDEVICEINFO)
SNMP_RECORD_CODEC(KOVA_ADAPTERENTRY)
SNMP_RECORD_CODEC(KOVA_LOGICALDRIVEENTRY)
SNMP_RECORD_CODEC(KOVA_LOGICALDRIVECONTENTSENTRY)
SNMP_RECORD_CODEC(KOVA_PHYSICALDEVICEENTRY)
SNMP_RECORD_CODEC(KOVA_EVENTINFO)
SNMP_RECORD_CODEC(KOVA_AGENTINFO)

#undef SNMP_RECORD_CODEC

template <class ENTRY>
void KOVA_TABLE<ENTRY>::writeData(TLX::Sockets::CTlxSocket& socket) const {
    TLX_TRACE(TRC_RECORDS, "KOVA_TABLE::writeData() start, %d entries",
              static_cast<unsigned>(m_Entries.size()));
    socket << static_cast<std::int32_t>(m_Entries.size());
    for (const ENTRY& entry : m_Entries)
        entry.writeData(socket);
    TLX_TRACE(TRC_RECORDS, "KOVA_TABLE::writeData() end");
}

// The table is emptied first, so a read that fails part-way holds the entries read before it. The
// entries grow only with what arrives: a huge count from the peer costs nothing beyond them.
template <class ENTRY>
void KOVA_TABLE<ENTRY>::ReadData(TLX::Sockets::CTlxSocket& socket) {
    TLX_TRACE(TRC_RECORDS, "KOVA_TABLE::ReadData() start");
    m_Entries.clear();
    std::int32_t count = 0;
    socket >> count;
    ENTRY scratch;
    for (std::int32_t i = 0; i < count; ++i) {
        scratch.ReadData(socket);
        m_Entries.push_back(scratch);
    }
    TLX_TRACE(TRC_RECORDS, "KOVA_TABLE::ReadData() end, %d entries",
              static_cast<unsigned>(m_Entries.size()));
}

template class KOVA_TABLE<KOVA_ADAPTERENTRY>;
template class KOVA_TABLE<KOVA_LOGICALDRIVEENTRY>;
template class KOVA_TABLE<KOVA_PHYSICALDEVICEENTRY>;
template class KOVA_TABLE<KOVA_LOGICALDRIVECONTENTSENTRY>;

} // namespace SNMP
