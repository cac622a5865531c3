// The VROC plugin through the hardware plugins' contract, on the VROC tool's stand-in: the SATA
// controller's pass-through disk S3 is the device that comes and goes, a failing controller listing
// the vendor layer's failure, a controller listing that does not end until the test lets it the
// hanging call.
#include "PluginContract.h"
#include "PluginFixture.h"

#include <future>

namespace VrocTest {
namespace {

class VrocContract : public VrocPlugin {
public:
    static constexpr const char* kPlugin = "VROC";
    static constexpr std::int32_t kDevice = PI::OBJ_PHYSICAL_DRIVE;
    static constexpr std::int32_t kAdded = PI::EVT_PNPADD;
    static constexpr std::int32_t kRemoved = PI::EVT_PNPREMOVE;

protected:
    void StartPlugin() { Start(); }
    void Scan() { Cycle(); }
    void AddDevice() {
        SimController controller = SataController();
        controller.disks.push_back(Disk("0-4-0-0", "S4", "Pass through"));
        CTestMachine::Simulator().Write({controller});
    }
    void RemoveDevice() {
        SimController controller = SataController();
        controller.disks.pop_back();
        CTestMachine::Simulator().Write({controller});
    }
    void ReplaceDevice() {
        SimController controller = SataController();
        controller.disks.back().serial = "S5";
        CTestMachine::Simulator().Write({controller});
    }
    void FailVendorLayer() { CTestMachine::Simulator().SetFaults({{"-I -c", "fail"}}); }
    void GarbleVendorLayer() {
        CTestMachine::Simulator().SetFaults({{"-I -v", "garbage", "#### no listing ####"}});
    }
    void RecoverVendorLayer() { CTestMachine::Simulator().SetFaults({}); }
    // The worker's controller listing hangs; the tool's time-out lies beyond any stop of the test.
    void HangVendorLayer() {
        Plugin().SetToolTimeout(std::chrono::hours(1));
        Plugin().SetStopTimeout(50, 50);
        const int before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().SetFaults({{"-I -c", "hang"}});
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
    }
    // Once the tool answers, a later stop ends the worker.
    void ReleaseVendorLayer() {
        CTestMachine::Simulator().SetFaults({});
        Plugin().SetStopTimeout(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
    }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    // The controller listing, the scan's first run, hangs until the plugin's time-out kills it.
    static constexpr bool kHangFailsTheScan = true;
    void HangScan() {
        Plugin().SetToolTimeout(100ms);
        const int before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().SetFaults({{"-I -c", "hang"}});
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
    }
    // A cycle that the time-out ended, then the tool answers again.
    void LetVendorLayerGo() {
        Cycle();
        Plugin().SetToolTimeout(toolTimeout);
        CTestMachine::Simulator().SetFaults({});
    }
    // A delete of the volume whose tool run hangs; the topology waits for it.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        Plugin().SetToolTimeout(std::chrono::hours(1));
        volume = VxTest::OfType(Topology(), PI::OBJ_LOGICAL_DRIVE)->GetID();
        const int before = CTestMachine::Simulator().Hangs();
        CTestMachine::Simulator().SetFaults({{"-M -D", "hang"}});
        std::future<PI::_ERROR_CODE> slow =
            std::async(std::launch::async, [this] { return Operate(PI::EXECUTE_OPERATION); });
        EXPECT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
        return slow;
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        return Operation(command, volume, PI::OP_DELETE);
    }
    std::size_t OperationsStarted() { return CTestMachine::Simulator().Commands().size(); }
    void EndSlowOperation() {
        CTestMachine::Simulator().SetFaults({});
        Plugin().SetToolTimeout(toolTimeout);
    }

    std::uint64_t volume = 0;
};

} // namespace
} // namespace VrocTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, VrocTest::VrocContract);
} // namespace VxTest
