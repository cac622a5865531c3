// The base library's byte strings (8-bit text, ISO 8859-1): a view of characters, a NUL-terminated
// reference, a growable string with a small inline buffer, a changeable view of part of such a
// string, and TString<N>, which only enlarges the inline buffer (N is no limit).
//
// A CStringVar built from a view that ends at a NUL borrows that text (capacity 0) and must not
// outlive it; its first change copies the text, which is never written through. CStringEx and the
// assignments always copy. Growth doubles the capacity below 8 KiB and then adds 4 KiB steps, in
// blocks of multiples of 16 bytes. Allocation failures raise TLX_ERR_OUT_OF_MEMORY, growth beyond
// 64 Mi characters raises TLX_ERR_MAX_COUNT, both under the throw-state protocol (TlxExceptions.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TLX::Misc {
// Assigning it clears a string or forgets a string pointer.
struct CNull {};
} // namespace TLX::Misc

namespace TLX::Language_Support {
class CLanguageStrg;
}

namespace TLX::Output_Streams {
class CFormatStream;
class CFormatResortBuffer;
} // namespace TLX::Output_Streams

namespace TLX::Strings {

class CStringRef;
class CStringVar;
class CStringRefPtr;
class CStringVarPtr;

// A view of characters; they need not be followed by a NUL.
class CSubStringRef {
public:
    static constexpr uint64_t IGNORE_CASE = 1;
    static constexpr char PATH_SEPARATOR = ';';
    static constexpr char PATH_SLASH = '/';
    static constexpr uint64_t POSERR = ~uint64_t(0);

    virtual ~CSubStringRef() = default;
    CSubStringRef(const CSubStringRef&) = default;
    CSubStringRef& operator=(const CSubStringRef& other) {
        m_pData = other.m_pData;
        m_uLength = other.m_uLength;
        return *this;
    }

    const char* data() const { return m_pData; }
    size_t size() const { return m_uLength; }
    size_t Length() const { return m_uLength; }
    const char& operator[](size_t i) const { return m_pData[i]; }

    CSubStringRef operator()(size_t pos, size_t len) const;
    CSubStringRef operator()(size_t pos) const { return (*this)(pos, POSERR); }

    int Compare(const CSubStringRef& other, int ignoreCase = 0) const;
    int Compare(const char* other, int ignoreCase = 0) const;
    int Compare(size_t count, const CSubStringRef& other, int ignoreCase = 0) const;
    int Compare(size_t count, const char* other, int ignoreCase = 0) const;

    bool operator==(const CSubStringRef& other) const;
    bool operator!=(const CSubStringRef& other) const { return !(*this == other); }
    bool operator==(char ch) const { return m_uLength == 1 && m_pData[0] == ch; }
    bool operator!=(char ch) const { return !(*this == ch); }
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const { return !(*this == other); }
    bool operator<(const CSubStringRef& other) const { return Compare(other, 0) < 0; }
    bool operator<=(const CSubStringRef& other) const { return Compare(other, 0) <= 0; }
    bool operator>(const CSubStringRef& other) const { return Compare(other, 0) > 0; }
    bool operator>=(const CSubStringRef& other) const { return Compare(other, 0) >= 0; }

    uint64_t Find(int ch, uint64_t start = 0) const;
    uint64_t Find(const CSubStringRef& pattern, uint64_t start = 0) const;
    uint64_t Find(const char* pattern, uint64_t start = 0) const;
    uint64_t FindLast(int ch, uint64_t stop = 0) const;
    uint64_t SpanExcluding(const char* set) const;
    uint64_t SpanIncluding(const char* set) const;

    CStringRefPtr Dup() const;
    CStringVarPtr Dup(size_t extra) const;

    // UTF-8 (TlxUtf8.cpp): the character count of this UTF-8 text (POSERR when it is not UTF-8),
    // and the bytes its 8-bit text needs in UTF-8.
    uint64_t UTF8Length() const;
    uint64_t UTF8BufferSize() const;

protected:
    friend class CStringVar;
    friend class CSubStringVar;
    constexpr CSubStringRef() : m_pData(nullptr), m_uLength(0) {}
    constexpr CSubStringRef(const char* data, uint64_t length) : m_pData(data), m_uLength(length) {}

    bool EndsAtNul() const { return m_pData && m_pData[m_uLength] == 0; }

    const char* m_pData;
    uint64_t m_uLength;
};

// A view whose text is always followed by a NUL.
class CStringRef : public CSubStringRef {
public:
    constexpr CStringRef(const char* text, uint64_t length) : CSubStringRef(text, length) {}
    CStringRef(const CStringRef&) = default;
    CStringRef& operator=(const CStringRef& other) {
        CSubStringRef::operator=(other);
        return *this;
    }

    const char* C_Str() const { return m_pData; }
    const char* data() const { return m_pData; }
    operator const char*() const { return m_pData; }

    int Compare(const CStringRef& other, int ignoreCase = 0) const;
    int Compare(const char* other, int ignoreCase = 0) const;
    int Compare(size_t count, const CStringRef& other, int ignoreCase = 0) const;
    int Compare(size_t count, const char* other, int ignoreCase = 0) const;

    uint64_t Find(const CStringRef& pattern, uint64_t start = 0) const;
    uint64_t Find(const char* pattern, uint64_t start = 0) const;
    using CSubStringRef::Find;

    bool operator<(const CStringRef& o) const { return Compare(o, 0) < 0; }
    bool operator<=(const CStringRef& o) const { return Compare(o, 0) <= 0; }
    bool operator>(const CStringRef& o) const { return Compare(o, 0) > 0; }
    bool operator>=(const CStringRef& o) const { return Compare(o, 0) >= 0; }
    bool operator<(const char* o) const { return Compare(o, 0) < 0; }
    bool operator<=(const char* o) const { return Compare(o, 0) <= 0; }
    bool operator>(const char* o) const { return Compare(o, 0) > 0; }
    bool operator>=(const char* o) const { return Compare(o, 0) >= 0; }

protected:
    constexpr CStringRef() : CSubStringRef("", 0) {}
};

extern const CStringRef _TBlank;
extern const CStringRef _TEmpty;
extern const CStringRef _TFNL;
extern const CStringRef _TNL;

class CSubStringVar;

// A growable string: inline while the text fits its inline buffer, then on the heap.
class CStringVar : public CStringRef {
public:
    CStringVar() : CStringVar(size_t(0)) {}
    CStringVar(const CSubStringRef& view) : CStringVar(size_t(0)) { InitWith(view, 0); }
    CStringVar(const Language_Support::CLanguageStrg& strg) : CStringVar(size_t(0)) {
        InitWith(strg, 0);
    }
    // A copy owns its text: the source may end before the copy does.
    CStringVar(const CStringVar& other) : CStringVar(size_t(0)) { CopyInit(other); }
    ~CStringVar() override;

    CStringVar& operator=(const CStringVar& other) {
        return Assign(other.m_pData, other.m_uLength);
    }
    CStringVar& operator=(const CStringRef& other) {
        return Assign(other.m_pData, other.m_uLength);
    }
    CStringVar& operator=(const CSubStringRef& other) {
        return Assign(other.m_pData, other.m_uLength);
    }
    CStringVar& operator=(const Language_Support::CLanguageStrg& strg);
    CStringVar& operator=(Output_Streams::CFormatResortBuffer& resort);
    CStringVar& operator=(char ch);
    CStringVar& operator=(const char* text);
    const Misc::CNull& operator=(const Misc::CNull& null);

    CStringVar& operator+=(const CSubStringRef& view);
    CStringVar& operator+=(const Language_Support::CLanguageStrg& strg);
    CStringVar& operator+=(Output_Streams::CFormatResortBuffer& resort);
    CStringVar& operator+=(char ch);
    CStringVar& operator+=(const char* text) {
        AllocCopy(text, 0);
        return *this;
    }
    CStringVar& operator<<(const CSubStringRef& view) { return *this += view; }
    CStringVar& operator<<(const Language_Support::CLanguageStrg& strg) { return *this += strg; }
    CStringVar& operator<<(Output_Streams::CFormatResortBuffer& resort) { return *this += resort; }
    CStringVar& operator<<(char ch) { return *this += ch; }
    CStringVar& operator<<(const char* text) { return *this += text; }
    CStringVar& operator<<(const std::string& text) {
        AllocCopy(text.c_str(), text.size());
        return *this;
    }
    CStringVar& Cat(const char* text, size_t n) {
        AllocCopy(text, n);
        return *this;
    }

    CSubStringVar operator()(size_t pos, size_t len);
    CSubStringVar operator()(size_t pos);

    char& operator[](int i) { return Writable()[i]; }
    char& operator[](unsigned i) { return Writable()[i]; }
    char& operator[](int64_t i) { return Writable()[i]; }
    char& operator[](uint64_t i) { return Writable()[i]; }
    const char& operator[](int i) const { return m_pData[i]; }
    const char& operator[](unsigned i) const { return m_pData[i]; }
    const char& operator[](int64_t i) const { return m_pData[i]; }
    const char& operator[](uint64_t i) const { return m_pData[i]; }

    uint64_t Capacity() const { return m_uCapacity; }
    CStringVar& Cut(size_t n);
    char* Lock(size_t n, unsigned clear = 0);
    void Unlock(size_t n);
    CStringVar& Set(int ch, size_t n = POSERR);
    CStringVar& ToLower(size_t from = 0);
    CStringVar& ToUpper(size_t from = 0);
    CStringVar& FixSlashes();
    CStringVar& FreeExtra();

    // UTF-8 (TlxUtf8.cpp): the text becomes the UTF-8 form of the 8-bit view or of the wide text,
    // or the 8-bit form of the UTF-8 view (raises TLX_ERR_NOT_UTF8 when it is not UTF-8).
    void CopyAsUTF8(const CSubStringRef& view);
    void CopyAsUTF8(const wchar_t* text);
    unsigned CopyFromUTF8(const CSubStringRef& view);

    Output_Streams::CFormatStream Format(const char* fmt);

    CStringVar& operator>>(char*& out);
    CStringVar& operator>>(CStringVar& target);

protected:
    friend class CSubStringVar;
    friend class CStringAlias;
    friend class CSubStringRef;
    friend class Language_Support::CLanguageStrg;

    explicit CStringVar(size_t extra);
    CStringVar(const CSubStringRef& view, size_t extra) : CStringVar(extra) {
        InitWith(view, extra);
    }
    CStringVar(const Language_Support::CLanguageStrg& strg, size_t extra) : CStringVar(extra) {
        InitWith(strg, extra);
    }

    // Makes room for n characters after the text; 1, or 0 when it failed and the caller wants
    // failure results (the error is then the thread's last error log).
    unsigned Alloc(size_t n);
    // Appends the text up to its NUL, at most n characters when n is not 0.
    unsigned AllocCopy(const char* text, size_t n);
    void InitWith(const CSubStringRef& view, size_t extra);
    void CopyInit(const CSubStringRef& view);
    void InitWith(const Language_Support::CLanguageStrg& strg, size_t extra);

    CStringVar& Assign(const char* text, size_t length);
    char* Writable() {
        if (m_uCapacity == 0)
            Alloc(0);
        return const_cast<char*>(m_pData);
    }
    bool IsInline() const { return m_pData == m_Buffer; }
    bool IsAlias() const;
    uint64_t RememberedInline() const;
    void Remember(uint64_t inlineCapacity);
    void BackToEmptyInline();
    void SetLength(size_t n) {
        m_uLength = n;
        const_cast<char*>(m_pData)[n] = 0;
    }

    uint64_t m_uCapacity;
    char m_Buffer[8];
};

// A changeable view of part of a CStringVar; valid while the string lives and the viewed characters
// lie inside its text. A replacement keeps the view's start and old length.
class CSubStringVar : public CSubStringRef {
public:
    CSubStringVar(const CSubStringVar&) = default;
    void operator=(const CSubStringVar& other) { InsertReplace(other.m_pData, other.m_uLength); }
    void operator=(const CStringRef& other) { InsertReplace(other.m_pData, other.m_uLength); }
    void operator=(const CStringVar& other) { InsertReplace(other.m_pData, other.m_uLength); }
    void operator=(const CSubStringRef& other) { InsertReplace(other.m_pData, other.m_uLength); }
    void operator=(char ch) { InsertReplace(&ch, ch ? 1 : 0); }
    void operator=(const char* text);
    void operator=(const Misc::CNull&) { InsertReplace(nullptr, 0); }

    void Set(int ch, size_t n = POSERR);
    void ToLower();
    void ToUpper();
    void FixSlashes();

protected:
    friend class CStringVar;
    CSubStringVar(CStringVar* var, size_t pos, size_t len)
        : CSubStringRef(var->m_pData + pos, len), m_pVar(var) {}
    void InsertReplace(const char* text, size_t n);

private:
    // Resizes the viewed part to n characters and returns where they start.
    char* Resize(size_t n);
    char* OwnedStart();

    CStringVar* m_pVar;
};

// A string that never borrows: its copying constructors copy the text into its own buffer.
class CStringEx : public CStringVar {
public:
    CStringEx() = default;
    CStringEx(const CStringEx& other) : CStringEx(static_cast<const CSubStringRef&>(other)) {}
    CStringEx(const CSubStringRef& view);

    CStringEx& operator=(const CStringEx& other) {
        CStringVar::operator=(other);
        return *this;
    }
    using CStringVar::operator=;
};

// Lends the buffer of another string: everything done to the alias happens in that string's buffer,
// and the alias gives the length back when it ends.
class CStringAlias : public CStringVar {
public:
    explicit CStringAlias(CStringVar& v);
    ~CStringAlias() override;
    using CStringVar::operator=;

private:
    friend class CStringVar;
    CStringAlias& operator=(const CStringAlias&) { return *this; }
    CStringVar* m_pAliased;
};

// A CStringVar whose inline buffer holds N + 7 characters.
template <size_t N>
class TString : public CStringVar {
public:
    TString() : CStringVar(N) {}
    TString(const CSubStringRef& view) : CStringVar(view, N) {}
    TString(const Language_Support::CLanguageStrg& strg) : CStringVar(strg, N) {}
    TString(const TString& other) : CStringVar(N) { CopyInit(other); }

    CStringVar& operator=(const TString& other) { return CStringVar::operator=(other); }
    using CStringVar::operator=;

private:
    char m_Extra[N];
};

// Holders of strings made by Dup; copies share the pointer and only Delete frees it.
class CStringRefPtr {
public:
    explicit CStringRefPtr(CStringRef* p = nullptr) : m_pString(p) {}
    CStringRefPtr& operator=(const Misc::CNull&) {
        m_pString = nullptr;
        return *this;
    }
    unsigned IsValid() const { return m_pString != nullptr; }
    CStringRef* operator->() const { return m_pString; }
    operator CStringRef*() const { return m_pString; }
    CStringRef& Release() {
        CStringRef* p = m_pString;
        m_pString = nullptr;
        return *p;
    }
    void Delete();

private:
    CStringRef* m_pString;
};

class CStringVarPtr {
public:
    explicit CStringVarPtr(CStringVar* p = nullptr) : m_pString(p) {}
    CStringVarPtr& operator=(const Misc::CNull&) {
        m_pString = nullptr;
        return *this;
    }
    unsigned IsValid() const { return m_pString != nullptr; }
    CStringVar* operator->() const { return m_pString; }
    operator CStringVar*() const { return m_pString; }
    CStringVar& Release() {
        CStringVar* p = m_pString;
        m_pString = nullptr;
        return *p;
    }
    void Delete();

private:
    CStringVar* m_pString;
};

extern template class TString<32>;
extern template class TString<64>;
extern template class TString<128>;
extern template class TString<256>;
extern template class TString<512>;
extern template class TString<2048>;

} // namespace TLX::Strings

// Strings format through streams (CStringVar::Format); the stream classes need the complete string
// classes above, so they follow here.
#include "TlxFormat.h"
