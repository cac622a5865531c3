// Settings files as the service reads and writes them: the file's text as it is found, what is
// wrong with it line by line and for its readers, its last whole form, and the image made of what
// it still reads whole and of its last whole form or installed default for the rest.
#include "TlxSettingsFile.h"

#include "TlxFiles.h"
#include "TlxTrace.h"
#include "TlxUtf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace TLX::INI_Files {

namespace {

// The trace bit of the INI files' own lines.
constexpr unsigned TRACE_INI = 0x40000000;

std::atomic<bool> gKeepRead{false};

// The check line that ends a last whole form.
constexpr std::string_view WHOLE_LINE = ";whole\t";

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
// than a tab or a carriage return, or, in a line that is no UTF-8, a byte that ISO 8859-1 keeps for
// control codes (0x80 to 0x9F). A line without its end that is no UTF-8 at all is garbled too: it
// is where a damage that ran on to the end of the file stopped.
bool NoText(std::string_view line, bool ended) {
    bool latinControl = false;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F)
            return true;
        latinControl = latinControl || (byte >= 0x80 && byte <= 0x9F);
    }
    if (Strings::IsValidUTF8(line))
        return false;
    return latinControl || !ended;
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// What a line is, as the INI reader takes it.
enum class LINE { BLANK, COMMENT, SECTION, OPEN_SECTION, KEY, MORE, NONE, OPEN_QUOTE };

// The line's kind; a section's or a key's name goes to name.
LINE KindOf(std::string_view line, std::string& name) {
    const std::string text = Trimmed(line);
    if (text.empty())
        return LINE::BLANK;
    if (text[0] == ';')
        return LINE::COMMENT;
    // Quotes as the reader reads them: "" inside quotes is a quote, a ';' outside them starts a
    // comment.
    bool quoted = false;
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else
                quoted = !quoted;
        } else if (text[i] == ';' && !quoted) {
            end = i;
            break;
        }
    }
    if (quoted)
        return LINE::OPEN_QUOTE;
    const std::string entry = Trimmed(std::string_view(text).substr(0, end));
    if (entry[0] == '[') {
        // Without its ']' the reader takes the rest of the line for the section's name.
        const std::size_t close = entry.find(']');
        name = Trimmed(std::string_view(entry).substr(
            1, close == std::string::npos ? std::string::npos : close - 1));
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        return close == std::string::npos ? LINE::OPEN_SECTION : LINE::SECTION;
    }
    if (entry[0] == '+')
        return LINE::MORE;
    const std::size_t separator = entry.find('=');
    if (separator == std::string::npos || Trimmed(entry.substr(0, separator)).empty())
        return LINE::NONE;
    name = Trimmed(entry.substr(0, separator));
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return c == '"' || c == ' ' || c == '\t'; }),
               name.end());
    return LINE::KEY;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void AddTouched(std::vector<std::string>& touched, const std::string& section) {
    if (std::none_of(touched.begin(), touched.end(),
                     [&](const std::string& name) { return SameName(name, section); }))
        touched.push_back(section);
}

// What the lines of a text say of it.
struct LINES {
    // Of the first line that does not read whole ("it is garbled (line 7 ...)"); empty when every
    // line reads whole.
    std::string problem;
    // The lines that read whole, each with its line end, without the keys after a line that does
    // not.
    std::string kept;
    // The sections the damage touched ("" for the lines before the first section).
    std::vector<std::string> touched;
    // The keys (section, name) that follow a line that does not read whole in its section: the
    // damage may have taken the header of the section they belong to, so a form that reads whole
    // gives them where it holds them.
    std::vector<std::pair<std::string, std::string>> suspect;
    // All that is wrong is the end of the last line, which is cut short.
    bool cut = false;
};

LINES LinesOf(const std::string& text) {
    LINES lines;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        lines.problem = "it is empty";
        return lines;
    }
    std::string section;
    // After a line that does not read whole, the keys up to the next section are suspect.
    bool suspect = false;
    // Where the key read last begins in kept, while its value may go on in a line that follows.
    std::size_t keyStart = std::string::npos;
    bool keyGoesOn = false;
    unsigned number = 0;
    for (std::size_t start = 0; start < text.size();) {
        ++number;
        const std::size_t newline = text.find('\n', start);
        const bool ended = newline != std::string::npos;
        const std::size_t end = ended ? newline : text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const std::string_view whole =
            std::string_view(text).substr(start, (ended ? newline + 1 : end) - start);
        start = ended ? newline + 1 : text.size();

        std::string problem;
        std::string name;
        LINE kind = LINE::NONE;
        const std::string at = "it is garbled (line " + std::to_string(number);
        if (NoText(line, ended)) {
            problem = at + " holds bytes of no text)";
        } else if (!ended) {
            problem = "it is cut short (its last line lacks its line end)";
        } else {
            kind = KindOf(line, name);
            if (kind == LINE::NONE || (kind == LINE::MORE && !keyGoesOn))
                problem = at + " is neither a comment, a section nor a key and its value)";
            else if (kind == LINE::OPEN_QUOTE)
                problem = at + " holds a quote that is not closed)";
            else if (kind == LINE::OPEN_SECTION)
                problem = at + " holds a section header without its \"]\")";
        }
        if (!problem.empty()) {
            lines.cut = lines.problem.empty() && !ended && problem.rfind("it is cut", 0) == 0;
            if (lines.problem.empty())
                lines.problem = problem;
            // A header without its end still opens the section its reader takes it for.
            if (kind == LINE::OPEN_SECTION) {
                section = name;
                lines.kept.append(whole);
            }
            AddTouched(lines.touched, section);
            // A value that goes on into this line is not whole either.
            if (keyGoesOn && keyStart != std::string::npos)
                lines.kept.erase(keyStart);
            keyStart = std::string::npos;
            keyGoesOn = false;
            suspect = true;
            continue;
        }
        if (kind == LINE::SECTION) {
            section = name;
            suspect = false;
        }
        if (kind == LINE::KEY) {
            keyStart = lines.kept.size();
            if (suspect)
                lines.suspect.emplace_back(section, name);
        }
        if (kind == LINE::KEY || kind == LINE::MORE) {
            // A list value whose line ends in a separator goes on in a "+" line.
            const std::string value = Trimmed(line.substr(0, line.find(';')));
            keyGoesOn = !value.empty() && value.back() == ',';
        } else if (kind == LINE::SECTION) {
            keyStart = std::string::npos;
            keyGoesOn = false;
        }
        lines.kept.append(whole);
    }
    return lines;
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
    return LinesOf(found.text).problem;
}

// "it is not there" as the rest of a sentence: "is not there".
std::string Predicate(const std::string& problem) {
    return problem.rfind("it ", 0) == 0 ? problem.substr(3) : problem;
}

// The check line of a last whole form of the text.
std::string WholeLineOf(const std::string& text) {
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx",
                  static_cast<unsigned long long>(Files::CheckSum(text)));
    return std::string(WHOLE_LINE) + std::to_string(text.size()) + "\t" + sum + "\n";
}

// A last whole form as it was found: the text it keeps, or what is wrong with it.
struct WHOLE_FORM {
    bool whole = false;
    std::string text;
    std::string problem;
};

WHOLE_FORM FindLastWhole(const std::string& file) {
    WHOLE_FORM form;
    const FOUND found = Find(LastWholeForm(file));
    if (found.kind != FOUND::TEXT) {
        form.problem = ProblemOf(found);
        return form;
    }
    const std::string& text = found.text;
    if (text.empty()) {
        form.problem = "it is empty";
        return form;
    }
    const std::size_t lineStart = text.size() < 2
                                      ? 0
                                      : (text.rfind('\n', text.size() - 2) == std::string::npos
                                             ? 0
                                             : text.rfind('\n', text.size() - 2) + 1);
    const std::string_view line = std::string_view(text).substr(lineStart);
    const std::string body = text.substr(0, lineStart);
    std::size_t length = 0;
    unsigned long long sum = 0;
    const std::string_view fields =
        line.rfind(WHOLE_LINE, 0) == 0 ? line.substr(WHOLE_LINE.size()) : std::string_view();
    const std::size_t tab = fields.find('\t');
    const auto number = [](std::string_view digits, auto& value, int base) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    };
    if (text.back() != '\n' || tab == std::string_view::npos ||
        !number(fields.substr(0, tab), length, 10) ||
        !number(fields.substr(tab + 1, fields.size() - tab - 2), sum, 16)) {
        form.problem = text.back() == '\n' ? "it is garbled (its check line is not whole)"
                                           : "it is cut short (its last line lacks its line end)";
        return form;
    }
    if (length != body.size() || Files::CheckSum(body) != sum) {
        form.problem = length > body.size() ? "it is cut short (it is shorter than its check line "
                                              "says)"
                                            : "it is garbled (its check sum differs)";
        return form;
    }
    form.whole = true;
    form.text = body;
    return form;
}

// Every key of the image as "[section] key".
std::vector<std::string> KeyNamesOf(CIniFile& image) {
    std::vector<std::string> names;
    for (CIniSection section = image.First(); section != image.End(); ++section) {
        std::string name;
        section.Name(name);
        for (CIniKey key = section.First(); key != section.End(); ++key) {
            std::string keyName;
            key.Name(keyName);
            const std::string named = "[" + name + "] " + keyName;
            if (std::find(names.begin(), names.end(), named) == names.end())
                names.push_back(named);
        }
    }
    return names;
}

// The image's section of that name, End() when it has none (none is made).
CIniSection SectionOf(CIniFile& image, const std::string& sectionName) {
    CIniSection section = image.First();
    for (; section != image.End(); ++section) {
        std::string name;
        section.Name(name);
        if (SameName(name, sectionName))
            break;
    }
    return section;
}

// Takes every key of that name out of the image's section of that name.
void RemoveKeys(CIniFile& image, const std::string& sectionName, const std::string& keyName) {
    CIniSection section = SectionOf(image, sectionName);
    if (section == image.End())
        return;
    for (CIniKey key = section.First(); key != section.End();) {
        std::string held;
        key.Name(held);
        if (SameName(held, keyName))
            key.Remove();
        else
            ++key;
    }
}

// Whether the image holds a key of that name in a section of that name.
bool Holds(CIniFile& image, const std::string& sectionName, const std::string& keyName) {
    CIniSection section = SectionOf(image, sectionName);
    if (section == image.End())
        return false;
    for (CIniKey key = section.First(); key != section.End(); ++key) {
        std::string held;
        key.Name(held);
        if (SameName(held, keyName))
            return true;
    }
    return false;
}

// Takes the keys that are of another form than their readers' out of the image, and notes the
// sections they stood in as touched.
void DropWrongForms(const std::string& file, CIniFile& image, std::vector<std::string>& touched) {
    for (const CSettingsFault& fault : SettingsFaults(file, image)) {
        if (!fault.wrongForm)
            continue;
        AddTouched(touched, fault.section);
        RemoveKeys(image, fault.section, fault.key);
    }
}

// Fills the image from the text of a form that reads whole (the last whole form, the installed
// default): the sections the image lacks, in the sections the damage touched the keys they lack,
// and the keys after a damage that the form holds. true when the image then holds what its readers
// need.
bool Mend(const std::string& file, CIniFile& image, const std::string& from,
          const std::string& text, std::vector<std::string>& touched,
          const std::vector<std::pair<std::string, std::string>>& suspect) {
    CIniFile form;
    form.ReadText(from, text);
    for (const CSettingsFault& fault : SettingsFaults(file, image))
        AddTouched(touched, fault.section);
    for (const auto& [section, key] : suspect)
        if (Holds(form, section, key))
            RemoveKeys(image, section, key);
    image.Supplement(form, touched);
    return SettingsFaults(file, image).empty();
}

// "[Logging], [Libraries]"; the lines before the first section are said as such.
std::string SectionList(const std::vector<std::string>& sections) {
    std::string list;
    for (const std::string& section : sections)
        list += (list.empty() ? "" : ", ") +
                (section.empty() ? "the lines before its first section" : "[" + section + "]");
    return list;
}

// A file's text as a start finds it: what is wrong with it, and what of it reads whole.
struct DAMAGE {
    std::string problem;
    LINES lines;
};

// The text of the settings file file (or of its installed default) as found.
DAMAGE DamageOf(const std::string& file, const FOUND& found) {
    DAMAGE damage;
    if (found.kind != FOUND::TEXT) {
        damage.problem = ProblemOf(found);
        return damage;
    }
    damage.lines = LinesOf(found.text);
    damage.problem = damage.lines.problem;
    if (!damage.problem.empty())
        return damage;
    CIniFile image;
    image.ReadText(file, found.text);
    const std::vector<CSettingsFault> faults = SettingsFaults(file, image);
    if (!faults.empty()) {
        damage.problem = faults.front().problem;
        for (const CSettingsFault& fault : faults)
            AddTouched(damage.lines.touched, fault.section);
    }
    return damage;
}

} // namespace

std::string InstalledDefault(const std::string& file) {
    return file + ".default";
}

std::string LastWholeForm(const std::string& file) {
    return file + ".whole";
}

std::string SettingsOutcome(const std::string& file, const CSettingsReading& reading,
                            const std::string& reader) {
    const std::string shipped = InstalledDefault(file);
    const std::string last = LastWholeForm(file);
    const std::string own =
        reading.partRead
            ? "the settings it reads whole and, for what the "
              "damage took" +
                  (reading.touched.empty() ? std::string()
                                           : " (" + SectionList(reading.touched) + ")") +
                  ", "
            : std::string();
    std::string outcome = reader + " takes " + own;
    if (reading.lastWholeTaken && reading.defaultTaken)
        outcome +=
            "those of its last whole form " + last + " and of the installed default " + shipped;
    else if (reading.lastWholeTaken)
        outcome += "those of its last whole form " + last;
    else if (reading.defaultTaken)
        outcome += "those of the installed default " + shipped + ", as the last whole form " +
                   last + " " + Predicate(reading.lastWholeProblem);
    else
        outcome += "the built-in defaults, as the last whole form " + last + " " +
                   Predicate(reading.lastWholeProblem) + " and the installed default " + shipped +
                   " " + Predicate(reading.defaultProblem);
    if (!reading.unmended.empty())
        outcome += "; " + Predicate(reading.unmended.front()) + " even so";
    return outcome;
}

std::string SettingsDamageOfText(const std::string& file, const std::string& text) {
    FOUND found;
    found.kind = FOUND::TEXT;
    found.text = text;
    const DAMAGE damage = DamageOf(file, found);
    // As ReadSettings takes it: a last line without its end is a cut only beside a form to take
    // for it.
    if (damage.lines.cut && Find(InstalledDefault(file)).kind == FOUND::MISSING &&
        !FindLastWhole(file).whole)
        return {};
    return damage.problem;
}

std::string SettingsDamage(const std::string& file) {
    const FOUND found = Find(file);
    if (found.kind == FOUND::TEXT)
        return SettingsDamageOfText(file, found.text);
    return ProblemOf(found);
}

bool IsSettingsFile(const std::string& file) {
    struct stat status {};
    return HasSettingsForm(file) || ::lstat(InstalledDefault(file).c_str(), &status) == 0 ||
           ::lstat(LastWholeForm(file).c_str(), &status) == 0;
}

void KeepLastWholeFormsRead(bool keep) {
    gKeepRead = keep;
}

bool KeepLastWholeForm(const std::string& file, const std::string& text) {
    if (!Files::ReplaceFileWhole(LastWholeForm(file), text + WholeLineOf(text))) {
        const int error = errno;
        TLX_TRACE(TRACE_INI, "File=%s: its last whole form %s could not be written (%s)", file,
                  LastWholeForm(file), std::strerror(error));
        errno = error;
        return false;
    }
    return true;
}

CSettingsReading ReadSettings(const std::string& file, CIniFile& ini) {
    const FOUND own = Find(file);
    CSettingsReading reading;
    DAMAGE damage = DamageOf(file, own);
    const WHOLE_FORM last = FindLastWhole(file);
    if (damage.problem.empty()) {
        ini.ReadText(file, own.text);
        if (last.whole && last.text != own.text) {
            CIniFile before;
            before.ReadText(LastWholeForm(file), last.text);
            const std::vector<std::string> now = KeyNamesOf(ini);
            for (const std::string& key : KeyNamesOf(before))
                if (std::none_of(now.begin(), now.end(),
                                 [&](const std::string& held) { return SameName(held, key); }))
                    reading.lostKeys.push_back(key);
        }
        if (gKeepRead && (!last.whole || last.text != own.text))
            KeepLastWholeForm(file, own.text);
        return reading;
    }
    const std::string shippedFile = InstalledDefault(file);
    const FOUND shipped = Find(shippedFile);
    if (own.kind == FOUND::MISSING && shipped.kind == FOUND::MISSING && !last.whole) {
        reading.state = CSettingsReading::ABSENT;
        ini.ReadText(file, std::string());
        return reading;
    }
    // Without a form to take for it, nothing tells a cut from a file written without its last line
    // end, and nothing better is there for the line: it is read as it stands.
    if (damage.lines.cut && shipped.kind == FOUND::MISSING && !last.whole) {
        ini.ReadText(file, own.text);
        return reading;
    }
    reading.state = CSettingsReading::DAMAGED;
    reading.problem = damage.problem;
    reading.regularFile = own.kind == FOUND::TEXT;
    // Nothing of a line that does not read whole is taken: bytes of no text are no settings, and
    // a line cut short may hold half a value. The keys after it are the file's where no form that
    // reads whole holds them.
    ini.ReadText(file, damage.lines.kept);
    std::vector<std::string>& touched = reading.touched;
    touched = damage.lines.touched;
    DropWrongForms(file, ini, touched);
    reading.partRead = ini.Count() > 0;
    bool mended = false;
    if (last.whole) {
        mended = Mend(file, ini, LastWholeForm(file), last.text, touched, damage.lines.suspect);
        reading.lastWholeTaken = true;
    } else {
        reading.lastWholeProblem = last.problem;
    }
    // The installed default is read as the file it stands for.
    const DAMAGE shippedDamage = DamageOf(file, shipped);
    reading.defaultProblem = shippedDamage.problem;
    if (!mended && reading.defaultProblem.empty()) {
        mended = Mend(file, ini, shippedFile, shipped.text, touched, damage.lines.suspect);
        reading.defaultTaken = true;
    }
    if (!mended)
        for (const CSettingsFault& fault : SettingsFaults(file, ini))
            reading.unmended.push_back(fault.problem);
    return reading;
}

} // namespace TLX::INI_Files
