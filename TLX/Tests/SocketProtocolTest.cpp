// The tagged socket protocol on the loopback: the wire bytes of every item, mark and handshake
// (checked both ways against a raw peer), range checks, blocks in pieces, files, events notices,
// the session states and their errors, and streams that are short, garbled or announce hostile
// lengths.
#include "SocketTestSupport.h"

#include "TlxSocketProtocol.h"

#include <gmock/gmock.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using TLX::Exceptions::CErrorLog;
using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocket;
using TLX::Sockets::CTlxSocketClient;
using TLX::Sockets::CTlxSocketServer;
using TLX::Sockets::INVALID_SOCKET;
using TLX::Threading::CWaiter;

namespace TlxTests {
namespace {

constexpr unsigned MODULE = 278;
const char* const CLIENT_HANDSHAKE = "00 00 01 16 A9 01 00";
const char* const SERVER_ACCEPTS = "A9 01 00";
const char* const SERVER_REFUSES = "AA 01 01 00";

using Items = std::function<void(CTlxSocket&)>;

// ---- The byte examples of the protocol ------------------------------------------------------

struct INTEGER_EXAMPLE {
    int64_t value;
    const char* bytes;
};

const INTEGER_EXAMPLE INTEGERS[] = {
    {0, "C0"},
    {5, "C5"},
    {31, "DF"},
    {32, "B0 20"},
    {300, "B1 01 2C"},
    {-1, "E1"},
    {-31, "FF"},
    {-32, "B8 20"},
    {-300, "B9 01 2C"},
    {INT64_MIN, "BF 80 00 00 00 00 00 00 00"},
    {INT64_MAX, "B7 7F FF FF FF FF FF FF FF"},
};

struct STRING_EXAMPLE {
    const char* text;
    const char* bytes;
};

const STRING_EXAMPLE STRINGS[] = {{"abc", "98 03 61 62 63"}, {"", "06"}};

const char* const BLOCK = "01 02 03 04 05";
const char* const BLOCK_ITEM = "78 05 01 02 03 04 05";

// ---- Sessions against a raw peer ------------------------------------------------------------

// A connection on the loopback: the library's socket and the raw peer at the other end.
struct CLoopback {
    CLoopback() {
        socket.Connect(std::string("127.0.0.1"), listener.Port());
        peer.Take(listener.Accept());
    }

    CRawListener listener;
    CSocket socket;
    CRawPeer peer;
};

// A tagged client whose server is the raw peer.
struct CRawServedClient : CLoopback {
    CRawServedClient() {
        peer.Send(Bytes(SERVER_ACCEPTS));
        client.Attach(socket, MODULE);
        handshake = peer.Receive(7);
    }

    // One request with code 0 whose answer items are answerItems; returns the bytes the client
    // sent for its request, and checks that the request and the answer were framed as expected.
    std::string Request(const std::string& answerItems, const Items& write, const Items& read) {
        peer.Send(Bytes("90 00") + answerItems + Bytes("02"));
        EXPECT_EQ(client.StartRequest(0), 1u);
        write(client);
        unsigned ack = 99;
        EXPECT_EQ(client.WaitForAck(ack), 1u);
        EXPECT_EQ(ack, 0u);
        read(client);
        EXPECT_EQ(client.EndRequest(), 1u);
        std::string sent = peer.ReceiveAll(20);
        EXPECT_EQ(sent.substr(0, 2), Bytes("88 00"));
        EXPECT_EQ(sent.substr(sent.size() - 1), Bytes("01"));
        return sent.size() >= 3 ? sent.substr(2, sent.size() - 3) : std::string();
    }

    CTlxSocketClient client;
    std::string handshake;
};

// A tagged server whose client is the raw peer.
struct CRawServedServer : CLoopback {
    CRawServedServer() {
        peer.Send(Bytes(CLIENT_HANDSHAKE));
        server.Attach(socket, MODULE);
        answer = peer.Receive(3);
    }

    CTlxSocketServer server;
    std::string answer;
};

// A tagged client and a tagged server connected to each other; the handshake has been made.
struct CTaggedPair {
    CTaggedPair() {
        clientSocket.Connect(std::string("127.0.0.1"), listener.Port());
        serverSocket.Attach(static_cast<uint64_t>(listener.Accept()));
        std::thread attach([&] { server.Attach(serverSocket, MODULE); });
        client.Attach(clientSocket, MODULE);
        attach.join();
    }

    CRawListener listener;
    CSocket clientSocket;
    CSocket serverSocket;
    CTlxSocketClient client;
    CTlxSocketServer server;
};

void Nothing(CTlxSocket&) {}

// ---- Golden bytes -----------------------------------------------------------------------------

TEST(TaggedProtocol, ClientHandshakeAsksForTheModuleWithVersionOne) {
    CRawServedClient s;
    EXPECT_EQ(s.handshake, Bytes(CLIENT_HANDSHAKE));
}

TEST(TaggedProtocol, ServerAcceptsTheHandshakeAndAnswersWithAckAndEndMark) {
    CRawServedServer s;
    EXPECT_EQ(s.answer, Bytes(SERVER_ACCEPTS));
    s.peer.Send(Bytes("88 00 01"));
    unsigned code = 99;
    ASSERT_EQ(s.server.WaitForRequest(code), 1u);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(s.server.SendAck(4096), 1u);
    EXPECT_EQ(s.server.EndAck(), 1u);
    EXPECT_EQ(s.peer.Receive(4), Bytes("91 10 00 02"));
}

TEST(TaggedProtocol, ClientReadsTheAckAndTheEndMark) {
    CRawServedClient s;
    s.peer.Send(Bytes("91 10 00 02"));
    unsigned ack = 0;
    ASSERT_EQ(s.client.StartRequest(0), 1u);
    ASSERT_EQ(s.client.WaitForAck(ack), 1u);
    EXPECT_EQ(ack, 4096u);
    EXPECT_EQ(s.client.EndRequest(), 1u);
    EXPECT_EQ(s.peer.Receive(3), Bytes("88 00 01"));
}

// The refusal does not wait for the client's close: a client that stays held the server's thread.
TEST(TaggedProtocol, ServerRefusesAnotherModuleAndRaisesWhileTheClientStays) {
    CLoopback s;
    // A wait for the client's close would run out first and raise a time-out instead.
    s.socket.SetTimeout(5000);
    s.peer.Send(Bytes("00 00 01 17 A9 01 00"));
    CTlxSocketServer server;
    EXPECT_EQ(RaisedCode([&] { server.Attach(s.socket, MODULE); }),
              TLX::TLX_ERR_CONNECTION_REJECTED);
    EXPECT_EQ(s.peer.Receive(4), Bytes(SERVER_REFUSES));
}

TEST(TaggedProtocol, ClientRaisesWhenTheServerRefuses) {
    CLoopback s;
    s.peer.Send(Bytes(SERVER_REFUSES));
    CTlxSocketClient client;
    EXPECT_EQ(RaisedCode([&] { client.Attach(s.socket, MODULE); }),
              TLX::TLX_ERR_CONNECTION_REFUSED);
    EXPECT_EQ(s.peer.Receive(7), Bytes(CLIENT_HANDSHAKE));
}

TEST(TaggedProtocol, EveryIntegerExampleIsWrittenAsItsBytes) {
    CRawServedClient s;
    for (const auto& e : INTEGERS) {
        bool narrow = e.value >= INT_MIN && e.value <= INT_MAX;
        std::string sent = s.Request(
            "",
            [&](CTlxSocket& t) {
                t << e.value;
                if (narrow)
                    t << static_cast<int>(e.value);
            },
            Nothing);
        std::string item = Bytes(e.bytes);
        EXPECT_EQ(sent, narrow ? item + item : item) << e.bytes;
    }
}

TEST(TaggedProtocol, EveryIntegerExampleIsReadBack) {
    CRawServedClient s;
    for (const auto& e : INTEGERS) {
        int64_t value = 0;
        s.Request(Bytes(e.bytes), Nothing, [&](CTlxSocket& t) { t >> value; });
        EXPECT_EQ(value, e.value) << e.bytes;
    }
}

TEST(TaggedProtocol, StringExamplesRoundTrip) {
    CRawServedClient s;
    for (const auto& e : STRINGS) {
        std::string item = Bytes(e.bytes);
        EXPECT_EQ(s.Request(
                      "", [&](CTlxSocket& t) { t << e.text; }, Nothing),
                  item);
        EXPECT_EQ(s.Request(
                      "", [&](CTlxSocket& t) { t << std::string(e.text); }, Nothing),
                  item);
        std::string text = "old";
        TLX::Strings::CStringVar var;
        var = "old";
        s.Request(item + item, Nothing, [&](CTlxSocket& t) { t >> text >> var; });
        EXPECT_EQ(text, e.text);
        EXPECT_STREQ(var.C_Str(), e.text);
    }
}

TEST(TaggedProtocol, BlockExampleRoundTrips) {
    CRawServedClient s;
    std::string data = Bytes(BLOCK);
    EXPECT_EQ(s.Request(
                  "", [&](CTlxSocket& t) { t.Write(data.data(), data.size(), 0); }, Nothing),
              Bytes(BLOCK_ITEM));
    char buffer[8] = {};
    uint64_t count = 0;
    s.Request(Bytes(BLOCK_ITEM), Nothing,
              [&](CTlxSocket& t) { EXPECT_EQ(t.Read(buffer, sizeof buffer, count), 1u); });
    EXPECT_EQ(std::string(buffer, count), data);
}

// ---- Items ------------------------------------------------------------------------------------

TEST(TaggedProtocol, IntegerReadersCheckTheRangeOfTheirTarget) {
    struct {
        const char* bytes;
        std::function<int64_t(CTlxSocket&)> read;
        unsigned code; // 0 = accepted
        int64_t value;
    } cases[] = {
        {"B0 80",
         [](CTlxSocket& t) {
             signed char v = 0;
             t >> v;
             return int64_t(v);
         },
         TLX::TLX_ERR_INTEGER_OUT_OF_RANGE, 0},
        {"B8 80",
         [](CTlxSocket& t) {
             signed char v = 0;
             t >> v;
             return int64_t(v);
         },
         0, -128},
        {"B0 FF",
         [](CTlxSocket& t) {
             unsigned char v = 0;
             t >> v;
             return int64_t(v);
         },
         0, 255},
        {"B1 01 00",
         [](CTlxSocket& t) {
             unsigned char v = 0;
             t >> v;
             return int64_t(v);
         },
         TLX::TLX_ERR_INTEGER_OUT_OF_RANGE, 0},
        {"B3 80 00 00 00",
         [](CTlxSocket& t) {
             int v = 0;
             t >> v;
             return int64_t(v);
         },
         TLX::TLX_ERR_INTEGER_OUT_OF_RANGE, 0},
        {"BB 80 00 00 00",
         [](CTlxSocket& t) {
             int v = 0;
             t >> v;
             return int64_t(v);
         },
         0, INT_MIN},
        {"E1",
         [](CTlxSocket& t) {
             unsigned v = 0;
             t >> v;
             return int64_t(v);
         },
         0, 0xFFFFFFFF},
        {"B7 FF FF FF FF FF FF FF FF",
         [](CTlxSocket& t) {
             uint64_t v = 0;
             t >> v;
             return int64_t(v == UINT64_MAX);
         },
         0, 1},
        {"B7 80 00 00 00 00 00 00 00",
         [](CTlxSocket& t) {
             int64_t v = 0;
             t >> v;
             return v;
         },
         TLX::TLX_ERR_INTEGER_OUT_OF_RANGE, 0},
    };
    CRawServedClient s;
    for (const auto& c : cases) {
        int64_t value = 0;
        unsigned code = 0;
        s.Request(Bytes(c.bytes), Nothing,
                  [&](CTlxSocket& t) { code = RaisedCode([&] { value = c.read(t); }); });
        EXPECT_EQ(code, c.code) << c.bytes;
        if (c.code == 0) {
            EXPECT_EQ(value, c.value) << c.bytes;
        }
    }
}

TEST(TaggedProtocol, TextWithAZeroByteEndsThereOnlyInAStdString) {
    CRawServedClient s;
    std::string item = Bytes("98 03 61 00 62");
    std::string text;
    TLX::Strings::CStringVar var;
    s.Request(item + item, Nothing, [&](CTlxSocket& t) { t >> text >> var; });
    EXPECT_EQ(text, "a");
    EXPECT_EQ(std::string(var.data(), var.Length()), std::string("a\0b", 3));
}

TEST(TaggedProtocol, BlockTravelsInPiecesAndIsReadIntoASmallBuffer) {
    CRawServedClient s;
    std::string pieces = Bytes("78 03 01 02 03 80 02 04 05");
    EXPECT_EQ(s.Request(
                  "",
                  [](CTlxSocket& t) {
                      t.Write("\x01\x02\x03", 3, 0);
                      t.Write("\x04\x05", 2, 1);
                  },
                  Nothing),
              pieces);
    s.Request(pieces, Nothing, [](CTlxSocket& t) {
        char buffer[2];
        uint64_t count = 0;
        EXPECT_EQ(t.Read(buffer, 2, count), 132u);
        EXPECT_EQ(std::string(buffer, count), Bytes("01 02"));
        EXPECT_EQ(t.Read(buffer, 2, count), 132u);
        EXPECT_EQ(std::string(buffer, count), Bytes("03 04"));
        EXPECT_EQ(t.Read(buffer, 2, count), 1u);
        EXPECT_EQ(std::string(buffer, count), Bytes("05"));
    });
}

TEST(TaggedProtocol, EmptyBlockAndEmptyFileAreOneShortItemEach) {
    CRawServedClient s;
    FILE* empty = tmpfile();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(s.Request(
                  "",
                  [&](CTlxSocket& t) {
                      t.Write("", 0, 0);
                      t << empty;
                  },
                  Nothing),
              Bytes("78 00 70 00"));
    FILE* received = tmpfile();
    s.Request(Bytes("78 00 70 00"), Nothing, [&](CTlxSocket& t) {
        char buffer[4];
        uint64_t count = 9;
        EXPECT_EQ(t.Read(buffer, sizeof buffer, count), 1u);
        EXPECT_EQ(count, 0u);
        t >> received;
    });
    EXPECT_EQ(ftell(received), 0);
    fclose(empty);
    fclose(received);
}

TEST(TaggedProtocol, ShortFileRaisesDataMissingAndMarksTheSessionUntilSkip) {
    CRawServedClient s;
    FILE* received = tmpfile();
    s.peer.Send(Bytes("90 00 70 05 78 03 61 62 63 C5 02"));
    unsigned ack = 0;
    s.client.StartRequest(0);
    s.client.WaitForAck(ack);
    CErrorLog log;
    CaptureRaise(log, [&] { s.client >> received; });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_DATA_MISSING);
    EXPECT_STREQ(log.GetErrorMsg(0), "2 Bytes missing\n");
    EXPECT_EQ(RaisedCode([&] { s.client.EndRequest(); }), TLX::TLX_ERR_SOCKET_IN_ERROR_STATE);
    EXPECT_EQ(s.client.Skip(), 1u);
    EXPECT_EQ(s.client.EndRequest(), 1u);
    fclose(received);
}

TEST(TaggedProtocol, FilePieceLongerThanTheAnnouncedLengthIsRefusedUnwritten) {
    CRawServedClient s;
    FILE* received = tmpfile();
    ASSERT_NE(received, nullptr);
    s.peer.Send(Bytes("90 00 70 03 78 05 61 62 63 64 65 02"));
    unsigned ack = 0;
    s.client.StartRequest(0);
    s.client.WaitForAck(ack);
    CErrorLog log;
    CaptureRaise(log, [&] { s.client >> received; });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_PROTOCOL);
    EXPECT_STREQ(log.GetErrorMsg(0), "Length=5, expected=3\n");
    EXPECT_EQ(ftell(received), 0);
    fclose(received);
}

TEST(TaggedProtocol, FileOfOneMebibyteGoesAcrossIntact) {
    std::string content(1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random());
    FILE* source = tmpfile();
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), source), content.size());

    CTaggedPair pair;
    std::string arrived;
    unsigned code = 0;
    std::thread server([&] {
        FILE* target = tmpfile();
        code = RaisedCode([&] {
            unsigned request = 0;
            pair.server.WaitForRequest(request);
            pair.server >> target;
            pair.server.SendAck(uint32_t(ftell(target)));
            pair.server.EndAck();
        });
        arrived.resize(content.size() + 1);
        rewind(target);
        arrived.resize(fread(arrived.data(), 1, arrived.size(), target));
        fclose(target);
    });
    unsigned ack = 0;
    pair.client.StartRequest(1);
    pair.client << source;
    pair.client.WaitForAck(ack);
    pair.client.EndRequest();
    server.join();
    fclose(source);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ack, content.size());
    EXPECT_TRUE(arrived == content);
}

// ---- Events notices and keep-alive bytes ------------------------------------------------------

TEST(TaggedProtocol, EventsSetTwiceMakeOneNoticeAndThePollGetsBoth) {
    CRawServedServer s;
    EXPECT_EQ(s.server.SetEvents(1), 1u);
    EXPECT_EQ(s.server.SetEvents(4), 1u);
    EXPECT_EQ(s.peer.ReceiveAll(30), Bytes("03"));
    s.peer.Send(Bytes("04"));
    unsigned code = 0;
    EXPECT_EQ(s.server.WaitForRequest(code), 130u);
    EXPECT_EQ(s.peer.Receive(2), Bytes("A0 05"));
    EXPECT_EQ(s.server.SetEvents(8), 1u);
    EXPECT_EQ(s.peer.Receive(1), Bytes("03"));
}

TEST(TaggedProtocol, ClientPollsForEventsOnlyAfterANotice) {
    CRawServedClient s;
    uint64_t mask = 99;
    EXPECT_EQ(s.client.CanRead(), 131u);
    EXPECT_EQ(s.client.GetEvents(mask), 1u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(s.peer.ReceiveAll(30), "");

    std::thread server([&] {
        if (s.peer.Receive(1) == Bytes("04"))
            s.peer.Send(Bytes("A0 05"));
    });
    s.peer.Send(Bytes("05 03"));
    EXPECT_EQ(s.client.Wait(5000), 1u);
    EXPECT_EQ(s.client.GetEvents(mask), 1u);
    server.join();
    EXPECT_EQ(mask, 5u);
    EXPECT_EQ(s.client.CanRead(), 131u);
}

TEST(TaggedProtocol, KeepAliveAndNoticesNeverReachTheItemReaders) {
    CRawServedClient s;
    s.peer.Send(Bytes("05 03 05"));
    int value = 0;
    s.Request(Bytes("05 C5 03 05"), Nothing, [&](CTlxSocket& t) { t >> value; });
    EXPECT_EQ(value, 5);
    EXPECT_EQ(s.client.CanRead(), 1u);
}

// ---- Session states ---------------------------------------------------------------------------

TEST(TaggedProtocol, OperationsRefuseOutsideTheirState) {
    CTlxSocketClient unattached;
    CErrorLog log;
    CaptureRaise(log, [&] { unattached.StartRequest(0); });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_SOCKET_WRONG_STATE);
    EXPECT_STREQ(log.GetErrorMsg(0), "Current=0, expected=ST_Idle\n");
    EXPECT_EQ(unattached.Close(), 1u);

    CRawServedClient s;
    struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] {
             int v;
             s.client >> v;
         },
         "Current=1, expected=ST_Read\n"},
        {[&] {
             std::string v;
             s.client >> v;
         },
         "Current=1, expected=ST_Read/ST_ReadBlock\n"},
        {[&] { s.client.EndRequest(); }, "Current=1, expected=ST_Read\n"},
        {[&] {
             unsigned ack;
             s.client.WaitForAck(ack);
         },
         "Current=1, expected=ST_Send\n"},
    };
    for (const auto& c : cases) {
        CaptureRaise(log, c.call);
        EXPECT_EQ(log.GetError(), TLX::TLX_ERR_SOCKET_WRONG_STATE) << c.text;
        EXPECT_STREQ(log.GetErrorMsg(0), c.text);
    }
    EXPECT_EQ(RaisedCode([&] { s.client.Attach(s.socket, MODULE); }),
              TLX::TLX_ERR_SOCKET_ALREADY_ATTACHED);
}

TEST(TaggedProtocol, EndRequestThatMeetsAnItemLeavesItForTheNextReader) {
    CRawServedClient s;
    s.peer.Send(Bytes("90 00 C5 02"));
    unsigned ack = 0;
    s.client.StartRequest(0);
    s.client.WaitForAck(ack);
    CErrorLog log;
    CaptureRaise(log, [&] { s.client.EndRequest(); });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_SOCKET_OUT_OF_SYNC);
    EXPECT_STREQ(log.GetErrorMsg(0), "STC_EndAck expected, 192 received\n");
    int value = 0;
    s.client >> value;
    EXPECT_EQ(value, 5);
    EXPECT_EQ(s.client.EndRequest(), 1u);
}

TEST(TaggedProtocol, ServerAnswersAnUnreadRequestAfterSkip) {
    CRawServedServer s;
    s.peer.Send(Bytes("88 07 C1 98 02 61 62 78 01 FF 70 01 80 01 00 01"));
    unsigned code = 0;
    ASSERT_EQ(s.server.WaitForRequest(code), 1u);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(s.server.Skip(), 1u);
    EXPECT_EQ(s.server.SendAck(9), 1u);
    EXPECT_EQ(s.server.EndAck(), 1u);
    EXPECT_EQ(s.peer.Receive(3), Bytes("90 09 02"));
}

TEST(TaggedProtocol, FailedWriteMarksTheSessionUntilSkip) {
    CRawServedServer s;
    s.peer.Send(Bytes("88 00 C5 01"));
    unsigned code = 0;
    ASSERT_EQ(s.server.WaitForRequest(code), 1u);
    CErrorLog log;
    CaptureRaise(log, [&] { s.server << 1; });
    EXPECT_STREQ(log.GetErrorMsg(0), "Current=3, expected=ST_Send\n");
    EXPECT_EQ(RaisedCode([&] { s.server.SendAck(0); }), TLX::TLX_ERR_SOCKET_IN_ERROR_STATE);
    EXPECT_EQ(s.server.Skip(), 1u);
    EXPECT_EQ(s.server.SendAck(0), 1u);
    EXPECT_EQ(s.server.EndAck(), 1u);
    EXPECT_EQ(s.peer.Receive(3), Bytes("90 00 02"));
}

TEST(TaggedProtocol, CheckRequestTakesTheRequestOnceTheSocketFired) {
    CRawServedServer s;
    unsigned code = 0;
    EXPECT_EQ(s.server.CheckRequest(code), 131u);
    s.peer.Send(Bytes("88 05 01"));
    CWaiter waiter;
    waiter << s.server;
    ASSERT_EQ(waiter.Wait(5000, false), 1u);
    EXPECT_EQ(s.server.CheckRequest(code), 1u);
    EXPECT_EQ(code, 5u);
}

TEST(TaggedProtocol, ClientCloseEndsTheServersSession) {
    CTaggedPair pair;
    unsigned result = 0;
    CErrorLog log;
    std::thread server([&] {
        unsigned code = 0;
        result = pair.server.WaitForRequest(code);
        CaptureRaise(log, [&] { pair.server.SendKeepAlive(); });
        pair.server.Close();
    });
    EXPECT_EQ(pair.client.Close(), 1u);
    server.join();
    EXPECT_EQ(result, 133u);
    EXPECT_STREQ(log.GetErrorMsg(0), "Current=5, expected=ST_Idle\n");
    EXPECT_EQ(pair.clientSocket.GetSocket(), INVALID_SOCKET);
}

TEST(TaggedProtocol, ConnectionThatSimplyEndsClosesTheSession) {
    CRawServedServer s;
    s.peer.Close();
    unsigned code = 0;
    EXPECT_EQ(s.server.WaitForRequest(code), 133u);
}

// ---- Garbled, short and hostile streams -------------------------------------------------------

TEST(TaggedProtocol, InvalidTagsRaiseBadCommandWithTheirCheck) {
    struct {
        const char* tag;
        const char* text;
    } cases[] = {
        {"07", "CTlxSocket, Cmd=x00000007, Line=1180\n"},
        {"08", "CTlxSocket, Cmd=x00000008, Line=1180\n"},
        {"10", "CTlxSocket, Cmd=x00000010, Line=1176\n"},
        {"57", "CTlxSocket, Cmd=x00000057, Line=1176\n"},
    };
    CRawServedClient s;
    for (const auto& c : cases) {
        CErrorLog log;
        s.Request(Bytes(c.tag), Nothing, [&](CTlxSocket& t) {
            CaptureRaise(log, [&] {
                int v;
                t >> v;
            });
        });
        EXPECT_EQ(log.GetError(), TLX::TLX_ERR_SOCKET_BAD_COMMAND) << c.tag;
        EXPECT_STREQ(log.GetErrorMsg(0), c.text);
    }
}

TEST(TaggedProtocol, HostileLengthIsRefusedAndEndsTheSession) {
    struct {
        const char* name;
        const char* answer;
        std::function<void(CTlxSocketClient&)> read;
    } cases[] = {
        {"string", "9B 7F FF FF FF",
         [](CTlxSocketClient& t) {
             std::string v;
             t >> v;
         }},
        {"block", "7F FF FF FF FF FF FF FF FF",
         [](CTlxSocketClient& t) {
             char b[4];
             uint64_t n;
             t.Read(b, sizeof b, n);
         }},
        {"continuation", "78 01 00 83 01 00 00 01",
         [](CTlxSocketClient& t) {
             char b[4];
             uint64_t n;
             t.Read(b, sizeof b, n);
         }},
        {"skipped item", "C5 5B 7F FF FF FF", [](CTlxSocketClient& t) { t.Skip(); }},
    };
    for (const auto& c : cases) {
        CRawServedClient s;
        s.peer.Send(Bytes("90 00") + Bytes(c.answer));
        // Nothing follows: a reader that took the length for real meets the end of the stream
        // instead of waiting for gigabytes.
        shutdown(s.peer.Fd(), SHUT_WR);
        unsigned ack = 0;
        s.client.StartRequest(0);
        s.client.WaitForAck(ack);
        CErrorLog log;
        CaptureRaise(log, [&] { c.read(s.client); });
        EXPECT_EQ(log.GetError(), TLX::TLX_ERR_PROTOCOL) << c.name;
        EXPECT_THAT(log.GetErrorMsg(0), ::testing::EndsWith(", limit=16777216\n")) << c.name;
        EXPECT_EQ(s.socket.GetSocket(), INVALID_SOCKET) << c.name;
        EXPECT_EQ(s.peer.Receive(3), Bytes("88 00 01")) << c.name;
        EXPECT_TRUE(s.peer.SeesEnd()) << c.name;
        EXPECT_EQ(RaisedCode([&] { s.client.EndRequest(); }), TLX::TLX_ERR_SOCKET_WRONG_STATE)
            << c.name;
    }
}

// The bound is the reader's own: a client that expects long answers raises it, and what lies
// beyond the bound it set is refused as any hostile length is.
TEST(TaggedProtocol, AReadersOwnBoundTakesTheItemsUpToItAndRefusesLongerOnes) {
    struct {
        const char* answer;
        bool taken;
    } cases[] = {{"98 03 61 62 63", true}, {"98 04 61 62 63 64", false}};
    for (const auto& c : cases) {
        CRawServedClient s;
        s.client.SetMaxItemLength(3);
        s.peer.Send(Bytes("90 00") + Bytes(c.answer) + Bytes("02"));
        unsigned ack = 0;
        s.client.StartRequest(0);
        s.client.WaitForAck(ack);
        std::string v;
        CErrorLog log;
        CaptureRaise(log, [&] { s.client >> v; });
        if (c.taken) {
            EXPECT_EQ(log.GetError(), 0u) << c.answer;
            EXPECT_EQ(v, "abc");
        } else {
            EXPECT_EQ(log.GetError(), TLX::TLX_ERR_PROTOCOL) << c.answer;
            EXPECT_STREQ(log.GetErrorMsg(0), "Length=4, limit=3\n");
            EXPECT_EQ(s.socket.GetSocket(), INVALID_SOCKET);
        }
    }
}

TEST(TaggedProtocol, ShortStreamRaisesAClearError) {
    FILE* sink = tmpfile();
    struct {
        const char* name;
        const char* answer;
        Items read;
        unsigned code;
    } cases[] = {
        {"string", "98 10 61 62 63",
         [](CTlxSocket& t) {
             std::string v;
             t >> v;
         },
         TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER},
        {"integer", "B3 01",
         [](CTlxSocket& t) {
             int v;
             t >> v;
         },
         TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER},
        {"nothing", "",
         [](CTlxSocket& t) {
             int v;
             t >> v;
         },
         TLX::TLX_ERR_SOCKET_OUT_OF_SYNC},
        {"file", "70 10 78 10 61", [&](CTlxSocket& t) { t >> sink; },
         TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER},
    };
    for (const auto& c : cases) {
        CRawServedClient s;
        s.peer.Send(Bytes("90 00") + Bytes(c.answer));
        s.peer.Close();
        unsigned ack = 0;
        s.client.StartRequest(0);
        s.client.WaitForAck(ack);
        EXPECT_EQ(RaisedCode([&] { c.read(s.client); }), c.code) << c.name;
        // Whatever the reader met, the stream has ended for every later reader.
        EXPECT_EQ(RaisedCode([&] { s.client.Skip(); }), TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER)
            << c.name;
    }
    fclose(sink);
}

} // namespace
} // namespace TlxTests
