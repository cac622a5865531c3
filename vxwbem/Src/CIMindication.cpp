// The indication listener (CIMindication.h) over the base library's sockets and threads.
//
// One wait interrupt is the stop signal: the listener thread and every reader install it, so that
// setting it ends whatever socket wait each of them is in. Each thread then closes its own socket;
// no socket is closed under another thread's feet. The listener's state is held by the
// CIMindication and by its running threads, so it lives as long as the last of them: a callback
// that stops or destroys its own listener returns to a reader whose state is still there, and a
// stop whose waits were cut short leaves the threads a state to end on.
#include "CIMindication.h"

#include "CIMconnection.h"
#include "CIMelement.h"
#include "CIMsettings.h"
#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxSocket.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"
#include "TlxUtf8.h"
#include "WbemInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vxwbem {

using TLX::Threading::CThrowState;

namespace {

bool IsStopSignal(unsigned code) {
    return code == TLX::TLX_ERR_WAIT_INTERRUPT || code == TLX::TLX_ERR_THREAD_INTERRUPT;
}

// The position right after the empty line that ends the head, or npos.
size_t HeadEnd(const std::string& data) {
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1)) {
        if (at + 1 < data.size() && data[at + 1] == '\n')
            return at + 2;
        if (at + 2 < data.size() && data[at + 1] == '\r' && data[at + 2] == '\n')
            return at + 3;
    }
    return std::string::npos;
}

// The ID attribute of the first MESSAGE start tag (either quote kind); 1 when there is none or it
// is below 1.
long MessageId(const std::string& body) {
    size_t at = 0;
    while ((at = body.find("<MESSAGE", at)) != std::string::npos) {
        at += 8;
        if (at < body.size() && Internals::IsBlank(body[at]))
            break;
    }
    while (at != std::string::npos && at < body.size() && body[at] != '>') {
        while (at < body.size() && Internals::IsBlank(body[at]))
            ++at;
        size_t nameStart = at;
        while (at < body.size() && body[at] != '=' && body[at] != '>' &&
               !Internals::IsBlank(body[at]))
            ++at;
        std::string name = body.substr(nameStart, at - nameStart);
        while (at < body.size() && Internals::IsBlank(body[at]))
            ++at;
        if (at >= body.size() || body[at] != '=')
            break;
        ++at;
        while (at < body.size() && Internals::IsBlank(body[at]))
            ++at;
        if (at >= body.size() || (body[at] != '"' && body[at] != '\''))
            break;
        char quote = body[at++];
        size_t valueEnd = body.find(quote, at);
        if (valueEnd == std::string::npos)
            break;
        if (name == "ID") {
            long id = strtol(body.c_str() + at, nullptr, 10);
            return id >= 1 ? id : 1;
        }
        at = valueEnd + 1;
    }
    return 1;
}

std::string ExportResponse(long messageId) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                       "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
                       "<MESSAGE ID=\"" +
                       std::to_string(messageId) +
                       "\" PROTOCOLVERSION=\"1.0\">\n"
                       "<SIMPLEEXPRSP>\n"
                       "<EXPMETHODRESPONSE NAME=\"ExportIndication\">\n"
                       "</EXPMETHODRESPONSE>\n"
                       "</SIMPLEEXPRSP>\n"
                       "</MESSAGE>\n"
                       "</CIM>\n";
    char length[32];
    snprintf(length, sizeof length, "%09d", static_cast<int>(body.size()));
    return std::string("HTTP/1.1 200 OK\n"
                       "Content-Type: application/xml; charset=\"utf-8\"\n"
                       "content-length: ") +
           length +
           "\n"
           "CIMExport: MethodResponse\n"
           "\n" +
           body;
}

} // namespace

struct CIMindication::LISTENER : std::enable_shared_from_this<LISTENER> {
    TLX::Sockets::CSocketListener m_Socket;
    TLX::Threading::CThread m_Thread;
    TLX::Threading::CWaitInterrupt m_Stop;
    // One count per connection that may be accepted and not yet served.
    TLX::Threading::CSemaphore m_Slots;
    // One count per connection in m_Accepted.
    TLX::Threading::CSemaphore m_Work;
    // Guards m_Accepted, m_Idle and m_Readers.
    std::mutex m_Lock;
    std::deque<uint64_t> m_Accepted;
    // Readers waiting for a connection.
    size_t m_Idle = 0;
    std::vector<TLX::Threading::CThread> m_Readers;
    unsigned m_MaxReaders = 0;
    int (*m_Callback)(std::string&) = nullptr;
    // The addresses deliveries may come from; any when m_AcceptAny.
    std::vector<std::string> m_Peers;
    bool m_AcceptAny = false;
    size_t m_MaxContentLength = 0;
    unsigned m_ReadTimeoutMs = 0;
    unsigned m_DeliveryTimeoutMs = 0;
    std::string m_Where;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Stopping{false};

    ~LISTENER() { CloseUnread(); }

    // The bodies of the listener thread (Listen) and of a reader (ReadConnections): each holds the
    // state while it runs. A thread is handed the state by a weak reference, so that the state is
    // never kept alive by its own thread objects.
    void RunListener(const std::weak_ptr<LISTENER>& self);
    void RunReader(const std::weak_ptr<LISTENER>& self);
    void Listen();
    // Serves accepted connections one after the other until the stop.
    void ReadConnections();
    void Read(uint64_t handle);
    // Hands an accepted connection to the readers, and starts one more when none is free.
    void HandOver(uint64_t handle);
    // Closes connections that were accepted and never read (after the stop).
    void CloseUnread();
};

namespace {

void CloseHandle(uint64_t handle) {
    TLX::Sockets::CSocket orphan;
    orphan.Attach(handle);
    orphan.Close();
}

} // namespace

void CIMindication::LISTENER::HandOver(uint64_t handle) {
    bool startReader = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Accepted.push_back(handle);
        startReader = m_Accepted.size() > m_Idle && m_Readers.size() < m_MaxReaders;
    }
    m_Work.Release();
    if (!startReader)
        return;
    // Readers are started on demand and stay until the stop: a thread start costs far more than
    // a delivery.
    CThrowState ts;
    try {
        TLX::Threading::CThread reader;
        reader.Create(TLX::Delegates_and_Calls::TDelegate1<TLX::Delegates_and_Calls::CCall,
                                                           std::weak_ptr<LISTENER>>(
            this, &LISTENER::RunReader, weak_from_this()));
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Readers.push_back(reader);
        TLX_TRACE(TRACE_DETAIL, "listenerThread: start eventreader-thread");
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERROR, "listenerThread: cannot start a reader\n%S", log);
    }
}

void CIMindication::LISTENER::CloseUnread() {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (uint64_t handle : m_Accepted)
        CloseHandle(handle);
    m_Accepted.clear();
}

namespace {

// The listener whose reader the calling thread is; null on every other thread.
thread_local const CIMindication::LISTENER* tls_ReaderOf = nullptr;

} // namespace

// The state is there when a thread starts: the CIMindication holds it until the listener thread
// has started, and the listener thread holds it until its readers have started. Whichever thread
// holds the last reference frees the state when it ends.
void CIMindication::LISTENER::RunListener(const std::weak_ptr<LISTENER>& self) {
    if (const std::shared_ptr<LISTENER> hold = self.lock())
        Listen();
}

void CIMindication::LISTENER::RunReader(const std::weak_ptr<LISTENER>& self) {
    if (const std::shared_ptr<LISTENER> hold = self.lock()) {
        tls_ReaderOf = this;
        ReadConnections();
        tls_ReaderOf = nullptr;
    }
}

void CIMindication::LISTENER::ReadConnections() {
    CThrowState ts;
    try {
        TLX::Threading::CInterruptGuard interrupt;
        interrupt.SetWaitInterrupt(m_Stop);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                ++m_Idle;
            }
            CThrowState waitState;
            try {
                m_Work.Wait(TLX::WAIT_FOREVER);
            } catch (unsigned) {
                {
                    std::lock_guard<std::mutex> guard(m_Lock);
                    --m_Idle;
                }
                TLX_THROW_NEXT(waitState);
                return;
            }
            uint64_t handle = TLX::Sockets::INVALID_SOCKET;
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                --m_Idle;
                handle = m_Accepted.front();
                m_Accepted.pop_front();
            }
            Read(handle);
            m_Slots.Release();
            if (m_Stopping.load())
                break;
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        if (!m_Stopping.load() || !IsStopSignal(log.GetError()))
            TLX_TRACE(TRACE_ERROR, "readerThread: %s\n%S", m_Where, log);
    }
}

void CIMindication::LISTENER::Listen() {
    CThrowState ts;
    try {
        TLX::Threading::CInterruptGuard interrupt;
        interrupt.SetWaitInterrupt(m_Stop);
        for (;;) {
            // A free slot first, so that connections beyond the bound wait in the backlog.
            m_Slots.Wait(TLX::WAIT_FOREVER);
            uint64_t handle = TLX::Sockets::INVALID_SOCKET;
            while (handle == TLX::Sockets::INVALID_SOCKET) {
                if (m_Socket.Wait(TLX::WAIT_FOREVER) != 1 || !m_Socket.CanAccept())
                    continue;
                CThrowState acceptState;
                try {
                    m_Socket.Accept(handle);
                } catch (unsigned) {
                    TLX::Exceptions::CErrorLog log;
                    TLX_CONTINUE(acceptState) >> log;
                    TLX_TRACE(TRACE_ERROR, "listenerThread: ERROR in 'accept'\n%S", log);
                    handle = TLX::Sockets::INVALID_SOCKET;
                }
            }
            HandOver(handle);
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        if (!m_Stopping.load() || !IsStopSignal(log.GetError()))
            TLX_TRACE(TRACE_ERROR, "listenerThread: %s\n%S", m_Where, log);
    }
    m_Socket.StopListen();
    m_Running = false;
    TLX_TRACE(TRACE_DEBUG, "listenerThread: Listener: Finished!");
}

// Serves one connection; the reader's wait interrupt (the stop) ends its waits.
void CIMindication::LISTENER::Read(uint64_t handle) {
    ++indication_busy;
    TLX::Sockets::CSocket socket;
    CThrowState ts;
    try {
        socket.Attach(handle);
        std::string peer;
        socket.GetPeerAddr().GetAddress(peer);
        bool allowed = m_AcceptAny;
        for (const std::string& address : m_Peers)
            allowed = allowed || address == peer;
        if (!allowed) {
            TLX_TRACE(TRACE_ERROR, "readerThread: a delivery from %s, not the CIM server, refused",
                      peer);
        } else {
            // Every read may wait m_ReadTimeoutMs, and the whole delivery m_DeliveryTimeoutMs:
            // a peer that stalls, or sends a byte now and then, loses its connection and its
            // reader goes back to the deliveries that wait.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(m_DeliveryTimeoutMs);
            auto receive = [&](std::string& data) -> bool {
                char buffer[8192];
                for (;;) {
                    uint64_t count = 0;
                    unsigned result = socket.Read(buffer, sizeof buffer, &count);
                    if (result == 1) {
                        data.append(buffer, static_cast<size_t>(count));
                        return true;
                    }
                    if (result == TLX::Sockets::URET_PeerClosed) {
                        TLX_TRACE(TRACE_DETAIL,
                                  "readerThread: connection has been gracefully closed");
                        return false;
                    }
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count();
                    if (left <= 0) {
                        TLX_TRACE(TRACE_ERROR, "readerThread: delivery not complete within %d ms",
                                  m_DeliveryTimeoutMs);
                        return false;
                    }
                    const unsigned wait = std::min(m_ReadTimeoutMs, static_cast<unsigned>(left));
                    if (socket.Wait(wait) != 1) {
                        TLX_TRACE(TRACE_ERROR, "readerThread: no data within %d ms", wait);
                        return false;
                    }
                }
            };
            std::string data;
            TLX::Http::CHeadScanner scanner;
            TLX::Http::CHeadScanner::Result scanned = TLX::Http::CHeadScanner::MORE;
            while (scanned == TLX::Http::CHeadScanner::MORE && receive(data))
                scanned = scanner.Scan(data);
            size_t bodyStart = HeadEnd(data);
            const char* refusal = nullptr;
            TLX::Http::BODY_FRAMING framing;
            if (scanned != TLX::Http::CHeadScanner::COMPLETE || bodyStart == std::string::npos) {
                refusal = scanned == TLX::Http::CHeadScanner::OVER ? "head too long" : nullptr;
            } else {
                std::vector<TLX::Http::HEADER_FIELD> fields;
                std::vector<std::string> lines =
                    TLX::Http::HeadLines(std::string_view(data).substr(0, bodyStart));
                for (size_t i = 1; i < lines.size() && refusal == nullptr; ++i) {
                    TLX::Http::HEADER_FIELD field;
                    TLX::Http::FieldForm form = TLX::Http::SplitField(lines[i], field);
                    if (form == TLX::Http::FieldForm::AMBIGUOUS)
                        refusal = "an ambiguous header line";
                    else if (form == TLX::Http::FieldForm::FIELD)
                        fields.push_back(field);
                }
                framing = TLX::Http::FramingOf(fields);
                if (refusal == nullptr &&
                    (!framing.m_bHasLength || framing.m_bChunked || framing.m_uLength < 1))
                    refusal = "missing Content-Length";
                else if (refusal == nullptr && framing.m_uLength > m_MaxContentLength)
                    refusal = "Content-Length above ListenerMaxContentLength";
            }
            if (refusal != nullptr) {
                TLX_TRACE(TRACE_ERROR, "readerThread: %s", refusal);
            } else if (bodyStart != std::string::npos) {
                const size_t length = static_cast<size_t>(framing.m_uLength);
                bool complete = data.size() - bodyStart >= length;
                while (!complete && receive(data))
                    complete = data.size() - bodyStart >= length;
                if (complete) {
                    std::string body = data.substr(bodyStart, length);
                    std::string answer = ExportResponse(MessageId(body));
                    bool stopped = false;
                    CThrowState sendState;
                    try {
                        socket.SetTimeout(m_ReadTimeoutMs);
                        socket.Write(answer.data(), answer.size());
                    } catch (unsigned) {
                        TLX::Exceptions::CErrorLog log;
                        TLX_CONTINUE(sendState) >> log;
                        // An answer that could not be sent still leads to the callback, unless
                        // the listener is stopping.
                        stopped = IsStopSignal(log.GetError());
                        if (!stopped)
                            TLX_TRACE(TRACE_ERROR, "readerThread: ERROR in 'send'\n%S", log);
                    }
                    size_t xml = 0;
                    for (; xml + 5 <= body.size(); ++xml) {
                        if (Internals::SameNoCase(body.substr(xml, 5).c_str(), "<?xml"))
                            break;
                    }
                    // The callback gets the message as valid UTF-8, as every text of an answer.
                    std::string message = TLX::Strings::ValidUTF8(
                        xml + 5 <= body.size() ? std::string_view(body).substr(xml) : body);
                    if (!stopped)
                        m_Callback(message);
                }
            }
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        if (!m_Stopping.load() || !IsStopSignal(log.GetError()))
            TLX_TRACE(TRACE_ERROR, "readerThread: ERROR in 'recv'\n%S", log);
    }
    socket.Close();
    --indication_busy;
}

// ---- CIMindication ------------------------------------------------------------------------------

CIMindication::CIMindication() = default;

CIMindication::CIMindication(const CIMindication& other) {
    *this = other;
}

CIMindication& CIMindication::operator=(const CIMindication& other) {
    if (this != &other) {
        // The target keeps no listener of its own.
        stop_Listener();
        pCallBack = other.pCallBack;
        m_ListenPort = other.m_ListenPort;
        m_ListenAddress = other.m_ListenAddress;
        m_ServerAddress = other.m_ServerAddress;
    }
    return *this;
}

CIMindication::~CIMindication() {
    stop_Listener();
}

int CIMindication::check_Listener() const {
    return m_pListener && m_pListener->m_Running.load() ? 0 : 1;
}

int CIMindication::start_Listener() {
    if (check_Listener() == 0) {
        TLX_TRACE(TRACE_DEBUG, "start_Listener: Listener is already running");
        return CIM_FAILED;
    }
    if (pCallBack == nullptr) {
        TLX_TRACE(TRACE_ERROR, "start_Listener: pCallBack (null) not set!");
        return CIM_FAILED;
    }
    const CIMsettings settings = CIMsettings::Get();
    if (m_ListenAddress.empty() || m_ListenPort <= 0 || m_ListenPort > 65535 ||
        (m_ServerAddress.empty() && !settings.m_ListenerAcceptAnyPeer)) {
        TLX_TRACE(TRACE_ERROR, "start_Listener: no local address, port or CIM server address");
        return CIM_FAILED;
    }
    // A listener that stopped on its own is gone for good; a new one takes its place.
    int (*callback)(std::string&) = pCallBack;
    stop_Listener();
    pCallBack = callback;
    auto listener = std::make_shared<LISTENER>();
    listener->m_Callback = pCallBack;
    listener->m_AcceptAny = settings.m_ListenerAcceptAnyPeer;
    listener->m_MaxContentLength = settings.m_ListenerMaxContentLength;
    listener->m_ReadTimeoutMs = settings.m_ListenerReadTimeoutMs;
    listener->m_DeliveryTimeoutMs = settings.m_ListenerDeliveryTimeoutMs;
    listener->m_Where = m_ListenAddress + ":" + std::to_string(m_ListenPort);
    CThrowState ts;
    try {
        listener->m_Stop.Init();
        listener->m_Slots.Init(settings.m_ListenerMaxReaders, settings.m_ListenerMaxReaders);
        listener->m_Work.Init(0, settings.m_ListenerMaxReaders);
        listener->m_MaxReaders = settings.m_ListenerMaxReaders;
        if (!settings.m_ListenerAcceptAnyPeer) {
            TLX::Sockets::CSocketAddr peers;
            peers.Resolve(m_ServerAddress, 0);
            for (size_t i = 0; i < peers.Count(); ++i) {
                std::string text;
                peers[i].GetAddress(text);
                listener->m_Peers.push_back(text);
            }
        }
        TLX::Sockets::CSocketAddr address;
        address.Resolve(m_ListenAddress, static_cast<unsigned>(m_ListenPort));
        listener->m_Socket.StartListen(address);
        listener->m_Running = true;
        listener->m_Thread.Create(
            TLX::Delegates_and_Calls::TDelegate1<TLX::Delegates_and_Calls::CCall,
                                                 std::weak_ptr<LISTENER>>(
                listener.get(), &LISTENER::RunListener, std::weak_ptr<LISTENER>(listener)));
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERROR, "start_Listener: Cannot start listener-thread on %s\n%S",
                  listener->m_Where, log);
        return CIM_FAILED;
    }
    m_pListener = listener;
    TLX_TRACE(TRACE_DEBUG, "start_Listener: Listener-Thread started\n");
    return CIM_OK;
}

void CIMindication::stop_Listener() {
    std::shared_ptr<LISTENER> listener = std::move(m_pListener);
    if (!listener)
        return;
    listener->m_Stopping = true;
    const unsigned self = TLX::Threading::CCurrentThread().GetThreadID();
    CThrowState ts;
    try {
        // A callback that stops its own listener runs on one of its readers, which has the stop
        // signal installed: its waits here would end at once. It waits under a signal of its own.
        TLX::Threading::CWaitInterrupt ownSignal;
        std::optional<TLX::Threading::CInterruptGuard> shield;
        if (tls_ReaderOf == listener.get()) {
            ownSignal.Init();
            shield.emplace();
            shield->SetWaitInterrupt(ownSignal);
        }
        listener->m_Stop.Set();
        listener->m_Thread.Wait(TLX::WAIT_FOREVER);
        // The listener has ended: no reader is added any more.
        std::vector<TLX::Threading::CThread> readers;
        {
            std::lock_guard<std::mutex> guard(listener->m_Lock);
            readers = listener->m_Readers;
        }
        for (TLX::Threading::CThread& reader : readers) {
            // A callback that stops its own listener does not wait for itself; its reader holds
            // the state until it has finished.
            if (reader.GetThreadID() != self)
                reader.Wait(TLX::WAIT_FOREVER);
        }
        listener->CloseUnread();
        TLX_TRACE(TRACE_DEBUG, "stop_Listener: Listener-Thread stopped.");
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERROR, "stop_Listener: Listener-Thread is not stopped yet!\n%S", log);
    }
    pCallBack = nullptr;
}

} // namespace vxwbem
