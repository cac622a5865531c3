// The settings files the core's own objects write: "bin/vxcore.ini" (the core's), and the
// dispatcher's "bin/vxloader.ini" (user groups) and "bin/vxloader.xml" (single sign-on and the
// directory servers). Each file is replaced whole (a new file renamed over the old one).
#pragma once

#include "TlxXml.h"

#include <cstdint>
#include <functional>
#include <string>

namespace MPX {

// A number of "vxcore.ini" with the range its property offers to clients, who cannot set a value
// outside it. A value written by hand outside it is told at the start, and the nearest bound
// (clamp) or the fallback is used instead.
struct NUMBER_SETTING {
    const char* key;
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t fallback;
    bool clamp;
};

inline constexpr NUMBER_SETTING POLL_INTERVAL_SETTING{"PollInterval", 2, 255, 2, true};
inline constexpr NUMBER_SETTING SENSE_LOG_DELAY_SETTING{"SenseLogDelay", 0, 10, 1, true};
inline constexpr NUMBER_SETTING FILE_SIZE_SETTING{"FileSize", 2, 255, 10, true};
inline constexpr NUMBER_SETTING FILE_ROTATE_SETTING{"FileRotate", 1, 10, 10, true};
inline constexpr NUMBER_SETTING SMTP_PORT_SETTING{"MailLogSMTPPort", 1, 10000, 25, false};
// Written by hand, any TCP port serves the mail, also one beyond the range clients are offered; a
// value beyond the TCP ports is no port the mail could go to (it would be cut to 16 bits), and the
// default port serves instead.
inline constexpr NUMBER_SETTING SMTP_PORT_WRITTEN{"MailLogSMTPPort", 1, 65535, 25, false};
// The levels 0 (debug) to 3 (error); more than 3 is error.
inline constexpr NUMBER_SETTING FILE_LOG_LEVEL_SETTING{"FileLogLevel", 0, 3, 1, true};
inline constexpr NUMBER_SETTING SYSTEM_LOG_LEVEL_SETTING{"SystemLogLevel", 0, 3, 1, true};
inline constexpr NUMBER_SETTING MAIL_LOG_LEVEL_SETTING{"MailLogLevel", 0, 3, 3, true};

// The first directory server's local number; server n has 9 + n.
inline constexpr unsigned FIRST_LDAP_NUMBER = 9;

// The stored form of a password a client gives: a text that already is "ENC1(...)" stays as it
// is, any other (an empty one too) is the new password and is encrypted.
std::string StoredPassword(const std::string& given);

// How an edit of "vxloader.xml" ended: saved; not saved because the file did not load or the
// change had nothing to do; or not saved because the file could not be written.
enum class XML_EDIT { SAVED, UNCHANGED, FAILED };

// Loads "vxloader.xml", lets change edit it and saves it when change answers true.
XML_EDIT EditLoaderXml(const std::function<bool(TLX::XML::xml_document&)>& change);

// Writes gEcb's directory-server list into "vxloader.xml"; nothing when the file does not load.
// False when the file could not be written. The caller holds m_ConfigLock.
bool SaveLdapServers();

// Appends a directory server with the defaults and its object below the system object. The caller
// holds m_CurrentObjectsLock and m_ConfigLock.
void AppendLdapServer();

} // namespace MPX
