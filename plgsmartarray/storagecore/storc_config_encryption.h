// The editable encryption configuration and the encryption steps of the commit.
#pragma once

#include "storc_config_controller.h"

// The controller's key cache settings as the editable copy keeps them: enable in bit 63, the
// second flag in bit 62, the two parameters in bits 0-15 and 16-31.
SA_QWORD _SA_GetControllerEncryptionKeyCacheSettings(PCDA cda);
// 1 when the password opens the account (0 crypto officer, 1 user).
SA_BYTE SA_VerifyEncryptionPasswordSafe(PCDA cda, SA_BYTE kind, const char* password,
                                        std::size_t size);

// Commit steps; each answers the commit status bits of what failed.
SA_QWORD __SA_CommitEditableEncryptionConfiguration(PCDA cda);
SA_QWORD _SA_CommitRekeyNewLogicalDrivesAsPlaintext(PCDA cda);
SA_QWORD _SA_CommitEncodeDiscardingData(PCDA cda);
SA_QWORD _SA_CommitVolatileKeysAndDisable(PCDA cda);
SA_QWORD _SA_CommitEncodeAndRekey(PCDA cda);

// Encryption commands (BMIC 0x1E write, the sub-command in the parameter field); true on
// success. Payload buffers are wiped after each command.
bool _SA_SendEncryptionCommand(PCDA cda, SA_DWORD subcommand, SA_BYTE* payload, SA_DWORD length);
// Sub-command 18: clears the controller's encryption configuration (with the current master key
// when one is given) and reinitialises the area on success.
bool _SA_ClearEncryptionConfiguration(PCDA cda, const char* masterKey, std::size_t size);
// Rule bits of a master key for a key-management mode (0 acceptable).
SA_BYTE _SA_CheckMasterKeyRules(SA_BYTE mode, const char* key, std::size_t size);

// 1 allowed; 2 no encryption support; 3 not configured; 4 a key is needed; 5 drives are in
// encryption work; 6 the key does not fit; 7 firmware activation; 8 an empty key buffer.
SA_BYTE SA_CanClearControllerEncryptionSafe(PCDA cda, const char* masterKey, std::size_t size);
bool SA_ClearControllerEncryptionSafe(PCDA cda, const char* masterKey, std::size_t size);
