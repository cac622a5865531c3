// A record kept in two files, each with a check line: which of them a start takes, and what it
// tells of the other.
#include "TlxxKeptRecord.h"

#include "TlxxAdminReport.h"
#include "TlxxModule.h"

#include "TlxFiles.h"
#include "TlxTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace TLXX {

namespace {

constexpr std::string_view CHECK_LINE = "#kept\t";

using CFound = CKeptRecord::CFile;

template <class Number>
bool ParsedNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::uint64_t CheckSumOf(std::uint64_t sum, std::string_view text) {
    return TLX::Files::CheckSum(text, sum);
}

constexpr std::uint64_t CHECK_SUM_START = TLX::Files::CHECK_SUM_START;

// The check line of a body of that length and check sum.
std::string CheckLineOf(std::uint64_t generation, std::size_t length, std::uint64_t sum) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(sum));
    return std::string(CHECK_LINE) + std::to_string(generation) + "\t" + std::to_string(length) +
           "\t" + digits + "\n";
}

// The generation the check line at the end of the file states; 0 without one. Only the last line
// is read: a write asks before every save of a large record.
std::uint64_t LastGeneration(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    std::uint64_t generation = 0;
    char tail[128];
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const off_t from = info.st_size > static_cast<off_t>(sizeof tail)
                               ? info.st_size - static_cast<off_t>(sizeof tail)
                               : 0;
        const ssize_t got = ::pread(fd, tail, sizeof tail, from);
        if (got > 0) {
            const std::string_view text(tail, static_cast<std::size_t>(got));
            std::size_t line = text.rfind(std::string("\n") + std::string(CHECK_LINE));
            line = line != std::string_view::npos                ? line + 1
                   : from == 0 && text.rfind(CHECK_LINE, 0) == 0 ? 0
                                                                 : std::string_view::npos;
            if (line != std::string_view::npos) {
                std::string_view fields = text.substr(line + CHECK_LINE.size());
                fields = fields.substr(0, fields.find('\t'));
                if (!ParsedNumber(fields, generation)) {
                    generation = 0;
                }
            }
        }
    }
    ::close(fd);
    return generation;
}

CFound InspectText(std::string content) {
    CFound found;
    found.content = std::move(content);
    const std::string& text = found.content;
    if (text.empty()) {
        found.state = CFound::EMPTY;
        return found;
    }
    // The last line; a record that ends in the middle of one was cut there, and one with more
    // after its check line was changed.
    const bool ended = text.back() == '\n';
    const std::size_t lineStart =
        text.size() < 2 ? 0 : text.rfind('\n', text.size() - (ended ? 2 : 1)) + 1;
    const std::string_view line =
        std::string_view(text).substr(lineStart, text.size() - (ended ? 1 : 0) - lineStart);
    const bool checkLine = line.rfind(CHECK_LINE, 0) == 0;
    if (!ended || !checkLine) {
        const bool checkedBefore =
            text.rfind("\n" + std::string(CHECK_LINE), lineStart) != std::string::npos ||
            (lineStart != 0 && text.rfind(CHECK_LINE, 0) == 0);
        found.state = checkLine       ? CFound::CUT
                      : checkedBefore ? CFound::GARBLED
                      : ended         ? CFound::UNCHECKED
                                      : CFound::CUT;
        return found;
    }
    std::string_view fields = line.substr(CHECK_LINE.size());
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t tab = fields.find('\t');
        part = fields.substr(0, tab);
        fields = tab == std::string_view::npos ? std::string_view() : fields.substr(tab + 1);
    }
    std::uint64_t length = 0;
    std::uint64_t sum = 0;
    const std::string_view body = std::string_view(text).substr(0, lineStart);
    if (!ParsedNumber(parts[0], found.generation) || !ParsedNumber(parts[1], length) ||
        !ParsedNumber(parts[2], sum, 16)) {
        found.state = CFound::GARBLED;
    } else if (body.size() < length) {
        found.state = CFound::CUT;
    } else if (body.size() != length || CheckSumOf(CHECK_SUM_START, body) != sum) {
        found.state = CFound::GARBLED;
    } else {
        found.state = CFound::WHOLE;
        found.body = body;
    }
    return found;
}

// Reads the file without following it into anything that is not a regular file: a folder, a
// pipe that would hold the read up, a device.
CFound ReadFound(const std::string& file) {
    CFound found;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            found.state = CFound::UNREADABLE;
            found.unreadable = std::string("it cannot be read (") + std::strerror(errno) + ")";
        }
        return found;
    }
    struct stat info {};
    std::string content;
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a folder";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is no regular file";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                content.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
                break;
            }
        }
    }
    ::close(fd);
    if (!problem.empty()) {
        found.state = CFound::UNREADABLE;
        found.unreadable = std::move(problem);
        return found;
    }
    return InspectText(std::move(content));
}

// What a damaged record still holds, whole lines only.
std::string Salvaged(const CFound& found) {
    const std::size_t end = found.content.rfind('\n');
    std::string text = end == std::string::npos ? std::string() : found.content.substr(0, end + 1);
    const std::size_t check = text.find(CHECK_LINE);
    if (check != std::string::npos && (check == 0 || text[check - 1] == '\n')) {
        text.resize(check);
    }
    return text;
}

// The record images' place and the images written since the core last saved them.
std::mutex gImagesLock;
CRecordImages gImages;                         // gImagesLock
std::map<std::string, std::string> gDueImages; // name to newest text, gImagesLock
std::set<std::string> gImagesUntaken;          // told as not taken, gImagesLock

std::string ImageName(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The image of the file as the place holds it; ABSENT without a place or an image, or when the
// place cannot be read (traced).
CFound ReadImage(const std::string& file, std::string& where, bool& kept) {
    std::function<bool(const std::string&, std::string&, std::string&)> load;
    {
        const std::lock_guard lock(gImagesLock);
        load = gImages.load;
        where = gImages.where;
        kept = static_cast<bool>(gImages.save);
        const auto due = gDueImages.find(ImageName(file));
        if (due != gDueImages.end()) {
            // Not saved yet: the newest is the one this process wrote.
            return InspectText(due->second);
        }
    }
    std::string text;
    std::string error;
    if (!load || !load(ImageName(file), text, error) || text.empty()) {
        if (!error.empty()) {
            TLX_TRACE(0x10, "The image of %s could not be read: %s", file, error);
        }
        return {};
    }
    return InspectText(std::move(text));
}

void HandImage(const std::string& file, const std::string& text) {
    {
        const std::lock_guard lock(gImagesLock);
        if (!gImages.save) {
            return;
        }
        gDueImages[ImageName(file)] = text;
    }
    WakeForRecords();
}

} // namespace

std::string CKeptRecord::CFile::Problem() const {
    switch (state) {
    case ABSENT:
        return "it is not there";
    case UNREADABLE:
        return unreadable;
    case EMPTY:
        return "it is empty";
    case CUT:
    case UNCHECKED:
        return "it is cut short";
    case GARBLED:
        return "it is garbled";
    case WHOLE:
        break;
    }
    return {};
}

CKeptRecord::CFile CKeptRecord::Inspect(const std::string& file) {
    return ReadFound(file);
}

void CKeptRecord::Take(const CFile& record, const CFile& copy) {
    m_LeftAsItIs = record.state == CFile::UNREADABLE;
    m_LeftWhy = record.unreadable;
    for (const CFile* file : {&record, &copy}) {
        if (file->state == CFile::WHOLE) {
            m_Generation = std::max(m_Generation, file->generation);
        }
    }
}

void KeepRecordImagesIn(CRecordImages images) {
    const std::lock_guard lock(gImagesLock);
    gImages = std::move(images);
    if (!gImages.save) {
        gDueImages.clear();
        gImagesUntaken.clear();
    }
}

void WriteRecordImages() {
    std::map<std::string, std::string> due;
    CRecordImages images;
    {
        const std::lock_guard lock(gImagesLock);
        due = gDueImages;
        images = gImages;
    }
    if (!images.save) {
        return;
    }
    for (const auto& [name, text] : due) {
        std::string error;
        const bool saved = images.save(name, text, error);
        bool told = false;
        {
            const std::lock_guard lock(gImagesLock);
            told = gImagesUntaken.count(name) != 0;
            if (saved) {
                gImagesUntaken.erase(name);
                const auto newest = gDueImages.find(name);
                if (newest != gDueImages.end() && newest->second == text) {
                    gDueImages.erase(newest);
                }
            } else {
                gImagesUntaken.insert(name);
            }
        }
        const std::string image = "the image of " + name + " in " + images.where;
        if (saved && told) {
            NoteRecordWritten(image);
        } else if (!saved && !told) {
            NoteDamagedRecord({image, error.empty() ? "the database did not take it" : error,
                               "the record's files hold what it would hold, and it is written "
                               "again as soon as the database takes it",
                               true});
        }
    }
}

CKeptRecord::CKeptRecord(std::string file) : m_File(std::move(file)) {}

CKeptRecord::CKeptRecord(std::string file, std::string unwritten)
    : m_File(std::move(file)), m_Unwritten(std::move(unwritten)) {}

CKeptRecord::CContent CKeptRecord::Read() {
    CFound record = ReadFound(m_File);
    CFound copy = ReadFound(CopyFile());
    std::string where;
    bool imagesKept = false;
    const CFound image = m_Unwritten.empty() ? CFound{} : ReadImage(m_File, where, imagesKept);
    CContent content;
    content.found = record.state != CFound::ABSENT || copy.state != CFound::ABSENT ||
                    image.state != CFound::ABSENT;
    m_LeftAsItIs = record.state == CFound::UNREADABLE;
    m_LeftWhy = record.unreadable;
    // A record of an earlier version, which wrote no copy, no image and no check line, and left a
    // record with nothing to hold empty.
    if ((record.state == CFound::UNCHECKED || record.state == CFound::EMPTY) &&
        copy.state == CFound::ABSENT && image.state == CFound::ABSENT) {
        content.body = record.content;
        return content;
    }
    const CFound* const all[] = {&record, &copy, &image};
    const CFound* taken = nullptr;
    for (const CFound* candidate : all) {
        if (candidate->state == CFound::WHOLE &&
            (taken == nullptr || candidate->generation > taken->generation)) {
            taken = candidate;
        }
        if (candidate->state == CFound::WHOLE && candidate->generation > m_Generation) {
            m_Generation = candidate->generation;
        }
    }
    if (!content.found) {
        return content;
    }
    content.whole = taken != nullptr;
    content.body = taken != nullptr      ? taken->body
                   : record.HasContent() ? Salvaged(record)
                   : copy.HasContent()   ? Salvaged(copy)
                                         : std::string();
    // A file older than the one taken missed a write (a kill between the two, a file that could
    // not be written): it is written again at once.
    for (const CFound* candidate : all) {
        if (taken != nullptr && candidate != taken && (candidate != &image || imagesKept) &&
            (candidate->state != CFound::WHOLE || candidate->generation != taken->generation)) {
            content.rewrite = true;
        }
    }
    // A file whole but behind the one taken did not take the last run's writes (one that could
    // not be written, made writable again while the service was stopped): the write that puts it
    // back is told, as the run that could not write it told that, since this process never did.
    if (!m_Unwritten.empty() && taken != nullptr) {
        for (const auto& [found, file] :
             {std::pair{&record, m_File}, std::pair{&copy, CopyFile()}}) {
            if (found != taken && found->state == CFound::WHOLE &&
                found->generation < taken->generation) {
                NoteRecordBehind(file);
            }
        }
    }
    // Each damaged file is told with what the service goes on with, and kept as it was found.
    const auto tell = [&](const CFound& found, const std::string& file, const CFound& other,
                          const std::string& otherFile) {
        std::string outcome =
            taken == &other   ? "what it held is taken from " + otherFile
            : taken == &image ? "neither it nor " + otherFile +
                                    " reads whole: what it held is taken from its image in " + where
                              : "neither it nor " + otherFile +
                                    " reads whole: what can still be read of it is kept, and "
                                    "ids and numbers it held besides may not be known";
        if (found.state == CFound::UNREADABLE) {
            outcome += "; it is left as it is";
        } else if (found.HasContent()) {
            const std::string kept = KeepDamagedCopy(file);
            if (!kept.empty()) {
                outcome += "; it was kept as " + kept;
            }
        }
        NoteDamagedRecord({file, found.Problem(), outcome});
        content.rewrite = true;
    };
    if (record.Damaged() || (record.state == CFound::ABSENT &&
                             (copy.state != CFound::ABSENT || image.state != CFound::ABSENT))) {
        tell(record, m_File, copy, CopyFile());
    }
    if (copy.Damaged() ||
        (copy.state == CFound::ABSENT && (record.state == CFound::WHOLE || taken == &image))) {
        tell(copy, CopyFile(), record, m_File);
    }
    return content;
}

void CKeptRecord::Note(const std::string& file, bool written, const std::string& problem,
                       const std::string& outcome, bool& behind) {
    if (written) {
        // Told once, as the file was told unwritten (NoteDamagedRecord), and for the core's event.
        NoteRecordWritten(file);
        behind = false;
        return;
    }
    if (!behind) {
        NoteDamagedRecord({file, problem, outcome, true});
    }
    behind = true;
}

bool CKeptRecord::Write(std::string_view body) {
    std::string text(body);
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    m_Body = text;
    m_Written = true;
    const std::uint64_t generation = m_Generation + 1;
    text += CheckLineOf(generation, text.size(), CheckSumOf(CHECK_SUM_START, text));
    int recordError = 0;
    bool recordWritten = false;
    if (!m_LeftAsItIs) {
        recordWritten = TLX::Files::ReplaceFileWhole(m_File, text);
        recordError = recordWritten ? 0 : errno;
    }
    const bool copyWritten = TLX::Files::ReplaceFileWhole(CopyFile(), text);
    const int copyError = copyWritten ? 0 : errno;
    if (!m_Unwritten.empty()) {
        const auto outcome = [&](bool otherWritten) {
            return otherWritten ? std::string("the other file of the record holds what it would "
                                              "hold, and it is written again as soon as it can be")
                                : m_Unwritten + "; it is written again as soon as it can be";
        };
        if (!m_LeftAsItIs) {
            Note(m_File, recordWritten, std::strerror(recordError), outcome(copyWritten),
                 m_RecordBehind);
        } else if (!copyWritten) {
            // The record left as it is takes no write: with its copy not taking it either, no
            // file holds the record, and the administrator learns of both.
            Note(m_File, false, m_LeftWhy,
                 m_Unwritten + "; it is left as it is, and its copy is written again as soon as "
                               "it can be",
                 m_RecordBehind);
        } else {
            m_RecordBehind = false;
        }
        Note(CopyFile(), copyWritten, std::strerror(copyError), outcome(recordWritten),
             m_CopyBehind);
    }
    if (!recordWritten && !copyWritten) {
        errno = m_LeftAsItIs || recordError == 0 ? copyError : recordError;
        return false;
    }
    m_Generation = generation;
    if (!m_Unwritten.empty()) {
        HandImage(m_File, text);
    }
    // An owner told that the record could not be written: the administrator learns that it is
    // again.
    if (recordWritten)
        NoteRecordWritten(m_File);
    if (copyWritten)
        NoteRecordWritten(CopyFile());
    return true;
}

bool CKeptRecord::Mend() {
    if (!Behind() || !m_Written) {
        return true;
    }
    Write(std::string(m_Body));
    return !Behind();
}

} // namespace TLXX

namespace TLXX {

CKeptRecord::CStreamedWrite::CStreamedWrite(CKeptRecord& record, std::string temporary)
    : m_Record(record), m_Sum(CHECK_SUM_START) {
    m_Own.temporary = std::move(temporary);
    m_Copy.temporary = record.CopyFile() + ".tmp";
}

CKeptRecord::CStreamedWrite::~CStreamedWrite() {
    for (CTarget* target : {&m_Own, &m_Copy}) {
        if (target->fd >= 0) {
            ::close(target->fd);
            ::unlink(target->temporary.c_str());
        }
    }
}

bool CKeptRecord::CStreamedWrite::Open(CTarget& target) {
    // Mode 0600 whatever the umask: what a record holds is the service's own.
    target.fd = ::open(target.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return target.fd >= 0 && ::fchmod(target.fd, 0600) == 0;
}

bool CKeptRecord::CStreamedWrite::Put(const char* data, std::size_t size) {
    for (CTarget* target : {&m_Own, &m_Copy}) {
        if (target->fd >= 0 && !TLX::Files::WriteAll(target->fd, data, size)) {
            return false;
        }
    }
    return true;
}

bool CKeptRecord::CStreamedWrite::Write(const char* data, std::size_t size) {
    if (!m_Failed && !m_Opened) {
        m_Opened = true;
        m_Failed = !Open(m_Own) || !Open(m_Copy);
    }
    if (!m_Failed && !Put(data, size)) {
        m_Failed = true;
    }
    if (m_Failed) {
        if (m_Error == 0) {
            m_Error = errno != 0 ? errno : EIO;
        }
        errno = m_Error;
        return false;
    }
    m_Sum = CheckSumOf(m_Sum, std::string_view(data, size));
    m_Length += size;
    if (size != 0) {
        m_Last = data[size - 1];
    }
    return true;
}

bool CKeptRecord::CStreamedWrite::Commit(const std::function<bool()>& ready, bool& copyFailed) {
    copyFailed = false;
    const auto failed = [this](int error) {
        m_Error = error != 0 ? error : EIO;
        errno = m_Error;
        return false;
    };
    // A body that does not end its last line ends it, as Write's do.
    if ((!m_Opened && !Write("", 0)) || (m_Last != '\n' && !Write("\n", 1)) || m_Failed) {
        return failed(m_Error);
    }
    // Above what either file holds now, also one that another writer (an earlier version's start
    // between two of this version's) left.
    const std::uint64_t generation =
        std::max({m_Record.m_Generation, LastGeneration(m_Record.File()),
                  LastGeneration(m_Record.CopyFile())}) +
        1;
    const std::string line = CheckLineOf(generation, m_Length, m_Sum);
    if (!Put(line.data(), line.size())) {
        m_Failed = true;
        return failed(errno);
    }
    // Both synced before either replaces a file: a full disk refuses the blocks only then.
    for (CTarget* target : {&m_Own, &m_Copy}) {
        if (::fsync(target->fd) != 0) {
            return failed(errno);
        }
    }
    if (ready && !ready()) {
        errno = 0;
        return false;
    }
    // The record as it was, to put back should the copy not take the body.
    const std::string previous = m_Record.File() + ".prev";
    ::unlink(previous.c_str());
    const bool kept = ::link(m_Record.File().c_str(), previous.c_str()) == 0;
    const bool none = !kept && errno == ENOENT;
    if (!TLX::Files::MoveIntoPlace(m_Own.fd, m_Own.temporary, m_Record.File())) {
        const int error = errno;
        ::unlink(previous.c_str());
        return failed(error);
    }
    ::close(m_Own.fd);
    m_Own.fd = -1;
    if (!TLX::Files::MoveIntoPlace(m_Copy.fd, m_Copy.temporary, m_Record.CopyFile())) {
        const int error = errno;
        copyFailed = true;
        if (kept) {
            ::rename(previous.c_str(), m_Record.File().c_str());
        } else if (none) {
            ::unlink(m_Record.File().c_str());
        }
        return failed(error);
    }
    ::close(m_Copy.fd);
    m_Copy.fd = -1;
    ::unlink(previous.c_str());
    m_Record.m_Generation = generation;
    // The owner told that the record or its copy could not be written: the administrator learns
    // that they are again.
    NoteRecordWritten(m_Record.File());
    NoteRecordWritten(m_Record.CopyFile());
    return true;
}

} // namespace TLXX
