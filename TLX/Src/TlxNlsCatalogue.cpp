// The message catalogue: the table of rows compiled from Nls/*.inc, the languages list built when
// the library loads, the language records with their XML files, and the resolution of an id into
// a text.
//
// Nothing here raises to its caller: a language that cannot be read leaves English in its place,
// an id without a row gets a fixed answer, and failures are traced. The list is built before any
// other thread can use it and is not changed afterwards; the one later change, a language's first
// load, is made once under the record's own lock and published through its loaded flag.
#include "TlxLanguage.h"

#include "TlxDirectory.h"
#include "TlxModule.h"
#include "TlxNlsInternal.h"
#include "TlxStrings.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"
#include "TlxXml.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace TLX::Language_Support {

std::vector<NLS_DEFAULT>* nlsDefaults = nullptr;

namespace {

constexpr unsigned TRACE_ERROR = 0x40000000;
constexpr unsigned TRACE_STATUS = 0x20000000;
constexpr unsigned ENGLISH = CLanguageSupport::Default_Language_ID;

constexpr const char* NOT_FOUND_TEXT = "?: There is no information available!";
constexpr const char* EMPTY_TEXT = "?";
constexpr const char* DEFAULT_HELP_PATH = "public/help/en";
constexpr const char* DEFAULT_ORIENTATION = "LEFT_TO_RIGHT";

struct Row {
    unsigned uId;
    const char* pKey;
    const char* pText;
};

#define NLS_ROW(id, key, text) {id, key, text},
constexpr Row kRows[] = {
#include "Nls/NlsConfirmations.inc"
#include "Nls/NlsErrors.inc"
#include "Nls/NlsEvents.inc"
#include "Nls/NlsFamilyEvents.inc"
#include "Nls/NlsObjects.inc"
#include "Nls/NlsOperations.inc"
#include "Nls/NlsProperties.inc"
#include "Nls/NlsUserInterface.inc"
#include "Nls/NlsValues.inc"
};
#undef NLS_ROW

static_assert(std::size(kRows) == 3475);

char Letter(unsigned lngId, int shift) {
    return static_cast<char>((lngId >> shift) & 0xFF);
}

char FoldToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned ThreadId() {
    Internals::CThreadCB* cb = Internals::CThreadCBSlot::m_TlsSlot;
    return cb ? cb->m_ThreadID : 0;
}

// The placeholders of a text as its callers see them: the positional ones ("%1" to "%9"), in any
// order, and the fields of a format pattern ("%d", "%-20s", "%*X", ...), in order, each written as
// its '*' arguments and its conversion letter. A '%' that starts neither stands for itself, as in
// "80% full". Two texts can take the same arguments when these agree.
struct Placeholders {
    std::string Positional;
    std::string Fields;
    bool operator==(const Placeholders&) const = default;
};

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Scans a field after its '%' in the library's field syntax: an optional '!', an alignment
// character with its fill character, a width or '*', a precision or '*', then the conversion
// letter. Returns the characters used, or 0 when the text holds no field there.
size_t ScanField(std::string_view text, size_t pos, std::string& fields) {
    size_t i = pos;
    std::string stars;
    if (i < text.size() && text[i] == '!')
        ++i;
    if (i + 1 < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '^'))
        i += 2;
    else if (i < text.size() && text[i] == '0')
        ++i;
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            if (i >= text.size() || text[i] != '.')
                break;
            ++i;
        }
        if (i < text.size() && text[i] == '*') {
            stars += '*';
            ++i;
        } else {
            while (i < text.size() && IsDigit(text[i]))
                ++i;
        }
    }
    if (i >= text.size() || !IsLetter(text[i]))
        return 0;
    fields += stars;
    fields += FoldToLower(text[i]);
    fields += ' ';
    return i + 1 - pos;
}

Placeholders PlaceholdersOf(std::string_view text) {
    Placeholders result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size())
            continue;
        char next = text[i + 1];
        if (next == '%') {
            ++i;
        } else if (next >= '1' && next <= '9') {
            result.Positional += next;
            ++i;
        } else if (size_t used = ScanField(text, i + 1, result.Fields)) {
            i += used;
        }
    }
    std::sort(result.Positional.begin(), result.Positional.end());
    return result;
}

// The escapes that a language file's texts may hold beyond what the XML parser decodes.
std::string Unescape(const char* value) {
    std::string text = value;
    boost::algorithm::replace_all(text, "\\n", "\n");
    boost::algorithm::replace_all(text, "\\r", "\r");
    boost::algorithm::replace_all(text, "&lt;", "<");
    boost::algorithm::replace_all(text, "&gt;", ">");
    boost::algorithm::replace_all(text, "&apos;", "'");
    boost::algorithm::replace_all(text, "&quot;", "\"");
    return text;
}

bool RowBefore(const NLS_DEFAULT& a, const NLS_DEFAULT& b) {
    return a.uId < b.uId;
}

} // namespace

void InitNlsDefaults() {
    if (nlsDefaults)
        return;
    nlsDefaults = new std::vector<NLS_DEFAULT>(std::size(kRows));
    std::transform(std::begin(kRows), std::end(kRows), nlsDefaults->begin(), [](const Row& row) {
        return NLS_DEFAULT{row.uId, row.pKey, row.pText};
    });
}

// ---- The language record ------------------------------------------------------------------------

void CXMLLanguage::SetLanguageInfo(const boost::filesystem::path& file) {
    const std::string name = file.string();
    pugi::xml_document document;
    if (!TLX::XML::LoadFile(document, name)) {
        Internals::NlsTrace(TRACE_ERROR, "Bad xmlfile %s", name.c_str());
        return;
    }
    m_FilePath = file;
    pugi::xml_node root = document.child("LOCALE");
    if (!root) {
        Internals::NlsTrace(TRACE_ERROR, "LOCALE not found %s", name.c_str());
        return;
    }
    const char* id = root.attribute("LANGUAGEID").value();
    if (!*id) {
        Internals::NlsTrace(TRACE_ERROR, "LANGUAGEID not found %s", name.c_str());
        return;
    }
    m_uLngId = unsigned(static_cast<unsigned char>(FoldToLower(id[0]))) << 8 |
               static_cast<unsigned char>(FoldToLower(id[1]));
    struct Required {
        const char* pName;
        std::string* pField;
    };
    for (const Required& r : {Required{"VERSION", &m_Version}, Required{"IMAGEPATH", &m_ImagePath},
                              Required{"LANGUAGENAME", &m_LanguageName}}) {
        *r.pField = root.attribute(r.pName).value();
        if (r.pField->empty()) {
            Internals::NlsTrace(TRACE_ERROR, "%s not found %s", r.pName, name.c_str());
            return;
        }
    }
    m_HelpPath = root.attribute("HELPPATH").value();
    if (m_HelpPath.empty())
        m_HelpPath = DEFAULT_HELP_PATH;
    m_Orientation = root.attribute("ORIENTATION").value();
    if (m_Orientation.empty())
        m_Orientation = DEFAULT_ORIENTATION;
    Internals::NlsTrace(TRACE_STATUS, "NLS: found: %c%c", Letter(m_uLngId, 8), Letter(m_uLngId, 0));
}

void CXMLLanguage::Load() {
    if (m_bLoaded.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(m_LoadLock);
    if (m_bLoaded.load(std::memory_order_relaxed) || !nlsDefaults)
        return;
    try {
        if (m_uLngId != ENGLISH)
            Internals::NlsTrace(TRACE_STATUS, "NLS: Loading language: %c%c", Letter(m_uLngId, 8),
                                Letter(m_uLngId, 0));
        std::vector<NLS_TEXT> texts;
        texts.reserve(nlsDefaults->size());
        for (const NLS_DEFAULT& row : *nlsDefaults)
            texts.push_back({row.uId, row.pText});
        if (m_uLngId != ENGLISH)
            LoadTranslations(texts);
        m_Texts = std::move(texts);
        m_bLoaded.store(true, std::memory_order_release);
    } catch (const std::exception& e) {
        // Without memory for its table the language is not loaded; its callers get English.
        Internals::NlsTrace(TRACE_ERROR, "NLS: cannot load %s: %s", m_FilePath.string().c_str(),
                            e.what());
    }
}

void CXMLLanguage::LoadTranslations(std::vector<NLS_TEXT>& texts) const {
    const std::string name = m_FilePath.string();
    pugi::xml_document document;
    if (!TLX::XML::LoadFile(document, name)) {
        Internals::NlsTrace(TRACE_ERROR, "Bad xmlfile %s", name.c_str());
        return;
    }
    pugi::xml_node root = document.child("LOCALE");
    if (!root) {
        Internals::NlsTrace(TRACE_ERROR, "LOCALE not found %s", name.c_str());
        return;
    }
    // texts stands in the order of the sorted catalogue, so a row's index is its text's index.
    std::unordered_map<std::string_view, size_t> keys;
    keys.reserve(nlsDefaults->size());
    for (size_t i = 0; i < nlsDefaults->size(); ++i)
        keys.emplace((*nlsDefaults)[i].pKey, i);
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        std::string_view key = child.name();
        if (key.starts_with("PSEUDO_OBJ_"))
            continue;
        auto row = keys.find(key);
        if (row == keys.end())
            continue;
        std::string text = Unescape(child.attribute("Text").value());
        if (text.empty())
            continue;
        const char* english = (*nlsDefaults)[row->second].pText;
        if (!(PlaceholdersOf(text) == PlaceholdersOf(english))) {
            // The callers fill the English text's placeholders; a translation that asks for other
            // arguments would make them read arguments they never pass.
            Internals::NlsTrace(TRACE_ERROR, "NLS: %s of %s: placeholders differ from English",
                                child.name(), name.c_str());
            continue;
        }
        texts[row->second].Text = std::move(text);
    }
}

bool CXMLLanguage::Find(unsigned id, std::string& out) const {
    if (!m_bLoaded.load(std::memory_order_acquire))
        return false;
    auto it =
        std::lower_bound(m_Texts.begin(), m_Texts.end(), id,
                         [](const NLS_TEXT& text, unsigned value) { return text.uId < value; });
    if (it == m_Texts.end() || it->uId != id)
        return false;
    out = it->Text.empty() ? EMPTY_TEXT : it->Text;
    return true;
}

// ---- The languages list -------------------------------------------------------------------------

CXMLLanguages::CXMLLanguages() {
    Build();
}

CXMLLanguages::~CXMLLanguages() {
    Destroy();
}

void CXMLLanguages::Destroy() {
    delete nlsDefaults;
    nlsDefaults = nullptr;
    m_List.clear();
}

void CXMLLanguages::Build() {
    InitNlsDefaults();
    std::vector<NLS_DEFAULT>& rows = *nlsDefaults;
    std::sort(rows.begin(), rows.end(), RowBefore);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!*rows[i].pText)
            rows[i].pText = EMPTY_TEXT;
        if (i > 0 && rows[i].uId <= rows[i - 1].uId) {
            Internals::NlsTrace(TRACE_ERROR, "nlsDefaults cannot be sorted by ID's");
            break;
        }
    }

    boost::filesystem::path folder;
    Misc::CTlxApplication::GetProcessPath(folder);
    folder = folder.parent_path() / "NLS";
    std::vector<boost::filesystem::path> files;
    try {
        FileSystem::CDirectory(folder, "^[:alpha:]{2}\\.xml$").List(files);
    } catch (const std::exception& e) {
        // A language folder that cannot be read must not stop the process from loading: it goes
        // on in English.
        Internals::NlsTrace(TRACE_ERROR, "NLS: cannot list %s: %s", folder.string().c_str(),
                            e.what());
        files.clear();
    }

    m_List = std::vector<CXMLLanguage>(files.size() + 1);
    CXMLLanguage& english = m_List[0];
    english.m_uLngId = ENGLISH;
    english.m_LanguageName = "English";
    english.m_ImagePath = "public/SJT/images/en.gif";
    english.m_HelpPath = DEFAULT_HELP_PATH;
    english.m_Orientation = DEFAULT_ORIENTATION;
    english.m_Version = "7.10.2";
    for (const boost::filesystem::path& file : files) {
        auto slot = std::find_if(m_List.begin(), m_List.end(),
                                 [](const CXMLLanguage& l) { return l.m_uLngId == 0; });
        slot->SetLanguageInfo(file);
    }
    english.Load();
}

// ---- Resolution ---------------------------------------------------------------------------------

CXMLLanguages CLanguageSupport::m_Languages;

namespace {

// The first list entry with the language id, or null.
CXMLLanguage* Language(CXMLLanguages& list, unsigned lngId) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].GetLanguageID() == lngId)
            return &list[i];
    }
    return nullptr;
}

} // namespace

void CLanguageSupport::ResolveString(unsigned id, std::string& out, bool english) {
    out.clear();
    if (m_Languages.size() == 0)
        return;
    unsigned lngId = english ? ENGLISH : Internals::NlsThreadLanguage();
    CXMLLanguage* language = Language(m_Languages, lngId);
    if (language)
        language->Load();
    if (!language || !language->Find(id, out)) {
        if (m_Languages[0].Find(id, out))
            return;
        Internals::NlsTrace(TRACE_ERROR,
                            "NLS-Thread-ID=0x%x Language=%c%c Label-ID=%d\t??? not found ???",
                            ThreadId(), Letter(lngId, 8), Letter(lngId, 0), static_cast<int>(id));
        out = NOT_FOUND_TEXT;
    }
}

void CLanguageSupport::ResolveString(unsigned id, Strings::CStringVar& out, bool english) {
    std::string text;
    ResolveString(id, text, english);
    out = Strings::CStringRef(text.c_str(), text.size());
}

unsigned CLanguageSupport::GetLanguageID(unsigned& index) {
    if (index < m_Languages.size())
        return m_Languages[index].GetLanguageID();
    index = 0;
    return ENGLISH;
}

unsigned CLanguageSupport::GetImagePath(unsigned index, std::string& imagePath, std::string& name) {
    if (index >= m_Languages.size())
        return 0;
    imagePath = m_Languages[index].GetImagePath();
    name = m_Languages[index].GetLanguageName();
    return m_Languages[index].GetLanguageID();
}

void CLanguageSupport::GetHelpPath(unsigned lngId, std::string& out) {
    if (lngId == 0)
        lngId = Internals::NlsThreadLanguage();
    for (size_t i = 0; i < m_Languages.size(); ++i) {
        const CXMLLanguage& language = m_Languages[i];
        if (language.GetLanguageID() == lngId && !language.GetHelpPath().empty()) {
            out = language.GetHelpPath();
            return;
        }
    }
    out = DEFAULT_HELP_PATH;
}

} // namespace TLX::Language_Support

namespace TLX::Internals {

void NlsRebuildLanguages() {
    Language_Support::CLanguageSupport::m_Languages.Destroy();
    Language_Support::CLanguageSupport::m_Languages.Build();
}

} // namespace TLX::Internals
