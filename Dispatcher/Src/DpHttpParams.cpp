// Query and body parameters of a request, its body, and the decoding of URL escapes.
#include "DpHttpReq.h"

#include "DpHttpInternal.h"
#include "DpModule.h"
#include "TlxHttp.h"

#include "TlxExceptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DP {

using TLX::Strings::CStringVar;
using TLX::Threading::CThrowState;
using namespace HttpInternal;

namespace {

constexpr unsigned RESULT_MISSING = 129;

} // namespace

const char* CHttpReq::DecodeURL(CStringVar& text) {
    std::string decoded;
    const char* in = text.C_Str();
    size_t length = text.Length();
    for (size_t i = 0; i < length; ++i) {
        int high = 0;
        int low = 0;
        if (in[i] == '+') {
            decoded += ' ';
        } else if (in[i] == '%' && i + 2 < length && (high = TLX::Http::HexValue(in[i + 1])) >= 0 &&
                   (low = TLX::Http::HexValue(in[i + 2])) >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += in[i];
        }
    }
    text.Cut(0).Cat(decoded.data(), decoded.size());
    return text.C_Str();
}

void CHttpReq::TakeBody() {
    CThrowState ts;
    if (m_bBodyTaken || m_bPostData == 0 || m_uContentLength == 0)
        return;
    std::string body(m_uContentLength, '\0');
    ReadBody(body.data(), body.size());
    m_uContentLength = 0;
    m_bBodyTaken = true;
    if (body.find('\0') != std::string::npos)
        TLX_RAISE(ts, DP_ERR_POST_LENGTH_MISMATCH, "");
    // The body's parameters follow the query's as parameters of their own: without the separator
    // the query's last value would run on into the body's first name.
    if (m_Parameter.Length() > 0 && m_Parameter[m_Parameter.Length() - 1] != '&')
        m_Parameter += '&';
    m_Parameter << body;
}

unsigned CHttpReq::GetQueryParam(const char* name, CStringVar& value, const char* defaultValue) {
    CThrowState ts;
    try {
        TakeBody();
        std::string parameters(m_Parameter.C_Str(), m_Parameter.Length());
        size_t nameLength = std::strlen(name);
        for (size_t pos = parameters.find(name); pos != std::string::npos;
             pos = parameters.find(name, pos + 1)) {
            size_t equals = pos + nameLength;
            if (equals < parameters.size() && parameters[equals] == '=') {
                size_t start = equals + 1;
                Store(value, parameters.substr(start, parameters.find('&', start) - start));
                DecodeURL(value);
                return 1;
            }
        }
        value = defaultValue;
        return RESULT_MISSING;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, CStringVar& value) {
    CThrowState ts;
    try {
        if (GetQueryParam(name, value, "") != 1)
            TLX_RAISE(ts, DP_ERR_PARAMETER_MISSING, "CHttpReq::GetQueryParam(%s)", name);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, unsigned& value, unsigned defaultValue) {
    CThrowState ts;
    try {
        TLX::Strings::TString<32> text;
        if (GetQueryParam(name, text, "") != 1) {
            value = defaultValue;
            return RESULT_MISSING;
        }
        value = static_cast<unsigned>(std::strtol(text.C_Str(), nullptr, 10));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, unsigned& value) {
    CThrowState ts;
    try {
        if (GetQueryParam(name, value, value) != 1)
            TLX_RAISE(ts, DP_ERR_PARAMETER_MISSING, "CHttpReq::GetQueryParam(%s)", name);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::ReadData(void* destination, uint64_t n) {
    CThrowState ts;
    try {
        if (m_bPostData == 0 || n > m_uContentLength)
            TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "%d : %d", static_cast<int64_t>(n),
                      static_cast<int64_t>(m_uContentLength));
        ReadBody(destination, n);
        m_uContentLength -= n;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CHttpReq::SkipBody() {
    char piece[4096];
    while (m_bPostData == 0 && m_uContentLength > 0) {
        const uint64_t n = std::min<uint64_t>(m_uContentLength, sizeof(piece));
        ReadBody(piece, n);
        m_uContentLength -= n;
    }
}

unsigned CHttpReq::IsSecure() {
    return m_pSocket ? m_pSocket->Socket().IsSecure() : 0;
}

void CHttpReq::ReadBody(void* destination, uint64_t n) {
    CThrowState ts;
    if (!m_bBuffered) {
        m_pSocket->Read(destination, n);
        return;
    }
    if (n > m_uBufferSize - m_uBufferPos)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "%d : %d", static_cast<int64_t>(n),
                  static_cast<int64_t>(m_uBufferSize - m_uBufferPos));
    std::memcpy(destination, m_pBuffer.get() + m_uBufferPos, n);
    m_uBufferPos += n;
}

void CHttpReq::ReserveBuffer(uint64_t size) {
    CThrowState ts;
    if (size <= m_uBufferSize)
        return;
    if (size > MAX_BUFFERED_ANSWER)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Buffer of %d bytes", static_cast<int64_t>(size));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Buffer of %d bytes", static_cast<int64_t>(size));
    if (m_uBufferSize > 0)
        std::memcpy(buffer.get(), m_pBuffer.get(), m_uBufferSize);
    m_pBuffer = std::move(buffer);
    m_uBufferSize = size;
}

} // namespace DP
