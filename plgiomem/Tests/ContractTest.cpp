// The Fusion-io plugin through the hardware plugins' contract, on the VSL library's stand-in: an
// ioMemory device is what comes and goes, a state the library cannot read the vendor layer's
// failure.
#include "PluginContract.h"
#include "PluginFixture.h"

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
    void RemoveDevice() { Write({IoDrive(0)}); }
    void FailVendorLayer() {
        std::ofstream(Simulator().StateFile(), std::ios::trunc) << "{ not a machine";
    }
    void RecoverVendorLayer() { Write({IoDrive(0), IoDrive(1)}); }
    void HangVendorLayer() {}
    void ReleaseVendorLayer() {}
    // The plugin does not tell (the table leaves it out of the row).
    bool WorkerGivenUp() { return false; }
};

} // namespace
} // namespace IoMemoryTest

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, IoMemoryTest::FusionIOContract);
} // namespace VxTest
