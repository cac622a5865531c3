// The Marvell plugin through the hardware plugins' contract, on the management library's stand-in:
// the mirror adapter's free disk is the device that comes and goes, a failing adapter record the
// vendor layer's failure, a disk list that counts more disks than it can hold its garbage, a
// library call that waits until the test lets it go the hanging one.
#include "Linux/MvApi_Linux.h"
#include "PluginContract.h"
#include "PluginFixture.h"

#include <future>

namespace MarvellTest {
namespace {

class MarvellContract : public MarvellPlugin {
public:
    static constexpr const char* kPlugin = "Marvell";
    static constexpr std::int32_t kDevice = PI::OBJ_PHYSICAL_DRIVE;
    static constexpr std::int32_t kAdded = PI::EVT_PNPADD;
    static constexpr std::int32_t kRemoved = PI::EVT_PNPREMOVE;

protected:
    void StartPlugin() {
        Write({MirrorAdapter()});
        Start();
    }
    void Scan() { Cycle(); }
    void AddDevice() {
        SimAdapter adapter = MirrorAdapter();
        SimDisk disk = adapter.disks.back();
        disk.id = 3;
        disk.serial = "S3";
        adapter.disks.push_back(disk);
        Write({adapter});
    }
    void RemoveDevice() {
        SimAdapter adapter = MirrorAdapter();
        adapter.disks.pop_back();
        Write({adapter});
    }
    void ReplaceDevice() {
        SimAdapter adapter = MirrorAdapter();
        adapter.disks.back().serial = "S9";
        Write({adapter});
    }
    // The disk list says it holds more disks than the buffer was asked to hold.
    void GarbleVendorLayer() {
        SimAdapter adapter = MirrorAdapter();
        adapter.garble["MV_PD_GetHDInfo_Ext"] = {{MvApi::HEADER_RETURNED, {9, 0}}};
        Write({adapter});
    }
    void FailVendorLayer() {
        SimAdapter adapter = MirrorAdapter();
        adapter.fail["MV_Adapter_GetInfo"] = 7;
        Write({adapter});
    }
    void RecoverVendorLayer() { Write({MirrorAdapter()}); }
    void HangVendorLayer() {
        Plugin().SetWorkerStopTimeout(50, 50);
        const std::uint64_t before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().Hang(true);
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
    }
    // Once the call comes back, a later stop ends the worker, and the library was not closed
    // under it.
    void ReleaseVendorLayer() {
        CTestMachine::Simulator().Hang(false);
        Plugin().SetWorkerStopTimeout(15000, 15000);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
        EXPECT_EQ(CTestMachine::Simulator().CallsWhileClosed(), 0u);
    }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    void HangScan() {
        const std::uint64_t before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().Hang(true);
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
    }
    void LetVendorLayerGo() { CTestMachine::Simulator().Hang(false); }
    // A delete of the mirror held in the library; the topology waits for it, so the other
    // operation is the mirror's delete too.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        volume = OfType(Topology(), PI::OBJ_LOGICAL_DRIVE)->GetID();
        const std::uint64_t before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().Hang(true);
        std::future<PI::_ERROR_CODE> slow =
            std::async(std::launch::async, [this] { return Operate(PI::EXECUTE_OPERATION); });
        EXPECT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
        return slow;
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        return Operation(command, volume, PI::OP_DELETE);
    }
    std::size_t OperationsStarted() { return CTestMachine::Simulator().RequestCalls().size(); }
    void EndSlowOperation() { CTestMachine::Simulator().Hang(false); }

    std::uint64_t volume = 0;
};

} // namespace
} // namespace MarvellTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, MarvellTest::MarvellContract);
} // namespace VxTest
