// The system roots' stand-in: a library that a test preloads into the installed service, which at
// load points the process's system roots for /sys and /dev at the tree that VX_STAND_IN_TREE names
// (SystemRootsStandIn.h). It needs the system services library from the folder the service loads
// it from, so that the process holds one copy of the roots. Built for the tests only; no install
// tree holds it.
#include "SystemRootsStandIn.h"

#include "Linux/TlxxSystemRoots_Linux.h"

namespace {

__attribute__((constructor)) void Load() {
    const std::filesystem::path tree = VxTest::StandInTree();
    if (tree.empty()) {
        return;
    }
    TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    roots.m_Sys = tree / "sys";
    roots.m_Dev = tree / "dev";
    TLXX::Platform::SetSystemRoots(roots);
}

} // namespace
