// Thread-local slots over pthread keys, and the operating-system part of a thread control block.
#include "TlxThreadCB.h"

#include "TlxModule.h"

#include <unistd.h>

namespace TLX::Threading {

namespace {

unsigned CreateKey() {
    pthread_key_t key;
    return pthread_key_create(&key, nullptr) == 0 ? static_cast<unsigned>(key) + 1 : 0;
}

} // namespace

CTls::CTls() : m_uIndex(CreateKey()) {}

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

Threading::TTls<CThreadCB*> CThreadCBSlot::m_TlsSlot;

namespace Linux {

CThreadCB_::CThreadCB_() : m_ThreadID(static_cast<unsigned>(gettid())) {}

} // namespace Linux

} // namespace TLX::Internals
