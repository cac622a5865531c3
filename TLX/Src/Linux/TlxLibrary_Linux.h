// A system library opened when it is first needed rather than when the process starts. libcurl
// and libldap, with the twenty-odd libraries they need in turn, took about a third of every
// command-line run to map and bind, though only the service's mail, REST forwarding and directory
// logins call them. The library, once opened, stays for the life of the process: libcurl keeps
// global state between its init and cleanup calls, and a module that is unloaded and loaded again
// must find the same library.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace TLX::Internals::Linux {

class CLibrary {
public:
    // soname: the name the library was linked by ("libcurl.so.4"), found on the loader's path.
    explicit CLibrary(std::string soname) : m_Soname(std::move(soname)) {}
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    // Opens the library on the first call, from any thread; false when it cannot be opened.
    bool Open();
    // The address of name in the library or in the libraries it needs; null (with Error set) when
    // the library cannot be opened or holds no such symbol.
    void* Find(const char* name);
    // What the last failure was, with the library's or the symbol's name.
    std::string Error() const;

    // Find into a function pointer of the symbol's type; false, leaving it as it was, when missing.
    template <class F>
    bool Bind(const char* name, F*& into) {
        void* address = Find(name);
        if (address)
            into = reinterpret_cast<F*>(address);
        return address != nullptr;
    }

private:
    const std::string m_Soname;
    std::once_flag m_Opened;
    void* m_pHandle = nullptr;
    mutable std::mutex m_Lock;
    std::string m_Error;
};

} // namespace TLX::Internals::Linux
