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
    // The receiver begins after the id, having read no position: where the record and its copy
    // are both missing while this installation kept positions before (a receiver's first start
    // finds none either), it is told by name, with where it begins again.
    void TellLost(std::uint64_t beginsAfter);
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
    // Whether the last Read found the record or its copy.
    bool m_Found = true;
};

// Notes, at the start of a run before any receiver writes, which receivers kept a position in an
// earlier run (the record "positionKeepers.txt" of the storage folder names them): one of them
// that finds its position missing lost it, where one that never kept any (configured for the
// first time, an installation's first start, an earlier version) did not.
void NotePositionsAtStart();
// A receiver ("mail", as its record is named) keeps a position: the record of those that did
// names it from now on.
void NotePositionKept(const std::string& receiver);
// Tells that a receiver's position was lost in every copy of its record (file), naming the
// receiver ("mail") and the id it begins after; nothing for a receiver that kept none before.
void TellPositionLost(const std::string& file, const std::string& receiver,
                      std::uint64_t beginsAfter);

// The events the log (and its room) holds after the position, in the log's order, less those of
// the ids the receiver holds already; of more than bound, the newest.
std::vector<PI::CEvent> EventsNotTaken(std::uint64_t position, const std::set<std::uint64_t>& held,
                                       std::size_t bound = static_cast<std::size_t>(-1));

// A receiver's position as its record holds it on disk now: what a kill would leave it with.
struct CReceiverPosition {
    std::string m_Receiver; // in the administrator's words ("the SNMP traps")
    std::string m_File;
    std::uint64_t m_Position = 0;
};
// The positions that the receivers' records in the storage folder hold now (every
// "<receiver>Position.txt" and the mail's backlog), read from disk and told to nobody: a file of
// the event log that holds events after one of them is not to be removed before that receiver
// took them. A record that holds no position (its receiver is off) is passed over.
std::vector<CReceiverPosition> ReceiverPositionsOnDisk();
// The body a kept record holds on disk now, told to nobody: that of the newer of the record and
// its copy that reads whole, else an earlier version's record as it stands; nothing when neither
// reads.
std::optional<std::string> KeptBodyOnDisk(const std::string& file);
// The receiver that a record of the storage folder ("snmpTrapPosition.txt") keeps the position
// of, in the administrator's words.
std::string ReceiverWords(const std::string& receiver);

} // namespace MPX
