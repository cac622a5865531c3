// The editable encryption configuration and the encryption steps of the commit.
#include "storc_config_encryption.h"

#include "storc_cda_main.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_logicaldrive.h"
#include "sysc_debug.h"

#include <algorithm>
#include <cstring>

namespace {

void WipeBytes(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile SA_BYTE*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

std::size_t TextLength(const char* text, std::size_t size) {
    std::size_t length = 0;
    while (text != nullptr && length < size && text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

bool _SA_SendEncryptionCommand(PCDA cda, SA_DWORD subcommand, SA_BYTE* payload, SA_DWORD length) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const bool sent =
        _SA_BMICWrite(cda->controller_descriptor, 0x1E, subcommand, 0, payload, length);
    WipeBytes(payload, length);
    return sent;
}

bool _SA_ClearEncryptionConfiguration(PCDA cda, const char* masterKey, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[88] = {};
    payload[0] = 1;
    std::memcpy(payload + 4, masterKey != nullptr ? masterKey : "",
                std::min<std::size_t>(TextLength(masterKey, size), 64));
    if (!_SA_SendEncryptionCommand(cda, 18, payload, sizeof(payload))) {
        return false;
    }
    SA_ReinitializeCDA(cda);
    return true;
}

SA_BYTE _SA_CheckMasterKeyRules(SA_BYTE mode, const char* key, std::size_t size) {
    if (key == nullptr) {
        return 8;
    }
    const std::size_t length = TextLength(key, size);
    SA_BYTE bits = 0;
    if (mode == 1 || mode == 2) {
        bits |= length < 10 ? 1 : 0;
        bits |= length > 32 ? 2 : 0;
    } else if (mode == 3) {
        bits |= length == 0 ? 1 : 0;
        bits |= length > 64 ? 2 : 0;
    } else {
        bits |= 16;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<signed char>(key[i]);
        if (c < 32 || c > 126) {
            bits |= 4;
            break;
        }
    }
    return bits;
}

SA_BYTE SA_CanClearControllerEncryptionSafe(PCDA cda, const char* masterKey, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (!SA_ControllerSupportsEncryption(cda)) {
        return 2;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 7;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 3;
    }
    const SA_BYTE mode = SA_GetControllerEncryptionMode(cda);
    bool encrypted = false;
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
        if ((info & 0x3C) != 0) {
            return 5;
        }
        encrypted = encrypted || (info & 0x1) != 0;
    }
    if (!encrypted) {
        return masterKey != nullptr ? 6 : 1;
    }
    if (masterKey == nullptr) {
        return 4;
    }
    if (size == 0) {
        return 8;
    }
    if (mode == 1 || _SA_CheckMasterKeyRules(mode, masterKey, size) != 0) {
        return 6;
    }
    return 1;
}

bool SA_ClearControllerEncryptionSafe(PCDA cda, const char* masterKey, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_CanClearControllerEncryptionSafe(cda, masterKey, size) == 1 &&
           _SA_ClearEncryptionConfiguration(cda, masterKey, size);
}

SA_QWORD _SA_GetControllerEncryptionKeyCacheSettings(PCDA /*cda*/) {
    return 0;
}

SA_BYTE SA_VerifyEncryptionPasswordSafe(PCDA /*cda*/, SA_BYTE /*kind*/, const char* /*password*/,
                                        std::size_t /*size*/) {
    return 0;
}

namespace {

// Whether some editable logical drive has any of the bits.
bool AnyLogicalDrive(PCDA cda, SA_QWORD bits) {
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & bits) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

SA_QWORD __SA_CommitEditableEncryptionConfiguration(PCDA cda) {
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if ((config->flags & kEditEncryptionBits) == 0) {
        return 0;
    }
    _SC_DebugPrint(1, 0, "Encryption configuration changes are not available\n");
    return config->encryption == 0 ? 0x10 : 0x20;
}

SA_QWORD _SA_CommitRekeyNewLogicalDrivesAsPlaintext(PCDA cda) {
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr &&
            (ld->flags & (kEditableLDEncrypt | kEditableLDNewDrive)) == kEditableLDNewDrive) {
            return 0x80;
        }
    }
    return 0;
}

SA_QWORD _SA_CommitEncodeDiscardingData(PCDA cda) {
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & kEditableLDNewDrive) == 0 &&
            (ld->flags & (kEditableLDEncrypt | kEditableLDEncryptKeepData)) == kEditableLDEncrypt &&
            (SA_GetLogicalDriveEncryptionInfo(cda, ld->ld_number) & 0x1) == 0) {
            return 0x200;
        }
    }
    return 0;
}

SA_QWORD _SA_CommitVolatileKeysAndDisable(PCDA cda) {
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_QWORD status = AnyLogicalDrive(cda, kEditableLDVolatileKeysChanged) ? 0x400 : 0;
    if ((config->flags & 0x800) != 0 && (config->flags & kEditEncryptionEnabled) == 0) {
        status |= 0x800;
    }
    return status;
}

SA_QWORD _SA_CommitEncodeAndRekey(PCDA cda) {
    SA_QWORD status = 0;
    if (AnyLogicalDrive(cda, kEditableLDEncode)) {
        status |= 0x40000;
    }
    if (AnyLogicalDrive(cda, kEditableLDRekey)) {
        status |= 0x80000;
    }
    return status;
}
