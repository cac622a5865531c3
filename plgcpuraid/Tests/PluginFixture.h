// The plugin's fixture: the shared hardware-plugin fixture with the VROC drivers and tool, the
// tool's time-out, the console of INITIALIZE and the ids of named objects.
#pragma once

#include "plgcpuraid.h"

#include "HardwarePluginFixture.h"
#include "TestMachine.h"

#include <chrono>
#include <string>
#include <vector>

namespace VrocTest {

using namespace std::chrono_literals;
using NAMESPACE_plgcpuraid::IPLUGINAPI_IMPL;
using Args = std::vector<std::string>;
using VxTest::gHeld;
using VxTest::gHold;
using VxTest::gWakeups;
using VxTest::Text;
using VxTest::Within;

inline SimDisk Disk(const std::string& id, const std::string& serial, const std::string& usage) {
    SimDisk disk;
    disk.id = id;
    disk.serial = serial;
    disk.usage = usage;
    return disk;
}

// The SATA controller: an array of S1 and S2 with a mirror on it, and S3, a disk of its own.
inline SimController SataController() {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Array member"),
                        Disk("0-2-0-0", "S2", "Array member"),
                        Disk("0-3-0-0", "S3", "Pass through")};
    SimArray array;
    array.disks = {"0-1-0-0", "0-2-0-0"};
    array.volumes = {SimVolume()};
    controller.arrays = {array};
    return controller;
}

class VrocPlugin : public VxTest::PluginFixture<IPLUGINAPI_IMPL> {
protected:
    void SetUp() override {
        PrepareService(CTestMachine::Bin() / "plgcpuraid.ini");
        CTestMachine::Drivers("7.5.0.1152", "", "7.5.0.2014");
        CTestMachine::Simulator().Write({SataController()});
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        Create();
        ::testing::internal::CaptureStdout();
        const PI::_ERROR_CODE result = api->Execute(PI::INITIALIZE, 0, &adapters);
        console = ::testing::internal::GetCapturedStdout();
        // The start's listings run within the plugin's own bound, which a slow machine needs;
        // the test's bound, short for the hangs it makes, holds from the worker's first cycle on.
        Plugin().SetToolTimeout(toolTimeout);
        return result;
    }

    // Initialises, numbers the adapters from 0 and waits for the worker's first cycle.
    void Start() {
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        NumberAdapters(adapters);
        StartScanning(adapters);
    }

    // Puts a fresh machine in place and lets the worker read it, for a test that runs each of its
    // operations on one: the plugin holds the disks an operation took as taken until a scan after
    // it has read them, whatever the machine says meanwhile. Two cycles, since the scan that
    // follows the last operation may still read the machine before this one.
    void Fresh(const std::vector<SimController>& machine) {
        CTestMachine::Simulator().Write(machine);
        Cycle();
        Cycle();
    }

    // The id of the object of that type whose NAME property is the name.
    std::uint64_t Id(std::int32_t type, const std::string& name) {
        for (const PI::CObject& object : Topology()) {
            if (object.GetType() == type &&
                (name.empty() || Text(object, PI::PROP_NAME).find(name) != std::string::npos)) {
                return object.GetID();
            }
        }
        ADD_FAILURE() << "no object named " << name;
        return 0;
    }

    std::string console;
    std::chrono::milliseconds toolTimeout = 30s;
};

} // namespace VrocTest
