// The Microsemi plugin's interface object: Microsemi (Smart Array) controllers through the
// controller library (storagecore), reported through the plugin contract (PiPluginApi.h).
//
// INITIALIZE starts the library, opens every controller it lists (at most MAX_CONTROLLERS), starts
// each controller's event queue and scans all of them once. SET_ADAPTER_IDS starts the worker. The
// worker wakes on a controller event, on a request of the plugin's own handlers and every poll
// interval; it rescans the controllers that need it (an event arrived, a logical drive is busy, an
// operation asked), turns controller events into plugin events, reports drives with SMART errors
// at two times of day and hands every new event to the queue that GET_EVENTS empties.
//
// Locks: m_DataLock guards the object lists, the index and every scan; m_EventsLock and
// m_ProcessedEventLock the event queue (both held for every change of it); m_PrivateEventsLock the
// events raised by scans and operations. m_DataLock is always taken first, then m_EventsLock, then
// m_ProcessedEventLock; the worker's pass holds all three (the frame's scan cycle). The library's
// event threads only touch the process-wide event buffers under their own lock.
//
// DEINITIALIZE stops the event queues and the worker. A worker that does not end within the stop
// time-out has its waits interrupted; one that still runs after a further bound (it is inside a
// controller command) is left running with the controller data areas it uses: the object is then
// never freed (releaseIf leaves it), rather than freed under the thread.
//
// Settings: "PollInterval" (seconds, 2 to 255, default 30) and "ExpressLocalEncryptionQuestion"
// (the recovery question express local encryption uses, 1 to 255 printable characters, default
// the library's built-in one; read at INITIALIZE; in double quotes when it holds blanks or
// commas) in bin/plgsmartarray.ini;
// "SnmpTrapReportTime1" and "SnmpTrapReportTime2" (hh:mm, default 11:00 and 23:00) in
// bin/CustomOpts.ini.
#pragma once

#include "plgsmartarrayModule.h"
#include "plgsmartarrayObjects.h"

#include "PiKeptIdentities.h"
#include "PiObjectDispatch.h"
#include "PiPluginWorker.h"
#include "PiPollInterval.h"
#include "PiVendorLayer.h"
#include "PluginInterface.h"
#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NAMESPACE_plgsmartarray {

class CSmartArrayDBOperator;

// An hour and a minute of the day.
struct CReportTime {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    bool operator==(const CReportTime&) const = default;
};

// The report time a settings text gives: "hh:mm" (a text without ":" is both parts), an
// unreadable hour giving defaultHour and an unreadable minute 0, held to 23 and 59.
CReportTime ReadReportTime(const std::string* text, std::uint32_t defaultHour);

// What a solid-state drive's wear says of its remaining life: days and hours left (0 when not
// known) and the estimated end-of-life date, "yyyy-mm-dd" in local time (empty when not known),
// from its power-on hours, the percentage of its rated endurance used (0 or 0xFFFF unknown) and
// now (milliseconds since 1970).
struct CLifeEstimate {
    std::uint64_t remainingDays = 0;
    std::uint64_t remainingHours = 0;
    std::string lifetime;
};
CLifeEstimate EstimateLife(std::uint64_t powerOnHours, std::uint16_t enduranceUsed,
                           std::uint64_t now);

// Whether two drive locations name the same connector, box and bay: both "[A-Z]*n:n:n" with the
// three numbers equal as texts.
bool LocationsMatch(const std::string& first, const std::string& second);

class IPLUGINAPI_IMPL : public PI::CObjectDispatch {
public:
    IPLUGINAPI_IMPL();
    ~IPLUGINAPI_IMPL() override;

    static constexpr std::size_t MAX_CONTROLLERS = 10;
    // How long DEINITIALIZE lets the worker end by itself, and how much longer it waits after
    // interrupting it before it leaves it running: the worker's stop bounds; a test shortens both.
    void SetStopTimeout(unsigned milliseconds) {
        m_Worker.SetStopBounds(milliseconds, milliseconds);
    }
    // Whether DEINITIALIZE left a worker running (the object must then not be destroyed).
    bool Abandoned() const { return m_Worker.Abandoned(); }

    std::uint32_t PollInterval() const { return m_Plugin.m_PollInterval.Seconds(); }
    CReportTime ReportTime1() const { return m_SnmpTrapReportTime1; }
    CReportTime ReportTime2() const { return m_SnmpTrapReportTime2; }

    // The library's event callbacks: the record is appended to the controller's buffer.
    static void OnControllerEvent(PCDA controller, const SA_BYTE* record, void* context);
    static void OnSerialEvent(PCDA controller, const SA_BYTE* record, void* context);

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) override;
    PI::_ERROR_CODE DeInitialize() override;
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects) override;
    // The shared dispatch, each after this plugin's trace.
    PI::_ERROR_CODE GetProperties(std::uint64_t objectId,
                                  std::vector<PI::CProperty>& properties) override;
    PI::_ERROR_CODE GetProperty(std::uint64_t objectId, PI::CProperty& property) override;
    PI::_ERROR_CODE SetProperty(std::uint64_t objectId, const PI::CProperty& property) override;
    PI::_ERROR_CODE GetOperations(std::uint64_t objectId,
                                  std::vector<PI::COperation>& operations) override;
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override;
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override;

private:
    struct CIndexEntry {
        std::int32_t type = 0;
        std::size_t position = 0;
    };
    // Everything the scan of one controller produces.
    struct CSnapshot {
        std::vector<CVeltranePort> ports;
        std::vector<CVeltraneEnclosure> enclosures;
        std::vector<CVeltranePhysicalDrive> physicalDrives;
        std::vector<CVeltraneLogicalDrive> logicalDrives;
        std::vector<CVeltraneArray> arrays;
        // What of the controller's answers describes no machine; empty when they all make sense.
        std::string nonsense;
    };

    static constexpr const char* EXPRESS_QUESTION_KEY = "ExpressLocalEncryptionQuestion";
    void ApplyExpressQuestion();
    const CIndexEntry* Find(std::uint64_t objectId) const;
    // The plugin object and the kinds in the index as the shared dispatch finds and answers them.
    void RegisterObjectKinds();
    bool RebuildObjectIndex();
    void LockAll();
    void UnlockAll();
    void QueuePrivateEvent(const PI::CEvent& event);
    void AppendEvents(std::vector<PI::CEvent>& events);
    void ReleaseControllers();
    // The kind's property builder; which is 1 for all.
    PI::_ERROR_CODE BuildProperties(const CIndexEntry* entry, std::vector<PI::CProperty>& out,
                                    std::int32_t which);

    // The plugin object (plgsmartarrayPlugin.cpp).
    PI::_ERROR_CODE GetPluginProperties(std::vector<PI::CProperty>& properties,
                                        std::int32_t which) const;
    PI::_ERROR_CODE SetPluginProperty(const PI::CProperty& property);
    PI::_ERROR_CODE ExecutePluginOperation(PI::COperation& operation);

    // Properties of the kinds (plgsmartarrayProperties.cpp).
    PI::_ERROR_CODE GetAdapterProperties(const CVeltraneAdapter& adapter,
                                         std::vector<PI::CProperty>& out, std::int32_t which) const;
    PI::_ERROR_CODE GetPortProperties(const CVeltranePort& port, std::vector<PI::CProperty>& out,
                                      std::int32_t which) const;
    PI::_ERROR_CODE GetEnclosureProperties(const CVeltraneEnclosure& enclosure,
                                           std::vector<PI::CProperty>& out,
                                           std::int32_t which) const;
    PI::_ERROR_CODE GetArrayProperties(const CVeltraneArray& array, std::vector<PI::CProperty>& out,
                                       std::int32_t which) const;
    PI::_ERROR_CODE GetPhysicalDriveProperties(const CVeltranePhysicalDrive& drive,
                                               std::vector<PI::CProperty>& out,
                                               std::int32_t which) const;
    PI::_ERROR_CODE GetLogicalDriveProperties(const CVeltraneLogicalDrive& drive,
                                              std::vector<PI::CProperty>& out,
                                              std::int32_t which) const;
    void SetDatabaseAdapterProperties(const CVeltraneAdapter& adapter,
                                      RaidDataModels::Adapter& record) const;
    static std::vector<PI::COperation> AdapterOperations();
    // An event of the adapter straight into the queue GET_EVENTS empties.
    void AddAdapterEvent(const CVeltraneAdapter& adapter, std::int32_t event, std::int32_t severity,
                         const std::string& text);
    PI::_ERROR_CODE CheckAdapterOperation(const CVeltraneAdapter& adapter,
                                          const PI::COperation& operation) const;
    // Retires the adapter's logical drives, which the controller deleted.
    void RetireLogicalDrives(const CVeltraneAdapter& adapter);
    PI::_ERROR_CODE ExecuteAdapterOperation(const CVeltraneAdapter& adapter,
                                            PI::COperation& operation);
    // Every clear option the controller allows, one at a time; ERR_GENERAL when one failed.
    PI::_ERROR_CODE ClearConfiguration(const CVeltraneAdapter& adapter);
    // With sized, each level's sizes are those the controller gives the chosen drives (or
    // array) and a level it cannot build on them is left out.
    PI::_ERROR_CODE GetRaidLevelInformation(const CVeltraneAdapter& adapter,
                                            std::vector<PI::CLevel>& levels, bool sized,
                                            std::int32_t arrayNumber,
                                            const std::vector<std::uint16_t>& devices) const;

    // The worker (plgsmartarrayWorker.cpp).
    void Worker();
    // One pass: the controllers' events taken over, the rescans, the SMART report; started when
    // an operation's work has ended and its objects are to be unlocked.
    void Pass(std::vector<PCDA>& rescan, std::vector<PI::CEvent>& privateEvents, bool started,
              std::uint64_t& previousPass);
    // The SMART errors' events, added to events, at the report times.
    void SmartReport(std::uint64_t now, std::uint64_t previousPass,
                     std::vector<PI::CEvent>& events);
    void AddEvt(PCDA controller, const std::vector<SA_BYTE>& buffer,
                std::vector<PI::CEvent>& events);

    // The topology (plgsmartarrayScan.cpp).
    PI::_ERROR_CODE ScanTopology();
    PI::_ERROR_CODE ScanAdapterTopology(CVeltraneAdapter& adapter, CSnapshot& snapshot, bool fresh);
    // ERR_COMMAND_ERROR, with the reason in failure, when the controller does not identify itself
    // or answers what describes no machine: the model is kept as it is.
    PI::_ERROR_CODE UpdateAdapterTopology(std::int32_t globalAdapterNumber, bool fresh,
                                          std::string* failure = nullptr);
    PI::_ERROR_CODE SetAdapterTopology(CVeltraneAdapter& adapter, CSnapshot& snapshot);
    // The rows of an adapter's objects; the first write (insert) goes as one whole, and one that
    // was rolled back goes again at the worker's next pass (WriteUnwrittenAdapters).
    void WriteAdapterRows(CVeltraneAdapter& adapter, bool insert);
    void WriteUnwrittenAdapters();
    void WriteAssociations(const CVeltraneAdapter& adapter);
    void WriteArrays(const CVeltraneAdapter& adapter);
    // Operations of arrays and logical drives (plgsmartarrayOperations.cpp).
    static std::vector<PI::COperation> ArrayOperations();
    static std::vector<PI::COperation> LogicalDriveOperations();
    std::vector<std::uint16_t> HealCandidates(const CVeltraneArray& array) const;
    PI::_ERROR_CODE CheckArrayOperation(const CVeltraneArray& array,
                                        const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteArrayOperation(const CVeltraneArray& array, PI::COperation& operation);
    PI::_ERROR_CODE ExecuteLogicalDriveOperation(const CVeltraneLogicalDrive& drive,
                                                 PI::COperation& operation);
    static std::vector<PI::COperation> PhysicalDriveOperations();
    std::vector<PI::CLogicalDrive> SpareCollection(const CVeltranePhysicalDrive& drive) const;
    // An array of the controller as clients number it (CVeltraneArray::m_Number; -1 for one the
    // model does not hold yet), and the controller's own number of the array a client's number
    // names (SA_NONE for none): a client's number read before an array went never names the
    // array the controller gave that array's number to.
    std::int32_t ShownArray(PCDA controller, SA_WORD index) const;
    SA_WORD ControllerArray(PCDA controller, std::int64_t shown) const;
    PI::_ERROR_CODE CheckPhysicalDriveOperation(const CVeltranePhysicalDrive& drive,
                                                const PI::COperation& operation);
    PI::_ERROR_CODE ExecutePhysicalDriveOperation(const CVeltranePhysicalDrive& drive,
                                                  PI::COperation& operation);
    void QueueLocateEvent(const CVeltranePhysicalDrive& drive, std::int32_t message);
    PI::_ERROR_CODE SetAdapterProperty(CVeltraneAdapter& adapter, const PI::CProperty& property);
    PI::_ERROR_CODE SetArrayProperty(const CVeltraneArray& array, const PI::CProperty& property);
    PI::_ERROR_CODE SetLogicalDriveProperty(const CVeltraneLogicalDrive& drive,
                                            const PI::CProperty& property);
    // The descriptions the configuration documents are written from, over the given drives of
    // any controller: a logical drive's or an array's data drives, in list order, and the
    // array's logical drives.
    static PI::CLogicalDrive
    BuildLogicalDriveConfiguration(const CVeltraneLogicalDrive& drive,
                                   const std::vector<CVeltranePhysicalDrive>& physicalDrives);
    static PI::CArray
    BuildArrayConfiguration(const CVeltraneArray& array,
                            const std::vector<CVeltranePhysicalDrive>& physicalDrives,
                            const std::vector<CVeltraneLogicalDrive>& logicalDrives);
    // A new logical drive as the operation describes it (plgsmartarrayCreate.cpp).
    PI::_ERROR_CODE CreateLogicalDrive(const CVeltraneAdapter& adapter,
                                       const PI::COperation& operation);
    // The smallest and largest new logical drive in MB, on the drives as a new array
    // (arrayNumber -1) or on the array; 0, or ERR_GENERAL when the controller cannot build it.
    PI::_ERROR_CODE GetNewLogicalDriveMaxSize(const CVeltraneAdapter& adapter,
                                              std::pair<std::uint64_t, std::uint64_t>& sizes,
                                              const std::vector<std::uint16_t>& devices,
                                              std::int32_t arrayNumber, std::int32_t raidLevel,
                                              std::int32_t stripeSize) const;
    // Asks the worker to rescan a controller at once (a change was made on it).
    void RequestRescan(PCDA controller);

    // Queues the event of the transition table for an object whose status moved.
    template <class Object>
    void RaiseStatusChange(std::int32_t from, std::int32_t to, const Object& object,
                           const CVeltraneAdapter& adapter);

    mutable TLX::Threading::Native_OS::CFastMutex m_DataLock;
    TLX::Threading::Native_OS::CFastMutex m_EventsLock;
    std::mutex m_PrivateEventsLock;
    std::mutex m_ProcessedEventLock;
    TLX::Threading::CEvent m_ForceWorker;
    TLX::Threading::CEvent m_StopRequest;
    TLX::Threading::CEvent m_PrivateEvent;
    std::vector<PI::CEvent> m_PrivateEvents;
    // Controllers an operation changed, for the worker's next pass; under m_PrivateEventsLock.
    std::vector<PCDA> m_RescanRequests;
    std::vector<PI::CEvent> m_Events;
    CVeltranePlugin m_Plugin;
    std::vector<PCDA> m_Controllers;
    std::vector<CVeltraneAdapter> m_Adapters;
    std::vector<CVeltranePort> m_Ports;
    std::vector<CVeltranePhysicalDrive> m_PhysicalDrives;
    std::vector<CVeltraneLogicalDrive> m_LogicalDrives;
    std::vector<CVeltraneEnclosure> m_Enclosures;
    std::vector<CVeltraneArray> m_Arrays;
    std::unordered_map<std::uint64_t, CIndexEntry> m_ObjectIndex;
    std::vector<PI::CAdapterID> m_AdapterIDs;
    // The ids of every object by its key, kept beside the core's snapshots.
    PI::CKeptIdentities m_Identities{MODULE_ID};
    PI::CPluginWorker m_Worker{m_ForceWorker, m_StopRequest, m_PrivateEvent};
    PI::CConfigFile m_ConfigFile;
    PI::CConfigFile m_CustomOptionsFile;
    CReportTime m_SnmpTrapReportTime1{11, 0};
    CReportTime m_SnmpTrapReportTime2{23, 0};
    std::unique_ptr<CSmartArrayDBOperator> m_Database;
    // The global adapter numbers of the adapters whose first write of the rows was rolled back.
    std::set<std::int32_t> m_UnwrittenAdapters;
    // Whether the controllers answer the worker's rescans; a controller that fails is told once.
    PI::CVendorLayer m_ControllerLayer{"The controller"};
    bool m_LibraryStarted = false;
};

} // namespace NAMESPACE_plgsmartarray
