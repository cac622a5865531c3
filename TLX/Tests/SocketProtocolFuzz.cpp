// A libFuzzer target for the reading side of the tagged socket protocol (scripts/fuzz.sh builds and
// runs it). An input is a role, a script of session operations and the byte stream that the peer
// sends: the stream goes through a real socket into a tagged client or server, which runs the
// script against it. Whatever the bytes, every operation must end with a result or a raised error:
// no crash, no sanitizer report, no wait and no allocation beyond what the stream carries.
//
// Input layout: byte 0 = role (bit 0: server, else client; bit 1: the peer's handshake is put in
// front of the stream, so that the fuzzer reaches the request cycle at once), byte 1 = script
// length, then the script (one operation per byte), then the stream.
#include "TlxModule.h"
#include "TlxSocketProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace SocketFuzz {

TLX::Misc::CModuleInfo MODULE_INFO(5001, "TlxSocketFuzz", "1.0", nullptr, nullptr);

namespace {

using TLX::Sockets::CTlxSocket;
using TLX::Sockets::CTlxSocketClient;
using TLX::Sockets::CTlxSocketServer;

constexpr unsigned MODULE = 278;
const unsigned char CLIENT_HANDSHAKE[] = {0x00, 0x00, 0x01, 0x16, 0xA9, 0x01, 0x00};
const unsigned char SERVER_ACCEPTS[] = {0xA9, 0x01, 0x00};

// Runs one operation; a raised error is ended here, as a session's owner would.
template <class F>
void Run(F&& operation) {
    try {
        operation();
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX_END_EXCEPTION(ts);
    }
}

FILE* Sink() {
    static FILE* sink = fopen("/dev/null", "wb");
    return sink;
}

// The readers that both roles share; false when op names none of them.
bool RunReader(CTlxSocket& session, unsigned op) {
    switch (op) {
    case 0: {
        signed char v;
        Run([&] { session >> v; });
        return true;
    }
    case 1: {
        short v;
        Run([&] { session >> v; });
        return true;
    }
    case 2: {
        int v;
        Run([&] { session >> v; });
        return true;
    }
    case 3: {
        int64_t v;
        Run([&] { session >> v; });
        return true;
    }
    case 4: {
        unsigned char v;
        Run([&] { session >> v; });
        return true;
    }
    case 5: {
        unsigned short v;
        Run([&] { session >> v; });
        return true;
    }
    case 6: {
        unsigned v;
        Run([&] { session >> v; });
        return true;
    }
    case 7: {
        uint64_t v;
        Run([&] { session >> v; });
        return true;
    }
    case 8: {
        std::string v;
        Run([&] { session >> v; });
        return true;
    }
    case 9: {
        TLX::Strings::CStringVar v;
        Run([&] { session >> v; });
        return true;
    }
    case 10:
    case 11: {
        // A small and a large buffer, so that blocks end inside and beyond them.
        unsigned char buffer[2048];
        uint64_t count = 0;
        Run([&] { session.Read(buffer, op == 10 ? 3 : sizeof buffer, count); });
        return true;
    }
    case 12:
        Run([&] { session >> Sink(); });
        return true;
    case 13:
        Run([&] { session << 300; });
        return true;
    case 14:
        Run([&] { session.Write("ab", 2, 0); });
        return true;
    default:
        return false;
    }
}

void RunClient(CTlxSocketClient& client, const uint8_t* script, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned op = script[i] % 24;
        if (RunReader(client, op))
            continue;
        unsigned ack = 0;
        uint64_t mask = 0;
        switch (op) {
        case 15:
            Run([&] { client.StartRequest(script[i] >> 5); });
            break;
        case 16:
            Run([&] { client.WaitForAck(ack); });
            break;
        case 17:
            Run([&] { client.Skip(); });
            break;
        case 18:
            Run([&] { client.EndRequest(); });
            break;
        case 19:
            Run([&] { client.CanRead(); });
            break;
        case 20:
            Run([&] { client.Wait(0); });
            break;
        case 21:
            Run([&] { client.GetEvents(mask); });
            break;
        default:
            Run([&] { client.Close(); });
            break;
        }
    }
}

void RunServer(CTlxSocketServer& server, const uint8_t* script, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned op = script[i] % 24;
        if (RunReader(server, op))
            continue;
        unsigned code = 0;
        switch (op) {
        case 15:
            Run([&] { server.WaitForRequest(code); });
            break;
        case 16:
            Run([&] { server.CheckRequest(code); });
            break;
        case 17:
            Run([&] { server.Skip(); });
            break;
        case 18:
            Run([&] { server.SendAck(script[i] >> 5); });
            break;
        case 19:
            Run([&] { server.EndAck(); });
            break;
        case 20:
            Run([&] { server.SetEvents(script[i] >> 5); });
            break;
        case 21:
            Run([&] { server.SendKeepAlive(); });
            break;
        default:
            Run([&] { server.Close(); });
            break;
        }
    }
}

// Puts the bytes into the peer's end; the socket pair holds far more than an input.
void Feed(int peer, const void* bytes, size_t length) {
    if (length)
        (void)!send(peer, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace

} // namespace SocketFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace SocketFuzz;
    if (size < 2)
        return 0;
    bool server = data[0] & 1;
    bool handshake = data[0] & 2;
    size_t scriptLength = data[1] < size - 2 ? data[1] : size - 2;
    const uint8_t* script = data + 2;
    const uint8_t* stream = script + scriptLength;
    size_t streamLength = size - 2 - scriptLength;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    if (handshake) {
        if (server)
            Feed(ends[1], CLIENT_HANDSHAKE, sizeof CLIENT_HANDSHAKE);
        else
            Feed(ends[1], SERVER_ACCEPTS, sizeof SERVER_ACCEPTS);
    }
    Feed(ends[1], stream, streamLength);
    // The stream ends here, so no read ever has to wait; what the tested side sends stays unread
    // in the peer's end.
    shutdown(ends[1], SHUT_WR);

    {
        TLX::Sockets::CSocket socket;
        socket.SetTimeout(1000);
        Run([&] { socket.Attach(static_cast<uint64_t>(ends[0])); });
        if (server) {
            CTlxSocketServer session;
            Run([&] { session.Attach(socket, MODULE); });
            RunServer(session, script, scriptLength);
        } else {
            CTlxSocketClient session;
            Run([&] { session.Attach(socket, MODULE); });
            RunClient(session, script, scriptLength);
        }
    }
    close(ends[1]);
    return 0;
}
