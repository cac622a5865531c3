// The worker and its cycle: a quick check of every device's status words and state at a third of
// the poll interval, and, when something moved, the interval has passed or a scan was asked for, a
// fresh scan of every device through the library, compared with the held objects by device index;
// the differences become events and database writes, and the core is woken.
#include "plgiomem.h"

#include "plgiomemDatabase.h"
#include "plgiomemVsl.h"

#include "PiScanComparison.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace NAMESPACE_plgiomem {

namespace {

// The two families of devices, by PCI device id, and the PCI ids under which each is found.
const std::vector<std::uint32_t> FAMILY_A = {0x1000, 0x1003, 0x1005, 0x1006,
                                             0x1007, 0x1008, 0x2001};
const std::vector<std::uint32_t> FAMILY_B = {0x3001, 0x3002};
const std::vector<std::string> FAMILY_A_PCI_IDS = {"1AED1000", "1AED1003", "1AED1005", "1AED1006",
                                                   "1AED1007", "1AED1008", "1AED2001"};
const std::vector<std::string> FAMILY_B_PCI_IDS = {"1AED3001", "1AED3002"};
constexpr const char* FAMILY_B_MODEL = "QUVO EP PX600";

// Readings of a status word a millisecond apart; only a word read alike every time is taken.
constexpr int STATUS_READINGS = 5;
constexpr std::uint64_t WARNING_IGNORED = 1ULL << 9;
constexpr std::uint64_t INFO_IGNORED = 1ULL << 0;

template <class Object>
Object* WithIndex(std::vector<Object>& objects, std::int32_t index) {
    for (Object& object : objects) {
        if (object.m_Index == index) {
            return &object;
        }
    }
    return nullptr;
}

// A device, and its drive, keep the ids their serial holds in the kept identities, whatever place
// the library's list gives them: another device put in the place of one is another device.

bool Contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Reads one status word five times; it takes the reading only when all five agree.
void ReadWord(vsl_handle_t device, bool (*has)(vsl_handle_t, vsl_error_t*),
              vsl_status_t (*get)(vsl_handle_t, std::uint64_t*, vsl_error_t*),
              std::uint64_t ignored, std::uint64_t& word) {
    CVslError error;
    if (!has(device, &error)) {
        return;
    }
    std::uint64_t first = 0;
    for (int reading = 0; reading < STATUS_READINGS; ++reading) {
        if (reading > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::uint64_t value = 0;
        get(device, &value, &error);
        value &= ~ignored;
        if (reading == 0) {
            first = value;
        } else if (value != first) {
            return;
        }
    }
    word = first;
}

void ReadStatusWords(vsl_handle_t device, std::uint64_t& errors, std::uint64_t& warnings,
                     std::uint64_t& info) {
    ReadWord(device, VSL(current_errors), 0, errors);
    ReadWord(device, VSL(current_warnings), WARNING_IGNORED, warnings);
    ReadWord(device, VSL(current_info), INFO_IGNORED, info);
}

std::string Format(const char* format, std::int64_t a, std::int64_t b, std::int64_t c,
                   std::int64_t d = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b),
                  static_cast<int>(c), static_cast<int>(d));
    return text;
}

} // namespace

std::int32_t IPLUGINAPI_IMPL::DisplayNumber(const CFusionIOAdapter& adapter,
                                            std::int32_t coreNumber) {
    return m_Identities.Number("adapter", adapter.m_SerialNumber, "", coreNumber);
}

std::string DisplayName(const CFusionIOAdapter& adapter, std::int32_t number) {
    char text[256];
    if (adapter.m_Model.find("QUVO") != std::string::npos) {
        std::snprintf(text, sizeof text, "%s (%d)", adapter.m_Model.c_str(), number);
    } else {
        std::snprintf(text, sizeof text, "SanDisk %s (%d)", adapter.m_BoardName.c_str(), number);
    }
    return text;
}

std::int32_t NumberInName(const std::string& name) {
    const std::size_t open = name.rfind(" (");
    std::int32_t number = -1;
    if (open == std::string::npos || name.back() != ')') {
        return -1;
    }
    const char* first = name.c_str() + open + 2;
    const char* last = name.c_str() + name.size() - 1;
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && first != last ? number : -1;
}

std::int32_t IPLUGINAPI_IMPL::WithOperationsUnderWay(const std::string& device,
                                                     std::int32_t state) const {
    if (state == static_cast<std::int32_t>(Vsl::STATE_ATTACHED) && m_AttachThread.Running() &&
        m_AttachDevice == device) {
        return Vsl::STATE_ATTACHING;
    }
    if (state == static_cast<std::int32_t>(Vsl::STATE_DETACHED) && m_DetachThread.Running() &&
        m_DetachDevice == device) {
        return Vsl::STATE_DETACHING;
    }
    return state;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CFusionIOAdapter>& adapters,
                                            std::vector<CFusionIOPhysicalDrive>& drives,
                                            bool first) {
    TLX_TRACE(TRC_ENTRY, "ENTER ScanSystem(%d) PhyDrive=%d", static_cast<int>(first),
              static_cast<int>(m_PhysicalDrives.size()));
    adapters.clear();
    drives.clear();
    // A device that came after the start is scanned, and raises its add event, like any other.
    if (!first) {
        EnumerateDevices();
    }
    std::string refused;
    // At the first scan the lists filled are the held ones themselves, with nothing held yet.
    PI::CScanComparison heldAdapters(m_Adapters, PI::ById, first);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, first);
    m_Identities.NewScan();
    for (const CDeviceEntry& entry : m_Devices) {
        const auto index = static_cast<std::int32_t>(entry.index);
        CVslHandle device;
        CVslError error;
        if (vsl_iom_create_by_name(entry.path.c_str(), device.Out(), &error) != Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "ScanSystem, vsl_iom_create_by_name = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            refused = "vsl_iom_create_by_name(" + entry.path +
                      ") = " + std::to_string(error.number) + " (" + error.Text() + ")";
            continue;
        }
        const vsl_handle_t handle = device.Get();
        // What in the device's answers makes no sense: the scan fails on it, since a device told
        // by a serial it does not have would be another device, its objects and rows new.
        std::string nonsense;
        CFusionIOAdapter adapter;
        adapter.SetType(PI::OBJ_PCIE_ADAPTER);
        adapter.m_Index = index;
        adapter.m_Vendor = DEVICE_VENDOR;
        adapter.m_DeviceName = entry.path;
        CFusionIOPhysicalDrive drive;
        drive.SetType(PI::OBJ_PHYSICAL_DRIVE);
        drive.m_Index = index;
        drive.m_DeviceName = entry.path;

        // Status words that cannot be read now stay as last read at this place.
        const CFusionIOAdapter* stored = first ? nullptr : WithIndex(m_Adapters, index);
        if (stored != nullptr) {
            adapter.m_ErrorBits = stored->m_ErrorBits;
            adapter.m_WarningBits = stored->m_WarningBits;
            adapter.m_InfoBits = stored->m_InfoBits;
        }
        // The plugin is the adapter's parent in every scan, so that an unchanged adapter compares
        // equal to the stored one.
        adapter.SetParents({m_Plugin.GetID()});

        if (vsl_open(handle, &error) != Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "ScanSystem, vsl_open = %d (%s)", static_cast<int>(error.number),
                      error.Text());
            m_ScanFailure = "vsl_open(" + entry.path + ") = " + std::to_string(error.number) +
                            " (" + error.Text() + ")";
            return PI::ERR_COMMAND_ERROR;
        }

        std::uint32_t value = 0;
        if (ReadVsl(VSL(pci_bus), handle, value)) {
            adapter.m_Bus = value & 0xFF;
        }
        if (ReadVsl(VSL(pci_device), handle, value)) {
            adapter.m_Device = value & 0xFF;
        }
        if (ReadVsl(VSL(pci_function), handle, value)) {
            adapter.m_Function = value & 0xFF;
        }
        std::int64_t segment = -1;
        if (ReadVsl(VSL(pci_domain), handle, value)) {
            segment = value & 0xFFFF;
        }
        std::uint32_t deviceId = 0;
        vsl_pci_device_id(handle, &deviceId, &error);
        deviceId &= 0xFFFF;
        const bool familyA = Contains(FAMILY_A, deviceId);
        const bool familyB = Contains(FAMILY_B, deviceId);
        if (familyA || familyB) {
            if (segment == -1) {
                // The library does not know the PCI domain: the controller list does.
                std::int32_t pciSegment = 0, bus = 0, pciDevice = 0, function = 0;
                const TLXX::CConfigManager controllers;
                const bool found =
                    controllers.GetLocation(familyA ? FAMILY_A_PCI_IDS : FAMILY_B_PCI_IDS,
                                            entry.index + 1, pciSegment, bus, pciDevice, function);
                segment = found && static_cast<std::uint64_t>(bus) == adapter.m_Bus &&
                                  static_cast<std::uint64_t>(pciDevice) == adapter.m_Device &&
                                  static_cast<std::uint64_t>(function) == adapter.m_Function
                              ? pciSegment
                              : 0;
            }
            ReadVslText(VSL(board_name), handle, adapter.m_BoardName, &nonsense);
            adapter.m_Model = familyA ? adapter.m_BoardName : FAMILY_B_MODEL;
            // The driver's kernel module on Linux.
            adapter.m_DriverName = familyA ? "iomemory_vsl" : "iomemory_vsl4";
        }
        adapter.m_Segment = static_cast<std::uint64_t>(segment);

        PI::CGlobalAdapterID global(LOCALHOST);
        global.SetSegment(static_cast<std::int32_t>(segment));
        global.SetBus(static_cast<std::int32_t>(adapter.m_Bus));
        global.SetDevice(static_cast<std::int32_t>(adapter.m_Device));
        global.SetFunction(static_cast<std::int32_t>(adapter.m_Function));
        global.GenerateUniqueAdapterNumber();
        adapter.m_AdapterNumber = global.GetGlobalAdapterNumber();
        drive.m_AdapterNumber = adapter.m_AdapterNumber;

        if (segment != 0) {
            adapter.m_Location = Format("PCI:Segment=%d&Bus=%d&Device=%d&Function=%d", segment,
                                        static_cast<std::int64_t>(adapter.m_Bus),
                                        static_cast<std::int64_t>(adapter.m_Device),
                                        static_cast<std::int64_t>(adapter.m_Function));
        } else {
            adapter.m_Location =
                Format("PCI:Bus=%d&Device=%d&Function=%d", static_cast<std::int64_t>(adapter.m_Bus),
                       static_cast<std::int64_t>(adapter.m_Device),
                       static_cast<std::int64_t>(adapter.m_Function));
        }
        drive.m_Location = adapter.m_Location + "&ID=0";

        if (ReadVsl(VSL(pci_slot_num), handle, value)) {
            adapter.m_Slot = value & 0xFF;
        }
        adapter.m_BeaconSupported = vsl_has_beacon_state(handle, &error);
        if (first && adapter.m_BeaconSupported) {
            vsl_set_beacon_state(handle, 0, &error);
        }
        if (ReadVslSerial(handle, adapter.m_SerialNumber, nonsense)) {
            drive.m_SerialNumber = adapter.m_SerialNumber;
            // Known by its serial wherever it sits, never by its PCI slot: a card moved to
            // another slot keeps its unique id, and one put where another was takes its own.
            if (!adapter.m_SerialNumber.empty()) {
                adapter.m_Location = "IoMemory:Serial=" + adapter.m_SerialNumber;
                drive.m_Location = adapter.m_Location + "&ID=0";
            }
        }
        std::uint32_t major = 0, minor = 0, micro = 0, revision = 0;
        if (ReadVsl(VSL(fw_current_major_ver), handle, major) &&
            ReadVsl(VSL(fw_current_minor_ver), handle, minor) &&
            ReadVsl(VSL(fw_current_micro_ver), handle, micro) &&
            ReadVsl(VSL(fw_current_revision), handle, revision)) {
            adapter.m_FirmwareVersion = Format("%d.%d.%d (%d)", major, minor, micro, revision);
        } else {
            ReadVslText(VSL(fw_current_version), handle, adapter.m_FirmwareVersion, &nonsense);
        }
        if (ReadVsl(VSL(external_power_requirement), handle, value)) {
            adapter.m_ExternalPowerRequirement = value == 1   ? PI::VAL_OPTIONAL
                                                 : value == 2 ? PI::VAL_REQUIRED
                                                              : PI::VAL_NONE;
        }
        ReadVsl(VSL(external_power_connected), handle, adapter.m_ExternalPowerConnected);
        ReadVsl(VSL(pcie_slot_power_watts), handle, adapter.m_SlotPowerWatts);
        {
            CVslHandle power;
            if (vsl_adapter_create(handle, power.Out(), &error) == Vsl::SUCCESS) {
                ReadVsl(VSL(power_limit_watts), power.Get(), adapter.m_PowerLimitWatts);
            }
        }
        ReadVsl(VSL(temp_internal_warn_deg_c), handle, adapter.m_TempWarning);
        ReadVsl(VSL(temp_setpoint_high_deg_c), handle, adapter.m_TempSetpointHigh);
        ReadVslText(VSL(driver_version), handle, adapter.m_DriverVersion, &nonsense);
        ReadVsl(VSL(temp_internal_deg_c), handle, adapter.m_Temperature);

        ReadStatusWords(handle, adapter.m_ErrorBits, adapter.m_WarningBits, adapter.m_InfoBits);
        if (first) {
            adapter.StartHistory();
        }
        adapter.m_MinimalModeReason = 0;
        if (ReadVsl(VSL(iom_state), handle, value)) {
            adapter.m_IomStateKnown = true;
            if (value == Vsl::STATE_MINIMAL) {
                ReadVsl(VSL(minimal_mode_reason), handle, adapter.m_MinimalModeReason);
            }
            adapter.m_IomState =
                WithOperationsUnderWay(entry.path, static_cast<std::int32_t>(value));
        }
        if (ReadVsl(VSL(write_throttling_state), handle, value)) {
            adapter.m_WriteThrottling = value == 1   ? PI::VAL_PARTIAL
                                        : value == 2 ? PI::VAL_COMPLETE
                                                     : PI::VAL_NONE;
        }
        ReadVsl(VSL(write_throttling_reason), handle, adapter.m_WriteThrottlingReason);
        adapter.DeriveStatus();

        std::uint64_t wide = 0;
        if (ReadVsl(VSL(factory_size_bytes), handle, wide)) {
            adapter.m_FactorySizeMB = wide >> 20;
        }
        if (ReadVsl(VSL(first_use_ts), handle, wide)) {
            adapter.m_FirstUseTime = static_cast<std::int64_t>(wide * 1000);
        }
        if (ReadVsl(VSL(origin_ts), handle, wide)) {
            adapter.m_OriginTime = static_cast<std::int64_t>(wide * 1000);
        }
        float threshold = 0;
        if (ReadVsl(VSL(reserve_warning_threshold_percent), handle, threshold)) {
            adapter.m_ReserveWarningThreshold = static_cast<std::int32_t>(threshold);
        }

        if (ReadVsl(VSL(sector_size_bytes), handle, value)) {
            drive.m_BlockSize = static_cast<std::int32_t>(value);
        }
        std::uint64_t sizeMB = 0;
        if (ReadVsl(VSL(size_bytes), handle, wide)) {
            sizeMB = wide >> 20;
            drive.m_ConfigurableSizeMB = sizeMB;
        }
        {
            CVslHandle format;
            if (vsl_iom_format_create(handle, format.Out(), &error) != Vsl::SUCCESS) {
                TLX_TRACE(TRC_LIBRARY, "ScanSystem, vsl_iom_format_create = %d (%s)",
                          static_cast<int>(error.number), error.Text());
            } else {
                const vsl_handle_t object = format.Get();
                if (ReadVsl(VSL_FORMAT(min_sector_size_bytes), object, value)) {
                    drive.m_MinBlockSize = static_cast<std::int32_t>(value);
                }
                if (ReadVsl(VSL_FORMAT(max_sector_size_bytes), object, value)) {
                    drive.m_MaxBlockSize = static_cast<std::int32_t>(value);
                }
                if (ReadVsl(VSL_FORMAT(sector_size_multiplier), object, value)) {
                    drive.m_BlockSizeStep = value == 0 ? 1 : static_cast<std::int32_t>(value);
                }
                ReadVsl(VSL_FORMAT(power_of_two_sector_size), object, drive.m_PowerOfTwoBlockSizes);
                if (ReadVsl(VSL_FORMAT(size_bytes), object, wide)) {
                    drive.m_FormattedSizeMB = wide >> 20;
                }
                std::uint8_t percent = 0;
                if (ReadVsl(VSL_FORMAT(size_pct), object, percent)) {
                    drive.m_FormattedPercent = percent;
                } else if (sizeMB != 0) {
                    drive.m_FormattedPercent = drive.m_FormattedSizeMB * 100 / sizeMB;
                }
                if (ReadVsl(VSL_FORMAT(max_size_bytes), object, wide)) {
                    drive.m_ConfigurableSizeMB = wide >> 20;
                }
                bool disallowed = false;
                if (ReadVsl(VSL_FORMAT(disallow_overformat), object, disallowed)) {
                    drive.m_OverformatAllowed = !disallowed;
                }
                if (drive.m_OverformatAllowed && vsl_iom_format_has_size_mode(object, &error) &&
                    vsl_iom_format_set_size_mode(object, Vsl::SIZE_MODE_OVERFORMAT, &error) ==
                        Vsl::SUCCESS &&
                    ReadVsl(VSL_FORMAT(max_size_bytes), object, wide)) {
                    drive.m_ConfigurableSizeMB = wide >> 20;
                }
            }
        }

        // The device's VSUs can be made online and offline where it has any with a state.
        vsl_handle_t vsu = 0;
        while (vsl_vsu_iterate(handle, &vsu, true, &error)) {
            drive.m_VsuSupported = drive.m_VsuSupported || vsl_has_vsu_state(vsu, &error);
        }

        drive.m_Vendor = DEVICE_VENDOR;
        if (!ReadVslText(VSL(product_name), handle, drive.m_ProductName, &nonsense)) {
            drive.m_ProductName = adapter.m_BoardName;
        }
        drive.m_PhysicalSizeMB = adapter.m_FactorySizeMB;
        char name[256];
        if (adapter.m_Model.find("QUVO") == std::string::npos) {
            std::snprintf(name, sizeof name, "%s (0)", drive.m_ProductName.c_str());
        } else {
            const std::uint64_t tebibytes = adapter.m_FactorySizeMB >> 20;
            const char* pattern = tebibytes == 1   ? "%s 1.3TB (0)"
                                  : tebibytes == 2 ? "%s 2.6TB (0)"
                                                   : "%s 5.2TB (0)";
            std::snprintf(name, sizeof name, pattern, adapter.m_Model.c_str());
        }
        drive.m_Name = name;

        // A device at a location the start did not number takes its number now, so that it is
        // named, and its arrival told, as one found at the start.
        const std::int32_t number = AdapterNumber(
            m_AdapterIDs, PI::CAdapterID(static_cast<std::int32_t>(adapter.m_Segment),
                                         static_cast<std::int32_t>(adapter.m_Bus),
                                         static_cast<std::int32_t>(adapter.m_Device),
                                         static_cast<std::int32_t>(adapter.m_Function)));

        vsl_close(handle, &error);
        device.Destroy();
        if (!nonsense.empty()) {
            TLX_TRACE(TRC_LIBRARY, "ScanSystem, %s answers nonsense: %s", entry.path, nonsense);
            m_ScanFailure = "the answers for " + entry.path + " make no sense: " + nonsense;
            return PI::ERR_COMMAND_ERROR;
        }

        // Another device at the place of a stored one (another serial) is a new device with objects
        // of its own, not the stored one changed.
        adapter.SetID(m_Identities.Id("adapter", adapter.m_SerialNumber));
        drive.SetID(m_Identities.Id("drive", drive.m_SerialNumber));
        // The REST id follows the device, not its place.
        adapter.m_AdapterNumber = m_Identities.GlobalAdapterNumber("drive", drive.m_SerialNumber,
                                                                   adapter.m_AdapterNumber);
        drive.m_AdapterNumber = adapter.m_AdapterNumber;
        if (number != -1) {
            adapter.m_Name = DisplayName(adapter, DisplayNumber(adapter, number));
        }
        if (heldAdapters.Identify(adapter) == nullptr && stored != nullptr) {
            TLX_TRACE(TRC_LIBRARY, "ScanSystem, another device at %s", entry.path);
        }
        if (heldDrives.Identify(drive) == nullptr && !first) {
            TLX_TRACE(TRC_ENTRY, "The drive is not found yet!");
        }

        drive.m_Status = adapter.m_Status == PI::VAL_OK || adapter.m_Status == PI::VAL_WARNING
                             ? PI::VAL_AVAILABLE
                             : PI::VAL_FAILED;
        adapter.GetChildren().push_back(drive.GetID());
        drive.GetParents().push_back(adapter.GetID());
        adapters.push_back(adapter);
        drives.push_back(drive);
    }
    // One device the library does not know has gone; none of them known at all is the library's
    // failure (its state unreadable), which must not empty the model.
    if (!first && adapters.empty() && !m_Adapters.empty()) {
        TLX_TRACE(TRC_ENTRY, "LEAVE ScanSystem() no device could be read -> %d",
                  PI::ERR_COMMAND_ERROR);
        m_ScanFailure = "no device could be read, " + refused;
        return PI::ERR_COMMAND_ERROR;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ScanSystem() -> %d", 0);
    return PI::ERR_SUCCESS;
}

std::string IPLUGINAPI_IMPL::LeftOutDevices(const std::vector<CFusionIOAdapter>& adapters) {
    const TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    // A device found at the function now stands in the held one's place: that one is gone.
    const auto present = [&](const CFusionIOAdapter& held) {
        const bool taken =
            std::any_of(adapters.begin(), adapters.end(), [&](const CFusionIOAdapter& fresh) {
                return fresh.m_Segment == held.m_Segment && fresh.m_Bus == held.m_Bus &&
                       fresh.m_Device == held.m_Device && fresh.m_Function == held.m_Function;
            });
        return !taken &&
               TLXX::Platform::PciFunctionPresent(roots, static_cast<std::int32_t>(held.m_Segment),
                                                  static_cast<std::int32_t>(held.m_Bus),
                                                  static_cast<std::int32_t>(held.m_Device),
                                                  static_cast<std::int32_t>(held.m_Function));
    };
    return PI::LeftOutFailure(
        PI::CScanComparison(m_Adapters, PI::ById).LeftOut(adapters, present),
        [](const CFusionIOAdapter& held) { return "device " + held.m_SerialNumber; });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CFusionIOAdapter>& adapters,
                                              std::vector<CFusionIOPhysicalDrive>& drives) {
    TLX_TRACE(TRC_ENTRY, "ENTER UpdateSystem");
    PI::_ERROR_CODE result = PI::ERR_GENERAL;
    std::vector<PI::CEvent> events;
    std::vector<CFusionIOAdapter*> inserted;
    std::vector<CFusionIOAdapter*> updated;
    std::vector<CFusionIOAdapter> removed;
    std::vector<CFusionIOPhysicalDrive*> insertedDrives;
    const auto adapterEvent = [&](const CFusionIOAdapter& adapter, std::int32_t message,
                                  std::int32_t severity) {
        PI::CEvent event;
        event.SetID(adapter.GetID());
        event.SetMessage(message);
        event.SetSeverity(severity);
        event.SetTimeStamp(TLX::Misc::now());
        event.SetSource(adapter.m_Name);
        event.SetPlaceHolder1(adapter.m_Name);
        events.push_back(event);
    };

    // A stored object is the one of the same id, which its serial gave it.
    const auto storedAdapter = [this](const CFusionIOAdapter& adapter) -> CFusionIOAdapter* {
        return PI::FindObjectByID(m_Adapters, adapter.GetID());
    };
    const PI::CScanHooks<CFusionIOAdapter> adapterHooks{
        .added =
            [&](CFusionIOAdapter& adapter) {
                TLX_TRACE(TRC_LIBRARY, "UpdateSystem() new Adapter detected: (%d)",
                          adapter.m_Index);
                m_Plugin.IncrementChangeCount();
                adapterEvent(adapter, PI::EVT_CTRL_PNPADD, PI::SEVERITY_INFORMATION);
                result = PI::ERR_SUCCESS;
                inserted.push_back(&adapter);
                for (CFusionIOPhysicalDrive& drive : drives) {
                    if (drive.m_SerialNumber == adapter.m_SerialNumber) {
                        drive.m_AdapterNumber = adapter.m_AdapterNumber;
                        insertedDrives.push_back(&drive);
                        break;
                    }
                }
            },
        .changed =
            [&](CFusionIOAdapter& stored, CFusionIOAdapter& adapter) {
                TLX_TRACE(TRC_LIBRARY, "UpdateSystem() Adapter for update detected: (%d)",
                          adapter.m_Index);
                stored.Update(adapter, events);
                // The change counted on the stored adapter goes on with the one that replaces it.
                adapter.SetChangeCount(stored.GetChangeCount());
                result = PI::ERR_SUCCESS;
                updated.push_back(&adapter);
            },
        .removed =
            [&](CFusionIOAdapter& stored) {
                TLX_TRACE(TRC_LIBRARY, "UpdateSystem() Adapter removed (%d)", stored.m_Index);
                m_Plugin.IncrementChangeCount();
                adapterEvent(stored, PI::EVT_CTRL_PNPREMOVE, PI::SEVERITY_WARNING);
                result = PI::ERR_SUCCESS;
                removed.push_back(stored);
            },
    };
    PI::CScanComparison(m_Adapters, PI::ById).Compare(adapters, adapterHooks);

    // A drive is available while its adapter is well enough, by the adapter's words as they stand
    // after the debounce.
    for (CFusionIOPhysicalDrive& drive : drives) {
        if (const CFusionIOAdapter* adapter = WithIndex(adapters, drive.m_Index)) {
            drive.m_Status = adapter->m_Status == PI::VAL_OK || adapter->m_Status == PI::VAL_WARNING
                                 ? PI::VAL_AVAILABLE
                                 : PI::VAL_FAILED;
        }
    }

    m_Plugin.GetChildren().clear();
    for (CFusionIOAdapter& adapter : adapters) {
        adapter.SetParents({m_Plugin.GetID()});
        m_Plugin.GetChildren().push_back(adapter.GetID());
    }

    const PI::CScanHooks<CFusionIOPhysicalDrive> driveHooks{
        .changed =
            [&](CFusionIOPhysicalDrive& stored, CFusionIOPhysicalDrive& drive) {
                if (const CFusionIOAdapter* adapter = WithIndex(adapters, drive.m_Index)) {
                    stored.Update(drive, *adapter, events);
                    drive.SetChangeCount(stored.GetChangeCount());
                    result = PI::ERR_SUCCESS;
                }
            },
    };
    PI::CScanComparison(m_PhysicalDrives, PI::ById).Compare(drives, driveHooks);

    // The sample rings belong to their device: each new adapter takes over the rings of the stored
    // adapter of its device, whatever its position in the list.
    std::vector<CFusionIOAdapter> held;
    held.reserve(adapters.size());
    for (const CFusionIOAdapter& adapter : adapters) {
        if (const CFusionIOAdapter* stored = storedAdapter(adapter)) {
            held.push_back(*stored);
            held.back() = adapter;
        } else {
            held.push_back(adapter);
        }
    }
    m_Adapters = std::move(held);
    m_PhysicalDrives = drives;

    QueueEvents(events);

    // The rows of their drives go with them (the database's cascade). Rows are kept by the
    // adapter's number, which a device that takes another's place takes over: the old rows go
    // first.
    for (CFusionIOAdapter& adapter : removed) {
        m_Database->DeleteAdapterFromDatabase(adapter);
    }
    for (const CFusionIOAdapter* adapter : inserted) {
        m_Database->InsertAdapterToDatabase(*WithIndex(m_Adapters, adapter->m_Index));
    }
    for (const CFusionIOAdapter* adapter : updated) {
        m_Database->UpdateAdapterInDatabase(*WithIndex(m_Adapters, adapter->m_Index));
    }
    for (const CFusionIOPhysicalDrive* drive : insertedDrives) {
        InsertDrive(*WithIndex(m_PhysicalDrives, drive->m_Index));
    }
    for (CFusionIOPhysicalDrive& drive : m_PhysicalDrives) {
        UpdateDrive(drive);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE UpdateSystem ret = %d", result);
    return result;
}

bool IPLUGINAPI_IMPL::QuickCheckFindsChange() {
    for (const CFusionIOAdapter& adapter : m_Adapters) {
        CVslHandle device;
        CVslError error;
        if (vsl_iom_create_by_name(adapter.m_DeviceName.c_str(), device.Out(), &error) !=
            Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "Worker, vsl_iom_create_by_name = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            continue;
        }
        if (vsl_open(device.Get(), &error) != Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "Worker, vsl_open = %d (%s)", static_cast<int>(error.number),
                      error.Text());
            continue;
        }
        std::uint64_t errors = adapter.m_ErrorBits;
        std::uint64_t warnings = adapter.m_WarningBits;
        std::uint64_t info = adapter.m_InfoBits;
        ReadStatusWords(device.Get(), errors, warnings, info);
        std::uint32_t state = 0;
        ReadVsl(VSL(iom_state), device.Get(), state);
        const std::int32_t shown =
            WithOperationsUnderWay(adapter.m_DeviceName, static_cast<std::int32_t>(state));
        vsl_close(device.Get(), &error);
        if (errors != adapter.m_ErrorBits || warnings != adapter.m_WarningBits ||
            info != adapter.m_InfoBits || shown != adapter.m_IomState) {
            return true;
        }
    }
    return false;
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    const auto wakeInterval = [this] { return m_Plugin.m_PollInterval.Milliseconds() / 3; };
    auto lastScan = std::chrono::steady_clock::now();
    bool due = false;
    m_Worker.Loop(
        [&](PI::WorkerWake woken) {
            if (woken == PI::WorkerWake::Forced) {
                TLX_TRACE(TRC_DETAIL, "Worker() m_ForceWorker event received, force scan");
                due = true;
            } else if (woken == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_DETAIL, "Worker() m_PrivateEvent event received");
                PI::WakeCore(*this);
                return;
            } else {
                TLX_TRACE(TRC_DETAIL, "Worker() timeout event received");
                const auto since = std::chrono::steady_clock::now() - lastScan;
                if (!due && since > std::chrono::seconds(m_Plugin.m_PollInterval.Seconds())) {
                    due = true;
                }
            }
            // The quick check runs under the data lock alone; the scan it finds due runs under
            // both locks, and the core is woken after it with neither held.
            ScanCycle(
                m_EventsLock, m_Plugin, &m_Library, m_Events, PLUGIN_NAME,
                [&] {
                    PI::CScanOutcome outcome;
                    std::vector<CFusionIOAdapter> adapters;
                    std::vector<CFusionIOPhysicalDrive> drives;
                    TLX_TRACE(TRC_DETAIL, "Before ScanSystem()");
                    const PI::_ERROR_CODE scanned = ScanSystem(adapters, drives, false);
                    TLX_TRACE(TRC_DETAIL, "After ScanSystem() ret = %d", scanned);
                    lastScan = std::chrono::steady_clock::now();
                    due = false;
                    if (scanned != PI::ERR_SUCCESS) {
                        outcome.answered = false;
                        outcome.failure = m_ScanFailure;
                        return outcome;
                    }
                    // A device the library left out while its PCI function is still there is
                    // its partial answer, not the device gone: the model stays as it is.
                    if (std::string left = LeftOutDevices(adapters); !left.empty()) {
                        outcome.answered = false;
                        outcome.failure = std::move(left);
                        return outcome;
                    }
                    m_Identities.Keep();
                    TLX_TRACE(TRC_DETAIL, "Before UpdateSystem()");
                    const PI::_ERROR_CODE result = UpdateSystem(adapters, drives);
                    TLX_TRACE(TRC_DETAIL, "After UpdateSystem() ret = %d", result);
                    for (CFusionIOAdapter& adapter : m_Adapters) {
                        adapter.SetParents({m_Plugin.GetID()});
                        adapter.IncrementChangeCount();
                    }
                    outcome.updated = result == PI::ERR_SUCCESS;
                    TLX_TRACE(TRC_DETAIL, "Worker() after bscan");
                    return outcome;
                },
                [&] {
                    if (!due) {
                        due = QuickCheckFindsChange();
                    }
                    return due;
                });
            TLX_TRACE(TRC_DETAIL, "Worker() before restart interval");
        },
        [&] { return static_cast<unsigned>(wakeInterval()); },
        static_cast<unsigned>(wakeInterval()));
    TLX_TRACE(TRC_DETAIL, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
}

} // namespace NAMESPACE_plgiomem
