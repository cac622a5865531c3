// The frame of the key=value parameter words, the logical-drive size and the words of a format.
#include "CmdWords.h"

#include "HubVerbs.h"

#include "TlxRegex.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include <strings.h>

namespace HUBVERBS {

namespace {

// The value of a number word: one or more decimal digits.
bool Digits(const std::string& value) {
    static const TLX::Regex digits("^([:digit:]+)$", TLX::Regex::IGNORECASE);
    return digits.MatchExact(value);
}

// The first parameter of an operation with that text id (and that kind, unless 0).
const PI::CProperty* FindParameter(const PI::COperation& operation, std::int32_t nlsId,
                                   std::int32_t type) {
    for (const PI::CProperty& parameter : operation.GetProperties()) {
        if (parameter.GetNlsID() == nlsId && (type == 0 || parameter.GetType() == type))
            return &parameter;
    }
    return nullptr;
}

bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ReadInt32(const std::string& text, std::int32_t& value) {
    std::istringstream stream(text);
    std::int32_t number = 0;
    stream >> std::dec >> number;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof())
        return false;
    value = number;
    return true;
}

bool ReadDecimal(const std::string& text, std::uint64_t& value) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

bool Spells(const std::string& word, std::int32_t catalogueId) {
    std::string first, second;
    OptionStrings(CatalogueText(catalogueId), first, second);
    return word == first || word == second;
}

bool CWords::Belongs(const std::string& word, const std::string& key) {
    return word.size() >= key.size() && strncasecmp(word.c_str(), key.c_str(), key.size()) == 0;
}

int CWords::Take(const std::string& key, std::string& firstValue) {
    int count = 0;
    firstValue.clear();
    for (auto it = m_Args.begin(); it != m_Args.end();) {
        if (!Belongs(*it, key)) {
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

int CWords::Report(const std::string& message, int code) {
    m_Output += message;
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

int CWords::ParseFormatting(int& formatting, const PI::COperation& operation) {
    static constexpr const char* FAILURE = "Invalid formatting '%s' specified.\n";
    static const std::pair<const char*, int> NAMES[] = {{"maximum", PI::VAL_MAXIMUM_CAPACITY},
                                                        {"factory", PI::VAL_FACTORY_CAPACITY},
                                                        {"improved", PI::VAL_IMPROVED_PERFORMANCE},
                                                        {"performance", PI::VAL_HIGH_PERFORMANCE},
                                                        {"custom", PI::VAL_CUSTOM}};
    formatting = 0;
    std::string value;
    const int count = Take("formatting=", value);
    if (count > 0 && value.empty())
        return Report(FAILURE, value, EXIT_USAGE);
    if (count != 1)
        return count;
    const auto name = std::find_if(std::begin(NAMES), std::end(NAMES), [&](const auto& row) {
        return strcasecmp(row.first, value.c_str()) == 0;
    });
    const PI::CProperty* parameter = FindParameter(operation, PI::PROP_FORMATTING, PI::TYPE_CHOICE);
    int current = 0;
    std::vector<int> possible;
    if (name == std::end(NAMES) || parameter == nullptr ||
        parameter->GetValue(current, possible) != PI::ERR_SUCCESS ||
        !Contains(possible, name->second))
        return Report(FAILURE, value, EXIT_USAGE);
    formatting = name->second;
    return 1;
}

int CWords::ParseSize(int& size, const PI::COperation& operation) {
    static constexpr const char* FAILURE = "Invalid size '%s' specified.\n";
    size = 0;
    std::string value;
    const int count = Take("size=", value);
    if (count == 0)
        return 0;
    std::int32_t number = 0;
    if (!Digits(value) || !ReadInt32(value, number))
        return Report(FAILURE, value, EXIT_USAGE);
    if (count != 1)
        return count;
    const PI::CProperty* parameter = FindParameter(operation, PI::PROP_SIZE, PI::TYPE_RANGE);
    int current = 0, minimum = 0, maximum = 0, step = 0;
    if (parameter == nullptr ||
        parameter->GetValue(current, minimum, maximum, step) != PI::ERR_SUCCESS ||
        number < minimum || number > maximum)
        return Report(FAILURE, value, EXIT_USAGE);
    size = number;
    return 1;
}

int CWords::ParseBlockSize(int& blockSize, const PI::COperation& operation) {
    static constexpr const char* FAILURE = "Invalid block size '%s' specified.\n";
    static const std::pair<int, int> CHOICES[] = {{512, PI::VAL_512B},
                                                  {1024, PI::VAL_1K},
                                                  {2048, PI::VAL_2K},
                                                  {4096, PI::VAL_4K},
                                                  {8192, PI::VAL_8K}};
    blockSize = 0;
    std::string value;
    const int count = Take("blocksize=", value);
    if (count == 0)
        return 0;
    std::int32_t number = 0;
    if (!Digits(value) || !ReadInt32(value, number))
        return Report(FAILURE, value, EXIT_USAGE);
    if (count != 1)
        return count;
    const PI::CProperty* parameter = FindParameter(operation, PI::PROP_BLOCK_SIZE, 0);
    if (parameter != nullptr && parameter->GetType() == PI::TYPE_RANGE) {
        int current = 0, minimum = 0, maximum = 0, step = 0;
        // A step of 0 (or less) sets no grid: any number within the limits will do.
        if (parameter->GetValue(current, minimum, maximum, step) == PI::ERR_SUCCESS &&
            number >= minimum && number <= maximum && (step <= 0 || number % step == 0)) {
            blockSize = number;
            return 1;
        }
    } else if (parameter != nullptr && parameter->GetType() == PI::TYPE_CHOICE) {
        const auto choice = std::find_if(std::begin(CHOICES), std::end(CHOICES),
                                         [&](const auto& row) { return row.first == number; });
        int current = 0;
        std::vector<int> possible;
        if (choice != std::end(CHOICES) &&
            parameter->GetValue(current, possible) == PI::ERR_SUCCESS &&
            Contains(possible, choice->second)) {
            blockSize = choice->second;
            return 1;
        }
    }
    return Report(FAILURE, value, EXIT_USAGE);
}

bool CWords::MatchValue(const std::string& word, const PI::CProperty& property, int& matched,
                        int& current, std::vector<int>& possible) {
    if (property.GetValue(current, possible) != PI::ERR_SUCCESS)
        return false;
    const std::string lowered = LowerCase(word);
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
        value = LowerCase(value);
    return true;
}

} // namespace HUBVERBS
