// The regular-expression wrapper over Boost.Regex.
#include "TlxRegex.h"

#include <boost/regex.hpp>

#include <stdexcept>

namespace TLX {

struct Regex::CCompiled {
    boost::regex Expression;
};

namespace {

// The length of a POSIX class "[:name:]" (or "[.x.]", "[=x=]") starting at pos, or 0.
size_t ClassLength(const std::string& p, size_t pos) {
    if (pos + 1 >= p.size() || p[pos] != '[')
        return 0;
    char kind = p[pos + 1];
    if (kind != ':' && kind != '.' && kind != '=')
        return 0;
    size_t close = p.find(std::string{kind, ']'}, pos + 2);
    if (close == std::string::npos || close == pos + 2)
        return 0;
    return close + 2 - pos;
}

// The pattern in the engine's own syntax: bare POSIX classes put in brackets.
std::string Translate(const std::string& p) {
    std::string out;
    out.reserve(p.size() + 8);
    size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            out.append(p, i, 2);
            i += 2;
            continue;
        }
        if (c != '[') {
            out += c;
            ++i;
            continue;
        }
        if (size_t n = ClassLength(p, i); n != 0 && p[i + 1] == ':') {
            out += '[';
            out.append(p, i, n);
            out += ']';
            i += n;
            continue;
        }
        // A bracket set: copied up to its closing bracket; a ']' first in the set is a member.
        out += c;
        ++i;
        if (i < p.size() && p[i] == '^')
            out += p[i++];
        if (i < p.size() && p[i] == ']')
            out += p[i++];
        while (i < p.size() && p[i] != ']') {
            if (p[i] == '\\') {
                out.append(p, i, 2);
                i += 2;
            } else if (size_t n = ClassLength(p, i); n != 0) {
                out.append(p, i, n);
                i += n;
            } else {
                out += p[i++];
            }
        }
        if (i < p.size())
            out += p[i++];
    }
    return out;
}

} // namespace

Regex::Regex(const std::string& pattern, unsigned flags) {
    auto syntax = boost::regex::perl | boost::regex::no_mod_m | boost::regex::no_mod_s;
    if (flags & IGNORECASE)
        syntax |= boost::regex::icase;
    try {
        m_pCompiled =
            std::make_shared<const CCompiled>(CCompiled{boost::regex(Translate(pattern), syntax)});
    } catch (const std::exception&) {
        m_pCompiled = nullptr;
    }
}

bool Regex::Run(const std::string& text, MatchResult* result, bool whole) const {
    if (result)
        result->m_Groups.clear();
    if (!m_pCompiled)
        return false;
    boost::smatch match;
    bool matched = false;
    try {
        matched = whole ? boost::regex_match(text, match, m_pCompiled->Expression)
                        : boost::regex_search(text, match, m_pCompiled->Expression);
    } catch (const std::exception&) {
        // The engine gives up on patterns whose backtracking would not end in reasonable time.
        matched = false;
    }
    if (!matched || !result)
        return matched;
    const int groups = static_cast<int>(match.size());
    for (int n = 0; n < groups; ++n) {
        if (match[n].matched) {
            auto start = static_cast<size_t>(match.position(n));
            result->m_Groups.push_back(
                {match.str(n), start, start + static_cast<size_t>(match.length(n))});
        } else {
            result->m_Groups.push_back({{}, MatchResult::NPOS, MatchResult::NPOS});
        }
    }
    return true;
}

bool Regex::MatchExact(const std::string& text) const {
    return Run(text, nullptr, true);
}

bool Regex::MatchExact(const std::string& text, MatchResult& result) const {
    return Run(text, &result, true);
}

bool Regex::Search(const std::string& text) const {
    return Run(text, nullptr, false);
}

bool Regex::Search(const std::string& text, MatchResult& result) const {
    return Run(text, &result, false);
}

const Regex::MatchResult::Group& Regex::MatchResult::At(size_t n) const {
    if (n >= m_Groups.size())
        throw std::out_of_range("Out of range");
    return m_Groups[n];
}

const std::string& Regex::MatchResult::GetGroup(size_t n) const {
    return At(n).Text;
}

size_t Regex::MatchResult::GetStart(size_t n) const {
    return At(n).uStart;
}

size_t Regex::MatchResult::GetEnd(size_t n) const {
    return At(n).uEnd;
}

} // namespace TLX
