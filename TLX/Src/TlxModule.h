// Module records: every library and program names itself to the base library with one static
// CModuleInfo (id, name, version, message file, error list). The records of the loaded modules form
// one list, newest first; it turns error codes into words, and its unload counter tells error logs
// whether their source records still point into loaded modules.
#pragma once

#include "TlxLanguage.h"
#include "TlxSync.h"

#include <cstdint>

namespace TLX::Strings {
class CStringVar;
}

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
    unsigned GetTrcPoints() const { return m_uTrcPoints; }
    void SetTrcPoints(unsigned points) { m_uTrcPoints = points; }
    unsigned CheckTrcPoint(unsigned flag, unsigned enabled) const {
        return enabled && (m_uTrcPoints & flag) ? 1 : 0;
    }

    static CModuleInfo* Enum(CModuleInfo* previous);
    // Takes the module lock; the guard releases it.
    static unsigned Lock(Threading::CSyncGuard& guard);
    static unsigned GetUnloadCounter() { return m_uUnloadCnt; }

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
// Time since the base library was loaded, in the given units per second; raw: nanoseconds.
uint64_t GetTickTime(unsigned unitsPerSecond);
uint64_t GetTickTime();
// {2, errno}: the operating system's error of the calling thread.
Exceptions::NATIVE_ERROR GetOsError();
// {3, errno}: the run-time library's error.
Exceptions::NATIVE_ERROR GetErrno();

} // namespace TLX::Functions
