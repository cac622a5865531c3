// The mail sender's trace hook and transport settings. Sends run on several threads at once (the
// core's mail logger and a test mail of a client), so both are guarded: the flags are atomic, the
// sink and the settings are read and replaced under a mutex.
#include "TlxxSmtpInternals.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace TLXX::Internals {

namespace {

std::atomic<std::uint32_t> gSmtpTraceFlags{0};
std::mutex gSmtpTraceLock;
SmtpTraceSink gSmtpTraceSink;

std::mutex gSmtpSettingsLock;
CSmtpTransportSettings gSmtpSettings;

} // namespace

bool SmtpTraceOn(std::uint32_t flag) {
    return (gSmtpTraceFlags.load() & flag) != 0;
}

void SmtpTraceWrite(std::uint32_t flag, const char* operation, const std::string& text,
                    std::source_location) {
    if (!SmtpTraceOn(flag)) {
        return;
    }
    std::lock_guard<std::mutex> guard(gSmtpTraceLock);
    if (gSmtpTraceSink) {
        gSmtpTraceSink(flag, operation, text);
    }
}

void SetSmtpTraceSink(std::uint32_t flags, SmtpTraceSink sink) {
    std::lock_guard<std::mutex> guard(gSmtpTraceLock);
    gSmtpTraceSink = std::move(sink);
    gSmtpTraceFlags.store(flags);
}

CSmtpTransportSettings GetSmtpTransportSettings() {
    std::lock_guard<std::mutex> guard(gSmtpSettingsLock);
    return gSmtpSettings;
}

void SetSmtpTransportSettings(const CSmtpTransportSettings& settings) {
    std::lock_guard<std::mutex> guard(gSmtpSettingsLock);
    gSmtpSettings = settings;
}

} // namespace TLXX::Internals
