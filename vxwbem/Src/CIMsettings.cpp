// The process-wide settings of the CIM-XML client (CIMsettings.h).
#include "CIMsettings.h"

#include "CIMelement.h"
#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "WbemInternal.h"

#include <mutex>

namespace vxwbem {

namespace {

std::mutex gSettingsLock;
CIMsettings gSettings;

// A bound of 0 would refuse everything; it means the default.
CIMsettings WithDefaults(CIMsettings settings) {
    const CIMsettings defaults;
    if (settings.m_MaxMessageBytes == 0)
        settings.m_MaxMessageBytes = defaults.m_MaxMessageBytes;
    if (settings.m_MaxDepth == 0)
        settings.m_MaxDepth = defaults.m_MaxDepth;
    if (settings.m_ListenerMaxContentLength == 0)
        settings.m_ListenerMaxContentLength = defaults.m_ListenerMaxContentLength;
    if (settings.m_ListenerMaxReaders == 0)
        settings.m_ListenerMaxReaders = defaults.m_ListenerMaxReaders;
    if (settings.m_ListenerReadTimeoutMs == 0)
        settings.m_ListenerReadTimeoutMs = defaults.m_ListenerReadTimeoutMs;
    if (settings.m_ListenerDeliveryTimeoutMs == 0)
        settings.m_ListenerDeliveryTimeoutMs = defaults.m_ListenerDeliveryTimeoutMs;
    if (settings.m_RetryPauseMs == 0)
        settings.m_RetryPauseMs = defaults.m_RetryPauseMs;
    return settings;
}

} // namespace

CIMsettings CIMsettings::Get() {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    return gSettings;
}

void CIMsettings::Set(const CIMsettings& settings) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    gSettings = WithDefaults(settings);
}

int CIMsettings::Read(const std::string& iniFile) {
    TLX::Threading::CThrowState ts;
    try {
        TLX::INI_Files::CIniFile ini;
        ini.Read(boost::filesystem::path(iniFile), 2000);
        TLX::INI_Files::CIniSection section = ini["vxwbem"];
        const CIMsettings defaults;
        CIMsettings settings;
        unsigned long long number = 0;
        unsigned value = 0;
        section["MaxMessageBytes"].GetValue(number, defaults.m_MaxMessageBytes);
        settings.m_MaxMessageBytes = static_cast<size_t>(number);
        section["MaxDepth"].GetValue(settings.m_MaxDepth, defaults.m_MaxDepth);
        section["AllowPlainHttpCredentials"].GetValue(value, 0u);
        settings.m_AllowPlainHttpCredentials = value != 0;
        section["ListenerAcceptAnyPeer"].GetValue(value, 0u);
        settings.m_ListenerAcceptAnyPeer = value != 0;
        section["ListenerMaxContentLength"].GetValue(number, defaults.m_ListenerMaxContentLength);
        settings.m_ListenerMaxContentLength = static_cast<size_t>(number);
        section["ListenerMaxReaders"].GetValue(settings.m_ListenerMaxReaders,
                                               defaults.m_ListenerMaxReaders);
        section["ListenerReadTimeout"].GetValue(settings.m_ListenerReadTimeoutMs,
                                                defaults.m_ListenerReadTimeoutMs);
        section["ListenerDeliveryTimeout"].GetValue(settings.m_ListenerDeliveryTimeoutMs,
                                                    defaults.m_ListenerDeliveryTimeoutMs);
        section["RetryPause"].GetValue(settings.m_RetryPauseMs, defaults.m_RetryPauseMs);
        Set(settings);
        return CIM_OK;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERROR, "CIMsettings::Read: %s\n%S", iniFile, log);
        return CIM_FAILED;
    }
}

} // namespace vxwbem
