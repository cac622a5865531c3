// The editable encryption configuration and the encryption steps of the commit.
#pragma once

#include "storc_config_controller.h"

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

// Credential rules: bit sets, 0 acceptable (the boot password rule answers one code 0-4).
SA_BYTE _SA_CheckPasswordRules(const char* password, std::size_t size);
SA_BYTE _SA_CheckRecoveryAnswerRules(const char* answer, std::size_t size);
SA_BYTE _SA_CheckRecoveryQuestionRules(const char* question, std::size_t size);
SA_BYTE _SA_CheckBootPasswordRules(PCDA cda, const char* password, std::size_t size);
// Random credentials from the system's secure random source (12, 32 and 14 characters).
void __SA_GenerateRandomPassword(char* buffer, std::size_t size);
void __SA_GenerateRandomAnswer(char* buffer, std::size_t size);
void __SA_GenerateRandomKeyname(char* buffer, std::size_t size);

// Commands (account 0 crypto officer, 1 user; the password authorises the command).
bool _SA_SetEncryptionPassword(PCDA cda, SA_BYTE target, const char* newPassword, SA_BYTE account,
                               const char* password);
bool _SA_SetEncryptionKeyManagementMode(PCDA cda, SA_BYTE account, const char* password,
                                        SA_DWORD settings);
bool _SA_SetLocalMasterKey(PCDA cda, SA_BYTE account, const char* password, const char* key);
bool _SA_SetRemoteMasterKey(PCDA cda, SA_BYTE account, const char* password, const char* key);
bool _SA_SetEncryptionRecoveryParameters(PCDA cda, SA_DWORD accountWord, const char* password,
                                         const char* question, const char* answer);
bool _SA_SetEncryptionFirmwareLock(PCDA cda, SA_BYTE account, const char* password, SA_DWORD value);
bool _SA_SetEncryptionBootPassword(PCDA cda, SA_BYTE account, const char* password,
                                   const char* bootPassword);
bool _SA_SetEncryptionBootPasswordState(PCDA cda, SA_BYTE account, const char* password,
                                        SA_BYTE state);
bool _SA_SetEncryptionKeyCache(PCDA cda, SA_BYTE account, const char* password, bool enable,
                               bool second, SA_WORD first, SA_WORD secondValue);
bool _SA_RekeyDevice(PCDA cda, SA_BYTE account, const char* password, SA_DWORD operation,
                     SA_WORD ld);
bool _SA_SetLogicalDriveVolatileKeys(PCDA cda, SA_BYTE account, SA_WORD ld, const char* password,
                                     bool enable, bool backup);

// Editable encryption settings: checks (1 allowed) and setters (true when stored).
SA_BYTE SA_CanChangeEditableControllerEncryption(PCDA cda, SA_BYTE mode);
SA_BYTE SA_ChangeEditableControllerEncryption(PCDA cda, SA_BYTE mode);
SA_BYTE SA_CanToggleEditableControllerEncryption(PCDA cda, SA_INT32 on);
SA_BYTE SA_ToggleEditableControllerEncryption(PCDA cda, SA_INT32 on);
SA_BYTE SA_CanSetEditableControllerEncryptionKeySafe(PCDA cda, const char* key, std::size_t size);
SA_BYTE SA_SetEditableControllerEncryptionKeySafe(PCDA cda, const char* key, std::size_t size);
SA_BYTE SA_CanSetEditableControllerEncryptionPasswordSafe(PCDA cda, SA_BYTE account,
                                                          const char* password, std::size_t size);
SA_BYTE SA_SetEditableControllerEncryptionPasswordSafe(PCDA cda, SA_BYTE account,
                                                       const char* password, std::size_t size);
SA_BYTE SA_CanSetEditableEncryptionQuestionAndAnswerSafe(PCDA cda, const char* question,
                                                         std::size_t questionSize,
                                                         const char* answer,
                                                         std::size_t answerSize);
SA_BYTE SA_SetEditableEncryptionQuestionAndAnswerSafe(PCDA cda, const char* question,
                                                      std::size_t questionSize, const char* answer,
                                                      std::size_t answerSize);
SA_BYTE SA_CanSetEditableControllerFirmwareLock(PCDA cda, SA_INT32 lock);
SA_BYTE SA_SetEditableControllerFirmwareLock(PCDA cda, SA_INT32 lock);
SA_BYTE SA_CanAllowEditableEncryptionPlaintextVolumes(PCDA cda, SA_INT32 allow);
SA_BYTE SA_AllowEditableEncryptionPlaintextVolumes(PCDA cda, SA_INT32 allow);
SA_BYTE SA_GetEditableControllerEncryption(PCDA cda);
bool SA_GetEditableControllerEncryptionEnabled(PCDA cda);
// Recomputes the pending encryption changes of the copy and whether its commit needs the crypto
// officer.
void _SA_UpdateEditableEncryptionChanges(PCDA cda);
SA_BYTE SA_CanSetEditableEncryptionBootPasswordSafe(PCDA cda, const char* password,
                                                    std::size_t size);
SA_BYTE SA_SetEditableEncryptionBootPasswordSafe(PCDA cda, const char* password, std::size_t size);
SA_BYTE SA_CanSetEditableEncryptionBootPasswordState(PCDA cda, SA_BYTE state);
SA_BYTE SA_SetEditableEncryptionBootPasswordState(PCDA cda, SA_BYTE state);
SA_BYTE SA_CanSetEditableEncryptionKeyCache(PCDA cda, SA_QWORD setting);
// 1 stored, 2 refused.
SA_BYTE SA_SetEditableEncryptionKeyCache(PCDA cda, SA_QWORD setting);
// plaintext 1 keeps (or makes) the drive plaintext, 0 encrypts it; keepData keeps its data.
SA_BYTE SA_CanSetEditableLogicalDriveEncryption(PCDA cda, SA_WORD ld, SA_BYTE plaintext,
                                                SA_INT32 keepData);
SA_BYTE SA_SetEditableLogicalDriveEncryption(PCDA cda, SA_WORD ld, SA_BYTE plaintext,
                                             SA_INT32 keepData);
SA_BYTE SA_CanSetEditableLogicalDriveVolatileKey(PCDA cda, SA_WORD ld, SA_INT32 enable,
                                                 SA_INT32 backup);
SA_BYTE SA_SetEditableLogicalDriveVolatileKey(PCDA cda, SA_WORD ld, SA_INT32 enable,
                                              SA_INT32 backup);
// 0 no drive, 1 volatile keys off, 2 on without backup, 3 on with backup.
SA_BYTE SA_GetEditableLogicalDriveVolatileKeyState(PCDA cda, SA_WORD ld);
SA_BYTE SA_GetEditableEncryptionBootPasswordState(PCDA cda);
SA_QWORD SA_GetEditableEncryptionKeyCache(PCDA cda);

// Encryption operations at once (outside the editable configuration): checks answer 1 when
// allowed; operations run only then. Accounts 0 crypto officer, 1 user.
SA_BYTE SA_CanCryptoEraseLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                          const char* password, std::size_t size);
bool SA_CryptoEraseLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE account, const char* password,
                                    std::size_t size);
SA_BYTE SA_CanRekeyLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE keepData, SA_BYTE account,
                                    const char* password, std::size_t size);
bool SA_RekeyLogicalDriveSafe(PCDA cda, SA_WORD ld, SA_BYTE keepData, SA_BYTE account,
                              const char* password, std::size_t size);
SA_BYTE SA_CanRekeyArraySafe(PCDA cda, SA_WORD array, SA_BYTE keepData, SA_BYTE account,
                             const char* password, std::size_t size);
bool SA_RekeyArraySafe(PCDA cda, SA_WORD array, SA_BYTE keepData, SA_BYTE account,
                       const char* password, std::size_t size);
SA_BYTE SA_CanRecoverEncryptionPasswordSafe(PCDA cda, const char* answer, std::size_t answerSize,
                                            const char* password, std::size_t passwordSize);
bool SA_RecoverEncryptionPasswordSafe(PCDA cda, const char* answer, std::size_t answerSize,
                                      const char* password, std::size_t passwordSize);
SA_BYTE SA_CanUnlockControllerSafe(PCDA cda, const char* bootPassword, std::size_t size);
bool SA_UnlockControllerSafe(PCDA cda, const char* bootPassword, std::size_t size);
bool _SA_HideLogicalDrive(PCDA cda, SA_WORD ld, bool hide);
SA_BYTE SA_CanRekeyControllerSafe(PCDA cda, SA_BYTE account, const char* password,
                                  std::size_t size);
bool SA_RekeyControllerSafe(PCDA cda, SA_BYTE account, const char* password, std::size_t size);
SA_BYTE SA_CanImportEncryptionMasterKeySafe(PCDA cda, const char* key, std::size_t keySize,
                                            SA_BYTE account, const char* password,
                                            std::size_t size);
SA_BYTE SA_ImportEncryptionMasterKeySafe(PCDA cda, const char* key, std::size_t keySize,
                                         SA_BYTE account, const char* password, std::size_t size);
SA_BYTE SA_CanRefreshRemoteMasterKey(PCDA cda);
bool SA_RefreshRemoteMasterKey(PCDA cda);
SA_BYTE SA_CanRestoreLogicalDriveVolatileKeySafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                                 const char* password, std::size_t size);
bool SA_RestoreLogicalDriveVolatileKeySafe(PCDA cda, SA_WORD ld, SA_BYTE account,
                                           const char* password, std::size_t size);
SA_BYTE SA_GetEditableEncryptionPlaintextVolumesAllowed(PCDA cda);
SA_BYTE SA_GetEditableControllerFirmwareLock(PCDA cda);
// 1 copied; 2 no editable configuration; 3 no buffer; 4 the buffer is too small.
SA_BYTE SA_GetEditableEncryptionRecoveryQuestion(PCDA cda, char* buffer, std::size_t size);
// Page 9 of an account: 0 for an account above 1, without a local or remote configuration, or
// when it cannot be read.
SA_QWORD SA_GetEncryptionAccountCounter(PCDA cda, SA_BYTE account);
bool _SA_AnyLogicalDriveLocked(PCDA cda);
// 1 when the editable configuration holds a logical drive that is new (not on the controller).
SA_BYTE _SA_AnyNewEditableLogicalDrive(PCDA cda);
// The position of a logical drive in the list of an array of the editable configuration,
// (std::size_t)-1 when it is not there (or there is no such array). Takes no lock: the editable
// configuration's callers hold it.
std::size_t _SA_FindEditableArrayLogicalDrive(PCDA cda, SA_WORD array, SA_WORD ld);
