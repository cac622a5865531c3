// The message files of the modules and the conversion of their strings into the library's 8-bit
// text.
//
// A message file comes from outside and is read as untrusted: its length is measured first, and
// no count or size it states is used before it has been checked against that length, so a damaged
// or hostile file is refused as corrupted instead of making the reader allocate or read beyond it.
// The search and the reading of the headers run once, under the module lock; each language's block
// is read once, under the same lock, and published to the lock-free readers by its string array.
#include "TlxLanguage.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxNlsInternal.h"
#include "TlxStrings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace TLX::Language_Support {

namespace {

constexpr unsigned MAGIC = 0x25031961;
constexpr uint64_t FILE_HEADER_SIZE = 12;
constexpr uint64_t LANGUAGE_HEADER_SIZE = 48;
constexpr size_t ENCODING_SIZE = 32;
// The format measures a file's length as a signed 32-bit number.
constexpr uint64_t MAX_FILE_SIZE = 0x7FFFFFFF;

using StringArray = const char* const*;

StringArray LoadedStrings(CLanguageSupport::LNGDATA& data) {
    return std::atomic_ref<StringArray>(data.ppStrings).load(std::memory_order_acquire);
}

void PublishStrings(CLanguageSupport::LNGDATA& data, StringArray strings) {
    std::atomic_ref<StringArray>(data.ppStrings).store(strings, std::memory_order_release);
}

void CopyEncoding(char (&target)[33], const char* name, size_t length) {
    memset(target, 0, sizeof target);
    if (name)
        memcpy(target, name, strnlen(name, length));
}

// Reads one big-endian number; a short read raises "Language file is corrupted".
unsigned ReadUInt32(FILE* file, unsigned& value, const std::string& name) {
    Threading::CThrowState ts;
    try {
        unsigned char bytes[4];
        if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes)
            TLX_RAISE_NATIVE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, Functions::GetOsError(),
                             "File=%s", name.c_str());
        value = unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 |
                unsigned(bytes[3]);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

struct CloseFile {
    void operator()(FILE* file) const { fclose(file); }
};

struct FreeBlock {
    void operator()(void* block) const { free(block); }
};

} // namespace

CLanguageSupport::CLngFile::CLngFile(const char* fileName, unsigned defaultLngId,
                                     const char* encoding, unsigned mode,
                                     const char* const* strings, uint64_t count)
    : m_FileName(fileName ? fileName : ""), m_BareName(m_FileName), m_uStrings(count) {
    m_Default.uLngId = defaultLngId;
    m_Default.uOffset = 0;
    m_Default.uSize = 0;
    m_Default.uEncoding = mode;
    m_Default.ppStrings = strings;
    m_Default.pOwner = this;
    CopyEncoding(m_Default.szEncoding, encoding, ENCODING_SIZE);
}

CLanguageSupport::CLngFile::~CLngFile() {
    for (uint64_t i = 1; i < m_nLanguages; ++i) {
        LNGDATA& entry = Entry(i);
        if (entry.ppStrings && entry.ppStrings != m_Default.ppStrings)
            free(const_cast<char**>(entry.ppStrings));
    }
    delete[] m_pLanguages;
    if (m_pFile)
        fclose(m_pFile);
}

void CLanguageSupport::CLngFile::Search() {
    Threading::CSyncGuard guard;
    Misc::CModuleInfo::Lock(guard);
    if (m_State.load(std::memory_order_relaxed) != NOT_SEARCHED)
        return;
    Strings::CStringVar searchPath;
    if (Misc::pTlxApp)
        Misc::pTlxApp->GetNlsSearchPath(searchPath);
    if (searchPath.Length() == 0)
        return;
    // However the search ends, even by a corrupted file, it is not made again; readers that do not
    // wait for the lock see the state change only once the search is over.
    struct MarkSearched {
        std::atomic<int>& State;
        ~MarkSearched() {
            int expected = NOT_SEARCHED;
            State.compare_exchange_strong(expected, SEARCHED, std::memory_order_release);
        }
    } mark{m_State};
    const std::string path(searchPath.data(), searchPath.size());
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(Strings::CSubStringRef::PATH_SEPARATOR, start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            m_FileName =
                path.substr(start, end - start) + Strings::CSubStringRef::PATH_SLASH + m_BareName;
            if (Open())
                return;
        }
        start = end + 1;
    }
}

unsigned CLanguageSupport::CLngFile::Open() {
    Threading::CThrowState ts;
    try {
        std::unique_ptr<FILE, CloseFile> file(fopen(m_FileName.c_str(), "rb"));
        if (!file)
            return 0;
        struct stat status;
        if (fstat(fileno(file.get()), &status) != 0)
            TLX_RAISE_NATIVE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, Functions::GetOsError(),
                             "File=%s", m_FileName.c_str());
        const uint64_t length = static_cast<uint64_t>(status.st_size);
        if (length > MAX_FILE_SIZE)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());

        unsigned magic = 0;
        unsigned strings = 0;
        unsigned languages = 0;
        ReadUInt32(file.get(), magic, m_FileName);
        if (magic != MAGIC)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());
        ReadUInt32(file.get(), strings, m_FileName);
        if (strings != m_uStrings)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());
        ReadUInt32(file.get(), languages, m_FileName);
        uint64_t expected = FILE_HEADER_SIZE + LANGUAGE_HEADER_SIZE * languages;
        // The headers must fit the file before the table is allocated for them, so that the table
        // stays in proportion to the file whatever count it states.
        if (expected > length)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());

        std::unique_ptr<LNGDATA[]> table(new (std::nothrow) LNGDATA[languages]);
        if (!table && languages)
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "File=%s", m_FileName.c_str());
        for (unsigned i = 0; i < languages; ++i) {
            LNGDATA& entry = table[i];
            ReadUInt32(file.get(), entry.uLngId, m_FileName);
            ReadUInt32(file.get(), entry.uOffset, m_FileName);
            ReadUInt32(file.get(), entry.uSize, m_FileName);
            ReadUInt32(file.get(), entry.uEncoding, m_FileName);
            char encoding[ENCODING_SIZE];
            if (fread(encoding, 1, sizeof encoding, file.get()) != sizeof encoding)
                TLX_RAISE_NATIVE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, Functions::GetOsError(),
                                 "File=%s", m_FileName.c_str());
            CopyEncoding(entry.szEncoding, encoding, sizeof encoding);
            entry.ppStrings = nullptr;
            entry.pOwner = this;
            if (entry.uEncoding > 2 || uint64_t(entry.uOffset) + entry.uSize > length)
                TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());
            expected += entry.uSize;
        }
        if (expected != length)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());

        m_pLanguages = table.release();
        m_nLanguages = uint64_t(languages) + 1;
        m_pFile = file.release();
        m_State.store(OPEN, std::memory_order_release);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CLanguageSupport::LNGDATA& CLanguageSupport::CLngFile::LoadStrings(uint64_t index) {
    Threading::CThrowState ts;
    try {
        if (m_State.load(std::memory_order_acquire) != OPEN || index == 0 || index >= m_nLanguages)
            return m_Default;
        Threading::CSyncGuard guard;
        Misc::CModuleInfo::Lock(guard);
        LNGDATA& entry = Entry(index);
        if (LoadedStrings(entry))
            return entry;
        if (entry.uEncoding == 2) {
            // No texts of its own: the strings are those of the default language.
            PublishStrings(entry, m_Default.ppStrings);
            return entry;
        }
        const uint64_t pointers = m_uStrings * sizeof(const char*);
        std::unique_ptr<void, FreeBlock> block(
            malloc(std::max<uint64_t>(pointers + entry.uSize, 1)));
        if (!block)
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "File=%s", m_FileName.c_str());
        auto** strings = static_cast<const char**>(block.get());
        char* bytes = static_cast<char*>(block.get()) + pointers;
        if (fseeko(m_pFile, entry.uOffset, SEEK_SET) != 0 ||
            fread(bytes, 1, entry.uSize, m_pFile) != entry.uSize)
            TLX_RAISE_NATIVE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, Functions::GetOsError(),
                             "File=%s", m_FileName.c_str());
        // Every string must end inside the block: a block whose last byte is no NUL, or that
        // holds fewer strings than the module has, is refused.
        const char* end = bytes + entry.uSize;
        if (entry.uSize == 0 ? m_uStrings != 0 : end[-1] != 0)
            TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());
        const char* next = bytes;
        for (uint64_t i = 0; i < m_uStrings; ++i) {
            if (next >= end)
                TLX_RAISE(ts, TLX_ERR_LANGUAGE_FILE_CORRUPTED, "File=%s", m_FileName.c_str());
            strings[i] = next;
            next = static_cast<const char*>(memchr(next, 0, end - next)) + 1;
        }
        PublishStrings(entry, strings);
        block.release();
        return entry;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return m_Default;
    }
}

CLanguageSupport::LNGDATA& CLanguageSupport::CLngFile::GetLngData() {
    Threading::CThrowState ts;
    try {
        if (m_State.load(std::memory_order_acquire) == NOT_SEARCHED)
            Search();
        const unsigned lngId = Internals::NlsThreadLanguage();
        if (lngId == m_Default.uLngId || m_State.load(std::memory_order_acquire) != OPEN)
            return m_Default;
        for (uint64_t i = 1; i < m_nLanguages; ++i) {
            LNGDATA& entry = Entry(i);
            if (entry.uLngId == lngId)
                return LoadedStrings(entry) ? entry : LoadStrings(i);
        }
        return m_Default;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return m_Default;
    }
}

CLanguageSupport::LNGDATA& CLanguageSupport::CLngFile::GetLngDataNoThrow() {
    Threading::CThrowState ts;
    try {
        return GetLngData();
    } catch (unsigned) {
        // Error texts are looked up while errors are reported: this failure is not theirs to
        // carry, so it is dropped here and the built-in strings answer.
        auto log = TLX_CONTINUE(ts);
        const unsigned code = log.GetError();
        log.Clear();
        Internals::NlsTrace(0x40000000, "NLS: message file %s not usable (error 0x%08X)",
                            m_FileName.c_str(), code);
        return m_Default;
    } catch (const std::exception& e) {
        Internals::NlsTrace(0x40000000, "NLS: message file %s not usable (%s)", m_FileName.c_str(),
                            e.what());
        return m_Default;
    }
}

// ---- One string ---------------------------------------------------------------------------------

const char* CLanguageStrg::GetText() const {
    if (!m_Data.ppStrings || !m_Data.pOwner || m_uNumber >= m_Data.pOwner->GetStringCount())
        return nullptr;
    return m_Data.ppStrings[m_uNumber];
}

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
    case 0:
        if (replace)
            target = Misc::CNull();
        if (text)
            target += text;
        return 0;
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
    case 2: {
        const LNGDATA* base = m_Data.pOwner ? &m_Data.pOwner->GetDefaultLngData() : nullptr;
        if (base && base != &m_Data)
            CLanguageStrg(*base, m_uNumber).UTF8ToChar(target, replace);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace TLX::Language_Support
