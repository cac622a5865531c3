// The language support's trace lines and the calling thread's language. Every trace line of the
// catalogue and of the message files passes through NlsTrace into the trace facility; tests may
// watch them through a sink as well.
#include "TlxNlsInternal.h"

#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"
#include "TlxTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace TLX::Internals {

namespace {
std::atomic<NlsTraceSink> g_Sink{nullptr};
} // namespace

void SetNlsTraceSink(NlsTraceSink sink) {
    g_Sink.store(sink);
}

void NlsTrace(unsigned flag, const char* fmt, ...) {
    // The languages list traces while the library loads, possibly before the module record is
    // built: its trace points are 0 until then, and no trace can be current yet.
    if (!TLX_MODULE_INFO_TlxLib.CheckTrcPoint(flag, 1))
        return;
    char line[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (NlsTraceSink sink = g_Sink.load())
        sink(flag, line);
    TraceRecord(flag, TLX_MODULE_INFO_TlxLib, __FILE__, __PRETTY_FUNCTION__, __LINE__, "%s", line);
}

unsigned NlsThreadLanguage() {
    CThreadCB* cb = CThreadCBSlot::m_TlsSlot;
    unsigned id = cb ? cb->m_LngId : 0;
    return id ? id : Language_Support::CLanguageSupport::Default_Language_ID;
}

} // namespace TLX::Internals
