// The topology: one controller's objects built from the controller library, their ids kept from
// scan to scan by their numbers, status changes turned into events, and the merge of a new
// snapshot of one controller into the plugin's lists and the database.
#include "plgsmartarray.h"

#include "plgsmartarrayDatabase.h"
#include "plgsmartarrayTables.h"

#include "storc_cda_main.h"
#include "storc_config_array.h"
#include "storc_oper_physicaldrive.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"

#include "PiScanComparison.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace NAMESPACE_plgsmartarray {

namespace {

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// An object keeps the id its key holds in the kept identities: its place on its controller (the
// controller's own number of it, which the controller gives another object once the first has
// gone: KeyLife::GivenAgain); a physical drive its place with its unique volume id, since another
// drive put in the place is another drive.
std::string PlaceKey(const CVeltraneAdapter& adapter, std::uint16_t index) {
    return adapter.m_LocationKey + " " + std::to_string(index);
}

template <class Object>
void Adopt(Object& child, PI::CObject& parent) {
    child.GetParents().clear();
    child.GetChildren().clear();
    child.GetParents().push_back(parent.GetID());
    parent.GetChildren().push_back(child.GetID());
}

template <class Object>
void SetIdentity(Object& object, const CVeltraneAdapter& adapter, std::uint16_t index,
                 std::int32_t type) {
    object.SetType(type);
    object.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    object.m_AdapterNumber = adapter.m_AdapterNumber;
    object.m_Controller = adapter.m_Controller;
    object.m_Index = index;
}

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanAdapterTopology(CVeltraneAdapter& adapter, CSnapshot& out,
                                                     bool fresh) {
    TLX_TRACE(TRC_DETAIL, "ENTER ScanAdapterTopology(%d) PhyDrive=%d LogDrive=%d",
              static_cast<int>(fresh), static_cast<int>(out.physicalDrives.size()),
              static_cast<int>(out.logicalDrives.size()));
    adapter.SetType(PI::OBJ_SAS_ADAPTER);
    const PI::_ERROR_CODE result = adapter.Scan();
    adapter.m_LocationKey =
        adapter.m_Segment != 0
            ? Format("PCI:Segment=%u&Bus=%u&Device=%u&Function=%u", adapter.m_Segment,
                     adapter.m_Bus, adapter.m_Device, adapter.m_Function)
            : Format("PCI:Bus=%u&Device=%u&Function=%u", adapter.m_Bus, adapter.m_Device,
                     adapter.m_Function);
    adapter.m_LogicalDriveCount = 0;
    PI::CGlobalAdapterID global(LOCALHOST);
    global.SetSegment(static_cast<std::int32_t>(adapter.m_Segment));
    global.SetBus(static_cast<std::int32_t>(adapter.m_Bus));
    global.SetDevice(static_cast<std::int32_t>(adapter.m_Device));
    global.SetFunction(static_cast<std::int32_t>(adapter.m_Function));
    global.GenerateUniqueAdapterNumber();
    adapter.m_GlobalAdapterNumber = global.GetGlobalAdapterNumber();
    adapter.m_AdapterNumber = adapter.m_GlobalAdapterNumber;
    m_Identities.NewScan();
    adapter.SetID(m_Identities.Id("adapter", adapter.m_LocationKey, PI::KeyLife::GivenAgain));
    PI::CScanComparison(m_Adapters, PI::ById, fresh).Identify(adapter);
    adapter.m_Name =
        adapter.m_SubDeviceID == 0x0900
            ? Format("QLAN CP%s (%d)", adapter.m_Product.c_str(), adapter.m_GlobalAdapterNumber)
            : Format("%s %s (%d)", adapter.m_Vendor.c_str(), adapter.m_Product.c_str(),
                     adapter.m_GlobalAdapterNumber);
    adapter.GetChildren().clear();
    const PCDA controller = adapter.m_Controller;
    PI::CScanComparison heldPorts(m_Ports, PI::ById, fresh);
    PI::CScanComparison heldArrays(m_Arrays, PI::ById, fresh);
    PI::CScanComparison heldEnclosures(m_Enclosures, PI::ById, fresh);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, fresh);
    PI::CScanComparison heldLogicalDrives(m_LogicalDrives, PI::ById, fresh);

    // Ports: the controller's connectors, internal first.
    const std::size_t firstPort = out.ports.size();
    const SA_WORD ports = SA_GetControllerPortCount(controller);
    for (std::uint16_t i = 0; i < ports; ++i) {
        CVeltranePort port;
        SetIdentity(port, adapter, i, PI::OBJ_SAS_PORT);
        port.SetID(m_Identities.Id("port", PlaceKey(adapter, i), PI::KeyLife::GivenAgain));
        heldPorts.Identify(port);
        port.Scan();
        port.m_LocationKey = Format("%s&Port=%u", adapter.m_LocationKey.c_str(),
                                    static_cast<unsigned>(port.m_ConnectorNumber));
        Adopt(port, adapter);
        out.ports.push_back(port);
    }
    const auto portOf = [&](std::uint16_t number) -> CVeltranePort* {
        for (std::size_t i = firstPort; i < out.ports.size(); ++i) {
            if (out.ports[i].m_Index == number) {
                return &out.ports[i];
            }
        }
        return nullptr;
    };

    // Arrays.
    const std::size_t firstArray = out.arrays.size();
    for (SA_WORD number = SA_EnumerateControllerArrays(controller, SA_NONE); number != SA_NONE;
         number = SA_EnumerateControllerArrays(controller, number)) {
        CVeltraneArray array;
        SetIdentity(array, adapter, number, PI::OBJ_ARRAY);
        // The controller gives an array's number again once the array has gone.
        array.SetID(m_Identities.Id("array", PlaceKey(adapter, number), PI::KeyLife::GivenAgain));
        array.m_Number =
            m_Identities.Number("array", PlaceKey(adapter, number), adapter.m_LocationKey);
        heldArrays.Identify(array);
        array.Scan();
        array.m_LocationKey = Format("%s&Array=%d", adapter.m_LocationKey.c_str(), array.m_Number);
        array.m_Name = number < 26 ? std::string("Array_") + static_cast<char>('A' + number)
                                   : Format("Array_%u", static_cast<unsigned>(number));
        Adopt(array, adapter);
        out.arrays.push_back(array);
    }
    const auto arrayOf = [&](std::uint16_t number) -> const CVeltraneArray* {
        for (std::size_t i = firstArray; i < out.arrays.size(); ++i) {
            if (out.arrays[i].m_Index == number) {
                return &out.arrays[i];
            }
        }
        return nullptr;
    };

    // Enclosures, below the port of their connector.
    const std::size_t firstEnclosure = out.enclosures.size();
    for (SA_WORD index = SA_EnumerateControllerEnclosureDevices(controller, SA_NONE);
         index != SA_NONE; index = SA_EnumerateControllerEnclosureDevices(controller, index)) {
        CVeltraneEnclosure enclosure;
        SetIdentity(enclosure, adapter, index, PI::OBJ_ENCLOSURE);
        enclosure.SetID(
            m_Identities.Id("enclosure", PlaceKey(adapter, index), PI::KeyLife::GivenAgain));
        heldEnclosures.Identify(enclosure);
        enclosure.Scan();
        enclosure.m_LocationKey =
            Format("%s&Port=%u&Enclosure=%u", adapter.m_LocationKey.c_str(),
                   static_cast<unsigned>(enclosure.m_PortNumber), static_cast<unsigned>(index));
        if (CVeltranePort* port = portOf(enclosure.m_PortNumber)) {
            Adopt(enclosure, *port);
        }
        out.enclosures.push_back(enclosure);
    }

    // Physical drives, below their enclosure or else their port.
    const std::size_t firstDrive = out.physicalDrives.size();
    status_struct* leds = SA_GetPhysicalDriveLEDStatus(controller);
    for (SA_WORD index = SA_EnumerateControllerPhysicalDrives(controller, SA_NONE);
         index != SA_NONE; index = SA_EnumerateControllerPhysicalDrives(controller, index)) {
        CVeltranePhysicalDrive drive;
        SetIdentity(drive, adapter, index, PI::OBJ_PHYSICAL_DRIVE);
        drive.m_ArrayNumber = SA_GetPhysicalDriveArray(controller, index);
        if (const CVeltraneArray* array = arrayOf(drive.m_ArrayNumber)) {
            drive.m_ArrayName = array->m_Name;
            drive.m_ArrayShown = array->m_Number;
        }
        drive.Scan();
        // Another drive in the old one's place is not the old one: it gets an id of its own.
        drive.SetID(m_Identities.Id("disk", PlaceKey(adapter, index) + " " + drive.m_UniqueID));
        heldDrives.Identify(drive);
        drive.m_DataDrive = drive.m_UsageCode == 2;
        if (drive.m_UsageCode == 10) {
            drive.m_Configurability = PI::VAL_CANNOT_BE_CONFIGURED;
        } else {
            const std::int32_t s = drive.m_Status;
            drive.m_Configurability = s == PI::VAL_AVAILABLE || s == PI::VAL_AVAILABLE_SMART ||
                                              s == PI::VAL_OPERATIONAL ||
                                              s == PI::VAL_OPERATIONAL_SMART
                                          ? PI::VAL_CAN_BE_CONFIGURED
                                          : PI::VAL_CANNOT_BE_CONFIGURED;
            for (std::size_t i = firstArray; i < out.arrays.size(); ++i) {
                if (out.arrays[i].m_Name == drive.m_ArrayName &&
                    (out.arrays[i].m_FreeSize >> 20) < 16) {
                    drive.m_Configurability = PI::VAL_CANNOT_BE_CONFIGURED;
                }
            }
        }
        drive.m_Locate =
            leds != nullptr && SA_GetPhysicalDriveIdentificationLEDStatus(leds, index) != 0;
        drive.m_StatusIcon = PI::CPluginHelper::GetPDStatusIcon(drive.m_Status, drive.m_MediaType);
        if (CVeltranePort* port = portOf(drive.m_PortNumber)) {
            CVeltraneEnclosure* holder = nullptr;
            for (std::size_t i = firstEnclosure; i < out.enclosures.size(); ++i) {
                if (out.enclosures[i].m_PortNumber == drive.m_PortNumber) {
                    holder = &out.enclosures[i];
                    break;
                }
            }
            if (holder != nullptr) {
                Adopt(drive, *holder);
                drive.m_EnclosureNumber = holder->m_Index;
            } else {
                Adopt(drive, *port);
            }
        }
        out.physicalDrives.push_back(drive);
    }

    SA_FreePhysicalDriveLEDStatus(leds);

    // Logical drives.
    const std::size_t firstLogical = out.logicalDrives.size();
    // The controller gives a logical drive's number again once the drive has gone, also while the
    // service is stopped: a logical drive is followed by its array's drives through a relabel, a
    // grow and a migration, seen or not, and never across one made again on other drives.
    std::vector<CVeltraneLogicalDrive> listed;
    std::vector<PI::CListed> listing;
    for (SA_WORD number = SA_EnumerateControllerLogicalDrives(controller, SA_NONE);
         number != SA_NONE; number = SA_EnumerateControllerLogicalDrives(controller, number)) {
        CVeltraneLogicalDrive& drive = listed.emplace_back();
        SetIdentity(drive, adapter, number, PI::OBJ_LOGICAL_DRIVE);
        drive.m_ArrayNumber = SA_GetLogicalDriveArray(controller, number);
        drive.Scan();
        std::set<std::string> members;
        for (std::size_t d = firstDrive; d < out.physicalDrives.size(); ++d) {
            if (drive.m_ArrayNumber != NO_NUMBER &&
                out.physicalDrives[d].m_ArrayNumber == drive.m_ArrayNumber) {
                members.insert(out.physicalDrives[d].m_SerialNumber);
            }
        }
        listing.push_back(
            {PlaceKey(adapter, number),
             PI::VolumeTraits(drive.m_Name, std::move(members), drive.m_RaidCode, drive.m_Size,
                              drive.m_AdditionalStatus == PI::VAL_EXPANDING ||
                                  drive.m_AdditionalStatus == PI::VAL_QUEUED_FOR_EXPANSION)});
    }
    const std::vector<std::uint64_t> logicalIds =
        m_Identities.Identify("logical drive", listing, adapter.m_LocationKey);
    for (std::size_t l = 0; l < listed.size(); ++l) {
        CVeltraneLogicalDrive& drive = listed[l];
        drive.SetID(logicalIds[l]);
        drive.m_Number =
            m_Identities.Number("logical drive", listing[l].identity, adapter.m_LocationKey);
        heldLogicalDrives.Identify(drive);
        if (const CVeltraneArray* array = arrayOf(drive.m_ArrayNumber)) {
            drive.m_ArrayName = array->m_Name;
            drive.m_ArrayShown = array->m_Number;
        }
        drive.m_SectorSize = SA_GetArrayBlockSize(controller, drive.m_ArrayNumber) == 512
                                 ? PI::VAL_512B
                                 : PI::VAL_4K;
        const auto level = RaidLevelMap().find(drive.m_RaidCode);
        if (level != RaidLevelMap().end()) {
            drive.m_RaidLevel = level->second;
        } else {
            TLX_TRACE(TRC_DETAIL, "Logical Drive Level %d is not in map!",
                      static_cast<int>(drive.m_RaidCode));
        }
        drive.m_LocationKey =
            Format("%s&logicalDrive=%d", adapter.m_LocationKey.c_str(), drive.m_Number);
        drive.m_EventSource = drive.m_Name;
        if (drive.m_Status == 0 && out.nonsense.empty()) {
            out.nonsense = drive.m_Name + " has a status no controller gives";
        }
        Adopt(drive, adapter);
        ++adapter.m_LogicalDriveCount;
        out.logicalDrives.push_back(drive);
    }

    // Configuration documents, over this controller's drives and logical drives.
    for (std::size_t i = firstLogical; i < out.logicalDrives.size(); ++i) {
        CVeltraneLogicalDrive& logical = out.logicalDrives[i];
        if (logical.m_ArrayNumber != NO_NUMBER) {
            for (std::size_t d = firstDrive; d < out.physicalDrives.size(); ++d) {
                if (out.physicalDrives[d].m_ArrayNumber == logical.m_ArrayNumber) {
                    out.physicalDrives[d].m_LogicalDriveNumber = logical.m_Number;
                }
            }
        }
        const PI::CLogicalDrive configuration =
            BuildLogicalDriveConfiguration(logical, out.physicalDrives);
        const std::uint64_t members = configuration.GetContainers()[0].GetDrives().size();
        TLX::XML::xml_document document;
        PI::LogicalDriveConfigurationToXML(configuration, 1, members, document);
        logical.m_Configuration = PI::XmlDocumentText(document);
    }
    for (std::size_t i = firstArray; i < out.arrays.size(); ++i) {
        CVeltraneArray& array = out.arrays[i];
        TLX::XML::xml_document document;
        PI::ArrayConfigurationToXML(
            BuildArrayConfiguration(array, out.physicalDrives, out.logicalDrives), document);
        array.m_Configuration = PI::XmlDocumentText(document);
    }

    // The adapter's status rolls up its objects' troubles.
    bool failed = false;
    bool warning = false;
    for (std::size_t d = firstDrive; d < out.physicalDrives.size(); ++d) {
        const CVeltranePhysicalDrive& drive = out.physicalDrives[d];
        const std::int32_t s = drive.m_Status;
        failed = failed || s == PI::VAL_OFFLINE || s == PI::VAL_OFFLINE_SMART ||
                 s == PI::VAL_FAILED || s == PI::VAL_FAILED_SMART;
        warning = warning || drive.m_SmartError;
    }
    for (std::size_t i = firstLogical; i < out.logicalDrives.size(); ++i) {
        failed = failed || out.logicalDrives[i].m_Status == PI::VAL_FAILED;
        warning = warning || out.logicalDrives[i].m_Status != PI::VAL_OPERATIONAL;
    }
    for (std::size_t i = firstArray; i < out.arrays.size(); ++i) {
        failed = failed || out.arrays[i].m_Status == PI::VAL_FAILED;
        warning = warning || out.arrays[i].m_Status == PI::VAL_DEGRADED;
    }
    for (std::size_t i = firstEnclosure; i < out.enclosures.size(); ++i) {
        failed = failed || out.enclosures[i].m_Status == PI::VAL_FAILED;
        warning = warning || out.enclosures[i].m_Status == PI::VAL_WARNING;
    }
    if (failed) {
        adapter.m_Status = PI::VAL_FAILED;
    } else if (warning) {
        adapter.m_Status = PI::VAL_WARNING;
    }
    TLX_TRACE(TRC_DETAIL, "LEAVE ScanSystem() -> %d", result);
    bool queued = false;
    {
        const std::lock_guard lock(m_PrivateEventsLock);
        queued = !m_PrivateEvents.empty();
    }
    if (queued) {
        m_PrivateEvent.Set();
    }
    return result;
}

template <class Object>
void IPLUGINAPI_IMPL::RaiseStatusChange(std::int32_t from, std::int32_t to, const Object& object,
                                        const CVeltraneAdapter& adapter) {
    const std::optional<CEventEntry> found = FindStatusTransition(from, to);
    if (!found) {
        return;
    }
    PI::CEvent event;
    event.SetID(object.GetID());
    event.SetSource(object.m_Name);
    event.SetTimeStamp(TLX::Misc::now());
    event.SetMessage(found->event);
    event.SetSeverity(found->severity);
    event.SetPlaceHolder1(adapter.m_Name);
    event.SetPlaceHolder2(object.m_Name);
    QueuePrivateEvent(event);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanTopology() {
    TLX_TRACE(TRC_DETAIL, "ENTER ScanSystem(%d) PhyDrive=%d LogDrive=%d", 1,
              static_cast<int>(m_PhysicalDrives.size()), static_cast<int>(m_LogicalDrives.size()));
    for (PCDA controller : m_Controllers) {
        CVeltraneAdapter adapter;
        adapter.m_Controller = controller;
        CSnapshot snapshot;
        const PI::_ERROR_CODE result = ScanAdapterTopology(adapter, snapshot, true);
        // Each controller is read on its own: the others' objects stay held. A controller whose
        // read failed keeps its own held too.
        if (result == PI::ERR_SUCCESS) {
            m_Identities.Keep(adapter.m_LocationKey);
        } else {
            m_Identities.Keep(false);
        }
        adapter.SetParents({m_Plugin.GetID()});
        m_Plugin.GetChildren().push_back(adapter.GetID());
        m_Adapters.push_back(adapter);
        std::move(snapshot.ports.begin(), snapshot.ports.end(), std::back_inserter(m_Ports));
        std::move(snapshot.enclosures.begin(), snapshot.enclosures.end(),
                  std::back_inserter(m_Enclosures));
        std::move(snapshot.physicalDrives.begin(), snapshot.physicalDrives.end(),
                  std::back_inserter(m_PhysicalDrives));
        std::move(snapshot.logicalDrives.begin(), snapshot.logicalDrives.end(),
                  std::back_inserter(m_LogicalDrives));
        std::move(snapshot.arrays.begin(), snapshot.arrays.end(), std::back_inserter(m_Arrays));
        if (result == PI::ERR_SUCCESS) {
            WriteAdapterRows(m_Adapters.back(), true);
        }
    }
    TLX_TRACE(TRC_DETAIL, "LEAVE ScanSystem() -> %d", 0);
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::WriteAdapterRows(CVeltraneAdapter& adapter, bool insert) {
    CAdapterRow row;
    row.adapter = &adapter;
    SetDatabaseAdapterProperties(adapter, row.record);
    if (!insert) {
        m_Database->UpdateAdapterInDatabase(row);
        return;
    }
    // The first write goes as one whole: a row refused in its middle must not leave half the
    // adapter's tree, which the rescans' writes would never complete (enclosures have rows from
    // the first write only).
    const int written = m_Database->WriteTreeToDatabase([&] {
        m_Database->UpdateAdapterInDatabase(row);
        // Enclosures have rows from the first scan on; the drives' rows may name them.
        for (const CVeltraneEnclosure& enclosure : m_Enclosures) {
            if (enclosure.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
                RaidDataModels::Enclosure record;
                enclosure.SetDatabaseEnclosureProperties(record);
                m_Database->InsertEnclosureToDatabase(record);
            }
        }
        for (CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
                m_Database->UpdatePDInDatabase(drive);
            }
        }
        for (CVeltraneLogicalDrive& drive : m_LogicalDrives) {
            if (drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
                m_Database->UpdateLDInDatabase(drive);
            }
        }
        WriteArrays(adapter);
        WriteAssociations(adapter);
    });
    if (written == PI::ERR_SUCCESS) {
        m_UnwrittenAdapters.erase(adapter.m_GlobalAdapterNumber);
    } else {
        m_UnwrittenAdapters.insert(adapter.m_GlobalAdapterNumber);
    }
}

void IPLUGINAPI_IMPL::WriteUnwrittenAdapters() {
    for (CVeltraneAdapter& adapter : m_Adapters) {
        if (m_UnwrittenAdapters.count(adapter.m_GlobalAdapterNumber) != 0) {
            WriteAdapterRows(adapter, true);
        }
    }
}

void IPLUGINAPI_IMPL::WriteArrays(const CVeltraneAdapter& adapter) {
    for (const CVeltraneArray& array : m_Arrays) {
        if (array.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
            RaidDataModels::Array record;
            array.SetDatabaseArrayProperties(record);
            m_Database->UpdateArrayInDatabase(record);
        }
    }
}

// Every data drive of an array is associated with the first logical drive on that array.
void IPLUGINAPI_IMPL::WriteAssociations(const CVeltraneAdapter& adapter) {
    const std::int32_t number = adapter.m_GlobalAdapterNumber;
    for (const CVeltraneLogicalDrive& logical : m_LogicalDrives) {
        if (logical.m_GlobalAdapterNumber != number) {
            continue;
        }
        const CVeltraneLogicalDrive* first = nullptr;
        for (const CVeltraneLogicalDrive& other : m_LogicalDrives) {
            if (other.m_GlobalAdapterNumber == number &&
                other.m_ArrayNumber == logical.m_ArrayNumber) {
                first = &other;
                break;
            }
        }
        std::vector<const CVeltranePhysicalDrive*> members;
        if (first == &logical && logical.m_ArrayNumber != NO_NUMBER) {
            for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
                if (drive.m_GlobalAdapterNumber == number && drive.m_DataDrive &&
                    drive.m_ArrayNumber == logical.m_ArrayNumber) {
                    members.push_back(&drive);
                }
            }
        }
        m_Database->ReplaceAssociations(logical, members);
    }
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateAdapterTopology(std::int32_t globalAdapterNumber, bool fresh,
                                                       std::string* failure) {
    TLX_TRACE(TRC_DETAIL, "ENTER UpdateAdapterTopology ()");
    CVeltraneAdapter* current = nullptr;
    for (CVeltraneAdapter& adapter : m_Adapters) {
        if (adapter.m_GlobalAdapterNumber == globalAdapterNumber) {
            current = &adapter;
            break;
        }
    }
    if (current == nullptr) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    // The library serves the controller's data afresh. A controller that does not identify itself
    // says nothing about its drives: the model stays as it is.
    if (const SA_WORD identified = SA_ReinitializeCDA(current->m_Controller); identified != 1) {
        TLX_TRACE(TRC_DETAIL,
                  "LEAVE UpdateAdapterTopology, SA_ReinitializeCDA() -> %d, the model is kept",
                  identified);
        if (failure != nullptr) {
            *failure = "does not identify itself";
        }
        return PI::ERR_COMMAND_ERROR;
    }
    CVeltraneAdapter adapter;
    adapter.m_Controller = current->m_Controller;
    adapter.m_GlobalAdapterNumber = globalAdapterNumber;
    CSnapshot snapshot;
    const PI::_ERROR_CODE result = ScanAdapterTopology(adapter, snapshot, fresh);
    if (result != PI::ERR_SUCCESS) {
        TLX_TRACE(TRC_DETAIL,
                  "LEAVE UpdateAdapterTopology without SetAdapterTopology() because "
                  "ScanAdapterTopology() returns -> %d",
                  result);
        return result;
    }
    // Answers that describe no machine say nothing about it either: the model stays as it is,
    // and the status changes the scan read into them are not told.
    if (!snapshot.nonsense.empty()) {
        TLX_TRACE(TRC_DETAIL, "LEAVE UpdateAdapterTopology, %s, the model is kept",
                  snapshot.nonsense);
        if (failure != nullptr) {
            *failure = "answers what describes no machine: " + snapshot.nonsense;
        }
        return PI::ERR_COMMAND_ERROR;
    }
    // The controller read whole: what it no longer lists has gone; the others' objects stay.
    m_Identities.Keep(adapter.m_LocationKey);
    // The status changes of the drives kept, drives first and in the scan's order; a drive that
    // another one replaced at its place is matched to none, so it gives no status change.
    const auto statusChange = [&](const auto& held, const auto& now) {
        RaiseStatusChange(held.m_Status, now.m_Status, now, adapter);
    };
    const auto always = [](const auto&, const auto&) { return true; };
    PI::CScanComparison(m_PhysicalDrives, PI::ById)
        .Compare(snapshot.physicalDrives, {.changed = statusChange, .differs = always});
    // What the controller changed of a logical drive it keeps (a relabel, a migration, a grow),
    // each told as what it is.
    const auto logicalChange = [&](const CVeltraneLogicalDrive& held,
                                   const CVeltraneLogicalDrive& now) {
        RaiseStatusChange(held.m_Status, now.m_Status, now, adapter);
        const auto state = [](const CVeltraneLogicalDrive& drive) {
            return PI::CFollowedVolume{
                drive.m_Name, std::to_string(drive.m_RaidCode), std::to_string(drive.m_Size),
                drive.m_AdditionalStatus == PI::VAL_EXPANDING ||
                    drive.m_AdditionalStatus == PI::VAL_QUEUED_FOR_EXPANSION};
        };
        for (const PI::CFollowedChange& change : PI::VolumeChanges(state(held), state(now))) {
            PI::CEvent event;
            event.SetID(now.GetID());
            event.SetSource(now.m_Name);
            event.SetTimeStamp(TLX::Misc::now());
            event.SetMessage(change.message);
            event.SetSeverity(PI::SEVERITY_INFORMATION);
            event.SetPlaceHolder1(adapter.m_Name);
            event.SetPlaceHolder2(now.m_Name);
            event.SetPlaceHolder3(change.property);
            QueuePrivateEvent(event);
        }
    };
    PI::CScanComparison(m_LogicalDrives, PI::ById)
        .Compare(snapshot.logicalDrives, {.changed = logicalChange, .differs = always});
    const PI::_ERROR_CODE merged = SetAdapterTopology(adapter, snapshot);
    TLX_TRACE(TRC_DETAIL, "LEAVE UpdateAdapterTopology ()");
    return merged;
}

namespace {

// The rows of a controller's objects: a physical drive's by its unique volume id, the others' by
// their location key.
constexpr auto ByUniqueID = [](const CVeltranePhysicalDrive& drive) -> const std::string& {
    return drive.m_UniqueID;
};
constexpr auto ByLocationKey = [](const auto& object) -> const std::string& {
    return object.m_LocationKey;
};

// Takes the adapter's objects out of a list (the old set) and appends the new ones.
template <class Object>
std::vector<Object> Replace(std::vector<Object>& list, std::vector<Object>& fresh,
                            std::int32_t globalAdapterNumber) {
    std::vector<Object> old;
    std::vector<Object> kept;
    for (Object& object : list) {
        (object.m_GlobalAdapterNumber == globalAdapterNumber ? old : kept)
            .push_back(std::move(object));
    }
    list = std::move(kept);
    for (Object& object : fresh) {
        list.push_back(object);
    }
    return old;
}

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterTopology(CVeltraneAdapter& adapter,
                                                    CSnapshot& snapshot) {
    TLX_TRACE(TRC_DETAIL,
              "ENTER SetAdapterTopology for %s adapter, %d ports, %d enclosures, %d "
              "physicalDrives, %d logicalDrives",
              adapter.m_Name, static_cast<int>(snapshot.ports.size()),
              static_cast<int>(snapshot.enclosures.size()),
              static_cast<int>(snapshot.physicalDrives.size()),
              static_cast<int>(snapshot.logicalDrives.size()));
    const std::int32_t number = adapter.m_GlobalAdapterNumber;
    adapter.SetParents({m_Plugin.GetID()});
    CVeltraneAdapter* stored = nullptr;
    for (CVeltraneAdapter& entry : m_Adapters) {
        if (entry.m_GlobalAdapterNumber == number) {
            entry = adapter;
            stored = &entry;
            break;
        }
    }
    if (stored == nullptr) {
        return PI::ERR_SUCCESS;
    }
    m_Plugin.GetChildren().clear();
    for (const CVeltraneAdapter& entry : m_Adapters) {
        m_Plugin.GetChildren().push_back(entry.GetID());
    }
    Replace(m_Ports, snapshot.ports, number);
    Replace(m_Enclosures, snapshot.enclosures, number);

    const DatabaseTransaction transaction = m_Database->BeginDatabaseTransaction();
    // Physical drives by unique volume id, logical drives by location key.
    {
        std::vector<CVeltranePhysicalDrive> old =
            Replace(m_PhysicalDrives, snapshot.physicalDrives, number);
        if (old.size() != snapshot.physicalDrives.size()) {
            m_Plugin.IncrementChangeCount();
        }
        for (CVeltranePhysicalDrive& drive : old) {
            if (PI::FindByIdentity(snapshot.physicalDrives, ByUniqueID, drive.m_UniqueID) ==
                nullptr) {
                m_Database->DeletePDFromDatabase(drive);
            }
        }
        for (CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_GlobalAdapterNumber == number) {
                m_Database->UpdatePDInDatabase(drive);
            }
        }
    }
    {
        std::vector<CVeltraneLogicalDrive> old =
            Replace(m_LogicalDrives, snapshot.logicalDrives, number);
        if (old.size() != snapshot.logicalDrives.size()) {
            m_Plugin.IncrementChangeCount();
        }
        for (CVeltraneLogicalDrive& drive : old) {
            if (PI::FindByIdentity(snapshot.logicalDrives, ByLocationKey, drive.m_LocationKey) ==
                nullptr) {
                m_Database->DeleteLDFromDatabase(drive);
            }
        }
        for (CVeltraneLogicalDrive& drive : m_LogicalDrives) {
            if (drive.m_GlobalAdapterNumber == number) {
                m_Database->UpdateLDInDatabase(drive);
            }
        }
    }
    {
        std::vector<CVeltraneArray> old = Replace(m_Arrays, snapshot.arrays, number);
        if (old.size() != snapshot.arrays.size()) {
            m_Plugin.IncrementChangeCount();
        }
        for (const CVeltraneArray& array : old) {
            if (PI::FindByIdentity(snapshot.arrays, ByLocationKey, array.m_LocationKey) ==
                nullptr) {
                RaidDataModels::Array record;
                array.SetDatabaseArrayProperties(record);
                m_Database->DeleteArrayFromDatabase(record);
            }
        }
    }
    WriteAdapterRows(*stored, false);
    WriteArrays(*stored);
    WriteAssociations(*stored);
    m_Plugin.IncrementChangeCount();
    const auto bump = [number](auto& list) {
        for (auto& object : list) {
            if (object.m_GlobalAdapterNumber == number) {
                object.IncrementChangeCount();
            }
        }
    };
    bump(m_Adapters);
    bump(m_Ports);
    bump(m_Enclosures);
    bump(m_PhysicalDrives);
    bump(m_LogicalDrives);
    bump(m_Arrays);
    TLX_TRACE(TRC_DETAIL, "LEAVE SetAdapterTopology ret = %d", 0);
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsmartarray
