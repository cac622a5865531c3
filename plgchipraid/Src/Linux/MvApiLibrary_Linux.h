// The Marvell management library of the machine, opened by its soname through the system loader
// when the plugin starts. The plugin's calls of MvApi_Linux.h go to it; the plugin does not link
// it, so that a machine without it loads the plugin, which then leaves itself out.
#pragma once

#include <string>

namespace NAMESPACE_plgchipraid::MvApiLibrary {

// The library's soname.
const char* Name();
// Opens the library and finds every call the plugin makes; false, with error telling what is
// missing, when the library or a call is not there.
bool Load(std::string& error);

} // namespace NAMESPACE_plgchipraid::MvApiLibrary
