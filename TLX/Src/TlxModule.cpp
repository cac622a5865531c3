// The list of module records, the module lock, the base library's own record with its message file
// and error list, the library clock and system time, the application object and the descriptor
// set. What the operating system provides (process path, host names) is in Linux/TlxModule_Linux.
#include "TlxModule.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxStrings.h"
#include "TlxTrace.h"
#include "TlxTraceInternal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace TLX::Misc {

CModuleInfo* CModuleInfo::m_pFirst = nullptr;
unsigned CModuleInfo::m_nModulCnt = 0;
unsigned CModuleInfo::m_uUnloadCnt = 0;

namespace {

// Created by the first registration and deleted when the list becomes empty, so that it exists
// whatever order the libraries' static records are built and destroyed in.
Threading::Native_OS::CCriticalSection* g_pModuleLock = nullptr;

} // namespace

CModuleInfo::CModuleInfo(unsigned id, const char* name, const char* version, CLngFile* lngFile,
                         const ERROR_MSG_LIST* errorList)
    : m_pName(name), m_pVersion(version), m_pLngFile(lngFile), m_pErrorList(errorList),
      m_uModuleId(id) {
    if (!g_pModuleLock)
        g_pModuleLock = new Threading::Native_OS::CCriticalSection;
    Threading::CSyncGuard guard;
    g_pModuleLock->Enter(guard);
    m_pNext = m_pFirst;
    m_pFirst = this;
    ++m_nModulCnt;
    guard.Restore();
    // The trace takes its own lock, which comes after the module lock.
    if (Trace::CTrace* trace = Trace::CTrace::Current())
        trace->ModuleLoaded(*this);
}

CModuleInfo::~CModuleInfo() {
    if (!g_pModuleLock)
        return;
    g_pModuleLock->Enter();
    __atomic_add_fetch(&m_uUnloadCnt, 1, __ATOMIC_RELEASE);
    for (CModuleInfo** p = &m_pFirst; *p; p = &(*p)->m_pNext) {
        if (*p == this) {
            *p = m_pNext;
            break;
        }
    }
    if (!m_pFirst) {
        g_pModuleLock->Leave();
        delete g_pModuleLock;
        g_pModuleLock = nullptr;
        return;
    }
    TLX_TRACE(0x20000000, "TLX-powered Module unloaded (Module=%s, System time: %s).\n", m_pName,
              Internals::AscTime(false));
    g_pModuleLock->Leave();
}

CModuleInfo* CModuleInfo::Enum(CModuleInfo* previous) {
    return previous ? previous->m_pNext : m_pFirst;
}

unsigned CModuleInfo::Lock(Threading::CSyncGuard& guard) {
    if (!g_pModuleLock)
        g_pModuleLock = new Threading::Native_OS::CCriticalSection;
    return g_pModuleLock->Enter(guard);
}

namespace {

constexpr unsigned NO_INFORMATION = 98;

struct ErrorText {
    unsigned uCode;
    unsigned uIndex;
    const char* pText;
};

constexpr ErrorText kErrorTexts[] = {
#define TLX_ERROR(name, code, index, text) {code, index, text},
#include "TlxErrorList.inc"
#undef TLX_ERROR
};

constexpr size_t kStringCount = std::size(kErrorTexts) + 1;

constexpr std::array<const char*, kStringCount> MakeStrings() {
    std::array<const char*, kStringCount> strings{};
    for (const auto& e : kErrorTexts)
        strings[e.uIndex] = e.pText;
    strings[NO_INFORMATION] = "No information available for this error!";
    return strings;
}

constexpr std::array<CModuleInfo::ERROR_MSG_LIST, std::size(kErrorTexts) + 1> MakeErrorList() {
    std::array<CModuleInfo::ERROR_MSG_LIST, std::size(kErrorTexts) + 1> list{};
    size_t i = 0;
    for (const auto& e : kErrorTexts)
        list[i++] = {e.uCode, e.uIndex};
    return list;
}

constexpr auto kStrings = MakeStrings();
static_assert(NO_INFORMATION + 1 == kStringCount);
constexpr auto kErrorList = MakeErrorList();

// Named after the library: each module's message file has a name of its own, so that a file made
// for one module is never read as another's.
CModuleInfo::CLngFile g_TlxLngFile("vxbase.nls",
                                   Language_Support::CLanguageSupport::Default_Language_ID, "utf-8",
                                   1, kStrings.data(), kStrings.size());

} // namespace

void CModuleInfo::GetErrorMsg(Strings::CStringVar& out, unsigned code, unsigned raw) const {
    unsigned module = (code >> 16) & 0x1FFF;
    if (module != 0 && module != m_uModuleId) {
        Threading::CSyncGuard guard;
        Lock(guard);
        if (CModuleInfo* owner = Functions::GetModuleInfo(module))
            owner->GetErrorMsg(out, code, raw);
        else
            TLX_MODULE_INFO_TlxLib.GetErrorMsg(out, TLX_ERR_NO_MODULE_INFO, raw);
        return;
    }
    CLngFile* file = m_pLngFile;
    uint64_t index = NO_INFORMATION;
    bool found = false;
    if (m_pErrorList && file) {
        for (const ERROR_MSG_LIST* e = m_pErrorList; e->uCode; ++e) {
            if ((e->uCode & 0xFFFF) == (code & 0xFFFF)) {
                index = e->uIndex;
                found = true;
                break;
            }
        }
    }
    if (!found)
        file = &g_TlxLngFile;
    Language_Support::CLanguageStrg strg(file->GetLngDataNoThrow(), index);
    if (raw)
        out = strg.GetText() ? strg.GetText() : "";
    else
        strg.UTF8ToChar(out, 1);
}

} // namespace TLX::Misc

namespace TLX {

Misc::CModuleInfo TLX_MODULE_INFO_TlxLib(1, "vxbase", "P:7.10.2 F:7.10.2", &Misc::g_TlxLngFile,
                                         Misc::kErrorList.data());

} // namespace TLX

namespace TLX::Functions {

Misc::CModuleInfo* GetModuleInfo(unsigned codeOrId) {
    unsigned id = codeOrId & 0x20000000 ? (codeOrId >> 16) & 0x1FFF : codeOrId;
    for (Misc::CModuleInfo* m = Misc::CModuleInfo::Enum(nullptr); m; m = Misc::CModuleInfo::Enum(m))
        if (m->GetModuleId() == id)
            return m;
    return nullptr;
}

namespace {

uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The clock counts from the load of the library.
const uint64_t g_LoadTime = MonotonicNanoseconds();

} // namespace

uint64_t GetTickTime() {
    return MonotonicNanoseconds() - g_LoadTime;
}

uint64_t GetTickTime(unsigned unitsPerSecond) {
    return Internals::ScaleTicks(GetTickTime(), unitsPerSecond);
}

} // namespace TLX::Functions

namespace TLX::Internals {

uint64_t ScaleTicks(uint64_t nanoseconds, unsigned unitsPerSecond) {
    return nanoseconds / 1000000000u * unitsPerSecond +
           nanoseconds % 1000000000u * unitsPerSecond / 1000000000u;
}

} // namespace TLX::Internals

namespace TLX::Misc {

uint64_t now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::chrono::nanoseconds nowNS() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::chrono::milliseconds nowMS() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(nowNS());
}

uint64_t timeDiffAsMS(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    return static_cast<uint64_t>((b - a).count()) / 1000000u;
}

uint64_t timeDiffAsMS(std::chrono::milliseconds a, std::chrono::milliseconds b) {
    return static_cast<uint64_t>((b - a).count());
}

// ---- The application object ------------------------------------------------------------------

CTlxApplication* pTlxApp = nullptr;

namespace {
// The base library's default object while it lives.
CTlxApplication* g_pDefaultApp = nullptr;
} // namespace

CTlxApplication::CTlxApplication() {
    pTlxApp = this;
}

CTlxApplication::~CTlxApplication() {
    if (this == g_pDefaultApp) {
        g_pDefaultApp = nullptr;
        pTlxApp = nullptr;
    } else {
        pTlxApp = g_pDefaultApp;
    }
}

unsigned CTlxApplication::GetErrorMessage(Strings::CStringVar& out, unsigned) {
    out = CNull();
    return 129;
}

void CTlxApplication::GetNlsSearchPath(Strings::CStringVar& out) const {
    out = m_NlsSearchPath;
}

void CTlxApplication::SetNlsSearchPath(const Strings::CSubStringRef& path) {
    m_NlsSearchPath = path;
}

void CTlxApplication::SetNlsSearchPath(const boost::filesystem::path& path) {
    m_NlsSearchPath = path.string().c_str();
}

// ---- The descriptor set ----------------------------------------------------------------------

namespace {

// A set that cannot grow keeps what it holds; the caller learns of it as of any other failure.
void RaiseOutOfMemory() {
    Threading::CThrowState ts;
    try {
        TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

} // namespace

void CFileDescriptorSet::Free() {
    if (m_pHandles == m_Inline)
        return;
    m_uCount = std::min(m_uCount, INLINE_CAPACITY);
    memcpy(m_Inline, m_pHandles, m_uCount * sizeof(int));
    free(m_pHandles);
    m_pHandles = m_Inline;
    m_uCapacity = INLINE_CAPACITY;
}

void CFileDescriptorSet::Resize(unsigned n) {
    if (n == m_uCapacity || (n > 0 && n < m_uCapacity))
        return;
    if (n <= INLINE_CAPACITY) {
        Free();
        m_uCount = std::min(m_uCount, n);
    } else if (m_pHandles == m_Inline) {
        auto* block = static_cast<int*>(malloc(n * sizeof(int)));
        if (!block)
            return RaiseOutOfMemory();
        memcpy(block, m_Inline, m_uCount * sizeof(int));
        m_pHandles = block;
    } else {
        auto* block = static_cast<int*>(realloc(m_pHandles, n * sizeof(int)));
        if (!block)
            return RaiseOutOfMemory();
        m_pHandles = block;
    }
    m_uCapacity = n;
}

void CFileDescriptorSet::Set(int h) {
    if (h == INVALID_HANDLE || IsSet(h))
        return;
    if (m_uCount >= m_uCapacity)
        Resize(2 * m_uCapacity + 2);
    m_pHandles[m_uCount++] = h;
}

void CFileDescriptorSet::Clear(int h) {
    if (h == INVALID_HANDLE)
        return;
    int* end = m_pHandles + m_uCount;
    int* found = std::find(m_pHandles, end, h);
    if (found == end)
        return;
    std::copy(found + 1, end, found);
    --m_uCount;
}

int CFileDescriptorSet::IsSet(int h) const {
    if (h == INVALID_HANDLE)
        return 0;
    return std::find(m_pHandles, m_pHandles + m_uCount, h) != m_pHandles + m_uCount ? 1 : 0;
}

} // namespace TLX::Misc

namespace TLX::Internals {

CMyApplication::CMyApplication() {
    Misc::g_pDefaultApp = this;
}

CMyApplication::~CMyApplication() = default;

namespace {
CMyApplication g_DefaultApplication;
} // namespace

} // namespace TLX::Internals
