// Fast delegates: a call without arguments held in two words (an object and an invoker), so that a
// lock guard can remember how to release its lock without allocating. Plain functions and member
// functions without arguments can be bound; both are called the same way, through the invoker.
//
// They live apart from the counted delegates of TlxDelegates.h because the locks need them and the
// counted delegates need the locks.
#pragma once

namespace TLX::Delegates_and_Calls {

namespace detail {

// The two words of a fast delegate: the bound object (or the address of a bound plain function)
// and the function that calls it. Both are null while nothing is bound.
template <class GenericMemFn, class StaticFn>
class ClosurePtr {
public:
    ClosurePtr& operator=(const ClosurePtr&) = default;
    ClosurePtr& operator=(ClosurePtr&&) = default;

protected:
    ClosurePtr() = default;
    ClosurePtr(const ClosurePtr&) = default;
    ClosurePtr(ClosurePtr&&) = default;
    ~ClosurePtr() = default;

    void CopyFrom(const ClosurePtr& other) { *this = other; }
    void* GetClosureThis() const { return m_pClosureThis; }
    GenericMemFn GetClosureMemPtr() const { return m_ClosureMemPtr; }
    StaticFn GetStaticFunction() const { return reinterpret_cast<StaticFn>(m_pClosureThis); }
    bool IsEqual(const ClosurePtr& other) const {
        return m_pClosureThis == other.m_pClosureThis && m_ClosureMemPtr == other.m_ClosureMemPtr;
    }

    void* m_pClosureThis = nullptr;
    GenericMemFn m_ClosureMemPtr = nullptr;
};

} // namespace detail

template <class R>
class TFastDelegateR : public detail::ClosurePtr<R (*)(void*), R (*)()> {
public:
    using StaticFunction = R (*)();

    TFastDelegateR() = default;
    TFastDelegateR(StaticFunction fn) { Bind(fn); }

    void Bind(StaticFunction fn) {
        this->m_pClosureThis = reinterpret_cast<void*>(fn);
        this->m_ClosureMemPtr = fn ? &InvokeStatic : nullptr;
    }

    // Binds the member function M of obj; M is a template argument so that the delegate stays two
    // plain words whatever the shape of a member-function pointer.
    template <auto M, class T>
    void Bind(T* obj) {
        this->m_pClosureThis = obj;
        this->m_ClosureMemPtr = [](void* p) -> R { return (static_cast<T*>(p)->*M)(); };
    }

    R operator()() const { return this->m_ClosureMemPtr(this->m_pClosureThis); }
    R InvokeStaticFunction() const { return this->GetStaticFunction()(); }
    bool IsBound() const { return this->m_ClosureMemPtr != nullptr; }

private:
    static R InvokeStatic(void* fn) { return reinterpret_cast<StaticFunction>(fn)(); }
};

// A call without result; two delegates are equal when they hold the same two words.
class CFastDelegate : public TFastDelegateR<void> {
public:
    using TFastDelegateR<void>::TFastDelegateR;

    bool operator==(const CFastDelegate& other) const { return IsEqual(other); }
    bool operator!=(const CFastDelegate& other) const { return !IsEqual(other); }
};

// A call with one argument and no result, in the same two words: an event handler bound to a plain
// function or to a member function of an object. A delegate that is not bound must not be called.
template <class P>
class TFastDelegate1 : public detail::ClosurePtr<void (*)(void*, P), void (*)(P)> {
public:
    using StaticFunction = void (*)(P);

    TFastDelegate1() = default;
    TFastDelegate1(StaticFunction fn) { Bind(fn); }

    void Bind(StaticFunction fn) {
        this->m_pClosureThis = reinterpret_cast<void*>(fn);
        this->m_ClosureMemPtr = fn ? &InvokeStatic : nullptr;
    }

    template <auto M, class T>
    void Bind(T* obj) {
        this->m_pClosureThis = obj;
        this->m_ClosureMemPtr = [](void* p, P arg) { (static_cast<T*>(p)->*M)(arg); };
    }

    void operator()(P arg) const { this->m_ClosureMemPtr(this->m_pClosureThis, arg); }
    bool IsBound() const { return this->m_ClosureMemPtr != nullptr; }
    bool operator==(const TFastDelegate1& other) const { return this->IsEqual(other); }
    bool operator!=(const TFastDelegate1& other) const { return !this->IsEqual(other); }

private:
    static void InvokeStatic(void* fn, P arg) { reinterpret_cast<StaticFunction>(fn)(arg); }
};

} // namespace TLX::Delegates_and_Calls
