// The calls of a device nodes' stand-in that it takes over from the C library; see
// DeviceNodeStandIn.h.
#include "DeviceNodeStandIn.h"

#include "SystemRootsStandIn.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace {

// The nodes the machine opened, by descriptor. Made once at load and kept for the process's life:
// a thread may still close a descriptor at the process's exit.
struct Nodes {
    std::string devices; // "<tree>/dev/"
    std::mutex lock;
    std::map<int, int> handles;
};
Nodes* g_Nodes = nullptr;

__attribute__((constructor)) void Load() {
    const std::filesystem::path tree = VxTest::StandInTree();
    if (!tree.empty()) {
        g_Nodes = new Nodes;
        g_Nodes->devices = (tree / "dev").string() + "/";
    }
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);

// The machine's name of a path in the tree's dev folder ("/dev/sg2"); empty for any other path.
std::string Node(const char* path) {
    if (g_Nodes == nullptr || path == nullptr ||
        std::strncmp(path, g_Nodes->devices.c_str(), g_Nodes->devices.size()) != 0) {
        return {};
    }
    return "/dev/" + std::string(path + g_Nodes->devices.size());
}

// Opens the node in the machine beside the file the system opened: the descriptor, or -1 with
// errno set. A node that the machine does not name stays the file.
int OpenNodeFile(const std::string& node, int flags, const std::function<int()>& open) {
    int handle = -1;
    const int refused = VxStandIn::OpenNode(node, (flags & O_ACCMODE) == O_RDONLY, handle);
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
        VxStandIn::CloseNode(handle);
        errno = error;
        return -1;
    }
    const std::lock_guard lock(g_Nodes->lock);
    g_Nodes->handles[descriptor] = handle;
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

// The descriptor's handle in the machine, if it has one; taken from the descriptor when take is
// set.
bool HandleOf(int descriptor, int& handle, bool take) {
    if (g_Nodes == nullptr) {
        return false;
    }
    const std::lock_guard lock(g_Nodes->lock);
    const auto found = g_Nodes->handles.find(descriptor);
    if (found == g_Nodes->handles.end()) {
        return false;
    }
    handle = found->second;
    if (take) {
        g_Nodes->handles.erase(found);
    }
    return true;
}

} // namespace

bool VxStandIn::HasCapability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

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
    int handle = -1;
    if (HandleOf(descriptor, handle, true)) {
        VxStandIn::CloseNode(handle);
    }
    return next(descriptor);
}

int ioctl(int descriptor, unsigned long request, ...) noexcept {
    static const IoctlFunction next = Next<IoctlFunction>("ioctl");
    va_list more;
    va_start(more, request);
    void* argument = va_arg(more, void*);
    va_end(more);
    int handle = -1;
    if (!HandleOf(descriptor, handle, false)) {
        return next(descriptor, request, argument);
    }
    const long result = VxStandIn::ControlNode(handle, request, argument);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return static_cast<int>(result);
}

} // extern "C"
