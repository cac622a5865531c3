// The frame of the key=value parameter words.
#include "CmdWords.h"

#include "HubVerbs.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <strings.h>

namespace HUBVERBS {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool ReadDecimal(const std::string& text, std::uint64_t& value) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

int CWords::Take(const std::string& key, std::string& firstValue) {
    int count = 0;
    firstValue.clear();
    for (auto it = m_Args.begin(); it != m_Args.end();) {
        if (it->size() < key.size() || strncasecmp(it->c_str(), key.c_str(), key.size()) != 0) {
            ++it;
            continue;
        }
        if (count == 0)
            firstValue = it->substr(key.size());
        ++count;
        it = m_Args.erase(it);
    }
    return count;
}

int CWords::Report(const char* format, const std::string& value, int code) {
    m_Output += (boost::format(format) % value).str();
    m_ExitCode = code;
    return -code;
}

int CWords::ParseLogicalDriveSize(std::uint64_t& size) {
    size = 0;
    std::string value;
    const int count = Take("size=", value);
    if (count == 0)
        return 0;
    if (!ReadDecimal(value, size)) {
        size = 0;
        return Report("Invalid size '%s' specified.\n", value, EXIT_USAGE);
    }
    return count;
}

bool CWords::MatchValue(const std::string& word, const PI::CProperty& property, int& matched,
                        int& current, std::vector<int>& possible) {
    if (property.GetValue(current, possible) != PI::ERR_SUCCESS)
        return false;
    const std::string lowered = Lower(word);
    for (int value : possible) {
        std::string first, second;
        OptionStrings(CatalogueText(value), first, second);
        if (lowered == first || lowered == second) {
            matched = value;
            return true;
        }
    }
    return false;
}

bool CWords::SplitFlag(const std::string& word, std::string& key, std::string& value) {
    const std::size_t equals = word.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == word.size())
        return false;
    key = word.substr(0, equals);
    value = word.substr(equals + 1);
    if (strcasecmp(key.c_str(), CatalogueText(PI::PROP_NAME).c_str()) != 0)
        value = Lower(value);
    return true;
}

} // namespace HUBVERBS
