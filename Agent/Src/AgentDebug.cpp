// The agent's debug trace.
#include "AgentDebug.h"

#include "Linux/AgentSettings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace SNMP {

// Constant-initialised: the library's load traces through it before dynamic initialisation.
constinit CDebug gDebug;

namespace {

// Seconds since system start.
std::uint64_t Uptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec);
}

constexpr size_t LINE_LIMIT = 65635;

} // namespace

bool CDebug::Init(const std::string& name, const std::string& settingsPath, bool banner) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_TraceOn = false;
        m_TimeStamp = m_DateStamp = m_ThreadId = m_CpuId = m_AppNameOn = m_MemUsage =
            m_HandleCount = false;
        m_UpdateInterval = 0;
        m_LastRead = 0;
        m_AppName = name.substr(0, 47);
        m_SettingsPath = settingsPath;
    }
    if (!name.empty())
        ReadSettings();
    if (banner && IsOn())
        WriteApplicationLine("started");
    return true;
}

void CDebug::ReadSettings() {
    CAgentSettings settings;
    std::lock_guard<std::mutex> guard(m_Lock);
    settings.Read(m_SettingsPath);
    auto number = [&](const char* key, unsigned def) {
        return settings.GetNumber("Debug", key).value_or(def);
    };
    m_UpdateInterval = number("DynamicUpdate", 0);
    bool on = m_UpdateInterval != 0;
    m_TimeStamp = number("TimeStampOn", 0) != 0;
    m_DateStamp = number("DateStampOn", 0) != 0;
    m_ThreadId = number("ThreadIdOn", 0) != 0;
    m_CpuId = number("CpuIdOn", 0) != 0;
    m_AppNameOn = number("AppNameOn", 0) != 0;
    m_MemUsage = number("MemUsageOn", 0) != 0;
    m_HandleCount = number("HandleCountOn", 0) != 0;
    m_ConsoleLevel = number("ConDebugLevel", 0);
    m_SystemLogLevel = number("WinDebugLevel", 0);
    m_FileLevel = number("FileDebugLevel", 0);
    if (m_FileLevel != 0) {
        m_FileLimit = static_cast<std::uint64_t>(number("TraceFileLimit", 10)) << 20;
        std::string file = settings.GetText("Debug", "TraceFile").value_or("");
        if (file.size() > 259)
            file.clear();
        m_FileName = file;
        on = on || !m_FileName.empty();
    }
    on = on || m_ConsoleLevel != 0 || m_SystemLogLevel != 0;
    m_LastRead = Uptime();
    m_TraceOn = on;
}

void CDebug::WriteApplicationLine(const char* what) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Trace(1, "\n\n----- Application [%s] %s at %02d:%02d:%02d %02d/%02d/%02d -----\n",
          m_AppName.c_str(), what, local.tm_hour, local.tm_min, local.tm_sec, local.tm_mon + 1,
          local.tm_mday, local.tm_year + 1900);
}

void CDebug::Trace(unsigned level, const char* format, ...) {
    const int savedErrno = errno;
    if (m_UpdateInterval != 0) {
        const std::uint64_t now = Uptime();
        if (now >= m_LastRead + m_UpdateInterval || now < m_LastRead)
            ReadSettings();
    }
    if (level == 0)
        level = 1;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_FileLevel < level && m_ConsoleLevel < level && m_SystemLogLevel < level) {
        errno = savedErrno;
        return;
    }
    std::string line;
    while (*format == '\n') {
        line += '\n';
        ++format;
    }
    char prefix[128];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    if (m_DateStamp) {
        std::snprintf(prefix, sizeof(prefix), "[%02d-%02d-%02d] ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday);
        line += prefix;
    }
    if (m_TimeStamp) {
        std::snprintf(prefix, sizeof(prefix), "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min,
                      local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
        line += prefix;
    }
    if (m_ThreadId) {
        std::snprintf(prefix, sizeof(prefix), "(%06d) ", static_cast<int>(gettid()));
        line += prefix;
    }
    if (m_CpuId) {
        const int cpu = sched_getcpu();
        std::snprintf(prefix, sizeof(prefix), "#%02d ", cpu < 0 ? 0 : cpu);
        line += prefix;
    }
    if (m_MemUsage) {
        // Resident and data pages of the process, as the private bytes and working set.
        long size = 0;
        long resident = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &size, &resident) == 2) {
                const long page = sysconf(_SC_PAGESIZE) / 1024;
                std::snprintf(prefix, sizeof(prefix), "{PB %05ldkB, MU %05ldkB} ", size * page,
                              resident * page);
                line += prefix;
            }
            std::fclose(statm);
        }
    }
    if (m_HandleCount) {
        if (DIR* fds = opendir("/proc/self/fd")) {
            int count = 0;
            while (readdir(fds) != nullptr)
                ++count;
            closedir(fds);
            std::snprintf(prefix, sizeof(prefix), "{%03d H} ", count - 3);
            line += prefix;
        }
    }
    if (m_AppNameOn) {
        std::string name = m_AppName + ":";
        name.resize(std::max<size_t>(name.size(), 14), ' ');
        line += name + " ";
    }
    char message[4096];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (length >= static_cast<int>(sizeof(message))) {
        std::string big(static_cast<size_t>(length) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        big.resize(static_cast<size_t>(length));
        if (line.size() + big.size() > LINE_LIMIT) {
            line =
                "\n################# CDebug::Trace() - BUFFER TOO SMALL - FIXME! #################";
            big.resize(LINE_LIMIT - line.size());
        }
        line += big;
    } else if (length > 0) {
        line += message;
    }
    if (m_FileLevel >= level)
        WriteFile(line);
    if (m_ConsoleLevel >= level)
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    if (m_SystemLogLevel >= level) {
        size_t start = line.empty() || line[0] != '\n' ? 0 : 1;
        while (start < line.size()) {
            size_t end = line.find('\n', start);
            if (end == std::string::npos)
                end = line.size();
            syslog(LOG_DEBUG, "%.*s", static_cast<int>(end - start), line.c_str() + start);
            start = end + 1;
        }
    }
    errno = savedErrno;
}

// One line to the trace file: never through a link, private to the owner, moved aside at the limit.
void CDebug::WriteFile(const std::string& line) {
    if (m_FileName.empty())
        return;
    const int fd =
        ::open(m_FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    struct stat info {};
    if (m_FileLimit != 0 && ::fstat(fd, &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) >= m_FileLimit) {
        const std::string aside = m_FileName + ".txt";
        ::unlink(aside.c_str());
        ::rename(m_FileName.c_str(), aside.c_str());
        const int fresh = ::open(m_FileName.c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (fresh < 0)
            return;
        ::flock(fresh, LOCK_EX);
        (void)!::write(fresh, line.data(), line.size());
        ::flock(fresh, LOCK_UN);
        ::close(fresh);
        return;
    }
    (void)!::write(fd, line.data(), line.size());
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace SNMP
