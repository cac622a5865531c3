// The frame of a device nodes' stand-in: a library that a test preloads into the installed service
// (after the system roots' stand-in, SystemRootsStandIn.h) so that a plugin runs as it runs on a
// machine with the hardware, down to its ioctls, and one of the tests' simulators answers them.
//
// The frame takes over open, openat, close and ioctl (DeviceNodeStandIn.map exports only those).
// An open of a node in the dev folder of the stand-in's tree that the stand-in's machine names
// opens the node in the machine as well; ioctls on that descriptor are the kernel's drivers' as
// the machine answers them; its close closes the machine's node. Every other file and ioctl is the
// system's. Each stand-in defines the machine's three calls below, once for the process.
//
// Built for the tests only, with the build's sanitizers; no install tree holds one. In a sanitized
// service the sanitizer's runtime stands ahead of it in LD_PRELOAD, as AddressSanitizer must be the
// process's first library: the calls then pass the runtime's interceptors, which check their
// memory and reach the stand-in as the next definition, and the stand-in reaches the C library as
// its next one.
#pragma once

#include <string>

namespace VxStandIn {

// Opens a node ("/dev/sda") in the machine: 0 with the machine's handle; ENOENT when the machine
// has no such node (the file stays the system's); any other errno value refuses the open.
int OpenNode(const std::string& node, bool readOnly, int& handle);
void CloseNode(int handle);
// An ioctl on a node the machine opened: the call's result (0 or more), or minus an errno value.
long ControlNode(int handle, unsigned long request, void* argument);

// Whether the process holds the capability (CAP_SYS_RAWIO) in its effective set, as a driver
// asks of a caller.
bool HasCapability(unsigned capability);

} // namespace VxStandIn
