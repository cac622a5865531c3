// vxverbs: the command provider of the command-line front end (module 278).
//
// The front end attaches a binary connection to module 278 and sends one command; the session logs
// the caller in, obtains a client interface of the core, runs the verb, asks the front end for a
// confirmation where the verb wants one, runs what the verb queued and answers with the output text
// and an exit code. The messages on the connection are those of CliProtocol.h.
//
// Only loopback peers are served. Verbs are entries of the option table (BuildOptionTable); a verb
// never changes anything while it parses: it queues pending entries that the session runs later.
#pragma once

#include "CliProtocol.h"
#include "CmdWords.h"
#include "DpFramework.h"
#include "MPX.h"
#include "PiObjects.h"

#include "TlxModule.h"
#include "TlxSync.h"
#include "TlxXml.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TLX::Sockets {
class CTlxSocketServer;
}

namespace HUBVERBS {

extern TLX::Misc::CModuleInfo moduleInfo;

// How long a session waits for the front end's next command, or for its answer to a question,
// before its connection is closed (15 minutes), so that a forgotten prompt does not hold a session
// and a client instance of the core for ever. The session waits without a thread: the provider
// answers one request at a time (CEcb::RequestWaitMs).
extern std::atomic<unsigned> gRequestWaitMs;

// How many sessions hold a copy of the object tree at this moment. A session holds one from the
// topology read of a command until its result, or until the answer to its question: the queued
// entries point into it.
extern std::atomic<unsigned> gTreeCopies;

// How many trees the provider has had the core make for the command line. The sessions share the
// latest one while the core's tree stays as it was; a verb that may change what it reads works on
// a copy of its own (gTreeCopies).
extern std::atomic<unsigned> gTreesMade;

// The object tree as the command line shows it, made for one state of the core's tree and shared
// by every session that reads that state; never changed once made. An object the command line
// shows as the core published it is read where it is published, not copied: only the core's own
// objects, the ones the tree links to them and the ones the command line shows otherwise (fewer
// properties or operations, a number that cannot be set, the task operations) are copies.
struct CCommandLineTree {
    // Every object, sorted by ascending id: in m_Published or in m_Own.
    std::vector<const PI::CObject*> m_Objects;
    // The objects as the command line shows them where they differ from the published ones (a
    // deque: the pointers into it stay valid as it grows).
    std::deque<PI::CObject> m_Own;
    MPX::CReadTree m_Read;
    // The core's answer when the tree was read (0 or ERR_INITIALIZATION_IN_PROGRESS).
    PI::_ERROR_CODE m_Result = PI::ERR_SUCCESS;
};
using CommandLineTree = std::shared_ptr<const CCommandLineTree>;

// The tree of a read as the command line shows it, made anew: what GetTopology would give, with
// the properties and operations meant for other clients left out and a number without a range to
// choose from not settable.
CommandLineTree MakeCommandLineTree(MPX::CReadTree read, PI::_ERROR_CODE result);
// Whether a tree made before still shows what the read shows: the same published objects, the
// same core's objects and linked copies.
bool ShowsTheRead(const CCommandLineTree& tree, const MPX::CReadTree& read, PI::_ERROR_CODE result);

// Exit codes of the result reply.
enum EXIT_CODE : int {
    EXIT_SUCCESS_CODE = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_NOT_FOUND = 3,
    EXIT_NO_MEMORY = 4,
    EXIT_UNSUPPORTED = 5,
    EXIT_NOT_SETTABLE = 6,
    EXIT_NOT_NOW = 7,
    EXIT_MPX_INIT = 10,
    EXIT_DATABASE = 11,
    EXIT_TASK = 12,
    EXIT_INVALID_VALUE = 13,
    EXIT_LOGIN = 14,
    EXIT_SHUTTING_DOWN = 15,
    EXIT_NO_RIGHTS = 16,
    EXIT_DB_NOT_READY = 20,
    EXIT_TOO_MANY = 21,
    EXIT_NOT_CONFIRMED = CLI_EXIT_NOT_CONFIRMED,
};

struct CliConfirmReply {
    std::int32_t Level = 1;
    std::string Question;
    std::string Answer;
};

class CScb;
struct OBJECT_PARAMETER;

// One verb of the option table. Handler and usage are members of the session; the handler returns
// 1 when it accepted the command (queue filled, confirmation level set).
struct OptionEntry {
    std::string ShortName;
    std::string LongName;
    std::int32_t MinArgs = -1;
    std::int32_t MaxArgs = -1;
    unsigned (CScb::*Handler)() = nullptr;
    unsigned (CScb::*Usage)() = nullptr;
};

// A topic of the help verb with a usage of its own for an object; module and index are -1 when
// the help names no object.
struct HelpTopic {
    std::string Topic;
    unsigned (CScb::*Usage)(int module, std::uint64_t index) = nullptr;
};

struct PendingEntry {
    PI::CObject* Object = nullptr;
    PI::COperation* Operation = nullptr;
    PI::CProperty* Property = nullptr;
    std::int32_t IsSet = 0;
    // The property and its object as the front end named them ("Property 'Rebuild rate' for
    // object '64/2' (SAS adapter)"), for the message of a refusal.
    std::string Subject;
    // Reported as skipped when the verb queued it (an adapter without anything to zap): the run
    // passes over it instead of stopping the queue at its refused check.
    bool Skip = false;
};

// One line of the property help: a property of one kind of object, with the union of the values
// that the objects of that kind allow.
struct PHelp {
    std::int32_t m_PropertyID = 0;
    std::int32_t m_ObjectType = 0;
    std::int32_t m_Type = 0;
    std::uint32_t m_Settable = 0;
    std::int32_t m_Min = 0;
    std::int32_t m_Max = 0;
    std::uint32_t m_Step = 0;
    std::vector<std::int32_t> m_Choices;
};

// One line of the operation help: an operation of one kind of object with its settable
// parameters (their types and, for a choice, its values give the words shown).
struct OHelp {
    std::int32_t m_OperationID = 0;
    std::int32_t m_ObjectType = 0;
    std::vector<PI::CProperty> m_Parameters;
};

// One disk of an adapter's array list: the disk, the logical drive that first uses it (0 none)
// and the adapter's internal number of its array (-1 none).
struct ArrayHelp {
    std::uint64_t m_PDID = 0;
    std::uint64_t m_LDID = 0;
    std::int32_t m_ArrayNumber = -1;
};

// The adapter's rules that the create verb's disk step applies, read once by the verb.
struct CreateRules {
    int Level = 0;
    std::size_t Spans = 1;
    bool Full = false;
    bool Single = false;
    bool Optimized = false;
    bool Multi = false;
    const std::vector<PI::CProperty>* Flags = nullptr;
};

// The internal array number of a logical drive or a physical drive in the list, -1 for none.
std::uint32_t GetLDInternalArrayNumber(const std::vector<ArrayHelp>& list,
                                       const PI::CObject& logicalDrive);
std::uint32_t GetPDInternalArrayNumber(const std::vector<ArrayHelp>& list,
                                       const PI::CObject& physicalDrive);

// The placeholder index of an object type in the usage texts, and the placeholder ("<mod/LDIdx>   "
// or with the module number) built from an index and a module (-1 for none).
std::int32_t GetInternalObjectType(std::int32_t objectType);
void GetInternalObjectTypeString(std::int32_t index, std::int32_t module, std::string& text);

// The order of the list verb: true when a sorts before b; a strict weak order.
bool ListObjectLess(const PI::CObject& a, const PI::CObject& b);
// The rank of an object type in that order (lower first).
std::int32_t GetObjectTypeRank(std::int32_t type);

// Module/index of an object id as the command line names it ("%d/%d"), and back.
int ObjectModule(std::uint64_t id);
std::uint64_t ObjectIndex(std::uint64_t id);
std::uint64_t ObjectIdOf(int module, std::uint64_t index);

// The catalogue text of a message id (types, properties, values, units, operations, errors).
std::string CatalogueText(std::int32_t id);
// The two spellings a typed word is compared with: punctuation dropped, blanks and slashes turned
// into underscores (first) or dropped (second), both lower-case.
void OptionStrings(const std::string& text, std::string& first, std::string& second);
// The words a choice takes, as the helps show them: "(enabled | disabled)", the first spelling of
// each value in the order given.
std::string ChoiceWords(const std::vector<std::int32_t>& values);
// Every byte of value 127 or more removed.
std::string ConvertTo7Bit(const std::string& text);

class CScb : public DP::CDLL_Scb {
public:
    explicit CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    // A copy would hold the same counted tree twice.
    CScb(const CScb&) = delete;
    CScb& operator=(const CScb&) = delete;
    ~CScb() override;

    using DP::CDLL_Scb::Init;
    unsigned Init(const DP::SESSION_PARAM& param) override;
    unsigned DealConnection(TLX::Sockets::CTlxSocketServer& server) override;
    void StopSession() override;

    // Global options (taken out of m_Args wherever they stand).
    int ParseQuietOption();
    int ParseVerboseOption();
    int ParseDebugOption();
    int ParseUserPWOption();
    // Login, groups, core client, topology, command lookup and the verb.
    unsigned ParseAndCheckPreconditions();
    unsigned CheckPreconditions(unsigned (CScb::*handler)());
    // Takes the core's write access for an administrator's command (forced, as an administrator
    // may); true when it holds it.
    bool ForceWriteAccess();
    // Runs a change of the core's objects (change answers the core's code). An administrator's
    // command holds write access from its start, but another administrator's client (a second
    // command line, REST) may take it meanwhile: a change refused for that reason alone takes it
    // again and is made then, so that two administrators at once both see their change made.
    PI::_ERROR_CODE InWriteAccess(const std::function<PI::_ERROR_CODE()>& change);

    // A change asked for without administration rights: says so, sets the code and answers 0,
    // which ends the verb.
    unsigned RefuseWithoutRights();

    // Pending queue.
    unsigned AddPendingOperation();
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation);
    // Runs the queue in order; stops at the first entry that fails. An entry that creates or
    // modifies a task stores m_Task with the core instead (a modify hands the core the fields its
    // words name, m_TaskChange, which the core merges into the task as it keeps it), whatever
    // confirmation ran the queue, so that the schedule the command gave is the one kept.
    void RunQueue();

    // Tasks of the exec verb: m_Task for the object from the schedule words; 1 when it is ready,
    // 0 with output text and exit code set.
    unsigned CreateTask(std::uint64_t objectId);
    unsigned ModifyTask(std::uint64_t objectId);
    unsigned HandleTask();
    // The operation of a new task: the object's schedulable operation that its name denotes; 0
    // (and no message) when there is none.
    unsigned ChooseTaskOperation(PI::CObject& object);

    // Verbs of this module.
    // The help verb: the usage of every verb, or of a topic's verb for an object.
    unsigned Help();
    // The banner, the usage of every verb and the global options.
    unsigned GeneralHelp();
    unsigned Help(const std::string& commandWord);
    unsigned HelpUsage();
    unsigned Version();
    unsigned VersionUsage();
    unsigned List();
    unsigned ListUsage();
    unsigned ExecuteOperation();
    unsigned ExecuteOperationUsage();
    // The operations the command line can run, of all objects when module or index is -1.
    unsigned ExecuteOperationUsageEx(int module, std::uint64_t index);
    static bool AddOHelp(std::vector<OHelp>& list, const PI::COperation& operation,
                         std::int32_t objectType, std::uint64_t objectId);
    // An exec parameter that names an object of the exec object's module: its number.
    bool BindObjectParameter(PI::CProperty& parameter, const OBJECT_PARAMETER& named,
                             const std::string& word, int module);
    // The adapter of a logical drive: its first parent, or the parent of that when it is an
    // array; null when there is none.
    PI::CObject* AdapterOf(const PI::CObject& logicalDrive);
    // Whether a drive of the logical drive's configuration is used up to its configurable size.
    bool GetArrayFullState(const PI::CObject& logicalDrive);
    unsigned CreateLogicalDrive();
    unsigned CreateLogicalDriveUsage();
    // The create verb's help for one adapter; as the usage when module or index is -1.
    unsigned CreateLogicalDriveUsageEx(int module, std::uint64_t index);
    // Rounds a layout's size up to whole stripes on every data disk.
    static unsigned AdjustLogicalDriveSize(PI::CLogicalDrive& drive, bool evenDiskCount);
    static unsigned GetStripeSizeBlocks(std::int32_t stripe, std::uint64_t& blocks);
    // The create verb's disk step: checks the disks left in m_Args and fills the containers.
    bool CreateDisks(const PI::CObject& adapter, int module, std::uint64_t index,
                     const CreateRules& rules, PI::CLogicalDrive& drive);
    // The logical drives of an adapter: its children, and the children of its arrays.
    std::vector<PI::CObject*> LogicalDrivesOf(const PI::CObject& adapter);
    void InternalEnumeratePDs(const PI::CObject& object, std::vector<ArrayHelp>& list);
    bool InternalEnumerateArrays(const PI::CObject& adapter, std::vector<ArrayHelp>& list);
    bool GetLastArrayFullState(const PI::CObject& adapter, const std::vector<ArrayHelp>& list,
                               std::int32_t& last);
    // Bytes that the adapter's logical drives use on a disk; all ones when one takes it whole.
    std::uint64_t GetPDUsage(const PI::CObject& adapter, const PI::CObject& physicalDrive);
    std::uint64_t GetSegmentsOnPD(const PI::CObject& adapter, const PI::CObject& physicalDrive);
    unsigned MorphLogicalDrive();
    unsigned MorphLogicalDriveUsage();
    // The migrate verb's help for one logical drive; as the usage when module or index is -1.
    unsigned MorphLogicalDriveUsageEx(int module, std::uint64_t index);
    unsigned DeleteLogicalDrive();
    unsigned DeleteLogicalDriveUsage();
    unsigned Import();
    unsigned ImportUsage();
    unsigned RestoreConfiguration();
    unsigned RestoreConfigurationUsage();
    unsigned WriteConfiguration();
    unsigned WriteConfigurationUsage();
    unsigned Zap();
    unsigned ZapUsage();
    unsigned GetProperty();
    unsigned GetPropertyUsage();
    unsigned SetProperty();
    unsigned SetPropertyUsage();
    // The common routine of get (0) and set (1).
    unsigned DoProperty(std::int32_t set);
    // The property help of the help verb for set (1) or get (0), of all objects when module or
    // index is -1.
    unsigned SetPropertyUsageEx(std::int32_t set, int module, std::uint64_t index);
    // The help topics set and get.
    unsigned SetPropertyHelp(int module, std::uint64_t index);
    unsigned GetPropertyHelp(int module, std::uint64_t index);
    static bool AddPHelp(std::vector<PHelp>& list, const PI::CProperty& property,
                         std::int32_t objectType);

    // Object queries over m_Objects.
    PI::CObject* FindObjectID(std::uint64_t id);
    // The object of that id in the shared tree of the command (m_Tree), or null.
    const PI::CObject* FindInTree(std::uint64_t id) const;
    // Parses "module/index"; on failure appends its message and sets exit code 3.
    bool GetObjectModuleIndex(const std::string& word, int& module, std::uint64_t& index);
    // The object word of a command, taken off m_Args; on failure exit code 13.
    bool ParseObjectModuleIndex(int& module, std::uint64_t& index);
    // The object of a module and an index, or null.
    PI::CObject* FindObjectModuleIndex(int module, std::uint64_t index);
    // The first operation of an object with that id, or null.
    static const PI::COperation* FindOperation(const PI::CObject& object, std::int32_t id);
    // A disk word of a migration (a leading "+" or "-" dropped): a physical drive of the
    // topology; taken off m_Args; on failure exit code 13.
    bool ParsePDObjectModuleIndex(int& module, std::uint64_t& index, PI::CObject*& disk);
    // The first word as a signed decimal number; taken off m_Args; on failure exit code 13.
    bool ParseObjectIdx(int& index);

    // The parameter words over this command's arguments, output text and exit code.
    CWords Words() { return CWords(m_Args, m_Output, m_ExitCode); }
    // "raid=" checked against the adapter's answer to its RAID-level information: the level id
    // and the adapter's record of the level.
    int ParseRaidLevel(PI::CObject* adapter, int& level, PI::CLevel& record);
    // "raid=" as the target of a migration from source, checked against the adapter's answer to
    // its RAID-migration information: the target level id and the migration's record.
    int ParseRaidMigration(PI::CObject* adapter, int source, int& target,
                           PI::CMigration& migration);

    // Rewrites the cells of a result table (catalogue ids, times, "PI::" references) as text in
    // the session's language; only attribute values change.
    static void ResolveXMLTable(TLX::XML::xml_document& document);

    // The help topics with an object; later verbs add their entries here.
    static std::vector<HelpTopic> BuildHelpTopics();
    // The verb table; later verbs add their entries here.
    static std::vector<OptionEntry> BuildOptionTable();

    TLX::Threading::CEvent m_StopEvent;
    std::string m_Account;
    std::vector<std::string> m_Args;
    std::string m_Output;
    std::int32_t m_ExitCode = 0;
    CliConfirmReply m_Confirm;
    bool m_Quiet = false;
    bool m_Verbose = false;
    bool m_Debug = false;
    bool m_Admin = false;
    bool m_WriteAccess = false;
    std::string m_User;
    std::string m_Password;
    std::vector<OptionEntry> m_Options;
    MPX::IMPX* m_Mpx = nullptr;
    // The tree the command read, shared with the other sessions and never changed: the list verb
    // reads it as it is. Every other verb works on m_Objects, a copy of its own, since its queued
    // entries point into the tree and the core writes its answers into them.
    CommandLineTree m_Tree;
    const PI::CObject* m_TreeSystemObject = nullptr;
    std::vector<PI::CObject> m_Objects;
    MPX::ClientInfo m_Client;
    PI::CObject* m_MpxObject = nullptr;
    PI::CObject* m_SystemObject = nullptr;
    std::vector<PendingEntry> m_Pending;
    PI::CTask m_Task;
    MPX::TaskChange m_TaskChange;
    std::int64_t m_Current = -1;
    // The account of the local process at the other end of the connection, established from the
    // kernel when the connection arrives; empty for a peer that is not local.
    std::string m_Caller;
    // The peer group of the connection (DP::PeerGroup), whose failed password logins the
    // back-off counts.
    std::string m_CallerGroup;
    // The connection's peer has been checked and its account established (at its first request).
    bool m_bPeerChecked = false;
    // A question was sent and its answer has not come yet.
    bool m_bAwaitingAnswer = false;

private:
    // Executes the adapter's information operation of that id through the core.
    bool AskAdapter(PI::CObject* adapter, std::int32_t operationId, PI::COperation& information,
                    PI::_ERROR_CODE* result = nullptr);
    void ResetForCommand();
    void ReleaseMpx();
    // Lets go of the session's copy of the object tree once a command has its result: a session
    // stays until the dispatcher's idle check deletes it, and each kept copy holds every object
    // with its properties and operations.
    void ReleaseTree();
    // Reads the shared tree of the command into m_Tree; 0, or the core's error.
    PI::_ERROR_CODE ReadTree();
    // Copies m_Tree into m_Objects for a verb that may change it, counted in gTreeCopies.
    void HoldTree();
    void DropTree();
    bool m_HoldsTree = false;
    void ListSortObject(const PI::CObject& root, std::uint64_t indent, bool details, bool local);
    void ListObject(const PI::CObject& object, std::uint64_t indent, bool details, bool recurse,
                    const std::string& extra);
    void ListProperty(const PI::CProperty& property, std::uint64_t indent);
    void ListOperation(const PI::COperation& operation, std::uint64_t indent);
    std::vector<const PI::CObject*> SortedChildren(const PI::CObject& object, bool local);
};

// For a choice, whether the current value is value; for a multiple choice, whether value is
// selected; false for other types and when the property cannot be read.
bool HasPossibleValue(const PI::CProperty& property, std::int32_t value);

// Whether the adapter's activity is a rebuild, check, initialization or migration, during which
// its logical drives are not changed.
bool AdapterBusy(const PI::CObject& adapter);

// The short word of a RAID level in the usage texts ("5", "1E", "concat"), or null.
const char* RaidShortName(int level);

// An object's first property of that id in bytes (sizes scaled by their unit, other units
// counted in 512-byte blocks); 1 when it was read.
unsigned GetValueProperty(const PI::CObject& object, std::int32_t id, std::uint64_t& value);
// The layout of a logical drive from its configuration property; false when it has none.
bool ReadConfiguration(const PI::CObject& logicalDrive, PI::CLogicalDrive& configuration);

// The property of an object named by a command-line word (lower-cased in place).
bool FindPropertyByName(CScb& session, PI::CObject& object, std::string& word,
                        PI::CProperty*& found);

// A result property of an operation as the queue prints it (the output text is appended to, or
// replaced by a text result, a table or a reading failure), with its line end.
void PrintResult(const PI::CProperty& property, std::int32_t operationId, std::string& output);
// A property read by a get as the queue prints it: the value (a text replaces the output), then
// a blank and its unit when it has one, and the line end.
void PrintReadValue(const PI::CProperty& property, std::string& output);

// Runs one queued entry; sets the session's exit code and returns 1 when it is 0.
unsigned RunPendingEntry(PendingEntry& entry, CScb& session, MPX::IMPX* mpx, std::string& output);

// Appends count blanks.
void Indent(std::string& text, std::uint64_t count);

class CEcb : public DP::CDLL_Ecb {
public:
    CEcb() : DP::CDLL_Ecb(MODULE_ID) {}
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
    void DeleteSession(DP::CDLL_Scb* session) override;
    // gRequestWaitMs: the provider answers one request at a time.
    unsigned RequestWaitMs() const override;
};

} // namespace HUBVERBS
