// The AHCI plugin's life cycle: the first scan at INITIALIZE, the worker that scans every poll
// interval, the comparison of old and new state with its events, and the topology.
#include "plgsata.h"

#include "Linux/AhciDevices_Linux.h"

#include "PiScanComparison.h"
#include "Storage.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxSystemRecords.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace NAMESPACE_plgsata {

namespace {

// SMART data is read at most once per disk in this time, whatever the poll interval.
constexpr std::uint64_t SMART_CACHE_MS = 300000;

// A disk is the same drive by its serial, and by its device path where a drive gives no serial:
// its key in the kept identities. Two disks that swap their device names each stay the drive they
// are, with their numbers, which follow the disk's world wide id; another disk put in the place of
// one is another drive.
std::string DriveKey(const NAMESPACE_plgsata::CAHCIPhysicalDrive& drive) {
    return drive.m_SerialNumber.empty() ? "path " + drive.m_DevicePath
                                        : "serial " + drive.m_SerialNumber;
}

// The kernel names another disk by the device path once the disk has gone.
PI::KeyLife DriveKeyLife(const NAMESPACE_plgsata::CAHCIPhysicalDrive& drive) {
    return drive.m_SerialNumber.empty() ? PI::KeyLife::GivenAgain : PI::KeyLife::Lasting;
}

bool EqualNoCase(const std::string& left, const std::string& right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string Trimmed(const std::string& text) {
    const auto first =
        std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    const auto last = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) {
                          return std::isspace(c);
                      }).base();
    return first < last ? std::string(first, last) : std::string();
}

// Whether IDENTIFY words describe a drive: not all zeros or all ones, the integrity word's checksum
// right where its signature says there is one, and a model text. A drive may give no serial.
bool IdentifyMakesSense(const Platform::IdentifyWords& words) {
    const auto all = [&](std::uint16_t value) {
        return std::all_of(words.begin(), words.end(),
                           [value](std::uint16_t w) { return w == value; });
    };
    if (all(0) || all(0xFFFF)) {
        return false;
    }
    if ((words[255] & 0xFF) == 0xA5) {
        unsigned sum = 0;
        for (const std::uint16_t word : words) {
            sum += (word & 0xFFu) + (word >> 8);
        }
        if ((sum & 0xFFu) != 0) {
            return false;
        }
    }
    return std::any_of(words.begin() + 27, words.begin() + 47, [](std::uint16_t word) {
        const auto blank = [](unsigned c) { return c == 0 || std::isspace(static_cast<int>(c)); };
        return !blank(word >> 8) || !blank(word & 0xFFu);
    });
}

std::string AdapterName(const std::string& product, std::int32_t number) {
    return "Windows " + product + " (" + std::to_string(number) + ")";
}

// The temperature from the SMART attribute table: attributes 190 and 194, a later entry over an
// earlier one.
void ReadTemperature(const Platform::SmartSector& data, std::uint8_t& temperature) {
    for (int entry = 0; entry < 30; ++entry) {
        const std::uint8_t* attribute = &data[2 + 12 * entry];
        const std::uint8_t raw = attribute[5];
        const std::uint8_t current = attribute[3];
        if (attribute[0] == 190 && raw >= 1 && raw <= 127) {
            temperature = raw;
        } else if (attribute[0] == 194) {
            if (raw >= 1 && raw <= 127) {
                temperature = raw;
            } else if (current >= 1 && current <= 127) {
                temperature = current;
            }
        }
    }
}

// What names the drive itself rather than the node it sits on: its world wide name where it
// states one (word 87 bit 8), else its model and serial number, as their IDENTIFY words; empty for
// a drive that states neither a name nor a serial number, which nothing can tell from another.
std::string SmartCacheKey(const Platform::IdentifyWords& words) {
    const auto hex = [&](std::size_t first, std::size_t last) {
        std::string text;
        char word[5];
        for (std::size_t i = first; i <= last; ++i) {
            std::snprintf(word, sizeof(word), "%04x", static_cast<unsigned>(words[i]));
            text += word;
        }
        return text;
    };
    const bool named = (words[87] & 0xC100) == 0x4100 &&
                       std::any_of(&words[108], &words[112], [](auto w) { return w != 0; });
    if (named) {
        return "wwn:" + hex(108, 111);
    }
    const bool serial =
        std::any_of(&words[10], &words[20], [](auto w) { return w != 0 && w != 0x2020; });
    return serial ? "sn:" + hex(27, 46) + ":" + hex(10, 19) : std::string();
}

} // namespace

bool IPLUGINAPI_IMPL::GetCachedSmartData(Platform::IAtaDisk& disk,
                                         const Platform::IdentifyWords& identify,
                                         std::array<std::uint8_t, 512>& data) {
    const std::string identity = SmartCacheKey(identify);
    const auto found = identity.empty() ? m_SmartCache.end() : m_SmartCache.find(identity);
    if (found != m_SmartCache.end()) {
        data = found->second.m_Data;
        if (TLX::Misc::now() - found->second.m_ReadTime <= SMART_CACHE_MS) {
            return true;
        }
    }
    Platform::SmartSector fresh{};
    if (!disk.ReadSmartData(fresh)) {
        return false;
    }
    data = fresh;
    if (!identity.empty()) {
        m_SmartCache[identity] = CSmartCacheEntry{TLX::Misc::now(), fresh};
    }
    return true;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRACE_ENTRY, "ENTER Initialize()");
    const std::pair<TLX::Threading::CEvent*, bool> events[] = {
        {&m_ForceWorker, false}, {&m_StopRequest, true}, {&m_PrivateEvent, false}};
    for (const auto& [event, manualReset] : events) {
        if (event->Init(false, manualReset) != 1) {
            TLX_TRACE(TRACE_ENTRY,
                      "LEAVE Initialize() event Init() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                      PI::ERR_LOCK_INITIALIZATION_FAILED);
            return PI::ERR_LOCK_INITIALIZATION_FAILED;
        }
    }
    std::vector<std::int32_t> disks;
    if (!Platform::EnumerateAHCIDisks(m_DriverName, disks)) {
        std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME, 0UL);
        std::fflush(stdout);
        TLX_TRACE(TRACE_ENTRY,
                  "LEAVE Initialize() Registry check -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    m_DriverVersion = Platform::DriverVersion(m_DriverName);

    const std::lock_guard lock(m_DataLock);
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    PI::_ERROR_CODE result = ScanSystem(m_Adapters, m_PhysicalDrives, true);
    m_Identities.Keep();
    TLX_TRACE(TRACE_SCAN, "ScanSystem() ret = %d m_PhysicalDrives=%d", result,
              m_PhysicalDrives.size());
    if (result != PI::ERR_SUCCESS || m_Adapters.empty()) {
        DeletePluginFromDatabase();
        if (m_Storage) {
            DeleteAdapterRows(*m_Storage);
        }
        m_Adapters.clear();
        m_PhysicalDrives.clear();
        result = PI::ERR_NO_SUPPORTED_HARDWARE;
    } else {
        for (CAHCIAdapter& adapter : m_Adapters) {
            PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_PCISegment),
                              static_cast<std::int32_t>(adapter.m_PCIBus),
                              static_cast<std::int32_t>(adapter.m_PCIDevice),
                              static_cast<std::int32_t>(adapter.m_PCIFunction));
            id.SetAdapterIndex(adapter.m_AdapterNumber);
            adapters.push_back(id);
            m_Plugin.GetChildren().push_back(adapter.GetID());
            adapter.SetParents({m_Plugin.GetID()});
        }
        // One plugin row and one row per object, however many adapters there are.
        InsertPluginToDatabase();
        if (m_Storage) {
            for (const CAHCIAdapter& adapter : m_Adapters) {
                InsertObjectToDatabase(*m_Storage, adapter);
            }
            for (const CAHCIPhysicalDrive& drive : m_PhysicalDrives) {
                InsertObjectToDatabase(*m_Storage, drive);
            }
        }
    }
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME,
                static_cast<unsigned long>(m_Adapters.size()));
    std::fflush(stdout);
    TLX_TRACE(TRACE_ENTRY, "LEAVE Initialize() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRACE_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            // This plugin keeps no adapter rows: the name is all an adapter's number changes.
            for (CAHCIAdapter& adapter : m_Adapters) {
                for (const PI::CAdapterID& id : m_AdapterIDs) {
                    if (static_cast<std::uint64_t>(id.GetSegment()) == adapter.m_PCISegment &&
                        static_cast<std::uint64_t>(id.GetBus()) == adapter.m_PCIBus &&
                        static_cast<std::uint64_t>(id.GetDevice()) == adapter.m_PCIDevice &&
                        static_cast<std::uint64_t>(id.GetFunction()) == adapter.m_PCIFunction &&
                        id.GetAdapterNumber() != -1) {
                        adapter.m_Name = AdapterName(adapter.m_Product, id.GetAdapterNumber());
                        break;
                    }
                }
            }
            return true;
        });
    return taken;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRACE_ENTRY, "ENTER DeInitialize");
    // The core unloads the library after this returns: the worker is gone by then, or given up
    // on with the library kept mapped.
    if (!m_Worker.StopWithinBounds([] { TLX_TRACE(TRACE_SCAN, "Kill Worker"); })) {
        TLX_TRACE(TRACE_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRACE_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRACE_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_PhysicalDrives.size());
        if (m_Plugin.GetType() == PI::OBJ_PLUGIN) {
            PI::CObject plugin = m_Plugin;
            GetPluginProperties(plugin.GetProperties(), 1);
            plugin.SetOperations({PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1)});
            objects.push_back(plugin);
        }
        for (const CAHCIAdapter& adapter : m_Adapters) {
            PI::CObject object = adapter;
            GetAdapterProperties(adapter, object.GetProperties(), 1);
            object.SetOperations({});
            objects.push_back(object);
            TLX_TRACE(TRACE_COUNTS, "GetTopology() Adapter m_ID=0x%x", adapter.GetID());
        }
        for (const CAHCIPhysicalDrive& drive : m_PhysicalDrives) {
            PI::CObject object = drive;
            GetPhysicalDriveProperties(drive, object.GetProperties(), 1);
            object.SetOperations({});
            objects.push_back(object);
            TLX_TRACE(TRACE_COUNTS, "GetTopology() PhysicalDrive m_ID=0x%x", drive.GetID());
        }
    });
    TLX_TRACE(TRACE_ENTRY, "LEAVE GetTopology");
    return listed;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CAHCIAdapter>& adapters,
                                            std::vector<CAHCIPhysicalDrive>& drives,
                                            bool firstScan) {
    TLX_TRACE(TRACE_ENTRY, "ENTER ScanSystem(%d) PhyDrive=%d", firstScan, drives.size());
    adapters.clear();
    drives.clear();

    CAHCIAdapter adapter;
    adapter.m_AdapterNumber = 0;
    adapter.m_Product = AHCI_PRODUCT;
    adapter.m_Status = PI::VAL_OK;
    adapter.m_UniqueID = "PCI:Bus=0&Device=0&Function=0";
    adapter.m_Name = AdapterName(adapter.m_Product, 0);
    for (const PI::CAdapterID& id : m_AdapterIDs) {
        if (id.GetSegment() == 0 && id.GetBus() == 0 && id.GetDevice() == 0 &&
            id.GetFunction() == 0 && id.GetAdapterNumber() != -1) {
            adapter.m_Name = AdapterName(adapter.m_Product, id.GetAdapterNumber());
            break;
        }
    }
    // At the first scan the lists filled are the held ones themselves, so nothing is held yet.
    m_Identities.NewScan();
    adapter.SetID(m_Identities.Id("adapter", std::to_string(adapter.m_AdapterNumber)));
    PI::CScanComparison(m_Adapters, PI::ById, firstScan).Identify(adapter);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, firstScan);
    adapter.m_DriverName = m_DriverName;
    adapter.m_DriverVersion = m_DriverVersion;
    // Linked to the plugin object already, so that the comparison with the held adapter sees a
    // change only where there is one.
    if (m_Plugin.GetType() == PI::OBJ_PLUGIN) {
        adapter.SetParents({m_Plugin.GetID()});
    }

    std::string driverName;
    std::vector<std::int32_t> disks;
    std::string failure;
    Platform::EnumerateAHCIDisks(driverName, disks);
    const std::shared_ptr<Platform::IAtaTransport> transport = Platform::GetAtaTransport();
    for (const std::int32_t number : disks) {
        const std::string devicePath = Platform::DiskDevicePath(number);
        const std::unique_ptr<Platform::IAtaDisk> disk = transport->Open(devicePath);
        if (!disk) {
            // The node is gone with its disk.
            continue;
        }
        Platform::IdentifyWords words{};
        const bool answered = disk->IsSmartCapable() && disk->IdentifyDevice(words);
        if (!answered || !IdentifyMakesSense(words)) {
            // A disk the kernel still lists but that cannot say what it is now says nothing
            // about the drive: one held at this device keeps its object and last values. A disk
            // never seen is left out until it answers.
            const auto held = std::find_if(
                m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
                [&](const CAHCIPhysicalDrive& d) { return d.m_DevicePath == devicePath; });
            if (firstScan || held == m_PhysicalDrives.end()) {
                continue;
            }
            failure = devicePath + (answered ? " answers an IDENTIFY that makes no sense"
                                             : " does not answer IDENTIFY DEVICE");
            CAHCIPhysicalDrive drive = *held;
            m_Identities.Id("disk", DriveKey(drive), DriveKeyLife(drive));
            heldDrives.Identify(drive);
            drive.SetParents({adapter.GetID()});
            if (drive.m_Status == PI::VAL_AVAILABLE_SMART && adapter.m_Status == PI::VAL_OK) {
                adapter.m_Status = PI::VAL_WARNING;
            }
            adapter.GetChildren().push_back(drive.GetID());
            drives.push_back(drive);
            continue;
        }
        Platform::SmartSector smart{};
        const bool haveSmart = (words[0] & 0x40) != 0 && GetCachedSmartData(*disk, words, smart);

        CAHCIPhysicalDrive drive;
        std::uint64_t length = 0;
        if (disk->GetDiskLength(length)) {
            drive.m_Size = length / 1048576;
        }
        bool highFirst = true;
        std::string model = Trimmed(ReadIdentifyString(words.data(), 27, 46, true));
        if (EqualNoCase(model.substr(0, model.find_first_of(" \t")), "NIET")) {
            // This drive delivers its IDENTIFY strings in the other byte order.
            highFirst = false;
            model = Trimmed(ReadIdentifyString(words.data(), 27, 46, false));
        }
        PI::CPluginHelper::SplitSATAModelName(model, drive.m_Vendor, drive.m_Product);
        const std::size_t blank = model.find_first_of(" \t");
        const std::string word = model.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : Trimmed(model.substr(blank));
        if (!highFirst) {
            // The vendor of such a drive is its model's as it stands.
        } else if (word.size() >= 3 && word.find("M.2") != std::string::npos && rest.size() >= 5 &&
                   rest.find("(S42)") != std::string::npos) {
            drive.m_Vendor = "INNODISK";
            drive.m_Product = rest;
        } else if (const auto* known = PI::CPluginHelper::findLifeTimeProp(drive.m_Product)) {
            drive.m_Vendor = std::string(known->vendor);
        }
        drive.m_SerialNumber = Trimmed(ReadIdentifyString(words.data(), 10, 19, highFirst));
        drive.m_FirmwareVersion = Trimmed(ReadIdentifyString(words.data(), 23, 26, highFirst));
        const bool duvuzSsd = EqualNoCase(drive.m_Vendor, "DUVUZ") &&
                              EqualNoCase(drive.m_Product.substr(0, 3), "SSD");
        // Word 217 is the nominal rotation rate: 1 for a medium that does not rotate, 0401h to
        // FFFEh revolutions per minute; 0 (not reported) and the reserved values tell nothing, so
        // that a drive reporting none has no media type rather than that of a hard disk.
        const std::uint16_t rotation = static_cast<std::uint16_t>(words[217]);
        drive.m_MediaType = rotation == 1 || duvuzSsd                  ? PI::VAL_SSD
                            : rotation >= 0x0401 && rotation <= 0xFFFE ? PI::VAL_HDD
                                                                       : NO_MEDIA_TYPE;
        drive.m_AdapterNumber = adapter.m_AdapterNumber;
        drive.m_DeviceNumber = number;
        drive.m_DevicePath = devicePath;
        drive.m_UniqueID = "PCI:Bus=0&Device=0&Function=0&ID=" + std::to_string(number);
        // A model that names no maker has no vendor to stand before it.
        const bool vendorless = drive.m_Vendor.empty() && !drive.m_Product.empty();
        drive.m_Name = (vendorless ? "" : drive.m_Vendor + " ") + drive.m_Product + " (" +
                       std::to_string(number) + ")";

        drive.SetID(m_Identities.Id("disk", DriveKey(drive), DriveKeyLife(drive)));
        // Its number beside it in the record: a file of disk numbers lost in every copy is
        // rebuilt from what the core keeps of the disk.
        std::string systemDisk;
        std::uint32_t floor = 0;
        if (Platform::SystemDisk(number, systemDisk, floor)) {
            m_Identities.SystemDisk("disk", DriveKey(drive), systemDisk,
                                    static_cast<std::uint32_t>(number), floor);
        }
        if (heldDrives.Identify(drive) == nullptr && !firstScan) {
            TLX_TRACE(TRACE_ENTRY, "The drive is not found yet!");
        }

        if (haveSmart) {
            ReadTemperature(smart, drive.m_Temperature);
            PI::CSmartValues values(drive.m_Vendor, drive.m_Product);
            const bool supported =
                values.Evaluate(std::vector<std::uint8_t>(smart.begin(), smart.end()));
            if (values.HasPowerOnHours()) {
                drive.m_PowerOnHours = values.GetPowerOnHours();
            }
            if (supported) {
                drive.m_DataWritten = values.GetBytesWritten();
                drive.m_RemainingReserveSpace = values.GetRemainingReserveSpace();
                drive.m_RatedEndurance = values.GetRatedEndurance();
                drive.m_EstimatedLifetime = -1;
                PI::CPluginHelper::ComputeRemainingLifeTime(
                    std::max<std::uint64_t>(drive.m_PowerOnHours, 1), drive.m_DataWritten,
                    drive.m_RatedEndurance, values.GetLeadingFigure(), drive.m_EstimatedLifetime);
            }
        }

        drive.m_OSDeviceName = "Disk " + std::to_string(number);
        std::vector<TLXX::CSystemPartition> partitions;
        TLXX::CSystemPartitionTable(drive.m_OSDeviceName).GetPartitions(partitions);
        if (!partitions.empty()) {
            drive.m_Status = PI::VAL_OPERATIONAL;
        }
        if ((drive.m_RatedEndurance != -1 && drive.m_RatedEndurance >= 96) ||
            (drive.m_RemainingReserveSpace != -1 && drive.m_RemainingReserveSpace <= 9) ||
            (drive.m_EstimatedLifetime != -1 && drive.m_EstimatedLifetime / 24 < 60)) {
            drive.m_Status = PI::VAL_AVAILABLE_SMART;
        }
        if (drive.m_Status == PI::VAL_AVAILABLE_SMART && adapter.m_Status == PI::VAL_OK) {
            adapter.m_Status = PI::VAL_WARNING;
        }
        adapter.GetChildren().push_back(drive.GetID());
        drive.GetParents().push_back(adapter.GetID());
        drives.push_back(drive);
    }

    PI::CGlobalAdapterID global(LOCALHOST);
    global.SetAdapterUniqueID(0);
    global.GenerateUniqueAdapterNumber();
    adapter.m_GlobalAdapterNumber = global.GetGlobalAdapterNumber();
    adapters.push_back(adapter);
    for (CAHCIPhysicalDrive& drive : drives) {
        drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    }
    if (failure.empty()) {
        m_DiskLayer.Answered();
    } else if (auto event = m_DiskLayer.Failed(failure, adapter.GetID(), adapter.m_Name)) {
        m_Events.push_back(*event);
    }
    TLX_TRACE(TRACE_ENTRY, "LEAVE ScanSystem() -> %d", 0);
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::QueueEvent(const CAHCIPhysicalDrive& drive, std::int32_t number,
                                 std::int32_t severity, bool withFirmware) {
    const auto adapter = std::find_if(m_Adapters.begin(), m_Adapters.end(), [&](const auto& a) {
        return a.m_AdapterNumber == drive.m_AdapterNumber;
    });
    if (adapter == m_Adapters.end()) {
        return;
    }
    PI::CEvent event;
    event.SetID(drive.GetID());
    event.SetMessage(number);
    event.SetSeverity(severity);
    event.SetSource(drive.m_Name);
    event.SetTimeStamp(TLX::Misc::now());
    event.SetPlaceHolder1(adapter->m_Name);
    event.SetPlaceHolder2(std::to_string(drive.m_DeviceNumber));
    if (withFirmware) {
        event.SetPlaceHolder3(drive.m_FirmwareVersion);
        event.SetPlaceHolder4(drive.m_SerialNumber);
    }
    m_Events.push_back(event);
}

void IPLUGINAPI_IMPL::ReportDriveWarnings() {
    for (const CAHCIPhysicalDrive& drive : m_PhysicalDrives) {
        if (drive.m_Status == PI::VAL_AVAILABLE_SMART) {
            QueueEvent(drive, PI::EVT_SMART_ERROR, PI::SEVERITY_WARNING);
        }
        if (drive.m_RatedEndurance != -1 &&
            static_cast<std::uint32_t>(drive.m_RatedEndurance) > m_Settings.m_WearLevelThreshold) {
            QueueEvent(drive, PI::EVT_PD_WEAR_LEVEL_COUNT_ABOVE_THRESHOLD, PI::SEVERITY_WARNING);
        }
        if (drive.m_RemainingReserveSpace != -1 &&
            static_cast<std::uint32_t>(drive.m_RemainingReserveSpace) <
                m_Settings.m_ReservedCellsThreshold) {
            QueueEvent(drive, PI::EVT_PD_RESERVED_CELLS_BELOW_THRESHOLD, PI::SEVERITY_WARNING);
        }
    }
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRACE_ENTRY, "ENTER Worker()");
    std::uint64_t lastScan = 0;
    m_Worker.Loop(
        [&](PI::WorkerWake woken) {
            if (woken == PI::WorkerWake::Private) {
                TLX_TRACE(TRACE_COUNTS, "Worker() m_PrivateEvent event received");
                PI::WakeCore(*this);
                return;
            }
            TLX_TRACE(TRACE_COUNTS, woken == PI::WorkerWake::Forced
                                        ? "Worker() m_ForceWorker event received, force scan"
                                        : "Worker() timeout event received");
            const std::uint64_t now = TLX::Misc::now();
            Cycle(lastScan, now);
            lastScan = now;
            TLX_TRACE(TRACE_ENTRY, "Worker() before restart interval");
        },
        [this] { return m_PollInterval.Milliseconds(); });
    TLX_TRACE(TRACE_COUNTS, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRACE_ENTRY, "LEAVE Worker()");
}

// The disks' failures are told in the scan, about the adapter; the plugin object counts a change
// only when the number of adapters changed (UpdateSystem).
void IPLUGINAPI_IMPL::Cycle(std::uint64_t lastScan, std::uint64_t now) {
    ScanCycle(m_EventsLock, m_Plugin, nullptr, m_Events, PLUGIN_NAME, [&] {
        TLXX::CSystemDate_Win before;
        TLXX::CSystemDate_Win current;
        TLXX::CSystemTime_Win::GetDate(lastScan, before);
        TLXX::CSystemTime_Win::GetDate(now, current);
        const CReportTime last{before.m_Hour, before.m_Minute};
        const CReportTime present{current.m_Hour, current.m_Minute};
        const auto reportAt = [&](const CReportTime& time) {
            return present == time && !(last == time);
        };
        if (lastScan == 0 || reportAt(m_Settings.m_SnmpTrapReportTime1) ||
            reportAt(m_Settings.m_SnmpTrapReportTime2)) {
            ReportDriveWarnings();
        }
        PI::CScanOutcome outcome;
        outcome.countsChange = false;
        std::vector<CAHCIAdapter> adapters;
        std::vector<CAHCIPhysicalDrive> drives;
        TLX_TRACE(TRACE_SCAN, "Before ScanSystem()");
        if (ScanSystem(adapters, drives, false) == PI::ERR_SUCCESS) {
            m_Identities.Keep();
            outcome.updated = UpdateSystem(adapters, drives) == PI::ERR_SUCCESS;
            m_Plugin.GetChildren().clear();
            for (CAHCIAdapter& adapter : m_Adapters) {
                adapter.SetParents({m_Plugin.GetID()});
                m_Plugin.GetChildren().push_back(adapter.GetID());
            }
        }
        return outcome;
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CAHCIAdapter>& adapters,
                                              std::vector<CAHCIPhysicalDrive>& drives) {
    TLX_TRACE(TRACE_ENTRY, "ENTER UpdateSystem for %d adapter, %d physicalDrives", adapters.size(),
              drives.size());
    if (adapters.size() != m_Adapters.size()) {
        m_Plugin.IncrementChangeCount();
    }
    PI::CScanComparison(m_Adapters, PI::ById)
        .Compare(adapters, {.changed = [](CAHCIAdapter& held, CAHCIAdapter& adapter) {
                     adapter.IncrementChangeCount();
                     adapter.m_GlobalAdapterNumber = held.m_GlobalAdapterNumber;
                 }});
    m_Adapters = adapters;

    // Rows to write afresh and rows to delete: those of new and gone drives, and both rows of a
    // drive whose number moved, since its rows are found by that number and its unique id.
    std::vector<CAHCIPhysicalDrive> inserted;
    std::vector<CAHCIPhysicalDrive> removed;
    PI::CScanComparison(m_PhysicalDrives, PI::ById)
        .Compare(drives,
                 {
                     .added =
                         [&](CAHCIPhysicalDrive& drive) {
                             QueueEvent(drive, PI::EVT_PNPADD_EX, PI::SEVERITY_INFORMATION, true);
                             inserted.push_back(drive);
                         },
                     .changed =
                         [&](CAHCIPhysicalDrive& held, CAHCIPhysicalDrive& now) {
                             if (now.m_Status == PI::VAL_AVAILABLE_SMART &&
                                 held.m_Status == PI::VAL_AVAILABLE) {
                                 QueueEvent(now, PI::EVT_SMART_ERROR, PI::SEVERITY_WARNING);
                             }
                             now.IncrementChangeCount();
                             if (now.m_DeviceNumber != held.m_DeviceNumber ||
                                 now.m_UniqueID != held.m_UniqueID) {
                                 removed.push_back(held);
                                 inserted.push_back(now);
                             }
                         },
                     .removed =
                         [&](CAHCIPhysicalDrive& held) {
                             QueueEvent(held, PI::EVT_PNPREMOVE, PI::SEVERITY_WARNING);
                             removed.push_back(held);
                         },
                 },
                 PI::ScanOrder::AddedThenHeld);
    m_PhysicalDrives = drives;

    UpdatePluginInDatabase();
    if (m_Storage) {
        for (const CAHCIAdapter& adapter : m_Adapters) {
            UpdateObjectInDatabase(*m_Storage, adapter);
        }
        // The old rows go first: a drive may now have the number another one had before.
        for (const CAHCIPhysicalDrive& drive : removed) {
            DeleteObjectFromDatabase(*m_Storage, drive);
        }
        for (const CAHCIPhysicalDrive& drive : inserted) {
            InsertObjectToDatabase(*m_Storage, drive);
        }
        for (const CAHCIPhysicalDrive& drive : m_PhysicalDrives) {
            UpdateObjectInDatabase(*m_Storage, drive);
        }
    }
    TLX_TRACE(TRACE_ENTRY, "LEAVE UpdateSystem ret = %d", 0);
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsata
