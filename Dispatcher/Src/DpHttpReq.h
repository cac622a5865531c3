// HTTP requests of the service port: the request object every module's DealRequest receives
// (CDLL_HttpReqBase, exported; CHttpReq implements it), and the line reader of one HTTP connection
// (CHttpSocket).
//
// The dispatcher speaks HTTP itself. Everything a client sends is bounded: a line (request line or
// header) may hold MAX_LINE_LENGTH characters, a head MAX_HEADER_LINES header lines, a declared
// body MAX_POST_DATA_SIZE bytes, and a whole request head has to arrive within the connection's
// read time-out. A connection takes its next request in without waiting (RequestArrived) and
// waits for the rest of its head and body in the intake, so a client that trickles either holds no
// thread; a head that breaks a rule of HTTP is answered with its status (400, 413, 414, 431) and
// the connection closes. One request object and one line reader serve all requests of a
// connection in turn, on one thread at a time.
//
// A request also travels between modules in its transfer form over the tagged protocol
// (TransferRequest, Read); a request read that way is buffered: its body and then its answer live
// in the request's buffer, and TransferResponse hands the answer back to the connection's request.
//
// The code is split by concern: the line reader (DpHttpSocket.cpp), the head parser
// (DpHttpReq.cpp), the relay (DpHttpRelay.cpp), parameters and body (DpHttpParams.cpp), the
// answers (DpHttpAnswer.cpp) and the transfer form (DpHttpTransfer.cpp); the message format
// itself (fields, bounds of a head, reason phrases) is the base library's (TlxHttp.h).
//
// A target "/proxy/<host>/..." names this server or another one. Another one is relayed only for a
// logged-in session over TLS, with WorkAsProxy on, to a host of the ProxyHosts setting, and only
// after that host's certificate was verified.
#pragma once

#include "DpHttpContext.h"

#include "TlxHttp.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxStrings.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace DP {

class CHttpSocket;
class CDLL_HttpReq;
class CPortConnection;

class CDLL_HttpReqBase {
public:
    // The largest body a request may declare.
    static const uint64_t MAX_POST_DATA_SIZE;

    CDLL_HttpReqBase() = default;
    CDLL_HttpReqBase(const CDLL_HttpReqBase&) = delete;
    CDLL_HttpReqBase& operator=(const CDLL_HttpReqBase&) = delete;

    // A request in its transfer form, owned by the caller: its body and its answer are kept in
    // its buffer. A declared body above MAX_POST_DATA_SIZE raises 0x2101000B, a body that differs
    // from its declared length 0x21010008.
    static CDLL_HttpReq* Read(TLX::Sockets::CTlxSocket& socket);

    // Decodes "+" and "%xx" in place; a "%" without two hexadecimal digits stays.
    virtual const char* DecodeURL(TLX::Strings::CStringVar& text) = 0;
    // The answer between connection and tagged socket: a request of a connection copies the
    // answer that arrives to the connection; a buffered request writes its answer as one block.
    virtual unsigned TransferResponse(TLX::Sockets::CTlxSocket& socket) = 0;
    // An answer from memory: the header with the body's length, then the body.
    virtual unsigned SendResponse(const void* body, uint64_t length, unsigned status,
                                  const char* contentType, unsigned cacheSeconds) = 0;
    // A file as the answer (type by the name's extension when empty); a name that cannot be
    // served is answered with an empty 404.
    virtual unsigned SendResponseFile(const char* fileName, const char* contentType,
                                      unsigned cacheSeconds) = 0;
    // The status line and header of an answer whose body of length bytes follows with SendData.
    virtual unsigned SendResponseHeader(uint64_t length, unsigned status, const char* contentType,
                                        unsigned cacheSeconds) = 0;
    // Body bytes of the current answer; more than it declared raises 0x21010016.
    virtual unsigned SendData(const void* data, uint64_t length) = 0;
    // The file of the web folder that the request's path names.
    virtual unsigned SendRequestedFile() = 0;
    // Query (and, at the first access, body) parameters by name, decoded: with a default, 1 found
    // and 129 missing; without one, a missing parameter raises 0x21010005.
    virtual unsigned GetQueryParam(const char* name, unsigned& value, unsigned defaultValue) = 0;
    virtual unsigned GetQueryParam(const char* name, unsigned& value) = 0;
    virtual unsigned GetQueryParam(const char* name, TLX::Strings::CStringVar& value,
                                   const char* defaultValue) = 0;
    virtual unsigned GetQueryParam(const char* name, TLX::Strings::CStringVar& value) = 0;
    // Reads n bytes of the body; more than is left raises 0x2101000B.
    virtual unsigned ReadData(void* destination, uint64_t n) = 0;
    virtual unsigned IsSecure() = 0;
    virtual ~CDLL_HttpReqBase() = default;
    // Writes the transfer form, with the body not read yet.
    virtual unsigned TransferRequest(TLX::Sockets::CTlxSocket& socket) = 0;
    // The peer group of the request's client (DP::PeerGroup), in which the service port counts
    // its callers: the account at the other end of a loopback connection, as the kernel tells,
    // or the /24 or /64 of a peer off this machine; by the client's address alone for a request
    // that came in its transfer form.
    std::string PeerGroup();
    // Whether the request's client is a local caller that the kernel names as an administrator
    // (root, a member of group 0 or of RaidAdminGroup); a peer off this machine, or a request that
    // came in its transfer form, never is.
    bool FromAdministrator();
    // Whether the client has closed its connection, or the connection broke, while its request
    // was served: an answer now reaches nobody. False for a request in its transfer form, whose
    // answer goes back to the one that relayed it.
    bool ClientGone();
    // The request was served for an administrator who has logged in (a session of an
    // administrator's login): its connection draws on the administrators' reserve of the port's
    // connections from now on, and never gives way to another caller's. Nothing for a request in
    // its transfer form.
    void ServedAnAdministrator();
    // Whether the account of that name is an administrator (root, a member of group 0 or of
    // RaidAdminGroup), as the name service tells: what a client names in the login data it sends
    // before it has logged in, which its login then proves or not.
    static bool NamesAnAdministrator(const std::string& userName);
    // How many login windows of a module may wait for their logins, of all callers together: what
    // the port's budget of connections allows (CDispatcher::LoginWindows).
    static size_t LoginWindowBound();
    // The group in which the peer group shares such a bound (DP::ShareGroup).
    static std::string ShareGroupOf(const std::string& peerGroup);
    // A module that answers the request in its own time (a long poll) parks it rather than keep
    // a thread waiting: Park gives the request a wait of ms and a key (m_uParkKey), and the
    // module returns URET_AwaitWake from DealRequest. The request then waits in the intake
    // without a thread, its connection counted as before, until the module wakes it with the key
    // (WakeParked), its wait ends, its client closes or sends more, or its connection gives way
    // to a newer one; DealRequest is then called again with the same request, m_bResumed set,
    // and m_bParkEnds set when it is to be answered now (the connection gave way, the client
    // sent more, the service stops). 0 for a request that cannot wait so (one in its transfer
    // form): the module waits on its thread.
    uint64_t Park(unsigned ms);
    // Wakes the parked request of that key: at once, or as soon as it reaches the intake. A key
    // whose request has been woken already wakes nothing.
    static void WakeParked(uint64_t key);

    uint32_t m_uUserValue = 0;
    uint32_t m_bPostData = 0;
    uint32_t m_bKeepAlive = 0;
    // Body bytes not read yet.
    uint64_t m_uContentLength = 0;
    TLX::Strings::TString<256> m_RequestURI;
    TLX::Strings::TString<256> m_Parameter;
    TLX::Strings::TString<64> m_Host;
    TLX::Strings::TString<64> m_Server;
    TLX::Strings::TString<32> m_Language;
    TLX::Strings::TString<64> m_AcceptLanguage;
    TLX::Strings::TString<128> m_UserAgent;
    TLX::Strings::TString<64> m_Cookie;
    TLX::Strings::TString<64> m_CookiePath;
    TLX::Strings::TString<64> m_Ticket;
    TLX::Strings::TString<64> m_LoginInfo;
    TLX::Strings::TString<64> m_IfModifiedSince;
    TLX::Strings::TString<32> m_HttpVersion;
    TLX::Strings::TString<64> m_ClientAddress;
    uint8_t m_bNoCASLogout = 0;
    uint8_t m_bFlag2 = 0;
    // Of a parked request (Park): its key, called again (m_bResumed), to be answered now
    // (m_bParkEnds).
    uint64_t m_uParkKey = 0;
    uint8_t m_bResumed = 0;
    uint8_t m_bParkEnds = 0;
};

class CDLL_HttpReq : public CDLL_HttpReqBase {};

// The line reader of one HTTP connection over its socket, which it does not own.
class CHttpSocket {
public:
    static constexpr size_t BUFFER_SIZE = 1460;
    static constexpr size_t MAX_LINE_LENGTH = TLX::Http::MAX_LINE_LENGTH;

    // address and group: the peer's, as the connection arrived (a peer that has gone since, as
    // a client that goes right after its request, is named by the system no more); empty, asked
    // of the system when first needed.
    CHttpSocket(TLX::Sockets::CSocket& socket, unsigned cID, std::string address = {},
                std::string group = {})
        : m_Socket(socket), m_uCID(cID), m_PeerAddress(std::move(address)),
          m_PeerGroup(std::move(group)) {}

    // Starts the bound of one request head: it has to be complete within the socket's time-out.
    void StartHead();
    // Takes in what the peer has sent so far, without waiting: true when the next request is here
    // whole (its head and the body its head declares), when what is here already breaks a bound
    // of a head, or when the peer closed (ReadHeader and the body's reads then take it without
    // waiting); false while some of it is still to come. With look, a socket that has not seen
    // bytes arrive asks its own event once whether some did.
    bool RequestArrived(bool look = true);
    // While the head of the awaited request is here and its body is not: when the body has to be
    // here whole.
    std::optional<std::chrono::steady_clock::time_point> BodyDue() const;
    // Whether bytes of a next request have come (a connection that gives way before its request
    // was served is answered then, one that idles is closed).
    bool RequestBegun() const;
    // The answer that ended the connection has gone: what the client still sends is to be
    // discarded for a while before the close (Linger), so that the close does not reset the
    // connection before the client has read the answer.
    bool Lingers() const { return m_bLinger; }
    // Takes in and drops what the client has sent by now, without waiting; false once the
    // connection is to close: the client closed it, or it sent LINGER_BYTES in all.
    bool Linger();
    // What the client still sends is discarded until it has sent nothing for LINGER_MS, for at
    // most LINGER_TOTAL_MS and LINGER_BYTES, before the socket closes: a close while the client
    // still sends resets the connection, and a client that writes its whole request before it
    // reads (a token of a megabyte, on a loaded machine) then never reads the answer. Room for a
    // refused request of four times the largest body taken, and for a client that sends it
    // slowly; the connection waits in the intake meanwhile, without a thread.
    static constexpr unsigned LINGER_MS = 2000;
    static constexpr unsigned LINGER_TOTAL_MS = 10000;
    static constexpr uint64_t LINGER_BYTES = 4 * 1048576;
    // The next whole line, without its line end, however the bytes arrived. A line longer than
    // MAX_LINE_LENGTH raises 0x21010002; retries empty reads in a row, the end of the stream or
    // the head's time-out raise the base library's connection and time-out errors.
    unsigned ReadLn(std::string& line, unsigned retries);
    // Exactly n bytes: buffered ones first. Bytes that have not arrived yet are waited for, each
    // read within the socket's time-out, however many empty reads that takes.
    unsigned Read(void* destination, uint64_t n);
    // The bytes of the current request head as they were received.
    const std::string& RawHead() const { return m_RawHead; }
    // The received bytes not read yet, which are then consumed.
    std::string TakeUnread();
    // Whether received bytes wait to be read.
    bool HasUnread() const { return m_uPos < m_uCount || m_uPendingPos < m_Pending.size(); }
    // Shuts a connected socket down in both directions and closes it.
    unsigned Close();
    // Ends a connection that the server ends while the client may still be sending: the sending
    // side first, then what the client still sends is discarded for a short while (Lingers), so
    // that the close does not reset the connection before the client has read the last answer.
    void CloseAfterAnswer();
    TLX::Sockets::CSocket& Socket() { return m_Socket; }
    // The peer's address as text. It is asked of the system once: a connection keeps its peer.
    const std::string& PeerAddress();
    // The peer's group (DP::PeerGroup), asked of the system once, as the address is.
    const std::string& PeerGroup();
    // Whether the peer has closed its side of the connection or the connection broke, without
    // waiting.
    bool PeerGone();
    // A request of the connection was served for an administrator who has logged in
    // (CDLL_HttpReqBase::ServedAnAdministrator), which the connection is told when its request
    // is done.
    void ServedAnAdministrator() { m_bAdministrator = true; }
    bool Administrator() const { return m_bAdministrator; }
    // The port's connection this reader serves, which a parked request waits in; null for a
    // reader of another kind.
    CPortConnection* m_pConnection = nullptr;

private:
    // Refills the buffer with at least one byte.
    void Fill(unsigned retries);

    TLX::Sockets::CSocket& m_Socket;
    unsigned m_uCID;
    char m_Buffer[BUFFER_SIZE + 1] = {};
    size_t m_uCount = 0;
    size_t m_uPos = 0;
    std::string m_RawHead;
    std::string m_PeerAddress;
    std::string m_PeerGroup;
    std::chrono::steady_clock::time_point m_Deadline = std::chrono::steady_clock::time_point::max();
    // Bytes taken in by RequestArrived, read before the socket's; m_uPendingPos of them are read.
    std::string m_Pending;
    size_t m_uPendingPos = 0;
    // How far RequestArrived has looked through m_Pending; once the head is whole, the bytes of
    // the request with its body (0 before), and when the body has to be here.
    TLX::Http::CHeadScanner m_HeadScanner;
    size_t m_uRequestSize = 0;
    std::chrono::steady_clock::time_point m_BodyDue;
    bool m_bAdministrator = false;
    // CloseAfterAnswer was called, and what Linger discarded.
    bool m_bLinger = false;
    uint64_t m_uLingered = 0;
};

class CHttpReq : public CDLL_HttpReq {
public:
    // ReadHeader's results besides 1.
    static constexpr unsigned URET_ProxyConnection = 0x1010004;
    static constexpr unsigned URET_BadHeader = 0x1010005;
    // The most header lines one request may carry.
    static constexpr unsigned MAX_HEADER_LINES = TLX::Http::MAX_HEADER_LINES;
    // Files are sent in pieces of this size.
    static constexpr uint64_t FILE_PIECE = 131072;
    // A body travels in its transfer form in blocks of at most this size.
    static constexpr uint64_t TRANSFER_PIECE = 32768;
    // A buffered answer goes back as one block of the tagged protocol, which bounds its size.
    static constexpr uint64_t MAX_BUFFERED_ANSWER = TLX::Sockets::CTlxSocket::MAX_ITEM_LENGTH;
    // A relayed connection is copied in pieces of one TCP segment's payload.
    static constexpr size_t RELAY_PIECE = 1460;
    static constexpr unsigned RELAY_CONNECT_TIMEOUT = 30000;

    // A request of the connection of socket; null for a request in its transfer form. A request
    // made without a context uses the running dispatcher's.
    explicit CHttpReq(CHttpSocket* socket, CHttpContext* context = nullptr)
        : m_pSocket(socket), m_pContext(context) {}

    // Reads the next request's head: 1, or URET_BadHeader for a method that is not served (only
    // the request line is read then), or URET_ProxyConnection when the request was relayed to
    // another host and the connection is finished. Every other problem is raised; when the head
    // broke a rule of HTTP, Refusal() tells the status that answers it.
    unsigned ReadHeader(unsigned retries);
    // The status that refuses the last head read (414 request line too long, 431 header lines
    // too long or too many, 413 body too large, 400 any other fault of the head); 0 when it broke
    // no rule, or the connection ended or stayed silent.
    unsigned Refusal() const { return m_uRefusal; }
    // Answers the refused head with its status and tells the client that the connection closes:
    // what the client sent after it cannot be told apart from the next request.
    unsigned SendRefusal();
    // Reads and drops what is left of the body of a request whose method takes none (GET, HEAD,
    // DELETE): a body its client sent anyway is framed by its length as any other, and never read
    // as the next request.
    void SkipBody();

    const char* DecodeURL(TLX::Strings::CStringVar& text) override;
    unsigned TransferResponse(TLX::Sockets::CTlxSocket& socket) override;
    unsigned TransferRequest(TLX::Sockets::CTlxSocket& socket) override;
    unsigned GetQueryParam(const char* name, unsigned& value, unsigned defaultValue) override;
    unsigned GetQueryParam(const char* name, unsigned& value) override;
    unsigned GetQueryParam(const char* name, TLX::Strings::CStringVar& value,
                           const char* defaultValue) override;
    unsigned GetQueryParam(const char* name, TLX::Strings::CStringVar& value) override;
    unsigned ReadData(void* destination, uint64_t n) override;
    unsigned IsSecure() override;
    unsigned SendResponse(const void* body, uint64_t length, unsigned status,
                          const char* contentType, unsigned cacheSeconds) override;
    unsigned SendResponseFile(const char* fileName, const char* contentType,
                              unsigned cacheSeconds) override;
    unsigned SendResponseHeader(uint64_t length, unsigned status, const char* contentType,
                                unsigned cacheSeconds) override;
    unsigned SendData(const void* data, uint64_t length) override;
    unsigned SendRequestedFile() override;

    // The host and port by which this server's own answers name it (the codebase of a launch file,
    // the target of the redirect to HTTPS): the request's Host field where it names this server
    // (its configured or full name, or the address the connection arrived at) with an optional
    // port, else the server's own name and port. A client never chooses where it is sent.
    std::string CodebaseHost();
    // A permanent redirect to target, without a body.
    unsigned SendRedirectHeader(const char* target);
    // A 404 answer (SendError).
    unsigned BadRequest();
    // Answers with the file opened as descriptor (negative: it could not be opened), fileName
    // naming it; a file that cannot be served gets a 404.
    unsigned SendOpenedFile(int descriptor, const char* fileName, const char* contentType,
                            unsigned cacheSeconds);
    // An answer of the status that the port makes itself: without a body, or, for a request under
    // the REST prefix, with the REST interface's JSON error body.
    unsigned SendError(unsigned status);

    // The path of the request line as it came, before any escape was decoded (m_RequestURI holds
    // it decoded): where a path is split into segments, "%2F" must stay part of its segment.
    std::string m_RawPath;
    // The request's target lies under the REST prefix "/api/v1" (letters in any case): the
    // port's own answers to it carry the REST interface's error body.
    bool m_bRestTarget = false;
    // An OPTIONS request, which only the REST interface answers; a body it declares goes with it.
    bool m_bOptions = false;
    // The connection came through a listener that the port keeps for the REST module
    // (CModuleListener): every request on it is the module's, served as it came (a "/proxy/"
    // target is relayed nowhere) and answered with the REST interface's error bodies, and a body
    // of unknown length (a transfer coding) is refused as too large, as the module refuses it.
    bool m_bForModule = false;

    // Whether a target lies under the REST prefix: "/api/v1" in any case, then its end, a "/", a
    // query or a fragment, whatever the rest holds.
    static bool RestTarget(const std::string& target);

    // The content type of a file name by its extension (case matters).
    static const char* ContentType(const std::string& fileName);
    // "%a, %d %b %Y %H:%M:%S GMT" of the time in UTC, with English names.
    static std::string TimeText(int64_t time);

    CHttpSocket* m_pSocket;
    int64_t m_tResponse = 0;
    uint64_t m_uSendRemaining = 0;
    TLX::Strings::TString<32> m_Date;
    TLX::Strings::TString<32> m_LastModified;
    // The request came in its transfer form: its body, then its answer, are kept in m_pBuffer.
    bool m_bBuffered = false;
    std::unique_ptr<char[]> m_pBuffer;
    uint64_t m_uBufferSize = 0;
    uint64_t m_uBufferPos = 0;

private:
    // Read fills a new request's buffer.
    friend class CDLL_HttpReqBase;

    // The request's context; null when there is none (no dispatcher runs).
    CHttpContext* Context() const;

    CHttpContext* m_pContext;

    bool m_bBodyTaken = false;
    unsigned m_uRefusal = 0;
    // The value of the first Content-Length header line of the head; -1 when none came.
    int64_t m_iDeclaredLength = -1;
    // A HEAD request: its answers carry the header only.
    bool m_bHeadOnly = false;
    // Bytes of the current answer's header not sent yet; body bytes come after them.
    uint64_t m_uHeaderRemaining = 0;

    // Sends the header text of an answer whose body has length bytes.
    void SendHead(const std::string& head, uint64_t length);
    // The status line and header of SendResponseHeader, as text.
    std::string ResponseHead(uint64_t length, unsigned status, const char* contentType,
                             unsigned cacheSeconds);
    // Sends an answer whose body is at hand: header and body go in one write, one record of
    // TLS, with nothing held back for the client's acknowledgement of a piece before it.
    void SendWhole(std::string head, const void* body, uint64_t length);

    // Takes the body into the parameters once, before the first parameter is looked up.
    void TakeBody();
    // n body bytes from the connection or, buffered, from the buffer.
    void ReadBody(void* destination, uint64_t n);
    // Makes the buffer hold at least size bytes; raises 0x2101000B when it cannot.
    void ReserveBuffer(uint64_t size);
    // The header line's effect on the request.
    void HeaderLine(const std::string& line);
    // Whether host resolves to the address this connection arrived at.
    bool NamesThisConnection(const std::string& host);
    // Whether host is an address or one of this server's own names: those may be resolved
    // whatever the relay policy says, since no client chooses what they resolve to.
    bool IsOwnName(const std::string& host);
    // Relays the connection, its head already read, to host; the connection is finished then.
    unsigned Relay(const std::string& host);
    // Copies the bytes of both connections to each other until one ends or fails, or both stay
    // silent for the connection's time-out.
    void CopyBothWays(TLX::Sockets::CSocket& remote);
};

} // namespace DP
