// The shared objects of the process that hold a plugin's code (PiLibrary_Linux.h), through the
// dynamic loader: dladdr names the object that holds an address, and dlopen of that name with
// RTLD_NOLOAD finds it among the loaded ones, where RTLD_NODELETE marks it to stay mapped after
// its last dlclose.
#include "Linux/PiLibrary_Linux.h"

#include "PiModule.h"

#include "TlxTrace.h"

#include <dlfcn.h>

#include <cstdint>

namespace PI::Linux {

namespace {

constexpr unsigned TRC_LIBRARY = 0x2;

} // namespace

bool KeepLibraryOf(const void* code) {
    Dl_info info{};
    if (code == nullptr || dladdr(code, &info) == 0 || info.dli_fname == nullptr) {
        TLX_TRACE(TRC_LIBRARY, "KeepLibraryOf: no shared object holds the address 0x%x",
                  reinterpret_cast<std::uintptr_t>(code));
        return false;
    }
    // The handle is never closed: the object stays for the rest of the process.
    if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
        const char* reason = dlerror();
        TLX_TRACE(TRC_LIBRARY, "KeepLibraryOf: %s cannot be kept: %s", info.dli_fname,
                  reason != nullptr ? reason : "");
        return false;
    }
    TLX_TRACE(TRC_LIBRARY, "KeepLibraryOf: %s stays mapped", info.dli_fname);
    return true;
}

} // namespace PI::Linux
