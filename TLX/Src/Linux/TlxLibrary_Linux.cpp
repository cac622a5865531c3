// Libraries opened on first use, through the dynamic loader.
#include "Linux/TlxLibrary_Linux.h"

#include <dlfcn.h>

namespace TLX::Internals::Linux {

bool CLibrary::Open() {
    std::call_once(m_Opened, [this] {
        // RTLD_NODELETE: a later dlclose by anyone else who opened it must not unmap it.
        m_pHandle = dlopen(m_Soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_pHandle) {
            const char* reason = dlerror();
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Error = m_Soname + " could not be loaded: " + (reason ? reason : "no reason given");
        }
    });
    return m_pHandle != nullptr;
}

void* CLibrary::Find(const char* name) {
    if (!Open())
        return nullptr;
    void* address = dlsym(m_pHandle, name);
    if (!address) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Error = m_Soname + " has no " + name;
    }
    return address;
}

std::string CLibrary::Error() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Error;
}

} // namespace TLX::Internals::Linux
