// The settings of the one CAS single-sign-on server that the system's web logins may use: read
// from and written to the dispatcher's XML settings file under "/config/authentication/cas", and a
// connection test that asks the server to validate a ticket that cannot be valid and checks that
// it answers with a CAS rejection.
//
// The test speaks HTTP/1.1 over a TLS connection that checks the server's certificate and name,
// and reads the whole answer (up to MAX_ANSWER bytes, whatever pieces it arrives in) before it
// judges it. Each wait of the test is bounded by TEST_TIMEOUT_MS.
#pragma once

#include "TlxXml.h"

#include <string>

namespace TLX::Ldap {

class CCASServer {
public:
    // TestConnection's result for anything but a CAS rejection of the ticket.
    static constexpr unsigned URET_TestFailed = 135;
    static constexpr size_t MAX_ANSWER = 64 * 1024;
    static constexpr unsigned TEST_TIMEOUT_MS = 30000;

    CCASServer() { SetDefaults(); }
    CCASServer(const CCASServer& other) { *this = other; }
    virtual ~CCASServer() = default;

    CCASServer& operator=(const CCASServer& other);
    bool operator==(const CCASServer& other) const;

    void SetDefaults();
    // false, changing nothing, without a "/config/authentication/cas" element; missing elements
    // keep their values, empty ones get their defaults.
    bool ReadFromXML(XML::xml_document& document);
    // Replaces "/config/authentication" with the current settings; false without "/config".
    bool WriteToXML(XML::xml_document& document);
    // 1 when the server rejects an invalid ticket as a CAS server does, else 135. Raises nothing;
    // a failure's error log becomes the thread's last error.
    unsigned TestConnection();

    std::string& GetServer() { return m_Server; }
    void SetServer(const std::string& server) { m_Server = server; }
    unsigned int GetPortNumber() { return m_uPort; }
    void SetPortNumber(unsigned int port) { m_uPort = port; }
    std::string& GetContextRoot() { return m_ContextRoot; }
    void SetContextRoot(const std::string& root) { m_ContextRoot = root; }
    std::string& GetURILogin() { return m_UriLogin; }
    void SetURILogin(const std::string& uri) { m_UriLogin = uri; }
    std::string& GetURIServiceValidate() { return m_UriServiceValidate; }
    void SetURIServiceValidate(const std::string& uri) { m_UriServiceValidate = uri; }

private:
    std::string m_Server;
    unsigned m_uPort = 0;
    std::string m_ContextRoot;
    std::string m_UriLogin;
    std::string m_UriServiceValidate;
};

} // namespace TLX::Ldap
