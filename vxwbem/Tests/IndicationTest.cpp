// The indication listener (exports posted by curl, by the fake server's exporter and by raw
// sockets) and subscriptions on the fake CIM server.
#include "ChildProcess.h"
#include "ClientFixture.h"
#include "Loopback.h"
#include "LoopbackSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace WbemTests {
namespace {

using namespace vxwbem;
using Clock = std::chrono::steady_clock;

std::string Indication(const std::string& messageTag, const std::string& text = "disk failed") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" "
           "DTDVERSION=\"2.0\">\n" +
           messageTag +
           "\n<SIMPLEEXPREQ>\n<EXPMETHODCALL NAME=\"ExportIndication\">\n"
           "<EXPPARAMVALUE NAME=\"NewIndication\">\n<INSTANCE CLASSNAME=\"CIM_AlertIndication\">\n"
           "<PROPERTY NAME=\"Description\" TYPE=\"string\"><VALUE>" +
           text +
           "</VALUE></PROPERTY>\n</INSTANCE>\n</EXPPARAMVALUE>\n</EXPMETHODCALL>\n"
           "</SIMPLEEXPREQ>\n</MESSAGE>\n</CIM>\n";
}

std::string Post(const std::string& body, const std::string& extraHeader = "") {
    return "POST /test HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml; "
           "charset=\"utf-8\"\r\nCIMExport: MethodRequest\r\n" +
           extraHeader + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A raw client connection; -1 when refused.
int Connect(const std::string& address, unsigned port) {
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in record{};
    record.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &record.sin_addr);
    record.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&record), sizeof(record)) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

void SendAll(int socket, const std::string& bytes) {
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Sends a request and reads what comes back until the listener closes.
std::string Exchange(unsigned port, const std::string& request) {
    int client = Connect("127.0.0.1", port);
    if (client < 0)
        return "refused";
    SendAll(client, request);
    std::string answer = DpTests::ReceiveAll(client, 10000);
    ::close(client);
    return answer;
}

// Waits (5 s at most) until the indication work in progress is count.
bool BusyReaches(int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (indication_busy.load() != count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The body of an HTTP answer and the length its header announced.
std::string Body(const std::string& answer, std::string* announced = nullptr) {
    size_t end = answer.find("\n\n");
    size_t length = answer.find("content-length: ");
    if (announced != nullptr && length != std::string::npos)
        *announced = answer.substr(length + 16, answer.find('\n', length) - length - 16);
    return end == std::string::npos ? std::string() : answer.substr(end + 2);
}

class CimListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Deliveries::Clear();
        m_Port = VxTest::FreePort();
        m_Listener.pCallBack = Deliveries::Callback;
        m_Listener.m_ListenPort = m_Port;
        m_Listener.m_ListenAddress = "127.0.0.1";
        m_Listener.m_ServerAddress = "127.0.0.1";
    }
    void TearDown() override {
        m_Listener.stop_Listener();
        CIMsettings::Set(CIMsettings());
    }
    void Start(const CIMsettings& settings = CIMsettings()) {
        CIMsettings::Set(settings);
        ASSERT_EQ(m_Listener.start_Listener(), 0);
        ASSERT_EQ(m_Listener.check_Listener(), 0);
    }

    unsigned m_Port = 0;
    CIMindication m_Listener;
};

TEST_F(CimListenerTest, AnExportPostedByCurlIsAnsweredWithItsMessageIdAndDeliveredOnce) {
    Start();
    VxTest::TempFolder folder("wbemexport");
    const std::string body = Indication("<MESSAGE ID=\"1007\" PROTOCOLVERSION=\"1.0\">");
    const std::string file = folder.Write("export.xml", body).string();
    int status = -1;
    const std::string answer =
        VxTest::Output({VX_CURL, "-s", "-i", "--max-time", "20", "--data-binary", "@" + file, "-H",
                        "Content-Type: application/xml; charset=\"utf-8\"", "-H",
                        "CIMExport: MethodRequest", "-H", "CIMExportMethod: ExportIndication",
                        "http://127.0.0.1:" + std::to_string(m_Port) + "/test"},
                       status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\nCIMExport: MethodResponse\n"), std::string::npos);
    std::string announced;
    const std::string response = Body(answer, &announced);
    EXPECT_EQ(announced.size(), 9u);
    EXPECT_EQ(std::stoul(announced), response.size());
    EXPECT_NE(response.find("<MESSAGE ID=\"1007\" PROTOCOLVERSION=\"1.0\">\n<SIMPLEEXPRSP>\n"
                            "<EXPMETHODRESPONSE NAME=\"ExportIndication\">\n"),
              std::string::npos)
        << response;
    ASSERT_TRUE(Deliveries::WaitFor(1));
    m_Listener.stop_Listener();
    EXPECT_EQ(Deliveries::Messages(), std::vector<std::string>{body});
}

TEST_F(CimListenerTest, AnExportSentInPiecesIsAnsweredAndDeliveredOnce) {
    Start();
    CimTest::CFakeCimServer server{CimTest::CServerOptions()};
    ASSERT_TRUE(server.Running());
    CimTest::CExport request;
    request.m_Url = "http://127.0.0.1:" + std::to_string(m_Port) + "/test";
    request.m_MessageId = 1007;
    request.m_Pieces = {40, 100, 150};
    request.m_PauseMs = 50;
    std::vector<CimTest::CExportResult> results = server.Export(request);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].m_Status, 200) << results[0].m_Error;
    EXPECT_NE(results[0].m_Response.find("<MESSAGE ID=\"1007\""), std::string::npos);
    ASSERT_TRUE(Deliveries::WaitFor(1));
    m_Listener.stop_Listener();
    ASSERT_EQ(Deliveries::Messages().size(), 1u);
    EXPECT_EQ(Deliveries::Messages()[0].rfind("<?xml", 0), 0u);
    EXPECT_NE(Deliveries::Messages()[0].find("disk 1007 failed"), std::string::npos);
}

TEST_F(CimListenerTest, TheAnswerCarriesTheMessageIdOfTheRequest) {
    Start();
    struct {
        std::string tag;
        const char* id;
    } const cases[] = {
        {"<MESSAGE ID=\"1007\" PROTOCOLVERSION=\"1.0\">", "1007"},
        {"<MESSAGE PROTOCOLVERSION='1.0' ID='42'>", "42"},
        {"<MESSAGE ID=\"0\" PROTOCOLVERSION=\"1.0\">", "1"},
        {"<MESSAGE PROTOCOLVERSION=\"1.0\">", "1"},
        {"<MESSAGES ID=\"5\">", "1"},
    };
    for (const auto& c : cases) {
        const std::string answer = Exchange(m_Port, Post(Indication(c.tag)));
        std::string announced;
        const std::string response = Body(answer, &announced);
        EXPECT_NE(response.find(std::string("<MESSAGE ID=\"") + c.id + "\" PROTOCOLVERSION"),
                  std::string::npos)
            << c.tag << "\n"
            << answer;
        EXPECT_EQ(announced, "000000" + std::to_string(response.size())) << c.tag;
    }
    ASSERT_TRUE(Deliveries::WaitFor(5));
}

TEST_F(CimListenerTest, AnIndicationThatIsNoUtf8IsHandedOverAsValidUtf8) {
    Start();
    const std::string tag = "<MESSAGE ID=\"1007\" PROTOCOLVERSION=\"1.0\">";
    Exchange(m_Port, Post(Indication(tag, "disk \xC3\xA4\xFF\xED\xA0\x80 failed")));
    ASSERT_TRUE(Deliveries::WaitFor(1));
    m_Listener.stop_Listener();
    const std::string R = "\xEF\xBF\xBD";
    EXPECT_EQ(Deliveries::Messages(), std::vector<std::string>{Indication(
                                          tag, "disk \xC3\xA4" + R + R + R + R + " failed")});
}

TEST_F(CimListenerTest, AMalformedDeliveryIsClosedWithoutAnswerOrCallback) {
    CIMsettings settings;
    settings.m_ListenerMaxContentLength = 2000;
    Start(settings);
    const std::string body = Indication("<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">");
    const std::string head = "POST /test HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct {
        const char* what;
        std::string request;
    } const cases[] = {
        {"no length", head + "\r\n" + body},
        {"length 0", head + "Content-Length: 0\r\n\r\n" + body},
        {"length above the bound", head + "Content-Length: 2001\r\n\r\n" + body},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n"},
        {"a continued header line", head + "Content-Length: 10\r\n continued\r\n\r\n0123456789"},
        {"a header line beyond the bound", head + "X-Long: " + std::string(9000, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exchange(m_Port, c.request), "") << c.what;
    // Closed before the announced length arrived.
    int client = Connect("127.0.0.1", m_Port);
    SendAll(client, head + "Content-Length: 500\r\n\r\n" + body.substr(0, 100));
    ::shutdown(client, SHUT_WR);
    EXPECT_EQ(DpTests::ReceiveAll(client, 10000), "");
    ::close(client);
    m_Listener.stop_Listener();
    EXPECT_TRUE(Deliveries::Messages().empty());
}

TEST_F(CimListenerTest, OnlyTheCimServersAddressIsRead) {
    m_Listener.m_ServerAddress = "127.0.0.2";
    Start();
    CimTest::CFakeCimServer server{CimTest::CServerOptions()};
    ASSERT_TRUE(server.Running());
    CimTest::CExport request;
    request.m_Url = "http://127.0.0.1:" + std::to_string(m_Port) + "/test";
    request.m_Source = "127.0.0.1";
    EXPECT_EQ(server.Export(request).at(0).m_Status, 0);
    request.m_Source = "127.0.0.2";
    EXPECT_EQ(server.Export(request).at(0).m_Status, 200);
    ASSERT_TRUE(Deliveries::WaitFor(1));
    m_Listener.stop_Listener();
    EXPECT_EQ(Deliveries::Messages().size(), 1u);

    // Unless the settings open it to every address.
    CIMsettings open;
    open.m_ListenerAcceptAnyPeer = true;
    m_Listener.pCallBack = Deliveries::Callback;
    Start(open);
    request.m_Source = "127.0.0.1";
    EXPECT_EQ(server.Export(request).at(0).m_Status, 200);
}

TEST_F(CimListenerTest, TheListenerBindsItsOwnAddressOnly) {
    m_Listener.m_ListenAddress = "127.0.0.3";
    Start();
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
    int client = Connect("127.0.0.3", m_Port);
    EXPECT_GE(client, 0);
    ::close(client);
}

TEST_F(CimListenerTest, StopEndsAReaderInProgressWithinOneSecond) {
    Start();
    int client = Connect("127.0.0.1", m_Port);
    ASSERT_GE(client, 0);
    SendAll(client, "POST /test HTTP/1.1\r\nContent-");
    ASSERT_TRUE(BusyReaches(1));
    const auto started = Clock::now();
    m_Listener.stop_Listener();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    // No reader outlives the listener: its count is gone and its connection closed.
    EXPECT_EQ(indication_busy.load(), 0);
    EXPECT_EQ(m_Listener.check_Listener(), 1);
    EXPECT_EQ(DpTests::ReceiveAll(client, 5000), "");
    ::close(client);
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
    EXPECT_TRUE(Deliveries::Messages().empty());
    // A stopped listener has no callback any more.
    EXPECT_EQ(m_Listener.start_Listener(), CIM_FAILED);
}

// A callback that holds its reader until the test lets it go.
class HeldCallback {
public:
    static int Callback(std::string&) {
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Entered = true;
        m_Changed.notify_all();
        m_Changed.wait(guard, [] { return m_Released; });
        m_Left = true;
        return 0;
    }
    static bool WaitEntered() {
        std::unique_lock<std::mutex> guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [] { return m_Entered; });
    }
    static void Release() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Released = true;
        m_Changed.notify_all();
    }
    static bool Left() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Left;
    }

private:
    static inline std::mutex m_Lock;
    static inline std::condition_variable m_Changed;
    static inline bool m_Entered = false;
    static inline bool m_Released = false;
    static inline bool m_Left = false;
};

TEST_F(CimListenerTest, NoCallbackRunsAfterStopReturned) {
    m_Listener.pCallBack = HeldCallback::Callback;
    Start();
    int client = Connect("127.0.0.1", m_Port);
    SendAll(client, Post(Indication("<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\">")));
    ASSERT_TRUE(HeldCallback::WaitEntered());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        m_Listener.stop_Listener();
        stopped = true;
    });
    // The stop waits for the reader in its callback ...
    pollfd never{client, 0, 0};
    ::poll(&never, 1, 300);
    EXPECT_FALSE(stopped.load());
    HeldCallback::Release();
    stopper.join();
    // ... and has returned only once the callback is done.
    EXPECT_TRUE(HeldCallback::Left());
    EXPECT_EQ(indication_busy.load(), 0);
    ::close(client);
}

// A callback that stops, or destroys, the listener it is called from.
class SelfStoppingCallback {
public:
    static inline CIMindication* m_Listener = nullptr;
    static inline bool m_Destroy = false;
    static inline std::atomic<bool> m_Done{false};
    static inline std::atomic<int> m_CheckAfterStop{-1};
    // Set when the reader the callback ran on has ended (its thread's objects are destroyed).
    static inline std::atomic<bool> m_ReaderEnded{false};

    static int Callback(std::string&) {
        struct EXIT_SIGN {
            ~EXIT_SIGN() { m_ReaderEnded = true; }
        };
        static thread_local EXIT_SIGN sign;
        (void)sign;
        if (m_Destroy) {
            delete m_Listener;
        } else {
            m_Listener->stop_Listener();
            m_CheckAfterStop = m_Listener->check_Listener();
        }
        m_Done = true;
        return 0;
    }
};

template <class Condition>
bool Within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(CimListenerTest, ACallbackMayStopOrDestroyItsOwnListener) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto* listener = new CIMindication;
        listener->pCallBack = SelfStoppingCallback::Callback;
        listener->m_ListenPort = static_cast<int32_t>(m_Port);
        listener->m_ListenAddress = "127.0.0.1";
        listener->m_ServerAddress = "127.0.0.1";
        SelfStoppingCallback::m_Listener = listener;
        SelfStoppingCallback::m_Destroy = destroy;
        SelfStoppingCallback::m_Done = false;
        SelfStoppingCallback::m_CheckAfterStop = -1;
        SelfStoppingCallback::m_ReaderEnded = false;
        ASSERT_EQ(listener->start_Listener(), 0);

        // The answer goes out before the callback runs.
        const std::string answer =
            Exchange(m_Port, Post(Indication("<MESSAGE ID=\"77\" PROTOCOLVERSION=\"1.0\">")));
        EXPECT_NE(Body(answer).find("<MESSAGE ID=\"77\""), std::string::npos) << answer;
        ASSERT_TRUE(
            Within(std::chrono::seconds(10), [] { return SelfStoppingCallback::m_Done.load(); }));
        // The stop returned in the callback; the reader it did not wait for finishes on the
        // listener's state and ends.
        EXPECT_TRUE(Within(std::chrono::seconds(10),
                           [] { return SelfStoppingCallback::m_ReaderEnded.load(); }));
        EXPECT_TRUE(BusyReaches(0));
        EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
        if (!destroy) {
            EXPECT_EQ(SelfStoppingCallback::m_CheckAfterStop.load(), 1);
            delete listener;
        }
    }
}

// Two deliveries at once: one whose callback is held until the test lets it go, one whose callback
// stops the listener. The events are recorded in the order they happen.
class HeldAndStoppingCallbacks {
public:
    static inline CIMindication* m_Listener = nullptr;

    static int Callback(std::string& message) {
        if (message.find("hold me") != std::string::npos) {
            Record("held entered");
            std::unique_lock<std::mutex> guard(m_Lock);
            m_Changed.wait(guard, [] { return m_Released; });
            m_Events.push_back("held left");
        } else {
            Record("stop called");
            m_Listener->stop_Listener();
            Record("stop returned");
        }
        return 0;
    }
    static void Reset(CIMindication& listener) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Listener = &listener;
        m_Released = false;
        m_Events.clear();
    }
    static void Release() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Released = true;
        m_Changed.notify_all();
    }
    static bool WaitFor(const std::string& event) {
        std::unique_lock<std::mutex> guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] {
            return std::find(m_Events.begin(), m_Events.end(), event) != m_Events.end();
        });
    }
    static std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Events;
    }

private:
    static void Record(const char* event) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.push_back(event);
        m_Changed.notify_all();
    }
    static inline std::mutex m_Lock;
    static inline std::condition_variable m_Changed;
    static inline bool m_Released = false;
    static inline std::vector<std::string> m_Events;
};

TEST_F(CimListenerTest, AStopFromACallbackWaitsForTheOtherReaders) {
    HeldAndStoppingCallbacks::Reset(m_Listener);
    m_Listener.pCallBack = HeldAndStoppingCallbacks::Callback;
    Start();
    int held = Connect("127.0.0.1", m_Port);
    SendAll(held, Post(Indication("<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">", "hold me")));
    ASSERT_TRUE(HeldAndStoppingCallbacks::WaitFor("held entered"));
    int stopping = Connect("127.0.0.1", m_Port);
    SendAll(stopping, Post(Indication("<MESSAGE ID=\"2\" PROTOCOLVERSION=\"1.0\">")));
    ASSERT_TRUE(HeldAndStoppingCallbacks::WaitFor("stop called"));
    HeldAndStoppingCallbacks::Release();
    ASSERT_TRUE(HeldAndStoppingCallbacks::WaitFor("stop returned"));
    // The stop returned only once the other reader's callback was done.
    EXPECT_EQ(
        HeldAndStoppingCallbacks::Events(),
        (std::vector<std::string>{"held entered", "stop called", "held left", "stop returned"}));
    EXPECT_EQ(m_Listener.check_Listener(), 1);
    ::close(held);
    ::close(stopping);
}

TEST_F(CimListenerTest, TheNumberOfReadersIsBounded) {
    CIMsettings settings;
    settings.m_ListenerMaxReaders = 2;
    Start(settings);
    int first = Connect("127.0.0.1", m_Port);
    int second = Connect("127.0.0.1", m_Port);
    SendAll(first, "POST /test HTTP/1.1\r\n");
    SendAll(second, "POST /test HTTP/1.1\r\n");
    ASSERT_TRUE(BusyReaches(2));
    int third = Connect("127.0.0.1", m_Port);
    ASSERT_GE(third, 0);
    SendAll(third, Post(Indication("<MESSAGE ID=\"3\" PROTOCOLVERSION=\"1.0\">")));
    // Not read while both readers are busy ...
    pollfd waiting{third, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 300), 0);
    EXPECT_EQ(indication_busy.load(), 2);
    // ... and read once one of them is free.
    ::close(first);
    EXPECT_NE(DpTests::ReceiveAll(third, 10000).find("<MESSAGE ID=\"3\""), std::string::npos);
    ::close(second);
    ::close(third);
}

TEST_F(CimListenerTest, AReadThatWaitsTooLongEndsTheDelivery) {
    CIMsettings settings;
    settings.m_ListenerReadTimeoutMs = 200;
    Start(settings);
    int client = Connect("127.0.0.1", m_Port);
    const std::string body = Indication("<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">");
    SendAll(client, Post(body).substr(0, 120));
    const auto started = Clock::now();
    EXPECT_EQ(DpTests::ReceiveAll(client, 8000), "");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
    ::close(client);
    ASSERT_TRUE(BusyReaches(0));
    EXPECT_TRUE(Deliveries::Messages().empty());
}

TEST_F(CimListenerTest, SlowClientsFromTheServersAddressHoldNoReaderPastTheDeliveryDeadline) {
    CIMsettings settings;
    settings.m_ListenerMaxReaders = 4;
    settings.m_ListenerDeliveryTimeoutMs = 1000;
    Start(settings);
    // As many clients as readers, each sending a byte of its head well within the read time-out,
    // until the listener closes its connection.
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (unsigned i = 0; i < settings.m_ListenerMaxReaders; ++i) {
        slow.emplace_back([&] {
            const int client = Connect("127.0.0.1", m_Port);
            const std::string head = "POST /test HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            for (size_t sent = 0; !done.load(); ++sent) {
                const char byte = sent < head.size() ? head[sent] : 'x';
                if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1)
                    break;
                pollfd closed{client, POLLIN, 0};
                if (::poll(&closed, 1, 200) == 1)
                    break;
            }
            ::close(client);
        });
    }
    ASSERT_TRUE(BusyReaches(static_cast<int>(settings.m_ListenerMaxReaders)));
    // A delivery that comes now is read once the slow ones are dropped.
    const std::string answer =
        Exchange(m_Port, Post(Indication("<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\">")));
    done = true;
    for (std::thread& thread : slow)
        thread.join();
    EXPECT_NE(answer.find("<MESSAGE ID=\"7\""), std::string::npos) << answer;
    EXPECT_EQ(Deliveries::Messages().size(), 1u);
}

TEST_F(CimListenerTest, NeedsItsCallbackAddressAndPort) {
    CIMindication listener;
    listener.m_ListenPort = static_cast<int32_t>(m_Port);
    listener.m_ListenAddress = "127.0.0.1";
    listener.m_ServerAddress = "127.0.0.1";
    EXPECT_EQ(listener.start_Listener(), CIM_FAILED);
    listener.pCallBack = Deliveries::Callback;
    listener.m_ListenAddress.clear();
    EXPECT_EQ(listener.start_Listener(), CIM_FAILED);
    listener.m_ListenAddress = "127.0.0.1";
    listener.m_ServerAddress.clear();
    EXPECT_EQ(listener.start_Listener(), CIM_FAILED);
    listener.m_ServerAddress = "127.0.0.1";
    VxTest::RefusingPort taken;
    ASSERT_NE(taken.Port(), 0);
    listener.m_ListenPort = taken.Port();
    EXPECT_EQ(listener.start_Listener(), CIM_FAILED);
    EXPECT_EQ(listener.check_Listener(), 1);
    listener.m_ListenPort = static_cast<int32_t>(m_Port);
    ASSERT_EQ(listener.start_Listener(), 0);
    EXPECT_EQ(listener.start_Listener(), CIM_FAILED);
}

// ---- Subscriptions
// ---------------------------------------------------------------------------------

// The filter and handler records a program prepares; subscribe fills in the rest.
struct SUBSCRIPTION_RECORDS {
    uint16_t m_Persistence = 2;
    _properties_ m_Filter[8] = {
        {PROP_NAME, T_STRING, 1, const_cast<char*>("disk events"), nullptr},
        {PROP_QUERY, T_STRING, 1, const_cast<char*>("SELECT * FROM CIM_AlertIndication"), nullptr},
        {PROP_QUERYLANGUAGE, T_STRING, 1, const_cast<char*>("WQL"), nullptr},
        {PROP_SOURCENAMESPACE, T_STRING, 1, const_cast<char*>("root/cimv2"), nullptr},
        {PROP_SYSCREATIONCLASSNAME, T_STRING, 1, const_cast<char*>("CIM_ComputerSystem"), nullptr},
        {PROP_CREATIONCLASSNAME, T_STRING, 0, nullptr, nullptr},
        {PROP_SYSTEMNAME, T_STRING, 0, nullptr, nullptr},
        {nullptr, 0, 0, nullptr, nullptr},
    };
    _properties_ m_Handler[7] = {
        {PROP_NAME, T_STRING, 1, const_cast<char*>("disk handler"), nullptr},
        {PROP_SYSCREATIONCLASSNAME, T_STRING, 1, const_cast<char*>("CIM_ComputerSystem"), nullptr},
        {"PersistenceType", T_UINT16, 1, &m_Persistence, nullptr},
        {PROP_CREATIONCLASSNAME, T_STRING, 0, nullptr, nullptr},
        {PROP_SYSTEMNAME, T_STRING, 0, nullptr, nullptr},
        {PROP_DESTINATION, T_STRING, 0, nullptr, nullptr},
        {nullptr, 0, 0, nullptr, nullptr},
    };
};

class CimSubscriptionTest : public CimClientTest {
protected:
    void SetUp() override {
        CimClientTest::SetUp();
        Deliveries::Clear();
        m_Port = VxTest::FreePort();
    }
    size_t Held(const char* className) const {
        return m_Server->Instances("root/interop", className).size();
    }
    size_t HeldAll() const {
        return Held("CIM_IndicationFilter") + Held("CIM_IndicationHandlerCIMXML") +
               Held("CIM_IndicationSubscription");
    }

    unsigned m_Port = 0;
    SUBSCRIPTION_RECORDS m_Records;
};

TEST_F(CimSubscriptionTest, ASubscriptionDeliversIndicationsAndUnsubscribingLeavesNothing) {
    ASSERT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              0);
    // The values subscribe filled in were the call's own.
    EXPECT_EQ(m_Records.m_Filter[5].value, nullptr);
    EXPECT_EQ(m_Records.m_Filter[5].count, 0u);
    EXPECT_EQ(m_Records.m_Handler[5].value, nullptr);

    const std::string client = m_Cim.ClientName();
    const auto filters = m_Server->Instances("root/interop", "CIM_IndicationFilter");
    const auto handlers = m_Server->Instances("root/interop", "CIM_IndicationHandlerCIMXML");
    const auto subscriptions = m_Server->Instances("root/interop", "CIM_IndicationSubscription");
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_EQ(handlers.size(), 1u);
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(filters[0].at("SystemName"), client);
    EXPECT_EQ(filters[0].at("CreationClassName"), "CIM_IndicationFilter");
    EXPECT_EQ(filters[0].at("Query"), "SELECT * FROM CIM_AlertIndication");
    EXPECT_EQ(handlers[0].at("SystemName"), client);
    EXPECT_EQ(handlers[0].at("CreationClassName"), "CIM_IndicationHandlerCIMXML");
    EXPECT_EQ(handlers[0].at("Destination"),
              "http://127.0.0.1:" + std::to_string(m_Port) + "/test");
    EXPECT_EQ(handlers[0].at("PersistenceType"), "2");
    EXPECT_NE(subscriptions[0].at("Filter").find("SystemName=" + client), std::string::npos);
    EXPECT_EQ(subscriptions[0].at("Handler").rfind("CIM_IndicationHandlerCIMXML:", 0), 0u);
    EXPECT_EQ(m_Cim.subscribe_check(), 0);
    EXPECT_EQ(indication_busy.load(), 0);

    // The server posts to the destination it holds.
    CimTest::CExport request;
    request.m_MessageId = 3001;
    std::vector<CimTest::CExportResult> results = m_Server->Export(request);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].m_Status, 200) << results[0].m_Error;
    ASSERT_TRUE(Deliveries::WaitFor(1));
    EXPECT_NE(Deliveries::Messages()[0].find("disk 3001 failed"), std::string::npos);

    EXPECT_EQ(m_Cim.unsubscribe(), 0);
    EXPECT_EQ(HeldAll(), 0u);
    EXPECT_EQ(m_Cim.m_pIndication, nullptr);
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
    EXPECT_EQ(m_Cim.subscribe_check(), 0x1111);
    EXPECT_EQ(Deliveries::Messages().size(), 1u);
}

TEST_F(CimSubscriptionTest, WhatCannotBeSubscribedStartsNothing) {
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, 0, m_Records.m_Filter, m_Records.m_Handler),
              CIM_FAILED);
    EXPECT_EQ(
        m_Cim.subscribe(nullptr, static_cast<int>(m_Port), m_Records.m_Filter, m_Records.m_Handler),
        CIM_FAILED);
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), nullptr,
                              m_Records.m_Handler),
              CIM_FAILED);
    // A filter without its SystemName record.
    _properties_ filter[] = {{PROP_NAME, T_STRING, 1, const_cast<char*>("f"), nullptr},
                             {PROP_CREATIONCLASSNAME, T_STRING, 0, nullptr, nullptr},
                             {nullptr, 0, 0, nullptr, nullptr}};
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), filter,
                              m_Records.m_Handler),
              CIM_FAILED);
    EXPECT_EQ(filter[1].value, nullptr);
    EXPECT_EQ(m_Cim.m_pIndication, nullptr);
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);

    // Twice: the second changes nothing.
    ASSERT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              0);
    const size_t requests = RequestCount();
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              CIM_FAILED);
    EXPECT_EQ(RequestCount(), requests);
    EXPECT_EQ(HeldAll(), 3u);
    EXPECT_EQ(m_Cim.unsubscribe(), 0);
    EXPECT_EQ(HeldAll(), 0u);
}

TEST_F(CimSubscriptionTest, AHandlerTheServerRefusesTakesTheFilterAndTheListenerAway) {
    _properties_ handler[] = {
        {PROP_NAME, T_STRING, 1, const_cast<char*>("h"), nullptr},
        {PROP_SYSCREATIONCLASSNAME, T_STRING, 1, const_cast<char*>("CIM_ComputerSystem"), nullptr},
        {"Colour", T_STRING, 1, const_cast<char*>("blue"), nullptr},
        {PROP_CREATIONCLASSNAME, T_STRING, 0, nullptr, nullptr},
        {PROP_SYSTEMNAME, T_STRING, 0, nullptr, nullptr},
        {PROP_DESTINATION, T_STRING, 0, nullptr, nullptr},
        {nullptr, 0, 0, nullptr, nullptr},
    };
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              handler),
              CIM_FAILED);
    EXPECT_EQ(HeldAll(), 0u);
    EXPECT_EQ(m_Cim.m_pIndication, nullptr);
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
    EXPECT_EQ(indication_busy.load(), 0);
    // A new subscription takes the port again.
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              0);
}

TEST_F(CimSubscriptionTest, TheCheckNamesWhatIsMissing) {
    ASSERT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              0);
    // Another client removes every indication object of the server.
    CIMcontainer other;
    Configure(other.m_Connection, m_Server->Port());
    EXPECT_EQ(other.unsubscribe_all(), 0);
    EXPECT_EQ(HeldAll(), 0u);
    EXPECT_EQ(m_Cim.subscribe_check(), 0x111);
    m_Cim.m_pIndication->stop_Listener();
    EXPECT_EQ(m_Cim.subscribe_check(), 0x1111);
    EXPECT_EQ(m_Cim.unsubscribe(), 0);
    EXPECT_EQ(m_Cim.m_pIndication, nullptr);
}

TEST_F(CimSubscriptionTest, AnAssignedContainerStopsTheListenerItHad) {
    ASSERT_EQ(m_Cim.subscribe(Deliveries::Callback, static_cast<int>(m_Port), m_Records.m_Filter,
                              m_Records.m_Handler),
              0);
    CIMcontainer other;
    Configure(other.m_Connection, m_Server->Port());
    m_Cim = other;
    EXPECT_EQ(m_Cim.m_pIndication, nullptr);
    EXPECT_EQ(Connect("127.0.0.1", m_Port), -1);
    // The server's objects stay: the assignment sends nothing.
    EXPECT_EQ(HeldAll(), 3u);
}

TEST_F(CimSubscriptionTest, UnsubscribingWithoutASubscriptionSendsNothing) {
    EXPECT_EQ(m_Cim.unsubscribe(), 0);
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(CimSubscriptionTest, IndicationWorkIsCountedOncePerHolder) {
    // A reader in progress on one listener ...
    CIMindication listener;
    listener.pCallBack = Deliveries::Callback;
    listener.m_ListenPort = static_cast<int32_t>(m_Port);
    listener.m_ListenAddress = "127.0.0.1";
    listener.m_ServerAddress = "127.0.0.1";
    ASSERT_EQ(listener.start_Listener(), 0);
    int client = Connect("127.0.0.1", m_Port);
    SendAll(client, "POST /test HTTP/1.1\r\n");
    ASSERT_TRUE(BusyReaches(1));
    // ... is still counted after another container's subscription failed.
    VxTest::RefusingPort taken;
    ASSERT_NE(taken.Port(), 0);
    EXPECT_EQ(m_Cim.subscribe(Deliveries::Callback, taken.Port(), m_Records.m_Filter,
                              m_Records.m_Handler),
              CIM_FAILED);
    EXPECT_EQ(indication_busy.load(), 1);
    listener.stop_Listener();
    EXPECT_EQ(indication_busy.load(), 0);
    ::close(client);
}

} // namespace
} // namespace WbemTests
