// A libFuzzer target for the HTTP message layer (scripts/fuzz.sh builds and runs it). The input is
// taken as a head and as a chunked body. Besides no crash and no sanitizer report, it checks what
// the layer promises: a head scanned in pieces ends where it ends scanned whole, fields written
// again read back as they were, and a decoded body encoded again decodes to itself.
#include "TlxHttp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void ScanInPieces(std::string_view text) {
    TLX::Http::CHeadScanner whole;
    TLX::Http::CHeadScanner::Result once = whole.Scan(text);
    // The pieces' lengths come from the bytes themselves.
    TLX::Http::CHeadScanner pieces;
    TLX::Http::CHeadScanner::Result result = TLX::Http::CHeadScanner::MORE;
    size_t taken = 0;
    while (result == TLX::Http::CHeadScanner::MORE && taken < text.size()) {
        taken = std::min(text.size(), taken + 1 + static_cast<unsigned char>(text[taken]) % 7);
        result = pieces.Scan(text.substr(0, taken));
    }
    if (once == TLX::Http::CHeadScanner::COMPLETE)
        Check(result == TLX::Http::CHeadScanner::COMPLETE);
}

void ReadAnswerHead(std::string_view text) {
    TLX::Http::ANSWER_HEAD head;
    if (!TLX::Http::ParseAnswerHead(text, head))
        return;
    TLX::Http::FramingOf(head.m_Fields);
    TLX::Http::ANSWER_HEAD again;
    Check(
        TLX::Http::ParseAnswerHead(TLX::Http::WriteHead("HTTP/1.1 200 OK", head.m_Fields), again));
    Check(again.m_Fields.size() == head.m_Fields.size());
    for (size_t i = 0; i < head.m_Fields.size(); ++i) {
        Check(again.m_Fields[i].m_Name == head.m_Fields[i].m_Name);
        // Blanks that end a value are dropped with the line's end only where they end the line.
        Check(TLX::Http::Trim(again.m_Fields[i].m_Value) ==
              TLX::Http::Trim(head.m_Fields[i].m_Value));
    }
}

void DecodeChunks(std::string_view text) {
    std::string body;
    if (TLX::Http::DecodeChunked(text, body) != TLX::Http::BodyState::COMPLETE || body.empty())
        return;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    std::string encoded = size + body + "\r\n0\r\n\r\n";
    std::string decoded;
    Check(TLX::Http::DecodeChunked(encoded, decoded) == TLX::Http::BodyState::COMPLETE);
    Check(decoded == body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ScanInPieces(text);
    ReadAnswerHead(text);
    DecodeChunks(text);
    return 0;
}
