// What the client's tests against the fake CIM server share: a server of their own for each test,
// a container set up to reach it over plain http (which the settings then allow), and a recorder of
// the indications a listener hands over.
#pragma once

#include "CIMcontainer.h"
#include "CIMsettings.h"
#include "CimTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WbemTests {

inline void Configure(vxwbem::CIMconnection& connection, unsigned port,
                      const std::string& protocol = "http") {
    connection.m_Hostname = "127.0.0.1";
    connection.m_Port = std::to_string(port);
    connection.m_Protocol = protocol;
    connection.m_User = "root";
    connection.m_Passwd = "secret";
    connection.m_LocalIP = "127.0.0.1";
    connection.m_ServerIP = "127.0.0.1";
}

class CimClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxwbem::CIMsettings settings;
        settings.m_AllowPlainHttpCredentials = true;
        // A second attempt follows at once: the tests count attempts, not seconds.
        settings.m_RetryPauseMs = 1;
        vxwbem::CIMsettings::Set(settings);
        m_Server = std::make_unique<CimTest::CFakeCimServer>(CimTest::CServerOptions());
        ASSERT_TRUE(m_Server->Running());
        Configure(m_Cim.m_Connection, m_Server->Port());
    }
    void TearDown() override { vxwbem::CIMsettings::Set(vxwbem::CIMsettings()); }

    // The requests the server saw, and how many.
    std::vector<CimTest::CRequest> Requests() const { return m_Server->Requests(); }
    size_t RequestCount() const { return m_Server->Requests().size(); }

    std::unique_ptr<CimTest::CFakeCimServer> m_Server;
    vxwbem::CIMcontainer m_Cim;
};

// The messages the listeners' callback received (a plain function: the callback has no context).
class Deliveries {
public:
    static int Callback(std::string& message) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Messages.push_back(message);
        m_Changed.notify_all();
        return 0;
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Messages.clear();
    }
    static std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Messages;
    }
    // Waits (10 s at most) until count messages have arrived.
    static bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(10),
                                  [&] { return m_Messages.size() >= count; });
    }

private:
    static inline std::mutex m_Lock;
    static inline std::condition_variable m_Changed;
    static inline std::vector<std::string> m_Messages;
};

} // namespace WbemTests
