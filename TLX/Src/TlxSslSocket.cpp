// The TLS socket: the handshake, reads, writes and shutdowns through OpenSSL over the plain
// socket's non-blocking handle, with OpenSSL's wants turned into waits on the socket's event.
//
// OpenSSL reads and writes the descriptor itself, bypassing the plain socket's calls that re-arm
// its events; so every place that meets "want read" or "want write", or that stops
// reading while bytes may still be in the socket, re-arms that event itself. OpenSSL's own socket
// BIO writes with write(2), which raises SIGPIPE on a connection the peer dropped; the connections
// here write through a BIO that sends with MSG_NOSIGNAL instead, so a dropped peer is an EPIPE
// like any other failure and no TLS call has to hold the signal back or ask how it is handled.
#include "TlxSslSocket.h"

#include "Linux/TlxSocket_Linux.h"
#include "TlxSslInternal.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/socket.h>

namespace TLX::Sockets {

using Internals::Linux::FD_READ;
using Internals::Linux::FD_WRITE;
using Threading::CThrowState;

namespace {

constexpr unsigned TRACE_DETAIL = TRACE_SOCKET_DETAIL;
constexpr unsigned TRACE_ERROR = 0x40000000;
constexpr unsigned MAX_RETRIES = 800;
constexpr unsigned MAX_SHUTDOWN_CALLS = 6;

// The socket BIO's write with MSG_NOSIGNAL; everything else is OpenSSL's socket BIO.
int SendWithoutSignal(BIO* bio, const char* data, int length) {
    const int descriptor = static_cast<int>(BIO_get_fd(bio, nullptr));
    errno = 0;
    const auto sent = static_cast<int>(
        ::send(descriptor, data, static_cast<size_t>(length > 0 ? length : 0), MSG_NOSIGNAL));
    BIO_clear_retry_flags(bio);
    if (sent <= 0 && BIO_sock_should_retry(sent))
        BIO_set_retry_write(bio);
    return sent;
}

const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        const BIO_METHOD* plain = BIO_s_socket();
        BIO_METHOD* made = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
        if (made && (!BIO_meth_set_write(made, SendWithoutSignal) ||
                     !BIO_meth_set_read(made, BIO_meth_get_read(plain)) ||
                     !BIO_meth_set_puts(made, BIO_meth_get_puts(plain)) ||
                     !BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(plain)) ||
                     !BIO_meth_set_create(made, BIO_meth_get_create(plain)) ||
                     !BIO_meth_set_destroy(made, BIO_meth_get_destroy(plain)))) {
            BIO_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

// SSL_set_fd with the BIO above; the descriptor stays the socket's to close.
bool SetDescriptor(SSL* ssl, int descriptor) {
    const BIO_METHOD* method = SocketMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_fd(bio, descriptor, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    return true;
}

// Keeps errno across a trace, which may change it before the TLS call is judged.
class CKeepErrno {
public:
    CKeepErrno() : m_iSaved(errno) {}
    CKeepErrno(const CKeepErrno&) = delete;
    CKeepErrno& operator=(const CKeepErrno&) = delete;
    ~CKeepErrno() { errno = m_iSaved; }

private:
    int m_iSaved;
};

int ClampSize(uint64_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// Traces every queued OpenSSL error; the first one's code, 0 when the queue was empty.
unsigned long TraceSslErrors() {
    unsigned long first = 0;
    const char* file = nullptr;
    int line = 0;
    while (unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) {
        if (!first)
            first = code;
        const char* library = ERR_lib_error_string(code);
        TLX_TRACE(TRACE_DETAIL, "SSL_ERROR %d:%s:%s:%d", code, library ? library : "",
                  file ? file : "", line);
    }
    return first;
}

// How many times sockets gave back their record buffers, for the tests.
std::atomic<size_t> g_BuffersReleased{0};

} // namespace

CSslSocket::~CSslSocket() {
    CSocket::Abort();
    FreeConnection();
}

void CSslSocket::FreeConnection() {
    if (m_pSsl) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
}

unsigned CSslSocket::Connect(CSocketAddr& list) {
    CThrowState ts;
    try {
        FreeConnection();
        m_PeerName.clear();
        unsigned result = CSocket::Connect(list);
        GetPeerAddr().GetAddress(m_PeerName);
        return result;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::StartConnect(CSocketAddr& list) {
    CThrowState ts;
    try {
        FreeConnection();
        m_PeerName.clear();
        unsigned result = CSocket::StartConnect(list);
        list.GetAddress(m_PeerName);
        return result;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::Connect(const Strings::CSubStringRef& host, unsigned port) {
    return Connect(std::string(host.data(), host.size()), port);
}

unsigned CSslSocket::Connect(const std::string& host, unsigned port) {
    CThrowState ts;
    try {
        // The plain connect resolves the name and connects to the list, which records the
        // address; the name itself is what the peer's certificate must carry.
        unsigned result = CSocket::Connect(host, port);
        if (!host.empty())
            m_PeerName = host;
        return result;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::Attach(uint64_t socket) {
    CThrowState ts;
    try {
        FreeConnection();
        m_PeerName.clear();
        return CSocket::Attach(socket);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::MakeSecure(CSslContext& context) {
    CThrowState ts;
    try {
        if (IsSecure())
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_SECURE, "");
        if (!m_pSsl)
            m_pSsl = context.NewConnection((m_uFlags & FLAG_ATTACHED) ? 0 : 1, m_PeerName);
        return Handshake();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::MakeSecure(CSslContext& context, CSslSession& session) {
    CThrowState ts;
    try {
        if (IsSecure())
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_SECURE, "");
        if (!m_pSsl)
            m_pSsl = context.NewConnection((m_uFlags & FLAG_ATTACHED) ? 0 : 1, m_PeerName);
        if (SSL_set_session(m_pSsl, session) != 1)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SESSION_REUSE, "");
        return Handshake();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::HandshakeStep(CSslContext& context) {
    CThrowState ts;
    try {
        if (IsSecure())
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_SECURE, "");
        if (!m_pSsl) {
            m_pSsl = context.NewConnection(0, m_PeerName);
            SSL_set_mode(m_pSsl, SSL_MODE_AUTO_RETRY);
            if (m_hSocket == INVALID_SOCKET || !SetDescriptor(m_pSsl, Descriptor()))
                TLX_RAISE_SSL(ts, TLX_ERR_SSL_HANDLE_ALLOC, "");
            // A request's record is taken in with one read, not its header and then the rest.
            // What is read ahead counts as pending wherever the readable flag is judged.
            SSL_set_read_ahead(m_pSsl, 1);
        }
        ERR_clear_error();
        int result = SSL_accept(m_pSsl);
        if (result <= 0 && SSL_get_error(m_pSsl, result) == SSL_ERROR_WANT_READ)
            return 0;
        unsigned done = 1;
        // A failure is judged as in a whole hand-shake; a full send buffer is waited out there.
        if (result > 0 || !CheckSslCall(result, SF_ACCEPT))
            Secured();
        else
            done = Handshake();
        // A half hand-shake that waits gives its buffers back as before. Where each thread keeps a
        // record buffer (KeepRecordBuffers), a secured connection goes on giving them back after
        // every record, and its next record takes one from its thread's without a turn at the
        // allocator. Otherwise the caller, which waits for the peer itself, knows when the
        // connection idles and gives them back then (ReleaseBuffers): a busy kept-alive connection
        // keeps them from one request to the next instead of freeing and taking some 33 KB anew
        // for each, which goes past the allocator's per-thread cache to its shared lock.
        if (done && !RecordBuffersKept())
            SSL_clear_mode(m_pSsl, SSL_MODE_RELEASE_BUFFERS);
        return done;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

bool CSslSocket::ReleaseBuffers() {
    // OpenSSL refuses while a record is partly read or written, or bytes read ahead wait.
    if (!m_pSsl || SSL_free_buffers(m_pSsl) != 1)
        return false;
    g_BuffersReleased.fetch_add(1, std::memory_order_relaxed);
    return true;
}

size_t CSslSocket::BuffersReleased() {
    return g_BuffersReleased.load(std::memory_order_relaxed);
}

unsigned CSslSocket::Handshake() {
    CThrowState ts;
    try {
        SSL_set_mode(m_pSsl, SSL_MODE_AUTO_RETRY);
        if (m_hSocket == INVALID_SOCKET || !SetDescriptor(m_pSsl, Descriptor()))
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_HANDLE_ALLOC, "");
        bool server = (m_uFlags & FLAG_ATTACHED) != 0;
        SSL_FUNCTIONS function = server ? SF_ACCEPT : SF_CONNECT;
        m_uOpStart = 0;
        m_bHandshaking = true;
        struct CHandshakeEnd {
            bool& bFlag;
            ~CHandshakeEnd() { bFlag = false; }
        } end{m_bHandshaking};
        for (int attempt = 1;; ++attempt) {
            ERR_clear_error();
            int result = server ? SSL_accept(m_pSsl) : SSL_connect(m_pSsl);
            {
                CKeepErrno keep;
                TLX_TRACE(TRACE_DETAIL, "Before CheckSslCall nr=%d, iRet=%d", attempt, result);
            }
            if (result > 0 || !CheckSslCall(result, function))
                break;
        }
        Secured();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CSslSocket::Secured() {
    // A finished hand-shake leaves the send buffer empty. What the client sent right behind its
    // last hand-shake record may have come in with it, read ahead: it is there to read now, and
    // the socket's descriptor will not tell of it again.
    m_uFlags |= FLAG_SECURE | FD_WRITE;
    if (SSL_has_pending(m_pSsl))
        m_uFlags |= FD_READ;
}

void CSslSocket::WaitForFlag(unsigned flag) {
    while (!(m_uFlags & flag)) {
        if (m_bHandshaking)
            DoWait();
        else
            CSocket::Wait();
    }
}

unsigned CSslSocket::CheckSslCall(int result, SSL_FUNCTIONS function) {
    const int osError = errno;
    CThrowState ts;
    try {
        TLX_TRACE(TRACE_DETAIL, "Begin CheckSslCall() sslFunctionReturnValue=%d, sslFunction=%d",
                  result, static_cast<int>(function));
        int judged = result;
        if (result == 1 && function == SF_SHUTDOWN)
            return 0;
        if (result == 0 && function == SF_SHUTDOWN) {
            // Our close notification went out; the peer's has not arrived yet.
            Wait(100);
            ERR_clear_error();
            int second = SSL_shutdown(m_pSsl);
            TLX_TRACE(TRACE_DETAIL, "2. SSL_shutdown() returns %d ... ", second);
            if (second == 1) {
                TLX_TRACE(TRACE_DETAIL, "but all is good!");
                return 0;
            }
            if (second == -1) {
                int error = SSL_get_error(m_pSsl, second);
                TLX_TRACE(TRACE_DETAIL, "SSL_get_error returns=%d", error);
                if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ ||
                    error == SSL_ERROR_WANT_WRITE) {
                    TLX_TRACE(TRACE_DETAIL, "but all is good!");
                    return 0;
                }
            }
            judged = second;
        } else if (result != -1 && result != 0 && result != 1) {
            return 1;
        }
        if (judged == 0 || judged == 1)
            TLX_TRACE(TRACE_DETAIL, "Mit Durchfall %d", judged);
        TLX_TRACE(TRACE_DETAIL, "Case %d: ", judged);
        int error = SSL_get_error(m_pSsl, judged);
        TLX_TRACE(TRACE_DETAIL, "SSL_get_error returns=%d", error);
        switch (error) {
        case SSL_ERROR_NONE:
            return 0;
        case SSL_ERROR_SSL: {
            // OpenSSL 3 reports a connection that ended without close notification here.
            unsigned long newest = ERR_peek_last_error();
            if (ERR_GET_LIB(newest) == ERR_LIB_SSL &&
                ERR_GET_REASON(newest) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                TLX_TRACE(TRACE_DETAIL, "Unexpected EOF from the peer happend (SSL_ERROR_SYSCALL "
                                        "and ERR_get_error == 0).");
                TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
            }
            unsigned long first = TraceSslErrors();
            if (!first)
                TLX_RAISE(ts, TLX_ERR_SOCKET_FUNCTION, "");
            TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION,
                             (Exceptions::NATIVE_ERROR{4, unsigned(first)}), "");
        }
        case SSL_ERROR_WANT_READ:
            // The socket tells when the rest of the record is there: no fixed pause.
            m_uFlags &= ~FD_READ;
            m_Event.Reenable(FD_READ);
            WaitForFlag(FD_READ);
            return 1;
        case SSL_ERROR_WANT_WRITE:
            m_uFlags &= ~FD_WRITE;
            m_Event.Reenable(FD_WRITE);
            // The flag stays set: the event that set it is taken, so a counted Write that found
            // it cleared would report "would block" until the socket next fills up.
            WaitForFlag(FD_WRITE);
            return 1;
        case SSL_ERROR_SYSCALL:
            return CheckSyscall(ts, function, osError);
        case SSL_ERROR_ZERO_RETURN:
            m_bEndOfStream = true;
            if (function == SF_READ) {
                m_uFlags &= ~FD_READ;
                TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
            }
            if (function == SF_WRITE) {
                m_uFlags &= ~FD_WRITE;
                return 0;
            }
            break;
        default:
            break;
        }
        TLX_TRACE(TRACE_ERROR, "Error=%d so an exception will be thrown", error);
        static const unsigned codes[] = {TLX_ERR_SSL_ACCEPT, TLX_ERR_SSL_CONNECT, TLX_ERR_SSL_READ,
                                         TLX_ERR_SSL_SHUTDOWN, TLX_ERR_SSL_WRITE};
        unsigned index = static_cast<unsigned>(function);
        TLX_RAISE(ts, index < 5 ? codes[index] : TLX_ERR_SSL, "");
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::CheckSyscall(CThrowState& ts, SSL_FUNCTIONS function, int osError) {
    if (ERR_peek_error() == 0) {
        TLX_TRACE(TRACE_DETAIL, "Unexpected EOF from the peer happend (SSL_ERROR_SYSCALL and "
                                "ERR_get_error == 0).");
        TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
    }
    TraceSslErrors();
    TLX_TRACE(TRACE_DETAIL, "WSAGetLastError returns=%d", osError);
    if (osError == 0 && function == SF_WRITE) {
        TLX_TRACE(TRACE_DETAIL, "Ups, normal a SSL_write will throw an exception for this case but "
                                "all is good!");
        // Tried again once the socket has room.
        m_uFlags &= ~FD_WRITE;
        m_Event.Reenable(FD_WRITE);
        WaitForFlag(FD_WRITE);
        return 1;
    }
    if (osError == 0 || osError == EINTR || osError == EAGAIN || osError == EWOULDBLOCK) {
        m_Event.Reenable(FD_READ | FD_WRITE);
        CSocket::Wait();
        return 1;
    }
    TraceSslErrors();
    TLX_TRACE(TRACE_ERROR, "Error=%d OsError=%d so an exception will be thrown",
              TLX_ERR_SOCKET_FUNCTION, osError);
    TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, (Exceptions::NATIVE_ERROR{2, unsigned(osError)}),
                     "");
}

unsigned CSslSocket::Read(void* buffer, uint64_t size, uint64_t* count, READ_MODE mode) {
    CThrowState ts;
    try {
        TLX_TRACE(TRACE_DETAIL, "Begin Read() on socket=0x%x for max (%d) bytes", m_hSocket, size);
        if (!IsSecure()) {
            TLX_TRACE(TRACE_DETAIL, "!IsSecure()");
            return CSocket::Read(buffer, size, count, mode);
        }
        CheckUsable(ts);
        if (m_bEndOfStream)
            TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
        uint64_t local = 0;
        uint64_t& got = count ? *count : local;
        got = 0;
        m_uOpStart = 0;
        auto* target = static_cast<char*>(buffer);
        while (size) {
            if (!(m_uFlags & FD_READ) && count && got == 0) {
                TLX_TRACE(TRACE_DETAIL, "return(URET_WouldBlock)");
                return URET_WouldBlock;
            }
            int result = 0;
            bool endPending = false;
            for (unsigned attempts = 0;;) {
                ERR_clear_error();
                if (attempts > MAX_RETRIES || m_bEndOfStream) {
                    TLX_TRACE(TRACE_ERROR,
                              "No we have enough from this lazy socket=0x%x after %d retries so "
                              "we assume that she is dead!",
                              m_hSocket, attempts);
                    TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
                }
                if (mode == RM_PEEK) {
                    result = SSL_peek(m_pSsl, target, ClampSize(size));
                    CKeepErrno keep;
                    TLX_TRACE(TRACE_DETAIL, "SSL_peek() returns=%d", result);
                } else {
                    result = SSL_read(m_pSsl, target, ClampSize(size));
                    {
                        CKeepErrno keep;
                        TLX_TRACE(TRACE_DETAIL, "SSL_read() returns=%d", result);
                    }
                    // A peer may split a record into its first byte and the rest.
                    bool split = false;
                    while (result == 1) {
                        TLX_TRACE(TRACE_DETAIL, "Now we handle 1/n-1 fragments");
                        split = true;
                        ++target;
                        ++got;
                        --size;
                        if (!size)
                            break;
                        ERR_clear_error();
                        result = SSL_read(m_pSsl, target, ClampSize(size));
                    }
                    if (!size) {
                        result = 0;
                        break;
                    }
                    // A caller who asked for a count gets its byte now: it must neither wait for
                    // more nor lose it to the peer's close that came right behind it. What ended
                    // the read is met again by the next one, which the readable flag lets run.
                    if (split && count && result <= 0) {
                        if (SSL_get_error(m_pSsl, result) == SSL_ERROR_WANT_READ)
                            m_Event.Reenable(FD_READ);
                        else
                            endPending = true;
                        result = 0;
                        break;
                    }
                }
                ++attempts;
                if (result > 0 || !CheckSslCall(result, SF_READ))
                    break;
            }
            if (mode == RM_NORMAL && !endPending && SSL_pending(m_pSsl) == 0 &&
                !SSL_has_pending(m_pSsl)) {
                m_uFlags &= ~FD_READ;
                m_Event.Reenable(FD_READ);
            }
            if (result > 0) {
                target += result;
                got += static_cast<uint64_t>(result);
                size -= static_cast<uint64_t>(result);
            }
            if (!size)
                break;
            if (count && got > 0) {
                TLX_TRACE(TRACE_DETAIL, "return(URET_Ok)");
                return URET_Ok;
            }
            if (!count && !(m_uFlags & FD_READ)) {
                TLX_TRACE(TRACE_DETAIL, "vor DoWait()");
                DoWait();
                TLX_TRACE(TRACE_DETAIL, "nach DoWait()");
            }
        }
        TLX_TRACE(TRACE_DETAIL, "return(URET_Ok)");
        return URET_Ok;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::Write(const void* data, uint64_t size, uint64_t* count) {
    CThrowState ts;
    try {
        if (!IsSecure())
            return CSocket::Write(data, size, count);
        CheckUsable(ts);
        if (m_bEndOfStream)
            TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
        uint64_t local = 0;
        uint64_t& sent = count ? *count : local;
        sent = 0;
        m_uOpStart = 0;
        const auto* source = static_cast<const char*>(data);
        while (size) {
            if (!(m_uFlags & FD_WRITE) && count) {
                sent = 0;
                return URET_WouldBlock;
            }
            int result = 0;
            for (unsigned attempts = 0;;) {
                if (attempts > MAX_RETRIES || m_bEndOfStream) {
                    TLX_TRACE(TRACE_ERROR,
                              "No we have enough from this lazy socket=0x%x after %d retries so "
                              "we assume that she is dead!",
                              m_hSocket, attempts);
                    TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
                }
                ERR_clear_error();
                result = SSL_write(m_pSsl, source, ClampSize(size));
                ++attempts;
                if (result > 0 || !CheckSslCall(result, SF_WRITE))
                    break;
            }
            if (result <= 0) {
                // The peer closed the connection with its close notification.
                if (count) {
                    m_uFlags |= FD_WRITE;
                    return URET_PeerClosed;
                }
                TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
            }
            source += result;
            sent += static_cast<uint64_t>(result);
            size -= static_cast<uint64_t>(result);
            if (size)
                Wait(0);
        }
        return URET_Ok;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::CheckNegotiation() {
    CThrowState ts;
    try {
        if (!IsSecure() || !m_pSsl)
            return 1;
        // OpenSSL 3 answers a read of zero bytes like the end of the stream, so the records are
        // taken in by a peek of one byte, which leaves application data where it is. Nothing
        // more to take in now ends the loop: the caller looks for its request next and waits.
        while (m_uFlags & FD_READ) {
            ERR_clear_error();
            char first;
            int result = SSL_peek(m_pSsl, &first, 1);
            if (result > 0)
                break;
            if (SSL_get_error(m_pSsl, result) == SSL_ERROR_WANT_READ) {
                m_uFlags &= ~FD_READ;
                m_Event.Reenable(FD_READ);
                break;
            }
            if (!CheckSslCall(result, SF_READ))
                break;
        }
        if (SSL_pending(m_pSsl) == 0 && !SSL_has_pending(m_pSsl)) {
            m_uFlags &= ~FD_READ;
            m_Event.Reenable(FD_READ);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::Close() {
    CThrowState ts;
    try {
        CSocket::Close();
        FreeConnection();
        return 1;
    } catch (unsigned) {
        FreeConnection();
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslSocket::Close(CSslSession& session) {
    CThrowState ts;
    try {
        if (m_pSsl) {
            // OpenSSL drops a session from resumption when its connection is freed without a
            // shutdown; the connection is left without one here, so it is marked as shut down.
            if (SSL_is_init_finished(m_pSsl))
                SSL_set_shutdown(m_pSsl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
            session.Attach(SSL_get1_session(m_pSsl));
        }
        return Close();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CSslSocket::Abort() {
    CSocket::Abort();
    FreeConnection();
}

unsigned CSslSocket::Shutdown(unsigned how) {
    CThrowState ts;
    try {
        if (!IsSecure()) {
            if (how > SM_BOTH)
                TLX_RAISE(ts, TLX_ERR_BAD_SHUTDOWN_MODE, "");
            return CSocket::Shutdown(how);
        }
        CheckUsable(ts);
        if (how == SM_SSL_NOTIFY)
            SSL_set_quiet_shutdown(m_pSsl, 0);
        else if (how == SM_SSL_QUIET)
            SSL_set_quiet_shutdown(m_pSsl, 1);
        else if (how != SM_BOTH)
            TLX_RAISE(ts, TLX_ERR_BAD_SHUTDOWN_MODE, "");
        for (unsigned calls = 1;; ++calls) {
            ERR_clear_error();
            int result = SSL_shutdown(m_pSsl);
            if (!CheckSslCall(result, SF_SHUTDOWN) || calls == MAX_SHUTDOWN_CALLS)
                break;
            TLX_TRACE(TRACE_ERROR, "Oops, we have trouble by shutdown so we will try it again!");
            Wait(100);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Sockets
