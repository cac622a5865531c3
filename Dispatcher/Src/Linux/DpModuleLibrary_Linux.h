// Module libraries on Linux: a library named "name.dll" in the settings is the file "name.so" of
// the module folder, loaded and unloaded through Boost.DLL. The modules are built with
// -fno-gnu-unique, so that an unload really removes the library from the process and a later load
// runs its static constructors (and with them its hello) again.
#pragma once

#include <boost/dll/shared_library.hpp>

#include <string>

namespace DP::Linux {

// The file name of a module library: the ".dll" endings of the name become ".so"; a name without
// an ending gets ".so"; a name that ends in ".so" stays as it is.
std::string ModuleFileName(const std::string& dllName);

class CModuleLibrary {
public:
    CModuleLibrary() = default;
    CModuleLibrary(const CModuleLibrary&) = delete;
    CModuleLibrary& operator=(const CModuleLibrary&) = delete;
    // Unloads the library if it is loaded.
    ~CModuleLibrary() = default;

    // Loads folder/ModuleFileName(dllName); the library's static constructors run inside. A
    // library that cannot be loaded raises TLX_ERR_LOAD_LIBRARY with the file and the loader's
    // reason.
    unsigned Load(const std::string& folder, const std::string& dllName);
    // Unloads the library; the library's static destructors run inside. Nothing when not loaded.
    void Unload();
    bool IsLoaded() const { return m_Library.is_loaded(); }

private:
    boost::dll::shared_library m_Library;
};

} // namespace DP::Linux
