// The collector of one provider session: its client of the core, the object list of the last
// full read, and every record the session sends. A full read (ReadData) walks the core's object
// tree and rebuilds the status group and the controller, logical-drive, physical-device and
// contents tables; the event readers fetch the events queued for this client; the progress reader
// answers for the activity of one logical drive and keeps each answer for 60 s.
//
// Invariants: the records hold the result of the last full read that found objects and the core's
// own object; a read that fails leaves them as they were. What later calls need of a read (the
// core object's id and event operations, the controllers' ids in their numbering) is kept by value,
// so nothing refers into an object list that a later read replaces or empties.
//
// A collector belongs to one session thread and takes no locks.
#pragma once

#include "Structure.h"

#include "MPX.h"
#include "PiObjects.h"

#include "TlxModule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SNMP {

extern TLX::Misc::CModuleInfo moduleInfo;

// The module's error codes (module 267); their texts are in the module's message file.
inline constexpr unsigned ERR_SNMPSRC_GENERAL = 0x210B0001;
inline constexpr unsigned ERR_MPX_GENERAL = 0x210B0002;
inline constexpr unsigned ERR_MPX_MEMORY = 0x210B0003;
inline constexpr unsigned ERR_MPX_SHUTDOWN = 0x210B0004;
inline constexpr unsigned ERR_MPX_INSTANCES = 0x210B0005;
inline constexpr unsigned ERR_WRONG_INDEX = 0x210B0006;
inline constexpr unsigned ERR_SNMPAGENT_GENERAL = 0x210B0007;

// The supported-clients bit of the properties meant for this provider.
inline constexpr std::uint32_t CLIENT_SNMP = 0x4;

// The module's section of the loader's settings, as the dispatcher finds it.
inline constexpr const char* SETTINGS_SECTION = "vxsnmpsrc";

// One answer of the progress reader.
struct PROGRESS_ENTRY {
    std::int32_t Adapter = 0;
    std::int32_t LogicalDrive = 0;
    std::int32_t Progress = 0;
    std::uint64_t Time = 0;
};

class CSnmpDB {
public:
    // The calls by which the collector takes and gives back its core client; a test replaces
    // them with its own.
    struct CORE_ACCESS {
        PI::_ERROR_CODE (*Create)(MPX::IMPX** instance, bool unlimited);
        void (*Release)(MPX::IMPX** instance);
    };

    // Reads the setting TOLVACompatibility; errors of the settings file are raised.
    CSnmpDB();
    explicit CSnmpDB(const CORE_ACCESS& core);
    CSnmpDB(const CSnmpDB&) = delete;
    CSnmpDB& operator=(const CSnmpDB&) = delete;
    // Releases a core client that is still open.
    virtual ~CSnmpDB();

    // Takes and introduces the core client: 1, or the module error of the core's refusal. With a
    // receiver the client serves its kept position in the event log file (MPX::ClientInfo).
    unsigned OpenMPX(const std::string& receiver = std::string());
    unsigned CloseMPX();
    // The full read: 1 after a rebuild or when no objects were read; the core's result when the
    // list holds no core object.
    unsigned ReadData();
    // Append the core's new events (restart events) to the list, and with ids their record ids:
    // 1, or ERR_MPX_GENERAL when the operation is missing or fails. Without a core client there
    // are none to read.
    unsigned ReadEvents(std::vector<KOVA_EVENTINFO>& events,
                        std::vector<std::uint64_t>* ids = nullptr);
    unsigned ReadRestartEvents(std::vector<KOVA_EVENTINFO>& events,
                               std::vector<std::uint64_t>* ids = nullptr);
    // The progress of the activity of drive `logicalDrive` of controller `adapter` (both 1-based,
    // in the numbering of the last full read): 1 when determined, else 0; progress 0 to 100.
    unsigned ReadProgress(std::int32_t adapter, std::int32_t logicalDrive, std::int32_t& progress);

    // Property extraction (SnmpMisc.cpp); each returns 1.
    unsigned GetAdapterProperties(const PI::CObject& object, KOVA_ADAPTERENTRY& entry);
    unsigned GetBatteryProperties(const PI::CObject& object, KOVA_ADAPTERENTRY& entry);
    unsigned GetLogDriveProperties(const PI::CObject& object, KOVA_LOGICALDRIVEENTRY& entry);
    unsigned GetPhysDeviceProperties(const PI::CObject& object, std::int32_t interfaceCode,
                                     KOVA_PHYSICALDEVICEENTRY& entry);

    // Look-ups in the object list of the last read: 1 and the object, or 0.
    unsigned FindObject(std::uint64_t id, const PI::CObject*& found) const;
    unsigned FindObjectByType(std::int32_t type, const PI::CObject*& found) const;
    static unsigned FindOperation(const PI::CObject& object, std::int32_t operationId,
                                  const PI::COperation*& found);

    const KOVA_STATUS& StatusRecord() const { return m_StatusRecord; }
    const KOVA_ADAPTERTABLE& AdapterTable() const { return m_AdapterTable; }
    const KOVA_CONTROLLERINFO& ControllerInfo() const { return m_ControllerInfo; }
    const KOVA_LOGICALDRIVETABLE& LogicalDriveTable() const { return m_LogicalDriveTable; }
    const KOVA_LOGICALDRIVEINFO& LogicalDriveInfo() const { return m_LogicalDriveInfo; }
    const KOVA_PHYSICALDEVICETABLE& PhysicalDeviceTable() const { return m_PhysicalDeviceTable; }
    const KOVA_PHYSICALDEVICEINFO& PhysicalDeviceInfo() const { return m_PhysicalDeviceInfo; }
    const KOVA_LOGICALDRIVECONTENTSTABLE& ContentsTable() const { return m_ContentsTable; }
    std::int32_t LogicalDrivesState() const { return m_LogicalDrivesState; }
    std::int32_t PhysicalDevicesState() const { return m_PhysicalDevicesState; }
    std::int32_t ControllersState() const { return m_ControllersState; }
    std::uint32_t HostPrefix() const { return m_HostPrefix; }
    std::int32_t LastResult() const { return m_LastResult; }
    const std::vector<PROGRESS_ENTRY>& ProgressCache() const { return m_ProgressCache; }

protected:
    // Milliseconds since 1970 UTC; a test gives its own clock.
    virtual std::uint64_t NowMs() const;

    void ReadChildObjects(std::uint64_t id, KOVA_ADAPTERENTRY& controller,
                          std::vector<KOVA_LOGICALDRIVEENTRY>& logicalDrives,
                          std::vector<KOVA_PHYSICALDEVICEENTRY>& devices,
                          std::int32_t& highestChannel);
    unsigned ReadLogDriveContents(const PI::CObject& object, std::int32_t controllerNr,
                                  std::int32_t driveNr);
    unsigned ReadEventList(std::int32_t operationId, const char* missingText,
                           std::vector<KOVA_EVENTINFO>& events, std::vector<std::uint64_t>* ids);
    // Depth-first below the object for the logical drive whose number property is `number`.
    void FindLogDrive(std::uint64_t id, std::int32_t number, const PI::CObject*& found) const;
    static void Roll(std::int32_t& state, std::int32_t severity);

    std::vector<KOVA_LOGICALDRIVECONTENTSENTRY> m_ContentsEntries;
    std::int32_t m_LogicalDrivesState = 1;
    std::int32_t m_PhysicalDevicesState = 1;
    std::int32_t m_ControllersState = 1;
    std::int32_t m_OverallState = 1;
    std::vector<PI::CObject> m_Topology;
    CORE_ACCESS m_Core;
    MPX::IMPX* m_pMPX = nullptr;
    // The core's own object of the last read that found one: its id and its operations.
    std::optional<PI::CObject> m_Multiplexer;
    // The controllers' object ids in their numbering of the last full read (number n at n - 1).
    std::vector<std::uint64_t> m_ControllerIds;
    KOVA_STATUS m_StatusRecord;
    KOVA_ADAPTERTABLE m_AdapterTable;
    KOVA_LOGICALDRIVEINFO m_LogicalDriveInfo;
    KOVA_CONTROLLERINFO m_ControllerInfo;
    KOVA_LOGICALDRIVETABLE m_LogicalDriveTable;
    KOVA_PHYSICALDEVICETABLE m_PhysicalDeviceTable;
    KOVA_PHYSICALDEVICEINFO m_PhysicalDeviceInfo;
    KOVA_LOGICALDRIVECONTENTSTABLE m_ContentsTable;
    std::vector<KOVA_EVENTINFO> m_Events;
    // The record ids of m_Events, at the same places.
    std::vector<std::uint64_t> m_EventIds;
    std::vector<PROGRESS_ENTRY> m_ProgressCache;
    std::int32_t m_LastResult = 0;
    // Set by a silent hour, consumed by the next core wake-up.
    bool m_Resync = false;
    std::int32_t m_NextDeviceNr = FIRST_UNNUMBERED_DEVICE;
    std::uint32_t m_HostPrefix = 0;

    // The number of the first device without channel or target in a read.
    static constexpr std::int32_t FIRST_UNNUMBERED_DEVICE = 65000;
};

} // namespace SNMP
