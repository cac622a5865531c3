// The mail sender's trace records and transport settings. Sends run on several threads at once (the
// core's mail logger and a test mail of a client): trace records are built on the writer's stack,
// and the settings are read and replaced under a mutex.
#include "TlxxSmtpInternals.h"

#include "TlxxModule.h"

#include "TlxTrace.h"

#include <mutex>

namespace TLXX::Internals {

namespace {

std::mutex gSmtpSettingsLock;
CSmtpTransportSettings gSmtpSettings;

} // namespace

bool SmtpTraceOn(std::uint32_t flag) {
    return (TLX_MODULE.GetTrcPoints() & flag) != 0;
}

void SmtpTraceWrite(std::uint32_t flag, const char* operation, const std::string& text, int line) {
    if (!SmtpTraceOn(flag)) {
        return;
    }
    TLX::Internals::CTraceStreamBuffer record(flag, TLX_MODULE, SMTP_TRACE_FILE, operation, line);
    record.Format("%s") << text;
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
