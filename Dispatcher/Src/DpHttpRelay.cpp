// The relay of "/proxy/" requests: which names are this server's own, and the copy of a relayed
// connection to another server and back.
#include "DpHttpReq.h"

#include "DpHttpInternal.h"
#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxSsl.h"
#include "TlxSslSocket.h"
#include "TlxThreadCB.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace DP {

using TLX::Http::EqualNoCase;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSocketAddr;
using TLX::Threading::CThrowState;
using namespace HttpInternal;

namespace {

// The bytes of an address, IPv4 also when it is written as an IPv4-mapped IPv6 address, so that a
// connection of a dual-stack listener compares equal with the IPv4 address of a name.
std::string AddressBytes(const CSocketAddr& address) {
    sockaddr_storage record{};
    address.GetAddress(record);
    if (record.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(record).sin_addr;
        return std::string(reinterpret_cast<const char*>(&in), sizeof(in));
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(record).sin6_addr;
    const char* bytes = reinterpret_cast<const char*>(&in6);
    if (IN6_IS_ADDR_V4MAPPED(&in6))
        return std::string(bytes + 12, 4);
    return std::string(bytes, sizeof(in6));
}

} // namespace

bool CHttpReq::IsOwnName(const std::string& host) {
    CHttpContext* context = Context();
    if (EqualNoCase(host, "localhost") ||
        EqualNoCase(host, context->HttpSettings().DefaultComputerName) ||
        EqualNoCase(host, context->FullName()))
        return true;
    // An address literal needs no name server.
    in6_addr address{};
    std::string bare = host.size() > 2 && host.front() == '[' && host.back() == ']'
                           ? host.substr(1, host.size() - 2)
                           : host;
    return inet_pton(AF_INET, bare.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, bare.c_str(), &address) == 1;
}

bool CHttpReq::NamesThisConnection(const std::string& host) {
    CSocketAddr addresses;
    addresses.Resolve(host, Context()->HttpSettings().Port);
    std::string local = AddressBytes(m_pSocket->Socket().GetLocalAddr());
    for (size_t i = 0; i < addresses.Count(); ++i)
        if (AddressBytes(addresses[i]) == local)
            return true;
    return false;
}

unsigned CHttpReq::Relay(const std::string& host) {
    CThrowState ts;
    try {
        const Settings::DISPATCHER_SETTINGS& settings = Context()->HttpSettings();
        CSocket& near = m_pSocket->Socket();
        TLX_TRACE(TRC_HTTP, "Relay of a request to %s", host);
        TLX::Sockets::CSslSocket remote;
        remote.SetTimeout(RELAY_CONNECT_TIMEOUT);
        remote.Connect(host, settings.Port);
        // A context of the client role: the far end's chain is checked against the system's
        // trust store and its certificate has to name host.
        TLX::Sockets::CSslContext context;
        context.MakeContext(TLX::Sockets::CSslContext::SSLM_TLS, settings.ClientSecurity,
                            settings.SslCiphers.c_str(), settings.SslOptions.c_str());
        remote.MakeSecure(context);
        remote.SetTimeout(near.GetTimeout());
        remote.Write(m_pSocket->RawHead().data(), m_pSocket->RawHead().size());
        std::string unread = m_pSocket->TakeUnread();
        if (!unread.empty())
            remote.Write(unread.data(), unread.size());
        CopyBothWays(remote);
        TLX_TRACE(TRC_HTTP, "Relay to %s ended", host);
        // The connection is finished: nothing may follow the relayed answer on it.
        m_pSocket->Close();
        return URET_ProxyConnection;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Relay to %s failed", host);
        return TLX_THROW_NEXT(ts);
    }
}

void CHttpReq::CopyBothWays(CSocket& remote) {
    CThrowState ts;
    CSocket& near = m_pSocket->Socket();
    try {
        TLX::Threading::CWaiter waiter;
        waiter << near << remote;
        char piece[RELAY_PIECE];
        for (;;) {
            bool moved = false;
            for (auto [from, to] : {std::pair<CSocket*, CSocket*>{&near, &remote},
                                    std::pair<CSocket*, CSocket*>{&remote, &near}}) {
                uint64_t count = 0;
                unsigned result = ReadNow(*from, piece, sizeof(piece), count);
                if (result == TLX::Sockets::URET_PeerClosed)
                    return;
                if (result == TLX::Sockets::URET_Ok && count > 0) {
                    to->Write(piece, count);
                    moved = true;
                }
            }
            if (!moved && waiter.Wait(near.GetTimeout(), false) == TLX::Sockets::URET_Timeout) {
                TLX_TRACE(TRC_HTTP, "Relay silent on both sides for %d ms", near.GetTimeout());
                return;
            }
        }
    } catch (unsigned) {
        // A side that fails ends the relay as one that closes does.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_HTTP, "Relay ended by an error\n%S", log);
    }
}

} // namespace DP
