// vxstore as a module of the dispatcher: its control block and its session.
//
// The database itself needs no session: every user reaches it through getDatabasePointer in its
// own threads. The module exists so that the dispatcher knows vxstore like every other library of
// the service; its session only waits until the dispatcher stops it.
#pragma once

#include "DpFramework.h"
#include "Storage.h"

#include "TlxModule.h"
#include "TlxSync.h"

#include <memory>

namespace VXSTORE {

inline constexpr unsigned MODULE_ID = 312;

// vxstore's record in the base library: its id, name and version in errors and trace lines.
extern TLX::Misc::CModuleInfo MODULE_INFO;

class CScb : public DP::CDLL_Scb {
public:
    explicit CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    // A copy shares the stop event and the storage pointer.
    CScb(const CScb&) = default;
    ~CScb() override = default;

    using DP::CDLL_Scb::Init;
    // Creates the stop event: manual reset, so a Run that starts after the stop returns at once.
    unsigned Init() override;
    // Waits for the stop event and returns 0, so the dispatcher never runs it again.
    unsigned Run(unsigned autoStart) override;
    void StopSession() override;

    // Always empty: the session never holds the storage; callers use getDatabasePointer.
    std::shared_ptr<DatabaseORM::storage_t> getStorage() const { return m_pStorage; }

private:
    TLX::Threading::CEvent m_StopEvent;
    std::shared_ptr<DatabaseORM::storage_t> m_pStorage;
};

class CEcb : public DP::CDLL_Ecb {
public:
    explicit CEcb(unsigned moduleId) : DP::CDLL_Ecb(moduleId) {}
    CEcb(const CEcb&) = default;
    CEcb& operator=(const CEcb&) = default;
    ~CEcb() override = default;

    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
};

} // namespace VXSTORE
