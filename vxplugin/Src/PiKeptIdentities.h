// The identities a plugin keeps for its objects, once for every plugin and every kind of object: an
// object's stable key (the vendor's own id, a WWN, a serial, a PCI function with the serial of what
// sits there; for a volume the plugin's own record of what it renamed) holds the object's id, the
// low part of which is the command line's address, and, where the plugin numbers a kind itself, the
// number its rows, its REST id and its name show. So whatever name or place a listing gives an
// object, a client's id or number names the same object at its next request, or none at all.
//
// - A key keeps its id and number for good: also while its object is missing, over any number of
//   starts, and no other object takes them. A new key takes an id that no object of the plugin ever
//   had, and a number that no key of its group (the adapter, for a volume) holds.
// - Among objects that share a key (two disks that report one serial), the first of a scan takes
//   the key's first id, the second its second, so that no two objects of a scan share an id.
// - A key the vendor gives again (KeyLife::GivenAgain: a name its tool hands out again, a number
//   the controller gives again, a place without the serial of what sits there) names its object
//   only while the object is there: once a scan that was kept found the object gone, the key's
//   next object is another one, with an id and a number of its own, and the old ones are retired,
//   so that a client's write through them is refused and never reaches the new object.
// - Beside such a key the record keeps what the object is (CTraits: the vendor's own unique id
//   where it has one, its name, its member disks, its RAID level, its size), and the record
//   follows the object through each step its vendor takes that keeps what it is (a rename, a
//   grow, a level migration, a member rebuilt onto a spare or added), whether the plugin saw the
//   step or not (a step taken while the service was stopped, or between two scans): the object
//   keeps its unique id or, without one, a member disk (by serial) or, where the vendor lists no
//   members, an attribute beside the key. It is never followed across a remake: the unique id
//   changed, no member disk in common, or none of what it was. So an object listed under a known
//   key that is another takes an id and a number of its own, and one listed under a key the
//   record does not know that is an object the record lost sight of in that listing is that
//   object, renamed (Identify, which names a whole listing at once).
// - A rename through the plugin (Rename) moves the key's id and number to the new key: the object
//   is the same, only a property of it changed. An object deleted through the plugin (Retire)
//   leaves its id and number to nobody: a new object under the same key is another object (the
//   plugin frame retires the object of every OP_DELETE that succeeded).
// - A change asked of the vendor is in the record before the vendor is asked, so that a kill -9
//   while the vendor acts leaves the object as it is: a rename is expected (ExpectName: the object
//   may show the new name, and be listed under it where its key is its name), a delete marked
//   (DeleteFirst: the object is retired once a kept scan found it gone, and is the same object when
//   the start after a kill finds it still there).
// - The record lies beside the core's snapshots, one file per plugin (the folder KeepIdentitiesIn
//   named before the plugins start), kept with a copy beside it and an image in the object
//   database (TLXX::CKeptRecord), and is written whole by Keep, which the plugin calls once it has
//   identified a scan's objects and before it writes their rows or tells their events; a restart
//   or a kill -9 then finds every id given. A record found damaged or missing at a start is told
//   (console, system log, the core's event) and taken from its copy, or from its image when both
//   files are lost. A start that finds no whole record at all counts the ids, numbers and counts
//   it gives from far past any the lost part may have held. A record lost in every copy is
//   rebuilt from what the core's local snapshot keeps beside each object (KeptIdentityOf): an
//   object found under its key that is what the snapshot saw, or followed from it through the
//   vendor's steps as from any record, keeps its id and numbers; any other is new. Without a
//   folder the record lasts for the process.
// - A change that moves or ends a key (a delete, a create, a rename the vendor knows its object
//   by) is refused before the vendor is asked while the record cannot be written (Writable,
//   ExpectName and DeleteFirst for the frame's SET_PROPERTY of a name and OP_DELETE): a change
//   answered done is never undone by a start. An object seen while the record cannot be written
//   takes an id the record already counts as given, and Keep writes it once it can: after a kill
//   -9 meanwhile, no other object takes it.
// - A start that read the machine in part (PI::UnreadAtStart) leaves the objects of the part
//   unread, which the core keeps from the last run. The next kept scan, which reads the part,
//   takes them up: TakenUp tells the plugin that an object it adds was there when the last run
//   ended, so that it raises no event for an object that never went. An object that scan does not
//   list has gone, and arrives with its event when a later scan reads it.
//
// Any thread that holds the plugin's data lock.
//
//     m_Identities.NewScan();
//     drive.SetID(m_Identities.Id("disk", drive.m_SerialNumber));
//     const std::vector<std::uint64_t> ids = m_Identities.Identify(
//         "volume", {{volume.m_Name, {.name = volume.m_Name, .members = serials, .level = "1"}}},
//         adapter.m_UniqueID);
//     volume.SetID(ids[0]);
//     volume.m_Number = m_Identities.Number("volume", volume.m_Name, adapter.m_UniqueID);
//     ...
//     m_Identities.Keep();
#pragma once

#include "PiPluginApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TLXX {
class CKeptRecord;
}

namespace PI {

// What the core still keeps of the objects of the last run where a record is lost in every copy:
// the lines of KeptIdentityOf that its local snapshot holds beside the objects, of every plugin.
using VouchedIdentities = std::function<std::vector<std::string>()>;

// The folder of the plugins' identity records, named by the core before it starts its plugins (its
// storage folder, where the snapshots lie); empty: each record lasts for its process. ranBefore:
// the service ran there before (its snapshots are there), so that a record found in no copy at
// all was lost, not never written; vouched then gives what rebuilds it (asked once, at the first
// such loss).
void KeepIdentitiesIn(const std::string& folder, bool ranBefore = false,
                      VouchedIdentities vouched = {});
// Lets go of what KeepIdentitiesIn was given to rebuild a lost record, the folder kept: the core
// whose code it is may be unloaded once its run ends, and a function of it kept here past that
// would be called at the process's exit as it is destroyed.
void ForgetVouchedIdentities();

// What the record of the object's plugin says of the object of the id, in a line of its own words
// (its id, its key, its numbers and what it is), for the core to keep beside the object in its
// local snapshot: a start that finds the record in no copy takes back each object the snapshot
// vouches for where the object found is as the snapshot saw it. Empty for an id of no record.
std::string KeptIdentityOf(std::uint64_t id);

// The system's disk numbers (TLXX's, keyed by the kernel's world wide id) that lines of
// KeptIdentityOf keep beside the disks of the plugins that show them (SystemDisk): each disk's
// identity there with its number, and the highest floor the numbers were given from. The core
// rebuilds a file of disk numbers lost in every copy from them.
struct CVouchedDisks {
    std::map<std::string, std::uint32_t> numbers;
    std::uint32_t floor = 0;
};
CVouchedDisks VouchedDisks(const std::vector<std::string>& lines);

// An adapter of a plugin as the last run's list of objects (the core's local snapshot) shows it.
struct CLastRunAdapter {
    std::uint32_t moduleId = 0;
    std::string serial;
    std::string name;
};
// The adapters of the last run, named by the core before it starts its plugins (beside
// KeepIdentitiesIn); none: a first start, or a list that cannot be read.
void KeepLastRunAdapters(std::vector<CLastRunAdapter> adapters);

// The id of a plugin's own object, the same in every run.
constexpr std::uint64_t PluginObjectID(std::uint32_t moduleId) {
    return MakeObjectID(moduleId, 0);
}

// How long a key names one object (Id).
enum class KeyLife {
    Lasting,    // the object's own: a serial, a WWN, the plugin's record of a volume's name
    GivenAgain, // the vendor gives it to another object once the first has gone
};

// What an object is beside a key its vendor gives again, as far as the plugin knows it: what the
// vendor does not give to another object with the key. An empty field is not known (not
// compared); a volume being migrated gives no level and size until the migration has ended.
struct CTraits {
    std::string uid;               // the vendor's own unique id of the object, where it has one
    std::string name;              // the name it shows, which a rename changes
    std::set<std::string> members; // its member disks, by serial or WWN
    std::string level;             // its RAID level
    std::string size;              // its size, as the vendor states it
    bool operator==(const CTraits&) const = default;
};

// One object of a listing that Identify names: its key, which the vendor gives again, and what it
// is.
struct CListed {
    std::string identity;
    CTraits traits;
};

// A logical drive's traits: its name, the serials of its member disks, its RAID level and size, the
// last two left unknown while it changes (a migration, an expansion), which ends with others.
CTraits VolumeTraits(std::string name, std::set<std::string> members, std::int64_t level,
                     std::uint64_t size, bool changing);

// A logical drive as the events of a change that the record followed tell it (VolumeChanges).
struct CFollowedVolume {
    std::string name;
    std::string level; // as the vendor or the snapshot states it; empty: not known
    std::string size;
    bool migrating = false;
};

// One event of such a change: its message and, for EVT_LD_PROP_CHANGE, the property it names.
struct CFollowedChange {
    std::int32_t message;
    std::string property;
    bool operator==(const CFollowedChange&) const = default;
};

// The changes of a logical drive the record followed from one listing to the next, each told as
// what it is, never as a delete and a create: a new name (EVT_LOGICALDRIVE_NAME_CHANGED), a
// migration begun (EVT_MIGRATION_STARTED) or ended (EVT_MIGRATION_FINISHED, also for a level that
// changed between the two listings, where the migration began and ended unseen), a new size once
// no migration runs (EVT_LD_PROP_CHANGE of its size).
std::vector<CFollowedChange> VolumeChanges(const CFollowedVolume& before,
                                           const CFollowedVolume& after);

class CKeptIdentities {
public:
    // The record of the plugin with the module id, read from the folder KeepIdentitiesIn named.
    explicit CKeptIdentities(std::uint32_t moduleId);
    // The record says from now on which ids were given, no more (the plugin goes).
    ~CKeptIdentities();
    CKeptIdentities(const CKeptIdentities&) = delete;
    CKeptIdentities& operator=(const CKeptIdentities&) = delete;

    // The record's file; empty when it lasts for the process.
    const std::string& File() const { return m_File; }

    // A scan begins: each key's ids may be taken again.
    void NewScan();
    // The id of the scan's next object of the kind ("disk", "adapter") with the identity, which is
    // what the traits say (none: any object under the key is the key's).
    std::uint64_t Id(std::string_view kind, std::string_view identity,
                     KeyLife life = KeyLife::Lasting, const CTraits& traits = {});
    // The ids of the objects of the kind that a listing of the group (an adapter's volumes) names,
    // the whole of it, in its order; their keys are ones the vendor gives again. Each is the
    // object the record keeps under its key while it is what the record keeps (CTraits); one that
    // is not, or whose key the record does not know, is the object of the group the record lost
    // sight of in this scan (held until now, under another key or one another object took) that
    // it is, with its key moved to the listed one: renamed by the vendor, whether the plugin saw
    // it or not. Any other is a new object.
    std::vector<std::uint64_t> Identify(std::string_view kind, const std::vector<CListed>& listing,
                                        std::string_view group);
    // The number among the kind's objects of the group of the object of the key that the scan took
    // last (Id); the next object's, when the scan has taken none of the key yet. An object that
    // moves to another group takes a number there. A new number is the preferred one where no key
    // of the kind and group holds that (a number the core gave the object at this start).
    std::int32_t Number(std::string_view kind, std::string_view identity, std::string_view group,
                        std::int32_t preferred = -1);
    // The objects of the kind in the group whose key is an adapter's serial number and whose number
    // the record does not keep (a record an earlier release wrote, which took the number in an
    // adapter's name from the core's numbering of each start) take the number their names showed
    // in the last run (numberIn the name; -1: none), where no object of the kind and group holds
    // it: each name keeps its number whether its adapter is there at this start or not, and none
    // goes to another adapter. Before the first scan takes a number.
    void TakeLastRunNumbers(std::string_view kind, std::string_view group,
                            std::int32_t (*numberIn)(const std::string& name));
    // The same for a number the object keeps wherever it moves: the group it was first numbered
    // in (the place where it was first seen) with its number there. For a number a plugin makes
    // of a place and a count (an adapter's REST id of the PCI function where it was first
    // found), which an object found later at that place does not repeat.
    std::pair<std::string, std::int32_t>
    FirstNumber(std::string_view kind, std::string_view identity, std::string_view group);
    // The global adapter number (the REST id, the rows' key) of an adapter that is a device of
    // its own, kept with the object of the key (Id; a kind the plugin numbers nothing else of),
    // found at the PCI function of that number (CGlobalAdapterID's, its lowest byte 0): the
    // number of the function where the device was first found, with the count of the devices
    // found there before it in the lowest byte, kept wherever the device moves. A device found
    // later where another one was takes another.
    std::int32_t GlobalAdapterNumber(std::string_view kind, std::string_view identity,
                                     std::int32_t place);
    // The object of the key that the scan took last (Id) is the system's disk of that identity
    // (the kernel's world wide id as TLXX numbers disks by it) and number, which TLXX gave from
    // the floor: kept beside the object, so that a file of disk numbers lost in every copy is
    // rebuilt from what the core keeps of the object (KeptIdentityOf, VouchedDisks).
    void SystemDisk(std::string_view kind, std::string_view identity, std::string_view disk,
                    std::uint32_t number, std::uint32_t floor);
    // The plugin renamed the object of the key: the new identity is the object's, with its id and
    // numbers; whatever the new identity held before is retired.
    void Rename(std::string_view kind, std::string_view from, std::string_view to);
    // The plugin deleted the object of the key, or the objects of the ids (written once for all
    // of them): their ids and numbers stay given, and their keys' next objects take new ones.
    void Retire(std::string_view kind, std::string_view identity);
    void Retire(const std::vector<std::uint64_t>& ids);

    // A file of the record that missed a write takes the record again now, if it can (the plugin
    // frame's worker cycle calls it, scan or not).
    void Mend();
    // Whether the record can be written now: it is written, whole, so that a change about to be
    // asked of the vendor can be kept. false when it cannot (told once, as Keep tells it).
    bool Writable();
    // The object of the id is about to be deleted through the vendor: the record marks it first.
    // false when that cannot be written: the record is as it was, and the delete is to be refused.
    bool DeleteFirst(std::uint64_t id);
    // The vendor answered the delete DeleteFirst marked: the object is retired when it did, and
    // unmarked when it did not.
    void Deleted(std::uint64_t id, bool done);
    // The object of the id is about to be renamed through the vendor: the record expects the name
    // first, so that a start after a kill -9 finds the object under it too. false when that cannot
    // be written (an object whose name the record keeps): the rename is to be refused.
    bool ExpectName(std::uint64_t id, std::string_view name);
    // The vendor answered that rename: an object whose key is its name has its key moved when it
    // renamed it; the name is taken from the next scan.
    void Named(std::uint64_t id, std::string_view name, bool done);

    // The start could not read the part (from INITIALIZE, through PI::UnreadAtStart).
    void Unread(const CUnreadPart& part);
    // Whether the object of the id, in the part (its adapter's unique id, and 0 for the adapter
    // itself or the type of its list), belongs to a part the start could not read, was held when
    // the last run ended and is read by the scan kept after the start's, the first that reads the
    // part: the scan takes it up. Later scans take nothing up.
    bool TakenUp(std::uint64_t id, const CUnreadPart& part) const;

    // The scan identified its objects: the record on disk from now on says which ids it gave and
    // which objects it holds. whole is false for a scan that read the machine in part, whose
    // objects left unread are still held. false when the file could not be written (traced; the
    // ids hold for the run).
    bool Keep(bool whole = true);
    // The same for a scan that read one part of the machine whole and no other (a plugin that
    // reads one controller at a time): the objects of the keys within the part (the key itself,
    // or one that begins with it and a space, as a controller's place begins the keys of its
    // objects) that the scan did not take have gone; those of the other parts are still held.
    bool Keep(std::string_view part);

private:
    struct Entry {
        std::string kind;
        std::string identity;
        std::uint64_t number = 0; // of the object id
        std::string group;        // of the shown number; empty without one
        std::int32_t shown = -1;
        CTraits traits; // as the last scan that took it listed it
        // The system's disk it is (SystemDisk): its identity, number and floor; empty: none.
        std::string disk;
        std::uint32_t diskNumber = 0;
        std::uint32_t diskFloor = 0;
        std::string expectedName; // of a rename asked of the vendor
        bool deleting = false;    // a delete was asked of the vendor
        bool retired = false;
        bool held = false;             // as the record stands now
        bool heldAtLastRun = false;    // as the record stood at the start
        std::uint64_t takenInScan = 0; // the scan that took it last
        std::uint64_t firstKept = 0;   // the Keep of this run that first held it
    };
    using Key = std::pair<std::string, std::string>;

    Entry& Take(std::string_view kind, std::string_view identity, KeyLife life = KeyLife::Lasting,
                const CTraits* traits = nullptr);
    // How much of what the record keeps of the entry's object the listed one shares: -1 when it
    // is another (a remake), 0 when nothing known speaks either way, more the more it shares.
    int Kinship(const Entry& entry, const CTraits& listed) const;
    // The index of the entry of the key that the scan takes next when the object listed so is it;
    // none when the key has no such entry: the ones whose object went are retired, and one whose
    // object is another is left where it is.
    std::optional<std::size_t> Next(const Key& key, KeyLife life, const CTraits* traits);
    // Retires the entries of the key that the scan has not taken: another object has the key.
    void RetireUntaken(const Key& key);
    // The entry at the index is the one the scan takes next under the key (it moved there).
    void MoveTo(std::size_t index, const Key& key);
    // The scan took the entry for an object listed with the traits.
    Entry& Took(Entry& entry, const CTraits* traits);
    Entry* EntryOf(std::uint64_t id);
    // The entry of the key that the scan took last, or the next one.
    Entry& Taken(std::string_view kind, std::string_view identity);
    // The lowest number of the kind in the group from the floor on that no entry, held, missing or
    // retired, holds.
    std::int32_t LowestFree(std::string_view kind, std::string_view group,
                            std::int32_t floor) const;
    // Whether a scan that was kept found the entry's object gone (for one of the record at a start,
    // the last run's last scan), and it has not come back since.
    bool Gone(const Entry& entry) const;
    // Retires the key's objects in the record, not yet on disk.
    void RetireKey(const Key& key);
    // Retires the object of the id in the record, not yet on disk; its entry, or none.
    Entry* RetireId(std::uint64_t id);
    // Moves the key's entries to another key, not yet on disk.
    void MoveKey(const Key& source, const Key& target);
    Entry& NewEntry(std::string_view kind, std::string_view identity);
    // Keep for the entries of which read holds that the scan read them.
    bool Keep(const std::function<bool(const Entry&)>& read);
    void Read();
    // Takes back the entries of a record lost in every copy from the lines the core vouches with.
    void Rebuild(const std::vector<std::string>& vouched);
    std::string Text() const;
    // Hands KeptIdentityOf the record's lines of its objects as it stands now.
    void Publish() const;
    // Replaces the file with the record when it changed since the last write.
    bool Write();

    std::uint32_t m_ModuleID;
    std::string m_File;
    std::unique_ptr<TLXX::CKeptRecord> m_Record; // of m_File, if any
    std::vector<Entry> m_Entries;
    // The live entries of each key, in the order of their ids; the retired ones are left out.
    std::map<Key, std::vector<std::size_t>> m_ByKey;
    std::map<Key, std::size_t> m_TakenOfKey; // in this scan
    std::uint64_t m_Next = 1;                // the plugin's own object is number 0
    std::uint64_t m_Scan = 0;
    std::uint64_t m_Kept = 0;
    std::uint64_t m_WrittenNext = 1; // the next number as the record on disk says it
    // The lowest number a new object takes: past any a record lost in every copy, or in part, can
    // have given, from the start that found it so on.
    std::int32_t m_NumberFloor = 0;
    // The same for the counts of devices found at a place (FirstNumber), within their byte.
    std::int32_t m_CountFloor = 0;
    bool m_RanBefore = false;
    bool m_Closing = false; // the last write: the next number as it is
    bool m_Changed = false;
    std::vector<CUnreadPart> m_Unread;
};

} // namespace PI
