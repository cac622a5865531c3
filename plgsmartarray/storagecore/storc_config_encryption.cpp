// The editable encryption configuration, the encryption commands, and the encryption steps of the
// commit. Credentials travel only in the command payloads, which are wiped after each command,
// and in the editable record, which is wiped when it goes; no message ever carries one.
#include "storc_config_encryption.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_logicaldrive.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "sysc_debug.h"
#include "sysc_threads.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

// Copies a text into a payload field without its terminating zero, truncated to the field.
void PutText(SA_BYTE* payload, std::size_t at, std::size_t field, const char* text,
             std::size_t size = 0xFFFF) {
    std::memcpy(payload + at, text != nullptr ? text : "", std::min(TextLength(text, size), field));
}

void Put32(SA_BYTE* payload, std::size_t at, SA_DWORD value) {
    std::memcpy(payload + at, &value, 4);
}

void Put16(SA_BYTE* payload, std::size_t at, SA_WORD value) {
    std::memcpy(payload + at, &value, 2);
}

// The encryption sub-commands of BMIC 0x1E and the length of each payload: the one place these
// numbers live.
enum class EncryptionCommand : SA_BYTE {
    SetRemoteMasterKey,
    SetPassword,
    SetKeyManagementMode,
    SetKeyCache,
    RekeyDevice,
    SetFirmwareLock,
    ClearConfiguration,
    SetLocalMasterKey,
    VerifyPassword,
    SetRecoveryParameters,
    RecoverPassword,
    ImportMasterKey,
    RefreshRemoteMasterKey,
    SetBootPassword,
    UnlockController,
    SetBootPasswordState0,
    SetBootPasswordState1,
    SetBootPasswordState2,
    VolatileKeyAction,
};

struct EncryptionCommandRow {
    EncryptionCommand command;
    SA_DWORD subcommand;
    SA_DWORD length;
};

constexpr EncryptionCommandRow kEncryptionCommands[] = {
    {EncryptionCommand::SetRemoteMasterKey, 10, 84},
    {EncryptionCommand::SetPassword, 12, 40},
    {EncryptionCommand::SetKeyManagementMode, 13, 24},
    {EncryptionCommand::SetKeyCache, 14, 28},
    {EncryptionCommand::RekeyDevice, 16, 32},
    {EncryptionCommand::SetFirmwareLock, 17, 24},
    {EncryptionCommand::ClearConfiguration, 18, 88},
    {EncryptionCommand::SetLocalMasterKey, 19, 52},
    {EncryptionCommand::VerifyPassword, 20, 20},
    {EncryptionCommand::SetRecoveryParameters, 21, 340},
    {EncryptionCommand::RecoverPassword, 22, 80},
    {EncryptionCommand::ImportMasterKey, 23, 52},
    {EncryptionCommand::RefreshRemoteMasterKey, 24, 512},
    {EncryptionCommand::SetBootPassword, 25, 148},
    {EncryptionCommand::UnlockController, 26, 3969},
    {EncryptionCommand::SetBootPasswordState0, 27, 148},
    {EncryptionCommand::SetBootPasswordState1, 28, 148},
    {EncryptionCommand::SetBootPasswordState2, 29, 148},
    {EncryptionCommand::VolatileKeyAction, 34, 32},
};

constexpr const EncryptionCommandRow& Row(EncryptionCommand command) {
    return kEncryptionCommands[static_cast<SA_BYTE>(command)];
}

constexpr SA_DWORD Sub(EncryptionCommand command) {
    return Row(command).subcommand;
}

constexpr SA_DWORD Length(EncryptionCommand command) {
    return Row(command).length;
}

constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < sizeof(kEncryptionCommands) / sizeof(kEncryptionCommands[0]); ++i) {
        if (static_cast<std::size_t>(kEncryptionCommands[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "each command's row stands at its own index");

// The authorisation every command carries: the password at 0-15 and the account at 16.
void PutAuthorisation(SA_BYTE* payload, SA_BYTE account, const char* password) {
    PutText(payload, 0, 16, password);
    Put32(payload, 16, account == 1 ? 1 : 0);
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
    SA_BYTE payload[Length(EncryptionCommand::ClearConfiguration)] = {};
    payload[0] = 1;
    std::memcpy(payload + 4, masterKey != nullptr ? masterKey : "",
                std::min<std::size_t>(TextLength(masterKey, size), 64));
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::ClearConfiguration), payload,
                                   sizeof(payload))) {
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

// ---------------------------------------------------------------------------------------------
// Credential rules and random credentials.

SA_BYTE _SA_CheckPasswordRules(const char* password, std::size_t size) {
    if (password == nullptr) {
        return 128;
    }
    const std::size_t length = TextLength(password, size);
    SA_BYTE bits = 0;
    bits |= length < 8 ? 16 : 0;
    bits |= length > 16 ? 32 : 0;
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<signed char>(password[i]);
        if (c < 33 || c > 126) {
            bits |= 64;
            continue;
        }
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
        other =
            other || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    bits |= lower ? 0 : 1;
    bits |= upper ? 0 : 2;
    bits |= digit ? 0 : 4;
    bits |= other ? 0 : 8;
    return bits;
}

namespace {

SA_BYTE CheckText(const char* text, std::size_t size, std::size_t shortest, std::size_t longest) {
    if (text == nullptr) {
        return 8;
    }
    const std::size_t length = TextLength(text, size);
    SA_BYTE bits = 0;
    bits |= length < shortest ? 1 : 0;
    bits |= length > longest ? 2 : 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<signed char>(text[i]);
        if (c < 32 || c > 126) {
            bits |= 4;
            break;
        }
    }
    return bits;
}

// A random value from the system's secure source; none (false) when it cannot be had.
bool RandomBytes(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

SA_BYTE _SA_CheckRecoveryAnswerRules(const char* answer, std::size_t size) {
    return CheckText(answer, size, 16, 64);
}

SA_BYTE _SA_CheckRecoveryQuestionRules(const char* question, std::size_t size) {
    return CheckText(question, size, 16, 256);
}

SA_BYTE _SA_CheckBootPasswordRules(PCDA cda, const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if (password == nullptr) {
        return 4;
    }
    const std::size_t length = TextLength(password, size);
    if (length < 8) {
        return 1;
    }
    if (length >= 33) {
        return 2;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<signed char>(password[i]);
        if (c < 32 || c > 126) {
            return 3;
        }
    }
    return 0;
}

void __SA_GenerateRandomPassword(char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("password_buffer", "Invalid NULL buffer for password.\n");
        return;
    }
    if (size < 12) {
        SC_REPORT_ASSERTION("buffer_size >= kEncryptionRandomPasswordLength",
                            "The buffer size for random password must be at least %u.\n", 12u);
        return;
    }
    do {
        std::memset(buffer, 0, size);
        SA_BYTE random[12];
        if (!RandomBytes(random, sizeof(random))) {
            std::memset(buffer, 0, size);
            return;
        }
        for (std::size_t i = 0; i < 12; ++i) {
            buffer[i] = static_cast<char>(33 + random[i] % 94);
        }
        WipeBytes(random, sizeof(random));
    } while (_SA_CheckPasswordRules(buffer, size) != 0);
}

namespace {

void RandomPrintable(char* buffer, std::size_t size, std::size_t length) {
    std::memset(buffer, 0, size);
    for (std::size_t i = 0; i < length;) {
        SA_BYTE value = 0;
        if (!RandomBytes(&value, 1)) {
            std::memset(buffer, 0, size);
            return;
        }
        if (value >= 32 && value <= 126) {
            buffer[i++] = static_cast<char>(value);
        }
    }
}

} // namespace

void __SA_GenerateRandomAnswer(char* buffer, std::size_t size) {
    if (buffer == nullptr || size < 32) {
        SC_REPORT_ASSERTION("buffer_size >= kEncryptionRandomAnswerLength",
                            "The buffer size for random answer must be at least %u.\n", 32u);
        return;
    }
    RandomPrintable(buffer, size, 32);
}

void __SA_GenerateRandomKeyname(char* buffer, std::size_t size) {
    if (buffer == nullptr || size < 14) {
        SC_REPORT_ASSERTION("buffer_size >= kEncryptionRandomKeyLength",
                            "The buffer size for master key must be at least %u.\n", 14u);
        return;
    }
    RandomPrintable(buffer, size, 14);
}

// ---------------------------------------------------------------------------------------------
// Commands.

namespace {

// A command answered with a status byte: true when sent and the status is not `failure`.
bool SendWithStatus(PCDA cda, SA_DWORD subcommand, SA_BYTE* payload, SA_DWORD length,
                    SA_BYTE failure) {
    SA_DECODED_SENSE sense{};
    const bool sent = _SA_BMICWriteWithSense(cda->controller_descriptor, 0x1E, subcommand, 0,
                                             payload, length, &sense);
    WipeBytes(payload, length);
    return sent && sense.scsi_status != failure;
}

} // namespace

bool _SA_SetEncryptionPassword(PCDA cda, SA_BYTE target, const char* newPassword, SA_BYTE account,
                               const char* password) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (newPassword == nullptr) {
        _SC_DebugPrint(1, 0, "Missing password");
        return false;
    }
    SA_BYTE payload[Length(EncryptionCommand::SetPassword)] = {};
    Put32(payload, 0, password != nullptr ? (account == 1 ? 1 : 0) : (target == 1 ? 1 : 0));
    PutText(payload, 4, 16, password);
    Put32(payload, 20, target == 1 ? 1 : 0);
    PutText(payload, 24, 16, newPassword);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetPassword), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set random password failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetEncryptionKeyManagementMode(PCDA cda, SA_BYTE account, const char* password,
                                        SA_DWORD settings) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::SetKeyManagementMode)] = {};
    PutAuthorisation(payload, account, password);
    Put32(payload, 20, settings);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetKeyManagementMode), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set key mgmt mode failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetLocalMasterKey(PCDA cda, SA_BYTE account, const char* password, const char* key) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::SetLocalMasterKey)] = {};
    PutAuthorisation(payload, account, password);
    PutText(payload, 20, 32, key);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetLocalMasterKey), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set local master key failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetRemoteMasterKey(PCDA cda, SA_BYTE account, const char* password, const char* key) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const bool kekSet = (SA_GetControllerEncryptionStatus(cda) & (1ull << 14)) != 0;
    SA_BYTE payload[Length(EncryptionCommand::SetRemoteMasterKey)] = {};
    PutAuthorisation(payload, account, password);
    PutText(payload, 20, 64, key);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetRemoteMasterKey), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set remote master key failed.\n");
        return false;
    }
    SA_BYTE status[4] = {};
    for (int attempt = 0; attempt < 480; ++attempt) {
        std::memset(status, 0, sizeof(status));
        if (_SA_BMICRead(cda->controller_descriptor, 0x1E, 7, 0, status, sizeof(status))) {
            if (kekSet) {
                if (status[1] == 3 || (status[1] == 0 && status[0] == 3)) {
                    return true;
                }
                if (status[1] == 4) {
                    break;
                }
            } else {
                if (status[2] == 3 && status[0] == 3) {
                    return true;
                }
                if (status[0] == 4) {
                    break;
                }
            }
        }
        _SC_Sleep(250);
    }
    _SC_DebugPrint(
        1, 0,
        "  Set remote encryption key failed; ikek_status.bIkek:%u, is_remote_kek_set:%d, "
        "ikek_status.bIkekReset:%u\n",
        status[0], kekSet ? 1 : 0, status[1]);
    return false;
}

bool _SA_SetEncryptionRecoveryParameters(PCDA cda, SA_DWORD accountWord, const char* password,
                                         const char* question, const char* answer) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::SetRecoveryParameters)] = {};
    PutText(payload, 0, 16, password);
    Put32(payload, 16, accountWord);
    PutText(payload, 20, 256, question);
    PutText(payload, 276, 64, answer);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetRecoveryParameters), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set recovery params failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetEncryptionFirmwareLock(PCDA cda, SA_BYTE account, const char* password,
                                   SA_DWORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::SetFirmwareLock)] = {};
    PutAuthorisation(payload, account, password);
    Put32(payload, 20, value);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetFirmwareLock), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Unlock fw failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetEncryptionBootPassword(PCDA cda, SA_BYTE account, const char* password,
                                   const char* bootPassword) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::SetBootPassword)] = {};
    PutAuthorisation(payload, account, password);
    PutText(payload, 20, 128, bootPassword);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetBootPassword), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set boot password failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetEncryptionBootPasswordState(PCDA cda, SA_BYTE account, const char* password,
                                        SA_BYTE state) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (state > 2) {
        return false;
    }
    SA_BYTE payload[Length(EncryptionCommand::SetBootPasswordState0)] = {};
    PutAuthorisation(payload, account, password);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetBootPasswordState0) + state,
                                   payload, sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set boot password state failed.\n");
        return false;
    }
    return true;
}

bool _SA_SetEncryptionKeyCache(PCDA cda, SA_BYTE account, const char* password, bool enable,
                               bool second, SA_WORD first, SA_WORD secondValue) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE page[20] = {};
    SA_DECODED_SENSE sense{};
    if (!_SA_BMICReadWithSense(cda->controller_descriptor, 0x1E, 1, 0, page, sizeof(page),
                               &sense) ||
        sense.scsi_status == 2) {
        _SC_DebugPrint(1, 0, "  Set key cache failed on sense.\n");
        return false;
    }
    SA_DWORD flags = enable ? (SA_Read32(page, 16) | 0x1) : 0;
    flags = second ? (flags | 0x2) : (flags & ~0x2u);
    SA_BYTE payload[Length(EncryptionCommand::SetKeyCache)] = {};
    PutText(payload, 0, 15, password);
    Put32(payload, 16, account == 1 ? 1 : 0);
    Put32(payload, 20, flags);
    Put16(payload, 24, first);
    Put16(payload, 26, secondValue);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::SetKeyCache), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Set key cache failed on set.\n");
        return false;
    }
    return true;
}

bool _SA_RekeyDevice(PCDA cda, SA_BYTE account, const char* password, SA_DWORD operation,
                     SA_WORD ld) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE payload[Length(EncryptionCommand::RekeyDevice)] = {};
    PutAuthorisation(payload, account, password);
    Put32(payload, 20, operation);
    Put32(payload, 24, ld);
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::RekeyDevice), payload,
                                   sizeof(payload))) {
        _SC_DebugPrint(1, 0, "  Rekey device failed.\n");
        return false;
    }
    return true;
}

namespace {

bool VolatileKeyAction(PCDA cda, SA_BYTE account, const char* password, SA_WORD action,
                       SA_WORD value, SA_WORD ld) {
    SA_BYTE payload[Length(EncryptionCommand::VolatileKeyAction)] = {};
    PutAuthorisation(payload, account, password);
    Put16(payload, 20, action);
    Put16(payload, 22, value);
    Put32(payload, 24, ld);
    // The action succeeds only when the controller answers with status 0.
    SA_DECODED_SENSE sense{};
    const bool sent = _SA_BMICWriteWithSense(cda->controller_descriptor, 0x1E,
                                             Sub(EncryptionCommand::VolatileKeyAction), 0, payload,
                                             sizeof(payload), &sense);
    WipeBytes(payload, sizeof(payload));
    return sent && sense.scsi_status == 0;
}

} // namespace

bool _SA_SetLogicalDriveVolatileKeys(PCDA cda, SA_BYTE account, SA_WORD ld, const char* password,
                                     bool enable, bool backup) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    std::vector<SA_BYTE> status(kLogicalDriveStatusLength, 0);
    SA_DECODED_SENSE sense{};
    if (!_SA_BMICReadWithSense(cda->controller_descriptor, 0x12, 0, ld, status.data(),
                               kLogicalDriveStatusLength, &sense) ||
        sense.scsi_status != 0) {
        SC_REPORT_ASSERTION("success", "Failed to get current volatile key settings for ld %u\n",
                            ld);
        return false;
    }
    const bool on = (status[1051] & 0x1) != 0;
    const bool backedUp = (status[1051] & 0x2) != 0;
    if (enable && backup && !on) {
        const bool done = VolatileKeyAction(cda, account, password, 1, 3, ld);
        if (!done) {
            SC_REPORT_ASSERTION("success", "Failed to set & backup volatile keys for ld %u\n", ld);
        }
        return done;
    }
    if (enable != on && !VolatileKeyAction(cda, account, password, 0, enable ? 1 : 0, ld)) {
        SC_REPORT_ASSERTION("success", "Failed to %s volatile keys for ld %u\n",
                            enable ? "enable" : "disable", ld);
        return false;
    }
    if (enable && backup != backedUp &&
        !VolatileKeyAction(cda, account, password, 1, backup ? 0 : 2, ld)) {
        SC_REPORT_ASSERTION("success", "Failed to %s volatile key backup for ld %u\n",
                            backup ? "enable" : "disable", ld);
        return false;
    }
    return true;
}

SA_BYTE SA_VerifyEncryptionPasswordSafe(PCDA cda, SA_BYTE kind, const char* password,
                                        std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const bool account =
        kind == 0 || (kind == 1 && (SA_GetControllerEncryptionFeatureMask(cda) & 0x4) != 0);
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if (!account || password == nullptr || size == 0 || TextLength(password, size) > 16 ||
        (status & 0x8) == 0 || (status & 0x10) != 0) {
        return 0;
    }
    SA_BYTE payload[Length(EncryptionCommand::VerifyPassword)] = {};
    PutText(payload, 0, 16, password, size);
    Put32(payload, 16, kind);
    return SendWithStatus(cda, Sub(EncryptionCommand::VerifyPassword), payload, sizeof(payload), 2)
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------------------------
// The editable encryption settings.

namespace {

SA_QWORD FeatureMask(PCDA cda) {
    return SA_GetControllerEncryptionFeatureMask(cda);
}

void CopyField(char* field, std::size_t fieldSize, const char* text, std::size_t size) {
    WipeBytes(field, fieldSize);
    std::memcpy(field, text, std::min(TextLength(text, size), fieldSize - 1));
}

SA_BYTE CurrentBootPasswordState(SA_QWORD status) {
    if ((status & 0x3000) == 0x3000) {
        return 1;
    }
    return (status & 0x1000) != 0 ? 2 : 0;
}

// Logs a setter with its check; never a credential.
void LogSetter(const char* name, PCDA cda, SA_BYTE check) {
    _SC_DebugPrint(3, 0, "%s(%p):%u\n", name, static_cast<void*>(cda), check);
}

} // namespace

void _SA_UpdateEditableEncryptionChanges(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    const SA_BYTE current = SA_GetControllerEncryptionMode(cda);
    const SA_DWORD permissions = SA_GetEncryptionAccountPermissions(cda, 1);
    SA_DWORD& flags = config->flags;
    const bool enabled = (flags & kEditEncryptionEnabled) != 0;
    flags &= ~(kEditCryptoOfficerLogin | 0x20u | 0x800u);
    if (config->encryption != current) {
        flags |= 0x20;
    }
    if (config->encryption != 0 &&
        (((status & 0x1) != 0) != enabled || (current == 0 && (flags & 0x20) != 0 && !enabled))) {
        flags |= 0x800;
    }
    if ((flags & 0x820) != 0 && current != 1 && config->encryption != 1 && current != 0 &&
        config->encryption != 0 && (permissions & 0x10) == 0) {
        flags |= kEditCryptoOfficerLogin;
    }
    flags &= ~0x200u;
    if (((flags & kEditPlaintextAllowed) != 0) != ((status & 0x800) != 0)) {
        flags |= 0x200;
        if ((permissions & 0x10) == 0) {
            flags |= kEditCryptoOfficerLogin;
        }
    }
    flags &= ~(0x10000u | 0x400u);
    for (EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr) {
            continue;
        }
        const bool isNew = (ld->flags & kEditableLDNewDrive) != 0;
        const SA_DWORD info = isNew ? 0 : SA_GetLogicalDriveEncryptionInfo(cda, ld->ld_number);
        const bool encrypt = (ld->flags & kEditableLDEncrypt) != 0;
        if ((isNew && !encrypt) || (!isNew && encrypt != ((info & 0x1) != 0))) {
            flags |= 0x400;
        }
        ld->flags &= ~kEditableLDVolatileKeysChanged;
        const bool volatileOn = ((info >> 8) & 0x3) == 1;
        const bool backupOn = ((info >> 10) & 0x3) == 1;
        if ((isNew && (ld->flags & kEditableLDVolatileKeys) != 0) ||
            (!isNew && (((ld->flags & kEditableLDVolatileKeys) != 0) != volatileOn ||
                        ((ld->flags & kEditableLDVolatileKeysBackup) != 0) != backupOn))) {
            ld->flags |= kEditableLDVolatileKeysChanged;
            flags |= 0x10000;
        }
    }
    if (((flags & 0x400) != 0 && (permissions & 0x40) == 0) ||
        ((flags & 0x10000) != 0 && (permissions & 0x800000) == 0)) {
        flags |= kEditCryptoOfficerLogin;
    }
    flags &= ~0x1000u;
    if (((flags & kEditFirmwareLock) != 0) != ((status & 0x100) != 0)) {
        flags |= 0x1000;
        if ((permissions & 0x80) == 0) {
            flags |= kEditCryptoOfficerLogin;
        }
    }
    flags &= ~0x8000u;
    const SA_BYTE bootState = CurrentBootPasswordState(status);
    if (bootState != config->encryption_boot_password_state) {
        flags |= 0x8000;
        if ((permissions & 0x2000) == 0) {
            flags |= kEditCryptoOfficerLogin;
        }
    }
    if (bootState == 0 && config->encryption_boot_password_state == 0) {
        flags &= ~0x4000u;
    }
    if (config->key_cache_settings != SA_GetControllerEncryptionKeyCacheSetting(cda)) {
        flags |= 0x20000;
        if ((permissions & 0x20) == 0) {
            flags |= kEditCryptoOfficerLogin;
        }
    }
    if (((flags & 0x40) != 0 && (permissions & 0x80000) == 0) ||
        ((flags & 0x80) != 0 && (permissions & 0x100000) == 0) ||
        ((flags & 0x100) != 0 && (permissions & 0x2) == 0) ||
        ((flags & 0x4000) != 0 && (permissions & 0x2000) == 0)) {
        flags |= kEditCryptoOfficerLogin;
    }
}

SA_BYTE SA_CanChangeEditableControllerEncryption(PCDA cda, SA_BYTE m) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    const SA_BYTE b = SA_GetControllerEncryptionMode(cda);
    bool anyNew = false;
    bool anyEncrypt = false;
    bool busy = false;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr) {
            continue;
        }
        anyNew = anyNew || (ld->flags & kEditableLDNewDrive) != 0;
        anyEncrypt = anyEncrypt || (ld->flags & kEditableLDEncrypt) != 0;
        busy = busy || ((ld->flags & kEditableLDNewDrive) == 0 &&
                        (SA_GetLogicalDriveStatus(cda, ld->ld_number) & 0x14) != 0);
    }
    if (b != 0 && busy) {
        return 10;
    }
    const SA_QWORD c = FeatureMask(cda);
    const bool hbaConfigured = ((SA_GetControllerModeInfo(cda) >> 3) & 0x7) == 3;
    switch (m) {
    case 1:
        if (!SA_ControllerSupportsEncryption(cda)) {
            return 3;
        }
        if ((c & 0x100) == 0) {
            return 11;
        }
        if (hbaConfigured) {
            return 4;
        }
        if (config->encryption == 1) {
            return 7;
        }
        break;
    case 2:
    case 3:
        if (!SA_ControllerSupportsEncryption(cda)) {
            return 3;
        }
        if ((m == 2 && (c & 0x80) == 0) || (m == 3 && (c & 0x40) == 0)) {
            return 11;
        }
        if (hbaConfigured) {
            return 4;
        }
        if (m == config->encryption) {
            return 7;
        }
        if ((b == 2 || b == 3) && (c & 0x200000) == 0) {
            return 3;
        }
        break;
    case 0:
        if (config->encryption == 0) {
            return 7;
        }
        if ((c & 0x400000) == 0) {
            return 12;
        }
        break;
    default:
        return 8;
    }
    if (anyNew) {
        return 6;
    }
    if (anyEncrypt && (m == 0 || (m == 1 && b != 0) || (m >= 2 && b == 1))) {
        return 5;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerEncryption(PCDA cda, SA_BYTE m) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanChangeEditableControllerEncryption(cda, m);
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", __func__, static_cast<void*>(cda), m, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    const SA_BYTE b = SA_GetControllerEncryptionMode(cda);
    if (m == 1) {
        config->flags |= 0x582000;
        config->flags &= ~kEditFirmwareLock;
        config->key_cache_settings = 0;
    } else if (m == 2 || m == 3) {
        if (b != 2 && b != 3 && config->encryption != 2 && config->encryption != 3) {
            config->flags &= ~kEditHasCryptoOfficerPassword;
        }
        config->flags &= ~kEditHasMasterKey;
        config->key_cache_settings =
            m == 3 && b == 3 ? SA_GetControllerEncryptionKeyCacheSetting(cda) : 0;
        if ((config->flags & 0x800) == 0) {
            const bool on = b < 2 || (SA_GetControllerEncryptionStatus(cda) & 0x1) != 0;
            config->flags = on ? (config->flags | kEditEncryptionEnabled)
                               : (config->flags & ~kEditEncryptionEnabled);
        }
    } else {
        config->flags &= ~(0x980000u | kEditEncryptionEnabled);
        config->key_cache_settings = 0;
    }
    config->encryption = m;
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanToggleEditableControllerEncryption(PCDA cda, SA_INT32 on) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if ((on != 0) == ((config->flags & kEditEncryptionEnabled) != 0)) {
        return 5;
    }
    if (on == 0 && (FeatureMask(cda) & 0x10) == 0) {
        return 9;
    }
    if (config->encryption == 0 || config->encryption == 255) {
        return 3;
    }
    if (config->encryption == 1) {
        return 4;
    }
    if (_SA_AnyNewEditableLogicalDrive(cda) != 0) {
        return 7;
    }
    if (on == 0) {
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld == nullptr) {
                continue;
            }
            const SA_BYTE status =
                static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, ld->ld_number) & 0xFF);
            if (status == 22 || status == 23 || status == 25 || status == 26 ||
                (ld->flags & kEditableLDEncode) != 0) {
                return 6;
            }
            if ((ld->flags & kEditableLDEncrypt) != 0) {
                const bool working = (ld->flags & kEditableLDTransformation) != 0 || status == 5 ||
                                     status == 10 || status == 12 || status == 15 || status == 18 ||
                                     status == 19;
                return working ? 8 : 10;
            }
        }
    }
    return config->encryption_boot_password_state == 2 ? 11 : 1;
}

SA_BYTE SA_ToggleEditableControllerEncryption(PCDA cda, SA_INT32 on) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanToggleEditableControllerEncryption(cda, on);
    _SC_DebugPrint(3, 0, "%s(%p, %d):%u\n", __func__, static_cast<void*>(cda), on, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (on != 0) {
        config->flags |= kEditEncryptionEnabled;
        config->flags = (SA_GetControllerEncryptionStatus(cda) & 0x100) != 0
                            ? (config->flags | kEditFirmwareLock)
                            : (config->flags & ~kEditFirmwareLock);
    } else {
        config->flags &= ~(kEditEncryptionEnabled | kEditFirmwareLock);
    }
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableControllerEncryptionKeySafe(PCDA cda, const char* key, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (config->encryption == 0) {
        return 3;
    }
    if (config->encryption == 1) {
        return 4;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) != 0) {
        if ((config->flags & kEditHasMasterKey) != 0 && (FeatureMask(cda) & 0x2000) == 0) {
            return 7;
        }
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld != nullptr && (ld->flags & kEditableLDNewDrive) == 0 &&
                (SA_GetLogicalDriveStatus(cda, ld->ld_number) & 0xFF) == 20) {
                return 6;
            }
        }
    }
    if ((status & 0x10000) != 0) {
        return 8;
    }
    if (key == nullptr) {
        return 1;
    }
    if (size == 0) {
        return 9;
    }
    if (TextLength(key, size) != 0) {
        return _SA_CheckMasterKeyRules(config->encryption, key, size) != 0 ? 5 : 1;
    }
    return (status & 0x8) != 0 && (config->flags & 0x100) != 0 ? 1 : 5;
}

SA_BYTE SA_SetEditableControllerEncryptionKeySafe(PCDA cda, const char* key, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (key == nullptr || size == 0) {
        return 0;
    }
    const SA_BYTE check = SA_CanSetEditableControllerEncryptionKeySafe(cda, key, size);
    LogSetter(__func__, cda, check);
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    const bool empty = TextLength(key, size) == 0;
    if (check != 1 || (!empty && _SA_CheckMasterKeyRules(config->encryption, key, size) != 0)) {
        return 0;
    }
    if (!empty) {
        CopyField(config->master_key, sizeof(config->master_key), key, size);
        config->flags |= 0x100 | kEditHasMasterKey;
    } else {
        WipeBytes(config->master_key, sizeof(config->master_key));
        config->flags &= ~0x100u;
    }
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableControllerEncryptionPasswordSafe(PCDA cda, SA_BYTE account,
                                                          const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (config->encryption == 0) {
        return 3;
    }
    if (config->encryption == 1) {
        return 4;
    }
    if (account > 1) {
        return 6;
    }
    if (account == 1 && (FeatureMask(cda) & 0x4) == 0) {
        return 7;
    }
    if (password == nullptr) {
        return 1;
    }
    if (size == 0) {
        return 8;
    }
    if (TextLength(password, size) != 0) {
        return _SA_CheckPasswordRules(password, size) != 0 ? 5 : 1;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    const bool keep = account == 0 ? (status & 0x8) != 0 && (config->flags & 0x40) != 0
                                   : (status & 0x80) != 0 && (config->flags & 0x80) != 0;
    return keep ? 1 : 5;
}

SA_BYTE SA_SetEditableControllerEncryptionPasswordSafe(PCDA cda, SA_BYTE account,
                                                       const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check =
        SA_CanSetEditableControllerEncryptionPasswordSafe(cda, account, password, size);
    LogSetter(__func__, cda, check);
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (check != 1 || password == nullptr) {
        return 0;
    }
    const bool empty = TextLength(password, size) == 0;
    if (!empty && _SA_CheckPasswordRules(password, size) != 0) {
        return 0;
    }
    char* field = account == 1 ? config->user_password : config->crypto_officer_password;
    const SA_DWORD bit = account == 1 ? 0x80 : 0x40;
    if (!empty) {
        CopyField(field, 17, password, size);
        config->flags |= bit;
        if (account == 0) {
            config->flags |= kEditHasCryptoOfficerPassword | kEditCryptoOfficerLogin;
        }
    } else {
        WipeBytes(field, 17);
        config->flags &= ~bit;
    }
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableEncryptionQuestionAndAnswerSafe(PCDA cda, const char* question,
                                                         std::size_t questionSize,
                                                         const char* answer,
                                                         std::size_t answerSize) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (config->encryption == 0) {
        return 3;
    }
    if (config->encryption == 1) {
        return 4;
    }
    if (question != nullptr && questionSize == 0) {
        return 8;
    }
    if (answer != nullptr && answerSize == 0) {
        return 9;
    }
    const bool questionEmpty = TextLength(question, questionSize) == 0;
    const bool answerEmpty = TextLength(answer, answerSize) == 0;
    if (question != nullptr && answer != nullptr && questionEmpty && answerEmpty) {
        return (config->flags & 0x2000) != 0 ? 1 : 7;
    }
    if (question != nullptr && _SA_CheckRecoveryQuestionRules(question, questionSize) != 0) {
        return 5;
    }
    if (answer != nullptr && _SA_CheckRecoveryAnswerRules(answer, answerSize) != 0) {
        return 6;
    }
    return 1;
}

SA_BYTE SA_SetEditableEncryptionQuestionAndAnswerSafe(PCDA cda, const char* question,
                                                      std::size_t questionSize, const char* answer,
                                                      std::size_t answerSize) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (question == nullptr || answer == nullptr) {
        return 0;
    }
    const SA_BYTE check = SA_CanSetEditableEncryptionQuestionAndAnswerSafe(
        cda, question, questionSize, answer, answerSize);
    LogSetter(__func__, cda, check);
    const bool questionEmpty = TextLength(question, questionSize) == 0;
    const bool answerEmpty = TextLength(answer, answerSize) == 0;
    if (check != 1 ||
        (!questionEmpty && _SA_CheckRecoveryQuestionRules(question, questionSize) != 0) ||
        (!answerEmpty && _SA_CheckRecoveryAnswerRules(answer, answerSize) != 0)) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (!questionEmpty || !answerEmpty) {
        CopyField(config->recovery_question, sizeof(config->recovery_question), question,
                  questionSize);
        CopyField(config->recovery_answer, sizeof(config->recovery_answer), answer, answerSize);
        config->flags |= 0x2000;
    } else {
        config->flags &= ~0x2000u;
    }
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableControllerFirmwareLock(PCDA cda, SA_INT32 lock) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x8) == 0) {
        return 7;
    }
    if ((lock != 0) == ((config->flags & kEditFirmwareLock) != 0)) {
        return 3;
    }
    if (config->encryption == 0) {
        return 4;
    }
    if (config->encryption == 2 || config->encryption == 3) {
        return (config->flags & kEditEncryptionEnabled) != 0 ? 1 : 6;
    }
    return 5;
}

SA_BYTE SA_SetEditableControllerFirmwareLock(PCDA cda, SA_INT32 lock) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableControllerFirmwareLock(cda, lock);
    _SC_DebugPrint(3, 0, "%s(%p, %d):%u\n", __func__, static_cast<void*>(cda), lock, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    config->flags =
        lock != 0 ? (config->flags | kEditFirmwareLock) : (config->flags & ~kEditFirmwareLock);
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanAllowEditableEncryptionPlaintextVolumes(PCDA cda, SA_INT32 allow) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x20) == 0) {
        return 8;
    }
    if ((allow != 0) == ((config->flags & kEditPlaintextAllowed) != 0)) {
        return 6;
    }
    if (config->encryption == 0) {
        return 3;
    }
    if (config->encryption > 3) {
        return 4;
    }
    if (config->encryption == 1) {
        return 5;
    }
    return _SA_AnyNewEditableLogicalDrive(cda) != 0 ? 7 : 1;
}

SA_BYTE SA_AllowEditableEncryptionPlaintextVolumes(PCDA cda, SA_INT32 allow) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanAllowEditableEncryptionPlaintextVolumes(cda, allow);
    _SC_DebugPrint(3, 0, "%s(%p, %d):%u\n", __func__, static_cast<void*>(cda), allow, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    config->flags = allow != 0 ? (config->flags | kEditPlaintextAllowed)
                               : (config->flags & ~kEditPlaintextAllowed);
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_GetEditableControllerEncryption(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    return cda->editable_configuration != nullptr ? cda->editable_configuration->encryption : 255;
}

bool SA_GetEditableControllerEncryptionEnabled(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return cda->editable_configuration != nullptr &&
           (cda->editable_configuration->flags & kEditEncryptionEnabled) != 0;
}

// ---------------------------------------------------------------------------------------------
// Encryption steps of the commit.

namespace {

void MarkEncryptionStale(PCDA cda) {
    cda->buffer_valid &= ~(kValidIdentifyController | kValidEncryptionPage2 |
                           kValidEncryptionPage3 | kValidEncryptionPage6 | kValidEncryptionPage10);
}

SA_BYTE Account(const EDITABLE_CONFIGURATION* config) {
    return config->commit_password_kind == 1 ? 1 : 0;
}

} // namespace

SA_QWORD __SA_CommitEditableEncryptionConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x20);
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if ((config->flags & kEditEncryptionBits) == 0) {
        return 0;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    bool configured = (status & 0x8) != 0;
    if (config->encryption == 0) {
        if ((config->flags & 0x20) == 0) {
            return 0;
        }
        _SC_DebugPrint(2, 0, "Clearing encryption configuration\n");
        const bool cleared = _SA_ClearEncryptionConfiguration(cda, nullptr, 0);
        MarkEncryptionStale(cda);
        if (!cleared) {
            _SC_DebugPrint(1, 0, "Failed to clear encryption");
            return 0x10;
        }
        return 0;
    }

    // Credentials of this step: the editable ones, or for express local encryption ones made now.
    char officer[17] = {};
    char key[65] = {};
    char question[257] = {};
    char answer[65] = {};
    bool ok = true;
    if (config->encryption == 1) {
        __SA_GenerateRandomPassword(officer, sizeof(officer));
        __SA_GenerateRandomKeyname(key, sizeof(key));
        __SA_GenerateRandomAnswer(answer, sizeof(answer));
        _SA_GetExpressLocalEncryptionQuestion(question);
        if (configured && (status & 0x10) == 0) {
            _SC_DebugPrint(2, 0, "Clearing existing local/remote encryption\n");
            if (!_SA_ClearEncryptionConfiguration(cda, nullptr, 0)) {
                SC_REPORT_ASSERTION("success",
                                    "Failed to clear existing local/remote encryption\n");
            }
            configured = false;
        }
        if ((config->flags & 0x2000) == 0) {
            SC_REPORT_ASSERTION("flags & kEditableEncryptionQA",
                                "Failed the QA bit is not set for Local Express\n");
        }
    } else {
        std::memcpy(officer, config->crypto_officer_password, sizeof(officer));
        std::memcpy(key, config->master_key, sizeof(key));
        std::memcpy(question, config->recovery_question, sizeof(question));
        std::memcpy(answer, config->recovery_answer, sizeof(answer));
        if ((status & 0x10) != 0) {
            _SC_DebugPrint(1, 0, "Clearing existing local/express encryption\n");
            if (_SA_ClearEncryptionConfiguration(cda, nullptr, 0)) {
                configured = false;
            } else {
                SC_REPORT_ASSERTION("success",
                                    "Failed to clear existing local/express encryption\n");
                ok = false;
            }
        }
    }
    bool modeChanged = (config->flags & 0x20) != 0;
    bool keyChanged = (config->flags & 0x100) != 0;
    bool officerChanged = (config->flags & 0x40) != 0;
    if (!configured) {
        modeChanged = keyChanged = officerChanged = true;
    }
    const auto fail = [&](const char* message) {
        SC_REPORT_ASSERTION("success", "%s", message);
        ok = false;
    };
    if (ok && officerChanged) {
        _SC_DebugPrint(2, 0, "Setting crypto officer password\n");
        const bool set = configured ? _SA_SetEncryptionPassword(cda, 0, officer, Account(config),
                                                                config->commit_password)
                                    : _SA_SetEncryptionPassword(cda, 0, officer, 0, nullptr);
        if (!set) {
            fail("Failed to set crypto officer password\n");
        } else if (!configured || config->commit_password_kind == 0) {
            config->commit_password_kind = 0;
            CopyField(config->commit_password, sizeof(config->commit_password), officer,
                      sizeof(officer));
        }
    }
    if (ok && (config->flags & 0x80) != 0) {
        _SC_DebugPrint(2, 0, "Setting user password\n");
        if (!_SA_SetEncryptionPassword(cda, 1, config->user_password, Account(config),
                                       config->commit_password)) {
            fail("Failed to set encryption user password\n");
        } else if (config->commit_password_kind == 1) {
            CopyField(config->commit_password, sizeof(config->commit_password),
                      config->user_password, 17);
        }
    }
    const auto setKey = [&] {
        _SC_DebugPrint(2, 0, "Setting encryption master key\n");
        const bool set =
            config->encryption == 3
                ? _SA_SetRemoteMasterKey(cda, Account(config), config->commit_password, key)
                : _SA_SetLocalMasterKey(cda, Account(config), config->commit_password, key);
        if (!set) {
            fail("Failed to set encryption key\n");
        }
    };
    if (ok && keyChanged && !configured) {
        setKey();
    }
    if (ok && (config->flags & 0x2000) != 0) {
        _SC_DebugPrint(2, 0, "Setting encryption recovery q&a\n");
        const SA_DWORD word = 0x100u + (config->encryption != 1 ? 1u : 0u);
        if (!_SA_SetEncryptionRecoveryParameters(cda, word, config->commit_password, question,
                                                 answer)) {
            fail("Failed to set encryption recovery q&a\n");
        }
    }
    if (ok && (modeChanged || (config->flags & 0x200) != 0 ||
               ((config->flags & 0x800) != 0 && (config->flags & kEditEncryptionEnabled) != 0))) {
        SA_DWORD settings = (config->flags & kEditPlaintextAllowed) != 0 ? 4 : 0;
        settings += config->encryption != 3 ? 2 : 0;
        settings +=
            !configured || (status & 0x1) != 0 || (config->flags & kEditEncryptionEnabled) != 0 ? 1
                                                                                                : 0;
        _SC_DebugPrint(2, 0, "Setting encryption key manager and settings\n");
        if (!_SA_SetEncryptionKeyManagementMode(cda, Account(config), config->commit_password,
                                                settings)) {
            fail("Failed to set encryption key manager and settings\n");
        }
    }
    if (ok && (config->flags & 0x1000) != 0) {
        _SC_DebugPrint(2, 0, "Setting encryption FW lock\n");
        if (!_SA_SetEncryptionFirmwareLock(cda, Account(config), config->commit_password,
                                           (config->flags & kEditFirmwareLock) != 0 ? 0 : 1)) {
            fail("Failed to set encryption FW lock\n");
        }
    }
    bool bootPasswordSet = false;
    if (ok && (config->flags & 0x4000) != 0) {
        _SC_DebugPrint(2, 0, "Setting encryption boot password\n");
        bootPasswordSet = true;
        if (!_SA_SetEncryptionBootPassword(cda, Account(config), config->commit_password,
                                           config->boot_password)) {
            fail("Failed to set encryption boot password\n");
        }
    }
    if (ok && (config->flags & 0x8000) != 0 &&
        !(bootPasswordSet && config->encryption_boot_password_state == 2)) {
        _SC_DebugPrint(2, 0, "Setting encryption boot password state\n");
        if (!_SA_SetEncryptionBootPasswordState(cda, Account(config), config->commit_password,
                                                config->encryption_boot_password_state)) {
            fail("Failed to set encryption boot password state\n");
        }
    }
    if (ok && (config->flags & 0x20000) != 0) {
        _SC_DebugPrint(2, 0, "Setting encryption key cache\n");
        const SA_QWORD cache = config->key_cache_settings;
        if (!_SA_SetEncryptionKeyCache(cda, Account(config), config->commit_password,
                                       (cache >> 63) != 0, ((cache >> 62) & 1) != 0,
                                       static_cast<SA_WORD>(cache),
                                       static_cast<SA_WORD>(cache >> 16))) {
            fail("Failed to set encryption key cache\n");
        }
    }
    if (ok && keyChanged && configured) {
        setKey();
    }
    WipeBytes(officer, sizeof(officer));
    WipeBytes(key, sizeof(key));
    WipeBytes(answer, sizeof(answer));
    if (!ok && (status & 0x8) == 0) {
        // No configuration existed before: leave none rather than half of one.
        _SA_ClearEncryptionConfiguration(cda, nullptr, 0);
    }
    MarkEncryptionStale(cda);
    return ok ? 0 : 0x20;
}

SA_QWORD _SA_CommitRekeyNewLogicalDrivesAsPlaintext(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_QWORD status = 0;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr ||
            (ld->flags & (kEditableLDEncrypt | kEditableLDNewDrive)) != kEditableLDNewDrive) {
            continue;
        }
        _SC_DebugPrint(2, 0, "Rekey ld %u as plaintext\n", ld->ld_number);
        if (!_SA_RekeyDevice(cda, Account(config), config->commit_password, 16, ld->ld_number)) {
            _SC_DebugPrint(1, 0, "Failed to rekey ld %u as plaintext\n", ld->ld_number);
            status |= 0x80;
        }
    }
    return status;
}

SA_QWORD _SA_CommitEncodeDiscardingData(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_QWORD status = 0;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr || (ld->flags & kEditableLDNewDrive) != 0 ||
            (ld->flags & (kEditableLDEncrypt | kEditableLDEncryptKeepData)) != kEditableLDEncrypt ||
            (SA_GetLogicalDriveEncryptionInfo(cda, ld->ld_number) & 0x1) != 0) {
            continue;
        }
        _SC_DebugPrint(2, 0, "Encode (w/o preserving data) ld %u\n", ld->ld_number);
        if (!_SA_RekeyDevice(cda, Account(config), config->commit_password, 8, ld->ld_number)) {
            _SC_DebugPrint(1, 0, "Failed to encode ld %u\n", ld->ld_number);
            status |= 0x200;
        }
    }
    return status;
}

SA_QWORD _SA_CommitVolatileKeysAndDisable(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_QWORD status = 0;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr || (ld->flags & kEditableLDVolatileKeysChanged) == 0) {
            continue;
        }
        _SC_DebugPrint(2, 0, "Setting volatile keys for ld %u\n", ld->ld_number);
        if (!_SA_SetLogicalDriveVolatileKeys(cda, Account(config), ld->ld_number,
                                             config->commit_password,
                                             (ld->flags & kEditableLDVolatileKeys) != 0,
                                             (ld->flags & kEditableLDVolatileKeysBackup) != 0)) {
            _SC_DebugPrint(1, 0, "Failed to set volatile keys for ld %u\n", ld->ld_number);
            status |= 0x400;
        }
    }
    if ((config->flags & 0x800) != 0 && (config->flags & kEditEncryptionEnabled) == 0) {
        _SC_DebugPrint(2, 0, "Disabling encryption\n");
        bool done = false;
        if (config->encryption == 2 || config->encryption == 3) {
            SA_DWORD settings = (config->flags & kEditPlaintextAllowed) != 0 ? 4 : 0;
            settings += config->encryption != 3 ? 2 : 0;
            done = _SA_SetEncryptionKeyManagementMode(cda, Account(config), config->commit_password,
                                                      settings);
        } else {
            SC_REPORT_ASSERTION("encryption == 2 || encryption == 3",
                                "Invalid call to disable invalid key manager\n");
        }
        if (!done) {
            _SC_DebugPrint(1, 0, "Failed to disable encryption\n");
            status |= 0x800;
        }
    }
    return status;
}

SA_QWORD _SA_CommitEncodeAndRekey(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_QWORD status = 0;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & kEditableLDEncode) != 0) {
            _SC_DebugPrint(2, 0, "Encoding ld %u\n", ld->ld_number);
            if (!_SA_RekeyDevice(cda, Account(config), config->commit_password, 4, ld->ld_number)) {
                _SC_DebugPrint(1, 0, "Failed to encode ld %u\n", ld->ld_number);
                status |= 0x40000;
            }
        }
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & kEditableLDRekey) != 0) {
            _SC_DebugPrint(2, 0, "Rekeying ld %u\n", ld->ld_number);
            if (!_SA_RekeyDevice(cda, Account(config), config->commit_password, 8, ld->ld_number)) {
                _SC_DebugPrint(1, 0, "Failed to rekey ld %u\n", ld->ld_number);
                status |= 0x80000;
            }
        }
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// Boot password, key cache and logical drive encryption in the editable configuration.

SA_BYTE SA_CanSetEditableEncryptionBootPasswordSafe(PCDA cda, const char* password,
                                                    std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 3;
    }
    if (config->encryption == 0) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x10000) == 0) {
        return 8;
    }
    if (password != nullptr) {
        if (size == 0) {
            return 9;
        }
        if (TextLength(password, size) != 0) {
            if (_SA_CheckBootPasswordRules(cda, password, size) != 0) {
                return 4;
            }
        } else if (!((SA_GetControllerEncryptionStatus(cda) & 0x8) != 0 &&
                     (config->flags & 0x4000) != 0)) {
            return 4;
        }
    }
    if ((config->flags & kEditEncryptionEnabled) == 0) {
        return 5;
    }
    if (config->encryption == 1) {
        return 6;
    }
    return config->encryption_boot_password_state == 1 ? 7 : 1;
}

SA_BYTE SA_SetEditableEncryptionBootPasswordSafe(PCDA cda, const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (password == nullptr) {
        return 0;
    }
    const SA_BYTE check = SA_CanSetEditableEncryptionBootPasswordSafe(cda, password, size);
    LogSetter(__func__, cda, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (TextLength(password, size) != 0) {
        CopyField(config->boot_password, sizeof(config->boot_password), password, size);
        config->encryption_boot_password_state = 2;
        config->flags |= 0x4000;
    } else {
        WipeBytes(config->boot_password, sizeof(config->boot_password));
        config->flags &= ~0x4000u;
    }
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableEncryptionBootPasswordState(PCDA cda, SA_BYTE state) {
    SA_LOCK_CDA_OR_RETURN(cda, 7);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 7;
    }
    if (config->encryption == 0) {
        return 5;
    }
    if ((config->flags & kEditEncryptionEnabled) == 0) {
        return 6;
    }
    if (config->encryption == 1) {
        return 2;
    }
    if (state == config->encryption_boot_password_state) {
        return 8;
    }
    if ((state == 1 || state == 2) && (FeatureMask(cda) & 0x100000) == 0) {
        return 10;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if (state != 0 && config->encryption_boot_password_state == 0 && (status & 0x1000) == 0) {
        return 3;
    }
    if (state == 0 && (status & 0x2000) != 0) {
        return 9;
    }
    return (status & 0x20) != 0 ? 4 : 1;
}

SA_BYTE SA_SetEditableEncryptionBootPasswordState(PCDA cda, SA_BYTE state) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableEncryptionBootPasswordState(cda, state);
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", __func__, static_cast<void*>(cda), state, check);
    if (check != 1) {
        return 0;
    }
    cda->editable_configuration->encryption_boot_password_state = state;
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableEncryptionKeyCache(PCDA cda, SA_QWORD setting) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    const SA_QWORD c = FeatureMask(cda);
    if ((c & 0x8000) == 0) {
        return 3;
    }
    if (config->encryption == 0) {
        return 8;
    }
    if (config->encryption != 3) {
        return 10;
    }
    if ((config->flags & kEditEncryptionEnabled) == 0) {
        return 9;
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x20) != 0) {
        return 11;
    }
    const auto p1 = static_cast<SA_DWORD>(setting & 0xFFFF);
    const auto p2 = static_cast<SA_DWORD>((setting >> 16) & 0xFFFF);
    const bool e = ((setting >> 62) & 1) != 0;
    const bool k = ((setting >> 63) & 1) != 0;
    if (e && (c & 0x20000) == 0) {
        return 12;
    }
    if (e) {
        if (config->encryption_boot_password_state == 0) {
            return 13;
        }
        if (!k) {
            return 14;
        }
    }
    if (!e && !k) {
        if (p1 == 0) {
            return p2 == 0 ? 1 : 7;
        }
        return 6;
    }
    const SA_QWORD limits = SA_ControllerEncryptionKeyCacheSupport(cda);
    const auto min1 = static_cast<SA_DWORD>(limits & 0xFFFF);
    const auto max1 = static_cast<SA_DWORD>((limits >> 16) & 0xFFFF);
    const auto min2 = static_cast<SA_DWORD>((limits >> 32) & 0xFFFF);
    const auto max2 = static_cast<SA_DWORD>((limits >> 48) & 0xFFFF);
    if (e && p1 == 0) {
        return 15;
    }
    if (max1 == 0 && p1 != 0) {
        return 4;
    }
    if (max2 == 0 && p2 != 0) {
        return 5;
    }
    if (p1 != 0 && (p1 < min1 || p1 > max1)) {
        return 6;
    }
    if (p1 == 0) {
        return p2 == 0 ? 1 : 7;
    }
    return p2 >= min2 && p2 <= max2 ? 1 : 7;
}

SA_BYTE SA_SetEditableEncryptionKeyCache(PCDA cda, SA_QWORD setting) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const SA_BYTE check = SA_CanSetEditableEncryptionKeyCache(cda, setting);
    _SC_DebugPrint(3, 0, "%s(%p, 0x%llx):%u\n", __func__, static_cast<void*>(cda),
                   static_cast<unsigned long long>(setting), check);
    if (check != 1) {
        return 2;
    }
    cda->editable_configuration->key_cache_settings = setting;
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveEncryption(PCDA cda, SA_WORD n, SA_BYTE plaintext,
                                                SA_INT32 keepData) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (config->encryption == 0 || plaintext > 1) {
        return config->encryption == 0 ? 4 : 11;
    }
    if (config->encryption == 255) {
        return 3;
    }
    const EDITABLE_LOGICAL_DRIVE* ld =
        n < kMaxLogicalDrivesSupported ? config->editable_ld_list[n] : nullptr;
    if (ld == nullptr) {
        return 3;
    }
    const EDITABLE_ARRAY* array = ld->editable_array_number < kMaxArrays
                                      ? config->editable_array_list[ld->editable_array_number]
                                      : nullptr;
    const bool existing = (ld->flags & kEditableLDNewDrive) == 0;
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    const SA_DWORD info = existing ? SA_GetLogicalDriveEncryptionInfo(cda, n) : 0;
    const bool currentPlaintext =
        existing ? (info & 0x1) == 0 : (ld->flags & kEditableLDEncrypt) == 0;
    const bool allowed = (config->flags & kEditPlaintextAllowed) != 0 || (status & 0x800) != 0 ||
                         (status & 0x1) == 0 || (config->flags & kEditEncryptionEnabled) == 0;
    if (array != nullptr && (array->flags & 0x18) != 0) {
        return 12;
    }
    if (plaintext + ((ld->flags & kEditableLDEncrypt) != 0 ? 1 : 0) == 1) {
        return 6;
    }
    if (existing) {
        if ((plaintext == 1) == currentPlaintext) {
            return keepData != 0 ? 1 : 9;
        }
        if (plaintext == 1) {
            return 8;
        }
    }
    if ((status & 0x10) != 0 && config->encryption == 1) {
        return 5;
    }
    if (plaintext == 1 && !allowed) {
        return 7;
    }
    if (plaintext == 0 && (status & 0x8) != 0 && (status & 0x1) == 0 &&
        (config->flags & kEditEncryptionEnabled) == 0) {
        return 10;
    }
    const SA_WORD ldStatus = existing ? SA_GetLogicalDriveStatus(cda, n) : 0;
    if (existing && ldStatus != 0) {
        return 15;
    }
    const SA_QWORD c = FeatureMask(cda);
    if (plaintext == 1 || (existing && (keepData != 0 || (c & 0x200) != 0))) {
        if (existing && ld->lu_cache_ld_number < 64 &&
            config->editable_ld_list[ld->lu_cache_ld_number] != nullptr &&
            (config->editable_ld_list[ld->lu_cache_ld_number]->flags & kEditableLDNewDrive) == 0 &&
            SA_GetLogicalDriveStatus(cda, ld->lu_cache_ld_number) != 0) {
            return 23;
        }
        if (!(existing && plaintext == 0 && keepData != 0)) {
            return 1;
        }
        if ((c & 0x400) == 0) {
            return 21;
        }
        if (_SA_GetTransformationQueueSize(cda) >= 64) {
            return 14;
        }
        const SA_DWORD bits = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
        if (bits == 3 || bits == 4) {
            return 18;
        }
        if ((SA_GetControllerStatusWord(cda) & 0xF) != 1) {
            return 17;
        }
        if ((ld->flags & kEditableLDVolatileKeysChanged) != 0) {
            return 20;
        }
        SA_TRANSFORMATION_GEOMETRY geometry{};
        _SA_GetLogicalDriveGeometry(cda, n, &geometry);
        const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, n, &geometry);
        return t == 1 ? 1 : t == 2 ? 19 : 16;
    }
    return existing ? 21 : 1;
}

SA_BYTE SA_SetEditableLogicalDriveEncryption(PCDA cda, SA_WORD n, SA_BYTE plaintext,
                                             SA_INT32 keepData) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveEncryption(cda, n, plaintext, keepData);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %d):%u\n", __func__, static_cast<void*>(cda), n, plaintext,
                   keepData, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_LOGICAL_DRIVE* ld = cda->editable_configuration->editable_ld_list[n];
    ld->flags = keepData != 0 ? (ld->flags | kEditableLDEncryptKeepData)
                              : (ld->flags & ~kEditableLDEncryptKeepData);
    ld->flags =
        plaintext == 1 ? (ld->flags & ~kEditableLDEncrypt) : (ld->flags | kEditableLDEncrypt);
    _SA_UpdateEditableEncryptionChanges(cda);
    _SA_UpdateAllEditableLogicalDriveChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveVolatileKey(PCDA cda, SA_WORD n, SA_INT32 enable,
                                                 SA_INT32 backup) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld =
        n < kMaxLogicalDrivesSupported ? config->editable_ld_list[n] : nullptr;
    if (ld == nullptr) {
        return 3;
    }
    if ((FeatureMask(cda) & 0x4000) == 0) {
        return 15;
    }
    if (backup != 0 && enable == 0) {
        return 4;
    }
    if (config->encryption == 0) {
        return 5;
    }
    if ((config->flags & kEditEncryptionEnabled) == 0) {
        return 6;
    }
    if (config->encryption == 1) {
        return 7;
    }
    if (backup != 0 && config->encryption == 2) {
        return 8;
    }
    const bool existing = (ld->flags & kEditableLDNewDrive) == 0;
    if (existing && ((SA_GetLogicalDriveEncryptionInfo(cda, n) >> 12) & 0xF) != 1) {
        return 11;
    }
    const SA_WORD status = existing ? SA_GetLogicalDriveStatus(cda, n) : 0;
    if (existing && status != 0 && status != 20) {
        return 12;
    }
    if ((ld->flags & kEditableLDEncode) != 0) {
        return 13;
    }
    if ((ld->flags & kEditableLDEncrypt) == 0) {
        return 9;
    }
    const EDITABLE_ARRAY* array = ld->editable_array_number < kMaxArrays
                                      ? config->editable_array_list[ld->editable_array_number]
                                      : nullptr;
    if (array != nullptr && (array->flags & 0x18) != 0) {
        return 10;
    }
    if ((enable != 0) == ((ld->flags & kEditableLDVolatileKeys) != 0) &&
        (backup != 0) == ((ld->flags & kEditableLDVolatileKeysBackup) != 0)) {
        return 14;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveVolatileKey(PCDA cda, SA_WORD n, SA_INT32 enable,
                                              SA_INT32 backup) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveVolatileKey(cda, n, enable, backup);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %d, %d):%u\n", __func__, static_cast<void*>(cda), n, enable,
                   backup, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_LOGICAL_DRIVE* ld = cda->editable_configuration->editable_ld_list[n];
    ld->flags = enable != 0 ? (ld->flags | kEditableLDVolatileKeys)
                            : (ld->flags & ~kEditableLDVolatileKeys);
    ld->flags = backup != 0 ? (ld->flags | kEditableLDVolatileKeysBackup)
                            : (ld->flags & ~kEditableLDVolatileKeysBackup);
    _SA_UpdateEditableEncryptionChanges(cda);
    return 1;
}

SA_BYTE SA_GetEditableLogicalDriveVolatileKeyState(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    const EDITABLE_LOGICAL_DRIVE* ld =
        config != nullptr && n < kMaxLogicalDrivesSupported ? config->editable_ld_list[n] : nullptr;
    if (ld == nullptr) {
        return 0;
    }
    if ((ld->flags & kEditableLDVolatileKeys) == 0) {
        return 1;
    }
    return (ld->flags & kEditableLDVolatileKeysBackup) != 0 ? 3 : 2;
}

SA_BYTE SA_GetEditableEncryptionBootPasswordState(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return cda->editable_configuration != nullptr
               ? cda->editable_configuration->encryption_boot_password_state
               : 0;
}

SA_QWORD SA_GetEditableEncryptionKeyCache(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return cda->editable_configuration != nullptr ? cda->editable_configuration->key_cache_settings
                                                  : 0;
}

// ---------------------------------------------------------------------------------------------
// Encryption operations at once.

namespace {

bool LogicalDriveValid(PCDA cda, SA_WORD ld) {
    return ld < kMaxLogicalDrivesSupported && SA_RequestArrayRecords(cda) &&
           _SA_LogicalDriveExists(cda, ld);
}

// The password test of the checks: 0 passes (no password, or a verified one), else which failed.
int PasswordTest(PCDA cda, SA_BYTE account, const char* password, std::size_t size) {
    if (password == nullptr) {
        return 0;
    }
    if (size == 0) {
        return 1;
    }
    return SA_VerifyEncryptionPasswordSafe(cda, account, password, size) == 1 ? 0 : 2;
}

SA_BYTE DriveState(PCDA cda, SA_WORD ld) {
    return static_cast<SA_BYTE>(SA_GetLogicalDriveRole(cda, ld) & 0x0F);
}

} // namespace

bool _SA_HideLogicalDrive(PCDA cda, SA_WORD ld, bool hide) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld);
    if (buffer == nullptr) {
        if (hide) {
            SC_REPORT_ASSERTION("new_ld_buffer", "Failed to sense ld %u to hide\n", ld);
        } else {
            SC_REPORT_ASSERTION("new_ld_buffer", "Failed to sense ld %u to unhide\n", ld);
        }
        return false;
    }
    buffer[73] = static_cast<SA_BYTE>(hide ? (buffer[73] | 0x2) : (buffer[73] & ~0x2));
    if (!SA_SetLogicalDriveConfiguration(cda, ld, buffer)) {
        if (hide) {
            SC_REPORT_ASSERTION("success", "Failed to hide ld %u\n", ld);
        } else {
            SC_REPORT_ASSERTION("success", "Failed to unhide ld %u\n", ld);
        }
        return false;
    }
    _SC_RescanBus(cda->controller_descriptor);
    return true;
}

SA_BYTE SA_CanCryptoEraseLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                          const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 18;
    }
    if (!LogicalDriveValid(cda, ld)) {
        return 2;
    }
    if (account > 1) {
        return 3;
    }
    if ((FeatureMask(cda) & 0x40000) == 0) {
        return 16;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 4;
    }
    if ((status & 0x1) == 0) {
        return 5;
    }
    if ((status & 0x10) != 0) {
        return 6;
    }
    const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
    if ((info & 0x2) != 0) {
        return 7;
    }
    if ((info & 0xFF) != 1) {
        return 8;
    }
    if ((status & 0x20) != 0) {
        return 9;
    }
    const SA_WORD ldStatus = SA_GetLogicalDriveStatus(cda, ld);
    if ((ldStatus & 0xFF) != 0) {
        return 10;
    }
    const SA_DWORD condition = SA_GetArrayCondition(cda, SA_GetLogicalDriveArray(cda, ld));
    if (condition == 4 || condition == 32 || condition == 512) {
        return 11;
    }
    if (((ldStatus >> 8) & 0x3) == 1) {
        return 12;
    }
    if (DriveState(cda, ld) != 1) {
        return 13;
    }
    if ((SA_GetEncryptionAccountPermissions(cda, account) & 0x40) == 0) {
        return 14;
    }
    const int test = PasswordTest(cda, account, password, size);
    return test == 1 ? 19 : test == 2 ? 15 : 1;
}

bool SA_CryptoEraseLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE account, const char* password,
                                    std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (password == nullptr || size == 0 ||
        SA_CanCryptoEraseLogicalDriveSafe(cda, ld, account, password, size) != 1) {
        return false;
    }
    if (!_SA_HideLogicalDrive(cda, ld, true)) {
        SC_REPORT_ASSERTION("success", "Failed to hide ld %u before crypto erase\n", ld);
        return false;
    }
    char authorisation[17] = {};
    std::memcpy(authorisation, password, std::min<std::size_t>(TextLength(password, size), 16));
    const bool erased = _SA_RekeyDevice(cda, account, authorisation, 8, ld);
    WipeBytes(authorisation, sizeof(authorisation));
    if (!erased) {
        SC_REPORT_ASSERTION("success", "Failed to crypto-erase ld %u\n", ld);
    }
    if (!_SA_HideLogicalDrive(cda, ld, false)) {
        _SC_DebugPrint(1, 0, "Failed to unhide ld %u after crypto erase\n", ld);
        return false;
    }
    return erased;
}

SA_BYTE SA_CanRekeyLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE keepData, SA_BYTE account,
                                    const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 19;
    }
    if (!LogicalDriveValid(cda, ld)) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x1000) == 0) {
        return 17;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 3;
    }
    if ((status & 0x1) == 0) {
        return 4;
    }
    if ((status & 0x10) != 0) {
        return 5;
    }
    if ((status & 0x20) != 0) {
        return 13;
    }
    const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
    if ((info & 0x1) == 0) {
        return 6;
    }
    if (((info >> 8) & 0x3) == 1 && ((info >> 10) & 0x3) != 1) {
        return 7;
    }
    if (DriveState(cda, ld) != 1) {
        return 8;
    }
    const SA_WORD partner = SA_GetLogicalDriveLUCachePartner(cda, ld);
    if (partner != SA_NONE && (SA_GetLogicalDriveStatus(cda, partner) & 0xFF) == 1) {
        return 9;
    }
    if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) != 0) {
        return 10;
    }
    const SA_DWORD word = SA_GetControllerStatusWord(cda);
    const SA_DWORD cache = (word >> 4) & 0xF;
    if (keepData == 1 && cache != 1 && cache != 2) {
        return 11;
    }
    if ((word & 0xF) != 1) {
        return 12;
    }
    if (SA_GetControllerCacheBackupState(cda) != 3 &&
        (!SA_RequestExpansionAbilityBuffer(cda) ||
         SA_Read32(cda->expansion_ability_buffer, 4) != 0 ||
         (cda->expansion_ability_buffer[0] & 0x20) == 0)) {
        return 20;
    }
    if (account > 1) {
        return 14;
    }
    if ((SA_GetEncryptionAccountPermissions(cda, account) & 0x40) == 0) {
        return 15;
    }
    const int test = PasswordTest(cda, account, password, size);
    return test == 1 ? 21 : test == 2 ? 16 : 1;
}

namespace {

bool RekeyLogicalDrive(PCDA cda, SA_WORD ld, SA_BYTE keepData, SA_BYTE account,
                       const char* password) {
    if (keepData == 1) {
        return _SA_RekeyDevice(cda, account, password, 2, ld);
    }
    return _SA_RekeyDevice(cda, account, password, 16, ld) &&
           _SA_RekeyDevice(cda, account, password, 8, ld);
}

} // namespace

bool SA_RekeyLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE keepData, SA_BYTE account,
                              const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (password == nullptr || size == 0 ||
        SA_CanRekeyLogicalDriveSafe(cda, ld, keepData, account, password, size) != 1) {
        return false;
    }
    char authorisation[17] = {};
    std::memcpy(authorisation, password, std::min<std::size_t>(TextLength(password, size), 16));
    const bool done = RekeyLogicalDrive(cda, ld, keepData, account, authorisation);
    WipeBytes(authorisation, sizeof(authorisation));
    SA_ReinitializeCDA(cda);
    return done;
}

SA_BYTE SA_CanRekeyArraySafe(PCDA cda, SA_WORD array, SA_BYTE keepData, SA_BYTE account,
                             const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 19;
    }
    if (!SA_RequestArrayRecords(cda) || array >= cda->array_count) {
        return 2;
    }
    bool encrypted = false;
    for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
        if ((SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0x1) == 0) {
            continue;
        }
        encrypted = true;
        const SA_BYTE result =
            SA_CanRekeyLogicalDriveSafe(cda, ld, keepData, account, password, size);
        if (result != 1) {
            return result;
        }
    }
    return encrypted ? 1 : 6;
}

bool SA_RekeyArraySafe(PCDA cda, SA_WORD array, SA_BYTE keepData, SA_BYTE account,
                       const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (password == nullptr || size == 0 ||
        SA_CanRekeyArraySafe(cda, array, keepData, account, password, size) != 1) {
        return false;
    }
    char authorisation[17] = {};
    std::memcpy(authorisation, password, std::min<std::size_t>(TextLength(password, size), 16));
    bool done = true;
    for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); done && ld != SA_NONE;
         ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
        if ((SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0x1) != 0) {
            done = RekeyLogicalDrive(cda, ld, keepData, account, authorisation);
        }
    }
    WipeBytes(authorisation, sizeof(authorisation));
    SA_ReinitializeCDA(cda);
    return done;
}

SA_BYTE SA_CanRecoverEncryptionPasswordSafe(PCDA cda, const char* answer, std::size_t answerSize,
                                            const char* password, std::size_t passwordSize) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 9;
    }
    if (!SA_ControllerSupportsEncryption(cda)) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x2) == 0) {
        return 8;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 3;
    }
    if ((status & 0x4) == 0) {
        return 4;
    }
    if ((status & 0x10) != 0) {
        return 5;
    }
    if (answer != nullptr) {
        if (answerSize == 0) {
            return 10;
        }
        if (_SA_CheckRecoveryAnswerRules(answer, answerSize) != 0) {
            return 6;
        }
    }
    if (password != nullptr) {
        if (passwordSize == 0) {
            return 11;
        }
        if (_SA_CheckPasswordRules(password, passwordSize) != 0) {
            return 7;
        }
    }
    return 1;
}

bool SA_RecoverEncryptionPasswordSafe(PCDA cda, const char* answer, std::size_t answerSize,
                                      const char* password, std::size_t passwordSize) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (answer == nullptr || password == nullptr ||
        SA_CanRecoverEncryptionPasswordSafe(cda, answer, answerSize, password, passwordSize) != 1) {
        return false;
    }
    SA_BYTE payload[Length(EncryptionCommand::RecoverPassword)] = {};
    PutText(payload, 0, 64, answer, answerSize);
    PutText(payload, 64, 16, password, passwordSize);
    const bool done =
        SendWithStatus(cda, Sub(EncryptionCommand::RecoverPassword), payload, sizeof(payload), 2);
    if (!done) {
        _SC_DebugPrint(1, 0, "Password recovery failed.\n");
    }
    SA_ReinitializeCDA(cda);
    return done;
}

SA_BYTE SA_CanUnlockControllerSafe(PCDA cda, const char* bootPassword, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (!SA_ControllerSupportsEncryption(cda)) {
        return 2;
    }
    if ((FeatureMask(cda) & 0x10000) == 0) {
        return 3;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 7;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 5;
    }
    if ((SA_GetControllerStatusWord(cda) & 0xF) != 1) {
        return 6;
    }
    if ((status & 0x1) == 0) {
        return 4;
    }
    if ((status & 0x1000) == 0) {
        return 8;
    }
    if ((status & 0x20) == 0) {
        return 9;
    }
    if (SA_GetEncryptionAccountCounter(cda, 0) == 0) {
        return 10;
    }
    return _SA_CheckBootPasswordRules(cda, bootPassword, size) != 0 ? 11 : 1;
}

bool SA_UnlockControllerSafe(PCDA cda, const char* bootPassword, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanUnlockControllerSafe(cda, bootPassword, size) != 1) {
        return false;
    }
    std::vector<SA_BYTE> payload(Length(EncryptionCommand::UnlockController), 0);
    payload[0] = 1;
    std::memcpy(payload.data() + 1, bootPassword, std::min<std::size_t>(size, 3968));
    if (!_SA_SendEncryptionCommand(cda, Sub(EncryptionCommand::UnlockController), payload.data(),
                                   static_cast<SA_DWORD>(payload.size()))) {
        return false;
    }
    SA_ReinitializeCDA(cda);
    return true;
}

SA_BYTE SA_CanRekeyControllerSafe(PCDA cda, SA_BYTE account, const char* password,
                                  std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 15;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 2;
    }
    if ((status & 0x12) == 0x2 || (status & 0x10) != 0) {
        return 5;
    }
    if ((status & 0x1) == 0) {
        return 4;
    }
    if ((FeatureMask(cda) & 0x800) == 0) {
        return 14;
    }
    if ((SA_GetEncryptionAccountPermissions(cda, account) & 0x40) == 0) {
        return 3;
    }
    if ((status & 0x400) != 0) {
        return 7;
    }
    const int test = PasswordTest(cda, account, password, size);
    if (test != 0) {
        return test == 1 ? 16 : 13;
    }
    bool any = false;
    bool encrypted = false;
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        any = true;
        const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
        if ((info & 0x1) == 0) {
            continue;
        }
        encrypted = true;
        const SA_BYTE ldStatus = static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, ld) & 0xFF);
        if (ldStatus == 1) {
            return 8;
        }
        if (ldStatus == 18) {
            return 11;
        }
        const SA_BYTE state = DriveState(cda, ld);
        if (state >= 3 && state <= 5) {
            return 9;
        }
        const SA_WORD partner = SA_GetLogicalDriveLUCachePartner(cda, ld);
        if (partner == SA_NONE && ((info >> 8) & 0x3) == 1 && ((info >> 10) & 0x3) != 1) {
            return 12;
        }
        if (partner != SA_NONE && (SA_GetLogicalDriveStatus(cda, partner) & 0xFF) == 1) {
            return 10;
        }
    }
    return any && encrypted ? 1 : 6;
}

bool SA_RekeyControllerSafe(PCDA cda, SA_BYTE account, const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (password == nullptr || size == 0 ||
        SA_CanRekeyControllerSafe(cda, account, password, size) != 1) {
        return false;
    }
    char authorisation[17] = {};
    std::memcpy(authorisation, password, std::min<std::size_t>(TextLength(password, size), 16));
    const bool done = _SA_RekeyDevice(cda, account, authorisation, 1, 0);
    WipeBytes(authorisation, sizeof(authorisation));
    SA_ReinitializeCDA(cda);
    return done;
}

SA_BYTE SA_CanImportEncryptionMasterKeySafe(PCDA cda, const char* key, std::size_t keySize,
                                            SA_BYTE account, const char* password,
                                            std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (account > 1) {
        return 9;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 13;
    }
    if ((FeatureMask(cda) & 0x80000) == 0) {
        return 12;
    }
    if ((SA_GetEncryptionAccountPermissions(cda, account) & 0x8000) == 0) {
        return 10;
    }
    const int test = PasswordTest(cda, account, password, size);
    if (test != 0) {
        return test == 1 ? 15 : 11;
    }
    if (key != nullptr) {
        if (keySize == 0) {
            return 14;
        }
        if (_SA_CheckMasterKeyRules(SA_GetControllerEncryptionMode(cda), key, keySize) != 0) {
            return 2;
        }
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 3;
    }
    if ((status & 0x12) != 0x2) {
        return 5;
    }
    if ((status & 0x1) == 0) {
        return 4;
    }
    if ((status & 0x20) != 0) {
        return 7;
    }
    if ((status & 0x20000) != 0) {
        return 8;
    }
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        if ((SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0x2) != 0) {
            return 1;
        }
    }
    return 6;
}

SA_BYTE SA_ImportEncryptionMasterKeySafe(PCDA cda, const char* key, std::size_t keySize,
                                         SA_BYTE account, const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (password == nullptr) {
        return 2;
    }
    if (key == nullptr || keySize == 0 || size == 0 ||
        SA_CanImportEncryptionMasterKeySafe(cda, key, keySize, account, password, size) != 1) {
        return 0;
    }
    SA_BYTE payload[Length(EncryptionCommand::ImportMasterKey)] = {};
    PutText(payload, 0, 16, password, size);
    Put32(payload, 16, account == 1 ? 1 : 0);
    PutText(payload, 20, 32, key, keySize);
    const bool done =
        SendWithStatus(cda, Sub(EncryptionCommand::ImportMasterKey), payload, sizeof(payload), 2);
    SA_ReinitializeCDA(cda);
    return done ? 1 : 0;
}

SA_BYTE SA_CanRefreshRemoteMasterKey(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 7;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 2;
    }
    if ((status & 0x12) == 0x2 || (status & 0x10) != 0) {
        return 3;
    }
    if ((status & 0x1) == 0) {
        return 4;
    }
    if ((status & 0x20) != 0) {
        return 5;
    }
    return (status & 0x20000) != 0 ? 6 : 1;
}

bool SA_RefreshRemoteMasterKey(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanRefreshRemoteMasterKey(cda) != 1) {
        return false;
    }
    std::vector<SA_BYTE> payload(Length(EncryptionCommand::RefreshRemoteMasterKey), 0);
    SA_DECODED_SENSE sense{};
    const bool sent = _SA_BMICWriteWithSense(
        cda->controller_descriptor, 0x1E, Sub(EncryptionCommand::RefreshRemoteMasterKey), 0,
        payload.data(), Length(EncryptionCommand::RefreshRemoteMasterKey), &sense);
    SA_ReinitializeCDA(cda);
    return sent && sense.scsi_status == 0;
}

SA_BYTE SA_CanRestoreLogicalDriveVolatileKeySafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                                 const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 16;
    }
    if (!LogicalDriveValid(cda, ld)) {
        return 2;
    }
    if (account > 1) {
        return 3;
    }
    if ((SA_GetEncryptionAccountPermissions(cda, account) & 0x800000) == 0) {
        return 4;
    }
    if (PasswordTest(cda, account, password, size) != 0) {
        return 5;
    }
    if (DriveState(cda, ld) != 1) {
        return 6;
    }
    if ((FeatureMask(cda) & 0x4000) == 0) {
        return 15;
    }
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x8) == 0) {
        return 7;
    }
    if ((status & 0x1) == 0) {
        return 8;
    }
    if ((status & 0x12) == 0x2 || (status & 0x10) != 0) {
        return 9;
    }
    const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
    if ((info & 0x1) == 0) {
        return 10;
    }
    if (((info >> 8) & 0x3) != 1) {
        return 11;
    }
    if (((info >> 10) & 0x3) != 1) {
        return 12;
    }
    if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) != 20) {
        return 13;
    }
    return ((info >> 12) & 0xF) != 1 ? 14 : 1;
}

bool SA_RestoreLogicalDriveVolatileKeySafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                           const char* password, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (password == nullptr ||
        SA_CanRestoreLogicalDriveVolatileKeySafe(cda, ld, account, password, size) != 1) {
        return false;
    }
    char authorisation[17] = {};
    std::memcpy(authorisation, password, std::min<std::size_t>(TextLength(password, size), 16));
    const bool done = VolatileKeyAction(cda, account, authorisation, 1, 1, ld);
    WipeBytes(authorisation, sizeof(authorisation));
    SA_ReinitializeCDA(cda);
    return done;
}

SA_BYTE SA_GetEditableEncryptionPlaintextVolumesAllowed(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    return config == nullptr ? 255 : (config->flags & kEditPlaintextAllowed) != 0 ? 1 : 0;
}

SA_BYTE SA_GetEditableControllerFirmwareLock(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    return config == nullptr ? 255 : (config->flags & kEditFirmwareLock) != 0 ? 1 : 0;
}

SA_BYTE SA_GetEditableEncryptionRecoveryQuestion(PCDA cda, char* buffer, std::size_t size) {
    if (buffer != nullptr) {
        std::memset(buffer, 0, size);
    }
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (buffer == nullptr) {
        return 3;
    }
    const std::size_t length =
        TextLength(config->recovery_question, sizeof(config->recovery_question));
    if (length >= size) {
        return 4;
    }
    std::memcpy(buffer, config->recovery_question, length);
    return 1;
}

SA_QWORD SA_GetEncryptionAccountCounter(PCDA cda, SA_BYTE account) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if (account > 1 || (status & 0x8) == 0 || (status & 0x10) != 0) {
        return 0;
    }
    SA_BYTE page[20] = {};
    if (!_SA_BMICRead(cda->controller_descriptor, 0x1E, 9, 0, page, sizeof(page))) {
        return 0;
    }
    return static_cast<SA_QWORD>(SA_Read32(page, 4u + 8u * account)) |
           (static_cast<SA_QWORD>(SA_Read32(page, 8u + 8u * account)) << 32);
}

bool _SA_AnyLogicalDriveLocked(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) == 20) {
            return true;
        }
    }
    return false;
}

std::size_t _SA_FindEditableArrayLogicalDrive(PCDA cda, SA_WORD array, SA_WORD ld) {
    const EDITABLE_CONFIGURATION* config = cda != nullptr ? cda->editable_configuration : nullptr;
    const EDITABLE_ARRAY* editable =
        config != nullptr && array < kMaxArrays ? config->editable_array_list[array] : nullptr;
    if (editable == nullptr) {
        return static_cast<std::size_t>(-1);
    }
    for (SA_WORD i = 0; i < editable->logical_drive_count && i < kMaxLogicalDrivesSupported; ++i) {
        if (editable->logical_drives[i] == ld) {
            return i;
        }
    }
    return static_cast<std::size_t>(-1);
}

SA_BYTE _SA_AnyNewEditableLogicalDrive(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 0;
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & kEditableLDNewDrive) != 0) {
            return 1;
        }
    }
    return 0;
}
