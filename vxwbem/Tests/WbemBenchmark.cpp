// Not a test: how the CIM-XML client fares with a large answer and with many indications at once,
// each figure beside a baseline measured in the same run.
//
//   EnumerateInstances of many instances from the fake CIM server: the median time of a round
//   (request, answer, parse, sorting into the class's lists) beside the same answer, built once
//   and sent by a bare server, only received by bare libcurl; the peak memory the first enumeration
//   adds to the process beside the answer's size.
//
//   Many deliveries posted to the indication listener at once, each on its own connection: all of
//   them answered and handed to the callback, their median and 95th-percentile latency (connect
//   to answer) beside a bare server of a thread per connection that reads the same requests and
//   sends a fixed answer.
//
//   vxwbem_benchmark [instances [deliveries [rounds]]]     (default 1000 100 5)
//
// Every result line is "measure|figure|baseline|what the baseline is", for scripts/bench/wbem.sh.
#include "CIMcontainer.h"
#include "CIMsettings.h"
#include "CimTestServer.h"
#include "Loopback.h"
#include "TempFolder.h"

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void Line(const char* measure, double figure, double baseline, const char* what) {
    std::printf("%s|%.2f|%.2f|%s\n", measure, figure, baseline, what);
}

// A /proc/self/status figure in MB.
double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + strlen(key)) / 1024.0;
    }
    return 0;
}

// Starts the peak over at the present resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The standard repository with the given number of disks.
std::string Repository(int instances) {
    std::ifstream file(CimTest::RepositoryFile());
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document document;
    document.Parse(text.str().c_str());
    auto& allocator = document.GetAllocator();
    rapidjson::Value disks(rapidjson::kArrayType);
    for (int i = 0; i < instances; ++i) {
        rapidjson::Value disk(rapidjson::kObjectType);
        std::string id = "disk-" + std::to_string(i);
        disk.AddMember("DeviceID", rapidjson::Value(id.c_str(), allocator), allocator);
        disk.AddMember("ElementName", rapidjson::Value(("Disk " + id).c_str(), allocator),
                       allocator);
        disk.AddMember("Size", "1000204886016", allocator);
        disk.AddMember("Healthy", "true", allocator);
        disk.AddMember("Temperature", "31", allocator);
        rapidjson::Value slots(rapidjson::kArrayType);
        slots.PushBack(rapidjson::Value(std::to_string(i % 24).c_str(), allocator), allocator);
        disk.AddMember("Slots", slots, allocator);
        disks.PushBack(disk, allocator);
    }
    document["instances"]["root/cimv2"]["VX_Disk"] = disks;
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    document.Accept(writer);
    return out.GetString();
}

size_t Collect(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// The request posted by bare libcurl; the answer's body.
std::string FetchBare(unsigned port, const std::string& body) {
    CURL* curl = curl_easy_init();
    std::string answer;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cimom";
    curl_slist* headers = nullptr;
    for (const char* line :
         {"Content-type: application/xml; charset=\"utf-8\"", "Expect:", "CIMOperation: MethodCall",
          "CIMMethod: EnumerateInstances", "CIMObject: root%2Fcimv2"})
        headers = curl_slist_append(headers, line);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERPWD, "root:secret");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

std::string Export(int id) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
        "<MESSAGE ID=\"" +
        std::to_string(id) +
        "\" PROTOCOLVERSION=\"1.0\">\n<SIMPLEEXPREQ>\n<EXPMETHODCALL NAME=\"ExportIndication\">\n"
        "<EXPPARAMVALUE NAME=\"NewIndication\">\n<INSTANCE CLASSNAME=\"CIM_AlertIndication\">\n"
        "<PROPERTY NAME=\"Description\" TYPE=\"string\"><VALUE>disk failed</VALUE></PROPERTY>\n"
        "</INSTANCE>\n</EXPPARAMVALUE>\n</EXPMETHODCALL>\n</SIMPLEEXPREQ>\n</MESSAGE>\n</CIM>\n";
    return "POST /test HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n"
           "CIMExport: MethodRequest\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Posts one export and reads the answer until the server closes; the latency in ms, or -1 when
// it was not answered.
double Deliver(unsigned port, int id) {
    const auto started = Clock::now();
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    const std::string request = Export(id);
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd ready{s, POLLIN, 0};
        if (::poll(&ready, 1, 30000) != 1)
            break;
        ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    if (answer.rfind("HTTP/1.1 200", 0) != 0)
        return -1;
    return Milliseconds(Clock::now() - started);
}

// All deliveries at once; their latencies (answered ones only).
std::vector<double> DeliverAll(unsigned port, int deliveries) {
    std::vector<double> latencies(static_cast<size_t>(deliveries), -1);
    std::vector<std::thread> senders;
    for (int i = 0; i < deliveries; ++i)
        senders.emplace_back(
            [&, i] { latencies[static_cast<size_t>(i)] = Deliver(port, 1000 + i); });
    for (std::thread& sender : senders)
        sender.join();
    latencies.erase(std::remove(latencies.begin(), latencies.end(), -1), latencies.end());
    return latencies;
}

// The baseline server: a thread per connection reads the head and the announced body and sends
// a fixed answer, built before; no bound, no check.
class BareServer {
public:
    explicit BareServer(
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        : m_Answer(std::move(answer)) {
        m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_Socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_Socket, 200);
        socklen_t length = sizeof address;
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { Accept(); });
    }
    ~BareServer() {
        m_Stop = true;
        ::shutdown(m_Socket, SHUT_RDWR);
        m_Acceptor.join();
        for (std::thread& reader : m_Readers)
            reader.join();
        ::close(m_Socket);
    }
    unsigned Port() const { return m_Port; }

private:
    void Accept() {
        while (!m_Stop) {
            int client = ::accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            m_Readers.emplace_back([this, client] {
                std::string data;
                char buffer[8192];
                size_t needed = std::string::npos;
                while (data.size() < needed) {
                    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    data.append(buffer, static_cast<size_t>(n));
                    size_t end = data.find("\r\n\r\n");
                    size_t length = data.find("Content-Length: ");
                    if (end != std::string::npos && length != std::string::npos)
                        needed = end + 4 + std::strtoul(data.c_str() + length + 16, nullptr, 10);
                }
                ::send(client, m_Answer.data(), m_Answer.size(), MSG_NOSIGNAL);
                ::close(client);
            });
        }
    }

    const std::string m_Answer;
    int m_Socket = -1;
    unsigned m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Acceptor;
    std::vector<std::thread> m_Readers;
};

std::atomic<int> gDelivered{0};

int Count(std::string&) {
    ++gDelivered;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int instances = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int deliveries = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    curl_global_init(CURL_GLOBAL_ALL);
    int failures = 0;

    // ---- EnumerateInstances ----
    {
        VxTest::TempFolder folder("wbembench");
        CimTest::CServerOptions options;
        options.m_Repository = folder.Write("repository.json", Repository(instances)).string();
        CimTest::CFakeCimServer server(options);
        if (!server.Running()) {
            std::fprintf(stderr, "the fake CIM server did not start\n");
            return 1;
        }
        vxwbem::CIMsettings settings;
        settings.m_AllowPlainHttpCredentials = true;
        vxwbem::CIMsettings::Set(settings);
        vxwbem::CIMcontainer cim;
        vxwbem::CIMconnection& connection = cim.m_Connection;
        connection.m_Hostname = connection.m_LocalIP = connection.m_ServerIP = "127.0.0.1";
        connection.m_Port = std::to_string(server.Port());
        connection.m_Protocol = "http";
        connection.m_User = "root";
        connection.m_Passwd = "secret";
        // A first small request sets up what every request needs (libcurl, the resolver).
        cim.setCurrentClass("VX_Volume", "root/cimv2");
        cim.Imethod_EnumerateInstanceNames();
        // The memory the first large answer takes: later rounds reuse what the first freed.
        cim.setCurrentClass("VX_Disk", "root/cimv2");
        const double before = StatusMb("VmRSS:");
        ResetPeak();
        cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr);
        const double peak = StatusMb("VmHWM:") - before;
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            cim.free_all();
            cim.setCurrentClass("VX_Disk", "root/cimv2");
            const auto started = Clock::now();
            vxwbem::CIMelement* first = cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr);
            times.push_back(Milliseconds(Clock::now() - started));
            int count = 0;
            for (vxwbem::CIMelement* e = first; e != nullptr; e = e->getLastElement()->m_Next)
                ++count;
            if (count != instances) {
                std::fprintf(stderr, "round %d: %d instances instead of %d\n", round, count,
                             instances);
                ++failures;
            }
        }
        // The baseline receives the fake server's answer, built once and then only sent: the
        // fake server's own time to build it is no part of what the client costs.
        const std::string body = server.Requests().back().m_Body;
        const std::string answer = FetchBare(server.Port(), body);
        const size_t answerBytes = answer.size();
        std::vector<double> bare;
        {
            BareServer prebuilt("HTTP/1.1 200 OK\r\nContent-Type: application/xml; "
                                "charset=\"utf-8\"\r\nCIMOperation: MethodResponse\r\n"
                                "Content-Length: " +
                                std::to_string(answerBytes) + "\r\nConnection: close\r\n\r\n" +
                                answer);
            for (int round = 0; round < rounds; ++round) {
                const auto started = Clock::now();
                if (FetchBare(prebuilt.Port(), body).size() != answerBytes)
                    ++failures;
                bare.push_back(Milliseconds(Clock::now() - started));
            }
        }
        const std::string what = "EnumerateInstances of " + std::to_string(instances) + ": ms";
        Line(what.c_str(), Percentile(times, 0.5), Percentile(bare, 0.5),
             "the same answer, built before, received by bare libcurl");
        Line("peak memory of the first enumeration: MB", peak,
             static_cast<double>(answerBytes) / (1024.0 * 1024.0), "the answer's size");
        vxwbem::CIMsettings::Set(vxwbem::CIMsettings());
    }

    // ---- Deliveries to the listener ----
    {
        vxwbem::CIMindication listener;
        listener.pCallBack = Count;
        listener.m_ListenPort = VxTest::FreePort();
        listener.m_ListenAddress = "127.0.0.1";
        listener.m_ServerAddress = "127.0.0.1";
        if (listener.start_Listener() != 0) {
            std::fprintf(stderr, "the listener did not start\n");
            return 1;
        }
        std::vector<double> latencies =
            DeliverAll(static_cast<unsigned>(listener.m_ListenPort), deliveries);
        listener.stop_Listener();
        std::vector<double> bare;
        {
            BareServer server;
            bare = DeliverAll(server.Port(), deliveries);
        }
        const std::string answered = std::to_string(deliveries) + " deliveries at once: answered";
        Line(answered.c_str(), static_cast<double>(latencies.size()),
             static_cast<double>(bare.size()), "a bare thread-per-connection server");
        Line("  handed to the callback", gDelivered.load(), static_cast<double>(deliveries),
             "deliveries sent");
        Line("  latency p50: ms", Percentile(latencies, 0.5), Percentile(bare, 0.5),
             "a bare thread-per-connection server");
        Line("  latency p95: ms", Percentile(latencies, 0.95), Percentile(bare, 0.95),
             "a bare thread-per-connection server");
        if (static_cast<int>(latencies.size()) != deliveries || gDelivered.load() != deliveries)
            ++failures;
    }
    curl_global_cleanup();
    return failures == 0 ? 0 : 1;
}
