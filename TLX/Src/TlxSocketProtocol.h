// The tagged socket protocol of the local binary sessions, and its two roles.
//
// A session carries requests. The client starts a request with a request code, writes the request's
// items, marks its end and waits for the acknowledgement; the server reads the code and the items,
// acknowledges with a code of its own, writes the answer's items and marks the end of the answer.
// Items are integers, strings, binary blocks and files, each introduced by a tag byte (the STC_
// codes below); between requests the server may send events notices and keep-alive bytes. The
// session starts with a handshake: the module id the client wants (4 bytes, most significant
// first, untagged, so that an acceptor can peek at it) and the version item of both sides.
//
// Every message is collected in one 1460-byte buffer and handed to the socket when the buffer is
// full or the message ends; received bytes are decoded from the same buffer. Lengths announced by
// the peer are bounded (MAX_ITEM_LENGTH): a longer one ends the session, since its stream can no
// longer be followed. A tagged socket does not own its CSocket, but destroying it aborts the
// attached socket, which must therefore outlive it (or be detached first with Close or Abort). A
// tagged socket is used by one thread at a time and locks nothing.
#pragma once

#include "TlxSocket.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace TLX::Sockets {

class CTlxSocket {
public:
    enum STATE : unsigned {
        ST_None = 0,
        ST_Idle = 1,
        ST_Send = 2,
        ST_Read = 3,
        ST_ReadBlock = 4,
        ST_Closed = 5,
        ST_Error = 0x80, // set on top of the state when an item failed to be written
    };

    enum STC : unsigned {
        STC_Close = 0,
        STC_WaitAck = 1,
        STC_EndAck = 2,
        STC_Events = 3,
        STC_GetEvents = 4,
        STC_KeepAlive = 5,
        STC_EmptyString = 6,
        STC_File = 0x70,
        STC_BinBlockStart = 0x78,
        STC_BinBlockNext = 0x80,
        STC_Request = 0x88,
        STC_Ack = 0x90,
        STC_String = 0x98,
        STC_EventMask = 0xA0,
        STC_Version = 0xA8,
        STC_UInt = 0xB0,
        STC_NegInt = 0xB8,
        STC_SmallUInt = 0xC0,
        STC_SmallNegInt = 0xE0,
    };

    // The longest string or block piece a reader accepts (16 MiB) unless its owner raised it.
    static constexpr uint64_t MAX_ITEM_LENGTH = 16 * 1024 * 1024;

    CTlxSocket(const CTlxSocket& other) { *this = other; }
    CTlxSocket& operator=(const CTlxSocket& other);
    virtual ~CTlxSocket();

    // Aborts the attached socket (no shutdown) and detaches it: state ST_None.
    void Abort();

    // The longest string or block piece this reader accepts from now on. Only a reader that knows
    // its peer's answers may be longer (a listing of a whole large tree) raises it.
    void SetMaxItemLength(uint64_t length) { m_uMaxItemLength = length; }

    // Reads a binary block piecewise: 1 when the block ended within size bytes, 132 when the
    // caller's buffer is full and the block goes on (the next Read continues it).
    unsigned Read(void* buffer, uint64_t size, uint64_t& count);
    // Writes one block piece: a new block (next 0) or a continuation of the one just written.
    CTlxSocket& Write(const void* data, uint64_t size, unsigned next);

    CTlxSocket& operator<<(signed char value) { return WriteINT(static_cast<int>(value)); }
    CTlxSocket& operator<<(short value) { return WriteINT(static_cast<int>(value)); }
    CTlxSocket& operator<<(int value) { return WriteINT(value); }
    CTlxSocket& operator<<(int64_t value) { return WriteINT(value); }
    CTlxSocket& operator<<(unsigned char value) { return WriteUINT(static_cast<unsigned>(value)); }
    CTlxSocket& operator<<(unsigned short value) { return WriteUINT(static_cast<unsigned>(value)); }
    CTlxSocket& operator<<(unsigned value) { return WriteUINT(value); }
    CTlxSocket& operator<<(uint64_t value) { return WriteUINT(value); }
    CTlxSocket& operator<<(const std::string& text);
    CTlxSocket& operator<<(const Strings::CSubStringRef& text);
    CTlxSocket& operator<<(const char* text);
    // The file from its start to its current position, which the caller has put at its end.
    CTlxSocket& operator<<(FILE* file);

    // Integers are range-checked against the target (TLX_ERR_INTEGER_OUT_OF_RANGE).
    CTlxSocket& operator>>(signed char& value);
    CTlxSocket& operator>>(short& value);
    CTlxSocket& operator>>(int& value);
    CTlxSocket& operator>>(int64_t& value);
    CTlxSocket& operator>>(unsigned char& value);
    CTlxSocket& operator>>(unsigned short& value);
    CTlxSocket& operator>>(unsigned& value);
    CTlxSocket& operator>>(uint64_t& value);
    // Into a std::string a text ends at its first zero byte; a CStringVar holds it in full.
    CTlxSocket& operator>>(std::string& text);
    CTlxSocket& operator>>(Strings::CStringVar& text);
    // Writes the file's content to the open file.
    CTlxSocket& operator>>(FILE* file);

    // The attached socket as a wait handle with mask 1, for multi-handle waits.
    operator Threading::CWaitHandle();
    // The attached socket, null when none is attached (for questions about the peer).
    CSocket* AttachedSocket() const { return m_pSocket; }

protected:
    static constexpr unsigned BUFFER_SIZE = 1460;
    static constexpr unsigned NO_COMMAND = 256;

    CTlxSocket() = default;

    // The next command's code; its value (if it has one) into value. Events notices and keep-alive
    // bytes are taken out of the stream on the way.
    unsigned ReadCmd(uint64_t& value);
    // The next command's code, which stays pending for the next ReadCmd.
    unsigned PeekCmd();
    uint64_t ReadInteger(unsigned bytes);
    // Makes received bytes available in the buffer.
    void ReadData();
    void ReadBlock(unsigned char* target, uint64_t length);
    // Reads on to the command code, which stays pending; what comes before it is dropped.
    void Skip(unsigned code);
    void WriteByte(unsigned byte);
    void WriteCmd(unsigned code, uint64_t value);
    void WriteBlock(const unsigned char* data, uint64_t length);
    // Drops the unread rest of the receive buffer (events notices and keep-alive bytes only) and
    // makes the buffer a send buffer.
    void PrepareBufferForSend();
    void Flush();
    int64_t ReadINT(uint64_t size);
    uint64_t ReadUINT(uint64_t size);
    CTlxSocket& WriteINT(int value) { return WriteINT(static_cast<int64_t>(value)); }
    CTlxSocket& WriteINT(int64_t value);
    CTlxSocket& WriteUINT(unsigned value) { return WriteUINT(static_cast<uint64_t>(value)); }
    CTlxSocket& WriteUINT(uint64_t value);

    // Raises TLX_ERR_SOCKET_IN_ERROR_STATE (error mark) or TLX_ERR_SOCKET_WRONG_STATE with the text
    // when the state is not required.
    void CheckState(Threading::CThrowState& ts, unsigned required, const char* text) const;
    // The same for the readers that accept ST_Read, and ST_ReadBlock when inBlock.
    void CheckReadState(Threading::CThrowState& ts, bool inBlock) const;
    // Starts a session on socket: state ST_Idle, nothing buffered or pending.
    void Begin(Threading::CThrowState& ts, CSocket& socket);
    // Drops length bytes of the stream.
    void Drop(uint64_t length);
    void SetPending(unsigned code, uint64_t value) {
        m_uPendingCmd = code;
        m_uPendingValue = value;
    }
    CSocket& Socket(Threading::CThrowState& ts);
    // Receives a text of length bytes piecewise, so that it grows only with what arrived.
    void ReadText(uint64_t length, Strings::CStringVar& text);
    void WriteText(const char* text, uint64_t length);

    CSocket* m_pSocket = nullptr;
    unsigned m_uPeerVersion = 0;
    unsigned m_uState = ST_None;
    unsigned m_uPendingCmd = NO_COMMAND;
    uint64_t m_uPendingValue = 0;
    uint64_t m_uMaxItemLength = MAX_ITEM_LENGTH;
    // Client: an events notice arrived and GetEvents has not fetched the mask yet.
    unsigned m_uEventsMark = 0;
    // Bytes of the current block piece not yet handed to the reader.
    uint64_t m_uBlockRest = 0;
    // Receiving: unread bytes from the position on; sending: bytes collected in the buffer.
    uint64_t m_uBufferCount = 0;
    unsigned char* m_pBufferPos = m_Buffer;
    unsigned char m_Buffer[BUFFER_SIZE] = {};
};

class CTlxSocketClient : public CTlxSocket {
public:
    CTlxSocketClient() = default;
    CTlxSocketClient(const CTlxSocketClient&) = default;
    CTlxSocketClient& operator=(const CTlxSocketClient&) = default;
    ~CTlxSocketClient() override;

    // The handshake: asks the server for module; raises TLX_ERR_CONNECTION_REFUSED when it refuses.
    unsigned Attach(CSocket& socket, unsigned module);
    unsigned StartRequest(unsigned code);
    // Sends the request and reads the server's acknowledgement code.
    unsigned WaitForAck(unsigned& ack);
    // Passes over the answer's items to its end mark.
    unsigned Skip();
    unsigned EndRequest();
    // Between requests: 1 when an events notice or other bytes are waiting, else 131.
    unsigned CanRead();
    // Between requests: 1 as CanRead, else the socket's wait (1 or 130).
    unsigned Wait(unsigned ms);
    // Fetches the server's event mask when it announced events (0 when it did not).
    unsigned GetEvents(uint64_t& mask);
    // Tells the server that the session ends and closes the socket; never raises for the
    // exchange itself.
    unsigned Close();
};

class CTlxSocketServer : public CTlxSocket {
public:
    CTlxSocketServer() = default;
    CTlxSocketServer(const CTlxSocketServer&) = default;
    CTlxSocketServer& operator=(const CTlxSocketServer&) = default;
    ~CTlxSocketServer() override;

    // The handshake: accepts a client that asks for module; any other is refused, and once it
    // has closed the connection TLX_ERR_CONNECTION_REJECTED is raised.
    unsigned Attach(CSocket& socket, unsigned module);
    // When the socket is readable: as WaitForRequest; otherwise 131.
    unsigned CheckRequest(unsigned& code);
    // 1 with the request code, 133 when the client closed the session (state ST_Closed), 130 when
    // an event poll was answered instead.
    unsigned WaitForRequest(unsigned& code);
    // Passes over the request's items to its end mark.
    unsigned Skip();
    unsigned SendAck(unsigned ack);
    unsigned EndAck();
    // Adds events to the pending mask; the client gets one notice until it fetches the mask.
    unsigned SetEvents(uint64_t mask);
    unsigned SendKeepAlive();
    unsigned Close();

    // Told on the session's thread whether the session waits for the client's next request: false
    // when a request starts, true when its answer is complete. Null: nobody is told.
    using IdleNotice = void (*)(void* context, bool idle);
    void SetIdleNotice(IdleNotice notice, void* context) {
        m_IdleNotice = notice;
        m_pIdleContext = context;
    }

private:
    void NoticeIdle(bool idle) const {
        if (m_IdleNotice)
            m_IdleNotice(m_pIdleContext, idle);
    }

    uint64_t m_uPendingEvents = 0;
    IdleNotice m_IdleNotice = nullptr;
    void* m_pIdleContext = nullptr;
};

} // namespace TLX::Sockets
