// The agent's operating-system queries on Linux.
#include "AgentPlatform.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace SNMP {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "";
    char resolved[4096];
    if (std::string(info.dli_fname).find('/') == std::string::npos &&
        realpath("/proc/self/exe", resolved) != nullptr)
        return resolved;
    return info.dli_fname;
}

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return "";
    std::string text = name;
    return text.substr(0, text.find('.'));
}

bool IsServiceInstalled(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    for (const char* folder :
         {"/etc/systemd/system/", "/lib/systemd/system/", "/usr/lib/systemd/system/"}) {
        struct stat info {};
        if (::stat((folder + name + ".service").c_str(), &info) == 0)
            return true;
    }
    return false;
}

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

bool ProcessRunning(const std::string& name, const std::string& procRoot) {
    const std::string wanted = Upper(name.substr(0, 15));
    DIR* dir = opendir(procRoot.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        std::ifstream comm(procRoot + "/" + pid + "/comm");
        std::string processName;
        if (std::getline(comm, processName) && Upper(processName) == wanted) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace SNMP
