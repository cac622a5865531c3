// Values between record members and SQL text, in both directions. Every value the mapper embeds in
// a statement is written by sqlLiteral and nothing else, so that quoting, number format and the
// null literal are decided in one place; every cell it reads back goes through the readers below.
//
// Both directions use the C conventions whatever locale the process runs in: the service shares
// its process with modules that may set a locale, and a decimal comma written into SQL would turn
// one value into two, while one read back would cut 2.5 to 2.
#pragma once

#include "MapperKeywords.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace DatabaseORM {

// How a number is written: bare in the values of an insert or update, between single quotes in a
// condition.
enum class numberForm_t { BARE, QUOTED };

// The SQL literal of one value.
// - Integers: decimal digits, "-" in front when negative.
// - double: fixed-point with six decimals and "." as the decimal point (2.5 gives 2.500000); a
//   not-a-number or an infinity has no SQL number and is written as NULL.
// - Texts: between single quotes, every single quote inside doubled. A text ends at its first
//   zero byte: the statement travels as a zero-terminated string, so anything after it could
//   never reach the database as part of the literal.
template <class Value>
std::string sqlLiteral(const Value& value, numberForm_t form = numberForm_t::BARE) {
    if constexpr (std::is_arithmetic_v<Value> && !std::is_same_v<Value, bool>) {
        // Room for the longest fixed-point double: 309 digits, the point, 6 decimals, the sign.
        char digits[330];
        std::to_chars_result written{};
        if constexpr (std::is_floating_point_v<Value>) {
            if (!std::isfinite(value)) {
                return std::string(SQL_NULL);
            }
            written = std::to_chars(std::begin(digits), std::end(digits),
                                    static_cast<double>(value), std::chars_format::fixed, 6);
        } else {
            written = std::to_chars(std::begin(digits), std::end(digits), value);
        }
        const std::string_view number(digits, static_cast<std::size_t>(written.ptr - digits));
        if (form == numberForm_t::QUOTED) {
            std::string quoted;
            quoted.reserve(number.size() + 2);
            quoted.append("'").append(number).append("'");
            return quoted;
        }
        return std::string(number);
    } else {
        static_assert(std::is_convertible_v<const Value&, std::string_view>,
                      "sqlLiteral takes integers, doubles and texts");
        std::string_view text(value);
        text = text.substr(0, text.find('\0'));
        std::string quoted;
        quoted.reserve(text.size() + 2);
        quoted += '\'';
        for (const char c : text) {
            quoted += c;
            if (c == '\'') {
                quoted += c;
            }
        }
        quoted += '\'';
        return quoted;
    }
}

// The text of a list member: its elements, each followed by the list separator, without the last
// separator. An empty list gives the empty text.
inline std::string joinList(const std::vector<std::string>& elements) {
    std::string joined;
    for (const auto& element : elements) {
        joined.append(element).append(LIST_SEPARATOR);
    }
    if (!joined.empty()) {
        joined.resize(joined.size() - LIST_SEPARATOR.size());
    }
    return joined;
}

// The elements of a stored list text: cut at every separator character, empty pieces dropped.
inline std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> elements;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(LIST_SEPARATOR, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            elements.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return elements;
}

namespace Detail {

// The C locale, for the standard C conversions that would otherwise follow the process locale.
inline locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        throw std::bad_alloc();
    }
    return locale;
}

} // namespace Detail

// The integer at the start of a cell: white space skipped, an optional sign, decimal digits as far
// as they go, anything after them ignored. Nothing when no digit is there or the value does not
// fit the type.
template <class Integer>
std::optional<Integer> readInteger(const std::string& cell) {
    static_assert(std::is_integral_v<Integer> && std::is_signed_v<Integer>);
    const char* const start = cell.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll_l(start, &end, 10, Detail::cLocale());
    if (end == start || errno == ERANGE || value < std::numeric_limits<Integer>::min() ||
        value > std::numeric_limits<Integer>::max()) {
        return std::nullopt;
    }
    return static_cast<Integer>(value);
}

// The floating-point number at the start of a cell, "." as the decimal point; exponents,
// hexadecimal numbers, infinity and not-a-number are read as the C library reads them. Nothing
// when no number is there or it overflows or underflows a double.
inline std::optional<double> readReal(const std::string& cell) {
    const char* const start = cell.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(start, &end, Detail::cLocale());
    if (end == start || errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

} // namespace DatabaseORM
