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
