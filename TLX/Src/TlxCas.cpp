// The CAS server settings in the XML settings file, and the test that asks the server to validate a
// ticket that cannot be valid.
#include "TlxCas.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxModule.h"
#include "TlxRegex.h"
#include "TlxSslSocket.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace TLX::Ldap {

namespace {

const char* const DEFAULT_SERVER = "0.0.0.0";
constexpr unsigned DEFAULT_PORT = 3170;
const char* const DEFAULT_CONTEXT_ROOT = "/cas";
const char* const DEFAULT_URI_LOGIN = "/login";
const char* const DEFAULT_URI_SERVICE_VALIDATE = "/validate";

// The text of the element's first text child; empty when it has none.
std::string ElementText(const XML::xml_node& element) {
    for (XML::xml_node child : element.children())
        if (child.type() == XML::node_pcdata || child.type() == XML::node_cdata)
            return child.value();
    return std::string();
}

// A decimal port: white space may lead, nothing may follow the digits, and the value must fit
// 32 bits; anything else gives the default.
unsigned ParsePort(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == text.size())
        return DEFAULT_PORT;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return DEFAULT_PORT;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFu)
            return DEFAULT_PORT;
    }
    return static_cast<unsigned>(value);
}

// An HTTP answer as it arrives: complete once its header lines are in and the body that they
// announce (by length or in chunks) is in; without either, the server's close ends it.
class CHttpAnswer {
public:
    std::string m_Text;

    bool Complete() {
        if (m_uBodyStart == std::string::npos) {
            size_t end = m_Text.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            m_uBodyStart = end + 4;
            Http::ANSWER_HEAD head;
            Http::ParseAnswerHead(std::string_view(m_Text).substr(0, end), head);
            m_Framing = Http::FramingOf(head.m_Fields);
        }
        if (m_Framing.m_bChunked) {
            std::string body;
            return Dechunk(body) == Http::BodyState::COMPLETE;
        }
        return m_Framing.m_bHasLength && m_Text.size() - m_uBodyStart >= m_Framing.m_uLength;
    }

    // The header lines with their empty line, then the body without its transfer coding.
    std::string Decoded() {
        Complete();
        if (m_uBodyStart == std::string::npos)
            return m_Text;
        return m_Text.substr(0, m_uBodyStart) + Body();
    }

    std::string Body() {
        Complete();
        if (m_uBodyStart == std::string::npos)
            return std::string();
        std::string body;
        if (m_Framing.m_bChunked)
            Dechunk(body);
        else if (m_Framing.m_bHasLength)
            body = m_Text.substr(m_uBodyStart, m_Framing.m_uLength);
        else
            body = m_Text.substr(m_uBodyStart);
        return body;
    }

private:
    // The chunks that are in.
    Http::BodyState Dechunk(std::string& body) const {
        return Http::DecodeChunked(std::string_view(m_Text).substr(m_uBodyStart), body);
    }

    size_t m_uBodyStart = std::string::npos;
    Http::BODY_FRAMING m_Framing;
};

// Reads the answer until it is complete, the server closes the connection, or MAX_ANSWER bytes
// are in. A failure once bytes have arrived ends the answer; before that it is passed on.
void ReadAnswer(Sockets::CSslSocket& socket, CHttpAnswer& answer) {
    Threading::CThrowState ts;
    char buffer[4096];
    try {
        while (answer.m_Text.size() < CCASServer::MAX_ANSWER && !answer.Complete()) {
            uint64_t got = 0;
            size_t room = std::min(sizeof buffer, CCASServer::MAX_ANSWER - answer.m_Text.size());
            unsigned result = socket.Read(buffer, room, &got);
            if (result == Sockets::URET_WouldBlock) {
                socket.Wait();
                continue;
            }
            if (result == Sockets::URET_PeerClosed)
                break;
            answer.m_Text.append(buffer, got);
        }
    } catch (unsigned) {
        if (answer.m_Text.empty())
            TLX_THROW_NEXT(ts);
        else
            TLX_CONTINUE(ts).Clear();
    }
}

} // namespace

CCASServer& CCASServer::operator=(const CCASServer& other) {
    if (this != &other) {
        m_Server = other.m_Server;
        m_uPort = other.m_uPort;
        m_ContextRoot = other.m_ContextRoot;
        m_UriLogin = other.m_UriLogin;
        m_UriServiceValidate = other.m_UriServiceValidate;
    }
    return *this;
}

bool CCASServer::operator==(const CCASServer& other) const {
    return m_Server == other.m_Server && m_uPort == other.m_uPort &&
           m_ContextRoot == other.m_ContextRoot && m_UriLogin == other.m_UriLogin &&
           m_UriServiceValidate == other.m_UriServiceValidate;
}

void CCASServer::SetDefaults() {
    m_Server = DEFAULT_SERVER;
    m_uPort = DEFAULT_PORT;
    m_ContextRoot = DEFAULT_CONTEXT_ROOT;
    m_UriLogin = DEFAULT_URI_LOGIN;
    m_UriServiceValidate = DEFAULT_URI_SERVICE_VALIDATE;
}

bool CCASServer::ReadFromXML(XML::xml_document& document) {
    XML::xml_node cas = document.select_node("/config/authentication/cas").node();
    if (!cas)
        return false;
    auto orDefault = [](const std::string& text, const char* value) {
        return text.empty() ? std::string(value) : text;
    };
    for (XML::xml_node child : cas.children()) {
        if (child.type() != XML::node_element)
            continue;
        std::string name = child.name();
        std::string text = ElementText(child);
        if (name == "server")
            m_Server = orDefault(text, DEFAULT_SERVER);
        else if (name == "port")
            m_uPort = ParsePort(text);
        else if (name == "contextRoot")
            m_ContextRoot = orDefault(text, DEFAULT_CONTEXT_ROOT);
        else if (name == "uriLogin")
            m_UriLogin = orDefault(text, DEFAULT_URI_LOGIN);
        else if (name == "uriServiceValidate")
            m_UriServiceValidate = orDefault(text, DEFAULT_URI_SERVICE_VALIDATE);
    }
    return true;
}

bool CCASServer::WriteToXML(XML::xml_document& document) {
    XML::xml_node config = document.select_node("/config").node();
    if (!config)
        return false;
    if (XML::xml_node old = config.child("authentication"))
        config.remove_child(old);
    XML::xml_node cas = config.append_child("authentication").append_child("cas");
    cas.append_child("server").text().set(m_Server.c_str());
    cas.append_child("port").text().set(m_uPort);
    cas.append_child("contextRoot").text().set(m_ContextRoot.c_str());
    cas.append_child("uriLogin").text().set(m_UriLogin.c_str());
    cas.append_child("uriServiceValidate").text().set(m_UriServiceValidate.c_str());
    return true;
}

unsigned CCASServer::TestConnection() {
    if (m_Server == DEFAULT_SERVER)
        return URET_TestFailed;
    // Failures inside the test are raised as exceptions, whatever the caller's mode, and end here.
    Threading::CThrowState ts;
    ts.EnableThrow();
    try {
        std::string localName;
        Misc::hostname(localName);
        // An address with colons is an IPv6 one, which the Host header puts in brackets.
        std::string host =
            m_Server.find(':') != std::string::npos ? "[" + m_Server + "]" : m_Server;
        host += ":" + std::to_string(m_uPort);
        std::string request = "GET https://" + host + m_ContextRoot + m_UriServiceValidate +
                              "?service=https://" + localName +
                              "&ticket=definitely_invalid HTTP/1.1\r\n"
                              "Host: " +
                              host +
                              "\r\n"
                              "Connection: close\r\n"
                              "\r\n";

        Sockets::CSslSocket socket;
        socket.SetTimeout(TEST_TIMEOUT_MS);
        if (socket.Connect(m_Server, m_uPort) != 1)
            return URET_TestFailed;
        Sockets::CSslContext context;
        context.MakeContext(Sockets::CSslContext::SSLM_TLS, 3, "", "");
        socket.MakeSecure(context);
        if (socket.Write(request.data(), request.size()) != 1)
            return URET_TestFailed;
        CHttpAnswer answer;
        ReadAnswer(socket, answer);

        if (m_UriServiceValidate == DEFAULT_URI_SERVICE_VALIDATE) {
            static const Regex rejected("\r\n\r\nno[\r\n]+");
            return rejected.Search(answer.Decoded()) ? 1 : URET_TestFailed;
        }
        XML::xml_document document;
        std::string body = answer.Body();
        if (!document.load_buffer(body.data(), body.size()))
            return URET_TestFailed;
        return document.select_node("/cas:serviceResponse/cas:authenticationFailure")
                   ? 1
                   : URET_TestFailed;
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return URET_TestFailed;
    }
}

} // namespace TLX::Ldap
