// The base library's regular expressions. A pattern is compiled once (with no options, or to
// ignore case) and may then be matched by any number of threads at once: against a whole text, or
// searched for its first match anywhere in a text.
//
// The syntax is Perl's as Boost.Regex reads it, with the habits of the system's patterns: a POSIX
// class written without its own brackets, "[:alpha:]", stands for one character of the class
// ("[[:alpha:]]"); "^" and "$" match only at the ends of the text, and "." does not match a line
// end. A pattern that does not compile matches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TLX {

class Regex {
public:
    enum : unsigned {
        NO_FLAG = 0,
        IGNORECASE = 8,
    };

    // The groups of one match, copied out of the text so that they outlive it.
    class MatchResult {
    public:
        static constexpr size_t NPOS = ~size_t(0);

        bool IsMatched() const { return !m_Groups.empty(); }
        // The number of groups of the pattern, group 0 (the whole match) not counted.
        size_t GroupCount() const { return m_Groups.empty() ? 0 : m_Groups.size() - 1; }
        // The text of group n (0 = the whole match; empty for a group that took no part); raises
        // std::out_of_range("Out of range") beyond the last group.
        const std::string& GetGroup(size_t n) const;
        // Where group n starts and ends in the text; NPOS for a group that took no part.
        size_t GetStart(size_t n = 0) const;
        size_t GetEnd(size_t n = 0) const;

    private:
        friend class Regex;
        struct Group {
            std::string Text;
            size_t uStart;
            size_t uEnd;
        };
        const Group& At(size_t n) const;
        std::vector<Group> m_Groups;
    };

    explicit Regex(const std::string& pattern, unsigned flags = NO_FLAG);

    bool IsValid() const { return m_pCompiled != nullptr; }
    // Whether the pattern covers the whole text.
    bool MatchExact(const std::string& text) const;
    bool MatchExact(const std::string& text, MatchResult& result) const;
    // The first match anywhere in the text.
    bool Search(const std::string& text) const;
    bool Search(const std::string& text, MatchResult& result) const;

private:
    struct CCompiled;
    bool Run(const std::string& text, MatchResult* result, bool whole) const;

    std::shared_ptr<const CCompiled> m_pCompiled;
};

} // namespace TLX
