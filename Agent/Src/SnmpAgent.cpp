// The extension-agent framework.
#include "SnmpAgent.h"

#include "AgentDebug.h"
#include "Linux/AgentPlatform.h"

#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace SNMP {

using SnmpApi::CSnmpOid;
using SnmpApi::SnmpVarBind;
using SnmpApi::SnmpVarBindList;

namespace {

const char* StatusName(int code) {
    switch (code) {
    case STATUS_LOADED:
        return "loaded";
    case STATUS_INITIALIZING:
        return "initializing";
    case STATUS_STARTING:
        return "starting";
    case STATUS_STARTED:
        return "started";
    case STATUS_STOPPING:
        return "stopping";
    case STATUS_STOPPED:
        return "stopped";
    case STATUS_UNLOADING:
        return "unloading";
    case STATUS_UNLOADED:
        return "unloaded";
    case STATUS_EXCEPTION_INIT:
        return "exception (SnmpExtensionInit)";
    case STATUS_EXCEPTION_INITIALIZEMIB:
        return "exception (InitializeMib)";
    case STATUS_EXCEPTION_CLOSE:
        return "exception (SnmpExtensionClose)";
    case STATUS_EXCEPTION_QUERY:
        return "exception (SnmpExtensionQuery)";
    case STATUS_EXCEPTION_TRAP:
        return "exception (SnmpExtensionTrap)";
    case 15:
        return "exception";
    default:
        return "unknown";
    }
}

std::string Printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return text;
}

void TraceException(const std::string& module, const char* where) {
    if (gDebug.IsOn())
        gDebug.Trace(1,
                     "\n\n##################################################\n##%-20s: EXCEPTION "
                     "in %s!\n##################################################\n",
                     module.c_str(), where);
}

} // namespace

std::string AgentDescription() {
    return Printable(VX_AGENT_DESCRIPTION);
}

std::string AgentCompany() {
    return Printable(VX_AGENT_COMPANY);
}

std::string AgentVersion() {
    return Printable(VX_AGENT_VERSION);
}

std::string AgentBuildTime() {
    return __DATE__ ", " __TIME__;
}

CSnmpAgent::CSnmpAgent(const AGENT_ENVIRONMENT& environment) : m_Environment(environment) {
    m_TrapEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CSnmpAgent::~CSnmpAgent() {
    StopAgent();
    if (m_TrapEvent >= 0)
        ::close(m_TrapEvent);
    MibDeleteAll();
}

std::uint64_t CSnmpAgent::TickCount() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void CSnmpAgent::SetStatus(int code) {
    if (gDebug.IsOn())
        gDebug.Trace(3, "\n%-20s: Status changed to: %s (%d)", ModuleName().c_str(),
                     StatusName(code), code);
}

void CSnmpAgent::WriteStartBanner() const {
    if (!gDebug.IsOn())
        return;
    gDebug.Trace(1, "\n\n*** SNMP agent module \"%s\" loaded ***\n", ModuleName().c_str());
    // The settings file holds what the registry's common and agent roots hold elsewhere.
    const std::pair<const char*, std::string> lines[] = {
        {"Computer name", ComputerName()},
        {"Operating system", OperatingSystemName()},
        {"OS platform", PlatformName()},
        {"Agent description", AgentDescription()},
        {"Company name", AgentCompany()},
        {"Agent version", AgentVersion()},
        {"Encoding", "MBC"},
        {"Build date/time", AgentBuildTime()},
        {"Module path", m_Environment.modulePath},
        {"Settings file", m_Environment.settingsPath},
    };
    for (const auto& [label, value] : lines)
        gDebug.Trace(2, "\n%17s: %s", label, value.c_str());
}

bool CSnmpAgent::AddMibRegion(const std::string& oidText, const std::string& description) {
    SnmpVarBind region;
    if (!SnmpApi::OidFromText(oidText, region.name))
        return false;
    SnmpApi::ValueFromText(region.value, description, SnmpApi::ASN_OCTETSTRING);
    m_Regions.push_back(region);
    if (gDebug.IsOn())
        gDebug.Trace(2, "\n%-20s:  add MIB region: %s - %s", ModuleName().c_str(), oidText.c_str(),
                     description.c_str());
    return true;
}

bool CSnmpAgent::ExtensionInit(std::uint32_t uptimeReference, int* trapEvent,
                               CSnmpOid* firstRegion) {
    if (firstRegion)
        firstRegion->ids.clear();
    try {
        SetStatus(STATUS_INITIALIZING);
        m_StartTimeReference = uptimeReference;
        if (trapEvent)
            *trapEvent = m_TrapEvent;
        if (m_TrapEvent < 0 && gDebug.IsOn())
            gDebug.Trace(1, "\n##%-20s: ERROR: Could not create trap event!", ModuleName().c_str());
        m_RequestsEnabled = false;
        if (m_Regions.empty() && !InitSupportedRegions()) {
            if (gDebug.IsOn())
                gDebug.Trace(1,
                             "\n\n## FATAL ERROR: InitSupportedRegions() function not "
                             "implemented or failed!!\n%s%s",
                             "\nThe agent needs the MIB root OIDs to be defined in "
                             "InitSupportedRegions()!",
                             "\nCall AddMibRegion() for every MIB root OID there.\nException "
                             "raised to abort initialization!\n");
            SetStatus(STATUS_EXCEPTION_INIT);
            return false;
        }
        if (firstRegion)
            *firstRegion = m_Regions.front().name;
        m_RegionCursor = 1;
        StartAgent();
        return true;
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_INIT);
        TraceException(ModuleName(), "SnmpExtensionInit");
        return false;
    }
}

bool CSnmpAgent::ExtensionInitEx(CSnmpOid* nextRegion) {
    if (nextRegion)
        nextRegion->ids.clear();
    if (m_RegionCursor < m_Regions.size()) {
        const SnmpVarBind& region = m_Regions[m_RegionCursor++];
        if (gDebug.IsOn())
            gDebug.Trace(2, "\n%-20s:  supplying additional MIB region: %s %s",
                         ModuleName().c_str(), region.value.bytes.c_str(),
                         SnmpApi::OidToText(region.name).c_str());
        if (nextRegion)
            *nextRegion = region.name;
        return true;
    }
    if (gDebug.IsOn())
        gDebug.Trace(2, "\n%-20s: no additional MIB regions available", ModuleName().c_str());
    return false;
}

bool CSnmpAgent::StartAgent() {
    try {
        {
            std::lock_guard<std::mutex> guard(m_ShutdownLock);
            m_ShutdownSignalled = false;
        }
        m_MainThread = std::thread([this] { Thread_AgentMain(); });
        return true;
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_INITIALIZEMIB);
        return false;
    }
}

void CSnmpAgent::Thread_AgentMain() {
    try {
        SetStatus(STATUS_STARTING);
        m_Shutdown = false;
        m_RequestsEnabled = false;
        InitializeMib();
        {
            std::lock_guard<std::mutex> guard(m_ShutdownLock);
            // A stop that came during InitializeMib leaves the requests off.
            if (!m_ShutdownSignalled && !m_Shutdown) {
                m_RequestsEnabled = true;
                if (gDebug.IsOn())
                    gDebug.Trace(1,
                                 "\n%-20s: **** Agent initialization finished - SNMP requests "
                                 "now enabled ****",
                                 ModuleName().c_str());
            }
        }
        SetStatus(STATUS_STARTED);
        {
            std::unique_lock<std::mutex> lock(m_ShutdownLock);
            m_ShutdownChanged.wait(lock, [this] { return m_ShutdownSignalled; });
        }
        SetStatus(STATUS_STOPPING);
        m_Shutdown = true;
        CloseMib();
        m_RequestsEnabled = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
            MibDeleteAll();
        }
        SetStatus(STATUS_STOPPED);
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_INITIALIZEMIB);
        TraceException(ModuleName(), "Thread_AgentMain");
    }
}

void CSnmpAgent::SignalShutdown() {
    m_Shutdown = true;
    {
        std::lock_guard<std::mutex> guard(m_ShutdownLock);
        m_ShutdownSignalled = true;
    }
    m_ShutdownChanged.notify_all();
    if (gDebug.IsOn())
        gDebug.Trace(1, "\n%-20s: ##### AGENT SHUTDOWN SIGNALED #####", ModuleName().c_str());
}

// The main thread ends in time: CloseMib bounds the agent class's own stop, so the stop joins
// rather than killing a thread that might hold a lock.
void CSnmpAgent::StopAgent() {
    try {
        if (m_MainThread.joinable()) {
            SignalShutdown();
            m_MainThread.join();
        } else if (gDebug.IsOn()) {
            gDebug.Trace(2, "\n%-20s: Agent main thread did already exit", ModuleName().c_str());
        }
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_CLOSE);
        TraceException(ModuleName(), "SnmpExtensionClose");
    }
}

void CSnmpAgent::ExtensionClose() {
    if (m_Closed.exchange(true))
        return;
    StopAgent();
}

bool CSnmpAgent::ExtensionQuery(std::uint8_t pduType, SnmpVarBindList& binds, int& errorStatus,
                                int& errorIndex) {
    errorStatus = 0;
    errorIndex = 0;
    try {
        if (!m_RequestsEnabled || m_Shutdown) {
            errorStatus = SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME;
            errorIndex = 1;
            if (gDebug.IsOn())
                gDebug.Trace(4,
                             "\n%-20s: ## Init not completed or agent shutdown; request "
                             "refused; ERROR status: <<no such name>>",
                             ModuleName().c_str());
            return true;
        }
        bool result = true;
        if (OnPreSnmpQuery(pduType, binds, errorStatus, errorIndex)) {
            errorStatus = 0;
            errorIndex = 0;
            std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
            result = QueryLocked(pduType, binds, errorStatus, errorIndex);
        } else if (gDebug.IsOn()) {
            gDebug.Trace(4,
                         "\n%-20s: SnmpQuery() skipped because OnPreSnmpQuery handled the "
                         "request!",
                         ModuleName().c_str());
        }
        OnPostSnmpQuery(pduType, binds, errorStatus, errorIndex);
        return result;
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_QUERY);
        TraceException(ModuleName(), "SnmpExtensionQuery");
        return false;
    }
}

bool CSnmpAgent::QueryLocked(std::uint8_t pduType, SnmpVarBindList& binds, int& errorStatus,
                             int& errorIndex) {
    const bool trace = gDebug.IsOn();
    if (trace)
        gDebug.Trace(5, "\n%-20s: Request type 0x%02X with %zu binding(s)", ModuleName().c_str(),
                     pduType, binds.size());
    bool result = true;
    int position = 0;
    std::string name;
    switch (pduType) {
    case SnmpApi::PDU_GET:
        for (SnmpVarBind& bind : binds) {
            ++position;
            if (errorStatus != 0)
                break;
            MibGetVarbind(bind, SnmpApi::PDU_GET, errorStatus, name);
            if (errorStatus != 0)
                errorIndex = position;
        }
        break;
    case SnmpApi::PDU_GETNEXT:
        for (SnmpVarBind& bind : binds) {
            ++position;
            if (errorStatus != 0)
                break;
            while (!m_Shutdown) {
                if (MibGetVarbind(bind, SnmpApi::PDU_GETNEXT, errorStatus, name)) {
                    if (errorStatus == 0)
                        break;
                    // A failing callback: go on from that object, so that it is skipped.
                    if (trace)
                        gDebug.Trace(5,
                                     "\n%-20s:   Ret[%d] Oid:  %s - GETNEXT SNMP Error %d "
                                     "(callback failed) -> find next object",
                                     ModuleName().c_str(), position,
                                     SnmpApi::OidToText(bind.name).c_str(), errorStatus);
                    errorStatus = 0;
                    continue;
                }
                if (trace)
                    gDebug.Trace(5,
                                 "\n%-20s:   Ret[%d] - End of MIB tree -> reply OID outside "
                                 "of this MIB",
                                 ModuleName().c_str(), position);
                for (const SnmpVarBind& region : m_Regions) {
                    if (SnmpApi::OidNCmp(bind.name, region.name, region.name.ids.size()) == 0) {
                        bind.name = region.name;
                        ++bind.name.ids.back();
                        break;
                    }
                }
                errorStatus = 0;
                break;
            }
        }
        break;
    case SnmpApi::PDU_SET:
        result = false;
        for (SnmpVarBind& bind : binds) {
            ++position;
            if (errorStatus != 0)
                break;
            if (MibCheckSetVarbind(bind, errorStatus, name))
                result = true;
            if (trace)
                gDebug.Trace(5, "\n%-20s: MibCheckSetVarbind returned %d (%s)",
                             ModuleName().c_str(), errorStatus,
                             SnmpApi::SnmpErrorStatusName(errorStatus));
            if (errorStatus != 0)
                errorIndex = position;
        }
        if (errorStatus == 0) {
            position = 0;
            for (SnmpVarBind& bind : binds) {
                ++position;
                if (errorStatus != 0)
                    break;
                if (MibSetVarbind(bind, errorStatus))
                    result = true;
                if (trace)
                    gDebug.Trace(5, "\n%-20s: MibSetVarbind returned %d (%s)", ModuleName().c_str(),
                                 errorStatus, SnmpApi::SnmpErrorStatusName(errorStatus));
                if (errorStatus != 0)
                    errorIndex = position;
            }
        }
        break;
    default:
        if (trace)
            gDebug.Trace(1, "\n\n%-20s: ## ERROR! Unknown request type (%d).\n",
                         ModuleName().c_str(), pduType);
        result = false;
        break;
    }
    if (trace && errorStatus != 0)
        gDebug.Trace(4, "\n%-20s: ## SNMP error status: <<%s>> at varbind [%d]",
                     ModuleName().c_str(), SnmpApi::SnmpErrorStatusName(errorStatus), errorIndex);
    return result;
}

bool CSnmpAgent::CreateTrap(const std::string& enterpriseText, int number,
                            const SnmpVarBindList* binds) {
    if (gDebug.IsOn())
        gDebug.Trace(3,
                     "\n%-20s: CreateTrap(): queue trap parameters to resolve it in agent "
                     "framework...",
                     ModuleName().c_str());
    m_TrapQueueUsed = true;
    {
        std::lock_guard<std::mutex> guard(m_TrapLock);
        TrapRecord record;
        SnmpApi::OidFromText(enterpriseText, record.enterprise);
        record.number = number;
        if (binds)
            record.binds = *binds;
        // A burst the host cannot hand on in time (a first start on a large machine) loses its
        // oldest traps, not the process's memory; one line tells of each run of losses.
        bool dropping = false;
        if (m_TrapQueue.size() >= MAX_QUEUED_TRAPS) {
            m_TrapQueue.pop_front();
            dropping = !m_TrapsDropping;
            m_TrapsDropping = true;
        }
        m_TrapQueue.push_back(std::move(record));
        if (dropping && gDebug.IsOn())
            gDebug.Trace(1, "\n%-20s: CreateTrap(): trap queue full (%zu), oldest traps dropped",
                         ModuleName().c_str(), MAX_QUEUED_TRAPS);
    }
    if (gDebug.IsOn())
        gDebug.Trace(4, "\n%-20s: CreateTrap(): trap parameters queued", ModuleName().c_str());
    if (m_TrapEvent < 0)
        return false;
    const std::uint64_t one = 1;
    return ::write(m_TrapEvent, &one, sizeof(one)) == static_cast<ssize_t>(sizeof(one));
}

bool CSnmpAgent::ResolveTrap(CSnmpOid& enterprise, int& number, SnmpVarBindList& binds) {
    std::lock_guard<std::mutex> guard(m_TrapLock);
    if (m_TrapQueue.empty()) {
        m_TrapsDropping = false;
        if (gDebug.IsOn())
            gDebug.Trace(3, "\n%-20s: CSnmpAgent::ResolveTrap(): no (more) trap data in queue",
                         ModuleName().c_str());
        return false;
    }
    TrapRecord& record = m_TrapQueue.front();
    if (gDebug.IsOn())
        gDebug.Trace(2,
                     "\n%-20s: SnmpAgent::ResolveTrap(): Found trap #%d in trap queue, "
                     "resolve trap",
                     ModuleName().c_str(), record.number);
    enterprise = std::move(record.enterprise);
    binds = std::move(record.binds);
    number = record.number;
    m_TrapQueue.pop_front();
    return true;
}

bool CSnmpAgent::ExtensionTrap(CSnmpOid& enterprise, int& genericTrap, int& specificTrap,
                               std::uint32_t& timeStamp, SnmpVarBindList& binds) {
    enterprise.ids.clear();
    binds.clear();
    bool send = false;
    try {
        int number = 0;
        if (m_TrapQueueUsed && ResolveTrap(enterprise, number, binds)) {
            genericTrap = SnmpApi::SNMP_GENERICTRAP_ENTERSPECIFIC;
            specificTrap = number;
            timeStamp = static_cast<std::uint32_t>(TickCount() / 10) - m_StartTimeReference;
            if (gDebug.IsOn())
                gDebug.Trace(1, "\n\n%-20s: ## Trap %d (Param: %zu, OID: %s) ##\n",
                             ModuleName().c_str(), specificTrap, binds.size(),
                             SnmpApi::OidToText(enterprise).c_str());
            send = true;
        } else if (gDebug.IsOn()) {
            gDebug.Trace(4, "\n%-20s: SnmpTrap(): No (more) traps to send!", ModuleName().c_str());
        }
    } catch (...) {
        SetStatus(STATUS_EXCEPTION_TRAP);
        send = false;
    }
    if (gDebug.IsOn())
        gDebug.Trace(4, "\n%-20s: SnmpTrap(): SNMP trap exit (TrapToSend=%s)", ModuleName().c_str(),
                     send ? "TRUE" : "FALSE");
    return send;
}

} // namespace SNMP
