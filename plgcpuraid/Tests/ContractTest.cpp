// The VROC plugin through the hardware plugins' contract, on the VROC tool's stand-in: the SATA
// controller's pass-through disk S3 is the device that comes and goes, a failing controller listing
// the vendor layer's failure.
#include "PluginContract.h"
#include "PluginFixture.h"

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
    void FailVendorLayer() { CTestMachine::Simulator().SetFaults({{"-I -c", "fail"}}); }
    void RecoverVendorLayer() { CTestMachine::Simulator().SetFaults({}); }
    void HangVendorLayer() {}
    void ReleaseVendorLayer() {}
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
};

} // namespace
} // namespace VrocTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, VrocTest::VrocContract);
} // namespace VxTest
