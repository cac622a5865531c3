// Attach, detach and forced detach: long operations of the library, each run on a thread of its
// own. A failure becomes a queued event; success shows in the device's state at the next scans.
#include "plgiomem.h"

#include "plgiomemVsl.h"

#include "TlxTrace.h"

namespace NAMESPACE_plgiomem {

bool IPLUGINAPI_IMPL::SlotBusy(Slot slot) const {
    return slot == Slot::Attach ? m_AttachThread.Running() && !m_AttachDevice.empty()
                                : m_DetachThread.Running() && !m_DetachDevice.empty();
}

void IPLUGINAPI_IMPL::Attach(const std::string& device) {
    TLX_TRACE(TRC_ENTRY, "ENTER Attach(%s)", device);
    PI::CEvent failure;
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        m_AttachDevice = device;
        failure.SetMessage(PI::EVT_CTRL_ATTACH_FAILED);
        failure.SetSeverity(PI::SEVERITY_ERROR);
        failure.SetTimeStamp(TLX::Misc::now());
        for (const CFusionIOAdapter& adapter : m_Adapters) {
            if (adapter.m_DeviceName == device) {
                failure.SetID(adapter.GetID());
                failure.SetSource(adapter.m_Name);
                failure.SetPlaceHolder1(adapter.m_Name);
                break;
            }
        }
    }
    CVslError error;
    CVslHandle handle;
    CVslHandle operation;
    const auto failed = [&](const char* call) {
        TLX_TRACE(TRC_LIBRARY, "Attach, %s = %d (%s)", call, static_cast<int>(error.number),
                  error.Text());
        QueueEvents({failure});
    };
    if (vsl_iom_create_by_name(device.c_str(), handle.Out(), &error) != Vsl::SUCCESS) {
        failed("vsl_iom_create_by_name");
    } else if (vsl_iom_attach_create(handle.Get(), operation.Out(), &error) != Vsl::SUCCESS) {
        failed("vsl_iom_attach_create");
    } else if (vsl_op_start(operation.Get(), &error) != Vsl::SUCCESS) {
        failed("vsl_op_start");
    } else if (vsl_op_wait_for_result(operation.Get(), &error) != Vsl::SUCCESS) {
        failed("vsl_op_wait_for_result");
    }
    operation.Destroy();
    handle.Destroy();
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        m_AttachDevice.clear();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE Attach()");
}

void IPLUGINAPI_IMPL::Detach(const std::string& device, bool force) {
    const char* name = force ? "ForceDetach" : "Detach";
    TLX_TRACE(TRC_ENTRY, "ENTER %s(%s)", name, device);
    PI::CEvent failure;
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        m_DetachDevice = device;
        failure.SetMessage(PI::EVT_CTRL_DETACH_FAILED);
        failure.SetSeverity(force ? PI::SEVERITY_ERROR : PI::SEVERITY_WARNING);
        failure.SetTimeStamp(TLX::Misc::now());
        for (const CFusionIOAdapter& adapter : m_Adapters) {
            if (adapter.m_DeviceName == device) {
                failure.SetID(adapter.GetID());
                failure.SetSource(adapter.m_Name);
                failure.SetPlaceHolder1(adapter.m_Name);
                break;
            }
        }
    }
    CVslError error;
    CVslHandle handle;
    CVslHandle operation;
    const auto failed = [&](const char* call) {
        TLX_TRACE(TRC_LIBRARY, "%s, %s = %d (%s)", name, call, static_cast<int>(error.number),
                  error.Text());
        QueueEvents({failure});
    };
    if (vsl_iom_create_by_name(device.c_str(), handle.Out(), &error) != Vsl::SUCCESS) {
        failed("vsl_iom_create_by_name");
    } else if (vsl_iom_detach_create(handle.Get(), operation.Out(), &error) != Vsl::SUCCESS) {
        failed("vsl_iom_detach_create");
    } else if (force && vsl_iom_detach_set_force(operation.Get(), true, &error) != Vsl::SUCCESS) {
        failed("vsl_iom_detach_set_force");
    } else if (vsl_op_start(operation.Get(), &error) != Vsl::SUCCESS) {
        failed("vsl_op_start");
    } else if (vsl_op_wait_for_result(operation.Get(), &error) != Vsl::SUCCESS) {
        failed("vsl_op_wait_for_result");
    }
    operation.Destroy();
    handle.Destroy();
    {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        m_DetachDevice.clear();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE %s()", name);
}

} // namespace NAMESPACE_plgiomem
