// The dispatcher: the one object behind the host interface. It owns the module list (headed by its
// own control block m_WebEcb), the session list (headed by its web session m_WebScb), the settings,
// the thread pool of every session thread, the trace and the working-set timer, and it runs the
// life of the service: start-up, the poll cycle with its idle checks, the stop sequence and the
// hand-over of connections.
//
// Lock order: the session lock CEcb::m_ScbSync before m_WSSSync, never the reverse (hello and bye
// arm the working-set timer with the session lock held; the poll takes m_WSSSync only after the
// idle check released the session lock). The poll never waits for the session lock. The
// connections' lock m_ConnectionsLock before the lock of a part of the intake (a connection that
// gives way has its wait taken out of the intake under it); the callbacks of the intake run
// without its lock.
#pragma once

#include "DpEcb.h"
#include "DpHttpContext.h"
#include "DpIntake.h"
#include "DpKernelIfc.h"
#include "DpModuleListener.h"
#include "DpScb.h"
#include "DpSettings.h"
#include "DpTlsSetup.h"

#include "TlxSync.h"
#include "TlxThreadCB.h"
#include "TlxThreadPool.h"
#include "TlxTrace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace DP {

// The peer group of a connection, in which the port counts a caller's silent connections and the
// REST module its logins: the uid that owns the peer socket of a loopback connection (as the
// kernel's socket tables tell, never the peer), the /24 of an IPv4 peer and the /64 of an IPv6
// peer off this machine, whose holder has the addresses within them at hand.
// account, when given, gets the uid of a loopback peer that the kernel names.
std::string PeerGroup(SOCKET_HANDLE socket, std::optional<uid_t>* account = nullptr);
// The peer group of a peer known by its address alone: a loopback address names no account, so
// every local caller of it is one group.
std::string PeerGroupOfAddress(const std::string& address);
// The group in which a peer group shares what a bound of the whole service gives (the port's
// connections, the login windows): the /48 that holds an IPv6 /64, whose holder has its 65,536
// /64s at hand as the holder of a /24 has its hosts; any other group is its own.
std::string ShareGroup(const std::string& peerGroup);
// The wider group that holds a share group when the budget is spent: the /16 of an IPv4 /24, the
// /32 of an IPv6 /48; any other group is its own. Groups give way by the count of their wider
// group first, so that a crowd of hundreds of networks of one holder counts as that holder against
// a caller of a network elsewhere.
std::string WideGroup(const std::string& shareGroup);

class CDispatcher : public CKernelIfc, public CHttpContext, public TLX::Threading::CCallBackGuard {
public:
    CDispatcher();
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;
    ~CDispatcher() override;

    unsigned InitExtensionDLL(EXTENSION_INFO& info) override;
    unsigned StartUnloadExtension() override;
    unsigned PollExtension() override;
    // Takes the socket into the intake; refuses it (0: the socket is the caller's to close) when
    // its peer, off this machine, has MaxPeerConnections connections already, or when the
    // connections are at their budget and none can give way for it. A connection beyond the
    // budget takes the place of a connection that waits for its peer, of the group that holds the
    // most (MakeRoom); a group that holds MAX_SILENT_PER_GROUP connections that have sent nothing
    // yet has its oldest of them give way to its next one.
    unsigned NewConnection(SOCKET_HANDLE socket) override;
    // The same for a socket that a module's listener took (CModuleListener): it speaks only what
    // that listener speaks, and its requests go to the module's server.
    unsigned NewConnection(SOCKET_HANDLE socket, LISTENER_KIND listener);
    // The connection's peer has sent something, or its first wait ended otherwise: it no longer
    // counts as silent. True when it was picked to give way meanwhile, and ends.
    bool Spoke(CPortConnection& connection);
    // A request of the connection was served for an administrator who logged in (a REST token or
    // login of an administrator): from now on the connection draws on the administrators'
    // reserve of the budget and never gives way.
    void LoggedInAsAdministrator(CPortConnection& connection);
    // The connections that hold a place of the budget now: those of the peer groups, and the
    // administrators'.
    size_t GroupConnections();
    size_t AdministratorConnections();
    // Closes the connection and forgets it.
    void EndConnection(CPortConnection* connection);
    // The request served on the connection is parked by its module (CDLL_HttpReqBase::Park): its
    // key, which nothing is handed twice.
    uint64_t Park(CPortConnection& connection);
    // Wakes the parked request of the key (CDLL_HttpReqBase::WakeParked): its wait in the intake
    // ends now, or, while the request is still on its way there, as soon as it arrives.
    void WakeParked(uint64_t key);
    // The parked request's connection begins its wait in the intake: false when the intake took
    // no wait (it is closed), and when the module woke the request on its way (woken set: it is to
    // be served again at once).
    bool AwaitWake(CPortConnection& connection, CIntake::Callback callback,
                   CIntake::IdleAction idle, bool& woken);
    // The parked request's wait has ended, its callback runs: it no longer counts as parked.
    // Whether its module woke it.
    bool Unpark(CPortConnection& connection);
    // Ends the wait of every parked request as its deadline would (one on its way to the intake as
    // soon as it gets there).
    void WakeParkedAtDeadline();
    // Counts the connection among the binary sessions of caller. A caller that holds
    // MaxBinarySessions of them already has its oldest session that waits for a request dropped
    // (its connection shut down) to make room; false (and not counted) when none of them waits.
    bool AdmitBinaryCaller(CPortConnection& connection, const std::string& caller);
    // Counts the connection among the attached sessions of its module; false (and not counted)
    // when bound of them are attached already (a bound of 0 is none), or when only the last
    // ATTACH_RESERVE are left and the caller is no administrator.
    bool AdmitAttach(CPortConnection& connection, unsigned bound);
    // The binary session waits for its client's next request (or no longer does): in the intake,
    // or on its module's thread between an answer and the next request.
    void SetIdle(CPortConnection& connection, bool idle);
    // How many binary sessions wait for their client's next request now.
    unsigned IdleBinarySessions();
    // Counts the connection among the binary sessions, of all callers, whose module keeps the
    // thread for the whole conversation; false (and not counted) when MAX_HELD_BINARY_SESSIONS of
    // them run already, or when only the HELD_BINARY_RESERVE are left and the caller is not an
    // administrator.
    bool HoldBinaryThread(CPortConnection& connection);
    // Whether the caller of a loopback connection is an administrator (root, of group 0 or a
    // member of RaidAdminGroup) or, with readers, a member of RaidUserGroup; a peer off this
    // machine never is.
    bool PrivilegedCaller(const CPortConnection& connection, bool readers = true);
    // The same for the caller at the other end of socket, as the kernel names it.
    bool PrivilegedCaller(SOCKET_HANDLE socket, bool readers);
    // Whether the local account of uid is an administrator, for the order in which the port
    // serves its connections (CPortConnection::m_bAhead): root at once, another account as the
    // name service and the settings tell, looked at once a second at most per account, so that a
    // flood of one account's connections costs neither more than that.
    bool AdministratorAccount(uid_t uid);
    // The same for the account of that name (".\\name" names the local account), as a client
    // names it in the login data it sends before it logs in; looked at once a second at most per
    // name.
    bool AdministratorName(const std::string& name);

    const Settings::DISPATCHER_SETTINGS& HttpSettings() const override { return m_Settings; }
    std::string WebFolder() const override { return m_WebScb.m_WebPath.C_Str(); }
    std::string FullName() const override { return m_WebScb.m_FQDN.C_Str(); }
    bool HasWebSession(const std::string& cookie) override;

    // Called by a module's control block while its library loads and unloads.
    CEcb* Hello(CDLL_EcbBase* ecbBase, unsigned moduleId, unsigned version);
    void Bye(CDLL_EcbBase* ecbBase);

    // Deletes idle sessions and unloads idle modules unless the session lock is busy.
    void IdleCheck();
    // Arms the working-set timer for delay seconds from now, or keeps a later one.
    unsigned SetWSSDelay(unsigned delay);

    // The installation's folders below the program's folder.
    unsigned SetInstallationFolders();
    // The settings reader: fills the private key, a text it leaves alone, the certificate and the
    // intermediate certificate for the TLS set-up.
    unsigned Init_ReadConfiguration(std::string& sslKey, std::string& unused, std::string& sslCA,
                                    std::string& intermediateCA);

    // Rewrites the authentication settings file at path in the current layout when it holds the
    // legacy layout with CAS enabled and a directory server; leaves it alone otherwise. Always 0;
    // a stored password that cannot be converted raises, and nothing is written then.
    unsigned ConvertLegacyAuthSettings(const std::string& path);

    // Start-up of the server's TLS context from the four texts of the settings reader (the second
    // is not read). 1 or raises.
    unsigned SslInit(const std::string& sslKey, const std::string& unused, const std::string& sslCA,
                     const std::string& intermediateCA);
    // Rebuilds the TLS context from the settings as they are now, when they changed since the
    // last build. 1 or raises.
    unsigned ReloadSslContext();

    // The server's TLS context; a hand-shake uses m_SslContext.Current().
    CServerTls m_SslContext;
    // Runs every session thread; stopped by the destructor.
    TLX::Threading::CThreadPool m_ThrPool;
    // Connections and requests are numbered on their own threads, without a lock.
    std::atomic<uint32_t> m_uLastRequestID{0};
    uint32_t m_uLastSessionID = 1;
    std::atomic<uint32_t> m_uLastConnectionID{0};
    // Written by the settings reader before the first connection, read by connection threads.
    Settings::DISPATCHER_SETTINGS m_Settings;
    CEcb m_WebEcb;
    CWebScb m_WebScb;
    std::atomic<uint32_t> m_uDLLs{0};
    TLX::Trace::CTrace m_Trace;
    TLX::Threading::CWaitInterrupt m_WaitIntr;
    std::atomic<uint32_t> m_uStopReq{0};
    TLX::Threading::Native_OS::CFastMutex m_WSSSync;
    uint32_t m_uWSSDelay = 0;
    uint64_t m_uWSSStart = 0;

    // The dispatcher's keys that were refused and replaced by their safe values at start-up.
    std::vector<std::string> m_SettingsProblems;
    // "vxloader.ini" could not be read whole at start-up: this run writes nothing into it.
    bool m_bSettingsDamaged = false;
    // How "vxloader.ini" was found at start-up.
    TLX::INI_Files::CSettingsReading m_SettingsRead;
    // The start's failure was told to the administrator already.
    bool m_bStartFailureTold = false;
    // The start failed before it loaded any module.
    bool m_bNothingStarted = false;
    // BeginTls's thread, until EndTls.
    std::thread m_TlsStart;

    // The installation folder, with a trailing "/".
    std::string m_InstallPath;

    // Connections that wait for their peer. Closed when the stop begins.
    CIntakeParts m_Intake;
    // Connections handed to the pool whose thread has not started yet.
    std::atomic<unsigned> m_uQueuedConnections{0};
    // The connections the port holds at most, each a descriptor: the process's limit of open
    // descriptors less what its files, threads, modules and the host's connections not handed over
    // yet need (ConnectionBudget); set at the start, and by tests. The last
    // m_uAdministratorReserve of them are for the connections of administrators: local ones, known
    // by their socket's account at the accept, and those that logged in as administrators.
    size_t m_uConnectionBudget = 0;
    size_t m_uAdministratorReserve = 0;
    // The process's limit of open descriptors, as the start left it.
    size_t m_uDescriptorLimit = 0;
    // The budget as the descriptors stand now (under m_ConnectionsLock): m_uConnectionBudget, or
    // less when the rest of the process holds more descriptors than the budget left it (threads
    // of GUI sessions and long polls, PAM, the modules' files), so that the port's connections
    // give way before any file, login or thread of the service finds no descriptor.
    size_t BudgetNow();
    // The budget and the administrators' reserve for a limit of that many open descriptors.
    static size_t ConnectionBudget(size_t descriptors);
    static size_t AdministratorReserve(size_t budget);
    // The login windows of the Java terminal that may wait for their logins, of all callers
    // together, for a budget of connections: a window holds no thread and no descriptor of its
    // own, only what its client's connection to the port holds, so the bound follows the budget,
    // within what the windows' memory allows.
    static size_t LoginWindows(size_t budget, unsigned longWaits);
    size_t m_uLoginWindows = 0;
    static constexpr size_t MAX_LOGIN_WINDOWS = 4096;
    // Connections that have sent nothing yet, of one peer group: the account at the other end of
    // a loopback connection, or the /24 (IPv4) or /64 (IPv6) of a peer off this machine. A
    // client sends its first bytes at once, so a group holds this many only when it keeps them
    // silent on purpose, beyond what a client opening its connections side by side holds; one
    // account or network cannot fill the waiting connections then, and another's connection
    // (root's command line, a hand-shake) is taken at once.
    static constexpr size_t MAX_SILENT_PER_GROUP = 256;
    // How long an attached binary client may take to send its first request.
    static constexpr unsigned BINARY_REQUEST_TIMEOUT_MS = 30000;
    unsigned m_uBinaryRequestMs = BINARY_REQUEST_TIMEOUT_MS;
    // The threads of the pool (which lets one more run).
    static constexpr unsigned POOL_THREADS = 60;
    // Jobs of the pool that wait for a module in their own time (a GUI session's long poll or
    // control request that came on a new connection), counted apart from POOL_THREADS: no number
    // of sessions takes the threads that the command line, hand-shakes and openings need. Their
    // own bound keeps a flood from exhausting the process: each such wait is a thread, and a
    // thread that waits holds a descriptor (its doorbell), so the bound follows the limit of
    // descriptors (LongWaits), as many in the intake's long waits again.
    static constexpr unsigned POOL_LONG_WAITS = 512;
    static unsigned LongWaits(size_t descriptors);
    unsigned m_uLongWaits = POOL_LONG_WAITS;
    // Binary sessions whose module keeps its thread while the client is silent, of every caller
    // together: beyond these the pool keeps its other threads for HTTPS and for the sessions that
    // wait for their next request without one.
    static constexpr unsigned MAX_HELD_BINARY_SESSIONS = POOL_THREADS / 2;
    // The last of those that only the administrators (root and RaidAdminGroup) may take, so that
    // other accounts, read-only ones of RaidUserGroup included, cannot hold every one of them from
    // root's agent.
    static constexpr unsigned HELD_BINARY_RESERVE = MAX_HELD_BINARY_SESSIONS / 3;
    // The last attached sessions of a module with a bound of its own (the SNMP data provider's
    // four) that only the administrators may take, for the same reason.
    static constexpr unsigned ATTACH_RESERVE = 1;

private:
    enum class SEAT { TAKEN, FULL, RESERVED };
    // Takes one of bound seats, which taken counts under m_ConnectionsLock (a bound of 0 is
    // none), the last reserve of them for the administrators only; counted is set with the
    // count. With m_ConnectionsLock free.
    SEAT TakeSeat(CPortConnection& connection, unsigned bound, unsigned reserve, bool& counted,
                  const std::function<unsigned&()>& taken);
    // Init_ReadConfiguration with its errors traced and swallowed.
    // Raises the event of the settings or the pass phrase file whose key and certificate did not
    // serve at the start (problem: why).
    void TellTlsSettings(const std::string& problem);
    void ReadSettings();
    // SslInit from the settings read, on a thread of its own, its failure traced; EndTls waits for
    // it. The port serves nobody before, so that a client finds the key and certificate stored.
    void BeginTls();
    void EndTls();
    // With m_WSSSync held.
    void ArmWSSTimer(unsigned delay);
    // A stop waits until the service has run for a while, so that no start is cut short.
    void WaitForStartUp();
    // Tells a session's module object to stop; its errors are traced and swallowed.
    void StopSession(CScb& scb);
    // The server name (the host name, or DefaultComputerName) and, found by the name's addresses,
    // the fully qualified name; every failure is traced and falls back, nothing raises.
    std::string FindServerName();
    // Points the start page shortcut of the installation at this server and port.
    void UpdateShortcut();
    // Makes a module control block of each name in the list, from its section of the settings,
    // in the list's order. The reader's errors are raised; a block made for the section that
    // raised stays in the list with its defaults.
    void ReadModuleSections(TLX::INI_Files::CIniFile& ini, const std::vector<std::string>& modules,
                            unsigned defaultUnloadDelay);
    // Makes sure the authentication settings file at path loads and has its root "config": a file
    // that does not load is replaced by one with only that root, a root is added to one without.
    void CreateAuthSettingsFile(const std::string& path);
    // Closes the intake: connections waiting for their peer end, and no more wait.
    void CloseIntake();
    // With m_ConnectionsLock held: counts the new connection among the silent ones of its group,
    // after the group's oldest silent connection gave way when the group is at its bound.
    void AdmitSilent(CPortConnection& connection);
    // With m_ConnectionsLock held: whether a new connection of the group (an administrator's when
    // administrator) finds a place in the budget, after connections that wait for their peer gave
    // way, whose callbacks are added to gone for the caller to run once it has let go of the lock.
    // The group that holds the most gives way first: of the groups holding at least two more than
    // the caller's (one more where the caller's holds none), the one that holds the most, then the
    // caller's own group; of a group, its oldest connection that waits for its peer. An
    // administrator's connection never gives way.
    bool MakeRoom(const std::string& group, bool administrator,
                  std::vector<CIntake::Callback>& gone);
    // With m_ConnectionsLock held: the connection counts in its group, or among the
    // administrators', or no longer.
    void Count(CPortConnection& connection);
    void Uncount(CPortConnection& connection);
    // With m_ConnectionsLock held: the silent connection no longer counts, and drop shuts it
    // down, so that the intake sees its end and ends it.
    void ForgetSilent(CPortConnection& connection, bool drop);

    // Every connection not ended yet, the connections of each peer off this machine, the binary
    // sessions of each caller and those that keep their thread.
    // The process's open descriptors, counted at most once a DESCRIPTOR_LOOK, through a
    // descriptor of /proc/self/fd kept for it; under m_ConnectionsLock.
    size_t OpenDescriptors();
    int m_iDescriptors = -1;
    size_t m_uOpenDescriptors = 0;
    std::chrono::steady_clock::time_point m_OpenCounted{};
    std::mutex m_ConnectionsLock;
    std::set<CPortConnection*> m_Connections;
    std::map<std::string, unsigned> m_PeerConnections;
    std::map<std::string, unsigned> m_BinaryCallers;
    std::map<unsigned, unsigned> m_AttachedSessions;
    // The connections that have sent nothing yet by their number, the oldest first: all of them,
    // and those of each peer group.
    std::map<unsigned, CPortConnection*> m_Silent;
    std::map<std::string, std::map<unsigned, CPortConnection*>> m_SilentGroups;
    // The connections whose requests their modules parked, by key, and the last key given.
    std::map<uint64_t, CPortConnection*> m_Parked;
    uint64_t m_uLastParkKey = 0;
    // The connections of each peer group that hold a place of the budget, by their number (the
    // oldest first), kept as connections begin and end, never at their every request; the groups
    // by how many they hold; the places held by the groups together and by the administrators.
    struct GROUP {
        size_t Connections = 0;
        std::map<unsigned, CPortConnection*> Members;
    };
    std::map<std::string, GROUP> m_Groups;
    // A group's place in the order in which groups give way, the last first: by how many it
    // holds, then by how long its oldest has waited, the longest last.
    struct RANK {
        size_t Connections;
        unsigned Newness;
        std::string Name;
        auto operator<=>(const RANK&) const = default;
    };
    static RANK RankOf(const GROUP& group, const std::string& name);
    // The groups of each wider group (WideGroup) by their rank, and the wider groups by how many
    // their groups hold together, then by the rank of the group of theirs that gives way first.
    struct WIDE {
        size_t Connections = 0;
        std::set<RANK> Groups;
    };
    std::map<std::string, WIDE> m_Wides;
    std::set<RANK> m_WidesByCount;
    // Takes the group's rank out of the orders, or puts it back, as its count changes.
    void Unrank(const GROUP& group, const std::string& name);
    void Rank(const GROUP& group, const std::string& name);
    size_t m_uGroupConnections = 0;
    size_t m_uAdministratorConnections = 0;
    unsigned m_uHeldBinarySessions = 0;
    // The answers of AdministratorAccount by uid and of AdministratorName by name, with the time
    // each was looked at.
    std::mutex m_AdministratorsLock;
    std::map<uid_t, std::pair<bool, std::chrono::steady_clock::time_point>> m_Administrators;
    std::map<std::string, std::pair<bool, std::chrono::steady_clock::time_point>>
        m_AdministratorNames;
    // Looks at the kept answer for key, or asks find for the account and keeps its answer.
    template <class Key, class Find>
    bool
    KnownAdministrator(std::map<Key, std::pair<bool, std::chrono::steady_clock::time_point>>& known,
                       const Key& key, Find find);
};

// The dispatcher while one exists; null before GetExtensionCB and after the dispatcher is gone.
extern std::atomic<CDispatcher*> pDP;

} // namespace DP
