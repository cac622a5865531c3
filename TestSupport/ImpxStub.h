// A core client interface whose every call fails (ERR_GENERAL) and whose wake-up event is its own:
// a test's fake core derives from it and answers only the calls it is about.
#pragma once

#include "MPX.h"
#include "PiObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CoreTests {

class ImpxStub : public MPX::IMPX {
public:
    ImpxStub() { m_Wakeup.Init(false, false); }

    PI::_ERROR_CODE Initialize(const MPX::ClientInfo&) override { return PI::ERR_SUCCESS; }
    TLX::Threading::CEvent GetWakeupEvent() override { return m_Wakeup; }
    TLX::Threading::CWaitHandle GetHandle() override {
        return static_cast<TLX::Threading::CWaitHandle>(m_Wakeup);
    }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t) override {
        objects.clear();
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t, PI::COperation&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetRaidLevelInformation(MPX::CREATE_INFORMATION&, bool) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckDriveCounts(MPX::CREATE_INFORMATION&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE GetProperty(std::uint64_t, PI::CProperty&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE SetProperty(std::uint64_t, PI::CProperty&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE CheckOperation(std::uint64_t, PI::COperation&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>&, std::uint64_t,
                                 std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>&, std::uint64_t,
                                          std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE AdaptContainerProperties(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    void TraceSegments(const std::vector<PI::CDrive>&, const std::string&) override {}
    PI::_ERROR_CODE AdaptContainer(MPX::CREATE_INFORMATION&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE UpdateCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckDriveSegment(MPX::CREATE_INFORMATION&, std::int64_t,
                                      std::int64_t) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE checkCreateAllowed(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE allowedSegmentsForRaidLevel(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckSelectedDrives(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE PrepareLogicalDriveInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive&) override { return PI::ERR_GENERAL; }
    std::uint64_t GetFreeDrivesOfType(MPX::CREATE_INFORMATION&, const std::vector<PI::CDrive>&,
                                      std::uint64_t) override {
        return 0;
    }
    PI::_ERROR_CODE GetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE SetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE ChangeTask(std::uint64_t, const MPX::TaskChange&, PI::CTask&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE DeleteTask(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE GetPartitionInformation(const std::string&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetPartitionInformation(const TLX::Strings::CStringRef&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetGUIDIndexInformation(std::vector<PI::CObject>&, std::uint64_t,
                                            PI::_OPERATION_ID,
                                            std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }

protected:
    TLX::Threading::CEvent m_Wakeup;
};

} // namespace CoreTests
