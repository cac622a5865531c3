// The dispatcher's life: creation through GetExtensionCB, start-up, the poll cycle with its idle
// checks and working-set timer, the stop sequence, the hand-over of connections and the end.
#include "DpDispatcher.h"

#include "DpClock.h"
#include "DpModule.h"
#include "DpPortConnection.h"
#include "DpRestForward.h"
#include "Linux/DpAccounts_Linux.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxSsl.h"
#include "TlxxAdminReport.h"

#include "TlxxCurl.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace DP {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::TDelegate1;
using TLX::Exceptions::CErrorLog;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

std::atomic<CDispatcher*> pDP{nullptr};

namespace {

// The address of a peer that is not on this machine; empty for a loopback peer.
std::string RemotePeer(SOCKET_HANDLE socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    if (Linux::IsLoopbackAddress(address))
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        inet_ntop(AF_INET, &in, text, sizeof(text));
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in6))
            inet_ntop(AF_INET, &in6.s6_addr[12], text, sizeof(text));
        else
            inet_ntop(AF_INET6, &in6, text, sizeof(text));
    }
    return text;
}

// The group of a peer off this machine: its /24 (IPv4) or /64 (IPv6), whose holder has the
// addresses within them at hand.
std::string RemoteGroup(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (address.ss_family == AF_INET) {
        v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    } else if (address.ss_family == AF_INET6) {
        in6_addr v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        } else {
            std::memset(&v6.s6_addr[8], 0, 8);
            inet_ntop(AF_INET6, &v6, text, sizeof(text));
            return std::string(text) + "/64";
        }
    } else {
        return "an unnamed peer";
    }
    v4.s_addr &= htonl(0xFFFFFF00u);
    inet_ntop(AF_INET, &v4, text, sizeof(text));
    return std::string(text) + "/24";
}

} // namespace

std::string PeerGroup(SOCKET_HANDLE socket, std::optional<uid_t>* account) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "an unnamed peer";
    if (Linux::IsLoopbackAddress(address)) {
        std::string reason;
        const std::optional<uid_t> uid = Linux::LoopbackPeerUid(socket, reason);
        if (account)
            *account = uid;
        return uid ? "uid " + std::to_string(*uid) : std::string("an unnamed local caller");
    }
    return RemoteGroup(address);
}

std::string PeerGroupOfAddress(const std::string& address) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1)
        storage.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1)
        storage.ss_family = AF_INET6;
    else
        return "an unnamed peer";
    if (Linux::IsLoopbackAddress(storage))
        return "an unnamed local caller";
    return RemoteGroup(storage);
}

std::string ShareGroup(const std::string& peerGroup) {
    constexpr const char* V6_GROUP = "/64";
    if (peerGroup.size() < 4 || peerGroup.compare(peerGroup.size() - 3, 3, V6_GROUP) != 0)
        return peerGroup;
    in6_addr v6{};
    if (inet_pton(AF_INET6, peerGroup.substr(0, peerGroup.size() - 3).c_str(), &v6) != 1)
        return peerGroup;
    std::memset(&v6.s6_addr[6], 0, 10);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof(text));
    return std::string(text) + "/48";
}

std::string WideGroup(const std::string& shareGroup) {
    const size_t slash = shareGroup.rfind('/');
    if (slash == std::string::npos)
        return shareGroup;
    const std::string prefix = shareGroup.substr(slash);
    const std::string address = shareGroup.substr(0, slash);
    char text[INET6_ADDRSTRLEN] = {};
    if (prefix == "/24") {
        in_addr v4{};
        if (inet_pton(AF_INET, address.c_str(), &v4) != 1)
            return shareGroup;
        v4.s_addr &= htonl(0xFFFF0000u);
        inet_ntop(AF_INET, &v4, text, sizeof(text));
        return std::string(text) + "/16";
    }
    if (prefix == "/48") {
        in6_addr v6{};
        if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
            return shareGroup;
        std::memset(&v6.s6_addr[4], 0, 12);
        inet_ntop(AF_INET6, &v6, text, sizeof(text));
        return std::string(text) + "/32";
    }
    return shareGroup;
}

namespace {

// A stop request waits until the service has run this long, so that a start is not cut short.
constexpr uint64_t START_GUARD_MS = 18000;
// Polls after a stop request after which the dispatcher stops whatever still runs.
constexpr unsigned LAST_STOP_POLL = 55;

} // namespace

CDispatcher::CDispatcher() : m_WebScb(m_WebEcb, 1, m_Settings) {
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    m_uDescriptorLimit = static_cast<size_t>(
        std::min<rlim_t>(descriptors.rlim_cur, std::numeric_limits<uint32_t>::max()));
    m_uConnectionBudget = ConnectionBudget(m_uDescriptorLimit);
    m_iDescriptors = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_uAdministratorReserve = AdministratorReserve(m_uConnectionBudget);
    m_uLongWaits = LongWaits(m_uDescriptorLimit);
    CIntake::SetLongWaits(m_uLongWaits);
    m_uLoginWindows = LoginWindows(m_uConnectionBudget, m_uLongWaits);
    m_WSSSync.Init();
    // Made here rather than at start-up, so that a stop after a failed start still works.
    m_WaitIntr.Init();
    CEcb::m_ScbSync.Init();
    TLXX::Curl::Api().global_init(CURL_GLOBAL_ALL);
    pDP = this;
}

CDispatcher::~CDispatcher() {
    if (m_iDescriptors >= 0)
        ::close(m_iDescriptors);
    EndTls();
    // Connections that wait end first, and the intake's thread with them: its callbacks use the
    // dispatcher.
    m_Intake.Stop();
    EndRestForward();
    TLX_TRACE(TRC_MODULES, "Before curl_global_cleanup()");
    TLXX::Curl::Api().global_cleanup();
    TLX_TRACE(TRC_MODULES, "Before UninitSslLibrary()");
    TLX::Sockets::UninitSslLibrary();
    TLX_TRACE(TRC_MODULES, "Before m_ThrPool.Stop()");
    m_ThrPool.Stop();
    // Connections whose jobs the pool ended without running them.
    std::set<CPortConnection*> left;
    {
        std::lock_guard<std::mutex> lock(m_ConnectionsLock);
        left.swap(m_Connections);
    }
    for (CPortConnection* connection : left)
        delete connection;
    {
        // Sessions go before the modules that made them, and both while every member they use
        // still exists.
        CSyncGuard guard;
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        m_WebScb.DeleteSessions();
        m_WebEcb.DeleteModules();
    }
    TLX_TRACE(TRC_MODULES, "Dispatcher unloaded and trace will be closed...!");
    m_Trace.Close();
    pDP = nullptr;
}

bool CDispatcher::HasWebSession(const std::string& cookie) {
    if (cookie.size() < 2)
        return false;
    CSyncGuard lock;
    CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
    return m_WebScb.FindByCookie(cookie.c_str()) != nullptr;
}

unsigned CDispatcher::InitExtensionDLL(EXTENSION_INFO& info) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_THREADS, "InitExtensionDLL() - Thread started (x%x)",
                  CCurrentThread().GetThreadID());
        SetInstallationFolders();
        // This is the service: what it reads whole of its settings is their last whole form.
        TLX::INI_Files::KeepLastWholeFormsRead(true);
        m_WebScb.Init();
        ReadSettings();
        {
            CSyncGuard guard;
            CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
            for (CEcb* e = m_WebEcb.m_pNext; e; e = e->m_pNext)
                if (e->StartMode == 1 && e->m_RunState == CEcb::NOT_LOADED)
                    e->LoadDLL();
        }
        EndTls();
        SetWSSDelay(160);
        info.Port = m_Settings.Port;
        info.LocalConnections = m_Settings.LocalConnections;
        return 1;
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Exception in the initiation of dispatcher was caught! ***\\n\n%S",
                  log);
        // A start that ended before any module was loaded leaves nothing that a stop could cut
        // short: the host's stop need not wait for the start's first seconds.
        m_bNothingStarted = m_uDLLs == 0;
        // The host ends the service: the administrator learns why where he looks.
        if (!m_bStartFailureTold)
            TLXX::ReportToAdministrator("The service cannot start: " + TLXX::ShortErrorText(log) +
                                        ".");
        EndTls();
        m_Trace.Close();
        return 0;
    }
}

void CDispatcher::ReadSettings() {
    std::string sslKey, unused, sslCA, intermediateCA;
    const std::string file = std::string(m_WebScb.m_ModulePath.C_Str()) + "vxloader.ini";
    bool damaged = false;
    std::string failure;
    CThrowState secrets;
    try {
        // Before the settings are read: reading them may already store a password.
        Settings::MakeInstallationSecrets(m_WebScb.m_ModulePath.C_Str());
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(secrets) >> log;
        TLXX::ReportToAdministrator("The secrets of this installation could not be made: " +
                                    TLXX::ShortErrorText(log) + ". The built-in ones stay in use.");
    }
    CThrowState ts;
    try {
        Init_ReadConfiguration(sslKey, unused, sslCA, intermediateCA);
    } catch (unsigned) {
        // Whatever was read stays in force; CLI and HTTP may still work.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS,
                  "An exception in the initiation of dispatcher was caught but perhaps "
                  "it is still possible to run on server %s with CLI or GUI in HTTP "
                  "mode! ***\\n\n%S",
                  m_WebScb.m_FQDN, log);
        damaged = true;
        failure = TLXX::ShortErrorText(log);
    }
    // A service whose settings give no module, or not every module they name, would listen and
    // serve nobody, or serve without the part a client asks for: where the reading ended before
    // the list of modules, or nothing whole is left of the file, its last whole form and its
    // installed default, it ends, naming them and what is wrong with each.
    const TLX::INI_Files::CSettingsReading& read = m_SettingsRead;
    const bool fileDamaged = read.state == TLX::INI_Files::CSettingsReading::DAMAGED;
    // Where the installed default reads whole, its modules stand in for those the file names and
    // cannot give (ReadModuleSections).
    if ((fileDamaged && !read.unmended.empty() && !read.defaultTaken) ||
        ((damaged || m_bSettingsDamaged) && m_WebEcb.m_pNext == nullptr &&
         (m_Settings.Modules.empty() || m_bSettingsDamaged))) {
        CThrowState fatal;
        m_bStartFailureTold = true;
        const std::string shipped = TLX::INI_Files::InstalledDefault(file);
        std::string text = "The service cannot start: " + file + " could not be read whole (" +
                           (fileDamaged ? Settings::DamageOf(file, read) : failure) + ")";
        if (fileDamaged && (read.defaultTaken || read.lastWholeTaken))
            text += ", and neither it, its last whole form " + TLX::INI_Files::LastWholeForm(file) +
                    " nor its installed default " + shipped + " gives";
        else if (fileDamaged)
            text += ", and what could be read of it gives";
        else
            text += ", so that it gives";
        text += " every module it names: mend the file";
        if (fileDamaged && !read.defaultTaken)
            text += ", or lay the shipped version beside it as " + shipped;
        TLXX::ReportToAdministrator(text + ".");
        TLX_RAISE(fatal, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "File=%s", file.c_str());
    }
    if (damaged) {
        // The administrator learns it where he looks, and the file is neither lost nor written
        // over by this run.
        const std::string copy = TLXX::KeepDamagedCopy(file);
        TLXX::ReportToAdministrator(
            file + " could not be read whole: " + failure +
            ". The service runs with the settings read before this point and the defaults of the "
            "rest, and saves nothing into the file" +
            (copy.empty() ? "." : "; a copy of it is kept as " + copy + "."));
    }
    for (const std::string& problem : m_SettingsProblems)
        TLXX::ReportToAdministrator(file + ": " + problem + ".");
    // The settings read before a refused one are in force, the TLS sources among them.
    m_bSettingsDamaged = m_bSettingsDamaged || damaged;
    BeginTls();
}

unsigned CDispatcher::PollExtension() {
    CThrowState ts;
    try {
        IdleCheck();
        bool sessions = m_WebScb.m_pNext.load() != nullptr;
        TLX_TRACE(TRC_POLL,
                  "We have %d dlls, at least %d sessions, and %d threads running - stop "
                  "request = %d",
                  m_uDLLs.load(), (sessions ? 1 : 0), m_WebScb.m_nThreads.Count(),
                  m_uStopReq.load());
        if (m_uStopReq >= LAST_STOP_POLL) {
            TLX_TRACE(TRC_POLL,
                      "Last try (after %d) to stop but it seems that somebody do not like "
                      "to stop but this is not acceptable!",
                      m_uStopReq.load());
            m_WaitIntr.Set();
            CloseIntake();
            return POLL_STOP;
        }
        if (m_uStopReq >= 1) {
            m_WaitIntr.Set();
            CloseIntake();
            ++m_uStopReq;
        }
        unsigned now = CClock::Now();
        unsigned idleSince = m_WebEcb.m_IdleSince;
        unsigned result = POLL_RUN;
        if (sessions || m_uDLLs > 0) {
            result = POLL_RUN;
        } else if (m_WebScb.m_nThreads.Count() != 0) {
            TLX_TRACE(TRC_POLL,
                      "Show thread counter: Found %d active calls so we have to wait a "
                      "while!",
                      m_WebScb.m_nThreads.Count());
        } else if (m_uStopReq >= 1) {
            result = POLL_STOP;
            TLX_TRACE(TRC_POLL, "Next we try to stop because no sessions, dlls, and threads "
                                "anymore!");
        } else if (idleSince != 0 && now - idleSince >= m_WebEcb.m_uUnloadDelay) {
            // An idle time of 0 means in use: a poll that finds the idle check skipped must not
            // take it for "idle since the clock began".
            result = POLL_IDLE;
            TLX_TRACE(TRC_POLL, "We has to wait because we must wait a little bit!");
        }
        if (m_uStopReq == 0 && result == POLL_RUN) {
            CSyncGuard guard;
            m_WSSSync.Wait(guard, TLX::WAIT_FOREVER);
            if (m_uWSSDelay != 0 && now - m_uWSSStart >= m_uWSSDelay) {
                m_uWSSDelay = 0;
                TLX_TRACE(TRC_POLL, "Next we try to shrink the working set because it is time to "
                                    "do it!");
                result = POLL_SHRINK;
            }
        }
        TLX_TRACE(TRC_ENTRY, "LEAVE PollExtension() - uRetc=%d", result);
        return result;
    } catch (unsigned) {
        // Nothing may reach the host; the next poll tries again.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "PollExtension() failed!\n\n%S", log);
        return POLL_RUN;
    }
}

void CDispatcher::IdleCheck() {
    CThrowState ts;
    try {
        {
            CSyncGuard guard;
            m_WSSSync.Wait(guard, TLX::WAIT_FOREVER);
            if (m_uWSSDelay == 0)
                ArmWSSTimer(14400);
        }
        CSyncGuard guard;
        if (CEcb::m_ScbSync.Wait(guard, 0) == 130) {
            TLX_TRACE(TRC_ENTRY,
                      "LEAVE IdleCheck() - after CFastMutex m_WebEcb.m_ScbSync.Wait(Guard, "
                      "0)");
            return;
        }
        m_WebScb.IdleCheck();
        m_WebEcb.IdleCheck();
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "IdleCheck() failed!\n\n%S", log);
    }
}

unsigned CDispatcher::SetWSSDelay(unsigned delay) {
    CSyncGuard guard;
    m_WSSSync.Wait(guard, TLX::WAIT_FOREVER);
    ArmWSSTimer(delay);
    return 1;
}

void CDispatcher::ArmWSSTimer(unsigned delay) {
    uint64_t now = CClock::Now();
    uint64_t elapsed = now - m_uWSSStart;
    if (m_uWSSDelay == 0 || elapsed >= m_uWSSDelay) {
        m_uWSSStart = now;
        m_uWSSDelay = delay;
    } else if (m_uWSSDelay - elapsed < delay) {
        m_uWSSDelay = static_cast<uint32_t>(elapsed + delay);
    }
    if (m_uWSSDelay > 180) {
        TLX_TRACE(TRC_POLL, "We should try to shrink the working set in %d minutes!",
                  m_uWSSDelay / 60);
    } else {
        TLX_TRACE(TRC_POLL, "We should try to shrink the working set in the next time!");
    }
}

unsigned CDispatcher::StartUnloadExtension() {
    CThrowState ts;
    try {
        if (m_uStopReq != 0) {
            TLX_TRACE(TRC_ENTRY, "LEAVE StartUnloadExtension() - m_uStopReq is already set");
            return 1;
        }
        if (!m_bNothingStarted)
            WaitForStartUp();
        TLX_TRACE(TRC_LOCKS, "All sessions must die because the service will be stopped!");
        CSyncGuard guard;
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        // The request first: a pool that never started must not keep the service from stopping.
        m_uStopReq = 1;
        m_ThrPool.SetIdleTime(100);
        TLX::Sockets::PrepareSslShutdown();
        for (CScb* s = m_WebScb.m_pNext; s; s = s->m_pNext) {
            CEcb* module = s->m_pEcb;
            if ((module->Protocol & 1) && module->m_uSessionTimeOut > 30) {
                TLX_TRACE(TRC_MODULES, "Reduce Module-Name=%s m_uSessionTimeOut=%d s to 30 s",
                          module->Name(), module->m_uSessionTimeOut);
                module->m_uSessionTimeOut = 30;
            }
            StopSession(*s);
        }
        TLX_TRACE(TRC_ENTRY, "LEAVE StartUnloadExtension() - all were informed");
        return 1;
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "StartUnloadExtension() failed!\n\n%S", log);
        return 1;
    }
}

void CDispatcher::WaitForStartUp() {
    CThrowState ts;
    try {
        uint64_t runningMs = CClock::NowMs();
        if (runningMs < START_GUARD_MS) {
            unsigned waitMs = static_cast<unsigned>(START_GUARD_MS - runningMs);
            TLX_TRACE(TRC_MODULES,
                      "Service is still starting so we have to wait for %d seconds before stop",
                      (waitMs + 999) / 1000);
            CCurrentThread().Sleep(waitMs);
        }
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
    }
}

void CDispatcher::StopSession(CScb& scb) {
    CThrowState ts;
    try {
        if (scb.m_pModuleScb)
            scb.m_pModuleScb->StopSession();
    } catch (unsigned) {
        // One module's failure must not keep the others from being told.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "StopSession() of Module-Name=%s Server-Session-ID=%d failed!\n\n%S",
                  scb.m_pEcb->Name(), scb.m_uID, log);
    }
}

void CDispatcher::CloseIntake() {
    m_Intake.Close();
}

void CDispatcher::EndConnection(CPortConnection* connection) {
    {
        std::lock_guard<std::mutex> lock(m_ConnectionsLock);
        // The dispatcher's end has taken it already.
        if (m_Connections.erase(connection) == 0)
            return;
        if (!connection->m_Peer.empty() && --m_PeerConnections[connection->m_Peer] == 0)
            m_PeerConnections.erase(connection->m_Peer);
        if (!connection->m_Caller.empty() && --m_BinaryCallers[connection->m_Caller] == 0)
            m_BinaryCallers.erase(connection->m_Caller);
        if (connection->m_bHoldsThread)
            --m_uHeldBinarySessions;
        if (connection->m_bAttachCounted && --m_AttachedSessions[connection->m_uModuleId] == 0)
            m_AttachedSessions.erase(connection->m_uModuleId);
        ForgetSilent(*connection, false);
        Uncount(*connection);
        if (connection->m_Park != CPortConnection::PARK::NONE)
            m_Parked.erase(connection->m_uParkKey);
    }
    CScb* session = connection->m_pSession;
    delete connection;
    // The session goes with the connection, at the next idle check; its module never sees a
    // connection that is gone.
    if (session)
        session->Leave();
}

uint64_t CDispatcher::Park(CPortConnection& connection) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    if (connection.m_Park != CPortConnection::PARK::NONE)
        m_Parked.erase(connection.m_uParkKey);
    connection.m_uParkKey = ++m_uLastParkKey;
    connection.m_Park = CPortConnection::PARK::PARKING;
    m_Parked[connection.m_uParkKey] = &connection;
    return connection.m_uParkKey;
}

void CDispatcher::WakeParked(uint64_t key) {
    CIntake::Callback woken;
    {
        std::lock_guard<std::mutex> lock(m_ConnectionsLock);
        const auto found = m_Parked.find(key);
        if (found == m_Parked.end())
            return;
        CPortConnection& connection = *found->second;
        if (connection.m_Park == CPortConnection::PARK::PARKING) {
            connection.m_Park = CPortConnection::PARK::WOKEN;
            return;
        }
        if (connection.m_Park != CPortConnection::PARK::WAITING)
            return;
        connection.m_Park = CPortConnection::PARK::WOKEN;
        // A wait that its deadline or its client ended meanwhile runs its callback already.
        woken = m_Intake.Take(static_cast<int>(connection.m_Socket.GetSocket()));
    }
    if (woken)
        woken(CIntake::WOKEN::Ready);
}

bool CDispatcher::AwaitWake(CPortConnection& connection, CIntake::Callback callback,
                            CIntake::IdleAction idle, bool& woken) {
    // Under the lock, so that a wake finds the request either on its way (and marks it) or
    // waiting in the intake (and takes its wait), never between the two.
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    woken = connection.m_Park == CPortConnection::PARK::WOKEN;
    if (woken)
        return false;
    connection.m_Park = CPortConnection::PARK::WAITING;
    if (m_Intake.Wait(static_cast<int>(connection.m_Socket.GetSocket()), connection.m_Deadline,
                      std::move(callback), std::move(idle)))
        return true;
    m_Parked.erase(connection.m_uParkKey);
    connection.m_Park = CPortConnection::PARK::NONE;
    return false;
}

void CDispatcher::WakeParkedAtDeadline() {
    std::vector<CIntake::Callback> woken;
    {
        std::lock_guard<std::mutex> lock(m_ConnectionsLock);
        for (const auto& [key, connection] : m_Parked) {
            // One on its way to the intake is looked at again as soon as it gets there.
            if (connection->m_Park == CPortConnection::PARK::PARKING)
                connection->m_Park = CPortConnection::PARK::WOKEN;
            if (connection->m_Park == CPortConnection::PARK::WAITING)
                if (CIntake::Callback callback =
                        m_Intake.Take(static_cast<int>(connection->m_Socket.GetSocket())))
                    woken.push_back(std::move(callback));
        }
    }
    for (CIntake::Callback& callback : woken)
        callback(CIntake::WOKEN::Deadline);
}

bool CDispatcher::Unpark(CPortConnection& connection) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    const bool woken = connection.m_Park == CPortConnection::PARK::WOKEN;
    if (connection.m_Park != CPortConnection::PARK::NONE)
        m_Parked.erase(connection.m_uParkKey);
    connection.m_Park = CPortConnection::PARK::NONE;
    return woken;
}

void CDispatcher::ForgetSilent(CPortConnection& connection, bool drop) {
    if (!connection.m_bSilent)
        return;
    connection.m_bSilent = false;
    m_Silent.erase(connection.m_uID);
    auto group = m_SilentGroups.find(connection.m_Group);
    if (group != m_SilentGroups.end() && group->second.erase(connection.m_uID) != 0 &&
        group->second.empty())
        m_SilentGroups.erase(group);
    if (drop) {
        connection.m_bDropped = true;
        const int socket = static_cast<int>(connection.m_Socket.GetSocket());
        // Reset at its close, so that it leaves no time-wait entry: a flood of dropped
        // connections from one address would leave so many that a new client's port meets one
        // and its connect waits a second for the retry.
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        // The connection waits in the intake, which sees the end and ends it on a thread of its
        // own; its descriptor stays its own until then.
        ::shutdown(socket, SHUT_RDWR);
    }
}

void CDispatcher::AdmitSilent(CPortConnection& connection) {
    for (;;) {
        auto group = m_SilentGroups.find(connection.m_Group);
        CPortConnection* oldest = nullptr;
        if (group != m_SilentGroups.end() && group->second.size() >= MAX_SILENT_PER_GROUP)
            oldest = group->second.begin()->second;
        if (!oldest)
            break;
        // Its bytes may have come before the intake saw them: in a burst of connections that
        // all speak at once, none gives way.
        char byte = 0;
        const bool spoke = ::recv(static_cast<int>(oldest->m_Socket.GetSocket()), &byte, 1,
                                  MSG_PEEK | MSG_DONTWAIT) > 0;
        if (!spoke)
            TLX_TRACE(TRC_POLL,
                      "Connection (%d) of %s: the connection (%d) of %s that has sent nothing "
                      "gives way",
                      connection.m_uID, connection.m_Group, oldest->m_uID, oldest->m_Group);
        ForgetSilent(*oldest, !spoke);
        if (!spoke)
            break;
    }
    connection.m_bSilent = true;
    m_Silent.emplace(connection.m_uID, &connection);
    m_SilentGroups[connection.m_Group].emplace(connection.m_uID, &connection);
}

bool CDispatcher::Spoke(CPortConnection& connection) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    ForgetSilent(connection, false);
    return connection.m_bDropped;
}

size_t CDispatcher::ConnectionBudget(size_t descriptors) {
    // What the rest of the process needs: the files of the modules, the database and the traces,
    // a doorbell for every thread (hundreds under a crowd of GUI sessions), the REST module's
    // connections, and the connections the host has accepted and not handed over yet, which it
    // holds to an eighth of the limit.
    const size_t reserve = std::min(descriptors / 2, 1024 + descriptors / 4);
    return descriptors - reserve;
}

namespace {

// How often the open descriptors are counted at most, and from how many connections held on: below
// half the budget the rest of the process is far from its share.
constexpr auto DESCRIPTOR_LOOK = std::chrono::milliseconds(100);

} // namespace

size_t CDispatcher::OpenDescriptors() {
    const auto now = std::chrono::steady_clock::now();
    if (m_iDescriptors < 0 || now - m_OpenCounted < DESCRIPTOR_LOOK)
        return m_uOpenDescriptors;
    m_OpenCounted = now;
    size_t open = 0;
    alignas(8) char entries[8192];
    ::lseek(m_iDescriptors, 0, SEEK_SET);
    for (;;) {
        const ssize_t read = ::getdents64(m_iDescriptors, entries, sizeof entries);
        if (read <= 0)
            break;
        for (ssize_t at = 0; at < read;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (entry->d_name[0] != '.')
                ++open;
            at += entry->d_reclen;
        }
    }
    m_uOpenDescriptors = open;
    return open;
}

size_t CDispatcher::BudgetNow() {
    const size_t held = m_uGroupConnections + m_uAdministratorConnections;
    if (m_uDescriptorLimit == 0 || held < m_uConnectionBudget / 2)
        return m_uConnectionBudget;
    // What the rest of the process holds, the connections the host may hold before it hands
    // them over, and room for what a moment asks (a login's files, a module's, a new thread's).
    const size_t open = OpenDescriptors();
    const size_t others = open > held ? open - held : 0;
    const size_t kept =
        others + m_uDescriptorLimit / 8 + std::max<size_t>(64, m_uDescriptorLimit / 32);
    return std::min(m_uConnectionBudget, m_uDescriptorLimit > kept ? m_uDescriptorLimit - kept : 0);
}

size_t CDispatcher::AdministratorReserve(size_t budget) {
    return std::max<size_t>(32, budget / 16);
}

unsigned CDispatcher::LongWaits(size_t descriptors) {
    return static_cast<unsigned>(std::clamp<size_t>(descriptors / 8, 32, POOL_LONG_WAITS));
}

size_t CDispatcher::LoginWindows(size_t budget, unsigned longWaits) {
    // A window's client keeps a long poll open: the windows stay within the long waits the
    // descriptors allow beside the connections' budget, half of them, so that the main sessions'
    // polls and requests keep the other half.
    return std::clamp<size_t>(std::min<size_t>(budget / 2, longWaits), 64, MAX_LOGIN_WINDOWS);
}

void CDispatcher::Count(CPortConnection& connection) {
    if (connection.m_bAhead) {
        ++m_uAdministratorConnections;
        return;
    }
    GROUP& group = m_Groups[connection.m_Share];
    if (group.Connections != 0)
        Unrank(group, connection.m_Share);
    ++group.Connections;
    ++m_uGroupConnections;
    connection.m_bCounted = true;
    group.Members.emplace(connection.m_uID, &connection);
    Rank(group, connection.m_Share);
}

void CDispatcher::Unrank(const GROUP& group, const std::string& name) {
    const RANK rank = RankOf(group, name);
    auto wide = m_Wides.find(WideGroup(name));
    if (wide == m_Wides.end())
        return;
    WIDE& holder = wide->second;
    m_WidesByCount.erase(RANK{holder.Connections, holder.Groups.rbegin()->Newness, wide->first});
    holder.Groups.erase(rank);
    holder.Connections -= rank.Connections;
    if (holder.Groups.empty()) {
        m_Wides.erase(wide);
        return;
    }
    m_WidesByCount.insert(RANK{holder.Connections, holder.Groups.rbegin()->Newness, wide->first});
}

void CDispatcher::Rank(const GROUP& group, const std::string& name) {
    const RANK rank = RankOf(group, name);
    const std::string wideName = WideGroup(name);
    WIDE& holder = m_Wides[wideName];
    if (!holder.Groups.empty())
        m_WidesByCount.erase(RANK{holder.Connections, holder.Groups.rbegin()->Newness, wideName});
    holder.Groups.insert(rank);
    holder.Connections += rank.Connections;
    m_WidesByCount.insert(RANK{holder.Connections, holder.Groups.rbegin()->Newness, wideName});
}

CDispatcher::RANK CDispatcher::RankOf(const GROUP& group, const std::string& name) {
    // Of groups that hold as many, the one whose oldest connection is the oldest comes last, so
    // that it gives way first: the walk goes from the end.
    const unsigned oldest = group.Members.empty() ? 0 : group.Members.begin()->first;
    return RANK{group.Connections, std::numeric_limits<unsigned>::max() - oldest, name};
}

void CDispatcher::Uncount(CPortConnection& connection) {
    if (!connection.m_bCounted) {
        if (connection.m_bAhead && m_uAdministratorConnections > 0)
            --m_uAdministratorConnections;
        connection.m_bAhead = false;
        return;
    }
    connection.m_bCounted = false;
    --m_uGroupConnections;
    auto group = m_Groups.find(connection.m_Share);
    Unrank(group->second, connection.m_Share);
    group->second.Members.erase(connection.m_uID);
    if (--group->second.Connections == 0) {
        m_Groups.erase(group);
        return;
    }
    Rank(group->second, connection.m_Share);
}

void CDispatcher::LoggedInAsAdministrator(CPortConnection& connection) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    if (connection.m_bAhead || m_Connections.count(&connection) == 0)
        return;
    Uncount(connection);
    connection.m_bAhead = true;
    Count(connection);
}

size_t CDispatcher::GroupConnections() {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    return m_uGroupConnections;
}

size_t CDispatcher::AdministratorConnections() {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    return m_uAdministratorConnections;
}

bool CDispatcher::MakeRoom(const std::string& group, bool administrator,
                           std::vector<CIntake::Callback>& gone) {
    const size_t budget = BudgetNow();
    const auto full = [&] {
        const size_t all = m_uGroupConnections + m_uAdministratorConnections;
        return all >= budget ||
               (!administrator && m_uGroupConnections + m_uAdministratorReserve >= budget);
    };
    const auto own = m_Groups.find(group);
    const size_t held = administrator || own == m_Groups.end() ? 0 : own->second.Connections;
    const bool counted = !administrator && own != m_Groups.end();
    // Of a group's connections, oldest first, only one that waits for its peer in the intake now
    // can give way: the intake gives its wait back. One that a thread serves, whose wait has not
    // reached the intake yet or whose wait a thread of the intake has just taken, is passed by;
    // each is tried once.
    std::set<CPortConnection*> tried;
    const auto giveWay = [&](GROUP& holder) {
        for (const auto& [id, waiting] : holder.Members) {
            if (!tried.insert(waiting).second)
                continue;
            CIntake::Callback woken =
                m_Intake.Take(static_cast<int>(waiting->m_Socket.GetSocket()));
            if (!woken)
                continue;
            TLX_TRACE(TRC_POLL,
                      "The budget of %d connections is spent: connection (%d) of %s, which holds "
                      "%d, gives way to one of %s",
                      m_uConnectionBudget, waiting->m_uID, waiting->m_Group, holder.Connections,
                      administrator ? std::string("an administrator") : group);
            // Its callback ends it once the lock is let go; meanwhile it holds no place.
            waiting->m_bDropped = true;
            Uncount(*waiting);
            gone.push_back(std::move(woken));
            return true;
        }
        return false;
    };
    // Whether a holder of holds may give way to a newcomer whose side holds mine: it holds at
    // least two more (one more where the newcomer's holds none).
    const auto holdsMore = [](size_t holds, size_t mine) {
        return holds >= mine + (mine == 0 ? 1 : 2);
    };
    // Of the groups of a wider group, the one that holds the most first, passing the newcomer's own
    // and, unless all, those that do not hold more than it. The sets change under a walk that made
    // room: it ends there.
    const auto ofWide = [&](const WIDE& wide, bool all) {
        for (auto holder = wide.Groups.rbegin(); holder != wide.Groups.rend(); ++holder) {
            if (!all && !holdsMore(holder->Connections, held))
                break;
            if (holder->Name == group && !administrator)
                continue;
            if (giveWay(m_Groups[holder->Name]))
                return true;
        }
        return false;
    };
    const std::string wide = administrator ? std::string() : WideGroup(group);
    while (full()) {
        const auto ownWide = m_Wides.find(wide);
        const size_t wideHeld = ownWide == m_Wides.end() ? 0 : ownWide->second.Connections;
        bool made = false;
        // Another wider group that holds more than the newcomer's, the one that holds the most
        // first, and of it the group that holds the most; then the groups of the newcomer's own
        // wider group that hold more than its own.
        for (auto holder = m_WidesByCount.rbegin(); holder != m_WidesByCount.rend(); ++holder) {
            if (!holdsMore(holder->Connections, wideHeld))
                break;
            // The sets changed under the walk.
            if (holder->Name != wide && (made = ofWide(m_Wides[holder->Name], true)))
                break;
        }
        if (!made && ownWide != m_Wides.end())
            made = ofWide(ownWide->second, false);
        if (!made && counted) {
            const auto ownNow = m_Groups.find(group);
            made = ownNow != m_Groups.end() && giveWay(ownNow->second);
        }
        if (!made)
            return false;
    }
    return true;
}

bool CDispatcher::AdmitBinaryCaller(CPortConnection& connection, const std::string& caller) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    unsigned& sessions = m_BinaryCallers[caller];
    if (m_Settings.MaxBinarySessions != 0 && sessions >= m_Settings.MaxBinarySessions) {
        // A caller that flooded its bound with silent sessions, or left some behind, still gets
        // in: the oldest that waits for a request goes. It counts until its end.
        CPortConnection* oldest = nullptr;
        for (CPortConnection* other : m_Connections)
            if (other->m_Caller == caller && other->m_bIdle && !other->m_bDropped &&
                (!oldest || other->m_uID < oldest->m_uID))
                oldest = other;
        if (!oldest) {
            TLX_TRACE(TRC_ERRORS,
                      "Binary connection (%d) of %s refused: it holds %d binary sessions",
                      connection.m_uID, caller, sessions);
            return false;
        }
        TLX_TRACE(TRC_ERRORS,
                  "Binary connection (%d) of %s at its bound of %d sessions: the idle connection "
                  "(%d) gives way",
                  connection.m_uID, caller, sessions, oldest->m_uID);
        oldest->m_bDropped = true;
        // The connection waits in the intake, which sees the end and ends it on a thread of its
        // own; its descriptor stays its own until then.
        ::shutdown(static_cast<int>(oldest->m_Socket.GetSocket()), SHUT_RDWR);
    }
    ++sessions;
    connection.m_Caller = caller;
    return true;
}

bool CDispatcher::AdmitAttach(CPortConnection& connection, unsigned bound) {
    switch (TakeSeat(connection, bound, ATTACH_RESERVE, connection.m_bAttachCounted,
                     [&]() -> unsigned& { return m_AttachedSessions[connection.m_uModuleId]; })) {
    case SEAT::TAKEN:
        return true;
    case SEAT::RESERVED:
        TLX_TRACE(TRC_ERRORS,
                  "Binary connection (%d) refused: the last sessions of module 0x%x are for the "
                  "administrators",
                  connection.m_uID, connection.m_uModuleId);
        return false;
    case SEAT::FULL:
        break;
    }
    TLX_TRACE(TRC_ERRORS,
              "Binary connection (%d) refused: module 0x%x serves %d sessions, its most",
              connection.m_uID, connection.m_uModuleId, bound);
    return false;
}

void CDispatcher::SetIdle(CPortConnection& connection, bool idle) {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    connection.m_bIdle = idle;
}

unsigned CDispatcher::IdleBinarySessions() {
    std::lock_guard<std::mutex> lock(m_ConnectionsLock);
    return static_cast<unsigned>(
        std::count_if(m_Connections.begin(), m_Connections.end(),
                      [](const CPortConnection* connection) { return connection->m_bIdle; }));
}

bool CDispatcher::PrivilegedCaller(const CPortConnection& connection, bool readers) {
    if (!connection.m_Peer.empty())
        return false;
    return PrivilegedCaller(static_cast<SOCKET_HANDLE>(connection.m_Socket.GetSocket()), readers);
}

namespace {

// Whether the account is an administrator (root, of group 0 or a member of RaidAdminGroup) or,
// with readers, a member of RaidUserGroup, as the settings in the folder name the groups.
bool PrivilegedAccount(const Linux::Account& account, const char* settingsFolder, bool readers) {
    if (Linux::IsAdministrator(account))
        return true;
    std::string adminGroup, userGroup;
    Settings::ReadLoginGroups(settingsFolder, adminGroup, userGroup);
    return Linux::IsGroupMember(account, adminGroup) ||
           (readers && Linux::IsGroupMember(account, userGroup));
}

// How long AdministratorAccount keeps an answer, and how many it keeps at most.
constexpr auto ADMINISTRATOR_LOOK = std::chrono::seconds(1);
constexpr size_t ADMINISTRATORS_KEPT = 1024;

} // namespace

bool CDispatcher::PrivilegedCaller(SOCKET_HANDLE socket, bool readers) {
    CThrowState ts;
    try {
        const Linux::CallerResult caller = Linux::LocalCaller(static_cast<int>(socket));
        return caller.account &&
               PrivilegedAccount(*caller.account, m_WebScb.m_ModulePath.C_Str(), readers);
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

template <class Key, class Find>
bool CDispatcher::KnownAdministrator(
    std::map<Key, std::pair<bool, std::chrono::steady_clock::time_point>>& known, const Key& key,
    Find find) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_AdministratorsLock);
        const auto kept = known.find(key);
        if (kept != known.end() && now - kept->second.second < ADMINISTRATOR_LOOK)
            return kept->second.first;
    }
    bool administrator = false;
    CThrowState ts;
    try {
        const std::optional<Linux::Account> account = find();
        administrator =
            account && PrivilegedAccount(*account, m_WebScb.m_ModulePath.C_Str(), false);
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
    } catch (const std::exception&) {
    }
    std::lock_guard<std::mutex> lock(m_AdministratorsLock);
    if (known.size() >= ADMINISTRATORS_KEPT)
        known.clear();
    known[key] = {administrator, now};
    return administrator;
}

bool CDispatcher::AdministratorAccount(uid_t uid) {
    if (uid == 0)
        return true;
    return KnownAdministrator(m_Administrators, uid, [uid] { return Linux::FindAccount(uid); });
}

bool CDispatcher::AdministratorName(const std::string& name) {
    const std::string local = name.rfind(".\\", 0) == 0 ? name.substr(2) : name;
    if (local.empty())
        return false;
    return KnownAdministrator(m_AdministratorNames, local,
                              [&local] { return Linux::FindAccount(local); });
}

bool CDispatcher::HoldBinaryThread(CPortConnection& connection) {
    switch (TakeSeat(connection, MAX_HELD_BINARY_SESSIONS, HELD_BINARY_RESERVE,
                     connection.m_bHoldsThread,
                     [this]() -> unsigned& { return m_uHeldBinarySessions; })) {
    case SEAT::TAKEN:
        return true;
    case SEAT::RESERVED:
        TLX_TRACE(TRC_ERRORS,
                  "Binary connection (%d) refused: the threads left for binary sessions are for "
                  "the administrators",
                  connection.m_uID);
        return false;
    case SEAT::FULL:
        break;
    }
    TLX_TRACE(TRC_ERRORS,
              "Binary connection (%d) refused: %d binary sessions keep a thread of their own",
              connection.m_uID, MAX_HELD_BINARY_SESSIONS);
    return false;
}

CDispatcher::SEAT CDispatcher::TakeSeat(CPortConnection& connection, unsigned bound,
                                        unsigned reserve, bool& counted,
                                        const std::function<unsigned&()>& taken) {
    // The caller's right is asked only when the reserve is all that is left, since the answer
    // costs the name service, and outside the lock; the count is then read again, so that the
    // check and the count stay one step: attaches at once never each see the count before the
    // others' and pass into the reserve together.
    std::optional<bool> privileged;
    std::unique_lock<std::mutex> lock(m_ConnectionsLock);
    for (;;) {
        unsigned& seats = taken();
        if (bound != 0 && seats >= bound)
            return SEAT::FULL;
        if (bound > reserve && seats >= bound - reserve) {
            if (!privileged) {
                lock.unlock();
                privileged = PrivilegedCaller(connection, false);
                lock.lock();
                continue;
            }
            if (!*privileged)
                return SEAT::RESERVED;
        }
        ++seats;
        counted = true;
        return SEAT::TAKEN;
    }
}

unsigned CDispatcher::NewConnection(SOCKET_HANDLE socket) {
    return NewConnection(socket, LISTENER_KIND::PORT);
}

unsigned CDispatcher::NewConnection(SOCKET_HANDLE socket, LISTENER_KIND listener) {
    TLX_TRACE(TRC_POLL, "ENTER CDispatcher::NewConnection() socket=0x%x", socket);
    std::vector<CIntake::Callback> gone;
    // The connections that gave way end once the lock is let go, whatever became of this one.
    struct END_GONE {
        std::vector<CIntake::Callback>& gone;
        ~END_GONE() {
            for (CIntake::Callback& woken : gone)
                woken(CIntake::WOKEN::GivenWay);
        }
    } endGone{gone};
    CPortConnection* connection = nullptr;
    CThrowState ts;
    try {
        if (socket == INVALID_SOCKET_HANDLE)
            TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION, "Socket=0x%x", socket);
        std::string peer = RemotePeer(socket);
        std::optional<uid_t> account;
        std::string group = PeerGroup(socket, &account);
        // A local administrator is known by the socket's account from the start: its connection
        // is served ahead of the others' (its hand-shake too) however many of them wait.
        const bool ahead = account && AdministratorAccount(*account);
        {
            std::lock_guard<std::mutex> lock(m_ConnectionsLock);
            if (!peer.empty() && m_Settings.MaxPeerConnections != 0 &&
                m_PeerConnections[peer] >= m_Settings.MaxPeerConnections) {
                TLX_TRACE(TRC_ERRORS, "Connection from %s refused: it has %d connections", peer,
                          m_Settings.MaxPeerConnections);
                return 0;
            }
            if (!MakeRoom(ShareGroup(group), ahead, gone)) {
                TLX_TRACE(TRC_ERRORS,
                          "Connection of %s refused: the budget of %d connections is spent and "
                          "none that waits for its peer may give way to it",
                          group, m_uConnectionBudget);
                return 0;
            }
        }
        const uint32_t cID = ++m_uLastConnectionID;
        // A socket whose attach fails is still the caller's; once attached, it is the
        // connection's, which closes it: the descriptor is closed once, by its owner.
        connection = new CPortConnection(socket, cID, peer);
        connection->m_Share = ShareGroup(group);
        connection->m_Group = std::move(group);
        connection->m_Listener = listener;
        connection->m_bAhead = ahead;
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS,
                  "Fehler bei der Verbindungs\xFC"
                  "bergabe!\n\n%S\nVerbindung wird gekappt!\n",
                  log);
        TLX_TRACE(TRC_POLL, "LEAVE CDispatcher::NewConnection() socket=0x%x with error", socket);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_ConnectionsLock);
        m_Connections.insert(connection);
        if (!connection->m_Peer.empty())
            ++m_PeerConnections[connection->m_Peer];
        Count(*connection);
        AdmitSilent(*connection);
    }
    TLX_TRACE(TRC_POLL, "New connection (%d) for socket=0x%x waits for its first bytes",
              connection->m_uID, socket);
    if (!CWebScb::AwaitPeer(connection))
        EndConnection(connection);
    TLX_TRACE(TRC_POLL, "LEAVE CDispatcher::NewConnection() socket=0x%x", socket);
    return 1;
}

} // namespace DP

extern "C" DP::CKernelIfc* GetExtensionCB() {
    // The host's first use of the library that may reach OpenSSL: nothing has taken a block of
    // OpenSSL's yet, neither libcurl's set-up nor the port's context.
    if (!TLX::Sockets::KeepRecordBuffers())
        TLX_TRACE(DP::TRC_ERRORS, "OpenSSL was in use before the dispatcher: busy connections keep "
                                  "their record buffers between requests");
    TLX::Threading::CThrowState ts;
    try {
        return new DP::CDispatcher;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(DP::TRC_ERRORS, "The dispatcher could not be made!\n\n%S", log);
        return nullptr;
    }
}

extern "C" unsigned GetListenSettingsCB(DP::EXTENSION_INFO& info) {
    info.Port = DP::Settings::DEFAULT_PORT;
    info.LocalConnections = 1;
    boost::filesystem::path program;
    if (!TLX::Misc::CTlxApplication::GetProcessPath(program))
        return 1;
    uint16_t port = DP::Settings::DEFAULT_PORT;
    unsigned localOnly = 1;
    DP::Settings::ReadListenSettings(program.parent_path().string() + "/bin/", port, localOnly);
    info.Port = port;
    info.LocalConnections = localOnly;
    return 1;
}
