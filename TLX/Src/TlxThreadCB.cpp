// The thread control block: creation on demand, reference counting, the callback guard and the
// per-thread random generator.
#include "TlxThreadCB.h"

#include "TlxModule.h"

#include <cstdlib>

namespace TLX::Internals {

CThreadCB::CThreadCB() {
    m_ThreadName = "undefined";
}

CThreadCB::~CThreadCB() {
    while (CStringStreamBuffer* buffer = m_pFreeStreams) {
        m_pFreeStreams = buffer->m_pNextFree;
        delete buffer;
    }
    while (Exceptions::ERRLOG_DATA* pending = m_pPendingLog) {
        m_pPendingLog = pending->pLink;
        free(pending);
    }
    if (m_ThrowMode != 0)
        CThrowStateData::m_DisableCnt.Decr();
}

CThreadCB* CThreadCB::GetCurrent() {
    CThreadCB* current = m_TlsSlot;
    if (current) {
        current->Incr();
        return current;
    }
    current = new CThreadCB;
    m_TlsSlot = current;
    return current;
}

void CThreadCB::Release() {
    if (!Decr())
        return;
    bool own = static_cast<CThreadCB*>(m_TlsSlot) == this;
    // The last throw state of a thread without a permanent block ends while its exception is still
    // on the way to a catch site, which needs the block in flight: the slot keeps the block
    // (unreferenced) until that catch site takes it again, or until the thread ends.
    if (own && m_pPendingLog)
        return;
    if (own)
        m_TlsSlot = nullptr;
    delete this;
}

int CThreadCB::LCG_Rand() {
    // The minimal standard generator, with Schrage's method to stay within 32 bits.
    int s = m_LCGState;
    int hi = s / 127773;
    int lo = s % 127773;
    int t = 16807 * lo - 2836 * hi;
    if (t <= 0)
        t += 0x7FFFFFFF;
    m_LCGState = t;
    return t;
}

} // namespace TLX::Internals

namespace TLX::Threading {

Output_Streams::CFormatStream CCurrentThread::SetThreadName(const char* fmt) {
    m_pCB->m_ThreadName = Misc::CNull();
    return m_pCB->m_ThreadName.Format(fmt);
}

CCallBackGuard::CCallBackGuard() {
    m_pCB = Internals::CThreadCBSlot::m_TlsSlot;
    if (m_pCB) {
        m_pCB->Incr();
        return;
    }
    m_pCB = Internals::CThreadCB::GetCurrent();
    m_pCB->m_IntrMask = 3;
    m_pCB->m_LCGState = static_cast<int>(Functions::GetTickTime() + m_pCB->m_ThreadID);
}

CCallBackGuard::~CCallBackGuard() {
    m_pCB->Release();
}

} // namespace TLX::Threading
