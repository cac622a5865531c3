// The shared objects of the process that hold a plugin's code, as the dynamic loader keeps them.
#pragma once

namespace PI::Linux {

// Keeps the shared object that holds the code at this address mapped until the process ends,
// whatever unloads it later: it is marked not to be deleted, and its reference is never given
// back. false when the address lies in no shared object that can be kept so (the program itself,
// which is never unloaded, or no object at all).
bool KeepLibraryOf(const void* code);

} // namespace PI::Linux
