// The CIM-XML connection over libcurl's easy interface (CIMconnection.h).
#include "CIMconnection.h"

#include "CIMsettings.h"
#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxResolver.h"
#include "WbemInternal.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vxwbem {

std::atomic<int> indication_busy{0};
uint32_t CIMconnection::m_MaxESXIConnectionAttempts = 5;

// The target of a data callback and the most bytes it takes.
struct Internals::CIMsink {
    std::string* m_pText = nullptr;
    size_t m_Limit = 0;
    bool m_Overflow = false;
};

namespace {

constexpr const char* CURL_MISSING = "sendRequest_recvResponse: curl interface is not initialized.";

CURL* Handle(void* curl) {
    return static_cast<CURL*>(curl);
}

size_t ReceiveData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Internals::CIMsink*>(user);
    size_t bytes = size * count;
    if (sink->m_pText->size() + bytes > sink->m_Limit) {
        // Returning less than was handed over ends the transfer (CURLE_WRITE_ERROR).
        sink->m_Overflow = true;
        return 0;
    }
    sink->m_pText->append(data, bytes);
    return bytes;
}

int XferInfo(void* progress, curl_off_t totalToReceive, curl_off_t received, curl_off_t totalToSend,
             curl_off_t sent) {
    return checkProgress(static_cast<CIMprogress*>(progress), static_cast<double>(totalToReceive),
                         static_cast<double>(received), static_cast<double>(totalToSend),
                         static_cast<double>(sent));
}

// libcurl's verbose output goes into the trace, a line a record, its header lines without the
// credentials.
int DebugOutput(CURL*, curl_infotype type, char* data, size_t size, void*) {
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    static constexpr std::string_view HIDDEN = "authorization:";
    const char* direction = type == CURLINFO_HEADER_OUT  ? "> "
                            : type == CURLINFO_HEADER_IN ? "< "
                                                         : "* ";
    std::string_view rest(data, size);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line.size() >= HIDDEN.size() &&
            TLX::Http::EqualNoCase(line.substr(0, HIDDEN.size()), HIDDEN))
            line = "Authorization: (hidden)";
        TLX_TRACE(TRACE_DETAIL, "curl %s%s", direction, std::string(line));
    }
    return 0;
}

// libcurl's text for its code, control characters shown as blanks.
std::string CurlText(int code) {
    std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    }
    return text;
}

bool IsRetryClass(int code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_GOT_NOTHING;
}

bool HasControlCharacters(const char* text) {
    for (; text != nullptr && *text != 0; ++text) {
        if (static_cast<unsigned char>(*text) < 32 || *text == 127)
            return true;
    }
    return false;
}

// The decimal number at the start of text (after blanks), 0 when there is none.
long LeadingNumber(const char* text) {
    if (text == nullptr)
        return 0;
    while (Internals::IsBlank(*text))
        ++text;
    return strtol(text, nullptr, 10);
}

} // namespace

// ---- Life cycle ---------------------------------------------------------------------------------

CIMconnection::CIMconnection()
    : m_CreationTime(static_cast<uint32_t>(time(nullptr))), m_ErrCnt(std::make_shared<int32_t>(0)),
      m_SharedLock(std::make_shared<TLX::Threading::Native_OS::CCriticalSection>()),
      m_BodySink(new Internals::CIMsink), m_HeaderSink(new Internals::CIMsink) {
    TLX::Threading::CThrowState ts;
    try {
        m_SharedLock->Init(1000);
        m_Lock.Init(1000);
    } catch (unsigned) {
        // A lock is made again by its first use.
        TLX_CONTINUE(ts).Clear();
    }
}

CIMconnection::CIMconnection(const CIMconnection& other)
    : m_CreationTime(0), m_BodySink(new Internals::CIMsink), m_HeaderSink(new Internals::CIMsink) {
    TLX::Threading::CThrowState ts;
    try {
        m_Lock.Init(1000);
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
    }
    *this = other;
}

CIMconnection::~CIMconnection() {
    releaseCurlHandle();
}

CIMconnection& CIMconnection::operator=(const CIMconnection& other) {
    releaseCurlHandle();
    {
        TLX::Threading::CThrowState ts;
        std::shared_ptr<TLX::Threading::Native_OS::CCriticalSection> shared = other.m_SharedLock;
        try {
            TLX::Threading::CSyncGuard guard;
            if (shared)
                shared->Enter(guard);
            m_ErrCnt = other.m_ErrCnt;
            m_SharedLock = shared;
        } catch (unsigned) {
            TLX_CONTINUE(ts).Clear();
            m_ErrCnt = other.m_ErrCnt;
            m_SharedLock = shared;
        }
    }
    m_ErrCode = other.m_ErrCode;
    m_Info = other.m_Info;
    m_MessageID = other.m_MessageID;
    m_CreationTime = other.m_CreationTime;
    m_VerifyPeer = other.m_VerifyPeer;
    m_ExtraTimeOut = other.m_ExtraTimeOut;
    m_NoIPCheck = other.m_NoIPCheck;
    if (this == &other)
        return *this;
    m_Hostname = other.m_Hostname;
    m_User = other.m_User;
    m_Passwd = other.m_Passwd;
    m_Protocol = other.m_Protocol;
    m_Port = other.m_Port;
    m_CACertFile = other.m_CACertFile;
    m_ClientCertFile = other.m_ClientCertFile;
    m_ClientKeyFile = other.m_ClientKeyFile;
    m_LocalIP = other.m_LocalIP;
    m_ServerIP = other.m_ServerIP;
    m_FQDN = other.m_FQDN;
    m_OSName = other.m_OSName;
    if (other.m_Curl != nullptr)
        duplicateCurlHandle(other.m_Curl);
    for (curl_slist* line = static_cast<curl_slist*>(other.m_Headers); line != nullptr;
         line = line->next) {
        curl_slist* list = curl_slist_append(static_cast<curl_slist*>(m_Headers), line->data);
        if (list == nullptr)
            break;
        m_Headers = list;
    }
    m_Request = other.m_Request;
    m_ResponseHeader = other.m_ResponseHeader;
    m_Response = other.m_Response;
    m_ResponseTree = other.m_ResponseTree;
    m_TransferCode = other.m_TransferCode;
    return *this;
}

int CIMconnection::initCurlHandle() {
    m_ErrCode = 0;
    if (!m_NoIPCheck) {
        if (m_LocalIP.empty())
            return SetCimStatus(5004, "initCurlHandle: bad local-IP-Address");
        if (m_ServerIP.empty())
            return SetCimStatus(5003, "initCurlHandle: bad server-IP-Address");
    }
    curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
    m_Headers = nullptr;
    if (m_Curl != nullptr)
        return m_ErrCode;
    m_Curl = curl_easy_init();
    if (m_Curl == nullptr)
        return SetCimStatus(CURLE_FAILED_INIT, nullptr);
    TLX_TRACE(TRACE_DETAIL, "[%s]       initCurlHandle: CURL_EASY_INIT done", m_Hostname);
    CURL* curl = Handle(m_Curl);
    unsigned ssl = 0;
    auto set = [&](CURLcode code) {
        if (code != CURLE_OK)
            SetCimStatus(code, nullptr);
    };
    if (!m_ClientCertFile.empty()) {
        set(curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM"));
        set(curl_easy_setopt(curl, CURLOPT_SSLCERT, m_ClientCertFile.c_str()));
        ssl = 1;
    }
    if (!m_ClientKeyFile.empty()) {
        set(curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM"));
        set(curl_easy_setopt(curl, CURLOPT_SSLKEY, m_ClientKeyFile.c_str()));
        ssl = 2;
    }
    if (!m_CACertFile.empty()) {
        set(curl_easy_setopt(curl, CURLOPT_CAINFO, m_CACertFile.c_str()));
        ssl = 4;
    }
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, m_VerifyPeer != 0 ? 1L : 0L));
    set(curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L));
    set(curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L));
    TLX_TRACE(TRACE_DETAIL, "[%s]       initCurlHandle: SSL=0x%x", m_Hostname, ssl);
    return m_ErrCode;
}

void CIMconnection::releaseCurlHandle() {
    curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
    m_Headers = nullptr;
    if (m_Curl != nullptr) {
        TLX_TRACE(TRACE_DETAIL,
                  "[%s] releaseCurlHandle: CURL_EASY_CLEANUP (m_ErrCode=%d m_Info=0x%x)",
                  m_Hostname, m_ErrCode, m_Info);
        curl_easy_cleanup(Handle(m_Curl));
        m_Curl = nullptr;
    }
    m_Request.clear();
    m_ResponseHeader.clear();
    m_Response.clear();
    m_ResponseTree.eclean();
}

void CIMconnection::duplicateCurlHandle(void* curl) {
    if (m_Curl != nullptr) {
        curl_easy_cleanup(Handle(m_Curl));
        m_Curl = nullptr;
    }
    if (curl == nullptr)
        return;
    m_Curl = curl_easy_duphandle(Handle(curl));
    TLX_TRACE(TRACE_DEBUG, "[%s] duplicateCurlHandle: CURLhandle duplicated", m_Hostname);
}

void CIMconnection::cleanXMLbuffer() {
    m_Request.clear();
    m_ResponseHeader.clear();
    m_Response.clear();
    m_ResponseTree.eclean();
}

// ---- Status -------------------------------------------------------------------------------------

int CIMconnection::SetCimStatus_FL(int code, const char* message, const char* file, int line) {
    if (m_ErrCode == 0 && code != 0) {
        m_ErrCode = code;
        Debug_Request_Response();
    }
    std::string text = message != nullptr ? message : CurlText(code);
    const char* name = file != nullptr ? file : "";
    if (const char* slash = strrchr(name, '\\'))
        name = slash + 1;
    if (const char* slash = strrchr(name, '/'))
        name = slash + 1;
    TLX_TRACE(TRACE_DEBUG, "[%s] SetCimStatus: %s@%d  ErrCode:%d %s", m_Hostname, name, line, code,
              text);
    return m_ErrCode;
}

void CIMconnection::Debug_Request_Response() const {
    TLX_TRACE(TRACE_DEBUG,
              "[%s] ------ REQUEST:\n%s------ RESPONSE-HEADER:\n%s------ RESPONSE:\n%s", m_Hostname,
              m_Request, m_ResponseHeader, m_Response);
}

// ---- One request --------------------------------------------------------------------------------

int CIMconnection::sendRequest_recvResponse(const char* method, const char* object) {
    TLX_TRACE(TRACE_ENTER, "[%s]    Enter sendRequest_recvResponse()", m_Hostname);
    m_ErrCode = 0;
    m_TransferCode = 0;
    m_ResponseHeader.clear();
    m_Response.clear();
    m_ResponseTree.eclean();
    const CIMsettings settings = CIMsettings::Get();

    if (m_User.empty() || m_Passwd.empty() || m_Port.empty()) {
        m_Info |= CIM_INFO_AUTH_FAILED;
        m_Info &= ~CIM_INFO_NO_CONNECT;
        return SetCimStatus(5000, "sendRequest_recvResponse: m_User, m_Passwd or m_Port not found");
    }
    if (!settings.m_AllowPlainHttpCredentials &&
        Internals::SameNoCase(m_Protocol.c_str(), "http")) {
        // Basic authentication over plain http shows the password to everyone on the way.
        return SetCimStatus(CIM_FAILED, "sendRequest_recvResponse: credentials are sent over "
                                        "https only (AllowPlainHttpCredentials)");
    }
    if (method == nullptr || object == nullptr || HasControlCharacters(method) ||
        HasControlCharacters(object)) {
        // They become header lines; a line end in them would add lines of its own.
        return SetCimStatus(CIM_FAILED,
                            "sendRequest_recvResponse: bad CIM method or object for the header");
    }
    if (m_Curl == nullptr && initCurlHandle() != 0)
        return SetCimStatus(CIM_FAILED, CURL_MISSING);
    CURL* curl = Handle(m_Curl);

    std::string host = m_Hostname;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    const std::string url = m_Protocol + "://" + host + ":" + m_Port + "/cimom";

    int timeOut = m_ExtraTimeOut + (indication_busy.load() != 0 ? 36 : 18);
    if (timeOut < 5)
        timeOut = 5;
    m_ExtraTimeOut = 0;
    CIMprogress progress;
    progress.m_TimeOut = timeOut;
    progress.m_Host = m_Hostname;

    curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
    m_Headers = nullptr;
    std::string objectHeader = std::string("CIMObject: ") + object;
    if (const char* slash = strchr(object, '/')) {
        objectHeader = std::string("CIMObject: ") + std::string(object, slash);
        if (slash[1] != 0)
            objectHeader += std::string("%2F") + (slash + 1);
    }
    const std::string headerLines[] = {"Content-type: application/xml; charset=\"utf-8\"",
                                       "Expect:", "CIMOperation: MethodCall",
                                       std::string("CIMMethod: ") + method, objectHeader};
    for (const std::string& line : headerLines) {
        curl_slist* list = curl_slist_append(static_cast<curl_slist*>(m_Headers), line.c_str());
        if (list == nullptr) {
            curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
            m_Headers = nullptr;
            return SetCimStatus(CURLE_OUT_OF_MEMORY, nullptr);
        }
        m_Headers = list;
    }

    *m_BodySink = Internals::CIMsink{&m_Response, settings.m_MaxMessageBytes, false};
    *m_HeaderSink = Internals::CIMsink{&m_ResponseHeader, settings.m_MaxMessageBytes, false};
    const long verbose = (do_cim_debug & 1) != 0 ? 1L : 0L;
    const struct {
        CURLoption option;
        CURLcode code;
    } options[] = {
        {CURLOPT_URL, curl_easy_setopt(curl, CURLOPT_URL, url.c_str())},
        {CURLOPT_PROTOCOLS_STR, curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https")},
        {CURLOPT_FOLLOWLOCATION, curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L)},
        {CURLOPT_HTTP_VERSION,
         curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))},
        {CURLOPT_NOPROGRESS, curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L)},
        {CURLOPT_POST, curl_easy_setopt(curl, CURLOPT_POST, 1L)},
        {CURLOPT_SSL_VERIFYHOST,
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, m_VerifyPeer != 0 ? 2L : 0L)},
        {CURLOPT_HTTPAUTH,
         curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC))},
        {CURLOPT_USERNAME, curl_easy_setopt(curl, CURLOPT_USERNAME, m_User.c_str())},
        {CURLOPT_PASSWORD, curl_easy_setopt(curl, CURLOPT_PASSWORD, m_Passwd.c_str())},
        {CURLOPT_XFERINFODATA, curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress)},
        {CURLOPT_CONNECTTIMEOUT,
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeOut))},
        {CURLOPT_XFERINFOFUNCTION, curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, XferInfo)},
        {CURLOPT_NOSIGNAL, curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)},
        {CURLOPT_HTTPHEADER, curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_Headers)},
        {CURLOPT_WRITEFUNCTION, curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveData)},
        {CURLOPT_WRITEDATA, curl_easy_setopt(curl, CURLOPT_WRITEDATA, m_BodySink.get())},
        {CURLOPT_HEADERFUNCTION, curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReceiveData)},
        {CURLOPT_HEADERDATA, curl_easy_setopt(curl, CURLOPT_HEADERDATA, m_HeaderSink.get())},
        {CURLOPT_FAILONERROR, curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L)},
        {CURLOPT_DEBUGFUNCTION, curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugOutput)},
        {CURLOPT_POSTFIELDS, curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_Request.c_str())},
        {CURLOPT_POSTFIELDSIZE,
         curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_Request.size()))},
    };
    curl_easy_setopt(curl, CURLOPT_VERBOSE, verbose);
    for (const auto& option : options) {
        if (option.code != CURLE_OK)
            return SetCimStatus(option.code, nullptr);
    }

    TLX_TRACE(TRACE_DETAIL, "[%s]       Before curl_easy_perform()", m_Hostname);
    auto started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(curl);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    TLX_TRACE(TRACE_DETAIL, "[%s] curl_easy_perform took %d sec, err_cnt == %d", m_Hostname,
              static_cast<long long>(seconds), m_ErrCnt ? *m_ErrCnt : 0);
    TLX_TRACE(TRACE_DETAIL, "[%s]       After curl_easy_perform() ret=%d", m_Hostname,
              static_cast<int>(code));
    m_TransferCode = code;
    AnalyseAnswer(code);
    TLX_TRACE(TRACE_ENTER, "[%s]    Leave sendRequest_recvResponse() m_ErrCode=%d", m_Hostname,
              m_ErrCode);
    return m_ErrCode;
}

void CIMconnection::AnalyseAnswer(int code) {
    m_Info &= ~(CIM_INFO_AUTH_FAILED | CIM_INFO_NO_CONNECT);
    long status = 0;
    curl_easy_getinfo(Handle(m_Curl), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // A failed transfer's body is not parsed, and what was kept of it is let go at once:
        // the answer was refused or cut off, so its text is no answer.
        m_Response.clear();
        m_Response.shrink_to_fit();
        if (m_BodySink->m_Overflow || m_HeaderSink->m_Overflow) {
            SetCimStatus(code, "sendRequest_recvResponse: the answer is longer than "
                               "MaxMessageBytes");
        } else {
            SetCimStatus(code, nullptr);
        }
        if (status == 401) {
            m_Info |= CIM_INFO_AUTH_FAILED;
            SetCimStatus(5000, "Invalid username/password");
        } else if (IsRetryClass(code)) {
            m_Info |= CIM_INFO_NO_CONNECT;
            TLX_TRACE(TRACE_DEBUG, "[%s] m_Info = 0x%x (NO_Connect)", m_Hostname, m_Info);
        }
    }
    TLX_TRACE(TRACE_DEBUG, "Got CIMXML repsonse: %s", m_Response);

    // The head of the final answer: the header text holds every head received.
    size_t start = m_ResponseHeader.rfind("\nHTTP/");
    start = start == std::string::npos ? 0 : start + 1;
    TLX::Http::ANSWER_HEAD head;
    const bool hasHead =
        TLX::Http::ParseAnswerHead(std::string_view(m_ResponseHeader).substr(start), head);
    if (hasHead && head.m_uStatus != 200) {
        // The body of an answer other than 200 is no CIM answer: the status says what happened.
        size_t end = m_ResponseHeader.find_first_of("\r\n", start);
        std::string line =
            m_ResponseHeader.substr(start, end == std::string::npos ? end : end - start);
        if (head.m_uStatus == 401) {
            m_Info |= CIM_INFO_AUTH_FAILED;
            m_Info &= ~CIM_INFO_NO_CONNECT;
        }
        SetCimStatus(head.m_uStatus == 0 ? CIM_FAILED : 10000 + static_cast<int>(head.m_uStatus),
                     line.c_str());
    } else if (code != CURLE_OK) {
        // The transfer's own failure is the status, set above.
    } else if (m_Response.empty()) {
        SetCimStatus(5001, "No data received from server");
    } else if (m_ResponseTree.ParseCIMXML(m_Response) != CIM_OK) {
        SetCimStatus(5002, "Can't parse the m_Response");
    } else if (CIMelement* error = m_ResponseTree.findelement(E_ERROR, 0)) {
        long errorCode = LeadingNumber(error->attr_find(A_CODE));
        const char* description = error->attr_find(A_DESCRIPTION);
        SetCimStatus(errorCode >= 1 ? static_cast<int>(errorCode) : CIM_FAILED,
                     description != nullptr ? description : "No Description found in m_Response");
    }
    if (hasHead) {
        if (const std::string* value = head.Find("CIMStatusCode")) {
            long number = LeadingNumber(value->c_str());
            if (number != 0) {
                std::string text = "CIMStatusCode: " + *value;
                SetCimStatus(10000 + static_cast<int>(number), text.c_str());
            }
        }
    }
}

// ---- Progress -----------------------------------------------------------------------------------

int checkProgress(CIMprogress* progress, double totalToReceive, double received, double,
                  double sent) {
    if (received != 0 && received == totalToReceive)
        return 0;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // The time-out bounds a transfer's silence, not its length: a large answer that keeps coming
    // is read however long it takes, and each byte that arrives (or leaves) starts the time-out
    // again.
    if (progress->m_Start != 0 && received + sent > progress->m_Bytes) {
        progress->m_Bytes = received + sent;
        progress->m_Start = now;
    }
    if (progress->m_Start != 0 && now >= progress->m_Last && now - progress->m_Last <= 10) {
        if (now - progress->m_Start < progress->m_TimeOut) {
            progress->m_Last = now;
            return 0;
        }
        TLX_TRACE(TRACE_ENTER, "[%s] Leave checkProgress() now-start=%d >= %d (timeout: fail)",
                  progress->m_Host, static_cast<long long>(now - progress->m_Start),
                  progress->m_TimeOut);
        return 1;
    }
    // The first check, a clock that went back or a long gap: the measurement starts again, a few
    // times at most.
    if (++progress->m_FixUps > 5) {
        TLX_TRACE(TRACE_ENTER, "[%s] Leave checkProgress() too many fixups occurred -> fail",
                  progress->m_Host);
        return 1;
    }
    progress->m_Start = now;
    progress->m_Last = now;
    return 0;
}

// ---- Host names ---------------------------------------------------------------------------------

void CIMconnection::setIPAddress(const std::string& host, std::string& address, std::string* name) {
    address.clear();
    if (name != nullptr)
        name->clear();
    int result = 0;
    if (!host.empty()) {
        std::vector<TLX::Sockets::RESOLVED_ADDRESS> addresses;
        result = TLX::Sockets::ResolveHost(host, "", addresses);
        for (const TLX::Sockets::RESOLVED_ADDRESS& entry : addresses) {
            if (!address.empty())
                break;
            char text[64];
            const unsigned char* b = entry.m_Bytes;
            if (!entry.m_IPv6) {
                if (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1)
                    continue;
                snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            } else {
                static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 1};
                if (memcmp(b, loopback, 16) == 0)
                    continue;
                snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", b[0] << 8 | b[1],
                         b[2] << 8 | b[3], b[4] << 8 | b[5], b[6] << 8 | b[7], b[8] << 8 | b[9],
                         b[10] << 8 | b[11], b[12] << 8 | b[13], b[14] << 8 | b[15]);
            }
            address = text;
        }
        if (name != nullptr && !addresses.empty()) {
            std::vector<std::string> names;
            if (!TLX::Sockets::NamesOfHostAddresses(host, names) || names.empty()) {
                TLX_TRACE(TRACE_DEBUG, "setIPAddress: getnameinfo: Error in '%s'", host);
            } else {
                *name = names.front();
                if (*name == address)
                    TLX_TRACE(TRACE_DEBUG, "setIPAddress: [%s] ipAdrr:'%s' m_FQDN:'%s', Error???",
                              host, address, *name);
                else if (!Internals::SameNoCase(name->c_str(), host.c_str()))
                    TLX_TRACE(TRACE_DETAIL, "setIPAddress: [%s] -> '%s'", host, *name);
            }
        }
    }
    if (address.empty()) {
        m_ErrCode = 5003;
        TLX_TRACE(TRACE_DEBUG, "[%s] setIPAddress: cannot get IP-Address. ret=%d", host, result);
    }
}

} // namespace vxwbem
