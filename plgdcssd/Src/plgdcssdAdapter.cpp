// The PCIe SSD adapter: built from a drive record, its status derived from the health values, its
// properties from the description table, the events of its update and its database row.
#include "plgdcssdAdapter.h"

#include "plgdcssdModule.h"

#include "DriveModelList.h"
#include "PropertyValueNameMap.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxSystem.h"
#include "TlxxSystemTime.h"

#include <cctype>
#include <cstdio>

namespace NAMESPACE_plgdcssd {

namespace {

constexpr std::int32_t ALL = -1;

// The adapter's properties in the order the clients show them.
constexpr PI::_PROPERTY_DESCRIPTION ADAPTER_PROPERTIES[] = {
    {PI::PROP_NAME, 23081, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_VENDOR, 23144, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PRODUCT, 23102, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_HARDWARE_TYPE, 1, 1, 1, 0, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_ADAPTER_NUMBER, 23003, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_STATUS, 23127, 1, 1, ALL, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_PCI_SEGMENT, 23134, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_BUS, 23132, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_DEVICE, 23133, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_PCI_FUNCTION, 23135, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_SERIAL_NUMBER, 23116, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_FIRMWARE_VERSION, 23051, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_BOOTLOADER_VERSION, 23016, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_OS_DEVICE, 23090, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_DRIVER_NAME, 23041, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_DRIVER_VERSION, 23042, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_CHIP_TEMPERATURE, 23024, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_CELSIUS, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23045, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 0},
    {PI::PROP_POWERON_HOURS, 23101, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_HOUR, 0},
    {PI::PROP_REMAINING_RESERVE_SPACE, 23110, 1, 1, ALL, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_RESERVE_STATUS, 23112, 1, 1, ALL, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_RESERVE_WARNING_THRESHOLD, 23113, 1, 1, ALL, PI::TYPE_RANGE, PI::UNITS_PERCENT, 1},
    {PI::PROP_BYTES_READ, 23017, 1, 1, ALL, PI::TYPE_FLOAT, PI::NO_UNITS, 0},
    {PI::PROP_BYTES_WRITTEN, 23018, 1, 1, ALL, PI::TYPE_FLOAT, PI::NO_UNITS, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23105, 1, 1, ALL, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_WRITE_THROTTLING, 23147, 1, 1, ALL, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_UNCORRECTABLE_ERROR_COUNT, 23143, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 0},
    {PI::PROP_ADDITIONAL_STATUS, 23004, 1, 1, ALL, PI::TYPE_MULTIPLE_CHOICE, PI::NO_UNITS, 1},
};
static_assert(std::size(ADAPTER_PROPERTIES) == 29);

const std::vector<int> STATUS_CHOICES = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED};
const std::vector<int> HARDWARE_TYPE_CHOICES = {PI::VAL_PCI_EXPRESS_SSD_AIC,
                                                PI::VAL_PCI_EXPRESS_SSD_SFF};
const std::vector<int> RESERVE_STATUS_CHOICES = {PI::VAL_HEALTHY, PI::VAL_WARNING,
                                                 PI::VAL_DEPLETED};
const std::vector<int> WRITE_THROTTLING_CHOICES = {PI::VAL_NONE, PI::VAL_PARTIAL, PI::VAL_COMPLETE};
const std::vector<int> ADDITIONAL_STATUS_CHOICES = {PI::VAL_DETACHED,
                                                    PI::VAL_STOPPED,
                                                    PI::VAL_ATTACHED,
                                                    PI::VAL_FIRMWARE_OUT_OF_DATE,
                                                    PI::VAL_INSUFFICIENT_POWER,
                                                    PI::VAL_DUAL_PLANE_FAIL,
                                                    PI::VAL_FORCED,
                                                    PI::VAL_INTERNAL,
                                                    PI::VAL_CARD_LIMIT_EXCEEDED,
                                                    PI::VAL_UNSUPPORTED_OS,
                                                    PI::VAL_INSUFFICIENT_MEMORY,
                                                    PI::VAL_SMP_BOOTLOADER_MODE,
                                                    PI::VAL_LOGICAL_DRIVE_DEGRADED};

// The events of critical-warning bits that come on, in the order they are raised.
struct CWarningEvent {
    std::uint32_t bit;
    std::int32_t message;
    std::int32_t severity;
};
constexpr CWarningEvent WARNING_EVENTS[] = {
    {WARN_BACKUP_FAILED, PI::EVT_CTRL_INTERNAL_ERROR, PI::SEVERITY_ERROR},
    {WARN_RELIABILITY_DEGRADED, PI::EVT_CTRL_RELIABILITY_DEGRADED, PI::SEVERITY_WARNING},
    {WARN_PARTIAL_THROTTLING, PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING, PI::SEVERITY_ERROR},
    {WARN_MAXIMUM_THROTTLING, PI::EVT_CTRL_MAXIMUM_WRITE_THROTTLING, PI::SEVERITY_ERROR},
    {WARN_TEMPERATURE, PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN, PI::SEVERITY_WARNING},
    {WARN_TEMPERATURE_ERROR, PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR, PI::SEVERITY_WARNING},
    {WARN_SPARE_BELOW_THRESHOLD, PI::EVT_CTRL_NEAR_WEARING_OUT, PI::SEVERITY_ERROR},
};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

std::uint64_t Bytes(std::uint64_t dataUnits) {
    return dataUnits * DATA_UNIT_BYTES;
}

} // namespace

bool IsAddInCard(const std::string& modelNumber) {
    return modelNumber.compare(0, 12, "DUVUZ SSDPED") == 0 ||
           modelNumber.compare(0, 12, "DUVUZ SSDPEC") == 0;
}

std::string ProductText(const std::string& modelNumber) {
    if (modelNumber.size() >= 5) {
        std::string head = modelNumber.substr(0, 5);
        for (char& c : head) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (head == "DUVUZ") {
            return modelNumber.size() > 6 ? modelNumber.substr(6) : std::string();
        }
    }
    return modelNumber;
}

CDuvuzSSDAdapter::~CDuvuzSSDAdapter() = default;

CDuvuzSSDAdapter CDuvuzSSDAdapter::FromRecord(const CMDEMU_DRIVE_INFO& record) {
    const CMDEMU_HEALTH_INFO& health = record.Health;
    CDuvuzSSDAdapter adapter;
    adapter.SetType(PI::OBJ_PCIE_ADAPTER);
    adapter.m_SerialNumber = record.SerialNumber;
    adapter.m_Vendor = DEVICE_VENDOR;
    adapter.m_ModelNumber = record.ModelNumber;
    adapter.m_DriverName = record.ControllerService;
    TLXX::CSystem::GetModuleVersion(adapter.m_DriverName, adapter.m_DriverVersion);
    if (adapter.m_DriverVersion.empty() && !record.DriverMajorVersion.empty() &&
        !record.DriverMinorVersion.empty()) {
        adapter.m_DriverVersion = record.DriverMajorVersion + "." + record.DriverMinorVersion;
    }
    adapter.m_FirmwareVersion = record.Firmware;
    adapter.m_BootloaderVersion = record.Bootloader;
    for (const char c : record.DevicePath) {
        if (c != '\\') {
            adapter.m_OSDevice += c;
        }
    }
    adapter.m_CriticalWarnings = health.CriticalWarnings;
    adapter.m_ThrottleValue = health.ThrottleNormalized;
    adapter.m_WearValue = static_cast<std::int32_t>(health.WearNormalized);
    adapter.m_UncorrectableErrors = health.MediaErrors;
    adapter.m_ChipTemperature = static_cast<float>(health.CurrentTemperature);
    adapter.m_DataUnitsRead = health.DataUnitsRead;
    adapter.m_DataUnitsWritten = health.DataUnitsWritten;
    adapter.m_PowerOnHours = health.PowerOnHours;
    adapter.m_RemainingReserveSpace = static_cast<std::int32_t>(health.AvailableSpare);
    adapter.m_ReserveWarningThreshold = static_cast<std::int32_t>(health.AvailableSpareThreshold);
    adapter.m_RatedEndurance = DriveModelList::NvmeRatedEndurance(record.ModelNumber);

    // The flags count only while the drive reports a critical warning; each adds its reason, and
    // the worst one sets the status.
    if (adapter.m_CriticalWarnings != 0) {
        const struct {
            bool set;
            std::int32_t status;
            std::int32_t reason;
        } flags[] = {
            {health.SpareBelowThreshold, PI::VAL_WARNING, PI::VAL_NEAR_WEARING_OUT},
            {health.VolatileBackupFailed, PI::VAL_FAILED, PI::VAL_INTERNAL_ERROR},
            {health.ReliabilityDegraded, PI::VAL_FAILED, PI::VAL_RELIABILITY_DEGRADED},
            {health.ReadOnly, PI::VAL_FAILED, PI::VAL_COMPLETE_WRITE_THROTTLING},
        };
        for (const auto& flag : flags) {
            if (flag.set) {
                adapter.m_Status = flag.status;
                adapter.m_AdditionalStatus.push_back(flag.reason);
            }
        }
    }
    if (adapter.m_ThrottleValue < 100 && adapter.m_Status != PI::VAL_FAILED) {
        adapter.m_Status = PI::VAL_WARNING;
    }
    if (adapter.m_ThrottleValue == 100) {
        adapter.m_WriteThrottling = PI::VAL_NONE;
    } else if (adapter.m_ThrottleValue > 100 || health.ReadOnly) {
        adapter.m_WriteThrottling = PI::VAL_COMPLETE;
    } else {
        adapter.m_WriteThrottling = PI::VAL_PARTIAL;
    }
    adapter.m_EstimatedLifetime = adapter.EstimatedLifetime();
    return adapter;
}

bool CDuvuzSSDAdapter::operator==(const CDuvuzSSDAdapter& other) const {
    return PI::CObject::operator==(other) && m_AdapterNumber == other.m_AdapterNumber &&
           m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_SerialNumber == other.m_SerialNumber && m_Vendor == other.m_Vendor &&
           m_ModelNumber == other.m_ModelNumber && m_Name == other.m_Name &&
           m_UniqueID == other.m_UniqueID && m_DriverName == other.m_DriverName &&
           m_DriverVersion == other.m_DriverVersion &&
           m_FirmwareVersion == other.m_FirmwareVersion &&
           m_BootloaderVersion == other.m_BootloaderVersion && m_OSDevice == other.m_OSDevice &&
           m_PCISegment == other.m_PCISegment && m_PCIBus == other.m_PCIBus &&
           m_PCIDevice == other.m_PCIDevice && m_PCIFunction == other.m_PCIFunction &&
           m_CriticalWarnings == other.m_CriticalWarnings &&
           m_ThrottleValue == other.m_ThrottleValue && m_WearValue == other.m_WearValue &&
           m_UncorrectableErrors == other.m_UncorrectableErrors &&
           m_ChipTemperature == other.m_ChipTemperature && m_Status == other.m_Status &&
           m_AdditionalStatus == other.m_AdditionalStatus &&
           m_WriteThrottling == other.m_WriteThrottling &&
           m_DataUnitsRead == other.m_DataUnitsRead &&
           m_DataUnitsWritten == other.m_DataUnitsWritten &&
           m_PowerOnHours == other.m_PowerOnHours &&
           m_RemainingReserveSpace == other.m_RemainingReserveSpace &&
           m_RatedEndurance == other.m_RatedEndurance && m_ReserveStatus == other.m_ReserveStatus &&
           m_ReserveWarningThreshold == other.m_ReserveWarningThreshold;
}

void CDuvuzSSDAdapter::Update(const CDuvuzSSDAdapter& fresh, std::vector<PI::CEvent>& events) {
    const std::uint32_t before = m_CriticalWarnings;
    const std::uint32_t now = fresh.m_CriticalWarnings;
    TLX_TRACE(TRC_ENTRY, "Update () %x -> %x", before, now);
    PI::CEvent event;
    event.SetTimeStamp(TLX::Misc::now());
    event.SetID(GetID());
    event.SetSource(m_Name);
    event.SetPlaceHolder1(m_Name);
    if (before != now) {
        for (const CWarningEvent& warning : WARNING_EVENTS) {
            if ((now & warning.bit) != 0 && (before & warning.bit) == 0) {
                event.SetMessage(warning.message);
                event.SetSeverity(warning.severity);
                events.push_back(event);
            }
        }
    }
    if (before != 0 && now == 0) {
        event.SetMessage(PI::EVT_CTRL_NORMAL);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
        events.push_back(event);
    }
    IncrementChangeCount();
}

std::string CDuvuzSSDAdapter::EstimatedLifetime() const {
    if (m_PowerOnHours == UNKNOWN_COUNT) {
        return {};
    }
    const std::uint64_t written =
        m_DataUnitsWritten == UNKNOWN_COUNT ? 0 : Bytes(m_DataUnitsWritten);
    std::int64_t remaining = 0;
    if (!PI::CPluginHelper::ComputeRemainingLifeTime(m_PowerOnHours, written, 100 - m_WearValue,
                                                     m_RatedEndurance, remaining)) {
        return {};
    }
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(
        TLX::Misc::now() + static_cast<std::uint64_t>(remaining) * 3600000ULL, date);
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                  static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
    return text;
}

std::uint64_t CDuvuzSSDAdapter::RatedEndurancePercent() const {
    return (Bytes(m_DataUnitsWritten) >> 40) * 100 / (m_RatedEndurance == 0 ? 1 : m_RatedEndurance);
}

PI::_ERROR_CODE CDuvuzSSDAdapter::GetAdapterProperties(std::vector<PI::CProperty>& properties,
                                                       std::int32_t id) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties (%d)", id);
    properties.clear();
    const bool addInCard = IsAddInCard(m_ModelNumber);
    for (const PI::_PROPERTY_DESCRIPTION& row : ADAPTER_PROPERTIES) {
        if (id != 1 && id != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(m_Name);
            break;
        case PI::PROP_VENDOR:
            property.SetValue(m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(ProductText(m_ModelNumber));
            break;
        case PI::PROP_HARDWARE_TYPE:
            property.SetValue(addInCard ? PI::VAL_PCI_EXPRESS_SSD_AIC : PI::VAL_PCI_EXPRESS_SSD_SFF,
                              HARDWARE_TYPE_CHOICES);
            break;
        case PI::PROP_ADAPTER_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(m_AdapterNumber));
            property.SetNlsID(PI::TITLE_ID);
            break;
        case PI::PROP_STATUS:
            property.SetValue(m_Status, STATUS_CHOICES);
            property.SetIconPathID(m_Status == PI::VAL_FAILED    ? 24001
                                   : m_Status == PI::VAL_WARNING ? 24002
                                                                 : 24000);
            break;
        case PI::PROP_PCI_SEGMENT:
            property.SetValue(std::uint64_t{m_PCISegment});
            property.SetNlsID(PI::TITLE_SEGMENT);
            break;
        case PI::PROP_PCI_BUS:
            property.SetValue(std::uint64_t{m_PCIBus});
            property.SetNlsID(PI::TITLE_BUS);
            break;
        case PI::PROP_PCI_DEVICE:
            property.SetValue(std::uint64_t{m_PCIDevice});
            property.SetNlsID(PI::TITLE_DEVICE);
            break;
        case PI::PROP_PCI_FUNCTION:
            property.SetValue(std::uint64_t{m_PCIFunction});
            property.SetNlsID(PI::TITLE_FUNCTION);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(m_UniqueID);
            break;
        case PI::PROP_SERIAL_NUMBER:
            property.SetValue(m_SerialNumber);
            break;
        case PI::PROP_FIRMWARE_VERSION:
            if (m_FirmwareVersion.empty()) {
                continue;
            }
            property.SetValue(m_FirmwareVersion);
            break;
        case PI::PROP_BOOTLOADER_VERSION:
            if (m_BootloaderVersion.empty()) {
                continue;
            }
            property.SetValue(m_BootloaderVersion);
            break;
        case PI::PROP_OS_DEVICE:
            property.SetValue(m_OSDevice);
            break;
        case PI::PROP_DRIVER_NAME:
            property.SetValue(m_DriverName);
            break;
        case PI::PROP_DRIVER_VERSION:
            if (m_DriverVersion.empty()) {
                continue;
            }
            property.SetValue(m_DriverVersion);
            break;
        case PI::PROP_CHIP_TEMPERATURE:
            if (m_ChipTemperature == -1 || !addInCard) {
                continue;
            }
            property.SetValue(m_ChipTemperature);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            m_EstimatedLifetime = EstimatedLifetime();
            if (m_EstimatedLifetime.empty()) {
                continue;
            }
            property.SetValue(m_EstimatedLifetime);
            break;
        case PI::PROP_POWERON_HOURS:
            if (m_PowerOnHours == UNKNOWN_COUNT) {
                continue;
            }
            property.SetValue(m_PowerOnHours);
            break;
        case PI::PROP_REMAINING_RESERVE_SPACE:
            property.SetValue(m_RemainingReserveSpace, 0, 100, 1);
            property.SetNlsID(PI::TITLE_REMAINING_RESERVE_SPACE);
            break;
        case PI::PROP_RESERVE_STATUS:
            property.SetValue(m_ReserveStatus, RESERVE_STATUS_CHOICES);
            property.SetNlsID(PI::PROP_STATUS);
            break;
        case PI::PROP_RESERVE_WARNING_THRESHOLD:
            property.SetValue(m_ReserveWarningThreshold, 1, 100, 1);
            property.SetNlsID(PI::TITLE_WARNING_THRESHOLD);
            break;
        case PI::PROP_BYTES_READ:
        case PI::PROP_BYTES_WRITTEN: {
            const std::uint64_t units =
                row.PropertyID == PI::PROP_BYTES_READ ? m_DataUnitsRead : m_DataUnitsWritten;
            float value = 0;
            std::int32_t unit = PI::NO_UNITS;
            if (units == UNKNOWN_COUNT ||
                !PI::CPluginHelper::ConvertBytesToOtherUnit(Bytes(units), value, unit)) {
                continue;
            }
            property.SetValue(value);
            property.SetUnits(unit);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        }
        case PI::PROP_RATED_ENDURANCE_PERCENT:
            if (m_DataUnitsWritten == UNKNOWN_COUNT) {
                continue;
            }
            property.SetValue(static_cast<int>(RatedEndurancePercent()), 0, 100, 1);
            break;
        case PI::PROP_WRITE_THROTTLING:
            property.SetValue(m_WriteThrottling, WRITE_THROTTLING_CHOICES);
            break;
        case PI::PROP_UNCORRECTABLE_ERROR_COUNT:
            property.SetValue(m_UncorrectableErrors);
            break;
        case PI::PROP_ADDITIONAL_STATUS:
            if (m_AdditionalStatus.empty()) {
                continue;
            }
            property.SetValue(
                std::vector<int>(m_AdditionalStatus.begin(), m_AdditionalStatus.end()),
                ADDITIONAL_STATUS_CHOICES);
            break;
        default:
            continue;
        }
        properties.push_back(property);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CDuvuzSSDAdapter::GetAdapterOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    return PI::ERR_SUCCESS;
}

void CDuvuzSSDAdapter::SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties (Adapter) (%d)", m_GlobalAdapterNumber);
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    // The number the adapter's property shows, so that the row says what the command line says.
    record.adapterNumber = m_AdapterNumber;
    record.hostname = LOCALHOST;
    record.vendor = m_Vendor;
    record.name = m_Name;
    record.status = ValueName(m_Status);
    if (!m_DriverVersion.empty()) {
        record.driverVersion = m_DriverVersion;
    }
    if (!m_FirmwareVersion.empty()) {
        record.firmwareVersion = m_FirmwareVersion;
    }
    record.serialNumber = m_SerialNumber;
    record.bus = static_cast<int>(m_PCIBus);
    record.device = static_cast<int>(m_PCIDevice);
    record.function = static_cast<int>(m_PCIFunction);
    record.segment = static_cast<int>(m_PCISegment);
    record.product = ProductText(m_ModelNumber);
    record.uniqueId = m_UniqueID;
    record.hardwareType = ValueName(IsAddInCard(m_ModelNumber) ? PI::VAL_PCI_EXPRESS_SSD_AIC
                                                               : PI::VAL_PCI_EXPRESS_SSD_SFF);
    record.additionalStatus.clear();
    for (const std::int32_t value : m_AdditionalStatus) {
        record.additionalStatus.push_back(ValueName(value));
    }
    record.uncorrectableErrors = static_cast<std::int64_t>(m_UncorrectableErrors);
    record.driverName = m_DriverName;
    if (m_ChipTemperature != -1 && IsAddInCard(m_ModelNumber)) {
        record.chipTemperature = static_cast<int>(m_ChipTemperature);
    }
    if (!m_BootloaderVersion.empty()) {
        record.bootloaderVersion = m_BootloaderVersion;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetDatabaseObjectProperties (Adapter) -> %d", 0);
}

} // namespace NAMESPACE_plgdcssd
