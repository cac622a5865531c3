// GUI sessions held open against a running service, for scripts/bench/gui-listing.sh: each one
// logs in through the login window as the Java client does (the scripted client answers the values
// the scripts ask for), lays its window out and then keeps its long poll outstanding on a thread of
// its own, answering every invoke the session posts. Plain HTTP to the loopback, which the service
// answers with AllowHTTP set.
//
//     vxpanel_gui_load <port> <user> <password> <sessions>
//
// Prints "ready <sessions>" once every session has answered its first layout pass, then holds them
// until its standard input ends, closes each session's window as the client does (its main
// session, then the login window that takes its place) and prints "closed". A login that fails
// ends the program with 1 and the login window's answer on the standard error.
#include "SjtScriptedClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using SjtTests::ScriptedClient;

int g_Port = 0;

struct REPLY {
    bool answered = false;
    unsigned status = 0;
    std::string head;
    std::string body;
    std::string scripts; // every answer of a control request that took several
};

struct CLIENT {
    ScriptedClient client;
    std::string cookie;
    int id = 0;
};

REPLY Request(CLIENT& c, const std::string& path, const std::string& body = "") {
    REPLY reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(g_Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A long poll answers within 12 s; a minute covers a loaded machine.
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return reply;
    }
    const std::string text =
        (body.empty() ? "GET " : "POST ") + path +
        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(g_Port) + "\r\nConnection: close\r\n" +
        (c.cookie.empty() ? "" : "Cookie: KOVA=" + c.cookie + "\r\n") +
        (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" +
        body;
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    const size_t end = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
        return reply;
    reply.answered = true;
    reply.status = static_cast<unsigned>(std::atoi(answer.c_str() + 9));
    reply.head = answer.substr(0, end);
    reply.body = answer.substr(end + 4);
    std::smatch match;
    if (std::regex_search(reply.head, match, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")))
        c.cookie = match[1].str();
    return reply;
}

// A control request; answers that ask for values, or for the confirmation that the client ran
// them, are answered with CtrlNext until a complete one comes, which the client runs.
REPLY Control(CLIENT& c, int id, const std::string& control, const std::string& body = "") {
    REPLY reply = Request(c, "/SJT/" + std::to_string(id) + "/" + control, body);
    std::string scripts = reply.body;
    const std::string next = "/SJT/" + std::to_string(id) + "/CtrlNext.sjt";
    const bool confirmed = ScriptedClient::GoOn(
        reply, scripts, [&](const std::string& values) { return Request(c, next, values); },
        [&](const std::string& answer) { return c.client.Run(answer, id); });
    reply.scripts = scripts;
    if (!confirmed && reply.answered && reply.status == 200)
        c.client.Run(reply.body, id);
    return reply;
}

size_t Posts(const std::string& text, const char* statement, int id) {
    const std::string posted = std::string(statement) + "(" + std::to_string(id) + ");";
    size_t count = 0;
    for (size_t at = text.find(posted); at != std::string::npos;
         at = text.find(posted, at + posted.size()))
        ++count;
    return count;
}

// One poll and the invokes it and their answers ask for.
void PollOnce(CLIENT& c, const std::atomic<bool>* stop) {
    const REPLY poll = Request(c, "/SJT/CtrlPoll.sjt");
    if (!poll.answered)
        return;
    for (size_t due = Posts(poll.body, "Main.PostInvokeReq", c.id); due != 0 && !(stop && *stop);
         --due) {
        const REPLY invoke = Control(c, c.id, "CtrlInvoke.sjt");
        due += Posts(invoke.scripts, "Main.PostInvokeRequest", c.id);
    }
}

bool LogIn(CLIENT& c, const std::string& user, const std::string& password, std::string& why) {
    Request(c, "/SJT/CtrlConnect.sjt",
            std::string("0\x01"
                        "0\x01"
                        "0\x01"
                        "x\x01username=") +
                user + "\x01password=" + password + "\x01service=vxservice\x01");
    const REPLY init = Control(c, 1, "CtrlInit.sjt");
    std::smatch match;
    if (!std::regex_search(
            init.scripts, match,
            std::regex(R"(Main\.CreateSession\(Main\.Main\.getContentPane\(\), (\d+)\);)"))) {
        why = std::to_string(init.status) + " " + init.scripts.substr(0, 400);
        return false;
    }
    c.id = std::stoi(match[1].str());
    Request(c, "/SJT/1/CtrlClosed.sjt");
    Control(c, c.id, "CtrlInit.sjt");
    // The window reports its size, and the first layout pass is answered, as the Java client does.
    if (ScriptedClient::Object* frame = c.client.Latest("javax.swing.JInternalFrame"))
        if (ScriptedClient::Object* content = frame->members["setContentPane"]) {
            content->fields[0] = 700;
            content->fields[1] = 1000;
        }
    PollOnce(c, nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <port> <user> <password> <sessions>\n", argv[0]);
        return 2;
    }
    g_Port = std::atoi(argv[1]);
    const int count = std::atoi(argv[4]);
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<CLIENT>> clients;
    std::vector<std::thread> pollers;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<CLIENT>());
        CLIENT& c = *clients.back();
        std::string why;
        if (!LogIn(c, argv[2], argv[3], why)) {
            std::fprintf(stderr, "login %d failed: %s\n", i, why.c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        pollers.emplace_back([&c, &stop] {
            while (!stop)
                PollOnce(c, &stop);
        });
    }
    std::printf("ready %d\n", count);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    stop = true;
    // The client closes its window: the main session ends and a login window takes its place,
    // which is closed too.
    for (const auto& c : clients) {
        const REPLY closed = Request(*c, "/SJT/" + std::to_string(c->id) + "/CtrlClosed.sjt");
        std::smatch match;
        if (std::regex_search(closed.body, match,
                              std::regex(R"(Main\.CreateSession\([^,]+, (\d+)\);)")))
            Request(*c, "/SJT/" + match[1].str() + "/CtrlClosed.sjt");
    }
    std::printf("closed\n");
    std::fflush(nullptr);
    // The pollers may wait in a long poll the closed sessions no longer answer early.
    std::_Exit(0);
}
