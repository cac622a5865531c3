// The record's body (TLXX::CKeptRecord keeps it in two files with a check line, and an image): a
// first line "next<TAB>N", the number the next new object takes, then one line per object ever
// given an id, in the order they were given:
//
//     <number> <TAB> <flags> <TAB> <kind> <TAB> <identity> <TAB> <group> <TAB> <shown number>
//
// flags "h" for an object held when the record was written, "r" for one retired, "-" for neither;
// an empty group and a shown number of -1 for an object without one. '%', TAB, CR and LF in a
// field are written as %25, %09, %0D and %0A. A line that does not read so is passed over, and so
// is a second line of a number already read.
//
// After an object's line, lines of its own that a reader of the form above passes over (their
// first field is no number), so that an earlier version reads the record as it always did:
//
//     traits <TAB> <number> <TAB> u=<unique id> <TAB> n=<name> <TAB> l=<level> <TAB> s=<size>
//            [<TAB> m=<member>]...      what the object is (CTraits), the unknown ones left out
//     disk <TAB> <number> <TAB> <disk number> <TAB> <floor> <TAB> <disk identity>
//                                              the system's disk the object is (SystemDisk)
//     expects <TAB> <number> <TAB> <name>      a rename asked of the vendor and not yet answered
//     deleting <TAB> <number>                  a delete asked of the vendor and not yet answered
//
// While the plugin runs, N is ahead of the next number by RESERVED_IDS, from the write at its start
// on: an object that takes an id while the record cannot be written takes one the record already
// counts as given, so that after a kill -9 no other object takes it. The last write, as the plugin
// goes, puts N back. (A run whose record cannot be written from its start on counts nothing
// ahead: a kill -9 of it and another such run may give an id it showed to another object.)
#include "PiKeptIdentities.h"

#include "TlxxAdminReport.h"
#include "TlxxKeptRecord.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace PI {

namespace {

std::mutex gFolderLock;
std::string gFolder;                           // gFolderLock
bool gRanBefore = false;                       // gFolderLock
VouchedIdentities gVouched;                    // gFolderLock
std::vector<CLastRunAdapter> gLastRunAdapters; // gFolderLock
// What gVouched gave, asked once for every plugin whose record is lost.
std::optional<std::vector<std::string>> gVouchedLines; // gFolderLock

// The records' lines of their objects as each record last stood (KeptIdentityOf), per module, with
// the record that wrote them.
std::mutex gPublishedLock;
std::map<std::uint32_t, std::pair<const void*, std::map<std::uint64_t, std::string>>>
    gPublished; // gPublishedLock

constexpr std::uint64_t NUMBER_MASK = 0xFFFFFFFFFFFFULL;
// The ids the record counts as given beyond those it holds while the plugin runs.
constexpr std::uint64_t RESERVED_IDS = 256;
// How far past the ids a record found not whole still names its next new ids go: beyond any a lost
// part could have held, so that none is given again.
constexpr std::uint64_t LOST_IDS = 1ULL << 20;
// The same for the numbers a plugin makes up (a volume's REST id and unique id): a record lost
// holds numbers far below it, so that no task or client's REST id finds another object by them.
constexpr std::int32_t LOST_NUMBERS = 1 << 10;
// The same for the counts of the devices found at a place, which stay within the lowest byte of the
// number they make: past half of it at the first loss, half of the rest at each later one.
constexpr std::int32_t LOST_COUNTS = 0x80;
constexpr std::int32_t COUNT_LIMIT = 0x100;

std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case '\t':
            out += "%09";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool Unescaped(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string_view code = text.substr(i + 1, 2);
        if (code == "25") {
            out += '%';
        } else if (code == "09") {
            out += '\t';
        } else if (code == "0D") {
            out += '\r';
        } else if (code == "0A") {
            out += '\n';
        } else if (code == "20") {
            out += ' ';
        } else {
            return false;
        }
        i += 2;
    }
    return true;
}

template <class Number>
bool ParsedNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Fields(std::string_view line, char separator = '\t') {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find(separator, start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// A text field of a line of KeptIdentityOf: never empty, without a blank.
std::string VouchedField(std::string_view text) {
    std::string out = ".";
    for (const char c : Escaped(text)) {
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    }
    return out;
}

bool VouchedText(std::string_view field, std::string& out) {
    return !field.empty() && field[0] == '.' && Unescaped(field.substr(1), out);
}

// Reads the traits of a record's "traits" line or a line of KeptIdentityOf, from the field at
// the index on; fields that are no trait are passed over.
void ReadTraits(const std::vector<std::string_view>& fields, std::size_t first, CTraits& kept) {
    std::string value;
    for (std::size_t i = first; i < fields.size(); ++i) {
        if (fields[i].size() < 2 || fields[i][1] != '=' || !Unescaped(fields[i].substr(2), value)) {
            continue;
        }
        switch (fields[i][0]) {
        case 'u':
            kept.uid = value;
            break;
        case 'n':
            kept.name = value;
            break;
        case 'l':
            kept.level = value;
            break;
        case 's':
            kept.size = value;
            break;
        case 'm':
            kept.members.insert(value);
            break;
        default:
            break;
        }
    }
}

// The system's disk an object is, as a record's "disk" line or a line of KeptIdentityOf keeps it.
struct CDisk {
    std::string identity;
    std::uint32_t number = 0;
    std::uint32_t floor = 0;
};

// Reads the system's disk of a line of KeptIdentityOf ("w=<identity> d=<number> f=<floor>"), from
// the field at the index on; false without one.
bool ReadDisk(const std::vector<std::string_view>& fields, std::size_t first, CDisk& disk) {
    bool numbered = false;
    for (std::size_t i = first; i < fields.size(); ++i) {
        if (fields[i].size() < 2 || fields[i][1] != '=') {
            continue;
        }
        const std::string_view value = fields[i].substr(2);
        if (fields[i][0] == 'w') {
            Unescaped(value, disk.identity);
        } else if (fields[i][0] == 'd') {
            numbered = ParsedNumber(value, disk.number);
        } else if (fields[i][0] == 'f') {
            ParsedNumber(value, disk.floor);
        }
    }
    return numbered && !disk.identity.empty();
}

} // namespace

CVouchedDisks VouchedDisks(const std::vector<std::string>& lines) {
    CVouchedDisks vouched;
    for (const std::string& line : lines) {
        CDisk disk;
        const std::vector<std::string_view> fields = Fields(line, ' ');
        if (fields.size() >= 9 && ReadDisk(fields, 9, disk)) {
            vouched.numbers.emplace(disk.identity, disk.number);
            vouched.floor = std::max(vouched.floor, disk.floor);
        }
    }
    return vouched;
}

CTraits VolumeTraits(std::string name, std::set<std::string> members, std::int64_t level,
                     std::uint64_t size, bool changing) {
    members.erase(std::string());
    CTraits traits;
    traits.name = std::move(name);
    traits.members = std::move(members);
    if (!changing) {
        traits.level = std::to_string(level);
        traits.size = std::to_string(size);
    }
    return traits;
}

std::vector<CFollowedChange> VolumeChanges(const CFollowedVolume& before,
                                           const CFollowedVolume& after) {
    std::vector<CFollowedChange> changes;
    if (before.name != after.name) {
        changes.push_back({EVT_LOGICALDRIVE_NAME_CHANGED, {}});
    }
    if (!before.migrating && after.migrating) {
        changes.push_back({EVT_MIGRATION_STARTED, {}});
    }
    if (!after.migrating && (before.migrating || (before.level != after.level &&
                                                  !before.level.empty() && !after.level.empty()))) {
        changes.push_back({EVT_MIGRATION_FINISHED, {}});
    }
    if (!after.migrating && before.size != after.size && !before.size.empty() &&
        !after.size.empty()) {
        changes.push_back({EVT_LD_PROP_CHANGE, "Size"});
    }
    return changes;
}

void KeepIdentitiesIn(const std::string& folder, bool ranBefore, VouchedIdentities vouched) {
    const std::lock_guard lock(gFolderLock);
    gFolder = folder;
    gRanBefore = ranBefore;
    gVouched = std::move(vouched);
    gVouchedLines.reset();
}

void ForgetVouchedIdentities() {
    const std::lock_guard lock(gFolderLock);
    gVouched = {};
}

std::string KeptIdentityOf(std::uint64_t id) {
    const std::lock_guard lock(gPublishedLock);
    const auto record = gPublished.find(ModuleOfObject(id));
    if (record == gPublished.end()) {
        return {};
    }
    const auto line = record->second.second.find(id & NUMBER_MASK);
    return line == record->second.second.end() ? std::string() : line->second;
}

void KeepLastRunAdapters(std::vector<CLastRunAdapter> adapters) {
    const std::lock_guard lock(gFolderLock);
    gLastRunAdapters = std::move(adapters);
}

CKeptIdentities::CKeptIdentities(std::uint32_t moduleId) : m_ModuleID(moduleId) {
    {
        const std::lock_guard lock(gFolderLock);
        if (!gFolder.empty()) {
            m_File = gFolder + "/identities-" + std::to_string(moduleId) + ".txt";
            m_RanBefore = gRanBefore;
        }
    }
    if (!m_File.empty()) {
        m_Record = std::make_unique<TLXX::CKeptRecord>(
            m_File, "the ids given meanwhile hold for this run, and a change that would move or "
                    "end one is refused");
        Read();
    }
}

CKeptIdentities::~CKeptIdentities() {
    if (m_Record != nullptr && m_WrittenNext != m_Next) {
        m_Closing = true;
        m_Changed = true;
        Write();
    }
    const std::lock_guard lock(gPublishedLock);
    const auto published = gPublished.find(m_ModuleID & 0xFFFF);
    if (published != gPublished.end() && published->second.first == this) {
        gPublished.erase(published);
    }
}

void CKeptIdentities::Read() {
    const TLXX::CKeptRecord::CContent content = m_Record->Read();
    std::istringstream in(content.body);
    std::set<std::uint64_t> numbers;
    std::map<std::uint64_t, CTraits> traits;
    std::map<std::uint64_t, std::string> expected;
    std::set<std::uint64_t> deleting;
    std::map<std::uint64_t, CDisk> disks;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string_view> fields = Fields(line);
        std::uint64_t number = 0;
        if (fields.size() == 2 && fields[0] == "next") {
            if (ParsedNumber(fields[1], number) && number <= NUMBER_MASK) {
                m_Next = std::max(m_Next, number);
            }
            continue;
        }
        if (std::int32_t floor = 0; fields.size() == 2 && fields[0] == "numbers" &&
                                    ParsedNumber(fields[1], floor) && floor >= 0) {
            m_NumberFloor = std::max(m_NumberFloor, floor);
            continue;
        }
        if (std::int32_t floor = 0; fields.size() == 2 && fields[0] == "counts" &&
                                    ParsedNumber(fields[1], floor) && floor >= 0 &&
                                    floor < COUNT_LIMIT) {
            m_CountFloor = std::max(m_CountFloor, floor);
            continue;
        }
        if (fields.size() >= 2 && fields[0] == "traits" && ParsedNumber(fields[1], number)) {
            ReadTraits(fields, 2, traits[number]);
            continue;
        }
        if (CDisk disk; fields.size() == 5 && fields[0] == "disk" &&
                        ParsedNumber(fields[1], number) && ParsedNumber(fields[2], disk.number) &&
                        ParsedNumber(fields[3], disk.floor) &&
                        Unescaped(fields[4], disk.identity) && !disk.identity.empty()) {
            disks[number] = disk;
            continue;
        }
        std::string name;
        if (fields.size() == 3 && fields[0] == "expects" && ParsedNumber(fields[1], number) &&
            Unescaped(fields[2], name)) {
            expected[number] = name;
            continue;
        }
        if (fields.size() == 2 && fields[0] == "deleting" && ParsedNumber(fields[1], number)) {
            deleting.insert(number);
            continue;
        }
        Entry entry;
        if (fields.size() != 6 || !ParsedNumber(fields[0], number) || number == 0 ||
            number > NUMBER_MASK || (fields[1] != "h" && fields[1] != "r" && fields[1] != "-") ||
            !Unescaped(fields[2], entry.kind) || !Unescaped(fields[3], entry.identity) ||
            !Unescaped(fields[4], entry.group) || !ParsedNumber(fields[5], entry.shown) ||
            entry.shown < -1 || !numbers.insert(number).second) {
            continue;
        }
        entry.number = number;
        entry.held = entry.heldAtLastRun = fields[1] == "h";
        entry.retired = fields[1] == "r";
        m_Next = std::max(m_Next, number + 1);
        m_Entries.push_back(std::move(entry));
        if (!m_Entries.back().retired) {
            m_ByKey[{m_Entries.back().kind, m_Entries.back().identity}].push_back(m_Entries.size() -
                                                                                  1);
        }
    }
    for (Entry& entry : m_Entries) {
        if (const auto kept = traits.find(entry.number); kept != traits.end()) {
            entry.traits = kept->second;
        }
        if (const auto name = expected.find(entry.number); name != expected.end()) {
            entry.expectedName = name->second;
        }
        if (const auto disk = disks.find(entry.number); disk != disks.end()) {
            entry.disk = disk->second.identity;
            entry.diskNumber = disk->second.number;
            entry.diskFloor = disk->second.floor;
        }
        entry.deleting = deleting.count(entry.number) != 0;
    }
    const bool lost = !content.found && m_RanBefore;
    if (lost) {
        std::vector<std::string> vouched;
        {
            const std::lock_guard lock(gFolderLock);
            if (!gVouchedLines && gVouched) {
                gVouchedLines = gVouched();
            }
            if (gVouchedLines) {
                vouched = *gVouchedLines;
            }
        }
        Rebuild(vouched);
    }
    if (content.found ? !content.whole : m_RanBefore) {
        // What the lost part held is not known: no id, number or count it may have named is given
        // again, so that a task's object or a client's id read before finds no other object by it.
        m_Next = std::min(NUMBER_MASK - RESERVED_IDS, m_Next + LOST_IDS);
        m_NumberFloor = std::max(m_NumberFloor, std::max(LOST_NUMBERS, m_NumberFloor * 2));
        m_CountFloor =
            m_CountFloor == 0
                ? LOST_COUNTS
                : std::min(COUNT_LIMIT - 1, m_CountFloor + (COUNT_LIMIT - m_CountFloor) / 2);
    }
    if (lost) {
        // Lost in every copy: told as a damaged record is, once for each file.
        for (const std::string& file : {m_File, m_File + ".copy"}) {
            TLXX::NoteDamagedRecord(
                {file, "it is not there",
                 "neither it nor its copy nor its image in the object database is there: each "
                 "object the last local snapshot holds as it is found keeps its id and numbers, "
                 "every other object takes an id and a number past any the record held, and a "
                 "task of an object it cannot vouch for waits for it"});
        }
    }
    m_WrittenNext = m_Next;
    // Written at once: the ids this run may give while the record cannot be written are counted
    // as given from now on, and a damaged or missing file is whole again.
    m_Changed = true;
    Write();
}

void CKeptIdentities::Rebuild(const std::vector<std::string>& vouched) {
    std::set<std::uint64_t> numbers;
    for (const std::string& line : vouched) {
        // <module> <number> <next> <number floor> <count floor> .<kind> .<identity> .<group>
        // <shown> [<trait>=<value>]...
        const std::vector<std::string_view> fields = Fields(line, ' ');
        std::uint32_t module = 0;
        std::uint64_t next = 0;
        std::int32_t numberFloor = 0;
        std::int32_t countFloor = 0;
        Entry entry;
        if (fields.size() < 9 || !ParsedNumber(fields[0], module) ||
            module != (m_ModuleID & 0xFFFF) || !ParsedNumber(fields[1], entry.number) ||
            entry.number == 0 || entry.number > NUMBER_MASK || !ParsedNumber(fields[2], next) ||
            next > NUMBER_MASK || !ParsedNumber(fields[3], numberFloor) || numberFloor < 0 ||
            !ParsedNumber(fields[4], countFloor) || countFloor < 0 || countFloor >= COUNT_LIMIT ||
            !VouchedText(fields[5], entry.kind) || !VouchedText(fields[6], entry.identity) ||
            !VouchedText(fields[7], entry.group) || !ParsedNumber(fields[8], entry.shown) ||
            entry.shown < -1 || !numbers.insert(entry.number).second) {
            continue;
        }
        ReadTraits(fields, 9, entry.traits);
        if (CDisk disk; ReadDisk(fields, 9, disk)) {
            entry.disk = disk.identity;
            entry.diskNumber = disk.number;
            entry.diskFloor = disk.floor;
        }
        entry.held = entry.heldAtLastRun = true;
        m_Next = std::max({m_Next, next, entry.number + 1});
        m_NumberFloor = std::max(m_NumberFloor, numberFloor);
        m_CountFloor = std::max(m_CountFloor, countFloor);
        m_Entries.push_back(std::move(entry));
        m_ByKey[{m_Entries.back().kind, m_Entries.back().identity}].push_back(m_Entries.size() - 1);
    }
}

void CKeptIdentities::Publish() const {
    std::map<std::uint64_t, std::string> lines;
    const std::string record = std::to_string(m_ModuleID & 0xFFFF) + ' ';
    const std::string counts = ' ' + std::to_string(m_Closing ? m_Next : m_Next + RESERVED_IDS) +
                               ' ' + std::to_string(m_NumberFloor) + ' ' +
                               std::to_string(m_CountFloor) + ' ';
    for (const Entry& entry : m_Entries) {
        if (entry.retired) {
            continue;
        }
        std::string line = record + std::to_string(entry.number) + counts +
                           VouchedField(entry.kind) + ' ' + VouchedField(entry.identity) + ' ' +
                           VouchedField(entry.group) + ' ' + std::to_string(entry.shown);
        const CTraits& traits = entry.traits;
        for (const auto& [letter, value] :
             {std::pair{'u', &traits.uid}, std::pair{'n', &traits.name},
              std::pair{'l', &traits.level}, std::pair{'s', &traits.size}}) {
            if (!value->empty()) {
                line += std::string(" ") + letter + '=' + VouchedField(*value).substr(1);
            }
        }
        for (const std::string& member : traits.members) {
            line += " m=" + VouchedField(member).substr(1);
        }
        if (!entry.disk.empty()) {
            line += " w=" + VouchedField(entry.disk).substr(1) +
                    " d=" + std::to_string(entry.diskNumber) +
                    " f=" + std::to_string(entry.diskFloor);
        }
        lines.emplace(entry.number, std::move(line));
    }
    const std::lock_guard lock(gPublishedLock);
    gPublished[m_ModuleID & 0xFFFF] = {this, std::move(lines)};
}

std::string CKeptIdentities::Text() const {
    std::ostringstream out;
    out << "next\t" << (m_Closing ? m_Next : m_Next + RESERVED_IDS) << "\n";
    if (m_NumberFloor != 0) {
        out << "numbers\t" << m_NumberFloor << "\n";
    }
    if (m_CountFloor != 0) {
        out << "counts\t" << m_CountFloor << "\n";
    }
    for (const Entry& entry : m_Entries) {
        out << entry.number << '\t'
            << (entry.retired ? "r"
                : entry.held  ? "h"
                              : "-")
            << '\t' << Escaped(entry.kind) << '\t' << Escaped(entry.identity) << '\t'
            << Escaped(entry.group) << '\t' << entry.shown << '\n';
        if (entry.retired) {
            continue;
        }
        const CTraits& traits = entry.traits;
        if (traits != CTraits{}) {
            out << "traits\t" << entry.number;
            for (const auto& [letter, value] :
                 {std::pair{'u', &traits.uid}, std::pair{'n', &traits.name},
                  std::pair{'l', &traits.level}, std::pair{'s', &traits.size}}) {
                if (!value->empty()) {
                    out << '\t' << letter << '=' << Escaped(*value);
                }
            }
            for (const std::string& member : traits.members) {
                out << "\tm=" << Escaped(member);
            }
            out << '\n';
        }
        if (!entry.disk.empty()) {
            out << "disk\t" << entry.number << '\t' << entry.diskNumber << '\t' << entry.diskFloor
                << '\t' << Escaped(entry.disk) << '\n';
        }
        if (!entry.expectedName.empty()) {
            out << "expects\t" << entry.number << '\t' << Escaped(entry.expectedName) << '\n';
        }
        if (entry.deleting) {
            out << "deleting\t" << entry.number << '\n';
        }
    }
    return out.str();
}

void CKeptIdentities::NewScan() {
    ++m_Scan;
    m_TakenOfKey.clear();
}

CKeptIdentities::Entry& CKeptIdentities::NewEntry(std::string_view kind,
                                                  std::string_view identity) {
    Entry entry;
    entry.kind = kind;
    entry.identity = identity;
    entry.number = m_Next++;
    m_Entries.push_back(std::move(entry));
    m_ByKey[{std::string(kind), std::string(identity)}].push_back(m_Entries.size() - 1);
    m_Changed = true;
    return m_Entries.back();
}

bool CKeptIdentities::Gone(const Entry& entry) const {
    // Not held and either kept since (held then, gone at a later Keep) or not yet taken in this
    // run (gone when the record was written); an entry made in this run and never kept is the
    // scan's own object.
    return !entry.held && (entry.firstKept != 0 || entry.takenInScan == 0);
}

int CKeptIdentities::Kinship(const Entry& entry, const CTraits& listed) const {
    const CTraits& kept = entry.traits;
    const auto known = [](const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty();
    };
    if (known(kept.uid, listed.uid)) {
        // The vendor's own word: nothing else counts.
        return kept.uid == listed.uid ? 1000 : -1;
    }
    // A rename asked of the vendor that a kill -9 left unanswered; the vendor may cut a name it
    // takes to its length.
    const bool expected = !entry.expectedName.empty() && !listed.name.empty() &&
                          entry.expectedName.compare(0, listed.name.size(), listed.name) == 0;
    int compared = 0;
    int same = 0;
    for (const auto& [a, b] :
         {std::pair{&kept.name, &listed.name}, std::pair{&kept.level, &listed.level},
          std::pair{&kept.size, &listed.size}}) {
        if (known(*a, *b)) {
            ++compared;
            same += *a == *b || (a == &kept.name && expected);
        }
    }
    const bool members = !kept.members.empty() && !listed.members.empty();
    const int common = static_cast<int>(
        std::count_if(listed.members.begin(), listed.members.end(),
                      [&](const std::string& m) { return kept.members.count(m) != 0; }));
    if (entry.deleting) {
        // Asked to be deleted before a kill -9: what the vendor lists under its key now is it only
        // as it was, since the vendor may have deleted it and made another.
        return same == compared && (!members || common > 0) ? 1 + same : -1;
    }
    const int bonus = expected ? 100 : 0;
    if (members) {
        // A rename, a grow, a migration or a member rebuilt onto a spare or added keeps a member
        // disk; a volume made again on other disks keeps none.
        return common == 0 ? -1 : 10 * common + same + bonus;
    }
    // Where the vendor lists no members, an object made again under the key shares nothing of
    // what the old one was.
    return compared > 0 && same == 0 ? -1 : same + bonus;
}

std::optional<std::size_t> CKeptIdentities::Next(const Key& key, KeyLife life,
                                                 const CTraits* traits) {
    const auto found = m_ByKey.find(key);
    if (found == m_ByKey.end()) {
        return std::nullopt;
    }
    std::vector<std::size_t>& live = found->second;
    const std::size_t taken = m_TakenOfKey[key];
    std::optional<std::size_t> next;
    while (taken < live.size()) {
        Entry& first = m_Entries[live[taken]];
        if (life == KeyLife::GivenAgain && Gone(first)) {
            // A kept scan found the key's object gone: the vendor gave its key to the one listed.
            first.retired = true;
            first.held = false;
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(taken));
            m_Changed = true;
            continue;
        }
        if (traits == nullptr || Kinship(first, *traits) >= 0) {
            next = live[taken];
        }
        break;
    }
    if (live.empty()) {
        m_ByKey.erase(found);
    }
    return next;
}

void CKeptIdentities::RetireUntaken(const Key& key) {
    const auto found = m_ByKey.find(key);
    if (found == m_ByKey.end()) {
        return;
    }
    std::vector<std::size_t>& live = found->second;
    const std::size_t taken = std::min(m_TakenOfKey[key], live.size());
    for (std::size_t i = taken; i < live.size(); ++i) {
        m_Entries[live[i]].retired = true;
        m_Entries[live[i]].held = false;
        m_Changed = true;
    }
    live.resize(taken);
    if (live.empty()) {
        m_ByKey.erase(found);
    }
}

void CKeptIdentities::MoveTo(std::size_t index, const Key& key) {
    Entry& entry = m_Entries[index];
    const Key from{entry.kind, entry.identity};
    if (const auto found = m_ByKey.find(from); found != m_ByKey.end()) {
        std::erase(found->second, index);
        if (found->second.empty()) {
            m_ByKey.erase(found);
        }
    }
    std::vector<std::size_t>& live = m_ByKey[key];
    const std::size_t taken = std::min(m_TakenOfKey[key], live.size());
    live.insert(live.begin() + static_cast<std::ptrdiff_t>(taken), index);
    entry.identity = key.second;
    m_Changed = true;
}

CKeptIdentities::Entry& CKeptIdentities::Took(Entry& entry, const CTraits* traits) {
    entry.takenInScan = m_Scan;
    if (entry.deleting) {
        // Listed after a kill -9 that came before the vendor deleted it: it is still there.
        entry.deleting = false;
        m_Changed = true;
    }
    if (traits != nullptr) {
        // What the object is now; a field the listing does not know stays unknown until one does.
        if (!(entry.traits == *traits) || !entry.expectedName.empty()) {
            m_Changed = true;
        }
        entry.traits = *traits;
        entry.expectedName.clear();
    }
    return entry;
}

CKeptIdentities::Entry& CKeptIdentities::Take(std::string_view kind, std::string_view identity,
                                              KeyLife life, const CTraits* traits) {
    const Key key{std::string(kind), std::string(identity)};
    const std::optional<std::size_t> next = Next(key, life, traits);
    if (!next) {
        // What the key holds still is another object: the vendor gave its key to the one listed.
        RetireUntaken(key);
    }
    Entry& entry = next ? m_Entries[*next] : NewEntry(kind, identity);
    ++m_TakenOfKey[key];
    return Took(entry, traits);
}

std::vector<std::uint64_t> CKeptIdentities::Identify(std::string_view kind,
                                                     const std::vector<CListed>& listing,
                                                     std::string_view group) {
    const auto keyOf = [&](const CListed& listed) {
        return Key{std::string(kind), listed.identity};
    };
    std::vector<std::optional<std::size_t>> found(listing.size());
    std::vector<bool> underItsKey(listing.size());
    // Each under its key, while it is what the record keeps there.
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const Key key = keyOf(listing[i]);
        found[i] = Next(key, KeyLife::GivenAgain, &listing[i].traits);
        underItsKey[i] = found[i].has_value();
        if (found[i]) {
            ++m_TakenOfKey[key];
            Took(m_Entries[*found[i]], &listing[i].traits);
        }
    }
    // The rest among the objects of the group the record lost sight of in this listing, the
    // closest kin first: what the vendor renamed, seen or not.
    std::vector<std::size_t> lost;
    for (std::size_t e = 0; e < m_Entries.size(); ++e) {
        const Entry& entry = m_Entries[e];
        if (!entry.retired && !entry.deleting && entry.kind == kind &&
            entry.takenInScan != m_Scan && !Gone(entry) &&
            (entry.group.empty() || entry.group == group)) {
            lost.push_back(e);
        }
    }
    struct CKin {
        int kinship;
        std::size_t listed;
        std::size_t entry;
    };
    std::vector<CKin> kin;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        for (const std::size_t e : found[i] ? std::vector<std::size_t>{} : lost) {
            if (const int kinship = Kinship(m_Entries[e], listing[i].traits); kinship > 0) {
                kin.push_back({kinship, i, e});
            }
        }
    }
    std::stable_sort(kin.begin(), kin.end(),
                     [](const CKin& a, const CKin& b) { return a.kinship > b.kinship; });
    std::set<std::size_t> followed;
    for (const CKin& k : kin) {
        if (found[k.listed] || !followed.insert(k.entry).second) {
            continue;
        }
        const Key key = keyOf(listing[k.listed]);
        MoveTo(k.entry, key);
        found[k.listed] = k.entry;
        ++m_TakenOfKey[key];
        Took(m_Entries[k.entry], &listing[k.listed].traits);
    }
    // What a key of the listing still holds besides its object is another object, whose key the
    // vendor gave away; an object of the listing followed nowhere is new.
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const Key key = keyOf(listing[i]);
        if (!underItsKey[i]) {
            RetireUntaken(key);
        }
        if (!found[i]) {
            Entry& entry = NewEntry(kind, listing[i].identity);
            ++m_TakenOfKey[key];
            found[i] =
                static_cast<std::size_t>(&Took(entry, &listing[i].traits) - m_Entries.data());
        }
        ids.push_back(MakeObjectID(m_ModuleID, m_Entries[*found[i]].number));
    }
    return ids;
}

std::uint64_t CKeptIdentities::Id(std::string_view kind, std::string_view identity, KeyLife life,
                                  const CTraits& traits) {
    return MakeObjectID(m_ModuleID,
                        Take(kind, identity, life, traits == CTraits{} ? nullptr : &traits).number);
}

CKeptIdentities::Entry& CKeptIdentities::Taken(std::string_view kind, std::string_view identity) {
    const Key key{std::string(kind), std::string(identity)};
    const auto taken = m_TakenOfKey.find(key);
    return taken == m_TakenOfKey.end() || taken->second == 0
               ? Take(kind, identity)
               : m_Entries[m_ByKey[key][taken->second - 1]];
}

std::int32_t CKeptIdentities::LowestFree(std::string_view kind, std::string_view group,
                                         std::int32_t floor) const {
    std::set<std::int32_t> held;
    for (const Entry& other : m_Entries) {
        if (other.shown >= 0 && other.group == group && other.kind == kind) {
            held.insert(other.shown);
        }
    }
    std::int32_t free = floor;
    while (held.count(free) != 0) {
        ++free;
    }
    return free;
}

std::int32_t CKeptIdentities::Number(std::string_view kind, std::string_view identity,
                                     std::string_view group, std::int32_t preferred) {
    Entry& entry = Taken(kind, identity);
    if (entry.shown >= 0 && entry.group == group) {
        return entry.shown;
    }
    const bool free =
        preferred >= m_NumberFloor &&
        std::none_of(m_Entries.begin(), m_Entries.end(), [&](const Entry& other) {
            return other.shown == preferred && other.group == group && other.kind == kind;
        });
    entry.shown = free ? preferred : LowestFree(kind, group, m_NumberFloor);
    entry.group = group;
    m_Changed = true;
    // A number given after the scan was kept (one the core gives at the start) is in the core's
    // next snapshot, kept or not.
    Publish();
    return entry.shown;
}

void CKeptIdentities::TakeLastRunNumbers(std::string_view kind, std::string_view group,
                                         std::int32_t (*numberIn)(const std::string& name)) {
    std::vector<CLastRunAdapter> adapters;
    {
        const std::lock_guard lock(gFolderLock);
        adapters = gLastRunAdapters;
    }
    for (const CLastRunAdapter& adapter : adapters) {
        const auto key = m_ByKey.find({std::string(kind), adapter.serial});
        if (adapter.moduleId != m_ModuleID || key == m_ByKey.end() || key->second.empty()) {
            continue;
        }
        Entry& entry = m_Entries[key->second.front()];
        const std::int32_t number = numberIn(adapter.name);
        if (entry.shown >= 0 || number < m_NumberFloor ||
            std::any_of(m_Entries.begin(), m_Entries.end(), [&](const Entry& other) {
                return other.shown == number && other.group == group && other.kind == kind;
            })) {
            continue;
        }
        entry.shown = number;
        entry.group = group;
        m_Changed = true;
    }
}

std::pair<std::string, std::int32_t> CKeptIdentities::FirstNumber(std::string_view kind,
                                                                  std::string_view identity,
                                                                  std::string_view group) {
    Entry& entry = Taken(kind, identity);
    if (entry.shown < 0) {
        // A count of the devices found at a place, which stays within the lowest byte of the
        // number it makes.
        entry.shown = LowestFree(kind, group, m_CountFloor);
        entry.group = group;
        m_Changed = true;
        Publish();
    }
    return {entry.group, entry.shown};
}

std::int32_t CKeptIdentities::GlobalAdapterNumber(std::string_view kind, std::string_view identity,
                                                  std::int32_t place) {
    const auto [first, count] = FirstNumber(kind, identity, std::to_string(place));
    std::int32_t number = place;
    if (!ParsedNumber(first, number)) {
        number = place;
    }
    return number | (count & 0xFF);
}

void CKeptIdentities::MoveKey(const Key& source, const Key& target) {
    const auto found = m_ByKey.find(source);
    if (source == target || found == m_ByKey.end()) {
        return;
    }
    RetireKey(target);
    std::vector<std::size_t> moved = std::move(found->second);
    m_ByKey.erase(found);
    for (const std::size_t index : moved) {
        m_Entries[index].identity = target.second;
        if (m_Entries[index].traits.name == source.second) {
            m_Entries[index].traits.name = target.second;
        }
    }
    m_ByKey[target] = std::move(moved);
    if (const auto taken = m_TakenOfKey.find(source); taken != m_TakenOfKey.end()) {
        m_TakenOfKey[target] = taken->second;
        m_TakenOfKey.erase(taken);
    }
    m_Changed = true;
}

void CKeptIdentities::SystemDisk(std::string_view kind, std::string_view identity,
                                 std::string_view disk, std::uint32_t number, std::uint32_t floor) {
    Entry& entry = Taken(kind, identity);
    if (entry.disk != disk || entry.diskNumber != number || entry.diskFloor != floor) {
        entry.disk = disk;
        entry.diskNumber = number;
        entry.diskFloor = floor;
        m_Changed = true;
    }
}

void CKeptIdentities::Rename(std::string_view kind, std::string_view from, std::string_view to) {
    const Key source{std::string(kind), std::string(from)};
    if (m_ByKey.count(source) == 0 || from == to) {
        return;
    }
    MoveKey(source, {std::string(kind), std::string(to)});
    // The rename is the vendor's already: written at once, so that no start after it finds the
    // object under its new name as another.
    Write();
}

void CKeptIdentities::RetireKey(const Key& key) {
    const auto found = m_ByKey.find(key);
    if (found == m_ByKey.end()) {
        return;
    }
    for (const std::size_t index : found->second) {
        m_Entries[index].retired = true;
        m_Entries[index].held = false;
    }
    m_TakenOfKey.erase(found->first);
    m_ByKey.erase(found);
    m_Changed = true;
}

void CKeptIdentities::Retire(std::string_view kind, std::string_view identity) {
    RetireKey({std::string(kind), std::string(identity)});
    Write();
}

CKeptIdentities::Entry* CKeptIdentities::EntryOf(std::uint64_t id) {
    if (ModuleOfObject(id) != (m_ModuleID & 0xFFFF)) {
        return nullptr;
    }
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) {
        return !e.retired && e.number == (id & NUMBER_MASK);
    });
    return entry == m_Entries.end() ? nullptr : &*entry;
}

CKeptIdentities::Entry* CKeptIdentities::RetireId(std::uint64_t id) {
    Entry* entry = EntryOf(id);
    if (entry == nullptr) {
        return nullptr;
    }
    const auto found = m_ByKey.find({entry->kind, entry->identity});
    std::erase(found->second, static_cast<std::size_t>(entry - m_Entries.data()));
    if (found->second.empty()) {
        m_ByKey.erase(found);
    }
    entry->retired = true;
    entry->held = false;
    entry->deleting = false;
    m_Changed = true;
    return entry;
}

void CKeptIdentities::Retire(const std::vector<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids) {
        RetireId(id);
    }
    // Written once for all of them: Write leaves an unchanged record as it is.
    Write();
}

bool CKeptIdentities::DeleteFirst(std::uint64_t id) {
    Entry* entry = EntryOf(id);
    if (entry == nullptr) {
        // An object of no record entry: its delete moves no id.
        return true;
    }
    const bool changed = m_Changed;
    entry->deleting = true;
    m_Changed = true;
    if (Write()) {
        return true;
    }
    // Nothing was written: the record in memory is put back as it was.
    entry->deleting = false;
    m_Changed = changed;
    return false;
}

void CKeptIdentities::Deleted(std::uint64_t id, bool done) {
    if (done) {
        RetireId(id);
    } else if (Entry* entry = EntryOf(id); entry != nullptr && entry->deleting) {
        entry->deleting = false;
        m_Changed = true;
    }
    Write();
}

bool CKeptIdentities::ExpectName(std::uint64_t id, std::string_view name) {
    Entry* entry = EntryOf(id);
    if (entry == nullptr || entry->traits.name.empty() || entry->traits.name == name) {
        // The record keeps no name of the object: a rename moves nothing of it.
        return true;
    }
    const bool changed = m_Changed;
    const std::string before = entry->expectedName;
    entry->expectedName = name;
    m_Changed = true;
    if (Write()) {
        return true;
    }
    entry->expectedName = before;
    m_Changed = changed;
    return false;
}

void CKeptIdentities::Named(std::uint64_t id, std::string_view name, bool done) {
    Entry* entry = EntryOf(id);
    if (entry == nullptr || entry->expectedName != name) {
        return;
    }
    if (!done) {
        entry->expectedName.clear();
        m_Changed = true;
    } else if (entry->identity == entry->traits.name) {
        // The vendor knows the object by its name: it keeps its id and number under the new one.
        MoveKey({entry->kind, entry->identity}, {entry->kind, std::string(name)});
    }
    // Until the next scan takes the object the record expects either name.
    Write();
}

void CKeptIdentities::Unread(const CUnreadPart& part) {
    m_Unread.push_back(part);
}

bool CKeptIdentities::TakenUp(std::uint64_t id, const CUnreadPart& part) const {
    // The start's scan is the first kept, the one that reads its unread parts first the second:
    // an object of a part that this scan did not list comes back later as any other arrives.
    if (ModuleOfObject(id) != (m_ModuleID & 0xFFFF) || m_Kept != 2) {
        return false;
    }
    const bool unread = std::any_of(m_Unread.begin(), m_Unread.end(), [&](const CUnreadPart& u) {
        return u.adapter.empty() ||
               (u.adapter == part.adapter && (u.type == 0 || u.type == part.type));
    });
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(),
                                    [&](const Entry& e) { return e.number == (id & NUMBER_MASK); });
    return unread && entry != m_Entries.end() && !entry->retired && entry->heldAtLastRun &&
           entry->firstKept == m_Kept;
}

bool CKeptIdentities::Keep(bool whole) {
    return Keep([whole](const Entry&) { return whole; });
}

bool CKeptIdentities::Keep(std::string_view part) {
    return Keep([part](const Entry& entry) {
        const std::string_view key = entry.identity;
        return key == part || (key.size() > part.size() && key.substr(0, part.size()) == part &&
                               key[part.size()] == ' ');
    });
}

bool CKeptIdentities::Keep(const std::function<bool(const Entry&)>& read) {
    ++m_Kept;
    for (Entry& entry : m_Entries) {
        if (entry.retired) {
            continue;
        }
        const bool taken = m_Scan != 0 && entry.takenInScan == m_Scan;
        if (taken && entry.firstKept == 0) {
            entry.firstKept = m_Kept;
        }
        if (entry.deleting && !taken && read(entry)) {
            // A delete asked before a kill -9, which the vendor carried out.
            RetireId(MakeObjectID(m_ModuleID, entry.number));
            continue;
        }
        if (taken != entry.held && (taken || read(entry))) {
            entry.held = taken;
            m_Changed = true;
        }
    }
    return Write();
}

void CKeptIdentities::Mend() {
    if (m_Record != nullptr) {
        m_Record->Mend();
    }
}

bool CKeptIdentities::Writable() {
    m_Changed = m_Changed || m_Record != nullptr;
    return Write();
}

bool CKeptIdentities::Write() {
    if (m_Record == nullptr) {
        m_Changed = false;
        return true;
    }
    if (!m_Changed) {
        // A file that missed a write takes the record again as soon as it can.
        m_Record->Mend();
        return true;
    }
    // The core's snapshot keeps what the record holds now, written or not: another witness of
    // the objects' ids.
    Publish();
    // A record that cannot be written is told by the record itself, once until it is written again.
    if (!m_Record->Write(Text())) {
        return false;
    }
    m_Changed = false;
    m_WrittenNext = m_Closing ? m_Next : m_Next + RESERVED_IDS;
    return true;
}

} // namespace PI
