// The operations of adapters and drives: locate, attach, detach and forced detach of an adapter;
// format, make online and make offline of a drive. A drive runs only the operations it offers at
// the moment.
#include "plgiomem.h"

#include "plgiomemVsl.h"

#include "TlxTrace.h"

#include <algorithm>

namespace NAMESPACE_plgiomem {

namespace {

// Size modes of a format, as percentages of the factory capacity.
constexpr int IMPROVED_PERFORMANCE_PERCENT = 90;
constexpr int HIGH_PERFORMANCE_PERCENT = 80;
constexpr int FACTORY_PERCENT = 100;

bool Offers(const CFusionIOPhysicalDrive& drive, std::int32_t operation) {
    std::vector<PI::COperation> offered;
    drive.GetPhysicalDriveOperations(offered);
    return std::any_of(offered.begin(), offered.end(),
                       [operation](const PI::COperation& o) { return o.GetID() == operation; });
}

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckAdapterOperation(const CFusionIOAdapter& adapter,
                                                       const PI::COperation& operation) const {
    TLX_TRACE(TRC_LIBRARY, "ENTER CheckAdapterOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_LOCATE_DEVICE:
    case PI::OP_STOP_LOCATE_DEVICE: {
        CVslHandle device;
        CVslError error;
        if (vsl_iom_create_by_name(adapter.m_DeviceName.c_str(), device.Out(), &error) !=
            Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "CheckAdapterOperation, vsl_iom_create_by_name = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            result = PI::ERR_COMMAND_ERROR;
            break;
        }
        bool on = false;
        ReadVsl(VSL(beacon_state), device.Get(), on);
        if (operation.GetID() == PI::OP_LOCATE_DEVICE && on) {
            result = PI::ERR_LOCATE_IN_PROGRESS;
        } else if (operation.GetID() == PI::OP_STOP_LOCATE_DEVICE && !on) {
            result = PI::ERR_NO_LOCATE_STARTED;
        }
        break;
    }
    case PI::OP_ATTACH:
        result = SlotBusy(Slot::Attach)                          ? PI::ERR_ADAPTER_BUSY
                 : adapter.HasAdditionalStatus(PI::VAL_DETACHED) ? PI::ERR_SUCCESS
                                                                 : PI::ERR_GENERAL;
        break;
    case PI::OP_DETACH:
    case PI::OP_FORCE_DETACH:
        result = SlotBusy(Slot::Detach)                          ? PI::ERR_ADAPTER_BUSY
                 : adapter.HasAdditionalStatus(PI::VAL_ATTACHED) ? PI::ERR_SUCCESS
                                                                 : PI::ERR_GENERAL;
        break;
    default:
        break;
    }
    TLX_TRACE(TRC_LIBRARY, "LEAVE CheckAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteAdapterOperation(const CFusionIOAdapter& adapter,
                                                         const PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteAdapterOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_LOCATE_DEVICE:
    case PI::OP_STOP_LOCATE_DEVICE: {
        CVslHandle device;
        CVslError error;
        if (vsl_iom_create_by_name(adapter.m_DeviceName.c_str(), device.Out(), &error) !=
            Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "ExecuteAdapterOperation, vsl_iom_create_by_name = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            result = PI::ERR_COMMAND_ERROR;
        } else if (vsl_set_beacon_state(device.Get(),
                                        operation.GetID() == PI::OP_LOCATE_DEVICE ? 1 : 0,
                                        &error) != Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "ExecuteAdapterOperation, vsl_set_beacon_state = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            result = PI::ERR_COMMAND_ERROR;
        }
        break;
    }
    case PI::OP_ATTACH:
    case PI::OP_DETACH:
    case PI::OP_FORCE_DETACH: {
        const bool attach = operation.GetID() == PI::OP_ATTACH;
        const bool force = operation.GetID() == PI::OP_FORCE_DETACH;
        PI::CPluginThread& thread = attach ? m_AttachThread : m_DetachThread;
        std::string& busyWith = attach ? m_AttachDevice : m_DetachDevice;
        // One attach and one detach at a time: a second would share the slot's bookkeeping with
        // the first, which the check refuses for the same reason.
        // The check's rule: a slot whose device is set is busy. A slot given back has only its
        // thread's last trace to run, which is waited for, so that an operation the check let
        // through is not refused as busy because the last one's thread had not quite returned.
        if (SlotBusy(attach ? Slot::Attach : Slot::Detach) || !thread.WaitEnded(SLOT_END_WAIT_MS)) {
            result = PI::ERR_ADAPTER_BUSY;
            break;
        }
        TLX_TRACE(TRC_ENTRY, attach  ? "ExecuteAdapterOperation(), OP_ATTACH, start Attach thread"
                             : force ? "ExecuteAdapterOperation(), OP_FORCE_DETACH, start "
                                       "ForceDetach thread"
                                     : "ExecuteAdapterOperation(), OP_DETACH, start Detach thread");
        // The thread works on its own copy of the name: the worker replaces the stored adapters
        // while it runs. The slot is marked busy at once, so that no check or scan in between
        // misses it.
        const std::string device = adapter.m_DeviceName;
        busyWith = device;
        const bool started = attach
                                 ? thread.Start([this, device] { Attach(device); })
                                 : thread.Start([this, device, force] { Detach(device, force); });
        if (!started) {
            busyWith.clear();
            result = PI::ERR_GENERAL;
        }
        break;
    }
    default:
        TLX_TRACE(TRC_ENTRY, "ExecuteAdapterOperation() OpCode(%d)", operation.GetID());
        result = PI::ERR_INVALID_OPERATION;
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::CheckPhysicalDriveOperation(const CFusionIOPhysicalDrive& drive,
                                             const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckPhysicalDriveOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_FORMAT_DEVICE:
        result = drive.m_Status == PI::VAL_AVAILABLE ? PI::ERR_SUCCESS
                                                     : PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
        break;
    case PI::OP_MAKE_ONLINE:
    case PI::OP_MAKE_OFFLINE: {
        if (!Offers(drive, operation.GetID())) {
            result = PI::ERR_INVALID_OPERATION;
            break;
        }
        CVslHandle device;
        CVslError error;
        if (vsl_iom_create_by_name(drive.m_DeviceName.c_str(), device.Out(), &error) !=
            Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "CheckPhysicalDriveOperation, vsl_iom_create_by_name = %d (%s)",
                      static_cast<int>(error.number), error.Text());
            result = PI::ERR_COMMAND_ERROR;
            break;
        }
        // Online needs a VSU that is offline now, offline one that is online.
        const std::uint32_t wanted = operation.GetID() == PI::OP_MAKE_ONLINE ? 0 : 1;
        result = PI::ERR_GENERAL;
        vsl_handle_t vsu = 0;
        while (vsl_vsu_iterate(device.Get(), &vsu, true, &error)) {
            std::uint32_t state = 0;
            if (ReadVsl(VSL(vsu_state), vsu, state) && state == wanted) {
                result = PI::ERR_SUCCESS;
            }
        }
        break;
    }
    default:
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckPhysicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePhysicalDriveOperation(const CFusionIOPhysicalDrive& drive,
                                                               const PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePhysicalDriveOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    // Only what the drive offers now: a format of a drive that is not available, or of a device
    // whose adapter failed, would destroy its data behind the status the client was shown.
    if (!Offers(drive, operation.GetID())) {
        TLX_TRACE(TRC_ENTRY, "ExecutePhysicalDriveOperation() OpCode(%d) not offered",
                  operation.GetID());
    } else if (operation.GetID() == PI::OP_FORMAT_DEVICE) {
        result = FormatDevice(drive, operation);
    } else if (operation.GetID() == PI::OP_MAKE_ONLINE) {
        result = SetVsuState(drive, 1);
    } else if (operation.GetID() == PI::OP_MAKE_OFFLINE) {
        result = SetVsuState(drive, 0);
    }
    if (result == PI::ERR_SUCCESS) {
        m_PrivateEvent.Set();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePhysicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetVsuState(const CFusionIOPhysicalDrive& drive,
                                             std::uint32_t online) {
    CVslHandle device;
    CVslError error;
    if (vsl_iom_create_by_name(drive.m_DeviceName.c_str(), device.Out(), &error) != Vsl::SUCCESS) {
        TLX_TRACE(TRC_LIBRARY, "ExecutePhysicalDriveOperation, vsl_iom_create_by_name = %d (%s)",
                  static_cast<int>(error.number), error.Text());
        return PI::ERR_COMMAND_ERROR;
    }
    PI::_ERROR_CODE result = PI::ERR_COMMAND_ERROR;
    vsl_handle_t vsu = 0;
    while (vsl_vsu_iterate(device.Get(), &vsu, true, &error)) {
        if (!vsl_has_vsu_state(vsu, &error)) {
            continue;
        }
        if (vsl_set_vsu_state(vsu, online, &error) == Vsl::SUCCESS) {
            TLX_TRACE(TRC_LIBRARY, "ExecutePhysicalDriveOperation, vsl_set_vsu_state = %d (%s)", 0,
                      error.Text());
            result = PI::ERR_SUCCESS;
        }
    }
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::FormatDevice(const CFusionIOPhysicalDrive& drive,
                                              const PI::COperation& operation) {
    const CFormatRequest request = drive.ReadFormatRequest(operation);
    if (request.sizeMode == PI::VAL_CUSTOM &&
        (request.customPercent < 1 || request.customPercent > FACTORY_PERCENT)) {
        // A percentage beyond what a format takes would be cut to a byte and format to a size
        // nobody asked for.
        return PI::ERR_INVALID_PARAMETER;
    }
    CVslError error;
    const auto failed = [&](const char* call) {
        TLX_TRACE(TRC_LIBRARY, "ExecutePhysicalDriveOperation, %s = %d (%s)", call,
                  static_cast<int>(error.number), error.Text());
        return PI::ERR_COMMAND_ERROR;
    };
    CVslHandle device;
    if (vsl_iom_create_by_name(drive.m_DeviceName.c_str(), device.Out(), &error) != Vsl::SUCCESS) {
        return failed("vsl_iom_create_by_name");
    }
    CVslHandle format;
    if (vsl_iom_format_create(device.Get(), format.Out(), &error) != Vsl::SUCCESS) {
        return failed("vsl_iom_format_create");
    }
    if (vsl_iom_format_set_sector_size_bytes(
            format.Get(), static_cast<std::uint32_t>(request.blockSize), &error) != Vsl::SUCCESS) {
        return failed("vsl_iom_format_set_sector_size_bytes");
    }
    int percent = FACTORY_PERCENT;
    bool bySize = false;
    switch (request.sizeMode) {
    case PI::VAL_CUSTOM:
        percent = request.customPercent;
        break;
    case PI::VAL_IMPROVED_PERFORMANCE:
        percent = IMPROVED_PERFORMANCE_PERCENT;
        break;
    case PI::VAL_HIGH_PERFORMANCE:
        percent = HIGH_PERFORMANCE_PERCENT;
        break;
    case PI::VAL_MAXIMUM_CAPACITY:
        if (drive.m_OverformatAllowed) {
            if (vsl_iom_format_set_size_mode(format.Get(), Vsl::SIZE_MODE_OVERFORMAT, &error) !=
                Vsl::SUCCESS) {
                failed("vsl_iom_format_set_size_mode");
            } else {
                std::uint64_t largest = 0;
                if (ReadVsl(VSL_FORMAT(max_size_bytes), format.Get(), largest) && largest != 0) {
                    if (vsl_iom_format_set_size_bytes(format.Get(), largest, &error) !=
                        Vsl::SUCCESS) {
                        return failed("vsl_iom_format_set_size_bytes");
                    }
                    bySize = true;
                }
            }
        }
        break;
    default:
        break;
    }
    if (!bySize && vsl_iom_format_set_size_pct(format.Get(), static_cast<std::uint8_t>(percent),
                                               &error) != Vsl::SUCCESS) {
        return failed("vsl_iom_format_set_size_pct");
    }
    if (vsl_op_start(format.Get(), &error) != Vsl::SUCCESS) {
        return failed("vsl_op_start");
    }
    if (vsl_op_wait_for_result(format.Get(), &error) != Vsl::SUCCESS) {
        return failed("vsl_op_wait_for_result");
    }
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgiomem
