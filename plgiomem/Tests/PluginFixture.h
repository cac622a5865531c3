// The plugin's fixture: the shared hardware-plugin fixture with the devices' PCI functions, the VSL
// library's state file and the operations the tests run.
#pragma once

#include "plgiomem.h"

#include "HardwarePluginFixture.h"
#include "TestMachine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace IoMemoryTest {

using namespace std::chrono_literals;
using NAMESPACE_plgiomem::IPLUGINAPI_IMPL;
using VxTest::Choice;
using VxTest::gWakeups;
using VxTest::Ids;
using VxTest::Messages;
using VxTest::OfType;
using VxTest::Text;
using VxTest::Within;

inline constexpr std::uint64_t GB = 1000ULL * 1000 * 1000;

inline std::vector<int> Additional(const PI::CObject& object) {
    std::vector<int> values, choices;
    if (const PI::CProperty* property = object.FindProperty(PI::PROP_ADDITIONAL_STATUS)) {
        property->GetValue(values, choices);
    }
    return values;
}

class FusionIOPlugin : public VxTest::PluginFixture<IPLUGINAPI_IMPL> {
protected:
    void SetUp() override {
        CTestMachine::InstallDevices();
        PrepareService(CTestMachine::Bin() / "plgiomem.ini");
        std::filesystem::remove(CTestMachine::Simulator().StateFile());
    }

    static void Write(const std::vector<SimDevice>& devices, std::uint64_t notReady = 0) {
        SimMachine machine;
        machine.devices = devices;
        machine.notReady = notReady;
        CTestMachine::Simulator().Write(machine);
    }
    static CIoMemorySimulator& Simulator() { return CTestMachine::Simulator(); }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters, unsigned retryDelay = 5) {
        Create();
        Plugin().SetInitRetryDelay(retryDelay);
        return api->Execute(PI::INITIALIZE, 0, &adapters);
    }

    // Initialises, numbers the adapters from 0 and starts the worker.
    void Start() {
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        NumberAdapters(adapters);
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    }

    PI::_ERROR_CODE Check(std::uint64_t object, std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return api->Execute(PI::CHECK_OPERATION, object, &operation);
    }
    PI::_ERROR_CODE Execute(std::uint64_t object, std::int32_t id,
                            const std::vector<PI::CProperty>& parameters = {}) {
        PI::COperation operation;
        operation.SetID(id);
        operation.SetProperties(parameters);
        return api->Execute(PI::EXECUTE_OPERATION, object, &operation);
    }
};

} // namespace IoMemoryTest
