// The simulated RAID hardware of the test plugin and its JSON state file (the format is told in
// plgtest/README.md). The state is read when the plugin is created and when it is initialised,
// and written back, replacing the file atomically, after every change an operation makes, so a
// test sees the model as the plugin holds it.
//
// Objects are named by their local numbers (the low 48 bits of their object ids); numbers missing
// from the file are given in file order after the largest one present. Ids of values, levels,
// events, operations and result codes are catalogue keys ("VAL_RAID5") or plain numbers.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PLGTEST {

// The module id the plugin has when its state file names none.
inline constexpr std::uint32_t DEFAULT_MODULE_ID = 320;

struct Partition {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string label;
    std::string mountPoint;

    bool operator==(const Partition&) const = default;
};

struct PhysicalDrive {
    std::uint64_t id = 0;
    int device = 0;
    std::string name, vendor, product, serialNumber;
    // The unique id the controller reports for the drive; empty: the plugin's own of its serial.
    std::string uniqueId;
    std::uint64_t sizeMB = 0;
    int status = PI::VAL_AVAILABLE;
    int type = PI::VAL_SAS;
    int mediaType = PI::VAL_HDD;
    // "", "global" or "dedicated" (to the logical drive dedicatedTo).
    std::string hotSpare;
    std::uint64_t dedicatedTo = 0;
    // 0 to 99 while a rebuild runs; -1 otherwise.
    int rebuildProgress = -1;
    // The icon number the status property carries (1: none, the GUI's status rule chooses).
    int statusIcon = 1;
    bool locate = false;
    std::uint64_t enclosure = 0;
    int slot = -1;
    std::vector<Partition> partitions;
    // The operating system's name of the disk ("Disk N"); empty for a disk the host does not see.
    std::string osDevice;
    // The drive's further properties, reported as they are written (none is settable).
    std::vector<PI::CProperty> properties;

    bool operator==(const PhysicalDrive&) const = default;
};

struct Array {
    std::uint64_t id = 0;
    std::vector<std::uint64_t> drives;

    bool operator==(const Array&) const = default;
};

struct LogicalDrive {
    std::uint64_t id = 0;
    int number = 0;
    std::string name;
    // The unique id the controller reports for the drive; empty: the plugin's own of its number.
    std::string uniqueId;
    int level = PI::VAL_RAID1;
    int stripeSize = 0;
    std::uint64_t sizeMB = 0;
    int status = PI::VAL_OPERATIONAL;
    std::uint64_t array = 0;
    std::vector<std::uint64_t> drives;
    bool locate = false;
    // The adapter reports no layout for the drive (no PROP_CONFIGURATION), as a controller may
    // for a drive it is still building.
    bool withoutLayout = false;

    bool operator==(const LogicalDrive&) const = default;
};

struct Battery {
    std::uint64_t id = 0;
    int status = PI::VAL_OK;
    int charge = 100;

    bool operator==(const Battery&) const = default;
};

struct Enclosure {
    std::uint64_t id = 0;
    std::string name;
    int slots = 0;
    bool locate = false;
    int status = PI::VAL_OK;

    bool operator==(const Enclosure&) const = default;
};

struct Level {
    int level = 0;
    int minDrives = 1;
    int maxDrives = 32;
    std::vector<int> stripeSizes;
    int defaultStripeSize = 0;

    bool operator==(const Level&) const = default;
};

struct Migration {
    int from = 0;
    int to = 0;
    int minFreeDrives = 0;

    bool operator==(const Migration&) const = default;
};

// A logical drive of a foreign configuration: its level and its spans of member disks (local
// numbers of the adapter's disks; 0 for a member that is not there).
struct ForeignLogicalDrive {
    int level = PI::VAL_RAID1;
    std::vector<std::vector<std::uint64_t>> spans;

    bool operator==(const ForeignLogicalDrive&) const = default;
};

// A configuration that disks made elsewhere carry, numbered by its index (255 stands for all of
// them merged, and is no configuration of its own): its logical drives and hot spares, and
// whether the controller lets it be imported and cleared.
struct ForeignConfiguration {
    std::uint64_t index = 0;
    bool importable = true;
    bool clearable = true;
    std::vector<ForeignLogicalDrive> logicalDrives;
    std::vector<std::uint64_t> globalHotSpares;
    std::vector<std::uint64_t> dedicatedHotSpares;

    bool operator==(const ForeignConfiguration&) const = default;
};

struct Adapter {
    std::uint64_t id = 0;
    int type = PI::OBJ_SAS_ADAPTER;
    std::string name, product, serialNumber;
    // The unique id the controller reports for itself; empty: the plugin's own of its location.
    std::string uniqueId;
    int segment = 0, bus = 0, device = 0, function = 0;
    int status = PI::VAL_OK;
    std::vector<Level> levels;
    std::vector<Migration> migrations;
    // The adapter's further properties; the settable ones can be changed by SET_PROPERTY.
    std::vector<PI::CProperty> properties;
    bool patrolReadActive = false;
    int patrolReadProgress = 0;
    // The controller's NVRAM log as the log operation hands it over (an XML document of Entry
    // elements); the adapter offers the log only when there is one.
    std::string nvramLog;
    // The disk security of the controller: the key's identifier and the key (empty: security
    // off), and the boot password.
    std::string securityKeyId;
    std::string securityKey;
    std::string bootPassword;
    // The foreign configurations its disks carry, in the order the controller numbers them.
    std::vector<ForeignConfiguration> foreignConfigurations;
    std::vector<PhysicalDrive> physicalDrives;
    std::vector<Array> arrays;
    std::vector<LogicalDrive> logicalDrives;
    std::vector<Battery> batteries;
    std::vector<Enclosure> enclosures;

    bool operator==(const Adapter&) const = default;
};

// An event the state file queues for the first GET_EVENTS.
struct InjectedEvent {
    int event = 0;
    int severity = PI::SEVERITY_INFORMATION;
    std::uint64_t object = 0; // local number; 0 the plugin object
    std::vector<std::string> placeholders;
};

// A command that fails with result, count times (-1: always), once it has answered after times as
// usual; operation 0 matches any.
struct Failure {
    std::uint32_t command = 0;
    int operation = 0;
    int result = PI::ERR_GENERAL;
    int count = -1;
    int after = 0;
};

// The confirmation type that every offer of an operation carries (1 none, 2 a warning, 3 a typed
// acceptance), for the front ends' confirmation flows.
struct Confirmation {
    int operation = 0;
    int type = 1;
    // Offered as an operation that may run on a schedule (the core then offers tasks for it).
    bool intervalStartable = false;
};

// A command that answers only after this many milliseconds: for the check and execution commands
// only that operation when one is named (0: every operation). The plugin waits as for its
// hardware, without holding its data, so that its other objects are served meanwhile.
struct Delay {
    std::uint32_t command = 0;
    int milliseconds = 0;
    int operation = 0;
    // Not empty: the delay ends as soon as a file of this path exists (milliseconds bound it).
    std::string until;
};

struct State {
    std::uint32_t moduleId = DEFAULT_MODULE_ID;
    std::string name = "plgtest";
    // How far a rebuild or a patrol read gets with every topology read, in percent.
    int progressStep = 25;
    // Not 0: they get that far every this many milliseconds instead, as time passes, seen at any
    // command (a plugin's own scans move them on), and no longer at topology reads.
    int progressIntervalMs = 0;
    // The layout of the plugins that keep arrays flat: logical drives are children of their
    // adapter (their parent), and arrays have no children.
    bool logicalDrivesBelowAdapter = false;
    std::vector<Adapter> adapters;
    std::vector<InjectedEvent> events;
    std::vector<Failure> failures;
    std::vector<Delay> delays;
    std::vector<Confirmation> confirmations;
    // As the remote-host plugin: the password the CIM server of each named host takes.
    std::map<std::string, std::string> hostPasswords;

    // The next free local number (1 is the plugin object).
    std::uint64_t NextId() const;
};

// Reads a state file's text; false with a reason when it is not a state.
bool ParseState(const std::string& text, State& state, std::string& error);
// The state file's text.
std::string FormatState(const State& state);
// The text of one adapter and everything it holds, as the state file writes it.
std::string FormatAdapter(const Adapter& adapter);

// Reads and writes the file; the write replaces it atomically. false with a reason.
bool LoadStateFile(const std::string& path, State& state, std::string& error);
bool SaveStateFile(const std::string& path, const State& state, std::string& error);

// Writes the state file as SaveStateFile does, but keeps the text of each adapter it wrote and
// formats again only the adapters that changed since: with hundreds of drives a change touches
// one adapter, and formatting them all made every change wait for the whole tree.
class StateWriter {
public:
    bool Save(const std::string& path, const State& state, std::string& error);

private:
    // The adapters last formatted, by their place in the state, and their texts.
    std::vector<Adapter> m_Adapters;
    std::vector<std::string> m_Texts;
    std::string m_File;
};

// The id of a catalogue key or a decimal number; false when it is neither.
bool IdOfName(const std::string& name, int& id);
// The catalogue key of a value id, or its number as text when it has none.
std::string NameOfValue(int id);

} // namespace PLGTEST
