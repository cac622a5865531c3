// A record kept in two files, each with a check line: which of them a start takes, and what it
// tells of the other.
#include "TlxxKeptRecord.h"

#include "TlxxAdminReport.h"

#include "TlxFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace TLXX {

namespace {

constexpr std::string_view CHECK_LINE = "#kept\t";

std::uint64_t CheckSum(std::string_view text) {
    std::uint64_t sum = 14695981039346656037ULL;
    for (const char c : text) {
        sum ^= static_cast<unsigned char>(c);
        sum *= 1099511628211ULL;
    }
    return sum;
}

template <class Number>
bool ParsedNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// One of the two files as a start finds it.
struct CFound {
    enum State {
        ABSENT,
        UNREADABLE, // there, but not a file that can be read: left as it is
        EMPTY,
        CUT,       // ends before its check line, or is shorter than the check line says
        GARBLED,   // its check sum differs
        UNCHECKED, // no check line at all: an earlier version's record, or one cut short
        WHOLE,
    } state = ABSENT;
    std::string problem; // of an unreadable file
    std::string content;
    std::string body;
    std::uint64_t generation = 0;

    bool Damaged() const { return state != ABSENT && state != WHOLE; }
    bool HasContent() const { return state != ABSENT && state != UNREADABLE; }
    std::string Problem() const {
        switch (state) {
        case ABSENT:
            return "it is not there";
        case UNREADABLE:
            return problem;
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
};

CFound Inspect(std::string content) {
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
    } else if (body.size() != length || CheckSum(body) != sum) {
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
            found.problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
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
        found.problem = std::move(problem);
        return found;
    }
    return Inspect(std::move(content));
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

} // namespace

CKeptRecord::CKeptRecord(std::string file) : m_File(std::move(file)) {}

CKeptRecord::CContent CKeptRecord::Read() {
    CFound record = ReadFound(m_File);
    CFound copy = ReadFound(CopyFile());
    CContent content;
    content.found = record.state != CFound::ABSENT || copy.state != CFound::ABSENT;
    m_LeftAsItIs = record.state == CFound::UNREADABLE;
    // A record of an earlier version, which wrote no copy and no check line, and left a record
    // with nothing to hold empty.
    if ((record.state == CFound::UNCHECKED || record.state == CFound::EMPTY) &&
        copy.state == CFound::ABSENT) {
        content.body = record.content;
        return content;
    }
    const CFound* taken = nullptr;
    for (const CFound* candidate : {&record, &copy}) {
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
    // Each damaged file is told with what the service goes on with, and kept as it was found.
    const auto tell = [&](const CFound& found, const std::string& file, const CFound& other,
                          const std::string& otherFile) {
        std::string outcome = taken == &other
                                  ? "what it held is taken from " + otherFile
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
    if (record.Damaged() || (record.state == CFound::ABSENT && copy.state != CFound::ABSENT)) {
        tell(record, m_File, copy, CopyFile());
    }
    if (copy.Damaged() || (copy.state == CFound::ABSENT && record.state == CFound::WHOLE)) {
        tell(copy, CopyFile(), record, m_File);
    }
    return content;
}

bool CKeptRecord::Write(std::string_view body) {
    std::string text(body);
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(CheckSum(text)));
    const std::uint64_t generation = m_Generation + 1;
    const std::size_t length = text.size();
    text += std::string(CHECK_LINE) + std::to_string(generation) + "\t" + std::to_string(length) +
            "\t" + sum + "\n";
    int error = 0;
    bool written = false;
    if (!m_LeftAsItIs) {
        written = TLX::Files::ReplaceFileWhole(m_File, text);
        error = written ? 0 : errno;
    }
    if (TLX::Files::ReplaceFileWhole(CopyFile(), text)) {
        written = true;
    } else if (error == 0) {
        error = errno;
    }
    if (!written) {
        errno = error;
        return false;
    }
    m_Generation = generation;
    // The owner told that it could not be written: the administrator learns that it is again.
    NoteRecordWritten(m_File);
    return true;
}

} // namespace TLXX
