// Delegates: counted handles on shared call objects. A call object binds a target object, one of
// its member functions, copies of the arguments (references stay references) and, for calls with a
// result, the result; it also keeps the error log of the last call that raised, until its
// collector takes it with GetError(log). Thread bodies, pool jobs and waitable calls follow this
// rule: a bound call reports failure by its result 0 and keeps its error log in the call object.
//
//     TLX::Delegates_and_Calls::TDelegateR1<CWaitableCall, unsigned, const std::string&>
//         call(&worker, &CWorker::Scan, path);
//     if (!call()) { CErrorLog log; call.GetError(log); ... }
//     call.Wait(TLX::WAIT_FOREVER); // a waitable call: wait for its end (also from other threads)
//     unsigned found = call.GetResult();
//
// CCall is a plain call; CWaitableCall adds a completion event (manual reset) that the end of every
// run sets, whether the call returned or raised. Copies of a handle share the call object.
#pragma once

#include "TlxExceptions.h"
#include "TlxFastDelegate.h"
#include "TlxSync.h"

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace TLX::Internals::Linux {
class CThreadCB_;
}

namespace TLX::Threading {
class CThread;
class CThreadPool;
} // namespace TLX::Threading

namespace TLX::Delegates_and_Calls {

class CDelegate {
public:
    // The shared call object; its count is the number of handles that share it.
    class CCbBase : public Threading::CSyncCounter {
    public:
        CCbBase() : CSyncCounter(1) {}
        CCbBase(const CCbBase&) = delete;
        CCbBase& operator=(const CCbBase&) = delete;
        virtual ~CCbBase();

        // Runs the call and marks its end (SignalCallEnd); a runner that catches an error from it
        // moves the error log into m_ErrorLog and calls SignalCallEnd itself.
        virtual void Execute() {}
        virtual void SignalCallEnd() {}

        // The error log of the last call that raised; empty when none.
        Exceptions::CErrorLog m_ErrorLog;
    };

    CDelegate() = default;
    CDelegate(const CDelegate& other);
    CDelegate& operator=(const CDelegate& other);
    virtual ~CDelegate();

    // Drops the reference at once and leaves the delegate empty.
    void Release();
    bool IsValid() const { return m_pCB != nullptr; }

    // Runs the call in a throw-state frame of its own: 1 when it returned or the delegate is
    // empty, 0 when it raised (the error log then stays in the call object).
    unsigned operator()();
    // The code of the kept error log; 0 when none.
    unsigned GetError() const;
    // Moves the kept error log into log and returns its code; 0 (and log emptied) when none.
    unsigned GetError(Exceptions::CErrorLog& log);

protected:
    friend class Threading::CThread;
    friend class Threading::CThreadPool;
    friend class Internals::Linux::CThreadCB_;

    CCbBase* GetCB() const { return m_pCB; }
    // Drops the current call object, if any, and takes cb, which comes with its reference.
    void Attach(CCbBase* cb);

    CCbBase* m_pCB = nullptr;
};

class CCall : public CDelegate {
public:
    class CCbHead : public CCbBase {
    public:
        void Execute() override = 0;
    };

    CCall() = default;
    ~CCall() override;

protected:
    unsigned Init(CCbHead* cb);
};

class CWaitableCall : public CDelegate {
public:
    class CCbHead : public CCbBase {
    public:
        void Execute() override = 0;
        void SignalCallEnd() override;

        // The completion event: manual reset, set by the end of every run and never reset.
        Threading::CEvent m_Event;
    };

    CWaitableCall() = default;
    ~CWaitableCall() override;

    // Waits until the call has ended or ms milliseconds have passed: 1 or 130; interrupts and wait
    // failures are raised.
    unsigned Wait(unsigned ms);
    // The completion event as a handle, to wait for the call together with other handles.
    operator Threading::CWaitHandle() const;

protected:
    CWaitableCall(const CWaitableCall& other) = default;
    CWaitableCall& operator=(const CWaitableCall& other) = default;
    // Takes cb and creates its completion event.
    unsigned Init(CCbHead* cb);
};

namespace detail {

template <class Head, class R>
class TResultCb : public Head {
public:
    R m_Result{};
};

template <class Head>
class TResultCb<Head, void> : public Head {};

// The call object of the templates below: the target, its member function and the arguments.
template <class Head, class R, class T, class F, class... A>
class TBoundCb final : public TResultCb<Head, R> {
public:
    TBoundCb(T* object, F function, A... args)
        : m_pObject(object), m_Function(function), m_Args(std::forward<A>(args)...) {}

    void Execute() override {
        auto call = [this](auto&... args) { return std::invoke(m_Function, m_pObject, args...); };
        if constexpr (std::is_void_v<R>)
            std::apply(call, m_Args);
        else
            this->m_Result = std::apply(call, m_Args);
        this->SignalCallEnd();
    }

private:
    T* m_pObject;
    F m_Function;
    std::tuple<A...> m_Args;
};

} // namespace detail

// B is CCall or CWaitableCall; F is a member function of T taking the arguments given.
template <class B>
class TDelegate : public B {
public:
    template <class T, class F>
    TDelegate(T* object, F function) {
        this->Init(new detail::TBoundCb<typename B::CCbHead, void, T, F>(object, function));
    }
};

template <class B, class A1>
class TDelegate1 : public B {
public:
    template <class T, class F>
    TDelegate1(T* object, F function, A1 arg1) {
        this->Init(new detail::TBoundCb<typename B::CCbHead, void, T, F, A1>(
            object, function, std::forward<A1>(arg1)));
    }
};

// The forms with a result give it back with GetResult once the call has ended.
template <class B, class R>
class TDelegateR : public B {
public:
    template <class T, class F>
    TDelegateR(T* object, F function) {
        this->Init(new detail::TBoundCb<typename B::CCbHead, R, T, F>(object, function));
    }
    const R& GetResult() const {
        return static_cast<detail::TResultCb<typename B::CCbHead, R>*>(this->GetCB())->m_Result;
    }
};

template <class B, class R, class A1>
class TDelegateR1 : public B {
public:
    template <class T, class F>
    TDelegateR1(T* object, F function, A1 arg1) {
        this->Init(new detail::TBoundCb<typename B::CCbHead, R, T, F, A1>(object, function,
                                                                          std::forward<A1>(arg1)));
    }
    const R& GetResult() const {
        return static_cast<detail::TResultCb<typename B::CCbHead, R>*>(this->GetCB())->m_Result;
    }
};

template <class B, class R, class A1, class A2>
class TDelegateR2 : public B {
public:
    template <class T, class F>
    TDelegateR2(T* object, F function, A1 arg1, A2 arg2) {
        this->Init(new detail::TBoundCb<typename B::CCbHead, R, T, F, A1, A2>(
            object, function, std::forward<A1>(arg1), std::forward<A2>(arg2)));
    }
    const R& GetResult() const {
        return static_cast<detail::TResultCb<typename B::CCbHead, R>*>(this->GetCB())->m_Result;
    }
};

} // namespace TLX::Delegates_and_Calls
