// Message files and the conversion of their UTF-8 strings into the library's 8-bit text. Until the
// catalogue reads message files, every file answers with its built-in English strings.
#include "TlxLanguage.h"

#include "TlxStrings.h"

#include <cstring>

namespace TLX::Language_Support {

CLanguageSupport::CLngFile::CLngFile(const char* fileName, const char* language,
                                     const char* encoding, const char* const* builtIn, size_t count)
    : m_pFileName(fileName), m_pLanguage(language),
      m_pEncoding(encoding), m_BuiltIn{0, builtIn, count, nullptr} {}

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Converts length bytes of UTF-8 into out (room for length bytes); returns the bytes written.
// A character that fits ISO 8859-1 becomes its byte; one above U+00FF, or a broken sequence,
// becomes '?', so that no character turns into a control byte or a NUL.
size_t ConvertUtf8(const unsigned char* in, size_t length, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        unsigned char c = in[i];
        if (c < 0xC0) {
            out[written++] = static_cast<char>(c);
            ++i;
            continue;
        }
        size_t need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        size_t have = 0;
        while (have < need && i + 1 + have < length && IsContinuation(in[i + 1 + have]))
            ++have;
        if (have == need && need == 1 && c < 0xC4)
            out[written++] = static_cast<char>(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
        else
            out[written++] = '?';
        i += 1 + have;
    }
    return written;
}

} // namespace

unsigned CLanguageStrg::UTF8ToChar(Strings::CStringVar& target, unsigned replace) const {
    const char* text = GetText();
    switch (m_Data.uEncoding) {
    case 2:
        if (m_Data.pReferred)
            CLanguageStrg(*m_Data.pReferred, m_uNumber).UTF8ToChar(target, replace);
        return 1;
    case 1: {
        if (replace)
            target = Misc::CNull();
        if (!text)
            return 0;
        size_t length = strlen(text);
        char* out = target.Lock(length);
        if (!out)
            return 0;
        size_t written = ConvertUtf8(reinterpret_cast<const unsigned char*>(text), length, out);
        target.Unlock(target.Length() + written);
        return 0;
    }
    default:
        if (replace)
            target = Misc::CNull();
        if (text)
            target += text;
        return 0;
    }
}

} // namespace TLX::Language_Support
