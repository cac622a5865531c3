// Where the event log lives on this machine: the syslog socket the writer sends to, the event
// store file the writer appends to and the reader reads, and the store's capacity. The service
// sets them from its settings before it opens a writer or reader; tests point them into
// temporary folders. A writer or reader takes the values when it opens.
#pragma once

#include <cstdint>
#include <string>

namespace TLXX::Platform {

inline constexpr const char* DEFAULT_SYSLOG_SOCKET = "/dev/log";
inline constexpr const char* EVENT_STORE_FILE_NAME = "vxsystemlog.evt";
inline constexpr uint64_t DEFAULT_EVENT_STORE_CAPACITY = 4 * 1024 * 1024;

// The folder of the vxbasex library itself: bin/ of the install tree, beside the binaries.
std::string LibraryFolder();

// "/dev/log" unless set; an empty path sets the default again.
std::string SyslogSocketPath();
void SetSyslogSocketPath(const std::string& path);

// "vxsystemlog.evt" in LibraryFolder() unless set; an empty path sets the default again.
std::string EventStorePath();
void SetEventStorePath(const std::string& path);

// Bytes the store may take before its oldest records are dropped: 4 MiB unless set; 0 sets the
// default again.
uint64_t EventStoreCapacity();
void SetEventStoreCapacity(uint64_t bytes);

} // namespace TLXX::Platform
