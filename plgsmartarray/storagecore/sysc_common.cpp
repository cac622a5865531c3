// Memory, bounded strings and time.
#include "sysc_common.h"

#include "Linux/ScPlatform_Linux.h"
#include "sysc_debug.h"
#include "sysc_platform.h"
#include "sysc_synchronization.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ERROR_INVALID = 22;
constexpr int ERROR_RANGE = 34;

int StringFailure(const char* what, char* destination, std::size_t destinationSize, int error,
                  const char* file, unsigned line) {
    if (destination != nullptr && destinationSize > 0) {
        destination[0] = 0;
    }
    _SC_DebugPrint(1, 0, "Failed to %s: %s:%u", what, file, line);
    return error;
}

// Appends at most count characters of source behind the text already in destination.
int Append(const char* what, char* destination, std::size_t destinationSize, const char* source,
           std::size_t count, const char* file, unsigned line) {
    if (destination == nullptr || destinationSize == 0) {
        return StringFailure(what, destination, destinationSize, ERROR_INVALID, file, line);
    }
    const std::size_t present = _SC_StrNLen(destination, destinationSize);
    if (source == nullptr || present == destinationSize) {
        return StringFailure(what, destination, destinationSize, ERROR_INVALID, file, line);
    }
    const std::size_t length = _SC_StrNLen(source, count);
    if (present + length >= destinationSize) {
        return StringFailure(what, destination, destinationSize, ERROR_RANGE, file, line);
    }
    std::memcpy(destination + present, source, length);
    destination[present + length] = 0;
    return 0;
}

} // namespace

void* _SC_Malloc(std::size_t size, const char* /*file*/, unsigned /*line*/) {
    return std::malloc(size);
}

void _SC_Free(void* block, const char* /*file*/, unsigned /*line*/) {
    std::free(block);
}

void* _SC_Realloc(void* block, std::size_t size) {
    return std::realloc(block, size);
}

int _SC_MemCopy(void* destination, std::size_t destinationSize, const void* source,
                std::size_t count, const char* file, unsigned line) {
    if (count == 0) {
        return 0;
    }
    if (destination != nullptr && source != nullptr && destinationSize >= count) {
        std::memmove(destination, source, count);
        return 0;
    }
    if (destination != nullptr) {
        std::memset(destination, 0, destinationSize);
    }
    _SC_DebugPrint(1, 0, "%s: %s:%u", "Failed to memcpy_s", file, line);
    return destination == nullptr || source == nullptr ? ERROR_INVALID : ERROR_RANGE;
}

int _SC_StrCopy(char* destination, std::size_t destinationSize, const char* source,
                const char* file, unsigned line) {
    if (destination != nullptr && destinationSize > 0) {
        destination[0] = 0;
    }
    return Append("strcpy_s", destination, destinationSize, source, static_cast<std::size_t>(-1),
                  file, line);
}

int _SC_StrCat(char* destination, std::size_t destinationSize, const char* source, const char* file,
               unsigned line) {
    return Append("strcat_s", destination, destinationSize, source, static_cast<std::size_t>(-1),
                  file, line);
}

int _SC_StrNCopy(char* destination, std::size_t destinationSize, const char* source,
                 std::size_t count, const char* file, unsigned line) {
    if (destination != nullptr && destinationSize > 0) {
        destination[0] = 0;
    }
    return Append("strncpy_s", destination, destinationSize, source, count, file, line);
}

int _SC_StrNCat(char* destination, std::size_t destinationSize, const char* source,
                std::size_t count, const char* file, unsigned line) {
    return Append("strncat_s", destination, destinationSize, source, count, file, line);
}

std::size_t _SC_StrNLen(const char* text, std::size_t maximum) {
    if (text == nullptr) {
        return 0;
    }
    std::size_t length = 0;
    while (length < maximum && text[length] != 0) {
        ++length;
    }
    return length;
}

char* _SC_StrTok(char* text, const char* delimiters, char** context) {
    return ::strtok_r(text, delimiters, context);
}

int _SC_ScanF(const char* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vsscanf(text, format, arguments);
    va_end(arguments);
    return result;
}

int _SC_VSNPrintf(char* buffer, std::size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr || size == 0 || format == nullptr) {
        return -1;
    }
    const int length = std::vsnprintf(buffer, size, format, arguments);
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}

char* _SC_GetS(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0 || size > 0x7FFFFFFF ||
        std::fgets(buffer, static_cast<int>(size), stdin) == nullptr) {
        return nullptr;
    }
    buffer[std::strcspn(buffer, "\n")] = 0;
    return buffer;
}

int _SC_MaxPathLength(int flag) {
    return flag != 0 ? 260 : -1;
}

std::tm* _SC_LocalTime(SA_INT64 time) {
    SC_LOCK* lock = _SC_GetTimeLock();
    if (_SC_MutexEnter(lock) == 0) {
        return nullptr;
    }
    auto* result = static_cast<std::tm*>(SC_MALLOC(sizeof(std::tm)));
    if (result != nullptr && !StorageCore::Platform::LocalTime(time, *result)) {
        SC_FREE(result);
        result = nullptr;
    }
    _SC_MutexLeave(lock);
    return result;
}

SA_INT64 _SC_MakeTime(std::tm* value) {
    return value != nullptr ? StorageCore::Platform::MakeTime(*value) : -1;
}
