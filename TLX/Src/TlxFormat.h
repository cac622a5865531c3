// Format streams: the library's own printf-like field syntax, rendered into a stream buffer.
//
// A caller never builds a stream: it asks a buffer (a string, a character array, an exception, a
// trace record) with Format(fmt) and streams the arguments into the temporary in one expression:
//     name.Format("Session-Thread for %s was %s") << module << state;
// When the stream ends, the rest of the format text is written; fields without argument appear
// literally, arguments beyond the fields are appended.
//
// Field syntax: '%' ['!'] [align fill | '0'] [width | '*'] {'.' digits | '.*'} letter
//   '!'          continuation lines of the field start under its first character
//   '-' '=' '+'  left, centre, right alignment, each followed by exactly one fill character;
//                '0' is right alignment with fill '0'. A width works only after an alignment:
//                "%- 50s", "%+ 5d", "%0*X"; '%5d' is the bare number, '%-10s' has fill '1' and
//                width 0
//   c C d D x X o b   character, signed (D always signed), hex, octal, binary
//   s S          text (S upper-cases it; for an error log: short and long form)
//   p P          address, h H hexadecimal dump (width limits the bytes shown, precision = count)
// "%%" writes one '%'. Positional texts ("%1" to "%9") go through CFormatResortBuffer.
//
// A formatting error on a buffer that swallows errors (exception texts, trace records) ends the
// formatting there; on other buffers it raises TLX_ERR_STREAM_OUTPUT under the throw-state
// protocol.
#pragma once

#include "TlxStrings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TLX::Exceptions {
struct SOURCE_INFO;
class CErrorLog;
} // namespace TLX::Exceptions

namespace TLX::Internals {
class CThreadCB;
}

namespace TLX::Output_Streams {

class CFormatStream;

namespace Base_Classes {

// The sink of a format stream, with the column and margin bookkeeping shared by all sinks.
class CFormatStreamBuffer {
public:
    enum : unsigned {
        OPT_SWALLOW_ERRORS = 1,
        OPT_SIGNAL_FORMAT_END = 2,
        OPT_SIGNAL_NEW_FIELD = 8,
    };

    virtual unsigned Flush(unsigned);
    virtual CFormatStream Format(const char* fmt);
    virtual ~CFormatStreamBuffer() = default;
    virtual unsigned Reset();
    virtual unsigned Write(const char* text, size_t count, unsigned upper) = 0;
    virtual unsigned Fill(int ch, size_t count) = 0;
    virtual void SignalFormatEnd() {}
    virtual void SignalNewFormatField() {}

    uint64_t GetColumn() const { return m_uColumn ? m_uColumn : m_uLeftMargin; }
    uint64_t GetLeftMargin() const { return m_uLeftMargin; }
    uint64_t SetLeftMargin(uint64_t margin) {
        uint64_t previous = m_uLeftMargin;
        m_uLeftMargin = margin;
        return previous;
    }

    // Handles a formatting error recorded on this buffer: swallowed, or raised as
    // TLX_ERR_STREAM_OUTPUT.
    void Catch();

protected:
    friend class Output_Streams::CFormatStream;
    CFormatStreamBuffer() = default;
    CFormatStreamBuffer(const CFormatStreamBuffer&) {}
    explicit CFormatStreamBuffer(unsigned options) : m_uOptions(options) {}
    CFormatStreamBuffer& operator=(const CFormatStreamBuffer&) = default;

    // Records the failing check and throws the internal signal of a formatting error.
    [[noreturn]] void Fail(const Exceptions::SOURCE_INFO& site);

    uint64_t m_uColumn = 0;
    uint64_t m_uLeftMargin = 0;
    unsigned m_uOptions = 0;
    const Exceptions::SOURCE_INFO* m_pErrorSource = nullptr;
};

} // namespace Base_Classes

// One formatting run over a buffer; lives for one full expression.
class CFormatStream {
public:
    virtual ~CFormatStream();
    CFormatStream(const CFormatStream& other);
    CFormatStream& operator=(const CFormatStream& other);

    CFormatStream& operator<<(const char* text);
    CFormatStream& operator<<(const std::string& text);
    CFormatStream& operator<<(const Strings::CSubStringRef& text);
    CFormatStream& operator<<(const Language_Support::CLanguageStrg& text);
    CFormatStream& operator<<(CFormatResortBuffer& resort);
    CFormatStream& operator<<(const void* pointer);
    CFormatStream& operator<<(const Exceptions::CErrorLog& log);
    CFormatStream& operator<<(short v) { return FormatInt(static_cast<int>(v)); }
    CFormatStream& operator<<(unsigned short v) { return FormatInt(static_cast<unsigned>(v)); }
    CFormatStream& operator<<(int v) { return FormatInt(v); }
    CFormatStream& operator<<(unsigned v) { return FormatInt(v); }
    // long is 64 bits on this platform and is formatted with all of them.
    CFormatStream& operator<<(long v) { return FormatInt(static_cast<long long>(v)); }
    CFormatStream& operator<<(unsigned long v) {
        return FormatInt(static_cast<unsigned long long>(v));
    }
    CFormatStream& operator<<(long long v) { return FormatInt(v); }
    CFormatStream& operator<<(unsigned long long v) { return FormatInt(v); }

    // Writes the rest of the current format text and continues with text, which must outlive the
    // stream.
    CFormatStream& operator>>(const char* text);

    // What GetFormatParameters found: a '*' that took the argument as a width or precision (the
    // field takes the next argument), a field for the argument, or no field left in the format
    // text (the argument is appended as it is).
    enum : unsigned { FIELD_STAR_TAKEN = 2, FIELD_READY = 3, FIELD_NONE = 4 };
    unsigned GetFormatParameters(uint64_t value, unsigned isInteger);
    unsigned FormatedWrite(const char* text, size_t count, unsigned lineEnds);
    [[noreturn]] void doThrow(const Exceptions::SOURCE_INFO& site);
    void Catch();

protected:
    friend class Base_Classes::CFormatStreamBuffer;
    friend class CFormatResortBuffer;
    CFormatStream(Base_Classes::CFormatStreamBuffer* buffer, const char* fmt);

    CFormatStream& FormatInt(int v) { return FormatInt(static_cast<unsigned>(v)); }
    CFormatStream& FormatInt(unsigned v);
    CFormatStream& FormatInt(long long v) { return FormatInt(static_cast<unsigned long long>(v)); }
    CFormatStream& FormatInt(unsigned long long v);

    // Renders value for the current field into the end of area and returns where it starts.
    char* UIntToString(char* areaEnd, uint64_t value, bool is64);
    void FormatPointer(const void* pointer, unsigned parameters);
    void HexDump(const unsigned char* bytes, size_t n);
    // Writes the rest of the format text as the end of the stream does.
    void WriteRest();
    // The same, unless the buffer has failed; a failure is handled as the buffer says.
    void Complete();

    template <class F>
    CFormatStream& Guarded(F&& step);
    void FormatText(const char* text, size_t count, bool terminated);
    void FormatInteger(uint64_t value, bool is64);

    std::string* m_pFormat = nullptr;
    uint64_t m_uFieldMargin = 0;
    int m_Align = 0;
    unsigned m_uWidth = 0;
    int m_Sign = 0;
    int m_Fill = ' ';
    unsigned m_uBase = 10;
    int m_Upper = 0;
    unsigned m_uPrecCount = 0;
    // The kind of the current field, from its letter.
    enum : int {
        KIND_CHAR = 0,     // c C
        KIND_SIGNED = 1,   // d D
        KIND_UNSIGNED = 2, // x X o b
        KIND_POINTER = 3,  // p P
        KIND_TEXT = 4,     // s S
        KIND_HEX_DUMP = 5, // h H
    };
    int m_Kind = KIND_SIGNED;
    unsigned m_Precision[5] = {};
    Base_Classes::CFormatStreamBuffer* m_pBuffer;
    // Where the parser stands: before a field's '%', or inside a field whose width or precision a
    // '*' took from the previous argument.
    enum : int { STATE_BEFORE_FIELD = 0, STATE_AFTER_STAR = 4 };
    int m_State = STATE_BEFORE_FIELD;
    const char* m_pPos = nullptr;
};

// A sink into a NUL-terminated character array: the caller's (fixed) or an owned, growing one.
class CChrStreamBuffer : public Base_Classes::CFormatStreamBuffer {
public:
    CChrStreamBuffer() = default;
    CChrStreamBuffer(size_t step, size_t maximum) : m_uStep(step), m_uMaxSize(maximum) {}
    CChrStreamBuffer(const CChrStreamBuffer& other);
    CChrStreamBuffer& operator=(const CChrStreamBuffer&) = delete;
    ~CChrStreamBuffer() override;

    const char* GetBuffer() const { return m_pArray; }
    size_t GetLength() const { return m_uLength; }
    void SetBuffer(char* array, size_t size);
    void Release();
    unsigned Reset() override;
    CChrStreamBuffer& operator>>(char*& out);

    unsigned Write(const char* text, size_t count, unsigned upper) override;
    unsigned Fill(int ch, size_t count) override;

protected:
    void ResizeBuffer(size_t n);

private:
    char* Room(size_t count);

    size_t m_uLength = 0;
    size_t m_uCapacity = 0;
    size_t m_uStep = 0;
    size_t m_uMaxSize = 0;
    char* m_pArray = nullptr;
};

} // namespace TLX::Output_Streams

namespace TLX::Internals {

// The sink behind CStringVar::Format: appends to a string. Kept in a per-thread cache so that
// formatting into strings allocates no buffer after the first use on a thread.
class CStringStreamBuffer : public Output_Streams::Base_Classes::CFormatStreamBuffer {
public:
    ~CStringStreamBuffer() override = default;
    Output_Streams::CFormatStream Format(const char* fmt) override;
    unsigned Write(const char* text, size_t count, unsigned upper) override;
    unsigned Fill(int ch, size_t count) override;
    void SignalFormatEnd() override;

    // The calling thread's cached buffer pointed at target, or a new one.
    static CStringStreamBuffer* Take(Strings::CStringVar* target);

protected:
    friend class CThreadCB;
    CStringStreamBuffer() : CFormatStreamBuffer(OPT_SIGNAL_FORMAT_END) {}
    void Init(Strings::CStringVar* target);

    // The target string while in use; the next cached buffer while in the thread's cache.
    union {
        Strings::CStringVar* m_pTarget;
        CStringStreamBuffer* m_pNextFree;
    };
    CThreadCB* m_pThreadCB = nullptr;
    int m_Nesting = 0;
};

// Collects the fields of a stream so that a positional text ("%1" to "%9") can put them in order.
class CFormatResortBuffer : public Output_Streams::Base_Classes::CFormatStreamBuffer {
public:
    Output_Streams::CFormatStream Format(const char* fmt) override;
    unsigned Write(const char* text, size_t count, unsigned upper) override;
    unsigned Fill(int ch, size_t count) override;
    void SignalFormatEnd() override;
    void SignalNewFormatField() override;

protected:
    CFormatResortBuffer() : CFormatStreamBuffer(OPT_SIGNAL_FORMAT_END | OPT_SIGNAL_NEW_FIELD) {}

    unsigned m_uDepth = 0;
    unsigned m_uFieldCount = 0;
    // Start of the positional text, of each of up to nine fields, and the end of the last one.
    uint64_t m_uFieldStart[11] = {};
    Strings::TString<512> m_Text;
    uint64_t m_uPositionalLength = 0;
};

} // namespace TLX::Internals

namespace TLX::Output_Streams {

class CFormatResortBuffer : public Internals::CFormatResortBuffer {
public:
    CFormatResortBuffer() = default;
    using Internals::CFormatResortBuffer::Format;
    CFormatStream Format(const char* positionalText, const char* fmt);
    // Appends the positional text to out with every "%k" replaced by the output of field k.
    unsigned PutInOrder(Strings::CStringVar& out);
};

} // namespace TLX::Output_Streams
