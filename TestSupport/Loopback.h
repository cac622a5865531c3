// Loopback ports for tests that start their own peers.
#pragma once

#include <cstdint>

namespace VxTest {

// A loopback port that nobody listens on at the moment of the call: the system hands it out for a
// socket that is closed again at once. Good for a peer started next and for a refused connection.
std::uint16_t FreePort();

} // namespace VxTest
