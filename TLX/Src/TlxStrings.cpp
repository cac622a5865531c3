// The string classes. Every growth goes through CStringVar::Alloc, which keeps the growth rule in
// one place and is the only raiser of the strings; a string that borrows its text takes its own
// copy there before anything writes to it.
#include "TlxStrings.h"

#include "TlxExceptions.h"
#include "TlxFormat.h"
#include "TlxLanguage.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace TLX::Strings {

namespace {

constexpr uint64_t MAX_CAPACITY = 0x4000000;

uint64_t RoundUp(uint64_t n, uint64_t unit) {
    return (n + unit - 1) / unit * unit;
}

int FoldByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares n bytes as unsigned values, folding A to Z when ignoring case; no stop at a NUL.
int CompareBytes(const char* a, const char* b, size_t n, int ignoreCase) {
    for (size_t i = 0; i < n; ++i) {
        int x = static_cast<unsigned char>(a[i]);
        int y = static_cast<unsigned char>(b[i]);
        if (ignoreCase) {
            x = FoldByte(static_cast<unsigned char>(x));
            y = FoldByte(static_cast<unsigned char>(y));
        }
        if (x != y)
            return x - y;
    }
    return 0;
}

// Counted comparison that stops at a NUL in either text, as strncmp and strncasecmp do.
int CompareCounted(const char* a, const char* b, size_t n, int ignoreCase) {
    return ignoreCase ? strncasecmp(a, b, n) : strncmp(a, b, n);
}

int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

const CStringRef _TBlank(" ", 1);
const CStringRef _TEmpty("", 0);
const CStringRef _TFNL("\r\n", 2);
const CStringRef _TNL("\n", 1);

// ---- CSubStringRef --------------------------------------------------------------------------

CSubStringRef CSubStringRef::operator()(size_t pos, size_t len) const {
    if (pos > m_uLength)
        return CSubStringRef(m_pData, 0);
    size_t rest = m_uLength - pos;
    return CSubStringRef(m_pData + pos, len < rest ? len : rest);
}

int CSubStringRef::Compare(const CSubStringRef& other, int ignoreCase) const {
    size_t n = m_uLength < other.m_uLength ? m_uLength : other.m_uLength;
    int r = CompareBytes(m_pData, other.m_pData, n, ignoreCase);
    if (r != 0)
        return r;
    if (m_uLength == other.m_uLength)
        return 0;
    return m_uLength > other.m_uLength ? 1 : -1;
}

int CSubStringRef::Compare(const char* other, int ignoreCase) const {
    int r = CompareCounted(m_pData, other, m_uLength, ignoreCase);
    if (r == 0 && strnlen(other, m_uLength + 1) > m_uLength)
        return -1;
    return r;
}

int CSubStringRef::Compare(size_t count, const CSubStringRef& other, int ignoreCase) const {
    if (count == 0 || count > m_uLength)
        count = m_uLength;
    size_t n = count < other.m_uLength ? count : other.m_uLength;
    return CompareBytes(m_pData, other.m_pData, n, ignoreCase);
}

int CSubStringRef::Compare(size_t count, const char* other, int ignoreCase) const {
    if (count == 0 || count > m_uLength)
        count = m_uLength;
    return CompareCounted(m_pData, other, count, ignoreCase);
}

bool CSubStringRef::operator==(const CSubStringRef& other) const {
    return m_uLength == other.m_uLength && memcmp(m_pData, other.m_pData, m_uLength) == 0;
}

bool CSubStringRef::operator==(const char* other) const {
    return strncmp(m_pData, other, m_uLength) == 0 && other[strnlen(other, m_uLength)] == 0 &&
           strnlen(other, m_uLength) == m_uLength;
}

uint64_t CSubStringRef::Find(int ch, uint64_t start) const {
    if (start >= m_uLength)
        return POSERR;
    const void* p = memchr(m_pData + start, ch, m_uLength - start);
    return p ? static_cast<const char*>(p) - m_pData : POSERR;
}

uint64_t CSubStringRef::Find(const CSubStringRef& pattern, uint64_t start) const {
    if (start > m_uLength)
        return POSERR;
    if (EndsAtNul() && pattern.EndsAtNul()) {
        const char* p = strstr(m_pData + start, pattern.m_pData);
        return p ? p - m_pData : POSERR;
    }
    if (pattern.m_uLength == 0)
        return start;
    for (uint64_t pos = start; pos < m_uLength; ++pos) {
        if (m_pData[pos] != pattern.m_pData[0])
            continue;
        if (m_uLength - pos < pattern.m_uLength)
            return POSERR;
        if (memcmp(m_pData + pos, pattern.m_pData, pattern.m_uLength) == 0)
            return pos;
    }
    return POSERR;
}

uint64_t CSubStringRef::Find(const char* pattern, uint64_t start) const {
    if (EndsAtNul()) {
        if (start > m_uLength)
            return POSERR;
        const char* p = strstr(m_pData + start, pattern);
        return p ? p - m_pData : POSERR;
    }
    return Find(CSubStringRef(pattern, strlen(pattern)), start);
}

uint64_t CSubStringRef::FindLast(int ch, uint64_t stop) const {
    for (uint64_t pos = m_uLength; pos > stop;) {
        --pos;
        if (m_pData[pos] == static_cast<char>(ch))
            return pos;
    }
    return POSERR;
}

namespace {

uint64_t Span(const CSubStringRef& view, const char* set, bool wantMember) {
    if (view.Length() == 0 || !set || !*set)
        return CSubStringRef::POSERR;
    bool member[256] = {};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(set); *p; ++p)
        member[*p] = true;
    for (size_t i = 0; i < view.Length(); ++i)
        if (member[static_cast<unsigned char>(view[i])] == wantMember)
            return i;
    return CSubStringRef::POSERR;
}

} // namespace

uint64_t CSubStringRef::SpanExcluding(const char* set) const {
    return Span(*this, set, false);
}
uint64_t CSubStringRef::SpanIncluding(const char* set) const {
    return Span(*this, set, true);
}

CStringRefPtr CSubStringRef::Dup() const {
    size_t size = RoundUp(sizeof(CStringRef) + m_uLength + 1, 2);
    Threading::CThrowState ts;
    try {
        void* block = malloc(size);
        if (!block)
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        char* text = static_cast<char*>(block) + sizeof(CStringRef);
        memcpy(text, m_pData, m_uLength);
        text[m_uLength] = 0;
        return CStringRefPtr(new (block) CStringRef(text, m_uLength));
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CStringRefPtr();
    }
}

CStringVarPtr CSubStringRef::Dup(size_t extra) const {
    // The inline buffer is the last member of CStringVar.
    constexpr size_t fixed = sizeof(CStringVar) - sizeof(CStringVar::m_Buffer);
    size_t chars = extra > m_uLength ? extra : m_uLength;
    size_t size = RoundUp(fixed + chars + 1, 16);
    if (size < sizeof(CStringVar))
        size = sizeof(CStringVar);
    Threading::CThrowState ts;
    try {
        void* block = malloc(size);
        if (!block)
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        // The inline buffer runs to the end of the block: capacity = size - fixed - 1 = extra + 7.
        auto* var = new (block) CStringVar(size - fixed - 8);
        memcpy(const_cast<char*>(var->m_pData), m_pData, m_uLength);
        var->SetLength(m_uLength);
        return CStringVarPtr(var);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CStringVarPtr();
    }
}

// ---- CStringRef -----------------------------------------------------------------------------

int CStringRef::Compare(const CStringRef& other, int ignoreCase) const {
    return Compare(other.m_pData, ignoreCase);
}

int CStringRef::Compare(const char* other, int ignoreCase) const {
    return ignoreCase ? strcasecmp(m_pData, other) : Sign(strcmp(m_pData, other));
}

int CStringRef::Compare(size_t count, const CStringRef& other, int ignoreCase) const {
    return Compare(count, other.m_pData, ignoreCase);
}

int CStringRef::Compare(size_t count, const char* other, int ignoreCase) const {
    return CompareCounted(m_pData, other, count ? count : m_uLength, ignoreCase);
}

uint64_t CStringRef::Find(const CStringRef& pattern, uint64_t start) const {
    return Find(pattern.m_pData, start);
}

uint64_t CStringRef::Find(const char* pattern, uint64_t start) const {
    if (start > m_uLength)
        return POSERR;
    const char* p = strstr(m_pData + start, pattern);
    return p ? p - m_pData : POSERR;
}

// ---- CStringVar: states and growth ----------------------------------------------------------

CStringVar::CStringVar(size_t extra) : CStringRef() {
    m_pData = m_Buffer;
    m_uLength = 0;
    m_uCapacity = extra + 7;
    m_Buffer[0] = 0;
}

CStringVar::~CStringVar() {
    if (m_uCapacity != 0 && m_pData != m_Buffer && m_pData)
        free(const_cast<char*>(m_pData));
}

bool CStringVar::IsAlias() const {
    return !IsInline() && m_uCapacity != 0 && !RememberedInline();
}

uint64_t CStringVar::RememberedInline() const {
    uint64_t v;
    memcpy(&v, m_Buffer, sizeof v);
    return v;
}

void CStringVar::Remember(uint64_t inlineCapacity) {
    memcpy(m_Buffer, &inlineCapacity, sizeof inlineCapacity);
}

void CStringVar::BackToEmptyInline() {
    uint64_t inlineCapacity = IsInline() ? m_uCapacity : RememberedInline();
    m_pData = m_Buffer;
    m_uCapacity = inlineCapacity;
    SetLength(0);
}

unsigned CStringVar::Alloc(size_t n) {
    Threading::CThrowState ts;
    try {
        if (m_uCapacity == 0) {
            // Borrowed text: take an own copy, inline when it fits.
            uint64_t inlineCapacity = RememberedInline();
            const char* text = m_pData;
            if (m_uLength <= inlineCapacity) {
                memmove(m_Buffer, text, m_uLength);
                m_pData = m_Buffer;
                m_uCapacity = inlineCapacity;
            } else {
                uint64_t size = RoundUp(m_uLength + 1, 16);
                char* block = static_cast<char*>(malloc(size));
                if (!block)
                    TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
                memcpy(block, text, m_uLength);
                m_pData = block;
                m_uCapacity = size - 1;
            }
            SetLength(m_uLength);
        }
        if (m_uCapacity > MAX_CAPACITY) {
            TLX_TRACE(0x40000000, "Maximum buff size (%d) already reached", m_uCapacity);
            TLX_RAISE(ts, TLX_ERR_MAX_COUNT, "");
        }
        if (m_uCapacity - m_uLength >= n)
            return 1;

        uint64_t c;
        if (m_uLength >= 0x2000)
            c = RoundUp(m_uCapacity + 4096, 4096);
        else if (m_uLength >= 1)
            c = 2 * m_uCapacity + 1;
        else
            c = n + 1;
        uint64_t size = c > m_uLength + n ? c : m_uLength + n + 1;
        size = RoundUp(size, 16);

        if (IsInline()) {
            char* block = static_cast<char*>(malloc(size));
            if (!block)
                TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
            memcpy(block, m_Buffer, m_uLength + 1);
            Remember(m_uCapacity);
            m_pData = block;
            m_uCapacity = size - 1;
        } else if (IsAlias()) {
            auto* alias = static_cast<CStringAlias*>(this);
            CStringVar* v = alias->m_pAliased;
            v->m_uLength = m_uLength;
            if (!v->Alloc(n))
                return 0;
            m_pData = v->m_pData;
            m_uCapacity = v->m_uCapacity;
        } else if (RememberedInline() >= m_uLength + n) {
            char* block = const_cast<char*>(m_pData);
            uint64_t inlineCapacity = RememberedInline();
            memcpy(m_Buffer, block, m_uLength + 1);
            free(block);
            m_pData = m_Buffer;
            m_uCapacity = inlineCapacity;
        } else if (m_uLength == 0) {
            char* block = static_cast<char*>(malloc(size));
            if (!block)
                TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
            free(const_cast<char*>(m_pData));
            block[0] = 0;
            m_pData = block;
            m_uCapacity = size - 1;
        } else {
            char* block = static_cast<char*>(realloc(const_cast<char*>(m_pData), size));
            if (!block)
                TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
            m_pData = block;
            m_uCapacity = size - 1;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CStringVar::AllocCopy(const char* text, size_t n) {
    if (!text) {
        if (m_uCapacity == 0 && !Alloc(0))
            return 0;
        SetLength(m_uLength);
        return 1;
    }
    size_t count = n ? strnlen(text, n) : strlen(text);
    if (count == 0)
        return 1;
    // The text may lie in this string's own buffer, which can move while it grows.
    bool inside = text >= m_pData && text <= m_pData + m_uLength;
    size_t offset = text - m_pData;
    if (!Alloc(count))
        return 0;
    if (inside)
        text = m_pData + offset;
    memmove(const_cast<char*>(m_pData) + m_uLength, text, count);
    SetLength(m_uLength + count);
    return 1;
}

void CStringVar::InitWith(const CSubStringRef& view, size_t extra) {
    if (view.EndsAtNul()) {
        m_pData = view.m_pData;
        m_uLength = view.m_uLength;
        m_uCapacity = 0;
        Remember(extra + 7);
        return;
    }
    CopyInit(view);
}

void CStringVar::CopyInit(const CSubStringRef& view) {
    if (view.m_uLength >= m_uCapacity && !Alloc(view.m_uLength + 1))
        return;
    memcpy(const_cast<char*>(m_pData), view.m_pData, view.m_uLength);
    SetLength(view.m_uLength);
}

void CStringVar::InitWith(const Language_Support::CLanguageStrg& strg, size_t extra) {
    if (strg.IsUTF8()) {
        strg.UTF8ToChar(*this, 1);
        return;
    }
    const char* text = strg.GetText();
    if (!text)
        return;
    InitWith(CStringRef(text, strlen(text)), extra);
}

CStringVar& CStringVar::Assign(const char* text, size_t length) {
    if (!text || length == 0) {
        if (m_uCapacity == 0)
            BackToEmptyInline();
        else
            SetLength(0);
        return *this;
    }
    if (length >= m_uCapacity) {
        bool inside = text >= m_pData && text <= m_pData + m_uLength;
        size_t offset = text - m_pData;
        if (!Alloc(length + 1))
            return *this;
        if (inside)
            text = m_pData + offset;
    }
    memmove(const_cast<char*>(m_pData), text, length);
    SetLength(length);
    return *this;
}

// ---- CStringVar: assignments and appends ----------------------------------------------------

CStringVar& CStringVar::operator=(const Language_Support::CLanguageStrg& strg) {
    strg.UTF8ToChar(*this, 1);
    return *this;
}

CStringVar& CStringVar::operator=(Output_Streams::CFormatResortBuffer& resort) {
    Assign(nullptr, 0);
    resort.PutInOrder(*this);
    return *this;
}

CStringVar& CStringVar::operator=(char ch) {
    if (m_uCapacity == 0 && !Alloc(1))
        return *this;
    const_cast<char*>(m_pData)[0] = ch;
    SetLength(ch ? 1 : 0);
    return *this;
}

CStringVar& CStringVar::operator=(const char* text) {
    if (text >= m_pData && text <= m_pData + m_uLength && m_uCapacity != 0) {
        // Part of this string's own text: move it to the front.
        size_t length = strlen(text);
        memmove(const_cast<char*>(m_pData), text, length);
        SetLength(length);
        return *this;
    }
    if (m_uCapacity == 0)
        BackToEmptyInline();
    else
        SetLength(0);
    AllocCopy(text, 0);
    return *this;
}

const Misc::CNull& CStringVar::operator=(const Misc::CNull& null) {
    Assign(nullptr, 0);
    return null;
}

CStringVar& CStringVar::operator+=(const CSubStringRef& view) {
    if (view.m_uLength == 0)
        return *this;
    if (m_uCapacity - m_uLength < view.m_uLength || m_uCapacity == 0)
        return Cat(view.m_pData, view.m_uLength);
    memmove(const_cast<char*>(m_pData) + m_uLength, view.m_pData, view.m_uLength);
    SetLength(m_uLength + view.m_uLength);
    return *this;
}

CStringVar& CStringVar::operator+=(const Language_Support::CLanguageStrg& strg) {
    strg.UTF8ToChar(*this, 0);
    return *this;
}

CStringVar& CStringVar::operator+=(Output_Streams::CFormatResortBuffer& resort) {
    resort.PutInOrder(*this);
    return *this;
}

CStringVar& CStringVar::operator+=(char ch) {
    if ((m_uLength == m_uCapacity || m_uCapacity == 0) && !Alloc(m_uCapacity + 1))
        return *this;
    const_cast<char*>(m_pData)[m_uLength] = ch;
    SetLength(m_uLength + 1);
    return *this;
}

CSubStringVar CStringVar::operator()(size_t pos, size_t len) {
    return CSubStringVar(this, pos, len);
}

CSubStringVar CStringVar::operator()(size_t pos) {
    return CSubStringVar(this, pos, m_uLength - pos);
}

// ---- CStringVar: other changes --------------------------------------------------------------

CStringVar& CStringVar::Cut(size_t n) {
    if (n <= m_uLength && (m_uCapacity != 0 || Alloc(0)))
        SetLength(n);
    return *this;
}

char* CStringVar::Lock(size_t n, unsigned clear) {
    if (clear)
        Assign(nullptr, 0);
    if ((m_uCapacity - m_uLength < n || m_uCapacity == 0) && !Alloc(n + m_uLength))
        return nullptr;
    return const_cast<char*>(m_pData) + m_uLength;
}

void CStringVar::Unlock(size_t n) {
    if (n == 0)
        m_uLength = strlen(m_pData);
    else
        SetLength(n);
}

CStringVar& CStringVar::Set(int ch, size_t n) {
    if (n == POSERR)
        n = m_uLength;
    if (n == 0)
        return *this;
    if ((m_uCapacity < n || m_uCapacity == 0) && !Alloc(n))
        return *this;
    memset(const_cast<char*>(m_pData), ch, n);
    if (n > m_uLength)
        SetLength(n);
    return *this;
}

CStringVar& CStringVar::ToLower(size_t from) {
    char* p = Writable();
    for (size_t i = from; i < m_uLength; ++i)
        p[i] = static_cast<char>(tolower(static_cast<unsigned char>(p[i])));
    return *this;
}

CStringVar& CStringVar::ToUpper(size_t from) {
    char* p = Writable();
    for (size_t i = from; i < m_uLength; ++i)
        p[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
    return *this;
}

CStringVar& CStringVar::FixSlashes() {
    char* p = Writable();
    for (size_t i = 0; i < m_uLength; ++i)
        if (p[i] == '\\')
            p[i] = PATH_SLASH;
    return *this;
}

CStringVar& CStringVar::FreeExtra() {
    if (IsInline() || m_uCapacity == 0 || IsAlias() || m_uCapacity - m_uLength <= 15)
        return *this;
    uint64_t inlineCapacity = RememberedInline();
    char* block = const_cast<char*>(m_pData);
    if (m_uLength <= inlineCapacity) {
        memcpy(m_Buffer, block, m_uLength + 1);
        free(block);
        m_pData = m_Buffer;
        m_uCapacity = inlineCapacity;
        return *this;
    }
    uint64_t size = RoundUp(m_uLength + 1, 16);
    char* smaller = static_cast<char*>(realloc(block, size));
    if (!smaller) {
        Threading::CThrowState ts;
        try {
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        } catch (unsigned) {
            TLX_THROW_NEXT(ts);
            return *this;
        }
    }
    m_pData = smaller;
    m_uCapacity = size - 1;
    return *this;
}

Output_Streams::CFormatStream CStringVar::Format(const char* fmt) {
    return Internals::CStringStreamBuffer::Take(this)->Format(fmt);
}

CStringVar& CStringVar::operator>>(char*& out) {
    if (!IsInline() && m_uCapacity != 0 && !IsAlias()) {
        out = const_cast<char*>(m_pData);
        BackToEmptyInline();
        return *this;
    }
    out = static_cast<char*>(malloc(m_uLength + 1));
    if (out)
        memcpy(out, m_pData, m_uLength + 1);
    BackToEmptyInline();
    return *this;
}

CStringVar& CStringVar::operator>>(CStringVar& target) {
    if (&target == this)
        return *this;
    if (IsInline() || m_uCapacity == 0 || IsAlias() || target.IsAlias()) {
        target.Assign(m_pData, m_uLength);
        BackToEmptyInline();
        return *this;
    }
    if (target.IsInline())
        target.Remember(target.m_uCapacity);
    else if (target.m_uCapacity != 0)
        free(const_cast<char*>(target.m_pData));
    target.m_pData = m_pData;
    target.m_uCapacity = m_uCapacity;
    target.m_uLength = m_uLength;
    BackToEmptyInline();
    return *this;
}

// ---- CSubStringVar --------------------------------------------------------------------------

void CSubStringVar::operator=(const char* text) {
    InsertReplace(text, text ? strlen(text) : 0);
}

char* CSubStringVar::OwnedStart() {
    if (m_pVar->m_uCapacity == 0) {
        size_t offset = m_pData - m_pVar->m_pData;
        if (!m_pVar->Alloc(0))
            return nullptr;
        m_pData = m_pVar->m_pData + offset;
    }
    return const_cast<char*>(m_pData);
}

char* CSubStringVar::Resize(size_t n) {
    char* start = OwnedStart();
    if (!start)
        return nullptr;
    CStringVar& v = *m_pVar;
    size_t offset = start - v.m_pData;
    size_t tail = v.m_uLength - offset - m_uLength + 1;
    if (n > m_uLength) {
        size_t d = n - m_uLength;
        if (v.m_uCapacity - v.m_uLength < d && !v.Alloc(v.m_uLength + d))
            return nullptr;
        start = const_cast<char*>(v.m_pData) + offset;
        m_pData = start;
        memmove(start + n, start + m_uLength, tail);
        v.m_uLength += d;
    } else if (n < m_uLength) {
        memmove(start + n, start + m_uLength, tail);
        v.m_uLength -= m_uLength - n;
    }
    return start;
}

void CSubStringVar::InsertReplace(const char* text, size_t n) {
    if (n == 0) {
        if (m_uLength != 0)
            Resize(0);
        return;
    }
    const CStringVar& v = *m_pVar;
    TString<256> copy;
    if (text >= v.m_pData && text <= v.m_pData + v.m_uLength) {
        copy.Cat(text, n);
        text = copy.C_Str();
        n = copy.Length();
    }
    if (char* start = Resize(n))
        memcpy(start, text, n);
}

void CSubStringVar::Set(int ch, size_t n) {
    if (n == POSERR)
        n = m_uLength;
    if (char* start = Resize(n))
        memset(start, ch, n);
}

void CSubStringVar::ToLower() {
    if (char* p = OwnedStart())
        for (size_t i = 0; i < m_uLength; ++i)
            p[i] = static_cast<char>(tolower(static_cast<unsigned char>(p[i])));
}

void CSubStringVar::ToUpper() {
    if (char* p = OwnedStart())
        for (size_t i = 0; i < m_uLength; ++i)
            p[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
}

void CSubStringVar::FixSlashes() {
    if (char* p = OwnedStart())
        for (size_t i = 0; i < m_uLength; ++i)
            if (p[i] == '\\')
                p[i] = PATH_SLASH;
}

// ---- CStringEx, CStringAlias, holders -------------------------------------------------------

CStringEx::CStringEx(const CSubStringRef& view) {
    if (view.Length() > 6 && !Alloc(view.Length() + 1))
        return;
    memcpy(const_cast<char*>(m_pData), view.data(), view.Length());
    SetLength(view.Length());
}

CStringAlias::CStringAlias(CStringVar& v) : m_pAliased(&v) {
    // The alias writes into v's buffer, so v must own one.
    if (v.m_uCapacity == 0)
        v.Alloc(0);
    m_pData = v.m_pData;
    m_uLength = v.m_uLength;
    m_uCapacity = v.m_uCapacity;
    Remember(0);
    v.m_uLength = 0;
}

CStringAlias::~CStringAlias() {
    m_pAliased->m_uLength = m_uLength;
    m_uCapacity = 0;
}

void CStringRefPtr::Delete() {
    if (!m_pString)
        return;
    m_pString->~CStringRef();
    free(m_pString);
    m_pString = nullptr;
}

void CStringVarPtr::Delete() {
    if (!m_pString)
        return;
    m_pString->~CStringVar();
    free(m_pString);
    m_pString = nullptr;
}

template class TString<32>;
template class TString<64>;
template class TString<128>;
template class TString<256>;
template class TString<512>;
template class TString<2048>;

} // namespace TLX::Strings
