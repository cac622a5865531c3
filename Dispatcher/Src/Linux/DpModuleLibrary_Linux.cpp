// Module libraries through Boost.DLL, with the loader's failures raised under the base library's
// throw-state protocol.
#include "Linux/DpModuleLibrary_Linux.h"

#include "DpModule.h"

#include "TlxExceptions.h"

#include <boost/filesystem/operations.hpp>

namespace DP::Linux {

namespace {

bool EndsWith(const std::string& text, const char* ending, size_t length) {
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[text.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

} // namespace

std::string ModuleFileName(const std::string& dllName) {
    std::string name = dllName;
    while (EndsWith(name, ".dll", 4))
        name.resize(name.size() - 4);
    if (!EndsWith(name, ".so", 3))
        name += ".so";
    return name;
}

unsigned CModuleLibrary::Load(const std::string& folder, const std::string& dllName) {
    TLX::Threading::CThrowState ts;
    std::string path = folder + ModuleFileName(dllName);
    boost::system::error_code error;
    m_Library.load(path, error);
    if (!error)
        return 1;
    // Boost.DLL drops the loader's own reason, so at least tell a missing file from a bad one.
    if (!boost::filesystem::exists(path))
        TLX_RAISE(ts, TLX::TLX_ERR_LOAD_LIBRARY, "File=%s does not exist", path.c_str());
    TLX_RAISE(ts, TLX::TLX_ERR_LOAD_LIBRARY, "File=%s (%s)", path.c_str(), error.message().c_str());
}

void CModuleLibrary::Unload() {
    m_Library.unload();
}

} // namespace DP::Linux
