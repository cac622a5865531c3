// The read side of the controller's encryption that the drive, array and controller calls need:
// the controller's encryption status word and the per-drive encryption information. Each takes
// the controller lock.
#pragma once

#include "storc_cda.h"

SA_QWORD SA_GetControllerEncryptionStatus(PCDA cda);
SA_DWORD SA_GetLogicalDriveEncryptionInfo(PCDA cda, SA_WORD logicalDrive);
SA_DWORD SA_GetPhysicalDriveEncryptionInfo(PCDA cda, SA_WORD physicalDrive);
// The data drives (low byte of SA_GetArrayDriveCounts) of every array that holds at least one
// encrypted logical drive, summed. Each call it makes takes the controller lock.
SA_DWORD SA_GetEncryptedArrayDriveCount(PCDA cda);

// The built-in recovery question that marks express local encryption: 255 printable characters,
// compared with its terminating zero (256 bytes).
extern const char kExpressLocalEncryptionQuestion[256];
// The question express local encryption writes and recognises is a setting of the process whose
// default is the built-in text: a host may set its own (1 to 255 printable characters; false and
// no change otherwise, none restores the default). The current one, zero-padded to 256 bytes.
bool SA_SetExpressLocalEncryptionQuestion(const char* question);
void _SA_GetExpressLocalEncryptionQuestion(char question[256]);

// The logical drive's encryption word from its records alone, without the array derivation that
// SA_GetLogicalDriveEncryptionInfo asks for first (the derivation itself uses it).
SA_DWORD _SA_LogicalDriveEncryptionWord(PCDA cda, SA_WORD logicalDrive);

// 1 express local encryption, 2 local key management, 3 remote key management, 0 none.
SA_BYTE SA_GetControllerEncryptionMode(PCDA cda);

// Key cache setting: bits 0-15 and 16-31 the two parameters, bit 62 enabled, bit 63 supported.
SA_QWORD SA_GetControllerEncryptionKeyCacheSetting(PCDA cda);
// The permission word of account 0 (crypto officer) or 1 (user); 0 when unknown.
SA_DWORD SA_GetEncryptionAccountPermissions(PCDA cda, SA_BYTE account);
// Zero-fills the buffer and copies the stored question when the buffer holds more than 256 bytes.
void SA_GetControllerEncryptionRecoveryQuestion(PCDA cda, char* buffer, std::size_t size);
