// Event-log entries as syslog datagrams (RFC 3164) to the local syslog socket.
//
// A datagram reads "<PRI>Mmm dd hh:mm:ss TAG[pid]: [0xMESSAGEID] text": facility daemon, the
// severity from the entry's event type, the local time, the event source as tag and the message
// id in front of the text. Like the C library's syslog, it carries no host name: the local daemon
// adds its own. Control characters of the text are escaped, so an entry always stays one line.
#pragma once

#include "TlxxNativeHandle_Linux.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace TLXX::Platform {

// RFC 3164: a datagram is at most 1024 bytes; a longer text is cut.
inline constexpr size_t MAX_SYSLOG_DATAGRAM = 1024;
// RFC 3164: a tag is at most 32 characters.
inline constexpr size_t MAX_SYSLOG_TAG = 32;
inline constexpr int SYSLOG_FACILITY_DAEMON = 3;

// The syslog severity of an event type: 1 (error) is 3, 2 (warning) is 4, every other type
// (success, information, audits) is 6, informational.
int SyslogSeverity(uint16_t eventType);

// The tag for an event source: letters, digits, '_', '-' and '.' stay, every other character
// becomes '_', cut to 32 characters.
std::string SyslogTag(const std::string& source);

// The text with line feed, carriage return and tab written as \n, \r and \t, every other byte
// below 0x20 and 0x7F as \xHH, and a backslash as \\. Bytes from 0x80 up are left as they are.
std::string EscapeSyslogText(const std::string& text);

std::string FormatSyslogDatagram(const std::string& source, uint16_t eventType, uint32_t messageId,
                                 const std::string& text, time_t now, int processId);

// An unbound datagram socket that sends to one socket path. Sending never blocks: a daemon that
// is gone, restarting or not keeping up loses the datagram, never the caller's time.
class CSyslogSocket {
public:
    CSyslogSocket() = default;
    CSyslogSocket(const CSyslogSocket&) = delete;
    CSyslogSocket& operator=(const CSyslogSocket&) = delete;

    // 0 or an errno value; ENAMETOOLONG when the path does not fit a socket address.
    int Open(const std::string& path);
    bool IsOpen() const { return m_Socket.IsSet(); }
    void Close();

    // 0 or the errno value of the send.
    int Send(const std::string& datagram) const;

private:
    std::string m_Path;
    CNativeHandle m_Socket;
};

} // namespace TLXX::Platform
