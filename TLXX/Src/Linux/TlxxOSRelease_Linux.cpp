// os-release and the kernel's identity. os-release is a list of shell-style assignments that is
// read, never run: quotes and backslashes are undone here, nothing is expanded.
#include "TlxxOSRelease_Linux.h"

#include <sys/utsname.h>

namespace TLXX::Platform {
namespace {

bool IsKey(const std::string& key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) {
        return false;
    }
    for (const char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

// Single quotes keep everything; inside double quotes and outside quotes a backslash takes the
// next character as it stands. False for an unclosed quote or a lone trailing backslash.
bool Unquote(const std::string& text, std::string& value) {
    value.clear();
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                value += c;
            }
        } else if (c == '\\') {
            if (++i == text.size()) {
                return false;
            }
            value += text[i];
        } else if (c == '"' || (c == '\'' && quote == 0)) {
            quote = quote == c ? 0 : c;
        } else {
            value += c;
        }
    }
    return quote == 0;
}

void ParseOSRelease(const std::string& text, std::map<std::string, std::string>& fields) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        line = line.substr(first, last - first + 1);
        const size_t equals = line.find('=');
        std::string value;
        if (equals != std::string::npos && IsKey(line.substr(0, equals)) &&
            Unquote(line.substr(equals + 1), value)) {
            fields[line.substr(0, equals)] = value;
        }
    }
}

} // namespace

bool ReadOSRelease(const CSystemRoots& roots, std::map<std::string, std::string>& fields) {
    std::string text;
    if (!ReadTextFile(roots.m_Etc / "os-release", text) &&
        !ReadTextFile((roots.m_Etc / "..").lexically_normal() / "usr" / "lib" / "os-release",
                      text)) {
        return false;
    }
    ParseOSRelease(text, fields);
    return true;
}

bool ReadKernelIdentity(const CSystemRoots& roots, CKernelIdentity& kernel) {
    const std::filesystem::path folder = roots.m_Proc / "sys" / "kernel";
    const bool haveRelease = ReadFirstLine(folder / "osrelease", kernel.m_Release);
    const bool haveMachine = ReadFirstLine(folder / "arch", kernel.m_Machine);
    utsname names{};
    if ((!haveRelease || !haveMachine) && uname(&names) == 0) {
        if (!haveRelease) {
            kernel.m_Release = names.release;
        }
        if (!haveMachine) {
            kernel.m_Machine = names.machine;
        }
    }
    return !kernel.m_Release.empty() || !kernel.m_Machine.empty();
}

} // namespace TLXX::Platform
