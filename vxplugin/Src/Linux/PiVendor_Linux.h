// The vendor's software a hardware plugin drives, found the way it installs on Linux: a management
// library by its soname through the system loader (its folders, LD_LIBRARY_PATH, the loader's
// cache), a command-line tool in the folder a plugin setting names or else on PATH. A plugin whose
// vendor software is missing says so once, at its start, and leaves itself out.
#pragma once

#include "Linux/TlxLibrary_Linux.h"

#include <initializer_list>
#include <string>

namespace PI::Linux {

// The library stays loaded for the rest of the process once opened (TLX's CLibrary): a plugin that
// is unloaded and loaded again finds it and its state as it left them.
class CVendorLibrary : public TLX::Internals::Linux::CLibrary {
public:
    using CLibrary::CLibrary;

    // Opens the library and finds every name the plugin calls; false, with Error() naming the
    // library or the first missing call, when either is not there.
    bool Require(std::initializer_list<const char*> names);
    // The same with the reason into error (emptied when every call is there).
    bool Require(std::initializer_list<const char*> names, std::string& error);

    // The call of that name as the plugin declares it; null when it is not there.
    template <class F>
    F* Function(const char* name) {
        F* call = nullptr;
        Bind(name, call);
        return call;
    }
};

// Defines the plugin's call `name` of a vendor's library (the expression library gives it): bound
// on first use to the library's call of that name, it answers failed where the library lacks it.
#define PI_VENDOR_CALL(library, result, name, failed, parameters, arguments)                       \
    result name parameters {                                                                       \
        static auto* const call = (library).Function<decltype(name)>(#name);                       \
        return call != nullptr ? call arguments : failed;                                          \
    }

// The tool's file: name in the folder that configuredFolder names when it is not empty, else the
// first executable file of that name in the absolute folders of PATH (a relative one would depend
// on the service's working folder). Empty, with error set to what was looked for, when there is
// none.
std::string FindVendorTool(const std::string& name, const std::string& configuredFolder,
                           std::string& error);

// Says on the service's output, once at the plugin's start, that its vendor's software is missing:
// "<module>:  Initialize:  <software> is not installed (<reason>)".
void SayMissing(const char* module, const std::string& software, const std::string& reason);

} // namespace PI::Linux
