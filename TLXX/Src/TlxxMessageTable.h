// Message tables: the event message table that vxbasex carries, reading a table in the standard
// message-table layout, and filling a message's insert sequences.
//
// Layout of a table (little-endian): a 32-bit count of blocks; per block the lowest id, the
// highest id and the offset of its first entry (32 bits each); then the entries of every id from
// the lowest to the highest, each a 16-bit length of the whole entry, a 16-bit flag (1: the text
// is UTF-16, 0: 8-bit) and the NUL-terminated text, padded to a multiple of 4 bytes.
//
// The event message table gives each event id of the system (the event number with bit 29 set)
// the text "%1\r\n": an entry's whole message is its one insertion string, the text the writer
// was given. The event-log writer folds every id outside 0x20002712 to 0x20002B64 to the id of
// event 10000; the blocks below are the table as it stands, gaps included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TLXX {

struct CMessageBlockRange {
    uint32_t m_LowId;
    uint32_t m_HighId;
};

inline constexpr CMessageBlockRange EVENT_MESSAGE_BLOCKS[] = {
    {0x20002710, 0x20002870}, // events 10000 to 10352
    {0x20002873, 0x2000292C}, // events 10355 to 10540
    {0x2000292E, 0x20002B65}, // events 10542 to 11109
};
inline constexpr std::u16string_view EVENT_MESSAGE_TEXT = u"%1\r\n";

namespace MessageTableLayout {

inline constexpr size_t BlockSize = 12;
inline constexpr uint16_t UnicodeText = 1;

// An entry of a UTF-16 text: length, flag, the text and its NUL, padded to 4 bytes.
constexpr size_t UnicodeEntrySize(size_t codeUnits) {
    return (4 + (codeUnits + 1) * 2 + 3) / 4 * 4;
}

constexpr size_t EventTableSize() {
    size_t size = 4 + std::size(EVENT_MESSAGE_BLOCKS) * BlockSize;
    for (const CMessageBlockRange& block : EVENT_MESSAGE_BLOCKS) {
        size += (block.m_HighId - block.m_LowId + 1) * UnicodeEntrySize(EVENT_MESSAGE_TEXT.size());
    }
    return size;
}

constexpr void Put(uint8_t* at, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace MessageTableLayout

// The bytes of the event message table, built from the block list and the text above.
constexpr std::array<uint8_t, MessageTableLayout::EventTableSize()> BuildEventMessageTable() {
    using namespace MessageTableLayout;
    std::array<uint8_t, EventTableSize()> table{};
    const size_t entrySize = UnicodeEntrySize(EVENT_MESSAGE_TEXT.size());
    Put(table.data(), static_cast<uint32_t>(std::size(EVENT_MESSAGE_BLOCKS)), 4);
    size_t entry = 4 + std::size(EVENT_MESSAGE_BLOCKS) * BlockSize;
    size_t block = 4;
    for (const CMessageBlockRange& range : EVENT_MESSAGE_BLOCKS) {
        Put(table.data() + block, range.m_LowId, 4);
        Put(table.data() + block + 4, range.m_HighId, 4);
        Put(table.data() + block + 8, static_cast<uint32_t>(entry), 4);
        block += BlockSize;
        for (uint32_t id = range.m_LowId; id <= range.m_HighId; ++id) {
            Put(table.data() + entry, static_cast<uint32_t>(entrySize), 2);
            Put(table.data() + entry + 2, UnicodeText, 2);
            for (size_t i = 0; i < EVENT_MESSAGE_TEXT.size(); ++i) {
                Put(table.data() + entry + 4 + 2 * i, EVENT_MESSAGE_TEXT[i], 2);
            }
            entry += entrySize;
        }
    }
    return table;
}

// A message table read from its bytes. Texts are 8-bit (ISO 8859-1): a UTF-16 character beyond
// it becomes '?'.
class CMessageTable {
public:
    // Replaces the content; false, with the table empty, when the bytes are not a valid table.
    bool Parse(const uint8_t* data, size_t size);

    // The text of the id, or null when the table has no entry for it.
    const std::string* Find(uint32_t messageId) const;

    size_t Size() const { return m_Texts.size(); }

private:
    std::map<uint32_t, std::string> m_Texts;
};

// Fills a message text's insert sequences: %1 to %99 the insertion strings (optionally with a
// printf string format, as %1!-10s!), %n a line break, %r, %t and %b a carriage return, tab and
// blank, %% %. %! and "% " the character itself, %0 ends the message there. Other text, line
// breaks included, stays as it is. 0, or EINVAL when an insert names a string that is not given
// or a format that is not a string format.
int FormatMessageText(std::string_view text, const std::vector<std::string>& strings,
                      std::string& message);

} // namespace TLXX
