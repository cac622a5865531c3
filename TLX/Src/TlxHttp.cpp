// The HTTP/1.x message layer: tables and splitting of heads, the head scanner and the body framing.
// Nothing here allocates beyond the texts it returns, and every loop is bounded by its input.
#include "TlxHttp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace TLX::Http {

namespace {

char LowerAscii(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* ReasonPhrase(unsigned status) {
    static const struct {
        unsigned uStatus;
        const char* pPhrase;
    } PHRASES[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const auto& entry : PHRASES)
        if (entry.uStatus == status)
            return entry.pPhrase;
    return "";
}

std::string StatusLine(const std::string& version, unsigned status) {
    return version + " " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
}

bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool MayBeginRequest(std::string_view bytes) {
    size_t at = 0;
    for (;;) {
        if (at < bytes.size() && bytes[at] == '\n') {
            ++at;
        } else if (at < bytes.size() && bytes[at] == '\r') {
            if (at + 1 == bytes.size())
                return true;
            if (bytes[at + 1] != '\n')
                return false;
            at += 2;
        } else {
            break;
        }
    }
    const size_t method = at;
    while (at < bytes.size() && IsTokenChar(bytes[at]))
        ++at;
    return at == bytes.size() || (at > method && bytes[at] == ' ');
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return "";
    return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

std::vector<std::string> HeadLines(std::string_view head) {
    std::vector<std::string> lines;
    // Room for every line at once: the service port splits the head of every request it passes
    // on, and the list grown line by line took a block for each doubling.
    lines.reserve(static_cast<size_t>(std::count(head.begin(), head.end(), '\n')) + 1);
    for (size_t begin = 0; begin < head.size();) {
        size_t end = head.find('\n', begin);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        begin = end + 1;
    }
    return lines;
}

unsigned SplitStartLine(const std::string& line, std::string& first, std::string& second,
                        std::string& rest) {
    first.clear();
    second.clear();
    rest.clear();
    size_t space = line.find(' ');
    if (space == std::string::npos) {
        first = line;
        return 1;
    }
    first = line.substr(0, space);
    size_t next = line.find(' ', space + 1);
    if (next == std::string::npos) {
        second = line.substr(space + 1);
        return 2;
    }
    second = line.substr(space + 1, next - space - 1);
    rest = line.substr(next + 1);
    return 3;
}

bool ParseStatusLine(const std::string& line, std::string& version, unsigned& status,
                     std::string& reason) {
    if (line.rfind("HTTP/", 0) != 0)
        return false;
    std::string code;
    unsigned parts = SplitStartLine(Trim(line), version, code, reason);
    status = parts < 2 ? 0 : static_cast<unsigned>(std::strtoul(code.c_str(), nullptr, 10));
    reason = Trim(reason);
    return true;
}

FieldForm SplitField(const std::string& line, HEADER_FIELD& field) {
    field.m_Name.clear();
    field.m_Value.clear();
    size_t colon = line.find(':');
    if (!line.empty() &&
        (IsBlank(line[0]) || (colon != std::string::npos && line.find_first_of(" \t") < colon)))
        return FieldForm::AMBIGUOUS;
    if (colon == std::string::npos)
        return FieldForm::NO_COLON;
    field.m_Name = line.substr(0, colon);
    size_t value = line.find_first_not_of(" \t", colon + 1);
    if (value != std::string::npos)
        field.m_Value = line.substr(value);
    return FieldForm::FIELD;
}

bool ParseContentLength(std::string_view value, uint64_t& length) {
    bool first = true;
    for (size_t pos = 0;; first = false) {
        // Blanks may stand only around the commas of a list and at the ends.
        while (pos < value.size() && IsBlank(value[pos]))
            ++pos;
        size_t digits = pos;
        uint64_t number = 0;
        for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
            if (pos - digits == 19)
                return false;
            number = number * 10 + static_cast<uint64_t>(value[pos] - '0');
        }
        if (pos == digits || (!first && number != length))
            return false;
        length = number;
        while (pos < value.size() && IsBlank(value[pos]))
            ++pos;
        if (pos == value.size())
            return true;
        if (value[pos] != ',')
            return false;
        ++pos;
    }
}

const std::string* ANSWER_HEAD::Find(std::string_view name) const {
    for (const HEADER_FIELD& field : m_Fields)
        if (EqualNoCase(field.m_Name, name))
            return &field.m_Value;
    return nullptr;
}

bool ParseAnswerHead(std::string_view head, ANSWER_HEAD& answer) {
    answer = ANSWER_HEAD();
    std::vector<std::string> lines = HeadLines(head);
    if (lines.empty() ||
        !ParseStatusLine(lines[0], answer.m_Version, answer.m_uStatus, answer.m_Reason))
        return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        HEADER_FIELD field;
        if (SplitField(lines[i], field) == FieldForm::FIELD)
            answer.m_Fields.push_back(std::move(field));
    }
    return true;
}

std::string WriteHead(const std::string& startLine, const std::vector<HEADER_FIELD>& fields,
                      std::string_view body) {
    static const std::vector<HEADER_FIELD> none;
    return WriteHead(startLine, fields, none, body);
}

std::string WriteHead(const std::string& startLine, const std::vector<HEADER_FIELD>& first,
                      const std::vector<HEADER_FIELD>& then, std::string_view body) {
    std::string head;
    WriteHead(head, startLine, first, then, body);
    return head;
}

void WriteHead(std::string& head, std::string_view startLine,
               const std::vector<HEADER_FIELD>& first, const std::vector<HEADER_FIELD>& then,
               std::string_view body) {
    // Sized first and written in one block: the service port writes a head for every answer from
    // many threads at once, and each block more is a turn at the allocator's arenas.
    size_t size = startLine.size() + 4 + body.size();
    for (const std::vector<HEADER_FIELD>* fields : {&first, &then})
        for (const HEADER_FIELD& field : *fields)
            size += field.m_Name.size() + field.m_Value.size() + 4;
    head.clear();
    head.reserve(size);
    head.append(startLine).append("\r\n");
    for (const std::vector<HEADER_FIELD>* fields : {&first, &then})
        for (const HEADER_FIELD& field : *fields)
            head.append(field.m_Name).append(": ").append(field.m_Value).append("\r\n");
    head.append("\r\n").append(body);
}

CHeadScanner::Result CHeadScanner::Scan(std::string_view text) {
    for (; m_uScanned < text.size(); ++m_uScanned) {
        if (text[m_uScanned] != '\n')
            continue;
        size_t length = m_uScanned - m_uLineStart;
        bool empty = length == 0 || (length == 1 && text[m_uLineStart] == '\r');
        ++m_uLines;
        m_uLineStart = m_uScanned + 1;
        // The start line and MAX_HEADER_LINES header lines may come before the empty one.
        if (empty && m_bStarted)
            return COMPLETE;
        m_bStarted = !empty;
        if (m_uLines > MAX_HEADER_LINES + 1)
            return OVER;
    }
    if (text.size() - m_uLineStart > MAX_LINE_LENGTH + 2 || text.size() > MAX_HEAD)
        return OVER;
    return MORE;
}

BODY_FRAMING FramingOf(const std::vector<HEADER_FIELD>& fields) {
    BODY_FRAMING framing;
    for (const HEADER_FIELD& field : fields) {
        if (EqualNoCase(field.m_Name, "Content-Length")) {
            uint64_t length = 0;
            size_t i = 0;
            for (; i < field.m_Value.size() &&
                   std::isdigit(static_cast<unsigned char>(field.m_Value[i]));
                 ++i) {
                uint64_t digit = static_cast<uint64_t>(field.m_Value[i] - '0');
                if (length > (UINT64_MAX - digit) / 10)
                    break;
                length = length * 10 + digit;
            }
            if (i > 0) {
                framing.m_bHasLength = true;
                framing.m_uLength = length;
            }
        } else if (EqualNoCase(field.m_Name, "Transfer-Encoding")) {
            std::string value = field.m_Value;
            std::transform(value.begin(), value.end(), value.begin(), LowerAscii);
            framing.m_bChunked = value.find("chunked") != std::string::npos;
        }
    }
    return framing;
}

BodyState DecodeChunked(std::string_view text, std::string& body) {
    size_t pos = 0;
    for (;;) {
        size_t lineEnd = text.find("\r\n", pos);
        if (lineEnd == std::string_view::npos)
            return text.size() - pos > MAX_LINE_LENGTH ? BodyState::BROKEN : BodyState::INCOMPLETE;
        while (pos < lineEnd && IsBlank(text[pos]))
            ++pos;
        // The size in hexadecimal digits; chunk extensions after it are passed over.
        uint64_t size = 0;
        size_t digits = 0;
        for (int value; pos < lineEnd && (value = HexValue(text[pos])) >= 0; ++pos, ++digits) {
            if (size > (UINT64_MAX >> 4))
                return BodyState::BROKEN;
            size = size << 4 | static_cast<uint64_t>(value);
        }
        if (digits == 0)
            return BodyState::BROKEN;
        if (size == 0)
            return BodyState::COMPLETE;
        pos = lineEnd + 2;
        if (size > text.size() - pos)
            return BodyState::INCOMPLETE;
        size_t n = static_cast<size_t>(size);
        if (text.size() - pos - n < 2)
            return BodyState::INCOMPLETE;
        if (text.substr(pos + n, 2) != "\r\n")
            return BodyState::BROKEN;
        body.append(text.substr(pos, n));
        pos += n + 2;
    }
}

} // namespace TLX::Http
