// The NVMe plugin through the hardware plugins' contract, on the simulated machine: a controller is
// what comes, goes and is replaced (another serial at the same PCI address), a command that does
// not come back until the test lets it the hanging call.
#include "plgflash.h"

#include "HardwarePluginFixture.h"
#include "NVMeSimulator.h"
#include "PluginContract.h"
#include <future>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using NAMESPACE_plgflash::IPLUGINAPI_IMPL;
using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;
using namespace std::chrono_literals;

// The program directory of the test program: the object database and bin/plgflash.ini.
class CFlashMachine : public ::testing::Environment, public VxTest::PluginMachine {
public:
    void SetUp() override { InstallTree("plgflash"); }
    void TearDown() override { RemoveTree(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CFlashMachine);

SimDrive Controller(unsigned n, const std::string& serial) {
    SimDrive drive;
    drive.controller = "nvme" + std::to_string(n);
    drive.disk = drive.controller + "n1";
    drive.address = "0000:3" + std::string(1, static_cast<char>('b' + n)) + ":00.0";
    drive.serial = serial;
    return drive;
}

// Passes every command on to the machine through a gate the test may hold closed.
class CHeldCommands : public TLXX::Platform::INVMeTransport {
public:
    explicit CHeldCommands(TLXX::Platform::INVMeTransport& machine) : m_Machine(machine) {}

    std::uint32_t ReadAdminData(const std::string& devicePath,
                                const TLXX::Platform::CNVMeAdminCommand& command,
                                std::uint8_t* buffer, std::uint32_t& received) override {
        ++commands;
        gate.Pass();
        return m_Machine.ReadAdminData(devicePath, command, buffer, received);
    }

    VxTest::CGate gate;
    // The commands that reached the gate, held or passed.
    std::atomic<std::size_t> commands{0};

private:
    TLXX::Platform::INVMeTransport& m_Machine;
};

class NVMeContract : public VxTest::PluginFixture<IPLUGINAPI_IMPL> {
public:
    static constexpr const char* kPlugin = "NVMe";
    static constexpr std::int32_t kDevice = PI::OBJ_PCIE_ADAPTER;
    static constexpr std::int32_t kAdded = PI::EVT_CTRL_PNPADD;
    static constexpr std::int32_t kRemoved = PI::EVT_CTRL_PNPREMOVE;

protected:
    void SetUp() override { PrepareService(VxTest::PluginMachine::Bin() / "plgflash.ini"); }
    void TearDown() override {
        Release();
        if (held) {
            TLXX::Platform::SetNVMeTransport(previous);
        }
    }

    void StartPlugin() {
        machine.Write({Controller(0, "S1"), Controller(1, "S2")});
        Create();
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
        NumberAdapters(adapters);
        StartScanning(adapters);
    }
    void Scan() { Cycle(); }
    void AddDevice() {
        machine.Write({Controller(0, "S1"), Controller(1, "S2"), Controller(2, "S3")});
    }
    void RemoveDevice() { machine.Write({Controller(0, "S1")}); }
    void ReplaceDevice() { machine.Write({Controller(0, "S1"), Controller(1, "S9")}); }
    // The second controller, still listed, fails its Identify Controller, or answers one of
    // zeros.
    void FailVendorLayer() {
        SimDrive broken = Controller(1, "S2");
        broken.fail = {"controller"};
        machine.Write({Controller(0, "S1"), broken});
    }
    void GarbleVendorLayer() {
        SimDrive broken = Controller(1, "S2");
        broken.garble = {"controller"};
        machine.Write({Controller(0, "S1"), broken});
    }
    void RecoverVendorLayer() { machine.Write({Controller(0, "S1"), Controller(1, "S2")}); }
    void HangVendorLayer() {
        Plugin().TheWorker().SetStopBounds(50, 50);
        held = std::make_shared<CHeldCommands>(machine);
        previous = TLXX::Platform::SetNVMeTransport(held);
        held->gate.Close(true);
        Plugin().RequestScan();
        ASSERT_TRUE(VxTest::Within(30s, [this] { return held->gate.Held() > 0; }));
    }
    // Once the command comes back, a later stop ends the worker.
    void ReleaseVendorLayer() {
        held->gate.Close(false);
        Plugin().TheWorker().SetStopBounds(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
    }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    void HangScan() {
        held = std::make_shared<CHeldCommands>(machine);
        previous = TLXX::Platform::SetNVMeTransport(held);
        held->gate.Close(true);
        Plugin().RequestScan();
        ASSERT_TRUE(VxTest::Within(30s, [this] { return held->gate.Held() > 0; }));
    }
    void LetVendorLayerGo() { held->gate.Close(false); }
    // No operation of the plugin sends a drive a command: what holds the drives is the worker's
    // scan, held in a command, and the future answers once that scan's cycle has ended. The other
    // operation is one on the first controller.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        adapter = VxTest::OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
        const std::uint64_t before = PluginChangeCount();
        HangScan();
        return std::async(std::launch::async, [this, before] {
            return VxTest::Within(kCycleBound, [&] { return PluginChangeCount() > before; })
                       ? PI::ERR_SUCCESS
                       : PI::ERR_GENERAL;
        });
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        return Operation(command, adapter, PI::OP_LOCATE_DEVICE);
    }
    std::size_t OperationsStarted() { return held->commands; }
    void EndSlowOperation() { held->gate.Close(false); }

    CNVMeSimulator machine;
    std::shared_ptr<CHeldCommands> held;
    std::shared_ptr<TLXX::Platform::INVMeTransport> previous;
    std::uint64_t adapter = 0;
};

// Each query of a controller still listed that fails, and each page that describes no drive,
// keeps the controllers with their ids and values and is told once; the answers coming back bring
// no event.
TEST_F(NVMeContract, AControllerThatMisanswersKeepsItsObjectsAndIsToldOnce) {
    StartPlugin();
    TakeEvents();
    const auto serials = [this] {
        std::vector<std::pair<std::uint64_t, std::string>> values;
        for (const PI::CObject& object : Topology()) {
            values.emplace_back(object.GetID(), VxTest::Text(object, PI::PROP_SERIAL_NUMBER));
        }
        return values;
    };
    const auto known = serials();
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> answers = {
        {{"controller"}, {}}, {{"namespace"}, {}}, {{"smart"}, {}},
        {{}, {"controller"}}, {{}, {"namespace"}},
    };
    for (const auto& [fail, garble] : answers) {
        SCOPED_TRACE(testing::PrintToString(fail) + testing::PrintToString(garble));
        SimDrive broken = Controller(1, "S2");
        broken.fail = fail;
        broken.garble = garble;
        machine.Write({Controller(0, "S1"), broken});
        Scan();
        const std::vector<PI::CEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
        EXPECT_EQ(serials(), known);
        Scan();
        EXPECT_TRUE(TakeEvents().empty());
        RecoverVendorLayer();
        Scan();
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(serials(), known);
    }
}

} // namespace

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, NVMeContract);
} // namespace VxTest
