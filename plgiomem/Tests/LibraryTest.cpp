// The VSL library's stand-in, called as the plugin calls it: what it answers from the state file,
// what a missing key means, the start-up that is not ready yet, operations with their duration,
// result and hold, and the end of every wait when the library is finished.
#include "Linux/Vsl_Linux.h"

#include "IoMemorySimulator.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace IoMemoryTest;
using namespace std::chrono_literals;

vsl_error_t NoError() {
    return vsl_error_t{0, {}};
}

class VslLibrary : public ::testing::Test {
protected:
    void SetUp() override { machine.Install(); }
    void TearDown() override { vsl_fini(); }

    void Start(const SimMachine& state) {
        machine.Write(state);
        vsl_error_t error = NoError();
        ASSERT_EQ(vsl_init(0, &error), Vsl::SUCCESS) << error.text;
    }

    vsl_handle_t Device(const char* name = "/dev/fct0") {
        vsl_handle_t device = 0;
        vsl_error_t error = NoError();
        EXPECT_EQ(vsl_iom_create_by_name(name, &device, &error), Vsl::SUCCESS) << error.text;
        return device;
    }

    // Starts the operation of the first drive that the state holds ("attach" or "detach") and a
    // wait for its result on a thread of its own (waited); returns once the wait has counted itself
    // in the state file, with the operation's handle in operation.
    void WaitForHeld(const std::string& kind, vsl_handle_t& operation,
                     std::future<vsl_status_t>& waited) {
        SimMachine state;
        SimDevice device = IoDrive(0);
        device.operations[kind] = {0, true, 0};
        state.devices = {device};
        Start(state);
        vsl_error_t error = NoError();
        const vsl_handle_t drive = Device();
        const vsl_status_t created = kind == "attach"
                                         ? vsl_iom_attach_create(drive, &operation, &error)
                                         : vsl_iom_detach_create(drive, &operation, &error);
        ASSERT_EQ(created, Vsl::SUCCESS) << error.text;
        ASSERT_EQ(vsl_op_start(operation, &error), Vsl::SUCCESS) << error.text;
        waited = std::async(std::launch::async, [operation] {
            vsl_error_t failure = NoError();
            return vsl_op_wait_for_result(operation, &failure);
        });
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (machine.OperationsWaiting() != 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(machine.OperationsWaiting(), 1u);
    }

    VxTest::TempFolder folder;
    CIoMemorySimulator machine{folder.Path() / "vsl_abstraction.json"};
};

TEST_F(VslLibrary, WithoutStateFileTheLibraryStartsAndFindsNoDevice) {
    vsl_error_t error = NoError();
    ASSERT_EQ(vsl_init(0, &error), Vsl::SUCCESS);
    vsl_handle_t cursor = 0;
    EXPECT_FALSE(vsl_iom_iterate(&cursor, true, &error));
    vsl_handle_t device = 0;
    EXPECT_NE(vsl_iom_create_by_name("/dev/fct0", &device, &error), Vsl::SUCCESS);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(VslLibrary, StartUpIsNotReadyAsOftenAsTheStateSaysAndThenAnswersItsResult) {
    SimMachine state;
    state.notReady = 2;
    machine.Write(state);
    vsl_error_t error = NoError();
    EXPECT_EQ(vsl_init(0, &error), Vsl::NOT_READY);
    EXPECT_EQ(error.number, Vsl::NOT_READY);
    EXPECT_EQ(vsl_init(0, &error), Vsl::NOT_READY);
    EXPECT_EQ(vsl_init(0, &error), Vsl::SUCCESS);
    EXPECT_EQ(machine.InitCalls(), 3u);

    vsl_fini();
    state.notReady = 0;
    state.init = 9;
    machine.Write(state);
    EXPECT_EQ(vsl_init(0, &error), 9u);
    EXPECT_STRNE(error.text, "");
    // Not started: every call fails, and is counted.
    vsl_handle_t cursor = 0;
    EXPECT_FALSE(vsl_iom_iterate(&cursor, true, &error));
    EXPECT_EQ(machine.CallsWhileClosed(), 1u);
}

TEST_F(VslLibrary, EveryGetterReadsItsKeyAndItsGuardTellsWhetherTheKeyIsThere) {
    SimMachine state;
    SimDevice device = IoDrive(0);
    device.values["reserve_space_pct"] = 87.5;
    device.values["rated_endurance_tbytes"] = std::uint64_t{0};
    device.values["total_physical_bytes_written"] = std::uint64_t{0x123456789AULL};
    device.values.erase("driver_version");
    device.values.erase("pci_slot_num");
    device.values.erase("beacon_state");
    device.values.erase("current_errors");
    device.values.erase("temp_internal_deg_c");
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();

    char text[64] = "untouched";
    EXPECT_TRUE(vsl_has_board_name(handle, &error));
    EXPECT_EQ(vsl_board_name(handle, text, sizeof text, &error), Vsl::SUCCESS);
    EXPECT_STREQ(text, "ioDrive2");
    char cut[4] = {};
    EXPECT_EQ(vsl_product_name(handle, cut, sizeof cut, &error), Vsl::SUCCESS);
    EXPECT_STREQ(cut, "ioD");
    std::uint32_t integer = 77;
    EXPECT_EQ(vsl_pci_bus(handle, &integer, &error), Vsl::SUCCESS);
    EXPECT_EQ(integer, 5u);
    EXPECT_EQ(vsl_rated_endurance_tbytes(handle, &integer, &error), Vsl::SUCCESS);
    EXPECT_EQ(integer, 0u);
    std::uint64_t wide = 0;
    EXPECT_EQ(vsl_total_physical_bytes_written(handle, &wide, &error), Vsl::SUCCESS);
    EXPECT_EQ(wide, 0x123456789AULL);
    float number = 0;
    EXPECT_EQ(vsl_reserve_space_pct(handle, &number, &error), Vsl::SUCCESS);
    EXPECT_FLOAT_EQ(number, 87.5F);

    // Missing keys: the guard says no, and the getter fails and leaves the value alone.
    strcpy(text, "untouched");
    EXPECT_FALSE(vsl_has_driver_version(handle, &error));
    EXPECT_NE(vsl_driver_version(handle, text, sizeof text, &error), Vsl::SUCCESS);
    EXPECT_STREQ(text, "untouched");
    integer = 77;
    EXPECT_FALSE(vsl_has_pci_slot_num(handle, &error));
    EXPECT_NE(vsl_pci_slot_num(handle, &integer, &error), Vsl::SUCCESS);
    EXPECT_EQ(integer, 77u);
    bool flag = true;
    EXPECT_FALSE(vsl_has_beacon_state(handle, &error));
    EXPECT_NE(vsl_beacon_state(handle, &flag, &error), Vsl::SUCCESS);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(vsl_has_current_errors(handle, &error));
    EXPECT_FALSE(vsl_has_temp_internal_deg_c(handle, &error));

    // The adapter object has the power limit; a device without one has no adapter object.
    vsl_handle_t adapter = 0;
    ASSERT_EQ(vsl_adapter_create(handle, &adapter, &error), Vsl::SUCCESS);
    EXPECT_TRUE(vsl_has_power_limit_watts(adapter, &error));
    EXPECT_FALSE(vsl_has_board_name(adapter, &error));
    EXPECT_EQ(vsl_power_limit_watts(adapter, &number, &error), Vsl::SUCCESS);
    EXPECT_FLOAT_EQ(number, 25.0F);
    EXPECT_EQ(vsl_destroy(&adapter, &error), Vsl::SUCCESS);
    EXPECT_EQ(adapter, 0u);
}

// A text given without its end fills the caller's whole buffer and is answered as succeeded.
TEST_F(VslLibrary, AnUnterminatedTextFillsTheWholeBufferWithoutAZero) {
    SimMachine state;
    SimDevice device = IoDrive(0);
    device.values["serial_number"] = SimUnterminated{"SN1"};
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();
    char text[9] = {};
    EXPECT_TRUE(vsl_has_serial_number(handle, &error));
    EXPECT_EQ(vsl_serial_number(handle, text, 8, &error), Vsl::SUCCESS);
    EXPECT_EQ(std::string(text, 8), "SN1SN1SN");
    EXPECT_EQ(text[8], 0);
}

TEST_F(VslLibrary, ReadingsGivenAsAListAreTakenOnePerReadAndTheLastStays) {
    SimMachine state;
    SimDevice device = IoDrive(0);
    device.values["current_errors"] = std::vector<std::uint64_t>{0, 0, 4, 0};
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();
    std::vector<std::uint64_t> read;
    for (int i = 0; i < 6; ++i) {
        std::uint64_t word = 99;
        EXPECT_EQ(vsl_current_errors(handle, &word, &error), Vsl::SUCCESS);
        read.push_back(word);
    }
    EXPECT_EQ(read, (std::vector<std::uint64_t>{0, 0, 4, 0, 0, 0}));
}

TEST_F(VslLibrary, DevicesAreEnumeratedAndFoundByTheirPathOrRefused) {
    SimMachine state;
    SimDevice second = IoDrive(1);
    second.fail["vsl_open"] = 12;
    state.devices = {IoDrive(0), second};
    Start(state);
    vsl_error_t error = NoError();
    std::vector<std::string> paths;
    vsl_handle_t cursor = 0;
    while (vsl_iom_iterate(&cursor, true, &error)) {
        char path[64] = {};
        ASSERT_EQ(vsl_device_path(cursor, path, sizeof path, &error), Vsl::SUCCESS);
        paths.push_back(path);
    }
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/fct0", "/dev/fct1"}));

    vsl_handle_t device = 0;
    EXPECT_NE(vsl_iom_create_by_name("/dev/fct9", &device, &error), Vsl::SUCCESS);
    EXPECT_NE(std::string(error.text).find("/dev/fct9"), std::string::npos) << error.text;
    EXPECT_EQ(vsl_open(Device("/dev/fct0"), &error), Vsl::SUCCESS);
    EXPECT_EQ(vsl_open(Device("/dev/fct1"), &error), 12u);
    EXPECT_EQ(error.number, 12u);
}

TEST_F(VslLibrary, AStartedOperationChangesTheDeviceAndItsWaitAnswersItsResult) {
    SimMachine state;
    SimDevice device = IoDrive(0);
    device.values["iom_state"] = std::uint64_t{0};
    device.operations["detach"] = {0, false, 7};
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();

    vsl_handle_t attach = 0;
    ASSERT_EQ(vsl_iom_attach_create(handle, &attach, &error), Vsl::SUCCESS);
    EXPECT_NE(vsl_op_wait_for_result(attach, &error), Vsl::SUCCESS) << "not started yet";
    ASSERT_EQ(vsl_op_start(attach, &error), Vsl::SUCCESS);
    std::uint32_t stateNow = 9;
    vsl_iom_state(handle, &stateNow, &error);
    EXPECT_EQ(stateNow, Vsl::STATE_ATTACHED);
    EXPECT_EQ(vsl_op_wait_for_result(attach, &error), Vsl::SUCCESS);

    // A detach that fails leaves the device as it was.
    vsl_handle_t detach = 0;
    ASSERT_EQ(vsl_iom_detach_create(handle, &detach, &error), Vsl::SUCCESS);
    ASSERT_EQ(vsl_iom_detach_set_force(detach, true, &error), Vsl::SUCCESS);
    ASSERT_EQ(vsl_op_start(detach, &error), Vsl::SUCCESS);
    EXPECT_EQ(vsl_op_wait_for_result(detach, &error), 7u);
    vsl_iom_state(handle, &stateNow, &error);
    EXPECT_EQ(stateNow, Vsl::STATE_ATTACHED);
    const rapidjson::Document written = machine.Read();
    ASSERT_TRUE(written["devices"][0].HasMember("requests"));
    const rapidjson::Value& requests = written["devices"][0]["requests"];
    ASSERT_EQ(requests.Size(), 2u);
    EXPECT_STREQ(requests[1]["call"].GetString(), "detach");
    EXPECT_TRUE(requests[1]["force"].GetBool());
    EXPECT_EQ(requests[1]["result"].GetUint(), 7u);
}

TEST_F(VslLibrary, AFormatTakesItsSectorSizeAndSizeAndOverformatsInItsMode) {
    constexpr std::uint64_t GB = 1000ULL * 1000 * 1000;
    SimMachine state;
    SimDevice device = IoDrive(0);
    (*device.format)["size_mode"] = true;
    (*device.format)["max_overformat_size_bytes"] = 1600 * GB;
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();
    vsl_handle_t format = 0;
    ASSERT_EQ(vsl_iom_format_create(handle, &format, &error), Vsl::SUCCESS);
    std::uint64_t largest = 0;
    ASSERT_EQ(vsl_iom_format_max_size_bytes(format, &largest, &error), Vsl::SUCCESS);
    EXPECT_EQ(largest, 1200 * GB);
    ASSERT_TRUE(vsl_iom_format_has_size_mode(format, &error));
    ASSERT_EQ(vsl_iom_format_set_size_mode(format, Vsl::SIZE_MODE_OVERFORMAT, &error),
              Vsl::SUCCESS);
    ASSERT_EQ(vsl_iom_format_max_size_bytes(format, &largest, &error), Vsl::SUCCESS);
    EXPECT_EQ(largest, 1600 * GB);
    ASSERT_EQ(vsl_iom_format_set_sector_size_bytes(format, 4096, &error), Vsl::SUCCESS);
    ASSERT_EQ(vsl_iom_format_set_size_pct(format, 50, &error), Vsl::SUCCESS);
    ASSERT_EQ(vsl_op_start(format, &error), Vsl::SUCCESS);
    ASSERT_EQ(vsl_op_wait_for_result(format, &error), Vsl::SUCCESS);

    std::uint32_t sector = 0;
    vsl_sector_size_bytes(handle, &sector, &error);
    EXPECT_EQ(sector, 4096u);
    vsl_handle_t again = 0;
    ASSERT_EQ(vsl_iom_format_create(handle, &again, &error), Vsl::SUCCESS);
    std::uint64_t formatted = 0;
    std::uint8_t percent = 0;
    vsl_iom_format_size_bytes(again, &formatted, &error);
    vsl_iom_format_size_pct(again, &percent, &error);
    EXPECT_EQ(formatted, 600 * GB);
    EXPECT_EQ(percent, 50);

    // Without a format object, none is made.
    state.devices[0].format.reset();
    state.devices[0].values.erase("device_path");
    state.devices.push_back(IoDrive(1));
    state.devices[1].format.reset();
    machine.Write(state);
    vsl_handle_t none = 0;
    EXPECT_NE(vsl_iom_format_create(Device("/dev/fct1"), &none, &error), Vsl::SUCCESS);
}

// A wait whose operation is held for ever ends when the library is finished, with a failure.
TEST_F(VslLibrary, FinishingTheLibraryEndsAWaitThatWouldBlockForEver) {
    vsl_handle_t attach = 0;
    std::future<vsl_status_t> waited;
    ASSERT_NO_FATAL_FAILURE(WaitForHeld("attach", attach, waited));
    vsl_error_t error = NoError();
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
    vsl_fini();
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_NE(waited.get(), Vsl::SUCCESS);
    EXPECT_EQ(machine.OperationsWaiting(), 0u);
    // Letting a handle go after the end is no call of a closed library.
    EXPECT_NE(vsl_destroy(&attach, &error), Vsl::SUCCESS);
    EXPECT_EQ(machine.CallsWhileClosed(), 0u);
}

TEST_F(VslLibrary, AHeldOperationEndsWhenTheTestLetsItGo) {
    vsl_handle_t detach = 0;
    std::future<vsl_status_t> waited;
    ASSERT_NO_FATAL_FAILURE(WaitForHeld("detach", detach, waited));
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
    machine.Release(0, "detach");
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waited.get(), Vsl::SUCCESS);
}

// A held operation's wait looks at the state file without the library's lock, so the calls of other
// threads are not held up while it waits for the file: here the test holds the file's lock.
TEST_F(VslLibrary, AHeldOperationsWaitLeavesTheLibraryToOtherCalls) {
    vsl_handle_t detach = 0;
    std::future<vsl_status_t> waited;
    ASSERT_NO_FATAL_FAILURE(WaitForHeld("detach", detach, waited));
    vsl_handle_t other = Device();
    const std::string lockPath = machine.StateFile().string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The wait checks the file every 20 ms: by now it waits for the file's lock.
    std::this_thread::sleep_for(100ms);
    auto destroyed = std::async(std::launch::async, [&other] {
        vsl_error_t failure = NoError();
        return vsl_destroy(&other, &failure);
    });
    const bool answered = destroyed.wait_for(10s) == std::future_status::ready;
    ::flock(lock, LOCK_UN);
    ::close(lock);
    EXPECT_TRUE(answered);
    EXPECT_EQ(destroyed.get(), Vsl::SUCCESS);
    machine.Release(0, "detach");
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waited.get(), Vsl::SUCCESS);
}

TEST_F(VslLibrary, BeaconAndVsuStatesAreSetAndLogged) {
    SimMachine state;
    SimDevice device = IoDrive(0);
    device.vsus = {1, 0};
    state.devices = {device};
    Start(state);
    const vsl_handle_t handle = Device();
    vsl_error_t error = NoError();
    ASSERT_EQ(vsl_set_beacon_state(handle, 1, &error), Vsl::SUCCESS);
    bool on = false;
    vsl_beacon_state(handle, &on, &error);
    EXPECT_TRUE(on);
    std::vector<std::uint32_t> states;
    vsl_handle_t vsu = 0;
    while (vsl_vsu_iterate(handle, &vsu, true, &error)) {
        std::uint32_t vsuState = 9;
        ASSERT_EQ(vsl_vsu_state(vsu, &vsuState, &error), Vsl::SUCCESS);
        states.push_back(vsuState);
        ASSERT_EQ(vsl_set_vsu_state(vsu, 1, &error), Vsl::SUCCESS);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(machine.Requests(),
              (std::vector<std::string>{"vsl_set_beacon_state", "vsl_set_vsu_state",
                                        "vsl_set_vsu_state"}));
    EXPECT_EQ(machine.Read()["devices"][0]["vsus"][1]["vsu_state"].GetUint(), 1u);
}

} // namespace
