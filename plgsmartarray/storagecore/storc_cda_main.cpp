// The controller data area's life, the BMIC primitives and the requests that fill the area.
//
// Every cached request follows one shape: under the controller lock, when the buffer's valid
// bit is clear (and its feature test passes), zero the buffer, send the read, set the bit on
// success; then answer the bit. A failed read leaves the bit clear so that the next caller asks
// again; nothing is retried on its own. The table of cached buffers below is the one place that
// says what each holds and how it is read.
#include "storc_cda_main.h"

#include "storc_commands_physicaldrive.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"
#include "sysc_info.h"
#include "sysc_synchronization.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout_v<CDA> && std::is_trivially_copyable_v<CDA>,
              "the area is one block that SA_InitializeCDA fills with zeros");

namespace {

constexpr std::size_t NO_STORAGE = 0;

struct BufferRow {
    SA_CACHED_BUFFER row;
    std::size_t storage; // offset of the buffer in the area; NO_STORAGE for the records
};

// The cached controller buffers, in storage order.
constexpr BufferRow BUFFERS[] = {
    {{"identify_controller_buffer", kIdentifyControllerLength, 0x11, 0, 0, kValidIdentifyController,
      SaBufferCondition::Always},
     offsetof(CDA, identify_controller_buffer)},
    {{"sense_controller_parameters_buffer", kControllerParametersLength, 0x64, 0, 0,
      kValidControllerParameters, SaBufferCondition::Always},
     offsetof(CDA, sense_controller_parameters_buffer)},
    {{"cache configuration status", kCacheConfigStatusLength, 0xC1, 0, 0, kValidCacheConfigStatus,
      SaBufferCondition::Always},
     offsetof(CDA, cache_config_status_buffer)},
    {{"sense_subsystem_parameters_buffer", kSubsystemParametersLength, 0x66, 0, 0,
      kValidSubsystemParameters, SaBufferCondition::Always},
     offsetof(CDA, sense_subsystem_parameters_buffer)},
    {{"MNP delay", 16, 0x72, 0, 0, kValidMNPDelay, SaBufferCondition::Always},
     offsetof(CDA, mnp_delay_buffer)},
    {{"expansion ability", 118, 0x59, 0, 0, kValidExpansionAbility,
      SaBufferCondition::ExpansionAbility},
     offsetof(CDA, expansion_ability_buffer)},
    {{"encryption page 3", 256, 0x1E, 3, 0, kValidEncryptionPage3, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page3)},
    {{"encryption page 6", 4, 0x1E, 6, 0, kValidEncryptionPage6, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page6)},
    {{"encryption page 10", 4, 0x1E, 10, 0, kValidEncryptionPage10, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page10)},
    {{"encryption page 7", 4, 0x1E, 7, 0, kValidEncryptionPage7, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page7)},
    {{"encryption page 5", 64, 0x1E, 5, 0, kValidEncryptionPage5, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page5)},
    {{"encryption page 2", 204, 0x1E, 2, 0, kValidEncryptionPage2, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page2)},
    {{"encryption page 1", 20, 0x1E, 1, 0, kValidEncryptionPage1, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page1)},
    {{"encryption page 8", 8, 0x1E, 8, 0, kValidEncryptionPage8, SaBufferCondition::Encryption},
     offsetof(CDA, encryption_page8)},
    {{"encryption page 13", 512, 0x1E, 13, 0, kValidEncryptionPage13,
      SaBufferCondition::EncryptionPage13},
     offsetof(CDA, encryption_page13)},
    {{"power mode information", 17, 0xEE, 1, 0, kValidPowerModeInformation,
      SaBufferCondition::PowerMode},
     offsetof(CDA, power_mode_information_buffer)},
    {{"survival mode state", 1, 0xEE, 3, 0, kValidSurvivalModeState,
      SaBufferCondition::SurvivalModeState},
     offsetof(CDA, survival_mode_state_buffer)},
    {{"surface status", kSurfaceStatusLength, 0x70, 0, 0, kValidSurfaceStatus,
      SaBufferCondition::Always},
     offsetof(CDA, surface_status_buffer)},
    // The index's high byte carries the board selector (the extended page selector).
    {{"manufacturing data", 256, 0x82, 1, 0, kValidManufacturingData, SaBufferCondition::Always},
     offsetof(CDA, manufacturing_data_buffer)},
    {{"out-of-band message interface", 8, 0x80, 0x60000, 0, kValidOOBMessageInterface,
      SaBufferCondition::Always},
     offsetof(CDA, oob_message_interface_buffer)},
    {{"LU-cache information", 39, 0xC1, 0x30000, 1, kValidLUCacheInformation,
      SaBufferCondition::LUCache},
     offsetof(CDA, lu_cache_information_buffer)},
    {{"online firmware activation status", 16, 0xD4, 3, 0, kValidOnlineFirmwareActivation,
      SaBufferCondition::OnlineFirmwareActivation},
     offsetof(CDA, online_firmware_activation_status_buffer)},
    {{"sense_feature", kSenseFeatureFieldsLength, 0x61, 0xFFFF0000, 0, kValidSenseFeature,
      SaBufferCondition::Always},
     offsetof(CDA, sense_feature)},
    {{"storage enclosure records", 0, 0x65, 0, 0, kValidStorageEnclosures,
      SaBufferCondition::Always},
     NO_STORAGE},
    {{"remote-volume records", 0, 0, 0, 0, kValidRemoteVolumes, SaBufferCondition::Always},
     NO_STORAGE},
    {{"erase-status block", kEraseStatusBlockLength, 0xE5, 0, 0, kValidEraseStatus,
      SaBufferCondition::Erase},
     offsetof(CDA, erase_status_block)},
    {{"active discovery configuration", kDiscoveryConfigurationLength, 0x83, 0, 0,
      kValidActiveDiscoveryConfiguration, SaBufferCondition::ActiveDiscovery},
     offsetof(CDA, active_discovery_configuration)},
    {{"pending discovery configuration", kDiscoveryConfigurationLength, 0x83, 1, 0,
      kValidPendingDiscoveryConfiguration, SaBufferCondition::PendingDiscovery},
     offsetof(CDA, pending_discovery_configuration)},
    {{"default discovery configuration", kDiscoveryConfigurationLength, 0x83, 3, 0,
      kValidDefaultDiscoveryConfiguration, SaBufferCondition::DefaultDiscovery},
     offsetof(CDA, default_discovery_configuration)},
};
constexpr std::size_t BUFFER_COUNT = sizeof(BUFFERS) / sizeof(BUFFERS[0]);

enum BufferIndex : std::size_t {
    B_IDENTIFY_CONTROLLER,
    B_CONTROLLER_PARAMETERS,
    B_CACHE_CONFIG_STATUS,
    B_SUBSYSTEM_PARAMETERS,
    B_MNP_DELAY,
    B_EXPANSION_ABILITY,
    B_ENCRYPTION_PAGE3,
    B_ENCRYPTION_PAGE6,
    B_ENCRYPTION_PAGE10,
    B_ENCRYPTION_PAGE7,
    B_ENCRYPTION_PAGE5,
    B_ENCRYPTION_PAGE2,
    B_ENCRYPTION_PAGE1,
    B_ENCRYPTION_PAGE8,
    B_ENCRYPTION_PAGE13,
    B_POWER_MODE,
    B_SURVIVAL_MODE,
    B_SURFACE_STATUS,
    B_MANUFACTURING_DATA,
    B_OOB_MESSAGE_INTERFACE,
    B_LU_CACHE_INFORMATION,
    B_ONLINE_FIRMWARE_ACTIVATION,
    B_SENSE_FEATURE,
    B_STORAGE_ENCLOSURES,
    B_REMOTE_VOLUMES,
    B_ERASE_STATUS,
    B_ACTIVE_DISCOVERY,
    B_PENDING_DISCOVERY,
    B_DEFAULT_DISCOVERY,
};
static_assert(B_DEFAULT_DISCOVERY + 1 == BUFFER_COUNT);

// The sense-feature pages the library knows, with the data bytes it keeps of each.
constexpr SA_FEATURE_PAGE FEATURE_PAGES[] = {
    {0x01, 0x01, 1}, {0x01, 0x02, 20}, {0x02, 0x01, 8}, {0x03, 0x01, 1}, {0x04, 0x01, 4},
    {0x04, 0x02, 3}, {0x05, 0x01, 4},  {0x06, 0x01, 3}, {0x07, 0x01, 1}, {0x08, 0x01, 1},
    {0x08, 0x02, 4}, {0x09, 0x01, 3},  {0x0A, 0x01, 1}, {0x0B, 0x01, 1}, {0x0C, 0x01, 8},
    {0x0D, 0x01, 4}, {0x0E, 0x02, 5},  {0x0E, 0x03, 5}, {0x0E, 0x04, 4}, {0x0E, 0x05, 4},
    {0x0E, 0x06, 4}, {0x0E, 0x07, 19}, {0x0E, 0x08, 1}, {0x0E, 0x0A, 1},
};
constexpr std::size_t FEATURE_PAGE_COUNT = sizeof(FEATURE_PAGES) / sizeof(FEATURE_PAGES[0]);

constexpr std::size_t FeatureFieldsLength() {
    std::size_t total = 0;
    for (const SA_FEATURE_PAGE& page : FEATURE_PAGES) {
        total += page.data_length + 4u;
    }
    return total;
}
static_assert(FeatureFieldsLength() == kSenseFeatureFieldsLength);

// The offset of a page's field within the area's sense-feature fields; -1 for a page not known.
long FeatureFieldOffset(SA_BYTE page, SA_BYTE subpage, SA_BYTE* dataLength) {
    std::size_t offset = 0;
    for (const SA_FEATURE_PAGE& known : FEATURE_PAGES) {
        if (known.page == page && known.subpage == subpage) {
            if (dataLength != nullptr) {
                *dataLength = known.data_length;
            }
            return static_cast<long>(offset);
        }
        offset += known.data_length + 4u;
    }
    return -1;
}

SA_BYTE* Storage(PCDA cda, const BufferRow& buffer) {
    return reinterpret_cast<SA_BYTE*>(cda) + buffer.storage;
}

bool ConditionHolds(PCDA cda, SaBufferCondition condition) {
    switch (condition) {
    case SaBufferCondition::Always:
        return true;
    case SaBufferCondition::ExpansionAbility:
        return SA_ControllerSupportsExpansionAbility(cda);
    case SaBufferCondition::Encryption:
        return SA_ControllerSupportsEncryption(cda);
    case SaBufferCondition::EncryptionPage13:
        return SA_ControllerSupportsEncryption(cda) && SA_ControllerSupportsEncryptionPage13(cda);
    case SaBufferCondition::PowerMode:
        return SA_ControllerPowerModeSupport(cda) != 0;
    case SaBufferCondition::SurvivalModeState:
        return SA_ControllerSupportsSurvivalModeState(cda);
    case SaBufferCondition::LUCache:
        return (SA_ControllerLUCacheSupport(cda) & 0x1) != 0;
    case SaBufferCondition::OnlineFirmwareActivation:
        return (SA_ControllerOnlineFirmwareActivationSupport(cda) & 0x1) != 0;
    case SaBufferCondition::Erase:
        return SA_ControllerSupportsErase(cda);
    case SaBufferCondition::ActiveDiscovery:
        return (SA_GetControllerDiscoveryConfigurationSupport(cda) & 0x1) != 0;
    case SaBufferCondition::PendingDiscovery:
        return (SA_GetControllerDiscoveryConfigurationSupport(cda) & 0x2) != 0;
    case SaBufferCondition::DefaultDiscovery:
        return (SA_GetControllerDiscoveryConfigurationSupport(cda) & 0x8) != 0;
    }
    return false;
}

// A cached request of a buffer with storage. `read` tells whether the command went out.
bool RequestCached(PCDA cda, std::size_t which, SA_WORD index, bool* read = nullptr) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const BufferRow& buffer = BUFFERS[which];
    if (read != nullptr) {
        *read = false;
    }
    if ((cda->buffer_valid & buffer.row.valid_bit) == 0 &&
        ConditionHolds(cda, buffer.row.condition)) {
        SA_BYTE* field = Storage(cda, buffer);
        std::memset(field, 0, buffer.row.length);
        if (read != nullptr) {
            *read = true;
        }
        if (_SA_BMICRead(cda->controller_descriptor, buffer.row.command, buffer.row.parameter,
                         index, field, buffer.row.length)) {
            cda->buffer_valid |= buffer.row.valid_bit;
        }
    }
    return (cda->buffer_valid & buffer.row.valid_bit) != 0;
}

bool SendBmic(const DeviceDescriptor* descriptor, SA_DWORD direction, SA_BYTE command,
              SA_DWORD parameter, SA_WORD index, void* buffer, SA_DWORD length, SA_INT32 timeout,
              SA_DECODED_SENSE* decoded, bool withSense) {
    SA_BYTE sense[32] = {};
    SC_BMIC_REQUEST request;
    request.direction = direction;
    request.timeout = timeout;
    request.bmic_command = command;
    request.command_parameter = parameter;
    request.command_byte1 = static_cast<SA_BYTE>(index & 0xFF);
    request.command_byte9 = static_cast<SA_BYTE>(index >> 8);
    request.data_buffer = buffer;
    request.data_length = length;
    if (withSense) {
        request.sense_data = sense;
        request.sense_data_size = sizeof(sense);
    }
    const bool sent = _SC_SendBmicCommand(descriptor, &request) == 0;
    if (withSense) {
        if (decoded != nullptr) {
            __SA_DecodeBMICSenseData(&request, decoded);
        }
        return sent;
    }
    return sent && request.scsi_status != 2;
}

bool LogicalDriveInRange(SA_WORD logicalDrive) {
    if (logicalDrive >= kMaxLogicalDrivesSupported) {
        _SC_DebugPrint(1, 0, "error: Request for ld out of range");
        return false;
    }
    return true;
}

bool PhysicalDriveInRange(SA_WORD physicalDrive) {
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        _SC_DebugPrint(1, 0, "error: Request for pd out of range");
        return false;
    }
    return true;
}

void Copy(void* destination, const SA_BYTE* reply, SA_DWORD offset, std::size_t length) {
    std::memcpy(destination, reply + offset, length);
}

// The byte count of a drive bitmap of a reply that names n drives.
SA_DWORD BitmapBytes(SA_DWORD drives) {
    return (drives / 8) * 8 > kMaxPhysicalDrivesSupported ? kDriveBitmapBytes : drives / 8;
}

// Copies a map of the reply from the offset it names, when the offset is given and the map lies
// inside the reply: a controller's offsets do not lead the copy out of its buffer.
void CopyMap(SA_BYTE* destination, const SA_BYTE* reply, SA_DWORD replyLength, SA_DWORD offset,
             SA_DWORD length) {
    if (offset != 0 && offset + length <= replyLength) {
        std::memcpy(destination, reply + offset, length);
    }
}

void CompactIdentifyPhysicalDrive(PCDA cda, const SA_BYTE* reply, IdentifyPhysicalDriveCopy& c) {
    c.block_size = SA_Read16(reply, 2);
    c.total_blocks = SA_Read32(reply, 4);
    c.reserved_blocks = SA_Read32(reply, 8);
    Copy(c.sDriveSerialNumber, reply, 52, sizeof(c.sDriveSerialNumber));
    Copy(c.sDriveFirmwareRevision, reply, 92, sizeof(c.sDriveFirmwareRevision));
    c.drive_stamp = reply[101];
    c.failure_code = reply[102];
    c.flags = reply[103];
    c.more_flags = reply[104];
    c.yet_more_flags = reply[106];
    c.even_more_flags = reply[107];
    Copy(c.connector, reply, 112, sizeof(c.connector));
    c.box_on_bus = reply[114];
    c.bay_in_box = reply[115];
    c.rotational_speed = SA_Read32(reply, 116);
    c.device_type = reply[120];
    c.total_blocks_64 = SA_Read64(reply, 122);
    Copy(c.bWWID, reply, 142, sizeof(c.bWWID));
    Copy(c.controller_phy_map, reply, 162, sizeof(c.controller_phy_map));
    c.phy_count = SA_Read16(reply, 194);
    Copy(c.connected_device_type, reply, 196, sizeof(c.connected_device_type));
    c.box_index = reply[1220];
    c.byte_1221 = reply[1221];
    c.extra_flags = SA_Read16(reply, 1222);
    Copy(c.negotiated_link_rate, reply, 1224, sizeof(c.negotiated_link_rate));
    c.redundant_path_present_map = reply[1736];
    c.redundant_path_failure_map = reply[1737];
    c.bActivePathNumber = reply[1738];
    Copy(c.path_connectors, reply, 1739, sizeof(c.path_connectors));
    Copy(c.path_boxes, reply, 1755, sizeof(c.path_boxes));
    Copy(c.sMinimumGoodFirmwareRevision, reply, 1764, sizeof(c.sMinimumGoodFirmwareRevision));
    c.current_temperature = reply[1792];
    c.temperature_threshold = reply[1793];
    c.maximum_temperature = reply[1794];
    c.block_exponent = reply[1795];
    c.power_on_hours = SA_Read16(reply, 1858);
    c.endurance_used = SA_Read16(reply, 1860);
    c.carrier_authentication_state = reply[1863];
    c.carrier_application_version = reply[1864];
    c.sanitize_support = reply[1866];
    c.misc_flags = SA_Read32(reply, 1932);
    c.drive_mode = reply[1946];
    Copy(c.path_connector_numbers, reply, 1947, sizeof(c.path_connector_numbers));
    Copy(c.connector_names, reply, 1951, sizeof(c.connector_names));
    Copy(c.bDeviceUniqueID, reply, 2015, sizeof(c.bDeviceUniqueID));
    Copy(c.max_link_rate, reply, 2031, sizeof(c.max_link_rate));
    Copy(c.negotiated_physical_link_rate, reply, 2287, sizeof(c.negotiated_physical_link_rate));
    Copy(c.box_connector_name, reply, 2543, sizeof(c.box_connector_name));
    c.active_path_map = reply[2551];
    c.extended_state = reply[2552];
    c.second_present_map = reply[2553];
    c.encryption_word = SA_Read32(reply, 2554);
    c.unsupported_reason = SA_Read16(reply, 2558);
    if (SA_ControllerReportsFullLengthModel(cda)) {
        Copy(c.sFullLengthDeviceModel, reply, 2560, 48);
    } else {
        Copy(c.sFullLengthDeviceModel, reply, 12, 40);
    }
    c.extended_page_selector = reply[2608];
}

void CompactLogicalDriveStatus(const SA_BYTE* reply, LogicalDriveStatusCopy& c) {
    c.status = reply[0];
    c.status_value = SA_Read16(reply, 5);
    c.blocks_left = SA_Read32(reply, 421);
    c.byte_535 = reply[535];
    c.byte_537 = reply[537];
    c.byte_538 = reply[538];
    Copy(c.bytes_811, reply, 811, sizeof(c.bytes_811));
    c.rebuild_drive = reply[987];
    c.blocks_left_64 = SA_Read64(reply, 988);
    c.rebuild_drive_16 = SA_Read16(reply, 1002);
    c.encryption = reply[1026];
    c.byte_1027 = reply[1027];
    c.volatile_length = SA_Read32(reply, 1044);
    if (c.volatile_length > 1051) {
        c.volatile_keys = reply[1051];
    }
    const SA_DWORD drives = SA_Read16(reply, 1018);
    const SA_DWORD bitmap = BitmapBytes(drives);
    const SA_DWORD perDrive =
        drives > kMaxPhysicalDrivesSupported ? kMaxPhysicalDrivesSupported : drives;
    CopyMap(c.map_a, reply, kLogicalDriveStatusLength, SA_Read16(reply, 1004), bitmap);
    CopyMap(c.map_b, reply, kLogicalDriveStatusLength, SA_Read16(reply, 1006), bitmap);
    CopyMap(c.map_c, reply, kLogicalDriveStatusLength, SA_Read16(reply, 1008), bitmap);
    CopyMap(c.map_d, reply, kLogicalDriveStatusLength, SA_Read16(reply, 1016), perDrive);
}

void CompactSenseBusParameters(const SA_BYTE* reply, SenseBusParametersCopy& c) {
    Copy(c.head, reply, 0, sizeof(c.head));
    c.bInquiryValid = reply[36];
    c.box_on_port = reply[105];
    Copy(c.health, reply, 107, sizeof(c.health));
    c.connection_info = SA_Read16(reply, 128);
    Copy(c.drive_bay_map, reply, 216, sizeof(c.drive_bay_map));
    c.count_266 = reply[266];
    c.device_count = reply[267];
    Copy(c.sChassisSerialNumber, reply, 268, sizeof(c.sChassisSerialNumber));
    c.sep_count = reply[324];
    Copy(c.sep_type, reply, 325, sizeof(c.sep_type));
    for (SA_DWORD i = 0; i < 16; ++i) {
        c.sep_numbers[i] = SA_Read16(reply, 341 + 2 * i);
        c.device_numbers[i] = SA_Read16(reply, 373 + 2 * i);
    }
    c.drive_map_offset = SA_Read16(reply, 405);
    c.drive_map_bits = SA_Read16(reply, 418);
    c.path_p0 = reply[423];
    c.path_p1 = reply[424];
    c.active_path_index = reply[425];
    Copy(c.path_connectors, reply, 426, sizeof(c.path_connectors));
    Copy(c.path_boxes, reply, 442, sizeof(c.path_boxes));
    const SA_DWORD structureLength = SA_Read32(reply, 482);
    if (structureLength > 1210) {
        Copy(c.path_connector_names, reply, 1210, sizeof(c.path_connector_names));
    }
    if (structureLength > 1274) {
        c.path_p2 = reply[1274];
    }
    if (structureLength > 1275) {
        c.path_p3 = reply[1275];
    }
    Copy(c.ubmBackplaneInfo, reply, 1276, sizeof(c.ubmBackplaneInfo));
    CopyMap(c.drive_map, reply, kSenseBusParametersLength, c.drive_map_offset,
            BitmapBytes(c.drive_map_bits));
}

void FreeDescriptorCopies(PCDA cda) {
    for (PhysicalDriveRecord& drive : cda->physical_drives) {
        _SC_FreeDescriptor(drive.descriptor);
        drive.descriptor = nullptr;
    }
    for (LogicalDriveRecord& drive : cda->logical_drives) {
        _SC_FreeDescriptor(drive.descriptor);
        drive.descriptor = nullptr;
    }
}

// Releases what SA_InitializeCDA made of an area the caller will give up.
void Release(PCDA cda) {
    FreeDescriptorCopies(cda);
    _SC_FreeDescriptor(cda->controller_descriptor);
    cda->controller_descriptor = nullptr;
    if (cda->event_lock != nullptr) {
        _SC_LockDestroy(cda->event_lock);
        cda->event_lock = nullptr;
    }
    if (cda->controller_lock != nullptr) {
        _SC_LockDestroy(cda->controller_lock);
        cda->controller_lock = nullptr;
    }
    cda->signature = 0;
}

SA_BYTE ControllerClass(PCDA cda) {
    const SA_BYTE* id = cda->identify_controller_buffer;
    const SA_WORD vendor = SA_Read16(id, IdentifyController::PCI_VENDOR);
    const SA_WORD device = SA_Read16(id, IdentifyController::PCI_DEVICE);
    if (vendor == 0x103C && device == 0x028D) {
        return 4;
    }
    if (vendor == 0x9005) {
        if (device == 0x0290) {
            return 5;
        }
        if (device == 0x028D) {
            return 6;
        }
        if (device == 0x028F) {
            return 7;
        }
    }
    if (SA_ControllerSupportsSenseFeature(cda)) {
        return 8;
    }
    const SA_DWORD fixed = SA_Read32(id, IdentifyController::FIXED_LENGTH);
    if (fixed >= 317) {
        return SA_Read32(cda->sense_controller_parameters_buffer, 188) > 206 ? 5 : 4;
    }
    if (fixed >= 293) {
        return 4;
    }
    if (fixed == 292) {
        return 3;
    }
    if (fixed >= 290) {
        return 2;
    }
    return 1;
}

} // namespace

bool _SA_IsCDA(const CDA* cda) {
    return cda != nullptr && cda->signature == kCdaSignature && cda->controller_lock != nullptr;
}

CSaControllerLock::CSaControllerLock(PCDA cda) : m_Cda(cda) {
    _SC_LockAcquire(m_Cda->controller_lock);
}

CSaControllerLock::~CSaControllerLock() {
    _SC_LockRelease(m_Cda->controller_lock);
}

const SA_CACHED_BUFFER* _SA_CachedBuffers(std::size_t* count) {
    static const auto rows = [] {
        struct Rows {
            SA_CACHED_BUFFER row[BUFFER_COUNT];
        } result{};
        for (std::size_t i = 0; i < BUFFER_COUNT; ++i) {
            result.row[i] = BUFFERS[i].row;
        }
        return result;
    }();
    if (count != nullptr) {
        *count = BUFFER_COUNT;
    }
    return rows.row;
}

const SA_FEATURE_PAGE* _SA_FeaturePages(std::size_t* count) {
    if (count != nullptr) {
        *count = FEATURE_PAGE_COUNT;
    }
    return FEATURE_PAGES;
}

const SA_BYTE* _SA_SenseFeatureField(const CDA* cda, SA_BYTE page, SA_BYTE subpage,
                                     SA_BYTE* dataLength) {
    const long offset = FeatureFieldOffset(page, subpage, dataLength);
    return cda == nullptr || offset < 0 ? nullptr : cda->sense_feature + offset;
}

// Lifecycle.

SA_DWORD SA_GetCDASize() {
    return sizeof(CDA);
}

SA_WORD SA_InitializeCDA(PCDA cda, const DeviceDescriptor* controller) {
    if (cda == nullptr || controller == nullptr) {
        return 4;
    }
    DeviceDescriptor* copy = _SC_CopyDescriptor(controller);
    if (copy == nullptr) {
        return 4;
    }
    std::memset(static_cast<void*>(cda), 0, sizeof(CDA));
    cda->signature = kCdaSignature;
    cda->controller_descriptor = copy;
    cda->read_cache_percent = 255;
    if (_SC_LockCreate(&cda->controller_lock) == 0 || _SC_LockCreate(&cda->event_lock) == 0) {
        Release(cda);
        return 64;
    }
    const SA_WORD result = __SA_InitializeCDA(cda);
    if (result != 1) {
        // The caller gives the area up without destroying it: nothing it holds may stay behind.
        Release(cda);
    }
    return result;
}

SA_WORD __SA_InitializeCDA(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        SC_REPORT_ASSERTION_AT(338, "SA_RequestIdentifyControllerBuffer(cda)",
                               "Controller ID Failed\n");
        if (!SA_RequestIdentifyControllerBuffer(cda)) {
            SC_REPORT_ASSERTION_AT(338, "SA_RequestIdentifyControllerBuffer(cda)",
                                   "Controller ID Failed\n");
            return 18;
        }
    }
    if (SA_Read32(cda->identify_controller_buffer, IdentifyController::FIXED_LENGTH) < 276 ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        _SC_DebugPrint(1, 0, "Device not a supported controller\n");
        return 34;
    }
    cda->controller_class = ControllerClass(cda);
    SA_RequestCacheConfigStatusBuffer(cda);
    return 1;
}

SA_WORD SA_ClearCDA(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    FreeDescriptorCopies(cda);
    std::memset(static_cast<void*>(cda->physical_drives), 0, sizeof(cda->physical_drives));
    std::memset(static_cast<void*>(cda->logical_drives), 0, sizeof(cda->logical_drives));
    std::memset(static_cast<void*>(cda->arrays), 0, sizeof(cda->arrays));
    std::memset(static_cast<void*>(cda->se_record_list), 0, sizeof(cda->se_record_list));
    cda->buffer_valid = 0;
    cda->derived_state = 0;
    cda->second_valid = 0;
    return 1;
}

SA_WORD SA_ReinitializeCDA(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    SA_ClearCDA(cda);
    return __SA_InitializeCDA(cda);
}

SA_WORD SA_LoadCDA(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    SA_ClearCDA(cda);
    const SA_WORD result = __SA_InitializeCDA(cda);
    if (result != 1) {
        return result;
    }
    SA_RequestIdentifyControllerBuffer(cda);
    SA_RequestArrayRecords(cda);
    SA_RequestSenseFeatureBuffer(cda);
    SA_RequestSenseControllerParametersBuffer(cda);
    SA_RequestCacheConfigStatusBuffer(cda);
    SA_RequestLUCacheInformationBuffer(cda);
    SA_RequestSenseSubsystemParametersBuffer(cda);
    SA_RequestPowerModeInformationBuffer(cda);
    SA_RequestSurvivalModeStateBuffer(cda);
    SA_RequestSurfaceStatusBuffer(cda);
    SA_RequestEraseStatusBlock(cda);
    SA_RequestMNPDelayBuffer(cda);
    SA_RequestExpansionAbilityBuffer(cda);
    SA_RequestManufacturingDataBuffer(cda);
    SA_RequestRemoteVolumeRecords(cda);
    SA_RequestOnlineFirmwareActivationStatusBuffer(cda);
    SA_RequestEncryptionPage3(cda);
    SA_RequestEncryptionPage5(cda);
    SA_RequestEncryptionPage6(cda);
    SA_RequestEncryptionPage10(cda);
    SA_RequestEncryptionPage2(cda);
    SA_RequestEncryptionPage1(cda);
    SA_RequestEncryptionPage8(cda);
    SA_RequestEncryptionPage7(cda);
    SA_RequestEncryptionPage13(cda);
    SA_RequestStorageEnclosureRecords(cda);
    for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumeratePhysicalDrives(cda, pd)) {
        SA_RequestIdentifyPhysicalDriveBuffer(cda, pd);
    }
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        SA_RequestIdentifyLogicalDriveBuffer(cda, ld);
        SA_RequestLogicalDriveConfigurationBuffer(cda, ld);
        SA_RequestSenseLogicalDriveStatusBuffer(cda, ld);
        SA_RequestSecondLogicalDriveConfigurationBuffer(cda, ld);
        SA_RequestLUCacheStatusBuffer(cda, ld);
        SA_RequestLUCacheConfigurationBuffer(cda, ld);
    }
    SA_RequestPhysicalDriveDescriptors(cda);
    SA_RequestLogicalDriveDescriptors(cda);
    return 1;
}

SA_WORD SA_DestroyCDA(PCDA cda) {
    if (!_SA_IsCDA(cda)) {
        return 1;
    }
    SA_DestroyEditableConfiguration(cda);
    SA_ClearCDA(cda);
    Release(cda);
    return 1;
}

void SA_UninitializeCDAModule() {}

bool SA_ControllerSupportsSenseFeature(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestIdentifyControllerBuffer(cda) &&
           (SA_Read32(cda->identify_controller_buffer, IdentifyController::CAPABILITY) &
            0x80000000u) != 0;
}

namespace {

// Whether drive n's bit is set in the identify reply's bitmap at the offset stored at `field`;
// a bitmap whose offset is 0 or leads outside the reply holds no drive.
bool InIdentifyBitmap(PCDA cda, SA_DWORD field, SA_WORD drive) {
    const SA_WORD offset = SA_Read16(cda->identify_controller_buffer, field);
    return offset != 0 && offset + drive / 8u < kIdentifyControllerLength &&
           SA_BitSet(cda->identify_controller_buffer + offset, drive);
}

SA_WORD PhysicalDriveBound(PCDA cda) {
    const SA_WORD bound =
        SA_Read16(cda->identify_controller_buffer, IdentifyController::PHYSICAL_DRIVE_BOUND);
    return bound < kMaxPhysicalDrivesSupported ? bound : kMaxPhysicalDrivesSupported;
}

} // namespace

SA_WORD SA_EnumeratePhysicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bound; ++pd) {
        const auto drive = static_cast<SA_WORD>(pd);
        if ((cda->physical_drives[pd].flags & kPdUsable) != 0 ||
            InIdentifyBitmap(cda, IdentifyController::SECOND_DRIVE_MAP, drive)) {
            return drive;
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateMappedPhysicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bound; ++pd) {
        if (InIdentifyBitmap(cda, IdentifyController::SECOND_DRIVE_MAP, static_cast<SA_WORD>(pd))) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

// BMIC primitives.

bool _SA_BMICRead(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                  SA_WORD index, void* buffer, SA_DWORD length) {
    return SendBmic(descriptor, SC_DIRECTION_IN, command, parameter, index, buffer, length, 0,
                    nullptr, false);
}

bool _SA_BMICWrite(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                   SA_WORD index, void* buffer, SA_DWORD length) {
    return SendBmic(descriptor, SC_DIRECTION_OUT, command, parameter, index, buffer, length, 0,
                    nullptr, false);
}

bool _SA_BMICNoData(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                    SA_WORD index, SA_INT32 timeout) {
    return SendBmic(descriptor, SC_DIRECTION_UNSPECIFIED, command, parameter, index, nullptr, 0,
                    timeout, nullptr, false);
}

bool _SA_BMICWriteRead(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                       SA_WORD index, void* buffer, SA_DWORD length, SA_INT32 timeout) {
    return SendBmic(descriptor, SC_DIRECTION_BOTH, command, parameter, index, buffer, length,
                    timeout, nullptr, false);
}

bool _SA_BMICReadWithSense(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                           SA_WORD index, void* buffer, SA_DWORD length, SA_DECODED_SENSE* sense) {
    return SendBmic(descriptor, SC_DIRECTION_IN, command, parameter, index, buffer, length, 0,
                    sense, true);
}

bool _SA_BMICWriteWithSense(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                            SA_WORD index, void* buffer, SA_DWORD length, SA_DECODED_SENSE* sense) {
    return SendBmic(descriptor, SC_DIRECTION_OUT, command, parameter, index, buffer, length, 0,
                    sense, true);
}

void __SA_DecodeBMICSenseData(const SC_BMIC_REQUEST* request, SA_DECODED_SENSE* sense) {
    if (request == nullptr || sense == nullptr) {
        return;
    }
    *sense = SA_DECODED_SENSE{};
    if (request->sense_data_size <= 13 || request->sense_data == nullptr) {
        SC_REPORT_ASSERTION_AT(40, "bmic_request->sense_data_size > 13", "Sense buffer to small\n");
    } else {
        const SA_BYTE* data = request->sense_data;
        const SA_BYTE responseCode = data[0] & 0x7F;
        if (responseCode == 0x70 || responseCode == 0x71) {
            sense->sense_key = data[2] & 0x0F;
            sense->additional_sense_code = data[12];
            sense->additional_sense_code_qualifier = data[13];
        } else if (responseCode == 0x72 || responseCode == 0x73) {
            sense->sense_key = data[1] & 0x0F;
            sense->additional_sense_code = data[2];
            sense->additional_sense_code_qualifier = data[3];
        }
    }
    sense->scsi_status = request->scsi_status;
    sense->command_status = request->command_status;
    sense->system_error = request->result;
}

// Raw reads.

bool _SA_IdentifyPhysicalDevice(PCDA cda, SA_WORD physicalDrive, void* buffer) {
    if (!_SA_IsCDA(cda) || buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, kIdentifyPhysicalDeviceLength);
    return _SA_BMICRead(cda->controller_descriptor, 0x15,
                        static_cast<SA_DWORD>(physicalDrive) * 0x1000000u, physicalDrive & 0xFF00,
                        buffer, kIdentifyPhysicalDeviceLength);
}

bool _SA_SenseLogicalDriveConfiguration(PCDA cda, SA_WORD logicalDrive, void* buffer) {
    if (!_SA_IsCDA(cda) || buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, kLogicalDriveConfigLength);
    return _SA_BMICRead(cda->controller_descriptor, 0x50, 0, logicalDrive, buffer,
                        kLogicalDriveConfigLength);
}

bool _SA_SenseLogicalDriveStatus(PCDA cda, SA_WORD logicalDrive, void* buffer) {
    if (!_SA_IsCDA(cda) || buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, kLogicalDriveStatusLength);
    return _SA_BMICRead(cda->controller_descriptor, 0x12, 0, logicalDrive, buffer,
                        kLogicalDriveStatusLength);
}

// Cached controller requests.

bool SA_RequestIdentifyControllerBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    bool read = false;
    const bool valid = RequestCached(cda, B_IDENTIFY_CONTROLLER, 0, &read);
    if (read && valid) {
        const SA_DWORD total =
            SA_Read32(cda->identify_controller_buffer, IdentifyController::TOTAL_LENGTH);
        if (total > kIdentifyControllerLength) {
            _SC_DebugPrint(2, 0, "Identify ctrl total struct len was %u\n", total);
        }
    } else if (read) {
        _SC_DebugPrint(1, 0, "Failed id ctrl\n");
    }
    return valid;
}

bool SA_RequestSenseControllerParametersBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    bool read = false;
    const bool valid = RequestCached(cda, B_CONTROLLER_PARAMETERS, 0, &read);
    if (read && valid &&
        SA_Read32(cda->sense_controller_parameters_buffer, 188) > kControllerParametersLength) {
        _SC_DebugPrint(2, 0,
                       "Warning! CDA Sense Controller Parameters Buffer not large enough for "
                       "controller\n");
    }
    return valid;
}

bool SA_RequestCacheConfigStatusBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    bool read = false;
    const bool valid = RequestCached(cda, B_CACHE_CONFIG_STATUS, 0, &read);
    if (read && valid &&
        SA_Read32(cda->cache_config_status_buffer, 16) > kCacheConfigStatusLength) {
        _SC_DebugPrint(2, 0, "Failed to retrieve entire cache config status buffer\n");
    }
    return valid;
}

bool SA_RequestSenseSubsystemParametersBuffer(PCDA cda) {
    return RequestCached(cda, B_SUBSYSTEM_PARAMETERS, 0);
}

bool SA_RequestMNPDelayBuffer(PCDA cda) {
    return RequestCached(cda, B_MNP_DELAY, 0);
}

bool SA_RequestExpansionAbilityBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    bool read = false;
    const bool valid = RequestCached(cda, B_EXPANSION_ABILITY, 0, &read);
    if (read && valid && SA_Read32(cda->expansion_ability_buffer, 44) > 118) {
        _SC_DebugPrint(2, 0,
                       "Warning! CDA Sense Expansion Ability Buffer not large enough for "
                       "controller\n");
    }
    return valid;
}

bool SA_RequestEncryptionPage(PCDA cda, SA_BYTE page, SA_BYTE* field, SA_DWORD length,
                              SA_DWORD validBit) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & validBit) == 0 && field != nullptr &&
        SA_ControllerSupportsEncryption(cda)) {
        std::memset(field, 0, length);
        if (_SA_BMICRead(cda->controller_descriptor, 0x1E, page, 0, field, length)) {
            cda->buffer_valid |= validBit;
        }
    }
    return (cda->buffer_valid & validBit) != 0;
}

namespace {

bool RequestEncryptionRow(PCDA cda, std::size_t which) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const BufferRow& buffer = BUFFERS[which];
    return SA_RequestEncryptionPage(cda, static_cast<SA_BYTE>(buffer.row.parameter),
                                    Storage(cda, buffer), buffer.row.length, buffer.row.valid_bit);
}

} // namespace

bool SA_RequestEncryptionPage1(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE1);
}
bool SA_RequestEncryptionPage2(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE2);
}
bool SA_RequestEncryptionPage3(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE3);
}
bool SA_RequestEncryptionPage5(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE5);
}
bool SA_RequestEncryptionPage6(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE6);
}
bool SA_RequestEncryptionPage7(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE7);
}
bool SA_RequestEncryptionPage8(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE8);
}
bool SA_RequestEncryptionPage10(PCDA cda) {
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE10);
}

bool SA_RequestEncryptionPage13(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidEncryptionPage13) == 0 &&
        !SA_ControllerSupportsEncryptionPage13(cda)) {
        return false;
    }
    return RequestEncryptionRow(cda, B_ENCRYPTION_PAGE13);
}

bool SA_RequestPowerModeInformationBuffer(PCDA cda) {
    return RequestCached(cda, B_POWER_MODE, 0);
}

bool SA_RequestSurvivalModeStateBuffer(PCDA cda) {
    return RequestCached(cda, B_SURVIVAL_MODE, 0);
}

bool SA_RequestSurfaceStatusBuffer(PCDA cda) {
    return RequestCached(cda, B_SURFACE_STATUS, 0);
}

bool SA_RequestManufacturingDataBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidManufacturingData) != 0) {
        return true;
    }
    const auto index = static_cast<SA_WORD>(_SA_GetControllerExtendedPageSelector(cda) << 8);
    const bool valid = RequestCached(cda, B_MANUFACTURING_DATA, index);
    if (!valid) {
        _SC_DebugPrint(1, 0, "Failed get manufacturing data\n");
    }
    return valid;
}

bool SA_RequestOOBMessageInterfaceBuffer(PCDA cda) {
    return RequestCached(cda, B_OOB_MESSAGE_INTERFACE, 0);
}

bool SA_RequestLUCacheInformationBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidLUCacheInformation) == 0) {
        const BufferRow& buffer = BUFFERS[B_LU_CACHE_INFORMATION];
        SA_BYTE* field = Storage(cda, buffer);
        std::memset(field, 0, buffer.row.length);
        if (_SA_RequestLUCacheInfoBuffer(cda, 0, 3, field, buffer.row.length)) {
            cda->buffer_valid |= kValidLUCacheInformation;
        }
    }
    return (cda->buffer_valid & kValidLUCacheInformation) != 0;
}

bool SA_RequestOnlineFirmwareActivationStatusBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    bool read = false;
    const bool valid = RequestCached(cda, B_ONLINE_FIRMWARE_ACTIVATION, 0, &read);
    if (read && !valid) {
        _SC_DebugPrint(1, 0, "Failed to get ofa status\n");
    }
    return valid;
}

bool SA_RequestSenseFeatureBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_ControllerSupportsSenseFeature(cda)) {
        std::memset(cda->sense_feature, 0, sizeof(cda->sense_feature));
        cda->buffer_valid |= kValidSenseFeature;
        return true;
    }
    if ((cda->buffer_valid & kValidSenseFeature) != 0) {
        return true;
    }
    SA_BYTE reply[kSenseFeatureReplyLength] = {};
    if (!_SA_BMICRead(cda->controller_descriptor, 0x61, 0xFFFF0000, 0, reply, sizeof(reply))) {
        return false;
    }
    std::memset(cda->sense_feature, 0, sizeof(cda->sense_feature));
    const SA_DWORD reported = SA_Read16(reply, 2) + 4u;
    if (reported > kSenseFeatureReplyLength) {
        _SC_DebugPrint(3, 0, "The sense features command requires %u memory, only %u allocated",
                       reported, kSenseFeatureReplyLength);
    }
    const SA_DWORD end = reported < kSenseFeatureReplyLength ? reported : kSenseFeatureReplyLength;
    SA_DWORD at = 4;
    while (at < end && end - at > 4) {
        const SA_BYTE page = reply[at];
        const SA_BYTE subpage = reply[at + 1];
        const SA_DWORD length = SA_Read16(reply, at + 2);
        const SA_DWORD next = at + 4 + length;
        if (next <= end) {
            SA_BYTE expected = 0;
            const long offset = FeatureFieldOffset(page, subpage, &expected);
            if (offset >= 0) {
                if (length > expected) {
                    _SC_DebugPrint(3, 0,
                                   "Feature page size mismatch: got %u B (expected %u B) for page "
                                   "0x%02X/0x%02X\n",
                                   length, expected, page, subpage);
                }
                const SA_DWORD count = length + 4 < expected + 4u ? length + 4 : expected + 4u;
                std::memcpy(cda->sense_feature + offset, reply + at, count);
            } else if (!(page == 0x0E && (subpage == 0x01 || subpage == 0x09))) {
                _SC_DebugPrint(3, 0, "Unknown page 0x%02X/0x%02X", page, subpage);
            }
        }
        at = next;
    }
    cda->buffer_valid |= kValidSenseFeature;
    return true;
}

bool SA_RequestStorageEnclosureRecords(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidStorageEnclosures) != 0) {
        return true;
    }
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        _SC_DebugPrint(1, 0, "Identify ctrl failed\n");
        return false;
    }
    const SA_BYTE count = cda->identify_controller_buffer[IdentifyController::ENCLOSURE_COUNT];
    auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kSenseBusParametersLength));
    if (reply == nullptr) {
        return false;
    }
    SA_DWORD found = 0;
    for (SA_DWORD i = 0; found < count && i < kMaxStorageEnclosures; ++i) {
        StorageEnclosureRecord& record = cda->se_record_list[i];
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        std::memset(reply, 0, kSenseBusParametersLength);
        _SA_BMICRead(cda->controller_descriptor, 0x65, i, 0, reply, kSenseBusParametersLength);
        const SA_DWORD total = SA_Read32(reply, 412);
        if (total > kSenseBusParametersLength) {
            _SC_DebugPrint(2, 0,
                           "Warning! CDA Sense Bus Parameters Buffer not large enough: expecting "
                           "%llu but was %llu\n",
                           static_cast<unsigned long long>(kSenseBusParametersLength),
                           static_cast<unsigned long long>(total));
        }
        CompactSenseBusParameters(reply, record.sense_bus_parameters_buffer);
        if (reply[36] != 0 || reply[266] != 0 || reply[267] != 0) {
            record.flags |= 0x1;
            ++found;
        }
    }
    SC_FREE(reply);
    cda->buffer_valid |= kValidStorageEnclosures;
    return true;
}

bool SA_RequestRemoteVolumeRecords(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidRemoteVolumes) != 0) {
        return true;
    }
    std::memset(static_cast<void*>(cda->remote_volumes), 0, sizeof(cda->remote_volumes));
    cda->remote_volume_count = 0;
    SA_BYTE* report = _SC_ReportLogicalLuns(cda->controller_descriptor);
    if (report == nullptr) {
        return false;
    }
    const SA_DWORD listLength = (static_cast<SA_DWORD>(report[0]) << 24) |
                                (static_cast<SA_DWORD>(report[1]) << 16) |
                                (static_cast<SA_DWORD>(report[2]) << 8) | report[3];
    const SA_DWORD entries = listLength / 24;
    if (entries > 64 + (513 - 1) * 16) {
        SC_REPORT_ASSERTION_AT(3332, "num_ld_entries <= (64 + ((513 - 1) * 16))",
                               "Too many entries in CISS REPORT LOG\n");
        SC_FREE(report);
        return false;
    }
    for (SA_DWORD i = 0; i < entries && cda->remote_volume_count < kMaxRemoteVolumes; ++i) {
        const SA_BYTE* entry = report + 8 + 24 * i;
        if (entry[4] == 1) {
            std::memcpy(cda->remote_volumes[cda->remote_volume_count].device_unique_id, entry + 16,
                        8);
            ++cda->remote_volume_count;
        }
    }
    cda->buffer_valid |= kValidRemoteVolumes;
    SC_FREE(report);
    return true;
}

bool SA_RequestEraseStatusBlock(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->buffer_valid & kValidEraseStatus) != 0) {
        return true;
    }
    if (!SA_ControllerSupportsErase(cda)) {
        return false;
    }
    std::memset(cda->erase_status_block, 0, sizeof(cda->erase_status_block));
    SA_BYTE* reply = SA_GetEraseStatusBuffer(cda, SA_NONE);
    if (reply == nullptr) {
        return false;
    }
    const SA_DWORD fixed = SA_Read32(reply, 0);
    const SA_DWORD total = SA_Read32(reply, 12);
    if (fixed < total) {
        SA_DWORD count = total - fixed;
        if (count > kEraseStatusBlockLength) {
            count = kEraseStatusBlockLength;
        }
        std::memcpy(cda->erase_status_block, reply + fixed, count);
    }
    cda->buffer_valid |= kValidEraseStatus;
    SC_FREE(reply);
    return true;
}

bool SA_RequestActiveDiscoveryConfigurationBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const bool valid = RequestCached(cda, B_ACTIVE_DISCOVERY, 0);
    if (!valid) {
        _SC_DebugPrint(1, 0, "Failed to get connector active discovery configuration buffer\n");
    }
    return valid;
}

bool SA_RequestPendingDiscoveryConfigurationBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const bool valid = RequestCached(cda, B_PENDING_DISCOVERY, 0);
    if (!valid) {
        _SC_DebugPrint(1, 0, "Failed to get pending discovery configuration buffer\n");
    }
    return valid;
}

bool SA_RequestDefaultDiscoveryConfigurationBuffer(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const bool valid = RequestCached(cda, B_DEFAULT_DISCOVERY, 0);
    if (!valid) {
        _SC_DebugPrint(1, 0, "Failed to get connector default discovery configuration buffer\n");
    }
    return valid;
}

// Per-drive requests.

bool SA_RequestIdentifyPhysicalDriveBuffer(PCDA cda, SA_WORD physicalDrive) {
    if (!PhysicalDriveInRange(physicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    PhysicalDriveRecord& record = cda->physical_drives[physicalDrive];
    if ((record.flags & kPdIdentifyValid) != 0) {
        return true;
    }
    IdentifyPhysicalDriveCopy& copy = record.identify_physical_drive_buffer;
    std::memset(static_cast<void*>(&copy), 0, sizeof(copy));
    auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kIdentifyPhysicalDeviceLength));
    if (reply == nullptr) {
        return false;
    }
    if (!_SA_IdentifyPhysicalDevice(cda, physicalDrive, reply)) {
        SC_FREE(reply);
        return false;
    }
    CompactIdentifyPhysicalDrive(cda, reply, copy);
    SC_FREE(reply);
    record.flags &= static_cast<SA_WORD>(~(kPdUsable | kPdDriveFlagsFeature));
    const SA_BYTE type = copy.device_type;
    if ((type >= 1 && type <= 4) || type == 9 || type == 10) {
        if ((copy.flags & 0x2) == 0) {
            record.flags |= kPdUsable;
        }
        record.logical_block_size = copy.block_size;
        record.physical_block_size =
            copy.block_exponent != 0 ? static_cast<SA_WORD>(copy.block_size << copy.block_exponent)
                                     : copy.block_size;
        record.total_blocks = copy.total_blocks;
        if (copy.total_blocks == 0xFFFFFFFF && SA_ControllerUses64BitBlockNumbers(cda)) {
            record.total_blocks = copy.total_blocks_64;
        }
        record.usable_blocks = copy.reserved_blocks < record.total_blocks
                                   ? record.total_blocks - copy.reserved_blocks
                                   : 0;
        if (SA_ControllerSupportsDriveFlagsFeature(cda) && (copy.misc_flags & 0x8000) != 0) {
            record.flags |= kPdDriveFlagsFeature;
        }
        const SA_WORD mode = SA_GetControllerModeInfo(cda) & 0x7;
        if (mode == 3) {
            record.usable_blocks = record.total_blocks;
        } else if (mode == 4) {
            if (copy.drive_mode == 1) {
                record.usable_blocks = record.total_blocks;
            }
            if (copy.drive_mode <= 2) {
                record.flags &= static_cast<SA_WORD>(~kPdConnectorModeDiffers);
                for (SA_BYTE number : copy.path_connector_numbers) {
                    if (number == kInvalidConnectorNumber) {
                        continue;
                    }
                    SA_CONNECTOR_INFO info{};
                    const SA_WORD index = SA_GetControllerConnectorIndex(cda, number);
                    if (index != SA_NONE && SA_GetControllerConnectorInfo(cda, index, &info) &&
                        info.current_mode != copy.drive_mode) {
                        record.flags |= kPdConnectorModeDiffers;
                    }
                }
            }
        }
    }
    record.flags |= kPdIdentifyValid;
    return true;
}

bool SA_RequestLogicalDriveConfigurationBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdConfigValid) != 0) {
        return true;
    }
    if (!_SA_SenseLogicalDriveConfiguration(cda, logicalDrive, record.configuration)) {
        return false;
    }
    const SA_BYTE* reply = record.configuration;
    record.flags &= ~kLdExists;
    if (SA_Read16(reply, 10) != 0) {
        record.flags &= ~(kLdConfigByte82Above20 | kLdLUCacheAttached);
        record.flags |= kLdExists;
        if (reply[82] > 20) {
            record.flags |= kLdConfigByte82Above20;
        }
        record.size_blocks = SA_Read32(reply, 74);
        if (record.size_blocks == 0xFFFFFFFF) {
            record.size_blocks = SA_Read64(reply, 16);
        }
        record.blocks_per_member = SA_Read32(reply, 78);
        record.start_block = SA_Read32(reply, 66);
        record.block_size = SA_Read16(reply, 24);
        if (SA_RequestIdentifyControllerBuffer(cda)) {
            if (SA_ControllerUses64BitBlockNumbers(cda)) {
                if (record.blocks_per_member == 0xFFFFFFFF) {
                    record.blocks_per_member = SA_Read64(reply, 242);
                }
                if (record.start_block == 0xFFFFFFFF) {
                    record.start_block = SA_Read64(reply, 234);
                }
            }
            if ((SA_ControllerLUCacheSupport(cda) & 0x1) != 0 && reply[268] != 0) {
                record.flags |= kLdLUCacheAttached;
            }
        }
    }
    record.flags |= kLdConfigValid;
    return true;
}

bool SA_RequestSecondLogicalDriveConfigurationBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdSecondConfigValid) == 0) {
        std::memset(record.second_configuration, 0, sizeof(record.second_configuration));
        if (_SA_BMICRead(cda->controller_descriptor, 0x55, 0, logicalDrive,
                         record.second_configuration, kLogicalDriveConfigLength)) {
            record.flags |= kLdSecondConfigValid;
        }
    }
    return (record.flags & kLdSecondConfigValid) != 0;
}

bool SA_RequestIdentifyLogicalDriveBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdIdentifyValid) == 0) {
        std::memset(record.identify_logical_drive_buffer, 0,
                    sizeof(record.identify_logical_drive_buffer));
        if (_SA_BMICRead(cda->controller_descriptor, 0x10, 0, logicalDrive,
                         record.identify_logical_drive_buffer, kIdentifyLogicalDriveLength)) {
            record.flags |= kLdIdentifyValid;
        }
    }
    return (record.flags & kLdIdentifyValid) != 0;
}

bool SA_RequestSenseLogicalDriveStatusBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdStatusValid) != 0) {
        return true;
    }
    std::memset(static_cast<void*>(&record.status), 0, sizeof(record.status));
    auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kLogicalDriveStatusLength));
    if (reply == nullptr) {
        return false;
    }
    if (_SA_SenseLogicalDriveStatus(cda, logicalDrive, reply)) {
        if (SA_Read32(reply, 1020) > kLogicalDriveStatusLength) {
            SC_REPORT_ASSERTION_AT(1222,
                                   "sense_logical_drive_status_buffer.dwTotalStructureLength <= "
                                   "sizeof(LOGICAL_DRIVE_STATUS)",
                                   "Warning! CDA Logical Drive Status Buffer not large enough\n");
        }
        CompactLogicalDriveStatus(reply, record.status);
        record.flags |= kLdStatusValid;
    }
    SC_FREE(reply);
    return (record.flags & kLdStatusValid) != 0;
}

bool SA_RequestLUCacheStatusBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdLUCacheStatusValid) == 0) {
        std::memset(record.lu_cache_status, 0, sizeof(record.lu_cache_status));
        if (_SA_RequestLUCacheInfoBuffer(cda, logicalDrive, 1, record.lu_cache_status,
                                         sizeof(record.lu_cache_status))) {
            record.flags |= kLdLUCacheStatusValid;
        }
    }
    return (record.flags & kLdLUCacheStatusValid) != 0;
}

bool SA_RequestLUCacheConfigurationBuffer(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdLUCacheConfigValid) != 0) {
        return true;
    }
    const bool configured = SA_RequestLogicalDriveConfigurationBuffer(cda, logicalDrive);
    SA_WORD partner = SA_NONE;
    if (configured && record.configuration[268] != 0 &&
        SA_Read16(record.configuration, 271) < kMaxLogicalDrivesSupported) {
        partner = SA_Read16(record.configuration, 271);
    }
    SA_WORD source = SA_NONE;
    if ((record.flags & kLdMemberStateMask) == kLdStateLUCacheVolume) {
        source = logicalDrive;
    } else {
        source = partner;
    }
    std::memset(record.lu_cache_configuration, 0, sizeof(record.lu_cache_configuration));
    if (source == SA_NONE ||
        !_SA_RequestLUCacheInfoBuffer(cda, source, 0, record.lu_cache_configuration,
                                      sizeof(record.lu_cache_configuration))) {
        return false;
    }
    if (partner != SA_NONE && partner != logicalDrive) {
        LogicalDriveRecord& other = cda->logical_drives[partner];
        std::memcpy(other.lu_cache_configuration, record.lu_cache_configuration,
                    sizeof(other.lu_cache_configuration));
        other.flags |= kLdLUCacheConfigValid;
    }
    record.flags |= kLdLUCacheConfigValid;
    return true;
}

bool _SA_RequestLUCacheInfoBuffer(PCDA cda, SA_WORD logicalDrive, SA_BYTE subcommand, void* buffer,
                                  SA_DWORD length) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((SA_ControllerLUCacheSupport(cda) & 0x1) == 0) {
        return false;
    }
    const bool success = _SA_BMICRead(cda->controller_descriptor, 0xC1,
                                      static_cast<SA_DWORD>(subcommand) * 0x10000u | logicalDrive,
                                      1, buffer, length);
    if (!success) {
        SC_REPORT_ASSERTION_AT(1476, "success",
                               "SENSE CACHE CONFIG STATUS Failed: ld:%u, subcmd:%u\n\n",
                               logicalDrive, subcommand);
    }
    return success;
}

// Descriptors.

bool SA_RequestPhysicalDriveDescriptors(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->derived_state & kDerivedPhysicalDriveDescriptors) != 0) {
        return true;
    }
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    for (PhysicalDriveRecord& drive : cda->physical_drives) {
        _SC_FreeDescriptor(drive.descriptor);
        drive.descriptor = nullptr;
    }
    DescriptorList* list = _SC_GetPhysicalDeviceDescriptors(cda->controller_descriptor);
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
    for (; !_SC_DescriptorListIteratorIsDone(it); _SC_DescriptorListIteratorNext(it)) {
        const DeviceDescriptor* descriptor = _SC_DescriptorListIteratorGet(it);
        SA_WORD pd = 0;
        if (_SC_GetDescriptorEntry(descriptor, SC_TAG_INDEX, &pd, sizeof(pd)) != 0) {
            continue;
        }
        if (pd >= kMaxPhysicalDrivesSupported) {
            _SC_DebugPrint(1, 0, "Invalid PD descriptor for pd:%u\n", pd);
            continue;
        }
        PhysicalDriveRecord& record = cda->physical_drives[pd];
        if (record.descriptor == nullptr) {
            record.descriptor = _SC_CopyDescriptor(descriptor);
            if (record.descriptor == nullptr) {
                SC_REPORT_ASSERTION_AT(2368, "descriptor_copy != NULL",
                                       "Failed to allocate descriptor for pd:%u\n", pd);
            }
        }
    }
    cda->derived_state |= kDerivedPhysicalDriveDescriptors;
    _SC_DescriptorListIteratorFree(it);
    _SC_DescriptorListFree(list);
    return true;
}

bool SA_RequestLogicalDriveDescriptors(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->derived_state & kDerivedLogicalDriveDescriptors) != 0) {
        return true;
    }
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda)) {
        return false;
    }
    for (LogicalDriveRecord& drive : cda->logical_drives) {
        _SC_FreeDescriptor(drive.descriptor);
        drive.descriptor = nullptr;
    }
    const SA_DWORD wanted =
        static_cast<SA_DWORD>(cda->data_logical_drive_count) + cda->lu_cache_logical_drive_count;
    if (wanted > 0 && wanted <= kMaxLogicalDrivesSupported) {
        SA_WORD numbers[kMaxLogicalDrivesSupported] = {};
        SA_DWORD found = 0;
        for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE);
             ld != SA_NONE && found < kMaxLogicalDrivesSupported;
             ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
            numbers[found++] = ld;
        }
        if (found == wanted) {
            DescriptorList* list = _SC_GetLogicalDriveDescriptors(
                cda->controller_descriptor, numbers, static_cast<SA_WORD>(found));
            DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
            for (SA_DWORD k = 0; k < found && !_SC_DescriptorListIteratorIsDone(it);
                 ++k, _SC_DescriptorListIteratorNext(it)) {
                cda->logical_drives[numbers[k]].descriptor =
                    _SC_CopyDescriptor(_SC_DescriptorListIteratorGet(it));
            }
            _SC_DescriptorListIteratorFree(it);
            _SC_DescriptorListFree(list);
        }
    }
    cda->derived_state |= kDerivedLogicalDriveDescriptors;
    return true;
}

DescriptorList* SA_CreateStorageVolumeDescriptorList(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    return _SC_GetHostDiskDescriptors(cda->controller_descriptor);
}

bool __SA_CheckStorageVolumeUniqueIdMatch(PCDA cda, const DeviceDescriptor* descriptor,
                                          const char* text, std::size_t size) {
    (void)cda;
    if (descriptor == nullptr || text == nullptr || size == 0) {
        return false;
    }
    const SA_WORD length = _SC_GetDescriptorEntryLength(descriptor, SC_TAG_UNIQUE_ID);
    if (length == 0) {
        return false;
    }
    if (length > size) {
        SC_REPORT_ASSERTION_AT(3446, "unique_vol_id_buffer_size >= sv_descriptor_unique_id_size",
                               "Destination for storage volume unique ID not large enough\n");
    }
    SA_BYTE entry[1024] = {};
    if (length > sizeof(entry) ||
        _SC_GetDescriptorEntry(descriptor, SC_TAG_UNIQUE_ID, entry, sizeof(entry)) != 0) {
        return false;
    }
    char identifier[2 * sizeof(entry) + 1] = {};
    if (entry[0] == 'B') {
        std::size_t count = length - 1u;
        if (count > (size - 1) / 2) {
            count = (size - 1) / 2;
        }
        _SA_BytesToHexSafe(identifier, sizeof(identifier), entry + 1, count);
    } else if (entry[0] == 'S') {
        std::size_t count = length - 1u;
        if (count > size - 1) {
            count = size - 1;
        }
        std::memcpy(identifier, entry + 1, count);
    } else {
        _SC_DebugPrint(1, 0, "Unsupported StorageVolume unique id format\n");
        return false;
    }
    return std::strcmp(identifier, text) == 0;
}

DeviceDescriptor* SA_FindLogicalDriveVolumeDescriptor(PCDA cda, DescriptorList* list,
                                                      SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    char id[33] = {};
    SA_GetLogicalDriveUniqueVolumeID(cda, logicalDrive, id, sizeof(id));
    if (id[0] == 0) {
        return nullptr;
    }
    DeviceDescriptor* copy = nullptr;
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
    for (; copy == nullptr && !_SC_DescriptorListIteratorIsDone(it);
         _SC_DescriptorListIteratorNext(it)) {
        const DeviceDescriptor* descriptor = _SC_DescriptorListIteratorGet(it);
        if (__SA_CheckStorageVolumeUniqueIdMatch(cda, descriptor, id, sizeof(id))) {
            copy = _SC_CopyDescriptor(descriptor);
        }
    }
    _SC_DescriptorListIteratorFree(it);
    return copy;
}

DeviceDescriptor** SA_FindPhysicalDriveVolumeDescriptors(PCDA cda, DescriptorList* list,
                                                         SA_WORD physicalDrive, SA_DWORD* count) {
    if (count != nullptr) {
        *count = 0;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    if (count == nullptr) {
        return nullptr;
    }
    char model[49] = {};
    char serial[41] = {};
    char wwid[41] = {};
    char unitSerial[41] = {};
    SA_GetPhysicalDriveModel(cda, physicalDrive, model, sizeof(model));
    SA_GetPhysicalDriveSerialNumber(cda, physicalDrive, serial, sizeof(serial));
    SA_GetPhysicalDriveWWID(cda, physicalDrive, wwid, sizeof(wwid), true);
    SA_BYTE page[255] = {};
    if (SA_GetPhysicalDriveVpdPage(cda, physicalDrive, 0x80, page, sizeof(page))) {
        const SA_DWORD pageLength = static_cast<SA_DWORD>(page[2] << 8 | page[3]);
        const std::size_t available = sizeof(page) - 4;
        _SA_CopyTrimmed(reinterpret_cast<const char*>(page + 4),
                        pageLength < available ? pageLength : available, unitSerial,
                        sizeof(unitSerial) - 1, true, true, true, true, 0);
    }
    DeviceDescriptor* found[4] = {};
    SA_DWORD matches = 0;
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
    for (; matches < 4 && !_SC_DescriptorListIteratorIsDone(it);
         _SC_DescriptorListIteratorNext(it)) {
        const DeviceDescriptor* descriptor = _SC_DescriptorListIteratorGet(it);
        char product[256] = {};
        char descriptorSerial[256] = {};
        _SC_GetDescriptorEntry(descriptor, SC_TAG_VENDOR_PRODUCT, product, sizeof(product) - 1);
        _SC_GetDescriptorEntry(descriptor, SC_TAG_SERIAL_NUMBER, descriptorSerial,
                               sizeof(descriptorSerial) - 1);
        const bool byModel =
            product[0] != 0 && std::strstr(model, product) != nullptr &&
            ((serial[0] != 0 && std::strcmp(serial, descriptorSerial) == 0) ||
             (unitSerial[0] != 0 && std::strcmp(unitSerial, descriptorSerial) == 0));
        if (byModel || (wwid[0] != 0 && __SA_CheckStorageVolumeUniqueIdMatch(cda, descriptor, wwid,
                                                                             sizeof(wwid)))) {
            DeviceDescriptor* copy = _SC_CopyDescriptor(descriptor);
            if (copy != nullptr) {
                found[matches++] = copy;
            }
        }
    }
    _SC_DescriptorListIteratorFree(it);
    if (matches == 0) {
        return nullptr;
    }
    auto** result = static_cast<DeviceDescriptor**>(SC_MALLOC(sizeof(DeviceDescriptor*) * 4));
    if (result == nullptr) {
        for (SA_DWORD i = 0; i < matches; ++i) {
            _SC_FreeDescriptor(found[i]);
        }
        return nullptr;
    }
    std::memcpy(static_cast<void*>(result), found, sizeof(found));
    *count = matches;
    return result;
}

// Fresh buffers.

SA_BYTE* SA_GetEraseStatusBuffer(PCDA cda, SA_WORD driveCount) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    SA_DWORD size = (driveCount == SA_NONE ? 383u : driveCount) * 2u + 666u;
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to allocate ERASE STATE buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, size);
    if (!_SA_BMICRead(cda->controller_descriptor, 0xE5, 0, 0, buffer, size)) {
        SC_FREE(buffer);
        return nullptr;
    }
    if (SA_Read16(buffer, 8) > kMaxPhysicalDrivesSupported) {
        SC_REPORT_ASSERTION_AT(824,
                               "erase_status_buffer->wMaximumPhysicalDevicesSupported <= "
                               "kMaxPhysicalDrivesSupported",
                               "Erase status buffer supports more pd entries than we support\n");
    }
    if (SA_Read16(buffer, 10) > kMaxLogicalDrivesSupported) {
        SC_REPORT_ASSERTION_AT(826,
                               "erase_status_buffer->wMaximumLogicalDevicesSupported <= "
                               "kMaxLogicalDrivesSupported",
                               "Erase status buffer supports more ld entries than we support\n");
    }
    const SA_DWORD total = SA_Read32(buffer, 12);
    if (total == 0) {
        SC_REPORT_ASSERTION_AT(828, "erase_status_buffer->dwTotalStructureLength > 0",
                               "Failed to get buffer size for ERASE_STATE\n");
        SC_FREE(buffer);
        return nullptr;
    }
    if (total <= size) {
        return buffer;
    }
    SC_FREE(buffer);
    size = total;
    buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    if (buffer == nullptr) {
        return nullptr;
    }
    std::memset(buffer, 0, size);
    if (!_SA_BMICRead(cda->controller_descriptor, 0xE5, 0, 0, buffer, size) ||
        SA_Read32(buffer, 12) > size) {
        // A reply that grew again between the two reads is not trusted beyond its buffer.
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetMirrorPairInfo(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    constexpr SA_DWORD DEFAULT_SIZE = 1292;
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(DEFAULT_SIZE));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3091, "drive_pair_info != NULL",
                               "Failed to allocate MIRROR_DRIVE_PAIR_INFO buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, DEFAULT_SIZE);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x5D, 0, logicalDrive, buffer, DEFAULT_SIZE)) {
        SC_REPORT_ASSERTION_AT(3096, "success", "Failed to get mirror pair information\n");
        SC_FREE(buffer);
        return nullptr;
    }
    const SA_DWORD total = SA_Read32(buffer, 516);
    if (total <= DEFAULT_SIZE) {
        return buffer;
    }
    SC_FREE(buffer);
    _SC_DebugPrint(3, 0,
                   "Mirror pair information uses extended map, attempting to retrieve entire "
                   "information map\n");
    buffer = static_cast<SA_BYTE*>(SC_MALLOC(total));
    if (buffer == nullptr) {
        return nullptr;
    }
    std::memset(buffer, 0, total);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x5D, 0, logicalDrive, buffer, total)) {
        SC_REPORT_ASSERTION_AT(3107, "success", "Get mirror pair info failed\n");
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* _SA_GetSenseSensorInfoBuffer(PCDA cda, SA_BYTE subcommand) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    constexpr SA_DWORD FIXED = 12;
    constexpr SA_DWORD ENTRY = 47;
    constexpr SA_DWORD DEFAULT_SENSORS = 32;
    SA_DWORD size = FIXED + ENTRY * DEFAULT_SENSORS;
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3014, "return_buffer != NULL",
                               "Failed to allocate SENSE_SENSORS_INFO_FIXED buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, size);
    const auto index = static_cast<SA_WORD>((subcommand & 0x0F) * 256);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x78, 0, index, buffer, size)) {
        if (subcommand != 0) {
            SC_REPORT_ASSERTION_AT(3020, "(success || (subcommand == 0))",
                                   "Failed to get sensor status buffer\n");
        }
        SC_FREE(buffer);
        return nullptr;
    }
    SA_DWORD sensors = SA_Read32(buffer, 0);
    if (sensors > DEFAULT_SENSORS) {
        SC_FREE(buffer);
        _SC_DebugPrint(2, 0, "Detected more than %u sensors, increase default sensors count\n",
                       DEFAULT_SENSORS);
        const SA_QWORD wanted = FIXED + static_cast<SA_QWORD>(ENTRY) * sensors;
        size = static_cast<SA_DWORD>(wanted);
        buffer = wanted == size ? static_cast<SA_BYTE*>(SC_MALLOC(size)) : nullptr;
        if (buffer == nullptr) {
            SC_REPORT_ASSERTION_AT(3028, "return_buffer != ((void *)0)",
                                   "Failed to realloc SenseInfo\n");
            return nullptr;
        }
        std::memset(buffer, 0, size);
        if (!_SA_BMICRead(cda->controller_descriptor, 0x78, 0, index, buffer, size)) {
            SC_REPORT_ASSERTION_AT(3032, "success",
                                   "Failed to get sensor status buffer (on resized attempt)\n");
            SC_FREE(buffer);
            return nullptr;
        }
        sensors = SA_Read32(buffer, 0);
        if (sensors != (size - FIXED) / ENTRY) {
            SC_REPORT_ASSERTION_AT(3034,
                                   "return_buffer->number_of_sensors == "
                                   "((total_buffer_size-sizeof(SENSE_SENSORS_INFO_FIXED))/"
                                   "sizeof(SENSOR_INFO))",
                                   "Failed to get sensor data for all sensors on last attempt\n");
        }
    }
    if (static_cast<SA_QWORD>(sensors) * ENTRY + FIXED > size) {
        SC_REPORT_ASSERTION_AT(3045,
                               "return_buffer->number_of_sensors * sizeof(SENSOR_INFO) + "
                               "sizeof(SENSE_SENSORS_INFO_FIXED) <= total_buffer_size",
                               "Sense sensor info overflow\n");
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetSensorInfoBuffer(PCDA cda) {
    return _SA_GetSenseSensorInfoBuffer(cda, 0);
}

SA_BYTE* SA_GetControllerSensorInfoBuffer(PCDA cda) {
    return _SA_GetSenseSensorInfoBuffer(cda, 1);
}
