// The language support's trace lines and the calling thread's language. Every trace line of the
// catalogue and of the message files passes through NlsTrace, so that they reach the trace
// facility at one place.
#include "TlxNlsInternal.h"

#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"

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
    // The sink is asked first: the languages list traces while the library loads, possibly before
    // the module record is constructed.
    NlsTraceSink sink = g_Sink.load();
    if (!sink || !TLX_MODULE_INFO_TlxLib.CheckTrcPoint(flag, 1))
        return;
    char line[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    sink(flag, line);
}

unsigned NlsThreadLanguage() {
    CThreadCB* cb = CThreadCBSlot::m_TlsSlot;
    unsigned id = cb ? cb->m_LngId : 0;
    return id ? id : Language_Support::CLanguageSupport::Default_Language_ID;
}

} // namespace TLX::Internals
