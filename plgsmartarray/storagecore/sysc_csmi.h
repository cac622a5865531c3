// CSMI pass-through: the controller status, driver information and configuration queries, SSP
// pass-through (the SCSI path of PQI controllers) and SMP pass-through, each one SCSI-miniport
// I/O control whose buffer serves for input and output, with time-out 60 seconds. The signature
// is "CPQCSMI" for the CISS driver family (codes 1-3 only), "CSMIALL" for codes 1-3 and "CSMISAS"
// for every other code on all other drivers.
#pragma once

#include "sysc_ciss.h"
#include "sysc_descriptorlist.h"
#include "sysc_types.h"

// Fill the header and send: 0, or the I/O control's error (busy retries included).
SA_DWORD _SC_CpqCsmiRequest(SC_HANDLE handle, SA_DWORD code, void* buffer, SA_DWORD length);
SA_DWORD _SC_CsmiRequest(SC_HANDLE handle, SA_DWORD code, void* buffer, SA_DWORD length);

// Into a zeroed buffer of 64 (status), 204 (driver information), 196 ("CPQCSMI") or 208
// ("CSMIALL") bytes (configuration).
SA_DWORD _SC_CpqCsmiGetControllerStatus(SC_HANDLE handle, SA_BYTE* buffer);
SA_DWORD _SC_CsmiGetControllerStatus(SC_HANDLE handle, SA_BYTE* buffer);
SA_DWORD _SC_CpqCsmiGetDriverInfo(SC_HANDLE handle, SA_BYTE* buffer);
SA_DWORD _SC_CsmiGetDriverInfo(SC_HANDLE handle, SA_BYTE* buffer);
SA_DWORD _SC_CpqCsmiGetControllerConfig(SC_HANDLE handle, SA_BYTE* buffer);
SA_DWORD _SC_CsmiGetControllerConfig(SC_HANDLE handle, SA_BYTE* buffer);

// One SCSI command: 0; the I/O control's error; or 1 when the driver's return code is not 0. A
// failed command leaves the data and sense buffers as they were, except for the SCSI status.
SA_DWORD _SC_CsmiSspPassThrough(SC_HANDLE handle, SA_BYTE phy, const SA_BYTE address[8],
                                SA_DWORD direction, const SA_BYTE* command, SA_BYTE commandLength,
                                void* data, SA_DWORD dataLength, SA_BYTE* sense, SA_DWORD senseSize,
                                SA_DWORD* senseLength, SA_BYTE* scsiStatus);

// One SMP frame: 0 or the I/O control's error.
SA_DWORD _SC_CsmiSmpPassThrough(SC_HANDLE handle, SA_BYTE phy, SA_BYTE port,
                                const SA_BYTE sasAddress[8], SA_BYTE* frameType, SA_BYTE* function,
                                SA_BYTE byte2, SA_BYTE byte3, const void* requestData,
                                SA_DWORD requestLength, SA_BYTE* functionResult, SA_BYTE* byte3Out,
                                void* response, SA_DWORD responseSize);

// Code 37 (flag non-zero) or 38 with an 8-byte value.
SA_DWORD _SC_CsmiSetValue(SC_HANDLE handle, const SA_BYTE value[8], SA_DWORD flag);

// The SAS device walk behind one adapter descriptor; appends one descriptor per device found.
void _SC_GetCsmiDeviceDescriptors(const DeviceDescriptor* adapter, DescriptorList* list);
