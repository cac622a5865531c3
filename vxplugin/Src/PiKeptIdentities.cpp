// The record's body (TLXX::CKeptRecord keeps it in two files with a check line): a first line
// "next<TAB>N", the number the next new object takes, then one line per object ever given an id,
// in the order they were given:
//
//     <number> <TAB> <flags> <TAB> <kind> <TAB> <identity> <TAB> <group> <TAB> <shown number>
//
// flags "h" for an object held when the record was written, "r" for one retired, "-" for neither;
// an empty group and a shown number of -1 for an object without one. '%', TAB, CR and LF in a
// field are written as %25, %09, %0D and %0A. A line that does not read so is passed over, and so
// is a second line of a number already read.
//
// While the plugin runs, N is ahead of the next number by RESERVED_IDS, from the write at its start
// on: an object that takes an id while the record cannot be written takes one the record already
// counts as given, so that after a kill -9 no other object takes it. The last write, as the plugin
// goes, puts N back. (A run whose record cannot be written from its start on counts nothing
// ahead: a kill -9 of it and another such run may give an id it showed to another object.)
#include "PiKeptIdentities.h"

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
std::string gFolder; // gFolderLock

constexpr std::uint64_t NUMBER_MASK = 0xFFFFFFFFFFFFULL;
// The ids the record counts as given beyond those it holds while the plugin runs.
constexpr std::uint64_t RESERVED_IDS = 256;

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

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

} // namespace

void KeepIdentitiesIn(const std::string& folder) {
    const std::lock_guard lock(gFolderLock);
    gFolder = folder;
}

CKeptIdentities::CKeptIdentities(std::uint32_t moduleId) : m_ModuleID(moduleId) {
    {
        const std::lock_guard lock(gFolderLock);
        if (!gFolder.empty()) {
            m_File = gFolder + "/identities-" + std::to_string(moduleId) + ".txt";
        }
    }
    if (!m_File.empty()) {
        m_Record = std::make_unique<TLXX::CKeptRecord>(m_File);
        Read();
    }
}

CKeptIdentities::~CKeptIdentities() {
    if (m_Record != nullptr && m_WrittenNext != m_Next) {
        m_Closing = true;
        m_Changed = true;
        Write();
    }
}

void CKeptIdentities::Read() {
    const TLXX::CKeptRecord::CContent content = m_Record->Read();
    std::istringstream in(content.body);
    std::set<std::uint64_t> numbers;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string_view> fields = Fields(line);
        std::uint64_t number = 0;
        if (fields.size() == 2 && fields[0] == "next") {
            if (ParsedNumber(fields[1], number) && number <= NUMBER_MASK) {
                m_Next = std::max(m_Next, number);
            }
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
    m_WrittenNext = m_Next;
    // Written at once: the ids this run may give while the record cannot be written are counted
    // as given from now on, and a damaged or missing file is whole again.
    m_Changed = true;
    Write();
}

std::string CKeptIdentities::Text() const {
    std::ostringstream out;
    out << "next\t" << (m_Closing ? m_Next : m_Next + RESERVED_IDS) << "\n";
    for (const Entry& entry : m_Entries) {
        out << entry.number << '\t'
            << (entry.retired ? "r"
                : entry.held  ? "h"
                              : "-")
            << '\t' << Escaped(entry.kind) << '\t' << Escaped(entry.identity) << '\t'
            << Escaped(entry.group) << '\t' << entry.shown << '\n';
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

CKeptIdentities::Entry& CKeptIdentities::Take(std::string_view kind, std::string_view identity,
                                              KeyLife life) {
    const Key key{std::string(kind), std::string(identity)};
    std::size_t& taken = m_TakenOfKey[key];
    auto found = m_ByKey.find(key);
    if (life == KeyLife::GivenAgain && found != m_ByKey.end()) {
        // The object of the key went: the vendor gave its key to the one listed now.
        std::vector<std::size_t>& live = found->second;
        while (taken < live.size() && Gone(m_Entries[live[taken]])) {
            m_Entries[live[taken]].retired = true;
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(taken));
            m_Changed = true;
        }
        if (live.empty()) {
            m_ByKey.erase(found);
            found = m_ByKey.end();
        }
    }
    Entry& entry = found != m_ByKey.end() && taken < found->second.size()
                       ? m_Entries[found->second[taken]]
                       : NewEntry(kind, identity);
    ++taken;
    entry.takenInScan = m_Scan;
    return entry;
}

std::uint64_t CKeptIdentities::Id(std::string_view kind, std::string_view identity, KeyLife life) {
    return MakeObjectID(m_ModuleID, Take(kind, identity, life).number);
}

CKeptIdentities::Entry& CKeptIdentities::Taken(std::string_view kind, std::string_view identity) {
    const Key key{std::string(kind), std::string(identity)};
    const auto taken = m_TakenOfKey.find(key);
    return taken == m_TakenOfKey.end() || taken->second == 0
               ? Take(kind, identity)
               : m_Entries[m_ByKey[key][taken->second - 1]];
}

std::int32_t CKeptIdentities::LowestFree(std::string_view kind, std::string_view group) const {
    std::set<std::int32_t> held;
    for (const Entry& other : m_Entries) {
        if (other.shown >= 0 && other.group == group && other.kind == kind) {
            held.insert(other.shown);
        }
    }
    std::int32_t free = 0;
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
        preferred >= 0 && std::none_of(m_Entries.begin(), m_Entries.end(), [&](const Entry& other) {
            return other.shown == preferred && other.group == group && other.kind == kind;
        });
    entry.shown = free ? preferred : LowestFree(kind, group);
    entry.group = group;
    m_Changed = true;
    return entry.shown;
}

std::pair<std::string, std::int32_t> CKeptIdentities::FirstNumber(std::string_view kind,
                                                                  std::string_view identity,
                                                                  std::string_view group) {
    Entry& entry = Taken(kind, identity);
    if (entry.shown < 0) {
        entry.shown = LowestFree(kind, group);
        entry.group = group;
        m_Changed = true;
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

void CKeptIdentities::Rename(std::string_view kind, std::string_view from, std::string_view to) {
    const Key source{std::string(kind), std::string(from)};
    const Key target{std::string(kind), std::string(to)};
    const auto found = m_ByKey.find(source);
    if (source == target || found == m_ByKey.end()) {
        return;
    }
    RetireKey({std::string(kind), std::string(to)});
    std::vector<std::size_t> moved = std::move(found->second);
    m_ByKey.erase(found);
    for (const std::size_t index : moved) {
        m_Entries[index].identity = to;
    }
    m_ByKey[target] = std::move(moved);
    if (const auto taken = m_TakenOfKey.find(source); taken != m_TakenOfKey.end()) {
        m_TakenOfKey[target] = taken->second;
        m_TakenOfKey.erase(taken);
    }
    m_Changed = true;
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

CKeptIdentities::Entry* CKeptIdentities::RetireId(std::uint64_t id) {
    if (ModuleOfObject(id) != (m_ModuleID & 0xFFFF)) {
        return nullptr;
    }
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) {
        return !e.retired && e.number == (id & NUMBER_MASK);
    });
    if (entry == m_Entries.end()) {
        return nullptr;
    }
    const auto found = m_ByKey.find({entry->kind, entry->identity});
    std::erase(found->second, static_cast<std::size_t>(entry - m_Entries.begin()));
    if (found->second.empty()) {
        m_ByKey.erase(found);
    }
    m_RetiredFirst[entry->number] = entry->held;
    entry->retired = true;
    entry->held = false;
    m_Changed = true;
    return &*entry;
}

void CKeptIdentities::Retire(const std::vector<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids) {
        if (const Entry* entry = RetireId(id)) {
            m_RetiredFirst.erase(entry->number);
        }
    }
    // Written once for all of them: Write leaves an unchanged record as it is.
    Write();
}

bool CKeptIdentities::RetireFirst(std::uint64_t id) {
    const bool changed = m_Changed;
    if (RetireId(id) == nullptr || Write()) {
        // An object of no record entry: its delete moves no id.
        return true;
    }
    // Nothing was written: the record in memory is put back as it was.
    PutBack(id);
    m_Changed = changed;
    return false;
}

void CKeptIdentities::Unretire(std::uint64_t id) {
    if (PutBack(id)) {
        Write();
    }
}

bool CKeptIdentities::PutBack(std::uint64_t id) {
    const auto retired = m_RetiredFirst.find(id & NUMBER_MASK);
    if (ModuleOfObject(id) != (m_ModuleID & 0xFFFF) || retired == m_RetiredFirst.end()) {
        return false;
    }
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& e) {
        return e.retired && e.number == retired->first;
    });
    const bool held = retired->second;
    m_RetiredFirst.erase(retired);
    if (entry == m_Entries.end()) {
        return false;
    }
    entry->retired = false;
    entry->held = held;
    // The key's live entries stay in the order of their ids, which is the order of the list.
    std::vector<std::size_t>& live = m_ByKey[{entry->kind, entry->identity}];
    const std::size_t index = static_cast<std::size_t>(entry - m_Entries.begin());
    live.insert(std::lower_bound(live.begin(), live.end(), index), index);
    m_Changed = true;
    return true;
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
        if (taken != entry.held && (taken || read(entry))) {
            entry.held = taken;
            m_Changed = true;
        }
    }
    return Write();
}

bool CKeptIdentities::Writable() {
    m_Changed = m_Changed || m_Record != nullptr;
    return Write();
}

bool CKeptIdentities::Write() {
    if (!m_Changed || m_Record == nullptr) {
        m_Changed = false;
        return true;
    }
    const std::string text = Text();
    if (!m_Record->Write(text)) {
        // Told once until a write succeeds again.
        if (!m_WriteFailed) {
            std::printf("vxplugin: the object ids of plugin %u could not be written to %s (%s); "
                        "they hold for this run\n",
                        m_ModuleID, m_File.c_str(), std::strerror(errno));
            std::fflush(stdout);
        }
        m_WriteFailed = true;
        return false;
    }
    if (m_WriteFailed) {
        std::printf("vxplugin: the object ids of plugin %u are written to %s again\n", m_ModuleID,
                    m_File.c_str());
        std::fflush(stdout);
    }
    m_WriteFailed = false;
    m_Changed = false;
    m_WrittenNext = m_Closing ? m_Next : m_Next + RESERVED_IDS;
    return true;
}

} // namespace PI
