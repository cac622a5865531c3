// The PCIe SSD plugin through the hardware plugins' contract, on the data-centre tool's stand-in: a
// drive is what comes and goes, a listing that does not parse the vendor layer's failure. Its
// cycles run on the test's thread, as the plugin's own tests run them.
#include "PluginContract.h"
#include "PluginFixture.h"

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
    std::vector<PI::CObject> Objects() { return Topology(); }
    std::vector<PI::CEvent> TakeEvents() { return Events(); }
    void AddDevice() { Simulator().Write({Drive(0), Drive(1), Drive(2)}); }
    void RemoveDevice() { Simulator().Write({Drive(1)}); }
    void FailVendorLayer() {
        Simulator().SetOutput("show -all -o json -intelssd", "{} trailing garbage");
    }
    void RecoverVendorLayer() { Simulator().Write({Drive(0), Drive(1)}); }
    void HangVendorLayer() {}
    void ReleaseVendorLayer() {}
    bool StopPlugin() { return api->Execute(PI::DEINITIALIZE, 0, nullptr) == PI::ERR_SUCCESS; }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
};

} // namespace
} // namespace DcssdTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, DcssdTest::DcssdContract);
} // namespace VxTest
