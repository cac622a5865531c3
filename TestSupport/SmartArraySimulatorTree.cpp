// The simulator of a test: the machine with its fixture tree, installed as the controller
// library's transport in the test's process.
#include "SmartArraySimulator.h"

#include "Linux/ScPlatform_Linux.h"

#include <gtest/gtest.h>

namespace SmartArrayTest {

CSmartArraySimulator::CSmartArraySimulator()
    : CSmartArrayMachine(m_Tree.Root() / "smartarray.json") {
    m_Tree.Install();
    m_Self = std::shared_ptr<StorageCore::Platform::IDeviceTransport>(
        this, [](StorageCore::Platform::IDeviceTransport*) {});
    m_Previous = StorageCore::Platform::SetDeviceTransport(m_Self);
    StorageCore::Platform::SetSleeper([this](std::uint32_t milliseconds) {
        const std::lock_guard lock(m_Lock);
        m_Sleeps.push_back(milliseconds);
    });
    Load(R"({"controllers": []})");
}

CSmartArraySimulator::~CSmartArraySimulator() {
    StorageCore::Platform::SetSleeper(nullptr);
    StorageCore::Platform::SetDeviceTransport(m_Previous);
}

void CSmartArraySimulator::Load(const std::string& json) {
    rapidjson::Document state;
    state.Parse(json.c_str());
    if (state.HasParseError() || !state.IsObject()) {
        ADD_FAILURE() << "the simulator's state is not a JSON object: " << json;
        return;
    }
    Store(json);
    Show(m_Tree, state);
}

std::vector<std::uint32_t> CSmartArraySimulator::Sleeps() const {
    const std::lock_guard lock(m_Lock);
    return m_Sleeps;
}

void CSmartArraySimulator::Fault(const std::string& what) {
    ADD_FAILURE() << "Smart Array simulator: " << what;
}

} // namespace SmartArrayTest
