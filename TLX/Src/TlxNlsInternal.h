// What the language support's sources share and what its tests reach: the one place its trace
// lines go, the calling thread's language, and rebuilding the languages list from the current
// program directory. Not part of the library's interface.
#pragma once

namespace TLX::Internals {

// Writes one trace line of the language support (printf-style text) when the base library's
// module record has the trace bit: 0x40000000 for failures, 0x20000000 for progress.
void NlsTrace(unsigned flag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Tests watch the trace lines through a sink: it receives every line that NlsTrace writes, with
// its trace bit, whether a trace is open or not. Null (the default) watches nothing.
using NlsTraceSink = void (*)(unsigned flag, const char* line);
void SetNlsTraceSink(NlsTraceSink sink);

// The calling thread's language id; a thread without a control block, or with id 0, is English.
unsigned NlsThreadLanguage();

// Builds the languages list again, as the library's loading built it, from the language folder
// beside the current program path. For tests, which set the program directory first; no other
// thread may use the catalogue meanwhile.
void NlsRebuildLanguages();

} // namespace TLX::Internals
