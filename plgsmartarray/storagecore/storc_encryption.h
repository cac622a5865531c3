// The read side of the controller's encryption that the drive, array and controller calls need:
// the controller's encryption status word and the per-drive encryption information. Each takes
// the controller lock.
#pragma once

#include "storc_cda.h"

SA_QWORD SA_GetControllerEncryptionStatus(PCDA cda);
SA_DWORD SA_GetLogicalDriveEncryptionInfo(PCDA cda, SA_WORD logicalDrive);
SA_DWORD SA_GetPhysicalDriveEncryptionInfo(PCDA cda, SA_WORD physicalDrive);

// The fixed recovery question that marks express local encryption: 255 printable characters,
// compared with its terminating zero (256 bytes).
extern const char kExpressLocalEncryptionQuestion[256];

// The logical drive's encryption word from its records alone, without the array derivation that
// SA_GetLogicalDriveEncryptionInfo asks for first (the derivation itself uses it).
SA_DWORD _SA_LogicalDriveEncryptionWord(PCDA cda, SA_WORD logicalDrive);

// 1 express local encryption, 2 local key management, 3 remote key management, 0 none.
SA_BYTE SA_GetControllerEncryptionMode(PCDA cda);
