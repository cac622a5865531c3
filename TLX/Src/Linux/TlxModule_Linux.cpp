// What the module records and the application object take from the operating system: the records
// of the operating system and the run-time library (both explain errno values; a thread's operating
// system error is its errno), the executable's path from /proc/self/exe, the current directory, the
// process id, and the host name with its DNS domain (gethostname, then getaddrinfo's canonical
// name). Host names are ASCII here, as DNS wants them, so they need no conversion to UTF-8.
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxResolver.h"
#include "TlxStrings.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The host name as the system keeps it; false when the system call fails.
bool SystemHostName(std::string& name) {
    char buffer[HOST_NAME_MAX + 1];
    if (gethostname(buffer, sizeof buffer) != 0)
        return false;
    buffer[HOST_NAME_MAX] = 0;
    name = buffer;
    return true;
}

} // namespace

namespace TLX::Internals::Linux {

// The operating system's record: its native errors are errno values.
class CModuleInfo_Win : public Misc::CModuleInfo {
public:
    CModuleInfo_Win() : CModuleInfo(2, "OS", "", nullptr, nullptr) {}

protected:
    CModuleInfo_Win(unsigned id, const char* name) : CModuleInfo(id, name, "", nullptr, nullptr) {}

    void GetErrorMsg(Strings::CStringVar& out, unsigned code, unsigned) const override {
        char buffer[256];
        out = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    }
};

} // namespace TLX::Internals::Linux

namespace TLX::Internals {

// The run-time library's record; its errors are errno values as well.
class CCRtlModuleInfo : public Linux::CModuleInfo_Win {
public:
    CCRtlModuleInfo() : CModuleInfo_Win(3, "C-LIB") {}
};

namespace {
Linux::CModuleInfo_Win g_OsModuleInfo;
CCRtlModuleInfo g_CrtModuleInfo;
} // namespace

} // namespace TLX::Internals

namespace TLX::Functions {

Exceptions::NATIVE_ERROR GetOsError() {
    return {2, static_cast<unsigned>(errno)};
}

Exceptions::NATIVE_ERROR GetErrno() {
    return {3, static_cast<unsigned>(errno)};
}

uint64_t GetCurrentProcessID() {
    return static_cast<uint64_t>(getpid());
}

void GetCurrentDirectoryA(Strings::CStringVar& out) {
    out = Misc::CNull();
    for (size_t room = 64;; room += 64) {
        char* buffer = out.Lock(room, 1);
        if (!buffer)
            return;
        if (getcwd(buffer, room + 1)) {
            out.Unlock(strlen(buffer));
            return;
        }
        buffer[0] = 0;
        out.Unlock(0);
        if (errno != ERANGE)
            return;
    }
}

void HeapCheck() {}

namespace {

// The DNS domain of the machine: the part after the first dot of its canonical name (or of the
// host name itself when that is already qualified and the resolver knows nothing better).
std::string DnsDomain(const std::string& systemName) {
    std::string domain;
    size_t dot = systemName.find('.');
    if (dot != std::string::npos)
        domain = systemName.substr(dot + 1);
    std::vector<Sockets::RESOLVED_ADDRESS> addresses;
    std::string canonical;
    if (Sockets::ResolveHost(systemName, "", addresses, &canonical) != 0)
        return domain;
    size_t canonicalDot = canonical.find('.');
    if (canonicalDot != std::string::npos && canonicalDot + 1 < canonical.size())
        domain = canonical.substr(canonicalDot + 1);
    return domain;
}

} // namespace

unsigned GetDnsName(std::string& host, std::string& domain) {
    Threading::CThrowState ts;
    try {
        host.clear();
        domain.clear();
        std::string systemName;
        if (!SystemHostName(systemName) || systemName.empty())
            TLX_RAISE_NATIVE(ts, TLX_ERR_DNS_NAME, GetOsError(), "");
        host = systemName.substr(0, systemName.find('.'));
        domain = DnsDomain(systemName);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned GetDnsName(Strings::CStringVar& host, Strings::CStringVar& domain) {
    Threading::CThrowState ts;
    try {
        std::string h;
        std::string d;
        unsigned result = GetDnsName(h, d);
        host = h.c_str();
        domain = d.c_str();
        return result;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Functions

namespace TLX::Misc {

unsigned hostname(std::string& name) {
    name.clear();
    std::string systemName;
    if (!SystemHostName(systemName))
        return 0;
    name = systemName.substr(0, 260);
    return 1;
}

namespace {

// The process path, read once; a test may put a program directory of its own in its place.
struct ProcessPathCache {
    std::mutex Lock;
    bool bFilled = false;
    boost::filesystem::path Executable;
    boost::filesystem::path Current;
};

ProcessPathCache& Cache() {
    static ProcessPathCache cache;
    return cache;
}

boost::filesystem::path ReadExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return boost::filesystem::path(std::string(buffer.data(), static_cast<size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// The cached path; the caller holds the cache's lock.
const boost::filesystem::path& Filled(ProcessPathCache& cache) {
    if (!cache.bFilled) {
        cache.Executable = ReadExecutablePath();
        cache.Current = cache.Executable;
        cache.bFilled = true;
    }
    return cache.Current;
}

} // namespace

unsigned CTlxApplication::GetProcessPath(boost::filesystem::path& path) {
    ProcessPathCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    path = Filled(cache);
    return path.empty() ? 0 : 1;
}

unsigned CTlxApplication::GetProcessPath(Strings::CStringVar& path) {
    boost::filesystem::path p;
    unsigned result = GetProcessPath(p);
    path = p.string().c_str();
    return result;
}

void CTlxApplication::SetProgramDirectory(const boost::filesystem::path& folder) {
    ProcessPathCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    Filled(cache);
    cache.Current = folder.empty() ? cache.Executable : folder / cache.Executable.filename();
}

unsigned CTlxApplication::GetWindowsPath(boost::filesystem::path& path) {
    path.clear();
    return 0;
}

unsigned CTlxApplication::GetCommandPath(const std::string&, boost::filesystem::path&) {
    return 0;
}

} // namespace TLX::Misc
