// The thread control block as the library sees it: the per-thread state over the operating-system
// part (Linux/TlxThreadCB_Linux.h). Private to the library and its tests; the rest of the system
// uses CCurrentThread and the other classes of TlxThreadCB.h.
#pragma once

#include "Linux/TlxThreadCB_Linux.h"
#include "TlxThreadCB.h"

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
    // The calling thread's block, held by the thread until it ends; made when the thread has none.
    // No reference is added for the caller.
    static CThreadCB* Attach();
    // Drops one reference; the last one deletes the block (which empties the slot of its thread),
    // unless an exception is in flight on the calling thread's block.
    void Release();
    int LCG_Rand();

    using CThreadCB_::SetIntrMask;
    // Sets the mask and returns the previous one; when the previous mask is 0 to 3, binds guard to
    // put exactly that mask back.
    unsigned SetIntrMask(Threading::CSyncGuard* guard, unsigned mask);
    // Installs interrupt (null or empty: none) and returns the previous one, which keeps the
    // reference the block held.
    Threading::CWaitInterrupt SetUserIntr(const Threading::CWaitInterrupt* interrupt);

    unsigned RestoreIntrMask0();
    unsigned RestoreIntrMask1();
    unsigned RestoreIntrMask2();
    unsigned RestoreIntrMask3();

    int m_LCGState = 0;
    unsigned m_LngId = 0;
    int m_ThrowMode = 0;
    Strings::TString<64> m_ThreadName;
    CStringStreamBuffer* m_pFreeStreams = nullptr;
    Exceptions::CErrorLog m_ErrorLog;
    Exceptions::ERRLOG_DATA* m_pPendingLog = nullptr;
    // The thread holds one reference of its own until it ends (Attach).
    bool m_bThreadRef = false;
};

} // namespace TLX::Internals
