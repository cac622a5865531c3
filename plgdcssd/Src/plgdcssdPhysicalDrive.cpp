// The PCIe SSD physical drive: built from a drive record and its adapter, its properties from the
// description table, no operation, the event of a changed format and its database row.
#include "plgdcssdPhysicalDrive.h"

#include "plgdcssdDatabase.h"
#include "plgdcssdModule.h"

#include "PropertyValueNameMap.h"
#include "TlxModule.h"
#include "TlxTrace.h"

#include <algorithm>

namespace NAMESPACE_plgdcssd {

namespace {

constexpr std::int32_t ALL = -1;

constexpr PI::_PROPERTY_DESCRIPTION DRIVE_PROPERTIES[] = {
    {PI::PROP_NAME, 23298, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, 4, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, ALL, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_TYPE, 23329, 1, 1, ALL, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_STATUS, 23324, 1, 1, ALL, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_FORMATTED_SIZE, 23290, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_FORMATTED_PERCENTAGE, 23289, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_PERCENT, 1},
    {PI::PROP_BLOCK_SIZE, 23278, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_BYTE, 1},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, ALL, PI::TYPE_FLOAT, PI::UNITS_CELSIUS, 0},
    {PI::PROP_SERIAL_NUMBER, 23326, 1, 1, ALL, PI::TYPE_STRING, PI::NO_UNITS, 0},
};
static_assert(std::size(DRIVE_PROPERTIES) == 15);

// The one operation a drive of this kind could run; the plugin leaves it out, so a drive offers
// none and nothing formats or changes it.
constexpr PI::_OPERATION_DESCRIPTION DRIVE_OPERATIONS[] = {
    {PI::OP_FORMAT_DEVICE, 1, 2, 1, 1, false, ALL, 3, PI::CONFIRM_FORMAT_DEVICE},
};

const std::vector<int> TYPE_CHOICES = {PI::VAL_PCI_EXPRESS};
const std::vector<int> STATUS_CHOICES = {PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART,
                                         PI::VAL_FAILED};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

bool ShowsTemperature(const std::string& name) {
    return name.compare(0, 3, "SSD") == 0;
}

} // namespace

CDuvuzSSDPhysicalDrive::~CDuvuzSSDPhysicalDrive() = default;

CDuvuzSSDPhysicalDrive CDuvuzSSDPhysicalDrive::FromRecord(const CMDEMU_DRIVE_INFO& record,
                                                          const CDuvuzSSDAdapter& adapter) {
    CDuvuzSSDPhysicalDrive drive;
    drive.SetType(PI::OBJ_PHYSICAL_DRIVE);
    drive.m_SerialNumber = record.SerialNumber;
    drive.m_Vendor = DEVICE_VENDOR;
    drive.m_ModelNumber = record.ModelNumber;
    std::string model = record.ModelNumber;
    if (const std::size_t blank = model.find(' '); blank != std::string::npos) {
        model.erase(0, blank + 1);
    }
    std::string family = record.ProductFamily;
    if (const std::size_t series = family.find(" Series"); series != std::string::npos) {
        family.erase(series);
    }
    drive.m_Name = family + ": " + model;
    drive.m_OSDevice = adapter.m_OSDevice;
    drive.m_Status = adapter.m_Status == PI::VAL_OK || adapter.m_Status == PI::VAL_WARNING
                         ? PI::VAL_AVAILABLE
                         : PI::VAL_FAILED;
    drive.m_BlockSize = static_cast<std::int32_t>(record.SectorSize);
    // The size comes from the drive's own information page, not from the listing.
    const std::uint64_t physicalBytes = record.Health.PhysicalSize;
    drive.m_FormattedSize =
        (record.MaximumLBA * static_cast<std::uint64_t>(record.SectorSize)) >> 20;
    drive.m_PhysicalSize = physicalBytes >> 20;
    drive.m_ConfigurableSize = drive.m_PhysicalSize;
    if (record.NativeMaxLBA != 0) {
        drive.m_FormattedPercentage = record.MaximumLBA * 100 / record.NativeMaxLBA;
    } else if (drive.m_PhysicalSize != 0) {
        drive.m_FormattedPercentage = drive.m_FormattedSize * 100 / drive.m_PhysicalSize;
    } else {
        drive.m_FormattedPercentage = 0;
    }
    drive.m_Temperature = static_cast<float>(record.Health.CurrentTemperature);
    return drive;
}

bool CDuvuzSSDPhysicalDrive::operator==(const CDuvuzSSDPhysicalDrive& other) const {
    return PI::CObject::operator==(other) && m_AdapterNumber == other.m_AdapterNumber &&
           m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_SerialNumber == other.m_SerialNumber && m_Vendor == other.m_Vendor &&
           m_ModelNumber == other.m_ModelNumber && m_Name == other.m_Name &&
           m_UniqueID == other.m_UniqueID && m_OSDevice == other.m_OSDevice &&
           m_Status == other.m_Status && m_BlockSize == other.m_BlockSize &&
           m_FormattedSize == other.m_FormattedSize &&
           m_FormattedPercentage == other.m_FormattedPercentage &&
           m_PhysicalSize == other.m_PhysicalSize &&
           m_ConfigurableSize == other.m_ConfigurableSize && m_Temperature == other.m_Temperature;
}

void CDuvuzSSDPhysicalDrive::Update(const CDuvuzSSDPhysicalDrive& fresh,
                                    const CDuvuzSSDAdapter& adapter,
                                    std::vector<PI::CEvent>& events) {
    if (fresh.m_FormattedSize != m_FormattedSize || fresh.m_BlockSize != m_BlockSize) {
        PI::CEvent event;
        event.SetTimeStamp(TLX::Misc::now());
        event.SetID(GetID());
        event.SetMessage(PI::EVT_PD_FORMAT_CHANGED);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
        event.SetSource(m_Name);
        event.SetPlaceHolder1(adapter.m_Name);
        event.SetPlaceHolder2(m_Name);
        events.push_back(event);
    }
    IncrementChangeCount();
}

PI::_ERROR_CODE
CDuvuzSSDPhysicalDrive::GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                                   std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetPhysicalDriveProperties ()");
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : DRIVE_PROPERTIES) {
        if (id != 1 && id != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(m_Name);
            break;
        case PI::PROP_PORT_NUMBER:
        case PI::PROP_DEVICE_NUMBER:
            property.SetValue(std::uint64_t{0});
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(m_UniqueID);
            break;
        case PI::PROP_VENDOR:
            property.SetValue(m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(ProductText(m_ModelNumber));
            break;
        case PI::PROP_TYPE:
            property.SetValue(PI::VAL_PCI_EXPRESS, TYPE_CHOICES);
            break;
        case PI::PROP_PHYSICAL_SIZE:
            property.SetValue(m_PhysicalSize);
            break;
        case PI::PROP_CONFIGURABLE_SIZE:
            property.SetValue(m_ConfigurableSize);
            break;
        case PI::PROP_STATUS:
            property.SetValue(m_Status, STATUS_CHOICES);
            property.SetIconPathID(m_Status == PI::VAL_FAILED            ? 24177
                                   : m_Status == PI::VAL_AVAILABLE_SMART ? 24189
                                                                         : 24183);
            break;
        case PI::PROP_FORMATTED_SIZE:
            property.SetValue(m_FormattedSize);
            break;
        case PI::PROP_FORMATTED_PERCENTAGE:
            property.SetValue(m_FormattedPercentage);
            break;
        case PI::PROP_BLOCK_SIZE:
            property.SetValue(static_cast<std::uint64_t>(m_BlockSize));
            break;
        case PI::PROP_TEMPERATURE:
            if (m_Temperature == -1 || !ShowsTemperature(m_Name)) {
                continue;
            }
            property.SetValue(m_Temperature);
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        case PI::PROP_SERIAL_NUMBER:
            property.SetValue(m_SerialNumber);
            break;
        default:
            continue;
        }
        properties.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CDuvuzSSDPhysicalDrive::GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : DRIVE_OPERATIONS) {
        if (row.OperationID != PI::OP_FORMAT_DEVICE) {
            operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CDuvuzSSDPhysicalDrive::CheckPhysicalDriveOperation(const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckPhysicalDriveOperation()");
    const PI::_ERROR_CODE result =
        operation.GetID() == PI::OP_FORMAT_DEVICE && m_Status != PI::VAL_AVAILABLE
            ? PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE
            : PI::ERR_SUCCESS;
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckPhysicalDriveOperation() -> %d", result);
    return result;
}

void CDuvuzSSDDriveRow::SetDatabasePDProperties(RaidDataModels::PD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties (PhysicalDisk)");
    record = RaidDataModels::PD();
    record.internalId = static_cast<std::int64_t>(m_Drive.GetID());
    record.globalAdapterNumber = m_Drive.m_GlobalAdapterNumber;
    record.mediaType = ValueName(PI::VAL_SSD);
    record.hostname = LOCALHOST;
    record.vendor = m_Drive.m_Vendor;
    record.name = m_Drive.m_Name;
    record.status = ValueName(m_Drive.m_Status);
    record.serialNumber = m_Drive.m_SerialNumber;
    record.type = ValueName(PI::VAL_PCI_EXPRESS);
    record.physicalSize = static_cast<std::int64_t>(m_Drive.m_PhysicalSize);
    record.configSize = static_cast<std::int64_t>(m_Drive.m_ConfigurableSize);
    record.product = ProductText(m_Drive.m_ModelNumber);
    if (m_Drive.m_Temperature != -1 && ShowsTemperature(m_Drive.m_Name)) {
        record.temperature = static_cast<int>(m_Drive.m_Temperature);
    }
    record.port = 0;
    record.device = 0;
    record.uniqueId = m_Drive.m_UniqueID;
    record.blockSize = m_Drive.m_BlockSize;
    if (m_Adapter == nullptr) {
        return;
    }
    const CDuvuzSSDAdapter& adapter = *m_Adapter;
    record.osDevice = adapter.m_OSDevice;
    if (adapter.m_PowerOnHours != UNKNOWN_COUNT) {
        record.powerOnHours = static_cast<int>(adapter.m_PowerOnHours);
    }
    if (adapter.m_DataUnitsWritten != UNKNOWN_COUNT) {
        const std::uint64_t written = adapter.m_DataUnitsWritten * DATA_UNIT_BYTES;
        record.totalDataWritten = static_cast<double>(written >> 10);
        record.ratedEndurancePercent = static_cast<int>(adapter.RatedEndurancePercent());
    }
    record.wearLevelCount = adapter.m_WearValue;
    if (!adapter.m_EstimatedLifetime.empty()) {
        record.estimatedLifetime = adapter.m_EstimatedLifetime;
    }
    record.remainingReserveSpace = adapter.m_RemainingReserveSpace;
    if (adapter.m_DataUnitsRead != UNKNOWN_COUNT) {
        record.totalDataRead =
            static_cast<std::int64_t>((adapter.m_DataUnitsRead * DATA_UNIT_BYTES) >> 10);
    }
    record.reserveSpaceWarningThreshold = std::clamp(adapter.m_ReserveWarningThreshold, 0, 100);
    record.writeThrottling = adapter.m_WriteThrottling;
}

// A drive's row is written only with an adapter of its serial number: the adapter gives the row
// its key (the global adapter number) and its health columns.
void IPLUGINAPI_IMPL::InsertDrive(CDuvuzSSDPhysicalDrive& drive) {
    for (const CDuvuzSSDAdapter& adapter : m_Adapters) {
        if (adapter.m_SerialNumber == drive.m_SerialNumber) {
            drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
            CDuvuzSSDDriveRow row(drive, &adapter);
            m_Database->InsertPDToDatabase(row);
        }
    }
}

void IPLUGINAPI_IMPL::UpdateDrive(const CDuvuzSSDPhysicalDrive& drive) {
    const CDuvuzSSDAdapter* found = nullptr;
    for (const CDuvuzSSDAdapter& adapter : m_Adapters) {
        if (adapter.m_GlobalAdapterNumber == drive.m_GlobalAdapterNumber) {
            found = &adapter;
            break;
        }
    }
    CDuvuzSSDDriveRow row(drive, found);
    m_Database->UpdatePDInDatabase(row);
}

void IPLUGINAPI_IMPL::WriteTreeRows(bool insert) {
    if (insert) {
        m_Database->InsertPluginToDatabase(m_Plugin);
    } else {
        m_Database->UpdatePluginInDatabase(m_Plugin);
    }
    for (CDuvuzSSDAdapter& adapter : m_Adapters) {
        if (insert) {
            m_Database->InsertAdapterToDatabase(adapter);
        } else {
            m_Database->UpdateAdapterInDatabase(adapter);
        }
        for (CDuvuzSSDPhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_SerialNumber != adapter.m_SerialNumber) {
                continue;
            }
            drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
            CDuvuzSSDDriveRow row(drive, &adapter);
            if (insert) {
                m_Database->InsertPDToDatabase(row);
            } else {
                m_Database->UpdatePDInDatabase(row);
            }
            break;
        }
    }
}

} // namespace NAMESPACE_plgdcssd
