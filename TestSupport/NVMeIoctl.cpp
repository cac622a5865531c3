// The NVMe controllers' ioctl stand-in: a device nodes' stand-in (DeviceNodeStandIn.h) whose
// machine is the drives of a test's NVMe simulator (NVMeSimulator.h), so that the NVMe plugin runs
// in the installed service as it runs on a machine with the drives, down to its admin commands on
// /dev/nvme<N>.
//
// NVME_IOCTL_STATE names the simulator's state file, read afresh for every command. A controller's
// node that the state names answers NVME_IOCTL_ADMIN_CMD from the simulator's drive, with the
// checks the kernel's driver makes: the command's flags must be zero, a data
// length needs a buffer, and a process without CAP_SYS_ADMIN may send only Identify Controller
// and Identify Namespace. A command the drive fails completes with an error status, as the
// ioctl's positive result; a controller that left the state meanwhile answers ENODEV.
#include "DeviceNodeStandIn.h"
#include "NVMeMachine.h"

#include <linux/capability.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The status of an admin command the controller could not complete: Internal Error.
constexpr long INTERNAL_ERROR = 0x0006;

struct Machine {
    std::filesystem::path state;
    std::mutex lock;
    std::map<int, std::string> nodes;
    int nextHandle = 1;
};

// Made once at load and kept for the process's life.
Machine* g_Machine = nullptr;

__attribute__((constructor)) void Load() {
    const char* state = std::getenv("NVME_IOCTL_STATE");
    if (state != nullptr && *state != '\0') {
        g_Machine = new Machine;
        g_Machine->state = state;
    }
}

// Whether the state names the controller of the node: an Identify Controller reaches it.
bool Listed(const std::string& node) {
    std::vector<std::uint8_t> data(4096);
    std::uint32_t received = 0;
    TLXX::Platform::CNVMeAdminCommand identify;
    identify.m_Opcode = 0x06;
    identify.m_Cdw10 = 1;
    identify.m_DataLength = static_cast<std::uint32_t>(data.size());
    return PlgFlashTest::AnswerAdminCommand(g_Machine->state, node, identify, data.data(),
                                            received) != ENOENT;
}

long AdminCommand(const std::string& node, nvme_admin_cmd* request) {
    if (request == nullptr) {
        return -EFAULT;
    }
    if (request->flags != 0) {
        return -EINVAL;
    }
    if (request->data_len > 0 && request->addr == 0) {
        return -EFAULT;
    }
    const bool identify = request->opcode == 0x06 && (request->cdw10 & 0xFF) <= 1;
    if (!identify && !VxStandIn::HasCapability(CAP_SYS_ADMIN)) {
        return -EACCES;
    }
    TLXX::Platform::CNVMeAdminCommand command;
    command.m_Opcode = request->opcode;
    command.m_NamespaceId = request->nsid;
    command.m_Cdw10 = request->cdw10;
    command.m_Cdw11 = request->cdw11;
    command.m_DataLength = request->data_len;
    std::uint32_t received = 0;
    const std::uint32_t error = PlgFlashTest::AnswerAdminCommand(
        g_Machine->state, node, command, reinterpret_cast<std::uint8_t*>(request->addr), received);
    if (error == ENOENT) {
        return -ENODEV;
    }
    request->result = 0;
    return error == 0 ? 0 : INTERNAL_ERROR;
}

} // namespace

int VxStandIn::OpenNode(const std::string& node, bool, int& handle) {
    if (g_Machine == nullptr || !Listed(node)) {
        return ENOENT;
    }
    const std::lock_guard lock(g_Machine->lock);
    handle = g_Machine->nextHandle++;
    g_Machine->nodes[handle] = node;
    return 0;
}

void VxStandIn::CloseNode(int handle) {
    const std::lock_guard lock(g_Machine->lock);
    g_Machine->nodes.erase(handle);
}

long VxStandIn::ControlNode(int handle, unsigned long request, void* argument) {
    std::string node;
    {
        const std::lock_guard lock(g_Machine->lock);
        node = g_Machine->nodes.at(handle);
    }
    if (request == NVME_IOCTL_ADMIN_CMD) {
        return AdminCommand(node, static_cast<nvme_admin_cmd*>(argument));
    }
    return -ENOTTY;
}
