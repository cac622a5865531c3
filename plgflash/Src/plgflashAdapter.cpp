// The adapter object: filling from a device record, the warning-bit events, the property list
// and the record of the table "Adapter".
#include "plgflashAdapter.h"

#include "plgflashDevices.h"
#include "plgflashModule.h"

#include "DriveModelList.h"
#include "PropertyValueNameMap.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxSystem.h"
#include "TlxxSystemTime.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace NAMESPACE_plgflash {

namespace {

bool EqualsIgnoringCase(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(left[i])) !=
            std::toupper(static_cast<unsigned char>(right[i]))) {
            return false;
        }
    }
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string ValueName(int id) {
    return std::string(PropertyValueNameMap[id]);
}

// The vendor text of a PCI vendor id: the makers this plugin knows by their own names, any other
// by the name the system's PCI ID list gives it, as lspci shows it; empty (unknown) when the list
// does not name it.
std::string VendorOf(std::uint16_t vendorId) {
    switch (vendorId) {
    case 0x144D:
        return "SAMSUNG";
    case 0x8086:
        return "DUVUZ";
    case 0x1E0F:
        return "KIOXIA";
    default: {
        std::string name;
        TLXX::CSystem::GetPciVendorName(vendorId, name);
        return name;
    }
    }
}

} // namespace

std::string CNVMeAdapter::AdapterName(const std::string& vendor, const std::string& serial) {
    const char* format = "NVMe PCI Adapter (%s)";
    if (EqualsIgnoringCase(vendor, "DUVUZ")) {
        format = "NVMe Duvuz PCI Adapter (%s)";
    } else if (EqualsIgnoringCase(vendor, "SAMSUNG")) {
        format = "NVMe Samsung PCI Adapter (%s)";
    } else if (EqualsIgnoringCase(vendor, "KIOXIA")) {
        format = "NVMe Kioxia PCI Adapter (%s)";
    }
    char name[160];
    std::snprintf(name, sizeof(name), format, serial.c_str());
    return name;
}

namespace {

// The adapter's property rows, in the order of the property list.
constexpr std::array<PI::_PROPERTY_DESCRIPTION, 29> ADAPTER_PROPERTIES{{
    {PI::PROP_NAME, 23081, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_VENDOR, 23144, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PRODUCT, 23102, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_HARDWARE_TYPE, 1, 1, 1, 0, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_ADAPTER_NUMBER, 23003, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_STATUS, 23127, 1, 1, -1, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_PCI_SEGMENT, 23134, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_BUS, 23132, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_DEVICE, 23133, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_FUNCTION, 23135, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, 1, 1},
    {PI::PROP_SERIAL_NUMBER, 23116, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_FIRMWARE_VERSION, 23051, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_BOOTLOADER_VERSION, 23016, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_OS_DEVICE, 23090, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_DRIVER_NAME, 23041, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_DRIVER_VERSION, 23042, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_CHIP_TEMPERATURE, 23024, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_CELSIUS, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23045, 1, 1, -1, PI::TYPE_STRING, 1, 0},
    {PI::PROP_POWERON_HOURS, 23101, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_HOUR, 0},
    {PI::PROP_REMAINING_RESERVE_SPACE, 23110, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_RESERVE_STATUS, 23112, 1, 1, -1, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_RESERVE_WARNING_THRESHOLD, 23113, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 1},
    {PI::PROP_BYTES_READ, 23017, 1, 1, -1, PI::TYPE_FLOAT, 1, 0},
    {PI::PROP_BYTES_WRITTEN, 23018, 1, 1, -1, PI::TYPE_FLOAT, 1, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23105, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_WRITE_THROTTLING, 23147, 1, 1, -1, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_UNCORRECTABLE_ERROR_COUNT, 23143, 1, 1, -1, PI::TYPE_LONG, 1, 0},
    {PI::PROP_ADDITIONAL_STATUS, 23004, 1, 1, -1, PI::TYPE_MULTIPLE_CHOICE, 1, 1},
}};

// The events of warning bits newly set, in the order they are raised. A bit that marks the drive
// Failed (0x10, 0x04, 0x08: see STATUS_BITS) raises an error, one that marks it Warning (0x02,
// 0x01) a warning; every critical-warning bit raises its event, so that no status changes unseen
// and "Adapter normal" follows only a warning that was told.
struct WarningEvent {
    std::uint32_t bit;
    std::int32_t event;
    std::int32_t severity;
};
constexpr std::array<WarningEvent, 9> WARNING_EVENTS{{
    {0x10, PI::EVT_CTRL_INTERNAL_ERROR, PI::SEVERITY_ERROR},
    {0x04, PI::EVT_CTRL_RELIABILITY_DEGRADED, PI::SEVERITY_ERROR},
    {0x08, PI::EVT_CTRL_MAXIMUM_WRITE_THROTTLING, PI::SEVERITY_ERROR},
    {WARNING_PARTIAL_THROTTLING, PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING, PI::SEVERITY_ERROR},
    {WARNING_MAXIMUM_THROTTLING, PI::EVT_CTRL_MAXIMUM_WRITE_THROTTLING, PI::SEVERITY_ERROR},
    {0x02, PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN, PI::SEVERITY_WARNING},
    {WARNING_TEMPERATURE_WARN, PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN, PI::SEVERITY_WARNING},
    {WARNING_TEMPERATURE_ERROR, PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR, PI::SEVERITY_WARNING},
    {0x01, PI::EVT_CTRL_NEAR_WEARING_OUT, PI::SEVERITY_WARNING},
}};

// The critical-warning bits that set a status, with their reason, in the order they are tested;
// a later hit overwrites the status of an earlier one.
struct StatusBit {
    std::uint8_t bit;
    std::int32_t status;
    std::int32_t reason;
};
constexpr std::array<StatusBit, 5> STATUS_BITS{{
    {0x02, PI::VAL_WARNING, PI::VAL_TEMPERATURE_ABOVE_WARN},
    {0x01, PI::VAL_WARNING, PI::VAL_NEAR_WEARING_OUT},
    {0x10, PI::VAL_FAILED, PI::VAL_INTERNAL_ERROR},
    {0x04, PI::VAL_FAILED, PI::VAL_RELIABILITY_DEGRADED},
    {0x08, PI::VAL_FAILED, PI::VAL_COMPLETE_WRITE_THROTTLING},
}};

} // namespace

bool isAddInCardModel(const std::string& model) {
    return StartsWith(model, "DUVUZ SSDPED") || StartsWith(model, "SAMSUNG MZP");
}

std::string ProductOf(const std::string& vendor, const std::string& model) {
    if (vendor == "DUVUZ" && model.size() >= 5 && EqualsIgnoringCase(model.substr(0, 5), "DUVUZ")) {
        return model.size() > 6 ? model.substr(6) : std::string();
    }
    if (vendor == "SAMSUNG" && model.size() >= 7 &&
        EqualsIgnoringCase(model.substr(0, 7), "SAMSUNG")) {
        return model.size() > 8 ? model.substr(8) : std::string();
    }
    return model;
}

std::uint64_t RatedEndurance(const std::string& model) {
    return DriveModelList::NvmeRatedEndurance(model);
}

CNVMeAdapter::CNVMeAdapter() {
    SetType(PI::OBJ_PCIE_ADAPTER);
}

std::string CNVMeAdapter::UniqueId() const {
    return m_SerialNumber.empty() ? m_Location : "NVMe:Serial=" + m_SerialNumber;
}

bool CNVMeAdapter::operator==(const CNVMeAdapter& other) const {
    return PI::CObject::operator==(other) && m_AdapterIndex == other.m_AdapterIndex &&
           m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_SerialNumber == other.m_SerialNumber && m_Vendor == other.m_Vendor &&
           m_Model == other.m_Model && m_Name == other.m_Name && m_Location == other.m_Location &&
           m_DriverName == other.m_DriverName && m_DriverVersion == other.m_DriverVersion &&
           m_FirmwareVersion == other.m_FirmwareVersion &&
           m_BootloaderVersion == other.m_BootloaderVersion && m_OSDevice == other.m_OSDevice &&
           m_Segment == other.m_Segment && m_Bus == other.m_Bus && m_Device == other.m_Device &&
           m_Function == other.m_Function && m_WarningBits == other.m_WarningBits &&
           m_EANormalized == other.m_EANormalized && m_ADNormalized == other.m_ADNormalized &&
           m_MediaErrors == other.m_MediaErrors && m_Temperature == other.m_Temperature &&
           m_Status == other.m_Status && m_AdditionalStatus == other.m_AdditionalStatus &&
           m_WriteThrottling == other.m_WriteThrottling &&
           m_DataUnitsRead == other.m_DataUnitsRead &&
           m_DataUnitsWritten == other.m_DataUnitsWritten &&
           m_PowerOnHours == other.m_PowerOnHours && m_AvailableSpare == other.m_AvailableSpare &&
           m_RatedEndurance == other.m_RatedEndurance && m_ReserveStatus == other.m_ReserveStatus &&
           m_SpareThreshold == other.m_SpareThreshold && m_Model2 == other.m_Model2;
}

bool CNVMeAdapter::SamePciAddress(const PI::CAdapterID& id) const {
    return id.GetSegment() == m_Segment && id.GetBus() == m_Bus && id.GetDevice() == m_Device &&
           id.GetFunction() == m_Function;
}

void CNVMeAdapter::Fill(std::uint32_t index, NVMeDevice& device,
                        const std::vector<PI::CAdapterID>& adapterIds) {
    SetType(PI::OBJ_PCIE_ADAPTER);
    m_AdapterIndex = index;
    m_OSDevice.clear();
    for (char c : device.deviceName) {
        if (c != '\\') {
            m_OSDevice += c;
        }
    }
    m_Vendor = VendorOf(device.vendorId());
    m_Model = device.modelNumber();
    m_Model2 = m_Model;
    m_SerialNumber = device.serialNumber();
    m_DriverName = device.driver;
    m_FirmwareVersion = device.firmwareRevision();
    TLXX::CSystem::GetModuleVersion(m_DriverName, m_DriverVersion);
    const bool duvuz = EqualsIgnoringCase(m_Vendor, "DUVUZ");
    if (duvuz) {
        const std::uint8_t* bytes = device.identifyControllerData.VS + (3100 - 3072);
        m_BootloaderVersion.assign(reinterpret_cast<const char*>(bytes),
                                   strnlen(reinterpret_cast<const char*>(bytes), 8));
    }

    // The controller's own PCI function: every adapter has a location, and so a global adapter
    // number, of its own.
    m_Segment = device.segment;
    m_Bus = device.bus;
    m_Device = device.device;
    m_Function = device.function;
    char location[128];
    if (m_Segment != 0) {
        std::snprintf(location, sizeof(location), "PCI:Segment=%d&Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(m_Segment), static_cast<int>(m_Bus),
                      static_cast<int>(m_Device), static_cast<int>(m_Function));
    } else {
        std::snprintf(location, sizeof(location), "PCI:Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(m_Bus), static_cast<int>(m_Device),
                      static_cast<int>(m_Function));
    }
    m_Location = location;

    for (const PI::CAdapterID& id : adapterIds) {
        if (SamePciAddress(id) && id.GetAdapterNumber() != -1) {
            m_Name = AdapterName(m_Vendor, m_SerialNumber);
        }
    }

    PI::CGlobalAdapterID global("localhost");
    global.SetSegment(static_cast<std::int32_t>(m_Segment));
    global.SetBus(static_cast<std::int32_t>(m_Bus));
    global.SetDevice(static_cast<std::int32_t>(m_Device));
    global.SetFunction(static_cast<std::int32_t>(m_Function));
    global.GenerateUniqueAdapterNumber();
    m_GlobalAdapterNumber = global.GetGlobalAdapterNumber();

    const TLXX::NVME_SMART_HEALTH_INFORMATION_LOG& health = device.smartHealthInfo;
    // 0 K is no reading: a drive that does not report a temperature has none, not -273 °C.
    const std::uint16_t kelvin = health.CompositeTemperature.Get();
    m_Temperature = kelvin == 0 ? NO_TEMPERATURE : static_cast<float>(kelvin) - 273.0f;
    const std::uint8_t critical = health.CriticalWarning();
    m_WarningBits = critical;
    m_MediaErrors = health.MediaErrors.Low.Get();

    // A vendor page that cannot be read adds nothing: the buffer is cleared before every read so
    // that no earlier page is taken for it.
    std::uint8_t page[VENDOR_LOG_PAGE_SIZE];
    if (duvuz) {
        std::memset(page, 0, sizeof(page));
        if (device.getVendorSpecificLogPage(DUVUZ_TEMPERATURE_STATISTIC_LOG_PAGE, page)) {
            TLX_TRACE(TRC_DETAIL,
                      "ScanSystem, getVendorSpecificLogPage: DUVUZ_TEMPERATURE_STATISTIC_LOG_PAGE "
                      "for %s returned: %d",
                      device.deviceName.c_str(), 1);
            const int d = static_cast<int>(page[0]) - static_cast<int>(page[104]);
            if (d >= 78 && d <= 79) {
                m_WarningBits |= WARNING_TEMPERATURE_WARN;
            }
            if (d >= 80) {
                m_WarningBits |= WARNING_TEMPERATURE_ERROR;
            }
            if (d >= 80 && d <= 83) {
                m_WarningBits |= WARNING_PARTIAL_THROTTLING;
            }
            if (d >= 84) {
                m_WarningBits |= WARNING_MAXIMUM_THROTTLING;
            }
        }
    }

    m_Status = PI::VAL_OK;
    m_AdditionalStatus.clear();
    if (m_WarningBits != 0) {
        for (const StatusBit& entry : STATUS_BITS) {
            if ((critical & entry.bit) != 0) {
                m_Status = entry.status;
                m_AdditionalStatus.push_back(entry.reason);
            }
        }
    }

    if (duvuz) {
        std::memset(page, 0, sizeof(page));
        if (device.getVendorSpecificLogPage(DUVUZ_LEGACY_SMART_LOG_PAGE, page)) {
            TLX_TRACE(TRC_DETAIL,
                      "ScanSystem, getVendorSpecificLogPage: DUVUZ_LEGACY_SMART_LOG_PAGE for %s "
                      "returned: %d",
                      device.deviceName.c_str(), 1);
            m_ADNormalized = page[27];
            TLX_TRACE(TRC_DETAIL, "ScanSystem, AD Normalized value = %d", m_ADNormalized);
            if (StartsWith(m_Model, "DUVUZ SSDPED1K") && m_Model.size() >= 2 &&
                m_Model.compare(m_Model.size() - 2, 2, "GA") == 0) {
                m_ADNormalized = 100 - m_ADNormalized;
            }
            m_EANormalized = page[99];
            TLX_TRACE(TRC_DETAIL, "ScanSystem, EA Normalized value = %d",
                      static_cast<unsigned>(m_EANormalized));
        }
        if (m_EANormalized < 100 && m_Status != PI::VAL_FAILED) {
            m_Status = PI::VAL_WARNING;
        }
        if (m_EANormalized == 100) {
            m_WriteThrottling = PI::VAL_NONE;
        } else if (m_EANormalized < 100 && (critical & 0x08) == 0) {
            m_WriteThrottling = PI::VAL_PARTIAL;
        } else {
            m_WriteThrottling = PI::VAL_COMPLETE;
        }
    }

    m_DataUnitsRead = health.DataUnitsRead.Low.Get();
    m_DataUnitsWritten = health.DataUnitsWritten.Low.Get();
    m_PowerOnHours = health.PowerOnHours.Low.Get();
    m_AvailableSpare = health.AvailableSpare;
    m_SpareThreshold = health.AvailableSpareThreshold;
    // The reserve follows the spare: none left is depleted, below its threshold (the spare bit
    // of the critical warnings) a warning.
    m_ReserveStatus = m_AvailableSpare <= 0 ? PI::VAL_DEPLETED
                      : (critical & 0x01) != 0 || m_AvailableSpare < m_SpareThreshold
                          ? PI::VAL_WARNING
                          : PI::VAL_HEALTHY;
    TLX_TRACE(TRC_DETAIL, "ScanSystem, DataUnitsRead = %d", static_cast<unsigned>(m_DataUnitsRead));
    TLX_TRACE(TRC_DETAIL, "ScanSystem, DataUnitsWritten = %d",
              static_cast<unsigned>(m_DataUnitsWritten));
    TLX_TRACE(TRC_DETAIL, "ScanSystem, PowerOnHours = %d", static_cast<unsigned>(m_PowerOnHours));
    TLX_TRACE(TRC_DETAIL, "ScanSystem, ReserveSpace = %d", m_AvailableSpare);
    TLX_TRACE(TRC_DETAIL, "ScanSystem, WarningThreshold = %d", m_SpareThreshold);

    m_RatedEndurance = RatedEndurance(m_Model);
    m_EstimatedLifetime = EstimatedLifetime();
}

std::string CNVMeAdapter::EstimatedLifetime() const {
    if (m_PowerOnHours == NONE_64) {
        return std::string();
    }
    std::int64_t hours = 0;
    const std::uint64_t bytesWritten =
        m_DataUnitsWritten == NONE_64 ? 0 : m_DataUnitsWritten * DATA_UNIT_BYTES;
    if (!PI::CPluginHelper::ComputeRemainingLifeTime(
            m_PowerOnHours, bytesWritten, 100 - static_cast<std::int32_t>(m_ADNormalized),
            m_RatedEndurance, hours)) {
        return std::string();
    }
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(
        TLX::Misc::now() + static_cast<std::uint64_t>(hours) * 3600ULL * 1000ULL, date);
    char text[32];
    std::snprintf(text, sizeof(text), "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                  static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
    return text;
}

void CNVMeAdapter::Update(const CNVMeAdapter& newer, std::vector<PI::CEvent>& events) {
    TLX_TRACE(TRC_INFO, "Update () %x -> %x", m_WarningBits, newer.m_WarningBits);
    const auto raise = [&](std::int32_t message, std::int32_t severity) {
        PI::CEvent event;
        event.SetID(GetID());
        event.SetTimeStamp(TLX::Misc::now());
        event.SetSource(m_Name);
        event.SetPlaceHolder1(m_Name);
        event.SetMessage(message);
        event.SetSeverity(severity);
        events.push_back(event);
    };
    if (m_WarningBits != newer.m_WarningBits) {
        for (const WarningEvent& entry : WARNING_EVENTS) {
            if ((m_WarningBits & entry.bit) == 0 && (newer.m_WarningBits & entry.bit) != 0) {
                raise(entry.event, entry.severity);
            }
        }
        if (m_WarningBits != 0 && newer.m_WarningBits == 0) {
            raise(PI::EVT_CTRL_NORMAL, PI::SEVERITY_INFORMATION);
        }
    }
    IncrementChangeCount();
}

PI::_ERROR_CODE CNVMeAdapter::GetProperties(std::int32_t selector,
                                            std::vector<PI::CProperty>& properties) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties (%d)", m_AdapterIndex);
    properties.clear();
    const bool addInCard = isAddInCardModel(m_Model2);
    for (const PI::_PROPERTY_DESCRIPTION& row : ADAPTER_PROPERTIES) {
        if (selector != 1 && selector != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        bool append = true;
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(m_Name);
            break;
        case PI::PROP_VENDOR:
            // A vendor that nothing names is unknown, not a blank.
            property.SetValue(m_Vendor);
            append = !m_Vendor.empty();
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(ProductOf(m_Vendor, m_Model));
            break;
        case PI::PROP_HARDWARE_TYPE:
            property.SetValue(addInCard ? PI::VAL_PCI_EXPRESS_SSD_AIC : PI::VAL_PCI_EXPRESS_SSD_SFF,
                              {PI::VAL_PCI_EXPRESS_SSD_AIC, PI::VAL_PCI_EXPRESS_SSD_SFF});
            break;
        case PI::PROP_ADAPTER_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(m_AdapterIndex));
            property.SetNlsID(PI::TITLE_ID);
            break;
        case PI::PROP_STATUS:
            property.SetValue(m_Status, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED});
            property.SetIconPathID(m_Status == PI::VAL_FAILED    ? 24001
                                   : m_Status == PI::VAL_WARNING ? 24002
                                                                 : 24000);
            break;
        case PI::PROP_PCI_SEGMENT:
            property.SetValue(static_cast<std::uint64_t>(m_Segment));
            property.SetNlsID(PI::TITLE_SEGMENT);
            break;
        case PI::PROP_PCI_BUS:
            property.SetValue(static_cast<std::uint64_t>(m_Bus));
            property.SetNlsID(PI::TITLE_BUS);
            break;
        case PI::PROP_PCI_DEVICE:
            property.SetValue(static_cast<std::uint64_t>(m_Device));
            property.SetNlsID(PI::TITLE_DEVICE);
            break;
        case PI::PROP_PCI_FUNCTION:
            property.SetValue(static_cast<std::uint64_t>(m_Function));
            property.SetNlsID(PI::TITLE_FUNCTION);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(UniqueId());
            break;
        case PI::PROP_SERIAL_NUMBER:
            property.SetValue(m_SerialNumber);
            break;
        case PI::PROP_FIRMWARE_VERSION:
            property.SetValue(m_FirmwareVersion);
            append = !m_FirmwareVersion.empty();
            break;
        case PI::PROP_BOOTLOADER_VERSION:
            property.SetValue(m_BootloaderVersion);
            append = !m_BootloaderVersion.empty();
            break;
        case PI::PROP_OS_DEVICE:
            property.SetValue(m_OSDevice);
            break;
        case PI::PROP_DRIVER_NAME:
            property.SetValue(m_DriverName);
            break;
        case PI::PROP_DRIVER_VERSION:
            property.SetValue(m_DriverVersion);
            append = !m_DriverVersion.empty();
            break;
        case PI::PROP_CHIP_TEMPERATURE:
            property.SetValue(m_Temperature);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            append = m_Temperature != NO_TEMPERATURE && addInCard;
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            m_EstimatedLifetime = EstimatedLifetime();
            property.SetValue(m_EstimatedLifetime);
            append = m_PowerOnHours != NONE_64;
            break;
        case PI::PROP_POWERON_HOURS:
            property.SetValue(m_PowerOnHours);
            append = m_PowerOnHours != NONE_64;
            break;
        case PI::PROP_REMAINING_RESERVE_SPACE:
            property.SetValue(m_AvailableSpare, 0, 100, 1);
            property.SetNlsID(PI::TITLE_REMAINING_RESERVE_SPACE);
            break;
        case PI::PROP_RESERVE_STATUS:
            property.SetValue(m_ReserveStatus,
                              {PI::VAL_HEALTHY, PI::VAL_WARNING, PI::VAL_DEPLETED});
            property.SetNlsID(PI::PROP_STATUS);
            break;
        case PI::PROP_RESERVE_WARNING_THRESHOLD:
            property.SetValue(m_SpareThreshold, 1, 100, 1);
            property.SetNlsID(PI::TITLE_WARNING_THRESHOLD);
            break;
        case PI::PROP_BYTES_READ:
        case PI::PROP_BYTES_WRITTEN: {
            const std::uint64_t units =
                row.PropertyID == PI::PROP_BYTES_READ ? m_DataUnitsRead : m_DataUnitsWritten;
            float value = 0;
            std::int32_t unit = PI::NO_UNITS;
            append = units != NONE_64 && PI::CPluginHelper::ConvertBytesToOtherUnit(
                                             units * DATA_UNIT_BYTES, value, unit);
            property.SetValue(value);
            property.SetUnits(unit);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        }
        case PI::PROP_RATED_ENDURANCE_PERCENT: {
            const std::uint64_t terabytes = (m_DataUnitsWritten * DATA_UNIT_BYTES) >> 40;
            const std::uint64_t percent =
                m_RatedEndurance == 0 ? 0 : terabytes * 100 / m_RatedEndurance;
            property.SetValue(static_cast<int>(percent), 0, 100, 1);
            append = m_DataUnitsWritten != NONE_64;
            break;
        }
        case PI::PROP_WRITE_THROTTLING:
            property.SetValue(m_WriteThrottling, {PI::VAL_NONE, PI::VAL_PARTIAL, PI::VAL_COMPLETE});
            break;
        case PI::PROP_UNCORRECTABLE_ERROR_COUNT:
            property.SetValue(m_MediaErrors);
            break;
        case PI::PROP_ADDITIONAL_STATUS:
            property.SetValue(m_AdditionalStatus,
                              {PI::VAL_DETACHED, PI::VAL_STOPPED, PI::VAL_ATTACHED,
                               PI::VAL_FIRMWARE_OUT_OF_DATE, PI::VAL_INSUFFICIENT_POWER,
                               PI::VAL_DUAL_PLANE_FAIL, PI::VAL_FORCED, PI::VAL_INTERNAL,
                               PI::VAL_CARD_LIMIT_EXCEEDED, PI::VAL_UNSUPPORTED_OS,
                               PI::VAL_INSUFFICIENT_MEMORY, PI::VAL_SMP_BOOTLOADER_MODE,
                               PI::VAL_LOGICAL_DRIVE_DEGRADED});
            append = !m_AdditionalStatus.empty();
            break;
        default:
            append = false;
            break;
        }
        if (append) {
            properties.push_back(property);
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties -> %d", 0);
    return PI::ERR_SUCCESS;
}

void CNVMeAdapter::SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseAdapterProperties (Adapter) (%d)", m_AdapterIndex);
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.hostname = "localhost";
    // The local machine, as every local row and the REST paths without a host name it.
    record.hostId = -1;
    record.maxDiskCount = 1;
    record.maxDriveCount = 0;
    if (!m_Vendor.empty()) {
        record.vendor = m_Vendor;
    }
    record.name = m_Name;
    record.serialNumber = m_SerialNumber;
    // The number its property shows, which REST reads from the row.
    record.adapterNumber = m_AdapterIndex;
    record.uniqueId = UniqueId();
    record.driverName = m_DriverName;
    if (!m_DriverVersion.empty()) {
        record.driverVersion = m_DriverVersion;
    }
    if (!m_FirmwareVersion.empty()) {
        record.firmwareVersion = m_FirmwareVersion;
    }
    if (!m_BootloaderVersion.empty()) {
        record.bootloaderVersion = m_BootloaderVersion;
    }
    record.bus = static_cast<int>(m_Bus);
    record.device = static_cast<int>(m_Device);
    record.function = static_cast<int>(m_Function);
    record.segment = static_cast<int>(m_Segment);
    record.product = ProductOf(m_Vendor, m_Model);
    record.status = ValueName(m_Status);
    record.hardwareType = ValueName(isAddInCardModel(m_Model2) ? PI::VAL_PCI_EXPRESS_SSD_AIC
                                                               : PI::VAL_PCI_EXPRESS_SSD_SFF);
    record.additionalStatus.clear();
    for (int reason : m_AdditionalStatus) {
        record.additionalStatus.push_back(ValueName(reason));
    }
    record.uncorrectableErrors = static_cast<std::int64_t>(m_MediaErrors);
    if (m_Temperature != NO_TEMPERATURE && isAddInCardModel(m_Model2)) {
        record.chipTemperature = static_cast<int>(m_Temperature);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetDatabaseAdapterProperties (Adapter) -> %d", 0);
}

} // namespace NAMESPACE_plgflash
