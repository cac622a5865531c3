// The tagged socket protocol: tag decoding and encoding over the transfer buffer, the item readers
// and writers, and the request cycles of the client and the server.
//
// Everything read from the peer is outside input. A tag that is not valid raises at once; a length
// that announces more than the reader's bound (MAX_ITEM_LENGTH unless its owner raised it) ends the
// session (the connection is aborted), since nothing after it could be trusted to be in step;
// strings are received piecewise, so memory grows only with bytes that really arrived; a stream
// that ends early reads as the close code once and then raises the socket's "closed by peer" error.
// No reader ever waits beyond the socket's time-out.
#include "TlxSocketProtocol.h"

#include "TlxModule.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>

namespace TLX::Sockets {

using Threading::CThrowState;

namespace {

// Files travel in pieces of at most this size.
constexpr uint64_t FILE_PIECE = 4096;
// Strings are received in pieces of at most this size.
constexpr uint64_t TEXT_PIECE = 64 * 1024;

constexpr const char* EXPECT_IDLE = "Current=%d, expected=ST_Idle";
constexpr const char* EXPECT_SEND = "Current=%d, expected=ST_Send";
constexpr const char* EXPECT_READ = "Current=%d, expected=ST_Read";
constexpr const char* EXPECT_READ_OR_BLOCK = "Current=%d, expected=ST_Read/ST_ReadBlock";

enum TAG_KIND { TAG_SINGLE, TAG_VALUE, TAG_INVALID };

// The kind of a tag below 0xC0, and for an invalid one the number of the check that refuses it.
TAG_KIND ClassifyTag(unsigned tag, unsigned& check) {
    if (tag == 0x07 || tag == 0x08) {
        check = 1180;
        return TAG_INVALID;
    }
    if (tag < 0x10)
        return TAG_SINGLE;
    if (tag < 0x58) {
        check = 1176;
        return TAG_INVALID;
    }
    return TAG_VALUE;
}

// Codes whose value counts data bytes that follow.
bool CarriesData(unsigned code) {
    switch (code) {
    case 0x58:
    case 0x60:
    case 0x68:
    case CTlxSocket::STC_BinBlockStart:
    case CTlxSocket::STC_BinBlockNext:
    case CTlxSocket::STC_String:
        return true;
    default:
        return false;
    }
}

uint64_t SignedMaximum(uint64_t size) {
    return size >= 8 ? uint64_t(INT64_MAX) : (uint64_t(1) << (8 * size - 1)) - 1;
}

uint64_t UnsignedMaximum(uint64_t size) {
    return size >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * size)) - 1;
}

[[noreturn]] void RaiseFileError(CThrowState& ts) {
    Exceptions::NATIVE_ERROR native = Functions::GetOsError();
    TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "");
}

} // namespace

// ---- CTlxSocket: buffer and commands --------------------------------------------------------

CTlxSocket& CTlxSocket::operator=(const CTlxSocket& other) {
    if (&other == this)
        return *this;
    m_pSocket = other.m_pSocket;
    m_uPeerVersion = other.m_uPeerVersion;
    m_uState = other.m_uState;
    m_uPendingCmd = other.m_uPendingCmd;
    m_uPendingValue = other.m_uPendingValue;
    m_uMaxItemLength = other.m_uMaxItemLength;
    m_uEventsMark = other.m_uEventsMark;
    m_uBlockRest = other.m_uBlockRest;
    m_uBufferCount = other.m_uBufferCount;
    memcpy(m_Buffer, other.m_Buffer, BUFFER_SIZE);
    // The copy reads and writes its own buffer.
    m_pBufferPos = m_Buffer + (other.m_pBufferPos - other.m_Buffer);
    return *this;
}

CTlxSocket::~CTlxSocket() {
    if (m_pSocket)
        m_pSocket->Abort();
}

void CTlxSocket::Abort() {
    if (m_pSocket)
        m_pSocket->Abort();
    m_pSocket = nullptr;
    m_uState = ST_None;
}

CTlxSocket::operator Threading::CWaitHandle() {
    if (!m_pSocket)
        return Threading::CWaitHandle(nullptr, 1);
    return *m_pSocket;
}

CSocket& CTlxSocket::Socket(CThrowState& ts) {
    if (!m_pSocket)
        TLX_RAISE(ts, TLX_ERR_SOCKET_NOT_CONNECTED, "");
    return *m_pSocket;
}

void CTlxSocket::CheckState(CThrowState& ts, unsigned required, const char* text) const {
    if (m_uState == required)
        return;
    if (m_uState & ST_Error)
        TLX_RAISE(ts, TLX_ERR_SOCKET_IN_ERROR_STATE, "");
    TLX_RAISE(ts, TLX_ERR_SOCKET_WRONG_STATE, text, m_uState);
}

void CTlxSocket::CheckReadState(CThrowState& ts, bool inBlock) const {
    if (m_uState == ST_Read || (inBlock && m_uState == ST_ReadBlock))
        return;
    if (m_uState & ST_Error)
        TLX_RAISE(ts, TLX_ERR_SOCKET_IN_ERROR_STATE, "");
    TLX_RAISE(ts, TLX_ERR_SOCKET_WRONG_STATE, EXPECT_READ_OR_BLOCK, m_uState);
}

void CTlxSocket::Begin(CThrowState& ts, CSocket& socket) {
    if (m_pSocket)
        TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_ATTACHED, "");
    m_pSocket = &socket;
    m_uState = ST_Idle;
    m_uPendingCmd = NO_COMMAND;
    m_uEventsMark = 0;
    m_uBlockRest = 0;
    m_uBufferCount = 0;
    m_pBufferPos = m_Buffer;
}

void CTlxSocket::ReadData() {
    CThrowState ts;
    CSocket& socket = Socket(ts);
    for (;;) {
        uint64_t count = 0;
        unsigned result = socket.Read(m_Buffer, BUFFER_SIZE, &count, CSocket::RM_NORMAL);
        m_pBufferPos = m_Buffer;
        if (result == URET_PeerClosed) {
            // The reader meets the close code; the next receive raises at the socket.
            m_Buffer[0] = STC_Close;
            m_uBufferCount = 1;
            return;
        }
        if (count) {
            m_uBufferCount = count;
            return;
        }
        socket.Wait();
    }
}

uint64_t CTlxSocket::ReadInteger(unsigned bytes) {
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        if (m_uBufferCount == 0)
            ReadData();
        --m_uBufferCount;
        value = value << 8 | *m_pBufferPos++;
    }
    return value;
}

void CTlxSocket::ReadBlock(unsigned char* target, uint64_t length) {
    while (length) {
        if (m_uBufferCount == 0)
            ReadData();
        uint64_t n = length < m_uBufferCount ? length : m_uBufferCount;
        memcpy(target, m_pBufferPos, n);
        target += n;
        m_pBufferPos += n;
        m_uBufferCount -= n;
        length -= n;
    }
}

void CTlxSocket::Drop(uint64_t length) {
    while (length) {
        if (m_uBufferCount == 0)
            ReadData();
        uint64_t n = length < m_uBufferCount ? length : m_uBufferCount;
        m_pBufferPos += n;
        m_uBufferCount -= n;
        length -= n;
    }
}

unsigned CTlxSocket::ReadCmd(uint64_t& value) {
    CThrowState ts;
    if (m_uPendingCmd != NO_COMMAND) {
        unsigned code = m_uPendingCmd;
        value = m_uPendingValue;
        m_uPendingCmd = NO_COMMAND;
        return code;
    }
    for (;;) {
        unsigned tag = static_cast<unsigned>(ReadInteger(1));
        unsigned code = tag;
        if (tag >= STC_SmallUInt) {
            code = tag & 0xE0;
            value = tag & 0x1F;
        } else {
            unsigned check = 0;
            switch (ClassifyTag(tag, check)) {
            case TAG_INVALID:
                TLX_RAISE(ts, TLX_ERR_SOCKET_BAD_COMMAND, "CTlxSocket, Cmd=x%08X, Line=%d", tag,
                          check);
            case TAG_VALUE:
                code = tag & 0xF8;
                value = ReadInteger((tag & 7) + 1);
                if (CarriesData(code) && value > m_uMaxItemLength) {
                    // The data cannot be followed; the session ends here.
                    Abort();
                    TLX_RAISE(ts, TLX_ERR_PROTOCOL, "Length=%d, limit=%d", value, m_uMaxItemLength);
                }
                break;
            case TAG_SINGLE:
                break;
            }
        }
        if (code == STC_Events) {
            m_uEventsMark = 1;
            continue;
        }
        if (code == STC_KeepAlive)
            continue;
        return code;
    }
}

unsigned CTlxSocket::PeekCmd() {
    if (m_uPendingCmd == NO_COMMAND) {
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        SetPending(code, value);
    }
    return m_uPendingCmd;
}

void CTlxSocket::Skip(unsigned code) {
    if (m_uState == ST_ReadBlock && m_uBlockRest) {
        Drop(m_uBlockRest);
        m_uBlockRest = 0;
    }
    for (;;) {
        uint64_t value = 0;
        unsigned found = ReadCmd(value);
        if (found == code) {
            SetPending(found, value);
            return;
        }
        if (CarriesData(found))
            Drop(value);
        else if (found == 0x0F)
            Drop(4);
    }
}

void CTlxSocket::WriteByte(unsigned byte) {
    if (m_uBufferCount == BUFFER_SIZE)
        Flush();
    m_Buffer[m_uBufferCount++] = static_cast<unsigned char>(byte);
    m_pBufferPos = m_Buffer + m_uBufferCount;
}

void CTlxSocket::WriteCmd(unsigned code, uint64_t value) {
    unsigned n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    WriteByte(code | (n - 1));
    for (unsigned i = n; i-- > 0;)
        WriteByte(static_cast<unsigned>(value >> (8 * i)) & 0xFF);
}

void CTlxSocket::WriteBlock(const unsigned char* data, uint64_t length) {
    while (length) {
        if (m_uBufferCount == BUFFER_SIZE)
            Flush();
        uint64_t room = BUFFER_SIZE - m_uBufferCount;
        uint64_t n = length < room ? length : room;
        memcpy(m_Buffer + m_uBufferCount, data, n);
        m_uBufferCount += n;
        data += n;
        length -= n;
    }
    m_pBufferPos = m_Buffer + m_uBufferCount;
}

void CTlxSocket::PrepareBufferForSend() {
    CThrowState ts;
    while (m_uBufferCount) {
        unsigned byte = *m_pBufferPos++;
        --m_uBufferCount;
        if (byte == STC_Events)
            m_uEventsMark = 1;
        else if (byte != STC_KeepAlive)
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
    }
    m_pBufferPos = m_Buffer;
}

void CTlxSocket::Flush() {
    CThrowState ts;
    uint64_t count = m_uBufferCount;
    // Emptied first: after a failed send nothing of the message is taken for received bytes.
    m_uBufferCount = 0;
    m_pBufferPos = m_Buffer;
    if (count)
        Socket(ts).Write(m_Buffer, count, nullptr);
}

// ---- CTlxSocket: items ----------------------------------------------------------------------

int64_t CTlxSocket::ReadINT(uint64_t size) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ);
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        switch (code) {
        case STC_SmallUInt:
            return static_cast<int64_t>(value);
        case STC_SmallNegInt:
            return -static_cast<int64_t>(value);
        case STC_UInt:
            if (value > SignedMaximum(size))
                TLX_RAISE(ts, TLX_ERR_INTEGER_OUT_OF_RANGE, "");
            return static_cast<int64_t>(value);
        case STC_NegInt:
            if (value > SignedMaximum(size) + 1)
                TLX_RAISE(ts, TLX_ERR_INTEGER_OUT_OF_RANGE, "");
            return static_cast<int64_t>(0 - value);
        default:
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "Integer-STC expected, %d received", code);
        }
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

uint64_t CTlxSocket::ReadUINT(uint64_t size) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ);
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        switch (code) {
        case STC_SmallUInt:
            return value;
        case STC_SmallNegInt:
            return 0 - value;
        case STC_UInt:
            if (value > UnsignedMaximum(size))
                TLX_RAISE(ts, TLX_ERR_INTEGER_OUT_OF_RANGE, "");
            return value;
        case STC_NegInt:
            if (value > SignedMaximum(size) + 1)
                TLX_RAISE(ts, TLX_ERR_INTEGER_OUT_OF_RANGE, "");
            return 0 - value;
        default:
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "Integer-STC expected, %d received", code);
        }
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CTlxSocket& CTlxSocket::WriteUINT(uint64_t value) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        if (value < 32)
            WriteByte(STC_SmallUInt | static_cast<unsigned>(value));
        else
            WriteCmd(STC_UInt, value);
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

CTlxSocket& CTlxSocket::WriteINT(int64_t value) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        // The magnitude in unsigned arithmetic, which also holds the lowest 64-bit value.
        uint64_t magnitude = 0 - static_cast<uint64_t>(value);
        if (value >= 32)
            WriteCmd(STC_UInt, static_cast<uint64_t>(value));
        else if (value >= 0)
            WriteByte(STC_SmallUInt | static_cast<unsigned>(value));
        else if (value >= -31)
            WriteByte(STC_SmallNegInt | static_cast<unsigned>(magnitude));
        else
            WriteCmd(STC_NegInt, magnitude);
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(signed char& value) {
    value = static_cast<signed char>(ReadINT(1));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(short& value) {
    value = static_cast<short>(ReadINT(2));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(int& value) {
    value = static_cast<int>(ReadINT(4));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(int64_t& value) {
    value = ReadINT(8);
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(unsigned char& value) {
    value = static_cast<unsigned char>(ReadUINT(1));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(unsigned short& value) {
    value = static_cast<unsigned short>(ReadUINT(2));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(unsigned& value) {
    value = static_cast<unsigned>(ReadUINT(4));
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(uint64_t& value) {
    value = ReadUINT(8);
    return *this;
}

void CTlxSocket::WriteText(const char* text, uint64_t length) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        if (length == 0) {
            WriteByte(STC_EmptyString);
            return;
        }
        WriteCmd(STC_String, length);
        WriteBlock(reinterpret_cast<const unsigned char*>(text), length);
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
}

CTlxSocket& CTlxSocket::operator<<(const std::string& text) {
    WriteText(text.data(), text.size());
    return *this;
}

CTlxSocket& CTlxSocket::operator<<(const Strings::CSubStringRef& text) {
    WriteText(text.data(), text.size());
    return *this;
}

CTlxSocket& CTlxSocket::operator<<(const char* text) {
    WriteText(text, text ? strlen(text) : 0);
    return *this;
}

void CTlxSocket::ReadText(uint64_t length, Strings::CStringVar& text) {
    text = Misc::CNull();
    uint64_t done = 0;
    while (done < length) {
        uint64_t n = length - done < TEXT_PIECE ? length - done : TEXT_PIECE;
        ReadBlock(reinterpret_cast<unsigned char*>(text.Lock(n)), n);
        done += n;
        text.Unlock(done);
    }
}

CTlxSocket& CTlxSocket::operator>>(Strings::CStringVar& text) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ_OR_BLOCK);
        uint64_t length = 0;
        unsigned code = ReadCmd(length);
        if (code == STC_EmptyString)
            length = 0;
        else if (code != STC_String)
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "STC_(Empty)String expected, %d received",
                      code);
        ReadText(length, text);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(std::string& text) {
    Strings::CStringVar received;
    CThrowState ts;
    try {
        *this >> received;
        text.assign(received.C_Str());
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

unsigned CTlxSocket::Read(void* buffer, uint64_t size, uint64_t& count) {
    CThrowState ts;
    try {
        count = 0;
        if (m_uState & ST_Error)
            TLX_RAISE(ts, TLX_ERR_SOCKET_IN_ERROR_STATE, "");
        CheckReadState(ts, true);
        if (m_uState == ST_Read) {
            uint64_t length = 0;
            unsigned code = ReadCmd(length);
            if (code != STC_BinBlockStart)
                TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "STC_BinBlockStart expected, %d received",
                          code);
            m_uBlockRest = length;
            if (length == 0)
                return 1;
            m_uState = ST_ReadBlock;
        }
        auto* target = static_cast<unsigned char*>(buffer);
        while (size) {
            uint64_t n = size < m_uBlockRest ? size : m_uBlockRest;
            ReadBlock(target, n);
            target += n;
            count += n;
            m_uBlockRest -= n;
            if (m_uBlockRest == 0) {
                if (PeekCmd() != STC_BinBlockNext) {
                    m_uState = ST_Read;
                    return 1;
                }
                ReadCmd(m_uBlockRest);
            }
            size -= n;
        }
        return URET_MoreData;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CTlxSocket& CTlxSocket::Write(const void* data, uint64_t size, unsigned next) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        WriteCmd(next ? STC_BinBlockNext : STC_BinBlockStart, size);
        WriteBlock(static_cast<const unsigned char*>(data), size);
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

CTlxSocket& CTlxSocket::operator<<(FILE* file) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        if (!file) {
            errno = EBADF;
            RaiseFileError(ts);
        }
        off_t length = ftello(file);
        if (length < 0 || fseeko(file, 0, SEEK_SET) != 0)
            RaiseFileError(ts);
        WriteCmd(STC_File, static_cast<uint64_t>(length));
        unsigned char piece[FILE_PIECE];
        for (uint64_t rest = static_cast<uint64_t>(length); rest;) {
            size_t n = rest < FILE_PIECE ? static_cast<size_t>(rest) : FILE_PIECE;
            errno = 0;
            if (fread(piece, 1, n, file) != n)
                RaiseFileError(ts);
            WriteCmd(STC_BinBlockStart, n);
            WriteBlock(piece, n);
            rest -= n;
        }
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

CTlxSocket& CTlxSocket::operator>>(FILE* file) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ_OR_BLOCK);
        uint64_t expected = 0;
        unsigned code = ReadCmd(expected);
        if (code != STC_File) {
            SetPending(code, expected);
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "STC_File expected, %d received", code);
        }
        if (!file) {
            errno = EBADF;
            RaiseFileError(ts);
        }
        for (;;) {
            code = PeekCmd();
            if (code != STC_BinBlockStart && code != STC_BinBlockNext)
                break;
            uint64_t length = 0;
            ReadCmd(length);
            // More than the announced length would make the file what the peer pleases.
            if (length > expected)
                TLX_RAISE(ts, TLX_ERR_PROTOCOL, "Length=%d, expected=%d", length, expected);
            expected -= length;
            while (length) {
                if (m_uBufferCount == 0)
                    ReadData();
                uint64_t n = length < m_uBufferCount ? length : m_uBufferCount;
                errno = 0;
                if (fwrite(m_pBufferPos, 1, n, file) != n)
                    RaiseFileError(ts);
                m_pBufferPos += n;
                m_uBufferCount -= n;
                length -= n;
            }
        }
        if (expected)
            TLX_RAISE(ts, TLX_ERR_DATA_MISSING, "%d Bytes missing", expected);
    } catch (unsigned) {
        m_uState |= ST_Error;
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

// ---- CTlxSocketClient -----------------------------------------------------------------------

CTlxSocketClient::~CTlxSocketClient() {
    Abort();
}

unsigned CTlxSocketClient::Attach(CSocket& socket, unsigned module) {
    CThrowState ts;
    try {
        Begin(ts, socket);
        for (int shift = 24; shift >= 0; shift -= 8)
            WriteByte((module >> shift) & 0xFF);
        WriteCmd(STC_Version, 0x100);
        Flush();
        uint64_t value = 0;
        if (ReadCmd(value) != STC_Version)
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
        if (value & 0xFF0000)
            TLX_RAISE(ts, TLX_ERR_CONNECTION_REFUSED, "");
        m_uPeerVersion = (value >> 8) & 0xFF;
        m_uEventsMark = 0;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::StartRequest(unsigned code) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        PrepareBufferForSend();
        WriteCmd(STC_Request, code);
        m_uState = ST_Send;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::WaitForAck(unsigned& ack) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        WriteByte(STC_WaitAck);
        Flush();
        m_uState = ST_Read;
        uint64_t value = 0;
        if (ReadCmd(value) != STC_Ack)
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
        ack = static_cast<unsigned>(value);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::Skip() {
    CThrowState ts;
    try {
        m_uState &= ~ST_Error;
        CheckReadState(ts, true);
        CTlxSocket::Skip(STC_EndAck);
        // The rest of a block was dropped too, so the answer's end can be taken.
        m_uState = ST_Read;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::EndRequest() {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ);
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        if (code != STC_EndAck) {
            SetPending(code, value);
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "STC_EndAck expected, %d received", code);
        }
        m_uState = ST_Idle;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::CanRead() {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        return m_uEventsMark || m_uBufferCount ? unsigned(URET_Ok) : unsigned(URET_WouldBlock);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::Wait(unsigned ms) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        if (m_uEventsMark || m_uBufferCount)
            return 1;
        return Socket(ts).Wait(ms);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::GetEvents(uint64_t& mask) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        CSocket& socket = Socket(ts);
        // Takes in every notice and keep-alive byte that already arrived.
        do {
            PrepareBufferForSend();
            if (socket.CanRead()) {
                uint64_t count = 0;
                socket.Read(m_Buffer, BUFFER_SIZE, &count, CSocket::RM_NORMAL);
                m_uBufferCount = count;
            }
        } while (m_uBufferCount);
        mask = 0;
        if (!m_uEventsMark)
            return 1;
        PrepareBufferForSend();
        WriteByte(STC_GetEvents);
        Flush();
        uint64_t value = 0;
        if (ReadCmd(value) != STC_EventMask)
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
        mask = value;
        m_uEventsMark = 0;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketClient::Close() {
    CThrowState ts;
    try {
        if (!m_pSocket) {
            m_uState = ST_None;
            return 1;
        }
        CSocket& socket = *m_pSocket;
        try {
            PrepareBufferForSend();
            WriteByte(STC_Close);
            Flush();
        } catch (unsigned) {
            Internals::CThrowGuard guard;
            TLX_CONTINUE_GUARDED(ts, guard);
        }
        socket.Shutdown(CSocket::SM_SEND);
        try {
            // Normally the end of the connection, once the server has closed its side.
            uint64_t value = 0;
            ReadCmd(value);
        } catch (unsigned) {
            Internals::CThrowGuard guard;
            TLX_CONTINUE_GUARDED(ts, guard);
        }
        m_pSocket = nullptr;
        m_uState = ST_None;
        return socket.Close();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

// ---- CTlxSocketServer -----------------------------------------------------------------------

CTlxSocketServer::~CTlxSocketServer() {
    Abort();
}

unsigned CTlxSocketServer::Attach(CSocket& socket, unsigned module) {
    CThrowState ts;
    try {
        Begin(ts, socket);
        uint64_t requested = ReadInteger(4);
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        PrepareBufferForSend();
        if (code != STC_Version)
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
        if ((value & 0xFF) != 0 || requested != module) {
            WriteCmd(STC_Version, 0x10100);
            Flush();
            // The client closes once it has read the refusal. That close is not waited for, which
            // would hold this thread for as long as the client lingers: what it has sent so far
            // is dropped, so that closing the connection under the refusal does not reset it.
            while (!socket.IsClosed()) {
                uint64_t count = 0;
                if (socket.Read(m_Buffer, BUFFER_SIZE, &count, CSocket::RM_NORMAL) ==
                    URET_WouldBlock)
                    break;
            }
            TLX_RAISE(ts, TLX_ERR_CONNECTION_REJECTED, "");
        }
        m_uPeerVersion = (value >> 8) & 0xFF;
        WriteCmd(STC_Version, 0x100);
        Flush();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::CheckRequest(unsigned& code) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        CSocket& socket = Socket(ts);
        if (socket.IsSecure())
            socket.CheckNegotiation();
        if (socket.CanRead())
            return WaitForRequest(code);
        return URET_WouldBlock;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::WaitForRequest(unsigned& code) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        uint64_t value = 0;
        switch (ReadCmd(value)) {
        case STC_Close:
            m_uState = ST_Closed;
            return URET_CloseRequest;
        case STC_GetEvents:
            PrepareBufferForSend();
            WriteCmd(STC_EventMask, m_uPendingEvents);
            Flush();
            m_uPendingEvents = 0;
            return URET_Timeout;
        case STC_Request:
            code = static_cast<unsigned>(value);
            m_uState = ST_Read;
            NoticeIdle(false);
            return 1;
        default:
            TLX_RAISE(ts, TLX_ERR_PROTOCOL, "");
        }
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::Skip() {
    CThrowState ts;
    try {
        m_uState &= ~ST_Error;
        CheckReadState(ts, true);
        CTlxSocket::Skip(STC_WaitAck);
        // The rest of a block was dropped too, so the request can be acknowledged.
        m_uState = ST_Read;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::SendAck(unsigned ack) {
    CThrowState ts;
    try {
        CheckState(ts, ST_Read, EXPECT_READ);
        uint64_t value = 0;
        unsigned code = ReadCmd(value);
        if (code != STC_WaitAck) {
            SetPending(code, value);
            TLX_RAISE(ts, TLX_ERR_SOCKET_OUT_OF_SYNC, "STC_WaitAck expected, %d received", code);
        }
        PrepareBufferForSend();
        WriteCmd(STC_Ack, ack);
        m_uState = ST_Send;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::EndAck() {
    CThrowState ts;
    try {
        CheckState(ts, ST_Send, EXPECT_SEND);
        WriteByte(STC_EndAck);
        Flush();
        m_uState = ST_Idle;
        NoticeIdle(true);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::SetEvents(uint64_t mask) {
    CThrowState ts;
    try {
        // Also in error state: a notice is no item of a request.
        if (m_uState != ST_Idle)
            TLX_RAISE(ts, TLX_ERR_SOCKET_WRONG_STATE, EXPECT_IDLE, m_uState);
        if (m_uPendingEvents == 0) {
            PrepareBufferForSend();
            WriteByte(STC_Events);
            Flush();
        }
        m_uPendingEvents |= mask;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::SendKeepAlive() {
    CThrowState ts;
    try {
        CheckState(ts, ST_Idle, EXPECT_IDLE);
        PrepareBufferForSend();
        WriteByte(STC_KeepAlive);
        Flush();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CTlxSocketServer::Close() {
    CThrowState ts;
    try {
        if (!m_pSocket) {
            m_uState = ST_None;
            return 1;
        }
        CSocket& socket = *m_pSocket;
        socket.Shutdown(CSocket::SM_SEND);
        m_pSocket = nullptr;
        m_uState = ST_None;
        return socket.Close();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Sockets
