// The PCIe SSD plugin through the hardware plugins' contract, on the data-centre tool's stand-in: a
// drive is what comes and goes, a listing that does not parse the vendor layer's failure. Its
// cycles run on the test's thread, as the plugin's own tests run them, but for the scans that hang,
// which are the worker's.
#include "PluginContract.h"
#include "PluginFixture.h"
#include <future>

namespace DcssdTest {
namespace {

class DcssdContract : public DcssdPlugin {
public:
    static constexpr const char* kPlugin = "PCIe SSD";
    static constexpr std::int32_t kDevice = PI::OBJ_PCIE_ADAPTER;
    static constexpr std::int32_t kAdded = PI::EVT_CTRL_PNPADD;
    static constexpr std::int32_t kRemoved = PI::EVT_CTRL_PNPREMOVE;

protected:
    void StartPlugin() {
        Start({Drive(0), Drive(1)});
        FullScan();
    }
    void Scan() { FullScan(); }
    void AddDevice() { Simulator().Write({Drive(0), Drive(1), Drive(2)}); }
    // The first drive is pulled: its PCI function goes with it.
    void RemoveDevice() {
        Simulator().Write({Drive(1)});
        CTestMachine::Unplug("0000:5e:00.0");
    }
    void ReplaceDevice() {
        SimDrive other = Drive(1);
        other.name = "Duvuz SSD DC P3700 Series CVFT0009";
        other.info["SerialNumber"] = std::string("CVFT0009");
        Simulator().Write({Drive(0), other});
    }
    void FailVendorLayer() { std::filesystem::remove(CTestMachine::Bin() / "isdct"); }
    void GarbleVendorLayer() {
        Simulator().SetOutput("show -all -o json -intelssd", "{} trailing garbage");
    }
    void RecoverVendorLayer() {
        CDcssdSimulator::InstallTool(CTestMachine::Bin());
        Simulator().Write({Drive(0), Drive(1)});
    }
    // The worker's listing hangs; the tool's time-out lies beyond any stop of the test.
    void HangVendorLayer() {
        Plugin().SetToolTimeout(std::chrono::hours(1));
        Plugin().SetWorkerStopTimeout(50, 50);
        Simulator().SetHang(true);
        Simulator().ClearRuns();
        StartWorker();
        ASSERT_TRUE(Within(30s, [] { return !Simulator().Runs().empty(); }));
    }
    // Once the tool answers, a later stop ends the worker.
    void ReleaseVendorLayer() {
        Simulator().SetHang(false);
        Plugin().SetWorkerStopTimeout(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
    }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    // The worker's first scan, which its start brings, hangs in the tool's listing; the tool's
    // time-out lies beyond the test. The scans after it run on the test's thread again, taking
    // the data lock in turn.
    void HangScan() {
        Plugin().SetToolTimeout(std::chrono::hours(1));
        heldCycle = PluginChangeCount();
        Simulator().SetHang(true);
        Simulator().ClearRuns();
        StartWorker();
        ASSERT_TRUE(Within(30s, [] { return !Simulator().Runs().empty(); }));
    }
    // The listing answers, and the worker's scan ends.
    void LetVendorLayerGo() {
        Simulator().SetHang(false);
        ASSERT_TRUE(Within(kCycleBound, [this] { return PluginChangeCount() > heldCycle; }));
    }
    // No operation of the plugin runs the tool: what holds it is the worker's scan, held in its
    // listing, and the future answers once that scan has ended. The other operation is one on the
    // first drive's adapter, which would pass its check and run.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        adapter = OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
        HangScan();
        return std::async(std::launch::async, [this] {
            return Within(kCycleBound, [this] { return PluginChangeCount() > heldCycle; })
                       ? PI::ERR_SUCCESS
                       : PI::ERR_GENERAL;
        });
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        return Operation(command, adapter, PI::OP_LOCATE_DEVICE);
    }
    std::size_t OperationsStarted() { return Simulator().Runs().size(); }
    void EndSlowOperation() { Simulator().SetHang(false); }

    std::uint64_t heldCycle = 0;
    std::uint64_t adapter = 0;
};

} // namespace
} // namespace DcssdTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, DcssdTest::DcssdContract);
} // namespace VxTest
