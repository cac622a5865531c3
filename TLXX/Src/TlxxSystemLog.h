// The system event log's writer and reader: their fields and how they are made, copied and
// closed. Each object is the only owner of its handles and its record buffer: a copy takes the
// names (and the reader's list of event sources) as values but no handle, and the reader's copy
// gets a record buffer of its own, so no handle is closed and no buffer freed twice. A copy is a
// closed object that keeps its source's names; nothing in the system copies a writer or reader.
#pragma once

#include "Linux/TlxxNativeHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TLXX {

class CSystemLog_Win {
public:
    CSystemLog_Win() = default;
    CSystemLog_Win(const CSystemLog_Win& other);
    CSystemLog_Win& operator=(const CSystemLog_Win& other);
    ~CSystemLog_Win();

    // Releases both handles and forgets the source name; the writer may be opened again.
    unsigned int Close();

protected:
    std::string m_SourceName;
    Platform::CNativeHandle m_EventSource;
    Platform::CNativeHandle m_EventLog;
};

class CSystemLogReader_Win {
public:
    CSystemLogReader_Win();
    CSystemLogReader_Win(const CSystemLogReader_Win& other);
    CSystemLogReader_Win& operator=(const CSystemLogReader_Win& other);
    ~CSystemLogReader_Win();

    // Forgets the log name and the sources, closes the log, releases the message module, frees
    // the record buffer and sets the counters to 0.
    unsigned int Close();

protected:
    // The record buffer's size at construction and the byte count of every forward read.
    static constexpr unsigned long MAX_RECORD_BUFFER_SIZE = 65536;
    // The byte count of the read that finds the newest record.
    static constexpr unsigned long MIN_BYTES_TO_READ = 512;

    std::string m_LogName;
    std::vector<std::string> m_EventSources;
    Platform::CNativeHandle m_EventLog;
    Platform::CNativeHandle m_MessageModule;
    std::vector<uint8_t> m_RecordBuffer;
    uint32_t m_BytesRead = 0;
    uint64_t m_RecordNumber = 0;
};

} // namespace TLXX
