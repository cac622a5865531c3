// A new logical drive on a controller: on a new array of the chosen drives, or on the array they
// already form, built in the controller's editable configuration and committed in one step.
#include "plgsmartarray.h"

#include "plgsmartarrayTables.h"

#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_config_logicaldrive.h"

#include "TlxTrace.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NAMESPACE_plgsmartarray {

namespace {

// The stripe sizes the controller builds, in 512-byte blocks.
const std::map<std::int32_t, SA_DWORD>& StripBlocks() {
    static const std::map<std::int32_t, SA_DWORD> map = {
        {PI::VAL_16K, 32},   {PI::VAL_32K, 64},    {PI::VAL_64K, 128}, {PI::VAL_128K, 256},
        {PI::VAL_256K, 512}, {PI::VAL_512K, 1024}, {PI::VAL_1M, 2048}};
    return map;
}

// The levels a new logical drive may have, with their controller codes.
const std::map<std::int32_t, SA_BYTE>& CreatableLevels() {
    static const std::map<std::int32_t, SA_BYTE> map = {
        {PI::VAL_RAID0, 1}, {PI::VAL_RAID1, 2}, {PI::VAL_RAID10, 3}, {PI::VAL_RAID5, 4}};
    return map;
}

// The controller's editable configuration for one creation, destroyed on every way out.
struct CEditable {
    explicit CEditable(PCDA controller) : m_Controller(controller) {
        m_Created = SA_CreateEditableConfiguration(controller) == 1;
    }
    CEditable(const CEditable&) = delete;
    CEditable& operator=(const CEditable&) = delete;
    ~CEditable() {
        if (m_Created) {
            SA_DestroyEditableConfiguration(m_Controller);
        }
    }
    PCDA m_Controller;
    bool m_Created = false;
};

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::CreateLogicalDrive(const CVeltraneAdapter& adapter,
                                                    const PI::COperation& operation) {
    const std::vector<PI::CLogicalDrive>& requested = operation.GetLogicalDrives();
    if (requested.empty() || requested.front().GetContainers().empty() ||
        requested.front().GetContainers().front().GetDrives().empty()) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE operation parameters");
        return PI::ERR_GENERAL;
    }
    const PI::CLogicalDrive& request = requested.front();
    const PCDA controller = adapter.m_Controller;
    std::size_t count = 0;
    for (const PI::CContainer& container : request.GetContainers()) {
        count += container.GetDrives().size();
    }
    CEditable editable(controller);
    if (!editable.m_Created) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: can't get editable configuration for adapter: (%d), "
                  "reason (%d)",
                  adapter.GetID(), static_cast<int>(SA_CanCreateEditableConfiguration(controller)));
        return PI::ERR_GENERAL;
    }
    const auto limits = adapter.m_RaidLevels.find(request.GetRAIDLevel());
    const std::size_t minimum =
        limits == adapter.m_RaidLevels.end() ? 0 : limits->second.m_MinimumDrives;
    if (count < minimum) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, not enough PDs specified "
                  "for RAID level %d (specified: %d, required: %d)",
                  request.GetRAIDLevel(), static_cast<int>(count), static_cast<int>(minimum));
        return PI::ERR_INVALID_PARAMETER;
    }
    std::vector<SA_WORD> drives;
    SA_WORD array = SA_NONE;
    for (const PI::CContainer& container : request.GetContainers()) {
        for (const PI::CDrive& wanted : container.GetDrives()) {
            const CVeltranePhysicalDrive* found = nullptr;
            for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
                // The drives of another controller are no drives of this one.
                if (drive.GetID() == wanted.GetID() && drive.m_Controller == controller) {
                    found = &drive;
                    break;
                }
            }
            if (found == nullptr) {
                TLX_TRACE(TRC_ENTRY,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, PD ID: 0x%x",
                          wanted.GetID());
                return PI::ERR_INVALID_PARAMETER;
            }
            drives.push_back(found->m_Index);
            if (found->m_ArrayNumber != NO_NUMBER) {
                array = found->m_ArrayNumber;
            }
        }
    }
    const auto drivesCount = static_cast<SA_WORD>(drives.size());
    if (array == SA_NONE) {
        array = SA_CreateEditableArray(controller);
        if (array == SA_NONE) {
            TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: CreateEditableArray failure, reason: %d",
                      static_cast<int>(SA_CanCreateEditableArray(controller)));
            return PI::ERR_COMMAND_ERROR;
        }
        if (SA_AddEditableArrayDataDrives(controller, array, drives.data(), drivesCount, 1) != 1) {
            TLX_TRACE(TRC_ENTRY,
                      "CreateLogicalDrive: AddEditableArrayDataDrives failure, reason: %d",
                      static_cast<int>(SA_CanAddEditableArrayDataDrives(
                          controller, array, drives.data(), drivesCount, 1)));
            return PI::ERR_GENERAL;
        }
    }
    const SA_WORD logical = SA_CreateEditableLogicalDrive(controller);
    if (logical == SA_NONE) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: CreateEditableLogicalDrive failure, reason: %d",
                  static_cast<int>(SA_CanCreateEditableLogicalDrive(controller)));
        return PI::ERR_COMMAND_ERROR;
    }
    if (SA_SetEditableLogicalDriveArray(controller, logical, array) != 1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: SetEditableLogicalDriveArray failure, reason: %d",
                  static_cast<int>(SA_CanSetEditableLogicalDriveArray(controller, logical, array)));
        return PI::ERR_COMMAND_ERROR;
    }
    const auto level = CreatableLevels().find(request.GetRAIDLevel());
    if (level == CreatableLevels().end()) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, unsupported RAID level: %d",
                  request.GetRAIDLevel());
        return PI::ERR_INVALID_RAIDLEVEL;
    }
    if (SA_SetEditableLogicalDriveRAIDLevel(controller, logical, level->second, 0, 0) != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: SetEditableLogicalDriveRAIDLevel failure, reason: %d",
                  static_cast<int>(SA_CanSetEditableLogicalDriveRAIDLevel(controller, logical,
                                                                          level->second, 0)));
        return PI::ERR_COMMAND_ERROR;
    }
    const auto strip = StripBlocks().find(request.GetStripeSize());
    if (strip == StripBlocks().end()) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, stripe size: %d",
                  request.GetStripeSize());
        return PI::ERR_INVALID_PARAMETER;
    }
    if (SA_SetEditableLogicalDriveStripSize(controller, logical, strip->second) != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: SetEditableLogicalDriveStripSize failure, reason: %d",
                  static_cast<int>(
                      SA_CanSetEditableLogicalDriveStripSize(controller, logical, strip->second)));
        return PI::ERR_COMMAND_ERROR;
    }
    // Sizes are compared and set in 512-byte blocks, the unit of the creatable-size figures the
    // size is set against.
    SA_QWORD maximum = 0;
    if (SA_GetEditableLogicalDriveSize(controller, logical, kMaxCreatableSizeBlocks, &maximum) !=
        1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: GetEditableLogicalDriveSize (MaxCreatableSizeBlocks) "
                  "failure, reason: %d",
                  0);
        return PI::ERR_COMMAND_ERROR;
    }
    SA_QWORD blocks = maximum;
    if (request.GetSize() != 0) {
        const std::uint64_t size = request.GetSize();
        switch (request.GetUnits()) {
        case PI::UNITS_MEGABYTE:
            blocks = size << 11;
            break;
        case PI::UNITS_KILOBYTE:
            blocks = size << 1;
            break;
        case PI::UNITS_GIGABYTE:
            blocks = size << 21;
            break;
        case PI::UNITS_BLOCK:
            blocks = size;
            break;
        default:
            TLX_TRACE(TRC_ENTRY,
                      "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, LD size unit: %d",
                      request.GetUnits());
            return PI::ERR_INVALID_PARAMETER;
        }
        SA_QWORD smallest = 0;
        if (SA_GetEditableLogicalDriveSize(controller, logical, kMinCreatableSizeBlocks,
                                           &smallest) != 1) {
            TLX_TRACE(TRC_ENTRY,
                      "CreateLogicalDrive: GetEditableLogicalDriveSize (MinCreatableSizeBlocks) "
                      "failure, reason: %d",
                      0);
            return PI::ERR_COMMAND_ERROR;
        }
        if (blocks < smallest) {
            TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: LD size to small (size: %d, min: %d)", blocks,
                      smallest);
            return PI::ERR_INVALID_SIZE;
        }
        if (blocks > maximum) {
            TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: LD size to big (size: %d, max: %d)", blocks,
                      maximum);
            return PI::ERR_INVALID_SIZE;
        }
    }
    if (SA_SetEditableLogicalDriveSize(controller, logical, 0, blocks) != 1) {
        TLX_TRACE(
            TRC_ENTRY, "CreateLogicalDrive: CanSetEditableLogicalDriveSize failure, reason: %d",
            static_cast<int>(SA_CanSetEditableLogicalDriveSize(controller, logical, 0, blocks)));
        return PI::ERR_COMMAND_ERROR;
    }
    std::string label;
    std::uint8_t method = 0;
    // The request's settings travel as the operation's properties.
    for (const PI::CProperty& property : operation.GetProperties()) {
        int value = 0;
        std::vector<int> choices;
        if (property.GetID() == PI::PROP_NAME && label.empty()) {
            property.GetValue(label);
        } else if (property.GetID() == PI::PROP_PARITY_INITIALIZATION_TYPE &&
                   property.GetValue(value, choices) == PI::ERR_SUCCESS && value == PI::VAL_RAPID) {
            method |= 1;
        } else if (property.GetID() == PI::PROP_SSD_OPO &&
                   property.GetValue(value, choices) == PI::ERR_SUCCESS &&
                   value == PI::VAL_ENABLED) {
            method |= 2;
        }
    }
    if (!label.empty()) {
        for (const CVeltraneLogicalDrive& drive : m_LogicalDrives) {
            if (drive.m_Name == label) {
                TLX_TRACE(TRC_ENTRY,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, LD name: %s "
                          "already in use",
                          label);
                return PI::ERR_INVALID_PARAMETER;
            }
        }
    } else {
        label = "LogicalDrive_" + std::to_string(logical);
    }
    if (SA_SetEditableLogicalDriveLabel(controller, logical, label.c_str(), label.size()) != 1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: SetEditableLogicalDriveLabel failure, reason: %d",
                  static_cast<int>(SA_CanSetEditableLogicalDriveLabel(
                      controller, logical, label.c_str(), label.size())));
        return PI::ERR_COMMAND_ERROR;
    }
    if (SA_CanSetEditableLogicalDriveInitializationMethod(controller, logical, method) == 1 &&
        SA_SetEditableLogicalDriveInitializationMethod(controller, logical, method) != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: SetEditableLogicalDriveInitializationMethod failure, "
                  "reason: %d",
                  0);
        return PI::ERR_COMMAND_ERROR;
    }
    if (SA_LockEditableLogicalDrive(controller, logical) != 1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: LockEditableLogicalDrive failure, reason: %d",
                  static_cast<int>(SA_CanLockEditableLogicalDrive(controller, logical)));
        return PI::ERR_COMMAND_ERROR;
    }
    const SA_BYTE commit = SA_CanCommitEditableConfiguration(controller);
    if (commit != 1 || SA_CommitEditableConfiguration(controller) != 1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: CommitEditableConfiguration failure, reason: %d",
                  static_cast<int>(commit));
        return PI::ERR_COMMAND_ERROR;
    }
    return PI::ERR_SUCCESS;
}

// A dry run of a creation: the smallest and largest logical drive the controller could build on
// the drives (a new array of them, array NO_ARRAY) or on an existing array, at that level and
// stripe size, in MB. Nothing is committed.
PI::_ERROR_CODE IPLUGINAPI_IMPL::GetNewLogicalDriveMaxSize(
    const CVeltraneAdapter& adapter, std::pair<std::uint64_t, std::uint64_t>& sizes,
    const std::vector<std::uint16_t>& devices, std::int32_t arrayNumber, std::int32_t raidLevel,
    std::int32_t stripeSize) const {
    const PCDA controller = adapter.m_Controller;
    CEditable editable(controller);
    if (!editable.m_Created) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: can't get editable configuration for adapter: (%d), "
                  "reason (%d)",
                  adapter.GetID(), static_cast<int>(SA_CanCreateEditableConfiguration(controller)));
        return PI::ERR_GENERAL;
    }
    const SA_WORD logical = SA_CreateEditableLogicalDrive(controller);
    if (logical == SA_NONE) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: CreateEditableLogicalDrive failure, reason: %d",
                  static_cast<int>(SA_CanCreateEditableLogicalDrive(controller)));
        return PI::ERR_GENERAL;
    }
    SA_WORD array = static_cast<SA_WORD>(arrayNumber);
    if (arrayNumber < 0) {
        std::vector<SA_WORD> drives(devices.begin(), devices.end());
        const auto count = static_cast<SA_WORD>(drives.size());
        array = SA_CreateEditableArray(controller);
        if (array == SA_NONE ||
            SA_AddEditableArrayDataDrives(controller, array, drives.data(), count, 1) != 1) {
            TLX_TRACE(TRC_ENTRY,
                      "CreateLogicalDrive: AddEditableArrayDataDrives failure, reason: %d",
                      static_cast<int>(SA_CanAddEditableArrayDataDrives(controller, array,
                                                                        drives.data(), count, 1)));
            return PI::ERR_GENERAL;
        }
    }
    if (SA_SetEditableLogicalDriveArray(controller, logical, array) != 1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: SetEditableLogicalDriveArray failure, reason: %d",
                  static_cast<int>(SA_CanSetEditableLogicalDriveArray(controller, logical, array)));
        return PI::ERR_GENERAL;
    }
    const auto level = CreatableLevels().find(raidLevel);
    if (level == CreatableLevels().end()) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, unsupported RAID level: %d",
                  raidLevel);
        return PI::ERR_GENERAL;
    }
    if (SA_SetEditableLogicalDriveRAIDLevel(controller, logical, level->second, 0, 0) != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: SetEditableLogicalDriveRAIDLevel failure, reason: %d",
                  static_cast<int>(SA_CanSetEditableLogicalDriveRAIDLevel(controller, logical,
                                                                          level->second, 0)));
        return PI::ERR_GENERAL;
    }
    const auto strip = StripBlocks().find(stripeSize);
    if (strip == StripBlocks().end()) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, stripe size: %d",
                  stripeSize);
        return PI::ERR_GENERAL;
    }
    if (SA_SetEditableLogicalDriveStripSize(controller, logical, strip->second) != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "CreateLogicalDrive: SetEditableLogicalDriveStripSize failure, reason: %d",
                  static_cast<int>(
                      SA_CanSetEditableLogicalDriveStripSize(controller, logical, strip->second)));
        return PI::ERR_GENERAL;
    }
    SA_QWORD maximum = 0;
    SA_QWORD minimum = 0;
    if (SA_GetEditableLogicalDriveSize(controller, logical, kMaxCreatableSizeBytes, &maximum) !=
            1 ||
        SA_GetEditableLogicalDriveSize(controller, logical, kMinCreatableSizeBytes, &minimum) !=
            1) {
        return PI::ERR_GENERAL;
    }
    sizes = {minimum >> 20, maximum >> 20};
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsmartarray
