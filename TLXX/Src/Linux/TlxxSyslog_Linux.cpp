// Syslog datagrams: priority, time stamp, tag, escaping and the bounded send.
#include "TlxxSyslog_Linux.h"

#include "TlxxClock_Linux.h"
#include "TlxxModule.h"
#include "TlxxSystemTime.h"

#include "TlxTrace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace TLXX::Platform {
namespace {

constexpr unsigned TRACE_ERRORS = 0x40000000;

// Datagrams the daemon did not take since it last took one; while any are, nothing waits.
std::atomic<unsigned> LostDatagrams{0};

constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsTagCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// "Mmm dd hh:mm:ss" in local time, the day padded with a blank.
std::string SyslogTimestamp(time_t now) {
    CSystemDate_Win date;
    if (!LocalDateOf(static_cast<int64_t>(now), date) || date.m_Month < 1 || date.m_Month > 12) {
        // The daemon puts its own time on a datagram whose time it cannot read.
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s %2u %02u:%02u:%02u ", MonthNames[date.m_Month - 1],
                  date.m_Day, date.m_Hour, date.m_Minute, date.m_Second);
    return text;
}

} // namespace

int SyslogSeverity(uint16_t eventType) {
    switch (eventType) {
    case 1:
        return 3;
    case 2:
        return 4;
    default:
        return 6;
    }
}

std::string SyslogTag(const std::string& source) {
    std::string tag = source.substr(0, MAX_SYSLOG_TAG);
    for (char& c : tag) {
        if (!IsTagCharacter(c)) {
            c = '_';
        }
    }
    return tag;
}

std::string EscapeSyslogText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                escaped += hex;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

std::string FormatSyslogDatagram(const std::string& source, uint16_t eventType, uint32_t messageId,
                                 const std::string& text, time_t now, int processId) {
    char head[96];
    std::snprintf(head, sizeof head, "<%d>",
                  SYSLOG_FACILITY_DAEMON * 8 + SyslogSeverity(eventType));
    std::string datagram = head;
    datagram += SyslogTimestamp(now);
    std::snprintf(head, sizeof head, "[%d]: [0x%08X] ", processId, messageId);
    datagram += SyslogTag(source) + head;
    // Cut between escapes, never inside one.
    for (const char c : text) {
        const std::string piece = EscapeSyslogText(std::string(1, c));
        if (datagram.size() + piece.size() > MAX_SYSLOG_DATAGRAM) {
            break;
        }
        datagram += piece;
    }
    return datagram;
}

int CSyslogSocket::Open(const std::string& path) {
    Close();
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return ENAMETOOLONG;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    m_Socket = CNativeHandle(fd);
    // A full queue of the daemon blocks a send for the bound at most.
    const timeval bound{SYSLOG_SEND_BOUND_MS / 1000, (SYSLOG_SEND_BOUND_MS % 1000) * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) {
        const int error = errno;
        m_Socket.Close();
        return error;
    }
    m_Path = path;
    return 0;
}

void CSyslogSocket::Close() {
    m_Socket.Close();
    m_Path.clear();
}

int CSyslogSocket::Send(const std::string& datagram, bool counted) const {
    if (!m_Socket.IsSet()) {
        return EBADF;
    }
    const sockaddr_un address = Address();
    // Once the daemon has let a datagram go, the next ones do not wait for it again: a daemon
    // that hangs costs its writers one bound, not one for every entry.
    const int flags = MSG_NOSIGNAL | (counted && LostDatagrams.load() != 0 ? MSG_DONTWAIT : 0);
    if (::sendto(m_Socket.Get(), datagram.data(), datagram.size(), flags,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        if (!counted) {
            return error;
        }
        if (LostDatagrams.fetch_add(1) == 0) {
            TLX_TRACE(TRACE_ERRORS,
                      "The syslog daemon at %s did not take an entry (errno %d); entries are "
                      "lost until it takes one again",
                      m_Path, error);
        }
        return error;
    }
    return 0;
}

unsigned CSyslogSocket::TellLost(const std::function<std::string(unsigned)>& notice) const {
    const unsigned lost = LostDatagrams.load();
    if (lost == 0 || !m_Socket.IsSet()) {
        return 0;
    }
    const std::string datagram = notice(lost);
    const sockaddr_un address = Address();
    if (::sendto(m_Socket.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        return 0;
    }
    // Losses of other writers meanwhile stay for the next notice.
    LostDatagrams.fetch_sub(lost);
    return lost;
}

bool CSyslogSocket::LossUntold() {
    return LostDatagrams.load() != 0;
}

void CSyslogSocket::CountLost(unsigned count) {
    LostDatagrams.fetch_add(count);
}

unsigned CSyslogSocket::TakeLost() {
    return LostDatagrams.exchange(0);
}

// Addressed on every send rather than connected once, so a daemon that restarts and makes its
// socket anew still gets the next entry.
sockaddr_un CSyslogSocket::Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_Path.c_str(), m_Path.size() + 1);
    return address;
}

} // namespace TLXX::Platform
