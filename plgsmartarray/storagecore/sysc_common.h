// Memory, strings and time of the controller library. Each reports a failure through the
// diagnostic output with the caller's file and line and returns the error (22 a missing source or
// destination, 34 a destination too small); the destination of a failed copy is zero-filled (the
// memory copy) or emptied (the string calls). None ends the process.
#pragma once

#include "sysc_types.h"

#include <cstdarg>
#include <ctime>

void* _SC_Malloc(std::size_t size, const char* file, unsigned line);
void _SC_Free(void* block, const char* file, unsigned line);
void* _SC_Realloc(void* block, std::size_t size);

int _SC_MemCopy(void* destination, std::size_t destinationSize, const void* source,
                std::size_t count, const char* file, unsigned line);
int _SC_StrCopy(char* destination, std::size_t destinationSize, const char* source,
                const char* file, unsigned line);
int _SC_StrCat(char* destination, std::size_t destinationSize, const char* source, const char* file,
               unsigned line);
int _SC_StrNCopy(char* destination, std::size_t destinationSize, const char* source,
                 std::size_t count, const char* file, unsigned line);
int _SC_StrNCat(char* destination, std::size_t destinationSize, const char* source,
                std::size_t count, const char* file, unsigned line);
std::size_t _SC_StrNLen(const char* text, std::size_t maximum);
char* _SC_StrTok(char* text, const char* delimiters, char** context);
int _SC_ScanF(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
// -1 when the text does not fit or cannot be formatted.
int _SC_VSNPrintf(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
// One line of standard input without its line break; none at the end of input.
char* _SC_GetS(char* buffer, std::size_t size);
int _SC_MaxPathLength(int flag);

// Under the time lock: a newly allocated local broken-down time (the caller frees it with
// _SC_Free); none when out of memory, when the value cannot be converted, or outside the
// platform's life.
std::tm* _SC_LocalTime(SA_INT64 time);
SA_INT64 _SC_MakeTime(std::tm* value);

#define SC_MALLOC(size) _SC_Malloc((size), __FILE__, __LINE__)
#define SC_FREE(block) _SC_Free((block), __FILE__, __LINE__)
#define SC_MEMCOPY(destination, destinationSize, source, count)                                    \
    _SC_MemCopy((destination), (destinationSize), (source), (count), __FILE__, __LINE__)
#define SC_STRCOPY(destination, destinationSize, source)                                           \
    _SC_StrCopy((destination), (destinationSize), (source), __FILE__, __LINE__)
