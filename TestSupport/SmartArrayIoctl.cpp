// The Smart Array controllers' ioctl stand-in: a library that a test preloads into the installed
// service (LD_PRELOAD), so that the plugin runs as it runs on a machine with the controllers, down
// to its CCISS and SG_IO ioctls, and the one controller simulator answers them.
//
// SMARTARRAY_IOCTL_STATE names the state file of the test's simulator (CSmartArraySimulator); the
// simulator's fixture tree is the folder that holds it. At load the library points the process's
// system roots for /sys and /dev at that tree, where the plugin finds the controllers and disks
// as it finds them below the real ones (/proc and /etc stay the machine's). An open of a node in
// the tree's dev folder that the state names opens the node in the simulator as well; ioctls on
// that descriptor are the kernel's drivers' as the simulator answers them (CCISS_PASSTHRU,
// CCISS_BIG_PASSTHRU, CCISS_REGNEWD; SG_IO, SG_GET_SCSI_ID), with the checks the drivers make of
// the request; its close closes the simulator's node. Every other file and ioctl is the system's.
// The simulator's state file is shared with the test, which changes the machine and reads what
// the service wrote to it, each holding the file's lock.
//
// Built for the tests only, with the build's sanitizers; no install tree holds it. In a sanitized
// service the sanitizer's runtime stands ahead of it in LD_PRELOAD, as AddressSanitizer must be the
// process's first library: the calls then pass the runtime's interceptors, which check their
// memory and reach this library as the next definition, and this library reaches the C library as
// its next one.
#include "SmartArraySimulator.h"

#include "Linux/TlxxSystemRoots_Linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// The kernel's header defines BYTE, WORD and DWORD as macros; nothing below the include uses
// those names.
#include <linux/cciss_ioctl.h>

namespace {

using StorageCore::Platform::CCissCommand;
using StorageCore::Platform::CScsiCommand;

// The scatter-gather entries of one command of the hpsa driver, which bound a big pass-through.
constexpr unsigned SG_ENTRIES_IN_CMD = 32;

// A node of the simulator open on a descriptor.
struct OpenNode {
    int handle = -1;
    sg_scsi_id address{};
};

struct Machine {
    explicit Machine(const std::filesystem::path& stateFile) : simulator(stateFile) {}

    SmartArrayTest::CSmartArrayMachine simulator;
    std::string devices; // "<tree>/dev/"
    std::mutex lock;
    std::map<int, OpenNode> nodes;
};

// Made once at load and kept for the process's life: a thread may still close a descriptor at
// the process's exit.
Machine* g_Machine = nullptr;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);

__attribute__((constructor)) void Load() {
    const char* state = std::getenv("SMARTARRAY_IOCTL_STATE");
    if (state == nullptr || *state == '\0') {
        return;
    }
    const std::filesystem::path file(state);
    const std::filesystem::path tree = file.parent_path();
    g_Machine = new Machine(file);
    g_Machine->devices = (tree / "dev").string() + "/";
    TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    roots.m_Sys = tree / "sys";
    roots.m_Dev = tree / "dev";
    TLXX::Platform::SetSystemRoots(roots);
}

// The simulator's name of a path in the tree's dev folder ("/dev/sg2"); empty for any other path.
std::string Node(const char* path) {
    if (g_Machine == nullptr || path == nullptr ||
        std::strncmp(path, g_Machine->devices.c_str(), g_Machine->devices.size()) != 0) {
        return {};
    }
    return "/dev/" + std::string(path + g_Machine->devices.size());
}

// Opens the node in the simulator beside the file the system opened: the descriptor, or -1 with
// errno set. A node that the state does not name stays the file.
int OpenNodeFile(const std::string& node, int flags, const std::function<int()>& open) {
    int handle = -1;
    const int refused = g_Machine->simulator.Open(node, (flags & O_ACCMODE) == O_RDONLY, handle);
    if (refused == ENOENT) {
        return open();
    }
    if (refused != 0) {
        errno = refused;
        return -1;
    }
    const int descriptor = open();
    if (descriptor < 0) {
        const int error = errno;
        g_Machine->simulator.Close(handle);
        errno = error;
        return -1;
    }
    const std::lock_guard lock(g_Machine->lock);
    g_Machine->nodes[descriptor].handle = handle;
    return descriptor;
}

bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int OpenFile(const char* path, int flags, mode_t mode) {
    static const OpenFunction next = Next<OpenFunction>("open");
    const std::string node = Node(path);
    if (node.empty()) {
        return next(path, flags, mode);
    }
    return OpenNodeFile(node, flags, [&] { return next(path, flags, mode); });
}

int OpenFileAt(int folder, const char* path, int flags, mode_t mode) {
    static const OpenAtFunction next = Next<OpenAtFunction>("openat");
    const std::string node = Node(path);
    if (node.empty()) {
        return next(folder, path, flags, mode);
    }
    return OpenNodeFile(node, flags, [&] { return next(folder, path, flags, mode); });
}

// The descriptor's node, if it has one; taken from the descriptor when take is set.
bool NodeOf(int descriptor, OpenNode& node, bool take) {
    if (g_Machine == nullptr) {
        return false;
    }
    const std::lock_guard lock(g_Machine->lock);
    const auto found = g_Machine->nodes.find(descriptor);
    if (found == g_Machine->nodes.end()) {
        return false;
    }
    node = found->second;
    if (take) {
        g_Machine->nodes.erase(found);
    }
    return true;
}

// A CCISS pass-through as the driver carries it to the controller: its request block, LUN and
// buffer in, its error information out.
int Passthru(const OpenNode& node, const LUNAddr_struct& lun, const RequestBlock_struct& request,
             ErrorInfo_struct& errorInfo, BYTE* buffer, unsigned size) {
    CCissCommand command;
    std::memcpy(command.lun, lun.LunAddrBytes, sizeof(command.lun));
    std::memcpy(command.cdb, request.CDB, sizeof(command.cdb));
    command.cdbLength = request.CDBLen;
    command.direction = request.Type.Direction;
    command.timeout = request.Timeout;
    command.data = size > 0 ? buffer : nullptr;
    command.length = size;
    const int error = g_Machine->simulator.CissPassthru(node.handle, command);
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

int SmallPassthru(const OpenNode& node, IOCTL_Command_struct* request) {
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

int BigPassthru(const OpenNode& node, BIG_IOCTL_Command_struct* request) {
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
int ScsiGeneric(int descriptor, const OpenNode& node, sg_io_hdr_t* header) {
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
    const auto found = g_Machine->nodes.find(descriptor);
    if (found != g_Machine->nodes.end()) {
        found->second.address.channel = command.channel;
        found->second.address.scsi_id = command.target;
        found->second.address.lun = command.lun;
    }
    return 0;
}

// An ioctl on a node of the simulator: 0, or the errno value of its failure.
int Control(int descriptor, const OpenNode& node, unsigned long request, void* argument) {
    switch (request) {
    case CCISS_PASSTHRU:
        return SmallPassthru(node, static_cast<IOCTL_Command_struct*>(argument));
    case CCISS_BIG_PASSTHRU:
        return BigPassthru(node, static_cast<BIG_IOCTL_Command_struct*>(argument));
    case CCISS_REGNEWD:
        return g_Machine->simulator.RescanBus(node.handle);
    case SG_IO:
        return ScsiGeneric(descriptor, node, static_cast<sg_io_hdr_t*>(argument));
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

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list more;
        va_start(more, flags);
        mode = static_cast<mode_t>(va_arg(more, int));
        va_end(more);
    }
    return OpenFile(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (TakesMode(flags)) {
        va_list more;
        va_start(more, flags);
        mode = static_cast<mode_t>(va_arg(more, int));
        va_end(more);
    }
    return OpenFileAt(folder, path, flags, mode);
}

// On Linux's 64-bit systems the large-file calls are the same calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int descriptor) {
    static const CloseFunction next = Next<CloseFunction>("close");
    OpenNode node;
    if (NodeOf(descriptor, node, true)) {
        g_Machine->simulator.Close(node.handle);
    }
    return next(descriptor);
}

int ioctl(int descriptor, unsigned long request, ...) noexcept {
    static const IoctlFunction next = Next<IoctlFunction>("ioctl");
    va_list more;
    va_start(more, request);
    void* argument = va_arg(more, void*);
    va_end(more);
    OpenNode node;
    if (!NodeOf(descriptor, node, false)) {
        return next(descriptor, request, argument);
    }
    const int error = Control(descriptor, node, request, argument);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

} // extern "C"
