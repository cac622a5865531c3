// Outside programs with their output captured, version comparison and time-stamp text.
//
// Output is cut into pieces the way a line reader with a 1024-byte buffer cuts it: a piece ends
// after a line feed or at 1023 characters, whichever comes first. Tools whose listings are parsed
// line by line rely on that shape.
#include "TlxxSystem.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <locale>

namespace TLXX {
namespace {

constexpr size_t MaxPieceLength = 1023;

class CPieceCollector {
public:
    explicit CPieceCollector(std::vector<std::string>& pieces) : m_Pieces(pieces) {}

    void Add(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            m_Current += data[i];
            if (data[i] == '\n' || m_Current.size() == MaxPieceLength) {
                m_Pieces.push_back(std::move(m_Current));
                m_Current.clear();
            }
        }
    }

    // The last piece of an output that does not end in a line feed.
    void Finish() {
        if (!m_Current.empty()) {
            m_Pieces.push_back(std::move(m_Current));
            m_Current.clear();
        }
    }

private:
    std::vector<std::string>& m_Pieces;
    std::string m_Current;
};

void RemoveUnprintable(std::string& text, const std::ctype<char>& classes) {
    std::erase_if(text, [&classes](char c) { return !classes.is(std::ctype_base::print, c); });
}

uint32_t Run(const std::string& program, const std::string& arguments,
             std::chrono::milliseconds timeout,
             const std::function<void(const char*, size_t)>& sink, int32_t& exitCode) {
    Platform::CCommandLine commandLine;
    if (!Platform::SplitArguments(arguments, commandLine)) {
        return 0;
    }
    int code = 0;
    if (!Platform::RunProgram(program, commandLine, timeout, sink, code)) {
        return 0;
    }
    exitCode = code;
    return 1;
}

// A whole decimal number that fits 32 bits: leading white space and a sign allowed, nothing
// after the digits.
bool ParsePart(const std::string& part, int32_t& value) {
    const char* begin = part.data();
    const char* end = begin + part.size();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-') {
            return false;
        }
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

std::vector<std::string> SplitVersion(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.' || c == '-') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

int32_t Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

} // namespace

uint32_t CSystem::ExecuteCommand(const std::string& program, const std::string& arguments,
                                 std::string& output, std::chrono::milliseconds timeout) {
    output.clear();
    std::string collected;
    int32_t exitCode = 0;
    const uint32_t result = Run(
        program, arguments, timeout,
        [&collected](const char* data, size_t size) { collected.append(data, size); }, exitCode);
    if (result == 0) {
        return 0;
    }
    RemoveUnprintable(collected, std::use_facet<std::ctype<char>>(std::locale()));
    output = std::move(collected);
    return 1;
}

uint32_t CSystem::ExecuteCommand(const std::string& program, const std::string& arguments,
                                 std::vector<std::string>& lines,
                                 std::chrono::milliseconds timeout) {
    int32_t exitCode = 0;
    return ExecuteCommand(program, arguments, lines, exitCode, timeout);
}

uint32_t CSystem::ExecuteCommand(const std::string& program, const std::string& arguments,
                                 std::vector<std::string>& lines, int32_t& exitCode,
                                 std::chrono::milliseconds timeout) {
    lines.clear();
    std::vector<std::string> pieces;
    CPieceCollector collector(pieces);
    int32_t code = 0;
    const uint32_t result = Run(
        program, arguments, timeout,
        [&collector](const char* data, size_t size) { collector.Add(data, size); }, code);
    if (result == 0) {
        return 0;
    }
    collector.Finish();
    const auto& classes = std::use_facet<std::ctype<char>>(std::locale());
    for (std::string& piece : pieces) {
        RemoveUnprintable(piece, classes);
    }
    lines = std::move(pieces);
    exitCode = code;
    return 1;
}

int32_t CSystem::VersionCompare(const std::string& left, const std::string& right,
                                uint64_t partCount) {
    if (left.empty()) {
        return right.empty() ? 0 : -1;
    }
    if (right.empty()) {
        return 1;
    }
    if (left == right) {
        return 0;
    }
    std::vector<std::string> leftParts = SplitVersion(left);
    std::vector<std::string> rightParts = SplitVersion(right);
    const size_t partsEach = std::max(leftParts.size(), rightParts.size());
    leftParts.resize(partsEach, "0");
    rightParts.resize(partsEach, "0");
    const size_t compared = partCount != 0 && partCount < partsEach ? partCount : partsEach;
    for (size_t i = 0; i < compared; ++i) {
        int32_t leftNumber = 0;
        int32_t rightNumber = 0;
        if (!ParsePart(leftParts[i], leftNumber) || !ParsePart(rightParts[i], rightNumber)) {
            return Sign(left.compare(right));
        }
        if (leftNumber != rightNumber) {
            return leftNumber < rightNumber ? -1 : 1;
        }
    }
    return 0;
}

std::string timeStampToStrDateTime(uint64_t timeStamp) {
    CSystemDate_Win date;
    CSystemTime_Win::GetDate(timeStamp, date);
    char text[64];
    std::snprintf(text, sizeof text, "%02u/%02u/%4u %02u:%02u:%02u", date.m_Month, date.m_Day,
                  date.m_Year, date.m_Hour, date.m_Minute, date.m_Second);
    return text;
}

} // namespace TLXX
