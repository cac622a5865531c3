// The trace sink of vxbasex, guarded so that a sink can be set while other threads trace.
#include "TlxxTrace.h"

#include <mutex>
#include <utility>

namespace TLXX {
namespace {

std::mutex gSinkLock;
TraceSink gSink;

} // namespace

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(gSinkLock);
    gSink = std::move(sink);
}

void TraceLine(uint32_t flags, const std::string& line) {
    std::lock_guard lock(gSinkLock);
    if (gSink) {
        gSink(flags, line);
    }
}

} // namespace TLXX
