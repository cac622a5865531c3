// Conversions between the base library's 8-bit text (ISO 8859-1) and UTF-8, and the small text
// utilities beside them.
//
// The 8-bit text holds code points up to U+00FF only. A UTF-8 character above that (and an overlong
// form, which would decode to a control byte or a NUL that cuts the text short) becomes '?' rather
// than being cut to 8 bits; sequences of three or more bytes are refused with TLX_ERR_NOT_UTF8, as
// callers expect of text that is not Latin-1.
#include "TlxUtf8.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxStrings.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstring>
#include <iomanip>

namespace TLX::Strings {

namespace {

void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendLatin1(std::string& out, const char* text, size_t n) {
    out.reserve(out.size() + 2 * n);
    for (size_t i = 0; i < n; ++i)
        AppendCodePoint(out, static_cast<unsigned char>(text[i]));
}

// Wide text as UTF-32 (this platform's wchar_t), with UTF-16 surrogate pairs joined should a caller
// pass them; lone surrogates and values beyond U+10FFFF have no UTF-8 form and are dropped.
void AppendWide(std::string& out, const wchar_t* text) {
    for (; *text; ++text) {
        auto unit = static_cast<uint32_t>(*text);
        if (unit >= 0xD800 && unit < 0xDC00) {
            auto next = static_cast<uint32_t>(text[1]);
            if (next >= 0xDC00 && next < 0xE000) {
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++text;
            }
            continue;
        }
        if ((unit >= 0xDC00 && unit < 0xE000) || unit > 0x10FFFF)
            continue;
        AppendCodePoint(out, unit);
    }
}

uint64_t CountUtf8(const unsigned char* text, size_t n) {
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++count) {
        unsigned char lead = text[i++];
        if (lead < 0x80)
            continue;
        // Continuation bytes and 0xFE, 0xFF cannot start a character.
        if (lead < 0xC0 || lead >= 0xFE)
            return CSubStringRef::POSERR;
        size_t follow = lead >= 0xFC   ? 5
                        : lead >= 0xF8 ? 4
                        : lead >= 0xF0 ? 3
                        : lead >= 0xE0 ? 2
                                       : 1;
        if (follow > n - i)
            return CSubStringRef::POSERR;
        for (size_t k = 0; k < follow; ++k)
            if ((text[i++] & 0xC0) != 0x80)
                return CSubStringRef::POSERR;
    }
    return count;
}

} // namespace

uint64_t CSubStringRef::UTF8Length() const {
    return CountUtf8(reinterpret_cast<const unsigned char*>(m_pData), m_uLength);
}

// The text is ISO 8859-1, which is what code page 1252 reckons: two UTF-8 bytes for every byte
// from 0x80 on.
uint64_t CSubStringRef::UTF8BufferSize() const {
    uint64_t size = 0;
    for (size_t i = 0; i < m_uLength; ++i)
        size += static_cast<unsigned char>(m_pData[i]) < 0x80 ? 1 : 2;
    return size;
}

void CStringVar::CopyAsUTF8(const CSubStringRef& view) {
    if (view.Length() == 0) {
        *this = Misc::CNull();
        return;
    }
    // The view may lie in this string's own text.
    std::string encoded;
    AppendLatin1(encoded, view.data(), view.Length());
    Assign(encoded.data(), encoded.size());
}

void CStringVar::CopyAsUTF8(const wchar_t* text) {
    std::string encoded;
    if (text)
        AppendWide(encoded, text);
    Assign(encoded.data(), encoded.size());
    if (!encoded.empty())
        TLX_TRACE(0x20000000, "Mapping chars from Unicode to UTF-8");
}

unsigned CStringVar::CopyFromUTF8(const CSubStringRef& view) {
    Threading::CThrowState ts;
    try {
        if (view.Length() == 0) {
            *this = Misc::CNull();
            return 1;
        }
        if (view.UTF8Length() == POSERR)
            TLX_RAISE(ts, TLX_ERR_NOT_UTF8, "");
        std::string decoded;
        const auto* in = reinterpret_cast<const unsigned char*>(view.data());
        for (size_t i = 0; i < view.Length();) {
            unsigned char lead = in[i];
            if (lead < 0x80) {
                decoded += static_cast<char>(lead);
                ++i;
                continue;
            }
            if (lead >= 0xE0)
                TLX_RAISE(ts, TLX_ERR_NOT_UTF8, "");
            unsigned cp = ((lead & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            decoded += cp >= 0x80 && cp <= 0xFF ? static_cast<char>(cp) : '?';
            i += 2;
        }
        Assign(decoded.data(), decoded.size());
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void ToUTF8(const std::string& in, std::string& out) {
    out.clear();
    AppendLatin1(out, in.c_str(), strlen(in.c_str()));
}

void ToUTF8(const wchar_t* in, std::string& out) {
    out.clear();
    if (in)
        AppendWide(out, in);
}

uint64_t UTF8length(const std::string& text) {
    return CountUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void ByteStreamAppend(const char* data, size_t len, std::stringstream& out, size_t perLine) {
    out << std::hex << std::setfill('0');
    for (size_t i = 0; i < len; ++i) {
        if (i % perLine == 0) {
            if (i != 0)
                out << std::endl;
            if (len > perLine)
                out << "0x" << std::setw(2) << i << " - 0x" << std::setw(2) << i + perLine << ": ";
        }
        out << std::setw(2) << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << " ";
    }
}

std::string joinString(const std::vector<std::string>& parts, size_t first) {
    std::string joined;
    for (size_t i = first; i < parts.size(); ++i)
        joined += parts[i];
    return joined;
}

std::vector<std::string> tokenizeString(const std::string& text, const char* delimiters) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(delimiters ? delimiters : ""),
                 boost::token_compress_off);
    return pieces;
}

std::vector<std::string> tokenizeString(const char* text, const char* delimiters) {
    return tokenizeString(std::string(text ? text : ""), delimiters);
}

namespace {

// The sequence at the start of text: its length when it is well-formed UTF-8, else 0 with taken
// set to the length of its ill-formed part (at least 1). Well-formed as a decoder takes it: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t WellFormed(std::string_view text, std::size_t& taken) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The lead and the continuation bytes that fit; the second byte has the lead's own range.
    taken = 1;
    while (length != 0 && taken < length && taken < text.size()) {
        const unsigned char next = byte(taken);
        if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) {
            break;
        }
        ++taken;
    }
    return length != 0 && taken == length ? length : 0;
}

} // namespace

std::size_t ValidUTF8Prefix(std::string_view text) {
    std::size_t taken = 0;
    return text.empty() ? 0 : WellFormed(text, taken);
}

bool IsValidUTF8(std::string_view text) {
    for (std::size_t at = 0, taken = 0; at < text.size(); at += taken) {
        if (WellFormed(text.substr(at), taken) == 0) {
            return false;
        }
    }
    return true;
}

std::string SystemTextAsUTF8(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t at = 0, taken = 0; at < text.size(); at += taken) {
        if (WellFormed(text.substr(at), taken) != 0) {
            utf8.append(text.substr(at, taken));
        } else {
            taken = 1;
            AppendLatin1(utf8, text.data() + at, 1);
        }
    }
    return utf8;
}

std::string ValidUTF8(std::string_view text) {
    static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0, taken = 0; at < text.size(); at += taken) {
        if (WellFormed(text.substr(at), taken) != 0) {
            valid.append(text.substr(at, taken));
        } else {
            valid.append(REPLACEMENT);
        }
    }
    return valid;
}

} // namespace TLX::Strings
