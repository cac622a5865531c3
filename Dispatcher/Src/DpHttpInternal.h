// What the files of the HTTP request code share among themselves and with nobody else.
#pragma once

#include "TlxSocket.h"
#include "TlxStrings.h"

#include <cstdint>
#include <string>

namespace DP::HttpInternal {

inline void Store(TLX::Strings::CStringVar& target, const std::string& value) {
    target = value.c_str();
}

// What a relayed socket holds now: 1 with bytes, 131 for none, 134 at its end. A TLS socket told
// that records arrived waits inside the read when they carry no data (session tickets); a short
// time-out keeps that wait from stalling the other direction of the relay.
unsigned ReadNow(TLX::Sockets::CSocket& socket, char* piece, size_t size, uint64_t& count);

} // namespace DP::HttpInternal
