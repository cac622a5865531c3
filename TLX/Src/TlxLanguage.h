// The language support: the built-in message catalogue with its languages, and the message files
// of the modules.
//
// The catalogue is one table of rows (id, key, English text) made when the base library loads.
// Translations come from language XML files in the folder "NLS" beside the executable; a language's
// texts are read on its first use, once, whichever threads ask for it at the same time. A text is
// resolved in the calling thread's language with English as the fallback; resolving never fails.
//
// A module with messages of its own describes them with one static CLngFile: its built-in English
// strings, and the name of a binary message file that may hold translations. The file is searched
// for in the application's NLS search path on first need and read defensively: every count and
// size is checked against the file's length before anything is allocated for it.
#pragma once

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace TLX::Strings {
class CStringVar;
}

namespace TLX::Internals {
void NlsRebuildLanguages();
}

namespace TLX {
// The language id of English, "en": the two letters, the first in the high byte. The language of
// the built-in texts and of a session that asks for none.
inline constexpr unsigned LNG_ID_ENGLISH = 0x656E;
} // namespace TLX

namespace TLX::Language_Support {

// One catalogue row; the text is UTF-8.
struct NLS_DEFAULT {
    unsigned uId = 0;
    const char* pKey = "";
    const char* pText = "";
};

// The catalogue, sorted by id; null until InitNlsDefaults has made it. The languages list owns it.
extern std::vector<NLS_DEFAULT>* nlsDefaults;
// Makes the catalogue unless it is made already.
void InitNlsDefaults();

// One text of a language's table.
struct NLS_TEXT {
    unsigned uId;
    std::string Text;
};

// One catalogue language: the built-in English or a language XML file. A free record (id 0)
// becomes known when SetLanguageInfo finds a language id in a file's root element, and loaded when
// Load has filled its text table.
class CXMLLanguage {
public:
    CXMLLanguage() = default;
    CXMLLanguage(const CXMLLanguage&) = delete;
    CXMLLanguage& operator=(const CXMLLanguage&) = delete;

    // Reads the root element of a language XML file into this free record.
    void SetLanguageInfo(const boost::filesystem::path& file);
    // Fills the text table on the first call: the English texts, overlaid with the file's
    // translations. Safe to call from several threads at once; the table is filled once.
    void Load();

    unsigned GetLanguageID() const { return m_uLngId; }
    const boost::filesystem::path& GetFilePath() const { return m_FilePath; }
    const std::string& GetLanguageName() const { return m_LanguageName; }
    const std::string& GetImagePath() const { return m_ImagePath; }
    const std::string& GetHelpPath() const { return m_HelpPath; }
    const std::string& GetOrientation() const { return m_Orientation; }
    const std::string& GetVersion() const { return m_Version; }

private:
    friend class CXMLLanguages;
    friend class CLanguageSupport;

    // The text of id into out; false when the table holds no such id or is not loaded.
    bool Find(unsigned id, std::string& out) const;
    void LoadTranslations(std::vector<NLS_TEXT>& texts) const;

    unsigned m_uLngId = 0;
    boost::filesystem::path m_FilePath;
    std::string m_LanguageName;
    std::string m_ImagePath;
    std::string m_HelpPath;
    std::string m_Orientation;
    std::string m_Version;
    std::vector<NLS_TEXT> m_Texts;
    // Set once the table is complete; a table is searched only after this is seen set.
    std::atomic<bool> m_bLoaded{false};
    std::mutex m_LoadLock;
};

// The catalogue languages: entry 0 is the built-in English, then the languages found in the
// language folder, then one free entry for each file there that yielded no language.
class CXMLLanguages {
public:
    CXMLLanguages();
    CXMLLanguages(const CXMLLanguages&) = delete;
    CXMLLanguages& operator=(const CXMLLanguages&) = delete;
    ~CXMLLanguages();

    size_t size() const { return m_List.size(); }
    CXMLLanguage& operator[](size_t index) { return m_List[index]; }
    const CXMLLanguage& operator[](size_t index) const { return m_List[index]; }

private:
    friend void Internals::NlsRebuildLanguages();

    void Build();
    void Destroy();

    std::vector<CXMLLanguage> m_List;
};

class CLanguageSupport {
public:
    static constexpr unsigned Default_Language_ID = LNG_ID_ENGLISH;

    class CLngFile;

    // The strings of one language of a module. Mode 0: local 8-bit text; 1: UTF-8; 2: no texts of
    // its own, the string of the same index in the owner's default language is meant.
    struct LNGDATA {
        unsigned uLngId;
        unsigned uOffset;
        unsigned uSize;
        unsigned uEncoding;
        const char* const* ppStrings;
        CLngFile* pOwner;
        char szEncoding[33];
    };

    // An error code and the index of its text in the module's strings; a code 0 ends a list.
    struct ERROR_MSG_LIST {
        unsigned uCode;
        uint64_t uIndex;
    };

    // The message file of one module and its built-in strings (which it does not own).
    //
    // The file (every number a big-endian 32-bit value): magic 0x25031961, string count, language
    // count N, N headers of 48 bytes (language id, block offset, block size, mode, 32 bytes of
    // encoding name), then the string blocks, each holding the module's strings NUL-terminated.
    class CLngFile {
    public:
        CLngFile(const char* fileName, unsigned defaultLngId, const char* encoding, unsigned mode,
                 const char* const* strings, uint64_t count);
        CLngFile(const CLngFile&) = delete;
        CLngFile& operator=(const CLngFile&) = delete;
        ~CLngFile();

        // The strings in the calling thread's language; looks for the file on first use. Raises
        // TLX_ERR_LANGUAGE_FILE_CORRUPTED "Language file is corrupted" and TLX_ERR_OUT_OF_MEMORY
        // "Out of memory".
        LNGDATA& GetLngData();
        // The same, for callers that report errors: a file that cannot be used gives the built-in
        // strings, and the failure goes to the trace instead of to the caller.
        LNGDATA& GetLngDataNoThrow();
        LNGDATA& GetDefaultLngData() { return m_Default; }
        uint64_t GetStringCount() const { return m_uStrings; }

    protected:
        // Opens the file at the current file name and reads its headers; 0 when there is no such
        // file.
        unsigned Open();
        // Reads the string block of language table entry index (1 to N).
        LNGDATA& LoadStrings(uint64_t index);

    private:
        enum State : int { NOT_SEARCHED, SEARCHED, OPEN };

        void Search();
        LNGDATA& Entry(uint64_t index) { return index == 0 ? m_Default : m_pLanguages[index - 1]; }

        std::string m_FileName;
        std::string m_BareName;
        FILE* m_pFile = nullptr;
        uint64_t m_nLanguages = 1;
        uint64_t m_uStrings;
        LNGDATA m_Default;
        // Entries 1 to N. Entry 0 lives apart, so that data handed out before the file was opened
        // stays valid.
        LNGDATA* m_pLanguages = nullptr;
        std::atomic<int> m_State{NOT_SEARCHED};
    };

    CLanguageSupport() = default;
    CLanguageSupport(const CLanguageSupport&) = default;
    CLanguageSupport& operator=(const CLanguageSupport&) { return *this; }
    virtual ~CLanguageSupport() = default;

    // The text of a catalogue id in the calling thread's language (english: always English). An
    // id without a row gives "?: There is no information available!", an empty text "?".
    static void ResolveString(unsigned id, std::string& out, bool english);
    static void ResolveString(unsigned id, Strings::CStringVar& out, bool english);
    // The language id of list entry index; beyond the list, index becomes 0 and English's id is
    // returned.
    static unsigned GetLanguageID(unsigned& index);
    // The flag image and name of list entry index and its language id; 0 beyond the list.
    static unsigned GetImagePath(unsigned index, std::string& imagePath, std::string& name);
    // The help folder of a language (0: the calling thread's language).
    static void GetHelpPath(unsigned lngId, std::string& out);

private:
    friend void Internals::NlsRebuildLanguages();

    static CXMLLanguages m_Languages;
};

// Names one string of a module's language data, which outlives it.
class CLanguageStrg : public CLanguageSupport {
public:
    CLanguageStrg(const LNGDATA& data, uint64_t number) : m_Data(data), m_uNumber(number) {}
    CLanguageStrg(const CLanguageStrg&) = default;
    CLanguageStrg& operator=(const CLanguageStrg&) { return *this; }

    unsigned IsUTF8() const { return m_Data.uEncoding; }
    // The string as stored, or null when the data holds no such string.
    const char* GetText() const;
    const char* Native() const { return GetText(); }
    operator const char*() const { return GetText(); }
    // Puts the string into target in the 8-bit encoding; replace != 0 empties target first.
    // Characters above U+00FF become '?'. Returns 1 when the text came from the default language
    // (mode 2), else 0.
    unsigned UTF8ToChar(Strings::CStringVar& target, unsigned replace) const;

private:
    const LNGDATA& m_Data;
    uint64_t m_uNumber;
};

} // namespace TLX::Language_Support
