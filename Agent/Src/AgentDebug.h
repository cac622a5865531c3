// The extension agent's own debug trace. The agent runs inside the SNMP host, where the base
// library's trace is never opened; its diagnostics go through one process-wide CDebug: printf-style
// lines with a level from 1 (errors, main steps) to 6 (lock operations), optional prefixes, and
// three outputs (a trace file, the console, the system log), each with a level of its own; an
// output writes a line when its level is at least the line's (0 switches it off).
//
// The settings are the "[Debug]" values of the agent's settings file (Linux/AgentSettings.h), read
// at Init and, with "DynamicUpdate" seconds, again by the first trace call after that interval. The
// trace file is opened without following links and created with mode 0600; at "TraceFileLimit" MB
// it is moved to the same name followed by ".txt" and a new one is begun. Writers of the file
// serialise on an advisory lock of the file itself (several agent processes may share it).
//
// A switched-off trace costs one flag test at the call site:
//
//     if (gDebug.IsOn())
//         gDebug.Trace(3, "\n%-20s: Status changed to: %s (%d)", name, text, code);
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace SNMP {

class CDebug {
public:
    constexpr CDebug() = default;
    CDebug(const CDebug&) = delete;
    CDebug& operator=(const CDebug&) = delete;

    // Opens the trace under name (cut to 47 characters) with the settings file at settingsPath;
    // with banner set and the trace on, writes the start line.
    bool Init(const std::string& name, const std::string& settingsPath, bool banner);
    void ReadSettings();

    bool IsOn() const { return m_TraceOn.load(std::memory_order_relaxed); }
    void Trace(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Writes the start or close line of the application ("started" or "closed").
    void WriteApplicationLine(const char* what);

private:
    void WriteFile(const std::string& line);

    // Guards the settings against a re-read while another thread writes a line.
    std::mutex m_Lock;
    std::string m_FileName;
    std::uint64_t m_FileLimit = 0;
    unsigned m_FileLevel = 0;
    unsigned m_ConsoleLevel = 0;
    unsigned m_SystemLogLevel = 0;
    std::string m_AppName;
    std::string m_SettingsPath;
    bool m_TimeStamp = false;
    bool m_DateStamp = false;
    bool m_ThreadId = false;
    bool m_CpuId = false;
    bool m_AppNameOn = false;
    bool m_MemUsage = false;
    bool m_HandleCount = false;
    std::atomic<unsigned> m_UpdateInterval{0};
    std::atomic<std::uint64_t> m_LastRead{0};
    std::atomic<bool> m_TraceOn{false};
};

// The one trace object of the agent library.
extern CDebug gDebug;

} // namespace SNMP
