// Event-log entries as syslog datagrams (RFC 3164) to the local syslog socket.
//
// A datagram reads "<PRI>Mmm dd hh:mm:ss TAG[pid]: [0xMESSAGEID] text": facility daemon, the
// severity from the entry's event type, the local time, the event source as tag and the message
// id in front of the text. Like the C library's syslog, it carries no host name: the local daemon
// adds its own. Control characters of the text are escaped, so an entry always stays one line.
#pragma once

#include "TlxxNativeHandle_Linux.h"

#include <sys/un.h>

#include <cstdint>
#include <ctime>
#include <functional>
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

// How long a send waits for a daemon whose queue is full, as the C library's syslog waits for it.
inline constexpr unsigned SYSLOG_SEND_BOUND_MS = 2000;

// An unbound datagram socket that sends to one socket path. A daemon that is a little slower than
// its writers is waited for, up to SYSLOG_SEND_BOUND_MS for each datagram, so a burst reaches it
// whole. A daemon that is gone, or that took nothing within the bound, loses datagrams without
// any further wait until it takes one again: the losses are counted for the whole process (every
// writer talks to the one daemon), and the first loss of such a stretch is traced as an error; the
// daemon's readers hear of it once from the notice that TellLost sends when it takes one again.
class CSyslogSocket {
public:
    CSyslogSocket() = default;
    CSyslogSocket(const CSyslogSocket&) = delete;
    CSyslogSocket& operator=(const CSyslogSocket&) = delete;

    // 0 or an errno value; ENAMETOOLONG when the path does not fit a socket address.
    int Open(const std::string& path);
    bool IsOpen() const { return m_Socket.IsSet(); }
    void Close();

    // 0 or the errno value of the send. A datagram the daemon does not take counts as lost
    // unless its writer keeps it to send it again (counted false); that one waits for a full queue
    // as long as any does.
    int Send(const std::string& datagram, bool counted = true) const;

    // Tells the daemon's readers of the datagrams lost since it last took one, with the datagram
    // that notice makes of their number; it does not wait for a full queue. The number told, 0
    // when none was lost or the daemon did not take the notice: that is no loss of its own, and
    // the number stays for the next try.
    unsigned TellLost(const std::function<std::string(unsigned)>& notice) const;
    // Whether datagrams were lost that no notice has told of yet.
    static bool LossUntold();
    // A writer gave up that many datagrams it kept: they are lost, told with the next notice.
    static void CountLost(unsigned count);
    // The datagrams lost and not told of, counted anew from 0 (a test forgets an earlier one's).
    static unsigned TakeLost();

private:
    sockaddr_un Address() const;

    std::string m_Path;
    CNativeHandle m_Socket;
};

} // namespace TLXX::Platform
