// The operating-system part of the thread control blocks: thread-local slots over pthread keys and
// the reference-counted wait control block from which every waitable object and every thread
// control block derives. The classes sit in TLX::Internals::Linux; TLX::Internals::Windows names
// the same namespace, because the modules refer to these classes by that name.
#pragma once

#include "TlxSync.h"

#include <pthread.h>

namespace TLX::Threading {

// One thread-local slot. The index is the pthread key plus one, so that 0 means not allocated.
class CTls {
public:
    CTls();
    // destructor runs at the end of each thread whose value in the slot is not null.
    explicit CTls(void (*destructor)(void*));
    CTls(const CTls&) = delete;
    CTls& operator=(const CTls& other) {
        m_uIndex = other.m_uIndex;
        return *this;
    }
    ~CTls();

    // Allocates the slot if it is not yet; raises 0x20010030 when the system has none left.
    unsigned Init();

protected:
    void* GetValue() const {
        return m_uIndex ? pthread_getspecific(static_cast<pthread_key_t>(m_uIndex - 1)) : nullptr;
    }
    unsigned SetValue(void* value) {
        pthread_setspecific(static_cast<pthread_key_t>(m_uIndex - 1), value);
        return 1;
    }

    unsigned m_uIndex = 0;
};

template <class T>
class TTls : public CTls {
public:
    TTls() = default;
    explicit TTls(void (*destructor)(void*)) : CTls(destructor) {}
    operator T() const { return static_cast<T>(GetValue()); }
    TTls& operator=(T value) {
        SetValue(value);
        return *this;
    }
};

} // namespace TLX::Threading

namespace TLX::Internals::Linux {

// A reference-counted control block (count 1 at creation); the last Release deletes it.
class CWaitCB : public Threading::CSyncCounter {
public:
    CWaitCB() : CSyncCounter(1) {}
    CWaitCB(const CWaitCB&) = delete;
    CWaitCB& operator=(const CWaitCB&) = delete;
    virtual ~CWaitCB() = default;
};

class CThreadCB_ : public CWaitCB {
public:
    CThreadCB_();
    unsigned GetThreadID() const { return m_ThreadID; }
    unsigned GetIntrMask() const { return m_IntrMask; }

    unsigned m_ThreadID;
    // Interrupt mask and pending interrupts: 1 = thread interrupt, 2 = wait interrupt.
    unsigned m_IntrMask = 0;
    unsigned m_IntrPending = 0;
};

} // namespace TLX::Internals::Linux

namespace TLX::Internals {
namespace Windows = Linux;
}
