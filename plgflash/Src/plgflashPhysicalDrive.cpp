// The physical-drive object: filling, the format-change event, the property list and the record
// of the table "PhysicalDisk".
#include "plgflashPhysicalDrive.h"

#include "plgflashDevices.h"
#include "plgflashModule.h"

#include "PropertyValueNameMap.h"
#include "TlxModule.h"
#include "TlxTrace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace NAMESPACE_plgflash {

namespace {

std::string ValueName(int id) {
    return std::string(PropertyValueNameMap[id]);
}

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

constexpr std::array<PI::_PROPERTY_DESCRIPTION, 15> DRIVE_PROPERTIES{{
    {PI::PROP_NAME, 23298, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, 4, PI::TYPE_LONG, 1, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, -1, PI::TYPE_LONG, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, 1, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, -1, PI::TYPE_STRING, 1, 1},
    {PI::PROP_TYPE, 23329, 1, 1, -1, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_STATUS, 23324, 1, 1, -1, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_FORMATTED_SIZE, 23290, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_FORMATTED_PERCENTAGE, 23289, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_PERCENT, 1},
    {PI::PROP_BLOCK_SIZE, 23278, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_BYTE, 1},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, -1, PI::TYPE_FLOAT, PI::UNITS_CELSIUS, 0},
    {PI::PROP_SERIAL_NUMBER, 23320, 1, 1, -1, PI::TYPE_STRING, 1, 0},
}};

// The format progress indicator of Identify Namespace: bit 7 set when the controller reports the
// progress, bits 0 to 6 the percentage of the namespace that remains to be formatted.
constexpr std::uint8_t FORMAT_PROGRESS_REPORTED = 0x80;
constexpr std::uint8_t FORMAT_PERCENT_REMAINING = 0x7F;

} // namespace

CNVMePhysicalDrive::CNVMePhysicalDrive() {
    SetType(PI::OBJ_PHYSICAL_DRIVE);
}

std::string CNVMePhysicalDrive::UniqueId() const {
    return m_SerialNumber.empty() ? m_Location : "NVMe:Serial=" + m_SerialNumber + "&ID=0";
}

bool CNVMePhysicalDrive::operator==(const CNVMePhysicalDrive& other) const {
    return PI::CObject::operator==(other) && m_AdapterIndex == other.m_AdapterIndex &&
           m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_SerialNumber == other.m_SerialNumber && m_Vendor == other.m_Vendor &&
           m_Model == other.m_Model && m_Name == other.m_Name && m_Location == other.m_Location &&
           m_OSDevice == other.m_OSDevice && m_DiskName == other.m_DiskName &&
           m_Status == other.m_Status && m_BlockSize == other.m_BlockSize &&
           m_FormattedSize == other.m_FormattedSize &&
           m_FormattedPercentage == other.m_FormattedPercentage &&
           m_PhysicalSize == other.m_PhysicalSize &&
           m_ConfigurableSize == other.m_ConfigurableSize && m_Temperature == other.m_Temperature;
}

void CNVMePhysicalDrive::Fill(NVMeDevice& device, const CNVMeAdapter& adapter) {
    SetType(PI::OBJ_PHYSICAL_DRIVE);
    m_AdapterIndex = adapter.m_AdapterIndex;
    m_OSDevice = adapter.m_OSDevice;
    m_DiskName = device.diskName;
    m_Vendor = adapter.m_Vendor;
    m_Model = adapter.m_Model;
    m_SerialNumber = adapter.m_SerialNumber;
    m_PhysicalSize = device.identifyControllerData.Capacity(&device.identifyNamespaceData) >> 20;
    m_ConfigurableSize = m_PhysicalSize;
    m_BlockSize = static_cast<std::uint32_t>(device.identifyNamespaceData.LBASize());

    m_Name = m_Model;
    if (m_Vendor == "DUVUZ") {
        const std::size_t space = m_Model.find(' ');
        const std::string tail = space == std::string::npos ? m_Model : m_Model.substr(space + 1);
        // The marketing text comes from this read or is empty, never from an earlier page.
        char page[VENDOR_LOG_PAGE_SIZE + 1];
        std::memset(page, 0, sizeof(page));
        if (device.getVendorSpecificLogPage(DUVUZ_DRIVE_MARKETING_LOG_PAGE, page)) {
            TLX_TRACE(TRC_DETAIL,
                      "ScanSystem, getVendorSpecificLogPage: DUVUZ_DRIVE_MARKETING_LOG_PAGE for %s "
                      "returned: %d",
                      device.deviceName.c_str(), 1);
        } else {
            std::memset(page, 0, sizeof(page));
        }
        std::string marketing(page);
        const std::size_t series = marketing.find(" Series");
        if (series != std::string::npos) {
            marketing.resize(series);
        }
        m_Name = Trimmed(marketing) + " " + tail;
    }

    char location[160];
    if (adapter.m_Segment != 0) {
        std::snprintf(location, sizeof(location),
                      "PCI:Segment=%d&Bus=%d&Device=%d&Function=%d&ID=0",
                      static_cast<int>(adapter.m_Segment), static_cast<int>(adapter.m_Bus),
                      static_cast<int>(adapter.m_Device), static_cast<int>(adapter.m_Function));
    } else {
        std::snprintf(location, sizeof(location), "PCI:Bus=%d&Device=%d&Function=%d&ID=0",
                      static_cast<int>(adapter.m_Bus), static_cast<int>(adapter.m_Device),
                      static_cast<int>(adapter.m_Function));
    }
    m_Location = location;
    m_Temperature = adapter.m_Temperature;
    // What the namespace is formatted to, as Identify Namespace gives it: its size in blocks of
    // the format in use, and how much of it a format under way has done where the controller
    // reports that (the format progress indicator; unknown where it does not).
    const TLXX::NVME_IDENTIFY_NAMESPACE& space = device.identifyNamespaceData;
    m_FormattedSize = (space.NSZE.Get() * space.LBASize()) >> 20;
    m_FormattedPercentage =
        (space.FPI & FORMAT_PROGRESS_REPORTED) != 0
            ? 100 - std::min<std::uint64_t>(space.FPI & FORMAT_PERCENT_REMAINING, 100)
            : NONE_64;
    m_Status = adapter.m_Status == PI::VAL_OK || adapter.m_Status == PI::VAL_WARNING
                   ? PI::VAL_AVAILABLE
                   : PI::VAL_FAILED;
}

void CNVMePhysicalDrive::Update(const CNVMePhysicalDrive& newer, const CNVMeAdapter& adapter,
                                std::vector<PI::CEvent>& events) {
    if (newer.m_FormattedSize != m_FormattedSize || newer.m_BlockSize != m_BlockSize) {
        PI::CEvent event;
        event.SetID(GetID());
        event.SetTimeStamp(TLX::Misc::now());
        event.SetSource(m_Name);
        event.SetPlaceHolder1(adapter.m_Name);
        event.SetPlaceHolder2(m_Name);
        event.SetMessage(PI::EVT_PD_FORMAT_CHANGED);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
        events.push_back(event);
    }
    IncrementChangeCount();
}

PI::_ERROR_CODE CNVMePhysicalDrive::GetProperties(std::int32_t selector,
                                                  std::vector<PI::CProperty>& properties) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetPhysicalDriveProperties ()");
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : DRIVE_PROPERTIES) {
        if (selector != 1 && selector != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        bool append = true;
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(m_Name);
            break;
        case PI::PROP_PORT_NUMBER:
        case PI::PROP_DEVICE_NUMBER:
            property.SetValue(std::uint64_t(0));
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(UniqueId());
            break;
        case PI::PROP_VENDOR:
            // A vendor that nothing names is unknown, not a blank.
            property.SetValue(m_Vendor);
            append = !m_Vendor.empty();
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(ProductOf(m_Vendor, m_Model));
            break;
        case PI::PROP_TYPE:
            property.SetValue(PI::VAL_PCI_EXPRESS, {PI::VAL_PCI_EXPRESS});
            break;
        case PI::PROP_PHYSICAL_SIZE:
            property.SetValue(m_PhysicalSize);
            break;
        case PI::PROP_CONFIGURABLE_SIZE:
            property.SetValue(m_ConfigurableSize);
            break;
        case PI::PROP_STATUS:
            property.SetValue(m_Status,
                              {PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART, PI::VAL_FAILED});
            property.SetIconPathID(m_Status == PI::VAL_FAILED            ? 24177
                                   : m_Status == PI::VAL_AVAILABLE_SMART ? 24189
                                                                         : 24183);
            break;
        case PI::PROP_FORMATTED_SIZE:
            property.SetValue(m_FormattedSize);
            break;
        case PI::PROP_FORMATTED_PERCENTAGE:
            property.SetValue(m_FormattedPercentage);
            append = m_FormattedPercentage != NONE_64;
            break;
        case PI::PROP_BLOCK_SIZE:
            property.SetValue(static_cast<std::uint64_t>(m_BlockSize));
            break;
        case PI::PROP_TEMPERATURE:
            property.SetValue(m_Temperature);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            append = m_Temperature != NO_TEMPERATURE && !isAddInCardModel(m_Model);
            break;
        case PI::PROP_SERIAL_NUMBER:
            property.SetValue(m_SerialNumber);
            break;
        default:
            append = false;
            break;
        }
        if (append) {
            properties.push_back(property);
        }
    }
    return PI::ERR_SUCCESS;
}

void CNVMePhysicalDrive::SetDatabaseObjectProperties(RaidDataModels::PD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties (PhysicalDisk)");
    record = RaidDataModels::PD();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.mediaType = ValueName(PI::VAL_SSD);
    record.hostname = "localhost";
    // The local machine, as every local row and the REST paths without a host name it.
    record.hostId = -1;
    if (!m_Vendor.empty()) {
        record.vendor = m_Vendor;
    }
    record.name = m_Name;
    record.serialNumber = m_SerialNumber;
    record.uniqueId = UniqueId();
    record.product = ProductOf(m_Vendor, m_Model);
    record.status = ValueName(m_Status);
    record.type = ValueName(PI::VAL_PCI_EXPRESS);
    record.physicalSize = static_cast<std::int64_t>(m_PhysicalSize);
    record.configSize = static_cast<std::int64_t>(m_ConfigurableSize);
    record.blockSize = static_cast<int>(m_BlockSize);
    record.port = 0;
    record.device = 0;
    record.slot = 0;
    if (m_Temperature != NO_TEMPERATURE && !isAddInCardModel(m_Model)) {
        record.temperature = static_cast<int>(m_Temperature);
    }
}

void CNVMePhysicalDrive::SetAdapterColumns(const CNVMeAdapter& adapter,
                                           RaidDataModels::PD& record) {
    record.osDevice = adapter.m_OSDevice;
    record.powerOnHours = static_cast<int>(static_cast<std::uint32_t>(adapter.m_PowerOnHours));
    record.totalDataRead =
        static_cast<std::int64_t>((adapter.m_DataUnitsRead * DATA_UNIT_BYTES) >> 10);
    record.totalDataWritten =
        static_cast<double>((adapter.m_DataUnitsWritten * DATA_UNIT_BYTES) >> 10);
    record.wearLevelCount = static_cast<int>(adapter.m_ADNormalized);
    record.estimatedLifetime = adapter.m_EstimatedLifetime;
    record.remainingReserveSpace = static_cast<double>(adapter.m_AvailableSpare);
    record.reserveSpaceWarningThreshold = adapter.m_SpareThreshold < 0 ? 0
                                          : adapter.m_SpareThreshold > 100
                                              ? 100
                                              : adapter.m_SpareThreshold;
    const std::uint64_t terabytes = (adapter.m_DataUnitsWritten * DATA_UNIT_BYTES) >> 40;
    record.ratedEnduranceTbytes = static_cast<int>(static_cast<std::uint32_t>(terabytes));
    record.ratedEndurancePercent = adapter.m_RatedEndurance == 0
                                       ? 0
                                       : static_cast<int>(static_cast<std::uint32_t>(terabytes) *
                                                          100 / adapter.m_RatedEndurance);
    record.writeThrottling = adapter.m_WriteThrottling;
}

} // namespace NAMESPACE_plgflash
