// The event log file: an XML file that receives every event, one "Event" element per line between
// "<EventLog>" and "</EventLog>", and, when switched on, a text file of the same name with fixed
// columns that receives the events passing FileLogLevel. A log past its size limit loses its
// oldest tenth (round robin) or is rotated into numbered files; an XML log that lost its closing
// line is moved into the folder "brokenLog" and started afresh.
//
// A pass appends in place: the new lines of the XML log take the place of its closing line (which
// follows them again), the text log's rows go after its end (TLX::Files::ReplaceTail), so a pass
// writes its own events only, however large the log. The change is first recorded whole in a redo
// file beside the log, and every reader and writer of a log (all under m_FileEventsLock) finishes
// a change that a kill or a crash cut short before anything else: each of them finds the old log
// or the new one, whole. Trimming, a log that does not end in its closing line and a log begun
// afresh write a new file that is synced and renamed over the old one
// (TLX::Files::CFileReplacement). A disk that fills up leaves the old log as it was, with the
// events still pending for a later pass; the operator learns once that the log cannot be written
// and once that it is written again (console, trace and an event to the other receivers).
#include "MpxLoggers.h"

#include "MpxKeptPosition.h"
#include "MpxModule.h"
#include "Scb.h"

#include "DatabaseException.h"
#include "RaidDataModels.h"
#include "Storage.h"

#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"
#include "TlxxSystemTime.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace MPX {

const char* const TEXT_LOG_HEADER =
    "   EventID Source                                              "
    "TimeStamp Date       Time     Severity    Description";

namespace {

using TLX::Threading::CSyncGuard;

constexpr mode_t LOG_MODE = 0640;
constexpr std::uint64_t MIB = 1048576;
constexpr std::uint32_t BROKEN_LOG_ROTATION = 100;
// The numbered files of the log that its readers read and a clear removes: the most a rotation
// keeps by the setting, and as many again that it holds for a receiver that has not taken their
// events yet (RotateEventLog).
constexpr std::uint32_t MOST_ROTATED_LOGS = 10;
constexpr std::uint32_t NUMBERED_LOGS = 2 * MOST_ROTATED_LOGS;
// The end of a log read to find its closing line: far more than the longest closing line.
constexpr std::size_t TAIL_BYTES = 4096;
const std::string OPEN_TAG = "<EventLog>";
const std::string CLOSE_TAG = "</EventLog>";

// An event taken from the queue, with the logs it has reached.
struct CPendingEvent {
    PI::CEvent m_Event;
    bool m_InXml = false;
    bool m_InText = false; // or not wanted there
    bool m_InRoom = false; // kept in the room beside the XML log while that cannot be written
};

// The events taken but not yet in every log (guarded by m_FileEventsLock).
std::vector<CPendingEvent> gPendingFileEvents;

// Whether the operator was told that a log cannot be written, until a pass writes again (guarded
// by m_FileEventsLock).
bool gWriteFailureTold = false;
// The error of the XML log's last write, 0 when it took it (guarded by m_FileEventsLock).
int gXmlWriteError = 0;

// The error of a write that failed: errno, or EIO where the failure set none.
int WriteError() {
    return errno != 0 ? errno : EIO;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The size of the log and its last bytes (at most maxBytes); nothing when the log is not a regular
// file or cannot be read.
struct CLogTail {
    std::uint64_t m_Size = 0;
    std::string m_Bytes;
};
std::optional<CLogTail> ReadLogTail(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<CLogTail> tail;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
        std::string bytes(size - start, '\0');
        if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)) ==
            static_cast<ssize_t>(bytes.size())) {
            tail = CLogTail{size, std::move(bytes)};
        }
    }
    ::close(fd);
    return tail;
}

// Where the XML log's closing line begins when the log ends with it (its line end may be
// missing), for the next lines to take its place; nothing when the log ends otherwise or is not a
// regular file: the rewrite then keeps what it can or moves the log aside. A closing line is one
// that holds the closing tag and is longer than 10 characters, and never the first line.
std::optional<std::uint64_t> ClosingLineOffset(const std::string& path) {
    const std::optional<CLogTail> tail = ReadLogTail(path, TAIL_BYTES);
    if (!tail) {
        return std::nullopt;
    }
    std::string_view text(tail->m_Bytes);
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    const std::size_t lineEnd = text.find_last_of('\n');
    if (lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(lineEnd + 1);
    if (line.size() <= 10 || line.find(CLOSE_TAG) == std::string_view::npos) {
        return std::nullopt;
    }
    return tail->m_Size - tail->m_Bytes.size() + lineEnd + 1;
}

// Makes a change of the log that a kill cut short; false (traced) when it cannot be written yet.
bool FinishLogChange(const std::string& path) {
    if (TLX::Files::FinishTailChange(path)) {
        return true;
    }
    TLX_TRACE(TRC_ERRORS, "FileLogger() could not finish the change of %s (%d)", path, errno);
    return false;
}

// Folder, stem and extension of a log path.
struct CLogName {
    explicit CLogName(const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const std::size_t dot = path.find_last_of('.');
        const std::size_t stemEnd = dot == std::string::npos || dot < nameStart ? path.size() : dot;
        m_Stem = path.substr(0, stemEnd);
        m_Extension = path.substr(stemEnd);
        m_Folder = path.substr(0, nameStart);
        m_FileName = path.substr(nameStart);
    }
    std::string Numbered(std::uint32_t n) const { return m_Stem + std::to_string(n) + m_Extension; }
    std::string m_Folder; // with its trailing "/"
    std::string m_FileName;
    std::string m_Stem; // with the folder
    std::string m_Extension;
};

// The room kept beside the XML log for the events that a stop finds unwritten on a full disk: the
// stop's last pass gives it back and writes them into the log. A change of the log needs about
// twice its bytes (its redo file and the log), so the room takes about a thousand events.
constexpr std::uint64_t ROOM_BYTES = 1048576;

// The room's file once it is made, empty while there is none (guarded by m_FileEventsLock).
std::string gRoom;

// Whether the room of the last run could not be read at this start: it is left as it is for its
// owner, its events waiting in it, and this run keeps none (guarded by m_FileEventsLock).
bool gRoomLeftAsItIs = false;
// Whether the room held anything at the start (events, a count, a damage): it is cleared once the
// log holds every event (guarded by m_FileEventsLock).
bool gRoomToClear = false;

std::string RoomPath(const std::string& xmlPath) {
    return xmlPath + ".room";
}

// Keeps the room beside the log: made, whole, once a pass has written the log, and then left
// alone (a file of an earlier run is taken as it is allocated). A disk without the room makes
// none, and a later pass tries again.
void KeepRoom(const std::string& xmlPath) {
    const std::string path = RoomPath(xmlPath);
    if (gRoom == path || gRoomLeftAsItIs) {
        return;
    }
    if (!gRoom.empty()) {
        // The log has moved: its room goes with it.
        ::unlink(gRoom.c_str());
        gRoom.clear();
    }
    // The room of an earlier run holds its blocks still.
    struct stat kept {};
    if (::stat(path.c_str(), &kept) == 0 && S_ISREG(kept.st_mode) &&
        static_cast<std::uint64_t>(kept.st_blocks) * 512 >= ROOM_BYTES) {
        gRoom = path;
        return;
    }
    // A disk with less room than that is left alone: the room would take its last blocks from
    // every other writer for a moment, and fail.
    struct statvfs disk {};
    const std::string folder = CLogName(xmlPath).m_Folder;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0 ||
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < 2 * ROOM_BYTES) {
        return;
    }
    // Made beside it and put in its place whole, so that a room is never empty under its name (an
    // empty one was emptied since); one of an earlier run keeps what it holds.
    const std::string made = path + ".tmp";
    const bool earlier = ::stat(path.c_str(), &kept) == 0 && S_ISREG(kept.st_mode);
    const int fd = earlier ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)
                           : ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not make %s (%d)", path, errno);
        return;
    }
    // Its new blocks read as NUL bytes: a room that keeps nothing.
    int error = ::posix_fallocate(fd, 0, static_cast<off_t>(ROOM_BYTES));
    ::close(fd);
    if (error == 0 && !earlier && ::rename(made.c_str(), path.c_str()) != 0) {
        error = WriteError();
    }
    if (error != 0) {
        ::unlink(earlier ? path.c_str() : made.c_str());
        TLX_TRACE(TRC_DETAILS, "FileLogger() no room is kept beside %s yet (%d)", xmlPath, error);
        return;
    }
    gRoom = path;
}

// While the XML log cannot be written (a full disk), the events it lacks are kept in the room's
// first bytes, written in place over blocks the room holds already, so that an event shown to a
// client survives a kill before the log takes it: their lines in the log's form, ended by a NUL
// byte. At most a third of the room, so that a stop that gives the rest back has twice their bytes
// for the change of the log that takes them. A start takes the lines the log lacks into the log;
// the room is cleared (its first byte NUL) once the log holds them.
constexpr std::uint64_t ROOM_KEPT_BYTES = ROOM_BYTES / 3;

// How many bytes of the room keep events, 0 when none (guarded by m_FileEventsLock).
std::uint64_t gRoomKept = 0;

// The events shown while the log could not be written that the room had no space for are counted
// in a line after the room's events, so that a start after a kill tells how many no file holds:
// "<Unkept Count="N" First="id" Last="id"/>". Its space is kept free at the end of the room's
// share.
const std::string UNKEPT_MARK = "<Unkept Count=\"";
constexpr std::uint64_t UNKEPT_LINE_BYTES = 96;
// How many pending events the room has no space for, and the ids of the first and last of them
// (guarded by m_FileEventsLock).
struct CUnkept {
    std::size_t m_Count = 0;
    std::uint64_t m_First = 0;
    std::uint64_t m_Last = 0;
    bool operator==(const CUnkept&) const = default;
};
CUnkept gRoomUnkept;

std::string UnkeptLine(const CUnkept& unkept) {
    return UNKEPT_MARK + std::to_string(unkept.m_Count) + "\" First=\"" +
           std::to_string(unkept.m_First) + "\" Last=\"" + std::to_string(unkept.m_Last) + "\"/>";
}

// The count of a room's line, none for a line that is none.
std::optional<CUnkept> UnkeptOf(const std::string& line) {
    if (line.compare(0, UNKEPT_MARK.size(), UNKEPT_MARK) != 0) {
        return std::nullopt;
    }
    CUnkept unkept;
    const char* at = line.c_str() + UNKEPT_MARK.size();
    char* end = nullptr;
    unkept.m_Count = std::strtoull(at, &end, 10);
    const std::string first = "First=\"", last = "Last=\"";
    const std::size_t f = line.find(first), l = line.find(last);
    if (end == at || f == std::string::npos || l == std::string::npos) {
        return std::nullopt;
    }
    unkept.m_First = std::strtoull(line.c_str() + f + first.size(), nullptr, 10);
    unkept.m_Last = std::strtoull(line.c_str() + l + last.size(), nullptr, 10);
    return unkept;
}

// A disk that never had the room (full at the start, or too small for it) counts the events shown
// while the log could not be written in the name of an empty file beside the log,
// "RAIDLog.xml.unkept-N-first-last": a name takes no block, so a full disk takes it, and a start
// after a kill tells it as it tells the room's count (guarded by m_FileEventsLock).
const std::string UNKEPT_NAME_MARK = ".unkept-";
CUnkept gNamedUnkept;
std::string gNamedUnkeptPath;

std::string UnkeptNamePath(const std::string& xmlPath, const CUnkept& unkept) {
    return xmlPath + UNKEPT_NAME_MARK + std::to_string(unkept.m_Count) + "-" +
           std::to_string(unkept.m_First) + "-" + std::to_string(unkept.m_Last);
}

// Names the count of the events the log lacks, none for a count of 0.
void NameUnkept(const std::string& xmlPath, const CUnkept& unkept) {
    if (unkept == gNamedUnkept && (unkept.m_Count == 0 || !gNamedUnkeptPath.empty())) {
        return;
    }
    if (unkept.m_Count == 0) {
        ::unlink(gNamedUnkeptPath.c_str());
        gNamedUnkeptPath.clear();
        gNamedUnkept = {};
        TLX::Files::SyncFolderOf(xmlPath);
        return;
    }
    const std::string path = UnkeptNamePath(xmlPath, unkept);
    bool named = false;
    if (!gNamedUnkeptPath.empty()) {
        named = ::rename(gNamedUnkeptPath.c_str(), path.c_str()) == 0;
    }
    if (!named) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        named = fd >= 0;
        if (named) {
            ::close(fd);
        }
    }
    if (!named) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not count unkept events in %s (%d)", path, errno);
        return;
    }
    gNamedUnkeptPath = path;
    gNamedUnkept = unkept;
    TLX::Files::SyncFolderOf(xmlPath);
}

// The counts that files beside the log name (a kill of an earlier run left them), each taken away
// as it is read: the largest, none when there is none.
std::optional<CUnkept> TakeNamedUnkept(const std::string& xmlPath) {
    const CLogName name(xmlPath);
    const std::string prefix = name.m_FileName + UNKEPT_NAME_MARK;
    std::optional<CUnkept> largest;
    DIR* dir = ::opendir(name.m_Folder.empty() ? "." : name.m_Folder.c_str());
    if (dir == nullptr) {
        return largest;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(file);
        }
    }
    ::closedir(dir);
    for (const std::string& file : found) {
        CUnkept unkept;
        unsigned long long count = 0, first = 0, last = 0;
        if (std::sscanf(file.c_str() + prefix.size(), "%llu-%llu-%llu", &count, &first, &last) ==
            3) {
            unkept = {static_cast<std::size_t>(count), first, last};
            if (!largest || unkept.m_Count > largest->m_Count) {
                largest = unkept;
            }
        }
        ::unlink((name.m_Folder + file).c_str());
    }
    return largest;
}

// The room's space that the clients' changes in flight hold for their events (guarded by
// m_FileEventsLock): a change goes ahead only while the room can take its events besides theirs.
std::uint64_t gRoomReserved = 0;
// What one change holds: its events (a create raises a few) with room to spare.
constexpr std::uint64_t CHANGE_ROOM_BYTES = 4096;

// Writes bytes at the room's start, synced; false when the room could not take them.
bool WriteRoom(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
        ::fdatasync(fd) == 0;
    ::close(fd);
    return written;
}

// The text of the numbers of the damaged lines: "line 5", "lines 5, 9 and 12", the first ten.
std::string LineNumbers(const std::vector<std::size_t>& numbers) {
    std::string text = numbers.size() == 1 ? "line " : "lines ";
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 10);
    for (std::size_t k = 0; k < shown; ++k) {
        text += (k == 0                    ? ""
                 : k + 1 == numbers.size() ? " and "
                                           : ", ") +
                std::to_string(numbers[k]);
    }
    if (shown < numbers.size()) {
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    }
    return text;
}

// The room as a reader finds it. What it keeps ends at the first NUL byte that begins a line (its
// writer puts one after its last line; the bytes past it are an earlier write's, or none): each
// line before it a whole event, or the count of the unkept ones. A NUL inside a line is a byte of
// a damage, as is a line that is neither.
struct CRoomReading {
    enum { ABSENT, WHOLE, DAMAGED, UNREADABLE } m_State = ABSENT;
    // The whole lines, without their line ends.
    std::vector<std::string> m_Lines;
    // DAMAGED and UNREADABLE: what is wrong with it, as "it is cut short (...)".
    std::string m_Problem;
};

CRoomReading ReadRoom(const std::string& path) {
    CRoomReading room;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            room.m_State = CRoomReading::UNREADABLE;
            room.m_Problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
        }
        return room;
    }
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        room.m_State = CRoomReading::UNREADABLE;
        room.m_Problem =
            S_ISDIR(info.st_mode) ? "it is a folder" : "it cannot be read (it is no regular file)";
    } else {
        bytes.resize(ROOM_KEPT_BYTES);
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
        if (got < 0) {
            room.m_State = CRoomReading::UNREADABLE;
            room.m_Problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
        }
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    if (room.m_State == CRoomReading::UNREADABLE) {
        return room;
    }
    room.m_State = CRoomReading::WHOLE;
    if (bytes.empty()) {
        room.m_State = CRoomReading::DAMAGED;
        room.m_Problem = "it is empty";
        return room;
    }
    std::size_t end = bytes[0] == '\0' ? 0 : bytes.find(std::string("\n\0", 2));
    const bool ended = end != std::string::npos;
    end = !ended ? bytes.size() : end == 0 ? 0 : end + 1;
    std::vector<std::size_t> damaged;
    std::size_t begin = 0;
    for (std::size_t number = 1, next; begin < end; begin = next + 1, ++number) {
        next = bytes.find('\n', begin);
        if (next == std::string::npos || next >= end) {
            break;
        }
        std::string line = bytes.substr(begin, next - begin);
        if (line.find('\0') == std::string::npos && (WholeStoredEvent(line) || UnkeptOf(line))) {
            room.m_Lines.push_back(std::move(line));
        } else {
            damaged.push_back(number);
        }
    }
    if (!damaged.empty()) {
        room.m_State = CRoomReading::DAMAGED;
        room.m_Problem = "it is garbled (" + LineNumbers(damaged) +
                         (damaged.size() == 1 ? " holds" : " hold") + " no whole event)";
    } else if (!ended) {
        // Its writer ends what it keeps with a NUL byte within its share of the room.
        room.m_State = CRoomReading::DAMAGED;
        room.m_Problem = bytes.size() < ROOM_KEPT_BYTES
                             ? (begin < end ? "it is cut short (its last line lacks its line end)"
                                            : "it is cut short (it lacks the byte that ends what "
                                              "it keeps)")
                             : "it is garbled (nothing ends what it keeps)";
    }
    return room;
}

// The lines kept in the room at the path that read whole.
std::vector<std::string> RoomLines(const std::string& path) {
    return ReadRoom(path).m_Lines;
}

// Keeps the pending events that the XML log lacks in the room, the oldest first, as many as fit,
// and counts those it has no space for. The caller holds m_FileEventsLock.
void KeepInRoom(const std::string& xmlPath) {
    if (gRoomLeftAsItIs) {
        return;
    }
    if (gRoom != RoomPath(xmlPath)) {
        // A disk full from this run's first write: the room an earlier run made serves.
        struct stat room {};
        const std::string path = RoomPath(xmlPath);
        if (::stat(path.c_str(), &room) != 0 || !S_ISREG(room.st_mode) ||
            static_cast<std::uint64_t>(room.st_blocks) * 512 < ROOM_BYTES) {
            // No room: the events are shown all the same (the hardware's; a client's change is
            // refused), and counted by name.
            CUnkept unkept;
            for (const CPendingEvent& pending : gPendingFileEvents) {
                if (!pending.m_InXml) {
                    unkept.m_First =
                        unkept.m_Count == 0 ? pending.m_Event.GetRecordID() : unkept.m_First;
                    unkept.m_Last = pending.m_Event.GetRecordID();
                    ++unkept.m_Count;
                }
            }
            NameUnkept(xmlPath, unkept);
            return;
        }
        gRoom = path;
    }
    std::string bytes;
    std::vector<CPendingEvent*> kept;
    CUnkept unkept;
    for (CPendingEvent& pending : gPendingFileEvents) {
        if (pending.m_InXml) {
            continue;
        }
        const std::string line = FormatXmlEvent(pending.m_Event) + "\n";
        if (unkept.m_Count == 0 &&
            bytes.size() + line.size() + UNKEPT_LINE_BYTES + 1 <= ROOM_KEPT_BYTES) {
            bytes += line;
            kept.push_back(&pending);
            continue;
        }
        // In order: once one has no space, the later ones are counted, not kept.
        unkept.m_First = unkept.m_Count == 0 ? pending.m_Event.GetRecordID() : unkept.m_First;
        unkept.m_Last = pending.m_Event.GetRecordID();
        ++unkept.m_Count;
    }
    const std::size_t keptBytes = bytes.size();
    const bool unchanged = std::all_of(
        kept.begin(), kept.end(), [](const CPendingEvent* pending) { return pending->m_InRoom; });
    if ((kept.empty() && unkept.m_Count == 0) ||
        (unchanged && keptBytes == gRoomKept && unkept == gRoomUnkept)) {
        return;
    }
    if (unkept.m_Count != 0) {
        bytes += UnkeptLine(unkept) + "\n";
    }
    bytes += '\0';
    if (!WriteRoom(gRoom, bytes)) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not keep events in %s (%d)", gRoom, errno);
        return;
    }
    gRoomKept = keptBytes;
    gRoomUnkept = unkept;
    for (CPendingEvent* pending : kept) {
        pending->m_InRoom = true;
    }
    TLX_TRACE(TRC_DETAILS, "FileLogger() %d events kept in %s, %d without its space", kept.size(),
              gRoom, unkept.m_Count);
}

// Clears the room once the XML log holds every event it kept. The caller holds m_FileEventsLock.
void ClearRoom(const std::string& xmlPath) {
    if (std::any_of(gPendingFileEvents.begin(), gPendingFileEvents.end(),
                    [](const CPendingEvent& pending) { return !pending.m_InXml; })) {
        return;
    }
    NameUnkept(xmlPath, {});
    if (gRoomKept == 0 && gRoomUnkept.m_Count == 0 && !gRoomToClear) {
        return;
    }
    if (WriteRoom(RoomPath(xmlPath), std::string(1, '\0'))) {
        gRoomKept = 0;
        gRoomUnkept = {};
        gRoomToClear = false;
    }
}

// Gives the room back for the last pass of a stop; false when there was none. Events kept in it
// stay, with the bytes they take, for the next start.
bool GiveRoomBack() {
    if (gRoom.empty()) {
        return false;
    }
    if (gRoomKept == 0 || ::truncate(gRoom.c_str(), static_cast<off_t>(gRoomKept + 1)) != 0) {
        ::unlink(gRoom.c_str());
        gRoomKept = 0;
    }
    gRoom.clear();
    return true;
}

std::string LocalDate(std::uint64_t timeStamp, std::string* time) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(timeStamp, date);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", date.m_Hour, date.m_Minute, date.m_Second);
    *time = text;
    std::snprintf(text, sizeof text, "%02u/%02u/%4u", date.m_Month, date.m_Day, date.m_Year);
    return text;
}

std::string DescriptionOrUnknown(const PI::CEvent& event) {
    const std::string text = EventDescription(event);
    return text.empty() ? "Unknown Event" : text;
}

// Copies the log's lines up to its closing line into out: true when the log is whole (a closing
// line after the first line). A line counts as the closing one when it holds the closing tag and
// is longer than 10 characters.
bool CopyUpToClosingLine(const std::string& path, TLX::Files::CFileReplacement& out, bool& failed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.size() > 10 && line.find(CLOSE_TAG) != std::string::npos) {
            return !first;
        }
        first = false;
        line += '\n';
        if (!out.Write(line)) {
            failed = true;
            return false;
        }
    }
    return false;
}

// Moves a broken XML log into "brokenLog" beside it, the earlier broken logs there rotated; where
// it went, empty when it could not be moved.
std::string MoveBrokenLog(const std::string& path, std::uint32_t rotationCount) {
    const CLogName name(path);
    const std::string folder = name.m_Folder + "brokenLog";
    if (!Exists(folder) && ::mkdir(folder.c_str(), 0750) != 0) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not make %s (%d)", folder, errno);
        return {};
    }
    const std::string target = folder + "/" + name.m_FileName;
    if (Exists(target)) {
        LogRotation(target, std::max(rotationCount, BROKEN_LOG_ROTATION));
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        TLX_TRACE(TRC_ERRORS, "rename failed %s -> %s", path, target);
        return {};
    }
    TLX_TRACE(TRC_DETAILS, "FileLogger() broken log moved to %s", target);
    return target;
}

// 0 when the log is not there or is a file that can be read; else the error that keeps it from
// being read. A log that cannot be read is never written anew: what it holds would be lost.
int UnreadableLog(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

// Whether the first write of this run into the XML log is still to come (guarded by
// m_FileEventsLock): a log missing then, while events were given before, was lost.
bool gFirstXmlWrite = true;

// The oldest pending events that a log lacks (in marks those it holds), at most most of them.
std::vector<CPendingEvent*> OldestLacking(bool CPendingEvent::*in, std::size_t most) {
    std::vector<CPendingEvent*> oldest;
    for (CPendingEvent& pending : gPendingFileEvents) {
        if (oldest.size() == most) {
            break;
        }
        if (!(pending.*in)) {
            oldest.push_back(&pending);
        }
    }
    return oldest;
}

// How many pending events a log lacks.
std::size_t Lacking(bool CPendingEvent::*in) {
    return static_cast<std::size_t>(
        std::count_if(gPendingFileEvents.begin(), gPendingFileEvents.end(),
                      [in](const CPendingEvent& pending) { return !(pending.*in); }));
}

// Writes the text log anew with the rows of the oldest pending events that it still lacks, at most
// most of them; 0, or the error of the write that failed.
int WriteTextLog(const CFileLogSettings& settings, std::size_t most) {
    std::vector<std::string> rows;
    std::vector<CPendingEvent*> written;
    for (CPendingEvent* oldest : OldestLacking(&CPendingEvent::m_InText, most)) {
        CPendingEvent& pending = *oldest;
        if (!PassesLevel(pending.m_Event.GetSeverity(), settings.m_Level)) {
            pending.m_InText = true;
            continue;
        }
        rows.push_back(FormatTextEvent(pending.m_Event) + "\n");
        written.push_back(&pending);
    }
    if (rows.empty()) {
        return 0;
    }
    errno = 0;
    if (!FinishLogChange(settings.m_TextPath)) {
        return WriteError();
    }
    if (const int unreadable = UnreadableLog(settings.m_TextPath)) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s cannot be read (%d)", settings.m_TextPath,
                  unreadable);
        return unreadable;
    }
    if (const std::optional<CLogTail> tail = ReadLogTail(settings.m_TextPath, 1)) {
        // A last row without its line end gets one first.
        std::string bytes = !tail->m_Bytes.empty() && tail->m_Bytes.back() != '\n' ? "\n" : "";
        for (const std::string& row : rows) {
            bytes += row;
        }
        if (!TLX::Files::ReplaceTail(settings.m_TextPath, tail->m_Size, bytes)) {
            TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_TextPath,
                      errno);
            return WriteError();
        }
        for (CPendingEvent* pending : written) {
            pending->m_InText = true;
        }
        return 0;
    }
    TLX::Files::CFileReplacement out;
    if (!out.Open(settings.m_TextPath, LOG_MODE)) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_TextPath, errno);
        return WriteError();
    }
    bool ok = true;
    if (Exists(settings.m_TextPath)) {
        std::ifstream in(settings.m_TextPath, std::ios::binary);
        std::string line;
        while (ok && std::getline(in, line)) {
            ok = out.Write(line + "\n");
        }
        ok = ok && !in.bad();
    } else {
        ok = out.Write(std::string(TEXT_LOG_HEADER) + "\n");
    }
    for (const std::string& row : rows) {
        ok = ok && out.Write(row);
    }
    if (!ok || !out.Commit()) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_TextPath, errno);
        return WriteError();
    }
    for (CPendingEvent* pending : written) {
        pending->m_InText = true;
    }
    return 0;
}

// Writes the XML log anew with the lines of the oldest pending events that it still lacks, at most
// most of them; a broken log is moved aside first and a fresh one begun. 0, or the error of the
// write that failed.
int WriteXmlLog(const CFileLogSettings& settings, std::size_t most) {
    const std::vector<CPendingEvent*> due = OldestLacking(&CPendingEvent::m_InXml, most);
    if (due.empty()) {
        return 0;
    }
    errno = 0;
    if (!FinishLogChange(settings.m_XmlPath)) {
        return WriteError();
    }
    if (const int unreadable = UnreadableLog(settings.m_XmlPath)) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s cannot be read (%d)", settings.m_XmlPath,
                  unreadable);
        return unreadable;
    }
    std::string lines;
    for (const CPendingEvent* pending : due) {
        lines += FormatXmlEvent(pending->m_Event) + "\n";
    }
    if (const std::optional<std::uint64_t> offset = ClosingLineOffset(settings.m_XmlPath)) {
        if (!TLX::Files::ReplaceTail(settings.m_XmlPath, *offset, lines + CLOSE_TAG + "\n")) {
            TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_XmlPath,
                      errno);
            return WriteError();
        }
        for (CPendingEvent* pending : due) {
            pending->m_InXml = true;
        }
        return 0;
    }
    TLX::Files::CFileReplacement out;
    if (!out.Open(settings.m_XmlPath, LOG_MODE)) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_XmlPath, errno);
        return WriteError();
    }
    bool failed = false;
    const bool first = gFirstXmlWrite;
    gFirstXmlWrite = false;
    if (Exists(settings.m_XmlPath) && !CopyUpToClosingLine(settings.m_XmlPath, out, failed)) {
        if (failed) {
            TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_XmlPath,
                      errno);
            return WriteError();
        }
        out.Discard();
        errno = 0;
        struct stat info {};
        const bool empty = ::stat(settings.m_XmlPath.c_str(), &info) == 0 && info.st_size == 0;
        const std::string aside = MoveBrokenLog(settings.m_XmlPath, settings.m_RotationCount);
        if (aside.empty() || !out.Open(settings.m_XmlPath, LOG_MODE)) {
            return WriteError();
        }
        TLXX::NoteDamagedRecord(
            {settings.m_XmlPath, empty ? "it is empty" : "it does not end with its closing line",
             "it is kept as " + aside +
                 ", and a new event log file is begun with the events that follow"});
    } else if (first && !Exists(settings.m_XmlPath) &&
               !Exists(CLogName(settings.m_XmlPath).Numbered(1)) && EarlierEventsGiven()) {
        TLXX::NoteDamagedRecord({settings.m_XmlPath,
                                 "it is missing while this installation gave events before",
                                 "a new event log file is begun, and the events of earlier runs "
                                 "that it held are in it no more"});
    }
    bool ok = true;
    if (!Exists(settings.m_XmlPath)) {
        ok = out.Write(OPEN_TAG + "\n");
    }
    ok = ok && out.Write(lines) && out.Write(CLOSE_TAG + "\n");
    if (!ok || !out.Commit()) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not write %s (%d)", settings.m_XmlPath, errno);
        return WriteError();
    }
    for (CPendingEvent* pending : due) {
        pending->m_InXml = true;
    }
    return 0;
}

// A change of the logs' state that the operator is to learn of: the log that cannot be written
// and why, or that it is written again.
struct CWriteChange {
    enum { NONE, FAILED, RESUMED } m_Kind = NONE;
    std::string m_Path;
    std::string m_Why;
};

// Tells the operator, once each way: on the console, in the trace and through an event to the
// other receivers (which this log then takes with the events it kept). The caller holds no lock
// of the core: the event goes through the distribution.
void TellWriteChange(const CWriteChange& change) {
    if (change.m_Kind == CWriteChange::NONE) {
        return;
    }
    const bool failed = change.m_Kind == CWriteChange::FAILED;
    if (failed) {
        TLXX::ReportToAdministrator("The event log file " + change.m_Path + " cannot be written (" +
                                    change.m_Why +
                                    "); its events are kept and written once it can be");
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s cannot be written (%s), its events are kept",
                  change.m_Path, change.m_Why);
    } else {
        TLXX::SayOnConsole("The event log file " + change.m_Path +
                           " is written again, with the events kept meanwhile");
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s is written again", change.m_Path);
    }
    PI::CEvent event =
        CoreEvent(failed ? PI::EVT_LOG_FILE_NOT_WRITTEN : PI::EVT_LOG_FILE_WRITTEN_AGAIN);
    event.SetID(gEcb.m_FileLogObject.GetID());
    event.SetSeverity(failed ? PI::SEVERITY_ERROR : PI::SEVERITY_INFORMATION);
    event.SetPlaceHolder1(change.m_Path);
    if (failed) {
        event.SetPlaceHolder2(change.m_Why);
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "FileLogger()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(event);
    }
    gEcb.m_MPXEvent.Set();
}

void CheckLogSize(const std::string& path, const CFileLogSettings& settings) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) <= settings.m_SizeLimit) {
        return;
    }
    if (settings.m_Method == LOG_ROUND_ROBIN) {
        TrimLog(path);
    } else if (settings.m_Method == LOG_ROTATION && path == settings.m_XmlPath) {
        RotateEventLog(path, settings.m_RotationCount);
    } else if (settings.m_Method == LOG_ROTATION) {
        LogRotation(path, settings.m_RotationCount);
    }
}

// Moves the queued events into the pending list (or drops them when file logging is off). The
// caller holds m_FileEventsLock.
void TakeFileEvents(bool fileLogging) {
    std::vector<PI::CEvent> events;
    events.swap(gEcb.m_FileEvents);
    if (!fileLogging) {
        return;
    }
    std::stable_sort(events.begin(), events.end(), EventTimeLess);
    for (PI::CEvent& event : events) {
        gPendingFileEvents.push_back({std::move(event), false, false});
    }
}

// The errors of the logs' writes in a pass (0: written).
struct CWriteErrors {
    int m_Text = 0;
    int m_Xml = 0;
};

// Drops the pending events that have reached every log they are due to.
void DropWritten() {
    gPendingFileEvents.erase(std::remove_if(gPendingFileEvents.begin(), gPendingFileEvents.end(),
                                            [](const CPendingEvent& pending) {
                                                return pending.m_InXml && pending.m_InText;
                                            }),
                             gPendingFileEvents.end());
}

// Writes every pending event to the logs, the XML log first: the next start takes its events into
// the Event table, so it has the disk's last room before the text log. The room follows the XML
// log once it is written. The caller holds m_FileEventsLock.
CWriteErrors WriteEveryLog(const CFileLogSettings& settings) {
    CWriteErrors errors;
    errors.m_Xml = WriteXmlLog(settings, gPendingFileEvents.size());
    if (settings.m_TextLogging) {
        errors.m_Text = WriteTextLog(settings, gPendingFileEvents.size());
    } else {
        for (CPendingEvent& pending : gPendingFileEvents) {
            pending.m_InText = true;
        }
    }
    if (errors.m_Xml == 0) {
        KeepRoom(settings.m_XmlPath);
        ClearRoom(settings.m_XmlPath);
    } else {
        KeepInRoom(settings.m_XmlPath);
    }
    DropWritten();
    return errors;
}

// Writes to one log (in marks the events it holds) as many of the oldest events it lacks as the
// disk takes: all of them, and half as many again after each write that failed, each once. The
// error of the last write. The caller holds m_FileEventsLock.
int WriteWhatFits(const CFileLogSettings& settings, bool CPendingEvent::*in,
                  int (*write)(const CFileLogSettings&, std::size_t)) {
    int error = 0;
    for (std::size_t most = Lacking(in); most > 0 && Lacking(in) > 0;) {
        error = write(settings, most);
        if (error != 0) {
            most /= 2;
        }
    }
    return error;
}

// The stop's pass on a full disk, with the room given back: the room is the XML log's, which the
// next start takes into the Event table, and the text log has what the XML log leaves of it. The
// error of the XML log's last write. The caller holds m_FileEventsLock.
int WriteIntoRoom(const CFileLogSettings& settings) {
    const int error = WriteWhatFits(settings, &CPendingEvent::m_InXml, WriteXmlLog);
    if (settings.m_TextLogging) {
        WriteWhatFits(settings, &CPendingEvent::m_InText, WriteTextLog);
    }
    DropWritten();
    return error;
}

// One pass under m_FileEventsLock; what the operator is to learn of it, and the errors of the
// writes into failed.
CWriteChange WritePendingEvents(const CFileLogSettings& settings, CWriteErrors* failed = nullptr) {
    TakeFileEvents(settings.m_FileLogging);
    if (!settings.m_FileLogging || gPendingFileEvents.empty()) {
        return {};
    }
    const CWriteErrors errors = WriteEveryLog(settings);
    gXmlWriteError = errors.m_Xml;
    if (failed != nullptr) {
        *failed = errors;
    }
    const int textError = errors.m_Text;
    const int xmlError = errors.m_Xml;
    CWriteChange change;
    if ((xmlError != 0 || textError != 0) && !gWriteFailureTold) {
        gWriteFailureTold = true;
        change.m_Kind = CWriteChange::FAILED;
        change.m_Path = xmlError != 0 ? settings.m_XmlPath : settings.m_TextPath;
        change.m_Why = std::strerror(xmlError != 0 ? xmlError : textError);
    } else if (xmlError == 0 && textError == 0 && gWriteFailureTold) {
        gWriteFailureTold = false;
        change.m_Kind = CWriteChange::RESUMED;
        change.m_Path = settings.m_XmlPath;
    }
    if (settings.m_TextLogging) {
        CheckLogSize(settings.m_TextPath, settings);
    }
    CheckLogSize(settings.m_XmlPath, settings);
    return change;
}

} // namespace

CFileLogSettings ReadFileLogSettings() {
    CFileLogSettings settings;
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "FileLogger()", "gEcb.m_ConfigLock");
    settings.m_XmlPath = gEcb.m_LogFilePath;
    const CLogName name(settings.m_XmlPath);
    settings.m_TextPath = name.m_Stem + ".txt";
    settings.m_FileLogging = gEcb.m_FileLogging == VALUE_ENABLED && !settings.m_XmlPath.empty();
    settings.m_TextLogging = gEcb.m_TextFileLogging == VALUE_ENABLED;
    settings.m_SizeLimit = std::uint64_t(gEcb.m_FileSize) * MIB;
    // A rotation needs at least one numbered file.
    settings.m_RotationCount = std::max<std::uint32_t>(gEcb.m_FileRotate, 1);
    settings.m_PollInterval = gEcb.m_PollInterval;
    settings.m_Method = gEcb.m_LogMethod;
    settings.m_Level = gEcb.m_FileLogLevel;
    return settings;
}

void WriteFileEvents(const CFileLogSettings& settings) {
    CWriteChange change;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
        change = WritePendingEvents(settings);
    }
    TellWriteChange(change);
}

void WriteLastFileEvents(const CFileLogSettings& settings) {
    CWriteChange change;
    CWriteErrors errors;
    std::size_t roomTook = 0;
    std::size_t left = 0;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
        change = WritePendingEvents(settings, &errors);
        // A full disk: the room kept for this moment is given back, and as many of the oldest kept
        // events as it takes go into the log, each once, under its id. What the stop tells is of
        // that log: an event it holds is not lost for want of its text row.
        const std::size_t kept = Lacking(&CPendingEvent::m_InXml);
        if (settings.m_FileLogging && kept != 0 && GiveRoomBack()) {
            errors.m_Xml = WriteIntoRoom(settings);
            roomTook = kept - Lacking(&CPendingEvent::m_InXml);
        }
        left = Lacking(&CPendingEvent::m_InXml);
        // What no file holds is told by the stop itself, below.
        NameUnkept(settings.m_XmlPath, {});
        if (left == 0 && gRoomKept != 0) {
            // The log holds what the room kept.
            ::unlink(RoomPath(settings.m_XmlPath).c_str());
            gRoomKept = 0;
        }
    }
    TellWriteChange(change);
    if (roomTook != 0) {
        TLXX::SayOnConsole("The event log file " + settings.m_XmlPath +
                           " could not be written at the stop; the room kept for it took " +
                           std::to_string(roomTook) + " kept events");
        TLX_TRACE(TRC_ERRORS, "FileLogger() the room beside %s took %d kept events at the stop",
                  settings.m_XmlPath, roomTook);
    }
    if (left == 0) {
        return;
    }
    const std::string why = std::strerror(errors.m_Xml != 0 ? errors.m_Xml : EIO);
    TLXX::SayOnConsole("The event log file " + settings.m_XmlPath +
                       " cannot be written at the stop (" + why + "): " + std::to_string(left) +
                       " kept events were not written");
    TLX_TRACE(TRC_ERRORS, "FileLogger() %d kept events were not written to %s at the stop (%s)",
              left, settings.m_XmlPath, why);
    PI::CEvent lost = CoreEvent(PI::EVT_LOG_FILE_EVENTS_NOT_WRITTEN);
    lost.SetID(gEcb.m_FileLogObject.GetID());
    lost.SetSeverity(PI::SEVERITY_ERROR);
    lost.SetPlaceHolder1(std::to_string(left));
    lost.SetPlaceHolder2(settings.m_XmlPath);
    lost.SetPlaceHolder3(why);
    ReportToSystemLog(lost);
}

void RotateFileLog(const CFileLogSettings& settings) {
    TLX_TRACE(TRC_PLUGINS, "FileLogger() RotateEvent received!");
    if (!settings.m_FileLogging || settings.m_Method != LOG_ROTATION) {
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
    RotateEventLog(settings.m_XmlPath, settings.m_RotationCount);
}

std::string FormatXmlEvent(const PI::CEvent& event) {
    TLX::XML::xml_document document;
    TLX::XML::xml_node node = document.append_child("Event");
    node.append_attribute("EventID").set_value(event.GetMessageA());
    if (!event.GetHostName().empty()) {
        node.append_attribute("Host").set_value(event.GetHostName().c_str());
    }
    if (!event.GetSource().empty()) {
        node.append_attribute("Source").set_value(event.GetSource().c_str());
    }
    node.append_attribute("Timestamp")
        .set_value(static_cast<unsigned long long>(event.GetTimeStamp()));
    std::string time;
    const std::string date = LocalDate(event.GetTimeStamp(), &time);
    node.append_attribute("Date").set_value(date.c_str());
    node.append_attribute("Time").set_value(time.c_str());
    node.append_attribute("Severity").set_value(SeverityName(event.GetSeverity()));
    node.append_attribute("Description").set_value(DescriptionOrUnknown(event).c_str());
    for (int n = 1; n <= 6; ++n) {
        const std::string name = "InternalUse" + std::to_string(n);
        node.append_attribute(name.c_str()).set_value(event.GetPlaceHolder(n).c_str());
    }
    if (event.GetSequenceNumber() != 0) {
        node.append_attribute("InternalSequenceNumber")
            .set_value(static_cast<unsigned long long>(event.GetSequenceNumber()));
    }
    if (!event.GetDetails().empty()) {
        node.append_attribute("Details").set_value(event.GetDetails().c_str());
    }
    // The event's id, under which a later start puts the event back into the Event table.
    if (event.GetRecordID() != 0) {
        node.append_attribute("InternalRecordID")
            .set_value(static_cast<unsigned long long>(event.GetRecordID()));
    }
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "", TLX::XML::format_raw | TLX::XML::format_no_declaration,
                  TLX::XML::encoding_utf8);
    // The XML library writes a line break inside a value as a character reference, so the element
    // stays on one line, as the readers of the log expect.
    return text;
}

std::string FormatTextEvent(const PI::CEvent& event) {
    std::string time;
    const std::string date = LocalDate(event.GetTimeStamp(), &time);
    const std::string source = event.GetSource().empty() ? "-" : event.GetSource();
    std::string row = (boost::format("%+ 10d ") % event.GetMessageA()).str();
    row += (boost::format("%- 40s ") % source).str();
    row += (boost::format("%+ 20d ") % event.GetTimeStamp()).str();
    row += date + " " + time + " ";
    row += (boost::format("%- 11s ") % SeverityName(event.GetSeverity())).str();
    row += DescriptionOrUnknown(event);
    // One row per event: a line break in a placeholder would begin a row of its own.
    for (char& c : row) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return row;
}

namespace {

// The rotation of a log: from the highest number (top) down, each numbered file moves one number
// up, and one that would pass the count goes instead unless stays keeps it (it moves up too);
// then the log becomes number 1. true when that last rename succeeded.
bool ShiftAndRotate(const std::string& path, std::uint32_t count, std::uint32_t top,
                    const std::function<bool(std::uint32_t, const std::string&)>& stays) {
    // A change cut short belongs to the log before it moves.
    if (!FinishLogChange(path)) {
        return false;
    }
    const CLogName name(path);
    for (std::uint32_t k = top; k >= 1; --k) {
        const std::string from = name.Numbered(k);
        if (!Exists(from)) {
            continue;
        }
        if (k + 1 > count && !(stays && stays(k, from))) {
            if (::remove(from.c_str()) != 0) {
                TLX_TRACE(TRC_ERRORS, "remove failed %s", from);
                return false;
            }
            continue;
        }
        const std::string to = name.Numbered(k + 1);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            TLX_TRACE(TRC_ERRORS, "rename failed %s -> %s", from, to);
            return false;
        }
    }
    const std::string newest = name.Numbered(1);
    TLX_TRACE(TRC_DETAILS, "before rename %s -> %s", path, newest);
    if (::rename(path.c_str(), newest.c_str()) != 0) {
        TLX_TRACE(TRC_ERRORS, "rename failed %s -> %s", path, newest);
        return false;
    }
    return true;
}

} // namespace

bool LogRotation(const std::string& path, std::uint32_t count) {
    count = std::max<std::uint32_t>(count, 1);
    return ShiftAndRotate(path, count, count, {});
}

void TrimLog(const std::string& path) {
    const bool textLog = CLogName(path).m_Extension != ".xml";
    if (!FinishLogChange(path)) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    std::uint64_t lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
    }
    in.clear();
    in.seekg(0);
    TLX::Files::CFileReplacement out;
    if (!out.Open(path, LOG_MODE)) {
        return;
    }
    bool ok = out.Write(textLog ? std::string(TEXT_LOG_HEADER) + "\n" : OPEN_TAG + "\n");
    // The old header is the first of the dropped lines.
    const std::uint64_t dropped = lines / 10;
    for (std::uint64_t n = 0; ok && std::getline(in, line); ++n) {
        if (n >= dropped && line != CLOSE_TAG) {
            ok = out.Write(line + "\n");
        }
    }
    if (!textLog) {
        ok = ok && out.Write(CLOSE_TAG + "\n");
    }
    if (!ok || in.bad() || !out.Commit()) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() could not trim %s (%d)", path, errno);
    }
}

bool LogFilesPresent(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const CLogName name(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return true;
    }
    for (std::uint32_t n = 1; n <= NUMBERED_LOGS; ++n) {
        if (::stat(name.Numbered(n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return true;
        }
    }
    return false;
}

namespace {

// The lines of one log file.
std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// The highest id of the lines of one log (their InternalRecordID); 0 when it holds none or cannot
// be read.
std::uint64_t HighestIDIn(const std::string& path) {
    static const std::string mark = "InternalRecordID=\"";
    std::ifstream in(path, std::ios::binary);
    std::uint64_t highest = 0;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) {
            continue;
        }
        std::uint64_t id = 0;
        const char* begin = line.data() + at + mark.size();
        const auto [end, error] = std::from_chars(begin, line.data() + line.size(), id);
        if (error == std::errc() && end != begin && *end == '"') {
            highest = std::max(highest, id);
        }
    }
    return highest;
}

// How many of the lines of one log hold an event with an id above the id.
std::size_t EventsAbove(const std::string& path, std::uint64_t id) {
    std::size_t count = 0;
    for (const std::string& line : LinesOf(path)) {
        const std::optional<PI::CEvent> event = WholeStoredEvent(line);
        count += event && event->GetRecordID() > id ? 1 : 0;
    }
    return count;
}

// A numbered file that holds events a receiver had not taken goes all the same, beyond the most
// files the log holds: each such receiver is told how many it had not taken, as the file goes. A
// receiver that runs has them in its queue still; after a restart it goes on with the oldest event
// the log holds.
void TellRotatedAway(const std::string& file, std::uint64_t highest,
                     const std::vector<CReceiverPosition>& positions) {
    for (const CReceiverPosition& position : positions) {
        if (position.m_Position >= highest) {
            continue;
        }
        const std::size_t unread = EventsAbove(file, position.m_Position);
        const std::string text = "The event log file " + file + " is removed, beyond the " +
                                 std::to_string(NUMBERED_LOGS) +
                                 " numbered files the event log keeps, with " +
                                 std::to_string(unread) + " events that " + position.m_Receiver +
                                 " had not taken (its position in " + position.m_File + " is " +
                                 std::to_string(position.m_Position) +
                                 "); a start goes on with the oldest event the log still holds";
        TLXX::ReportToAdministrator(text);
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s", text);
    }
}

} // namespace

bool RotateEventLog(const std::string& path, std::uint32_t count) {
    count = std::clamp<std::uint32_t>(count, 1, MOST_ROTATED_LOGS);
    const std::uint32_t held = count + MOST_ROTATED_LOGS;
    // What a kill would leave each receiver with.
    const std::vector<CReceiverPosition> positions = ReceiverPositionsOnDisk();
    std::optional<std::uint64_t> lowest;
    for (const CReceiverPosition& position : positions) {
        lowest = std::min(lowest.value_or(position.m_Position), position.m_Position);
    }
    // A file past the count goes once every receiver took its events; one that holds events a
    // receiver has not taken moves up as every other does, up to the most the log holds.
    return ShiftAndRotate(path, count, NUMBERED_LOGS,
                          [&](std::uint32_t k, const std::string& file) {
                              const std::uint64_t highest = HighestIDIn(file);
                              if (!lowest || highest <= *lowest) {
                                  return false;
                              }
                              if (k + 1 <= held) {
                                  return true;
                              }
                              TellRotatedAway(file, highest, positions);
                              return false;
                          });
}

std::uint64_t HighestLoggedEventID(bool everyFile) {
    std::string path;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "HighestLoggedEventID()", "gEcb.m_ConfigLock");
        path = gEcb.m_LogFilePath;
    }
    if (path.empty()) {
        return 0;
    }
    std::uint64_t highest = HighestIDIn(path);
    if (!everyFile) {
        return highest;
    }
    const CLogName name(path);
    for (std::uint32_t n = 1; n <= NUMBERED_LOGS; ++n) {
        highest = std::max(highest, HighestIDIn(name.Numbered(n)));
    }
    // The broken logs moved aside, with their own numbered files.
    const std::string broken = name.m_Folder + "brokenLog/";
    const CLogName aside(broken + name.m_FileName);
    highest = std::max(highest, HighestIDIn(aside.m_Stem + aside.m_Extension));
    for (std::uint32_t n = 1; n <= BROKEN_LOG_ROTATION; ++n) {
        highest = std::max(highest, HighestIDIn(aside.Numbered(n)));
    }
    return highest;
}

unsigned ClearLog() {
    std::string path;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "ClearLog()", "gEcb.m_ConfigLock");
        path = gEcb.m_LogFilePath;
    }
    if (!path.empty()) {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "ClearLog()", "gEcb.m_FileEventsLock");
        const CLogName name(path);
        for (std::uint32_t n = 1; n <= NUMBERED_LOGS; ++n) {
            ::remove(name.Numbered(n).c_str());
        }
        // A change cut short goes with the log it belongs to.
        ::remove(TLX::Files::RedoPath(path).c_str());
        ::remove(path.c_str());
    }
    try {
        if (auto storage = getDatabasePointer()) {
            storage->removeAll<RaidDataModels::Event>();
        }
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Database exception thrown! (%s)", e.what());
    }
    PI::CEvent cleared;
    cleared.SetMessage(PI::EVT_LOG_CLEARED);
    cleared.SetSeverity(PI::SEVERITY_INFORMATION);
    cleared.SetTimeStamp(TLX::Misc::now());
    cleared.SetID(gEcb.m_MPXObject.GetID());
    std::string host;
    if (!TLX::Misc::hostname(host) || host.empty()) {
        host = "localhost";
    }
    cleared.SetSource(host);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "ClearLog()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(cleared);
    }
    gEcb.m_MPXEvent.Set();
    return 0;
}

namespace {

// Whether the distribution writes its events into the log itself before it hands them on: from
// the start of the loggers to their end. Without them (a test that drives the distribution alone)
// the events wait in m_FileEvents for a pass.
std::atomic<bool> gKeepInLog{false};

// What the writes of the distribution changed in the log's state, in order, told once no lock of
// the core is held (guarded by m_FileEventsLock).
std::vector<CWriteChange> gUntoldChanges;

// The ids the XML log holds.
std::set<std::uint64_t> LoggedIDs(const std::vector<PI::CEvent>& logged) {
    std::set<std::uint64_t> ids;
    for (const PI::CEvent& event : logged) {
        ids.insert(event.GetRecordID());
    }
    return ids;
}

// The whole events of one log file, in its order: with a bound, its last ones up to that many; with
// after, its last ones with ids above it (ids rise through the log, so the reading stops at the
// first event at or below it, read from the end). Lines that hold no whole event are passed over.
// reached tells whether the reading met such an event: the files before this one hold none of
// those after it.
std::vector<PI::CEvent> WholeEventsOf(const std::string& path,
                                      std::size_t bound = std::numeric_limits<std::size_t>::max(),
                                      std::optional<std::uint64_t> after = std::nullopt,
                                      bool* reached = nullptr) {
    const std::vector<std::string> lines = LinesOf(path);
    std::vector<PI::CEvent> events;
    bool met = false;
    for (auto line = lines.rbegin(); line != lines.rend() && events.size() < bound; ++line) {
        std::optional<PI::CEvent> event = WholeStoredEvent(*line);
        if (!event) {
            continue;
        }
        if (after && event->GetRecordID() != 0 && event->GetRecordID() <= *after) {
            met = true;
            break;
        }
        events.push_back(std::move(*event));
    }
    if (reached != nullptr) {
        *reached = met;
    }
    std::reverse(events.begin(), events.end());
    return events;
}

// The whole events of the log's files, in their order: the newest first, the log, then its
// numbered files from 1 on, each of which holds the events before the one above it, until the
// bound or an event at or below after is met.
std::vector<PI::CEvent> LoggedEvents(const std::string& path, std::size_t bound,
                                     std::optional<std::uint64_t> after) {
    std::vector<std::vector<PI::CEvent>> files;
    std::size_t count = 0;
    const CLogName name(path);
    for (std::uint32_t n = 0; n <= NUMBERED_LOGS && count < bound; ++n) {
        bool met = false;
        files.push_back(
            WholeEventsOf(n == 0 ? path : name.Numbered(n), bound - count, after, &met));
        count += files.back().size();
        if (met) {
            break;
        }
    }
    std::vector<PI::CEvent> events;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        events.insert(events.end(), std::make_move_iterator(file->begin()),
                      std::make_move_iterator(file->end()));
    }
    return events;
}

// The events the room keeps that the log does not hold.
std::vector<PI::CEvent> RoomEvents(const std::string& xmlPath,
                                   const std::set<std::uint64_t>& logged) {
    std::vector<PI::CEvent> events;
    for (const std::string& line : RoomLines(RoomPath(xmlPath))) {
        std::optional<PI::CEvent> event = WholeStoredEvent(line);
        if (event && logged.count(event->GetRecordID()) == 0) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

// A log whose first and closing lines are whole but with lines between that hold no whole event
// (a block overwritten, a line made junk): those lines are kept aside in "<log>.damaged" (added
// to what it held) and the log is written anew without them, so that every other event stays
// listed and the passes append to a log that reads whole; told once by name with the lines. A log
// without its closing line is the first write's to move aside. The caller holds m_FileEventsLock.
void SetDamagedLinesAside(const std::string& path) {
    if (!FinishLogChange(path) || UnreadableLog(path) != 0 || !Exists(path)) {
        return;
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(std::move(line));
        }
        if (in.bad()) {
            return;
        }
    }
    if (lines.size() < 2 || !ClosingLineOffset(path)) {
        return;
    }
    std::vector<std::size_t> damaged;
    std::string kept = OPEN_TAG + "\n";
    std::string aside;
    std::size_t events = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (k == 0 ? lines[k] == OPEN_TAG : WholeStoredEvent(lines[k]).has_value()) {
            if (k != 0) {
                kept += lines[k] + "\n";
                ++events;
            }
            continue;
        }
        damaged.push_back(k + 1);
        aside += lines[k] + "\n";
    }
    if (damaged.empty()) {
        return;
    }
    kept += lines.back() + "\n";
    const std::string asidePath = path + ".damaged";
    std::ifstream earlier(asidePath, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(earlier)),
                             std::istreambuf_iterator<char>());
    TLX::Files::CFileReplacement damagedFile;
    TLX::Files::CFileReplacement log;
    if (!damagedFile.Open(asidePath, LOG_MODE) || !damagedFile.Write(before + aside) ||
        !damagedFile.Commit() || !log.Open(path, LOG_MODE) || !log.Write(kept) || !log.Commit()) {
        TLX_TRACE(TRC_ERRORS, "FileLogger() the damaged lines of %s could not be set aside (%d)",
                  path, errno);
        TLXX::NoteDamagedRecord(
            {path,
             LineNumbers(damaged) + (damaged.size() == 1 ? " holds" : " hold") + " no whole event",
             "they could not be set aside (" + std::string(std::strerror(WriteError())) +
                 "); the events around them are read as they stand"});
        return;
    }
    TLXX::NoteDamagedRecord(
        {path,
         LineNumbers(damaged) + (damaged.size() == 1 ? " holds" : " hold") + " no whole event",
         "they are kept in " + asidePath + ", and the log goes on with its " +
             std::to_string(events) + " other events"});
}

// At the file logger's start: the events the room kept in the last run that the log lacks are
// pending again, the oldest first, and go into the log with the first pass. The caller holds
// m_FileEventsLock.
void TakeRoomEvents(const std::string& path) {
    gRoomKept = 0;
    gRoomUnkept = {};
    std::optional<CUnkept> unkept;
    std::vector<PI::CEvent> room;
    const std::string roomPath = RoomPath(path);
    const CRoomReading reading = ReadRoom(roomPath);
    const bool damaged = reading.m_State == CRoomReading::DAMAGED;
    gRoomLeftAsItIs = reading.m_State == CRoomReading::UNREADABLE;
    gRoomToClear = !reading.m_Lines.empty() || damaged;
    for (const std::string& line : reading.m_Lines) {
        if (std::optional<PI::CEvent> event = WholeStoredEvent(line)) {
            // A damaged room's bytes are no form to keep: its events are written into it anew.
            gRoomKept += damaged ? 0 : line.size() + 1;
            room.push_back(std::move(*event));
        } else if (!unkept) {
            unkept = UnkeptOf(line);
        }
    }
    // Shown to the receivers and the clients while the disk was full, and kept nowhere: a kill
    // came before the log could take them.
    const auto tell = [&](const CUnkept& lost, const char* where) {
        const std::string text = "The last run showed " + std::to_string(lost.m_Count) +
                                 " events (ids " + std::to_string(lost.m_First) + " to " +
                                 std::to_string(lost.m_Last) + ") while the event log file " +
                                 path + " could not be written and " + where +
                                 "; it ended before they were written, and no event log file "
                                 "holds them";
        TLXX::ReportToAdministrator(text);
        TLX_TRACE(TRC_ERRORS, "FileLogger() %s", text);
    };
    if (unkept && unkept->m_Count != 0) {
        tell(*unkept, "the room beside it had no space for them");
    }
    if (const std::optional<CUnkept> named = TakeNamedUnkept(path); named && named->m_Count != 0) {
        tell(*named, "no room beside it could be made for them");
    }
    // What the log took already, in whichever of its files, is written once.
    std::set<std::uint64_t> logged;
    if (!room.empty()) {
        std::uint64_t lowest = room.front().GetRecordID();
        for (const PI::CEvent& event : room) {
            lowest = std::min(lowest, event.GetRecordID());
        }
        for (const PI::CEvent& event : LoggedEvents(path, std::numeric_limits<std::size_t>::max(),
                                                    lowest != 0 ? lowest - 1 : 0)) {
            logged.insert(event.GetRecordID());
        }
    }
    std::vector<CPendingEvent> pending;
    for (const PI::CEvent& event : room) {
        if (logged.insert(event.GetRecordID()).second) {
            pending.push_back({event, false, false, !damaged});
        }
    }
    if (reading.m_State == CRoomReading::UNREADABLE) {
        // Never replaced nor given back: what it keeps waits in it for its owner, as the log does.
        TLXX::NoteDamagedRecord(
            {roomPath, reading.m_Problem,
             "the events it may keep from the last run wait in it until it can be read, and it is "
             "left as it is; this run keeps no room beside the event log for a full disk"});
    } else if (damaged) {
        const std::string copy = TLXX::KeepDamagedCopy(roomPath);
        const std::string taken =
            pending.empty() ? std::string("none of it is left for the event log to take")
            : pending.size() == 1
                ? std::string("the one event of it that reads whole and that the event log lacks "
                              "goes into the log")
                : "the " + std::to_string(pending.size()) +
                      " events of it that read whole and that the event log lacks go into the log";
        TLXX::NoteDamagedRecord(
            {roomPath, reading.m_Problem,
             taken + (copy.empty() ? std::string() : "; a copy of it is kept as " + copy)});
    }
    if (pending.empty()) {
        return;
    }
    TLX_TRACE(TRC_ERRORS, "FileLogger() %d events kept beside %s by the last run are written",
              pending.size(), path);
    gPendingFileEvents.insert(gPendingFileEvents.begin(), pending.begin(), pending.end());
}

} // namespace

void KeepEventsInLog(bool keep) {
    gKeepInLog.store(keep);
}

bool EventsKeptInLog() {
    return gKeepInLog.load();
}

void KeepEvents(const std::vector<PI::CEvent>& events) {
    if (events.empty()) {
        return;
    }
    if (!gKeepInLog.load()) {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "KeepEvents()", "gEcb.m_FileEventsLock");
        gEcb.m_FileEvents.insert(gEcb.m_FileEvents.end(), events.begin(), events.end());
        return;
    }
    const CFileLogSettings settings = ReadFileLogSettings();
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "KeepEvents()", "gEcb.m_FileEventsLock");
    if (settings.m_FileLogging) {
        for (const PI::CEvent& event : events) {
            gPendingFileEvents.push_back({event, false, false, false});
        }
    }
    const CWriteChange change = WritePendingEvents(settings);
    if (change.m_Kind != CWriteChange::NONE) {
        gUntoldChanges.push_back(change);
    }
}

CRoomForChange::CRoomForChange(bool changes) {
    if (!changes || !gKeepInLog.load()) {
        return;
    }
    const CFileLogSettings settings = ReadFileLogSettings();
    if (!settings.m_FileLogging) {
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "CRoomForChange()", "gEcb.m_FileEventsLock");
    if (Lacking(&CPendingEvent::m_InXml) != 0) {
        // The space may be back: the events waiting are written first.
        const CWriteChange change = WritePendingEvents(settings);
        if (change.m_Kind != CWriteChange::NONE) {
            gUntoldChanges.push_back(change);
        }
    }
    // A disk that has not the space for the change's events is full already, though no write has
    // failed yet.
    struct statvfs disk {};
    const std::string folder = CLogName(settings.m_XmlPath).m_Folder;
    const bool spaceLeft =
        ::statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0 ||
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >= 4 * CHANGE_ROOM_BYTES;
    if (Lacking(&CPendingEvent::m_InXml) == 0 && spaceLeft) {
        return;
    }
    if (gRoom != RoomPath(settings.m_XmlPath)) {
        // The room an earlier run made serves a disk full from this run's first write.
        KeepInRoom(settings.m_XmlPath);
    }
    // A disk that never had the room (full from the start, or too small for it) has nowhere to
    // keep the change's events: they would be shown and lost with a kill.
    const bool room = gRoom == RoomPath(settings.m_XmlPath);
    const std::uint64_t taken = gRoomKept + gRoomReserved + UNKEPT_LINE_BYTES + 1;
    if (room && gRoomUnkept.m_Count == 0 && taken + CHANGE_ROOM_BYTES <= ROOM_KEPT_BYTES) {
        m_Held = CHANGE_ROOM_BYTES;
        gRoomReserved += m_Held;
        return;
    }
    m_Granted = false;
    // The error of the log's last write, the full disk's where none failed yet.
    const std::string why = std::strerror(gXmlWriteError != 0 ? gXmlWriteError : ENOSPC);
    TLXX::SayWhyRefused("the event log file " + settings.m_XmlPath + " cannot be written (" + why +
                        ") and " +
                        (room ? "the room beside it cannot take the events of the change"
                              : "no room beside it could be made for the events of the change") +
                        "; nothing of the change is done");
    TLX_TRACE(TRC_ERRORS, "CRoomForChange() a change is refused: %s cannot be written and %s",
              settings.m_XmlPath, room ? "its room is taken" : "it has no room");
    if (!gWriteFailureTold) {
        // No write has failed yet: the operator learns of the full disk with the first refusal.
        gWriteFailureTold = true;
        CWriteChange change;
        change.m_Kind = CWriteChange::FAILED;
        change.m_Path = settings.m_XmlPath;
        change.m_Why = std::strerror(ENOSPC);
        gUntoldChanges.push_back(change);
        gEcb.m_MPXEvent.Set();
    }
}

CRoomForChange::~CRoomForChange() {
    if (m_Held == 0) {
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "CRoomForChange()", "gEcb.m_FileEventsLock");
    gRoomReserved -= m_Held;
}

void TellKeptEventsChange() {
    std::vector<CWriteChange> changes;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "KeepEvents()", "gEcb.m_FileEventsLock");
        changes.swap(gUntoldChanges);
    }
    for (const CWriteChange& change : changes) {
        TellWriteChange(change);
    }
}

std::vector<PI::CEvent> ReadKeptEvents(const std::string& path, std::size_t bound,
                                       std::optional<std::uint64_t> after) {
    if (path.empty()) {
        return {};
    }
    if (!TLX::Files::FinishTailChange(path)) {
        TLX_TRACE(TRC_ERRORS, "ReadKeptEvents() could not finish the change of %s (%d)", path,
                  errno);
    }
    std::vector<PI::CEvent> events = LoggedEvents(path, bound, after);
    // What the room keeps comes after the log (it is the newest), without what the log took.
    if (!RoomLines(RoomPath(path)).empty()) {
        std::set<std::uint64_t> read;
        for (const PI::CEvent& event : events) {
            read.insert(event.GetRecordID());
        }
        for (PI::CEvent& event : RoomEvents(path, LoggedIDs(WholeEventsOf(path)))) {
            if ((!after || event.GetRecordID() > *after) && read.count(event.GetRecordID()) == 0) {
                events.push_back(std::move(event));
            }
        }
    }
    if (events.size() > bound) {
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(bound));
    }
    return events;
}

std::vector<PI::CEvent> KeptEventsAfter(std::uint64_t id) {
    const std::string path = ReadFileLogSettings().m_XmlPath;
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "KeptEventsAfter()", "gEcb.m_FileEventsLock");
    return ReadKeptEvents(path, std::numeric_limits<std::size_t>::max(), id);
}

std::size_t PendingFileEvents() {
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
    return gPendingFileEvents.size();
}

void ForgetPendingFileEvents() {
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
    gPendingFileEvents.clear();
}

unsigned FileLogger() {
    TLX_TRACE(TRC_PLUGINS, "FileLogger () start");
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
        gFirstXmlWrite = true;
        const std::string path = ReadFileLogSettings().m_XmlPath;
        if (!path.empty()) {
            SetDamagedLinesAside(path);
            TakeRoomEvents(path);
        }
    }
    unsigned waitMs = 0;
    for (;;) {
        const LoggerWake wake = WaitForPass(waitMs, true, false, LoggerQueue::FILE);
        if (wake == LoggerWake::STOP) {
            TLX_TRACE(TRC_PLUGINS, "FileLogger() StopRequest received!");
            WaitForLastEvents();
            WriteLastFileEvents(ReadFileLogSettings());
            break;
        }
        if (wake == LoggerWake::ROTATE) {
            const CFileLogSettings settings = ReadFileLogSettings();
            RotateFileLog(settings);
            waitMs = LogPassWaitMs(PendingFileEvents() != 0, settings.m_PollInterval);
            continue;
        }
        if (wake != LoggerWake::TIME_OUT && wake != LoggerWake::QUEUED) {
            TLX_TRACE(TRC_PLUGINS, "FileLogger() Stop something is strange!");
            break;
        }
        const CFileLogSettings settings = ReadFileLogSettings();
        WriteFileEvents(settings);
        TellKeptEventsChange();
        waitMs = LogPassWaitMs(PendingFileEvents() != 0, settings.m_PollInterval);
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_FileEventsLock, sg, "FileLogger()", "gEcb.m_FileEventsLock");
        gEcb.m_FileEvents.clear();
    }
    TLX_TRACE(TRC_PLUGINS, "FileLogger () end");
    return 1;
}

} // namespace MPX
