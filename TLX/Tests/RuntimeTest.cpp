// The run-time pieces under the exceptions: module records and their error texts, thread control
// blocks, the atomic counter, the lock guard and the critical section.
#include "TestModule.h"

#include "TlxModule.h"
#include "TlxStrings.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include <thread>

using TLX::Functions::GetModuleInfo;
using TLX::Strings::CStringVar;
using TLX::Threading::CSyncCounter;
using TLX::Threading::CSyncGuard;

namespace {

std::string ErrorMsg(const TLX::Misc::CModuleInfo& module, unsigned code) {
    CStringVar s;
    module.GetErrorMsg(s, code, 0);
    return s.C_Str();
}

TEST(ModuleInfo, FindsRecordsByIdOrCode) {
    EXPECT_EQ(GetModuleInfo(TLX::TLX_ERR_OS_ERROR), &TLX::TLX_MODULE_INFO_TlxLib);
    EXPECT_EQ(GetModuleInfo(1), &TLX::TLX_MODULE_INFO_TlxLib);
    EXPECT_EQ(GetModuleInfo(0x20FF0001), nullptr);
    EXPECT_EQ(GetModuleInfo(5000), &TlxTests::MODULE_INFO);
    EXPECT_STREQ(GetModuleInfo(2)->GetModuleName(), "OS");
    EXPECT_STREQ(GetModuleInfo(3)->GetModuleName(), "C-LIB");
    EXPECT_STREQ(TLX::TLX_MODULE_INFO_TlxLib.GetVersionInfo(), "P:7.10.2 F:7.10.2");
}

TEST(ModuleInfo, ExplainsTheBaseLibrarysCodes) {
    const auto& tlx = TLX::TLX_MODULE_INFO_TlxLib;
    EXPECT_EQ(ErrorMsg(tlx, TLX::TLX_ERR_BAD_RESORT_MASK), "Bad format of resort mask");
    EXPECT_EQ(ErrorMsg(tlx, TLX::TLX_ERR_SOCKET_ALREADY_CONNECTED), "Socket already connected");
    EXPECT_EQ(ErrorMsg(tlx, TLX::TLX_ERR_SYSTEM_TIME), "System time function failed");
    EXPECT_EQ(ErrorMsg(tlx, 0x2001FFFF), "No information available for this error!");
    EXPECT_EQ(ErrorMsg(tlx, 0x20FF0001),
              "Can't resolve error message because there's no module information available");
    EXPECT_EQ(ErrorMsg(TlxTests::MODULE_INFO, TLX::TLX_ERR_OUT_OF_MEMORY), "Out of memory");
    EXPECT_EQ(ErrorMsg(TlxTests::MODULE_INFO, 0x33880001),
              "No information available for this error!");
    EXPECT_EQ(ErrorMsg(*GetModuleInfo(3), 2), "No such file or directory");
    EXPECT_EQ(ErrorMsg(*GetModuleInfo(2), 13), "Permission denied");
}

TEST(ModuleInfo, CountsUnloadsAndKeepsTheListInOrder) {
    unsigned unloads = TLX::Misc::CModuleInfo::GetUnloadCounter();
    {
        TLX::Misc::CModuleInfo temporary(6001, "Temporary", "", nullptr, nullptr);
        EXPECT_EQ(TLX::Misc::CModuleInfo::Enum(nullptr), &temporary);
        EXPECT_EQ(GetModuleInfo(6001), &temporary);
    }
    EXPECT_EQ(GetModuleInfo(6001), nullptr);
    EXPECT_EQ(TLX::Misc::CModuleInfo::GetUnloadCounter(), unloads + 1);
}

TEST(ThreadCB, LivesAsLongAsItsGuard) {
    std::thread([] {
        EXPECT_EQ(TLX::Internals::CThreadCBSlot::m_TlsSlot, nullptr);
        {
            TLX::Threading::CCallBackGuard guard;
            TLX::Threading::CCurrentThread current;
            EXPECT_EQ(current.GetThreadName(), "undefined");
            EXPECT_EQ(current->GetIntrMask(), 3u);
            {
                TLX::Threading::CCallBackGuard inner;
                EXPECT_EQ(TLX::Threading::CCurrentThread().operator->(), current.operator->());
            }
            current.SetThreadName("worker %d") << 7;
            EXPECT_EQ(current.GetThreadName(), "worker 7");
            current.SetLngId(0x656E);
            EXPECT_EQ(current.GetLngId(), 0x656Eu);
        }
        EXPECT_EQ(TLX::Internals::CThreadCBSlot::m_TlsSlot, nullptr);
    }).join();
}

TEST(ThreadCB, DrawsTheMinimalStandardSequence) {
    TLX::Threading::CCallBackGuard guard;
    TLX::Threading::CCurrentThread current;
    current->m_LCGState = 1;
    EXPECT_EQ(current.LCG_Rand(), 16807);
    EXPECT_EQ(current.LCG_Rand(), 16807 * 16807);
    current->m_LCGState = 0;
    EXPECT_EQ(current.LCG_Rand(), 0x7FFFFFFF);
}

TEST(SyncCounter, ReportsReachingZero) {
    CSyncCounter counter;
    EXPECT_EQ(counter.Count(), -1);
    EXPECT_EQ(counter.Incr(), 1);
    counter.Set(1);
    EXPECT_EQ(counter.Decr(), 1);
    counter.Set(2);
    EXPECT_EQ(counter.Decr(), 0);
}

TEST(SyncGuard, ReleasesOnceThroughRestore) {
    TLX::Threading::Native_OS::CCriticalSection section;
    {
        CSyncGuard guard;
        EXPECT_EQ(section.Enter(guard), 1u);
        EXPECT_EQ(guard.Restore(), 1u);
        EXPECT_EQ(guard.Restore(), 1u);
        // Released once: another thread can take the section now.
        unsigned taken = 0;
        std::thread([&] {
            CSyncGuard other;
            taken = section.TryEnter(other);
        }).join();
        EXPECT_EQ(taken, 1u);
    }
}

TEST(CriticalSection, IsRecursiveAndRefusesOtherThreadsWhileHeld) {
    TLX::Threading::Native_OS::CCriticalSection section;
    EXPECT_EQ(section.Leave(), 1u);
    CSyncGuard outer;
    section.Enter(outer);
    CSyncGuard inner;
    EXPECT_EQ(section.TryEnter(inner), 1u);
    unsigned result = 0;
    std::thread([&] {
        CSyncGuard untouched;
        result = section.TryEnter(untouched);
    }).join();
    EXPECT_EQ(result, 130u);
    unsigned previous = 99;
    section.SetSpinCount(4000, &previous);
    EXPECT_EQ(previous, 0u);
}

} // namespace
