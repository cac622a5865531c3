// The event store file: record encoding, the writers' locked appends with their capacity rule,
// and the readers' lock-free reads that skip torn or damaged records.
#include "TlxxEventStore_Linux.h"

#include "TlxFiles.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TLXX::Platform {
namespace {

constexpr char HeaderMagic[8] = {'V', 'X', 'E', 'V', 'S', 'T', 'O', 'R'};
constexpr uint32_t FormatVersion = 1;
constexpr char RecordMagic[4] = {'V', 'X', 'E', 'R'};
// length, magic, number, time, id, type, count
constexpr uint32_t RecordHeaderSize = 24;
// checksum, length
constexpr uint32_t RecordTrailerSize = 8;
// A record holds at least the NUL of its source name.
constexpr uint32_t MinRecordLength = RecordHeaderSize + 1 + RecordTrailerSize;
// Writers that find the store replaced under them try again; more replacements than this in a row
// mean something outside the store keeps changing the path.
constexpr int MaxLockAttempts = 64;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t Checksum(const uint8_t* data, size_t size) {
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// Reads up to size bytes at the offset; fewer only at the end of the file. -1 on error.
ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// 0 when all size bytes were read; EIO when the file ends before.
int ReadExact(int fd, void* buffer, size_t size, uint64_t offset) {
    const ssize_t n = ReadAt(fd, buffer, size, offset);
    if (n < 0) {
        return errno;
    }
    return static_cast<size_t>(n) == size ? 0 : EIO;
}

int WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, static_cast<const uint8_t*>(data) + done, size - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int FileSize(int fd, uint64_t& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int ReadImage(int fd, uint64_t size, std::vector<uint8_t>& image) {
    image.resize(size);
    const ssize_t n = ReadAt(fd, image.data(), size, 0);
    if (n < 0) {
        return errno;
    }
    image.resize(static_cast<size_t>(n));
    return 0;
}

// The store id of a file that starts with a valid header.
int ReadHeader(int fd, uint64_t& storeId) {
    uint8_t header[EVENT_STORE_HEADER_SIZE];
    const ssize_t n = ReadAt(fd, header, sizeof header, 0);
    if (n < 0) {
        return errno;
    }
    if (n != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, HeaderMagic, sizeof HeaderMagic) != 0 ||
        Get32(header + 8) != FormatVersion) {
        return EBADMSG;
    }
    storeId = Get64(header + 16);
    return 0;
}

std::vector<uint8_t> MakeHeader(uint64_t storeId) {
    std::vector<uint8_t> header(EVENT_STORE_HEADER_SIZE, 0);
    std::memcpy(header.data(), HeaderMagic, sizeof HeaderMagic);
    Put32(header.data() + 8, FormatVersion);
    Put64(header.data() + 16, storeId);
    return header;
}

// A store cut short inside its header: fewer bytes than a header, and those as a header begins
// (the store id may be anything). Such a file holds no record; a file that begins otherwise is not
// a store and is left alone.
int IsCutHeader(int fd, uint64_t size, bool& cut) {
    cut = false;
    if (size == 0 || size >= EVENT_STORE_HEADER_SIZE) {
        return 0;
    }
    uint8_t bytes[EVENT_STORE_HEADER_SIZE];
    if (const int rc = ReadExact(fd, bytes, size, 0); rc != 0) {
        return rc;
    }
    const std::vector<uint8_t> header = MakeHeader(0);
    const size_t fixed = std::min<size_t>(size, 16);
    cut = std::memcmp(bytes, header.data(), fixed) == 0;
    return 0;
}

// The copies that ReplaceStore makes beside the store are named "<store>.XXXXXX" (mkostemp). One
// that is still there when no writer is inside ReplaceStore was left by a crash.
void RemoveStaleCopies(const std::string& path) {
    const std::filesystem::path store(path);
    const std::string prefix = store.filename().string() + ".";
    std::error_code error;
    std::filesystem::directory_iterator it(
        store.has_parent_path() ? store.parent_path() : std::filesystem::path("."), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            continue;
        }
        std::error_code ignored;
        if (it->is_regular_file(ignored)) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

uint64_t NewStoreId() {
    uint64_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
        id = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<uint64_t>(::getpid()) << 32);
    }
    return id == 0 ? 1 : id;
}

// The first offset at or after from where a valid record starts.
std::optional<uint64_t> NextValidRecord(const std::vector<uint8_t>& image, uint64_t from) {
    CEventRecordView record;
    for (uint64_t at = from; at + MinRecordLength <= image.size(); ++at) {
        const void* found =
            ::memmem(image.data() + at + 4, image.size() - at - 4, RecordMagic, sizeof RecordMagic);
        if (found == nullptr) {
            break;
        }
        at = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - image.data()) - 4;
        if (DecodeEventRecord(image.data() + at, image.size() - at, record)) {
            return at;
        }
    }
    return std::nullopt;
}

struct CLocatedRecord {
    uint64_t m_Offset = 0;
    uint32_t m_Length = 0;
    uint32_t m_RecordNumber = 0;
};

// Every valid record of a store image in file order, damaged stretches skipped.
std::vector<CLocatedRecord> ScanRecords(const std::vector<uint8_t>& image) {
    std::vector<CLocatedRecord> records;
    CEventRecordView record;
    uint64_t at = EVENT_STORE_HEADER_SIZE;
    while (at < image.size()) {
        if (DecodeEventRecord(image.data() + at, image.size() - at, record)) {
            records.push_back({at, record.m_Length, record.m_RecordNumber});
            at += record.m_Length;
            continue;
        }
        const std::optional<uint64_t> next = NextValidRecord(image, at + 1);
        if (!next) {
            break;
        }
        at = *next;
    }
    return records;
}

// The newest valid record of the file and the end of the valid part: usually found through the
// trailing length of the last record, else by reading the whole file.
int FindNewestRecord(int fd, uint64_t size, std::optional<CLocatedRecord>& newest, uint64_t& end) {
    newest.reset();
    end = EVENT_STORE_HEADER_SIZE;
    if (size >= EVENT_STORE_HEADER_SIZE + MinRecordLength) {
        uint8_t trailer[4];
        if (const int rc = ReadExact(fd, trailer, sizeof trailer, size - 4); rc != 0) {
            return rc;
        }
        const uint32_t length = Get32(trailer);
        if (length >= MinRecordLength && length <= MAX_EVENT_RECORD_LENGTH &&
            length <= size - EVENT_STORE_HEADER_SIZE) {
            std::vector<uint8_t> bytes(length);
            if (const int rc = ReadExact(fd, bytes.data(), length, size - length); rc != 0) {
                return rc;
            }
            CEventRecordView record;
            if (DecodeEventRecord(bytes.data(), bytes.size(), record)) {
                newest = CLocatedRecord{size - length, length, record.m_RecordNumber};
                end = size;
                return 0;
            }
        }
    }
    std::vector<uint8_t> image;
    if (const int rc = ReadImage(fd, size, image); rc != 0) {
        return rc;
    }
    const std::vector<CLocatedRecord> records = ScanRecords(image);
    if (!records.empty()) {
        newest = records.back();
        end = records.back().m_Offset + records.back().m_Length;
    }
    return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes the content into a new file beside the store, locked, synced and renamed over the
// store's path; on success the handle owns the new file with its lock.
int ReplaceStore(const std::string& path, const std::vector<uint8_t>& content,
                 CNativeHandle& file) {
    std::string name = path + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    CNativeHandle temporary(fd);
    int rc = 0;
    if (::fchmod(fd, 0640) != 0 || ::flock(fd, LOCK_EX) != 0) {
        rc = errno;
    } else if (!TLX::Files::WriteAll(fd, content.data(), content.size()) ||
               !TLX::Files::MoveIntoPlace(fd, name, path)) {
        rc = errno;
    }
    if (rc != 0) {
        ::unlink(name.c_str());
        return rc;
    }
    file = std::move(temporary);
    return 0;
}

} // namespace

uint64_t EventRecordLength(std::string_view source, const std::vector<std::string>& strings) {
    uint64_t length = RecordHeaderSize + UpToNul(source).size() + 1 + RecordTrailerSize;
    for (const std::string& text : strings) {
        length += UpToNul(text).size() + 1;
    }
    return length;
}

std::vector<uint8_t> EncodeEventRecord(uint32_t recordNumber, uint32_t timeGenerated,
                                       uint32_t eventId, uint16_t eventType,
                                       std::string_view source,
                                       const std::vector<std::string>& strings) {
    const uint64_t length = EventRecordLength(source, strings);
    if (strings.size() > UINT16_MAX || length > MAX_EVENT_RECORD_LENGTH) {
        return {};
    }
    source = UpToNul(source);
    std::vector<uint8_t> record(length, 0);
    uint8_t* p = record.data();
    Put32(p, static_cast<uint32_t>(length));
    std::memcpy(p + 4, RecordMagic, sizeof RecordMagic);
    Put32(p + 8, recordNumber);
    Put32(p + 12, timeGenerated);
    Put32(p + 16, eventId);
    Put16(p + 20, eventType);
    Put16(p + 22, static_cast<uint16_t>(strings.size()));
    uint8_t* at = p + RecordHeaderSize;
    std::memcpy(at, source.data(), source.size());
    at += source.size() + 1;
    for (const std::string& text : strings) {
        const std::string_view part = UpToNul(text);
        std::memcpy(at, part.data(), part.size());
        at += part.size() + 1;
    }
    Put32(at, Checksum(p, length - RecordTrailerSize));
    Put32(at + 4, static_cast<uint32_t>(length));
    return record;
}

bool DecodeEventRecord(const uint8_t* data, size_t size, CEventRecordView& record) {
    if (size < MinRecordLength) {
        return false;
    }
    const uint32_t length = Get32(data);
    if (length < MinRecordLength || length > MAX_EVENT_RECORD_LENGTH || length > size ||
        std::memcmp(data + 4, RecordMagic, sizeof RecordMagic) != 0 ||
        Get32(data + length - 4) != length ||
        Get32(data + length - RecordTrailerSize) != Checksum(data, length - RecordTrailerSize)) {
        return false;
    }
    record.m_Length = length;
    record.m_RecordNumber = Get32(data + 8);
    record.m_TimeGenerated = Get32(data + 12);
    record.m_EventID = Get32(data + 16);
    record.m_EventType = Get16(data + 20);
    const uint16_t count = Get16(data + 22);
    if (record.m_RecordNumber == 0) {
        return false;
    }
    const char* at = reinterpret_cast<const char*>(data) + RecordHeaderSize;
    const char* const end = reinterpret_cast<const char*>(data) + length - RecordTrailerSize;
    auto next = [&at, end](std::string_view& text) {
        const void* nul = std::memchr(at, '\0', static_cast<size_t>(end - at));
        if (nul == nullptr) {
            return false;
        }
        text = std::string_view(at, static_cast<const char*>(nul) - at);
        at = static_cast<const char*>(nul) + 1;
        return true;
    };
    if (!next(record.m_Source)) {
        return false;
    }
    record.m_Strings.assign(count, std::string_view());
    for (std::string_view& text : record.m_Strings) {
        if (!next(text)) {
            return false;
        }
    }
    return at == end;
}

int CEventStoreWriter::Open(const std::string& path, uint64_t capacity) {
    Close();
    m_Path = path;
    m_Capacity = capacity;
    const int rc = Recover();
    if (rc != 0) {
        Close();
    }
    return rc;
}

namespace {

// The stores whose every byte a writer of this process has looked at: once per store and process,
// since a writer opens at each report.
std::mutex gCheckedLock;
std::set<std::string> gChecked;

} // namespace

int CEventStoreWriter::Recover() {
    struct stat before {};
    m_Created = ::stat(m_Path.c_str(), &before) != 0 && errno == ENOENT;
    if (const int rc = LockCurrentFile(); rc != 0) {
        return rc;
    }
    struct CUnlock {
        CNativeHandle& m_File;
        ~CUnlock() {
            if (m_File.IsSet()) {
                ::flock(m_File.Get(), LOCK_UN);
            }
        }
    } unlock{m_File};

    // Every writer replaces the store only while it holds the store's lock, as this one does now.
    RemoveStaleCopies(m_Path);

    uint64_t size = 0, storeId = 0;
    if (const int rc = FileSize(m_File.Get(), size); rc != 0) {
        return rc;
    }
    // An empty file is a store not yet begun; anything else must be a store already.
    if (size == 0) {
        m_Emptied = !m_Created;
        return 0;
    }
    const int rc = ReadHeader(m_File.Get(), storeId);
    if (rc == 0) {
        return CheckRecords(size);
    }
    if (rc != EBADMSG) {
        return rc;
    }
    bool cut = false;
    if (const int error = IsCutHeader(m_File.Get(), size, cut); error != 0 || !cut) {
        return error != 0 ? error : rc;
    }
    // A store cut inside its header is kept for a look and a new store begins in its place.
    const std::string aside = m_Path + DAMAGED_STORE_SUFFIX;
    if (::rename(m_Path.c_str(), aside.c_str()) != 0) {
        return errno;
    }
    if (const int error = CreateHeader(); error != 0) {
        return error;
    }
    m_SetAside = aside;
    return 0;
}

int CEventStoreWriter::CheckRecords(uint64_t size) {
    {
        std::lock_guard<std::mutex> guard(gCheckedLock);
        if (!gChecked.insert(m_Path).second) {
            return 0;
        }
    }
    std::vector<uint8_t> image;
    if (const int rc = ReadImage(m_File.Get(), size, image); rc != 0) {
        return rc;
    }
    uint64_t whole = EVENT_STORE_HEADER_SIZE;
    for (const CLocatedRecord& record : ScanRecords(image)) {
        whole += record.m_Length;
    }
    if (whole >= size) {
        return 0;
    }
    // Bytes that belong to no whole record: a stretch damaged, or the store cut (a write that a
    // crash cut short leaves its record so too). The whole records stay in the store and the
    // next append drops what follows the last of them; what was there is kept for a look.
    const std::string copy = m_Path + DAMAGED_STORE_SUFFIX;
    const bool kept = TLX::Files::ReplaceFileWhole(
        copy, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    m_Damage = std::to_string(size - whole) + " of its " + std::to_string(size) +
               " bytes hold no whole entry";
    m_DamageCopy = kept ? copy : std::string();
    return 0;
}

void CEventStoreWriter::Close() {
    m_File.Close();
    m_Path.clear();
    m_SetAside.clear();
    m_Damage.clear();
    m_DamageCopy.clear();
    m_Created = false;
    m_Emptied = false;
    m_Capacity = 0;
}

int CEventStoreWriter::LockCurrentFile() {
    for (int attempt = 0; attempt < MaxLockAttempts; ++attempt) {
        if (!m_File.IsSet()) {
            const int fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            if (fd < 0) {
                return errno;
            }
            m_File = CNativeHandle(fd);
        }
        int rc;
        while ((rc = ::flock(m_File.Get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            return errno;
        }
        struct stat held {
        }, named{};
        if (::fstat(m_File.Get(), &held) == 0 && ::stat(m_Path.c_str(), &named) == 0 &&
            SameFile(held, named)) {
            return 0;
        }
        // Another writer replaced or removed the store while this one waited for the lock.
        m_File.Close();
    }
    return EAGAIN;
}

int CEventStoreWriter::CreateHeader() {
    return ReplaceStore(m_Path, MakeHeader(NewStoreId()), m_File);
}

int CEventStoreWriter::Compact(uint64_t end, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> image;
    if (const int rc = ReadImage(m_File.Get(), end, image); rc != 0) {
        return rc;
    }
    const std::vector<CLocatedRecord> records = ScanRecords(image);
    // Keep the newest records that fit into half the capacity with the new one, so that the next
    // compaction is many appends away.
    const uint64_t budget = m_Capacity / 2;
    uint64_t used = EVENT_STORE_HEADER_SIZE + record.size();
    size_t first = records.size();
    while (first > 0 && used + records[first - 1].m_Length <= budget) {
        used += records[--first].m_Length;
    }
    std::vector<uint8_t> content(image.begin(), image.begin() + EVENT_STORE_HEADER_SIZE);
    content.reserve(used);
    for (size_t i = first; i < records.size(); ++i) {
        const auto from = image.begin() + static_cast<ptrdiff_t>(records[i].m_Offset);
        content.insert(content.end(), from, from + records[i].m_Length);
    }
    content.insert(content.end(), record.begin(), record.end());
    return ReplaceStore(m_Path, content, m_File);
}

int CEventStoreWriter::Append(uint32_t timeGenerated, uint32_t eventId, uint16_t eventType,
                              std::string_view source, const std::vector<std::string>& strings,
                              uint32_t& recordNumber) {
    if (m_Path.empty()) {
        return EBADF;
    }
    if (const int rc = LockCurrentFile(); rc != 0) {
        return rc;
    }
    // The lock goes with whichever file the handle holds at the end; a replaced file's lock went
    // when its descriptor was closed.
    struct CUnlock {
        CNativeHandle& m_File;
        ~CUnlock() {
            if (m_File.IsSet()) {
                ::flock(m_File.Get(), LOCK_UN);
            }
        }
    } unlock{m_File};

    uint64_t size = 0, storeId = 0;
    if (const int rc = FileSize(m_File.Get(), size); rc != 0) {
        return rc;
    }
    if (size == 0) {
        if (const int rc = CreateHeader(); rc != 0) {
            return rc;
        }
        size = EVENT_STORE_HEADER_SIZE;
    } else if (const int rc = ReadHeader(m_File.Get(), storeId); rc != 0) {
        return rc;
    }
    std::optional<CLocatedRecord> newest;
    uint64_t end = 0;
    if (const int rc = FindNewestRecord(m_File.Get(), size, newest, end); rc != 0) {
        return rc;
    }
    // Cut off what a crashed writer left half written.
    if (end < size && ::ftruncate(m_File.Get(), static_cast<off_t>(end)) != 0) {
        return errno;
    }
    const uint32_t number = newest ? newest->m_RecordNumber + 1 : 1;
    const std::vector<uint8_t> record =
        EncodeEventRecord(number, timeGenerated, eventId, eventType, source, strings);
    if (record.empty()) {
        return EMSGSIZE;
    }
    int rc;
    if (end + record.size() > m_Capacity) {
        rc = Compact(end, record);
    } else if ((rc = WriteAt(m_File.Get(), record.data(), record.size(), end)) != 0) {
        // A record that is only partly written would be ignored anyway; leave no trace of it.
        (void)::ftruncate(m_File.Get(), static_cast<off_t>(end));
    }
    if (rc == 0) {
        recordNumber = number;
    }
    return rc;
}

int CEventStoreReader::Open(const std::string& path) {
    Close();
    m_Path = path;
    m_Opened = true;
    bool replaced = false;
    if (const int rc = Refresh(replaced); rc != 0) {
        Close();
        return rc;
    }
    return 0;
}

void CEventStoreReader::Close() {
    m_File.Close();
    m_Path.clear();
    m_Opened = false;
    m_Device = 0;
    m_Inode = 0;
    m_StoreId = 0;
    m_HaveResume = false;
    m_ResumeNumber = 0;
    m_ResumeOffset = 0;
}

int CEventStoreReader::Refresh(bool& replaced) {
    replaced = false;
    if (!m_Opened) {
        return EBADF;
    }
    struct stat named {};
    if (::stat(m_Path.c_str(), &named) != 0) {
        if (errno != ENOENT) {
            return errno;
        }
        // No store (yet, or any more): nothing to read. The store id is kept, so a store made
        // anew later is recognised as such.
        m_File.Close();
        m_HaveResume = false;
        return 0;
    }
    const bool changed = !m_File.IsSet() || named.st_dev != m_Device || named.st_ino != m_Inode;
    if (changed) {
        m_File.Close();
        m_HaveResume = false;
        const int fd = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return errno == ENOENT ? 0 : errno;
        }
        m_File = CNativeHandle(fd);
        struct stat held {};
        if (::fstat(fd, &held) != 0) {
            return errno;
        }
        m_Device = held.st_dev;
        m_Inode = held.st_ino;
    }
    uint64_t size = 0;
    if (const int rc = FileSize(m_File.Get(), size); rc != 0) {
        return rc;
    }
    if (size != 0 && (changed || m_StoreId == 0)) {
        uint64_t storeId = 0;
        if (const int rc = ReadHeader(m_File.Get(), storeId); rc != 0) {
            // A store cut inside its header holds no record; its next writer replaces it.
            bool cut = false;
            const int error = IsCutHeader(m_File.Get(), size, cut);
            return error != 0 ? error : cut ? 0 : rc;
        }
        replaced = m_StoreId != 0 && storeId != m_StoreId;
        m_StoreId = storeId;
    }
    return 0;
}

CEventStoreRead CEventStoreReader::ReadNewest(uint8_t* buffer, uint32_t size) {
    bool replaced = false;
    if (const int rc = Refresh(replaced); rc != 0 || !m_File.IsSet()) {
        return {rc};
    }
    uint64_t fileSize = 0, end = 0;
    std::optional<CLocatedRecord> newest;
    if (int rc = FileSize(m_File.Get(), fileSize);
        rc != 0 || (rc = FindNewestRecord(m_File.Get(), fileSize, newest, end)) != 0) {
        return {rc};
    }
    if (!newest) {
        return {};
    }
    // A reader asks next for what follows the newest record: it starts right behind it.
    m_HaveResume = true;
    m_ResumeNumber = newest->m_RecordNumber;
    m_ResumeOffset = end;
    if (newest->m_Length > size) {
        return {ENOBUFS, 0, newest->m_Length};
    }
    if (const int rc = ReadExact(m_File.Get(), buffer, newest->m_Length, newest->m_Offset);
        rc != 0) {
        return {rc};
    }
    return {0, newest->m_Length};
}

CEventStoreRead CEventStoreReader::ReadAfter(uint32_t recordNumber, uint8_t* buffer,
                                             uint32_t size) {
    bool replaced = false;
    if (const int rc = Refresh(replaced); rc != 0 || !m_File.IsSet()) {
        return {rc};
    }
    if (replaced) {
        recordNumber = 0;
    }
    uint64_t fileSize = 0;
    if (const int rc = FileSize(m_File.Get(), fileSize); rc != 0) {
        return {rc};
    }
    uint64_t offset = fileSize;
    std::vector<uint8_t> image;
    if (m_HaveResume && m_ResumeNumber == recordNumber && m_ResumeOffset <= fileSize) {
        offset = m_ResumeOffset;
    } else {
        if (const int rc = ReadImage(m_File.Get(), fileSize, image); rc != 0) {
            return {rc};
        }
        for (const CLocatedRecord& located : ScanRecords(image)) {
            if (located.m_RecordNumber > recordNumber) {
                offset = located.m_Offset;
                break;
            }
        }
    }
    CEventRecordView record;
    while (offset < fileSize) {
        const ssize_t n =
            ReadAt(m_File.Get(), buffer, std::min<uint64_t>(size, fileSize - offset), offset);
        if (n < 0) {
            return {errno};
        }
        const size_t window = static_cast<size_t>(n);
        size_t used = 0;
        uint32_t last = 0;
        while (used < window && DecodeEventRecord(buffer + used, window - used, record)) {
            used += record.m_Length;
            last = record.m_RecordNumber;
        }
        if (used != 0) {
            m_HaveResume = true;
            m_ResumeNumber = last;
            m_ResumeOffset = offset + used;
            return {0, static_cast<uint32_t>(used)};
        }
        // The first record did not decode: either it is longer than the buffer, or it is torn
        // (perhaps still being written) or damaged.
        if (window >= 8 && std::memcmp(buffer + 4, RecordMagic, sizeof RecordMagic) == 0) {
            const uint32_t length = Get32(buffer);
            if (length > size && length <= MAX_EVENT_RECORD_LENGTH && offset + length <= fileSize) {
                return {ENOBUFS, 0, length};
            }
        }
        if (image.empty()) {
            if (const int rc = ReadImage(m_File.Get(), fileSize, image); rc != 0) {
                return {rc};
            }
        }
        const std::optional<uint64_t> next = NextValidRecord(image, offset + 1);
        if (!next) {
            break;
        }
        offset = *next;
    }
    return {};
}

} // namespace TLXX::Platform
