// A stand-in for the dispatcher library, for the service host's tests: it is installed as
// bin/vxloader.so of a test's install tree and logs every call of the host interface into the
// file VX_FAKE_LOG, one line each. VX_FAKE_PORT and VX_FAKE_LOCAL are what it tells the host;
// VX_FAKE_FAIL_INIT makes its initialisation fail. Each connection is greeted with "hi\n" and
// closed; with VX_FAKE_HOLD it is kept open until the next poll, so that descriptors run out.
// VX_FAKE_COST_MS makes the hand-over of a connection that has sent nothing take that long, as
// the dispatcher's does under a flood, and the log tells such a connection ("connection") from one
// that has ("connection spoke"). VX_FAKE_HANG_END makes its end never return, as a dispatcher whose
// threads wait for a plugin's long operation. VX_FAKE_EARLY_PORT, when set, is the port its listen
// settings name before the dispatcher exists, as when the settings file changes between the two
// readings.
#include "DpKernelIfc.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void Log(const std::string& line) {
    if (const char* file = std::getenv("VX_FAKE_LOG"))
        std::ofstream(file, std::ios::app) << line << "\n";
}

unsigned Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 0;
}

class CFakeDispatcher : public DP::CKernelIfc {
public:
    ~CFakeDispatcher() override {
        if (Setting("VX_FAKE_HANG_END")) {
            Log("hanging");
            for (;;)
                pause();
        }
        Log("deleted");
    }

    unsigned InitExtensionDLL(DP::EXTENSION_INFO& info) override {
        Log("init");
        info.Port = Setting("VX_FAKE_PORT");
        info.LocalConnections = Setting("VX_FAKE_LOCAL");
        return Setting("VX_FAKE_FAIL_INIT") ? 0 : 1;
    }

    unsigned StartUnloadExtension() override {
        Log("stop");
        m_bStopping = true;
        return 1;
    }

    unsigned PollExtension() override {
        for (int socket : m_Held)
            Close(socket);
        m_Held.clear();
        if (!m_bStopping)
            return DP::POLL_RUN;
        // Two more rounds before the dispatcher may go, as a module ending its session would.
        Log("poll");
        return ++m_uStopPolls > 2 ? DP::POLL_STOP : DP::POLL_RUN;
    }

    unsigned NewConnection(DP::SOCKET_HANDLE socket) override {
        char byte = 0;
        const bool spoke = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        Log(spoke ? "connection spoke" : "connection");
        if (!spoke)
            std::this_thread::sleep_for(std::chrono::milliseconds(Setting("VX_FAKE_COST_MS")));
        if (write(socket, "hi\n", 3) != 3)
            Log("greeting failed");
        if (Setting("VX_FAKE_HOLD"))
            m_Held.push_back(socket);
        else
            Close(socket);
        return 1;
    }

private:
    // What the client sent is read first: a socket closed with bytes unread is reset, which can
    // take the greeting from a client that has not read it yet.
    static void Close(int socket) {
        char bytes[64];
        while (recv(socket, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
        }
        close(socket);
    }

    std::vector<int> m_Held;
    bool m_bStopping = false;
    unsigned m_uStopPolls = 0;
};

} // namespace

extern "C" unsigned GetListenSettingsCB(DP::EXTENSION_INFO& info) {
    Log("listen");
    info.Port = Setting(std::getenv("VX_FAKE_EARLY_PORT") ? "VX_FAKE_EARLY_PORT" : "VX_FAKE_PORT");
    info.LocalConnections = Setting("VX_FAKE_LOCAL");
    return 1;
}

extern "C" DP::CKernelIfc* GetExtensionCB() {
    Log("created");
    return new CFakeDispatcher;
}
