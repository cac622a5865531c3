// The module object and the session's request loop: command request, confirmation, answer request
// and result reply, and the run of the pending queue.
#include "HubVerbs.h"

#include "CmdWords.h"

#include "DpDispatcher.h"

#include "TlxExceptions.h"
#include "TlxSocketProtocol.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <mutex>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <strings.h>

namespace HUBVERBS {

TLX::Misc::CModuleInfo moduleInfo(MODULE_ID, "vxverbs", "P:7.10.2 F:7.10.2", nullptr, nullptr);

std::atomic<unsigned> gRequestWaitMs{15 * 60 * 1000};
std::atomic<unsigned> gTreeCopies{0};
std::atomic<unsigned> gTreesMade{0};

namespace {

constexpr unsigned TRC_ERRORS = 0x1;
constexpr unsigned TRC_INFO = 0x4;

constexpr unsigned LANGUAGE_ENGLISH = 0x656E;
constexpr unsigned WAIT_TIMEOUT = 130;
constexpr unsigned REQ_KEEPALIVE = 130;
constexpr unsigned REQ_WOULDBLOCK = 131;
constexpr unsigned REQ_CLOSED = 133;

CEcb moduleEcb;

constexpr std::uint32_t FLAG_TOPOLOGY = 4;

// Properties and operations meant for other clients only are not the command line's business.
bool ForCommandLine(std::uint32_t mask) {
    return mask == 0 || (mask & 0x11) != 0;
}

bool NotForCommandLine(const PI::CProperty& property) {
    return !ForCommandLine(property.GetSupportedClients());
}

bool NotForCommandLine(const PI::COperation& operation) {
    return !ForCommandLine(operation.GetSupportedClients());
}

// A number without a range to choose from, which the command line shows as not settable.
bool LosesSettable(const PI::CProperty& property) {
    int value = 0, minimum = 0, maximum = 0, step = 0;
    return property.GetType() == 7 && property.GetIsSettable() &&
           property.GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS &&
           (minimum == maximum || step == 0);
}

// The object as the command line shows it: without what only other clients are shown, and a
// number without a range to choose from is not settable.
void PrepareForCommandLine(PI::CObject& object) {
    auto& properties = object.GetProperties();
    properties.erase(std::remove_if(properties.begin(), properties.end(),
                                    [](const PI::CProperty& p) { return NotForCommandLine(p); }),
                     properties.end());
    auto& operations = object.GetOperations();
    operations.erase(std::remove_if(operations.begin(), operations.end(),
                                    [](const PI::COperation& o) { return NotForCommandLine(o); }),
                     operations.end());
    // The copy is kept while the tree stays as it is: it keeps no room for what was left out.
    properties.shrink_to_fit();
    operations.shrink_to_fit();
    for (PI::CProperty& property : properties) {
        if (LosesSettable(property))
            property.SetIsSettable(false);
    }
}

// Whether the command line shows a published object otherwise than it is published: the core
// adds the task operations to an object with an operation that may run on a schedule, and the
// preparation above changes it.
bool ShownOtherwise(const PI::CObject& object) {
    const auto& properties = object.GetProperties();
    const auto& operations = object.GetOperations();
    return std::any_of(operations.begin(), operations.end(),
                       [](const PI::COperation& o) {
                           return o.GetIntervalStartable() || NotForCommandLine(o);
                       }) ||
           std::any_of(properties.begin(), properties.end(), [](const PI::CProperty& p) {
               return NotForCommandLine(p) || LosesSettable(p);
           });
}

// The latest tree made for the command line, which the next session reads while it still shows
// the core's tree.
std::mutex gLatestTreeLock;
CommandLineTree gLatestTree;

bool SameNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Whether the peer of the socket is on the loopback (IPv4 127/8, ::1, or IPv4 mapped into IPv6).
bool LoopbackPeer(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Restores the thread's catalogue language on every way out of the connection.
class CLanguageScope {
public:
    CLanguageScope() {
        TLX::Threading::CCurrentThread current;
        m_Old = current.GetLngId();
        current.SetLngId(LANGUAGE_ENGLISH);
        TLX_TRACE(TRC_INFO, "Set language from %d to %d", m_Old, LANGUAGE_ENGLISH);
    }
    CLanguageScope(const CLanguageScope&) = delete;
    CLanguageScope& operator=(const CLanguageScope&) = delete;
    ~CLanguageScope() {
        TLX::Threading::CCurrentThread current;
        TLX_TRACE(TRC_INFO, "Set language from %d back to %d", current.GetLngId(), m_Old);
        current.SetLngId(m_Old);
    }

private:
    unsigned m_Old = 0;
};

} // namespace

DP::CDLL_Scb* CEcb::CreateSession(DP::CScb* scb) {
    return new CScb(*scb);
}

void CEcb::DeleteSession(DP::CDLL_Scb* session) {
    delete session;
}

unsigned CEcb::RequestWaitMs() const {
    return gRequestWaitMs;
}

CScb::~CScb() {
    DropTree();
    ReleaseMpx();
}

unsigned CScb::Init(const DP::SESSION_PARAM&) {
    m_StopEvent.Init(false, true);
    m_Quiet = m_Verbose = m_Debug = m_Admin = m_WriteAccess = false;
    m_Current = -1;
    m_Options = BuildOptionTable();
    return 1;
}

void CScb::StopSession() {
    m_StopEvent.Set();
}

void CScb::ReleaseMpx() {
    if (m_Mpx != nullptr)
        releaseMPX(&m_Mpx);
    m_Mpx = nullptr;
}

CommandLineTree MakeCommandLineTree(MPX::CReadTree read, PI::_ERROR_CODE result) {
    auto made = std::make_shared<CCommandLineTree>();
    made->m_Result = result;
    // The core's own objects and the ones linked to them are read as copies, linked and with
    // their operations as GetTopology gives them.
    for (const PI::CObject& linked : read.m_Linked) {
        made->m_Own.push_back(linked);
        PrepareForCommandLine(made->m_Own.back());
    }
    std::vector<const PI::CObject*> shown;
    std::vector<PI::CObject> otherwise;
    if (read.m_Published != nullptr) {
        shown.reserve(read.m_Published->size());
        // The published list holds each plugin's objects in turn, not in one order of ids. The
        // command line's flag (the other way of asking the remote hosts) leaves none of them out.
        const std::vector<PI::CObject>& linked = read.m_Linked;
        for (const MPX::CCurrentObjects::Entry& published : *read.m_Published) {
            // A linked copy takes the published object's place.
            const auto copy = std::lower_bound(
                linked.begin(), linked.end(), published->GetID(),
                [](const PI::CObject& o, std::uint64_t id) { return o.GetID() < id; });
            if (copy != linked.end() && copy->GetID() == published->GetID())
                continue;
            if (ShownOtherwise(*published))
                otherwise.push_back(*published);
            else
                shown.push_back(published.get());
        }
    }
    MPX::IMPX_IMPL::InjectMPXOperations(otherwise);
    for (PI::CObject& object : otherwise) {
        PrepareForCommandLine(object);
        made->m_Own.push_back(std::move(object));
    }
    shown.reserve(shown.size() + made->m_Own.size());
    for (const PI::CObject& own : made->m_Own)
        shown.push_back(&own);
    std::sort(shown.begin(), shown.end(),
              [](const PI::CObject* a, const PI::CObject* b) { return a->GetID() < b->GetID(); });
    made->m_Objects = std::move(shown);
    made->m_Read = std::move(read);
    return made;
}

bool ShowsTheRead(const CCommandLineTree& tree, const MPX::CReadTree& read,
                  PI::_ERROR_CODE result) {
    if (tree.m_Result != result || tree.m_Read.m_Flags != read.m_Flags ||
        tree.m_Read.m_Linked != read.m_Linked)
        return false;
    const MPX::CCurrentObjects::Shared& before = tree.m_Read.m_Published;
    const MPX::CCurrentObjects::Shared& now = read.m_Published;
    if (before == now)
        return true;
    // The core publishes a new list at each of its passes; one that shares every object with
    // the one before shows the same.
    return before != nullptr && now != nullptr && *before == *now;
}

PI::_ERROR_CODE CScb::ReadTree() {
    MPX::CReadTree read;
    const PI::_ERROR_CODE result = m_Mpx->GetReadTree(read, FLAG_TOPOLOGY);
    if (result != PI::ERR_SUCCESS && result != PI::ERR_INITIALIZATION_IN_PROGRESS)
        return result;
    CommandLineTree tree;
    {
        std::lock_guard<std::mutex> guard(gLatestTreeLock);
        tree = gLatestTree;
    }
    if (tree == nullptr || !ShowsTheRead(*tree, read, result)) {
        tree = MakeCommandLineTree(std::move(read), result);
        ++gTreesMade;
        std::lock_guard<std::mutex> guard(gLatestTreeLock);
        gLatestTree = tree;
    }
    if (result != PI::ERR_SUCCESS)
        return result;
    m_Tree = std::move(tree);
    return result;
}

const PI::CObject* CScb::FindInTree(std::uint64_t id) const {
    if (!m_Tree)
        return nullptr;
    const std::vector<const PI::CObject*>& objects = m_Tree->m_Objects;
    auto found =
        std::lower_bound(objects.begin(), objects.end(), id,
                         [](const PI::CObject* o, std::uint64_t v) { return o->GetID() < v; });
    return found != objects.end() && (*found)->GetID() == id ? *found : nullptr;
}

void CScb::HoldTree() {
    if (m_HoldsTree || !m_Tree)
        return;
    m_Objects.clear();
    m_Objects.reserve(m_Tree->m_Objects.size());
    for (const PI::CObject* object : m_Tree->m_Objects)
        m_Objects.push_back(*object);
    m_MpxObject = m_SystemObject = nullptr;
    for (PI::CObject& object : m_Objects) {
        if (object.GetType() == PI::OBJ_MULTIPLEXER)
            m_MpxObject = &object;
        else if (object.GetType() == PI::OBJ_SYSTEM)
            m_SystemObject = &object;
    }
    m_HoldsTree = true;
    ++gTreeCopies;
}

void CScb::DropTree() {
    m_Pending.clear();
    m_Current = -1;
    m_MpxObject = m_SystemObject = nullptr;
    m_TreeSystemObject = nullptr;
    m_Tree.reset();
    std::vector<PI::CObject>().swap(m_Objects);
    if (m_HoldsTree) {
        m_HoldsTree = false;
        --gTreeCopies;
    }
}

void CScb::ReleaseTree() {
    DropTree();
    // The copy was made on whichever pool thread served the command, in that thread's heap; the
    // allocator keeps freed memory per heap, so without a trim each of the dispatcher's threads
    // would go on holding the pages of the last copy it made.
    malloc_trim(0);
}

void CScb::ResetForCommand() {
    m_Pending.clear();
    m_Current = -1;
    m_Task = PI::CTask();
    m_TaskChange = MPX::TaskChange();
    m_Confirm = CliConfirmReply{};
    m_ExitCode = 0;
    m_Output.clear();
    m_Quiet = m_Verbose = m_Debug = m_Admin = m_WriteAccess = false;
    DropTree();
}

void CScb::RunQueue() {
    for (PendingEntry& entry : m_Pending) {
        const int operation = entry.Operation != nullptr ? entry.Operation->GetID() : 0;
        if (operation == PI::OP_CREATE_TASK || operation == PI::OP_MODIFY_TASK) {
            const PI::_ERROR_CODE stored = InWriteAccess([&] {
                return operation == PI::OP_MODIFY_TASK
                           ? m_Mpx->ChangeTask(m_Task.GetID(), m_TaskChange, m_Task)
                           : m_Mpx->SetTaskInformation(m_Task);
            });
            if (stored != PI::ERR_SUCCESS) {
                m_Output += "Could not set task information.\n";
                // The core's reason: an operation that may not run at intervals, a task gone.
                m_Output += CatalogueText(stored) + "\n";
                m_ExitCode = EXIT_TASK;
                return;
            }
            if (operation == PI::OP_CREATE_TASK) {
                m_Output += "Task '" + LowerCase(CatalogueText(m_Task.GetOperationID())) +
                            "' created for " + m_Task.GetObjectPath() + ".\n";
            }
        } else if (RunPendingEntry(entry, *this, m_Mpx, m_Output) != 1) {
            return;
        }
        m_ExitCode = 0;
    }
}

unsigned CScb::DealConnection(TLX::Sockets::CTlxSocketServer& server) {
    TLX_TRACE(TRC_INFO,
              "=========================\nStart DealConnection.\n=========================");
    CLanguageScope language;
    TLX::Threading::CThrowState ts;
    try {
        if (!m_bPeerChecked) {
            TLX::Sockets::CSocket* socket = server.AttachedSocket();
            const int fd = socket != nullptr ? static_cast<int>(socket->GetSocket()) : -1;
            if (fd < 0 || !LoopbackPeer(fd)) {
                // Commands are served to local callers only: the account of a remote peer cannot
                // be established, and the provider answers nothing to it.
                TLX_TRACE(TRC_ERRORS, "Connection of a peer that is not on the loopback refused");
                server.Close();
                return 0;
            }
            m_Caller = LocalCaller(fd);
            m_CallerGroup = DP::PeerGroup(fd);
            m_bPeerChecked = true;
        }
        // The requests that have arrived are answered; for the next one the session waits
        // without a thread, in the dispatcher, which ends the connection when none comes within
        // gRequestWaitMs or the service stops.
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(server)
               << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        for (;;) {
            const unsigned waited = waiter.Wait(0, false);
            if (waited == WAIT_TIMEOUT)
                return DP::URET_AwaitRequest;
            if (waited == 2) {
                server.Close();
                break;
            }
            unsigned code = 0;
            const unsigned checked = server.CheckRequest(code);
            if (checked == REQ_KEEPALIVE)
                continue;
            if (checked == REQ_WOULDBLOCK) {
                TLX_TRACE(TRC_INFO, "URET_WouldBlock: %d", checked);
                continue;
            }
            if (checked == REQ_CLOSED) {
                server.Close();
                break;
            }
            TLX_TRACE(TRC_INFO, "Con.CheckRequest (%d) successful", code);
            if (code == CLI_REQ_COMMAND) {
                ResetForCommand();
                ReleaseMpx();
                server >> m_Account;
                m_Args.clear();
                unsigned count = 0;
                server >> count;
                for (unsigned i = 0; i < count; ++i) {
                    std::string argument;
                    server >> argument;
                    m_Args.push_back(std::move(argument));
                }
                ParseQuietOption();
                ParseVerboseOption();
                ParseDebugOption();
                ParseUserPWOption();
                const unsigned accepted = ParseAndCheckPreconditions();
                if (accepted == 1 && m_Confirm.Level != 1 && m_Confirm.Level != 4) {
                    server.SendAck(CLI_ACK_CONFIRM);
                    std::string question =
                        m_Output.empty() ? m_Confirm.Question : m_Output + m_Confirm.Question;
                    server << static_cast<int>(m_Confirm.Level) << question << m_Confirm.Answer;
                    server.EndAck();
                    m_bAwaitingAnswer = true;
                    continue;
                }
                if (accepted == 1)
                    RunQueue();
                // The result is made: the copy goes before it is sent, the heap's trim after.
                DropTree();
                server.SendAck(CLI_ACK_RESULT);
                server << m_Output << static_cast<unsigned>(m_ExitCode);
                server.EndAck();
                ReleaseMpx();
                ReleaseTree();
            } else if (code == CLI_REQ_ANSWER) {
                int level = 0;
                server >> level >> m_Confirm.Question >> m_Confirm.Answer;
                m_Output.clear();
                if (!m_bAwaitingAnswer) {
                    // An answer without a question confirms nothing.
                    level = 0;
                }
                m_bAwaitingAnswer = false;
                // The level that counts is the one this session asked for, not the one echoed.
                const std::int32_t asked = m_Confirm.Level;
                m_Confirm.Level = level;
                const std::string& answer = m_Confirm.Answer;
                if (level == 2 || level == 3) {
                    const bool confirmed =
                        level == asked &&
                        (SameNoCase(answer, "yes") || (level == 2 && SameNoCase(answer, "y")));
                    if (confirmed) {
                        RunQueue();
                    } else {
                        m_Output = "Answer was '" + answer + "'. Abort.";
                        m_ExitCode = EXIT_NOT_CONFIRMED;
                    }
                }
                DropTree();
                server.SendAck(CLI_ACK_RESULT);
                server << m_Output << static_cast<unsigned>(m_ExitCode);
                server.EndAck();
                ReleaseMpx();
                ReleaseTree();
            } else {
                // Not answered: the stream can no longer be followed, and the next check ends
                // the connection by the error path.
                TLX_TRACE(TRC_ERRORS, "Unknown request code %d", code);
            }
        }
        ReleaseTree();
        TLX_TRACE(TRC_INFO, "Now comes the successful end of CScb::DealConnection()! ");
        return 1;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Oops, we have caught an error!\n\n%S\n", log);
        ReleaseMpx();
        ReleaseTree();
        return 0;
    }
}

} // namespace HUBVERBS
