// The dispatcher's settings (section "vxloader" of "vxloader.ini") as one checked record, and the
// helpers of the settings reader that stand on their own: the REST port's text and the names a
// reverse look-up gives for the server.
#pragma once

#include "TlxIniFile.h"
#include "TlxSettingsFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DP::Settings {

inline constexpr uint16_t DEFAULT_PORT = 3173;
inline constexpr uint16_t DEFAULT_REST_PORT = 34246;

// The service port that a value of Port gives: the value when it is a TCP port (1 to 65535), and
// DEFAULT_PORT for 0 (any port the system picks, which no client could find) or a value beyond the
// TCP ports (cut to 16 bits, another port). Every program that finds the service by the settings
// takes the port by this rule.
constexpr uint16_t ServicePort(uint64_t value) {
    return value == 0 || value > 65535 ? DEFAULT_PORT : static_cast<uint16_t>(value);
}

// The keys of the dispatcher's section, each with its default. The settings reader fills the
// record once at start-up, before the first connection; afterwards connection threads only read
// it.
struct DISPATCHER_SETTINGS {
    std::string DefaultPage;
    // The service port, 1 to 65535.
    uint16_t Port = DEFAULT_PORT;
    // The module sections to read, in the order of the list; "Modules=" names none.
    std::vector<std::string> Modules;
    unsigned DefaultUnloadDelay = 60;
    unsigned UnloadDelay = 30;
    // The server's name when set; the settings reader makes it "localhost" when it is not set
    // and the machine's own name cannot be found.
    std::string DefaultComputerName;
    std::string SslKey;
    std::string SslCA;
    std::string IntermediateCA;
    unsigned WorkAsProxy = 0;
    // The hosts that "/proxy/" requests may be relayed to; empty: none.
    std::vector<std::string> ProxyHosts;
    // 0: plain HTTP is refused, 1: allowed, 2: allowed from this machine only.
    unsigned AllowHTTP = 0;
    unsigned ClientSecurity = 0;
    // The server's order of suites decides, not the client's.
    std::string SslOptions = "SSL_OP_ALL:!SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS:SSL_OP_NO_SSLv2:"
                             "SSL_OP_NO_SSLv3:SSL_OP_CIPHER_SERVER_PREFERENCE";
    // Only suites with forward secrecy (ECDHE) and an AEAD cipher, the strongest first.
    std::string SslCiphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:@STRENGTH";
    // Not 0: the host listens on the loopback addresses only.
    unsigned LocalConnections = 0;
    // The most connections one peer off this machine may hold at once (0 = no bound), so that one
    // host cannot take every descriptor and thread of the service.
    unsigned MaxPeerConnections = 100;
    // The most binary sessions (command line, agents) one caller may hold at once (0 = no bound):
    // the account at the other end of a loopback connection, or the address of another peer. Each
    // session that has sent a request holds a thread, and one caller must not take them all.
    unsigned MaxBinarySessions = 16;
};

// The keys that name the server's private key, certificate and intermediate certificate (SslKey,
// SslCA, IntermediateCA), each empty when missing; the TLS set-up reads them again on a change.
void ReadTlsSources(TLX::INI_Files::CIniSection section, std::string& sslKey, std::string& sslCA,
                    std::string& intermediateCA);

// Reads the dispatcher's section into settings, key by key in the order above, LocalConnections
// first. A required key that is missing (DefaultPage, Modules) or another number that cannot be
// read raises the reader's error; the keys read before it are then in settings and the others keep
// what they held. LocalConnections and Port never end the reading: a LocalConnections that cannot
// be read means this machine only, and a Port that cannot be read or lies outside 1 to 65535 keeps
// DEFAULT_PORT. Returns what was refused that way, an AllowHTTP or ClientSecurity that is none of
// its values (kept, which their users take for 0) and a RESTPort that is no port, one text each,
// naming the key, the value and what is used instead.
// localAbsent is LocalConnections where the key is missing: 1 (this machine only) for a file that
// was not read whole.
std::vector<std::string> ReadDispatcherSettings(TLX::INI_Files::CIniSection section,
                                                DISPATCHER_SETTINGS& settings,
                                                unsigned localAbsent = 0);

// An optional "+" or "-" ("-" negates modulo 65,536), then decimal digits only; anything else, an
// empty number or a value above 65,535 gives DEFAULT_REST_PORT.
uint16_t ParseRestPort(const std::string& text);
// The same reading: false, port untouched, for a text that ParseRestPort gives the default for.
bool ReadRestPort(const std::string& text, uint16_t& port);

// Whether a name from a reverse look-up is an IPv4 or IPv6 address text, not a host name.
bool IsAddressText(const std::string& name);

// What the service listens on (Port, LocalConnections), read from "vxloader.ini" in that folder by
// the rules of ReadDispatcherSettings before the dispatcher exists, the installed default for what
// the file cannot give, as the dispatcher reads it. A file that cannot be read, or a section
// whose reading ends before the port, leaves what the dispatcher would have then: this machine
// only until LocalConnections is read, DEFAULT_PORT until Port is.
void ReadListenSettings(const std::string& moduleFolder, uint16_t& port, unsigned& localOnly);

// Gives the installation in that folder secrets of its own at its first start (CSecrets::MakeFile),
// before anything is stored under them. Only the file the base library reads in that folder is
// made: a dispatcher whose base library lives elsewhere (a test's) has none to make there. An
// installation that ran before (its TLS pass phrase file is there) may hold passwords stored under
// the built-in values, and keeps them: new secrets would lose those passwords. A file there that
// cannot be read whole is left as it is. Either is told to the administrator
// (TLXX::NoteDamagedRecord, with an event of the core). Sets whether this is the installation's
// first start (TLXX::SetInstallationStart). Errors are raised.
void MakeInstallationSecrets(const std::string& moduleFolder);

// Reads "vxloader.ini" in that folder into the image (TLXX::ReadSettingsFile: whole, or with its
// installed default for what it cannot give, told once, or anew). Neither the file nor its
// installed default there raises the reader's TLX_ERR_INI_MISSING.
TLX::INI_Files::CSettingsReading ReadLoaderSettings(const std::string& moduleFolder,
                                                    TLX::INI_Files::CIniFile& ini,
                                                    bool anew = false);

// What is wrong with the file found damaged, with its installed default where that could not serve:
// "it is empty, and its installed default <file>.default is not there".
std::string DamageOf(const std::string& file, const TLX::INI_Files::CSettingsReading& read);

// LocalConnections where the key is missing from what was read: 1 (this machine only) unless the
// file read whole or its installed default gave what it could not.
unsigned LocalWhereMissing(const TLX::INI_Files::CSettingsReading& read);

// The groups of "vxloader.ini" in that folder whose members administer or use the service
// (RaidAdminGroup, RaidUserGroup), each empty when missing. Errors of the reader are raised.
void ReadLoginGroups(const std::string& moduleFolder, std::string& adminGroup,
                     std::string& userGroup);

} // namespace DP::Settings
