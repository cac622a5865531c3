// The dispatcher-side control block of a module (CEcb): its settings, its library, the framework
// control block that registered from inside the library, its run state and counters, and the
// server session of an auto-start module.
//
// The blocks form one list whose head is the dispatcher's own block m_WebEcb, which stands for
// the dispatcher and is never loaded. Each block the settings reader creates is linked in directly
// behind the head, so the list runs in the reverse order of the Modules setting, and so does every
// walk of it (start-up loading, initialisation, idle check).
//
// The one session lock m_ScbSync guards the list, the run states, the server-session pointers,
// the count of loaded libraries and the creation and deletion of sessions. Hello and bye run
// inside a library load or unload, on the thread that holds it.
#pragma once

#include "DpFramework.h"

#include "TlxDelegates.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace DP::Linux {
class CModuleLibrary;
}

namespace DP {

class CScb;

class CEcb {
public:
    enum RUN_STATE : unsigned {
        NOT_LOADED = 0,  // library not loaded, unloaded, or the module said bye
        LOADED = 1,      // library loaded and the module said hello
        INITIALIZED = 2, // the module's Init was called; an auto-start module waits to run
        RUNNING = 3,     // sessions may be created; an auto-start module's server session runs
        FAILED = 4,      // the server-session thread ended by an error
    };

    // The module whose server session the core multiplexer serves; it is unloaded last.
    static constexpr unsigned CORE_MODULE_ID = 277;

    // Linked in behind the dispatcher's own block when a dispatcher exists.
    CEcb();
    CEcb(const CEcb&) = delete;
    CEcb& operator=(const CEcb&) = delete;
    // Frees the library. The list head first deletes every other block of the list.
    ~CEcb();
    // With the session lock held, on the list head: frees every module's library (each says bye)
    // and deletes every other block.
    void DeleteModules();

    // With the session lock held: makes sure the library is loaded and every module registered
    // so far is initialised and, if auto-start, running. Errors are raised.
    unsigned LoadDLL();
    // With the session lock held: makes sure the server session runs and counts one active call.
    unsigned CheckRunSession();
    // Takes the session lock; counts one active call less.
    unsigned ReleaseRunSession();
    // On the list head, with the session lock held: unloads idle modules.
    unsigned IdleCheck();

    // "Module %s::x%x (%s)" in traces.
    const char* Name() const { return ModuleName.C_Str(); }

    static TLX::Threading::Native_OS::CFastMutex m_ScbSync;

    // Seconds of the dispatcher's clock since when the module has had no session; 0 = in use.
    std::atomic<uint32_t> m_IdleSince{0};
    uint32_t m_uUnloadDelay = 30;
    uint32_t m_uSessionTimeOut = 30;
    uint32_t m_uVersion = 0;
    // The call that runs the server-session thread; its completion event is signalled when the
    // thread ends. Bound anew for every server session.
    std::optional<
        TLX::Delegates_and_Calls::TDelegate1<TLX::Delegates_and_Calls::CWaitableCall, CScb*>>
        m_ServerCall;
    CScb* m_pScb = nullptr;
    CDLL_EcbBase* m_pEcbBase = nullptr;
    // The module's library (Linux/DpModuleLibrary_Linux.h) lives in this room; its size is checked
    // where it is built.
    static constexpr unsigned MODULE_LIBRARY_SIZE = 8;
    alignas(8) unsigned char m_LibraryRoom[MODULE_LIBRARY_SIZE];
    Linux::CModuleLibrary& m_Library;
    CEcb* m_pNext = nullptr;
    TLX::Threading::CSyncCounter m_nSessions{0};
    std::atomic<unsigned> m_RunState{NOT_LOADED};
    unsigned StartMode = 0;
    unsigned Protocol = 2;
    unsigned ModuleID = 0;
    // Setting RemoteAttach: 1 accepts binary attaches from any address, 0 from the loopback
    // addresses only. Its default is 0 for the modules that hand out the whole inventory.
    unsigned RemoteAttach = 1;
    static unsigned DefaultRemoteAttach(unsigned moduleId);
    // Whether the module's binary conversation opens with the module's own word (the SNMP data
    // provider announces itself): such a module gets its session at the attach, since its client
    // sends nothing until it has heard it.
    static bool SpeaksFirst(unsigned moduleId);
    // Whether the module hands out the whole inventory (the SNMP data provider, the agent
    // bridge): its binary clients are root and the members of the RAID groups only, as the
    // command line's are.
    static bool RaidAccountsOnly(unsigned moduleId);
    TLX::Strings::TString<64> PrivateURL;
    TLX::Strings::TString<64> DLLName;
    TLX::Strings::TString<64> ModuleName;

private:
    // Loads this block's own library and counts it (a library registers on load).
    void LoadLibrary();
    void FreeLibrary();
};

} // namespace DP
