// The worker: controller events, rescans, the twice-daily SMART report and the hand-over of new
// events to the queue that GET_EVENTS empties.
#include "plgsmartarray.h"

#include "plgsmartarrayDatabase.h"

#include "plgsmartarrayEvents.h"

#include "storc_events.h"

#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxSystemTime.h"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>

namespace NAMESPACE_plgsmartarray {

namespace {

// What the library's event threads hand over, per controller, until the worker takes it.
std::mutex g_ControllerEventsLock;
std::map<PCDA, std::vector<SA_BYTE>> g_ControllerEventBuffers;
std::map<PCDA, std::vector<SA_BYTE>> g_SerialEventBuffers;

constexpr unsigned FIRST_PASS_MS = 100;

void Append(std::map<PCDA, std::vector<SA_BYTE>>& buffers, PCDA controller, const SA_BYTE* record) {
    std::vector<SA_BYTE>& buffer = buffers[controller];
    if (record != nullptr) {
        buffer.insert(buffer.end(), record, record + kControllerEventLength);
    }
}

void AddOnce(std::vector<PCDA>& list, PCDA controller) {
    if (std::find(list.begin(), list.end(), controller) == list.end()) {
        list.push_back(controller);
    }
}

} // namespace

bool LocationsMatch(const std::string& first, const std::string& second) {
    static const std::regex pattern(R"([A-Z]*(\d+):(\d+):(\d+))", std::regex::ECMAScript);
    std::smatch a;
    std::smatch b;
    if (!std::regex_match(first, a, pattern) || !std::regex_match(second, b, pattern)) {
        return false;
    }
    return a[1].str() == b[1].str() && a[2].str() == b[2].str() && a[3].str() == b[3].str();
}

void IPLUGINAPI_IMPL::OnControllerEvent(PCDA controller, const SA_BYTE* record, void* context) {
    const std::lock_guard lock(g_ControllerEventsLock);
    Append(g_ControllerEventBuffers, controller, record);
    if (record != nullptr && context != nullptr) {
        static_cast<IPLUGINAPI_IMPL*>(context)->m_ForceWorker.Set();
    }
}

void IPLUGINAPI_IMPL::OnSerialEvent(PCDA controller, const SA_BYTE* record, void* /*context*/) {
    const std::lock_guard lock(g_ControllerEventsLock);
    Append(g_SerialEventBuffers, controller, record);
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    std::vector<PCDA> rescan;
    std::uint64_t previousPass = 0;
    m_Worker.Loop(
        [&](PI::WorkerWake woken) {
            std::vector<PI::CEvent> privateEvents;
            bool started = false;
            if (woken == PI::WorkerWake::Forced) {
                TLX_TRACE(TRC_DETAIL, "Worker() URET_WaitObject0: ForceWorker received or down "
                                      "from other case!");
                // A setting's done answer waits for this pass (ScanBeforeAnswer), which rescans
                // the controller the setting asked for.
                std::vector<PCDA> requested;
                {
                    const std::lock_guard lock(m_PrivateEventsLock);
                    requested.swap(m_RescanRequests);
                }
                for (PCDA controller : requested) {
                    AddOnce(rescan, controller);
                }
            } else if (woken == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_DETAIL, "Worker() URET_WaitObject1: PrivateEvent received!");
                std::vector<PCDA> requested;
                {
                    const std::lock_guard lock(m_PrivateEventsLock);
                    privateEvents.swap(m_PrivateEvents);
                    requested.swap(m_RescanRequests);
                }
                for (PCDA controller : requested) {
                    AddOnce(rescan, controller);
                }
                {
                    // After the queue's lock, never under it: scans queue events with the data
                    // lock held.
                    TLX::Threading::CSyncGuard guard;
                    LockData(guard);
                    for (const PI::CEvent& event : privateEvents) {
                        for (const CVeltraneAdapter& adapter : m_Adapters) {
                            if (adapter.GetID() == event.GetID()) {
                                AddOnce(rescan, adapter.m_Controller);
                            }
                        }
                    }
                }
                started = true;
            }
            TLX_TRACE(TRC_DETAIL, "Worker() timeout event received");
            Pass(rescan, privateEvents, started, previousPass);
            TLX_TRACE(TRC_ENTRY, "Worker() before restart interval");
        },
        [this] { return m_Plugin.m_PollInterval.Milliseconds(); }, FIRST_PASS_MS);
    TLX_TRACE(TRC_DETAIL, "Worker() StopRequest received!");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
}

void IPLUGINAPI_IMPL::Pass(std::vector<PCDA>& rescan, std::vector<PI::CEvent>& privateEvents,
                           bool started, std::uint64_t& previousPass) {
    std::map<PCDA, std::vector<SA_BYTE>> controllerEvents;
    std::map<PCDA, std::vector<SA_BYTE>> serialEvents;
    {
        const std::lock_guard lock(g_ControllerEventsLock);
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        for (const CVeltraneAdapter& adapter : m_Adapters) {
            for (auto* buffers : {&g_ControllerEventBuffers, &g_SerialEventBuffers}) {
                const auto found = buffers->find(adapter.m_Controller);
                if (found != buffers->end() && !found->second.empty()) {
                    (buffers == &g_ControllerEventBuffers ? controllerEvents
                                                          : serialEvents)[adapter.m_Controller]
                        .swap(found->second);
                    AddOnce(rescan, adapter.m_Controller);
                }
            }
        }
    }
    // The queue's second lock is held with the events lock for the whole pass, so the pass puts
    // its events into the queue itself, in the order they always went: the SMART report's, the
    // controllers' own and the rescans' failures, then those of the scans and operations. The
    // controllers' failures are told about the adapter that failed, by the pass itself.
    ScanCycle(
        m_EventsLock, m_Plugin, nullptr, m_Events, PLUGIN_NAME,
        [&] {
            std::vector<PI::CEvent> newEvents;
            if (!controllerEvents.empty() || !serialEvents.empty()) {
                TLX_TRACE(TRC_DETAIL, "Worker() there are %d EVENTs pending!",
                          static_cast<int>(controllerEvents.size()));
                for (const CVeltraneAdapter& adapter : m_Adapters) {
                    for (auto* copies : {&controllerEvents, &serialEvents}) {
                        const auto found = copies->find(adapter.m_Controller);
                        if (found != copies->end() &&
                            found->second.size() >= kControllerEventLength) {
                            AddEvt(adapter.m_Controller, found->second, newEvents);
                        }
                    }
                }
            }
            // A controller with a background task under way is rescanned in every pass.
            for (const CVeltraneLogicalDrive& drive : m_LogicalDrives) {
                if (drive.m_Activity != PI::VAL_IDLE) {
                    AddOnce(rescan, drive.m_Controller);
                }
            }
            WriteUnwrittenAdapters();
            const std::uint64_t now = TLX::Misc::now();
            SmartReport(now, previousPass, m_Events);
            previousPass = now;
            bool answered = false;
            bool failing = false;
            for (PCDA controller : rescan) {
                const CVeltraneAdapter* rescanned = nullptr;
                for (const CVeltraneAdapter& adapter : m_Adapters) {
                    if (adapter.m_Controller == controller) {
                        rescanned = &adapter;
                        break;
                    }
                }
                if (rescanned == nullptr) {
                    continue;
                }
                // A controller that failed its rescan is told once while the failures go on; a
                // pass whose rescans all answered ends the episode.
                const std::uint64_t adapterId = rescanned->GetID();
                const std::string name = rescanned->m_Name;
                std::string failure;
                if (UpdateAdapterTopology(rescanned->m_GlobalAdapterNumber, false, &failure) ==
                    PI::ERR_COMMAND_ERROR) {
                    failing = true;
                    if (auto event = m_ControllerLayer.Failed(name + " " + failure, adapterId,
                                                              PLUGIN_NAME)) {
                        newEvents.push_back(*event);
                    }
                } else {
                    answered = true;
                }
            }
            if (answered && !failing) {
                m_ControllerLayer.Answered();
            }
            rescan.clear();
            RebuildObjectIndex();
            // Events raised by this pass's rescans are handed on with it.
            {
                const std::lock_guard lock(m_PrivateEventsLock);
                privateEvents.insert(privateEvents.end(), m_PrivateEvents.begin(),
                                     m_PrivateEvents.end());
                m_PrivateEvents.clear();
            }
            const bool news = !newEvents.empty() || !privateEvents.empty();
            m_Events.insert(m_Events.end(), newEvents.begin(), newEvents.end());
            m_Events.insert(m_Events.end(), privateEvents.begin(), privateEvents.end());
            privateEvents.clear();
            PI::CScanOutcome outcome;
            outcome.answered = !failing;
            // The plugin object counts a change where a controller's topology was taken
            // (SetAdapterTopology), so that a pass whose rescans failed or were none leaves it as
            // it was.
            outcome.countsChange = false;
            // What an operation started has ended: its objects are unlocked, which the core
            // reads as a change.
            outcome.updated = started;
            if (news || started) {
                TLX_TRACE(TRC_ENTRY, "Worker() - whatever was started is now finished, unlock "
                                     "the object and wakeup all clients");
                UnlockAll();
            }
            return outcome;
        },
        nullptr, &m_ProcessedEventLock);
}

void IPLUGINAPI_IMPL::SmartReport(std::uint64_t now, std::uint64_t previousPass,
                                  std::vector<PI::CEvent>& events) {
    TLXX::CSystemDate_Win current;
    TLXX::CSystemDate_Win previous;
    TLXX::CSystemTime_Win::GetDate(now, current);
    TLXX::CSystemTime_Win::GetDate(previousPass, previous);
    const auto at = [](const TLXX::CSystemDate_Win& date, const CReportTime& time) {
        return date.m_Hour == time.hour && date.m_Minute == time.minute;
    };
    const bool due = previousPass == 0 ||
                     (at(current, m_SnmpTrapReportTime1) && !at(previous, m_SnmpTrapReportTime1)) ||
                     (at(current, m_SnmpTrapReportTime2) && !at(previous, m_SnmpTrapReportTime2));
    if (!due) {
        return;
    }
    for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
        if (!drive.m_SmartSupported || !drive.m_SmartError) {
            continue;
        }
        for (const CVeltraneAdapter& adapter : m_Adapters) {
            if (adapter.m_AdapterNumber != drive.m_AdapterNumber) {
                continue;
            }
            PI::CEvent event;
            event.SetID(drive.GetID());
            event.SetSource(drive.m_Name);
            event.SetMessage(PI::EVT_SMART_ERROR);
            event.SetSeverity(3);
            event.SetTimeStamp(now);
            event.SetPlaceHolder1(adapter.m_Name);
            event.SetPlaceHolder2(std::to_string(drive.m_Index));
            events.push_back(event);
            break;
        }
    }
}

void IPLUGINAPI_IMPL::AddEvt(PCDA controller, const std::vector<SA_BYTE>& buffer,
                             std::vector<PI::CEvent>& events) {
    TLX_TRACE(TRC_ENTRY, "ENTER AddEvt");
    std::uint64_t adapterId = static_cast<std::uint64_t>(-1);
    std::string adapterName;
    std::uint16_t subsystem = 0;
    const CVeltraneAdapter* owner = nullptr;
    for (const CVeltraneAdapter& adapter : m_Adapters) {
        if (adapter.m_Controller == controller) {
            owner = &adapter;
            adapterId = adapter.GetID();
            adapterName = adapter.m_Name;
            subsystem = adapter.m_SubDeviceID;
            break;
        }
    }
    if (owner == nullptr) {
        TLX_TRACE(TRC_EVENT, "Adapter ID not found for cda: %d", 0);
    }
    for (std::size_t at = 0; at + kControllerEventLength <= buffer.size();
         at += kControllerEventLength) {
        const CControllerEvent record = ReadControllerEvent(buffer.data() + at);
        const std::uint64_t now = TLX::Misc::now();
        PI::CEvent event;
        event.SetID(adapterId);
        event.SetSource(adapterName);
        event.SetTimeStamp(now);
        event.SetPlaceHolder1(adapterName);
        const bool converted = ConvertMicroEvtDetailToPIEvt(record, event);
        if (converted &&
            !(event.GetMessageA() == PI::EVT_MICROSEMI_CONTROLLER_ENCRYPTION_HARDWARE_FAILED &&
              subsystem == 0x0900)) {
            events.push_back(event);
        } else {
            TLX_TRACE(TRC_EVENT, "Event add was skipped");
        }
        if (converted && event.GetMessageA() == PI::EVT_MICROSEMI_DRIVE_PREDICTIVE_FAILURE_SMART) {
            const std::string location =
                boost::algorithm::trim_copy(FindStringValueAfter("Port", record.message)) + ":" +
                boost::algorithm::trim_copy(FindStringValueAfter("Box", record.message)) + ":" +
                boost::algorithm::trim_copy(FindStringValueAfter("Bay", record.message));
            const CVeltranePhysicalDrive* match = nullptr;
            for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
                if (drive.m_Controller == controller &&
                    LocationsMatch(drive.m_Location, location)) {
                    match = &drive;
                    break;
                }
            }
            if (match == nullptr) {
                TLX_TRACE(TRC_EVENT,
                          "Cannot find drive for location \"%s\" to generate additional smart "
                          "event",
                          location);
                continue;
            }
            PI::CEvent smart;
            smart.SetID(match->GetID());
            smart.SetSource(match->m_Name);
            smart.SetMessage(PI::EVT_SMART_ERROR);
            smart.SetSeverity(3);
            smart.SetTimeStamp(now);
            smart.SetPlaceHolder1(adapterName);
            smart.SetPlaceHolder2(std::to_string(match->m_Index));
            events.push_back(smart);
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE AddEvt");
}

} // namespace NAMESPACE_plgsmartarray
