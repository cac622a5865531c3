// The operations of arrays (heal, and the drives that can heal them) and of logical drives
// (delete, configuration, rename). Every change goes to the controller; the objects show it after
// the rescan that the change asks the worker for.
#include "plgsmartarray.h"

#include "plgsmartarrayTables.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_config_logicaldrive.h"
#include "storc_oper_physicaldrive.h"

#include "TlxTrace.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NAMESPACE_plgsmartarray {

namespace {

constexpr PI::_OPERATION_DESCRIPTION ARRAY_OPERATIONS[] = {
    {PI::OP_HEAL_ARRAY, 2, 2, 1, 1, false, -1, 3, 22134},
    {PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY, 2, 2, 1, 1, false, -1, 3, 1},
};

constexpr PI::_OPERATION_DESCRIPTION LOGICAL_DRIVE_OPERATIONS[] = {
    {PI::OP_DELETE, 1, 2, 1, 8, false, -1, 3, PI::CONFIRM_DELETE_LOGICAL_DRIVE},
    {PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, 3, 1, 1, 1, false, 0, 1, 1},
};

// Formatting is checked and answered but not offered: the first row is left out of the list.
constexpr PI::_OPERATION_DESCRIPTION PHYSICAL_DRIVE_OPERATIONS[] = {
    {PI::OP_FORMAT_DEVICE, 2, 2, 1, 1, false, -1, 3, PI::CONFIRM_FORMAT_DEVICE},
    {PI::OP_CREATE_ARRAY_HOTSPARE, 2, 2, 1, 1, false, -1, 2, PI::CONFIRM_CREATE_DEDICATED_HOTSPARE},
    {PI::OP_DELETE_ARRAY_HOTSPARE, 1, 2, 1, 1, false, -1, 2, PI::CONFIRM_DELETE_DEDICATED_HOTSPARE},
    {PI::OP_HANDLE_HOTSPARE, 1, 2, 1, 1, false, 2, 1, 1},
    {PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE, 3, 1, 1, 1, false, 0, 1, 1},
    {PI::OP_FORCE_OFFLINE, 1, 2, 1, 1, false, -1, 3, PI::CONFIRM_FORCE_OFFLINE},
    {PI::OP_CLEAR_PHYSICAL_DRIVE_CCM, 1, 2, 1, 1, false, -1, 3,
     PI::CONFIRM_CLEAR_PHYSICAL_DRIVE_CCM},
    {PI::OP_LOCATE_DEVICE, 1, 2, 1, 1, false, -1, 1, 1},
    {PI::OP_STOP_LOCATE_DEVICE, 1, 2, 1, 1, false, -1, 1, 1},
};

// The controller's spare modes.
constexpr SA_BYTE SPARE_AUTO_REPLACE = 1;
constexpr SA_BYTE SPARE_DEDICATED = 2;

// The arrays of a controller in its order.
std::vector<SA_WORD> ArraysOf(PCDA controller) {
    std::vector<SA_WORD> arrays;
    for (SA_WORD array = SA_EnumerateControllerArrays(controller, SA_NONE); array != SA_NONE;
         array = SA_EnumerateControllerArrays(controller, array)) {
        arrays.push_back(array);
    }
    return arrays;
}

// How long a located drive's LED stays on, in seconds.
constexpr SA_DWORD LOCATE_SECONDS = 3600;

void ErrorLine(const char* text) {
    std::fputs(text, stderr);
}

// The editable configuration of one controller for the length of one change: destroyed on every
// way out.
class CEditableConfiguration {
public:
    explicit CEditableConfiguration(PCDA controller) : m_Controller(controller) {
        m_Created = SA_CreateEditableConfiguration(controller) == 1;
        if (!m_Created && SA_CanCreateEditableConfiguration(controller) == 2) {
            ErrorLine("Error: An editable configuration already exists\n");
        }
    }
    CEditableConfiguration(const CEditableConfiguration&) = delete;
    CEditableConfiguration& operator=(const CEditableConfiguration&) = delete;
    // Only one's own: a configuration another change holds is not ended here.
    ~CEditableConfiguration() {
        if (m_Created) {
            SA_DestroyEditableConfiguration(m_Controller);
        }
    }

    bool Created() const { return m_Created; }
    // Writes the editable configuration to the controller; true when it was.
    bool Commit() {
        const SA_BYTE allowed = SA_CanCommitEditableConfiguration(m_Controller);
        if (allowed == 4) {
            ErrorLine("Error: There are unlocked logical drives\n");
            return false;
        }
        if (allowed != 1 || SA_CommitEditableConfiguration(m_Controller) != 1) {
            ErrorLine("Error: Failed to commit changes\n");
            return false;
        }
        return true;
    }

private:
    PCDA m_Controller;
    bool m_Created = false;
};

} // namespace

void IPLUGINAPI_IMPL::RequestRescan(PCDA controller) {
    {
        const std::lock_guard lock(m_PrivateEventsLock);
        m_RescanRequests.push_back(controller);
    }
    m_PrivateEvent.Set();
}

std::vector<PI::COperation> IPLUGINAPI_IMPL::ArrayOperations() {
    return PI::OperationList(ARRAY_OPERATIONS);
}

std::vector<PI::COperation> IPLUGINAPI_IMPL::LogicalDriveOperations() {
    return PI::OperationList(LOGICAL_DRIVE_OPERATIONS);
}

std::vector<std::uint16_t> IPLUGINAPI_IMPL::HealCandidates(const CVeltraneArray& array) const {
    std::vector<std::uint16_t> drives;
    for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
        // Only the array's own controller's drives: a device number means nothing on another one.
        if (drive.m_Controller == array.m_Controller &&
            SA_CanHealArrayWithPhysicalDrive(array.m_Controller, array.m_Index, drive.m_Index) ==
                1) {
            drives.push_back(drive.m_Index);
        }
    }
    return drives;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckArrayOperation(const CVeltraneArray& array,
                                                     const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckArrayOperation () for %d", operation.GetID());
    if (operation.GetID() != PI::OP_HEAL_ARRAY) {
        return PI::ERR_SUCCESS;
    }
    return array.m_ReplacementsNeeded != 0 &&
                   HealCandidates(array).size() >= array.m_ReplacementsNeeded
               ? PI::ERR_SUCCESS
               : PI::ERR_GENERAL;
}

// A heal the controller refuses, or does not carry out, is reported as the error it is.
PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteArrayOperation(const CVeltraneArray& array,
                                                       PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteArrayOperation () for %d", operation.GetID());
    if (operation.GetID() == PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY) {
        operation.GetProperties().clear();
        std::vector<std::uint64_t> numbers;
        for (const std::uint16_t drive : HealCandidates(array)) {
            numbers.push_back(drive);
        }
        PI::CProperty candidates(PI::PROP_MULTI_LONG_PARAM, false);
        candidates.SetValue(numbers);
        operation.GetProperties().push_back(candidates);
        PI::CProperty needed(PI::PROP_LONG_PARAM, false);
        needed.SetValue(static_cast<std::uint64_t>(array.m_ReplacementsNeeded));
        operation.GetProperties().push_back(needed);
        return PI::ERR_SUCCESS;
    }
    if (operation.GetID() != PI::OP_HEAL_ARRAY) {
        return PI::ERR_SUCCESS;
    }
    std::vector<std::uint64_t> chosen;
    for (const PI::CProperty& property : operation.GetProperties()) {
        if (property.GetType() == PI::TYPE_MULTI_LONG) {
            property.GetValue(chosen);
            break;
        }
    }
    const std::size_t needed = array.m_ReplacementsNeeded;
    if (needed == 0 || chosen.size() < needed) {
        TLX_TRACE(TRC_STOP, "LEAVE: ExecuteArrayOperation OP_HEAL_ARRAY Error: %d",
                  PI::ERR_INVALID_PARAMETER);
        return PI::ERR_INVALID_PARAMETER;
    }
    std::vector<SA_WORD> drives;
    for (std::size_t i = 0; i < needed; ++i) {
        drives.push_back(static_cast<SA_WORD>(chosen[i]));
    }
    LockAll();
    const auto count = static_cast<SA_WORD>(drives.size());
    if (SA_CanHealArray(array.m_Controller, array.m_Index, drives.data(), count) != 1 ||
        SA_HealArray(array.m_Controller, array.m_Index, drives.data(), count) != 2) {
        UnlockAll();
        TLX_TRACE(TRC_STOP, "LEAVE: ExecuteArrayOperation OP_HEAL_ARRAY Error: %d",
                  PI::ERR_GENERAL);
        return PI::ERR_GENERAL;
    }
    RequestRescan(array.m_Controller);
    return PI::ERR_SUCCESS;
}

// The spare type goes to the controller at once, without an editable configuration.
PI::_ERROR_CODE IPLUGINAPI_IMPL::SetArrayProperty(const CVeltraneArray& array,
                                                  const PI::CProperty& property) {
    if (property.GetID() != PI::PROP_ARRAY_SPARE_TYPE) {
        TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperty -> ERR_INVALID_PROPERTY");
        return PI::ERR_INVALID_PROPERTY;
    }
    int value = 0;
    std::vector<int> choices;
    if (property.GetValue(value, choices) != PI::ERR_SUCCESS) {
        return PI::ERR_INVALID_PARAMETER;
    }
    SA_BYTE type = 0;
    if (value == PI::VAL_AUTOREPLACE) {
        type = 1;
    } else if (value == PI::VAL_DEDICATED) {
        type = 2;
    } else {
        return PI::ERR_INVALID_PARAMETER;
    }
    if (SA_CanChangeArraySpareType(array.m_Controller, array.m_Index, type) != 0 ||
        SA_ChangeArraySpareType(array.m_Controller, array.m_Index, type) != 1) {
        return PI::ERR_GENERAL;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperty -> %d", 0);
    RequestRescan(array.m_Controller);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteLogicalDriveOperation(const CVeltraneLogicalDrive& drive,
                                                              PI::COperation& operation) {
    if (operation.GetID() == PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION) {
        operation.GetLogicalDrives().clear();
        operation.GetLogicalDrives().push_back(
            BuildLogicalDriveConfiguration(drive, m_PhysicalDrives));
        return PI::ERR_SUCCESS;
    }
    if (operation.GetID() != PI::OP_DELETE) {
        return PI::ERR_SUCCESS;
    }
    LockAll();
    bool deleted = false;
    {
        CEditableConfiguration configuration(drive.m_Controller);
        if (configuration.Created()) {
            if (SA_DeleteEditableLogicalDrive(drive.m_Controller, drive.m_Index) == 1) {
                deleted = configuration.Commit();
            } else if (SA_CanDeleteEditableLogicalDrive(drive.m_Controller, drive.m_Index) == 5) {
                ErrorLine("Error: Can only delete the last logical drive of an Array\n");
            }
        }
    }
    if (!deleted) {
        UnlockAll();
        TLX_TRACE(TRC_STOP, "LEAVE: ExecuteLogicalDriveOperation DeleteLogicalDrive() Error: %d",
                  PI::ERR_GENERAL);
        return PI::ERR_GENERAL;
    }
    RequestRescan(drive.m_Controller);
    return PI::ERR_SUCCESS;
}

// A rename the controller refuses, or that cannot be written, is reported as the error it is.
PI::_ERROR_CODE IPLUGINAPI_IMPL::SetLogicalDriveProperty(const CVeltraneLogicalDrive& drive,
                                                         const PI::CProperty& property) {
    if (property.GetID() != PI::PROP_NAME) {
        return PI::ERR_INVALID_PROPERTY;
    }
    std::string name;
    if (property.GetValue(name) != PI::ERR_SUCCESS) {
        return PI::ERR_INVALID_PROPERTY_TYPE;
    }
    bool renamed = false;
    {
        CEditableConfiguration configuration(drive.m_Controller);
        if (configuration.Created()) {
            if (SA_SetEditableLogicalDriveLabel(drive.m_Controller, drive.m_Index, name.c_str(),
                                                name.size()) == 1) {
                renamed = configuration.Commit();
            } else {
                TLX_TRACE(TRC_DETAIL,
                          "CreateLogicalDrive: SetEditableLogicalDriveLabel failure, reason: %d",
                          static_cast<int>(SA_CanSetEditableLogicalDriveLabel(
                              drive.m_Controller, drive.m_Index, name.c_str(), name.size())));
            }
        }
    }
    if (!renamed) {
        return PI::ERR_GENERAL;
    }
    RequestRescan(drive.m_Controller);
    return PI::ERR_SUCCESS;
}

std::vector<PI::COperation> IPLUGINAPI_IMPL::PhysicalDriveOperations() {
    std::vector<PI::COperation> operations = PI::OperationList(PHYSICAL_DRIVE_OPERATIONS);
    operations.erase(operations.begin());
    for (PI::COperation& operation : operations) {
        if (operation.GetID() == PI::OP_CREATE_ARRAY_HOTSPARE) {
            PI::CProperty mode(PI::PROP_CHOICE_PARAM, true);
            mode.SetValue(PI::VAL_AUTOREPLACE,
                          std::vector<int>{PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED});
            PI::CProperty array(PI::PROP_LONG_PARAM, true);
            array.SetValue(std::uint64_t{0});
            operation.GetProperties() = {mode, array};
        } else if (operation.GetID() == PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE) {
            PI::CProperty array(PI::PROP_LONG_PARAM, true);
            array.SetValue(std::uint64_t{0});
            PI::CProperty drives(PI::PROP_MULTI_LONG_PARAM, true);
            drives.SetValue(std::vector<std::uint64_t>());
            operation.GetProperties() = {array, drives};
        }
    }
    return operations;
}

std::int32_t IPLUGINAPI_IMPL::ShownArray(PCDA controller, SA_WORD index) const {
    for (const CVeltraneArray& array : m_Arrays) {
        if (array.m_Controller == controller && array.m_Index == index) {
            return array.m_Number;
        }
    }
    return -1;
}

SA_WORD IPLUGINAPI_IMPL::ControllerArray(PCDA controller, std::int64_t shown) const {
    for (const CVeltraneArray& array : m_Arrays) {
        if (array.m_Controller == controller && array.m_Number == shown) {
            return array.m_Index;
        }
    }
    return SA_NONE;
}

// The arrays that would take the drive as a spare: one entry per array and mode, RAID0 for a
// dedicated spare and RAID1 for an auto-replace one, the array's number as clients name it as the
// entry's id.
std::vector<PI::CLogicalDrive>
IPLUGINAPI_IMPL::SpareCollection(const CVeltranePhysicalDrive& drive) const {
    std::vector<PI::CLogicalDrive> entries;
    for (const SA_WORD array : ArraysOf(drive.m_Controller)) {
        const std::int32_t shown = ShownArray(drive.m_Controller, array);
        for (const auto& [mode, level] : {std::pair{SPARE_DEDICATED, PI::VAL_RAID0},
                                          std::pair{SPARE_AUTO_REPLACE, PI::VAL_RAID1}}) {
            if (shown != -1 &&
                SA_CanAddArraySpareDrive(drive.m_Controller, array, mode, drive.m_Index) == 1) {
                PI::CLogicalDrive entry;
                entry.SetRAIDLevel(level);
                entry.SetID(static_cast<std::uint64_t>(shown));
                entries.push_back(entry);
            }
        }
    }
    return entries;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckPhysicalDriveOperation(const CVeltranePhysicalDrive& drive,
                                                             const PI::COperation& operation) {
    const PCDA controller = drive.m_Controller;
    switch (operation.GetID()) {
    case PI::OP_FORMAT_DEVICE:
        return drive.m_Status == PI::VAL_AVAILABLE ? PI::ERR_SUCCESS
                                                   : PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
    case PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE:
        return PI::ERR_SUCCESS;
    case PI::OP_CREATE_ARRAY_HOTSPARE:
        for (const SA_WORD array : ArraysOf(controller)) {
            if (SA_CanAddArraySpareDrive(controller, array, SPARE_DEDICATED, drive.m_Index) == 1 ||
                SA_CanAddArraySpareDrive(controller, array, SPARE_AUTO_REPLACE, drive.m_Index) ==
                    1) {
                return PI::ERR_SUCCESS;
            }
        }
        return PI::ERR_GENERAL;
    case PI::OP_DELETE_ARRAY_HOTSPARE:
        for (const SA_WORD array : ArraysOf(controller)) {
            if (SA_CanRemoveArraySpareDrive(controller, array, drive.m_Index) == 1) {
                return PI::ERR_SUCCESS;
            }
        }
        return PI::ERR_GENERAL;
    case PI::OP_HANDLE_HOTSPARE: {
        // Possible when the drive is a spare that can go, or one that some array would take.
        PI::COperation scratch;
        scratch.SetID(PI::OP_DELETE_ARRAY_HOTSPARE);
        if (CheckPhysicalDriveOperation(drive, scratch) == PI::ERR_SUCCESS) {
            return PI::ERR_SUCCESS;
        }
        if (SpareCollection(drive).empty()) {
            return PI::ERR_GENERAL;
        }
        scratch.SetID(PI::OP_CREATE_ARRAY_HOTSPARE);
        return CheckPhysicalDriveOperation(drive, scratch) == PI::ERR_SUCCESS ? PI::ERR_SUCCESS
                                                                              : PI::ERR_GENERAL;
    }
    case PI::OP_LOCATE_DEVICE:
        return drive.m_Locate ? PI::ERR_GENERAL : PI::ERR_SUCCESS;
    case PI::OP_STOP_LOCATE_DEVICE:
        return drive.m_Locate ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
    case PI::OP_FORCE_OFFLINE:
        return SA_CanForcePhysicalDriveOffline(drive.m_Controller, drive.m_Index) == 0
                   ? PI::ERR_SUCCESS
                   : PI::ERR_GENERAL;
    case PI::OP_CLEAR_PHYSICAL_DRIVE_CCM:
        switch (SA_CanClearPhysicalDriveConfiguration(drive.m_Controller, drive.m_Index)) {
        case 1:
            return PI::ERR_SUCCESS;
        case 2:
            return PI::ERR_INVALID_OBJECT_TYPE;
        case 3:
        case 5:
        case 6:
            return PI::ERR_NO_SUPPORTED_HARDWARE;
        case 4:
            return PI::ERR_ADAPTER_BUSY;
        default:
            return PI::ERR_GENERAL;
        }
    default:
        return PI::ERR_INVALID_OPERATION;
    }
}

// The locate event of a drive, from its adapter.
void IPLUGINAPI_IMPL::QueueLocateEvent(const CVeltranePhysicalDrive& drive, std::int32_t message) {
    for (const CVeltraneAdapter& adapter : m_Adapters) {
        if (adapter.m_AdapterNumber == drive.m_AdapterNumber) {
            PI::CEvent event;
            event.SetID(adapter.GetID());
            event.SetMessage(message);
            event.SetSource(adapter.m_Name);
            event.SetPlaceHolder1(adapter.m_Name);
            event.SetPlaceHolder2(drive.m_Name);
            event.SetTimeStamp(TLX::Misc::now());
            QueuePrivateEvent(event);
            return;
        }
    }
    TLX_TRACE(TRC_DETAIL, "Could not find adapter %d to send event %d", drive.m_AdapterNumber,
              message);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePhysicalDriveOperation(const CVeltranePhysicalDrive& drive,
                                                               PI::COperation& operation) {
    const PCDA controller = drive.m_Controller;
    switch (operation.GetID()) {
    case PI::OP_LOCATE_DEVICE:
    case PI::OP_STOP_LOCATE_DEVICE: {
        const bool on = operation.GetID() == PI::OP_LOCATE_DEVICE;
        status_struct* leds = SA_GetPhysicalDriveLEDStatus(controller);
        if (leds == nullptr) {
            return PI::ERR_GENERAL;
        }
        if (!on && SA_GetPhysicalDriveIdentificationLEDStatus(leds, drive.m_Index) == 0) {
            SA_FreePhysicalDriveLEDStatus(leds);
            return PI::ERR_NO_LOCATE_STARTED;
        }
        // The other drives' LEDs are sent as they are.
        SA_SetPhysicalDriveIdentificationLEDStatus(leds, drive.m_Index, on);
        const bool sent = SA_ApplyPhysicalDriveIdentificationLEDs(leds, LOCATE_SECONDS);
        SA_FreePhysicalDriveLEDStatus(leds);
        if (!sent) {
            return PI::ERR_GENERAL;
        }
        QueueLocateEvent(drive, on ? PI::EVT_PD_LOCATE_START : PI::EVT_PD_LOCATE_STOP);
        break;
    }
    case PI::OP_FORCE_OFFLINE:
        if (!SA_ForcePhysicalDriveOffline(controller, drive.m_Index)) {
            return PI::ERR_GENERAL;
        }
        break;
    case PI::OP_CLEAR_PHYSICAL_DRIVE_CCM:
        if (SA_ClearPhysicalDriveConfiguration(controller, drive.m_Index) != 1) {
            return PI::ERR_GENERAL;
        }
        break;
    case PI::OP_HANDLE_HOTSPARE:
        // Only a question to the check: nothing to carry out.
        return PI::ERR_SUCCESS;
    case PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE:
        operation.GetProperties().clear();
        operation.SetLogicalDrives(SpareCollection(drive));
        return PI::ERR_SUCCESS;
    case PI::OP_CREATE_ARRAY_HOTSPARE: {
        if (operation.GetProperties().size() != 2) {
            return PI::ERR_GENERAL;
        }
        SA_WORD array = SA_NONE;
        SA_BYTE mode = 0xFF;
        for (const PI::CProperty& property : operation.GetProperties()) {
            std::uint64_t number = 0;
            int value = 0;
            std::vector<int> choices;
            if (property.GetValue(number) == PI::ERR_SUCCESS) {
                array = ControllerArray(controller, static_cast<std::int64_t>(number));
            } else if (property.GetValue(value, choices) == PI::ERR_SUCCESS) {
                mode = value == PI::VAL_DEDICATED     ? SPARE_DEDICATED
                       : value == PI::VAL_AUTOREPLACE ? SPARE_AUTO_REPLACE
                                                      : 0xFF;
            }
        }
        if (SA_AddArraySpareDrive(controller, array, mode, drive.m_Index) != 1) {
            return PI::ERR_GENERAL;
        }
        break;
    }
    case PI::OP_DELETE_ARRAY_HOTSPARE:
        if (SA_RemoveArraySpareDrive(controller, drive.m_ArrayNumber, drive.m_Index) != 1) {
            return PI::ERR_GENERAL;
        }
        break;
    default:
        return PI::ERR_INVALID_OPERATION;
    }
    RequestRescan(controller);
    return PI::ERR_SUCCESS;
}

namespace {

// An array's data drives on one controller, in list order. Hot spares belong to the array but
// hold none of its data.
PI::CContainer ArrayDataDrives(const std::vector<CVeltranePhysicalDrive>& drives,
                               std::int32_t globalAdapterNumber, std::uint16_t arrayNumber) {
    PI::CContainer container;
    for (const CVeltranePhysicalDrive& drive : drives) {
        const std::int32_t s = drive.m_Status;
        if (arrayNumber == NO_NUMBER || drive.m_ArrayNumber != arrayNumber ||
            drive.m_GlobalAdapterNumber != globalAdapterNumber || s == PI::VAL_DEDICATED_HOTSPARE ||
            s == PI::VAL_DEDICATED_HOTSPARE_SMART || s == PI::VAL_AUTO_REPLACE_HOTSPARE ||
            s == PI::VAL_AUTO_REPLACE_HOTSPARE_SMART) {
            continue;
        }
        container.AddDrive(PI::CDrive(drive.GetID()));
    }
    return container;
}

} // namespace

PI::CLogicalDrive IPLUGINAPI_IMPL::BuildLogicalDriveConfiguration(
    const CVeltraneLogicalDrive& logical,
    const std::vector<CVeltranePhysicalDrive>& physicalDrives) {
    PI::CLogicalDrive configuration;
    configuration.SetContainers(
        {ArrayDataDrives(physicalDrives, logical.m_GlobalAdapterNumber, logical.m_ArrayNumber)});
    return configuration;
}

PI::CArray
IPLUGINAPI_IMPL::BuildArrayConfiguration(const CVeltraneArray& array,
                                         const std::vector<CVeltranePhysicalDrive>& physicalDrives,
                                         const std::vector<CVeltraneLogicalDrive>& logicalDrives) {
    PI::CArray configuration;
    configuration.SetContainers(
        {ArrayDataDrives(physicalDrives, array.m_GlobalAdapterNumber, array.m_Index)});
    std::vector<std::uint64_t> ids;
    for (const CVeltraneLogicalDrive& logical : logicalDrives) {
        if (logical.m_GlobalAdapterNumber == array.m_GlobalAdapterNumber &&
            logical.m_ArrayNumber == array.m_Index) {
            ids.push_back(logical.GetID());
        }
    }
    configuration.SetLogicalDrives(ids);
    return configuration;
}

namespace {

// A value id of a choice property turned into the controller's code by the map; false when the
// property holds no choice or the map has no such value.
template <class Map>
bool CodeOf(const PI::CProperty& property, const Map& map, typename Map::mapped_type& code) {
    int value = 0;
    std::vector<int> choices;
    if (property.GetValue(value, choices) != PI::ERR_SUCCESS) {
        return false;
    }
    const auto found = map.find(value);
    if (found == map.end()) {
        return false;
    }
    code = found->second;
    return true;
}

const std::map<std::int32_t, SA_BYTE>& ControllerModeMap() {
    static const std::map<std::int32_t, SA_BYTE> map = {
        {PI::VAL_RAID, 0}, {PI::VAL_HBA, 1}, {PI::VAL_MIXED, 2}};
    return map;
}

const std::map<std::int32_t, SA_BYTE>& SpareActivationModeMap() {
    static const std::map<std::int32_t, SA_BYTE> map = {
        {PI::VAL_FAILURE, 0}, {PI::VAL_PREDICTIVE, 1}, {PI::VAL_INVALID, 255}};
    return map;
}

// One editable setting of the controller: its check, its change and the texts that say which
// failed.
struct CEditableSetting {
    std::function<SA_BYTE()> check;
    std::function<SA_BYTE()> change;
    const char* checkFailure;
    const char* changeFailure;
    const char* commitFailure;
};

constexpr const char* COMMIT_FAILURE =
    "SetAdapterProperty: CommitEditableConfiguration failure, adapter (%d), reason: %d";

// Creates the editable configuration, changes the setting and commits it: 0, or 20000 when no
// editable configuration could be had, or 20003 when the controller refuses.
PI::_ERROR_CODE ChangeEditableSetting(PCDA controller, std::int32_t adapter,
                                      const CEditableSetting& setting) {
    CEditableConfiguration configuration(controller);
    if (!configuration.Created()) {
        TLX_TRACE(TRC_ENTRY,
                  "SetAdapterProperty: can't get editable configuration for adapter: (%d), "
                  "reason (%d)",
                  adapter, static_cast<int>(SA_CanCreateEditableConfiguration(controller)));
        return PI::ERR_GENERAL;
    }
    const SA_BYTE allowed = setting.check();
    if (allowed != 1) {
        TLX_TRACE(TRC_ENTRY, setting.checkFailure, adapter, static_cast<int>(allowed));
        return PI::ERR_COMMAND_ERROR;
    }
    if (setting.change() == 0) {
        TLX_TRACE(TRC_ENTRY, setting.changeFailure, adapter);
        return PI::ERR_COMMAND_ERROR;
    }
    const SA_BYTE commit = SA_CanCommitEditableConfiguration(controller);
    if (commit != 1 || SA_CommitEditableConfiguration(controller) != 1) {
        TLX_TRACE(TRC_ENTRY, setting.commitFailure, adapter, static_cast<int>(commit));
        return PI::ERR_COMMAND_ERROR;
    }
    return PI::ERR_SUCCESS;
}

} // namespace

// The controller's settings: each but the mode through the editable configuration. A setting
// that is not carried out leaves the controller and the snapshot as they were and raises no
// event; one that is asks the worker for a rescan, which shows the new value.
PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterProperty(CVeltraneAdapter& adapter,
                                                    const PI::CProperty& property) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterProperty (0x%x)", adapter.m_AdapterNumber);
    const PCDA controller = adapter.m_Controller;
    const std::int32_t number = adapter.m_AdapterNumber;
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (property.GetID()) {
    case PI::PROP_REBUILD_PRIORITY: {
        std::uint8_t code = 0;
        if (!CodeOf(property, RebuildPriorityMap(), code)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        result = ChangeEditableSetting(
            controller, number,
            {[&] { return SA_CanChangeEditableControllerRebuildPriority(controller, code); },
             [&] { return SA_ChangeEditableControllerRebuildPriority(controller, code); },
             "SetAdapterProperty: CanChangeEditableControllerRebuildPriority failure, adapter "
             "(%d), reason(%d) ",
             "SetAdapterProperty: ChangeEditableControllerRebuildPriority failure, adapter (%d)",
             COMMIT_FAILURE});
        break;
    }
    case PI::PROP_PARALLEL_SURFACE_SCAN_CURR_COUNT: {
        std::uint64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            return PI::ERR_INVALID_PARAMETER;
        }
        // The count is one byte; the controller's check holds it to its range.
        const auto count = static_cast<SA_BYTE>(value & 0xFF);
        result = ChangeEditableSetting(
            controller, number,
            {[&] { return SA_CanChangeEditableControllerPSSCount(controller, count); },
             [&] { return SA_ChangeEditableControllerPSSCount(controller, count); },
             "SetAdapterProperty: CanChangeEditableControllerPSSCount failure, adapter (%d), "
             "reason(%d) ",
             "SetAdapterProperty: ChangeEditableControllerPSSCount failure, adapter (%d)",
             COMMIT_FAILURE});
        break;
    }
    case PI::PROP_SURFACE_ANALYSIS_PRIORITY: {
        std::uint16_t code = 0;
        if (!CodeOf(property, SurfaceAnalysisPriorityMap(), code)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        result = ChangeEditableSetting(
            controller, number,
            {[&] { return SA_CanChangeEditableControllerSSAPriority(controller, code); },
             [&] { return SA_ChangeEditableControllerSSAPriority(controller, code); },
             "SetAdapterProperty: CanChangeEditableControllerSSAPriority failure, adapter (%d), "
             "reason(%d) ",
             "SetAdapterProperty: ChangeEditableControllerSSAPriority failure, adapter (%d)",
             COMMIT_FAILURE});
        break;
    }
    case PI::PROP_DRIVE_WRITE_CACHE_CONFIGURED:
    case PI::PROP_DRIVE_WRITE_CACHE_UNCONFIGURED:
    case PI::PROP_DRIVE_WRITE_CACHE_HBA: {
        const SA_BYTE kind = property.GetID() == PI::PROP_DRIVE_WRITE_CACHE_CONFIGURED     ? 0
                             : property.GetID() == PI::PROP_DRIVE_WRITE_CACHE_UNCONFIGURED ? 1
                                                                                           : 2;
        std::uint8_t code = 0;
        if (!CodeOf(property, DriveWriteCacheMap(), code)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        // 255: the policy of every kind of drive (SAS, SATA, NVMe) of that class.
        result = ChangeEditableSetting(
            controller, number,
            {[&] {
                 return SA_CanChangeEditableControllerDriveWriteCachePolicy(controller, 255, kind,
                                                                            code);
             },
             [&] {
                 return SA_ChangeEditableControllerDriveWriteCachePolicy(controller, 255, kind,
                                                                         code);
             },
             "SetAdapterProperty: CanChangeEditableControllerDriveWriteCachePolicy failure, "
             "adapter (%d), reason(%d) ",
             "SetAdapterProperty: SA_ChangeEditableControllerDriveWriteCachePolicy failure, "
             "adapter (%d)",
             COMMIT_FAILURE});
        break;
    }
    case PI::PROP_CONTROLLER_MODE: {
        SA_BYTE mode = 0;
        if (!CodeOf(property, ControllerModeMap(), mode)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        const SA_BYTE allowed = SA_CanChangeControllerMode(controller, mode);
        if (allowed != 1) {
            TLX_TRACE(TRC_ENTRY,
                      "SetAdapterProperty: CanChangeControllerMode failure, adapter (%d), "
                      "reason(%d) ",
                      number, static_cast<int>(allowed));
            return PI::ERR_GENERAL;
        }
        if (SA_DoChangeControllerMode(controller, mode) != 1) {
            TLX_TRACE(TRC_ENTRY, "SetAdapterProperty: ChangeControllerMode failure, adapter (%d)",
                      number);
            return PI::ERR_GENERAL;
        }
        int value = 0;
        std::vector<int> choices;
        property.GetValue(value, choices);
        adapter.m_ControllerMode = value;
        break;
    }
    case PI::PROP_SPARE_ACTIVATION_MODE: {
        SA_BYTE code = 0;
        if (!CodeOf(property, SpareActivationModeMap(), code)) {
            return PI::ERR_INVALID_PARAMETER;
        }
        result = ChangeEditableSetting(
            controller, number,
            {[&] { return SA_CanChangeEditableControllerSAM(controller, code); },
             [&] { return SA_ChangeEditableControllerSAM(controller, code); },
             "SetAdapterProperty: SA_CanChangeEditableControllerSAM failure, adapter (%d), "
             "reason(%d) ",
             "SetAdapterProperty: SA_ChangeEditableControllerSAM failure, adapter (%d)",
             "SetAdapterProperty: SA_ChangeEditableControllerSAM failure, adapter (%d), reason: "
             "%d"});
        break;
    }
    default:
        TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperty -> ERR_INVALID_PROPERTY");
        return PI::ERR_INVALID_PROPERTY;
    }
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    AddAdapterEvent(adapter, PI::EVT_MICROSEMI_NO_AVAILABLE_EVENT, 2, std::string());
    // A new mode is pending until the controller restarts: the snapshot keeps what was asked
    // for rather than being read again now.
    if (property.GetID() != PI::PROP_CONTROLLER_MODE) {
        RequestRescan(controller);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperty -> %d", 0);
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsmartarray
