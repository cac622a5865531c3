// The Fusion-io plugin through the hardware plugins' contract, on the VSL library's stand-in: an
// ioMemory device is what comes and goes, a state the library cannot read the vendor layer's
// failure, a serial answered empty its garbage, a device open that waits until the test lets it go
// the hanging call.
#include "PluginContract.h"
#include "PluginFixture.h"
#include <future>

namespace IoMemoryTest {
namespace {

class FusionIOContract : public FusionIOPlugin {
public:
    static constexpr const char* kPlugin = "Fusion-io";
    static constexpr std::int32_t kDevice = PI::OBJ_PCIE_ADAPTER;
    static constexpr std::int32_t kAdded = PI::EVT_CTRL_PNPADD;
    static constexpr std::int32_t kRemoved = PI::EVT_CTRL_PNPREMOVE;

protected:
    void StartPlugin() {
        Write({IoDrive(0), IoDrive(1)});
        Start();
        Cycle();
    }
    void Scan() { Cycle(); }
    void AddDevice() { Write({IoDrive(0), IoDrive(1), IoDrive(2)}); }
    // The second device is pulled: its PCI function goes with it.
    void RemoveDevice() {
        Write({IoDrive(0)});
        CTestMachine::Unplug("0000:06:00.0");
    }
    void ReplaceDevice() {
        SimDevice other = IoDrive(1);
        other.values["serial_number"] = std::string("SN9");
        Write({IoDrive(0), other});
    }
    // The second device's serial answered empty.
    void GarbleVendorLayer() {
        SimDevice garbled = IoDrive(1);
        garbled.values["serial_number"] = std::string();
        Write({IoDrive(0), garbled});
    }
    void FailVendorLayer() {
        std::ofstream(Simulator().StateFile(), std::ios::trunc) << "{ not a machine";
    }
    void RecoverVendorLayer() { Write({IoDrive(0), IoDrive(1)}); }
    void HangVendorLayer() {
        Plugin().SetStopTimeout(50, 50);
        const std::uint64_t before = Simulator().Hangs();
        Simulator().Hang(true);
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return Simulator().Hangs() > before; }));
    }
    // Once the open comes back, a later stop ends the worker, and the library was not finished
    // under it.
    void ReleaseVendorLayer() {
        Simulator().Hang(false);
        Plugin().SetStopTimeout(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
        EXPECT_EQ(Simulator().CallsWhileClosed(), 0u);
    }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    void HangScan() {
        const std::uint64_t before = Simulator().Hangs();
        Simulator().Hang(true);
        Plugin().RequestScan();
        ASSERT_TRUE(Within(30s, [&] { return Simulator().Hangs() > before; }));
    }
    void LetVendorLayerGo() { Simulator().Hang(false); }
    // A format of the first device's drive, which the library holds in its wait for the result;
    // the other operation is the same format.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        SimDevice held = IoDrive(0);
        held.operations["format"] = {0, true, 0};
        Write({held, IoDrive(1)});
        drive = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetID();
        std::future<PI::_ERROR_CODE> slow =
            std::async(std::launch::async, [this] { return Operate(PI::EXECUTE_OPERATION); });
        EXPECT_TRUE(Within(30s, [] { return Simulator().OperationsWaiting() == 1; }));
        return slow;
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        return Operation(command, drive, PI::OP_FORMAT_DEVICE);
    }
    // What the library was asked to change on both devices, and the operations it holds.
    std::size_t OperationsStarted() {
        return Simulator().Requests(0).size() + Simulator().Requests(1).size() +
               Simulator().OperationsWaiting();
    }
    void EndSlowOperation() { Simulator().Release(0, "format"); }

    std::uint64_t drive = 0;
};

} // namespace
} // namespace IoMemoryTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, IoMemoryTest::FusionIOContract);
} // namespace VxTest
