// Construction, copy and close of the event-log writer and reader.
#include "TlxxSystemLog.h"

namespace TLXX {

CSystemLog_Win::CSystemLog_Win(const CSystemLog_Win& other) : m_SourceName(other.m_SourceName) {}

CSystemLog_Win& CSystemLog_Win::operator=(const CSystemLog_Win& other) {
    if (this != &other) {
        // The handles this writer held are its own; they are released, never shared.
        Close();
        m_SourceName = other.m_SourceName;
    }
    return *this;
}

CSystemLog_Win::~CSystemLog_Win() {
    Close();
}

unsigned int CSystemLog_Win::Close() {
    m_EventSource.Close();
    m_EventLog.Close();
    m_SourceName.clear();
    return 1;
}

CSystemLogReader_Win::CSystemLogReader_Win() : m_RecordBuffer(MAX_RECORD_BUFFER_SIZE) {}

CSystemLogReader_Win::CSystemLogReader_Win(const CSystemLogReader_Win& other)
    : m_LogName(other.m_LogName), m_EventSources(other.m_EventSources),
      m_RecordBuffer(MAX_RECORD_BUFFER_SIZE) {}

CSystemLogReader_Win& CSystemLogReader_Win::operator=(const CSystemLogReader_Win& other) {
    if (this != &other) {
        Close();
        m_LogName = other.m_LogName;
        m_EventSources = other.m_EventSources;
        m_RecordBuffer.assign(MAX_RECORD_BUFFER_SIZE, 0);
    }
    return *this;
}

CSystemLogReader_Win::~CSystemLogReader_Win() {
    Close();
}

unsigned int CSystemLogReader_Win::Close() {
    m_LogName.clear();
    m_EventSources.clear();
    m_EventLog.Close();
    m_MessageModule.Close();
    m_RecordBuffer.clear();
    m_RecordBuffer.shrink_to_fit();
    m_BytesRead = 0;
    m_RecordNumber = 0;
    return 1;
}

} // namespace TLXX
