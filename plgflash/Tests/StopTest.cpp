// The plugin's stop while a drive's command does not come back: bounded, the worker given up and
// the plugin kept for it, and a later stop that ends the worker once the command has returned.
#include "plgflash.h"

#include "NVMeSimulator.h"
#include "Storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace {

using NAMESPACE_plgflash::IPLUGINAPI_IMPL;
using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;

// Passes every command on to the machine; once held, a command does not come back until the test
// lets it: a drive that hangs.
class CHoldingTransport : public TLXX::Platform::INVMeTransport {
public:
    explicit CHoldingTransport(TLXX::Platform::INVMeTransport& machine) : m_Machine(machine) {}

    std::uint32_t ReadAdminData(const std::string& devicePath,
                                const TLXX::Platform::CNVMeAdminCommand& command,
                                std::uint8_t* buffer, std::uint32_t& received) override {
        {
            std::unique_lock lock(m_Lock);
            if (m_Hold) {
                ++m_Held;
                m_Released.wait(lock, [this] { return !m_Hold; });
            }
        }
        return m_Machine.ReadAdminData(devicePath, command, buffer, received);
    }
    void Hold(bool hold) {
        {
            const std::lock_guard lock(m_Lock);
            m_Hold = hold;
        }
        m_Released.notify_all();
    }
    int Held() {
        const std::lock_guard lock(m_Lock);
        return m_Held;
    }

private:
    TLXX::Platform::INVMeTransport& m_Machine;
    std::mutex m_Lock;
    std::condition_variable m_Released;
    bool m_Hold = false;
    int m_Held = 0;
};

int Wakeup(IPLUGINAPI*) {
    return 0;
}
int Invoke(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

TEST(FlashStop, AStopWhileACommandHangsIsBoundedAndGivesTheWorkerUp) {
    // The program directory is the test machine's (ContractTest.cpp).
    auto database = getDatabasePointer();
    ASSERT_TRUE(database);
    database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
    CNVMeSimulator machine;
    SimDrive drive;
    drive.controller = "nvme0";
    drive.disk = "nvme0n1";
    drive.address = "0000:3b:00.0";
    drive.serial = "S3NX0K900001";
    machine.Write({drive});
    auto holding = std::make_shared<CHoldingTransport>(machine);
    auto previous = TLXX::Platform::SetNVMeTransport(holding);

    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
    api->m_NotifyFunction = &Wakeup;
    api->m_NotifyInvoker = &Invoke;
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
    }
    auto& plugin = *static_cast<IPLUGINAPI_IMPL*>(api);
    plugin.SetWorkerStopTimeout(50, 50);
    holding->Hold(true);
    // The worker's first cycle follows the start at once and meets the held command.
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (holding->Held() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(holding->Held(), 0);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_TRUE(plugin.Abandoned());

    holding->Hold(false);
    plugin.SetWorkerStopTimeout(IPLUGINAPI_IMPL::WORKER_STOP_TIMEOUT_MS);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_FALSE(plugin.Abandoned());
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);
    TLXX::Platform::SetNVMeTransport(previous);
}

} // namespace
