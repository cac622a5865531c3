// Exceptions, error logs and the throw-state protocol: the one way failures are reported.
//
// A failure is raised with an error code, optionally a native error and a message; the exception
// object is a plain `unsigned` 0, and the data travels in an error-log block of the raising thread.
// Each catch site adds its source line (and a text, if it wants) and then passes the exception on
// or ends it. Which of the two is decided by the caller's exception mode: mode 0 lets exceptions
// out, mode 1 (everything that runs inside a catch block) wants failure results (0), and the ended
// error becomes the thread's last error log (CCurrentThread().GetErrorLog()). Every function that
// raises or catches keeps one CThrowState on its stack; it restores the caller's mode when it ends.
//
// Each library defines TLX_MODULE as the expression naming its module record (a CModuleInfo), e.g.
// with target_compile_definitions(mylib PRIVATE TLX_MODULE=MyLib::MODULE_INFO); the helpers below
// record it with every raise and catch site.
//
// Raising (the line is taken from the call site; arguments fill the message's fields):
//     TLX_RAISE(ts, TLX::TLX_ERR_INI_MISSING, "File=%s", name);
//     TLX_RAISE(ts, TLX::TLX_ERR_INI_IO, "");                           // no message
//     TLX_RAISE_NATIVE(ts, TLX::TLX_ERR_INI_IO, TLX::Functions::GetErrno(), "File=%s", name);
// The base library's codes have names (TlxErrors.h); other modules name theirs the same way.
//
// Catching (the five patterns of the system):
//     unsigned CIni::Open(const char* name) {
//         TLX::Threading::CThrowState ts;
//         try {
//             ...raise or call what raises...
//             return 1;
//         } catch (unsigned) {
//             return TLX_THROW_NEXT(ts);                 // (1) pass on, or 0 in mode 1
//         }
//     }
//     catch (unsigned) {                                 // (2) add a text, then pass on (mode 0)
//         auto log = TLX_CONTINUE(ts);                   //     or end it and return the result
//         log.Format("Key=%s") << key;
//         return log.tryThrow(0);
//     }
//     catch (unsigned) {                                 // (3) keep and report
//         TLX::Exceptions::CErrorLog err;
//         TLX_CONTINUE(ts) >> err;
//         trace.Format("Open failed:\n%S") << err;
//         return 0;
//     }
//     catch (unsigned) { TLX_CONTINUE(ts).Clear(); }     // (4) drop
//     catch (unsigned) { TLX_END_EXCEPTION(ts); }        // (5) end quietly (last error log)
//     catch (unsigned) {                                 // a loop that serves on in mode 0
//         TLX::Internals::CThrowGuard guard;
//         TLX_CONTINUE_GUARDED(ts, guard) >> lastError;
//     }
// The catch-site calls belong inside the catch block (passing on rethrows the exception being
// handled). A log that is neither passed on nor moved away ends the exception when it goes out of
// scope: its error becomes the thread's last error log. The error-log text is written by a format
// stream: "%s" the short form, "%S" the long one with the catch sites.
#pragma once

#include "TlxErrors.h"
#include "TlxFormat.h"
#include "TlxSync.h"

#include <cstdint>
#include <string>

namespace boost {
template <class Ch, class Tr, class Alloc>
class basic_format;
}

namespace TLX::Misc {
class CModuleInfo;
}

namespace TLX {
// The base library's module record (TlxModule.h).
extern Misc::CModuleInfo TLX_MODULE_INFO_TlxLib;
} // namespace TLX

namespace TLX::Internals {
class CThreadCB;
class CThrowGuard;
} // namespace TLX::Internals

namespace TLX::Threading {
class CThrowState;
}

namespace TLX::Exceptions {

using boost_format = boost::basic_format<char, std::char_traits<char>, std::allocator<char>>;

// One static record per raise or catch site.
struct SOURCE_INFO {
    const Misc::CModuleInfo* pModule;
    const char* pFile;
    unsigned uLine;
};

// An operating-system or library error beside an error code: module 2 = operating system (errno),
// 3 = run-time library, 4 = TLS library.
struct NATIVE_ERROR {
    unsigned uModuleId;
    unsigned uNumber;
};

struct ERRLOG_ENTRY {
    const SOURCE_INFO* pSource;
    uint64_t uTextOffset; // 0 = no text
};

// One error-log block: this header, the text area behind it, the entry array at the end.
struct ERRLOG_DATA {
    unsigned uCode;
    NATIVE_ERROR Native;
    unsigned uCount;
    unsigned uEntryCapacity;
    unsigned uHeader;
    unsigned uUnloadCnt;
    SOURCE_INFO RaiseSite;
    ERRLOG_DATA* pLink;
    ERRLOG_ENTRY* pEntries;
    uint64_t uTextCapacity;
    uint64_t uTextLength;

    char* Text() { return reinterpret_cast<char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

} // namespace TLX::Exceptions

namespace TLX::Internals {

// The format-stream sink into an error-log block.
class CExceptionBuffer : public Output_Streams::Base_Classes::CFormatStreamBuffer {
public:
    ~CExceptionBuffer() override;
    unsigned Write(const char* text, size_t count, unsigned upper) override;
    unsigned Fill(int ch, size_t count) override;

protected:
    CExceptionBuffer() : CFormatStreamBuffer(OPT_SWALLOW_ERRORS) {}
    // Makes room for n more text bytes (and their NUL); false when the block cannot grow.
    bool ResizeBuffer(size_t n);
    // Adds room for eight more entries.
    bool GrowEntries();
    // Ends the current text: a line end when the column is not 0, then a NUL.
    void EndText(bool nulAlways);
    // Makes the block the thread's last error log.
    void MakeLastErrorLog(CThreadCB* threadCB);

    Exceptions::ERRLOG_DATA* m_pData = nullptr;
};

// The number of threads whose exception mode is not 0; while it is 0 a function entering its
// throw state needs nothing of its thread.
struct CThrowStateData {
    static Threading::CSyncCounter m_DisableCnt;
};

} // namespace TLX::Internals

namespace TLX::Exceptions {

class CException;

// The message stream of a raise.
class CFormatStreamCurrExc : public Output_Streams::CFormatStream {
public:
    CFormatStreamCurrExc(const CFormatStreamCurrExc&) = default;
    CFormatStreamCurrExc& operator=(const CFormatStreamCurrExc&) = default;
    CException* currExcGet() const { return m_pException; }

    template <class T>
    CFormatStreamCurrExc& operator<<(const T& arg) {
        CFormatStream::operator<<(arg);
        return *this;
    }
    // Completes the message with the rest of the format text and throws.
    [[noreturn]] void tryThrow();
    // Streams the arguments into the message and throws.
    template <class... A>
    [[noreturn]] void Throw(const A&... args) {
        (CFormatStream::operator<<(args), ...);
        tryThrow();
    }

private:
    friend class CException;
    CFormatStreamCurrExc(CException* exception, const char* fmt);
    CException* m_pException;
};

// The raising side: made by CThrowState::StartException, fed by prepareThrow, thrown by tryThrow.
class CException : public Internals::CExceptionBuffer {
public:
    CException(const CException&) = delete;
    CException& operator=(const CException&) { return *this; }
    ~CException() override;

    CFormatStreamCurrExc prepareThrow(unsigned code);
    CFormatStreamCurrExc prepareThrow(unsigned code, const char* fmt);
    CFormatStreamCurrExc prepareThrow(unsigned code, const NATIVE_ERROR& native, const char* fmt);
    CFormatStreamCurrExc prepareThrow(unsigned code, const SOURCE_INFO& site, const char* fmt);
    CFormatStreamCurrExc prepareThrow(unsigned code, const boost_format& fmt);
    CFormatStreamCurrExc prepareThrow(unsigned code, const NATIVE_ERROR& native,
                                      const boost_format& fmt);
    [[noreturn]] void tryThrow();

private:
    friend class Threading::CThrowState;
    friend class CFormatStreamCurrExc;
    CException(Internals::CThreadCB* threadCB, unsigned line);

    Internals::CThreadCB* m_pThreadCB;
    // The formatted boost text, kept until the message is complete.
    std::string m_BoostText;
};

// A catch site's handle on the exception it took.
class CExceptionLog : public Internals::CExceptionBuffer {
public:
    CExceptionLog(const CExceptionLog&) = delete;
    CExceptionLog& operator=(const CExceptionLog&) { return *this; }
    ~CExceptionLog() override;

    // Starts this catch site's text.
    Output_Streams::CFormatStream Format(const char* fmt) override;
    // Passes the exception on (mode 0) or ends it and returns result.
    unsigned tryThrow() { return tryThrow(0); }
    unsigned tryThrow(unsigned result);
    CExceptionLog& operator>>(CErrorLog& log);
    void Clear();
    unsigned GetError() const { return m_pData ? m_pData->uCode : 0; }
    unsigned GetError(NATIVE_ERROR& native) const;
    void SetHeader(unsigned header) {
        if (m_pData)
            m_pData->uHeader = header;
    }

private:
    friend class Threading::CThrowState;
    CExceptionLog(Internals::CThreadCB* threadCB, const SOURCE_INFO& site, int mode);

    Internals::CThreadCB* m_pThreadCB;
    int m_SavedMode;
    bool m_TextStarted = false;
};

// The owner of a finished error-log block.
class CErrorLog {
public:
    CErrorLog() = default;
    CErrorLog(const CErrorLog&) = delete;
    CErrorLog& operator=(const CErrorLog&) = delete;
    ~CErrorLog() { Clear(); }

    void Clear() { SetLogData(nullptr); }
    unsigned GetError() const { return m_pData ? m_pData->uCode : 0; }
    unsigned GetError(NATIVE_ERROR& native) const;
    unsigned GetLogCount() const { return m_pData ? m_pData->uCount : 0; }
    // The entry's site, or null when out of range or when a module was unloaded since.
    const SOURCE_INFO* GetSrcInfo(unsigned index) const;
    const char* GetErrorMsg(unsigned index) const;
    CErrorLog& operator>>(CErrorLog& other);

    // Writes the error-log text (short or long form) into a stream's buffer.
    void WriteText(Output_Streams::Base_Classes::CFormatStreamBuffer& buffer, bool longForm,
                   unsigned raw, uint64_t fieldMargin) const;

protected:
    friend class Internals::CExceptionBuffer;
    friend class CExceptionLog;
    void SetLogData(ERRLOG_DATA* data);
    const ERRLOG_DATA* GetLogData() const { return m_pData; }

private:
    ERRLOG_DATA* m_pData = nullptr;
};

} // namespace TLX::Exceptions

namespace TLX::Threading {

// One per function on the stack: saves the caller's exception mode and restores it on the way out.
class CThrowState {
public:
    CThrowState() {
        if (Internals::CThrowStateData::m_DisableCnt.Count() != 0)
            Init();
    }
    ~CThrowState() {
        if (m_pAttached)
            Restore();
    }
    CThrowState(const CThrowState&) = delete;
    CThrowState& operator=(const CThrowState&) = delete;

    int DisableThrow() { return SetThrow(1); }
    int EnableThrow() { return SetThrow(0); }

    Exceptions::CException StartException(unsigned line);
    Exceptions::CExceptionLog ContinueException(const Exceptions::SOURCE_INFO& site);
    Exceptions::CExceptionLog ContinueException(Internals::CThrowGuard& guard,
                                                const Exceptions::SOURCE_INFO& site);
    unsigned ThrowNext(const Exceptions::SOURCE_INFO& site);
    void EndException(const Exceptions::SOURCE_INFO& site);

private:
    friend class Internals::CThrowGuard;
    void Init();
    void Restore();
    int SetThrow(int mode);
    void GetThreadCB();

    CThrowState* m_pAttached = nullptr;
    Internals::CThreadCB* m_pThreadCB = nullptr;
    int m_SavedMode = 0;
};

} // namespace TLX::Threading

namespace TLX::Internals {

// Lets a catch block that ended its exception go on in mode 0 once the guard ends.
class CThrowGuard {
public:
    CThrowGuard() = default;
    CThrowGuard(const CThrowGuard&) = delete;
    CThrowGuard& operator=(const CThrowGuard&) = delete;
    ~CThrowGuard();

private:
    friend class Threading::CThrowState;
    Threading::CThrowState* m_pThrowState = nullptr;
};

} // namespace TLX::Internals

// The static source record of this line in this module.
#define TLX_SOURCE_INFO()                                                                          \
    ([]() -> const ::TLX::Exceptions::SOURCE_INFO& {                                               \
        static const ::TLX::Exceptions::SOURCE_INFO site{&(TLX_MODULE), __FILE__, __LINE__};       \
        return site;                                                                               \
    }())

#define TLX_RAISE(ts, code, fmt, ...)                                                              \
    (ts).StartException(__LINE__).prepareThrow((code), (fmt)).Throw(__VA_ARGS__)
#define TLX_RAISE_NATIVE(ts, code, native, fmt, ...)                                               \
    (ts).StartException(__LINE__).prepareThrow((code), (native), (fmt)).Throw(__VA_ARGS__)

#define TLX_THROW_NEXT(ts) (ts).ThrowNext(TLX_SOURCE_INFO())
#define TLX_CONTINUE(ts) (ts).ContinueException(TLX_SOURCE_INFO())
#define TLX_CONTINUE_GUARDED(ts, guard) (ts).ContinueException((guard), TLX_SOURCE_INFO())
#define TLX_END_EXCEPTION(ts) (ts).EndException(TLX_SOURCE_INFO())
