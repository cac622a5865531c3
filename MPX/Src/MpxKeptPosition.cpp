// A receiver's kept position: "<id>\n", or nothing while the receiver has none.
#include "MpxKeptPosition.h"

#include "MpxLoggers.h"
#include "MpxSnapshot.h"

#include "TlxxAdminReport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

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

bool CKeptPosition::Keep() {
    const std::string body = m_Position ? std::to_string(*m_Position) + "\n" : std::string();
    if (body == m_OnDisk) {
        return true;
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

} // namespace MPX
