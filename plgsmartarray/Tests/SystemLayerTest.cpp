// The controller library's system layer: descriptors and their lists, the recursive controller
// lock, event flags, threads, diagnostic output, and the bounded memory and string calls.
#include "StorageCoreTestSupport.h"

#include "sysc_common.h"
#include "sysc_synchronization.h"
#include "sysc_threads.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace StorageCoreTest;

namespace {

// A descriptor of three entries written by hand: protocol type 2, a 16-byte address whose byte 3
// is 1, and the node "/dev/sg2".
const std::vector<std::uint8_t> HAND_MADE = {
    0x25, 0x00,                                     // total length 37
    0x02, 0x02, 0x00, 0x02, 0x00,                   // tag 2, length 2: protocol type 2
    0x03, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, // tag 3, length 16: address
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x08, 0x00, '/',  'd',  'e',  'v',  '/',  's',  'g',  '2', // tag 1: node
};

class SystemLayer : public PlatformTest {};

} // namespace

TEST_F(SystemLayer, BuiltDescriptorsHaveTheRecordLayoutAndReadBackEntryByEntry) {
    const Descriptor built(
        CDescriptorBuilder()
            .Word(SC_TAG_PROTOCOL_TYPE, 2)
            .Bytes(SC_TAG_PROTOCOL_ADDRESS,
                   std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data(),
                   16)
            .Text(SC_TAG_DEVICE_NODE, "/dev/sg2")
            .Finish());
    EXPECT_EQ(DescriptorBytes(built), HAND_MADE);

    SA_WORD type = 0;
    SA_BYTE address[16] = {};
    EXPECT_EQ(_SC_GetProtocolInfo(built, &type, address, sizeof(address)), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(address[3], 1);
    char node[32];
    EXPECT_EQ(_SC_GetDeviceNode(built, node, sizeof(node)), 1);
    EXPECT_STREQ(node, "/dev/sg2");
    EXPECT_EQ(_SC_GetDescriptorEntryLength(built, SC_TAG_DEVICE_NODE), 8);
    EXPECT_EQ(_SC_GetDescriptorEntryLength(built, SC_TAG_INDEX), 0);
    EXPECT_EQ(_SC_GetProtocolType(built), 2);

    const Descriptor copy(_SC_CopyDescriptor(built));
    EXPECT_EQ(DescriptorBytes(copy), HAND_MADE);
}

TEST_F(SystemLayer, EntriesAreReadOnlyWhenTheyFitAndWrittenOnlyAtTheirOwnLength) {
    const Descriptor descriptor(_SC_CopyDescriptor(AsDescriptor(HAND_MADE)));
    struct Case {
        SA_BYTE tag;
        std::size_t size;
        int result;
    } cases[] = {{SC_TAG_DEVICE_NODE, 8, 0}, {SC_TAG_DEVICE_NODE, 7, 2}, {SC_TAG_INDEX, 8, 1}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> destination(c.size, 0xEE);
        EXPECT_EQ(_SC_GetDescriptorEntry(descriptor, c.tag, destination.data(), c.size), c.result)
            << static_cast<int>(c.tag) << "/" << c.size;
        if (c.result != 0) {
            EXPECT_EQ(destination, std::vector<std::uint8_t>(c.size, 0));
        }
    }

    const SA_WORD three = 3;
    const SA_DWORD wide = 3;
    EXPECT_EQ(_SC_SetDescriptorEntry(descriptor, SC_TAG_PROTOCOL_TYPE, &wide, sizeof(wide)), 2);
    EXPECT_EQ(DescriptorBytes(descriptor), HAND_MADE);
    EXPECT_EQ(_SC_SetDescriptorEntry(descriptor, SC_TAG_INDEX, &three, sizeof(three)), 1);
    EXPECT_EQ(_SC_SetDescriptorEntry(descriptor, SC_TAG_PROTOCOL_TYPE, &three, sizeof(three)), 0);
    EXPECT_EQ(_SC_GetProtocolType(descriptor), 3);
}

TEST_F(SystemLayer, ProtocolInformationNeedsBothEntriesInEitherOrder) {
    const std::vector<std::uint8_t> address(16, 0);
    const auto make = [&](bool typeFirst, bool withType, bool withAddress) {
        CDescriptorBuilder builder;
        if (typeFirst && withType) {
            builder.Word(SC_TAG_PROTOCOL_TYPE, 4);
        }
        if (withAddress) {
            builder.Bytes(SC_TAG_PROTOCOL_ADDRESS, address.data(), address.size());
        }
        if (!typeFirst && withType) {
            builder.Word(SC_TAG_PROTOCOL_TYPE, 4);
        }
        return builder.Finish();
    };
    struct Case {
        bool typeFirst, withType, withAddress;
        int result;
    } cases[] = {{true, true, true, 1},
                 {false, true, true, 1},
                 {true, true, false, 0},
                 {true, false, true, 0}};
    for (const Case& c : cases) {
        const Descriptor descriptor(make(c.typeFirst, c.withType, c.withAddress));
        SA_WORD type = 0;
        SA_BYTE buffer[16];
        EXPECT_EQ(_SC_GetProtocolInfo(descriptor, &type, buffer, sizeof(buffer)), c.result);
    }
    const Descriptor none(make(true, false, false));
    EXPECT_EQ(_SC_GetProtocolType(none), 0xFFFF);
}

TEST_F(SystemLayer, ListsHandOutTheirDescriptorsInAppendOrderAndFreeThemAll) {
    DescriptorList* list = _SC_DescriptorListCreate();
    for (SA_WORD i = 0; i < 3; ++i) {
        _SC_DescriptorListAppend(list, CDescriptorBuilder().Word(SC_TAG_INDEX, i).Finish());
    }
    std::vector<std::uint64_t> indexes;
    for (const auto& bytes : Drain(list)) {
        indexes.push_back(NumberEntry(AsDescriptor(bytes), SC_TAG_INDEX));
    }
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2}));

    EXPECT_EQ(_SC_DescriptorListIteratorCreate(nullptr), nullptr);
    EXPECT_TRUE(_SC_DescriptorListIteratorIsDone(nullptr));
    DescriptorList* empty = _SC_DescriptorListCreate();
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(empty);
    EXPECT_TRUE(_SC_DescriptorListIteratorIsDone(it));
    _SC_DescriptorListIteratorNext(it);
    EXPECT_TRUE(_SC_DescriptorListIteratorIsDone(it));
    _SC_DescriptorListIteratorFree(it);
    _SC_DescriptorListFree(empty);
}

TEST_F(SystemLayer, TheControllerLockCountsItsOwnersNestingAndIgnoresOtherThreadsReleases) {
    SC_LOCK* lock = nullptr;
    ASSERT_EQ(_SC_LockCreate(&lock), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(_SC_LockAcquire(lock), 1);
    }
    // Another thread's release changes nothing: the lock stays held.
    std::thread([&] { EXPECT_EQ(_SC_LockRelease(lock), 1); }).join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(_SC_LockRelease(lock), 1);
    }
    std::atomic<bool> acquired{false};
    auto other = std::async(std::launch::async, [&] {
        _SC_LockAcquire(lock);
        acquired = true;
        _SC_LockRelease(lock);
    });
    // Still held once: the other thread cannot have it.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(acquired);
    EXPECT_EQ(_SC_LockRelease(lock), 1);
    other.get();
    EXPECT_TRUE(acquired);
    // A fourth release of a free lock changes nothing; the next acquire still works.
    EXPECT_EQ(_SC_LockRelease(lock), 1);
    EXPECT_EQ(_SC_LockAcquire(lock), 1);
    EXPECT_EQ(_SC_LockRelease(lock), 1);
    EXPECT_EQ(_SC_LockDestroy(lock), 1);
    EXPECT_EQ(_SC_LockAcquire(nullptr), 0);
    EXPECT_EQ(_SC_MutexEnter(nullptr), 0);
}

TEST_F(SystemLayer, EventFlagsTestOnceOrWaitForTheirBits) {
    SC_EVENT_FLAGS* flags = nullptr;
    ASSERT_EQ(_SC_EventFlagsCreate(&flags), 1);
    ASSERT_EQ(_SC_EventFlagsSet(flags, 0x5, SC_EVENT_FLAGS_OR), 1);
    SA_DWORD observed = 0;
    // Test once for all of 0x7: not all are set, the call still succeeds and shows what is.
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0x7, 0x40000004, &observed), 1);
    EXPECT_EQ(observed, 0x5u);
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0x7, 0x00000004, &observed), 0);
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0x7, 0x40000003, &observed), 0);
    EXPECT_EQ(_SC_EventFlagsSet(flags, 0x1, 1), 0);

    // Wait for all of 0x7 and clear them: blocks until another thread sets the last bit.
    auto setter = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        _SC_EventFlagsSet(flags, 0x2 | 0x100, SC_EVENT_FLAGS_OR);
    });
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0x7, 0x80000008, &observed), 1);
    EXPECT_EQ(observed, 0x7u);
    setter.get();
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0xFFFF, 0x40000001, &observed), 1);
    EXPECT_EQ(observed, 0x100u);
    EXPECT_EQ(_SC_EventFlagsSet(flags, 0x0, SC_EVENT_FLAGS_AND), 1);
    EXPECT_EQ(_SC_EventFlagsWait(flags, 0xFFFF, 0x40000001, &observed), 1);
    EXPECT_EQ(observed, 0u);
    EXPECT_EQ(_SC_EventFlagsDestroy(flags), 1);
}

TEST_F(SystemLayer, ConditionsWakeTheirWaitersUnderTheLocksCriticalSection) {
    SC_LOCK* lock = nullptr;
    SC_CONDITION* condition = nullptr;
    ASSERT_EQ(_SC_LockCreate(&lock), 1);
    ASSERT_EQ(_SC_ConditionCreate(&condition), 1);
    bool ready = false;
    auto waiter = std::async(std::launch::async, [&] {
        _SC_MutexEnter(lock);
        while (!ready) {
            _SC_ConditionWait(condition, lock);
        }
        _SC_MutexLeave(lock);
    });
    _SC_MutexEnter(lock);
    ready = true;
    _SC_ConditionBroadcast(condition);
    _SC_MutexLeave(lock);
    waiter.get();
    EXPECT_EQ(_SC_ConditionDestroy(condition), 1);
    EXPECT_EQ(_SC_ConditionSignal(nullptr), 0);
    EXPECT_EQ(_SC_LockDestroy(lock), 1);
}

TEST_F(SystemLayer, ThreadsRunTheirRoutineOnAThreadOfTheirOwnAndAreJoined) {
    struct Run {
        SA_DWORD thread = 0;
        int value = 0;
    } run;
    SC_THREAD* thread = nullptr;
    ASSERT_EQ(_SC_ThreadCreate(&thread), 1);
    ASSERT_EQ(_SC_ThreadStart(
                  thread,
                  [](void* argument) {
                      auto* r = static_cast<Run*>(argument);
                      r->thread = _SC_GetCurrentThreadId();
                      r->value = 42;
                  },
                  &run),
              1);
    EXPECT_EQ(_SC_ThreadJoin(thread), 1);
    EXPECT_EQ(run.value, 42);
    EXPECT_NE(run.thread, 0u);
    EXPECT_NE(run.thread, _SC_GetCurrentThreadId());
    EXPECT_EQ(_SC_ThreadDestroy(thread), 1);
}

TEST_F(SystemLayer, DiagnosticOutputIsSilentWithoutASinkAndFiltersByLevelAndCategory) {
    for (SA_BYTE level = 1; level <= 10; ++level) {
        EXPECT_FALSE(_SC_DebugIsEnabled(level, 0, nullptr)) << static_cast<int>(level);
    }
    const Messages messages(2);
    EXPECT_FALSE(_SC_DebugIsEnabled(0, 0, nullptr));
    EXPECT_TRUE(_SC_DebugIsEnabled(2, 0, nullptr));
    EXPECT_FALSE(_SC_DebugIsEnabled(3, 0, nullptr));
    _SC_DebugPrint(1, 0, "one %d\n", 1);
    _SC_DebugPrint(3, 0, "three\n");
    EXPECT_EQ(_SC_DebugSetLevelMask(2, 0x0F), 0xFFFFFFFFu);
    EXPECT_EQ(_SC_DebugSetLevelMask(11, 0x0F), 0u);
    _SC_DebugPrint(2, 0x10, "category outside the mask\n");
    _SC_DebugPrint(2, 0x01, "category inside the mask\n");
    EXPECT_EQ(_SC_DebugGetLevelMask(2), 0x0Fu);
    EXPECT_EQ(_SC_DebugSetAllMasks(0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(messages.All(), (std::vector<std::string>{"one 1\n", "category inside the mask\n"}));

    // A message beyond the shared 512-byte buffer is delivered whole.
    const std::string longText(700, 'x');
    _SC_DebugPrint(1, 0, "%s", longText.c_str());
    EXPECT_EQ(messages.All().back(), longText);
}

TEST_F(SystemLayer, HexDumpsPutByteZeroAtTheRightEndOfEachLine) {
    const Messages messages(1);
    std::vector<std::uint8_t> bytes(17);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x41 + i);
    }
    _SC_DebugHexDump(1, 0, bytes.data(), static_cast<SA_DWORD>(bytes.size()));
    ASSERT_EQ(messages.All().size(), 1u);
    const std::string expected =
        "\n"
        "0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00 |      | 0123456789ABCDEF\n"
        "----------------------------------------------- + ---- + ----------------\n"
        "50 4F 4E 4D 4C 4B 4A 49 48 47 46 45 44 43 42 41 | 0000 | ABCDEFGHIJKLMNOP\n"
        "                                             51 | 0010 | Q\n";
    EXPECT_EQ(messages.All()[0], expected);
}

TEST_F(SystemLayer, FailedCopiesAreReportedWithTheCallersPlaceAndLeaveNothingHalfDone) {
    const Messages messages(1);
    char destination[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(_SC_MemCopy(destination, sizeof(destination), "xyz", 0, "file.c", 7), 0);
    EXPECT_EQ(_SC_MemCopy(destination, sizeof(destination), "abcdef", 6, "file.c", 8), 34);
    EXPECT_EQ(std::string(destination, 4), std::string(4, '\0'));
    EXPECT_EQ(_SC_MemCopy(destination, sizeof(destination), nullptr, 2, "file.c", 9), 22);
    EXPECT_EQ(_SC_MemCopy(destination, sizeof(destination), "ab", 2, "file.c", 10), 0);
    EXPECT_EQ(std::string(destination, 2), "ab");
    EXPECT_TRUE(messages.Contains("Failed to memcpy_s: file.c:8"));

    char text[6] = "xxxxx";
    EXPECT_EQ(_SC_StrCopy(text, sizeof(text), "toolong", "s.c", 1), 34);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(messages.Contains("Failed to strcpy_s: s.c:1"));
    EXPECT_EQ(_SC_StrCopy(text, sizeof(text), "ab", "s.c", 2), 0);
    EXPECT_EQ(_SC_StrCat(text, sizeof(text), "cd", "s.c", 3), 0);
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(_SC_StrCat(text, sizeof(text), "ef", "s.c", 4), 34);
    EXPECT_TRUE(messages.Contains("Failed to strcat_s: s.c:4"));
    EXPECT_EQ(_SC_StrNCopy(text, sizeof(text), "abcdefgh", 3, "s.c", 5), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(_SC_StrNCat(text, sizeof(text), "defgh", 2, "s.c", 6), 0);
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(_SC_StrNCopy(text, sizeof(text), nullptr, 3, "s.c", 7), 22);
    EXPECT_EQ(_SC_StrNLen(nullptr, 5), 0u);
    EXPECT_EQ(_SC_StrNLen("abcdef", 4), 4u);
    EXPECT_EQ(_SC_MaxPathLength(1), 260);
    EXPECT_EQ(_SC_MaxPathLength(0), -1);
}

TEST_F(SystemLayer, LocalTimeIsANewCopyWhileThePlatformRuns) {
    std::tm* converted = _SC_LocalTime(86400 * 365);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(_SC_MakeTime(converted), 86400 * 365);
    SC_FREE(converted);
    _SC_PlatformUninitialize();
    EXPECT_EQ(_SC_LocalTime(0), nullptr);
    _SC_PlatformInitialize("test");
}
