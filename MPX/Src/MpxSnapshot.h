// The configuration documents of the core: the one writer of the XML format shared by the
// snapshot, the local snapshot, the configuration backup and the configuration text of a client;
// the two snapshot files and their saves; their evaluation at start-up (the periodic snapshot
// task, the rotated copies, the recovery of an interrupted save, the tasks and the remote hosts of
// the last run); the start-up comparison of the local configuration; and the check and restore of
// a RAID configuration from a backup text.
//
// Snapshot files lie in the core's storage folder (StoragePath, else the install root's
// "storage"), mode 0600: they carry the remote hosts' passwords, encrypted. A save writes the
// temporary twin ("snapshot.tmp") and renames it over the file only when it was written whole, so
// the previous snapshot survives a save that fails; start-up takes the twin when the file is gone.
// "snapshot.xml" is a kept record (TLXX::CKeptRecord) with its copy "snapshot.xml.copy": every save
// writes both, each ending in the check line after the document, or neither, and a start takes the
// newer that reads whole, so that one damaged file loses no change that was answered.
#pragma once

#include "MPX.h"

#include "PiKeptIdentities.h"
#include "PluginInterface.h"

#include "TlxSync.h"
#include "TlxXml.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TLXX {
class CKeptRecord;
}

namespace MPX {

// Switches the calling thread to English for the life of the scope: the documents are written
// and read in the catalogue's English texts whatever language the service runs in.
class CEnglishScope {
public:
    CEnglishScope();
    CEnglishScope(const CEnglishScope&) = delete;
    CEnglishScope& operator=(const CEnglishScope&) = delete;
    ~CEnglishScope();

private:
    unsigned m_Saved;
};

// ---- the document writer (MpxSnapshot.cpp) ----

// The document of the object and its subtree read through the instance's GetTopology (flags 4);
// object id 0 selects every adapter and every CAS and LDAP server object in address order. With
// local, hosts, tasks and the adapters of remote hosts are left out; hosts receives the number of
// host elements written. 0, or the error of a failed topology read with output empty; base-library
// failures arrive as its exceptions (output then keeps what it held).
PI::_ERROR_CODE WriteConfiguration(IMPX& instance, std::string& output, std::uint64_t objectId,
                                   bool local, std::uint64_t* hosts = nullptr);
// The same document handed to output element by element as the walk makes it, in the bytes the
// XML library's save of the whole document writes, so that neither the document's text nor its
// tree is ever held whole. A failed topology read hands output nothing.
PI::_ERROR_CODE WriteConfiguration(IMPX& instance, TLX::XML::xml_writer& output,
                                   std::uint64_t objectId, bool local,
                                   std::uint64_t* hosts = nullptr);
// Keeps what the saved local snapshot held of the parts of the machine that were not read at this
// start: the adapters (with their subtrees) whose plugin is among the plugins given, the ones
// whose vendor layer did not answer; and, for the parts that plugins which started could not read
// (plugin unique id and part), an adapter not read at all (every adapter of that plugin) or the
// objects of the list of one adapter. Every local snapshot of this run writes them again as they
// were, unless an object of the same unique id was read after all, so that neither this start's
// comparison nor the next one's takes them for missing or new.
void KeepUnreadPluginObjects(const TLX::XML::xml_document& saved,
                             const std::vector<std::string>& plugins,
                             const std::vector<std::pair<std::string, PI::CUnreadPart>>& parts);
// The adapters of a local snapshot by their plugins' module ids, with their serial numbers and
// names, those without a serial number left out.
std::vector<PI::CLastRunAdapter> PluginAdapters(const TLX::XML::xml_document& saved);
// Whether a comes before b in the backup's address order (the PCI keys of their unique ids).
bool AddressBefore(const PI::CObject& a, const PI::CObject& b);

// The value id of the English text of one of the five configuration properties a restore reads
// back (RAID level, stripe size, read, write and cache mode): 0, or ERR_PARSE_ERROR with value 0.
PI::_ERROR_CODE ParseChoiceValue(std::int32_t propertyId, const std::string& text,
                                 std::int32_t& value);

// The connection record of a remote host's adapter ("VerifyName", before its encryption): the
// eight fields joined by ":". A field's own "%" and ":" are written as "%25" and "%3A", so that
// every field (a Windows path, a comment) splits back as it was written.
std::string JoinHostRecord(const std::vector<std::string>& fields);
// The fields of a record, unescaped; false unless it holds exactly eight.
bool SplitHostRecord(const std::string& record, std::vector<std::string>& fields);

// ---- the snapshot files (MpxSnapshotFiles.cpp) ----

// The connection data of a remote host.
struct HostFields {
    std::string name, address;
    int port = 5989;
    std::string user, password, hostCertificate, clientCertificate, clientKeyFile, comment, fqdn;
};
// The host record of every producer of hosts: the 13 properties in their fixed order, the
// password as given (its stored "ENC1(" form). The restore's form leaves some lengths open.
PI::CObject HostRecord(const HostFields& fields, bool restore);

// The path of a snapshot file in the storage folder.
std::string SnapshotPath(const std::string& fileName);
// Writes the document of WriteConfiguration into temporary as it is made and moves it over target
// once written whole; true then. A failed topology read, write or move leaves target as it was
// and no temporary file (a failed read does not touch it). Base-library failures arrive as its
// exceptions, with the temporary file removed. fileError, when given, receives the error of a
// failed write or move (0 when the file was written, or the topology read failed, or ready
// refused). ready, when given, runs once the document is written whole and synced, before the
// move: false from it leaves target as it was. With kept, the kept record of target, the document
// goes to target and its copy beside it, each ending in the record's check line, and is written
// only when both take it; copyFailed then says whether fileError is the copy's.
bool WriteSnapshotFile(IMPX& instance, const std::string& temporary, const std::string& target,
                       std::uint64_t objectId, bool local, std::uint64_t* hosts = nullptr,
                       int* fileError = nullptr, const std::function<bool()>& ready = {},
                       TLXX::CKeptRecord* kept = nullptr, bool* copyFailed = nullptr);
// Write "snapshot.xml" (the System subtree) and "localSnapshot.xml" (without remote parts). Only
// while the core is operational; a save of the same kind that is running makes the call return.
void SaveConfig();
void SaveLocalConfig();
// Writes "snapshot.xml" with every change made before the call: a save under way, which may have
// read the tree before the change, is waited for, and a save of its own follows unless one that
// began after the call has written the file meanwhile; at a start, only once the last run's tasks
// are in (AwaitLastRunTasks). True once such a snapshot is on disk (synced, through a rename);
// false when none can be written: the core is not running, its settings were not read, a start
// holds the last run's tasks back, or the file cannot be written. The caller holds no lock of the
// core (the save takes them), or m_SaveConfigLock and after it every lock the save takes (a pass
// that keeps the results of its runs).
bool KeepSnapshot();

// A client's change of the task list or of the remote hosts, made on a list it is given: the
// core's own once the change is kept, before that a copy that only the save keeping it reads.
struct CListChange {
    std::function<void(std::vector<PI::CTask>& tasks)> m_Tasks;
    std::function<void(std::vector<PI::CObject>& hosts, PI::CObject& container)> m_Hosts;
    // A remote host a client deleted (0: none): it leaves the snapshot at once, and the list once
    // its plugin no longer reports it (gEcb.m_DeletedHosts).
    std::uint64_t m_DeletedHost = 0;
};

// Keeps changes of the lists before anyone sees them. While it lives, no other change of the
// lists is kept and no other save of the snapshot runs (it holds m_SaveConfigLock, taken once the
// start has taken the last run's tasks in), so that what a change checked against the lists holds
// until it is made. Keep writes "snapshot.xml" through a save that reads the lists with the change
// made, on this thread alone, and makes the change in the core's lists only once that snapshot is
// on disk (synced, through a rename): a reader never sees a change that is not kept, and a change
// that cannot be kept changes nothing. Inside a scheduler pass, which holds the core's locks that a
// save takes, the change is made at once and kept by the pass before it leaves them. The caller
// holds no lock of the core.
class CKeptChange {
public:
    CKeptChange();
    CKeptChange(const CKeptChange&) = delete;
    CKeptChange& operator=(const CKeptChange&) = delete;

    // False when a start has held the last run's tasks back for a minute: nothing can be kept.
    bool Ready() const { return m_Ready; }
    // Keeps the change and makes it; false when no snapshot could be written (as KeepSnapshot),
    // and nothing changed. ready, when given, runs once the document holding the change is
    // written whole and synced, before it replaces the snapshot (a remote host's change carried
    // out by its plugin): false from it drops the document and the change.
    bool Keep(const CListChange& change, const std::function<bool()>& ready = {});

private:
    bool m_Ready = false;
    TLX::Threading::CSyncGuard m_Save;
};

// The reads of a save of the snapshot on this thread: the task list and the remote hosts as the
// change being kept shows them, the hosts a client deleted left out, and no database rows, which
// would show what is not on disk yet. ShownTasks and ShownHosts are the lists every read of the
// thread takes; the caller holds m_TasksLock, or m_ServerLock and m_HostsLock.
bool ReadingForSnapshot();
std::vector<PI::CTask>& ShownTasks();
void ShownHosts(std::vector<PI::CObject>& hosts, PI::CObject& container);

// Adds the task that asks for a snapshot every 10 minutes; false when the multiplexer object has
// no path (the task is added all the same).
bool CreateUpdateSnapshotTask();
// The start-up's evaluation of "snapshot.xml": the snapshot task, the rotated copies (or the
// recovery of the temporary file), and the re-creation of the configurable tasks.
void EvalSnapshot();
// Rebuilds the remote hosts of the last run from "snapshot.xml"; their number. The caller holds
// gEcb.m_ServerLock.
std::uint64_t Host_Snapshot();
// The hosts of the older server list "bin/server.xml", for a start whose snapshot names none;
// their number. RemoveServerList drops the list once the snapshot holds the hosts. The caller
// holds gEcb.m_ServerLock.
std::uint64_t ReadServerList();
void RemoveServerList();
// The body of the snapshot logger thread: a save on every m_SaveConfigEvent until the stop.
unsigned SnapshotLogger();

// ---- the start-up comparison (MpxLocalCompare.cpp) ----

// Compares the local configuration of the last run with the present one and appends what
// changed to the restart events.
void CompareLocalConfiguration();
// Hands the plugins' frame the adapters of the last run's local snapshot (PluginAdapters), before
// the plugins start; none when it cannot be read (the comparison tells that).
void HandOverLastRunAdapters();

// The attribute of a local snapshot's object that holds what its plugin's record of ids said of
// it (PI::KeptIdentityOf); no property is written under that name.
constexpr const char* KEPT_IDENTITY_ATTRIBUTE = "KeptIdentity";
// What the last run's local snapshot (or the interrupted write of it) holds of every object in
// its plugin's record of ids, for a record found in no copy (PI::KeepIdentitiesIn): empty where
// the snapshot cannot be read or an earlier version wrote it.
std::vector<std::string> KeptIdentitiesOfLastRun();

// ---- check and restore (MpxRestore.cpp) ----

struct ConfDrive {
    std::string m_UniqueID;
    std::uint64_t m_ID = 0;
};

struct ConfLogicalDrive {
    std::string m_UniqueID;
    std::string m_Name;
    std::int32_t m_Number = -1;
    std::int32_t m_RaidLevel = 0;
    std::int32_t m_StripeSize = 0;
    std::uint64_t m_Size = 0;
    std::int32_t m_ReadMode = 0;
    std::int32_t m_WriteMode = 0;
    std::int32_t m_CacheMode = 0;
    std::vector<std::vector<ConfDrive>> m_Containers;
};

struct ConfPhysicalDrive {
    std::string m_UniqueID;
    std::uint64_t m_ID = 0;
    // 0 none, 1 global, 2 dedicated.
    std::int32_t m_HotSpare = 0;
    std::uint64_t m_ConfigurableSize = 0;
    std::vector<std::uint64_t> m_Guarded;
};

struct ConfAdapter {
    std::string m_UniqueID;
    std::uint64_t m_ID = 0;
    std::vector<ConfPhysicalDrive> m_PhysicalDrives;
    std::vector<ConfLogicalDrive> m_LogicalDrives;
};

// Reads the configuration text into a restore plan checked against the present objects: 0,
// ERR_PARSE_ERROR (also for a text that is not XML) or ERR_CONFIGURATION_MISMATCH. objects is the
// topology fetched, by ascending id.
PI::_ERROR_CODE CheckConf(IMPX& instance, const std::string& text, std::vector<ConfAdapter>& plan,
                          std::vector<PI::CObject>& objects);
// The number of logical drives below the object, directly or below its arrays; -1 when it is not
// there.
std::int32_t GetLDNumber(IMPX& instance, std::uint64_t objectId);
// Clears the adapters of the text and creates its logical drives and hot spares again. Every
// drive to be made is checked against the adapter first (its members, level and stripe size);
// one that cannot be made refuses the whole restore before anything changes, and reason names
// it.
PI::_ERROR_CODE RestoreConfiguration(IMPX& instance, const std::string& text, std::string& reason);
// The check of the restore operation: the configuration check and the check of every drive to
// be made; nothing changes. reason names what cannot be restored.
PI::_ERROR_CODE CheckRestoreConfiguration(IMPX& instance, const std::string& text,
                                          std::string& reason);
// The pause between two looks at an adapter's logical drive count, and the pause after each
// host the restore adds, which lets the remote-host plugin reach it (tests shorten both).
void SetRestorePause(unsigned ms);
void SetHostAddPause(unsigned ms);
// Re-adds the remote hosts named by the text's adapters: 0, or ERR_CONFIGURATION_MISMATCH when
// an add failed or a host is not OK afterwards.
PI::_ERROR_CODE RestoreHosts(IMPX_IMPL& instance, const std::string& text);
// Replaces the single sign-on and directory-server settings with the text's. A text that is no
// document changes nothing. Always 0.
PI::_ERROR_CODE RestoreCAS(const std::string& text);

} // namespace MPX
