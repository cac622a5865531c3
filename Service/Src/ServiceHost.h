// The service host: the program at the install root that runs the storage-management service in
// the foreground. It takes the install tree for itself (the lock file vxservice.lock at its root),
// loads the dispatcher library bin/vxloader.so, listens on the port the dispatcher's settings name
// before the dispatcher loads any module, drives the dispatcher through its host interface, hands
// every accepted socket to it, and stops cleanly on SIGTERM or SIGINT.
#pragma once

#include <string>

namespace VxService {

// Runs the service from the install root (the folder that holds the program) until a stop
// signal. The caller has blocked SIGTERM and SIGINT in every thread and passes a signal
// descriptor that reads them. Returns the program's exit code: 0 after a clean stop, 1 when another
// service runs from the tree, or the port could not be had, or the dispatcher could not be loaded
// or initialised.
int RunService(const std::string& installRoot, int signalDescriptor);

} // namespace VxService
