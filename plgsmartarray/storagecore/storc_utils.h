// Small functions shared by the whole controller library: the trimming copy that every string
// property uses, number and byte texts, byte order, CRC-32 and CRC-8, arithmetic on counts and
// bits, duplicate removal in record arrays, case-insensitive comparison, letter names, the default
// logical drive label, the locked local time and a hexadecimal dump to a file.
#pragma once

#include "sysc_types.h"

#include <cstdio>
#include <ctime>

struct CDA;

// The maximum write-cache percentage of the controller: 255 unless its cache configuration
// status can be read and reports a split; else (total - reserved) x 100 / total.
SA_BYTE SA_GetControllerMaxWriteCachePercent(CDA* cda, SA_BYTE mode);

// Zero-fills the destination, then copies the source without leading and trailing blanks (when
// asked), passing each character through a filter: it stays when (any character is allowed or it
// is a letter or digit) and (unprintable ones are allowed or it is printable), else it becomes the
// replacement (0 drops it). Callers pass a size larger than the field, so the result stays
// terminated.
void _SA_CopyTrimmed(const char* source, std::size_t sourceLength, char* destination,
                     std::size_t destinationSize, bool trimLeading, bool trimTrailing,
                     bool allowAny, bool allowUnprintable, char replacement);

// Digits of the value in the base, most significant first, zero-terminated; the buffer holds 65
// bytes. Base 0 leaves the buffer as it is; base 1 writes value ones.
char* _SA_UnsignedToString(SA_QWORD value, char* buffer, SA_DWORD base);
char* _SA_ToDecimal(SA_QWORD value, char* buffer);
char* _SA_ToBinary(SA_QWORD value, char* buffer);
char* _SA_ToOctal(SA_QWORD value, char* buffer);
char* _SA_ToHex(SA_QWORD value, char* buffer);
char* _SA_SignedToDecimal(SA_INT64 value, char* buffer);

// Two upper-case hexadecimal digits per byte, zero-terminated; the Safe form does nothing when
// the size is below 2 x count + 1 or an argument is missing.
void _SA_BytesToHexSafe(char* text, std::size_t size, const SA_BYTE* bytes, std::size_t count);
void _SA_BytesToHex(char* text, const SA_BYTE* bytes, std::size_t count);

bool _SA_IsDecimalString(const char* text);
// The position of the first character at or after start that is in the set; -1 when none, when
// a text is missing or empty, or when start is not below the text's length.
long _SA_FindFirstOf(const char* text, const char* set, std::size_t start);
long _SA_FindFirstOfSafe(const char* text, std::size_t textSize, const char* set,
                         std::size_t setSize, std::size_t start);
// The difference of the first differing lower-cased characters; 0 when equal up to the end of
// the first text.
int _SA_CompareNoCase(const char* first, const char* second);
int _SA_CompareNoCaseN(const char* first, const char* second, std::size_t count);

// The letter name of n: 0 is A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
char* SA_GetLetterName(char* buffer, SA_DWORD number);
char* SA_GetLetterNameSafe(char* buffer, std::size_t size, SA_DWORD number);
// "Logical Drive " followed by n + 1; false when the buffer is missing or smaller than 20.
bool SA_GetDefaultLogicalDriveLabel(SA_WORD logicalDrive, char* buffer, std::size_t size);

SA_QWORD _SA_GreatestCommonDivisor(SA_QWORD a, SA_QWORD b);
SA_QWORD _SA_LeastCommonMultiple(SA_QWORD a, SA_QWORD b);
SA_DWORD _SA_CountSetBits(const SA_BYTE* bytes, std::size_t length);
SA_WORD _SA_CountSetBits32(SA_DWORD value);

// The standard CRC-32 (reflected, polynomial 0xEDB88320, all ones in, complemented out) and the
// CRC-8 of polynomial 0x07 with no reflection and no final XOR (the SMBus form).
SA_DWORD SA_ComputeCRC32(const void* data, std::size_t length);
SA_BYTE SA_ComputeCRC8(const void* data, std::size_t length);

// Compares each record with every later one; a later record for which the predicate answers 0
// moves to the end of the array and the count drops. Survivors keep their order.
using SA_RECORD_PREDICATE = int (*)(const void* first, const void* later);
void _SA_RemoveDuplicateRecords(void* records, SA_DWORD* count, std::size_t recordSize,
                                SA_RECORD_PREDICATE predicate);

// Byte order: the host is little-endian.
SA_BYTE SA_IsHostLittleEndian();
SA_WORD SA_HostToBigEndian16(SA_WORD value);
SA_DWORD SA_HostToBigEndian32(SA_DWORD value);
SA_QWORD SA_HostToBigEndian64(SA_QWORD value);
SA_WORD SA_HostToLittleEndian16(SA_WORD value);
SA_DWORD SA_HostToLittleEndian32(SA_DWORD value);
SA_QWORD SA_HostToLittleEndian64(SA_QWORD value);
SA_WORD SA_Swap16(SA_WORD value);
SA_DWORD SA_Swap32(SA_DWORD value);
SA_QWORD SA_Swap64(SA_QWORD value);

// Local broken-down time under the time lock, into one static result that callers copy before
// handing it on; none outside the platform's life.
std::tm* _SA_LocalTime(SA_INT64 time);

// A hexadecimal dump to an open file: bytes of each line from the last to the first, the offset,
// the bytes as characters.
void _SA_HexDump(std::FILE* file, const void* data, std::size_t length);

// The editable configuration, field by field, in the diagnostic output at `level` (one message a
// line, kept together); nothing when that level prints nothing.
void SA_DumpEditableConfiguration(CDA* cda, SA_BYTE level);
