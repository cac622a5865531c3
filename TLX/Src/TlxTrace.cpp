// Trace records, the ring, and the trace object that reads "trace.ini" and sets the trace points of
// every module. The files are in TlxTraceFiles.cpp.
//
// Records may be written from any thread and at any time, also while the base library's static
// objects are still being built: the current trace is a pointer that starts as null without any
// code running, so a record written before a trace exists formats nothing and stores nothing.
#include "TlxTrace.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"
#include "TlxTraceInternal.h"

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace TLX::Internals {

namespace {

// Every record of the process goes here; never copied, never read by the system itself.
CCircularBuffer g_TraceRing;

constexpr unsigned SHORT_HEADER = 0x80000000;

} // namespace

const char* SourceInCheckout(const char* file, std::string_view checkout) {
    if (!checkout.empty() && strncmp(file, checkout.data(), checkout.size()) == 0)
        return file + checkout.size();
    if (file[0] == '/')
        return file;
    const char* rest = file;
    while (strncmp(rest, "./", 2) == 0 || strncmp(rest, "../", 3) == 0)
        rest += rest[1] == '/' ? 2 : 3;
    // The tails of the checkout's path, longest first: "work/wt/f52/", "wt/f52/", "f52/".
    for (size_t slash = checkout.find('/');
         slash != std::string_view::npos && slash + 1 < checkout.size();
         slash = checkout.find('/', slash + 1)) {
        const std::string_view tail = checkout.substr(slash + 1);
        if (strncmp(rest, tail.data(), tail.size()) == 0)
            return rest + tail.size();
    }
    return rest;
}

std::string AscTime(bool lineEnd) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[64];
    if (!asctime_r(&local, text))
        text[0] = 0;
    std::string result = text;
    if (!lineEnd && !result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

CCircularBuffer& TraceRing() {
    return g_TraceRing;
}

// ---- Function names ---------------------------------------------------------------------------

Strings::CSubStringRef QualifiedFunctionName(const char* function) {
    Strings::CStringRef whole(function, strlen(function));
    size_t end = whole.Length();
    // A template's arguments follow as " [with T = ...]".
    if (const char* with = strstr(function, " [with "))
        end = static_cast<size_t>(with - function);
    // The parameter list is the last parenthesised group; qualifiers such as " const" follow it.
    size_t close = end;
    while (close > 0 && function[close - 1] != ')')
        --close;
    if (close == 0)
        return whole(0, end);
    size_t open = close - 1;
    for (int depth = 0; open > 0; --open) {
        if (function[open] == ')')
            ++depth;
        else if (function[open] == '(' && --depth == 0)
            break;
    }
    if (function[open] != '(')
        return whole(0, end);
    // The return type ends at the last blank outside template brackets before the name; an
    // operator's name may hold blanks and brackets of its own, so the search starts before it.
    size_t nameEnd = open;
    for (const char* p = function; (p = strstr(p, "operator")) != nullptr && p < function + open;
         p += 8) {
        if (p == function || p[-1] == ':' || p[-1] == ' ')
            nameEnd = static_cast<size_t>(p - function);
    }
    size_t start = 0;
    int depth = 0;
    for (size_t i = nameEnd; i > 0; --i) {
        char c = function[i - 1];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i;
            break;
        }
    }
    return whole(start, open - start);
}

// ---- CTraceStreamBuffer -----------------------------------------------------------------------

CTraceStreamBuffer::CTraceStreamBuffer() : CFormatStreamBuffer(OPT_SWALLOW_ERRORS) {}

CTraceStreamBuffer::CTraceStreamBuffer(unsigned flag, const Misc::CModuleInfo& module,
                                       const char* file, const char* function, unsigned line)
    : CFormatStreamBuffer(OPT_SWALLOW_ERRORS) {
    WriteHeader(flag, module, file, function, line);
}

CTraceStreamBuffer::CTraceStreamBuffer(unsigned flag, const Misc::CModuleInfo& module,
                                       const char* function, unsigned line)
    : CFormatStreamBuffer(OPT_SWALLOW_ERRORS) {
    WriteHeader(flag, module, nullptr, function, line);
}

CTraceStreamBuffer& CTraceStreamBuffer::operator=(const CTraceStreamBuffer& other) {
    CFormatStreamBuffer::operator=(other);
    m_Text = other.m_Text;
    return *this;
}

void CTraceStreamBuffer::WriteHeader(unsigned flag, const Misc::CModuleInfo& module,
                                     const char* file, const char* function, unsigned line) {
    // Units of 100 microseconds since the library was loaded: the hours are not cut to a day.
    uint64_t t = Functions::GetTickTime(10000);
    if (!Trace::CTrace::Current())
        return;
    unsigned width = flag <= 0xFFFF ? 4 : 8;
    uint64_t hours = t / 36000000;
    uint64_t minutes = t % 36000000 / 600000;
    uint64_t seconds = t % 600000 / 10000;
    uint64_t fraction = t % 10000;
    // A thread without a control block has no name; one is not made for a trace line.
    CThreadCB* thread = CThreadCBSlot::m_TlsSlot;
    Strings::CStringRef name =
        thread ? Strings::CStringRef(thread->m_ThreadName) : Strings::CStringRef("undefined", 9);
    if (flag & SHORT_HEADER) {
        Format("**F%0*X** %02d:%02d:%02d.%04d [TID=%s]: ")
            << width << flag << hours << minutes << seconds << fraction << name;
        SetLeftMargin(GetColumn());
        return;
    }
    Strings::CSubStringRef qualified = QualifiedFunctionName(function ? function : "");
    if (file) {
        Format("\n**F%0*X** %02d:%02d:%02d.%04d [TID=%s] %s::%s:%s@%d\n")
            << width << flag << hours << minutes << seconds << fraction << name
            << module.GetModuleName() << qualified << SourceInCheckout(file, VX_SOURCE_DIR) << line;
    } else {
        Format("\n**F%0*X** %02d:%02d:%02d.%04d [TID=%s] %s::%s@%d\n")
            << width << flag << hours << minutes << seconds << fraction << name
            << module.GetModuleName() << qualified << line;
    }
    SetLeftMargin(1);
}

CTraceStreamBuffer::~CTraceStreamBuffer() {
    if (!Trace::CTrace::Current())
        return;
    // Every record ends with a line end.
    bool lineEnd = m_uColumn != 0;
    g_TraceRing.Write(m_Text.C_Str(), m_Text.Length(), lineEnd);
    if (m_Text.Length() != 0)
        CTraceFiles::Write(m_Text.C_Str(), m_Text.Length());
}

unsigned CTraceStreamBuffer::Write(const char* text, size_t count, unsigned upper) {
    if (!Trace::CTrace::Current() || !text)
        return 1;
    size_t length = strnlen(text, count);
    if (length == 0)
        return 1;
    size_t from = m_Text.Length();
    m_Text.Cat(text, length);
    if (upper)
        m_Text.ToUpper(from);
    return 1;
}

unsigned CTraceStreamBuffer::Fill(int ch, size_t count) {
    if (!Trace::CTrace::Current() || count == 0)
        return 1;
    size_t length = m_Text.Length();
    if (char* p = m_Text.Lock(count)) {
        memset(p, ch, count);
        m_Text.Unlock(length + count);
    }
    return 1;
}

// ---- CCircularBuffer --------------------------------------------------------------------------

// The lines are not cleared: those of the static ring are zero from the start. Until this
// constructor has run the ring counts no lines and drops what it is given, which no record reaches
// anyway: no trace can be current while the library is still loading.
CCircularBuffer::CCircularBuffer() {
    Init(100);
}

CCircularBuffer::~CCircularBuffer() {
    // A record written while the library unloads, after this point, is dropped.
    __atomic_store_n(&m_uNumLines, 0, __ATOMIC_RELAXED);
}

void CCircularBuffer::Write(const Strings::CStringRef& text) {
    Write(text.C_Str(), text.Length(), false);
}

void CCircularBuffer::Write(const char* text, size_t length, bool lineEnd) {
    if (length == 0 && !lineEnd)
        return;
    if (__atomic_load_n(&m_uNumLines, __ATOMIC_RELAXED) == 0)
        return;
    Threading::CSyncGuard guard;
    Enter(guard);
    char* line = m_Lines[m_uWriteIndex];
    memset(line, 0, LINE_SIZE);
    size_t n = length < LINE_SIZE ? length : LINE_SIZE;
    memcpy(line, text, n);
    if (lineEnd && n < LINE_SIZE)
        line[n] = '\n';
    line[LINE_SIZE - 1] = 0;
    __atomic_store_n(&m_uWriteIndex, (m_uWriteIndex + 1) & m_uIndexMask, __ATOMIC_RELAXED);
}

unsigned CCircularBuffer::GetWriteIndex() const {
    return __atomic_load_n(&m_uWriteIndex, __ATOMIC_RELAXED);
}

} // namespace TLX::Internals

namespace TLX::Trace {

CTrace* CTrace::m_pTlxTrace = nullptr;

namespace {

constexpr unsigned TRACE_STATUS = 0x20000000;
constexpr unsigned DEFAULT_WITH_FILES = 0x60000000;
constexpr unsigned DEFAULT_RING_ONLY = 0x6FFFFFFF;

} // namespace

CTrace::CTrace() = default;

CTrace::~CTrace() {
    {
        Threading::CThrowState ts;
        try {
            Close();
        } catch (unsigned) {
            TLX_END_EXCEPTION(ts);
        }
    }
    CTrace* self = this;
    __atomic_compare_exchange_n(&m_pTlxTrace, &self, nullptr, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_RELAXED);
}

void CTrace::DeleteModuleFlags() {
    while (MODULE_FLAGS* entry = m_pModuleFlags) {
        m_pModuleFlags = entry->pNext;
        delete entry;
    }
}

unsigned CTrace::Open(const boost::filesystem::path& iniPath, const std::string& section) {
    Threading::CThrowState ts;
    try {
        INI_Files::CIniFile ini;
        ini.Read(iniPath, 2000);
        return Open(ini, iniPath, section);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTrace::Open(INI_Files::CIniFile& ini, const boost::filesystem::path& iniPath,
                      const std::string& section) {
    Threading::CThrowState ts;
    try {
        // No module registers meanwhile: each one is either in the banner's list or told later.
        Threading::CSyncGuard moduleLock;
        Misc::CModuleInfo::Lock(moduleLock);
        if (Current())
            TLX_RAISE(ts, TLX_ERR_SECOND_TRACE_INSTANCE, "");
        m_Lock.Init(0);

        // Until the trace becomes current, a failure leaves nothing of the attempt behind.
        struct CPending {
            CTrace* pTrace;
            ~CPending() {
                if (pTrace) {
                    pTrace->DeleteModuleFlags();
                    pTrace->m_pFiles.reset();
                    pTrace->m_uFileTrace = 0;
                    __atomic_store_n(&pTrace->m_uClosed, 1, __ATOMIC_RELAXED);
                }
            }
        } pending{this};
        __atomic_store_n(&m_uClosed, 0, __ATOMIC_RELAXED);
        ReadSettings(ini, iniPath, section);
        pending.pTrace = nullptr;

        __atomic_store_n(&m_pTlxTrace, this, __ATOMIC_RELEASE);
        WriteBanner();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CTrace::ReadSettings(INI_Files::CIniFile& ini, const boost::filesystem::path& iniPath,
                          const std::string& section) {
    INI_Files::CIniSection settings = ini[section];
    for (INI_Files::CIniKey key = settings.First(); key != settings.End(); ++key) {
        std::string name;
        key.Name(name);
        if (name.empty() || name[0] == '_')
            continue;
        unsigned points = 0;
        key.GetValue(points);
        // The list is searched from its front, so a later key of the same module wins.
        auto* entry = new MODULE_FLAGS{m_pModuleFlags, points, {}};
        // Assigned, not constructed from the view: that would only borrow the text.
        entry->Name = name.c_str();
        m_pModuleFlags = entry;
    }
    unsigned debugWait = 0;
    unsigned maxFileSize = 1024;
    unsigned maxBackupIndex = 5;
    settings["_DebugWait"].GetValue(debugWait, 0u);
    settings["_FileTrace"].GetValue(m_uFileTrace, 0u);
    settings["_MaxFileSize"].GetValue(maxFileSize, 1024u);
    settings["_MaxBackupIndex"].GetValue(maxBackupIndex, 5u);
    if (m_uFileTrace)
        StartFiles(iniPath, maxFileSize, maxBackupIndex);
    if (Misc::pTlxApp)
        Misc::pTlxApp->SetDebugWait(debugWait != 0);
}

void CTrace::StartFiles(const boost::filesystem::path& iniPath, unsigned maxFileSize,
                        unsigned maxBackupIndex) {
    // One file set per process: the program's file name and the process id name the files.
    boost::filesystem::path program;
    Misc::CTlxApplication::GetProcessPath(program);
    std::string pattern = program.filename().string() + "_" +
                          std::to_string(Functions::GetCurrentProcessID()) + "_%N.log";
    boost::filesystem::path folder = iniPath.parent_path().parent_path() / "logs";
    m_TraceFolder = folder.string();
    uint64_t fileSize = uint64_t(maxFileSize) * 1048576u;
    m_pFiles = std::make_unique<Internals::CTraceFiles>(
        this, Internals::CTraceFiles::SETTINGS{folder, pattern, fileSize, fileSize * maxBackupIndex,
                                               maxBackupIndex});
}

void CTrace::WriteBanner() {
    Internals::CTraceStreamBuffer banner;
    banner.Format("\n%=*100c\n\n") << '*';
    banner.Format("Tracing started at: %s\nModule list: ") << Internals::AscTime(true);
    banner.SetLeftMargin(banner.GetColumn());
    for (Misc::CModuleInfo* m = Misc::CModuleInfo::Enum(nullptr); m;
         m = Misc::CModuleInfo::Enum(m)) {
        SetModuleFlags(*m);
        banner.Format("%+ 20s, Version=%- 20s, Trace flags=%08X\n")
            << m->GetModuleName() << m->GetVersionInfo() << m->GetTrcPoints();
    }
    banner.SetLeftMargin(0);
    banner.Format("\n%=*100c\n") << '*';
}

void CTrace::SetModuleFlags(Misc::CModuleInfo& module) {
    const char* name = module.GetModuleName();
    for (MODULE_FLAGS* entry = m_pModuleFlags; entry; entry = entry->pNext) {
        if (entry->Name.Compare(name, 1) == 0) {
            module.SetTrcPoints(entry->uTrcPoints);
            return;
        }
    }
    module.SetTrcPoints(m_uFileTrace ? DEFAULT_WITH_FILES : DEFAULT_RING_ONLY);
}

void CTrace::ModuleLoaded(Misc::CModuleInfo& module) {
    {
        Threading::CSyncGuard guard;
        m_Lock.Enter(guard);
        if (__atomic_load_n(&m_uClosed, __ATOMIC_RELAXED))
            return;
        SetModuleFlags(module);
    }
    if (TLX_MODULE_INFO_TlxLib.GetTrcPoints() & TRACE_STATUS) {
        Internals::CTraceStreamBuffer trace(TRACE_STATUS, TLX_MODULE_INFO_TlxLib, __FILE__,
                                            __PRETTY_FUNCTION__, __LINE__);
        trace.Format("New TLX-powered Module loaded (System time: %s).\n")
            << Internals::AscTime(false);
        trace.Format("Module=%s, Version=%s, Trace flags=%08X.\n")
            << module.GetModuleName() << module.GetVersionInfo() << module.GetTrcPoints();
    }
}

unsigned CTrace::Close() {
    // The module lock comes before the trace's own: the list of modules is walked under it.
    Threading::CSyncGuard moduleLock;
    Misc::CModuleInfo::Lock(moduleLock);
    Threading::CSyncGuard guard;
    m_Lock.Enter(guard);
    DeleteModuleFlags();
    for (Misc::CModuleInfo* m = Misc::CModuleInfo::Enum(nullptr); m; m = Misc::CModuleInfo::Enum(m))
        m->SetTrcPoints(0);
    m_pFiles.reset();
    __atomic_store_n(&m_uClosed, 1, __ATOMIC_RELAXED);
    return 1;
}

} // namespace TLX::Trace
