// Reading message tables and filling insert sequences. A table may come from any file a caller
// names, so every count, offset and length is checked against the bytes before it is used.
#include "TlxxMessageTable.h"

#include <cerrno>
#include <cstdio>

namespace TLXX {
namespace {

uint32_t Get(const uint8_t* at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    }
    return value;
}

// The text of an entry up to its first NUL, as 8-bit characters.
bool DecodeText(const uint8_t* at, size_t size, uint16_t flags, std::string& text) {
    text.clear();
    if (flags == MessageTableLayout::UnicodeText) {
        for (size_t i = 0; i + 1 < size; i += 2) {
            const uint32_t unit = Get(at + i, 2);
            if (unit == 0) {
                break;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // The second half of a surrogate pair; its first half already gave the '?'.
                continue;
            }
            text += unit <= 0xFF ? static_cast<char>(unit) : '?';
        }
        return true;
    }
    if (flags == 0) {
        for (size_t i = 0; i < size && at[i] != 0; ++i) {
            text += static_cast<char>(at[i]);
        }
        return true;
    }
    return false;
}

// A printf format for a string: flags, width and precision, then s.
bool IsStringFormat(std::string_view format) {
    if (format.empty() || format.back() != 's') {
        return false;
    }
    for (const char c : format.substr(0, format.size() - 1)) {
        if (std::string_view("-+ #0123456789.").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

bool CMessageTable::Parse(const uint8_t* data, size_t size) {
    using MessageTableLayout::BlockSize;
    m_Texts.clear();
    if (size < 4) {
        return false;
    }
    const uint64_t blocks = Get(data, 4);
    if (blocks > (size - 4) / BlockSize) {
        return false;
    }
    std::string text;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = data + 4 + b * BlockSize;
        const uint64_t low = Get(block, 4);
        const uint64_t high = Get(block + 4, 4);
        uint64_t at = Get(block + 8, 4);
        if (low > high) {
            m_Texts.clear();
            return false;
        }
        for (uint64_t id = low; id <= high; ++id) {
            if (at + 4 > size) {
                m_Texts.clear();
                return false;
            }
            const uint32_t length = Get(data + at, 2);
            const uint16_t flags = static_cast<uint16_t>(Get(data + at + 2, 2));
            if (length < 4 || at + length > size ||
                !DecodeText(data + at + 4, length - 4, flags, text)) {
                m_Texts.clear();
                return false;
            }
            m_Texts[static_cast<uint32_t>(id)] = text;
            at += length;
        }
    }
    return true;
}

const std::string* CMessageTable::Find(uint32_t messageId) const {
    const auto found = m_Texts.find(messageId);
    return found == m_Texts.end() ? nullptr : &found->second;
}

int FormatMessageText(std::string_view text, const std::vector<std::string>& strings,
                      std::string& message) {
    message.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            message += text[i];
            continue;
        }
        if (++i == text.size()) {
            break;
        }
        const char c = text[i];
        if (c >= '1' && c <= '9') {
            size_t number = static_cast<size_t>(c - '0');
            if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                number = number * 10 + static_cast<size_t>(text[++i] - '0');
            }
            if (number > strings.size()) {
                return EINVAL;
            }
            const std::string& insert = strings[number - 1];
            if (i + 1 < text.size() && text[i + 1] == '!') {
                const size_t close = text.find('!', i + 2);
                if (close == std::string_view::npos) {
                    return EINVAL;
                }
                const std::string format = "%" + std::string(text.substr(i + 2, close - i - 2));
                if (!IsStringFormat(format.substr(1))) {
                    return EINVAL;
                }
                const int length = std::snprintf(nullptr, 0, format.c_str(), insert.c_str());
                if (length < 0) {
                    return EINVAL;
                }
                std::string formatted(static_cast<size_t>(length) + 1, '\0');
                std::snprintf(formatted.data(), formatted.size(), format.c_str(), insert.c_str());
                formatted.pop_back();
                message += formatted;
                i = close;
            } else {
                message += insert;
            }
            continue;
        }
        switch (c) {
        case '0':
            return 0;
        case 'n':
            message += "\r\n";
            break;
        case 'r':
            message += '\r';
            break;
        case 't':
            message += '\t';
            break;
        case 'b':
            message += ' ';
            break;
        default:
            message += c;
        }
    }
    return 0;
}

} // namespace TLXX
