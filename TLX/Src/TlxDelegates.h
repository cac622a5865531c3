// Fast delegates: a call without arguments held in two words (an object and an invoker), so that a
// lock guard can remember how to release its lock without allocating. Plain functions and member
// functions without arguments can be bound.
#pragma once

namespace TLX::Delegates_and_Calls {

template <class R>
class TFastDelegateR {
public:
    using StaticFunction = R (*)();

    TFastDelegateR() = default;
    TFastDelegateR(StaticFunction fn) { Bind(fn); }

    void Bind(StaticFunction fn) {
        m_pClosureThis = reinterpret_cast<void*>(fn);
        m_pInvoker = fn ? &InvokeStatic : nullptr;
    }

    // Binds the member function M of obj; M is a template argument so that the delegate stays two
    // plain words whatever the shape of a member-function pointer.
    template <auto M, class T>
    void Bind(T* obj) {
        m_pClosureThis = obj;
        m_pInvoker = [](void* p) -> R { return (static_cast<T*>(p)->*M)(); };
    }

    R operator()() const { return m_pInvoker(m_pClosureThis); }
    R InvokeStaticFunction() const { return reinterpret_cast<StaticFunction>(m_pClosureThis)(); }
    bool IsBound() const { return m_pInvoker != nullptr; }

private:
    static R InvokeStatic(void* fn) { return reinterpret_cast<StaticFunction>(fn)(); }

    void* m_pClosureThis = nullptr;
    R (*m_pInvoker)(void*) = nullptr;
};

} // namespace TLX::Delegates_and_Calls
