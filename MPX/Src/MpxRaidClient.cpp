// The create and migrate operations of the client interface: each hands the client's request to
// the RAID-level rules (MpxRaidRules.h) on the client's thread.
#include "MPX.h"
#include "MpxRaidRules.h"

namespace MPX {

PI::_ERROR_CODE IMPX_IMPL::GetDriveList(std::vector<PI::CObject>& objects, std::uint64_t driveId,
                                        std::vector<std::uint64_t>& logicalDrives) {
    return CRaidRules::GetDriveList(objects, driveId, logicalDrives);
}

PI::_ERROR_CODE IMPX_IMPL::GetLogicalDriveDrives(std::vector<PI::CObject>& objects,
                                                 std::uint64_t logicalDriveId,
                                                 std::vector<std::uint64_t>& logicalDrives) {
    return CRaidRules::GetLogicalDriveDrives(objects, logicalDriveId, logicalDrives);
}

PI::_ERROR_CODE IMPX_IMPL::GetRaidLevelInformation(CREATE_INFORMATION& request, bool checkOsUse) {
    return CRaidRules::GetRaidLevelInformation(*this, request, checkOsUse);
}

PI::_ERROR_CODE IMPX_IMPL::AdaptContainerProperties(CREATE_INFORMATION& request) {
    return CRaidRules::AdaptContainerProperties(request);
}

void IMPX_IMPL::TraceSegments(const std::vector<PI::CDrive>&, const std::string&) {}

PI::_ERROR_CODE IMPX_IMPL::AdaptContainer(CREATE_INFORMATION& request) {
    return CRaidRules::AdaptContainer(request);
}

PI::_ERROR_CODE IMPX_IMPL::UpdateCreateInformation(CREATE_INFORMATION& request) {
    return CRaidRules::UpdateCreateInformation(request);
}

PI::_ERROR_CODE IMPX_IMPL::CheckDriveSegment(CREATE_INFORMATION& request, std::int64_t segment,
                                             std::int64_t container) {
    return CRaidRules::CheckDriveSegment(request, segment, container);
}

PI::_ERROR_CODE IMPX_IMPL::checkCreateAllowed(CREATE_INFORMATION& request) {
    return CRaidRules::checkCreateAllowed(request);
}

PI::_ERROR_CODE IMPX_IMPL::allowedSegmentsForRaidLevel(CREATE_INFORMATION& request) {
    return CRaidRules::allowedSegmentsForRaidLevel(request);
}

PI::_ERROR_CODE IMPX_IMPL::CheckSelectedDrives(CREATE_INFORMATION& request) {
    return CRaidRules::CheckSelectedDrives(request);
}

PI::_ERROR_CODE IMPX_IMPL::CheckCreateInformation(CREATE_INFORMATION& request) {
    return CRaidRules::CheckCreateInformation(request);
}

PI::_ERROR_CODE IMPX_IMPL::PrepareLogicalDriveInformation(CREATE_INFORMATION& request) {
    return CRaidRules::PrepareLogicalDriveInformation(request);
}

PI::_ERROR_CODE IMPX_IMPL::RoundSizeToStripe(PI::CLogicalDrive& logicalDrive) {
    return CRaidRules::RoundSizeToStripe(logicalDrive);
}

std::uint64_t IMPX_IMPL::GetFreeDrivesOfType(CREATE_INFORMATION& request,
                                             const std::vector<PI::CDrive>& segments,
                                             std::uint64_t driveId) {
    return CRaidRules::GetFreeDrivesOfType(request, segments, driveId);
}

PI::_ERROR_CODE IMPX_IMPL::CheckDriveCounts(CREATE_INFORMATION& request) {
    request.driveCount = CRaidRules::SelectedSegmentCount(request);
    return CRaidRules::CheckCreateInformation(request);
}

} // namespace MPX
