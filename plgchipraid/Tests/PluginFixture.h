// The plugin's fixture: the shared hardware-plugin fixture with the Marvell state file and a core
// that can take its time over a wake-up.
#pragma once

#include "plgchipraid.h"

#include "HardwarePluginFixture.h"
#include "TestMachine.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace MarvellTest {

using namespace std::chrono_literals;
using NAMESPACE_plgchipraid::IPLUGINAPI_IMPL;
using VxTest::Choice;
using VxTest::gHeld;
using VxTest::gHold;
using VxTest::gWakeups;
using VxTest::OfType;
using VxTest::Text;
using VxTest::Within;

// A core that takes its time over a wake-up: the worker is then still running after its cycle.
inline std::atomic<bool> gSlowWakeup{false};
inline std::atomic<bool> gInWakeup{false};
inline std::atomic<bool> gWakeupDone{false};
inline void SlowWakeup() {
    if (gSlowWakeup) {
        gInWakeup = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        gWakeupDone = true;
    }
}

class MarvellPlugin : public VxTest::PluginFixture<IPLUGINAPI_IMPL> {
protected:
    void SetUp() override {
        PrepareService(CTestMachine::Bin() / "plgchipraid.ini");
        std::filesystem::remove(CTestMachine::Simulator().StateFile());
        VxTest::gOnWakeup = &SlowWakeup;
        gSlowWakeup = false;
        gInWakeup = false;
        gWakeupDone = false;
    }

    void Write(const std::vector<SimAdapter>& adapters, unsigned delayMs = 0) {
        SimMachine machine;
        machine.adapters = adapters;
        machine.delayMs = delayMs;
        CTestMachine::Simulator().Write(machine);
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        Create();
        return api->Execute(PI::INITIALIZE, 0, &adapters);
    }

    // Initialises, numbers the adapters from 0 and waits for the worker's first cycle.
    void Start() {
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        NumberAdapters(adapters);
        StartScanning(adapters);
    }

    std::vector<std::string> Associations() {
        return Sql("SELECT LD_UNIQUE_ID || ' ' || PD_UNIQUE_ID FROM PDLDAssociationClass "
                   "ORDER BY 1;");
    }
};

} // namespace MarvellTest
