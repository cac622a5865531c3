// Buffers for update, their writes, and the clear of the controller's configuration.
#include "storc_config_controller.h"

#include "storc_cda_main.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <cstring>

SA_BYTE* SA_RequestI2ConfigurationForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(4));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3128, "i2c_info != ((void *)0)",
                               "Failed to allocate PBSI_CONFIGURATION buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, 4);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x80, 0x10000, 0, buffer, 4)) {
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetCacheConfigStatusBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(kCacheConfigStatusLength));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(2784, "return_buffer != NULL",
                               "Failed to allocate CACHE_CONFIG_STATUS buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, kCacheConfigStatusLength);
    if (!_SA_BMICRead(cda->controller_descriptor, 0xC1, 0, 0, buffer, kCacheConfigStatusLength)) {
        _SC_DebugPrint(1, 0, "Sense cache config status failed\n");
        SC_FREE(buffer);
        return nullptr;
    }
    if (SA_Read32(buffer, 16) > kCacheConfigStatusLength) {
        _SC_DebugPrint(2, 0, "Sense cache config status overflow\n");
    }
    return buffer;
}

bool SA_SetCacheConfigStatusBuffer(PCDA cda, SA_BYTE* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    // The controller names the length of what it takes; never more than the buffer holds.
    SA_DWORD length = SA_Read32(buffer, 16);
    if (length > kCacheConfigStatusLength) {
        length = kCacheConfigStatusLength;
    }
    const bool written = _SA_BMICWrite(cda->controller_descriptor, 0xC0, 0, 0, buffer, length);
    SC_FREE(buffer);
    if (written) {
        cda->buffer_valid &=
            ~(kValidIdentifyController | kValidControllerParameters | kValidCacheConfigStatus);
        cda->second_valid &= ~kValidReadCachePercent;
    }
    return written;
}

SA_BYTE SA_ClearConfiguration(PCDA cda, SA_DWORD type, SA_DWORD value, SA_BYTE notify) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE request[512] = {};
    std::memcpy(request, &type, 4);
    std::memcpy(request + 4, &value, 4);
    if (!_SA_BMICWrite(cda->controller_descriptor, 0x6E, 0, 0, request, sizeof(request))) {
        return 0;
    }
    SA_BYTE* update = SA_GetCacheConfigStatusBufferForUpdate(cda);
    if (notify != 0) {
        _SC_RescanBus(cda->controller_descriptor);
    }
    if (update == nullptr) {
        SC_REPORT_ASSERTION_AT(2969, "update_buffer != ((void *)0)",
                               "Failed to get cache config status buffer\n");
        return 1;
    }
    const SA_BYTE maximum = SA_GetControllerMaxWriteCachePercent(cda, 0);
    const SA_WORD write = SA_Read16(update, 6);
    const SA_WORD total = SA_Read16(update, 38);
    if (maximum != 255 && write != 0 && total != 0) {
        const unsigned shift = update[217] & 0x1F;
        const SA_QWORD shiftedTotal = static_cast<SA_QWORD>(total) << shift;
        const SA_QWORD percent = (static_cast<SA_QWORD>(write) << shift) * 100 / shiftedTotal;
        SA_DWORD readShare = maximum >= 100 ? 0 : 100u - maximum;
        readShare = (readShare + 4) / 5 * 5;
        if (maximum < percent) {
            const auto read = static_cast<SA_WORD>((shiftedTotal * readShare / 100) >> shift);
            const auto remaining = static_cast<SA_WORD>(total - read);
            std::memcpy(update + 4, &read, 2);
            std::memcpy(update + 6, &remaining, 2);
        }
    }
    update[15] = static_cast<SA_BYTE>(update[15] & ~0x06);
    if (!SA_SetCacheConfigStatusBuffer(cda, update)) {
        _SC_DebugPrint(1, 0, "Set cache config failed\n");
    }
    return 1;
}
