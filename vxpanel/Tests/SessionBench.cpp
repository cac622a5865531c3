// The GUI under load: VX_BENCH_CLIENTS scripted clients (default 1) log in to the service with the
// test plugin simulating about 1,000 objects, then the plugin changes a drive VX_BENCH_ROUNDS
// times (default 20). Each client keeps its long poll outstanding on a thread of its own, as the
// Java client does. Each round is timed from the change to each client's answer of the invoke
// request that carries the drive's new node: the event round trip through the core, the session's
// coalesced refresh, the long poll and the invoke. Prints one line: the clients, the p50 and p95
// of the round trips in milliseconds, and the resident memory each session added, in KiB.
//
// The core throttles its clients beyond 15 (it sleeps before it hands out the 16th and every
// further one); the bench gives the core a clock whose sleeps return at once, so the logins of 50
// clients take seconds, not minutes. Run by scripts/bench/gui.sh; not part of CI.
#include "GuiSessionFixture.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace DpTests {
namespace {

int Setting(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : otherwise;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

class GuiBench : public GuiSessionTest {
protected:
    // 8 adapters with 120 drives each, one enclosure and a battery: 984 objects of the plugin.
    std::string State() const override {
        std::string adapters;
        for (int a = 0; a < 8; ++a) {
            const int base = 1000 * (a + 1);
            std::string drives;
            for (int d = 0; d < 120; ++d)
                drives += std::string(d ? "," : "") + "{\"id\": " + std::to_string(base + 10 + d) +
                          ", \"device\": " + std::to_string(d) + ", \"sizeMB\": 953869, " +
                          "\"enclosure\": " + std::to_string(base + 1) +
                          ", \"slot\": " + std::to_string(d) + ", \"status\": \"VAL_AVAILABLE\"}";
            adapters += std::string(a ? "," : "") + "{\"id\": " + std::to_string(base) +
                        ", \"type\": \"OBJ_SAS_ADAPTER\", \"name\": \"Adapter " +
                        std::to_string(a) + "\", \"pci\": [0, " + std::to_string(a + 1) +
                        ", 0, 0], \"enclosures\": [{\"id\": " + std::to_string(base + 1) +
                        ", \"name\": \"Enclosure\", \"slots\": 120}], \"physicalDrives\": [" +
                        drives + "], \"batteries\": [{\"id\": " + std::to_string(base + 2) + "}]}";
        }
        return "{\"moduleId\": 320, \"logicalDrivesBelowAdapter\": true, \"adapters\": [" +
               adapters + "]}";
    }
};

TEST_F(GuiBench, EventRoundTripAndMemoryPerSession) {
    auto setClock = reinterpret_cast<void (*)(MPX::CRunClock*)>(
        LoadedSymbol("vxcore.so", "_ZN3MPX14SetClientClockEPNS_9CRunClockE"));
    ASSERT_NE(setClock, nullptr);
    static CNoSleepClock clock;
    setClock(&clock);

    const int count = Setting("VX_BENCH_CLIENTS", 1);
    const int rounds = Setting("VX_BENCH_ROUNDS", 20);
    // Each client polls on a thread of its own from its login on, as the Java client does: a
    // client that waited for the others' logins, with no request of its own for 30 s of the
    // dispatcher's clock (which the logins' polls move on), had its session ended as lost. A
    // round ends when every client has answered the invoke that carries the drive's new node.
    std::mutex lock;
    std::condition_variable answered;
    int round = -1;
    std::chrono::steady_clock::time_point start;
    std::vector<int> seenRound(static_cast<size_t>(count), -1);
    int seenCount = 0;
    std::vector<double> samples;
    std::vector<std::unique_ptr<POLLER>> pollers;
    std::vector<POLLER*> running;
    const long before = ResidentKiB();
    std::vector<std::unique_ptr<GUI_CLIENT>> clients;
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<GUI_CLIENT>());
        REPLY init;
        ids.push_back(LogIn(*clients.back(), init));
        if (ids.back() <= 0) {
            // The pollers started so far use this test's state: they end before it goes.
            StopPolling(running);
            FAIL() << "login " << i << ": " << init.body.substr(0, 400);
        }
        pollers.push_back(std::make_unique<POLLER>());
        running.push_back(pollers.back().get());
        StartPolling(*pollers.back(), *clients[static_cast<size_t>(i)], ids[static_cast<size_t>(i)],
                     [&, i](const REPLY& invoke) {
                         // The drive's own node: the refresh that the write access above
                         // caused, or an event's, renames the multiplexer's node, which is
                         // not the change.
                         if (invoke.scripts.find("setUserObject(\"Disk 0\")") == std::string::npos)
                             return;
                         std::lock_guard<std::mutex> guard(lock);
                         if (round < 0 || seenRound[static_cast<size_t>(i)] == round)
                             return;
                         seenRound[static_cast<size_t>(i)] = round;
                         ++seenCount;
                         samples.push_back(std::chrono::duration<double, std::milli>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
                         answered.notify_all();
                     });
    }
    const long perSession = (ResidentKiB() - before) / count;

    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    MPX::IMPX* admin = nullptr;
    ASSERT_EQ(create(&admin, true), PI::ERR_SUCCESS);
    admin->Initialize({"root", 311, false});
    PI::COperation access;
    access.SetID(PI::OP_GET_WRITE_ACCESS);
    ASSERT_EQ(admin->ExecuteOperation(0x0115000000000000, access), PI::ERR_SUCCESS);

    // Whether the core's tree shows the drive locating. A round starts once the core holds the
    // last round's change: a change undone before the core's scan took it up would reach no client.
    TLX::Threading::CWaiter coreChanged;
    coreChanged << admin->GetHandle();
    const auto locating = [&] {
        std::vector<PI::CObject> objects;
        admin->GetTopology(objects, 0);
        for (const PI::CObject& object : objects)
            if (object.GetID() == PI::MakeObjectID(PLUGIN, 1010)) {
                bool active = false;
                const PI::CProperty* flag = object.FindProperty(PI::PROP_LOCATE_ACTIVE);
                return flag && flag->GetValue(active) == PI::ERR_SUCCESS && active;
            }
        return false;
    };
    bool complete = true;
    for (int r = 0; r < rounds && complete; ++r) {
        while (locating() != (r % 2 == 1))
            ASSERT_EQ(coreChanged.Wait(180000, false), 1u) << "round " << r;
        PI::COperation locate;
        locate.SetID(r % 2 == 0 ? PI::OP_LOCATE_DEVICE : PI::OP_STOP_LOCATE_DEVICE);
        {
            std::lock_guard<std::mutex> guard(lock);
            round = r;
            seenCount = 0;
            start = std::chrono::steady_clock::now();
        }
        ASSERT_EQ(admin->ExecuteOperation(PI::MakeObjectID(PLUGIN, 1010), locate), PI::ERR_SUCCESS);
        // The core takes the plugin's change up at its next scan: room for a few minutes.
        std::unique_lock<std::mutex> guard(lock);
        complete =
            answered.wait_for(guard, std::chrono::minutes(3), [&] { return seenCount == count; });
        EXPECT_TRUE(complete) << "round " << r << ": " << seenCount << " of " << count
                              << " clients got the change";
    }
    StopPolling(running);
    ASSERT_TRUE(complete);
    release(&admin);
    setClock(nullptr);

    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(samples.size() - 1,
                                static_cast<size_t>(share * static_cast<double>(samples.size())))];
    };
    std::printf("clients=%d round_trips=%zu p50_ms=%.1f p95_ms=%.1f rss_per_session_kib=%ld\n",
                count, samples.size(), at(0.5), at(0.95), perSession);
}

} // namespace
} // namespace DpTests
