// The trace facility: diagnostic records of every module, kept in a ring of the last 65,536 records
// (static data of the base library, so a core dump holds them) and, when file trace is on, in
// rotating trace files under "logs".
//
// A module writes a record only when its trace points (CModuleInfo::GetTrcPoints) have the record's
// flag: 0x40000000 error lines, 0x20000000 status lines, lower bits the module's own areas; bit 31
// asks for the short header. The points stay 0 until a trace object reads them from "trace.ini", so
// a call site costs one AND and a branch while no trace is open:
//
//     TLX_TRACE(0x20000000, "Session %s opened on port %d", name, port);
//
//     if (TLX_MODULE.GetTrcPoints() & 0x40000000) {    // a record built step by step
//         TLX::Internals::CTraceStreamBuffer trace(0x40000000, TLX_MODULE, __FILE__,
//                                                  __PRETTY_FUNCTION__, __LINE__);
//         trace.Format("Open failed:\n%S") << errorLog;
//     }                                                  // written here, when trace ends
//
// The format is that of the format streams (TlxFormat.h); formatting errors in a record are
// swallowed. A record is built on the writer's stack without a lock; the ring and the files have
// locks of their own, so any thread may write at any time.
#pragma once

#include "TlxFormat.h"
#include "TlxModule.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace TLX::Trace {
class CTrace;
}

namespace TLX::Internals {

class CTraceFiles;

// One trace record under construction. The public constructors write the header (when a trace is
// current); the destructor writes the record to the ring and the trace files.
class CTraceStreamBuffer : public Output_Streams::Base_Classes::CFormatStreamBuffer {
public:
    // function: the qualified name, or a compiler's full signature (__PRETTY_FUNCTION__), of which
    // the header shows the qualified name only.
    CTraceStreamBuffer(unsigned flag, const Misc::CModuleInfo& module, const char* file,
                       const char* function, unsigned line);
    CTraceStreamBuffer(unsigned flag, const Misc::CModuleInfo& module, const char* function,
                       unsigned line);
    CTraceStreamBuffer(const CTraceStreamBuffer&) = delete;
    CTraceStreamBuffer& operator=(const CTraceStreamBuffer& other);
    ~CTraceStreamBuffer() override;

protected:
    friend class Trace::CTrace;

    // A record without header (the trace's banner).
    CTraceStreamBuffer();

    unsigned Write(const char* text, size_t count, unsigned upper) override;
    unsigned Fill(int ch, size_t count) override;

private:
    void WriteHeader(unsigned flag, const Misc::CModuleInfo& module, const char* file,
                     const char* function, unsigned line);

    Strings::CStringVar m_Text;
};

// The ring of the last records: 65,536 lines of at most 255 characters. Nothing in the system reads
// it; it is there to be found in a memory dump.
class CCircularBuffer : public Threading::Native_OS::CCriticalSection {
public:
    static constexpr unsigned NUMBER_OF_LINES = 0x10000;
    static constexpr unsigned LINE_SIZE = 256;

    CCircularBuffer();
    ~CCircularBuffer() override;

    // Stores the text as the next line; an empty text is not stored.
    void Write(const Strings::CStringRef& text);
    // The same with a line end added to the text.
    void Write(const char* text, size_t length, bool lineEnd);

    unsigned GetWriteIndex() const;
    const char* GetLine(unsigned index) const { return m_Lines[index & m_uIndexMask]; }

private:
    unsigned m_uWriteIndex = 0;
    unsigned m_uNumLines = NUMBER_OF_LINES;
    unsigned m_uIndexMask = NUMBER_OF_LINES - 1;
    char m_Lines[NUMBER_OF_LINES][LINE_SIZE];
};

// Writes one record of flag with the arguments streamed into fmt (the body of TLX_TRACE).
template <class... A>
void TraceRecord(unsigned flag, const Misc::CModuleInfo& module, const char* file,
                 const char* function, unsigned line, const char* fmt, const A&... args) {
    CTraceStreamBuffer record(flag, module, file, function, line);
    Output_Streams::CFormatStream stream = record.Format(fmt);
    static_cast<void>((stream << ... << args));
}

} // namespace TLX::Internals

namespace TLX::INI_Files {
class CIniFile;
}

namespace TLX::Trace {

// The trace of a process: opened from a trace INI file, it sets the trace points of every module
// and becomes the current trace. One trace may be opened per process; a closed trace stays current
// until it is destroyed, so that no second one starts.
class CTrace {
public:
    CTrace();
    CTrace(const CTrace&) = delete;
    CTrace& operator=(const CTrace&) = delete;
    virtual ~CTrace();

    // Reads the section of the INI file, sets up file trace and writes the banner. Raises
    // TLX_ERR_SECOND_TRACE_INSTANCE when a trace is current, and the INI file's errors.
    unsigned Open(const boost::filesystem::path& iniPath, const std::string& section);
    // The same with the settings read already into the image (the file's own reader told what
    // it could not read); iniPath names the folder above which the trace files go.
    unsigned Open(INI_Files::CIniFile& settings, const boost::filesystem::path& iniPath,
                  const std::string& section);
    // Sets every module's trace points to 0 and ends file trace.
    unsigned Close();

    // The current trace, or null.
    static CTrace* Current() { return __atomic_load_n(&m_pTlxTrace, __ATOMIC_ACQUIRE); }

    static CTrace* m_pTlxTrace;

protected:
    friend class Misc::CModuleInfo;
    friend class Internals::CTraceFiles;

    // A module registered while this trace is current.
    void ModuleLoaded(Misc::CModuleInfo& module);
    void SetModuleFlags(Misc::CModuleInfo& module);

private:
    struct MODULE_FLAGS {
        MODULE_FLAGS* pNext;
        unsigned uTrcPoints;
        Strings::TString<64> Name;
    };

    void DeleteModuleFlags();
    // Reads the section into the module list and the settings and starts the files.
    void ReadSettings(INI_Files::CIniFile& ini, const boost::filesystem::path& iniPath,
                      const std::string& section);
    void StartFiles(const boost::filesystem::path& iniPath, unsigned maxFileSize,
                    unsigned maxBackupIndex);
    void WriteBanner();

    // Also set by the files when their volume runs full.
    unsigned m_uClosed = 1;
    unsigned m_uFileTrace = 0;
    MODULE_FLAGS* m_pModuleFlags = nullptr;
    std::string m_TraceFolder;
    Threading::Native_OS::CCriticalSection m_Lock;
    std::unique_ptr<Internals::CTraceFiles> m_pFiles;
};

} // namespace TLX::Trace

// One record of flag under the module's trace points; the arguments fill fmt's fields.
#define TLX_TRACE(flag, ...)                                                                       \
    do {                                                                                           \
        if ((TLX_MODULE).GetTrcPoints() & (flag))                                                  \
            ::TLX::Internals::TraceRecord((flag), (TLX_MODULE), __FILE__, __PRETTY_FUNCTION__,     \
                                          __LINE__, __VA_ARGS__);                                  \
    } while (0)
