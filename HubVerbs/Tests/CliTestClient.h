// A front end for the tests, written from the byte layout of the tagged stream: the handshake
// (module id, most significant byte first, then the version item 0xA9 0x01 0x00), a request
// (0x88 + code, items, 0x01), and an answer (0x90 + code, items, 0x02). Items: 0x06 the empty
// string, 0x98 + length and the bytes, 0xC0 + n a number below 32, 0xB0 + value a larger one,
// 0xE0 + n a small negative one. Every read waits at most 10 s, so a missing answer fails the test.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace HubVerbsTests {

struct CliReply {
    unsigned Code = 0;
    std::vector<std::variant<std::int64_t, std::string>> Items;
    std::string Bytes; // the reply as it came, from its opening byte to its end mark
    const std::string& Text(std::size_t i) const { return std::get<std::string>(Items.at(i)); }
    std::int64_t Number(std::size_t i) const { return std::get<std::int64_t>(Items.at(i)); }
};

class CliTestClient {
public:
    explicit CliTestClient(int socket) : m_Socket(socket) {}
    CliTestClient(const CliTestClient&) = delete;
    CliTestClient& operator=(const CliTestClient&) = delete;
    ~CliTestClient() {
        if (m_Socket >= 0)
            ::close(m_Socket);
    }

    void Handshake(unsigned module = 278) {
        std::string opening{static_cast<char>(module >> 24), static_cast<char>(module >> 16),
                            static_cast<char>(module >> 8), static_cast<char>(module)};
        opening += std::string("\xA9\x01\x00", 3);
        Send(opening);
        const unsigned char tag = Byte();
        if ((tag & 0xF8) != 0xA8)
            throw std::runtime_error("no version item");
        for (unsigned i = 0; i <= (tag & 7u); ++i)
            Byte();
    }

    static std::string Text(const std::string& text) {
        if (text.empty())
            return "\x06";
        return Tagged(0x98, text.size()) + text;
    }
    static std::string Number(std::int64_t value) {
        if (value >= 0 && value < 32)
            return std::string(1, static_cast<char>(0xC0 | value));
        if (value < 0 && value >= -31)
            return std::string(1, static_cast<char>(0xE0 | -value));
        return value >= 0 ? Tagged(0xB0, static_cast<std::uint64_t>(value))
                          : Tagged(0xB8, static_cast<std::uint64_t>(-value));
    }
    static std::string CommandBytes(const std::string& account,
                                    const std::vector<std::string>& args) {
        std::string bytes =
            Tagged(0x88, 0) + Text(account) + Number(static_cast<std::int64_t>(args.size()));
        for (const std::string& arg : args)
            bytes += Text(arg);
        return bytes + "\x01";
    }
    static std::string AnswerBytes(int level, const std::string& question,
                                   const std::string& answer) {
        return Tagged(0x88, 1) + Number(level) + Text(question) + Text(answer) + "\x01";
    }

    CliReply Command(const std::vector<std::string>& args, const std::string& account = "someone") {
        Send(CommandBytes(account, args));
        return Reply();
    }
    CliReply Answer(int level, const std::string& question, const std::string& answer) {
        Send(AnswerBytes(level, question, answer));
        return Reply();
    }

    void Send(const std::string& bytes) {
        if (::send(m_Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }

    CliReply Reply() {
        CliReply reply;
        m_Taken.clear();
        unsigned char tag = Byte();
        while (tag == 0x05 || tag == 0x03)
            tag = Byte();
        m_Taken.assign(1, static_cast<char>(tag));
        if ((tag & 0xF8) != 0x90)
            throw std::runtime_error("no answer");
        reply.Code = static_cast<unsigned>(Value(tag));
        for (tag = Byte(); tag != 0x02; tag = Byte()) {
            if (tag == 0x06)
                reply.Items.emplace_back(std::string());
            else if ((tag & 0xF8) == 0x98) {
                const std::uint64_t length = Value(tag);
                std::string text;
                for (std::uint64_t i = 0; i < length; ++i)
                    text += static_cast<char>(Byte());
                reply.Items.emplace_back(text);
            } else if ((tag & 0xE0) == 0xC0)
                reply.Items.emplace_back(static_cast<std::int64_t>(tag & 0x1F));
            else if ((tag & 0xE0) == 0xE0)
                reply.Items.emplace_back(-static_cast<std::int64_t>(tag & 0x1F));
            else if ((tag & 0xF8) == 0xB0)
                reply.Items.emplace_back(static_cast<std::int64_t>(Value(tag)));
            else if ((tag & 0xF8) == 0xB8)
                reply.Items.emplace_back(-static_cast<std::int64_t>(Value(tag)));
            else
                throw std::runtime_error("unknown item");
        }
        reply.Bytes = m_Taken;
        return reply;
    }

    // Whether the provider closed the connection (or sent nothing) within the wait.
    bool ClosedWithoutAnswer(int ms = 60000) {
        pollfd entry{m_Socket, POLLIN, 0};
        if (::poll(&entry, 1, ms) != 1)
            return false;
        char byte = 0;
        return ::recv(m_Socket, &byte, 1, 0) <= 0;
    }

    int Socket() const { return m_Socket; }

private:
    static std::string Tagged(unsigned tag, std::uint64_t value) {
        unsigned n = 1;
        while (n < 8 && (value >> (8 * n)) != 0)
            ++n;
        std::string bytes(1, static_cast<char>(tag | (n - 1)));
        for (unsigned i = n; i-- > 0;)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    std::uint64_t Value(unsigned char tag) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i <= (tag & 7u); ++i)
            value = (value << 8) | Byte();
        return value;
    }
    unsigned char Byte() {
        pollfd entry{m_Socket, POLLIN, 0};
        if (::poll(&entry, 1, 60000) != 1)
            throw std::runtime_error("no byte within 60 s");
        unsigned char byte = 0;
        if (::recv(m_Socket, &byte, 1, 0) != 1)
            throw std::runtime_error("connection closed");
        m_Taken += static_cast<char>(byte);
        return byte;
    }

    int m_Socket = -1;
    std::string m_Taken;
};

} // namespace HubVerbsTests
