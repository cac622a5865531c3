// INI files: a settings file read whole into an in-memory image, reached through small handles of
// sections and keys, and written back in one fixed layout.
//
// An image is loaded for reading (Read: no lock, no comments) or for update (Lock, Create: the file
// is held under its lock file "<file>.lck" and comments are kept); Flush writes an update image in
// place of the file and releases the lock. The lock file is the only coordination between processes
// and threads. Time-outs are in milliseconds; WAIT_FOREVER waits for ever.
//
//     TLX::INI_Files::CIniFile ini;
//     ini.Lock(path, 2000);
//     unsigned port;
//     ini["vxloader"]["Port"].GetValue(port, 3173u);
//     ini["vxloader"]["Port"].SetValue(port + 1);
//     ini.Flush(2000);
//
// Failures are raised under the throw-state protocol (TlxExceptions.h) with the base library's
// codes TLX_ERR_INI_IO to TLX_ERR_INI_NOT_WRITABLE. Handles are plain values, valid while the image
// lives and, for a key or section, until that entry is removed.
#pragma once

#include "TlxStrings.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TLX::INI_Files {
class CIniFile;
class CIniSection;
class CIniKey;
class CIniList;
} // namespace TLX::INI_Files

namespace TLX::Internals::Linux {
class CLockFile;
}

namespace TLX::Internals {

// The image: sections in file order, each with its keys in file order, and the lock file.
class CIniFile_ {
public:
    struct INI_KEY {
        INI_KEY* pNext = nullptr;
        std::string Name;
        // No value: the key exists but has none; more than one: a list.
        std::vector<std::string> Values;
        // The comment lines, each led by a TAB.
        std::string Comment;
        // The lines after it that the reader did not understand, as they stood; written back
        // after the key, whatever its value becomes.
        std::vector<std::string> Kept;
    };

    struct INI_SECTION {
        INI_SECTION* pNext = nullptr;
        std::string Name;
        INI_KEY* pFirst = nullptr;
        INI_KEY* pLast = nullptr;
        std::string Comment;
        unsigned uKeys = 0;
        // The lines not understood between the header and the first key.
        std::vector<std::string> Kept;
    };

    CIniFile_(const CIniFile_&) = delete;
    CIniFile_& operator=(const CIniFile_&) = delete;
    virtual ~CIniFile_();

protected:
    friend class INI_Files::CIniSection;
    friend class INI_Files::CIniKey;
    struct SCANNED;

    CIniFile_();

    // Loads the open file (which it closes) into the image.
    void ScanFile(std::FILE* file, bool update);
    // All the open file (which it closes) holds.
    std::string TextOf(std::FILE* file) const;
    // Loads the text into the image.
    void ScanText(const std::string& text, bool update);
    // Records a line the reader did not take as it stands, and traces it.
    void NoteProblem(unsigned line, const std::string& text);
    // Scans one entry from m_pScan; false at the end of the text.
    bool ReadLn(SCANNED& entry, bool update);
    // Collects the comment line at m_pScan (on its ';') up to its line end.
    void LeseKommentar(std::string& comment);
    static void KommentarErweitern(std::string& comment, const std::string& more);
    // The section of that name, appended when there is none; created tells which.
    INI_SECTION* Find(const std::string& name, bool* created = nullptr);
    static INI_KEY* AddKey(INI_SECTION* section, const std::string& name);
    static void FreeIniEntry(INI_SECTION* section, INI_KEY* key);
    void CleanUp();

    static std::string ConvertString(const std::string& text);
    static size_t AusgabeLaengeErmitteln(const std::string& name);
    static void DatenSchreiben(std::string& out, const INI_KEY& key, size_t column);
    static void KommentarSchreiben(std::string& out, const std::string& comment, size_t column);
    static void SectionSchreiben(std::string& out, const INI_SECTION& section);

    std::string LockPath() const;

    INI_SECTION* m_pFirst = nullptr;
    // The lock file (Linux/TlxLockFile_Linux.h) lives in this room; its size is checked where it is
    // built.
    static constexpr unsigned LOCK_FILE_SIZE = 40;
    alignas(8) unsigned char m_LockFileRoom[LOCK_FILE_SIZE];
    Linux::CLockFile& m_LockFile;
    unsigned m_uSections = 0;
    Strings::TString<128> m_FileName;
    const char* m_pScan = nullptr;
    // What the last load did not read as written, one text a line (CIniFile::Problems).
    std::vector<std::string> m_Problems;
};

} // namespace TLX::Internals

namespace TLX::INI_Files {

class CIniFile : public Internals::CIniFile_ {
public:
    CIniFile() = default;
    ~CIniFile() override;

    // Discards the image and loads the file for reading. A missing file is confirmed under its
    // lock file: while a writer holds that, the reader waits.
    unsigned Read(const Strings::CSubStringRef& path, unsigned timeoutMs);
    unsigned Read(const boost::filesystem::path& path, unsigned timeoutMs);
    // Discards the image and loads the text, as Read loads a file of that text at the path; the
    // file itself is not looked at.
    unsigned ReadText(const boost::filesystem::path& path, const std::string& text);
    // Adds every section of the other image that this one lacks, and every key of a section this
    // one has that the section here lacks, by name, with its values (all keys of a name that
    // stands more than once): the keys this image holds stay as they are. In the sections named in
    // whole (a damage touched them), a name that stands more than once in the other image takes
    // its keys from there in place of those here: a list of such keys is one setting.
    void Supplement(const CIniFile& other, const std::vector<std::string>& whole = {});
    // Discards the image, takes the lock file (waiting up to the time-out) and loads the file for
    // update. The file must exist.
    unsigned Lock(const Strings::CSubStringRef& path, unsigned timeoutMs);
    unsigned Lock(const boost::filesystem::path& path, unsigned timeoutMs);
    // Discards the image, takes the lock file at once and starts an empty image for update.
    unsigned Create(const Strings::CSubStringRef& path);
    unsigned Create(const boost::filesystem::path& path);
    // Writes the image in place of the file (mode 0600, replaced atomically) and releases the
    // lock. An image without sections leaves the file as it is. The file is replaced by a rename,
    // which never waits, so the time-out is not needed here.
    unsigned Flush(unsigned timeoutMs);

    // The section of that name, created (empty, at the end) when missing.
    CIniSection operator[](const std::string& name);
    CIniSection operator[](const Strings::CSubStringRef& name);
    CIniSection First();
    CIniSection End();
    unsigned Count() const { return m_uSections; }

    // The lines of the last load that were not read as they stand, each told as "line <n>: ..."
    // with what is used instead: a line that is neither a section, a key nor a comment (passed
    // over, and written back as it stands by a Flush), a section header without its ']' (read up
    // to the line end), a quote that is not closed (closed at the line end), and blanks outside
    // quotes dropped inside a name or a value (a value "a b" reads as "ab"). A value is named only
    // where blanks were dropped from it, and not even then for a key whose name marks a secret
    // (it holds "pass", "key" or "secret"). Empty when the file was read whole.
    const std::vector<std::string>& Problems() const { return m_Problems; }

private:
    unsigned DoRead(const std::string& path, unsigned timeoutMs);
    unsigned DoLock(const std::string& path, unsigned timeoutMs);
    unsigned DoCreate(const std::string& path);
};

class CIniSection {
public:
    CIniSection() = default;
    CIniSection(CIniFile* file, Internals::CIniFile_::INI_SECTION* section)
        : m_pFile(file), m_pSection(section) {}

    // The key of that name, created (without value, at the end) when missing.
    CIniKey operator[](const std::string& name);
    CIniKey operator[](const Strings::CSubStringRef& name);
    CIniKey First();
    CIniKey End();
    unsigned Count() const { return m_pSection ? m_pSection->uKeys : 0; }
    unsigned Name(std::string& out) const;
    unsigned Name(Strings::CStringVar& out) const;
    // Removes the section with its keys and moves to the next section.
    unsigned Remove();
    CIniSection& operator++();
    bool operator==(const CIniSection& other) const { return m_pSection == other.m_pSection; }
    bool operator!=(const CIniSection& other) const { return m_pSection != other.m_pSection; }

private:
    CIniFile* m_pFile = nullptr;
    Internals::CIniFile_::INI_SECTION* m_pSection = nullptr;
};

// A list value: values are read in order from a read position and added at the end.
class CIniList {
public:
    CIniList() = default;

    unsigned AddValue(int value) { return AddValue(static_cast<unsigned>(value)); }
    unsigned AddValue(unsigned value);
    unsigned AddValue(long long value) { return AddValue(static_cast<unsigned long long>(value)); }
    unsigned AddValue(unsigned long long value);
    unsigned AddValue(const std::string& value);
    unsigned AddValue(const Strings::CSubStringRef& value);

    // Reads the value at the read position and advances; raises TLX_ERR_INDEX_OUT_OF_BOUNDS after
    // the last one.
    unsigned GetValue(int& out);
    unsigned GetValue(unsigned& out);
    unsigned GetValue(long long& out);
    unsigned GetValue(unsigned long long& out);
    unsigned GetValue(std::string& out);
    unsigned GetValue(Strings::CStringVar& out);

    // Positions on value n (from 0); raises TLX_ERR_INDEX_OUT_OF_BOUNDS when n is not below the
    // count.
    CIniList& operator[](size_t n);
    uint64_t Count() const { return m_Values.size(); }
    void Clear();
    CIniList& Hex() {
        m_Base = 16;
        return *this;
    }

private:
    friend class CIniKey;
    template <class T>
    unsigned GetNumber(T& out);
    // The next value to read, or the end; raises TLX_ERR_INDEX_OUT_OF_BOUNDS at the end.
    const std::string& Next();

    std::vector<std::string> m_Values;
    size_t m_uReadIndex = 0;
    int m_Base = 10;
};

class CIniKey {
public:
    CIniKey() = default;
    CIniKey(CIniFile* file, Internals::CIniFile_::INI_SECTION* section,
            Internals::CIniFile_::INI_KEY* key)
        : m_pFile(file), m_pSection(section), m_pKey(key) {}
    CIniKey(const CIniKey&) = default;
    // Takes the other key's place with base 10 and without the implicit-set flag.
    CIniKey& operator=(const CIniKey& other);

    // With a default: the value and 1, or, when the key has none, the default and 129 (written
    // into the key after ImpSet). A list raises TLX_ERR_INI_KEY_IS_LIST, a bad number
    // TLX_ERR_BAD_NUMBER_CHAR.
    unsigned GetValue(int& out, int def);
    unsigned GetValue(unsigned& out, unsigned def);
    unsigned GetValue(long long& out, long long def);
    unsigned GetValue(unsigned long long& out, unsigned long long def);
    unsigned GetValue(std::string& out, const std::string& def);
    unsigned GetValue(Strings::CStringVar& out, const Strings::CSubStringRef& def);
    // Without a default: numbers raise TLX_ERR_INI_KEY_NOT_FOUND when the key has no value; texts
    // and lists give 129 and an empty output instead.
    unsigned GetValue(int& out) const;
    unsigned GetValue(unsigned& out) const;
    unsigned GetValue(long long& out) const;
    unsigned GetValue(unsigned long long& out) const;
    unsigned GetValue(std::string& out) const;
    unsigned GetValue(Strings::CStringVar& out) const;
    unsigned GetValue(CIniList& out) const;
    // The value as the file holds it, list values joined by ",", for a report of the value; empty
    // for no key or a key without value.
    std::string AsWritten() const;

    // Replaces the value (and drops the key's comment). Numbers are written "%d", or "0x%X" after
    // Hex.
    unsigned SetValue(int value) { return SetValue(static_cast<unsigned>(value)); }
    unsigned SetValue(unsigned value);
    unsigned SetValue(long long value) { return SetValue(static_cast<unsigned long long>(value)); }
    unsigned SetValue(unsigned long long value);
    unsigned SetValue(const std::string& value);
    unsigned SetValue(const Strings::CSubStringRef& value);
    unsigned SetValue(const CIniList& value);

    CIniKey& Hex() {
        m_Base = 16;
        return *this;
    }
    CIniKey& ImpSet() {
        m_ImplicitSet = 1;
        return *this;
    }

    unsigned Name(std::string& out) const;
    unsigned Name(Strings::CStringVar& out) const;
    // The number of values; 0 for no key or a key without value.
    unsigned Count() const { return m_pKey ? static_cast<unsigned>(m_pKey->Values.size()) : 0; }
    // Removes the key and moves to the next key.
    unsigned Remove();
    CIniKey& operator++();
    bool operator==(const CIniKey& other) const { return m_pKey == other.m_pKey; }
    bool operator!=(const CIniKey& other) const { return m_pKey != other.m_pKey; }

private:
    template <class T>
    unsigned GetNumber(T& out, T def);
    template <class T>
    unsigned GetNumber(T& out) const;
    // Every setter ends here, so that replacing the values always drops the key's comment.
    unsigned SetValues(std::vector<std::string> values);
    unsigned SetText(std::string value);

    CIniFile* m_pFile = nullptr;
    Internals::CIniFile_::INI_SECTION* m_pSection = nullptr;
    Internals::CIniFile_::INI_KEY* m_pKey = nullptr;
    int m_Base = 10;
    int m_ImplicitSet = 0;
};

} // namespace TLX::INI_Files
