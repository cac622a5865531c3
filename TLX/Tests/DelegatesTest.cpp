// Delegates: shared call objects, results, the error log a failed call keeps for its collector,
// waitable calls, and fast delegates.
#include "ThreadingTest.h"

#include "TlxDelegates.h"

#include <memory>
#include <string>

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::CDelegate;
using TLX::Delegates_and_Calls::CFastDelegate;
using TLX::Delegates_and_Calls::CWaitableCall;
using TLX::Delegates_and_Calls::TDelegate;
using TLX::Delegates_and_Calls::TDelegate1;
using TLX::Delegates_and_Calls::TDelegateR;
using TLX::Delegates_and_Calls::TDelegateR1;
using TLX::Delegates_and_Calls::TDelegateR2;
using TLX::Exceptions::CErrorLog;

namespace TlxTests {
namespace {

class CWorker {
public:
    void Count() { ++m_Calls; }
    void Keep(std::shared_ptr<int> value) { m_Kept = *value; }
    unsigned Twice(unsigned value) { return 2 * value; }
    unsigned Append(const std::string& text, std::string& out) {
        out += text;
        return static_cast<unsigned>(out.size());
    }
    void Fail() {
        ++m_Calls;
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_THREAD_RUNNING, "Worker=%d", m_Calls);
    }
    unsigned FailWithResult() {
        Fail();
        return 1;
    }

    int m_Calls = 0;
    int m_Kept = 0;
};

TEST(Delegate, CopiesShareTheCallObjectUntilTheLastOneGoes) {
    CWorker worker;
    auto argument = std::make_shared<int>(42);
    auto* first = new TDelegate1<CCall, std::shared_ptr<int>>(&worker, &CWorker::Keep, argument);
    EXPECT_EQ(argument.use_count(), 2);
    CDelegate copy(*first);
    delete first;
    EXPECT_EQ(argument.use_count(), 2);
    EXPECT_EQ(copy(), 1u);
    EXPECT_EQ(worker.m_Kept, 42);
    copy = copy;
    EXPECT_EQ(argument.use_count(), 2);
    copy.Release();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(argument.use_count(), 1);
}

TEST(Delegate, EmptyDelegateCallsNothingAndHasNoError) {
    CDelegate empty;
    EXPECT_EQ(empty(), 1u);
    EXPECT_EQ(empty.GetError(), 0u);
    CErrorLog log;
    EXPECT_EQ(empty.GetError(log), 0u);
}

TEST(Delegate, ResultsAndArgumentsReachTheCaller) {
    CWorker worker;
    TDelegateR1<CCall, unsigned, unsigned> twice(&worker, &CWorker::Twice, 21u);
    EXPECT_EQ(twice(), 1u);
    EXPECT_EQ(twice.GetResult(), 42u);

    const std::string text = "cd";
    std::string out = "ab";
    TDelegateR2<CCall, unsigned, const std::string&, std::string&> append(&worker, &CWorker::Append,
                                                                          text, out);
    EXPECT_EQ(append(), 1u);
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(append.GetResult(), 4u);
}

TEST(Delegate, FailedCallKeepsItsErrorLogForItsCollector) {
    CWorker worker;
    TDelegate<CCall> call(&worker, &CWorker::Fail);
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(call.GetError(), TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_EQ(call.GetError(), TLX::TLX_ERR_THREAD_RUNNING);

    CErrorLog log;
    EXPECT_EQ(call.GetError(log), TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_STREQ(log.GetErrorMsg(0), "Worker=1\n");
    EXPECT_EQ(call.GetError(log), 0u);
    EXPECT_EQ(log.GetError(), 0u);
}

TEST(Delegate, LaterSuccessfulCallLeavesAnUncollectedErrorInPlace) {
    CWorker worker;
    TDelegate<CCall> failing(&worker, &CWorker::Fail);
    CDelegate shared = failing;
    failing();
    TDelegate<CCall> counting(&worker, &CWorker::Count);
    EXPECT_EQ(shared.GetError(), TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_EQ(counting(), 1u);
    EXPECT_EQ(shared.GetError(), TLX::TLX_ERR_THREAD_RUNNING);
}

TEST(Delegate, CallerModeIsUnchangedAfterAFailedCall) {
    CWorker worker;
    TDelegate<CCall> call(&worker, &CWorker::Fail);
    TLX::Threading::CCallBackGuard guard;
    // In the caller's mode 0 a raise would escape; the failed call returned 0 instead and a later
    // raise still escapes.
    EXPECT_EQ(call(), 0u);
    EXPECT_EQ(RaisedCode([&] { worker.Fail(); }), TLX::TLX_ERR_THREAD_RUNNING);
}

TEST(WaitableCall, FailureOnAnotherThreadWakesTheCollectorWithTheErrorLog) {
    CWorker worker;
    TDelegateR<CWaitableCall, unsigned> call(&worker, &CWorker::FailWithResult);
    EXPECT_EQ(call.Wait(0), 130u);
    unsigned result = 1;
    CTestThread runner([&] { result = call(); });
    EXPECT_EQ(call.Wait(INFINITE), 1u);
    runner.Join();
    EXPECT_EQ(result, 0u);
    CErrorLog log;
    EXPECT_EQ(call.GetError(log), TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_EQ(log.GetLogCount(), 2u);
    EXPECT_EQ(call.Wait(0), 1u);
}

TEST(WaitableCall, JoinsAListWaitWithOtherHandles) {
    CWorker worker;
    TDelegate<CWaitableCall> call(&worker, &CWorker::Count);
    TLX::Threading::CEvent other;
    other.Init(false, false);
    TLX::Threading::CWaiter waiter;
    waiter << other << call;
    EXPECT_EQ(waiter.Wait(0, false), 130u);
    call();
    EXPECT_EQ(waiter.Wait(0, false), 2u);
    EXPECT_EQ(worker.m_Calls, 1);
}

unsigned One() {
    return 1;
}

void Nothing() {}

TEST(FastDelegate, EqualWhenBoundToTheSameFunctionOnly) {
    CFastDelegate a(&Nothing), b;
    b.Bind(&Nothing);
    EXPECT_TRUE(a == b);
    CWorker worker;
    CFastDelegate member;
    member.Bind<&CWorker::Count>(&worker);
    EXPECT_TRUE(member != a);
    member();
    EXPECT_EQ(worker.m_Calls, 1);

    TLX::Delegates_and_Calls::TFastDelegateR<unsigned> one(&One);
    EXPECT_EQ(one(), 1u);
    EXPECT_EQ(one.InvokeStaticFunction(), 1u);
}

struct CCounter {
    void Add(int& total) { total += m_Step; }
    int m_Step = 3;
};

void AddOne(int& total) {
    ++total;
}

TEST(FastDelegate, OneArgumentReachesAFunctionOrAMember) {
    TLX::Delegates_and_Calls::TFastDelegate1<int&> plain(&AddOne), member, unbound;
    CCounter counter;
    member.Bind<&CCounter::Add>(&counter);
    int total = 0;
    plain(total);
    member(total);
    EXPECT_EQ(total, 4);
    EXPECT_FALSE(unbound.IsBound());
    EXPECT_TRUE(plain != member);
    unbound.Bind(&AddOne);
    EXPECT_TRUE(unbound == plain);
}

} // namespace
} // namespace TlxTests
