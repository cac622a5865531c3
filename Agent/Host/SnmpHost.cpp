// The AgentX host of the extension agent, on net-snmp's agent library.
#include "SnmpHost.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <sys/select.h>
#include <sys/signalfd.h>
#include <unistd.h>

// net-snmp's value type names are macros; this file uses them, not SnmpApi's, from here on (the
// codes are the same).
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

namespace SNMPHOST {

namespace {

constexpr std::uint8_t QUERY_GET = 0xA0;
constexpr std::uint8_t QUERY_GETNEXT = 0xA1;
constexpr std::uint8_t QUERY_SET = 0xA3;
constexpr int STATUS_NOSUCHNAME = 2;
constexpr int STATUS_BADVALUE = 3;
constexpr int STATUS_READONLY = 4;
// Traps sent to the master between two looks at its socket; its answers to them fit well within
// the socket's buffer.
constexpr size_t TRAP_ROUND = 64;
// The pace of a burst. snmpd forwards each trap at once, and a trap sink takes them from a UDP
// socket whose buffer (the kernel's 208 KiB default on Debian, which snmptrapd keeps) holds about
// 150 of them: a burst sent as fast as snmpd relays it (some 11,000 a second) overflows it while
// the receiver writes its log, and the kernel drops the rest without a word. TRAP_BURST traps go
// at once, so a single trap or a few are never held back; beyond them the traps go at
// TRAPS_PER_SECOND, which Debian's snmptrapd takes whole with its default buffer also on a busy
// machine (Agent/README.md).
constexpr double TRAP_BURST = 64;
constexpr double TRAPS_PER_SECOND = 1500;

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

CSnmpHost* gHost = nullptr;

SnmpApi::CSnmpOid ToOid(const oid* ids, size_t length) {
    SnmpApi::CSnmpOid result;
    result.ids.assign(ids, ids + length);
    return result;
}

std::vector<oid> FromOid(const SnmpApi::CSnmpOid& source) {
    return std::vector<oid>(source.ids.begin(), source.ids.end());
}

// The agent's value onto a net-snmp variable; false for a value that has none (NULL).
bool SetValue(netsnmp_variable_list* var, const SnmpApi::CSnmpValue& value) {
    switch (value.type) {
    case ASN_INTEGER: {
        const long number = static_cast<long>(value.number);
        snmp_set_var_typed_value(var, ASN_INTEGER, &number, sizeof(number));
        return true;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        const u_long number = static_cast<u_long>(value.number & 0xFFFFFFFF);
        snmp_set_var_typed_value(var, value.type, &number, sizeof(number));
        return true;
    }
    case ASN_COUNTER64: {
        counter64 number{};
        number.high = static_cast<u_long>(static_cast<std::uint64_t>(value.number) >> 32);
        number.low = static_cast<u_long>(static_cast<std::uint64_t>(value.number) & 0xFFFFFFFF);
        snmp_set_var_typed_value(var, ASN_COUNTER64, &number, sizeof(number));
        return true;
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_IPADDRESS:
    case ASN_BIT_STR:
        snmp_set_var_typed_value(var, value.type, value.bytes.data(), value.bytes.size());
        return true;
    case ASN_OBJECT_ID: {
        const std::vector<oid> ids = FromOid(value.oid);
        snmp_set_var_typed_value(var, ASN_OBJECT_ID, ids.data(), ids.size() * sizeof(oid));
        return true;
    }
    default:
        return false;
    }
}

// A SET's value as the agent takes it.
SnmpApi::CSnmpValue GetValue(const netsnmp_variable_list* var) {
    SnmpApi::CSnmpValue value;
    value.type = var->type;
    switch (var->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        value.number = var->val.integer ? *var->val.integer : 0;
        break;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_IPADDRESS:
    case ASN_BIT_STR:
        value.bytes.assign(reinterpret_cast<const char*>(var->val.string), var->val_len);
        break;
    case ASN_OBJECT_ID:
        value.oid = ToOid(var->val.objid, var->val_len / sizeof(oid));
        break;
    default:
        break;
    }
    return value;
}

int HandleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration* registration,
                   netsnmp_agent_request_info* requestInfo, netsnmp_request_info* requests) {
    return gHost->Handle(handler, registration, requestInfo, requests);
}

volatile bool gStopped = false;

// The AgentX session's start and end, as the subagent library reports them: a trap sent while no
// master holds the session is lost, so the agent keeps its traps until one does.
int SessionStarted(int, int, void*, void*) {
    gHost->MasterConnected(true);
    return SNMPERR_SUCCESS;
}

int SessionStopped(int, int, void*, void*) {
    gHost->MasterConnected(false);
    return SNMPERR_SUCCESS;
}

} // namespace

bool CSnmpHost::LoadAgent() {
    void* library = ::dlopen(m_Options.agentLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "vxsnmphost: cannot load %s: %s\n", m_Options.agentLibrary.c_str(),
                     ::dlerror());
        return false;
    }
    m_Init = reinterpret_cast<PFN_SNMPEXTENSIONINIT>(::dlsym(library, "SnmpExtensionInit"));
    m_InitEx = reinterpret_cast<PFN_SNMPEXTENSIONINITEX>(::dlsym(library, "SnmpExtensionInitEx"));
    m_Query = reinterpret_cast<PFN_SNMPEXTENSIONQUERY>(::dlsym(library, "SnmpExtensionQuery"));
    m_Trap = reinterpret_cast<PFN_SNMPEXTENSIONTRAP>(::dlsym(library, "SnmpExtensionTrap"));
    m_Close = reinterpret_cast<PFN_SNMPEXTENSIONCLOSE>(::dlsym(library, "SnmpExtensionClose"));
    if (!m_Init || !m_InitEx || !m_Query || !m_Trap || !m_Close) {
        std::fprintf(stderr, "vxsnmphost: %s lacks an extension-agent entry point\n",
                     m_Options.agentLibrary.c_str());
        return false;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto uptime = static_cast<std::uint32_t>(now.tv_sec * 100 + now.tv_nsec / 10000000);
    SnmpApi::CSnmpOid region;
    if (!m_Init(uptime, &m_TrapEvent, &region) || region.empty()) {
        std::fprintf(stderr, "vxsnmphost: the agent's initialisation failed\n");
        return false;
    }
    m_Regions.push_back(region);
    while (m_InitEx(&region)) {
        if (!region.empty())
            m_Regions.push_back(region);
    }
    return true;
}

int CSnmpHost::Handle(void*, void* registrationPtr, void* requestInfoPtr, void* requestsPtr) {
    auto* registration = static_cast<netsnmp_handler_registration*>(registrationPtr);
    auto* requestInfo = static_cast<netsnmp_agent_request_info*>(requestInfoPtr);
    std::vector<netsnmp_request_info*> pending;
    for (auto* request = static_cast<netsnmp_request_info*>(requestsPtr); request;
         request = request->next) {
        if (!request->processed)
            pending.push_back(request);
    }
    const SnmpApi::CSnmpOid region = ToOid(registration->rootoid, registration->rootoid_len);

    std::uint8_t type = 0;
    switch (requestInfo->mode) {
    case MODE_GET:
        type = QUERY_GET;
        break;
    case MODE_GETNEXT:
        type = QUERY_GETNEXT;
        break;
    case MODE_SET_RESERVE1:
        type = QUERY_SET;
        break;
    default:
        // The later SET phases: the first one refused or had nothing to change.
        return SNMP_ERR_NOERROR;
    }

    // A GETNEXT answer: inside the region with a value, or unanswered. A cell without a value
    // is passed over by asking again from it.
    const auto answerNext = [&](netsnmp_request_info* request, SnmpApi::SnmpVarBind bind) {
        for (int rounds = 0; rounds < 100000; ++rounds) {
            if (!SnmpApi::OidStartsWith(bind.name, region))
                return;
            if (bind.value.type != ASN_NULL) {
                const std::vector<oid> ids = FromOid(bind.name);
                snmp_set_var_objid(request->requestvb, ids.data(), ids.size());
                SetValue(request->requestvb, bind.value);
                return;
            }
            SnmpApi::SnmpVarBindList again{SnmpApi::SnmpVarBind{bind.name, {}}};
            int status = 0;
            int index = 0;
            if (!m_Query(QUERY_GETNEXT, &again, &status, &index) || status != 0) {
                if (status != STATUS_NOSUCHNAME)
                    netsnmp_set_request_error(requestInfo, request, SNMP_ERR_GENERR);
                return;
            }
            bind = again.front();
        }
    };

    while (!pending.empty()) {
        SnmpApi::SnmpVarBindList binds;
        for (netsnmp_request_info* request : pending) {
            SnmpApi::SnmpVarBind bind;
            bind.name = ToOid(request->requestvb->name, request->requestvb->name_length);
            if (type == QUERY_SET)
                bind.value = GetValue(request->requestvb);
            binds.push_back(std::move(bind));
        }
        int status = 0;
        int index = 0;
        const bool ok = m_Query(type, &binds, &status, &index);
        if ((!ok && type != QUERY_SET) ||
            (status != 0 && (index < 1 || static_cast<size_t>(index) > binds.size()))) {
            for (netsnmp_request_info* request : pending)
                netsnmp_set_request_error(requestInfo, request, SNMP_ERR_GENERR);
            break;
        }
        const size_t answered = status == 0 ? binds.size() : static_cast<size_t>(index) - 1;
        for (size_t i = 0; i < answered && type != QUERY_SET; ++i) {
            if (type == QUERY_GET) {
                if (!SetValue(pending[i]->requestvb, binds[i].value))
                    netsnmp_set_request_error(requestInfo, pending[i], SNMP_NOSUCHINSTANCE);
            } else {
                answerNext(pending[i], binds[i]);
            }
        }
        if (status == 0)
            break;
        netsnmp_request_info* failed = pending[answered];
        if (type == QUERY_GET) {
            netsnmp_set_request_error(requestInfo, failed,
                                      status == STATUS_NOSUCHNAME ? SNMP_NOSUCHINSTANCE
                                                                  : SNMP_ERR_GENERR);
        } else if (type == QUERY_GETNEXT) {
            if (status != STATUS_NOSUCHNAME)
                netsnmp_set_request_error(requestInfo, failed, SNMP_ERR_GENERR);
        } else {
            int error = SNMP_ERR_GENERR;
            if (status == STATUS_READONLY)
                error = SNMP_ERR_NOTWRITABLE;
            else if (status == STATUS_NOSUCHNAME)
                error = SNMP_ERR_NOCREATION;
            else if (status == STATUS_BADVALUE)
                error = SNMP_ERR_WRONGVALUE;
            netsnmp_set_request_error(requestInfo, failed, error);
            break;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(answered + 1));
    }
    return SNMP_ERR_NOERROR;
}

void CSnmpHost::MasterConnected(bool connected) {
    m_Connected = connected;
    // The traps kept meanwhile go at the next round.
    if (connected)
        m_TrapsWaiting = true;
}

// The traps the pace allows now, the allowance filled up by the time since the last look.
size_t CSnmpHost::TrapAllowance() {
    const double now = MonotonicSeconds();
    m_TrapTokens = std::min(TRAP_BURST, m_TrapTokens + (now - m_TokensAt) * TRAPS_PER_SECOND);
    m_TokensAt = now;
    return static_cast<size_t>(m_TrapTokens);
}

// How long until the pace allows the next round of traps: a round of at least a few, so that a
// paced burst costs no more wakes than it needs.
timeval CSnmpHost::TrapWait() const {
    const double round = std::min(TRAP_BURST, 16.0);
    const double seconds = std::max(0.0, (round - m_TrapTokens) / TRAPS_PER_SECOND);
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(wait.tv_sec)) * 1e6);
    return wait;
}

bool CSnmpHost::SendQueuedTraps(size_t most) {
    most = std::min(most, TrapAllowance());
    if (most == 0)
        return true;
    for (size_t sent = 0; sent < most; ++sent) {
        SnmpApi::CSnmpOid enterprise;
        int generic = 0;
        int specific = 0;
        std::uint32_t stamp = 0;
        SnmpApi::SnmpVarBindList binds;
        if (!m_Trap(&enterprise, &generic, &specific, &stamp, &binds))
            return false;
        netsnmp_variable_list* vars = nullptr;
        for (const SnmpApi::SnmpVarBind& bind : binds) {
            const std::vector<oid> ids = FromOid(bind.name);
            netsnmp_variable_list* var =
                snmp_varlist_add_variable(&vars, ids.data(), ids.size(), ASN_NULL, nullptr, 0);
            if (var)
                SetValue(var, bind.value);
        }
        std::vector<oid> ids = FromOid(enterprise);
        send_enterprise_trap_vars(generic, specific, ids.data(), static_cast<int>(ids.size()),
                                  vars);
        snmp_free_varbind(vars);
        m_TrapTokens -= 1;
    }
    return true;
}

int CSnmpHost::Run() {
    // The stop signals arrive through a descriptor of the loop; the agent's threads, started
    // below, inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalEvent = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);
    gHost = this;

    snmp_enable_stderrlog();
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    if (!m_Options.agentxSocket.empty())
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET,
                              m_Options.agentxSocket.c_str());
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                       static_cast<int>(m_Options.pingSeconds));
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // A subagent keeps nothing between runs.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    init_agent("vxsnmphost");
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, SessionStarted,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, SessionStopped,
                           nullptr);

    if (signalEvent < 0 || !LoadAgent())
        return 1;
    for (const SnmpApi::CSnmpOid& region : m_Regions) {
        const std::vector<oid> ids = FromOid(region);
        netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
            "vxmibagent", HandleRequests, ids.data(), ids.size(), HANDLER_CAN_RWRITE);
        if (!registration || netsnmp_register_handler(registration) != MIB_REGISTERED_OK) {
            std::fprintf(stderr, "vxsnmphost: cannot register region %s\n",
                         SnmpApi::OidToText(region).c_str());
            return 1;
        }
    }
    init_snmp("vxsnmphost");
    // The settings read by init_snmp must not undo the ping interval.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                       static_cast<int>(m_Options.pingSeconds));

    while (!gStopped) {
        int count = 0;
        fd_set readable;
        FD_ZERO(&readable);
        timeval timeout{};
        int block = 1;
        snmp_select_info(&count, &readable, &timeout, &block);
        if (m_TrapsWaiting && m_Connected) {
            // The next round as soon as the pace allows it, and no later than net-snmp's own
            // time-outs.
            const timeval pace = TrapWait();
            if (block || timercmp(&pace, &timeout, <))
                timeout = pace;
            block = 0;
        }
        FD_SET(signalEvent, &readable);
        count = std::max(count, signalEvent + 1);
        if (m_TrapEvent >= 0) {
            FD_SET(m_TrapEvent, &readable);
            count = std::max(count, m_TrapEvent + 1);
        }
        const int ready = ::select(count, &readable, nullptr, nullptr, block ? nullptr : &timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            snmp_timeout();
        } else {
            if (FD_ISSET(signalEvent, &readable)) {
                gStopped = true;
                FD_CLR(signalEvent, &readable);
            }
            if (m_TrapEvent >= 0 && FD_ISSET(m_TrapEvent, &readable)) {
                std::uint64_t signalled = 0;
                if (::read(m_TrapEvent, &signalled, sizeof(signalled)) > 0)
                    m_TrapsWaiting = true;
                FD_CLR(m_TrapEvent, &readable);
            }
            snmp_read(&readable);
        }
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
        // Traps go to the master in rounds between reads of its socket: the master answers each
        // one, and a burst sent whole would fill both directions of the socket, each side then
        // waiting on the other's read. Without a master they stay with the agent.
        if (m_TrapsWaiting && m_Connected)
            m_TrapsWaiting = SendQueuedTraps(TRAP_ROUND);
    }

    // The agent's stop queues its last trap: it goes out before the subagent leaves.
    m_Close();
    while (m_Connected && SendQueuedTraps(TRAP_ROUND)) {
        fd_set readable;
        FD_ZERO(&readable);
        int count = 0;
        timeval timeout{};
        int block = 0;
        snmp_select_info(&count, &readable, &timeout, &block);
        timeout = TrapWait();
        if (::select(count, &readable, nullptr, nullptr, &timeout) > 0)
            snmp_read(&readable);
    }
    snmp_shutdown("vxsnmphost");
    ::close(signalEvent);
    return 0;
}

} // namespace SNMPHOST
