// The HTTP/1.x message layer that every HTTP speaker of the system shares: the reason phrases, the
// status line, the lines and fields of a head, the bound of a head as it arrives, and the framing
// of a body (by length or in chunks). It only works on bytes: reading and writing sockets, and the
// rules a server adds on top (which fields it refuses, which it keeps), stay with its users.
//
// A head is the start line and the header lines up to the empty line. Lines end in CRLF; a bare LF
// is taken as a line end as well, as most readers do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TLX::Http {

// A line of a head (start line or header line) may hold this many characters without its end.
inline constexpr size_t MAX_LINE_LENGTH = 8192;
// A head may hold this many header lines.
inline constexpr unsigned MAX_HEADER_LINES = 100;

// The standard reason phrase of a status code; empty for a code that has none.
const char* ReasonPhrase(unsigned status);

// The value of a hexadecimal digit (chunk sizes, percent escapes); -1 for any other character.
int HexValue(char c);
// "<version> <status> <reason phrase>" and the line end.
std::string StatusLine(const std::string& version, unsigned status);

// Whether two texts are equal but for the case of ASCII letters (field names, tokens).
bool EqualNoCase(std::string_view a, std::string_view b);
// The text without blanks, tabs, CRs and LFs at either end.
std::string Trim(std::string_view text);

// The lines of a head, without their ends; empty lines are left out.
std::vector<std::string> HeadLines(std::string_view head);

// The parts of a start line, split at its first two blanks: "<method> <target> <version>" for a
// request, "<version> <status> <reason>" for an answer (whose reason may hold blanks). The number
// of parts found: 1 without a blank, 2 with one (rest is then empty), 3 with two or more.
unsigned SplitStartLine(const std::string& line, std::string& first, std::string& second,
                        std::string& rest);
// The status line of an answer: "HTTP/..." with a status code; the reason without blanks at its
// ends. false for a line that is no status line.
bool ParseStatusLine(const std::string& line, std::string& version, unsigned& status,
                     std::string& reason);

// One header field.
struct HEADER_FIELD {
    std::string m_Name;
    // Without the blanks and tabs after the colon; the rest of the line as it came.
    std::string m_Value;
};

enum class FieldForm {
    FIELD,     // name ":" value
    NO_COLON,  // a line without a colon: no field
    AMBIGUOUS, // a continued line, or blanks between name and colon: two readers may take it
               // differently, so that it can hide a field from one of them
};

// Splits a header line into its field.
FieldForm SplitField(const std::string& line, HEADER_FIELD& field);

// The length a Content-Length value gives: decimal digits, or a list of equal such numbers
// separated by commas. false for anything else (a sign, a blank inside, hex, a list of different
// numbers, more than 19 digits): two readers of such a value may take different lengths from it.
bool ParseContentLength(std::string_view value, uint64_t& length);

// The head of an answer, split: the status line's parts and the fields in their order. Lines that
// are no field are left out.
struct ANSWER_HEAD {
    std::string m_Version;
    unsigned m_uStatus = 0;
    std::string m_Reason;
    std::vector<HEADER_FIELD> m_Fields;
    // The value of the first field of that name; null when there is none.
    const std::string* Find(std::string_view name) const;
};
// false when the head has no status line.
bool ParseAnswerHead(std::string_view head, ANSWER_HEAD& answer);

// The head as it goes on the wire: the start line, "name: value" for each field and the empty
// line, every line ended in CRLF; then the body given, if any, in the same block.
std::string WriteHead(const std::string& startLine, const std::vector<HEADER_FIELD>& fields,
                      std::string_view body = {});
// The same with the fields of two lists, the first list's first: fields that are kept for many
// answers go without being copied beside those of this answer.
std::string WriteHead(const std::string& startLine, const std::vector<HEADER_FIELD>& first,
                      const std::vector<HEADER_FIELD>& then, std::string_view body);
// The same written over what head held, in its room where it is large enough: a writer that
// answers again and again keeps one block for all its answers instead of taking one for each.
void WriteHead(std::string& head, std::string_view startLine,
               const std::vector<HEADER_FIELD>& first, const std::vector<HEADER_FIELD>& then,
               std::string_view body);

// Whether a character may be part of a token (a method, a field name).
bool IsTokenChar(char c);
// Whether the bytes received so far may begin a request: empty lines (which a client may send
// before its request line), then a method of token characters and the blank after it. What
// follows the blank is for the request line's own reader to judge.
bool MayBeginRequest(std::string_view bytes);

// Looks for the end of a head in the bytes received so far, line by line, and keeps its place, so
// that each new piece is looked at once. Empty lines before the start line are passed over (they
// count as lines of the head).
class CHeadScanner {
public:
    enum Result {
        MORE,     // the head is not in yet, and nothing so far breaks its bounds
        COMPLETE, // the empty line that ends the head is in
        OVER,     // a line longer than MAX_LINE_LENGTH, more than MAX_HEADER_LINES header lines or
                  // more bytes than a head of those bounds may hold
    };
    // The most bytes a head within the bounds may hold.
    static constexpr size_t MAX_HEAD = (MAX_HEADER_LINES + 2) * (MAX_LINE_LENGTH + 2);

    // Looks at the bytes of text not looked at yet; text must begin with the head and only grow
    // between calls until Reset.
    Result Scan(std::string_view text);
    // Starts over at the beginning of a new text.
    void Reset() { *this = CHeadScanner(); }
    // Once Scan found the head COMPLETE: its length, the empty line that ends it included.
    size_t End() const { return m_uLineStart; }

private:
    size_t m_uScanned = 0;
    size_t m_uLineStart = 0;
    unsigned m_uLines = 0;
    bool m_bStarted = false; // the start line has come
};

// How a body's end is known, from the fields of its head.
struct BODY_FRAMING {
    bool m_bChunked = false; // Transfer-Encoding names "chunked"
    bool m_bHasLength = false;
    uint64_t m_uLength = 0; // Content-Length, when m_bHasLength
};
BODY_FRAMING FramingOf(const std::vector<HEADER_FIELD>& fields);

enum class BodyState {
    INCOMPLETE, // more bytes are needed
    COMPLETE,   // the body is whole
    BROKEN,     // the bytes break the framing
};

// Decodes the chunked body at the beginning of text into body (the chunks' data, as far as they
// are whole). COMPLETE once the last chunk (size 0) has arrived; a trailer is not waited for.
BodyState DecodeChunked(std::string_view text, std::string& body);

} // namespace TLX::Http
