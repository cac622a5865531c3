// Trace lines of vxbasex. The base library's trace facility is to take them; until it is linked
// in, they go to a sink that the program may set, and are dropped without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace TLXX {

// Trace flag of the event-log reader's message formatting.
inline constexpr uint32_t TRACE_EVENT_LOG = 0x10;

using TraceSink = std::function<void(uint32_t flags, const std::string& line)>;

// Replaces the sink; an empty one drops the lines again.
void SetTraceSink(TraceSink sink);

void TraceLine(uint32_t flags, const std::string& line);

} // namespace TLXX
