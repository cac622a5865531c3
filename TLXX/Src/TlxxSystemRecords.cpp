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

// Well-formed UTF-8 as a decoder takes it: no overlong forms, no surrogates, nothing above
// U+10FFFF. The base library's character count is laxer (it counts the old five- and six-byte
// forms and does not decode), but these texts go to the database and the clients as UTF-8, whose
// readers refuse or misread such forms.
bool IsWellFormedUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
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
