// The program directory from /proc/self/exe, with an override for tests.
#include "ProgramDirectory.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace VXSTORE {

namespace {

std::mutex overrideMutex;
std::optional<std::string> overrideDirectory;

} // namespace

std::string programDirectory() {
    {
        std::lock_guard lock(overrideMutex);
        if (overrideDirectory) {
            return *overrideDirectory;
        }
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.parent_path().string();
}

void setProgramDirectory(std::string directory) {
    std::lock_guard lock(overrideMutex);
    overrideDirectory = std::move(directory);
}

} // namespace VXSTORE
