// The worker and its cycle: a fresh scan of every controller through the management library,
// compared with the held objects by location; the differences become events and database writes,
// the controllers' own event records are translated and queued, and the core is woken.
#include "plgchipraid.h"

#include "plgchipraidDatabase.h"
#include "plgchipraidEvents.h"

#include "Linux/MvApi_Linux.h"
#include "PiScanComparison.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxStateChange.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace NAMESPACE_plgchipraid {

namespace {

using namespace MvApi;

// Controller event records fetched per adapter and cycle.
constexpr MV_U8 EVENTS_PER_CYCLE = 50;

// A scanned object keeps the id its key holds in the kept identities: an adapter and a logical
// drive their location, a disk its location with its serial, since another disk put in the same
// place is not the one that was there.
std::string DiskKey(const CMarvellPhysicalDrive& disk) {
    return disk.m_UniqueID + " " + disk.m_SerialNumber;
}

CMarvellAdapter* WithNumber(std::vector<CMarvellAdapter>& adapters, std::int32_t number) {
    for (CMarvellAdapter& adapter : adapters) {
        if (adapter.m_GlobalAdapterNumber == number) {
            return &adapter;
        }
    }
    return nullptr;
}

// What in an answer of the library makes no sense for any controller, or nothing. The library
// answers such records as succeeded when it is another version than the plugin's or its state is
// corrupted, and a scan built on them would show disks and logical drives that are not there and
// lose those that are: the scan fails instead, and the model stays as the last good one left it.
std::string AdapterNonsense(const std::uint8_t* record) {
    if (Get16(record, ADAPTER_MAX_DISKS) == 0 && Get8(record, ADAPTER_MAX_DISKS_BYTE) == 0) {
        return "an adapter without disk ports";
    }
    return {};
}

// A list holds no more entries than were asked for, and no id twice.
std::string ListNonsense(const std::uint8_t* buffer, std::uint16_t requested, std::size_t entrySize,
                         std::size_t idOffset, const char* entries) {
    const std::uint16_t returned = Get16(buffer, HEADER_RETURNED);
    if (returned > requested) {
        return std::to_string(returned) + " " + entries + " where " + std::to_string(requested) +
               " were asked for";
    }
    std::set<std::uint16_t> ids;
    for (std::size_t i = 0; i < returned; ++i) {
        const std::uint16_t id = Get16(buffer + HEADER_SIZE + i * entrySize, idOffset);
        if (!ids.insert(id).second) {
            return std::string(entries) + " with the same id " + std::to_string(id);
        }
    }
    return {};
}

// Every disk has the serial its IDENTIFY data gives, in printable ASCII.
std::string DiskListNonsense(const std::uint8_t* buffer, std::uint16_t requested) {
    std::string nonsense = ListNonsense(buffer, requested, DISK_ENTRY_SIZE, DISK_ID, "disks");
    for (std::size_t i = 0; nonsense.empty() && i < Get16(buffer, HEADER_RETURNED); ++i) {
        const std::uint8_t* entry = buffer + HEADER_SIZE + i * DISK_ENTRY_SIZE;
        const std::string serial = GetText(entry, DISK_SERIAL, DISK_SERIAL_SIZE);
        const bool printable =
            std::all_of(serial.begin(), serial.end(), [](char c) { return c >= ' ' && c <= '~'; });
        if (!printable || serial.find_first_not_of(' ') == std::string::npos) {
            nonsense = "disk " + std::to_string(Get16(entry, DISK_ID)) + " without a serial";
        }
    }
    return nonsense;
}

// Every logical drive's name ends within its field.
std::string DriveListNonsense(const std::uint8_t* buffer, std::uint16_t requested) {
    std::string nonsense = ListNonsense(buffer, requested, LD_ENTRY_SIZE, LD_ID, "logical drives");
    for (std::size_t i = 0; nonsense.empty() && i < Get16(buffer, HEADER_RETURNED); ++i) {
        const std::uint8_t* entry = buffer + HEADER_SIZE + i * LD_ENTRY_SIZE;
        if (std::memchr(entry + LD_NAME, 0, LD_NAME_FIELD) == nullptr) {
            nonsense = "logical drive " + std::to_string(Get16(entry, LD_ID)) +
                       " with an unterminated name";
        }
    }
    return nonsense;
}

PI::CEvent NewEvent(std::uint64_t object, std::int32_t message, std::int32_t severity,
                    const std::string& source, const std::string& first,
                    const std::string& second) {
    PI::CEvent event;
    event.SetID(object);
    event.SetMessage(message);
    event.SetSeverity(severity);
    event.SetTimeStamp(TLX::Misc::now());
    event.SetSource(source);
    event.SetPlaceHolder1(first);
    event.SetPlaceHolder2(second);
    return event;
}

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::Unreadable(const char* call, unsigned adapter, unsigned answer) {
    m_ScanFailure = std::string(call) + " on adapter " + std::to_string(adapter) + " answered " +
                    std::to_string(answer);
    return PI::ERR_GENERAL;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Nonsense(const char* call, unsigned adapter,
                                          const std::string& what) {
    m_ScanFailure = std::string(call) + " on adapter " + std::to_string(adapter) +
                    " answered nonsense: " + what;
    return PI::ERR_GENERAL;
}

void IPLUGINAPI_IMPL::UnreadAtStart(const PI::CUnreadPart& part) {
    PI::UnreadAtStart(*this, m_Library, m_Identities, part, m_ScanFailure, m_Plugin.GetID(),
                      PLUGIN_NAME);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CMarvellAdapter>& adapters,
                                            std::vector<CMarvellPhysicalDrive>& physicalDrives,
                                            std::vector<CMarvellLogicalDrive>& logicalDrives,
                                            bool first) {
    TLX_TRACE(TRC_ENTRY, "ENTER ScanSystem(%d)", static_cast<int>(first));
    // At INITIALIZE (first) the outputs are the held lists themselves, and nothing is looked up
    // in them.
    adapters.clear();
    physicalDrives.clear();
    logicalDrives.clear();
    m_Identities.NewScan();
    PI::CScanComparison heldAdapters(m_Adapters, PI::ById, first);
    PI::CScanComparison heldDisks(m_PhysicalDrives, PI::ById, first);
    PI::CScanComparison heldDrives(m_LogicalDrives, PI::ById, first);

    for (std::uint8_t n = 0; n < m_AdapterCount; ++n) {
        std::uint8_t record[ADAPTER_RECORD_SIZE] = {};
        MV_U8 count = 0;
        const MV_U8 answer = MV_Adapter_GetInfo(n, &count, record);
        // An adapter or list the library cannot read is not hardware gone: after INITIALIZE the
        // scan fails, and the model stays as the last good scan left it; at INITIALIZE the start
        // goes on with the rest, and the core keeps that part's objects of the last run.
        if (answer != 0 || count != 1) {
            TLX_TRACE(TRC_DETAIL,
                      "ScanSystem(): MV_Adapter_GetInfo error: adpNum=%d, ret=%d, count=%d",
                      static_cast<int>(n), static_cast<int>(answer), static_cast<int>(count));
            Unreadable("MV_Adapter_GetInfo", n, answer);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({});
            continue;
        }
        if (const std::string nonsense = AdapterNonsense(record); !nonsense.empty()) {
            TLX_TRACE(TRC_DETAIL, "ScanSystem(): MV_Adapter_GetInfo nonsense: adpNum=%d, %s",
                      static_cast<int>(n), nonsense);
            Nonsense("MV_Adapter_GetInfo", n, nonsense);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({});
            continue;
        }
        CMarvellAdapter adapter = CMarvellAdapter::create(n, record, &m_Current);
        // Named as the core's numbering named it, so that no scan takes the number that tells it
        // from another controller of its product out of its name.
        NameByNumber(adapter);
        // Its PCI function, where another controller may sit once it has gone.
        adapter.SetID(m_Identities.Id("adapter", adapter.m_UniqueID, PI::KeyLife::GivenAgain));
        heldAdapters.Identify(adapter);
        adapter.SetParents({m_Plugin.GetID()});

        std::vector<std::uint8_t> disks(HEADER_SIZE +
                                        adapter.m_MaxPhysicalDevices * DISK_ENTRY_SIZE);
        PutHeader(disks.data(), KIND_LIST, 0, adapter.m_MaxPhysicalDevices);
        const MV_U8 disksListed = MV_PD_GetHDInfo_Ext(n, disks.data());
        if (const std::string nonsense =
                disksListed == 0 ? DiskListNonsense(disks.data(), adapter.m_MaxPhysicalDevices)
                                 : std::string();
            !nonsense.empty()) {
            TLX_TRACE(TRC_DETAIL, "ScanSystem(): MV_PD_GetHDInfo_Ext nonsense: adpNum=%d, %s",
                      static_cast<int>(n), nonsense);
            Nonsense("MV_PD_GetHDInfo_Ext", n, nonsense);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({adapter.m_UniqueID, PI::OBJ_PHYSICAL_DRIVE});
        } else if (disksListed == 0) {
            const std::uint16_t returned = Get16(disks.data(), HEADER_RETURNED);
            for (std::size_t i = 0; i < returned; ++i) {
                CMarvellPhysicalDrive disk = CMarvellPhysicalDrive::create(
                    adapter, disks.data() + HEADER_SIZE + i * DISK_ENTRY_SIZE);
                // A place alone is another disk's once the disk has gone.
                disk.SetID(m_Identities.Id("disk", DiskKey(disk),
                                           disk.m_SerialNumber.empty() ? PI::KeyLife::GivenAgain
                                                                       : PI::KeyLife::Lasting));
                heldDisks.Identify(disk);
                adapter.GetChildren().push_back(disk.GetID());
                disk.SetParents({adapter.GetID()});
                physicalDrives.push_back(disk);
            }
        } else {
            TLX_TRACE(TRC_DETAIL, "ScanSystem(): MV_PD_GetHDInfo_Ext error: adpNum=%d, ret=%d",
                      static_cast<int>(n), static_cast<int>(disksListed));
            Unreadable("MV_PD_GetHDInfo_Ext", n, disksListed);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({adapter.m_UniqueID, PI::OBJ_PHYSICAL_DRIVE});
        }

        std::vector<std::uint8_t> drives(HEADER_SIZE + adapter.m_MaxLogicalDrives * LD_ENTRY_SIZE);
        PutHeader(drives.data(), KIND_LIST, 0, adapter.m_MaxLogicalDrives);
        const MV_U8 drivesListed = MV_LD_GetInfo(n, drives.data());
        if (const std::string nonsense =
                drivesListed == 0 ? DriveListNonsense(drives.data(), adapter.m_MaxLogicalDrives)
                                  : std::string();
            !nonsense.empty()) {
            TLX_TRACE(TRC_DETAIL, "ScanSystem(): MV_LD_GetInfo nonsense: adpNum=%d, %s",
                      static_cast<int>(n), nonsense);
            Nonsense("MV_LD_GetInfo", n, nonsense);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({adapter.m_UniqueID, PI::OBJ_LOGICAL_DRIVE});
        } else if (drivesListed == 0) {
            const std::uint16_t returned = Get16(drives.data(), HEADER_RETURNED);
            // The library's id is the key, which it gives again once the drive has gone (through
            // the plugin or not, the service running or stopped): a drive is followed through a
            // rename, a migration and a grow while it keeps its name, level or size (the library
            // names no member disks of a drive), and the one it gives the id to next is another.
            std::vector<CMarvellLogicalDrive> listed;
            std::vector<PI::CListed> listing;
            for (std::size_t i = 0; i < returned; ++i) {
                listed.push_back(CMarvellLogicalDrive::create(adapter, drives.data() + HEADER_SIZE +
                                                                           i * LD_ENTRY_SIZE));
                const CMarvellLogicalDrive& drive = listed.back();
                listing.push_back(
                    {adapter.m_UniqueID + "&LDID=" + std::to_string(drive.m_LogicalDriveID),
                     PI::VolumeTraits(drive.m_Name, {}, drive.m_RaidLevel, drive.m_LogicalSize,
                                      drive.m_Activity == PI::VAL_MIGRATING)});
            }
            const std::vector<std::uint64_t> ids =
                m_Identities.Identify("logical drive", listing, adapter.m_UniqueID);
            for (std::size_t i = 0; i < listed.size(); ++i) {
                CMarvellLogicalDrive& drive = listed[i];
                const std::string& key = listing[i].identity;
                drive.SetID(ids[i]);
                drive.m_Number = m_Identities.Number("logical drive", key, adapter.m_UniqueID);
                drive.m_UniqueID = adapter.m_UniqueID + "&LDID=" + std::to_string(drive.m_Number);
                heldDrives.Identify(drive);
                adapter.GetChildren().push_back(drive.GetID());
                drive.SetParents({adapter.GetID()});
                if (adapter.m_Status == PI::VAL_OK && drive.m_Status == PI::VAL_DEGRADED) {
                    adapter.m_Status = PI::VAL_WARNING;
                }
                logicalDrives.push_back(drive);
            }
            // A rebuild shows on the disks it runs on: the drive's members, not every disk of the
            // adapter. Members are known once all of the adapter's drives are.
            for (const CMarvellLogicalDrive& drive : logicalDrives) {
                if (drive.m_AdapterIndex != n || (drive.m_Activity != PI::VAL_REBUILDING &&
                                                  drive.m_Activity != PI::VAL_REBUILD_PAUSED)) {
                    continue;
                }
                const std::vector<const CMarvellPhysicalDrive*> members =
                    drive.MembersIn(physicalDrives, logicalDrives);
                for (CMarvellPhysicalDrive& disk : physicalDrives) {
                    if (std::find(members.begin(), members.end(), &disk) != members.end()) {
                        disk.m_Activity = drive.m_Activity;
                        disk.m_Progress = drive.m_Progress;
                    }
                }
            }
        } else {
            TLX_TRACE(TRC_DETAIL, "ScanSystem(): MV_LD_GetInfo error: adpNum=%d, ret=%d",
                      static_cast<int>(n), static_cast<int>(drivesListed));
            Unreadable("MV_LD_GetInfo", n, drivesListed);
            if (!first) {
                return PI::ERR_GENERAL;
            }
            UnreadAtStart({adapter.m_UniqueID, PI::OBJ_LOGICAL_DRIVE});
        }
        adapters.push_back(adapter);
    }
    // The layouts name the disks of this scan.
    for (CMarvellLogicalDrive& drive : logicalDrives) {
        drive.SetConfiguration(physicalDrives, logicalDrives);
    }
    TLX_TRACE(TRC_DETAIL, "ScanSystem, Marvell AdapterCount = %d",
              static_cast<int>(adapters.size()));
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::UpdateAdapters(std::vector<CMarvellAdapter>& adapters,
                                     std::vector<PI::CEvent>& events) {
    std::vector<std::uint64_t> gone;
    std::vector<CMarvellAdapter> added;
    const PI::CScanHooks<CMarvellAdapter> hooks{
        .added =
            [&](CMarvellAdapter& adapter) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() new Adapter detected: (%d)",
                          adapter.m_AdapterIndex);
                // An adapter the start could not read is taken up, not new.
                if (!m_Identities.TakenUp(adapter.GetID(), {adapter.m_UniqueID, 0})) {
                    events.push_back(NewEvent(PI::OBJ_SYSTEM_LOG, PI::EVT_CTRL_PNPADD,
                                              PI::SEVERITY_INFORMATION, adapter.m_Name,
                                              adapter.m_Name, " "));
                }
                m_Plugin.IncrementChangeCount();
                added.push_back(adapter);
                m_Database->InsertAdapterToDatabase(adapter);
            },
        .changed =
            [&](CMarvellAdapter& held, CMarvellAdapter& adapter) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() Adapter for update detected: (%d)",
                          adapter.m_AdapterIndex);
                held = adapter;
                held.IncrementChangeCount();
                m_Database->UpdateAdapterInDatabase(held);
            },
        .removed =
            [&](CMarvellAdapter& held) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() Adapter removed (%d)", held.m_AdapterIndex);
                events.push_back(NewEvent(PI::OBJ_SYSTEM_LOG, PI::EVT_CTRL_PNPREMOVE,
                                          PI::SEVERITY_WARNING, held.m_Name, held.m_Name, " "));
                m_Plugin.IncrementChangeCount();
                m_Database->DeleteAdapterFromDatabase(held);
                gone.push_back(held.GetID());
            },
    };
    PI::CScanComparison(m_Adapters, PI::ById)
        .Compare(adapters, hooks, PI::ScanOrder::GoneThenFresh);
    PI::SettleHeld(m_Adapters, gone, added);
    m_Plugin.GetChildren().clear();
    for (CMarvellAdapter& adapter : m_Adapters) {
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.SetParents({m_Plugin.GetID()});
    }
}

namespace {

// A kind of drive in the comparison, disks or logical drives: its name and number in the traces,
// the events of its coming and going, the second placeholder of its events, its status changes and
// its rows.
template <class Drive>
struct CDriveKind {
    const char* name;
    // The type of the adapter's list the kind is, as a part of the machine the start could not
    // read names it.
    std::int32_t type;
    std::int32_t (*number)(const Drive&);
    std::int32_t added;
    std::int32_t removed;
    std::int32_t removedSeverity;
    std::string (*detail)(const Drive&);
    bool (*transition)(const TLXX::CStateChange&, TLXX::CStateChangeEvent&);
    std::function<void(Drive&)> insert;
    std::function<void(Drive&)> update;
    std::function<void(Drive&)> erase;
    // What the library changed of a drive it keeps (a rename, a migration, a grow), each told as
    // what it is; none for a kind without such changes.
    std::vector<PI::CFollowedChange> (*followed)(const Drive&, const Drive&) = nullptr;
};

// The drives of a fresh scan compared with the held ones: each added, changed or removed drive
// raises its event about its adapter and writes its row, and the held list is settled. A drive of
// a list the start could not read is taken up without an event.
template <class Drive>
void UpdateDrives(std::vector<Drive>& held, std::vector<Drive>& drives,
                  std::vector<CMarvellAdapter>& adapters, const CDriveKind<Drive>& kind,
                  const PI::CKeptIdentities& identities, std::vector<PI::CEvent>& events) {
    std::vector<std::uint64_t> gone;
    std::vector<Drive> added;
    const PI::CScanHooks<Drive> hooks{
        .added =
            [&](Drive& drive) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() new %s detected: (%d, %s)", kind.name,
                          kind.number(drive), drive.m_Name);
                if (CMarvellAdapter* adapter = WithNumber(adapters, drive.m_GlobalAdapterNumber)) {
                    if (!identities.TakenUp(drive.GetID(), {adapter->m_UniqueID, kind.type})) {
                        events.push_back(NewEvent(adapter->GetID(), kind.added,
                                                  PI::SEVERITY_INFORMATION, drive.m_Name,
                                                  adapter->m_Name, kind.detail(drive)));
                    }
                    adapter->IncrementChangeCount();
                } else {
                    TLX_TRACE(
                        TRC_DETAIL, "UpdateSystem() Unable to find adapter: %d for new %s (%d, %s)",
                        drive.m_GlobalAdapterNumber, kind.name, kind.number(drive), drive.m_Name);
                }
                added.push_back(drive);
                kind.insert(drive);
            },
        .changed =
            [&](Drive& stored, Drive& drive) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() %s for update detected: (%d, %s)", kind.name,
                          kind.number(drive), drive.m_Name);
                if (CMarvellAdapter* adapter = WithNumber(adapters, drive.m_GlobalAdapterNumber)) {
                    TLXX::CStateChangeEvent change{10000, PI::SEVERITY_ERROR};
                    if (stored.m_Status != drive.m_Status &&
                        kind.transition({stored.m_Status, drive.m_Status}, change)) {
                        events.push_back(NewEvent(adapter->GetID(), change.m_EventId,
                                                  change.m_Severity, stored.m_Name, adapter->m_Name,
                                                  kind.detail(stored)));
                    }
                    if (kind.followed != nullptr) {
                        for (const PI::CFollowedChange& followed : kind.followed(stored, drive)) {
                            PI::CEvent event = NewEvent(adapter->GetID(), followed.message,
                                                        PI::SEVERITY_INFORMATION, drive.m_Name,
                                                        adapter->m_Name, kind.detail(drive));
                            event.SetPlaceHolder3(followed.property);
                            events.push_back(event);
                        }
                    }
                } else {
                    TLX_TRACE(TRC_DETAIL,
                              "UpdateSystem() Unable to find adapter: %d for updated %s (%d, %s)",
                              drive.m_GlobalAdapterNumber, kind.name, kind.number(drive),
                              drive.m_Name);
                }
                stored = drive;
                stored.IncrementChangeCount();
                kind.update(stored);
            },
        .removed =
            [&](Drive& stored) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() %s removed (%d, %s)", kind.name,
                          kind.number(stored), stored.m_Name);
                if (CMarvellAdapter* adapter = WithNumber(adapters, stored.m_GlobalAdapterNumber)) {
                    events.push_back(NewEvent(adapter->GetID(), kind.removed, kind.removedSeverity,
                                              stored.m_Name, adapter->m_Name, kind.detail(stored)));
                    std::erase(adapter->GetChildren(), stored.GetID());
                    adapter->IncrementChangeCount();
                } else {
                    TLX_TRACE(TRC_DETAIL,
                              "UpdateSystem() Unable to find adapter: %d for removed %s (%d, %s)",
                              stored.m_GlobalAdapterNumber, kind.name, kind.number(stored),
                              stored.m_Name);
                }
                kind.erase(stored);
                gone.push_back(stored.GetID());
            },
    };
    PI::CScanComparison(held, PI::ById).Compare(drives, hooks, PI::ScanOrder::GoneThenFresh);
    PI::SettleHeld(held, gone, added);
}

} // namespace

void IPLUGINAPI_IMPL::UpdatePhysicalDrives(std::vector<CMarvellPhysicalDrive>& drives,
                                           std::vector<PI::CEvent>& events) {
    const CDriveKind<CMarvellPhysicalDrive> disks{
        .name = "PD",
        .type = PI::OBJ_PHYSICAL_DRIVE,
        .number = [](const CMarvellPhysicalDrive& disk) { return disk.m_DeviceNumber; },
        .added = PI::EVT_PNPADD,
        .removed = PI::EVT_PNPREMOVE,
        .removedSeverity = PI::SEVERITY_WARNING,
        .detail =
            [](const CMarvellPhysicalDrive& disk) { return std::to_string(disk.m_DeviceNumber); },
        .transition = TLXX::FindStatusTransitionPD,
        .insert = [this](CMarvellPhysicalDrive& disk) { m_Database->InsertPDToDatabase(disk); },
        .update = [this](CMarvellPhysicalDrive& disk) { m_Database->UpdatePDInDatabase(disk); },
        .erase = [this](CMarvellPhysicalDrive& disk) { m_Database->DeletePDFromDatabase(disk); },
    };
    UpdateDrives(m_PhysicalDrives, drives, m_Adapters, disks, m_Identities, events);
}

void IPLUGINAPI_IMPL::UpdateLogicalDrives(std::vector<CMarvellLogicalDrive>& drives,
                                          std::vector<PI::CEvent>& events) {
    const CDriveKind<CMarvellLogicalDrive> logicalDrives{
        .name = "LD",
        .type = PI::OBJ_LOGICAL_DRIVE,
        .number = [](const CMarvellLogicalDrive& drive) { return drive.m_Number; },
        .added = PI::EVT_LOGICALDRIVE_CREATED,
        .removed = PI::EVT_LOGICALDRIVE_DELETED,
        .removedSeverity = PI::SEVERITY_INFORMATION,
        .detail = [](const CMarvellLogicalDrive& drive) { return drive.m_Name; },
        .transition = TLXX::FindStatusTransitionLD,
        .insert = [this](CMarvellLogicalDrive& drive) { m_Database->InsertLDToDatabase(drive); },
        .update = [this](CMarvellLogicalDrive& drive) { m_Database->UpdateLDInDatabase(drive); },
        .erase = [this](CMarvellLogicalDrive& drive) { m_Database->DeleteLDFromDatabase(drive); },
        .followed =
            [](const CMarvellLogicalDrive& before, const CMarvellLogicalDrive& after) {
                const auto state = [](const CMarvellLogicalDrive& drive) {
                    return PI::CFollowedVolume{drive.m_Name, std::to_string(drive.m_RaidLevel),
                                               std::to_string(drive.m_LogicalSize),
                                               drive.m_Activity == PI::VAL_MIGRATING};
                };
                return PI::VolumeChanges(state(before), state(after));
            },
    };
    UpdateDrives(m_LogicalDrives, drives, m_Adapters, logicalDrives, m_Identities, events);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CMarvellAdapter>& adapters,
                                              std::vector<CMarvellPhysicalDrive>& physicalDrives,
                                              std::vector<CMarvellLogicalDrive>& logicalDrives) {
    TLX_TRACE(TRC_ENTRY, "ENTER UpdateSystem");
    std::vector<PI::CEvent> events;
    UpdateAdapters(adapters, events);
    UpdatePhysicalDrives(physicalDrives, events);
    UpdateLogicalDrives(logicalDrives, events);

    for (const CMarvellAdapter& adapter : m_Adapters) {
        std::uint8_t records[EVENTS_PER_CYCLE * EVENT_RECORD_SIZE] = {};
        MV_U8 count = 0;
        const auto index = static_cast<MV_U8>(adapter.m_AdapterIndex);
        const MV_U8 answer = MV_EVT_GetEvent(index, EVENTS_PER_CYCLE, &count, records);
        if (answer != 0) {
            TLX_TRACE(TRC_DETAIL, "UpdateSystem() MV_EVT_GetEvent() error: adpNum=%d, ret=%d",
                      adapter.m_AdapterIndex, static_cast<int>(answer));
            continue;
        }
        TLX_TRACE(TRC_DETAIL, "UpdateSystem() MV_EVT_GetEvent() adpNum=%d, got %d new events",
                  adapter.m_AdapterIndex, static_cast<int>(count));
        for (std::size_t i = 0; i < std::min<std::size_t>(count, EVENTS_PER_CYCLE); ++i) {
            const std::uint8_t* record = records + i * EVENT_RECORD_SIZE;
            PI::CEvent event;
            if (getPIEvent(adapter, record, event)) {
                events.push_back(event);
            } else {
                TLX_TRACE(TRC_DETAIL,
                          "UpdateSystem() Unsupported event: adpNum=%d, class=%d, code=%d",
                          adapter.m_AdapterIndex, static_cast<int>(Get16(record, EVENT_CLASS)),
                          static_cast<int>(Get16(record, EVENT_CODE)));
            }
        }
    }

    if (!events.empty()) {
        TLX::Threading::CSyncGuard guard;
        TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
        m_EventsLock.Wait(guard, TLX::WAIT_FOREVER);
        TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait (sg)");
        // Each cycle's events reach the queue newest first.
        m_Events.insert(m_Events.end(), events.rbegin(), events.rend());
    }
    m_Database->InsertPDToLDAssociationsToDatabase(m_LogicalDrives, m_PhysicalDrives);
    m_Database->UpdatePluginInDatabase(m_Plugin);
    TLX_TRACE(TRC_ENTRY, "LEAVE UpdateSystem ret = %d", 0);
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::Cycle() {
    ScanCycle(m_EventsLock, m_Plugin, &m_Library, m_Events, PLUGIN_NAME, [this] {
        PI::CScanOutcome outcome;
        std::vector<CMarvellAdapter> adapters;
        std::vector<CMarvellPhysicalDrive> physicalDrives;
        std::vector<CMarvellLogicalDrive> logicalDrives;
        if (ScanSystem(adapters, physicalDrives, logicalDrives, false) == PI::ERR_SUCCESS) {
            m_Identities.Keep();
            outcome.updated =
                UpdateSystem(adapters, physicalDrives, logicalDrives) == PI::ERR_SUCCESS;
        } else {
            outcome.answered = false;
            outcome.failure = m_ScanFailure;
        }
        return outcome;
    });
}

std::vector<PI::CDiskMembers::Group> IPLUGINAPI_IMPL::MemberGroups() const {
    std::vector<PI::CDiskMembers::Group> groups;
    for (const CMarvellAdapter& adapter : m_Adapters) {
        const bool holds = std::any_of(m_LogicalDrives.begin(), m_LogicalDrives.end(),
                                       [&](const CMarvellLogicalDrive& drive) {
                                           return drive.m_AdapterIndex == adapter.m_AdapterIndex;
                                       });
        if (!holds) {
            continue;
        }
        PI::CDiskMembers::Group& group = groups.emplace_back();
        group.id = adapter.GetID();
        for (const CMarvellPhysicalDrive& disk : m_PhysicalDrives) {
            if (disk.m_AdapterIndex == adapter.m_AdapterIndex &&
                disk.m_Status == PI::VAL_OPERATIONAL) {
                group.disks.push_back(disk.GetID());
            }
        }
    }
    return groups;
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    m_Worker.Loop(
        [this](PI::WorkerWake wake) {
            if (wake == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_INFO, "Worker() m_PrivateEvent event received");
                PI::WakeCore(*this);
                return;
            }
            TLX_TRACE(TRC_INFO, wake == PI::WorkerWake::Forced
                                    ? "Worker() m_ForceWorker event received, force scan"
                                    : "Worker() timeout event received");
            Cycle();
        },
        [this] { return m_Plugin.m_PollInterval.Milliseconds(); });
    TLX_TRACE(TRC_INFO, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
}

} // namespace NAMESPACE_plgchipraid
