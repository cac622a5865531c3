// A private event log for one test: a temporary folder that holds the event store and a bound
// AF_UNIX datagram socket that stands in for the syslog daemon. The event-log settings point
// there for the test's duration.
#pragma once

#include "TempFolder.h"

#include "Linux/TlxxEventLogSettings_Linux.h"
#include "Linux/TlxxSyslog_Linux.h"
#include <optional>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class EventLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_Temp.emplace("vxeventlog");
        m_Folder = m_Temp->Path().string();
        m_StorePath = m_Folder + "/events.evt";
        m_SocketPath = m_Folder + "/log";
        m_Daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_Daemon, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_SocketPath.c_str());
        ASSERT_EQ(::bind(m_Daemon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        TLXX::Platform::SetSyslogSocketPath(m_SocketPath);
        TLXX::Platform::SetEventStorePath(m_StorePath);
        TLXX::Platform::SetEventStoreCapacity(0);
        // The count of datagrams lost is the process's; an earlier test's losses are not ours.
        TLXX::Platform::CSyslogSocket::TakeLost();
    }

    void TearDown() override {
        StopDaemon();
        TLXX::Platform::SetSyslogSocketPath("");
        TLXX::Platform::SetEventStorePath("");
        TLXX::Platform::SetEventStoreCapacity(0);
        m_Temp.reset();
    }

    void StopDaemon() {
        if (m_Daemon >= 0) {
            ::close(m_Daemon);
            m_Daemon = -1;
        }
    }

    // The next datagram the daemon got, or an empty text when none came within a second.
    std::string Receive() {
        pollfd ready{m_Daemon, POLLIN, 0};
        if (::poll(&ready, 1, 1000) != 1) {
            return {};
        }
        char datagram[4096];
        const ssize_t n = ::recv(m_Daemon, datagram, sizeof datagram, 0);
        return n > 0 ? std::string(datagram, static_cast<size_t>(n)) : std::string();
    }

    bool NothingReceived() {
        pollfd ready{m_Daemon, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 0;
    }

    std::optional<VxTest::TempFolder> m_Temp;
    std::string m_Folder;
    std::string m_StorePath;
    std::string m_SocketPath;
    int m_Daemon = -1;
};
