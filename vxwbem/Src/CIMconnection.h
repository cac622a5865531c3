// The transport of the CIM-XML client: one connection to the CIM-XML endpoint of a CIM server,
// spoken as HTTP or HTTPS POST requests to "/cimom" through libcurl's easy interface.
//
// The using program fills the settings (host, port, scheme, user, password, TLS files, addresses)
// before the first request. sendRequest_recvResponse sends m_Request and turns every outcome
// (set-up error, transfer error, HTTP status, CIM error in the answer) into one status code, the
// first one found, plus the flag bits of m_Info:
//
//   0            success
//   1 to 99      libcurl's code of a failed option or transfer (7 no connection, 22 HTTP error
//                status, 28 time-out, 42 aborted by the progress check, 52 empty answer)
//   CIM status   the CODE of an ERROR element in the answer (1001 when missing or below 1)
//   1001         general failure
//   5000         user, password or port missing       5001  no body
//   5002         body not parsable                     5003  no server address
//   5004         no local address                      5005  no CIM namespace found
//   10000 + n    HTTP status n other than 200, or the value n of a "CIMStatusCode" header
//
// Transfers follow no redirection, speak http and https only, check the server's certificate and
// name unless m_VerifyPeer is 0, and send credentials over plain http only when the settings allow
// it (CIMsettings.h). A connection is used by one thread at a time; a copy (for another thread)
// has its own handle, request and answer and shares only m_ErrCnt and m_SharedLock.
#pragma once

#include "CIMelement.h"

#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vxwbem {

namespace Internals {
struct CIMsink;
}

// m_Info bits.
inline constexpr uint32_t CIM_INFO_AUTH_FAILED = 0x200;
inline constexpr uint32_t CIM_INFO_NO_CONNECT = 0x400;

// Indication work in progress in the process (a subscription being made, an indication being
// read); while it is not 0 every transfer gets the longer time-out.
extern std::atomic<int> indication_busy;

// The record handed to the progress check of one transfer.
struct CIMprogress {
    int64_t m_Start = 0;   // seconds since 1970 when the measurement started; 0 before
    int64_t m_Last = 0;    // seconds since 1970 at the last check
    unsigned m_FixUps = 0; // restarts of the measurement (the first check is one)
    double m_Bytes = 0;    // bytes received and sent at the last progress
    int m_TimeOut = 0;     // seconds the transfer may go without progress
    std::string m_Host;    // for trace lines
};

// The progress check of every transfer: 0 continues, 1 aborts (libcurl then ends with 42).
int checkProgress(CIMprogress* progress, double totalToReceive, double received, double totalToSend,
                  double sent);

class CIMconnection {
public:
    std::string m_Hostname;
    std::string m_User;
    std::string m_Passwd;
    std::string m_Protocol; // "http" or "https"
    std::string m_Port;     // decimal text
    std::string m_CACertFile;
    std::string m_ClientCertFile;
    std::string m_ClientKeyFile;
    int32_t m_VerifyPeer = 1;
    int32_t m_ErrCode = 0;
    uint32_t m_Info = 0;
    int32_t m_MessageID = 1000;
    uint32_t m_CreationTime;
    int32_t m_ExtraTimeOut = 0;
    std::shared_ptr<int32_t> m_ErrCnt;
    std::shared_ptr<TLX::Threading::Native_OS::CCriticalSection> m_SharedLock;
    bool m_NoIPCheck = false;
    std::string m_Request;
    std::string m_ResponseHeader;
    std::string m_Response;
    CIMelement m_ResponseTree;
    std::string m_LocalIP;
    std::string m_ServerIP;
    std::string m_FQDN;
    std::string m_OSName;
    void* m_Curl = nullptr;    // libcurl easy handle
    void* m_Headers = nullptr; // libcurl string list of the last request's header lines
    TLX::Threading::Native_OS::CCriticalSection m_Lock;
    // libcurl's result of the last transfer (0 when it succeeded or none was made). Retries look
    // at it, not at m_ErrCode: a CIM status code of the answer shares its numbers with libcurl's.
    int32_t m_TransferCode = 0;

    static uint32_t m_MaxESXIConnectionAttempts;

    CIMconnection();
    CIMconnection(const CIMconnection& other);
    ~CIMconnection();
    CIMconnection& operator=(const CIMconnection& other);

    int initCurlHandle();
    void releaseCurlHandle();
    void duplicateCurlHandle(void* curl);
    void cleanXMLbuffer();
    // Sends m_Request as the CIM method method on object (a namespace path) and analyses the
    // answer; the status, also kept in m_ErrCode.
    int sendRequest_recvResponse(const char* method, const char* object);
    // Records a status unless one is recorded already (the first wins); returns m_ErrCode.
    int SetCimStatus_FL(int code, const char* message, const char* file, int line);
    int ChkCimStatus() const { return m_ErrCode; }
    void SetExtraTimeOut(int seconds) { m_ExtraTimeOut = seconds; }
    void Debug_Request_Response() const;
    // Resolves host into its first address that is not a loopback address and, when name is given,
    // the name registered for it; 5003 in m_ErrCode when there is no such address.
    void setIPAddress(const std::string& host, std::string& address, std::string* name);
    void setOSName(const std::string& name) { m_OSName = name; }

private:
    // Where the data callbacks of the current transfer write; set for each transfer.
    std::unique_ptr<Internals::CIMsink> m_BodySink;
    std::unique_ptr<Internals::CIMsink> m_HeaderSink;
    // Analyses the answer of a finished transfer whose libcurl result was code.
    void AnalyseAnswer(int code);
};

#define SetCimStatus(code, message) SetCimStatus_FL((code), (message), __FILE__, __LINE__)

} // namespace vxwbem
