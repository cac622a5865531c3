// The process-wide roots of the machine's file trees and the readers shared by the queries
// below them. The roots are guarded by a lock so that a thread may read them while another
// (in practice only a test) replaces them.
#include "TlxxSystemRoots_Linux.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace TLXX::Platform {
namespace {

std::mutex gRootsLock;

CSystemRoots& Roots() {
    static CSystemRoots roots;
    return roots;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

std::filesystem::path CSystemRoots::DevicePath(const std::string& devicePath) const {
    static const std::string devPrefix = "/dev/";
    if (devicePath.compare(0, devPrefix.size(), devPrefix) == 0) {
        return m_Dev / devicePath.substr(devPrefix.size());
    }
    return devicePath;
}

CSystemRoots GetSystemRoots() {
    std::lock_guard<std::mutex> guard(gRootsLock);
    return Roots();
}

CSystemRoots SetSystemRoots(const CSystemRoots& roots) {
    std::lock_guard<std::mutex> guard(gRootsLock);
    CSystemRoots previous = Roots();
    Roots() = roots;
    return previous;
}

bool ReadFirstLine(const std::filesystem::path& file, std::string& line) {
    std::ifstream stream(file);
    if (!stream) {
        return false;
    }
    std::string text;
    std::getline(stream, text);
    if (stream.bad()) {
        return false;
    }
    const size_t end = text.find_last_not_of(" \t\r");
    text.erase(end == std::string::npos ? 0 : end + 1);
    line = std::move(text);
    return true;
}

bool ReadTextFile(const std::filesystem::path& file, std::string& text) {
    std::ifstream stream(file);
    if (!stream) {
        return false;
    }
    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad()) {
        return false;
    }
    text = content.str();
    return true;
}

bool NaturalNameLess(const std::string& left, const std::string& right) {
    size_t i = 0;
    size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (IsDigit(left[i]) && IsDigit(right[j])) {
            size_t iEnd = i;
            size_t jEnd = j;
            while (iEnd < left.size() && IsDigit(left[iEnd])) {
                ++iEnd;
            }
            while (jEnd < right.size() && IsDigit(right[jEnd])) {
                ++jEnd;
            }
            // Without leading zeros the longer run is the larger number; runs of one length
            // compare digit by digit.
            size_t iSignificant = i;
            size_t jSignificant = j;
            while (iSignificant + 1 < iEnd && left[iSignificant] == '0') {
                ++iSignificant;
            }
            while (jSignificant + 1 < jEnd && right[jSignificant] == '0') {
                ++jSignificant;
            }
            const size_t iLength = iEnd - iSignificant;
            const size_t jLength = jEnd - jSignificant;
            if (iLength != jLength) {
                return iLength < jLength;
            }
            const int order = left.compare(iSignificant, iLength, right, jSignificant, jLength);
            if (order != 0) {
                return order < 0;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (left[i] != right[j]) {
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]);
        }
        ++i;
        ++j;
    }
    if (i < left.size() || j < right.size()) {
        return j < right.size();
    }
    return left < right;
}

std::string UnescapeKernelPath(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only \000 to \377 stand for a byte.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            result += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                        (text[i + 3] - '0'));
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace TLXX::Platform
