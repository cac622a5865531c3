// The editable encryption configuration and the encryption steps of the commit.
#include "storc_config_encryption.h"

#include "storc_encryption.h"
#include "sysc_debug.h"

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
