// The single-owner file descriptor.
#include "TlxxNativeHandle_Linux.h"

#include <unistd.h>

namespace TLXX::Platform {

CNativeHandle& CNativeHandle::operator=(CNativeHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_Descriptor = other.m_Descriptor;
        other.m_Descriptor = -1;
    }
    return *this;
}

void CNativeHandle::Close() {
    if (m_Descriptor >= 0) {
        // The descriptor is gone after close even when it reports an error; never retry.
        ::close(m_Descriptor);
        m_Descriptor = -1;
    }
}

} // namespace TLXX::Platform
