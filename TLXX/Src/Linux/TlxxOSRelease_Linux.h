// The operating system's identity as Linux states it: the fields of os-release (the
// distribution's name, variant, version) and the kernel's release and machine name (what uname
// reports).
#pragma once

#include "TlxxSystemRoots_Linux.h"

#include <map>
#include <string>

namespace TLXX::Platform {

// The fields of <etc>/os-release, or of usr/lib/os-release beside the etc root when that is
// missing, with their quoting undone. False when neither file can be read.
bool ReadOSRelease(const CSystemRoots& roots, std::map<std::string, std::string>& fields);

struct CKernelIdentity {
    std::string m_Release; // "6.1.0-18-amd64"
    std::string m_Machine; // "x86_64"
};

// The kernel's release and machine from <proc>/sys/kernel/osrelease and arch, each taken from
// uname where its file is missing. False when neither source gives them.
bool ReadKernelIdentity(const CSystemRoots& roots, CKernelIdentity& kernel);

} // namespace TLXX::Platform
