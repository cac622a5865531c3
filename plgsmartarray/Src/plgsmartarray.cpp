// The Microsemi plugin's interface object: module identity, exports, settings, start and stop,
// the topology request and the routing of the object commands.
#include "plgsmartarray.h"

#include "plgsmartarrayDatabase.h"

#include "storc_cda_main.h"
#include "storc_encryption.h"
#include "storc_events.h"
#include "sysc_descriptorlist.h"
#include "sysc_info.h"
#include "sysc_platform.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <new>
#include <thread>

namespace NAMESPACE_plgsmartarray {

namespace {

using TLX::Language_Support::CLanguageSupport;

constexpr const char* MESSAGE_STRINGS[] = {"General error in plgsmartarray plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x213B0001, 0}, {0, 0}};

CLanguageSupport::CLngFile gLngFile("plgsmartarray.nls", CLanguageSupport::Default_Language_ID,
                                    "utf-8", 1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

// Not read by the library; any forty hexadecimal digits will do.
constexpr const char* LIBRARY_KEY = "0123456789ABCDEF0123456789ABCDEF01234567";

constexpr unsigned SIGNALLED = 1;

void ConsoleLine(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

CReportTime ReadReportTime(const std::string* text, std::uint32_t defaultHour) {
    CReportTime time{defaultHour, 0};
    if (text == nullptr) {
        return time;
    }
    const std::size_t colon = text->find(':');
    const std::string hourText = colon == std::string::npos ? *text : text->substr(0, colon);
    const std::string minuteText = colon == std::string::npos ? *text : text->substr(colon + 1);
    std::uint32_t number = 0;
    if (PI::CConfigFile::ReadSettingNumber(hourText, number)) {
        time.hour = std::min<std::uint32_t>(number, 23);
    }
    if (PI::CConfigFile::ReadSettingNumber(minuteText, number)) {
        time.minute = std::min<std::uint32_t>(number, 59);
    }
    return time;
}

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CSmartArrayDBOperator>()) {
    // Made here as well as by INITIALIZE, so that a command that comes before it, or after one
    // that failed, finds working locks.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ConfigFile.SetFileName("plgsmartarray.ini");
    m_CustomOptionsFile.SetFileName("CustomOpts.ini");
    std::string text;
    m_SnmpTrapReportTime1 = ReadReportTime(
        m_CustomOptionsFile.ReadKeyValue("SnmpTrapReportTime1", text, -1, -1) == PI::ERR_SUCCESS
            ? &text
            : nullptr,
        11);
    m_SnmpTrapReportTime2 = ReadReportTime(
        m_CustomOptionsFile.ReadKeyValue("SnmpTrapReportTime2", text, -1, -1) == PI::ERR_SUCCESS
            ? &text
            : nullptr,
        23);
    m_Plugin.m_PollInterval.Read(m_ConfigFile);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave a thread running on a
    // destroyed object, nor the controllers open.
    if (!Abandoned()) {
        DeInitialize();
    }
}

// The recovery question that express local encryption writes, and by which the library knows
// it again, is a setting: a site may choose its own instead of the built-in one. Without the key
// (or with a text the library cannot use, traced) the built-in question holds. The text itself
// is never traced.
void IPLUGINAPI_IMPL::ApplyExpressQuestion() {
    std::string question;
    if (m_ConfigFile.ReadKeyValue(EXPRESS_QUESTION_KEY, question, -1, -1) != PI::ERR_SUCCESS ||
        question.empty()) {
        SA_SetExpressLocalEncryptionQuestion(nullptr);
        return;
    }
    if (!SA_SetExpressLocalEncryptionQuestion(question.c_str())) {
        TLX_TRACE(TRC_ENTRY,
                  "Initialize: %s is not 1 to 255 printable characters (%u long); the built-in "
                  "question is used",
                  EXPRESS_QUESTION_KEY, static_cast<unsigned>(question.size()));
        SA_SetExpressLocalEncryptionQuestion(nullptr);
    }
}

const IPLUGINAPI_IMPL::CIndexEntry* IPLUGINAPI_IMPL::Find(std::uint64_t objectId) const {
    const auto found = m_ObjectIndex.find(objectId);
    return found == m_ObjectIndex.end() ? nullptr : &found->second;
}

namespace {

template <class List>
void IndexList(List& list,
               std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::size_t>>& index) {
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.GetID() < b.GetID(); });
    for (std::size_t i = 0; i < list.size(); ++i) {
        index[list[i].GetID()] = {list[i].GetType(), i};
    }
}

} // namespace

bool IPLUGINAPI_IMPL::RebuildObjectIndex() {
    std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::size_t>> index;
    IndexList(m_Adapters, index);
    IndexList(m_LogicalDrives, index);
    IndexList(m_Ports, index);
    IndexList(m_Enclosures, index);
    IndexList(m_PhysicalDrives, index);
    IndexList(m_Arrays, index);
    m_ObjectIndex.clear();
    for (const auto& [id, place] : index) {
        m_ObjectIndex[id] = CIndexEntry{place.first, place.second};
    }
    return true;
}

namespace {

template <class List>
void SetLockedAll(List& list, bool locked) {
    for (auto& object : list) {
        object.SetLocked(locked);
    }
}

} // namespace

void IPLUGINAPI_IMPL::LockAll() {
    m_Plugin.SetLocked(true);
    SetLockedAll(m_Adapters, true);
    SetLockedAll(m_Ports, true);
    SetLockedAll(m_PhysicalDrives, true);
    SetLockedAll(m_LogicalDrives, true);
    SetLockedAll(m_Enclosures, true);
    SetLockedAll(m_Arrays, true);
}

void IPLUGINAPI_IMPL::UnlockAll() {
    m_Plugin.SetLocked(false);
    SetLockedAll(m_Adapters, false);
    SetLockedAll(m_Ports, false);
    SetLockedAll(m_PhysicalDrives, false);
    SetLockedAll(m_LogicalDrives, false);
    SetLockedAll(m_Enclosures, false);
    SetLockedAll(m_Arrays, false);
}

void IPLUGINAPI_IMPL::QueuePrivateEvent(const PI::CEvent& event) {
    const std::lock_guard lock(m_PrivateEventsLock);
    m_PrivateEvents.push_back(event);
}

// Under both queue locks, so that GET_EVENTS and the worker never touch the queue together.
void IPLUGINAPI_IMPL::AppendEvents(std::vector<PI::CEvent>& events) {
    if (events.empty()) {
        return;
    }
    TLX::Threading::CSyncGuard guard;
    m_EventsLock.Wait(guard, TLX::WAIT_FOREVER);
    TLX_TRACE(TRC_LOCK, "Before m_ProcessedEventLock.Enter (sg)");
    const std::lock_guard processed(m_ProcessedEventLock);
    TLX_TRACE(TRC_LOCK, "After m_ProcessedEventLock.Enter (sg)");
    m_Events.insert(m_Events.end(), events.begin(), events.end());
    events.clear();
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER Initialize()");
    const struct {
        const char* name;
        unsigned made;
    } locks[] = {
        {"m_DataLock", m_DataLock.Init()},
        {"m_PrivateEventsLock", m_EventsLock.Init()},
        {"m_ForceWorker", m_ForceWorker.Init(false, false)},
        {"m_StopRequest", m_StopRequest.Init(false, true)},
        {"m_PrivateEvent", m_PrivateEvent.Init(false, false)},
    };
    for (const auto& lock : locks) {
        if (lock.made != SIGNALLED) {
            TLX_TRACE(TRC_ENTRY,
                      "LEAVE Initialize() %s.Init() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                      lock.name, lock.made);
            return PI::ERR_LOCK_INITIALIZATION_FAILED;
        }
    }
    if (!m_LibraryStarted) {
        _SC_PlatformInitialize(LIBRARY_KEY);
        InitializeStorageCore(LIBRARY_KEY);
        m_LibraryStarted = true;
    }
    ApplyExpressQuestion();
    std::vector<DeviceDescriptor*> descriptors;
    DescriptorList* list = _SC_CreateControllerDescriptorList();
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
    for (; !_SC_DescriptorListIteratorIsDone(it); _SC_DescriptorListIteratorNext(it)) {
        // The plugin serves at most MAX_CONTROLLERS controllers, the first ones listed.
        if (descriptors.size() < MAX_CONTROLLERS) {
            descriptors.push_back(_SC_CopyDescriptor(_SC_DescriptorListIteratorGet(it)));
        }
    }
    _SC_DescriptorListIteratorFree(it);
    _SC_DescriptorListFree(list);
    if (descriptors.empty()) {
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }

    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    for (DeviceDescriptor* descriptor : descriptors) {
        void* memory = ::operator new(SA_GetCDASize(), std::nothrow);
        auto* controller = static_cast<PCDA>(memory);
        if (controller == nullptr || SA_InitializeCDA(controller, descriptor) != 1) {
            ::operator delete(memory);
            _SC_FreeDescriptor(descriptor);
            continue;
        }
        _SC_FreeDescriptor(descriptor);
        m_Controllers.push_back(controller);
        if (SA_StartControllerEventQueue(controller, 0) == 0) {
            if (SA_SetControllerEventCallback(controller, &OnControllerEvent, this)) {
                ConsoleLine("Error: Failed to register event handle!\n");
                TLX_TRACE(TRC_ENTRY, "Error: Failed to register event handle!");
            }
            if (SA_SetControllerSerialLogCallback(controller, &OnSerialEvent, this)) {
                ConsoleLine("Error: Failed to register serial event handle!\n");
                TLX_TRACE(TRC_ENTRY, "Error: Failed to register serial event handle!");
            }
            if (SA_SetControllerEventPollInterval(controller, 2000)) {
                ConsoleLine("Failed to removed any waiting by the event monitor.\n");
                TLX_TRACE(TRC_ENTRY, "Error: Failed to removed any waiting by the event monitor.!");
            }
        }
    }
    if (m_Controllers.empty()) {
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    PI::_ERROR_CODE result = ScanTopology();
    if (result != PI::ERR_SUCCESS) {
        m_Adapters.clear();
        m_Ports.clear();
        m_Enclosures.clear();
        m_PhysicalDrives.clear();
        m_LogicalDrives.clear();
        m_Arrays.clear();
    } else {
        std::printf("%s:  Initialize:  adapter count is %u\n", MODULE_NAME,
                    static_cast<unsigned>(m_Adapters.size()));
        std::fflush(stdout);
        if (m_Adapters.empty()) {
            TLX_TRACE(TRC_DETAIL, "LEAVE Initialize () -> ERR_NO_SUPPORTED_HARDWARE");
            return PI::ERR_NO_SUPPORTED_HARDWARE;
        }
        m_Database->DeletePluginFromDatabase();
    }
    RebuildObjectIndex();
    for (const CVeltraneAdapter& adapter : m_Adapters) {
        PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_Segment),
                          static_cast<std::int32_t>(adapter.m_Bus),
                          static_cast<std::int32_t>(adapter.m_Device),
                          static_cast<std::int32_t>(adapter.m_Function));
        id.SetAdapterNumber(adapter.m_GlobalAdapterNumber);
        adapters.push_back(id);
    }
    m_Database->InsertPluginToDatabase(m_Plugin);
    TLX_TRACE(TRC_DETAIL, "LEAVE Initialize () -> ret=%d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_DETAIL, "ENTER SetAdapterIDs ()");
    // With no adapter at the start this plugin keeps no numbering and runs no worker: it has
    // nothing to watch until it is loaded anew.
    bool none = false;
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        none = m_Adapters.empty();
    }
    if (none) {
        TLX_TRACE(TRC_DETAIL, "LEAVE SetAdapterIDs () -> ret=%d", 0);
        return PI::ERR_SUCCESS;
    }
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CVeltraneAdapter& adapter : m_Adapters) {
                for (const PI::CAdapterID& id : m_AdapterIDs) {
                    if (id.GetAdapterNumber() != -1 &&
                        static_cast<std::uint32_t>(id.GetSegment()) == adapter.m_Segment &&
                        static_cast<std::uint32_t>(id.GetBus()) == adapter.m_Bus &&
                        static_cast<std::uint32_t>(id.GetDevice()) == adapter.m_Device &&
                        static_cast<std::uint32_t>(id.GetFunction()) == adapter.m_Function) {
                        WriteAdapterRows(adapter, false);
                        break;
                    }
                }
            }
            // A stop asked for meanwhile leaves the plugin object as it was and starts no worker.
            if (m_StopRequest.Wait(0) == SIGNALLED) {
                return false;
            }
            m_Plugin.GetChildren().clear();
            for (CVeltraneAdapter& adapter : m_Adapters) {
                adapter.SetParents({m_Plugin.GetID()});
                m_Plugin.GetChildren().push_back(adapter.GetID());
            }
            return true;
        });
    TLX_TRACE(TRC_DETAIL, "LEAVE SetAdapterIDs () -> ret=%d", 0);
    return taken;
}

void IPLUGINAPI_IMPL::ReleaseControllers() {
    for (PCDA controller : m_Controllers) {
        SA_DestroyCDA(controller);
        ::operator delete(static_cast<void*>(controller));
    }
    m_Controllers.clear();
    if (m_LibraryStarted) {
        TerminateStorageCore();
        _SC_PlatformUninitialize();
        m_LibraryStarted = false;
    }
}

// The controller data areas are released only after the worker, whose scans use them, has
// ended. A worker inside a controller command that does not end within the bound keeps them: the
// object is then left in memory (releaseIf does not destroy it) rather than freed under it, and
// its library stays mapped after the core unloads it. The event queues are stopped after the
// worker, and not at all when it was given up: an event reader holds its queue's lock through
// its controller command, so the reader of a controller that does not answer the worker waits
// for it too, and stopping its queue first would hold the stop past every bound.
PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_STOP, "Wait for termination... (Worker)");
    }
    if (!m_Worker.StopWithinBounds([] { TLX_TRACE(TRC_STOP, "Kill Worker"); })) {
        // The core unloads the library after releaseIf; the worker and the event readers come
        // back into it.
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    for (PCDA controller : m_Controllers) {
        if (SA_StopControllerEventQueue(controller) == 2) {
            TLX_TRACE(TRC_EVENT, "Failed to stop event queue.");
        }
    }
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        ReleaseControllers();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_Ports.size() + m_Enclosures.size() +
                        m_PhysicalDrives.size() + m_LogicalDrives.size() + m_Arrays.size());
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(plugin.GetProperties(), 1);
        std::vector<PI::COperation> operations;
        GetOperations(m_Plugin.GetID(), operations);
        plugin.SetOperations(operations);
        objects.push_back(plugin);
        const auto add = [&](const PI::CObject& object, const char* trace) {
            PI::CObject copy = object;
            const CIndexEntry* entry = Find(object.GetID());
            BuildProperties(entry, copy.GetProperties(), 1);
            std::vector<PI::COperation> list;
            GetOperations(object.GetID(), list);
            for (PI::COperation& operation : list) {
                if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
                    if (ExecuteOperation(object.GetID(), operation) != PI::ERR_SUCCESS) {
                        TLX_TRACE(TRC_DETAIL,
                                  "IPLUGINAPI_IMPL::GetTopology: Error ExecuteAdapterOperation");
                    }
                }
            }
            copy.SetOperations(list);
            objects.push_back(copy);
            TLX_TRACE(TRC_DETAIL, trace, object.GetID());
        };
        for (const CVeltraneAdapter& adapter : m_Adapters) {
            add(adapter, "GetTopology() Adapter m_ID=0x%x");
        }
        TLX_TRACE(TRC_DETAIL, "GetTopology() m_Adapters = %d", static_cast<int>(m_Adapters.size()));
        for (const CVeltranePort& port : m_Ports) {
            add(port, "GetTopology() Port m_ID=0x%x");
        }
        for (const CVeltraneEnclosure& enclosure : m_Enclosures) {
            add(enclosure, "GetTopology() Enclosure m_ID=0x%x");
        }
        for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
            add(drive, "GetTopology() PhysicalDrive m_ID=0x%x");
        }
        for (const CVeltraneLogicalDrive& drive : m_LogicalDrives) {
            add(drive, "GetTopology() LogicalDrive m_ID=0x%x");
        }
        for (const CVeltraneArray& array : m_Arrays) {
            add(array, "GetTopology() Array m_ID=0x%x");
        }
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology");
    return listed;
}

} // namespace NAMESPACE_plgsmartarray

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgsmartarray::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgsmartarray::MODULE_ID);
}

// Test seam: the bound of each of the stop's two waits for the worker, for tests that load the
// library as the core does and cannot reach the object's members.
extern "C" PI_PLUGIN_EXPORT void plgsmartarraySetStopTimeout(IPLUGINAPI* api,
                                                             unsigned milliseconds) {
    if (api != nullptr) {
        static_cast<NAMESPACE_plgsmartarray::IPLUGINAPI_IMPL*>(api)->SetStopTimeout(milliseconds);
    }
}

extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgsmartarray::IPLUGINAPI_IMPL>(api);
}
