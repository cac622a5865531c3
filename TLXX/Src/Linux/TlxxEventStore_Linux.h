// The service's own event store: the file that the event-log writer appends every entry to and
// that the event-log reader reads back by record number.
//
// Layout (all numbers little-endian):
//   file header, 24 bytes: "VXEVSTOR", version 1 (u32), 0 (u32), store id (u64, random)
//   records, one after the other, each:
//     length (u32, the whole record), magic "VXER", record number (u32), time generated (u32,
//     seconds since 1970 UTC), event id (u32), event type (u16), string count (u16),
//     the source name and then each insertion string, every one NUL-terminated,
//     CRC-32 of everything before it (u32), length again (u32).
//
// Invariants the format keeps:
// - Record numbers start at 1 and grow by one per record; they are never reused while the store
//   lives, not even when the oldest records are dropped.
// - A record only counts when its length, magic, checksum, strings and trailing length agree. A
//   record torn by a crash is therefore ignored; the next writer cuts it off before it appends.
//   Texts never hold a NUL byte and every record does, so a valid record can never be forged
//   inside a text: a reader that meets a damaged record looks for the next valid one behind it.
// - The trailing length lets a writer find the newest record from the end of the file.
// - Writers append under an exclusive lock on the file. When an append would pass the capacity,
//   the newest records that fill at most half of it are copied with the new one into a fresh
//   file, which replaces the store by rename: a crash leaves either the old or the new store.
//   The copy keeps the store id; a store made anew gets a new id, which tells a reader that the
//   numbering started again.
// - Readers take no lock; they follow a rename by reopening the path.
// - The copy is made as "<store>.XXXXXX" while the store's lock is held; a writer that opens the
//   store holds that lock while it removes such copies, which only a crash can have left.
// - A store cut inside its header holds no record and reads as empty; the next writer to open it
//   keeps it as "<store>.damaged" and begins a new store.
#pragma once

#include "TlxxNativeHandle_Linux.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace TLXX::Platform {

inline constexpr uint32_t EVENT_STORE_HEADER_SIZE = 24;
// Appended to the name of a store with a damaged header when a new store takes its place.
inline constexpr const char* DAMAGED_STORE_SUFFIX = ".damaged";
// Far above any event text; bounds what a reader accepts from the file.
inline constexpr uint32_t MAX_EVENT_RECORD_LENGTH = 1024 * 1024;

// One record as it stands in the store; the views point into the bytes it was decoded from.
struct CEventRecordView {
    uint32_t m_Length = 0;
    uint32_t m_RecordNumber = 0;
    uint32_t m_TimeGenerated = 0;
    uint32_t m_EventID = 0;
    uint16_t m_EventType = 0;
    std::string_view m_Source;
    std::vector<std::string_view> m_Strings;
};

// The length of the record that EncodeEventRecord makes of these texts.
uint64_t EventRecordLength(std::string_view source, const std::vector<std::string>& strings);

// The record as it is stored, or an empty vector when it would be longer than
// MAX_EVENT_RECORD_LENGTH. Source and strings end at their first NUL byte, as C strings do.
std::vector<uint8_t> EncodeEventRecord(uint32_t recordNumber, uint32_t timeGenerated,
                                       uint32_t eventId, uint16_t eventType,
                                       std::string_view source,
                                       const std::vector<std::string>& strings);

// Decodes the record at the start of the bytes; false unless a whole valid record is there.
bool DecodeEventRecord(const uint8_t* data, size_t size, CEventRecordView& record);

// The writer's side of the store. The path and capacity are fixed at Open.
class CEventStoreWriter {
public:
    CEventStoreWriter() = default;
    CEventStoreWriter(const CEventStoreWriter&) = delete;
    CEventStoreWriter& operator=(const CEventStoreWriter&) = delete;

    // Opens (and creates, mode 0640) the store file. 0 or an errno value; EBADMSG when the file
    // is not an event store. Copies that a crashed writer left beside the store are removed; a
    // store cut inside its header is renamed with DAMAGED_STORE_SUFFIX and a new store begins.
    int Open(const std::string& path, uint64_t capacity);
    bool IsOpen() const { return m_File.IsSet(); }
    void Close();

    // The name a damaged store was kept under by Open, or empty.
    const std::string& SetAsideFile() const { return m_SetAside; }
    // What the first Open of the store in this process found damaged in a store whose header
    // reads (bytes that belong to no whole record), empty when nothing; and the copy of it kept
    // beside it, empty when none could be made.
    const std::string& Damage() const { return m_Damage; }
    const std::string& DamageCopy() const { return m_DamageCopy; }
    // Whether Open made the file, which was not there, or found it there empty.
    bool Created() const { return m_Created; }
    bool Emptied() const { return m_Emptied; }

    // Appends one record under the next record number, which it sets. 0 or an errno value.
    int Append(uint32_t timeGenerated, uint32_t eventId, uint16_t eventType,
               std::string_view source, const std::vector<std::string>& strings,
               uint32_t& recordNumber);

private:
    int Recover();
    int CheckRecords(uint64_t size);
    int LockCurrentFile();
    int CreateHeader();
    int Compact(uint64_t end, const std::vector<uint8_t>& record);

    std::string m_Path;
    std::string m_SetAside;
    std::string m_Damage;
    std::string m_DamageCopy;
    bool m_Created = false;
    bool m_Emptied = false;
    uint64_t m_Capacity = 0;
    CNativeHandle m_File;
};

// Result of a reader's raw read. m_Error is 0, ENOBUFS when the first record does not fit (then
// m_BytesNeeded is its length), or another errno value.
struct CEventStoreRead {
    int m_Error = 0;
    uint32_t m_BytesRead = 0;
    uint32_t m_BytesNeeded = 0;
};

// The reader's side of the store. A missing or still empty store file is an empty store.
class CEventStoreReader {
public:
    CEventStoreReader() = default;
    CEventStoreReader(const CEventStoreReader&) = delete;
    CEventStoreReader& operator=(const CEventStoreReader&) = delete;

    // 0 or an errno value; EBADMSG when the file is not an event store.
    int Open(const std::string& path);
    bool IsOpen() const { return m_Opened; }
    void Close();

    // Places the newest record into the buffer (none when the store is empty).
    CEventStoreRead ReadNewest(uint8_t* buffer, uint32_t size);

    // Places the records numbered above the given one into the buffer, whole records only, as
    // many as fit. When the store was made anew since the last read, its records come from the
    // first one on, whatever their numbers; when records above the given number have been
    // dropped, the oldest ones left come first.
    CEventStoreRead ReadAfter(uint32_t recordNumber, uint8_t* buffer, uint32_t size);

private:
    int Refresh(bool& replaced);

    std::string m_Path;
    bool m_Opened = false;
    CNativeHandle m_File;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    uint64_t m_StoreId = 0;
    // Where the record after m_ResumeNumber starts, so a reader that keeps up reads no more than
    // what is new; valid while the file is the same.
    bool m_HaveResume = false;
    uint32_t m_ResumeNumber = 0;
    uint64_t m_ResumeOffset = 0;
};

} // namespace TLXX::Platform
