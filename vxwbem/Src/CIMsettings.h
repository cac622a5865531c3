// The settings of the CIM-XML client, process-wide: the bounds on what the parser and the
// indication listener accept, and whether credentials may travel over plain http. The defaults
// hold until the using program sets others, or reads them from an INI file (section "vxwbem"):
//
//     [vxwbem]
//     MaxMessageBytes=67108864          ; largest answer read and parsed
//     MaxDepth=64                       ; deepest element nesting parsed
//     AllowPlainHttpCredentials=0       ; 1: user and password may go over http
//     ListenerAcceptAnyPeer=0           ; 1: indications from any address, not only the server's
//     ListenerMaxContentLength=4194304  ; largest indication message taken
//     ListenerMaxReaders=32             ; connections read at the same time per listener
//     ListenerReadTimeout=5000          ; milliseconds each read of a delivery may wait
//     ListenerDeliveryTimeout=15000     ; milliseconds a whole delivery may take to arrive
//     RetryPause=2000                   ; milliseconds before an operation's second attempt
#pragma once

#include <cstddef>
#include <string>

namespace vxwbem {

struct CIMsettings {
    size_t m_MaxMessageBytes = 64u << 20;
    unsigned m_MaxDepth = 64;
    bool m_AllowPlainHttpCredentials = false;
    bool m_ListenerAcceptAnyPeer = false;
    size_t m_ListenerMaxContentLength = 4u << 20;
    unsigned m_ListenerMaxReaders = 32;
    unsigned m_ListenerReadTimeoutMs = 5000;
    unsigned m_ListenerDeliveryTimeoutMs = 15000;
    unsigned m_RetryPauseMs = 2000;

    // The settings in force (a copy).
    static CIMsettings Get();
    // Puts these settings in force; a value of 0 for a bound or the pause keeps its default.
    static void Set(const CIMsettings& settings);
    // Reads the section "vxwbem" of an INI file (keys it lacks keep their defaults) and puts the
    // result in force: 0, or 1001 when the file cannot be read or a value is no number (nothing
    // changes then).
    static int Read(const std::string& iniFile);
};

} // namespace vxwbem
