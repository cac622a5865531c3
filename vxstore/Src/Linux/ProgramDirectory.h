// The directory of the running program, where the object database lives. It stands in for the
// base library's process path until vxstore links the base library.
#pragma once

#include <string>

namespace VXSTORE {

// The directory of /proc/self/exe, or the directory set with setProgramDirectory. Empty when
// neither is known; files are then named relative to the current directory.
std::string programDirectory();

// Makes programDirectory return the given directory; lets a test own a temporary install tree.
void setProgramDirectory(std::string directory);

} // namespace VXSTORE
