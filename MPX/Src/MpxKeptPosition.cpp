// A receiver's kept position: "<id>\n", or nothing while the receiver has none.
#include "MpxKeptPosition.h"

#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"

#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

namespace MPX {

CKeptPosition::CKeptPosition(std::string receiver, std::string unwritten)
    : m_Receiver(std::move(receiver)), m_Unwritten(std::move(unwritten)) {}

TLXX::CKeptRecord& CKeptPosition::Record() {
    // The storage folder is a setting: a test's tree, or another folder after a change.
    const std::string path = SnapshotPath(m_Receiver + "Position.txt");
    if (!m_Record || m_Record->File() != path) {
        m_Record.emplace(path);
    }
    return *m_Record;
}

std::optional<std::uint64_t> CKeptPosition::Read() {
    const TLXX::CKeptRecord::CContent content = Record().Read();
    // A record found damaged or missing beside its copy is written again at the next Keep.
    m_OnDisk = content.rewrite ? "-" : content.body;
    m_Found = content.found;
    std::uint64_t kept = 0;
    const char* end = content.body.data() + content.body.size();
    if (content.body.empty() || std::from_chars(content.body.data(), end, kept).ec != std::errc()) {
        m_Position.reset();
        return std::nullopt;
    }
    m_Position = kept;
    return kept;
}

void CKeptPosition::Took(std::uint64_t id) {
    m_Position = std::max(m_Position.value_or(0), id);
}

void CKeptPosition::TellLost(std::uint64_t beginsAfter) {
    if (!m_Found) {
        TellPositionLost(Record().File(), m_Receiver, beginsAfter);
    }
}

namespace {

// The receivers that have kept a position in this installation, a name a line, in a record of its
// own beside theirs: a receiver whose record and copy are both missing lost its position only
// where this record names it, while one configured for the first time (mail or traps switched on,
// the first agent) has none to lose.
const char* const KEEPERS_FILE = "positionKeepers.txt";

struct CKeepers {
    std::mutex m_Lock;
    std::optional<TLXX::CKeptRecord> m_Record;
    // As the start found them, and as the record holds them now.
    std::set<std::string> m_AtStart;
    std::set<std::string> m_Now;
};

CKeepers& Keepers() {
    static CKeepers keepers;
    return keepers;
}

} // namespace

void NotePositionsAtStart() {
    CKeepers& keepers = Keepers();
    const std::lock_guard<std::mutex> guard(keepers.m_Lock);
    keepers.m_Record.emplace(SnapshotPath(KEEPERS_FILE));
    const std::string body = keepers.m_Record->Read().body;
    keepers.m_AtStart.clear();
    for (std::size_t begin = 0, end; begin < body.size(); begin = end + 1) {
        end = std::min(body.find('\n', begin), body.size());
        if (end > begin) {
            keepers.m_AtStart.insert(body.substr(begin, end - begin));
        }
    }
    keepers.m_Now = keepers.m_AtStart;
}

void NotePositionKept(const std::string& receiver) {
    CKeepers& keepers = Keepers();
    const std::lock_guard<std::mutex> guard(keepers.m_Lock);
    if (!keepers.m_Record || !keepers.m_Now.insert(receiver).second) {
        return;
    }
    std::string body;
    for (const std::string& keeper : keepers.m_Now) {
        body += keeper + "\n";
    }
    if (!keepers.m_Record->Write(body)) {
        // Tried again with the receiver's next write.
        keepers.m_Now.erase(receiver);
        TLX_TRACE(TRC_ERRORS, "NotePositionKept() %s cannot be written (%d)",
                  keepers.m_Record->File(), errno);
    }
}

void TellPositionLost(const std::string& file, const std::string& receiver,
                      std::uint64_t beginsAfter) {
    {
        CKeepers& keepers = Keepers();
        const std::lock_guard<std::mutex> guard(keepers.m_Lock);
        if (keepers.m_AtStart.count(receiver) == 0) {
            return;
        }
    }
    TLXX::NoteDamagedRecord({file, "it and its copy are missing",
                             "the events after " + std::to_string(beginsAfter) + " are handed to " +
                                 ReceiverWords(receiver) +
                                 ", and those before them that it had not taken are not"});
}

bool CKeptPosition::Keep() {
    const std::string body = m_Position ? std::to_string(*m_Position) + "\n" : std::string();
    if (body == m_OnDisk) {
        return true;
    }
    if (m_Position) {
        // Named before its first position is written: a kill between them loses nothing told.
        NotePositionKept(m_Receiver);
    }
    TLXX::CKeptRecord& record = Record();
    if (!record.Write(body)) {
        if (!m_WriteFailed) {
            m_WriteFailed = true;
            // Neither file took it: each is told, and each is told again once it takes a write.
            const std::string error = std::strerror(errno);
            for (const std::string& file : {record.File(), record.CopyFile()}) {
                TLXX::NoteDamagedRecord({file, error, m_Unwritten, true});
            }
        }
        return false;
    }
    m_WriteFailed = false;
    m_OnDisk = body;
    return true;
}

std::vector<PI::CEvent> EventsNotTaken(std::uint64_t position, const std::set<std::uint64_t>& held,
                                       std::size_t bound) {
    std::vector<PI::CEvent> events = KeptEventsAfter(position);
    events.erase(std::remove_if(
                     events.begin(), events.end(),
                     [&](const PI::CEvent& event) { return held.count(event.GetRecordID()) != 0; }),
                 events.end());
    if (events.size() > bound) {
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(bound));
    }
    return events;
}

std::string ReceiverWords(const std::string& receiver) {
    static const std::map<std::string, std::string> words{{"systemLog", "the system event log"},
                                                          {"syslog", "the syslog daemon"},
                                                          {"snmpTrap", "the SNMP traps"},
                                                          {"agentBridge", "the agent bridge"},
                                                          {"mail", "the e-mail notifications"}};
    const auto known = words.find(receiver);
    return known != words.end() ? known->second : "the receiver " + receiver;
}

std::optional<std::string> KeptBodyOnDisk(const std::string& file) {
    const TLXX::CKeptRecord::CFile record = TLXX::CKeptRecord::Inspect(file);
    const TLXX::CKeptRecord::CFile copy = TLXX::CKeptRecord::Inspect(file + ".copy");
    const TLXX::CKeptRecord::CFile* newer = nullptr;
    for (const TLXX::CKeptRecord::CFile* one : {&record, &copy}) {
        if (one->state == TLXX::CKeptRecord::CFile::WHOLE &&
            (newer == nullptr || one->generation > newer->generation)) {
            newer = one;
        }
    }
    if (newer != nullptr) {
        return newer->body;
    }
    // An earlier version's record, without its check line, stands alone.
    if (record.state == TLXX::CKeptRecord::CFile::UNCHECKED &&
        copy.state == TLXX::CKeptRecord::CFile::ABSENT) {
        return record.content;
    }
    return std::nullopt;
}

std::vector<CReceiverPosition> ReceiverPositionsOnDisk() {
    std::vector<CReceiverPosition> positions;
    // The storage folder, as a file's path in it names it.
    const std::string inFolder = SnapshotPath(MAIL_BACKLOG_FILE);
    const std::string folder = inFolder.substr(0, inFolder.find_last_of('/') + 1);
    const std::string suffix = "Position.txt";
    std::set<std::string> receivers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // The copy alone stands for its record too.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".copy") == 0) {
                name.resize(name.size() - 5);
            }
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                receivers.insert(name.substr(0, name.size() - suffix.size()));
            }
        }
        ::closedir(dir);
    }
    for (const std::string& receiver : receivers) {
        const std::string file = SnapshotPath(receiver + suffix);
        const std::optional<std::string> body = KeptBodyOnDisk(file);
        std::uint64_t kept = 0;
        if (body && !body->empty() &&
            std::from_chars(body->data(), body->data() + body->size(), kept).ec == std::errc()) {
            positions.push_back({ReceiverWords(receiver), file, kept});
        }
    }
    if (const std::optional<std::uint64_t> mail = KeptMailPosition()) {
        positions.push_back({ReceiverWords("mail"), SnapshotPath(MAIL_BACKLOG_FILE), *mail});
    }
    return positions;
}

} // namespace MPX
