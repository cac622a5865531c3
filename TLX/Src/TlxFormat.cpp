// The format stream, its field parser and renderers, and the character, string and positional
// buffers. A failing check records itself in the buffer and throws an internal signal (a pointer to
// its source record); the operator that was running catches it and lets the buffer decide whether
// the error is swallowed or raised as TLX_ERR_STREAM_OUTPUT. Once a buffer has failed, every
// further step on it fails at once, so a broken expression writes nothing more.
#include "TlxFormat.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace TLX::Output_Streams {

using Exceptions::SOURCE_INFO;

namespace {

constexpr const char LOWER_DIGITS[] = "0123456789abcdef";
constexpr const char UPPER_DIGITS[] = "0123456789ABCDEF";
constexpr size_t NUMBER_AREA = 66;

// Raises TLX_ERR_STREAM_OUTPUT for a failed check and ends it at once, for places that must not
// throw.
void EndFormatError(const SOURCE_INFO& failedCheck) {
    Threading::CThrowState ts;
    try {
        ts.StartException(failedCheck.uLine)
            .prepareThrow(TLX_ERR_STREAM_OUTPUT, failedCheck, nullptr)
            .tryThrow();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
}

} // namespace

// ---- CFormatStreamBuffer --------------------------------------------------------------------

namespace Base_Classes {

unsigned CFormatStreamBuffer::Flush(unsigned) {
    return 1;
}

CFormatStream CFormatStreamBuffer::Format(const char* fmt) {
    return CFormatStream(this, fmt);
}

unsigned CFormatStreamBuffer::Reset() {
    m_uColumn = 0;
    m_uLeftMargin = 0;
    m_pErrorSource = nullptr;
    return 1;
}

void CFormatStreamBuffer::Fail(const SOURCE_INFO& site) {
    if (!m_pErrorSource)
        m_pErrorSource = &site;
    throw m_pErrorSource;
}

void CFormatStreamBuffer::Catch() {
    if (!m_pErrorSource)
        m_pErrorSource = &TLX_SOURCE_INFO();
    if (m_uOptions & OPT_SWALLOW_ERRORS)
        return;
    Threading::CThrowState ts;
    try {
        ts.StartException(m_pErrorSource->uLine)
            .prepareThrow(TLX_ERR_STREAM_OUTPUT, *m_pErrorSource, nullptr)
            .tryThrow();
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

} // namespace Base_Classes

// ---- CFormatStream: life cycle --------------------------------------------------------------

CFormatStream::CFormatStream(Base_Classes::CFormatStreamBuffer* buffer, const char* fmt)
    : m_pFormat(new std::string(fmt ? fmt : "")), m_pBuffer(buffer) {
    m_pPos = m_pFormat->c_str();
}

CFormatStream::CFormatStream(const CFormatStream& other)
    : m_pFormat(new std::string(*other.m_pFormat)), m_uFieldMargin(other.m_uFieldMargin),
      m_Align(other.m_Align), m_uWidth(other.m_uWidth), m_Sign(other.m_Sign), m_Fill(other.m_Fill),
      m_uBase(other.m_uBase), m_Upper(other.m_Upper), m_uPrecCount(other.m_uPrecCount),
      m_Kind(other.m_Kind), m_pBuffer(other.m_pBuffer), m_State(other.m_State) {
    memcpy(m_Precision, other.m_Precision, sizeof m_Precision);
    m_pPos = m_pFormat->c_str();
}

CFormatStream& CFormatStream::operator=(const CFormatStream& other) {
    if (this == &other)
        return *this;
    *m_pFormat = *other.m_pFormat;
    m_uFieldMargin = other.m_uFieldMargin;
    m_Align = other.m_Align;
    m_uWidth = other.m_uWidth;
    m_Sign = other.m_Sign;
    m_Fill = other.m_Fill;
    m_uBase = other.m_uBase;
    m_Upper = other.m_Upper;
    m_uPrecCount = other.m_uPrecCount;
    m_Kind = other.m_Kind;
    memcpy(m_Precision, other.m_Precision, sizeof m_Precision);
    m_pBuffer = other.m_pBuffer;
    m_State = other.m_State;
    m_pPos = m_pFormat->c_str();
    return *this;
}

CFormatStream::~CFormatStream() {
    Base_Classes::CFormatStreamBuffer* buffer = m_pBuffer;
    try {
        if (!buffer->m_pErrorSource) {
            WriteRest();
            buffer->Flush(0);
        }
    } catch (const SOURCE_INFO* failed) {
        if (!(buffer->m_uOptions & Base_Classes::CFormatStreamBuffer::OPT_SWALLOW_ERRORS))
            EndFormatError(*failed);
    }
    delete m_pFormat;
    m_pFormat = nullptr;
    if (buffer->m_uOptions & Base_Classes::CFormatStreamBuffer::OPT_SIGNAL_FORMAT_END) {
        // The buffer may return to its thread's cache here (or be deleted with a temporary thread
        // control block): nothing of it is touched afterwards.
        try {
            buffer->SignalFormatEnd();
        } catch (const SOURCE_INFO* failed) {
            EndFormatError(*failed);
        }
    }
}

void CFormatStream::doThrow(const SOURCE_INFO& site) {
    m_pBuffer->Fail(site);
}

void CFormatStream::Catch() {
    m_pBuffer->Catch();
}

template <class F>
CFormatStream& CFormatStream::Guarded(F&& step) {
    try {
        step();
    } catch (const SOURCE_INFO*) {
        Catch();
    }
    return *this;
}

void CFormatStream::WriteRest() {
    if (!m_pPos)
        return;
    m_uFieldMargin = m_pBuffer->m_uLeftMargin;
    m_Align = 0;
    m_Upper = 0;
    const char* p = m_pPos;
    m_pPos = nullptr;
    for (const char* pair; (pair = strstr(p, "%%")) != nullptr; p = pair + 2)
        FormatedWrite(p, pair - p + 1, 1);
    FormatedWrite(p, strlen(p), 1);
}

void CFormatStream::Complete() {
    Guarded([&] {
        if (!m_pBuffer->m_pErrorSource)
            WriteRest();
    });
}

CFormatStream& CFormatStream::operator>>(const char* text) {
    return Guarded([&] {
        if (m_pBuffer->m_pErrorSource || m_State != STATE_BEFORE_FIELD)
            doThrow(TLX_SOURCE_INFO());
        WriteRest();
        m_pPos = text;
    });
}

// ---- Field parser ---------------------------------------------------------------------------

unsigned CFormatStream::GetFormatParameters(uint64_t value, unsigned isInteger) {
    if (m_pBuffer->m_pErrorSource)
        doThrow(*m_pBuffer->m_pErrorSource);
    const char* p = m_pPos;
    if (m_State == STATE_BEFORE_FIELD) {
        if (m_pBuffer->m_uOptions & Base_Classes::CFormatStreamBuffer::OPT_SIGNAL_NEW_FIELD)
            m_pBuffer->SignalNewFormatField();
        m_uFieldMargin = m_pBuffer->m_uLeftMargin;
        m_Align = 0;
        m_uWidth = 0;
        m_Sign = 0;
        m_Upper = 0;
        m_uPrecCount = 0;
        m_Fill = ' ';
        for (;;) {
            if (!p)
                return FIELD_NONE;
            const char* percent = strchr(p, '%');
            if (!percent) {
                m_pPos = nullptr;
                FormatedWrite(p, strlen(p), 1);
                return FIELD_NONE;
            }
            if (percent[1] == '%') {
                m_pPos = percent + 2;
                FormatedWrite(p, percent - p + 1, 1);
                p = m_pPos;
                continue;
            }
            m_pPos = percent + 1;
            FormatedWrite(p, percent - p, 1);
            p = m_pPos;
            break;
        }
        if (*p == '!') {
            m_uFieldMargin = m_pBuffer->GetColumn();
            ++p;
        }
        switch (*p) {
        case '-':
        case '=':
        case '+':
            m_Align = *p == '-' ? 1 : *p == '=' ? 2 : 3;
            if (!*++p)
                doThrow(TLX_SOURCE_INFO());
            m_Fill = static_cast<unsigned char>(*p++);
            if (!*p)
                doThrow(TLX_SOURCE_INFO());
            break;
        case '0':
            m_Align = 3;
            m_Fill = '0';
            ++p;
            break;
        default:
            break;
        }
        if (*p == '*') {
            if (!isInteger)
                doThrow(TLX_SOURCE_INFO());
            m_uWidth = static_cast<unsigned>(value);
            m_pPos = p + 1;
            m_State = STATE_AFTER_STAR;
            return FIELD_STAR_TAKEN;
        }
        while (isdigit(static_cast<unsigned char>(*p)))
            m_uWidth = m_uWidth * 10 + (*p++ - '0');
    }
    m_State = STATE_BEFORE_FIELD;
    while (*p == '.') {
        if (m_uPrecCount == 5)
            doThrow(TLX_SOURCE_INFO());
        ++p;
        if (*p == '*') {
            if (!isInteger)
                doThrow(TLX_SOURCE_INFO());
            m_Precision[m_uPrecCount++] = static_cast<unsigned>(value);
            m_pPos = p + 1;
            m_State = STATE_AFTER_STAR;
            return FIELD_STAR_TAKEN;
        }
        if (!isdigit(static_cast<unsigned char>(*p)))
            doThrow(TLX_SOURCE_INFO());
        unsigned v = 0;
        while (isdigit(static_cast<unsigned char>(*p)))
            v = v * 10 + (*p++ - '0');
        m_Precision[m_uPrecCount++] = v;
    }
    if (m_uWidth == 0)
        m_Align = 0;
    bool integerLetter = true;
    switch (*p) {
    case 'c':
    case 'C':
        m_Kind = KIND_CHAR;
        break;
    case 'd':
        m_Kind = KIND_SIGNED;
        m_uBase = 10;
        break;
    case 'D':
        m_Kind = KIND_SIGNED;
        m_uBase = 10;
        m_Sign = '+';
        break;
    case 'x':
    case 'X':
        m_Kind = KIND_UNSIGNED;
        m_uBase = 16;
        break;
    case 'o':
        m_Kind = KIND_UNSIGNED;
        m_uBase = 8;
        break;
    case 'b':
        m_Kind = KIND_UNSIGNED;
        m_uBase = 2;
        break;
    case 's':
    case 'S':
        m_Kind = KIND_TEXT;
        integerLetter = false;
        break;
    case 'p':
    case 'P':
        m_Kind = KIND_POINTER;
        m_uBase = 16;
        integerLetter = false;
        break;
    case 'h':
    case 'H':
        m_Kind = KIND_HEX_DUMP;
        integerLetter = false;
        break;
    default:
        doThrow(TLX_SOURCE_INFO());
    }
    if (integerLetter != (isInteger != 0))
        doThrow(TLX_SOURCE_INFO());
    m_Upper = isupper(static_cast<unsigned char>(*p)) ? 1 : 0;
    if (*p == 'D')
        m_Upper = 0;
    m_pPos = p + 1;
    return FIELD_READY;
}

// ---- Writing --------------------------------------------------------------------------------

unsigned CFormatStream::FormatedWrite(const char* text, size_t count, unsigned lineEnds) {
    if (!text || (count == 0 && m_Align == 0))
        return 1;
    Base_Classes::CFormatStreamBuffer* b = m_pBuffer;
    size_t w = m_uWidth;
    size_t pos = 0;
    do {
        size_t end = count;
        bool lineEnd = false;
        if (lineEnds) {
            if (const void* nl = memchr(text + pos, '\n', count - pos)) {
                end = static_cast<const char*>(nl) - text;
                lineEnd = true;
            }
        }
        const char* segment = text + pos;
        size_t length = end - pos;
        if (b->m_uColumn < m_uFieldMargin) {
            b->Fill(' ', m_uFieldMargin - b->m_uColumn);
            b->m_uColumn = m_uFieldMargin;
        }
        switch (m_Align) {
        case 1:
            b->Write(segment, length < w ? length : w, m_Upper);
            if (length < w)
                b->Fill(m_Fill, w - length);
            b->m_uColumn += w;
            break;
        case 2:
            if (length < w) {
                size_t before = (w - length) / 2;
                b->Fill(m_Fill, before);
                b->Write(segment, length, m_Upper);
                b->Fill(m_Fill, w - length - before);
            } else {
                b->Write(segment, w, m_Upper);
            }
            b->m_uColumn += w;
            break;
        case 3:
            if (length < w) {
                b->Fill(m_Fill, w - length);
                b->Write(segment, length, m_Upper);
                b->m_uColumn += w;
            } else {
                b->Write(segment, length, m_Upper);
                b->m_uColumn += length;
            }
            break;
        default:
            b->Write(segment, length + (lineEnd ? 1 : 0), m_Upper);
            b->m_uColumn += length;
            break;
        }
        if (lineEnd) {
            if (m_Align)
                b->Write("\n", 1, 0);
            b->m_uColumn = 0;
        }
        pos = end + (lineEnd ? 1 : 0);
    } while (pos < count);
    return 1;
}

char* CFormatStream::UIntToString(char* areaEnd, uint64_t value, bool is64) {
    char* p = areaEnd;
    if (m_Kind == KIND_CHAR) {
        unsigned char c = static_cast<unsigned char>(value);
        *--p = static_cast<char>(m_Upper ? toupper(c) : c);
        m_Upper = 0;
        return p;
    }
    if (m_Kind == KIND_SIGNED) {
        bool negative = is64 ? static_cast<int64_t>(value) < 0 : static_cast<int32_t>(value) < 0;
        if (negative) {
            m_Sign = '-';
            value = is64 ? 0 - value : static_cast<uint32_t>(0u - static_cast<uint32_t>(value));
        }
    }
    const char* digits = m_Upper ? UPPER_DIGITS : LOWER_DIGITS;
    unsigned base = m_uBase ? m_uBase : 10;
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value);
    if (m_Kind == KIND_SIGNED && m_Sign)
        *--p = static_cast<char>(m_Sign);
    m_Upper = 0;
    return p;
}

void CFormatStream::FormatInteger(uint64_t value, bool is64) {
    unsigned r = GetFormatParameters(value, 1);
    if (r == FIELD_STAR_TAKEN)
        return;
    if (r == FIELD_NONE) {
        // No field left: appended in base 10 as the last field's kind says.
        m_Align = 0;
        m_uBase = 10;
        m_Sign = 0;
        if (m_Kind > KIND_UNSIGNED)
            m_Kind = KIND_UNSIGNED;
    }
    char area[NUMBER_AREA];
    char* text = UIntToString(area + NUMBER_AREA, value, is64);
    FormatedWrite(text, area + NUMBER_AREA - text, 0);
}

CFormatStream& CFormatStream::FormatInt(unsigned v) {
    return Guarded([&] { FormatInteger(v, false); });
}

CFormatStream& CFormatStream::FormatInt(unsigned long long v) {
    return Guarded([&] { FormatInteger(v, true); });
}

void CFormatStream::FormatPointer(const void* pointer, unsigned parameters) {
    int kind = m_Kind;
    unsigned base = m_uBase;
    if (parameters == FIELD_NONE) {
        m_Align = 0;
        m_Upper = 0;
    }
    m_Kind = KIND_UNSIGNED;
    m_uBase = 16;
    char area[NUMBER_AREA];
    char* text = UIntToString(area + NUMBER_AREA, reinterpret_cast<uintptr_t>(pointer), true);
    FormatedWrite(text, area + NUMBER_AREA - text, 0);
    m_Kind = kind;
    m_uBase = base;
}

void CFormatStream::FormatText(const char* text, size_t count, bool terminated) {
    unsigned r = GetFormatParameters(0, 0);
    if (r == FIELD_NONE || m_Kind == KIND_TEXT) {
        FormatedWrite(text, count, 1);
        return;
    }
    if (m_Kind == KIND_POINTER) {
        FormatPointer(text, r);
        return;
    }
    size_t n = count;
    if (m_uPrecCount > (terminated ? 1u : 0u))
        doThrow(TLX_SOURCE_INFO());
    if (m_uPrecCount == 1)
        n = m_Precision[0];
    HexDump(reinterpret_cast<const unsigned char*>(text), n);
}

CFormatStream& CFormatStream::operator<<(const char* text) {
    return Guarded([&] {
        const char* t = text ? text : "";
        FormatText(t, strlen(t), true);
    });
}

CFormatStream& CFormatStream::operator<<(const std::string& text) {
    return Guarded([&] { FormatText(text.data(), text.size(), false); });
}

CFormatStream& CFormatStream::operator<<(const Strings::CSubStringRef& text) {
    return Guarded([&] { FormatText(text.data(), text.size(), false); });
}

CFormatStream& CFormatStream::operator<<(const Language_Support::CLanguageStrg& text) {
    Strings::TString<512> converted(text);
    return *this << static_cast<const Strings::CSubStringRef&>(converted);
}

CFormatStream& CFormatStream::operator<<(CFormatResortBuffer& resort) {
    Strings::TString<512> ordered;
    resort.PutInOrder(ordered);
    return *this << static_cast<const Strings::CSubStringRef&>(ordered);
}

CFormatStream& CFormatStream::operator<<(const void* pointer) {
    return Guarded([&] {
        unsigned r = GetFormatParameters(0, 0);
        if (r == FIELD_NONE || m_Kind == KIND_POINTER) {
            FormatPointer(pointer, r);
        } else if (m_Kind == KIND_HEX_DUMP && m_uPrecCount == 1) {
            HexDump(static_cast<const unsigned char*>(pointer), m_Precision[0]);
        } else {
            doThrow(TLX_SOURCE_INFO());
        }
    });
}

CFormatStream& CFormatStream::operator<<(const Exceptions::CErrorLog& log) {
    return Guarded([&] {
        unsigned r = GetFormatParameters(0, 0);
        if (r == FIELD_NONE) {
            log.WriteText(*m_pBuffer, true, 0, m_pBuffer->m_uLeftMargin);
        } else if (m_Kind == KIND_POINTER) {
            FormatPointer(&log, r);
        } else if (m_Kind == KIND_TEXT) {
            bool longForm = m_Upper != 0;
            m_Upper = 0;
            log.WriteText(*m_pBuffer, longForm, m_uPrecCount ? m_Precision[0] : 0, m_uFieldMargin);
        } else {
            doThrow(TLX_SOURCE_INFO());
        }
    });
}

// ---- Hexadecimal dump -----------------------------------------------------------------------

void CFormatStream::HexDump(const unsigned char* bytes, size_t n) {
    if (n == 0)
        return;
    Base_Classes::CFormatStreamBuffer* b = m_pBuffer;
    uint64_t startColumn = b->GetColumn();
    b->SetLeftMargin(startColumn + m_uFieldMargin);
    int digits = 0;
    for (size_t v = n; v; v >>= 4)
        ++digits;
    size_t shown = n;
    if (m_uWidth) {
        size_t limit = (size_t(m_uWidth) + 15) / 16 * 16;
        if (limit < n)
            shown = limit;
    }
    size_t lastLineStart = (n - 1) / 16 * 16;
    size_t repeats = 0;

    auto writeLines = [&](size_t from, size_t to) {
        for (size_t offset = from; offset < to; offset += 16) {
            char hex[50];
            char chars[30];
            size_t count = n - offset < 16 ? n - offset : 16;
            for (size_t i = 0; i < count; ++i) {
                unsigned char c = bytes[offset + i];
                if (offset + i != from && c == bytes[offset + i - 1])
                    ++repeats;
                else if (offset + i != from)
                    repeats = 0;
                hex[3 * i] = ' ';
                hex[3 * i + 1] = UPPER_DIGITS[c >> 4];
                hex[3 * i + 2] = UPPER_DIGITS[c & 15];
                chars[i] = static_cast<char>(c > 0x20 ? c : '.');
            }
            hex[3 * count] = 0;
            chars[count] = 0;
            bool lastShown = offset == lastLineStart;
            if (repeats > 16 && !lastShown) {
                if (repeats <= 32)
                    b->Format("[%=.*s]\n") << digits << "";
                continue;
            }
            b->Format("[%0*X]:%- 50s%s\n") << digits << offset << hex << chars;
        }
    };

    writeLines(0, shown);
    if (shown < n) {
        if (n - shown > 16)
            b->Format("%= *S\n") << digits + 2 << ":";
        repeats = 0;
        writeLines(lastLineStart, n);
    }
    b->SetLeftMargin(startColumn);
}

// ---- CChrStreamBuffer -----------------------------------------------------------------------

CChrStreamBuffer::CChrStreamBuffer(const CChrStreamBuffer& other)
    : CFormatStreamBuffer(), m_uLength(other.m_uLength), m_uCapacity(other.m_uCapacity),
      m_uStep(other.m_uStep), m_uMaxSize(other.m_uMaxSize), m_pArray(other.m_pArray) {}

CChrStreamBuffer::~CChrStreamBuffer() {
    if (m_uStep)
        free(m_pArray);
}

void CChrStreamBuffer::SetBuffer(char* array, size_t size) {
    m_pArray = array;
    m_uCapacity = size;
    m_uMaxSize = size;
    m_uLength = 0;
    if (array && size)
        array[0] = 0;
}

void CChrStreamBuffer::Release() {
    if (m_uStep)
        free(m_pArray);
    m_pArray = nullptr;
    m_uCapacity = 0;
    m_uLength = 0;
}

unsigned CChrStreamBuffer::Reset() {
    m_uLength = 0;
    if (m_pArray && m_uCapacity)
        m_pArray[0] = 0;
    return CFormatStreamBuffer::Reset();
}

CChrStreamBuffer& CChrStreamBuffer::operator>>(char*& out) {
    out = m_pArray;
    m_pArray = nullptr;
    m_uCapacity = 0;
    m_uLength = 0;
    return *this;
}

void CChrStreamBuffer::ResizeBuffer(size_t n) {
    size_t needed = m_uLength + n;
    if (m_uStep == 0 || (m_uMaxSize && needed > m_uMaxSize))
        Fail(TLX_SOURCE_INFO());
    size_t size = (needed + m_uStep - 1) / m_uStep * m_uStep;
    if (m_uMaxSize && size > m_uMaxSize)
        size = m_uMaxSize;
    char* array = static_cast<char*>(realloc(m_pArray, size));
    if (!array)
        Fail(TLX_SOURCE_INFO());
    m_pArray = array;
    m_uCapacity = size;
}

char* CChrStreamBuffer::Room(size_t count) {
    if (!m_pArray || m_uCapacity - m_uLength < count + 1)
        ResizeBuffer(count + 1);
    return m_pArray + m_uLength;
}

unsigned CChrStreamBuffer::Write(const char* text, size_t count, unsigned upper) {
    char* p = Room(count);
    for (size_t i = 0; i < count; ++i)
        p[i] = upper ? static_cast<char>(toupper(static_cast<unsigned char>(text[i]))) : text[i];
    m_uLength += count;
    m_pArray[m_uLength] = 0;
    return 1;
}

unsigned CChrStreamBuffer::Fill(int ch, size_t count) {
    memset(Room(count), ch, count);
    m_uLength += count;
    m_pArray[m_uLength] = 0;
    return 1;
}

// ---- CFormatResortBuffer --------------------------------------------------------------------

CFormatStream CFormatResortBuffer::Format(const char* positionalText, const char* fmt) {
    m_uDepth = 1;
    m_uFieldCount = 0;
    m_uFieldStart[0] = 0;
    m_pErrorSource = nullptr;
    m_uColumn = 0;
    m_Text = positionalText ? positionalText : "";
    m_uPositionalLength = m_Text.Length();
    m_Text += ' ';
    return CFormatStream(this, fmt);
}

unsigned CFormatResortBuffer::PutInOrder(Strings::CStringVar& out) {
    m_uFieldStart[m_uFieldCount + 1] = m_Text.Length();
    Threading::CThrowState ts;
    try {
        const char* text = m_Text.C_Str();
        size_t length = m_uPositionalLength;
        for (size_t i = 0; i < length; ++i) {
            if (text[i] != '%' || i + 1 >= length) {
                out += text[i];
                continue;
            }
            char next = text[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
            } else if (isdigit(static_cast<unsigned char>(next))) {
                unsigned k = next - '0';
                if (k == 0 || k > m_uFieldCount)
                    TLX_RAISE(ts, TLX_ERR_BAD_RESORT_MASK, "Mask=%s", text);
                size_t start = m_uFieldStart[k];
                size_t end = m_uFieldStart[k + 1];
                if (end > start)
                    out.Cat(m_Text.C_Str() + start, end - start);
                ++i;
            } else {
                out += '%';
            }
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Output_Streams

namespace TLX::Internals {

using Output_Streams::CFormatStream;

// ---- CStringStreamBuffer --------------------------------------------------------------------

CStringStreamBuffer* CStringStreamBuffer::Take(Strings::CStringVar* target) {
    // The reference keeps the thread's block (and so its cache) alive until the buffer returns.
    CThreadCB* threadCB = CThreadCB::GetCurrent();
    CStringStreamBuffer* buffer = threadCB->m_pFreeStreams;
    if (buffer)
        threadCB->m_pFreeStreams = buffer->m_pNextFree;
    else
        buffer = new CStringStreamBuffer;
    buffer->m_pThreadCB = threadCB;
    buffer->Init(target);
    return buffer;
}

void CStringStreamBuffer::Init(Strings::CStringVar* target) {
    m_pTarget = target;
    m_uColumn = 0;
    m_uLeftMargin = 0;
    m_pErrorSource = nullptr;
}

CFormatStream CStringStreamBuffer::Format(const char* fmt) {
    ++m_Nesting;
    return CFormatStreamBuffer::Format(fmt);
}

unsigned CStringStreamBuffer::Write(const char* text, size_t count, unsigned upper) {
    if (count == 0)
        return 1;
    size_t from = m_pTarget->Length();
    m_pTarget->Cat(text, count);
    if (upper)
        m_pTarget->ToUpper(from);
    return 1;
}

unsigned CStringStreamBuffer::Fill(int ch, size_t count) {
    if (count == 0)
        return 1;
    size_t length = m_pTarget->Length();
    if (char* p = m_pTarget->Lock(count)) {
        memset(p, ch, count);
        m_pTarget->Unlock(length + count);
    }
    return 1;
}

void CStringStreamBuffer::SignalFormatEnd() {
    if (--m_Nesting > 0)
        return;
    CThreadCB* threadCB = m_pThreadCB;
    // A thread that names itself gives its name to debuggers too.
    if (m_pTarget == &threadCB->m_ThreadName)
        Linux::CThreadCB_::SetDbgThreadName(threadCB->m_ThreadName.C_Str());
    m_pNextFree = threadCB->m_pFreeStreams;
    threadCB->m_pFreeStreams = this;
    threadCB->Release();
}

// ---- Internals::CFormatResortBuffer ---------------------------------------------------------

CFormatStream CFormatResortBuffer::Format(const char* fmt) {
    ++m_uDepth;
    return CFormatStreamBuffer::Format(fmt);
}

unsigned CFormatResortBuffer::Write(const char* text, size_t count, unsigned upper) {
    if (count == 0)
        return 1;
    size_t from = m_Text.Length();
    m_Text.Cat(text, count);
    if (upper)
        m_Text.ToUpper(from);
    return 1;
}

unsigned CFormatResortBuffer::Fill(int ch, size_t count) {
    if (count == 0)
        return 1;
    size_t length = m_Text.Length();
    if (char* p = m_Text.Lock(count)) {
        memset(p, ch, count);
        m_Text.Unlock(length + count);
    }
    return 1;
}

void CFormatResortBuffer::SignalFormatEnd() {
    if (m_uDepth == 0)
        Fail(TLX_SOURCE_INFO());
    --m_uDepth;
}

void CFormatResortBuffer::SignalNewFormatField() {
    if (m_uDepth != 1)
        return;
    if (m_uFieldCount == 9)
        Fail(TLX_SOURCE_INFO());
    m_uFieldStart[++m_uFieldCount] = m_Text.Length();
}

} // namespace TLX::Internals
