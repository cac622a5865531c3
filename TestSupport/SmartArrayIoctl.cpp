// The Smart Array controllers' ioctl stand-in: a device nodes' stand-in (DeviceNodeStandIn.h) whose
// machine is the one controller simulator, so that the plugin runs in the installed service as it
// runs on a machine with the controllers, down to its CCISS and SG_IO ioctls.
//
// SMARTARRAY_IOCTL_STATE names the state file of the test's simulator (CSmartArraySimulator); the
// simulator's fixture tree, which holds it, is the stand-ins' tree. A node that the state names is
// the simulator's node; ioctls on it are the kernel's drivers' as the simulator answers them
// (CCISS_PASSTHRU, CCISS_BIG_PASSTHRU, CCISS_REGNEWD; SG_IO, SG_GET_SCSI_ID), with the checks the
// drivers make of the request. The simulator's state file is shared with the test, which changes
// the machine and reads what the service wrote to it, each holding the file's lock.

#include "DeviceNodeStandIn.h"
#include "SmartArraySimulator.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The kernel's header defines BYTE, WORD and DWORD as macros; nothing below the include uses
// those names.
#include <linux/cciss_ioctl.h>

namespace {

using StorageCore::Platform::CCissCommand;
using StorageCore::Platform::CScsiCommand;

// The scatter-gather entries of one command of the hpsa driver, which bound a big pass-through.
constexpr unsigned SG_ENTRIES_IN_CMD = 32;

// A node of the simulator open on a descriptor.
struct SimNode {
    int handle = -1;
    sg_scsi_id address{};
};

struct Machine {
    explicit Machine(const std::filesystem::path& stateFile) : simulator(stateFile) {}

    SmartArrayTest::CSmartArrayMachine simulator;
    std::mutex lock;
    // The SCSI address each open disk answered with, by handle.
    std::map<int, sg_scsi_id> addresses;
};

// Made once at load and kept for the process's life: a thread may still close a descriptor at
// the process's exit.
Machine* g_Machine = nullptr;

__attribute__((constructor)) void Load() {
    const char* state = std::getenv("SMARTARRAY_IOCTL_STATE");
    if (state != nullptr && *state != '\0') {
        g_Machine = new Machine(std::filesystem::path(state));
    }
}

// A CCISS pass-through as the driver carries it to the controller: its request block, LUN and
// buffer in, its error information out.
int Passthru(const SimNode& node, const LUNAddr_struct& lun, const RequestBlock_struct& request,
             ErrorInfo_struct& errorInfo, BYTE* buffer, unsigned size) {
    CCissCommand command;
    std::memcpy(command.lun, lun.LunAddrBytes, sizeof(command.lun));
    std::memcpy(command.cdb, request.CDB, sizeof(command.cdb));
    command.cdbLength = request.CDBLen;
    command.direction = request.Type.Direction;
    command.timeout = request.Timeout;
    command.data = size > 0 ? buffer : nullptr;
    command.length = size;
    // A command the test holds waits here, outside the machine's locks, before it runs or once
    // it ran; a kill of the service ends the wait with it.
    bool counted = false;
    while (g_Machine->simulator.Holds(command, false, counted)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int error = g_Machine->simulator.CissPassthru(node.handle, command);
    counted = false;
    while (g_Machine->simulator.Holds(command, true, counted)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error != 0) {
        return error;
    }
    std::memset(&errorInfo, 0, sizeof(errorInfo));
    errorInfo.ScsiStatus = command.scsiStatus;
    errorInfo.SenseLen = command.senseLength;
    errorInfo.CommandStatus = command.commandStatus;
    errorInfo.ResidualCnt = command.residual;
    std::memcpy(errorInfo.SenseInfo, command.sense,
                std::min(sizeof(errorInfo.SenseInfo), sizeof(command.sense)));
    return 0;
}

int SmallPassthru(const SimNode& node, IOCTL_Command_struct* request) {
    if (request == nullptr) {
        return EFAULT;
    }
    if (request->buf_size < 1 && request->Request.Type.Direction != XFER_NONE) {
        return EINVAL;
    }
    if (request->buf_size > 0 && request->buf == nullptr) {
        return EFAULT;
    }
    return Passthru(node, request->LUN_info, request->Request, request->error_info, request->buf,
                    request->buf_size);
}

int BigPassthru(const SimNode& node, BIG_IOCTL_Command_struct* request) {
    if (request == nullptr) {
        return EFAULT;
    }
    if ((request->buf_size < 1 && request->Request.Type.Direction != XFER_NONE) ||
        request->malloc_size > MAX_KMALLOC_SIZE ||
        request->buf_size > request->malloc_size * SG_ENTRIES_IN_CMD) {
        return EINVAL;
    }
    if (request->buf_size > 0 && request->buf == nullptr) {
        return EFAULT;
    }
    return Passthru(node, request->LUN_info, request->Request, request->error_info, request->buf,
                    request->buf_size);
}

// SG_IO on a disk: the header's command and buffer in, status, sense and residue out. The
// disk's SCSI address is kept for SG_GET_SCSI_ID.
int ScsiGeneric(const SimNode& node, sg_io_hdr_t* header) {
    if (header == nullptr) {
        return EFAULT;
    }
    if (header->interface_id != 'S') {
        return ENOSYS;
    }
    if (header->iovec_count != 0 || header->cmd_len > 16 || header->cmdp == nullptr) {
        return EINVAL;
    }
    CScsiCommand command;
    std::memcpy(command.cdb, header->cmdp, header->cmd_len);
    command.cdbLength = header->cmd_len;
    switch (header->dxfer_direction) {
    case SG_DXFER_NONE:
        command.direction = CScsiCommand::NONE;
        break;
    case SG_DXFER_TO_DEV:
        command.direction = CScsiCommand::TO_DEVICE;
        break;
    case SG_DXFER_FROM_DEV:
        command.direction = CScsiCommand::FROM_DEVICE;
        break;
    default:
        return EINVAL;
    }
    command.timeoutMs = header->timeout;
    command.data = header->dxfer_len > 0 ? static_cast<SA_BYTE*>(header->dxferp) : nullptr;
    command.length = command.data != nullptr ? header->dxfer_len : 0;
    const int error = g_Machine->simulator.ScsiGeneric(node.handle, command);
    if (error != 0) {
        return error;
    }
    header->status = command.status;
    header->masked_status = static_cast<unsigned char>((command.status >> 1) & 0x7F);
    header->host_status = 0;
    header->sb_len_wr = static_cast<unsigned char>(
        std::min<unsigned>(header->mx_sb_len, std::min<unsigned>(command.senseLength, 32)));
    if (header->sbp != nullptr) {
        std::memcpy(header->sbp, command.sense, header->sb_len_wr);
    }
    header->driver_status = header->sb_len_wr > 0 ? 0x08 : 0; // DRIVER_SENSE
    header->resid = static_cast<int>(command.residual);
    header->info = command.status != 0 || header->sb_len_wr > 0 ? SG_INFO_CHECK : SG_INFO_OK;
    header->duration = 0;
    const std::lock_guard lock(g_Machine->lock);
    sg_scsi_id& address = g_Machine->addresses[node.handle];
    address.channel = command.channel;
    address.scsi_id = command.target;
    address.lun = command.lun;
    return 0;
}

// An ioctl on a node of the simulator: 0, or the errno value of its failure.
int Control(const SimNode& node, unsigned long request, void* argument) {
    switch (request) {
    case CCISS_PASSTHRU:
        return SmallPassthru(node, static_cast<IOCTL_Command_struct*>(argument));
    case CCISS_BIG_PASSTHRU:
        return BigPassthru(node, static_cast<BIG_IOCTL_Command_struct*>(argument));
    case CCISS_REGNEWD:
        return g_Machine->simulator.RescanBus(node.handle);
    case SG_IO:
        return ScsiGeneric(node, static_cast<sg_io_hdr_t*>(argument));
    case SG_GET_SCSI_ID:
        if (argument == nullptr) {
            return EFAULT;
        }
        std::memcpy(argument, &node.address, sizeof(node.address));
        return 0;
    default:
        return ENOTTY;
    }
}

} // namespace

int VxStandIn::OpenNode(const std::string& node, bool readOnly, int& handle) {
    return g_Machine == nullptr ? ENOENT : g_Machine->simulator.Open(node, readOnly, handle);
}

void VxStandIn::CloseNode(int handle) {
    {
        const std::lock_guard lock(g_Machine->lock);
        g_Machine->addresses.erase(handle);
    }
    g_Machine->simulator.Close(handle);
}

long VxStandIn::ControlNode(int handle, unsigned long request, void* argument) {
    SimNode node;
    node.handle = handle;
    {
        const std::lock_guard lock(g_Machine->lock);
        const auto found = g_Machine->addresses.find(handle);
        if (found != g_Machine->addresses.end()) {
            node.address = found->second;
        }
    }
    return -Control(node, request, argument);
}
