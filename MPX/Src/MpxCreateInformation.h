// The create or migrate request a client builds with the core's help before it sends the create
// or migrate operation of a logical drive: the adapter's levels and segments (filled by
// GetRaidLevelInformation), the selection under construction and the verdict of the last check.
//
// The record belongs to the client; the core reads and changes it only during a call and keeps no
// state between calls. It never changes the client's tree: what it adds to an object of the tree is
// added to the request's own copy of that object. Every size and address in it counts blocks of 512
// bytes. A segment is one stretch of one physical drive; the segments of one drive lie next to each
// other in `segments`, in ascending start address. A segment whose IsConfigurable is clear is
// blocked (busy): only the core's checks clear the flag, and nothing sets it again within one
// request.
#pragma once

#include "PluginInterface.h"

#include <cstdint>
#include <vector>

namespace MPX {

struct CREATE_INFORMATION {
    std::uint64_t adapterId = 0;
    // 0 in a create request.
    std::uint64_t sourceLogicalDriveId = 0;
    // The client's copy of the object tree, in ascending object id. The core only reads it, so it
    // may be a tree that several clients share (GetSharedTopology).
    const std::vector<PI::CObject>* objects = nullptr;
    // The logical-drive objects of `objects` as this request changed them, in ascending id: one
    // whose GET_LOGICAL_DRIVE_CONFIGURATION operation came without its configuration, with the
    // configuration the core read for it, and one that AdaptContainerProperties gave an operation.
    // The core reads such an object here in place of the one in `objects`.
    std::vector<PI::CObject> adaptedObjects;
    // 0 asks for the largest size.
    std::uint64_t requestedSize = 0;
    std::uint32_t sizeUnits = 1;
    std::uint64_t levelIndex = 0;
    // Drives per container; 0 when not fixed.
    std::uint64_t drivesPerContainer = 0;
    // -1 when no stripe size is selected.
    std::int64_t stripeSizeIndex = -1;
    std::vector<PI::CDrive> segments;
    std::vector<PI::CLevel> levels;
    bool bLayoutRestricted = false;
    // The logical drive being built; its containers are the selection.
    PI::CLogicalDrive logicalDrive;
    // 2 when detailCode is an error, 1 when it is a hint.
    std::uint32_t detailSeverity = 2;
    std::uint32_t detailCode = 0;
    std::vector<PI::CObject> logicalDrives;
    std::uint32_t requiredDriveCount = 0;
    bool bOptimizedDiskUtilization = false;
    bool bFullArrays = false;
    bool bFullArraysSingleLevel = false;
    bool bLsiScsiMegaRaid = false;
    bool bMultipleSegments = true;
    std::uint64_t firstLogicalDriveOffset = 0;
    std::uint64_t minimalSegmentSize = 0;
    bool bNoRaidLevelMix = false;
    bool bVariableRaid6StripeSize = false;
    std::uint64_t maxSegmentsPerPhysicalDrive = 0;
    bool bTypeMixInLD = true;
    bool bTypeSsdMixInLD = true;
    bool bTypeSsdHddMixInLD = true;
    bool bTypeMixInEnclosure = true;
    bool bTypeSedNonSedMixInLD = true;
    bool bEvenPdCountIn1E = false;
    bool b64kRaid6With3Hdd = false;
    std::uint32_t hardwareType = 0;
    std::vector<PI::CMigration> migrations;
    // The number of drives of the selection (the segments of all containers), written by
    // CheckDriveCounts for the clients that show it.
    std::uint64_t driveCount = 0;
};

} // namespace MPX
