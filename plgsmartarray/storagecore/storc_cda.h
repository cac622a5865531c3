// The controller data area: the library's whole knowledge of one controller, and what every
// storage-core call shares about it.
//
// One area per controller is one contiguous block with every record pre-sized for the limits
// below; the caller allocates SA_GetCDASize() bytes and SA_InitializeCDA fills it. Everything in
// it is filled lazily: a reply is read from the controller the first time a call needs it, marked
// valid by its bit, and served from the area until SA_ClearCDA (or a write that changes it)
// clears the bit. Every storage-core call holds the area's recursive controller lock for its
// whole run, the commands it sends included; the event reader has a lock of its own.
//
// Replies are kept as the controller sends them (little-endian, copied unchanged), except the
// three that are compacted into named fields: the physical drive identify copy, the logical
// drive status copy and the storage enclosure copy.
#pragma once

#include "sysc_descriptorlist.h"
#include "sysc_types.h"

struct SC_LOCK;
struct SA_EVENT_QUEUE;
struct EDITABLE_CONFIGURATION;

inline constexpr SA_WORD kMaxPhysicalDrivesSupported = 384;
inline constexpr SA_WORD kMaxLogicalDrivesSupported = 64;
inline constexpr SA_WORD kMaxArrays = 64;
inline constexpr SA_WORD kMaxStorageEnclosures = 16;
inline constexpr SA_DWORD kMaxRemoteVolumes = 8208;
inline constexpr SA_DWORD kDriveBitmapBytes = 48; // bit n = physical drive n
inline constexpr SA_WORD SA_NONE = 0xFFFF;        // no drive, array or enclosure; enumerators
inline constexpr SA_DWORD kCdaSignature = 0xBAAAF000;

// Lengths of the cached controller replies.
inline constexpr SA_DWORD kIdentifyControllerLength = 723;
inline constexpr SA_DWORD kControllerParametersLength = 340;
inline constexpr SA_DWORD kCacheConfigStatusLength = 512;
inline constexpr SA_DWORD kSubsystemParametersLength = 1744;
inline constexpr SA_DWORD kSurfaceStatusLength = 6886;
inline constexpr SA_DWORD kSenseFeatureFieldsLength = 206;
inline constexpr SA_DWORD kSenseFeatureReplyLength = 474;
inline constexpr SA_DWORD kEraseStatusBlockLength = 768;
inline constexpr SA_DWORD kDiscoveryConfigurationLength = 98;
inline constexpr SA_DWORD kIdentifyPhysicalDeviceLength = 3072;
inline constexpr SA_DWORD kLogicalDriveConfigLength = 652;
inline constexpr SA_DWORD kLogicalDriveStatusLength = 3264;
inline constexpr SA_DWORD kIdentifyLogicalDriveLength = 118;
inline constexpr SA_DWORD kSenseBusParametersLength = 1536;

// Bits of the buffer-valid word, one per cached controller buffer.
inline constexpr SA_DWORD kValidIdentifyController = 0x1;
inline constexpr SA_DWORD kValidControllerParameters = 0x2;
inline constexpr SA_DWORD kValidSubsystemParameters = 0x4;
inline constexpr SA_DWORD kValidCacheConfigStatus = 0x8;
inline constexpr SA_DWORD kValidEncryptionPage3 = 0x20;
inline constexpr SA_DWORD kValidEncryptionPage6 = 0x40;
inline constexpr SA_DWORD kValidEncryptionPage10 = 0x80;
inline constexpr SA_DWORD kValidEncryptionPage2 = 0x100;
inline constexpr SA_DWORD kValidEncryptionPage5 = 0x200;
inline constexpr SA_DWORD kValidEncryptionPage7 = 0x400;
inline constexpr SA_DWORD kValidEncryptionPage1 = 0x800;
inline constexpr SA_DWORD kValidEncryptionPage8 = 0x1000;
inline constexpr SA_DWORD kValidEncryptionPage13 = 0x2000;
inline constexpr SA_DWORD kValidLUCacheInformation = 0x4000;
inline constexpr SA_DWORD kValidPowerModeInformation = 0x8000;
inline constexpr SA_DWORD kValidSurvivalModeState = 0x10000;
inline constexpr SA_DWORD kValidSurfaceStatus = 0x20000;
inline constexpr SA_DWORD kValidEraseStatus = 0x40000;
inline constexpr SA_DWORD kValidMNPDelay = 0x80000;
inline constexpr SA_DWORD kValidStorageEnclosures = 0x100000;
inline constexpr SA_DWORD kValidDefaultDiscoveryConfiguration = 0x200000;
inline constexpr SA_DWORD kValidSenseFeature = 0x400000;
inline constexpr SA_DWORD kValidExpansionAbility = 0x800000;
inline constexpr SA_DWORD kValidRemoteVolumes = 0x1000000;
inline constexpr SA_DWORD kValidManufacturingData = 0x2000000;
inline constexpr SA_DWORD kValidOnlineFirmwareActivation = 0x4000000;
inline constexpr SA_DWORD kValidOOBMessageInterface = 0x8000000;
inline constexpr SA_DWORD kValidPendingDiscoveryConfiguration = 0x10000000;
inline constexpr SA_DWORD kValidActiveDiscoveryConfiguration = 0x20000000;

// Bits of the derived-state word.
inline constexpr SA_DWORD kDerivedArrays = 0x1;
inline constexpr SA_DWORD kDerivedLogicalDriveDescriptors = 0x4;
inline constexpr SA_DWORD kDerivedPhysicalDriveDescriptors = 0x8;
// Bit of the second valid word.
inline constexpr SA_DWORD kValidReadCachePercent = 0x1;

// Physical drive record flags.
inline constexpr SA_WORD kPdIdentifyValid = 0x1;
inline constexpr SA_WORD kPdInArray = 0x2;
inline constexpr SA_WORD kPdUsable = 0x4;
inline constexpr SA_WORD kPdMapped = 0x8;
inline constexpr SA_WORD kPdConfigured = 0x10;
inline constexpr SA_WORD kPdDriveFlagsFeature = 0x20;
inline constexpr SA_WORD kPdConnectorModeDiffers = 0x40;
inline constexpr SA_WORD kPdInEnclosure = 0x80;

// Logical drive record flags.
inline constexpr SA_DWORD kLdConfigValid = 0x1;
inline constexpr SA_DWORD kLdSecondConfigValid = 0x2;
inline constexpr SA_DWORD kLdIdentifyValid = 0x4;
inline constexpr SA_DWORD kLdStatusValid = 0x8;
inline constexpr SA_DWORD kLdLUCacheStatusValid = 0x10;
inline constexpr SA_DWORD kLdLUCacheConfigValid = 0x20;
inline constexpr SA_DWORD kLdExists = 0x100;
inline constexpr SA_DWORD kLdMemberStateMask = 0x3F00;
inline constexpr SA_DWORD kLdConfigByte82Above20 = 0x4000;
inline constexpr SA_DWORD kLdLUCacheAttached = 0x8000;
inline constexpr SA_DWORD kLdCacheStateMask = 0xE0000;
// Member-state codes (within kLdMemberStateMask; each includes kLdExists).
inline constexpr SA_DWORD kLdStatePlain = 0x300;
inline constexpr SA_DWORD kLdStateLUCacheVolume = 0x500;
inline constexpr SA_DWORD kLdStatePartnerActive = 0x900;
inline constexpr SA_DWORD kLdStateMirrorMember = 0x1100;
inline constexpr SA_DWORD kLdStateMirrorOrphan = 0x2100;

// The compacted IDENTIFY PHYSICAL DEVICE reply (BMIC 0x15); each field names its reply offset.
struct IdentifyPhysicalDriveCopy {
    SA_WORD block_size;                         // 2
    SA_DWORD total_blocks;                      // 4
    SA_DWORD reserved_blocks;                   // 8
    char sDriveSerialNumber[40];                // 52
    char sDriveFirmwareRevision[8];             // 92
    SA_BYTE drive_stamp;                        // 101
    SA_BYTE failure_code;                       // 102
    SA_BYTE flags;                              // 103
    SA_BYTE more_flags;                         // 104
    SA_BYTE yet_more_flags;                     // 106
    SA_BYTE even_more_flags;                    // 107
    char connector[2];                          // 112
    SA_BYTE box_on_bus;                         // 114
    SA_BYTE bay_in_box;                         // 115
    SA_DWORD rotational_speed;                  // 116
    SA_BYTE device_type;                        // 120
    SA_QWORD total_blocks_64;                   // 122
    SA_BYTE bWWID[20];                          // 142
    SA_BYTE controller_phy_map[32];             // 162
    SA_WORD phy_count;                          // 194
    SA_BYTE connected_device_type[256];         // 196
    SA_BYTE box_index;                          // 1220
    SA_BYTE byte_1221;                          // 1221
    SA_WORD extra_flags;                        // 1222
    SA_BYTE negotiated_link_rate[256];          // 1224
    SA_BYTE redundant_path_present_map;         // 1736
    SA_BYTE redundant_path_failure_map;         // 1737
    SA_BYTE bActivePathNumber;                  // 1738
    char path_connectors[8][2];                 // 1739
    SA_BYTE path_boxes[8];                      // 1755
    char sMinimumGoodFirmwareRevision[8];       // 1764
    SA_BYTE current_temperature;                // 1792
    SA_BYTE temperature_threshold;              // 1793
    SA_BYTE maximum_temperature;                // 1794
    SA_BYTE block_exponent;                     // 1795: logical blocks per physical, power of 2
    SA_WORD power_on_hours;                     // 1858
    SA_WORD endurance_used;                     // 1860
    SA_BYTE carrier_authentication_state;       // 1863
    SA_BYTE carrier_application_version;        // 1864
    SA_BYTE sanitize_support;                   // 1866
    SA_DWORD misc_flags;                        // 1932
    SA_BYTE drive_mode;                         // 1946
    SA_BYTE path_connector_numbers[4];          // 1947
    char connector_names[8][8];                 // 1951
    SA_BYTE bDeviceUniqueID[16];                // 2015
    SA_BYTE max_link_rate[256];                 // 2031
    SA_BYTE negotiated_physical_link_rate[256]; // 2287
    char box_connector_name[8];                 // 2543
    SA_BYTE active_path_map;                    // 2551
    SA_BYTE extended_state;                     // 2552
    SA_BYTE second_present_map;                 // 2553
    SA_DWORD encryption_word;                   // 2554
    SA_WORD unsupported_reason;                 // 2558
    char sFullLengthDeviceModel[48];            // 2560, or the 40-byte model at 12
    SA_BYTE extended_page_selector;             // 2608
};

struct PhysicalDriveRecord {
    SA_WORD flags;
    SA_BYTE role;
    SA_WORD physical_block_size;
    SA_WORD logical_block_size;
    SA_QWORD total_blocks;
    SA_QWORD usable_blocks;
    IdentifyPhysicalDriveCopy identify_physical_drive_buffer;
    DeviceDescriptor* descriptor;
};

// The compacted SENSE LOGICAL DRIVE STATUS reply (BMIC 0x12); each field names its reply offset.
struct LogicalDriveStatusCopy {
    SA_BYTE status;           // 0
    SA_WORD status_value;     // 5
    SA_DWORD blocks_left;     // 421
    SA_BYTE byte_535;         // 535
    SA_BYTE byte_537;         // 537
    SA_BYTE byte_538;         // 538
    SA_BYTE bytes_811[16];    // 811
    SA_BYTE rebuild_drive;    // 987
    SA_QWORD blocks_left_64;  // 988
    SA_WORD rebuild_drive_16; // 1002
    SA_BYTE encryption;       // 1026
    SA_BYTE byte_1027;        // 1027
    SA_DWORD volatile_length; // 1044
    SA_BYTE volatile_keys;    // 1051, only when the value at 1044 exceeds 1051
    SA_BYTE map_a[48];        // maps at the reply offsets stored at 1004, 1006, 1008, 1016
    SA_BYTE map_b[48];        // (rebuild queue)
    SA_BYTE map_c[48];
    SA_BYTE map_d[384]; // one byte per drive
};

struct LogicalDriveRecord {
    SA_DWORD flags;
    SA_WORD array_number;
    SA_WORD block_size;
    SA_QWORD start_block;
    SA_QWORD blocks_per_member;
    SA_QWORD size_blocks;
    SA_BYTE configuration[kLogicalDriveConfigLength];        // BMIC 0x50, LOGICAL_DRIVE_CONFIG
    SA_BYTE second_configuration[kLogicalDriveConfigLength]; // BMIC 0x55
    SA_BYTE identify_logical_drive_buffer[kIdentifyLogicalDriveLength]; // BMIC 0x10
    LogicalDriveStatusCopy status;
    SA_BYTE lu_cache_status[112];
    SA_BYTE lu_cache_configuration[512];
    DeviceDescriptor* descriptor;
};

struct ArrayRecord {
    SA_BYTE flags; // status class 1-5 in bits 0-2, then 0x8, 0x10, 0x20
    SA_WORD logical_drive_count;
    SA_WORD block_size;
    SA_DWORD alignment_ratio;
    SA_WORD logical_drives[kMaxLogicalDrivesSupported]; // in order of start block
    SA_QWORD start_blocks[kMaxLogicalDrivesSupported];
    SA_QWORD blocks_per_member[kMaxLogicalDrivesSupported];
    SA_BYTE data_drive_bitmap[kDriveBitmapBytes];
    SA_BYTE spare_drive_bitmap[kDriveBitmapBytes];
    SA_BYTE status_map_c_union[kDriveBitmapBytes];
    SA_BYTE status_map_a_union[kDriveBitmapBytes];
    SA_BYTE transformation_bitmap[kDriveBitmapBytes];
    SA_WORD largest_status;
    SA_WORD extra_drive_count;
};

// The compacted SENSE BUS PARAMETERS reply (BMIC 0x65); each field names its reply offset.
struct SenseBusParametersCopy {
    SA_BYTE head[36];                     // 0: sVendorID at 8, sProductID at 16
    SA_BYTE bInquiryValid;                // 36
    SA_BYTE box_on_port;                  // 105
    SA_BYTE health[21];                   // 107: H0, H1, H2 ...
    SA_WORD connection_info;              // 128
    SA_BYTE drive_bay_map[16];            // 216
    SA_BYTE count_266;                    // 266
    SA_BYTE device_count;                 // 267
    char sChassisSerialNumber[40];        // 268
    SA_BYTE sep_count;                    // 324
    SA_BYTE sep_type[16];                 // 325
    SA_WORD sep_numbers[16];              // 341
    SA_WORD device_numbers[16];           // 373
    SA_WORD drive_map_offset;             // 405: where the reply kept its drive map, 0 for none
    SA_WORD drive_map_bits;               // 418
    SA_BYTE path_p0;                      // 423
    SA_BYTE path_p1;                      // 424
    SA_BYTE active_path_index;            // 425
    char path_connectors[8][2];           // 426
    SA_BYTE path_boxes[8];                // 442
    char path_connector_names[8][8];      // 1210, when the structure length exceeds 1210
    SA_BYTE path_p2;                      // 1274, likewise
    SA_BYTE path_p3;                      // 1275, likewise
    SA_BYTE ubmBackplaneInfo[72];         // 1276
    SA_BYTE drive_map[kDriveBitmapBytes]; // from the reply offset stored at 405
};

struct StorageEnclosureRecord {
    SA_WORD flags; // 0x1 valid
    SenseBusParametersCopy sense_bus_parameters_buffer;
};

struct RemoteVolumeRecord {
    SA_BYTE device_unique_id[16]; // the first 8 filled
};

struct CDA {
    SA_DWORD signature;
    DeviceDescriptor* controller_descriptor;
    SA_BYTE controller_class;
    SA_WORD data_logical_drive_count;
    SA_WORD lu_cache_logical_drive_count;
    SA_WORD array_count;
    SA_WORD array_counter_a; // status classes 1 and 3
    SA_WORD array_counter_b; // class 2
    SA_WORD array_counter_c; // classes 4 and 5
    SA_WORD remote_volume_count;
    SA_BYTE read_cache_percent;
    SA_DWORD buffer_valid;
    SA_DWORD derived_state;
    SA_DWORD second_valid;

    // The cached controller buffers, in storage order.
    SA_BYTE identify_controller_buffer[kIdentifyControllerLength];
    SA_BYTE sense_controller_parameters_buffer[kControllerParametersLength];
    SA_BYTE cache_config_status_buffer[kCacheConfigStatusLength];
    SA_BYTE sense_subsystem_parameters_buffer[kSubsystemParametersLength];
    SA_BYTE mnp_delay_buffer[16];
    SA_BYTE expansion_ability_buffer[118];
    SA_BYTE encryption_page3[256];
    SA_BYTE encryption_page6[4];
    SA_BYTE encryption_page10[4];
    SA_BYTE encryption_page7[4];
    SA_BYTE encryption_page5[64];
    SA_BYTE encryption_page2[204];
    SA_BYTE encryption_page1[20];
    SA_BYTE encryption_page8[8];
    SA_BYTE encryption_page13[512];
    SA_BYTE power_mode_information_buffer[17];
    SA_BYTE survival_mode_state_buffer[1];
    SA_BYTE surface_status_buffer[kSurfaceStatusLength];
    SA_BYTE manufacturing_data_buffer[256];
    SA_BYTE oob_message_interface_buffer[8];
    SA_BYTE lu_cache_information_buffer[39];
    SA_BYTE online_firmware_activation_status_buffer[16];
    SA_BYTE sense_feature[kSenseFeatureFieldsLength]; // one field per known page

    PhysicalDriveRecord physical_drives[kMaxPhysicalDrivesSupported];
    LogicalDriveRecord logical_drives[kMaxLogicalDrivesSupported];
    ArrayRecord arrays[kMaxArrays];
    StorageEnclosureRecord se_record_list[kMaxStorageEnclosures];
    RemoteVolumeRecord remote_volumes[kMaxRemoteVolumes];
    SA_BYTE erase_status_block[kEraseStatusBlockLength];
    EDITABLE_CONFIGURATION* editable_configuration;
    SA_QWORD commit_status;
    SA_BYTE active_discovery_configuration[kDiscoveryConfigurationLength];
    SA_BYTE pending_discovery_configuration[kDiscoveryConfigurationLength];
    SA_BYTE default_discovery_configuration[kDiscoveryConfigurationLength];
    SC_LOCK* event_lock;
    SA_EVENT_QUEUE* event_queue;
    SC_LOCK* controller_lock;
};
using PCDA = CDA*;

// Reply offsets of IDENTIFY CONTROLLER (BMIC 0x11) that several parts of the library read.
namespace IdentifyController {
inline constexpr SA_DWORD RUNNING_FIRMWARE = 5;      // 4 characters
inline constexpr SA_DWORD PENDING_FIRMWARE = 9;      // 4 characters
inline constexpr SA_DWORD LOGICAL_DRIVE_BOUND = 152; // 16 bits
inline constexpr SA_DWORD CONFIGURED_LOGICAL_DRIVES = 154;
inline constexpr SA_DWORD PHYSICAL_DRIVE_BOUND = 156;
inline constexpr SA_DWORD MAX_DRIVES_PER_ARRAY = 158;
inline constexpr SA_DWORD ENCLOSURE_COUNT = 160; // 8 bits
inline constexpr SA_DWORD FIRST_DRIVE_MAP = 162; // 16-bit offset of the bitmap
inline constexpr SA_DWORD SECOND_DRIVE_MAP = 166;
inline constexpr SA_DWORD FLAGS = 184;        // 32 bits
inline constexpr SA_DWORD TOTAL_LENGTH = 196; // 32 bits
inline constexpr SA_DWORD FIXED_LENGTH = 240; // dwFixedStructureLength
inline constexpr SA_DWORD CAPABILITY = 268;   // 32 bits; bit 31 sense-feature support
inline constexpr SA_DWORD ENCRYPTION_FLAGS = 282;
inline constexpr SA_DWORD EXTENDED = 286; // 32 bits
inline constexpr SA_DWORD CURRENT_MODE = 292;
inline constexpr SA_DWORD PCI_DEVICE = 365;
inline constexpr SA_DWORD PCI_VENDOR = 367;
} // namespace IdentifyController

// Little-endian reads from a reply.
inline SA_BYTE SA_Read8(const SA_BYTE* reply, SA_DWORD offset) {
    return reply[offset];
}
inline SA_WORD SA_Read16(const SA_BYTE* reply, SA_DWORD offset) {
    return static_cast<SA_WORD>(reply[offset] | (reply[offset + 1] << 8));
}
inline SA_DWORD SA_Read32(const SA_BYTE* reply, SA_DWORD offset) {
    return static_cast<SA_DWORD>(SA_Read16(reply, offset)) |
           (static_cast<SA_DWORD>(SA_Read16(reply, offset + 2)) << 16);
}
inline SA_QWORD SA_Read64(const SA_BYTE* reply, SA_DWORD offset) {
    return static_cast<SA_QWORD>(SA_Read32(reply, offset)) |
           (static_cast<SA_QWORD>(SA_Read32(reply, offset + 4)) << 32);
}
inline bool SA_BitSet(const SA_BYTE* bitmap, SA_DWORD bit) {
    return (bitmap[bit / 8] & (1u << (bit % 8))) != 0;
}

// True for an area that SA_InitializeCDA initialised.
bool _SA_IsCDA(const CDA* cda);

// Holds the controller lock of an area for a scope.
class CSaControllerLock {
public:
    explicit CSaControllerLock(PCDA cda);
    ~CSaControllerLock();
    CSaControllerLock(const CSaControllerLock&) = delete;
    CSaControllerLock& operator=(const CSaControllerLock&) = delete;

private:
    PCDA m_Cda;
};

// The entry of every storage-core call that reads the area: an area that is not initialised
// gives the call's not-available value, otherwise the controller lock is held to the end of the
// scope.
#define SA_LOCK_CDA_OR_RETURN(cda, value)                                                          \
    if (!_SA_IsCDA(cda)) {                                                                         \
        return value;                                                                              \
    }                                                                                              \
    const CSaControllerLock saControllerLock(cda)
