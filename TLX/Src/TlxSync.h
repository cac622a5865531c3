// Synchronisation objects used by the run-time core: the atomic counter behind every reference
// count, the scope guard through which every lock is released, and the recursive critical section.
// Guards bind a release by storing a two-word delegate, so taking a lock allocates nothing.
#pragma once

#include "TlxDelegates.h"

#include <pthread.h>

namespace TLX::Internals {
class CSyncObject;
}

namespace TLX::Threading {

// Signed 32-bit counter whose increments and decrements are atomic; reads and stores are plain.
class CSyncCounter {
public:
    constexpr CSyncCounter(int value = -1) : m_Value(value) {}

    // Both return 1 when the new value is 0, else 0.
    int Incr() { return __atomic_add_fetch(&m_Value, 1, __ATOMIC_SEQ_CST) == 0 ? 1 : 0; }
    int Decr() { return __atomic_sub_fetch(&m_Value, 1, __ATOMIC_SEQ_CST) == 0 ? 1 : 0; }
    int Count() const { return __atomic_load_n(&m_Value, __ATOMIC_RELAXED); }
    int Set(int value) {
        __atomic_store_n(&m_Value, value, __ATOMIC_RELAXED);
        return value;
    }

private:
    int m_Value;
};

// Holds one release at a time and runs it when it ends; binding replaces without calling.
class CSyncGuard {
public:
    CSyncGuard() { m_RestoreFn.Bind(&Nop); }
    CSyncGuard(const CSyncGuard&) = default;
    CSyncGuard& operator=(const CSyncGuard&) = default;
    ~CSyncGuard() { m_RestoreFn(); }

    unsigned Restore() {
        auto fn = m_RestoreFn;
        m_RestoreFn.Bind(&Nop);
        return fn();
    }
    void DoNotRestore() { m_RestoreFn.Bind(&Nop); }

protected:
    friend class TLX::Internals::CSyncObject;
    void SetRestoreFn(const Delegates_and_Calls::TFastDelegateR<unsigned>& fn) { m_RestoreFn = fn; }
    static unsigned Nop() { return 1; }

private:
    Delegates_and_Calls::TFastDelegateR<unsigned> m_RestoreFn;
};

} // namespace TLX::Threading

namespace TLX::Internals {

class CSyncObject {
protected:
    static void SetRestoreFn(Threading::CSyncGuard* guard,
                             const Delegates_and_Calls::TFastDelegateR<unsigned>& fn) {
        if (guard)
            guard->SetRestoreFn(fn);
    }
};

} // namespace TLX::Internals

namespace TLX::Threading::Native_OS {

// A lock its owner may take again. It needs no set-up: the first Enter creates it.
class CCriticalSection : public Internals::CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    virtual ~CCriticalSection();

    unsigned Init(unsigned spinCount = 0);
    unsigned SetSpinCount(unsigned spinCount, unsigned* previous = nullptr);
    unsigned Enter(CSyncGuard* guard = nullptr);
    unsigned Enter(CSyncGuard& guard) { return Enter(&guard); }
    unsigned TryEnter(CSyncGuard* guard = nullptr);
    unsigned TryEnter(CSyncGuard& guard) { return TryEnter(&guard); }
    unsigned Leave();

private:
    int m_NotInitialised = 1;
    unsigned m_SpinCount = 0;
    pthread_mutex_t m_Mutex;
};

} // namespace TLX::Threading::Native_OS
