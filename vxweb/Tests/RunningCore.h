// The core started over the test plugin, as in the service, for the tests of the parts of the REST
// module that reach it: the plugin's state file is written, the core runs on a thread of its own
// until the test ends, and the REST module reads the object database the plugin fills.
#pragma once

#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxModule.h"
#include "REST.h"
#include "Scb.h"
#include "Storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace VxWebTest {

class RunningCore : public ::testing::Test {
protected:
    // The test plugin's state; the ready fixture unless a test says otherwise.
    virtual std::string State() { return CoreTests::BasicState(); }
    // The core's settings: the test plugin alone unless a test says otherwise (a second copy,
    // "plgtestb", can stand beside it with a state file of its own).
    virtual std::string CoreSettings() { return "[Libraries]\nLibrary=plgtest\n"; }

    void SetUp() override {
        CoreTests::WriteText(CoreTests::Bin() / "plgtest.json", State());
        std::remove((CoreTests::Bin() / "plgtest.journal").c_str());
        ASSERT_EQ(CoreTests::InitCore(CoreSettings()), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        VXWEB::REST::getInstance()->setStorage(getDatabasePointer());
    }
    void TearDown() override {
        VXWEB::REST::getInstance()->setStorage(nullptr);
        for (MPX::IMPX*& client : m_Clients)
            releaseMPX(&client);
        StopCore();
        EXPECT_EQ(m_Result, 133u);
    }

    void StopCore() {
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    // Another client of the core, introduced by name and module id; released by TearDown.
    MPX::IMPX_IMPL* Client(const std::string& name, std::uint32_t moduleId) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        if (instance == nullptr)
            return nullptr;
        m_Clients.push_back(instance);
        instance->Initialize({name, moduleId, false});
        return static_cast<MPX::IMPX_IMPL*>(instance);
    }

    // Runs one of the core's own operations (write access) for a client.
    static PI::_ERROR_CODE Run(MPX::IMPX* client, std::int32_t operationId) {
        PI::COperation operation;
        operation.SetID(operationId);
        return client->ExecuteOperation(MPX::gEcb.m_MPXObject.GetID(), operation);
    }

    // The object id of the test plugin's object with that local number.
    static std::uint64_t PluginObject(std::uint64_t local) {
        return (std::uint64_t{320} << 48) | local;
    }

    // The test plugin's journal lines, in their order.
    static std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        std::string text = CoreTests::ReadText(CoreTests::Bin() / "plgtest.journal");
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::thread m_Run;
    unsigned m_Result = 0;
    std::vector<MPX::IMPX*> m_Clients;
};

} // namespace VxWebTest
