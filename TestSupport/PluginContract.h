// The contract every hardware plugin keeps towards the core, one table of rows run on each plugin
// through that plugin's own test fixture and simulator (and its identity rows,
// PluginIdentityRows.h, run on the installed service for every family): start and first scan, a
// device added, a device removed, a device replaced by another at the same place, the vendor layer
// failing or answering garbage and then recovering, a scan's vendor call hanging and then coming
// back, an operation while another one is held in the vendor layer, and a stop while a vendor call
// hangs. A plugin's test program instantiates the suite with its fixture, which adds these members
// (all on the test's thread, each returning once what it did is done):
//
//   static constexpr const char* kPlugin;   the plugin's name in the table below
//   static constexpr std::int32_t kDevice;  the type of the objects that come and go
//   static constexpr std::int32_t kAdded;   the events their coming and going raise
//   static constexpr std::int32_t kRemoved;
//   void StartPlugin();                     INITIALIZE, SET_ADAPTER_IDS and the first scan
//   void Scan();                            one more worker cycle, waited for by its end
//   std::vector<PI::CObject> Objects();     the topology
//   std::vector<PI::CEvent> TakeEvents();   the events raised since the last call
//   void AddDevice();                       the machine gains a device of kDevice
//   void RemoveDevice();                    the machine loses a device of kDevice
//   void ReplaceDevice();                   a device of kDevice gives way to another (another
//                                           serial) at the same place
//   void FailVendorLayer();                 the vendor layer fails its scans
//   void GarbleVendorLayer();               the vendor layer answers what does not parse or
//                                           what no device could give
//   void RecoverVendorLayer();              the vendor layer answers again, the machine unchanged
//   void HangVendorLayer();                 a vendor call of the worker hangs (returns once it
//                                           does) and stop bounds that it cannot meet
//   void ReleaseVendorLayer();              the hanging call may end, and a later stop ends the
//                                           worker
//   void HangScan();                        a vendor call of the worker's next scan hangs (returns
//                                           once it does); the plugin's own time-out may end it
//   void LetVendorLayerGo();                the hanging call may end (or the plugin's own time-out
//                                           has ended it); the plugin keeps running
//   std::future<PI::_ERROR_CODE> BeginSlowOperation();
//                                           an operation whose vendor call is held (returns once it
//                                           is) and a short bound for the operations that follow;
//                                           for a plugin none of whose operations reaches the
//                                           vendor layer, the worker's scan held in its vendor
//                                           call, whose future answers once that scan has ended
//   PI::_ERROR_CODE Operate(std::uint32_t command);
//                                           CHECK_OPERATION or EXECUTE_OPERATION of another
//                                           operation, its answer
//   std::size_t OperationsStarted();        the operations that reached the vendor layer so far
//   void EndSlowOperation();                the held operation's call may end
//   (optional) static constexpr bool kHangFailsTheScan;
//                                           the plugin's own time-out ends a hanging call, so that
//                                           the scan it held failed
//   bool StopPlugin();                      DEINITIALIZE, true when it answered success
//   bool WorkerGivenUp();                   whether that stop gave the worker up
//
// Every expectation waits for a condition (a cycle's end, a hanging call's count), not for a time;
// a limit only ends a test that would otherwise hang.
#pragma once

#include "PiObjects.h"
#include "PiPluginApi.h"
#include "PluginIdentityRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <string_view>
#include <vector>

namespace VxTest {

enum class ContractRow {
    StartAndScan,
    DeviceAdded,
    DeviceRemoved,
    DeviceReplaced,
    VendorLayerFails,
    VendorLayerGarbles,
    VendorLayerHangs,
    OperationWhileSlow,
    StopWhileHung
};

// A plugin left out of a row: the row stands as written, and the plugin is run through it once
// it meets it.
struct ContractExclusion {
    std::string_view plugin;
    ContractRow row;
    std::string_view reason;
};

// Every plugin meets every row now; a plugin that is added before it does is listed here.
inline constexpr std::array<ContractExclusion, 0> CONTRACT_EXCLUSIONS{};

template <class Plugin>
class HardwareContract : public Plugin {
protected:
    // Skips the row for a plugin the table leaves out of it, with the table's reason.
    bool LeftOut(ContractRow row) {
        for (const ContractExclusion& exclusion : CONTRACT_EXCLUSIONS) {
            if (exclusion.plugin == Plugin::kPlugin && exclusion.row == row) {
                return true;
            }
        }
        return false;
    }
    static std::string_view Reason(ContractRow row) {
        for (const ContractExclusion& exclusion : CONTRACT_EXCLUSIONS) {
            if (exclusion.plugin == Plugin::kPlugin && exclusion.row == row) {
                return exclusion.reason;
            }
        }
        return {};
    }

    std::set<std::uint64_t> Ids(std::int32_t type = -1) {
        std::set<std::uint64_t> ids;
        for (const PI::CObject& object : this->Objects()) {
            if (type < 0 || object.GetType() == type) {
                ids.insert(object.GetID());
            }
        }
        return ids;
    }

    // The vendor layer broken as the plugin's member does it keeps the model and is told once, and
    // its recovery brings no event and the same ids.
    void ExpectTheModelKept(const std::function<void()>& breakIt) {
        this->StartPlugin();
        this->TakeEvents();
        const std::set<std::uint64_t> before = this->Ids();
        breakIt();
        this->Scan();
        const std::vector<PI::CEvent> failed = this->TakeEvents();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
        EXPECT_EQ(this->Ids(), before);
        // Told once while the failure lasts.
        this->Scan();
        EXPECT_TRUE(this->TakeEvents().empty());
        EXPECT_EQ(this->Ids(), before);
        this->RecoverVendorLayer();
        this->Scan();
        EXPECT_TRUE(this->TakeEvents().empty()) << "no remove or add event after recovery";
        EXPECT_EQ(this->Ids(), before);
    }

    static std::size_t Count(const std::vector<PI::CEvent>& events, std::int32_t message) {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [message](const PI::CEvent& event) {
                return event.GetMessageA() == message;
            }));
    }
};

TYPED_TEST_SUITE_P(HardwareContract);

#define VX_CONTRACT_ROW(row)                                                                       \
    if (this->LeftOut(row)) {                                                                      \
        GTEST_SKIP() << TypeParam::kPlugin << ": " << this->Reason(row);                           \
    }

TYPED_TEST_P(HardwareContract, StartsAndScansItsMachine) {
    VX_CONTRACT_ROW(ContractRow::StartAndScan);
    this->StartPlugin();
    const std::vector<PI::CObject> objects = this->Objects();
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.front().GetType(), PI::OBJ_PLUGIN);
    EXPECT_FALSE(this->Ids(TypeParam::kDevice).empty());
    // A second scan of the same machine finds nothing new.
    this->TakeEvents();
    const std::set<std::uint64_t> ids = this->Ids();
    this->Scan();
    EXPECT_TRUE(this->TakeEvents().empty());
    EXPECT_EQ(this->Ids(), ids);
}

TYPED_TEST_P(HardwareContract, ADeviceAddedRaisesItsAddEventAndKeepsTheOthers) {
    VX_CONTRACT_ROW(ContractRow::DeviceAdded);
    this->StartPlugin();
    this->TakeEvents();
    const std::set<std::uint64_t> before = this->Ids();
    const std::set<std::uint64_t> devices = this->Ids(TypeParam::kDevice);
    this->AddDevice();
    this->Scan();
    const std::set<std::uint64_t> after = this->Ids();
    const std::set<std::uint64_t> devicesAfter = this->Ids(TypeParam::kDevice);
    std::vector<std::uint64_t> added;
    std::set_difference(devicesAfter.begin(), devicesAfter.end(), devices.begin(), devices.end(),
                        std::back_inserter(added));
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(devicesAfter.size(), devices.size() + 1);
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    const std::vector<PI::CEvent> events = this->TakeEvents();
    EXPECT_EQ(this->Count(events, TypeParam::kAdded), 1u);
    EXPECT_EQ(this->Count(events, TypeParam::kRemoved), 0u);
}

TYPED_TEST_P(HardwareContract, ADeviceRemovedRaisesItsRemoveEventAndKeepsTheOthers) {
    VX_CONTRACT_ROW(ContractRow::DeviceRemoved);
    this->StartPlugin();
    this->TakeEvents();
    const std::set<std::uint64_t> before = this->Ids();
    const std::set<std::uint64_t> devices = this->Ids(TypeParam::kDevice);
    this->RemoveDevice();
    this->Scan();
    const std::set<std::uint64_t> after = this->Ids();
    const std::set<std::uint64_t> devicesAfter = this->Ids(TypeParam::kDevice);
    EXPECT_EQ(devicesAfter.size() + 1, devices.size());
    EXPECT_TRUE(
        std::includes(devices.begin(), devices.end(), devicesAfter.begin(), devicesAfter.end()));
    // The others keep their objects.
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    const std::vector<PI::CEvent> events = this->TakeEvents();
    EXPECT_EQ(this->Count(events, TypeParam::kRemoved), 1u);
    EXPECT_EQ(this->Count(events, TypeParam::kAdded), 0u);
}

// A new identity at the old place is another device: the old one's remove, the new one's add, and
// no object that carries the old one's id on.
TYPED_TEST_P(HardwareContract, ADeviceReplacedAtItsPlaceIsRemovedAndTheOtherAdded) {
    VX_CONTRACT_ROW(ContractRow::DeviceReplaced);
    this->StartPlugin();
    this->TakeEvents();
    const std::set<std::uint64_t> devices = this->Ids(TypeParam::kDevice);
    this->ReplaceDevice();
    this->Scan();
    const std::set<std::uint64_t> devicesAfter = this->Ids(TypeParam::kDevice);
    std::vector<std::uint64_t> kept;
    std::set_intersection(devices.begin(), devices.end(), devicesAfter.begin(), devicesAfter.end(),
                          std::back_inserter(kept));
    EXPECT_EQ(devicesAfter.size(), devices.size());
    EXPECT_EQ(kept.size() + 1, devices.size());
    const std::vector<PI::CEvent> events = this->TakeEvents();
    EXPECT_EQ(this->Count(events, TypeParam::kRemoved), 1u);
    EXPECT_EQ(this->Count(events, TypeParam::kAdded), 1u);
}

TYPED_TEST_P(HardwareContract, AFailingVendorLayerKeepsTheModelAndTellsOfItOnce) {
    VX_CONTRACT_ROW(ContractRow::VendorLayerFails);
    this->ExpectTheModelKept([this] { this->FailVendorLayer(); });
}

TYPED_TEST_P(HardwareContract, AVendorLayerAnsweringGarbageKeepsTheModelAndTellsOfItOnce) {
    VX_CONTRACT_ROW(ContractRow::VendorLayerGarbles);
    this->ExpectTheModelKept([this] { this->GarbleVendorLayer(); });
}

// A scan whose vendor call hangs and then comes back (or is ended by the plugin's own time-out)
// keeps the model: no object goes or comes, a scan that failed by it is told once, and the scans
// after the recovery find the same objects with the same ids.
TYPED_TEST_P(HardwareContract, AVendorLayerHangingThenRecoveringKeepsTheModel) {
    VX_CONTRACT_ROW(ContractRow::VendorLayerHangs);
    this->StartPlugin();
    this->TakeEvents();
    const std::set<std::uint64_t> before = this->Ids();
    this->HangScan();
    this->LetVendorLayerGo();
    this->Scan();
    const std::vector<PI::CEvent> events = this->TakeEvents();
    EXPECT_EQ(this->Count(events, TypeParam::kRemoved), 0u);
    EXPECT_EQ(this->Count(events, TypeParam::kAdded), 0u);
    if constexpr (requires { TypeParam::kHangFailsTheScan; }) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
    } else {
        EXPECT_TRUE(events.empty()) << "a call that came back late is no failure";
    }
    EXPECT_EQ(this->Ids(), before);
    this->RecoverVendorLayer();
    this->Scan();
    EXPECT_TRUE(this->TakeEvents().empty()) << "no remove or add event after recovery";
    EXPECT_EQ(this->Ids(), before);
}

// While an operation is held in the vendor layer, another one answers busy within the plugin's
// bound (the limit here only ends a plugin that waits without one) and reaches nothing; the held
// one is not answered as failed while it runs, and answers success once its call ends.
TYPED_TEST_P(HardwareContract, AnOperationWhileTheVendorLayerIsSlowAnswersBusyAndStartsNothing) {
    VX_CONTRACT_ROW(ContractRow::OperationWhileSlow);
    this->StartPlugin();
    std::future<PI::_ERROR_CODE> slow = this->BeginSlowOperation();
    const std::size_t started = this->OperationsStarted();
    for (const std::uint32_t command : {PI::EXECUTE_OPERATION, PI::CHECK_OPERATION}) {
        std::future<PI::_ERROR_CODE> other =
            std::async(std::launch::async, [this, command] { return this->Operate(command); });
        if (other.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            this->EndSlowOperation();
            ADD_FAILURE() << "command " << command << " waited for the slow vendor layer unbounded";
            other.wait();
            slow.wait();
            return;
        }
        EXPECT_EQ(other.get(), PI::ERR_PLUGIN_BUSY) << "command " << command;
    }
    EXPECT_EQ(this->OperationsStarted(), started);
    EXPECT_NE(slow.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the held operation was answered while its call still runs";
    this->EndSlowOperation();
    EXPECT_EQ(slow.get(), PI::ERR_SUCCESS);
}

TYPED_TEST_P(HardwareContract, AStopWhileAVendorCallHangsReturnsAndGivesTheWorkerUp) {
    VX_CONTRACT_ROW(ContractRow::StopWhileHung);
    this->StartPlugin();
    this->HangVendorLayer();
    EXPECT_TRUE(this->StopPlugin());
    EXPECT_TRUE(this->WorkerGivenUp());
    this->ReleaseVendorLayer();
}

REGISTER_TYPED_TEST_SUITE_P(HardwareContract, StartsAndScansItsMachine,
                            ADeviceAddedRaisesItsAddEventAndKeepsTheOthers,
                            ADeviceRemovedRaisesItsRemoveEventAndKeepsTheOthers,
                            ADeviceReplacedAtItsPlaceIsRemovedAndTheOtherAdded,
                            AFailingVendorLayerKeepsTheModelAndTellsOfItOnce,
                            AVendorLayerAnsweringGarbageKeepsTheModelAndTellsOfItOnce,
                            AVendorLayerHangingThenRecoveringKeepsTheModel,
                            AnOperationWhileTheVendorLayerIsSlowAnswersBusyAndStartsNothing,
                            AStopWhileAVendorCallHangsReturnsAndGivesTheWorkerUp);

#undef VX_CONTRACT_ROW

} // namespace VxTest
