// The module records of the operating system and the run-time library. On this platform both
// explain errno values; the operating system's error of a thread is its errno.
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxStrings.h"

#include <cerrno>
#include <cstring>

namespace TLX::Internals::Linux {

class CModuleInfo_Os : public Misc::CModuleInfo {
public:
    CModuleInfo_Os(unsigned id, const char* name) : CModuleInfo(id, name, "", nullptr, nullptr) {}

    void GetErrorMsg(Strings::CStringVar& out, unsigned code, unsigned) const override {
        char buffer[256];
        out = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    }
};

namespace {
CModuleInfo_Os g_OsModuleInfo(2, "OS");
CModuleInfo_Os g_CrtModuleInfo(3, "C-LIB");
} // namespace

} // namespace TLX::Internals::Linux

namespace TLX::Functions {

Exceptions::NATIVE_ERROR GetOsError() {
    return {2, static_cast<unsigned>(errno)};
}
Exceptions::NATIVE_ERROR GetErrno() {
    return {3, static_cast<unsigned>(errno)};
}

} // namespace TLX::Functions
