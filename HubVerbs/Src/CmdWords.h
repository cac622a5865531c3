// Parameter words of the form key=value among a command's arguments: the frame that finds,
// counts and removes the words of a key, and the words that need no verb of their own.
//
// A word belongs to a key when it begins with the key, letters compared without regard to case.
// Every word of the key is removed and counted; only the first one's value is read. A parser
// returns the count (0 none, 1 one, more repeated), or after a reported failure -2 or -13 with the
// message appended to the output text and that exit code set.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HUBVERBS {

class CWords {
public:
    CWords(std::vector<std::string>& args, std::string& output, std::int32_t& exitCode)
        : m_Args(args), m_Output(output), m_ExitCode(exitCode) {}

    // Removes every word of key; the count, and the value of the first in firstValue.
    int Take(const std::string& key, std::string& firstValue);
    // Appends the message with the value in place of its "%s", sets the exit code; -code.
    int Report(const char* format, const std::string& value, int code);

    // "size=": a decimal number of 64 bits; 0 when the word is not given.
    int ParseLogicalDriveSize(std::uint64_t& size);

    // Whether the word names one of the possible values of a choice property by either spelling
    // of its catalogue text (case ignored); the matched, the current and the possible values.
    static bool MatchValue(const std::string& word, const PI::CProperty& property, int& matched,
                           int& current, std::vector<int>& possible);
    // A word key=value (the key up to the last "=", both not empty); the value lower-cased unless
    // the key is the name key.
    static bool SplitFlag(const std::string& word, std::string& key, std::string& value);

private:
    std::vector<std::string>& m_Args;
    std::string& m_Output;
    std::int32_t& m_ExitCode;
};

// Whether the whole text is one or more decimal digits, and its value when it fits.
bool ReadDecimal(const std::string& text, std::uint64_t& value);

} // namespace HUBVERBS
