// The Fusion-io physical drive: properties, offered operations, format parameters, the format
// change event and the database row with the device's wear.
#include "plgiomemPhysicalDrive.h"

#include "plgiomemModule.h"
#include "plgiomemVsl.h"

#include "PropertyValueNameMap.h"
#include "TlxTrace.h"

#include <algorithm>

namespace NAMESPACE_plgiomem {

namespace {

constexpr std::int32_t ICON_AVAILABLE = 24183;
constexpr std::int32_t ICON_FAILED = 24177;
constexpr std::int32_t ICON_AVAILABLE_SMART = 24189;

constexpr PI::_OPERATION_DESCRIPTION FORMAT_OPERATION = {
    PI::OP_FORMAT_DEVICE, 1, 2, 1, 1, false, -1, 3, PI::CONFIRM_FORMAT_DEVICE};
constexpr PI::_OPERATION_DESCRIPTION VSU_OPERATIONS[] = {
    {PI::OP_MAKE_ONLINE, 1, 2, 1, 1, false, -1, 3, PI::CONFIRM_MAKE_ONLINE},
    {PI::OP_MAKE_OFFLINE, 1, 2, 1, 1, false, -1, 3, PI::CONFIRM_MAKE_OFFLINE},
};

const std::vector<int> SIZE_MODES = {PI::VAL_MAXIMUM_CAPACITY, PI::VAL_FACTORY_CAPACITY,
                                     PI::VAL_IMPROVED_PERFORMANCE, PI::VAL_HIGH_PERFORMANCE,
                                     PI::VAL_CUSTOM};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

// The format's parameters as a client is offered them.
std::vector<PI::CProperty> FormatParameters(const CFusionIOPhysicalDrive& drive) {
    PI::CProperty mode(PI::PROP_FORMATTING, true);
    mode.SetValue(PI::VAL_FACTORY_CAPACITY, SIZE_MODES);
    PI::CProperty percent(PI::PROP_SIZE, true);
    percent.SetValue(100, 10, 100, 1);
    percent.SetUnits(PI::UNITS_PERCENT);
    PI::CProperty block(PI::PROP_BLOCK_SIZE, true);
    if (drive.m_PowerOfTwoBlockSizes) {
        std::vector<int> choices;
        int current = 0;
        for (const CBlockSizeChoice& choice : BLOCK_SIZE_CHOICES) {
            if (choice.bytes >= drive.m_MinBlockSize && choice.bytes <= drive.m_MaxBlockSize) {
                choices.push_back(choice.value);
                if (choice.bytes == drive.m_BlockSize) {
                    current = choice.value;
                }
            }
        }
        if (choices.empty()) {
            choices.push_back(PI::VAL_512B);
        }
        block.SetValue(current != 0 ? current : choices.front(), choices);
    } else {
        block.SetValue(drive.m_BlockSize, drive.m_MinBlockSize, drive.m_MaxBlockSize,
                       drive.m_BlockSizeStep);
        block.SetUnits(PI::UNITS_BYTE);
    }
    return {mode, percent, block};
}

} // namespace

bool CFusionIOPhysicalDrive::operator==(const CFusionIOPhysicalDrive& other) const {
    return PI::CObject::operator==(other) && m_Index == other.m_Index &&
           m_AdapterNumber == other.m_AdapterNumber && m_SerialNumber == other.m_SerialNumber &&
           m_Vendor == other.m_Vendor && m_ProductName == other.m_ProductName &&
           m_Name == other.m_Name && m_Location == other.m_Location &&
           m_DeviceName == other.m_DeviceName && m_Status == other.m_Status &&
           m_BlockSize == other.m_BlockSize && m_MinBlockSize == other.m_MinBlockSize &&
           m_MaxBlockSize == other.m_MaxBlockSize && m_BlockSizeStep == other.m_BlockSizeStep &&
           m_FormattedSizeMB == other.m_FormattedSizeMB &&
           m_FormattedPercent == other.m_FormattedPercent &&
           m_PhysicalSizeMB == other.m_PhysicalSizeMB &&
           m_ConfigurableSizeMB == other.m_ConfigurableSizeMB &&
           m_OverformatAllowed == other.m_OverformatAllowed &&
           m_VsuSupported == other.m_VsuSupported &&
           m_PowerOfTwoBlockSizes == other.m_PowerOfTwoBlockSizes;
}

PI::_ERROR_CODE
CFusionIOPhysicalDrive::GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                                   std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetPhysicalDriveProperties(%d)", id);
    properties.clear();
    const auto add = [&](std::int32_t property, auto&& fill) {
        if (id != 1 && id != property) {
            return;
        }
        PI::CProperty made(property, false);
        fill(made);
        properties.push_back(made);
    };
    const auto megabytes = [](std::uint64_t value, std::int32_t help) {
        return [value, help](PI::CProperty& p) {
            p.SetValue(value);
            p.SetUnits(PI::UNITS_MEGABYTE);
            p.SetHelpPathID(help);
        };
    };
    add(PI::PROP_NAME, [this](PI::CProperty& p) {
        p.SetValue(m_Name);
        p.SetHelpPathID(23298);
    });
    add(PI::PROP_PORT_NUMBER, [](PI::CProperty& p) {
        p.SetValue(std::uint64_t{0});
        p.SetHelpPathID(23305);
        p.SetSupportedClients(4);
    });
    add(PI::PROP_DEVICE_NUMBER, [](PI::CProperty& p) {
        p.SetValue(std::uint64_t{0});
        p.SetHelpPathID(23284);
    });
    add(PI::PROP_UNIQUE_ID, [this](PI::CProperty& p) {
        p.SetValue(m_Location);
        p.SetSupportedClients(0);
    });
    add(PI::PROP_VENDOR, [this](PI::CProperty& p) {
        p.SetValue(m_Vendor);
        p.SetHelpPathID(23331);
    });
    add(PI::PROP_PRODUCT, [this](PI::CProperty& p) {
        p.SetValue(m_ProductName);
        p.SetHelpPathID(23308);
    });
    add(PI::PROP_TYPE, [](PI::CProperty& p) {
        p.SetValue(PI::VAL_PCI_EXPRESS, {PI::VAL_PCI_EXPRESS});
        p.SetHelpPathID(23329);
    });
    add(PI::PROP_PHYSICAL_SIZE, megabytes(m_PhysicalSizeMB, 23304));
    add(PI::PROP_CONFIGURABLE_SIZE, megabytes(m_ConfigurableSizeMB, 23281));
    add(PI::PROP_STATUS, [this](PI::CProperty& p) {
        TLX_TRACE(TRC_LIBRARY, "GetPhysicalDriveProperties() set status property of disk to %d",
                  m_Status);
        p.SetValue(m_Status, {PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART, PI::VAL_FAILED});
        p.SetIconPathID(m_Status == PI::VAL_FAILED            ? ICON_FAILED
                        : m_Status == PI::VAL_AVAILABLE_SMART ? ICON_AVAILABLE_SMART
                                                              : ICON_AVAILABLE);
        p.SetHelpPathID(23324);
    });
    add(PI::PROP_FORMATTED_SIZE, megabytes(m_FormattedSizeMB, 23290));
    add(PI::PROP_FORMATTED_PERCENTAGE, [this](PI::CProperty& p) {
        p.SetValue(m_FormattedPercent);
        p.SetUnits(PI::UNITS_PERCENT);
        p.SetHelpPathID(23289);
    });
    add(PI::PROP_BLOCK_SIZE, [this](PI::CProperty& p) {
        p.SetValue(static_cast<std::uint64_t>(m_BlockSize));
        p.SetUnits(PI::UNITS_BYTE);
        p.SetHelpPathID(23278);
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetPhysicalDriveProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CFusionIOPhysicalDrive::GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    if (m_Status == PI::VAL_AVAILABLE) {
        PI::COperation format = PI::CPluginHelper::GenerateCOperation(FORMAT_OPERATION);
        format.SetProperties(FormatParameters(*this));
        operations.push_back(format);
    }
    if (m_VsuSupported) {
        for (const PI::_OPERATION_DESCRIPTION& row : VSU_OPERATIONS) {
            operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
        }
    }
    return PI::ERR_SUCCESS;
}

CFormatRequest CFusionIOPhysicalDrive::ReadFormatRequest(const PI::COperation& operation) const {
    CFormatRequest request;
    request.blockSize = m_MinBlockSize;
    for (const PI::CProperty& property : operation.GetProperties()) {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        std::vector<int> choices;
        if (property.GetID() == PI::PROP_FORMATTING && property.GetType() == PI::TYPE_CHOICE) {
            property.GetValue(value, choices);
            request.sizeMode = value;
        } else if (property.GetID() == PI::PROP_SIZE && property.GetType() == PI::TYPE_RANGE) {
            property.GetValue(value, minimum, maximum, step);
            request.customPercent = value;
        } else if (property.GetID() == PI::PROP_BLOCK_SIZE &&
                   property.GetType() == PI::TYPE_RANGE) {
            property.GetValue(value, minimum, maximum, step);
            request.blockSize = value;
        } else if (property.GetID() == PI::PROP_BLOCK_SIZE &&
                   property.GetType() == PI::TYPE_CHOICE) {
            property.GetValue(value, choices);
            request.blockSize = 512;
            for (const CBlockSizeChoice& choice : BLOCK_SIZE_CHOICES) {
                if (choice.value == value) {
                    request.blockSize = choice.bytes;
                }
            }
        }
    }
    return request;
}

void CFusionIOPhysicalDrive::Update(const CFusionIOPhysicalDrive& fresh,
                                    const CFusionIOAdapter& freshAdapter,
                                    std::vector<PI::CEvent>& events) {
    if (m_FormattedSizeMB != fresh.m_FormattedSizeMB || m_BlockSize != fresh.m_BlockSize) {
        PI::CEvent event;
        event.SetID(GetID());
        event.SetTimeStamp(TLX::Misc::now());
        event.SetSource(m_Name);
        event.SetPlaceHolder1(freshAdapter.m_Name);
        event.SetPlaceHolder2(m_Name);
        event.SetMessage(PI::EVT_PD_FORMAT_CHANGED);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
        events.push_back(event);
    }
    IncrementChangeCount();
}

void CFusionIOPhysicalDrive::SetDatabaseDriveProperties(RaidDataModels::PD& record) const {
    record = RaidDataModels::PD();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.hostname = LOCALHOST;
    record.serialNumber = m_SerialNumber;
    record.globalAdapterNumber = m_AdapterNumber;
    record.mediaType = ValueName(PI::VAL_SSD);
    record.slot = 0;
    // The display name without its " (n)".
    const std::size_t open = m_Name.find('(');
    record.name = open != std::string::npos && open > 1 ? m_Name.substr(0, open - 1) : m_Name;
    record.port = 0;
    record.device = static_cast<int>(GetID() & 0xFFFFFFFFU);
    record.uniqueId = m_Location;
    record.vendor = m_Vendor;
    record.product = m_ProductName;
    record.type = ValueName(PI::VAL_PCI_EXPRESS);
    record.physicalSize = static_cast<std::int64_t>(m_PhysicalSizeMB);
    record.configSize = static_cast<std::int64_t>(m_ConfigurableSizeMB);
    record.status = m_Status == PI::VAL_FAILED || m_Status == PI::VAL_AVAILABLE ||
                            m_Status == PI::VAL_AVAILABLE_SMART
                        ? ValueName(m_Status)
                        : ValueName(PI::VAL_OK);
    record.blockSize = m_BlockSize;
}

void CFusionIODriveRow::SetDatabasePDProperties(RaidDataModels::PD& record) const {
    m_Drive.SetDatabaseDriveProperties(record);
    record.globalAdapterNumber = m_Adapter.m_AdapterNumber;
    record.reserveSpaceWarningThreshold = m_Adapter.m_ReserveWarningThreshold;
    if (m_Adapter.m_FirstUseTime == -1) {
        return;
    }
    CVslHandle device;
    CVslError error;
    if (vsl_iom_create_by_name(m_Drive.m_DeviceName.c_str(), device.Out(), &error) !=
        Vsl::SUCCESS) {
        TLX_TRACE(TRC_LIBRARY, "SetDatabaseObjectProperties, vsl_iom_create_by_name = %d (%s)",
                  static_cast<int>(error.number), error.Text());
        return;
    }
    const CWearFigures wear = ReadWear(device.Get(), m_Adapter.m_FirstUseTime);
    if (!wear.Complete()) {
        return;
    }
    if (wear.lifetime) {
        record.estimatedLifetime = *wear.lifetime;
    }
    record.powerOnHours = static_cast<int>(std::min<std::uint64_t>(*wear.powerOnHours, INT32_MAX));
    record.totalDataWritten = static_cast<double>(*wear.bytesWritten >> 10);
    if (wear.bytesRead) {
        record.totalDataRead = static_cast<std::int64_t>(*wear.bytesRead >> 10);
    }
    record.wearLevelCount = static_cast<int>(*wear.remainingPercent);
    record.writeThrottling = m_Adapter.m_WriteThrottling;
    if (wear.reserveSpacePercent) {
        record.remainingReserveSpace =
            static_cast<double>(static_cast<int>(*wear.reserveSpacePercent));
    }
    if (wear.endurancePercent) {
        record.ratedEndurancePercent =
            static_cast<int>(std::min<std::uint64_t>(*wear.endurancePercent, INT32_MAX));
    }
}

} // namespace NAMESPACE_plgiomem
