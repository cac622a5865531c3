// What the strings need of the message catalogue: a module's message file, the language data it
// yields, and CLanguageStrg, which names one string of such data. Text in the local 8-bit encoding
// is borrowed by the strings; text stored in UTF-8 is converted on use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TLX::Strings {
class CStringVar;
}

namespace TLX::Language_Support {

class CLanguageSupport {
public:
    // Strings of one language: encoding mark 0 = local 8-bit, 1 = UTF-8, 2 = the string of the same
    // number in the referred data is meant.
    struct LNGDATA {
        unsigned uEncoding;
        const char* const* ppStrings;
        size_t uCount;
        const LNGDATA* pReferred;
    };

    // An error code and the index of its text in the module's message file; a code 0 ends a list.
    struct ERROR_MSG_LIST {
        unsigned uCode;
        uint64_t uIndex;
    };

    // The message file of one module and its built-in English strings.
    class CLngFile {
    public:
        CLngFile(const char* fileName, const char* language, const char* encoding,
                 const char* const* builtIn, size_t count);

        // The data of the calling thread's language; the built-in strings when the file has none.
        const LNGDATA& GetLngData() const { return m_BuiltIn; }
        const char* GetFileName() const { return m_pFileName; }
        const char* GetDefaultLanguage() const { return m_pLanguage; }
        const char* GetEncoding() const { return m_pEncoding; }

    private:
        const char* m_pFileName;
        const char* m_pLanguage;
        const char* m_pEncoding;
        LNGDATA m_BuiltIn;
    };
};

// Names one string of a language data. The data outlives every string that borrows from it.
class CLanguageStrg {
public:
    CLanguageStrg(const CLanguageSupport::LNGDATA& data, size_t number)
        : m_Data(data), m_uNumber(number) {}

    unsigned IsUTF8() const { return m_Data.uEncoding; }
    // The stored text, or null when the data holds no such string.
    const char* GetText() const {
        return m_uNumber < m_Data.uCount ? m_Data.ppStrings[m_uNumber] : nullptr;
    }
    // Puts the string into target in the 8-bit encoding; replace != 0 empties target first.
    // Characters above U+00FF become '?'. Returns 1 when the text came from referred data.
    unsigned UTF8ToChar(Strings::CStringVar& target, unsigned replace) const;

private:
    const CLanguageSupport::LNGDATA& m_Data;
    size_t m_uNumber;
};

} // namespace TLX::Language_Support
