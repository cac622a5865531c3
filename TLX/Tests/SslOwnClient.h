// The TLS socket's server role against a client of the test's own, made with OpenSSL directly on
// a blocking loopback socket, so that the test decides how the client's records are split; and
// the same server secured step by step, as the service port secures its connections.
#pragma once

#include "SocketTestSupport.h"
#include "SslPeerSupport.h"
#include "TempFolder.h"

#include "TlxSslSocket.h"
#include "TlxThreadCB.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count of the heap in use (its interface header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace TlxTests {

// The bytes of the heap in use, as the allocator of this build counts them.
inline long long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// The TLS library set up, and a control block for the test's thread.
class SslSocket : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TLX::Sockets::InitSslLibrary(), 1u); }

    TLX::Threading::CCallBackGuard m_Guard;
    VxTest::TempFolder m_Dir;
};

// The server role against a TLS client of the test's own on a blocking socket, made with OpenSSL
// directly: every record it sends is one SSL_write, so the test decides how records are split.
class OwnClient : public SslSocket {
protected:
    void SetUp() override {
        MakeServerContext(m_Context);
        m_pClientContext = SSL_CTX_new(TLS_client_method());
        ASSERT_NE(m_pClientContext, nullptr);
        m_pClient = SSL_new(m_pClientContext);
        int connected = -1;
        std::thread client([&] {
            m_Peer.Take(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            // Every blocking call of the client ends within 5 s.
            timeval limit{5, 0};
            setsockopt(m_Peer.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(m_Peer.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(m_Peer.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return;
            SSL_set_fd(m_pClient, m_Peer.Fd());
            connected = SSL_connect(m_pClient);
        });
        int fd = m_Listener.Accept();
        if (fd >= 0) {
            m_Socket.SetTimeout(5000);
            m_Socket.Attach(static_cast<uint64_t>(fd));
        }
        unsigned secured = Raised([&] { Secure(); }).uCode;
        client.join();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(secured, 0u);
        ASSERT_EQ(connected, 1);
    }

    void TearDown() override {
        SSL_free(m_pClient);
        SSL_CTX_free(m_pClientContext);
    }

    virtual void Secure() { m_Socket.MakeSecure(m_Context); }

    // One record for each text.
    void Send(std::initializer_list<std::string> records) {
        for (const std::string& record : records)
            ASSERT_EQ(SSL_write(m_pClient, record.data(), static_cast<int>(record.size())),
                      static_cast<int>(record.size()));
    }

    // Waits until the socket has seen bytes arrive.
    void WaitUntilReadable() {
        for (int i = 0; i < 50 && !m_Socket.CanRead(); ++i)
            m_Socket.Wait(100);
        ASSERT_TRUE(m_Socket.CanRead());
    }

    CRawListener m_Listener;
    TLX::Sockets::CSslContext m_Context;
    TLX::Sockets::CSslSocket m_Socket;
    CRawPeer m_Peer;
    SSL_CTX* m_pClientContext = nullptr;
    SSL* m_pClient = nullptr;
};

// The server secured step by step, as the service port secures its connections, which wait for
// their peer in the caller's own waits.
class StepwiseOwnClient : public OwnClient {
protected:
    void Secure() override {
        for (int i = 0; i < 50 && m_Socket.HandshakeStep(m_Context) == 0; ++i) {
            pollfd ready{static_cast<int>(m_Socket.GetSocket()), POLLIN, 0};
            poll(&ready, 1, 5000);
        }
    }

    // The client's request and the server's answer, each one record.
    void Exchange(const std::string& request, const std::string& answer) {
        Send({request});
        WaitUntilReadable();
        char text[64] = {};
        uint64_t got = 0;
        ASSERT_EQ(m_Socket.Read(text, request.size(), &got), TLX::Sockets::URET_Ok);
        ASSERT_EQ(std::string(text, got), request);
        ASSERT_EQ(m_Socket.Write(answer.data(), answer.size()), TLX::Sockets::URET_Ok);
        ASSERT_EQ(SSL_read(m_pClient, text, sizeof text), static_cast<int>(answer.size()));
        EXPECT_EQ(std::string(text, answer.size()), answer);
    }
};

} // namespace TlxTests
