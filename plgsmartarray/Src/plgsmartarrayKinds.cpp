// The snapshots of the kinds (each taken from the controller library under the data lock, and
// never refreshed between two scans) and the database records built from them.
#include "plgsmartarray.h"

#include "plgsmartarrayTables.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_features.h"
#include "storc_oper_physicaldrive.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"

#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxxSystemTime.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace NAMESPACE_plgsmartarray {

namespace {

template <std::size_t N>
std::string TextOf(char* (*getter)(PCDA, char*, std::size_t), PCDA controller) {
    std::array<char, N> buffer{};
    getter(controller, buffer.data(), buffer.size());
    buffer.back() = '\0';
    return buffer.data();
}

// The write cache policy of one kind of drive (0 configured, 1 unconfigured, 2 HBA) as its
// value; a code no value stands for is INVALID.
std::int32_t DriveWriteCacheOf(PCDA controller, SA_BYTE kind) {
    const SA_BYTE code = SA_GetControllerDriveTypeWriteCacheMode(controller, 0, kind);
    for (const auto& [value, known] : DriveWriteCacheMap()) {
        if (known == code) {
            return value;
        }
    }
    TLX_TRACE(TRC_VALUE, "Value not found: %d", static_cast<int>(code));
    return PI::VAL_INVALID;
}

// A health code (0 sound, 1 warning, 2 critical) as its value; none for any other code.
std::int32_t HealthOf(SA_BYTE code) {
    switch (code) {
    case 0:
        return PI::VAL_OK;
    case 1:
        return PI::VAL_WARNING;
    case 2:
        return PI::VAL_CRITICAL;
    default:
        return 0;
    }
}

// A roll-up of health bits (1 warning, 2 critical) as its value. Warning is tested first: a
// roll-up of both bits is a warning.
std::int32_t HealthRollupOf(SA_BYTE rollup) {
    return rollup == 0           ? PI::VAL_OK
           : (rollup & 0x1) != 0 ? PI::VAL_WARNING
           : (rollup & 0x2) != 0 ? PI::VAL_CRITICAL
                                 : 0;
}

// A logical drive's surface scan bits and the values they stand for, in this order.
constexpr std::pair<SA_WORD, int> SURFACE_SCAN_VALUES[] = {
    {0x1, PI::VAL_COMPLETE},
    {0x2, PI::VAL_FAILED},
    {0x4, PI::VAL_NOT_STARTED},
    {0x8, PI::VAL_USES_PARITY},
    {0x10, PI::VAL_URE_LAST_PASS},
    {0x20, PI::VAL_URE_CURRENT_PASS},
    {0x80, PI::VAL_RPI_IN_PROGRESS},
    {0x100, PI::VAL_SCANNING},
    {0x200, PI::VAL_PARITY_INIT_IN_PROGRESS},
};

// A link rate code of the controller in MB/s; 0 for a code it does not name.
std::uint32_t LinkSpeed(SA_DWORD code) {
    switch (code) {
    case 8:
        return 150;
    case 9:
        return 300;
    case 10:
        return 600;
    case 11:
        return 1200;
    case 12:
        return 2250;
    default:
        return 0;
    }
}

} // namespace

CLifeEstimate EstimateLife(std::uint64_t powerOnHours, std::uint16_t enduranceUsed,
                           std::uint64_t now) {
    CLifeEstimate life;
    const std::uint64_t p = powerOnHours;
    const std::uint64_t u = enduranceUsed;
    if (p == 0) {
        return life;
    }
    std::uint64_t hoursToEnd = 0;
    if (u >= 1 && u <= 0xFFFE) {
        if (u <= 100) {
            const double days = static_cast<double>(100 - u) /
                                ((static_cast<double>(u) / static_cast<double>(p)) * 24.0);
            if (days > 0) {
                life.remainingDays = static_cast<std::uint64_t>(days);
            }
            const std::uint64_t rate = u / p;
            life.remainingHours = rate > 0 ? (100 - u) / rate : (p / u) * (100 - u);
        }
        hoursToEnd = life.remainingHours;
    } else if (p <= 43829) {
        // Unknown wear: a drive is taken to last five years of power-on time.
        hoursToEnd = std::max<std::uint64_t>(43829 - p, 1);
    }
    if (hoursToEnd != 0) {
        TLXX::CSystemDate_Win date;
        TLXX::CSystemTime_Win::GetDate(now + hoursToEnd * 3600000ULL, date);
        char text[32];
        std::snprintf(text, sizeof text, "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                      static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
        life.lifetime = text;
    }
    return life;
}

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

PI::_ERROR_CODE CVeltraneAdapter::Scan() {
    TLX_TRACE(TRC_ENTRY, "ENTER Scan ()");
    const SA_DWORD ids = SA_GetControllerPCIValue(m_Controller, 1);
    m_VendorID = static_cast<std::uint16_t>(ids >> 16);
    m_DeviceID = static_cast<std::uint16_t>(ids & 0xFFFF);
    const SA_DWORD subsystem = SA_GetControllerPCIValue(m_Controller, 2);
    m_SubVendorID = static_cast<std::uint16_t>(subsystem >> 16);
    m_SubDeviceID = static_cast<std::uint16_t>(subsystem & 0xFFFF);
    // "segment:bus:device.function"; anything else leaves the location at 0.
    const std::string location = TextOf<17>(&SA_GetControllerPCILocation, m_Controller);
    std::vector<std::string> parts;
    boost::algorithm::split(parts, location, boost::algorithm::is_any_of(":."));
    m_Segment = m_Bus = m_Device = m_Function = 0;
    if (parts.size() == 4) {
        try {
            m_Segment = static_cast<std::uint32_t>(std::stoi(parts[0]));
            m_Bus = static_cast<std::uint32_t>(std::stoi(parts[1]));
            m_Device = static_cast<std::uint32_t>(std::stoi(parts[2]));
            m_Function = static_cast<std::uint32_t>(std::stoi(parts[3]));
        } catch (const std::exception&) {
            m_Segment = m_Bus = m_Device = m_Function = 0;
        }
    }
    m_MemorySize = SA_GetControllerCacheSize(m_Controller);
    m_FlashROMSize = SA_GetControllerFlashROMSize(m_Controller);
    switch (SA_GetControllerModeInfo(m_Controller) & 0x7) {
    case 2:
        m_ControllerMode = PI::VAL_RAID;
        break;
    case 3:
        m_ControllerMode = PI::VAL_HBA;
        break;
    case 4:
        m_ControllerMode = PI::VAL_MIXED;
        break;
    default:
        m_ControllerMode = 0;
    }
    m_Product = TextOf<17>(&SA_GetControllerProductID, m_Controller);
    m_Family = TextOf<33>(&SA_GetControllerFamilyID, m_Controller);
    m_Vendor = TextOf<9>(&SA_GetControllerVendorID, m_Controller);
    m_FirmwareVersion = TextOf<33>(&SA_GetControllerFirmwareVersion, m_Controller);
    m_FirmwareBuildTime = TextOf<25>(&SA_GetControllerFirmwareCompileTimeStamp, m_Controller);
    m_SerialNumber = TextOf<33>(&SA_GetControllerSerialNumber, m_Controller);
    switch (SA_GetControllerRebuildPriority(m_Controller)) {
    case 0:
        m_RebuildPriority = PI::VAL_LOW;
        break;
    case 1:
        m_RebuildPriority = PI::VAL_MEDIUM;
        break;
    case 2:
        m_RebuildPriority = PI::VAL_MEDIUM_HIGH;
        break;
    case 3:
        m_RebuildPriority = PI::VAL_HIGH;
        break;
    case 255:
        m_RebuildPriority = PI::VAL_INVALID;
        break;
    default:
        m_RebuildPriority = 0;
    }
    // The surface scan delay: 0 disabled, 1 high, 2 to 300 seconds idle first.
    const SA_WORD delay = SA_GetControllerSurfaceScanDelay(m_Controller);
    m_SurfaceAnalysisPriority = delay == 0     ? PI::VAL_DISABLED
                                : delay == 1   ? PI::VAL_HIGH
                                : delay <= 300 ? PI::VAL_IDLE
                                               : PI::VAL_INVALID;
    m_ParallelSurfaceScanCount = SA_GetControllerPSSCount(m_Controller);
    for (SA_BYTE kind = 0; kind < 3; ++kind) {
        m_DriveWriteCache[kind] = DriveWriteCacheOf(m_Controller, kind);
    }
    switch (SA_GetControllerSAM(m_Controller)) {
    case 0:
        m_SpareActivationMode = PI::VAL_FAILURE;
        break;
    case 1:
        m_SpareActivationMode = PI::VAL_PREDICTIVE;
        break;
    case 255:
        m_SpareActivationMode = PI::VAL_INVALID;
        break;
    default:
        m_SpareActivationMode = 0;
    }
    m_DriverVersion = TextOf<33>(&SA_GetControllerDriverVersion, m_Controller);
    m_Temperatures.clear();
    SA_DWORD sensors = 0;
    if (SA_TEMPERATURE_SENSOR_INFO* info =
            SA_GetControllerTemperatureSensorsInfo(m_Controller, &sensors)) {
        for (SA_DWORD i = 0; i < sensors; ++i) {
            m_Temperatures.emplace(info[i].byte_10, info[i].value_4);
        }
        SA_FreeControllerTemperatureSensorsInfo(info);
    }
    const auto chip = m_Temperatures.find(1);
    m_ChipTemperature = chip == m_Temperatures.end() ? 0 : chip->second;
    std::array<SA_BYTE, kManufacturingRecordSize> board{};
    m_PartNumber.clear();
    if (SA_GetControllerManufacturingInfo(m_Controller, board.data())) {
        // The last 16 bytes; the library ends the text within them.
        board.back() = 0;
        m_PartNumber = reinterpret_cast<const char*>(board.data() + kManufacturingRecordSize - 16);
    }
    const CLogicalDriveStatus status = AdapterStatusOf(SA_GetControllerStatusWord(m_Controller));
    m_Status = status.status;
    m_AdditionalStatus = status.additional;
    m_Health = HealthOf(SA_GetControllerHealth(m_Controller));
    m_HealthRollup = HealthRollupOf(SA_GetControllerOverallHealth(m_Controller));
    m_PortCount = SA_GetControllerPortCount(m_Controller);
    m_RaidLevels.clear();
    for (const auto& [code, level] : RaidLevelMap()) {
        if (SA_ControllerSupportsRAIDLevel(m_Controller, code)) {
            const SA_WORD limits = SA_GetControllerRAIDLevelDriveLimits(m_Controller, code);
            m_RaidLevels[level] = CRaidLevelLimits{code, static_cast<std::uint8_t>(limits >> 8),
                                                   static_cast<std::uint8_t>(limits & 0xFF)};
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE Scan() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CVeltranePort::Scan() {
    SA_CONNECTOR_INFO info{};
    if (!SA_GetControllerConnectorInfo(m_Controller, m_Index, &info)) {
        return PI::ERR_GENERAL;
    }
    m_ConnectorNumber = info.connector_number;
    m_External = info.is_external != 0;
    m_Name = "SAS Port " + std::to_string(m_ConnectorNumber);
    m_SasAddress = 0;
    for (const SA_BYTE byte : info.sas_address) {
        m_SasAddress = (m_SasAddress << 8) | byte;
    }
    switch (info.current_mode) {
    case 0:
        m_CurrentMode = PI::VAL_RAID;
        break;
    case 1:
        m_CurrentMode = PI::VAL_HBA;
        break;
    case 2:
        m_CurrentMode = PI::VAL_MIXED;
        break;
    default:
        break;
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CVeltraneEnclosure::Scan() {
    std::array<char, 49> model{};
    SA_GetEnclosureModel(m_Controller, m_Index, model.data(), model.size());
    model.back() = '\0';
    std::vector<std::string> parts;
    const std::string text = model.data();
    boost::algorithm::split(parts, text, boost::algorithm::is_any_of(" "),
                            boost::algorithm::token_compress_on);
    m_Vendor = parts.empty() ? std::string() : parts.front();
    m_Product = parts.size() > 1 ? parts[1] : std::string();
    std::array<char, 9> firmware{};
    SA_GetEnclosureFirmwareVersion(m_Controller, m_Index, firmware.data(), firmware.size());
    firmware.back() = '\0';
    m_FirmwareVersion = firmware.data();
    // The port is the number of the enclosure's connector: the digits of the connector part of
    // its location ("CN12" is 12, not the one character "1").
    std::array<char, 25> location{};
    SA_GetEnclosureLocation(m_Controller, m_Index, 1, location.data(), location.size());
    location.back() = '\0';
    const std::string where = location.data();
    const std::string connector = where.substr(0, where.find(':'));
    std::string digits;
    for (const char c : connector) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            break;
        }
    }
    m_PortNumber = digits.empty() || digits.size() > 5
                       ? NO_NUMBER
                       : static_cast<std::uint16_t>(std::stoul(digits) & 0xFFFF);
    m_Name = m_Vendor.empty() && m_Product.empty() ? std::string("Enclosure")
                                                   : m_Vendor + " " + m_Product;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CVeltraneArray::Scan() {
    m_Size = SA_GetArraySize(m_Controller, m_Index, 2);
    m_FreeSize = SA_GetArraySize(m_Controller, m_Index, 4);
    m_BlockSize = SA_GetArrayBlockSize(m_Controller, m_Index);
    const SA_DWORD counts = SA_GetArrayDriveCounts(m_Controller, m_Index);
    m_DriveCount = static_cast<std::uint16_t>(counts & 0xFF);
    m_ReplacementsNeeded = static_cast<std::uint16_t>((counts >> 24) & 0xFF);
    m_LogicalDriveCount = SA_GetArrayLogicalDriveCount(m_Controller, m_Index);
    switch (SA_GetArraySpareType(m_Controller, m_Index)) {
    case 1:
        m_SpareType = PI::VAL_AUTOREPLACE;
        break;
    case 0:
    case 2:
        m_SpareType = PI::VAL_DEDICATED;
        break;
    default:
        m_SpareType = PI::VAL_NONE;
    }
    m_Health = HealthOf(SA_GetArraySeverityBase(m_Controller, m_Index));
    m_HealthRollup = HealthRollupOf(SA_GetArraySeverity(m_Controller, m_Index));
    const CLogicalDriveStatus status = ArrayStatusOf(SA_GetArrayCondition(m_Controller, m_Index));
    m_Status = status.status;
    m_AdditionalStatus = status.additional;
    return PI::ERR_SUCCESS;
}

void CVeltraneEnclosure::SetDatabaseEnclosureProperties(RaidDataModels::Enclosure& record) const {
    record = RaidDataModels::Enclosure();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.name = m_Name;
    record.status = ValueName(m_Status);
    record.enclosureNumber = m_Index;
    record.product = m_Product;
    record.portNumber = m_PortNumber;
    record.uniqueId = m_LocationKey;
    record.hardwareVersion = m_FirmwareVersion;
}

void CVeltraneArray::SetDatabaseArrayProperties(RaidDataModels::Array& record) const {
    record = RaidDataModels::Array();
    record.arrayNumber = m_Number;
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.internalId = static_cast<std::int64_t>(GetID());
    record.name = m_Name;
    record.uniqueId = m_LocationKey;
    record.size = static_cast<std::int64_t>(m_Size >> 20);
    record.freeCapacity = static_cast<std::int64_t>(m_FreeSize >> 20);
    record.numberOfPds = m_DriveCount;
    record.numberOfLds = m_LogicalDriveCount;
    record.status = ValueName(m_Status);
    record.spareType = ValueName(m_SpareType);
    record.health = ValueName(m_Health);
    record.healthRollup = ValueName(m_HealthRollup);
    record.blockSize = static_cast<int>(m_BlockSize);
}

PI::_ERROR_CODE CVeltranePhysicalDrive::Scan() {
    const auto text = [this](auto getter, std::size_t size) {
        std::vector<char> buffer(size, '\0');
        getter(m_Controller, m_Index, buffer.data(), buffer.size());
        buffer.back() = '\0';
        return std::string(buffer.data());
    };
    m_PortNumber = SA_GetPhysicalDriveConnectorNumber(m_Controller, m_Index);
    m_UniqueID = text(&SA_GetPhysicalDriveUniqueVolumeID, 33);
    const SA_DWORD type = SA_GetPhysicalDriveType(m_Controller, m_Index);
    m_InterfaceType = (type & 0x1) != 0   ? PI::VAL_SAS
                      : (type & 0x2) != 0 ? PI::VAL_SATA
                      : (type & 0x4) != 0 ? PI::VAL_NVME
                                          : 0;
    m_MediaType = (type & 0x10) != 0 ? PI::VAL_SSD : (type & 0x20) != 0 ? PI::VAL_HDD : 0;
    m_PhysicalSize = SA_GetPhysicalDriveSize(m_Controller, m_Index, 2) >> 20;
    m_ConfigurableSize = SA_GetPhysicalDriveSize(m_Controller, m_Index, 4) >> 20;
    SA_BYTE* flags = SA_GetPhysicalDriveFlagsInfo(m_Controller, m_Index);
    m_SmartSupported = SA_IsPhysicalDriveFlagSet(flags, 3);
    const bool offline = SA_IsPhysicalDriveFlagSet(flags, 18);
    SA_FreePhysicalDriveFlagsInfo(flags);
    std::array<char, 25> location{};
    SA_GetPhysicalDriveLocation(m_Controller, m_Index, 1, location.data(), location.size());
    location.back() = '\0';
    m_Location = location.data();
    std::array<char, 8> bay{};
    SA_GetPhysicalDriveLocation(m_Controller, m_Index, 4, bay.data(), bay.size());
    bay.back() = '\0';
    try {
        m_Slot = std::stoi(bay.data());
    } catch (const std::exception&) {
        m_Slot = 0;
        TLX_TRACE(TRC_DETAIL, "Scan(): got invalid_argument exception");
    }
    std::vector<std::string> parts;
    const std::string model = text(&SA_GetPhysicalDriveModel, 49);
    boost::algorithm::split(parts, model, boost::algorithm::is_any_of(" "),
                            boost::algorithm::token_compress_on);
    std::erase(parts, std::string());
    m_Vendor = parts.size() == 3 ? parts[1] : parts.size() == 2 ? parts[0] : std::string();
    m_Product = parts.size() == 3 ? parts[2] : parts.size() == 2 ? parts[1] : std::string();
    char name[160];
    std::snprintf(name, sizeof name, "%s %s (%d)", m_Vendor.c_str(), m_Product.c_str(), m_Slot);
    m_Name = name;
    m_SerialNumber = text(&SA_GetPhysicalDriveSerialNumber, 41);
    m_FirmwareVersion = text(&SA_GetPhysicalDriveFirmwareVersion, 9);
    m_Temperature = SA_GetPhysicalDriveCurrentTemperature(m_Controller, m_Index);
    m_RotationalSpeed =
        (SA_GetPhysicalDriveRotationalSpeed(m_Controller, m_Index) + 50) / 100 * 100;
    m_NegotiatedSpeed = m_TransferSpeed = 0;
    const SA_DWORD rates = SA_GetPhysicalDevicePhyLinkRate(m_Controller, m_Index, 0xFFFE);
    if ((rates >> 28) == 1) {
        m_NegotiatedSpeed = LinkSpeed(rates & 0xFF);
        m_TransferSpeed = LinkSpeed((rates >> 16) & 0xFF);
    }
    m_PowerOnHours = 0;
    m_EnduranceUsed = 0xFFFF;
    m_RemainingDays = m_RemainingHours = 0;
    m_EstimatedLifetime.clear();
    if (m_MediaType == PI::VAL_SSD) {
        m_PowerOnHours = SA_GetPhysicalDrivePowerOnHours(m_Controller, m_Index);
        m_EnduranceUsed = SA_GetPhysicalDriveEnduranceUsed(m_Controller, m_Index);
        if (m_PowerOnHours != 0) {
            const CLifeEstimate life =
                EstimateLife(m_PowerOnHours, m_EnduranceUsed, TLX::Misc::now());
            m_RemainingDays = life.remainingDays;
            m_RemainingHours = life.remainingHours;
            m_EstimatedLifetime = life.lifetime;
        }
    }
    {
        std::array<char, 41> wwid{};
        SA_GetPhysicalDriveWWID(m_Controller, m_Index, wwid.data(), wwid.size(), true);
        wwid.back() = '\0';
        m_SasAddress = wwid.data();
    }
    m_UsageCode = SA_GetPhysicalDriveRole(m_Controller, m_Index);
    const auto usage = PhysicalDriveUsageMap().find(m_UsageCode);
    m_Usage = usage == PhysicalDriveUsageMap().end() ? 0 : usage->second;
    m_StatusFlags = SA_GetPhysicalDriveCondition(m_Controller, m_Index);
    const std::uint32_t f = m_StatusFlags;
    m_SmartError = (f & 0x1800) != 0;
    m_Activity = PI::VAL_IDLE;
    const auto status = [this](std::int32_t plain, std::int32_t smart) {
        return m_SmartError ? smart : plain;
    };
    if (m_UsageCode == 8) {
        m_Status = status(PI::VAL_HBA, PI::VAL_HBA_SMART);
    } else if ((f & 0x300) != 0 || (f & 0x3) == 0x3) {
        m_Status = status(PI::VAL_FAILED, PI::VAL_FAILED_SMART);
    } else if (offline) {
        m_Status = status(PI::VAL_OFFLINE, PI::VAL_OFFLINE_SMART);
    } else if ((f & 0x2000) != 0) {
        m_Status = status(PI::VAL_MIGRATING, PI::VAL_MIGRATING_SMART);
    } else if ((f & 0x100000) != 0) {
        m_Status = status(PI::VAL_REBUILDING, PI::VAL_REBUILDING_SMART);
        m_Activity = PI::VAL_REBUILDING;
    } else if (m_UsageCode == 3) {
        m_Status = status(PI::VAL_AUTO_REPLACE_HOTSPARE, PI::VAL_AUTO_REPLACE_HOTSPARE_SMART);
    } else if (m_UsageCode == 4) {
        m_Status = status(PI::VAL_DEDICATED_HOTSPARE, PI::VAL_DEDICATED_HOTSPARE_SMART);
    } else if (m_UsageCode == 2 || m_UsageCode == 5 || m_UsageCode == 7) {
        m_Status = status(PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL_SMART);
    } else if (m_UsageCode == 1) {
        m_Status = status(PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART);
    } else {
        m_Status = 0;
    }
    switch (SA_GetPhysicalDriveSeverity(m_Controller, m_Index) & 0xFF) {
    case 0:
        m_Health = PI::VAL_OK;
        break;
    case 1:
        m_Health = PI::VAL_WARNING;
        break;
    case 2:
        m_Health = PI::VAL_CRITICAL;
        break;
    default:
        m_Health = 0;
    }
    m_AdditionalStatus = 0;
    const std::pair<std::uint32_t, std::int32_t> additional[] = {
        {0x4000, 40588},  {0x8000, 40589},  {0x10000, 40590}, {0x20000, 40591},
        {0x40000, 40592}, {0x80000, 40593}, {0x200000, 40594}};
    for (const auto& [bit, value] : additional) {
        if ((f & bit) != 0) {
            m_AdditionalStatus = value;
            break;
        }
    }
    return PI::ERR_SUCCESS;
}

void CVeltranePhysicalDrive::SetDatabasePDProperties(RaidDataModels::PD& record) const {
    record = RaidDataModels::PD();
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.internalId = static_cast<std::int64_t>(GetID());
    record.hostname = LOCALHOST;
    record.name = m_Name;
    record.port = m_PortNumber;
    record.device = m_Index;
    record.uniqueId = m_UniqueID;
    record.vendor = m_Vendor;
    record.product = m_Product;
    if (m_InterfaceType != 0) {
        record.type = ValueName(m_InterfaceType);
    }
    if (!m_FirmwareVersion.empty()) {
        record.fwVersion = m_FirmwareVersion;
    }
    if (!m_SerialNumber.empty()) {
        record.serialNumber = m_SerialNumber;
    }
    record.physicalSize = static_cast<std::int64_t>(m_PhysicalSize);
    record.configSize = static_cast<std::int64_t>(m_ConfigurableSize);
    if (m_Status != 0) {
        record.status = ValueName(m_Status);
    }
    if (m_AdditionalStatus != 0) {
        record.additionalStatus.push_back(ValueName(m_AdditionalStatus));
    }
    if (m_MediaType != 0) {
        record.mediaType = ValueName(m_MediaType);
    }
    record.configurability = ValueName(m_Configurability);
    record.slot = m_Slot;
    record.temperature = static_cast<int>(m_Temperature);
    if (m_EnclosureNumber != NO_NUMBER) {
        record.enclosureNumber = m_EnclosureNumber;
    }
    if (m_Activity != 0) {
        record.activity = ValueName(m_Activity);
    }
    if (m_ArrayShown != -1) {
        record.arrayNumber = m_ArrayShown;
    }
    if (!m_ArrayName.empty()) {
        record.arrayName = m_ArrayName;
    }
    if (m_RotationalSpeed != 0) {
        record.rotSpeed = static_cast<int>(m_RotationalSpeed / 1000);
    }
    if (m_Health != 0) {
        record.health = ValueName(m_Health);
    }
    if (m_Usage != 0) {
        record.usage = ValueName(m_Usage);
    }
    if (!m_SasAddress.empty()) {
        record.sasAddress = m_SasAddress;
    }
    if (!m_Location.empty()) {
        record.pciLocation = m_Location;
    }
    if (m_TransferSpeed != 0) {
        record.transferSpeed = static_cast<int>(m_TransferSpeed);
    }
    if (m_NegotiatedSpeed != 0) {
        record.negotiatedTransferSpeed = static_cast<int>(m_NegotiatedSpeed);
    }
    if (m_EnduranceUsed != 0xFFFF) {
        record.ratedEndurancePercent = m_EnduranceUsed;
    }
    if (m_PowerOnHours != 0) {
        record.powerOnHours = m_PowerOnHours;
    }
    if (m_RemainingDays != 0) {
        record.remainingDays = static_cast<int>(m_RemainingDays);
    }
    if (m_RemainingHours != 0) {
        record.remainingHours = static_cast<int>(m_RemainingHours);
    }
    if (!m_EstimatedLifetime.empty()) {
        record.estimatedLifetime = m_EstimatedLifetime;
    }
}

PI::_ERROR_CODE CVeltraneLogicalDrive::Scan() {
    std::array<char, 65> label{};
    SA_GetLogicalDriveVolumeLabel(m_Controller, m_Index, label.data(), label.size());
    label.back() = '\0';
    m_Name = label.data();
    m_RaidCode = static_cast<std::uint8_t>(SA_GetLogicalDriveRAIDLevel(m_Controller, m_Index));
    m_Size = SA_GetLogicalDriveSize(m_Controller, m_Index, 1) >> 20;
    m_StripeBlocks = static_cast<std::uint32_t>(SA_GetLogicalDriveSize(m_Controller, m_Index, 2));
    // 16K (32 blocks) doubling up to 1M.
    m_StripeSize = 0;
    std::int32_t value = PI::VAL_16K;
    for (std::uint32_t blocks = 32; blocks <= 2048; blocks *= 2, ++value) {
        if (blocks == m_StripeBlocks) {
            m_StripeSize = value;
        }
    }
    const auto code =
        static_cast<std::uint8_t>(SA_GetLogicalDriveStatus(m_Controller, m_Index) & 0xFF);
    const CLogicalDriveStatus status = LogicalDriveStatusOf(code);
    m_Status = status.status;
    m_AdditionalStatus = status.additional;
    switch (SA_GetLogicalDriveSeverity(m_Controller, m_Index)) {
    case 0:
        m_Health = PI::VAL_OK;
        break;
    case 1:
        m_Health = PI::VAL_WARNING;
        break;
    case 2:
        m_Health = PI::VAL_CRITICAL;
        break;
    default:
        m_Health = 0;
    }
    m_Activity = PI::VAL_IDLE;
    m_ParityInitializationType = 0;
    m_InitializationProgress = m_RebuildProgress = 0;
    const SA_WORD scan = SA_GetLogicalDriveSurfaceStatusValue(m_Controller, m_Index);
    TLX_TRACE(TRC_DETAIL, "CVeltraneLogicalDrive::Scan(): surfScanStatus: 0x%x",
              static_cast<unsigned>(scan));
    m_SurfaceScan.clear();
    for (const auto& [bit, meaning] : SURFACE_SCAN_VALUES) {
        if ((scan & bit) != 0) {
            m_SurfaceScan.push_back(meaning);
        }
    }
    if ((scan & 0x8) != 0) {
        // Status codes 18 and 19 are the rapid parity initialization.
        m_ParityInitializationType = code == 18 || code == 19 ? PI::VAL_RAPID : PI::VAL_DEFAULT;
        if ((scan & 0x80) != 0) {
            m_Activity = PI::VAL_RPI_IN_PROGRESS;
        } else if ((scan & 0x200) != 0) {
            m_Activity = PI::VAL_PARITY_INIT_IN_PROGRESS;
        }
        if ((scan & 0x280) != 0) {
            m_InitializationProgress =
                SA_GetLogicalDriveParityInitializationProgress(m_Controller, m_Index);
        }
    }
    if (m_AdditionalStatus == PI::VAL_RECOVERING) {
        m_Activity = PI::VAL_REBUILDING;
        m_RebuildProgress = SA_GetLogicalDriveRebuildProgress(m_Controller, m_Index);
    }
    return PI::ERR_SUCCESS;
}

void CVeltraneLogicalDrive::SetDatabaseLDProperties(RaidDataModels::LD& record) const {
    record = RaidDataModels::LD();
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.internalId = static_cast<std::int64_t>(GetID());
    record.hostname = LOCALHOST;
    record.name = m_Name;
    if (m_Status != 0) {
        record.status = ValueName(m_Status);
    }
    if (m_AdditionalStatus != 0) {
        record.additionalStatus.push_back(ValueName(m_AdditionalStatus));
    }
    if (m_RaidLevel != 0) {
        record.raidLevel = ValueName(m_RaidLevel);
    }
    if (m_StripeSize != 0) {
        record.stripeSize = ValueName(m_StripeSize);
    }
    record.activity = ValueName(m_Activity);
    record.physicalSize = static_cast<std::int64_t>(m_Size);
    record.logicalSize = static_cast<std::int64_t>(m_Size);
    if (m_ArrayShown != -1) {
        record.arrayNumber = m_ArrayShown;
        record.arrayName = m_ArrayName;
    }
    record.logicalDriveNumber = m_Number;
    record.uniqueId = m_LocationKey;
    record.reportedBlockSize = ValueName(m_SectorSize);
}

} // namespace NAMESPACE_plgsmartarray
