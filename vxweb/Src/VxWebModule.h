// vxweb as a module of the dispatcher (id 311): its record, its control block and its session.
// The session's Init makes the REST object and opens its listeners; Run waits for the stop,
// waking every 10 seconds to open listeners that could not be opened before, and closes them when
// the session stops.
#pragma once

#include "DpFramework.h"

#include "TlxModule.h"
#include "TlxSync.h"

#include <string>

namespace VXWEB {

class REST;

inline constexpr unsigned MODULE_ID = 311;

// The module's record: every trace line of the module names it.
extern TLX::Misc::CModuleInfo moduleInfo;
// The event source of the module's event-log entries.
extern const char* const eventSource;
// The realm of the authentication challenge, in double quotes.
extern const std::string realm;

// Trace flags of the module.
inline constexpr unsigned TRC_REST = 0x1;

class CScb : public DP::CDLL_Scb {
public:
    explicit CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    CScb(const CScb&) = default;
    ~CScb() override = default;

    using DP::CDLL_Scb::Init;
    unsigned Init() override;
    unsigned Run(unsigned autoStart) override;
    void StopSession() override;

private:
    TLX::Threading::CEvent m_stopEvent;
    REST* m_rest = nullptr;
};

class CEcb : public DP::CDLL_Ecb {
public:
    explicit CEcb(unsigned moduleId) : DP::CDLL_Ecb(moduleId) {}
    CEcb(const CEcb&) = default;
    CEcb& operator=(const CEcb&) = default;
    ~CEcb() override = default;

    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
};

} // namespace VXWEB
