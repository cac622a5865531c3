// Settings files as a start reads them: the file's text as it is found, what is wrong with it as a
// whole, and the image made of what it still holds and of its installed default.
#include "TlxSettingsFile.h"

#include "TlxUtf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace TLX::INI_Files {

namespace {

// A file as it was found at its path.
struct FOUND {
    enum { TEXT, MISSING, FOLDER, UNREADABLE } kind = MISSING;
    std::string text;
    // UNREADABLE: what stands in the way.
    std::string why;
};

FOUND Find(const std::string& file) {
    FOUND found;
    // Not blocking, so that a pipe in the file's place does not hold the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            found.kind = FOUND::MISSING;
        } else {
            found.kind = FOUND::UNREADABLE;
            found.why = std::strerror(errno);
        }
        return found;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        found.kind = FOUND::UNREADABLE;
        found.why = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        found.kind = FOUND::FOLDER;
    } else if (!S_ISREG(status.st_mode)) {
        found.kind = FOUND::UNREADABLE;
        found.why = "it is no regular file";
    } else {
        found.kind = FOUND::TEXT;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                found.text.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                found.kind = FOUND::UNREADABLE;
                found.why = std::strerror(errno);
                found.text.clear();
                break;
            }
        }
    }
    ::close(fd);
    return found;
}

// Whether a line (without its line end) holds a byte that no text holds: a control byte other
// than a tab or a carriage return, or bytes that are no UTF-8.
bool NoText(std::string_view line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F)
            return true;
    }
    return !Strings::IsValidUTF8(line);
}

// What is wrong with the text as a whole, and how much of it comes before the damage.
struct DAMAGE {
    std::string problem;
    std::size_t whole = std::string::npos;
    // All that is wrong is the end of the last line.
    bool cut = false;
};

DAMAGE DamageOf(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return {"it is empty", 0};
    if (text.back() == '\n')
        return {};
    // The damage runs on to the end of the file and leaves its last line without an end: bytes of
    // no text in that line are garbling, else it was cut. A line with its end is the writer's, and
    // its reader takes what it holds.
    const std::size_t last = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (NoText(std::string_view(text).substr(last))) {
        const auto number =
            1 + std::count(text.begin(), text.begin() + static_cast<long>(last), '\n');
        return {"it is garbled (line " + std::to_string(number) + " holds bytes of no text)", last};
    }
    return {"it is cut short (its last line lacks its line end)", last, true};
}

std::string ProblemOf(const FOUND& found) {
    switch (found.kind) {
    case FOUND::MISSING:
        return "it is not there";
    case FOUND::FOLDER:
        return "it is a folder";
    case FOUND::UNREADABLE:
        return "it cannot be read (" + found.why + ")";
    case FOUND::TEXT:
        break;
    }
    return DamageOf(found.text).problem;
}

} // namespace

std::string SettingsOutcome(const std::string& file, const CSettingsReading& reading,
                            const std::string& reader) {
    const std::string shipped = InstalledDefault(file);
    std::string outcome = reader + " takes ";
    if (reading.defaultTaken)
        return outcome + (reading.partRead ? "the settings it holds before the damage and those "
                                             "of the installed default " +
                                                 shipped + " for the rest"
                                           : "the settings of the installed default " + shipped);
    // "it is not there": "is not there".
    const std::string& problem = reading.defaultProblem;
    return outcome +
           (reading.partRead ? "the settings it holds before the damage and the built-in defaults "
                               "for the rest"
                             : "the built-in defaults") +
           ", as the installed default " + shipped + " " +
           (problem.rfind("it ", 0) == 0 ? problem.substr(3) : problem);
}

std::string InstalledDefault(const std::string& file) {
    return file + ".default";
}

std::string SettingsDamage(const std::string& file) {
    const FOUND found = Find(file);
    // As ReadSettings takes it: a last line without its end is a cut only beside the default.
    if (found.kind == FOUND::TEXT && DamageOf(found.text).cut &&
        Find(InstalledDefault(file)).kind == FOUND::MISSING)
        return {};
    return ProblemOf(found);
}

CSettingsReading ReadSettings(const std::string& file, CIniFile& ini) {
    const FOUND own = Find(file);
    CSettingsReading reading;
    const DAMAGE damage = own.kind == FOUND::TEXT ? DamageOf(own.text) : DAMAGE{ProblemOf(own), 0};
    if (damage.problem.empty()) {
        ini.ReadText(file, own.text);
        return reading;
    }
    const std::string shippedFile = InstalledDefault(file);
    const FOUND shipped = Find(shippedFile);
    if (own.kind == FOUND::MISSING && shipped.kind == FOUND::MISSING) {
        reading.state = CSettingsReading::ABSENT;
        ini.ReadText(file, std::string());
        return reading;
    }
    // Without the installed default nothing tells a cut from a file written without its last line
    // end, and nothing better is there for the line: it is read as it stands.
    if (damage.cut && shipped.kind == FOUND::MISSING) {
        ini.ReadText(file, own.text);
        return reading;
    }
    reading.state = CSettingsReading::DAMAGED;
    reading.problem = damage.problem;
    reading.regularFile = own.kind == FOUND::TEXT;
    reading.defaultProblem = ProblemOf(shipped);
    // Nothing from the damage on is taken: bytes of no text are no settings, and a line cut short
    // may hold half a value.
    ini.ReadText(file, own.text.substr(0, damage.whole));
    reading.partRead = ini.Count() > 0;
    if (reading.defaultProblem.empty()) {
        CIniFile defaults;
        defaults.ReadText(shippedFile, shipped.text);
        ini.Supplement(defaults);
        reading.defaultTaken = true;
    }
    return reading;
}

} // namespace TLX::INI_Files
