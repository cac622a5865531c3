// The settings files the core's own objects write: "bin/vxcore.ini" (the core's), and the
// dispatcher's "bin/vxloader.ini" (user groups) and "bin/vxloader.xml" (single sign-on and the
// directory servers). Each file is replaced whole (a new file renamed over the old one).
#pragma once

#include "TlxXml.h"

#include <functional>
#include <string>

namespace MPX {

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
