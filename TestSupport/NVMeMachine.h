// The answers of the NVMe simulator's drives (NVMeSimulator.h describes the state file), shared by
// the simulator, the transport of a test's own process, and the NVMe controllers' ioctl stand-in
// (NVMeIoctl.cpp) that answers the installed service's admin commands.
#pragma once

#include "Linux/TlxxNVMeTransport_Linux.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace PlgFlashTest {

// Answers an admin command to a controller's node ("/dev/nvme0") from the state file, read
// afresh: 0 with the data, EIO for a command the drive fails or does not know, ENOENT when the
// state has no such controller.
std::uint32_t AnswerAdminCommand(const std::filesystem::path& stateFile,
                                 const std::string& devicePath,
                                 const TLXX::Platform::CNVMeAdminCommand& command,
                                 std::uint8_t* buffer, std::uint32_t& received);

} // namespace PlgFlashTest
