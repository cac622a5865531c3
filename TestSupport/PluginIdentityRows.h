// The identity rows of the plugin contract, apart from its typed suite (PluginContract.h), so that
// the service test that runs them for every family does not take in a suite it never instantiates.
#pragma once

#include <array>
#include <string_view>

namespace VxTest {

// The identity rows of the contract, which every family runs on the installed service, driven
// through REST and the command line with the stand-in's state or the machine's tree as witness
// (MPX/Tests/FamilyServiceIdentityTest.cpp): an object's command-line address, REST id and row
// stay with it, a new object takes what nobody holds, and a REST write through an id read before
// reaches the object it named then or is refused as not found.
enum class IdentityRow {
    // Logical drives created, deleted and renamed, then a restart: every volume keeps its REST id,
    // address and name.
    RestartAfterChanges,
    // A rename through REST changes the volume's name alone: its address and REST id stay, across
    // a restart too, and no delete or create is told.
    RenameKeepsTheObject,
    // A volume's scheduled task stays, bound to it, across its renames and a restart (a part of
    // the rename's row).
    RenameKeepsTheTask,
    // A device swapped for another at its place: the core, the rows and REST show the new one
    // after the poll that found it, under an address of its own, and under a REST id of its own
    // where the device is an adapter (a controller, a card).
    SwapAtItsPlace,
    // A device that is an adapter moves to another PCI function: its REST id, address and number
    // stay with it.
    MovedToAnotherPlace,
    // A device away over two starts (the second after a kill -9) while a new one arrives: nobody
    // takes its address or REST id, and it has them again when it comes back.
    MissingOverTwoStarts,
    // Another plugin scans the machine while a device is away and a new one arrives: the device
    // has its own number again when it comes back.
    AnotherPluginsScan,
    // A start reads a part of the machine not at all; the scan that reads it later takes it up
    // with no event of objects that came, and no address moves.
    StartReadInPart,
    // The records of ids and numbers (the plugins' identities, the system's disk numbers) removed,
    // emptied, cut, garbled, made unreadable or replaced by a folder between a stop and a start:
    // the start tells each (console, system log, event naming the file), and every object keeps
    // its address and REST id, so that a DELETE through an id read before reaches the object it
    // named.
    DamagedRecord,
    // The records cannot be written (made immutable) at a rename, a delete and a new object: the
    // rename and the delete are refused and change nothing, or are kept across a kill -9; the new
    // object is written once the records can be, and keeps its address and REST id across a
    // kill -9.
    UnwritableRecord,
    // No two objects of the family show one unique id, whatever their kinds: the core finds a
    // task's object again by it.
    UniqueIdsOfEveryKind,
    // A task of each kind of object that takes tasks stays on its object across a stop and a
    // kill -9, and runs on it at its time.
    TaskOfEachKind,
    // An array goes with its last logical drive and the vendor names or numbers a new array as
    // it: the new one takes none of the old one's ids, and a write through them is refused and
    // never reaches the vendor.
    ArrayGivenAgain,
    // A logical drive deleted and another made under its key (the name or number the vendor gives
    // again) with the vendor's own tool while the service is stopped: the start shows the new one
    // under a REST id and an address of its own and tells the old one missing and the new one
    // new, and a write through the old one's REST id or address is refused and reaches nothing.
    RemadeWhileStopped,
    // The records of ids and numbers lost in both their files (removed, emptied, cut, garbled,
    // unreadable, a folder) between a kill -9 and a start: the start tells each file, and every
    // object keeps its address and REST id, from the record's image in the object database, so
    // that a write through an id read before reaches the object it named.
    RecordLostInBothFiles,
    // The service killed while the vendor acts: after the vendor renamed a volume, before the
    // answer; before the vendor deleted one, once asked. The volume keeps its REST id, address
    // and task at the next start.
    KillWhileTheVendorActs,
    // One file of each record cannot be written (made immutable) while the other can: a change
    // is told (console, system log, event 11120 naming the file), and the file is written again
    // once it can be, so that a start that finds only it has every change.
    OneFileUnwritable,
    // The vendor changes a logical drive (the one with a task, where the family's logical drives
    // take one) one step at a time in every way that keeps what it is: renamed with the vendor's
    // own tool while the service runs and while it is stopped, grown and migrated while it is
    // stopped, and a migration the service saw begin that ends while it is stopped. Throughout,
    // the drive keeps its REST id, address and task, and each step is told as what it is (a new
    // name, a migration, a new size), never as a delete and a create, nor as missing or new
    // after a reboot.
    FollowedThroughTheVendorsSteps,
    // A logical drive with a task deleted and made again under its key on other disks by the
    // vendor between two polls: the new one shows under a REST id and an address of its own, a
    // write through the old ones is refused and reaches nothing, the task is never bound to the
    // new one, and its end is told.
    RemadeBetweenTwoPolls,
    // Every copy of the records of ids and numbers (both files of each, and their images) lost
    // with the object database between a stop and a start, the snapshots kept, while the vendor
    // made a logical drive again on other disks: the loss is told for each record, every object
    // the last local snapshot vouches for keeps its REST id, address and task, the drive made
    // again is a new object (a write through its old ids reaches no other object), and a task
    // (where the family's objects take one) is bound to no object the service cannot vouch for:
    // it waits, held, and that is told.
    EveryCopyLost,
    // A boot where a controller moved to another PCI slot while a disk of another plugin was
    // taken out: the controller keeps its unique id (its serial's), so the start-up comparison
    // still runs and tells the disk missing after reboot, and tells the controller neither
    // missing nor new.
    MovedAtABoot,
    // The system's disk numbers (the REST ids of disks the family numbers by them) lost with the
    // object database between a stop and a start, the snapshots kept: removed in every copy, then
    // again at a later stop, then damaged in every copy. Every disk keeps its REST id and address
    // from what the last local snapshot keeps beside it, and a disk new after each loss takes a
    // REST id past any the service gave before, also one of a disk taken out before the loss.
    DiskNumbersLost,
    // Every row: a family left out of them all.
    Every,
};

// A step of the vendor's that keeps what a logical drive is (FollowedThroughTheVendorsSteps).
enum class VendorStep { Rename, Grow, Migrate, BeginMigration, EndMigration };

// A family left out of an identity row, with the reason the family cannot have the case.
struct IdentityExclusion {
    std::string_view family;
    IdentityRow row;
    std::string_view reason;
};

inline constexpr std::string_view NO_LOGICAL_DRIVES =
    "the family has no logical drives: it creates, deletes and renames nothing";
inline constexpr std::string_view OWN_NUMBERS =
    "its numbers and ids are the plugin's own record, which no other plugin's scan touches: it "
    "shows none of the system's disk numbers, which the plugins share";

inline constexpr std::string_view NO_TASKS =
    "no object of the family has an operation that a task schedules";
inline constexpr std::string_view NO_ARRAYS =
    "the family has no arrays that go with their logical drives";
inline constexpr std::string_view NO_OTHER_PLUGIN =
    "its machine holds no disk of another plugin that a boot could take out beside it";
inline constexpr std::string_view DISKS_AT_PLACES =
    "its devices that come and go are disks, whose REST ids name their places on their adapter";

inline constexpr std::string_view NO_DISK_NUMBERS =
    "no REST id of the family is one of the system's disk numbers";

inline constexpr std::array<IdentityExclusion, 68> IDENTITY_EXCLUSIONS{{
    {"NVMe", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"PCIe SSD", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"Fusion-io", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"VROC", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"Marvell", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"Smart Array", IdentityRow::DiskNumbersLost, NO_DISK_NUMBERS},
    {"Test", IdentityRow::Every,
     "its objects' ids are its state file's, the machine it stands in for: it keeps no record of "
     "identities, and a change its state file cannot take is undone and refused"},
    {"AHCI", IdentityRow::RestartAfterChanges, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::RenameKeepsTheObject, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::RenameKeepsTheTask, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::TaskOfEachKind, NO_TASKS},
    {"AHCI", IdentityRow::ArrayGivenAgain, NO_ARRAYS},
    {"AHCI", IdentityRow::RemadeWhileStopped, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::KillWhileTheVendorActs, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::MovedToAnotherPlace, DISKS_AT_PLACES},
    {"AHCI", IdentityRow::StartReadInPart,
     "its start has no part it lists without reading: a disk that does not answer its IDENTIFY "
     "is not listed"},
    {"NVMe", IdentityRow::RestartAfterChanges, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::RenameKeepsTheObject, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::RenameKeepsTheTask, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"NVMe", IdentityRow::TaskOfEachKind, NO_TASKS},
    {"NVMe", IdentityRow::ArrayGivenAgain, NO_ARRAYS},
    {"NVMe", IdentityRow::RemadeWhileStopped, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::KillWhileTheVendorActs, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::StartReadInPart,
     "its start has no part it lists without reading: a controller that does not answer is not "
     "listed"},
    {"PCIe SSD", IdentityRow::RestartAfterChanges, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::RenameKeepsTheObject, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::RenameKeepsTheTask, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"PCIe SSD", IdentityRow::TaskOfEachKind, NO_TASKS},
    {"PCIe SSD", IdentityRow::ArrayGivenAgain, NO_ARRAYS},
    {"PCIe SSD", IdentityRow::RemadeWhileStopped, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::KillWhileTheVendorActs, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::StartReadInPart,
     "the tool lists every drive or fails the start whole (the vendor-layer rows)"},
    {"Fusion-io", IdentityRow::RestartAfterChanges, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::RenameKeepsTheObject, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::RenameKeepsTheTask, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"Fusion-io", IdentityRow::TaskOfEachKind, NO_TASKS},
    {"Fusion-io", IdentityRow::ArrayGivenAgain, NO_ARRAYS},
    {"Fusion-io", IdentityRow::RemadeWhileStopped, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::KillWhileTheVendorActs, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::StartReadInPart,
     "the library lists every device or fails the start whole (the vendor-layer rows)"},
    {"VROC", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"VROC", IdentityRow::MovedToAnotherPlace, DISKS_AT_PLACES},
    {"VROC", IdentityRow::StartReadInPart,
     "the tool lists the machine whole or fails the start whole (the vendor-layer rows)"},
    {"Marvell", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"Marvell", IdentityRow::MovedToAnotherPlace, DISKS_AT_PLACES},
    {"Marvell", IdentityRow::ArrayGivenAgain,
     "its logical drives stand in no arrays; the library's ids of its logical drives, which it "
     "gives again, are the rows of a delete and a create"},
    {"AHCI", IdentityRow::FollowedThroughTheVendorsSteps, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::RemadeBetweenTwoPolls, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::FollowedThroughTheVendorsSteps, NO_LOGICAL_DRIVES},
    {"NVMe", IdentityRow::RemadeBetweenTwoPolls, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::FollowedThroughTheVendorsSteps, NO_LOGICAL_DRIVES},
    {"PCIe SSD", IdentityRow::RemadeBetweenTwoPolls, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::FollowedThroughTheVendorsSteps, NO_LOGICAL_DRIVES},
    {"Fusion-io", IdentityRow::RemadeBetweenTwoPolls, NO_LOGICAL_DRIVES},
    {"AHCI", IdentityRow::MovedAtABoot, DISKS_AT_PLACES},
    {"PCIe SSD", IdentityRow::MovedAtABoot, NO_OTHER_PLUGIN},
    {"Fusion-io", IdentityRow::MovedAtABoot, NO_OTHER_PLUGIN},
    {"VROC", IdentityRow::MovedAtABoot, DISKS_AT_PLACES},
    {"Marvell", IdentityRow::MovedAtABoot, DISKS_AT_PLACES},
    {"Smart Array", IdentityRow::MovedAtABoot, DISKS_AT_PLACES},
    {"Smart Array", IdentityRow::RenameKeepsTheTask,
     "its logical drives have no operation that a task schedules"},
    {"Smart Array", IdentityRow::AnotherPluginsScan, OWN_NUMBERS},
    {"Smart Array", IdentityRow::MovedToAnotherPlace, DISKS_AT_PLACES},
    {"Smart Array", IdentityRow::TaskOfEachKind, NO_TASKS},
    {"Smart Array", IdentityRow::StartReadInPart,
     "the start lists the controllers whose data area it reads and keeps the list for the run: "
     "a controller that does not answer then is not listed, so no part is listed unread"},
}};

// A family whose vendor cannot take a step of the followed row, with the reason.
struct VendorStepExclusion {
    std::string_view family;
    VendorStep step;
    std::string_view reason;
};

inline constexpr std::array<VendorStepExclusion, 2> VENDOR_STEP_EXCLUSIONS{{
    {"Marvell", VendorStep::BeginMigration,
     "the library shows no migration running: a drive's background activities are its "
     "initialization, consistency check and rebuild"},
    {"Marvell", VendorStep::EndMigration, "the library shows no migration running"},
}};

} // namespace VxTest
