// The plugin's fixture: the shared hardware-plugin fixture with the drives' PCI functions and the
// tool, cycles on the test's thread, and the console of INITIALIZE.
#pragma once

#include "plgdcssd.h"

#include "HardwarePluginFixture.h"
#include "TestMachine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace DcssdTest {

using namespace std::chrono_literals;
using NAMESPACE_plgdcssd::IPLUGINAPI_IMPL;
using VxTest::Choice;
using VxTest::gWakeups;
using VxTest::Ids;
using VxTest::Messages;
using VxTest::Number;
using VxTest::OfType;
using VxTest::Text;
using VxTest::Within;

class DcssdPlugin : public VxTest::PluginFixture<IPLUGINAPI_IMPL> {
protected:
    void SetUp() override {
        CTestMachine::InstallDevices();
        CDcssdSimulator::InstallTool(CTestMachine::Bin());
        PrepareService(CTestMachine::Bin() / "plgdcssd.ini");
        std::filesystem::remove(CTestMachine::Bin() / "CustomOpts.ini");
    }

    static CDcssdSimulator& Simulator() { return CTestMachine::Simulator(); }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        Create();
        Plugin().SetRefreshPause(0);
        ::testing::internal::CaptureStdout();
        const PI::_ERROR_CODE result = api->Execute(PI::INITIALIZE, 0, &adapters);
        console = ::testing::internal::GetCapturedStdout();
        return result;
    }
    // Initialises with the drives and numbers the adapters from 0, as the core does, without
    // starting the worker.
    void Start(const std::vector<SimDrive>& drives) {
        Simulator().Write(drives);
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        NumberAdapters(adapters);
        numbered = adapters;
        Simulator().ClearRuns();
    }
    // Starts the worker as the core's SET_ADAPTER_IDS does.
    void StartWorker() { ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), 0); }

    // One cycle on the test's thread, a full scan or a health refresh; whether it woke the core.
    bool Woke(bool& due) {
        const int before = gWakeups;
        Plugin().Cycle(due);
        return gWakeups > before;
    }
    bool FullScan() {
        bool due = true;
        return Woke(due);
    }
    bool Refresh(bool* scanStillDue = nullptr) {
        bool due = false;
        const bool wake = Woke(due);
        if (scanStillDue != nullptr) {
            *scanStillDue = due;
        }
        return wake;
    }

    std::string console;
    std::vector<PI::CAdapterID> numbered;
};

} // namespace DcssdTest
