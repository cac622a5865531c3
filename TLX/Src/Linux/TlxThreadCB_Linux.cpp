// Thread-local slots over pthread keys, and the operating-system part of a thread control block.
#include "TlxThreadCB.h"

#include "TlxModule.h"

#include <unistd.h>

namespace TLX::Threading {

namespace {

unsigned CreateKey(void (*destructor)(void*) = nullptr) {
    pthread_key_t key;
    return pthread_key_create(&key, destructor) == 0 ? static_cast<unsigned>(key) + 1 : 0;
}

} // namespace

CTls::CTls() : m_uIndex(CreateKey()) {}

CTls::CTls(void (*destructor)(void*)) : m_uIndex(CreateKey(destructor)) {}

CTls::~CTls() {
    if (m_uIndex)
        pthread_key_delete(static_cast<pthread_key_t>(m_uIndex - 1));
}

unsigned CTls::Init() {
    if (m_uIndex)
        return 1;
    CThrowState ts;
    try {
        m_uIndex = CreateKey();
        if (!m_uIndex)
            TLX_RAISE_NATIVE(ts, 0x20010030, Functions::GetOsError(), "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Threading

namespace TLX::Internals {

namespace {

// A block left in the slot when its thread ends is one kept for an exception that was never taken.
void DeleteLeftBlock(void* block) {
    auto* threadCB = static_cast<CThreadCB*>(block);
    if (threadCB->Count() <= 0)
        delete threadCB;
}

} // namespace

Threading::TTls<CThreadCB*> CThreadCBSlot::m_TlsSlot(&DeleteLeftBlock);

namespace Linux {

CThreadCB_::CThreadCB_() : m_ThreadID(static_cast<unsigned>(gettid())) {}

} // namespace Linux

} // namespace TLX::Internals
