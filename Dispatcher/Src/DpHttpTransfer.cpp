// Requests and answers in their transfer form over the tagged protocol, between modules.
#include "DpHttpReq.h"

#include "DpModule.h"

#include "TlxExceptions.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <vector>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocket;
using TLX::Strings::CStringVar;
using TLX::Strings::CSubStringRef;
using TLX::Threading::CThrowState;

namespace {

// The piece in which an answer is copied from the tagged socket to the connection.
constexpr size_t RESPONSE_PIECE = 19264;

// Counts the bytes of an answer's header as they pass: where the empty line that ends it is.
class CHeaderEnd {
public:
    // How many of the n bytes still belong to the header.
    size_t Take(const char* data, size_t n) {
        static const char END[] = "\r\n\r\n";
        size_t i = 0;
        for (; i < n && m_uMatched < 4; ++i)
            m_uMatched = data[i] == END[m_uMatched] ? m_uMatched + 1 : (data[i] == '\r' ? 1 : 0);
        return i;
    }

private:
    unsigned m_uMatched = 0;
};

} // namespace

unsigned CHttpReq::TransferRequest(CTlxSocket& socket) {
    CThrowState ts;
    try {
        socket << m_uUserValue << m_bPostData << m_uContentLength << m_bKeepAlive;
        for (const CStringVar* text :
             std::initializer_list<const CStringVar*>{&m_Host, &m_HttpVersion, &m_IfModifiedSince,
                                                      &m_Language, &m_Parameter, &m_RequestURI})
            socket << CSubStringRef(*text);
        std::vector<char> piece(static_cast<size_t>(std::min(m_uContentLength, TRANSFER_PIECE)));
        for (unsigned block = 0; m_uContentLength > 0; ++block) {
            uint64_t n = std::min(m_uContentLength, TRANSFER_PIECE);
            ReadBody(piece.data(), n);
            socket.Write(piece.data(), n, block);
            m_uContentLength -= n;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CDLL_HttpReq* CDLL_HttpReqBase::Read(CTlxSocket& socket) {
    CThrowState ts;
    try {
        std::unique_ptr<CHttpReq> request(new CHttpReq(nullptr));
        CHttpReq& r = *request;
        socket >> r.m_uUserValue >> r.m_bPostData >> r.m_uContentLength >> r.m_bKeepAlive;
        socket >> r.m_Host >> r.m_HttpVersion >> r.m_IfModifiedSince >> r.m_Language >>
            r.m_Parameter >> r.m_RequestURI;
        r.m_bBuffered = true;
        r.m_uBufferPos = 0;
        uint64_t length = r.m_uContentLength;
        if (length > MAX_POST_DATA_SIZE)
            TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Size declared by the transfer form: %d",
                      static_cast<int64_t>(length));
        if (length > 0) {
            r.ReserveBuffer(length);
            // The body is one block sequence: one that ends early or runs on does not fit.
            uint64_t received = 0;
            unsigned result = socket.Read(r.m_pBuffer.get(), length, received);
            if (received != length || result == TLX::Sockets::URET_MoreData)
                TLX_RAISE(ts, DP_ERR_POST_LENGTH_MISMATCH, "%d : %d",
                          static_cast<int64_t>(received), static_cast<int64_t>(length));
        }
        return request.release();
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

unsigned CHttpReq::TransferResponse(CTlxSocket& socket) {
    CThrowState ts;
    try {
        if (m_bBuffered) {
            // A request that was never answered hands back an empty answer.
            static const char NONE[1] = {};
            socket.Write(m_pBuffer ? m_pBuffer.get() : NONE, m_uBufferPos, 0);
            return 1;
        }
        CSocket& connection = m_pSocket->Socket();
        std::vector<char> piece(RESPONSE_PIECE);
        CHeaderEnd header;
        unsigned result;
        do {
            uint64_t count = 0;
            result = socket.Read(piece.data(), piece.size(), count);
            // The answer to HEAD declares its body but carries only the header.
            size_t send = m_bHeadOnly ? header.Take(piece.data(), count) : count;
            if (send > 0)
                connection.Write(piece.data(), send);
        } while (result == TLX::Sockets::URET_MoreData);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
