// INI files: loading and parsing, the lock-file protocol, the write-back layout, and the handles.
//
// File syntax. Lines end with LF; CR is dropped wherever it occurs, and bytes up to 0x20 outside
// quotes are never part of a name or value. "[name]" starts a section; "name=value" is a key, and
// ',' after the '=' separates list values; '"' quotes (two quotes are one literal quote); ';'
// starts a comment to the line end; a line that begins with '+' continues the entry above it.
// Comment lines belong to the entry above them; those at the top belong to the unnamed section.
// A line that is none of these is passed over and kept: a Flush writes it back as it stood, after
// the entry above it. It, a header without its ']', a quote that is not closed and blanks dropped
// between two characters of a name or value are each noted with their line (Problems) for the
// caller to tell.
//
// Write-back layout: "[name]", the section comment, an empty line, then each key with a value as a
// blank, the name right-aligned to the widest name of the section, " = " and its values; a list
// wraps onto "+" lines below the '=' once a line is longer than 50 characters, and comments stand
// 51 columns to the right of the '=' when they fit. An empty line ends each section.
#include "TlxIniFile.h"

#include "TlxSettingsFile.h"

#include "Linux/TlxLockFile_Linux.h"
#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxThreadCBInternal.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <sched.h>

namespace TLX::Internals {

using Exceptions::NATIVE_ERROR;

namespace {

constexpr size_t WRAP_LENGTH = 50;
constexpr size_t COMMENT_DISTANCE = 51;
constexpr size_t COMMENT_LINE_LIMIT = 55;

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Blanks, tabs, line ends and other control bytes up to 0x20, but not the NUL that ends the text.
bool IsSpace(char c) {
    return c != 0 && static_cast<unsigned char>(c) <= 0x20;
}

char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// Whether the key's value may be a secret, which a report must not show: a password, a pass phrase,
// a key or a secret by its name.
bool MayBeSecret(const std::string& name) {
    std::string lowered;
    for (char c : name)
        lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* word : {"pass", "key", "secret"})
        if (lowered.find(word) != std::string::npos)
            return true;
    return false;
}

NATIVE_ERROR OsError(int error) {
    return {2, static_cast<unsigned>(error)};
}

// The retry rhythm of lock waits: yield during the first 20 ms, then sleep 1 ms at a time.
class CRetryClock {
public:
    explicit CRetryClock(unsigned timeoutMs)
        : m_uStart(Functions::GetTickTime(1000)), m_uTimeout(timeoutMs) {}

    bool Expired() const { return m_uTimeout != WAIT_FOREVER && Elapsed() >= m_uTimeout; }
    void Pause() const {
        if (Elapsed() < 20) {
            sched_yield();
            return;
        }
        timespec oneMs{0, 1000000};
        nanosleep(&oneMs, nullptr);
    }

private:
    uint64_t Elapsed() const { return Functions::GetTickTime(1000) - m_uStart; }

    uint64_t m_uStart;
    unsigned m_uTimeout;
};

struct CloseFile {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, CloseFile>;

FilePtr OpenForReading(const std::string& path) {
    return FilePtr(fopen(path.c_str(), "rbe"));
}

} // namespace

// One scanned entry: its kept bytes (separators included as their characters), where the
// name/value separator and the list separators stand in them, and its comment lines.
struct CIniFile_::SCANNED {
    std::string Text;
    size_t uSeparator = std::string::npos;
    std::vector<size_t> ListSeparators;
    std::string Comment;
    // The entry's source: from its first character to the line end after its last text line.
    const char* pStart = nullptr;
    const char* pEnd = nullptr;
    // The start of the whole text.
    const char* pText = nullptr;
    // How much of Comment stands on the entry's own lines; the rest are comment lines after it.
    size_t uOwnComment = 0;
    // A quoted run that the line end closed.
    bool bOpenQuote = false;
    // Blanks outside quotes were dropped between two characters of the name (or header), and of
    // the value, as they always are: the text reads as one word where the writer may have meant
    // two.
    bool bBlankInName = false;
    bool bBlankInValue = false;
};

namespace {

// The source lines of an entry as they stood, without CRs and trailing blanks.
std::vector<std::string> SourceLines(const char* start, const char* end) {
    std::vector<std::string> lines;
    std::string line;
    const auto finish = [&] {
        while (!line.empty() && IsSpace(line.back()))
            line.pop_back();
        lines.push_back(line);
        line.clear();
    };
    for (const char* p = start; p < end; ++p) {
        if (*p == '\n')
            finish();
        else if (*p != '\r')
            line += *p;
    }
    finish();
    return lines;
}

} // namespace

CIniFile_::CIniFile_() : m_LockFile(*new (m_LockFileRoom) Linux::CLockFile) {
    static_assert(sizeof(Linux::CLockFile) == LOCK_FILE_SIZE && alignof(Linux::CLockFile) <= 8);
}

CIniFile_::~CIniFile_() {
    CleanUp();
    m_LockFile.~CLockFile();
}

std::string CIniFile_::LockPath() const {
    return std::string(m_FileName.C_Str()) + ".lck";
}

void CIniFile_::CleanUp() {
    m_LockFile.Release();
    for (INI_SECTION* s = m_pFirst; s;) {
        for (INI_KEY* k = s->pFirst; k;) {
            INI_KEY* next = k->pNext;
            delete k;
            k = next;
        }
        INI_SECTION* next = s->pNext;
        delete s;
        s = next;
    }
    m_pFirst = nullptr;
    m_uSections = 0;
    m_Problems.clear();
}

void CIniFile_::NoteProblem(unsigned line, const std::string& text) {
    m_Problems.push_back("line " + std::to_string(line) + ": " + text);
    TLX_TRACE(0x40000000, "File=%s %s", m_FileName.C_Str(), m_Problems.back());
}

// ---- Loading ----------------------------------------------------------------------------------

void CIniFile_::ScanFile(std::FILE* file, bool update) {
    ScanText(TextOf(file), update);
}

std::string CIniFile_::TextOf(std::FILE* file) const {
    Threading::CThrowState ts;
    FilePtr f(file);
    std::string text;
    try {
        char buffer[16384];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f.get())) > 0)
            text.append(buffer, n);
    } catch (const std::bad_alloc&) {
        TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
    }
    if (ferror(f.get()))
        TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                         m_FileName.C_Str());
    return text;
}

void CIniFile_::ScanText(const std::string& text, bool update) {
    // A NUL byte ends the text: the scanner stops at the first one.
    m_pScan = text.c_str();
    SCANNED entry;
    entry.pText = text.c_str();
    INI_SECTION* current = nullptr;
    INI_KEY* lastKey = nullptr;
    // The line number of an entry, counted on from the entry before it.
    const char* counted = text.c_str();
    unsigned line = 1;
    const auto lineOf = [&](const char* at) {
        for (; counted < at; ++counted)
            line += *counted == '\n' ? 1 : 0;
        return line;
    };
    while (ReadLn(entry, update)) {
        const bool header = !entry.Text.empty() && entry.Text[0] == '[';
        if (entry.bOpenQuote && (header || entry.uSeparator != std::string::npos)) {
            const std::string what = header
                                         ? "the section name"
                                         : "the value of " + entry.Text.substr(0, entry.uSeparator);
            NoteProblem(lineOf(entry.pStart),
                        "a quote is not closed: " + what + " is read up to the line end");
        }
        if (header) {
            size_t close = entry.Text.find(']', 1);
            bool created = false;
            current = Find(entry.Text.substr(1, close == std::string::npos ? close : close - 1),
                           &created);
            if (close == std::string::npos)
                NoteProblem(lineOf(entry.pStart), "the section header lacks its \"]\": it is read "
                                                  "as the section [" +
                                                      current->Name + "]");
            if (entry.bBlankInName)
                NoteProblem(lineOf(entry.pStart),
                            "the blanks inside the section name are dropped, as they are outside "
                            "quotes: it is read as the section [" +
                                current->Name + "]");
            if (created)
                current->Comment = entry.Comment;
            lastKey = nullptr;
        } else if (entry.uSeparator == std::string::npos && !entry.Text.empty()) {
            // Not understood: passed over, and kept where it stood for the file's next writer.
            NoteProblem(lineOf(entry.pStart),
                        "it is neither a section, a key (it holds no \"=\") nor a comment: it is "
                        "passed over, and kept as it stands when the file is written");
            if (!current)
                current = Find("");
            std::vector<std::string>& kept = lastKey ? lastKey->Kept : current->Kept;
            for (std::string& source : SourceLines(entry.pStart, entry.pEnd))
                kept.push_back(std::move(source));
            const std::string after = entry.Comment.substr(entry.uOwnComment);
            if (!after.empty())
                KommentarErweitern(lastKey ? lastKey->Comment : current->Comment, after);
        } else if (entry.uSeparator != std::string::npos) {
            if (!current)
                current = Find("");
            lastKey = AddKey(current, entry.Text.substr(0, entry.uSeparator));
            size_t start = entry.uSeparator + 1;
            for (size_t separator : entry.ListSeparators) {
                lastKey->Values.push_back(entry.Text.substr(start, separator - start));
                start = separator + 1;
            }
            lastKey->Values.push_back(entry.Text.substr(start));
            lastKey->Comment = entry.Comment;
            if (entry.bBlankInName)
                NoteProblem(lineOf(entry.pStart),
                            "the blanks inside a key's name are dropped, as they are outside "
                            "quotes: it is read as the key " +
                                lastKey->Name);
            if (entry.bBlankInValue) {
                const std::string read = entry.Text.substr(entry.uSeparator + 1);
                NoteProblem(lineOf(entry.pStart),
                            "the blanks inside the value of " + lastKey->Name +
                                " are dropped, as they are outside quotes: " +
                                (MayBeSecret(lastKey->Name) ? std::string("it is read as one word")
                                                            : "it is read as \"" + read + "\"") +
                                "; quote the value to keep them");
            }
        } else if (!entry.Comment.empty()) {
            if (!current) {
                current = Find("");
                current->Comment = entry.Comment;
            } else {
                KommentarErweitern(lastKey ? lastKey->Comment : current->Comment, entry.Comment);
            }
        }
    }
    m_pScan = nullptr;
}

void CIniFile_::LeseKommentar(std::string& comment) {
    comment += '\t';
    for (++m_pScan; *m_pScan && *m_pScan != '\n'; ++m_pScan) {
        char c = *m_pScan;
        if (c == '\t' || !IsControl(static_cast<unsigned char>(c)))
            comment += c;
    }
}

void CIniFile_::KommentarErweitern(std::string& comment, const std::string& more) {
    comment += more;
}

bool CIniFile_::ReadLn(SCANNED& e, bool update) {
    e.Text.clear();
    e.uSeparator = std::string::npos;
    e.ListSeparators.clear();
    e.Comment.clear();
    e.uOwnComment = 0;
    e.bOpenQuote = false;
    e.bBlankInName = e.bBlankInValue = false;
    const char*& p = m_pScan;
    for (;;) {
        while (IsSpace(*p))
            ++p;
        if (*p == 0)
            return false;
        if (*p != ';')
            break;
        if (update) {
            LeseKommentar(e.Comment);
            return true;
        }
        while (*p && *p != '\n')
            ++p;
    }

    // The entry's source begins with its line's indentation.
    e.pStart = p;
    while (e.pStart > e.pText && (e.pStart[-1] == ' ' || e.pStart[-1] == '\t'))
        --e.pStart;
    bool quoted = false;
    // A character of the current name or value was kept, and since then a blank was dropped; both
    // end at a separator and at a line end.
    bool inPart = false;
    bool blank = false;
    const auto kept = [&] {
        if (blank)
            (e.uSeparator == std::string::npos ? e.bBlankInName : e.bBlankInValue) = true;
        blank = false;
        inPart = true;
    };
    for (;;) {
        char c = *p;
        if (c == '\n')
            inPart = blank = false;
        if (c == 0 || c == '\n') {
            e.pEnd = p;
            e.uOwnComment = e.Comment.size();
            e.bOpenQuote = quoted;
        }
        if (c == 0)
            return true;
        if (c == '\n') {
            ++p;
            // A line end inside quotes ends the entry; there is no continuation.
            if (quoted)
                return true;
            for (;;) {
                while (IsSpace(*p))
                    ++p;
                if (*p == '+') {
                    ++p;
                    break;
                }
                if (update && *p == ';') {
                    LeseKommentar(e.Comment);
                    continue;
                }
                return true;
            }
            continue;
        }
        if (c == '\r') {
            ++p;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                if (p[1] == '"') {
                    e.Text += '"';
                    ++p;
                } else {
                    quoted = false;
                }
            } else if (c == '\t' || !IsControl(static_cast<unsigned char>(c))) {
                kept();
                e.Text += c;
            }
            ++p;
            continue;
        }
        if (IsSpace(c)) {
            blank = inPart;
            ++p;
        } else if (c == '"') {
            quoted = true;
            ++p;
        } else if (c == ';') {
            if (update) {
                LeseKommentar(e.Comment);
            } else {
                while (*p && *p != '\n')
                    ++p;
            }
        } else {
            if (c == '=' && e.uSeparator == std::string::npos) {
                e.uSeparator = e.Text.size();
                inPart = blank = false;
            } else if (c == ',' && e.uSeparator != std::string::npos) {
                e.ListSeparators.push_back(e.Text.size());
                inPart = blank = false;
            } else if (c == '[' && e.Text.empty()) {
                // Blanks around a section's name inside its brackets belong to no name.
                inPart = blank = false;
            } else if (c == ']' && e.Text[0] == '[') {
                inPart = blank = false;
            } else {
                kept();
            }
            e.Text += c;
            ++p;
        }
    }
}

CIniFile_::INI_SECTION* CIniFile_::Find(const std::string& name, bool* created) {
    INI_SECTION** link = &m_pFirst;
    for (; *link; link = &(*link)->pNext) {
        if (SameName((*link)->Name, name)) {
            if (created)
                *created = false;
            return *link;
        }
    }
    *link = new INI_SECTION;
    (*link)->Name = name;
    ++m_uSections;
    if (created)
        *created = true;
    return *link;
}

CIniFile_::INI_KEY* CIniFile_::AddKey(INI_SECTION* section, const std::string& name) {
    auto* key = new INI_KEY;
    key->Name = name;
    if (section->pLast)
        section->pLast->pNext = key;
    else
        section->pFirst = key;
    section->pLast = key;
    ++section->uKeys;
    return key;
}

void CIniFile_::FreeIniEntry(INI_SECTION* section, INI_KEY* key) {
    INI_KEY* previous = nullptr;
    for (INI_KEY* k = section->pFirst; k && k != key; k = k->pNext)
        previous = k;
    (previous ? previous->pNext : section->pFirst) = key->pNext;
    if (section->pLast == key)
        section->pLast = previous;
    --section->uKeys;
    delete key;
}

// ---- Writing ----------------------------------------------------------------------------------

std::string CIniFile_::ConvertString(const std::string& text) {
    std::string out;
    bool quote = false;
    for (char c : text) {
        if (c == '\t') {
            out += ' ';
        } else if (c == '"') {
            out += "\"\"";
            quote = true;
        } else if (!IsControl(static_cast<unsigned char>(c))) {
            quote = quote || c == ' ';
            out += c;
        }
    }
    return quote ? '"' + out + '"' : out;
}

size_t CIniFile_::AusgabeLaengeErmitteln(const std::string& name) {
    return ConvertString(name).size();
}

void CIniFile_::KommentarSchreiben(std::string& out, const std::string& comment, size_t column) {
    // The comment is TAB line TAB line ...; each line is written as ";line" CRLF.
    size_t start = 1;
    for (bool first = true; start <= comment.size(); first = false) {
        size_t end = comment.find('\t', start);
        if (end == std::string::npos)
            end = comment.size();
        if (!first)
            out.append(column, ' ');
        out += ';';
        out.append(comment, start, end - start);
        out += "\r\n";
        start = end + 1;
    }
}

void CIniFile_::DatenSchreiben(std::string& out, const INI_KEY& key, size_t column) {
    // The value part, line by line; each line starts with its '=' or '+'.
    std::vector<std::string> lines{"="};
    size_t lastStart = 1;
    size_t onLine = 0;
    for (size_t i = 0; i < key.Values.size(); ++i) {
        std::string value = ConvertString(key.Values[i]);
        std::string piece = value.empty() ? value : ' ' + value;
        std::string* line = &lines.back();
        if (i > 0) {
            if (line->size() > WRAP_LENGTH && onLine > 1) {
                // The value added last starts the next line.
                std::string moved = line->substr(lastStart);
                line->erase(lastStart);
                lines.push_back('+' + moved);
                line = &lines.back();
                onLine = 1;
            } else if (line->size() > WRAP_LENGTH) {
                // It was alone on its line: the break follows it.
                *line += ',';
                lines.emplace_back("+");
                line = &lines.back();
                onLine = 0;
            }
            if (onLine > 0)
                *line += ',';
        }
        lastStart = line->size();
        *line += piece;
        ++onLine;
    }

    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += "\r\n";
            out.append(column, ' ');
        }
        out += lines[i];
    }
    if (key.Comment.empty()) {
        out += "\r\n";
        return;
    }
    out += ' ';
    size_t lastLength = lines.back().size();
    bool linesFit = true;
    for (size_t start = 1, end; start <= key.Comment.size(); start = end + 1) {
        end = key.Comment.find('\t', start);
        if (end == std::string::npos)
            end = key.Comment.size();
        linesFit = linesFit && end - start <= COMMENT_LINE_LIMIT;
    }
    if (lastLength <= WRAP_LENGTH && linesFit) {
        out.append(COMMENT_DISTANCE - 1 - lastLength, ' ');
        KommentarSchreiben(out, key.Comment, column + COMMENT_DISTANCE);
    } else {
        out += "\r\n";
        out.append(column, ' ');
        KommentarSchreiben(out, key.Comment, column);
    }
}

void CIniFile_::SectionSchreiben(std::string& out, const INI_SECTION& section) {
    if (section.uKeys == 0 && section.Comment.empty() && section.Kept.empty())
        return;
    const auto keep = [&out](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            out += line + "\r\n";
    };
    if (!section.Name.empty())
        out += '[' + ConvertString(section.Name) + "]\r\n";
    if (!section.Comment.empty()) {
        out += ' ';
        KommentarSchreiben(out, section.Comment, 1);
        out += "\r\n";
    }
    keep(section.Kept);
    size_t width = 0;
    for (const INI_KEY* k = section.pFirst; k; k = k->pNext)
        if (!k->Values.empty())
            width = std::max(width, AusgabeLaengeErmitteln(k->Name));
    for (const INI_KEY* k = section.pFirst; k; k = k->pNext) {
        if (!k->Values.empty()) {
            std::string name = ConvertString(k->Name);
            out += ' ';
            out.append(width - name.size(), ' ');
            out += name;
            out += ' ';
            DatenSchreiben(out, *k, 1 + width + 1);
        }
        keep(k->Kept);
    }
    out += "\r\n";
}

} // namespace TLX::Internals

namespace TLX::INI_Files {

using Internals::CRetryClock;
using Internals::FilePtr;
using Internals::OpenForReading;
using Internals::OsError;
using Internals::Linux::CLockFile;

namespace {

std::string ViewText(const Strings::CSubStringRef& path) {
    return std::string(path.data(), path.Length());
}

// The string-class forms of the key getters: out takes the text, embedded zero bytes and all, only
// when get did not fail.
template <class Get>
unsigned GetInto(Strings::CStringVar& out, Get get) {
    std::string text;
    unsigned result = get(text);
    if (result != 0)
        out = Strings::CStringRef(text.c_str(), text.size());
    return result;
}

} // namespace

CIniFile::~CIniFile() = default;

unsigned CIniFile::Read(const Strings::CSubStringRef& path, unsigned timeoutMs) {
    return DoRead(ViewText(path), timeoutMs);
}

unsigned CIniFile::Read(const boost::filesystem::path& path, unsigned timeoutMs) {
    return DoRead(path.string(), timeoutMs);
}

unsigned CIniFile::ReadText(const boost::filesystem::path& path, const std::string& text) {
    Threading::CThrowState ts;
    try {
        CleanUp();
        m_FileName = path.string().c_str();
        ScanText(text, false);
        return 1;
    } catch (unsigned) {
        CleanUp();
        return TLX_THROW_NEXT(ts);
    }
}

void CIniFile::Supplement(const CIniFile& other, const std::vector<std::string>& whole) {
    for (const INI_SECTION* from = other.m_pFirst; from; from = from->pNext) {
        INI_SECTION* here = Find(from->Name);
        const auto times = [](const INI_SECTION* section, const std::string& name) {
            unsigned count = 0;
            for (const INI_KEY* key = section->pFirst; key; key = key->pNext)
                count += Internals::SameName(key->Name, name) ? 1 : 0;
            return count;
        };
        if (std::any_of(whole.begin(), whole.end(), [&](const std::string& name) {
                return Internals::SameName(name, from->Name);
            })) {
            for (INI_KEY* key = here->pFirst; key;) {
                INI_KEY* next = key->pNext;
                if (times(from, key->Name) > 1)
                    FreeIniEntry(here, key);
                key = next;
            }
        }
        // The names this section held before: a key of the other image that stands more than
        // once comes over with every value.
        std::vector<std::string> held;
        for (const INI_KEY* key = here->pFirst; key; key = key->pNext)
            held.push_back(key->Name);
        for (const INI_KEY* key = from->pFirst; key; key = key->pNext) {
            if (std::any_of(held.begin(), held.end(), [&](const std::string& name) {
                    return Internals::SameName(name, key->Name);
                }))
                continue;
            AddKey(here, key->Name)->Values = key->Values;
        }
    }
}

unsigned CIniFile::Lock(const Strings::CSubStringRef& path, unsigned timeoutMs) {
    return DoLock(ViewText(path), timeoutMs);
}

unsigned CIniFile::Lock(const boost::filesystem::path& path, unsigned timeoutMs) {
    return DoLock(path.string(), timeoutMs);
}

unsigned CIniFile::Create(const Strings::CSubStringRef& path) {
    return DoCreate(ViewText(path));
}

unsigned CIniFile::Create(const boost::filesystem::path& path) {
    return DoCreate(path.string());
}

unsigned CIniFile::DoRead(const std::string& path, unsigned timeoutMs) {
    Threading::CThrowState ts;
    try {
        CleanUp();
        m_FileName = path.c_str();
        std::string lockPath = LockPath();
        CRetryClock clock(timeoutMs);
        FilePtr file;
        for (;;) {
            file = OpenForReading(path);
            if (file)
                break;
            if (errno != ENOENT)
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                                 path.c_str());
            // The file is missing. While a writer holds the lock, it may be about to appear;
            // otherwise its absence is confirmed under the lock.
            CLockFile lock;
            CLockFile::Result result = lock.Create(lockPath);
            if (result == CLockFile::LOCK_FAILED)
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                                 lockPath.c_str());
            if (result == CLockFile::LOCK_TAKEN) {
                file = OpenForReading(path);
                int error = errno;
                lock.Release();
                if (file)
                    break;
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_MISSING, OsError(error), "File=%s", path.c_str());
            }
            if (clock.Expired())
                break;
            clock.Pause();
        }
        if (!file)
            TLX_RAISE(ts, TLX_ERR_INI_TIMEOUT, "File=%s", path.c_str());
        ScanFile(file.release(), false);
        return 1;
    } catch (unsigned) {
        CleanUp();
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniFile::DoLock(const std::string& path, unsigned timeoutMs) {
    Threading::CThrowState ts;
    try {
        CleanUp();
        m_FileName = path.c_str();
        std::string lockPath = LockPath();
        CRetryClock clock(timeoutMs);
        FilePtr file;
        for (;;) {
            CLockFile::Result result = m_LockFile.Create(lockPath);
            if (result == CLockFile::LOCK_TAKEN) {
                file = OpenForReading(path);
                if (file)
                    break;
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_MISSING, Functions::GetOsError(), "File=%s",
                                 path.c_str());
            }
            if (result == CLockFile::LOCK_FAILED)
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                                 lockPath.c_str());
            if (clock.Expired())
                break;
            clock.Pause();
        }
        if (!file)
            TLX_RAISE(ts, TLX_ERR_INI_TIMEOUT, "File=%s", path.c_str());
        const std::string text = TextOf(file.release());
        // A settings file that does not read whole would lose what it lacks when written.
        if (IsSettingsFile(path)) {
            const std::string damage = SettingsDamageOfText(path, text);
            if (!damage.empty())
                TLX_RAISE(ts, TLX_ERR_INI_IO, "%s could not be read whole (%s)", path.c_str(),
                          damage.c_str());
        }
        ScanText(text, true);
        return 1;
    } catch (unsigned) {
        // Releases the lock file this call created.
        CleanUp();
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniFile::DoCreate(const std::string& path) {
    Threading::CThrowState ts;
    try {
        CleanUp();
        m_FileName = path.c_str();
        CLockFile::Result result = m_LockFile.Create(LockPath());
        if (result == CLockFile::LOCK_BUSY)
            TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, OsError(EEXIST), "");
        if (result == CLockFile::LOCK_FAILED)
            TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "");
        return 1;
    } catch (unsigned) {
        CleanUp();
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniFile::Flush(unsigned) {
    Threading::CThrowState ts;
    try {
        if (!m_LockFile.IsHeld())
            TLX_RAISE(ts, TLX_ERR_INI_NOT_WRITABLE, "");
        std::string lockPath = m_LockFile.GetPath();
        if (!m_pFirst) {
            if (!m_LockFile.Release())
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                                 lockPath.c_str());
            return 1;
        }
        // A failed Flush may have written part of the sections already.
        if (!m_LockFile.Truncate())
            TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                             lockPath.c_str());
        std::string text;
        std::string written;
        for (const INI_SECTION* s = m_pFirst; s; s = s->pNext) {
            text.clear();
            SectionSchreiben(text, *s);
            if (!m_LockFile.Write(text.data(), text.size()))
                TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                                 lockPath.c_str());
            written += text;
        }
        const std::string file = m_FileName.C_Str();
        const bool settings = IsSettingsFile(file);
        if (!m_LockFile.ReplaceFile(file))
            TLX_RAISE_NATIVE(ts, TLX_ERR_INI_IO, Functions::GetOsError(), "File=%s",
                             lockPath.c_str());
        // What the service wrote into a settings file is its last whole form.
        if (settings)
            KeepLastWholeForm(file, written);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CIniSection CIniFile::operator[](const std::string& name) {
    return CIniSection(this, Find(name));
}

CIniSection CIniFile::operator[](const Strings::CSubStringRef& name) {
    return CIniSection(this, Find(ViewText(name)));
}

CIniSection CIniFile::First() {
    return CIniSection(this, m_pFirst);
}

CIniSection CIniFile::End() {
    return CIniSection(this, nullptr);
}

// ---- Sections ---------------------------------------------------------------------------------

namespace {

// Raises TLX_ERR_PREVIOUS_ERROR for a handle that refers to nothing.
void RequireEntry(Threading::CThrowState& ts, const void* entry) {
    if (!entry)
        TLX_RAISE(ts, TLX_ERR_PREVIOUS_ERROR, "");
}

} // namespace

CIniKey CIniSection::operator[](const std::string& name) {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pSection);
        for (Internals::CIniFile_::INI_KEY* k = m_pSection->pFirst; k; k = k->pNext)
            if (Internals::SameName(k->Name, name))
                return CIniKey(m_pFile, m_pSection, k);
        return CIniKey(m_pFile, m_pSection, Internals::CIniFile_::AddKey(m_pSection, name));
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CIniKey();
    }
}

CIniKey CIniSection::operator[](const Strings::CSubStringRef& name) {
    return (*this)[ViewText(name)];
}

CIniKey CIniSection::First() {
    return CIniKey(m_pFile, m_pSection, m_pSection ? m_pSection->pFirst : nullptr);
}

CIniKey CIniSection::End() {
    return CIniKey(m_pFile, nullptr, nullptr);
}

unsigned CIniSection::Name(std::string& out) const {
    out = m_pSection ? m_pSection->Name : std::string();
    return 1;
}

unsigned CIniSection::Name(Strings::CStringVar& out) const {
    out = m_pSection ? m_pSection->Name.c_str() : "";
    return 1;
}

unsigned CIniSection::Remove() {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pSection);
        Internals::CIniFile_::INI_SECTION* section = m_pSection;
        while (section->pFirst)
            Internals::CIniFile_::FreeIniEntry(section, section->pFirst);
        Internals::CIniFile_::INI_SECTION** link = &m_pFile->m_pFirst;
        while (*link != section)
            link = &(*link)->pNext;
        *link = section->pNext;
        --m_pFile->m_uSections;
        m_pSection = section->pNext;
        delete section;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CIniSection& CIniSection::operator++() {
    if (m_pSection)
        m_pSection = m_pSection->pNext;
    return *this;
}

// ---- Numbers ----------------------------------------------------------------------------------

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Reads a number as the C library's unsigned conversions with base 0 do, into `bits` bits:
// leading white space, an optional sign (a '-' negates in unsigned arithmetic), "0x" for
// hexadecimal and a leading '0' for octal, saturation at the maximum. false when anything but the
// end of the text follows the number.
bool ParseNumber(const std::string& text, unsigned bits, uint64_t& out) {
    const uint64_t max = bits == 32 ? 0xFFFFFFFFu : ~uint64_t(0);
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    const char* digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (; DigitValue(*p) < static_cast<int>(base); ++p) {
        auto d = static_cast<uint64_t>(DigitValue(*p));
        if (value > (max - d) / base)
            overflow = true;
        else
            value = value * base + d;
    }
    // Without digits nothing is consumed, so whatever text there is follows the "number".
    if (p == digits)
        p = text.c_str();
    if (overflow)
        value = max;
    else if (negative)
        value = (0 - value) & max;
    out = value;
    return *p == 0;
}

} // namespace

bool IsSettingsNumber(const std::string& value) {
    uint64_t number = 0;
    return ParseNumber(value, 64, number);
}

namespace {

std::string FormatNumber(uint64_t value, bool is64, int base) {
    Strings::TString<32> text;
    const char* format = base == 16 ? "0x%X" : "%d";
    if (is64)
        text.Format(format) << static_cast<unsigned long long>(value);
    else
        text.Format(format) << static_cast<unsigned>(value);
    return text.C_Str();
}

template <class T>
constexpr unsigned BITS = sizeof(T) * 8;

} // namespace

// ---- Lists ------------------------------------------------------------------------------------

unsigned CIniList::AddValue(unsigned value) {
    return AddValue(FormatNumber(value, false, m_Base));
}

unsigned CIniList::AddValue(unsigned long long value) {
    return AddValue(FormatNumber(value, true, m_Base));
}

unsigned CIniList::AddValue(const std::string& value) {
    m_Values.push_back(value);
    m_uReadIndex = m_Values.size();
    return 1;
}

unsigned CIniList::AddValue(const Strings::CSubStringRef& value) {
    return AddValue(ViewText(value));
}

void CIniList::Clear() {
    m_Values.clear();
    m_uReadIndex = 0;
    m_Base = 10;
}

const std::string& CIniList::Next() {
    Threading::CThrowState ts;
    if (m_uReadIndex >= m_Values.size())
        TLX_RAISE(ts, TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
    return m_Values[m_uReadIndex++];
}

CIniList& CIniList::operator[](size_t n) {
    Threading::CThrowState ts;
    try {
        if (n >= m_Values.size())
            TLX_RAISE(ts, TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
        m_uReadIndex = n;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

template <class T>
unsigned CIniList::GetNumber(T& out) {
    Threading::CThrowState ts;
    try {
        uint64_t value;
        if (!ParseNumber(Next(), BITS<T>, value))
            TLX_RAISE(ts, TLX_ERR_BAD_NUMBER_CHAR, "");
        out = static_cast<T>(value);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniList::GetValue(unsigned& out) {
    return GetNumber(out);
}

unsigned CIniList::GetValue(unsigned long long& out) {
    return GetNumber(out);
}

unsigned CIniList::GetValue(int& out) {
    unsigned value = 0;
    unsigned result = GetValue(value);
    if (result == 1)
        out = static_cast<int>(value);
    return result;
}

unsigned CIniList::GetValue(long long& out) {
    unsigned long long value = 0;
    unsigned result = GetValue(value);
    if (result == 1)
        out = static_cast<long long>(value);
    return result;
}

unsigned CIniList::GetValue(std::string& out) {
    Threading::CThrowState ts;
    try {
        out = Next();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniList::GetValue(Strings::CStringVar& out) {
    Threading::CThrowState ts;
    try {
        out = Next().c_str();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

// ---- Keys -------------------------------------------------------------------------------------

CIniKey& CIniKey::operator=(const CIniKey& other) {
    m_pFile = other.m_pFile;
    m_pSection = other.m_pSection;
    m_pKey = other.m_pKey;
    m_Base = 10;
    m_ImplicitSet = 0;
    return *this;
}

template <class T>
unsigned CIniKey::GetNumber(T& out, T def) {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        if (m_pKey->Values.empty()) {
            out = def;
            if (m_ImplicitSet)
                SetValue(def);
            return 129;
        }
        return GetNumber(out);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

template <class T>
unsigned CIniKey::GetNumber(T& out) const {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        if (m_pKey->Values.empty())
            TLX_RAISE(ts, TLX_ERR_INI_KEY_NOT_FOUND, "Key=%s", m_pKey->Name.c_str());
        if (m_pKey->Values.size() > 1)
            TLX_RAISE(ts, TLX_ERR_INI_KEY_IS_LIST, "Key=%s", m_pKey->Name.c_str());
        uint64_t value;
        if (!ParseNumber(m_pKey->Values[0], BITS<T>, value))
            TLX_RAISE(ts, TLX_ERR_BAD_NUMBER_CHAR, "Key=%s", m_pKey->Name.c_str());
        out = static_cast<T>(value);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniKey::GetValue(unsigned& out, unsigned def) {
    return GetNumber(out, def);
}

unsigned CIniKey::GetValue(unsigned long long& out, unsigned long long def) {
    return GetNumber(out, def);
}

unsigned CIniKey::GetValue(int& out, int def) {
    unsigned value = 0;
    unsigned result = GetNumber(value, static_cast<unsigned>(def));
    if (result != 0)
        out = static_cast<int>(value);
    return result;
}

unsigned CIniKey::GetValue(long long& out, long long def) {
    unsigned long long value = 0;
    unsigned result = GetNumber(value, static_cast<unsigned long long>(def));
    if (result != 0)
        out = static_cast<long long>(value);
    return result;
}

unsigned CIniKey::GetValue(unsigned& out) const {
    return GetNumber(out);
}

unsigned CIniKey::GetValue(unsigned long long& out) const {
    return GetNumber(out);
}

unsigned CIniKey::GetValue(int& out) const {
    unsigned value = 0;
    unsigned result = GetNumber(value);
    if (result != 0)
        out = static_cast<int>(value);
    return result;
}

unsigned CIniKey::GetValue(long long& out) const {
    unsigned long long value = 0;
    unsigned result = GetNumber(value);
    if (result != 0)
        out = static_cast<long long>(value);
    return result;
}

unsigned CIniKey::GetValue(std::string& out, const std::string& def) {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        if (m_pKey->Values.empty()) {
            out = def;
            if (m_ImplicitSet)
                SetValue(def);
            return 129;
        }
        if (m_pKey->Values.size() > 1)
            TLX_RAISE(ts, TLX_ERR_INI_KEY_IS_LIST, "Key=%s", m_pKey->Name.c_str());
        out = m_pKey->Values[0];
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniKey::GetValue(Strings::CStringVar& out, const Strings::CSubStringRef& def) {
    return GetInto(out, [&](std::string& text) { return GetValue(text, ViewText(def)); });
}

unsigned CIniKey::GetValue(std::string& out) const {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        if (m_pKey->Values.size() != 1) {
            out.clear();
            if (m_pKey->Values.empty())
                TLX_TRACE(0x40000000, "Key=%s was not found in ini file", m_pKey->Name);
            else
                TLX_TRACE(0x40000000, "Key=%s is a list ini file", m_pKey->Name);
            return 129;
        }
        out = m_pKey->Values[0];
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniKey::GetValue(Strings::CStringVar& out) const {
    return GetInto(out, [this](std::string& text) { return GetValue(text); });
}

unsigned CIniKey::GetValue(CIniList& out) const {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        out.Clear();
        if (m_pKey->Values.empty()) {
            TLX_TRACE(0x40000000, "Key=%s was not found in ini file", m_pKey->Name);
            return 129;
        }
        out.m_Values = m_pKey->Values;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

std::string CIniKey::AsWritten() const {
    std::string text;
    if (m_pKey != nullptr)
        for (size_t i = 0; i < m_pKey->Values.size(); ++i)
            text += (i == 0 ? "" : ",") + m_pKey->Values[i];
    return text;
}

unsigned CIniKey::SetValues(std::vector<std::string> values) {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        m_pKey->Values = std::move(values);
        m_pKey->Comment.clear();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniKey::SetText(std::string value) {
    return SetValues({std::move(value)});
}

unsigned CIniKey::SetValue(unsigned value) {
    return SetText(FormatNumber(value, false, m_Base));
}

unsigned CIniKey::SetValue(unsigned long long value) {
    return SetText(FormatNumber(value, true, m_Base));
}

unsigned CIniKey::SetValue(const std::string& value) {
    return SetText(value);
}

unsigned CIniKey::SetValue(const Strings::CSubStringRef& value) {
    return SetText(ViewText(value));
}

unsigned CIniKey::SetValue(const CIniList& value) {
    return SetValues(value.m_Values);
}

unsigned CIniKey::Name(std::string& out) const {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        out = m_pKey->Name;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CIniKey::Name(Strings::CStringVar& out) const {
    return GetInto(out, [this](std::string& text) { return Name(text); });
}

unsigned CIniKey::Remove() {
    Threading::CThrowState ts;
    try {
        RequireEntry(ts, m_pKey);
        Internals::CIniFile_::INI_KEY* key = m_pKey;
        m_pKey = key->pNext;
        // The lines kept after it stay where they stood: after the entry before it.
        Internals::CIniFile_::INI_KEY* previous = nullptr;
        for (auto* k = m_pSection->pFirst; k && k != key; k = k->pNext)
            previous = k;
        std::vector<std::string>& kept = previous ? previous->Kept : m_pSection->Kept;
        kept.insert(kept.end(), key->Kept.begin(), key->Kept.end());
        Internals::CIniFile_::FreeIniEntry(m_pSection, key);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CIniKey& CIniKey::operator++() {
    if (m_pKey)
        m_pKey = m_pKey->pNext;
    return *this;
}

} // namespace TLX::INI_Files
