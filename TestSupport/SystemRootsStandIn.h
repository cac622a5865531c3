// The machine that a test's stand-ins show the installed service: the fixture tree that the
// environment variable VX_STAND_IN_TREE names. Preloaded into the service, the system roots'
// stand-in (system_roots.so, SystemRootsStandIn.cpp) points the process's /sys and /dev at the
// tree's sys and dev folders, where the plugins find the controllers and disks as they find them
// below the real ones (/proc and /etc stay the machine's); the device nodes' stand-ins
// (DeviceNodeStandIn.h) answer the ioctls on the nodes of the tree's dev folder.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace VxTest {

inline constexpr const char* STAND_IN_TREE_VARIABLE = "VX_STAND_IN_TREE";

// The tree; empty when the variable names none.
inline std::filesystem::path StandInTree() {
    const char* tree = std::getenv(STAND_IN_TREE_VARIABLE);
    return tree != nullptr ? std::filesystem::path(tree) : std::filesystem::path();
}

} // namespace VxTest
