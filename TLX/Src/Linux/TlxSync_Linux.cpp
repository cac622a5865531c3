// The critical section over a recursive pthread mutex. A spin count has no meaning for it; it is
// only remembered, so that SetSpinCount can report the previous one.
#include "TlxSync.h"

namespace TLX::Threading::Native_OS {

CCriticalSection::~CCriticalSection() {
    if (!m_NotInitialised)
        pthread_mutex_destroy(&m_Mutex);
}

unsigned CCriticalSection::Init(unsigned spinCount) {
    if (m_NotInitialised) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_Mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        m_SpinCount = spinCount;
        m_NotInitialised = 0;
    }
    return 1;
}

unsigned CCriticalSection::SetSpinCount(unsigned spinCount, unsigned* previous) {
    if (m_NotInitialised) {
        if (previous)
            *previous = 0;
        return Init(spinCount);
    }
    if (previous)
        *previous = m_SpinCount;
    m_SpinCount = spinCount;
    return 1;
}

unsigned CCriticalSection::Enter(CSyncGuard* guard) {
    Init();
    pthread_mutex_lock(&m_Mutex);
    Delegates_and_Calls::TFastDelegateR<unsigned> leave;
    leave.Bind<&CCriticalSection::Leave>(this);
    SetRestoreFn(guard, leave);
    return 1;
}

unsigned CCriticalSection::TryEnter(CSyncGuard* guard) {
    Init();
    if (pthread_mutex_trylock(&m_Mutex) != 0)
        return 130;
    Delegates_and_Calls::TFastDelegateR<unsigned> leave;
    leave.Bind<&CCriticalSection::Leave>(this);
    SetRestoreFn(guard, leave);
    return 1;
}

unsigned CCriticalSection::Leave() {
    if (!m_NotInitialised)
        pthread_mutex_unlock(&m_Mutex);
    return 1;
}

} // namespace TLX::Threading::Native_OS
