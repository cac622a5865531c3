// The agent's operating-system queries on Linux.
#include "AgentPlatform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

namespace SNMP {

namespace {

struct SYSTEM_ROOT {
    std::mutex lock;
    std::string path = "/";
};

// Made at its first use: the library's load asks for it before this file's globals exist.
SYSTEM_ROOT& SystemRoot() {
    static SYSTEM_ROOT root;
    return root;
}

// A path of the machine's own files ("etc/os-release") below the system root.
std::string SystemPath(const std::string& relative) {
    SYSTEM_ROOT& root = SystemRoot();
    std::lock_guard<std::mutex> guard(root.lock);
    return root.path + (root.path.empty() || root.path.back() != '/' ? "/" : "") + relative;
}

// The value of a line "key=value" of an os-release file, its quotes removed.
std::string ReleaseValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

} // namespace

std::string SetSystemRoot(const std::string& root) {
    SYSTEM_ROOT& current = SystemRoot();
    std::lock_guard<std::mutex> guard(current.lock);
    return std::exchange(current.path, root);
}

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

std::string OperatingSystemName() {
    // The administrator's file first, as systemd reads them.
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        const std::string path = SystemPath(file);
        for (const char* key : {"PRETTY_NAME", "NAME"}) {
            const std::string value = ReleaseValue(path, key);
            if (!value.empty())
                return value;
        }
    }
    return "Linux";
}

std::string PlatformName() {
    utsname names{};
    return ::uname(&names) == 0 ? names.machine : "<< Unknown!! >>";
}

std::string ProcessName() {
    return program_invocation_short_name;
}

bool IsServiceInstalled(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    for (const char* folder :
         {"etc/systemd/system/", "lib/systemd/system/", "usr/lib/systemd/system/"}) {
        struct stat info {};
        if (::stat(SystemPath(folder + name + ".service").c_str(), &info) == 0)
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
