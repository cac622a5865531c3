// The thread control block: what the base library keeps per thread (name, language, exception mode,
// last error log, exceptions in flight, cached string stream buffers). A pointer to the calling
// thread's block sits in one thread-local slot; CCurrentThread reads it inline.
//
// A thread gets a block from a CCallBackGuard for the guard's lifetime, or on demand from
// CThreadCB::GetCurrent, which a throw state uses: such a temporary block (and its last error log)
// goes when its last reference goes, unless an exception is still in flight on the thread. A thread
// that wants to read its last error log after a call returned therefore holds a CCallBackGuard (or
// is a thread started by the base library).
#pragma once

#include "Linux/TlxThreadCB_.h"
#include "TlxExceptions.h"
#include "TlxStrings.h"

namespace TLX::Internals {

class CThreadCB;
class CStringStreamBuffer;

class CThreadCBSlot : public Linux::CThreadCB_ {
public:
    static Threading::TTls<CThreadCB*> m_TlsSlot;
};

class CThreadCB : public CThreadCBSlot {
public:
    CThreadCB();
    ~CThreadCB() override;

    // The calling thread's block with one more reference; a new one when the thread has none.
    static CThreadCB* GetCurrent();
    // Drops one reference; the last one deletes the block and empties the thread's slot.
    void Release();
    int LCG_Rand();

    int m_LCGState = 0;
    unsigned m_LngId = 0;
    int m_ThrowMode = 0;
    Strings::TString<64> m_ThreadName;
    CStringStreamBuffer* m_pFreeStreams = nullptr;
    Exceptions::CErrorLog m_ErrorLog;
    Exceptions::ERRLOG_DATA* m_pPendingLog = nullptr;
};

} // namespace TLX::Internals

namespace TLX::Threading {

// The calling thread's block as the slot held it at construction (no reference is taken).
class CCurrentThread {
public:
    CCurrentThread() : m_pCB(Internals::CThreadCBSlot::m_TlsSlot) {}

    Internals::CThreadCB* operator->() const { return m_pCB; }
    unsigned GetThreadID() const { return m_pCB->m_ThreadID; }
    const Strings::CStringRef& GetThreadName() const { return m_pCB->m_ThreadName; }
    Output_Streams::CFormatStream SetThreadName(const char* fmt);
    unsigned GetLngId() const { return m_pCB->m_LngId; }
    void SetLngId(unsigned id) { m_pCB->m_LngId = id; }
    Exceptions::CErrorLog& GetErrorLog() const { return m_pCB->m_ErrorLog; }
    int LCG_Rand() const { return m_pCB->LCG_Rand(); }

private:
    Internals::CThreadCB* m_pCB;
};

// Gives the calling thread a block for the guard's lifetime (or holds the one it has).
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
