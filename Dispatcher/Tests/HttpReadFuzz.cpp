// A libFuzzer target for the HTTP request reader (scripts/fuzz.sh builds and runs it). The input is
// the byte stream a client sends: it goes through a real socket into the line reader, and requests
// are read from it one after the other as a connection reads them (taken in until the head has
// arrived, then read), each with a parameter look-up that takes its body, until the reader raises.
// Whatever the bytes, every read must end with a result or a raised error: no crash, no sanitizer
// report, no wait beyond the end of the stream.
#include "DpHttpReq.h"

#include "TlxModule.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace HttpFuzz {

TLX::Misc::CModuleInfo MODULE_INFO(5002, "DpHttpReadFuzz", "1.0", nullptr, nullptr);

} // namespace HttpFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    for (size_t sent = 0; sent < size;) {
        ssize_t n = send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // The stream ends here, so no read ever has to wait for more.
    shutdown(ends[1], SHUT_WR);
    {
        TLX::Sockets::CSocket socket;
        socket.SetTimeout(1000);
        try {
            socket.Attach(static_cast<uint64_t>(ends[0]));
            DP::CHttpSocket reader(socket, 1);
            DP::CHttpReq request(&reader);
            for (unsigned round = 0; round < 64; ++round) {
                if (!reader.RequestArrived() || request.ReadHeader(0) != 1)
                    continue;
                TLX::Strings::TString<32> value;
                request.GetQueryParam("a", value, "");
            }
        } catch (unsigned) {
            TLX::Threading::CThrowState ts;
            TLX_END_EXCEPTION(ts);
        }
    }
    close(ends[1]);
    return 0;
}
