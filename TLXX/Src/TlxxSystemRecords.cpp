// Special members of the value records that do more than the compiler's: the moves, which leave
// their sources empty in a defined way rather than in whatever state the library leaves them;
// the UTF-8 form of partition texts, which reach the database and the clients as UTF-8 whatever
// bytes the disk holds; and the text form of an event-log record.
#include "TlxxSystemRecords.h"

#include "TlxUtf8.h"

#include <string>
#include <utility>

namespace TLXX {
namespace {

// Well-formed UTF-8 as a decoder takes it (TLX::Strings::IsValidUTF8): these texts go to the
// database and the clients as UTF-8, whose readers refuse or misread other forms.
bool IsWellFormedUtf8(const std::string& text) {
    return TLX::Strings::IsValidUTF8(text);
}

} // namespace

void CSystemPartition::ConvertToUTF8(const std::string& input, std::string& output) {
    if (IsWellFormedUtf8(input)) {
        if (&output != &input) {
            output = input;
        }
    } else if (&output == &input) {
        // The base library's conversion empties its output before it reads the input.
        const std::string bytes = input;
        TLX::Strings::ToUTF8(bytes, output);
    } else {
        TLX::Strings::ToUTF8(input, output);
    }
}

CSystemPartitionTable::CSystemPartitionTable(const std::string& diskName) : m_DiskName(diskName) {}

CSystemPartitionTable::CSystemPartitionTable(CSystemPartitionTable&& other) noexcept
    : m_DiskName(std::move(other.m_DiskName)) {
    other.m_DiskName.clear();
}

CSystemPartitionTable& CSystemPartitionTable::operator=(CSystemPartitionTable&& other) noexcept {
    if (this != &other) {
        m_DiskName = std::move(other.m_DiskName);
        other.m_DiskName.clear();
    }
    return *this;
}

CSystemEvent_Win::CSystemEvent_Win(CSystemEvent_Win&& other) noexcept
    : m_RecordNumber(other.m_RecordNumber), m_TimeGenerated(other.m_TimeGenerated),
      m_EventID(other.m_EventID), m_EventType(other.m_EventType), m_Args(std::move(other.m_Args)),
      m_Message(std::move(other.m_Message)) {
    other.m_Args.clear();
    other.m_Message.clear();
}

CSystemEvent_Win& CSystemEvent_Win::operator=(CSystemEvent_Win&& other) noexcept {
    if (this != &other) {
        m_RecordNumber = other.m_RecordNumber;
        m_TimeGenerated = other.m_TimeGenerated;
        m_EventID = other.m_EventID;
        m_EventType = other.m_EventType;
        m_Args = std::move(other.m_Args);
        m_Message = std::move(other.m_Message);
        other.m_Args.clear();
        other.m_Message.clear();
    }
    return *this;
}

std::string CSystemEvent_Win::str() const {
    std::string line = "Event: record number (" + std::to_string(m_RecordNumber) + ") eventID (" +
                       std::to_string(m_EventID) + ") eventType (" + std::to_string(m_EventType) +
                       ") args: ";
    for (const std::string& arg : m_Args) {
        line += arg + " ";
    }
    return line + "message: '" + m_Message + "'";
}

} // namespace TLXX
