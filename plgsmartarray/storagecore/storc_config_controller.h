// Buffers read for update from the controller and the writes that take them back: a fresh copy
// of the reply that holds a setting, owned by the caller (freed with _SC_Free) until a write call
// takes it; a write call always frees the buffer it is given and, on success, clears the valid
// bits of the cached copies it changed so that the next getter reads the new state.
#pragma once

#include "storc_cda.h"

// The I2C configuration (BMIC 0x80, parameter 0x10000, 4 bytes); none when it cannot be read.
SA_BYTE* SA_RequestI2ConfigurationForUpdate(PCDA cda);
// The cache configuration status (BMIC 0xC1, 512 bytes); none when it cannot be read.
SA_BYTE* SA_GetCacheConfigStatusBufferForUpdate(PCDA cda);
// BMIC 0xC0 with the length the buffer names at 16; clears the cached identify, controller
// parameters, cache configuration status and read cache percent on success.
bool SA_SetCacheConfigStatusBuffer(PCDA cda, SA_BYTE* buffer);
// Clears the configuration (BMIC 0x6E: type, value) and puts the cache split back within the
// controller's limits; 0 when the clear command fails, else 1. The caller reinitialises the
// area afterwards.
SA_BYTE SA_ClearConfiguration(PCDA cda, SA_DWORD type, SA_DWORD value, SA_BYTE notify);
