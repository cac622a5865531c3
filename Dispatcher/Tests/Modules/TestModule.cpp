// A module library for the dispatcher tests, built once per module: TEST_MODULE_ID is the id its
// control block registers, TEST_MODULE_NAME the name its events carry. Everything it does is
// recorded in the test probe, and its Run behaves as the test asked.
#include "TestProbe.h"

#include "DpFramework.h"
#include "DpHttpReq.h"

#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxSocketProtocol.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"

#include <string>

namespace {

TLX::Misc::CModuleInfo MODULE_INFO(TEST_MODULE_ID, TEST_MODULE_NAME, "1.0", nullptr, nullptr);

const std::string kName = TEST_MODULE_NAME;

// A thread of a session that stays in the module's code until the test opens the module's gate.
struct CLinger {
    void Run() {
        DpTest::Record(kName + ":Linger");
        DpTest::WaitForGate(TEST_MODULE_ID);
        DpTest::Record(kName + ":LingerEnded");
    }
} gLinger;

class CTestScb : public DP::CDLL_Scb {
public:
    explicit CTestScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    using DP::CDLL_Scb::Init;

    unsigned Init() override {
        DpTest::Record(kName + ":Init");
        return 1;
    }

    unsigned Init(const DP::SESSION_PARAM& param) override {
        DpTest::Record(kName + ":Init(" + std::to_string(param.m_uValue) + ")");
        return 1;
    }

    // The binary conversation: every request's text comes back behind the module's name. A
    // module that answers one request at a time answers those that have arrived, each with its
    // number in the session behind the text, and then awaits the next.
    unsigned DealConnection(TLX::Sockets::CTlxSocketServer& server) override {
        DpTest::Record(kName + ":DealConnection");
        const bool oneAtATime = DpTest::GetBehaviour(TEST_MODULE_ID).uRequestWaitMs != 0;
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(server);
        unsigned code = 0;
        for (;;) {
            if (oneAtATime && waiter.Wait(0, false) != 1)
                return DP::URET_AwaitRequest;
            if (server.WaitForRequest(code) != 1)
                break;
            std::string text;
            server >> text;
            server.SendAck(code);
            server << (kName + ":" + text +
                       (oneAtATime ? ":" + std::to_string(++m_uBinaryRequests) : ""));
            server.EndAck();
        }
        DpTest::Record(kName + ":ConnectionEnded");
        return 1;
    }

    // Every HTTP request is answered with the module's name, the path and the session's count.
    // Paths with these words do more: "/show" answers with the thread's language and the
    // request's ticket instead; "/hold" answers once the module's gate opens; "/linger" starts a
    // thread of the session that waits for the gate (CLinger); "/logout" and "/stop" end the
    // session after the answer; "/park/<ms>" parks the request for ms, its key kept in the probe,
    // and answers it, called again, with how it came back ("woken", "ends" to be answered now,
    // "gone" when its client went, which gets no answer).
    unsigned DealRequest(DP::CDLL_HttpReq& request) override {
        std::string path = request.m_RequestURI.C_Str();
        if (path.find("/park/") != std::string::npos) {
            if (!request.m_bResumed) {
                const uint64_t key = request.Park(
                    static_cast<unsigned>(std::stoul(path.substr(path.rfind('/') + 1))));
                if (key != 0) {
                    DpTest::KeepParked(TEST_MODULE_ID, key);
                    DpTest::Record(kName + ":Parked");
                    return DP::URET_AwaitWake;
                }
            }
            const std::string how = request.ClientGone()  ? "gone"
                                    : request.m_bParkEnds ? "ends"
                                                          : "woken";
            DpTest::Record(kName + ":Resumed:" + how);
            if (how != "gone") {
                const std::string answer = kName + ":" + path + ":" + how;
                request.SendResponse(answer.data(), answer.size(), 200, "text/plain", 0);
            }
            return 1;
        }
        std::string answer = kName + ":" + path + ":" + std::to_string(++m_uRequests);
        DpTest::Record(kName + ":DealRequest");
        if (path.find("/show") != std::string::npos) {
            unsigned lngId = TLX::Threading::CCurrentThread().GetLngId();
            answer = std::string("lng=") + static_cast<char>(lngId >> 8) +
                     static_cast<char>(lngId & 0xFF) + " ticket=" + request.m_Ticket.C_Str();
        }
        if (path.find("/hold") != std::string::npos) {
            DpTest::Record(kName + ":Hold");
            DpTest::WaitForGate(TEST_MODULE_ID);
        }
        if (path.find("/linger") != std::string::npos) {
            TLX::Threading::CThread thread;
            StartThread(TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall>(
                            &gLinger, &CLinger::Run),
                        thread);
        }
        request.SendResponse(answer.data(), answer.size(), 200, "text/plain", 0);
        if (path.find("/logout") != std::string::npos)
            return DP::URET_LogOut;
        if (path.find("/stop") != std::string::npos)
            return DP::URET_SessionStopped;
        return 1;
    }

    unsigned Run(unsigned autoStart) override {
        DpTest::Record(kName + ":Run(" + std::to_string(autoStart) + ")");
        DpTest::BEHAVIOUR behaviour = DpTest::GetBehaviour(TEST_MODULE_ID);
        if (behaviour.uRunOpensGateOf != 0 && autoStart != 0)
            DpTest::OpenGate(behaviour.uRunOpensGateOf);
        if (behaviour.bHoldFirstRun && autoStart != 0)
            DpTest::WaitForGate(TEST_MODULE_ID);
        if (behaviour.Run == DpTest::RUN::UNTIL_STOP)
            DpTest::WaitForStop(TEST_MODULE_ID);
        if (behaviour.Run == DpTest::RUN::RAISE) {
            TLX::Threading::CThrowState ts;
            TLX_RAISE(ts, TLX::TLX_ERR_UNEXPECTED_RESULT, "Module=%s", TEST_MODULE_NAME);
        }
        return behaviour.uResult;
    }

    void StopSession() override {
        DpTest::Record(kName + ":StopSession");
        DpTest::Stop(TEST_MODULE_ID);
    }

private:
    unsigned m_uRequests = 0;
    unsigned m_uBinaryRequests = 0;
};

class CTestEcb : public DP::CDLL_Ecb {
public:
    CTestEcb() : DP::CDLL_Ecb(TEST_REGISTERED_ID) {
        DpTest::Record(kName + ":hello");
        DpTest::SetControlBlock(TEST_MODULE_ID, this);
    }
    ~CTestEcb() override {
        DpTest::Record(kName + ":bye");
        DpTest::SetControlBlock(TEST_MODULE_ID, nullptr);
    }

    unsigned Init() override {
        DpTest::Record(kName + ":EcbInit");
        if (DpTest::GetBehaviour(TEST_MODULE_ID).bInitAwaitsGate)
            DpTest::Record(
                kName + (DpTest::WaitForGate(TEST_MODULE_ID) ? ":InitGateOpen" : ":InitGateShut"));
        return 1;
    }

    unsigned RequestWaitMs() const override {
        return DpTest::GetBehaviour(TEST_MODULE_ID).uRequestWaitMs;
    }

    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override {
        DpTest::Record(kName + ":CreateSession");
        if (DpTest::GetBehaviour(TEST_MODULE_ID).bNoSession)
            return nullptr;
        return new CTestScb(*scb);
    }

    void DeleteSession(DP::CDLL_Scb* session) override {
        DpTest::Record(kName + ":DeleteSession");
        DP::CDLL_Ecb::DeleteSession(session);
        if (DpTest::GetBehaviour(TEST_MODULE_ID).bDeleteRaises) {
            TLX::Threading::CThrowState ts;
            TLX_RAISE(ts, TLX::TLX_ERR_UNEXPECTED_RESULT, "Module=%s", TEST_MODULE_NAME);
        }
    }
};

CTestEcb gEcb;

} // namespace
