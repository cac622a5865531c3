// The vendor's library and tool of a hardware plugin (PiVendor_Linux.h).
#include "Linux/PiVendor_Linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace PI::Linux {

bool CVendorLibrary::Require(std::initializer_list<const char*> names) {
    if (!Open()) {
        return false;
    }
    for (const char* name : names) {
        if (Find(name) == nullptr) {
            return false;
        }
    }
    return true;
}

bool CVendorLibrary::Require(std::initializer_list<const char*> names, std::string& error) {
    const bool all = Require(names);
    error = all ? std::string() : Error();
    return all;
}

void SayMissing(const char* module, const std::string& software, const std::string& reason) {
    std::printf("%s:  Initialize:  %s is not installed (%s)\n", module, software.c_str(),
                reason.c_str());
    std::fflush(stdout);
}

namespace {

bool Executable(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindVendorTool(const std::string& name, const std::string& configuredFolder,
                           std::string& error) {
    error.clear();
    if (!configuredFolder.empty()) {
        const std::string path = configuredFolder + "/" + name;
        if (Executable(path)) {
            return path;
        }
        error = path + " is not there or cannot be run";
        return {};
    }
    const char* variable = std::getenv("PATH");
    const std::string_view folders = variable != nullptr ? variable : "";
    for (std::size_t begin = 0; begin <= folders.size();) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string_view::npos) {
            end = folders.size();
        }
        const std::string_view folder = folders.substr(begin, end - begin);
        if (!folder.empty() && folder.front() == '/') {
            const std::string path = std::string(folder) + "/" + name;
            if (Executable(path)) {
                return path;
            }
        }
        begin = end + 1;
    }
    error = name + " is not on PATH";
    return {};
}

} // namespace PI::Linux
