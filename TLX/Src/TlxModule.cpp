// The list of module records, the module lock, the base library's own record with its message file
// and error list, and the library clock.
#include "TlxModule.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxStrings.h"

#include <array>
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
}

CModuleInfo::~CModuleInfo() {
    if (!g_pModuleLock)
        return;
    g_pModuleLock->Enter();
    ++m_uUnloadCnt;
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
#define TLX_ERROR(code, index, text) {code, index, text},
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

CModuleInfo::CLngFile g_TlxLngFile(".nls", "en", "utf-8", kStrings.data(), kStrings.size());

} // namespace

void CModuleInfo::GetErrorMsg(Strings::CStringVar& out, unsigned code, unsigned raw) const {
    unsigned module = (code >> 16) & 0x1FFF;
    if (module != 0 && module != m_uModuleId) {
        Threading::CSyncGuard guard;
        Lock(guard);
        if (CModuleInfo* owner = Functions::GetModuleInfo(module))
            owner->GetErrorMsg(out, code, raw);
        else
            TLX_MODULE_INFO_TlxLib.GetErrorMsg(out, 0x20010041, raw);
        return;
    }
    const CLngFile* file = m_pLngFile;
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
    Language_Support::CLanguageStrg strg(file->GetLngData(), index);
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
    uint64_t ns = GetTickTime();
    return ns / 1000000000u * unitsPerSecond + ns % 1000000000u * unitsPerSecond / 1000000000u;
}

} // namespace TLX::Functions
