// The RAID-level rules behind the create and migrate dialogue of the client interface: the
// adapter's levels and segments (GetRaidLevelInformation), the adapter-wide rules that block
// segments, the checks of a request, the drive and stripe queries and the migration steps.
//
// Everything here works on the client's request and its topology copy only, on the client's
// thread, with no lock of the core; the one call that leaves the client's data is the execution of
// a missing logical-drive configuration through the client's own instance. Internal failures are
// raised with the core's error code (CORE_ERROR) and ended by the operation that the client
// called: traced with their error log, answered with ERR_GENERAL.
//
// Arithmetic that the adapter's level table is trusted to keep in range (divisors of drive counts
// less the parity drives, counts of spans) is guarded here: a request outside those limits gives
// a capacity of 0, or the failure of the step, never a wrapped number or a division by zero.
#pragma once

#include "MpxCreateInformation.h"

#include <cstdint>
#include <vector>

namespace MPX {

class IMPX;

// The core's own internal failure (module 277, message 1).
inline constexpr unsigned CORE_ERROR = 0x21150001;

// Trace topics of these rules beside those of MpxModule.h.
enum RAID_TRACE_TOPIC : unsigned {
    TRC_CREATE_CHECKS = 0x1,          // progress of the create checks, missing source properties
    TRC_SEGMENT_RULES = 0x8000000,    // properties the segment rules miss
    TRC_RAID_PARAMETERS = 0x10000000, // the adapter's parameters the level information found
};

class CRaidRules {
public:
    CRaidRules() = delete;

    // Blocks per unit: UNITS_BLOCK (and 1) 1, kilobyte 2, megabyte 2048, gigabyte 2097152; any
    // other unit raises "Unknown unit %08X!".
    static std::uint64_t GetBlockMultiplier(std::uint32_t units);
    // The blocks of a stripe-size value (512B .. 16M); false for any other value.
    static bool StripeSizeBlocks(std::int32_t value, std::uint32_t& blocks);
    // 0 and the blocks, or ERR_GENERAL (blocks 1) for an unknown value.
    static PI::_ERROR_CODE GetStripeSizeBlocks(std::int32_t value, std::uint32_t& blocks);
    static bool IsSpannedLevel(std::int32_t level);
    static bool IsCacheCadeLevel(std::int32_t level);
    // The CacheCade (SSD cache) form of a level; 0 for a level that has none.
    static std::int32_t CacheCadeForm(std::int32_t level);

    // A property's value as a number, whatever kind holds it (choice, number, range, bool); false
    // when it holds none of these.
    static bool NumberOf(const PI::CProperty& property, std::uint64_t& value);
    // The first property with that id as a number; the default when the object lacks it.
    static std::uint64_t FirstNumber(const PI::CObject& object, std::int32_t id,
                                     std::uint64_t fallback);
    // A physical drive's PROP_CONFIGURABLE_SIZE in blocks; 0 without it.
    static std::uint64_t ConfigurableBlocks(const PI::CObject& drive);
    static PI::COperation* FindOperation(PI::CObject& object, std::int32_t id);
    static const PI::COperation* FindOperation(const PI::CObject& object, std::int32_t id);
    // The object with that id as the request sees it: its copy in the request's adaptedObjects,
    // else the one in its objects; null when neither holds it.
    static const PI::CObject* RequestObject(const CREATE_INFORMATION& request, std::uint64_t id);
    // The request's own copy of an object of its objects, made when it has none yet.
    static PI::CObject& AdaptedObject(CREATE_INFORMATION& request, const PI::CObject& object);
    // RequestObject; raises with the text and the lookup's code when there is none.
    static const PI::CObject& LookUp(const CREATE_INFORMATION& request, std::uint64_t id,
                                     const char* text);
    static const PI::CLevel* SelectedLevel(const CREATE_INFORMATION& request);
    // The configurations of a logical-drive object: the lists of its
    // GET_LOGICAL_DRIVE_CONFIGURATION operations.
    static std::vector<PI::CLogicalDrive*> Configurations(PI::CObject& logicalDrive);
    // The index range [first, end) of a drive's run in the segment list.
    static bool FindRun(const CREATE_INFORMATION& request, std::uint64_t driveId,
                        std::size_t& first, std::size_t& end);
    static bool CompareSegments(const PI::CDrive& a, const PI::CDrive& b);
    static void SortSegments(std::vector<PI::CDrive>& segments);
    static std::uint64_t SelectedSegmentCount(const CREATE_INFORMATION& request);

    // RAID-level information.
    static PI::_ERROR_CODE GetRaidLevelInformation(IMPX& client, CREATE_INFORMATION& request,
                                                   bool checkOsUse);
    static PI::_ERROR_CODE GetMinimalSegmentSize(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE SetRaidLevelParameter(CREATE_INFORMATION& request, PI::CLevel& level,
                                                 std::uint64_t totalDrives);
    // The logical and physical drives below start, in child order: copies of the logical drives
    // into the request's logicalDrives, the physical drives of the request's objects into
    // physicalDrives; a logical drive whose configuration operation came empty
    // is read through the client into the request's copy of it.
    static PI::_ERROR_CODE FindDrives(IMPX& client, CREATE_INFORMATION& request,
                                      const PI::CObject& start,
                                      std::vector<const PI::CObject*>& physicalDrives);
    static PI::_ERROR_CODE GetMigrationParameter(CREATE_INFORMATION& request,
                                                 const std::vector<PI::CMigration>& list,
                                                 std::int32_t sourceLevel, std::uint64_t used);

    // Segment rules.
    static PI::_ERROR_CODE InvalidateSegmentsWithMountedPartitions(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsHotspare(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsOneSegment(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsFullArrays(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsOptimized(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsSecondary(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsICHxR(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsForMigration(CREATE_INFORMATION& request);
    static bool InvalidateMemberSegments(CREATE_INFORMATION& request,
                                         const PI::CLogicalDrive& configuration);
    static bool HasFreeSegmentOnEveryMember(const CREATE_INFORMATION& request,
                                            const PI::CLogicalDrive& configuration);
    static bool FindFreeMemberSegment(const CREATE_INFORMATION& request,
                                      const PI::CLogicalDrive& configuration, std::size_t& index);
    static bool KeepFirstFreeSegmentPerMember(CREATE_INFORMATION& request,
                                              const PI::CLogicalDrive& configuration);

    // Drive, segment and stripe queries.
    static PI::_ERROR_CODE ValidatePDMix(CREATE_INFORMATION& request, std::uint64_t driveId,
                                         std::int32_t type, std::int32_t mediaType, bool sed);
    static std::uint64_t GetFreeDrives(CREATE_INFORMATION& request,
                                       const std::vector<PI::CDrive>& segments);
    static std::uint64_t GetFreeDrivesOfType(CREATE_INFORMATION& request,
                                             const std::vector<PI::CDrive>& segments,
                                             std::uint64_t driveId);
    static std::uint64_t GetFreeDriveCount(const std::vector<PI::CDrive>& segments,
                                           std::uint64_t logicalDrive);
    static std::uint64_t GetUnusedDrives(const std::vector<PI::CDrive>& segments);
    static PI::_ERROR_CODE GetMinimalSegmentSizeForRaidLevel(CREATE_INFORMATION& request,
                                                             std::uint64_t& size);
    static PI::_ERROR_CODE GetContainerNumber(CREATE_INFORMATION& request, std::uint64_t& count);
    static bool GetLastLogicalDrive(CREATE_INFORMATION& request, std::uint64_t& number,
                                    std::size_t& index, bool& several);
    static PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive& logicalDrive);
    static PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>& objects, std::uint64_t driveId,
                                        std::vector<std::uint64_t>& logicalDrives);
    static PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>& objects,
                                                 std::uint64_t logicalDriveId,
                                                 std::vector<std::uint64_t>& logicalDrives);
    // Whether a member drive may serve beside drive P by the adapter's three mixing flags.
    static bool MemberCompatible(bool typeMix, bool ssdTypeMix, bool ssdHddMix,
                                 std::int32_t memberType, std::int32_t memberMedia,
                                 std::int32_t type, std::int32_t media);

    // Create and migrate request checks.
    static PI::_ERROR_CODE UpdateCreateInformation(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE checkCreateAllowed(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE allowedSegmentsForRaidLevel(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE CheckCreateInformation(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE PrepareLogicalDriveInformation(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE AdjustLogicalDriveSize(CREATE_INFORMATION& request);
    static std::uint64_t CalculateLogicalDriveSize(const CREATE_INFORMATION& request,
                                                   std::int32_t level, std::uint64_t granularity,
                                                   std::uint64_t requested,
                                                   std::uint64_t segmentSize, std::uint64_t drives);
    static PI::_ERROR_CODE GetLogicalDriveGeometry(CREATE_INFORMATION& request,
                                                   std::uint64_t& smallest, std::uint64_t& drives,
                                                   bool& complete);
    static PI::_ERROR_CODE IsLogicalDriveValid(CREATE_INFORMATION& request, bool& complete);
    static PI::_ERROR_CODE InvalidateSegmentsOutside(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsMixed(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsMixedSpans(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsDegradedArrays(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE InvalidateSegmentsDifferentStartAddress(CREATE_INFORMATION& request);

    // Segment admission and migration containers.
    static PI::_ERROR_CODE CheckDriveSegment(CREATE_INFORMATION& request, std::int64_t segment,
                                             std::int64_t container);
    static PI::_ERROR_CODE CheckPDConfigurability(CREATE_INFORMATION& request,
                                                  const PI::CDrive& segment);
    static PI::_ERROR_CODE CheckPDTypeMixLD(CREATE_INFORMATION& request, const PI::CDrive& segment);
    static PI::_ERROR_CODE CheckFullArrays(CREATE_INFORMATION& request, const PI::CDrive& segment,
                                           std::int64_t container);
    static PI::_ERROR_CODE CheckForMaxStripeSize(CREATE_INFORMATION& request,
                                                 std::int64_t container, bool& tooLarge);
    static PI::_ERROR_CODE CheckSelectedDrives(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE AdaptContainer(CREATE_INFORMATION& request);
    static PI::_ERROR_CODE AdaptContainerProperties(CREATE_INFORMATION& request);
};

} // namespace MPX
