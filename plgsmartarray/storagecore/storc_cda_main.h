// The controller data area's life and the command requests that fill it.
//
// Lifecycle: SA_GetCDASize bytes per controller, SA_InitializeCDA from the controller's
// descriptor (1 success, 4 bad arguments, 18 no IDENTIFY CONTROLLER, 34 not a supported
// controller, 64 no locks), SA_ReinitializeCDA before every scan, SA_DestroyCDA at the end.
//
// Requests: the BMIC primitives every call uses to talk to a controller; the cached requests,
// each reading its reply once while its valid bit is clear and answering the bit; the raw reads
// into a caller's buffer; the fresh-buffer requests whose reply the caller frees (_SC_Free); and
// the matching of the controller's drives with the operating system's descriptors.
#pragma once

#include "storc_cda.h"
#include "sysc_ciss.h"

// Lifecycle.
SA_DWORD SA_GetCDASize();
SA_WORD SA_InitializeCDA(PCDA cda, const DeviceDescriptor* controller);
SA_WORD __SA_InitializeCDA(PCDA cda);
SA_WORD SA_ClearCDA(PCDA cda);
SA_WORD SA_ReinitializeCDA(PCDA cda);
SA_WORD SA_LoadCDA(PCDA cda);
SA_WORD SA_DestroyCDA(PCDA cda);
void SA_UninitializeCDAModule();
bool SA_ControllerSupportsSenseFeature(PCDA cda);

// The next drive number after previous (SA_NONE starts and ends).
SA_WORD SA_EnumeratePhysicalDrives(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateMappedPhysicalDrives(PCDA cda, SA_WORD previous);

// BMIC primitives: true when the command was sent and not answered with CHECK CONDITION. The
// index's low byte goes into command byte 1, its high byte into command byte 9.
struct SA_DECODED_SENSE {
    SA_BYTE scsi_status;
    SA_WORD command_status;
    SA_DWORD system_error;
    SA_BYTE sense_key;
    SA_BYTE additional_sense_code;
    SA_BYTE additional_sense_code_qualifier;
};
bool _SA_BMICRead(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                  SA_WORD index, void* buffer, SA_DWORD length);
bool _SA_BMICWrite(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                   SA_WORD index, void* buffer, SA_DWORD length);
bool _SA_BMICNoData(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                    SA_WORD index, SA_INT32 timeout);
bool _SA_BMICWriteRead(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                       SA_WORD index, void* buffer, SA_DWORD length, SA_INT32 timeout);
// Only whether the command was sent: a CHECK CONDITION is the caller's to read from the decoded
// sense, which is filled when one is asked for.
bool _SA_BMICReadWithSense(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                           SA_WORD index, void* buffer, SA_DWORD length, SA_DECODED_SENSE* sense);
bool _SA_BMICWriteWithSense(const DeviceDescriptor* descriptor, SA_BYTE command, SA_DWORD parameter,
                            SA_WORD index, void* buffer, SA_DWORD length, SA_DECODED_SENSE* sense);
void __SA_DecodeBMICSenseData(const SC_BMIC_REQUEST* request, SA_DECODED_SENSE* sense);

// Raw reads into the caller's buffer (zero-filled first): 3,072, 652 and 3,264 bytes.
bool _SA_IdentifyPhysicalDevice(PCDA cda, SA_WORD physicalDrive, void* buffer);
bool _SA_SenseLogicalDriveConfiguration(PCDA cda, SA_WORD logicalDrive, void* buffer);
bool _SA_SenseLogicalDriveStatus(PCDA cda, SA_WORD logicalDrive, void* buffer);

// Cached controller requests.
bool SA_RequestIdentifyControllerBuffer(PCDA cda);
bool SA_RequestSenseControllerParametersBuffer(PCDA cda);
bool SA_RequestCacheConfigStatusBuffer(PCDA cda);
bool SA_RequestSenseSubsystemParametersBuffer(PCDA cda);
bool SA_RequestMNPDelayBuffer(PCDA cda);
bool SA_RequestExpansionAbilityBuffer(PCDA cda);
bool SA_RequestEncryptionPage(PCDA cda, SA_BYTE page, SA_BYTE* field, SA_DWORD length,
                              SA_DWORD validBit);
bool SA_RequestEncryptionPage1(PCDA cda);
bool SA_RequestEncryptionPage2(PCDA cda);
bool SA_RequestEncryptionPage3(PCDA cda);
bool SA_RequestEncryptionPage5(PCDA cda);
bool SA_RequestEncryptionPage6(PCDA cda);
bool SA_RequestEncryptionPage7(PCDA cda);
bool SA_RequestEncryptionPage8(PCDA cda);
bool SA_RequestEncryptionPage10(PCDA cda);
bool SA_RequestEncryptionPage13(PCDA cda);
bool SA_RequestPowerModeInformationBuffer(PCDA cda);
bool SA_RequestSurvivalModeStateBuffer(PCDA cda);
bool SA_RequestSurfaceStatusBuffer(PCDA cda);
bool SA_RequestManufacturingDataBuffer(PCDA cda);
bool SA_RequestOOBMessageInterfaceBuffer(PCDA cda);
bool SA_RequestLUCacheInformationBuffer(PCDA cda);
bool SA_RequestOnlineFirmwareActivationStatusBuffer(PCDA cda);
bool SA_RequestSenseFeatureBuffer(PCDA cda);
bool SA_RequestStorageEnclosureRecords(PCDA cda);
bool SA_RequestRemoteVolumeRecords(PCDA cda);
bool SA_RequestEraseStatusBlock(PCDA cda);
bool SA_RequestActiveDiscoveryConfigurationBuffer(PCDA cda);
bool SA_RequestPendingDiscoveryConfigurationBuffer(PCDA cda);
bool SA_RequestDefaultDiscoveryConfigurationBuffer(PCDA cda);

// Per-drive cached requests: the record's valid flag.
bool SA_RequestIdentifyPhysicalDriveBuffer(PCDA cda, SA_WORD physicalDrive);
bool SA_RequestLogicalDriveConfigurationBuffer(PCDA cda, SA_WORD logicalDrive);
bool SA_RequestSecondLogicalDriveConfigurationBuffer(PCDA cda, SA_WORD logicalDrive);
bool SA_RequestIdentifyLogicalDriveBuffer(PCDA cda, SA_WORD logicalDrive);
bool SA_RequestSenseLogicalDriveStatusBuffer(PCDA cda, SA_WORD logicalDrive);
bool SA_RequestLUCacheStatusBuffer(PCDA cda, SA_WORD logicalDrive);
bool SA_RequestLUCacheConfigurationBuffer(PCDA cda, SA_WORD logicalDrive);
bool _SA_RequestLUCacheInfoBuffer(PCDA cda, SA_WORD logicalDrive, SA_BYTE subcommand, void* buffer,
                                  SA_DWORD length);

// The operating system's descriptors of the controller's drives.
bool SA_RequestPhysicalDriveDescriptors(PCDA cda);
bool SA_RequestLogicalDriveDescriptors(PCDA cda);
DescriptorList* SA_CreateStorageVolumeDescriptorList(PCDA cda);
DeviceDescriptor* SA_FindLogicalDriveVolumeDescriptor(PCDA cda, DescriptorList* list,
                                                      SA_WORD logicalDrive);
// An array of up to four descriptor copies (the caller frees each and the array).
DeviceDescriptor** SA_FindPhysicalDriveVolumeDescriptors(PCDA cda, DescriptorList* list,
                                                         SA_WORD physicalDrive, SA_DWORD* count);
bool __SA_CheckStorageVolumeUniqueIdMatch(PCDA cda, const DeviceDescriptor* descriptor,
                                          const char* text, std::size_t size);

// Fresh buffers.
SA_BYTE* SA_GetEraseStatusBuffer(PCDA cda, SA_WORD driveCount);
SA_BYTE* SA_GetMirrorPairInfo(PCDA cda, SA_WORD logicalDrive);
SA_BYTE* _SA_GetSenseSensorInfoBuffer(PCDA cda, SA_BYTE subcommand);
SA_BYTE* SA_GetSensorInfoBuffer(PCDA cda);
SA_BYTE* SA_GetControllerSensorInfoBuffer(PCDA cda);

// The table of cached controller buffers: what each holds, how it is read and when.
enum class SaBufferCondition : SA_BYTE {
    Always,
    ExpansionAbility,
    Encryption,
    EncryptionPage13,
    PowerMode,
    SurvivalModeState,
    LUCache,
    OnlineFirmwareActivation,
    Erase,
    ActiveDiscovery,
    PendingDiscovery,
    DefaultDiscovery,
};
struct SA_CACHED_BUFFER {
    const char* name;
    SA_DWORD length; // 0 for the records filled per enclosure or per volume
    SA_BYTE command; // 0 for REPORT LOGICAL LUNS
    SA_DWORD parameter;
    SA_WORD index;
    SA_DWORD valid_bit;
    SaBufferCondition condition;
};
const SA_CACHED_BUFFER* _SA_CachedBuffers(std::size_t* count);

// A known sense-feature page's field in the area: its 4 header bytes and data, zero for a page
// the controller did not return; none for a page the library does not know.
struct SA_FEATURE_PAGE {
    SA_BYTE page;
    SA_BYTE subpage;
    SA_BYTE data_length;
};
const SA_FEATURE_PAGE* _SA_FeaturePages(std::size_t* count);
const SA_BYTE* _SA_SenseFeatureField(const CDA* cda, SA_BYTE page, SA_BYTE subpage,
                                     SA_BYTE* dataLength);
