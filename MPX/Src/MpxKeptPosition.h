// A receiver's kept position in the event log file: the id of the last event it took, kept as a
// record of the storage folder ("<receiver>Position.txt", a TLXX::CKeptRecord with its copy), so
// that a start hands the receiver what the log holds after it: an event kept in the log before a
// kill that the receiver had not taken reaches it once all the same. A kill between a hand-off and
// the write of the position hands those events on once more at the next start; never one less.
//
// The receivers that keep one here: the system event log (its logger), the SNMP traps (the SNMP
// data provider's standing client of the core, moved when its agent has fetched the events) and
// the agent bridge (the first agent session's client, moved when the agent has been answered).
// The mail keeps its position in its backlog file, which holds the events it waits to send with it.
//
// One owner per position: the owner serialises its calls.
#pragma once

#include "PluginInterface.h"

#include "TlxxKeptRecord.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace MPX {

class CKeptPosition {
public:
    // receiver names the record ("systemLog" keeps "systemLogPosition.txt"); what names the
    // receiver in a report of a record that cannot be written says what a start then does.
    CKeptPosition(std::string receiver, std::string unwritten);

    // The position the record holds; none when it holds none (the first start, an earlier
    // version, a record that reads in neither file, told by the record).
    std::optional<std::uint64_t> Read();
    // The receiver has taken the events up to the id (the position only moves forward).
    void Took(std::uint64_t id);
    // No position: the receiver is off, and a start with it on again takes what comes then.
    void Forget() { m_Position.reset(); }
    // Starts from the id (the event before the first the receiver is to take).
    void StartAt(std::uint64_t id) { m_Position = id; }
    const std::optional<std::uint64_t>& Position() const { return m_Position; }
    // Writes the position when it changed since the last write; a record that cannot be written
    // is told once, until it takes a write again. false when it could not be written.
    bool Keep();

private:
    TLXX::CKeptRecord& Record();

    std::string m_Receiver;
    std::string m_Unwritten;
    std::optional<TLXX::CKeptRecord> m_Record;
    std::optional<std::uint64_t> m_Position;
    // The body the record holds on disk ("-" after a start that found it to be written again).
    std::string m_OnDisk;
    bool m_WriteFailed = false;
};

// The events the log (and its room) holds after the position, in the log's order, less those of
// the ids the receiver holds already; of more than bound, the newest.
std::vector<PI::CEvent> EventsNotTaken(std::uint64_t position, const std::set<std::uint64_t>& held,
                                       std::size_t bound = static_cast<std::size_t>(-1));

} // namespace MPX
