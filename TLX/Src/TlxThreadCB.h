// The thread control block: what the base library keeps per thread (name, language, exception mode,
// last error log, exceptions in flight, cached string stream buffers, random state, interrupts and
// the wait machinery). A pointer to the calling thread's block sits in one thread-local slot;
// CCurrentThread reads it. Every wait of the library goes through the calling thread's
// block: waits on one handle, on a list (CWaiter), sleeps, all interruptible. The block itself is
// private to the library (TlxThreadCBInternal.h over Linux/TlxThreadCB_Linux.h): this header
// declares what the rest of the system uses.
//
// How a thread gets its block:
// - A CCallBackGuard gives it one for the guard's lifetime (interrupts enabled).
// - CThreadCB::GetCurrent, which a throw state uses, gives it a temporary one: such a block (and
//   its last error log) goes when its last reference goes. A thread that wants to read its last
//   error log after a call returned therefore holds a CCallBackGuard. While an exception is in
//   flight the block does not go: it stays with the thread, so that the catch site finds it.
// - A thread that waits, or uses CCurrentThread, without a block gets one that stays until the
//   thread ends (CThreadCB::Attach); a temporary block becomes such a block the same way. When the
//   thread ends, its mutexes become abandoned (the next owner's wait returns 65) and the block's
//   thread reference goes.
// Interrupts are disabled (mask 0) in a block made on demand; CCurrentThread().SetInterruptMask(3)
// or a callback guard enables them.
#pragma once

#include "TlxExceptions.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <cstdint>

namespace TLX::Internals {
class CThreadCB;
class CStringStreamBuffer;
} // namespace TLX::Internals

namespace TLX::Threading {

// The calling thread's block as the slot held it at construction (no reference is taken); a thread
// without one gets one that stays until it ends.
class CCurrentThread {
public:
    CCurrentThread();

    // The block itself; its members are the library's (TlxThreadCBInternal.h).
    Internals::CThreadCB* operator->() const { return m_pCB; }
    unsigned GetThreadID() const;
    const Strings::CStringRef& GetThreadName() const;
    Output_Streams::CFormatStream SetThreadName(const char* fmt);
    unsigned GetLngId() const;
    void SetLngId(unsigned id);
    Exceptions::CErrorLog& GetErrorLog() const;
    int LCG_Rand() const;

    unsigned GetInterruptMask() const;
    unsigned SetInterruptMask(unsigned mask) const;
    // Sets the mask to exactly bits; the guard puts the previous mask back.
    unsigned EnableInterrupt(CSyncGuard* guard, unsigned bits) const;
    unsigned EnableInterrupt(CSyncGuard& guard, unsigned bits) const {
        return EnableInterrupt(&guard, bits);
    }
    // Enables every interrupt but bits; the guard puts the previous mask back.
    unsigned DisableInterrupt(CSyncGuard* guard, unsigned bits) const {
        return EnableInterrupt(guard, bits ^ 3);
    }
    unsigned DisableInterrupt(CSyncGuard& guard, unsigned bits) const {
        return DisableInterrupt(&guard, bits);
    }
    unsigned CheckInterrupt() const;
    unsigned ClearInterrupt(unsigned bits) const;
    // Installs interrupt as the thread's wait interrupt (null or empty: removes it) and returns the
    // previous one.
    CWaitInterrupt SetWaitInterrupt(const CWaitInterrupt* interrupt) const;
    CWaitInterrupt SetWaitInterrupt(const CWaitInterrupt& interrupt) const {
        return SetWaitInterrupt(&interrupt);
    }
    unsigned Sleep(unsigned ms) const;

private:
    Internals::CThreadCB* m_pCB;
};

// Gives the calling thread a block for the guard's lifetime (or holds the one it has). A block the
// guard creates has both interrupts enabled.
class CCallBackGuard {
public:
    CCallBackGuard();
    CCallBackGuard(const CCallBackGuard&) = delete;
    CCallBackGuard& operator=(const CCallBackGuard&) = delete;
    virtual ~CCallBackGuard();

private:
    Internals::CThreadCB* m_pCB;
};

} // namespace TLX::Threading

namespace TLX::Internals {

// The handles of a list wait, each holding a reference to its block. Up to 16 sit inline; the 17th
// moves them into a heap array of 64, which stays until the list is destroyed.
class CWaitList {
public:
    static constexpr uint64_t INLINE_COUNT = 16;
    static constexpr uint64_t MAX_COUNT = 64;

    CWaitList() = default;
    CWaitList(const CWaitList&) = delete;
    CWaitList& operator=(const CWaitList&) = delete;
    ~CWaitList();

    // Releases every handle; the heap array stays.
    void Clear();

protected:
    friend class Linux::CThreadCB_;
    friend class Threading::CWaiter;

    const Threading::CWaitHandle& operator[](uint64_t position) const {
        return m_pHandles[position];
    }
    // Appends a copy of handle with a reference of its own; the caller checks the count.
    void Append(const Threading::CWaitHandle& handle);

    Threading::CWaitHandle* m_pHandles = m_Inline;
    Threading::CWaitHandle m_Inline[INLINE_COUNT];
    uint64_t m_uCount = 0;
    unsigned m_uMaskCount = 0;
};

} // namespace TLX::Internals

namespace TLX::Threading {

// A list of handles to wait for at once. A failed << in a caller that wants failure results puts
// the waiter into an error state in which it refuses every further handle until Clear.
class CWaiter {
public:
    CWaiter() = default;

    // Raises TLX_ERR_OBJECT_IN_ERROR_STATE in error state, TLX_ERR_SYNC_NOT_INITIALIZED for an
    // empty handle and TLX_ERR_MAX_COUNT beyond 64 handles.
    CWaiter& operator<<(const CWaitHandle& handle);
    // The calling thread's list wait: the 1-based position of the handle taken (1 when waiting for
    // all), or 130.
    unsigned Wait(unsigned timeout, bool waitAll);
    CWaiter& Clear();
    uint64_t Count() const { return m_List.m_uCount; }

private:
    unsigned m_uError = 0;
    Internals::CWaitList m_List;
};

// One overall time-out across several waits: converts to the milliseconds left.
class CWaitInterval {
public:
    explicit CWaitInterval(unsigned ms);

    operator unsigned() const;
    void Restart(unsigned ms);
    void Restart();

private:
    unsigned m_uLength;
    uint64_t m_uStart;
};

} // namespace TLX::Threading
