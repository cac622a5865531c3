// The RAID agent: settings, MIB layout and rebuilds, poll thread, progress reads and traps.
#include "KOVA_MIB.h"

#include "AgentDebug.h"
#include "AgentModule.h"
#include "Linux/AgentPlatform.h"
#include "Linux/AgentSettings.h"

#include "DpSettings.h"

#include "TlxErrors.h"
#include "TlxExceptions.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxThreadCB.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <type_traits>

#ifndef VX_SNMP_ENTERPRISE
#define VX_SNMP_ENTERPRISE 32473
#endif
#define VX_STRINGIFY2(x) #x
#define VX_STRINGIFY(x) VX_STRINGIFY2(x)

namespace SNMP {

using SnmpApi::SnmpVarBind;

namespace {

constexpr unsigned WAIT_SIGNALLED = 1;
constexpr unsigned WAIT_TIMEOUT = 130;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// The error log of a caught exception as one line: code and first message.
std::string LogText(const TLX::Exceptions::CErrorLog& log) {
    char code[32];
    std::snprintf(code, sizeof(code), "0x%08X", log.GetError());
    std::string text = code;
    if (log.GetLogCount() > 0 && log.GetErrorMsg(0))
        text += std::string(" ") + log.GetErrorMsg(0);
    return text;
}

// A table's columns, from KovaMib.def.
template <class ENTRY>
struct Column {
    unsigned column;
    const char* name;
    std::int32_t (ENTRY::*number)() const;
    const std::string& (ENTRY::*text)() const;
    bool live;
};

using CtrlEntry = KOVA_ADAPTERENTRY;
using DeviceEntry = KOVA_PHYSICALDEVICEENTRY;
using DriveEntry = KOVA_LOGICALDRIVEENTRY;
using ContentsEntry = KOVA_LOGICALDRIVECONTENTSENTRY;

template <class ENTRY, class LIST, class NUMBER, class TEXT>
void AddColumn(LIST& list, unsigned column, const char* name, NUMBER number, TEXT text, bool live) {
    if constexpr (std::is_same_v<typename LIST::value_type, Column<ENTRY>>)
        list.push_back(Column<ENTRY>{column, name, number, text, live});
}

template <class ENTRY>
std::vector<Column<ENTRY>> MakeColumns() {
    std::vector<Column<ENTRY>> list;
#define KOVA_INT(table, column, name, getter)                                                      \
    AddColumn<table##Entry>(list, column, #name, &table##Entry::getter,                            \
                            static_cast<const std::string& (table##Entry::*)() const>(nullptr),    \
                            false);
#define KOVA_TEXT(table, column, name, getter)                                                     \
    AddColumn<table##Entry>(list, column, #name,                                                   \
                            static_cast<std::int32_t (table##Entry::*)() const>(nullptr),          \
                            &table##Entry::getter, false);
#define KOVA_LIVE(table, column, name)                                                             \
    AddColumn<table##Entry>(                                                                       \
        list, column, #name, static_cast<std::int32_t (table##Entry::*)() const>(nullptr),         \
        static_cast<const std::string& (table##Entry::*)() const>(nullptr), true);
#include "KovaMib.def"
    return list;
}

template <class ENTRY>
const std::vector<Column<ENTRY>>& Columns() {
    static const std::vector<Column<ENTRY>> columns = MakeColumns<ENTRY>();
    return columns;
}

} // namespace

std::string RootOid() {
    return "1.3.6.1.4.1." VX_STRINGIFY(VX_SNMP_ENTERPRISE) ".2.49";
}

// One connection to the provider: the socket outlives the tagged client, which aborts it.
class CPollConnection {
public:
    TLX::Sockets::CSocket socket;
    TLX::Sockets::CTlxSocketClient client;
    TLX::Threading::CWaiter waiter;
    // The connection step that runs (1 connect ... 10 end a request), 0 between steps.
    int step = 0;
};

CVelmarisRAIDAgent::CVelmarisRAIDAgent(const AGENT_ENVIRONMENT& environment)
    : CSnmpAgent(environment) {
    if (gDebug.IsOn())
        gDebug.Trace(2, "\nCVelmarisRAIDAgent(): c'tor...");
    m_ProgressRequest.Init(false, false);
    m_Terminate.Init(false, true);
    m_ComputerName = ComputerName();
    ReadSettings();
    if (gDebug.IsOn())
        gDebug.Trace(
            2, "\nCVelmarisRAIDAgent(): m_ASRunning = %u, m_ASIniting = %d, m_PortNumber = %u",
            m_ASRunning, m_ASIniting, m_PortNumber);
}

CVelmarisRAIDAgent::~CVelmarisRAIDAgent() {
    if (gDebug.IsOn())
        gDebug.Trace(2, "\n~CVelmarisRAIDAgent():\t cleanup...");
    // The main thread calls CloseMib, which is this class's: stop before the class goes.
    ExtensionClose();
    if (m_PollThread.joinable()) {
        m_Terminate.Set();
        m_PollInterrupt.Set();
        m_PollThread.join();
    }
    if (gDebug.IsOn())
        gDebug.Trace(4, "\n~CVelmarisRAIDAgent(): cleanup done.");
}

void CVelmarisRAIDAgent::ReadSettings() {
    CAgentSettings settings;
    settings.Read(Environment().settingsPath);

    // The management services: named by the vendor file, installed when their unit is.
    const std::string vendorFile =
        settings.GetText("Setup", "VendorFile").value_or("/etc/vqVendor.ini");
    std::ifstream vendor(vendorFile);
    m_StartTime = 0;
    if (vendor) {
        if (gDebug.IsOn())
            gDebug.Trace(2, "\nCVelmarisRAIDAgent(): check Velmaris file '%s'", vendorFile.c_str());
        std::string serviceName = "Velmaris Services";
        std::string line;
        while (std::getline(vendor, line)) {
            if (line.rfind("ServiceName=", 0) == 0) {
                serviceName = line.substr(12);
                if (gDebug.IsOn())
                    gDebug.Trace(2, "\nCVelmarisRAIDAgent(): found service name '%s'",
                                 serviceName.c_str());
                break;
            }
        }
        if (IsServiceInstalled(serviceName)) {
            if (gDebug.IsOn())
                gDebug.Trace(2, "\nCVelmarisRAIDAgent(): Tarvesk Velmaris Services are installed");
            m_StartTime = NowMs();
        } else if (gDebug.IsOn()) {
            gDebug.Trace(2, "\nCVelmarisRAIDAgent(): Tarvesk Velmaris Services are not installed");
        }
    }
    m_ASRunning = 60000;
    m_ASIniting = 180000;
    if (m_StartTime != 0) {
        if (const auto wait = settings.GetNumber("CurrentVersion", "PWait"); wait && *wait != 0)
            m_ASRunning = *wait * 1000;
        if (const auto wait = settings.GetNumber("CurrentVersion", "IWait"); wait && *wait != 0)
            m_ASIniting = static_cast<int>(*wait * 1000);
    }

    // The dispatcher's port, from the install tree's bin/vxloader.ini, by the dispatcher's rule:
    // a value that is no TCP port gives the port the service falls back to.
    m_PortNumber = DP::Settings::DEFAULT_PORT;
    std::string loaderIni;
    if (const auto path = settings.GetText("Setup", "Path"); path && !path->empty())
        loaderIni = (boost::filesystem::path(*path) / "bin" / "vxloader.ini").string();
    else
        loaderIni =
            (boost::filesystem::path(Environment().modulePath).parent_path() / "vxloader.ini")
                .string();
    // The service tells its own settings file.
    CAgentSettings loader;
    if (loader.Read(loaderIni, false))
        m_PortNumber = DP::Settings::ServicePort(
            loader.GetNumber("vxloader", "Port").value_or(DP::Settings::DEFAULT_PORT));
}

// ---- the MIB ----------------------------------------------------------------------------------

namespace {

// The value of zeltAgentBuild.
std::string AgentBuild() {
    return "Build: " + AgentBuildTime();
}

} // namespace

bool CVelmarisRAIDAgent::InsertAgentInfo() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    const std::string root = RootOid() + ".";
    // A text the build left empty gives no object.
#define KOVA_AGENT_INFO(oid, name, text)                                                           \
    if (const std::string value = text(); !value.empty())                                          \
        MibAddConstEntry(root + oid, #name, value, SnmpApi::ASN_OCTETSTRING, MIB_ACCESS_READONLY);
#include "KovaMib.def"
    return true;
}

namespace {

// The scalars that one record supplies, updated in place.
template <class AGENT>
void InsertScalars(AGENT& agent, const void* record) {
    const std::string root = RootOid() + ".";
#define KOVA_SCALAR(oid, name, member, getter)                                                     \
    if (record == static_cast<const void*>(&agent.member))                                         \
        agent.MibAddConstEntry(root + oid, #name, agent.member.getter(), SnmpApi::ASN_INTEGER,     \
                               MIB_ACCESS_READONLY);
#include "KovaMib.def"
}

} // namespace

bool CVelmarisRAIDAgent::RebuildStatus() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    InsertScalars(*this, &m_Status);
    return true;
}

bool CVelmarisRAIDAgent::RebuildControllerCount() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    InsertScalars(*this, &m_ControllerInfo);
    return true;
}

bool CVelmarisRAIDAgent::RebuildLogicalDriveCount() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    InsertScalars(*this, &m_LogicalDriveInfo);
    return true;
}

bool CVelmarisRAIDAgent::RebuildPhysicalDeviceCount() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    InsertScalars(*this, &m_PhysicalDeviceInfo);
    return true;
}

namespace {

// Replaces every row of a table: the table's objects go, then each entry's cells come, column by
// column. index gives a row's index parts (NO_INDEX where a table has fewer than five).
template <class ENTRY, class AGENT, class INDEX, class LIVE>
void RebuildTable(AGENT& agent, const std::string& table, unsigned indexParts,
                  const std::vector<ENTRY>& entries, INDEX index, LIVE live) {
    SnmpApi::CSnmpOid root;
    SnmpApi::OidFromText(RootOid() + "." + table, root);
    // Read again at every wake-up of the provider, mostly unchanged: the cells that stay are
    // updated in place rather than deleted and made anew.
    const CSnmpMibTree::CReplacement replacement(agent, root);
    std::string placeholders;
    for (unsigned i = 0; i < indexParts; ++i)
        placeholders += ".0";
    std::vector<std::string> templates;
    for (const Column<ENTRY>& column : Columns<ENTRY>())
        templates.push_back(RootOid() + "." + table + ".1." + std::to_string(column.column) +
                            placeholders);
    for (const ENTRY& entry : entries) {
        std::int64_t i[5] = {NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX};
        index(entry, i);
        auto oid = templates.begin();
        for (const Column<ENTRY>& column : Columns<ENTRY>()) {
            const std::string& cell = *oid++;
            if (column.live)
                live(cell, column.name, i);
            else if (column.text)
                agent.MibAddConstTableEntry(cell, column.name, (entry.*column.text)(),
                                            SnmpApi::ASN_OCTETSTRING, i[0], i[1], i[2], i[3], i[4]);
            else
                agent.MibAddConstTableEntry(cell, column.name, (entry.*column.number)(),
                                            SnmpApi::ASN_INTEGER, i[0], i[1], i[2], i[3], i[4]);
        }
    }
}

auto NoLiveColumn = [](const std::string&, const char*, const std::int64_t (&)[5]) {};

} // namespace

bool CVelmarisRAIDAgent::RebuildControllerTable() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    RebuildTable(
        *this, "1.4.2", 1, m_ControllerTable.GetEntries(),
        [](const CtrlEntry& e, std::int64_t(&i)[5]) { i[0] = e.GetNr(); }, NoLiveColumn);
    return true;
}

bool CVelmarisRAIDAgent::RebuildPhysicalDeviceTable() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    RebuildTable(
        *this, "1.5.2", 4, m_PhysicalDeviceTable.GetEntries(),
        [](const DeviceEntry& e, std::int64_t(&i)[5]) {
            i[0] = e.GetCtrlNr();
            i[1] = e.GetChannel();
            i[2] = e.GetTarget();
            i[3] = e.GetLUN();
        },
        NoLiveColumn);
    return true;
}

bool CVelmarisRAIDAgent::RebuildLogicalDriveTable() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    const auto readOnly = [](SnmpVarBind&, int) { return int{SnmpApi::SNMP_ERRORSTATUS_READONLY}; };
    RebuildTable(
        *this, "1.6.2", 2, m_LogicalDriveTable.GetEntries(),
        [](const DriveEntry& e, std::int64_t(&i)[5]) {
            i[0] = e.GetCtrlNr();
            i[1] = e.GetNr();
        },
        [&](const std::string& oid, const char* name, const std::int64_t(&i)[5]) {
            MibAddVarTableEntry(
                oid, name, [this](SnmpVarBind& bind, int mode) { return fGetProgress(bind, mode); },
                readOnly, readOnly, {}, MIB_ACCESS_READWRITE, i[0], i[1], i[2], i[3], i[4]);
        });
    return true;
}

bool CVelmarisRAIDAgent::RebuildContentsTable() {
    std::lock_guard<std::recursive_mutex> guard(m_QueryLock);
    RebuildTable(
        *this, "1.6.3", 4, m_ContentsTable.GetEntries(),
        [](const ContentsEntry& e, std::int64_t(&i)[5]) {
            i[0] = e.GetCtrlNr();
            i[1] = e.GetLogicalDriveNr();
            i[2] = e.GetNr();
            i[3] = e.GetIdx();
        },
        NoLiveColumn);
    return true;
}

// ---- the progress column ----------------------------------------------------------------------

int CVelmarisRAIDAgent::fGetProgress(SnmpVarBind& bind, int) {
    const auto& ids = bind.name.ids;
    const auto adapter = static_cast<std::int32_t>(ids.size() >= 2 ? ids[ids.size() - 2] : 0);
    const auto drive = static_cast<std::int32_t>(ids.size() >= 1 ? ids[ids.size() - 1] : 0);
    const std::optional<std::int32_t> value = ReadProgress(adapter, drive);
    if (value && m_AgentStatus == AGENT_STATUS_OK)
        SnmpApi::ValueFromInt(bind.value, *value, SnmpApi::ASN_INTEGER);
    return SnmpApi::SNMP_ERRORSTATUS_NOERROR;
}

std::optional<std::int32_t> CVelmarisRAIDAgent::ReadProgress(std::int32_t adapter,
                                                             std::int32_t drive) {
    if (m_AgentStatus != AGENT_STATUS_OK)
        return std::nullopt;
    std::unique_lock<std::mutex> lock(m_ProgressLock);
    const auto key = std::make_pair(adapter, drive);
    const auto last = [&]() -> std::optional<std::int32_t> {
        const auto it = m_LastProgress.find(key);
        return it == m_LastProgress.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    };
    // Only the request loop serves the slot: between connections no answer would come.
    if (!m_Serving)
        return last();
    const std::uint64_t asked = ++m_ProgressAsked;
    m_ProgressAdapter = adapter;
    m_ProgressDrive = drive;
    m_ProgressRequest.Set();
    if (!m_ProgressAnswered.wait_for(lock, std::chrono::milliseconds(PROGRESS_WAIT_MS),
                                     [&] { return m_ProgressDone >= asked; })) {
        ++m_ProgressGivenUp;
        return last();
    }
    if (m_ProgressDone != asked || !m_ProgressValue)
        return last();
    m_LastProgress[key] = *m_ProgressValue;
    return m_ProgressValue;
}

std::uint64_t CVelmarisRAIDAgent::ProgressReadsGivenUp() {
    std::lock_guard<std::mutex> guard(m_ProgressLock);
    return m_ProgressGivenUp;
}

void CVelmarisRAIDAgent::FailProgress() {
    {
        std::lock_guard<std::mutex> guard(m_ProgressLock);
        m_ProgressDone = m_ProgressAsked;
        m_ProgressValue.reset();
    }
    m_ProgressAnswered.notify_all();
}

void CVelmarisRAIDAgent::ServeProgress(CPollConnection& c) {
    std::int32_t adapter = 0;
    std::int32_t drive = 0;
    std::uint64_t asked = 0;
    {
        std::lock_guard<std::mutex> guard(m_ProgressLock);
        adapter = m_ProgressAdapter;
        drive = m_ProgressDrive;
        asked = m_ProgressAsked;
    }
    c.step = 6;
    c.client.StartRequest(11);
    c.step = 8;
    c.client << std::int32_t{1} << adapter << drive;
    c.step = 7;
    unsigned ack = 0;
    c.client.WaitForAck(ack);
    c.step = 8;
    std::optional<std::int32_t> value;
    if (ack == 1) {
        std::int32_t version = 0;
        std::int32_t progress = 0;
        c.client >> version >> progress;
        value = progress;
    }
    {
        std::lock_guard<std::mutex> guard(m_ProgressLock);
        m_ProgressDone = asked;
        m_ProgressValue = value;
    }
    m_ProgressAnswered.notify_all();
    c.step = 9;
    c.client.Skip();
    c.step = 10;
    c.client.EndRequest();
    c.step = 0;
}

// ---- traps ------------------------------------------------------------------------------------

void CVelmarisRAIDAgent::SendTrap(const KOVA_EVENTINFO& event) {
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nStart SendTrap.");
    const std::string root = RootOid() + ".2";
    SnmpApi::SnmpVarBindList binds(8);
    const std::string* texts[] = {&event.GetPlaceHolder1(), &event.GetPlaceHolder2(),
                                  &event.GetPlaceHolder3(), &event.GetPlaceHolder4(),
                                  &event.GetPlaceHolder5(), &event.GetPlaceHolder6()};
    for (unsigned i = 0; i < 8; ++i)
        SnmpApi::OidFromText(root + ".1." + std::to_string(i + 1) + ".0", binds[i].name);
    SnmpApi::ValueFromText(binds[0].value,
                           event.GetHostName().empty() ? m_ComputerName : event.GetHostName(),
                           SnmpApi::ASN_OCTETSTRING);
    SnmpApi::ValueFromInt(binds[1].value, static_cast<std::int32_t>(std::time(nullptr)),
                          SnmpApi::ASN_INTEGER);
    for (unsigned i = 0; i < 6; ++i)
        SnmpApi::ValueFromText(binds[i + 2].value, *texts[i], SnmpApi::ASN_OCTETSTRING);
    CreateTrap(root, event.GetMessage(), &binds);
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nEnd SendTrap.");
}

void CVelmarisRAIDAgent::QueueTrap(const KOVA_EVENTINFO& event) {
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nStart QueueTrap.");
    m_HeldTraps.push_back(event);
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nEnd QueueTrap.");
}

void CVelmarisRAIDAgent::HoldStep() {
    const std::uint64_t now = NowMs();
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nStartTime = %llu, CurrTime = %llu.",
                     static_cast<unsigned long long>(m_StartTime),
                     static_cast<unsigned long long>(now));
    const bool ready = now - m_StartTime > m_ASRunning || IsProcessRunning("trapwatch.exe");
    if (!ready)
        return;
    if (m_ASIniting < 1) {
        m_StartTime = 0;
        for (const KOVA_EVENTINFO& event : m_HeldTraps)
            SendTrap(event);
        m_HeldTraps.clear();
    }
    m_ASIniting -= 30000;
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nWait %d.", m_ASIniting);
}

bool CVelmarisRAIDAgent::IsProcessRunning(const std::string& name) {
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nStart IsProcessRunning (%s).", name.c_str());
    const bool found = ProcessRunning(name);
    if (gDebug.IsOn())
        gDebug.Trace(1, found ? "\nEnd IsProcessRunning. Process found."
                              : "\nEnd IsProcessRunning. Process not found.");
    return found;
}

// ---- the agent's start and stop ---------------------------------------------------------------

void CVelmarisRAIDAgent::InitializeMib() {
    if (gDebug.IsOn())
        gDebug.Trace(1, "\n\nStarting Velmaris RAID Agent initialization...");
    InsertAgentInfo();
    bool started = false;
    if (ShuttingDown()) {
        if (gDebug.IsOn())
            gDebug.Trace(2, "\n\n## Velmaris RAID Agent shutdown - initialization aborted!");
    } else {
        try {
            m_Terminate.Reset();
            // A fresh interrupt for each thread: one that was set stays set.
            m_PollInterrupt = TLX::Threading::CWaitInterrupt();
            m_PollInterrupt.Init();
            m_PollThread = std::thread([this] { Thread_PollHandler(); });
            started = true;
        } catch (...) {
            started = false;
        }
        if (gDebug.IsOn())
            gDebug.Trace(2, "\nVelmaris RAID Agent specific thread %sstarted.",
                         started ? "" : "NOT ");
    }
    m_AgentStatus = started ? AGENT_STATUS_OK : AGENT_STATUS_NO_THREAD;
    if (gDebug.IsOn()) {
        gDebug.Trace(1, "\nSet Velmaris RAID Agent status to %s.", started ? "OK" : "FAILED");
        gDebug.Trace(1, "\nVelmaris RAID Agent initialization done!\n");
    }
}

void CVelmarisRAIDAgent::CloseMib() {
    if (gDebug.IsOn())
        gDebug.Trace(1, "\n\nTerminating Velmaris RAID Agent...");
    m_Terminate.Set();
    if (m_PollThread.joinable()) {
        // A thread at its waits sees the terminate event at once; one blocked in a request on a
        // silent provider is interrupted, so the stop never has to kill it.
        for (int round = 0; round < 20 && m_Serving.load(); ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        m_PollInterrupt.Set();
        m_PollThread.join();
    }
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nVelmaris RAID Agent termination done!\n");
}

// ---- the poll thread --------------------------------------------------------------------------

namespace {

// The same event of the core: every field the service sends of it, its time stamp among them.
bool SameEvent(const KOVA_EVENTINFO& a, const KOVA_EVENTINFO& b) {
    return a.GetMessage() == b.GetMessage() && a.GetTimeStamp() == b.GetTimeStamp() &&
           a.GetHostName() == b.GetHostName() && a.GetPlaceHolder1() == b.GetPlaceHolder1() &&
           a.GetPlaceHolder2() == b.GetPlaceHolder2() &&
           a.GetPlaceHolder3() == b.GetPlaceHolder3() &&
           a.GetPlaceHolder4() == b.GetPlaceHolder4() &&
           a.GetPlaceHolder5() == b.GetPlaceHolder5() && a.GetPlaceHolder6() == b.GetPlaceHolder6();
}

} // namespace

void CVelmarisRAIDAgent::ServeJob(CPollConnection& c, unsigned job) {
    c.step = 6;
    c.client.StartRequest(job);
    c.step = 8;
    c.client << std::int32_t{1};
    c.step = 7;
    unsigned ack = 0;
    c.client.WaitForAck(ack);
    c.step = 8;
    std::vector<KOVA_EVENTINFO> events;
    bool read = false;
    if (ack == 1) {
        std::int32_t version = 0;
        c.client >> version;
        read = true;
        switch (job) {
        case 1:
            m_Status.ReadData(c.client);
            break;
        case 2:
            m_ControllerTable.ReadData(c.client);
            break;
        case 3:
            m_ControllerInfo.ReadData(c.client);
            break;
        case 4:
            m_LogicalDriveTable.ReadData(c.client);
            break;
        case 5:
            m_LogicalDriveInfo.ReadData(c.client);
            break;
        case 6:
            m_PhysicalDeviceTable.ReadData(c.client);
            break;
        case 7:
            m_PhysicalDeviceInfo.ReadData(c.client);
            break;
        case 8:
            m_ContentsTable.ReadData(c.client);
            break;
        case 9: {
            std::int32_t count = 0;
            c.client >> count;
            KOVA_EVENTINFO event;
            for (std::int32_t i = 0; i < count; ++i) {
                event.ReadData(c.client);
                events.push_back(event);
            }
            break;
        }
        default:
            read = false;
            break;
        }
    }
    c.step = 9;
    c.client.Skip();
    c.step = 10;
    c.client.EndRequest();
    c.step = 0;
    if (!read)
        return;
    switch (job) {
    case 1:
        RebuildStatus();
        break;
    case 2:
        RebuildControllerTable();
        break;
    case 3:
        RebuildControllerCount();
        break;
    case 4:
        RebuildLogicalDriveTable();
        break;
    case 5:
        RebuildLogicalDriveCount();
        break;
    case 6:
        RebuildPhysicalDeviceTable();
        break;
    case 7:
        RebuildPhysicalDeviceCount();
        break;
    case 8:
        RebuildContentsTable();
        break;
    case 9:
        for (const KOVA_EVENTINFO& event : events) {
            if (m_Repeated < m_Repeatable.size() && SameEvent(event, m_Repeatable[m_Repeated])) {
                ++m_Repeated;
                continue;
            }
            // The first event the agent does not know ends what can come again.
            m_Repeated = m_Repeatable.size();
            if (m_StartTime != 0)
                QueueTrap(event);
            else
                SendTrap(event);
        }
        if (!events.empty())
            m_LastEvents = std::move(events);
        break;
    default:
        break;
    }
}

void CVelmarisRAIDAgent::Thread_PollHandler() {
    using TLX::Threading::CThrowState;
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nStart Thread_PollHandler.");
    TLX::Threading::CThrowState outer;
    try {
        TLX::Threading::CInterruptGuard interruptGuard;
        interruptGuard.SetWaitInterrupt(m_PollInterrupt);

        KOVA_EVENTINFO own;
        const auto ownTrap = [&](int number, bool holdable) {
            own.SetMessage(number);
            if (holdable && m_StartTime != 0)
                QueueTrap(own);
            else
                SendTrap(own);
        };
        bool toConnect = true;
        TLX::Threading::CWaitInterval interval(FIRST_CONNECT_MS);
        while (toConnect) {
            CPollConnection c;
            CThrowState ts;
            try {
                if (m_Terminate.Wait(interval) != WAIT_TIMEOUT) {
                    ownTrap(TRAP_ENDED, false);
                    break;
                }
                // Attempts come every few seconds, so that a restarted service is found again
                // soon after its return and few of its events pass while the agent is away.
                interval.Restart(std::min(m_RetryMs, RECONNECT_MS));
                c.step = 1;
                c.socket.SetTimeout(RETRY_MS);
                c.socket.ConnectLocal(m_PortNumber);
                c.step = 2;
                c.client.Attach(c.socket, PROVIDER_MODULE);
                c.step = 3;
                c.waiter << static_cast<TLX::Threading::CWaitHandle>(c.client)
                         << static_cast<TLX::Threading::CWaitHandle>(m_ProgressRequest)
                         << static_cast<TLX::Threading::CWaitHandle>(m_Terminate);
                c.step = 0;
                interval.Restart(m_RetryMs);
                // A connection that succeeds after a failed one makes the agent whole again.
                m_AgentStatus = AGENT_STATUS_OK;
                m_Repeatable = m_LastEvents;
                m_Repeated = 0;
                ownTrap(TRAP_CONNECTED, true);
                m_Serving = true;
                bool connected = true;
                while (connected) {
                    const unsigned result =
                        c.client.CanRead() == 1 ? 1u : c.waiter.Wait(interval, false);
                    const auto close = [&] {
                        m_Serving = false;
                        c.step = 4;
                        c.client.Close();
                        c.step = 0;
                        toConnect = false;
                        connected = false;
                        ownTrap(TRAP_ENDED, false);
                    };
                    if (result == 1) {
                        c.step = 5;
                        std::uint64_t mask = 0;
                        c.client.GetEvents(mask);
                        c.step = 0;
                        if (!c.socket.IsConnected()) {
                            // The provider went: progress reads answer nothing until it is back.
                            m_Serving = false;
                            m_AgentStatus = AGENT_STATUS_FAILED;
                            FailProgress();
                            ownTrap(TRAP_CONNECTION_LOST, false);
                            interval.Restart(std::min(m_RetryMs, RECONNECT_MS));
                            connected = false;
                        } else if (mask == 0) {
                            if (ShuttingDown())
                                close();
                            else
                                interval.Restart();
                        } else {
                            for (unsigned bit = 0; bit < 64 && connected; ++bit) {
                                if (ShuttingDown()) {
                                    close();
                                    break;
                                }
                                if (((mask >> bit) & 1) == 0)
                                    continue;
                                if (bit == 0)
                                    break;
                                if (bit <= 9)
                                    ServeJob(c, bit);
                            }
                            interval.Restart();
                        }
                    } else if (result == 2) {
                        ServeProgress(c);
                    } else if (result == 3) {
                        close();
                    } else if (result == WAIT_TIMEOUT) {
                        if (ShuttingDown()) {
                            close();
                        } else {
                            if (m_StartTime != 0)
                                HoldStep();
                            interval.Restart();
                        }
                    } else if (gDebug.IsOn()) {
                        gDebug.Trace(1, "\ndefault: unbekannt.");
                    }
                }
            } catch (unsigned) {
                TLX::Exceptions::CErrorLog log;
                TLX_CONTINUE(ts) >> log;
                m_Serving = false;
                if (log.GetError() == TLX::TLX_ERR_WAIT_INTERRUPT) {
                    // The stop interrupted a wait: the agent ends.
                    FailProgress();
                    ownTrap(TRAP_ENDED, false);
                    toConnect = false;
                } else if (c.step != 0) {
                    if (gDebug.IsOn())
                        gDebug.Trace(1, "\nCatch: Exeption-Status %d\nCatch: toConnect-Status %d",
                                     c.step, toConnect ? 1 : 0);
                    if (c.step == 5)
                        ownTrap(TRAP_ENDED, false);
                    if (gDebug.IsOn())
                        gDebug.Trace(1,
                                     "\nVelmaris RAID Agent konnte sich nicht mit dem KOVA "
                                     "Service verbinden! (%s)",
                                     LogText(log).c_str());
                    m_AgentStatus = AGENT_STATUS_FAILED;
                    FailProgress();
                    c.socket.Abort();
                    // A connection lost in a step (the service killed while the agent read its
                    // events) is tried again as soon as a refused one, not after a connected
                    // agent's idle time-out.
                    interval.Restart(std::min(m_RetryMs, RECONNECT_MS));
                } else {
                    if (gDebug.IsOn())
                        gDebug.Trace(1,
                                     "\nVelmaris RAID Agent schmiert gerade mit einer "
                                     "Exception ab!\nGrund: %s",
                                     LogText(log).c_str());
                    m_AgentStatus = AGENT_STATUS_FAILED;
                    FailProgress();
                    toConnect = false;
                }
            }
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(outer);
    }
    m_Serving = false;
    if (gDebug.IsOn())
        gDebug.Trace(1, "\nFinish Thread_PollHandler.");
}

} // namespace SNMP
