// Module records and the process-wide services beside them.
//
// Every library and program names itself to the base library with one static CModuleInfo (id,
// name, version, message file, error list). The records of the loaded modules form one list, newest
// first; it turns error codes into words, and its unload counter tells error logs whether their
// source records still point into loaded modules.
//
// Beside them: the application object (process path, message-file search path, debug-wait flag),
// the library clock and the system time, host and DNS names, and a growable descriptor set.
#pragma once

#include "TlxLanguage.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace TLX::Misc {

class CModuleInfo {
public:
    using CLngFile = Language_Support::CLanguageSupport::CLngFile;
    using ERROR_MSG_LIST = Language_Support::CLanguageSupport::ERROR_MSG_LIST;

    CModuleInfo(unsigned id, const char* name, const char* version, CLngFile* lngFile,
                const ERROR_MSG_LIST* errorList);
    CModuleInfo(const CModuleInfo&) = delete;
    CModuleInfo& operator=(const CModuleInfo&) = delete;
    virtual ~CModuleInfo();

    // The message text of code into out; raw != 0 copies it as stored, 0 converts it from UTF-8.
    virtual void GetErrorMsg(Strings::CStringVar& out, unsigned code, unsigned raw) const;

    unsigned GetModuleId() const { return m_uModuleId; }
    const char* GetModuleName() const { return m_pName; }
    const char* GetVersionInfo() const { return m_pVersion; }
    // The trace points are read without a lock at every trace call site and set by the trace
    // facility; the plain atomic access costs the call sites nothing.
    unsigned GetTrcPoints() const { return __atomic_load_n(&m_uTrcPoints, __ATOMIC_RELAXED); }
    void SetTrcPoints(unsigned points) {
        __atomic_store_n(&m_uTrcPoints, points, __ATOMIC_RELAXED);
    }
    unsigned CheckTrcPoint(unsigned flag, unsigned enabled) const {
        return enabled && (GetTrcPoints() & flag) ? 1 : 0;
    }

    static CModuleInfo* Enum(CModuleInfo* previous);
    // Takes the module lock; the guard releases it.
    static unsigned Lock(Threading::CSyncGuard& guard);
    // Read without the module lock by any thread that raises an error, while an unload on another
    // thread counts up under it.
    static unsigned GetUnloadCounter() { return __atomic_load_n(&m_uUnloadCnt, __ATOMIC_ACQUIRE); }

    static CModuleInfo* m_pFirst;
    static unsigned m_nModulCnt;
    static unsigned m_uUnloadCnt;

private:
    unsigned m_uTrcPoints = 0;
    const char* m_pName;
    const char* m_pVersion;
    CLngFile* m_pLngFile;
    const ERROR_MSG_LIST* m_pErrorList;
    unsigned m_uModuleId;
    CModuleInfo* m_pNext = nullptr;
};

} // namespace TLX::Misc

namespace TLX {
extern Misc::CModuleInfo TLX_MODULE_INFO_TlxLib;
}

namespace TLX::Exceptions {
struct NATIVE_ERROR;
}

namespace TLX::Functions {

// The record whose id is (codeOrId >> 16) & 0x1FFF when bit 29 is set, else codeOrId; null if none.
Misc::CModuleInfo* GetModuleInfo(unsigned codeOrId);
// Time since the base library was loaded, in the given units per second; raw: nanoseconds. The
// scaling keeps whole seconds apart from the remainder, so no unit up to 2^32 per second overflows
// within centuries of up time.
uint64_t GetTickTime(unsigned unitsPerSecond);
uint64_t GetTickTime();
uint64_t GetCurrentProcessID();
// The current directory; out is cleared first.
void GetCurrentDirectoryA(Strings::CStringVar& out);
// The machine's host name (without domain) and its DNS domain (empty when it has none); 1, or
// raises TLX_ERR_DNS_NAME when the system has no host name to give.
unsigned GetDnsName(std::string& host, std::string& domain);
unsigned GetDnsName(Strings::CStringVar& host, Strings::CStringVar& domain);
// {2, errno}: the operating system's error of the calling thread.
Exceptions::NATIVE_ERROR GetOsError();
// {3, errno}: the run-time library's error.
Exceptions::NATIVE_ERROR GetErrno();
// Checks the run-time library's heap. The C library here has no heap walk to offer; the sanitizer
// builds check the heap on every access instead, so this does nothing.
void HeapCheck();

} // namespace TLX::Functions

namespace TLX::Misc {

// The system time in milliseconds since 1970-01-01 00:00 UTC.
uint64_t now();
// The steady clock (the one GetTickTime counts) in milliseconds and nanoseconds.
std::chrono::milliseconds nowMS();
std::chrono::nanoseconds nowNS();
// b - a in milliseconds.
uint64_t timeDiffAsMS(std::chrono::nanoseconds a, std::chrono::nanoseconds b);
uint64_t timeDiffAsMS(std::chrono::milliseconds a, std::chrono::milliseconds b);
// The computer name (at most 260 characters); 1, or 0 with an empty text when the system fails.
unsigned hostname(std::string& name);

// The application object: the process path, the search path of the message files and the
// debug-wait flag. The base library holds a default one; a program that derives its own makes it
// the current one (pTlxApp) for its lifetime.
class CTlxApplication {
public:
    CTlxApplication(const CTlxApplication&) = delete;
    CTlxApplication& operator=(const CTlxApplication&) = delete;
    virtual ~CTlxApplication();

    // The application's text for an error code; the base has none: out is emptied and 129 returned.
    virtual unsigned GetErrorMessage(Strings::CStringVar& out, unsigned code);

    // Folders separated by ';'.
    void GetNlsSearchPath(Strings::CStringVar& out) const;
    void SetNlsSearchPath(const Strings::CSubStringRef& path);
    void SetNlsSearchPath(const boost::filesystem::path& path);
    bool GetDebugWait() const { return m_bDebugWait; }
    void SetDebugWait(bool wait) { m_bDebugWait = wait; }

    // The full path of the process's executable, read once; 1 when it is not empty.
    static unsigned GetProcessPath(boost::filesystem::path& path);
    static unsigned GetProcessPath(Strings::CStringVar& path);
    // The system's Windows folder: there is none on this platform, so the path is emptied and 0
    // returned.
    static unsigned GetWindowsPath(boost::filesystem::path& path);
    // Always 0 on this platform.
    static unsigned GetCommandPath(const std::string& command, boost::filesystem::path& path);

    // For tests: from now on the process path is folder/<the executable's file name>, so that
    // everything that finds its files beside the program looks into a test's own install tree. An
    // empty folder goes back to the executable's real path.
    static void SetProgramDirectory(const boost::filesystem::path& folder);

protected:
    CTlxApplication();

private:
    Strings::CStringVar m_NlsSearchPath;
    bool m_bDebugWait = false;
};

// The current application object; null once the default one has ended.
extern CTlxApplication* pTlxApp;

// A set of socket descriptors that grows beyond its 64 inline places. It keeps the handles as a
// counted list (the layout of the set the callers were written for); a caller waits on it by
// building its poll list from GetCount and GetHandles.
class CFileDescriptorSet {
public:
    static constexpr int INVALID_HANDLE = -1;

    CFileDescriptorSet() : m_pHandles(m_Inline) {}
    CFileDescriptorSet(const CFileDescriptorSet&) = delete;
    CFileDescriptorSet& operator=(const CFileDescriptorSet&) = delete;
    ~CFileDescriptorSet() { Free(); }

    // Releases a heap set; the first 64 handles move back inline.
    void Free();
    // Adds h unless present, growing to 2 x capacity + 2 when full.
    void Set(int h);
    // Removes h and closes the gap.
    void Clear(int h);
    int IsSet(int h) const;
    void Zero() { m_uCount = 0; }
    int Size() const { return static_cast<int>(m_uCapacity); }
    // Grows to n, or shrinks to 0; other shrinking requests are ignored.
    void Resize(unsigned n);

    unsigned GetCount() const { return m_uCount; }
    const int* GetHandles() const { return m_pHandles; }

private:
    static constexpr unsigned INLINE_CAPACITY = 64;

    unsigned m_uCapacity = INLINE_CAPACITY;
    unsigned m_uCount = 0;
    int* m_pHandles;
    int m_Inline[INLINE_CAPACITY];
};

// Within its scope a run-time library function given an invalid parameter returns its error result
// instead of ending the process. The C library here reports such parameters by its results anyway,
// so the guard has nothing to install.
class RAII_RuntimeInvalidParameterHandler {
public:
    RAII_RuntimeInvalidParameterHandler() = default;
    RAII_RuntimeInvalidParameterHandler(const RAII_RuntimeInvalidParameterHandler&) = delete;
    RAII_RuntimeInvalidParameterHandler&
    operator=(const RAII_RuntimeInvalidParameterHandler&) = delete;
    ~RAII_RuntimeInvalidParameterHandler() = default;
};

} // namespace TLX::Misc

namespace TLX::Internals {

// The library clock's conversion of nanoseconds into units per second.
uint64_t ScaleTicks(uint64_t nanoseconds, unsigned unitsPerSecond);

// The type of the base library's default application object.
class CMyApplication : public Misc::CTlxApplication {
public:
    CMyApplication();
    ~CMyApplication() override;
};

} // namespace TLX::Internals
