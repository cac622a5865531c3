// Records on a real tagged session over the loopback: the bytes a record's writeData puts into an
// answer, and a record read by ReadData from the bytes of an answer, each against a raw peer.
#pragma once

#include "LoopbackSupport.h"

#include "TlxSocket.h"
#include "TlxSocketProtocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace SnmpTests {

// "C1 98 02" -> the three bytes.
inline std::string Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        i += 2;
    }
    return bytes;
}

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

// The module id the records' sessions attach to, and the handshake bytes for it.
inline constexpr const char* CLIENT_HANDSHAKE = "00 00 01 0B A9 01 00";
inline constexpr const char* SERVER_ACCEPTS = "A9 01 00";

// The items that write produced inside one answer of a tagged server to a raw client.
inline std::string Written(const std::function<void(TLX::Sockets::CTlxSocket&)>& write) {
    DpTests::CLoopbackListener listener;
    int peer = listener.Connect();
    TLX::Sockets::CSocket socket;
    socket.SetTimeout(10000);
    socket.Attach(static_cast<uint64_t>(listener.Accept()));
    // The request follows once the handshake is answered, as a client sends it.
    const std::string opening = Bytes(CLIENT_HANDSHAKE);
    ::send(peer, opening.data(), opening.size(), 0);
    TLX::Sockets::CTlxSocketServer server;
    server.Attach(socket, 267);
    const std::string request = Bytes("88 00 01");
    ::send(peer, request.data(), request.size(), 0);
    unsigned code = 99;
    EXPECT_EQ(server.WaitForRequest(code), 1u);
    server.SendAck(0);
    write(server);
    server.EndAck();
    server.Close();
    const std::string received = DpTests::ReceiveAll(peer, 10000);
    ::close(peer);
    // The handshake answer, the acknowledgement 90 00, the items, the end mark 02.
    const std::string head = Bytes(SERVER_ACCEPTS) + Bytes("90 00");
    EXPECT_EQ(received.substr(0, head.size()), head);
    EXPECT_EQ(received.back(), '\x02');
    return received.size() > head.size()
               ? received.substr(head.size(), received.size() - head.size() - 1)
               : std::string();
}

// Reads with read from the items of one answer that a raw server sends to a tagged client.
inline void ReadFrom(const std::string& items,
                     const std::function<void(TLX::Sockets::CTlxSocket&)>& read) {
    DpTests::CLoopbackListener listener;
    TLX::Sockets::CSocket socket;
    socket.SetTimeout(10000);
    socket.Connect(std::string("127.0.0.1"), listener.Port());
    int peer = listener.Accept();
    const std::string accept = Bytes(SERVER_ACCEPTS);
    ::send(peer, accept.data(), accept.size(), 0);
    TLX::Sockets::CTlxSocketClient client;
    client.Attach(socket, 267);
    // The answer follows the handshake, as a server sends it.
    const std::string answer = Bytes("90 00") + items + Bytes("02");
    ::send(peer, answer.data(), answer.size(), 0);
    client.StartRequest(0);
    unsigned ack = 99;
    client.WaitForAck(ack);
    read(client);
    client.EndRequest();
    ::close(peer);
}

} // namespace SnmpTests
